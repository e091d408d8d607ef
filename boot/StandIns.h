// What the boot side calls but is not built yet. Each stand-in below says what it lacks; it
// does the least its callers need and returns the status its real version documents. A part
// that lands moves its function out of here into its own unit (the callers keep this name).
#ifndef BOOT_STAND_INS_H
#define BOOT_STAND_INS_H

#include "efi/Uefi.h"
#include "efi/Protocol/DevicePath.h"
#include "efi/Protocol/GraphicsOutput.h"



// --- Graphical setup: runs the whole graphical setup and returns when the user leaves it.
// Lacks the graphical setup: reports the setup-entry status code and resets the system
// (as Save and Exit does); EFI_DEVICE_ERROR when the reset returns.
EFI_STATUS RunSetupGui(VOID);
// Lacks the graphical launch's setup-entry signal: does nothing.
VOID SignalSetupEntry(VOID);

// --- Hook member before a legacy boot (boot/HookTable.cpp). Lacks the clearing of the
// legacy region's table copies (it needs the processor's memory-type registers): does nothing.
VOID ClearLegacyTableCopies(VOID);

#endif  // BOOT_STAND_INS_H
