#include "setup_model/StandIns.h"

#include "efi/Guids.h"
#include "setup_model/HelperLib.h"
#include "setup_model/HiiStrings.h"
#include "setup_model/SetupData.h"

// --- Form browser (stands in until the form browser is built). Removing the other
// browser is already the whole behaviour.
VOID RemoveOtherFormBrowsers(VOID) {
  UINTN Count = 0;
  EFI_HANDLE *Handles = NULL;
  if (EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, &gEfiFormBrowser2ProtocolGuid, NULL, &Count, &Handles))) {
    return;
  }
  VOID *Interface = NULL;
  if (Count > 0 && !EFI_ERROR(gBS->HandleProtocol(Handles[0], &gEfiFormBrowser2ProtocolGuid, &Interface))) {
    gBS->UninstallProtocolInterface(Handles[0], &gEfiFormBrowser2ProtocolGuid, Interface);
  }
  FreeAndNull((VOID **)&Handles);
}

EFI_STATUS EFIAPI SendForm(const EFI_FORM_BROWSER2_PROTOCOL *This, EFI_HII_HANDLE *Handles, UINTN HandleCount,
                           EFI_GUID *FormSetGuid, EFI_FORM_ID FormId, const EFI_SCREEN_DESCRIPTOR *ScreenDimensions,
                           EFI_BROWSER_ACTION_REQUEST *ActionRequest) {
  (VOID)This;
  (VOID)FormSetGuid;
  (VOID)FormId;
  (VOID)ScreenDimensions;
  (VOID)ActionRequest;
  if (Handles == NULL || HandleCount == 0) {
    return EFI_INVALID_PARAMETER;
  }
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI BrowserCallback(const EFI_FORM_BROWSER2_PROTOCOL *This, UINTN *ResultsDataSize,
                                  EFI_STRING ResultsData, BOOLEAN RetrieveData, const EFI_GUID *VariableGuid,
                                  const CHAR16 *VariableName) {
  // No driver callback can be running yet: the browser answers as outside one.
  (VOID)This;
  (VOID)ResultsDataSize;
  (VOID)ResultsData;
  (VOID)RetrieveData;
  (VOID)VariableGuid;
  (VOID)VariableName;
  return EFI_UNSUPPORTED;
}

// --- Value-access protocol members (stand in until the value-access protocol is built).
VOID ResetRequestHook(VOID) {}
VOID InstallSetupValueAccess(VOID) {}

VOID SetupModelSeamsReset(VOID) {
  SeamRunRefreshedControlCalls = 0;
}


UINTN SeamRunRefreshedControlCalls = 0;

VOID RunRefreshedControl(SetupControl *Control) {
  (VOID)Control;
  SeamRunRefreshedControlCalls++;
}
