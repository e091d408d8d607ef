// The compositor and the screen buffer: the dirty list, render and flush through the Blt
// log of the emulated Graphics Output, probe pixels, and saving the screen.
#include <gtest/gtest.h>

#include <vector>

#include "emu/GraphicsOutput.h"
#include "emu/Platform.h"
#include "gui/core/Compositor.h"
#include "gui/core/ScreenBuffer.h"
#include "gui/core/UiManager.h"
#include "gui/core/View.h"
#include "tests/common/PlatformTest.h"

namespace {

GfxBitmap *ViewCompositorFramebufferForTest() {
  CCompositor *Found = FindCompositor();
  return Found != nullptr && Found->Framebuffer.Pixels != nullptr ? &Found->Framebuffer : nullptr;
}

class CompositorTest : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    InitDriverLibrary();
    P().AddGraphicsOutput(1024, 768, true);
    Gop = P().Graphics(0);
    GetScreenBuffer()->SetGraphicsOutput(Gop->Protocol());
    Root = CView::Create(nullptr);
    ASSERT_NE(Root, nullptr);
    Root->SetWidth(1024);
    Root->SetHeight(768);
    C = GetCompositor();
    ASSERT_EQ(C->Attach(Root, nullptr, nullptr), EFI_SUCCESS);
  }
  void TearDown() override {
    CompositorResetGlobals();
    Root->Release();
    PlatformTest::TearDown();
  }

  // A child of the root with a background of its own (so it has content to render).
  CView *Plate(INT32 X, INT32 Y, INT32 W, INT32 H, UINT32 Color, CView *Parent = nullptr) {
    CView *V = CView::Create(Parent != nullptr ? Parent : Root);
    V->SetX(X);
    V->SetY(Y);
    V->SetWidth(W);
    V->SetHeight(H);
    V->SetBackgroundColor(Color);
    V->SetContentDirty(1);
    V->RequestRedraw();
    return V;
  }
  // The two compositor steps at the start of a main-loop pass.
  void Pass() {
    C->OnLoopEvent(GuiLoopRepaint, 0);
    C->OnLoopEvent(GuiLoopFlush, 1);
  }
  // The first pass paints the whole screen; the log starts empty after it.
  void Settle() {
    Root->Invalidate();
    Pass();
    Gop->ClearBltLog();
  }
  static GfxRect R(float L, float T, float Rr, float B) { return GfxRect{L, T, Rr, B}; }

  emu::GraphicsOutput *Gop = nullptr;
  CView *Root = nullptr;
  CCompositor *C = nullptr;
};

void ExpectRect(const GfxRect &Got, float L, float T, float Rr, float B) {
  EXPECT_EQ(Got.Left, L);
  EXPECT_EQ(Got.Top, T);
  EXPECT_EQ(Got.Right, Rr);
  EXPECT_EQ(Got.Bottom, B);
}

TEST_F(CompositorTest, OverlappingRectanglesMergeAndDisjointOnesStaySeparate) {
  GfxRect A = R(10, 10, 50, 50), B = R(40, 40, 80, 80), D = R(200, 200, 220, 220), Touch = R(80, 40, 90, 50);
  C->AddDirtyRect(&A);
  C->AddDirtyRect(&B);
  ASSERT_EQ(C->DirtyCount, 1);
  ExpectRect(C->Dirty[0], 10, 10, 80, 80);
  C->AddDirtyRect(&D);
  C->AddDirtyRect(&Touch);  // only touches the merged one: a rectangle of its own
  EXPECT_EQ(C->DirtyCount, 3);
  EXPECT_EQ(GetUiManager()->FlushRequest, 1);
}

TEST_F(CompositorTest, ABridgingRectangleAbsorbsTheSecondAndLeavesItEmpty) {
  GfxRect Left = R(0, 0, 10, 10), Right = R(100, 0, 110, 10), Bridge = R(5, 2, 105, 8);
  C->AddDirtyRect(&Left);
  C->AddDirtyRect(&Right);
  C->AddDirtyRect(&Bridge);
  ASSERT_EQ(C->DirtyCount, 2);
  ExpectRect(C->Dirty[0], 0, 0, 110, 10);
  ExpectRect(C->Dirty[1], 0, 0, 0, 0);
}

TEST_F(CompositorTest, TheFortyFirstDisjointRectangleTurnsTheListIntoTheWholeScreen) {
  for (int I = 0; I < 40; I++) {
    GfxRect Cell = R(I * 20.0f, 0, I * 20.0f + 10, 10);
    C->AddDirtyRect(&Cell);
  }
  ASSERT_EQ(C->DirtyCount, 40);
  GfxRect Extra = R(0, 100, 10, 110);
  C->AddDirtyRect(&Extra);
  ASSERT_EQ(C->DirtyCount, 1);
  ExpectRect(C->Dirty[0], 0, 0, 1024, 768);
  Pass();
  ASSERT_EQ(Gop->BufferToVideoCalls().size(), 1u);
  EXPECT_EQ(Gop->BufferToVideoCalls()[0].Width, 1024u);
  EXPECT_EQ(Gop->BufferToVideoCalls()[0].Delta, 1024u * 4);
}

// A whole-screen change gives every pixel as when the same picture is flushed in short
// pieces, also where a piece's edge cuts through translucent, clipped, faded and turned views
// and where a child lies outside its parent's box.
TEST_F(CompositorTest, AWholeScreenFlushGivesThePixelsOfShortPieces) {
  Plate(0, 0, 1024, 768, 0xFF303030u);
  Plate(100, 100, 300, 300, 0x80FF0000u);
  CView *Clipper = Plate(500, 50, 200, 600, 0xFF204060u);
  Clipper->SetClipChildren(1);
  Plate(-50, 70, 400, 130, 0xC000FF00u, Clipper);
  CView *Faded = Plate(20, 120, 60, 500, 0xFF0000FFu);
  Faded->SetAlpha(100);
  CView *Turned = Plate(300, 480, 100, 60, 0xFFFFFF00u);
  Turned->SetPivotX(50);
  Turned->SetPivotY(30);
  Turned->SetRotation(30);
  // A child that lies outside its parent's box, below it.
  CView *Holder = Plate(750, 100, 50, 50, 0xFF808080u);
  Plate(20, 300, 100, 200, 0xFFFF00FFu, Holder);
  Root->Invalidate();
  Pass();
  ASSERT_EQ(Gop->BufferToVideoCalls().size(), 1u);
  const std::vector<UINT32> Whole = Gop->Pixels();
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL Black = {0, 0, 0, 0};
  ASSERT_EQ(Gop->Protocol()->Blt(Gop->Protocol(), &Black, EfiBltVideoFill, 0, 0, 0, 0, 1024, 768, 0), EFI_SUCCESS);
  for (INT32 Top = 0; Top < 768; Top += 96) {
    Gop->ClearBltLog();
    GfxRect Piece = R(0, (float)Top, 1024, (float)(Top + 96));
    C->AddDirtyRect(&Piece);
    Pass();
    ASSERT_EQ(Gop->BufferToVideoCalls().size(), 1u);
  }
  size_t Differ = 0;
  for (size_t I = 0; I < Whole.size(); I++) {
    Differ += Whole[I] != Gop->Pixels()[I];
  }
  EXPECT_EQ(Differ, 0u);
  EXPECT_NE(Gop->PixelAt(150, 150), Gop->PixelAt(10, 10));  // the picture is not blank
  EXPECT_EQ(Gop->PixelAt(800, 450), 0xFF00FFu);
}

TEST_F(CompositorTest, AViewEntirelyOffTheScreenAddsNothingAndAsksForNoFlush) {
  Settle();
  GetUiManager()->FlushRequest = 0;
  CView *Away = Plate(2000, 100, 50, 50, 0xFFFF0000u);
  Away->Invalidate();
  EXPECT_EQ(C->DirtyCount, 0);
  EXPECT_EQ(C->FlushRequested, 0);
  EXPECT_EQ(GetUiManager()->FlushRequest, 0);
  Pass();
  EXPECT_TRUE(Gop->BufferToVideoCalls().empty());
  EXPECT_EQ(Away->GetCacheBitmap(), nullptr);  // never rendered
}

TEST_F(CompositorTest, TwoOverlappingViewsFlushInOneBltAndDisjointOnesInTwo) {
  Settle();
  Plate(100, 100, 50, 50, 0xFFFF0000u);
  Plate(120, 120, 50, 50, 0xFF00FF00u);
  Pass();
  auto Calls = Gop->BufferToVideoCalls();
  ASSERT_EQ(Calls.size(), 1u);
  EXPECT_EQ(Calls[0].DestinationX, 100u);
  EXPECT_EQ(Calls[0].Width, 70u);
  EXPECT_EQ(Gop->PixelAt(110, 110), 0xFF0000u);
  EXPECT_EQ(Gop->PixelAt(160, 160), 0x00FF00u);
  EXPECT_EQ(Gop->PixelAt(99, 99), 0u);

  Gop->ClearBltLog();
  Plate(400, 100, 10, 10, 0xFF0000FFu);
  Plate(600, 300, 10, 10, 0xFF0000FFu);
  Pass();
  EXPECT_EQ(Gop->BufferToVideoCalls().size(), 2u);
  EXPECT_EQ(C->DirtyCount, 0);
}

TEST_F(CompositorTest, AMoveReblitsOnlyTheOldAndTheNewArea) {
  CView *V = Plate(100, 100, 40, 40, 0xFFFFFFFFu);
  Settle();
  V->SetX(500);
  Pass();
  auto Calls = Gop->BufferToVideoCalls();
  ASSERT_EQ(Calls.size(), 2u);
  EXPECT_EQ(Calls[0].DestinationX, 100u);
  EXPECT_EQ(Calls[1].DestinationX, 500u);
  EXPECT_EQ(Calls[0].Width * Calls[0].Height + Calls[1].Width * Calls[1].Height, 2u * 40 * 40);
  // The old place is cleared to opaque black, not left as a ghost.
  EXPECT_EQ(Gop->PixelAt(110, 110), 0u);
  EXPECT_EQ(Gop->PixelAt(510, 110), 0xFFFFFFu);
}

TEST_F(CompositorTest, AHiddenViewLeavesNoGhostBehind) {
  CView *V = Plate(10, 10, 30, 30, 0xFFFF00FFu);
  Settle();
  ASSERT_EQ(Gop->PixelAt(20, 20), 0xFF00FFu);
  V->SetVisible(0);
  V->Invalidate();
  Pass();
  EXPECT_EQ(Gop->PixelAt(20, 20), 0u);
}

TEST_F(CompositorTest, AHalfTransparentViewInAHalfTransparentParentPaintsAtAlpha64) {
  CView *Parent = CView::Create(Root);
  Parent->SetWidth(100);
  Parent->SetHeight(100);
  Parent->SetAlpha(128);
  CView *Child = Plate(0, 0, 50, 50, 0xFFFFFFFFu, Parent);
  Child->SetAlpha(128);
  EXPECT_EQ(Child->GetEffectiveAlpha(), 64);
  Settle();
  UINT32 Pixel = Gop->PixelAt(10, 10);
  EXPECT_NEAR(static_cast<int>(Pixel & 0xFF), 64, 1);
  EXPECT_EQ(Pixel & 0xFF, (Pixel >> 16) & 0xFF);
}

TEST_F(CompositorTest, ARotatedViewDirtiesItsTurnedBoundsWithOnePixelToSpare) {
  CView *V = CView::Create(Root);
  V->SetX(100);
  V->SetY(100);
  V->SetWidth(40);
  V->SetHeight(20);
  V->SetPivotX(0);
  V->SetPivotY(0);
  V->SetRotation(90);
  C->DirtyCount = 0;
  V->Invalidate();
  ASSERT_EQ(C->DirtyCount, 1);
  // Turned a quarter clockwise about (100, 100): x from 80 to 100, y from 100 to 140.
  ExpectRect(C->Dirty[0], 79, 99, 101, 141);
}

TEST_F(CompositorTest, FlushSkipsEmptyRectanglesAndClipsToTheScreen) {
  GfxRect List[3] = {R(0, 0, 0, 0), R(1000, 760, 1100, 800), R(5.5f, 5.2f, 9.5f, 6.1f)};
  std::vector<UINT32> Pixels(1024 * 768, 0xFF123456u);
  GfxBitmap Frame;
  ASSERT_EQ(GfxBitmapInit(&Frame, 1024, 768, Pixels.data()), EFI_SUCCESS);
  GetScreenBuffer()->FlushRects(3, List, &Frame);
  auto Calls = Gop->BufferToVideoCalls();
  ASSERT_EQ(Calls.size(), 2u);
  EXPECT_EQ(Calls[0].Width, 24u);
  EXPECT_EQ(Calls[0].Height, 8u);
  EXPECT_EQ(Calls[1].DestinationX, 5u);
  EXPECT_EQ(Calls[1].Width, 5u);  // whole pixels 5..9
  EXPECT_EQ(Calls[1].Height, 2u);
  EXPECT_EQ(Calls[1].Status, EFI_SUCCESS);
  GetScreenBuffer()->FlushRects(0, List, &Frame);
  EXPECT_EQ(Gop->BufferToVideoCalls().size(), 2u);
  GfxBitmapFinish(&Frame);
}

// A framebuffer smaller than the mode was read with the mode's width as its stride and up
// to the mode's edges: past the end of its pixels.
TEST_F(CompositorTest, FlushReadsOnlyTheFramebufferItIsGivenWithItsOwnStride) {
  std::vector<UINT32> Pixels(200 * 100, 0xFF00FF00u);
  GfxBitmap Frame;
  ASSERT_EQ(GfxBitmapInit(&Frame, 200, 100, Pixels.data()), EFI_SUCCESS);
  GfxRect Whole = R(0, 0, 1024, 768);
  GetScreenBuffer()->FlushRects(1, &Whole, &Frame);
  auto Calls = Gop->BufferToVideoCalls();
  ASSERT_EQ(Calls.size(), 1u);
  EXPECT_EQ(Calls[0].Width, 200u);
  EXPECT_EQ(Calls[0].Height, 100u);
  EXPECT_EQ(Calls[0].Delta, 800u);
  EXPECT_EQ(Gop->PixelAt(199, 99), 0x00FF00u);
  GfxBitmapFinish(&Frame);
}

TEST_F(CompositorTest, AttachRefusesARootThatIsNotTheSizeOfTheMode) {
  CView *Small = CView::Create(nullptr);
  ASSERT_NE(Small, nullptr);
  Small->SetWidth(800);
  Small->SetHeight(600);
  EXPECT_EQ(C->Attach(Small, nullptr, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(C->ScreenRoot, nullptr);
  EXPECT_EQ(C->Framebuffer.Pixels, nullptr);
  Small->SetHeight(768);
  EXPECT_EQ(C->Attach(Small, nullptr, nullptr), EFI_INVALID_PARAMETER) << "the width alone differs";
  Small->SetWidth(1024);
  EXPECT_EQ(C->Attach(Small, nullptr, nullptr), EFI_SUCCESS);
  EXPECT_EQ(C->Framebuffer.Width, 1024);
  C->Detach();
  Small->Release();
}

// Booting an option from setup may switch the mode; the screen buffer follows the mode the
// interface reports when it next copies, saves or restores.
class ScreenBufferModeTest : public PlatformTest {};

TEST_F(ScreenBufferModeTest, TheModeIsReadAgainAfterAModeChange) {
  InitDriverLibrary();
  P().AddGraphicsOutputModes(emu::GraphicsOutput::StandardModes(), 1, false);  // 1024x768
  emu::GraphicsOutput *Gop = P().Graphics(0);
  CScreenBuffer *Screen = GetScreenBuffer();
  Screen->SetGraphicsOutput(Gop->Protocol());
  EXPECT_EQ(Screen->Width, 1024u);
  Screen->SaveScreen();
  ASSERT_NE(Screen->Saved, nullptr);
  ASSERT_EQ(Gop->SetMode(2), EFI_SUCCESS);  // 800x600
  std::vector<UINT32> Pixels(1024 * 768, 0xFF0000FFu);
  GfxBitmap Frame;
  ASSERT_EQ(GfxBitmapInit(&Frame, 1024, 768, Pixels.data()), EFI_SUCCESS);
  GfxRect Whole = {0, 0, 1024, 768};
  Gop->ClearBltLog();
  Screen->FlushRects(1, &Whole, &Frame);
  EXPECT_EQ(Screen->Width, 800u);
  EXPECT_EQ(Screen->Height, 600u);
  Screen->RestoreScreen();
  std::vector<emu::GopBltCall> Calls;
  for (const auto &Call : Gop->BltLog()) {
    if (Call.Operation == EfiBltBufferToVideo) Calls.push_back(Call);
  }
  ASSERT_EQ(Calls.size(), 2u);
  EXPECT_EQ(Calls[0].Width, 800u);
  EXPECT_EQ(Calls[0].Height, 600u);
  EXPECT_EQ(Calls[0].Status, EFI_SUCCESS);
  EXPECT_EQ(Calls[1].Width, 800u) << "the saved 1024x768 screen is clipped to the new mode";
  EXPECT_EQ(Calls[1].Delta, 1024u * 4);
  EXPECT_EQ(Calls[1].Status, EFI_SUCCESS);
  GfxBitmapFinish(&Frame);
}

TEST_F(CompositorTest, SavingAndRestoringTheScreenBringsTheGuiPictureBack) {
  Plate(0, 0, 300, 200, 0xFF3366FFu);
  Plate(500, 400, 100, 100, 0xFFFFFF00u);
  Settle();
  // The screen's colours (the Reserved byte of display memory does not count).
  auto Colours = [this] {
    std::vector<UINT32> Out = Gop->Pixels();
    for (UINT32 &Px : Out) Px &= 0xFFFFFF;
    return Out;
  };
  std::vector<UINT32> Before = Colours();
  ASSERT_EQ(Before[10], 0x3366FFu);
  CScreenBuffer *Screen = GetScreenBuffer();
  Screen->SaveScreen();
  ASSERT_NE(Screen->Saved, nullptr);
  // A text-mode interlude paints over everything.
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL Blue = {0xAA, 0, 0, 0};
  ASSERT_EQ(Gop->Protocol()->Blt(Gop->Protocol(), &Blue, EfiBltVideoFill, 0, 0, 0, 0, 1024, 768, 0), EFI_SUCCESS);
  Screen->RestoreScreen();
  EXPECT_EQ(Colours(), Before);
  EXPECT_NE(Screen->Saved, nullptr);  // the copy stays
  // Without memory the saved screen is null, not stale.
  P().FailAllocationNumber(1);
  Screen->SaveScreen();
  EXPECT_EQ(Screen->Saved, nullptr);
}

TEST_F(CompositorTest, AFrostedViewRepaintsAndFlushesTheWholeScreen) {
  Plate(0, 0, 1024, 768, 0xFF000000u);
  CView *Stripe = Plate(500, 0, 1, 768, 0xFFFFFFFFu);
  Settle();
  ASSERT_EQ(Gop->PixelAt(500, 10), 0xFFFFFFu);
  CView *Glass = Plate(600, 600, 50, 50, 0);
  Glass->SetBlurBehind(1);
  Glass->Invalidate();
  Stripe->Invalidate();
  Pass();
  auto Calls = Gop->BufferToVideoCalls();
  ASSERT_EQ(Calls.size(), 1u);
  EXPECT_EQ(Calls[0].Width, 1024u);
  EXPECT_EQ(Calls[0].Height, 768u);
  // The stripe is spread over 21 columns once (not blurred again from last frame's blur).
  EXPECT_EQ(Gop->PixelAt(500, 10), 0x0C0C0Cu);
  EXPECT_EQ(Gop->PixelAt(511, 10), 0u);
}

TEST_F(CompositorTest, AMainLoopPassRendersPaintsAndFlushesThroughTheLoopListeners) {
  EXPECT_GE(C->RepaintListenerIndex, 0);
  EXPECT_GE(C->FlushListenerIndex, 0);
  CView *V = Plate(30, 40, 20, 10, 0xFF00FF00u);
  GetUiManager()->MainLoopPass();
  EXPECT_EQ(Gop->PixelAt(35, 45), 0x00FF00u);
  EXPECT_EQ(C->DirtyCount, 0);
  EXPECT_EQ(C->RepaintRequested, 0);
  // Once detached the compositor takes no part in the loop.
  C->Detach();
  Gop->ClearBltLog();
  V->SetBackgroundColor(0xFFFF0000u);
  GetUiManager()->MainLoopPass();
  EXPECT_TRUE(Gop->BufferToVideoCalls().empty());
  EXPECT_EQ(ViewCompositorFramebufferForTest(), nullptr);
}

}  // namespace
