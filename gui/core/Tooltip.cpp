// The tooltip box.
#include "gui/core/Tooltip.h"

#include "gui/core/Compositor.h"
#include "gui/core/TextView.h"
#include "gui/core/View.h"
#include "setup_model/HelperLib.h"

CView *TooltipTextArea(CTooltip *Tooltip) {
  return Tooltip != nullptr && Tooltip->TextView != nullptr ? Tooltip->TextView->GetView() : nullptr;
}

static VOID RedrawTextArea(CTooltip *Tooltip) {
  CView *Area = TooltipTextArea(Tooltip);
  CCompositor *Compositor = FindCompositor();
  if (Area == nullptr) {
    return;
  }
  if (Compositor != nullptr) {
    Compositor->RequestRedraw(Area);
  } else {
    Area->RequestRedraw();
  }
}

CTooltip *CreateTooltip(CView *Parent, float VerticalScale) {
  CTooltip *Tooltip = GuiNew<CTooltip>();
  if (Tooltip == nullptr) {
    return nullptr;
  }
  CView *Box = CView::Create(Parent);
  if (Box == nullptr) {
    Tooltip->Destroy(1);
    return nullptr;
  }
  Box->SetHandler(Tooltip);  // the box holds one reference from here on
  if (Parent != nullptr) {
    Parent->NotifyLayoutChildAdded(Box);
  }
  Box->SetAutoHeight(1);

  CTextView *Text = CTextView::Create(Box);
  // A text view that got no view of its own is discarded. The tooltip is still returned, with a
  // null TextView, and the text steps below are skipped.
  if (Text != nullptr && Text->GetView() == nullptr) {
    Text->Destroy(1);
    Text = nullptr;
  }
  Tooltip->TextView = GuiDropCreatorReference(Text);
  // The cast drops the fraction: a screen 1080 high gives a scale of 1.40625, 12 x 1.40625 =
  // 16.875 and so a font size of 16.
  Tooltip->FontSize = (INT32)(12.0f * VerticalScale);
  if (Text != nullptr) {
    Text->FontSize = Tooltip->FontSize;
  }
  RedrawTextArea(Tooltip);
  CView *Area = TooltipTextArea(Tooltip);
  if (Area != nullptr) {
    Area->SetForegroundColor(0xFF000000u);
    Area->SetAutoHeight(1);
    Area->SetWidth(TOOLTIP_TEXT_WIDTH);
    Text->VerticalAlignment = 1;
  }
  RedrawTextArea(Tooltip);

  Box->SetWidth(100);
  Box->SetHeight(100);
  Box->SetBackgroundColor(0xFFFFFFFFu);
  Box->SetVisible(0);
  return Tooltip;
}

CTooltip::~CTooltip() { FreeAndNull((VOID **)&Text); }

// The old copy is freed before the new one is made, so NewText must not point into this tooltip's
// own Text.
VOID CTooltip::SetText(const CHAR16 *NewText) {
  UINTN Length = WideStrLen(NewText);
  FreeAndNull((VOID **)&Text);
  if (NewText != nullptr) {
    UINTN Bytes;
    // Five characters need (5 + 1) x 2 = 12 bytes. Only Length characters are copied; the zeroed
    // pool memory supplies the terminator. If the size overflows or the allocation fails, Text
    // stays null and the text view is handed null.
    if (SafeAddUintn(Length, 1, &Bytes) && SafeMulUintn(Bytes, sizeof(CHAR16), &Bytes)) {
      Text = (CHAR16 *)PoolAllocZeroed(Bytes);
      if (Text != nullptr) {
        CopyBytes(Text, NewText, Length * sizeof(CHAR16));
      }
    }
  }
  if (TextView != nullptr) {
    static_cast<CTextView *>(TextView)->SetText(Text, 0);
  }
  CView *Area = TooltipTextArea(this);
  // Measured after the text view has the new text, because the area's height is automatic.
  if (View != nullptr && Area != nullptr) {
    View->SetWidth(Area->GetWidth() + 2 * TOOLTIP_MARGIN);
    View->SetHeight(Area->GetHeight() + 2 * TOOLTIP_MARGIN);
  }
  RedrawTextArea(this);
}

VOID CTooltip::OnXChanged() {
  if (CView *Area = TooltipTextArea(this)) {
    Area->SetX(TOOLTIP_MARGIN);
  }
}

VOID CTooltip::OnYChanged() {
  if (CView *Area = TooltipTextArea(this)) {
    Area->SetY(TOOLTIP_MARGIN);
  }
}

// Mirrors the sum in SetText: an area 300 wide makes a box of 306, and 306 - 6 gives 300 again, so
// the two do not push each other wider.
VOID CTooltip::OnWidthChanged() {
  CView *Area = TooltipTextArea(this);
  if (Area != nullptr && View != nullptr) {
    Area->SetWidth(View->GetWidth() - 2 * TOOLTIP_MARGIN);
  }
}
