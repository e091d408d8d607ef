// CScrollBar: turns a plain view into a scrolling viewport. Its own view (a child of the
// parent view it is given) clips its children; the container that creates it makes the
// scrolled content view a child of that view and hands it to Attach. The user then drags and
// flicks the content with the embedded kinetic scroller, within limits kept in step with the
// sizes of viewport and content; vertical scroll bars draw a 3-pixel thumb near the right
// edge that can be grabbed to drag the content proportionally. Navigation and relayout
// messages from the content climb on to the owning container.
//
// Not a widget: no properties, state or callback. The creator drops its reference at once;
// the view holds the object as its handler.
#ifndef GUI_WIDGETS_CSCROLL_BAR_H
#define GUI_WIDGETS_CSCROLL_BAR_H

#include "efi/Uefi.h"
#include "gui/core/GuiObject.h"
#include "gui/core/Motion.h"

class CView;
class CScrollBarTrackNode;

enum : INT32 {
  ScrollVertical = 1,
  ScrollHorizontal = 2,  // the scroller moves the content on both axes
};

class CScrollBar : public CGuiObject {
 public:
  GUI_POOL_OBJECT

  // The view is a new child of Parent with this object as handler, clipping its children,
  // hit-testable and content dirty; a listener redraws it when its y changes. Without
  // memory for the view GetView() stays null and the creator releases both references.
  CScrollBar(CView *Parent, INT32 Direction);
  // Stops the scroller's fling; the track listener still on a living content view goes.
  ~CScrollBar() override;

  // Content is already a child of this object's view: it becomes the scroller's drag and
  // fling target, the limits are set, and a listener on it keeps them current when its size
  // (or position) changes. Nothing for a null content or a second call.
  VOID Attach(CView *Content);
  // Recomputes the four limits (nothing without a content view): minimum x = w - W and
  // minimum y = h - H (viewport minus content), maxima 0.
  VOID Update();
  // The owning container's viewport (the view this one fills) changed its extent on the
  // axis: the content view takes it unless it sizes itself on that axis, then this view.
  VOID FollowViewport(const CView *Viewport, BOOLEAN AlongY);
  // The thumb (vertical only, while the content is taller than the viewport): its top and
  // length in the view's rows. FALSE when there is no thumb.
  BOOLEAN GetThumb(INT32 *Top, INT32 *Length) const;

  // The thumb: opaque white from x = w - 10 to w - 7, without anti-aliasing.
  VOID Draw(GfxCanvas *Canvas) override;
  // A press on the thumb (w - 10 < x <= w - 7 within its rows, measured on screen from
  // this view, wherever the press landed) grabs it; every press stops a fling and starts
  // tracking the pointer.
  VOID OnPointerDown(INT32 X, INT32 Y, UINT32 State, CView *Target) override;
  // Flings the content, then passes the release on to the parent view.
  VOID OnPointerUp(INT32 X, INT32 Y, UINT32 State, CView *Target) override;
  VOID OnWidthChanged() override;
  VOID OnHeightChanged() override;
  // Relayout, navigation and focus messages climb to the nearest ancestor with a handler;
  // all others are dropped.
  VOID OnMessage(UINT32 Code) override;

  // The track listener's content view is going away.
  VOID ForgetContent();

  INT32 Direction;
  CKineticScroller Scroller;
  UINT8 ThumbGrabbed;  // the scroller's proportional-drag flag
  CView *ContentView;  // not owned; null until Attach and once it is gone
  CScrollBarTrackNode *TrackNode;  // held by the content view
};

#endif  // GUI_WIDGETS_CSCROLL_BAR_H
