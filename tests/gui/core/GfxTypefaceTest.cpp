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

// Runs typefaces made from an in-memory font through glyph lookup, measuring, drawing and refusal
// of bad input. SetUp brings up the platform and driver library, then loads the font bytes into
// Font, from which each test creates the faces it needs. Drawing tests go from typeface to canvas
// to bitmap and judge the result by reading pixels back, often by comparing two bitmaps that must
// agree. Canvases are destroyed before the bitmaps they draw into, and Font outlives the faces
// built on it.
class GfxTypefaceTest : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    InitDriverLibrary();
    Font = fixture::ReadFont();
    // A skip raised in SetUp keeps the test body from running, so the tests can use Font.data()
    // and Font.begin() + 64 without checking for an empty vector.
    if (Font.empty()) {
      GTEST_SKIP() << "no fixture font at " << kFontPath;
    }
  }
  // Dark pixels (alpha above 128) in a column range of the bitmap.
  static int Inked(GfxBitmap *B, int X0, int X1) {
    int Count = 0;
    for (int Y = 0; Y < B->Height; Y++)
      for (int X = X0; X < X1; X++) Count += GFX_COLOR_A(GfxBitmapGetPixel(B, X, Y)) > 128;
    // The comparison yields 0 or 1, which is what gets added. Column X1 itself is left out, so
    // ranges 0 to 30 and 30 to 60 would not overlap.
    return Count;
  }
  std::vector<UINT8> Font;
};

TEST_F(GfxTypefaceTest, AFaceFromMemoryMapsCodePointsAndMeasuresWholePixelAdvances) {
  GfxTypeface *Face = nullptr;
  ASSERT_EQ(GfxTypefaceCreate(Font.data(), Font.size(), 0, &Face), EFI_SUCCESS);
  UINT32 A = GfxTypefaceGlyphIndex(Face, 'A');
  EXPECT_NE(A, 0u);
  // Index 0 stands for a missing glyph, so a code point the font does not map gives 0 instead of
  // an error.
  EXPECT_EQ(GfxTypefaceGlyphIndex(Face, 0x10FFFD), 0u);
  GfxFontMetrics M;
  ASSERT_TRUE(GfxTypefaceGetMetrics(Face, 20, &M));
  EXPECT_GT(M.Ascent, 15);
  EXPECT_LT(M.Ascent, 22);
  // Descent is a positive distance below the baseline, not a negative coordinate.
  EXPECT_GT(M.Descent, 3);
  GfxGlyphAdvance Small, Large;
  ASSERT_TRUE(GfxTypefaceGetAdvance(Face, 12, A, &Small));
  ASSERT_TRUE(GfxTypefaceGetAdvance(Face, 24, A, &Large));
  // Advances are 16.16 fixed point, so 65536 is one pixel: an advance of 8 pixels is 524288 and
  // leaves no remainder here.
  EXPECT_EQ(Small.Advance % 65536, 0);  // whole pixels, as the text layout adds them up
  EXPECT_GT(Large.Advance, Small.Advance);
  // TrueType counts its glyphs in 16 bits, so this index cannot exist in the face and the call has
  // to report failure.
  EXPECT_FALSE(GfxTypefaceGetAdvance(Face, 12, 0xFFFFFF, &Small));
  EXPECT_FALSE(GfxTypefaceGetMetrics(Face, 0, &M));
  // Destroy takes the address of the pointer so that it can clear it, which the next line checks.
  GfxTypefaceDestroy(&Face);
  EXPECT_EQ(Face, nullptr);
}

TEST_F(GfxTypefaceTest, GlyphsAreDrawnWhereTheyArePlacedAndBlurMasksSpreadThem) {
  GfxTypeface *Face = nullptr;
  ASSERT_EQ(GfxTypefaceCreate(Font.data(), Font.size(), 0, &Face), EFI_SUCCESS);
  GfxBitmap *Target = GfxBitmapCreate(80, 40);
  GfxCanvas *Canvas = GfxCanvasCreate(Target);
  UINT32 H = GfxTypefaceGlyphIndex(Face, 'H');
  // The glyph is given by index and pen position: X 4 and baseline Y 30, so the H stands above row
  // 30.
  GfxGlyph Glyph = {H, 4, 30};
  GfxPaint Paint;
  GfxPaintInitColor(&Paint, 0xFF000000u);
  GfxCanvasDrawGlyphs(Canvas, Face, 24, &Glyph, 1, &Paint);
  EXPECT_GT(Inked(Target, 0, 30), 30);
  // This also proves the right half blank before the second draw, so the soft pixels counted there
  // later come from the blurred glyph alone.
  EXPECT_EQ(Inked(Target, 40, 80), 0);
  // The same glyph further right, blurred: ink becomes soft coverage around it.
  GfxBlurMask Blur = {2.0f, GfxBlurNormal};
  // The paint holds a pointer to Blur, so Blur has to stay alive until the draw call below has
  // returned.
  Paint.BlurMask = &Blur;
  Glyph.X = 44;
  GfxCanvasDrawGlyphs(Canvas, Face, 24, &Glyph, 1, &Paint);
  int Soft = 0;
  for (int Y = 0; Y < 40; Y++)
    for (int X = 40; X < 80; X++) {
      UINT32 A = GFX_COLOR_A(GfxBitmapGetPixel(Target, X, Y));
      // Counts partial coverage: alpha 11 to 199 leaves out both the nearly empty surroundings and
      // the solid core of the strokes.
      Soft += A > 10 && A < 200;
    }
  EXPECT_GT(Soft, 40);
  GfxCanvasDestroy(&Canvas);
  GfxBitmapDestroy(&Target);
  GfxTypefaceDestroy(&Face);
}

// Glyphs placed along a baseline from X0, Step apart (0: by their measured advances).
static std::vector<GfxGlyph> PlaceText(GfxTypeface *Face, float Size, const char *Text, float X0, float Step) {
  std::vector<GfxGlyph> Glyphs;
  float X = X0;
  for (const char *C = Text; *C != 0; C++) {
    // Going through unsigned char keeps a byte above 127 from being sign-extended into a huge code
    // point.
    GfxGlyph G = {GfxTypefaceGlyphIndex(Face, (UINT32)(unsigned char)*C), X, 30.0f};
    Glyphs.push_back(G);
    // Zeroed because the result of the measuring call is not checked; an advance that is not
    // filled in then adds nothing to X.
    GfxGlyphAdvance Advance = {0, 0, 0};
    GfxTypefaceGetAdvance(Face, Size, G.Index, &Advance);
    // Dividing by 65536 turns the 16.16 advance into pixels, so 589824 moves the pen by 9. A
    // positive Step replaces the measured advance and can push glyphs into each other.
    X += Step > 0 ? Step : (float)Advance.Advance / 65536.0f;
  }
  return Glyphs;
}

// Draws the same run once as a whole and once glyph by glyph. Any shortcut taken for a whole run,
// such as merging coverage, must leave the pixels exactly as separate draws would.
TEST_F(GfxTypefaceTest, GlyphsDrawnInOneCallMatchThemDrawnOneByOneByteForByte) {
  GfxTypeface *Face = nullptr;
  ASSERT_EQ(GfxTypefaceCreate(Font.data(), Font.size(), 0, &Face), EFI_SUCCESS);
  struct Case {
    const char *Name;
    const char *Text;
    float Size, Step, Scale;
    GfxColor Color;
  };
  // Steps smaller than the glyphs make their ink overlap. With a translucent colour such as
  // 0x80FF2000 an overlapped pixel is blended twice, so a run that blended the joint shape once
  // would come out different.
  const Case Cases[] = {
      {"a line by its advances", "Wavy fjord, Tybalt!", 15, 0, 1, 0xFF202020u},
      {"glyphs whose ink meets", "AVAWffjjTy", 18, 6, 1, 0xFFFFFFFFu},
      {"translucent ink laid over itself", "mmWWoo", 20, 5, 1, 0x80FF2000u},
      {"a scaled page", "Wavy fjord, Tybalt!", 15, 0, 1.40625f, 0xFF000000u},
      {"a scaled page, ink meeting", "AVAWffjjTy", 13, 5, 1.40625f, 0xC0003080u},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    // The half pixel in the start position keeps the pens off whole pixels. At scale 1.40625 the
    // first pen lands at 4.921875 and the baseline at 42.1875, inside the 60 rows.
    const std::vector<GfxGlyph> Glyphs = PlaceText(Face, C.Size, C.Text, 3.5f, C.Step);
    GfxBitmap *Together = GfxBitmapCreate(420, 60);
    GfxBitmap *Alone = GfxBitmapCreate(420, 60);
    ASSERT_TRUE(Together != nullptr && Alone != nullptr);
    GfxCanvas *A = GfxCanvasCreate(Together);
    GfxCanvas *B = GfxCanvasCreate(Alone);
    GfxCanvasScale(A, C.Scale, C.Scale);
    GfxCanvasScale(B, C.Scale, C.Scale);
    GfxPaint Paint;
    GfxPaintInitColor(&Paint, C.Color);
    GfxCanvasDrawGlyphs(A, Face, C.Size, Glyphs.data(), (UINT32)Glyphs.size(), &Paint);
    for (const GfxGlyph &G : Glyphs) {
      GfxCanvasDrawGlyphs(B, Face, C.Size, &G, 1, &Paint);
    }
    GfxCanvasDestroy(&A);
    GfxCanvasDestroy(&B);
    int Differ = 0, Ink = 0;
    for (int Y = 0; Y < 60; Y++)
      for (int X = 0; X < 420; X++) {
        // Whole 32-bit pixels are compared, so a difference in alpha alone counts too.
        Differ += GfxBitmapGetPixel(Together, X, Y) != GfxBitmapGetPixel(Alone, X, Y);
        Ink += GfxBitmapGetPixel(Alone, X, Y) != 0;
      }
    EXPECT_EQ(Differ, 0);
    // Guards against two blank bitmaps passing as equal.
    EXPECT_GT(Ink, 100);
    GfxBitmapDestroy(&Together);
    GfxBitmapDestroy(&Alone);
  }
  GfxTypefaceDestroy(&Face);
}

TEST_F(GfxTypefaceTest, MeasuringAtOtherSizesBetweenDrawsLeavesTheDrawnSizeAlone) {
  // Both faces come from the same bytes. Measured is asked for sizes between its draws while Plain
  // just draws, so a size left behind by measuring shows up as a pixel difference.
  GfxTypeface *Measured = nullptr, *Plain = nullptr;
  ASSERT_EQ(GfxTypefaceCreate(Font.data(), Font.size(), 0, &Measured), EFI_SUCCESS);
  ASSERT_EQ(GfxTypefaceCreate(Font.data(), Font.size(), 0, &Plain), EFI_SUCCESS);
  GfxBitmap *First = GfxBitmapCreate(120, 50);
  GfxBitmap *Second = GfxBitmapCreate(120, 50);
  ASSERT_TRUE(First != nullptr && Second != nullptr);
  GfxPaint Paint;
  GfxPaintInitColor(&Paint, 0xFF000000u);
  // Indexes looked up in Measured are valid for Plain as well, because both faces hold the same
  // font.
  const UINT32 Glyphs[] = {GfxTypefaceGlyphIndex(Measured, 'H'), GfxTypefaceGlyphIndex(Measured, 'Q'),
                           GfxTypefaceGlyphIndex(Measured, 'g')};
  GfxCanvas *A = GfxCanvasCreate(First);
  GfxCanvas *B = GfxCanvasCreate(Second);
  float X = 4;
  for (UINT32 Glyph : Glyphs) {
    // A glyph measured at a size of its own just before it is first drawn at 24.
    GfxGlyphAdvance Advance;
    ASSERT_TRUE(GfxTypefaceGetAdvance(Measured, 9, Glyph, &Advance));
    GfxFontMetrics Metrics;
    // Sizes 9 and 31 lie on either side of the drawn 24, so a leaked size would make the glyph
    // visibly smaller or larger.
    ASSERT_TRUE(GfxTypefaceGetMetrics(Measured, 31, &Metrics));
    GfxGlyph G = {Glyph, X, 36};
    GfxCanvasDrawGlyphs(A, Measured, 24, &G, 1, &Paint);
    GfxCanvasDrawGlyphs(B, Plain, 24, &G, 1, &Paint);
    // Pens at 4, 34 and 64 keep the three glyphs apart and inside the 120 columns.
    X += 30;
  }
  GfxCanvasDestroy(&A);
  GfxCanvasDestroy(&B);
  int Differ = 0;
  for (int Y = 0; Y < 50; Y++)
    for (int Px = 0; Px < 120; Px++) Differ += GfxBitmapGetPixel(First, Px, Y) != GfxBitmapGetPixel(Second, Px, Y);
  EXPECT_EQ(Differ, 0);
  EXPECT_GT(Inked(First, 0, 120), 60);
  // The measures stay those of a face that only measures.
  GfxGlyphAdvance Drawn, Fresh;
  GfxTypeface *Measuring = nullptr;
  ASSERT_EQ(GfxTypefaceCreate(Font.data(), Font.size(), 0, &Measuring), EFI_SUCCESS);
  // Size 17 has not been used on either face in this test, so both have to measure it anew, one
  // after drawing and one without having drawn.
  ASSERT_TRUE(GfxTypefaceGetAdvance(Measured, 17, Glyphs[1], &Drawn));
  ASSERT_TRUE(GfxTypefaceGetAdvance(Measuring, 17, Glyphs[1], &Fresh));
  EXPECT_EQ(Drawn.Advance, Fresh.Advance);
  GfxTypefaceDestroy(&Measuring);
  GfxBitmapDestroy(&First);
  GfxBitmapDestroy(&Second);
  GfxTypefaceDestroy(&Measured);
  GfxTypefaceDestroy(&Plain);
}

TEST_F(GfxTypefaceTest, BytesThatAreNoFontAreRefused) {
  GfxTypeface *Face = nullptr;
  std::vector<UINT8> Junk(4096, 0x5A);
  EXPECT_EQ(GfxTypefaceCreate(Junk.data(), Junk.size(), 0, &Face), EFI_UNSUPPORTED);
  EXPECT_EQ(Face, nullptr);
  // A TrueType file starts with a 12-byte header and 16-byte table records, so 64 bytes begin like
  // a real font but hold three whole records and no table data.
  std::vector<UINT8> Head(Font.begin(), Font.begin() + 64);
  EXPECT_EQ(GfxTypefaceCreate(Head.data(), Head.size(), 0, &Face), EFI_UNSUPPORTED);
  EXPECT_EQ(GfxTypefaceCreate(Font.data(), Font.size(), 7, &Face), EFI_UNSUPPORTED);  // no such face
  // Null data with a non-zero size is a caller's mistake and has its own status, apart from bytes
  // that are not a usable font.
  EXPECT_EQ(GfxTypefaceCreate(nullptr, 10, 0, &Face), EFI_INVALID_PARAMETER);
}

}  // namespace
