// The firmware build's C runtime: what it needs from the platform, and its start-up calls.
#ifndef FIRMWARE_RUNTIME_RUNTIME_H
#define FIRMWARE_RUNTIME_RUNTIME_H

#include "efi/Uefi.h"

extern "C" {

// Boot services the pool allocator takes memory from; set by Am4RuntimeInit.
extern EFI_BOOT_SERVICES *gAm4RtBootServices;
// Console that stdout and stderr write to (null: output dropped).
extern EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *gAm4RtConsole;
// Runtime services the clock reads (time, gettimeofday).
extern EFI_RUNTIME_SERVICES *gAm4RtRuntimeServices;

// Records the platform's services for the C library, then runs the image's global
// constructors (once).
VOID Am4RuntimeInit(EFI_SYSTEM_TABLE *SystemTable);

// Runs the handlers registered with atexit (and the global destructors), newest first.
VOID Am4RuntimeExit(VOID);

}

#endif  // FIRMWARE_RUNTIME_RUNTIME_H
