#include "setup_model/Seams.h"

#include "efi/Guids.h"
#include "setup_model/HelperLib.h"
#include "setup_model/HiiStrings.h"
#include "setup_model/SetupData.h"

UINTN SeamCallbackAllQuestionsCalls = 0;

// --- Builder, parser and callbacks (stand in until the form parser is built).

VOID CallbackAllQuestions(UINTN BrowserAction) {
  (VOID)BrowserAction;
  SeamCallbackAllQuestionsCalls++;
}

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

// --- Exit actions (stands in until the exit actions are built).
EFI_STATUS ApplyDefaultsCache(VarCacheEntry *Defaults, VOID *Message) {
  (VOID)Defaults;
  (VOID)Message;
  return EFI_NOT_READY;
}

// --- Value-access protocol members (stand in until the value-access protocol is built).
VOID ResetRequestHook(VOID) {}
VOID InstallSetupValueAccess(VOID) {}

// --- Language table (stands in until the boot options are built).
const CHAR16 *const *SeamLanguageCodes = NULL;
UINTN SeamLanguageCodeCount = 0;

UINTN LanguageTableCount(VOID) { return SeamLanguageCodes != NULL ? SeamLanguageCodeCount : 0; }

const CHAR16 *LanguageTableCode(UINTN Index) {
  return (SeamLanguageCodes != NULL && Index < SeamLanguageCodeCount) ? SeamLanguageCodes[Index] : NULL;
}

// --- Question callbacks (stand in until the question callbacks are built: only the
// depth of the context stack is kept).
BOOLEAN InDriverCallback = FALSE;
UINTN SeamCallbackContextDepth = 0;

VOID PushCallbackContext(EFI_HII_HANDLE HiiHandle, UINT32 VariableIndex) {
  (VOID)VariableIndex;
  if (HiiHandle != NULL) {
    SeamCallbackContextDepth++;
  } else if (SeamCallbackContextDepth > 0) {
    SeamCallbackContextDepth--;
  }
}

UINTN SeamInvokeQuestionCallbackCalls = 0;
UINTN SeamInvokeQuestionCallbackLastKind = 0;

EFI_STATUS InvokeQuestionCallback(SetupControl *Control, UINT16 QuestionId, UINTN Kind) {
  (VOID)Control;
  (VOID)QuestionId;
  SeamInvokeQuestionCallbackCalls++;
  SeamInvokeQuestionCallbackLastKind = Kind;
  return EFI_UNSUPPORTED;
}

VOID SetupModelSeamsReset(VOID) {
  SeamInvokeQuestionCallbackCalls = 0;
  SeamInvokeQuestionCallbackLastKind = 0;
  InDriverCallback = FALSE;
  SeamCallbackContextDepth = 0;
  SeamOptionSuppressResult = 0;
  SeamRunRefreshedControlCalls = 0;
  SeamLanguageCodes = NULL;
  SeamLanguageCodeCount = 0;
  SeamCallbackAllQuestionsCalls = 0;
  SeamPackageNotifyCalls = 0;
  SeamInitDefaultCachesCalls = 0;
}

UINTN SeamOptionSuppressResult = 0;

UINTN EvaluateOptionSuppress(const SetupControl *Control, const UINT8 *SuppressIf, const UINT8 *Option) {
  (VOID)Control, (VOID)SuppressIf, (VOID)Option;
  return SeamOptionSuppressResult;
}

UINTN SeamRunRefreshedControlCalls = 0;

VOID RunRefreshedControl(SetupControl *Control) {
  (VOID)Control;
  SeamRunRefreshedControlCalls++;
}

UINTN SeamPackageNotifyCalls = 0;

EFI_STATUS EFIAPI PackageNotifyCallback(UINT8 PackageType, const EFI_GUID *PackageGuid,
                                        const EFI_HII_PACKAGE_HEADER *Package, EFI_HII_HANDLE Handle,
                                        EFI_HII_DATABASE_NOTIFY_TYPE NotifyType) {
  (VOID)PackageType, (VOID)PackageGuid, (VOID)Package, (VOID)Handle, (VOID)NotifyType;
  SeamPackageNotifyCalls++;
  return EFI_SUCCESS;
}

UINTN SeamInitDefaultCachesCalls = 0;

EFI_STATUS InitDefaultCaches(VOID) {
  SeamInitDefaultCachesCalls++;
  return EFI_SUCCESS;
}
