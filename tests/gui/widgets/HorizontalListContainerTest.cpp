// The horizontal list (tab and button strips): moves with and without wrap-around, the
// scroll that shows the new child, activation on move, Home and End, the layout values and
// the focus-target bookkeeping.
#include <gtest/gtest.h>

#include "gui/core/GuiItem.h"
#include "gui/widgets/CHorizontalListContainer.h"
#include "gui/widgets/CScrollBar.h"
#include "tests/gui/widgets/ListFixture.h"

namespace {

// Three children of 100 px, 10 px apart (at 0, 110, 220: the row is 320 wide) in a strip of
// 250; the scroll margin is the spacing.
class HorizontalListTest : public ListFixture {
 protected:
  void Build() {
    AddNumber(PropListSpacing, 10);
    Strip = Container<CHorizontalListContainer>(GuiKindHorizontalList, 10, 10, 250, 40);
    ASSERT_NE(Strip->ListView, nullptr);
    for (int I = 0; I < 3; I++) {
      Tabs.push_back(Row(Strip, 100, 40));
    }
    GetUpdateList()->Flush();
  }
  INT32 ListX() { return Strip->ListView->GetX(); }
  CView *TabView(int Index) { return Tabs[Index]->GetView(); }

  CHorizontalListContainer *Strip = nullptr;
  std::vector<RecordingRow *> Tabs;
};

TEST_F(HorizontalListTest, MovesWrapAtBothEndsAndScrollOnlyWhenTheChildIsCutOff) {
  Build();
  EXPECT_TRUE(Strip->IsKindOf(GuiTagHorizontalListContainer));
  EXPECT_EQ(Strip->ListView->GetWidth(), 320);
  EXPECT_EQ(Strip->ScrollBar->Scroller.Drag.MinX, 250 - 320);
  FocusOn(Tabs[0]);
  struct {
    ActionCode Key;
    int Focused;
    INT32 X;
  } Steps[] = {
      {ActionRight, 1, 0},    // fully visible: no scroll
      {ActionRight, 2, -80},  // right edge one margin inside
      {ActionRight, 0, 10},   // wraps, back to the start (one margin in)
      {ActionLeft, 2, -80},   // wraps the other way, to the end
      {ActionLeft, 1, -80},   // already fully visible
  };
  for (const auto &S : Steps) {
    Key(S.Key);
    EXPECT_EQ(Focused(), TabView(S.Focused)) << "to " << S.Focused;
    EXPECT_EQ(ListX(), S.X) << "to " << S.Focused;
  }
  for (RecordingRow *Tab : Tabs) {
    for (ActionCode A : Tab->Actions) {
      EXPECT_NE(A, ActionSelect) << "nothing is activated without PropActivateOnMove";
    }
  }
}

TEST_F(HorizontalListTest, UpAndDownMoveLikeLeftAndRight) {
  Build();
  FocusOn(Tabs[0]);
  EXPECT_TRUE(Strip->OnAction(ActionDown));
  EXPECT_EQ(Focused(), TabView(1));
  EXPECT_TRUE(Strip->OnAction(ActionUp));
  EXPECT_EQ(Focused(), TabView(0));
  EXPECT_TRUE(Strip->OnAction(ActionUp));
  EXPECT_EQ(Focused(), TabView(2)) << "wraps";
  EXPECT_FALSE(Strip->OnAction(ActionSelect));
  EXPECT_FALSE(Strip->OnAction(ActionPageDown));
}

TEST_F(HorizontalListTest, WithNoWrapTheEndsPassTheKeyOnAndLeftPostsNavLeft) {
  AddFlag(PropNoWrap);
  Build();
  EXPECT_EQ(Strip->NoWrap, 1);
  FocusOn(Tabs[2]);
  Recorder->Codes.clear();
  EXPECT_FALSE(Strip->OnAction(ActionRight));
  EXPECT_EQ(Focused(), TabView(2));
  EXPECT_TRUE(Recorder->Codes.empty()) << "nothing posted at the right end";
  FocusOn(Tabs[0]);
  Recorder->Codes.clear();
  EXPECT_FALSE(Strip->OnAction(ActionLeft));
  EXPECT_EQ(Focused(), TabView(0));
  EXPECT_EQ(Recorder->Codes, std::vector<UINT32>{MsgNavLeft});
  Recorder->Codes.clear();
  Key(ActionLeft);  // from the tab itself: its MsgNavLeft reaches the strip, which passes it on
  EXPECT_EQ(Recorder->Codes, std::vector<UINT32>{MsgNavLeft});
}

TEST_F(HorizontalListTest, ActivateOnMoveActivatesEachChildItLandsOn) {
  AddFlag(PropActivateOnMove);
  Build();
  FocusOn(Tabs[0]);
  Key(ActionRight);
  EXPECT_EQ(Tabs[1]->Actions, std::vector<ActionCode>{ActionSelect});
  Key(ActionLeft);
  EXPECT_EQ(Tabs[0]->Actions, (std::vector<ActionCode>{ActionRight, ActionSelect}));
  Strip->GetView()->SendMessage(MsgNavRight);
  EXPECT_EQ(Focused(), TabView(1));
  EXPECT_EQ(Tabs[1]->Actions, (std::vector<ActionCode>{ActionSelect, ActionLeft, ActionSelect}));
}

TEST_F(HorizontalListTest, HomeAndEndTakeTheOldestAndNewestEnabledElement) {
  Build();
  FocusOn(Tabs[1]);
  EXPECT_TRUE(Strip->OnAction(ActionEnd));
  Settle();
  EXPECT_EQ(Focused(), TabView(2));
  EXPECT_EQ(ListX(), -80);
  EXPECT_TRUE(Strip->OnAction(ActionHome));
  Settle();
  EXPECT_EQ(Focused(), TabView(0));
  EXPECT_EQ(ListX(), 10);
}

TEST_F(HorizontalListTest, TheChildThatGotTheFocusBecomesTheStripsFocusTarget) {
  Build();
  Recorder->Codes.clear();
  FocusOn(Tabs[2]);
  EXPECT_EQ(Strip->GetView()->GetFocusTarget(), TabView(2));
  EXPECT_EQ(LastFocusedView, Strip->GetView());
  EXPECT_EQ(Recorder->Codes.front(), MsgChildFocusIn);
  Strip->GetView()->SendMessage(MsgEnsureVisible);
  EXPECT_EQ(Recorder->Codes.back(), MsgEnsureVisible) << "other codes climb on";
}

TEST_F(HorizontalListTest, TheLayoutValuesAreScaledByTheScreensWidthFactor) {
  float Saved = GuiScaleX;
  GuiScaleX = 2.0f;
  AddNumber(PropListStart, 5);
  Build();
  EXPECT_EQ(TabView(0)->GetX(), 10);
  EXPECT_EQ(TabView(1)->GetX(), 10 + 100 + 20);
  GuiScaleX = Saved;
}

}  // namespace
