// The platform's banner image provider {8FE545E5-DCA9-4D52-BFCD-8F13E717015F}: one BMP to
// show at a given place on the boot screen.
#ifndef EFI_PROTOCOL_BANNER_IMAGE_H
#define EFI_PROTOCOL_BANNER_IMAGE_H

#include "efi/Uefi.h"
#include "efi/Guids.h"

struct BannerImageProtocol {
  // Called when the banner has been drawn.
  EFI_STATUS (EFIAPI *Done)(BannerImageProtocol *This);
  // The banner's place and its BMP data (owned by the provider; its size is the file size
  // its header records).
  EFI_STATUS (EFIAPI *GetBanner)(BannerImageProtocol *This, UINTN *X, UINTN *Y, UINT8 **Bmp);
};

#endif  // EFI_PROTOCOL_BANNER_IMAGE_H
