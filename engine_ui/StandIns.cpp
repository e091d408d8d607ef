#include "engine_ui/StandIns.h"

// Stand in until the text-mode application is built; nothing creates one.
EngineApplication *CurrentApplication = NULL;

EFI_STATUS EngineApplicationDestroy(EngineApplication *Application, BOOLEAN FreeObject) {
  (VOID)Application;
  (VOID)FreeObject;
  return EFI_SUCCESS;
}

VOID EngineApplicationClearExitRequest(EngineApplication *Application) { (VOID)Application; }

// Stands in until the text-mode application is built: the request is only counted.
UINTN SeamFullRedrawRequests = 0;
VOID EngineApplicationRequestFullRedraw(EngineApplication *Application) {
  if (Application != NULL) {
    SeamFullRedrawRequests++;
  }
}

// Stands in until the graphical control overrides are built.
VOID InstallGraphicalControlMethods(VOID) {}

VOID EngineUiSeamsReset(VOID) {
  CurrentApplication = NULL;
  SeamFullRedrawRequests = 0;
}
