/*
 * Holds a text and its settings, sizes the view to the text and draws it. SetText copies the text
 * and, for a view that sizes itself, measures it at once; Draw strips and lays out again before it
 * draws, so changed settings show at the next draw. Both go through BuildPaint and the shared
 * TextBox, whose source and paint pointers refer to this object's Text and Paint. Font, padding
 * and spacing have to be set before SetText if they are to count in the view's size.
 */
#include "gui/core/TextView.h"

#include "gui/core/GuiFonts.h"

namespace {

constexpr float kDefaultPaintSize = 12.0f;

UINTN UnitsOf(const CHAR16 *Text) {
  UINTN N = 0;
  while (Text != nullptr && Text[N] != 0) {
    N++;
  }
  return N;
}

}  // namespace

CTextView *CTextView::Create(CView *Parent) { return GuiNew<CTextView>(Parent); }

CTextView::CTextView(CView *Parent)
    : Reserved0(255),
      Reserved1(255),
      Reserved2(0),
      Reserved3(0),
      FontSize(18),
      PaddingX(0),
      PaddingY(0),
      Blur(0),
      BlurRadius(0),
      VerticalAlignment(1),
      HorizontalAlignment(0),
      Text(nullptr),
      Length(0),
      MultiLine(1),
      WordWrap(1),
      LineSpacingMultiplier(1.0f),
      LineSpacingAdd(4.0f),
      ShadowSize(4),
      WidthReserve(0),
      TextXOffset(0),
      ShadowColor(0xFF000000),
      FontName(reinterpret_cast<const CHAR8 *>("Helvetica")),
      Font(),
      HasFont(0),
      Spare(0),
      CaretVisible(0),
      CaretIndex(0),
      Canvas(nullptr) {
  SetBytes(&Paint, sizeof(Paint), 0);
  GfxPaintInit(&Paint.Paint);
  BlurMask.Sigma = 0;
  BlurMask.Style = GfxBlurNormal;
  TextRect = {0, 0, 0, 0};
  TextBoxInit(&TextBox);
  CView *Own = CView::Create(Parent);
  if (Own != nullptr) {
    // The handler is in place before the parent's layout is told, so the layout meets a view that
    // already has its text object.
    Own->SetHandler(this);
    if (Parent != nullptr) {
      Parent->NotifyLayoutChildAdded(Own);
    }
  }
}

CTextView::~CTextView() {
  TextBoxFinish(&TextBox);
  FreeAndNull(reinterpret_cast<VOID **>(&Text));
}

VOID CTextView::SetFont(const EFI_GUID *FileGuid) {
  // With null the old GUID stays in Font, and HasFont alone says whether it counts. No redraw or
  // new measuring is asked for here.
  HasFont = FileGuid != nullptr;
  if (FileGuid != nullptr) {
    Font = *FileGuid;
  }
}

TextBoxMode CTextView::ModeFromFlags() const {
  if (MultiLine) {
    return WordWrap ? TextBoxManyLinesWords : TextBoxManyLinesChars;
  }
  return WordWrap ? TextBoxOneLineWords : TextBoxOneLineChars;
}

VOID CTextView::BuildPaint(GuiTextPaint *Out) {
  GfxPaintInit(&Out->Paint);
  Out->Paint.AntiAlias = TRUE;
  Out->Paint.Style = GfxStyleFill;
  // A FontSize of 0 or less falls back to 12 pixels.
  Out->Size = FontSize > 0 ? static_cast<float>(FontSize) : kDefaultPaintSize;
  Out->Typeface = GuiFontTypeface(GetFont());
  CView *Own = GetView();
  Out->Paint.Color = Own != nullptr ? Own->GetForegroundColor() : 0xFF000000;
  Out->Paint.BlurMask = nullptr;
  INT32 Style = Own != nullptr ? Own->GetAuxValue() : 0;
  // The view's auxiliary value picks the blur style, and a value outside 0 to 3 means no blur. Out
  // points at the BlurMask member, so the paint must not outlive this object, and the next blurred
  // BuildPaint changes the mask under earlier paints.
  if (Blur && BlurRadius > 0 && Style >= 0 && Style <= 3) {
    BlurMask.Sigma = GfxBlurRadiusToSigma(static_cast<float>(BlurRadius));
    BlurMask.Style = static_cast<GfxBlurStyle>(Style);
    Out->Paint.BlurMask = &BlurMask;
  }
}

VOID CTextView::SetText(const CHAR16 *NewText, UINTN) {
  INT32 OldLength = Length;
  UINTN Units = UnitsOf(NewText);
  CHAR16 *Copy = nullptr;
  UINTN Bytes = 0;
  // Length is a signed 32-bit count, so a text too long for it gets no copy, just as when the pool
  // is exhausted. Bytes includes the closing 0.
  if (Units > 0 && SafeMulUintn(Units + 1, sizeof(CHAR16), &Bytes) && Units < 0x7FFFFFFF) {
    Copy = static_cast<CHAR16 *>(PoolAlloc(Bytes));
    if (Copy != nullptr) {
      CopyBytes(Copy, NewText, Bytes);
    }
  }
  // The old text goes only after the copy is made, so NewText may point into Text itself.
  FreeAndNull(reinterpret_cast<VOID **>(&Text));
  Text = Copy;
  Length = Copy != nullptr ? static_cast<INT32>(Units) : 0;
  if (Length == 0 && OldLength == 0) {
    return;
  }
  CView *Own = GetView();
  if (Own == nullptr) {
    return;
  }
  CView *Parent = Own->GetParent();
  INT32 ParentWidth = Parent != nullptr ? Parent->GetWidth() : 0;
  INT32 ParentHeight = Parent != nullptr ? Parent->GetHeight() : 0;
  BuildPaint(&Paint);
  // Room for the shadow: with ShadowSize 4, a dimension sized to the text grows by 8 pixels.
  const float Shadow = Own->GetShadow() ? 2.0f * static_cast<float>(ShadowSize) : 0.0f;
  TextBox.SpacingMultiplier = LineSpacingMultiplier;
  TextBox.SpacingAdd = LineSpacingAdd;
  // Only the first flag set is used: auto size, then auto height, then auto width. The status of
  // SetWrappedText is not looked at in these branches; a box without a stripped copy measures as
  // 0.
  if (Own->GetAutoSize()) {
    TextBox.Placement = TextBoxPlaceEnd;
    SetWrappedText(&TextBox, Text, static_cast<UINTN>(Length), &Paint);
    float Left = static_cast<float>(TextXOffset + PaddingX);
    // The rectangle comes before GetWrappedTextHeight, which wraps to its width. That width is
    // taken from the parent, as the view's own is still to be computed: a parent 300 wide with
    // PaddingX 10 and no reserve leaves 280.
    TextBox.Box = {Left, static_cast<float>(PaddingY),
                   Left + static_cast<float>(ParentWidth - 2 * PaddingX - WidthReserve),
                   static_cast<float>(PaddingY + (ParentHeight - 2 * PaddingY))};
    float Height = GetWrappedTextHeight(&TextBox) + 2.0f * static_cast<float>(PaddingY) + 4.0f + Shadow;
    float Width = static_cast<float>(2 * PaddingX) +
                  static_cast<float>(MeasureTextWidth(TextBox.Stripped, TextBox.Stripped + TextBox.StrippedLength,
                                                      &Paint)) -
                  static_cast<float>(WidthReserve) + Shadow;
    Own->SetHeight(static_cast<INT32>(Height));
    Own->SetWidth(static_cast<INT32>(Width));
  } else if (Own->GetAutoHeight()) {
    TextBox.Mode = ModeFromFlags();
    TextBox.Placement = TextBoxPlaceEnd;
    SetWrappedText(&TextBox, Text, static_cast<UINTN>(Length), &Paint);
    float Left = static_cast<float>(TextXOffset + PaddingX);
    TextBox.Box = {Left, static_cast<float>(PaddingY), Left + static_cast<float>(Own->GetWidth() - WidthReserve),
                   static_cast<float>(PaddingY + (ParentHeight - 2 * PaddingY))};
    // Two lines at size 18 with the default spacing, PaddingY 5 and no shadow make 44 + 10 + 4 =
    // 58.
    float Height = GetWrappedTextHeight(&TextBox) + 2.0f * static_cast<float>(PaddingY) + 4.0f + Shadow;
    Own->SetHeight(static_cast<INT32>(Height));
  } else if (Own->GetAutoWidth()) {
    // A separate box leaves the layout in TextBox as it was; its stripped copy has to be freed
    // here with TextBoxFinish.
    CTextBox Measure;
    TextBoxInit(&Measure);
    Measure.Mode = TextBoxManyLinesWords;
    Measure.Placement = TextBoxPlaceEnd;
    Measure.SpacingMultiplier = LineSpacingMultiplier;
    Measure.SpacingAdd = LineSpacingAdd;
    SetWrappedText(&Measure, Text, static_cast<UINTN>(Length), &Paint);
    float Width = static_cast<float>(2 * PaddingX) +
                  static_cast<float>(MeasureTextWidth(Measure.Stripped, Measure.Stripped + Measure.StrippedLength,
                                                      &Paint)) -
                  static_cast<float>(WidthReserve) + Shadow;
    TextBoxFinish(&Measure);
    Own->SetWidth(static_cast<INT32>(Width));
  }
  Own->RequestRedraw();
}

VOID CTextView::DrawEmptyCaret(GfxCanvas *Target) {
  BuildPaint(&Paint);
  GfxFontMetrics Metrics = {0, 0, 0};
  GfxTypefaceGetMetrics(Paint.Typeface, Paint.Size, &Metrics);
  // The alignments play no part: the caret stands at the left padding with its foot on the first
  // baseline, 16 pixels high as it is within text.
  float X = static_cast<float>(TextXOffset + PaddingX);
  float Baseline = static_cast<float>(PaddingY) + Metrics.Ascent;
  GfxPaint Line = Paint.Paint;
  Line.BlurMask = nullptr;
  GfxCanvasDrawLine(Target, X, Baseline, X, Baseline - 16.0f, &Line);
}

VOID CTextView::DrawShadowed(GfxCanvas *Target) {
  CView *Own = GetView();
  // Paint, mask and box are local, so the shadow leaves the Paint and TextBox members to the text
  // itself.
  GuiTextPaint Shadow;
  BuildPaint(&Shadow);
  Shadow.Paint.Color = ShadowColor;
  GfxBlurMask Mask = {GfxBlurRadiusToSigma(static_cast<float>(ShadowSize - 2)), GfxBlurNormal};
  // A ShadowSize of 4 gives a blur radius of 2 and a shift of 2 pixels right and down; at 2 or
  // less there is no blur.
  Shadow.Paint.BlurMask = ShadowSize - 2 > 0 ? &Mask : nullptr;
  float Offset = static_cast<float>(ShadowSize - 2);
  float Left = static_cast<float>(TextXOffset + PaddingX);
  GfxRect Rect = {Left, static_cast<float>(PaddingY),
                  Left + static_cast<float>(Own->GetWidth() - 2 * PaddingX - WidthReserve),
                  static_cast<float>(PaddingY + (Own->GetHeight() - 2 * PaddingY))};
  CTextBox Box;
  TextBoxInit(&Box);
  Box.SpacingMultiplier = LineSpacingMultiplier;
  Box.SpacingAdd = LineSpacingAdd;
  Box.Mode = MultiLine ? TextBoxManyLinesWords : TextBoxOneLineWords;
  // A failed call leaves no stripped copy, so there is nothing to free before returning.
  if (EFI_ERROR(SetWrappedText(&Box, Text, static_cast<UINTN>(Length), &Shadow))) {
    return;
  }
  if (VerticalAlignment == 0) {
    Box.Placement = TextBoxPlaceStart;
  } else if (VerticalAlignment == 1) {
    Box.Placement = TextBoxPlaceEnd;
    Rect.Top += (Rect.Bottom - Rect.Top - GetWrappedTextHeight(&Box)) * 0.5f;
  } else if (VerticalAlignment == 2) {
    Rect.Top = Rect.Bottom - GetWrappedTextHeight(&Box);
  }
  // The shadow lies under the text: centred or right-aligned like it.
  const CHAR16 *End = Box.Stripped + Box.StrippedLength;
  if (HorizontalAlignment == 1) {
    Rect.Left = static_cast<float>(Own->GetWidth() / 2) - static_cast<float>(MeasureTextWidth(Box.Stripped, End, &Shadow)) * 0.5f;
  } else if (HorizontalAlignment == 2) {
    Rect.Left = static_cast<float>(Own->GetWidth() - MeasureTextWidth(Box.Stripped, End, &Shadow));
  }
  // The shift comes after the alignment, which may set Left anew and would undo it.
  Rect.Left += Offset;
  Rect.Right += Offset;
  Rect.Top += Offset;
  Rect.Bottom += Offset;
  Box.Box = Rect;
  Box.CaretVisible = CaretVisible;
  Box.CaretIndex = CaretIndex;
  DrawWrappedText(&Box, Target, Box.Stripped, Box.StrippedLength, &Shadow);
  TextBoxFinish(&Box);
}

VOID CTextView::Draw(GfxCanvas *Target) {
  CView *Own = GetView();
  if (Own == nullptr || Target == nullptr) {
    return;
  }
  Canvas = Target;
  if (Length == 0) {
    if (CaretVisible) {
      DrawEmptyCaret(Target);
    }
    return;
  }
  // The shadow goes first so that the text is drawn over it.
  if (Own->GetShadow()) {
    DrawShadowed(Target);
  }
  BuildPaint(&Paint);
  float Left = static_cast<float>(TextXOffset + PaddingX);
  TextRect = {Left, static_cast<float>(PaddingY),
              Left + static_cast<float>(Own->GetWidth() - 2 * PaddingX - WidthReserve),
              static_cast<float>(PaddingY + (Own->GetHeight() - 2 * PaddingY))};
  TextBox.SpacingMultiplier = LineSpacingMultiplier;
  TextBox.SpacingAdd = LineSpacingAdd;
  TextBox.Mode = ModeFromFlags();
  // Strips again on each draw because SetText may have replaced Text, which the box only points
  // to.
  if (EFI_ERROR(SetWrappedText(&TextBox, Text, static_cast<UINTN>(Length), &Paint))) {
    return;
  }
  // The height is taken with the box of the previous draw, as the layout always did.
  if (VerticalAlignment == 0) {
    TextBox.Placement = TextBoxPlaceStart;
  } else if (VerticalAlignment == 1) {
    TextBox.Placement = TextBoxPlaceEnd;
    TextRect.Top += (TextRect.Bottom - TextRect.Top - GetWrappedTextHeight(&TextBox)) * 0.5f;
  } else if (VerticalAlignment == 2) {
    TextRect.Top = TextRect.Bottom - GetWrappedTextHeight(&TextBox);
  }
  const CHAR16 *End = TextBox.Stripped + TextBox.StrippedLength;
  // In a view 200 wide, a text of 80 gets Left 100 - 40 = 60 when centred and 200 - 80 = 120 on
  // the right. The width is that of the whole text measured as one line.
  if (HorizontalAlignment == 1) {
    TextRect.Left = static_cast<float>(Own->GetWidth() / 2) -
                    static_cast<float>(MeasureTextWidth(TextBox.Stripped, End, &Paint)) * 0.5f;
  } else if (HorizontalAlignment == 2) {
    TextRect.Left = static_cast<float>(Own->GetWidth() - MeasureTextWidth(TextBox.Stripped, End, &Paint));
  }
  TextBox.Box = TextRect;
  TextBox.CaretVisible = CaretVisible;
  // The index counts units of the stripped text, without the colour sequences.
  TextBox.CaretIndex = CaretIndex;
  DrawWrappedText(&TextBox, Target, TextBox.Stripped, TextBox.StrippedLength, &Paint);
}
