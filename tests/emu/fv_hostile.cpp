// Hostile firmware volume images: every malformed image is refused at install, every
// corrupt LZMA section is refused at read, with nothing read out of bounds (the sanitizer
// build runs these too) and nothing left allocated.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "efi/Guids.h"
#include "efi/Protocol/FirmwareVolume2.h"
#include "emu/fv/FirmwareVolume.h"
#include "tests/common/PlatformTest.h"
#include "tests/emu/fv_test_images.h"

using fvbuild::Bytes;
using namespace fvtest;

namespace {

// One file: RAW "payload", then an LZMA section holding a second RAW section.
struct Layout {
  // The damage functions change this in place; the offsets below hold as long as nothing is
  // inserted or removed.
  Bytes Image;
  size_t File = 0;      // file header
  size_t Raw = 0;       // first section
  size_t Guided = 0;    // the LZMA GUID-defined section
  size_t Lzma = 0;      // its LZMA data (13-byte header first)
};

// Builds the intact volume and records where its parts begin. The offsets follow from the order of
// the sections given here, so a change to the file's contents has to be carried over to the sums
// below.
Layout Build() {
  Layout L;
  L.Image = fvbuild::MakeVolume({fvbuild::MakeFfsSectionFile(
      kFileA, EFI_FV_FILETYPE_FREEFORM,
      {fvbuild::MakeRawSection(Text("payload")), fvbuild::MakeLzmaSection({fvbuild::MakeRawSection(Repeated(2000))})})});
  L.File = FileOffset(L.Image, kFileA);
  L.Raw = L.File + sizeof(EFI_FFS_FILE_HEADER);
  L.Guided = L.Raw + 12;  // 4 + 7 bytes, aligned to 4
  // The GUID-defined section has no extra data between its header and the compressed bytes.
  L.Lzma = L.Guided + sizeof(EFI_GUID_DEFINED_SECTION);
  return L;
}

// Gives access to the header in the image itself. The reference becomes invalid when the image is
// resized.
EFI_FIRMWARE_VOLUME_HEADER &Header(Layout &L) {
  return *reinterpret_cast<EFI_FIRMWARE_VOLUME_HEADER *>(L.Image.data());
}

// Copying with memcpy allows any offset, aligned or not. There is no range check, so the caller
// has to keep the whole value inside the image.
void Put32(Bytes &Image, size_t At, UINT32 Value) { std::memcpy(Image.data() + At, &Value, sizeof(Value)); }
void Put64(Bytes &Image, size_t At, UINT64 Value) { std::memcpy(Image.data() + At, &Value, sizeof(Value)); }

struct HostileImage {
  const char *What;
  // Applies one fault. To reach a check that lies behind a checksum, the function also has to
  // renew that checksum, or the image would be refused for the wrong reason.
  std::function<void(Layout &)> Damage;
  const char *Reason;  // part of the refusal's text
};

class FvHostileTest : public PlatformTest {};

}  // namespace

TEST_F(FvHostileTest, MalformedVolumesAreRefusedAtInstallWithAReason) {
  // Each case breaks one rule. Cases about a checksum leave it stale on purpose; the others mostly
  // renew it, so that the text in the last column comes from the check they are about.
  const HostileImage Cases[] = {
      {"bad signature",
       [](Layout &L) { Header(L).Signature = 0x48564658; fvbuild::RefreshVolumeHeaderChecksum(L.Image); },
       "signature"},
      {"header length past the image", [](Layout &L) { Header(L).HeaderLength = 0xFFFE; }, "past the image"},
      {"volume header checksum", [](Layout &L) { L.Image[3] = 1; }, "checksum"},
      {"volume length past the image",
       [](Layout &L) { Header(L).FvLength = L.Image.size() + 8; fvbuild::RefreshVolumeHeaderChecksum(L.Image); },
       "volume length"},
      {"block map short of the volume",
       [](Layout &L) { Header(L).BlockMap[0].Length -= 8; fvbuild::RefreshVolumeHeaderChecksum(L.Image); },
       "block map"},
      {"unknown file system",
       [](Layout &L) { Header(L).FileSystemGuid.Data1 ^= 1; fvbuild::RefreshVolumeHeaderChecksum(L.Image); },
       "file system"},
      {"extended header past the volume",
       [](Layout &L) {
         // The offset is aimed four bytes before the end of the image, where an extended header
         // can begin but not fit.
         Header(L).ExtHeaderOffset = static_cast<UINT16>(L.Image.size() - 4);
         fvbuild::RefreshVolumeHeaderChecksum(L.Image);
       },
       "extended header"},
      {"file size past the volume",
       [](Layout &L) {
         // The file gets the size of the whole image, but it begins behind the volume header, so
         // it runs past the end by as much as its own offset.
         FfsSetSize24(L.Image.data() + L.File + offsetof(EFI_FFS_FILE_HEADER, Size),
                      static_cast<UINT32>(L.Image.size()));
         fvbuild::RefreshFileHeaderChecksum(L.Image, L.File);
       },
       "past the volume"},
      {"file header checksum", [](Layout &L) { L.Image[L.File + offsetof(EFI_FFS_FILE_HEADER, Type)] ^= 1; },
       "file header checksum"},
      {"file data checksum", [](Layout &L) { L.Image[L.Raw + 4] ^= 1; }, "file checksum"},
      {"large file in an FFS2 volume",
       [](Layout &L) {
         // The attribute announces the extended header with a 64-bit size, which belongs to FFS3
         // volumes.
         L.Image[L.File + offsetof(EFI_FFS_FILE_HEADER, Attributes)] |= FFS_ATTRIB_LARGE_FILE;
         fvbuild::RefreshFileHeaderChecksum(L.Image, L.File);
       },
       "large file"},
      {"section size 0",
       [](Layout &L) { FfsSetSize24(L.Image.data() + L.Raw, 0); RefreshFileChecksums(L.Image, L.File); },
       "size 0"},
      {"section size past its file",
       [](Layout &L) { FfsSetSize24(L.Image.data() + L.Raw, 0x1000); RefreshFileChecksums(L.Image, L.File); },
       "past its file"},
      {"section smaller than its header",
       [](Layout &L) { FfsSetSize24(L.Image.data() + L.Raw, 2); RefreshFileChecksums(L.Image, L.File); },
       "smaller than its header"},
      {"GUID-defined data offset past its section",
       [](Layout &L) {
         UINT16 Offset = 0xFFF0;
         // The field is written with memcpy since sections are aligned to 4 bytes in the file and
         // nothing more is assumed of the address.
         std::memcpy(L.Image.data() + L.Guided + offsetof(EFI_GUID_DEFINED_SECTION, DataOffset), &Offset, 2);
         RefreshFileChecksums(L.Image, L.File);
       },
       "data offset"},
  };
  for (const HostileImage &Case : Cases) {
    SCOPED_TRACE(Case.What);
    // A new image for each case, so that the faults do not add up.
    Layout L = Build();
    Case.Damage(L);
    std::string Error;
    EXPECT_EQ(emu::InstallFirmwareVolume(P(), L.Image, &Error), nullptr);
    // The text is compared too, because a null handle alone would not show which check refused the
    // image.
    EXPECT_NE(Error.find(Case.Reason), std::string::npos) << Error;
  }
  // None of the refused images may have left a protocol on a handle.
  EXPECT_TRUE(P().HandlesWith(gEfiFirmwareVolume2ProtocolGuid).empty());
  // Shorter than any header at all.
  std::string Error;
  EXPECT_EQ(emu::InstallFirmwareVolume(P(), Bytes(10, 0), &Error), nullptr);
  EXPECT_EQ(emu::InstallFirmwareVolume(P(), Bytes(), &Error), nullptr);
}

TEST_F(FvHostileTest, CorruptLzmaSectionsAreRefusedAtReadWhileEarlierSectionsStayReadable) {
  // All these faults lie in or around the compressed data, which the install accepts and the read
  // rejects. The LZMA header is one byte of properties, the dictionary size at 1 and the decoded
  // size at 5, 13 bytes in all. The true decoded size is 2000 bytes and a 4-byte section header,
  // so 2005 asks for one byte too many.
  const HostileImage Cases[] = {
      {"corrupt stream",
       [](Layout &L) {
         // Leaves the 13-byte header and the first four bytes of the stream intact, then flips
         // bits in the next 20. Decoding therefore starts and fails on the way.
         for (size_t At = L.Lzma + 13 + 4; At < L.Lzma + 13 + 24; At++) L.Image[At] ^= 0xA5;
         RefreshFileChecksums(L.Image, L.File);
       },
       "corrupt LZMA"},
      {"size announced far past the limit",
       [](Layout &L) { Put64(L.Image, L.Lzma + 5, 1ULL << 40); RefreshFileChecksums(L.Image, L.File); },
       "more than the limit"},
      {"size announced a little past the data",
       [](Layout &L) { Put64(L.Image, L.Lzma + 5, 2000 + 4 + 1); RefreshFileChecksums(L.Image, L.File); },
       "corrupt LZMA"},
      {"unknown size", [](Layout &L) { Put64(L.Image, L.Lzma + 5, ~0ULL); RefreshFileChecksums(L.Image, L.File); },
       "unknown size"},
      {"dictionary past the memory limit",
       [](Layout &L) { Put32(L.Image, L.Lzma + 1, 0xFFFFFFFFU); RefreshFileChecksums(L.Image, L.File); },
       "memory limit"},
      {"data shorter than the LZMA header",
       [](Layout &L) {
         UINT32 SectionSize = FfsSize24(L.Image.data() + L.Guided);
         // Moving the data offset to five bytes before the end of the section leaves fewer than
         // the 13 bytes of an LZMA header.
         UINT16 Offset = static_cast<UINT16>(SectionSize - 5);
         std::memcpy(L.Image.data() + L.Guided + offsetof(EFI_GUID_DEFINED_SECTION, DataOffset), &Offset, 2);
         RefreshFileChecksums(L.Image, L.File);
       },
       "shorter than its header"},
  };
  for (const HostileImage &Case : Cases) {
    SCOPED_TRACE(Case.What);
    Layout L = Build();
    Case.Damage(L);
    std::string Error;
    EFI_HANDLE Handle = emu::InstallFirmwareVolume(P(), L.Image, &Error);
    ASSERT_NE(Handle, nullptr) << Error;
    EFI_FIRMWARE_VOLUME2_PROTOCOL *Fv2 = nullptr;
    ASSERT_EQ(BS()->HandleProtocol(Handle, &gEfiFirmwareVolume2ProtocolGuid, reinterpret_cast<VOID **>(&Fv2)),
              EFI_SUCCESS);

    VOID *Buffer = nullptr;
    UINTN Size = 0;
    UINT32 Auth = 0;
    // Instance 0 is the plain RAW section and instance 1 the one inside the LZMA section, so this
    // read has to decode the damaged data.
    EXPECT_EQ(Fv2->ReadSection(Fv2, &kFileA, EFI_SECTION_RAW, 1, &Buffer, &Size, &Auth), EFI_VOLUME_CORRUPTED);
    EXPECT_EQ(Buffer, nullptr);
    // Working memory used for the decoding must be returned on the failure path as well.
    EXPECT_EQ(P().LiveAllocationCount(), 0u);

    // The section before the damaged one is still served.
    ASSERT_EQ(Fv2->ReadSection(Fv2, &kFileA, EFI_SECTION_RAW, 0, &Buffer, &Size, &Auth), EFI_SUCCESS);
    // The length of "payload", without the section header.
    EXPECT_EQ(Size, 7u);
    BS()->FreePool(Buffer);

    const emu::FvImage *Image = emu::FirmwareVolumeImage(P(), Handle);
    ASSERT_NE(Image, nullptr);
    Bytes Data;
    // The same read once more on the parsed image, because the protocol returns just a status and
    // the reason is needed here.
    EXPECT_EQ(Image->ReadSection(*Image->FindFile(kFileA), EFI_SECTION_RAW, 1, &Data, &Error), EFI_VOLUME_CORRUPTED);
    EXPECT_NE(Error.find(Case.Reason), std::string::npos) << Error;
  }
}

TEST(FvSectionStream, NestingBeyondTheLimitIsRefused) {
  Bytes Section = fvbuild::MakeRawSection(Text("core"));
  // The loop includes its upper bound and begins at 0, so a limit of N gives N + 2 sections around
  // the core.
  for (size_t Depth = 0; Depth <= emu::kFvMaxSectionDepth + 1; Depth++) {
    Section = fvbuild::MakeGuidDefinedSection(kUnknown, 0, Section);  // plain encapsulation
  }
  std::string Error;
  EXPECT_EQ(emu::ValidateSectionStream(Section.data(), Section.size(), &Error), EFI_VOLUME_CORRUPTED);
  EXPECT_NE(Error.find("deeply"), std::string::npos);
}

TEST_F(FvHostileTest, AFailedPoolAllocationIsReportedAndNothingIsHandedOut) {
  Layout L = Build();
  EFI_HANDLE Handle = emu::InstallFirmwareVolume(P(), L.Image);
  ASSERT_NE(Handle, nullptr);
  EFI_FIRMWARE_VOLUME2_PROTOCOL *Fv2 = nullptr;
  ASSERT_EQ(BS()->HandleProtocol(Handle, &gEfiFirmwareVolume2ProtocolGuid, reinterpret_cast<VOID **>(&Fv2)),
            EFI_SUCCESS);
  // Set after the install and the protocol lookup, so that the allocation that fails is one made
  // by the read.
  P().FailAllocationNumber(1);
  VOID *Buffer = nullptr;
  UINTN Size = 0;
  UINT32 Auth = 0;
  EXPECT_EQ(Fv2->ReadSection(Fv2, &kFileA, EFI_SECTION_RAW, 1, &Buffer, &Size, &Auth), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(Buffer, nullptr);
}

// Random damage to a good image: whatever Parse accepts keeps every file inside the volume,
// and every read answers one of the three documented statuses.
TEST(FvRandomDamage, AcceptedImagesStayInBoundsAndReadsAnswerCleanly) {
  Layout Good = Build();
  // A fixed seed gives the same sequence in each run, so a failing round can be repeated.
  std::mt19937 Random(20240611);
  const EFI_SECTION_TYPE Types[] = {EFI_SECTION_ALL, EFI_SECTION_GUID_DEFINED, EFI_SECTION_PE32,
                                    EFI_SECTION_USER_INTERFACE, EFI_SECTION_FREEFORM_SUBTYPE_GUID, EFI_SECTION_RAW};
  size_t Accepted = 0;
  for (int Round = 0; Round < 3000; Round++) {
    Bytes Image = Good.Image;
    // Damage the used part of the image (header, files), not the free space.
    size_t Used = Good.Lzma + 64;
    int Edits = 1 + static_cast<int>(Random() % 4);
    // One to four edits. The XOR value is between 1 and 255, never 0, so a single edit always
    // changes its byte.
    for (int Edit = 0; Edit < Edits; Edit++) Image[Random() % Used] ^= static_cast<UINT8>(1 + Random() % 255);
    if (Random() % 2) RefreshFileChecksums(Image, Good.File);  // let more damage past the checksums
    if (Random() % 2) {
      UINT16 Length;
      std::memcpy(&Length, Image.data() + offsetof(EFI_FIRMWARE_VOLUME_HEADER, HeaderLength), sizeof(Length));
      // The checksum runs over as many bytes as the header claims to have. That length may itself
      // be damaged, so it is checked against the image before it is used.
      if (Length <= Image.size()) fvbuild::RefreshVolumeHeaderChecksum(Image);
    }

    std::unique_ptr<emu::FvImage> Volume;
    std::string Error;
    // A refusal is a valid outcome here; the checks below concern the images that got through.
    if (emu::FvImage::Parse(Image, &Volume, &Error) != EFI_SUCCESS) continue;
    Accepted++;
    for (const emu::FvFile &File : Volume->Files()) {
      ASSERT_LE(File.DataOffset + File.DataSize, Volume->Length());
      for (EFI_SECTION_TYPE Type : Types) {
        // The intact file has two RAW sections, so the third instance also asks for one that is
        // not there.
        for (size_t Instance = 0; Instance < 3; Instance++) {
          Bytes Data;
          EFI_STATUS Status = Volume->ReadSection(File, Type, Instance, &Data, &Error);
          ASSERT_TRUE(Status == EFI_SUCCESS || Status == EFI_NOT_FOUND || Status == EFI_VOLUME_CORRUPTED) << Status;
          if (Status == EFI_SUCCESS) {
            ASSERT_LE(Data.size(), emu::kFvMaxDecodedSection);
          }
        }
      }
    }
  }
  // Without this the test would pass even if each damaged image were refused and no read ever took
  // place.
  EXPECT_GT(Accepted, 0u);
}
