/*
 * Drives timed animations from the GUI loop through one shared scheduler with a fixed table of
 * slots. Start claims a slot and asks the manager for a tick; a loop animation event then reaches
 * Tick, which turns the current time into Progress and calls the Observer. An animation is its own
 * observer by default, and its handlers pass the eased value on to the Target. Slots hold plain
 * pointers to animations owned elsewhere, so the destructor clears its slot. AnimationResetGlobals
 * drops the scheduler, and the next Start builds a new one.
 */
#include "gui/core/Animation.h"

#include "gui/core/TimeBase.h"
#include "gui/core/UiManager_private.h"

// The unit's state, cleared by AnimationResetGlobals.
struct AnimationState {
  CAnimationScheduler *Scheduler;
};
static AnimationState mAnimation;

double EaseLinear(double T) { return T; }
// Fast at first, then slowing: 0.5 maps to 0.75.
double EaseOutQuad(double T) { return -T * (T - 2.0); }
double EaseInCubic(double T) { return T * T * T; }

CAnimation::CAnimation()
    : StartTime(0), LastTick(0), PauseStart(0), Duration(0), Repeat(0), Delay(0), Reverse(0), PingPong(0),
      Running(0), Progress(0.0), Observer(this), SchedulerSlot(-1), Easing(EaseLinear), Target(nullptr),
      TargetId(0) {
  for (UINT32 &Milestone : Milestones) {
    Milestone = ANIMATION_NO_MILESTONE;
  }
}

CAnimation::~CAnimation() {
  // Tick would follow a pointer to a destroyed animation if the slot stayed set. The comparison
  // with this protects a slot now held by another animation.
  if (mAnimation.Scheduler != nullptr && SchedulerSlot >= 0 && SchedulerSlot < ANIMATION_SLOTS &&
      mAnimation.Scheduler->Slots[SchedulerSlot] == this) {
    mAnimation.Scheduler->Slots[SchedulerSlot] = nullptr;
  }
  SchedulerSlot = -1;
}

VOID CAnimation::OnStarted() {
  if (Target != nullptr) {
    Target->OnAnimationStart(TargetId);
  }
}

VOID CAnimation::OnFinished() {
  if (Target != nullptr) {
    Target->OnAnimationEnd(TargetId);
  }
}

VOID CAnimation::OnProgress() {
  if (Target != nullptr) {
    Target->OnAnimationStep(TargetId, Easing != nullptr ? Easing(Progress) : Progress);
  }
}

VOID CAnimation::Start() {
  CAnimationScheduler *Scheduler = GetAnimationScheduler();
  StartTime = GuiNowMs();
  PauseStart = 0;
  Running = 1;
  if (Observer != nullptr) {
    Observer->OnStarted();
  }
  if (Scheduler == nullptr) {
    return;
  }
  // A restarted animation keeps its slot. An index left from an earlier scheduler fails the
  // comparison, and a free slot is searched for.
  if (SchedulerSlot < 0 || SchedulerSlot >= ANIMATION_SLOTS || Scheduler->Slots[SchedulerSlot] != this) {
    SchedulerSlot = -1;
    for (INT32 Index = 0; Index < ANIMATION_SLOTS; Index++) {
      if (Scheduler->Slots[Index] == nullptr) {
        Scheduler->Slots[Index] = this;
        SchedulerSlot = Index;
        break;
      }
    }
  }
  if (!Scheduler->TickRequested) {
    CUiManager *Manager = GetUiManager();
    if (Manager != nullptr) {
      Manager->AnimationRequest = 1;
    }
    Scheduler->TickRequested = 1;
  }
}

VOID CAnimation::Stop() {
  // The slot is kept, and Tick starts counting the pause when it next sees the cleared flag.
  Running = 0;
  if (Observer != nullptr) {
    Observer->OnStopped();
  }
}

VOID CAnimationScheduler::OnLoopEvent(UINT32 Type, UINT32 Argument) {
  (void)Argument;
  if (Type == GuiLoopAnimation) {
    Tick();
  }
}

VOID CAnimationScheduler::Tick() {
  UINT64 Now = GuiNowMs();
  BOOLEAN AnyRunning = FALSE;
  for (CAnimation *A : Slots) {
    if (A == nullptr) {
      continue;
    }
    CAnimation *Observer = A->Observer;
    A->LastTick = Now;
    if (!A->Running) {
      if (A->PauseStart == 0) {
        A->PauseStart = Now;
      }
      continue;
    }
    // Example: a stop seen at 1000 and a resume seen at 1600 move StartTime 600 later, so Progress
    // goes on from where it was.
    if (A->PauseStart != 0) {
      A->StartTime += Now - A->PauseStart;  // the time spent stopped does not count
      A->PauseStart = 0;
    }
    UINT32 Elapsed = static_cast<UINT32>(Now - A->StartTime);
    for (UINT32 Index = 0; Index < ANIMATION_MILESTONES; Index++) {
      if (A->Milestones[Index] != ANIMATION_NO_MILESTONE && A->Milestones[Index] > Elapsed) {
        if (Observer != nullptr) {
          Observer->OnMilestone(Index);
        }
        A->Milestones[Index] = ANIMATION_NO_MILESTONE;
      }
    }
    // Added in 64 bits so the sum cannot wrap. With a Duration of 0, Elapsed has either reached
    // End or is still within Delay, so the division below is not reached.
    UINT64 End = static_cast<UINT64>(A->Delay) + A->Duration;
    if (Elapsed >= End) {
      A->Progress = A->Reverse ? 0.0 : 1.0;
      if (Observer != nullptr) {
        Observer->OnProgress();
        Observer->OnFinished();
      }
      if (A->PingPong) {
        A->Reverse = A->Reverse ? 0 : 1;
        A->StartTime = Now;
        if (Observer != nullptr) {
          Observer->OnRestarted();
        }
      } else if (A->Repeat) {
        A->StartTime = Now;
      } else {
        A->Running = 0;
      }
    } else {
      // Before a delay has passed the animation stays at its start.
      double T = Elapsed <= A->Delay ? 0.0 : static_cast<double>(Elapsed - A->Delay) / A->Duration;
      // With Delay 100 and Duration 400, Elapsed 200 gives T 0.25, and Reverse turns it into 0.75.
      A->Progress = A->Reverse ? 1.0 - T : T;
      if (Observer != nullptr) {
        Observer->OnProgress();
      }
    }
    if (A->Running) {
      AnyRunning = TRUE;
    }
  }
  CUiManager *Manager = GetUiManager();
  if (AnyRunning) {
    if (Manager != nullptr) {
      // Ticks are asked for one at a time, so the chain ends once no animation runs.
      Manager->AnimationRequest = 1;
    }
    TickRequested = 1;
  } else {
    TickRequested = 0;
  }
}

CAnimationScheduler *GetAnimationScheduler(VOID) {
  if (mAnimation.Scheduler == nullptr) {
    mAnimation.Scheduler = UiPoolNew<CAnimationScheduler>();
    if (mAnimation.Scheduler == nullptr) {
      return nullptr;
    }
    mAnimation.Scheduler->ListenerIndex = -1;
    CUiManager *Manager = GetUiManager();
    if (Manager != nullptr) {
      mAnimation.Scheduler->ListenerIndex = Manager->AddLoopListener(mAnimation.Scheduler, GuiLoopAnimation, 0);
    }
  }
  return mAnimation.Scheduler;
}

VOID AnimationResetGlobals(VOID) {
  if (mAnimation.Scheduler != nullptr && FindUiManager() != nullptr) {
    // The listener has to go first, or the loop could still call a deleted scheduler.
    FindUiManager()->RemoveLoopListener(mAnimation.Scheduler);
  }
  // The animations stay with their owners: a slot they still name is checked against the
  // scheduler before it is cleared.
  UiPoolDelete(&mAnimation.Scheduler);
  mAnimation = AnimationState();
}
