// The driver image's entry point, as the platform's image loader calls it.
#ifndef BOOT_IMAGE_ENTRY_H
#define BOOT_IMAGE_ENTRY_H

#include "efi/Uefi.h"

// Runs the library constructors, then the module entry. When the module entry fails, the
// destructors release what the driver kept and the status is returned: the platform then
// unloads the image.
EFI_STATUS EFIAPI DriverEntryPoint(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);

#endif  // BOOT_IMAGE_ENTRY_H
