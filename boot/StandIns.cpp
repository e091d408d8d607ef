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

// --- Before a legacy boot. Lacks the clearing of the legacy region's table copies, which
// needs the processor's memory-type registers: does nothing.
VOID ClearLegacyTableCopies(VOID) {}

// --- Setup entry signal of the graphical launch. Lacks the launch's signal: does nothing.
VOID SignalSetupEntry(VOID) {}

