// The emulated HII Font protocol: glyph widths and images.
#include "tests/emu/hii_fixtures.h"

namespace hiitest {
namespace {

// Asks the emulated Font protocol for single glyphs and checks the status, size, baseline and
// pixels that come back. The Glyph helper passes no display info, expects a cell 19 rows high with
// its baseline at 15, frees the image and reduces the call to a status and width pair, which the
// width tests compare. The tests that need pixels or refused arguments call GetGlyph themselves.
// One of them first registers a hand-built simple font package, so its glyphs take part in the
// lookup.
class HiiFontTest : public HiiTest {
 protected:
  // GetGlyph's status and image width (0 without an image); the image is freed with one FreePool.
  std::pair<EFI_STATUS, unsigned> Glyph(CHAR16 C) {
    // Has to start out null, because GetGlyph refuses an output pointer that already holds
    // something.
    EFI_IMAGE_OUTPUT *Image = nullptr;
    UINTN Baseline = 0;
    EFI_STATUS Status = Font()->GetGlyph(Font(), C, nullptr, &Image, &Baseline);
    unsigned Width = 0;
    if (Image != nullptr) {
      Width = Image->Width;
      EXPECT_EQ(Image->Height, 19);
      EXPECT_NE(Image->Image.Bitmap, nullptr);
      EXPECT_EQ(Baseline, 15u);
      BS()->FreePool(Image);
    }
    return {Status, Width};
  }
};

TEST_F(HiiFontTest, GlyphWidthsAreNarrowOrWideByCodePointAndUnknownForCodePointsWithoutAGlyph) {
  struct Case {
    CHAR16 Char;
    EFI_STATUS Status;
    // An unknown glyph still expects width 8: by default it comes with an image as well as the
    // warning status.
    unsigned Width;
  } Cases[] = {
      {u'A', EFI_SUCCESS, 8},     {u' ', EFI_SUCCESS, 8},     {0x00E9, EFI_SUCCESS, 8},  {0x0416, EFI_SUCCESS, 8},
      {0x4E2D, EFI_SUCCESS, 16},  {0x3042, EFI_SUCCESS, 16},  {0xAC00, EFI_SUCCESS, 16}, {0xFF21, EFI_SUCCESS, 16},
      {0x1100, EFI_SUCCESS, 16},  {0xFF61, EFI_SUCCESS, 8},   {0x0000, EFI_WARN_UNKNOWN_GLYPH, 8},
      {0x000D, EFI_WARN_UNKNOWN_GLYPH, 8},                    {0x0085, EFI_WARN_UNKNOWN_GLYPH, 8},
      {0xD800, EFI_WARN_UNKNOWN_GLYPH, 8},                    {0xE000, EFI_WARN_UNKNOWN_GLYPH, 8},
      {0xFFFF, EFI_WARN_UNKNOWN_GLYPH, 8},
  };
  for (auto &C : Cases) {
    auto Got = Glyph(C.Char);
    EXPECT_EQ(Got.first, C.Status) << std::hex << (unsigned)C.Char;
    EXPECT_EQ(Got.second, C.Width) << std::hex << (unsigned)C.Char;
  }
}

TEST_F(HiiFontTest, UnknownGlyphsCanComeWithoutAnImage) {
  Hii.SetUnknownGlyphWithoutImage(true);
  // Width 0 is the helper's value for an image pointer that stayed null.
  EXPECT_EQ(Glyph(0xE000), std::make_pair(EFI_WARN_UNKNOWN_GLYPH, 0u));
  EXPECT_EQ(Glyph(u'A'), std::make_pair(EFI_SUCCESS, 8u));
}

TEST_F(HiiFontTest, GlyphsOfARegisteredSimpleFontWinWithTheirOwnPixels) {
  // The body is two counts, then 22 bytes for a narrow glyph (2 + 1 + 19) and 44 for a wide one (2
  // + 1 + 19 + 19 + 3).
  Bytes Body;
  Put16(&Body, 1);  // narrow: U+4E2D drawn narrow, one row set
  Put16(&Body, 1);  // wide: 'W'
  Put16(&Body, 0x4E2D);
  Body.push_back(0);
  for (int Row = 0; Row < 19; Row++) Body.push_back(Row == 4 ? 0x81 : 0);
  Put16(&Body, u'W');
  Body.push_back(EFI_GLYPH_WIDE);
  for (int Row = 0; Row < 19; Row++) Body.push_back(0);
  for (int Row = 0; Row < 19; Row++) Body.push_back(Row == 0 ? 0x01 : 0);
  // Padding that fills the wide glyph up to its full 44 bytes.
  Body.insert(Body.end(), 3, 0);
  EFI_HII_HANDLE Handle;
  ASSERT_EQ(NewList(List(G(1), {Package(EFI_HII_PACKAGE_SIMPLE_FONTS, Body)}), nullptr, &Handle), EFI_SUCCESS);

  // U+4E2D is 16 wide in the table above, so 8 shows that the registered glyph was used.
  EXPECT_EQ(Glyph(0x4E2D), std::make_pair(EFI_SUCCESS, 8u));
  EXPECT_EQ(Glyph(u'W'), std::make_pair(EFI_SUCCESS, 16u));

  EFI_FONT_DISPLAY_INFO Info{};
  // Pixels are ordered blue, green, red, so foreground Red is 3 and each background channel is 9.
  Info.ForegroundColor = {1, 2, 3, 0};
  Info.BackgroundColor = {9, 9, 9, 0};
  EFI_IMAGE_OUTPUT *Image = nullptr;
  ASSERT_EQ(Font()->GetGlyph(Font(), 0x4E2D, &Info, &Image, nullptr), EFI_SUCCESS);
  EXPECT_EQ(Image->Image.Bitmap[4 * 8 + 0].Red, 3);    // bit 7: leftmost
  EXPECT_EQ(Image->Image.Bitmap[4 * 8 + 7].Red, 3);    // bit 0: rightmost
  EXPECT_EQ(Image->Image.Bitmap[4 * 8 + 1].Red, 9);
  EXPECT_EQ(Image->Image.Bitmap[5 * 8 + 0].Blue, 9);
  BS()->FreePool(Image);
  Image = nullptr;
  ASSERT_EQ(Font()->GetGlyph(Font(), u'W', &Info, &Image, nullptr), EFI_SUCCESS);
  EXPECT_EQ(Image->Image.Bitmap[15].Red, 3);  // row 0, the second column's bit 0
  EXPECT_EQ(Image->Image.Bitmap[7].Red, 9);
  BS()->FreePool(Image);
}

TEST_F(HiiFontTest, GetGlyphRefusesAnOutputThatIsNotEmptyAndFailsCleanlyWithoutPool) {
  EFI_IMAGE_OUTPUT Dummy{};
  EFI_IMAGE_OUTPUT *Image = &Dummy;
  EXPECT_EQ(Font()->GetGlyph(Font(), u'A', nullptr, &Image, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Font()->GetGlyph(Font(), u'A', nullptr, nullptr, nullptr), EFI_INVALID_PARAMETER);
  P().FailAllocationNumber(1);
  // Cleared so that the call can fail only for lack of pool, not for a non-empty output.
  Image = nullptr;
  EXPECT_EQ(Font()->GetGlyph(Font(), u'A', nullptr, &Image, nullptr), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(Image, nullptr);
}

}  // namespace
}  // namespace hiitest
