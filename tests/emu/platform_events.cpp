// Events, TPL dispatch, timers and the virtual clock of the emulated platform.
#include "tests/emu/notify_probe.h"

namespace {

// Checks when the emulated boot services run event notifies: at which task priority level, in what
// order, and at what virtual time. Make creates events whose notify is ProbeNotify with a
// NotifyProbe as context; the probe counts its calls and can add its name to the shared Log, which
// shows the order across several events. Tests raise and restore the level to hold notifies back,
// and move the clock by advancing it, stalling, polling or waiting. Timer values are in units of
// 100 ns, while Stall takes microseconds. Probes live on the stack, so each must outlast the
// deliveries of its event.
class EventTest : public PlatformTest {
 protected:
  // A null Probe creates an event without a notify function, for tests that poll or wait on it.
  // The check is EXPECT since a fatal ASSERT needs a void function, so a failed creation returns
  // null.
  EFI_EVENT Make(UINT32 Type, EFI_TPL Tpl, NotifyProbe *Probe, const EFI_GUID *Group = nullptr) {
    EFI_EVENT Event = nullptr;
    EXPECT_EQ(BS()->CreateEventEx(Type, Tpl, Probe ? ProbeNotify : nullptr, Probe, Group, &Event), EFI_SUCCESS);
    return Event;
  }
  std::vector<std::string> Log;
};

TEST_F(EventTest, SignalAtApplicationLevelRunsTheNotifyBeforeSignalEventReturns) {
  NotifyProbe Probe{&Log, "a"};
  EFI_EVENT Event = Make(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, &Probe);
  ASSERT_EQ(BS()->SignalEvent(Event), EFI_SUCCESS);
  // No level is raised here, so the notify has already run when SignalEvent returns.
  EXPECT_EQ(Probe.Calls, 1);
  EXPECT_EQ(BS()->CloseEvent(Event), EFI_SUCCESS);
}

TEST_F(EventTest, SignalsAtARaisedLevelQueueAndRestoreRunsThemHighestFirst) {
  NotifyProbe Callback{&Log, "callback"};
  NotifyProbe Notify{&Log, "notify"};
  NotifyProbe Callback2{&Log, "callback2"};
  EFI_EVENT A = Make(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, &Callback);
  EFI_EVENT B = Make(EVT_NOTIFY_SIGNAL, TPL_NOTIFY, &Notify);
  EFI_EVENT C = Make(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, &Callback2);
  EFI_TPL Old = BS()->RaiseTPL(TPL_HIGH_LEVEL);
  EXPECT_EQ(Old, static_cast<EFI_TPL>(TPL_APPLICATION));
  BS()->SignalEvent(A);
  BS()->SignalEvent(B);
  BS()->SignalEvent(C);
  // A is still queued from its first signal, so this one adds nothing and "callback" appears only
  // once in the final log.
  BS()->SignalEvent(A);  // a second signal before delivery is one notify
  EXPECT_TRUE(Log.empty());
  // Lowering to TPL_CALLBACK releases only what lies above that level. The two callback notifies
  // wait until the level falls below their own.
  BS()->RestoreTPL(TPL_CALLBACK);
  EXPECT_EQ(Log, std::vector<std::string>({"notify"}));
  BS()->RestoreTPL(Old);
  // Within one level the order is that of the signals: A came before C.
  EXPECT_EQ(Log, std::vector<std::string>({"notify", "callback", "callback2"}));
  EXPECT_EQ(P().CurrentTpl(), static_cast<EFI_TPL>(TPL_APPLICATION));
  for (EFI_EVENT E : {A, B, C}) {
    BS()->CloseEvent(E);
  }
}

TEST_F(EventTest, ANotifyRunsAtItsOwnLevelAndDefersSignalsOfTheSameLevel) {
  NotifyProbe Inner{&Log, "inner"};
  EFI_EVENT InnerEvent = Make(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, &Inner);
  EFI_TPL SeenTpl = 0;
  // The action runs inside Outer's notify, at TPL_CALLBACK. InnerEvent has the same level, so its
  // signal is queued until Outer returns, and "outer-end" comes before "inner".
  NotifyProbe Outer{&Log, "outer", [&](EFI_EVENT) {
                      SeenTpl = P().CurrentTpl();
                      BS()->SignalEvent(InnerEvent);
                      Log.push_back("outer-end");
                    }};
  EFI_EVENT OuterEvent = Make(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, &Outer);
  BS()->SignalEvent(OuterEvent);
  EXPECT_EQ(SeenTpl, static_cast<EFI_TPL>(TPL_CALLBACK));
  EXPECT_EQ(Log, std::vector<std::string>({"outer", "outer-end", "inner"}));
  BS()->CloseEvent(InnerEvent);
  BS()->CloseEvent(OuterEvent);
}

TEST_F(EventTest, SignallingOneMemberOfAGroupSignalsEveryMember) {
  const EFI_GUID Group = TestGuid(1);
  NotifyProbe First{&Log, "first"};
  NotifyProbe Second{&Log, "second"};
  NotifyProbe Outside{&Log, "outside"};
  EFI_EVENT A = Make(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, &First, &Group);
  EFI_EVENT B = Make(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, &Second, &Group);
  EFI_EVENT C = Make(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, &Outside);
  // B is signalled, yet A's notify runs first: the members are served in the order they were
  // created, not starting with the one signalled.
  BS()->SignalEvent(B);
  EXPECT_EQ(Log, std::vector<std::string>({"first", "second"}));
  for (EFI_EVENT E : {A, B, C}) {
    BS()->CloseEvent(E);
  }
}

TEST_F(EventTest, CheckEventCallsAWaitNotifyUntilTheEventIsSignalled) {
  int Polls = 0;
  NotifyProbe Probe{nullptr, "", [&](EFI_EVENT Self) {
                      // The notify signals its own event on the third check, and that same check
                      // already reports success.
                      if (++Polls == 3) {
                        BS()->SignalEvent(Self);
                      }
                    }};
  EFI_EVENT Event = Make(EVT_NOTIFY_WAIT, TPL_NOTIFY, &Probe);
  EXPECT_EQ(BS()->CheckEvent(Event), EFI_NOT_READY);
  EXPECT_EQ(BS()->CheckEvent(Event), EFI_NOT_READY);
  EXPECT_EQ(BS()->CheckEvent(Event), EFI_SUCCESS);
  EXPECT_EQ(BS()->CheckEvent(Event), EFI_NOT_READY);  // CheckEvent consumed the signal
  // The fourth check calls the notify again, because the third one used up the signal.
  EXPECT_EQ(Polls, 4);
  BS()->CloseEvent(Event);
}

TEST_F(EventTest, CheckEventAndWaitRejectSignalTypeEvents) {
  NotifyProbe Probe{nullptr, ""};
  EFI_EVENT Event = Make(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, &Probe);
  EXPECT_EQ(BS()->CheckEvent(Event), EFI_INVALID_PARAMETER);
  UINTN Index = 9;
  EXPECT_EQ(BS()->WaitForEvent(1, &Event, &Index), EFI_INVALID_PARAMETER);
  // Index names the event that was refused, here the first, and replaces the 9 set before.
  EXPECT_EQ(Index, 0u);
  BS()->CloseEvent(Event);
}

TEST_F(EventTest, CreateEventRejectsBadTypesAndNotifyLevels) {
  EFI_EVENT Event = nullptr;
  NotifyProbe Probe{nullptr, ""};
  // Each call breaks one rule: both notify kinds at once, a notify level at TPL_APPLICATION or
  // TPL_HIGH_LEVEL instead of between them, a missing notify function, an unknown type, or nowhere
  // to store the event.
  EXPECT_EQ(BS()->CreateEvent(EVT_NOTIFY_SIGNAL | EVT_NOTIFY_WAIT, TPL_CALLBACK, ProbeNotify, &Probe, &Event),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(BS()->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_APPLICATION, ProbeNotify, &Probe, &Event), EFI_INVALID_PARAMETER);
  EXPECT_EQ(BS()->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_HIGH_LEVEL, ProbeNotify, &Probe, &Event), EFI_INVALID_PARAMETER);
  EXPECT_EQ(BS()->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, nullptr, &Probe, &Event), EFI_INVALID_PARAMETER);
  EXPECT_EQ(BS()->CreateEvent(0x12345678, TPL_CALLBACK, ProbeNotify, &Probe, &Event), EFI_INVALID_PARAMETER);
  EXPECT_EQ(BS()->CreateEvent(0, 0, nullptr, nullptr, nullptr), EFI_INVALID_PARAMETER);
  // A refused creation must leave no event behind, and a fresh platform has none of its own.
  EXPECT_EQ(P().LiveEventCount(), 0u);
}

TEST_F(EventTest, ClosingAnUnknownOrClosedEventFailsAndClosingInsideItsOwnNotifyWorks) {
  size_t Before = P().LiveEventCount();
  // The event is closed while its own notify is still running. The count must return to Before
  // once delivery ends, and the old handle is refused from then on.
  NotifyProbe Probe{nullptr, "", [&](EFI_EVENT Self) { EXPECT_EQ(BS()->CloseEvent(Self), EFI_SUCCESS); }};
  EFI_EVENT Event = Make(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, &Probe);
  BS()->SignalEvent(Event);
  EXPECT_EQ(Probe.Calls, 1);
  EXPECT_EQ(P().LiveEventCount(), Before);
  EXPECT_EQ(BS()->CloseEvent(Event), EFI_INVALID_PARAMETER);
  int NotAnEvent = 0;
  // An address that CreateEvent never returned is refused with an error as well.
  EXPECT_EQ(BS()->CloseEvent(&NotAnEvent), EFI_INVALID_PARAMETER);
  EXPECT_EQ(BS()->SignalEvent(Event), EFI_INVALID_PARAMETER);
}

TEST_F(EventTest, ClosingAQueuedEventDropsItsPendingNotify) {
  NotifyProbe Probe{&Log, "closed"};
  EFI_EVENT Event = Make(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, &Probe);
  EFI_TPL Old = BS()->RaiseTPL(TPL_NOTIFY);
  // At TPL_NOTIFY the callback can only be queued. Closing the event must remove it from the
  // queue, or RestoreTPL would run a notify for a closed event.
  BS()->SignalEvent(Event);
  BS()->CloseEvent(Event);
  BS()->RestoreTPL(Old);
  EXPECT_TRUE(Log.empty());
}

TEST_F(EventTest, RaisingToALowerLevelIsCountedAndIgnored) {
  EFI_TPL Old = BS()->RaiseTPL(TPL_NOTIFY);
  // RaiseTPL returns the current level even when it refuses to go down, and the level stays at
  // TPL_NOTIFY.
  EXPECT_EQ(BS()->RaiseTPL(TPL_CALLBACK), static_cast<EFI_TPL>(TPL_NOTIFY));
  EXPECT_EQ(P().CurrentTpl(), static_cast<EFI_TPL>(TPL_NOTIFY));
  BS()->RestoreTPL(Old);
  // Restoring to a higher level is the opposite mistake. It is ignored too and brings the
  // violation count to 2.
  BS()->RestoreTPL(TPL_HIGH_LEVEL);
  EXPECT_EQ(P().CurrentTpl(), static_cast<EFI_TPL>(TPL_APPLICATION));
  EXPECT_EQ(P().TplViolationCount(), 2u);
}

// --- Timers and the clock

TEST_F(EventTest, TimersFireInDueOrderAsTheClockPassesThem) {
  NotifyProbe Late{&Log, "late"};
  NotifyProbe Early{&Log, "early"};
  NotifyProbe Tick{&Log, "tick"};
  EFI_EVENT A = Make(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, &Late);
  EFI_EVENT B = Make(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, &Early);
  EFI_EVENT C = Make(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, &Tick);
  BS()->SetTimer(A, TimerRelative, 3100000);  // 310 ms
  BS()->SetTimer(B, TimerRelative, 1000000);  // 100 ms
  BS()->SetTimer(C, TimerPeriodic, 1500000);  // every 150 ms
  // This stops one unit short of 100 ms, and the next unit fires the timer, so timers are neither
  // early nor late.
  P().AdvanceClock(999999);
  EXPECT_TRUE(Log.empty());
  P().AdvanceClock(1);
  EXPECT_EQ(Log, std::vector<std::string>({"early"}));
  P().AdvanceClock(3000000);  // to 400 ms
  // Between 100 and 400 ms the periodic timer is due at 150 and 300 ms and the late one at 310 ms.
  // A single long advance still delivers them one by one in that order; the next tick would be at
  // 450 ms.
  EXPECT_EQ(Log, std::vector<std::string>({"early", "tick", "tick", "late"}));
  EXPECT_EQ(P().Now(), 4000000u);
  BS()->SetTimer(C, TimerCancel, 0);
  // Another second passes, enough for several ticks, but the cancelled timer adds none and the
  // relative timer does not repeat.
  P().AdvanceClock(10000000);
  EXPECT_EQ(Tick.Calls, 2);
  EXPECT_EQ(Late.Calls, 1);
  for (EFI_EVENT E : {A, B, C}) {
    BS()->CloseEvent(E);
  }
}

TEST_F(EventTest, APeriodicTimerOfPeriodZeroFiresOnEveryTick) {
  NotifyProbe Probe{nullptr, ""};
  EFI_EVENT Event = Make(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, &Probe);
  // Period 0 means once per system tick, not a timer that is always due, so the advance still
  // ends.
  BS()->SetTimer(Event, TimerPeriodic, 0);
  P().AdvanceClock(1000000);  // 100 ms: ten 10 ms ticks
  EXPECT_EQ(Probe.Calls, 10);
  BS()->CloseEvent(Event);
}

TEST_F(EventTest, ASpinLoopOnAFlagSetByATimerNotifyMakesProgressThroughStall) {
  bool Flag = false;
  NotifyProbe Probe{nullptr, "", [&](EFI_EVENT) { Flag = true; }};
  EFI_EVENT Event = Make(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, &Probe);
  BS()->SetTimer(Event, TimerRelative, 5000000);
  int Spins = 0;
  // Only the notify can set Flag, so the loop ends because Stall moves the clock and delivers
  // timers. The bound keeps a failure from hanging the run.
  while (!Flag && Spins < 10000) {
    BS()->Stall(1000);
    Spins++;
  }
  EXPECT_TRUE(Flag);
  // The timer is due after 500 ms and each stall lasts 1000 microseconds, or 1 ms, which gives 500
  // rounds.
  EXPECT_EQ(Spins, 500);
  BS()->CloseEvent(Event);
}

TEST_F(EventTest, ATimerDueWhileTheLevelIsRaisedRunsWhenItDrops) {
  NotifyProbe Probe{nullptr, ""};
  EFI_EVENT Event = Make(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, &Probe);
  BS()->SetTimer(Event, TimerRelative, 10000);
  EFI_TPL Old = BS()->RaiseTPL(TPL_NOTIFY);
  // The timer is due after 1 ms and the stall lasts 5 ms, so the timer expires while callbacks are
  // held back. Its notify is kept, not lost, and runs once in RestoreTPL.
  BS()->Stall(5000);
  EXPECT_EQ(Probe.Calls, 0);
  BS()->RestoreTPL(Old);
  EXPECT_EQ(Probe.Calls, 1);
  BS()->CloseEvent(Event);
}

TEST_F(EventTest, CheckEventOnATimerWithoutNotifyAdvancesTheClockByThePollStep) {
  EFI_EVENT Event = Make(EVT_TIMER, 0, nullptr);
  BS()->SetTimer(Event, TimerRelative, 50000);  // 5 ms
  // Counting starts at 1 to include the check that succeeds: four checks find the 5 ms timer not
  // ready and the fifth does.
  int Polls = 1;
  while (BS()->CheckEvent(Event) == EFI_NOT_READY) {
    Polls++;
  }
  EXPECT_EQ(Polls, 5);
  // The successful check used up the signal, and a relative timer does not fire again.
  EXPECT_EQ(BS()->CheckEvent(Event), EFI_NOT_READY);
  BS()->CloseEvent(Event);
}

TEST_F(EventTest, WaitForEventAdvancesTheClockToTheTimer) {
  EFI_EVENT Timers[2] = {Make(EVT_TIMER, 0, nullptr), Make(EVT_TIMER, 0, nullptr)};
  // The first timer runs for 2 s and the second for 0.7 s, so the wait must end with index 1 and
  // the clock at exactly 7000000.
  BS()->SetTimer(Timers[0], TimerRelative, 20000000);
  BS()->SetTimer(Timers[1], TimerRelative, 7000000);
  UINTN Index = 9;
  EXPECT_EQ(BS()->WaitForEvent(2, Timers, &Index), EFI_SUCCESS);
  EXPECT_EQ(Index, 1u);
  EXPECT_EQ(P().Now(), 7000000u);
  for (EFI_EVENT E : Timers) {
    BS()->CloseEvent(E);
  }
}

TEST_F(EventTest, WaitForEventGivesUpInsteadOfHangingTheHost) {
  // With no timer and no notify, nothing can signal this event, so the wait gives up instead of
  // blocking the test run.
  EFI_EVENT Never = Make(0, 0, nullptr);
  UINTN Index = 0;
  EXPECT_EQ(BS()->WaitForEvent(1, &Never, &Index), EFI_NOT_READY);
  EXPECT_EQ(P().WaitGiveUpCount(), 1u);

  // A periodic timer that never signals the awaited event: the wait ends at the limit.
  NotifyProbe Probe{nullptr, ""};
  EFI_EVENT Ticker = Make(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, &Probe);
  BS()->SetTimer(Ticker, TimerPeriodic, 5000000);
  // The ticker keeps giving the wait something to advance to, so only this limit ends it. At one
  // tick per 500 ms, 10 s hold 20 ticks, including the one due right at the limit.
  P().SetWaitLimit(100000000);  // 10 s
  UINT64 Start = P().Now();
  EXPECT_EQ(BS()->WaitForEvent(1, &Never, &Index), EFI_NOT_READY);
  EXPECT_EQ(P().Now() - Start, 100000000u);
  EXPECT_EQ(Probe.Calls, 20);
  // The count goes on from the first wait that gave up.
  EXPECT_EQ(P().WaitGiveUpCount(), 2u);
  BS()->CloseEvent(Never);
  BS()->CloseEvent(Ticker);
}

TEST_F(EventTest, WaitForEventAboveApplicationLevelIsUnsupported) {
  EFI_EVENT Event = Make(EVT_TIMER, 0, nullptr);
  // Waiting is allowed only at TPL_APPLICATION. The level must be restored afterwards, as the
  // refused wait does not change it.
  EFI_TPL Old = BS()->RaiseTPL(TPL_CALLBACK);
  UINTN Index = 0;
  EXPECT_EQ(BS()->WaitForEvent(1, &Event, &Index), EFI_UNSUPPORTED);
  BS()->RestoreTPL(Old);
  BS()->CloseEvent(Event);
}

TEST_F(EventTest, SetTimerRejectsEventsThatAreNoTimers) {
  // Type 0 lacks EVT_TIMER, so there is no timer to set.
  EFI_EVENT Event = Make(0, 0, nullptr);
  EXPECT_EQ(BS()->SetTimer(Event, TimerRelative, 10), EFI_INVALID_PARAMETER);
  BS()->CloseEvent(Event);
}

}  // namespace

namespace {

TEST_F(EventTest, ExitBootServicesSignalsItsEventTypeOnce) {
  NotifyProbe Probe{nullptr, ""};
  EFI_EVENT Event = nullptr;
  ASSERT_EQ(BS()->CreateEvent(EVT_SIGNAL_EXIT_BOOT_SERVICES, TPL_NOTIFY, ProbeNotify, &Probe, &Event), EFI_SUCCESS);
  EXPECT_EQ(BS()->ExitBootServices(P().CoreImageHandle(), 0), EFI_SUCCESS);
  // The second call succeeds as well but must not signal again, so the probe stays at one call.
  EXPECT_EQ(BS()->ExitBootServices(P().CoreImageHandle(), 0), EFI_SUCCESS);
  EXPECT_EQ(Probe.Calls, 1);
  EXPECT_TRUE(P().ExitBootServicesCalled());
  BS()->CloseEvent(Event);
}

}  // namespace
