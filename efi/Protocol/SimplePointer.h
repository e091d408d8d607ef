// Simple Pointer protocol.
#ifndef EFI_PROTOCOL_SIMPLE_POINTER_H
#define EFI_PROTOCOL_SIMPLE_POINTER_H

#include "efi/Uefi.h"

// Describes a mouse-like device: a caller waits on WaitForInput, then GetState fills this record
// with signed movement and button states, while Mode reports the resolution of each axis.
struct EFI_SIMPLE_POINTER_STATE {
  INT32   RelativeMovementX;
  INT32   RelativeMovementY;
  INT32   RelativeMovementZ;
  BOOLEAN LeftButton;
  BOOLEAN RightButton;
};
// Three 4-byte movements and two button bytes make 14, rounded up to 16 by INT32 alignment.
static_assert(sizeof(EFI_SIMPLE_POINTER_STATE) == 16, "pointer state layout");

struct EFI_SIMPLE_POINTER_MODE {
  UINT64  ResolutionX;
  UINT64  ResolutionY;
  UINT64  ResolutionZ;
  BOOLEAN LeftButton;
  BOOLEAN RightButton;
};

struct EFI_SIMPLE_POINTER_PROTOCOL {
  EFI_STATUS (EFIAPI *Reset)(EFI_SIMPLE_POINTER_PROTOCOL *This, BOOLEAN ExtendedVerification);
  EFI_STATUS (EFIAPI *GetState)(EFI_SIMPLE_POINTER_PROTOCOL *This, EFI_SIMPLE_POINTER_STATE *State);
  EFI_EVENT WaitForInput;
  EFI_SIMPLE_POINTER_MODE *Mode;
};

#endif  // EFI_PROTOCOL_SIMPLE_POINTER_H
