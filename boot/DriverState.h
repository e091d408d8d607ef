// The driver's whole-lifetime state as one unit.
#ifndef BOOT_DRIVER_STATE_H
#define BOOT_DRIVER_STATE_H

#include "efi/Uefi.h"

// The library constructors: hands the service tables to the helper library (the copy it
// keeps for the whole engine). Fills it only when it is still empty, as the module entry does.
VOID DriverLibraryInit(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);

// The library destructors, run when the module entry failed and the image is about to be
// unloaded: releases everything the driver kept (ResetDriverGlobals).
VOID DriverLibraryDestructor(VOID);

// Frees every pool block the driver keeps for its lifetime and returns every global to its
// load-time value, as if the image had never run (events the entry created are closed and
// protocols it installed are uninstalled while the services are still known). Firmware
// loads the driver once; a platform that loads it again in one process (the tests) calls
// this in between.
VOID ResetDriverGlobals(VOID);

#endif  // BOOT_DRIVER_STATE_H
