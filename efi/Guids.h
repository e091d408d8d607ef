// Protocol, variable and event-group GUIDs used by the driver and its platforms.
#ifndef EFI_GUIDS_H
#define EFI_GUIDS_H

#include "efi/Uefi.h"

// UEFI and PI protocols
extern EFI_GUID gEfiLoadedImageProtocolGuid;
extern EFI_GUID gEfiDevicePathProtocolGuid;
extern EFI_GUID gEfiSimpleTextInProtocolGuid;
extern EFI_GUID gEfiSimpleTextInputExProtocolGuid;
extern EFI_GUID gEfiSimpleTextOutProtocolGuid;
extern EFI_GUID gEfiGraphicsOutputProtocolGuid;
extern EFI_GUID gEfiSimplePointerProtocolGuid;
extern EFI_GUID gEfiHiiPackageListProtocolGuid;
extern EFI_GUID gEfiHiiDatabaseProtocolGuid;
extern EFI_GUID gEfiHiiStringProtocolGuid;
extern EFI_GUID gEfiHiiFontProtocolGuid;
extern EFI_GUID gEfiHiiConfigRoutingProtocolGuid;
extern EFI_GUID gEfiHiiConfigAccessProtocolGuid;
extern EFI_GUID gEfiFormBrowser2ProtocolGuid;
extern EFI_GUID gEfiStatusCodeRuntimeProtocolGuid;
extern EFI_GUID gEfiFirmwareVolume2ProtocolGuid;
extern EFI_GUID gEfiComponentNameProtocolGuid;
extern EFI_GUID gEfiComponentName2ProtocolGuid;
extern EFI_GUID gEfiDiskIoProtocolGuid;
extern EFI_GUID gEfiBlockIoProtocolGuid;
extern EFI_GUID gEfiSimpleFileSystemProtocolGuid;
extern EFI_GUID gEfiCpuIo2ProtocolGuid;
extern EFI_GUID gEfiLegacyBiosProtocolGuid;
extern EFI_GUID gEfiUnicodeCollationProtocolGuid;
extern EFI_GUID gEfiUnicodeCollation2ProtocolGuid;
extern EFI_GUID gEfiDevicePathToTextProtocolGuid;

// Variables, tables and event groups
extern EFI_GUID gEfiGlobalVariableGuid;
extern EFI_GUID gEfiHobListGuid;
extern EFI_GUID gEfiEventReadyToBootGuid;

// The platform's own protocols, told by role
extern EFI_GUID gConsoleControlProtocolGuid;
extern EFI_GUID gPointerDeviceProtocolGuid;
extern EFI_GUID gMousePointerProtocolGuid;
extern EFI_GUID gGuiImageProtocolGuid;
extern EFI_GUID gKeyCodeInputProtocolGuid;
extern EFI_GUID gPostScreenOverrideProtocolGuid;
extern EFI_GUID gSataDeviceProtocolGuid;

// The driver's own protocols and variables
extern EFI_GUID gBootTimeManagerProtocolGuid;
extern EFI_GUID gBootLogoInvalidateProtocolGuid;
extern EFI_GUID gPostKeyServiceProtocolGuid;
extern EFI_GUID gSetupValueAccessProtocolGuid;
extern EFI_GUID gBootFlowVariableGuid;
extern EFI_GUID gSetupDataSectionGuid;

// Firmware storage: FFS file systems, section decoders, the driver's own file
extern EFI_GUID gEfiFirmwareFileSystem2Guid;
extern EFI_GUID gEfiFirmwareFileSystem3Guid;
extern EFI_GUID gLzmaCustomDecompressGuid;
extern EFI_GUID gAm4SetupDriverFileGuid;

// HII forms: formset classes, the standard form method, the class extension
extern EFI_GUID gEfiHiiPlatformSetupFormsetGuid;
extern EFI_GUID gEfiHiiDriverHealthFormsetGuid;
extern EFI_GUID gEfiHiiUserCredentialFormsetGuid;
extern EFI_GUID gEfiHiiStandardFormGuid;
extern EFI_GUID gEfiIfrTianoGuid;

// Booting: driver health, ACPI tables, USB devices, the shells, the launch's event groups
extern EFI_GUID gEfiDriverHealthProtocolGuid;
extern EFI_GUID gEfiAcpiTableProtocolGuid;
extern EFI_GUID gEfiUsbIoProtocolGuid;
extern EFI_GUID gEfiShellInterfaceGuid;
extern EFI_GUID gEfiShellProtocolGuid;
extern EFI_GUID gFastBootLauncherProtocolGuid;
extern EFI_GUID gBootImageStartGroupGuid;     // just before an image starts
extern EFI_GUID gBootImageReturnGroupGuid;    // after an image or a legacy boot returned
extern EFI_GUID gBootDeviceLaunchMarkerGuid;  // installed while a boot device picked by index runs
extern EFI_GUID gShellFileGuid;

// Storage: load file, file information records, partition types
extern EFI_GUID gEfiLoadFileProtocolGuid;
extern EFI_GUID gEfiLoadFile2ProtocolGuid;
extern EFI_GUID gEfiFileInfoGuid;
extern EFI_GUID gEfiFileSystemInfoGuid;
extern EFI_GUID gEfiFileSystemVolumeLabelInfoIdGuid;
extern EFI_GUID gEfiPartTypeSystemPartGuid;

// The GUI's own image package (pointer cursors and other pictures by 16-bit id)
extern EFI_GUID gGuiImagePackageGuid;

// TRUE when both GUIDs hold the same 16 bytes.
BOOLEAN GuidEqual(const EFI_GUID *A, const EFI_GUID *B);

#endif  // EFI_GUIDS_H
