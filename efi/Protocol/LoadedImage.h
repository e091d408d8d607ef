// Loaded Image protocol.
#ifndef EFI_PROTOCOL_LOADED_IMAGE_H
#define EFI_PROTOCOL_LOADED_IMAGE_H

#include "efi/Uefi.h"

// Describes a loaded image to itself and others: who loaded it, from which device and path, where
// it sits in memory and with which options.
#define EFI_LOADED_IMAGE_PROTOCOL_REVISION 0x1000

struct EFI_LOADED_IMAGE_PROTOCOL {
  UINT32                    Revision;
  EFI_HANDLE                ParentHandle;
  EFI_SYSTEM_TABLE         *SystemTable;
  EFI_HANDLE                DeviceHandle;
  EFI_DEVICE_PATH_PROTOCOL *FilePath;
  VOID                     *Reserved;
  // Size in bytes, not characters.
  UINT32                    LoadOptionsSize;
  VOID                     *LoadOptions;
  VOID                     *ImageBase;
  UINT64                    ImageSize;
  EFI_MEMORY_TYPE           ImageCodeType;
  EFI_MEMORY_TYPE           ImageDataType;
  EFI_STATUS (EFIAPI *Unload)(EFI_HANDLE ImageHandle);
};
// Counts the 4 padding bytes after Revision and after LoadOptionsSize, which align the pointers
// behind them.
static_assert(sizeof(EFI_LOADED_IMAGE_PROTOCOL) == 96, "loaded image layout");

#endif  // EFI_PROTOCOL_LOADED_IMAGE_H
