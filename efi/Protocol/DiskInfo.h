// EFI_DISK_INFO_PROTOCOL {D432A67F-14DC-484B-B3BB-3F0270D1D6AE}: identify data and the
// channel and device of a drive on an IDE or SATA port.
#ifndef EFI_PROTOCOL_DISK_INFO_H
#define EFI_PROTOCOL_DISK_INFO_H

#include "efi/Uefi.h"


struct EFI_DISK_INFO_PROTOCOL;

struct EFI_DISK_INFO_PROTOCOL {
  EFI_GUID Interface;
  EFI_STATUS(EFIAPI *Inquiry)(EFI_DISK_INFO_PROTOCOL *This, VOID *InquiryData, UINT32 *InquiryDataSize);
  EFI_STATUS(EFIAPI *Identify)(EFI_DISK_INFO_PROTOCOL *This, VOID *IdentifyData, UINT32 *IdentifyDataSize);
  EFI_STATUS(EFIAPI *SenseData)(EFI_DISK_INFO_PROTOCOL *This, VOID *SenseData, UINT32 *SenseDataSize,
                                UINT8 *SenseDataNumber);
  EFI_STATUS(EFIAPI *WhichIde)(EFI_DISK_INFO_PROTOCOL *This, UINT32 *IdeChannel, UINT32 *IdeDevice);
};

#endif  // EFI_PROTOCOL_DISK_INFO_H
