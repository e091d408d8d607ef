// The legacy BIOS protocol of the compatibility support module (CSM).
//
// Only GetBbsInfo and LegacyBoot are called by this system; the other members keep their
// places in the table. The HDD information and BBS table records are the CSM's; whoever
// reads their fields lays them out.
#ifndef EFI_PROTOCOL_LEGACY_BIOS_H
#define EFI_PROTOCOL_LEGACY_BIOS_H

#include "efi/Uefi.h"
#include "efi/Protocol/DevicePath.h"

#pragma pack(push, 1)
// One IDE channel as the CSM found it, with the IDENTIFY data of its two drives.
struct HDD_INFO {
  UINT16 Status;
  UINT32 Bus;
  UINT32 Device;
  UINT32 Function;
  UINT16 CommandBaseAddress;
  UINT16 ControlBaseAddress;
  UINT16 BusMasterAddress;
  UINT8  HddIrq;
  UINT16 IdentifyDrive[2][256];  // first drive, second drive
};
static_assert(sizeof(HDD_INFO) == 1045, "HDD information record");

// One entry of the BBS table (69 bytes). The description strings are real-mode pointers
// (linear address = segment x 16 + offset); this platform's CSM keeps the device's handle
// in IBV1 (low half) and IBV2 (high half).
struct BBS_TABLE {
  UINT16 BootPriority;
  UINT32 Bus;
  UINT32 Device;
  UINT32 Function;
  UINT8  Class;
  UINT8  SubClass;
  UINT16 MfgStringOffset;
  UINT16 MfgStringSegment;
  UINT16 DeviceType;
  UINT16 StatusFlags;
  UINT16 BootHandlerOffset;
  UINT16 BootHandlerSegment;
  UINT16 DescStringOffset;
  UINT16 DescStringSegment;
  UINT32 InitPerReserved;
  UINT32 AdditionalIrq13Handler;
  UINT32 AdditionalIrq18Handler;
  UINT32 AdditionalIrq19Handler;
  UINT32 AdditionalIrq40Handler;
  UINT8  AssignedDriveNumber;
  UINT32 AdditionalIrq41Handler;
  UINT32 AdditionalIrq46Handler;
  UINT32 IBV1;
  UINT32 IBV2;
};
#pragma pack(pop)
static_assert(sizeof(BBS_TABLE) == 69, "BBS table entry");
static_assert(__builtin_offsetof(BBS_TABLE, DeviceType) == 20, "BBS table layout");
static_assert(__builtin_offsetof(BBS_TABLE, DescStringOffset) == 28, "BBS table layout");
static_assert(__builtin_offsetof(BBS_TABLE, AssignedDriveNumber) == 52, "BBS table layout");
static_assert(__builtin_offsetof(BBS_TABLE, IBV1) == 61, "BBS table layout");

// BBS device types (DeviceType of a BBS table entry and of a BBS device-path node).
#define BBS_FLOPPY         0x01
#define BBS_HARDDISK       0x02
#define BBS_CDROM          0x03
#define BBS_PCMCIA         0x04
#define BBS_USB            0x05
#define BBS_EMBED_NETWORK  0x06
#define BBS_BEV_DEVICE     0x80
#define BBS_UNKNOWN        0xFF

// BootPriority values with a meaning of their own.
#define BBS_DO_NOT_BOOT_FROM     0xFFFC
#define BBS_LOWEST_PRIORITY      0xFFFD
#define BBS_UNPRIORITIZED_ENTRY  0xFFFE
#define BBS_IGNORE_ENTRY         0xFFFF

struct EFI_LEGACY_BIOS_PROTOCOL {
  VOID *Int86;
  VOID *FarCall86;
  VOID *CheckPciRom;
  VOID *InstallPciRom;
  // Boots the legacy device that BootOption names (by the BBS priorities in the BBS table);
  // returns only when the boot failed or the device returned.
  EFI_STATUS (EFIAPI *LegacyBoot)(EFI_LEGACY_BIOS_PROTOCOL *This, BBS_BBS_DEVICE_PATH *BootOption,
                                  UINT32 LoadOptionsSize, VOID *LoadOptions);
  VOID *UpdateKeyboardLedStatus;
  EFI_STATUS (EFIAPI *GetBbsInfo)(EFI_LEGACY_BIOS_PROTOCOL *This, UINT16 *HddCount, HDD_INFO **HddInfo,
                                  UINT16 *BbsCount, BBS_TABLE **BbsTable);
  VOID *ShadowAllLegacyOproms;
  VOID *PrepareToBootEfi;
  VOID *GetLegacyRegion;
  VOID *CopyLegacyRegion;
  VOID *BootUnconventionalDevice;
};
static_assert(__builtin_offsetof(EFI_LEGACY_BIOS_PROTOCOL, LegacyBoot) == 4 * 8, "legacy BIOS member order");
static_assert(__builtin_offsetof(EFI_LEGACY_BIOS_PROTOCOL, GetBbsInfo) == 6 * 8, "legacy BIOS member order");
static_assert(sizeof(EFI_LEGACY_BIOS_PROTOCOL) == 12 * 8, "legacy BIOS members");

#endif  // EFI_PROTOCOL_LEGACY_BIOS_H
