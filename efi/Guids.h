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
extern EFI_GUID gEfiEdidActiveProtocolGuid;
extern EFI_GUID gEfiDiskInfoProtocolGuid;
extern EFI_GUID gEfiPciIoProtocolGuid;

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
extern EFI_GUID gLogoProviderProtocolGuid;
extern EFI_GUID gBannerImageProtocolGuid;
extern EFI_GUID HddSecurityProtocolGuid;
extern EFI_GUID gBoardCheckProtocolGuid;
extern EFI_GUID gBoardCheckResultProtocolGuid;
extern EFI_GUID gMsrAccessProtocolGuid;         // model-specific register access (efi/Protocol/MsrAccess.h)
extern EFI_GUID gPlatformVersionProtocolGuid;
extern EFI_GUID PasswordStateProtocolGuid;      // password state: byte 0 check ran, byte 69 ask again
extern EFI_GUID IdeSecurityInitProtocolGuid;    // on every drive whose security the platform initialised

// The driver's own protocols and variables
extern EFI_GUID gBootTimeManagerProtocolGuid;
extern EFI_GUID gBootLogoInvalidateProtocolGuid;
extern EFI_GUID gPostKeyServiceProtocolGuid;
extern EFI_GUID gSetupValueAccessProtocolGuid;
extern EFI_GUID gBootFlowVariableGuid;  // "BootFlow"
extern EFI_GUID gSetupDataSectionGuid;

// Variables of the platform and of the driver (vendor GUIDs; the variable names beside them)
extern EFI_GUID gBoardItemControlVariableGuid;  // "SIBoardItemControl"
extern EFI_GUID IdeSecDevGuid;  // the drive-security record (IdeSecDevName)
extern EFI_GUID gEnterLumoUpdateVariableGuid;  // "EnterLumoUpdate"
extern EFI_GUID gCmosFailFlagVariableGuid;  // "CMOSfailflag"
extern EFI_GUID gSetupVariableGuid;  // "Setup"
// The setup formset whose forms are the top-level tabs; "SecureVarPresent" and
// "SecureBootSetup" are kept under the same GUID.
#define SETUP_TAB_FORMSET_GUID {0x7B59104A, 0xC00D, 0x4158, {0x87, 0xFF, 0xF0, 0x4D, 0x63, 0x96, 0xA9, 0x15}}
// The setup pages' own variables: "BiosEventLog", "MyFav", "CheckFavDelAll".
extern EFI_GUID gSetupPagesVariableGuid;
// The second formset whose settings the save dialog's change list looks at.
extern EFI_GUID gChangeLogFormSetGuid;
extern EFI_GUID gSecureVarPresentGuid;  // "SecureVarPresent", "SecureBootSetup"
extern EFI_GUID CheckUserPswGuid;  // "CheckUserPSW" (1 byte): non-zero asks for the power-on password
extern EFI_GUID PasswordRecordGuid;  // the password record (PasswordRecordName)
extern EFI_GUID SystemAccessGuid;  // the access level (SystemAccessName)
extern EFI_GUID TpmBootFlowVariableGuid;  // the TPM boot flow (TpmBootFlowVariableName)
extern EFI_GUID gDisabledDevsGuid;  // "DisabledDevs" and "BootManager"
extern EFI_GUID gDriverManagerVariableGuid;  // "DriverManager"
extern EFI_GUID gBootNowCountVariableGuid;  // "BootNowCount"
extern EFI_GUID gLegacyDevOrderGuid;  // "LegacyDevOrder"
extern EFI_GUID gDefaultBootOrderGuid;  // "DefaultBootOrder", laid out like "BootOrder"
extern EFI_GUID gDefaultDriverOrderGuid;  // "DefaultDriverOrder", like "DriverOrder"
extern EFI_GUID gDefaultLegacyDevOrderGuid;  // "DefaultLegacyDevOrder", like "LegacyDevOrder"
extern EFI_GUID gDefaultsStoreGuid;  // the default stores "StdDefaults" and "MfgDefaults"
extern EFI_GUID DynamicPageCountGuid;  // "DynamicPageCount"
extern EFI_GUID gUndiNvDataGuid;  // "UndiNVData"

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
extern EFI_GUID gCheckboxMarkerGuid;  // the GUID opcode that marks a checkbox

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
