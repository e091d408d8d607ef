// Stand-ins for the setup pages' confirmations and the form navigation, which the action
// requests use; the parts that build them delete these.
#include "setup_model/Callback.h"

UINTN SetupConfirmationCalls = 0;
UINTN LastSetupConfirmation = 0;
UINTN LeaveCurrentFormCalls = 0;
UINT32 CurrentFormPage = 0;

VOID ShowSetupConfirmation(UINTN Which) {
  SetupConfirmationCalls++;
  LastSetupConfirmation = Which;
}

VOID LeaveCurrentForm(VOID) { LeaveCurrentFormCalls++; }

VOID CallbackSeamsReset(VOID) {
  SetupConfirmationCalls = 0;
  LastSetupConfirmation = 0;
  LeaveCurrentFormCalls = 0;
  CurrentFormPage = 0;
}
