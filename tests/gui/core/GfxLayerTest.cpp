// The graphics layer: colour conversion, bitmaps, canvases, paints, the colour matrix,
// blur masks and PNG decoding, checked through probe pixels.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "gui/core/OffscreenCanvas.h"
#include "gui/core/gfx/Gfx.h"
#include "tests/common/PlatformTest.h"

namespace {

// Only tests that allocate or draw need this fixture. The colour and rectangle arithmetic tests
// below use plain TEST because they touch no platform state.
class GfxLayerTest : public PlatformTest {
 protected:
  void SetUp() override {
    // The simulated platform is set up first, then the driver library is initialised on top of it.
    PlatformTest::SetUp();
    InitDriverLibrary();
  }
};

// Channels of two colours differ by at most Tolerance.
::testing::AssertionResult ColorNear(GfxColor Actual, GfxColor Expected, int Tolerance = 1) {
  // Visits the four bytes from blue (shift 0) up to alpha (shift 24). The loop treats all bytes
  // alike, so it compares stored premultiplied words as well as plain colours.
  for (int Shift = 0; Shift < 32; Shift += 8) {
    // Both channels are made signed so that a lower actual value gives a small negative
    // difference. 0x7F against 0x80 is -1, which passes at the default tolerance, where unsigned
    // arithmetic would wrap.
    int A = static_cast<int>((Actual >> Shift) & 0xFF), E = static_cast<int>((Expected >> Shift) & 0xFF);
    if (std::abs(A - E) > Tolerance) {
      return ::testing::AssertionFailure() << std::hex << "0x" << Actual << " is not near 0x" << Expected;
    }
  }
  return ::testing::AssertionSuccess();
}

TEST(GfxColorTest, PremultiplyAndBackKeepTheColourWithinRounding) {
  // Pixel is the expected premultiplied word: each colour channel times alpha over 255, with alpha
  // kept. For 0x80FF0000 red becomes 255 * 128 / 255 = 128, or 0x80. For 0x40FFFFFF each channel
  // becomes 64, or 0x40.
  struct Case {
    GfxColor Color;
    UINT32 Pixel;
  } Cases[] = {
      {0xFFFF8000u, 0xFFFF8000u},
      {0x80FF0000u, 0x80800000u},
      {0x00FFFFFFu, 0x00000000u},
      {0x40FFFFFFu, 0x40404040u},
  };
  for (const Case &C : Cases) {
    EXPECT_EQ(GfxPremultiply(C.Color), C.Pixel) << std::hex << C.Color;
    // At alpha 0 premultiplying wipes out the colour channels, so 0x00FFFFFF cannot be recovered
    // and the way back is checked only for visible colours.
    if (GFX_COLOR_A(C.Color) != 0) {
      // Going back divides by alpha, which magnifies rounding: at alpha 0x80 one step in the
      // stored value is worth 255 / 128, about two steps in the colour. Hence the tolerance of 2.
      EXPECT_TRUE(ColorNear(GfxUnpremultiply(C.Pixel), C.Color, 2));
    }
  }
}

TEST(GfxRectTest, TouchingRectanglesDoNotIntersectAndUnionIgnoresEmpty) {
  // A and B share only the edge x = 10. Right and bottom edges are exclusive, so no pixel belongs
  // to both. A and C overlap in {5, 5, 10, 10}.
  GfxRect A = {0, 0, 10, 10}, B = {10, 0, 20, 10}, C = {5, 5, 15, 15}, Empty = {0, 0, 0, 0}, Out;
  EXPECT_FALSE(GfxRectIntersects(&A, &B));
  EXPECT_TRUE(GfxRectIntersect(&A, &C, &Out));
  EXPECT_EQ(Out.Left, 5);
  EXPECT_EQ(Out.Bottom, 10);
  // If the empty rectangle took part as a point at the origin, Left would come out as 0 instead of
  // 5.
  GfxRectUnion(&Empty, &C, &Out);
  EXPECT_EQ(Out.Left, 5);
  EXPECT_EQ(Out.Right, 15);
  GfxRectUnion(&A, &B, &Out);
  EXPECT_EQ(Out.Right, 20);
}

TEST_F(GfxLayerTest, ANewOffscreenCanvasHoldsTransparentPixelsAndRejectsEmptySizes) {
  COffscreenCanvas *Canvas = COffscreenCanvas::Create(200, 200);
  ASSERT_NE(Canvas, nullptr);
  // 200 * 200 pixels of 4 bytes are 160000 bytes. This is a lower bound, since the canvas may
  // allocate more than its pixels.
  EXPECT_EQ(P().LiveAllocationBytes() >= 160000u, true);
  std::vector<UINT32> Zero(200 * 200, 0);
  EXPECT_EQ(std::memcmp(Canvas->PixelBuffer, Zero.data(), 160000), 0);
  // The embedded bitmap shares the canvas's buffer instead of having one of its own, so drawing
  // through either shows up in the other.
  EXPECT_EQ(Canvas->Bitmap.Pixels, Canvas->PixelBuffer);
  // Destroy takes the address of the pointer and clears it, so the caller is not left holding a
  // stale one.
  COffscreenCanvas::Destroy(&Canvas);
  EXPECT_EQ(Canvas, nullptr);
  EXPECT_EQ(COffscreenCanvas::Create(0, 10), nullptr);
  EXPECT_EQ(COffscreenCanvas::Create(10, -1), nullptr);
}

TEST_F(GfxLayerTest, TranslucentFillIsStoredPremultipliedAndReadBackUnpremultiplied) {
  GfxBitmap *Bitmap = GfxBitmapCreate(8, 8);
  GfxCanvas *Canvas = GfxCanvasCreate(Bitmap);
  ASSERT_NE(Canvas, nullptr);
  GfxPaint Paint;
  GfxPaintInitColor(&Paint, 0x80FF0000u);
  // Covers columns and rows 2 to 5, so the probe at (3,3) lies inside and pixel 0 outside.
  GfxRect Rect = {2, 2, 6, 6};
  GfxCanvasDrawRect(Canvas, &Rect, &Paint);
  // Locked pixels are the raw premultiplied words, in rows of exactly Width words, so (3,3) is at
  // index 3 * 8 + 3. GfxBitmapGetPixel below converts the same pixel back to a plain colour.
  UINT32 *Pixels = GfxBitmapLockPixels(Bitmap);
  EXPECT_TRUE(ColorNear(Pixels[3 * 8 + 3], 0x80800000u));
  EXPECT_EQ(Pixels[0], 0u);
  EXPECT_TRUE(ColorNear(GfxBitmapGetPixel(Bitmap, 3, 3), 0x80FF0000u, 2));
  // The canvas goes before the bitmap it draws on. The other tests keep the same order.
  GfxCanvasDestroy(&Canvas);
  GfxBitmapDestroy(&Bitmap);
}

TEST_F(GfxLayerTest, BltPixelsFromOtherDriversBecomeOpaqueAndAreClipped) {
  GfxBitmap *Bitmap = GfxBitmapCreate(4, 4);
  // A 3x2 BLT buffer with a row length of 4 pixels, Reserved bytes 0 as drivers leave them.
  std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> Blt(4 * 2);
  for (size_t I = 0; I < Blt.size(); I++) {
    // Blue carries the source index, so every copied pixel tells where it came from. The fields
    // are blue, green, red and reserved, so index 1 reads back as 0xFF302001, with alpha forced to
    // 0xFF.
    Blt[I] = {static_cast<UINT8>(I), 0x20, 0x30, 0};
  }
  // The copy is placed at (-1,3) and is 3x2 pixels, with source rows 16 bytes apart. On the 4x4
  // target only its first row and its last two columns remain.
  ASSERT_EQ(GfxBitmapCopyFromBlt(Bitmap, -1, 3, Blt.data(), 3, 2, 16), EFI_SUCCESS);
  UINT32 *Pixels = GfxBitmapLockPixels(Bitmap);
  // Column -1 is cut off, row 4 is cut off: pixels (0,3) and (1,3) come from source 1 and 2.
  EXPECT_EQ(Pixels[3 * 4 + 0], 0xFF302001u);
  EXPECT_EQ(Pixels[3 * 4 + 1], 0xFF302002u);
  EXPECT_EQ(Pixels[3 * 4 + 2], 0u);
  EXPECT_EQ(Pixels[2 * 4 + 0], 0u);
  // Three pixels need 12 bytes a row, so a row length of 8 would make the rows overlap and is
  // refused.
  EXPECT_EQ(GfxBitmapCopyFromBlt(Bitmap, 0, 0, Blt.data(), 3, 2, 8), EFI_INVALID_PARAMETER);
  GfxBitmapDestroy(&Bitmap);
}

TEST_F(GfxLayerTest, BitmapsDrawAtThePaintsOpacityAndStretchWithNearestSampling) {
  GfxBitmap *Source = GfxBitmapCreate(2, 2);
  // Top row red and green, bottom row blue and white.
  UINT32 Argb[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
  ASSERT_EQ(GfxBitmapCopyFromArgb(Source, Argb, 2, 2), EFI_SUCCESS);
  GfxBitmap *Target = GfxBitmapCreate(8, 4);
  GfxBitmapErase(Target, 0xFF000000u);
  GfxCanvas *Canvas = GfxCanvasCreate(Target);
  GfxRect Dest = {0, 0, 4, 4};
  // No source rectangle means the whole bitmap, and no paint means full opacity. Each source pixel
  // fills a 2x2 block, so target (2,1) reads source (1,0), which is green. The exact comparisons
  // would fail if neighbouring pixels were blended.
  GfxCanvasDrawBitmapRect(Canvas, Source, nullptr, &Dest, nullptr);
  EXPECT_EQ(GfxBitmapGetPixel(Target, 1, 1), 0xFFFF0000u);
  EXPECT_EQ(GfxBitmapGetPixel(Target, 2, 1), 0xFF00FF00u);
  EXPECT_EQ(GfxBitmapGetPixel(Target, 1, 3), 0xFF0000FFu);
  EXPECT_EQ(GfxBitmapGetPixel(Target, 3, 2), 0xFFFFFFFFu);
  // A source rectangle (the white pixel) at alpha 64 over black.
  GfxPaint Paint;
  // Only the alpha of the paint's colour matters here. The colour channels are zero, yet white
  // comes out as grey: 255 * 64 / 255 = 64, or 0x40, over black.
  GfxPaintInitColor(&Paint, 64u << 24);
  // A GfxIRect holds X, Y, Width and Height, while a GfxRect holds four edges. This one is
  // therefore the single pixel (1,1).
  GfxIRect White = {1, 1, 1, 1};
  GfxRect One = {5, 0, 6, 1};
  GfxCanvasDrawBitmapRect(Canvas, Source, &White, &One, &Paint);
  EXPECT_TRUE(ColorNear(GfxBitmapGetPixel(Target, 5, 0), 0xFF404040u));
  EXPECT_EQ(GfxBitmapGetPixel(Target, 6, 0), 0xFF000000u);
  // A source rectangle outside the bitmap draws nothing.
  GfxIRect Outside = {1, 1, 2, 2};
  GfxRect Rest = {4, 0, 8, 4};
  GfxCanvasDrawBitmapRect(Canvas, Source, &Outside, &Rest, nullptr);
  EXPECT_EQ(GfxBitmapGetPixel(Target, 7, 3), 0xFF000000u);
  GfxCanvasDestroy(&Canvas);
  GfxBitmapDestroy(&Target);
  GfxBitmapDestroy(&Source);
}

TEST_F(GfxLayerTest, ColourMatrixFiltersBitmapsWithOffsetsInChannelUnits) {
  GfxBitmap *Source = GfxBitmapCreate(2, 1);
  UINT32 Argb[2] = {0xFFFF0000u, 0xFF000000u};
  ASSERT_EQ(GfxBitmapCopyFromArgb(Source, Argb, 2, 1), EFI_SUCCESS);
  GfxBitmap *Target = GfxBitmapCreate(2, 2);
  GfxCanvas *Canvas = GfxCanvasCreate(Target);
  GfxColorMatrix Grey, Lift;
  GfxColorMatrixSetSaturation(&Grey, 0);
  GfxColorMatrixSetIdentity(&Lift);
  // The matrix has rows of five entries, for red, green, blue and alpha in turn, and the fifth
  // entry of a row is its offset. Index 4 is thus the red offset and index 14 the blue one.
  Lift.M[4] = 10;   // red + 10
  Lift.M[14] = 300; // blue saturates
  GfxPaint Paint;
  GfxPaintInit(&Paint);
  // The paint only points to the matrix, so Grey and Lift have to stay alive until their drawing
  // calls are done.
  Paint.ColorMatrix = &Grey;
  GfxCanvasDrawBitmap(Canvas, Source, 0, 0, &Paint);
  Paint.ColorMatrix = &Lift;
  GfxCanvasDrawBitmap(Canvas, Source, 0, 1, &Paint);
  // Red through the grey matrix: 0.213 * 255 = 54 on every channel.
  EXPECT_TRUE(ColorNear(GfxBitmapGetPixel(Target, 0, 0), 0xFF363636u));
  // Black through Lift: red is 0 + 10 = 0x0A, green stays 0, and blue is 0 + 300, held at 255. The
  // offsets are therefore in units of 0 to 255, not 0 to 1.
  EXPECT_EQ(GfxBitmapGetPixel(Target, 1, 1), 0xFF0A00FFu);
  // The source itself is untouched.
  EXPECT_EQ(GfxBitmapGetPixel(Source, 0, 0), 0xFFFF0000u);
  GfxCanvasDestroy(&Canvas);
  GfxBitmapDestroy(&Target);
  GfxBitmapDestroy(&Source);
}

TEST_F(GfxLayerTest, RotationAboutAPivotAndClipsAreUndoneByRestore) {
  GfxBitmap *Target = GfxBitmapCreate(20, 20);
  GfxCanvas *Canvas = GfxCanvasCreate(Target);
  GfxPaint Paint;
  GfxPaintInitColor(&Paint, 0xFF00FF00u);
  GfxCanvasSave(Canvas);
  // A quarter turn clockwise about the centre carries the top-left square to the top right.
  GfxCanvasRotateAbout(Canvas, 90, 10, 10);
  GfxRect TopLeft = {0, 0, 10, 10};
  GfxCanvasDrawRect(Canvas, &TopLeft, &Paint);
  GfxCanvasRestore(Canvas);
  // With y pointing down, a clockwise quarter turn takes the offset (-5,-5) from the pivot to
  // (5,-5), so what would be at (5,5) lands at (15,5).
  EXPECT_EQ(GfxBitmapGetPixel(Target, 15, 5), 0xFF00FF00u);
  EXPECT_EQ(GfxBitmapGetPixel(Target, 5, 5), 0u);
  GfxCanvasSave(Canvas);
  GfxRect Clip = {0, 10, 5, 20};
  GfxCanvasClipRect(Canvas, &Clip);
  GfxRect Bounds;
  ASSERT_TRUE(GfxCanvasGetClipBounds(Canvas, &Bounds));
  EXPECT_EQ(Bounds.Top, 10);
  // Clear respects the clip: (2,15) inside it turns red, while (7,15) to its right stays
  // transparent.
  GfxCanvasClear(Canvas, 0xFFFF0000u);
  GfxCanvasRestore(Canvas);
  GfxCanvasRestore(Canvas);  // no matching save: nothing
  EXPECT_EQ(GfxCanvasSaveDepth(Canvas), 0);
  EXPECT_EQ(GfxBitmapGetPixel(Target, 2, 15), 0xFFFF0000u);
  EXPECT_EQ(GfxBitmapGetPixel(Target, 7, 15), 0u);
  // The clip ended with the restore, so this colour now reaches (7,15) as well.
  GfxCanvasDrawColor(Canvas, 0xFF0000FFu);
  EXPECT_EQ(GfxBitmapGetPixel(Target, 7, 15), 0xFF0000FFu);
  GfxCanvasDestroy(&Canvas);
  GfxBitmapDestroy(&Target);
}

TEST_F(GfxLayerTest, ACanvasLeftUnusableByABadTransformDrawsAgainAtTheNextCall) {
  GfxBitmap *Target = GfxBitmapCreate(10, 10);
  GfxCanvas *Canvas = GfxCanvasCreate(Target);
  GfxCanvasSave(Canvas);
  // Volatile makes the division happen at run time, so the compiler cannot fold or reject 0 / 0.
  volatile float Zero = 0;
  GfxCanvasTranslate(Canvas, Zero / Zero, 0);  // NaN: no inverse
  GfxPaint Paint;
  GfxPaintInitColor(&Paint, 0xFFFF0000u);
  GfxRect Rect = {0, 0, 5, 5};
  // The square appears at its plain coordinates, so recovery drops the bad transform rather than
  // skipping the drawing call.
  GfxCanvasDrawRect(Canvas, &Rect, &Paint);
  EXPECT_EQ(GfxBitmapGetPixel(Target, 2, 2), 0xFFFF0000u);
  // The save above was never restored, yet the depth is 0: recovery discards the saved states too.
  // Callers cannot count on their saves after such a failure.
  EXPECT_EQ(GfxCanvasSaveDepth(Canvas), 0);
  GfxCanvasDestroy(&Canvas);
  GfxBitmapDestroy(&Target);
}

TEST_F(GfxLayerTest, PathsRoundRectsAndStrokesCoverWhatTheyDescribe) {
  GfxBitmap *Target = GfxBitmapCreate(40, 40);
  GfxCanvas *Canvas = GfxCanvasCreate(Target);
  GfxPaint Paint;
  GfxPaintInitColor(&Paint, 0xFFFFFFFFu);
  GfxRect Plate = {0, 0, 20, 20};
  GfxCanvasDrawRoundRect(Canvas, &Plate, 8, 8, &Paint);
  // The corner arc is centred on (8,8) with radius 8. Even the nearest point of pixel (0,0), at
  // (1,1), is about 9.9 away, so the pixel gets no partial coverage at all.
  EXPECT_EQ(GfxBitmapGetPixel(Target, 0, 0), 0u);  // the corner is cut
  EXPECT_EQ(GfxBitmapGetPixel(Target, 10, 10), 0xFFFFFFFFu);
  GfxPath Path;
  GfxPathInit(&Path);
  GfxPathMoveTo(&Path, 20, 20);
  GfxPathLineTo(&Path, 40, 20);
  // The first pair of numbers is the control point, the second the end point. The curve bulges
  // towards (40,40) and closing the path adds the left side from (20,40) up to (20,20).
  GfxPathQuadTo(&Path, 40, 40, 20, 40);
  GfxPathClose(&Path);
  Paint.Color = 0xFFFF0000u;
  GfxCanvasDrawPath(Canvas, &Path, &Paint);
  EXPECT_EQ(GfxBitmapGetPixel(Target, 25, 25), 0xFFFF0000u);
  GfxPathFinish(&Path);
  Paint.Color = 0xFF00FF00u;
  // Without antialiasing each pixel is either fully covered or untouched, so exact colours can be
  // compared. A width of 2 about y = 30 covers rows 29 and 30, and row 32 stays clear.
  Paint.AntiAlias = FALSE;
  Paint.StrokeWidth = 2;
  GfxCanvasDrawLine(Canvas, 0, 30, 15, 30, &Paint);
  EXPECT_EQ(GfxBitmapGetPixel(Target, 7, 30), 0xFF00FF00u);
  EXPECT_EQ(GfxBitmapGetPixel(Target, 7, 32), 0u);
  GfxCanvasDestroy(&Canvas);
  GfxBitmapDestroy(&Target);
}

TEST_F(GfxLayerTest, LinearGradientShaderRunsBetweenItsColours) {
  // An odd width puts the centre of pixel 50 at 50.5, exactly halfway along the gradient, where
  // the value is 127.5, or about 0x80.
  GfxBitmap *Target = GfxBitmapCreate(101, 1);
  GfxCanvas *Canvas = GfxCanvasCreate(Target);
  GfxColor Colors[2] = {0xFF000000u, 0xFFFFFFFFu};
  // With no positions given, the two colours sit at the two ends.
  GfxShader *Shader = GfxShaderCreateLinear(0, 0, 101, 0, Colors, nullptr, 2, GfxTileClamp);
  ASSERT_NE(Shader, nullptr);
  GfxPaint Paint;
  GfxPaintInit(&Paint);
  Paint.Shader = Shader;
  GfxCanvasDrawPaint(Canvas, &Paint);
  // Colours are sampled at pixel centres, so the ends are not quite pure: 0.5 / 101 * 255 is about
  // 1 here, and 100.5 / 101 * 255 is about 254 (0xFE) at pixel 100.
  EXPECT_TRUE(ColorNear(GfxBitmapGetPixel(Target, 0, 0), 0xFF010101u, 2));
  EXPECT_TRUE(ColorNear(GfxBitmapGetPixel(Target, 50, 0), 0xFF808080u, 2));
  EXPECT_TRUE(ColorNear(GfxBitmapGetPixel(Target, 100, 0), 0xFFFEFEFEu, 2));
  GfxShaderDestroy(&Shader);
  // One colour is not enough for a gradient, so no shader is made.
  EXPECT_EQ(GfxShaderCreateLinear(0, 0, 1, 0, Colors, nullptr, 1, GfxTileClamp), nullptr);
  GfxCanvasDestroy(&Canvas);
  GfxBitmapDestroy(&Target);
}

// The alpha of the pixel, as the coverage a blur mask left there.
UINT32 AlphaAt(GfxBitmap *Bitmap, INT32 X, INT32 Y) { return GFX_COLOR_A(GfxBitmapGetPixel(Bitmap, X, Y)); }

TEST_F(GfxLayerTest, BlurMaskStylesShapeTheInsideAndOutside) {
  struct Case {
    GfxBlurStyle Style;
    bool InsideFull;   // the centre of the shape keeps full coverage
    bool InsideEmpty;  // ... or none
    bool Outside;      // coverage spreads past the edge
  } Cases[] = {
      {GfxBlurNormal, true, false, true},
      {GfxBlurSolid, true, false, true},
      {GfxBlurOuter, false, true, true},
      {GfxBlurInner, true, false, false},
  };
  for (const Case &C : Cases) {
    GfxBitmap *Target = GfxBitmapCreate(60, 60);
    GfxCanvas *Canvas = GfxCanvasCreate(Target);
    // The first field is the blur's sigma in pixels. The centre of the square is 10 pixels, over
    // three sigmas, from each edge, so the blur hardly dims it.
    GfxBlurMask Mask = {3.0f, C.Style};
    GfxPaint Paint;
    GfxPaintInitColor(&Paint, 0xFF000000u);
    Paint.BlurMask = &Mask;
    GfxRect Rect = {20, 20, 40, 40};
    GfxCanvasDrawRect(Canvas, &Rect, &Paint);
    // Names the style in any failure, since the probes are the same for all four cases.
    SCOPED_TRACE(static_cast<int>(C.Style));
    if (C.InsideFull) {
      EXPECT_GE(AlphaAt(Target, 30, 30), 250u);
    }
    if (C.InsideEmpty) {
      EXPECT_LE(AlphaAt(Target, 30, 30), 2u);
    }
    if (C.Outside) {
      // The centre of pixel 18 is 1.5 pixels, half a sigma, outside the edge at 20. An ideal
      // Gaussian leaves about 31 percent there, an alpha near 79, and the wide limits leave room
      // for approximations.
      EXPECT_GT(AlphaAt(Target, 18, 30), 20u);
      EXPECT_LT(AlphaAt(Target, 18, 30), 200u);
    } else {
      EXPECT_EQ(AlphaAt(Target, 18, 30), 0u);
    }
    // Almost six sigmas away on both axes, so every style must leave this pixel empty.
    EXPECT_EQ(AlphaAt(Target, 2, 2), 0u);
    // Just inside the edge the inner and normal styles fade, the solid style does not.
    if (C.Style == GfxBlurSolid) {
      EXPECT_EQ(AlphaAt(Target, 20, 30), 255u);
    }
    if (C.Style == GfxBlurInner || C.Style == GfxBlurNormal) {
      // The centre of pixel 20 is only half a pixel inside the edge, where a Gaussian is still
      // near 57 percent, an alpha of about 145.
      EXPECT_LT(AlphaAt(Target, 20, 30), 200u);
    }
    GfxCanvasDestroy(&Canvas);
    GfxBitmapDestroy(&Target);
  }
}

// Blurred masks are kept for shapes drawn again: whatever differs from a shape drawn before
// (its place within a pixel, size, corners, blur, stroke, the paint's alpha over a shader,
// the canvas transform, the clip), the pixels are those of a first drawing, and a kept
// mask dropped to make room for others is made again alike.
TEST_F(GfxLayerTest, AShapeBlurredAgainLooksAsWhenFirstBlurredWhateverChanged) {
  // Holds everything Draw needs for one picture, so a variant is simply a copy of Base with
  // something altered.
  struct Variant {
    const char *What;
    GfxRect Rect;
    float Corner;
    float Sigma;
    GfxBlurStyle Style;
    GfxPaintStyle Fill;
    float StrokeWidth;
    UINT32 ShaderAlpha;  // 0: no shader
    float Scale;
    GfxRect Clip;
  };
  const GfxRect Whole = {0, 0, 80, 60};
  const Variant Base = {"the first", {20, 15, 60, 45}, 0, 3.0f, GfxBlurNormal, GfxStyleFill, 0, 0, 1, Whole};
  std::vector<Variant> Variants;
  // Each variant starts from a fresh copy of Base, so changes do not pile up from one to the next.
  // A mismatch then points to the one property that was taken for equal.
  auto Add = [&](const char *What, auto Change) {
    Variant V = Base;
    V.What = What;
    Change(V);
    Variants.push_back(V);
  };
  // The only variant that matches Base entirely, so it covers reuse of a kept mask, while the
  // others cover telling shapes apart.
  Add("the same again", [](Variant &) {});
  Add("half a pixel right", [](Variant &V) { V.Rect.Left += 0.5f, V.Rect.Right += 0.5f; });
  Add("taller", [](Variant &V) { V.Rect.Bottom += 4; });
  Add("round corners", [](Variant &V) { V.Corner = 6; });
  Add("a wider blur", [](Variant &V) { V.Sigma = 4.0f; });
  Add("the outer style", [](Variant &V) { V.Style = GfxBlurOuter; });
  Add("stroked", [](Variant &V) { V.Fill = GfxStyleStroke; });
  Add("stroked wider", [](Variant &V) { V.Fill = GfxStyleStroke, V.StrokeWidth = 5; });
  Add("over a shader at half alpha", [](Variant &V) { V.ShaderAlpha = 128; });
  Add("over a shader at full alpha", [](Variant &V) { V.ShaderAlpha = 255; });
  Add("scaled", [](Variant &V) { V.Scale = 1.25f; });
  Add("clipped", [](Variant &V) { V.Clip = GfxRect{0, 0, 40, 60}; });
  auto Draw = [&](const Variant &V) {
    GfxBitmap *Target = GfxBitmapCreate(80, 60);
    GfxCanvas *Canvas = GfxCanvasCreate(Target);
    GfxColor Colors[2] = {0xFF0000FFu, 0xFFFF0000u};
    GfxShader *Shader = GfxShaderCreateLinear(0, 0, 80, 0, Colors, nullptr, 2, GfxTileClamp);
    GfxBlurMask Mask = {V.Sigma, V.Style};
    GfxPaint Paint;
    // Over a shader only the alpha of this colour counts. Without one the shape is opaque black.
    GfxPaintInitColor(&Paint, V.ShaderAlpha != 0 ? V.ShaderAlpha << 24 : 0xFF000000u);
    Paint.Shader = V.ShaderAlpha != 0 ? Shader : nullptr;
    Paint.Style = V.Fill;
    Paint.StrokeWidth = V.StrokeWidth;
    Paint.BlurMask = &Mask;
    // Clipping before scaling keeps the clip in target pixels whatever V.Scale is.
    GfxCanvasClipRect(Canvas, &V.Clip);
    GfxCanvasScale(Canvas, V.Scale, V.Scale);
    GfxCanvasDrawRoundRect(Canvas, &V.Rect, V.Corner, V.Corner, &Paint);
    // Drawing is completed before the pixels are read.
    GfxCanvasFlush(Canvas);
    const UINT32 *Pixels = GfxBitmapLockPixels(Target);
    // The pixels are copied out because the bitmap is destroyed before Draw returns.
    std::vector<UINT32> Out(Pixels, Pixels + 80 * 60);
    GfxBitmapUnlockPixels(Target);
    GfxShaderDestroy(&Shader);
    GfxCanvasDestroy(&Canvas);
    GfxBitmapDestroy(&Target);
    return Out;
  };
  // Empties the mask store, so that First is a true first drawing.
  GfxResetGlobals();
  const std::vector<UINT32> First = Draw(Base);
  for (const Variant &V : Variants) {
    SCOPED_TRACE(V.What);
    GfxResetGlobals();
    // The reference picture, made with nothing kept. Afterwards the store is emptied again and
    // Base drawn, so the next drawing of V meets a similar but different mask.
    const std::vector<UINT32> Fresh = Draw(V);
    GfxResetGlobals();
    (void)Draw(Base);  // only the base's mask is kept
    EXPECT_EQ(Draw(V), Fresh);
  }
  // Many other plates push the first one's mask out; drawn again it is made alike.
  for (int I = 0; I < 40; I++) {
    Variant V = Base;
    // Widths shrink in quarter pixels from a right edge of 59.75 down to 50, giving 40 different
    // shapes that each need a mask of their own.
    V.Rect.Right = Base.Rect.Right - 0.25f * (float)(I + 1);
    (void)Draw(V);
  }
  // Holds whether the first mask was still kept or had to be made again.
  EXPECT_EQ(Draw(Base), First);
}

// PNG bytes of a small picture, written by the 2D library.
std::vector<UINT8> MakePng(int Width, int Height, UINT32 Argb) {
  cairo_surface_t *Surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, Width, Height);
  cairo_t *Cr = cairo_create(Surface);
  // Cairo takes plain, unpremultiplied channels from 0 to 1 and premultiplies them itself when
  // painting.
  cairo_set_source_rgba(Cr, ((Argb >> 16) & 0xFF) / 255.0, ((Argb >> 8) & 0xFF) / 255.0, (Argb & 0xFF) / 255.0,
                        (Argb >> 24) / 255.0);
  cairo_paint(Cr);
  // The surface is reference counted, so it outlives the context that drew on it.
  cairo_destroy(Cr);
  std::vector<UINT8> Bytes;
  // Cairo hands over the file in several chunks, each appended in order. The callback has to be a
  // plain function without captures, so the vector travels through the closure pointer.
  cairo_surface_write_to_png_stream(
      Surface,
      [](void *Closure, const unsigned char *Data, unsigned int Length) {
        auto *Out = static_cast<std::vector<UINT8> *>(Closure);
        Out->insert(Out->end(), Data, Data + Length);
        return CAIRO_STATUS_SUCCESS;
      },
      &Bytes);
  cairo_surface_destroy(Surface);
  return Bytes;
}

TEST_F(GfxLayerTest, PngDecodesToPremultipliedPixelsAndHostileDataIsRefused) {
  std::vector<UINT8> Png = MakePng(3, 2, 0x80FF0000u);
  GfxBitmap *Bitmap = nullptr;
  ASSERT_EQ(GfxBitmapDecodePng(Png.data(), Png.size(), &Bitmap), EFI_SUCCESS);
  EXPECT_EQ(Bitmap->Width, 3);
  EXPECT_EQ(Bitmap->Height, 2);
  // Index 5 is the last pixel of the 3x2 picture, 1 * 3 + 2, so the rows must be stored without
  // gaps.
  EXPECT_TRUE(ColorNear(GfxBitmapLockPixels(Bitmap)[5], 0x80800000u));
  GfxBitmapDestroy(&Bitmap);

  std::vector<UINT8> Truncated(Png.begin(), Png.begin() + static_cast<std::ptrdiff_t>(Png.size() / 2));
  EXPECT_EQ(GfxBitmapDecodePng(Truncated.data(), Truncated.size(), &Bitmap), EFI_UNSUPPORTED);
  // A refusal leaves the output null, so callers can destroy it without checking the status.
  EXPECT_EQ(Bitmap, nullptr);
  std::vector<UINT8> Huge = Png;
  // The width starts at byte 16, after the 8-byte signature and the length and type of the header
  // chunk, and is stored high byte first.
  Huge[16] = 0x7F;  // width 0x7F000003
  EXPECT_EQ(GfxBitmapDecodePng(Huge.data(), Huge.size(), &Bitmap), EFI_UNSUPPORTED);
  // Twenty bytes end right after the width, in the middle of the header chunk.
  EXPECT_EQ(GfxBitmapDecodePng(Png.data(), 20, &Bitmap), EFI_UNSUPPORTED);
  EXPECT_EQ(GfxBitmapDecodePng(nullptr, 0, &Bitmap), EFI_INVALID_PARAMETER);
}

TEST_F(GfxLayerTest, CorruptedPngBytesAreDecodedOrRefusedButNeverOverrun) {
  std::vector<UINT8> Png = MakePng(5, 4, 0xFF336699u);
  // The 8 signature bytes are left intact, because damage there would end decoding before any
  // chunk is read.
  for (size_t At = 8; At < Png.size(); At++) {
    // 0xFF inverts the whole byte, while 0x80 changes only its top bit, which turns small lengths
    // and sizes into very large ones.
    for (UINT8 Flip : {static_cast<UINT8>(0xFF), static_cast<UINT8>(0x80)}) {
      std::vector<UINT8> Bad = Png;
      Bad[At] ^= Flip;
      GfxBitmap *Bitmap = nullptr;
      EFI_STATUS Status = GfxBitmapDecodePng(Bad.data(), Bad.size(), &Bitmap);
      ASSERT_TRUE(Status == EFI_SUCCESS || Status == EFI_UNSUPPORTED) << At;
      // Which of the two results a damaged byte gives is left open. What is fixed is that a bitmap
      // comes back exactly when the status is success.
      ASSERT_EQ(Bitmap != nullptr, Status == EFI_SUCCESS) << At;
      // After a refusal this passes a null bitmap, which Destroy has to accept.
      GfxBitmapDestroy(&Bitmap);
    }
  }
}

TEST_F(GfxLayerTest, BitmapSizesOutsideTheLimitsAreRefusedWithoutAllocating) {
  GfxBitmap Bitmap;
  EXPECT_EQ(GfxBitmapInit(&Bitmap, 0, 5, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(GfxBitmapInit(&Bitmap, GFX_MAX_DIMENSION + 1, 1, nullptr), EFI_INVALID_PARAMETER);
  // Makes the next allocation fail, so a valid size reaches the out-of-memory path.
  P().FailAllocationNumber(1);
  EXPECT_EQ(GfxBitmapInit(&Bitmap, 4, 4, nullptr), EFI_OUT_OF_RESOURCES);
  // Pixels must be null after a failed init, so that the Finish below has nothing to release.
  EXPECT_EQ(Bitmap.Pixels, nullptr);
  GfxBitmapFinish(&Bitmap);
}

}  // namespace
