// Text measuring, line breaking, colour sequences and the text view, pinned to DejaVu Sans
// (Debian's fonts-dejavu-core) and WenQuanYi Micro Hei (fonts-wqy-microhei).
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "emu/fv/FirmwareVolume.h"
#include "gui/core/GuiFonts.h"
#include "gui/core/TextBox.h"
#include "gui/core/TextView.h"
#include "gui/core/Tooltip.h"
#include "tests/common/PlatformTest.h"
#include "tools/fvbuild/FvBuild.h"

namespace {

const char kDejaVu[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char kMicroHei[] = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";

std::vector<UINT8> ReadFile(const char *Path) {
  std::ifstream In(Path, std::ios::binary);
  return std::vector<UINT8>(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
}

class TextTest : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    InitDriverLibrary();
    Font = ReadFile(kDejaVu);
    ASSERT_FALSE(Font.empty());
    ASSERT_EQ(GfxTypefaceCreate(Font.data(), Font.size(), 0, &Face), EFI_SUCCESS);
    Paint.Typeface = Face;
    Paint.Size = 18;
    GfxPaintInitColor(&Paint.Paint, 0xFF000000);
  }
  void TearDown() override {
    GfxTypefaceDestroy(&Face);
    PlatformTest::TearDown();
  }

  INT32 Width(const std::u16string &Text) {
    return MeasureTextWidth(Text.data(), Text.data() + Text.size(), &Paint);
  }
  UINTN Line(const std::u16string &Text, float Limit) {
    return FitTextLine(Text.data(), Text.data() + Text.size(), &Paint, Limit);
  }

  std::vector<UINT8> Font;
  GfxTypeface *Face = nullptr;
  GuiTextPaint Paint = {};
};

TEST_F(TextTest, WidthsArePinnedToTheFontAndASurrogatePairIsOneCodePoint) {
  EXPECT_EQ(Width(u"Hello"), 46);
  EXPECT_EQ(Width(u"Setup"), 51);
  EXPECT_EQ(Width(u""), 0);
  // The font has U+1F600: its pair is one glyph, not two missing ones.
  EXPECT_EQ(Width(u"\U0001F600"), 19);
  // Neither code point is in the font: each is one missing-glyph box.
  EXPECT_EQ(Width(u"\U0010FFFD"), Width(u"\uE000"));
  EXPECT_EQ(Width(u"\uE000"), 11);
}

TEST_F(TextTest, LinesBreakAtWordsAtLineFeedsAndInsideAWordTooLongForTheWidth) {
  const INT32 Hello = Width(u"Hello ");
  struct Case {
    std::u16string Text;
    float Limit;
    UINTN Units;
  } Cases[] = {
      {u"AB\nC", 500, 3},                               // ends after its line feed
      {u"Hello world", 500, 11},                        // fits
      {u"Hello world", float(Hello + 5), 6},            // breaks before the word
      {u"Hello   world", float(Width(u"Hello")), 8},    // overflow at a space: the spaces stay
      {u"Supercalifragilistic", 30, 2},                 // cut before the code point that overflows
      {u"W", 1, 1},                                     // at least one code point
  };
  for (const Case &C : Cases) {
    EXPECT_EQ(Line(C.Text, C.Limit), C.Units) << std::string(C.Text.begin(), C.Text.end()) << " at " << C.Limit;
  }
  // Any-character cuts include the code point that reaches the width.
  std::u16string Word = u"Supercalifragilistic";
  EXPECT_EQ(FitTextToWidth(Word.data(), Word.data() + Word.size(), &Paint, 30), 3u);
  EXPECT_EQ(FitTextToWidth(Word.data(), Word.data() + Word.size(), &Paint, 5000), Word.size());
}

TEST_F(TextTest, ColourSequencesAreRecognisedAndAnUnknownCodeIsTheFirstColour) {
  struct Case {
    std::u16string Text;
    UINTN Length;
    BOOLEAN HasColor;
    GfxColor Color;
  } Cases[] = {
      {u"\x1b[0;31;40mX", 10, TRUE, 0xFFFF0037},
      {u"\\x1b[0;32;40mX", 13, TRUE, 0xFF178918},
      {u"\x1b[31mX", 5, FALSE, 0},
      {u"\x1b[0;99;40mX", 10, TRUE, 0xFF000000},
      {u"\x1b[0;31;4000mX", 0, FALSE, 0},  // longer than a sequence may be
      {u"\x1b[0;31", 0, FALSE, 0},          // never ends
      {u"X\x1b[0;31;40m", 0, FALSE, 0},
  };
  for (const Case &C : Cases) {
    BOOLEAN HasColor = FALSE;
    GfxColor Color = 0;
    EXPECT_EQ(TextColorSequence(C.Text.data(), C.Text.size(), &HasColor, &Color), C.Length)
        << std::string(C.Text.begin(), C.Text.end());
    EXPECT_EQ(HasColor, C.HasColor);
    if (C.HasColor) {
      EXPECT_EQ(Color, C.Color);
    }
  }
}

// Draws Text at 18 px into a white 200x40 bitmap (the text box's top at Top) and returns the
// reddest and the darkest pixel found.
struct Probe {
  GfxColor Reddest;
  GfxColor Darkest;
};

Probe DrawAndProbe(const std::u16string &Text, const GuiTextPaint &Paint, TextBoxMode Mode = TextBoxOneLineWords,
                   float Top = 0) {
  GfxBitmap Bitmap = {};
  GfxCanvas Canvas = {};
  Probe Result = {0xFFFFFFFF, 0xFFFFFFFF};
  if (EFI_ERROR(GfxBitmapInit(&Bitmap, 200, 40, nullptr)) || EFI_ERROR(GfxCanvasInit(&Canvas, &Bitmap))) {
    return Result;
  }
  GfxBitmapErase(&Bitmap, 0xFFFFFFFF);
  CTextBox Box;
  TextBoxInit(&Box);
  Box.Mode = Mode;
  Box.Box = {0, Top, 200, 40};
  if (!EFI_ERROR(SetWrappedText(&Box, Text.data(), Text.size(), &Paint))) {
    DrawWrappedText(&Box, &Canvas, Box.Stripped, Box.StrippedLength, &Paint);
  }
  GfxCanvasFlush(&Canvas);
  int BestRed = -1;
  int BestDark = 1 << 30;
  for (INT32 Y = 0; Y < 40; Y++) {
    for (INT32 X = 0; X < 200; X++) {
      GfxColor C = GfxBitmapGetPixel(&Bitmap, X, Y);
      int Red = int(GFX_COLOR_R(C)) - int(GFX_COLOR_G(C));
      int Dark = int(GFX_COLOR_R(C)) + int(GFX_COLOR_G(C)) + int(GFX_COLOR_B(C));
      if (Red > BestRed) {
        BestRed = Red;
        Result.Reddest = C;
      }
      if (Dark < BestDark) {
        BestDark = Dark;
        Result.Darkest = C;
      }
    }
  }
  TextBoxFinish(&Box);
  GfxCanvasFinish(&Canvas);
  GfxBitmapFinish(&Bitmap);
  return Result;
}

TEST_F(TextTest, AColourSequenceColoursWhatFollowsAndAShortOneChangesNothing) {
  Probe Coloured = DrawAndProbe(u"\x1b[0;31;40mMW", Paint);
  EXPECT_GT(GFX_COLOR_R(Coloured.Reddest), 0xE0u);
  EXPECT_LT(GFX_COLOR_G(Coloured.Reddest), 0x30u);
  Probe Plain = DrawAndProbe(u"\x1b[31mMW", Paint);
  EXPECT_LT(GFX_COLOR_R(Plain.Darkest), 0x20u);  // the paint's black
  EXPECT_LT(int(GFX_COLOR_R(Plain.Reddest)) - int(GFX_COLOR_G(Plain.Reddest)), 8);
}

TEST_F(TextTest, ColourSequencesOnALineAboveTheCanvasStillTakeEffect) {
  // The first line lies wholly above the canvas: its red is taken and then replaced by the
  // second line's green; nothing red is drawn.
  Probe Shown = DrawAndProbe(u"\x1b[0;31;40mAB\n\x1b[0;32;40mCW", Paint, TextBoxManyLinesWords, -25);
  EXPECT_LT(int(GFX_COLOR_R(Shown.Reddest)) - int(GFX_COLOR_G(Shown.Reddest)), 8);
  EXPECT_GT(int(GFX_COLOR_G(Shown.Darkest)) - int(GFX_COLOR_R(Shown.Darkest)), 0x40);
  // The first line's colour reaches a second line without a sequence of its own.
  Probe Kept = DrawAndProbe(u"\x1b[0;31;40mAB\nCW", Paint, TextBoxManyLinesWords, -25);
  EXPECT_GT(GFX_COLOR_R(Kept.Reddest), 0xE0u);
  EXPECT_LT(GFX_COLOR_G(Kept.Reddest), 0x30u);
}

TEST_F(TextTest, TwoLinesOfABLineFeedCAreRecordedWithTheLineFeedOnTheFirst) {
  GfxBitmap Bitmap = {};
  GfxCanvas Canvas = {};
  ASSERT_EQ(GfxBitmapInit(&Bitmap, 200, 100, nullptr), EFI_SUCCESS);
  ASSERT_EQ(GfxCanvasInit(&Canvas, &Bitmap), EFI_SUCCESS);
  CTextBox Box;
  TextBoxInit(&Box);
  Box.Mode = TextBoxManyLinesWords;
  Box.Box = {0, 0, 200, 100};
  std::u16string Text = u"AB\nC";
  ASSERT_EQ(SetWrappedText(&Box, Text.data(), Text.size(), &Paint), EFI_SUCCESS);
  EXPECT_FLOAT_EQ(GetWrappedTextHeight(&Box), 2 * (18 * 1.0f + 4.0f));
  DrawWrappedText(&Box, &Canvas, Box.Stripped, Box.StrippedLength, &Paint);
  EXPECT_EQ(Box.LineIndex, 1);
  EXPECT_EQ(Box.LineStart[0], 0u);
  EXPECT_EQ(Box.LineEnd[0], 2u);
  EXPECT_EQ(Box.LineStart[1], 3u);
  EXPECT_EQ(Box.LineEnd[1], 4u);
  EXPECT_FLOAT_EQ(Box.LineBaseline[1] - Box.LineBaseline[0], 22.0f);
  TextBoxFinish(&Box);
  GfxCanvasFinish(&Canvas);
  GfxBitmapFinish(&Bitmap);
}

TEST_F(TextTest, LoadingFontsFailsWhenNotEvenTheBuiltInFontLoads) {
  // The table is allocated; the built-in typeface's record is not.
  P().FailAllocationsAfter(1);
  EXPECT_EQ(LoadGuiFonts(), EFI_NOT_FOUND);
  P().FailAllocationsAfter(-1);
  ASSERT_NE(GuiFontTable, nullptr);
  EXPECT_EQ(GuiFontTable->Count, 0);
  EXPECT_EQ(GuiFontTypeface(nullptr), nullptr);
  FreeGuiFonts();
}

// The text view on the built-in font: no font file on any volume.
TEST_F(TextTest, AnAutoHeightTextViewOfOneLineWithPaddingFiveIsThirtySixHigh) {
  ASSERT_EQ(LoadGuiFonts(), EFI_SUCCESS);
  ASSERT_NE(GuiFontTable, nullptr);
  EXPECT_EQ(GuiFontTable->Count, 1);
  CView *Parent = CView::Create(nullptr);
  ASSERT_NE(Parent, nullptr);
  Parent->SetWidth(400);
  Parent->SetHeight(300);
  CTextView *Text = GuiDropCreatorReference(CTextView::Create(Parent));
  ASSERT_NE(Text, nullptr);
  ASSERT_NE(Text->GetView(), nullptr);
  Text->GetView()->SetWidth(300);
  Text->GetView()->SetAutoHeight(1);
  Text->PaddingY = 5;
  Text->SetText(u"Hello", 0);
  EXPECT_EQ(Text->GetView()->GetHeight(), 36);
  // Two lines when the text does not fit the width.
  Text->GetView()->SetWidth(60);
  Text->SetText(u"Hello world", 0);
  EXPECT_EQ(Text->GetView()->GetHeight(), 36 + 22);
  Parent->Release();
}

// The caller's text and font GUID may go right after the setters: a freed buffer was read
// at the next draw while the view kept the caller's pointer.
TEST_F(TextTest, ATextViewKeepsItsOwnCopiesOfTheTextAndTheFontGuid) {
  ASSERT_EQ(LoadGuiFonts(), EFI_SUCCESS);
  CView *Parent = CView::Create(nullptr);
  ASSERT_NE(Parent, nullptr);
  Parent->SetWidth(400);
  Parent->SetHeight(300);
  CTextView *Text = GuiDropCreatorReference(CTextView::Create(Parent));
  ASSERT_NE(Text, nullptr);
  Text->GetView()->SetWidth(300);
  Text->GetView()->SetHeight(40);
  auto *Caller = new char16_t[6]{u'H', u'e', u'l', u'l', u'o', 0};
  auto *Guid = new EFI_GUID(GuiFontFileGuids[1]);
  Text->SetText(Caller, 0);
  Text->SetFont(Guid);
  Caller[0] = u'J';
  delete[] Caller;
  Guid->Data1 ^= 0xFFFFFFFFu;
  delete Guid;
  ASSERT_NE(Text->Text, nullptr);
  EXPECT_EQ(std::u16string(Text->Text, static_cast<size_t>(Text->Length)), u"Hello");
  ASSERT_NE(Text->GetFont(), nullptr);
  EXPECT_EQ(memcmp(Text->GetFont(), &GuiFontFileGuids[1], sizeof(EFI_GUID)), 0);
  Text->GetView()->Render();  // draws from the copies (the sanitizer run sees any stale read)
  Text->SetText(nullptr, 0);
  EXPECT_EQ(Text->Text, nullptr);
  EXPECT_EQ(Text->Length, 0);
  Text->SetFont(nullptr);
  EXPECT_EQ(Text->GetFont(), nullptr);
  Parent->Release();
}

TEST_F(TextTest, FontsComeFromTheVolumesByGuidAndAMissingCodePointFromTheNextFont) {
  std::vector<UINT8> MicroHei = ReadFile(kMicroHei);
  ASSERT_FALSE(MicroHei.empty());
  std::vector<UINT8> NotAFont(64, 0x5A);
  auto File = [](const EFI_GUID &Guid, const std::vector<UINT8> &Data) {
    return fvbuild::MakeFfsSectionFile(Guid, EFI_FV_FILETYPE_FREEFORM, {fvbuild::MakeRawSection(Data)});
  };
  std::string Error;
  ASSERT_NE(emu::InstallFirmwareVolume(P(),
                                       fvbuild::MakeVolume({File(GuiFontFileGuids[0], Font),
                                                            File(GuiFontFileGuids[1], NotAFont),
                                                            File(GuiFontFileGuids[2], MicroHei)}),
                                       &Error),
            nullptr)
      << Error;
  ASSERT_EQ(LoadGuiFonts(), EFI_SUCCESS);
  ASSERT_EQ(GuiFontTable->Count, 2);  // the file that is no font is skipped
  EXPECT_EQ(memcmp(&GuiFontTable->Entries[0].FileGuid, &GuiFontFileGuids[0], sizeof(EFI_GUID)), 0);
  EXPECT_EQ(memcmp(&GuiFontTable->Entries[1].FileGuid, &GuiFontFileGuids[2], sizeof(EFI_GUID)), 0);
  GfxTypeface *Latin = GuiFontTypeface(&GuiFontFileGuids[0]);
  GfxTypeface *Cjk = GuiFontTypeface(&GuiFontFileGuids[2]);
  EXPECT_NE(Latin, Cjk);
  EXPECT_EQ(GuiFontTypeface(&GuiFontFileGuids[1]), Latin);  // not in the table: the first font
  GfxTypeface *Face = nullptr;
  UINT32 Glyph = 0;
  ASSERT_TRUE(GuiFontResolve(Latin, 0x4E2D, &Face, &Glyph));  // "中"
  EXPECT_EQ(Face, Cjk);
  EXPECT_NE(Glyph, 0u);
  ASSERT_TRUE(GuiFontResolve(Latin, u'A', &Face, &Glyph));
  EXPECT_EQ(Face, Latin);
  // Measured through the fallback: the CJK font's full-width advance, not a missing box.
  GuiTextPaint Text = {Latin, 18, {}};
  std::u16string Han = u"\u4E2D";
  EXPECT_EQ(MeasureTextWidth(Han.data(), Han.data() + 1, &Text), 18);
}

// The tooltip's text is a text view 300 pixels wide that wraps and sizes the box.
TEST_F(TextTest, ATooltipTextThatWrapsAtThreeHundredPixelsKeepsTheBoxThreeHundredAndSixWide) {
  ASSERT_EQ(LoadGuiFonts(), EFI_SUCCESS);
  CView *Root = CView::Create(nullptr);
  ASSERT_NE(Root, nullptr);
  Root->SetWidth(1024);
  Root->SetHeight(768);
  CTooltip *Tip = GuiDropCreatorReference(CreateTooltip(Root, 1.0f));
  ASSERT_NE(Tip, nullptr);
  Tip->SetText(u"Short");
  INT32 OneLine = Tip->GetView()->GetHeight();
  EXPECT_EQ(OneLine, 12 + 4 + 4 + 6);  // one 12-pixel line, the line add, the text view's 4, the margins
  Tip->GetView()->SetWidth(306);        // a 300-pixel text area
  ASSERT_EQ(TooltipTextArea(Tip)->GetWidth(), 300);
  Tip->SetText(u"Sets the fan speed that the chassis fan keeps while the temperature stays below the first point "
               u"of its curve, in percent of its full speed.");
  EXPECT_EQ(Tip->GetView()->GetWidth(), 306);
  EXPECT_GT(Tip->GetView()->GetHeight(), OneLine + 16);
  EXPECT_EQ((Tip->GetView()->GetHeight() - 6 - 4) % 16, 0);  // whole lines of 12 + 4
  Root->Release();
}

}  // namespace
