/*
 * Arranges child widgets in a layout view and lights up the row behind them while one of them has
 * the focus or the pointer. Heights flow upwards: a new layout of the layout view triggers the
 * relay node, which calls OnHeightChanged to read the layout's extent and resize the views. Focus,
 * pointer and navigation arrive through OnMessage, which keeps RowFocused and Hovered and switches
 * the highlight. The layout belongs to the layout view, while the relay node is shared between
 * that view and the panel.
 */
#include "gui/widgets/CPlacementPanel.h"

#include "gui/core/GuiStyle.h"
#include "gui/core/Layout.h"
#include "gui/core/View.h"
#include "gui/widgets/GuiWidgetProperties.h"
#include "gui/widgets/WidgetNavigation.h"

// A message the panel takes without passing it on.
#define MSG_PANEL_IGNORED 0x9001
// The highlight bar leaves 3 pixels above and below inside the content view.
#define HIGHLIGHT_INSET 3

CHeightRelayNode::CHeightRelayNode(CPlacementPanel *Owner) : Panel(Owner) {}

VOID CHeightRelayNode::Update() {
  if (Panel != nullptr) {
    // The hold keeps the panel alive until OnHeightChanged returns, even if resizing leads to its
    // release.
    GuiHold<CPlacementPanel> Hold(Panel);
    Panel->OnHeightChanged();
  }
}

CPlacementPanel::CPlacementPanel(CView *Parent)
    : CWidgetBase(Parent),
      LayoutView(nullptr),
      HighlightView(nullptr),
      Layout(nullptr),
      LastLayoutHeight(-1),
      PlacementMode(0),
      Hovered(0),
      RowFocused(0),
      Relay(nullptr) {
  if (ContentView == nullptr) {
    return;
  }
  // The highlight is created before the layout view so that it lies behind the child widgets.
  HighlightView = CView::Create(ContentView);
  LayoutView = CView::Create(ContentView);
  CPlacementLayout *NewLayout = CreatePlacementLayout();
  if (LayoutView != nullptr && NewLayout != nullptr) {
    NewLayout->Mode = 0;
    Layout = NewLayout;
    LayoutView->SetLayout(NewLayout);
  }
  // This drops the reference from creation. Layout is then a borrowed pointer, valid as long as
  // the layout view keeps the layout; if there was no layout view, Layout stays null.
  if (NewLayout != nullptr) {
    NewLayout->Release();  // the layout view holds it
  }
  ContentView->SetClipChildren(0);
}

CPlacementPanel::~CPlacementPanel() {
  if (Relay != nullptr) {
    // The layout view has its own reference to the node, so the node can outlive the panel.
    // Clearing the back pointer before the release turns a late Update into a no-op.
    Relay->Panel = nullptr;
    Relay->Release();
    Relay = nullptr;
  }
}

BOOLEAN CPlacementPanel::OnAction(ActionCode Action) {
  (void)Action;
  return FALSE;
}

VOID CPlacementPanel::OnYChanged() {
  if (HighlightView != nullptr && ContentView != nullptr) {
    HighlightView->SetY(ContentView->GetY() + HIGHLIGHT_INSET);
  }
}

VOID CPlacementPanel::OnWidthChanged() {
  if (GetView() == nullptr || ContentView == nullptr) {
    return;
  }
  ContentView->SetWidth(GetView()->GetWidth() - 2 * PaddingX);
  if (LayoutView != nullptr) {
    LayoutView->SetWidth(ContentView->GetWidth());
  }
  if (HighlightView != nullptr) {
    HighlightView->SetWidth(ContentView->GetWidth());
  }
}

VOID CPlacementPanel::OnHeightChanged() {
  if (GetView() == nullptr || ContentView == nullptr || LayoutView == nullptr) {
    return;
  }
  if (LayoutView->GetAutoHeight()) {
    INT32 Height = Layout != nullptr ? Layout->Extent : -1;
    // The relay calls this after each new layout, so an unchanged extent must not set the heights
    // again. An extent of -1 stands for no height and is applied as 0, while 120 gives both views
    // 120 and the bar 114.
    if (Height != LastLayoutHeight) {
      LastLayoutHeight = Height;
      INT32 Applied = Height == -1 ? 0 : Height;
      ContentView->SetHeight(Applied);
      LayoutView->SetHeight(Applied);
    }
  } else {
    // With a fixed height the view dictates the size: 40 with PaddingY 2 gives 36 for the content
    // and 30 for the bar.
    ContentView->SetHeight(GetView()->GetHeight() - 2 * PaddingY);
    LayoutView->SetHeight(ContentView->GetHeight());
  }
  if (HighlightView == nullptr) {
    return;
  }
  // At 6 the bar is already 0 high; from 5 downwards the subtraction would go negative, so the
  // height is set to 0 instead.
  if (ContentView->GetHeight() > 5) {
    HighlightView->SetHeight(ContentView->GetHeight() - 2 * HIGHLIGHT_INSET);
  } else if (HighlightView->GetHeight() != 0) {
    HighlightView->SetHeight(0);
  }
}

// --- Properties

static VOID SetPlacementMode(CWidgetBase *Widget, UINT32, const GuiProperty *Node) {
  static_cast<CPlacementPanel *>(Widget)->PlacementMode = static_cast<INT32>(GuiPropertyNumber(Node));
}

static const GuiPropertyRow PanelRows[] = {
    // FirstId             LastId               Size  Setter
    {PropPlacementMode,    PropPlacementMode,   4,    SetPlacementMode},
};

VOID CPlacementPanel::SetProperties(GuiProperty *List) {
  CWidgetBase::SetProperties(List);
  // PlacementMode must be read from the list before it is copied to the layout below, and the
  // layout needs its mode and all four distances before Relayout.
  ApplyGuiPropertyRows(this, List, PanelRows, sizeof(PanelRows) / sizeof(PanelRows[0]));
  CView *Own = GetView();
  if (Own == nullptr || LayoutView == nullptr || Layout == nullptr) {
    return;
  }
  // LayoutValues is indexed by the distance of a property id from PropScrollAxis. Scaled values
  // are cut to whole pixels: 5 at a scale of 1.5 becomes 7.
  Layout->SetParam3(static_cast<INT32>(LayoutValues[PropMarginLeft - PropScrollAxis] * GuiScaleX));
  Layout->SetParam4(static_cast<INT32>(LayoutValues[PropMarginTop - PropScrollAxis] * GuiScaleY));
  Layout->SetParam5(static_cast<INT32>(LayoutValues[PropSpacingX - PropScrollAxis] * GuiScaleX));
  Layout->SetParam6(static_cast<INT32>(LayoutValues[PropSpacingY - PropScrollAxis] * GuiScaleY));
  Layout->Mode = PlacementMode;
  Layout->Relayout(LayoutView);
  if (!Own->GetAutoHeight()) {
    ContentView->SetHeight(Own->GetHeight());
    LayoutView->SetHeight(Own->GetHeight());
    return;
  }
  LayoutView->SetAutoHeight(1);
  // One relay node for the panel's life, however often the properties are applied.
  if (Relay == nullptr) {
    Relay = GuiNew<CHeightRelayNode>(this);
    if (Relay != nullptr) {
      LayoutView->AddListener(Relay, ViewEventRelayout);  // the view takes its own reference
    }
  }
  // On the first pass Relayout ran before the relay node was attached, so the new extent has to be
  // fetched here directly.
  OnHeightChanged();
}

VOID CPlacementPanel::SetState(INT32 NewState) {
  CWidgetBase::SetState(NewState);
  if (GetView() != nullptr) {
    GetView()->SetVisible(NewState != GuiStateSuppressed);
  }
}

// --- Row highlight

BOOLEAN CPlacementPanel::FocusedImageConfigured() const {
  return FileImages[GuiLookFocused] != nullptr ||
         (PackageImages[GuiLookFocused].Guid != nullptr && PackageImages[GuiLookFocused].Id != 0);
}

VOID CPlacementPanel::ShowRowHighlight(BOOLEAN ForHover) {
  CView *Own = GetView();
  if (Own == nullptr || HighlightView == nullptr) {
    return;
  }
  // The first source found wins: file image, package image, then colour. The images go on the
  // panel's own view, the colour on the highlight bar.
  if (FileImages[GuiLookFocused] != nullptr) {
    Own->SetImageVisible(1);
    Own->SetImageById(FileImages[GuiLookFocused], 0);
    return;
  }
  if (FocusedImageConfigured()) {
    Own->SetImageVisible(1);
    Own->SetImageById(PackageImages[GuiLookFocused].Guid, PackageImages[GuiLookFocused].Id);
    return;
  }
  UINT32 Color = BackgroundColors[GuiLookFocused];
  // A focused row keeps its focus colour under the pointer. A hover colour of 0 counts as not set
  // and falls back to the focus colour; if that is 0 too, the bar is left alone.
  if (ForHover && !RowFocused && BackgroundColors[GuiLookHover] != 0) {
    Color = BackgroundColors[GuiLookHover];
  }
  if (Color != 0) {
    HighlightView->SetBackgroundColor(Color);
  }
}

VOID CPlacementPanel::HideRowImage() {
  if (GetView() != nullptr) {
    GetView()->SetImageVisible(0);
  }
}

// --- Messages

VOID CPlacementPanel::CycleFocus(BOOLEAN Forward) {
  CView *Own = GetView();
  if (Own == nullptr) {
    return;
  }
  // The search starts at the focus target that MsgChildFocusIn recorded, so moves continue from
  // the child that last took the focus.
  MoveFocusTo(FindFocusableAround(Own, Own->GetFocusTarget(), Forward, TRUE));
}

VOID CPlacementPanel::OnMessage(UINT32 Code) {
  CView *Own = GetView();
  if (Own == nullptr) {
    return;
  }
  GuiHold<CPlacementPanel> Self(this);  // the callback may rebuild the page
  // The focus-out event passes the address of this local, so the pointer is valid only during the
  // callback.
  INT32 FocusOutDetail = GuiEventChildFocus;
  switch (Code) {
    case MsgRelayout: {
      CView *Parent = Own->GetParent();
      if (Parent == nullptr || Parent->GetLayout() == nullptr) {
        return;
      }
      // The parent places this panel again first, then the nearest ancestor with a handler gets
      // the message, so a size change can climb through nested containers. Without a layout in the
      // parent the message ends here.
      Parent->GetLayout()->Apply(Parent);
      for (CView *Up = Parent; Up != nullptr; Up = Up->GetParent()) {
        if (Up->GetHandler() != nullptr) {
          Up->SendMessage(MsgRelayout);
          break;
        }
      }
      return;
    }
    case MSG_PANEL_IGNORED:
      return;
    case MsgNavLeft:
    case MsgNavRight:
      // Mode 0 leaves Left and Right to the ancestors; other modes keep them inside the row.
      if (PlacementMode == 0) {
        Own->PostMessageUp(Code);
      } else {
        CycleFocus(Code == MsgNavRight);
      }
      return;
    case MsgNavNext:
      if (PlacementMode != 1) {
        Own->PostMessageUp(Code);
      } else {
        CycleFocus(TRUE);
      }
      return;
    case MsgChildFocusIn:
      // The order matters: the child is recorded here first, then the panel puts itself in
      // LastFocusedView, so an ancestor that records the focus the same way gets this panel and
      // not the inner child.
      Own->SetFocusTarget(LastFocusedView);
      LastFocusedView = Own;
      Own->PostMessageUp(MsgChildFocusIn);
      // When RaiseEvent returns FALSE, RowFocused and the highlight are left untouched; without a
      // callback they are updated directly.
      if (Callback != nullptr && !RaiseEvent(GuiEventChildFocus, nullptr)) {
        return;
      }
      RowFocused = 1;
      ShowRowHighlight(FALSE);
      return;
    case MsgChildFocusOut:
      Own->PostMessageUp(MsgChildFocusOut);
      if (Callback != nullptr && !RaiseEvent(GuiEventChildFocus, &FocusOutDetail)) {
        return;
      }
      RowFocused = 0;
      if (FocusedImageConfigured()) {
        HideRowImage();
      }
      if (HighlightView != nullptr) {
        HighlightView->SetBackgroundColor(0);
      }
      return;
    case MsgChildPointerOver:
      Hovered = 1;
      ShowRowHighlight(TRUE);
      return;
    case MsgChildPointerLeave:
      Hovered = 0;
      // A focused row stays lit when the pointer leaves; only MsgChildFocusOut clears it then.
      if (RowFocused) {
        return;
      }
      if (FocusedImageConfigured()) {
        HideRowImage();
      } else if (HighlightView != nullptr) {
        HighlightView->SetBackgroundColor(0);
      }
      return;
    default:
      Own->PostMessageUp(Code);
      return;
  }
}
