// The members of HookPostPassword: the power-on password when the platform asks for it,
// and the drive unlock as drives with the platform's IDE security initialisation arrive.
#ifndef BOOT_POST_PASSWORD_MEMBERS_H
#define BOOT_POST_PASSWORD_MEMBERS_H

#include "efi/Uefi.h"
#include "efi/Guids.h"

// Runs CheckPowerOnPassword and returns its result when the platform has no password
// state, its check has not run, it asks again, or "CheckUserPSW" is set; otherwise FALSE.
UINT8 AskPasswordWhenFlagged(VOID);

// Watches the arrival of IdeSecurityInitProtocol: the drives present now are handled at
// once, later ones as they arrive (locked drives are prompted for through
// UnlockHddDevicesAtPost, else "IDESecDev" gets the drive count). Returns FALSE.
UINT8 WatchIdeSecurityArrival(VOID);

// Closes the arrival watch and forgets its state.
VOID PostPasswordMembersResetGlobals(VOID);

#endif  // BOOT_POST_PASSWORD_MEMBERS_H
