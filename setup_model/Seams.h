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
#include "efi/Protocol/HiiDatabase.h"
#include "setup_model/VarCache.h"

// --- Setup data builder, form parsing, question callbacks
// ResetSetupData and the builder live in the setup data builder.
#include "setup_model/SetupBuilder.h"
// Browser action kinds handed to the drivers' question callbacks.
#define BROWSER_ACTION_RETRIEVE   2
#define BROWSER_ACTION_FORM_OPEN  3
#define BROWSER_ACTION_FORM_CLOSE 4
VOID CallbackAllQuestions(UINTN BrowserAction);

// The refresh event table lives with the form parser.
#include "setup_model/FormParse.h"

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
extern UINTN SeamCallbackAllQuestionsCalls;

// --- Platform language table (the boot side's LanguageTable): the UCS-2 codes of the
// platform languages in table order. Stands in with the test knob below (empty at load).
UINTN LanguageTableCount(VOID);
const CHAR16 *LanguageTableCode(UINTN Index);  // null past the end
extern const CHAR16 *const *SeamLanguageCodes;
extern UINTN SeamLanguageCodeCount;

// --- Question callbacks: driver-callback state and the callback context stack.
// Set while a driver's HII Config Access routine runs for the engine.
extern BOOLEAN InDriverCallback;
// Pushes (HiiHandle, VariableIndex) as the current callback context; a null handle pops.
VOID PushCallbackContext(EFI_HII_HANDLE HiiHandle, UINT32 VariableIndex);
extern UINTN SeamCallbackContextDepth;  // contexts pushed and not popped

// Frees what the seams keep and returns their state to the load-time values.
VOID SetupModelSeamsReset(VOID);

// --- Question callbacks: InvokeQuestionCallback(control, question id, kind) stands in
// until the question callbacks are built; it only counts the calls (kind of the last one
// kept) and answers EFI_UNSUPPORTED, as a driver without the callback would.
struct SetupControl;
EFI_STATUS InvokeQuestionCallback(SetupControl *Control, UINT16 QuestionId, UINTN Kind);
extern UINTN SeamInvokeQuestionCallbackCalls;
extern UINTN SeamInvokeQuestionCallbackLastKind;

// --- Option conditions: EvaluateOptionSuppress(control, SUPPRESS_IF, ONE_OF_OPTION) stands
// in until condition evaluation is built; it answers SeamOptionSuppressResult (0 shown, 1
// suppressed; 0 at load) for every option.
UINTN EvaluateOptionSuppress(const SetupControl *Control, const UINT8 *SuppressIf, const UINT8 *Option);
extern UINTN SeamOptionSuppressResult;

// --- Refresh events: RunRefreshedControl(copy of the control's header) stands for the work
// of a signalled REFRESH_ID group, run from the main flow: reload the control's value, run
// an interactive control's CHANGING and CHANGED callbacks (old value kept), and request the
// redraw of the open page when it shows the control. It only counts the calls.
VOID RunRefreshedControl(SetupControl *Control);
extern UINTN SeamRunRefreshedControlCalls;

// --- Dynamic form packages: the HII package notify function (queues the notification for
// the main loop). Stands in by counting the calls and answering EFI_SUCCESS.
EFI_STATUS EFIAPI PackageNotifyCallback(UINT8 PackageType, const EFI_GUID *PackageGuid,
                                        const EFI_HII_PACKAGE_HEADER *Package, EFI_HII_HANDLE Handle,
                                        EFI_HII_DATABASE_NOTIFY_TYPE NotifyType);
extern UINTN SeamPackageNotifyCalls;

// --- Defaults: InitDefaultCaches builds StdDefaultValues and MfgDefaultValues. Stands in by
// counting the calls; the caches are left as they are.
EFI_STATUS InitDefaultCaches(VOID);
extern UINTN SeamInitDefaultCachesCalls;

#endif  // SETUP_MODEL_SEAMS_H
