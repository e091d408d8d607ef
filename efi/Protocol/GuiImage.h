// The platform's GUI image package component {DE97C321-8C29-4AA7-8543-18F4C3949A18}: hands
// out encoded pictures (PNG, JPEG or BMP bytes) of an image package by image id. Members
// are reached by position; the two the graphical setup calls carry names.
#ifndef EFI_PROTOCOL_GUI_IMAGE_H
#define EFI_PROTOCOL_GUI_IMAGE_H

#include "efi/Uefi.h"

// The set argument of GetIndexedImage.
#define GUI_IMAGE_INDEXED_SET 28

struct GUI_IMAGE_PROTOCOL;
typedef EFI_STATUS (EFIAPI *GUI_IMAGE_VOID_MEMBER)(GUI_IMAGE_PROTOCOL *This);

// The data stays the component's: callers read it and do not free it.
struct GUI_IMAGE_PROTOCOL {
  GUI_IMAGE_VOID_MEMBER Reserved[17];                                                    // 0-16
  EFI_STATUS (EFIAPI *GetImage)(GUI_IMAGE_PROTOCOL *This, const EFI_GUID *PackageGuid, UINT16 ImageId,
                                VOID **Data, UINTN *Size);                               // 17
  GUI_IMAGE_VOID_MEMBER Reserved18;                                                      // 18
  EFI_STATUS (EFIAPI *GetIndexedImage)(GUI_IMAGE_PROTOCOL *This, const EFI_GUID *PackageGuid, UINT16 ImageId,
                                       UINT32 Set, UINT32 Index, VOID **Data, UINTN *Size);  // 19
};
static_assert(__builtin_offsetof(GUI_IMAGE_PROTOCOL, GetImage) == 17 * 8, "GUI image member 17");
static_assert(__builtin_offsetof(GUI_IMAGE_PROTOCOL, GetIndexedImage) == 19 * 8, "GUI image member 19");

#endif  // EFI_PROTOCOL_GUI_IMAGE_H
