// The boot-time view of the platform's UEFI load options: the Boot#### and Driver####
// lists, the rewritten "BootOrder" and "DriverOrder", the disabled markers, the bootable
// devices numbered by BootDeviceIndex, the boot-now list and the platform language table.
//
// A scan (EnumerateLoadOptions, run by the handshake) loads every Boot#### and Driver####
// option (EFI global variable GUID) into BootOptionList and DriverOptionList in the order
// the variable scan meets them, hands every Key#### to the boot hot-key table, and rewrites
// both orders so that they list every option once: the options the stored order names that
// exist and are active, in its order; then the active options it lacks; then the inactive
// ones; hidden options (attribute bit 3) behind the visible ones. An order is written
// (attributes 7) only when it differs from what is stored.
//
// Two variables whose names differ only in case ("Boot000a", "BOOT000A") name one option
// number; the first met is the option, the other is ignored.
//
// BootDeviceIndex: the options of BootOptionList walked in order, an EFI option counting as
// one device and a legacy option (device path beginning with a BBS node) as many devices as
// its legacy group holds. Hidden options are counted too.
//
// The lists are owned by this unit; a new scan frees and rebuilds them.
#ifndef BOOT_BOOT_OPTIONS_H
#define BOOT_BOOT_OPTIONS_H

#include "efi/Uefi.h"
#include "setup_model/LanguageTable.h"
#include "efi/Protocol/DevicePath.h"
#include "setup_model/LoadOptions.h"


// One row of the boot-now list (the boot popups' rows): the device's name (borrowed from its
// option, null for a hidden device) and its BootDeviceIndex.
struct BootNowEntry {
  const CHAR16 *Name;
  UINT32        DeviceIndex;
};
extern BootNowEntry *BootNowList;
extern UINTN BootNowCount;


// --- The scan and the orders

// Empties both lists, the markers (0xFFFF) and the hot-key table, locates Unicode Collation
// (2, else 1: its failure is returned), scans the variable names and rebuilds the orders.
// With "BootFlow" {EF152FB4-...} = 7 only the first entry of the cached "BootOrder" is
// loaded and neither order is rewritten. EFI_OUT_OF_RESOURCES when a list cannot grow (the
// options read so far stay).
EFI_STATUS EnumerateLoadOptions(VOID);

// Rewrite "BootOrder" (then the legacy device lists, the cached variables 7 and 8,
// "BootManager" and "BootNowCount") and "DriverOrder" (then the cached variable 23 and
// "DriverManager") from the lists.
VOID RebuildBootOrder(VOID);
VOID RebuildDriverOrder(VOID);

// Reorders Count option numbers in place so that hidden options follow the visible ones;
// visible options keep their relative order; a number without an option counts as visible.
VOID MoveHiddenOptionsLast(BOOLEAN IsDriverList, UINT16 *Order, UINTN Count);

// --- Lookups (none: null, 0 or FALSE)

// FindBootOption: setup_model/LoadOptions.h.
BootOption *FindDriverOption(UINT16 Number);
// TRUE for a legacy option: its path begins with a BBS node (type 0x7F-masked 5, subtype 1).
BOOLEAN IsLegacyOption(const BootOption *Option);
// A legacy option's group name, else the description (borrowed).
const CHAR16 *GetBootOptionName(const BootOption *Option);
UINT16 CountBootDevices(VOID);
// The name of the device at that BootDeviceIndex (borrowed); null for a hidden one or past the end.
const CHAR16 *GetBootDeviceName(UINTN DeviceIndex);
BOOLEAN IsBootDeviceDisabled(UINTN DeviceIndex, BOOLEAN ByCachedOrder);
// Without ByCachedOrder: the option is not active. With it: its number is not among the
// first BootOptionCount entries of the cached "BootOrder" (variable 7), or that cache
// cannot be read.
BOOLEAN IsBootOptionOutOfOrder(const BootOption *Option, BOOLEAN ByCachedOrder);

// Signals setup entry, writes "BootNowCount", rebuilds the variable cache (standard defaults
// for missing values: its failure is returned), sets the text screen to 100 x 31 and fills
// BootNowList with one row per device ("BootNowCount" read back; 2 when unreadable).
EFI_STATUS BuildBootNowList(VOID);

// " (%dMB) " of the whole disk behind the first ATAPI, USB, SATA, NVMe (or type 5 subtype 9)
// node of the path whose disk has present media; a new string or null.
CHAR16 *GetDriveSizeText(const EFI_DEVICE_PATH_PROTOCOL *Path);
// " (%dMB) " of the whole disk the path leads to (Block I/O), or null.
CHAR16 *FormatDriveSize(const EFI_DEVICE_PATH_PROTOCOL *Path);

// --- Option deletion (the boot and driver pages of setup)

// Removes the option from the in-memory list and from the cached order (variable 7, then
// the counts in variables 11 and 12; for drivers 23 and 22) and confirms with a message
// box. Nothing happens for a legacy option, an unknown number, or without the boot-time
// manager protocol. The option's variable is deleted as well, so that the next rebuild of
// the orders does not bring it back.
VOID DeleteBootOption(UINT16 Number);
VOID DeleteDriverOption(UINT16 Number);

// The platform language table is declared in setup_model/LanguageTable.h.

// Frees the lists, the boot-now list and the language table and returns the markers to
// 0xFFFF. Lists that this unit did not allocate are only forgotten.
VOID BootOptionsResetGlobals(VOID);

#endif  // BOOT_BOOT_OPTIONS_H
