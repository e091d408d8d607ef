// The emulated Firmware Volume 2 protocol: reads through the protocol, pool ownership,
// caller buffers, file enumeration, and a driver registered from its FFS file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "efi/Guids.h"
#include "efi/Protocol/DevicePath.h"
#include "efi/Protocol/FirmwareVolume2.h"
#include "efi/Protocol/HiiDatabase.h"
#include "efi/Protocol/LoadedImage.h"
#include "emu/fv/FirmwareVolume.h"
#include "tests/common/PlatformTest.h"
#include "tests/emu/fv_test_images.h"

using fvbuild::Bytes;
using namespace fvtest;

namespace {

// Runs the emulated firmware volume protocol on images built in memory. DriverVolume builds a raw
// file and a sectioned driver file, InstallFirmwareVolume turns the image into a handle, and the
// tests fetch the protocol from that handle with Fv. The driver tests also register
// VolumeDriverEntry, which runs inside LoadAndStartImage and reports through the globals gSeen and
// gExpectedDevice, so both must be set before the start. Pool blocks are counted on the platform,
// which makes a forgotten FreePool visible.
Bytes PackageList() {
  // A GUID package and the END package.
  Bytes List(sizeof(EFI_HII_PACKAGE_LIST_HEADER), 0);
  std::memcpy(List.data(), &kFileB, sizeof(EFI_GUID));
  // The first three bytes are the package length, low byte first, and the fourth is the type: 4
  // header bytes, 16 GUID bytes and 4 payload bytes make 24.
  Bytes Guid = {24, 0, 0, EFI_HII_PACKAGE_TYPE_GUID};
  Bytes Name = fvbuild::GuidBytes(kSubTypeOther);
  Guid.insert(Guid.end(), Name.begin(), Name.end());
  Guid.insert(Guid.end(), {1, 2, 3, 4});
  List.insert(List.end(), Guid.begin(), Guid.end());
  List.insert(List.end(), {4, 0, 0, EFI_HII_PACKAGE_END});
  // The length goes in last because it covers the whole list: a 20-byte header, the 24-byte GUID
  // package and the 4-byte END package give 48.
  UINT32 Length = static_cast<UINT32>(List.size());
  std::memcpy(List.data() + offsetof(EFI_HII_PACKAGE_LIST_HEADER, PackageLength), &Length, sizeof(Length));
  return List;
}

// The driver's file as the board volume carries it, with a decoy freeform section first.
Bytes DriverVolume(bool WithPackageList = true) {
  // Section order fixes the instance numbers the tests use. Among freeform sections the decoy is
  // instance 0 and the setup data inside the LZMA section is instance 1; among RAW sections the
  // plain text is instance 0 and the package list, when present, is instance 1.
  std::vector<Bytes> Sections = {
      fvbuild::MakePe32Section(Text("MZ")), fvbuild::MakeUiSection(u"Am4Setup"),
      fvbuild::MakeRawSection(Text("not a package list")),
      fvbuild::MakeFreeformSubtypeGuidSection(kSubTypeOther, Text("decoy")),
      fvbuild::MakeLzmaSection({fvbuild::MakeFreeformSubtypeGuidSection(gSetupDataSectionGuid, Repeated(5000))})};
  if (WithPackageList) Sections.push_back(fvbuild::MakeRawSection(PackageList()));
  return fvbuild::MakeVolume({
      fvbuild::MakeFfsFile(kFileB, EFI_FV_FILETYPE_RAW, Text("raw file body"), fvbuild::FileOptions()),
      fvbuild::MakeFfsSectionFile(gAm4SetupDriverFileGuid, EFI_FV_FILETYPE_DRIVER, Sections),
  });
}

class FvVolumeTest : public PlatformTest {
 protected:
  // ASSERT macros need a void function, so a failed lookup is only recorded here and the caller
  // gets a null pointer.
  EFI_FIRMWARE_VOLUME2_PROTOCOL *Fv(EFI_HANDLE Handle) {
    VOID *Interface = nullptr;
    EXPECT_EQ(BS()->HandleProtocol(Handle, &gEfiFirmwareVolume2ProtocolGuid, &Interface), EFI_SUCCESS);
    return static_cast<EFI_FIRMWARE_VOLUME2_PROTOCOL *>(Interface);
  }
};

}  // namespace

TEST_F(FvVolumeTest, ReadSectionHandsOutAPoolBlockTheCallerFrees) {
  EFI_HANDLE Handle = emu::InstallFirmwareVolume(P(), DriverVolume());
  ASSERT_NE(Handle, nullptr);
  EFI_FIRMWARE_VOLUME2_PROTOCOL *Fv2 = Fv(Handle);
  ASSERT_NE(Fv2, nullptr);

  // A null Buffer asks the protocol to allocate the block from pool; a non-null one would be taken
  // as the caller's own memory.
  VOID *Buffer = nullptr;
  UINTN Size = 0;
  // Starting from a non-zero value lets the later check for 0 prove that the call wrote the
  // status.
  UINT32 Auth = 0xFFFFFFFF;
  ASSERT_EQ(Fv2->ReadSection(Fv2, &gAm4SetupDriverFileGuid, EFI_SECTION_FREEFORM_SUBTYPE_GUID, 1, &Buffer, &Size,
                             &Auth),
            EFI_SUCCESS);
  EXPECT_EQ(Auth, 0u);
  // The returned data starts with the section's 16-byte subtype GUID, followed by the 5000 payload
  // bytes.
  ASSERT_EQ(Size, 16u + 5000u);
  EXPECT_EQ(std::memcmp(Buffer, &gSetupDataSectionGuid, 16), 0);
  // Only the returned block may be live, so unpacking the LZMA section must not leave pool blocks
  // behind.
  EXPECT_EQ(P().LiveAllocationCount(), 1u);
  EXPECT_EQ(BS()->FreePool(Buffer), EFI_SUCCESS);

  // Cleared so that the null check below shows that none of the failing reads stored a pointer.
  // Instance 2 is one past the two freeform sections.
  Buffer = nullptr;
  EXPECT_EQ(Fv2->ReadSection(Fv2, &gAm4SetupDriverFileGuid, EFI_SECTION_FREEFORM_SUBTYPE_GUID, 2, &Buffer, &Size,
                             &Auth),
            EFI_NOT_FOUND);
  EXPECT_EQ(Fv2->ReadSection(Fv2, &kUnknown, EFI_SECTION_RAW, 0, &Buffer, &Size, &Auth), EFI_NOT_FOUND);
  // A RAW file has no sections.
  EXPECT_EQ(Fv2->ReadSection(Fv2, &kFileB, EFI_SECTION_RAW, 0, &Buffer, &Size, &Auth), EFI_NOT_FOUND);
  EXPECT_EQ(Buffer, nullptr);
  // This file would give EFI_NOT_FOUND for a valid request, so the result shows that the null
  // argument is tested first.
  EXPECT_EQ(Fv2->ReadSection(Fv2, &kFileB, EFI_SECTION_RAW, 0, nullptr, &Size, &Auth), EFI_INVALID_PARAMETER);
  EXPECT_FALSE(emu::FirmwareVolumeCalls(P(), Handle).empty());
}

TEST_F(FvVolumeTest, AShortCallerBufferGetsTheDataCutAndTheFullSize) {
  EFI_HANDLE Handle = emu::InstallFirmwareVolume(P(), DriverVolume());
  ASSERT_NE(Handle, nullptr);
  EFI_FIRMWARE_VOLUME2_PROTOCOL *Fv2 = Fv(Handle);

  UINT8 Small[8];
  std::memset(Small, 0xEE, sizeof(Small));
  VOID *Buffer = Small;
  // The stated capacity is half of the real array, so a write past the limit lands in Small[4] and
  // shows up instead of corrupting the stack.
  UINTN Size = 4;
  UINT32 Auth = 0;
  EXPECT_EQ(Fv2->ReadSection(Fv2, &gAm4SetupDriverFileGuid, EFI_SECTION_RAW, 0, &Buffer, &Size, &Auth),
            EFI_WARN_BUFFER_TOO_SMALL);
  EXPECT_EQ(Size, 18u);  // "not a package list"
  EXPECT_EQ(std::memcmp(Small, "not ", 4), 0);
  EXPECT_EQ(Small[4], 0xEE);
  // With a caller buffer nothing may come from pool, since the caller would not know to free it.
  EXPECT_EQ(P().LiveAllocationCount(), 0u);
}

TEST_F(FvVolumeTest, ReadFileAndGetNextFileServeFilesWithTheirTypes) {
  EFI_HANDLE Handle = emu::InstallFirmwareVolume(P(), DriverVolume());
  ASSERT_NE(Handle, nullptr);
  EFI_FIRMWARE_VOLUME2_PROTOCOL *Fv2 = Fv(Handle);

  EFI_FV_FILETYPE Type = 0;
  EFI_FV_FILE_ATTRIBUTES Attributes = 0;
  UINT32 Auth = 0;
  UINTN Size = 0;
  // For ReadFile a null Buffer argument is a valid query that returns the size, type and
  // attributes without data, unlike ReadSection, which rejects it.
  EXPECT_EQ(Fv2->ReadFile(Fv2, &kFileB, nullptr, &Size, &Type, &Attributes, &Auth), EFI_SUCCESS);
  EXPECT_EQ(Size, 13u);
  EXPECT_EQ(Type, EFI_FV_FILETYPE_RAW);
  EXPECT_TRUE(Attributes & EFI_FV_FILE_ATTRIB_MEMORY_MAPPED);

  VOID *Buffer = nullptr;
  ASSERT_EQ(Fv2->ReadFile(Fv2, &kFileB, &Buffer, &Size, &Type, &Attributes, &Auth), EFI_SUCCESS);
  EXPECT_EQ(std::memcmp(Buffer, "raw file body", 13), 0);
  BS()->FreePool(Buffer);
  EXPECT_EQ(Fv2->ReadFile(Fv2, &kUnknown, nullptr, &Size, &Type, &Attributes, &Auth), EFI_NOT_FOUND);

  // All files (the pad file holding the volume name is left out), then only drivers.
  std::vector<UINT8> Key(Fv2->KeySize, 0);
  std::vector<EFI_FV_FILETYPE> Seen;
  EFI_GUID Name;
  for (;;) {
    // Type is both filter and result. Without this reset the RAW type returned by the first call
    // would become the filter of the second, and the driver file would be missed.
    Type = EFI_FV_FILETYPE_ALL;
    if (Fv2->GetNextFile(Fv2, Key.data(), &Type, &Name, &Attributes, &Size) != EFI_SUCCESS) break;
    Seen.push_back(Type);
  }
  EXPECT_EQ(Seen, (std::vector<EFI_FV_FILETYPE>{EFI_FV_FILETYPE_RAW, EFI_FV_FILETYPE_DRIVER}));

  // Key holds the search position between calls, so zeroing it starts again from the first file.
  std::fill(Key.begin(), Key.end(), 0);
  Type = EFI_FV_FILETYPE_DRIVER;
  ASSERT_EQ(Fv2->GetNextFile(Fv2, Key.data(), &Type, &Name, &Attributes, &Size), EFI_SUCCESS);
  EXPECT_TRUE(GuidEqual(&Name, &gAm4SetupDriverFileGuid));
  // Key is kept this time, so the search goes on after the only driver file and finds nothing.
  Type = EFI_FV_FILETYPE_DRIVER;
  EXPECT_EQ(Fv2->GetNextFile(Fv2, Key.data(), &Type, &Name, &Attributes, &Size), EFI_NOT_FOUND);

  EFI_FV_ATTRIBUTES VolumeAttributes = 0;
  EXPECT_EQ(Fv2->GetVolumeAttributes(Fv2, &VolumeAttributes), EFI_SUCCESS);
  EXPECT_TRUE(VolumeAttributes & EFI_FV2_READ_STATUS);
  EXPECT_FALSE(VolumeAttributes & EFI_FV2_WRITE_STATUS);
  EXPECT_EQ(Fv2->WriteFile(Fv2, 0, 0, nullptr), EFI_WRITE_PROTECTED);
}

TEST_F(FvVolumeTest, TheVolumeHandleCarriesAFirmwareVolumeDevicePath) {
  EFI_HANDLE First = emu::InstallFirmwareVolume(P(), DriverVolume());
  EFI_HANDLE Second = emu::InstallFirmwareVolume(P(), DriverVolume());  // same name: a made-up one
  ASSERT_NE(First, nullptr);
  ASSERT_NE(Second, nullptr);
  EXPECT_NE(First, Second);
  VOID *Path = nullptr;
  ASSERT_EQ(BS()->HandleProtocol(First, &gEfiDevicePathProtocolGuid, &Path), EFI_SUCCESS);
  auto *Node = static_cast<const MEDIA_FW_VOL_DEVICE_PATH *>(Path);
  EXPECT_EQ(Node->Header.Type, MEDIA_DEVICE_PATH);
  EXPECT_EQ(Node->Header.SubType, MEDIA_PIWG_FW_VOL_DP);
  // DriverVolume passes no volume options, so the first volume's node must carry the default name.
  fvbuild::VolumeOptions Defaults;
  EXPECT_TRUE(GuidEqual(&Node->FvName, &Defaults.Name));
}

// --- A driver loaded from its FFS file finds its own sections the way the setup driver does.
namespace {

// What the entry point saw, for the test to judge afterwards. The defaults stand for failure, and
// 99 is an instance the search cannot reach in this volume, so an entry that never ran cannot
// pass.
struct EntryObservations {
  bool Called = false;
  bool DeviceIsVolume = false;
  bool FileNodeNamesFile = false;
  EFI_STATUS SearchStatus = EFI_NOT_FOUND;
  size_t SetupInstance = 99;
  size_t SetupSize = 0;
  bool HasPackageList = false;
  UINT32 PackageListLength = 0;
};
// The entry point's signature is fixed and has no context argument, so results travel through
// globals. They outlive a test, which is why each driver test resets gSeen first.
EntryObservations gSeen;
EFI_HANDLE gExpectedDevice = nullptr;

// Walks from its image handle to the loaded image, from there to the volume and its own file name,
// and then tries freeform sections in turn until one starts with the setup data GUID. A failed
// lookup returns EFI_LOAD_ERROR; a failed search does not, and shows only in gSeen.
EFI_STATUS EFIAPI VolumeDriverEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  gSeen.Called = true;
  EFI_BOOT_SERVICES *Bs = SystemTable->BootServices;
  EFI_LOADED_IMAGE_PROTOCOL *Loaded = nullptr;
  if (Bs->HandleProtocol(ImageHandle, &gEfiLoadedImageProtocolGuid, reinterpret_cast<VOID **>(&Loaded)) != EFI_SUCCESS) {
    return EFI_LOAD_ERROR;
  }
  gSeen.DeviceIsVolume = Loaded->DeviceHandle == gExpectedDevice;
  EFI_FIRMWARE_VOLUME2_PROTOCOL *Fv2 = nullptr;
  if (Bs->HandleProtocol(Loaded->DeviceHandle, &gEfiFirmwareVolume2ProtocolGuid, reinterpret_cast<VOID **>(&Fv2)) !=
      EFI_SUCCESS) {
    return EFI_LOAD_ERROR;
  }
  // The file path is read as a single firmware file node, whose GUID then serves as the file name
  // for ReadSection.
  const auto *Node = reinterpret_cast<const MEDIA_FW_VOL_FILEPATH_DEVICE_PATH *>(Loaded->FilePath);
  gSeen.FileNodeNamesFile = Node->Header.Type == MEDIA_DEVICE_PATH && Node->Header.SubType == MEDIA_PIWG_FW_FILE_DP &&
                            GuidEqual(&Node->FvFileName, &gAm4SetupDriverFileGuid);
  EFI_GUID FileGuid = Node->FvFileName;
  for (UINTN Instance = 0;; Instance++) {
    // Data must be null on each pass. A pointer left from the previous pass would refer to freed
    // memory and be taken as a caller buffer.
    VOID *Data = nullptr;
    UINTN Size = 0;
    UINT32 Auth = 0;
    EFI_STATUS Status = Fv2->ReadSection(Fv2, &FileGuid, EFI_SECTION_FREEFORM_SUBTYPE_GUID, Instance, &Data, &Size,
                                         &Auth);
    // The loop has no upper bound of its own: running out of instances gives an error status,
    // which ends it.
    if (EFI_ERROR(Status)) {
      gSeen.SearchStatus = Status;
      break;
    }
    // The size test comes first so that a section shorter than a GUID is not read past its end.
    bool Match = Size >= 16 && std::memcmp(Data, &gSetupDataSectionGuid, 16) == 0;
    // Freed before the match is acted on, so both the next pass and the break leave no block
    // behind. Only Size is used afterwards.
    Bs->FreePool(Data);
    if (Match) {
      gSeen.SearchStatus = EFI_SUCCESS;
      gSeen.SetupInstance = Instance;
      gSeen.SetupSize = Size;
      break;
    }
  }
  // The interface pointer of this protocol is the package list itself, so its header can be read
  // directly.
  EFI_HII_PACKAGE_LIST_HEADER *List = nullptr;
  if (Bs->HandleProtocol(ImageHandle, &gEfiHiiPackageListProtocolGuid, reinterpret_cast<VOID **>(&List)) ==
      EFI_SUCCESS) {
    gSeen.HasPackageList = true;
    gSeen.PackageListLength = List->PackageLength;
  }
  return EFI_SUCCESS;
}

}  // namespace

TEST_F(FvVolumeTest, ADriverRegisteredFromItsFileReadsItsSectionsAndCarriesItsPackageList) {
  gSeen = EntryObservations();
  EFI_HANDLE Volume = emu::InstallFirmwareVolume(P(), DriverVolume());
  ASSERT_NE(Volume, nullptr);
  gExpectedDevice = Volume;
  // Registration only prepares the driver; the entry point runs in LoadAndStartImage below, after
  // gExpectedDevice is set.
  EFI_HANDLE Registration = emu::RegisterDriverFromVolume(P(), Volume, gAm4SetupDriverFileGuid, VolumeDriverEntry);
  ASSERT_NE(Registration, nullptr);

  EFI_HANDLE Image = nullptr;
  EXPECT_EQ(P().LoadAndStartImage(Registration, &Image), EFI_SUCCESS);
  EXPECT_TRUE(gSeen.Called);
  EXPECT_TRUE(gSeen.DeviceIsVolume);
  EXPECT_TRUE(gSeen.FileNodeNamesFile);
  EXPECT_EQ(gSeen.SearchStatus, EFI_SUCCESS);
  EXPECT_EQ(gSeen.SetupInstance, 1u);  // the decoy came first; the setup data is inside the LZMA section
  EXPECT_EQ(gSeen.SetupSize, 16u + 5000u);
  EXPECT_TRUE(gSeen.HasPackageList);  // the second RAW section, not the first
  // PackageList builds the same bytes on each call, so a fresh copy gives the expected length of
  // 48.
  EXPECT_EQ(gSeen.PackageListLength, PackageList().size());
}

TEST_F(FvVolumeTest, ADriverFileWithoutAPackageListLoadsWithoutOne) {
  gSeen = EntryObservations();
  EFI_HANDLE Volume = emu::InstallFirmwareVolume(P(), DriverVolume(false));
  ASSERT_NE(Volume, nullptr);
  gExpectedDevice = Volume;
  EFI_HANDLE Registration = emu::RegisterDriverFromVolume(P(), Volume, gAm4SetupDriverFileGuid, VolumeDriverEntry);
  ASSERT_NE(Registration, nullptr);
  EFI_HANDLE Image = nullptr;
  EXPECT_EQ(P().LoadAndStartImage(Registration, &Image), EFI_SUCCESS);
  // The file still has a RAW section, the plain text, so this also shows that a RAW section is not
  // published without passing as a package list.
  EXPECT_FALSE(gSeen.HasPackageList);

  // Neither a missing file nor a handle that is no volume registers anything.
  EXPECT_EQ(emu::RegisterDriverFromVolume(P(), Volume, kUnknown, VolumeDriverEntry), nullptr);
  // A six-byte PCI node: this handle has a device path but no firmware volume protocol.
  EFI_HANDLE Plain = P().NewHandleWithDevicePath({HARDWARE_DEVICE_PATH, HW_PCI_DP, 6, 0, 0, 0x1F});
  EXPECT_EQ(emu::RegisterDriverFromVolume(P(), Plain, gAm4SetupDriverFileGuid, VolumeDriverEntry), nullptr);
}

TEST(FvPackageList, OnlyAWholeWellFormedListCounts) {
  Bytes Good = PackageList();
  EXPECT_TRUE(emu::IsHiiPackageList(Good.data(), Good.size()));
  Bytes Longer = Good;
  Longer.push_back(0);
  EXPECT_FALSE(emu::IsHiiPackageList(Longer.data(), Longer.size()));  // length field disagrees
  // The END package is a bare four-byte header with its type in the last byte, so changing that
  // byte leaves a list of the right length without an end marker.
  Bytes NoEnd = Good;
  NoEnd[NoEnd.size() - 1] = EFI_HII_PACKAGE_STRINGS;
  EXPECT_FALSE(emu::IsHiiPackageList(NoEnd.data(), NoEnd.size()));
  Bytes Overlong = Good;
  // This is the low byte of the first package's length. It turns 24 into 240, while only 28 bytes
  // follow the 20-byte list header.
  Overlong[sizeof(EFI_HII_PACKAGE_LIST_HEADER)] = 0xF0;  // the GUID package claims more than the list
  EXPECT_FALSE(emu::IsHiiPackageList(Overlong.data(), Overlong.size()));
}

TEST_F(FvVolumeTest, EverySectionReadsByteForByteWhereverItLies) {
  // RAW sections in the image, in an LZMA section, in a plain GUID-defined section inside it,
  // in an LZMA section nested in that one, and after it all.
  const Bytes Plain = Text("plain inside the compressed one");
  // Listed in depth-first order, which is how instances are counted: the contents of an
  // encapsulation come before the section that follows it. The index here is therefore the
  // Instance passed to ReadSection.
  const std::vector<Bytes> Expected = {Text("in the image"), Repeated(5000), Plain, Text("nested twice"),
                                       Text("after the encapsulations")};
  Bytes Nested = fvbuild::MakeLzmaSection({fvbuild::MakeRawSection(Expected[3])});
  Bytes Guided = fvbuild::MakeGuidDefinedSection(kSubTypeOther, 0, fvbuild::JoinSections({fvbuild::MakeRawSection(Plain)}));
  // Holds instances 1, 2 and 3 in this order; moving an element would renumber them and break the
  // match with Expected.
  Bytes Outer = fvbuild::MakeLzmaSection({fvbuild::MakeRawSection(Expected[1]), Guided, Nested});
  EFI_HANDLE Handle = emu::InstallFirmwareVolume(
      P(), fvbuild::MakeVolume({fvbuild::MakeFfsSectionFile(
               kFileA, EFI_FV_FILETYPE_FREEFORM,
               {fvbuild::MakeRawSection(Expected[0]), Outer, fvbuild::MakeRawSection(Expected[4])})}));
  ASSERT_NE(Handle, nullptr);
  EFI_FIRMWARE_VOLUME2_PROTOCOL *Fv2 = Fv(Handle);
  const emu::FvImage *Image = emu::FirmwareVolumeImage(P(), Handle);
  ASSERT_NE(Image, nullptr);
  const emu::FvFile *File = Image->FindFile(kFileA);
  ASSERT_NE(File, nullptr);

  // Each section is read three ways: into a pool block, into a caller buffer, and straight from
  // the parsed image without the protocol. All three must give the same bytes.
  for (size_t Instance = 0; Instance < Expected.size(); Instance++) {
    SCOPED_TRACE(Instance);
    const Bytes &Want = Expected[Instance];
    VOID *Buffer = nullptr;
    UINTN Size = 0;
    UINT32 Auth = 0;
    ASSERT_EQ(Fv2->ReadSection(Fv2, &kFileA, EFI_SECTION_RAW, Instance, &Buffer, &Size, &Auth), EFI_SUCCESS);
    ASSERT_EQ(Size, Want.size());
    EXPECT_EQ(std::memcmp(Buffer, Want.data(), Want.size()), 0);
    EXPECT_EQ(BS()->FreePool(Buffer), EFI_SUCCESS);

    // The spare byte tells an exact copy from an overrun, and also makes the call shrink Size from
    // the capacity to the real length.
    Bytes Own(Want.size() + 1, 0xEE);  // the caller's buffer, one byte to spare
    Buffer = Own.data();
    Size = Own.size();
    ASSERT_EQ(Fv2->ReadSection(Fv2, &kFileA, EFI_SECTION_RAW, Instance, &Buffer, &Size, &Auth), EFI_SUCCESS);
    EXPECT_EQ(Size, Want.size());
    EXPECT_TRUE(std::equal(Want.begin(), Want.end(), Own.begin()));
    EXPECT_EQ(Own.back(), 0xEE);

    Bytes Direct;
    std::string Error;
    ASSERT_EQ(Image->ReadSection(*File, EFI_SECTION_RAW, Instance, &Direct, &Error), EFI_SUCCESS) << Error;
    EXPECT_EQ(Direct, Want);
  }
  VOID *Buffer = nullptr;
  UINTN Size = 0;
  UINT32 Auth = 0;
  // With five sections numbered 0 to 4, instance 5 is the first that does not exist.
  EXPECT_EQ(Fv2->ReadSection(Fv2, &kFileA, EFI_SECTION_RAW, Expected.size(), &Buffer, &Size, &Auth), EFI_NOT_FOUND);
  EXPECT_EQ(Buffer, nullptr);
  EXPECT_EQ(P().LiveAllocationCount(), 0u);
}
