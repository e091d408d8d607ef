// The platform's key-code input protocol: laid out like Simple Text Input Ex, but its
// read member delivers a 20-byte key record that also carries the EFI_KEY position code.
#ifndef EFI_PROTOCOL_KEY_CODE_INPUT_H
#define EFI_PROTOCOL_KEY_CODE_INPUT_H

#include "efi/Uefi.h"
#include "efi/Protocol/SimpleTextIn.h"

#pragma pack(push, 1)
struct KEY_CODE_INPUT_KEY_DATA {
  UINT16 ScanCode;
  CHAR16 UnicodeChar;
  UINT32 KeyShiftState;
  EFI_KEY_TOGGLE_STATE KeyToggleState;
  UINT8 Reserved[3];
  UINT32 EfiKey;     // EFI_KEY position code (31 Caps Lock, 85 Num Lock, 103 Scroll Lock, ...)
  UINT8 Extra[4];    // further key data
};
#pragma pack(pop)
static_assert(sizeof(KEY_CODE_INPUT_KEY_DATA) == 20, "key-code record layout");

struct KEY_CODE_INPUT_PROTOCOL;
typedef EFI_STATUS (EFIAPI *KEY_CODE_INPUT_NOTIFY_FUNCTION)(KEY_CODE_INPUT_KEY_DATA *KeyData);

struct KEY_CODE_INPUT_PROTOCOL {
  EFI_STATUS (EFIAPI *Reset)(KEY_CODE_INPUT_PROTOCOL *This, BOOLEAN ExtendedVerification);
  EFI_STATUS (EFIAPI *ReadKeyCode)(KEY_CODE_INPUT_PROTOCOL *This, KEY_CODE_INPUT_KEY_DATA *KeyData);
  EFI_EVENT WaitForKeyCode;
  EFI_STATUS (EFIAPI *SetState)(KEY_CODE_INPUT_PROTOCOL *This, EFI_KEY_TOGGLE_STATE *KeyToggleState);
  EFI_STATUS (EFIAPI *RegisterKeyNotify)(KEY_CODE_INPUT_PROTOCOL *This, KEY_CODE_INPUT_KEY_DATA *KeyData,
                                         KEY_CODE_INPUT_NOTIFY_FUNCTION Function, VOID **NotifyHandle);
  EFI_STATUS (EFIAPI *UnregisterKeyNotify)(KEY_CODE_INPUT_PROTOCOL *This, VOID *NotifyHandle);
};

#endif  // EFI_PROTOCOL_KEY_CODE_INPUT_H
