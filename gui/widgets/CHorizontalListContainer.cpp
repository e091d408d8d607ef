/*
 * Keeps a scrollable row of child widgets and turns navigation into focus moves. Keys arrive in
 * OnAction, and navigation messages reach it through OnMessage; it hands single steps to Move and
 * jumps to MoveToEnd. Both find a target, give it the focus and scroll only when the edge that
 * matters lies outside the content view. The constructor can stop early and leave the later
 * pointers null, so the methods test the views they need before using them.
 */
#include "gui/widgets/CHorizontalListContainer.h"

#include "gui/core/FocusList.h"
#include "gui/core/GuiStyle.h"
#include "gui/core/Layout.h"
#include "gui/core/View.h"
#include "gui/widgets/CScrollBar.h"
#include "gui/widgets/GuiWidgetProperties.h"
#include "gui/widgets/ListContainer_private.h"

CHorizontalListContainer::CHorizontalListContainer(CView *Parent)
    : CWidgetBase(Parent), ScrollBar(nullptr), ListView(nullptr), Layout(nullptr), ActivateOnMove(0), NoWrap(0) {
  SetTypeTag(GuiTagHorizontalListContainer);
  if (ContentView == nullptr) {
    return;
  }
  ScrollBar = CreateListScrollBar(ContentView, ScrollHorizontal);
  if (ScrollBar == nullptr) {
    return;
  }
  ListView = CreateListView(ScrollBar, FALSE, &Layout);
}

INT32 CHorizontalListContainer::Margin() const {
  // LayoutValues is indexed by distance from PropScrollAxis, so the property id minus that id
  // selects the entry. The cast drops any fraction: a spacing of 5 at a scale of 1.5 gives 7.
  return static_cast<INT32>(LayoutValues[PropListSpacing - PropScrollAxis] * GuiScaleX);
}

VOID CHorizontalListContainer::SetProperties(GuiProperty *List) {
  CWidgetBase::SetProperties(List);
  for (const GuiProperty *Node = List; Node != nullptr; Node = Node->Next) {
    // Both flags are read from Value[0], so a property without at least one byte must be passed
    // over.
    if (Node->Length < 1) {
      continue;
    }
    if (Node->Id == PropActivateOnMove) {
      ActivateOnMove = Node->Value[0];
    } else if (Node->Id == PropNoWrap) {
      NoWrap = Node->Value[0];
    }
  }
  ApplyListLayoutValues(this, Layout, ListView);
}

VOID CHorizontalListContainer::OnWidthChanged() {
  CWidgetBase::OnWidthChanged();
  if (ScrollBar != nullptr) {
    ScrollBar->FollowViewport(ContentView, FALSE);
  }
}

VOID CHorizontalListContainer::OnHeightChanged() {
  CWidgetBase::OnHeightChanged();
  if (ScrollBar != nullptr) {
    ScrollBar->FollowViewport(ContentView, TRUE);
  }
}

BOOLEAN CHorizontalListContainer::FullyVisibleLeft(const CView *Child) const {
  return Child->GetScreenX() >= ContentView->GetScreenX();
}

BOOLEAN CHorizontalListContainer::FullyVisibleRight(const CView *Child) const {
  // Screen coordinates are compared because the child and the content view have different parents.
  // Touching the edge counts as visible: with a content view at 100 and 300 wide, a child at 350
  // may be 50 wide (400 <= 400) but not 51.
  return Child->GetScreenX() + Child->GetWidth() <= ContentView->GetScreenX() + ContentView->GetWidth();
}

BOOLEAN CHorizontalListContainer::Move(BOOLEAN Forward) {
  CView *Own = GetView();
  if (Own == nullptr || ContentView == nullptr || ListView == nullptr) {
    return FALSE;
  }
  CView *Current = Own->GetFocusTarget();
  CView *Child = nullptr;
  BOOLEAN Wrapped = FALSE;
  if (Current == nullptr) {
    Child = Forward ? CView::FindNextFocusable(ListView->GetFirstChild())
                    : CView::FindPrevFocusable(ListView->GetLastChild());
  } else {
    // The search begins at the neighbour, not at Current, so that the focused child is not simply
    // found again.
    Child = Forward ? CView::FindNextFocusable(Current->GetNextSibling())
                    : CView::FindPrevFocusable(Current->GetPrevSibling());
  }
  if (Child == nullptr && Current != nullptr) {
    if (NoWrap) {
      if (!Forward) {
        Own->PostMessageUp(MsgNavLeft);
      }
      return FALSE;
    }
    // Wrap: search again from the other end of the current child's siblings.
    CView *End = Current;
    UINT32 Count = ListChildCount(Current->GetParent());
    // The child count bounds the walk, which ends earlier when no sibling is left. With A, B, C
    // and C focused, a forward move walks back to A and then searches forward from there.
    for (UINT32 Index = 0; Index < Count; Index++) {
      CView *Next = Forward ? End->GetPrevSibling() : End->GetNextSibling();
      if (Next == nullptr) {
        break;
      }
      End = Next;
    }
    Child = Forward ? CView::FindNextFocusable(End) : CView::FindPrevFocusable(End);
    Wrapped = TRUE;
  }
  if (Child == nullptr) {
    return FALSE;
  }
  if (ListIsBelow(Child, ListView)) {
    // Moving back shows the left edge, moving on the right one; a wrap lands at the far end.
    BOOLEAN ShowLeft = Forward == Wrapped;
    // Only one edge is tested. Forward and Wrapped both TRUE, or both FALSE, show the left edge; a
    // plain forward move or a wrap backwards shows the right one.
    if (ShowLeft && !FullyVisibleLeft(Child)) {
      AnimateScrollTo(ListView, Child, ContentView, Margin(), 1, 1);
    } else if (!ShowLeft && !FullyVisibleRight(Child)) {
      AnimateScrollTo(ListView, Child, ContentView, Margin(), 1, 2);
    }
  }
  ListSetFocus(Child);
  // The result of the activation is dropped, since the focus has already moved and the action
  // counts as handled.
  if (ActivateOnMove) {
    (void)Child->OnAction(ActionSelect);
  }
  return TRUE;
}

// The target comes from the focus lists, not from this row's children, so it may lie elsewhere;
// End therefore checks that it is below ListView before scrolling to it. Once the focus is set the
// result is TRUE, even when nothing can scroll.
BOOLEAN CHorizontalListContainer::MoveToEnd(BOOLEAN Last) {
  CView *Element = nullptr;
  if (!FocusListsMoveFocus(Last ? FocusMoveNewestEnabled : FocusMoveOldestEnabled, &Element) || Element == nullptr) {
    return FALSE;
  }
  ListSetFocus(Element);
  if (ContentView == nullptr || ListView == nullptr) {
    return TRUE;
  }
  if (!Last) {
    // Home scrolls to the first child of the row rather than to the focused element, so leading
    // children that cannot take the focus come into view too.
    CView *First = ListView->GetFirstChild();
    if (First != nullptr && First->GetScreenX() < ContentView->GetScreenX()) {
      AnimateScrollTo(ListView, First, ContentView, Margin(), 1, 1);
    }
  } else if (ListIsBelow(Element, ListView) && !FullyVisibleRight(Element)) {
    AnimateScrollTo(ListView, Element, ContentView, Margin(), 1, 2);
  }
  return TRUE;
}

BOOLEAN CHorizontalListContainer::OnAction(ActionCode Action) {
  switch (Action) {
    case ActionLeft:
    case ActionUp: return Move(FALSE);
    case ActionRight:
    case ActionDown: return Move(TRUE);
    case ActionHome: return MoveToEnd(FALSE);
    case ActionEnd: return MoveToEnd(TRUE);
    default: return FALSE;
  }
}

VOID CHorizontalListContainer::OnMessage(UINT32 Code) {
  CView *Own = GetView();
  if (Own == nullptr) {
    return;
  }
  switch (Code) {
    // The result is ignored, so the message ends here even if no move was possible. Only a NoWrap
    // row at its left end posts a new MsgNavLeft upwards, from within Move.
    case MsgNavLeft: (void)OnAction(ActionLeft); break;
    case MsgNavRight: (void)OnAction(ActionRight); break;
    case MsgChildFocusIn: ListTakeChildFocus(Own); break;
    default: Own->PostMessageUp(Code); break;
  }
}
