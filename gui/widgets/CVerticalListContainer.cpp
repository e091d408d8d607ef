/*
 * Scrolls a column of rows inside a viewport and moves the focus through it by key or message.
 * OnMessage turns navigation messages into actions, and OnAction hands each one to a row, page or
 * end move. Row and end moves use the animated scroll of CWidgetBase; page moves and EnsureVisible
 * set the list view's y at once. The field ContentView is the viewport, while GetContentView
 * returns the list view.
 */
#include "gui/widgets/CVerticalListContainer.h"

#include "gui/core/GuiStyle.h"
#include "gui/core/Layout.h"
#include "gui/core/UiManager.h"
#include "gui/core/View.h"
#include "gui/widgets/CScrollBar.h"
#include "gui/widgets/GuiWidgetProperties.h"
#include "gui/widgets/ListContainer_private.h"

CVerticalListContainer::CVerticalListContainer(CView *Parent)
    : CWidgetBase(Parent), ScrollBar(nullptr), ListView(nullptr), Layout(nullptr) {
  SetTypeTag(GuiTagVerticalListContainer);
  // Each view is made inside the one before it, so a failure leaves the later pointers null; the
  // size handlers and the moves test for that.
  if (ContentView == nullptr) {
    return;
  }
  ScrollBar = CreateListScrollBar(ContentView, ScrollVertical);
  if (ScrollBar == nullptr) {
    return;
  }
  ListView = CreateListView(ScrollBar, TRUE, &Layout);
}

INT32 CVerticalListContainer::MarginY() const {
  // The index is the property id less PropScrollAxis, the id of entry 0. The cast drops the
  // fraction: a spacing of 5 at scale 1.5 gives 7.
  return static_cast<INT32>(LayoutValues[PropListSpacing - PropScrollAxis] * GuiScaleY);
}

INT32 CVerticalListContainer::MarginX() const {
  return static_cast<INT32>(LayoutValues[PropListSpacing - PropScrollAxis] * GuiScaleX);
}

BOOLEAN CVerticalListContainer::IsInList(const CView *View) const { return ListIsBelow(View, ListView); }

VOID CVerticalListContainer::SetProperties(GuiProperty *List) {
  CWidgetBase::SetProperties(List);
  ApplyListLayoutValues(this, Layout, ListView);
}

VOID CVerticalListContainer::OnWidthChanged() {
  CWidgetBase::OnWidthChanged();
  if (ScrollBar != nullptr) {
    ScrollBar->FollowViewport(ContentView, FALSE);
  }
}

VOID CVerticalListContainer::OnHeightChanged() {
  CWidgetBase::OnHeightChanged();
  if (ScrollBar != nullptr) {
    ScrollBar->FollowViewport(ContentView, TRUE);
  }
}

// --- Keys

BOOLEAN CVerticalListContainer::MoveToRow(BOOLEAN Forward) {
  CView *Current = GetView() != nullptr ? GetView()->GetFocusTarget() : nullptr;
  if (Current == nullptr || ContentView == nullptr) {
    return TRUE;
  }
  CView *Row = Forward ? CView::FindNextFocusable(Current->GetNextSibling())
                       : CView::FindPrevFocusable(Current->GetPrevSibling());
  if (Row == nullptr) {
    return MoveToEnd(Forward, TRUE);
  }
  // Only a row of this list that sticks out on the side of the move is scrolled, to the viewport's
  // top (mode 1) or bottom (mode 2); a view outside the list just gets the focus.
  if (IsInList(Row)) {
    if (!Forward && Row->GetScreenY() < ContentView->GetScreenY()) {
      AnimateScrollTo(ListView, Row, ContentView, MarginY(), 0, 1);
    } else if (Forward && Row->GetScreenY() + Row->GetHeight() > ContentView->GetScreenY() + ContentView->GetHeight()) {
      AnimateScrollTo(ListView, Row, ContentView, MarginY(), 0, 2);
    }
  }
  ListSetFocus(Row);
  return TRUE;
}

BOOLEAN CVerticalListContainer::MoveToEnd(BOOLEAN Last, BOOLEAN TakeFocus) {
  if (ListView == nullptr || ContentView == nullptr) {
    return TRUE;
  }
  CView *Child = Last ? ListLastVisibleChild(ListView) : ListFirstVisibleChild(ListView);
  if (Child == nullptr) {
    return TRUE;
  }
  if (ListView->GetHeight() > ContentView->GetHeight()) {
    AnimateScrollTo(ListView, Child, ContentView, MarginX(), 0, Last ? 2 : 1);
  }
  CView *Row = Last ? CView::FindPrevFocusable(Child) : CView::FindNextFocusable(Child);
  if (Row == nullptr) {
    return TRUE;
  }
  if (TakeFocus) {
    ListSetFocus(Row);
  } else {
    // The focus-in makes the row the list's focus target through MsgChildFocusIn, and the
    // focus-out does not undo this, since OnMessage drops MsgChildFocusOut.
    Row->FocusIn();
    Row->FocusOut();
  }
  return TRUE;
}

// Has to run after the list has moved, because it compares screen positions. Both callers have
// checked the two views for null. When no row qualifies, the focus stays.
VOID CVerticalListContainer::FocusFirstRowInside() {
  CView *Own = GetView();
  INT32 Top = Own->GetScreenY();
  INT32 Bottom = Top + Own->GetHeight();
  UINT32 Count = ListChildCount(ListView);
  CView *Child = ListView->GetFirstChild();
  for (UINT32 Index = 0; Index < Count && Child != nullptr; Index++, Child = Child->GetNextSibling()) {
    CView *Row = CView::FindNextFocusable(Child);
    if (Row != nullptr && Row->GetScreenY() > Top && Row->GetScreenY() < Bottom) {
      ListSetFocus(Row);
      return;
    }
  }
}

// The step ends before the first row cut by V's bottom edge, so that this row comes next at the
// top. With V 400 high and a row from 380 to 430, Step is 380, not 400.
BOOLEAN CVerticalListContainer::PageDown() {
  CView *Own = GetView();
  if (Own == nullptr || ListView == nullptr || ListView->GetHeight() < Own->GetHeight()) {
    return TRUE;
  }
  INT32 Top = Own->GetScreenY();
  INT32 Bottom = Top + Own->GetHeight();
  INT32 Step = Own->GetHeight();
  UINT32 Count = ListChildCount(ListView);
  CView *Child = ListView->GetFirstChild();
  for (UINT32 Index = 0; Index < Count && Child != nullptr; Index++, Child = Child->GetNextSibling()) {
    if (!Child->GetVisible()) {
      continue;
    }
    if (Child->GetScreenY() > Bottom) {
      break;
    }
    if (Child->GetScreenY() + Child->GetHeight() > Bottom) {
      Step = Child->GetScreenY() - Top;
      break;
    }
  }
  if (Step <= 0) {  // a row at least as tall as V: a whole page, or the list would never move
    Step = Own->GetHeight();
  }
  // The list's top measured from V's top, and what lies below once a full step is taken.
  INT32 ListTop = ListView->GetScreenY() - Top;
  INT32 Rest = ListView->GetHeight() + ListTop - Step;
  if (Rest <= 0) {
    return TRUE;
  }
  // The last page is shortened so that the list's end meets V's bottom. With V 400 high, a list of
  // 1000 already moved by 380 and a Step of 380, Rest is 240 and Move is 240 + 380 - 400 = 220.
  INT32 Move = Rest > Step ? Step : Rest + Step - Own->GetHeight();
  if (Move <= 0) {
    return TRUE;
  }
  ListView->SetY(ListView->GetY() - Move);
  FocusFirstRowInside();
  return TRUE;
}

BOOLEAN CVerticalListContainer::PageUp() {
  CView *Own = GetView();
  if (Own == nullptr || ListView == nullptr || ListView->GetHeight() < Own->GetHeight()) {
    return TRUE;
  }
  INT32 Top = Own->GetScreenY();
  INT32 Step = Own->GetHeight();
  UINT32 Count = ListChildCount(ListView);
  CView *Child = ListView->GetFirstChild();
  for (UINT32 Index = 0; Index < Count && Child != nullptr; Index++, Child = Child->GetNextSibling()) {
    if (!Child->GetVisible()) {
      continue;
    }
    if (Child->GetScreenY() >= Top) {
      break;
    }
    // The row cut by V's top edge is to end at V's bottom edge after the move. If 30 of its height
    // show in a V of 400, Step is 370.
    if (Child->GetScreenY() + Child->GetHeight() > Top) {
      Step = Own->GetHeight() - (Child->GetScreenY() + Child->GetHeight() - Top);
      break;
    }
  }
  if (Step <= 0) {
    Step = Own->GetHeight();
  }
  // The list's y is minus the distance scrolled, so this limit stops it at 0: with y at -150 and a
  // Step of 370 it moves by 150.
  INT32 Move = -ListView->GetY();
  if (Move > Step) {
    Move = Step;
  }
  if (Move <= 0) {
    return TRUE;
  }
  ListView->SetY(ListView->GetY() + Move);
  FocusFirstRowInside();
  return TRUE;
}

BOOLEAN CVerticalListContainer::OnAction(ActionCode Action) {
  switch (Action) {
    case ActionUp: return MoveToRow(FALSE);
    case ActionDown: return MoveToRow(TRUE);
    case ActionPageUp: return PageUp();
    case ActionPageDown: return PageDown();
    case ActionHome: return MoveToEnd(FALSE, TRUE);
    case ActionEnd: return MoveToEnd(TRUE, TRUE);
    case ActionListRevealEnd: return MoveToEnd(TRUE, FALSE);
    default: return FALSE;
  }
}

// --- Messages

VOID CVerticalListContainer::EnsureVisible() {
  CView *Row = LastFocusedView;
  if (!IsInList(Row) && GetView() != nullptr) {
    // A focus-in climbing through this list left LastFocusedView at a container above the
    // row; the row it passed is this list's focus target.
    Row = GetView()->GetFocusTarget();
  }
  if (Row == nullptr || ContentView == nullptr || !IsInList(Row)) {
    return;
  }
  // The bottom is tested first, so a row that sticks out at both ends is aligned by its bottom
  // edge.
  if (Row->GetScreenY() + Row->GetHeight() > ContentView->GetScreenY() + ContentView->GetHeight()) {
    ScrollTo(ListView, Row, ContentView, MarginY(), 0, 2);
  } else if (Row->GetScreenY() < ContentView->GetScreenY()) {
    ScrollTo(ListView, Row, ContentView, MarginY(), 0, 1);
  }
}

VOID CVerticalListContainer::OnMessage(UINT32 Code) {
  CView *Own = GetView();
  if (Own == nullptr) {
    return;
  }
  switch (Code) {
    case MsgRelayout: ListRelayoutUp(Own); break;
    case MsgNavUp: (void)OnAction(ActionUp); break;
    case MsgNavDown: (void)OnAction(ActionDown); break;
    case MsgNavPageUp: (void)OnAction(ActionPageUp); break;
    case MsgNavPageDown: (void)OnAction(ActionPageDown); break;
    case MsgNavHome: (void)OnAction(ActionHome); break;
    case MsgNavEnd: (void)OnAction(ActionEnd); break;
    case MsgEnsureVisible: EnsureVisible(); break;
    case MsgChildFocusIn: ListTakeChildFocus(Own); break;
    case MsgChildFocusOut: break;
    // Left, Right and Tab messages take this way, as the list has no action for them.
    default: Own->PostMessageUp(Code); break;
  }
}
