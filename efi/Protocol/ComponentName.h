// Component Name and Component Name 2 protocols (same layout; the first takes ISO 639-2 codes).
#ifndef EFI_PROTOCOL_COMPONENT_NAME_H
#define EFI_PROTOCOL_COMPONENT_NAME_H

#include "efi/Uefi.h"

struct EFI_COMPONENT_NAME2_PROTOCOL {
  EFI_STATUS (EFIAPI *GetDriverName)(EFI_COMPONENT_NAME2_PROTOCOL *This, CHAR8 *Language, CHAR16 **DriverName);
  EFI_STATUS (EFIAPI *GetControllerName)(EFI_COMPONENT_NAME2_PROTOCOL *This, EFI_HANDLE ControllerHandle,
                                         EFI_HANDLE ChildHandle, CHAR8 *Language, CHAR16 **ControllerName);
  CHAR8 *SupportedLanguages;
};
typedef EFI_COMPONENT_NAME2_PROTOCOL EFI_COMPONENT_NAME_PROTOCOL;

#endif  // EFI_PROTOCOL_COMPONENT_NAME_H
