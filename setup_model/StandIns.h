// What the setup data model's callers use but is not built yet. Each stand-in below says
// what it lacks; it does the least its callers need and returns the status its real version
// documents. A part that lands moves its function out of here into its own unit. The form
// browser's members stand in here too (declared in setup_model/FormBrowser.h).
#ifndef SETUP_MODEL_STAND_INS_H
#define SETUP_MODEL_STAND_INS_H

#include "efi/Uefi.h"

// --- Setup value-access protocol (hook members)
// HookPostLogo member: lacks the value-access protocol's reset request; does nothing.
VOID ResetRequestHook(VOID);
// HookGuiStartLate member: lacks the value-access protocol; installs nothing.
VOID InstallSetupValueAccess(VOID);


#endif  // SETUP_MODEL_STAND_INS_H
