// A driver with EFI_DRIVER_HEALTH_PROTOCOL that manages one controller (and no child
// controllers): it opens the controller's device path BY_DRIVER (from a driver handle of
// its own) and installs the health protocol on the controller. The controller reports "repair required" until Repair
// runs; a successful repair makes it healthy and runs OnRepair (e.g. to make a boot image
// loadable).
#ifndef EMU_HEALTH_DRIVER_HEALTH_H
#define EMU_HEALTH_DRIVER_HEALTH_H

#include <functional>
#include <vector>

#include "efi/Uefi.h"
#include "efi/Protocol/DriverHealth.h"
#include "emu/Platform.h"

namespace emu {

class EmulatedHealthDriver {
 public:
  EmulatedHealthDriver(Platform &P, EFI_HANDLE Controller);

  EFI_DRIVER_HEALTH_STATUS Health = EfiDriverHealthStatusRepairRequired;
  bool RepairSucceeds = true;            // false: Repair fails and the health stays
  std::function<void(Platform &)> OnRepair;
  // What GetHealthStatus hands out: the message list (a pool copy of these entries, ended
  // by one with a null HII handle, which the caller frees; empty: none) and the
  // configuration form's HII handle.
  std::vector<EFI_DRIVER_HEALTH_HII_MESSAGE> Messages;
  EFI_HII_HANDLE FormHiiHandle = nullptr;
  size_t RepairCalls = 0;
  size_t StatusCalls = 0;

  EFI_HANDLE DriverHandle() const { return Driver_; }
  EFI_HANDLE Controller() const { return Controller_; }

  struct Interface {
    EFI_DRIVER_HEALTH_PROTOCOL Protocol;
    EmulatedHealthDriver *Owner;
  };
  Platform &P;

 private:
  Interface Interface_{};
  EFI_HANDLE Driver_ = nullptr;
  EFI_HANDLE Controller_ = nullptr;
};

// Attaches a health driver to the controller (the platform owns it).
EmulatedHealthDriver &AddRepairableController(Platform &P, EFI_HANDLE Controller);

}  // namespace emu

#endif  // EMU_HEALTH_DRIVER_HEALTH_H
