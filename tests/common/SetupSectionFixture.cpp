/*
 * Builds setup data sections from plain descriptions and serves them to the section reader.
 * SectionWriter turns its lists into one byte vector whose offsets count from behind the leading
 * GUID, and the Read and Write helpers use the same origin, so a test can alter a field after
 * Build. FakeVolume then hands out pool copies of the sections added to it, found through the
 * loaded image that it installs. MapSampleSection runs the whole path: build, add, load, map.
 */
#include "tests/common/SetupSectionFixture.h"

#include <cstring>
#include <functional>

#include "efi/Guids.h"

// The address sanitizer, as GCC (__SANITIZE_ADDRESS__) and clang (__has_feature) tell it.
#if defined(__SANITIZE_ADDRESS__)
#define SETUP_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SETUP_TEST_ASAN 1
#endif
#endif
#if defined(SETUP_TEST_ASAN)
#include <sanitizer/asan_interface.h>
#define SETUP_TEST_POISON(Address, Size) __asan_poison_memory_region((Address), (Size))
#define SETUP_TEST_UNPOISON(Address, Size) __asan_unpoison_memory_region((Address), (Size))
#else
// Without the sanitizer the arguments are evaluated and nothing else happens, so a read past a
// served copy goes unnoticed here.
#define SETUP_TEST_POISON(Address, Size) ((void)(Address), (void)(Size))
#define SETUP_TEST_UNPOISON(Address, Size) ((void)(Address), (void)(Size))
#endif

namespace setup_test {

namespace {

// The pool keeps this many guard bytes behind a block; they are what a read past the end
// of a served section would touch first.
constexpr size_t kPoisonedTail = 16;

void Put(std::vector<UINT8> &Out, const void *Data, size_t Size) {
  const auto *Bytes = static_cast<const UINT8 *>(Data);
  Out.insert(Out.end(), Bytes, Bytes + Size);
}

void Put32(std::vector<UINT8> &Out, UINT32 Value) { Put(Out, &Value, 4); }

// Pads with zeros by the distance from Base, not from the start of Out: with Base 16 and 45 bytes
// written, the distance 29 grows to 32, so three bytes are added.
void Align8(std::vector<UINT8> &Out, size_t Base) {
  while ((Out.size() - Base) % 8 != 0) {
    Out.push_back(0);
  }
}

}  // namespace

std::vector<UINT8> SectionWriter::Build(SectionLayout *Layout, const EFI_GUID *SubType) const {
  SectionLayout L;
  std::vector<UINT8> Out;
  Put(Out, SubType != nullptr ? SubType : &gSetupDataSectionGuid, sizeof(EFI_GUID));
  const size_t H = Out.size();
  auto Here = [&] { return static_cast<UINT32>(Out.size() - H); };

  SetupDataHeader Header{};
  Header.EngineFormSetGuid = EngineFormSetGuid;
  // Reserves zeroed room for the header. Its offsets become known only as the lists are written,
  // so the finished header is copied in at the end.
  Out.resize(H + sizeof(Header));

  Header.ScreenTitleOffset = Here();
  ScreenTitleRecord Title{};
  Title.TitleId = TitleId;
  Title.SubTitleId = SubTitleId;
  Put(Out, &Title, sizeof(Title));

  // Control blob, records at 8-byte-aligned offsets.
  Align8(Out, H);
  Header.ControlBlobOffset = Here();
  for (const ControlDesc &Desc : Controls) {
    Align8(Out, H);
    // The blob's start was aligned before its offset was taken, so the first record is at 0 and
    // each later one at a multiple of 8 within the blob as well.
    L.ControlRecords.push_back(Here() - Header.ControlBlobOffset);
    SetupControl Control{};
    Control.HiiHandle = Desc.HiiHandle;
    Control.QuestionId = Desc.QuestionId;
    Control.Type = Desc.Type;
    Control.DestinationPage = CONTROL_NO_DESTINATION;
    Control.Flags = CONTROL_FLAG_PARSED;
    Control.DefaultWidth = Control.DefaultWidth2 = Desc.DefaultWidth;
    Control.ExtraDefaultCount = Desc.ExtraDefaultCount;
    Put(Out, &Control, sizeof(Control));
    // The variable part behind the fixed record is filled with one byte value. SetupControlSize
    // must not be below sizeof(Control), or the unsigned difference wraps to a huge count.
    Out.insert(Out.end(), SetupControlSize(Desc.DefaultWidth, Desc.ExtraDefaultCount) - sizeof(Control), Desc.Fill);
  }

  // Page table (offsets relative to the header), then the page records.
  Header.PageTableOffset = Here();
  // Position of the offset array behind the 4-byte count. It is kept as an index because Out may
  // reallocate while the page records are appended.
  const size_t PageOffsets = Out.size() + 4;
  Put32(Out, static_cast<UINT32>(Pages.size()));
  Out.resize(Out.size() + 4 * Pages.size());
  for (size_t Index = 0; Index < Pages.size(); Index++) {
    const PageDesc &Desc = Pages[Index];
    UINT32 At = Here();
    std::memcpy(&Out[PageOffsets + 4 * Index], &At, 4);
    L.PageRecords.push_back(At);
    SetupPage Page{};
    Page.HiiHandle = Desc.HiiHandle;
    Page.PageClassIndex = Desc.PageClassIndex;
    Page.FormId = Desc.FormId;
    Page.PageNumber = static_cast<UINT16>(Index);
    Page.Flags = Desc.Flags;
    Page.ControlCount = static_cast<UINT32>(Desc.Controls.size());
    Put(Out, &Page, sizeof(Page));
    for (size_t Control : Desc.Controls) {
      // Controls have to be written before pages, since a page stores their blob offsets. A page
      // naming an index outside Controls makes at() throw.
      Put32(Out, L.ControlRecords.at(Control));
    }
  }

  // Tables whose offsets are relative to the table itself.
  auto PutTable = [&](size_t Count, size_t RecordSize, const std::function<void(size_t)> &PutRecord,
                      std::vector<UINT32> *Records) {
    UINT32 Table = Here();
    const size_t Offsets = Out.size() + 4;
    Put32(Out, static_cast<UINT32>(Count));
    Out.resize(Out.size() + 4 * Count);
    for (size_t Index = 0; Index < Count; Index++) {
      // Counted from the table's own count field: with three variables the first record is at 4 +
      // 3 * 4 = 16.
      UINT32 At = Here() - Table;
      std::memcpy(&Out[Offsets + 4 * Index], &At, 4);
      Records->push_back(At);
      size_t Before = Out.size();
      PutRecord(Index);
      // Gives every record of the table the same size: one that wrote less than RecordSize is
      // filled up with zeros, and one that wrote more would be cut.
      Out.resize(Before + RecordSize);
    }
    return Table;
  };

  Header.VariableTableOffset = PutTable(Variables.size(), sizeof(SetupVariable), [&](size_t Index) {
    const VariableDesc &Desc = Variables[Index];
    SetupVariable Variable{};
    Variable.Guid = Desc.Guid;
    // Stops one character short of the array, so the zeroed last element stays as terminator and a
    // longer name is truncated.
    for (size_t C = 0; C < Desc.Name.size() && C + 1 < SETUP_VARIABLE_NAME_LENGTH; C++) {
      Variable.Name[C] = Desc.Name[C];
    }
    Variable.Attributes = 7;
    Variable.VarStoreId = Desc.VarStoreId;
    Variable.HiiHandle = Desc.HiiHandle;
    Variable.Size = Desc.Size;
    Put(Out, &Variable, sizeof(Variable));
  }, &L.VariableRecords);

  // Unlike its neighbours this table has neither count nor offsets, just 8-byte entries of a
  // length and a zero.
  Header.PackageLengthTableOffset = Here();
  for (UINT32 Length : PackageLengths) {
    Put32(Out, Length);
    Put32(Out, 0);
  }

  Header.SpecialControlTableOffset = PutTable(Specials.size(), sizeof(SpecialControlRecord) + 4, [&](size_t Index) {
    Put(Out, &Specials[Index], sizeof(EFI_GUID));
  }, &L.SpecialRecords);

  Header.PageClassTableOffset = PutTable(Classes.size(), sizeof(PageClassEntry), [&](size_t Index) {
    Put(Out, &Classes[Index], sizeof(PageClassEntry));
  }, &L.ClassRecords);

  std::memcpy(&Out[H], &Header, sizeof(Header));
  L.End = Here();
  if (Layout != nullptr) {
    *Layout = L;
  }
  return Out;
}

// The order of the pushes matters, as pages name controls by index: {1, 2} on the second page
// means the one-of and the numeric. The fill bytes differ between controls, so a default byte read
// back shows which record it came from.
SectionWriter SectionWriter::Sample() {
  SectionWriter W;
  W.Classes.push_back({{0xA0A0A0A0, 0x0001, 0x0002, {0, 1, 2, 3, 4, 5, 6, 7}}, 1, 0});
  W.Classes.push_back({{0xB0B0B0B0, 0x0003, 0x0004, {8, 9, 10, 11, 12, 13, 14, 15}}, 1, 2});
  W.PackageLengths = {0x1234};
  W.Controls.push_back({ControlTypeRef, 0, 0, 0, 0, 0});
  W.Controls.push_back({ControlTypeOneOf, 1, 0, 0x100, 0x1001, 0xAA});
  W.Controls.push_back({ControlTypeNumeric, 2, 1, 0x100, 0x1002, 0xBB});
  W.Controls.push_back({ControlTypeCheckbox, 1, 2, 0x100, 0x1003, 0xCC});
  W.Pages.push_back({0, 0, 0, 0, {0}});
  W.Pages.push_back({0x100, 1, 0x2000, PAGE_FLAG_NOT_TOP_LEVEL, {1, 2}});
  W.Pages.push_back({0x100, 1, 0x2001, PAGE_FLAG_MODAL, {3}});
  W.Variables.push_back({{0xC0C0C0C0, 0, 0, {0}}, u"Reserved", 0, 0, 0});
  W.Variables.push_back({{0xC1C1C1C1, 0, 0, {0}}, u"Lang", 1, 0x100, 6});
  W.Variables.push_back({gSetupVariableGuid, u"Setup", 2, 0x100, 452});
  W.Specials.push_back(gSetupVariableGuid);
  return W;
}

// HeaderOffset 4 reads bytes 20 to 23 of the vector. The at() call on the last byte throws when
// the section is too short, before the unchecked copy runs.
UINT32 Read32(const std::vector<UINT8> &Section, UINT64 HeaderOffset) {
  const size_t At = sizeof(EFI_GUID) + HeaderOffset;
  (void)Section.at(At + 3);
  UINT32 Value = 0;
  std::memcpy(&Value, &Section[At], 4);
  return Value;
}

// Patches in place and never grows the section; the same check on the last byte comes first.
void Write32(std::vector<UINT8> &Section, UINT64 HeaderOffset, UINT32 Value) {
  const size_t At = sizeof(EFI_GUID) + HeaderOffset;
  (void)Section.at(At + 3);
  std::memcpy(&Section[At], &Value, 4);
}

void Write16(std::vector<UINT8> &Section, UINT64 HeaderOffset, UINT16 Value) {
  const size_t At = sizeof(EFI_GUID) + HeaderOffset;
  (void)Section.at(At + 1);
  std::memcpy(&Section[At], &Value, 2);
}

// ---------------------------------------------------------------------------

const EFI_GUID FakeVolume::FileGuid = gAm4SetupDriverFileGuid;

FakeVolume::FakeVolume(emu::Platform &P) : P_(P) {
  Fv_.Protocol.ReadSection = ReadSection;
  Fv_.Owner = this;
  DeviceHandle_ = P_.InstallProtocol(nullptr, gEfiFirmwareVolume2ProtocolGuid, &Fv_.Protocol);

  MEDIA_FW_VOL_FILEPATH_DEVICE_PATH Node{};
  Node.Header.Type = MEDIA_DEVICE_PATH;
  Node.Header.SubType = MEDIA_PIWG_FW_FILE_DP;
  // Only the low length byte is set; the high one stays 0, which is right while the node is
  // shorter than 256 bytes.
  Node.Header.Length[0] = sizeof(Node);
  Node.FvFileName = FileGuid;
  Put(FilePath_, &Node, sizeof(Node));
  const UINT8 End[] = {END_DEVICE_PATH_TYPE, 0xFF, 4, 0};
  Put(FilePath_, End, sizeof(End));

  LoadedImage_.Revision = EFI_LOADED_IMAGE_PROTOCOL_REVISION;
  LoadedImage_.SystemTable = P_.SystemTable();
  LoadedImage_.DeviceHandle = DeviceHandle_;
  // Points into the vector's storage, so both nodes must be in FilePath_ by now; appending later
  // could leave this pointer dangling.
  LoadedImage_.FilePath = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(FilePath_.data());
  ImageHandle_ = P_.InstallProtocol(nullptr, gEfiLoadedImageProtocolGuid, &LoadedImage_);
}

// Poison marks addresses, not objects, so it would outlive the volume and trip whoever uses that
// memory next.
FakeVolume::~FakeVolume() { UnpoisonAll(); }

std::vector<UINT8> FakeVolume::FilePathNodes() const {
  // Cuts the 4-byte end node that the constructor appended last.
  return std::vector<UINT8>(FilePath_.begin(), FilePath_.end() - 4);
}

void FakeVolume::AddSection(std::vector<UINT8> Data, bool Poison) { Sections_.emplace_back(std::move(Data), Poison); }

// Instance numbers start at 0 again, while copies already served and their poisoned tails stay as
// they are.
void FakeVolume::Clear() { Sections_.clear(); }

void FakeVolume::UnpoisonAll() {
  for (auto &Block : Poisoned_) {
    SETUP_TEST_UNPOISON(Block.first, Block.second);
  }
  Poisoned_.clear();
}

EFI_STATUS EFIAPI FakeVolume::ReadSection(const EFI_FIRMWARE_VOLUME2_PROTOCOL *This, const EFI_GUID *NameGuid,
                                          EFI_SECTION_TYPE SectionType, UINTN SectionInstance, VOID **Buffer,
                                          UINTN *BufferSize, UINT32 *AuthenticationStatus) {
  auto *Self = reinterpret_cast<const Instance *>(This)->Owner;
  Self->Calls_++;
  // *Buffer must be null on entry: this volume serves only into memory it allocates, never into a
  // buffer of the caller. The pointer itself is tested first.
  if (NameGuid == nullptr || Buffer == nullptr || BufferSize == nullptr || AuthenticationStatus == nullptr ||
      *Buffer != nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // An instance past the last section answers not found, so a caller counting instances up from 0
  // can tell where the sections end.
  if (!GuidEqual(NameGuid, &FileGuid) || SectionType != EFI_SECTION_FREEFORM_SUBTYPE_GUID ||
      SectionInstance >= Self->Sections_.size()) {
    return EFI_NOT_FOUND;
  }
  const auto &Section = Self->Sections_[SectionInstance];
  VOID *Copy = nullptr;
  EFI_STATUS Status = Self->P_.BootServices()->AllocatePool(EfiBootServicesData, Section.first.size(), &Copy);
  if (Status != EFI_SUCCESS) {
    return Status;
  }
  if (!Section.first.empty()) std::memcpy(Copy, Section.first.data(), Section.first.size());
  if (Section.second) {
    UINT8 *Tail = static_cast<UINT8 *>(Copy) + Section.first.size();
    SETUP_TEST_POISON(Tail, kPoisonedTail);
    Self->Poisoned_.emplace_back(Tail, kPoisonedTail);
  }
  *Buffer = Copy;
  *BufferSize = Section.first.size();
  *AuthenticationStatus = 0;
  return EFI_SUCCESS;
}

// The sample becomes the next instance, so a volume that already holds sections serves those under
// the lower numbers. Loading must succeed before the header is mapped.
EFI_STATUS MapSampleSection(FakeVolume &Volume, ProgressBarState **Bar) {
  Volume.AddSection(SectionWriter::Sample().Build());
  const EFI_STATUS Status = LoadSetupDataSection(Volume.ImageHandle());
  if (EFI_ERROR(Status)) {
    return Status;
  }
  return MapSetupDataHeader(Bar);
}

}  // namespace setup_test
