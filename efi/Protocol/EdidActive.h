// EFI_EDID_ACTIVE_PROTOCOL {BD8C1056-9F36-44EC-92A8-A6337F817986}: the EDID of the display
// a Graphics Output drives.
#ifndef EFI_PROTOCOL_EDID_ACTIVE_H
#define EFI_PROTOCOL_EDID_ACTIVE_H

#include "efi/Uefi.h"
#include "efi/Guids.h"

struct EFI_EDID_ACTIVE_PROTOCOL {
  UINT32 SizeOfEdid;
  UINT8 *Edid;
};

#endif  // EFI_PROTOCOL_EDID_ACTIVE_H
