// The vertical list: key moves through the focus list as on the board (row to row with one
// margin, pages, ends), the list's y after each, MsgEnsureVisible, the focus-target
// bookkeeping, and a list shorter than its container.
#include <gtest/gtest.h>

#include "gui/core/GuiItem.h"
#include "gui/widgets/CScrollBar.h"
#include "gui/widgets/CVerticalListContainer.h"
#include "tests/gui/widgets/ListFixture.h"

namespace {

// 30 rows of 24 px, 4 px apart (rows at 28 k, the list 836 px tall) in a 200-px list whose
// margin is the spacing: 4.
class VerticalListTest : public ListFixture {
 protected:
  void Build(int Count, INT32 Height = 200) {
    AddNumber(PropListSpacing, 4);
    List = Container<CVerticalListContainer>(GuiKindVerticalList, 20, 30, 160, Height);
    ASSERT_NE(List->ListView, nullptr);
    for (int I = 0; I < Count; I++) {
      Rows.push_back(Row(List, 160, 24));
    }
  }
  // 0 with the list at its start and negative once scrolled down; with 30 rows the list's end
  // meets the container's bottom at 200 - 836 = -636.
  INT32 ListY() { return List->ListView->GetY(); }
  // A row's top relative to the container's top.
  INT32 TopOf(int Index) { return Rows[Index]->GetView()->GetScreenY() - List->GetView()->GetScreenY(); }
  CView *RowView(int Index) { return Rows[Index]->GetView(); }

  CVerticalListContainer *List = nullptr;
  std::vector<RecordingRow *> Rows;
};

TEST_F(VerticalListTest, TheFactoryBuildsATaggedListWhoseRowsStackByTheSpacing) {
  Build(30);
  EXPECT_TRUE(List->IsKindOf(GuiTagVerticalListContainer));
  EXPECT_EQ(List->ScrollBar->GetView()->GetHeight(), 200);
  EXPECT_EQ(List->ListView->GetWidth(), 160);
  EXPECT_EQ(List->ListView->GetHeight(), 836);
  EXPECT_EQ(RowView(1)->GetY(), 28);
  EXPECT_EQ(RowView(29)->GetY(), 812);
  GetUpdateList()->Flush();  // as the main loop does after the pass
  // MinY is the lowest y the list can be dragged to. It is checked after the flush because the
  // limits are brought up to date there.
  EXPECT_EQ(List->ScrollBar->Scroller.Drag.MinY, 200 - 836);
}

TEST_F(VerticalListTest, DownMovesRowByRowAndScrollsTheRowInToOneMarginAboveTheBottom) {
  Build(30);
  FocusOn(Rows[0]);
  // Row 6 ends at 6 * 28 + 24 = 192, still inside the 200 px, so none of these moves may scroll.
  for (int I = 1; I <= 6; I++) {
    Key(ActionDown);
    EXPECT_EQ(Focused(), RowView(I));
    EXPECT_EQ(ListY(), 0) << "row " << I << " is fully visible";
  }
  Key(ActionDown);
  EXPECT_EQ(Focused(), RowView(7));
  // Row 7 covers 196..220. Its bottom has to come up to 196, which takes the list to y = -24.
  EXPECT_EQ(TopOf(7) + 24, 200 - 4);
  EXPECT_EQ(ListY(), -24);
  EXPECT_EQ(List->GetView()->GetFocusTarget(), RowView(7)) << "the list follows its focused row";
  Key(ActionUp);
  EXPECT_EQ(Focused(), RowView(6));
  EXPECT_EQ(ListY(), -24) << "row 6 is still fully visible";
}

TEST_F(VerticalListTest, UpAndDownReportHandledOnceTheyMovedTheFocus) {
  Build(30);
  FocusOn(Rows[5]);
  // Called on the list directly, so the return value can be seen; Key would drop it. A false
  // result marks the action as not taken by the list.
  EXPECT_TRUE(List->OnAction(ActionUp));
  EXPECT_EQ(Focused(), RowView(4));
  EXPECT_TRUE(List->OnAction(ActionDown));
  EXPECT_EQ(Focused(), RowView(5));
  EXPECT_FALSE(List->OnAction(ActionLeft));
  EXPECT_FALSE(List->OnAction(ActionSelect));
}

TEST_F(VerticalListTest, TheEndsDoNotWrapAndHomeAndEndReachThem) {
  Build(30);
  FocusOn(Rows[0]);
  Key(ActionUp);
  EXPECT_EQ(Focused(), RowView(0)) << "Up on the first row stays there";
  Key(ActionEnd);
  EXPECT_EQ(Focused(), RowView(29));
  // This puts the list at 196 - 836 = -640, 4 px past the -636 where paging stops. Home likewise
  // ends at y = 4 and not 0: the margin also applies at the two ends.
  EXPECT_EQ(TopOf(29) + 24, 200 - 4) << "the last row ends one margin above the bottom";
  Key(ActionDown);
  EXPECT_EQ(Focused(), RowView(29)) << "Down on the last row stays there";
  EXPECT_EQ(TopOf(29) + 24, 196);
  Key(ActionHome);
  EXPECT_EQ(Focused(), RowView(0));
  EXPECT_EQ(TopOf(0), 4) << "the first row one margin below the top";
}

TEST_F(VerticalListTest, RowsHiddenByTheirStateAreSkippedByTheLayoutAndTheEnds) {
  Build(30);
  // Suppressed takes the row out of the layout, while grayed keeps its place but refuses the
  // focus. The two ends of the list, last shown and last focusable, thus become different rows.
  Rows[29]->SetState(GuiStateSuppressed);
  Rows[28]->SetState(GuiStateGrayed);  // shown, not navigable
  GetUpdateList()->Flush();
  // Row 29 began at 812; without it and the spacing before it the list ends at 808, the bottom of
  // row 28.
  EXPECT_EQ(List->ListView->GetHeight(), 812 - 4);
  EXPECT_EQ(List->ScrollBar->Scroller.Drag.MinY, 200 - 808) << "the limits follow the shorter list";
  FocusOn(Rows[0]);
  Key(ActionEnd);
  // Scrolling and focus aim at different rows: the list moves until grayed row 28 is in view, and
  // the focus settles on row 27 above it.
  EXPECT_EQ(TopOf(28) + 24, 196) << "the last shown row ends at the margin";
  EXPECT_EQ(Focused(), RowView(27)) << "the last row that takes the focus";
}

TEST_F(VerticalListTest, PageDownLiftsTheStraddlingRowToTheTopAndStopsAtTheEnd) {
  Build(30);
  FocusOn(Rows[0]);
  Key(ActionPageDown);
  EXPECT_EQ(ListY(), -196) << "row 7 (196..220) straddled the bottom";
  EXPECT_EQ(TopOf(7), 0);
  // Row 7 now has its top at exactly 0, which does not count as inside; row 8 at 28 does.
  EXPECT_EQ(Focused(), RowView(8)) << "the first row whose top lies strictly inside";
  Key(ActionPageDown);
  Key(ActionPageDown);
  // Each page starts at the row cut by the bottom edge: row 14 (392..416) gives -392, then row 21
  // (588..612) gives -588.
  EXPECT_EQ(ListY(), -588);
  Key(ActionPageDown);
  // Row 28 (784..808) is cut next and would ask for -784, so the limit of -636 applies.
  EXPECT_EQ(ListY(), -636) << "only as far as the list's end";
  EXPECT_EQ(TopOf(29) + 24, 200);
  CView *Before = Focused();
  Key(ActionPageDown);
  EXPECT_EQ(ListY(), -636) << "a second Page Down at the end does nothing";
  EXPECT_EQ(Focused(), Before);
}

TEST_F(VerticalListTest, PageUpBringsTheStraddlingRowToTheBottomAndStopsAtTheStart) {
  Build(30);
  FocusOn(Rows[29]);
  Key(ActionEnd);
  // End left the list at -640 because of the margin; this sets it to the paging limit, so the page
  // below starts from a known position.
  List->ListView->SetY(-636);
  Key(ActionPageUp);
  // The viewport showed 636..836, and row 22 covers 616..640. Moving its bottom to 200 gives 200 -
  // 640 = -440.
  EXPECT_EQ(ListY(), -440) << "row 22 straddled the top";
  EXPECT_EQ(TopOf(22) + 24, 200);
  // Row 16 has its top at 448 - 440 = 8; row 15 starts at 420, above the viewport.
  EXPECT_EQ(Focused(), RowView(16));
  List->ListView->SetY(-100);
  Key(ActionPageUp);
  // Row 3 (84..108) is cut at -100, and lifting its bottom to 200 would mean y = 92, so the move
  // is held at 0.
  EXPECT_EQ(ListY(), 0) << "no further than the start";
  Key(ActionPageUp);
  EXPECT_EQ(ListY(), 0);
}

TEST_F(VerticalListTest, AListShorterThanItsContainerDoesNotPageButStillMoves) {
  // Five rows take 5 * 24 + 4 * 4 = 136 px, less than the 200 of the container.
  Build(5);
  FocusOn(Rows[2]);
  Key(ActionPageDown);
  Key(ActionPageUp);
  EXPECT_EQ(ListY(), 0);
  EXPECT_EQ(Focused(), RowView(2)) << "no page move, no focus change";
  Key(ActionDown);
  EXPECT_EQ(Focused(), RowView(3));
  Key(ActionEnd);
  EXPECT_EQ(Focused(), RowView(4));
  EXPECT_EQ(ListY(), 0) << "no scroll for a list that fits";
}

TEST_F(VerticalListTest, EnsureVisibleScrollsAtOnceOnlyForARowOutsideTheViewport) {
  Build(30);
  FocusOn(Rows[3]);
  Rows[3]->OnMessage(MsgEnsureVisible);
  EXPECT_EQ(ListY(), 0) << "already visible";
  FocusOn(Rows[12]);  // focused by other means: below the viewport
  Rows[12]->OnMessage(MsgEnsureVisible);
  // Row 12 covers 336..360, so the list goes to y = 196 - 360 = -164. That in turn leaves row 1
  // above the viewport for the next step.
  EXPECT_EQ(TopOf(12) + 24, 196) << "at once, no animation";
  FocusOn(Rows[1]);
  // Sent to the list's own view this time, not through a row: the list finds the focused row by
  // itself.
  List->GetView()->SendMessage(MsgEnsureVisible);
  EXPECT_EQ(TopOf(1), 4);
}

TEST_F(VerticalListTest, RevealingTheEndHighlightsTheLastRowAndKeepsTheKeyboardFocus) {
  Build(30);
  List->GetView()->SetTrackHighlight(1);
  FocusOn(Rows[0]);
  EXPECT_TRUE(List->OnAction(ActionListRevealEnd));
  Settle();
  EXPECT_EQ(Focused(), RowView(0));
  // The focus target and the key focus part here: the target and the highlight go to row 29 while
  // keys still belong to row 0.
  EXPECT_EQ(List->GetView()->GetFocusTarget(), RowView(29));
  EXPECT_TRUE(RowView(29)->GetHighlighted());
  EXPECT_EQ(TopOf(29) + 24, 196);
}

TEST_F(VerticalListTest, MessagesItDoesNotTakeClimbOnAndRelayoutRedraws) {
  Build(3);
  FocusOn(Rows[0]);
  // Focusing a row already sends a message outwards, so the log is emptied before the messages
  // under test.
  Recorder->Codes.clear();
  Key(ActionLeft);
  Key(ActionTab);
  List->GetView()->SendMessage(MsgChildFocusOut);
  List->GetView()->SendMessage(MsgRelayout);
  // Left and Tab arrive as navigation messages. The focus-out and relayout messages end at the
  // list and must not show up here.
  EXPECT_EQ(Recorder->Codes, (std::vector<UINT32>{MsgNavLeft, MsgNavNext})) << "the outer view has no layout";
  FocusOn(Rows[1]);
  EXPECT_EQ(Recorder->Codes.back(), MsgChildFocusIn);
  // The list puts its own view in place of the row's when it passes the focus message on.
  EXPECT_EQ(LastFocusedView, List->GetView());
}

}  // namespace
