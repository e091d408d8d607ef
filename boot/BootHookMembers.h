// The boot-side members of the hook table that talk to platform drivers, and the services
// other drivers call: the post-key service protocol, the console-input readiness group,
// the CSM policy at the first save of setup and the TPM page values after defaults.
//
// Platform protocols are located when needed; a member does nothing when its protocol is
// absent.
#ifndef BOOT_BOOT_HOOK_MEMBERS_H
#define BOOT_BOOT_HOOK_MEMBERS_H

#include "efi/Uefi.h"

extern EFI_GUID gOsLoaderPolicyProtocolGuid;
extern EFI_GUID gExternalKeyPollProtocolGuid;
extern EFI_GUID gBootEventNotifyProtocolGuid;
extern EFI_GUID gLegacyTableCopyProtocolGuid;  // also the GUID of "Exitflag"
extern EFI_GUID gTpmInfoProtocolGuid;
extern EFI_GUID gConsoleInReadyGroupGuid;
extern EFI_GUID gBootMenuVariableGuid;         // "BbsPopupCalled", "LastBoot"

// The post-key service: poll the post hot keys, stop their timer, check the drives.
struct PostKeyServiceProtocol {
  EFI_STATUS (EFIAPI *PollPostKeys)(UINT8 *EnterSetup, UINT32 *BootFlow);
  VOID (EFIAPI *StopPostKeyTimer)(VOID);
  VOID (EFIAPI *CheckHddSecurityDevices)(VOID);
};

// Runs HookPollPostKeys, then hands out EnterSetupFlag and BootFlowValue (optional
// pointers): EFI_SUCCESS when either is non-zero, else EFI_NOT_READY.
EFI_STATUS EFIAPI PollPostKeysService(UINT8 *EnterSetup, UINT32 *BootFlow);
// Closes the periodic post-key timer.
VOID EFIAPI StopPostKeyTimer(VOID);

// HookEngineInit: installs the post-key service on a new handle.
VOID InstallPostKeyService(VOID);
// Takes the post-key service back (a failing module entry).
VOID UninstallPostKeyService(VOID);
// HookPostLogo, HookPostScreenRedrawn: signals the console-input-ready group (once ConIn is
// there; until then its arrival is watched).
VOID SignalConsoleInReady(VOID);
// HookSetupEntry: the OS-loader policy's setup-entry member.
VOID NotifySetupEntryProtocol(VOID);
// HookPollPostKeys: the external key poll.
EFI_STATUS ExternalKeyPoll(VOID *Context, UINTN Argument);
// HookAfterLegacyBoot: deletes "LastBoot".
VOID DeleteLastBoot(VOID);
// HookBeforeEfiBoot: the ACPI RSDP (its own length) and the SMBIOS entry point into the
// legacy region, unless "Exitflag" exists.
VOID CopyTablePointersToLegacyRegion(VOID);
// HookBeforeLegacyBoot: when the RSDP was copied and "Setup" byte 435 (CSM) is 1, the copy
// is filled with zeros while the legacy region is writable. A remembered copy that does not
// lie inside E0000-FFFFF is left alone, and nothing is filled when the region cannot be opened.
VOID ClearLegacyTableCopies(VOID);
// Open: SYSCFG bits 18-19 set while the four fixed-range MTRRs of E0000-FFFFF are saved and
// written with 0x18 in every range (reads and writes go to DRAM), then SYSCFG restored.
// Close: the saved values written back the same way. EFI_UNSUPPORTED without the MSR access
// protocol; EFI_ALREADY_STARTED / EFI_NOT_STARTED when the region already is in that state;
// a failed read leaves every register as it was.
EFI_STATUS SetLegacyRegionWritable(BOOLEAN Open);
// HookBeforeEfiBoot, HookAfterEfiBoot: the platform's boot-event members.
VOID NotifyBeforeEfiBoot(VOID);
VOID NotifyAfterEfiBoot(VOID);
// HookBeforeEfiBoot: asks the OS-loader policy whether it wants its loader; no loader is
// ever started from here (the boot the user chose runs next).
VOID LaunchWindowsBootManager(VOID);
// HookAfterSave: "SetUpdateCountVar" + 1.
VOID CountSetupSaves(VOID);
// HookBootMenu: "BbsPopupCalled" = 0x55AA55AA, then BootChosenThenRest.
VOID MarkBbsPopupCalled(VOID);
// HookBootPopup (not run in this system): the boot devices and "Enter Setup" in the
// boot-time manager's list; the choice becomes the chosen device (Esc or a failure: none),
// "Enter Setup" requests setup. "BootFlow" and the boot flow are reset to 0.
VOID BootPopupThroughManager(VOID);
// HookGuiStartLate: remembers the CSM setting at setup start and changes the cached
// "Setup" CSM bytes at the first save (ApplyCsmPolicy).
VOID InitCsmPolicy(VOID);
// HookAfterLoadDefaults: the TPM page bytes of variable 0 from the platform's TPM record.
VOID LoadTpmPageValues(VOID);

// Return the units' state to the load-time values (closing their events): the boot members
// and services, and the setup members (CSM policy, TPM page).
VOID BootHookMembersResetGlobals(VOID);
VOID BootHookSetupMembersResetGlobals(VOID);

#endif  // BOOT_BOOT_HOOK_MEMBERS_H
