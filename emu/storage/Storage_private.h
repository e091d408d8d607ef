// The emulated storage's inner state, shared by its files.
#ifndef EMU_STORAGE_STORAGE_PRIVATE_H
#define EMU_STORAGE_STORAGE_PRIVATE_H

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "efi/Protocol/ComponentName.h"
#include "efi/Protocol/DiskInfo.h"
#include "efi/Protocol/PciIo.h"
#include "emu/storage/Storage.h"

namespace emu {

struct StorageState;
struct EmuDisk;
struct EmuVolume;

// The protocol blocks: each begins with the protocol so that This leads back to its owner.
struct BlockIoBlock {
  EFI_BLOCK_IO_PROTOCOL Proto;
  EFI_BLOCK_IO_MEDIA Media;
  EmuDisk *Disk;
  UINT64 FirstLba;  // 0 for the whole disk
  bool Partition;
};

struct DiskIoBlock {
  EFI_DISK_IO_PROTOCOL Proto;
  BlockIoBlock *Blocks;
};

struct SfsBlock {
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL Proto;
  EmuVolume *Volume;
};

struct DiskInfoBlock {
  EFI_DISK_INFO_PROTOCOL Proto;
  EmuDisk *Disk;
};

// Closes (forgets) the open files of a volume that goes away (HostFolderFs.cpp).
void ForgetVolumeFiles(EmuVolume &Volume);

struct EmuVolume {
  ~EmuVolume() { ForgetVolumeFiles(*this); }
  StorageState *State = nullptr;
  EmuDisk *Disk = nullptr;
  std::string Folder;
  std::u16string Label;
  bool ReadOnly = false;
  bool Installed = false;
  UINT64 SizeBytes = 0;
  UINT32 BlockSize = 512;
  SfsBlock Sfs{};
};

struct EmuPartition {
  EFI_HANDLE Handle = nullptr;
  std::vector<UINT8> Path;  // with end node
  BlockIoBlock Blocks{};
  DiskIoBlock Bytes{};
  std::unique_ptr<EmuVolume> Volume;
};

struct EmuDisk {
  StorageState *State = nullptr;
  EFI_HANDLE Handle = nullptr;
  std::vector<UINT8> Path;  // with end node
  DiskDesc Desc;
  UINT32 MediaId = 1;
  bool Present = true;
  BlockIoBlock Blocks{};
  DiskIoBlock Bytes{};
  DiskInfoBlock Info{};
  std::map<UINT64, std::vector<UINT8>> Data;  // written blocks
  std::vector<std::unique_ptr<EmuPartition>> Partitions;
  EFI_HANDLE Controller = nullptr;
};

struct PciIoBlock {
  EFI_PCI_IO_PROTOCOL Proto;
  UINT32 VendorDevice;
};

struct LoadFileBlock {
  EFI_LOAD_FILE_PROTOCOL Proto;
  LoadFileHandler Handler;
};

struct StorageState {
  Platform *Owner = nullptr;
  std::vector<std::unique_ptr<EmuDisk>> Disks;
  std::vector<std::unique_ptr<LoadFileBlock>> LoadFiles;
  std::vector<std::unique_ptr<PciIoBlock>> PciIos;
  std::map<std::vector<UINT8>, EFI_HANDLE> Controllers;  // controller path (no end node) -> handle
  EFI_HANDLE DriverHandle = nullptr;                     // the emulated disk driver (names)
  EFI_COMPONENT_NAME2_PROTOCOL Names{};
  std::vector<std::u16string> NameStore;
  EFI_HANDLE Boot = nullptr;
  UINT16 NextSataPort = 0;
  UINT8 NextUsbPort = 1;
  size_t OpenFiles = 0;
  size_t BlockReads = 0;
};

StorageState &StorageOf(Platform &P);
StorageState *StorageIfAny(Platform &P);

// The Simple File System of a volume (HostFolderFs.cpp).
void FillSimpleFileSystem(EmuVolume &Volume);
// Closes every open file of the volume (media removed).
void InvalidateVolumeFiles(EmuVolume &Volume);

}  // namespace emu

#endif  // EMU_STORAGE_STORAGE_PRIVATE_H
