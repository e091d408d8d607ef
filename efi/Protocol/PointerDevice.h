// The platform's pointer device component {C7A7030C-C3D8-45EE-BED9-5D9E76762953}: an
// absolute pointer with a state code. Its members are reached by position; the ones the
// graphical setup calls carry names, the others keep their place.
#ifndef EFI_PROTOCOL_POINTER_DEVICE_H
#define EFI_PROTOCOL_POINTER_DEVICE_H

#include "efi/Uefi.h"

// State codes of member 9 (GetStateCode); any other code means no button.
#define POINTER_STATE_SECONDARY   1
#define POINTER_STATE_TERTIARY    4
#define POINTER_STATE_PRIMARY     6
#define POINTER_STATE_WHEEL_UP    7
#define POINTER_STATE_WHEEL_DOWN  10

struct POINTER_DEVICE_PROTOCOL;
typedef EFI_STATUS (EFIAPI *POINTER_DEVICE_VOID_MEMBER)(POINTER_DEVICE_PROTOCOL *This);

struct POINTER_DEVICE_PROTOCOL {
  POINTER_DEVICE_VOID_MEMBER Reserved0;                                                   // 0
  POINTER_DEVICE_VOID_MEMBER Refresh;                                                     // 1: before every read
  EFI_STATUS (EFIAPI *SetRange)(POINTER_DEVICE_PROTOCOL *This, UINT32 Left, UINT32 Top,
                                UINT32 Width, UINT32 Height);                             // 2
  POINTER_DEVICE_VOID_MEMBER Resume;                                                      // 3: after the text boot menu
  POINTER_DEVICE_VOID_MEMBER Suspend;                                                     // 4: before the text boot menu
  POINTER_DEVICE_VOID_MEMBER Reserved5;                                                   // 5
  EFI_STATUS (EFIAPI *GetPosition)(POINTER_DEVICE_PROTOCOL *This, UINT32 *X, UINT32 *Y, UINT32 *Z);  // 6
  POINTER_DEVICE_VOID_MEMBER Reserved7;                                                   // 7
  EFI_STATUS (EFIAPI *SetMode)(POINTER_DEVICE_PROTOCOL *This, UINT32 Mode);               // 8
  EFI_STATUS (EFIAPI *GetStateCode)(POINTER_DEVICE_PROTOCOL *This, UINT32 *Code);         // 9
  POINTER_DEVICE_VOID_MEMBER Reserved10;                                                  // 10
  POINTER_DEVICE_VOID_MEMBER Reserved11;                                                  // 11
  POINTER_DEVICE_VOID_MEMBER Release;                                                     // 12: GUI teardown
  POINTER_DEVICE_VOID_MEMBER Reserved13;                                                  // 13
  POINTER_DEVICE_VOID_MEMBER Reserved14;                                                  // 14
  POINTER_DEVICE_VOID_MEMBER Reserved15;                                                  // 15
  EFI_STATUS (EFIAPI *SetIndicator)(POINTER_DEVICE_PROTOCOL *This, UINT32 Value);         // 16
  POINTER_DEVICE_VOID_MEMBER Reserved17;                                                  // 17
  POINTER_DEVICE_VOID_MEMBER Reserved18;                                                  // 18
  BOOLEAN (EFIAPI *IsBusy)(POINTER_DEVICE_PROTOCOL *This);                                // 19
  POINTER_DEVICE_VOID_MEMBER EndOfPass;                                                   // 20: once per main-loop pass
};
static_assert(sizeof(POINTER_DEVICE_PROTOCOL) == 21 * 8, "pointer device members by position");

#endif  // EFI_PROTOCOL_POINTER_DEVICE_H
