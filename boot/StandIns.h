// What the boot side calls but is not built yet. Each stand-in below says what it lacks; it
// does the least its callers need and returns the status its real version documents. A part
// that lands moves its function out of here into its own unit (the callers keep this name).
#ifndef BOOT_STAND_INS_H
#define BOOT_STAND_INS_H

#include "efi/Uefi.h"
#include "efi/Protocol/DevicePath.h"
#include "efi/Protocol/GraphicsOutput.h"



// The graphical setup's entry and its setup-entry signal: boot/SetupEntry.h.

// --- Hook member before a legacy boot (boot/HookTable.cpp). Lacks the clearing of the
// legacy region's table copies (it needs the processor's memory-type registers): does nothing.
VOID ClearLegacyTableCopies(VOID);

#endif  // BOOT_STAND_INS_H
