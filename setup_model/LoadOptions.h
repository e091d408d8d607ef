// What the model calls of the boot side's load options and legacy order: the Boot#### and
// Driver#### records and lists, their disabled markers, the option look-up, the legacy BIOS
// protocol and the two legacy-order edits of saving and of a changed legacy group. Declared
// here for the model; defined in boot/BootOptions.cpp and boot/LegacyOrder*.cpp (their
// headers boot/BootOptions.h and boot/LegacyOrder.h describe the scan and the orders).
#ifndef SETUP_MODEL_LOAD_OPTIONS_H
#define SETUP_MODEL_LOAD_OPTIONS_H

#include "efi/Uefi.h"
#include "efi/Protocol/DevicePath.h"
#include "efi/Protocol/LegacyBios.h"

#define LOAD_OPTION_ACTIVE 0x00000001U
#define LOAD_OPTION_HIDDEN 0x00000008U

struct LegacyDeviceEntry {
  UINT16 BbsIndex;  // index into the BBS table
  CHAR16 Name[51];
};

// One Boot#### or Driver#### load option.
struct BootOption {
  UINT16                    Number;
  UINT32                    Attributes;         // bit 0 active, bit 3 hidden
  CHAR16                   *Description;
  EFI_DEVICE_PATH_PROTOCOL *DevicePath;         // the whole file path list
  UINTN                     DevicePathSize;     // its FilePathListLength
  UINT8                    *OptionalData;
  UINT64                    OptionalDataSize;
  UINT64                    LegacyGroupOffset;  // legacy options: group record in "LegacyDevOrder"
  UINT16                    LegacyDeviceCount;  // legacy options: devices of that group
  LegacyDeviceEntry        *LegacyDevices;
};

extern BootOption *BootOptionList;
extern UINTN BootOptionCount;
extern BootOption *DriverOptionList;
extern UINTN DriverOptionCount;
// The highest option numbers at or below 0xFFFF that no option of the list uses: disabled
// places in the cached "BootOrder" (also "LegacyDevOrder") and "DriverOrder".
extern UINT16 BootOrderDisabledMarker;
extern UINT16 DriverOrderDisabledMarker;

// The option of that number in BootOptionList, or null.
BootOption *FindBootOption(UINT16 Number);
// The option of the list that Option still points at (by its number); null when Option does
// not point into the current list.
BootOption *RefindBootOption(const BootOption *Option);

// The legacy BIOS protocol once located (null until LocateLegacyBios succeeded).
EFI_LEGACY_BIOS_PROTOCOL *LocatedLegacyBios(VOID);

// Locates EFI_LEGACY_BIOS_PROTOCOL and keeps it; the lookup's status (a kept protocol is
// not looked up again).
EFI_STATUS LocateLegacyBios(VOID);

// After defaults were loaded: *TargetData (a cache slot's data, freed and replaced) becomes a
// legacy order of SourceSize bytes that holds, for each legacy option of "BootOrder" in
// order, the first unused whole group of Source with the option's type that lists the
// option's first device; the options' group offsets follow. A group of Source that is not
// whole leaves the target as it was. When the result differs from NVRAM "LegacyDevOrder",
// the boot-orders-changed group is signalled.
VOID RebuildLegacyOrderFromBootOrder(VOID **TargetData, const VOID *Source, UINTN SourceSize);

// The whole new cached "LegacyDevOrder" after the question at *Offset of the selected group
// was set to NewValue (a swap; the marker disables the device and closes the gap; a device
// put on a disabled place moves behind the enabled ones). *Offset becomes 0, *Buffer a new
// pool block of *Size bytes. EFI_NOT_FOUND without a selected group or cached order,
// EFI_INVALID_PARAMETER for an offset outside the group.
EFI_STATUS MoveLegacyOrderEntry(UINT16 NewValue, UINTN *Offset, UINTN *Size, VOID **Buffer);

#endif  // SETUP_MODEL_LOAD_OPTIONS_H
