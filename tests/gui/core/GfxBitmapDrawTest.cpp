// Unscaled copies of bitmaps onto whole pixels are done row by row by the canvas itself: each
// case draws the same source onto the same pattern once that way and once through the 2D
// library (the canvas shifted by half a pixel and the destination back by as much, which
// lands on the same pixels), and the two results must match to the bit.
#include <gtest/gtest.h>

#include <vector>

#include "gui/core/gfx/Gfx.h"
#include "tests/common/PlatformTest.h"

namespace {

constexpr INT32 W = 40;
constexpr INT32 H = 24;
constexpr INT32 SrcW = 32;
constexpr INT32 SrcH = 16;

struct DrawCase {
  const char *Name;
  BOOLEAN OpaqueSource;   // every source pixel opaque, and the bitmap says so
  GfxBlendMode Blend;
  GfxIRect Source;        // part of the source drawn
  float X, Y;             // where it lands (may reach past the target's edges)
  GfxRect Clip;           // a clip rectangle; empty: none
  BOOLEAN Paints;         // some pixel of the target changes
};

class GfxBitmapDrawTest : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    InitDriverLibrary();
  }

  // Every alpha from 0 to 255 over colours that vary with it, or opaque colours.
  static GfxBitmap *MakeSource(BOOLEAN Opaque) {
    std::vector<UINT32> Argb((size_t)SrcW * SrcH);
    for (INT32 I = 0; I < SrcW * SrcH; I++) {
      const UINT32 A = Opaque ? 0xFFu : (UINT32)(I * 7) & 0xFF;
      Argb[(size_t)I] = (A << 24) | (((UINT32)I * 37u & 0xFF) << 16) | (((UINT32)I * 91u & 0xFF) << 8) |
                        ((UINT32)I * 13u & 0xFF);
    }
    GfxBitmap *Bitmap = GfxBitmapCreate(SrcW, SrcH);
    if (Bitmap != nullptr) {
      EXPECT_EQ(GfxBitmapCopyFromArgb(Bitmap, Argb.data(), SrcW, SrcH), EFI_SUCCESS);
      GfxBitmapSetOpaque(Bitmap, Opaque);
    }
    return Bitmap;
  }

  // A target holding translucent and opaque pixels of many colours.
  static GfxBitmap *MakeTarget() {
    std::vector<UINT32> Argb((size_t)W * H);
    for (INT32 I = 0; I < W * H; I++) {
      const UINT32 A = (I % 3) == 0 ? 0xFFu : (UINT32)(I * 11) & 0xFF;
      Argb[(size_t)I] = (A << 24) | (((UINT32)I * 5u & 0xFF) << 16) | (((UINT32)I * 29u & 0xFF) << 8) |
                        ((UINT32)I * 53u & 0xFF);
    }
    GfxBitmap *Bitmap = GfxBitmapCreate(W, H);
    if (Bitmap != nullptr) {
      EXPECT_EQ(GfxBitmapCopyFromArgb(Bitmap, Argb.data(), W, H), EFI_SUCCESS);
    }
    return Bitmap;
  }

  // Draws the case onto a fresh target; Shift moves the canvas by half a pixel and the
  // destination back, which keeps the pixels but leaves the draw to the library.
  static GfxBitmap *Draw(const DrawCase &C, GfxBitmap *Source, BOOLEAN Shift) {
    GfxBitmap *Target = MakeTarget();
    GfxCanvas *Canvas = Target != nullptr ? GfxCanvasCreate(Target) : nullptr;
    if (Canvas == nullptr) {
      ADD_FAILURE() << "no canvas";
      GfxBitmapDestroy(&Target);
      return nullptr;
    }
    const float D = Shift ? 0.5f : 0.0f;
    GfxCanvasTranslate(Canvas, D, D);
    if (!GfxRectIsEmpty(&C.Clip)) {
      const GfxRect Clip = {C.Clip.Left - D, C.Clip.Top - D, C.Clip.Right - D, C.Clip.Bottom - D};
      GfxCanvasClipRect(Canvas, &Clip);
    }
    GfxPaint Paint;
    GfxPaintInitColor(&Paint, 0xFF000000u);
    Paint.Blend = C.Blend;
    const GfxRect Dest = {C.X - D, C.Y - D, C.X - D + (float)C.Source.Width, C.Y - D + (float)C.Source.Height};
    GfxCanvasDrawBitmapRect(Canvas, Source, &C.Source, &Dest, &Paint);
    GfxCanvasDestroy(&Canvas);
    return Target;
  }
};

TEST_F(GfxBitmapDrawTest, UnscaledCopiesOntoWholePixelsGiveTheLibrarysPixels) {
  const DrawCase Cases[] = {
      {"opaque copied whole", TRUE, GfxBlendSrcOver, {0, 0, SrcW, SrcH}, 4, 3, {0, 0, 0, 0}, TRUE},
      {"opaque part copied, clipped", TRUE, GfxBlendSrcOver, {5, 2, 20, 12}, 2, 6, {6, 4, 30, 15}, TRUE},
      {"opaque copied past the edges", TRUE, GfxBlendSrc, {0, 0, SrcW, SrcH}, -7, 14, {0, 0, 0, 0}, TRUE},
      {"translucent source copied", FALSE, GfxBlendSrc, {0, 0, SrcW, SrcH}, 1, 1, {10, 0, 20, H}, TRUE},
      {"clip outside the copy", FALSE, GfxBlendSrc, {0, 0, 8, 8}, 0, 0, {20, 12, 30, 20}, FALSE},
  };
  for (const DrawCase &C : Cases) {
    SCOPED_TRACE(C.Name);
    GfxBitmap *Source = MakeSource(C.OpaqueSource);
    ASSERT_NE(Source, nullptr);
    GfxBitmap *Direct = Draw(C, Source, FALSE);
    GfxBitmap *Library = Draw(C, Source, TRUE);
    ASSERT_NE(Direct, nullptr);
    ASSERT_NE(Library, nullptr);
    const UINT32 *A = GfxBitmapLockPixels(Direct);
    const UINT32 *B = GfxBitmapLockPixels(Library);
    GfxBitmap *Before = MakeTarget();
    ASSERT_NE(Before, nullptr);
    const UINT32 *P = GfxBitmapLockPixels(Before);
    INT32 Differ = 0, Changed = 0;
    for (INT32 I = 0; I < W * H; I++) {
      Differ += A[I] != B[I] ? 1 : 0;
      Changed += A[I] != P[I] ? 1 : 0;
    }
    EXPECT_EQ(Differ, 0);
    EXPECT_EQ(Changed > 0, C.Paints != FALSE);
    GfxBitmapUnlockPixels(Before);
    GfxBitmapDestroy(&Before);
    GfxBitmapUnlockPixels(Direct);
    GfxBitmapUnlockPixels(Library);
    GfxBitmapDestroy(&Direct);
    GfxBitmapDestroy(&Library);
    GfxBitmapDestroy(&Source);
  }
}

}  // namespace
