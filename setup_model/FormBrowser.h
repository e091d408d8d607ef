// The system's own form browser: the EFI_FORM_BROWSER2_PROTOCOL the module entry installs in
// place of any other. SendForm and BrowserCallback stand in until the browser is built
// (setup_model/StandIns.cpp); removing the platform's other browser is done.
#ifndef SETUP_MODEL_FORM_BROWSER_H
#define SETUP_MODEL_FORM_BROWSER_H

#include "efi/Uefi.h"
#include "efi/Protocol/FormBrowser2.h"
#include "efi/Protocol/HiiDatabase.h"

// Uninstalls the first other EFI_FORM_BROWSER2_PROTOCOL instance of the platform, if any.
VOID RemoveOtherFormBrowsers(VOID);

// The protocol's members. Stand-ins: SendForm lacks the browser (EFI_INVALID_PARAMETER
// without handles, else EFI_UNSUPPORTED); BrowserCallback lacks the browser's callback
// context and answers as outside one (EFI_UNSUPPORTED).
EFI_STATUS EFIAPI SendForm(const EFI_FORM_BROWSER2_PROTOCOL *This, EFI_HII_HANDLE *Handles, UINTN HandleCount,
                           EFI_GUID *FormSetGuid, EFI_FORM_ID FormId, const EFI_SCREEN_DESCRIPTOR *ScreenDimensions,
                           EFI_BROWSER_ACTION_REQUEST *ActionRequest);
EFI_STATUS EFIAPI BrowserCallback(const EFI_FORM_BROWSER2_PROTOCOL *This, UINTN *ResultsDataSize,
                                  EFI_STRING ResultsData, BOOLEAN RetrieveData, const EFI_GUID *VariableGuid,
                                  const CHAR16 *VariableName);

#endif  // SETUP_MODEL_FORM_BROWSER_H
