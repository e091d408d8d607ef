// Load File protocol: a device (a network boot agent, say) that hands out a file for a device path.
#ifndef EFI_PROTOCOL_LOAD_FILE_H
#define EFI_PROTOCOL_LOAD_FILE_H

#include "efi/Uefi.h"
#include "efi/Protocol/DevicePath.h"

struct EFI_LOAD_FILE_PROTOCOL {
  // BufferSize in: size of Buffer; out: bytes written, or bytes needed (EFI_BUFFER_TOO_SMALL,
  // also when Buffer is NULL).
  EFI_STATUS (EFIAPI *LoadFile)(EFI_LOAD_FILE_PROTOCOL *This, EFI_DEVICE_PATH_PROTOCOL *FilePath,
                                BOOLEAN BootPolicy, UINTN *BufferSize, VOID *Buffer);
};

#endif  // EFI_PROTOCOL_LOAD_FILE_H
