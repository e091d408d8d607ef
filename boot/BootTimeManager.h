// The boot-time manager protocol's state. The protocol's layout, the installed interface, its
// members (the boxes among them defined by the engine's boot-time boxes, engine_ui/BootBoxes*)
// and the post-screen override connection are declared in setup_model/BootTimeManagerProtocol.h,
// below every caller; the rest is defined in boot/BootTimeManager.cpp.
#ifndef BOOT_BOOT_TIME_MANAGER_H
#define BOOT_BOOT_TIME_MANAGER_H

#include "efi/Uefi.h"
#include "setup_model/BootTimeManagerProtocol.h"
#include "setup_model/InputTypes.h"

// Puts the engine's own members back into the table (the load-time state).
VOID BootTimeManagerResetGlobals(VOID);

#endif  // BOOT_BOOT_TIME_MANAGER_H
