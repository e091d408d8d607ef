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
#pragma pack(pop)
static_assert(sizeof(EFI_HOB_GENERIC_HEADER) == 8, "HOB header layout");
static_assert(sizeof(EFI_HOB_UEFI_CAPSULE) == 24, "capsule HOB layout");

#endif  // EFI_PI_HOB_H
