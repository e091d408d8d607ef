// The emulated storage: GPT disks, Block I/O and Disk I/O, host-folder volumes, removable
// media and Load File devices.
#include <cstring>
#include <filesystem>
#include <fstream>

#include "emu/storage/Storage.h"
#include "tests/emu/notify_probe.h"

namespace {

namespace fs = std::filesystem;

// Runs the emulated storage devices against a real folder on the host. SetUp builds a small folder
// tree for each test, the test adds a volume, disk or load-file device on top of it, and the
// helpers fetch the protocols from the resulting handle. Results are checked on both sides where
// that matters: through the emulated protocols and in the host's files or the disk's raw blocks.
// Opened files have to be closed or deleted again, since several tests end by checking that the
// count of open files is zero.
class StorageTest : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    // Process id and test name make the folder unique, so tests that run in parallel do not share
    // files.
    Root = fs::temp_directory_path() / ("am4-storage-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an interrupted run may have left under the same name, as leftovers would show up
    // in the directory listing.
    fs::remove_all(Root);
    fs::create_directories(Root / "EFI" / "Boot");
    // The stream is a temporary and closes at the end of the statement, so the contents are
    // written out before a volume reads them.
    std::ofstream(Root / "EFI" / "Boot" / "bootx64.efi") << "MZ-image";
    std::ofstream(Root / "readme.txt") << "hello";
  }
  void TearDown() override {
    fs::remove_all(Root);
    PlatformTest::TearDown();
  }
  template <typename T>
  T *Get(EFI_HANDLE H, EFI_GUID &G) {
    // Returns null when the handle lacks the protocol, which tests use to show that one is absent.
    // The cast is unchecked: T must be the type that belongs to G.
    VOID *I = nullptr;
    return BS()->HandleProtocol(H, &G, &I) == EFI_SUCCESS ? static_cast<T *>(I) : nullptr;
  }
  // Null stands for a missing file system as well as for a failed open. The caller owns the
  // returned root and has to close it.
  EFI_FILE_PROTOCOL *OpenRoot(EFI_HANDLE Volume) {
    auto *Sfs = Get<EFI_SIMPLE_FILE_SYSTEM_PROTOCOL>(Volume, gEfiSimpleFileSystemProtocolGuid);
    EFI_FILE_PROTOCOL *R = nullptr;
    if (Sfs == nullptr || Sfs->OpenVolume(Sfs, &R) != EFI_SUCCESS) return nullptr;
    return R;
  }
  fs::path Root;
};

TEST_F(StorageTest, AVolumeReadsItsFolderWithNamesMatchedRegardlessOfCase) {
  EFI_HANDLE V = emu::AddHostFolderVolume(P(), Root.string(), u"BOOTDISK", false);
  ASSERT_NE(V, nullptr);
  EFI_FILE_PROTOCOL *R = OpenRoot(V);
  ASSERT_NE(R, nullptr);
  EFI_FILE_PROTOCOL *F = nullptr;
  // The host file is named bootx64.efi in lower case, so this open depends on matching without
  // regard to case.
  ASSERT_EQ(R->Open(R, &F, const_cast<CHAR16 *>(u"\\EFI\\BOOT\\BOOTX64.EFI"), EFI_FILE_MODE_READ, 0), EFI_SUCCESS);
  char Buf[32] = {};
  UINTN Size = sizeof(Buf);
  ASSERT_EQ(F->Read(F, &Size, Buf), EFI_SUCCESS);
  // Read does not terminate the text, so the string is built with the returned size.
  EXPECT_EQ(std::string(Buf, Size), "MZ-image");
  // The root directory and the file, both still open.
  EXPECT_EQ(emu::OpenFileCount(P()), 2u);
  EXPECT_EQ(F->Close(F), EFI_SUCCESS);

  // ".." never leaves the volume; a missing name is not found.
  EXPECT_EQ(R->Open(R, &F, const_cast<CHAR16 *>(u"..\\..\\readme.txt"), EFI_FILE_MODE_READ, 0), EFI_SUCCESS);
  F->Close(F);
  EXPECT_EQ(R->Open(R, &F, const_cast<CHAR16 *>(u"\\nothing.bin"), EFI_FILE_MODE_READ, 0), EFI_NOT_FOUND);

  // The label through both info types; the root lists its two entries, then ends.
  CHAR16 Label[32] = {};
  Size = sizeof(Label);
  ASSERT_EQ(R->GetInfo(R, &gEfiFileSystemVolumeLabelInfoIdGuid, &Size, Label), EFI_SUCCESS);
  EXPECT_EQ(std::u16string(Label), u"BOOTDISK");
  Size = 0;
  ASSERT_EQ(R->GetInfo(R, &gEfiFileSystemInfoGuid, &Size, nullptr), EFI_BUFFER_TOO_SMALL);
  // The label has 8 characters and a terminator, so 9 units of 2 bytes follow the fixed part.
  EXPECT_EQ(Size, SIZE_OF_EFI_FILE_SYSTEM_INFO + 2 * 9u);
  std::vector<std::u16string> Names;
  for (;;) {
    // The buffer is read as an EFI_FILE_INFO, whose 64-bit fields need this alignment.
    alignas(8) UINT8 Info[256];
    Size = sizeof(Info);
    // Each read of a directory returns one entry, and a size of 0 marks the end. Size is set anew
    // each time because the call overwrites it.
    ASSERT_EQ(R->Read(R, &Size, Info), EFI_SUCCESS);
    if (Size == 0) break;
    Names.push_back(reinterpret_cast<EFI_FILE_INFO *>(Info)->FileName);
  }
  EXPECT_EQ(Names, (std::vector<std::u16string>{u"EFI", u"readme.txt"}));
  R->Close(R);
  EXPECT_EQ(emu::OpenFileCount(P()), 0u);
}

TEST_F(StorageTest, FilesAreCreatedWrittenAndDeletedInTheHostFolder) {
  EFI_HANDLE V = emu::AddUsbStick(P(), Root.string(), u"STICK", 3);
  EFI_FILE_PROTOCOL *R = OpenRoot(V);
  ASSERT_NE(R, nullptr);
  EFI_FILE_PROTOCOL *F = nullptr;
  // Creating a file needs write access too; read and create alone are refused.
  EXPECT_EQ(R->Open(R, &F, const_cast<CHAR16 *>(u"shot.bmp"), EFI_FILE_MODE_READ | EFI_FILE_MODE_CREATE, 0),
            EFI_INVALID_PARAMETER);
  ASSERT_EQ(R->Open(R, &F, const_cast<CHAR16 *>(u"shot.bmp"),
                    EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE | EFI_FILE_MODE_CREATE, 0),
            EFI_SUCCESS);
  char Data[] = "BM12";
  UINTN Size = 4;
  ASSERT_EQ(F->Write(F, &Size, Data), EFI_SUCCESS);
  F->Close(F);
  // Reads the file with the host's own stream, past the emulated file system, to prove that the
  // data reached the folder.
  std::ifstream In(Root / "shot.bmp");
  std::string Text((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
  EXPECT_EQ(Text, "BM12");
  ASSERT_EQ(R->Open(R, &F, const_cast<CHAR16 *>(u"SHOT.BMP"), EFI_FILE_MODE_READ, 0), EFI_SUCCESS);
  Size = 4;
  EXPECT_EQ(F->Write(F, &Size, Data), EFI_ACCESS_DENIED) << "opened for reading";
  // Delete closes the handle even when it may not remove the file. Hence there is no Close here,
  // the file can be opened again below, and the count at the end is still zero.
  EXPECT_EQ(F->Delete(F), EFI_WARN_DELETE_FAILURE);
  ASSERT_EQ(R->Open(R, &F, const_cast<CHAR16 *>(u"SHOT.BMP"), EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE, 0),
            EFI_SUCCESS);
  EXPECT_EQ(F->Delete(F), EFI_SUCCESS);
  EXPECT_FALSE(fs::exists(Root / "shot.bmp"));
  R->Close(R);
  EXPECT_EQ(emu::OpenFileCount(P()), 0u);
}

TEST_F(StorageTest, ADiskCarriesAValidGptAndPartitionsWithHardDriveNodes) {
  emu::DiskDesc Desc;
  Desc.DevicePath = emu::SataControllerPath(2);
  // 0x10000 blocks are numbered 0 to 0xFFFF, which is the LastBlock checked below.
  Desc.BlockCount = 0x10000;
  emu::PartitionDesc A;
  A.SizeLba = 0x2000;
  A.HostFolder = Root.string();
  // Has no host folder, so it becomes a partition with block access but without a file system.
  emu::PartitionDesc B;
  B.Name = u"data";
  Desc.Partitions = {A, B};
  emu::DiskHandles H = emu::AddDisk(P(), Desc);
  ASSERT_NE(H.Disk, nullptr);
  ASSERT_EQ(H.Partitions.size(), 2u);

  auto *Disk = Get<EFI_BLOCK_IO_PROTOCOL>(H.Disk, gEfiBlockIoProtocolGuid);
  ASSERT_NE(Disk, nullptr);
  EXPECT_FALSE(Disk->Media->LogicalPartition);
  EXPECT_EQ(Disk->Media->LastBlock, 0xFFFFu);
  // Block 1 holds the GPT header, right after the protective MBR in block 0.
  std::vector<UINT8> Lba1(512);
  ASSERT_EQ(Disk->ReadBlocks(Disk, Disk->Media->MediaId, 1, 512, Lba1.data()), EFI_SUCCESS);
  EXPECT_EQ(std::memcmp(Lba1.data(), "EFI PART", 8), 0);
  UINT32 Crc = 0;
  std::memcpy(&Crc, &Lba1[16], 4);
  // The header's checksum covers its own field as zero. The stored value is therefore saved first
  // and the field cleared before the 92 header bytes are summed.
  std::memset(&Lba1[16], 0, 4);
  UINT32 Computed = 0;
  ASSERT_EQ(BS()->CalculateCrc32(Lba1.data(), 92, &Computed), EFI_SUCCESS);
  EXPECT_EQ(Crc, Computed);
  // Two blocks starting at the last one would run past the end of the disk. The next call fails
  // for another reason: 100 bytes are not a whole number of blocks.
  EXPECT_EQ(Disk->ReadBlocks(Disk, Disk->Media->MediaId, 0xFFFF, 1024, Lba1.data()), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Disk->ReadBlocks(Disk, Disk->Media->MediaId, 0, 100, Lba1.data()), EFI_BAD_BUFFER_SIZE);

  auto *Part = Get<EFI_BLOCK_IO_PROTOCOL>(H.Partitions[0], gEfiBlockIoProtocolGuid);
  ASSERT_NE(Part, nullptr);
  EXPECT_TRUE(Part->Media->LogicalPartition);
  EXPECT_EQ(Part->Media->LastBlock, 0x1FFFu);
  EXPECT_EQ(Get<VOID>(H.Partitions[1], gEfiSimpleFileSystemProtocolGuid), nullptr) << "no folder, no file system";

  // The partition's path ends in its hard-drive node; Disk I/O writes land in the disk's blocks.
  std::vector<UINT8> Path = emu::StorageDevicePath(P(), H.Partitions[0]);
  ASSERT_GE(Path.size(), 46u);
  // Counted from the back: 4 bytes of end node, then the 42 bytes of the hard-drive node. This is
  // why the path must have at least 46 bytes.
  const UINT8 *Hd = Path.data() + Path.size() - 4 - 42;
  EXPECT_EQ(Hd[0], MEDIA_DEVICE_PATH);
  EXPECT_EQ(Hd[1], MEDIA_HARDDRIVE_DP);
  UINT64 Start = 0;
  // The first block of the partition stands 8 bytes into the node, after the header and the
  // partition number.
  std::memcpy(&Start, Hd + 8, 8);
  EXPECT_EQ(Start, 2048u);
  auto *Bytes = Get<EFI_DISK_IO_PROTOCOL>(H.Partitions[0], gEfiDiskIoProtocolGuid);
  char Text[] = "across";
  // Offset 509 puts three bytes into the partition's first block and three into the second. The
  // write must change parts of both, and the read through the whole disk finds it at the
  // partition's start.
  ASSERT_EQ(Bytes->WriteDisk(Bytes, Part->Media->MediaId, 509, 6, Text), EFI_SUCCESS);
  std::vector<UINT8> Two(1024);
  ASSERT_EQ(Disk->ReadBlocks(Disk, Disk->Media->MediaId, Start, 1024, Two.data()), EFI_SUCCESS);
  EXPECT_EQ(std::memcmp(Two.data() + 509, "across", 6), 0);

  // Overlapping partitions are refused.
  emu::DiskDesc Bad = Desc;
  Bad.Partitions[0].StartLba = 4096;
  Bad.Partitions[1].StartLba = 4100;
  EXPECT_EQ(emu::AddDisk(P(), Bad).Disk, nullptr);
}

TEST_F(StorageTest, EjectedMediaFailsReadsAndLosesItsFileSystemUntilInserted) {
  EFI_HANDLE V = emu::AddUsbStick(P(), Root.string(), u"STICK", 1);
  EFI_FILE_PROTOCOL *R = OpenRoot(V);
  ASSERT_NE(R, nullptr);
  auto *Blocks = Get<EFI_BLOCK_IO_PROTOCOL>(V, gEfiBlockIoProtocolGuid);
  // Saved before the media changes, since the check after the insert needs the old id.
  UINT32 Id = Blocks->Media->MediaId;
  EXPECT_TRUE(Blocks->Media->RemovableMedia);
  ASSERT_TRUE(emu::EjectMedia(P(), V));
  std::vector<UINT8> Block(512);
  EXPECT_EQ(Blocks->ReadBlocks(Blocks, Id, 0, 512, Block.data()), EFI_NO_MEDIA);
  // The file system goes away with the media, while Block I/O stays on the handle to report that
  // there is none.
  EXPECT_EQ(Get<VOID>(V, gEfiSimpleFileSystemProtocolGuid), nullptr);
  UINTN Size = 0;
  EXPECT_EQ(R->Read(R, &Size, nullptr), EFI_NO_MEDIA);
  // A file left open over the eject can no longer be read but can still be closed, so its owner is
  // able to clean up.
  EXPECT_EQ(R->Close(R), EFI_SUCCESS);
  ASSERT_TRUE(emu::InsertMedia(P(), V));
  // The media is back, yet the id is the one from before the eject. A caller must read the new id
  // from Media before it can go on.
  EXPECT_EQ(Blocks->ReadBlocks(Blocks, Id, 0, 512, Block.data()), EFI_MEDIA_CHANGED);
  EXPECT_NE(Get<VOID>(V, gEfiSimpleFileSystemProtocolGuid), nullptr);
  EXPECT_FALSE(emu::EjectMedia(P(), emu::AddHostFolderVolume(P(), Root.string(), u"FIXED", false)))
      << "fixed media stays";
}

TEST_F(StorageTest, ALoadFileDeviceAsksForTheSizeFirst) {
  EFI_HANDLE H = emu::AddLoadFileDevice(P(), emu::Join({emu::AcpiPciRootNode(), emu::PciNode(0x1C, 0),
                                                      emu::MacNode({0, 0x11, 0x22, 0x33, 0x44, 0x55})}),
                                        std::vector<UINT8>{1, 2, 3});
  auto *Lf = Get<EFI_LOAD_FILE_PROTOCOL>(H, gEfiLoadFileProtocolGuid);
  ASSERT_NE(Lf, nullptr);
  UINTN Size = 0;
  EXPECT_EQ(Lf->LoadFile(Lf, nullptr, 1, &Size, nullptr), EFI_BUFFER_TOO_SMALL);
  // The size query sets Size to the 3 bytes needed, and the next call passes the same variable on
  // as the capacity of Out.
  EXPECT_EQ(Size, 3u);
  UINT8 Out[3] = {};
  EXPECT_EQ(Lf->LoadFile(Lf, nullptr, 1, &Size, Out), EFI_SUCCESS);
  EXPECT_EQ(Out[2], 3);
}

}  // namespace
