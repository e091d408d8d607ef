// The form parser: the records it makes from a formset (checked field by field against the
// build-time section generator's records for the same package), the root page, the
// automatic "Setup" variable, the top-page rules, refused formsets and hostile IFR, and
// refresh events that only queue their work.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "boot/BootTimeManager.h"
#include "efi/Guids.h"
#include "efi/Ifr.h"
#include "efi/IfrOpcodes.h"
#include "emu/TextConsole.h"
#include "emu/hii/EmuHii.h"
#include "boot/DriverState.h"
#include "setup_model/FormParse.h"
#include "setup_model/HiiStrings.h"
#include "setup_model/SetupData.h"
#include "tests/common/PlatformTest.h"
#include "tests/common/QuestionBuilder.h"
#include "efi/Protocol/HiiDatabase.h"
#include "tools/board/DemoBoard.h"
#include "tools/hiibuild/IfrWriter.h"
#include "tools/hiibuild/PackageList.h"
#include "tools/hiibuild/StringPackage.h"
#include "tools/setupdata/SetupDataGen.h"

namespace {

using hiibuild::Bytes;
using hiibuild::IfrValue;
using hiibuild::IfrWriter;
using hiibuild::QuestionHeader;

// The sample's formset and its package list share this GUID. Tests also hand the parser a pointer
// to it, through ParserSectionFormSetGuids and SendFormFormSetGuid, which works because the
// constant outlives each test.
const EFI_GUID kFormSet = {0x5A0C39E1, 0x6B2D, 0x4C11, {0x90, 0x21, 0x7E, 0x44, 0x1A, 0x0B, 0x3C, 0x55}};
const EFI_GUID kStore = {0x6B1D4AF2, 0x7C3E, 0x4D22, {0xA1, 0x32, 0x8F, 0x55, 0x2B, 0x1C, 0x4D, 0x66}};
const EFI_GUID kNameValueStore = {0x7C2E5B03, 0x8D4F, 0x4E33, {0xB2, 0x43, 0x90, 0x66, 0x3C, 0x2D, 0x5E, 0x77}};
const EFI_GUID kSetupStore = gSetupVariableGuid;
const EFI_GUID kRefreshGroup = {0x8D3F6C14, 0x9E50, 0x4F44, {0xC3, 0x54, 0xA1, 0x77, 0x4D, 0x3E, 0x6F, 0x88}};
const EFI_GUID kOtherMethod = {0x9E407D25, 0xAF61, 0x4055, {0xD4, 0x65, 0xB2, 0x88, 0x5E, 0x4F, 0x70, 0x99}};
const EFI_GUID kCheckboxMarker = gCheckboxMarkerGuid;
const EFI_GUID kForeignClass = {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}};
const EFI_GUID kVendorGuid = {0x22222222, 0x3333, 0x4444, {0x55, 0x55, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66}};

constexpr UINT16 kStoreId = 1, kNameValueId = 2, kSetupId = 3;
// These are string ids. A name/value question carries the id of its name where a buffer question
// carries an offset, so Q() gets them as its Offset argument. The third name uses kAlpha + 2 = 32,
// the next id after kBeta.
constexpr UINT16 kAlpha = 30, kBeta = 31;

// Wraps NumberedQuestion so that the builders below read as id, store, place in the store, flags.
// Store 0 is used for questions without storage, such as REF and ACTION.
QuestionHeader Q(UINT16 Id, UINT16 Store, UINT16 Offset, UINT8 Flags = 0) {
  return NumberedQuestion(Id, Store, Offset, Flags);
}

// Six forms over a buffer store, a name/value store with three questions and a "Setup"
// store: forms A -> B by REF, C <-> D REF each other, a FORM_MAP, a form under a
// formset-level SUPPRESS_IF; a NUMERIC with both checks, a marked CHECKBOX, LOCKED.
struct Sample {
  Bytes Forms;  // the form package
  Bytes List;   // the package list around it, with its strings
};

// Pages are numbered in the order of the forms here and controls in the order of the statements,
// so moving or adding a statement shifts the indices that the tests below use. OneOf, the
// conditions and the checks open a scope and need an End(); CheckBox opens one only with its last
// argument true, and Numeric does not with its last argument false.
Sample SampleFormSet() {
  IfrWriter w;
  w.FormSet(kFormSet, 2, 3);
  w.ClassGuid(0x10);
  w.SubClassGuid(0x02);
  // A decoy: the payload has the shape of the class extension opcode but sits under another GUID.
  // A parser that looked only at the payload would take 0x77 as the class instead of 0x10.
  w.Guid(kVendorGuid, Bytes{EFI_IFR_EXTEND_OP_CLASS, 0x77, 0x00});
  w.VarStore(kStore, kStoreId, 16, "Store");
  w.VarStoreNameValue(kNameValueId, kNameValueStore);
  w.VarStore(kSetupStore, kSetupId, 452, "Setup");
  w.DefaultStore(9, EFI_HII_DEFAULT_CLASS_STANDARD);

  w.Form(0x100, 4);  // page 1
  w.Subtitle(5);
  w.OneOf(Q(0x10, kStoreId, 0, EFI_IFR_FLAG_CALLBACK | EFI_IFR_FLAG_RESET_REQUIRED), EFI_IFR_NUMERIC_SIZE_1);
  w.OneOfOption(6, EFI_IFR_OPTION_DEFAULT, IfrValue::U8(0));
  // This option flag alone gives the ONE_OF its manufacturing default of 1. The DEFAULT opcode
  // after it goes into the extra list and does not fill that slot.
  w.OneOfOption(7, EFI_IFR_OPTION_DEFAULT_MFG, IfrValue::U8(1));
  w.Default(EFI_HII_DEFAULT_CLASS_MANUFACTURING, IfrValue::U8(1));  // only an extra default
  w.End();
  w.SuppressIf();
  w.EqIdVal(0x10, 1);
  w.GrayOutIf();
  w.Op(EFI_IFR_TRUE_OP);
  w.Numeric(Q(0x11, kStoreId, 2, EFI_IFR_FLAG_READ_ONLY), EFI_IFR_NUMERIC_SIZE_2, 0, 1000, 1);
  w.Default(EFI_HII_DEFAULT_CLASS_STANDARD, IfrValue::U16(500));
  // Default id 0x0020 is the one that fills the manufacturing slot of the record: the tests expect
  // 600 there, next to the standard 500.
  w.Default(0x0020, IfrValue::U16(600));
  // The two checks stay inside the NUMERIC's scope but become controls of their own, placed right
  // after it, with their expressions as condition.
  w.InconsistentIf(20);
  w.EqIdVal(0x11, 0);
  w.End();
  w.NoSubmitIf(21);
  w.EqIdVal(0x11, 1);
  w.End();
  w.End();  // NUMERIC
  w.End();  // GRAYOUT_IF
  w.End();  // SUPPRESS_IF
  // Form 0x200 is defined only further down, so the destination page cannot be known from the
  // opcodes read up to here.
  w.Ref(Q(0x12, 0, 0), 0x200);
  w.CheckBox(Q(0x13, kStoreId, 4), EFI_IFR_CHECKBOX_DEFAULT, true);
  // The marker has to lie in the CHECKBOX's scope, which is why this one is opened with true. It
  // turns the control's type from 10 to 31.
  w.Guid(kCheckboxMarker);
  w.End();
  w.CheckBox(Q(0x14, kStoreId, 5), 0);
  w.CheckBox(Q(0x1A, kSetupId, 40), EFI_IFR_CHECKBOX_DEFAULT_MFG);
  // LOCKED becomes a control of type 0 without the read-only flag; the TEXT that follows it gets
  // the flag.
  w.Locked();
  w.Text(8, 9, 10);
  w.End();  // FORM

  w.Form(0x200, 11);  // page 2, reached from page 1
  w.ModalTag();
  w.Date(Q(0x15, kStoreId, 6), QF_DATE_STORAGE_TIME);
  w.SuppressIf();
  w.EqIdVal(0x10, 11);
  w.Action(Q(0x16, 0, 0, EFI_IFR_FLAG_CALLBACK), 0);
  w.End();
  w.String(Q(0x17, kNameValueId, kAlpha), 0, 8);
  w.Numeric(Q(0x18, kNameValueId, kBeta), EFI_IFR_NUMERIC_SIZE_4, 0, 10, 1, false);
  // The id kAlpha + 2 gives this question the name "Gamma", so the store has three questions with
  // three different names.
  w.Numeric(Q(0x19, kNameValueId, kAlpha + 2), EFI_IFR_NUMERIC_SIZE_8, 0, 10, 1, false);
  w.OneOf(Q(0x1C, kStoreId, 8), EFI_IFR_NUMERIC_SIZE_1);
  w.OneOfOption(12, 0, IfrValue::U8(0));
  w.Refresh(100);
  // With both REFRESH and REFRESH_ID on one question, the refresh field of the control's flags
  // must read 255 and not the interval of 100. The id also makes the one entry in the refresh
  // event table.
  w.RefreshId(kRefreshGroup);
  w.End();
  w.Rule(5);
  w.Op(EFI_IFR_TRUE_OP);
  w.End();
  w.End();  // FORM

  // Neither form of this pair can be reached from page 1, so following parents would run in a
  // circle. The expected cut gives page 3 the parent 1 and page 4 the parent 3.
  w.Form(0x300, 13);  // pages 3 and 4 REF each other
  w.Ref(Q(0x1D, 0, 0), 0x400);
  w.End();
  w.Form(0x400, 14);
  w.Ref(Q(0x1E, 0, 0), 0x300);
  w.End();

  // The standard form GUID is the second method on purpose: the page must get the standard form
  // map flag even when another method comes first.
  w.FormMap(0x500, {{15, kOtherMethod}, {16, gEfiHiiStandardFormGuid}});  // page 5
  w.Numeric(Q(0x1F, kStoreId, 10), EFI_IFR_NUMERIC_SIZE_1, 0, 9, 1);
  // READ opens a scope of its own, so the question needs two END opcodes: one for the READ
  // expression and one for the NUMERIC.
  w.Read();
  w.Op(EFI_IFR_THIS_OP);
  w.End();
  w.End();  // NUMERIC
  w.End();  // FORM_MAP

  w.SuppressIf();  // page 6 under a formset-level condition
  w.Op(EFI_IFR_FALSE_OP);
  w.Form(0x600, 17);
  w.Text(18, 19, 0);
  w.End();
  w.End();  // SUPPRESS_IF
  w.End();  // FORM_SET

  // Only the formset title and the three name/value names get a text. The other string ids are
  // just compared as numbers, so they need no entry here.
  hiibuild::StringPackageWriter Strings("en-US");
  Strings.Set(2, u"Sample");
  Strings.Set(kAlpha, u"Alpha");
  Strings.Set(kBeta, u"Beta");
  Strings.Set(kAlpha + 2, u"Gamma");
  Sample S;
  S.Forms = hiibuild::FormPackage(w.Finish());
  S.List = hiibuild::PackageList(kFormSet, {S.Forms, Strings.Build()});
  return S;
}

// A form package from raw IFR bytes (header written here, length from the bytes).
Bytes RawFormPackage(const Bytes &Ifr) { return hiibuild::FormPackage(Ifr); }

// Fixture that runs the parser against emulated firmware and HII services. The parser's results
// live in globals, so a test may parse several packages in a row and see their records add up,
// unless it calls FormParseResetGlobals between them.
class FormParseTest : public PlatformTest {
 protected:
  // The base class comes first because P() is used to build the HII services. The box hook is set
  // after InitDriverLibrary, so that a refusal lands in Boxes(), which is emptied here because it
  // outlives the single test.
  void SetUp() override {
    PlatformTest::SetUp();
    InitDriverLibrary();
    Hii = std::make_unique<emu::HiiServices>(P());
    BootTimeManager.InfoBox = CaptureInfoBox;
    Boxes().clear();
  }
  // Runs in the reverse order of SetUp: the driver's globals are reset while the HII services
  // still exist, and the platform goes last.
  void TearDown() override {
    ResetDriverGlobals();
    Hii.reset();
    PlatformTest::TearDown();
  }

  // Static because CaptureInfoBox is a plain callback without a context pointer and cannot reach
  // the fixture object. The list therefore survives from test to test and must be cleared by
  // whoever counts boxes.
  static std::vector<std::u16string> &Boxes() {
    static std::vector<std::u16string> Shown;
    return Shown;
  }
  // Takes the place of the real box. The title, with its leading space, and the timeout of 20
  // seconds are checked for each box shown, so the tests only need to look at the message.
  static EFI_STATUS EFIAPI CaptureInfoBox(CHAR16 *Title, CHAR16 *Message, UINT64 TimeoutSeconds, EFI_EVENT *Box) {
    (void)Box;
    EXPECT_EQ(std::u16string(Title), u" Unrecoverable Error");
    EXPECT_EQ(TimeoutSeconds, 20u);
    Boxes().push_back(Message);
    return EFI_SUCCESS;
  }

  // Puts the list into the emulated HII database and returns its handle, or nullptr with a
  // recorded failure. Tests that look at variable names need this, since the names come from the
  // list's string package.
  EFI_HII_HANDLE Register(const Bytes &List) {
    EFI_HII_HANDLE Handle = nullptr;
    EXPECT_EQ(Hii->Database()->NewPackageList(Hii->Database(), (const EFI_HII_PACKAGE_LIST_HEADER *)List.data(),
                                              nullptr, &Handle),
              EFI_SUCCESS);
    return Handle;
  }

  // Parses Forms as the formset of a registered package list (or of a fake handle).
  EFI_STATUS Parse(Bytes &Forms, EFI_HII_HANDLE Handle = (EFI_HII_HANDLE)0x5000) {
    // The entry is cleared so that Parsed shows the result of this call alone. It then points into
    // the caller's buffer, and the opcode and condition addresses in the records do too, so Forms
    // must stay alive and unmoved while they are used.
    Entry = {};
    Entry.FormPackage = Forms.data();
    Entry.HiiHandle = Handle;
    return ParseFormSet(&Entry);
  }

  // A page holds byte offsets into ControlBlob, not pointers, so the address is worked out here.
  // The bounds failure uses ADD_FAILURE because a function that returns a value cannot use ASSERT.
  SetupControl *Control(UINT32 PageNumber, UINT32 Index) {
    SetupPage *Page = ParsedPage(PageNumber);
    if (Page == nullptr || Index >= Page->ControlCount) {
      ADD_FAILURE() << "no control " << Index << " on page " << PageNumber;
      return nullptr;
    }
    return (SetupControl *)(ControlBlob + Page->ControlOffsets[Index]);
  }

  // Checks that a refused package left no trace in the shared tables. It holds only if nothing was
  // parsed with success before. One page is allowed because index 0 is not a form's page; forms
  // are numbered from 1.
  void ExpectNothingAdded() {
    EXPECT_LE(ParsedPageCount(), 1u);
    EXPECT_EQ(ParsedVariableCount(), 0u);
    EXPECT_EQ(ParsedPageClassCount(), 0u);
    EXPECT_EQ(FormParseWork()->ParsedControls.Used, 0u);
    EXPECT_EQ(FormParseWork()->RootRefCount, 0u);
  }

  // Held by pointer so that the services can be built after the base SetUp and destroyed before
  // the base TearDown.
  std::unique_ptr<emu::HiiServices> Hii;
  FormSetEntry Entry{};
};

std::u16string VariableName(const SetupVariable *V) { return V == nullptr ? u"<none>" : std::u16string(V->Name); }

// ---------------------------------------------------------------------------
// The records

// Field by field: the parser's records against the generator's for the same package.
void ExpectGeneratorRecords(const setupdata::SetupDataModel &Model, const Bytes &Forms, EFI_HII_HANDLE Handle) {
  // Looks up a control without a bounds check, so the page count and the control count are
  // asserted before it is called.
  auto Control = [](UINT32 PageNumber, UINT32 Index) {
    return (SetupControl *)(ControlBlob + ParsedPage(PageNumber)->ControlOffsets[Index]);
  };
  // The parser stores addresses and the generator stores offsets from the start of the form
  // package. Subtracting Base makes them comparable, which is right only if Forms is the very
  // buffer that was parsed, not an equal copy.
  const UINT64 Base = (UINT64)(UINTN)Forms.data();

  ASSERT_EQ(ParsedPageCount(), Model.Pages.size());
  // Starts at 1 because entry 0 is not a form's page in either list, though it counts in both
  // sizes.
  for (UINT32 Number = 1; Number < ParsedPageCount(); Number++) {
    SCOPED_TRACE("page " + std::to_string(Number));
    const setupdata::PageRecord &Want = Model.Pages[Number];
    SetupPage *Got = ParsedPage(Number);
    ASSERT_NE(Got, nullptr);
    EXPECT_EQ(Got->PageNumber, Want.PageNumber);
    EXPECT_EQ(Got->FormId, Want.FormId);
    EXPECT_EQ(Got->TitleId, Want.TitleId);
    EXPECT_EQ(Got->ParentPage, Want.ParentPage);
    EXPECT_EQ(Got->Flags, Want.Flags);
    EXPECT_EQ(Got->HiiHandle, (UINT64)(UINTN)Handle);
    // Class indices may differ between the two lists, so each side follows its own index and the
    // entries behind them are compared.
    const setupdata::PageClassRecord &WantClass = Model.PageClasses.at(Want.PageClassIndex);
    PageClassEntry *GotClass = ParsedPageClass(Got->PageClassIndex);
    ASSERT_NE(GotClass, nullptr);
    EXPECT_EQ(std::memcmp(&GotClass->FormSetGuid, &WantClass.FormSetGuid, 16), 0);
    EXPECT_EQ(GotClass->Class, WantClass.Class);
    EXPECT_EQ(GotClass->SubClass, WantClass.SubClass);

    ASSERT_EQ(Got->ControlCount, Want.ControlOffsets.size());
    for (UINT32 Index = 0; Index < Got->ControlCount; Index++) {
      SCOPED_TRACE("control " + std::to_string(Index));
      const setupdata::ControlRecord *W = Model.ControlAt(Want.ControlOffsets[Index]);
      ASSERT_NE(W, nullptr);
      SetupControl *C = Control(Number, Index);
      EXPECT_EQ(C->HiiHandle, (UINT64)(UINTN)Handle);
      EXPECT_EQ(C->Type, W->Type);
      EXPECT_EQ(C->Page, W->Page);
      EXPECT_EQ(C->QuestionId, W->QuestionId);
      EXPECT_EQ(C->PromptId, W->PromptId);
      EXPECT_EQ(C->HelpId, W->HelpId);
      EXPECT_EQ(C->DestinationPage, W->DestinationPage);
      EXPECT_EQ(C->TargetQuestionId, W->TargetQuestionId);
      EXPECT_EQ(C->DeviceStringId, W->DeviceStringId);
      EXPECT_EQ(C->Flags, W->Flags & ~CONTROL_FLAG_ACCESS_MASK);  // access levels are the section's own
      EXPECT_EQ(C->SequenceKey, W->SequenceKey);
      // Zero means no opcode and must stay zero on both sides. It cannot be confused with a real
      // offset, because the package's 4-byte header puts the first opcode at offset 4.
      EXPECT_EQ(C->Opcode == 0 ? 0 : C->Opcode - Base, W->Opcode);
      EXPECT_EQ(C->ConditionScope == 0 ? 0 : C->ConditionScope - Base, W->ConditionScope);
      // Asserted, not just expected, because the width sets how many bytes the following lines
      // read from each default.
      ASSERT_EQ(C->DefaultWidth, W->DefaultWidth);
      EXPECT_EQ(C->DefaultWidth2, W->DefaultWidth);
      EXPECT_EQ(Bytes(ControlMfgDefault(C), ControlMfgDefault(C) + C->DefaultWidth), W->MfgDefault);
      EXPECT_EQ(Bytes(ControlStdDefault(C), ControlStdDefault(C) + C->DefaultWidth), W->StdDefault);
      ASSERT_EQ(C->ExtraDefaultCount, W->Extras.size());
      for (UINT32 Extra = 0; Extra < C->ExtraDefaultCount; Extra++) {
        // An extra default is a 2-byte id, low byte first, and then DefaultWidth value bytes. For
        // the sample's ONE_OF of width 1 that is 01 00 for the manufacturing class, then the value
        // 01.
        UINT8 *E = ControlExtraDefault(C, Extra);
        EXPECT_EQ(E[0] | (E[1] << 8), W->Extras[Extra].DefaultId);
        EXPECT_EQ(Bytes(E + 2, E + 2 + C->DefaultWidth), W->Extras[Extra].Value);
      }
      // The same storage, whatever index each list gives it.
      // (The generator's fixed table gives the "Setup" store index 0; the parser alone,
      // without the section's variables, a new one.)
      const setupdata::VariableRecord &WV = Model.Variables.at(W->VariableIndex);
      // The check goes one way: index 0 from the parser demands 0 from the generator, but the
      // generator may have 0 where the parser has a new index. In that case the contents of the
      // two variables are compared.
      if (C->VariableIndex == 0) {
        EXPECT_EQ(W->VariableIndex, 0u);
      } else {
        const SetupVariable *V = ParsedVariable(C->VariableIndex);
        ASSERT_NE(V, nullptr);
        EXPECT_EQ(std::memcmp(&V->Guid, &WV.Guid, 16), 0);
        EXPECT_EQ(VariableName(V), WV.Name);
        EXPECT_EQ(V->Flags, WV.Flags);
        EXPECT_EQ(V->Size, WV.Size);
        EXPECT_EQ(V->VarStoreId, WV.VarStoreId);
      }
    }
  }
}

// Runs the section generator on a single package list to get the records the parser must match. A
// failure is recorded with the generator's error text, and the model is still returned, so the
// caller's comparisons go on.
setupdata::SetupDataModel Generated(const Bytes &List) {
  setupdata::Options Opts;
  setupdata::SetupDataModel Model;
  std::vector<std::string> Warnings;
  std::string Error;
  setupdata::PackageListInput In;
  In.Name = "input.hpk";
  In.Data = List;
  EXPECT_TRUE(setupdata::Generate({In}, Opts, &Model, &Warnings, &Error)) << Error;
  return Model;
}

// The first form package of a package list.
Bytes FormsOf(const Bytes &List) {
  for (size_t At = sizeof(EFI_HII_PACKAGE_LIST_HEADER); At + 4 <= List.size();) {
    // A package header is 32 bits, low byte first: 24 bits of length, which includes the header,
    // then 8 bits of type. The bytes 10 01 00 02 give 0x02000110, a form package of 0x110 = 272
    // bytes.
    const UINT32 Header = List[At] | (List[At + 1] << 8) | (List[At + 2] << 16) | ((UINT32)List[At + 3] << 24);
    const UINT32 Length = Header & 0xFFFFFF;
    // A length below the header's own size would be nonsense, and a length of 0 would keep the
    // loop at the same place for ever.
    if (Length < 4) break;
    if ((Header >> 24) == EFI_HII_PACKAGE_FORMS) return Bytes(List.begin() + At, List.begin() + At + Length);
    At += Length;
  }
  return {};
}

TEST_F(FormParseTest, GivesTheRecordsTheSectionGeneratorWritesForTheSamePackage) {
  Sample S = SampleFormSet();
  const setupdata::SetupDataModel Model = Generated(S.List);
  // The section describes this formset, so its top pages keep their own titles and flags,
  // as in the generator's records.
  FormParseWork()->ParserSectionFormSetGuids = &kFormSet;
  FormParseWork()->ParserSectionFormSetGuidCount = 1;
  EFI_HII_HANDLE Handle = Register(S.List);
  // The same object goes to the parser and to the comparison, because the recorded opcode
  // addresses are turned back into offsets from its start.
  Bytes Forms = S.Forms;
  ASSERT_EQ(Parse(Forms, Handle), EFI_SUCCESS);
  ExpectGeneratorRecords(Model, Forms, Handle);
}

// NUMERICs whose DEFAULTs are given by expressions: a 16-bit DEFAULT with a VALUE scope
// behind constant standard and manufacturing DEFAULTs, one with only that expression, and a
// type OTHER DEFAULT whose VALUE is one constant.
Sample ExpressionDefaultFormSet() {
  // DefaultExpression and Value each open a scope, so every expression is closed by two End()
  // calls before the one that closes the NUMERIC.
  IfrWriter w;
  w.FormSet(kFormSet, 2, 3);
  w.VarStore(kStore, kStoreId, 16, "Store");
  w.Form(0x100, 4);
  w.Numeric(Q(0x10, kStoreId, 0), EFI_IFR_NUMERIC_SIZE_2, 700, 1250, 5);
  w.Default(EFI_HII_DEFAULT_CLASS_STANDARD, IfrValue::U16(900));
  w.Default(0x0020, IfrValue::U16(950));
  // A second DEFAULT of the standard class, after the constant 900. It must set the expression
  // flag without overwriting the 900 in the record.
  w.DefaultExpression(EFI_HII_DEFAULT_CLASS_STANDARD, EFI_IFR_TYPE_NUM_SIZE_16);
  w.Value();
  w.Uint16(1000);
  w.End();
  w.End();
  w.End();  // NUMERIC
  w.Numeric(Q(0x11, kStoreId, 2), EFI_IFR_NUMERIC_SIZE_2, 0, 100, 1);
  w.DefaultExpression(EFI_HII_DEFAULT_CLASS_STANDARD, EFI_IFR_TYPE_NUM_SIZE_16);
  w.Value();
  w.Uint16(4);
  w.Uint16(5);
  // Operands come before the operator, so this computes 4 * 5 = 20. Parsing does not evaluate it:
  // the test expects a standard default of 0 and the flag that marks an expression.
  w.Op(EFI_IFR_MULTIPLY_OP);
  w.End();
  w.End();
  w.End();  // NUMERIC
  w.Numeric(Q(0x12, kStoreId, 4), EFI_IFR_NUMERIC_SIZE_2, 0, 1000, 1);
  w.DefaultExpression(EFI_HII_DEFAULT_CLASS_STANDARD, EFI_IFR_TYPE_OTHER);
  w.Value();
  w.Uint16(700);
  w.End();
  w.End();
  w.End();  // NUMERIC
  w.End();  // FORM
  w.End();  // FORM_SET
  hiibuild::StringPackageWriter Strings("en-US");
  Strings.Set(2, u"Sample");
  Sample S;
  S.Forms = hiibuild::FormPackage(w.Finish());
  S.List = hiibuild::PackageList(kFormSet, {S.Forms, Strings.Build()});
  return S;
}

// Ties the expression flag to what lies in the VALUE scope and not to the DEFAULT's declared type:
// a 16-bit type with an expression sets it, while type OTHER around a single constant does not.
TEST_F(FormParseTest, MarksADefaultWithAnExpressionScopeWhateverItsTypeAndKeepsTheConstantDefaults) {
  struct Case {
    UINT32 Index;
    bool Expression;
    UINT16 Std, Mfg;
  };
  const Case Cases[] = {
      {0, true, 900, 950},  // the expression's DEFAULT gives no value bytes of its own
      {1, true, 0, 0},
      {2, false, 700, 0},   // a constant VALUE of type OTHER is read as a constant
  };
  Sample S = ExpressionDefaultFormSet();
  const setupdata::SetupDataModel Model = Generated(S.List);
  FormParseWork()->ParserSectionFormSetGuids = &kFormSet;
  FormParseWork()->ParserSectionFormSetGuidCount = 1;
  EFI_HII_HANDLE Handle = Register(S.List);
  Bytes Forms = S.Forms;
  ASSERT_EQ(Parse(Forms, Handle), EFI_SUCCESS);
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Index);
    SetupControl *Numeric = Control(1, C.Index);
    ASSERT_NE(Numeric, nullptr);
    EXPECT_EQ((Numeric->Flags & CONTROL_FLAG_DEFAULT_EXPRESSION) != 0, C.Expression);
    // The value bytes are read low byte first, so 900 = 0x0384 is stored as 84 03. The width is
    // asserted before the two bytes are put together.
    ASSERT_EQ(Numeric->DefaultWidth, 2);
    EXPECT_EQ(ControlStdDefault(Numeric)[0] | (ControlStdDefault(Numeric)[1] << 8), C.Std);
    EXPECT_EQ(ControlMfgDefault(Numeric)[0] | (ControlMfgDefault(Numeric)[1] << 8), C.Mfg);
  }
  ExpectGeneratorRecords(Model, Forms, Handle);  // the section generator agrees
}

TEST_F(FormParseTest, GivesTheRecordsTheSectionGeneratorWritesForEveryDemoBoardFormSet) {
  for (const board::PlatformDriver &Driver : board::DemoBoardDrivers()) {
    SCOPED_TRACE(Driver.Name);
    const setupdata::SetupDataModel Model = Generated(Driver.PackageList);
    // Only a pointer is stored, so Driver has to be a reference to the board's own entry. It is
    // set anew in each round because the formset GUID differs from driver to driver.
    FormParseWork()->ParserSectionFormSetGuids = &Driver.FormSetGuid;
    FormParseWork()->ParserSectionFormSetGuidCount = 1;
    EFI_HII_HANDLE Handle = Register(Driver.PackageList);
    Bytes Forms = FormsOf(Driver.PackageList);
    ASSERT_FALSE(Forms.empty());
    ASSERT_EQ(Parse(Forms, Handle), EFI_SUCCESS);
    ExpectGeneratorRecords(Model, Forms, Handle);
    // Each driver is compared with a model generated for it alone. Records left from the driver
    // before would shift the page numbers and break the count check.
    FormParseResetGlobals();
  }
}

TEST_F(FormParseTest, NumbersPagesAndParentsAcrossReferenceChainsCuttingCycles) {
  Sample S = SampleFormSet();
  ASSERT_EQ(Parse(S.Forms), EFI_SUCCESS);
  EXPECT_EQ(Entry.Parsed, 1);
  // Six forms plus entry 0, which is not a form's page.
  ASSERT_EQ(ParsedPageCount(), 7u);
  // Page 1 (no parent: the formset's top page) goes under DynamicParentPage with 0x21;
  // 2 is reached from 1; 3 and 4 REF each other and the cycle is cut at the first form.
  const UINT16 Parents[] = {0, 0, 1, 1, 3};
  // Parents is indexed by page number, so its first two entries are only fillers and the loop
  // starts at page 2.
  for (UINT32 Number = 2; Number <= 4; Number++) EXPECT_EQ(ParsedPage(Number)->ParentPage, Parents[Number]);
  EXPECT_EQ(ParsedPage(1)->Flags, PAGE_FLAG_NOT_TOP_LEVEL | PAGE_FLAG_DYNAMIC_TOP);
  // The form's own title is 4. Here no section GUIDs are set, unlike in the generator tests, so
  // the top page takes over the formset's title.
  EXPECT_EQ(ParsedPage(1)->TitleId, 2);  // the formset's title
  // Compared for equality, so this also shows that a page reached by a REF gets neither the
  // not-top-level nor the dynamic-top flag.
  EXPECT_EQ(ParsedPage(2)->Flags, PAGE_FLAG_MODAL);
  EXPECT_EQ(ParsedPage(5)->Flags & PAGE_FLAG_STANDARD_FORM_MAP, PAGE_FLAG_STANDARD_FORM_MAP);

  // The root page: a zero offset, then one REF to the first page.
  ASSERT_NE(FormParseWork()->ParsedRootPage.Data, nullptr);
  SetupPage *Root = (SetupPage *)FormParseWork()->ParsedRootPage.Data;
  ASSERT_EQ(Root->ControlCount, 2u);
  EXPECT_EQ(Root->ControlOffsets[0], 0u);
  SetupControl *Ref = (SetupControl *)(ControlBlob + Root->ControlOffsets[1]);
  EXPECT_EQ(Ref->Type, ControlTypeRef);
  EXPECT_EQ(Ref->DestinationPage, 1);
  EXPECT_EQ(Ref->Flags, 1u);
  EXPECT_EQ(FormParseWork()->RootRefCount, 1u);
}

TEST_F(FormParseTest, PutsTheTopPageUnderTheDynamicParentWithTheDynamicParentsNumber) {
  Sample S = SampleFormSet();
  // Must be set before parsing, as the top page gets its parent during the parse. The sample has
  // pages 0 to 6 only, so 9 can come from nowhere but this variable.
  DynamicParentPage = 9;
  ASSERT_EQ(Parse(S.Forms), EFI_SUCCESS);
  EXPECT_EQ(ParsedPage(1)->ParentPage, 9);
}

TEST_F(FormParseTest, ClearsTheNotTopLevelFlagOfTheFormSetThatSendFormNamed) {
  Sample S = SampleFormSet();
  FormParseWork()->SendFormMode = TRUE;
  FormParseWork()->SendFormFormSetGuid = &kFormSet;
  ASSERT_EQ(Parse(S.Forms), EFI_SUCCESS);
  // Zero means that the dynamic-top flag is missing too: the page is not moved under the dynamic
  // parent, and its parent stays 0.
  EXPECT_EQ(ParsedPage(1)->Flags, 0u);
  EXPECT_EQ(ParsedPage(1)->ParentPage, 0);
}

TEST_F(FormParseTest, AddsTheSetupVariableOnceAndOneVariablePerNameValueQuestion) {
  Sample S = SampleFormSet();
  // A registered handle is needed here because the expected names Alpha, Beta and Gamma are texts
  // from the string package, not ids.
  EFI_HII_HANDLE Handle = Register(S.List);
  ASSERT_EQ(Parse(S.Forms, Handle), EFI_SUCCESS);
  std::vector<std::u16string> Names;
  UINT32 SetupCount = 0, NameValue = 0;
  for (UINT32 Index = 0; Index < ParsedVariableCount(); Index++) {
    const SetupVariable *V = ParsedVariable(Index);
    // The name alone is not enough, because the sample also declares a store named "Setup". The
    // automatic variable is the one under the formset's own GUID.
    if (std::memcmp(&V->Guid, &kFormSet, 16) == 0 && VariableName(V) == u"Setup") {
      SetupCount++;
      // 7 is 1 + 2 + 4: non-volatile, boot service access and runtime access.
      EXPECT_EQ(V->Attributes, 7u);
    }
    if (V->Flags & SETUP_VARIABLE_NAME_VALUE) {
      NameValue++;
      Names.push_back(V->Name);
    }
  }
  EXPECT_EQ(SetupCount, 1u);
  EXPECT_EQ(NameValue, 3u);
  // Also fixes the order: variables are added as their questions appear in the form.
  EXPECT_EQ(Names, (std::vector<std::u16string>{u"Alpha", u"Beta", u"Gamma"}));
  // Each name/value question names its own variable.
  EXPECT_NE(Control(2, 2)->VariableIndex, Control(2, 3)->VariableIndex);
  // Conditions make no control, so page 2 counts DATE 0, ACTION 1, STRING 2, the two name/value
  // NUMERICs 3 and 4, and the refreshing ONE_OF 5.
  EXPECT_NE(Control(2, 3)->VariableIndex, Control(2, 4)->VariableIndex);
}

TEST_F(FormParseTest, FollowsANumericWithItsChecksAndMarksCheckboxesAndLockedControls) {
  Sample S = SampleFormSet();
  ASSERT_EQ(Parse(S.Forms), EFI_SUCCESS);
  // Page 1: SUBTITLE, ONE_OF, NUMERIC, INCONSISTENT_IF, NO_SUBMIT_IF, REF, marked CHECKBOX,
  // CHECKBOX, CHECKBOX, LOCKED, TEXT.
  const UINT16 Types[] = {8, 6, 11, 9, 22, 1, 31, 10, 10, 0, 3};
  SetupPage *Page = ParsedPage(1);
  // SUPPRESS_IF and GRAYOUT_IF around the NUMERIC add no controls, while its two checks and the
  // LOCKED marker do, which makes eleven.
  ASSERT_EQ(Page->ControlCount, 11u);
  for (UINT32 Index = 0; Index < 11; Index++) EXPECT_EQ(Control(1, Index)->Type, Types[Index]) << Index;
  SetupControl *Numeric = Control(1, 2);
  EXPECT_EQ(Numeric->DefaultWidth, 2);
  // 500 = 0x01F4 is stored as F4 01, so the sum is 0xF4 + 0x100.
  EXPECT_EQ(ControlStdDefault(Numeric)[0] | (ControlStdDefault(Numeric)[1] << 8), 500);
  EXPECT_EQ(ControlMfgDefault(Numeric)[0] | (ControlMfgDefault(Numeric)[1] << 8), 600);
  EXPECT_EQ(Control(1, 3)->Opcode, 0u);  // checks carry no opcode, only their condition
  EXPECT_NE(Control(1, 3)->ConditionScope, 0u);
  EXPECT_EQ(Numeric->Flags & CONTROL_FLAG_READ_ONLY, CONTROL_FLAG_READ_ONLY);
  EXPECT_EQ(Control(1, 9)->Flags & CONTROL_FLAG_READ_ONLY, 0u);  // the LOCKED marker itself
  EXPECT_EQ(Control(1, 10)->Flags & CONTROL_FLAG_READ_ONLY, CONTROL_FLAG_READ_ONLY);
  EXPECT_EQ(Control(1, 7)->DefaultWidth, 0);  // a CHECKBOX without defaults
  // The ONE_OF's DEFAULT of class 0x0001 lands only in the extra list.
  SetupControl *OneOf = Control(1, 1);
  EXPECT_EQ(OneOf->ExtraDefaultCount, 1);
  // This 1 comes from the option flagged as manufacturing default, not from the DEFAULT opcode
  // with the same value.
  EXPECT_EQ(ControlMfgDefault(OneOf)[0], 1);
  // Both flags come from the question header: the callback flag becomes INTERACTIVE, and the reset
  // flag keeps its meaning.
  EXPECT_EQ(OneOf->Flags & (CONTROL_FLAG_INTERACTIVE | CONTROL_FLAG_RESET_REQUIRED),
            CONTROL_FLAG_INTERACTIVE | CONTROL_FLAG_RESET_REQUIRED);
}

// A one-form formset of GUID {Seed, ...} and the given class GUID.
Bytes SmallFormSet(UINT32 Seed, const EFI_GUID &Class, const std::function<void(IfrWriter &)> &Body) {
  IfrWriter w;
  EFI_GUID Guid = kFormSet;
  // A different Data1 makes each package a formset of its own, so that several can be parsed one
  // after the other.
  Guid.Data1 = Seed;
  w.FormSet(Guid, 2, 3, {Class});
  w.Form(0x100, 4);
  // Body must close each scope it opens. The two End() calls after it are meant for the FORM and
  // the FORM_SET.
  Body(w);
  w.End();
  w.End();
  return hiibuild::FormPackage(w.Finish());
}

TEST_F(FormParseTest, PrecedesTheEighthRootReferenceWithTwoZeroOffsets) {
  // All packages are kept until the end of the test, because the records of earlier parses still
  // point into their bytes.
  std::vector<Bytes> Packages;
  for (UINT32 Index = 0; Index < 8; Index++)
    Packages.push_back(SmallFormSet(0x1000 + Index, gEfiHiiPlatformSetupFormsetGuid, [](IfrWriter &w) { w.Text(5, 6, 0); }));
  // There is no reset between the parses, so the root page grows by one reference each time and
  // the formsets' single pages get the numbers 1 to 8.
  for (UINT32 Index = 0; Index < 8; Index++) {
    ASSERT_EQ(Parse(Packages[Index], (EFI_HII_HANDLE)(UINTN)(0x100 + Index)), EFI_SUCCESS);
  }
  SetupPage *Root = (SetupPage *)FormParseWork()->ParsedRootPage.Data;
  // 7 * 2 + 3 = 17 entries, so the references stand at the odd indices 1 to 13 and the eighth,
  // after its two zeros, at index 16.
  ASSERT_EQ(Root->ControlCount, 17u);  // 7 x (0, REF), then 0, 0, REF
  for (UINT32 Index = 0; Index < 7; Index++) EXPECT_EQ(Root->ControlOffsets[2 * Index], 0u);
  EXPECT_EQ(Root->ControlOffsets[14], 0u);
  EXPECT_EQ(Root->ControlOffsets[15], 0u);
  SetupControl *Eighth = (SetupControl *)(ControlBlob + Root->ControlOffsets[16]);
  EXPECT_EQ(Eighth->HiiHandle, 0x107u);
  EXPECT_EQ(Eighth->DestinationPage, 8);
  EXPECT_EQ(FormParseWork()->RootRefCount, 8u);
}

TEST_F(FormParseTest, MakesControlsOfTheStatementsInASubtitlesScope) {
  Bytes Forms = SmallFormSet(1, gEfiHiiPlatformSetupFormsetGuid, [](IfrWriter &w) {
    w.Subtitle(5, 0, 0, true);
    w.Text(6, 7, 0);
    w.Text(8, 9, 0);
    w.End();
    w.Subtitle(10, 0, 0, true);  // an empty scope is skipped
    w.End();
  });
  ASSERT_EQ(Parse(Forms), EFI_SUCCESS);
  SetupPage *Page = ParsedPage(1);
  // The scope leaves no nesting in the records: the subtitle, its two texts and the empty subtitle
  // stand side by side on the page in the order of the opcodes.
  ASSERT_EQ(Page->ControlCount, 4u);
  const UINT16 Prompts[] = {5, 6, 8, 10};
  for (UINT32 Index = 0; Index < 4; Index++) EXPECT_EQ(Control(1, Index)->PromptId, Prompts[Index]);
}

TEST_F(FormParseTest, MakesTheDriverHealthPagesButAnswersAborted) {
  IfrWriter w;
  w.FormSet(gEfiHiiDriverHealthFormsetGuid, 2, 3, {gEfiHiiDriverHealthFormsetGuid});
  w.Form(0x100, 4);
  w.Text(5, 6, 0);
  w.End();
  w.End();
  Bytes Forms = hiibuild::FormPackage(w.Finish());
  // EFI_ABORTED does not mean that nothing was added. Here the page and its control exist, while a
  // foreign class GUID gives the same status with empty tables.
  EXPECT_EQ(Parse(Forms), EFI_ABORTED);
  EXPECT_EQ(Entry.Parsed, 1);
  ASSERT_EQ(ParsedPageCount(), 2u);
  EXPECT_EQ(ParsedPage(1)->Flags, PAGE_FLAG_NOT_TOP_LEVEL);  // not placed under the dynamic parent
  EXPECT_EQ(ParsedPage(1)->ControlCount, 1u);
}

TEST_F(FormParseTest, TakesClassAndSubclassOnlyFromTheClassExtensionGuid) {
  Sample S = SampleFormSet();
  ASSERT_EQ(Parse(S.Forms), EFI_SUCCESS);
  PageClassEntry *Class = ParsedPageClass(ParsedPage(1)->PageClassIndex);
  ASSERT_NE(Class, nullptr);
  EXPECT_EQ(Class->Class, 0x10);  // not the vendor GUID opcode's 0x77
  EXPECT_EQ(Class->SubClass, 0x02);
}

TEST_F(FormParseTest, RefusesAForeignClassGuidWithAbortedAndAddsNothing) {
  IfrWriter w;
  w.FormSet(kFormSet, 2, 3, {kForeignClass});
  // The store and the form are there to be left out: without them, the check for empty tables
  // would prove little.
  w.VarStore(kStore, kStoreId, 16, "Store");
  w.Form(0x100, 4);
  w.Text(5, 6, 0);
  w.End();
  w.End();
  Bytes Forms = hiibuild::FormPackage(w.Finish());
  EXPECT_EQ(Parse(Forms), EFI_ABORTED);
  EXPECT_EQ(Entry.Parsed, 1);
  ExpectNothingAdded();
  // A foreign class is an ordinary refusal, not a damaged package, so the user must not see an
  // error box.
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(FormParseTest, RefusesAPackageThatIsNotAFormPackage) {
  Bytes Strings = hiibuild::Package(EFI_HII_PACKAGE_STRINGS, Bytes(8, 0));
  EXPECT_EQ(Parse(Strings), EFI_UNSUPPORTED);
  // Unlike the other refusals, this one leaves Parsed at 0, because the package was turned away by
  // its type before any opcode counted.
  EXPECT_EQ(Entry.Parsed, 0);
  ExpectNothingAdded();
}

// ---------------------------------------------------------------------------
// Hostile IFR

struct HostileCase {
  const char *Name;
  // A function, so that each case builds its bytes only when its turn comes. The result is bare
  // IFR; the test puts the package header around it.
  std::function<Bytes()> Ifr;
  EFI_STATUS Status;
};

// A valid formset prefix: FORM_SET (platform class) and a FORM, both open.
Bytes OpenForm() {
  IfrWriter w;
  w.FormSet(kFormSet, 2, 3);
  w.Form(0x100, 4);
  // Taken with two scopes still open. Callers append their opcode and then add the END opcodes
  // themselves with Close.
  return w.Data();
}

// Appends bare END opcodes of 2 bytes with the scope bit clear. It does not check the balance, and
// cases use that: after OpenForm, 2 is right, 1 leaves a scope open and 3 closes one too many.
Bytes Close(Bytes Ifr, int Scopes) {
  for (int Index = 0; Index < Scopes; Index++) Ifr.insert(Ifr.end(), {EFI_IFR_END_OP, 0x02});
  return Ifr;
}

Bytes With(Bytes Ifr, const Bytes &More) {
  Ifr.insert(Ifr.end(), More.begin(), More.end());
  return Ifr;
}

TEST_F(FormParseTest, RefusesHostileIfrWholeWithTheBoxAndReadsNoFurther) {
  // Apart from the fault in its name, a case is kept as regular as possible, so that the expected
  // refusal comes from that fault. In an opcode's second byte the low 7 bits are the length and
  // the top bit opens a scope, so 0x80 | 10 is a length of 10 with a scope.
  const std::vector<HostileCase> Cases = {
      {"an opcode of length 0", [] { return Close(With(OpenForm(), {EFI_IFR_TEXT_OP, 0x00, 1, 0, 2, 0}), 2); },
       EFI_VOLUME_CORRUPTED},
      {"an opcode of length 1", [] { return Close(With(OpenForm(), {EFI_IFR_TEXT_OP, 0x01}), 2); },
       EFI_VOLUME_CORRUPTED},
      {"an opcode running past the package", [] { return With(Close(OpenForm(), 2), {EFI_IFR_TEXT_OP, 0x7F, 1}); },
       EFI_VOLUME_CORRUPTED},
      {"a half opcode header at the end", [] { return With(Close(OpenForm(), 2), {EFI_IFR_TEXT_OP}); },
       EFI_VOLUME_CORRUPTED},
      {"a short FORM_SET", [] { return Bytes{EFI_IFR_FORM_SET_OP, 0x80 | 10, 1, 2, 3, 4, 5, 6, 7, 8, EFI_IFR_END_OP, 2}; },
       EFI_VOLUME_CORRUPTED},
      {"a FORM_SET too short for its class GUID",
       [] {
         Bytes Op(23, 0);
         // Byte 22 holds the number of class GUIDs in its low bits. One GUID needs 16 bytes after
         // the 23 fixed ones, 39 in all, but the opcode ends at 23.
         Op[0] = EFI_IFR_FORM_SET_OP, Op[1] = 0x80 | 23, Op[22] = 1;
         return Close(Op, 1);
       },
       EFI_VOLUME_CORRUPTED},
      {"a short VARSTORE", [] { return Close(With(OpenForm(), {EFI_IFR_VARSTORE_OP, 6, 1, 0, 0, 0}), 2); },
       EFI_VOLUME_CORRUPTED},
      {"a short GUID opcode", [] { return Close(With(OpenForm(), {EFI_IFR_GUID_OP, 8, 1, 2, 3, 4, 5, 6}), 2); },
       EFI_VOLUME_CORRUPTED},
      {"a short question", [] { return Close(With(OpenForm(), {EFI_IFR_NUMERIC_OP, 6, 1, 0, 2, 0}), 2); },
       EFI_VOLUME_CORRUPTED},
      {"a scope never closed", [] { return Close(OpenForm(), 1); }, EFI_VOLUME_CORRUPTED},
      {"an END without an open scope", [] { return Close(OpenForm(), 3); }, EFI_VOLUME_CORRUPTED},
      {"an END that opens a scope", [] { return With(Close(OpenForm(), 1), {EFI_IFR_END_OP, 0x82}); },
       EFI_VOLUME_CORRUPTED},
      {"a FORM that opens no scope",
       [] {
         IfrWriter w;
         w.FormSet(kFormSet, 2, 3);
         Bytes Ifr = w.Data();
         // The length 6 is right for a FORM, but the scope bit is clear. The single END closes the
         // FORM_SET, so the scopes balance and only the missing bit is wrong.
         return Close(With(Ifr, {EFI_IFR_FORM_OP, 6, 1, 0, 4, 0}), 1);
       },
       EFI_VOLUME_CORRUPTED},
      {"a FORM_MAP shorter than 22 bytes",
       [] {
         IfrWriter w;
         w.FormSet(kFormSet, 2, 3);
         // Four bytes hold just the opcode header and the form id. The two END opcodes balance the
         // scopes, so the length is what gets refused, with a status of its own.
         return Close(With(w.Data(), {EFI_IFR_FORM_MAP_OP, 0x80 | 4, 1, 0}), 2);
       },
       EFI_INVALID_PARAMETER},
  };
  for (const HostileCase &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    Boxes().clear();
    Bytes Forms = RawFormPackage(Case.Ifr());
    EXPECT_EQ(Parse(Forms), Case.Status);
    EXPECT_EQ(Entry.Parsed, 1);  // refused once, not offered again
    // The tables are not reset between cases, so anything a refused package left behind would also
    // show up in the cases after it.
    ExpectNothingAdded();
    ASSERT_EQ(Boxes().size(), 1u);
    // rfind with position 0 can only match at the start, so this tests the prefix and leaves the
    // reason after it open.
    EXPECT_EQ(Boxes()[0].rfind(u"Form package refused: ", 0), 0u);
  }
}

TEST_F(FormParseTest, RefusesEachOpcodeOneByteShorterThanItsTableRowAndTakesItAtThatLength) {
  // Every row of the opcode table that asks for more than the header, placed in a form:
  // one byte short the whole package is refused, at the row's length the check lets it by.
  size_t Rows = 0;
  for (size_t Index = 0; Index < IfrOpcodeTableCount; Index++) {
    const IFR_OPCODE_INFO &Row = IfrOpcodeTable[Index];
    // A minimum of 2 is the bare header, and one byte less is already covered as a length below
    // the header. Rows that open or close scopes are left out because a zero-filled opcode would
    // upset the scope balance and be refused for that reason.
    if (Row.MinLength <= 2 || (Row.Kind & (IFR_KIND_OPENS_SCOPE | IFR_KIND_CLOSES_SCOPE)) != 0) continue;
    SCOPED_TRACE(Row.Name);
    Rows++;
    // The cast keeps both list elements of type UINT8; the subtraction alone gives an int, and the
    // list's type could not be deduced.
    for (const UINT8 Length : {UINT8(Row.MinLength - 1), Row.MinLength}) {
      Bytes Op(Length, 0);
      Op[0] = Row.OpCode, Op[1] = Length;
      Bytes Forms = RawFormPackage(Close(With(OpenForm(), Op), 2));
      Boxes().clear();
      const EFI_STATUS Status = Parse(Forms);
      if (Length < Row.MinLength) {
        EXPECT_EQ(Status, EFI_VOLUME_CORRUPTED);
        ExpectNothingAdded();
        ASSERT_EQ(Boxes().size(), 1u);
        EXPECT_EQ(Boxes()[0].rfind(u"Form package refused: opcode too short", 0), 0u);
      } else {
        // Only the length check is of interest here. An opcode full of zeros may still be turned
        // down for its contents, so other statuses are accepted.
        EXPECT_NE(Status, EFI_VOLUME_CORRUPTED);
        EXPECT_TRUE(Boxes().empty());
      }
      // An accepted package leaves records behind, which would make the check for empty tables
      // fail on the next short opcode.
      FormParseResetGlobals();
    }
  }
  // Without this, a table whose rows are all skipped would let the test pass with nothing checked.
  EXPECT_GT(Rows, 0u);
}

TEST_F(FormParseTest, RefusesAPackageWhoseHeaderClaimsMoreThanItsOpcodesTile) {
  // The header's 24-bit length covers a byte the opcodes leave over.
  Bytes Forms = RawFormPackage(Close(OpenForm(), 2));
  Forms.push_back(0x00);
  // The length is written again with the extra byte included, low byte first. The third length
  // byte is already 0 for so small a package, and the fourth holds the type.
  Forms[0] = (UINT8)Forms.size();
  Forms[1] = (UINT8)(Forms.size() >> 8);
  EXPECT_EQ(Parse(Forms), EFI_VOLUME_CORRUPTED);
  ExpectNothingAdded();
}

TEST_F(FormParseTest, WritesTheBoxToTheConsoleWhenNoBoxCanBeShown) {
  emu::TextConsole &Console = P().AddTextConsole();
  // Puts the driver's own function in place of the capture hook from SetUp, so the path to the
  // console is really taken.
  BootTimeManager.InfoBox = BootTimeManagerInfoBox;  // not able to show a box yet
  // The error status says that no box was shown. The message must reach the console all the same,
  // which the next check looks for.
  EXPECT_TRUE(EFI_ERROR(ShowUnrecoverableError(u"Reached DUX Maximum supported variables")));
  EXPECT_NE(Console.Transcript().find("Unrecoverable Error: Reached DUX Maximum supported variables"),
            std::string::npos);
}

TEST_F(FormParseTest, SurvivesRandomlyCorruptedPackagesWithAStatusAndNoStrayRead) {
  const Sample S = SampleFormSet();
  // The seed is fixed, so a failing round number can be reproduced. It must not be 0, because
  // shifting and xoring would then give 0 for ever.
  UINT32 Seed = 0x2545F491;
  auto Next = [&Seed] {
    Seed ^= Seed << 13, Seed ^= Seed >> 17, Seed ^= Seed << 5;
    return Seed;
  };
  UINT32 Refused = 0;
  for (int Round = 0; Round < 3000; Round++) {
    Bytes Forms = S.Forms;
    const int Flips = 1 + (int)(Next() % 4);
    for (int Flip = 0; Flip < Flips; Flip++) {
      // The first 4 bytes are spared, so the package keeps its type and its true length and the
      // damage falls on the opcodes.
      const size_t At = 4 + Next() % (Forms.size() - 4);
      // Half of the changes write a random byte and half flip a single bit. Flips stay close to
      // valid IFR and so tend to get deeper into the parser.
      Forms[At] = (Next() & 1) ? (UINT8)Next() : (UINT8)(Forms[At] ^ (1u << (Next() % 8)));
    }
    if (Round % 8 == 0) {  // cut short, with the header telling the new length
      // The new size is at least 4, the bare header without an opcode, and at most one byte less
      // than the full package.
      Forms.resize(4 + Next() % (Forms.size() - 4));
      Forms[0] = (UINT8)Forms.size(), Forms[1] = (UINT8)(Forms.size() >> 8), Forms[2] = 0;
    }
    Bytes Exact(Forms);  // exactly as long as the package says: a stray read hits the sanitizer
    const EFI_STATUS Status = Parse(Exact);
    // EFI_UNSUPPORTED is not in the list: the type byte is never touched, so the package is still
    // a form package in each round.
    EXPECT_TRUE(Status == EFI_SUCCESS || Status == EFI_ABORTED || Status == EFI_VOLUME_CORRUPTED ||
                Status == EFI_INVALID_PARAMETER)
        << Round;
    Refused += EFI_ERROR(Status) ? 1 : 0;
    // Accepted rounds add records. Without the reset they would pile up over 3000 rounds, and a
    // round's result would depend on those before it.
    FormParseResetGlobals();
  }
  // Shows that the damage really reaches the parser's checks; if every round were accepted, the
  // test would say nothing about refusals.
  EXPECT_GT(Refused, 0u);
}

// ---------------------------------------------------------------------------
// Refresh events

TEST_F(FormParseTest, RefreshEventsOnlyQueueTheirWorkForTheMainFlow) {
  Sample S = SampleFormSet();
  ASSERT_EQ(Parse(S.Forms), EFI_SUCCESS);
  ASSERT_EQ(FormParseWork()->RefreshEventCount, 1u);
  // The ONE_OF on page 2, which carries both REFRESH and REFRESH_ID.
  SetupControl *Refreshing = Control(2, 5);
  EXPECT_EQ(Refreshing->Flags & CONTROL_FLAG_REFRESH_ID, CONTROL_FLAG_REFRESH_ID);
  EXPECT_EQ((Refreshing->Flags & CONTROL_FLAG_REFRESH_MASK) >> CONTROL_FLAG_REFRESH_SHIFT, 255u);
  // The table keeps a copy of the whole control, not a pointer to it, so the bytes are compared.
  EXPECT_EQ(std::memcmp(FormParseWork()->RefreshEventTable[0].ControlCopy, Refreshing, sizeof(SetupControl)), 0);

  // Signal the group the way a driver would.
  EFI_EVENT Signal = nullptr;
  // Signalling one event of a group notifies all events in the group, so this event also sets off
  // the one the parser created for the same GUID.
  ASSERT_EQ(BS()->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, RefreshControlEvent, nullptr, &kRefreshGroup, &Signal),
            EFI_SUCCESS);
  ASSERT_EQ(BS()->SignalEvent(Signal), EFI_SUCCESS);
  BS()->CloseEvent(Signal);
  // The notification only marks the entry. The work waits for ProcessPendingRefreshes, which is
  // called outside the notification.
  EXPECT_EQ(FormParseWork()->RefreshEventTable[0].Pending, 1);  // nothing ran at TPL_CALLBACK

  EXPECT_EQ(ProcessPendingRefreshes(), 1u);
  EXPECT_EQ(FormParseWork()->RefreshEventTable[0].Pending, 0);
  // The first call took the entry off the queue, so a second one without a new signal finds
  // nothing to do.
  EXPECT_EQ(ProcessPendingRefreshes(), 0u);
}

}  // namespace
