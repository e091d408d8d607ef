// The emulated HII Font protocol's StringToImage: rows, wrapping, clipping and pixels of
// text drawn with the outline font.
#include <algorithm>
#include <string>
#include <vector>

#include "emu/GraphicsOutput.h"
#include "tests/emu/hii_fixtures.h"

namespace hiitest {
namespace {

// Draws strings through StringToImage and checks the rows, character columns and pixels that
// result. Draw makes the call, copies the row array into a Rendered and frees the pool copy, while
// an image the call creates stays with the test, which frees it. WidthOf measures a text on one
// line, so expectations are relative to the font's own widths and not fixed numbers. Tests either
// pass a null image pointer to get a new image, or supply their own pixels, prefilled with a known
// colour where untouched areas matter. The value here marks a character that was not drawn.
constexpr UINTN kNoColumn = ~(UINTN)0;
const EFI_GRAPHICS_OUTPUT_BLT_PIXEL kGrey = {0x98, 0x98, 0x98, 0};
// Channels are in the order blue, green, red, so this one reads 0x102080 when packed with red on
// top.
const EFI_GRAPHICS_OUTPUT_BLT_PIXEL kBlue = {0x80, 0x20, 0x10, 0};
const EFI_GRAPHICS_OUTPUT_BLT_PIXEL kRed = {0x00, 0x00, 0xFF, 0};

// The reserved byte is left out of the comparison.
bool Same(const EFI_GRAPHICS_OUTPUT_BLT_PIXEL &A, const EFI_GRAPHICS_OUTPUT_BLT_PIXEL &B) {
  return A.Blue == B.Blue && A.Green == B.Green && A.Red == B.Red;
}

// One call's outcome: status, rows and the column of every character.
struct Rendered {
  EFI_STATUS Status = EFI_SUCCESS;
  std::vector<EFI_HII_ROW_INFO> Rows;
  std::vector<UINTN> Columns;
};

class HiiFontStringTest : public HiiTest {
 protected:
  // With all three SYS bits set, the system font, size and style apply and only the colours come
  // from Info. A test that wants its own FontSize has to drop the SYS_SIZE bit.
  EFI_FONT_DISPLAY_INFO Colours(EFI_GRAPHICS_OUTPUT_BLT_PIXEL Fore, EFI_GRAPHICS_OUTPUT_BLT_PIXEL Back) {
    EFI_FONT_DISPLAY_INFO Info{};
    Info.ForegroundColor = Fore;
    Info.BackgroundColor = Back;
    Info.FontInfoMask = EFI_FONT_INFO_SYS_FONT | EFI_FONT_INFO_SYS_SIZE | EFI_FONT_INFO_SYS_STYLE;
    return Info;
  }
  Rendered Draw(const std::u16string &Text, EFI_HII_OUT_FLAGS Flags, EFI_IMAGE_OUTPUT **Blt, UINTN X = 0, UINTN Y = 0,
                const EFI_FONT_DISPLAY_INFO *Info = nullptr) {
    Rendered R;
    // StringToImage takes a non-const string, so it gets a private copy.
    std::u16string Copy = Text;
    EFI_HII_ROW_INFO *Rows = nullptr;
    UINTN Count = 0;
    // There is one slot more than there are characters, to leave room for the terminator. The
    // filler 0x5A5A is neither 0 nor kNoColumn, so an entry the call never wrote does not pass for
    // either.
    R.Columns.assign(Text.size() + 1, 0x5A5A);
    R.Status = Font()->StringToImage(Font(), Flags, Copy.data(), Info, Blt, X, Y, &Rows, &Count, R.Columns.data());
    // Drops the terminator's slot, so Columns lines up with Text index by index.
    R.Columns.pop_back();
    if (Rows != nullptr) {
      R.Rows.assign(Rows, Rows + Count);
      // The row array comes from pool and belongs to the caller, so it is freed once its Count
      // entries are copied.
      BS()->FreePool(Rows);
    }
    return R;
  }
  // The width of Text on one line of a new image.
  UINTN WidthOf(const std::u16string &Text) {
    EFI_IMAGE_OUTPUT *Image = nullptr;
    Rendered R = Draw(Text, 0, &Image);
    EXPECT_EQ(R.Status, EFI_SUCCESS);
    UINTN Width = Image != nullptr ? Image->Width : 0;
    if (Image != nullptr) BS()->FreePool(Image);
    return Width;
  }
  // Columns of the image holding a pixel other than Back in rows [Top, Bottom).
  static std::pair<long, long> InkColumns(const EFI_IMAGE_OUTPUT &Image, EFI_GRAPHICS_OUTPUT_BLT_PIXEL Back,
                                          unsigned Top, unsigned Bottom) {
    // Both stay -1 when every pixel looked at equals Back, which lets a caller tell "no ink" from
    // ink in column 0.
    long First = -1, Last = -1;
    for (unsigned Y = Top; Y < Bottom && Y < Image.Height; Y++)
      for (unsigned X = 0; X < Image.Width; X++)
        if (!Same(Image.Image.Bitmap[Y * Image.Width + X], Back)) {
          if (First < 0 || X < First) First = X;
          Last = std::max(Last, (long)X);
        }
    return {First, Last};
  }
};

TEST_F(HiiFontStringTest, AOneLineTextGetsANewImageOfItsWidthAndNineteenRowsInItsColours) {
  EFI_FONT_DISPLAY_INFO Info = Colours(kGrey, kBlue);
  EFI_IMAGE_OUTPUT *Image = nullptr;
  Rendered R = Draw(u"Please press DEL", EFI_HII_OUT_FLAG_WRAP, &Image, 0, 0, &Info);
  ASSERT_EQ(R.Status, EFI_SUCCESS);
  ASSERT_NE(Image, nullptr);
  ASSERT_EQ(R.Rows.size(), 1u);
  EXPECT_EQ(R.Rows[0].StartIndex, 0u);
  // EndIndex is inclusive: the text has 16 characters, so the last one is 15.
  EXPECT_EQ(R.Rows[0].EndIndex, 15u);
  EXPECT_EQ(R.Rows[0].LineHeight, 19u);
  EXPECT_EQ(R.Rows[0].BaselineOffset, 15u);
  EXPECT_EQ(Image->Width, R.Rows[0].LineWidth);
  EXPECT_EQ(Image->Height, 19);
  // A proportional font: wider than 5 pixels a character, narrower than 10; 'l' narrower than 'D'.
  EXPECT_GT(Image->Width, 16 * 5);
  // For these 16 characters the width has to lie strictly between 80 and 160.
  EXPECT_LT(Image->Width, 16 * 10);
  EXPECT_LT(WidthOf(u"l"), WidthOf(u"D"));
  // Columns rise from 0 and the blank has one too.
  EXPECT_EQ(R.Columns[0], 0u);
  for (size_t I = 1; I < R.Columns.size(); I++) EXPECT_GT(R.Columns[I], R.Columns[I - 1]) << I;
  // The stem of 'P' is drawn in the foreground; the top row and the corners are background;
  // ink stays between the cap line and the descender.
  const EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Px = Image->Image.Bitmap;
  // One pixel of exactly the foreground colour is enough, so blended pixels at the edges of a
  // stroke do not matter. The search covers rows 4 to 14 and columns 0 to 3, where the stem of the
  // first letter lies.
  bool FullInk = false;
  for (unsigned Y = 4; Y < 15; Y++)
    for (unsigned X = 0; X < 4; X++) FullInk |= Same(Px[Y * Image->Width + X], kGrey);
  EXPECT_TRUE(FullInk);
  for (unsigned X = 0; X < Image->Width; X++) EXPECT_TRUE(Same(Px[X], kBlue)) << X;
  EXPECT_TRUE(Same(Px[18 * Image->Width + Image->Width - 1], kBlue));
  auto Ink = InkColumns(*Image, kBlue, 0, 19);
  // Fails when nothing was drawn, since InkColumns then returns -1.
  EXPECT_GE(Ink.first, 0);
  EXPECT_LT(Ink.second, Image->Width);
  BS()->FreePool(Image);
}

TEST_F(HiiFontStringTest, AFontSizeSetsTheRowHeightUnlessTheSystemSizeIsAskedFor) {
  EFI_FONT_DISPLAY_INFO Info = Colours(kGrey, kBlue);
  // Leaves out SYS_SIZE, so the FontSize below counts. 38 is twice the system's 19 rows, hence a
  // width well over one and a half times the normal one.
  Info.FontInfoMask = EFI_FONT_INFO_SYS_FONT;
  Info.FontInfo.FontSize = 38;
  EFI_IMAGE_OUTPUT *Image = nullptr;
  Rendered R = Draw(u"Hi", 0, &Image, 0, 0, &Info);
  ASSERT_EQ(R.Status, EFI_SUCCESS);
  EXPECT_EQ(Image->Height, 38);
  EXPECT_GT(Image->Width, WidthOf(u"Hi") * 3 / 2);
  BS()->FreePool(Image);
  Info.FontInfo.FontSize = 1000;
  Image = nullptr;
  EXPECT_EQ(Draw(u"Hi", 0, &Image, 0, 0, &Info).Status, EFI_UNSUPPORTED);
  EXPECT_EQ(Image, nullptr);
  // FontSize is still 1000, but the system size now takes precedence and the same request succeeds
  // with 19 rows.
  Info.FontInfoMask |= EFI_FONT_INFO_SYS_SIZE;
  R = Draw(u"Hi", 0, &Image, 0, 0, &Info);
  ASSERT_EQ(R.Status, EFI_SUCCESS);
  EXPECT_EQ(Image->Height, 19);
  BS()->FreePool(Image);
}

TEST_F(HiiFontStringTest, ExplicitLineBreaksMakeRowsUnlessTheyAreIgnored) {
  EFI_IMAGE_OUTPUT *Image = nullptr;
  // Indexes are A 0, B 1, CR 2, LF 3, C 4, LF 5, D 6, U+2028 7 and E 8, and CR LF counts as one
  // break. The literal is split before E because the hex escape would otherwise take E as another
  // digit.
  Rendered R = Draw(u"AB\r\nC\nD\x2028" u"E", 0, &Image, 3, 2);
  ASSERT_EQ(R.Status, EFI_SUCCESS);
  ASSERT_EQ(R.Rows.size(), 4u);
  EXPECT_EQ(R.Rows[0].EndIndex, 1u);
  EXPECT_EQ(R.Rows[1].StartIndex, 4u);
  EXPECT_EQ(R.Rows[2].StartIndex, 6u);
  EXPECT_EQ(R.Rows[3].StartIndex, 8u);
  EXPECT_EQ(R.Columns[2], kNoColumn);  // CR
  EXPECT_EQ(R.Columns[3], kNoColumn);  // LF
  EXPECT_EQ(R.Columns[4], 0u);         // C starts its row
  // A new image includes the offset it is drawn at: 2 + 4 * 19 = 78 rows, and 3 columns before the
  // widest row.
  EXPECT_EQ(Image->Height, 2 + 4 * 19);
  EXPECT_EQ(Image->Width, 3 + WidthOf(u"AB"));
  BS()->FreePool(Image);

  Image = nullptr;
  R = Draw(u"AB\r\nC", EFI_HII_IGNORE_LINE_BREAK, &Image);
  ASSERT_EQ(R.Rows.size(), 1u);
  // The ignored CR and LF add no width.
  EXPECT_EQ(Image->Width, WidthOf(u"ABC"));
  BS()->FreePool(Image);
}

TEST_F(HiiFontStringTest, WrappingBreaksAtTheLastBlankThatFitsAndDropsTheBlanksAtTheBreak) {
  UINTN Two = WidthOf(u"aaa bbb");
  // The image is 5 pixels wider than "aaa bbb", not enough for another word. Its 60 rows leave
  // space under the two text rows, which end at row 37.
  std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> Pixels((Two + 5) * 60, kRed);
  EFI_IMAGE_OUTPUT Target{(UINT16)(Two + 5), 60, {Pixels.data()}};
  EFI_IMAGE_OUTPUT *Blt = &Target;
  EFI_FONT_DISPLAY_INFO Info = Colours(kGrey, kBlue);
  Rendered R = Draw(u"aaa bbb  ccc dd", EFI_HII_OUT_FLAG_WRAP, &Blt, 0, 0, &Info);
  ASSERT_EQ(R.Status, EFI_SUCCESS);
  EXPECT_EQ(Blt, &Target);
  ASSERT_EQ(R.Rows.size(), 2u);
  EXPECT_EQ(R.Rows[0].EndIndex, 6u);
  EXPECT_EQ(R.Rows[0].LineWidth, Two);
  // Both blanks, 7 and 8, vanish at the break, so the second row starts with the c at 9.
  EXPECT_EQ(R.Rows[1].StartIndex, 9u);
  EXPECT_EQ(R.Rows[1].LineWidth, WidthOf(u"ccc dd"));
  EXPECT_EQ(R.Columns[7], kNoColumn);
  EXPECT_EQ(R.Columns[8], kNoColumn);
  EXPECT_EQ(R.Columns[9], 0u);
  // The cells of each row get the background; the rest of the image stays as it was.
  EXPECT_TRUE(Same(Pixels[0], kBlue));
  // Row 0, two pixels beyond the end of the text: inside the image but outside the row's cells.
  EXPECT_TRUE(Same(Pixels[Two + 2], kRed));
  EXPECT_TRUE(Same(Pixels[45 * (Two + 5)], kRed));

  // Without a blank to break at, what does not fit is left out up to the next blank.
  std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> Narrow(20 * 40, kRed);
  EFI_IMAGE_OUTPUT Small{20, 40, {Narrow.data()}};
  Blt = &Small;
  R = Draw(u"WWWWWW i", EFI_HII_OUT_FLAG_WRAP, &Blt);
  ASSERT_EQ(R.Status, EFI_SUCCESS);
  ASSERT_EQ(R.Rows.size(), 2u);
  // Only the first W fits into 20 pixels. The W's from 1 to 5 are dropped, the blank at 6 is the
  // break, and i at 7 opens the next row.
  EXPECT_EQ(R.Rows[0].EndIndex, 0u);
  EXPECT_EQ(R.Columns[1], kNoColumn);
  EXPECT_EQ(R.Rows[1].StartIndex, 7u);
}

TEST_F(HiiFontStringTest, AGivenImageClipsRowsAndCharactersAsTheCleanFlagsSay) {
  UINTN Width = WidthOf(u"AAAA");
  std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> Pixels(Width * 30);
  EFI_IMAGE_OUTPUT Target{(UINT16)(Width - 2), 30, {Pixels.data()}};  // the last A does not quite fit
  EFI_IMAGE_OUTPUT *Blt = &Target;
  struct Case {
    EFI_HII_OUT_FLAGS Flags;
    size_t Rows;
    UINTN LastIndexOfRow0;
  } Cases[] = {
      {0, 2, 3},
      {EFI_HII_OUT_FLAG_CLIP, 2, 3},
      {EFI_HII_OUT_FLAG_CLIP | EFI_HII_OUT_FLAG_CLIP_CLEAN_Y, 1, 3},
      {EFI_HII_OUT_FLAG_CLIP | EFI_HII_OUT_FLAG_CLIP_CLEAN_X, 2, 2},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Flags);
    Rendered R = Draw(u"AAAA\nB\nC", C.Flags, &Blt);
    ASSERT_EQ(R.Status, EFI_SUCCESS);
    ASSERT_EQ(R.Rows.size(), C.Rows);  // row 2 starts below the image and is never reported
    EXPECT_EQ(R.Rows[0].EndIndex, C.LastIndexOfRow0);
    EXPECT_EQ(R.Columns[7], kNoColumn);
  }
}

TEST_F(HiiFontStringTest, ATransparentDrawKeepsTheImageUnderTheOffPixels) {
  std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> Pixels(40 * 19, kRed);
  EFI_IMAGE_OUTPUT Target{40, 19, {Pixels.data()}};
  EFI_IMAGE_OUTPUT *Blt = &Target;
  EFI_FONT_DISPLAY_INFO Info = Colours(kGrey, kBlue);
  Rendered R = Draw(u"I I", EFI_HII_OUT_FLAG_TRANSPARENT, &Blt, 0, 0, &Info);
  ASSERT_EQ(R.Status, EFI_SUCCESS);
  size_t Red = 0, Grey = 0, Blue = 0;
  for (auto &P : Pixels) {
    Red += Same(P, kRed);
    Grey += Same(P, kGrey);
    Blue += Same(P, kBlue);
  }
  EXPECT_EQ(Blue, 0u);
  EXPECT_GT(Grey, 10u);
  // More than half of the 760 pixels must still be red, since the two thin strokes cover little of
  // the image.
  EXPECT_GT(Red, Pixels.size() / 2);
}

TEST_F(HiiFontStringTest, CharactersWithoutAGlyphShowTheReplacementCharacterOrNothing) {
  // The literals are split before b, which is a hex digit and would be read as part of the escape.
  EXPECT_EQ(WidthOf(u"a\xFFFF" u"b"), WidthOf(u"a\xFFFD" u"b"));
  EFI_IMAGE_OUTPUT *Image = nullptr;
  Rendered R = Draw(u"a\xFFFF" u"b", EFI_HII_IGNORE_IF_NO_GLYPH, &Image);
  ASSERT_EQ(R.Status, EFI_SUCCESS);
  EXPECT_EQ(Image->Width, WidthOf(u"ab"));
  EXPECT_EQ(R.Columns[1], kNoColumn);
  BS()->FreePool(Image);
}

TEST_F(HiiFontStringTest, DirectToScreenDrawsOnTheGraphicsOutput) {
  P().AddGraphicsOutput(200, 100, true);
  emu::GraphicsOutput &Gop = *P().Graphics(0);
  EFI_GRAPHICS_OUTPUT_PROTOCOL *Screen = nullptr;
  ASSERT_EQ(BS()->LocateProtocol(&gEfiGraphicsOutputProtocolGuid, nullptr, (VOID **)&Screen), EFI_SUCCESS);
  EFI_IMAGE_OUTPUT Target{200, 100, {nullptr}};
  // Screen shares its storage with Bitmap, and the direct-to-screen flag selects which of the two
  // is meant.
  Target.Image.Screen = Screen;
  EFI_IMAGE_OUTPUT *Blt = &Target;
  EFI_FONT_DISPLAY_INFO Info = Colours(kGrey, kBlue);
  Rendered R = Draw(u"HHH", EFI_HII_DIRECT_TO_SCREEN, &Blt, 50, 40, &Info);
  ASSERT_EQ(R.Status, EFI_SUCCESS);
  // PixelAt packs red, green and blue from the top byte down, so kBlue reads 0x102080. Column 49,
  // just left of the cell, must stay 0.
  EXPECT_EQ(Gop.PixelAt(50, 40), 0x102080u);  // the cell's background
  EXPECT_EQ(Gop.PixelAt(49, 40), 0u);
  bool Ink = false;
  for (UINT32 X = 50; X < 60; X++) Ink |= Gop.PixelAt(X, 50) == 0x989898u;
  EXPECT_TRUE(Ink);
}

TEST_F(HiiFontStringTest, BadArgumentsAndFlagCombinationsAreRefused) {
  std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> Pixels(16);
  EFI_IMAGE_OUTPUT Target{4, 4, {Pixels.data()}};
  EFI_IMAGE_OUTPUT NoPixels{4, 4, {nullptr}};
  // In order: no string, wrapping with CLEAN_X, CLEAN_Y without CLIP, transparent and direct
  // drawing without an image, a flag bit that is not accepted, and an image without pixels.
  struct Case {
    EFI_HII_OUT_FLAGS Flags;
    bool NullString;
    EFI_IMAGE_OUTPUT *Given;
  } Cases[] = {
      {0, true, nullptr},
      {EFI_HII_OUT_FLAG_WRAP | EFI_HII_OUT_FLAG_CLIP_CLEAN_X, false, &Target},
      {EFI_HII_OUT_FLAG_CLIP_CLEAN_Y, false, nullptr},
      {EFI_HII_OUT_FLAG_TRANSPARENT, false, nullptr},
      {EFI_HII_DIRECT_TO_SCREEN, false, nullptr},
      {0x100, false, nullptr},
      {0, false, &NoPixels},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Flags);
    CHAR16 Text[] = u"A";
    EFI_IMAGE_OUTPUT *Blt = C.Given;
    EXPECT_EQ(Font()->StringToImage(Font(), C.Flags, C.NullString ? nullptr : Text, nullptr, &Blt, 0, 0, nullptr,
                                    nullptr, nullptr),
              EFI_INVALID_PARAMETER);
    // A refused call leaves the caller's image pointer as it was.
    EXPECT_EQ(Blt, C.Given);
  }
  CHAR16 Text[] = u"A";
  // Here the Blt argument itself is null. That differs from a pointer to a null image, which asks
  // for a new one.
  EXPECT_EQ(Font()->StringToImage(Font(), 0, Text, nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr),
            EFI_INVALID_PARAMETER);
}

}  // namespace
}  // namespace hiitest
