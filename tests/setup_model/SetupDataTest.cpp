// The setup data section: finding it in the driver's own file, checking and mapping it,
// and the record lookups.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "efi/Guids.h"
#include "efi/Ifr.h"
#include "setup_model/SetupData.h"
#include "tests/common/PlatformTest.h"
#include "tests/common/SetupSectionFixture.h"

using setup_test::FakeVolume;
using setup_test::SectionLayout;
using setup_test::SectionWriter;
using setup_test::Read32;
using setup_test::Write16;
using setup_test::Write32;

namespace {

// Fixture for the load-then-map sequence. Loading keeps a copy of the section data in
// SetupDataBase, and mapping then derives the global tables and State from it. These are globals,
// so whatever one test loads has to be dropped before the next one starts.
class SetupDataTest : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    InitDriverLibrary();
    Volume = std::make_unique<FakeVolume>(P());
  }
  // Teardown runs in the reverse order of SetUp. The poison is lifted before the globals are
  // reset, and the volume, which was built on P(), is destroyed before the platform beneath it
  // goes away.
  void TearDown() override {
    Volume->UnpoisonAll();
    SetupDataResetGlobals();
    Volume.reset();
    PlatformTest::TearDown();
  }

  // Loads Section as the driver's only setup data section and maps it.
  EFI_STATUS LoadAndMap(std::vector<UINT8> Section) {
    // Clearing first makes the new section the sole candidate, so a test can call this repeatedly
    // without finding an earlier section. If the load fails, mapping is never tried and State
    // keeps its old value.
    Volume->Clear();
    Volume->AddSection(std::move(Section), true);
    EFI_STATUS Status = LoadSetupDataSection(Volume->ImageHandle());
    if (EFI_ERROR(Status)) {
      return Status;
    }
    return MapSetupDataHeader(&State);
  }

  // Drops what the last load kept, so that another section can be loaded.
  void Unload() {
    // Same order as TearDown, but the volume survives for the next load. State is set back to null
    // because later checks read a null State as proof that a failed mapping handed nothing out.
    Volume->UnpoisonAll();
    SetupDataResetGlobals();
    State = nullptr;
  }

  std::unique_ptr<FakeVolume> Volume;
  // Filled by MapSetupDataHeader and not owned here: after a successful mapping it is the same
  // pointer that ProgressBar() returns.
  ProgressBarState *State = nullptr;
};

// A control is a 64-byte header, two defaults of the given width, then extra entries made of a
// 2-byte id and a value of that width. Width 4 with 3 extras gives 64 + 8 + 3 * 6 = 90 bytes, and
// the stride rounds that up to 96.
TEST_F(SetupDataTest, ControlWithoutDefaultsOccupiesSixtyFourBytesAndRecordsStayEightByteAligned) {
  EXPECT_EQ(SetupControlSize(0, 0), 64u);
  EXPECT_EQ(SetupControlStride(0, 0), 64u);
  EXPECT_EQ(SetupControlSize(1, 0), 66u);
  EXPECT_EQ(SetupControlStride(1, 0), 72u);
  EXPECT_EQ(SetupControlSize(2, 1), 64u + 4 + 4);
  EXPECT_EQ(SetupControlSize(4, 3), 64u + 8 + 18);
  EXPECT_EQ(SetupControlStride(4, 3), 96u);

  // The defaults lie where the widths say: Mfg, Std, then {DefaultId, value} entries.
  alignas(8) UINT8 Record[SetupControlSize(2, 2)] = {};
  auto *Control = reinterpret_cast<SetupControl *>(Record);
  // With width 2 the Mfg default takes bytes 64-65 and Std takes 66-67. Extra entries are 4 bytes
  // each, so they start at 68 and 72.
  Control->DefaultWidth = Control->DefaultWidth2 = 2;
  Control->ExtraDefaultCount = 2;
  EXPECT_EQ(ControlMfgDefault(Control) - Record, 64);
  EXPECT_EQ(ControlStdDefault(Control) - Record, 66);
  EXPECT_EQ(ControlExtraDefault(Control, 0) - Record, 68);
  EXPECT_EQ(ControlExtraDefault(Control, 1) - Record, 72);

  // A mapped section's controls are where the pages' offsets name them, back to back on
  // 8-byte boundaries.
  SectionWriter W;
  // The numbers after the type are the default width and the count of extra defaults. The middle
  // control has width 1, so it takes 66 bytes and a stride of 72, which puts the third at 64 + 72
  // = 136 rather than 130.
  W.Controls = {{ControlTypeSubtitle, 0, 0}, {ControlTypeOneOf, 1, 0}, {ControlTypeNumeric, 0, 0}};
  W.Pages = {{0, 0, 0, 0, {0, 1, 2}}};
  W.Classes = {{}};
  SectionLayout Layout;
  ASSERT_EQ(LoadAndMap(W.Build(&Layout)), EFI_SUCCESS);
  EXPECT_EQ(Layout.ControlRecords, (std::vector<UINT32>{0, 64, 136}));
  SetupPage *Page = nullptr;
  ASSERT_EQ(GetPageRecord(0, &Page), EFI_SUCCESS);
  ASSERT_EQ(Page->ControlCount, 3u);
  EXPECT_EQ(Page->ControlOffsets[2], 136u);
  // The blob ends with the third control: its offset of 136 plus a plain 64-byte record.
  EXPECT_EQ(SectionControlBlobSize(), 136u + 64);
  auto *Third = reinterpret_cast<SetupControl *>(SectionControlBlob + Page->ControlOffsets[2]);
  EXPECT_EQ(Third->Type, ControlTypeNumeric);
}

// The section with the foreign GUID is added first, so the loader has to read it, reject it and go
// on to the second. That accounts for the two ReadSection calls.
TEST_F(SetupDataTest, SectionOfAnotherSubTypeIsFreedAndTheNextOneIsUsed) {
  const EFI_GUID Other = {0x01020304, 0x0506, 0x0708, {9, 10, 11, 12, 13, 14, 15, 16}};
  Volume->AddSection(SectionWriter::Sample().Build(nullptr, &Other), false);
  std::vector<UINT8> Wanted = SectionWriter::Sample().Build();
  Volume->AddSection(Wanted, true);

  size_t LiveBefore = P().LiveAllocationCount();
  ASSERT_EQ(LoadSetupDataSection(Volume->ImageHandle()), EFI_SUCCESS);
  EXPECT_EQ(Volume->ReadSectionCalls(), 2u);
  // Only the buffer that was kept is live: the first one went back to the pool.
  EXPECT_EQ(P().LiveAllocationCount(), LiveBefore + 1);
  ASSERT_NE(SetupDataBase, nullptr);
  // The leading GUID identifies the section and is not part of the setup data, so both the size
  // and the contents are compared from just behind it.
  EXPECT_EQ(SetupDataSectionSize(), Wanted.size() - sizeof(EFI_GUID));
  EXPECT_EQ(std::memcmp(SetupDataBase, Wanted.data() + sizeof(EFI_GUID), SetupDataSectionSize()), 0);
}

// The search ends when ReadSection has nothing more to offer, and that status is passed on. The
// rejected buffer must be freed on this path too, and mapping afterwards reports EFI_NOT_READY
// because no section was kept.
TEST_F(SetupDataTest, MissingSectionReturnsTheReadSectionStatusAndKeepsNothing) {
  const EFI_GUID Other = {0x01020304, 0x0506, 0x0708, {9, 10, 11, 12, 13, 14, 15, 16}};
  Volume->AddSection(SectionWriter::Sample().Build(nullptr, &Other), false);
  size_t LiveBefore = P().LiveAllocationCount();
  EXPECT_EQ(LoadSetupDataSection(Volume->ImageHandle()), EFI_NOT_FOUND);
  EXPECT_EQ(P().LiveAllocationCount(), LiveBefore);
  EXPECT_EQ(SetupDataBase, nullptr);
  EXPECT_EQ(MapSetupDataHeader(&State), EFI_NOT_READY);
  EXPECT_EQ(ProgressBar(), nullptr);
}

TEST_F(SetupDataTest, ImageNotLoadedFromAFirmwareVolumeFileFindsNoSection) {
  Volume->AddSection(SectionWriter::Sample().Build());
  // A well-formed device path: an 8-byte file path node holding the name "a" with its terminator,
  // then the 4-byte end node. It parses correctly but names no firmware volume file, so the loader
  // must give up before its first ReadSection call.
  const UINT8 FilePath[] = {MEDIA_DEVICE_PATH, MEDIA_FILEPATH_DP, 8, 0, 'a', 0, 0, 0, END_DEVICE_PATH_TYPE, 0xFF, 4, 0};
  Volume->LoadedImage().FilePath = (EFI_DEVICE_PATH_PROTOCOL *)FilePath;
  EXPECT_EQ(LoadSetupDataSection(Volume->ImageHandle()), EFI_NOT_FOUND);
  EXPECT_EQ(Volume->ReadSectionCalls(), 0u);
  // An image may also have no file path at all; the result has to be the same status, not a null
  // dereference.
  Volume->LoadedImage().FilePath = nullptr;
  EXPECT_EQ(LoadSetupDataSection(Volume->ImageHandle()), EFI_NOT_FOUND);
}

TEST_F(SetupDataTest, MappingDerivesEveryListFromTheHeader) {
  SectionWriter W = SectionWriter::Sample();
  SectionLayout Layout;
  std::vector<UINT8> Section = W.Build(&Layout);
  ASSERT_EQ(LoadAndMap(Section), EFI_SUCCESS);

  ASSERT_NE(State, nullptr);
  EXPECT_EQ(State, ProgressBar());
  // The state comes back blank: mapping creates it but does not initialise the progress bar.
  EXPECT_EQ(State->Initialised, 0);
  EXPECT_EQ(State->Width, 0u);

  const auto *Header = reinterpret_cast<const SetupDataHeader *>(SetupDataBase);
  EXPECT_TRUE(GuidEqual(&Header->EngineFormSetGuid, &W.EngineFormSetGuid));
  ASSERT_NE(ScreenTitle(), nullptr);
  EXPECT_EQ(ScreenTitle()->TitleId, W.TitleId);
  EXPECT_EQ(ScreenTitle()->SubTitleId, W.SubTitleId);

  // Mapping points the current table at the section's own. The two are separate variables because
  // the current one can later be switched to joined data, as
  // GetPageRecordGuardsTheTableAndTheIndex does.
  EXPECT_EQ(PageTable, SectionPageTable);
  EXPECT_EQ(PageTable->Count, 3u);
  EXPECT_EQ(SectionControlBlob, SetupDataBase + Header->ControlBlobOffset);
  EXPECT_EQ(ControlBlob, nullptr);  // the parser fills the current blob
  EXPECT_EQ(VariableTable, SectionVariableTable);
  ASSERT_EQ(VariableTable->Count, 3u);
  // Variable offsets count from the start of the variable table, and special-control offsets from
  // their own table. Page control offsets count from the control blob instead, so the bases must
  // not be mixed.
  auto *Setup = reinterpret_cast<SetupVariable *>((UINT8 *)VariableTable + VariableTable->Offset[2]);
  EXPECT_EQ(std::u16string(Setup->Name), u"Setup");
  EXPECT_EQ(Setup->Size, 452);
  EXPECT_EQ(PageClassTable, SectionPageClassTable);
  ASSERT_NE(SectionPageClassRecords(), nullptr);
  EXPECT_TRUE(GuidEqual(&SectionPageClassRecords()[1].FormSetGuid, &W.Classes[1].FormSetGuid));
  EXPECT_EQ(SectionPageClassRecords()[1].SubClass, 2);
  ASSERT_EQ(PackageLengthCount, 1u);
  EXPECT_EQ(PackageLengthTable[0].PackageLength, 0x1234u);
  ASSERT_NE(SpecialControlTable, nullptr);
  ASSERT_EQ(SpecialControlTable->Count, 1u);
  auto *Special = reinterpret_cast<SpecialControlRecord *>((UINT8 *)SpecialControlTable +
                                                          SpecialControlTable->Offset[0]);
  EXPECT_TRUE(GuidEqual(&Special->VarStoreGuid, &W.Specials[0]));

  // The defaults of a control come through byte for byte.
  SetupPage *Page = nullptr;
  ASSERT_EQ(GetPageRecord(1, &Page), EFI_SUCCESS);
  auto *Numeric = reinterpret_cast<SetupControl *>(SectionControlBlob + Page->ControlOffsets[1]);
  EXPECT_EQ(Numeric->QuestionId, 0x1002);
  EXPECT_EQ(Numeric->DefaultWidth, 2);
  // With width 2 an extra entry is 4 bytes: the id in bytes 0-1 and the value in 2-3. Index 3 is
  // the last byte of the value, so a copy cut short would show here.
  EXPECT_EQ(ControlExtraDefault(Numeric, 0)[3], 0xBB);
}

TEST_F(SetupDataTest, GetPageRecordGuardsTheTableAndTheIndex) {
  SetupPage *Page = nullptr;
  // Before mapping there is no table, which is reported as EFI_NOT_READY; once a table exists, a
  // bad index is EFI_INVALID_PARAMETER. IsModalPage has no status to return and answers false in
  // both cases.
  EXPECT_EQ(GetPageRecord(0, &Page), EFI_NOT_READY);
  EXPECT_FALSE(IsModalPage(0));

  ASSERT_EQ(LoadAndMap(SectionWriter::Sample().Build()), EFI_SUCCESS);
  ASSERT_EQ(GetPageRecord(2, &Page), EFI_SUCCESS);
  EXPECT_EQ(Page->PageNumber, 2);
  EXPECT_EQ(Page->FormId, 0x2001);
  // Index 3 equals the page count and is the first invalid one. 0xFFFFFFFF covers a bounds check
  // that adds one to the index, which would wrap to 0 and let it through.
  EXPECT_EQ(GetPageRecord(3, &Page), EFI_INVALID_PARAMETER);
  EXPECT_EQ(GetPageRecord(0xFFFFFFFF, &Page), EFI_INVALID_PARAMETER);
  EXPECT_TRUE(IsModalPage(2));
  EXPECT_FALSE(IsModalPage(1));
  EXPECT_FALSE(IsModalPage(3));

  // Once the builder has joined the pages, offsets resolve against the joined blob.
  alignas(8) UINT8 Joined[4 + 4 + sizeof(SetupPage)] = {};
  // A minimal joined blob: the count in bytes 0-3, one offset in bytes 4-7, and the page record
  // right behind them at 8.
  UINT32 One = 1, Offset = 8;
  std::memcpy(Joined, &One, 4);
  std::memcpy(Joined + 4, &Offset, 4);
  auto *JoinedPage = reinterpret_cast<SetupPage *>(Joined + 8);
  JoinedPage->FormId = 0x7777;
  JoinedPage->Flags = PAGE_FLAG_MODAL;
  UINT8 *SectionBase = SetupDataBase;
  OffsetTable *SectionPages = PageTable;
  // Base and table are switched together, since GetPageRecord takes the offset from PageTable and
  // adds it to SetupDataBase. Changing one alone would resolve offsets against the wrong memory.
  SetupDataBase = Joined;
  PageTable = reinterpret_cast<OffsetTable *>(Joined);
  ASSERT_EQ(GetPageRecord(0, &Page), EFI_SUCCESS);
  EXPECT_EQ(Page, JoinedPage);
  EXPECT_TRUE(IsModalPage(0));
  EXPECT_EQ(GetPageRecord(1, &Page), EFI_INVALID_PARAMETER);
  // Joined lives on this function's stack, so the globals must point at the section again before
  // TearDown resets them.
  SetupDataBase = SectionBase;
  PageTable = SectionPages;
}

TEST_F(SetupDataTest, LookupsFindTheFirstMatchingRecord) {
  ASSERT_EQ(LoadAndMap(SectionWriter::Sample().Build()), EFI_SUCCESS);
  const EFI_GUID FormSet = {0xB0B0B0B0, 0x0003, 0x0004, {8, 9, 10, 11, 12, 13, 14, 15}};
  const EFI_GUID Unknown = {0xDEADBEEF, 0, 0, {0}};

  UINT32 Number = 0xFFFF;
  // The formset GUID and the form id must both match. The two misses that follow break one
  // condition each: a known formset with an unknown form, then an unknown formset.
  EXPECT_EQ(FindPageByFormSetGuid(&FormSet, 0x2001, &Number), EFI_SUCCESS);
  EXPECT_EQ(Number, 2u);
  EXPECT_EQ(FindPageByFormSetGuid(&FormSet, 0x9999, &Number), EFI_INVALID_PARAMETER);
  EXPECT_EQ(FindPageByFormSetGuid(&Unknown, 0x2000, &Number), EFI_INVALID_PARAMETER);
  // Without a form id, the lowest page of the formset wins: page 1, although page 2 belongs to the
  // same formset.
  EXPECT_EQ(FindFirstPageOfFormSet(&FormSet, &Number), EFI_SUCCESS);
  EXPECT_EQ(Number, 1u);
  EXPECT_EQ(FindFirstPageOfFormSet(&Unknown, &Number), EFI_INVALID_PARAMETER);

  // The root page (handle 0) is found by formset but never by form id.
  const EFI_GUID RootClass = {0xA0A0A0A0, 0x0001, 0x0002, {0, 1, 2, 3, 4, 5, 6, 7}};
  EXPECT_EQ(FindFirstPageOfFormSet(&RootClass, &Number), EFI_SUCCESS);
  EXPECT_EQ(Number, 0u);
  EXPECT_EQ(FindPageByFormSetGuid(&RootClass, 0, &Number), EFI_INVALID_PARAMETER);

  SetupControl Control{};
  // A variable is matched by store id together with the control's HII handle. Store id 2 is found
  // under handle 0x100 but not under 0x200, so equal ids from different handles stay apart.
  Control.HiiHandle = 0x100;
  UINT32 Index = 0;
  EXPECT_EQ(FindVariableByStoreId(2, &Control, &Index), EFI_SUCCESS);
  EXPECT_EQ(Index, 2u);
  EXPECT_EQ(FindVariableByStoreId(7, &Control, &Index), EFI_NOT_FOUND);
  Control.HiiHandle = 0x200;
  EXPECT_EQ(FindVariableByStoreId(2, &Control, &Index), EFI_NOT_FOUND);

  // A page class index beyond the table matches no formset.
  SetupPage *Page = nullptr;
  ASSERT_EQ(GetPageRecord(2, &Page), EFI_SUCCESS);
  // This edits the mapped record in place, after the mapping checks have run. The lookups
  // therefore have to check the class index themselves before using it.
  Page->PageClassIndex = 9;
  EXPECT_EQ(FindPageByFormSetGuid(&FormSet, 0x2001, &Number), EFI_INVALID_PARAMETER);
  EXPECT_EQ(GetPageClassRecord(9), nullptr);
}

// Nothing is loaded here, so the tables are null. Unlike GetPageRecord, these lookups report their
// ordinary "no match" status rather than EFI_NOT_READY.
TEST_F(SetupDataTest, LookupsWithoutListsFail) {
  const EFI_GUID FormSet = {0xB0B0B0B0, 0x0003, 0x0004, {8, 9, 10, 11, 12, 13, 14, 15}};
  UINT32 Number = 0;
  SetupControl Control{};
  EXPECT_EQ(FindPageByFormSetGuid(&FormSet, 1, &Number), EFI_INVALID_PARAMETER);
  EXPECT_EQ(FindFirstPageOfFormSet(&FormSet, &Number), EFI_INVALID_PARAMETER);
  EXPECT_EQ(FindVariableByStoreId(0, &Control, &Number), EFI_NOT_FOUND);
  EFI_STRING_ID Title = 0, Help = 0;
  EXPECT_EQ(GetFormSetTitle(nullptr, &Title, &Help), EFI_INVALID_PARAMETER);
}

// A form package holding one FORM_SET opcode of the given length.
std::vector<UINT8> FormPackage(UINT8 FormSetLength, UINT16 Title, UINT16 Help, UINT8 PackageType = 2) {
  // The package is a 4-byte header, the FORM_SET opcode and a 2-byte END opcode. A 20-byte
  // FORM_SET thus gives 26 bytes.
  std::vector<UINT8> Package(4 + FormSetLength + 2, 0);
  UINT32 Length = static_cast<UINT32>(Package.size());
  // The package header packs a 24-bit little-endian length and an 8-bit type into four bytes.
  Package[0] = Length & 0xFF;
  Package[1] = (Length >> 8) & 0xFF;
  Package[2] = (Length >> 16) & 0xFF;
  Package[3] = PackageType;
  Package[4] = EFI_IFR_FORM_SET_OP;
  // The low seven bits hold the opcode length and the top bit opens a scope, which the END opcode
  // below closes. FormSetLength must therefore stay under 128.
  Package[5] = 0x80 | FormSetLength;
  // The title follows the 2-byte opcode header and the 16-byte GUID, at 18, and the help id sits
  // at 20. Both fit only from 22 bytes up; in a shorter opcode the help id would fall on the END
  // opcode.
  if (FormSetLength >= 22) {
    std::memcpy(&Package[4 + 18], &Title, 2);
    std::memcpy(&Package[4 + 20], &Help, 2);
  }
  Package[4 + FormSetLength] = EFI_IFR_END_OP;
  Package[4 + FormSetLength + 1] = 2;
  return Package;
}

TEST_F(SetupDataTest, FormSetTitleComesFromTheFormSetOpcodeOfTheEntryWithTheHandle) {
  std::vector<UINT8> First = FormPackage(sizeof(EFI_IFR_FORM_SET), 0x31, 0x32);
  // The extra 16 bytes make the opcode longer than the plain structure. The ids must still be read
  // at their fixed places, not counted back from the opcode's end.
  std::vector<UINT8> Second = FormPackage(sizeof(EFI_IFR_FORM_SET) + 16, 0x41, 0x42);
  // Twenty bytes end before the help id, so this FORM_SET is too short to read.
  std::vector<UINT8> Short = FormPackage(20, 0, 0);
  // The opcode bytes are valid, but type 4 marks a string package, so the package type has to be
  // checked before any opcode is trusted.
  std::vector<UINT8> NotForms = FormPackage(sizeof(EFI_IFR_FORM_SET), 0x51, 0x52, 4);
  FormSetEntry Entries[5] = {};
  Entries[0] = {First.data(), (EFI_HII_HANDLE)0x10, 0, 0, 0, 0, 0, {}};
  Entries[1] = {Second.data(), (EFI_HII_HANDLE)0x20, 0, 0, 0, 0, 0, {}};
  Entries[2] = {Short.data(), (EFI_HII_HANDLE)0x30, 0, 0, 0, 0, 0, {}};
  Entries[3] = {NotForms.data(), (EFI_HII_HANDLE)0x40, 0, 0, 0, 0, 0, {}};
  Entries[4] = {nullptr, (EFI_HII_HANDLE)0x50, 0, 0, 0, 0, 0, {}};
  FormSetList = Entries;
  FormSetCount = 5;

  EFI_STRING_ID Title = 0, Help = 0;
  EXPECT_EQ(GetFormSetTitle((EFI_HII_HANDLE)0x20, &Title, &Help), EFI_SUCCESS);
  EXPECT_EQ(Title, 0x41);
  EXPECT_EQ(Help, 0x42);
  EXPECT_EQ(GetFormSetTitle((EFI_HII_HANDLE)0x10, &Title, &Help), EFI_SUCCESS);
  EXPECT_EQ(Title, 0x31);
  EXPECT_EQ(GetFormSetTitle((EFI_HII_HANDLE)0x60, &Title, &Help), EFI_INVALID_PARAMETER);
  // Entries whose package holds no readable FORM_SET give no title.
  EXPECT_EQ(GetFormSetTitle((EFI_HII_HANDLE)0x30, &Title, &Help), EFI_INVALID_PARAMETER);
  EXPECT_EQ(GetFormSetTitle((EFI_HII_HANDLE)0x40, &Title, &Help), EFI_INVALID_PARAMETER);
  EXPECT_EQ(GetFormSetTitle((EFI_HII_HANDLE)0x50, &Title, &Help), EFI_INVALID_PARAMETER);
  // Entries is a local array, so the global list must let go of it before the test returns. The
  // checks above are EXPECTs, which do not leave the function on failure, so this reset is
  // reached.
  FormSetList = nullptr;
  FormSetCount = 0;
}

// --- Malformed sections -------------------------------------------------------

struct MalformedCase {
  const char *Name;
  std::function<void(std::vector<UINT8> &Section, const SectionLayout &Layout)> Damage;
};

// Positions of the header's offset fields, counted from the start of the header. Read32, Write16
// and Write32 take positions in the same terms and skip the leading GUID themselves.
constexpr UINT32 kScreenTitle = 0x28, kPages = 0x2C, kBlob = 0x30, kVariables = 0x34, kPackageLengths = 0x38,
                 kSpecials = 0x3C, kClasses = 0x40;

TEST_F(SetupDataTest, MalformedSectionsAreRefusedWithoutReadingPastThem) {
  // Several values target the arithmetic of the checks. A page count of 0x40000001 times 4 bytes
  // wraps to 4 in 32 bits, and 0xC0000000 times 4 wraps to 0, so a 32-bit size check would accept
  // both. The package-length table is bounded by the start of the special-control table: starting
  // 8 bytes after it gives a negative size, starting 4 bytes before it leaves part of an entry.
  const std::vector<MalformedCase> Cases = {
      {"section shorter than its header",
       [](std::vector<UINT8> &S, const SectionLayout &) { S.resize(sizeof(EFI_GUID) + sizeof(SetupDataHeader) - 1); }},
      {"screen title straddling the end",
       [](std::vector<UINT8> &S, const SectionLayout &L) { Write32(S, kScreenTitle, L.End - 10); }},
      {"page table offset past the end", [](std::vector<UINT8> &S, const SectionLayout &L) { Write32(S, kPages, L.End); }},
      {"control blob offset past the end",
       [](std::vector<UINT8> &S, const SectionLayout &L) { Write32(S, kBlob, L.End + 1); }},
      {"variable table offset past the end",
       [](std::vector<UINT8> &S, const SectionLayout &) { Write32(S, kVariables, 0xFFFFFFFE); }},
      {"special-control table offset past the end",
       [](std::vector<UINT8> &S, const SectionLayout &L) { Write32(S, kSpecials, L.End + 8); }},
      {"page-class table offset past the end",
       [](std::vector<UINT8> &S, const SectionLayout &L) { Write32(S, kClasses, L.End - 2); }},
      {"package-length table ending before it starts",
       [](std::vector<UINT8> &S, const SectionLayout &) { Write32(S, kPackageLengths, Read32(S, kSpecials) + 8); }},
      {"package-length table of a broken pair",
       [](std::vector<UINT8> &S, const SectionLayout &) { Write32(S, kPackageLengths, Read32(S, kSpecials) - 4); }},
      {"page count whose offsets overflow 32 bits",
       [](std::vector<UINT8> &S, const SectionLayout &) { Write32(S, Read32(S, kPages), 0x40000001); }},
      {"variable count whose offsets overflow 32 bits",
       [](std::vector<UINT8> &S, const SectionLayout &) { Write32(S, Read32(S, kVariables), 0xC0000000); }},
      {"page-class count naming records past the end",
       [](std::vector<UINT8> &S, const SectionLayout &) { Write32(S, Read32(S, kClasses), 3); }},
      {"page record straddling the end",
       [](std::vector<UINT8> &S, const SectionLayout &L) { Write32(S, Read32(S, kPages) + 4, L.End - 16); }},
      {"page control count running past the end",
       [](std::vector<UINT8> &S, const SectionLayout &L) { Write32(S, L.PageRecords[1] + 0x1C, 0x40000000); }},
      {"page control offset past the section",
       [](std::vector<UINT8> &S, const SectionLayout &L) { Write32(S, L.PageRecords[1] + 0x20, L.End); }},
      {"control header straddling the end",
       [](std::vector<UINT8> &S, const SectionLayout &L) {
         // Control offsets count from the blob, so its start is subtracted. The control then
         // begins 32 bytes before the end, where half of its 64-byte header does not fit.
         Write32(S, L.PageRecords[1] + 0x24, L.End - Read32(S, kBlob) - 32);
       }},
      {"control defaults straddling the end",
       [](std::vector<UINT8> &S, const SectionLayout &L) {
         // ControlRecords entries are relative to the blob, while PageRecords entries are used
         // directly as section offsets; hence the blob offset is added here.
         const UINT32 Control = Read32(S, kBlob) + L.ControlRecords[3];
         // Both width fields are raised to 0x4000, so the header still fits but the two defaults
         // need 0x8000 bytes.
         Write16(S, Control + 0x38, 0x4000);
         Write16(S, Control + 0x3A, 0x4000);
       }},
      {"control extra defaults straddling the end",
       [](std::vector<UINT8> &S, const SectionLayout &L) {
         const UINT32 Control = Read32(S, kBlob) + L.ControlRecords[3];
         // Direct indexing does not skip the GUID as the helpers do, so its size is added by hand.
         // With 255 extras of width 0x200 the entries need 255 * 514 = 131070 bytes, while the two
         // plain defaults take just 0x400; the extras have to be counted in the check.
         S[sizeof(EFI_GUID) + Control + 0x10] = 0xFF;
         Write16(S, Control + 0x38, 0x200);
         Write16(S, Control + 0x3A, 0x200);
       }},
      {"variable record straddling the end",
       [](std::vector<UINT8> &S, const SectionLayout &L) {
         // The first 4 skips the count and the second skips Offset[0], so this changes the second
         // variable's offset. Its record then starts 100 bytes before the end.
         Write32(S, Read32(S, kVariables) + 4 + 4, L.End - Read32(S, kVariables) - 100);
       }},
      {"special-control record straddling the end",
       [](std::vector<UINT8> &S, const SectionLayout &L) {
         // Eight bytes remain for the record, which is less than the 16-byte GUID it holds.
         Write32(S, Read32(S, kSpecials) + 4, L.End - Read32(S, kSpecials) - 8);
       }},
      {"page-class record past the end",
       [](std::vector<UINT8> &S, const SectionLayout &) { Write32(S, Read32(S, kClasses) + 4 + 4, 0xFFFFFFF0); }},
  };

  for (const MalformedCase &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    SectionLayout Layout;
    // A fresh section is built for each case, so damage does not add up and a refusal can be put
    // down to the one change.
    std::vector<UINT8> Section = SectionWriter::Sample().Build(&Layout);
    // The cases above treat Layout.End as the data size without the GUID; this confirms it before
    // any of them depends on it.
    ASSERT_EQ(Section.size(), sizeof(EFI_GUID) + Layout.End);
    Case.Damage(Section, Layout);
    size_t LiveBefore = P().LiveAllocationCount();
    EXPECT_EQ(LoadAndMap(Section), EFI_VOLUME_CORRUPTED);
    // A refused section must leave no table behind, including those whose own checks passed before
    // the bad field was reached.
    EXPECT_EQ(State, nullptr);
    EXPECT_EQ(ProgressBar(), nullptr);
    EXPECT_EQ(PageTable, nullptr);
    EXPECT_EQ(VariableTable, nullptr);
    EXPECT_EQ(PageClassTable, nullptr);
    EXPECT_EQ(ScreenTitle(), nullptr);
    // The loaded buffer stays until Unload, so exactly one more allocation is expected; a second
    // would be a leak from the failed mapping.
    EXPECT_EQ(P().LiveAllocationCount(), LiveBefore + 1);  // only the section buffer
    SetupPage *Page = nullptr;
    EXPECT_EQ(GetPageRecord(0, &Page), EFI_NOT_READY);
    Unload();
  }

  // The undamaged section maps.
  EXPECT_EQ(LoadAndMap(SectionWriter::Sample().Build()), EFI_SUCCESS);
}

// A writer with nothing added still produces a valid section. Its page table exists with a count
// of 0, so asking for page 0 is EFI_INVALID_PARAMETER, not EFI_NOT_READY.
TEST_F(SetupDataTest, SectionWithEmptyListsMaps) {
  SectionWriter W;
  ASSERT_EQ(LoadAndMap(W.Build()), EFI_SUCCESS);
  EXPECT_EQ(PageTable->Count, 0u);
  EXPECT_EQ(SectionPageClassRecords(), nullptr);
  EXPECT_EQ(PackageLengthCount, 0u);
  EXPECT_EQ(SectionControlBlobSize(), 0u);
  SetupPage *Page = nullptr;
  EXPECT_EQ(GetPageRecord(0, &Page), EFI_INVALID_PARAMETER);
}

TEST_F(SetupDataTest, MappingWithoutPoolFailsCleanly) {
  Volume->AddSection(SectionWriter::Sample().Build());
  ASSERT_EQ(LoadSetupDataSection(Volume->ImageHandle()), EFI_SUCCESS);
  // The shortage starts after the load has succeeded, so the failure falls on the mapping's own
  // allocation and not on the section buffer. The -1 afterwards lifts it again.
  P().FailAllocationsAfter(0);
  EXPECT_EQ(MapSetupDataHeader(&State), EFI_OUT_OF_RESOURCES);
  P().FailAllocationsAfter(-1);
  // Running out of memory follows the same rule as a malformed section: neither the state nor the
  // page table is handed out.
  EXPECT_EQ(State, nullptr);
  EXPECT_EQ(PageTable, nullptr);
}

}  // namespace
