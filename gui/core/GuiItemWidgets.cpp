// The widgets of an item tree: creation through the widget factory, configuration in the
// fixed order, dirty-level updates, release, page show and the text refreshes.
#include "gui/core/GuiItemWidgets.h"

#include "gui/core/Compositor.h"
#include "gui/core/GuiItemEvents.h"
#include "gui/core/GuiItemLists.h"
#include "gui/core/GuiApplication.h"
#include "gui/core/GuiPageCalls.h"
#include "gui/core/GuiRegistry.h"
#include "gui/core/GuiStyle.h"
#include "gui/core/Input.h"
#include "gui/core/UiManager.h"
#include "gui/core/View.h"
#include "setup_model/Callback.h"
#include "setup_model/ControlValue.h"
#include "setup_model/HelperLib.h"
#include "setup_model/Ifr.h"
#include "setup_model/SetupData.h"

// Turns a tree of GuiItem nodes into live views and keeps them in step with the control records
// they show. ShowGuiPage builds or raises a page; the refresh functions compare new state and text
// with each item's data and only raise dirty levels, and UpdateGuiItemWidgets later walks the tree
// and applies them. Each item borrows its widget, which the view tree owns, so releasing a view
// must be followed by clearing the pointers below it. The record here holds what the steps share:
// the last page shown, the page-change mark, the event callback and the refresh timer slot.
static GuiItemTreeState GuiItemTree = {0, nullptr, nullptr, -1, nullptr, nullptr, nullptr, {nullptr, nullptr, nullptr}, nullptr, nullptr, 0};
GuiItem *CurrentGuiPage = nullptr;
// While set, readouts with their own refresh period are not marked for a new text; other items
// still refresh.
UINT8 EditInProgressFlag = 0;
// Inverted sense: 1 means idle. At 0 TickGuiItemRefresh stops counting, so countdowns pause during
// a transition and go on from the same value.
UINT8 NoTransitionRunning = 1;

#define PAGE_REFRESH_TICKS 10  // one second of 100 ms ticks

// Drops the pointers without releasing any view, so the widgets have to be dealt with separately.
// The timer slot returns to -1, meaning that none is claimed.
VOID GuiItemTreeResetGlobals(VOID) {
  GuiItemEventsResetGlobals();
  GuiItemListsResetGlobals();
  GuiItemTree = GuiItemTreeState{0, nullptr, nullptr, -1, nullptr, nullptr, nullptr, {nullptr, nullptr, nullptr}, nullptr, nullptr, 0};
  CurrentGuiPage = nullptr;
  EditInProgressFlag = 0;
  NoTransitionRunning = 1;
  GuiScaleX = 1.0f;
  GuiScaleY = 1.0f;
  GuiItemRegistryReset();
}

VOID GuiSetItemEventCallback(GuiWidgetCallback Callback) { GuiItemTree.EventCallback = Callback; }

const GuiItemTreeState *GuiItemTreeView(VOID) { return &GuiItemTree; }

VOID SetGuiAdvancedPage(GuiItem *Root) { GuiItemTree.AdvancedPage = Root; }

VOID SetGuiCurrentTabPage(GuiItem *Tab) { GuiItemTree.CurrentTabPage = Tab; }

VOID SetGuiMainPage(UINTN Index, GuiItem *Root) {
  // An index past the end of the table is ignored without a report.
  if (Index < sizeof(GuiItemTree.MainPages) / sizeof(GuiItemTree.MainPages[0])) {
    GuiItemTree.MainPages[Index] = Root;
  }
}

VOID SetGuiModePageTextsRefresh(VOID (*Refresh)(VOID)) { GuiItemTree.RefreshModePageTexts = Refresh; }

// Call this when a page's tree goes away. With LastShownRoot null, ShowGuiPage treats the next
// page as changed even if its data lands at the same address as the old one. CurrentGuiPage is not
// touched here.
VOID ForgetShownGuiPage(const GuiItem *Root) {
  if (GuiItemTree.LastShownRoot == Root) {
    GuiItemTree.LastShownRoot = nullptr;
    GuiItemTree.LastShownData = nullptr;
  }
}

// A pending level can only go up here; UpdateGuiItemWidgets is what sets it back to none. A weaker
// request after a stronger one is therefore lost on purpose, because the stronger work covers it:
// values include text, and text includes state. A null item is accepted, so callers may pass a
// parent unchecked.
VOID RaiseGuiItemDirty(GuiItem *Item, UINT8 Level) {
  if (Item != nullptr && Item->DirtyLevel < Level) {
    Item->DirtyLevel = Level;
  }
}

CView *GuiItemView(const GuiItem *Item) {
  if (Item == nullptr || Item->Widget == nullptr) {
    return nullptr;
  }
  // Widget is untyped, and the kind tells what was stored: a bare view holds a CView itself, the
  // other kinds a CGuiObject that has a view. Casting by the wrong kind would misread the object,
  // so WidgetKind must not change while a widget exists.
  if (Item->WidgetKind == GuiKindBareView) {
    return static_cast<CView *>(Item->Widget);
  }
  return static_cast<CGuiObject *>(Item->Widget)->GetView();
}

CGuiWidget *GuiItemWidget(const GuiItem *Item) {
  if (Item == nullptr || Item->Widget == nullptr || Item->WidgetKind == GuiKindBareView) {
    return nullptr;
  }
  return GuiWidgetOf(static_cast<CGuiObject *>(Item->Widget));
}

static CView *DesktopView(VOID) {
  CGuiApplication *App = FindGuiApplication();
  return App != nullptr ? App->GetView() : nullptr;
}

// Keeps the low 32 bits of the data address: 0x123456789 gives 0x23456789. CreateGuiItemWidgets
// stores this id on page views and FindShownPage looks it up, so both must derive it the same way.
static UINT32 DataId(const GuiItem *Item) { return static_cast<UINT32>(reinterpret_cast<UINTN>(Item->Data)); }

CGuiObject *CreateWidgetForKind(GuiItem *Item, CView *Parent) {
  if (Item == nullptr) {
    return nullptr;
  }
  return CreateGuiWidget(Item->WidgetKind, Parent);
}

// The bare view of kind 1007: screen-sized, a child of the parent view (which owns it).
static CView *CreateBareView(CView *Parent) {
  CView *View = CView::Create(Parent);
  CGuiApplication *App = FindGuiApplication();
  if (View != nullptr && App != nullptr) {
    View->SetWidth(App->ScreenWidth);
    View->SetHeight(App->ScreenHeight);
  }
  return View;
}

// Where the item's widget goes: the desktop for a root, the bare view of a kind-1007
// parent, else the content view of the parent's widget; null when the parent has no view.
static CView *ParentViewOf(const GuiItem *Item) {
  if (Item->Parent == nullptr) {
    return DesktopView();
  }
  if (Item->Parent->WidgetKind == GuiKindBareView) {
    return GuiItemView(Item->Parent);
  }
  CGuiWidget *Parent = GuiItemWidget(Item->Parent);
  return Parent != nullptr ? Parent->GetContentView() : nullptr;
}

// Works from the parent down, because a child's view is made inside its parent's view. Items that
// already have a widget keep it, so a second call only fills the gaps. Nothing is configured here;
// BindGuiItemTree does that afterwards.
VOID CreateGuiItemWidgets(GuiItem *Item) {
  if (Item == nullptr) {
    return;
  }
  CView *Parent = ParentViewOf(Item);
  if (Parent == nullptr) {
    return;  // no view to be made in: the subtree stays without widgets
  }
  if (Item->Widget == nullptr) {
    if (Item->WidgetKind == GuiKindBareView) {
      Item->Widget = CreateBareView(Parent);
    } else {
      Item->Widget = CreateWidgetForKind(Item, Parent);
    }
  }
  CView *Own = GuiItemView(Item);
  // When the widget could not be made, its children are skipped too, as they would have no view to
  // live in.
  if (Own == nullptr) {
    return;
  }
  // Only these container kinds get an id, which lets FindShownPage recognise a page among the
  // desktop's children.
  switch (Item->WidgetKind) {
    case GuiKindPageContainer:
    case GuiKindSlidingPage:
    case GuiKindSetupPageContainer:
    case GuiKindBareView:
      Own->SetId(DataId(Item));
      break;
    default:
      break;
  }
  for (GuiItem *Child = Item->FirstChild; Child != nullptr; Child = Child->NextSibling) {
    CreateGuiItemWidgets(Child);
  }
}

VOID BindGuiItemWidget(GuiItem *Item) {
  CGuiWidget *Widget = GuiItemWidget(Item);
  if (Widget == nullptr) {
    return;
  }
  // The context is the address of the item's data, not of the item. Replacing Data on a live item
  // therefore calls for binding the widget again.
  Widget->SetCallbackContext(static_cast<UINT64>(reinterpret_cast<UINTN>(Item->Data)));
  if (Item->Properties != nullptr) {
    Widget->SetProperties(Item->Properties);
  }
  GuiItemData *Data = GuiItemDataOf(Item);
  // Engine text labels get the event callback even when the item is not marked interactive; other
  // items need Interactive set.
  BOOLEAN EngineLabel = Data != nullptr && Data->Source == GuiSourceEngine && Item->WidgetKind == GuiKindTextLabel;
  if ((Item->Interactive || EngineLabel) && GuiItemTree.EventCallback != nullptr) {
    Widget->SetCallback(GuiItemTree.EventCallback);
  }
}

// Reads the text afresh and keeps two buffers: one owned by the item's data, for later comparison,
// and one handed to the widget. If the read fails, the data keeps its old text while the widget is
// given a null value of length 0. Items with value type 0 carry no text and are left alone.
VOID ApplyGuiItemText(GuiItem *Item) {
  CGuiWidget *Widget = GuiItemWidget(Item);
  GuiItemData *Data = GuiItemDataOf(Item);
  if (Widget == nullptr || Item->ValueType == 0) {
    return;
  }
  VOID *Copy = nullptr;
  UINT32 Length = 0;
  if (Data != nullptr) {
    VOID *Text = nullptr;
    if (!EFI_ERROR(GetGuiItemText(Data, &Text, &Length))) {
      FreeAndNull(&Data->Text);
      Data->Text = Text;
      Data->TextLength = Length;
      // The widget owns its value: it gets a copy of the data's text.
      Copy = PoolAlloc(Length != 0 ? Length : 1);
      if (Copy != nullptr) {
        CopyBytes(Copy, Text, Length);
      } else {
        Length = 0;
      }
    }
  }
  Widget->SetValueType(Item->ValueType);
  Widget->SetValueText(Copy, Length);
}

// Whether the widget of the item takes the focus.
static BOOLEAN IsSelectable(const GuiItem *Item) {
  const GuiItemData *Data = GuiItemDataOf(Item);
  if (Data == nullptr) {
    return FALSE;
  }
  if (Data->Source == GuiSourceOwn) {
    if (Data->Role == 0x10017 || Data->Role == 0x10026) {
      return FALSE;
    }
    switch (Item->WidgetKind) {
      case GuiKindPushButton: case GuiKindToggleSwitch: case GuiKindOptionListPopup: case GuiKindEditBox:
      case GuiKindDropDown: case GuiKindStandaloneOptionItem: case GuiKindClockDisplay: case GuiKindImageButton:
      case GuiKindValueButton: case GuiKindTreeNode:
        return TRUE;
      default:
        return FALSE;
    }
  }
  if (Data->Source != GuiSourceEngine) {
    return FALSE;
  }
  const SetupControl *Control = static_cast<const SetupControl *>(Data->Target);
  // Tested before the control checks, so a page prompt takes the focus even with a null target or
  // a read-only control.
  if (Data->Role == GuiRolePagePrompt) {
    return TRUE;
  }
  if (Control == nullptr || (Control->Flags & CONTROL_FLAG_READ_ONLY) != 0) {
    return FALSE;
  }
  switch (Data->Role) {
    case GuiRolePrompt:
      // These types can be focused on their prompt. An action is focusable only there, since its
      // value is refused below.
      return Control->Type == ControlTypeRef || Control->Type == ControlTypePassword || Control->Type == ControlTypeAction;
    case GuiRoleValue:
      switch (Control->Type) {
        // Dates and times are edited in their pickers (Enter opens them).
        case ControlTypeText: case ControlTypeSubtitle: case ControlTypeAction:
          return FALSE;
        default:
          return TRUE;
      }
    default:
      return FALSE;
  }
}

VOID ApplyGuiItemEnabled(GuiItem *Item) {
  CGuiWidget *Widget = GuiItemWidget(Item);
  if (Widget != nullptr) {
    Widget->SetFocusable(IsSelectable(Item) ? 1 : 0);
  }
}

// Stores the state in the item's data as well, which gives RefreshGuiItemRow something to compare
// with. An item without data shows as normal.
VOID ApplyGuiItemState(GuiItem *Item) {
  CGuiWidget *Widget = GuiItemWidget(Item);
  if (Widget == nullptr) {
    return;
  }
  UINT8 State = GuiStateNormal;
  GuiItemData *Data = GuiItemDataOf(Item);
  if (Data != nullptr) {
    GetGuiItemState(&State, Data);
    Data->State = State;
  }
  Widget->SetState(State);
  Widget->Refresh();
}

// State goes last because ApplyGuiItemState ends with the widget's Refresh, which should see the
// options, text and focusability already set. The data kind is likewise set before the data it
// describes.
VOID ApplyGuiItemValues(GuiItem *Item) {
  CGuiWidget *Widget = GuiItemWidget(Item);
  if (Widget == nullptr) {
    return;
  }
  if (Item->DataKind != 0) {
    VOID *Options = nullptr;
    BuildGuiItemOptions(Item, &Options);
    Widget->SetDataKind(Item->DataKind);
    Widget->SetItemData(Options);
  }
  ApplyGuiItemText(Item);
  ApplyGuiItemEnabled(Item);
  ApplyGuiItemState(Item);
}

// Pass 1 sets properties and callbacks, pass 2 options, text and state; another number does
// nothing. Running pass 1 over the whole tree first means no value is set while part of the tree
// is still unconfigured. Bare views are skipped, but their children are visited.
VOID BindGuiItemTree(GuiItem *Item, UINT32 Pass) {
  if (Item == nullptr) {
    return;
  }
  if (Item->WidgetKind != GuiKindBareView) {
    if (Pass == 1) {
      BindGuiItemWidget(Item);
    } else if (Pass == 2) {
      ApplyGuiItemValues(Item);
    }
  }
  for (GuiItem *Child = Item->FirstChild; Child != nullptr; Child = Child->NextSibling) {
    BindGuiItemTree(Child, Pass);
  }
}

// Clears pointers without touching the widgets, which may already be freed. It also runs along the
// following siblings, so pass an item's first child to clear a subtree; passing the item itself
// would wipe its neighbours too.
VOID ForgetGuiItemWidgets(GuiItem *Item) {
  for (; Item != nullptr; Item = Item->NextSibling) {
    Item->Widget = nullptr;
    ForgetGuiItemWidgets(Item->FirstChild);
  }
}

VOID ReleaseGuiItemWidgets(GuiItem *Item) {
  if (Item == nullptr) {
    return;
  }
  CView *Own = GuiItemView(Item);
  if (Own != nullptr) {
    // The parent has to be read before the release. An attached view must leave through its
    // parent, while a detached one is released directly.
    CView *Parent = Own->GetParent();
    if (Parent != nullptr) {
      Parent->RemoveChild(Own);  // releases the view, its subtree and their widgets
    } else {
      Own->Release();
    }
  }
  Item->Widget = nullptr;
  // The descendants' widgets went with the view, so their pointers now dangle and must be cleared
  // before anything reads them.
  ForgetGuiItemWidgets(Item->FirstChild);
}

VOID UpdateGuiItemWidgets(GuiItem *Item) {
  if (Item == nullptr) {
    return;
  }
  UINT8 Level = Item->DirtyLevel;
  // Cleared before the work is done, so a level raised on this item while it is being applied
  // survives until the next update.
  Item->DirtyLevel = GuiDirtyNone;
  switch (Level) {
    case GuiDirtyNone:
      // On a page change even clean items are refreshed; otherwise they cost nothing but the walk
      // to their children.
      if (GuiItemTree.PageChanged && GuiItemWidget(Item) != nullptr) {
        GuiItemWidget(Item)->Refresh();
      }
      break;
    case GuiDirtyState:
      ApplyGuiItemState(Item);
      break;
    case GuiDirtyText:
      ApplyGuiItemText(Item);
      ApplyGuiItemState(Item);
      break;
    case GuiDirtyValues:
      ApplyGuiItemValues(Item);
      break;
    case GuiDirtyRebuild: {
      CUiManager *Ui = FindUiManager();
      if (Ui != nullptr) {
        // ShowGuiPage has already cleared the focus when the page changed. In both cases focus and
        // hover are dropped before the views they may refer to are released.
        if (!GuiItemTree.PageChanged) {
          Ui->ClearFocus();
        }
        Ui->ResetPointerHover();
      }
      ReleaseGuiItemWidgets(Item);
      CView::HoldLayouts();
      CreateGuiItemWidgets(Item);
      BindGuiItemTree(Item, 1);
      BindGuiItemTree(Item, 2);
      CView::ReleaseLayouts(GuiItemView(Item) != nullptr ? GuiItemView(Item) : DesktopView());
      // Returns without visiting the children: both binding passes have just covered the whole
      // subtree.
      return;
    }
    default:
      break;
  }
  for (GuiItem *Child = Item->FirstChild; Child != nullptr; Child = Child->NextSibling) {
    UpdateGuiItemWidgets(Child);
  }
}

// --- Page show

// The desktop's child that shows the root: the view with the root's id, or the root's own
// view when it already sits on the desktop.
static CView *FindShownPage(GuiItem *Root, CView *Desktop) {
  if (Desktop == nullptr) {
    return nullptr;
  }
  CView *Own = GuiItemView(Root);
  if (Own != nullptr && Own->GetParent() == Desktop) {
    return Own;
  }
  UINT32 Id = DataId(Root);
  for (CView *Child = Desktop->GetFirstChild(); Child != nullptr; Child = Child->GetNextSibling()) {
    // Id 0 never matches, so a root without data is not mistaken for a view whose id is 0.
    if (Child->GetId() == Id && Id != 0) {
      return Child;
    }
  }
  return nullptr;
}

// The one page refresh timer follows the page shown.
static VOID KeepPageRefreshTimer(GuiItem *Root, CView *View) {
  CTimerManager *Timers = GetTimerManager();
  if (Timers == nullptr || View == nullptr) {
    return;
  }
  INT32 Index = GuiItemTree.RefreshTimer;
  if (Index < 0) {
    for (INT32 I = 0; I < UI_OBJECT_TIMERS; I++) {
      if (!Timers->ObjectTimers[I].Active) {
        Index = I;
        break;
      }
    }
    if (Index < 0) {
      return;  // every object timer is taken: pages are not refreshed periodically
    }
    // When the same page is shown again on the same view, the running countdown is left alone;
    // restarting it on every call could put the refresh off indefinitely.
    GuiItemTree.RefreshTimer = Index;
  } else if (Root == GuiItemTree.LastShownRoot && Timers->ObjectTimers[Index].Active &&
             Timers->ObjectTimers[Index].Target == View) {
    return;
  }
  UiObjectTimer *Timer = &Timers->ObjectTimers[Index];
  Timer->Target = View;
  Timer->Reload = PAGE_REFRESH_TICKS;
  Timer->Countdown = PAGE_REFRESH_TICKS;
  Timer->Argument = 0;
  Timer->Active = 1;
}

// Whether Root is one of the resident pages that keep the on-screen input panel to
// themselves: the confirm page, the password dialog, the file-system dialog, the start page.
static BOOLEAN IsPanelPage(const GuiItem *Root) {
  static const UINTN PanelPages[] = {GuiResidentConfirmPage, GuiResidentPasswordDialog, GuiResidentFileSystemDialog,
                                     GuiResidentStartPage};
  UINTN Count = 0;
  const GuiResidentPageRow *Rows = GuiResidentPages(&Count);
  for (UINTN Index = 0; Rows != nullptr && Index < sizeof(PanelPages) / sizeof(PanelPages[0]); Index++) {
    const UINTN Row = PanelPages[Index];
    if (Row < Count && GuiResidentPageRoot(&Rows[Row]) == Root) {
      return TRUE;
    }
  }
  return FALSE;
}

// The on-screen input panel follows the page shown.
static VOID FollowInputPanel(const GuiItem *Root) {
  const BOOLEAN PanelPage = IsPanelPage(Root);
  if (!GuiItemTree.PanelOnPage) {
    if (PanelPage) {
      GuiItemTree.PanelOnPage = 1;
    } else {
      (VOID)ShowMousePointer();  // without the panel component there is nothing to show
    }
  }
  if (GuiItemTree.PanelOnPage && MousePointerPanelInFront()) {
    if (PanelPage) {
      (VOID)ShowMousePointer();
    } else {
      BringMousePointerPanelToFront();
    }
  }
}

// Makes Root the current page, building it if the desktop does not show it yet. The order matters:
// create, bind, apply dirty levels, release the layouts, and only then set the focus. FocusData
// may be null or match nothing, and then the default focus applies.
VOID ShowGuiPage(GuiItem *Root, GuiItemData *FocusData) {
  if (Root == nullptr) {
    return;
  }
  CCompositor *Comp = FindCompositor();
  if (Comp != nullptr && Comp->TooltipView != nullptr) {
    Comp->TooltipView->SendToBack();
    Comp->TooltipView->RequestRedraw();
  }
  GuiItemTree.PageChanged = 0;
  CView *Desktop = DesktopView();
  CView *Shown = FindShownPage(Root, Desktop);
  BOOLEAN WasOnDesktop = Shown != nullptr;
  if (!WasOnDesktop) {
    // A new page's widgets get their geometry one property at a time: the containers are
    // fitted and laid out once all of it is set, before anything is focused.
    CView::HoldLayouts();
    CreateGuiItemWidgets(Root);
    // Only pass 1 runs here. Values and texts come from UpdateGuiItemWidgets below, as far as each
    // item's dirty level asks for them.
    BindGuiItemTree(Root, 1);
    GuiItemTree.PageChanged = 1;
  } else {
    Shown->BringToFront();
    // Showing the same page again with the same data is no change, so focus and pointer capture
    // are kept and clean items are not refreshed.
    GuiItemTree.PageChanged = Root->Data != GuiItemTree.LastShownData || GuiItemTree.LastShownRoot == nullptr;
  }
  CUiManager *Ui = FindUiManager();
  if (GuiItemTree.PageChanged && Ui != nullptr) {
    Ui->CancelPointerCapture();
    Ui->ClearFocus();
  }
  UpdateGuiItemWidgets(Root);
  if (!WasOnDesktop) {
    CView::ReleaseLayouts(GuiItemView(Root) != nullptr ? GuiItemView(Root) : Desktop);
  }
  CView *RootView = GuiItemView(Root);
  KeepPageRefreshTimer(Root, RootView);
  if (FocusData != nullptr && Ui != nullptr) {
    GuiItem *Focus = FindGuiItemByData(FocusData, Root);
    if (GuiItemView(Focus) != nullptr) {
      Ui->SetFocus(GuiItemView(Focus));
    }
  }
  if (Ui != nullptr) {
    // Runs after the requested focus is set, so only listeners still without a focused view fall
    // back to their first one.
    for (CKeyListener *Listener : Ui->KeyListeners) {
      if (Listener != nullptr && Listener->FocusedView() == nullptr) {
        Listener->FocusFirst();
      }
    }
  }
  if (WasOnDesktop && GuiItemTree.PageChanged && RootView != nullptr) {
    RootView->Invalidate();
  }
  FollowInputPanel(Root);
  if (Comp != nullptr) {
    Comp->CurrentPageView = RootView;
  }
  // These are written last because the steps above compare with the page shown before.
  GuiItemTree.LastShownRoot = Root;
  GuiItemTree.LastShownData = Root->Data;
  CurrentGuiPage = Root;
  GuiItemTree.PageChanged = 0;
}

// --- Refreshes

VOID RefreshGuiItemTexts(GuiItem *Item) {
  if (Item != nullptr) {
    if (Item->DataKind != 0 || Item->WidgetKind == GuiKindPlacementPanel) {
      RaiseGuiItemDirty(Item, GuiDirtyValues);
    }
    if (Item->WidgetKind == GuiKindSetupPageContainer) {
      RaiseGuiItemDirty(Item, GuiDirtyState);
    }
    GuiItemData *Data = GuiItemDataOf(Item);
    if (Item->ValueType != 0 && Data != nullptr) {
      VOID *Text = nullptr;
      UINT32 Length = 0;
      if (!EFI_ERROR(GetGuiItemText(Data, &Text, &Length))) {
        // A text of two bytes that holds just a zero character counts as empty: it is freed and
        // the old text stays. Otherwise the new buffer passes to the item's data, so it must not
        // be freed here.
        if (Length > sizeof(CHAR16) || (Length != 0 && static_cast<CHAR16 *>(Text)[0] != 0)) {
          FreeAndNull(&Data->Text);
          Data->Text = Text;
          Data->TextLength = Length;
          RaiseGuiItemDirty(Item, GuiDirtyText);
        } else {
          FreeAndNull(&Text);
        }
      }
    }
    for (GuiItem *Child = Item->FirstChild; Child != nullptr; Child = Child->NextSibling) {
      RefreshGuiItemTexts(Child);
    }
  }
}

VOID MarkOptionItemsDirty(GuiItem *Item) {
  if (Item == nullptr) {
    return;
  }
  if (Item->DataKind != 0 && Item->ItemId == GuiIdOneOfValue) {
    RaiseGuiItemDirty(Item, GuiDirtyValues);
  }
  for (GuiItem *Child = Item->FirstChild; Child != nullptr; Child = Child->NextSibling) {
    MarkOptionItemsDirty(Child);
  }
}

VOID MarkRowItemsDirty(GuiItem *Item) {
  if (Item == nullptr) {
    return;
  }
  if (Item->DataKind != 0 && Item->ItemId == GuiIdEditValue) {
    RaiseGuiItemDirty(Item, GuiDirtyValues);
    // The parent is marked too, so its text is applied again along with the edit value.
    RaiseGuiItemDirty(Item->Parent, GuiDirtyText);
  }
  for (GuiItem *Child = Item->FirstChild; Child != nullptr; Child = Child->NextSibling) {
    MarkRowItemsDirty(Child);
  }
}

// Compares the row and its direct children with what their data last held, and marks only what
// differs. Items that are not control rows, such as a form header, are ignored, so callers can
// pass every child of a form. Prompts are read only with WithPrompts; values always are.
VOID RefreshGuiItemRow(GuiItem *Row, BOOLEAN WithPrompts) {
  GuiItemData *RowData = GuiItemDataOf(Row);
  if (RowData == nullptr || RowData->Role != GuiRoleControlRow) {
    return;
  }
  UINT8 State;
  GetGuiItemState(&State, RowData);
  if (State != RowData->State) {
    RowData->State = State;
    RaiseGuiItemDirty(Row, GuiDirtyState);
  }
  for (GuiItem *Child = Row->FirstChild; Child != nullptr; Child = Child->NextSibling) {
    GuiItemData *Data = GuiItemDataOf(Child);
    if (Data == nullptr) {
      continue;
    }
    GetGuiItemState(&State, Data);
    if (State != Data->State) {
      Data->State = State;
      RaiseGuiItemDirty(Child, GuiDirtyState);
    }
    if (Data->Role != GuiRoleValue && !(WithPrompts && Data->Role == GuiRolePrompt)) {
      continue;
    }
    VOID *Text = nullptr;
    UINT32 Length = 0;
    if (EFI_ERROR(GetGuiItemText(Data, &Text, &Length)) || Length == 0) {
      FreeAndNull(&Text);
      continue;
    }
    // The lengths are compared first, so the byte comparison never runs past the shorter buffer.
    // On a difference the data takes over the new text; otherwise it is freed.
    if (Length != Data->TextLength || Data->Text == nullptr || BytesCompare(Text, Data->Text, Length) != 0) {
      FreeAndNull(&Data->Text);
      Data->Text = Text;
      Data->TextLength = Length;
      RaiseGuiItemDirty(Child, GuiDirtyText);
    } else {
      FreeAndNull(&Text);
      // The options of a one-of may have changed although its current text is the same, so its
      // values are applied again anyway.
      if (Child->ItemId == GuiIdOneOfValue) {
        RaiseGuiItemDirty(Child, GuiDirtyValues);
      }
    }
  }
}

VOID RefreshFormItemValues(GuiItem *Item) {
  GuiItemData *Data = GuiItemDataOf(Item);
  if (Data == nullptr || Data->Role != GuiRoleFormRoot) {
    return;
  }
  GuiItem *Content = FindFormContentItem(Item);
  GuiItemData *ContentData = GuiItemDataOf(Content);
  if (ContentData == nullptr || ContentData->Source != GuiSourceEngine) {
    return;
  }
  for (GuiItem *Child = Content->FirstChild; Child != nullptr; Child = Child->NextSibling) {
    RefreshGuiItemRow(Child, TRUE);
  }
}

VOID RefreshMainPages(VOID) {
  for (GuiItem *Page : GuiItemTree.MainPages) {
    // Pages without a widget are skipped. A hidden page that has one keeps its raised levels until
    // ShowGuiPage updates it.
    if (Page != nullptr && Page->Widget != nullptr) {
      RefreshGuiItemTexts(Page);
    }
  }
  if (GuiItemTree.RefreshModePageTexts != nullptr) {
    GuiItemTree.RefreshModePageTexts();
  }
}

// Raises dirty levels first and then applies them to the current page. A pending refresh of the
// main pages replaces the cheaper row comparison and is cleared once served.
VOID RefreshCurrentPage(VOID) {
  if (MainPagesRefreshFlag) {
    RefreshMainPages();
    MainPagesRefreshFlag = 0;
  } else if (CurrentGuiPage != nullptr) {
    BOOLEAN Advanced = GuiItemTree.AdvancedPage != nullptr && CurrentGuiPage == GuiItemTree.AdvancedPage;
    // On the advanced page the form sits in the selected tab; elsewhere it is the root's first
    // child. RefreshFormItemValues ignores an item that is not a form root.
    RefreshFormItemValues(Advanced ? GuiItemTree.CurrentTabPage : CurrentGuiPage->FirstChild);
  }
  UpdateGuiItemWidgets(CurrentGuiPage);
}

// --- Periodic refresh

// The control whose value the item shows: the target of engine items, the second pointer
// of a readout's record.
static SetupControl *RefreshControl(const GuiItemData *Data) {
  if (Data == nullptr || Data->Source != GuiSourceEngine || Data->Target == nullptr) {
    return nullptr;
  }
  if (Data->Role == GuiRoleReadout) {
    return static_cast<SetupControl *const *>(Data->Target)[1];
  }
  return static_cast<SetupControl *>(Data->Target);
}

static BOOLEAN RefreshHeld(VOID) { return GuiItemTree.RefreshHeld != nullptr && GuiItemTree.RefreshHeld(); }

static UINT16 QuestionIdOf(const SetupControl *Control) { return Control->QuestionId; }

// One item whose countdown reached zero.
static VOID RefreshItemNow(GuiItem *Item, GuiItemData *Data, BOOLEAN *Changed) {
  SetupControl *Control = RefreshControl(Data);
  if (Control == nullptr) {
    return;
  }
  UINT8 RefreshByte = static_cast<UINT8>((Control->Flags & CONTROL_FLAG_REFRESH_MASK) >> CONTROL_FLAG_REFRESH_SHIFT);
  BOOLEAN Interactive = (Control->Flags & CONTROL_FLAG_INTERACTIVE) != 0;
  GuiItem *Row = Item->Parent;
  // 1. Reload the countdown.
  if (Control->Type == ControlTypeDate || Control->Type == ControlTypeTime) {
    // The divisor depends on the type: a refresh byte of 50 gives 10 for a date or time, 50 for an
    // action, and 5 for other controls unless the item has its own period.
    Data->RefreshCountdown = RefreshByte / 5;
  } else if (Control->Type == ControlTypeAction) {
    Data->RefreshCountdown = RefreshByte;
    const UINT8 *Scope = reinterpret_cast<const UINT8 *>(static_cast<UINTN>(Control->ConditionScope));
    const UINT8 *Op = reinterpret_cast<const UINT8 *>(static_cast<UINTN>(Control->Opcode));
    if (Scope != nullptr && Op != nullptr && GetSuppressTestValue(Scope, Op) == 11) {
      if (Interactive) {
        InvokeActionCallback(Control, QuestionIdOf(Control));
      }
      // The action's result may show in the row just above, so the texts of that row's children
      // are marked as well.
      GuiItem *Before = Row != nullptr ? Row->PrevSibling : nullptr;
      for (GuiItem *Child = Before != nullptr ? Before->FirstChild : nullptr; Child != nullptr; Child = Child->NextSibling) {
        RaiseGuiItemDirty(Child, GuiDirtyText);
      }
      *Changed = TRUE;
    }
    RaiseGuiItemDirty(Item, GuiDirtyText);
    return;
  } else {
    Data->RefreshCountdown = Data->RefreshPeriod != 0 ? Data->RefreshPeriod : RefreshByte / 10;
  }
  // 2. Re-read.
  BOOLEAN FromCallback = FALSE;
  EFI_STATUS Status;
  BOOLEAN Question = Control->Type == ControlTypeOneOf || Control->Type == ControlTypeCheckbox ||
                     Control->Type == ControlTypeString;
  if (Question && Data->RefreshPeriod != 0) {
    // The countdown is already reloaded, so a held refresh is tried again after a full period.
    if (RefreshHeld() || !NoTransitionRunning) {
      return;
    }
    if (Interactive && Control->Type != ControlTypeString) {
      // The old value has to be saved before the callback, which may change it.
      SaveCallbackOldValue(Control);
      InvokeQuestionCallback(Control, QuestionIdOf(Control), CALLBACK_KIND_CHANGE);
      FromCallback = TRUE;
    }
    Status = EFI_SUCCESS;
  } else if (Data->Role == GuiRoleReadout && Data->RefreshPeriod != 0) {
    if (!NoTransitionRunning || EditInProgressFlag || RefreshHeld()) {
      return;
    }
    CView *View = GuiItemView(Item);
    // A readout scrolled off the screen is not marked; it is checked again when its next period
    // ends.
    if (View != nullptr && View->IntersectsScreen()) {
      RaiseGuiItemDirty(Item, GuiDirtyText);
      *Changed = TRUE;
    }
    return;
  } else {
    Status = ReloadControlValue(Control);
  }
  // 3. Show what changed.
  if (EFI_ERROR(Status)) {
    return;
  }
  *Changed = TRUE;
  // A callback may alter more than the value, so on the advanced page the prompts, the options and
  // the nested option items are marked too.
  if (NoTransitionRunning && FromCallback && GuiItemTree.AdvancedPage != nullptr &&
      CurrentGuiPage == GuiItemTree.AdvancedPage) {
    RefreshGuiItemRow(Row, TRUE);
    if (Item->ItemId == GuiIdOneOfValue) {
      RaiseGuiItemDirty(Item, GuiDirtyValues);
    }
    MarkOptionItemsDirty(Item->FirstChild);
  } else {
    RefreshGuiItemRow(Row, FromCallback);
  }
}

VOID TickGuiItemRefresh(GuiItem *Item, BOOLEAN *Changed) {
  if (Item == nullptr || Changed == nullptr) {
    return;
  }
  GuiItemData *Data = GuiItemDataOf(Item);
  // A countdown of 0 means no periodic refresh. A countdown of 3 fires on the third call, and
  // RefreshItemNow must then load a new value or the item drops out.
  if (Data != nullptr && Data->RefreshCountdown != 0 && NoTransitionRunning) {
    if (--Data->RefreshCountdown == 0) {
      RefreshItemNow(Item, Data, Changed);
    }
  }
  for (GuiItem *Child = Item->FirstChild; Child != nullptr; Child = Child->NextSibling) {
    TickGuiItemRefresh(Child, Changed);
  }
}
