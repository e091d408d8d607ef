/*
 * Shows a bound value as text through an embedded text view that fills the widget. SetProperties
 * copies font, alignment, colours and sizing mode to that view; SetValueText then formats the
 * value, hands over the text and lets ApplyAutoSize fit the widget round it. Pointer, focus and
 * state changes end in UpdateAppearance, which picks the colours for the current look. The
 * properties should come before the value, because the minimum height and the auto-size flags they
 * set decide how the text is fitted.
 */
#include "gui/widgets/CTextLabel.h"

#include "gui/core/GuiItem.h"
#include "gui/core/GuiStyle.h"
#include "gui/core/TextView.h"
#include "gui/core/View.h"
#include "gui/widgets/GuiWidgetProperties.h"
#include "gui/widgets/GuiWidgetValues.h"

CTextLabel::CTextLabel(CView *Parent)
    : CWidgetBase(Parent), DisplayText(nullptr), DisplayLength(0), Text(nullptr), MinimumHeight(0) {
  Text = GuiDropCreatorReference(CTextView::Create(ContentView));
  // Without a text view the label stays an empty widget; the methods that need the text's view get
  // null from GetContentView() and return early.
  if (Text == nullptr || Text->GetView() == nullptr) {
    return;
  }
  CView *TextOwn = Text->GetView();
  Text->FontSize = static_cast<INT32>(20.0f * GuiScaleY);
  Text->VerticalAlignment = 0;
  TextOwn->SetAutoHeight(1);
  TextOwn->SetWidth(300);
  TextOwn->SetForegroundColor(0xFF404040);
  TextOwn->RequestRedraw();
}

CTextLabel::~CTextLabel() { FreeAndNull(reinterpret_cast<VOID **>(&DisplayText)); }

CView *CTextLabel::GetContentView() { return Text != nullptr ? Text->GetView() : nullptr; }

VOID CTextLabel::OnClick(INT32 X, INT32 Y, UINT32 PointerState, CView *Target) {
  (void)X, (void)Y, (void)PointerState, (void)Target;
  if (State != GuiStateNormal) {
    return;
  }
  UpdateAppearance();
  RaiseEvent(GuiEventLabelClick, nullptr);
}

VOID CTextLabel::OnPointerOver(INT32 X, INT32 Y, UINT32 PointerState, CView *Target) {
  // The Hover test lets repeated pointer messages pass without another repaint; OnPointerLeave
  // clears the flag again.
  if (State != GuiStateNormal || Hover == 1) {
    return;
  }
  CWidgetBase::OnPointerOver(X, Y, PointerState, Target);
  Hover = 1;
  UpdateAppearance();
}

VOID CTextLabel::OnPointerLeave(INT32 X, INT32 Y, UINT32 PointerState, CView *Target) {
  if (State != GuiStateNormal) {
    return;
  }
  CWidgetBase::OnPointerLeave(X, Y, PointerState, Target);
  Hover = 0;
  UpdateAppearance();
}

VOID CTextLabel::OnFocusIn() {
  CWidgetBase::OnFocusIn();
  UpdateAppearance();
}

VOID CTextLabel::OnFocusOut() {
  CWidgetBase::OnFocusOut();
  UpdateAppearance();
}

VOID CTextLabel::OnWidthChanged() { FitContentWidth(GetContentView()); }

VOID CTextLabel::OnHeightChanged() { FitContentHeight(GetContentView()); }

VOID CTextLabel::SetProperties(GuiProperty *List) {
  CWidgetBase::SetProperties(List);
  CView *TextOwn = GetContentView();
  CView *Own = GetView();
  if (Text == nullptr || TextOwn == nullptr || Own == nullptr) {
    return;
  }
  for (const GuiProperty *Node = List; Node != nullptr; Node = Node->Next) {
    // An alignment takes one byte, so an empty node is skipped before Value[0] is read.
    if ((Node->Id == PropTextHAlign || Node->Id == PropTextVAlign) && Node->Length < 1) {
      continue;
    }
    if (Node->Id == PropTextHAlign) {
      Text->HorizontalAlignment = Node->Value[0];
      TextOwn->RequestRedraw();
    } else if (Node->Id == PropTextVAlign) {
      Text->VerticalAlignment = Node->Value[0];
      TextOwn->RequestRedraw();
    } else if (Node->Id == PropMinHeight && Node->Length >= 4) {
      MinimumHeight = static_cast<UINT16>(GuiPropertyNumber(Node));
    }
  }
  if (FontSize != 0) {
    Text->FontSize = FontSize;
    TextOwn->RequestRedraw();
  }
  if (FontFile != nullptr) {
    Text->SetFont(FontFile);  // the text view keeps its own copy
  }
  // When no normal background is given, the widget's present one is stored as the normal one.
  // UpdateAppearance can then return to it after a hover or focus colour.
  if (BackgroundColors[GuiLookNormal] != 0) {
    TextOwn->SetBackgroundColor(BackgroundColors[GuiLookNormal]);
  } else {
    BackgroundColors[GuiLookNormal] = Own->GetBackgroundColor();
  }
  TextOwn->SetAutoHeight(Own->GetAutoHeight());
  TextOwn->SetAutoWidth(Own->GetAutoWidth());
  // With a fixed height the widget's present height replaces any minimum from the list, and
  // SetValueText applies it again with each non-empty text.
  if (!TextOwn->GetAutoHeight()) {
    MinimumHeight = static_cast<UINT16>(Own->GetHeight());
  }
}

VOID CTextLabel::SetValueText(VOID *Block, UINT32 Size) {
  CWidgetBase::SetValueText(Block, Size);
  CView *TextOwn = GetContentView();
  // A null block leaves the displayed text as it is and only the fitting below runs again.
  // Otherwise the old text is freed before a new one is formatted, as DisplayText owns its buffer.
  if (Block != nullptr) {
    FreeAndNull(reinterpret_cast<VOID **>(&DisplayText));
    FormatGuiValue(Value, ValueSize, &DisplayText, ValueType, GuiBaseSigned);
    DisplayLength = DisplayText != nullptr ? static_cast<UINT16>(WideStrLen(DisplayText)) : 0;
    if (DisplayLength != 0 && Text != nullptr && TextOwn != nullptr) {
      if (MinimumHeight != 0) {
        if (!TextOwn->GetAutoHeight()) {
          TextOwn->SetHeight(MinimumHeight);
        }
        if (GetView() != nullptr) {
          GetView()->SetHeight(MinimumHeight);
        }
      }
      Text->SetText(DisplayText, 0);
    } else if (DisplayLength == 0 && Text != nullptr) {
      // An empty value shows nothing: the text view must not keep drawing the text before.
      Text->SetText(nullptr, 0);
    }
  }
  ApplyAutoSize();
}

// Fits the widget to its text on each axis where the text view sizes itself; the other axis is
// left alone. For example, with a minimum height of 30 and a PaddingY of 5, a text 24 high gives a
// widget height of 30 and a text 40 high gives 40 + 2 * 5 = 50. An empty text collapses the widget
// to 0 on that axis, whatever the minimum.
VOID CTextLabel::ApplyAutoSize() {
  CView *TextOwn = GetContentView();
  CView *Own = GetView();
  if (TextOwn == nullptr || Own == nullptr) {
    return;
  }
  BOOLEAN Empty = DisplayLength == 0;
  if (TextOwn->GetAutoHeight()) {
    if (Empty) {
      Own->SetHeight(0);
    } else if (MinimumHeight < TextOwn->GetHeight()) {
      Own->SetHeight(TextOwn->GetHeight() + 2 * PaddingY);
    } else {
      Own->SetHeight(MinimumHeight);
    }
  }
  if (TextOwn->GetAutoWidth()) {
    Own->SetWidth(Empty ? 0 : TextOwn->GetWidth() + 2 * PaddingX);
  }
}

VOID CTextLabel::SetState(INT32 NewState) {
  SetStateAndAppearance(NewState);
}

VOID CTextLabel::UpdateAppearance() {
  CView *TextOwn = GetContentView();
  CView *Own = GetView();
  if (TextOwn == nullptr || Own == nullptr) {
    return;
  }
  UINT32 Look = Appearance();
  UINT32 Color = TextColors[Look];
  // A text colour of 0 means none was given for this look, so the colour shown before stays.
  if (Color != 0 && Color != TextOwn->GetForegroundColor()) {
    TextOwn->SetForegroundColor(Color);
  }
  UINT32 Background = BackgroundColors[Look];
  // A background of 0 is skipped for the special looks but applied for the normal one, so that
  // leaving a coloured look can bring back a zero background.
  if (Background != Own->GetBackgroundColor() && (Look == GuiLookNormal || Background != 0)) {
    Own->SetBackgroundColor(Background);
  }
}
