#include "engine_ui/Seams.h"

UINTN SeamAllocScreenBuffersCalls = 0;

// Stands in until the text screen is built: there are no buffers to draw into yet.
EFI_STATUS AllocScreenBuffers(VOID) {
  SeamAllocScreenBuffersCalls++;
  return EFI_SUCCESS;
}

// Stand in until the text-mode application is built; nothing creates one.
EngineApplication *CurrentApplication = NULL;

EFI_STATUS EngineApplicationDestroy(EngineApplication *Application, BOOLEAN FreeObject) {
  (VOID)Application;
  (VOID)FreeObject;
  return EFI_SUCCESS;
}

VOID EngineApplicationClearExitRequest(EngineApplication *Application) { (VOID)Application; }

// Stands in until password encoding is built: the text is left as it is.
EFI_STATUS EncodePasswordDefault(VOID *Password, UINTN ByteLength) {
  (VOID)Password;
  (VOID)ByteLength;
  return EFI_UNSUPPORTED;
}

// Stands in until the graphical control overrides are built.
VOID InstallGraphicalControlMethods(VOID) {}

VOID EngineUiSeamsReset(VOID) {
  CurrentApplication = NULL;
  SeamAllocScreenBuffersCalls = 0;
}
