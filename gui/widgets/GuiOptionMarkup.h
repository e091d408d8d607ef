// Option texts that carry markup instead of plain text, read by the option list popup and
// the drop-down. Characters are counted from 0; every reader checks the text's length before
// it looks at a character, so a truncated text is never read past its terminator.
//
// Status token (the third option of a three-option list; the drop-down shows it instead of
// the value): "[" at 0, ":" at 1, "]" at 12; character 2 "N" is the plain mode, anything
// else the status mode; characters 4 and 5 are the hexadecimal length n of the status text;
// character 7 "R" gives red (0xFFFF0037), anything else white; the status text is the n
// characters after the token.
//
// Colour markup (any option): "[:C" at 0-2; characters 4 and 5 the hexadecimal length n,
// 7-14 an ARGB text colour, 16-23 a second ARGB colour (the row's background, the
// drop-down's border); the visible text is the n characters from character 25 on.
//
// Hexadecimal digits are 0-9 and capital A-F; any other character counts as 0.
#ifndef GUI_WIDGETS_GUI_OPTION_MARKUP_H
#define GUI_WIDGETS_GUI_OPTION_MARKUP_H

#include "efi/Uefi.h"

#define OPTION_TOKEN_CHARS 13   // the status token, "[" to "]"
#define OPTION_MARKUP_TEXT 25   // first character of a colour markup's visible text

#define OPTION_STATUS_RED   0xFFFF0037U
#define OPTION_STATUS_WHITE 0xFFFFFFFFU

struct GuiStatusToken {
  BOOLEAN StatusMode;     // character 2 is not "N"
  UINT32 Color;           // OPTION_STATUS_RED or OPTION_STATUS_WHITE
  const CHAR16 *Visible;  // the status text inside the option text
  UINTN VisibleLength;    // n, cut to the characters the text has after the token
};

struct GuiColorMarkup {
  UINT32 TextColor;
  UINT32 SecondColor;
  const CHAR16 *Visible;  // inside the option text
  UINTN VisibleLength;    // n, cut to the characters the text has from character 25 on;
                          // 0 (and no colours) for a text cut off before character 25
};

// TRUE when the text holds a status token (13 characters at least, "[", ":" and "]" in place).
BOOLEAN IsOptionToken(const CHAR16 *Text);
// Reads a status token; FALSE (and *Token untouched) for a text without one.
BOOLEAN ParseOptionToken(const CHAR16 *Text, GuiStatusToken *Token);
// TRUE when the text begins with "[:C".
BOOLEAN IsColorMarkup(const CHAR16 *Text);
// Reads a colour markup; FALSE (and *Markup untouched) for a text without one.
BOOLEAN ParseColorMarkup(const CHAR16 *Text, GuiColorMarkup *Markup);

#endif  // GUI_WIDGETS_GUI_OPTION_MARKUP_H
