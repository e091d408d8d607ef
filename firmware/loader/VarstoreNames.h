// Firmware drivers whose configuration answers name their buffer varstore otherwise than
// their forms do. Debian's OVMF is one: the platform driver's forms declare the varstore
// "MainFormState", while its Config Access answers, and accepts, only "PlatformConfig" under
// the same GUID, so every request the forms call for is refused with EFI_NOT_FOUND and
// nothing set on its page can be stored. A board's firmware has no such driver; the loader
// plays that part and bridges the two names at the firmware's HII router, so that the
// setup reads and stores these varstores as their forms declare them.
#ifndef FIRMWARE_LOADER_VARSTORE_NAMES_H
#define FIRMWARE_LOADER_VARSTORE_NAMES_H

#include "efi/Uefi.h"

// Finds every buffer varstore of the registered forms whose driver refuses requests under
// the varstore's name but answers its whole configuration under one other name of the same
// GUID, and from then on routes the requests and configurations of that varstore under the
// driver's name (the answers go back under the forms' name). Reports on the serial port:
//   "varstore NAME GUID: answered as OTHER, bridged" for each.
VOID BridgeVarstoreNames(VOID);

#endif  // FIRMWARE_LOADER_VARSTORE_NAMES_H
