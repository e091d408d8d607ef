// The platform's digest service (SHA-256 of a list of buffers), for the secure-boot state's
// reference-key check.
#ifndef EMU_MISC_DIGEST_SERVICE_H
#define EMU_MISC_DIGEST_SERVICE_H

#include "efi/Uefi.h"
#include "emu/Platform.h"

namespace emu {

// Installs the digest service on a new handle of P (the interface lives as long as the
// process); returns the handle.
EFI_HANDLE InstallDigestService(Platform &P);

}  // namespace emu

#endif  // EMU_MISC_DIGEST_SERVICE_H
