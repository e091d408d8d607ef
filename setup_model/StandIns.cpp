/*
 * Answers the form browser's two protocol members with fixed status codes and gives two setup
 * hooks empty bodies. No form is shown and no argument is written.
 */
#include "setup_model/StandIns.h"

#include "setup_model/FormBrowser.h"

EFI_STATUS EFIAPI SendForm(const EFI_FORM_BROWSER2_PROTOCOL *This, EFI_HII_HANDLE *Handles, UINTN HandleCount,
                           EFI_GUID *FormSetGuid, EFI_FORM_ID FormId, const EFI_SCREEN_DESCRIPTOR *ScreenDimensions,
                           EFI_BROWSER_ACTION_REQUEST *ActionRequest) {
  (VOID)This;
  (VOID)FormSetGuid;
  (VOID)FormId;
  (VOID)ScreenDimensions;
  (VOID)ActionRequest;
  // A null or empty handle list is told apart from a well-formed request, which gets
  // EFI_UNSUPPORTED whatever its form set or form.
  if (Handles == NULL || HandleCount == 0) {
    return EFI_INVALID_PARAMETER;
  }
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI BrowserCallback(const EFI_FORM_BROWSER2_PROTOCOL *This, UINTN *ResultsDataSize,
                                  EFI_STRING ResultsData, BOOLEAN RetrieveData, const EFI_GUID *VariableGuid,
                                  const CHAR16 *VariableName) {
  (VOID)This;
  (VOID)ResultsDataSize;
  (VOID)ResultsData;
  (VOID)RetrieveData;
  (VOID)VariableGuid;
  (VOID)VariableName;
  return EFI_UNSUPPORTED;
}

VOID ResetRequestHook(VOID) {}
VOID InstallSetupValueAccess(VOID) {}

