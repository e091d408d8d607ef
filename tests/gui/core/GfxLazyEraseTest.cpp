// The canvas's lazy erase: every drawing call erases (to transparent black or to a colour)
// only the pixels it may reach, and the erased rectangle holds every pixel it changed. Each
// case draws the same calls onto a bitmap erased whole beforehand and onto one holding a
// pattern under a lazy erase, then compares the two.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <vector>

#include "gui/core/gfx/Gfx.h"
#include "tests/common/FixtureFont.h"
#include "tests/common/PlatformTest.h"

namespace {

constexpr INT32 W = 96;
constexpr INT32 H = 64;
// Differs from every background used here, so a pixel that was not erased can always be told from
// an erased one. Its channels do not exceed its alpha, which makes it a valid premultiplied pixel.
constexpr UINT32 Pattern = 0xC0112233u;  // what a lazily erased target holds at first

using fixture::kFontPath;

// Shared inputs handed to each case by reference, since the drawing functions capture nothing. The
// fixture owns both, and Face stays null when there is no fixture font.
struct Env {
  GfxTypeface *Face = nullptr;
  GfxBitmap *Picture = nullptr;
};

// Draw runs four times per case, on an eager and a lazy canvas for each of two backgrounds. It
// must give the same result each time, so it builds and frees its own paths and shaders.
struct InkCase {
  const char *Name;
  std::function<void(GfxCanvas *, Env &)> Draw;
  GfxIRect Within;  // the erase stays within this rectangle ({0,0,0,0}: erases nothing)
};

GfxPaint Solid(GfxColor Color) {
  GfxPaint Paint;
  GfxPaintInitColor(&Paint, Color);
  return Paint;
}

// A width of 0 asks for a hairline. Callers that want fill and stroke together change Style
// afterwards.
GfxPaint Stroked(GfxColor Color, float Width, GfxStrokeCap Cap = GfxCapButt, GfxStrokeJoin Join = GfxJoinMiter) {
  GfxPaint Paint = Solid(Color);
  Paint.Style = GfxStyleStroke;
  Paint.StrokeWidth = Width;
  Paint.Cap = Cap;
  Paint.Join = Join;
  return Paint;
}

class GfxLazyEraseTest : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    InitDriverLibrary();
    Font = fixture::ReadFont();
    // A missing font is not an error here: only the glyph test needs it, and that test skips
    // itself.
    if (!Font.empty()) {
      ASSERT_EQ(GfxTypefaceCreate(Font.data(), Font.size(), 0, &E.Face), EFI_SUCCESS);
    }
    E.Picture = GfxBitmapCreate(4, 4);
    ASSERT_NE(E.Picture, nullptr);
    // Mixes opaque pixels with alphas of 0x80 and 0x40, so drawing the picture has to blend with
    // the background and would show a wrongly erased one.
    const UINT32 Argb[16] = {0xFFFF0000u, 0xFF00FF00u, 0x800000FFu, 0xFFFFFFFFu, 0xFF102030u, 0x40FF00FFu,
                             0xFF00FFFFu, 0xFF000000u, 0xFFFF0000u, 0xFF00FF00u, 0x800000FFu, 0xFFFFFFFFu,
                             0xFF102030u, 0x40FF00FFu, 0xFF00FFFFu, 0xFF000000u};
    ASSERT_EQ(GfxBitmapCopyFromArgb(E.Picture, Argb, 4, 4), EFI_SUCCESS);
  }
  void TearDown() override {
    GfxBitmapDestroy(&E.Picture);
    GfxTypefaceDestroy(&E.Face);
    // The glyph cache is emptied after the face is gone but while the platform is still up.
    GfxPurgeGlyphCache();
    PlatformTest::TearDown();
  }

  // Draws the case eagerly (onto Background everywhere) and lazily (onto the pattern) and
  // checks that the lazy result equals the eager one within the erased rectangle, that the
  // pattern is left outside it and that the eager drawing changed nothing outside it.
  void Check(const InkCase &C, GfxColor Background) {
    SCOPED_TRACE(C.Name);
    GfxBitmap *Eager = GfxBitmapCreate(W, H);
    GfxBitmap *Lazy = GfxBitmapCreate(W, H);
    ASSERT_NE(Eager, nullptr);
    ASSERT_NE(Lazy, nullptr);
    GfxBitmapErase(Eager, Background);
    UINT32 *L = GfxBitmapLockPixels(Lazy);
    // The pattern is written before the lazy erase begins. Locking during one erases the whole
    // target and would wipe it out.
    for (INT32 I = 0; I < W * H; I++) L[I] = Pattern;
    GfxBitmapUnlockPixels(Lazy);
    GfxCanvas *EagerCanvas = GfxCanvasCreate(Eager);
    GfxCanvas *LazyCanvas = GfxCanvasCreate(Lazy);
    C.Draw(EagerCanvas, E);
    GfxCanvasBeginLazyErase(LazyCanvas, Background);
    C.Draw(LazyCanvas, E);
    // Ending the erase returns the one rectangle, as X, Y, Width and Height, that was erased while
    // drawing.
    const GfxIRect Erased = GfxCanvasEndLazyErase(LazyCanvas);
    GfxCanvasDestroy(&EagerCanvas);
    GfxCanvasDestroy(&LazyCanvas);
    // The buffers hold premultiplied words, so the background is converted before it is compared
    // with raw pixels.
    const UINT32 Word = GfxPremultiply(Background);
    const UINT32 *Ep = GfxBitmapLockPixels(Eager);
    const UINT32 *Lp = GfxBitmapLockPixels(Lazy);
    int Changed = 0;
    for (INT32 Y = 0; Y < H; Y++) {
      for (INT32 X = 0; X < W; X++) {
        const UINT32 Ev = Ep[Y * W + X], Lv = Lp[Y * W + X];
        // Right and bottom are exclusive. An empty rectangle contains no pixel, so then the whole
        // lazy bitmap must still hold the pattern.
        const bool Inside = X >= Erased.X && X < Erased.X + Erased.Width && Y >= Erased.Y && Y < Erased.Y + Erased.Height;
        // Counts eager pixels that no longer equal the background, adding 0 or 1 for each.
        Changed += Ev != Word;
        if (Inside) {
          ASSERT_EQ(Lv, Ev) << X << "," << Y;
        } else {
          ASSERT_EQ(Lv, Pattern) << X << "," << Y;
          ASSERT_EQ(Ev, Word) << "drawn outside the erased rectangle at " << X << "," << Y;
        }
      }
    }
    // A zero width in Within marks the cases that must neither erase nor draw anything.
    if (C.Within.Width == 0) {
      EXPECT_EQ(Erased.Width * Erased.Height, 0);
      EXPECT_EQ(Changed, 0);
    } else {
      EXPECT_GT(Changed, 0);  // the case draws something
      // Within is an outer limit, not the exact result: the erased rectangle may be smaller but
      // must not cross any of its sides. The loop above has already made sure it is not too small.
      EXPECT_GE(Erased.X, C.Within.X);
      EXPECT_GE(Erased.Y, C.Within.Y);
      EXPECT_LE(Erased.X + Erased.Width, C.Within.X + C.Within.Width);
      EXPECT_LE(Erased.Y + Erased.Height, C.Within.Y + C.Within.Height);
    }
    GfxBitmapDestroy(&Eager);
    GfxBitmapDestroy(&Lazy);
  }

  std::vector<UINT8> Font;
  Env E;
};

const GfxIRect Whole = {0, 0, W, H};

TEST_F(GfxLazyEraseTest, EachDrawingCallErasesNoMoreThanItsReachAndAllItChanges) {
  const InkCase Cases[] = {
      {"filled rect at fractions",
       [](GfxCanvas *C, Env &) {
         GfxPaint P = Solid(0xFFFF0000u);
         // Touches columns 10 to 29 and rows 12 to 39. The allowed area runs from (9,11) to
         // (31,41), one pixel more on each side.
         GfxRect R = {10.5f, 12.25f, 30.0f, 40.0f};
         GfxCanvasDrawRect(C, &R, &P);
       },
       {9, 11, 22, 30}},
      {"translucent rect, then an opaque one far from it (their bounds)",
       [](GfxCanvas *C, Env &) {
         GfxPaint P = Solid(0x80FF0000u);
         // The erase is tracked as a single rectangle, so two small squares far apart also erase
         // the gap between them, here from about (2,2) to (80,60).
         GfxRect A = {2, 2, 8, 8}, B = {70, 50, 80, 60};
         GfxCanvasDrawRect(C, &A, &P);
         P.Color = 0xFF00FF00u;
         GfxCanvasDrawRect(C, &B, &P);
       },
       {1, 1, 80, 60}},
      {"stroked rect, miter joins",
       [](GfxCanvas *C, Env &) {
         // Half the width, 2 pixels, lies outside the path, so the ink spans 8 to 42 across. The
         // limit of 6 to 44 leaves room for a bound that allows for the longer diagonal of a
         // miter.
         GfxPaint P = Stroked(0xFF0000FFu, 4);
         GfxRect R = {10, 10, 40, 30};
         GfxCanvasDrawRect(C, &R, &P);
       },
       {6, 6, 38, 28}},
      {"round rect filled and stroked, translated",
       [](GfxCanvas *C, Env &) {
         GfxPaint P = Stroked(0xFF00FF00u, 3, GfxCapRound, GfxJoinRound);
         P.Style = GfxStyleFillAndStroke;
         GfxRect R = {0, 0, 30, 20};
         // The reach has to be measured in target pixels: moved by (20.5,10) and widened by 1.5,
         // the plate spans 19 to 52 across and 8.5 to 31.5 down.
         GfxCanvasTranslate(C, 20.5f, 10);
         GfxCanvasDrawRoundRect(C, &R, 6, 6, &P);
       },
       {17, 7, 37, 27}},
      {"oval turned about its centre",
       [](GfxCanvas *C, Env &) {
         GfxPaint P = Solid(0xFFFFFF00u);
         GfxRect R = {20, 20, 60, 40};
         // The limit has room for the turned enclosing rectangle, not just the oval. With half
         // sides of 20 and 10 at 30 degrees it reaches about 22.3 across and 18.7 down from the
         // centre.
         GfxCanvasRotateAbout(C, 30, 40, 30);
         GfxCanvasDrawOval(C, &R, &P);
       },
       {14, 5, 52, 50}},
      {"arc with its centre, stroked with miters",
       [](GfxCanvas *C, Env &) {
         GfxPaint P = Stroked(0xFFFF00FFu, 2);
         GfxRect R = {30, 10, 60, 40};
         // TRUE joins the arc to its centre, which makes sharp corners. Miters can stick out there
         // by more than half the line width, so the limit lies 11 pixels outside the oval's box on
         // the left, right and bottom.
         GfxCanvasDrawArc(C, &R, 10, 100, TRUE, &P);
       },
       {19, 0, 52, 51}},
      {"line with square caps",
       [](GfxCanvas *C, Env &) {
         // A square cap adds 3 pixels along the line on top of the 3 across it, so a corner
         // reaches up to 3 * 1.414, about 4.2 pixels, from an end point.
         GfxPaint P = Stroked(0xFF00FFFFu, 6, GfxCapSquare);
         GfxCanvasDrawLine(C, 20, 30, 70, 34, &P);
       },
       {14, 24, 62, 17}},
      {"path of a cubic and an arc",
       [](GfxCanvas *C, Env &) {
         GfxPath Path;
         GfxPathInit(&Path);
         GfxPathMoveTo(&Path, 10, 50);
         // A cubic never leaves the hull of its control points, so their box, 10 to 50 across and
         // 0 to 60 down, is a valid bound even though the curve itself stays well inside it.
         GfxPathCubicTo(&Path, 20, 0, 40, 60, 50, 20);
         GfxPathArc(&Path, 70, 30, 10, 0, 270);
         GfxPathClose(&Path);
         GfxPaint P = Solid(0xFF808080u);
         GfxCanvasDrawPath(C, &Path, &P);
         GfxPathFinish(&Path);
       },
       {9, 0, 72, 61}},
      {"hairline under a scale",
       [](GfxCanvas *C, Env &) {
         GfxPaint P = Stroked(0xFF000000u, 0);
         // The scale carries the end points to (10,10) and (60,40). The limit allows only two
         // pixels around them, and the check that something changed shows that a zero width still
         // draws.
         GfxCanvasScale(C, 2, 2);
         GfxCanvasDrawLine(C, 5, 5, 30, 20, &P);
       },
       {8, 8, 54, 34}},
      {"bitmap stretched with bilinear sampling",
       [](GfxCanvas *C, Env &E) {
         GfxPaint P = Solid(0xFF000000u);
         // Bilinear sampling can soften the edges past the destination, hence the limit of 1.5
         // pixels around 40.5 to 80.5.
         P.FilterBitmap = TRUE;
         GfxRect Dest = {40.5f, 8.5f, 80.5f, 48.5f};
         GfxCanvasDrawBitmapRect(C, E.Picture, nullptr, &Dest, &P);
       },
       {39, 7, 43, 43}},
      {"bitmap through a colour matrix at half opacity",
       [](GfxCanvas *C, Env &E) {
         GfxColorMatrix M;
         GfxColorMatrixSetSaturation(&M, 0);
         GfxPaint P = Solid(0x80000000u);
         P.ColorMatrix = &M;
         GfxCanvasDrawBitmap(C, E.Picture, 5, 5, &P);
       },
       {4, 4, 6, 6}},
      {"colour over the clip",
       [](GfxCanvas *C, Env &) {
         GfxRect Clip = {10, 20, 50, 44};
         // Filling with a colour has no shape of its own, so the clip alone bounds what it erases.
         GfxCanvasClipRect(C, &Clip);
         GfxCanvasDrawColor(C, 0x80204080u);
       },
       {9, 19, 42, 26}},
      {"clear within a turned clip",
       [](GfxCanvas *C, Env &) {
         GfxPaint P = Solid(0xFFFF0000u);
         GfxRect All = {0, 0, (float)W, (float)H};
         // Covers the target first so that the clear has something to remove. On a transparent
         // background clearing alone would change no pixel.
         GfxCanvasDrawRect(C, &All, &P);
         GfxRect Clip = {30, 20, 60, 40};
         GfxCanvasRotateAbout(C, 45, 45, 30);
         GfxCanvasClipRect(C, &Clip);
         GfxCanvasClear(C, 0x00000000u);
       },
       Whole},
      {"blurred circle",
       [](GfxCanvas *C, Env &) {
         // The limit around the circle is 12 pixels, four times the sigma of 3, which holds the
         // visible tail of the blur.
         GfxBlurMask Blur = {3.0f, GfxBlurNormal};
         GfxPaint P = Solid(0xFF000000u);
         P.BlurMask = &Blur;
         GfxCanvasDrawCircle(C, 48, 32, 10, &P);
       },
       {26, 10, 44, 44}},
      {"stroke with an operator that clears outside the shape: the whole clip",
       [](GfxCanvas *C, Env &) {
         GfxPaint P = Solid(0xFF00FF00u);
         GfxRect All = {0, 0, (float)W, (float)H};
         GfxCanvasDrawRect(C, &All, &P);
         GfxRect Clip = {5, 5, 90, 60};
         GfxCanvasClipRect(C, &Clip);
         P = Stroked(0xFFFF0000u, 2);
         // This operator keeps the source only where the destination has ink and makes the rest
         // transparent, even away from the line. Its reach is therefore the whole clip, not the
         // box of the stroke.
         P.Blend = GfxBlendSrcIn;
         GfxCanvasDrawLine(C, 20, 20, 40, 20, &P);
       },
       Whole},
      {"gradient shader at half opacity",
       [](GfxCanvas *C, Env &) {
         const GfxColor Colors[2] = {0xFFFF0000u, 0xFF0000FFu};
         GfxShader *S = GfxShaderCreateLinear(0, 0, 96, 0, Colors, nullptr, 2, GfxTileClamp);
         GfxPaint P = Solid(0x80000000u);
         P.Shader = S;
         P.Style = GfxStyleFillAndStroke;
         P.StrokeWidth = 2;
         GfxRect R = {30, 30, 50, 50};
         GfxCanvasDrawRect(C, &R, &P);
         // The shader is destroyed only after the drawing that uses it.
         GfxShaderDestroy(&S);
       },
       {27, 27, 26, 26}},
      {"transparent source with source-over: nothing",
       [](GfxCanvas *C, Env &) {
         // Source-over with zero alpha changes no pixel, so neither the rectangle nor the colour
         // fill may cause an erase. The pattern has to survive everywhere.
         GfxPaint P = Stroked(0x00FF0000u, 3);
         GfxRect R = {2, 2, 90, 60};
         GfxCanvasDrawRect(C, &R, &P);
         GfxCanvasDrawColor(C, 0x00000000u);
       },
       {0, 0, 0, 0}},
      {"shapes outside the target: nothing",
       [](GfxCanvas *C, Env &) {
         GfxPaint P = Solid(0xFFFF0000u);
         // The rectangle starts at x = 200 on a target 96 wide, and the circle ends at -30, so
         // neither touches a pixel.
         GfxRect R = {200, 10, 220, 20};
         GfxCanvasDrawRect(C, &R, &P);
         GfxCanvasDrawCircle(C, -40, -40, 10, &P);
       },
       {0, 0, 0, 0}},
      {"a path with a point that is not a number: the whole target",
       [](GfxCanvas *C, Env &) {
         GfxPath Path;
         GfxPathInit(&Path);
         GfxPathMoveTo(&Path, 10, 10);
         // No usable bounds can be worked out from a point that is not a number, so the safe
         // answer is to erase everything.
         GfxPathLineTo(&Path, NAN, 30);
         GfxPathLineTo(&Path, 40, 40);
         GfxPathClose(&Path);
         GfxPaint P = Stroked(0xFF00FF00u, 2);
         GfxCanvasDrawPath(C, &Path, &P);
         GfxRect R = {20, 20, 30, 30};
         GfxPaint F = Solid(0xFF0000FFu);
         GfxCanvasDrawRect(C, &R, &F);  // something drawn for sure
         GfxPathFinish(&Path);
       },
       Whole},
  };
  for (const InkCase &C : Cases) {
    // A transparent background shows ink that was added, while the opaque one below also shows
    // translucent ink blended over something not yet erased.
    Check(C, 0x00000000u);
    Check(C, 0xFF204060u);  // erased to an opaque background
  }
}

TEST_F(GfxLazyEraseTest, GlyphsEraseTheirInkBoxWhetherShownOrOutlined) {
  if (E.Face == nullptr) {
    GTEST_SKIP() << "no fixture font at " << kFontPath;
  }
  const InkCase Cases[] = {
      {"shown glyphs",
       [](GfxCanvas *C, Env &E) {
         // A mix of wide, tall and descending letters, so the ink box has to reach both above and
         // below the baseline.
         const char *Text = "Wyg|j";
         GfxGlyph Glyphs[5];
         for (int I = 0; I < 5; I++) {
           // The position is the pen point on the baseline: x from 20 to 68 in steps of 12, with
           // the baseline at y = 40.
           Glyphs[I] = {GfxTypefaceGlyphIndex(E.Face, (UINT32)Text[I]), 20.0f + 12.0f * I, 40.0f};
         }
         GfxPaint P = Solid(0xFF000000u);
         GfxCanvasDrawGlyphs(C, E.Face, 20, Glyphs, 5, &P);
       },
       {0, 10, W, 46}},
      {"glyph outlines stroked",
       [](GfxCanvas *C, Env &E) {
         GfxGlyph G = {GfxTypefaceGlyphIndex(E.Face, 'M'), 30.0f, 44.0f};
         // With a stroke the outlines are drawn instead of the filled shapes. The limit is the
         // whole target, so this case checks the pixels rather than how tight the erase is.
         GfxPaint P = Stroked(0xFF800000u, 2);
         GfxCanvasDrawGlyphs(C, E.Face, 28, &G, 1, &P);
       },
       {0, 0, W, H}},
  };
  for (const InkCase &C : Cases) {
    Check(C, 0x00000000u);
    Check(C, 0xFFFFFFFFu);
  }
  // A short run erases a line's height, not the canvas.
  GfxBitmap *B = GfxBitmapCreate(400, 200);
  ASSERT_NE(B, nullptr);
  GfxCanvas *C = GfxCanvasCreate(B);
  GfxCanvasBeginLazyErase(C, 0);
  GfxGlyph G = {GfxTypefaceGlyphIndex(E.Face, 'x'), 100.0f, 100.0f};
  GfxPaint P = Solid(0xFF000000u);
  GfxCanvasDrawGlyphs(C, E.Face, 16, &G, 1, &P);
  const GfxIRect Erased = GfxCanvasEndLazyErase(C);
  EXPECT_GT(Erased.Width, 0);
  EXPECT_LT(Erased.Width, 60);
  EXPECT_LT(Erased.Height, 40);
  GfxCanvasDestroy(&C);
  GfxBitmapDestroy(&B);
}

TEST_F(GfxLazyEraseTest, DirectPixelAccessErasesTheWholeTargetFirstAndEndingStopsErasing) {
  GfxBitmap *B = GfxBitmapCreate(W, H);
  ASSERT_NE(B, nullptr);
  UINT32 *Px = GfxBitmapLockPixels(B);
  for (INT32 I = 0; I < W * H; I++) Px[I] = Pattern;
  GfxBitmapUnlockPixels(B);
  GfxCanvas *C = GfxCanvasCreate(B);
  GfxCanvasBeginLazyErase(C, 0xFF00FF00u);
  GfxPaint P = Solid(0xFFFF0000u);
  GfxRect R = {10, 10, 20, 20};
  // Erases only the surroundings of the square, leaving the rest of the target for the lock below.
  GfxCanvasDrawRect(C, &R, &P);
  Px = GfxBitmapLockPixels(B);  // a writer may touch any pixel: all count as erased now
  EXPECT_EQ(Px[0], 0xFF00FF00u);
  EXPECT_EQ(Px[W * H - 1], 0xFF00FF00u);
  // The square drawn before the lock is still red, so the lock erases only what had not been
  // erased yet.
  EXPECT_EQ(Px[15 * W + 15], 0xFFFF0000u);
  GfxBitmapUnlockPixels(B);
  const GfxIRect Erased = GfxCanvasEndLazyErase(C);
  EXPECT_EQ(Erased.X, 0);
  EXPECT_EQ(Erased.Width, W);
  EXPECT_EQ(Erased.Height, H);
  // Once ended, drawing and locking erase nothing more.
  Px = GfxBitmapLockPixels(B);
  for (INT32 I = 0; I < W * H; I++) Px[I] = Pattern;
  // With the erase ended, this lock and the refill leave the pattern in place, ready for the next
  // drawing call.
  GfxBitmapUnlockPixels(B);
  GfxCanvasDrawRect(C, &R, &P);
  EXPECT_EQ(GfxBitmapLockPixels(B)[0], Pattern);
  // Ending when no lazy erase is active returns an empty rectangle, so a second end is harmless.
  EXPECT_EQ(GfxCanvasEndLazyErase(C).Width, 0);
  GfxCanvasDestroy(&C);
  // The bitmap refers back to its canvas during a lazy erase. The link must be gone once the
  // canvas is destroyed, or a later lock could reach freed memory.
  EXPECT_EQ(B->LazyEraser, nullptr);
  GfxBitmapDestroy(&B);
}

}  // namespace
