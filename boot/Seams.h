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

// --- Post screen and boot logo: real now; callers that found them here still do.
#include "boot/BootLogo.h"
#include "boot/PostScreen.h"

// --- Boot-side services: the text rendering lives in its own unit.
#include "boot/RenderString.h"

// --- Graphical setup (gui/core/GuiLaunch.cpp): runs the whole graphical setup and returns
// when the user leaves it; EFI_NOT_FOUND when the display or the pointer device is missing
// (nothing is shown then and the caller goes on booting).
EFI_STATUS RunSetupGui(VOID);

// --- Setup entry signal of the graphical launch (once per boot).
VOID SignalSetupEntry(VOID);

// --- Boot options, legacy order and launching
// The option lists, their lookups and the language table live with the boot options.
#include "boot/BootOptions.h"
// The legacy boot order (PrioritizeLegacyDevice, MoveLegacyOrderEntry, ...) and the
// launch (BuildBootHotKeyTable, ...) live in their own units.
#include "boot/LegacyOrder.h"
#include "boot/LaunchBoot.h"

// --- Text boot menu
VOID ShowTextBootPopup(VOID);
VOID BootChosenThenRest(VOID);

// --- Secure-boot state
VOID CheckSecureBootDefaults(VOID);

// --- Boot entry drive names live in their own unit.
#include "boot/DriveNames.h"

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
extern UINT8 SeamAskPasswordWhenFlaggedResult;  // what the power-on password member answers

// Returns the seams' state to the load-time values.
VOID BootSeamsReset(VOID);

#endif  // BOOT_SEAMS_H
