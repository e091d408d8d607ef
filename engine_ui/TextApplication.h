// The engine's text-mode setup front end: one application object owning one page object
// per setup page, each page split into six frames laid out by the frame layout of the
// current text screen, each frame holding the control objects of its page.
//
// The graphical setup is what this system runs, so nothing here is created at run time:
// CurrentApplication stays null and every engine routine that asks for it takes its path
// for the case without an application. RunTextApplicationPass is the loop step a caller
// that does create one drives it with.
#ifndef ENGINE_UI_TEXT_APPLICATION_H
#define ENGINE_UI_TEXT_APPLICATION_H

#include "efi/Uefi.h"
#include "engine_ui/EngineObject.h"
#include "setup_model/SetupData.h"

struct EnginePage;
struct EngineFrame;

// Control types only the text application makes: built-in labels and the page-tab bar.
static constexpr UINT16 ControlTypeLabel = 2;
static constexpr UINT16 ControlTypePageTabs = 0x0E;

// ---------------------------------------------------------------------------
// Frame layout

enum : UINT32 {
  FrameTypeItems = 0,
  FrameTypeTitle = 1,
  FrameTypeItemHelp = 2,
  FrameTypeNavigationHelp = 3,
  FrameTypePageTabs = 4,
  FrameTypeVersion = 5,
  FrameTypeNone = 7,
};
#define PAGE_FRAME_COUNT 6

struct FrameLayout {
  UINT32 Type;        // FrameType*
  UINT8 Active;       // 0: never drawn
  UINT8 Bordered;     // 1: contents inset by one cell on every side
  UINT16 Reserved06;
  UINT8 Width;
  UINT8 Height;
  UINT8 Top;
  UINT8 Left;
  UINT8 Foreground;
  UINT8 Background;   // already shifted (EFI text attribute)
  UINT8 Reserved0E[2];
};
static_assert(sizeof(FrameLayout) == 16, "frame layout row");

extern const FrameLayout FrameLayout100x31[PAGE_FRAME_COUNT];
extern const FrameLayout FrameLayout80x24[PAGE_FRAME_COUNT];
// The table LayoutFrameTable names.
const FrameLayout *CurrentFrameLayout(VOID);

// ---------------------------------------------------------------------------
// Classes

struct EngineApplication {
  EngineObject Object;
  InputAction *ActionSource;
  UINT32 CurrentPage;     // index into Pages, the shown page's page number
  UINT32 PageCount;
  EnginePage **Pages;     // one per page-table entry; null for a record without HII handle
  UINT64 HotKeyCount;
  HotKeyObject **HotKeys;
  UINT64 HotZoneCount;
  HotZoneObject **HotZones;
  UINT8 Redraw;           // set at creation and by every page switch
  UINT8 ExitRequest;      // the leave prompt's answer on the root page
  UINT32 PageSwitch;      // PageSwitch*; cleared by the next page draw
};

enum : UINT32 {
  PageSwitchNone = 0,
  PageSwitchTab = 1,
  PageSwitchEnterLeave = 2,
};

// The first 40 bytes of a SetupPage record as a page keeps them.
struct PageRecordHead {
  UINT64 HiiHandle;
  UINT16 PageClassIndex;
  UINT16 FormId;
  UINT16 Reserved0C;      // the string id before the title id
  UINT16 TitleId;
  UINT16 PageNumber;
  UINT16 ParentPage;
  UINT32 Flags;
  UINT32 Reserved18;
  UINT32 ControlCount;
  UINT32 FirstOffsets[2];
};
static_assert(sizeof(PageRecordHead) == 40, "page record head");

struct EnginePage {
  EngineObject Object;
  PageRecordHead Record;
  UINT32 ActiveFrame;
  UINT32 FrameCount;        // PAGE_FRAME_COUNT
  EngineFrame **Frames;     // in layout-row order
  UINT32 HotKeyCount;
  HotKeyObject **HotKeys;   // offered actions after the frames
};

// Row and column a control was first placed at.
struct FrameCell {
  UINT16 Row;
  UINT16 Column;
};

#define FRAME_NO_FOCUS 0xFFFFFFFFU

struct EngineFrame {
  EngineObject Object;
  FrameLayout Layout;
  UINT32 PageNumber;        // of the owning page
  UINT32 ControlCount;
  UINT32 Focused;           // FRAME_NO_FOCUS: none
  ControlBase **Controls;   // in insertion order
  CHAR16 *BlankLine;        // Width blanks; only for a page with a page number
  UINT8 ScrollBar;          // the controls need more rows than the frame has
  UINT32 FirstVisible;
  UINT32 LastVisible;
  FrameCell *Cells;         // one per control
  UINT32 *Scratch;          // one per control
};

struct EngineApplicationMethods {
  EngineObjectMethods Base;
  EngineAddItemFn AddPage;  // (application, SetupPage *)
};
struct EngineFrameMethods {
  EngineObjectMethods Base;
  EngineAddItemFn AddControl;  // (frame, SetupControl *)
};

extern EngineApplicationMethods EngineApplicationTable;
extern EngineObjectMethods EnginePageTable;
extern EngineFrameMethods EngineFrameTable;

// The running text-mode application; this system creates none, so it stays null.
extern EngineApplication *CurrentApplication;

// EngineApplication. Create sets the redraw flag. Initialize(application, OffsetTable of
// pages): the action source, one page per record (EFI_OUT_OF_RESOURCES for a table without
// pages), the hot keys of the registered text hot-key table and the seven hot zones.
// Destroy: the action source (BoxActionSource cleared when it is that one), pages, hot keys
// and hot zones. HandleAction: hot keys, then the hot zones of the screen size; a key that
// is only a lock toggle, or carries neither scan code nor character, counts as consumed.
EFI_STATUS EngineApplicationCreate(VOID **Object);
EFI_STATUS EngineApplicationDestroy(EngineApplication *Application, BOOLEAN FreeObject);
EFI_STATUS EngineApplicationInitialize(VOID *Object, VOID *PageTable);
EFI_STATUS EngineApplicationHandleAction(VOID *Object, InputAction *Action);
EFI_STATUS EngineApplicationAddPage(VOID *Object, VOID *PageRecord);
// Clears the exit request (the application keeps running).
VOID EngineApplicationClearExitRequest(EngineApplication *Application);
// Marks the application for a full redraw at its next pass.
VOID EngineApplicationRequestFullRedraw(EngineApplication *Application);

// One pass of a running application: takes one action from its source, offers it to the
// application and then to the current page, and draws the current page and flushes the
// screen when the action was consumed or a redraw is due. EFI_NOT_READY when no action was
// there; EFI_ABORTED when there is no current page.
EFI_STATUS RunTextApplicationPass(EngineApplication *Application);

// The hot keys an application creates at Initialize (set at module entry by the front end
// that owns the table; none by default).
VOID RegisterTextHotKeyTable(const HotKeyEntry *Table, UINTN Count);

// EnginePage. Initialize(page, SetupPage *): six frames from the current layout, each
// filled by FillFrame. Draw: help text, frame texts, every frame (only the items frame
// while one of its controls holds the input). HandleAction: frames in type order, then
// modal swallowing, page hot keys, Escape (leave to the previous or parent page).
EFI_STATUS EnginePageCreate(VOID **Object);
EFI_STATUS EnginePageDestroy(VOID *Object, BOOLEAN FreeObject);
EFI_STATUS EnginePageInitialize(VOID *Object, VOID *PageRecord);
EFI_STATUS EnginePageDraw(VOID *Object);
EFI_STATUS EnginePageHandleAction(VOID *Object, InputAction *Action);

// EngineFrame. Initialize(frame, FrameLayout *). AddControl(frame, SetupControl *) creates
// the control class of the record's type through ControlTypeMap. Draw places the shown
// controls from the first visible one down to the frame's last row, draws them and, on the
// items frame, the scroll bar. HandleAction: timer to every control, keys to the focused
// control, then focus moves and paging.
EFI_STATUS EngineFrameCreate(VOID **Object);
EFI_STATUS EngineFrameDestroy(VOID *Object, BOOLEAN FreeObject);
EFI_STATUS EngineFrameInitialize(VOID *Object, VOID *Layout);
EFI_STATUS EngineFrameDraw(VOID *Object);
EFI_STATUS EngineFrameHandleAction(VOID *Object, InputAction *Action);
EFI_STATUS EngineFrameAddControl(VOID *Object, VOID *ControlRecord);

// ---------------------------------------------------------------------------
// Frame and page operations

// The frame of a type: the frame at the first layout row of that type; null when none.
EngineFrame *FindFrameByType(EnginePage *Page, UINT32 Type);
// The current page, or null when no application runs or its slot is empty.
EnginePage *CurrentApplicationPage(VOID);
// The control of the current page's items frame with that record (type, handle, question
// id); null when none. A control calls it after a driver callback that may rebuild the page.
ControlBase *FindControlObject(VOID *Caller, UINT16 ControlType, UINT64 HiiHandle, UINT16 QuestionId);
// TRUE when a frame's focused control holds the input exclusively (state flag 1).
BOOLEAN PageHasOpenPopup(EnginePage *Page);
// Focuses control Index when it accepts; every other control loses the focus.
BOOLEAN FocusControl(EngineFrame *Frame, UINT32 Index);
// Focus moves and paging within the frame's window; every walk is bounded by the count.
EFI_STATUS MoveFocus(EngineFrame *Frame, BOOLEAN Up);
EFI_STATUS PageUpFrame(EngineFrame *Frame);
EFI_STATUS PageDownFrame(EngineFrame *Frame);
// Sizes the shown controls; FALSE when the scroll bar is up and they pass the last row.
BOOLEAN LayoutFrameControls(EngineFrame *Frame);
// A shown control: condition normal or grayed out.
BOOLEAN IsControlShown(const ControlBase *Control);
// Adds the page record's controls (the six built-in labels for the page without number).
EFI_STATUS FillItemsFrame(EngineFrame *Frame, const SetupPage *Page);
// One memo for the title, help, navigation and version frames.
EFI_STATUS FillTextFrame(EngineFrame *Frame, UINT32 Type);
// Sets the frame's first control's handle and, for a memo, its prompt.
VOID SetFrameText(EnginePage *Page, UINT32 Type, UINT64 HiiHandle, UINT16 StringId);
// Item-help frame text: the focused item's help, else the empty string.
VOID UpdateItemHelp(EnginePage *Page);
// Leaves the current page for its parent (the leave prompt on the root page).
VOID GoToParentPage(VOID);
// True when Key is a row of the registered text hot-key table.
BOOLEAN IsHotKey(const KeyStroke *Key);

// Page history of entered pages, started at the first page change and freed by a page tab.
struct PageHistoryEntry {
  UINT64 HiiHandle;
  UINT32 FormId;
  UINT64 PreviousHiiHandle;
  UINT32 PreviousFormId;
};
EFI_STATUS FindPreviousPage(UINT32 PageIndex, UINT32 *PreviousPage, UINT32 *Position);
EFI_STATUS PushPageHistory(UINT32 OldPageNumber, UINT32 NewPageIndex);
// Entries recorded (0 without a history).
UINT32 PageHistoryCount(VOID);
VOID FreePageHistory(VOID);

// ControlTypeMap callbacks (container, control, ControlCallbackData).
VOID GotoPageCallback(VOID *Container, VOID *Control, VOID *Data);
VOID SelectPageCallback(VOID *Container, VOID *Control, VOID *Data);
VOID ValueChangedCallback(VOID *Container, VOID *Control, VOID *Data);
VOID PasswordChangedCallback(VOID *Container, VOID *Control, VOID *Data);

// One ControlTypeMap row.
struct ControlTypeEntry {
  UINT64 ControlType;               // 0 ends the table
  EngineObjectMethods *Methods;
  UINT64 HasCallback;
  ControlCallbackFn Callback;
  ControlCallbackData *Template;
};
extern const ControlTypeEntry ControlTypeMap[];

// ---------------------------------------------------------------------------
// Layout helpers

// Frame filling by frame type: 0 items, 1/5 title and version memo, 2/3 help memos, 4 one
// page-tab control, 7 nothing; other types EFI_INVALID_PARAMETER. While the frame is filled,
// the background entries of the engine's colours are the frame's background (restored after).
EFI_STATUS FillFrame(EngineFrame *Frame, UINT32 Type, const SetupPage *Page);
// From the frame's first (or last) visible index, the other end of a window that fits the
// frame height; Index must be &Frame->FirstVisible or &Frame->LastVisible.
VOID ComputeVisibleRange(EngineFrame *Frame, UINT32 *Index);
// One built-in label (control type 2, engine strings) through the frame's AddControl; the
// first that takes the focus becomes focused. *Count is incremented on success.
EFI_STATUS AddLabelControl(EngineFrame *Frame, UINT32 Ignored, const UINT16 *LabelIds, UINT32 *Count,
                           UINT32 *FocusSet);

extern const HotZoneEntry HotZoneTable[7];
// Hot-zone callbacks (container = the application, object = the zone).
VOID ItemsAreaClick(VOID *Container, VOID *Zone, VOID *Data);
VOID NavigationHelpClick(VOID *Container, VOID *Zone, VOID *Data);

// Frees the page history, clears CurrentApplication (the application is not destroyed) and
// returns the frames' callback records and frame opcodes to their load-time values.
VOID TextApplicationResetGlobals(VOID);
// The text frames' callback records, and the layout's frame opcodes, as at load.
VOID TextFrameResetGlobals(VOID);
VOID TextLayoutResetGlobals(VOID);

#endif  // ENGINE_UI_TEXT_APPLICATION_H
