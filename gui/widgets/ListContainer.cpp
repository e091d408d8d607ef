/*
 * Holds the shared mechanics of the list containers: building the scroll bar and the list view
 * inside it, laying out and searching the children, and passing focus and size changes upwards.
 * CreateListScrollBar comes first, because CreateListView puts its view inside the bar's view; the
 * layout made there is what ApplyListLayoutValues later adjusts.
 */
#include "gui/core/GuiStyle.h"
#include "gui/core/Layout.h"
#include "gui/core/UiManager.h"
#include "gui/core/View.h"
#include "gui/widgets/CScrollBar.h"
#include "gui/widgets/CWidgetBase.h"
#include "gui/widgets/GuiWidgetProperties.h"
#include "gui/widgets/ListContainer_private.h"

// More children than any list holds; a walk never goes further.
#define LIST_MAX_CHILDREN 0x10000U
// Parent chains are never deeper than this.
#define LIST_MAX_DEPTH 256U

CScrollBar *CreateListScrollBar(CView *Viewport, INT32 Direction) {
  CScrollBar *Bar = GuiNew<CScrollBar>(Viewport, Direction);
  if (Bar == nullptr) {
    return nullptr;
  }
  if (Bar->GetView() == nullptr) {
    // Both references must go here; the success path drops just the creator's and leaves the other
    // in place.
    Bar->Release();
    Bar->Release();
    return nullptr;
  }
  return GuiDropCreatorReference(Bar);
}

CView *CreateListView(CScrollBar *Bar, BOOLEAN Vertical, CLinearLayout **Layout) {
  *Layout = nullptr;
  CView *List = CView::Create(Bar->GetView());
  if (List == nullptr) {
    return nullptr;
  }
  Bar->Attach(List);
  List->SetAutoSize(Vertical ? 0 : 1);
  if (Vertical) {
    List->SetAutoHeight(1);
  } else {
    List->SetAutoWidth(1);
  }
  *Layout = CreateLinearLayout();
  if (*Layout != nullptr) {
    (*Layout)->SetParam7(Vertical ? 1 : 0);
    (*Layout)->SetParam8(0);
    (*Layout)->SetParam9(0);
    // The list view must take the layout before the creator's reference is released below; from
    // then on *Layout is valid only while the list view keeps it.
    List->SetLayout(*Layout);
    (*Layout)->Release();
  }
  return List;
}

VOID ApplyListLayoutValues(const CWidgetBase *Widget, CLinearLayout *Layout, CView *List) {
  if (Layout == nullptr || List == nullptr) {
    return;
  }
  // LayoutValues is indexed from PropScrollAxis. Columns and rows alike use GuiScaleX; at a scale
  // of 1.5 a value of 5 becomes 7.
  Layout->SetParam8(static_cast<INT32>(Widget->LayoutValues[PropListStart - PropScrollAxis] * GuiScaleX));
  Layout->SetParam9(static_cast<INT32>(Widget->LayoutValues[PropListSpacing - PropScrollAxis] * GuiScaleX));
  Layout->Relayout(List);
}

BOOLEAN ListIsBelow(const CView *View, const CView *List) {
  if (View == nullptr || List == nullptr) {
    return FALSE;
  }
  UINT32 Depth = 0;
  // Starts at the parent, so a view doesn't count as below itself.
  for (const CView *A = View->GetParent(); A != nullptr && Depth < LIST_MAX_DEPTH; A = A->GetParent(), Depth++) {
    if (A == List) {
      return TRUE;
    }
  }
  return FALSE;
}

UINT32 ListChildCount(const CView *List) {
  UINT32 Count = 0;
  for (const CView *C = List != nullptr ? List->GetFirstChild() : nullptr; C != nullptr && Count < LIST_MAX_CHILDREN;
       C = C->GetNextSibling()) {
    Count++;
  }
  return Count;
}

CView *ListFirstVisibleChild(const CView *List) {
  UINT32 Count = ListChildCount(List);
  CView *C = Count != 0 ? List->GetFirstChild() : nullptr;
  for (UINT32 Index = 0; Index < Count && C != nullptr; Index++, C = C->GetNextSibling()) {
    if (C->GetVisible()) {
      return C;
    }
  }
  return nullptr;
}

CView *ListLastVisibleChild(const CView *List) {
  UINT32 Count = ListChildCount(List);
  CView *C = Count != 0 ? List->GetLastChild() : nullptr;
  for (UINT32 Index = 0; Index < Count && C != nullptr; Index++, C = C->GetPrevSibling()) {
    if (C->GetVisible()) {
      return C;
    }
  }
  return nullptr;
}

VOID ListSetFocus(CView *View) {
  CUiManager *Ui = GetUiManager();
  if (Ui != nullptr && View != nullptr) {
    Ui->SetFocus(View);
  }
}

// LastFocusedView is read before Own replaces it, and replaced before the message goes up. An
// ancestor that handles the message with this function then finds Own there, so the focus targets
// form a chain down to the focused view.
VOID ListTakeChildFocus(CView *Own) {
  if (LastFocusedView != Own) {  // never its own focus target
    Own->SetFocusTarget(LastFocusedView);
  }
  LastFocusedView = Own;
  Own->PostMessageUp(MsgChildFocusIn);
  Own->UpdateHighlight();
}

VOID ListRelayoutUp(CView *Own) {
  CView *Parent = Own->GetParent();
  // The layout is applied before the message climbs, so ancestors work with the parent's new
  // arrangement; without a parent layout the message stops here.
  if (Parent != nullptr && Parent->GetLayout() != nullptr) {
    Parent->GetLayout()->Apply(Parent);
    Own->PostMessageUp(MsgRelayout);
  }
  Own->RequestRedraw();
}
