#include "boot/StandIns.h"

#include "boot/BootTimeManager.h"
#include "boot/ModuleEntry.h"
#include "boot/LaunchBoot.h"
#include "setup_model/InputTypes.h"
#include "setup_model/HiiStrings.h"
#include "setup_model/SetupData.h"
#include "setup_model/HelperLib.h"



// --- Graphical setup. Lacks the whole graphical setup: it only reports the setup-entry
// status code and, like a user who saves and exits, resets the system; should the reset
// not take, it returns EFI_DEVICE_ERROR.
#define STATUS_CODE_SETUP_ENTRY 0x03050007U

EFI_STATUS RunSetupGui(VOID) {
  (VOID)ReportStatus(EFI_PROGRESS_CODE, STATUS_CODE_SETUP_ENTRY);
  if (gRT != NULL) {
    gRT->ResetSystem(EfiResetCold, EFI_SUCCESS, 0, NULL);
  }
  return EFI_DEVICE_ERROR;
}


// --- Text boot menu, secure-boot state, drive names (stand in until those are built).
VOID ShowTextBootPopup(VOID) {}
VOID BootChosenThenRest(VOID) {}
VOID CheckSecureBootDefaults(VOID) {}

// --- Boot-side hook members (stand in until the boot-side members are built).
VOID InstallPostKeyService(VOID) {}
VOID NotifySetupEntryProtocol(VOID) {}
EFI_STATUS ExternalKeyPoll(VOID *Context, UINTN Argument) {
  (VOID)Context;
  (VOID)Argument;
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

// --- Setup entry signal of the graphical launch. Lacks the launch's signal: does nothing.
VOID SignalSetupEntry(VOID) {}

