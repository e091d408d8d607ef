// The text screen: drawing into the cell buffers, colour escapes, clipping, the differential
// flush to the emulated console and the text-mode selection.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "efi/HiiPackages.h"
#include "setup_model/SetupPages.h"
#include "setup_model/SetupData.h"

#include "emu/Platform.h"
#include "emu/TextConsole.h"
#include "emu/hii/EmuHii.h"
#include "engine_ui/TextScreen.h"
#include "setup_model/HelperLib.h"
#include "setup_model/HiiStrings.h"
#include "tests/common/PlatformTest.h"
#include "tests/common/StringPackages.h"
#include "setup_model/LanguageTable.h"

namespace {

// Fixture for the drawing tests. It brings the 100 x 31 console and the drawn buffer into step and
// then empties the call record, so the writes and cursor moves a test counts come from its own
// steps.
class TextScreenTest : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    Console = &P().AddTextConsole();
    InitDriverLibrary();
    // A fatal assertion in SetUp keeps googletest from running the test body, so no test draws
    // without buffers.
    ASSERT_EQ(AllocScreenBuffers(), EFI_SUCCESS);
    SelectTextMode();  // 100 x 31
    ASSERT_EQ(Console->Columns(), 100u);
    ASSERT_EQ(Console->Rows(), 31u);
    MarkRowsDirty(0, 30);  // the console starts in step with the drawn buffer
    FlushScreenBuffer();
    // Must come after the flush above, or that flush's own calls would be counted by the tests.
    P().ClearCalls();
  }

  // The texts OutputString received since the last ClearCalls.
  std::vector<std::string> Writes() const {
    // Filters the platform's call record by service name and keeps call order, so a test can
    // compare both the texts and their sequence. It returns copies, which stay valid after a later
    // ClearCalls.
    std::vector<std::string> Out;
    for (const auto &Call : P().Calls()) {
      if (Call.Service == "ConOut.OutputString") {
        Out.push_back(Call.Detail);
      }
    }
    return Out;
  }

  // Hides the base accessor with a const one, so that const helpers such as Writes can reach the
  // platform.
  emu::Platform &P() const { return const_cast<TextScreenTest *>(this)->PlatformTest::P(); }

  // Reads the drawn buffer, not the console, so the result is visible before a flush. Cells are
  // stored row by row: with 100 columns, column 3 of row 7 is index 703.
  UINT8 AttributeAt(UINTN Column, UINTN Row) const { return DrawnScreen()->Attributes[Row * ScreenColumns + Column]; }
  CHAR16 CharAt(UINTN Column, UINTN Row) const { return DrawnScreen()->Chars[Row * ScreenColumns + Column]; }

  emu::TextConsole *Console = nullptr;
};

TEST_F(TextScreenTest, FlushShowsADrawnStringAndASecondFlushWritesNothing) {
  DrawString(10, 3, u"Hello", 0x1F);
  FlushScreenBuffer();
  // Line drops the trailing blanks: the row has 100 cells, but the expected text ends after 15
  // characters.
  EXPECT_EQ(Console->Line(3), std::string(10, ' ') + "Hello");
  EXPECT_EQ(Console->AttributeAt(10, 3), 0x1F);
  EXPECT_EQ(Console->AttributeAt(14, 3), 0x1F);
  // A completed flush empties the dirty range, which is why the second flush below has nothing to
  // look at.
  EXPECT_EQ(DirtyRowFirst, SCREEN_DIRTY_NONE);

  P().ClearCalls();
  FlushScreenBuffer();
  EXPECT_TRUE(Writes().empty());

  // Rows marked dirty without a change are skipped as well.
  MarkRowsDirty(0, 30);
  FlushScreenBuffer();
  EXPECT_TRUE(Writes().empty());
  // No cursor move either: a row without a changed cell is passed over before its row start is
  // positioned.
  EXPECT_EQ(P().CallCount("ConOut.SetCursorPosition"), 0u);
}

TEST_F(TextScreenTest, OneChangedCellInALongUnchangedRunWritesOnlyThatCell) {
  // Gives the 40 cells one attribute. The string is then drawn with attribute 0, which keeps what
  // a cell already has, so the text forms a single run.
  FillRectangle(0, 5, 40, 1, 0x1F);
  DrawString(0, 5, u"0123456789012345678901234567890123456789", 0);
  FlushScreenBuffer();
  P().ClearCalls();

  // Cell 25 held '5'. The 25 unchanged cells before it and the 14 after it are both long enough to
  // be cut from the write.
  DrawString(25, 5, u"X", 0);
  FlushScreenBuffer();
  EXPECT_EQ(Writes(), std::vector<std::string>{"X"});
  EXPECT_EQ(Console->CharAt(25, 5), u'X');
  EXPECT_EQ(Console->CharAt(26, 5), u'6');
}

TEST_F(TextScreenTest, ShortRunsAreWrittenWholeAndChangedAttributesRewriteTheRun) {
  DrawString(0, 2, u"abcdefgh", 0x07);
  FlushScreenBuffer();
  P().ClearCalls();
  DrawString(3, 2, u"D", 0);
  FlushScreenBuffer();
  // The row's first run (attribute 7) is the whole row: a long run with only cell 3 changed,
  // so its head is short (kept) and its tail long (cut after the change).
  EXPECT_EQ(Writes(), std::vector<std::string>{"abcD"});

  P().ClearCalls();
  // Only cell 3 gets a different character, but the new attribute makes all eight cells differ, so
  // the whole text is written again. The blanks from column 8 on keep attribute 7 and are left
  // out.
  DrawString(0, 2, u"abcdefgh", 0x4E);
  FlushScreenBuffer();
  EXPECT_EQ(Writes(), std::vector<std::string>{"abcdefgh"});
  EXPECT_EQ(Console->AttributeAt(7, 2), 0x4E);
}

TEST_F(TextScreenTest, AdjacentRunsNeedNoCursorMoveAndAnAttributeIsSetOnlyWhenItChanges) {
  DrawString(0, 7, u"AB", 0x1F);
  DrawString(2, 7, u"CD", 0x2F);
  DrawString(20, 8, u"EF", 0x2F);
  FlushScreenBuffer();
  EXPECT_EQ(Writes(), (std::vector<std::string>{"AB", "CD", "EF"}));
  // Row 7: the row start and the first run; "CD" follows "AB" without a move. Row 8: the
  // row start and its run at column 20.
  EXPECT_EQ(P().CallCount("ConOut.SetCursorPosition"), 4u);
  // 0x1F, then 0x2F, which row 8 keeps; the unchanged blank runs are not written.
  EXPECT_EQ(P().CallCount("ConOut.SetAttribute"), 2u);
  EXPECT_EQ(Console->AttributeAt(3, 7), 0x2F);
}

TEST_F(TextScreenTest, TheFlushNeverWritesTheBottomRightCellButTheRowFallbackDoes) {
  std::u16string Full(100, u'#');
  DrawString(0, 30, Full.c_str(), 0x07);
  FlushScreenBuffer();
  // The drawn row has 100 characters, the console shows 99. A character written into the last cell
  // moves the cursor past the end of the screen, which can scroll a text console.
  EXPECT_EQ(Console->Line(30), std::string(99, '#'));
  EXPECT_EQ(Console->CharAt(99, 30), u' ');

  P().ClearCalls();
  FlushScreenRows(30, 30);
  // FlushScreenRows compares nothing and writes cell by cell: 100 writes for one row, the last
  // column included.
  EXPECT_EQ(Writes().size(), 100u);
  EXPECT_EQ(Writes().back(), "#");
}

TEST_F(TextScreenTest, AFlushAfterRestoreScreenWritesEveryCellOfEveryRow) {
  DrawString(0, 0, u"kept", 0x07);
  FlushScreenBuffer();
  // The copy belongs to the caller until RestoreScreen frees it, so Saved must not be used after
  // that call.
  ScreenBuffer *Saved = SaveScreen();
  ASSERT_NE(Saved, nullptr);
  DrawShadowedBox(10, 5, 30, 8, 0x70, TRUE, TRUE);
  FlushScreenBuffer();
  EXPECT_EQ(Console->CharAt(10, 5), 0x250C);

  size_t Before = Console->Transcript().size();
  RestoreScreen(Saved);  // flushes and frees the copy
  // 100 x 31 cells less the bottom right one make 3099 characters. Most of these cells had not
  // changed, so the restore does not rely on the comparison with the flushed buffer.
  EXPECT_EQ(Console->Transcript().size() - Before, 100u * 31u - 1u);
  EXPECT_EQ(Console->Line(0), "kept");
  EXPECT_EQ(Console->CharAt(10, 5), u' ');
  EXPECT_EQ(Console->AttributeAt(10, 5), 0x07);
}

TEST_F(TextScreenTest, RestoreScreenIgnoresABufferThatIsNotASavedCopy) {
  ScreenBuffer *Saved = SaveScreen();
  ASSERT_NE(Saved, nullptr);
  // Marks the copy as the active screen, so RestoreScreen must refuse it: the text drawn
  // afterwards stays and the copy is not freed, which leaves that to the end of this test.
  Saved->Signature = SCREEN_SIGNATURE_ACTIVE;
  DrawString(0, 0, u"drawn", 0x07);
  RestoreScreen(Saved);
  EXPECT_EQ(CharAt(0, 0), u'd');
  RestoreScreen(nullptr);
  FreeAndNull((VOID **)&Saved);
}

// One escape and its outcome. Expected is compared just for cases whose FirstChar is 'A'; where
// the escape is drawn as text, the first cell alone is checked.
struct EscapeCase {
  const char16_t *Text;
  UINT8 Given;
  UINT8 Expected;   // attribute of the cell after the escape
  CHAR16 FirstChar; // what lands in the first cell
};

TEST_F(TextScreenTest, ColourEscapesSetBrightForegroundAndBackgroundFromTheGivenAttribute) {
  // The attribute holds the foreground in its low four bits and the background above them. For
  // "1;33;44", brown is 6, bright adds 8 to give 0xE, and blue 1 as background gives 0x10,
  // together 0x1E. An empty field leaves its part of the given attribute alone.
  const EscapeCase Cases[] = {
      {u"\x1b[1;33;44mA", 0x07, 0x1E, u'A'},   // blue background, brown, bright
      {u"\x1b[0;37;40mA", 0x1F, 0x07, u'A'},   // bright cleared
      {u"\x1b[;31mA", 0x07, 0x04, u'A'},       // foreground only
      {u"\x1b[;;42mA", 0x0F, 0x2F, u'A'},      // background only, given foreground kept
      {u"\x1b[mA", 0x07, 0x07, u'A'},          // no number: consumed, nothing changes
      {u"\x1b[;99mA", 0x07, 0x07, u'A'},       // unknown code: colour 0, and 0 keeps the cell's
      {u"\x1b[1;33;44;1mA", 0x07, 0x07, 0x1B}, // 12 characters: not an escape, drawn as text
      {u"\x1b[1;33A", 0x07, 0x07, 0x1B},       // no 'm': drawn as text
  };
  for (const auto &Case : Cases) {
    // Wipes the previous case from the row. The unknown colour case also depends on it: its
    // attribute 0 keeps the 0x07 set here.
    ClearScreenBuffer(0x07);
    DrawString(0, 1, reinterpret_cast<const CHAR16 *>(Case.Text), Case.Given);
    SCOPED_TRACE(testing::Message() << "case with given attribute " << int(Case.Given));
    EXPECT_EQ(CharAt(0, 1), Case.FirstChar);
    if (Case.FirstChar == u'A') {
      EXPECT_EQ(AttributeAt(0, 1), Case.Expected);
    }
  }
}

TEST_F(TextScreenTest, DrawingIsClippedToTheScreenOnEveryEdge) {
  ClearScreenBuffer(0x07);
  // a, b and c fall on columns -3 to -1 and are dropped; d, e and f land on 0 to 2, so column 3
  // keeps its old attribute.
  DrawString(-3, 4, u"abcdef", 0x1F);  // starts left of the screen
  EXPECT_EQ(CharAt(0, 4), u'd');
  EXPECT_EQ(AttributeAt(0, 4), 0x1F);
  EXPECT_EQ(AttributeAt(3, 4), 0x07);

  // w, x and y fill columns 97 to 99. The z must be dropped, since the next cell in the buffer is
  // column 0 of row 7.
  DrawString(97, 6, u"wxyz", 0x1F);  // runs past the right edge: cut at the row's last cell
  EXPECT_EQ(CharAt(99, 6), u'y');
  EXPECT_EQ(CharAt(0, 7), u' ');
  EXPECT_EQ(AttributeAt(0, 7), 0x07);

  // Rows 31 and -1 lie just outside 0 to 30. The loop checks that neither text slipped into the
  // nearest row on the screen.
  DrawString(0, 31, u"below", 0x1F);
  DrawString(0, -1, u"above", 0x1F);
  for (UINTN Index = 0; Index < 100; Index++) {
    EXPECT_EQ(CharAt(Index, 30), u' ');
    EXPECT_EQ(CharAt(Index, 0), u' ');
  }

  // Ten cells from -5 reach to 4 in both directions, so (4, 4) is the last filled corner and (5,
  // 5) is untouched.
  FillRectangle(-5, -5, 10, 10, 0x30);
  EXPECT_EQ(AttributeAt(0, 0), 0x30);
  EXPECT_EQ(AttributeAt(4, 4), 0x30);
  EXPECT_EQ(AttributeAt(5, 5), 0x07);

  DrawBoxFrame(-2, 28, 200, 10);
  // The corner lies at column -2, off the screen, so column 0 shows the horizontal line and not a
  // corner moved inwards.
  EXPECT_EQ(CharAt(0, 28), 0x2500);
  // DrawCharAt takes a cell index, not a column and row. The last valid index is 3099, which is
  // column 99 of row 30; the cell also gets attribute 0x0F.
  DrawCharAt(u'!', 100 * 31);  // past the last cell: ignored
  DrawCharAt(u'!', 100 * 31 - 1);
  EXPECT_EQ(CharAt(99, 30), u'!');
  EXPECT_EQ(AttributeAt(99, 30), 0x0F);
}

TEST_F(TextScreenTest, FillRectangleNeverFillsTheLastColumnOrTheLastRow) {
  ClearScreenBuffer(0x07);
  // The rectangle asks for columns up to 109 and rows up to 44 and is cut to columns 90 to 98 and
  // rows 25 to 29.
  FillRectangle(90, 25, 20, 20, 0x40);
  EXPECT_EQ(AttributeAt(98, 29), 0x40);
  EXPECT_EQ(AttributeAt(99, 29), 0x07);
  EXPECT_EQ(AttributeAt(98, 30), 0x07);
  // The range starts at 25 although the whole buffer was cleared before: ClearScreenBuffer marks
  // no rows dirty, the fill does.
  EXPECT_EQ(DirtyRowFirst, 25u);
  EXPECT_EQ(DirtyRowLast, 29u);
}

TEST_F(TextScreenTest, BoxFrameUsesSingleLinesAndKeepsTheCellsAttributes) {
  ClearScreenBuffer(0x07);
  FillRectangle(2, 2, 6, 4, 0x70);
  // Six columns and four rows from (2, 2) put the corners at columns 2 and 7 and rows 2 and 5. The
  // frame writes characters only, so the 0x70 of the fill shows through.
  DrawBoxFrame(2, 2, 6, 4);
  EXPECT_EQ(CharAt(2, 2), 0x250C);
  EXPECT_EQ(CharAt(3, 2), 0x2500);
  EXPECT_EQ(CharAt(7, 2), 0x2510);
  EXPECT_EQ(CharAt(2, 3), 0x2502);
  EXPECT_EQ(CharAt(7, 4), 0x2502);
  EXPECT_EQ(CharAt(2, 5), 0x2514);
  EXPECT_EQ(CharAt(7, 5), 0x2518);
  EXPECT_EQ(CharAt(4, 3), u' ');
  EXPECT_EQ(AttributeAt(2, 2), 0x70);
}

TEST_F(TextScreenTest, AlignedStringsCentreRightAlignAndCutToTheSpan) {
  ClearScreenBuffer(0x07);
  // The end column is exclusive. The span 10 to 20 has 10 cells, four are used, and half of the
  // remaining six puts the text at column 13. Right aligned it takes 16 to 19.
  DrawAlignedString(10, 20, 1, ALIGN_CENTRE, u"abcd", 0x07);
  EXPECT_EQ(CharAt(13, 1), u'a');
  DrawAlignedString(10, 20, 2, ALIGN_RIGHT, u"abcd", 0x07);
  EXPECT_EQ(CharAt(16, 2), u'a');
  EXPECT_EQ(CharAt(19, 2), u'd');
  // Eight characters in four cells: the start of the text is kept, and column 14, just past the
  // span, stays blank.
  DrawAlignedString(10, 14, 3, ALIGN_CENTRE, u"abcdefgh", 0x07);
  EXPECT_EQ(CharAt(10, 3), u'a');
  EXPECT_EQ(CharAt(13, 3), u'd');
  EXPECT_EQ(CharAt(14, 3), u' ');
}

TEST_F(TextScreenTest, CaptureColorEscapeKeepsTheLastCompleteEscapeAndNeverOverflows) {
  CHAR16 Buffer[COLOR_ESCAPE_BUFFER_CHARS];
  WideStrCopy(Buffer, COLOR_ESCAPE_BUFFER_CHARS, u"old");
  // Text without an escape leaves the buffer alone, so a colour captured earlier carries on
  // through plain text.
  CaptureColorEscape(u"plain text", Buffer);
  EXPECT_EQ(WideStrCmp(Buffer, u"old"), 0);

  // Two complete escapes: the later one replaces the earlier, as it is the colour in force at the
  // end of the text.
  CaptureColorEscape(u"\x1b[0;31;40mred \x1b[1;37;44mwhite", Buffer);
  EXPECT_EQ(WideStrCmp(Buffer, u"\x1b[1;37;44m"), 0);

  // An escape that never ends, or one longer than an escape can be, is not taken.
  std::u16string Long = u"\x1b[" + std::u16string(200, u'1') + u"m";
  CaptureColorEscape(reinterpret_cast<const CHAR16 *>(Long.c_str()), Buffer);
  CaptureColorEscape(u"\x1b[1;33", Buffer);
  EXPECT_EQ(WideStrCmp(Buffer, u"\x1b[1;37;44m"), 0);
}

TEST_F(TextScreenTest, StripColorEscapesDropsRealAndWrittenOutSequences) {
  // Three forms are removed: a real escape, one spelled out as the characters \x1b[0m, and an
  // unfinished one at the end of the text.
  CHAR16 *Plain = StripColorEscapes(u"a\x1b[1;31mb\\x1b[0mc\x1b[1");
  ASSERT_NE(Plain, nullptr);
  EXPECT_EQ(WideStrCmp(Plain, u"abc"), 0);
  FreeAndNull((VOID **)&Plain);
  EXPECT_EQ(StripColorEscapes(nullptr), nullptr);
}

struct WrapCase {
  const char16_t *Text;
  UINTN Width;
  const char16_t *Expected;
  UINTN Lines;
};

TEST_F(TextScreenTest, WrapTextBreaksAtBlanksOrHardAndCarriesColours) {
  // Each output line ends with a newline, the last one too. The blank at a break is dropped, CR LF
  // counts as one break, and an empty line is kept and counted. A colour escape takes no width and
  // is repeated on the next line. Empty text gives an empty string and no lines, not a null
  // pointer.
  const WrapCase Cases[] = {
      {u"aaa bbb", 5, u"aaa\nbbb\n", 2},
      {u"abcdefghijkl", 5, u"abcde\nfghij\nkl\n", 3},
      {u"fits", 10, u"fits\n", 1},
      {u"one\r\ntwo\rthree\nfour", 10, u"one\ntwo\nthree\nfour\n", 4},
      {u"a\n\nb", 10, u"a\n\nb\n", 3},
      {u"abc", 0, u"a\nb\nc\n", 3},  // below one glyph: still one character a line
      {u"\x1b[1;31maaa bbb", 5, u"\x1b[1;31maaa\n\x1b[1;31mbbb\n", 2},
      {u"", 5, u"", 0},
  };
  for (const auto &Case : Cases) {
    // A preset no case expects, so a call that leaves the count unset fails, even for the empty
    // text that expects 0.
    UINTN Lines = 99;
    CHAR16 *Wrapped = WrapText(reinterpret_cast<const CHAR16 *>(Case.Text), Case.Width, &Lines);
    ASSERT_NE(Wrapped, nullptr);
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(Wrapped)), std::u16string(Case.Expected));
    EXPECT_EQ(Lines, Case.Lines);
    FreeAndNull((VOID **)&Wrapped);
  }
}

TEST_F(TextScreenTest, WrapTextOfALongTextIsSizedToFit) {
  std::u16string Text;
  for (int Word = 0; Word < 400; Word++) {
    // A word is a 10-character escape, one letter and a blank, so a line one column wide still
    // needs many characters of storage.
    Text += u"\x1b[1;33;44mw ";
  }
  // Every line carries the colour escape again: far more than a fixed allowance per row.
  UINTN Lines = 0;
  CHAR16 *Wrapped = WrapText(reinterpret_cast<const CHAR16 *>(Text.c_str()), 1, &Lines);
  ASSERT_NE(Wrapped, nullptr);
  EXPECT_GE(Lines, 400u);
  std::u16string Out(reinterpret_cast<char16_t *>(Wrapped));
  size_t Start = 0;
  UINTN Counted = 0;
  for (size_t End = Out.find(u'\n'); End != std::u16string::npos; End = Out.find(u'\n', Start)) {
    std::u16string Line = Out.substr(Start, End - Start);
    // StringColumns leaves the escapes out of the width; otherwise no line here could stay within
    // one column.
    EXPECT_LE(StringColumns(reinterpret_cast<const CHAR16 *>(Line.c_str())), 1u);
    Counted++;
    Start = End + 1;
  }
  // The reported count must equal the newlines found in the text, since callers get the two
  // separately.
  EXPECT_EQ(Counted, Lines);
  FreeAndNull((VOID **)&Wrapped);
}

TEST_F(TextScreenTest, DrawTextBlockDrawsAtMostTheGivenLines) {
  ClearScreenBuffer(0x07);
  // "aaa bbb" needs seven columns and the block has five, so the text wraps into three lines. The
  // limit of two drops "ccc".
  DrawTextBlock(4, 10, 5, 2, u"aaa bbb ccc", 0x07);
  EXPECT_EQ(CharAt(4, 10), u'a');
  EXPECT_EQ(CharAt(4, 11), u'b');
  EXPECT_EQ(CharAt(4, 12), u' ');
}

struct NumberCase {
  const char16_t *Text;
  UINTN Base;
  INT64 Expected;
};

TEST_F(TextScreenTest, ParseNumberReadsByBaseCodeAndStopsAtTheFirstOtherCharacter) {
  // Base is a code, not just a radix: 32 reads decimal with a sign, while 10 stops at the minus
  // and yields 0. Base 8 is not supported and gives 0. A value too large for the type is held at
  // the largest INT64.
  const NumberCase Cases[] = {
      {u"-12", 32, -12}, {u"1G", 16, 1},   {u"ff", 16, 255}, {u"FF", 16, 255}, {u"123x", 10, 123},
      {u"-12", 10, 0},   {u"12", 8, 0},    {u"", 10, 0},     {u"a", 10, 0},    {u"42", 32, 42},
      {u"99999999999999999999999", 10, 0x7FFFFFFFFFFFFFFFLL},
  };
  for (const auto &Case : Cases) {
    EXPECT_EQ(ParseNumber(reinterpret_cast<const CHAR16 *>(Case.Text), Case.Base), Case.Expected);
  }
  EXPECT_EQ(ParseNumber(nullptr, 10), 0);
}

TEST_F(TextScreenTest, TextCopiesAndTwoDigitNumbers) {
  CHAR16 Digits[10];
  FormatTwoDigits(7, Digits);
  EXPECT_EQ(WideStrCmp(Digits, u"07"), 0);
  FormatTwoDigits(42, Digits);
  EXPECT_EQ(WideStrCmp(Digits, u"42"), 0);

  CHAR16 *Wide = AsciiToUnicode("Ab\xE9");
  ASSERT_NE(Wide, nullptr);
  // The byte must be widened as unsigned; sign extension would turn 0xE9 into 0xFFE9.
  EXPECT_EQ(Wide[2], 0xE9);
  CHAR8 *Narrow = UnicodeToAscii(u"A\x0142");
  ASSERT_NE(Narrow, nullptr);
  // Narrowing keeps the low byte of a character, so 0x0142 becomes 0x42.
  EXPECT_EQ((UINT8)Narrow[1], 0x42);
  FreeAndNull((VOID **)&Wide);
  FreeAndNull((VOID **)&Narrow);
  EXPECT_EQ(DuplicateString(nullptr), nullptr);
  EXPECT_EQ(DuplicateAsciiString(nullptr), nullptr);
}

TEST_F(TextScreenTest, WithoutConOutDrawingWorksAndFlushesAreSkipped) {
  ST()->ConOut = nullptr;
  DrawString(0, 0, u"quiet", 0x07);
  FlushScreenBuffer();
  ClearScreen();
  // ClearScreen still blanks the drawn buffer without a console, which is why the text is gone.
  EXPECT_EQ(CharAt(0, 0), u' ');
  EXPECT_EQ(P().CallCount("ConOut.OutputString"), 0u);
  // The rows stay marked, because nothing has been shown yet.
  EXPECT_NE(DirtyRowFirst, SCREEN_DIRTY_NONE);
}

TEST_F(TextScreenTest, TheFlushFallsBackToCellOutputWhenItCannotAllocate) {
  DrawString(0, 0, u"ab", 0x07);
  // Set after the drawing so that the flush is what meets the failure: 0 makes allocations fail
  // from here on, and -1 lifts it again.
  P().FailAllocationsAfter(0);
  FlushScreenBuffer();
  P().FailAllocationsAfter(-1);
  EXPECT_EQ(Console->Line(0), "ab");
  EXPECT_NE(DirtyRowFirst, SCREEN_DIRTY_NONE);  // the dirty range is kept
}

// --- Wide glyphs need the HII font's glyph widths.
class WideGlyphTest : public TextScreenTest {
 protected:
  // The base must run first, as the HII services are built on its platform. LocateHiiProtocols can
  // find them only once they exist.
  void SetUp() override {
    TextScreenTest::SetUp();
    Hii = std::make_unique<emu::HiiServices>(P());
    (VOID)LocateHiiProtocols();
    ASSERT_NE(HiiFontProtocol(), nullptr);
  }
  // Undoes SetUp in reverse: the globals that refer to the HII services are cleared before the
  // services go, and the platform goes last.
  void TearDown() override {
    HiiStringsResetGlobals();
    Hii.reset();
    TextScreenTest::TearDown();
  }
  std::unique_ptr<emu::HiiServices> Hii;
};

TEST_F(WideGlyphTest, AWideGlyphTakesTwoCellsAndIsWrittenOnce) {
  ASSERT_TRUE(IsWideGlyph(0x4E00));
  ClearScreenBuffer(0x07);
  DrawString(0, 8, u"\x4E00Z", 0x07);
  EXPECT_EQ(CharAt(0, 8), 0x4E00);
  // The glyph covers columns 0 and 1, so the Z lands on column 2 and the text measures three
  // columns.
  EXPECT_EQ(CharAt(2, 8), u'Z');
  EXPECT_EQ(StringColumns(u"\x4E00Z"), 3u);
  FlushScreenBuffer();
  P().ClearCalls();
  DrawString(0, 9, u"\x4E00Z", 0x07);
  FlushScreenBuffer();
  ASSERT_EQ(Writes().size(), 1u);
  // The first three bytes are U+4E00 in UTF-8. The Z follows directly, so the glyph's second cell
  // added no character of its own.
  EXPECT_EQ(Writes()[0].substr(0, 4), "\xE4\xB8\x80Z");
}

TEST_F(WideGlyphTest, FillingNextToAWideGlyphRemovesTheHalfCoveredGlyph) {
  DrawString(10, 12, u"\x4E00", 0x07);
  FlushScreenBuffer();
  // Fills columns 11 to 13, which covers the right half of the glyph at 10 and 11. Half a glyph
  // cannot be shown, so column 10 is blanked although it lies outside the rectangle.
  FillRectangle(11, 12, 3, 1, 0x70);
  EXPECT_EQ(CharAt(10, 12), u' ');
}

// --- Text-mode selection and the screen layout.
class TextModeTest : public PlatformTest {
 protected:
  // Unlike the drawing fixture, this one selects no mode and allocates no buffers; those steps are
  // what the tests examine.
  void SetUp() override {
    PlatformTest::SetUp();
    Console = &P().AddTextConsole();
    InitDriverLibrary();
  }
  emu::TextConsole *Console = nullptr;
};

TEST_F(TextModeTest, SelectTextModePicksTheMatchingModeAndSetsTheLayout) {
  SetScreenLayout();
  EXPECT_EQ(Console->ModeNumber(), 1);
  EXPECT_EQ(ScreenColumns, 100u);
  EXPECT_EQ(ScreenRows, 31u);
  EXPECT_EQ(LayoutValueColumn(), 37u);
  EXPECT_EQ(LayoutFrameTable(), (UINT64)FRAME_LAYOUT_100X31);

  // ScreenColumns and ScreenRows are also the request: SetScreenLayout looks for a console mode of
  // this size.
  ScreenColumns = 80;
  ScreenRows = 24;
  SetScreenLayout();
  EXPECT_EQ(Console->ModeNumber(), 2);
  EXPECT_EQ(Console->Columns(), 80u);
  EXPECT_EQ(Console->Rows(), 24u);
  EXPECT_EQ(LayoutValueColumn(), 24u);
  EXPECT_EQ(LayoutFrameTable(), (UINT64)FRAME_LAYOUT_100X31);  // never switched back
}

TEST_F(TextModeTest, WithoutTheWantedModeTheScreenFallsBackTo80By24InModeZero) {
  // The console offers a single mode of 80 x 25, so 100 x 31 cannot be found. The fallback uses 24
  // of its 25 rows and, unlike a direct request for 80 x 24, also switches the frame table.
  Console->SetModes({{80, 25}});
  SetScreenLayout();
  EXPECT_EQ(ScreenColumns, 80u);
  EXPECT_EQ(ScreenRows, 24u);
  EXPECT_EQ(Console->ModeNumber(), 0);
  EXPECT_EQ(LayoutValueColumn(), 24u);
  EXPECT_EQ(LayoutFrameTable(), (UINT64)FRAME_LAYOUT_80X24);
  EXPECT_EQ(Console->TextOut()->SetMode(Console->TextOut(), 1), EFI_UNSUPPORTED);

  // The 80 x 24 screen then flushes within its own rows.
  ASSERT_EQ(AllocScreenBuffers(), EFI_SUCCESS);
  DrawString(0, 23, u"last row", 0x07);
  FlushScreenBuffer();
  EXPECT_EQ(Console->Line(23), "last row");
}

TEST_F(TextModeTest, ClearScreenBlanksTheConsoleAndMarksEveryRow) {
  ASSERT_EQ(AllocScreenBuffers(), EFI_SUCCESS);
  P().ClearCalls();
  ClearScreen();
  EXPECT_EQ(DirtyRowFirst, 0u);
  // The whole screen is marked dirty, in contrast to ClearScreenBuffer, which leaves the range
  // alone.
  EXPECT_EQ(DirtyRowLast, 30u);
  EXPECT_EQ(P().CallCount("ConOut.ClearScreen"), 1u);
  EXPECT_FALSE(Console->CursorVisible());
}

TEST_F(TextModeTest, ScreenBuffersAreNotKeptWhenAnAllocationFails) {
  // The first allocation succeeds and the second fails, so the half-finished set must be given up:
  // both screen pointers are null afterwards.
  P().FailAllocationNumber(2);
  EXPECT_EQ(AllocScreenBuffers(), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(DrawnScreen(), nullptr);
  EXPECT_EQ(FlushedScreen(), nullptr);
  // Without buffers the drawing calls must do nothing, and SaveScreen has nothing to copy and
  // returns null.
  DrawString(0, 0, u"nothing to draw into", 0x07);
  FillRectangle(0, 0, 5, 5, 0x07);
  EXPECT_EQ(SaveScreen(), nullptr);
}

// --- Banner strings of the engine's own package.
const EFI_GUID kBannerListGuid = {0x1B1E0A55, 0x2C3D, 0x4E5F, {0x81, 0x92, 0xA3, 0xB4, 0xC5, 0xD6, 0xE7, 0xF8}};

// Fixture with a string package in two languages. The ids follow the order of the texts, so 3 is
// the title and 4 the version line in both.
class BannerStringsTest : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    InitDriverLibrary();
    Hii = std::make_unique<emu::HiiServices>(P());
    std::vector<UINT8> List = BuildStringPackageList(kBannerListGuid, {
        {"en-US", {u"English", u"x", u"Title (C) %04x", u"Version %x.%02x.%04x. Copyright (C) %04x"}},
        {"fr-FR", {u"Fran\u00E7ais", u"x", u"Titre %04x", u"Version %s %x"}},
    });
    ASSERT_EQ(Hii->Database()->NewPackageList(Hii->Database(), (EFI_HII_PACKAGE_LIST_HEADER *)List.data(), nullptr,
                                              &EngineHiiHandle),
              EFI_SUCCESS);
  }
  // The globals, the engine handle among them, are cleared while the HII services still exist, so
  // none outlives the database behind it.
  void TearDown() override {
    HiiStringsResetGlobals();
    SetupPagesResetGlobals();
    EngineHiiHandle = nullptr;
    Hii.reset();
    PlatformTest::TearDown();
  }
  // Copies the fetched text and frees the original. A missing string becomes "<null>", which keeps
  // it apart from an empty one.
  std::u16string Fetch(EFI_STRING_ID Id, const CHAR16 *Language) {
    CHAR16 *Text = FetchHiiString(ENGINE_STRINGS_HANDLE, Id, Language);
    std::u16string Out = Text != nullptr ? std::u16string(reinterpret_cast<char16_t *>(Text)) : u"<null>";
    FreeAndNull((VOID **)&Text);
    return Out;
  }
  std::unique_ptr<emu::HiiServices> Hii;
};

TEST_F(BannerStringsTest, VersionAndTitleAreFormattedInEveryLanguageButATextConversionIsRefused) {
  static const CHAR16 *const Codes[] = {u"en-US", u"fr-FR"};
  SetLanguageTableCodes(Codes, 2);
  SetBannerStrings();
  // %x prints hexadecimal digits, so the year shown as 2021 is passed as 0x2021.
  EXPECT_EQ(Fetch(4, u"en-US"), u"Version 2.17.1246. Copyright (C) 2021");
  EXPECT_EQ(Fetch(3, u"en-US"), u"Title (C) 2021");
  // "%s" would read a number as a text pointer: the string is left as it is.
  EXPECT_EQ(Fetch(4, u"fr-FR"), u"Version %s %x");
  // The refusal applies to a single string: the French title is still formatted although the
  // French version line is not.
  EXPECT_EQ(Fetch(3, u"fr-FR"), u"Titre 2021");
}

TEST_F(BannerStringsTest, AddStringAllLanguagesGivesOneIdInEveryLanguage) {
  // The language table is still empty here, so there is no language to create the string in and no
  // id to return.
  EXPECT_EQ(AddStringAllLanguages(EngineHiiHandle, u"None"), HII_STRING_ID_INVALID);  // no language
  static const CHAR16 *const Codes[] = {u"en-US", u"fr-FR"};
  SetLanguageTableCodes(Codes, 2);
  EFI_STRING_ID Id = AddStringAllLanguages(EngineHiiHandle, u"Both");
  ASSERT_NE(Id, HII_STRING_ID_INVALID);
  EXPECT_EQ(Fetch(Id, u"en-US"), u"Both");
  EXPECT_EQ(Fetch(Id, u"fr-FR"), u"Both");

  // A language without a package can neither take the id nor make one: the first id stays.
  static const CHAR16 *const WithMissing[] = {u"en-US", u"ja-JP"};
  SetLanguageTableCodes(WithMissing, 2);
  EFI_STRING_ID Kept = AddStringAllLanguages(EngineHiiHandle, u"Lonely");
  ASSERT_NE(Kept, HII_STRING_ID_INVALID);
  EXPECT_EQ(Fetch(Kept, u"en-US"), u"Lonely");
}

TEST_F(BannerStringsTest, AnEmptyLanguageTableChangesNothing) {
  // No language codes were set, so there is no language to format for and the version line keeps
  // its conversions.
  SetBannerStrings();
  EXPECT_EQ(Fetch(4, u"en-US"), u"Version %x.%02x.%04x. Copyright (C) %04x");
}

}  // namespace
