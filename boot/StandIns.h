// What the boot side calls but is not built yet. Each stand-in below says what it lacks; it
// does the least its callers need and returns the status its real version documents. A part
// that lands moves its function out of here into its own unit (the callers keep this name).
#ifndef BOOT_STAND_INS_H
#define BOOT_STAND_INS_H

#include "efi/Uefi.h"
#include "efi/Protocol/DevicePath.h"
#include "efi/Protocol/GraphicsOutput.h"



// --- Graphical setup: runs the whole graphical setup and returns when the user leaves it.
// Lacks the graphical setup: reports the setup-entry status code and resets the system
// (as Save and Exit does); EFI_DEVICE_ERROR when the reset returns.
EFI_STATUS RunSetupGui(VOID);
// Lacks the graphical launch's setup-entry signal: does nothing.
VOID SignalSetupEntry(VOID);

// --- Defaults of the boot menu hooks. Each lacks its menu and does nothing.
VOID ShowTextBootPopup(VOID);   // HookBootPopup: the text boot menu
VOID BootChosenThenRest(VOID);  // HookBootMenu: boots the chosen option, then the others

// --- Hook members of the boot side (boot/HookTable.cpp). Each lacks the work named and
// does nothing (a byte member answers 0, a poll EFI_NOT_READY).
VOID SignalConsoleInReady(VOID);             // post logo, post-screen redraw: console-in ready signal
VOID NotifySetupEntryProtocol(VOID);         // setup entry: the setup-entry protocol notification
VOID InstallPostKeyService(VOID);            // engine init: the post-key service protocol
EFI_STATUS ExternalKeyPoll(VOID *Context, UINTN Argument);  // post-key poll: other drivers' keys
VOID ClearLegacyTableCopies(VOID);           // before a legacy boot: clears the table copies
VOID DeleteLastBoot(VOID);                   // after a legacy boot: deletes the last-boot record
VOID CopyTablePointersToLegacyRegion(VOID);  // before an EFI boot: copies the table pointers
VOID NotifyBeforeEfiBoot(VOID);              // before an EFI boot: the ready-to-boot notification
VOID LaunchWindowsBootManager(VOID);         // before an EFI boot: the OS boot manager fall-back
VOID NotifyAfterEfiBoot(VOID);               // after an EFI boot: the returned-from-boot notification
VOID CountSetupSaves(VOID);                  // after save: the save counter variable
VOID CheckSecureBootDefaults(VOID);          // after load defaults, after discard: the secure-boot state
VOID LoadTpmPageValues(VOID);                // after load defaults: the TPM page's values
VOID BootPopupThroughManager(VOID);          // boot popup: the menu through the boot manager
VOID MarkBbsPopupCalled(VOID);               // boot menu: the BBS-popup-called mark
VOID ApplyFormSetPolicy(VOID);               // GUI start: the form-set visibility policy
VOID EnableFormOnAmdFamily17Model0x(VOID);   // GUI start: the family 17h model 0xh form
VOID EnableFormOnAmdFamily17Model1x(VOID);   // GUI start: the family 17h model 1xh form
VOID InitCsmPolicy(VOID);                    // GUI start late: the CSM policy

#endif  // BOOT_STAND_INS_H
