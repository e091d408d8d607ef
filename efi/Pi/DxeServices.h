// The DXE services table of the platform's DXE core (a configuration table). Only the
// members this system calls are typed.
#ifndef EFI_PI_DXE_SERVICES_H
#define EFI_PI_DXE_SERVICES_H

#include "efi/Uefi.h"

struct EFI_DXE_SERVICES {
  EFI_TABLE_HEADER Hdr;
  VOID *AddMemorySpace;
  VOID *AllocateMemorySpace;
  VOID *FreeMemorySpace;
  VOID *RemoveMemorySpace;
  VOID *GetMemorySpaceDescriptor;
  VOID *SetMemorySpaceAttributes;
  VOID *GetMemorySpaceMap;
  VOID *AddIoSpace;
  VOID *AllocateIoSpace;
  VOID *FreeIoSpace;
  VOID *RemoveIoSpace;
  VOID *GetIoSpaceDescriptor;
  VOID *GetIoSpaceMap;
  EFI_STATUS (EFIAPI *Dispatch)(VOID);
  VOID *Schedule;
  VOID *Trust;
  // Makes a firmware volume in memory known to the DXE core: it gets a handle with the
  // Firmware Volume 2 protocol and a device path.
  EFI_STATUS (EFIAPI *ProcessFirmwareVolume)(const VOID *FirmwareVolumeHeader, UINTN Size,
                                             EFI_HANDLE *FirmwareVolumeHandle);
  VOID *SetMemorySpaceCapabilities;
};
static_assert(__builtin_offsetof(EFI_DXE_SERVICES, ProcessFirmwareVolume) == 24 + 16 * 8, "DXE services order");

#endif  // EFI_PI_DXE_SERVICES_H
