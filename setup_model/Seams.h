// Stand-ins for the setup data model's operations that the module entry, the engine
// teardown and the hook table call before those parts are built. Each does the least its
// callers need and returns the status its real version documents; each is replaced by the
// real one (and removed from here) when its part lands.
//
// The seams with a status keep a test knob (Seam...Status, EFI_SUCCESS at load) so that
// the callers' failure handling can be exercised now.
#ifndef SETUP_MODEL_SEAMS_H
#define SETUP_MODEL_SEAMS_H

#include "efi/Uefi.h"
#include "efi/Protocol/FormBrowser2.h"

// --- Variable cache
struct VarCacheEntry {
  VOID  *Data;  // pool block owned by the array; null when empty
  UINT64 Size;
};
// The values being edited, one entry per variable of the variable table; null when not built.
extern VarCacheEntry *CurrentValues;
// Number of variables in the current variable table (0 without one).
UINTN VariableTableCount(VOID);
// Rebuilds CurrentValues (with the standard defaults for variables that cannot be read
// when a defaults array is given).
EFI_STATUS BuildVariableCache(VarCacheEntry *Defaults);

// --- Setup data builder, form parsing, question callbacks
EFI_STATUS ResetSetupData(VOID);
// Browser action kinds handed to the drivers' question callbacks.
#define BROWSER_ACTION_FORM_CLOSE 4
VOID CallbackAllQuestions(UINTN BrowserAction);

// One question with a REFRESH_ID: its event and a pool copy of the control's 64-byte header.
struct RefreshEventEntry {
  EFI_EVENT Event;
  VOID     *ControlCopy;
};
extern RefreshEventEntry *RefreshEventTable;  // null when no question has a REFRESH_ID
extern UINTN RefreshEventCount;

// --- Form browser
// Uninstalls the first other EFI_FORM_BROWSER2_PROTOCOL instance of the platform, if any.
VOID RemoveOtherFormBrowsers(VOID);
EFI_STATUS EFIAPI SendForm(const EFI_FORM_BROWSER2_PROTOCOL *This, EFI_HII_HANDLE *Handles, UINTN HandleCount,
                           EFI_GUID *FormSetGuid, EFI_FORM_ID FormId, const EFI_SCREEN_DESCRIPTOR *ScreenDimensions,
                           EFI_BROWSER_ACTION_REQUEST *ActionRequest);
EFI_STATUS EFIAPI BrowserCallback(const EFI_FORM_BROWSER2_PROTOCOL *This, UINTN *ResultsDataSize,
                                  EFI_STRING ResultsData, BOOLEAN RetrieveData, const EFI_GUID *VariableGuid,
                                  const CHAR16 *VariableName);

// --- Exit actions
// Applies a defaults cache to CurrentValues; Message is an optional message template.
EFI_STATUS ApplyDefaultsCache(VarCacheEntry *Defaults, VOID *Message);

// --- Setup value-access protocol (hook members)
VOID ResetRequestHook(VOID);
VOID InstallSetupValueAccess(VOID);

// --- Test knobs and bookkeeping
extern EFI_STATUS SeamBuildVariableCacheStatus;
extern UINTN SeamCallbackAllQuestionsCalls;
extern UINTN SeamResetSetupDataCalls;

// --- Platform language table (the boot side's LanguageTable): the UCS-2 codes of the
// platform languages in table order. Stands in with the test knob below (empty at load).
UINTN LanguageTableCount(VOID);
const CHAR16 *LanguageTableCode(UINTN Index);  // null past the end
extern const CHAR16 *const *SeamLanguageCodes;
extern UINTN SeamLanguageCodeCount;

// Frees what the seams keep and returns their state to the load-time values.
VOID SetupModelSeamsReset(VOID);

#endif  // SETUP_MODEL_SEAMS_H
