// The time base on the emulated time-stamp counter, and the animation scheduler.
#include <gtest/gtest.h>

#include <vector>

#include "efi/Cpu.h"
#include "gui/core/Animation.h"
#include "gui/core/TimeBase.h"
#include "gui/core/UiManager.h"
#include "tests/common/PlatformTest.h"

namespace {

// Platform setup comes first because the library is initialised on the emulated platform. Each
// test then starts before any frequency measurement of its own.
class TimeBaseTest : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    InitDriverLibrary();
  }
  // AdvanceClock counts in units of 100 ns, so one millisecond is 10000 of them.
  void AdvanceMs(UINT64 Ms) { P().AdvanceClock(Ms * 10000); }
};

TEST_F(TimeBaseTest, CalibratesOnceAgainstAOneMillisecondStall) {
  P().SetTimeStampFrequency(2400000000ULL);
  EXPECT_EQ(GetTscFrequency(), 2400000000ULL);
  EXPECT_EQ(P().CallCount("Stall"), 1u);
  // The counter's rate changes after the first measurement. The second call must return the kept
  // 2.4 GHz, and the Stall count staying at 1 shows that nothing was measured again.
  P().SetTimeStampFrequency(1000000000ULL);
  EXPECT_EQ(GetTscFrequency(), 2400000000ULL) << "the first measurement is kept";
  EXPECT_EQ(P().CallCount("Stall"), 1u);
}

TEST_F(TimeBaseTest, ConvertsTicksToMillisecondsAndNanoseconds) {
  P().SetTimeStampFrequency(3000000000ULL);
  ASSERT_EQ(GetTscFrequency(), 3000000000ULL);
  EXPECT_EQ(TicksToMilliseconds(0), 0u);
  EXPECT_EQ(TicksToMilliseconds(3000000ULL), 1u);
  EXPECT_EQ(TicksToMilliseconds(4500000000ULL), 1500u);
  // One day at 3 GHz plus 1500000 ticks, which is half a millisecond: the result is cut down to
  // 86400000, not rounded up.
  EXPECT_EQ(TicksToMilliseconds(3000000000ULL * 86400 + 1500000), 86400000u);
  EXPECT_EQ(TicksToNanoseconds(3000), 1000u);
  EXPECT_EQ(TicksToNanoseconds(4500000000ULL), 1500000000u);
  // Large counters stay exact to the millisecond (no 64-bit overflow in the product).
  EXPECT_EQ(TicksToMilliseconds(0xFFFFFFFFFFFFFFFFULL), 0xFFFFFFFFFFFFFFFFULL / 3000000000ULL * 1000 + 236);
}

TEST_F(TimeBaseTest, TheCounterFollowsTheVirtualClockAndCanBeInjected) {
  UINT64 Start = AsmReadTsc();
  AdvanceMs(10);
  // 30000000 ticks in 10 ms mean that the emulated counter runs at 3 GHz unless a test sets
  // another rate.
  EXPECT_EQ(AsmReadTsc() - Start, 30000000u);
  P().SetTimeStampCounter(123);
  EXPECT_EQ(AsmReadTsc(), 123u);
  P().AdvanceTimeStampCounter(7);
  EXPECT_EQ(AsmReadTsc(), 130u);
}

// A target that records what its animation tells it.
struct RecordingTarget : CAnimationTarget {
  std::vector<double> Steps;
  int Starts = 0;
  int Ends = 0;
  void OnAnimationStart(UINT32) override { Starts++; }
  void OnAnimationEnd(UINT32) override { Ends++; }
  void OnAnimationStep(UINT32, double Progress) override { Steps.push_back(Progress); }
};

class AnimationTest : public TimeBaseTest {
 protected:
  // One animation tick as the main loop runs it when the request is set.
  bool TickIfRequested() {
    CUiManager *M = GetUiManager();
    if (!M->AnimationRequest) return false;
    // The request is cleared before the broadcast, because the scheduler sets it again during the
    // tick while something still runs. Clearing it afterwards would lose that new request and the
    // animation would stand still.
    M->AnimationRequest = 0;
    M->Broadcast(GuiLoopAnimation);
    return true;
  }
};

TEST_F(AnimationTest, AFourHundredMillisecondAnimationIsHalfWayAtTwoHundred) {
  RecordingTarget Target;
  {
    CAnimation A;
    A.Duration = 400;
    A.Target = &Target;
    A.Start();
    EXPECT_EQ(Target.Starts, 1);
    AdvanceMs(200);
    ASSERT_TRUE(TickIfRequested());
    ASSERT_EQ(Target.Steps.size(), 1u);
    EXPECT_DOUBLE_EQ(Target.Steps.back(), 0.5);
    // 200 + 199 = 399 of 400 ms, so the end must not be reported yet. The next millisecond
    // completes the duration, and progress is then exactly 1.0.
    AdvanceMs(199);
    ASSERT_TRUE(TickIfRequested());
    EXPECT_EQ(Target.Ends, 0);
    AdvanceMs(1);
    ASSERT_TRUE(TickIfRequested());
    EXPECT_DOUBLE_EQ(Target.Steps.back(), 1.0);
    EXPECT_EQ(Target.Ends, 1);
    EXPECT_FALSE(A.Running);
    EXPECT_FALSE(TickIfRequested()) << "no tick is asked for once nothing runs";
  }
}

TEST_F(AnimationTest, EachEasingMapsHalfTime) {
  // Expected values for t = 0.5: linear gives 0.5, quadratic ease-out 1 - (1 - 0.5)^2 = 0.75 and
  // cubic ease-in 0.5^3 = 0.125.
  struct Case {
    GuiEasing Easing;
    double Expected;
  } Cases[] = {{EaseLinear, 0.5}, {EaseOutQuad, 0.75}, {EaseInCubic, 0.125}};
  for (const Case &C : Cases) {
    RecordingTarget Target;
    CAnimation A;
    A.Duration = 400;
    A.Easing = C.Easing;
    A.Target = &Target;
    A.Start();
    AdvanceMs(200);
    ASSERT_TRUE(TickIfRequested());
    // The animation's own Progress stays linear in time; the easing is applied only to the value
    // handed to the target.
    EXPECT_DOUBLE_EQ(A.Progress, 0.5);
    EXPECT_DOUBLE_EQ(Target.Steps.back(), C.Expected);
  }
}

TEST_F(AnimationTest, AReversedAnimationRunsFromOneToZero) {
  RecordingTarget Target;
  CAnimation A;
  A.Duration = 400;
  A.Reverse = 1;
  A.Target = &Target;
  A.Start();
  AdvanceMs(100);
  TickIfRequested();
  // A quarter of the duration has passed, so the reversed value is 1 - 100/400 = 0.75.
  EXPECT_DOUBLE_EQ(Target.Steps.back(), 0.75);
  AdvanceMs(300);
  TickIfRequested();
  EXPECT_DOUBLE_EQ(Target.Steps.back(), 0.0);
  EXPECT_EQ(Target.Ends, 1);
}

TEST_F(AnimationTest, APingPongAnimationFlipsAtEachEndAndKeepsRunning) {
  RecordingTarget Target;
  CAnimation A;
  A.Duration = 100;
  A.PingPong = 1;
  A.Target = &Target;
  A.Start();
  AdvanceMs(100);
  TickIfRequested();
  // Reaching the end flips the direction in place of stopping. The next 50 ms therefore give 1 -
  // 0.5 = 0.5, and 50 ms later the second end flips it back.
  EXPECT_EQ(A.Reverse, 1u);
  AdvanceMs(50);
  TickIfRequested();
  EXPECT_DOUBLE_EQ(Target.Steps.back(), 0.5);
  AdvanceMs(50);
  TickIfRequested();
  EXPECT_EQ(A.Reverse, 0u);
  EXPECT_EQ(Target.Ends, 2);
  EXPECT_TRUE(A.Running);
  EXPECT_TRUE(GetUiManager()->AnimationRequest);
}

TEST_F(AnimationTest, TimeSpentStoppedDoesNotCount) {
  RecordingTarget Target;
  CAnimation A;
  A.Duration = 400;
  A.Target = &Target;
  A.Start();
  AdvanceMs(100);
  TickIfRequested();
  A.Stop();
  GetAnimationScheduler()->Tick();  // the scheduler sees it stopped
  AdvanceMs(300);
  // Running is set directly, since this is a resume and not a new Start. The tick that follows
  // must leave the 300 stopped milliseconds out, so progress is still 100/400 = 0.25.
  A.Running = 1;
  GetAnimationScheduler()->Tick();
  EXPECT_DOUBLE_EQ(Target.Steps.back(), 0.25);
  // 100 ms before the stop plus 299 ms now make 399 of 400, one millisecond short of the end.
  AdvanceMs(299);
  GetAnimationScheduler()->Tick();
  EXPECT_EQ(Target.Ends, 0);
  AdvanceMs(1);
  GetAnimationScheduler()->Tick();
  EXPECT_EQ(Target.Ends, 1) << "ends 300 ms later than it would have";
}

TEST_F(AnimationTest, TheFourHundredFirstAnimationGetsNoSlotAndADestroyedOneFreesItsSlot) {
  // The scheduler's table holds 400 pointers, slots 0 to 399. The vector gets its full size at
  // once, so no element moves after its address is in a slot.
  std::vector<CAnimation> Animations(401);
  for (CAnimation &A : Animations) {
    A.Duration = 100;
    A.Start();
  }
  EXPECT_EQ(Animations[399].SchedulerSlot, 399);
  EXPECT_EQ(Animations[400].SchedulerSlot, -1);
  {
    CAnimation Late;
    Late.Duration = 100;
    Late.Start();
    EXPECT_EQ(Late.SchedulerSlot, -1);
  }
  // A destroyed animation leaves its slot empty for the next one.
  CAnimationScheduler *S = GetAnimationScheduler();
  // Destroying the element in place frees slot 7. A new object is built there at once, because the
  // vector will later run the destructor of each element; it is not started, so the slot stays
  // empty.
  Animations[7].~CAnimation();
  new (&Animations[7]) CAnimation();
  EXPECT_EQ(S->Slots[7], nullptr);
  CAnimation Next;
  Next.Duration = 100;
  Next.Start();
  EXPECT_EQ(Next.SchedulerSlot, 7);
  AdvanceMs(100);
  S->Tick();
  EXPECT_DOUBLE_EQ(Animations[400].Progress, 0.0) << "an animation without a slot never advances";
  EXPECT_DOUBLE_EQ(Next.Progress, 1.0);
}

}  // namespace
