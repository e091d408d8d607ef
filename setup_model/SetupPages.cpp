/*
 * Forwards confirmation and leave-form requests to a registered table of function pointers. Both
 * the table and the member are tested before a call, so a missing one turns the request into a
 * silent no-op.
 */
#include "setup_model/SetupPages.h"

struct SetupPagesState {
  const SetupPageCalls *Registered;  // set by the graphical setup at module entry
};

static SetupPagesState Pages = {NULL};
UINT32 CurrentFormPage = 0;

VOID RegisterSetupPageCalls(const SetupPageCalls *Calls) { Pages.Registered = Calls; }

VOID ShowSetupConfirmation(UINTN Which) {
  if (Pages.Registered != NULL && Pages.Registered->ShowConfirmation != NULL) {
    Pages.Registered->ShowConfirmation(Which);
  }
}

VOID LeaveCurrentForm(VOID) {
  if (Pages.Registered != NULL && Pages.Registered->LeaveCurrentForm != NULL) {
    Pages.Registered->LeaveCurrentForm();
  }
}

VOID SetupPagesResetGlobals(VOID) {
  Pages.Registered = NULL;
  CurrentFormPage = 0;
}
