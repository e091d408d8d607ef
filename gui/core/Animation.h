// Animations on the GUI's time base: CAnimation records driven once per loop pass by the
// animation scheduler (a loop listener for the animation tick) while any of them runs. Each
// pass computes an animation's progress from its start time, delay and duration, applies
// reversal, ping-pong and repeat, and tells the observer, which hands the eased progress to
// the animation's target.
#ifndef GUI_CORE_ANIMATION_H
#define GUI_CORE_ANIMATION_H

#include "efi/Uefi.h"
#include "gui/core/UiManager.h"

// What an animation moves or fades; one target may serve several animations by id.
class CAnimationTarget {
 public:
  virtual VOID OnAnimationStart(UINT32 Id) { (void)Id; }
  virtual VOID OnAnimationEnd(UINT32 Id) { (void)Id; }
  virtual VOID OnAnimationStep(UINT32 Id, double Progress) = 0;
};

// Easing functions of the raw progress t (0.0 to 1.0).
typedef double (*GuiEasing)(double T);
double EaseLinear(double T);
double EaseOutQuad(double T);   // -t (t - 2)
double EaseInCubic(double T);   // t^3

#define ANIMATION_NO_MILESTONE 0xFFFFFFFFU
#define ANIMATION_MILESTONES   5

// An animation; owners embed or allocate it, set its fields and call Start. Stopping is
// clearing Running and calling OnStopped; the record keeps its slot. Its destructor clears
// the scheduler slot it holds.
class CAnimation {
 public:
  CAnimation();
  virtual ~CAnimation();
  CAnimation(const CAnimation &) = delete;
  CAnimation &operator=(const CAnimation &) = delete;

  // Observer operations (the animation itself observes unless Observer is changed).
  virtual VOID OnStarted();
  virtual VOID Reserved1() {}
  virtual VOID Reserved2() {}
  virtual VOID Reserved3() {}
  virtual VOID OnStopped() {}
  virtual VOID OnFinished();
  virtual VOID OnRestarted() {}
  virtual VOID OnProgress();
  virtual VOID OnMilestone(UINT32 Index) { (void)Index; }

  // Start time = now, pause cleared, running; OnStarted; a scheduler slot is taken when
  // none is held (none free: it never advances); an animation tick is requested.
  VOID Start();
  // Running = 0 and OnStopped.
  VOID Stop();

  UINT64 StartTime;
  UINT64 LastTick;
  UINT64 PauseStart;  // 0 = none
  UINT32 Duration;    // ms
  UINT8 Repeat;
  UINT32 Delay;       // ms
  UINT32 Reverse;
  UINT8 PingPong;
  UINT8 Running;
  double Progress;    // raw progress after reversal
  CAnimation *Observer;
  UINT32 Milestones[ANIMATION_MILESTONES];
  INT32 SchedulerSlot;  // -1 = none
  GuiEasing Easing;
  CAnimationTarget *Target;
  UINT32 TargetId;
};

#define ANIMATION_SLOTS 400

class CAnimationScheduler final : public CLoopListener {
 public:
  VOID OnLoopEvent(UINT32 Type, UINT32 Argument) override;
  // Steps every registered animation once (the body of the animation tick).
  VOID Tick();

  UINT8 TickRequested;
  INT32 ListenerIndex;
  CAnimation *Slots[ANIMATION_SLOTS];
  UINT64 Spare;
};

// The singleton, created on first use and registered as the loop listener of event 3.
CAnimationScheduler *GetAnimationScheduler(VOID);

// Frees the scheduler (its slots are forgotten, the animations stay with their owners).
VOID AnimationResetGlobals(VOID);

#endif  // GUI_CORE_ANIMATION_H
