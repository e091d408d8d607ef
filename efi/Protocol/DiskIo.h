// Disk I/O protocol: byte-addressed reads and writes over a Block I/O device.
#ifndef EFI_PROTOCOL_DISK_IO_H
#define EFI_PROTOCOL_DISK_IO_H

#include "efi/Uefi.h"

#define EFI_DISK_IO_PROTOCOL_REVISION 0x00010000

struct EFI_DISK_IO_PROTOCOL {
  UINT64 Revision;
  EFI_STATUS (EFIAPI *ReadDisk)(EFI_DISK_IO_PROTOCOL *This, UINT32 MediaId, UINT64 Offset,
                                UINTN BufferSize, VOID *Buffer);
  EFI_STATUS (EFIAPI *WriteDisk)(EFI_DISK_IO_PROTOCOL *This, UINT32 MediaId, UINT64 Offset,
                                 UINTN BufferSize, VOID *Buffer);
};

#endif  // EFI_PROTOCOL_DISK_IO_H
