// Emulated storage: disks with Block I/O and Disk I/O, GPT partitions, file-system volumes
// over host folders, removable USB media and Load File devices.
//
// A disk gets a handle with its device path (the controller nodes given), Block I/O
// (LogicalPartition FALSE) and Disk I/O; its blocks hold a protective MBR and a GPT (header
// and entry array with valid CRCs, backup at the end) describing its partitions. Every
// partition gets a child handle: the disk's path plus a hard-drive node (GPT signature =
// the partition's unique GUID), Block I/O (LogicalPartition TRUE) and Disk I/O over its
// range, and, when it has a host folder, the Simple File System protocol. The volume's
// files are the folder's files ("\" separated names, matched without regard to case as on
// FAT); writes go to the host folder. The blocks of a disk are kept sparse in memory:
// blocks never written read as zeros.
//
// Removable media: EjectMedia makes MediaPresent FALSE (reads then fail with
// EFI_NO_MEDIA, the volume's protocols are uninstalled); InsertMedia puts it back with a
// new MediaId and reinstalls them.
//
// All objects live as long as the platform (they are attached to it).
#ifndef EMU_STORAGE_STORAGE_H
#define EMU_STORAGE_STORAGE_H

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "efi/Uefi.h"
#include "efi/Protocol/BlockIo.h"
#include "efi/Protocol/DevicePath.h"
#include "efi/Protocol/DiskIo.h"
#include "efi/Protocol/LoadFile.h"
#include "efi/Protocol/SimpleFileSystem.h"
#include "emu/Platform.h"

namespace emu {

// --- Device-path node builders (node bytes without an end node). Append them to build a path.
std::vector<UINT8> AcpiPciRootNode(UINT32 Uid = 0);                 // PciRoot(Uid), HID PNP0A03
std::vector<UINT8> PciNode(UINT8 Device, UINT8 Function);
std::vector<UINT8> SataNode(UINT16 HbaPort, UINT16 MultiplierPort = 0xFFFF, UINT16 Lun = 0);
std::vector<UINT8> UsbNode(UINT8 ParentPort, UINT8 Interface = 0);
std::vector<UINT8> NvmeNode(UINT32 NamespaceId, UINT64 Eui64);
std::vector<UINT8> MacNode(const std::vector<UINT8> &Mac, UINT8 IfType = 1);  // 32-byte address field
std::vector<UINT8> HardDriveNode(UINT32 PartitionNumber, UINT64 StartLba, UINT64 SizeLba,
                                 const EFI_GUID &Signature);  // GPT signature type
std::vector<UINT8> FilePathNode(const std::u16string &Name);     // the name with its terminator
std::vector<UINT8> Join(std::initializer_list<std::vector<UINT8>> Nodes);

// The usual controller paths of the demo board.
std::vector<UINT8> SataControllerPath(UINT16 Port);        // PciRoot(0)/Pci(0x11,0)/Sata(Port,0xFFFF,0)
std::vector<UINT8> NvmeControllerPath(UINT8 Slot = 0);     // PciRoot(0)/Pci(1+Slot,1)/Pci(0,0)/NVMe(1,..)
std::vector<UINT8> UsbControllerPath(UINT8 Port);          // PciRoot(0)/Pci(0x14,0)/USB(Port,0)

// One partition of a disk. Start 0 places it after the previous one (1 MiB aligned).
struct PartitionDesc {
  UINT64 StartLba = 0;
  UINT64 SizeLba = 0;                 // 0: the rest of the disk
  EFI_GUID TypeGuid{};                // zero: the EFI system partition type
  EFI_GUID UniqueGuid{};              // zero: made from the disk's and partition's number
  std::u16string Name = u"EFI system partition";
  std::string HostFolder;             // empty: no file system on this partition
  std::u16string VolumeLabel;         // what the volume reports (label info and FS info)
  bool ReadOnlyVolume = false;
};

struct DiskDesc {
  std::vector<UINT8> DevicePath;      // controller nodes (without end node)
  UINT32 BlockSize = 512;
  UINT64 BlockCount = 0x200000;       // 1 GiB of 512-byte blocks
  bool Removable = false;
  bool ReadOnly = false;
  std::vector<PartitionDesc> Partitions;
  // The drive's model as the emulated disk driver names it (Component Name 2 of the driver
  // that manages the disk's controller, asked for the disk as its child). Empty: no name.
  std::u16string Model;
  // Disk Info on the disk handle (interface AHCI) with WhichIde answering these; -1: none.
  INT32 DiskInfoChannel = -1;
  UINT32 DiskInfoDevice = 0;
  // The PCI vendor and device id (device << 16 | vendor) that the PCI I/O of the disk's
  // controller answers at configuration offset 0. The controller handle carries the disk's
  // path up to its last PCI node; 0: that handle gets no PCI I/O.
  UINT32 ControllerPciId = 0;
};

// Handles of an added disk: the disk itself and one per partition, in order.
struct DiskHandles {
  EFI_HANDLE Disk = nullptr;
  std::vector<EFI_HANDLE> Partitions;
};

// Adds a disk with its partitions. Returns empty handles (Disk nullptr) when the description is
// inconsistent (partitions overlapping or outside the disk, block size not a power of two).
DiskHandles AddDisk(Platform &P, const DiskDesc &Desc);

// A one-partition disk whose volume is the host folder: the usual way to give a test a file
// system. ControllerPath empty: a SATA path on the next free port (a USB path when
// Removable). Returns the volume (partition) handle, or nullptr.
EFI_HANDLE AddHostFolderVolume(Platform &P, const std::string &Folder, const std::u16string &Label,
                               bool Removable, const std::vector<UINT8> &ControllerPath = {});

// A removable USB stick on the given port holding the host folder.
EFI_HANDLE AddUsbStick(Platform &P, const std::string &Folder, const std::u16string &Label, UINT8 Port);

// A Load File device (a network boot agent, say): the handler is asked for the file of a
// path (BufferSize and Buffer as in the protocol).
using LoadFileHandler = std::function<EFI_STATUS(EFI_DEVICE_PATH_PROTOCOL *FilePath, BOOLEAN BootPolicy,
                                                 UINTN *BufferSize, VOID *Buffer)>;
EFI_HANDLE AddLoadFileDevice(Platform &P, const std::vector<UINT8> &DevicePath, LoadFileHandler Handler);
// A Load File device that hands out the given bytes for any path.
EFI_HANDLE AddLoadFileDevice(Platform &P, const std::vector<UINT8> &DevicePath, std::vector<UINT8> FileBytes);

// Removable media of the disk or partition handle (its disk's media): see the header comment.
bool EjectMedia(Platform &P, EFI_HANDLE DiskOrPartition);
bool InsertMedia(Platform &P, EFI_HANDLE DiskOrPartition);

// The boot device: the volume the platform booted from (what the demo board's default boot
// option points at). Set by the board; nullptr until then.
void SetBootDevice(Platform &P, EFI_HANDLE Volume);
EFI_HANDLE BootDevice(Platform &P);

// The full device path bytes (with end node) of a storage handle, or empty.
std::vector<UINT8> StorageDevicePath(Platform &P, EFI_HANDLE Handle);
// The host folder behind a volume handle, or empty.
std::string VolumeFolder(Platform &P, EFI_HANDLE Volume);

// Counters for tests: files opened and not yet closed on all volumes, Block I/O reads.
size_t OpenFileCount(Platform &P);
size_t BlockReadCount(Platform &P);

}  // namespace emu

#endif  // EMU_STORAGE_STORAGE_H
