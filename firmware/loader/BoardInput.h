// What a board gives the setup driver and this firmware lacks, provided by the loader:
// - the platform's pointer device protocol, over the firmware's Absolute Pointer (a USB
//   tablet) or else its Simple Pointer (a mouse), or a pointer that never moves when there
//   is neither;
// - the key-code input protocol on the console input handle, over the firmware's Simple
//   Text Input Ex, when the firmware has none.
// While the graphical setup runs the pointer reports on the serial port (never the screen):
//   "pointer device: range L,T WxH over <source>"   when the GUI starts (SetRange)
//   "GUI main loop running"                         at its first main-loop pass
//   "GUI released"                                  at its teardown (Release)
// and the key-code input counts the keys it delivers ("key N read", no key data: a password
// typed in setup never reaches the log).
#ifndef FIRMWARE_LOADER_BOARD_INPUT_H
#define FIRMWARE_LOADER_BOARD_INPUT_H

#include "efi/Uefi.h"

// Installs the pointer device protocol on a new handle. EFI_SUCCESS or the install's error.
EFI_STATUS InstallBoardPointer(VOID);

// Installs the key-code input protocol on the console input handle unless it carries one.
// EFI_ALREADY_STARTED when the firmware has one; EFI_NOT_FOUND without Simple Text Input Ex.
EFI_STATUS InstallBoardKeyCodeInput(VOID);

#endif  // FIRMWARE_LOADER_BOARD_INPUT_H
