// A compact one-line text of a device path, for the driver-health list of setup.
#ifndef BOOT_DEVICE_PATH_TEXT_H
#define BOOT_DEVICE_PATH_TEXT_H

#include "efi/Uefi.h"
#include "efi/Protocol/DevicePath.h"

// The longest text (characters without the terminator); further text is cut.
#define SHORT_DEVICE_PATH_TEXT_CHARS 511

// The texts of the path's nodes in path order, for instance "PCI(1F|2)\" for a PCI node,
// "USB(3,0)\", "HD(Part1,Sig8C3A29F1)", a file path's own text followed by "\", nothing for
// ACPI and end nodes, "|" between instances joined by a node of type byte 0xFF, and
// "DevicePath(Type %x, SubType %x)" for nodes without a text of their own (or too short for
// their fields). The walk ends after the end-of-path node (type 0x7F-masked, subtype 0xFF),
// at a node shorter than 4 bytes, or after 64 KiB of nodes. A new string; null for a null
// path or when the allocation fails.
CHAR16 *DevicePathToShortText(const EFI_DEVICE_PATH_PROTOCOL *Path);

#endif  // BOOT_DEVICE_PATH_TEXT_H
