// The boot layer's option lists that the text application's order controls read to move an
// entry of "BootOrder", "DriverOrder" or "LegacyDevOrder" (defined in boot/: the boot and
// driver options and their disabled markers, the legacy group's neighbour entries).
#ifndef ENGINE_UI_ORDER_LISTS_H
#define ENGINE_UI_ORDER_LISTS_H

#include "efi/Uefi.h"
#include "setup_model/SetupData.h"

extern UINTN BootOptionCount;
extern UINTN DriverOptionCount;
// Disabled places in the cached "BootOrder" (also "LegacyDevOrder") and "DriverOrder".
extern UINT16 BootOrderDisabledMarker;
extern UINT16 DriverOrderDisabledMarker;

// The entry above (Upwards) or below the question's entry of the selected legacy group.
EFI_STATUS GetNeighbourLegacyEntry(const SetupControl *Control, BOOLEAN Upwards, UINT16 *Value);

#endif  // ENGINE_UI_ORDER_LISTS_H
