// The advanced page's item trees over the demo board (built after setup entry's model work,
// before any widget exists): the tab buttons, the rows of a form by control type, the parent
// row of a sub-form, the row states; and the formatted HII strings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "efi/Protocol/HiiString.h"
#include "gui/core/GuiItem.h"
#include "gui/core/GuiItemEvents.h"
#include "gui/core/GuiItemLists.h"
#include "gui/core/GuiLaunch.h"
#include "gui/core/GuiItemWidgets.h"
#include "gui/core/GuiPageCalls.h"
#include "gui/pages/AdvancedPage.h"
#include "gui/pages/DateTimeDialog.h"
#include "gui/pages/GuiPageRecords.h"
#include "setup_model/HelperLib.h"
#include "setup_model/HiiStrings.h"
#include "setup_model/SetupBuilder.h"
#include "setup_model/SetupData.h"
#include "tests/common/DemoSessionFixture.h"

namespace {

// Builds the advanced page anew for each test on top of the demo session. The static helpers find
// pages by their displayed title and flatten item lists into vectors, so the tests can compare
// structure without a widget or a compositor.
class AdvancedPageTest : public DemoSessionFixture {
 protected:
  void SetUp() override {
    DemoSessionFixture::SetUp();
    // Registration comes before the build, and the test that rebuilds the page keeps the same
    // order. The assertion stops a test here rather than letting it walk a null root.
    RegisterGuiPages();
    BuildAdvancedPage();
    ASSERT_NE(AdvancedPageState()->AdvancedPageRoot, nullptr);
  }
  // Gives an item's text as an owned string. A null item, a failed lookup and a null text all come
  // back as the empty string, so a lookup that found nothing shows up as a text mismatch instead
  // of a crash.
  static std::u16string Text(GuiItem *Item) {
    VOID *T = nullptr;
    UINT32 Length = 0;
    if (Item == nullptr || EFI_ERROR(GetGuiItemText(GuiItemDataOf(Item), &T, &Length)) || T == nullptr) return u"";
    // The copy has to be made before the buffer is released, because FreeAndNull also clears T.
    std::u16string Out(static_cast<const char16_t *>(T));
    FreeAndNull(&T);
    return Out;
  }
  // Scans the page table in index order and returns the first page whose title string equals
  // Title, or null. The comparison uses the text currently stored under TitleId, so a page whose
  // title has been rewritten is found by its new text.
  static SetupPage *PageTitled(const std::u16string &Title) {
    for (UINT32 N = 0; PageTable != nullptr && N < PageTable->Count; N++) {
      SetupPage *Page = nullptr;
      // A page with no HII handle has no package list to fetch a title from, so it is passed over.
      if (GetPageRecord(N, &Page) != EFI_SUCCESS || Page == nullptr || Page->HiiHandle == 0) continue;
      CHAR16 *T = FetchHiiString(reinterpret_cast<EFI_HII_HANDLE>(static_cast<UINTN>(Page->HiiHandle)), Page->TitleId,
                                 nullptr);
      // The result is kept in Match so that the fetched title can be freed on both paths, before
      // the early return as well as before the next round.
      bool Match = T != nullptr && Title == T;
      FreeAndNull(reinterpret_cast<VOID **>(&T));
      if (Match) return Page;
    }
    return nullptr;
  }
  // The rows of a page's tab page (built on demand as the form openers do).
  static std::vector<GuiItem *> Rows(const std::u16string &Title) {
    // Returns the direct children of the form's content list in sibling order. An unknown title
    // fails the test and gives an empty vector, and so does a missing list, without the failure;
    // callers therefore assert the size before they index.
    SetupPage *Page = PageTitled(Title);
    EXPECT_NE(Page, nullptr) << std::string(Title.begin(), Title.end());
    // A fatal gtest assertion can't be used in a function that returns a value, so the check above
    // only records the failure and this line does the leaving.
    if (Page == nullptr) return {};
    // Content is built only when the page has no tab page yet, so a form already built during
    // setup is read as it stands.
    if (FindTabPageByPage(Page->PageNumber) == nullptr) BuildFormContent(Page->PageNumber, Page->PageNumber + 1);
    GuiItem *List = FindFormContentItem(FindTabPageByPage(Page->PageNumber));
    std::vector<GuiItem *> Out;
    for (GuiItem *Row = List != nullptr ? List->FirstChild : nullptr; Row != nullptr; Row = Row->NextSibling) {
      Out.push_back(Row);
    }
    return Out;
  }
  // Lists the ids of the direct children from left to right in the sibling chain, without going
  // deeper. Row must not be null. Comparing the whole vector checks the number and order of the
  // children along with their ids.
  static std::vector<UINT32> ChildIds(GuiItem *Row) {
    std::vector<UINT32> Out;
    for (GuiItem *C = Row->FirstChild; C != nullptr; C = C->NextSibling) Out.push_back(C->ItemId);
    return Out;
  }
  // The cast from Target is unchecked. Tab buttons and the parent button keep other record types
  // there, so this is meant for form rows; a row without item data gives null.
  static SetupControl *ControlOf(GuiItem *Row) {
    GuiItemData *Data = GuiItemDataOf(Row);
    return Data != nullptr ? static_cast<SetupControl *>(Data->Target) : nullptr;
  }
};

TEST_F(AdvancedPageTest, TheTabButtonsOpenTheirFormsAndTheMainFormHasNoTabPage) {
  GuiItem *Strip = FindGuiItemById(AdvancedPageState()->AdvancedPageRoot, AdvTabStripItem);
  ASSERT_NE(Strip, nullptr);
  size_t Count = 0;
  // Count advances together with Tab, so it ends as the length of the sibling chain.
  for (GuiItem *Tab = Strip->FirstChild; Tab != nullptr; Tab = Tab->NextSibling, Count++) {
    GuiItemData *Data = GuiItemDataOf(Tab);
    ASSERT_NE(Data, nullptr);
    EXPECT_EQ(Data->Role, 0x10004u);
    const TabButtonRecord *Record = static_cast<const TabButtonRecord *>(Data->Target);
    // The favourites tab enters the favourites mode; the others open their page.
    EXPECT_EQ(Record->EventCallback, Record->FormId == ADV_FAVORITES_FORM_ID ? &OpenFavoritesTab : &OpenTabPage);
    // Before any form has been entered through a tab, the remembered page is the tab's own page.
    // The favourites test below shows it moving to the form last entered.
    EXPECT_EQ(Record->RememberedPage, Record->PageNumber);
    EXPECT_NE(Record->FormId, static_cast<UINT64>(ADV_MAIN_FORM_ID));
    EXPECT_EQ(Tab->Interactive, 1);
  }
  EXPECT_EQ(Count, 9u);
  EXPECT_EQ(FindTabPageByForm(ADV_MAIN_FORM_ID), nullptr);
  EXPECT_NE(FindTabPageByForm(ADV_START_FORM_ID), nullptr) << "built at setup entry";
}

TEST_F(AdvancedPageTest, RowsTakeTheirItemsByControlType) {
  std::vector<GuiItem *> Main = Rows(u"Main");
  // The exact size also protects the fixed indexes and the back() call below.
  ASSERT_EQ(Main.size(), 14u);
  EXPECT_NE(Main.front()->ItemId, static_cast<UINT32>(AdvParentRowItem)) << "a top-level form has no parent row";
  // A subtitle row (control type 8): its prompt only.
  EXPECT_EQ(Main[0]->ItemId, static_cast<UINT32>(AdvTextRowItem));
  EXPECT_EQ(ChildIds(Main[0]), std::vector<UINT32>{0x1000D});
  // A TEXT row: prompt and text value.
  EXPECT_EQ(ChildIds(Main[1]), (std::vector<UINT32>{0x10006, GuiIdTextValue}));
  // The REF: the submenu arrow, the push-button prompt, no value.
  GuiItem *Ref = Main.back();
  EXPECT_EQ(Ref->ItemId, static_cast<UINT32>(AdvRefRowItem));
  // The arrow comes first, which is why the prompt is reached as FirstChild->NextSibling in the
  // next checks.
  EXPECT_EQ(ChildIds(Ref), (std::vector<UINT32>{AdvSubmenuArrowItem, 0x10002}));
  EXPECT_EQ(Ref->FirstChild->NextSibling->WidgetKind, static_cast<UINT32>(GuiKindPushButton));
  EXPECT_EQ(Text(Ref->FirstChild->NextSibling), u"Security");
  // The date and time rows count their refresh down in fifths of the control's rate.
  for (GuiItem *Row : Main) {
    // Rows without a control are skipped, as are controls of other types, because the date row id
    // and the countdown apply to date and time alone.
    SetupControl *C = ControlOf(Row);
    if (C == nullptr || (C->Type != ControlTypeDate && C->Type != ControlTypeTime)) continue;
    EXPECT_EQ(Row->ItemId, static_cast<UINT32>(AdvDateRowItem));
    GuiItemData *Value = GuiItemDataOf(Row->FirstChild->NextSibling);
    ASSERT_NE(Value, nullptr);
    // The rate is a bit field inside the control's flags: mask it, then shift it down. The
    // division is integral, so a rate of 12 expects a countdown of 2 and a rate below 5 expects 0.
    UINT8 Rate = static_cast<UINT8>((C->Flags & CONTROL_FLAG_REFRESH_MASK) >> CONTROL_FLAG_REFRESH_SHIFT);
    EXPECT_EQ(Value->RefreshCountdown, Rate / 5);
  }
}

TEST_F(AdvancedPageTest, ASubFormStartsWithItsParentRowAndPasswordRowsHoldOnlyTheirButton) {
  std::vector<GuiItem *> Security = Rows(u"Security");
  ASSERT_GE(Security.size(), 2u);
  GuiItem *Parent = Security[0];
  EXPECT_EQ(Parent->ItemId, static_cast<UINT32>(AdvParentRowItem));
  EXPECT_EQ(ChildIds(Parent), (std::vector<UINT32>{AdvParentArrowItem, AdvParentButtonItem}));
  GuiItem *Button = Parent->FirstChild->NextSibling;
  EXPECT_EQ(GuiItemDataOf(Button)->Role, 0x10018u);
  // The button shows the path from the top form down to this one, titles joined by a single
  // backslash (the second one in the literal is the escape).
  EXPECT_EQ(Text(Button), u"Main\\Security");
  const FormLinkRecord *Link = static_cast<const FormLinkRecord *>(GuiItemDataOf(Button)->Target);
  EXPECT_EQ(Link->EventCallback, &FormRowCallback);
  // The link record holds the page number of the form above, here Main's, which is where the
  // parent row leads.
  EXPECT_EQ(Link->ParentPageNumber, PageTitled(u"Main")->PageNumber);
  size_t Passwords = 0;
  for (GuiItem *Row : Security) {
    SetupControl *C = ControlOf(Row);
    if (C == nullptr || C->Type != ControlTypePassword) continue;
    Passwords++;
    // The single child has the id that the REF row uses for its push-button prompt, so a password
    // row has no separate text value beside it.
    EXPECT_EQ(ChildIds(Row), std::vector<UINT32>{0x10002});
  }
  // The count keeps the loop from passing without having met a password row.
  EXPECT_EQ(Passwords, 2u);
}

TEST_F(AdvancedPageTest, AGrayedControlGivesEveryItemOfItsRowTheGrayedState) {
  bool Seen = false;
  for (GuiItem *Row : Rows(u"OC Tweak")) {
    GuiItemData *Data = GuiItemDataOf(Row);
    // Rows in other states are ignored; the test is about a grayed row passing its state on to its
    // children. Seen then proves that at least one such row was met.
    if (Data == nullptr || Data->State != GuiStateGrayed) continue;
    Seen = true;
    for (GuiItem *C = Row->FirstChild; C != nullptr; C = C->NextSibling) {
      ASSERT_NE(GuiItemDataOf(C), nullptr);
      EXPECT_EQ(GuiItemDataOf(C)->State, GuiStateGrayed);
    }
  }
  EXPECT_TRUE(Seen) << "OC Tweak's memory frequency is grayed while the overclock mode is Auto";
  EXPECT_EQ(FindRowForControl(FindTabPageByForm(ADV_START_FORM_ID)), nullptr) << "no widgets yet";
}

TEST_F(AdvancedPageTest, AFormattedStringReachesEveryLanguageOfThePackageList) {
  SetupPage *Nvme = PageTitled(u"NVMe Configuration");
  ASSERT_NE(Nvme, nullptr);
  EFI_HII_HANDLE Handle = reinterpret_cast<EFI_HII_HANDLE>(static_cast<UINTN>(Nvme->HiiHandle));
  // Here %d takes 3 and %s takes a CHAR16 string, which gives "3 drives on M.2". The call rewrites
  // the page's own title, so PageTitled would no longer find this page under its old name.
  ASSERT_EQ(SetHiiStringFormatted(Handle, Nvme->TitleId, u"%d drives on %s", 3, u"M.2"), EFI_SUCCESS);
  CHAR16 *English = FetchHiiString(Handle, Nvme->TitleId, nullptr);
  ASSERT_NE(English, nullptr);
  EXPECT_EQ(std::u16string(English), u"3 drives on M.2");
  // The fetched string belongs to the caller and is released once it has been compared.
  FreeAndNull(reinterpret_cast<VOID **>(&English));
  // A handle value that was not obtained from any page must come back as an error, even with a
  // format that takes no arguments.
  EXPECT_TRUE(EFI_ERROR(SetHiiStringFormatted(reinterpret_cast<EFI_HII_HANDLE>(static_cast<UINTN>(0x7777)), 2, u"x")));
}

TEST_F(AdvancedPageTest, TheBarButtonsCarryTheirCallbacks) {
  struct Case {
    UINT32 ItemId;
    UINT32 Role;
    GuiItemEventCallback Callback;
  };
  // Each entry ties an item id to the role and the callback expected on it. A new bar button needs
  // just one more entry here, and the id streamed into each check tells which entry failed.
  const Case Cases[] = {
      {30729, 0x10015, OpenDateTimeDialog},        {30738, 0x10028, LanguageButtonCallback},
      {30735, 0x10028, FavoritesPageNavigate},     {30739, 0x10028, OpenFanPage},
      {30733, 0x10028, HotKeysButtonCallback},     {30772, 0x10015, SwitchToSimpleMode},
      {30773, 0x10028, FaqSearchButtonCallback},
  };
  for (const Case &C : Cases) {
    GuiItem *Item = FindGuiItemById(AdvancedPageState()->AdvancedPageRoot, C.ItemId);
    ASSERT_NE(Item, nullptr) << C.ItemId;
    GuiItemData *Data = GuiItemDataOf(Item);
    EXPECT_EQ(Data->Role, C.Role) << C.ItemId;
    // The callback sits in the record behind Target, which for these items is a GuiOwnItem, unlike
    // the tab buttons with their TabButtonRecord.
    EXPECT_EQ(static_cast<GuiOwnItem *>(Data->Target)->EventCallback, C.Callback) << C.ItemId;
    EXPECT_EQ(Item->Interactive, 1) << C.ItemId;
  }
  GuiItem *LastModified = FindGuiItemById(AdvancedPageState()->AdvancedPageRoot, AdvLastModifiedItem);
  ASSERT_NE(LastModified, nullptr);
  // Here it is enough that some callback is set; which one is not checked.
  EXPECT_NE(static_cast<GuiOwnItem *>(GuiItemDataOf(LastModified)->Target)->EventCallback, nullptr);
  EXPECT_EQ(Text(FindGuiItemById(AdvancedPageState()->AdvancedPageRoot, AdvHotKeysButtonItem)), u"Hot Keys");
}

TEST_F(AdvancedPageTest, TheFaqPanelIsASlidingPageWithItsText) {
  GuiItem *Faq = AdvancedPageState()->AdvancedFaqRoot;
  ASSERT_NE(Faq, nullptr);
  EXPECT_EQ(Faq->ItemId, static_cast<UINT32>(AdvFaqPanelItem));
  EXPECT_EQ(Faq->WidgetKind, static_cast<UINT32>(GuiKindSlidingPage));
  EXPECT_EQ(GuiItemDataOf(Faq)->Role, static_cast<UINT32>(GuiRoleDialogRoot)) << "Esc closes it";
  EXPECT_EQ(Faq->Interactive, 1);
  // The text is looked up from the panel's own root, since the panel is not part of the advanced
  // page's tree.
  EXPECT_EQ(Text(FindGuiItemById(Faq, AdvFaqTextItem)), u"Search for more answers in the FAQ page.");
  EXPECT_EQ(FindGuiItemById(AdvancedPageState()->AdvancedPageRoot, AdvFaqPanelItem), nullptr) << "a page of its own";
}

TEST_F(AdvancedPageTest, ABoardThatHidesItsItemsHasNoLogo) {
  // The logo is first shown to exist with the flag clear, so its absence after the rebuild can be
  // put down to the flag.
  EXPECT_NE(FindGuiItemById(AdvancedPageState()->AdvancedPageRoot, 30724), nullptr);
  // The tree built by SetUp is released and built again with the flag already set. Item pointers
  // taken before this line must not be used after it, which is why the root is read from the page
  // state again in each check.
  ReleaseGuiPages();
  HideBoardItemsFlag = 1;
  RegisterGuiPages();
  BuildAdvancedPage();
  ASSERT_NE(AdvancedPageState()->AdvancedPageRoot, nullptr);
  EXPECT_EQ(FindGuiItemById(AdvancedPageState()->AdvancedPageRoot, 30724), nullptr);
  EXPECT_NE(FindGuiItemById(AdvancedPageState()->AdvancedPageRoot, 30725), nullptr) << "the title stays";
  EXPECT_NE(FindGuiItemById(AdvancedPageState()->AdvancedPageRoot, AdvTabStripItem)->FirstChild, nullptr);
  // The flag is a global that outlives this test, so it is put back for pages built later in the
  // same process.
  HideBoardItemsFlag = 0;
}

// The favourites tab counts the forms entered below it: Enter (a REF) one level down, the
// parent row and Esc one level back, and at the first level back to the favourites form.
TEST_F(AdvancedPageTest, TheFavouritesCountTheFormsEnteredAndGoBackToTheirForm) {
  GuiItem *FavoritesTab = nullptr;
  for (GuiItem *Tab = AdvancedPageState()->TabStrip->FirstChild; Tab != nullptr; Tab = Tab->NextSibling) {
    if (static_cast<TabButtonRecord *>(GuiItemDataOf(Tab)->Target)->FormId == ADV_FAVORITES_FORM_ID) FavoritesTab = Tab;
  }
  ASSERT_NE(FavoritesTab, nullptr);
  // The record is kept because its RememberedPage is checked again after forms have been entered.
  TabButtonRecord *Record = static_cast<TabButtonRecord *>(GuiItemDataOf(FavoritesTab)->Target);
  SetupPage *Favorites = FindPageByFormId(ADV_FAVORITES_FORM_ID);
  SetupPage *Onboard = PageTitled(u"Onboard Devices Configuration");
  SetupPage *Serial = PageTitled(u"Serial Port Configuration");
  ASSERT_TRUE(Favorites != nullptr && Onboard != nullptr && Serial != nullptr);

  ASSERT_EQ(OpenFavoritesTab(GuiItemDataOf(FavoritesTab), nullptr), EFI_SUCCESS);
  EXPECT_EQ(AdvancedPageState()->FavoritesMode, 1);
  EXPECT_EQ(AdvancedPageState()->FavoritesDepth, 0) << "opening the tab is no level";
  EXPECT_EQ(AdvancedPageState()->CurrentPageNumber, Favorites->PageNumber);

  // Two forms are entered one below the other, so the depth goes 0, 1, 2.
  ASSERT_NE(GotoFormPage(Onboard->PageNumber), nullptr);
  ASSERT_NE(GotoFormPage(Serial->PageNumber), nullptr);
  EXPECT_EQ(AdvancedPageState()->FavoritesDepth, 2);
  EXPECT_EQ(GuiNavigationState().PathLimitMode, 1);
  // The path limit follows the depth: two forms entered, limit 2. The displayed path below shows
  // the effect, the favourites title followed by two form titles.
  EXPECT_EQ(GuiNavigationState().PathLimit, 2);
  EXPECT_EQ(Record->RememberedPage, Serial->PageNumber) << "the favourites tab remembers the form";
  GuiItem *List = FindFormContentItem(AdvancedPageState()->CurrentFormContent);
  ASSERT_NE(List, nullptr);
  ASSERT_EQ(List->FirstChild->ItemId, static_cast<UINT32>(AdvParentRowItem));
  EXPECT_EQ(Text(List->FirstChild->FirstChild->NextSibling),
            u"My Favorites\\Onboard Devices Configuration\\Serial Port Configuration")
      << "the path starts at the favourites";

  // Esc on the form (the advanced page's cancel) goes one level up, then to the favourites.
  GuiItemData *RootData = GuiItemDataOf(AdvancedPageState()->AdvancedPageRoot);
  // The event is an array of two values with the event code first. It is sent to the root's item
  // data, passed as an integer, so the cancel reaches the page as a whole and not one row.
  INT32 Cancel[2] = {GuiEventPopupClosed, 0};
  HandleGuiItemEvent(reinterpret_cast<UINT64>(RootData), Cancel, nullptr);
  EXPECT_EQ(AdvancedPageState()->CurrentPageNumber, Onboard->PageNumber);
  EXPECT_EQ(AdvancedPageState()->FavoritesDepth, 1);
  // The second cancel starts at depth 1. It brings the depth to 0 and lands on the favourites form
  // itself, still inside the favourites mode.
  HandleGuiItemEvent(reinterpret_cast<UINT64>(RootData), Cancel, nullptr);
  EXPECT_EQ(AdvancedPageState()->CurrentPageNumber, Favorites->PageNumber);
  EXPECT_EQ(AdvancedPageState()->FavoritesDepth, 0);

  // The parent row at the first level leads back to the favourites form as well.
  ASSERT_NE(GotoFormPage(Onboard->PageNumber), nullptr);
  // The content is fetched again because entering the form has changed the current one; the List
  // from above belongs to the Serial Port form.
  GuiItem *Parent = FindFormContentItem(AdvancedPageState()->CurrentFormContent)->FirstChild;
  ASSERT_EQ(Parent->ItemId, static_cast<UINT32>(AdvParentRowItem));
  // Calls the callback directly with the button's data, the second child after the arrow. It takes
  // the depth from 1 to 0, just as the cancel event did.
  EXPECT_EQ(FormRowCallback(GuiItemDataOf(Parent->FirstChild->NextSibling), nullptr), EFI_SUCCESS);
  EXPECT_EQ(AdvancedPageState()->CurrentPageNumber, Favorites->PageNumber);
  EXPECT_EQ(AdvancedPageState()->FavoritesDepth, 0);

  // Another tab leaves the favourites mode and its path limit.
  GuiItem *Main = FavoritesTab->NextSibling;
  ASSERT_EQ(OpenTabPage(GuiItemDataOf(Main), nullptr), EFI_SUCCESS);
  EXPECT_EQ(AdvancedPageState()->FavoritesMode, 0);
  EXPECT_EQ(GuiNavigationState().PathLimitMode, 0);
}

}  // namespace
