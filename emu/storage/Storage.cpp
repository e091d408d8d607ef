// Emulated disks: device-path nodes, GPT layout, Block I/O, Disk I/O, Disk Info, the
// controllers' PCI I/O and names, Load File devices and removable media.
#include "emu/storage/Storage.h"

#include <algorithm>
#include <cstring>

#include "efi/Guids.h"
#include "emu/PlatformImpl.h"
#include "emu/storage/Storage_private.h"

namespace emu {

namespace {

// Its address is the key under which the platform keeps the storage state; the value is not used.
const int kStorageTag = 0;
// Disk Info interface of an AHCI (SATA) drive.
const EFI_GUID kDiskInfoAhciInterface = {0x9E498932, 0x4ABC, 0x45AF, {0xA3, 0x4D, 0x02, 0x47, 0x78, 0x7B, 0xE7, 0xC6}};

// The Put helpers store little-endian, as device paths and GPT need, whatever the host's order.
// They do not check bounds: B must already be long enough.
void Put16(std::vector<UINT8> &B, size_t At, UINT16 V) {
  B[At] = static_cast<UINT8>(V);
  B[At + 1] = static_cast<UINT8>(V >> 8);
}
void Put32(std::vector<UINT8> &B, size_t At, UINT32 V) {
  for (int I = 0; I < 4; I++) B[At + I] = static_cast<UINT8>(V >> (8 * I));
}
void Put64(std::vector<UINT8> &B, size_t At, UINT64 V) {
  for (int I = 0; I < 8; I++) B[At + I] = static_cast<UINT8>(V >> (8 * I));
}

// Writes the four-byte header common to device path nodes: type, subtype and a 16-bit length that
// counts the header itself. Length must be at least 4; the payload starts as zeros.
std::vector<UINT8> Node(UINT8 Type, UINT8 SubType, size_t Length) {
  std::vector<UINT8> B(Length, 0);
  B[0] = Type;
  B[1] = SubType;
  Put16(B, 2, static_cast<UINT16>(Length));
  return B;
}

// Takes a copy, so the caller's node list stays open for further nodes.
std::vector<UINT8> WithEnd(std::vector<UINT8> Nodes) {
  std::vector<UINT8> End = EndNode();
  Nodes.insert(Nodes.end(), End.begin(), End.end());
  return Nodes;
}

// An all-zero GUID in a partition description means "choose one"; PartitionGuid and WriteGpt fill
// in their defaults for it.
bool IsZeroGuid(const EFI_GUID &G) {
  const UINT8 *B = reinterpret_cast<const UINT8 *>(&G);
  return std::all_of(B, B + sizeof(EFI_GUID), [](UINT8 X) { return X == 0; });
}

// --- Block I/O

BlockIoBlock *BlocksOf(EFI_BLOCK_IO_PROTOCOL *This) { return reinterpret_cast<BlockIoBlock *>(This); }

// Shared by reads and writes. Missing media is reported ahead of a stale media id, and both ahead
// of faults in the arguments, so a caller can probe the media with an empty transfer.
EFI_STATUS CheckTransfer(BlockIoBlock *B, UINT32 MediaId, EFI_LBA Lba, UINTN BufferSize, VOID *Buffer) {
  if (!B->Media.MediaPresent) return EFI_NO_MEDIA;
  if (MediaId != B->Media.MediaId) return EFI_MEDIA_CHANGED;
  if (Buffer == nullptr) return EFI_INVALID_PARAMETER;
  // Callers also test for size zero and stop there, so Count below is at least 1.
  if (BufferSize == 0) return EFI_SUCCESS;
  if (BufferSize % B->Media.BlockSize != 0) return EFI_BAD_BUFFER_SIZE;
  UINT64 Count = BufferSize / B->Media.BlockSize;
  // Compares by subtraction so that a huge Lba cannot overflow the sum. With LastBlock 99 and Lba
  // 98, two blocks pass (1 > 1 is false) and three fail (2 > 1).
  if (Lba > B->Media.LastBlock || Count - 1 > B->Media.LastBlock - Lba) return EFI_INVALID_PARAMETER;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI BlkReset(EFI_BLOCK_IO_PROTOCOL *This, BOOLEAN Extended) {
  (void)Extended;
  return This == nullptr ? EFI_INVALID_PARAMETER : EFI_SUCCESS;
}

EFI_STATUS EFIAPI BlkRead(EFI_BLOCK_IO_PROTOCOL *This, UINT32 MediaId, EFI_LBA Lba, UINTN BufferSize, VOID *Buffer) {
  if (This == nullptr) return EFI_INVALID_PARAMETER;
  BlockIoBlock *B = BlocksOf(This);
  EFI_STATUS S = CheckTransfer(B, MediaId, Lba, BufferSize, Buffer);
  if (S != EFI_SUCCESS || BufferSize == 0) return S;
  EmuDisk *D = B->Disk;
  // Counts calls, not blocks.
  D->State->BlockReads++;
  UINT32 Bs = B->Media.BlockSize;
  UINT8 *Out = static_cast<UINT8 *>(Buffer);
  for (UINT64 I = 0; I < BufferSize / Bs; I++) {
    // Data is sparse and keyed by the block number on the whole disk. Block 1 of a partition
    // starting at 2048 is looked up as 2049, so disk and partition handles see the same contents.
    // Blocks absent from it read as zeros.
    auto It = D->Data.find(B->FirstLba + Lba + I);
    if (It == D->Data.end()) {
      std::memset(Out + I * Bs, 0, Bs);
    } else {
      std::memcpy(Out + I * Bs, It->second.data(), Bs);
    }
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI BlkWrite(EFI_BLOCK_IO_PROTOCOL *This, UINT32 MediaId, EFI_LBA Lba, UINTN BufferSize, VOID *Buffer) {
  if (This == nullptr) return EFI_INVALID_PARAMETER;
  BlockIoBlock *B = BlocksOf(This);
  // Comes before CheckTransfer, but only while media is present, so that an empty drive still
  // answers EFI_NO_MEDIA.
  if (B->Media.ReadOnly && B->Media.MediaPresent) return EFI_WRITE_PROTECTED;
  EFI_STATUS S = CheckTransfer(B, MediaId, Lba, BufferSize, Buffer);
  if (S != EFI_SUCCESS || BufferSize == 0) return S;
  UINT32 Bs = B->Media.BlockSize;
  const UINT8 *In = static_cast<const UINT8 *>(Buffer);
  for (UINT64 I = 0; I < BufferSize / Bs; I++) {
    // Creates the block on its first write and replaces it whole afterwards, so stored blocks keep
    // the full length that BlkRead copies.
    B->Disk->Data[B->FirstLba + Lba + I].assign(In + I * Bs, In + (I + 1) * Bs);
  }
  return EFI_SUCCESS;
}

// Writes reach Data at once, which leaves nothing to flush.
EFI_STATUS EFIAPI BlkFlush(EFI_BLOCK_IO_PROTOCOL *This) { return This == nullptr ? EFI_INVALID_PARAMETER : EFI_SUCCESS; }

// Describes a window of Blocks blocks starting at FirstLba of the disk. Blocks must not be 0, or
// LastBlock would wrap; AddDisk and PlanPartitions refuse such sizes beforehand.
void FillBlockIo(BlockIoBlock &B, EmuDisk *Disk, UINT64 FirstLba, UINT64 Blocks, bool Partition) {
  B.Proto.Revision = EFI_BLOCK_IO_PROTOCOL_REVISION3;
  // Points into the block itself, so B must not be moved or copied once this is set.
  B.Proto.Media = &B.Media;
  B.Proto.Reset = BlkReset;
  B.Proto.ReadBlocks = BlkRead;
  B.Proto.WriteBlocks = BlkWrite;
  B.Proto.FlushBlocks = BlkFlush;
  // A copy: a later change of the disk's id has to be written to each window, as InsertMedia does.
  B.Media.MediaId = Disk->MediaId;
  B.Media.RemovableMedia = Disk->Desc.Removable;
  B.Media.MediaPresent = 1;
  B.Media.LogicalPartition = Partition;
  B.Media.ReadOnly = Disk->Desc.ReadOnly;
  B.Media.BlockSize = Disk->Desc.BlockSize;
  B.Media.IoAlign = 0;
  B.Media.LastBlock = Blocks - 1;
  B.Media.LogicalBlocksPerPhysicalBlock = 1;
  B.Disk = Disk;
  B.FirstLba = FirstLba;
  B.Partition = Partition;
}

// --- Disk I/O over the Block I/O of the same handle (partial blocks read and merged).

EFI_STATUS DiskTransfer(DiskIoBlock *D, bool Write, UINT32 MediaId, UINT64 Offset, UINTN Size, VOID *Buffer) {
  BlockIoBlock *B = D->Blocks;
  if (!B->Media.MediaPresent) return EFI_NO_MEDIA;
  if (MediaId != B->Media.MediaId) return EFI_MEDIA_CHANGED;
  if (Buffer == nullptr && Size != 0) return EFI_INVALID_PARAMETER;
  if (Write && B->Media.ReadOnly) return EFI_WRITE_PROTECTED;
  UINT32 Bs = B->Media.BlockSize;
  UINT64 Total = (B->Media.LastBlock + 1) * Bs;
  // Written as a subtraction for the same reason as in CheckTransfer: Offset + Size could
  // overflow.
  if (Offset > Total || Size > Total - Offset) return EFI_INVALID_PARAMETER;
  UINT8 *Bytes = static_cast<UINT8 *>(Buffer);
  std::vector<UINT8> Block(Bs);
  UINT64 Done = 0;
  while (Done < Size) {
    // Handles one block, or part of one, per turn. With 512-byte blocks, offset 1000 and size 100
    // take 24 bytes from position 488 of block 1, then 76 bytes from the start of block 2.
    UINT64 Lba = (Offset + Done) / Bs;
    UINT64 In = (Offset + Done) % Bs;
    UINT64 Chunk = std::min<UINT64>(Bs - In, Size - Done);
    // Writes read the block too, so that the bytes around the changed part survive when the whole
    // block goes back.
    EFI_STATUS S = BlkRead(&B->Proto, MediaId, Lba, Bs, Block.data());
    if (S != EFI_SUCCESS) return S;
    if (Write) {
      std::memcpy(Block.data() + In, Bytes + Done, Chunk);
      S = BlkWrite(&B->Proto, MediaId, Lba, Bs, Block.data());
      if (S != EFI_SUCCESS) return S;
    } else {
      std::memcpy(Bytes + Done, Block.data() + In, Chunk);
    }
    Done += Chunk;
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI DiskRead(EFI_DISK_IO_PROTOCOL *This, UINT32 MediaId, UINT64 Offset, UINTN Size, VOID *Buffer) {
  if (This == nullptr) return EFI_INVALID_PARAMETER;
  return DiskTransfer(reinterpret_cast<DiskIoBlock *>(This), false, MediaId, Offset, Size, Buffer);
}
EFI_STATUS EFIAPI DiskWrite(EFI_DISK_IO_PROTOCOL *This, UINT32 MediaId, UINT64 Offset, UINTN Size, VOID *Buffer) {
  if (This == nullptr) return EFI_INVALID_PARAMETER;
  return DiskTransfer(reinterpret_cast<DiskIoBlock *>(This), true, MediaId, Offset, Size, Buffer);
}

// Blocks must belong to the same handle and outlive D, as each transfer goes through it.
void FillDiskIo(DiskIoBlock &D, BlockIoBlock *Blocks) {
  D.Proto.Revision = EFI_DISK_IO_PROTOCOL_REVISION;
  D.Proto.ReadDisk = DiskRead;
  D.Proto.WriteDisk = DiskWrite;
  D.Blocks = Blocks;
}

// --- Disk Info (WhichIde only; the rest is not supported by these drives)

EFI_STATUS EFIAPI InfoUnsupported3(EFI_DISK_INFO_PROTOCOL *, VOID *, UINT32 *) { return EFI_NOT_FOUND; }
EFI_STATUS EFIAPI InfoSense(EFI_DISK_INFO_PROTOCOL *, VOID *, UINT32 *, UINT8 *) { return EFI_NOT_FOUND; }
// The channel is signed in the description, where a negative value means no Disk Info. AddDisk
// does not install this protocol then, so the cast sees no negative number.
EFI_STATUS EFIAPI InfoWhichIde(EFI_DISK_INFO_PROTOCOL *This, UINT32 *Channel, UINT32 *Device) {
  if (This == nullptr || Channel == nullptr || Device == nullptr) return EFI_INVALID_PARAMETER;
  EmuDisk *D = reinterpret_cast<DiskInfoBlock *>(This)->Disk;
  *Channel = static_cast<UINT32>(D->Desc.DiskInfoChannel);
  *Device = D->Desc.DiskInfoDevice;
  return EFI_SUCCESS;
}

// --- PCI I/O of a controller: configuration reads of the id dword; everything else unsupported.

EFI_STATUS EFIAPI PciPoll(EFI_PCI_IO_PROTOCOL *, EFI_PCI_IO_PROTOCOL_WIDTH, UINT8, UINT64, UINT64, UINT64, UINT64,
                          UINT64 *) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI PciIoMem(EFI_PCI_IO_PROTOCOL *, EFI_PCI_IO_PROTOCOL_WIDTH, UINT8, UINT64, UINTN, VOID *) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI PciConfigRead(EFI_PCI_IO_PROTOCOL *This, EFI_PCI_IO_PROTOCOL_WIDTH Width, UINT32 Offset,
                                UINTN Count, VOID *Buffer) {
  if (This == nullptr || Buffer == nullptr) return EFI_INVALID_PARAMETER;
  // Other widths, such as the FIFO and fill forms, give 0 and are refused.
  UINTN Unit = Width == EfiPciIoWidthUint8 ? 1 : Width == EfiPciIoWidthUint16 ? 2 : Width == EfiPciIoWidthUint32 ? 4 : 0;
  if (Unit == 0) return EFI_UNSUPPORTED;
  // Dividing the remaining room avoids an overflow in Count * Unit. At offset 252 with 4-byte
  // units there is room for (256 - 252) / 4 = 1, so a count of 2 fails.
  if (Offset > 256 || Count > (256 - Offset) / Unit) return EFI_INVALID_PARAMETER;
  // An imitation of configuration space, built per call: the id sits in the first four bytes and
  // the rest reads as zero.
  UINT8 Space[256] = {};
  UINT32 Id = reinterpret_cast<PciIoBlock *>(This)->VendorDevice;
  std::memcpy(Space, &Id, 4);
  std::memcpy(Buffer, Space + Offset, Count * Unit);
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI PciConfigWrite(EFI_PCI_IO_PROTOCOL *, EFI_PCI_IO_PROTOCOL_WIDTH, UINT32, UINTN, VOID *) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI PciGetLocation(EFI_PCI_IO_PROTOCOL *This, UINTN *Seg, UINTN *Bus, UINTN *Dev, UINTN *Fn) {
  (void)This;
  if (Seg) *Seg = 0;
  if (Bus) *Bus = 0;
  if (Dev) *Dev = 0;
  if (Fn) *Fn = 0;
  return EFI_SUCCESS;
}

// --- The emulated disk driver's names: Component Name 2 answering for a disk as a child of
// its controller.

EFI_STATUS EFIAPI NameDriver(EFI_COMPONENT_NAME2_PROTOCOL *This, CHAR8 *Language, CHAR16 **Name) {
  (void)This, (void)Language;
  if (Name == nullptr) return EFI_INVALID_PARAMETER;
  // Static, because the caller keeps the pointer after the return.
  static CHAR16 Text[] = u"Emulated Disk Driver";
  *Name = Text;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI NameController(EFI_COMPONENT_NAME2_PROTOCOL *This, EFI_HANDLE Controller, EFI_HANDLE Child,
                                 CHAR8 *Language, CHAR16 **Name) {
  if (This == nullptr || Name == nullptr || Language == nullptr) return EFI_INVALID_PARAMETER;
  // Compares two characters, so both "en" and "en-US" are accepted.
  if (std::strncmp(Language, "en", 2) != 0) return EFI_UNSUPPORTED;
  // The protocol carries no link to a platform, so the current one is asked for its storage state.
  Platform *P = Platform::Current();
  StorageState *S = P != nullptr ? StorageIfAny(*P) : nullptr;
  if (S == nullptr || Child == nullptr) return EFI_UNSUPPORTED;
  for (auto &D : S->Disks) {
    // Both handles must fit the pair that AttachController recorded. A disk without a model gives
    // no name, and the search goes on.
    if (D->Handle == Child && D->Controller == Controller && !D->Desc.Model.empty()) {
      // The caller gets a bare pointer, so the text is kept in the state; each successful call
      // adds an entry.
      S->NameStore.push_back(D->Desc.Model);
      *Name = const_cast<CHAR16 *>(S->NameStore.back().c_str());
      return EFI_SUCCESS;
    }
  }
  return EFI_UNSUPPORTED;
}

// Made on first need and then reused. The same handle carries the names and acts as the agent in
// OpenProtocol calls, which is how a lookup gets from an open controller to the driver's name.
EFI_HANDLE DriverHandle(StorageState &S) {
  if (S.DriverHandle == nullptr) {
    S.Names.GetDriverName = NameDriver;
    S.Names.GetControllerName = NameController;
    static CHAR8 Languages[] = "en-US;en";
    S.Names.SupportedLanguages = Languages;
    S.DriverHandle = S.Owner->InstallProtocol(nullptr, gEfiComponentName2ProtocolGuid, &S.Names);
  }
  return S.DriverHandle;
}

// The disk's path up to and including its last PCI node (empty when it has none).
std::vector<UINT8> ControllerPrefix(const std::vector<UINT8> &Nodes) {
  // End remembers where the last PCI node stops. A SATA path of 12 + 6 + 10 bytes yields the first
  // 18; an NVMe path with two PCI nodes yields 12 + 6 + 6 = 24.
  size_t At = 0, End = 0;
  while (At + 4 <= Nodes.size()) {
    size_t Len = Nodes[At + 2] | (Nodes[At + 3] << 8);
    // A length below 4 would stall or misplace the scan, and one past the end would read outside
    // the vector. What was found up to that point still counts.
    if (Len < 4 || At + Len > Nodes.size()) break;
    if (Nodes[At] == HARDWARE_DEVICE_PATH && Nodes[At + 1] == HW_PCI_DP) End = At + Len;
    At += Len;
  }
  return std::vector<UINT8>(Nodes.begin(), Nodes.begin() + End);
}

// Gives the disk its controller handle (made once per controller path), the controller's
// PCI I/O, and opens it as the disk driver would: BY_DRIVER and BY_CHILD_CONTROLLER.
void AttachController(StorageState &S, EmuDisk &D) {
  std::vector<UINT8> Prefix = ControllerPrefix(D.Desc.DevicePath);
  // Without a PCI node there is no controller, and when the path ends in one the prefix would be
  // the disk's own path.
  if (Prefix.empty() || Prefix.size() == D.Desc.DevicePath.size()) return;
  // A reference into the map, which starts null for a new prefix. Assigning it below records the
  // controller, so later disks with the same prefix share it.
  EFI_HANDLE &Controller = S.Controllers[Prefix];
  EFI_BOOT_SERVICES *Bs = S.Owner->BootServices();
  EFI_GUID *Opened = &gEfiDevicePathProtocolGuid;
  if (Controller == nullptr) {
    Controller = S.Owner->NewHandleWithDevicePath(Prefix);
    // Decided by the disk that first brings in the controller; for later ones this block is
    // skipped.
    if (D.Desc.ControllerPciId != 0) {
      auto Pci = std::make_unique<PciIoBlock>();
      std::memset(&Pci->Proto, 0, sizeof(Pci->Proto));
      Pci->Proto.PollMem = PciPoll;
      Pci->Proto.PollIo = PciPoll;
      Pci->Proto.Mem.Read = PciIoMem;
      Pci->Proto.Mem.Write = PciIoMem;
      Pci->Proto.Io.Read = PciIoMem;
      Pci->Proto.Io.Write = PciIoMem;
      Pci->Proto.Pci.Read = PciConfigRead;
      Pci->Proto.Pci.Write = PciConfigWrite;
      Pci->Proto.GetLocation = PciGetLocation;
      Pci->VendorDevice = D.Desc.ControllerPciId;
      S.Owner->InstallProtocol(Controller, gEfiPciIoProtocolGuid, &Pci->Proto);
      S.PciIos.push_back(std::move(Pci));
    }
    VOID *Unused = nullptr;
    EFI_GUID *Guid = D.Desc.ControllerPciId != 0 ? &gEfiPciIoProtocolGuid : Opened;
    // Done once per controller, inside the creation branch, while the child open further down is
    // done for each disk.
    Bs->OpenProtocol(Controller, Guid, &Unused, DriverHandle(S), Controller, EFI_OPEN_PROTOCOL_BY_DRIVER);
  }
  D.Controller = Controller;
  VOID *Unused = nullptr;
  EFI_GUID *Guid = Opened;
  VOID *Probe = nullptr;
  // Asks the handle which protocol it has, so the child open names the same one the driver opened,
  // also for disks that found the controller already made.
  if (Bs->HandleProtocol(Controller, &gEfiPciIoProtocolGuid, &Probe) == EFI_SUCCESS) Guid = &gEfiPciIoProtocolGuid;
  // Needs D.Handle, so the disk's handle must exist before AttachController is called.
  Bs->OpenProtocol(Controller, Guid, &Unused, DriverHandle(S), D.Handle, EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER);
}

// --- GPT

struct GptPlan {
  UINT64 Start, Size;
};

// Places the partitions and checks them; false refuses the whole disk. Out receives one entry per
// description in the same order, which WriteGpt and AddDisk rely on when they index both lists
// together.
bool PlanPartitions(const DiskDesc &Desc, std::vector<GptPlan> *Out, UINT64 *FirstUsable, UINT64 *LastUsable,
                    UINT64 *EntryBlocks) {
  UINT32 Bs = Desc.BlockSize;
  // Bs & (Bs - 1) is zero just for powers of two.
  if (Bs < 512 || (Bs & (Bs - 1)) != 0) return false;
  // 128 entries of 128 bytes make 16384 bytes: 32 blocks of 512 or 4 blocks of 4096. With 512-byte
  // blocks the usable range then runs from 34 to BlockCount - 34.
  UINT64 EntBytes = 128 * 128;
  *EntryBlocks = (EntBytes + Bs - 1) / Bs;
  // Too small for two copies of the table: 72 blocks are the least at 512 bytes. Such a disk is
  // accepted if it wants no partitions.
  if (Desc.BlockCount < 2 * (*EntryBlocks) + 8) return Desc.Partitions.empty();
  *FirstUsable = 2 + *EntryBlocks;
  *LastUsable = Desc.BlockCount - 2 - *EntryBlocks;
  // One MiB in blocks: 2048 at 512 bytes, 256 at 4096. The max keeps it at 1 for blocks above 1
  // MiB, since the rounding divides by it.
  UINT64 Align = std::max<UINT64>(1, (1u << 20) / Bs);
  UINT64 Next = std::max<UINT64>(*FirstUsable, Align);
  if (Desc.Partitions.size() > 128) return false;
  for (const PartitionDesc &Ps : Desc.Partitions) {
    // A start of 0 means the next aligned block after the previous partition: Next 5000 gives 7047
    // / 2048 * 2048 = 6144. An explicit start is taken as it is, aligned or not.
    UINT64 Start = Ps.StartLba != 0 ? Ps.StartLba : (Next + Align - 1) / Align * Align;
    if (Start < *FirstUsable || Start > *LastUsable) return false;
    // A size of 0 takes the rest of the usable range, so a later partition with an automatic start
    // finds no room and the plan fails.
    UINT64 Size = Ps.SizeLba != 0 ? Ps.SizeLba : *LastUsable - Start + 1;
    if (Size == 0 || Size - 1 > *LastUsable - Start) return false;
    for (const GptPlan &G : *Out) {
      // Treats both as half-open ranges, so a partition may begin on the block where another ends.
      if (Start < G.Start + G.Size && G.Start < Start + Size) return false;
    }
    Out->push_back({Start, Size});
    Next = Start + Size;
  }
  return true;
}

// The default is built from the disk and partition numbers, so the same setup yields the same
// GUIDs on each run.
EFI_GUID PartitionGuid(const PartitionDesc &Ps, size_t DiskNumber, size_t PartNumber) {
  if (!IsZeroGuid(Ps.UniqueGuid)) return Ps.UniqueGuid;
  EFI_GUID G = {0x5A7E0000u + static_cast<UINT32>(DiskNumber), 0x0D15, 0x4B00,
                {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, static_cast<UINT8>(PartNumber)}};
  return G;
}

// Writes both copies of the table straight into Data, without Block I/O, so it works for read-only
// disks too and is not counted.
void WriteGpt(EmuDisk &D, const std::vector<GptPlan> &Plan, const std::vector<EFI_GUID> &Unique, UINT64 FirstUsable,
              UINT64 LastUsable, UINT64 EntryBlocks, size_t DiskNumber) {
  UINT32 Bs = D.Desc.BlockSize;
  UINT64 Last = D.Desc.BlockCount - 1;
  // Protective MBR
  std::vector<UINT8> Mbr(Bs, 0);
  // Offset 446 is the first partition record of an MBR. Type EE marks the disk as GPT, so tools
  // that know only the MBR see it as taken.
  Mbr[446 + 1] = 0x00;
  Mbr[446 + 2] = 0x02;
  Mbr[446 + 4] = 0xEE;
  Mbr[446 + 5] = 0xFF;
  Mbr[446 + 6] = 0xFF;
  Mbr[446 + 7] = 0xFF;
  Put32(Mbr, 446 + 8, 1);
  // The field has 32 bits, so larger disks are capped at the highest value. A disk of 262144
  // blocks stores 262143, everything after the MBR itself.
  Put32(Mbr, 446 + 12, static_cast<UINT32>(std::min<UINT64>(Last, 0xFFFFFFFFu)));
  Mbr[510] = 0x55;
  Mbr[511] = 0xAA;
  D.Data[0] = Mbr;
  // Entry array
  std::vector<UINT8> Entries(EntryBlocks * Bs, 0);
  for (size_t I = 0; I < Plan.size(); I++) {
    const PartitionDesc &Ps = D.Desc.Partitions[I];
    size_t At = I * 128;
    EFI_GUID Type = IsZeroGuid(Ps.TypeGuid) ? gEfiPartTypeSystemPartGuid : Ps.TypeGuid;
    std::memcpy(&Entries[At], &Type, 16);
    std::memcpy(&Entries[At + 16], &Unique[I], 16);
    Put64(Entries, At + 32, Plan[I].Start);
    // GPT stores the last block, not the one after it: start 2048 with size 1000 ends at 3047.
    Put64(Entries, At + 40, Plan[I].Start + Plan[I].Size - 1);
    // The name field holds 36 UTF-16 units, bytes 56 to 127 of the entry. Longer names are cut, as
    // going on would run into the next entry.
    for (size_t C = 0; C < Ps.Name.size() && C < 36; C++) Put16(Entries, At + 56 + 2 * C, Ps.Name[C]);
  }
  // Has to follow the filling of the entries. It covers the 128 * 128 bytes of the array and
  // leaves out any padding of the last block.
  UINT32 EntriesCrc = Crc32(Entries.data(), 128 * 128);
  // Builds either header. The two differ in their own position, the position of the other one and
  // where their entry array starts, so each needs its own checksum.
  auto Header = [&](UINT64 My, UINT64 Alt, UINT64 EntryLba) {
    std::vector<UINT8> H(Bs, 0);
    std::memcpy(H.data(), "EFI PART", 8);
    Put32(H, 8, 0x00010000);
    Put32(H, 12, 92);
    Put64(H, 24, My);
    Put64(H, 32, Alt);
    Put64(H, 40, FirstUsable);
    Put64(H, 48, LastUsable);
    EFI_GUID DiskGuid = {0xD15C0000u + static_cast<UINT32>(DiskNumber), 0x0E30, 0x4A00,
                         {0x90, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}};
    std::memcpy(&H[56], &DiskGuid, 16);
    Put64(H, 72, EntryLba);
    Put32(H, 80, 128);
    Put32(H, 84, 128);
    Put32(H, 88, EntriesCrc);
    // Must come last: it covers the 92 header bytes with its own field still zero, and a field
    // changed afterwards would make the header invalid.
    Put32(H, 16, Crc32(H.data(), 92));
    return H;
  };
  D.Data[1] = Header(1, Last, 2);
  // The backup sits in the last block with its entries right before it. With 262144 blocks of 512
  // bytes the header is at 262143 and the entries are at 262111 to 262142, just past the last
  // usable block 262110.
  D.Data[Last] = Header(Last, 1, Last - EntryBlocks);
  for (UINT64 B = 0; B < EntryBlocks; B++) {
    std::vector<UINT8> Block(Entries.begin() + B * Bs, Entries.begin() + (B + 1) * Bs);
    D.Data[2 + B] = Block;
    D.Data[Last - EntryBlocks + B] = Block;
  }
}

// --- Load File

EFI_STATUS EFIAPI LoadFileThunk(EFI_LOAD_FILE_PROTOCOL *This, EFI_DEVICE_PATH_PROTOCOL *FilePath, BOOLEAN BootPolicy,
                                UINTN *BufferSize, VOID *Buffer) {
  if (This == nullptr || BufferSize == nullptr) return EFI_INVALID_PARAMETER;
  LoadFileBlock *B = reinterpret_cast<LoadFileBlock *>(This);
  // A device without a handler answers that there is no file.
  return B->Handler ? B->Handler(FilePath, BootPolicy, BufferSize, Buffer) : EFI_NOT_FOUND;
}

// Accepts the handle of a disk or of one of its partitions. Part is written only on a partition
// match, so callers set it to null first and read null as "the disk itself or nothing".
EmuDisk *DiskOf(StorageState &S, EFI_HANDLE Handle, EmuPartition **Part = nullptr) {
  for (auto &D : S.Disks) {
    if (D->Handle == Handle) return D.get();
    for (auto &Pt : D->Partitions) {
      if (Pt->Handle == Handle) {
        if (Part != nullptr) *Part = Pt.get();
        return D.get();
      }
    }
  }
  return nullptr;
}

}  // namespace

// Creates the state on first use and attaches it to the platform, which shares its ownership. The
// returned reference stays good while the attachment does.
StorageState &StorageOf(Platform &P) {
  auto &I = Services::Of(P);
  void *Found = I.FindAttachment(&kStorageTag);
  if (Found != nullptr) return *static_cast<StorageState *>(Found);
  auto State = std::make_shared<StorageState>();
  State->Owner = &P;
  I.Attachments.emplace_back(&kStorageTag, State);
  return *State;
}

// Lookup without creation: returns null on a platform where no storage was added, so plain queries
// leave it unchanged.
StorageState *StorageIfAny(Platform &P) {
  return static_cast<StorageState *>(Services::Of(P).FindAttachment(&kStorageTag));
}

// --- Node builders

std::vector<UINT8> AcpiPciRootNode(UINT32 Uid) {
  std::vector<UINT8> B = Node(ACPI_DEVICE_PATH, ACPI_DP, 12);
  Put32(B, 4, 0x0A0341D0);  // EISA PNP0A03
  Put32(B, 8, Uid);
  return B;
}

// The node stores the function before the device, the reverse of the parameters.
std::vector<UINT8> PciNode(UINT8 Device, UINT8 Function) {
  std::vector<UINT8> B = Node(HARDWARE_DEVICE_PATH, HW_PCI_DP, 6);
  B[4] = Function;
  B[5] = Device;
  return B;
}

std::vector<UINT8> SataNode(UINT16 HbaPort, UINT16 MultiplierPort, UINT16 Lun) {
  std::vector<UINT8> B = Node(MESSAGING_DEVICE_PATH, MSG_SATA_DP, 10);
  Put16(B, 4, HbaPort);
  Put16(B, 6, MultiplierPort);
  Put16(B, 8, Lun);
  return B;
}

std::vector<UINT8> UsbNode(UINT8 ParentPort, UINT8 Interface) {
  std::vector<UINT8> B = Node(MESSAGING_DEVICE_PATH, MSG_USB_DP, 6);
  B[4] = ParentPort;
  B[5] = Interface;
  return B;
}

std::vector<UINT8> NvmeNode(UINT32 NamespaceId, UINT64 Eui64) {
  std::vector<UINT8> B = Node(MESSAGING_DEVICE_PATH, MSG_NVME_NAMESPACE_DP, 16);
  Put32(B, 4, NamespaceId);
  Put64(B, 8, Eui64);
  return B;
}

// Four header bytes, a 32-byte address field and the interface type make 37. A 6-byte address
// leaves 26 zero bytes, and anything beyond 32 is dropped.
std::vector<UINT8> MacNode(const std::vector<UINT8> &Mac, UINT8 IfType) {
  std::vector<UINT8> B = Node(MESSAGING_DEVICE_PATH, MSG_MAC_ADDR_DP, 37);
  for (size_t I = 0; I < Mac.size() && I < 32; I++) B[4 + I] = Mac[I];
  B[36] = IfType;
  return B;
}

// Start and size are in blocks. Signature has to be the partition's unique GUID from the GPT
// entry, since a short-form path is matched to a partition through it; AddDisk passes the same
// value to both.
std::vector<UINT8> HardDriveNode(UINT32 PartitionNumber, UINT64 StartLba, UINT64 SizeLba, const EFI_GUID &Signature) {
  std::vector<UINT8> B = Node(MEDIA_DEVICE_PATH, MEDIA_HARDDRIVE_DP, 42);
  Put32(B, 4, PartitionNumber);
  Put64(B, 8, StartLba);
  Put64(B, 16, SizeLba);
  std::memcpy(&B[24], &Signature, 16);
  B[40] = 2;  // GPT
  B[41] = 2;  // GUID signature
  return B;
}

// FilePathNode is the platform's own (emu/Platform.cpp).

std::vector<UINT8> Join(std::initializer_list<std::vector<UINT8>> Nodes) {
  // Adds no end node, so results can be joined again or passed on as a DevicePath, to which
  // AddDisk appends the end itself.
  std::vector<UINT8> Out;
  for (const auto &N : Nodes) Out.insert(Out.end(), N.begin(), N.end());
  return Out;
}

std::vector<UINT8> SataControllerPath(UINT16 Port) {
  return Join({AcpiPciRootNode(0), PciNode(0x11, 0), SataNode(Port)});
}

// Slot 0 gives device 1, function 1 on the root and device 0, function 0 behind it. The slot also
// goes into the low end of the EUI-64, so drives in different slots differ there too.
std::vector<UINT8> NvmeControllerPath(UINT8 Slot) {
  return Join({AcpiPciRootNode(0), PciNode(static_cast<UINT8>(1 + Slot), 1), PciNode(0, 0),
               NvmeNode(1, 0x0011223344556600ULL + Slot)});
}

std::vector<UINT8> UsbControllerPath(UINT8 Port) { return Join({AcpiPciRootNode(0), PciNode(0x14, 0), UsbNode(Port)}); }

// --- Disks

DiskHandles AddDisk(Platform &P, const DiskDesc &Desc) {
  DiskHandles Out;
  std::vector<GptPlan> Plan;
  UINT64 FirstUsable = 0, LastUsable = 0, EntryBlocks = 0;
  // Everything that can be refused is checked before the state is touched, so a bad description
  // returns empty handles and leaves nothing behind.
  if (Desc.BlockCount == 0 || !PlanPartitions(Desc, &Plan, &FirstUsable, &LastUsable, &EntryBlocks)) return Out;
  StorageState &S = StorageOf(P);
  auto Disk = std::make_unique<EmuDisk>();
  // Stays valid when Disk is moved into the list at the end, as the object itself remains in place
  // on the heap. The protocol blocks hold pointers into it.
  EmuDisk &D = *Disk;
  D.State = &S;
  D.Desc = Desc;
  D.Path = WithEnd(Desc.DevicePath);
  // The count before this disk is added; it makes the default GUIDs differ from disk to disk.
  size_t DiskNumber = S.Disks.size();
  std::vector<EFI_GUID> Unique;
  for (size_t I = 0; I < Plan.size(); I++) Unique.push_back(PartitionGuid(Desc.Partitions[I], DiskNumber, I + 1));
  // Without partitions no table is written, and the disk reads as zeros until something is stored.
  if (!Plan.empty()) WriteGpt(D, Plan, Unique, FirstUsable, LastUsable, EntryBlocks, DiskNumber);

  FillBlockIo(D.Blocks, &D, 0, Desc.BlockCount, false);
  FillDiskIo(D.Bytes, &D.Blocks);
  D.Handle = P.NewHandleWithDevicePath(Desc.DevicePath);
  P.InstallProtocol(D.Handle, gEfiBlockIoProtocolGuid, &D.Blocks.Proto);
  P.InstallProtocol(D.Handle, gEfiDiskIoProtocolGuid, &D.Bytes.Proto);
  if (Desc.DiskInfoChannel >= 0) {
    D.Info.Proto.Interface = kDiskInfoAhciInterface;
    D.Info.Proto.Inquiry = InfoUnsupported3;
    D.Info.Proto.Identify = InfoUnsupported3;
    D.Info.Proto.SenseData = InfoSense;
    D.Info.Proto.WhichIde = InfoWhichIde;
    D.Info.Disk = &D;
    P.InstallProtocol(D.Handle, gEfiDiskInfoProtocolGuid, &D.Info.Proto);
  }
  AttachController(S, D);

  for (size_t I = 0; I < Plan.size(); I++) {
    const PartitionDesc &Ps = Desc.Partitions[I];
    auto Part = std::make_unique<EmuPartition>();
    std::vector<UINT8> Nodes = Desc.DevicePath;
    // Partition numbers start at 1, while the plan and the GUID list are indexed from 0.
    std::vector<UINT8> Hd = HardDriveNode(static_cast<UINT32>(I + 1), Plan[I].Start, Plan[I].Size, Unique[I]);
    Nodes.insert(Nodes.end(), Hd.begin(), Hd.end());
    Part->Path = WithEnd(Nodes);
    // Uses the disk's block store with the partition's start as offset, so blocks written here
    // also show through the whole-disk handle.
    FillBlockIo(Part->Blocks, &D, Plan[I].Start, Plan[I].Size, true);
    FillDiskIo(Part->Bytes, &Part->Blocks);
    Part->Handle = P.NewHandleWithDevicePath(Nodes);
    P.InstallProtocol(Part->Handle, gEfiBlockIoProtocolGuid, &Part->Blocks.Proto);
    P.InstallProtocol(Part->Handle, gEfiDiskIoProtocolGuid, &Part->Bytes.Proto);
    // Without a host folder the partition offers block and byte access but no file system.
    if (!Ps.HostFolder.empty()) {
      auto V = std::make_unique<EmuVolume>();
      V->State = &S;
      V->Disk = &D;
      V->Folder = Ps.HostFolder;
      V->Label = Ps.VolumeLabel;
      // Read-only media makes its volumes read-only whatever the partition says.
      V->ReadOnly = Ps.ReadOnlyVolume || Desc.ReadOnly;
      V->SizeBytes = Plan[I].Size * Desc.BlockSize;
      V->BlockSize = Desc.BlockSize;
      FillSimpleFileSystem(*V);
      P.InstallProtocol(Part->Handle, gEfiSimpleFileSystemProtocolGuid, &V->Sfs.Proto);
      // Kept in step with the protocol's presence: OpenVolume refuses while it is false, and eject
      // and insert use it to avoid removing or installing twice.
      V->Installed = true;
      Part->Volume = std::move(V);
    }
    Out.Partitions.push_back(Part->Handle);
    D.Partitions.push_back(std::move(Part));
  }
  Out.Disk = D.Handle;
  // Lookups by handle and the controller names search this list, so they see the disk from here
  // on.
  S.Disks.push_back(std::move(Disk));
  return Out;
}

EFI_HANDLE AddHostFolderVolume(Platform &P, const std::string &Folder, const std::u16string &Label, bool Removable,
                               const std::vector<UINT8> &ControllerPath) {
  StorageState &S = StorageOf(P);
  DiskDesc Desc;
  Desc.Removable = Removable;
  // An explicit path wins and leaves the port counters alone; otherwise each new volume takes the
  // next free number of its kind.
  if (!ControllerPath.empty()) {
    Desc.DevicePath = ControllerPath;
  } else if (Removable) {
    Desc.DevicePath = UsbControllerPath(S.NextUsbPort++);
  } else {
    Desc.DevicePath = SataControllerPath(S.NextSataPort++);
  }
  Desc.BlockCount = 0x40000;  // 128 MiB
  PartitionDesc Ps;
  Ps.HostFolder = Folder;
  Ps.VolumeLabel = Label;
  Desc.Partitions.push_back(Ps);
  DiskHandles H = AddDisk(P, Desc);
  // The partition's handle, which carries the file system, not the disk's. Null means AddDisk
  // refused the description.
  return H.Partitions.empty() ? nullptr : H.Partitions[0];
}

EFI_HANDLE AddUsbStick(Platform &P, const std::string &Folder, const std::u16string &Label, UINT8 Port) {
  return AddHostFolderVolume(P, Folder, Label, true, UsbControllerPath(Port));
}

EFI_HANDLE AddLoadFileDevice(Platform &P, const std::vector<UINT8> &DevicePath, LoadFileHandler Handler) {
  StorageState &S = StorageOf(P);
  auto B = std::make_unique<LoadFileBlock>();
  B->Proto.LoadFile = LoadFileThunk;
  B->Handler = std::move(Handler);
  EFI_HANDLE H = P.NewHandleWithDevicePath(DevicePath);
  // A null handle is passed on to the caller. The protocol is not installed in that case, because
  // installing on null would create a new handle without the path.
  if (H != nullptr) P.InstallProtocol(H, gEfiLoadFileProtocolGuid, &B->Proto);
  // The protocol structure lives inside B, so the state has to keep B for as long as the handle
  // may be used.
  S.LoadFiles.push_back(std::move(B));
  return H;
}

EFI_HANDLE AddLoadFileDevice(Platform &P, const std::vector<UINT8> &DevicePath, std::vector<UINT8> FileBytes) {
  // Shared, so that copies of the handler use one buffer instead of duplicating the file.
  auto Bytes = std::make_shared<std::vector<UINT8>>(std::move(FileBytes));
  return AddLoadFileDevice(P, DevicePath,
                           [Bytes](EFI_DEVICE_PATH_PROTOCOL *, BOOLEAN, UINTN *Size, VOID *Buffer) -> EFI_STATUS {
                             // A null buffer counts as a size query even with a large size, so the
                             // usual first call gets the length back.
                             if (Buffer == nullptr || *Size < Bytes->size()) {
                               *Size = Bytes->size();
                               return EFI_BUFFER_TOO_SMALL;
                             }
                             std::memcpy(Buffer, Bytes->data(), Bytes->size());
                             *Size = Bytes->size();
                             return EFI_SUCCESS;
                           });
}

// --- Media

bool EjectMedia(Platform &P, EFI_HANDLE Handle) {
  StorageState *S = StorageIfAny(P);
  EmuDisk *D = S != nullptr ? DiskOf(*S, Handle) : nullptr;
  // Fixed disks and drives already empty are refused. The handle may name a partition, but the
  // whole disk is ejected.
  if (D == nullptr || !D->Desc.Removable || !D->Present) return false;
  D->Present = false;
  D->Blocks.Media.MediaPresent = 0;
  for (auto &Pt : D->Partitions) {
    // Block I/O stays installed on the handles and answers EFI_NO_MEDIA from now on; just the file
    // system protocol is taken away.
    Pt->Blocks.Media.MediaPresent = 0;
    if (Pt->Volume && Pt->Volume->Installed) {
      // Open files are marked before the protocol goes, so anything that runs during the removal
      // already finds them dead.
      InvalidateVolumeFiles(*Pt->Volume);
      P.BootServices()->UninstallProtocolInterface(Pt->Handle, &gEfiSimpleFileSystemProtocolGuid,
                                                   &Pt->Volume->Sfs.Proto);
      Pt->Volume->Installed = false;
    }
  }
  return true;
}

bool InsertMedia(Platform &P, EFI_HANDLE Handle) {
  StorageState *S = StorageIfAny(P);
  EmuDisk *D = S != nullptr ? DiskOf(*S, Handle) : nullptr;
  if (D == nullptr || D->Present) return false;
  D->Present = true;
  // A new id makes callers with the old one get EFI_MEDIA_CHANGED: after a change from 4 to 5 a
  // read with 4 fails. The stored blocks and the host folders are the same as before the eject.
  D->MediaId++;
  D->Blocks.Media.MediaPresent = 1;
  D->Blocks.Media.MediaId = D->MediaId;
  for (auto &Pt : D->Partitions) {
    Pt->Blocks.Media.MediaPresent = 1;
    // Each partition has its own media record, so updating the disk's alone would leave partition
    // reads failing.
    Pt->Blocks.Media.MediaId = D->MediaId;
    if (Pt->Volume && !Pt->Volume->Installed) {
      P.InstallProtocol(Pt->Handle, gEfiSimpleFileSystemProtocolGuid, &Pt->Volume->Sfs.Proto);
      Pt->Volume->Installed = true;
    }
  }
  return true;
}

// Stores the handle unchecked and creates the storage state if there is none yet.
void SetBootDevice(Platform &P, EFI_HANDLE Volume) { StorageOf(P).Boot = Volume; }

EFI_HANDLE BootDevice(Platform &P) {
  StorageState *S = StorageIfAny(P);
  return S != nullptr ? S->Boot : nullptr;
}

// The result includes the end node. An unknown handle gives an empty vector.
std::vector<UINT8> StorageDevicePath(Platform &P, EFI_HANDLE Handle) {
  StorageState *S = StorageIfAny(P);
  if (S == nullptr) return {};
  EmuPartition *Part = nullptr;
  EmuDisk *D = DiskOf(*S, Handle, &Part);
  if (D == nullptr) return {};
  return Part != nullptr ? Part->Path : D->Path;
}

std::string VolumeFolder(Platform &P, EFI_HANDLE Volume) {
  StorageState *S = StorageIfAny(P);
  if (S == nullptr) return {};
  EmuPartition *Part = nullptr;
  // The returned disk is not needed: Part stays null for a disk handle or an unknown one, and both
  // give an empty string, as does a partition without a volume.
  DiskOf(*S, Volume, &Part);
  return Part != nullptr && Part->Volume ? Part->Volume->Folder : std::string();
}

size_t OpenFileCount(Platform &P) {
  StorageState *S = StorageIfAny(P);
  return S != nullptr ? S->OpenFiles : 0;
}

// Byte access adds one for each block it touches, and that includes writes, since DiskTransfer
// reads every block before changing it.
size_t BlockReadCount(Platform &P) {
  StorageState *S = StorageIfAny(P);
  return S != nullptr ? S->BlockReads : 0;
}

}  // namespace emu
