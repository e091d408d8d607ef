// The setup data section generator: the records it makes from a small formset, each field as
// the driver's form parser gives it, and its refusal of malformed package lists.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "efi/Guids.h"
#include "efi/Ifr.h"
#include "efi/IfrOpcodes.h"
#include "efi/Protocol/HiiDatabase.h"
#include "tools/hiibuild/IfrWriter.h"
#include "tools/hiibuild/PackageList.h"
#include "tools/hiibuild/StringPackage.h"
#include "tools/setupdata/FixedVariables.h"
#include "tools/setupdata/SetupDataGen.h"

namespace {

using hiibuild::Bytes;
using hiibuild::IfrValue;
using hiibuild::IfrWriter;
using hiibuild::QuestionHeader;
using setupdata::ControlRecord;
using setupdata::SetupDataModel;

const EFI_GUID kFormSet = {0x5A0C39E1, 0x6B2D, 0x4C11, {0x90, 0x21, 0x7E, 0x44, 0x1A, 0x0B, 0x3C, 0x55}};
const EFI_GUID kStore = {0x6B1D4AF2, 0x7C3E, 0x4D22, {0xA1, 0x32, 0x8F, 0x55, 0x2B, 0x1C, 0x4D, 0x66}};
const EFI_GUID kNameValueStore = {0x7C2E5B03, 0x8D4F, 0x4E33, {0xB2, 0x43, 0x90, 0x66, 0x3C, 0x2D, 0x5E, 0x77}};
// These two alias shared GUIDs instead of made-up ones, because the test of the fixed variables
// expects the stores declared with them to land on indexes 0 and 5 rather than on new variables.
const EFI_GUID kSetupStore = gSetupVariableGuid;
const EFI_GUID kPasswordStore = PasswordRecordGuid;
const EFI_GUID kRefreshGroup = {0x8D3F6C14, 0x9E50, 0x4F44, {0xC3, 0x54, 0xA1, 0x77, 0x4D, 0x3E, 0x6F, 0x88}};
const EFI_GUID kOtherMethod = {0x9E407D25, 0xAF61, 0x4055, {0xD4, 0x65, 0xB2, 0x88, 0x5E, 0x4F, 0x70, 0x99}};
const EFI_GUID kStandardForm = gEfiHiiStandardFormGuid;
const EFI_GUID kCheckboxMarker = gCheckboxMarkerGuid;
const EFI_GUID kDriverHealthClass = gEfiHiiDriverHealthFormsetGuid;

constexpr UINT16 kStoreId = 1, kNameValueId = 2, kSetupId = 3, kPasswordId = 4;
// String ids, not offsets: a question in the name/value store passes one of these as its
// VarOffset, and SampleFormSet puts the names "Alpha" and "Beta" into the string package under the
// same ids.
constexpr UINT16 kAlpha = 30, kBeta = 31;

// Derives the prompt and help ids from the question id, so a test can tell which question a record
// came from: id 0x12 gives prompt 0x112 and help 0x212. For a name/value store Offset carries the
// string id of the value's name.
QuestionHeader Q(UINT16 Id, UINT16 Store, UINT16 Offset, UINT8 Flags = 0) {
  QuestionHeader q;
  q.Prompt = static_cast<EFI_STRING_ID>(0x100 + Id);
  q.Help = static_cast<EFI_STRING_ID>(0x200 + Id);
  q.QuestionId = Id;
  q.VarStoreId = Store;
  q.VarOffset = Offset;
  q.Flags = Flags;
  return q;
}

// Offsets (in the form package, header included) of the opcodes the records name.
struct Marks {
  size_t FormSetSuppress = 0, OneOf = 0, Suppress = 0, Numeric = 0, Inconsistent = 0, NoSubmit = 0, Ref = 0,
         MarkedCheckbox = 0, PlainCheckbox = 0, Locked = 0, LockedText = 0, Date = 0, ActionSuppress = 0,
         Action = 0, String = 0, Beta = 0, AlphaAgain = 0, Refreshing = 0, Rule = 0, SetupQuestion = 0,
         Password = 0, MapNumeric = 0, HiddenText = 0;
  size_t FormPackageLength = 0;
};

// Five forms over a buffer store, a name/value store, the main "Setup" store and the
// password record; a FORM_MAP; a form under a formset-level SUPPRESS_IF; every flag source.
Bytes SampleFormSet(Marks *M, const std::function<void(IfrWriter &)> &Extra = {}) {
  IfrWriter w;
  // The writer returns positions inside the IFR stream, while records name opcodes from the start
  // of the form package, so the header's 4 bytes are added to the marks. FORM_SET is thus at 4 and
  // not at 0, which leaves 0 free to mean no opcode or no condition.
  const size_t Base = 4;  // form package header
  w.FormSet(kFormSet, 2, 3);
  w.ClassGuid(0x10);
  w.SubClassGuid(0x02);
  w.VarStore(kStore, kStoreId, 16, "Store");
  w.VarStoreNameValue(kNameValueId, kNameValueStore);
  w.VarStore(kSetupStore, kSetupId, 452, "Setup");
  w.VarStoreEfi(kPasswordId, kPasswordStore, 7, 81, "XOVDUXSetup");
  w.DefaultStore(9, EFI_HII_DEFAULT_CLASS_STANDARD);

  w.Form(0x100, 4);  // page 1
  w.Subtitle(5);
  M->OneOf = Base + w.OneOf(Q(0x10, kStoreId, 0, EFI_IFR_FLAG_CALLBACK | EFI_IFR_FLAG_RESET_REQUIRED),
                            EFI_IFR_NUMERIC_SIZE_1);
  w.OneOfOption(6, EFI_IFR_OPTION_DEFAULT, IfrValue::U8(0));
  w.OneOfOption(7, EFI_IFR_OPTION_DEFAULT_MFG, IfrValue::U8(1));
  w.Default(EFI_HII_DEFAULT_CLASS_MANUFACTURING, IfrValue::U8(1));  // only an extra default
  w.End();
  // SUPPRESS_IF holds GRAYOUT_IF, which holds the NUMERIC, so two conditions are open when the
  // question is read. The record has to point at the outer one, hence only SUPPRESS_IF is marked.
  M->Suppress = Base + w.SuppressIf();
  w.EqIdVal(0x10, 1);
  w.GrayOutIf();
  w.Op(EFI_IFR_TRUE_OP);
  M->Numeric = Base + w.Numeric(Q(0x11, kStoreId, 2, EFI_IFR_FLAG_READ_ONLY), EFI_IFR_NUMERIC_SIZE_2, 0, 1000, 1);
  w.Default(EFI_HII_DEFAULT_CLASS_STANDARD, IfrValue::U16(500));
  w.Default(0x0020, IfrValue::U16(600));
  M->Inconsistent = Base + w.InconsistentIf(20);
  w.EqIdVal(0x11, 0);
  w.End();
  M->NoSubmit = Base + w.NoSubmitIf(21);
  w.EqIdVal(0x11, 1);
  w.End();
  w.End();  // NUMERIC
  w.End();  // GRAYOUT_IF
  w.End();  // SUPPRESS_IF
  M->Ref = Base + w.Ref(Q(0x12, 0, 0), 0x200);
  M->MarkedCheckbox = Base + w.CheckBox(Q(0x13, kStoreId, 4), EFI_IFR_CHECKBOX_DEFAULT, true);
  w.Guid(kCheckboxMarker);
  w.End();
  M->PlainCheckbox = Base + w.CheckBox(Q(0x14, kStoreId, 5), 0);
  M->SetupQuestion = Base + w.CheckBox(Q(0x1A, kSetupId, 40), EFI_IFR_CHECKBOX_DEFAULT_MFG);
  M->Password = Base + w.Password(Q(0x1B, kPasswordId, 0), 0, 20);
  // LOCKED takes a slot in the page as a record of type 0, and the TEXT after it gets flag 0x10,
  // the same bit that READ_ONLY gives a question.
  M->Locked = Base + w.Locked();
  M->LockedText = Base + w.Text(8, 9, 10);
  w.End();  // FORM

  w.Form(0x200, 11);  // page 2, reached from page 1
  w.ModalTag();
  M->Date = Base + w.Date(Q(0x15, kStoreId, 6), QF_DATE_STORAGE_TIME);
  M->ActionSuppress = Base + w.SuppressIf();
  // Comparing with 11 is what gives the ACTION flag 0x0100. The NUMERIC on page 1 is under a
  // SUPPRESS_IF that compares the same question with 1 and does not get it.
  w.EqIdVal(0x10, 11);
  M->Action = Base + w.Action(Q(0x16, 0, 0, EFI_IFR_FLAG_CALLBACK), 0);
  w.End();
  M->String = Base + w.String(Q(0x17, kNameValueId, kAlpha), 0, 8);
  M->Beta = Base + w.Numeric(Q(0x18, kNameValueId, kBeta), EFI_IFR_NUMERIC_SIZE_4, 0, 10, 1, false);
  // Uses the name Alpha a second time with another width. The STRING needs 8 characters of 2
  // bytes, 16 in all, and this question 8, so the shared variable has to keep the larger size.
  M->AlphaAgain = Base + w.Numeric(Q(0x19, kNameValueId, kAlpha), EFI_IFR_NUMERIC_SIZE_8, 0, 10, 1, false);
  M->Refreshing = Base + w.OneOf(Q(0x1C, kStoreId, 8), EFI_IFR_NUMERIC_SIZE_1);
  w.OneOfOption(12, 0, IfrValue::U8(0));
  w.Refresh(100);
  w.RefreshId(kRefreshGroup);
  w.Guid(setupdata::kAccessLevelGuid, Bytes{2});
  w.End();
  M->Rule = Base + w.Rule(5);
  w.Op(EFI_IFR_TRUE_OP);
  w.End();
  w.End();  // FORM

  w.Form(0x300, 13);  // pages 3 and 4 REF each other
  w.Ref(Q(0x1D, 0, 0), 0x400);
  w.End();
  w.Form(0x400, 14);
  // The back reference closes the loop. Without a cut, each of these pages would have the other as
  // its parent and neither would lead up to the root; the expected result hangs page 3 below page
  // 1 and page 4 below page 3.
  w.Ref(Q(0x1E, 0, 0), 0x300);
  w.End();

  // The first method has a foreign GUID, so a generator that simply took the first title would
  // give 15. The page is expected to have title 16, which belongs to the standard form GUID.
  w.FormMap(0x500, {{15, kOtherMethod}, {16, kStandardForm}});  // page 5
  M->MapNumeric = Base + w.Numeric(Q(0x1F, kStoreId, 10), EFI_IFR_NUMERIC_SIZE_1, 0, 9, 1);
  w.Read();
  w.Op(EFI_IFR_THIS_OP);
  w.End();
  w.End();  // NUMERIC
  w.End();  // FORM_MAP

  // The condition is opened before the FORM and closed after it, so the TEXT has no condition
  // within its own form. Its record must still start at this SUPPRESS_IF.
  M->FormSetSuppress = Base + w.SuppressIf();  // page 6 under a formset-level condition
  w.Op(EFI_IFR_FALSE_OP);
  w.Form(0x600, 17);
  M->HiddenText = Base + w.Text(18, 19, 0);
  w.End();
  w.End();  // SUPPRESS_IF
  if (Extra) Extra(w);
  w.End();  // FORM_SET

  hiibuild::StringPackageWriter Strings("en-US");
  Strings.Set(2, u"Sample");
  Strings.Set(kAlpha, u"Alpha");
  Strings.Set(kBeta, u"Beta");
  // The forms go first in the list; the CRC test relies on this when it takes the bytes right
  // behind the list header as the form package.
  const Bytes Forms = hiibuild::FormPackage(w.Finish());
  M->FormPackageLength = Forms.size();
  return hiibuild::PackageList(kFormSet, {Forms, Strings.Build()});
}

setupdata::PackageListInput Input(const std::string &Name, Bytes Data) {
  setupdata::PackageListInput In;
  In.Name = Name;
  In.Data = std::move(Data);
  return In;
}

class SetupDataGenerator : public ::testing::Test {
 protected:
  // Generates the model anew for each test. The assertion stops SetUp on failure, and GoogleTest
  // then skips the test body, so the bodies can index into Model.
  void SetUp() override {
    List = SampleFormSet(&M);
    ASSERT_TRUE(setupdata::Generate({Input("sample.hpk", List)}, Opts, &Model, &Warnings, &Error)) << Error;
  }
  // Goes through the page's offset list to the record. Index counts slots, check records included:
  // on page 1 slot 3 is the INCONSISTENT_IF and the REF is slot 5. A page or slot out of range
  // makes at() throw.
  const ControlRecord &Control(UINT16 Page, size_t Index) {
    const ControlRecord *C = Model.ControlAt(Model.Pages.at(Page).ControlOffsets.at(Index));
    EXPECT_NE(C, nullptr);
    return *C;
  }
  // Returns the first match. "Setup" exists twice, at index 0 and right behind the fixed
  // variables, so this would give 0 for it; use it for names that occur once. A miss also returns
  // 0, a valid index, and is told apart by the recorded failure.
  UINT32 VariableNamed(const std::u16string &Name) {
    for (UINT32 Index = 0; Index < Model.Variables.size(); Index++)
      if (Model.Variables[Index].Name == Name) return Index;
    ADD_FAILURE() << "no variable of that name";
    return 0;
  }

  Marks M;
  Bytes List;
  setupdata::Options Opts;
  SetupDataModel Model;
  std::vector<std::string> Warnings;
  std::string Error;
};

TEST_F(SetupDataGenerator, NumbersPagesFromOneBehindTheRootAndTakesParentsFromReferences) {
  ASSERT_EQ(Model.Pages.size(), 7u);
  const UINT16 FormIds[] = {0, 0x100, 0x200, 0x300, 0x400, 0x500, 0x600};
  const UINT16 Parents[] = {0, 0, 1, 1, 3, 0, 0};  // 3 and 4 REF each other: the cycle is cut at the first form
  for (UINT16 Number = 0; Number < 7; Number++) {
    SCOPED_TRACE(Number);
    EXPECT_EQ(Model.Pages[Number].PageNumber, Number);
    EXPECT_EQ(Model.Pages[Number].FormId, FormIds[Number]);
    EXPECT_EQ(Model.Pages[Number].ParentPage, Parents[Number]);
  }
  EXPECT_EQ(Model.Pages[1].TitleId, 4);
  EXPECT_EQ(Model.Pages[2].Flags, 0x10u);  // MODAL_TAG
  EXPECT_EQ(Model.Pages[5].TitleId, 16);   // the standard method's title
  EXPECT_EQ(Model.Pages[5].Flags, 0x40u);
  EXPECT_EQ(Model.Pages[1].PageClassIndex, 1);
  ASSERT_EQ(Model.PageClasses.size(), 2u);
  EXPECT_EQ(std::memcmp(&Model.PageClasses[0].FormSetGuid, &setupdata::kEngineFormSetGuid, 16), 0);
  EXPECT_EQ(std::memcmp(&Model.PageClasses[1].FormSetGuid, &kFormSet, 16), 0);
  EXPECT_EQ(Model.PageClasses[1].Class, 0x10);
  EXPECT_EQ(Model.PageClasses[1].SubClass, 0x02);
}

TEST_F(SetupDataGenerator, LinksEveryTopLevelPageFromTheRootBehindTheSpacer) {
  // The spacer fills offset 0 of the blob. A page list can then use offset 0 as an empty slot,
  // since it names this type 0 record and not a real control. With no defaults it is the bare
  // 64-byte record.
  const ControlRecord &Spacer = Model.Controls.at(0);
  EXPECT_EQ(Spacer.BlobOffset, 0u);
  EXPECT_EQ(Spacer.Type, 0);
  EXPECT_EQ(Spacer.Size(), 64u);

  const std::vector<UINT32> &Root = Model.Pages[0].ControlOffsets;
  // Each link takes two slots, a zero for the spacer and then the REF, so three links make six.
  // Pages 2, 3 and 4 are missing because they have a parent.
  ASSERT_EQ(Root.size(), 6u);  // pages 1, 5 and 6 have no parent
  const UINT16 Targets[] = {1, 5, 6};
  for (size_t Link = 0; Link < 3; Link++) {
    SCOPED_TRACE(Link);
    EXPECT_EQ(Root[2 * Link], 0u);
    const ControlRecord *C = Model.ControlAt(Root[2 * Link + 1]);
    ASSERT_NE(C, nullptr);
    EXPECT_EQ(C->Type, 30);
    EXPECT_EQ(C->DestinationPage, Targets[Link]);
    EXPECT_EQ(C->Opcode, 27 + 15 * Link);  // the builder's REF for this page in the engine's formset
    EXPECT_EQ(C->PromptId, 2);             // the formset's title and help
    EXPECT_EQ(C->HelpId, 3);
  }
}

TEST_F(SetupDataGenerator, RecordsTheStatementsOfAFormInDisplayOrderWithTheirChecksBehindTheQuestion) {
  const std::vector<UINT32> &Page = Model.Pages[1].ControlOffsets;
  const UINT16 Types[] = {8, 6, 11, 9, 22, 1, 31, 10, 10, 13, 0, 3};
  ASSERT_EQ(Page.size(), sizeof(Types) / sizeof(Types[0]));
  for (size_t Index = 0; Index < Page.size(); Index++) {
    SCOPED_TRACE(Index);
    EXPECT_EQ(Control(1, Index).Type, Types[Index]);
    EXPECT_EQ(Control(1, Index).Page, 1);
    // Offsets in the blob are multiples of 8 although record sizes need not be: the ONE_OF takes
    // 69 bytes, so the record after it can start no earlier than 72 bytes on.
    EXPECT_EQ(Page[Index] % 8, 0u);
  }
  const ControlRecord &Inconsistent = Control(1, 3), &NoSubmit = Control(1, 4);
  // A check record reports no opcode of its own and holds 0. Its condition scope points at the
  // check opcode instead.
  EXPECT_EQ(Inconsistent.Opcode, 0u);
  EXPECT_EQ(Inconsistent.ConditionScope, M.Inconsistent);
  EXPECT_EQ(NoSubmit.Opcode, 0u);
  EXPECT_EQ(NoSubmit.ConditionScope, M.NoSubmit);
  // The check walk counts its own skipped opcodes: one EQ_ID_VAL and the END's detection.
  EXPECT_EQ(Inconsistent.SequenceKey, 0);
  EXPECT_EQ(NoSubmit.SequenceKey, 2);

  // The key counts the opcodes inside the scopes of the questions before a control.
  const UINT16 Keys[] = {0, 0, 4, 13, 13, 15, 15, 15, 15, 15};
  // Slots 3 and 4 are left out because checks count on their own. The ONE_OF's scope adds 4 (two
  // options, DEFAULT, END). The NUMERIC's adds 9: two DEFAULTs, three opcodes for each check, and
  // its END, which gives 13. The marked checkbox adds its GUID and END for 15, and nothing after
  // it on the page opens a scope.
  const size_t Records[] = {0, 1, 2, 5, 6, 7, 8, 9, 10, 11};
  for (size_t Index = 0; Index < 10; Index++) EXPECT_EQ(Control(1, Records[Index]).SequenceKey, Keys[Index]) << Index;
  EXPECT_EQ(Control(1, 1).Opcode, M.OneOf);
  EXPECT_EQ(Control(1, 2).Opcode, M.Numeric);
  EXPECT_EQ(Control(1, 5).Opcode, M.Ref);
}

TEST_F(SetupDataGenerator, TakesDefaultsFromOptionsFlagsAndDefaultOpcodes) {
  const ControlRecord &OneOf = Control(1, 1);
  EXPECT_EQ(OneOf.DefaultWidth, 1);
  EXPECT_EQ(OneOf.StdDefault, Bytes{0});
  EXPECT_EQ(OneOf.MfgDefault, Bytes{1});
  ASSERT_EQ(OneOf.Extras.size(), 1u);  // the UEFI manufacturing class is only an extra default
  EXPECT_EQ(OneOf.Extras[0].DefaultId, EFI_HII_DEFAULT_CLASS_MANUFACTURING);
  EXPECT_EQ(OneOf.Extras[0].Value, Bytes{1});
  // 64 bytes for the record, one byte each for the manufacturing and standard default, and 3 for
  // the extra: a 2-byte default id and a 1-byte value.
  EXPECT_EQ(OneOf.Size(), 64u + 2 + 3);

  const ControlRecord &Numeric = Control(1, 2);
  EXPECT_EQ(Numeric.DefaultWidth, 2);
  EXPECT_EQ(Numeric.StdDefault, (Bytes{0xF4, 0x01}));
  EXPECT_EQ(Numeric.MfgDefault, (Bytes{0x58, 0x02}));  // default id 0x0020
  // A DEFAULT opcode counts twice here, once as the standard or manufacturing default and once as
  // an extra. Option flags set defaults without adding an extra, which is why the ONE_OF has just
  // one.
  ASSERT_EQ(Numeric.Extras.size(), 2u);
  EXPECT_EQ(Numeric.Extras[1].DefaultId, 0x0020);
  EXPECT_EQ(Numeric.Extras[1].Value, (Bytes{0x58, 0x02}));

  EXPECT_EQ(Control(1, 6).StdDefault, Bytes{1});  // CHECKBOX default flag
  EXPECT_EQ(Control(1, 6).MfgDefault, Bytes{0});
  EXPECT_EQ(Control(1, 7).DefaultWidth, 0);       // no default flag, no DEFAULT
  EXPECT_EQ(Control(1, 7).Size(), 64u);
  EXPECT_EQ(Control(1, 8).MfgDefault, Bytes{1});  // CHECKBOX manufacturing flag
}

TEST_F(SetupDataGenerator, GivesEachControlTheFlagsOfItsQuestionAndItsForm) {
  struct Case {
    UINT16 Page;
    size_t Index;
    UINT32 Flags;
  };
  // Bit 0x01 is set in all these records. CALLBACK adds 0x20 and RESET_REQUIRED 0x08. The NUMERIC
  // in slot 2 of page 1 stands under GRAYOUT_IF and SUPPRESS_IF, yet its flags show only
  // READ_ONLY: those conditions are reported through ConditionScope.
  const Case Cases[] = {
      {1, 1, 0x01 | 0x08 | 0x20},  // CALLBACK and RESET_REQUIRED
      {1, 2, 0x01 | 0x10},         // READ_ONLY
      {1, 10, 0x01},               // the LOCKED marker itself
      {1, 11, 0x01 | 0x10},        // after LOCKED
      {2, 0, 0x01 | 0x0500},       // DATE kept in the real-time clock
      {2, 1, 0x01 | 0x20 | 0x0100},  // ACTION under SUPPRESS_IF .. EQ_ID_VAL 11
      {2, 5, 0x01 | 0xFF00 | 0x10000 | 0x04},  // REFRESH 100 s, REFRESH_ID, access level 2
      {5, 0, 0x01 | 0x20000},      // READ in a standard FORM_MAP page
  };
  for (const Case &C : Cases) EXPECT_EQ(Control(C.Page, C.Index).Flags, C.Flags) << C.Page << "/" << C.Index;
  EXPECT_EQ(Control(2, 6).Type, 29);  // RULE: its own opcode starts its condition walk
  EXPECT_EQ(Control(2, 6).QuestionId, 5);
  EXPECT_EQ(Control(2, 6).ConditionScope, M.Rule);
}

TEST_F(SetupDataGenerator, StartsEachConditionWalkAtTheOutermostOpenCondition) {
  EXPECT_EQ(Control(1, 1).ConditionScope, 0u);
  EXPECT_EQ(Control(1, 2).ConditionScope, M.Suppress);  // inside GRAYOUT_IF inside SUPPRESS_IF
  EXPECT_EQ(Control(2, 1).ConditionScope, M.ActionSuppress);
  EXPECT_EQ(Control(6, 0).ConditionScope, M.FormSetSuppress);  // the formset-level condition
  EXPECT_EQ(Control(6, 0).Opcode, M.HiddenText);
}

TEST_F(SetupDataGenerator, ResolvesReferencesWithinTheFormSet) {
  const ControlRecord &Ref = Control(1, 5);
  EXPECT_EQ(Ref.DestinationPage, 2);
  EXPECT_EQ(Ref.QuestionId, 0x12);
  EXPECT_EQ(Ref.PromptId, 0x112);
  EXPECT_EQ(Ref.HelpId, 0x212);
  EXPECT_EQ(Control(3, 0).DestinationPage, 4);
  EXPECT_EQ(Control(4, 0).DestinationPage, 3);
  // A control that leads nowhere holds 0xFFFF. 0 would not do, as it is the root page's number.
  EXPECT_EQ(Control(1, 0).DestinationPage, 0xFFFF);
}

TEST_F(SetupDataGenerator, PutsTheFixedVariablesAtTheirIndexesAndClaimsThemByGuidAndName) {
  const std::vector<setupdata::VariableRecord> Fixed = setupdata::FixedVariables();
  ASSERT_GT(Model.Variables.size(), Fixed.size());
  const std::pair<UINT32, std::u16string> Named[] = {
      {0, u"Setup"},        {1, u"PlatformLang"}, {2, u"Timeout"},         {5, u"XOVDUXSetup"},
      {6, u"IDESecDev"},    {7, u"BootOrder"},    {8, u"LegacyDevOrder"},  {18, u"DynamicPageCount"},
      {23, u"DriverOrder"}, {54, u"Reserved54"}};
  for (const auto &Entry : Named) EXPECT_EQ(Model.Variables[Entry.first].Name, Entry.second) << Entry.first;

  // The board's "Setup" store takes index 0, its password store index 5 (an EFI store now).
  EXPECT_EQ(Control(1, 8).VariableIndex, 0u);
  EXPECT_EQ(Model.Variables[0].VarStoreId, kSetupId);
  EXPECT_EQ(Control(1, 9).VariableIndex, 5u);
  EXPECT_EQ(Model.Variables[5].Flags, 0x1000u);
  EXPECT_EQ(Control(1, 9).DefaultWidth, 0);

  // Then the formset's own "Setup" record, then the stores the formset declares.
  const UINT32 First = setupdata::kLastFixedVariableIndex + 1;
  EXPECT_EQ(Model.Variables[First].Name, u"Setup");
  EXPECT_EQ(std::memcmp(&Model.Variables[First].Guid, &kFormSet, 16), 0);
  EXPECT_EQ(Model.Variables[First].Attributes, 7u);
  EXPECT_EQ(Model.Variables[First + 1].Name, u"Store");
  EXPECT_EQ(Model.Variables[First + 1].Size, 16);
  EXPECT_EQ(Control(1, 1).VariableIndex, First + 1);
}

TEST_F(SetupDataGenerator, GivesEveryNamedValueOfANameValueStoreAVariableOfItsOwn) {
  const UINT32 Alpha = VariableNamed(u"Alpha"), Beta = VariableNamed(u"Beta");
  EXPECT_NE(Alpha, Beta);
  EXPECT_EQ(Control(2, 2).VariableIndex, Alpha);
  EXPECT_EQ(Control(2, 3).VariableIndex, Beta);
  EXPECT_EQ(Control(2, 4).VariableIndex, Alpha);  // the same named value shares its variable
  EXPECT_EQ(Model.Variables[Alpha].Flags, 0x2000u);
  EXPECT_EQ(Model.Variables[Alpha].Size, 16);  // STRING of 8 characters; the 8-byte NUMERIC fits
  EXPECT_EQ(Model.Variables[Beta].Size, 4);
  EXPECT_EQ(Model.Variables[Beta].VarStoreId, kNameValueId);
}

TEST_F(SetupDataGenerator, RecordsTheFormPackageLengthAndItsCrcForEachPageClass) {
  ASSERT_EQ(Model.PackageLengths.size(), 1u);
  EXPECT_EQ(Model.PackageLengths[0].Length, M.FormPackageLength);
  // The CRC covers the whole form package (the list's first package here).
  const UINT8 *Package = List.data() + sizeof(EFI_HII_PACKAGE_LIST_HEADER);
  EXPECT_EQ(Model.PackageLengths[0].Crc32, setupdata::Crc32(Package, M.FormPackageLength));
  const UINT8 Check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  // The known check value of standard CRC-32 over the digits 1 to 9. It ties the function to the
  // standard algorithm, which the comparison of two computed package CRCs above does not do.
  EXPECT_EQ(setupdata::Crc32(Check, sizeof(Check)), 0xCBF43926u);
  ASSERT_EQ(Model.FormSets.size(), 1u);
  EXPECT_EQ(Model.FormSets[0].FirstPage, 1);
  EXPECT_EQ(Model.FormSets[0].PageCount, 6);
}

TEST_F(SetupDataGenerator, TakesAccessLevelsFromTheOptionsForQuestionsThatCarryNone) {
  setupdata::Options WithRules;
  WithRules.AccessLevels.push_back({kFormSet, 0x13, 3});
  WithRules.AccessLevels.push_back({kFormSet, 0x1C, 1});  // the GUID opcode in the form wins
  // Generates again into the fixture's Model, so Control() below reads the new records and not
  // those from SetUp.
  ASSERT_TRUE(setupdata::Generate({Input("sample.hpk", List)}, WithRules, &Model, &Warnings, &Error)) << Error;
  // The mask 0x06 keeps the two level bits: level 3 reads 0x06, the form's level 2 reads 0x04
  // although the rule asks for 1, and a question without either reads 0.
  EXPECT_EQ(Control(1, 6).Flags & 0x06, 0x06u);
  EXPECT_EQ(Control(2, 5).Flags & 0x06, 0x04u);
  EXPECT_EQ(Control(1, 7).Flags & 0x06, 0u);
}

TEST(SetupDataGeneratorRoot, PutsTwoZeroOffsetsBeforeTheEighthRootLink) {
  IfrWriter w;
  w.FormSet(kFormSet, 2, 3);
  for (UINT16 Form = 1; Form <= 9; Form++) {
    w.Form(Form, 4);
    w.End();
  }
  w.End();
  const Bytes List = hiibuild::PackageList(kFormSet, {hiibuild::FormPackage(w.Finish())});
  SetupDataModel Model;
  std::vector<std::string> Warnings;
  std::string Error;
  ASSERT_TRUE(setupdata::Generate({Input("nine.hpk", List)}, setupdata::Options(), &Model, &Warnings, &Error));
  const std::vector<UINT32> &Root = Model.Pages[0].ControlOffsets;
  // Two slots for each of the nine links and one extra zero before the eighth, 19 in total. From
  // the eighth link on, the links stand at even indexes, 16 and 18.
  ASSERT_EQ(Root.size(), 9u * 2 + 1);
  for (size_t Index = 0; Index < Root.size(); Index++) {
    // 0, L1, ..., 0, L7, 0, 0, L8, 0, L9
    const bool Zero = Index <= 13 ? Index % 2 == 0 : (Index == 14 || Index == 15 || Index == 17);
    EXPECT_EQ(Root[Index] == 0, Zero) << Index;
  }
  EXPECT_EQ(Model.ControlAt(Root[16])->DestinationPage, 8);
  EXPECT_EQ(Model.ControlAt(Root[16])->Opcode, 27u + 15 * 7);
}

TEST(SetupDataGeneratorInputs, LeavesOutFormSetsThatAreNotPlatformSetupWithAWarning) {
  IfrWriter Health;
  Health.FormSet(kStore, 2, 3, {kDriverHealthClass});
  Health.Form(1, 4);
  Health.End();
  Health.End();
  IfrWriter Other;
  Other.FormSet(kNameValueStore, 2, 3, {kStore});
  Other.Form(1, 4);
  Other.End();
  Other.End();
  hiibuild::StringPackageWriter Strings("en-US");
  Strings.Set(2, u"x");
  const std::vector<setupdata::PackageListInput> Inputs = {
      Input("health.hpk", hiibuild::PackageList(kStore, {hiibuild::FormPackage(Health.Finish())})),
      Input("other.hpk", hiibuild::PackageList(kNameValueStore, {hiibuild::FormPackage(Other.Finish())})),
      Input("strings.hpk", hiibuild::PackageList(kFormSet, {Strings.Build()}))};
  SetupDataModel Model;
  std::vector<std::string> Warnings;
  std::string Error;
  // Leaving everything out still counts as success: the model has the root page and the fixed
  // variables at 0 to kLastFixedVariableIndex, and no formset.
  ASSERT_TRUE(setupdata::Generate(Inputs, setupdata::Options(), &Model, &Warnings, &Error)) << Error;
  EXPECT_EQ(Model.Pages.size(), 1u);
  EXPECT_TRUE(Model.FormSets.empty());
  EXPECT_EQ(Model.Variables.size(), setupdata::kLastFixedVariableIndex + 1u);
  ASSERT_EQ(Warnings.size(), 3u);
  EXPECT_NE(Warnings[0].find("driver-health"), std::string::npos);
  EXPECT_NE(Warnings[1].find("not platform setup"), std::string::npos);
  EXPECT_NE(Warnings[2].find("no form package"), std::string::npos);
}

// Malformed inputs, each refused with a message naming the input.
struct HostileCase {
  const char *Name;
  std::function<Bytes()> Make;
  const char *Reason;
};

// Puts raw IFR into a new package and list, so the headers fit the bytes and damage done to the
// opcodes beforehand is what the generator has to find. The first three cases change the finished
// list instead.
Bytes ListAround(const Bytes &Ifr) { return hiibuild::PackageList(kFormSet, {hiibuild::FormPackage(Ifr)}); }

// A FORM_SET with one form whose body Body writes.
Bytes OneForm(const std::function<void(IfrWriter &)> &Body) {
  IfrWriter w;
  w.FormSet(kFormSet, 2, 3);
  w.Form(1, 4);
  Body(w);
  w.End();
  w.End();
  return w.Finish();
}

const std::vector<HostileCase> &HostileCases() {
  static const std::vector<HostileCase> kCases = {
      {"list length past the file",
       [] {
         Bytes L = ListAround(OneForm([](IfrWriter &) {}));
         L[16] = 0xFF, L[17] = 0xFF;
         return L;
       },
       "does not fit"},
      {"package length past the list",
       [] {
         Bytes L = ListAround(OneForm([](IfrWriter &) {}));
         L[20] = 0xF0, L[21] = 0xFF;
         return L;
       },
       "past the list"},
      {"no END package",
       [] {
         Bytes L = ListAround(OneForm([](IfrWriter &) {}));
         L.resize(L.size() - 4);
         // The 4 bytes dropped are the END package. The list length is rewritten to match, so the
         // reader meets the end of a list of the right size and not a length error.
         L[16] = static_cast<UINT8>(L.size()), L[17] = static_cast<UINT8>(L.size() >> 8);
         return L;
       },
       "END"},
      {"opcode of length 1",
       [] {
         Bytes Ifr = OneForm([](IfrWriter &w) { w.Text(5, 6, 7); });
         // FORM_SET takes 39 bytes, 23 plus one class GUID of 16, and FORM 6, so TEXT starts at 45
         // and byte 46 is its length.
         Ifr[39 + 6 + 1] = 1;  // the TEXT behind FORM_SET and FORM
         return ListAround(Ifr);
       },
       "length below 2"},
      {"opcode past the package",
       [] {
         Bytes Ifr = OneForm([](IfrWriter &w) { w.Text(5, 6, 7); });
         Ifr[39 + 6 + 1] = 0x7F;
         return ListAround(Ifr);
       },
       "past the package"},
      {"scope never closed",
       [] {
         Bytes Ifr = OneForm([](IfrWriter &w) { w.Text(5, 6, 7); });
         // The top bit of the length byte opens a scope. The two ENDs that follow then close TEXT
         // and FORM, and FORM_SET stays open.
         Ifr[39 + 6 + 1] |= 0x80;
         return ListAround(Ifr);
       },
       "never closed"},
      {"END without a scope",
       [] {
         Bytes Ifr = OneForm([](IfrWriter &) {});
         Ifr.push_back(EFI_IFR_END_OP), Ifr.push_back(2);
         return ListAround(Ifr);
       },
       "without an open scope"},
      {"ONE_OF too short for its flags",
       [] {
         return ListAround(OneForm([](IfrWriter &w) {
           const Bytes Body(11, 0);  // a question header without the flags byte
           w.Emit(EFI_IFR_ONE_OF_OP, Body, true);
           w.End();
         }));
       },
       "needs 14"},
      {"FORM_MAP without a whole method",
       [] {
         IfrWriter w;
         w.FormSet(kFormSet, 2, 3);
         // With its header this is 10 bytes. A whole FORM_MAP needs 22: header 2, form id 2, and
         // one method of 18 bytes, a title id and a GUID.
         w.Emit(EFI_IFR_FORM_MAP_OP, Bytes(8, 0), true);
         w.End();
         w.End();
         return ListAround(w.Finish());
       },
       "FORM_MAP"},
      {"access level above 3",
       [] {
         return ListAround(OneForm([](IfrWriter &w) {
           w.CheckBox(Q(1, 0, 0), 0, true);
           // The level has two bits in the control flags, so 4 would not fit: shifted left by one
           // it is 0x08, the bit of RESET_REQUIRED.
           w.Guid(setupdata::kAccessLevelGuid, Bytes{4});
           w.End();
         }));
       },
       "access level"},
      {"string block past its package",
       [] {
         hiibuild::StringPackageWriter S("en-US");
         S.Set(1, u"English");
         Bytes Strings = S.Build();
         Strings.pop_back();  // drop SIBT_END; shorten the package by one
         // The package length is lowered with the dropped byte, so the list still adds up and the
         // fault shows only when the string blocks are walked without meeting an end.
         Strings[0] = static_cast<UINT8>(Strings.size());
         Strings[1] = static_cast<UINT8>(Strings.size() >> 8);
         return hiibuild::PackageList(kFormSet,
                                      {hiibuild::FormPackage(OneForm([](IfrWriter &) {})), Strings});
       },
       "string package"},
  };
  return kCases;
}

TEST(SetupDataGeneratorInputs, RefusesMalformedPackageListsNamingTheInputAndTheReason) {
  for (const HostileCase &Case : HostileCases()) {
    SCOPED_TRACE(Case.Name);
    SetupDataModel Model;
    std::vector<std::string> Warnings;
    std::string Error;
    EXPECT_FALSE(setupdata::Generate({Input("bad.hpk", Case.Make())}, setupdata::Options(), &Model, &Warnings,
                                     &Error));
    EXPECT_EQ(Error.rfind("bad.hpk", 0), 0u) << Error;
    EXPECT_NE(Error.find(Case.Reason), std::string::npos) << Error;
    EXPECT_TRUE(Model.Pages.empty());
  }
}

TEST(SetupDataGeneratorInputs, RefusesEachRecordOpcodeShorterThanItsOpcodeTableRow) {
  // The generator asks the driver's opcode table how long a record-producing opcode must be.
  const UINT8 Records[] = {EFI_IFR_SUBTITLE_OP, EFI_IFR_TEXT_OP,     EFI_IFR_ONE_OF_OP,       EFI_IFR_CHECKBOX_OP,
                           EFI_IFR_NUMERIC_OP,  EFI_IFR_PASSWORD_OP, EFI_IFR_ACTION_OP,       EFI_IFR_RESET_BUTTON_OP,
                           EFI_IFR_REF_OP,      EFI_IFR_RULE_OP,     EFI_IFR_DATE_OP,         EFI_IFR_TIME_OP,
                           EFI_IFR_STRING_OP,   EFI_IFR_ORDERED_LIST_OP};
  for (const UINT8 Code : Records) {
    const IFR_OPCODE_INFO *Row = FindIfrOpcode(Code);
    ASSERT_NE(Row, nullptr);
    SCOPED_TRACE(Row->Name);
    // For ONE_OF, with a minimum of 14, this gives an 11-byte body and 13 bytes with the header.
    const Bytes Body(Row->MinLength - 3, 0);  // one byte short with its header
    SetupDataModel Model;
    std::vector<std::string> Warnings;
    std::string Error;
    const Bytes List = ListAround(OneForm([&](IfrWriter &w) { w.Emit(Code, Body, false); }));
    EXPECT_FALSE(setupdata::Generate({Input("short.hpk", List)}, setupdata::Options(), &Model, &Warnings, &Error));
    EXPECT_NE(Error.find("needs " + std::to_string(Row->MinLength)), std::string::npos) << Error;
  }
}

}  // namespace
