// The placement panel as a form row: focus moves among its children by placement mode,
// event 3 on focus in and out, the highlight bar, and an auto height that follows the
// layout with a single relay node.
#include <gtest/gtest.h>

#include <vector>

#include "gui/core/Layout.h"
#include "gui/widgets/CPlacementPanel.h"
#include "gui/widgets/CPushButton.h"
#include "gui/widgets/GuiWidgetProperties.h"
#include "tests/gui/widgets/WidgetTestScreen.h"

namespace {

class PlacementPanelTest : public WidgetScreenTest {
 protected:
  // A row of three buttons inside a recording container; the focus on the last one.
  void BuildRow(INT32 Mode) {
    Outer = MakeWidget<CMessageRecorder>(nullptr, 0, 0, 400, 300);
    Row = MakeWidget<CPlacementPanel>(Outer->GetView(), 0, 10, 390, 40);
    ClearList();
    Add(PropPlacementMode, static_cast<UINT32>(Mode));
    Add(PropSpacingX, 10);
    Row->SetProperties(List);
    for (int I = 0; I < 3; I++) {
      Buttons[I] = MakeWidget<CPushButton>(Row->GetContentView(), 0, 0, 100, 30);
      Buttons[I]->SetState(GuiStateNormal);  // navigable, as the item tree leaves it
      Register(Buttons[I]->GetView());
    }
    Focus->SetFocus(Buttons[2]->GetView());
    Outer->Codes.clear();
  }
  CMessageRecorder *Outer = nullptr;
  CPlacementPanel *Row = nullptr;
  CPushButton *Buttons[3] = {};
};

TEST_F(PlacementPanelTest, TheLayoutPlacesTheChildrenSideBySide) {
  BuildRow(1);
  EXPECT_EQ(Buttons[0]->GetView()->GetX(), 0);
  EXPECT_EQ(Buttons[1]->GetView()->GetX(), 110);
  EXPECT_EQ(Buttons[2]->GetView()->GetX(), 220);
  EXPECT_EQ(Row->GetView()->GetFocusTarget(), Buttons[2]->GetView());
  EXPECT_EQ(LastFocusedView, Row->GetView());
}

TEST_F(PlacementPanelTest, NavigationByPlacementMode) {
  struct Case {
    INT32 Mode;
    ActionCode Key;
    int FocusedAfter;  // index of the button focused after the key
    UINT32 PassedUp;   // message the enclosing container hears (0: none)
  };
  const std::vector<Case> Cases = {
      {1, ActionRight, 0, 0},  // from the last child round to the first
      {1, ActionTab, 0, 0},
      {1, ActionLeft, 1, 0},
      {0, ActionRight, 2, MsgNavRight},
      {0, ActionTab, 2, MsgNavNext},
      {0, ActionLeft, 2, MsgNavLeft},
      {2, ActionTab, 2, MsgNavNext},  // Tab up, arrows round
      {2, ActionRight, 0, 0},
      {1, ActionDown, 2, MsgNavDown},  // up and down always climb
  };
  for (const Case &C : Cases) {
    BuildRow(C.Mode);
    Key(C.Key);
    EXPECT_EQ(Focused(), Buttons[C.FocusedAfter]->GetView()) << C.Mode << " key " << C.Key;
    if (C.PassedUp != 0) {
      EXPECT_TRUE(Outer->Heard(C.PassedUp)) << C.Mode << " key " << C.Key;
    } else {
      EXPECT_FALSE(Outer->Heard(MsgNavRight) || Outer->Heard(MsgNavLeft) || Outer->Heard(MsgNavNext))
          << C.Mode << " key " << C.Key;
    }
    Root->RemoveChild(Outer->GetView());
  }
}

TEST_F(PlacementPanelTest, ARowOfGrayedChildrenKeepsTheFocusWhereItWas) {
  BuildRow(1);
  for (CPushButton *B : Buttons) B->SetState(GuiStateGrayed);
  Key(ActionRight);
  Key(ActionLeft);
  EXPECT_EQ(Focused(), Buttons[2]->GetView());
  // A row whose focused child is its only focusable one keeps it without a focus-out.
  Buttons[2]->SetState(GuiStateNormal);
  Bind(Buttons[2]);
  Key(ActionRight);
  EXPECT_EQ(Focused(), Buttons[2]->GetView());
  EXPECT_TRUE(Events().empty());
}

TEST_F(PlacementPanelTest, FocusInAndOutReportEventThreeAndPaintTheHighlightBar) {
  BuildRow(1);
  CPushButton *Elsewhere = MakeWidget<CPushButton>(Outer->GetView(), 0, 100, 100, 30);
  Register(Elsewhere->GetView());
  ClearList();
  Add(PropBackgroundColorFocused, 0x33FFFFFF);
  Add(PropBackgroundColorHover, 0x22FFFFFF);
  Row->SetProperties(List);
  Bind(Row);
  Focus->SetFocus(Buttons[0]->GetView());
  // Moving inside the row: out of the last child, into the first.
  EXPECT_EQ(Events(), (std::vector<WidgetEvent>{{0, 3, 0, 3}, {0, 3, 0, -1}}));
  EXPECT_EQ(Row->RowFocused, 1);
  EXPECT_EQ(Row->HighlightView->GetBackgroundColor(), 0x33FFFFFFu);
  // The pointer leaving a focused row keeps the bar.
  Buttons[1]->GetView()->PointerOver(1, 1, 0, Buttons[1]->GetView());
  Buttons[1]->GetView()->PointerLeave(1, 1, 0, Buttons[1]->GetView());
  EXPECT_EQ(Row->HighlightView->GetBackgroundColor(), 0x33FFFFFFu);
  Events().clear();
  Focus->SetFocus(Elsewhere->GetView());
  EXPECT_EQ(Events(), (std::vector<WidgetEvent>{{0, 3, 0, 3}}));
  EXPECT_EQ(Row->RowFocused, 0);
  EXPECT_EQ(Row->HighlightView->GetBackgroundColor(), 0u);
  // Hovering an unfocused row shows the hover colour, leaving it clears the bar.
  Buttons[1]->GetView()->PointerOver(1, 1, 0, Buttons[1]->GetView());
  EXPECT_EQ(Row->HighlightView->GetBackgroundColor(), 0x22FFFFFFu);
  Buttons[1]->GetView()->PointerLeave(1, 1, 0, Buttons[1]->GetView());
  EXPECT_EQ(Row->HighlightView->GetBackgroundColor(), 0u);
}

TEST_F(PlacementPanelTest, AnAutoHeightRowFollowsItsLayoutThroughOneRelayNode) {
  CPlacementPanel *Row = MakeWidget<CPlacementPanel>(nullptr, 0, 0, 300, 4);
  AddByte(PropAutoHeight, 1);
  Add(PropMarginTop, 5);
  Row->SetProperties(List);
  Row->SetProperties(List);
  Row->SetProperties(List);
  EXPECT_EQ(Row->LayoutView->ListenerCount, 1);
  // Empty: the layout's height is 0, which hides the bar.
  EXPECT_EQ(Row->ContentView->GetHeight(), 0);
  EXPECT_EQ(Row->HighlightView->GetHeight(), 0);

  CPushButton *Tall = MakeWidget<CPushButton>(Row->GetContentView(), 0, 0, 100, 40);
  Row->LayoutView->Relayout();
  GetUpdateList()->Flush();
  EXPECT_EQ(Tall->GetView()->GetY(), 5);
  // The layout's height: the child and the top margin above and below it.
  EXPECT_EQ(Row->ContentView->GetHeight(), 50);
  EXPECT_EQ(Row->LayoutView->GetHeight(), 50);
  EXPECT_EQ(Row->HighlightView->GetHeight(), 50 - 6);
  EXPECT_EQ(Row->GetView()->GetHeight(), 50);  // the auto-height view fits its content
  // A layout that reports no height (-1) gives the row height 0.
  static_cast<CPlacementLayout *>(Row->LayoutView->GetLayout())->Extent = -1;
  Row->OnHeightChanged();
  EXPECT_EQ(Row->ContentView->GetHeight(), 0);
}

}  // namespace
