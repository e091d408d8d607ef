// The emulated Device Path To Text protocol.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "efi/Guids.h"
#include "emu/misc/DevicePathText.h"
#include "tests/common/PlatformTest.h"

namespace {

using Nodes = std::vector<UINT8>;

// The length field counts the 4-byte node header too and is stored low byte first: 8 bytes of data
// give a length of 12, stored as 0C 00. Data has to stay below 64 KiB less the header, since the
// field has 16 bits.
Nodes NodeOf(UINT8 Type, UINT8 SubType, const Nodes &Data) {
  size_t Length = 4 + Data.size();
  Nodes N = {Type, SubType, static_cast<UINT8>(Length & 0xFF), static_cast<UINT8>(Length >> 8)};
  N.insert(N.end(), Data.begin(), Data.end());
  return N;
}

// Copies the bytes as they lie in memory, so the byte order is that of the host.
void Append(Nodes &Out, const void *Value, size_t Size) {
  const UINT8 *P = static_cast<const UINT8 *>(Value);
  Out.insert(Out.end(), P, P + Size);
}

// Device path fields are little-endian, and so is the result on a little-endian host. The type is
// given at the call, as in Le<UINT16>(0), because it sets the number of bytes in the node.
template <typename T>
Nodes Le(T Value) {
  Nodes Out;
  Append(Out, &Value, sizeof(Value));
  return Out;
}

Nodes Cat(std::initializer_list<Nodes> Parts) {
  Nodes Out;
  for (const Nodes &Part : Parts) Out.insert(Out.end(), Part.begin(), Part.end());
  return Out;
}

// The whole path ends with this node; the next constant ends one instance and lets another follow.
const Nodes kEnd = {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0};
const Nodes kEndInstance = {END_DEVICE_PATH_TYPE, END_INSTANCE_DEVICE_PATH_SUBTYPE, 4, 0};
const EFI_GUID kGuid = {0x12345678, 0x9ABC, 0xDEF0, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};

// The first value is a compressed EISA id: 0x41D0 in the low half stands for PNP and the high half
// is the product number, so this is PNP0A03, a PCI root bridge.
Nodes PciRoot() { return NodeOf(ACPI_DEVICE_PATH, ACPI_DP, Cat({Le<UINT32>(0x0A0341D0), Le<UINT32>(0)})); }
// The node stores the function before the device, the reverse of the parameters and of the text.
// Pci(0x1F, 2) has the data 02 1F and reads as Pci(0x1F,0x2).
Nodes Pci(UINT8 Device, UINT8 Function) { return NodeOf(HARDWARE_DEVICE_PATH, HW_PCI_DP, {Function, Device}); }
Nodes Sata() { return NodeOf(MESSAGING_DEVICE_PATH, MSG_SATA_DP, Cat({Le<UINT16>(0), Le<UINT16>(0xFFFF), Le<UINT16>(0)})); }
// The signature field has 16 bytes in both forms. An MBR signature fills the first four and leaves
// the rest zero, while a GPT one is a whole GUID. The last two bytes of the node are the partition
// format and the signature type, and they have to agree.
Nodes Hd(UINT8 SignatureType) {
  Nodes Signature(16, 0);
  if (SignatureType == 1) {
    UINT32 Mbr = 0x12345678;
    std::memcpy(Signature.data(), &Mbr, 4);
  } else {
    std::memcpy(Signature.data(), &kGuid, 16);
  }
  return NodeOf(MEDIA_DEVICE_PATH, MEDIA_HARDDRIVE_DP,
                Cat({Le<UINT32>(1), Le<UINT64>(0x800), Le<UINT64>(0x100000), Signature,
                     {static_cast<UINT8>(SignatureType == 1 ? 1 : 2), SignatureType}}));
}
Nodes GuidNode(UINT8 Type, UINT8 SubType, const Nodes &Extra = {}) {
  Nodes Data;
  Append(Data, &kGuid, sizeof(kGuid));
  Data.insert(Data.end(), Extra.begin(), Extra.end());
  return NodeOf(Type, SubType, Data);
}

// A failed conversion is recorded by EXPECT and the text is returned all the same, so a caller's
// comparison fails as well.
std::string Text(const Nodes &Path, bool DisplayOnly = false) {
  std::string Out;
  EXPECT_TRUE(emu::DevicePathToString(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Path.data()), DisplayOnly,
                                      false, &Out));
  return Out;
}

class DevicePathTextTest : public PlatformTest {};

}  // namespace

TEST_F(DevicePathTextTest, APathOfRootPciSataAndPartitionReadsAsUefiText) {
  // Has to come before LocateProtocol, which finds the protocol by its GUID.
  emu::InstallDevicePathToText(P());
  EFI_DEVICE_PATH_TO_TEXT_PROTOCOL *ToText = nullptr;
  ASSERT_EQ(BS()->LocateProtocol(&gEfiDevicePathToTextProtocolGuid, nullptr, reinterpret_cast<VOID **>(&ToText)),
            EFI_SUCCESS);
  Nodes Path = Cat({PciRoot(), Pci(0x1F, 2), Sata(), Hd(1), kEnd});
  CHAR16 *Result = ToText->ConvertDevicePathToText(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Path.data()),
                                                   FALSE, FALSE);
  ASSERT_NE(Result, nullptr);
  EXPECT_EQ(std::u16string(Result), u"PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)/HD(1,MBR,0x12345678,0x800,0x100000)");
  // The text is pool memory that the caller has to free, as is the second one below.
  BS()->FreePool(Result);

  // The whole path is passed, but a node conversion stops after the first node, so just the root
  // bridge is in the text.
  Result = ToText->ConvertDeviceNodeToText(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Path.data()) , TRUE, FALSE);
  ASSERT_NE(Result, nullptr);
  EXPECT_EQ(std::u16string(Result), u"PciRoot(0x0)");
  BS()->FreePool(Result);

  // The display form leaves out the start and the size of the partition.
  EXPECT_EQ(Text(Cat({Hd(1), kEnd}), true), "HD(1,MBR,0x12345678)");
}

TEST(DevicePathText, EachNodeKindHasItsTextForm) {
  Nodes FilePath;
  for (char16_t C : std::u16string(u"\\EFI\\BOOT\\BOOTX64.EFI")) Append(FilePath, &C, 2);
  // The path in the node ends with a 16-bit null character.
  FilePath.insert(FilePath.end(), {0, 0});
  // The address field always has 32 bytes, of which an Ethernet address uses six. The byte pushed
  // behind it is the interface type 1, and the text shows those six bytes and the type.
  Nodes Mac(32, 0);
  for (UINT8 Index = 0; Index < 6; Index++) Mac[Index] = static_cast<UINT8>(0x10 + Index);
  Mac.push_back(1);
  // Device type 2 is a hard disk, the second value is the status flag, and the description is a
  // null-terminated ASCII string.
  Nodes Bbs = Cat({Le<UINT16>(2), Le<UINT16>(0x1), {'S', 'S', 'D', 0}});

  // The NVMe id is stored low byte first but printed from the high byte down. The last rows show
  // the fallback: a node with an unknown type or subtype, or with too little data, is printed as
  // decimal numbers and a hex dump, so 0x42 reads as 66.
  struct Case {
    Nodes Node;
    const char *Expected;
  } Cases[] = {
      {NodeOf(MESSAGING_DEVICE_PATH, MSG_USB_DP, {3, 0}), "USB(0x3,0x0)"},
      {NodeOf(MESSAGING_DEVICE_PATH, MSG_NVME_NAMESPACE_DP, Cat({Le<UINT32>(1), Le<UINT64>(0x0011223344556677ULL)})),
       "NVMe(0x1,00-11-22-33-44-55-66-77)"},
      {Hd(2), "HD(1,GPT,12345678-9ABC-DEF0-0123-456789ABCDEF,0x800,0x100000)"},
      {NodeOf(MEDIA_DEVICE_PATH, MEDIA_CDROM_DP, Cat({Le<UINT32>(0), Le<UINT64>(0x10), Le<UINT64>(0x20)})),
       "CDROM(0x0,0x10,0x20)"},
      {NodeOf(MEDIA_DEVICE_PATH, MEDIA_FILEPATH_DP, FilePath), "\\EFI\\BOOT\\BOOTX64.EFI"},
      {GuidNode(MEDIA_DEVICE_PATH, MEDIA_PIWG_FW_FILE_DP), "FvFile(12345678-9ABC-DEF0-0123-456789ABCDEF)"},
      {GuidNode(MEDIA_DEVICE_PATH, MEDIA_PIWG_FW_VOL_DP), "Fv(12345678-9ABC-DEF0-0123-456789ABCDEF)"},
      {NodeOf(BBS_DEVICE_PATH, BBS_BBS_DP, Bbs), "BBS(HD,SSD,0x1)"},
      {NodeOf(MESSAGING_DEVICE_PATH, MSG_MAC_ADDR_DP, Mac), "MAC(101112131415,0x1)"},
      {GuidNode(HARDWARE_DEVICE_PATH, HW_VENDOR_DP, {0xAB, 0xCD}), "VenHw(12345678-9ABC-DEF0-0123-456789ABCDEF,ABCD)"},
      {GuidNode(MEDIA_DEVICE_PATH, MEDIA_VENDOR_DP), "VenMedia(12345678-9ABC-DEF0-0123-456789ABCDEF)"},
      {NodeOf(ACPI_DEVICE_PATH, ACPI_DP, Cat({Le<UINT32>(0x050141D0), Le<UINT32>(1)})), "Serial(0x1)"},
      {NodeOf(ACPI_DEVICE_PATH, ACPI_DP, Cat({Le<UINT32>(0x0C0141D0), Le<UINT32>(0)})), "Acpi(PNP0C01,0x0)"},
      {NodeOf(MESSAGING_DEVICE_PATH, 0x30, {0xAA}), "Msg(48,AA)"},
      {NodeOf(MEDIA_DEVICE_PATH, MEDIA_HARDDRIVE_DP, {1, 2}), "MediaPath(1,0102)"},  // too short for HD
      {NodeOf(0x42, 0x07, {0x01}), "Path(66,7,01)"},
  };
  for (const Case &C : Cases) {
    EXPECT_EQ(Text(Cat({C.Node, kEnd})), C.Expected);
  }
  EXPECT_EQ(Text(Cat({NodeOf(MEDIA_DEVICE_PATH, MEDIA_CDROM_DP, Cat({Le<UINT32>(2), Le<UINT64>(1), Le<UINT64>(2)})),
                      kEnd}),
                 true),
            "CDROM(0x2)");
}

TEST(DevicePathText, InstancesAreSeparatedByCommasAndMalformedPathsGiveNoText) {
  // Nodes within an instance are joined by a slash, and the end-of-instance node becomes a comma.
  EXPECT_EQ(Text(Cat({PciRoot(), Pci(1, 0), kEndInstance, PciRoot(), Pci(2, 0), kEnd})),
            "PciRoot(0x0)/Pci(0x1,0x0),PciRoot(0x0)/Pci(0x2,0x0)");

  std::string Out;
  // The PCI node claims a length of 2, less than its own 4-byte header, so a walk cannot step over
  // it.
  Nodes Short = Cat({PciRoot(), {HARDWARE_DEVICE_PATH, HW_PCI_DP, 2, 0}, kEnd});
  EXPECT_FALSE(emu::DevicePathToString(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Short.data()), false, false,
                                       &Out));
  EXPECT_FALSE(emu::DevicePathToString(nullptr, false, false, &Out));

  // A path that never ends within the walk limit is refused, not walked for ever.
  Nodes Endless;
  // A PCI node has 6 bytes, so the loop stops after 11947 nodes with 71682 bytes.
  while (Endless.size() < 70 * 1024) {
    Nodes N = Pci(1, 0);
    Endless.insert(Endless.end(), N.begin(), N.end());
  }
  // With a proper end node the path is well formed apart from its length, so the refusal can come
  // only from the limit. It also keeps a walk without a limit inside the buffer.
  Endless.insert(Endless.end(), kEnd.begin(), kEnd.end());
  EXPECT_FALSE(emu::DevicePathToString(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Endless.data()), false, false,
                                       &Out));
}
