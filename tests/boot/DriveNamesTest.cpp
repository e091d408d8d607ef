// Boot entry drive names: short hard-drive options renamed after the board connector and
// the drive model.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "boot/BootOptions.h"
#include "boot/DriveNames.h"
#include "boot/DriverState.h"
#include "efi/Guids.h"
#include "emu/misc/UnicodeCollation.h"
#include "emu/storage/DemoStorage.h"
#include "emu/program/OptionListing.h"
#include "emu/storage/Storage.h"
#include "emu/VariableStore.h"
#include "setup_model/HelperLib.h"
#include "tests/common/PlatformTest.h"

namespace {

using Bytes = std::vector<UINT8>;
namespace fs = std::filesystem;

// Lays out a Boot#### value: attributes with the active bit set, the path length in two bytes, the
// description in UTF-16 with its terminator, then the path. Bytes are written low first, so "OS"
// becomes 4F 00 53 00 00 00. PathWithEnd must already carry its end node, which counts in the
// length.
Bytes LoadOption(const std::u16string &Description, const Bytes &PathWithEnd) {
  Bytes B = {1, 0, 0, 0, (UINT8)PathWithEnd.size(), (UINT8)(PathWithEnd.size() >> 8)};
  for (char16_t C : Description) B.insert(B.end(), {(UINT8)C, (UINT8)(C >> 8)});
  B.insert(B.end(), {0, 0});
  B.insert(B.end(), PathWithEnd.begin(), PathWithEnd.end());
  return B;
}

struct DriveCase {
  const char *What;
  Bytes Controller;        // device path of the disk
  // Device id in the high half and vendor id in the low half: 0x43C81022 is device 0x43C8 of
  // vendor 0x1022.
  UINT32 PciId;            // the controller's ids
  INT32 Channel;           // Disk Info channel (-1: no Disk Info)
  // False leaves the partition without a host folder, the case that ends in "Drive not present".
  bool FileSystem;
  std::u16string Expected;
};

// Builds emulated disks from case rows and hands back the short path of each one's partition.
// Tests store such paths in Boot#### variables, let the driver enumerate them and compare the
// descriptions after renaming.
class DriveNamesTest : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    InitDriverLibrary();
    emu::InstallUnicodeCollation(P());
    // The process id in the name keeps test processes that run at the same time out of each
    // other's folder, which TearDown deletes.
    Folder = fs::temp_directory_path() / ("am4-drives-" + std::to_string(::getpid()));
    fs::create_directories(Folder);
  }
  void TearDown() override {
    ResetDriverGlobals();
    fs::remove_all(Folder);
    PlatformTest::TearDown();
  }
  // A disk as the case describes, and the short path (HD node + file) of its partition.
  Bytes AddDrive(const DriveCase &C) {
    emu::DiskDesc Desc;
    Desc.DevicePath = C.Controller;
    Desc.BlockCount = 0x10000;
    // The trailing blanks are deliberate: the expected names have none, so the driver has to trim
    // them.
    Desc.Model = u"Demo SSD 500 GB   ";
    Desc.DiskInfoChannel = C.Channel;
    Desc.ControllerPciId = C.PciId;
    emu::PartitionDesc Part;
    if (C.FileSystem) Part.HostFolder = Folder.string();
    Desc.Partitions.push_back(Part);
    emu::DiskHandles H = emu::AddDisk(P(), Desc);
    EXPECT_EQ(H.Partitions.size(), 1u);
    Bytes Full = emu::StorageDevicePath(P(), H.Partitions[0]);
    // The partition's full path ends with its 42-byte hard drive node and a 4-byte end node.
    // Stepping back over both cuts out just the hard drive node, which must stay last for this to
    // work.
    Bytes Hd(Full.end() - 4 - 42, Full.end() - 4);
    // The controller nodes are left out, so the driver has to find the partition from the hard
    // drive node alone.
    return emu::Join({Hd, emu::FilePathNode(u"\\EFI\\Boot\\bootx64.efi"), Bytes{0x7F, 0xFF, 4, 0}});
  }
  fs::path Folder;
};

// Two PCI nodes stand between the root and the port. The test for an unknown controller and the
// processor SATA cases use other paths.
Bytes ChipsetPath(UINT16 Port) {
  return emu::Join({emu::AcpiPciRootNode(), emu::PciNode(2, 1), emu::PciNode(0, 1), emu::SataNode(Port)});
}

TEST_F(DriveNamesTest, ShortDriveOptionsAreNamedAfterConnectorAndModel) {
  const DriveCase Cases[] = {
      {"chipset channel 0", ChipsetPath(0), 0x43C81022, 0, true, u"OS (SATA6G_1: Demo SSD 500 GB)"},
      {"chipset channel 1", ChipsetPath(1), 0x43B51022, 1, true, u"OS (SATA6G_2: Demo SSD 500 GB)"},
      // Channel 2 maps to connector index 4, a real SATA port, not the M.2 marker.
      {"chipset channel 2", ChipsetPath(2), 0x43B71022, 2, true, u"OS (SATA6G_5: Demo SSD 500 GB)"},
      {"processor SATA channel 1 is the M.2", emu::SataControllerPath(1), 0x79011022, 1, true,
       u"OS (M.2: Demo SSD 500 GB)"},
      {"processor SATA channel 3", emu::SataControllerPath(3), 0x79011022, 3, true, u"OS (SATA6G_4: Demo SSD 500 GB)"},
      {"an NVMe drive has no connector", emu::NvmeControllerPath(0), 0x5007144D, 0, true, u"OS (Demo SSD 500 GB)"},
      {"no Disk Info", emu::SataControllerPath(5), 0x79011022, -1, true, u"OS (Demo SSD 500 GB)"},
      {"an unknown controller", emu::Join({emu::AcpiPciRootNode(), emu::PciNode(8, 3), emu::SataNode(0)}), 0x12345678,
       0, true, u"OS (Demo SSD 500 GB)"},
      {"a partition without file system", ChipsetPath(6), 0x43C81022, 6, false, u"OS (Drive not present)"},
  };
  std::vector<Bytes> Paths;
  for (size_t I = 0; I < sizeof(Cases) / sizeof(Cases[0]); I++) {
    Paths.push_back(AddDrive(Cases[I]));
    // One digit is appended, so the nine cases become Boot0000 to Boot0008. Boot0009 is taken
    // below, and another case would collide with it.
    std::u16string Name = u"Boot000" + std::u16string(1, char16_t(u'0' + I));
    P().Variables().Set(Name, gEfiGlobalVariableGuid, 7, LoadOption(u"OS", Paths.back()));
  }
  // A short path whose partition does not exist keeps its description.
  Bytes Missing = Paths[0];
  // The short path starts with the hard drive node, so offset 24 is the first byte of its
  // signature. Flipping the bits guarantees a different value.
  Missing[24] ^= 0xFF;  // another partition signature
  P().Variables().Set(u"Boot0009", gEfiGlobalVariableGuid, 7, LoadOption(u"Gone", Missing));

  // The variables must all be written before this call, and renaming must come after it because it
  // works on the enumerated options.
  ASSERT_EQ(EnumerateLoadOptions(), EFI_SUCCESS);
  RenameHardDriveBootEntries();
  for (size_t I = 0; I < sizeof(Cases) / sizeof(Cases[0]); I++) {
    SCOPED_TRACE(Cases[I].What);
    BootOption *O = FindBootOption((UINT16)I);
    // Stops the test here on a missing option, since the next line reads through the pointer.
    ASSERT_NE(O, nullptr);
    EXPECT_EQ(std::u16string(O->Description), Cases[I].Expected);
  }
  EXPECT_EQ(std::u16string(FindBootOption(9)->Description), u"Gone");
}

TEST_F(DriveNamesTest, APartitionLeadsToItsWholeDiskAndItsName) {
  DriveCase C{"", ChipsetPath(0), 0x43C81022, 0, true, u""};
  Bytes Short = AddDrive(C);
  // The disk is the handle whose Block I/O is not a logical partition.
  std::vector<EFI_HANDLE> Blocks = P().HandlesWith(gEfiBlockIoProtocolGuid);
  // The indexes used below rest on exactly two handles, the disk first and its partition second.
  ASSERT_EQ(Blocks.size(), 2u);
  EFI_HANDLE Disk = FindWholeDiskHandle(Blocks[1]);
  EXPECT_EQ(Disk, Blocks[0]);
  // Given a whole disk, the search returns the same handle.
  EXPECT_EQ(FindWholeDiskHandle(Blocks[0]), Blocks[0]);
  CHAR16 Name[BOOT_DRIVE_NAME_CHARS];
  // The returned length leaves out the terminator: "Demo SSD 500 GB" has 15 characters.
  EXPECT_EQ(GetBootDriveName(Blocks[1], Name), 15u);
  EXPECT_EQ(std::u16string(Name), u"Demo SSD 500 GB");
  EXPECT_EQ(GetSataPortNumber(Disk), 0);
  EXPECT_EQ(GetSataPortNumber(nullptr), DRIVE_PORT_NONE);
  // A very long description gets a buffer of its own size.
  std::u16string Long(300, u'x');
  // The description alone is 300 characters, and connector and model are added after it. The
  // returned string belongs to the caller, who frees it.
  CHAR16 *Display = DisplayNameDrivePort(reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Short.data()), Long.c_str());
  ASSERT_NE(Display, nullptr);
  EXPECT_EQ(std::u16string(Display), Long + u" (SATA6G_1: Demo SSD 500 GB)");
  FreeAndNull((VOID **)&Display);
}

TEST_F(DriveNamesTest, TheDemoBoardsOptionsAreNumberedSizedAndNamed) {
  emu::DemoDrives Drives = emu::AddDemoDrives(P(), (Folder / "demo").string());
  ASSERT_NE(Drives.EspVolume, nullptr);
  EXPECT_EQ(emu::BootDevice(P()), Drives.EspVolume);
  emu::WriteDemoBootOptions(P(), Drives);
  ASSERT_EQ(EnumerateLoadOptions(), EFI_SUCCESS);
  RenameHardDriveBootEntries();
  ASSERT_EQ(BootOptionCount, 3u);
  // Of the three options just this one gets a connector and a model. The USB and network entries
  // end up without them.
  EXPECT_EQ(std::u16string(FindBootOption(0)->Description), u"Windows Boot Manager (SATA6G_1: DemoDisk SATA SSD 500GB)");
  EXPECT_EQ(std::u16string(FindBootOption(1)->Description), u"UEFI: USB Stick (128MB) ");
  EXPECT_EQ(std::u16string(FindBootOption(2)->Description), u"UEFI: PXE IPv4");
  EXPECT_EQ(CountBootDevices(), 3);

  std::ostringstream Listing;
  EXPECT_EQ(emu::PrintBootOptions(Listing), EFI_SUCCESS);
  // The text searched for stops after the partition number, so the rest of the device path may
  // change without breaking the test.
  EXPECT_NE(Listing.str().find("Boot0000  dev 0     active    Windows Boot Manager (SATA6G_1: DemoDisk SATA SSD 500GB)  HD(Part1,"),
            std::string::npos)
      << Listing.str();
  EXPECT_NE(Listing.str().find("BootOrder: 0000 0001 0002\n"), std::string::npos) << Listing.str();
}

}  // namespace
