// Events, timers, the task priority level and the virtual clock.
#include <algorithm>

#include "emu/PlatformImpl.h"

namespace emu {

namespace {

// The event groups that two special event types join.
const EFI_GUID kExitBootServicesGroup = {0x27ABF055, 0xB1B8, 0x4C26, {0x80, 0x48, 0x74, 0x8F, 0x37, 0xBA, 0xA2, 0xDF}};
const EFI_GUID kVirtualAddressChangeGroup = {0x13FA7698, 0xC831, 0x49C7, {0x87, 0xEA, 0x8F, 0x43, 0xFC, 0xC2, 0x51, 0x96}};

bool ValidEventType(UINT32 Type) {
  static const UINT32 kValid[] = {
      0,
      EVT_TIMER,
      EVT_NOTIFY_WAIT,
      EVT_NOTIFY_SIGNAL,
      EVT_SIGNAL_EXIT_BOOT_SERVICES,
      EVT_SIGNAL_VIRTUAL_ADDRESS_CHANGE,
      EVT_RUNTIME,
      EVT_RUNTIME | EVT_NOTIFY_WAIT,
      EVT_RUNTIME | EVT_NOTIFY_SIGNAL,
      EVT_TIMER | EVT_NOTIFY_WAIT,
      EVT_TIMER | EVT_NOTIFY_SIGNAL,
      EVT_TIMER | EVT_RUNTIME,
      EVT_TIMER | EVT_RUNTIME | EVT_NOTIFY_WAIT,
      EVT_TIMER | EVT_RUNTIME | EVT_NOTIFY_SIGNAL,
  };
  for (UINT32 V : kValid) {
    if (V == Type) {
      return true;
    }
  }
  return false;
}

// Puts the TPL back when a notify function returns or unwinds (reset, image exit).
struct TplRestorer {
  EFI_TPL &Tpl;
  EFI_TPL Saved;
  ~TplRestorer() { Tpl = Saved; }
};

}  // namespace

// Looks the handle up by address without dereferencing it, so a closed or made-up handle gives
// null instead of a bad read.
EventRec *Platform::Impl::LookupEvent(EFI_EVENT Event) const {
  auto *Rec = static_cast<EventRec *>(Event);
  return LiveEvents.count(Rec) != 0 ? Rec : nullptr;
}

EFI_STATUS Platform::Impl::CreateEvent(UINT32 Type, EFI_TPL NotifyTpl, EFI_EVENT_NOTIFY Notify, VOID *Context,
                                       const EFI_GUID *Group, EFI_EVENT *Event) {
  if (Event == nullptr || !ValidEventType(Type)) {
    return EFI_INVALID_PARAMETER;
  }
  if ((Type & (EVT_NOTIFY_WAIT | EVT_NOTIFY_SIGNAL)) != 0) {
    // A notify function needs a level strictly between TPL_APPLICATION and TPL_HIGH_LEVEL, that is
    // 5 to 30. DispatchAbove relies on this when it uses 0 to mean that nothing is queued.
    if (Notify == nullptr || NotifyTpl <= TPL_APPLICATION || NotifyTpl >= TPL_HIGH_LEVEL) {
      return EFI_INVALID_PARAMETER;
    }
  }
  const EFI_GUID *JoinGroup = Group;
  // The two special types bring their own group, so the caller may not name another. From here on
  // they are signalled like other group members.
  if (Type == EVT_SIGNAL_EXIT_BOOT_SERVICES || Type == EVT_SIGNAL_VIRTUAL_ADDRESS_CHANGE) {
    if (Group != nullptr) {
      return EFI_INVALID_PARAMETER;
    }
    JoinGroup = Type == EVT_SIGNAL_EXIT_BOOT_SERVICES ? &kExitBootServicesGroup : &kVirtualAddressChangeGroup;
  }
  auto Rec = std::make_unique<EventRec>();
  Rec->Seq = ++EventSeq;
  Rec->Type = Type;
  Rec->NotifyTpl = NotifyTpl;
  Rec->Notify = Notify;
  Rec->Context = Context;
  if (JoinGroup != nullptr) {
    Rec->HasGroup = true;
    Rec->Group = *JoinGroup;
  }
  EventRec *Raw = Rec.get();
  LiveEvents.insert(Raw);
  Events.emplace(Raw->Seq, std::move(Rec));
  *Event = Raw;
  return EFI_SUCCESS;
}

// Removes what could still reach the event: its queued notification, its NotifyRegs entries, its
// timer and its place in LiveEvents.
EFI_STATUS Platform::Impl::CloseEvent(EFI_EVENT Event) {
  EventRec *Ev = LookupEvent(Event);
  if (Ev == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (Ev->Queued) {
    auto &Queue = NotifyQueue[Ev->NotifyTpl];
    Queue.erase(std::remove(Queue.begin(), Queue.end(), Ev), Queue.end());
    Ev->Queued = false;
  }
  NotifyRegs.erase(std::remove_if(NotifyRegs.begin(), NotifyRegs.end(),
                                  [Ev](const std::unique_ptr<NotifyReg> &R) { return R->Event == Ev; }),
                   NotifyRegs.end());
  Ev->Closed = true;
  Ev->TimerArmed = false;
  LiveEvents.erase(Ev);
  auto It = Events.find(Ev->Seq);
  // The record is parked instead of freed, so its address cannot come back as a new event while it
  // is held, and an old handle to it keeps failing in LookupEvent.
  ClosedEvents.push_back(std::move(It->second));
  Events.erase(It);
  if (ClosedEvents.size() > kQuarantine) {
    ClosedEvents.pop_front();
  }
  return EFI_SUCCESS;
}

// An event sits in a queue at most once, until DispatchAbove or CloseEvent clears Queued.
void Platform::Impl::QueueNotify(EventRec *Ev) {
  if (!Ev->Queued && Ev->Notify != nullptr) {
    Ev->Queued = true;
    NotifyQueue[Ev->NotifyTpl].push_back(Ev);
  }
}

// Signalling an event that is already signalled does nothing, so several signals before a dispatch
// lead to one notification.
void Platform::Impl::SignalOne(EventRec *Ev) {
  if (Ev->Signaled) {
    return;
  }
  Ev->Signaled = true;
  if ((Ev->Type & EVT_NOTIFY_SIGNAL) != 0) {
    QueueNotify(Ev);
  }
}

// Runs queued notifications until none is left above Level, taking the highest level first and the
// oldest entry within it. The scan starts again after each call, because a notify function may
// queue or close events.
void Platform::Impl::DispatchAbove(EFI_TPL Level) {
  for (;;) {
    EFI_TPL Highest = 0;
    for (EFI_TPL T = TPL_HIGH_LEVEL; T > Level; T--) {
      if (!NotifyQueue[T].empty()) {
        Highest = T;
        break;
      }
    }
    if (Highest == 0) {
      return;
    }
    EventRec *Ev = NotifyQueue[Highest].front();
    NotifyQueue[Highest].pop_front();
    // Queued, and for EVT_NOTIFY_SIGNAL also Signaled, is cleared before the call, so the notify
    // function can signal its own event and have it queued again.
    Ev->Queued = false;
    if ((Ev->Type & EVT_NOTIFY_SIGNAL) != 0) {
      Ev->Signaled = false;
    }
    EFI_EVENT_NOTIFY Fn = Ev->Notify;
    VOID *Context = Ev->Context;
    // Saves the level before it is raised; the destructor puts it back on each pass, also when Fn
    // leaves by an exception.
    TplRestorer Restore{Tpl, Tpl};
    Tpl = Highest;
    Fn(Ev, Context);
  }
}

const EFI_GUID &Platform::Impl::ExitBootServicesGroup() { return kExitBootServicesGroup; }

// Collects the members first, marks them all, and only then dispatches. No notify function can
// therefore close an event or change Events while the loops run.
void Platform::Impl::SignalGroup(const EFI_GUID &Group) {
  std::vector<EventRec *> Members;
  for (auto &Entry : Events) {
    if (Entry.second->HasGroup && GuidEqual(&Entry.second->Group, &Group)) {
      Members.push_back(Entry.second.get());
    }
  }
  for (EventRec *M : Members) {
    SignalOne(M);
  }
  Dispatch();
}

EFI_STATUS Platform::Impl::SignalEvent(EFI_EVENT Event) {
  EventRec *Ev = LookupEvent(Event);
  if (Ev == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (Ev->HasGroup) {
    SignalGroup(Ev->Group);
  } else {
    SignalOne(Ev);
    Dispatch();
  }
  return EFI_SUCCESS;
}

// Reports and consumes the signalled state. An EVT_NOTIFY_SIGNAL event is refused, since its state
// is cleared by the dispatch rather than by a check.
EFI_STATUS Platform::Impl::CheckEvent(EFI_EVENT Event, bool AdvanceForPoll) {
  EventRec *Ev = LookupEvent(Event);
  if (Ev == nullptr || (Ev->Type & EVT_NOTIFY_SIGNAL) != 0) {
    return EFI_INVALID_PARAMETER;
  }
  // Lets time pass on each poll, so a loop around CheckEvent can reach a timer's due time.
  // WaitForEvent passes false because it moves the clock itself.
  if (AdvanceForPoll && PollStep != 0) {
    AdvanceTo(Clock + PollStep);
    if (LookupEvent(Event) == nullptr) {
      return EFI_INVALID_PARAMETER;  // closed by a notify on the way
    }
  }
  // A wait-type notify function gets the chance to signal the event during this check. If the
  // current level holds it back, it stays queued, and Queued prevents a second entry at the next
  // check.
  if (!Ev->Signaled && (Ev->Type & EVT_NOTIFY_WAIT) != 0) {
    QueueNotify(Ev);
    Dispatch();
    if (LookupEvent(Event) == nullptr) {
      return EFI_INVALID_PARAMETER;
    }
  }
  if (Ev->Signaled) {
    Ev->Signaled = false;
    return EFI_SUCCESS;
  }
  return EFI_NOT_READY;
}

bool Platform::Impl::NextWake(UINT64 *When) const {
  bool Found = false;
  UINT64 Best = 0;
  for (auto &Entry : Events) {
    const EventRec *Ev = Entry.second.get();
    if (Ev->TimerArmed && (!Found || Ev->Due < Best)) {
      Best = Ev->Due;
      Found = true;
    }
  }
  for (auto &Source : WakeSources) {
    UINT64 T = 0;
    if (Source(&T) && (!Found || T < Best)) {
      Best = T;
      Found = true;
    }
  }
  *When = Best;
  return Found;
}

// Checks the events in list order, then jumps the clock to the next wake time, until one is ready
// or the wait is given up. An invalid event also ends the wait, with its position in Index.
EFI_STATUS Platform::Impl::WaitForEvent(UINTN Count, EFI_EVENT *EventList, UINTN *Index) {
  if (Tpl != TPL_APPLICATION) {
    return EFI_UNSUPPORTED;
  }
  if (Count == 0 || EventList == nullptr || Index == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  const UINT64 Start = Clock;
  for (size_t Round = 0; Round < 50000000; Round++) {
    for (UINTN I = 0; I < Count; I++) {
      EFI_STATUS Status = CheckEvent(EventList[I], false);
      if (Status != EFI_NOT_READY) {
        *Index = I;
        return Status;
      }
    }
    UINT64 Next = 0;
    if (!NextWake(&Next)) {
      break;  // nothing can ever signal these events
    }
    if (Next < Clock) {
      Next = Clock;
    }
    // With Start 1000 and WaitLimit 500, a wake at 1600 is too far: the clock stops at 1500 and
    // the wait counts as given up.
    if (Next - Start > WaitLimit) {
      AdvanceTo(Start + WaitLimit);
      break;
    }
    AdvanceTo(Next);
  }
  WaitGiveUps++;
  return EFI_NOT_READY;
}

EFI_STATUS Platform::Impl::SetTimer(EFI_EVENT Event, EFI_TIMER_DELAY Type, UINT64 Trigger) {
  EventRec *Ev = LookupEvent(Event);
  if (Ev == nullptr || (Ev->Type & EVT_TIMER) == 0 || Type > TimerRelative) {
    return EFI_INVALID_PARAMETER;
  }
  if (Type == TimerCancel) {
    Ev->TimerArmed = false;
    return EFI_SUCCESS;
  }
  UINT64 Delay = Trigger;
  // A zero trigger means once per tick. Left at 0, the period would make AdvanceTo treat the timer
  // as a one-shot.
  if (Type == TimerPeriodic && Delay == 0) {
    Delay = kTimerTick;
  }
  Ev->Period = Type == TimerPeriodic ? Delay : 0;
  // Saturates at UINT64_MAX instead of wrapping to a time already past.
  Ev->Due = Delay > UINT64_MAX - Clock ? UINT64_MAX : Clock + Delay;
  // Timers due at the same time fire in the order they were armed.
  Ev->ArmSeq = ++ArmSeq;
  Ev->TimerArmed = true;
  return EFI_SUCCESS;
}

// Moves the clock to Target step by step, stopping at each alarm or timer on the way so that its
// handler runs at the due time, or later if the clock is already past it. The search starts anew
// after each one, since a handler may arm, cancel or close events or advance the clock itself.
void Platform::Impl::AdvanceTo(UINT64 Target) {
  for (;;) {
    EventRec *Best = nullptr;
    for (auto &Entry : Events) {
      EventRec *Ev = Entry.second.get();
      if (!Ev->TimerArmed || Ev->Due > Target) {
        continue;
      }
      if (Best == nullptr || Ev->Due < Best->Due || (Ev->Due == Best->Due && Ev->ArmSeq < Best->ArmSeq)) {
        Best = Ev;
      }
    }
    ClockAlarm *Alarm = nullptr;
    UINT64 AlarmAt = 0;
    for (ClockAlarm &A : ClockAlarms) {
      UINT64 T = 0;
      if (A.Due(&T) && T <= Target && (Alarm == nullptr || T < AlarmAt)) {
        Alarm = &A;
        AlarmAt = T;
      }
    }
    if (Alarm != nullptr && (Best == nullptr || AlarmAt <= Best->Due)) {
      if (AlarmAt > Clock) {
        Clock = AlarmAt;
      }
      Alarm->Fire();
      continue;
    }
    if (Best == nullptr) {
      break;
    }
    if (Best->Due > Clock) {
      Clock = Best->Due;
    }
    if (Best->Period != 0) {
      Best->Due += Best->Period;
      // With Due 100, Period 10 and Clock 135, the next due time would be 110, already past; it
      // becomes 145, so missed periods are skipped and not fired in a burst.
      if (Best->Due <= Clock) {
        Best->Due = Clock + Best->Period;  // a nested wait ran past several periods
      }
    } else {
      Best->TimerArmed = false;
    }
    // Due and TimerArmed are settled before this point because a notify function may set, cancel
    // or close this very event.
    SignalOne(Best);
    Dispatch();
  }
  // A nested advance may already have passed Target, and the clock must not go back.
  if (Clock < Target) {
    Clock = Target;
  }
}

void Platform::Impl::StallUnits(UINT64 Units) {
  AdvanceTo(Units > UINT64_MAX - Clock ? UINT64_MAX : Clock + Units);
}

EFI_TPL Platform::Impl::RaiseTpl(EFI_TPL NewTpl) {
  EFI_TPL Old = Tpl;
  if (NewTpl < Old || NewTpl > TPL_HIGH_LEVEL) {
    TplViolations++;
    return Old;
  }
  Tpl = NewTpl;
  return Old;
}

void Platform::Impl::RestoreTpl(EFI_TPL OldTpl) {
  if (OldTpl > Tpl) {
    TplViolations++;
    return;
  }
  Tpl = OldTpl;
  Dispatch();
}

// --- Thunks

static EFI_TPL EFIAPI BsRaiseTpl(EFI_TPL NewTpl) {
  auto &I = Services::Cur();
  if (I.LogOn) {
    I.Log("RaiseTPL", std::to_string(NewTpl));
  }
  return I.RaiseTpl(NewTpl);
}

static VOID EFIAPI BsRestoreTpl(EFI_TPL OldTpl) {
  auto &I = Services::Cur();
  if (I.LogOn) {
    I.Log("RestoreTPL", std::to_string(OldTpl));
  }
  I.RestoreTpl(OldTpl);
}

static EFI_STATUS EFIAPI BsCreateEvent(UINT32 Type, EFI_TPL NotifyTpl, EFI_EVENT_NOTIFY Notify, VOID *Context,
                                       EFI_EVENT *Event) {
  auto &I = Services::Cur();
  if (I.LogOn) {
    I.Log("CreateEvent", Hex(Type) + " tpl " + std::to_string(NotifyTpl));
  }
  return I.CreateEvent(Type, NotifyTpl, Notify, Context, nullptr, Event);
}

static EFI_STATUS EFIAPI BsCreateEventEx(UINT32 Type, EFI_TPL NotifyTpl, EFI_EVENT_NOTIFY Notify,
                                         const VOID *Context, const EFI_GUID *Group, EFI_EVENT *Event) {
  auto &I = Services::Cur();
  if (I.LogOn) {
    I.Log("CreateEventEx", Hex(Type) + " tpl " + std::to_string(NotifyTpl) + (Group ? " " + GuidName(*Group) : ""));
  }
  return I.CreateEvent(Type, NotifyTpl, Notify, const_cast<VOID *>(Context), Group, Event);
}

static EFI_STATUS EFIAPI BsSetTimer(EFI_EVENT Event, EFI_TIMER_DELAY Type, UINT64 Trigger) {
  auto &I = Services::Cur();
  if (I.LogOn) {
    I.Log("SetTimer", std::to_string(Type) + " " + std::to_string(Trigger));
  }
  return I.SetTimer(Event, Type, Trigger);
}

static EFI_STATUS EFIAPI BsWaitForEvent(UINTN Count, EFI_EVENT *Events, UINTN *Index) {
  auto &I = Services::Cur();
  if (I.LogOn) {
    I.Log("WaitForEvent", std::to_string(Count));
  }
  return I.WaitForEvent(Count, Events, Index);
}

static EFI_STATUS EFIAPI BsSignalEvent(EFI_EVENT Event) {
  auto &I = Services::Cur();
  I.Log("SignalEvent");
  return I.SignalEvent(Event);
}

static EFI_STATUS EFIAPI BsCloseEvent(EFI_EVENT Event) {
  auto &I = Services::Cur();
  I.Log("CloseEvent");
  return I.CloseEvent(Event);
}

static EFI_STATUS EFIAPI BsCheckEvent(EFI_EVENT Event) {
  auto &I = Services::Cur();
  I.Log("CheckEvent");
  return I.CheckEvent(Event, true);
}

static EFI_STATUS EFIAPI BsStall(UINTN Microseconds) {
  auto &I = Services::Cur();
  if (I.LogOn) {
    I.Log("Stall", std::to_string(Microseconds));
  }
  // The clock runs in 100 ns units, ten to a microsecond: a stall of 50 becomes 500 units. Very
  // large values saturate.
  UINT64 Units = Microseconds > UINT64_MAX / 10 ? UINT64_MAX : Microseconds * 10;
  I.StallUnits(Units);
  return EFI_SUCCESS;
}

static EFI_STATUS EFIAPI BsGetNextMonotonicCount(UINT64 *Count) {
  auto &I = Services::Cur();
  I.Log("GetNextMonotonicCount");
  if (Count == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Count = ++I.MonotonicCount;
  return EFI_SUCCESS;
}

void FillEventServices(EFI_BOOT_SERVICES *Bs) {
  Bs->RaiseTPL = BsRaiseTpl;
  Bs->RestoreTPL = BsRestoreTpl;
  Bs->CreateEvent = BsCreateEvent;
  Bs->CreateEventEx = BsCreateEventEx;
  Bs->SetTimer = BsSetTimer;
  Bs->WaitForEvent = BsWaitForEvent;
  Bs->SignalEvent = BsSignalEvent;
  Bs->CloseEvent = BsCloseEvent;
  Bs->CheckEvent = BsCheckEvent;
  Bs->Stall = BsStall;
  Bs->GetNextMonotonicCount = BsGetNextMonotonicCount;
}

}  // namespace emu
