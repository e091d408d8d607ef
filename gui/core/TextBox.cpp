/*
 * Turns UTF-16 text with embedded colour sequences into measured, wrapped and drawn lines.
 * SetWrappedText strips the sequences into the box's own copy, and line breaking works on that
 * copy. DrawWrappedText walks the copy and the source side by side, so a sequence changes the
 * colour at its place without taking up width. The box needs its text, paint, mode and rectangle
 * before its height is asked for or it is drawn.
 */
#include "gui/core/TextBox.h"

#include "gui/core/GuiFonts.h"
#include "setup_model/HelperLib.h"

namespace {

struct AnsiColor {
  UINT32 Code;
  GfxColor Color;
};

const AnsiColor kAnsiTextColorTable[] = {
    {30, 0xFF000000}, {31, 0xFFFF0037}, {32, 0xFF178918}, {33, 0xFFFFF100}, {34, 0xFF5BEBE5}, {35, 0xFFF421CC},
    {36, 0xFF08E0E0}, {37, 0xFF9E9E9E}, {38, 0xFF101010}, {39, 0xFF1010FF}, {40, 0xFF10FF10}, {41, 0xFF10FFFF},
    {42, 0xFFFF1010}, {43, 0xFFFF10F0}, {44, 0xFFFFFF10}, {45, 0xFFFFFFFF},
};

// Both limits count units from the start of the sequence and leave 8 units after the '[' for
// numbers, semicolons and the closing 'm': 2 + 8 and 5 + 8.
constexpr UINTN kEscapeLimit = 10;      // ESC '[' ... 'm'
constexpr UINTN kTextEscapeLimit = 13;  // "\x1b[" ... 'm'

BOOLEAN IsWhiteSpace(UINT32 CodePoint) { return CodePoint >= 1 && CodePoint <= 32; }

// The code point at *At (a surrogate pair counts as one), advancing *At past it.
UINT32 NextCodePoint(const CHAR16 **At, const CHAR16 *End) {
  // The caller makes sure *At is before End. D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600; a
  // surrogate without its partner comes back as it is, so the walk still moves on.
  UINT32 C = **At;
  (*At)++;
  if (C >= 0xD800 && C <= 0xDBFF && *At < End && **At >= 0xDC00 && **At <= 0xDFFF) {
    C = 0x10000 + ((C - 0xD800) << 10) + (**At - 0xDC00);
    (*At)++;
  }
  return C;
}

// Running 16.16 width of a walk over code points: each glyph's advance plus the kerning
// adjustment from the hinting deltas of it and its predecessor.
struct WidthWalk {
  const GuiTextPaint *Paint;
  INT64 Width;
  INT32 PreviousRsb;

  VOID Add(UINT32 CodePoint) {
    GfxGlyphAdvance Glyph = {0, 0, 0};
    GfxTypeface *Face = nullptr;
    UINT32 Index = 0;
    // The paint's own face first, cached by code point; the fall-back fonts otherwise.
    if (Paint != nullptr && !GfxTypefaceGetCodePointAdvance(Paint->Typeface, Paint->Size, CodePoint, &Index, &Glyph) &&
        GuiFontResolve(Paint->Typeface, CodePoint, &Face, &Index)) {
      GfxTypefaceGetAdvance(Face, Paint->Size, Index, &Glyph);
    }
    // The deltas are in 1/64 pixel and 1024 scales them to 16.16. Adding 32 and masking the
    // fraction rounds to whole pixels: a difference of 40 gives 72 * 1024 = 73728, cut to 65536
    // (+1 pixel); 0 gives 32768, cut to 0; -40 gives -8192, which the mask takes down to -65536
    // (-1 pixel).
    INT64 Adjust = (static_cast<INT64>(Glyph.LsbDelta - PreviousRsb + 32) * 1024) & ~static_cast<INT64>(0xFFFF);
    Width += Glyph.Advance + Adjust;
    PreviousRsb = Glyph.RsbDelta;
  }
};

// The face and glyph that draw a code point: the paint's own face through its code point
// cache, the fall-back fonts when it lacks the code point.
BOOLEAN ResolveGlyph(const GuiTextPaint *Paint, UINT32 CodePoint, GfxTypeface **Face, UINT32 *Glyph) {
  GfxGlyphAdvance Advance = {0, 0, 0};
  UINT32 Index = 0;
  GfxTypefaceGetCodePointAdvance(Paint->Typeface, Paint->Size, CodePoint, &Index, &Advance);
  if (Index != 0) {
    *Face = Paint->Typeface;
    *Glyph = Index;
    return TRUE;
  }
  return GuiFontResolve(Paint->Typeface, CodePoint, Face, Glyph);
}

float LineHeight(const CTextBox *Box, const GuiTextPaint *Paint) {
  return Paint->Size * Box->SpacingMultiplier + Box->SpacingAdd;
}

// Units of the next line of the box's stripped text from At.
UINTN NextLineUnits(const CTextBox *Box, const CHAR16 *At, const CHAR16 *End, const GuiTextPaint *Paint, float Width) {
  UINTN Units = Box->Mode == TextBoxManyLinesChars || Box->Mode == TextBoxOneLineChars
                    ? FitTextToWidth(At, End, Paint, Width)
                    : FitTextLine(At, End, Paint, Width);
  // At least one unit while text remains: the loops that call this step by the result and would
  // not end on 0.
  return Units == 0 && At < End ? 1 : Units;
}

// Glyphs of a line waiting to be drawn together: of one face and one paint, in line order.
constexpr UINT32 kGlyphRunLimit = 64;
struct GlyphRun {
  GfxCanvas *Canvas;
  GfxTypeface *Face;
  float Size;
  GfxPaint Paint;
  UINT32 Count;
  GfxGlyph Glyphs[kGlyphRunLimit];

  VOID Flush() {
    if (Count != 0) {
      GfxCanvasDrawGlyphs(Canvas, Face, Size, Glyphs, Count, &Paint);
      Count = 0;
    }
  }

  VOID Add(GfxTypeface *GlyphFace, const GfxPaint *GlyphPaint, const GfxGlyph &Glyph) {
    // A run is drawn with one face and one paint, so a change of either sends out what has
    // gathered. Of the paint only the colour is compared; a change in another field would not
    // start a new run.
    if (Count != 0 && (Face != GlyphFace || Paint.Color != GlyphPaint->Color || Count == kGlyphRunLimit)) {
      Flush();
    }
    if (Count == 0) {
      Face = GlyphFace;
      Paint = *GlyphPaint;
    }
    Glyphs[Count++] = Glyph;
  }
};

VOID DrawCaretLine(GfxCanvas *Canvas, float X, float Baseline, const GuiTextPaint *Paint) {
  GfxPaint Line = Paint->Paint;
  Line.BlurMask = nullptr;
  Line.StrokeWidth = 0;
  GfxCanvasDrawLine(Canvas, X, Baseline, X, Baseline - 16.0f, &Line);
}

}  // namespace

GfxColor AnsiTextColor(UINT32 Code) {
  for (const AnsiColor &Entry : kAnsiTextColorTable) {
    if (Entry.Code == Code) {
      return Entry.Color;
    }
  }
  return kAnsiTextColorTable[0].Color;
}

UINTN TextColorSequence(const CHAR16 *Text, UINTN Remaining, BOOLEAN *HasColor, GfxColor *Color) {
  *HasColor = FALSE;
  if (Text == nullptr) {
    return 0;
  }
  UINTN Start;
  UINTN Limit;
  if (Remaining >= 2 && Text[0] == 27 && Text[1] == u'[') {
    Start = 2;
    Limit = kEscapeLimit;
  } else if (Remaining >= 5 && Text[0] == u'\\' && Text[1] == u'x' && Text[2] == u'1' && Text[3] == u'b' &&
             Text[4] == u'[') {
    Start = 5;
    Limit = kTextEscapeLimit;
  } else {
    return 0;
  }
  // Field counts the semicolons passed. In ESC [1;31;40m the second one stores 31 in Code, and the
  // 'm' at index 9, the last place the limit allows, gives length 10 and the colour of 31. ESC [0m
  // has no semicolon, so it yields length 4 and no colour: it is stripped and the colour stays.
  UINT32 Field = 0;
  UINT32 Number = 0;
  UINT32 Code = 0;
  for (UINTN I = Start; I < Remaining && I < Limit; I++) {
    CHAR16 C = Text[I];
    if (C == u'm') {
      *HasColor = Field >= 2;
      if (*HasColor) {
        *Color = AnsiTextColor(Code);
      }
      return I + 1;
    }
    if (C == u';') {
      if (Field == 1) {
        Code = Number;  // the number before the second ';'
      }
      Field++;
      Number = 0;
    } else if (C >= u'0' && C <= u'9') {
      Number = Number < 100000 ? Number * 10 + (C - u'0') : Number;
    } else {
      return 0;
    }
  }
  return 0;
}

VOID TextBoxInit(CTextBox *Box) {
  // Old contents are wiped without being freed, so a box that holds a stripped copy needs
  // TextBoxFinish first.
  SetBytes(Box, sizeof(*Box), 0);
  Box->SpacingMultiplier = 1.0f;
  Box->SpacingAdd = 4.0f;
  Box->SpareMultiplier = 1.0f;
  Box->SpareAdd = 4.0f;
}

VOID TextBoxFinish(CTextBox *Box) {
  FreeAndNull(reinterpret_cast<VOID **>(&Box->Stripped));
  Box->StrippedLength = 0;
}

INT32 MeasureTextWidth(const CHAR16 *Text, const CHAR16 *End, const GuiTextPaint *Paint) {
  WidthWalk Walk = {Paint, 0, 0};
  for (const CHAR16 *At = Text; At != nullptr && At < End;) {
    Walk.Add(NextCodePoint(&At, End));
  }
  // The fraction is cut off, so 10.75 pixels measure as 10. Line feeds do not restart the sum:
  // text of several lines measures as one long line.
  return static_cast<INT32>(static_cast<float>(Walk.Width) * (1.0f / 65536.0f));
}

UINTN FitTextToWidth(const CHAR16 *Text, const CHAR16 *End, const GuiTextPaint *Paint, float Width) {
  INT64 Limit = static_cast<INT64>(Width) * 65536;
  WidthWalk Walk = {Paint, 0, 0};
  for (const CHAR16 *At = Text; At != nullptr && At < End;) {
    Walk.Add(NextCodePoint(&At, End));
    // With glyphs 10 pixels wide and a Width of 35, the fourth glyph takes the sum to 40 and is
    // still counted, so the result is 4.
    if (Walk.Width >= Limit) {
      return static_cast<UINTN>(At - Text);
    }
  }
  return Text != nullptr && End > Text ? static_cast<UINTN>(End - Text) : 0;
}

UINTN FitTextLine(const CHAR16 *Text, const CHAR16 *End, const GuiTextPaint *Paint, float Width) {
  if (Text == nullptr || End <= Text) {
    return 0;
  }
  UINTN Length = static_cast<UINTN>(End - Text);
  UINTN LineFeed = Length;
  for (UINTN I = 0; I < Length; I++) {
    if (Text[I] == 10) {
      LineFeed = I;
      break;
    }
  }
  const double Limit = static_cast<double>(Width) * 65536.0;
  WidthWalk Walk = {Paint, 0, 0};
  const CHAR16 *WordStart = Text;
  BOOLEAN AfterSpace = FALSE;
  UINTN Consumed = Length;
  for (const CHAR16 *At = Text; At < End;) {
    const CHAR16 *Here = At;
    UINT32 C = NextCodePoint(&At, End);
    BOOLEAN Space = IsWhiteSpace(C);
    if (!Space && AfterSpace) {
      WordStart = Here;
    }
    AfterSpace = Space;
    Walk.Add(C);
    // A sum equal to Width still fits. With 10-pixel glyphs and a Width of 35, "ab cd" overflows
    // at 'c' and goes back to the word start, giving 3; "abcdef" has no earlier word to break at
    // and is cut before 'd', also 3; "abc  d" overflows at the first space and takes both spaces
    // along, giving 5.
    if (static_cast<double>(Walk.Width) > Limit) {
      if (Space) {
        const CHAR16 *Past = At;
        while (Past < End) {
          const CHAR16 *Next = Past;
          if (!IsWhiteSpace(NextCodePoint(&Next, End))) {
            break;
          }
          Past = Next;
        }
        Consumed = static_cast<UINTN>(Past - Text);
      } else if (WordStart != Text) {
        Consumed = static_cast<UINTN>(WordStart - Text);
      } else {
        // A first glyph wider than the line is taken anyway, so the result is not 0 and the caller
        // moves on.
        Consumed = Here == Text ? static_cast<UINTN>(At - Text) : static_cast<UINTN>(Here - Text);
      }
      break;
    }
  }
  // The walk does not stop at a line feed, so the first one caps the result here, even where the
  // whitespace skipped above runs past it. Without a line feed the cap is Length + 1 and has no
  // effect.
  return LineFeed + 1 < Consumed ? LineFeed + 1 : Consumed;
}

EFI_STATUS SetWrappedText(CTextBox *Box, const CHAR16 *Source, UINTN Length, const GuiTextPaint *Paint) {
  // Source and Paint are borrowed, not copied: both have to stay valid while the box is measured
  // or drawn.
  Box->Source = Source;
  Box->SourceLength = Length;
  Box->Paint = Paint;
  TextBoxFinish(Box);
  CHAR16 *Copy = static_cast<CHAR16 *>(PoolAllocZeroed((Length + 1) * sizeof(CHAR16)));
  if (Copy == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINTN Out = 0;
  for (UINTN I = 0; Source != nullptr && I < Length;) {
    BOOLEAN HasColor;
    GfxColor Color;
    UINTN Skip = TextColorSequence(Source + I, Length - I, &HasColor, &Color);
    if (Skip != 0) {
      I += Skip;
      continue;
    }
    Copy[Out++] = Source[I++];
  }
  Box->Stripped = Copy;
  Box->StrippedLength = Out;
  return EFI_SUCCESS;
}

float GetWrappedTextHeight(CTextBox *Box) {
  float Width = Box->Box.Right - Box->Box.Left;
  if (Width <= 0 || Box->Paint == nullptr) {
    return 0;
  }
  // Works with the rectangle, mode and spacing the box has now. Three lines at size 18 with the
  // default spacing give 3 * (18 * 1.0 + 4.0) = 66.
  const CHAR16 *End = Box->Stripped + Box->StrippedLength;
  UINTN Lines = 0;
  for (const CHAR16 *At = Box->Stripped; At != nullptr && At < End; Lines++) {
    At += NextLineUnits(Box, At, End, Box->Paint, Width);
  }
  return static_cast<float>(Lines) * LineHeight(Box, Box->Paint);
}

VOID DrawWrappedText(CTextBox *Box, GfxCanvas *Canvas, const CHAR16 *Text, UINTN Length, const GuiTextPaint *Paint) {
  float Width = Box->Box.Right - Box->Box.Left;
  if (Width <= 0 || Length == 0 || Text == nullptr || Paint == nullptr || Canvas == nullptr) {
    return;
  }
  GfxFontMetrics Font = {0, 0, 0};
  GfxTypefaceGetMetrics(Paint->Typeface, Paint->Size, &Font);
  const CHAR16 *End = Text + Length;
  const float X0 = Box->Box.Left;
  const float Line = LineHeight(Box, Paint);
  float TextHeight = Line;
  if (Box->Mode == TextBoxManyLinesWords && Box->Placement != TextBoxPlaceStart) {
    UINTN Lines = 0;
    for (const CHAR16 *At = Text; At < End; Lines++) {
      UINTN Units = FitTextLine(At, End, Paint, Width);
      At += Units == 0 ? 1 : Units;
    }
    TextHeight = static_cast<float>(Lines) * Line;
  }
  const float BoxHeight = Box->Box.Bottom - Box->Box.Top;
  // Y is the baseline of the first line. Two lines of 22 in a box 100 high start 28 below the top
  // when centred and 56 below it when placed at the end, plus the ascent.
  float Y = (Box->Placement == TextBoxPlaceStart    ? 0.0f
             : Box->Placement == TextBoxPlaceCentre ? (BoxHeight - TextHeight) * 0.5f
                                                    : BoxHeight - TextHeight) +
            Box->Box.Top + Font.Ascent;
  Box->LineIndex = 0;
  Box->LineStart[0] = 0;

  GuiTextPaint Current = *Paint;
  // The colour sequences change only the colour of the text's paint.
  GlyphRun Run;
  Run.Canvas = Canvas;
  Run.Size = Paint->Size;
  Run.Count = 0;
  const CHAR16 *Source = Box->Source;
  // SourceAt counts units of the source and Total units of the stripped text, so Text has to be
  // the copy stripped from this same source for colours to fall on the right glyphs.
  UINTN SourceAt = 0;
  UINTN Total = 0;
  BOOLEAN CaretDrawn = FALSE;
  for (const CHAR16 *At = Text; At < End;) {
    UINTN Count = NextLineUnits(Box, At, End, Paint, Width);
    if (Box->Mode == TextBoxOneLineChars || Box->Mode == TextBoxManyLinesChars) {
      Total += Count;
    } else {
      Total += Count;
      // Lines past the 50 records are drawn but not recorded. For "ab cd" broken after the space,
      // the first line gets start 0 and end 2, leaving out the space, and the second gets 3 and 5.
      if (Box->LineIndex < TEXT_BOX_LINE_RECORDS) {
        UINT16 L = Box->LineIndex;
        Box->LineBaseline[L] = static_cast<float>(static_cast<INT32>(Y));
        Box->LineStart[L] = Total - Count;
        CHAR16 Last = At[Count - 1];
        BOOLEAN SpaceBeforeMore = Last == u' ' && At + Count < End;
        Box->LineEnd[L] = (Last == 10 || SpaceBeforeMore) ? Total - 1 : Total;
      }
    }
    // The line, unit by unit, taking one colour sequence before each unit. A line above the
    // canvas is not drawn, but its sequences are still taken so the source stays in step.
    float X = X0;
    const BOOLEAN Visible = Y + Font.Descent + Font.Leading > 0;
    for (UINTN I = 0; I < Count; I++) {
      if (Source != nullptr && SourceAt < Box->SourceLength) {
        BOOLEAN HasColor;
        GfxColor Color;
        UINTN Skip = TextColorSequence(Source + SourceAt, Box->SourceLength - SourceAt, &HasColor, &Color);
        if (Skip != 0) {
          if (HasColor) {
            Current.Paint.Color = Color;
          }
          SourceAt += Skip;
        }
      }
      // A surrogate pair is drawn as its one code point at its first unit.
      const CHAR16 *Unit = &At[I];
      const CHAR16 *Next = Unit;
      UINT32 Drawn = NextCodePoint(&Next, At + Count);
      UINTN Units = static_cast<UINTN>(Next - Unit);
      if (!Visible) {
        SourceAt += Units;
        I += Units - 1;
        continue;
      }
      if (Drawn == 9 || Drawn == 13 || Drawn == 10) {
        Drawn = u' ';
      }
      GfxTypeface *Face = nullptr;
      GfxGlyph Glyph = {0, X, Y};
      if (Drawn != u' ' && ResolveGlyph(Paint, Drawn, &Face, &Glyph.Index)) {
        Run.Add(Face, &Current.Paint, Glyph);
      }
      X += static_cast<float>(MeasureTextWidth(Unit, Next, Paint));
      SourceAt += Units;
      I += Units - 1;
    }
    Run.Flush();
    if (Box->CaretVisible && !CaretDrawn && Box->CaretIndex <= Total) {
      CaretDrawn = TRUE;
      UINTN LineStart = Total - Count;
      UINTN Before = Box->CaretIndex > LineStart ? Box->CaretIndex - LineStart : 0;
      float W = static_cast<float>(MeasureTextWidth(At, At + Before, Paint));
      // Keeps the index inside the records when the line itself has none.
      UINT16 L = Box->LineIndex < TEXT_BOX_LINE_RECORDS ? Box->LineIndex : TEXT_BOX_LINE_RECORDS - 1;
      CHAR16 Previous = Box->CaretIndex > 0 ? Text[Box->CaretIndex - 1] : 0;
      // In "ab cd" broken after the space, caret index 3 is reached by the first line's Total. It
      // is one past the recorded end 2 and follows a space, so the caret is drawn at the start of
      // the next line instead.
      if (Box->CaretIndex == Box->LineEnd[L] + 1 && (Previous == 10 || Previous == u' ')) {
        DrawCaretLine(Canvas, X0, Y + Line, &Current);
      } else {
        DrawCaretLine(Canvas, X0 + W, Y, &Current);
      }
    }
    At += Count;
    if (Box->Mode == TextBoxOneLineWords || Box->Mode == TextBoxOneLineChars) {
      break;
    }
    if (At >= End) {
      break;
    }
    Y += Line;
    // The index stops at 0xFFFE, so that one more, taken after the loop, still fits in 16 bits.
    if (Box->LineIndex + 1 < 0xFFFF) {
      Box->LineIndex++;
    }
    if (Y + Font.Ascent >= BoxHeight) {
      break;
    }
  }
  if (Text[Length - 1] == 10 && Box->Mode != TextBoxOneLineChars && Box->Mode != TextBoxManyLinesChars) {
    UINT16 L = static_cast<UINT16>(Box->LineIndex + 1);
    if (L < TEXT_BOX_LINE_RECORDS) {
      Box->LineStart[L] = Total;
      Box->LineEnd[L] = Total;
      Box->LineBaseline[L] = Box->LineBaseline[L - 1] + Line;
    }
  }
}
