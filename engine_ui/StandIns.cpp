#include "engine_ui/StandIns.h"

EngineApplication *CurrentApplication = NULL;

EFI_STATUS EngineApplicationDestroy(EngineApplication *Application, BOOLEAN FreeObject) {
  (VOID)Application;
  (VOID)FreeObject;
  return EFI_SUCCESS;
}

VOID EngineApplicationClearExitRequest(EngineApplication *Application) { (VOID)Application; }

VOID EngineApplicationRequestFullRedraw(EngineApplication *Application) { (VOID)Application; }

VOID InstallGraphicalControlMethods(VOID) {}

VOID EngineUiStandInsReset(VOID) { CurrentApplication = NULL; }
