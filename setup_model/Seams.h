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
// The question callbacks (CallbackAllQuestions, InvokeQuestionCallback, the context stack).
#include "setup_model/Callback.h"

// The refresh event table lives with the form parser.
#include "setup_model/FormParse.h"

// --- Form browser: SendForm, BrowserCallback and RemoveOtherFormBrowsers live with it.
#include "setup_model/FormBrowser.h"

// --- Exit actions live with the commit.
#include "setup_model/Commit.h"

// --- Setup value-access protocol: its hook members live with it.
#include "setup_model/ValueAccess.h"

// --- Platform language table (LanguageTableCount, LanguageTableCode) lives with the boot options.
#include "boot/BootOptions.h"

// Frees what the seams keep and returns their state to the load-time values.
VOID SetupModelSeamsReset(VOID);

struct SetupControl;


// --- Refresh events: RunRefreshedControl(copy of the control's header) stands for the work
// of a signalled REFRESH_ID group, run from the main flow: reload the control's value, run
// an interactive control's CHANGING and CHANGED callbacks (old value kept), and request the
// redraw of the open page when it shows the control. It only counts the calls.
VOID RunRefreshedControl(SetupControl *Control);
extern UINTN SeamRunRefreshedControlCalls;

// --- Dynamic form packages: the HII package notify function lives with them.
#include "setup_model/DynamicPackage.h"

// --- Defaults: InitDefaultCaches lives with the defaults caches.
#include "setup_model/Defaults.h"

#endif  // SETUP_MODEL_SEAMS_H
