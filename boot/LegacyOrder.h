// The legacy boot order: the device groups of the legacy (BBS) boot options.
//
// A Boot#### option whose device path is a BBS node stands for every legacy device of one
// BBS device type. "LegacyDevOrder" ({A56074DB-65FE-45F7-BD21-2D2BDD8E9652}) keeps, per
// group, the order of its devices and which are disabled:
//
//   offset 0  32-bit BBS device type of the group
//   offset 4  16-bit length L = 2 + 2 x entries (this field and the entries)
//   offset 6  16-bit entries: low byte the BBS table index; 0xFF00 and up a disabled device
//
// the next group following at offset 4 + L. A group is whole only when L is even, at least
// 2, smaller than the whole variable and offset + 4 + L lies inside it; every walk over the
// variable ends at the first group that is not whole. An entry is used to index the BBS
// table only when it is below 256 and below the table's count. In the variable cache
// (variable index 8) every disabled entry is BootOrderDisabledMarker.
//
// The devices come from the BBS table of the platform's CSM (EFI_LEGACY_BIOS_PROTOCOL).
// Without that protocol every operation does nothing and returns its failure (or none or
// false).
#ifndef BOOT_LEGACY_ORDER_H
#define BOOT_LEGACY_ORDER_H

#include "efi/Uefi.h"
#include "efi/Protocol/LegacyBios.h"
#include "boot/BootOptions.h"

// LocatedLegacyBios, LocateLegacyBios, RebuildLegacyOrderFromBootOrder and
// MoveLegacyOrderEntry are declared for the model in setup_model/LoadOptions.h.

struct SetupControl;


// TRUE when the option's device path begins with a BBS node (type 5, subtype 1) whose
// device type lies inside the option's path; *DeviceType (optional) receives it.
BOOLEAN IsLegacyBootOption(const BootOption *Option, UINT16 *DeviceType);

// Runs after "BootOrder" was rebuilt: gives every legacy option of "BootOrder" its group of
// "LegacyDevOrder" (the first whole group of its type whose first device belongs to it, each
// group taken once), its device count and its LegacyDeviceEntry array with the device
// names; disabled devices that are no longer listed in "DisabledDevs" (and every disabled
// device of an embedded-network group) are enabled again and the disabled ones move behind
// the enabled ones. Legacy options without a group leave "BootOrder"; groups without an
// option leave "LegacyDevOrder". Both variables are written only when they changed; then
// "LegacyDev" (the number of groups) and "LegacyGroup" (0). Nothing is written when the
// BBS information cannot be read or a group is not whole; only "LegacyDev" = 0 and
// "LegacyGroup" = 0 when "LegacyDevOrder" or "BootOrder" is absent.
VOID BuildLegacyDeviceLists(VOID);

// Whether the group Record (whole, checked by the caller) belongs to the option, judged by
// Device, the handle of the group's first BBS device: TRUE when the option carries only
// its BBS node, when Device has no readable device path, when Device's path equals the
// option's second path, or when the first node type of Device's path equals the group's type.
BOOLEAN MatchBbsGroupDevice(const BootOption *Option, const UINT8 *Record, EFI_HANDLE Device);

// TRUE when the BBS entry has no handle, its handle has no device path, or that path is
// listed in "DisabledDevs"; FALSE when "DisabledDevs" does not exist.
BOOLEAN IsLegacyDeviceDisabled(const BBS_TABLE *Entry);

// The device's name from the last messaging node of its device path that names one ("SATA
// 2", "Primary Slave", "USB 3", ...), at most 50 characters; a new pool string or null
// (no handle, no path, no such node). For ATAPI nodes the IDENTIFY data of the drive
// (HDD information entry (BbsIndex - 1) / 2) tells SATA from IDE; an entry outside the
// HddCount entries counts as IDE.
CHAR16 *GetLegacyDeviceName(EFI_HANDLE Device, UINT16 BbsIndex, const HDD_INFO *HddInfo, UINT16 HddCount);

// The name shown for the option's whole group (borrowed): "Disabled in BBS Order" when the
// group's first cached entry is the disabled marker, else the name of the option's device
// that the first entry names, else the option's description. Null when the cached order
// cannot be read or the option's group is not whole.
const CHAR16 *GetLegacyGroupName(const BootOption *Option);

// Before a Boot#### option is booted by number: every BBS entry whose priority is not
// 0xFFFC, 0xFFFD or 0xFFFF becomes 0xFFFE; then the groups' devices get priorities from 0 in
// order, for the legacy options among the first Count entries of Order (or, without Order,
// for Option alone when it is legacy).
VOID ResetBbsPriorities(BootOption *Option, const UINT16 *Order, UINTN Count);

// Gives the enabled devices of the option's group (NVRAM "LegacyDevOrder") the running
// priority *Priority onwards, skipping devices that hold 0 or 0xFFFC; the option's devices
// that its group does not list get 0xFFFC.
VOID ApplyGroupPriorities(BBS_TABLE *Table, UINT16 BbsCount, UINT16 *Priority, const BootOption *Option);

// Before the device at Position of the option's group is booted: the reset of
// ResetBbsPriorities, that device gets priority 0, then ApplyLegacyOrderPriorities(1).
// EFI_INVALID_PARAMETER for a position outside the group or a device outside the BBS table;
// the protocol's failure without the CSM.
EFI_STATUS PrioritizeLegacyDevice(BootOption *Option, UINT16 Position);

// For every legacy option of "BootOrder" in order: devices its group does not list get
// 0xFFFC; its enabled devices that still hold 0xFFFE get the running priority from First on.
VOID ApplyLegacyOrderPriorities(UINT16 First);


// Makes the N-th (from 0) legacy option of BootOptionList that is not hidden the selected
// group (SelectedLegacyGroup); nothing changes when there is none.
VOID SelectLegacyGroupByIndex(UINTN N);

// The entry above (Upwards) or below the question's entry in the selected group: the marker
// for a disabled place; the entry itself at the top, at the bottom, or before a disabled
// place. EFI_NOT_FOUND without a selected group or a readable cached order,
// EFI_INVALID_PARAMETER for a question outside the group.
EFI_STATUS GetNeighbourLegacyEntry(const SetupControl *Control, BOOLEAN Upwards, UINT16 *Value);


// Whether the device at Position of the option's group counts as out of the order. Without
// ByCachedOrder: the option is inactive or its cached entry there is the disabled marker.
// With it: IsBootOptionOutOfOrder(option, TRUE) or the device is not among the group's
// entries. TRUE also when the cached order cannot be read or the group is not whole.
BOOLEAN IsLegacyDeviceOutOfOrder(const BootOption *Option, UINT16 Position, BOOLEAN ByCachedOrder);

// Forgets the located protocol (the unit keeps nothing else).
VOID LegacyOrderResetGlobals(VOID);

#endif  // BOOT_LEGACY_ORDER_H
