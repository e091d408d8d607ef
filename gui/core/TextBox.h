// Text measuring, line breaking and drawing for the text views: UTF-16 text measured with
// the glyph metrics of a typeface (advances plus the hinting deltas, in 16.16 fixed point),
// broken into lines at words or at any character, drawn unit by unit so that the colour
// sequences embedded in the text (ESC '[' ... 'm' or the written-out "\x1b[" ... 'm') can
// change the colour anywhere.
#ifndef GUI_CORE_TEXT_BOX_H
#define GUI_CORE_TEXT_BOX_H

#include "efi/Uefi.h"
#include "gui/core/gfx/Gfx.h"

// How text is measured and drawn: the typeface and size, and the shape paint (colour, blur
// mask) every glyph is filled with.
struct GuiTextPaint {
  GfxTypeface *Typeface;
  float Size;  // pixels
  GfxPaint Paint;
};

// One line break mode per text box.
enum TextBoxMode : UINT8 {
  TextBoxOneLineWords = 0,    // one line broken at words or a newline
  TextBoxManyLinesWords = 1,  // many lines broken at words and newlines
  TextBoxOneLineChars = 2,    // one line cut at any character
  TextBoxManyLinesChars = 3,  // many lines cut at any character
};

enum TextBoxPlacement : UINT8 { TextBoxPlaceStart = 0, TextBoxPlaceCentre = 1, TextBoxPlaceEnd = 2 };

#define TEXT_BOX_LINE_RECORDS 50

// The colour of an ANSI colour code (AnsiTextColorTable; codes outside it: the first row).
GfxColor AnsiTextColor(UINT32 Code);

// Length in units of the colour sequence at Text (Remaining units available), 0 when none
// starts there. *HasColor tells whether it names a colour (a second ';'), *Color gets it.
UINTN TextColorSequence(const CHAR16 *Text, UINTN Remaining, BOOLEAN *HasColor, GfxColor *Color);

struct CTextBox {
  GfxRect Box;
  float SpacingMultiplier;
  float SpacingAdd;
  TextBoxMode Mode;
  TextBoxPlacement Placement;
  CHAR16 *Stripped;       // own pool copy without colour sequences
  UINTN StrippedLength;
  const CHAR16 *Source;   // the caller's text with the sequences
  UINTN SourceLength;
  const GuiTextPaint *Paint;
  UINT8 CaretVisible;
  UINT16 CaretIndex;
  UINT16 LineIndex;
  UINT64 LineEnd[TEXT_BOX_LINE_RECORDS];
  UINT64 LineStart[TEXT_BOX_LINE_RECORDS];
  float LineBaseline[TEXT_BOX_LINE_RECORDS];
  float SpareMultiplier;
  float SpareAdd;
};

// A zeroed box with the default spacing (1.0, 4.0); Finish frees the stripped copy.
VOID TextBoxInit(CTextBox *Box);
VOID TextBoxFinish(CTextBox *Box);

// Advance width in whole pixels of [Text, End): surrogate pairs are one code point.
INT32 MeasureTextWidth(const CHAR16 *Text, const CHAR16 *End, const GuiTextPaint *Paint);
// Units from the start up to and including the code point at which the running width
// reaches the integer part of Width; all units when it never does.
UINTN FitTextToWidth(const CHAR16 *Text, const CHAR16 *End, const GuiTextPaint *Paint, float Width);
// Length in units of one word-wrapped line (a line ends after its line feed).
UINTN FitTextLine(const CHAR16 *Text, const CHAR16 *End, const GuiTextPaint *Paint, float Width);

// Keeps the source and the paint and makes the stripped copy. EFI_OUT_OF_RESOURCES leaves
// the box with no stripped text.
EFI_STATUS SetWrappedText(CTextBox *Box, const CHAR16 *Source, UINTN Length, const GuiTextPaint *Paint);
// The box's lines times the line height; 0 for a box of no width.
float GetWrappedTextHeight(CTextBox *Box);
// Draws the box's text (Text/Length: its stripped copy) onto the canvas.
VOID DrawWrappedText(CTextBox *Box, GfxCanvas *Canvas, const CHAR16 *Text, UINTN Length, const GuiTextPaint *Paint);

#endif  // GUI_CORE_TEXT_BOX_H
