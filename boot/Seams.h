// Stand-ins for the boot side's operations that the module entry, the console arrival,
// the boot-time manager protocol and the hook table call before their parts are built.
// Each does the least its callers need and returns the status its real version documents;
// each is replaced by the real one (and removed from here) when its part lands.
#ifndef BOOT_SEAMS_H
#define BOOT_SEAMS_H

#include "efi/Uefi.h"
#include "efi/Protocol/DevicePath.h"
#include "efi/Protocol/GraphicsOutput.h"
#include "engine_ui/EngineTypes.h"

// --- Post screen and boot logo: real now; callers that found them here still do.
#include "boot/BootLogo.h"
#include "boot/PostScreen.h"

// --- Boot-side services: the text rendering lives in its own unit.
#include "boot/RenderString.h"

// --- Graphical setup: runs the whole graphical setup and returns when the user leaves it
// (stand-in until the GUI lands). The stand-in reports the setup-entry status code, counts
// the call and, like a user who saves and exits, resets the system; the first
// SeamRunSetupGuiReturns calls return SeamRunSetupGuiStatus instead.
EFI_STATUS RunSetupGui(VOID);
extern UINTN SeamRunSetupGuiCalls;
extern UINTN SeamRunSetupGuiReturns;
extern EFI_STATUS SeamRunSetupGuiStatus;

// --- Setup entry signal of the graphical launch (stand-in until the graphical launch lands:
// it only counts the calls).
VOID SignalSetupEntry(VOID);
extern UINTN SeamSignalSetupEntryCalls;

// --- Boot options, legacy order and launching
// The option lists, their lookups and the language table live with the boot options.
#include "boot/BootOptions.h"
// The legacy boot order (PrioritizeLegacyDevice, MoveLegacyOrderEntry, ...) and the
// launch (BuildBootHotKeyTable, ...) live in their own units.
#include "boot/LegacyOrder.h"
#include "boot/LaunchBoot.h"

// --- Text boot menu: lives in its own unit.
#include "boot/TextBootMenu.h"

// --- Secure-boot state: lives in its own unit.
#include "boot/SecureBootState.h"

// --- Boot entry drive names live in their own unit.
#include "boot/DriveNames.h"

// --- Boot-side hook members and services: most live in their own units.
#include "boot/BootHookMembers.h"
#include "boot/FormSetPolicy.h"
// Still standing in: the power-on password member, the POST drive-unlock watcher and the
// clearing of the legacy-region table copies (it needs the processor's MSRs).
UINT8 AskPasswordWhenFlagged(VOID);
UINT8 WatchIdeSecurityArrival(VOID);
VOID ClearLegacyTableCopies(VOID);

// --- Test knobs and bookkeeping
extern UINT8 SeamAskPasswordWhenFlaggedResult;  // what the power-on password member answers

// Returns the seams' state to the load-time values.
VOID BootSeamsReset(VOID);

#endif  // BOOT_SEAMS_H
