#include "boot/PasswordCheck.h"

#include "boot/BootTimeManager.h"
#include "efi/Protocol/PostScreenOverride.h"
#include "efi/Protocol/SimpleTextIn.h"
#include "engine_ui/Password.h"
#include "setup_model/HelperLib.h"

UINT8 PasswordChecked = 0;

VOID HaltAfterPasswordFailure(VOID) {
  for (;;) {
    if (gST == NULL || gBS == NULL || gST->ConIn == NULL) {
      break;
    }
    UINTN Index = 0;
    EFI_EVENT Wait = gST->ConIn->WaitForKey;
    if (EFI_ERROR(gBS->WaitForEvent(1, &Wait, &Index))) {
      break;
    }
    EFI_INPUT_KEY Key;
    gST->ConIn->ReadKeyStroke(gST->ConIn, &Key);
  }
  if (gRT != NULL) {
    gRT->ResetSystem(EfiResetCold, EFI_SECURITY_VIOLATION, 0, NULL);
  }
  // ResetSystem does not return; without runtime services there is nothing left but to stop.
  for (;;) {
  }
}

// The prompt with three tries (the platform's post-screen override's when it has one; an
// answer other than a user or administrator login counts as a failure); halts when it
// fails. Returns the login level.
static UINT8 PromptOrHalt(UINTN Kind) {
  UINT8 Result = POST_PASSWORD_FAILED;
  POST_SCREEN_OVERRIDE_PROTOCOL *Override = ConnectedPostScreenOverride();
  if (Override != NULL && Override->PromptPassword != NULL) {
    UINT32 Level = Override->PromptPassword(Kind, PASSWORD_CHECK_TRIES);
    if (Level == POST_PASSWORD_USER || Level == POST_PASSWORD_ADMIN) {
      Result = (UINT8)Level;
      (VOID)SetSystemAccess(Level);
    }
  } else {
    UINT8 Tries = PASSWORD_CHECK_TRIES;
    Result = PromptPostPassword(NULL, &Tries);
  }
  if (Result == POST_PASSWORD_FAILED) {
    HaltAfterPasswordFailure();
  }
  return Result;
}

UINT8 CheckPowerOnPassword(VOID) {
  PasswordChecked = 1;
  if (UserAccessLevel != 0) {
    return FALSE;
  }
  if ((GetPasswordPresence() & PASSWORD_USER_SET) == 0) {
    return FALSE;
  }
  return PromptOrHalt(POST_OVERRIDE_PASSWORD_POWER_ON) != POST_PASSWORD_FAILED;
}

VOID CheckSetupPassword(VOID) {
  if (UserAccessLevel != 0) {
    return;
  }
  if ((GetPasswordPresence() & PASSWORD_ADMIN_SET) == 0) {
    SetSystemAccess(POST_PASSWORD_ADMIN);
    return;
  }
  (VOID)PromptOrHalt(POST_OVERRIDE_PASSWORD_SETUP);
}

VOID PasswordCheckResetGlobals(VOID) { PasswordChecked = 0; }
