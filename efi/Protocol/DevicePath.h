// Device Path protocol: nodes of {type, sub-type, 16-bit length, data}; a path ends with 7F FF 04 00.
#ifndef EFI_PROTOCOL_DEVICE_PATH_H
#define EFI_PROTOCOL_DEVICE_PATH_H

#include "efi/Uefi.h"

#pragma pack(push, 1)
// Defines the nodes that are laid end to end to describe where a device sits, from hardware down
// to media. A reader looks at Type and SubType to choose the node structure, then moves on by the
// node's length until it meets an end node. Packing matters because nodes follow each other at any
// byte offset.
struct EFI_DEVICE_PATH_PROTOCOL {
  UINT8 Type;
  UINT8 SubType;
  // Low byte first, and the count includes this header: a PCI node stores 06 00. A value below 4
  // would stop a walk from advancing properly.
  UINT8 Length[2];
};
static_assert(sizeof(EFI_DEVICE_PATH_PROTOCOL) == 4, "device path node header");

// Hardware (type 1)
struct PCI_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT8 Function;
  UINT8 Device;
};
static_assert(sizeof(PCI_DEVICE_PATH) == 6, "PCI node");

struct VENDOR_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  EFI_GUID Guid;
};
static_assert(sizeof(VENDOR_DEVICE_PATH) == 20, "vendor node");

// ACPI (type 2)
struct ACPI_HID_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT32 HID;
  UINT32 UID;
};
static_assert(sizeof(ACPI_HID_DEVICE_PATH) == 12, "ACPI node");

// Messaging (type 3)
struct SATA_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT16 HBAPortNumber;
  UINT16 PortMultiplierPortNumber;
  UINT16 Lun;
};
static_assert(sizeof(SATA_DEVICE_PATH) == 10, "SATA node");

struct USB_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT8 ParentPortNumber;
  UINT8 InterfaceNumber;
};
static_assert(sizeof(USB_DEVICE_PATH) == 6, "USB node");

struct NVME_NAMESPACE_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT32 NamespaceId;
  UINT64 NamespaceUuid;
};
static_assert(sizeof(NVME_NAMESPACE_DEVICE_PATH) == 16, "NVMe node");

// Media (type 4)
struct HARDDRIVE_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT32 PartitionNumber;
  UINT64 PartitionStart;
  // Start and size count logical blocks, not bytes. Packing keeps the node at 42 bytes; natural
  // alignment would pad it to 48.
  UINT64 PartitionSize;
  UINT8  Signature[16];
  UINT8  MBRType;
  UINT8  SignatureType;
};
static_assert(sizeof(HARDDRIVE_DEVICE_PATH) == 42, "hard-drive node");

struct FILEPATH_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  // Placeholder for a null-terminated name that runs on past the structure, so the node's size
  // comes from Header.Length, not sizeof.
  CHAR16 PathName[1];
};

struct MEDIA_FW_VOL_FILEPATH_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  EFI_GUID FvFileName;
};
static_assert(sizeof(MEDIA_FW_VOL_FILEPATH_DEVICE_PATH) == 20, "FV file node");

struct MEDIA_FW_VOL_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  EFI_GUID FvName;
};
static_assert(sizeof(MEDIA_FW_VOL_DEVICE_PATH) == 20, "FV node");

// BIOS boot (BBS) device nodes (type 5)
struct BBS_BBS_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT16 DeviceType;
  UINT16 StatusFlag;
  CHAR8  String[1];
};
#pragma pack(pop)

#define HARDWARE_DEVICE_PATH  0x01
#define ACPI_DEVICE_PATH      0x02
#define MESSAGING_DEVICE_PATH 0x03
#define MEDIA_DEVICE_PATH     0x04
#define BBS_DEVICE_PATH       0x05
#define END_DEVICE_PATH_TYPE  0x7F

// A sub-type means something only together with its type: 0x01 is PCI under hardware but a hard
// drive under media, so compare both.
#define HW_PCI_DP             0x01
#define HW_VENDOR_DP          0x04
#define ACPI_DP               0x01
#define MSG_USB_DP            0x05
#define MSG_MAC_ADDR_DP       0x0B
#define MSG_SATA_DP           0x12
#define MSG_NVME_NAMESPACE_DP 0x17
#define MEDIA_HARDDRIVE_DP    0x01
#define MEDIA_CDROM_DP        0x02
#define MEDIA_VENDOR_DP       0x03
#define MEDIA_FILEPATH_DP     0x04
#define MEDIA_PIWG_FW_FILE_DP 0x06
#define MEDIA_PIWG_FW_VOL_DP  0x07
#define BBS_BBS_DP            0x01
#define END_ENTIRE_DEVICE_PATH_SUBTYPE   0xFF
// Ends one instance of a multi-instance path, with more nodes after it; only sub-type 0xFF ends
// the whole path.
#define END_INSTANCE_DEVICE_PATH_SUBTYPE 0x01
#define END_DEVICE_PATH_LENGTH 4

#endif  // EFI_PROTOCOL_DEVICE_PATH_H
