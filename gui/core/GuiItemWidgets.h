// The widgets of an item tree: made through the widget factory (gui/core/GuiRegistry.h),
// configured in a fixed order from the items, kept in step with the items' dirty levels,
// and shown as the page (ShowGuiPage).
//
// Configuration order of one widget (BindGuiItemTree pass 1 for the whole tree, then pass 2):
// SetCallbackContext, SetProperties, SetCallback; then SetDataKind and SetItemData,
// SetValueType and SetValueText, SetFocusable, SetState, Refresh.
#ifndef GUI_CORE_GUI_ITEM_WIDGETS_H
#define GUI_CORE_GUI_ITEM_WIDGETS_H

#include "efi/Uefi.h"
#include "gui/core/GuiItem.h"
#include "gui/core/GuiWidget.h"

class CView;

// GuiDirtyLevel: what UpdateGuiItemWidgets redoes for an item.
enum : UINT8 {
  GuiDirtyNone = 0,     // nothing (Refresh while a newly shown page is set up)
  GuiDirtyState = 1,    // ApplyGuiItemState
  GuiDirtyText = 2,     // ApplyGuiItemText, then the state
  GuiDirtyValues = 4,   // ApplyGuiItemValues
  GuiDirtyRebuild = 8,  // the subtree's widgets are made again and bound
};

// Raises the item's dirty level to Level (levels only rise between updates).
VOID RaiseGuiItemDirty(GuiItem *Item, UINT8 Level);

// The state of the item tree's page handling (one record, reset by GuiItemTreeResetGlobals).
struct GuiItemTreeState {
  UINT8 PageChanged;        // set while ShowGuiPage prepares a page not shown last
  GuiItem *LastShownRoot;
  GuiItemData *LastShownData;
  INT32 RefreshTimer;       // index of the page refresh object timer; -1 = none taken
  GuiWidgetCallback EventCallback;  // the item event callback (null: none)
  GuiItem *AdvancedPage;    // the advanced page's root (set by the pages; null: none)
  // TRUE while periodic re-reads of interactive questions must wait (the pages' edit and
  // pointer-panel state); null: never.
  BOOLEAN (*RefreshHeld)(VOID);
  // The start, boot and BBS menu pages (set by the pages; null: none), the tab page shown
  // inside the advanced page, and the pages' own refresh of their mode pages' texts.
  GuiItem *MainPages[3];
  GuiItem *CurrentTabPage;
  VOID (*RefreshModePageTexts)(VOID);
  // Set once a page that keeps the on-screen input panel to itself (the confirm page, the
  // password and file-system dialogs, the start page) has been shown.
  UINT8 PanelOnPage;
};
// The item tree's page handling, read-only.
const GuiItemTreeState *GuiItemTreeView(VOID);
// Set by the pages: the advanced page's root, the tab page shown inside it, the start, boot
// and BBS menu pages (index 0 to 2) and their refresh of their mode pages' texts.
VOID SetGuiAdvancedPage(GuiItem *Root);
VOID SetGuiCurrentTabPage(GuiItem *Tab);
VOID SetGuiMainPage(UINTN Index, GuiItem *Root);
VOID SetGuiModePageTextsRefresh(VOID (*Refresh)(VOID));
// Forgets the page shown last when it is Root (a tree going away), so that a new tree at
// the same address is not taken for the page shown last.
VOID ForgetShownGuiPage(const GuiItem *Root);

// The item tree of the page being shown (null before the first ShowGuiPage).
extern GuiItem *CurrentGuiPage;
// Set by the item events while an edit is being applied.
extern UINT8 EditInProgressFlag;
// 1 at start; page containers clear it while a page transition animation runs.
extern UINT8 NoTransitionRunning;

// The callback that interactive items (and engine labels) give their widgets: the item
// event handler of the GUI core (null until it is set: such widgets then get none).
VOID GuiSetItemEventCallback(GuiWidgetCallback Callback);

// The widget made for the item's kind inside Parent (null for a kind without widget). For
// kind 1007 the result is a bare screen-sized view without parent, not a widget: use
// GuiItemView.
CGuiObject *CreateWidgetForKind(GuiItem *Item, CView *Parent);
// The view of the item's widget (the bare view for kind 1007), or null.
CView *GuiItemView(const GuiItem *Item);
// The item's widget as a widget (null for none and for kind 1007).
CGuiWidget *GuiItemWidget(const GuiItem *Item);

// Creates the missing widgets of the item and its subtree. Parent view: the desktop view
// for a root; a kind-1007 parent's bare view; else the content view of the parent's widget.
// The children of an item that has no widget (and no view) get none either.
VOID CreateGuiItemWidgets(GuiItem *Item);
// Pass 1: BindGuiItemWidget; pass 2: ApplyGuiItemValues; on the item (unless its kind is
// 1007) and every descendant.
VOID BindGuiItemTree(GuiItem *Item, UINT32 Pass);
VOID BindGuiItemWidget(GuiItem *Item);
VOID ApplyGuiItemValues(GuiItem *Item);
VOID ApplyGuiItemText(GuiItem *Item);
VOID ApplyGuiItemEnabled(GuiItem *Item);
VOID ApplyGuiItemState(GuiItem *Item);
// Applies each item's dirty level to its widget and clears it.
VOID UpdateGuiItemWidgets(GuiItem *Item);
// Removes the widgets of the tree from their views and forgets them. A widget whose own
// callback is running survives until the callback returns (the widget holds itself).
VOID ReleaseGuiItemWidgets(GuiItem *Item);
// Clears the widget fields of the item and every descendant.
VOID ForgetGuiItemWidgets(GuiItem *Item);

// Makes the tree the page shown (nothing for a null root): creates and binds its widgets
// the first time, brings it to the front otherwise, updates its widgets, keeps the one page
// refresh timer on it (1 s), focuses the widget of FocusData's item when given, lets the key
// listeners make sure something has the focus, and records the root as the page shown.
// Showing the page shown last again neither cancels the pointer capture nor clears focus.
VOID ShowGuiPage(GuiItem *Root, GuiItemData *FocusData);

// Recomputes texts and raises dirty levels (recursive).
VOID RefreshGuiItemTexts(GuiItem *Item);
VOID MarkOptionItemsDirty(GuiItem *Item);
VOID MarkRowItemsDirty(GuiItem *Item);
// A control row's state and value texts (and prompts with WithPrompts) again.
VOID RefreshGuiItemRow(GuiItem *Row, BOOLEAN WithPrompts);
// For a form page root: every row of its form content again.
VOID RefreshFormItemValues(GuiItem *Item);
// The texts of the main pages that have widgets, then the pages' mode-page texts.
VOID RefreshMainPages(VOID);
// After a language change (MainPagesRefreshFlag) the main pages' texts, else the values of
// the form shown (the current tab page inside the advanced page, else the page's first
// child); then the widgets of the page shown.
VOID RefreshCurrentPage(VOID);

// Counts each item's refresh countdown down (items with 0 are skipped) and, at zero,
// reloads it and re-reads the value of its control (a question callback for interactive
// one-of, checkbox and string controls with a refresh period, a repaint for readouts);
// *Changed is set when a value was re-read. Held while a page transition runs.
VOID TickGuiItemRefresh(GuiItem *Item, BOOLEAN *Changed);

// Returns the item tree's page state and the globals above to their start values.
VOID GuiItemTreeResetGlobals(VOID);

#endif  // GUI_CORE_GUI_ITEM_WIDGETS_H
