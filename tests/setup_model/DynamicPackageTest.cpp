// Form packages that change while setup runs: the queue and its simplification, a formset
// added, removed and replaced between passes with its page numbers and "DynamicPageCount"
// kept right, the shown page shown again, freed control slots, and the caches growing.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "boot/DriverState.h"
#include "boot/ImageEntry.h"
#include "efi/Ifr.h"
#include "emu/hii/EmuHii.h"
#include "setup_model/DynamicPackage.h"
#include "setup_model/FormParse.h"
#include "setup_model/HelperLib.h"
#include "setup_model/HiiStrings.h"
#include "setup_model/SetupBuilder.h"
#include "setup_model/SetupData.h"
#include "setup_model/VarCache.h"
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

// The two formset GUIDs also serve as package list GUIDs, because each test passes the same
// constant to ListOf that the form builder gives to FormSet. The stores have GUIDs of their own,
// so a formset and its variable cannot be mistaken for each other.
const EFI_GUID kSectionSet = {0x1C4D5E6F, 0x5555, 0x6666, {1, 1, 2, 2, 3, 3, 4, 4}};
const EFI_GUID kDynamicSet = {0x2D5E6F70, 0x7777, 0x8888, {5, 5, 6, 6, 7, 7, 8, 8}};
const EFI_GUID kSectionStore = {0x3E6F7081, 0x9999, 0xAAAA, {9, 9, 8, 8, 7, 7, 6, 6}};
const EFI_GUID kRefreshGroup = {0x5F708192, 0x1234, 0x5678, {2, 7, 1, 8, 2, 8, 1, 8}};
const EFI_GUID kDynamicStore = {0x4E6F7081, 0x9999, 0xAAAA, {1, 9, 8, 8, 7, 7, 6, 6}};

using setuptest::Q;

// Question 1 sits at byte 0 and question 3 at byte 1 of the 8-byte store 1. The REF names store 0
// because it carries no value. The one-of opens a scope and needs its own End, while the REF and
// the checkbox do not, so the last two Ends close form 0x200 and the formset.
Bytes SectionFormSet() {
  IfrWriter w;
  w.FormSet(kSectionSet, 0x10, 0x12);
  w.VarStore(kSectionStore, 1, 8, "Store");
  w.Form(0x100, 0x11);
  w.OneOf(Q(1, 1, 0), EFI_IFR_NUMERIC_SIZE_1);
  w.OneOfOption(0x30, EFI_IFR_OPTION_DEFAULT, IfrValue::U8(3));
  w.End();
  w.Ref(Q(2, 0, 0), 0x200);
  w.End();
  w.Form(0x200, 0x13);
  w.CheckBox(Q(3, 1, 1), 0);
  w.End();
  w.End();
  return hiibuild::FormPackage(w.Finish());
}

// A formset outside the section: form 0x300 (a one-of on its own buffer store, a REF to
// 0x301), form 0x301 (a text; a second one with ExtraText).
Bytes DynamicFormSet(bool ExtraText = false, bool Refresh = false) {
  IfrWriter w;
  w.FormSet(kDynamicSet, 0x16, 0x17);
  w.VarStore(kDynamicStore, 2, 4, "Dyn");
  w.Form(0x300, 0x18);
  // The value lies at offset 1 of the 4-byte store, not at 0. The cache tests therefore read
  // Data[1], and a mix-up of offset and start of buffer would show.
  w.OneOf(Q(4, 2, 1), EFI_IFR_NUMERIC_SIZE_1);
  // The standard default 3 and the manufacturing default 5 differ, so a test can tell which of the
  // two default caches received which value.
  w.OneOfOption(0x30, EFI_IFR_OPTION_DEFAULT, IfrValue::U8(3));
  w.OneOfOption(0x31, EFI_IFR_OPTION_DEFAULT_MFG, IfrValue::U8(5));
  // The refresh opcode belongs to the question whose scope is open, so it must come before the End
  // that closes the one-of.
  if (Refresh) w.RefreshId(kRefreshGroup);
  w.End();
  w.Ref(Q(5, 0, 0), 0x301);
  w.End();
  w.Form(0x301, 0x1A);
  w.Text(0x1B, 0, 0);
  // The second text raises form 0x301 from one control to two. A re-parse then finds the form
  // larger than the page it had before.
  if (ExtraText) w.Text(0x1C, 0, 0);
  w.End();
  w.End();
  return hiibuild::FormPackage(w.Finish());
}

// Fills string ids 0x10 to 0x4F, which covers the prompts, titles and option texts used by both
// formsets. The letter repeats every 26 ids: 0x10 is 16, so its text is "SQ", and 0x1A is 26, so
// its text is "SA".
Bytes ListOf(const EFI_GUID &Guid, const Bytes &Forms) {
  hiibuild::StringPackageWriter Strings("en-US");
  for (UINT16 Id = 0x10; Id < 0x50; Id++) Strings.Set(Id, u"S" + std::u16string(1, (char16_t)('A' + Id % 26)));
  return hiibuild::PackageList(Guid, {Forms, Strings.Build()});
}

// The tests share one pattern: Boot makes the first parse, a change in the HII database queues
// notifications, and ApplyPackageNotifications works the queue off. Page numbers are kept across a
// pass, and the page records are looked up again by number afterwards.
class DynamicPackageTest : public HiiVolumeFixture {
 protected:

  EFI_HII_DATABASE_PROTOCOL *Db() { return Hii->Database(); }

  // The list is registered without a driver handle. A failure is recorded with EXPECT, so the
  // caller still continues, with a null handle unless the database set one.
  EFI_HII_HANDLE Register(const Bytes &List) {
    EFI_HII_HANDLE Handle = nullptr;
    EXPECT_EQ(Db()->NewPackageList(Db(), (const EFI_HII_PACKAGE_LIST_HEADER *)List.data(), nullptr, &Handle),
              EFI_SUCCESS);
    return Handle;
  }

  // The section from the section formset; Live lists registered; the lists built and the
  // caches made (CurrentValues from the stores, empty defaults caches).
  void Boot(bool SectionLive, const std::vector<Bytes> &Live) {
    setupdata::Options Opts;
    setupdata::SetupDataModel Model;
    std::vector<std::string> Warnings;
    std::string Error;
    // The section is generated from the section formset alone. A formset under kDynamicSet is
    // therefore one the section does not describe, which is what makes it count in
    // "DynamicPageCount".
    ASSERT_TRUE(setupdata::Generate({{"list0", ListOf(kSectionSet, SectionFormSet())}}, Opts, &Model, &Warnings,
                                    &Error))
        << Error;
    Bytes Section;
    ASSERT_TRUE(setupdata::Serialize(Model, &Section, &Error)) << Error;
    Volume->AddSection(Section, true);
    ASSERT_EQ(LoadSetupDataSection(Volume->ImageHandle()), EFI_SUCCESS);
    ProgressBarState *State = nullptr;
    ASSERT_EQ(MapSetupDataHeader(&State), EFI_SUCCESS);
    // The live list has the same content as the one in the section, so the section's pages can be
    // tied to a real handle. Without it those pages keep handle 0, as for a driver that did not
    // load.
    if (SectionLive) SectionHandle = Register(ListOf(kSectionSet, SectionFormSet()));
    // These lists are in the database before ParseSetupData, so the first parse takes them in.
    // Handles keeps the order of Live: Handles[0] belongs to the first list.
    for (const Bytes &List : Live) Handles.push_back(Register(List));
    ASSERT_EQ(LocateHiiProtocols(), EFI_SUCCESS);
    ASSERT_EQ(ParseSetupData(), EFI_SUCCESS);
    // The caches are sized by the variable table, which ParseSetupData has just built, so this and
    // the two allocations below have to follow it.
    BuildVariableCache(nullptr);
    StdDefaultValues = AllocVarCacheArray(VariableTableCount());
    MfgDefaultValues = AllocVarCacheArray(VariableTableCount());
  }

  UINT64 StoredDynamicPageCount() {
    // Starting with all ones keeps an unset or partly written value from looking like a valid
    // count, above all like the 0 that some tests expect.
    UINT64 Value = ~0ULL;
    UINTN Size = sizeof(Value);
    UINT32 Attributes = 0;
    EFI_GUID Guid = DynamicPageCountGuid;
    EXPECT_EQ(gRT->GetVariable((CHAR16 *)u"DynamicPageCount", &Guid, &Attributes, &Size, &Value), EFI_SUCCESS);
    EXPECT_EQ(Size, 8u);
    return Value;
  }
  SetupPage *Page(UINT32 Number) {
    SetupPage *Record = nullptr;
    EXPECT_EQ(GetPageRecord(Number, &Record), EFI_SUCCESS) << Number;
    return Record;
  }
  // ControlOffsets holds byte offsets into ControlBlob, and 0 marks an entry without a control.
  // The loops in these tests test the offset before they use the pointer returned here.
  SetupControl *ControlOf(SetupPage *Record, UINT32 Index) {
    return (SetupControl *)(ControlBlob + Record->ControlOffsets[Index]);
  }
  // The search starts at 1 because page 0 is the root, which leaves 0 free to mean "not found".
  // Handle and form id must both match, so a page whose handle was cleared to 0 no longer answers
  // for its form.
  UINT32 PageOfForm(EFI_HII_HANDLE Handle, UINT16 FormId) {
    for (UINT32 N = 1; N < PageTable->Count; N++) {
      if (Page(N)->HiiHandle == (UINT64)(UINTN)Handle && Page(N)->FormId == FormId) return N;
    }
    return 0;
  }
  // The REF on form 0x300 leads to the page of form 0x301 and every control names its page.
  void ExpectDynamicPagesConsistent(EFI_HII_HANDLE Handle) {
    const UINT32 First = PageOfForm(Handle, 0x300), Second = PageOfForm(Handle, 0x301);
    ASSERT_NE(First, 0u);
    ASSERT_NE(Second, 0u);
    SetupPage *A = Page(First);
    // Without this flag a page that had lost its REF would pass, since the destination check below
    // runs only for controls of that type.
    bool SawRef = false;
    for (UINT32 C = 0; C < A->ControlCount; C++) {
      SetupControl *Control = ControlOf(A, C);
      if (A->ControlOffsets[C] == 0) continue;
      EXPECT_EQ(UINT32(Control->Page), First);
      EXPECT_EQ(UINT64(Control->HiiHandle), (UINT64)(UINTN)Handle);
      if (Control->Type == ControlTypeRef) {
        SawRef = true;
        EXPECT_EQ(UINT32(Control->DestinationPage), Second);
      }
    }
    EXPECT_TRUE(SawRef);
    EXPECT_EQ(UINT32(Page(Second)->ParentPage), First);
    // The root's link to the formset leads to its top page.
    SetupPage *Root = Page(0);
    // Root controls count as links to this formset when they carry its handle and lead to its
    // first page. At least one is required; the root's links to other formsets are skipped by the
    // handle test.
    UINT32 Links = 0;
    for (UINT32 C = 0; C < Root->ControlCount; C++) {
      SetupControl *Ref = ControlOf(Root, C);
      if (Root->ControlOffsets[C] == 0 || Ref->HiiHandle != (UINT64)(UINTN)Handle) continue;
      if (Ref->DestinationPage == First) Links++;
    }
    EXPECT_GE(Links, 1u);
  }

  EFI_HII_HANDLE SectionHandle = nullptr;
  std::vector<EFI_HII_HANDLE> Handles;
};

// The list is replaced by one with the same forms, so both pages fit their old places. The page
// numbers found before the change are the expected values after it, and equality of the table size
// shows that nothing was appended.
TEST_F(DynamicPackageTest, AReplacedFormsetKeepsItsPageNumbersAndTheShownPageIsShownAgain) {
  Boot(true, {ListOf(kDynamicSet, DynamicFormSet())});
  ASSERT_EQ(StoredDynamicPageCount(), 1u);
  const UINT32 Pages = PageTable->Count;
  const UINT32 First = PageOfForm(Handles[0], 0x300), Second = PageOfForm(Handles[0], 0x301);
  ASSERT_NE(Second, 0u);
  // The second page is marked as the one on screen. Since it keeps its number, the pass has to ask
  // for exactly this page to be drawn again.
  SetDynamicShownPage(Second);

  Bytes Same = ListOf(kDynamicSet, DynamicFormSet());
  // UpdatePackageList replaces the content under the same handle, which is why Handles[0] stays
  // the search key for the rest of the test.
  ASSERT_EQ(Db()->UpdatePackageList(Db(), Handles[0], (const EFI_HII_PACKAGE_LIST_HEADER *)Same.data()), EFI_SUCCESS);
  EXPECT_TRUE(PackagesChanged());
  ASSERT_NE(PackageNotifications(), nullptr);
  EXPECT_EQ(PackageNotifications()->Count, 2u);  // remove, then add

  ASSERT_EQ(ApplyPackageNotifications(), EFI_SUCCESS);
  EXPECT_FALSE(PackagesChanged());
  EXPECT_EQ(PackageNotifications()->Count, 0u);
  EXPECT_EQ(PageTable->Count, Pages);
  EXPECT_EQ(PageOfForm(Handles[0], 0x300), First);
  EXPECT_EQ(PageOfForm(Handles[0], 0x301), Second);
  ExpectDynamicPagesConsistent(Handles[0]);
  EXPECT_EQ(StoredDynamicPageCount(), 1u);
  EXPECT_EQ(DynamicShowPageRequest(), Second);
  // The dynamic parse mode and the pending handle are state of one pass. Left set, they would
  // change how the next parse picks its slots.
  EXPECT_FALSE(FormParseWork()->DynamicParseMode);
  EXPECT_EQ(PendingRemovedHandle, nullptr);
  // The engine's own formset stays the last entry.
  EXPECT_EQ(FormSetList[FormSetCount - 1].FormPackage, BuilderLists()->EngineFormSet);
}

TEST_F(DynamicPackageTest, AFormsetAddedRemovedAndReAddedKeepsItsPageNumbersAndItsCount) {
  Boot(true, {});
  const UINT32 Pages = PageTable->Count;
  EFI_HII_HANDLE First = Register(ListOf(kDynamicSet, DynamicFormSet()));
  ASSERT_EQ(ApplyPackageNotifications(), EFI_SUCCESS);
  // The two numbers grow differently: the formset brings two forms and so two pages, while
  // "DynamicPageCount" rises by one, because it counts formsets.
  ASSERT_EQ(PageTable->Count, Pages + 2);
  ASSERT_EQ(StoredDynamicPageCount(), 1u);
  const UINT32 A = PageOfForm(First, 0x300), B = PageOfForm(First, 0x301);
  // Removed and registered again before the loop's next pass: a new handle, same forms.
  ASSERT_EQ(Db()->RemovePackageList(Db(), First), EFI_SUCCESS);
  EFI_HII_HANDLE Again = Register(ListOf(kDynamicSet, DynamicFormSet()));
  ASSERT_EQ(ApplyPackageNotifications(), EFI_SUCCESS);
  // Removal and addition meet in a single pass here. An unchanged table size means the new handle
  // was given the old page slots, so the match cannot rest on the handle.
  EXPECT_EQ(PageTable->Count, Pages + 2);
  EXPECT_EQ(PageOfForm(Again, 0x300), A);
  EXPECT_EQ(PageOfForm(Again, 0x301), B);
  ExpectDynamicPagesConsistent(Again);
  EXPECT_EQ(StoredDynamicPageCount(), 1u);
  // The count kept in memory must agree with the stored variable. Taking the formset back as new
  // without subtracting the removed one would give 2.
  EXPECT_EQ(BuilderLists()->DynamicPageCount, 1u);
}

// A page record has room for the controls it was made with, so form 0x301 with two texts cannot
// return to its old place. It gets a new page at the end, and the REF on form 0x300 must follow it
// there.
TEST_F(DynamicPackageTest, AReplacedFormWithMoreControlsIsAppendedAndTheOldPageDropped) {
  Boot(true, {ListOf(kDynamicSet, DynamicFormSet())});
  const UINT32 Pages = PageTable->Count;
  const UINT32 Second = PageOfForm(Handles[0], 0x301);
  Bytes Grown = ListOf(kDynamicSet, DynamicFormSet(true));
  ASSERT_EQ(Db()->UpdatePackageList(Db(), Handles[0], (const EFI_HII_PACKAGE_LIST_HEADER *)Grown.data()), EFI_SUCCESS);
  ASSERT_EQ(ApplyPackageNotifications(), EFI_SUCCESS);
  // One page more, not two: form 0x300 is unchanged and goes back into its old slot.
  EXPECT_EQ(PageTable->Count, Pages + 1);
  EXPECT_EQ(UINT64(Page(Second)->HiiHandle), 0u);  // the old slot, purged
  const UINT32 New = PageOfForm(Handles[0], 0x301);
  ASSERT_NE(New, 0u);
  EXPECT_NE(New, Second);
  EXPECT_EQ(UINT32(Page(New)->ControlCount), 2u);
  ExpectDynamicPagesConsistent(Handles[0]);
  EXPECT_EQ(StoredDynamicPageCount(), 1u);
}

// Removal leaves the page records in the table with handle 0, so the numbers of other pages do not
// shift. The table size is therefore the same before and after.
TEST_F(DynamicPackageTest, ARemovedFormsetFreesItsSlotsAndTheParentPageIsShown) {
  Boot(true, {ListOf(kDynamicSet, DynamicFormSet())});
  const UINT32 Pages = PageTable->Count;
  const UINT32 First = PageOfForm(Handles[0], 0x300);
  SetDynamicShownPage(First);
  ASSERT_EQ(Db()->RemovePackageList(Db(), Handles[0]), EFI_SUCCESS);
  ASSERT_EQ(ApplyPackageNotifications(), EFI_SUCCESS);
  EXPECT_EQ(PageTable->Count, Pages);
  EXPECT_EQ(PageOfForm(Handles[0], 0x300), 0u);
  // The record is fetched by its old number, because PageOfForm cannot find it once the handle is
  // cleared.
  SetupPage *Gone = Page(First);
  EXPECT_EQ(UINT64(Gone->HiiHandle), 0u);
  for (UINT32 C = 0; C < Gone->ControlCount; C++) {
    if (Gone->ControlOffsets[C] == 0) continue;
    EXPECT_EQ(UINT32(ControlOf(Gone, C)->Reserved1A), UINT32(CONTROL_SLOT_FREE));
    EXPECT_EQ(UINT64(ControlOf(Gone, C)->Opcode), 0u);  // the package it pointed into is gone
  }
  EXPECT_EQ(StoredDynamicPageCount(), 0u);
  // The shown page has just been removed and cannot be requested again, so the request falls back
  // to the parent page.
  EXPECT_EQ(DynamicShowPageRequest(), (UINT32)DynamicParentPage);
}

// The refresh opcode in the one-of gives one table entry with an open event. After removal the
// entry is still read at index 0, but its event must be null, or a signal would reach a question
// that no longer exists.
TEST_F(DynamicPackageTest, ARemovedFormsetClosesTheRefreshEventsOfItsQuestions) {
  Boot(true, {ListOf(kDynamicSet, DynamicFormSet(false, true))});
  ASSERT_EQ(FormParseWork()->RefreshEventCount, 1u);
  ASSERT_NE(FormParseWork()->RefreshEventTable[0].Event, nullptr);
  ASSERT_EQ(Db()->RemovePackageList(Db(), Handles[0]), EFI_SUCCESS);
  ASSERT_EQ(ApplyPackageNotifications(), EFI_SUCCESS);
  EXPECT_EQ(FormParseWork()->RefreshEventTable[0].Event, nullptr);
}

TEST_F(DynamicPackageTest, ANewFormsetIsParsedInFrontOfTheEngineEntryAndItsCachesGrow) {
  Boot(true, {});
  const UINT32 Pages = PageTable->Count;
  // The old variable count is also the first index a new variable can take, so the search for
  // "Dyn" further down starts here.
  const UINTN Variables = VariableTableCount();
  EFI_HII_HANDLE Handle = Register(ListOf(kDynamicSet, DynamicFormSet()));
  ASSERT_EQ(ApplyPackageNotifications(), EFI_SUCCESS);
  EXPECT_EQ(PageTable->Count, Pages + 2);
  ExpectDynamicPagesConsistent(Handle);
  EXPECT_EQ(StoredDynamicPageCount(), 1u);
  EXPECT_EQ(FormSetList[FormSetCount - 1].FormPackage, BuilderLists()->EngineFormSet);
  // The engine's entry has to stay last, so the new formset goes in just before it. The handle
  // list has no entry for the engine, and there the new handle is the last one.
  EXPECT_EQ(FormSetList[FormSetCount - 2].HiiHandle, Handle);
  EXPECT_EQ(BuilderLists()->HiiHandleList[BuilderLists()->HiiHandleCount - 1], Handle);
  // The new store has its cache entries: defaults from the one-of; the current value read
  // (no driver answers, so zero-filled at the store's size) and, for a variable beyond the
  // first new index, the standard default written over it.
  ASSERT_GT(VariableTableCount(), Variables);
  // Index 0 can mean "not found" because the search runs over the newly added indexes.
  UINTN Dyn = 0;
  for (UINTN I = Variables; I < VariableTableCount(); I++) {
    if (std::u16string((const char16_t *)GetSetupVariable(I)->Name) == u"Dyn") Dyn = I;
  }
  ASSERT_NE(Dyn, 0u);
  for (VarCacheEntry *Array : {CurrentValues, StdDefaultValues, MfgDefaultValues}) {
    // The three caches are indexed by the same variable number. If one of them stayed at the old
    // length, reading it at Dyn would run past its end.
    ASSERT_EQ(VarCacheArrayCount(Array), VariableTableCount());
    ASSERT_GE(Array[Dyn].Size, 2u);
  }
  EXPECT_EQ(((UINT8 *)StdDefaultValues[Dyn].Data)[1], 3);
  EXPECT_EQ(((UINT8 *)MfgDefaultValues[Dyn].Data)[1], 5);
  EXPECT_EQ(((UINT8 *)CurrentValues[Dyn].Data)[1], Dyn > Variables ? 3 : 0);
}

// "DynamicPageCount" counts only formsets the section does not describe.
TEST_F(DynamicPackageTest, RemovingAndReplacingASectionFormsetLeavesTheDynamicCountAlone) {
  Boot(true, {ListOf(kDynamicSet, DynamicFormSet())});
  ASSERT_EQ(StoredDynamicPageCount(), 1u);
  const UINT32 Top = PageOfForm(SectionHandle, 0x100);
  ASSERT_NE(Top, 0u);
  Bytes Same = ListOf(kSectionSet, SectionFormSet());
  // The section formset is replaced first and removed second. In both steps the expected count of
  // 1 comes from the other formset; counting the section's formset by mistake would show as 0 or
  // 2.
  ASSERT_EQ(Db()->UpdatePackageList(Db(), SectionHandle, (const EFI_HII_PACKAGE_LIST_HEADER *)Same.data()),
            EFI_SUCCESS);
  ASSERT_EQ(ApplyPackageNotifications(), EFI_SUCCESS);
  EXPECT_EQ(StoredDynamicPageCount(), 1u);
  EXPECT_EQ(PageOfForm(SectionHandle, 0x100), Top);
  ASSERT_EQ(Db()->RemovePackageList(Db(), SectionHandle), EFI_SUCCESS);
  ASSERT_EQ(ApplyPackageNotifications(), EFI_SUCCESS);
  EXPECT_EQ(StoredDynamicPageCount(), 1u);
  EXPECT_EQ(PageOfForm(SectionHandle, 0x100), 0u);
  // Purging the section's pages must not touch the other formset's controls, its REF or its link
  // from the root.
  ExpectDynamicPagesConsistent(Handles[0]);
}

// Both notifications are still queued when the pass begins. They cancel out there, so no page is
// made for a package that is already gone from the database.
TEST_F(DynamicPackageTest, APackageAddedAndRemovedBeforeTheLoopRunsIsNeverParsed) {
  Boot(true, {});
  const UINT32 Pages = PageTable->Count;
  EFI_HII_HANDLE Handle = Register(ListOf(kDynamicSet, DynamicFormSet()));
  ASSERT_EQ(Db()->RemovePackageList(Db(), Handle), EFI_SUCCESS);
  ASSERT_EQ(PackageNotifications()->Count, 2u);
  ASSERT_EQ(ApplyPackageNotifications(), EFI_SUCCESS);
  EXPECT_EQ(PageTable->Count, Pages);
  EXPECT_EQ(StoredDynamicPageCount(), 0u);
}

TEST_F(DynamicPackageTest, TheQueueKeepsOnlyTheNewestAdditionAndDropsRemovalsOfUnknownHandles) {
  Boot(true, {ListOf(kDynamicSet, DynamicFormSet())});
  EFI_HII_HANDLE Listed = Handles[0];
  // A made-up value under which no list was ever registered, so a removal for it has nothing to
  // remove.
  EFI_HII_HANDLE Unknown = (EFI_HII_HANDLE)(UINTN)0x7777;
  // The callback is called directly, so the queue receives two additions for a handle that is
  // already listed, without any change to the database.
  ASSERT_EQ(PackageNotifyCallback(EFI_HII_PACKAGE_FORMS, nullptr, nullptr, Listed, EFI_HII_DATABASE_NOTIFY_ADD_PACK),
            EFI_SUCCESS);
  ASSERT_EQ(PackageNotifyCallback(EFI_HII_PACKAGE_FORMS, nullptr, nullptr, Listed, EFI_HII_DATABASE_NOTIFY_ADD_PACK),
            EFI_SUCCESS);
  // The node is remembered by address. After the queue is simplified, the survivor must be this
  // very node and not a copy or the older addition.
  PackageNotifyNode *Newest = PackageNotifications()->Newest;
  EXPECT_NE(Newest->FormPackage, nullptr);  // exported at notification time
  ASSERT_EQ(PackageNotifyCallback(EFI_HII_PACKAGE_FORMS, nullptr, nullptr, Unknown, EFI_HII_DATABASE_NOTIFY_REMOVE_PACK),
            EFI_SUCCESS);
  ASSERT_EQ(PackageNotifications()->Count, 3u);
  // Three entries shrink to one: the older addition is replaced by the newer one for the same
  // handle, and the removal of the unknown handle is dropped.
  ASSERT_EQ(CoalescePackageNotifications(), EFI_SUCCESS);
  ASSERT_EQ(PackageNotifications()->Count, 1u);
  EXPECT_EQ(PackageNotifications()->Oldest, Newest);
  EXPECT_EQ(PackageNotifications()->Newest, Newest);
  // As the single node left, it must have no neighbour on either side. A link left over from a
  // dropped node would lead into freed memory.
  EXPECT_EQ(Newest->Older, nullptr);
  EXPECT_EQ(Newest->Newer, nullptr);
  // The addition to a listed handle is applied as a replacement: the page count stays.
  const UINT32 Pages = PageTable->Count;
  ASSERT_EQ(ApplyPackageNotifications(), EFI_SUCCESS);
  EXPECT_EQ(PageTable->Count, Pages);
  ExpectDynamicPagesConsistent(Listed);
  EXPECT_EQ(StoredDynamicPageCount(), 1u);
}

// Boot is not called, so the queue is tested on its own, without any parsed model behind it. An
// empty queue is reported as EFI_NOT_FOUND.
TEST_F(DynamicPackageTest, DroppingNotificationsReportsWhatItFound) {
  EXPECT_EQ(DropPackageNotifications(DROP_NOTIFY_HANDLE, nullptr, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(CoalescePackageNotifications(), EFI_NOT_FOUND);
  EFI_HII_HANDLE A = (EFI_HII_HANDLE)(UINTN)0x10, B = (EFI_HII_HANDLE)(UINTN)0x20;
  // Queues three removals in the order A, B, A. The steps below take them away one at a time until
  // the queue is empty.
  for (EFI_HII_HANDLE H : {A, B, A}) {
    ASSERT_EQ(PackageNotifyCallback(EFI_HII_PACKAGE_FORMS, nullptr, nullptr, H, EFI_HII_DATABASE_NOTIFY_REMOVE_PACK),
              EFI_SUCCESS);
  }
  // The value 4 is the export notification of UEFI, which the callback refuses. It adds nothing to
  // the queue: the next drop leaves 2 of 3 entries.
  EXPECT_EQ(PackageNotifyCallback(EFI_HII_PACKAGE_FORMS, nullptr, nullptr, A, 4), EFI_INVALID_PARAMETER);
  EXPECT_EQ(DropPackageNotifications(2, A, nullptr), EFI_INVALID_PARAMETER);
  // The same-type mode compares with a given node, so a handle alone is not enough.
  EXPECT_EQ(DropPackageNotifications(DROP_NOTIFY_SAME_TYPE, A, nullptr), EFI_INVALID_PARAMETER);
  PackageNotifyNode *Newest = PackageNotifications()->Newest;
  // The node passed in is the one to keep. The first A is dropped, B and the second A remain, and
  // a repeat of the call finds nothing more to drop.
  EXPECT_EQ(DropPackageNotifications(DROP_NOTIFY_SAME_TYPE, A, Newest), EFI_SUCCESS);
  EXPECT_EQ(PackageNotifications()->Count, 2u);
  EXPECT_EQ(DropPackageNotifications(DROP_NOTIFY_SAME_TYPE, A, Newest), EFI_NOT_FOUND);
  EXPECT_EQ(DropPackageNotifications(DROP_NOTIFY_HANDLE, B, nullptr), EFI_SUCCESS);
  EXPECT_EQ(PackageNotifications()->Count, 1u);
  EXPECT_EQ(PackageNotifications()->Oldest, Newest);
  // Dropping by node needs no handle. Removing the last entry must also clear both ends of the
  // queue, as the checks below confirm.
  EXPECT_EQ(DropPackageNotifications(DROP_NOTIFY_NODE, nullptr, Newest), EFI_SUCCESS);
  EXPECT_EQ(PackageNotifications()->Count, 0u);
  EXPECT_EQ(PackageNotifications()->Oldest, nullptr);
  EXPECT_EQ(PackageNotifications()->Newest, nullptr);
}

TEST_F(DynamicPackageTest, NothingIsAppliedWhileADriverCallbackRuns) {
  Boot(true, {});
  Register(ListOf(kDynamicSet, DynamicFormSet()));
  // Taken after the registration: registering a list only queues it, and the table grows when the
  // queue is applied.
  const UINT32 Pages = PageTable->Count;
  InDriverCallback = TRUE;
  // A refused pass must leave the queue as it was. The later call, with the flag cleared, still
  // finds the addition and makes the two pages.
  EXPECT_EQ(ApplyPackageNotifications(), EFI_NOT_READY);
  InDriverCallback = FALSE;
  EXPECT_EQ(PageTable->Count, Pages);
  EXPECT_TRUE(PackagesChanged());
  EXPECT_EQ(ApplyPackageNotifications(), EFI_SUCCESS);
  EXPECT_EQ(PageTable->Count, Pages + 2);
}

// Section pages of a formset missing from the database have controls with handle 0; a
// re-parse in dynamic mode must not take those slots.
TEST_F(DynamicPackageTest, AReAddedFormsetLeavesTheControlsOfAbsentFormsetsAlone) {
  // The section's formset is not registered, so its pages and controls have handle 0. Freed slots
  // must be told from these by something other than a zero handle.
  Boot(false, {ListOf(kDynamicSet, DynamicFormSet())});
  std::vector<std::vector<UINT8>> Before;
  std::vector<UINT32> Offsets;
  for (UINT32 N = 1; N < PageTable->Count; N++) {
    SetupPage *Record = Page(N);
    if (Record->HiiHandle != 0) continue;
    for (UINT32 C = 0; C < Record->ControlCount; C++) {
      if (Record->ControlOffsets[C] == 0) continue;
      Offsets.push_back(Record->ControlOffsets[C]);
      // The bytes are copied out now and only the offset is kept. After the pass the address is
      // worked out again from ControlBlob, so the comparison also holds if the blob has moved.
      const UINT8 *At = ControlBlob + Record->ControlOffsets[C];
      Before.emplace_back(At, At + sizeof(SetupControl));
    }
  }
  // Guards against an empty comparison: with no offsets collected, the loop at the end would check
  // nothing.
  ASSERT_FALSE(Offsets.empty());
  // The grown form needs one control more than before, which makes the parser look for a slot and
  // so tempts it to take one of the recorded ones.
  Bytes Grown = ListOf(kDynamicSet, DynamicFormSet(true));
  ASSERT_EQ(Db()->UpdatePackageList(Db(), Handles[0], (const EFI_HII_PACKAGE_LIST_HEADER *)Grown.data()), EFI_SUCCESS);
  ASSERT_EQ(ApplyPackageNotifications(), EFI_SUCCESS);
  for (size_t I = 0; I < Offsets.size(); I++) {
    const UINT8 *At = ControlBlob + Offsets[I];
    EXPECT_EQ(std::vector<UINT8>(At, At + sizeof(SetupControl)), Before[I]) << I;
  }
  ExpectDynamicPagesConsistent(Handles[0]);
}

// A driver that takes its package list away and registers it again (a new handle each time,
// the same formset and store) gets its old pages and variables back: however often it does
// so, and whether the loop runs between the removal and the addition or not, the tables stay
// as they were after the first registration and the store's values still go through the
// cache.
TEST_F(DynamicPackageTest, AFormsetReRegisteredFiftyTimesTakesBackItsPagesAndVariables) {
  Boot(true, {});
  EFI_HII_HANDLE Handle = Register(ListOf(kDynamicSet, DynamicFormSet()));
  ASSERT_EQ(ApplyPackageNotifications(), EFI_SUCCESS);
  // The sizes after the first registration are the reference for all fifty cycles. Growth by even
  // one page, variable or root link per cycle would show at once.
  const UINT32 Pages = PageTable->Count;
  const UINTN Variables = VariableTableCount();
  const UINT32 RootControls = Page(0)->ControlCount;
  const UINT32 FormSets = FormSetCount;
  // This is a count of handles and hides the fixture's vector of the same name. The test keeps its
  // one live handle in Handle.
  const UINTN Handles = BuilderLists()->HiiHandleCount;
  const UINT32 A = PageOfForm(Handle, 0x300), B = PageOfForm(Handle, 0x301);
  UINTN Dyn = 0;
  for (UINTN I = 0; I < VariableTableCount(); I++) {
    if (std::u16string((const char16_t *)GetSetupVariable(I)->Name) == u"Dyn") Dyn = I;
  }
  ASSERT_NE(Dyn, 0u);
  for (int Cycle = 0; Cycle < 50; Cycle++) {
    ASSERT_EQ(Db()->RemovePackageList(Db(), Handle), EFI_SUCCESS);
    // Even cycles apply removal and addition together, odd cycles apply the removal by itself
    // first. Each way is taken 25 times.
    if (Cycle % 2 == 1) {
      ASSERT_EQ(ApplyPackageNotifications(), EFI_SUCCESS);  // a pass in between
    }
    Handle = Register(ListOf(kDynamicSet, DynamicFormSet()));
    ASSERT_EQ(ApplyPackageNotifications(), EFI_SUCCESS);
    // ASSERT stops at the first cycle that drifts and prints its number, so later cycles do not
    // bury the cause.
    ASSERT_EQ(PageTable->Count, Pages) << Cycle;
    ASSERT_EQ(VariableTableCount(), Variables) << Cycle;
    ASSERT_EQ(Page(0)->ControlCount, RootControls) << Cycle;
    // The formset takes back its entry and handle slot; the engine's own stays last.
    ASSERT_EQ(FormSetCount, FormSets) << Cycle;
    ASSERT_EQ(BuilderLists()->HiiHandleCount, Handles) << Cycle;
    ASSERT_EQ(FormSetList[FormSetCount - 1].FormPackage, BuilderLists()->EngineFormSet) << Cycle;
    ASSERT_EQ(FormSetList[FormSetCount - 2].HiiHandle, Handle) << Cycle;
    ASSERT_EQ(BuilderLists()->HiiHandleList[BuilderLists()->HiiHandleCount - 1], Handle) << Cycle;
  }
  EXPECT_EQ(PageOfForm(Handle, 0x300), A);
  EXPECT_EQ(PageOfForm(Handle, 0x301), B);
  ExpectDynamicPagesConsistent(Handle);
  EXPECT_EQ(StoredDynamicPageCount(), 1u);
  // The variable keeps its index but must carry the newest handle, since the handles of earlier
  // registrations are no longer valid.
  EXPECT_EQ(GetSetupVariable(Dyn)->HiiHandle, (UINT64)(UINTN)Handle);
  // The one-of's question maps to the same variable index and its value goes through it.
  SetupControl *OneOf = nullptr;
  // Form 0x300 has two controls, the one-of and the REF, so the one that is not a REF is the
  // one-of.
  for (UINT32 C = 0; C < Page(A)->ControlCount; C++) {
    if (Page(A)->ControlOffsets[C] != 0 && ControlOf(Page(A), C)->Type != ControlTypeRef) OneOf = ControlOf(Page(A), C);
  }
  ASSERT_NE(OneOf, nullptr);
  EXPECT_EQ(UINTN(OneOf->VariableIndex), Dyn);
  // 0x31 differs from both defaults, 3 and 5, so reading it back cannot be confused with a default
  // value. It is written at offset 1 with width 1, the place of the one-of in its store.
  const UINT8 Value = 0x31;
  ASSERT_EQ(SetVariableValue(Dyn, 1, 1, &Value), EFI_SUCCESS);
  UINT8 Read = 0;
  ASSERT_EQ(GetVariableValue(Dyn, 1, 1, &Read, FALSE), EFI_SUCCESS);
  EXPECT_EQ(Read, Value);
}

}  // namespace
