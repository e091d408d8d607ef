#include "boot/StandIns.h"

// --- Before a legacy boot. Lacks the clearing of the legacy region's table copies, which
// needs the processor's memory-type registers: does nothing.
VOID ClearLegacyTableCopies(VOID) {}
