/*
 * Emulates a driver that reports its controller as needing repair until a repair succeeds. The
 * constructor fills one interface record and installs it on the controller; protocol calls then
 * come in through two free functions, which get back to the C++ object through that record. Both
 * work on the object's public health, counters and settings, which are read anew on each call, so
 * changes made between calls take effect at once.
 */
#include "emu/health/DriverHealth.h"

#include <cstring>

#include "efi/Guids.h"
#include "emu/PlatformImpl.h"

namespace emu {

namespace {

const char kHealthTag = 0;

// The cast relies on Protocol being the first member of Interface, so that both have the same
// address.
EmulatedHealthDriver *OwnerOf(EFI_DRIVER_HEALTH_PROTOCOL *This) {
  return This == nullptr ? nullptr : reinterpret_cast<EmulatedHealthDriver::Interface *>(This)->Owner;
}

EFI_STATUS EFIAPI GetHealthStatus(EFI_DRIVER_HEALTH_PROTOCOL *This, EFI_HANDLE ControllerHandle,
                                  EFI_HANDLE ChildHandle, EFI_DRIVER_HEALTH_STATUS *HealthStatus,
                                  EFI_DRIVER_HEALTH_HII_MESSAGE **MessageList, EFI_HII_HANDLE *FormHiiHandle) {
  Services::Cur().Log("DriverHealth.GetHealthStatus");
  EmulatedHealthDriver *Owner = OwnerOf(This);
  if (Owner == nullptr || HealthStatus == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // A null controller is accepted here and answered with the managed controller's health, while
  // Repair compares the handle strictly.
  if (ControllerHandle != nullptr && ControllerHandle != Owner->Controller()) {
    return EFI_UNSUPPORTED;
  }
  if (ChildHandle != nullptr) {
    return EFI_UNSUPPORTED;  // the controller has no children
  }
  Owner->StatusCalls++;
  *HealthStatus = Owner->Health;
  if (MessageList != nullptr) {
    // A pool copy, as a driver hands it out: the caller frees it.
    *MessageList = nullptr;
    if (!Owner->Messages.empty()) {
      VOID *Copy = nullptr;
      const size_t Bytes = Owner->Messages.size() * sizeof(EFI_DRIVER_HEALTH_HII_MESSAGE);
      // If the allocation fails, the list stays null and the call still succeeds, reporting the
      // health without messages.
      if (Owner->P.BootServices()->AllocatePool(EfiBootServicesData, Bytes, &Copy) == EFI_SUCCESS) {
        std::memcpy(Copy, Owner->Messages.data(), Bytes);
        *MessageList = static_cast<EFI_DRIVER_HEALTH_HII_MESSAGE *>(Copy);
      }
    }
  }
  if (FormHiiHandle != nullptr) {
    *FormHiiHandle = Owner->FormHiiHandle;
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Repair(EFI_DRIVER_HEALTH_PROTOCOL *This, EFI_HANDLE ControllerHandle, EFI_HANDLE ChildHandle,
                         EFI_DRIVER_HEALTH_REPAIR_NOTIFY RepairNotify) {
  Services::Cur().Log("DriverHealth.Repair");
  (void)ChildHandle;
  (void)RepairNotify;
  EmulatedHealthDriver *Owner = OwnerOf(This);
  if (Owner == nullptr || ControllerHandle != Owner->Controller()) {
    return EFI_INVALID_PARAMETER;
  }
  // Counted before the outcome is chosen, so failed repairs count too, but refused arguments do
  // not.
  Owner->RepairCalls++;
  if (!Owner->RepairSucceeds) {
    return EFI_DEVICE_ERROR;
  }
  // Set before the callback, so OnRepair already sees a healthy controller.
  Owner->Health = EfiDriverHealthStatusHealthy;
  if (Owner->OnRepair) {
    Owner->OnRepair(Owner->P);
  }
  return EFI_SUCCESS;
}

// The driver's own handle carries a marker protocol of the platform's.
const EFI_GUID kHealthDriverMarkerGuid = {0x6E1B0F4A, 0x2C77, 0x4D51, {0x8A, 0x0C, 0x3F, 0x94, 0x51, 0xB2, 0x7E, 0x13}};

}  // namespace

EmulatedHealthDriver::EmulatedHealthDriver(Platform &Owner, EFI_HANDLE Controller) : P(Owner), Controller_(Controller) {
  Interface_.Protocol.GetHealthStatus = GetHealthStatus;
  Interface_.Protocol.Repair = Repair;
  Interface_.Owner = this;
  static UINT8 Marker = 0;
  // This handle has to exist before the open below, which names it as the agent.
  Driver_ = P.InstallProtocol(nullptr, kHealthDriverMarkerGuid, &Marker);
  VOID *Path = nullptr;
  P.BootServices()->OpenProtocol(Controller, &gEfiDevicePathProtocolGuid, &Path, Driver_, Controller,
                                 EFI_OPEN_PROTOCOL_BY_DRIVER);
  P.InstallProtocol(Controller, gEfiDriverHealthProtocolGuid, &Interface_.Protocol);
}

// The installed protocol points into the object, so it must keep its address; moving the shared
// pointer leaves the object, and Ref, in place.
EmulatedHealthDriver &AddRepairableController(Platform &P, EFI_HANDLE Controller) {
  auto Driver = std::make_shared<EmulatedHealthDriver>(P, Controller);
  EmulatedHealthDriver &Ref = *Driver;
  Services::Of(P).Attachments.emplace_back(&kHealthTag, std::move(Driver));
  return Ref;
}

}  // namespace emu
