// Stand-ins for the boot side's operations that the module entry, the console arrival,
// the boot-time manager protocol and the hook table call before their parts are built.
// Each does the least its callers need and returns the status its real version documents;
// each is replaced by the real one (and removed from here) when its part lands.
#ifndef BOOT_SEAMS_H
#define BOOT_SEAMS_H

#include "efi/Uefi.h"
#include "efi/Protocol/DevicePath.h"
#include "efi/Protocol/GraphicsOutput.h"
#include "engine_ui/EngineTypes.h"

// --- Post screen and message area
VOID StartPostScreen(VOID);
// A copy of the whole graphics screen (null when the logo is not shown or there is no
// Graphics Output); *Width and *Height receive its size.
EFI_GRAPHICS_OUTPUT_BLT_PIXEL *SaveGraphicsScreen(UINTN *Width, UINTN *Height);
// Puts a saved screen back and frees it.
VOID RestoreGraphicsScreen(EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Buffer, UINTN Width, UINTN Height);

// The post-message area (rows inclusive, the right column exclusive) and its cursor.
extern UINTN MessageAreaTop;
extern UINTN MessageAreaBottom;
extern UINTN MessageAreaLeft;
extern UINTN MessageAreaRight;
extern UINTN PostCursorColumn;
extern UINTN PostCursorRow;
extern UINT8 MessageAreaPlaced;
extern UINT8 PostMessageAttribute;

// --- Handshake state and post hot keys
extern UINT64 HandshakeDepth;        // nesting count of the handshake
extern EFI_EVENT HandshakeKeyTimer;  // a pending key timer of the engine, or null
EFI_STATUS PollPostKeys(VOID *Context, UINTN Argument);

// --- Boot logo and boot-logo table
VOID InvalidateBootLogoTable(VOID);
VOID DrawPostLogos(VOID);
VOID HidePostPromptText(VOID);
VOID DrawPostPromptImage(VOID);
VOID HidePostPromptImage(VOID);
VOID SelectScreenModeFromEdid(VOID);

// --- Boot options, legacy order and launching
struct LegacyDeviceEntry {
  UINT16 BbsIndex;   // index into the BBS table
  CHAR16 Name[51];
};

// One Boot#### or Driver#### load option.
struct BootOption {
  UINT16                    Number;
  UINT32                    Attributes;         // bit 0 active, bit 3 hidden
  CHAR16                   *Description;
  EFI_DEVICE_PATH_PROTOCOL *DevicePath;         // the whole file path list
  UINTN                     DevicePathSize;     // its FilePathListLength
  UINT8                    *OptionalData;
  UINT64                    OptionalDataSize;
  UINT64                    LegacyGroupOffset;  // legacy options: group record in "LegacyDevOrder"
  UINT16                    LegacyDeviceCount;  // legacy options: devices of that group
  LegacyDeviceEntry        *LegacyDevices;
};
extern BootOption *BootOptionList;
extern UINTN BootOptionCount;
// The first option of BootOptionList with that number, or null.
BootOption *FindBootOption(UINT16 Number);
// Gives the device at Position of the option's legacy group the first BBS priority.
EFI_STATUS PrioritizeLegacyDevice(BootOption *Option, UINT16 Position);
EFI_STATUS BuildBootHotKeyTable(VOID);

// The Driver#### options in scan order (the same record as the boot options).
extern BootOption *DriverOptionList;
extern UINTN DriverOptionCount;
// The highest option numbers at or below 0xFFFF that no option uses: disabled places in
// the cached "BootOrder" and "DriverOrder".
extern UINT16 BootOrderDisabledMarker;
extern UINT16 DriverOrderDisabledMarker;
// The whole new cached "LegacyDevOrder" after one question of the selected legacy group
// was set to NewValue; *Offset becomes 0, *Buffer a new pool block of *Size bytes.
EFI_STATUS MoveLegacyOrderEntry(UINT16 NewValue, UINTN *Offset, UINTN *Size, VOID **Buffer);

// --- Text boot menu
VOID ShowTextBootPopup(VOID);
VOID BootChosenThenRest(VOID);

// --- Secure-boot state
VOID CheckSecureBootDefaults(VOID);

// --- Boot entry drive names
VOID RenameHardDriveBootEntries(VOID);

// --- Boot-side hook members and services
VOID InstallPostKeyService(VOID);
UINT8 AskPasswordWhenFlagged(VOID);
UINT8 WatchIdeSecurityArrival(VOID);
VOID NotifySetupEntryProtocol(VOID);
EFI_STATUS ExternalKeyPoll(VOID *Context, UINTN Argument);
VOID ClearLegacyTableCopies(VOID);
VOID DeleteLastBoot(VOID);
VOID CopyTablePointersToLegacyRegion(VOID);
VOID NotifyBeforeEfiBoot(VOID);
VOID LaunchWindowsBootManager(VOID);
VOID NotifyAfterEfiBoot(VOID);
VOID CountSetupSaves(VOID);
VOID LoadTpmPageValues(VOID);
VOID BootPopupThroughManager(VOID);
VOID MarkBbsPopupCalled(VOID);
VOID ApplyFormSetPolicy(VOID);
VOID EnableFormOnAmdFamily17Model0x(VOID);
VOID EnableFormOnAmdFamily17Model1x(VOID);
VOID SignalConsoleInReady(VOID);
VOID InitCsmPolicy(VOID);

// --- Test knobs and bookkeeping
extern UINTN SeamStartPostScreenCalls;
extern UINTN SeamBuildBootHotKeyTableCalls;
extern UINTN SeamRestoreGraphicsScreenCalls;
extern UINTN SeamInvalidateBootLogoTableCalls;
extern UINT8 SeamAskPasswordWhenFlaggedResult;  // what the power-on password member answers
extern EFI_STATUS SeamPrioritizeLegacyDeviceStatus;
extern UINTN SeamPrioritizeLegacyDeviceCalls;
extern UINT16 SeamLastPrioritizedPosition;

// Returns the seams' state to the load-time values.
VOID BootSeamsReset(VOID);

#endif  // BOOT_SEAMS_H
