// The advanced mode: one page that shows the setup engine's forms. A frame (top bar, tab
// strip, tab area, help line, bottom bar, version line) around the tab pages container, in
// which exactly one form is visible at a time. Each engine page becomes a tab page the
// first time it is shown: a scrolling list of rows, one per control (prompt, value, links),
// with a parent row that leads back up when the page has a parent.
#ifndef GUI_PAGES_ADVANCED_PAGE_H
#define GUI_PAGES_ADVANCED_PAGE_H

#include "efi/Uefi.h"
#include "efi/Protocol/HiiString.h"
#include "gui/core/GuiItem.h"
#include "gui/core/GuiStyle.h"

struct SetupPage;
class CView;

// Item ids of the advanced page.
enum : UINT32 {
  AdvRootItem = 30720,
  AdvTabAreaItem = 30743,
  AdvTabStripItem = 30744,
  AdvTabButtonItem = 30745,
  AdvParentButtonItem = 30746,
  AdvTabPagesItem = 30747,
  AdvTabPageItem = 30748,
  AdvTabBackgroundItem = 30749,
  AdvFormListItem = 30750,
  AdvHelpLineItem = 30753,
  AdvSubmenuArrowItem = 30790,
  AdvParentArrowItem = 30791,
  AdvSeparatorItem = 30789,
  AdvHotKeysButtonItem = 30733,
  AdvFavoritesButtonItem = 30735,
  AdvLanguageButtonItem = 30738,
  AdvFanButtonItem = 30739,
  AdvLastModifiedItem = 30770,
  AdvSimpleModeButtonItem = 30772,
  AdvFaqButtonItem = 30773,
  AdvFaqPanelItem = 30774,
  AdvFaqTextItem = 30778,
  AdvParentRowItem = 0x10011,
  AdvTextRowItem = 0x10020,
  AdvDateRowItem = 0x10021,
  AdvRefRowItem = 0x10022,
};

#define ADV_START_FORM_ID 10004
#define ADV_MAIN_FORM_ID 10001
#define ADV_FAVORITES_FORM_ID 10003

// The own record of a tab button.
struct TabButtonRecord {
  UINT64 FormId;
  EFI_GUID FormsetGuid;
  EFI_STATUS (*EventCallback)(GuiItemData *Data, VOID *Detail);
  UINT16 RememberedPage;  // the page shown when the tab is activated
  UINT16 PageNumber;
  UINT16 FormIdCopy;
  UINT16 ParentPageNumber;
};
static_assert(__builtin_offsetof(TabButtonRecord, EventCallback) == 24, "the event callback is the third pointer");

// The own record of a parent row's button.
struct FormLinkRecord {
  UINT64 Head;
  VOID *Reserved[2];
  EFI_STATUS (*EventCallback)(GuiItemData *Data, VOID *Detail);
  SetupPage *Page;
  UINT16 PageNumber;
  UINT16 FormId;
  UINT16 ParentPageNumber;
};
static_assert(__builtin_offsetof(FormLinkRecord, EventCallback) == 24, "the event callback is the third pointer");

// The "Hot Keys" tooltip: its place beside the pointer and its size; near the screen's
// right or bottom edge it moves left to the screen width less ADV_TOOLTIP_EDGE_SHIFT.
#define ADV_TOOLTIP_WIDTH 115
#define ADV_TOOLTIP_HEIGHT 25
#define ADV_TOOLTIP_BELOW 32
#define ADV_TOOLTIP_EDGE_Y 57
#define ADV_TOOLTIP_EDGE_SHIFT 125

// The advanced page's state (one record; AdvancedPageResetGlobals).
struct AdvancedPageStateRecord {
  GuiItem *Items;               // the frame table's item array; Items[0] is the root
  GuiItem *FaqItems;            // the FAQ panel table's item array; FaqItems[0] is its root
  GuiItem *AdvancedPageRoot;
  GuiItem *AdvancedFaqRoot;
  GuiItem *HelpLine;            // items 30753, 30747 and 30744 of the frame
  GuiItem *TabPages;
  GuiItem *TabStrip;
  GuiItem *CurrentFormContent;  // tab page shown
  GuiItem *PreviousFormContent;
  UINT32 CurrentPageNumber;
  UINT64 CurrentFormId;
  GuiItemData *PageFocusItem;
  GuiItemData *LastTabData;
  GuiItemData *SimpleModeReturnItem;  // PageFocusItem when the simple mode was entered
  UINT16 MainPageNumber;
  UINT8 SelectingTab;
  UINT8 RestoreControlFocus;
  UINT8 FavoritesMode;
  UINT8 FavoritesDepth;
  UINT8 FavoritesBack;
  GuiItem **RemovedTabPages;
  UINTN RemovedTabPageCount;
  EFI_HII_STRING_PROTOCOL *HiiStrings;  // located once for the formatted strings
};
// The advanced page's state, read-only; the favourites tab and the form rows set its
// favourites mode, the level a form row goes back to and the last tab opened.
const AdvancedPageStateRecord *AdvancedPageState(VOID);
VOID SetFavoritesMode(UINT8 Mode);
VOID SetFavoritesBack(UINT8 Back);
VOID SetLastTabData(GuiItemData *TabData);

// The form content's style table.
extern const GuiStyleRow FormContentStyle[];

// --- Form content rows
VOID BuildFormContent(UINT32 First, UINT32 End);
VOID AddFormRowItem(GuiItem *List, SetupPage *Page);
VOID SetRowItemRole(GuiItem *Prompt, UINT8 Level);
// Appends the row of control Control of page Page to List (also the favourites' rows).
VOID BuildFormControlRow(GuiItem *List, SetupControl *Control, const SetupPage *Page);
CView *FindRowForControl(GuiItem *TabPage);
VOID RowFocusCallback(GuiItemData *RowData, VOID *Detail);
EFI_STATUS FormRowCallback(GuiItemData *Data, VOID *Detail);
// Frees a tab page subtree made by BuildFormContent (widgets released first).
VOID FreeFormContent(GuiItem *TabPage);

// --- Advanced page and navigation
GuiItem *FindTabPageByPage(UINT32 PageNumber);
GuiItem *FindTabPageByForm(UINT64 FormId);
VOID HideAllTabPages(VOID);
EFI_STATUS OpenTabPage(GuiItemData *TabData, VOID *Detail);
GuiItem *GotoFormPage(UINT32 PageNumber);
VOID SelectTab(UINT64 FormId);
// The frame (without the logo when the board hides its items), the tab buttons and the FAQ
// panel; BuildAdvancedPage runs the three and builds the first tab pages.
VOID BuildAdvancedFrame(VOID);
VOID BuildAdvancedTabs(VOID);
VOID BuildAdvancedFaqPanel(VOID);
// The tab page transition: the page shown before fades out while the new one slides in
// from the right. Stopping leaves both where their transition would have ended.
VOID StopTabTransition(VOID);
VOID PlayTabTransition(VOID);
// TRUE when byte 450 of the "Setup" values is 0 (tab pages change with the transition).
BOOLEAN QuerySetupFlag450(VOID);

// --- The top and bottom bars' callbacks (each returns 0). Detail: null on activation, else
// the pointer report whose first 16-bit value is 0 (entered) or 1 (left).
// "Search on FAQ": shows the FAQ panel over the page; it follows the pointer in and out.
EFI_STATUS FaqSearchButtonCallback(GuiItemData *Data, VOID *Detail);
// "Hot Keys": the hot-key help; the pointer over it shows its tooltip.
EFI_STATUS HotKeysButtonCallback(GuiItemData *Data, VOID *Detail);
// "LumoMode(F7)": remembers the current focus and enters the simple mode.
EFI_STATUS SwitchToSimpleMode(GuiItemData *Data, VOID *Detail);
// F7: from the advanced page to the simple mode and back (nothing on other pages).
VOID ToggleModeHotkey(VOID *Context, VOID *Object, VOID *Data);

// What the bars and the favourites tab open that is not built yet (gui/pages/StandIns.cpp).
EFI_STATUS LanguageButtonCallback(GuiItemData *Data, VOID *Detail);
EFI_STATUS FavoritesPageNavigate(GuiItemData *Data, VOID *Detail);
EFI_STATUS OpenFanPage(GuiItemData *Data, VOID *Detail);
EFI_STATUS OpenFavoritesTab(GuiItemData *TabData, VOID *Detail);
VOID LeaveSimpleMode(VOID);
GuiItem *SimpleModeRoot(VOID);
// Stores the formatted text under the string id in every language of the package list.
EFI_STATUS SetHiiStringFormatted(EFI_HII_HANDLE Handle, EFI_STRING_ID StringId, const CHAR16 *Format, ...);

VOID AdvancedPageResetGlobals(VOID);

#endif  // GUI_PAGES_ADVANCED_PAGE_H
