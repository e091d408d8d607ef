// The item event callback of the graphical setup and the navigation between engine forms.
// Every widget bound to an item reports its events to HandleGuiItemEvent: an edit of an
// engine control goes into the variable cache (dates and times to the real-time clock at
// once) with the question's callback, a REF opens its form, Esc leaves a form for its
// parent, and keys no widget consumed reach the hot-key table. The pages that show engine
// forms (gui/pages) register the few calls this needs of them (GuiSetNavigationHooks).
#ifndef GUI_CORE_GUI_ITEM_EVENTS_H
#define GUI_CORE_GUI_ITEM_EVENTS_H

#include "efi/Uefi.h"
#include "gui/core/GuiItem.h"
#include "gui/core/GuiStyle.h"
#include "gui/core/GuiWidget.h"

struct SetupPage;
struct MessageTemplate;

// Exit codes of the confirm page the navigation asks for.
enum : UINT32 {
  GuiExitCodeSaveAndExit = 1,
  GuiExitCodeExitWithoutSaving = 2,
  GuiExitCodeSaveAndReset = 9,
  GuiExitCodeLeaveForm = 16,
};

// What the navigation needs of the pages that show engine forms (null members: none).
struct GuiNavigationHooks {
  // Shows engine page PageNumber as the current form; returns its tab page or null.
  GuiItem *(*GotoFormPage)(UINT32 PageNumber);
  // The tab page item of an engine page (not a dropped one), or null.
  GuiItem *(*FindTabPageByPage)(UINT32 PageNumber);
  // Fills the confirm page with the template and the exit code and shows it.
  VOID (*ShowConfirm)(const MessageTemplate *Template, UINT32 ExitCode);
  // Clears the pages' edit buffers (Esc on a top-level form).
  VOID (*ResetEditBuffers)(VOID);
  // The form content's style table (applied again after list rows were rebuilt).
  const GuiStyleRow *FormContentStyle;
  // Puts a tab page whose formset went on the pages' drop list (FindTabPageByPage passes
  // over it from then on).
  VOID (*DropTabPage)(GuiItem *TabPage);
  // Opens the start form's tab as at setup entry.
  VOID (*ShowStartForm)(VOID);
  // Appends the row of one control to a form content as the pages build their rows (null:
  // BuildControlRowItems).
  VOID (*BuildControlRow)(GuiItem *Content, SetupControl *Control, const SetupPage *Page);
  // Told when Esc is about to leave the form shown for the one above it.
  VOID (*BeginBackMove)(VOID);
};
VOID GuiSetNavigationHooks(const GuiNavigationHooks *Hooks);

// The navigation state the page code reads (one record; GuiItemEventsResetGlobals). The
// pages read it through GuiNavigationState and change it through the setters below.
struct GuiNavigationStateRecord {
  GuiItem *CurrentRoot;        // the advanced page, or an open engine form tree
  UINT32 CurrentPageNumber;    // engine page number of the form shown
  GuiItemData *FocusData;      // item data to focus when the current root is shown again
  GuiItem *OpenFormTrees;      // open form trees (first; the others its siblings)
  GuiItem **DroppedTrees;      // trees whose formset was removed (passed over)
  UINTN DroppedCount;
  UINT8 ModalDialogActive;     // a dialog's modal loop runs
  UINT8 RefreshEnabled;        // periodic refreshes (event 23 details 3001/3002)
  UINT8 ListRowsRebuiltFlag;   // RebuildDynamicPageItems rebuilt at least one list
  UINT8 Var9Or25Flag;          // the page's last control stores in variable 9 or 25
  UINT8 TitleLevel;            // BuildPageTitlePath's level counter
  UINT8 PathLimitMode;         // the favourites' path limit
  UINT8 PathLimit;
  EFI_TIME EditedTime;         // the date and time page's fields
};
const GuiNavigationStateRecord &GuiNavigationState(VOID);
// The current root (the advanced page or an engine form tree) and the engine page it shows.
VOID GuiSetCurrentRoot(GuiItem *Root);
VOID GuiSetCurrentPageNumber(UINT32 PageNumber);
// The item data focused when the current root is shown again.
VOID GuiSetFocusData(GuiItemData *Focus);
// Sets the modal flag (a dialog's modal loop runs); returns the value it had.
UINT8 GuiSetModalDialogActive(UINT8 Active);
// The open form trees (the first; the others are its siblings).
VOID GuiSetOpenFormTrees(GuiItem *First);
// Adds a tree whose formset was removed to the trees passed over (EFI_OUT_OF_RESOURCES when
// the list cannot grow; the list is kept as it was then).
EFI_STATUS GuiAddDroppedTree(GuiItem *Tree);
// The date and time page's fields.
VOID GuiSetEditedTime(const EFI_TIME *Time);
// The favourites' path limit: on or off, and the levels of the title path it keeps.
VOID GuiSetPathLimit(UINT8 Mode, UINT8 Limit);
// BuildPageTitlePath's level counter.
VOID GuiSetTitleLevel(UINT8 Level);
// Whether RebuildDynamicPageItems rebuilt at least one list.
VOID GuiSetListRowsRebuilt(UINT8 Rebuilt);
// Whether the page's last control stores in variable 9 or 25.
VOID GuiSetVar9Or25Flag(UINT8 Flag);

// The item event callback (a GuiWidgetCallback): Context is the item's GuiItemData.
VOID HandleGuiItemEvent(UINT64 Context, INT32 *Event, VOID *Detail);

// The special-control action of a REF: TRUE when the action took over.
BOOLEAN RunGuiSpecialControlAction(SetupControl *Control, GuiItemData *Data);

// Makes the form root the current root and shows it, focusing the page's row of it.
VOID OpenFormPage(GuiItem *FormRoot, SetupPage *Page);
VOID OpenFormByPageNumber(UINT32 PageNumber);
// EFI_SUCCESS when the exit page was shown, EFI_UNSUPPORTED otherwise (also after the
// parent form was opened).
EFI_STATUS LeaveCurrentGuiForm(VOID);
// The tab page of an engine page through the pages' hook (null without one).
GuiItem *GuiFindTabPage(UINT32 PageNumber);
// Through the hooks; nothing without them.
VOID GuiDropTabPage(GuiItem *TabPage);
GuiItem *GuiGotoFormPage(UINT32 PageNumber);
VOID GuiShowStartForm(VOID);
// Appends the control's row to the form content through the pages' row builder.
VOID GuiBuildControlRow(GuiItem *Content, SetupControl *Control, const SetupPage *Page);
// The pages' form-content style table (null without one).
const GuiStyleRow *GuiFormContentStyle(VOID);

// The date and time page's field roles (0x10020 year ... 0x10025 second): the value into
// Time with the calendar's limits.
VOID ApplyGuiTimeField(EFI_TIME *Time, UINT32 Role, UINT16 Value);
// Days of Month in Year (0 for a month outside 1..12).
UINT8 GuiDaysInMonth(UINT16 Year, UINT8 Month);

VOID GuiItemEventsResetGlobals(VOID);

#endif  // GUI_CORE_GUI_ITEM_EVENTS_H
