// Hand-off blocks (HOBs) of the PI specification: the list the PEI phase hands to DXE,
// found through the HOB-list configuration table. Each HOB starts with this header; the
// next HOB follows at HobLength bytes, and the list ends with a HOB of type 0xFFFF.
#ifndef EFI_PI_HOB_H
#define EFI_PI_HOB_H

#include "efi/Uefi.h"

#define EFI_HOB_TYPE_HANDOFF            0x0001
#define EFI_HOB_TYPE_MEMORY_ALLOCATION  0x0002
#define EFI_HOB_TYPE_RESOURCE_DESCRIPTOR 0x0003
#define EFI_HOB_TYPE_GUID_EXTENSION     0x0004
#define EFI_HOB_TYPE_FV                 0x0005
#define EFI_HOB_TYPE_CPU                0x0006
#define EFI_HOB_TYPE_MEMORY_POOL        0x0007
#define EFI_HOB_TYPE_FV2                0x0009
#define EFI_HOB_TYPE_UEFI_CAPSULE       0x000B
#define EFI_HOB_TYPE_FV3                0x000C
#define EFI_HOB_TYPE_UNUSED             0xFFFE
#define EFI_HOB_TYPE_END_OF_HOB_LIST    0xFFFF

#pragma pack(push, 1)
struct EFI_HOB_GENERIC_HEADER {
  UINT16 HobType;
  UINT16 HobLength;
  UINT32 Reserved;
};

// A capsule that the PEI phase coalesced into memory.
struct EFI_HOB_UEFI_CAPSULE {
  EFI_HOB_GENERIC_HEADER Header;
  EFI_PHYSICAL_ADDRESS   BaseAddress;
  UINT64                 Length;
};
// The first HOB of the list: the hand-off information table, with the boot mode.
struct EFI_HOB_HANDOFF_INFO_TABLE {
  EFI_HOB_GENERIC_HEADER Header;
  UINT32                 Version;
  UINT32                 BootMode;
  EFI_PHYSICAL_ADDRESS   EfiMemoryTop;
  EFI_PHYSICAL_ADDRESS   EfiMemoryBottom;
  EFI_PHYSICAL_ADDRESS   EfiFreeMemoryTop;
  EFI_PHYSICAL_ADDRESS   EfiFreeMemoryBottom;
  EFI_PHYSICAL_ADDRESS   EfiEndOfHobList;
};
#pragma pack(pop)
static_assert(sizeof(EFI_HOB_HANDOFF_INFO_TABLE) == 56, "hand-off HOB layout");

// Boot modes of the hand-off HOB.
#define BOOT_WITH_FULL_CONFIGURATION                  0x00
#define BOOT_WITH_MINIMAL_CONFIGURATION               0x01
#define BOOT_ASSUMING_NO_CONFIGURATION_CHANGES        0x02
#define BOOT_WITH_FULL_CONFIGURATION_PLUS_DIAGNOSTICS 0x03
#define BOOT_WITH_DEFAULT_SETTINGS                    0x04
#define BOOT_ON_S4_RESUME                             0x05
#define BOOT_ON_S5_RESUME                             0x06
#define BOOT_ON_S2_RESUME                             0x10
#define BOOT_ON_S3_RESUME                             0x11
#define BOOT_ON_FLASH_UPDATE                          0x12
#define BOOT_IN_RECOVERY_MODE                         0x20
static_assert(sizeof(EFI_HOB_GENERIC_HEADER) == 8, "HOB header layout");
static_assert(sizeof(EFI_HOB_UEFI_CAPSULE) == 24, "capsule HOB layout");

#endif  // EFI_PI_HOB_H
