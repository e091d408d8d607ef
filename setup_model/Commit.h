// Exit actions: discarding edits, loading defaults and saving.
//
// Edits stay in CurrentValues until one of these runs. Discarding reads the values again
// from their stores; loading defaults copies a defaults cache (StdDefaultValues for every
// caller) over the edited values; saving writes every variable to its store, together with
// the boot and driver orders (and the active bits of their load options) and the legacy
// device order, and signals the event groups other drivers listen to.
#ifndef SETUP_MODEL_COMMIT_H
#define SETUP_MODEL_COMMIT_H

#include "efi/Uefi.h"
#include "efi/Guids.h"
#include "setup_model/VarCache.h"

struct MessageTemplate;
struct BootOption;

// Event groups signalled by the exit actions (install and uninstall of a NULL interface).
extern EFI_GUID gAfterDiscardGroupGuid;        // after changes were discarded
extern EFI_GUID gAfterLoadDefaultsGroupGuid;   // after a defaults cache was applied
extern EFI_GUID gBeforeSaveGroupGuid;          // before the variables are written
extern EFI_GUID gAfterSaveGroupGuid;           // after all variables were written
extern EFI_GUID gBootOrdersChangedGroupGuid;   // "BootOrder" or "LegacyDevOrder" changed in NVRAM

// The legacy boot option whose group the legacy-order page edits; re-resolved by its number
// after a discard or a load of defaults (null when it no longer exists).
extern BootOption *SelectedLegacyGroup;

// The first failure of the last save: the variable index (COMMIT_NO_FAILURE when every
// write succeeded) and the store's status. The boot and driver load options report the
// index of the order they belong to (7 or 23).
#define COMMIT_NO_FAILURE ((UINTN)-1)
UINTN CommitFailedIndex(VOID);
EFI_STATUS CommitFailedStatus(VOID);

// Discards every edit. With Confirm, the "Load Previous Values" box is shown first and any
// answer but Yes leaves everything as it is.
VOID RevertToStoredValues(BOOLEAN Confirm);

// "Quit without saving?": on Yes the edits are discarded (SavedFlag cleared) and TRUE is
// returned; any other answer returns FALSE.
BOOLEAN RevertAndLeave(VOID);

// Copies the defaults of every question from Defaults into CurrentValues. With a message
// template, its Yes/No box is shown first (any answer but Yes: EFI_ABORTED, nothing
// changed). The password record (5), the drive-security state (6) and the bookkeeping
// variables 1, 3, 9, 10, 13, 15, 24 and 25 are never loaded. EFI_INVALID_PARAMETER for a
// null Defaults or without CurrentValues.
EFI_STATUS ApplyDefaultsCache(VarCacheEntry *Defaults, VOID *Message);

// Saves every variable. With a message template, its Yes/No box is shown first. FALSE (and
// no store touched) when the box is refused or a NO_SUBMIT_IF check fails. FALSE as well
// when any store refused a write: the remaining variables are still written, the failure is
// kept in CommitFailedIndex / CommitFailedStatus, and neither the after-save hook nor the
// after-save group runs, so nothing is reported saved that was not. TRUE otherwise.
BOOLEAN CommitAllVariables(MessageTemplate *Message);

// "Save configuration and reset?": CommitAllVariables with that box; on success SavedFlag
// and ResetPendingFlag are set.
BOOLEAN CommitWithConfirm(VOID);

// The graphical setup's save: CommitAllVariables without a box (the same result).
BOOLEAN CommitSetupValues(VOID);

// Writes "LegacyDevOrder" (groups in "BootOrder" sequence, each as long as its own length
// field says; a device of the option that its group does not list takes the group's first
// disabled place, stored as its BBS index with 0xFF00 set) and "DisabledDevs" (the device
// paths of those devices from the BBS table's handles, one after another; deleted when
// there are none), and rewrites Entry (the cache entry of variable 8) in "BootOrder"
// sequence. EFI_SUCCESS when nothing needs writing (no "BootOrder"); the first failing
// write's status otherwise; EFI_OUT_OF_RESOURCES when the path list could not be made (the
// old "DisabledDevs" then stays).
EFI_STATUS CommitLegacyDevOrder(VarCacheEntry *Entry);

// Returns the unit's state to its load-time values.
VOID CommitResetGlobals(VOID);

#endif  // SETUP_MODEL_COMMIT_H
