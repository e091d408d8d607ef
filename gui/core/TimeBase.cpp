#include "gui/core/TimeBase.h"

#include "efi/Cpu.h"
#include "setup_model/HelperLib.h"

// The unit's state, cleared by TimeBaseResetGlobals.
struct TimeBaseState {
  UINT64 TscFrequency;  // measured once, ticks per second
};
static TimeBaseState mTimeBase;

static INT32 HighestBit(UINT64 Value) { return Value == 0 ? -1 : 63 - __builtin_clzll(Value); }

UINT64 GetTscFrequency(VOID) {
  if (mTimeBase.TscFrequency == 0 && gBS != nullptr) {
    UINT64 Before = AsmReadTsc();
    gBS->Stall(1000);
    UINT64 After = AsmReadTsc();
    mTimeBase.TscFrequency = (After - Before) * 1000;
  }
  return mTimeBase.TscFrequency;
}

// (t / f) x Unit + ((t mod f) >> s) x Unit / (f >> s), with the shift s keeping the
// remainder below 2^Bits so that its product with Unit stays within 64 bits.
static UINT64 ScaleTicks(UINT64 Ticks, UINT64 Unit, INT32 Bits) {
  UINT64 F = GetTscFrequency();
  if (F == 0) {
    return 0;
  }
  UINT64 Remainder = Ticks % F;
  INT32 Shift = HighestBit(Remainder) - Bits;
  if (Shift < 0) {
    Shift = 0;
  }
  return (Ticks / F) * Unit + (Remainder >> Shift) * Unit / (F >> Shift);
}

UINT64 TicksToMilliseconds(UINT64 Ticks) { return ScaleTicks(Ticks, 1000, 33); }

UINT64 TicksToNanoseconds(UINT64 Ticks) { return ScaleTicks(Ticks, 1000000000ULL, 30); }

UINT64 GuiReadCounter(VOID) { return AsmReadTsc(); }

UINT64 GuiNowMs(VOID) {
  GetTscFrequency();  // a first calibration stalls: read the counter after it
  return TicksToMilliseconds(AsmReadTsc());
}

VOID TimeBaseResetGlobals(VOID) { mTimeBase = TimeBaseState(); }
