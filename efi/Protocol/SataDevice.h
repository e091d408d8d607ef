// The SATA device protocol of this platform's AHCI driver {B2FA4764-3B6E-43D3-91DF-87D15A3E5668}.
//
// One instance per SATA controller. It lists the drives attached to the controller, each
// with the 512 bytes of its ATA IDENTIFY DEVICE data as the driver read them at start,
// and sends non-data ATA commands to one drive. Only what the setup engine uses is laid
// out here.
#ifndef EFI_PROTOCOL_SATA_DEVICE_H
#define EFI_PROTOCOL_SATA_DEVICE_H

#include "efi/Uefi.h"

// One attached drive; the list is owned by the protocol's driver.
struct SataDeviceEntry {
  SataDeviceEntry *Next;          // the next drive on the controller, null after the last
  UINT8  PortNumber;
  UINT8  PortMultiplierPort;      // 0xFF when the drive is attached directly
  UINT8  Reserved[6];
  UINT16 IdentifyData[256];       // ATA IDENTIFY DEVICE words 0 to 255
};
static_assert(__builtin_offsetof(SataDeviceEntry, IdentifyData) == 16, "SATA device entry layout");
static_assert(sizeof(SataDeviceEntry) == 16 + 512, "SATA device entry layout");

struct SataDeviceProtocol {
  SataDeviceEntry *DeviceList;    // first attached drive, null when none
  // Sends an ATA command without data transfer to Device (the Features and Sector Count
  // registers as given, LBA 0) and waits for it to complete.
  EFI_STATUS (EFIAPI *NonDataCommand)(SataDeviceProtocol *This, SataDeviceEntry *Device, UINT8 Command,
                                      UINT8 Features, UINT8 SectorCount);
};

// ATA command and IDENTIFY words used by the setup engine.
#define ATA_CMD_SET_FEATURES                 0xEF
#define ATA_FEATURE_DISABLE_SATA_FEATURE     0x90
#define ATA_SATA_FEATURE_SETTINGS_PRESERVATION 0x06
#define ATA_IDENTIFY_SATA_CAPABILITIES       76   // 0x0000 or 0xFFFF: not a SATA device
#define ATA_IDENTIFY_SATA_FEATURES_SUPPORTED 78   // bit 6: software settings preservation
#define ATA_IDENTIFY_SECURITY_STATUS         128  // bit 1: enabled, bit 2: locked

#endif  // EFI_PROTOCOL_SATA_DEVICE_H
