// The text application's statement and navigation controls (text, label, reference, page
// tabs, action, reset button) and the slot functions every control class shares.
//
// Placement: the frame puts a control at its column (frame left + left margin) and running
// row and gives it the frame width - left margin - 2 columns and the rows GetHeight
// reports. Every control draws inside that rectangle only. Conditions: normal draws
// normally, grayed out in foreground 0x08, anything else draws nothing (EFI_UNSUPPORTED);
// a control refuses the focus for any condition but normal.
#ifndef ENGINE_UI_STATEMENT_CONTROLS_H
#define ENGINE_UI_STATEMENT_CONTROLS_H

#include "efi/Uefi.h"
#include "engine_ui/EngineObject.h"

// Drawn in front of a reference and at the ends of a scrolled tab bar.
#define GLYPH_POINTER_RIGHT 0x25BA
#define GLYPH_POINTER_LEFT  0x25C4

struct TextControl {
  ControlBase Control;
  UINT8 ValueColumn;
  UINT8 RefreshCountdown;
  CHAR16 *Prompt;  // pool copies
  CHAR16 *Second;
};

// The classes below keep a pool text first after their base part, so that their Destroy
// (DestroyTextBufferControl) frees it.
struct LabelControl {
  ControlBase Control;
  CHAR16 *Text;  // the prompt as last drawn
};

struct SubmenuControl {
  ControlBase Control;
  UINT8 ValueColumn;
  UINT8 RefreshCountdown;
};

struct PageTabEntry {
  UINT64 HiiHandle;
  UINT16 PageNumber;
  UINT16 TitleId;
  UINT32 Reserved;
};
static_assert(sizeof(PageTabEntry) == 16, "page tab entry");

struct PageTabControl {
  ControlBase Control;
  PageTabEntry *Tabs;
  UINT32 TabCount;
  UINT32 Selected;
  UINT8 TabArea;     // columns the tabs take
  UINT8 SubPage;     // the current page is below a tab page
  UINT32 FirstShown;  // layout of the last draw
  UINT32 ScreenIndex;
  UINT32 ScreenCount;
  UINT32 TabsShown;
};

struct ActionControl {
  ControlBase Control;
  CHAR16 *Text;
  UINT8 RefreshCountdown;
};

struct ResetButtonControl {
  ControlBase Control;
  CHAR16 *Text;
};

typedef EFI_STATUS (*TextControlSetTextsFn)(VOID *Object, const CHAR16 *Prompt, const CHAR16 *Second);
typedef EFI_STATUS (*PageTabSetWidthFn)(VOID *Object, UINT16 Width);

struct TextControlMethods {
  ControlMethods Control;
  TextControlSetTextsFn SetTexts;
};
struct PageTabControlMethods {
  ControlMethods Control;
  PageTabSetWidthFn SetWidth;
};

extern TextControlMethods TextControlTable;
extern ControlMethods LabelControlTable;
extern ControlMethods SubmenuControlTable;
extern PageTabControlMethods PageTabControlTable;
extern ControlMethods ActionControlTable;
extern ControlMethods ResetButtonControlTable;

// ---------------------------------------------------------------------------
// Shared slot functions

// The SetCallback of classes that take no callback: EFI_UNSUPPORTED.
EFI_STATUS UnsupportedSetCallback(VOID *Object, VOID *Container, ControlCallbackFn Callback, VOID *Data);
// SetCallback through the EngineObject table (application, page, frame).
EFI_STATUS CallBaseSetCallback(VOID *Object, VOID *Container, ControlCallbackFn Callback, VOID *Data);
// The ControlBase table's entries, called at call time.
EFI_STATUS CallControlSetCallback(VOID *Object, VOID *Container, ControlCallbackFn Callback, VOID *Data);
EFI_STATUS CallControlSetPosition(VOID *Object, UINT16 Column, UINT16 Row);
EFI_STATUS CallControlSetDimensions(VOID *Object, UINT16 Width, UINT16 Height);
EFI_STATUS CallControlSetAttributes(VOID *Object, UINT8 Foreground, UINT8 Background);
// 1, or the prompt's lines wrapped to the frame width - 2 (Frame: FrameLayout *).
EFI_STATUS GetPromptHeight(VOID *Object, VOID *Frame, UINT16 *Height);
// 1, or the prompt's lines wrapped to value column - frame left - right margin.
EFI_STATUS GetPromptColumnHeight(VOID *Object, VOID *Frame, UINT16 *Height);
EFI_STATUS DestroyControlOnly(VOID *Object, BOOLEAN FreeObject);
// The first field after the base part is a pool buffer, freed with the record.
EFI_STATUS DestroyControlWithBuffer(VOID *Object, BOOLEAN FreeObject);

// ---------------------------------------------------------------------------
// Drawing helpers the control classes share

// The control's condition (0 for a control without a record).
UINT8 ControlCondition(const ControlBase *Control);
// Normal, focus and grayed attributes of a control.
UINT8 ControlNormalAttribute(const ControlBase *Control);
UINT8 ControlFocusAttribute(const ControlBase *Control);
// Takes the engine's normal pair (colours 4 and 5 of GetEngineColors) as the control's
// foreground and background: every control fetches its colours once, at Initialize.
VOID SetControlNormalColors(ControlBase *Control);
// Text at (Column, Row) within Columns columns and Rows rows: one row cut with "...",
// more rows wrapped. Nothing is written outside that rectangle.
VOID DrawTextInBox(INTN Column, INTN Row, UINTN Columns, UINTN Rows, const CHAR16 *Text, UINT8 Attribute);
// The prompt string of the control's opcode (a pool string) or null.
CHAR16 *FetchControlPrompt(const ControlBase *Control);
// TRUE for a select key, or a pointer select inside the control's rectangle.
BOOLEAN IsSelectAction(const ControlBase *Control, InputAction *Action);
// The refresh countdown: TRUE when it ran out (and was reloaded).
BOOLEAN RunRefreshCountdown(const ControlBase *Control, UINT8 *Countdown);

// ---------------------------------------------------------------------------
// Classes (Create/Destroy follow the object convention)

EFI_STATUS TextControlCreate(VOID **Object);
EFI_STATUS TextControlSetTexts(VOID *Object, const CHAR16 *Prompt, const CHAR16 *Second);
EFI_STATUS LabelControlCreate(VOID **Object);
EFI_STATUS SubmenuControlCreate(VOID **Object);
EFI_STATUS PageTabControlCreate(VOID **Object);
// Reports tab Index through the kind-8 callback data.
VOID SelectPageTab(PageTabControl *Control, UINT32 Index);
EFI_STATUS ActionControlCreate(VOID **Object);
EFI_STATUS ResetButtonControlCreate(VOID **Object);

#endif  // ENGINE_UI_STATEMENT_CONTROLS_H
