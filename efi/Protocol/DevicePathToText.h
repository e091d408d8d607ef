// Device Path To Text protocol: text forms of device path nodes and whole paths.
//
// The returned string is allocated from the boot-services pool; the caller frees it.
// DisplayOnly asks for the shorter display form of a node (no start or size of a
// partition, for instance); AllowShortcuts permits shortcut forms of some nodes.
#ifndef EFI_PROTOCOL_DEVICE_PATH_TO_TEXT_H
#define EFI_PROTOCOL_DEVICE_PATH_TO_TEXT_H

#include "efi/Uefi.h"
#include "efi/Protocol/DevicePath.h"

typedef CHAR16 *(EFIAPI *EFI_DEVICE_PATH_TO_TEXT_NODE)(const EFI_DEVICE_PATH_PROTOCOL *DeviceNode,
                                                       BOOLEAN DisplayOnly, BOOLEAN AllowShortcuts);
typedef CHAR16 *(EFIAPI *EFI_DEVICE_PATH_TO_TEXT_PATH)(const EFI_DEVICE_PATH_PROTOCOL *DevicePath,
                                                       BOOLEAN DisplayOnly, BOOLEAN AllowShortcuts);

struct EFI_DEVICE_PATH_TO_TEXT_PROTOCOL {
  EFI_DEVICE_PATH_TO_TEXT_NODE ConvertDeviceNodeToText;
  EFI_DEVICE_PATH_TO_TEXT_PATH ConvertDevicePathToText;
};

#endif  // EFI_PROTOCOL_DEVICE_PATH_TO_TEXT_H
