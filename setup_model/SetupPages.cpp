#include "setup_model/SetupPages.h"

static const SetupPageCalls *RegisteredPageCalls = NULL;
UINT32 CurrentFormPage = 0;

VOID RegisterSetupPageCalls(const SetupPageCalls *Calls) { RegisteredPageCalls = Calls; }

VOID ShowSetupConfirmation(UINTN Which) {
  if (RegisteredPageCalls != NULL && RegisteredPageCalls->ShowConfirmation != NULL) {
    RegisteredPageCalls->ShowConfirmation(Which);
  }
}

VOID LeaveCurrentForm(VOID) {
  if (RegisteredPageCalls != NULL && RegisteredPageCalls->LeaveCurrentForm != NULL) {
    RegisteredPageCalls->LeaveCurrentForm();
  }
}

VOID SetupPagesResetGlobals(VOID) {
  RegisteredPageCalls = NULL;
  CurrentFormPage = 0;
}
