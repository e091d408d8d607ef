// What the boot side calls of the graphical setup above it. The definitions live with the
// graphical launch (gui/core/GuiLaunch.cpp).
#ifndef BOOT_SETUP_ENTRY_H
#define BOOT_SETUP_ENTRY_H

#include "efi/Uefi.h"

// Runs the whole graphical setup and returns when the user leaves it; EFI_NOT_FOUND when
// the display or the pointer device is missing (nothing is shown then and the caller goes
// on booting).
EFI_STATUS RunSetupGui(VOID);
// The setup-entry signal of the graphical launch (once per boot).
VOID SignalSetupEntry(VOID);

#endif  // BOOT_SETUP_ENTRY_H
