// The setup data builder: formsets taken from the section while their packages are
// unchanged, parsed when grown or changed (length or CRC-32), section offsets checked
// before use, the root page and the engine's own formset, "DynamicPageCount", REF targets,
// and the reset back to the section's lists; on small fixtures and on the demo board.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "boot/DriverState.h"
#include "boot/ImageEntry.h"
#include "efi/Guids.h"
#include "efi/Ifr.h"
#include "emu/board/DemoSession.h"
#include "emu/hii/EmuHii.h"
#include "setup_model/FormParse.h"
#include "setup_model/HelperLib.h"
#include "setup_model/HiiStrings.h"
#include "setup_model/SetupBuilder.h"
#include "setup_model/SetupData.h"
#include "setup_model/VarCache.h"
#include "tests/common/DemoSessionFixture.h"
#include "tests/common/HiiVolumeFixture.h"
#include "tests/common/PlatformTest.h"
#include "tests/common/SetupSectionFixture.h"
#include "tools/hiibuild/IfrWriter.h"
#include "tools/hiibuild/PackageList.h"
#include "tools/hiibuild/StringPackage.h"
#include "tools/setupdata/SetupDataGen.h"
#include "tests/setup_model/IfrTestSupport.h"
#include "setup_model/Callback.h"

namespace {

using hiibuild::Bytes;
using hiibuild::IfrValue;
using hiibuild::IfrWriter;
using hiibuild::QuestionHeader;

const EFI_GUID kSectionSet = {0x3C4D5E6F, 0x5555, 0x6666, {1, 1, 2, 2, 3, 3, 4, 4}};
const EFI_GUID kDynamicSet = {0x4D5E6F70, 0x7777, 0x8888, {5, 5, 6, 6, 7, 7, 8, 8}};
const EFI_GUID kOtherSet = {0x6F708192, 0xBBBB, 0xCCCC, {3, 1, 4, 1, 5, 9, 2, 6}};
const EFI_GUID kStore = {0x5E6F7081, 0x9999, 0xAAAA, {9, 9, 8, 8, 7, 7, 6, 6}};
const EFI_GUID kDriverGuid = {0x708192A3, 0xDDDD, 0xEEEE, {2, 7, 1, 8, 2, 8, 1, 8}};

using setuptest::Q;

// A formset of two forms (0x100 titled FirstTitle, REF to 0x200) over one buffer store.
// ExtraText adds a TEXT to the second form (the package grows); Interactive flags the second
// form's checkbox CALLBACK.
Bytes SectionFormSet(UINT16 FirstTitle = 0x11, bool ExtraText = false, bool ExtraForm = false,
                     const EFI_GUID &Guid = kSectionSet, UINT16 FirstForm = 0x100, bool Interactive = false) {
  IfrWriter w;
  w.FormSet(Guid, 0x10, 0x12);
  w.VarStore(kStore, 1, 8, "Store");
  w.Form(FirstForm, FirstTitle);
  w.OneOf(Q(1, 1, 0), EFI_IFR_NUMERIC_SIZE_1);
  w.OneOfOption(0x30, EFI_IFR_OPTION_DEFAULT, IfrValue::U8(3));
  w.OneOfOption(0x31, EFI_IFR_OPTION_DEFAULT_MFG, IfrValue::U8(5));
  w.End();
  w.Ref(Q(2, 0, 0), 0x200);
  w.End();
  w.Form(0x200, 0x13);
  QuestionHeader Check = Q(3, 1, 1);
  if (Interactive) Check.Flags |= EFI_IFR_FLAG_CALLBACK;
  w.CheckBox(Check, 0);
  if (ExtraText) w.Text(0x14, 0x15, 0);
  w.End();
  if (ExtraForm) {
    w.Form(0x2FF, 0x1C);
    w.End();
  }
  w.End();
  return hiibuild::FormPackage(w.Finish());
}

// A formset the section does not describe: a REF3 with a zero formset GUID and a REF4 whose
// device path names no driver.
Bytes DynamicFormSet() {
  IfrWriter w;
  w.FormSet(kDynamicSet, 0x16, 0x17);
  w.Form(0x300, 0x18);
  w.Ref3(Q(4, 0, 0), 0x301, 0, EFI_GUID{});
  w.Ref4(Q(5, 0, 0), 0x301, 0, kDynamicSet, 0x19);
  w.End();
  w.Form(0x301, 0x1A);
  w.Text(0x1B, 0, 0);
  w.End();
  w.End();
  return hiibuild::FormPackage(w.Finish());
}

Bytes ListOf(const EFI_GUID &Guid, const Bytes &Forms) {
  hiibuild::StringPackageWriter Strings("en-US");
  for (UINT16 Id = 0x10; Id < 0x50; Id++) Strings.Set(Id, u"S" + std::u16string(1, (char16_t)('A' + Id % 26)));
  Strings.Set(0x19, u"VenHw(00000000-0000-0000-0000-000000000000)");
  return hiibuild::PackageList(Guid, {Forms, Strings.Build()});
}

class SetupBuilderTest : public HiiVolumeFixture {
 protected:

  // Generates the section from SectionLists and registers LiveLists with the HII database.
  void Boot(const std::vector<Bytes> &SectionLists, const std::vector<Bytes> &LiveLists,
            const std::function<void(Bytes &, const setupdata::SetupDataModel &)> &Edit = {}) {
    std::vector<setupdata::PackageListInput> Inputs;
    for (size_t I = 0; I < SectionLists.size(); I++) Inputs.push_back({"list" + std::to_string(I), SectionLists[I]});
    setupdata::Options Opts;
    setupdata::SetupDataModel Model;
    std::vector<std::string> Warnings;
    std::string Error;
    ASSERT_TRUE(setupdata::Generate(Inputs, Opts, &Model, &Warnings, &Error)) << Error;
    Bytes Section;
    ASSERT_TRUE(setupdata::Serialize(Model, &Section, &Error)) << Error;
    if (Edit) Edit(Section, Model);
    Model_ = Model;
    Volume->AddSection(Section, true);
    ASSERT_EQ(LoadSetupDataSection(Volume->ImageHandle()), EFI_SUCCESS);
    ProgressBarState *State = nullptr;
    ASSERT_EQ(MapSetupDataHeader(&State), EFI_SUCCESS);
    for (const Bytes &List : LiveLists) {
      EFI_HII_HANDLE Handle = nullptr;
      ASSERT_EQ(Hii->Database()->NewPackageList(Hii->Database(), (const EFI_HII_PACKAGE_LIST_HEADER *)List.data(),
                                                nullptr, &Handle),
                EFI_SUCCESS);
      Handles.push_back(Handle);
    }
    ASSERT_EQ(LocateHiiProtocols(), EFI_SUCCESS);
  }

  // The "DynamicPageCount" variable as written (size and attributes checked).
  UINT64 StoredDynamicPageCount() {
    UINT64 Value = ~0ULL;
    UINTN Size = sizeof(Value);
    UINT32 Attributes = 0;
    EFI_GUID Guid = DynamicPageCountGuid;
    EXPECT_EQ(gRT->GetVariable((CHAR16 *)u"DynamicPageCount", &Guid, &Attributes, &Size, &Value), EFI_SUCCESS);
    EXPECT_EQ(Size, 8u);
    EXPECT_EQ(Attributes, (UINT32)EFI_VARIABLE_BOOTSERVICE_ACCESS);
    return Value;
  }

  SetupPage *Page(UINT32 Number) {
    SetupPage *Record = nullptr;
    EXPECT_EQ(GetPageRecord(Number, &Record), EFI_SUCCESS) << Number;
    return Record;
  }
  SetupControl *ControlOf(SetupPage *Record, UINT32 Index) {
    return (SetupControl *)(ControlBlob + Record->ControlOffsets[Index]);
  }
  // The page of that formset handle and form id, or null.
  SetupPage *PageOfForm(EFI_HII_HANDLE Handle, UINT16 FormId, UINT32 *Number = nullptr) {
    for (UINT32 N = 1; N < PageTable->Count; N++) {
      SetupPage *Record = Page(N);
      if (Record->HiiHandle == (UINT64)(UINTN)Handle && Record->FormId == FormId) {
        if (Number) *Number = N;
        return Record;
      }
    }
    return nullptr;
  }
  // Every opcode address of the page's controls lies inside the live form package.
  void ExpectOpcodesInsidePackage(SetupPage *Record) {
    const FormSetEntry *Entry = nullptr;
    for (UINT32 I = 0; I + 1 < FormSetCount; I++)
      if ((UINT64)(UINTN)FormSetList[I].HiiHandle == Record->HiiHandle && FormSetList[I].FormPackage) Entry = &FormSetList[I];
    ASSERT_NE(Entry, nullptr);
    const UINT8 *Start = Entry->FormPackage;
    const UINT32 Length = Start[0] | (Start[1] << 8) | (Start[2] << 16);
    for (UINT32 C = 0; C < Record->ControlCount; C++) {
      const UINT64 Op = ControlOf(Record, C)->Opcode;
      if (Op == 0) continue;
      EXPECT_GE(Op, (UINT64)(UINTN)Start);
      EXPECT_LT(Op, (UINT64)(UINTN)(Start + Length));
    }
  }

  // After a run over a live package that differs from the section's: the live form's
  // title (not the section's), one page per form, and no dynamic count.
  void ExpectParsed(bool Grown) {
    ASSERT_EQ(ParseSetupData(), EFI_SUCCESS);
    UINT32 First = 0;
    SetupPage *A = PageOfForm(Handles[0], 0x100, &First);
    ASSERT_NE(A, nullptr);
    EXPECT_EQ(A->TitleId, 0x1F);
    // The root page's link to the section's top page now leads to the parsed one.
    SetupPage *Root = Page(0);
    UINT32 Links = 0;
    for (UINT32 C = 0; C < Root->ControlCount; C++) {
      SetupControl *Link = ControlOf(Root, C);
      if (UINT64(Link->Opcode) == 0) continue;
      Links++;
      EXPECT_EQ(UINT32(Link->DestinationPage), First);
    }
    EXPECT_EQ(Links, 1u);
    ExpectOpcodesInsidePackage(A);
    SetupPage *B = PageOfForm(Handles[0], 0x200);
    ASSERT_NE(B, nullptr);
    UINT32 Texts = 0;
    for (UINT32 C = 0; C < B->ControlCount; C++) Texts += ControlOf(B, C)->Type == ControlTypeText;
    EXPECT_EQ(Texts, Grown ? 1u : 0u);
    UINT32 Count = 0;
    for (UINT32 N = 1; N < PageTable->Count; N++) Count += Page(N)->FormId == 0x100;
    EXPECT_EQ(Count, 1u);
    EXPECT_EQ(StoredDynamicPageCount(), 0u);
  }

  std::vector<EFI_HII_HANDLE> Handles;
  setupdata::SetupDataModel Model_;
};

TEST_F(SetupBuilderTest, AnUnchangedPackageIsTakenFromTheSectionAndDynamicPageCountIsZero) {
  Bytes Forms = SectionFormSet();
  Boot({ListOf(kSectionSet, Forms)}, {ListOf(kSectionSet, Forms)});
  ASSERT_EQ(ParseSetupData(), EFI_SUCCESS);
  EXPECT_EQ(StoredDynamicPageCount(), 0u);
  EXPECT_EQ(BuilderLists()->DynamicPageCount, 0u);

  ASSERT_NE(PageTable, nullptr);
  EXPECT_NE(PageTable, SectionPageTable);
  EXPECT_EQ(PageTable->Count, Model_.Pages.size());
  UINT32 First = 0, Second = 0;
  SetupPage *A = PageOfForm(Handles[0], 0x100, &First);
  SetupPage *B = PageOfForm(Handles[0], 0x200, &Second);
  ASSERT_NE(A, nullptr);
  ASSERT_NE(B, nullptr);
  EXPECT_EQ(B->ParentPage, First);
  ExpectOpcodesInsidePackage(A);
  ExpectOpcodesInsidePackage(B);
  // The section's records now point at the live opcodes.
  SetupControl *OneOf = ControlOf(A, 0);
  ASSERT_NE(OneOf->Opcode, 0u);
  EXPECT_EQ(*(const UINT8 *)(UINTN)OneOf->Opcode, EFI_IFR_ONE_OF_OP);
  EXPECT_EQ(UINT64(OneOf->HiiHandle), (UINT64)(UINTN)Handles[0]);
  SetupVariable *Store = GetSetupVariable(OneOf->VariableIndex);
  ASSERT_NE(Store, nullptr);
  EXPECT_EQ(UINT64(Store->HiiHandle), (UINT64)(UINTN)Handles[0]);
  // The REF on the first form leads to the second.
  SetupControl *Ref = ControlOf(A, 1);
  EXPECT_EQ(Ref->Type, ControlTypeRef);
  EXPECT_EQ(Ref->DestinationPage, Second);

  // The root page: its link names the REF of the engine's own formset that carries the
  // formset's title and help.
  SetupPage *Root = Page(0);
  ASSERT_NE(Root, nullptr);
  EXPECT_EQ(UINT64(Root->HiiHandle), 0u);
  bool Linked = false;
  for (UINT32 C = 0; C < Root->ControlCount; C++) {
    SetupControl *Link = ControlOf(Root, C);
    if (Link->Opcode == 0) continue;
    const UINT8 *Op = (const UINT8 *)(UINTN)Link->Opcode;
    ASSERT_GE(Op, BuilderLists()->EngineFormSet + ENGINE_FORMSET_HEADER);
    ASSERT_LE(Op + ENGINE_REF_SIZE, BuilderLists()->EngineFormSet + BuilderLists()->EngineFormSetSize);
    EXPECT_EQ(Op[0], EFI_IFR_REF_OP);
    EXPECT_EQ(Op[1], ENGINE_REF_SIZE);
    EXPECT_EQ(Op[2] | (Op[3] << 8), 0x10);
    EXPECT_EQ(Op[4] | (Op[5] << 8), 0x12);
    EXPECT_EQ(UINT64(Link->HiiHandle), (UINT64)(UINTN)Handles[0]);
    EXPECT_EQ(Link->DestinationPage, First);
    Linked = true;
  }
  EXPECT_TRUE(Linked);
  // The engine's own formset carries the header's GUID where a FORM_SET holds it.
  EXPECT_EQ(memcmp(BuilderLists()->EngineFormSet + 6, &Model_.EngineFormSetGuid, sizeof(EFI_GUID)), 0);

  // A second run starts again from the section and gives the same lists.
  const UINT32 Pages = PageTable->Count;
  ASSERT_EQ(ParseSetupData(), EFI_SUCCESS);
  EXPECT_EQ(PageTable->Count, Pages);
  EXPECT_EQ(Hii->NotifyRegistrationCount(), 3u);
}

// The live package differs from the one the section was made from: its formset is parsed.
TEST_F(SetupBuilderTest, APackageOfTheSameLengthButOtherContentIsParsedFromThePackage) {
  Bytes Live = SectionFormSet(0x1F);
  ASSERT_EQ(Live.size(), SectionFormSet().size());
  Boot({ListOf(kSectionSet, SectionFormSet())}, {ListOf(kSectionSet, Live)});
  ExpectParsed(false);
}

TEST_F(SetupBuilderTest, AGrownPackageIsParsedFromThePackage) {
  Boot({ListOf(kSectionSet, SectionFormSet())}, {ListOf(kSectionSet, SectionFormSet(0x1F, true))});
  ExpectParsed(true);
}

TEST_F(SetupBuilderTest, ASectionControlWhoseOpcodeOffsetLiesOutsideTheLivePackageIsNeverMapped) {
  Bytes Forms = SectionFormSet();
  // Point the first control of a formset page far past its package.
  auto Corrupt = [](Bytes &Section, const setupdata::SetupDataModel &Model) {
    const UINT32 Blob = setup_test::Read32(Section, 0x30);
    for (const setupdata::ControlRecord &C : Model.Controls) {
      if (C.Opcode == 0 || C.Page == 0) continue;
      const UINT64 At = 16 + (UINT64)Blob + C.BlobOffset + 0x28;
      for (int I = 0; I < 8; I++) Section[At + I] = I == 2 ? 0x10 : 0;  // offset 0x100000
      return;
    }
    ADD_FAILURE() << "no control with an opcode";
  };
  Boot({ListOf(kSectionSet, Forms)}, {ListOf(kSectionSet, Forms)}, Corrupt);
  ASSERT_EQ(ParseSetupData(), EFI_SUCCESS);
  SetupPage *A = PageOfForm(Handles[0], 0x100);
  ASSERT_NE(A, nullptr);
  ExpectOpcodesInsidePackage(A);
  EXPECT_EQ(*(const UINT8 *)(UINTN)ControlOf(A, 0)->Opcode, EFI_IFR_ONE_OF_OP);
}

TEST_F(SetupBuilderTest, AFormsetOutsideTheSectionIsParsedCountedAndItsRefsResolved) {
  Bytes Forms = SectionFormSet();
  Boot({ListOf(kSectionSet, Forms)}, {ListOf(kSectionSet, Forms), ListOf(kDynamicSet, DynamicFormSet())});
  ASSERT_EQ(ParseSetupData(), EFI_SUCCESS);
  EXPECT_EQ(StoredDynamicPageCount(), 1u);
  EXPECT_EQ(PageTable->Count, Model_.Pages.size() + 2);

  UINT32 Own = 0, Target = 0;
  SetupPage *Holder = PageOfForm(Handles[1], 0x300, &Own);
  ASSERT_NE(Holder, nullptr);
  ASSERT_NE(PageOfForm(Handles[1], 0x301, &Target), nullptr);
  ASSERT_GE(Holder->ControlCount, 2u);
  // A REF3 with a zero formset GUID resolves within its own formset.
  EXPECT_EQ(ControlOf(Holder, 0)->DestinationPage, Target);
  // A REF4 whose device path matches no page leads to its own page.
  EXPECT_EQ(ControlOf(Holder, 1)->DestinationPage, Own);
  // Not a REF: refused.
  SetupControl *Text = ControlOf(Page(Target), 0);
  EXPECT_EQ(ResolveRefTarget(Page(Target), Text), EFI_INVALID_PARAMETER);
}

TEST_F(SetupBuilderTest, AFormsetMissingFromTheDatabaseKeepsItsSectionPagesWithoutAHandle) {
  Boot({ListOf(kSectionSet, SectionFormSet())}, {});
  ASSERT_EQ(ParseSetupData(), EFI_SUCCESS);
  EXPECT_EQ(StoredDynamicPageCount(), 0u);
  ASSERT_EQ(PageTable->Count, Model_.Pages.size());
  for (UINT32 N = 1; N < PageTable->Count; N++) EXPECT_EQ(UINT64(Page(N)->HiiHandle), 0u);
  // The root link of the absent formset leads nowhere instead of to a zero-filled REF.
  SetupPage *Root = Page(0);
  for (UINT32 C = 0; C < Root->ControlCount; C++) EXPECT_EQ(UINT64(ControlOf(Root, C)->Opcode), 0u);
}

// Variable 0 is the main "Setup" store, and 0 is also the variable index of controls
// without storage. A formset whose pages come first but that holds only such controls (a
// text, a real-time-clock date, a question on a varstore id 1 of its own) must not claim
// variable 0: the formset that declares the "Setup" store does.
TEST_F(SetupBuilderTest, TheMainSetupVariableGoesToTheFormsetDeclaringItNotToTheFirstFormsetWithAText) {
  const EFI_GUID kSetupStore = gSetupVariableGuid;
  IfrWriter Other;
  Other.FormSet(kOtherSet, 0x10, 0x12);
  Other.VarStore(kStore, 1, 8, "Store");
  Other.Form(0x100, 0x11);
  Other.Text(0x14, 0x15, 0);
  Other.Date(Q(6, 0, 0), QF_DATE_STORAGE_TIME);
  Other.CheckBox(Q(7, 1, 2), 0);
  Other.End();
  Other.End();
  IfrWriter Main;
  Main.FormSet(kSectionSet, 0x16, 0x17);
  Main.VarStore(kSetupStore, 1, 452, "Setup");
  Main.Form(0x200, 0x18);
  Main.Text(0x14, 0x15, 0);
  Main.CheckBox(Q(8, 1, 3), 0);
  Main.End();
  Main.End();
  const Bytes OtherList = ListOf(kOtherSet, hiibuild::FormPackage(Other.Finish()));
  const Bytes MainList = ListOf(kSectionSet, hiibuild::FormPackage(Main.Finish()));
  Boot({OtherList, MainList}, {OtherList, MainList});
  ASSERT_EQ(ParseSetupData(), EFI_SUCCESS);
  EXPECT_EQ(StoredDynamicPageCount(), 0u);  // both taken from the section

  SetupPage *OtherPage = PageOfForm(Handles[0], 0x100);
  SetupPage *MainPage = PageOfForm(Handles[1], 0x200);
  ASSERT_NE(OtherPage, nullptr);
  ASSERT_NE(MainPage, nullptr);
  UINT32 First = 0;
  for (UINT32 N = 1; N < PageTable->Count && First == 0; N++) First = Page(N)->HiiHandle != 0 ? N : 0;
  EXPECT_EQ(Page(First), OtherPage);  // the storeless controls are met first
  const SetupControl *Switch = ControlOf(MainPage, 1);
  ASSERT_EQ(Switch->Type, ControlTypeCheckbox);
  ASSERT_EQ(Switch->VariableIndex, 0u);
  SetupVariable *Setup = GetSetupVariable(0);
  ASSERT_NE(Setup, nullptr);
  EXPECT_EQ(memcmp(&Setup->Guid, &kSetupStore, sizeof(EFI_GUID)), 0);
  EXPECT_EQ(UINT64(Setup->HiiHandle), (UINT64)(UINTN)Handles[1]);
  // The other formset's own store of varstore id 1 is its own variable.
  const SetupControl *OtherSwitch = ControlOf(OtherPage, 2);
  ASSERT_NE(OtherSwitch->VariableIndex, 0u);
  SetupVariable *Own = GetSetupVariable(OtherSwitch->VariableIndex);
  ASSERT_NE(Own, nullptr);
  EXPECT_EQ(UINT64(Own->HiiHandle), (UINT64)(UINTN)Handles[0]);
}

TEST_F(SetupBuilderTest, ResetRestoresTheSectionsListsAndUnregistersTheNotifications) {
  Bytes Forms = SectionFormSet();
  Boot({ListOf(kSectionSet, Forms)}, {ListOf(kSectionSet, Forms)});
  OffsetTable *SectionPages = PageTable;
  OffsetTable *SectionVariables = VariableTable;
  ASSERT_EQ(ParseSetupData(), EFI_SUCCESS);
  EXPECT_EQ(Hii->NotifyRegistrationCount(), 3u);
  EXPECT_EQ(ResetSetupData(), EFI_SUCCESS);
  EXPECT_EQ(PageTable, SectionPages);
  EXPECT_EQ(VariableTable, SectionVariables);
  EXPECT_EQ(FormSetList, nullptr);
  EXPECT_EQ(Hii->NotifyRegistrationCount(), 0u);
  SetupPage *Root = nullptr;
  ASSERT_EQ(GetPageRecord(0, &Root), EFI_SUCCESS);  // the section's own root page again
}

TEST_F(SetupBuilderTest, SectionPagesBehindAReparsedFormsetKeepTheirLinksWhenTheirNumbersMove) {
  Bytes Other = SectionFormSet(0x11, false, false, kOtherSet, 0x500);
  // The first formset gained a form: its parsed pages outnumber the section's.
  Boot({ListOf(kSectionSet, SectionFormSet()), ListOf(kOtherSet, Other)},
       {ListOf(kSectionSet, SectionFormSet(0x1F, false, true)), ListOf(kOtherSet, Other)});
  ASSERT_EQ(ParseSetupData(), EFI_SUCCESS);
  ASSERT_NE(PageOfForm(Handles[0], 0x2FF), nullptr);
  UINT32 First = 0, Second = 0;
  SetupPage *A = PageOfForm(Handles[1], 0x500, &First);
  SetupPage *B = PageOfForm(Handles[1], 0x200, &Second);
  ASSERT_NE(A, nullptr);
  ASSERT_NE(B, nullptr);
  EXPECT_EQ(First, 4u);  // three parsed pages before it
  EXPECT_EQ(UINT32(A->PageNumber), First);
  EXPECT_EQ(UINT32(B->ParentPage), First);
  EXPECT_EQ(UINT32(ControlOf(A, 1)->DestinationPage), Second);
  EXPECT_EQ(UINT32(ControlOf(A, 0)->Page), First);
  ExpectOpcodesInsidePackage(A);
  // The root page's link to the moved page follows it.
  SetupPage *Root = Page(0);
  bool Linked = false;
  for (UINT32 C = 0; C < Root->ControlCount; C++) {
    SetupControl *Link = ControlOf(Root, C);
    if (UINT64(Link->HiiHandle) == (UINT64)(UINTN)Handles[1] && Link->Opcode != 0) {
      EXPECT_EQ(UINT32(Link->DestinationPage), First);
      Linked = true;
    }
  }
  EXPECT_TRUE(Linked);
}

TEST_F(SetupBuilderTest, ATopLevelTabFormGetsARootRefNamingItsPageAndTitle) {
  Bytes Tab = SectionFormSet(0x11, false, false, TopLevelTabFormSetGuid, 0x2713);
  Boot({ListOf(TopLevelTabFormSetGuid, Tab)}, {ListOf(TopLevelTabFormSetGuid, Tab)});
  ASSERT_EQ(ParseSetupData(), EFI_SUCCESS);
  UINT32 Number = 0;
  ASSERT_NE(PageOfForm(Handles[0], 0x2713, &Number), nullptr);
  SetupPage *Root = Page(0);
  const SetupControl *Ref = nullptr;
  for (UINT32 C = 0; C < Root->ControlCount; C++) {
    const SetupControl *Control = ControlOf(Root, C);
    const UINT8 *Op = (const UINT8 *)(UINTN)UINT64(Control->Opcode);
    if (Op >= BuilderLists()->RootRefBuffer && Op < BuilderLists()->RootRefBuffer + ROOT_REF_BUFFER_SIZE) Ref = Control;
  }
  ASSERT_NE(Ref, nullptr);
  EXPECT_EQ(Ref->Type, ControlTypeRef);
  EXPECT_EQ(UINT32(Ref->DestinationPage), Number);
  EXPECT_EQ(UINT64(Ref->HiiHandle), (UINT64)(UINTN)Handles[0]);
  const UINT8 *Op = (const UINT8 *)(UINTN)UINT64(Ref->Opcode);
  EXPECT_EQ(Op[0], EFI_IFR_REF_OP);
  EXPECT_EQ(Op[2] | (Op[3] << 8), 0x11);  // the page's title
  EXPECT_EQ(FormParseWork()->RootRefCount, 2u);  // the section's top page and this REF
}

TEST_F(SetupBuilderTest, ControlDefaultsGoToEachQuestionsOffsetFromTheSelectedDefault) {
  Bytes Forms = SectionFormSet();
  Boot({ListOf(kSectionSet, Forms)}, {ListOf(kSectionSet, Forms)});
  ASSERT_EQ(ParseSetupData(), EFI_SUCCESS);
  SetupControl *OneOf = ControlOf(PageOfForm(Handles[0], 0x100), 0);
  const UINT32 Store = OneOf->VariableIndex;
  ASSERT_NE(Store, 0u);
  struct Case {
    UINTN Selector;
    UINT8 Expected;
  } Cases[] = {{0, 3}, {DEFAULTS_SELECTOR_MANUFACTURING, 5}};
  for (const Case &C : Cases) {
    VarCacheEntry *Defaults = nullptr;
    ASSERT_EQ(ComputeControlDefaults(&Defaults, C.Selector), EFI_SUCCESS);
    ASSERT_NE(Defaults, nullptr);
    EXPECT_EQ(CurrentValues, nullptr);  // the cache being edited is left alone
    UINT8 Value = 0xEE;
    ASSERT_EQ(AccessCacheValue(FALSE, Defaults, Store, 0, 1, &Value), EFI_SUCCESS);
    EXPECT_EQ(Value, C.Expected) << C.Selector;
    FreeVarCacheArray(&Defaults);
  }
}

TEST_F(SetupBuilderTest, ReloadParsesAgainRebuildsTheCacheAndWidensAShortPasswordRecord) {
  Bytes Forms = SectionFormSet(0x11, false, false, kSectionSet, 0x100, true);
  // The live formset belongs to a config driver, which sees the reload's callbacks.
  emu::EmuConfigDriver Driver(*Hii, kDriverGuid);
  Driver.AddBufferStore(kStore, u"Store", Bytes(8, 0));
  Boot({ListOf(kSectionSet, Forms)}, {});
  ASSERT_EQ(Driver.RegisterPackageList(ListOf(kSectionSet, Forms)), EFI_SUCCESS);
  SetupVariable *Password = GetSetupVariable(VAR_INDEX_PASSWORD);
  ASSERT_NE(Password, nullptr);
  UINT8 Stored[80];
  memset(Stored, 0x41, sizeof(Stored));
  EFI_GUID Guid = Password->Guid;
  ASSERT_EQ(gRT->SetVariable(Password->Name, &Guid, 7, sizeof(Stored), Stored), EFI_SUCCESS);

  Driver.ClearCalls();
  ASSERT_EQ(ReloadSetupData(), EFI_SUCCESS);
  EXPECT_NE(PageTable, SectionPageTable);
  EXPECT_NE(CurrentValues, nullptr);
  // Every interactive question is called with FORM_OPEN, then RETRIEVE.
  ASSERT_EQ(Driver.Callbacks().size(), 2u);
  EXPECT_EQ(Driver.Callbacks()[0].Action, EFI_BROWSER_ACTION_FORM_OPEN);
  EXPECT_EQ(Driver.Callbacks()[1].Action, EFI_BROWSER_ACTION_RETRIEVE);
  EXPECT_EQ(Driver.Callbacks()[1].QuestionId, 3);
  EXPECT_NE(StdDefaultValues, nullptr);  // the defaults caches were built again
  EXPECT_EQ(InitialValues, nullptr);

  UINT8 After[100] = {};
  UINTN Size = sizeof(After);
  ASSERT_EQ(gRT->GetVariable(Password->Name, &Guid, nullptr, &Size, After), EFI_SUCCESS);
  ASSERT_EQ(Size, 81u);
  EXPECT_EQ(memcmp(After, Stored, sizeof(Stored)), 0);
  EXPECT_EQ(After[80], 0);
}

#ifdef AM4_BOARD_FV
class DemoBoardBuilderTest : public DemoSessionFixture {
 protected:
  DemoBoardBuilderTest() : DemoSessionFixture(DemoStart::Started) {}  // the driver as its entry left it
};

TEST_F(DemoBoardBuilderTest, EveryBoardFormsetComesFromTheSectionWithItsOpcodesInTheLivePackages) {
  const UINT32 SectionPages = SectionPageTable->Count;
  ASSERT_EQ(ParseSetupData(), EFI_SUCCESS);
  UINT64 Count = ~0ULL;
  UINTN Size = sizeof(Count);
  EFI_GUID Guid = DynamicPageCountGuid;
  ASSERT_EQ(gRT->GetVariable((CHAR16 *)u"DynamicPageCount", &Guid, nullptr, &Size, &Count), EFI_SUCCESS);
  EXPECT_EQ(Count, 0u);
  EXPECT_EQ(PageTable->Count, SectionPages);
  UINT32 WithHandle = 0;
  for (UINT32 N = 1; N < PageTable->Count; N++) {
    SetupPage *Page = nullptr;
    ASSERT_EQ(GetPageRecord(N, &Page), EFI_SUCCESS);
    if (Page->HiiHandle == 0) continue;
    WithHandle++;
    const FormSetEntry *Entry = nullptr;
    for (UINT32 I = 0; I + 1 < FormSetCount; I++)
      if ((UINT64)(UINTN)FormSetList[I].HiiHandle == Page->HiiHandle) Entry = &FormSetList[I];
    ASSERT_NE(Entry, nullptr);
    const UINT32 Length = Entry->FormPackage[0] | (Entry->FormPackage[1] << 8) | (Entry->FormPackage[2] << 16);
    for (UINT32 C = 0; C < Page->ControlCount; C++) {
      const SetupControl *Control = (const SetupControl *)(ControlBlob + Page->ControlOffsets[C]);
      EXPECT_EQ((UINTN)Control % 8, 0u);
      const UINT64 Op = Control->Opcode;
      const UINT16 Holder = Control->Page;
      if (Op == 0) continue;
      EXPECT_GE(Op, (UINT64)(UINTN)Entry->FormPackage);
      EXPECT_LT(Op, (UINT64)(UINTN)(Entry->FormPackage + Length));
      EXPECT_EQ(Holder, N);
    }
  }
  EXPECT_EQ(WithHandle, PageTable->Count - 1);
  // The root page's links lead to pages of their own formsets.
  SetupPage *Root = nullptr;
  ASSERT_EQ(GetPageRecord(0, &Root), EFI_SUCCESS);
  UINT32 Links = 0;
  for (UINT32 C = 0; C < Root->ControlCount; C++) {
    const SetupControl *Link = (const SetupControl *)(ControlBlob + Root->ControlOffsets[C]);
    if (Link->Opcode == 0) continue;
    Links++;
    SetupPage *Target = nullptr;
    ASSERT_EQ(GetPageRecord(Link->DestinationPage, &Target), EFI_SUCCESS);
    EXPECT_EQ(Target->PageNumber, Link->DestinationPage);
    const UINT64 TargetHandle = Target->HiiHandle, LinkHandle = Link->HiiHandle;  // packed fields
    EXPECT_EQ(TargetHandle, LinkHandle);
  }
  EXPECT_GT(Links, 0u);
}
#endif

}  // namespace
