// The GUI's time base: the processor's time-stamp counter, calibrated once against a 1 ms
// boot-services stall. The GUI core creates no timer events; its periodic objects,
// animations and pointer velocities all read this.
#ifndef GUI_CORE_TIME_BASE_H
#define GUI_CORE_TIME_BASE_H

#include "efi/Uefi.h"

// Counter ticks per second. The first call reads the counter, stalls 1000 microseconds,
// reads it again and keeps (difference x 1000); later calls return the kept value. A
// counter that did not move keeps nothing and gives 0 (the next call measures again).
UINT64 GetTscFrequency(VOID);

// A counter value in milliseconds: (t / f) x 1000 + ((t mod f) >> s) x 1000 / (f >> s),
// s = (index of the highest set bit of t mod f) - 33, at least 0; 0 while f is 0.
UINT64 TicksToMilliseconds(UINT64 Ticks);

// The same at nanosecond resolution (the shift keeps the product within 64 bits).
UINT64 TicksToNanoseconds(UINT64 Ticks);

// The current counter value, and the current time in milliseconds.
UINT64 GuiReadCounter(VOID);
UINT64 GuiNowMs(VOID);

// Forgets the calibration.
VOID TimeBaseResetGlobals(VOID);

#endif  // GUI_CORE_TIME_BASE_H
