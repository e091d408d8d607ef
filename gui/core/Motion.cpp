/*
 * Turns pointer movement into view positions and sizes. A press records the pointer and the view's
 * geometry and registers the tracker as a listener. Each pointer move then computes the new
 * geometry from those recorded values, and the release unregisters it. A drag also keeps a ring of
 * recent velocities, which its release averages. The scroller builds on this: its fling ends the
 * drag, derives an end point and duration from the averaged velocity, and lets an animation step
 * the view there.
 */
#include "gui/core/Motion.h"

#include "gui/core/TimeBase.h"
#include "gui/core/View.h"

// Max is applied last, so it wins if the two limits cross. Because -1 marks an absent limit, -1
// itself cannot serve as a bound.
static INT32 Clamp(INT32 Value, INT32 Min, INT32 Max) {
  if (Min != MOTION_NO_LIMIT && Value < Min) {
    Value = Min;
  }
  if (Max != MOTION_NO_LIMIT && Value > Max) {
    Value = Max;
  }
  return Value;
}

// View positions are relative to the parent while the pointer is in screen pixels; without a
// parent the two coincide, hence 0.
static INT32 ParentScreenX(CView *View) { return View->GetParent() != nullptr ? View->GetParent()->GetScreenX() : 0; }
static INT32 ParentScreenY(CView *View) { return View->GetParent() != nullptr ? View->GetParent()->GetScreenY() : 0; }

// --- Drag tracker

CDragTracker::CDragTracker(CView *Target)
    : Active(0), View(Target), Direction(2), MinX(MOTION_NO_LIMIT), MinY(MOTION_NO_LIMIT), MaxX(MOTION_NO_LIMIT),
      MaxY(MOTION_NO_LIMIT), PressX(0), PressY(0), OffsetX(0), OffsetY(0), ListenerEntry(-1), PrevSampleTime(0),
      PrevX(0), PrevY(0), LastSampleTime(0), LastX(0), LastY(0), VelocitiesX{}, VelocitiesY{}, SampleIndex(0),
      SampleCount(0), VelocityX(0.0), VelocityY(0.0), Proportional(0),
      ProportionalSpan(456) {}

CDragTracker::~CDragTracker() {
  // A tracker never leaves its entry behind: the UI manager would call a freed object.
  CUiManager *Manager = FindUiManager();
  if (Manager != nullptr) {
    Manager->RemovePointerListener(this);
  }
}

VOID CDragTracker::OnPress() {
  CUiManager *Manager = GetUiManager();
  if (View != nullptr && Manager != nullptr) {
    PressX = Manager->PointerX;
    PressY = Manager->PointerY;
    // The offset keeps the grabbed point under the pointer. A view at screen X 120 pressed at 150
    // gives -30; with the pointer at 170 and the parent at 100, the new X is 170 - 30 - 100 = 40.
    OffsetX = View->GetScreenX() - PressX;
    OffsetY = View->GetScreenY() - PressY;
    Manager->RemovePointerListener(this);  // a second press keeps one entry
    ListenerEntry = Manager->AddPointerListener(this);
    Active = 1;
  }
  SampleIndex = 0;
  SampleCount = 0;
}

VOID CDragTracker::OnPointerMove(INT32 X, INT32 Y, UINT32 Flags) {
  (void)Flags;
  if (Active && View != nullptr) {
    INT32 NewX = X + OffsetX - ParentScreenX(View);
    INT32 NewY;
    if (Proportional) {
      INT64 Moved = 0;
      if (ProportionalSpan > 0) {
        // The sign is reversed: pulling the pointer down moves the view up. With a height of 912
        // and a span of 456, 57 pixels down give 912 * -57 / 456 = -114. The product is formed in
        // 64 bits so that a tall view does not overflow it.
        Moved = static_cast<INT64>(View->GetHeight()) * (PressY - Y) / ProportionalSpan;
      }
      NewY = static_cast<INT32>(PressY + OffsetY + Moved) - ParentScreenY(View);
    } else {
      NewY = Y + OffsetY - ParentScreenY(View);
    }
    NewX = Clamp(NewX, MinX, MaxX);
    NewY = Clamp(NewY, MinY, MaxY);
    if (Direction == 0 || Direction == 2) {
      View->SetX(NewX);
    }
    if (Direction == 1 || Direction == 2) {
      View->SetY(NewY);
    }
  }
  // Sampling uses the raw pointer position, so limits and Direction do not affect the measured
  // velocity.
  PrevSampleTime = LastSampleTime;
  PrevX = LastX;
  PrevY = LastY;
  LastX = X;
  LastY = Y;
  LastSampleTime = GuiReadCounter();
  double IntervalMs = static_cast<double>(TicksToNanoseconds(LastSampleTime - PrevSampleTime)) / 1000000.0;
  // Two moves within one clock reading would otherwise divide by zero.
  if (IntervalMs == 0.0) {
    IntervalMs = 1.0;
  }
  // Pixels per second: 10 pixels in 20 ms give 10 * 1000 / 20 = 500.
  VelocitiesX[SampleIndex] = (LastX - PrevX) * 1000.0 / IntervalMs;
  VelocitiesY[SampleIndex] = (LastY - PrevY) * 1000.0 / IntervalMs;
  SampleCount++;
  // The index wraps, so the arrays hold the latest five samples, while SampleCount goes on
  // counting since the press.
  SampleIndex = (SampleIndex + 1) % MOTION_VELOCITY_SAMPLES;
}

VOID CDragTracker::OnRelease() {
  CUiManager *Manager = GetUiManager();
  if (View != nullptr && ListenerEntry >= 0 && Manager != nullptr) {
    Manager->RemovePointerListener(this);
    ListenerEntry = -1;
  }
  Active = 0;
  VelocityX = 0.0;
  VelocityY = 0.0;
  // With fewer than five moves since the press, the ring still holds entries that do not belong to
  // this drag, so the velocity stays 0.
  if (Manager == nullptr || SampleCount < MOTION_VELOCITY_SAMPLES) {
    return;
  }
  INT32 Dx = Manager->PointerX - PressX;
  INT32 Dy = Manager->PointerY - PressY;
  // A pointer that ends within 10 pixels of the press on both axes counts as a tap and gives no
  // velocity.
  if (Dx > 10 || Dx < -10 || Dy > 10 || Dy < -10) {
    double SumX = 0.0, SumY = 0.0;
    for (INT32 Index = 0; Index < MOTION_VELOCITY_SAMPLES; Index++) {
      SumX += VelocitiesX[Index];
      SumY += VelocitiesY[Index];
    }
    VelocityX = SumX / MOTION_VELOCITY_SAMPLES;
    VelocityY = SumY / MOTION_VELOCITY_SAMPLES;
  }
}

// --- Resize tracker

CResizeTracker::CResizeTracker(CView *Target)
    : View(Target), Direction(2), MinWidth(MOTION_NO_LIMIT), MinHeight(MOTION_NO_LIMIT), MaxWidth(MOTION_NO_LIMIT),
      MaxHeight(MOTION_NO_LIMIT), Active(0), PressX(0), PressY(0), PressWidth(0), PressHeight(0), ListenerEntry(-1) {}

CResizeTracker::~CResizeTracker() {
  CUiManager *Manager = FindUiManager();
  if (Manager != nullptr) {
    Manager->RemovePointerListener(this);
  }
}

VOID CResizeTracker::OnPress() {
  CUiManager *Manager = GetUiManager();
  if (View == nullptr || Manager == nullptr) {
    return;
  }
  PressX = Manager->PointerX;
  PressY = Manager->PointerY;
  PressWidth = View->GetWidth();
  PressHeight = View->GetHeight();
  Manager->RemovePointerListener(this);
  ListenerEntry = Manager->AddPointerListener(this);
  Active = 1;
}

VOID CResizeTracker::OnRelease() {
  CUiManager *Manager = GetUiManager();
  if (View == nullptr) {
    return;
  }
  if (Manager != nullptr && ListenerEntry >= 0) {
    Manager->RemovePointerListener(this);
  }
  ListenerEntry = -1;
  Active = 0;
}

VOID CResizeTracker::OnPointerMove(INT32 X, INT32 Y, UINT32 Flags) {
  (void)Flags;
  if (!Active || View == nullptr) {
    return;
  }
  // The size is computed from the press, not from the previous move, so clamping loses nothing. A
  // width of 200 pulled by 50 under a maximum of 240 stops at 240, and pulling back to 30 gives
  // 230 at once.
  INT32 Width = Clamp(PressWidth + (X - PressX), MinWidth, MaxWidth);
  INT32 Height = Clamp(PressHeight + (Y - PressY), MinHeight, MaxHeight);
  if (Direction == 0 || Direction == 2) {
    View->SetWidth(Width);
  }
  if (Direction == 1 || Direction == 2) {
    View->SetHeight(Height);
  }
}

// --- Kinetic scroller

CKineticScroller::CKineticScroller(CView *Target)
    : Drag(Target), View(Target), Direction(2), Deceleration(1400.0f), FlingMinX(MOTION_NO_LIMIT),
      FlingMaxX(MOTION_NO_LIMIT), FlingMinY(MOTION_NO_LIMIT), FlingMaxY(MOTION_NO_LIMIT), StartX(0), StartY(0),
      EndX(0), EndY(0), Snapping(1), SnapWidth(0), SnapHeight(0), FlingEasing(EaseOutQuad) {
  // Steps of this animation arrive in OnAnimationStep of this object. The easing set here only
  // lasts until the first Fling, which installs FlingEasing.
  Animation.Easing = EaseLinear;
  Animation.Target = this;
  Animation.TargetId = 0;
}

// Converts before negating, so even the smallest INT64 has a magnitude.
static double Magnitude(INT64 Value) { return Value < 0 ? -static_cast<double>(Value) : static_cast<double>(Value); }

// The end of a decelerated motion from Start at velocity V over Seconds, snapped.
static INT32 FlingEnd(INT32 Start, INT64 V, double Deceleration, double Seconds, BOOLEAN Snap, INT32 SnapSize) {
  // Deceleration works against the motion, so it takes the sign of V. From 0 at 1400 pixels per
  // second with 1400 of deceleration over 1 second, the end is 1400 - 700 = 700.
  double A = V < 0 ? -Deceleration : Deceleration;
  INT32 End = static_cast<INT32>(V * Seconds + Start - A * Seconds * Seconds * 0.5);
  if (Snap && SnapSize != 0) {
    // The page size takes the sign of V so that adding half a page rounds correctly on the
    // negative side too: an end of -700 with pages of 480 gives (-700 - 240) / -480 = 1, thus
    // -480.
    INT32 S = V < 0 ? -SnapSize : SnapSize;
    End = S * ((End + S / 2) / S);
  }
  return End;
}

VOID CKineticScroller::Fling() {
  // The release comes first because it computes the velocities read below; it also ends the drag
  // when no fling follows.
  Drag.OnRelease();
  INT64 Vx = static_cast<INT64>(Drag.VelocityX);
  INT64 Vy = static_cast<INT64>(Drag.VelocityY);
  if ((Direction == 0 && Vx == 0) || (Direction == 1 && Vy == 0) || (Direction == 2 && Vx == 0 && Vy == 0)) {
    return;
  }
  if (View == nullptr || Deceleration <= 0.0f) {
    return;
  }
  double Tx = Magnitude(Vx) / Deceleration;
  double Ty = Magnitude(Vy) / Deceleration;
  // One animation drives both axes, so the slower one to stop sets the duration, with at least
  // half a second to keep short flings visible.
  double T = Tx > Ty ? Tx : Ty;
  if (T < 0.5) {
    T = 0.5;
  }
  StartX = View->GetX();
  StartY = View->GetY();
  EndX = FlingEnd(StartX, Vx, Deceleration, Tx, Snapping, SnapWidth);
  EndY = FlingEnd(StartY, Vy, Deceleration, Ty, Snapping, SnapHeight);
  Animation.Stop();
  Animation.Duration = static_cast<UINT32>(T * 1000.0);
  Animation.Easing = FlingEasing;
  Animation.Start();
}

VOID CKineticScroller::OnAnimationStep(UINT32 Id, double Progress) {
  (void)Id;
  if (View == nullptr) {
    return;
  }
  // Limits apply to each step, not to the end point: a fling from 100 to 500 with a maximum of 250
  // stays at 250 once it gets there.
  INT32 X = Clamp(static_cast<INT32>((EndX - StartX) * Progress + StartX), FlingMinX, FlingMaxX);
  INT32 Y = Clamp(static_cast<INT32>((EndY - StartY) * Progress + StartY), FlingMinY, FlingMaxY);
  if (Direction == 0 || Direction == 2) {
    View->SetX(X);
  }
  if (Direction == 1 || Direction == 2) {
    View->SetY(Y);
  }
}

VOID CKineticScroller::Stop() {
  // The animation stops first, so that no further step moves the view away from the position
  // OnPress records.
  Animation.Stop();
  Drag.OnPress();
}
