// The system's form browser (EFI_FORM_BROWSER2_PROTOCOL): SendForm shows another driver's
// formsets in the graphical setup; BrowserCallback lets a driver, while the engine runs its
// code, read or change the engine's cached copy of one of its buffer varstores.
//
// SendForm runs the graphical setup through a registration point: the module entry sets
// the setup entry (RunSetupGui); without one SendForm answers EFI_UNSUPPORTED. While the
// entry runs, SendFormMode is set and SendFormHandleList/SendFormHandleCount
// (setup_model/SetupBuilder.h) name the handles that have forms, SendFormFormSetGuid the
// caller's formset (null: every top page of those handles): the setup the entry builds
// must parse only those handles and show only those formsets. SetupRunning is set, so a
// nested SendForm is refused.
#ifndef SETUP_MODEL_FORM_BROWSER_H
#define SETUP_MODEL_FORM_BROWSER_H

#include "efi/Uefi.h"
#include "efi/Protocol/FormBrowser2.h"

// Runs the graphical setup on the current setup data and returns when the user leaves it.
typedef EFI_STATUS (*SetupGuiEntry)(VOID);

// Sets the setup entry SendForm runs (null: none).
VOID SetFormBrowserSetupEntry(SetupGuiEntry Entry);

// Uninstalls the first other EFI_FORM_BROWSER2_PROTOCOL instance of the platform, if any.
VOID RemoveOtherFormBrowsers(VOID);

// SendForm: FormId and ScreenDimensions are not used (the whole setup of the formsets is
// shown).
//   EFI_UNSUPPORTED        setup (graphical or text) runs already: the "SendForm
//                          Unsupported" box is shown; also when called above
//                          TPL_APPLICATION or without a setup entry
//   EFI_INVALID_PARAMETER  no handles
//   EFI_NOT_FOUND          no handle has a form package
//   otherwise the setup entry's result. *ActionRequest (optional) receives RESET when the
//   setup left a reset pending, else NONE.
EFI_STATUS EFIAPI SendForm(const EFI_FORM_BROWSER2_PROTOCOL *This, EFI_HII_HANDLE *Handles, UINTN HandleCount,
                           EFI_GUID *FormSetGuid, EFI_FORM_ID FormId, const EFI_SCREEN_DESCRIPTOR *ScreenDimensions,
                           EFI_BROWSER_ACTION_REQUEST *ActionRequest);

// BrowserCallback: accepted only while a driver's Config Access routine runs for the
// engine (InDriverCallback or BrowserCallbackOpen), else EFI_UNSUPPORTED.
// The varstore: with VariableGuid the buffer varstore of that GUID and VariableName whose
// HII handle is the current callback context's handle (without a context the only varstore
// of that GUID and name); without VariableGuid the context's variable (an index beyond the
// table: EFI_SUCCESS, nothing done). EFI_NOT_FOUND when none matches; EFI_INVALID_PARAMETER
// for a UEFI-variable store; EFI_UNSUPPORTED for a name/value store.
// RetrieveData: ResultsData receives "OFFSET=0&WIDTH=<size>&VALUE=<digits>" (no header);
// *ResultsDataSize gets its size in bytes with the terminator, EFI_BUFFER_TOO_SMALL when
// the given size is smaller. Otherwise ResultsData is a configuration whose
// OFFSET/WIDTH/VALUE blocks are placed into a copy of the cached variable, which is then
// written with SetVariableValue; a block outside the variable gives EFI_INVALID_PARAMETER
// and nothing is written.
EFI_STATUS EFIAPI BrowserCallback(const EFI_FORM_BROWSER2_PROTOCOL *This, UINTN *ResultsDataSize,
                                  EFI_STRING ResultsData, BOOLEAN RetrieveData, const EFI_GUID *VariableGuid,
                                  const CHAR16 *VariableName);

// Returns the unit's state (the setup entry) to the load-time value.
VOID FormBrowserResetGlobals(VOID);

#endif  // SETUP_MODEL_FORM_BROWSER_H
