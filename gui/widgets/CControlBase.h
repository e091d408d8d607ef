// CControlBase: the first base of every widget. It gives the widget its view (a new child of
// the parent view, with the widget as handler), an inner content view inset by a padding
// that clips its children, a rounded plate drawn behind the children (shadow, outline,
// fill; each switched by one of the view's three plate flags), and three pointer trackers a
// subclass may arm: a move tracker, a resize tracker and a kinetic scroller.
#ifndef GUI_WIDGETS_CCONTROL_BASE_H
#define GUI_WIDGETS_CCONTROL_BASE_H

#include "efi/Uefi.h"
#include "gui/core/GuiWidget.h"
#include "gui/core/Motion.h"

class CView;

class CControlBase : public CGuiWidget {
 public:
  GUI_POOL_OBJECT

  // The widget's view is a new child of Parent (the parent's layout hears of it), the
  // content view a child of that one at (padding x, padding y). Reference count 2.
  explicit CControlBase(CView *Parent);
  ~CControlBase() override;

  // The plate: shadow (view shadow flag), 1-pixel outline in the fill colour (fill flag),
  // plate in the border colour (border flag), over the view inset by the plate inset.
  VOID Draw(GfxCanvas *Canvas) override;
  // Presses and releases go to the armed tracker, else on to the parent view.
  VOID OnPointerDown(INT32 X, INT32 Y, UINT32 State, CView *Target) override;
  VOID OnPointerUp(INT32 X, INT32 Y, UINT32 State, CView *Target) override;
  // The content view follows the view's size less the padding on both sides.
  VOID OnWidthChanged() override;
  VOID OnHeightChanged() override;
  // The move tracker.
  virtual CDragTracker *GetDragTracker();
  // As OnWidthChanged / OnHeightChanged, and then Inner (a view inside the content view,
  // may be null) follows the content view's width / height unless it sizes itself.
  VOID FitContentWidth(CView *Inner);
  VOID FitContentHeight(CView *Inner);

  CView *GetContentView() override { return ContentView; }

  INT32 PaddingX;
  INT32 PaddingY;
  UINT32 BorderColor;  // fills the plate
  UINT32 FillColor;    // the plate's 1-pixel outline
  UINT32 ShadowColor;
  INT32 CornerRadius;  // 0: square corners
  INT32 PlateInset;    // distance of the plate from the view's edges; shadow blur = this - 2
  UINT8 MoveArmed;
  UINT8 ResizeArmed;
  UINT8 ScrollArmed;
  CDragTracker MoveTracker;
  CResizeTracker ResizeTracker;
  CKineticScroller Scroller;
  CView *ContentView;  // child of the widget's view (the view tree owns it)
};

#endif  // GUI_WIDGETS_CCONTROL_BASE_H
