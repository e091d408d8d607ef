// Launching a boot option: the ready-to-boot signal and the boot attempt's status codes, a
// legacy boot through the CSM, and an EFI image loaded and started with its fall-backs (a
// short hard-drive path expanded, the controller's health driver asked to repair it, the
// removable-media file "\EFI\BOOT\BOOTX64.EFI" tried). Also the boot hot-key table built
// from the Key#### options, which the post hot-key poll matches.
//
// Every failure is returned to the caller, which goes on with the next option or the
// boot-flow fall-back; nothing here resets the system. PostStatus is 7 while a launch runs
// and is restored on every return except the fast-boot path's.
#ifndef BOOT_LAUNCH_BOOT_H
#define BOOT_LAUNCH_BOOT_H

#include "efi/Uefi.h"
#include "efi/Protocol/DevicePath.h"

struct KeyStroke;

// Status-code values of a boot attempt.
#define BOOT_STATUS_READY_TO_BOOT     0x03051001U  // progress: every launch
#define BOOT_STATUS_LOAD_ERROR        0x03051002U  // error: the image could not be loaded
#define BOOT_STATUS_START_FAILED      0x03051003U  // error: the started image returned an error
#define BOOT_STATUS_ERROR_CODE_TYPE   0x80000002U  // EFI_ERROR_CODE | EFI_ERROR_MAJOR

// The platform's fast-boot launcher {30CB7768-ECDE-445A-BAAC-665445095522}: its first
// member boots whatever the platform chooses and returns the boot's status.
struct FastBootLauncherProtocol {
  EFI_STATUS (EFIAPI *Launch)(VOID);
};

// One accepted Key#### option: up to three keys pressed one after the other, with the shift
// state every key must be pressed with, and the option they boot.
#define BOOT_HOT_KEY_MAX_KEYS 3
struct BootHotKeyEntry {
  UINT16 ScanCode[BOOT_HOT_KEY_MAX_KEYS];
  CHAR16 UnicodeChar[BOOT_HOT_KEY_MAX_KEYS];
  UINT8  KeyCount;          // 1 to 3
  UINT8  Matched;           // keys of the sequence already pressed
  UINT32 ShiftState;        // 0x80000000 plus both bits of each modifier the option asks for
  UINT32 ToggleState;       // 0
  UINT16 BootOption;        // the Boot#### number
  UINT32 BootOptionCrc;     // CRC-32 of that Boot#### variable
};
extern BootHotKeyEntry *BootHotKeyTable;
extern UINTN BootHotKeyCount;
// Frees the table and its count; trims the table's room to its rows (frees an empty one).
VOID EmptyBootHotKeyTable(VOID);
VOID TrimBootHotKeyTable(VOID);

// Whether either of the two shell-protocol notifications, which exist only while a boot
// image is started, is open.
BOOLEAN BootImageConsoleEventsOpen(VOID);

// LoadImage of Path (boot policy, this driver as parent). An image the platform's security
// check refused (EFI_SECURITY_VIOLATION with a handle) is unloaded at once; *Image is NULL
// on every failure. LoadImage's status.
EFI_STATUS LoadImageOrUnload(EFI_DEVICE_PATH_PROTOCOL *Path, EFI_HANDLE *Image);

// Boots one device path. Signals ready-to-boot and reports 0x03051001, checks the HDD
// security devices; with boot flow 7 hands the boot to the fast-boot launcher (the path is
// not loaded; EFI_UNSUPPORTED without the launcher). A BBS path goes to LegacyBoot (its
// failure is returned as such); any other path is loaded (expanded when it is a short
// hard-drive path, retried after a successful health repair, else the removable-media
// file) and started with OptionalData as its load options. With Report, 0x03051002 or
// 0x03051003 is reported on a load or start failure. EFI_SUCCESS when the image returned
// EFI_SUCCESS; EFI_NOT_FOUND when nothing could be loaded and no file system serves the path.
EFI_STATUS LaunchBootOption(EFI_DEVICE_PATH_PROTOCOL *Path, VOID *OptionalData, UINT32 OptionalDataSize,
                            BOOLEAN Report);

// Boots Boot#### Number: "BootCurrent" holds the number while it runs, the BBS priorities
// are reset for it (from its place in Order, Count entries, when given) unless the boot flow
// is 7. EFI_NOT_FOUND when no option has the number.
EFI_STATUS BootOptionByNumber(UINT16 Number, const UINT16 *Order, UINTN Count);

// Boots the device at that BootDeviceIndex (one per EFI option, one per device of a legacy
// option's group; hidden options count and boot too). EFI_NOT_FOUND without boot options,
// EFI_OUT_OF_RESOURCES past the last device (nothing launched), EFI_UNSUPPORTED when the
// legacy device cannot be put first.
EFI_STATUS BootDeviceByIndex(UINTN DeviceIndex);

// Boots the firmware file from the first firmware volume that launches it (no reports).
// EFI_UNSUPPORTED when no volume has a device path, else the last launch's status.
EFI_STATUS BootFirmwareFile(const EFI_GUID *FileGuid);

// Boots the file from the first Simple File System volume that launches it (no reports).
// EFI_UNSUPPORTED when there is no volume, else the last launch's status.
EFI_STATUS BootFileFromAnyVolume(const CHAR16 *FilePath);

// The next volume's path with the file node for Name, starting at *Cursor (0 first); the
// cursor moves behind it, or becomes -1 when no volume is left (the result is then null).
EFI_DEVICE_PATH_PROTOCOL *FindFileOnVolumes(INTN *Cursor, const CHAR16 *Name);

// The full device path of a short path that begins with a hard-drive node: the path of the
// partition with that number and signature, followed by the short path's later nodes.
// A new pool path, or null when no partition matches.
EFI_DEVICE_PATH_PROTOCOL *ExpandHardDrivePath(const EFI_DEVICE_PATH_PROTOCOL *ShortPath);

// For a path that begins with a USB class or USB WWID node: the first file system of a
// matching USB device from which "\EFI\BOOT\BOOTX64.EFI" loads. The probe images are
// unloaded; null when none loads.
EFI_HANDLE FindRemovableBootFile(const EFI_DEVICE_PATH_PROTOCOL *Path);

// Asks the health driver of the path's controller to repair it. EFI_SUCCESS only when the
// controller reports healthy afterwards; EFI_UNSUPPORTED when no health driver manages it
// or the repair fails; EFI_NOT_FOUND-style statuses of the lookups as they come.
EFI_STATUS RepairBootDeviceHealth(EFI_DEVICE_PATH_PROTOCOL *Path);

// TRUE when Handle's protocols were opened BY_DRIVER or BY_CHILD_CONTROLLER by agents
// that lead to Target (directly, or through the agents' own protocols).
BOOLEAN IsHandleChildOf(EFI_HANDLE Handle, EFI_HANDLE Target);

// Arms the shell-protocol notifications that restore the console when a shell starts.
VOID RegisterBootImageConsoleEvents(VOID);
// Closes both notifications (each once).
VOID CloseBootImageConsoleEvents(VOID);

// Adds the row of the Key#### variable Name when the option is well formed (its size agrees
// with its key count) and its BootOptionCrc equals the CRC-32 of its Boot#### variable.
VOID AddBootHotKey(const CHAR16 *Name);

// Empties the table, sets bit 0 of "BootOptionSupport" and adds every Key#### option.
EFI_STATUS BuildBootHotKeyTable(VOID);

// Feeds one key to the hot-key rows: TRUE (and the option's number) when it completes a
// row's key sequence. A key that does not continue a row's sequence starts it again.
BOOLEAN FindBootHotKeyOption(const KeyStroke *Key, UINT16 *Option);

// Frees the table and closes the notifications.
VOID LaunchBootResetGlobals(VOID);

#endif  // BOOT_LAUNCH_BOOT_H
