/*
 * Answers the USB I/O protocol for an emulated device from its UsbDeviceDesc and links the device
 * to its volumes in the handle database. AddUsbIo creates the device and attaches it to the
 * platform; the constructor fills the protocol's three function members and installs it on the
 * device handle. Each call finds its device again through the Interface block around the protocol.
 * LinkVolume is a separate step, called once the volume handle exists.
 */
#include "emu/usb/UsbIo.h"

#include <cstring>

#include "efi/Guids.h"
#include "emu/PlatformImpl.h"

namespace emu {

namespace {

// Only the address counts: it is the key under which the device is attached to the platform.
const char kUsbTag = 0;
// The platform's partition driver handle carries this marker.
const EFI_GUID kPartitionDriverGuid = {0x3F0C8E21, 0x5B6A, 0x4C19, {0x9D, 0x42, 0x7E, 0x15, 0xA8, 0x0B, 0x63, 0xC4}};
UINT8 kMarker = 0;
UINT8 kDiskIoStandIn = 0;

// The cast works because Protocol is the first member of Interface, so both share one address;
// keep it first.
EmulatedUsbDevice *OwnerOf(EFI_USB_IO_PROTOCOL *This) {
  return This == nullptr ? nullptr : reinterpret_cast<EmulatedUsbDevice::Interface *>(This)->Owner;
}

EFI_STATUS EFIAPI GetDeviceDescriptor(EFI_USB_IO_PROTOCOL *This, EFI_USB_DEVICE_DESCRIPTOR *Descriptor) {
  Services::Cur().Log("UsbIo.UsbGetDeviceDescriptor");
  EmulatedUsbDevice *Owner = OwnerOf(This);
  if (Owner == nullptr || Descriptor == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Fields not set below stay zero, so the manufacturer and product string indexes report no
  // string.
  std::memset(Descriptor, 0, sizeof(*Descriptor));
  Descriptor->Length = sizeof(*Descriptor);
  Descriptor->DescriptorType = 1;
  Descriptor->BcdUSB = 0x0200;
  Descriptor->DeviceClass = Owner->Desc().DeviceClass;
  Descriptor->DeviceSubClass = Owner->Desc().DeviceSubClass;
  Descriptor->DeviceProtocol = Owner->Desc().DeviceProtocol;
  Descriptor->MaxPacketSize0 = 64;
  Descriptor->IdVendor = Owner->Desc().VendorId;
  Descriptor->IdProduct = Owner->Desc().ProductId;
  // Index 3 must match the StringId that GetStringDescriptor accepts; 0 tells the caller there is
  // no serial string.
  Descriptor->StrSerialNumber = Owner->Desc().Serial.empty() ? 0 : 3;
  Descriptor->NumConfigurations = 1;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI GetSupportedLanguages(EFI_USB_IO_PROTOCOL *This, UINT16 **Table, UINT16 *Size) {
  EmulatedUsbDevice *Owner = OwnerOf(This);
  if (Owner == nullptr || Table == nullptr || Size == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Table = Owner->Languages;
  *Size = sizeof(Owner->Languages);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI GetStringDescriptor(EFI_USB_IO_PROTOCOL *This, UINT16 LangId, UINT8 StringId, CHAR16 **String) {
  EmulatedUsbDevice *Owner = OwnerOf(This);
  if (Owner == nullptr || String == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (LangId != 0x0409 || StringId != 3 || Owner->Desc().Serial.empty()) {
    return EFI_NOT_FOUND;
  }
  const std::u16string &Serial = Owner->Desc().Serial;
  // The caller gets its own pool copy with the terminator: a serial of 4 characters takes (4 + 1)
  // * 2 = 10 bytes.
  auto *Copy = static_cast<CHAR16 *>(Services::Cur().PoolForAnswer((Serial.size() + 1) * sizeof(CHAR16)));
  if (Copy == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  std::memcpy(Copy, Serial.c_str(), (Serial.size() + 1) * sizeof(CHAR16));
  *String = Copy;
  return EFI_SUCCESS;
}

}  // namespace

EmulatedUsbDevice::EmulatedUsbDevice(Platform &P, EFI_HANDLE Device, const UsbDeviceDesc &Desc)
    : P_(P), Device_(Device), Desc_(Desc) {
  Interface_.Protocol.UsbGetDeviceDescriptor = GetDeviceDescriptor;
  Interface_.Protocol.UsbGetSupportedLanguages = GetSupportedLanguages;
  Interface_.Protocol.UsbGetStringDescriptor = GetStringDescriptor;
  Interface_.Owner = this;
  P_.InstallProtocol(Device_, gEfiUsbIoProtocolGuid, &Interface_.Protocol);
}

bool EmulatedUsbDevice::LinkVolume(EFI_HANDLE Volume) {
  EFI_BOOT_SERVICES *Bs = P_.BootServices();
  VOID *DiskIo = nullptr;
  if (Bs->HandleProtocol(Device_, &gEfiDiskIoProtocolGuid, &DiskIo) != EFI_SUCCESS) {
    P_.InstallProtocol(Device_, gEfiDiskIoProtocolGuid, &kDiskIoStandIn);
  }
  // One driver handle is made on the first link and reused as the agent for later volumes of this
  // device.
  if (PartitionDriver_ == nullptr) {
    PartitionDriver_ = P_.InstallProtocol(nullptr, kPartitionDriverGuid, &kMarker);
  }
  return Bs->OpenProtocol(Device_, &gEfiDiskIoProtocolGuid, &DiskIo, PartitionDriver_, Volume,
                          EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER) == EFI_SUCCESS;
}

EmulatedUsbDevice &AddUsbIo(Platform &P, EFI_HANDLE Device, const UsbDeviceDesc &Desc) {
  auto Usb = std::make_shared<EmulatedUsbDevice>(P, Device, Desc);
  // The reference is taken before the move empties Usb; the device itself stays where it is on the
  // heap.
  EmulatedUsbDevice &Ref = *Usb;
  Services::Of(P).Attachments.emplace_back(&kUsbTag, std::move(Usb));
  return Ref;
}

}  // namespace emu
