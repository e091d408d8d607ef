// The demo board's drives: a SATA SSD on the chipset's first port with an EFI system
// partition (the boot device) and a data partition, an NVMe SSD in the first M.2 slot, a
// removable USB stick and a network boot agent (Load File). The volumes' files live in
// folders under one host folder, made here:
//
//   <Root>/esp/EFI/BOOT/BOOTX64.EFI              the removable-media loader
//   <Root>/esp/EFI/Demo/Boot/bootmgfw.efi        the default boot option's loader
//   <Root>/nvme/                                 empty
//   <Root>/usb/EFI/BOOT/BOOTX64.EFI              the stick's loader
//
// The loader files hold a few placeholder bytes; the images that run for them are the
// boot-image registry's (emu/bootimages).
#ifndef EMU_STORAGE_DEMO_STORAGE_H
#define EMU_STORAGE_DEMO_STORAGE_H

#include <string>
#include <vector>

#include "emu/storage/Storage.h"

namespace emu {

struct DemoDrives {
  EFI_HANDLE SataDisk = nullptr;
  EFI_HANDLE EspVolume = nullptr;   // the boot device
  EFI_HANDLE DataPartition = nullptr;
  EFI_HANDLE NvmeVolume = nullptr;
  EFI_HANDLE UsbVolume = nullptr;
  EFI_HANDLE Network = nullptr;     // Load File
  // Short-form (hard-drive node + file) path of the default loader, with end node.
  std::vector<UINT8> DefaultLoaderShortPath;
};

// Makes the folders and adds the drives. Returns empty handles when a folder cannot be made.
DemoDrives AddDemoDrives(Platform &P, const std::string &Root);

// Writes Boot0000 "Windows Boot Manager" (the short loader path), Boot0001 "UEFI: USB Stick"
// (the stick's full path) and Boot0002 "UEFI: PXE IPv4" (the network agent's path), and
// BootOrder 0000, 0001, 0002, unless a BootOrder exists already.
void WriteDemoBootOptions(Platform &P, const DemoDrives &Drives);

}  // namespace emu

#endif  // EMU_STORAGE_DEMO_STORAGE_H
