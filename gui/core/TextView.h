// CTextView: the object that draws every text of the graphical setup inside its own view.
// It measures the caller's UTF-16 text with the font table's typeface, can size its view to
// the text (the view's auto size, auto height and auto width flags), and draws it into the
// view's cache with the colour sequences, an optional drop shadow (the view's shadow flag),
// an optional glyph blur and an optional caret. The text and the font GUID are copied: the
// caller's buffers may go as soon as the setter returns.
#ifndef GUI_CORE_TEXT_VIEW_H
#define GUI_CORE_TEXT_VIEW_H

#include "gui/core/GuiObject.h"
#include "gui/core/TextBox.h"
#include "gui/core/View.h"

class CTextView : public CGuiObject {
 public:
  // The defaults; reference count 2; its view is a new child of Parent (may be null) with
  // this object as handler, and the parent's layout hears of it. The creator drops one
  // reference (GuiDropCreatorReference); null when the pool is exhausted.
  static CTextView *Create(CView *Parent);
  explicit CTextView(CView *Parent);
  ~CTextView() override;

  // Shows a copy of Text (Ignored is not used; null shows nothing): sizes the view when it
  // sizes to its text, then asks for a redraw. Without memory for the copy the view shows
  // no text.
  VOID SetText(const CHAR16 *Text, UINTN Ignored);
  // The font file the text is drawn with (the GUID is copied); null: the default font.
  VOID SetFont(const EFI_GUID *FileGuid);
  // The font file's GUID, or null for the default font.
  const EFI_GUID *GetFont() const { return HasFont ? &Font : nullptr; }
  VOID Draw(GfxCanvas *Canvas) override;

  // The paint the text is measured and drawn with (typeface, size, the view's colour, blur).
  VOID BuildPaint(GuiTextPaint *Paint);

  // Reserved0 to Reserved3: (255, 255, 0, 0) at construction; not read by the text view.
  UINT8 Reserved0;
  UINT8 Reserved1;
  UINT32 Reserved2;
  UINT8 Reserved3;
  INT32 FontSize;
  INT32 PaddingX;
  INT32 PaddingY;
  UINT8 Blur;
  INT32 BlurRadius;
  INT32 VerticalAlignment;    // 0 top, 1 centre (see Draw), 2 bottom
  INT32 HorizontalAlignment;  // 0 left, 1 centre, 2 right
  CHAR16 *Text;  // own copy (pool), or null
  INT32 Length;
  UINT8 MultiLine;
  UINT8 WordWrap;
  float LineSpacingMultiplier;
  float LineSpacingAdd;
  INT32 ShadowSize;
  INT32 WidthReserve;
  INT32 TextXOffset;
  UINT32 ShadowColor;
  const CHAR8 *FontName;
  EFI_GUID Font;   // valid when HasFont is set
  UINT8 HasFont;
  INT32 Spare;  // 0; not read
  UINT8 CaretVisible;
  UINT16 CaretIndex;
  GfxCanvas *Canvas;
  GuiTextPaint Paint;
  GfxBlurMask BlurMask;
  GfxRect TextRect;
  CTextBox TextBox;

 private:
  TextBoxMode ModeFromFlags() const;
  VOID DrawShadowed(GfxCanvas *Target);
  VOID DrawEmptyCaret(GfxCanvas *Target);
};

#endif  // GUI_CORE_TEXT_VIEW_H
