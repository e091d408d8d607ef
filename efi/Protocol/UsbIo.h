// EFI_USB_IO_PROTOCOL: the members a boot manager reads to identify a USB device (its
// device descriptor, supported languages and string descriptors); the transfer members
// keep their places in the table.
#ifndef EFI_PROTOCOL_USB_IO_H
#define EFI_PROTOCOL_USB_IO_H

#include "efi/Uefi.h"

#pragma pack(push, 1)
struct EFI_USB_DEVICE_DESCRIPTOR {
  UINT8  Length;
  UINT8  DescriptorType;
  UINT16 BcdUSB;
  UINT8  DeviceClass;
  UINT8  DeviceSubClass;
  UINT8  DeviceProtocol;
  UINT8  MaxPacketSize0;
  UINT16 IdVendor;
  UINT16 IdProduct;
  UINT16 BcdDevice;
  UINT8  StrManufacturer;
  UINT8  StrProduct;
  UINT8  StrSerialNumber;
  UINT8  NumConfigurations;
};
#pragma pack(pop)
static_assert(sizeof(EFI_USB_DEVICE_DESCRIPTOR) == 18, "USB device descriptor");

struct EFI_USB_IO_PROTOCOL {
  VOID *UsbControlTransfer;
  VOID *UsbBulkTransfer;
  VOID *UsbAsyncInterruptTransfer;
  VOID *UsbSyncInterruptTransfer;
  VOID *UsbIsochronousTransfer;
  VOID *UsbAsyncIsochronousTransfer;
  EFI_STATUS (EFIAPI *UsbGetDeviceDescriptor)(EFI_USB_IO_PROTOCOL *This, EFI_USB_DEVICE_DESCRIPTOR *Descriptor);
  VOID *UsbGetConfigDescriptor;
  VOID *UsbGetInterfaceDescriptor;
  VOID *UsbGetEndpointDescriptor;
  // A new pool string (the caller frees it) for string descriptor StringId in LangId.
  EFI_STATUS (EFIAPI *UsbGetStringDescriptor)(EFI_USB_IO_PROTOCOL *This, UINT16 LangId, UINT8 StringId,
                                              CHAR16 **String);
  // The device's language ids (the table belongs to the protocol) and their size in bytes.
  EFI_STATUS (EFIAPI *UsbGetSupportedLanguages)(EFI_USB_IO_PROTOCOL *This, UINT16 **LangIdTable,
                                                UINT16 *TableSize);
  VOID *UsbPortReset;
};
static_assert(__builtin_offsetof(EFI_USB_IO_PROTOCOL, UsbGetDeviceDescriptor) == 6 * 8, "USB I/O member order");
static_assert(__builtin_offsetof(EFI_USB_IO_PROTOCOL, UsbGetStringDescriptor) == 10 * 8, "USB I/O member order");
static_assert(sizeof(EFI_USB_IO_PROTOCOL) == 13 * 8, "USB I/O members");

#endif  // EFI_PROTOCOL_USB_IO_H
