#include "boot/Seams.h"

#include "boot/BootTimeManager.h"
#include "boot/ModuleEntry.h"
#include "boot/LaunchBoot.h"
#include "engine_ui/EngineTypes.h"
#include "setup_model/HiiStrings.h"
#include "setup_model/SetupData.h"
#include "setup_model/HelperLib.h"

UINT8 SeamAskPasswordWhenFlaggedResult = 0;


// --- Graphical setup (stand-in until the GUI lands).
#define STATUS_CODE_SETUP_ENTRY 0x03050007U
UINTN SeamRunSetupGuiCalls = 0;
UINTN SeamRunSetupGuiReturns = 0;
EFI_STATUS SeamRunSetupGuiStatus = EFI_SUCCESS;

EFI_STATUS RunSetupGui(VOID) {
  SeamRunSetupGuiCalls++;
  (VOID)ReportStatus(EFI_PROGRESS_CODE, STATUS_CODE_SETUP_ENTRY);
  if (SeamRunSetupGuiReturns > 0) {
    SeamRunSetupGuiReturns--;
    return SeamRunSetupGuiStatus;
  }
  if (gRT != NULL) {
    gRT->ResetSystem(EfiResetCold, EFI_SUCCESS, 0, NULL);
  }
  return SeamRunSetupGuiStatus;
}


// --- Boot-side hook members that stand in until they are built.
UINT8 AskPasswordWhenFlagged(VOID) { return SeamAskPasswordWhenFlaggedResult; }
UINT8 WatchIdeSecurityArrival(VOID) { return 0; }
VOID ClearLegacyTableCopies(VOID) {}

// --- Setup entry signal (stand-in until the graphical launch lands).
UINTN SeamSignalSetupEntryCalls = 0;
VOID SignalSetupEntry(VOID) { SeamSignalSetupEntryCalls++; }

VOID BootSeamsReset(VOID) {
  SeamSignalSetupEntryCalls = 0;
  SeamRunSetupGuiCalls = 0;
  SeamRunSetupGuiReturns = 0;
  SeamRunSetupGuiStatus = EFI_SUCCESS;
  SeamAskPasswordWhenFlaggedResult = 0;
}
