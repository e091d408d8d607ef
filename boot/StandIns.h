// Stand-ins for the boot side's operations that the module entry, the console arrival,
// the boot-time manager protocol and the hook table call before their parts are built.
// Each does the least its callers need and returns the status its real version documents;
// each is replaced by the real one (and removed from here) when its part lands.
#ifndef BOOT_STAND_INS_H
#define BOOT_STAND_INS_H

#include "efi/Uefi.h"
#include "efi/Protocol/DevicePath.h"
#include "efi/Protocol/GraphicsOutput.h"



// --- Graphical setup: runs the whole graphical setup and returns when the user leaves it
// (stand-in until the GUI lands). The stand-in reports the setup-entry status code, counts
// the call and, like a user who saves and exits, resets the system; the first
// SeamRunSetupGuiReturns calls return SeamRunSetupGuiStatus instead.
EFI_STATUS RunSetupGui(VOID);
extern UINTN SeamRunSetupGuiCalls;
extern UINTN SeamRunSetupGuiReturns;
extern EFI_STATUS SeamRunSetupGuiStatus;

// --- Setup entry signal of the graphical launch (stand-in until the graphical launch lands:
// it only counts the calls).
VOID SignalSetupEntry(VOID);
extern UINTN SeamSignalSetupEntryCalls;


// --- Text boot menu
VOID ShowTextBootPopup(VOID);
VOID BootChosenThenRest(VOID);

// --- Secure-boot state
VOID CheckSecureBootDefaults(VOID);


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

#endif  // BOOT_STAND_INS_H
