// Launching boot options against emulated volumes, boot images, a health driver, the CSM
// and the Key#### hot keys.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "boot/Handshake.h"
#include "boot/LaunchBoot.h"
#include "boot/LegacyOrder.h"
#include "boot/ModuleEntry.h"
#include "boot/PostHotKeys.h"
#include "boot/BootFlow.h"
#include "efi/Guids.h"
#include "efi/Protocol/BlockIo.h"
#include "efi/Protocol/DevicePath.h"
#include "efi/Protocol/SimpleFileSystem.h"
#include "efi/Protocol/UsbIo.h"
#include "efi/Protocol/SimpleTextOut.h"
#include "emu/KeyCodeInput.h"
#include "emu/TextConsole.h"
#include "emu/VariableStore.h"
#include "emu/bootimages/BootImages.h"
#include "emu/health/DriverHealth.h"
#include "emu/legacy/LegacyBios.h"
#include "emu/usb/UsbIo.h"
#include "setup_model/InputTypes.h"
#include "setup_model/Commit.h"
#include "setup_model/HelperLib.h"
#include "tests/common/CaseName.h"
#include "tests/common/PlatformTest.h"

namespace {

using Bytes = std::vector<UINT8>;

// Joins the parts as they are and adds no end node, so a caller that needs a complete device path
// passes kEnd as the last part.
Bytes Cat(std::initializer_list<Bytes> Parts) {
  Bytes Out;
  for (const auto &P : Parts) Out.insert(Out.end(), P.begin(), P.end());
  return Out;
}

// Builds a file path node: a 4-byte header, the name as little-endian UTF-16 and a terminating
// zero character. The length covers all of it; the six characters of \a.efi give 4 + 2 * 7 = 18
// bytes.
Bytes FileNode(const std::u16string &Name) {
  UINT16 Length = static_cast<UINT16>(4 + 2 * (Name.size() + 1));
  Bytes Node = {MEDIA_DEVICE_PATH, MEDIA_FILEPATH_DP, static_cast<UINT8>(Length), static_cast<UINT8>(Length >> 8)};
  for (char16_t C : Name) {
    Node.push_back(static_cast<UINT8>(C));
    Node.push_back(static_cast<UINT8>(C >> 8));
  }
  Node.push_back(0);
  Node.push_back(0);
  return Node;
}

// The signature is 16 rising bytes from SignatureByte on, so two partitions differ as soon as
// their start bytes differ. Just the low byte of the partition number is stored, and the start and
// size fields stay 0.
Bytes HdNode(UINT32 Partition, UINT8 SignatureByte) {
  Bytes Node(42, 0);
  Node[0] = MEDIA_DEVICE_PATH;
  Node[1] = MEDIA_HARDDRIVE_DP;
  Node[2] = 42;
  Node[4] = static_cast<UINT8>(Partition);
  for (int I = 0; I < 16; I++) Node[24 + I] = static_cast<UINT8>(SignatureByte + I);
  Node[40] = 2;  // GPT
  Node[41] = 2;  // GUID signature
  return Node;
}

const Bytes kEnd = {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0};
// Has no end node, so that a partition node can be put behind it.
const Bytes kSataDisk = {2, 1, 12, 0, 0xD0, 0x41, 0x03, 0x0A, 0, 0, 0, 0, 1, 1, 6, 0, 0, 0x11,
                         3, 0x12, 10, 0, 1, 0, 0xFF, 0xFF, 0, 0};

// Reports success without touching the buffer, so a caller sees whatever the buffer held before.
EFI_STATUS EFIAPI ReadNothing(EFI_BLOCK_IO_PROTOCOL *, UINT32, EFI_LBA, UINTN, VOID *) { return EFI_SUCCESS; }

// Set by a test before launching; FastBoot returns it and counts its calls, which lets the test
// check that the launcher's status is passed on.
EFI_STATUS FastBootResult = EFI_SUCCESS;
size_t FastBootCalls = 0;
EFI_STATUS EFIAPI FastBoot(VOID) {
  FastBootCalls++;
  return FastBootResult;
}

class LaunchBootTest : public PlatformTest {
 protected:
  // The base class goes first because P() is used right after it. The media is described as a
  // present logical partition, and all volumes of a test share this one description.
  void SetUp() override {
    PlatformTest::SetUp();
    InitDriverLibrary();
    gImageHandle = P().CoreImageHandle();
    Media.LogicalPartition = TRUE;
    Media.MediaPresent = TRUE;
    Media.BlockSize = 512;
    BlockIo.Media = &Media;
    BlockIo.ReadBlocks = ReadNothing;
  }
  void TearDown() override {
    // BootOptionList points into this fixture's Options vector, which dies with the fixture, so
    // the globals are cleared before the next test can read them.
    BootOptionList = nullptr;
    BootOptionCount = 0;
    BootFlowValue = 0;
    PlatformTest::TearDown();
  }

  // A GPT partition with a file system: its path is the SATA disk's plus a hard-drive node.
  EFI_HANDLE AddVolume(UINT32 Partition) {
    // The signature byte follows from the partition number: partition 1 gets 0x41, partition 2
    // gets 0x42. Tests that build a short path by hand rely on this. The stored path has no end
    // node, so file nodes can be appended to it.
    VolumePaths.push_back(Cat({kSataDisk, HdNode(Partition, static_cast<UINT8>(0x40 + Partition))}));
    EFI_HANDLE Volume = P().NewHandleWithDevicePath(VolumePaths.back());
    P().InstallProtocol(Volume, gEfiSimpleFileSystemProtocolGuid, &FileSystem);
    P().InstallProtocol(Volume, gEfiBlockIoProtocolGuid, &BlockIo);
    return Volume;
  }
  // Volume is an index into VolumePaths in the order the volumes were added, from 0, while
  // partition numbers in the tests start at 1.
  Bytes FilePath(size_t Volume, const std::u16string &Name) { return Cat({VolumePaths[Volume], FileNode(Name), kEnd}); }
  EFI_STATUS Launch(Bytes Path, Bytes Data = {}, BOOLEAN Report = TRUE) {
    // Path and Data are taken by value, so the bytes behind the raw pointers stay alive until the
    // launch returns.
    return LaunchBootOption(reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Path.data()), Data.data(),
                            static_cast<UINT32>(Data.size()), Report);
  }
  emu::BootImages &Images() { return emu::BootImagesOf(P()); }
  // Reduces the status code records to their values, in the order the platform lists them, so a
  // test can compare the whole sequence at once.
  std::vector<UINT32> Codes() {
    std::vector<UINT32> Out;
    for (const emu::StatusCodeRecord &R : P().StatusCodes()) Out.push_back(R.Value);
    return Out;
  }
  // Boot options over the given paths, numbered from 1.
  void MakeOptions(const std::vector<Bytes> &Paths) {
    // The paths are copied into the fixture before pointers to them are taken. Callers pass
    // temporaries, and pointers into those would dangle as soon as this method returned.
    OptionPaths = Paths;
    Options.assign(Paths.size(), BootOption{});
    for (size_t I = 0; I < Paths.size(); I++) {
      Options[I].Number = static_cast<UINT16>(I + 1);
      Options[I].Attributes = LOAD_OPTION_ACTIVE;
      Options[I].DevicePath = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(OptionPaths[I].data());
      Options[I].DevicePathSize = OptionPaths[I].size();
    }
    // Options must not be resized after this point: the global would keep pointing at the old
    // storage. Another call to MakeOptions sets it anew.
    BootOptionList = Options.data();
    BootOptionCount = Options.size();
  }

  // Its function pointers stay null. The protocol is there to mark a handle as a volume with a
  // file system; files are registered with the emulated boot images instead.
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL FileSystem = {};
  EFI_BLOCK_IO_MEDIA Media = {};
  EFI_BLOCK_IO_PROTOCOL BlockIo = {};
  std::vector<Bytes> VolumePaths;
  std::vector<Bytes> OptionPaths;
  std::vector<BootOption> Options;
};

TEST_F(LaunchBootTest, AnEfiImageStartsWithItsOptionalDataAfterTheReadyToBootSignal) {
  EFI_HANDLE Volume = AddVolume(1);
  Images().AddFile(Volume, u"\\EFI\\os\\loader.efi", {"loader", EFI_SUCCESS, nullptr});
  // A value other than 0, so that the check after the launch can tell a kept PostStatus from one
  // that was reset.
  PostStatus = 3;
  EFI_STATUS Status = Launch(FilePath(0, u"\\EFI\\os\\loader.efi"), {'o', 'p', 't'});
  EXPECT_EQ(Status, EFI_SUCCESS);
  ASSERT_EQ(Images().StartCount("loader"), 1u);
  EXPECT_EQ(Images().Runs()[0].LoadOptions, (Bytes{'o', 'p', 't'}));
  // Exactly one code: a successful start adds no failure code behind the ready-to-boot signal.
  EXPECT_EQ(Codes(), (std::vector<UINT32>{BOOT_STATUS_READY_TO_BOOT}));
  EXPECT_EQ(PostStatus, 3u);
  EXPECT_FALSE(BootImageConsoleEventsOpen());
}

// When ImagePresent is false no file is added and ImageResult has no effect. ExpectedCodes is the
// complete list in order, so an extra report fails the case too.
struct LaunchFailuresTableCase {
  const char *Name;
  bool ImagePresent;
  EFI_STATUS ImageResult;
  BOOLEAN Report;
  EFI_STATUS Expected;
  std::vector<UINT32> ExpectedCodes;
};

class LaunchFailuresTable : public LaunchBootTest, public ::testing::WithParamInterface<LaunchFailuresTableCase> {
 public:
  static std::vector<LaunchFailuresTableCase> Cases() {
    return {
        {"the image fails", true, EFI_ABORTED, TRUE, EFI_ABORTED,
         {BOOT_STATUS_READY_TO_BOOT, BOOT_STATUS_START_FAILED}},
        {"the image fails, no reports", true, EFI_ABORTED, FALSE, EFI_ABORTED, {BOOT_STATUS_READY_TO_BOOT}},
        {"nothing to load", false, EFI_SUCCESS, TRUE, EFI_NOT_FOUND,
         {BOOT_STATUS_READY_TO_BOOT, BOOT_STATUS_LOAD_ERROR}},
    };
  }
};

// The ready-to-boot signal is expected in every row, even with Report set to FALSE and when
// nothing can be loaded. Report decides just whether the failure code follows it.
TEST_P(LaunchFailuresTable, LoadAndStartFailuresAreReturnedAndReportedOnlyWhenAsked) {
  const LaunchFailuresTableCase &C = GetParam();
  EFI_HANDLE Volume = AddVolume(1);
  if (C.ImagePresent) Images().AddFile(Volume, u"\\a.efi", {"a", C.ImageResult, nullptr});
  EXPECT_EQ(Launch(FilePath(0, u"\\a.efi"), {}, C.Report), C.Expected);
  EXPECT_EQ(Codes(), C.ExpectedCodes);
  EXPECT_EQ(PostStatus, 0u);
}
INSTANTIATE_TEST_SUITE_P(LaunchBootTest, LaunchFailuresTable, ::testing::ValuesIn(LaunchFailuresTable::Cases()),
                         CaseNameOf<LaunchFailuresTableCase>);

TEST_F(LaunchBootTest, AHardDriveOnlyPathIsExpandedToTheMatchingPartition) {
  AddVolume(1);
  EFI_HANDLE Second = AddVolume(2);
  Images().AddFile(Second, u"\\EFI\\BOOT\\grub.efi", {"grub", EFI_SUCCESS, nullptr});
  // The path begins at the hard-drive node, with no disk in front. Its signature starts at 0x42,
  // which AddVolume gave to partition 2, so the launcher has to find the second volume and not the
  // first, whose signature starts at 0x41.
  EXPECT_EQ(Launch(Cat({HdNode(2, 0x42), FileNode(u"\\EFI\\BOOT\\grub.efi"), kEnd})), EFI_SUCCESS);
  EXPECT_EQ(Images().StartCount("grub"), 1u);

  // No partition with that signature: the short path itself is tried and fails.
  EXPECT_EQ(Launch(Cat({HdNode(2, 0x77), FileNode(u"\\EFI\\BOOT\\grub.efi"), kEnd})), EFI_NOT_FOUND);
  // Still 1 from the first launch: the partition number 2 alone is not enough for a match when the
  // signature differs.
  EXPECT_EQ(Images().StartCount("grub"), 1u);
}

TEST_F(LaunchBootTest, AFailingLoadIsRepairedByTheControllersHealthDriverAndTriedOnceMore) {
  EFI_HANDLE Volume = AddVolume(1);
  VOID *Browser = nullptr;
  P().InstallProtocol(nullptr, gEfiFormBrowser2ProtocolGuid, &Browser);
  emu::EmulatedHealthDriver &Health = emu::AddRepairableController(P(), Volume);
  // The file does not exist until the repair runs, so the first load must fail and only a load
  // after the repair can succeed. The lambda captures the handle by value.
  Health.OnRepair = [Volume](emu::Platform &Platform) {
    emu::BootImagesOf(Platform).AddFile(Volume, u"\\os.efi", {"os", EFI_SUCCESS, nullptr});
  };
  EXPECT_EQ(Launch(FilePath(0, u"\\os.efi")), EFI_SUCCESS);
  EXPECT_EQ(Health.RepairCalls, 1u);
  EXPECT_EQ(Images().StartCount("os"), 1u);
}

// A controller that stays broken: no second load, the removable-media file is the last try.
TEST_F(LaunchBootTest, AControllerThatStaysBrokenIsNotLoadedFromASecondTime) {
  EFI_HANDLE Volume = AddVolume(1);
  VOID *Browser = nullptr;
  P().InstallProtocol(nullptr, gEfiFormBrowser2ProtocolGuid, &Browser);
  emu::EmulatedHealthDriver &Broken = emu::AddRepairableController(P(), Volume);
  // The repair is still called, but it reports no success and adds no file.
  Broken.RepairSucceeds = false;
  EXPECT_EQ(Launch(FilePath(0, u"\\os.efi")), EFI_NOT_FOUND);
  EXPECT_EQ(Broken.RepairCalls, 1u);
}

TEST_F(LaunchBootTest, TheRemovableMediaFileOfTheVolumeIsBootedWhenTheOptionsPathNamesOnlyTheVolume) {
  EFI_HANDLE Volume = AddVolume(1);
  Images().AddFile(Volume, u"\\EFI\\BOOT\\BOOTX64.EFI", {"fallback", EFI_SUCCESS, nullptr});
  // The path ends right behind the partition node and names no file, which leaves the launcher to
  // look for \EFI\BOOT\BOOTX64.EFI on that volume.
  EXPECT_EQ(Launch(Cat({VolumePaths[0], kEnd})), EFI_SUCCESS);
  EXPECT_EQ(Images().StartCount("fallback"), 1u);
}

TEST_F(LaunchBootTest, BootCurrentExistsOnlyWhileTheOptionsImageRuns) {
  EFI_HANDLE Volume = AddVolume(1);
  Images().AddFile(Volume, u"\\one.efi", {"one", EFI_SUCCESS, nullptr});
  // Option 1 names a file that is not there and option 2 one that is, so the same list serves the
  // failing and the working boot.
  MakeOptions({FilePath(0, u"\\missing.efi"), FilePath(0, u"\\one.efi")});
  EXPECT_EQ(BootOptionByNumber(2, nullptr, 0), EFI_SUCCESS);
  ASSERT_EQ(Images().Runs().size(), 1u);
  // The emulated image noted the variable while it ran; the checks further down read the variable
  // store after the return and must not find it.
  EXPECT_TRUE(Images().Runs()[0].BootCurrentPresent);
  EXPECT_EQ(Images().Runs()[0].BootCurrent, 2);
  UINT32 Attributes = 0;
  Bytes Data;
  EXPECT_FALSE(P().Variables().Get(u"BootCurrent", gEfiGlobalVariableGuid, &Data, &Attributes));
  // There is no option 9, so this fails in the lookup. Its status equals that of a failed load.
  EXPECT_EQ(BootOptionByNumber(9, nullptr, 0), EFI_NOT_FOUND);
  EXPECT_EQ(BootOptionByNumber(1, nullptr, 0), EFI_NOT_FOUND);  // the failed load, not the lookup
  EXPECT_FALSE(P().Variables().Get(u"BootCurrent", gEfiGlobalVariableGuid, &Data, &Attributes));
}

// The index counts the devices of a legacy group one by one and an EFI option as one. With two
// disks in option 1 and a file in option 2, indexes 0 and 1 are the disks, 2 is the file and 3 is
// past the end.
TEST_F(LaunchBootTest, BootDeviceByIndexNumbersLegacyGroupDevicesAndStopsPastTheLast) {
  emu::EmulatedLegacyBios &Bios = emu::AddLegacyBios(P());
  for (int I = 0; I < 2; I++) {
    emu::BbsDeviceDesc Desc;
    Desc.Description = "Disk";
    Bios.AddDevice(Desc);
  }
  EFI_HANDLE Volume = AddVolume(1);
  Images().AddFile(Volume, u"\\one.efi", {"one", EFI_SUCCESS, nullptr});
  Bytes Bbs = {BBS_DEVICE_PATH, BBS_BBS_DP, 9, 0, BBS_HARDDISK, 0, 0, 0, 0, 0x7F, 0xFF, 4, 0};
  MakeOptions({Bbs, FilePath(0, u"\\one.efi")});
  LegacyDeviceEntry Devices[2] = {};
  // Entry 0 keeps BBS index 0 from the zero initialisation, so the two entries refer to the two
  // emulated disks in the order they were added.
  Devices[1].BbsIndex = 1;
  Options[0].LegacyDevices = Devices;
  Options[0].LegacyDeviceCount = 2;
  P().Variables().Set(u"BootOrder", gEfiGlobalVariableGuid, 7, {1, 0, 2, 0});
  P().Variables().Set(u"LegacyDevOrder", gLegacyDevOrderGuid, 7, {2, 0, 0, 0, 6, 0, 0, 0, 1, 0});

  EXPECT_EQ(BootDeviceByIndex(3), EFI_OUT_OF_RESOURCES);
  // Checked before any valid index is used: an index past the end must not start anything, not
  // even the last device.
  EXPECT_TRUE(Bios.Boots().empty());
  EXPECT_TRUE(Images().Runs().empty());

  EXPECT_EQ(BootDeviceByIndex(1), EFI_DEVICE_ERROR);  // the emulated CSM's answer: nothing booted
  ASSERT_GE(Bios.Boots().size(), 1u);
  EXPECT_TRUE(Bios.Boots()[0].HasPath);
  // A lower number means an earlier boot in a BBS table. Index 1 selects the second disk, so that
  // disk gets priority 0 and the first one drops to 1.
  EXPECT_EQ(Bios.Boots()[0].Priorities, (std::vector<UINT16>{1, 0}));

  EXPECT_EQ(BootDeviceByIndex(2), EFI_SUCCESS);
  ASSERT_EQ(Images().Runs().size(), 1u);
  EXPECT_EQ(Images().Runs()[0].BootCurrent, 2);
  // Devices is local to this test while Options belongs to the fixture, so the pointer is dropped
  // before the array goes out of scope.
  Options[0].LegacyDevices = nullptr;
}

TEST_F(LaunchBootTest, TheFastBootFlowHandsTheBootToTheLauncherWithoutLoadingThePath) {
  EFI_HANDLE Volume = AddVolume(1);
  Images().AddFile(Volume, u"\\a.efi", {"a", EFI_SUCCESS, nullptr});
  BootFlowValue = 7;
  EXPECT_EQ(Launch(FilePath(0, u"\\a.efi")), EFI_UNSUPPORTED);  // no launcher
  FastBootLauncherProtocol Launcher = {FastBoot};
  P().InstallProtocol(nullptr, gFastBootLauncherProtocolGuid, &Launcher);
  FastBootCalls = 0;
  // An error that the emulated image would not give, so the status can only have come from the
  // launcher.
  FastBootResult = EFI_DEVICE_ERROR;
  EXPECT_EQ(Launch(FilePath(0, u"\\a.efi")), EFI_DEVICE_ERROR);
  EXPECT_EQ(FastBootCalls, 1u);
  // Covers both launches: the file is present and would start, yet in this flow it is not run even
  // when no launcher is installed.
  EXPECT_TRUE(Images().Runs().empty());
  EXPECT_EQ(PostStatus, 7u);
  CloseBootImageConsoleEvents();
}

TEST_F(LaunchBootTest, AShellStartedAsTheBootImageGetsACleanTextConsole) {
  emu::TextConsole &Console = P().AddTextConsole();
  // Mode numbers follow this order from 0, so 128 by 40, the largest, is mode 3. It stands last,
  // behind a smaller mode, so neither the first mode nor the 100 by 31 one can pass for it.
  Console.SetModes({{80, 25}, {100, 31}, {80, 24}, {128, 40}});
  EFI_HANDLE Volume = AddVolume(1);
  // Static, so the lambda can use its address without a capture. The content does not matter; the
  // protocol's presence is the signal.
  static UINT8 ShellInterface = 0;
  Images().AddFile(Volume, u"\\shell.efi", {"shell", EFI_SUCCESS, [](emu::Platform &Platform) {
                                              Platform.InstallProtocol(nullptr, gEfiShellProtocolGuid,
                                                                       &ShellInterface);
                                              // The notification ran at once and closed both events.
                                              EXPECT_FALSE(BootImageConsoleEventsOpen());
                                            }});
  // Starts from mode 0, so that ending in mode 3 must be the launch's doing.
  ST()->ConOut->SetMode(ST()->ConOut, 0);
  EXPECT_EQ(Launch(FilePath(0, u"\\shell.efi")), EFI_SUCCESS);
  EXPECT_EQ(Console.ModeNumber(), 3);
  EXPECT_TRUE(Console.CursorVisible());
}

TEST_F(LaunchBootTest, AFirmwareFileOrAFileOnAnyVolumeIsBootedFromTheFirstPlaceThatHasIt) {
  EFI_HANDLE Fv = P().NewHandleWithDevicePath({MEDIA_DEVICE_PATH, 7, 20, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12,
                                               13, 14, 15, 16});
  static UINT8 FvInterface = 0;
  P().InstallProtocol(Fv, gEfiFirmwareVolume2ProtocolGuid, &FvInterface);
  Images().AddAt(Fv, emu::FirmwareFileNode(gShellFileGuid), {"shell", EFI_SUCCESS, nullptr});
  EXPECT_EQ(BootFirmwareFile(&gShellFileGuid), EFI_SUCCESS);
  EXPECT_EQ(Images().StartCount("shell"), 1u);

  // Asked before a volume exists. This gives EFI_UNSUPPORTED, whereas a missing file on an
  // existing volume gives EFI_NOT_FOUND in the launches above.
  EXPECT_EQ(BootFileFromAnyVolume(u"\\EFI\\BOOT\\BOOTX64.EFI"), EFI_UNSUPPORTED);  // no volume
  // The first volume stays without the file, so the search has to go on to the second one.
  AddVolume(1);
  EFI_HANDLE Second = AddVolume(2);
  Images().AddFile(Second, u"\\EFI\\BOOT\\BOOTX64.EFI", {"second", EFI_SUCCESS, nullptr});
  EXPECT_EQ(BootFileFromAnyVolume(u"\\EFI\\BOOT\\BOOTX64.EFI"), EFI_SUCCESS);
  EXPECT_EQ(Images().StartCount("second"), 1u);
}

// --- Removable USB media named by a USB class or WWID path

class RemovableUsbTest : public LaunchBootTest {
 protected:
  // A USB stick: the device (USB I/O, Disk I/O) and its volume, opened over the device's
  // Disk I/O by the partition driver.
  void AddStick() {
    Bytes Device = {2, 1, 12, 0, 0xD0, 0x41, 0x03, 0x0A, 0, 0, 0, 0, 1, 1, 6, 0, 0, 0x14, 3, 5, 6, 0, 3, 0};
    EFI_HANDLE Stick = P().NewHandleWithDevicePath(Device);
    emu::UsbDeviceDesc Desc;
    Desc.Serial = u"4C530001";
    emu::EmulatedUsbDevice &Usb = emu::AddUsbIo(P(), Stick, Desc);
    // The volume's path is the device's path plus a partition node, so the volume is a child of
    // the stick. The USB path nodes in the tests name neither of them by location.
    VolumePaths.push_back(Cat({Device, HdNode(1, 0x60)}));
    EFI_HANDLE Volume = P().NewHandleWithDevicePath(VolumePaths.back());
    P().InstallProtocol(Volume, gEfiSimpleFileSystemProtocolGuid, &FileSystem);
    // A failed ASSERT leaves just this helper, not the test that called it; StickImage then stays
    // null.
    ASSERT_TRUE(Usb.LinkVolume(Volume));
    StickImage = Images().AddFile(Volume, u"\\EFI\\BOOT\\BOOTX64.EFI", {"stick", EFI_SUCCESS, nullptr});
  }
  EFI_HANDLE StickImage = nullptr;
  // The serial follows the 10 fixed bytes without a terminating zero, so eight characters give a
  // node of 26 bytes and an empty serial one of 10. It is static because the case table is built
  // without a fixture object.
  static Bytes WwidNode(const std::u16string &Serial) {
    UINT16 Length = static_cast<UINT16>(10 + 2 * Serial.size());
    Bytes Node = {3, 16, static_cast<UINT8>(Length), 0, 0, 0, 0x81, 0x07, 0x67, 0x55};
    for (char16_t C : Serial) {
      Node.push_back(static_cast<UINT8>(C));
      Node.push_back(static_cast<UINT8>(C >> 8));
    }
    return Node;
  }
};

struct UsbPathsTableCase {
  const char *Name;
  Bytes Node;
  EFI_STATUS Expected;
};

// The rows change one thing at a time: an id byte of 0x68 in place of 0x67, or the last digit of
// the serial. A WWID node with an empty serial is expected to match nothing, since the stick has
// one.
class UsbPathsTable : public RemovableUsbTest, public ::testing::WithParamInterface<UsbPathsTableCase> {
 public:
  static std::vector<UsbPathsTableCase> Cases() {
    return {
        {"class node, any vendor", {3, 15, 11, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, EFI_SUCCESS},
        {"class node, this stick", {3, 15, 11, 0, 0x81, 0x07, 0x67, 0x55, 0, 0xFF, 0xFF}, EFI_SUCCESS},
        {"class node, another product", {3, 15, 11, 0, 0x81, 0x07, 0x68, 0x55, 0xFF, 0xFF, 0xFF}, EFI_NOT_FOUND},
        {"WWID with its serial", WwidNode(u"4C530001"), EFI_SUCCESS},
        {"WWID with another serial", WwidNode(u"4C530002"), EFI_NOT_FOUND},
        {"WWID without a serial", WwidNode(u""), EFI_NOT_FOUND},
    };
  }
};

TEST_P(UsbPathsTable, AUsbPathBootsTheRemovableMediaFileOfTheFirstMatchingStick) {
  const UsbPathsTableCase &C = GetParam();
  AddStick();
  // Adding the stick may have made calls of its own; clearing the log makes the UnloadImage count
  // below cover the launch alone.
  P().ClearCalls();
  EXPECT_EQ(Launch(Cat({C.Node, kEnd})), C.Expected);
  EXPECT_EQ(Images().StartCount("stick"), C.Expected == EFI_SUCCESS ? 1u : 0u);
  // The probe that found the file was unloaded again.
  EXPECT_EQ(P().CallCount("UnloadImage"), C.Expected == EFI_SUCCESS ? 1u : 0u);
}
INSTANTIATE_TEST_SUITE_P(RemovableUsbTest, UsbPathsTable, ::testing::ValuesIn(UsbPathsTable::Cases()),
                         CaseNameOf<UsbPathsTableCase>);

struct RefusedImageCase {
  const char *Name;
  int Path;  // 0 the option's file, 1 the volume's removable-media file, 2 a USB stick
  EFI_STATUS Expected;
};

// Built on the USB fixture because one of its cases needs a stick; the other two use the inherited
// volume helpers.
class RefusedImageTable : public RemovableUsbTest, public ::testing::WithParamInterface<RefusedImageCase> {};

TEST_P(RefusedImageTable, AnImageTheSecurityCheckRefusesIsUnloadedOnEveryLaunchPath) {
  const RefusedImageCase &C = GetParam();
  EFI_STATUS Status;
  if (C.Path == 2) {
    AddStick();
    // The refusal is set on the handle that AddStick stored, so the stick has to be added first.
    P().SetImageSecurityViolation(StickImage, true);
    Status = Launch(Cat({{3, 15, 11, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, kEnd}));
  } else {
    EFI_HANDLE Volume = AddVolume(1);
    const char16_t *File = C.Path == 0 ? u"\\EFI\\os\\loader.efi" : u"\\EFI\\BOOT\\BOOTX64.EFI";
    P().SetImageSecurityViolation(Images().AddFile(Volume, File, {"refused", EFI_SUCCESS, nullptr}), true);
    Status = C.Path == 0 ? Launch(FilePath(0, File)) : Launch(Cat({VolumePaths[0], kEnd}));
  }
  EXPECT_EQ(Status, C.Expected);
  EXPECT_TRUE(Images().Runs().empty());
  // LoadImage can report a security violation and still hand back an image handle. That image
  // stays in memory until it is unloaded, so not starting it is not enough.
  EXPECT_EQ(P().LoadedImageCount(), 0u) << "a refused image was left loaded";
}
// Just the volume's own removable-media file passes the violation on to the caller. In the other
// two cases the launch ends with EFI_NOT_FOUND, so the status alone does not reveal a refusal.
const RefusedImageCase kRefusedImageCases[] = {
    {"boot option file", 0, EFI_NOT_FOUND},
    {"removable-media file of the volume", 1, EFI_SECURITY_VIOLATION},
    {"USB probe", 2, EFI_NOT_FOUND},
};
INSTANTIATE_TEST_SUITE_P(RemovableUsbTest, RefusedImageTable, ::testing::ValuesIn(kRefusedImageCases),
                         CaseNameOf<RefusedImageCase>);

// --- Key#### hot keys

class BootHotKeyTest : public PlatformTest {
 protected:
  // Boot0001 has to exist before a key option is read, because a key option holds the CRC of the
  // boot option it starts.
  void SetUp() override {
    PlatformTest::SetUp();
    InitDriverLibrary();
    P().Variables().Set(u"Boot0001", gEfiGlobalVariableGuid, 7, BootVariable);
  }
  // Uses the boot service, so expected values and the emulated firmware share one CRC routine. The
  // cast is needed because the service takes a pointer to non-const data.
  UINT32 Crc(const Bytes &Data) {
    UINT32 Value = 0;
    BS()->CalculateCrc32(const_cast<UINT8 *>(Data.data()), Data.size(), &Value);
    return Value;
  }
  // An EFI_KEY_OPTION: modifiers (KeyData bits 8-13), keys {scan, char}, the option's CRC.
  Bytes KeyOption(UINT32 Modifiers, std::vector<std::pair<UINT16, CHAR16>> Keys, UINT32 OptionCrc, UINT16 Number = 1) {
    // The key count goes into the top two bits, so at most three keys fit. Modifiers 0x2 with two
    // keys give 0x200 | 0x80000000 = 0x80000200. Everything is written low byte first: 4 bytes of
    // key data, 4 of CRC, 2 of option number, then 4 for each key, which makes 18 bytes for two
    // keys.
    UINT32 KeyData = (Modifiers << 8) | (static_cast<UINT32>(Keys.size()) << 30);
    Bytes Out;
    for (UINT32 V : {KeyData, OptionCrc}) {
      for (int S = 0; S < 32; S += 8) Out.push_back(static_cast<UINT8>(V >> S));
    }
    Out.push_back(static_cast<UINT8>(Number));
    Out.push_back(static_cast<UINT8>(Number >> 8));
    for (const auto &K : Keys) {
      Out.insert(Out.end(), {static_cast<UINT8>(K.first), static_cast<UINT8>(K.first >> 8),
                             static_cast<UINT8>(K.second), static_cast<UINT8>(K.second >> 8)});
    }
    return Out;
  }
  KeyStroke Key(UINT16 Scan, CHAR16 Char, UINT32 Shift) {
    KeyStroke K = {};
    K.ScanCode = Scan;
    K.UnicodeChar = Char;
    K.ShiftState = Shift;
    return K;
  }
  const Bytes BootVariable = {1, 0, 0, 0, 4, 0, 'A', 0, 0, 0, 0x7F, 0xFF, 4, 0};
};

TEST_F(BootHotKeyTest, OnlyKeyOptionsOfTheRightSizeWhoseCrcMatchesTheirBootOptionAreAdded) {
  UINT32 Good = Crc(BootVariable);
  struct Case {
    const char *Name;
    Bytes Option;
    size_t Rows;
  };
  // One key makes 14 bytes. Short has 13 and Long has 15, so a size that is off by one byte either
  // way must be refused.
  Bytes Short = KeyOption(0, {{0x0B, 0}}, Good);
  Short.pop_back();
  Bytes Long = KeyOption(0, {{0x0B, 0}}, Good);
  Long.push_back(0);
  const Case Cases[] = {
      {"a matching option", KeyOption(0, {{0x0B, 0}}, Good), 1},
      {"a stale CRC", KeyOption(0, {{0x0B, 0}}, Good ^ 1), 0},
      {"no Boot####", KeyOption(0, {{0x0B, 0}}, Good, 7), 0},
      {"shorter than its keys", Short, 0},
      {"longer than its keys", Long, 0},
      {"no key", KeyOption(1, {}, Good), 0},
  };
  // Each round overwrites the same Key0000 and builds the table again. The rows expecting 0 come
  // after one that added a key, so they also show that a rebuild drops the old rows.
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    P().Variables().Set(u"Key0000", gEfiGlobalVariableGuid, 7, C.Option);
    EXPECT_EQ(BuildBootHotKeyTable(), EFI_SUCCESS);
    EXPECT_EQ(BootHotKeyCount, C.Rows);
  }
  UINT32 Attributes = 0;
  Bytes Support;
  ASSERT_TRUE(P().Variables().Get(u"BootOptionSupport", gEfiGlobalVariableGuid, &Support, &Attributes));
  EXPECT_EQ(Support, (Bytes{1, 0, 0, 0}));
}

TEST_F(BootHotKeyTest, AMultiKeyOptionBootsOnlyWhenItsKeysComeInOrderWithItsModifiers) {
  P().Variables().Set(u"Key0001", gEfiGlobalVariableGuid, 7, KeyOption(0x2, {{0x0B, 0}, {0, u'a'}}, Crc(BootVariable)));
  ASSERT_EQ(BuildBootHotKeyTable(), EFI_SUCCESS);
  ASSERT_EQ(BootHotKeyCount, 1u);
  // The Control modifier does not say which side, so the row holds both Control bits, 0x4 and 0x8,
  // beside the valid bit 0x80000000. The presses below carry just one of the two and still match.
  EXPECT_EQ(BootHotKeyTable[0].ShiftState, 0x8000000CU);
  EXPECT_EQ(BootHotKeyTable[0].KeyCount, 2);

  const UINT32 Ctrl = 0x80000004U;  // left control
  UINT16 Option = 0;
  // The presses are not independent: how far a sequence has come is kept between calls, so the
  // order of the checks below is part of the test.
  auto Press = [&](UINT16 Scan, CHAR16 Char, UINT32 Shift) {
    KeyStroke K = Key(Scan, Char, Shift);
    return FindBootHotKeyOption(&K, &Option);
  };
  EXPECT_FALSE(Press(0, u'a', Ctrl));  // out of order
  EXPECT_FALSE(Press(0x0B, 0, Ctrl));
  EXPECT_TRUE(Press(0, u'a', Ctrl));
  EXPECT_EQ(Option, 1);
  // The match above ended the sequence, so it must begin again. F1 without Control does not begin
  // it, and the correct second key that follows therefore completes nothing.
  EXPECT_FALSE(Press(0x0B, 0, 0x80000000U));  // without Ctrl
  EXPECT_FALSE(Press(0, u'a', Ctrl));
}

TEST_F(BootHotKeyTest, AMultiKeyOptionTypedAtOnceIsMatchedByThePostKeyPoll) {
  emu::TextConsole &Console = P().AddTextConsole();
  ASSERT_NE(emu::InstallKeyCodeInput(P(), Console), nullptr);
  P().Variables().Set(u"Key0001", gEfiGlobalVariableGuid, 7, KeyOption(0, {{0x0B, 0}, {0, u'a'}}, Crc(BootVariable)));
  ASSERT_EQ(BuildBootHotKeyTable(), EFI_SUCCESS);
  ASSERT_EQ(BootHotKeyCount, 1u);
  // Both keys are queued before the poll runs: the second is behind the first.
  ASSERT_TRUE(Console.QueueKeys("F1 a"));
  // A single poll has to take both keys from the queue. One that read a single key would leave the
  // sequence half done and a key pending.
  PollPostKeys(nullptr, 0);
  EXPECT_EQ(BootFlowValue, BOOT_FLOW_HOT_KEY);
  EXPECT_EQ(HotKeyBootOption, 1u);
  EXPECT_EQ(Console.PendingKeyCount(), 0u);
  // This fixture has no TearDown of its own, so the test puts both globals back; a later test
  // would otherwise start with a hot key already chosen.
  BootFlowValue = 0;
  HotKeyBootOption = ~0ULL;
}

TEST_F(BootHotKeyTest, RandomKeyOptionsAddOnlyRowsOfOneToThreeKeys) {
  // A fixed seed keeps the sequence of numbers the same from run to run, so a failure can be
  // repeated.
  UINT32 Seed = 99;
  auto Next = [&Seed]() {
    // The unsigned product wraps by design. The result is taken from bits 16 to 23 because the low
    // bits of such a generator repeat after a few steps.
    Seed = Seed * 1103515245u + 12345u;
    return static_cast<UINT8>(Seed >> 16);
  };
  UINT32 Good = Crc(BootVariable);
  for (int Round = 0; Round < 300; Round++) {
    Bytes Option = KeyOption(Next() & 0x3F, {{Next(), Next()}, {Next(), 0}, {0, Next()}}, Good);
    // Three keys make 22 bytes, so the new size runs from 0 to 25: the option is cut anywhere,
    // even inside the CRC, or padded with up to three zero bytes.
    Option.resize(Next() % (Option.size() + 4));
    // Replaces the top byte of the key data, so the stated key count, 0 to 3, no longer depends on
    // the real size. An option shorter than 4 bytes does not have this byte.
    if (Option.size() >= 4) Option[3] = static_cast<UINT8>(Next() & 0xC0);  // key count bits
    P().Variables().Set(u"Key0002", gEfiGlobalVariableGuid, 7, Option);
    ASSERT_EQ(BuildBootHotKeyTable(), EFI_SUCCESS);
    // Key0002 is the one key option this test sets, so more than one row would mean rows left from
    // an earlier round.
    ASSERT_LE(BootHotKeyCount, 1u);
    if (BootHotKeyCount == 1) {
      EXPECT_GE(BootHotKeyTable[0].KeyCount, 1);
      EXPECT_LE(BootHotKeyTable[0].KeyCount, 3);
      // Whatever was accepted must be exactly as long as its key count says: 14, 18 or 22 bytes.
      EXPECT_EQ(Option.size(), 10u + 4u * BootHotKeyTable[0].KeyCount);
    }
  }
}

}  // namespace
