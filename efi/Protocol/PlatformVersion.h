// The platform's version protocol {17843A87-5EC9-4AD4-BE5E-E9EEEA706525}: hands out the
// platform's version texts. Only the fourth member is called by this system.
#ifndef EFI_PROTOCOL_PLATFORM_VERSION_H
#define EFI_PROTOCOL_PLATFORM_VERSION_H

#include "efi/Uefi.h"
#include "efi/Guids.h"

struct PlatformVersionProtocol {
  VOID *Reserved[3];
  // Kind 0x12: the firmware version and date as ASCII ("v.vvvv yyyy" style, at least 14
  // characters); *Text stays owned by the platform, *Size is its size in bytes.
  EFI_STATUS (EFIAPI *GetVersionText)(UINT32 Kind, CHAR8 **Text, UINTN *Size);
};

#endif  // EFI_PROTOCOL_PLATFORM_VERSION_H
