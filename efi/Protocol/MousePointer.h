// The platform's on-screen input panel component {96FD60F3-0BC8-4A11-84F1-2EB1CB5BA5A3}: it
// draws its own panel through the graphics output it is handed and reads the pointer it is
// handed. Members are reached by position; the ones the graphical setup calls carry names.
// The byte after member 11 tells whether the panel is shown.
#ifndef EFI_PROTOCOL_MOUSE_POINTER_H
#define EFI_PROTOCOL_MOUSE_POINTER_H

#include "efi/Uefi.h"
#include "efi/Protocol/GraphicsOutput.h"
#include "efi/Protocol/PointerDevice.h"

struct MOUSE_POINTER_PROTOCOL;
typedef EFI_STATUS (EFIAPI *MOUSE_POINTER_VOID_MEMBER)(MOUSE_POINTER_PROTOCOL *This);

struct MOUSE_POINTER_PROTOCOL {
  MOUSE_POINTER_VOID_MEMBER Start;                                                      // 0
  MOUSE_POINTER_VOID_MEMBER Reserved1;                                                  // 1
  MOUSE_POINTER_VOID_MEMBER Reserved2;                                                  // 2
  MOUSE_POINTER_VOID_MEMBER Show;                                                       // 3
  MOUSE_POINTER_VOID_MEMBER Hide;                                                       // 4
  MOUSE_POINTER_VOID_MEMBER Reserved5;                                                  // 5
  MOUSE_POINTER_VOID_MEMBER Reserved6;                                                  // 6
  EFI_STATUS (EFIAPI *SetMode)(MOUSE_POINTER_PROTOCOL *This, UINT32 Mode);              // 7: 0 off
  EFI_STATUS (EFIAPI *GetSize)(MOUSE_POINTER_PROTOCOL *This, UINT32 *Width, UINT32 *Height);  // 8
  MOUSE_POINTER_VOID_MEMBER Reserved9;                                                  // 9
  EFI_STATUS (EFIAPI *GetPosition)(MOUSE_POINTER_PROTOCOL *This, UINT32 Reserved, INT32 *X, INT32 *Y);  // 10
  EFI_STATUS (EFIAPI *SetPointer)(MOUSE_POINTER_PROTOCOL *This, POINTER_DEVICE_PROTOCOL *Pointer);      // 11
  UINT8 PanelShown;
  UINT8 Reserved[7];
  MOUSE_POINTER_VOID_MEMBER Reserved12;                                                 // 12
  MOUSE_POINTER_VOID_MEMBER Stop;                                                       // 13
  EFI_STATUS (EFIAPI *SetGraphicsOutput)(MOUSE_POINTER_PROTOCOL *This, EFI_GRAPHICS_OUTPUT_PROTOCOL *Gop,
                                         UINT32 Flag);                                  // 14
};
static_assert(__builtin_offsetof(MOUSE_POINTER_PROTOCOL, PanelShown) == 12 * 8, "shown byte after member 11");
static_assert(sizeof(MOUSE_POINTER_PROTOCOL) == 16 * 8, "panel component members by position");

#endif  // EFI_PROTOCOL_MOUSE_POINTER_H
