// The text helpers of the text screen: widths, colour escapes, wrapping, numbers and
// copies, and the screen layout and banner strings.
#include "engine_ui/TextScreen.h"
#include "engine_ui/TextControls_private.h"

#include "setup_model/HelperLib.h"
#include "setup_model/HiiStrings.h"
#include "setup_model/LanguageTable.h"

// The layout values of the text-mode controls.
struct TextLayoutState {
  UINT64 LayoutLeftMargin;
  UINT64 LayoutValueColumn;
  UINT64 LayoutRightMargin;
  UINT64 LayoutFrameTable;
};
static TextLayoutState TextLayout = {2, 37, 2, FRAME_LAYOUT_80X24};

UINT64 LayoutLeftMargin(VOID) { return TextLayout.LayoutLeftMargin; }
UINT64 LayoutValueColumn(VOID) { return TextLayout.LayoutValueColumn; }
UINT64 LayoutRightMargin(VOID) { return TextLayout.LayoutRightMargin; }
UINT64 LayoutFrameTable(VOID) { return TextLayout.LayoutFrameTable; }

VOID ResetScreenLayout(VOID) { TextLayout = TextLayoutState{2, 37, 2, FRAME_LAYOUT_80X24}; }

// The four-digit build year of the engine.
static const CHAR16 EngineBuildYear[] = u"2021";

// ---------------------------------------------------------------------------
// Widths

UINTN CharColumns(CHAR16 Char) {
  if (Char == GLYPH_NARROW_MARKER || Char == GLYPH_WIDE_MARKER) {
    return 0;
  }
  if (Char < 0x80) {
    return 1;
  }
  CHAR16 One[2] = {Char, 0};
  return GetStringPixelWidth(One) / GUI_TEXT_CELL_PIXELS >= 2 ? 2 : 1;
}

BOOLEAN IsWideGlyph(CHAR16 Char) { return CharColumns(Char) == 2; }

// Length of the colour escape at Text, looking at no more than Limit characters.
static UINTN EscapeLengthWithin(const CHAR16 *Text, UINTN Limit) {
  if (Limit < 3 || Text[0] != COLOR_ESCAPE_CHAR || Text[1] != u'[') {
    return 0;
  }
  for (UINTN Index = 2; Index < Limit && Index < COLOR_ESCAPE_MAX_CHARS; Index++) {
    CHAR16 C = Text[Index];
    if (C == u'm') {
      return Index + 1;
    }
    if (!((C >= u'0' && C <= u'9') || C == u';')) {
      return 0;
    }
  }
  return 0;
}

UINTN ColorEscapeLength(const CHAR16 *Text) {
  if (Text == NULL) {
    return 0;
  }
  // The terminator is neither a digit, ';' nor 'm', so the walk never passes it.
  return EscapeLengthWithin(Text, COLOR_ESCAPE_MAX_CHARS);
}

// Columns of the first Length characters of Text.
static UINTN SegmentColumns(const CHAR16 *Text, UINTN Length) {
  UINTN Total = 0;
  for (UINTN Index = 0; Index < Length;) {
    UINTN Escape = EscapeLengthWithin(Text + Index, Length - Index);
    if (Escape != 0) {
      Index += Escape;
      continue;
    }
    Total += CharColumns(Text[Index]);
    Index++;
  }
  return Total;
}

UINTN StringColumns(const CHAR16 *Text) { return Text == NULL ? 0 : SegmentColumns(Text, WideStrLen(Text)); }

// Characters of the first Length of Text that fit in Limit columns (escapes fit freely).
// When MustTakeOne is set and no visible character fits, the first one is taken anyway.
static UINTN FitChars(const CHAR16 *Text, UINTN Length, UINTN Limit, BOOLEAN MustTakeOne) {
  UINTN Used = 0;
  UINTN Index = 0;
  BOOLEAN TookVisible = FALSE;
  while (Index < Length) {
    UINTN Escape = EscapeLengthWithin(Text + Index, Length - Index);
    if (Escape != 0) {
      Index += Escape;
      continue;
    }
    UINTN Width = CharColumns(Text[Index]);
    if (Used + Width > Limit && !(MustTakeOne && !TookVisible)) {
      break;
    }
    Used += Width;
    TookVisible = TRUE;
    Index++;
  }
  return Index;
}

static BOOLEAN IsLineEnd(CHAR16 C) { return C == u'\n' || C == u'\r'; }

UINTN CharsInWidth(const CHAR16 *Text, UINTN Columns) {
  if (Text == NULL) {
    return 0;
  }
  UINTN Length = 0;
  while (Text[Length] != 0 && !IsLineEnd(Text[Length])) {
    Length++;
  }
  return FitChars(Text, Length, Columns, FALSE);
}

// ---------------------------------------------------------------------------
// Colour escapes

// The last complete escape among the first Length characters of Line goes to Buffer.
static VOID CaptureEscapeWithin(const CHAR16 *Line, UINTN Length, CHAR16 *Buffer) {
  for (UINTN Index = 0; Index < Length;) {
    UINTN Escape = EscapeLengthWithin(Line + Index, Length - Index);
    if (Escape == 0) {
      Index++;
      continue;
    }
    CopyBytes(Buffer, Line + Index, Escape * sizeof(CHAR16));
    Buffer[Escape] = 0;
    Index += Escape;
  }
}

VOID CaptureColorEscape(const CHAR16 *Line, CHAR16 *Buffer) {
  if (Line == NULL || Buffer == NULL) {
    return;
  }
  CaptureEscapeWithin(Line, WideStrLen(Line), Buffer);
}

// Length of an escape start at Text: ESC '[' (2) or the written-out "\x1b[" (5), else 0.
static UINTN EscapeStartLength(const CHAR16 *Text) {
  if (Text[0] == COLOR_ESCAPE_CHAR && Text[1] == u'[') {
    return 2;
  }
  if (Text[0] == u'\\' && Text[1] == u'x' && Text[2] == u'1' && Text[3] == u'b' && Text[4] == u'[') {
    return 5;
  }
  return 0;
}

CHAR16 *StripColorEscapes(const CHAR16 *Text) {
  CHAR16 *Copy = DuplicateString(Text);
  if (Copy == NULL) {
    return NULL;
  }
  UINTN Out = 0;
  for (UINTN In = 0; Copy[In] != 0;) {
    if (EscapeStartLength(&Copy[In]) != 0) {
      // Up to and including the 'm'; a sequence without one ends at the end of the text.
      while (Copy[In] != 0 && Copy[In] != u'm') {
        In++;
      }
      if (Copy[In] == u'm') {
        In++;
      }
      continue;
    }
    Copy[Out++] = Copy[In++];
  }
  Copy[Out] = 0;
  return Copy;
}

// ---------------------------------------------------------------------------
// Wrapping

// Where the wrapped text goes: counted in the first pass (Buffer null), written in the second.
struct WrapOutput {
  CHAR16 *Buffer;
  UINTN Length;
  UINTN Lines;
  CHAR16 Carry[COLOR_ESCAPE_BUFFER_CHARS];
};

static VOID WrapPut(WrapOutput *Out, const CHAR16 *Chars, UINTN Count) {
  if (Out->Buffer != NULL) {
    CopyBytes(Out->Buffer + Out->Length, Chars, Count * sizeof(CHAR16));
  }
  Out->Length += Count;
}

// One output line: the carried escape (unless the line starts with its own), the text, LF.
static VOID WrapLine(WrapOutput *Out, const CHAR16 *Line, UINTN Length) {
  if (Out->Carry[0] != 0 && EscapeLengthWithin(Line, Length) == 0) {
    WrapPut(Out, Out->Carry, WideStrLen(Out->Carry));
  }
  WrapPut(Out, Line, Length);
  const CHAR16 LineFeed = u'\n';
  WrapPut(Out, &LineFeed, 1);
  Out->Lines++;
  CaptureEscapeWithin(Line, Length, Out->Carry);
}

static VOID WrapPass(const CHAR16 *Text, UINTN Width, WrapOutput *Out) {
  Out->Length = 0;
  Out->Lines = 0;
  Out->Carry[0] = 0;
  const CHAR16 *Line = Text;
  while (*Line != 0) {
    UINTN Length = 0;
    while (Line[Length] != 0 && !IsLineEnd(Line[Length])) {
      Length++;
    }
    const CHAR16 *Rest = Line;
    UINTN Left = Length;
    do {
      if (SegmentColumns(Rest, Left) <= Width) {
        WrapLine(Out, Rest, Left);
        break;
      }
      // Something visible does not fit, so Fit takes at least one character.
      UINTN Fit = FitChars(Rest, Left, Width, TRUE);
      UINTN Blank = 0;
      for (UINTN Index = Fit - 1; Index >= 1; Index--) {
        if (Rest[Index] == u' ') {
          Blank = Index;
          break;
        }
      }
      if (Blank != 0) {
        WrapLine(Out, Rest, Blank);
        Rest += Blank + 1;
        Left -= Blank + 1;
      } else {
        WrapLine(Out, Rest, Fit);
        Rest += Fit;
        Left -= Fit;
      }
    } while (Left > 0);
    Line += Length;
    if (Line[0] == u'\r' && Line[1] == u'\n') {
      Line += 2;
    } else if (*Line != 0) {
      Line++;
    }
  }
}

CHAR16 *WrapText(const CHAR16 *Text, UINTN Width, UINTN *LineCount) {
  if (LineCount != NULL) {
    *LineCount = 0;
  }
  if (Text == NULL) {
    return NULL;
  }
  WrapOutput Out;
  SetBytes(&Out, sizeof(Out), 0);
  WrapPass(Text, Width, &Out);
  UINTN Bytes;
  if (!SafeAddUintn(Out.Length, 1, &Bytes) || !SafeMulUintn(Bytes, sizeof(CHAR16), &Bytes)) {
    return NULL;
  }
  Out.Buffer = (CHAR16 *)PoolAlloc(Bytes);
  if (Out.Buffer == NULL) {
    return NULL;
  }
  WrapPass(Text, Width, &Out);
  Out.Buffer[Out.Length] = 0;
  if (LineCount != NULL) {
    *LineCount = Out.Lines;
  }
  return Out.Buffer;
}

// ---------------------------------------------------------------------------
// Numbers and copies

BOOLEAN DigitValue(CHAR16 C, UINT64 Base, UINT64 *Digit) {
  if (C >= u'0' && C <= u'9') {
    *Digit = (UINT64)(C - u'0');
  } else if (Base == 16 && C >= u'a' && C <= u'f') {
    *Digit = (UINT64)(C - u'a' + 10);
  } else if (Base == 16 && C >= u'A' && C <= u'F') {
    *Digit = (UINT64)(C - u'A' + 10);
  } else {
    return FALSE;
  }
  return TRUE;
}

INT64 ParseNumber(const CHAR16 *Text, UINTN BaseCode) {
  if (Text == NULL || (BaseCode != 10 && BaseCode != 16 && BaseCode != 32)) {
    return 0;
  }
  BOOLEAN Negative = FALSE;
  if (BaseCode == 32 && *Text == u'-') {
    Negative = TRUE;
    Text++;
  }
  UINT64 Base = BaseCode == 16 ? 16 : 10;
  UINT64 Value = 0;
  for (;; Text++) {
    UINT64 Digit = 0;
    if (!DigitValue(*Text, Base, &Digit)) {
      break;
    }
    if (Value > (0x7FFFFFFFFFFFFFFFULL - Digit) / Base) {
      Value = 0x7FFFFFFFFFFFFFFFULL;  // saturate instead of wrapping round
      continue;
    }
    Value = Value * Base + Digit;
  }
  return Negative ? -(INT64)Value : (INT64)Value;
}

CHAR16 *DuplicateString(const CHAR16 *Text) { return Text == NULL ? NULL : WideStrDup(Text); }

CHAR8 *DuplicateAsciiString(const CHAR8 *Text) {
  if (Text == NULL) {
    return NULL;
  }
  UINTN Bytes = AsciiStrLen(Text) + 1;
  CHAR8 *Copy = (CHAR8 *)PoolAlloc(Bytes);
  if (Copy != NULL) {
    CopyBytes(Copy, Text, Bytes);
  }
  return Copy;
}

CHAR16 *AsciiToUnicode(const CHAR8 *Text) {
  if (Text == NULL) {
    return NULL;
  }
  UINTN Length = AsciiStrLen(Text);
  CHAR16 *Copy = (CHAR16 *)PoolAlloc((Length + 1) * sizeof(CHAR16));
  if (Copy == NULL) {
    return NULL;
  }
  for (UINTN Index = 0; Index <= Length; Index++) {
    Copy[Index] = (CHAR16)(UINT8)Text[Index];
  }
  return Copy;
}

CHAR8 *UnicodeToAscii(const CHAR16 *Text) {
  if (Text == NULL) {
    return NULL;
  }
  UINTN Length = WideStrLen(Text);
  CHAR8 *Copy = (CHAR8 *)PoolAlloc(Length + 1);
  if (Copy == NULL) {
    return NULL;
  }
  for (UINTN Index = 0; Index <= Length; Index++) {
    Copy[Index] = (CHAR8)(Text[Index] & 0xFF);
  }
  return Copy;
}

VOID FormatTwoDigits(UINTN Number, CHAR16 *Buffer) {
  if (Buffer == NULL) {
    return;
  }
  WideSPrintN(Buffer, 10, Number < 10 ? u"0%d" : u"%d", (UINT32)Number);
}

EFI_STRING_ID AddStringAllLanguages(EFI_HII_HANDLE HiiHandle, const CHAR16 *Text) {
  UINTN Count = LanguageTableCount();
  if (Count == 0 || Text == NULL) {
    return HII_STRING_ID_INVALID;
  }
  EFI_STRING_ID First = SetHiiStringForLanguage(HiiHandle, 0, LanguageTableCode(0), Text);
  if (First == HII_STRING_ID_INVALID) {
    return HII_STRING_ID_INVALID;
  }
  EFI_STRING_ID Id = First;
  UINTN Creator = 0;
  UINTN Restarts = 0;
  for (UINTN Index = 0; Index < Count;) {
    if (Index == Creator ||
        SetHiiStringForLanguage(HiiHandle, Id, LanguageTableCode(Index), Text) != HII_STRING_ID_INVALID) {
      Index++;
      continue;
    }
    // This language refused the id: it makes a new one, which every other language takes.
    EFI_STRING_ID New = SetHiiStringForLanguage(HiiHandle, 0, LanguageTableCode(Index), Text);
    if (New == HII_STRING_ID_INVALID || ++Restarts > Count) {
      return First;
    }
    Id = New;
    Creator = Index;
    Index = 0;
  }
  return Id;
}

// ---------------------------------------------------------------------------
// Screen layout and banner strings

VOID SetScreenLayout(VOID) {
  SelectTextMode();
  TextLayout.LayoutLeftMargin = 2;
  TextLayout.LayoutRightMargin = 2;
  TextLayout.LayoutValueColumn = ScreenColumns == 100 ? 37 : 24;
  // The 80 x 24 table is the start-up value; only a 100-column screen switches.
  if (ScreenColumns == 100) {
    TextLayout.LayoutFrameTable = FRAME_LAYOUT_100X31;
  }
}

// TRUE when Format holds at most MaxArgs conversions and only numeric ones: a string read
// from a package must not make the formatter take a number for a text pointer.
static BOOLEAN IsNumericFormat(const CHAR16 *Format, UINTN MaxArgs) {
  UINTN Args = 0;
  for (UINTN Index = 0; Format[Index] != 0; Index++) {
    if (Format[Index] != u'%') {
      continue;
    }
    Index++;
    if (Format[Index] == u'%') {
      continue;
    }
    while (Format[Index] >= u'0' && Format[Index] <= u'9') {
      Index++;
    }
    CHAR16 C = Format[Index];
    if (C != u'x' && C != u'X' && C != u'd' && C != u'i') {
      return FALSE;
    }
    if (++Args > MaxArgs) {
      return FALSE;
    }
  }
  return TRUE;
}

// Fetches string Id in Language, formats it with the four values and stores it back.
// FALSE when the string cannot be fetched.
static BOOLEAN FormatBannerString(EFI_STRING_ID Id, const CHAR16 *Language, UINTN MaxArgs, UINT32 A, UINT32 B,
                                  UINT32 C, UINT32 D) {
  CHAR16 *Format = FetchHiiString(ENGINE_STRINGS_HANDLE, Id, Language);
  if (Format == NULL) {
    return FALSE;
  }
  if (IsNumericFormat(Format, MaxArgs)) {
    // A conversion prints at most 10 characters (a 32-bit value) plus its width (3 digits).
    UINTN Size = WideStrLen(Format) + 256 * MaxArgs + 1;
    CHAR16 *Text = (CHAR16 *)PoolAllocZeroed(Size * sizeof(CHAR16));
    if (Text != NULL) {
      WideSPrintN(Text, Size, Format, A, B, C, D);
      (VOID)SetHiiStringForLanguage(ENGINE_STRINGS_HANDLE, Id, Language, Text);
      FreeAndNull((VOID **)&Text);
    }
  }
  FreeAndNull((VOID **)&Format);
  return TRUE;
}

VOID SetBannerStrings(VOID) {
  // "%04x" prints the year: its four decimal digits become four hexadecimal ones.
  UINT32 Year = (UINT32)ParseNumber(EngineBuildYear, 16);
  for (UINTN Index = 0; Index < LanguageTableCount(); Index++) {
    const CHAR16 *Language = LanguageTableCode(Index);
    if (Language == NULL ||
        !FormatBannerString(BANNER_VERSION_STRING_ID, Language, 4, ENGINE_VERSION_MAJOR, ENGINE_VERSION_MINOR,
                            ENGINE_VERSION_BUILD, Year) ||
        !FormatBannerString(BANNER_TITLE_STRING_ID, Language, 1, Year, 0, 0, 0)) {
      break;
    }
  }
}
