// Boot entry drive names: a Boot#### option on a short-form hard-drive path is shown with the
// board connector and the model of the drive it lives on ("OS (SATA6G_1: <model>)",
// "OS (M.2: <model>)", "OS (<model>)"), or "OS (Drive not present)" when the partition is
// there without a file system.
//
// Board port numbers: 0-7 the SATA connectors (SATA6G_1 to SATA6G_8), DRIVE_PORT_M2 the M.2
// connector, DRIVE_PORT_NONE when no connector could be determined.
#ifndef BOOT_DRIVE_NAMES_H
#define BOOT_DRIVE_NAMES_H

#include "efi/Uefi.h"
#include "efi/Protocol/DevicePath.h"

#define DRIVE_PORT_M2   0xFE  // distinct from every connector number
#define DRIVE_PORT_NONE 0xFF
// Characters of GetBootDriveName's buffer (terminator included).
#define BOOT_DRIVE_NAME_CHARS 100

// A hook member of setup entry: every Boot#### option whose device path begins with a
// hard-drive node gets the display name of DisplayNameDrivePort as its description.
VOID RenameHardDriveBootEntries(VOID);

// The display name of an option (a new string), or null: the short path cannot be
// expanded, its partition has no Block I/O or is not under a disk.
CHAR16 *DisplayNameDrivePort(const EFI_DEVICE_PATH_PROTOCOL *ShortPath, const CHAR16 *Description);

// The whole disk under a partition handle (its media is not a logical partition), found by
// cutting nodes off the partition's device path; the handle itself when it is not a
// partition or no disk is found.
EFI_HANDLE FindWholeDiskHandle(EFI_HANDLE Handle);

// The drive's name as its managing driver (or its controller's driver, asked for the drive
// as a child) gives it, trailing blanks cut, in Buffer (BOOT_DRIVE_NAME_CHARS characters).
// Returns its length; 0 and an empty Buffer when there is none.
UINTN GetBootDriveName(EFI_HANDLE Disk, CHAR16 *Buffer);

// The board connector of a disk: by Disk Info's channel and device and the controller's PCI
// ids (see the header comment for the values).
UINT8 GetSataPortNumber(EFI_HANDLE Disk);

#endif  // BOOT_DRIVE_NAMES_H
