// Moving and sizing views with the pointer: CDragTracker moves a view while the primary
// button is held and measures the release velocity, CResizeTracker resizes one, and
// CKineticScroller continues a drag as a decelerating fling (optionally snapping to a page
// size) through an animation. While a drag is active a tracker holds one of the UI
// manager's five pointer-listener entries and follows every pointer move.
//
// Directions: 0 horizontal only, 1 vertical only, 2 both. Limits: -1 means none.
#ifndef GUI_CORE_MOTION_H
#define GUI_CORE_MOTION_H

#include "efi/Uefi.h"
#include "gui/core/Animation.h"
#include "gui/core/UiManager.h"

class CView;

#define MOTION_VELOCITY_SAMPLES 5
#define MOTION_NO_LIMIT (-1)

class CDragTracker : public CPointerMoveListener {
 public:
  // Bound to View (may be null), both directions, no limits.
  explicit CDragTracker(CView *View = nullptr);
  virtual ~CDragTracker();

  virtual VOID OnPress();
  virtual VOID OnRelease();
  VOID OnPointerMove(INT32 X, INT32 Y, UINT32 Flags) override;

  UINT8 Active;
  CView *View;
  INT32 Direction;
  INT32 MinX, MinY, MaxX, MaxY;
  INT32 PressX, PressY;
  INT32 OffsetX, OffsetY;
  INT32 ListenerEntry;  // -1 = none
  UINT64 PrevSampleTime;
  INT32 PrevX, PrevY;
  UINT64 LastSampleTime;
  INT32 LastX, LastY;
  double VelocitiesX[MOTION_VELOCITY_SAMPLES];
  double VelocitiesY[MOTION_VELOCITY_SAMPLES];
  INT32 SampleIndex;
  INT32 SampleCount;
  double VelocityX, VelocityY;
  UINT8 Proportional;  // vertical moves mirrored and scaled (a scroll-bar thumb)
  // The track a proportional move maps onto the view's whole height: a pointer moved by
  // ProportionalSpan pixels moves the view by its height. 456 (the design viewport) until
  // the owner sets its own; 0 or less: a proportional drag leaves the view where it was.
  INT32 ProportionalSpan;
};

class CResizeTracker : public CPointerMoveListener {
 public:
  explicit CResizeTracker(CView *View = nullptr);
  virtual ~CResizeTracker();

  virtual VOID OnPress();
  virtual VOID OnRelease();
  VOID OnPointerMove(INT32 X, INT32 Y, UINT32 Flags) override;

  CView *View;
  INT32 Direction;  // 0 width, 1 height, 2 both
  INT32 MinWidth, MinHeight, MaxWidth, MaxHeight;
  UINT8 Active;
  INT32 PressX, PressY;
  INT32 PressWidth, PressHeight;
  INT32 ListenerEntry;
};

class CKineticScroller : public CAnimationTarget {
 public:
  explicit CKineticScroller(CView *View = nullptr);
  virtual ~CKineticScroller() {}

  // Stops a running fling and starts a new drag from the current pointer position.
  virtual VOID Stop();
  // Ends the drag and flings the view with the release velocity.
  virtual VOID Fling();
  VOID OnAnimationStep(UINT32 Id, double Progress) override;

  CDragTracker Drag;
  CAnimation Animation;
  CView *View;
  INT32 Direction;
  float Deceleration;  // pixels per second squared
  INT32 FlingMinX, FlingMaxX, FlingMinY, FlingMaxY;
  INT32 StartX, StartY, EndX, EndY;
  UINT8 Snapping;
  INT32 SnapWidth, SnapHeight;  // 0 = none
  GuiEasing FlingEasing;
};

#endif  // GUI_CORE_MOTION_H
