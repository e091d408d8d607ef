// The firmware volume builder, read back by the emulator's volume reader.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>

#include "efi/Guids.h"
#include "emu/fv/FirmwareVolume.h"
#include "emu/fv/FvImage.h"
#include "tests/emu/fv_test_images.h"
#include "tools/fvbuild/FvBuild.h"

using fvbuild::Bytes;
using namespace fvtest;

namespace {

// Builds firmware volumes and reads them back through emu::FvImage, so that builder and reader
// have to agree on the layout. Parse turns an image into a volume, and Section turns a file GUID,
// section type and instance into that section's bytes, which the tests compare with what they put
// in. Header fields, alignment and size encodings are also checked directly on the image bytes.
// The last two tests depend on build macros: one reads the board volume from disk, the other runs
// the volume program through the shell.
std::unique_ptr<emu::FvImage> Parse(const Bytes &Image) {
  std::unique_ptr<emu::FvImage> Volume;
  std::string Error;
  // A failed parse is only recorded here, so callers check the result for null before using it.
  EXPECT_EQ(emu::FvImage::Parse(Image, &Volume, &Error), EFI_SUCCESS) << Error;
  return Volume;
}

// EXPECT is used because ASSERT cannot return from a function that has a result. A missing file
// therefore gives empty bytes and a recorded failure, and the caller goes on. Expected lets a test
// ask for an error such as EFI_NOT_FOUND.
Bytes Section(const emu::FvImage &Volume, const EFI_GUID &Name, EFI_SECTION_TYPE Type, size_t Instance,
              EFI_STATUS Expected = EFI_SUCCESS) {
  const emu::FvFile *File = Volume.FindFile(Name);
  EXPECT_NE(File, nullptr);
  Bytes Data;
  std::string Error;
  if (File) {
    EXPECT_EQ(Volume.ReadSection(*File, Type, Instance, &Data, &Error), Expected) << Error;
  }
  return Data;
}

// Low byte first with a two-byte terminator, as a user interface section stores its text: u"A"
// becomes 41 00 00 00.
Bytes Utf16(const std::u16string &S) {
  Bytes Out;
  for (char16_t C : S) {
    Out.push_back(static_cast<uint8_t>(C));
    Out.push_back(static_cast<uint8_t>(C >> 8));
  }
  Out.push_back(0);
  Out.push_back(0);
  return Out;
}

}  // namespace

TEST(FvBuild, VolumeHeaderIsConsistentAndFilesAreEightByteAligned) {
  Bytes Image = fvbuild::MakeVolume({
      fvbuild::MakeFfsSectionFile(kFileA, EFI_FV_FILETYPE_FREEFORM, {fvbuild::MakeRawSection(Text("abc"))}),
      fvbuild::MakeFfsSectionFile(kFileB, EFI_FV_FILETYPE_FREEFORM, {fvbuild::MakeRawSection(Text("defgh"))}),
  });
  EFI_FIRMWARE_VOLUME_HEADER Header;
  std::memcpy(&Header, Image.data(), sizeof(Header));
  EXPECT_EQ(Header.Signature, EFI_FVH_SIGNATURE);
  EXPECT_EQ(Header.Revision, EFI_FVH_REVISION);
  EXPECT_TRUE(GuidEqual(&Header.FileSystemGuid, &gEfiFirmwareFileSystem2Guid));
  EXPECT_EQ(Header.FvLength, Image.size());
  EXPECT_EQ(Image.size() % 0x1000, 0u);
  // Widened before multiplying, since the product of two 32-bit fields could otherwise wrap.
  EXPECT_EQ(static_cast<UINT64>(Header.BlockMap[0].NumBlocks) * Header.BlockMap[0].Length, Header.FvLength);
  EXPECT_EQ(fvbuild::Checksum16(Image.data(), Header.HeaderLength), 0);  // the words sum to zero

  size_t A = FileOffset(Image, kFileA);
  size_t B = FileOffset(Image, kFileB);
  EXPECT_EQ(A % 8, 0u);
  EXPECT_EQ(B % 8, 0u);
  // Free space and padding hold the erase value.
  EXPECT_EQ(Image.back(), 0xFF);

  std::unique_ptr<emu::FvImage> Volume = Parse(Image);
  ASSERT_TRUE(Volume);
  ASSERT_EQ(Volume->Files().size(), 2u);  // the pad file carrying the name is not listed
  EXPECT_TRUE(Volume->HasName());
  EXPECT_EQ(Section(*Volume, kFileB, EFI_SECTION_RAW, 0), Text("defgh"));
}

TEST(FvBuild, SectionsReadBackByTypeAndInstanceInFileOrder) {
  Bytes Image = fvbuild::MakeVolume({fvbuild::MakeFfsSectionFile(
      kFileA, EFI_FV_FILETYPE_DRIVER,
      {fvbuild::MakePe32Section(Text("MZ")), fvbuild::MakeUiSection(u"Am4Setup"),
       fvbuild::MakeFreeformSubtypeGuidSection(kSubTypeOther, Text("other")),
       fvbuild::MakeRawSection(Text("one")), fvbuild::MakeRawSection(Text("second")),
       fvbuild::MakeFreeformSubtypeGuidSection(gSetupDataSectionGuid, Text("setup"))})});
  std::unique_ptr<emu::FvImage> Volume = Parse(Image);
  ASSERT_TRUE(Volume);

  // Instances count from 0 within the requested type, in file order, so RAW 0 is "one" although
  // three sections precede it, and RAW 2 does not exist.
  EXPECT_EQ(Section(*Volume, kFileA, EFI_SECTION_PE32, 0), Text("MZ"));
  EXPECT_EQ(Section(*Volume, kFileA, EFI_SECTION_USER_INTERFACE, 0), Utf16(u"Am4Setup"));
  EXPECT_EQ(Section(*Volume, kFileA, EFI_SECTION_RAW, 0), Text("one"));
  EXPECT_EQ(Section(*Volume, kFileA, EFI_SECTION_RAW, 1), Text("second"));
  Section(*Volume, kFileA, EFI_SECTION_RAW, 2, EFI_NOT_FOUND);

  // A freeform section's data starts with its sub-type GUID.
  Bytes Second = Section(*Volume, kFileA, EFI_SECTION_FREEFORM_SUBTYPE_GUID, 1);
  Bytes Expected = fvbuild::GuidBytes(gSetupDataSectionGuid);
  Bytes Payload = Text("setup");
  Expected.insert(Expected.end(), Payload.begin(), Payload.end());
  EXPECT_EQ(Second, Expected);

  // EFI_SECTION_ALL counts every section in order.
  EXPECT_EQ(Section(*Volume, kFileA, EFI_SECTION_ALL, 3), Text("one"));

  // Each section starts 4-byte aligned from the file's start.
  size_t File = FileOffset(Image, kFileA);
  // The search finds the payload, and the 4-byte section header lies just before it. The "one"
  // section is 4 + 3 = 7 bytes long, so a pad byte is needed before this one.
  size_t Raw = Find(Image, Text("second"), File) - sizeof(EFI_COMMON_SECTION_HEADER);
  EXPECT_EQ((Raw - File) % 4, 0u);
}

TEST(FvBuild, LzmaSectionIsCompressedAndReadThrough) {
  Bytes Big = Repeated(64 * 1024);
  Bytes Image = fvbuild::MakeVolume({fvbuild::MakeFfsSectionFile(
      kFileA, EFI_FV_FILETYPE_FREEFORM,
      {fvbuild::MakeLzmaSection({fvbuild::MakeRawSection(Big),
                                 fvbuild::MakeFreeformSubtypeGuidSection(gSetupDataSectionGuid, Text("inside"))}),
       fvbuild::MakeRawSection(Text("outside"))})});
  EXPECT_LT(Image.size(), Big.size() / 4);

  std::unique_ptr<emu::FvImage> Volume = Parse(Image);
  ASSERT_TRUE(Volume);
  // The reader numbers sections across the compression wrapper: RAW 0 lies inside the LZMA section
  // and RAW 1 is the plain one after it.
  EXPECT_EQ(Section(*Volume, kFileA, EFI_SECTION_RAW, 0), Big);
  EXPECT_EQ(Section(*Volume, kFileA, EFI_SECTION_RAW, 1), Text("outside"));
  Bytes Freeform = Section(*Volume, kFileA, EFI_SECTION_FREEFORM_SUBTYPE_GUID, 0);
  ASSERT_GE(Freeform.size(), 16u);
  EXPECT_EQ(std::memcmp(Freeform.data(), &gSetupDataSectionGuid, 16), 0);

  // The GUID-defined section itself is found too, with the LZMA GUID in front of its data.
  Bytes Guided = Section(*Volume, kFileA, EFI_SECTION_GUID_DEFINED, 0);
  // The GUID's 16 bytes and two 16-bit fields, data offset and attributes, make 20; the LZMA
  // stream starts with a 13-byte header of its own.
  ASSERT_GE(Guided.size(), 20u + 13u);
  EXPECT_EQ(std::memcmp(Guided.data(), &gLzmaCustomDecompressGuid, 16), 0);
}

TEST(FvBuild, LzmaDataCarriesPropertiesAndTheRealSize) {
  Bytes Data = Repeated(1000);
  Bytes Packed = fvbuild::LzmaCompress(Data);
  ASSERT_GT(Packed.size(), 13u);
  uint64_t Size = 0;
  // The header is one properties byte, four bytes of dictionary size and eight bytes of unpacked
  // size, low byte first. For 1000 bytes, Packed[5] is 0xE8 and Packed[6] is 0x03: 232 + 3 * 256 =
  // 1000.
  for (int Index = 0; Index < 8; Index++) Size |= static_cast<uint64_t>(Packed[5 + Index]) << (8 * Index);
  EXPECT_EQ(Size, Data.size());
  // The byte packs (pb * 5 + lp) * 9 + lc, here (2 * 5 + 0) * 9 + 3 = 93 = 0x5D.
  EXPECT_EQ(Packed[0], 0x5D);  // lc 3, lp 0, pb 2

  Bytes Out;
  std::string Error;
  EXPECT_EQ(emu::LzmaDecode(Packed.data(), Packed.size(), 1 << 20, &Out, &Error), EFI_SUCCESS) << Error;
  EXPECT_EQ(Out, Data);
}

TEST(FvBuild, SectionsAndFilesOfSixteenMegabytesUseExtendedHeadersInAnFfs3Volume) {
  // The ordinary size field has 24 bits and ends at 0xFFFFFF, one less than this payload. The
  // longer header keeps a marker in that field and puts the true size in a 32-bit field after it.
  Bytes Big(0x1000000, 0x5A);
  Bytes Raw = fvbuild::MakeRawSection(Big);
  ASSERT_EQ(Raw.size(), Big.size() + sizeof(EFI_COMMON_SECTION_HEADER2));
  EXPECT_EQ(FfsSize24(Raw.data()), EFI_SECTION_EXTENDED_SIZE);

  Bytes Image = fvbuild::MakeVolume({fvbuild::MakeFfsSectionFile(kFileA, EFI_FV_FILETYPE_FREEFORM, {Raw})});
  EFI_FIRMWARE_VOLUME_HEADER Header;
  std::memcpy(&Header, Image.data(), sizeof(Header));
  EXPECT_TRUE(GuidEqual(&Header.FileSystemGuid, &gEfiFirmwareFileSystem3Guid));
  size_t File = FileOffset(Image, kFileA);
  // The file has to switch to its large form as well, because it holds the whole section plus its
  // own header.
  EXPECT_TRUE(Image[File + offsetof(EFI_FFS_FILE_HEADER, Attributes)] & FFS_ATTRIB_LARGE_FILE);

  std::unique_ptr<emu::FvImage> Volume = Parse(Image);
  ASSERT_TRUE(Volume);
  EXPECT_EQ(Section(*Volume, kFileA, EFI_SECTION_RAW, 0), Big);
}

TEST(FvBuild, GuidTextRoundTripsAndMalformedTextIsRefused) {
  EFI_GUID Guid;
  ASSERT_TRUE(fvbuild::GuidFromText("8C8CE578-8A3D-4F1C-9935-896185C32DD3", &Guid));
  // A GUID's first three fields are integers and the rest are bytes. Comparing with the constant
  // catches a byte order mix-up that a text round trip could hide.
  EXPECT_TRUE(GuidEqual(&Guid, &gEfiFirmwareFileSystem2Guid));
  EXPECT_EQ(fvbuild::GuidToText(gAm4SetupDriverFileGuid), "8F7A3C1E-2B6D-4E59-9A41-5C3D7E2F1B08");
  // In turn: empty, one digit short, a non-hex digit, a dash moved to the end so that the length
  // is still 36, and underscores in place of dashes.
  for (const char *Bad : {"", "8C8CE578-8A3D-4F1C-9935-896185C32DD", "8C8CE578-8A3D-4F1C-9935-896185C32DDG",
                          "8C8CE5788A3D-4F1C-9935-896185C32DD3-", "8C8CE578_8A3D_4F1C_9935_896185C32DD3"}) {
    EXPECT_FALSE(fvbuild::GuidFromText(Bad, &Guid)) << Bad;
  }
}

TEST(FvBuild, RequestsThatCannotBeEncodedAreRefused) {
  // The explicit length 3 keeps the embedded NUL; built from the literal alone, the string would
  // end after "a". A stored name ends at its first NUL, so the rest could not be read back.
  EXPECT_THROW(fvbuild::MakeUiSection(std::u16string(u"a\0b", 3)), std::invalid_argument);
  fvbuild::FileOptions Options;
  Options.Attributes = FFS_ATTRIB_CHECKSUM;
  EXPECT_THROW(fvbuild::MakeFfsFile(kFileA, EFI_FV_FILETYPE_RAW, Text("x"), Options), std::invalid_argument);
  fvbuild::VolumeOptions Volume;
  Volume.BlockSize = 12;
  EXPECT_THROW(fvbuild::MakeVolume({}, Volume), std::invalid_argument);
}

#ifdef AM4_BOARD_FV
// The board volume that the build writes: the driver's own file with its sections.
TEST(FvBuild, BoardVolumeCarriesTheDriverFile) {
  std::ifstream In(AM4_BOARD_FV, std::ios::binary);
  ASSERT_TRUE(In) << AM4_BOARD_FV;
  Bytes Image((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
  std::unique_ptr<emu::FvImage> Volume = Parse(Image);
  ASSERT_TRUE(Volume);
  const emu::FvFile *File = Volume->FindFile(gAm4SetupDriverFileGuid);
  ASSERT_NE(File, nullptr);
  EXPECT_EQ(File->Type, EFI_FV_FILETYPE_DRIVER);
  EXPECT_FALSE(Section(*Volume, gAm4SetupDriverFileGuid, EFI_SECTION_PE32, 0).empty());
  EXPECT_EQ(Section(*Volume, gAm4SetupDriverFileGuid, EFI_SECTION_USER_INTERFACE, 0), Utf16(u"Am4Setup"));

  // The string packages and the setup data section, once their build steps exist.
  Bytes Data;
  std::string Error;
  // ReadSection is called directly because Section would record a failure for an absent section,
  // and here absence is accepted.
  if (Volume->ReadSection(*File, EFI_SECTION_RAW, 0, &Data, &Error) == EFI_SUCCESS) {
    EXPECT_TRUE(emu::IsHiiPackageList(Data.data(), Data.size()));
  }
  if (Volume->ReadSection(*File, EFI_SECTION_FREEFORM_SUBTYPE_GUID, 0, &Data, &Error) == EFI_SUCCESS) {
    ASSERT_GE(Data.size(), 16u);
    EXPECT_EQ(std::memcmp(Data.data(), &gSetupDataSectionGuid, 16), 0);
  }
}
#endif

#if defined(AM4_MKFV) && defined(AM4_TEST_SCRATCH)
// The build step's program: compressed files, optional inputs, verbatim sections.
TEST(FvBuild, TheVolumeProgramPacksCompressedFilesAndLeavesOutMissingOptionalInputs) {
  std::string Dir = AM4_TEST_SCRATCH;
  ASSERT_EQ(std::system(("mkdir -p '" + Dir + "'").c_str()), 0);
  std::string Input = Dir + "/mkfv-input.bin";
  std::string Setup = Dir + "/mkfv-setup.bin";
  std::string Output = Dir + "/mkfv-output.fv";
  Bytes Payload = Repeated(3000);
  // The program packs the --section input unchanged, so the file itself has to begin with the
  // sub-type GUID that a section of type 0x18 carries before its data.
  Bytes SetupData = fvbuild::GuidBytes(gSetupDataSectionGuid);
  SetupData.insert(SetupData.end(), {1, 2, 3});
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before the program reads it.
  std::ofstream(Input, std::ios::binary).write(reinterpret_cast<const char *>(Payload.data()), Payload.size());
  std::ofstream(Setup, std::ios::binary).write(reinterpret_cast<const char *>(SetupData.data()), SetupData.size());

  // The order of options matters: the flags after --file describe that file, and --optional covers
  // the --raw right after it. File A is compressed, while file B is a raw file without sections.
  std::string Command = std::string("'") + AM4_MKFV + "' --output '" + Output + "' --file " +
                        fvbuild::GuidToText(kFileA) + " --type driver --compress --pe32-placeholder --ui Am4Setup" +
                        " --raw '" + Input + "' --optional --raw '" + Dir + "/missing.bin' --section 0x18 '" + Setup +
                        "' --file " + fvbuild::GuidToText(kFileB) + " --type raw --raw '" + Input + "' 2>/dev/null";
  ASSERT_EQ(std::system(Command.c_str()), 0) << Command;
  std::ifstream In(Output, std::ios::binary);
  Bytes Image((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
  // Both files carry the 3000-byte payload, so two plain copies would take 6000 bytes before any
  // headers; staying below that shows that file A was compressed.
  EXPECT_LT(Image.size(), 2 * Payload.size());
  std::unique_ptr<emu::FvImage> Volume = Parse(Image);
  ASSERT_TRUE(Volume);

  EXPECT_GT(Section(*Volume, kFileA, EFI_SECTION_GUID_DEFINED, 0).size(), 16u);  // the LZMA wrapper
  EXPECT_EQ(Section(*Volume, kFileA, EFI_SECTION_RAW, 0), Payload);
  Section(*Volume, kFileA, EFI_SECTION_RAW, 1, EFI_NOT_FOUND);  // the missing optional input
  EXPECT_EQ(Section(*Volume, kFileA, EFI_SECTION_FREEFORM_SUBTYPE_GUID, 0), SetupData);
  const emu::FvFile *Raw = Volume->FindFile(kFileB);
  ASSERT_NE(Raw, nullptr);
  EXPECT_EQ(Raw->Type, EFI_FV_FILETYPE_RAW);
  // A raw file has no sections to ask for, so its content is taken straight from the volume's
  // bytes by offset and size.
  EXPECT_EQ(Bytes(Volume->Bytes().begin() + Raw->DataOffset, Volume->Bytes().begin() + Raw->DataOffset + Raw->DataSize),
            Payload);

  // A missing input that is not optional fails the step.
  std::string Failing = std::string("'") + AM4_MKFV + "' --output '" + Output + "' --file " +
                        fvbuild::GuidToText(kFileA) + " --raw '" + Dir + "/missing.bin' 2>/dev/null";
  EXPECT_NE(std::system(Failing.c_str()), 0);
}
#endif
