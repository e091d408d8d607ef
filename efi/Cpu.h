// Processor instructions the driver uses, as functions.
#ifndef EFI_CPU_H
#define EFI_CPU_H

#include "efi/Uefi.h"

// The processor's time-stamp counter (RDTSC).
UINT64 AsmReadTsc(VOID);

// Where the counter comes from: null (the default) reads the instruction. A host platform
// that emulates the processor's time installs its own reader so that every timing of the
// driver follows the platform's clock.
typedef UINT64 (*TIME_STAMP_COUNTER_READER)(VOID);
VOID SetTimeStampCounterReader(TIME_STAMP_COUNTER_READER Reader);

#endif  // EFI_CPU_H
