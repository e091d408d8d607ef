// The list rows of a form page: a boot-order list control expands into one row per visible
// boot device, numbered without gaps, each row editing its own place of "BootOrder" in the
// variable cache; opening the form again replaces the rows in place and adds no strings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "boot/BootOptions.h"
#include "efi/Guids.h"
#include "efi/Ifr.h"
#include "gui/core/GuiItem.h"
#include "gui/core/GuiItemEvents.h"
#include "gui/core/GuiItemLists.h"
#include "gui/core/GuiItemWidgets.h"
#include "setup_model/ControlValue.h"
#include "setup_model/HelperLib.h"
#include "setup_model/HiiStrings.h"
#include "setup_model/Ifr.h"
#include "setup_model/LanguageTable.h"
#include "setup_model/SetupBuilder.h"
#include "setup_model/SetupData.h"
#include "setup_model/VarCache.h"
#include "tests/common/GuiItemTrees.h"
#include "tests/common/HiiVolumeFixture.h"
#include "tests/common/StringPackages.h"
#include "tests/setup_model/IfrTestSupport.h"
#include "tools/hiibuild/IfrWriter.h"
#include "tools/hiibuild/PackageList.h"
#include "tools/hiibuild/StringPackage.h"
#include "tools/setupdata/SetupDataGen.h"

namespace {

using hiibuild::Bytes;
using hiibuild::IfrValue;
using hiibuild::IfrWriter;
using setuptest::Q;

// The form set and its package list share this GUID, while the engine's strings are a separate
// package list under their own GUID and handle.
const EFI_GUID kListSet = {0x6A7B8C9D, 0x1357, 0x2468, {1, 3, 5, 7, 2, 4, 6, 8}};
const EFI_GUID kEngineStrings = {0x7B8C9DAE, 0x1357, 0x2468, {8, 6, 4, 2, 7, 5, 3, 1}};
constexpr UINT16 kCountStore = 1, kOrderStore = 2;
constexpr UINT16 kCountQuestion = 1, kOrderQuestion = 2;

// The variable that counts the list's entries: the boot devices ("BootNowCount", which has
// a special-control record of its own) or the boot options ("BootManager", given one).
struct ListKind {
  const char *Case;
  const EFI_GUID *Guid;
  const char *Name;
  // True when the generator has to be given a special-control record for the count's variable.
  bool AddRecord;
};
const ListKind kBootDevices = {"BootDevices", &gBootNowCountVariableGuid, "BootNowCount", false};
const ListKind kBootOptions = {"BootOptions", &gDisabledDevsGuid, "BootManager", true};

// Form 0x100: the count (a one-of on the count's variable) and the boot-order list: a
// one-of on "BootOrder" under a condition that compares the count with 0xFFFF.
Bytes ListFormSet(const ListKind &Kind) {
  // Builds the form set's IFR and wraps it as a form package. The order matters: each End closes
  // the innermost open scope, so the last four close the one-of, the condition, the form and the
  // form set.
  IfrWriter w;
  w.FormSet(kListSet, 0x10, 0x11);
  w.VarStore(*Kind.Guid, kCountStore, 2, Kind.Name);
  // Six bytes hold three UINT16 boot numbers, one for each device the fixture sets up.
  w.VarStore(gEfiGlobalVariableGuid, kOrderStore, 6, "BootOrder");
  w.Form(0x100, 0x12);
  w.OneOf(Q(kCountQuestion, kCountStore, 0), EFI_IFR_NUMERIC_SIZE_2);
  w.OneOfOption(0x13, EFI_IFR_OPTION_DEFAULT, IfrValue::U16(3));
  w.End();
  w.SuppressIf();
  // In the control itself the compared value is 0xFFFF. Each entry made from it compares with its
  // own device's index instead, which the tests read back with GetConditionValue.
  w.EqIdVal(kCountQuestion, 0xFFFF);
  w.OneOf(Q(kOrderQuestion, kOrderStore, 0), EFI_IFR_NUMERIC_SIZE_2);
  w.OneOfOption(0x13, 0, IfrValue::U16(0));
  w.End();
  w.End();
  w.End();
  w.End();
  return hiibuild::FormPackage(w.Finish());
}

// The list's prompt (string 0x40 + question) is a format with the entry number; what else
// looks like a format stays text.
Bytes ListPackageList(const ListKind &Kind) {
  hiibuild::StringPackageWriter Strings("en-US");
  // Gives each id a text, so no lookup comes back empty: id 0x10 is 16 and becomes "SQ". Ids 26
  // apart share a text, so these serve as filler and not to tell ids apart.
  for (UINT16 Id = 0x10; Id < 0x50; Id++) Strings.Set(Id, u"S" + std::u16string(1, (char16_t)('A' + Id % 26)));
  // Written after the loop, because id 0x42 lies inside its range and would otherwise be
  // overwritten with filler.
  Strings.Set(0x40 + kOrderQuestion, u"Boot Option #%d (%s)");
  return hiibuild::PackageList(kListSet, {ListFormSet(Kind), Strings.Build()});
}

class GuiItemListsTest : public HiiVolumeFixture {
 protected:
  // Builds the whole chain in the order it depends on: strings and variables, the generated setup
  // data section, the registered package list, the parsed pages, the variable cache, and last the
  // item tree. Kind must be set before this runs.
  void SetUp() override {
    HiiVolumeFixture::SetUp();
    static const CHAR16 *const Codes[] = {u"en-US"};
    SetLanguageTableCodes(Codes, 1);
    // The engine's strings: "Disabled" is string 6.
    const std::vector<UINT8> Engine =
        BuildStringPackageList(kEngineStrings, {{"en-US", {u"a", u"b", u"c", u"d", u"e", u"Disabled"}}});
    ASSERT_EQ(Hii->Database()->NewPackageList(Hii->Database(), (const EFI_HII_PACKAGE_LIST_HEADER *)Engine.data(),
                                              nullptr, &EngineHiiHandle),
              EFI_SUCCESS);
    // Three boot devices; the second is hidden (the stored order keeps it last).
    Options[0] = {1, 1, First, nullptr, 0, nullptr, 0, 0, 0, nullptr};
    // Bit 8 of the attributes is what hides the device; a later test drops it to make the device
    // show.
    Options[1] = {2, 1 | 8, Hidden, nullptr, 0, nullptr, 0, 0, 0, nullptr};
    Options[2] = {5, 1, Net, nullptr, 0, nullptr, 0, 0, 0, nullptr};
    BootOptionList = Options;
    BootOptionCount = 3;
    // The option value that stands for "Disabled"; it comes back as the last option of each entry.
    BootOrderDisabledMarker = 0xFF00;
    const UINT16 Order[3] = {1, 5, 2};
    const UINT16 Devices = 3;
    ASSERT_EQ(gRT->SetVariable(const_cast<CHAR16 *>(u"BootOrder"), &gEfiGlobalVariableGuid, 7, sizeof(Order),
                               const_cast<UINT16 *>(Order)),
              EFI_SUCCESS);
    // Widens the name character by character, which is enough for these ASCII names.
    const std::u16string CountName(Kind.Name, Kind.Name + std::char_traits<char>::length(Kind.Name));
    ASSERT_EQ(gRT->SetVariable(const_cast<CHAR16 *>(CountName.c_str()), const_cast<EFI_GUID *>(Kind.Guid), 2,
                               sizeof(Devices), const_cast<UINT16 *>(&Devices)),
              EFI_SUCCESS);

    setupdata::Options Opts;
    if (Kind.AddRecord) {
      setupdata::SpecialControl Record;
      Record.VarStoreGuid = *Kind.Guid;
      Opts.SpecialControls.push_back(Record);
    }
    setupdata::SetupDataModel Model;
    std::vector<std::string> Warnings;
    std::string Error;
    // The data are generated from the same package list that is registered with the HII database
    // below; pages are matched to forms by it, so the two must not differ.
    ASSERT_TRUE(setupdata::Generate({{"list", ListPackageList(Kind)}}, Opts, &Model, &Warnings, &Error)) << Error;
    Bytes Section;
    ASSERT_TRUE(setupdata::Serialize(Model, &Section, &Error)) << Error;
    Volume->AddSection(Section);
    ASSERT_EQ(LoadSetupDataSection(Volume->ImageHandle()), EFI_SUCCESS);
    ProgressBarState *State = nullptr;
    ASSERT_EQ(MapSetupDataHeader(&State), EFI_SUCCESS);
    const Bytes List = ListPackageList(Kind);
    ASSERT_EQ(Hii->Database()->NewPackageList(Hii->Database(), (const EFI_HII_PACKAGE_LIST_HEADER *)List.data(),
                                              nullptr, &Handle),
              EFI_SUCCESS);
    ASSERT_EQ(LocateHiiProtocols(), EFI_SUCCESS);
    ASSERT_EQ(ParseSetupData(), EFI_SUCCESS);
    // The cache takes its values from the variables, so "BootOrder" and the count had to be stored
    // before this call.
    BuildVariableCache(nullptr);
    for (UINT32 N = 1; PageTable != nullptr && N < PageTable->Count; N++) {
      SetupPage *Record = nullptr;
      // Recognises the form's page by the handle of the package list just registered, so its page
      // number needn't be known.
      if (GetPageRecord(N, &Record) == EFI_SUCCESS && Record->HiiHandle == (UINT64)(UINTN)Handle) Page = Record;
    }
    // Must stop the set-up here, as the lines below read the page record.
    ASSERT_NE(Page, nullptr);
    // The form's tree: a root and its form content with one row per control.
    Root = NewGuiItem();
    Root->WidgetKind = GuiKindPageContainer;
    Root->Data = NewGuiItemData(GuiSourceEngine, GuiRoleFormRoot, Page);
    Content = NewGuiItem();
    Content->WidgetKind = GuiKindVerticalList;
    Content->Data = NewGuiItemData(GuiSourceEngine, GuiRoleFormContent, Page);
    AppendGuiItem(Root, Content);
    AppendPageControlRows(Content, Page->PageNumber);
    Trees.push_back(Root);
  }
  void TearDown() override {
    // The rows refer to controls and list entries of the setup model, so they go before the base
    // class takes that down.
    FreeGuiItemTrees(&Trees);
    BootOptionList = nullptr;  // the test's own array
    BootOptionCount = 0;
    HiiVolumeFixture::TearDown();
    EngineHiiHandle = nullptr;
  }

  std::vector<GuiItem *> Rows() const {
    std::vector<GuiItem *> Out;
    for (GuiItem *Row = Content->FirstChild; Row != nullptr; Row = Row->NextSibling) Out.push_back(Row);
    return Out;
  }
  // A row's first child is its prompt, and the child after it the value. The text is copied, so
  // the fetched buffer can be freed at once.
  static std::u16string PromptOf(GuiItem *Row) {
    VOID *Text = nullptr;
    UINT32 Length = 0;
    if (EFI_ERROR(GetGuiItemText(GuiItemDataOf(Row->FirstChild), &Text, &Length))) return u"(none)";
    std::u16string Out(static_cast<CHAR16 *>(Text));
    FreeAndNull(&Text);
    return Out;
  }
  std::vector<std::u16string> Prompts() const {
    std::vector<std::u16string> Out;
    for (GuiItem *Row : Rows()) Out.push_back(PromptOf(Row));
    return Out;
  }
  // The strings of the formset's package list.
  size_t StringCount() const {
    // Counts the ids from 1 to 0x7FF that have an en-US text. Ids beyond that range would not be
    // noticed.
    size_t Count = 0;
    std::u16string Text;
    for (UINT32 Id = 1; Id < 0x800; Id++) Count += Hii->LookupString(Handle, "en-US", (EFI_STRING_ID)Id, &Text);
    return Count;
  }
  // Reads the edited order from the cache, three UINT16 in 6 bytes; the stored variable is read
  // separately where a test needs both.
  std::vector<UINT16> CachedOrder() const {
    std::vector<UINT16> Order(3);
    EXPECT_EQ(GetVariableValue(VAR_INDEX_BOOT_ORDER, 0, 6, Order.data(), FALSE), EFI_SUCCESS);
    return Order;
  }

  ListKind Kind = kBootDevices;
  CHAR16 First[8] = u"Demo OS";
  CHAR16 Hidden[7] = u"Hidden";
  CHAR16 Net[8] = u"Network";
  BootOption Options[3] = {};
  EFI_HII_HANDLE Handle = nullptr;
  SetupPage *Page = nullptr;
  GuiItem *Root = nullptr;
  GuiItem *Content = nullptr;
  std::vector<GuiItem *> Trees;
};

class GuiItemListKindsTest : public GuiItemListsTest, public ::testing::WithParamInterface<ListKind> {
 protected:
  void SetUp() override {
    // Has to come before the base set-up, which builds the form, the count's variable and the
    // setup data from Kind.
    Kind = GetParam();
    GuiItemListsTest::SetUp();
  }
};

INSTANTIATE_TEST_SUITE_P(Counts, GuiItemListKindsTest, ::testing::Values(kBootDevices, kBootOptions),
                         [](const ::testing::TestParamInfo<ListKind> &Info) { return std::string(Info.param.Case); });

TEST_P(GuiItemListKindsTest, ABootOrderListGivesOneRowPerVisibleEntryNumberedWithoutAGap) {
  ASSERT_EQ(Rows().size(), 2u) << "before the first opening: the count's row and the list control's own";
  // Taken before the rebuild, so the comparison also shows that the count's own row keeps its
  // prompt.
  const std::u16string Count = PromptOf(Rows()[0]);
  RebuildDynamicPageItems(Root, Page);
  EXPECT_EQ(GuiNavigationState().ListRowsRebuiltFlag, 1);
  EXPECT_EQ(Root->DirtyLevel, GuiDirtyRebuild);
  // Only "#%d" is filled in; "(%s)" stays in the text as it is. The numbers are 1 and 2 although
  // the visible devices have indexes 0 and 2.
  const std::vector<std::u16string> Expected = {Count, u"Boot Option #1 (%s)", u"Boot Option #2 (%s)"};
  EXPECT_EQ(Prompts(), Expected) << "the hidden device is neither shown nor counted";
  // Each entry compares its device's index, shows the visible options then "Disabled", and
  // its value is the option at its place of the order.
  std::vector<GuiItem *> R = Rows();
  // Indexes into the boot device array, with the hidden index 1 left out; Current holds the boot
  // numbers at the first two places of the order {1, 5, 2}.
  const UINT16 Devices[] = {0, 2};
  const UINT64 Current[] = {1, 5};
  for (size_t E = 0; E < 2; E++) {
    // Row 0 belongs to the count, so entry E sits in row E + 1.
    SetupControl *Entry = GuiRowControl(R[E + 1]);
    ASSERT_NE(Entry, nullptr);
    EXPECT_TRUE(IsListEntryCopy(Entry));
    EXPECT_EQ(GetConditionValue(Entry, nullptr), Devices[E]);
    GuiItemData *Value = GuiItemDataOf(R[E + 1]->FirstChild->NextSibling);
    ASSERT_NE(Value->Options, nullptr);
    ASSERT_EQ(Value->Options->Count, 3u);
    EXPECT_EQ(Value->Options->Entries[0].Value, 1u);
    EXPECT_EQ(Value->Options->Entries[1].Value, 5u);
    EXPECT_EQ(Value->Options->Entries[2].Value, 0xFF00u);
    std::u16string Disabled;
    // Looked up in the form's own package list, not the engine's: the text has to be present
    // there, since the option's id is resolved with the form's handle.
    EXPECT_TRUE(Hii->LookupString(Handle, "en-US", Value->Options->Entries[2].TextId, &Disabled));
    EXPECT_EQ(Disabled, u"Disabled");
    UINT64 Stored = 0;
    UINTN Offset = GetIfrVarOffset(reinterpret_cast<const UINT8 *>(static_cast<UINTN>(Entry->Opcode)), 7);
    // Each place takes one UINT16, so the first entry edits offset 0 and the second offset 2.
    EXPECT_EQ(Offset, E * 2);
    ASSERT_EQ(GetVariableValue(VAR_INDEX_BOOT_ORDER, Offset, 2, &Stored, FALSE), EFI_SUCCESS);
    EXPECT_EQ(Stored, Current[E]);
  }
}

TEST_F(GuiItemListsTest, ChoosingAnOptionInARowReordersTheCachedBootOrderOnly) {
  RebuildDynamicPageItems(Root, Page);
  ASSERT_EQ(Rows().size(), 3u);
  GuiItemData *Second = GuiItemDataOf(Rows()[2]->FirstChild->NextSibling);
  // The detail is an index into the row's options, not a boot number; index 0 leads to number 1.
  UINT32 DemoOs = 0;  // the first option: "Demo OS", number 1
  INT32 Event[4] = {GuiEventActivate, 0, 0, 0};
  HandleGuiItemEvent(reinterpret_cast<UINT64>(Second), Event, &DemoOs);
  // The order was {1, 5, 2}. Place 2 takes number 1, and place 1, which held it, takes the 5 that
  // was there, so no number is lost or doubled.
  EXPECT_EQ(CachedOrder(), (std::vector<UINT16>{5, 1, 2})) << "the two places swap";
  UINT16 Stored[3] = {};
  UINTN Size = sizeof(Stored);
  UINT32 Attributes = 0;
  ASSERT_EQ(gRT->GetVariable(const_cast<CHAR16 *>(u"BootOrder"), &gEfiGlobalVariableGuid, &Attributes, &Size, Stored),
            EFI_SUCCESS);
  EXPECT_EQ(std::vector<UINT16>(Stored, Stored + 3), (std::vector<UINT16>{1, 5, 2})) << "saving writes it, not the edit";
  // Opened again, the rows show the new order.
  RebuildDynamicPageItems(Root, Page);
  GuiItemData *First = GuiItemDataOf(Rows()[1]->FirstChild->NextSibling);
  UINT64 Value = 0;
  ASSERT_EQ(GetVariableValue(VAR_INDEX_BOOT_ORDER, 0, 2, &Value, FALSE), EFI_SUCCESS);
  EXPECT_EQ(Value, 5u);
  ASSERT_NE(First->Options, nullptr);
}

TEST_F(GuiItemListsTest, OpeningTheFormAgainReplacesTheRowsInPlaceAndAddsNoStrings) {
  RebuildDynamicPageItems(Root, Page);
  // Measured after the first expansion, which may add strings of its own; only the later ones must
  // add none.
  const size_t Strings = StringCount();
  const std::vector<std::u16string> Before = Prompts();
  std::vector<EFI_STRING_ID> Ids;
  for (GuiItem *Row : Rows()) Ids.push_back(GuiRowControl(Row)->PromptId);
  for (int Opening = 0; Opening < 3; Opening++) {
    // Makes the next opening see changed values, so the expansion really runs again instead of
    // finding nothing to do.
    ValuesChangedFlag = 1;  // a value edited in between
    RebuildDynamicPageItems(Root, Page);
    EXPECT_EQ(StringCount(), Strings) << Opening;
    EXPECT_EQ(Prompts(), Before) << Opening;
    std::vector<EFI_STRING_ID> Again;
    for (GuiItem *Row : Rows()) Again.push_back(GuiRowControl(Row)->PromptId);
    // The prompt ids stay the same too, so the entries reuse their strings instead of taking new
    // ids for equal text.
    EXPECT_EQ(Again, Ids) << Opening;
  }
  EXPECT_EQ(ValuesChangedFlag, 0) << "cleared by the expansion";
  // The rows stay linked both ways and keep their parent.
  std::vector<GuiItem *> R = Rows();
  for (size_t I = 0; I < R.size(); I++) {
    EXPECT_EQ(R[I]->Parent, Content);
    // The rows are spliced into the middle of a list, so a missed back link would only show when
    // walking in reverse.
    EXPECT_EQ(R[I]->PrevSibling, I == 0 ? nullptr : R[I - 1]);
  }
}

TEST_F(GuiItemListsTest, ALongerListGrowsTheRunAndAShorterOneShrinksIt) {
  RebuildDynamicPageItems(Root, Page);
  ASSERT_EQ(Rows().size(), 3u);
  const std::u16string Count = PromptOf(Rows()[0]);
  Options[1].Attributes = 1;  // the hidden device shows
  RebuildDynamicPageItems(Root, Page);
  EXPECT_EQ(Prompts(), (std::vector<std::u16string>{Count, u"Boot Option #1 (%s)", u"Boot Option #2 (%s)",
                                                    u"Boot Option #3 (%s)"}));
  // The count limits the list even though three devices exist; it is changed in the cache, which
  // is where the expansion reads it.
  const UINT16 One = 1;
  ASSERT_EQ(SetVariableValue(VAR_INDEX_BOOT_DEVICE_COUNT, 0, sizeof(One), &One), EFI_SUCCESS);
  RebuildDynamicPageItems(Root, Page);
  EXPECT_EQ(Prompts(), (std::vector<std::u16string>{Count, u"Boot Option #1 (%s)"}));
  const UINT16 Huge = 0xFFFF;  // more than the devices there are
  ASSERT_EQ(SetVariableValue(VAR_INDEX_BOOT_DEVICE_COUNT, 0, sizeof(Huge), &Huge), EFI_SUCCESS);
  RebuildDynamicPageItems(Root, Page);
  // The count's row and three entries: the number of rows is held to the devices present, so a
  // huge count can't run past the array.
  EXPECT_EQ(Rows().size(), 4u);
}

GuiItem *TheTab = nullptr;
std::vector<GuiItem *> Dropped;
// Returns the same tab for whatever page number is asked; the test has only one.
GuiItem *FindTheTab(UINT32) { return TheTab; }
VOID RecordDrop(GuiItem *Tab) { Dropped.push_back(Tab); }

TEST_F(GuiItemListsTest, RelinkingPointsTheListRowsAtNewEntriesAndKeepsTheTabPage) {
  RebuildDynamicPageItems(Root, Page);
  // Identifies the tree as this page's tab, as the relinking works on tabs and not on the tree the
  // test holds.
  GuiItemDataOf(Root)->PageNumber = static_cast<UINT16>(Page->PageNumber);
  GuiItemDataOf(Root)->FormId = Page->FormId;
  TheTab = Root;
  Dropped.clear();
  const GuiNavigationHooks Hooks = {nullptr, FindTheTab, nullptr, nullptr, nullptr, RecordDrop, nullptr, nullptr, nullptr};
  GuiSetNavigationHooks(&Hooks);
  const std::vector<std::u16string> Before = Prompts();
  std::vector<SetupControl *> Old;
  // Kept for comparing addresses only; after the relinking these entries may be gone and must not
  // be read.
  for (GuiItem *Row : Rows()) Old.push_back(GuiRowControl(Row));
  RelinkQuestionsToItems();
  EXPECT_TRUE(Dropped.empty());
  std::vector<GuiItem *> R = Rows();
  ASSERT_EQ(R.size(), 3u);
  // The count's row points at the page's own control, while the list rows get entries made from
  // the list control.
  EXPECT_EQ(GuiRowControl(R[0]), GetPageControl(Page->PageNumber, 0));
  for (size_t I = 1; I < R.size(); I++) {
    SetupControl *Entry = GuiRowControl(R[I]);
    EXPECT_TRUE(IsListEntryCopy(Entry));
    EXPECT_NE(Entry, Old[I]) << "a new entry in place of the last";
    // The prompt item holds a target of its own, so relinking has to update the row's children
    // along with the row.
    EXPECT_EQ(GuiItemDataOf(R[I]->FirstChild)->Target, Entry);
  }
  EXPECT_EQ(Prompts(), Before);
  // A row the page no longer has a control for: the tab page goes.
  GuiItem *Extra = NewGuiItem();
  // The row has no target control, and the page has none to give it, so the rows no longer match.
  Extra->Data = NewGuiItemData(GuiSourceEngine, GuiRoleControlRow, nullptr);
  AppendGuiItem(Content, Extra);
  RelinkQuestionsToItems();
  // The tab is reported exactly once. The hook only records it, so the tree still exists and
  // TearDown can free it.
  EXPECT_EQ(Dropped, std::vector<GuiItem *>{Root});
  GuiSetNavigationHooks(nullptr);
  TheTab = nullptr;
}

}  // namespace
