/*
 * Builds the demo board's storage and the boot variables that point at it. AddDemoDrives writes
 * small placeholder loaders into host folders, then registers a SATA disk, an NVMe disk, a USB
 * stick and a network boot device backed by them. The handles it returns, with a ready-made short
 * device path, are the input of WriteDemoBootOptions, so it has to run first. A null handle means
 * that device was not made, and its boot option is left out.
 */
#include "emu/storage/DemoStorage.h"

#include <filesystem>
#include <fstream>

#include "efi/Guids.h"
#include "emu/VariableStore.h"

namespace emu {

namespace fs = std::filesystem;

namespace {

// Replaces an existing file. The folder error is dropped on purpose: if the folder is missing,
// opening the file fails and the result is false.
bool WriteFile(const fs::path &Path, const std::string &Bytes) {
  std::error_code Ec;
  fs::create_directories(Path.parent_path(), Ec);
  std::ofstream Out(Path, std::ios::binary);
  Out << Bytes;
  return static_cast<bool>(Out);
}

// Appends the 4-byte end node, whose length field is 4, 0 in little-endian order. Nodes is a copy,
// so the caller's bytes stay open for more nodes.
std::vector<UINT8> EndOf(std::vector<UINT8> Nodes) {
  Nodes.insert(Nodes.end(), {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0});
  return Nodes;
}

// Packs a UEFI load option: attributes (4 bytes), path length (2), description in UTF-16 with a
// zero terminator, then the path, all little-endian. Description "AB" with a bare 4-byte end node
// gives 4 + 2 + 4 + 2 + 4 = 16 bytes. Path must stay below 65536 bytes to fit its length field.
std::vector<UINT8> LoadOption(UINT32 Attributes, const std::u16string &Description, const std::vector<UINT8> &Path) {
  std::vector<UINT8> B = {static_cast<UINT8>(Attributes), static_cast<UINT8>(Attributes >> 8),
                          static_cast<UINT8>(Attributes >> 16), static_cast<UINT8>(Attributes >> 24),
                          static_cast<UINT8>(Path.size()), static_cast<UINT8>(Path.size() >> 8)};
  for (char16_t C : Description) B.insert(B.end(), {static_cast<UINT8>(C), static_cast<UINT8>(C >> 8)});
  B.insert(B.end(), {0, 0});
  B.insert(B.end(), Path.begin(), Path.end());
  return B;
}

}  // namespace

DemoDrives AddDemoDrives(Platform &P, const std::string &Root) {
  DemoDrives D;
  fs::path Base(Root);
  if (!WriteFile(Base / "esp" / "EFI" / "BOOT" / "BOOTX64.EFI", "MZ demo removable loader") ||
      !WriteFile(Base / "esp" / "EFI" / "Demo" / "Boot" / "bootmgfw.efi", "MZ demo boot manager") ||
      !WriteFile(Base / "usb" / "EFI" / "BOOT" / "BOOTX64.EFI", "MZ demo usb loader")) {
    return D;
  }
  std::error_code Ec;
  fs::create_directories(Base / "nvme", Ec);

  // SATA SSD on the chipset controller (device 0 function 1 behind the bridge at 2.1), port 0.
  DiskDesc Sata;
  Sata.DevicePath = Join({AcpiPciRootNode(0), PciNode(2, 1), PciNode(0, 1), SataNode(0)});
  Sata.BlockCount = 0x3A386030;  // 500 GB of 512-byte blocks
  Sata.Model = u"DemoDisk SATA SSD 500GB   ";
  Sata.DiskInfoChannel = 0;
  Sata.ControllerPciId = 0x43C81022;
  PartitionDesc Esp;
  Esp.SizeLba = 0x32000;  // 100 MiB
  Esp.HostFolder = (Base / "esp").string();
  Esp.VolumeLabel = u"SYSTEM";
  PartitionDesc Data;
  Data.Name = u"Basic data partition";
  Data.TypeGuid = {0xEBD0A0A2, 0xB9E5, 0x4433, {0x87, 0xC0, 0x68, 0xB6, 0xB7, 0x26, 0x99, 0xC7}};
  // The order fixes the indexes read below: partition 0 is the EFI system partition, 1 the data
  // partition.
  Sata.Partitions = {Esp, Data};
  DiskHandles S = AddDisk(P, Sata);
  if (S.Partitions.size() != 2) return D;
  D.SataDisk = S.Disk;
  D.EspVolume = S.Partitions[0];
  D.DataPartition = S.Partitions[1];

  DiskDesc Nvme;
  Nvme.DevicePath = NvmeControllerPath(0);
  Nvme.BlockCount = 0x77E1A8B0;  // 1 TB
  Nvme.Model = u"DemoDisk NVMe SSD 1TB";
  Nvme.DiskInfoChannel = 0;
  Nvme.ControllerPciId = 0x501A15B7;
  PartitionDesc NvmePart;
  NvmePart.HostFolder = (Base / "nvme").string();
  NvmePart.VolumeLabel = u"DATA";
  NvmePart.TypeGuid = Data.TypeGuid;
  Nvme.Partitions = {NvmePart};
  DiskHandles N = AddDisk(P, Nvme);
  // Unlike the SATA disk, this one is optional: without a partition NvmeVolume stays null and the
  // setup goes on.
  if (!N.Partitions.empty()) D.NvmeVolume = N.Partitions[0];

  D.UsbVolume = AddUsbStick(P, (Base / "usb").string(), u"USB STICK", 3);
  D.Network = AddLoadFileDevice(
      P, Join({AcpiPciRootNode(0), PciNode(1, 2), PciNode(0, 0), MacNode({0x04, 0xD4, 0xC4, 0x12, 0x34, 0x56})}),
      std::vector<UINT8>{'M', 'Z'});
  SetBootDevice(P, D.EspVolume);

  std::vector<UINT8> Full = StorageDevicePath(P, D.EspVolume);
  // Cuts out the 42-byte hard drive node that sits just before the 4-byte end node; in a 100-byte
  // path that is bytes 54 to 95. This relies on the partition node being the last one. The short
  // path starts at the partition and so does not depend on the controller it hangs from.
  std::vector<UINT8> Hd(Full.end() - 4 - 42, Full.end() - 4);
  D.DefaultLoaderShortPath = EndOf(Join({Hd, FilePathNode(u"\\EFI\\Demo\\Boot\\bootmgfw.efi")}));
  return D;
}

void WriteDemoBootOptions(Platform &P, const DemoDrives &Drives) {
  VariableStore &V = P.Variables();
  // Non-volatile (1), boot service access (2) and runtime access (4) together.
  const UINT32 Attributes = 7;
  if (Drives.EspVolume != nullptr) {
    V.Set(u"Boot0000", gEfiGlobalVariableGuid, Attributes,
          LoadOption(1, u"Windows Boot Manager", Drives.DefaultLoaderShortPath));
  }
  if (Drives.UsbVolume != nullptr) {
    V.Set(u"Boot0001", gEfiGlobalVariableGuid, Attributes,
          LoadOption(1, u"UEFI: USB Stick", StorageDevicePath(P, Drives.UsbVolume)));
  }
  if (Drives.Network != nullptr) {
    std::vector<UINT8> Path;
    VOID *Interface = nullptr;
    if (P.BootServices()->HandleProtocol(Drives.Network, &gEfiDevicePathProtocolGuid, &Interface) == EFI_SUCCESS) {
      const UINT8 *Bytes = static_cast<const UINT8 *>(Interface);
      size_t Size = 0;
      // The interface carries no total size, so the nodes are walked up to and including the end
      // node. Length bytes 2A 00 mean 42. A length below 4 could not be a node and stops the walk,
      // and no new node is read near or past 4096 bytes.
      while (Size + 4 <= 4096) {
        size_t Len = Bytes[Size + 2] | (Bytes[Size + 3] << 8);
        bool End = (Bytes[Size] & 0x7F) == END_DEVICE_PATH_TYPE && Bytes[Size + 1] == END_ENTIRE_DEVICE_PATH_SUBTYPE;
        if (Len < 4) break;
        Size += Len;
        if (End) break;
      }
      Path.assign(Bytes, Bytes + Size);
      V.Set(u"Boot0002", gEfiGlobalVariableGuid, Attributes, LoadOption(1, u"UEFI: PXE IPv4", Path));
    }
  }
  // An order loaded from a variable store file is kept. The default is three little-endian 16-bit
  // numbers: 0, 1, 2.
  if (!V.Exists(u"BootOrder", gEfiGlobalVariableGuid)) {
    V.Set(u"BootOrder", gEfiGlobalVariableGuid, Attributes, {0, 0, 1, 0, 2, 0});
  }
}

}  // namespace emu
