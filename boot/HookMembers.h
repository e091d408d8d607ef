// Hook members that belong to the hook table itself (the other members come from the
// parts that plug them in).
#ifndef BOOT_HOOK_MEMBERS_H
#define BOOT_HOOK_MEMBERS_H

#include "efi/Uefi.h"

// HookEngineInit: puts the post-message area at its start (rows 0 to 24, columns 0 to 79,
// cursor at the top left), then ApplyOsIndications.
VOID ResetPostScreenState(VOID);

// Advertises "OsIndicationsSupported" = 1 (boot to firmware UI; BS+RT, 8 bytes) and takes
// up a pending boot-to-firmware-UI request: "OsIndications" absent is written as 0
// (NV+BS+RT); with bit 0 set, "BootFlow" becomes 4 (BS, 4 bytes) and bit 0 is cleared,
// written back with the variable's own attributes and size. Returns the first failing
// write, else EFI_SUCCESS.
EFI_STATUS ApplyOsIndications(VOID);

// HookBeforeEfiBoot: cancels and closes the handshake's key timer when one exists.
VOID CancelPostKeyEvent(VOID);

// HookLoadDefaults (context: the defaults cache, argument: the message template or 0):
// applies the defaults cache to the values being edited.
EFI_STATUS LoadDefaultsDefault(VOID *DefaultsCache, UINTN Message);

// HookAfterLegacyBoot: after a legacy boot of option "BootCurrent" returned, boots the
// other devices of its legacy group one after the other: before each try the next device
// of the group is given the first BBS priority, so that each try starts another device.
// Ends at the first step that fails (no legacy BIOS, no BBS information, no such option,
// not a legacy option, a group of fewer than two devices, a device that cannot be
// prioritised).
VOID TryNextLegacyGroupDevice(VOID);

// HookBeforeReset: clears bit 1 of extended CMOS register 0x84 (ports 0x72/0x73).
VOID ClearCmosResetFlag(VOID);

// HookBeforeReset: on every SATA drive that supports software settings preservation and
// has security enabled but not locked, disables that feature (SET FEATURES 0x90, count 6),
// so that the drive locks again on the reset that follows.
VOID DisableSataSettingsPreservation(VOID);

#endif  // BOOT_HOOK_MEMBERS_H
