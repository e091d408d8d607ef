#include "gui/widgets/GuiOptionMarkup.h"

// Characters of Text, counting at most Limit (the readers never need more).
static UINTN BoundedLength(const CHAR16 *Text, UINTN Limit) {
  UINTN Length = 0;
  while (Length < Limit && Text[Length] != 0) {
    Length++;
  }
  return Length;
}

static UINT32 HexDigit(CHAR16 Char) {
  if (Char >= u'0' && Char <= u'9') {
    return Char - u'0';
  }
  if (Char >= u'A' && Char <= u'F') {
    return Char - u'A' + 10;
  }
  return 0;
}

// The value of Count hexadecimal digits from Text (the caller checked they exist).
static UINT32 HexField(const CHAR16 *Text, UINTN Count) {
  UINT32 Value = 0;
  for (UINTN Index = 0; Index < Count; Index++) {
    Value = (Value << 4) | HexDigit(Text[Index]);
  }
  return Value;
}

// At most Wanted characters of Text from Start on (Start within the text).
static UINTN VisibleLength(const CHAR16 *Text, UINTN Start, UINTN Wanted) {
  return BoundedLength(Text + Start, Wanted);
}

BOOLEAN IsOptionToken(const CHAR16 *Text) {
  if (Text == nullptr || BoundedLength(Text, OPTION_TOKEN_CHARS) < OPTION_TOKEN_CHARS) {
    return FALSE;
  }
  return Text[0] == u'[' && Text[1] == u':' && Text[12] == u']';
}

BOOLEAN ParseOptionToken(const CHAR16 *Text, GuiStatusToken *Token) {
  if (!IsOptionToken(Text) || Token == nullptr) {
    return FALSE;
  }
  Token->StatusMode = Text[2] != u'N';
  Token->Color = Text[7] == u'R' ? OPTION_STATUS_RED : OPTION_STATUS_WHITE;
  Token->Visible = Text + OPTION_TOKEN_CHARS;
  Token->VisibleLength = VisibleLength(Text, OPTION_TOKEN_CHARS, HexField(Text + 4, 2));
  return TRUE;
}

BOOLEAN IsColorMarkup(const CHAR16 *Text) {
  return Text != nullptr && BoundedLength(Text, 3) == 3 && Text[0] == u'[' && Text[1] == u':' && Text[2] == u'C';
}

BOOLEAN ParseColorMarkup(const CHAR16 *Text, GuiColorMarkup *Markup) {
  if (!IsColorMarkup(Text) || Markup == nullptr) {
    return FALSE;
  }
  UINTN Length = BoundedLength(Text, OPTION_MARKUP_TEXT);
  Markup->Visible = Text + Length;
  if (Length < OPTION_MARKUP_TEXT) {
    // Cut off before its visible text: no colours, nothing to show.
    Markup->TextColor = 0;
    Markup->SecondColor = 0;
    Markup->VisibleLength = 0;
    return TRUE;
  }
  Markup->TextColor = HexField(Text + 7, 8);
  Markup->SecondColor = HexField(Text + 16, 8);
  Markup->VisibleLength = VisibleLength(Text, OPTION_MARKUP_TEXT, HexField(Text + 4, 2));
  return TRUE;
}
