// The platform's logo provider {170E13C0-BF1B-4218-871D-2ABDC6F887BC}: hands out the boot
// logo images of other drivers, one per call.
#ifndef EFI_PROTOCOL_LOGO_PROVIDER_H
#define EFI_PROTOCOL_LOGO_PROVIDER_H

#include "efi/Uefi.h"
#include "efi/Guids.h"

struct LogoProviderProtocol {
  // EFI_SUCCESS for each further image (Instance counts them, 0 first; the provider moves
  // it on), an error when there is none. *Image is pool memory the caller frees; *Placement
  // is a placement code of the post screen and *X, *Y its offsets. Reserved is not used.
  EFI_STATUS (EFIAPI *GetImage)(LogoProviderProtocol *This, UINT32 *Instance, VOID **Reserved, UINT8 **Image,
                                UINTN *ImageSize, UINT32 *Placement, INTN *X, INTN *Y);
};

#endif  // EFI_PROTOCOL_LOGO_PROVIDER_H
