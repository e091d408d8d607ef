// Helpers the popup classes share.
#ifndef ENGINE_UI_POPUP_PRIVATE_H
#define ENGINE_UI_POPUP_PRIVATE_H

#include "engine_ui/Popup.h"
#include "setup_model/HelperLib.h"

// Foreground | background of a control.
inline UINT8 PopupAttribute(const ControlBase *Control) {
  return (UINT8)(Control->Foreground | Control->Background);
}

// The IFR opcode byte of a control's header (0 when it has none).
UINT8 HeaderOpcode(const ControlHeader *Header);
// The prompt string of the header's opcode, fetched from its HII handle; null when missing.
CHAR16 *FetchHeaderPrompt(const ControlHeader *Header);
// A string of a header handle (TEMPLATE_ENGINE_HANDLE: the engine's own); null when missing.
CHAR16 *FetchPopupString(UINT64 HiiHandle, UINT16 StringId);
// The popup colours (the 14th and 15th engine colours).
VOID GetPopupColors(UINT8 *Foreground, UINT8 *Background);
// Width in columns of the widest line of Text (LF, CR or CR LF separated); *Lines
// (optional) receives the line count (0 for an empty or null text).
UINTN WidestLineColumns(const CHAR16 *Text, UINTN *Lines);
// A copy of line Index of Text (same separators), or null.
CHAR16 *CopyTextLine(const CHAR16 *Text, UINTN Index);
// A copy of Text cut to fit Columns: longer texts keep what fits in Columns - Reserve
// columns followed by "...". Null on allocation failure.
CHAR16 *CutText(const CHAR16 *Text, UINTN Columns, UINTN Reserve);
// Draws a horizontal separator: Left, U+2500 x (Width - 2), Right (Right 0: none).
VOID DrawSeparator(INTN Column, INTN Row, INTN Width, CHAR16 Left, CHAR16 Right, UINT8 Attribute);
// The PopupBase table's entries, called at call time (the derived popups' tables).
EFI_STATUS CallPopupSetCallback(VOID *Object, VOID *Container, ControlCallbackFn Callback, VOID *Data);
EFI_STATUS CallPopupSetPosition(VOID *Object, UINT16 Column, UINT16 Row);
EFI_STATUS CallPopupSetDimensions(VOID *Object, UINT16 Width, UINT16 Height);
EFI_STATUS CallPopupSetAttributes(VOID *Object, UINT8 Foreground, UINT8 Background);
// Frees a pool string and clears the pointer.
inline VOID FreeString(CHAR16 **Text) { FreeAndNull(reinterpret_cast<VOID **>(Text)); }

#endif  // ENGINE_UI_POPUP_PRIVATE_H
