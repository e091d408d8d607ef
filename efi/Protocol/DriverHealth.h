// EFI_DRIVER_HEALTH_PROTOCOL: a driver reports the health of the controllers it manages
// and repairs them on request.
#ifndef EFI_PROTOCOL_DRIVER_HEALTH_H
#define EFI_PROTOCOL_DRIVER_HEALTH_H

#include "efi/Uefi.h"
#include "efi/Protocol/HiiDatabase.h"

// Lets a caller query a driver about a controller or child and then have it repaired. The query
// yields one of the status codes, with optional messages and a form for configuration, and the
// repair call reports progress through a callback.
typedef UINT32 EFI_DRIVER_HEALTH_STATUS;
#define EfiDriverHealthStatusHealthy               0U
#define EfiDriverHealthStatusRepairRequired        1U
#define EfiDriverHealthStatusConfigurationRequired 2U
#define EfiDriverHealthStatusFailed                3U
#define EfiDriverHealthStatusReconnectRequired     4U
#define EfiDriverHealthStatusRebootRequired        5U

// Messages come as an array ended by an entry whose HiiHandle is null, so a reader must test that
// before using StringId.
struct EFI_DRIVER_HEALTH_HII_MESSAGE {
  EFI_HII_HANDLE HiiHandle;
  EFI_STRING_ID  StringId;
  UINT64         MessageCode;
};

// Progress is Value out of Limit: 30 of 120 is a quarter done.
typedef EFI_STATUS (EFIAPI *EFI_DRIVER_HEALTH_REPAIR_NOTIFY)(UINTN Value, UINTN Limit);

struct EFI_DRIVER_HEALTH_PROTOCOL {
  EFI_STATUS (EFIAPI *GetHealthStatus)(EFI_DRIVER_HEALTH_PROTOCOL *This, EFI_HANDLE ControllerHandle,
                                       EFI_HANDLE ChildHandle, EFI_DRIVER_HEALTH_STATUS *HealthStatus,
                                       EFI_DRIVER_HEALTH_HII_MESSAGE **MessageList, EFI_HII_HANDLE *FormHiiHandle);
  EFI_STATUS (EFIAPI *Repair)(EFI_DRIVER_HEALTH_PROTOCOL *This, EFI_HANDLE ControllerHandle, EFI_HANDLE ChildHandle,
                              EFI_DRIVER_HEALTH_REPAIR_NOTIFY RepairNotify);
};
static_assert(sizeof(EFI_DRIVER_HEALTH_PROTOCOL) == 16, "driver health members");

#endif  // EFI_PROTOCOL_DRIVER_HEALTH_H
