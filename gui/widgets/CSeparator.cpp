/*
 * Draws a thin horizontal rule by placing a bar renderer in a child view of the widget's content
 * view. The constructor builds that pair, and the change handlers keep the bar's position and
 * extent in step with the widget. GetContentView() returns null when the pair could not be built,
 * and the other methods test for that before they touch the bar.
 */
#include "gui/widgets/CSeparator.h"

#include "gui/core/View.h"
#include "gui/widgets/GuiWidgetProperties.h"

CSeparator::CSeparator(CView *Parent) : CWidgetBase(Parent), Bar(nullptr) {
  Bar = GuiNew<CBarRenderer>(BarModeBar, 0U);
  if (Bar == nullptr) {
    return;
  }
  CView *BarView = CView::Create(ContentView);
  if (BarView == nullptr) {
    // A new object carries two references, the creator's and the one meant for its view. With no
    // view to take over, both are dropped here.
    Bar->Release();
    Bar->Release();
    Bar = nullptr;
    return;
  }
  BarView->SetHandler(Bar);
  if (ContentView != nullptr) {
    ContentView->NotifyLayoutChildAdded(BarView);
  }
  GuiDropCreatorReference(Bar);
}

CView *CSeparator::GetContentView() { return Bar != nullptr ? Bar->GetView() : nullptr; }

VOID CSeparator::OnXChanged() {
  if (GetContentView() != nullptr) {
    GetContentView()->SetX(0);
  }
}

VOID CSeparator::OnYChanged() {
  if (GetContentView() != nullptr && ContentView != nullptr) {
    // A content height of 20 puts the bar at y 10.
    GetContentView()->SetY(ContentView->GetHeight() / 2);
  }
}

VOID CSeparator::OnWidthChanged() {
  if (GetView() == nullptr || ContentView == nullptr) {
    return;
  }
  ContentView->SetWidth(GetView()->GetWidth() - 2 * PaddingX);
  if (GetContentView() != nullptr) {
    GetContentView()->SetWidth(ContentView->GetWidth());
  }
}

VOID CSeparator::OnHeightChanged() {
  if (GetView() == nullptr || ContentView == nullptr) {
    return;
  }
  ContentView->SetHeight(GetView()->GetHeight() - 2 * PaddingY);
  if (GetContentView() != nullptr) {
    GetContentView()->SetHeight(2);
  }
}

VOID CSeparator::SetProperties(GuiProperty *List) {
  CWidgetBase::SetProperties(List);
  if (GetContentView() == nullptr) {
    return;
  }
  // The line is white unless the list gives a text colour.
  UINT32 Color = 0;
  for (const GuiProperty *Node = List; Node != nullptr; Node = Node->Next) {
    if (Node->Id == PropTextColor && Node->Length >= 4) {
      // The node only signals that the list carries a colour; the value is read from the normal
      // look's entry.
      Color = TextColors[GuiLookNormal];
    }
  }
  GetContentView()->SetForegroundColor(Color != 0 ? Color : 0xFFFFFFFF);
}

VOID CSeparator::SetState(INT32 NewState) {
  CWidgetBase::SetState(NewState);
  if (NewState == GuiStateSuppressed && GetView() != nullptr) {
    GetView()->SetVisible(0);
  }
}
