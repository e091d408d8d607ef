// What the model's action requests ask of the setup pages and the form navigation, which sit
// above the model in the graphical setup. The pages register their calls once at module
// entry; until they do (they are not built yet) a request changes only the model.
#ifndef SETUP_MODEL_SETUP_PAGES_H
#define SETUP_MODEL_SETUP_PAGES_H

#include "efi/Uefi.h"

#define SETUP_CONFIRM_RESET_WITHOUT_SAVING 1  // "Reset Without Saving"
#define SETUP_CONFIRM_SAVE_AND_EXIT        2  // "Save & Exit Setup"
#define SETUP_CONFIRM_EXIT_WITHOUT_SAVING  3  // "Exit Without Saving"

struct SetupPageCalls {
  VOID (*ShowConfirmation)(UINTN Which);  // one of SETUP_CONFIRM_*
  VOID (*LeaveCurrentForm)(VOID);         // leaves the open form for its parent
};

// Sets the pages' calls (kept by reference; null: none). Either member may be null.
VOID RegisterSetupPageCalls(const SetupPageCalls *Calls);

// Through the registered calls; nothing when there are none.
VOID ShowSetupConfirmation(UINTN Which);
VOID LeaveCurrentForm(VOID);

// The page the form navigation shows (0: none); the form-level requests work on it.
extern UINT32 CurrentFormPage;

// Forgets the registered calls and the current page.
VOID SetupPagesResetGlobals(VOID);

#endif  // SETUP_MODEL_SETUP_PAGES_H
