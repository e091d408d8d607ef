/*
 * Supplies functions that boot-side callers can call without any effect: the bodies are empty or
 * hand back a fixed status. The one answer that can vary is that of AskPasswordWhenFlagged, which
 * returns a global byte that other code may set beforehand; BootSeamsReset puts that byte back to
 * 0.
 */
#include "boot/Seams.h"

#include "boot/BootTimeManager.h"
#include "boot/ModuleEntry.h"
#include "boot/LaunchBoot.h"
#include "engine_ui/EngineTypes.h"
#include "setup_model/HiiStrings.h"
#include "setup_model/SetupData.h"
#include "setup_model/HelperLib.h"

UINT8 SeamAskPasswordWhenFlaggedResult = 0;


// --- Text boot menu, secure-boot state, drive names (stand in until those are built).
VOID ShowTextBootPopup(VOID) {}
VOID BootChosenThenRest(VOID) {}
VOID CheckSecureBootDefaults(VOID) {}

// --- Boot-side hook members (stand in until the boot-side members are built).
VOID InstallPostKeyService(VOID) {}
UINT8 AskPasswordWhenFlagged(VOID) { return SeamAskPasswordWhenFlaggedResult; }
UINT8 WatchIdeSecurityArrival(VOID) { return 0; }
VOID NotifySetupEntryProtocol(VOID) {}
EFI_STATUS ExternalKeyPoll(VOID *Context, UINTN Argument) {
  (VOID)Context;
  (VOID)Argument;
  // EFI_NOT_READY is the UEFI status for no key waiting, so a polling caller sees an idle keyboard
  // whatever it passes in.
  return EFI_NOT_READY;
}
VOID ClearLegacyTableCopies(VOID) {}
VOID DeleteLastBoot(VOID) {}
VOID CopyTablePointersToLegacyRegion(VOID) {}
VOID NotifyBeforeEfiBoot(VOID) {}
VOID LaunchWindowsBootManager(VOID) {}
VOID NotifyAfterEfiBoot(VOID) {}
VOID CountSetupSaves(VOID) {}
VOID LoadTpmPageValues(VOID) {}
VOID BootPopupThroughManager(VOID) {}
VOID MarkBbsPopupCalled(VOID) {}
VOID ApplyFormSetPolicy(VOID) {}
VOID EnableFormOnAmdFamily17Model0x(VOID) {}
VOID EnableFormOnAmdFamily17Model1x(VOID) {}
VOID SignalConsoleInReady(VOID) {}
VOID InitCsmPolicy(VOID) {}

VOID BootSeamsReset(VOID) {
  SeamAskPasswordWhenFlaggedResult = 0;
}
