// The short device-path text of the driver-health list.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "boot/DevicePathText.h"
#include "boot/DriverState.h"
#include "emu/storage/Storage.h"
#include "setup_model/HelperLib.h"
#include "tests/common/PlatformTest.h"

namespace {

using Bytes = std::vector<UINT8>;

Bytes End(UINT8 Type = END_DEVICE_PATH_TYPE, UINT8 SubType = END_ENTIRE_DEVICE_PATH_SUBTYPE) {
  return {Type, SubType, 4, 0};
}

// Builds a 42-byte hard drive node whose start and size stay zero. The partition number sits at
// offset 4 and the signature at offset 24, and the two closing ones mark an MBR partition table
// and a 32-bit signature. Both numbers are copied as they lie in memory, low byte first.
Bytes MbrHardDrive(UINT32 Partition, UINT32 Signature) {
  Bytes B(42, 0);
  B[0] = MEDIA_DEVICE_PATH;
  B[1] = MEDIA_HARDDRIVE_DP;
  B[2] = 42;
  std::memcpy(&B[4], &Partition, 4);
  std::memcpy(&B[24], &Signature, 4);
  B[40] = 1;
  B[41] = 1;
  return B;
}

class DevicePathTextTest : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    InitDriverLibrary();
  }
  void TearDown() override {
    ResetDriverGlobals();
    PlatformTest::TearDown();
  }
  // Copies the returned string before freeing it, so a case owns nothing afterwards. A null result
  // becomes "(none)", because building a string from a null pointer is undefined and a readable
  // word shows up better in a failed comparison.
  std::u16string Text(const Bytes &Path) {
    CHAR16 *T = DevicePathToShortText(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Path.data()));
    if (T == nullptr) return u"(none)";
    std::u16string S(T);
    FreeAndNull((VOID **)&T);
    return S;
  }
};

// The expected strings also fix where backslashes go: PCI, USB, ATA and vendor texts end in one,
// while the "DevicePath(...)" fallback and HD do not. The ACPI root adds no text. The fallback's
// numbers are hexadecimal: the SATA node has subtype 18 and prints as 12.
TEST_F(DevicePathTextTest, NodesPrintTheirShortTextsInPathOrder) {
  EFI_GUID Guid = {0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};
  Bytes Vendor = {HARDWARE_DEVICE_PATH, HW_VENDOR_DP, 20, 0};
  // Sixteen GUID bytes after the four-byte header give the length of 20 set above.
  Vendor.insert(Vendor.end(), reinterpret_cast<UINT8 *>(&Guid), reinterpret_cast<UINT8 *>(&Guid) + 16);
  // The first byte after the header selects the secondary channel and the second the master, hence
  // "ATA(Sec,Ma)".
  Bytes Ata = {MESSAGING_DEVICE_PATH, 0x01, 8, 0, 1, 0, 0, 0};
  Bytes Cd = {MEDIA_DEVICE_PATH, MEDIA_CDROM_DP, 24, 0, 2, 0, 0, 0};
  Cd.resize(24, 0);
  Bytes Odd = {0x06, 0x03, 4, 0};
  struct Case {
    const char *What;
    Bytes Path;
    std::u16string Expected;
  };
  const Case Cases[] = {
      {"ACPI root, PCI, SATA, MBR hard drive",
       emu::Join({emu::AcpiPciRootNode(), emu::PciNode(0x1F, 2), emu::SataNode(0), MbrHardDrive(1, 0x8C3A29F1), End()}),
       u"PCI(1F|2)\\DevicePath(Type 3, SubType 12)HD(Part1,Sig8C3A29F1)"},
      {"USB and a file path print their own text",
       emu::Join({emu::UsbNode(3, 1), emu::FilePathNode(u"\\EFI\\BOOT\\BOOTX64.EFI"), End()}),
       u"USB(3,1)\\\\EFI\\BOOT\\BOOTX64.EFI\\"},
      {"vendor, ATAPI, CD-ROM, unknown type", emu::Join({Vendor, Ata, Cd, Odd, End()}),
       u"VenHw(12345678-9abc-def0-0102-030405060708)\\ATA(Sec,Ma)\\CDROM(Entry2)\\DevicePath(Type 6, SubType 3)"},
      {"instances joined by a 0xFF node show a bar",
       emu::Join({emu::PciNode(1, 0), End(0xFF, 0x01), emu::PciNode(2, 0), End()}), u"PCI(1|0)\\|PCI(2|0)\\"},
      {"a standard end of instance shows nothing",
       emu::Join({emu::PciNode(1, 0), End(END_DEVICE_PATH_TYPE, END_INSTANCE_DEVICE_PATH_SUBTYPE), emu::PciNode(2, 0),
                  End()}),
       u"PCI(1|0)\\PCI(2|0)\\"},
      {"a node shorter than four bytes ends the walk", emu::Join({emu::PciNode(1, 0), Bytes{1, 1, 2, 0}, End()}),
       u"PCI(1|0)\\"},
      {"a PCI node too short for its fields", emu::Join({Bytes{1, 1, 4, 0}, End()}), u"DevicePath(Type 1, SubType 1)"},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.What);
    EXPECT_EQ(Text(C.Path), C.Expected);
  }
  // Called directly because Text takes a byte vector and cannot pass a null path.
  EXPECT_EQ(DevicePathToShortText(nullptr), nullptr);
}

// Each node prints the ten characters "PCI(1F|7)\", so 200 of them ask for 2000. The result must
// be exactly as long as the limit, with the terminator not counted.
TEST_F(DevicePathTextTest, TheTextIsCutAtItsLimit) {
  Bytes Path;
  for (int I = 0; I < 200; I++) {
    Bytes N = emu::PciNode(0x1F, 7);
    Path.insert(Path.end(), N.begin(), N.end());
  }
  Bytes E = End();
  Path.insert(Path.end(), E.begin(), E.end());
  EXPECT_EQ(Text(Path).size(), (size_t)SHORT_DEVICE_PATH_TEXT_CHARS);
}

}  // namespace
