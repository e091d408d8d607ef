// The emulated Device Path To Text protocol.
//
// Texts follow the UEFI device path text forms: PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)/
// HD(1,MBR,0x12345678,0x800,0x100000). Nodes: PCI, PC card, memory-mapped, controller and
// vendor hardware nodes; ACPI (PciRoot, PcieRoot, Floppy, Keyboard, Serial, ParallelPort,
// Acpi, AcpiAdr); ATA, SCSI, USB, vendor, MAC, SATA and NVMe messaging nodes; hard drive,
// CD-ROM, vendor, file path, media protocol, Fv and FvFile media nodes; BBS. Other nodes get
// the generic forms HardwarePath/AcpiPath/Msg/MediaPath/BbsPath(subtype,data) or
// Path(type,subtype,data). Instances are separated by ','. A node shorter than its header,
// or a path longer than 64 KiB, gives no text (NULL). Strings come from the pool of the
// current platform.
#ifndef EMU_MISC_DEVICE_PATH_TEXT_H
#define EMU_MISC_DEVICE_PATH_TEXT_H

#include <string>

#include "efi/Uefi.h"
#include "efi/Protocol/DevicePath.h"
#include "efi/Protocol/DevicePathToText.h"
#include "emu/Platform.h"

namespace emu {

// Installs Device Path To Text on a new handle and returns the handle.
EFI_HANDLE InstallDevicePathToText(Platform &Platform);
EFI_DEVICE_PATH_TO_TEXT_PROTOCOL *DevicePathToTextInterface();

// The texts as host strings; false when the path or node is malformed.
bool DeviceNodeToString(const EFI_DEVICE_PATH_PROTOCOL *Node, bool DisplayOnly, bool AllowShortcuts,
                        std::string *Text);
bool DevicePathToString(const EFI_DEVICE_PATH_PROTOCOL *Path, bool DisplayOnly, bool AllowShortcuts,
                        std::string *Text);

}  // namespace emu

#endif  // EMU_MISC_DEVICE_PATH_TEXT_H
