// The engine's text-mode popups, drawn on the text screen and driven by the object model:
// the framed popup base, the text-entry popup, the static multi-line text, the message box
// with its button row or progress bar, and the scrolling list popup. The boot-time boxes,
// the template message box and the password dialogs are built from them.
//
// Every class follows the object convention of engine_ui/EngineObject.h; its table begins
// with ControlMethods and adds the class-specific operations after GetHeight.
#ifndef ENGINE_UI_POPUP_H
#define ENGINE_UI_POPUP_H

#include "efi/Uefi.h"
#include "engine_ui/EngineObject.h"
#include "setup_model/InputTypes.h"
#include "engine_ui/TextScreen.h"

// ---------------------------------------------------------------------------
// Records shared with the boot-time menu's callers

#pragma pack(push, 1)
// One item of the boot-time menu (40 bytes).
struct PopupMenuItem {
  UINT16 StringId;  // item text in the menu's HII handle; 0 separator; 1 reachable only by its key
  UINT16 Reserved2;
  KeyBinding Key;   // all zero: no key
  UINT32 Reserved12;
  // Called as Callback(Context, list popup, pointer to the caller's index of the item); null:
  // choosing the item ends the menu.
  VOID (EFIAPI *Callback)(VOID *Context, VOID *Popup, UINT16 *Selected);
  VOID *Context;
  UINT8 Kind;       // POPUP_ITEM_*
  UINT8 Reserved33[7];
};
#pragma pack(pop)
static_assert(sizeof(PopupMenuItem) == 40, "PopupMenuItem is 40 bytes");
static_assert(__builtin_offsetof(PopupMenuItem, Callback) == 16, "PopupMenuItem layout");
static_assert(__builtin_offsetof(PopupMenuItem, Kind) == 32, "PopupMenuItem layout");

#define POPUP_ITEM_NORMAL    0
#define POPUP_ITEM_DISABLED  1  // shown, not selectable
#define POPUP_ITEM_KEY_ONLY  2  // not shown, reachable by its key
#define POPUP_ITEM_ABORT_KEY 3  // not shown; its key ends the menu with EFI_ABORTED

#define POPUP_ITEM_SEPARATOR_ID 0
#define POPUP_ITEM_KEY_ONLY_ID  1

// The menu that ListPopup::InitializeFromMenu lays out.
struct PopupMenu {
  UINT16 TitleId;
  UINT16 ItemCount;
  PopupMenuItem *Items;
  UINT16 LegendId;
  ControlHeader *Header;  // copied into the popup when given
  UINT16 KeyOnlyCount;   // key-only and abort-key items (they follow the shown ones)
};

// ---------------------------------------------------------------------------
// Classes

struct PopupBase {
  ControlBase Control;
  CHAR16 *Title;
  UINT8 Framed;
  UINT16 Sectioned;  // title and legend in sections of their own
  CHAR16 *Legend;    // lines separated by LF, CR or CR LF
};

struct PopupEdit {
  PopupBase Popup;
  ScreenBuffer *SavedScreen;
  UINT8 Masked;
  UINT16 TextLines;  // input rows
  CHAR16 *BlankLine; // one input width of blanks
  UINT16 MaxLength;
  CHAR16 *Text;      // MaxLength + 1 characters
  CHAR16 *Backup;    // the text before the current edit
  CHAR16 MaskChar;   // 0: shown as typed
  UINT16 CursorColumn;  // the cell after the text, as last drawn
  UINT16 CursorRow;
};

struct MemoControl {
  ControlBase Control;
  UINT8 Justification;  // ALIGN_CENTRE, ALIGN_LEFT, ALIGN_RIGHT
  UINT16 LinesShown;
  UINT16 ScrollOffset;
  CHAR16 *BlankLine;
  UINT8 RefreshCountdown;
};

#pragma pack(push, 1)
// The subtitle opcode a box's memo shows: prompt = the message string id.
struct MemoSubtitleOpcode {
  UINT8 OpCode;  // 0x02
  UINT8 Length;  // 7
  UINT16 Prompt;
  UINT16 Help;
  UINT8 Flags;
};
#pragma pack(pop)
static_assert(sizeof(MemoSubtitleOpcode) == 7, "subtitle opcode");

struct MessageBox {
  PopupBase Popup;
  ScreenBuffer *SavedScreen;
  MemoControl *Memo;
  UINT8 Type;         // low nibble the button set, high nibble the message justification
  UINT8 Selected;     // the highlighted button
  UINT8 LabelWidth[2];
  CHAR16 *Legend;     // own copy; freed by Destroy
  UINT32 Kind;        // colour kind
  UINT16 *OptionIds;  // own copy of the custom buttons' string ids
  UINT16 OptionCount;
  UINT64 Percent;     // progress bar
  MemoSubtitleOpcode MemoOpcode;  // the memo's made-up opcode
};

struct ListPopup {
  PopupBase Popup;
  ScreenBuffer *SavedScreen;
  EFI_HII_HANDLE HiiHandle;
  UINT16 Selected;
  UINT16 FirstVisible;
  UINT16 LastVisible;
  UINT16 ItemCount;
  UINT16 *OptionIds;     // options of a control (text application)
  PopupMenuItem *Items;  // own copies of the menu items
  UINT8 ScrollBar;
  UINT16 Done;
  UINT16 KeyOnlyCount;
  UINT8 IsMenu;          // initialized from a menu (separators, kinds and keys apply)
  UINT16 VisibleRows;    // item rows inside the frame
};

// Message-box button sets (low nibble of the type).
#define MSGBOX_BUTTONS_NONE     0
#define MSGBOX_BUTTONS_OK       1
#define MSGBOX_BUTTONS_OK_CANCEL 2
#define MSGBOX_BUTTONS_YES_NO   3
#define MSGBOX_BUTTONS_CUSTOM   4
#define MSGBOX_BUTTONS_PROGRESS 5
#define MSGBOX_MAX_CUSTOM_BUTTONS 4
#define MSGBOX_NO_SELECTION     255

// Engine strings of the button labels.
#define STRING_BUTTON_OK     0x38
#define STRING_BUTTON_CANCEL 0x39
#define STRING_BUTTON_YES    0x3A
#define STRING_BUTTON_NO     0x3B

// Method tables (writable).
typedef EFI_STATUS (*PopupEditSetMaskedFn)(VOID *Popup, UINT8 Masked);
typedef EFI_STATUS (*PopupEditSetTextFn)(VOID *Popup, const CHAR16 *Text);
typedef EFI_STATUS (*MessageBoxSetTypeFn)(VOID *Box, UINT8 Type);
typedef EFI_STATUS (*MemoSetJustificationFn)(VOID *Memo, UINT8 Justification);
typedef EFI_STATUS (*ListPopupInitializeFromMenuFn)(VOID *Popup, PopupMenu *Menu);

struct PopupEditMethods {
  ControlMethods Control;
  PopupEditSetMaskedFn SetMasked;
  PopupEditSetTextFn SetText;
};
struct MessageBoxMethods {
  ControlMethods Control;
  MessageBoxSetTypeFn SetType;
};
struct MemoControlMethods {
  ControlMethods Control;
  MemoSetJustificationFn SetJustification;
};
struct ListPopupMethods {
  ControlMethods Control;
  ListPopupInitializeFromMenuFn InitializeFromMenu;
};

extern ControlMethods PopupBaseTable;
extern PopupEditMethods PopupEditTable;
extern MessageBoxMethods MessageBoxTable;
extern MemoControlMethods MemoControlTable;
extern ListPopupMethods ListPopupTable;

// ---------------------------------------------------------------------------
// Operations. Create(&Object) follows the convention; the rest take the object first.

// PopupBase: Initialize = ControlBase::Initialize; Destroy frees title and legend. Draw
// centres the popup (a popup wider than the screen is narrowed to ScreenColumns - 10
// first) and draws the shadowed box, the frame and the title (the sectioned layout puts
// title and legend in framed sections of their own).
EFI_STATUS PopupBaseCreate(VOID **Object);
EFI_STATUS PopupBaseDestroy(VOID *Object, BOOLEAN FreeObject);
EFI_STATUS PopupBaseDraw(VOID *Object);
EFI_STATUS PopupBaseSetPosition(VOID *Object, UINT16 Column, UINT16 Row);
// Draws Text on Row of the popup, centred over the screen as " %s " and cut with "..." when
// wider than the box.
VOID DrawPopupLine(PopupBase *Popup, const CHAR16 *Text, INTN Row);

// Runs an edit popup until its text is entered or it is left; TRUE when entered. Keys come
// from a new input action; with no key to read it waits on the console, and a console that
// can never give one leaves the popup (as Esc would). With ShowCursor the console cursor
// stands at the text while the popup waits.
BOOLEAN RunEditPopup(PopupEdit *Edit, BOOLEAN ShowCursor);

// PopupEdit: Initialize(popup, header whose opcode is a string or password opcode) sizes the
// box from the prompt and the opcode's maximum length and saves the screen; Destroy puts it
// back and, for a masked text, zeroes the text and its backup before they are freed.
// HandleAction edits the text (select reports it through the kind-2 callback data, Esc
// restores it and calls the callback with null data).
EFI_STATUS PopupEditCreate(VOID **Object);
EFI_STATUS PopupEditDestroy(VOID *Object, BOOLEAN FreeObject);
EFI_STATUS PopupEditInitialize(VOID *Object, VOID *Header);
EFI_STATUS PopupEditDraw(VOID *Object);
EFI_STATUS PopupEditHandleAction(VOID *Object, InputAction *Action);
EFI_STATUS PopupEditSetDimensions(VOID *Object, UINT16 Width, UINT16 Height);
// Flag 1 also sets the mask character '*'.
EFI_STATUS PopupEditSetMasked(VOID *Object, UINT8 Masked);
// Copies Text (null: an empty text) into the buffer; after Initialize a text longer than
// the maximum is cut to it.
EFI_STATUS PopupEditSetText(VOID *Object, const CHAR16 *Text);

// MemoControl: the title string of its opcode, wrapped at its width and drawn with its
// justification. Draw without a text: EFI_OUT_OF_RESOURCES.
EFI_STATUS MemoControlCreate(VOID **Object);
EFI_STATUS MemoControlDestroy(VOID *Object, BOOLEAN FreeObject);
EFI_STATUS MemoControlInitialize(VOID *Object, VOID *Header);
EFI_STATUS MemoControlDraw(VOID *Object);
EFI_STATUS MemoControlHandleAction(VOID *Object, InputAction *Action);
EFI_STATUS MemoControlSetDimensions(VOID *Object, UINT16 Width, UINT16 Height);
EFI_STATUS MemoControlGetHeight(VOID *Object, VOID *FrameLayout, UINT16 *Lines);
// 0 centre, 1 left, 2 right; above 2: EFI_INVALID_PARAMETER.
EFI_STATUS MemoControlSetJustification(VOID *Object, UINT8 Justification);

// MessageBox: Initialize(box, header whose opcode pointer is a MessageTemplate); SetType
// follows Initialize. HandleAction takes key actions only: arrows move the selection, Enter
// reports it through the kind-3 callback data, Esc reports button 1.
EFI_STATUS MessageBoxCreate(VOID **Object);
EFI_STATUS MessageBoxDestroy(VOID *Object, BOOLEAN FreeObject);
EFI_STATUS MessageBoxInitialize(VOID *Object, VOID *Header);
EFI_STATUS MessageBoxDraw(VOID *Object);
EFI_STATUS MessageBoxHandleAction(VOID *Object, InputAction *Action);
EFI_STATUS MessageBoxSetType(VOID *Object, UINT8 Type);
// Attribute of a message box of colour Kind.
UINT8 MessageBoxKindAttribute(UINT32 Kind);
// Points the box's memo at another message string (the progress box's updates).
VOID MessageBoxSetMessageId(MessageBox *Box, UINT16 MessageId);

// ListPopup: Initialize from a control's options is the text application's (unsupported
// here); InitializeFromMenu lays out a boot-time menu. HandleAction moves the selection
// (skipping separators and disabled items in a menu, wrapping at both ends) and reports a
// choice through the callback as (container, popup, pointer to the index), Esc as null.
EFI_STATUS ListPopupCreate(VOID **Object);
EFI_STATUS ListPopupDestroy(VOID *Object, BOOLEAN FreeObject);
EFI_STATUS ListPopupInitialize(VOID *Object, VOID *Header);
EFI_STATUS ListPopupDraw(VOID *Object);
EFI_STATUS ListPopupHandleAction(VOID *Object, InputAction *Action);
EFI_STATUS ListPopupInitializeFromMenu(VOID *Object, PopupMenu *Menu);
// TRUE when item Index of a menu popup can hold the selection.
BOOLEAN ListPopupItemSelectable(const ListPopup *Popup, UINT16 Index);

// The modal loop every popup user runs: until *Done is not Pending, clear a held action,
// draw, get an action and offer it to the popup, flush. Done is a byte the popup's
// callback writes.
VOID RunPopupLoop(VOID *Popup, InputAction *Source, volatile UINT8 *Done, UINT8 Pending);

#endif  // ENGINE_UI_POPUP_H
