// USB I/O on a USB device handle: the device descriptor, one language (US English) and the
// serial-number string; the transfer members are absent. A mass-storage device's volumes
// are linked to it as a partition driver does: the device's Disk I/O is opened
// BY_CHILD_CONTROLLER for each volume handle.
#ifndef EMU_USB_USB_IO_H
#define EMU_USB_USB_IO_H

#include <string>

#include "efi/Uefi.h"
#include "efi/Protocol/UsbIo.h"
#include "emu/Platform.h"

namespace emu {

struct UsbDeviceDesc {
  UINT16 VendorId = 0x0781;
  UINT16 ProductId = 0x5567;
  UINT8 DeviceClass = 0;        // 0: given by the interface (mass storage sticks)
  UINT8 DeviceSubClass = 0;
  UINT8 DeviceProtocol = 0;
  std::u16string Serial;        // empty: the device has no serial-number string
};

class EmulatedUsbDevice {
 public:
  EmulatedUsbDevice(Platform &P, EFI_HANDLE Device, const UsbDeviceDesc &Desc);
  EFI_HANDLE Device() const { return Device_; }
  const UsbDeviceDesc &Desc() const { return Desc_; }
  // Records the volume as a child of the device's Disk I/O (installed on the device when absent).
  bool LinkVolume(EFI_HANDLE Volume);

  struct Interface {
    EFI_USB_IO_PROTOCOL Protocol;
    EmulatedUsbDevice *Owner;
  };
  UINT16 Languages[1] = {0x0409};

 private:
  Platform &P_;
  Interface Interface_{};
  EFI_HANDLE Device_;
  EFI_HANDLE PartitionDriver_ = nullptr;
  UsbDeviceDesc Desc_;
};

// Installs USB I/O on the device handle (the platform owns the device).
EmulatedUsbDevice &AddUsbIo(Platform &P, EFI_HANDLE Device, const UsbDeviceDesc &Desc);

}  // namespace emu

#endif  // EMU_USB_USB_IO_H
