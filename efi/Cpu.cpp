/*
 * Reads the processor's time-stamp counter, or asks an installed reader instead; installing null
 * restores the instruction.
 */
#include "efi/Cpu.h"

static TIME_STAMP_COUNTER_READER TimeStampCounterReader = nullptr;

UINT64 AsmReadTsc(VOID) {
  if (TimeStampCounterReader != nullptr) {
    return TimeStampCounterReader();
  }
  return __builtin_ia32_rdtsc();
}

VOID SetTimeStampCounterReader(TIME_STAMP_COUNTER_READER Reader) { TimeStampCounterReader = Reader; }
