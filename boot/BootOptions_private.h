// What the boot options' files share.
#ifndef BOOT_BOOT_OPTIONS_PRIVATE_H
#define BOOT_BOOT_OPTIONS_PRIVATE_H

#include "efi/Uefi.h"

// TRUE when the current boot (driver) list is the one this unit allocated, so that its
// records' buffers may be freed.
BOOLEAN BootOptionsListOwned(BOOLEAN IsDriverList);

#endif  // BOOT_BOOT_OPTIONS_PRIVATE_H
