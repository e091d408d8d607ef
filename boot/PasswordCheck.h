// The boot-time password checks: the power-on password before the post screen's key scan
// and the setup password before setup is entered. Both run the POST password prompt with
// three tries and halt the machine when every try fails.
#ifndef BOOT_PASSWORD_CHECK_H
#define BOOT_PASSWORD_CHECK_H

#include "efi/Uefi.h"

// Set once the power-on password check has run in this boot.
extern UINT8 PasswordChecked;

// Tries the prompt grants.
#define PASSWORD_CHECK_TRIES 3

// Default member of HookPostPassword. Sets PasswordChecked; nothing to do (FALSE) when a
// login was made already or no user password is set; otherwise prompts: TRUE after a
// login (the caller restores the screen it saved), and halts after three failed tries.
UINT8 CheckPowerOnPassword(VOID);

// Default member of HookSetupEntry. Nothing when a login was made already; without an
// administrator password the user gets full access (SetSystemAccess(2)); otherwise
// prompts, and halts after three failed tries.
VOID CheckSetupPassword(VOID);

// The halt after a failed prompt: waits for a key and reads it, for ever. A console that
// cannot be waited on (no input, a failed wait) resets the machine instead: the boot never
// goes on past a failed password.
VOID HaltAfterPasswordFailure(VOID);

// Returns the checks' globals to their load-time values.
VOID PasswordCheckResetGlobals(VOID);

#endif  // BOOT_PASSWORD_CHECK_H
