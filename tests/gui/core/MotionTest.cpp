// Drag, resize and fling trackers on real views with the emulated clock, and the bar
// renderer's strokes on probe pixels.
#include <gtest/gtest.h>

#include "gui/core/Motion.h"
#include "gui/core/MotionBarRenderer.h"
#include "gui/core/TimeBase.h"
#include "gui/core/UiManager.h"
#include "gui/core/View.h"
#include "gui/core/gfx/Gfx.h"
#include "tests/common/PlatformTest.h"

namespace {

// Presses, moves and releases motion trackers on a 100 x 100 view inside a larger root, then reads
// back where the view went. Nothing depends on real time: the pointer is written into the UI
// manager's fields and the clock is advanced by hand before a move or an animation tick, so speeds
// and fling lengths come out exact. FlingTest adds a loop that ticks an animation to its end.
// BarTest reuses the view to draw a bar into a bitmap and look at single pixels.
class MotionTest : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    InitDriverLibrary();
    GetTscFrequency();
    M = GetUiManager();
    root_ = CView::Create(nullptr);
    root_->SetWidth(1024);
    root_->SetHeight(768);
    view_ = CView::Create(root_);
    view_->SetWidth(100);
    view_->SetHeight(100);
  }
  void TearDown() override {
    root_->Release();
    PlatformTest::TearDown();
  }
  void PointerAt(INT32 X, INT32 Y) {
    M->PointerX = X;
    M->PointerY = Y;
  }
  // A drag from (X, Y) in Steps moves of (Dx, Dy), StepMs apart, ending with the pointer there.
  void DragBy(CDragTracker &T, INT32 X, INT32 Y, INT32 Dx, INT32 Dy, int Steps, UINT64 StepMs) {
    // OnPress takes its starting point from the manager's pointer fields, so they must be set
    // first.
    PointerAt(X, Y);
    T.OnPress();
    for (int I = 1; I <= Steps; I++) {
      // The clock counts 10000 units to the millisecond. It advances before the pointer moves, so
      // each sample has a time of its own to work out a speed from.
      P().AdvanceClock(StepMs * 10000);
      PointerAt(X + Dx * I, Y + Dy * I);
      T.OnPointerMove(X + Dx * I, Y + Dy * I, 0);
    }
  }
  CUiManager *M = nullptr;
  CView *root_ = nullptr;
  CView *view_ = nullptr;
};

TEST_F(MotionTest, ADragMovesTheViewWithThePointerWithinItsLimits) {
  CDragTracker T(view_);
  T.MinX = 0;
  view_->SetX(50);
  // Eight moves of (-10, 5) would take the view from (50, 0) to (-30, 40); x stops at MinX while y
  // runs free.
  DragBy(T, 60, 10, -10, 5, 8, 10);
  EXPECT_EQ(view_->GetX(), 0) << "never left of minimum x";
  EXPECT_EQ(view_->GetY(), 40);
  EXPECT_EQ(M->PointerListeners[0], &T);
  T.OnRelease();
  EXPECT_EQ(M->PointerListeners[0], nullptr);
  EXPECT_FALSE(T.Active);
}

TEST_F(MotionTest, ASmallDragHasNoVelocityAndALongerOneAveragesFiveSamples) {
  CDragTracker T(view_);
  DragBy(T, 0, 0, 1, 1, 8, 10);
  PointerAt(8, 9);
  T.OnRelease();
  EXPECT_EQ(T.VelocityX, 0.0) << "8 and 9 pixels: no fling";
  EXPECT_EQ(T.VelocityY, 0.0);
  // Seven pixels every 10 ms make 700 a second, and 42 pixels in all are far enough to count.
  DragBy(T, 0, 0, 7, 0, 6, 10);
  T.OnRelease();
  EXPECT_DOUBLE_EQ(T.VelocityX, 700.0);
}

TEST_F(MotionTest, ASixthDragFindsNoListenerEntryAndItsViewStays) {
  CDragTracker Trackers[6] = {CDragTracker(view_), CDragTracker(view_), CDragTracker(view_), CDragTracker(view_),
                              CDragTracker(view_), CDragTracker(view_)};
  CView *Other = CView::Create(root_);
  // The sixth gets a view of its own, because the other five move view_ and would hide whether it
  // acted.
  Trackers[5].View = Other;
  PointerAt(0, 0);
  for (CDragTracker &T : Trackers) T.OnPress();
  EXPECT_EQ(Trackers[5].ListenerEntry, -1);
  PointerAt(30, 30);
  M->OnPrimaryHeld();  // the UI manager reports the move to its pointer listeners
  M->PrimaryHeld = 1;
  M->OnPrimaryHeld();
  EXPECT_EQ(Other->GetX(), 0) << "the sixth tracker is not told of moves";
  // Five trackers share this view, yet it ends at 30 and not 150: each sets a position worked out
  // from its press instead of adding a step.
  EXPECT_EQ(view_->GetX(), 30);
  for (CDragTracker &T : Trackers) T.OnRelease();
}

TEST_F(MotionTest, ProportionalDragsMoveAgainstThePointer) {
  CDragTracker T(view_);
  T.Proportional = 1;
  view_->SetHeight(228);
  PointerAt(0, 100);
  T.OnPress();
  // A height of 228 makes the factor 228 / 456 exactly one half, so 10 pixels down become 5 up.
  T.OnPointerMove(0, 110, 0);
  EXPECT_EQ(view_->GetY(), -5) << "228 x -10 / 456";
  T.OnRelease();
}

TEST_F(MotionTest, AResizeFollowsThePointerWithinItsLimits) {
  CResizeTracker R(view_);
  R.MaxWidth = 150;
  PointerAt(100, 100);
  R.OnPress();
  R.OnPointerMove(180, 90, 0);
  EXPECT_EQ(view_->GetWidth(), 150);
  EXPECT_EQ(view_->GetHeight(), 90);
  R.OnRelease();
  EXPECT_EQ(M->PointerListeners[0], nullptr);
}

class FlingTest : public MotionTest {
 protected:
  // Runs animation ticks until the fling ends (at most Limit ms).
  void RunFling(CKineticScroller &K, UINT64 Limit) {
    // Limit counts emulated milliseconds and keeps a fling that does not end from hanging the
    // test.
    for (UINT64 T = 0; T < Limit && K.Animation.Running; T += 10) {
      P().AdvanceClock(10 * 10000);
      GetAnimationScheduler()->Tick();
    }
  }
};

TEST_F(FlingTest, AVerticalFlingAtSevenHundredLastsHalfASecondAndStops175Further) {
  CKineticScroller K(view_);
  K.Direction = 1;
  K.Drag.Direction = 1;
  view_->SetY(0);
  DragBy(K.Drag, 0, 0, 0, 7, 6, 10);  // 700 px/s down
  K.Fling();
  EXPECT_EQ(K.Animation.Duration, 500u);
  // Read after the drag has moved the view, so only the fling's distance counts: 700 px/s slowing
  // evenly to zero averages 350, which over 0.5 s gives 175.
  INT32 From = view_->GetY();
  EXPECT_EQ(K.EndY, From + 175);
  RunFling(K, 2000);
  EXPECT_EQ(view_->GetY(), From + 175);
}

TEST_F(FlingTest, AHorizontalFlingSnapsToItsPageWidth) {
  CKineticScroller K(view_);
  K.Direction = 0;
  K.SnapWidth = 100;
  view_->SetX(0);
  K.Drag.Direction = 2;
  DragBy(K.Drag, 600, 0, -28, 0, 6, 10);  // -2800 px/s
  view_->SetX(0);  // the fling starts at x = 0
  K.Fling();
  EXPECT_EQ(K.Animation.Duration, 2000u);
  // Slowing evenly from 2800 px/s over 2 s covers 2800 pixels, already 28 whole pages of 100, so
  // snapping changes nothing.
  EXPECT_EQ(K.EndX, -2800);
  RunFling(K, 3000);
  EXPECT_EQ(view_->GetX(), -2800);
}

TEST_F(FlingTest, AStopEndsTheFlingAndStartsANewDrag) {
  CKineticScroller K(view_);
  DragBy(K.Drag, 0, 0, 10, 0, 6, 10);
  K.Fling();
  ASSERT_TRUE(K.Animation.Running);
  K.Stop();
  EXPECT_FALSE(K.Animation.Running);
  EXPECT_TRUE(K.Drag.Active);
  // Stop has opened a new drag, which is ended here before K goes out of scope.
  K.Drag.OnRelease();
}

// Probe pixels of a bar drawn into a bitmap the size of its view.
class BarTest : public MotionTest {
 protected:
  GfxColor Draw(INT32 Mode, UINT32 Vertical, INT32 W, INT32 H, INT32 X, INT32 Y) {
    view_->SetWidth(W);
    view_->SetHeight(H);
    view_->SetForegroundColor(0xFFFF0000);
    CBarRenderer *Bar = GuiNew<CBarRenderer>(Mode, Vertical);
    view_->SetHandler(GuiDropCreatorReference(Bar));
    GfxBitmap Bitmap{};
    EXPECT_EQ(GfxBitmapInit(&Bitmap, W, H, nullptr), EFI_SUCCESS);
    GfxCanvas Canvas{};
    EXPECT_EQ(GfxCanvasInit(&Canvas, &Bitmap), EFI_SUCCESS);
    Bar->Draw(&Canvas);
    GfxCanvasFlush(&Canvas);
    GfxColor Pixel = GfxBitmapGetPixel(&Bitmap, X, Y);
    GfxCanvasFinish(&Canvas);
    GfxBitmapFinish(&Bitmap);
    view_->SetHandler(nullptr);
    Bar->AttachView(nullptr);
    return Pixel;
  }
};

TEST_F(BarTest, ALineInAHorizontalBarRunsAlongItsLastRow) {
  EXPECT_EQ(Draw(BarModeLine, 0, 100, 2, 50, 1), 0xFFFF0000u);
  // The test never fills the bitmap, so alpha 0 means that nothing was drawn on row 0; the line is
  // one pixel thick.
  EXPECT_EQ(GFX_COLOR_A(Draw(BarModeLine, 0, 100, 2, 50, 0)), 0u);
  EXPECT_EQ(Draw(BarModeLine, 1, 4, 50, 3, 10), 0xFFFF0000u) << "vertical: the last column";
  EXPECT_EQ(GFX_COLOR_A(Draw(BarModeLine, 1, 4, 50, 2, 10)), 0u);
}

TEST_F(BarTest, ABarFillsTheViewAndAGlowFadesFromItsCentre) {
  EXPECT_EQ(Draw(BarModeBar, 0, 100, 6, 10, 0), 0xFFFF0000u);
  EXPECT_EQ(Draw(BarModeBar, 0, 100, 6, 10, 5), 0xFFFF0000u);
  GfxColor Centre = Draw(BarModeGlowCentre, 0, 100, 6, 50, 3);
  GfxColor Edge = Draw(BarModeGlowCentre, 0, 100, 6, 98, 3);
  EXPECT_GT(GFX_COLOR_A(Centre), 240u);
  EXPECT_LT(GFX_COLOR_A(Edge), 20u);
  EXPECT_EQ(GFX_COLOR_A(Draw(99, 0, 100, 6, 50, 3)), 0u) << "an unknown mode draws nothing";
}

}  // namespace
