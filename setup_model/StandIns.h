// Stand-ins for the setup data model's operations that the module entry, the engine
// teardown and the hook table call before those parts are built. Each does the least its
// callers need and returns the status its real version documents; each is replaced by the
// real one (and removed from here) when its part lands.
//
// The seams with a status keep a test knob (Seam...Status, EFI_SUCCESS at load) so that
// the callers' failure handling can be exercised now.
#ifndef SETUP_MODEL_STAND_INS_H
#define SETUP_MODEL_STAND_INS_H

#include "efi/Uefi.h"
#include "efi/Protocol/FormBrowser2.h"
#include "efi/Protocol/HiiDatabase.h"



// --- Form browser
// Uninstalls the first other EFI_FORM_BROWSER2_PROTOCOL instance of the platform, if any.
VOID RemoveOtherFormBrowsers(VOID);
EFI_STATUS EFIAPI SendForm(const EFI_FORM_BROWSER2_PROTOCOL *This, EFI_HII_HANDLE *Handles, UINTN HandleCount,
                           EFI_GUID *FormSetGuid, EFI_FORM_ID FormId, const EFI_SCREEN_DESCRIPTOR *ScreenDimensions,
                           EFI_BROWSER_ACTION_REQUEST *ActionRequest);
EFI_STATUS EFIAPI BrowserCallback(const EFI_FORM_BROWSER2_PROTOCOL *This, UINTN *ResultsDataSize,
                                  EFI_STRING ResultsData, BOOLEAN RetrieveData, const EFI_GUID *VariableGuid,
                                  const CHAR16 *VariableName);


// --- Setup value-access protocol (hook members)
VOID ResetRequestHook(VOID);
VOID InstallSetupValueAccess(VOID);


// Frees what the seams keep and returns their state to the load-time values.
VOID SetupModelSeamsReset(VOID);

struct SetupControl;


// --- Refresh events: RunRefreshedControl(copy of the control's header) stands for the work
// of a signalled REFRESH_ID group, run from the main flow: reload the control's value, run
// an interactive control's CHANGING and CHANGED callbacks (old value kept), and request the
// redraw of the open page when it shows the control. It only counts the calls.
VOID RunRefreshedControl(SetupControl *Control);
extern UINTN SeamRunRefreshedControlCalls;



#endif  // SETUP_MODEL_STAND_INS_H
