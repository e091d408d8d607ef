// Varstores (records reused or appended, one variable per named value) and the page
// numbering of a formset's forms (parents from REFs, cycles cut).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "efi/Guids.h"
#include "boot/DriverState.h"
#include "efi/Ifr.h"
#include "emu/hii/EmuHii.h"
#include "setup_model/FormParse.h"
#include "setup_model/HiiStrings.h"
#include "setup_model/Varstore.h"
#include "tests/common/PlatformTest.h"
#include "tools/hiibuild/IfrWriter.h"
#include "tools/hiibuild/PackageList.h"
#include "tools/hiibuild/StringPackage.h"

namespace {

using hiibuild::Bytes;
using hiibuild::IfrWriter;
using hiibuild::QuestionHeader;

// Feeds hand-built IFR opcodes to the form parser and checks the records, indexes and page numbers
// that come out. IfrWriter writes the opcodes, OpAt cuts them out one at a time for
// ParseVarstoreOpcode, and MapVarstoreIdToVariable then turns a store id and handle into a record
// index. The variable list is global state, so the fixture fills it to a known length before a
// test and resets the driver globals afterwards; expected indexes are counted from there. The page
// test hands over a whole form package instead of single opcodes.
const EFI_GUID kSetupGuid = gSetupVariableGuid;
const EFI_GUID kNameValueGuid = {0x1A2B3C4D, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};
const EFI_GUID kFormSetGuid = {0x2B3C4D5E, 0x3333, 0x4444, {8, 7, 6, 5, 4, 3, 2, 1}};
const EFI_HII_HANDLE kHandle = (EFI_HII_HANDLE)0x7000;
// SetUp appends this many placeholders at indexes 0 to 29, so "Setup" lands at 30 and the first
// record that a test adds gets 31.
constexpr UINT32 kSetupIndex = 30;

// For a name/value store, Offset carries the string id of the value's name, as in Q(1, 9, 0x30).
// The REF questions pass 0 for Store and Offset because they store nothing.
QuestionHeader Q(UINT16 Id, UINT16 Store, UINT16 Offset) {
  QuestionHeader q;
  q.Prompt = 0x10;
  q.QuestionId = Id;
  q.VarStoreId = Store;
  q.VarOffset = Offset;
  return q;
}

// The bytes of the opcode at Offset of the writer's IFR.
Bytes OpAt(const IfrWriter &W, size_t Offset) {
  const Bytes &D = W.Data();
  // The second header byte holds the length in its low 7 bits and the scope flag in bit 7. Without
  // the mask, an opcode that opens a scope would appear 128 bytes longer.
  return Bytes(D.begin() + Offset, D.begin() + Offset + (D[Offset + 1] & 0x7F));
}

// Value-initialisation zeroes the record, which also terminates Name as long as the text is
// shorter than the array. Handle 0 marks a record that no formset has claimed yet.
SetupVariable Variable(const EFI_GUID &Guid, const std::u16string &Name, UINT16 Size, UINT64 Handle = 0) {
  SetupVariable V{};
  V.Guid = Guid;
  for (size_t I = 0; I < Name.size(); I++) V.Name[I] = Name[I];
  V.Size = Size;
  V.HiiHandle = Handle;
  return V;
}

class VarstoreTest : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    InitDriverLibrary();
    ASSERT_EQ(InitFormParseWorkLists(), EFI_SUCCESS);
    // As the builder leaves them: the section's records first, "Setup" beyond the fixed
    // (direct) indexes.
    SetupVariable Placeholder = Variable(kFormSetGuid, u"Placeholder", 1);
    for (UINT32 I = 0; I < kSetupIndex; I++) ASSERT_EQ(AppendVariable(&Placeholder, nullptr), EFI_SUCCESS);
    SetupVariable Setup = Variable(kSetupGuid, u"Setup", 452);
    ASSERT_EQ(AppendVariable(&Setup, nullptr), EFI_SUCCESS);
  }
  void TearDown() override {
    ResetDriverGlobals();
    Hii.reset();
    PlatformTest::TearDown();
  }
  std::unique_ptr<emu::HiiServices> Hii;
};

TEST_F(VarstoreTest, AVarstoreOfAnUnclaimedSectionRecordWithTheSameSizeReusesItsIndex) {
  IfrWriter W;
  const size_t Store = W.VarStore(kSetupGuid, 5, 452, "Setup");
  Bytes Op = OpAt(W, Store);
  ASSERT_EQ(ParseVarstoreOpcode(Op.data(), kHandle), EFI_SUCCESS);

  // Still 31 records: the section's record was bound to the varstore in place, where an appended
  // copy would have made 32.
  EXPECT_EQ(ParsedVariableCount(), kSetupIndex + 1);
  EXPECT_EQ(MapVarstoreIdToVariable(5, kHandle, nullptr), kSetupIndex);
  SetupVariable *Claimed = ParsedVariable(kSetupIndex);
  EXPECT_EQ(Claimed->HiiHandle, (UINT64)(UINTN)kHandle);
  EXPECT_EQ(Claimed->VarStoreId, 5u);
  UINT32 Index = 0;
  EXPECT_TRUE(FindSetupVariable(&kSetupGuid, &Index));
  EXPECT_EQ(Index, kSetupIndex);
  // Another formset's handle does not find this formset's varstore id.
  EXPECT_EQ(MapVarstoreIdToVariable(5, (EFI_HII_HANDLE)0x7001, nullptr), 0u);
}

TEST_F(VarstoreTest, AVarstoreWhoseSizeDiffersFromAnUnclaimedRecordGetsARecordOfItsOwn) {
  IfrWriter W;
  const size_t Store = W.VarStore(kSetupGuid, 5, 100, "Setup");
  Bytes Op = OpAt(W, Store);
  ASSERT_EQ(ParseVarstoreOpcode(Op.data(), kHandle), EFI_SUCCESS);
  // Size 100 against the record's 452 rules out reuse, so a 32nd record is appended at index 31.
  ASSERT_EQ(ParsedVariableCount(), kSetupIndex + 2);
  EXPECT_EQ(MapVarstoreIdToVariable(5, kHandle, nullptr), kSetupIndex + 1);
  EXPECT_EQ(ParsedVariable(kSetupIndex + 1)->Size, 100u);
  EXPECT_EQ(ParsedVariable(kSetupIndex)->HiiHandle, 0u);  // the section record stays unclaimed
}

TEST_F(VarstoreTest, ShortVarstoreOpcodesAreRefusedAndAShortEfiVarstoreReadsNoFurtherThanItsEnd) {
  // A VARSTORE cut before its Size, alone in an exact-size buffer.
  IfrWriter W;
  Bytes Full = OpAt(W, W.VarStore(kSetupGuid, 6, 8, "X"));
  // The opcode lays out its header (2 bytes), GUID (16) and store id (2) before Size, so 20 bytes
  // stop exactly where Size would begin.
  Bytes Short(Full.begin(), Full.begin() + 20);
  Short[1] = 20;
  std::unique_ptr<UINT8[]> Exact(new UINT8[Short.size()]);
  std::copy(Short.begin(), Short.end(), Exact.get());
  EXPECT_EQ(ParseVarstoreOpcode(Exact.get(), kHandle), EFI_INVALID_PARAMETER);
  EXPECT_EQ(VarStoreMapCount, 0u);

  // A VARSTORE_EFI in its 24-byte short form: no Size and no name.
  UINT8 Efi[24] = {EFI_IFR_VARSTORE_EFI_OP, 24, 7, 0};
  // In this opcode the store id sits at byte 2, the GUID at byte 4 and the 32-bit attributes at
  // byte 20, which fills the 24 bytes.
  std::copy((const UINT8 *)&kNameValueGuid, (const UINT8 *)&kNameValueGuid + 16, Efi + 4);
  Efi[20] = 7;
  std::unique_ptr<UINT8[]> EfiExact(new UINT8[sizeof(Efi)]);
  std::copy(Efi, Efi + sizeof(Efi), EfiExact.get());
  ASSERT_EQ(ParseVarstoreOpcode(EfiExact.get(), kHandle), EFI_SUCCESS);
  // A missed lookup would answer 0, the first placeholder with Size 1 and a name, so the field
  // checks below are what tell the two apart.
  SetupVariable *Record = ParsedVariable(MapVarstoreIdToVariable(7, kHandle, nullptr));
  ASSERT_NE(Record, nullptr);
  EXPECT_EQ(Record->Size, 0u);
  EXPECT_EQ(Record->Name[0], 0);
  EXPECT_EQ(Record->Attributes, 7u);
  EXPECT_EQ(Record->Flags, (UINT32)SETUP_VARIABLE_EFI);
}

TEST_F(VarstoreTest, EveryNamedValueOfANameValueStoreIsAVariableOfItsOwn) {
  Hii = std::make_unique<emu::HiiServices>(P());
  hiibuild::StringPackageWriter Strings("en-US");
  Strings.Set(0x30, u"Alpha");
  Strings.Set(0x31, u"Beta");
  Strings.Set(0x32, u"Gamma");
  IfrWriter Forms;
  Forms.FormSet(kFormSetGuid, 2, 3);
  Forms.End();
  Bytes List = hiibuild::PackageList(kFormSetGuid, {hiibuild::FormPackage(Forms.Finish()), Strings.Build()});
  EFI_HII_HANDLE Handle = nullptr;
  // The value names are looked up as strings, so this test needs the handle of a real package list
  // instead of kHandle.
  ASSERT_EQ(Hii->Database()->NewPackageList(Hii->Database(), (const EFI_HII_PACKAGE_LIST_HEADER *)List.data(),
                                            nullptr, &Handle),
            EFI_SUCCESS);
  ASSERT_EQ(LocateHiiProtocols(), EFI_SUCCESS);

  IfrWriter W;
  const size_t Store = W.VarStoreNameValue(9, kNameValueGuid);
  const size_t First = W.Numeric(Q(1, 9, 0x30), EFI_IFR_NUMERIC_SIZE_1, 0, 9, 1, false);
  const size_t Second = W.Numeric(Q(2, 9, 0x31), EFI_IFR_NUMERIC_SIZE_4, 0, 9, 1, false);
  const size_t Third = W.Numeric(Q(3, 9, 0x32), EFI_IFR_NUMERIC_SIZE_2, 0, 9, 1, false);
  const size_t Again = W.Numeric(Q(4, 9, 0x31), EFI_IFR_NUMERIC_SIZE_8, 0, 9, 1, false);
  Bytes StoreOp = OpAt(W, Store);
  ASSERT_EQ(ParseVarstoreOpcode(StoreOp.data(), Handle), EFI_SUCCESS);

  struct Case {
    size_t Offset;
    const char16_t *Name;
    UINT16 Size;
  } Cases[] = {{First, u"Alpha", 1}, {Second, u"Beta", 4}, {Third, u"Gamma", 2}};
  std::vector<UINT32> Indexes;
  for (const Case &C : Cases) {
    Bytes Op = OpAt(W, C.Offset);
    // Store id 9 alone stands for several variables, so the question opcode is passed too: the
    // string id in its VarOffset selects the name, and its numeric size flag gives the width.
    const UINT32 Index = MapVarstoreIdToVariable(9, Handle, Op.data());
    SetupVariable *V = ParsedVariable(Index);
    ASSERT_NE(V, nullptr);
    EXPECT_EQ(std::u16string(V->Name), C.Name);
    EXPECT_EQ(V->Size, C.Size);
    EXPECT_EQ(V->Flags, (UINT32)SETUP_VARIABLE_NAME_VALUE);
    Indexes.push_back(Index);
  }
  // The store's own record, then two copies.
  EXPECT_EQ(Indexes, (std::vector<UINT32>{kSetupIndex + 1, kSetupIndex + 2, kSetupIndex + 3}));
  // A second question naming "Beta" shares its variable, which grows to the wider width.
  Bytes AgainOp = OpAt(W, Again);
  // "Beta" sits at index 32 with 4 bytes, and the 8-byte question widens it in place. The count
  // stays at 34: 30 placeholders, "Setup" and three named values.
  EXPECT_EQ(MapVarstoreIdToVariable(9, Handle, AgainOp.data()), kSetupIndex + 2);
  EXPECT_EQ(ParsedVariable(kSetupIndex + 2)->Size, 8u);
  EXPECT_EQ(ParsedVariableCount(), kSetupIndex + 4);
}

TEST_F(VarstoreTest, PageClassesAreAppendedOncePerGuidClassAndSubclass) {
  UINT16 A = 0xFFFF, B = 0xFFFF, C = 0xFFFF;
  ASSERT_EQ(AddPageId(&kFormSetGuid, 1, 2, &A), EFI_SUCCESS);
  ASSERT_EQ(AddPageId(&kFormSetGuid, 1, 3, &B), EFI_SUCCESS);
  ASSERT_EQ(AddPageId(&kFormSetGuid, 1, 2, &C), EFI_SUCCESS);
  EXPECT_EQ(A, 0);
  EXPECT_EQ(B, 1);
  EXPECT_EQ(C, 0);
  EXPECT_EQ(ParsedPageClassCount(), 2u);
}

// Forms in order 0x10 (first), 0x20, 0x30, 0x40, 0x50: 0x10 REFs 0x20; 0x30 and 0x40 REF
// each other; 0x20 REFs back to the first form and to itself; 0x50 is named by no REF.
TEST_F(VarstoreTest, PageNumbersFollowFormOrderAndParentsComeFromRefsWithCyclesCut) {
  IfrWriter W;
  W.FormSet(kFormSetGuid, 2, 3);
  W.Form(0x10, 1);
  W.Ref(Q(1, 0, 0), 0x20);
  W.End();
  W.Form(0x20, 1);
  W.Ref(Q(2, 0, 0), 0x10);
  W.Ref(Q(3, 0, 0), 0x20);
  W.End();
  W.Form(0x30, 1);
  W.Ref(Q(4, 0, 0), 0x40);
  W.End();
  W.Form(0x40, 1);
  W.Ref(Q(5, 0, 0), 0x30);
  W.End();
  W.Form(0x50, 1);
  W.End();
  W.End();
  Bytes Ifr = W.Finish();
  ASSERT_EQ(BuildFormIdMap(Ifr.data(), Ifr.data() + Ifr.size(), 7), EFI_SUCCESS);

  // Page is 7 plus the form's position, and parent 0 means none. 0x30 and 0x40 name each other:
  // 0x40 gets 0x30's page 9 as its parent, while 0x30 falls back to the first form's page 7, which
  // breaks the loop. The REFs from 0x20 to 0x10 and to itself set no parent.
  struct Case {
    UINT16 FormId, Page, Parent;
  } Cases[] = {{0x10, 7, 0}, {0x20, 8, 7}, {0x30, 9, 7}, {0x40, 10, 9}, {0x50, 11, 0}};
  for (const Case &C : Cases) {
    EXPECT_EQ(LookupFormPage(C.FormId), C.Page) << std::hex << C.FormId;
    EXPECT_EQ(LookupFormParent(C.FormId), C.Parent) << std::hex << C.FormId;
  }
  EXPECT_EQ(LookupFormPage(0x99), 0);

  // A package cut inside the formset is walked only as far as it goes.
  ASSERT_EQ(BuildFormIdMap(Ifr.data(), Ifr.data() + 40, 1), EFI_SUCCESS);
  // The second build replaces the first map: 0x50 had page 11 and now, with its form beyond the 40
  // bytes, has none.
  EXPECT_EQ(LookupFormPage(0x50), 0);
  EXPECT_EQ(BuildFormIdMap(Ifr.data() + 3, Ifr.data() + Ifr.size(), 1), EFI_INVALID_PARAMETER);
}

}  // namespace
