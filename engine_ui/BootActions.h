// What the special controls' action dispatcher calls on the boot side above it: booting a
// device, a firmware file or a file from any volume, the legacy group choice, the boot flow
// requested at this boot and an option's name. Declared here, defined in boot/LaunchBoot*.cpp,
// boot/LegacyOrder*.cpp, boot/Handshake.cpp and boot/BootOptions.cpp.
#ifndef ENGINE_UI_BOOT_ACTIONS_H
#define ENGINE_UI_BOOT_ACTIONS_H

#include "efi/Uefi.h"

struct BootOption;

EFI_STATUS BootDeviceByIndex(UINTN DeviceIndex);
EFI_STATUS BootFirmwareFile(const EFI_GUID *FileGuid);
EFI_STATUS BootFileFromAnyVolume(const CHAR16 *FilePath);
VOID SelectLegacyGroupByIndex(UINTN N);
extern UINT32 BootFlowValue;  // the boot flow requested at this boot (mirrored to "BootFlow")
const CHAR16 *GetBootOptionName(const BootOption *Option);

#endif  // ENGINE_UI_BOOT_ACTIONS_H
