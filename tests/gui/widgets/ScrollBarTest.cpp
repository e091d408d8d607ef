// The scroll bar: its limits as the content changes, the thumb's geometry and pixels, the
// grab zone measured on screen wherever the press lands, the proportional thumb drag, and
// the messages it passes on.
#include <gtest/gtest.h>

#include "gui/widgets/CScrollBar.h"
#include "tests/gui/widgets/ListFixture.h"

namespace {

// Builds scroll bars with a content view inside and checks how the two sizes and the content's y
// turn into drag limits, a thumb and movement. Bar makes both views and attaches the content;
// Content then points to the newest bar's content. Presses and releases go to the bar, while moves
// go straight to its Scroller.Drag. The pointer's screen position is set with PointerAt before the
// handler is called, because the grab zone is measured on screen and not from the handler's
// coordinates.
class ScrollBarTest : public ListFixture {
 protected:
  // A scroll bar of W x H at (X, Y) in the outer view with content of CW x CH at content y.
  CScrollBar *Bar(INT32 Direction, INT32 X, INT32 Y, INT32 W, INT32 H, INT32 CW, INT32 CH, INT32 CY = 0) {
    CScrollBar *B = GuiDropCreatorReference(GuiNew<CScrollBar>(Outer, Direction));
    EXPECT_NE(B->GetView(), nullptr);
    B->GetView()->SetX(X);
    B->GetView()->SetY(Y);
    B->GetView()->SetWidth(W);
    B->GetView()->SetHeight(H);
    // The content is a child of the bar's view, so its y is the scroll position: 0 at the start,
    // negative once scrolled.
    Content = Make(B->GetView(), 0, CY, CW, CH);
    B->Attach(Content);
    return B;
  }
  // Moves the recorded pointer without raising an event; the handlers are called separately.
  void PointerAt(INT32 X, INT32 Y) {
    GetUiManager()->PointerX = X;
    GetUiManager()->PointerY = Y;
  }
  CView *Content = nullptr;
};

TEST_F(ScrollBarTest, LimitsSpanViewportMinusContentAndFollowTheContentsSize) {
  CScrollBar *B = Bar(ScrollVertical, 0, 0, 100, 200, 80, 800);
  // 200 of viewport minus 800 of content: the content's y may run from -600 to 0.
  EXPECT_EQ(B->Scroller.Drag.MinY, -600);
  EXPECT_EQ(B->Scroller.Drag.MaxY, 0);
  EXPECT_EQ(B->Scroller.FlingMinY, -600);
  // The same plain difference across, 100 - 80. It is not cut to 0, so content narrower than the
  // viewport has a minimum above its maximum.
  EXPECT_EQ(B->Scroller.Drag.MinX, 20);
  EXPECT_EQ(B->Scroller.FlingMaxX, 0);
  EXPECT_EQ(B->Scroller.Drag.View, Content);
  Content->SetHeight(500);
  // A change of the content's size reaches the limits with the update list, while a change of the
  // bar's own height below counts at once.
  GetUpdateList()->Flush();
  EXPECT_EQ(B->Scroller.Drag.MinY, -300);
  B->GetView()->SetHeight(250);
  EXPECT_EQ(B->Scroller.FlingMinY, -250);
}

// Top and Length are in pixels from the bar's top and are compared just when Shown is set.
struct ThumbCase {
  const char *Name;
  INT32 Viewport, Content, ContentY;
  BOOLEAN Shown;
  INT32 Top, Length;
};

TEST_F(ScrollBarTest, TheThumbIsSizedAndPlacedByTheViewportsShareOfTheContent) {
  // The length is viewport * viewport / content, here 200 * 200 / 800 = 50, and the top is the
  // scrolled distance * viewport / content, so 300 gives 75. At -600 the top is 150, and 150 + 50
  // meets the bottom edge. A viewport of 0 would give no length at all, yet the thumb keeps 10
  // pixels and ends at the edge, hence the top of -10.
  const ThumbCase Cases[] = {
      {"content as tall as the viewport", 200, 200, 0, FALSE, 0, 0},
      {"content smaller", 200, 120, 0, FALSE, 0, 0},
      {"at the start", 200, 800, 0, TRUE, 0, 50},
      {"in the middle", 200, 800, -300, TRUE, 75, 50},
      {"at the end: touches the bottom", 200, 800, -600, TRUE, 150, 50},
      {"pulled down past the start", 200, 800, 40, TRUE, -10, 50},
      {"a viewport of height 0", 0, 100, 0, TRUE, -10, 10},
  };
  for (const ThumbCase &C : Cases) {
    CScrollBar *B = Bar(ScrollVertical, 0, 0, 100, C.Viewport, 100, C.Content, C.ContentY);
    INT32 Top = 0, Length = 0;
    EXPECT_EQ(B->GetThumb(&Top, &Length), C.Shown) << C.Name;
    if (C.Shown) {
      EXPECT_EQ(Top, C.Top) << C.Name;
      EXPECT_EQ(Length, C.Length) << C.Name;
    }
    // Takes the case's bar away, so the next one is alone in the outer view.
    Outer->RemoveChild(B->GetView());
  }
  CScrollBar *Across = Bar(ScrollHorizontal, 0, 0, 100, 200, 100, 800);
  INT32 Top = 0, Length = 0;
  EXPECT_FALSE(Across->GetThumb(&Top, &Length)) << "horizontal bars have no thumb";
}

TEST_F(ScrollBarTest, TheThumbIsThreeWhitePixelsEndingSevenFromTheRightEdge) {
  Bar(ScrollVertical, 100, 50, 100, 200, 100, 800, -300);  // thumb rows 75..125
  Pass();
  for (INT32 X : {190, 191, 192}) {
    // The bar's right edge is at 200, and seven pixels before it is 193, the first column right of
    // the thumb. Rows 75 to 125 are 125 to 175 on screen, so 150 is in the middle of the thumb and
    // 120 above it.
    EXPECT_EQ(Probe(X, 50 + 100), 0xFFFFFFFFu) << X;
  }
  EXPECT_NE(Probe(189, 150), 0xFFFFFFFFu);
  EXPECT_NE(Probe(193, 150), 0xFFFFFFFFu);
  EXPECT_NE(Probe(191, 50 + 70), 0xFFFFFFFFu) << "above the thumb";
  // Scrolling moves the thumb on the next pass.
  Content->SetY(0);
  // The content's new y has to be worked off the update list before the pass draws it.
  GetUpdateList()->Flush();
  Pass();
  EXPECT_EQ(Probe(191, 50 + 10), 0xFFFFFFFFu);
  EXPECT_NE(Probe(191, 50 + 100), 0xFFFFFFFFu);
}

TEST_F(ScrollBarTest, OnlyPressesInTheThumbsColumnsAndRowsGrabItWhereverTheyLand) {
  CScrollBar *B = Bar(ScrollVertical, 100, 50, 100, 200, 100, 800);  // thumb rows 0..50
  // The row spans y 20 to 44 of the content, so a press at height 30 can land on it and on the
  // thumb's rows at once.
  CView *RowView = Make(Content, 0, 20, 100, 24);                     // a row under the thumb
  struct {
    INT32 ScreenX, ScreenY;
    BOOLEAN OnRow;
    BOOLEAN Grabs;
  } Cases[] = {
      {100 + 91, 50 + 30, FALSE, TRUE},   // w - 9
      {100 + 92, 50 + 30, FALSE, TRUE},   // w - 8
      {100 + 93, 50 + 30, FALSE, TRUE},   // w - 7
      {100 + 90, 50 + 30, FALSE, FALSE},  // w - 10
      {100 + 94, 50 + 30, FALSE, FALSE},  // w - 6
      {100 + 92, 50 + 60, FALSE, FALSE},  // below the thumb
      {100 + 92, 50 + 30, TRUE, TRUE},    // landed on the row: measured from the bar all the same
      {100 + 90, 50 + 30, TRUE, FALSE},
  };
  for (const auto &C : Cases) {
    CView *Target = C.OnRow ? RowView : B->GetView();
    PointerAt(C.ScreenX, C.ScreenY);
    // The handler gets coordinates relative to the view that was hit: at screen y 80 that is 30 on
    // the bar but 10 on the row. Measured from the row, the grab would shift with the row's place.
    B->OnPointerDown(C.ScreenX - Target->GetScreenX(), C.ScreenY - Target->GetScreenY(), 0, Target);
    EXPECT_EQ(B->ThumbGrabbed, C.Grabs) << C.ScreenX << "," << C.ScreenY << (C.OnRow ? " on the row" : "");
    // Ends the press, so the next case starts without a drag under way.
    B->OnPointerUp(0, 0, 0, Target);
  }
  CScrollBar *Across = Bar(ScrollHorizontal, 0, 0, 100, 200, 100, 800);
  Across->OnPointerDown(92, 30, 0, Across->GetView());
  EXPECT_FALSE(Across->ThumbGrabbed) << "horizontal bars never grab";
  Across->OnPointerUp(92, 30, 0, Across->GetView());
}

TEST_F(ScrollBarTest, AThumbDragMovesTheContentByItsHeightOverTheViewportsHeight) {
  CScrollBar *B = Bar(ScrollVertical, 0, 0, 100, 200, 100, 800);
  PointerAt(92, 10);
  B->OnPointerDown(92, 10, 0, B->GetView());
  ASSERT_TRUE(B->ThumbGrabbed);
  PointerAt(92, 60);
  B->Scroller.Drag.OnPointerMove(92, 60, 0);
  // One pixel of thumb travel moves the content by 800 / 200 = 4, against the pointer's direction:
  // 50 down gives -200.
  EXPECT_EQ(Content->GetY(), -200) << "50 px of a 200-px track is a quarter of 800";
  PointerAt(92, 400);
  B->Scroller.Drag.OnPointerMove(92, 400, 0);
  // 390 pixels down would ask for -1560; the limit holds it at -600.
  EXPECT_EQ(Content->GetY(), -600) << "held at the end";
  B->OnPointerUp(92, 400, 0, B->GetView());

  // Elsewhere the content follows the pointer one to one.
  PointerAt(40, 100);
  B->OnPointerDown(40, 100, 0, B->GetView());
  // Column 40 is far from the thumb, so this press drags the content itself.
  ASSERT_FALSE(B->ThumbGrabbed);
  PointerAt(40, 160);
  B->Scroller.Drag.OnPointerMove(40, 160, 0);
  // The drag starts from the -600 left by the thumb drag, and 60 pixels down add 60.
  EXPECT_EQ(Content->GetY(), -540);
  B->OnPointerUp(40, 160, 0, B->GetView());
}

// Equal heights put both limits at 0, so neither direction has room. There is no thumb either, and
// a press in its usual column starts an ordinary drag.
TEST_F(ScrollBarTest, ContentThatFitsStaysAtTheTopWhenDragged) {
  CScrollBar *B = Bar(ScrollVertical, 0, 0, 100, 200, 100, 200);
  PointerAt(92, 10);
  B->OnPointerDown(92, 10, 0, B->GetView());
  EXPECT_FALSE(B->ThumbGrabbed);
  for (INT32 Y : {60, -80}) {
    PointerAt(92, Y);
    B->Scroller.Drag.OnPointerMove(92, Y, 0);
    EXPECT_EQ(Content->GetY(), 0);
  }
  B->OnPointerUp(92, -80, 0, B->GetView());
}

TEST_F(ScrollBarTest, NavigationAndFocusMessagesClimbAndTheRestAreDropped) {
  CScrollBar *B = Bar(ScrollVertical, 0, 0, 100, 200, 100, 800);
  const UINT32 Passed[] = {MsgRelayout, MsgNavLeft, MsgNavRight, MsgNavUp, MsgNavDown, MsgEnsureVisible,
                           MsgNavNext, MsgNavPageUp, MsgNavPageDown, MsgNavHome, MsgNavEnd, MsgChildFocusIn,
                           MsgChildFocusOut};
  const UINT32 Dropped[] = {MsgCollapse, MsgExpand, MsgChildPointerOver, MsgChildPointerLeave, MsgRefreshUp, 0x9014};
  // The dropped codes go first: the recorder must still be empty after them, and needs no clearing
  // before the others.
  for (UINT32 Code : Dropped) {
    B->OnMessage(Code);
  }
  EXPECT_TRUE(Recorder->Codes.empty());
  for (UINT32 Code : Passed) {
    B->OnMessage(Code);
  }
  // Compares the whole list, so a message lost, sent twice or out of order fails the test.
  EXPECT_EQ(Recorder->Codes, std::vector<UINT32>(std::begin(Passed), std::end(Passed)));
}

TEST_F(ScrollBarTest, AReleaseFlingsAndReachesTheParent) {
  CScrollBar *B = Bar(ScrollVertical, 0, 0, 100, 200, 100, 800);
  PointerAt(40, 150);
  B->OnPointerDown(40, 150, 0, B->GetView());
  for (INT32 Step = 1; Step <= 6; Step++) {  // 700 px/s upward
    // Ten milliseconds in units of 100 ns. The clock has to move between the steps, since the
    // fling's speed comes from distance over time: 7 pixels in 10 ms are 700 a second.
    P().AdvanceClock(10 * 10000);
    PointerAt(40, 150 - 7 * Step);
    B->Scroller.Drag.OnPointerMove(40, 150 - 7 * Step, 0);
  }
  B->OnPointerUp(40, 108, 0, B->GetView());
  // The bar handles the release itself and still lets its parent hear it.
  EXPECT_EQ(Recorder->Releases, 1);
  EXPECT_TRUE(B->Scroller.Animation.Running);
  Settle();
  Settle();
  // Six steps of 7 pixels leave the content at -42 on release; anything beyond that is the fling's
  // work, and the limit of -600 holds for it too.
  EXPECT_LT(Content->GetY(), -42) << "the fling carried the content on";
  EXPECT_GE(Content->GetY(), -600);
}

TEST_F(ScrollBarTest, TheContentGoingFirstLeavesTheBarWithoutIt) {
  CScrollBar *B = Bar(ScrollVertical, 0, 0, 100, 200, 100, 800);
  // The content leaves while the bar is still attached to it. The bar has to forget its pointer
  // then, since the thumb, Update and the drawing pass would use it next.
  B->GetView()->RemoveChild(Content);
  EXPECT_EQ(B->ContentView, nullptr);
  INT32 Top = 0, Length = 0;
  EXPECT_FALSE(B->GetThumb(&Top, &Length));
  B->Update();
  // Without content there is no height to subtract, so Update leaves the old limits as they are.
  EXPECT_EQ(B->Scroller.Drag.MinY, -600) << "limits unchanged without content";
  Pass();
}

}  // namespace
