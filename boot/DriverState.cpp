#include "boot/DriverState.h"

#include "boot/BootTimeManager.h"
#include "boot/ModuleEntry.h"
#include "boot/Seams.h"
#include "engine_ui/Seams.h"
#include "setup_model/HelperLib.h"
#include "setup_model/HiiStrings.h"
#include "setup_model/Seams.h"
#include "setup_model/SetupData.h"

VOID DriverLibraryInit(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  HelperLibInit(ImageHandle, SystemTable);
}

VOID DriverLibraryDestructor(VOID) { ResetDriverGlobals(); }

VOID ResetDriverGlobals(VOID) {
  // Units that may still call the platform go first; the helper library (which holds the
  // service tables) goes last.
  ModuleEntryResetGlobals();
  BootTimeManagerResetGlobals();
  BootSeamsReset();
  EngineUiSeamsReset();
  SetupModelSeamsReset();
  SetupDataResetGlobals();
  HiiStringsResetGlobals();
  HelperLibResetGlobals();
}
