// The platform's board check and its result (platform components): the check may ask the
// boot to stop in setup (for instance after a hardware change); the result protocol says
// whether its answer is to be applied at this boot.
#ifndef EFI_PROTOCOL_BOARD_CHECK_H
#define EFI_PROTOCOL_BOARD_CHECK_H

#include "efi/Uefi.h"


// Confirm's status when the user chose setup.
#define BOARD_CHECK_ENTER_SETUP 0x88000001ULL

struct BOARD_CHECK_PROTOCOL {
  UINT8 Reserved0;
  UINT8 AskSetup;       // 1: the board asks for setup
  UINT8 AskSetupAgain;  // 1: the board asks for setup
  UINT8 Reserved3[5];
  // Asks the user; *Answer 1 (or the status BOARD_CHECK_ENTER_SETUP) means setup.
  EFI_STATUS (EFIAPI *Confirm)(UINT8 *Answer);
  UINT8 Reserved16[16];
  // Runs the check.
  VOID (EFIAPI *RunCheck)(VOID);
};
static_assert(__builtin_offsetof(BOARD_CHECK_PROTOCOL, Confirm) == 8, "BoardCheck layout");
static_assert(__builtin_offsetof(BOARD_CHECK_PROTOCOL, RunCheck) == 0x20, "BoardCheck layout");

struct BOARD_CHECK_RESULT_PROTOCOL {
  // EFI_SUCCESS when the check's result is to be applied.
  EFI_STATUS (EFIAPI *ShouldApply)(BOARD_CHECK_PROTOCOL *Check);
};

#endif  // EFI_PROTOCOL_BOARD_CHECK_H
