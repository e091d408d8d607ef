// The tooltip: a hidden white box with a text view that pages show near the pointer. The
// text keeps a 3-pixel margin on every side whenever the box moves or is resized.
#ifndef GUI_CORE_TOOLTIP_H
#define GUI_CORE_TOOLTIP_H

#include "efi/Uefi.h"
#include "gui/core/GuiObject.h"

#define TOOLTIP_MARGIN 3
#define TOOLTIP_TEXT_WIDTH 300

class CTooltip : public CGuiObject {
 public:
  GUI_POOL_OBJECT

  ~CTooltip() override;
  VOID OnXChanged() override;      // text view's view at x = 3
  VOID OnYChanged() override;      // ... y = 3
  VOID OnWidthChanged() override;  // ... width = box width - 6

  // Keeps a copy of the text, hands it to the text view and sizes the box to the text
  // view's view plus the margins. A null text clears it.
  VOID SetText(const CHAR16 *NewText);

  // The text view (a CTextView) whose view is the text area.
  CGuiObject *TextView;
  CHAR16 *Text;  // the tooltip's own copy, or null
  INT32 FontSize;  // 12 scaled by the vertical style scale
};

// A new tooltip (reference count 2: the caller drops one) whose view is a hidden 100 x 100
// white box under Parent (the layout of Parent is told). VerticalScale is the screen height
// / 768. Null when the pool is exhausted.
CTooltip *CreateTooltip(CView *Parent, float VerticalScale);

// The text view's view (the text area), or null.
CView *TooltipTextArea(CTooltip *Tooltip);

#endif  // GUI_CORE_TOOLTIP_H
