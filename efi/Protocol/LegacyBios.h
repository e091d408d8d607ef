// The legacy BIOS protocol of the compatibility support module (CSM).
//
// Only GetBbsInfo and LegacyBoot are called by this system; the other members keep their
// places in the table. The HDD information and BBS table records are the CSM's; whoever
// reads their fields lays them out.
#ifndef EFI_PROTOCOL_LEGACY_BIOS_H
#define EFI_PROTOCOL_LEGACY_BIOS_H

#include "efi/Uefi.h"
#include "efi/Protocol/DevicePath.h"

struct HDD_INFO;
struct BBS_TABLE;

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
