// CSeparator (kind 1018): the horizontal rule between groups of rows: a 2-pixel line across
// the content area in the widget's text colour (white without one).
#ifndef GUI_WIDGETS_CSEPARATOR_H
#define GUI_WIDGETS_CSEPARATOR_H

#include "efi/Uefi.h"
#include "gui/core/MotionBarRenderer.h"
#include "gui/widgets/CWidgetBase.h"

class CSeparator : public CWidgetBase {
 public:
  GUI_POOL_OBJECT

  explicit CSeparator(CView *Parent);

  VOID OnXChanged() override;
  // The bar's y = half the content height at the time of the change.
  VOID OnYChanged() override;
  VOID OnWidthChanged() override;
  VOID OnHeightChanged() override;
  VOID SetProperties(GuiProperty *List) override;
  VOID SetState(INT32 NewState) override;
  // The bar's view.
  CView *GetContentView() override;

  CBarRenderer *Bar;  // owned through the view tree
};

#endif  // GUI_WIDGETS_CSEPARATOR_H
