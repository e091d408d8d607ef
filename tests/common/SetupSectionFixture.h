// Test support for the setup data section: a small section writer and a firmware volume
// that serves its sections to the driver's loaded image (for any test that loads the
// driver, or calls its section reader, without the firmware-volume emulator).
#ifndef TESTS_COMMON_SETUP_SECTION_FIXTURE_H
#define TESTS_COMMON_SETUP_SECTION_FIXTURE_H

#include <string>
#include <utility>
#include <vector>

#include "efi/Protocol/DevicePath.h"
#include "efi/Protocol/FirmwareVolume2.h"
#include "efi/Protocol/LoadedImage.h"
#include "emu/Platform.h"
#include "setup_model/SetupData.h"

namespace setup_test {

struct ControlDesc {
  UINT16 Type = ControlTypeOneOf;
  UINT16 DefaultWidth = 0;
  UINT8 ExtraDefaultCount = 0;
  UINT64 HiiHandle = 0;
  UINT16 QuestionId = 0;
  UINT8 Fill = 0;  // every default byte
};

struct PageDesc {
  UINT64 HiiHandle = 0;
  UINT16 PageClassIndex = 0;
  UINT16 FormId = 0;
  UINT32 Flags = 0;
  std::vector<size_t> Controls;  // indexes into the writer's controls
};

struct VariableDesc {
  EFI_GUID Guid{};
  std::u16string Name;
  UINT32 VarStoreId = 0;
  UINT64 HiiHandle = 0;
  UINT16 Size = 0;
};

// Where the writer put things, as offsets from the header's first byte (the section data
// begins 16 bytes earlier, with the sub-type GUID).
struct SectionLayout {
  std::vector<UINT32> PageRecords;
  std::vector<UINT32> ControlRecords;   // relative to the blob
  std::vector<UINT32> VariableRecords;  // relative to the variable table
  std::vector<UINT32> ClassRecords;     // relative to the page-class table
  std::vector<UINT32> SpecialRecords;   // relative to the special-control table
  UINT32 End = 0;                       // size of the section behind the sub-type GUID
};

class SectionWriter {
 public:
  EFI_GUID EngineFormSetGuid{0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};
  UINT16 TitleId = 0x10;
  UINT16 SubTitleId = 0x11;
  std::vector<ControlDesc> Controls;
  std::vector<PageDesc> Pages;
  std::vector<VariableDesc> Variables;
  std::vector<PageClassEntry> Classes;
  std::vector<EFI_GUID> Specials;
  std::vector<UINT32> PackageLengths;  // one per page class from the second on

  // The section data: the sub-type GUID (or SubType when given), then the header and lists.
  std::vector<UINT8> Build(SectionLayout *Layout = nullptr, const EFI_GUID *SubType = nullptr) const;

  // A small well-formed model: three pages (root, two of one formset), four controls of
  // several default widths, three variables, two page classes, one special record.
  static SectionWriter Sample();
};

// Little-endian field access into section data by header-relative offset.
UINT32 Read32(const std::vector<UINT8> &Section, UINT64 HeaderOffset);
void Write32(std::vector<UINT8> &Section, UINT64 HeaderOffset, UINT32 Value);
void Write16(std::vector<UINT8> &Section, UINT64 HeaderOffset, UINT16 Value);

// A Firmware Volume 2 protocol serving the FREEFORM_SUBTYPE_GUID sections of one file, on
// the device handle of a loaded image whose file path names that file.
class FakeVolume {
 public:
  static const EFI_GUID FileGuid;

  explicit FakeVolume(emu::Platform &P);
  ~FakeVolume();

  // The sections of type 0x18 of the file, in instance order. Poison: under the address
  // sanitizer the bytes right behind a served copy are made unreadable until UnpoisonAll
  // (which must run before the driver frees that copy).
  void AddSection(std::vector<UINT8> Data, bool Poison = false);
  void Clear();

  // A handle carrying a loaded image of the file, for calling the section reader directly.
  EFI_HANDLE ImageHandle() const { return ImageHandle_; }
  // The volume's handle and the image's file path (one firmware-volume file node, no end
  // node), for Platform::RegisterImageAt.
  EFI_HANDLE DeviceHandle() const { return DeviceHandle_; }
  std::vector<UINT8> FilePathNodes() const;
  EFI_LOADED_IMAGE_PROTOCOL &LoadedImage() { return LoadedImage_; }
  size_t ReadSectionCalls() const { return Calls_; }
  // Makes the bytes behind every served copy readable again (before the driver frees one).
  void UnpoisonAll();

 private:
  struct Instance {
    EFI_FIRMWARE_VOLUME2_PROTOCOL Protocol;
    FakeVolume *Owner;
  };
  static EFI_STATUS EFIAPI ReadSection(const EFI_FIRMWARE_VOLUME2_PROTOCOL *This, const EFI_GUID *NameGuid,
                                       EFI_SECTION_TYPE SectionType, UINTN SectionInstance, VOID **Buffer,
                                       UINTN *BufferSize, UINT32 *AuthenticationStatus);

  emu::Platform &P_;
  Instance Fv_{};
  EFI_LOADED_IMAGE_PROTOCOL LoadedImage_{};
  std::vector<UINT8> FilePath_;
  std::vector<std::pair<std::vector<UINT8>, bool>> Sections_;
  std::vector<std::pair<UINT8 *, size_t>> Poisoned_;
  EFI_HANDLE DeviceHandle_ = nullptr;
  EFI_HANDLE ImageHandle_ = nullptr;
  size_t Calls_ = 0;
};

// Serves the sample section through Volume and maps it as the module entry does; *Bar (may
// be null) gets the section's progress bar record. The status of the step that failed.
EFI_STATUS MapSampleSection(FakeVolume &Volume, ProgressBarState **Bar);

}  // namespace setup_test

#endif  // TESTS_COMMON_SETUP_SECTION_FIXTURE_H
