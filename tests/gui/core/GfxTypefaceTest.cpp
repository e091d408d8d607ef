// Typefaces of the graphics layer: measuring with FreeType and drawing glyphs, with the
// DejaVu Sans fixture.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "gui/core/gfx/Gfx.h"
#include "tests/common/FixtureFont.h"
#include "tests/common/PlatformTest.h"

namespace {

using fixture::kFontPath;

class GfxTypefaceTest : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    InitDriverLibrary();
    Font = fixture::ReadFont();
    if (Font.empty()) {
      GTEST_SKIP() << "no fixture font at " << kFontPath;
    }
  }
  // Dark pixels (alpha above 128) in a column range of the bitmap.
  static int Inked(GfxBitmap *B, int X0, int X1) {
    int Count = 0;
    for (int Y = 0; Y < B->Height; Y++)
      for (int X = X0; X < X1; X++) Count += GFX_COLOR_A(GfxBitmapGetPixel(B, X, Y)) > 128;
    return Count;
  }
  std::vector<UINT8> Font;
};

TEST_F(GfxTypefaceTest, AFaceFromMemoryMapsCodePointsAndMeasuresWholePixelAdvances) {
  GfxTypeface *Face = nullptr;
  ASSERT_EQ(GfxTypefaceCreate(Font.data(), Font.size(), 0, &Face), EFI_SUCCESS);
  UINT32 A = GfxTypefaceGlyphIndex(Face, 'A');
  EXPECT_NE(A, 0u);
  EXPECT_EQ(GfxTypefaceGlyphIndex(Face, 0x10FFFD), 0u);
  GfxFontMetrics M;
  ASSERT_TRUE(GfxTypefaceGetMetrics(Face, 20, &M));
  EXPECT_GT(M.Ascent, 15);
  EXPECT_LT(M.Ascent, 22);
  EXPECT_GT(M.Descent, 3);
  GfxGlyphAdvance Small, Large;
  ASSERT_TRUE(GfxTypefaceGetAdvance(Face, 12, A, &Small));
  ASSERT_TRUE(GfxTypefaceGetAdvance(Face, 24, A, &Large));
  EXPECT_EQ(Small.Advance % 65536, 0);  // whole pixels, as the text layout adds them up
  EXPECT_GT(Large.Advance, Small.Advance);
  EXPECT_FALSE(GfxTypefaceGetAdvance(Face, 12, 0xFFFFFF, &Small));
  EXPECT_FALSE(GfxTypefaceGetMetrics(Face, 0, &M));
  GfxTypefaceDestroy(&Face);
  EXPECT_EQ(Face, nullptr);
}

TEST_F(GfxTypefaceTest, GlyphsAreDrawnWhereTheyArePlacedAndBlurMasksSpreadThem) {
  GfxTypeface *Face = nullptr;
  ASSERT_EQ(GfxTypefaceCreate(Font.data(), Font.size(), 0, &Face), EFI_SUCCESS);
  GfxBitmap *Target = GfxBitmapCreate(80, 40);
  GfxCanvas *Canvas = GfxCanvasCreate(Target);
  UINT32 H = GfxTypefaceGlyphIndex(Face, 'H');
  GfxGlyph Glyph = {H, 4, 30};
  GfxPaint Paint;
  GfxPaintInitColor(&Paint, 0xFF000000u);
  GfxCanvasDrawGlyphs(Canvas, Face, 24, &Glyph, 1, &Paint);
  EXPECT_GT(Inked(Target, 0, 30), 30);
  EXPECT_EQ(Inked(Target, 40, 80), 0);
  // The same glyph further right, blurred: ink becomes soft coverage around it.
  GfxBlurMask Blur = {2.0f, GfxBlurNormal};
  Paint.BlurMask = &Blur;
  Glyph.X = 44;
  GfxCanvasDrawGlyphs(Canvas, Face, 24, &Glyph, 1, &Paint);
  int Soft = 0;
  for (int Y = 0; Y < 40; Y++)
    for (int X = 40; X < 80; X++) {
      UINT32 A = GFX_COLOR_A(GfxBitmapGetPixel(Target, X, Y));
      Soft += A > 10 && A < 200;
    }
  EXPECT_GT(Soft, 40);
  GfxCanvasDestroy(&Canvas);
  GfxBitmapDestroy(&Target);
  GfxTypefaceDestroy(&Face);
}

TEST_F(GfxTypefaceTest, BytesThatAreNoFontAreRefused) {
  GfxTypeface *Face = nullptr;
  std::vector<UINT8> Junk(4096, 0x5A);
  EXPECT_EQ(GfxTypefaceCreate(Junk.data(), Junk.size(), 0, &Face), EFI_UNSUPPORTED);
  EXPECT_EQ(Face, nullptr);
  std::vector<UINT8> Head(Font.begin(), Font.begin() + 64);
  EXPECT_EQ(GfxTypefaceCreate(Head.data(), Head.size(), 0, &Face), EFI_UNSUPPORTED);
  EXPECT_EQ(GfxTypefaceCreate(Font.data(), Font.size(), 7, &Face), EFI_UNSUPPORTED);  // no such face
  EXPECT_EQ(GfxTypefaceCreate(nullptr, 10, 0, &Face), EFI_INVALID_PARAMETER);
}

}  // namespace
