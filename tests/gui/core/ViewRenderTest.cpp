// View rendering and caching: what Render puts into the caches and what Paint copies into
// the framebuffer for the dirty rectangles, probed on the compositor's framebuffer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "emu/GraphicsOutput.h"
#include "gui/core/ImageCache.h"
#include "gui/core/OffscreenCanvas.h"
#include "gui/core/ScreenBuffer.h"
#include "gui/core/View.h"
#include "tests/gui/core/ViewTestScreen.h"

namespace {

constexpr UINT32 Red = 0xFFFF0000u;
constexpr UINT32 Green = 0xFF00FF00u;
constexpr UINT32 Blue = 0xFF0000FFu;
constexpr UINT32 White = 0xFFFFFFFFu;
constexpr UINT32 Black = 0xFF000000u;

// A handler that paints a rectangle of its own into the cache.
class BoxPainter : public CGuiObject {
 public:
  GUI_POOL_OBJECT
  VOID Draw(GfxCanvas *Canvas) override {
    Draws++;
    GfxPaint Paint;
    GfxPaintInitColor(&Paint, Green);
    GfxRect R = {2, 2, 6, 6};
    GfxCanvasDrawRect(Canvas, &R, &Paint);
  }
  int Draws = 0;
};

bool Near(UINT32 Color, UINT32 Expected, int Tolerance = 2) {
  for (int Shift = 0; Shift < 32; Shift += 8) {
    int A = (Color >> Shift) & 0xFF;
    int B = (Expected >> Shift) & 0xFF;
    if (std::abs(A - B) > Tolerance) {
      return false;
    }
  }
  return true;
}

using ViewRenderTest = ViewScreenTest;

TEST_F(ViewRenderTest, AViewWithoutContentHasNoCacheButItsChildrenPaint) {
  CView *Group = Make(Root, 10, 10, 50, 50);
  CView *Tile = Make(Group, 5, 5, 10, 10);
  Tile->SetContentDirty(1);
  Tile->SetHandler(GuiDropCreatorReference(GuiNew<BoxPainter>()));
  Tile->RequestRedraw();
  Pass();
  EXPECT_EQ(Group->GetCacheBitmap(), nullptr);
  EXPECT_NE(Tile->GetCacheBitmap(), nullptr);
  EXPECT_FALSE(Tile->IsDirty());
  EXPECT_EQ(Probe(19, 19), Green);
  EXPECT_NE(Probe(30, 30), Green);
}

TEST_F(ViewRenderTest, AContentViewWithNothingToDrawKeepsNoCacheUnlessAColourMatrixCouldColourIt) {
  CView *Group = Make(Root, 10, 10, 50, 50);
  Group->SetContentDirty(1);  // content of its own, but no handler, image or background
  CView *Tile = Make(Group, 5, 5, 10, 10);
  Tile->SetContentDirty(1);
  Tile->SetHandler(GuiDropCreatorReference(GuiNew<BoxPainter>()));
  Pass();
  EXPECT_EQ(Group->GetCacheBitmap(), nullptr);
  EXPECT_EQ(Probe(19, 19), Green);
  EXPECT_NE(Probe(30, 30), Green);
  // A matrix whose offsets give transparent pixels colour: the cache is drawn and filtered.
  const float Tint[20] = {1, 0, 0, 0, 0,    //
                          0, 1, 0, 0, 0,    //
                          0, 0, 1, 0, 255,  //
                          0, 0, 0, 1, 255};
  Group->SetColorMatrix(Tint);
  Group->SetColorMatrixEnabled(1);
  Group->RequestRedraw();
  Pass();
  EXPECT_NE(Group->GetCacheBitmap(), nullptr);
  EXPECT_TRUE(Near(Probe(30, 30), Blue)) << std::hex << Probe(30, 30);
}

TEST_F(ViewRenderTest, AViewShowingOnlyItsBackgroundColourIsFilledWithoutACache) {
  CView *Plate = Make(Root, 10, 10, 30, 20);
  Plate->SetBackgroundColor(Red);
  Pass();
  EXPECT_EQ(Plate->GetCacheBitmap(), nullptr);
  EXPECT_FALSE(Plate->IsDirty());
  EXPECT_EQ(Probe(10, 10), Red);
  EXPECT_EQ(Probe(39, 29), Red);
  EXPECT_NE(Probe(40, 30), Red);
  // Given content of its own it gets a cache.
  Plate->SetHandler(GuiDropCreatorReference(GuiNew<BoxPainter>()));
  Plate->RequestRedraw();
  Pass();
  EXPECT_NE(Plate->GetCacheBitmap(), nullptr);
  EXPECT_EQ(Probe(14, 14), Green);
  EXPECT_EQ(Probe(30, 20), Red);
}

TEST_F(ViewRenderTest, AlphaOneTwentyEightInsideOneTwentyEightPaintsAtSixtyFour) {
  CView *Outer = Make(Root, 0, 0, 100, 100);
  Outer->SetAlpha(128);
  CView *Inner = Make(Outer, 10, 10, 20, 20);
  Inner->SetAlpha(128);
  Inner->SetBackgroundColor(White);
  EXPECT_EQ(Inner->GetEffectiveAlpha(), 64);
  Pass();
  EXPECT_TRUE(Near(Probe(15, 15), 0xFF404040u, 1)) << std::hex << Probe(15, 15);
}

TEST_F(ViewRenderTest, AZeroWidthRectanglePaintsNothing) {
  CView *Tile = Make(Root, 0, 0, 100, 100);
  Tile->SetBackgroundColor(Red);
  Pass();
  GfxBitmap *Target = GfxBitmapCreate(ScreenWidth, ScreenHeight);
  GfxCanvas *Canvas = GfxCanvasCreate(Target);
  GfxRect Rects[2] = {{50, 0, 50, 100}, {0, 200, 100, 300}};
  GfxRect Clip = {0, 0, (float)ScreenWidth, (float)ScreenHeight};
  Root->Paint(Canvas, 2, Rects, &Clip, 0, 0);
  GfxCanvasFlush(Canvas);
  EXPECT_EQ(GfxBitmapGetPixel(Target, 50, 50), 0u);
  EXPECT_EQ(GfxBitmapGetPixel(Target, 49, 50), 0u);
  GfxCanvasDestroy(&Canvas);
  GfxBitmapDestroy(&Target);
}

TEST_F(ViewRenderTest, HidingAViewReleasesItsSubtreesCachesAndShowingRebuildsThem) {
  CView *Panel = Make(Root, 0, 0, 60, 60);
  Panel->SetBackgroundColor(Blue);
  Panel->SetHandler(GuiDropCreatorReference(GuiNew<BoxPainter>()));
  CView *Tile = Make(Panel, 10, 10, 10, 10);
  Tile->SetBackgroundColor(Red);
  Tile->SetHandler(GuiDropCreatorReference(GuiNew<BoxPainter>()));
  Pass();
  ASSERT_NE(Panel->GetCacheBitmap(), nullptr);
  ASSERT_NE(Tile->GetCacheBitmap(), nullptr);
  Panel->SetVisible(0);
  Pass();
  EXPECT_EQ(Panel->GetCacheBitmap(), nullptr);
  EXPECT_EQ(Tile->GetCacheBitmap(), nullptr);
  EXPECT_EQ(Probe(15, 15), Black);  // nothing left on the screen
  EXPECT_EQ(Probe(40, 40), Black);
  Panel->SetVisible(1);
  Pass();
  EXPECT_NE(Tile->GetCacheBitmap(), nullptr);
  EXPECT_EQ(Probe(15, 15), Green);
  EXPECT_EQ(Probe(18, 18), Red);
  EXPECT_EQ(Probe(40, 40), Blue);
}

// Whether the cache's content holds [L, R) x [T, B) with at most a pixel to spare each side.
bool ContentHugs(const COffscreenCanvas *Cache, INT32 L, INT32 T, INT32 R, INT32 B) {
  const GfxIRect &C = Cache->Content;
  return C.X <= L && C.Y <= T && C.X + C.Width >= R && C.Y + C.Height >= B && C.X >= L - 1 && C.Y >= T - 1 &&
         C.X + C.Width <= R + 1 && C.Y + C.Height <= B + 1;
}

TEST_F(ViewRenderTest, ACacheDrawnInPartIsErasedAndPaintedOnlyWhereItWasDrawn) {
  CView *Wide = Make(Root, 10, 10, 80, 40);
  Wide->SetContentDirty(1);
  BoxPainter *Painter = GuiDropCreatorReference(GuiNew<BoxPainter>());
  Wide->SetHandler(Painter);
  Wide->RequestRedraw();
  Pass();
  COffscreenCanvas *Cache = Wide->GetCacheBitmap();
  ASSERT_NE(Cache, nullptr);
  EXPECT_TRUE(ContentHugs(Cache, 2, 2, 6, 6));
  EXPECT_EQ(Probe(13, 13), Green);
  EXPECT_EQ(Probe(50, 30), Black);
  // Drawn again at another place: the old square is gone from the screen, and within the new
  // content only the new square has colour.
  Wide->SetScale(4.0f);
  Wide->RequestRedraw();
  Pass();
  EXPECT_EQ(Probe(13, 13), Black);
  EXPECT_EQ(Probe(25, 25), Green);
  EXPECT_TRUE(ContentHugs(Cache, 8, 8, 24, 24));
  const GfxIRect C = Cache->Content;
  for (INT32 Y = C.Y; Y < C.Y + C.Height; Y++) {
    for (INT32 X = C.X; X < C.X + C.Width; X++) {
      bool Inside = X >= 8 && X < 24 && Y >= 8 && Y < 24;
      ASSERT_EQ(Cache->PixelBuffer[Y * Cache->Width + X] != 0, Inside) << X << "," << Y;
    }
  }
  for (INT32 Y = 10; Y < 50; Y++) {
    for (INT32 X = 10; X < 90; X++) {
      bool Inside = X >= 18 && X < 34 && Y >= 18 && Y < 34;
      ASSERT_EQ(Probe(X, Y), Inside ? Green : Black) << X << "," << Y;
    }
  }
}

// A handler that paints a square where it is told, or nothing.
class PlacedBox : public CGuiObject {
 public:
  GUI_POOL_OBJECT
  VOID Draw(GfxCanvas *Canvas) override {
    if (Shows) {
      GfxPaint Paint;
      GfxPaintInitColor(&Paint, Green);
      GfxCanvasDrawRect(Canvas, &Box, &Paint);
    }
  }
  GfxRect Box = {2, 2, 6, 6};
  bool Shows = true;
};

// How many pixels of the bitmap within the box have the colour.
int CountOf(GfxBitmap *Bitmap, INT32 L, INT32 Top, INT32 R, INT32 B, UINT32 Color) {
  int Count = 0;
  for (INT32 Y = Top; Y < B; Y++) {
    for (INT32 X = L; X < R; X++) {
      Count += GfxBitmapGetPixel(Bitmap, X, Y) == Color;
    }
  }
  return Count;
}
#define CountOnScreen(T, L, Top, R, B, Color) CountOf(&(T)->Comp->Framebuffer, L, Top, R, B, Color)

TEST_F(ViewRenderTest, AHandlerThatDrawsNothingWritesNoCachePixelAndShowsNothing) {
  CView *V = Make(Root, 10, 10, 80, 40);
  V->SetContentDirty(1);
  PlacedBox *Painter = GuiDropCreatorReference(GuiNew<PlacedBox>());
  V->SetHandler(Painter);
  V->RequestRedraw();
  Pass();
  COffscreenCanvas *Cache = V->GetCacheBitmap();
  ASSERT_NE(Cache, nullptr);
  EXPECT_EQ(Probe(13, 13), Green);
  Painter->Shows = false;
  V->RequestRedraw();
  Pass();
  EXPECT_EQ(Cache->Content.Width * Cache->Content.Height, 0);
  EXPECT_EQ(Cache->PixelBuffer[3 * Cache->Width + 3], 0xFF00FF00u);  // left as it was: no erase
  EXPECT_EQ(Probe(13, 13), Black);
  EXPECT_EQ(CountOnScreen(this, 0, 0, ScreenWidth, ScreenHeight, Green), 0);
}

TEST_F(ViewRenderTest, AViewOnAnOpaqueBackgroundIsFilledOnlyWhereItsHandlerDraws) {
  CView *V = Make(Root, 10, 10, 80, 40);
  V->SetBackgroundColor(Red);
  V->SetContentDirty(1);
  PlacedBox *Painter = GuiDropCreatorReference(GuiNew<PlacedBox>());
  Painter->Shows = false;
  V->SetHandler(Painter);
  V->RequestRedraw();
  Pass();
  COffscreenCanvas *Cache = V->GetCacheBitmap();
  ASSERT_NE(Cache, nullptr);
  EXPECT_EQ(Cache->Content.Width * Cache->Content.Height, 0);  // painted like a plain fill
  EXPECT_EQ(CountOnScreen(this, 10, 10, 90, 50, Red), 80 * 40);
  Painter->Shows = true;
  Painter->Box = GfxRect{30, 10, 40, 20};
  V->RequestRedraw();
  Pass();
  EXPECT_TRUE(ContentHugs(Cache, 30, 10, 40, 20));
  EXPECT_EQ(CountOnScreen(this, 40, 20, 50, 30, Green), 100);
  EXPECT_EQ(CountOnScreen(this, 10, 10, 90, 50, Red), 80 * 40 - 100);
  // Half covered by a later dirty rectangle: the fill and the copy meet without a seam.
  Painter->Box = GfxRect{60, 25, 70, 35};
  V->RequestRedraw();
  Pass();
  EXPECT_EQ(CountOnScreen(this, 70, 35, 80, 45, Green), 100);
  EXPECT_EQ(CountOnScreen(this, 10, 10, 90, 50, Red), 80 * 40 - 100);
  EXPECT_EQ(CountOnScreen(this, 0, 0, ScreenWidth, ScreenHeight, Green), 100);
}

// Readers that take a cache whole (or through a colour matrix) must not see the pixels a lazy
// erase left outside its content: the square drawn first stays in the cache's buffer.
TEST_F(ViewRenderTest, ReadersOfAWholeCacheSeeNoPixelLeftOutsideItsContent) {
  const float RedGround[20] = {0, 0, 0, 0, 255,  // transparent becomes red, green yellow
                               0, 1, 0, 0, 0,    //
                               0, 0, 0, 0, 0,    //
                               0, 0, 0, 0, 255};
  constexpr UINT32 Yellow = 0xFFFFFF00u;
  struct Case {
    const char *Name;
    std::function<void(CView *Parent, CView *V)> Setup;
    std::function<void(CView *Parent, CView *V)> Check;
  } Cases[] = {
      {"turned half a turn",
       [](CView *, CView *V) {
         V->SetPivotX(20);
         V->SetPivotY(10);
         V->SetRotation(180);
       },
       [this](CView *, CView *) {
         // The square at (30..34, 12..16) of the view shows at (6..10, 4..8) turned.
         EXPECT_EQ(CountOnScreen(this, 16, 14, 20, 18, Green), 16);
         EXPECT_EQ(CountOnScreen(this, 0, 0, ScreenWidth, ScreenHeight, Green), 16);
       }},
      {"through a colour matrix",
       [&](CView *, CView *V) {
         V->SetColorMatrix(RedGround);
         V->SetColorMatrixEnabled(1);
       },
       [&](CView *, CView *) {
         EXPECT_EQ(CountOnScreen(this, 40, 22, 44, 26, Yellow), 16);
         EXPECT_EQ(CountOnScreen(this, 10, 10, 50, 30, Red), 40 * 20 - 16);
       }},
      {"locked for direct access",
       [](CView *, CView *) {},
       [](CView *, CView *V) {
         const UINT32 *Pixels = V->LockPixels();
         ASSERT_NE(Pixels, nullptr);
         int Coloured = 0;
         for (INT32 I = 0; I < 40 * 20; I++) Coloured += Pixels[I] != 0;
         EXPECT_EQ(Coloured, 16);
         EXPECT_EQ(Pixels[13 * 40 + 31], 0xFF00FF00u);
       }},
      {"flattened into a picture",
       [](CView *, CView *V) { V->SetPictureCache(1); },
       [this](CView *, CView *V) {
         EXPECT_EQ(V->PictureValid, 1);
         EXPECT_EQ(CountOnScreen(this, 40, 22, 44, 26, Green), 16);
         EXPECT_EQ(CountOnScreen(this, 0, 0, ScreenWidth, ScreenHeight, Green), 16);
       }},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    CView *Parent = Make(Root, 0, 0, 100, 60);
    CView *V = Make(Parent, 10, 10, 40, 20);
    V->SetContentDirty(1);
    PlacedBox *Painter = GuiDropCreatorReference(GuiNew<PlacedBox>());
    V->SetHandler(Painter);
    V->RequestRedraw();
    Pass();
    Painter->Box = GfxRect{30, 12, 34, 16};
    V->RequestRedraw();
    Pass();
    C.Setup(Parent, V);
    V->Invalidate();
    Pass();
    C.Check(Parent, V);
    Root->RemoveChild(Parent);
    Pass();
  }
}

TEST_F(ViewRenderTest, AnOffscreenViewAddsNothingAndGetsNoCache) {
  Pass();
  CView *Away = Make(Root, 500, 10, 20, 20);
  Away->SetBackgroundColor(Red);
  EXPECT_EQ(Comp->DirtyCount, 0);
  Comp->OnLoopEvent(GuiLoopRepaint, 0);
  EXPECT_EQ(Comp->DirtyCount, 0);  // rendering it invalidated nothing
  EXPECT_EQ(Away->GetCacheBitmap(), nullptr);
  EXPECT_TRUE(Away->IsOffscreen());
  // A view touching the right edge is still on the screen.
  CView *Edge = Make(Root, ScreenWidth, 10, 20, 20);
  EXPECT_FALSE(Edge->IsOffscreen());
}

TEST_F(ViewRenderTest, AMoveInvalidatesOnlyTheOldAndTheNewArea) {
  CView *Tile = Make(Root, 10, 10, 20, 20);
  Tile->SetBackgroundColor(Red);
  Pass();
  ASSERT_EQ(Comp->DirtyCount, 0);
  Tile->SetX(100);
  ASSERT_EQ(Comp->DirtyCount, 2);
  EXPECT_EQ(Comp->Dirty[0].Left, 10);
  EXPECT_EQ(Comp->Dirty[0].Right, 30);
  EXPECT_EQ(Comp->Dirty[1].Left, 100);
  EXPECT_EQ(Comp->Dirty[1].Right, 120);
  Pass();
  EXPECT_EQ(Probe(15, 15), Black);
  EXPECT_EQ(Probe(105, 15), Red);
  EXPECT_FALSE(Tile->IsDirty());  // moving does not re-render the cache
}

TEST_F(ViewRenderTest, TheHandlerDrawsIntoTheCacheOnlyWhenTheViewIsDirty) {
  CView *V = Make(Root, 20, 20, 10, 10);
  BoxPainter *Painter = GuiDropCreatorReference(GuiNew<BoxPainter>());
  V->SetHandler(Painter);
  V->SetContentDirty(1);
  V->RequestRedraw();
  Pass();
  EXPECT_EQ(Painter->Draws, 1);
  EXPECT_EQ(Probe(23, 23), Green);
  EXPECT_EQ(Probe(21, 21), Black);
  V->SetY(30);
  Pass();
  EXPECT_EQ(Painter->Draws, 1);
  EXPECT_EQ(Probe(23, 33), Green);
  V->RequestRedraw();
  Pass();
  EXPECT_EQ(Painter->Draws, 2);
}

TEST_F(ViewRenderTest, AViewWhoseCacheCouldNotBeMadeStaysDirtyAndIsDrawnOnTheNextPass) {
  CView *V = Make(Root, 20, 20, 10, 10);
  CView *Other = Make(Root, 50, 50, 4, 4);
  Other->SetBackgroundColor(Blue);
  Other->SetContentDirty(1);
  BoxPainter *Painter = GuiDropCreatorReference(GuiNew<BoxPainter>());
  V->SetHandler(Painter);
  V->SetContentDirty(1);
  V->RequestRedraw();
  P().FailAllocationsAfter(0);
  V->Render();
  P().FailAllocationsAfter(-1);
  EXPECT_EQ(Painter->Draws, 0);
  EXPECT_TRUE(V->IsDirty());
  // Any later repaint draws it, without the view asking again.
  Other->RequestRedraw();
  Pass();
  EXPECT_EQ(Painter->Draws, 1);
  EXPECT_FALSE(V->IsDirty());
  EXPECT_EQ(Probe(23, 23), Green);
}

TEST_F(ViewRenderTest, ARotatedViewTurnsAboutItsPivotWithItsChildren) {
  CView *Bar = Make(Root, 80, 40, 40, 10);
  Bar->SetBackgroundColor(Blue);
  CView *Tip = Make(Bar, 0, 0, 10, 10);
  Tip->SetBackgroundColor(Red);
  Bar->SetPivotX(20);
  Bar->SetPivotY(5);
  Bar->SetRotation(90);
  Pass();
  // The bar now stands upright through (100, 45); its left end (the tip) is at the top.
  EXPECT_EQ(Probe(100, 30), Red);
  EXPECT_EQ(Probe(100, 55), Blue);
  EXPECT_EQ(Probe(85, 45), Black);
  // Turning it again repaints only the rotated areas, which reach beyond its unrotated box.
  Bar->SetRotation(-90);
  Pass();
  EXPECT_EQ(Probe(100, 60), Red);   // the tip is at the bottom now
  EXPECT_EQ(Probe(100, 30), Blue);  // where it was, outside the unturned box
  EXPECT_NE(Probe(100, 22), Blue);
}

TEST_F(ViewRenderTest, APictureCacheFlattensTheSubtreeAndIsRecordedAgainAfterAChildChanges) {
  CView *Group = Make(Root, 0, 0, 50, 50);
  Group->SetPictureCache(1);
  CView *Tile = Make(Group, 10, 10, 10, 10);
  Tile->SetBackgroundColor(Red);
  Pass();
  EXPECT_EQ(Group->PictureValid, 1);
  EXPECT_EQ(Probe(15, 15), Red);
  Tile->SetBackgroundColor(Green);
  Pass();
  EXPECT_EQ(Probe(15, 15), Green);
}

TEST_F(ViewRenderTest, TheColourMatrixFiltersTheCacheWhenEnabled) {
  CView *Tile = Make(Root, 0, 0, 20, 20);
  Tile->SetBackgroundColor(Red);
  // Swap red and blue.
  const float Swap[20] = {0, 0, 1, 0, 0,  //
                          0, 1, 0, 0, 0,  //
                          1, 0, 0, 0, 0,  //
                          0, 0, 0, 1, 0};
  Tile->SetColorMatrix(Swap);
  Pass();
  EXPECT_EQ(Probe(5, 5), Red);  // stored only while disabled
  Tile->SetColorMatrixEnabled(1);
  Tile->Invalidate();
  Pass();
  EXPECT_TRUE(Near(Probe(5, 5), Blue)) << std::hex << Probe(5, 5);
}

TEST_F(ViewRenderTest, AnImageIsStretchedOverTheViewWhenImageVisibleIsSet) {
  GfxBitmap *Image = GfxBitmapCreate(2, 1);
  const UINT32 Pixels[2] = {Red, Blue};
  ASSERT_EQ(GfxBitmapCopyFromArgb(Image, Pixels, 2, 1), EFI_SUCCESS);
  CView *V = Make(Root, 0, 0, 40, 10);
  V->SetImageBitmap(Image);
  EXPECT_EQ(V->ImageWidth, 2);
  V->SetImageVisible(1);
  Pass();
  EXPECT_EQ(Probe(5, 5), Red);
  EXPECT_EQ(Probe(35, 5), Blue);
  Root->RemoveChild(V);
  GfxBitmapDestroy(&Image);
}

TEST_F(ViewRenderTest, AViewHoldsTheCachedImageItShowsUntilItIsReplacedOrDestroyed) {
  CView *V = Make(Root, 0, 0, 2, 2);
  const UINT32 Pixels[4] = {Red, Red, Blue, Blue};
  const UINT8 Key[16] = {1, 2, 3};
  V->SetImageFromData(Pixels, sizeof(Pixels), Key);
  GfxBitmap *Image = V->GetImage();
  ASSERT_NE(Image, nullptr);
  EXPECT_EQ(V->ImageWidth, 2);
  EXPECT_EQ(ImageCacheReferenceCount(Image), 2u);  // the cache's and the view's
  V->SetImageVisible(1);
  Pass();
  EXPECT_EQ(Probe(0, 0), Red);
  EXPECT_EQ(Probe(1, 1), Blue);
  // The same key names new pixels: the view keeps the bitmap it shows until it takes another.
  const UINT32 Other[4] = {Green, Green, Green, Green};
  CView *W = Make(Root, 10, 0, 2, 2);
  W->SetImageFromData(Other, sizeof(Other), Key);
  EXPECT_NE(W->GetImage(), Image);
  EXPECT_EQ(ImageCacheReferenceCount(Image), 1u);
  Root->RemoveChild(V);
  EXPECT_EQ(ImageCacheReferenceCount(W->GetImage()), 2u);
}

TEST_F(ViewRenderTest, LockPixelsMakesTheCacheAtTheViewsSizeAndMarksContent) {
  CView *V = Make(Root, 0, 0, 7, 3);
  UINT32 *Pixels = V->LockPixels();
  ASSERT_NE(Pixels, nullptr);
  EXPECT_EQ(V->GetContentDirty(), 1);
  EXPECT_EQ(V->GetCacheBitmap()->Width, 7);
  EXPECT_EQ(V->GetCacheBitmap()->Height, 3);
  COffscreenCanvas *Kept = V->GetCacheBitmap();
  V->SetWidth(7);  // the same size keeps it
  EXPECT_EQ(V->GetCacheBitmap(), Kept);
  V->SetWidth(9);  // a new size drops it
  EXPECT_EQ(V->GetCacheBitmap(), nullptr);
  CView *Empty = Make(Root, 0, 0, 0, 0);
  EXPECT_EQ(Empty->LockPixels(), nullptr);
}

TEST_F(ViewRenderTest, AFrostedViewMakesTheWholeScreenRepaintAndFlushInThatPass) {
  emu::GraphicsOutput Gop(ScreenWidth, ScreenHeight);
  GetScreenBuffer()->SetGraphicsOutput(Gop.Protocol());
  CView *Backdrop = Make(Root, 0, 0, 200, 100);
  Backdrop->SetBackgroundColor(Red);
  CView *Panel = Make(Root, 50, 20, 40, 40);
  Panel->SetBlurBehind(1);
  Panel->SetBackgroundColor(0x40FFFFFFu);
  Pass();
  Gop.ClearBltLog();
  CView *Spot = Make(Root, 150, 80, 5, 5);  // a small change elsewhere
  Spot->SetBackgroundColor(Green);
  Pass();
  auto Calls = Gop.BufferToVideoCalls();
  ASSERT_EQ(Calls.size(), 1u);
  EXPECT_EQ(Calls[0].Width, (UINTN)ScreenWidth);
  EXPECT_EQ(Calls[0].Height, (UINTN)ScreenHeight);
  // Blurring a uniform backdrop leaves it as it was.
  EXPECT_EQ(Probe(10, 10), Red);
  GetScreenBuffer()->SetGraphicsOutput(nullptr);
}

// --- Parts painted over by a later opaque view

// What lies under an opaque view need not be painted there; under a view that lets it show
// through, it must be.
TEST_F(ViewRenderTest, AViewUnderAnOpaqueOneIsLeftOutOnlyWhereTheCoverHidesIt) {
  emu::GraphicsOutput Gop(ScreenWidth, ScreenHeight);
  GetScreenBuffer()->SetGraphicsOutput(Gop.Protocol());
  struct Case {
    const char *What;
    std::function<void(CView *Group, CView *Cover)> Set;
    bool Opaque;  // the cover hides what lies under it
  };
  const std::vector<Case> Cases = {
      {"an opaque fill", [](CView *, CView *) {}, true},
      {"an opaque cache", [](CView *, CView *C) { C->SetHandler(GuiDropCreatorReference(GuiNew<BoxPainter>())); }, true},
      {"hidden", [](CView *, CView *C) { C->SetVisible(0); }, false},
      {"its own alpha", [](CView *, CView *C) { C->SetAlpha(128); }, false},
      {"its parent's alpha", [](CView *G, CView *) { G->SetAlpha(128); }, false},
      {"a translucent fill", [](CView *, CView *C) { C->SetBackgroundColor(0x80000000u | (Blue & 0xFFFFFFu)); }, false},
      {"turned", [](CView *, CView *C) { C->SetPivotX(30); C->SetPivotY(20); C->SetRotation(45); }, false},
      {"a colour matrix",
       [](CView *, CView *C) {
         const float Half[20] = {1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0.5f, 0};
         C->SetColorMatrix(Half);
         C->SetColorMatrixEnabled(1);
       },
       false},
      {"a box that starts inside the change", [](CView *, CView *C) { C->SetX(43); }, false},
      {"a box that ends inside the change", [](CView *, CView *C) { C->SetWidth(2); }, false},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.What);
    // Under lies in the cover's corner, which the cover turned by 45 degrees leaves free.
    CView *Under = Make(Root, 41, 31, 4, 4);
    Under->SetBackgroundColor(Green);
    Pass();
    CView *Group = Make(Root, 0, 0, 200, 100);
    CView *Cover = Make(Group, 40, 30, 60, 40);
    Cover->SetBackgroundColor(Blue);
    C.Set(Group, Cover);
    Pass();
    Gop.ClearBltLog();
    Under->SetBackgroundColor(Red);  // only its box is dirty
    Pass();
    UINT32 Seen = Probe(42, 32);
    if (C.Opaque) {
      EXPECT_EQ(Seen & 0x00FF0000u, 0u) << std::hex << Seen;  // the cover's blue (or its painter's green)
    } else {
      EXPECT_NE(Seen & 0x00FF0000u, 0u) << std::hex << Seen;  // red shows through
      EXPECT_EQ(Seen & 0x0000FF00u, 0u) << std::hex << Seen;  // nothing of the old green
    }
    // The dirty list reaches the screen whole; a change the cover hides changes no pixel
    // and is not even rendered.
    auto Calls = Gop.BufferToVideoCalls();
    if (C.Opaque) {
      EXPECT_EQ(Calls.size(), 0u);
      EXPECT_TRUE(Under->IsDirty());
    } else {
      ASSERT_EQ(Calls.size(), 1u);
      EXPECT_EQ(Calls[0].Width, 4u);
      EXPECT_EQ(Calls[0].Height, 4u);
    }
    Under->Release();
    Group->Release();
    Pass();
  }
  GetScreenBuffer()->SetGraphicsOutput(nullptr);
}

// A view's own fill is left out only under a child that paints over it opaquely: the bands
// around the child keep it, to the pixel.
TEST_F(ViewRenderTest, AFillUnderAnOpaqueChildIsLeftOutOnlyUnderTheChild) {
  CView *Group = Make(Root, 0, 0, 200, 100);
  Group->SetBackgroundColor(Red);
  CView *Cover = Make(Group, 20, 20, 160, 60);
  Cover->SetBackgroundColor(Blue);
  Pass();
  EXPECT_EQ(Probe(100, 50), Blue);
  EXPECT_EQ(Probe(20, 20), Blue);
  EXPECT_EQ(Probe(179, 79), Blue);
  for (const auto &At : {std::pair<INT32, INT32>{10, 10}, {19, 50}, {180, 50}, {100, 19}, {100, 80}, {199, 99}}) {
    EXPECT_EQ(Probe(At.first, At.second), Red) << At.first << "," << At.second;
  }
  Group->Release();
}

// A child that blurs what lies behind it blurs the whole screen as painted so far: the
// parent's fill under a later opaque child must be there by then, or what the screen held
// before bleeds into the cover's surroundings.
TEST_F(ViewRenderTest, AFillUnderACoverIsPaintedWhenASiblingOfTheCoverBlursBehind) {
  CView *Stale = Make(Root, 0, 0, 200, 100);
  Stale->SetBackgroundColor(Green);
  Pass();
  Stale->SetVisible(0);
  CView *Group = Make(Root, 0, 0, 200, 100);
  Group->SetBackgroundColor(Red);
  CView *Glass = Make(Group, 10, 10, 30, 30);
  Glass->SetBlurBehind(1);
  CView *Cover = Make(Group, 60, 20, 100, 60);
  Cover->SetBackgroundColor(Blue);
  Pass();
  EXPECT_EQ(Probe(100, 50), Blue);
  for (const auto &At : {std::pair<INT32, INT32>{57, 50}, {163, 50}, {100, 17}, {100, 83}}) {
    EXPECT_EQ(Probe(At.first, At.second), Red) << At.first << "," << At.second;
  }
  Group->Release();
  Stale->Release();
}

// A view a later opaque view hides whole is not drawn and gets no cache while hidden; the
// first pass that finds it in sight again draws it, however the cover went (a move or a fade
// asks for no render, only for a repaint).
TEST_F(ViewRenderTest, AViewHiddenWholeUnderALaterOpaqueViewIsRenderedOnlyOnceItIsInSight) {
  struct Case {
    const char *What;
    std::function<void(CView *Cover)> Uncover;
    bool AsksForRender;  // else the main loop runs only the flush
  };
  const std::vector<Case> Cases = {
      {"the cover hidden", [](CView *C) { C->SetVisible(0); }, true},
      {"the cover moved away", [](CView *C) { C->SetX(150); }, false},
      {"the cover faded", [](CView *C) { C->SetAlpha(128); }, false},
      {"the cover made translucent", [](CView *C) { C->SetBackgroundColor(0x80000000u | (Blue & 0xFFFFFFu)); },
       true},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.What);
    // Both are new in one pass: the cover's own cache is made after the view's turn came.
    CView *Under = Make(Root, 20, 20, 10, 10);
    BoxPainter *Painter = GuiDropCreatorReference(GuiNew<BoxPainter>());
    Under->SetHandler(Painter);
    Under->SetContentDirty(1);
    Under->RequestRedraw();
    CView *Group = Make(Root, 0, 0, 100, 100);
    CView *Cover = Make(Group, 10, 10, 40, 40);
    Cover->SetBackgroundColor(Blue);
    Cover->SetContentDirty(1);
    Cover->SetHandler(GuiDropCreatorReference(GuiNew<BoxPainter>()));
    Cover->RequestRedraw();
    Pass();
    EXPECT_NE(Cover->GetCacheBitmap(), nullptr);
    EXPECT_EQ(Under->GetCacheBitmap(), nullptr);
    EXPECT_TRUE(Under->IsDirty());
    EXPECT_EQ(Painter->Draws, 0);
    EXPECT_EQ(Probe(23, 23), Blue);
    // A change it makes while hidden is not drawn either.
    Under->RequestRedraw();
    Pass();
    EXPECT_EQ(Painter->Draws, 0);
    // The main loop renders only when a view asked for it: else the flush draws it.
    C.Uncover(Cover);
    if (C.AsksForRender) {
      Pass();
    } else {
      Comp->OnLoopEvent(GuiLoopFlush, 1);
    }
    EXPECT_EQ(Painter->Draws, 1);
    EXPECT_FALSE(Under->IsDirty());
    EXPECT_NE(Under->GetCacheBitmap(), nullptr);
    EXPECT_NE(Probe(23, 23) & 0x0000FF00u, 0u) << std::hex << Probe(23, 23);  // the painter's green shows
    Under->Release();
    Group->Release();
    Pass();
  }
}

// A view its ancestors' clips hide whole is left the same way, until the clip lets it show.
TEST_F(ViewRenderTest, AViewClippedAwayWholeIsRenderedOnlyOnceTheClipLetsItShow) {
  CView *Frame = Make(Root, 0, 0, 20, 20);
  Frame->SetClipChildren(1);
  CView *Inside = Make(Frame, 30, 5, 10, 10);
  BoxPainter *Painter = GuiDropCreatorReference(GuiNew<BoxPainter>());
  Inside->SetHandler(Painter);
  Inside->SetContentDirty(1);
  Inside->RequestRedraw();
  Pass();
  EXPECT_EQ(Painter->Draws, 0);
  EXPECT_EQ(Inside->GetCacheBitmap(), nullptr);
  Frame->SetWidth(60);
  Pass();
  EXPECT_EQ(Painter->Draws, 1);
  EXPECT_EQ(Probe(33, 8), Green);
  Frame->Release();
}

// Of several dirty rectangles, those a cover holds are left out under it; the others are
// painted by everything beneath, and the screen is cleared where nothing opaque lies.
TEST_F(ViewRenderTest, EachDirtyRectangleIsLeftOutOnlyUnderTheViewThatCoversIt) {
  CView *Under = Make(Root, 0, 0, 200, 100);
  Under->SetBackgroundColor(0x80FF0000u);
  CView *Cover = Make(Root, 100, 0, 100, 100);
  Cover->SetBackgroundColor(Green);
  Pass();
  CView *Left = Make(Root, 10, 10, 20, 20);  // two disjoint rectangles, one under the cover
  CView *Right = Make(Root, 150, 10, 20, 20);
  Pass();
  EXPECT_TRUE(Near(Probe(20, 20), 0xFF800000u)) << std::hex << Probe(20, 20);
  EXPECT_EQ(Probe(160, 20), Green);
  Left->Release();
  Right->Release();
}

// A listener that counts what it hears (the view tells it only through MarkDirty, so each
// kind of event gets a listener of its own mask).
class CountingListener : public CUpdateNode {
 public:
  GUI_POOL_OBJECT
  VOID MarkDirty() override {
    Heard++;
    CUpdateNode::MarkDirty();
  }
  int Heard = 0;
};

struct ListenerSet {
  explicit ListenerSet(CView *View) : View(View) {
    for (UINTN I = 0; I < 2; I++) {
      Nodes[I] = GuiNew<CountingListener>();
      View->AddListener(Nodes[I], I == 0 ? (UINT64)ViewEventAppearance : (UINT64)(ViewEventX | ViewEventY));
      Nodes[I]->Release();  // the view holds it
    }
  }
  int Appearance() const { return Nodes[0]->Heard; }
  int Position() const { return Nodes[1]->Heard; }
  VOID Reset() { Nodes[0]->Heard = Nodes[1]->Heard = 0; }
  CView *View;
  CountingListener *Nodes[2];
};

TEST_F(ViewRenderTest, EveryAppearanceSetterTellsTheAppearanceListenersOnceAndGeometrySettersDoNot) {
  CView *Parent = Make(Root, 0, 0, 100, 60);
  CView *V = Make(Parent, 10, 10, 20, 20);
  ListenerSet Heard(V);
  const float Matrix[20] = {1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0};
  GfxBitmap *Image = GfxBitmapCreate(2, 2);
  ASSERT_NE(Image, nullptr);
  const struct {
    const char *Name;
    std::function<void()> Set;
  } Setters[] = {
      {"rotation", [&] { V->SetRotation(10); }},
      {"pivot x", [&] { V->SetPivotX(3); }},
      {"pivot y", [&] { V->SetPivotY(4); }},
      {"alpha", [&] { V->SetAlpha(100); }},
      {"background", [&] { V->SetBackgroundColor(Red); }},
      {"foreground", [&] { V->SetForegroundColor(Blue); }},
      {"picture cache", [&] { V->SetPictureCache(1); }},
      {"clip children", [&] { V->SetClipChildren(1); }},
      {"shadow", [&] { V->SetShadow(1); }},
      {"fill background", [&] { V->SetFillBackground(0); }},
      {"border", [&] { V->SetDrawBorder(0); }},
      {"horizontal alignment", [&] { V->SetHorizontalAlign(ViewAlignCenter); }},
      {"vertical alignment", [&] { V->SetVerticalAlign(ViewAlignEnd); }},
      {"visible", [&] { V->SetVisible(0); }},
      {"overhang", [&] { V->SetOverhang(1); }},
      {"overhang size", [&] { V->SetOverhangSize(2); }},
      {"aux float", [&] { V->SetAuxFloat(0.5f); }},
      {"image visible", [&] { V->SetImageVisible(1); }},
      {"scale", [&] { V->SetScale(2.0f); }},
      {"colour matrix", [&] { V->SetColorMatrix(Matrix); }},
      {"colour matrix enabled", [&] { V->SetColorMatrixEnabled(1); }},
      {"image", [&] { V->SetImageBitmap(Image); }},
  };
  for (const auto &Row : Setters) {
    Heard.Reset();
    Row.Set();
    EXPECT_EQ(Heard.Appearance(), 1) << Row.Name;
  }
  Heard.Reset();
  V->SetX(12);
  V->SetWidth(25);
  EXPECT_EQ(Heard.Appearance(), 0);
  EXPECT_GE(Heard.Position(), 1);  // the alignment set above places it again too
  V->ReleaseImage();
  GfxBitmapDestroy(&Image);
}

// What a flattened parent holds of a child is recorded again after any change of how the
// child is painted, not only of what it draws.
TEST_F(ViewRenderTest, AFlattenedParentIsRecordedAgainWhenAChildIsHiddenFilteredOrFaded) {
  const float Swap[20] = {0, 0, 1, 0, 0,  //
                          0, 1, 0, 0, 0,  //
                          1, 0, 0, 0, 0,  //
                          0, 0, 0, 1, 0};
  const struct {
    const char *Name;
    std::function<void(CView *)> Change;
    UINT32 Expected;
  } Cases[] = {
      {"hidden", [](CView *T) { T->SetVisible(0); }, Black},
      {"filtered", [&](CView *T) { T->SetColorMatrix(Swap); T->SetColorMatrixEnabled(1); }, Blue},
      {"faded", [](CView *T) { T->SetAlpha(0); }, Black},
  };
  for (const auto &Case : Cases) {
    CView *Group = Make(Root, 0, 0, 50, 50);
    Group->SetBackgroundColor(Black);
    Group->SetPictureCache(1);
    CView *Tile = Make(Group, 10, 10, 10, 10);
    Tile->SetBackgroundColor(Red);
    Pass();
    ASSERT_EQ(Group->PictureValid, 1) << Case.Name;
    ASSERT_EQ(Probe(15, 15), Red) << Case.Name;
    Case.Change(Tile);
    EXPECT_EQ(Group->PictureValid, 0) << Case.Name;
    Pass();
    EXPECT_TRUE(Near(Probe(15, 15), Case.Expected)) << Case.Name << " " << std::hex << Probe(15, 15);
    Root->RemoveChild(Group);
    Pass();
  }
}

}  // namespace

