// The advanced mode end to end: the demo board enters setup with DEL and key scripts move
// through the forms; after each step (a `shot`) the test looks at the focused row, the tab
// page shown, the title path and a few probe pixels.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "boot/DriverState.h"
#include "boot/ImageEntry.h"
#include "emu/GraphicsOutput.h"
#include "emu/Pointer.h"
#include "emu/board/DemoBoard.h"
#include "emu/hii/EmuHii.h"
#include "emu/TextConsole.h"
#include "emu/board/BootRun.h"
#include "emu/board/DemoSession.h"
#include "gui/core/GuiItemEvents.h"
#include "gui/core/GuiItemWidgets.h"
#include "gui/core/GuiPageCalls.h"
#include "gui/core/UiManager.h"
#include "gui/core/View.h"
#include "gui/core/GuiItemLists.h"
#include "efi/Guids.h"
#include "emu/VariableStore.h"
#include "gui/core/GuiApplication.h"
#include "gui/core/Tooltip.h"
#include "gui/pages/GuiDialogs_private.h"
#include "gui/pages/AdvancedPage.h"
#include "gui/core/TextView.h"
#include "gui/widgets/CPlacementPanel.h"
#include "gui/widgets/CTextLabel.h"
#include "setup_model/ControlValue.h"
#include "setup_model/Ifr.h"
#include "setup_model/HelperLib.h"
#include "setup_model/HiiStrings.h"
#include "setup_model/SetupData.h"
#include "setup_model/VarCache.h"
#include "tests/common/GuiItemTrees.h"
#include "tests/common/DemoSessionFixture.h"

namespace {

// What one step of a key script left on the screen.
struct StepState {
  std::u16string Focused;   // prompt of the focused row (or the focused tab's title)
  std::u16string Form;      // title of the form shown
  std::u16string Path;      // the parent row's text, when the form has one
  INT32 FocusedTop = 0;     // the focused view's top on the screen
  INT32 ListScroll = 0;     // the form list's content offset (0 at the top, negative when scrolled)
};

CView *FocusedView() {
  CUiManager *Ui = FindUiManager();
  if (Ui == nullptr) return nullptr;
  for (CKeyListener *Listener : Ui->KeyListeners) {
    if (Listener != nullptr && Listener->FocusedView() != nullptr) return Listener->FocusedView();
  }
  return nullptr;
}

// The row (or tab button) item holding the focused view.
GuiItem *FocusedItem() {
  CView *View = FocusedView();
  GuiItem *Item = nullptr;
  for (CView *V = View; V != nullptr && Item == nullptr; V = V->GetParent()) {
    Item = ItemOfView(AdvancedPageState()->AdvancedPageRoot, V);
  }
  while (Item != nullptr && Item->WidgetKind != GuiKindPlacementPanel && Item->ItemId != AdvTabButtonItem) {
    Item = Item->Parent;
  }
  return Item;
}

// The prompt of a row: its first child that is a prompt (role 0x10000 or the parent button).
std::u16string RowText(GuiItem *Row) {
  if (Row == nullptr) return u"";
  if (Row->ItemId == AdvTabButtonItem) return u"tab:" + ItemText(Row);
  for (GuiItem *Child = Row->FirstChild; Child != nullptr; Child = Child->NextSibling) {
    GuiItemData *Data = GuiItemDataOf(Child);
    if (Data != nullptr && (Data->Role == GuiRolePrompt || Data->Role == 0x10018)) return ItemText(Child);
  }
  return u"";
}

std::u16string FormTitle() {
  GuiItemData *Data = GuiItemDataOf(AdvancedPageState()->CurrentFormContent);
  SetupPage *Page = Data != nullptr ? static_cast<SetupPage *>(Data->Target) : nullptr;
  if (Page == nullptr) return u"";
  CHAR16 *Title = FetchHiiString(reinterpret_cast<EFI_HII_HANDLE>(static_cast<UINTN>(Page->HiiHandle)), Page->TitleId,
                                 nullptr);
  std::u16string Out = Title != nullptr ? std::u16string(Title) : u"";
  FreeAndNull(reinterpret_cast<VOID **>(&Title));
  return Out;
}

std::u16string ParentPath() {
  GuiItem *List = FindFormContentItem(AdvancedPageState()->CurrentFormContent);
  GuiItem *First = List != nullptr ? List->FirstChild : nullptr;
  return First != nullptr && First->ItemId == AdvParentRowItem ? RowText(First) : u"";
}

class AdvancedModeTest : public DemoSessionFixture {
 protected:
  AdvancedModeTest() : DemoSessionFixture(DemoStart::None) {}
  // Boots with DEL, then plays Script; after each `shot` the state is recorded.
  std::string Run(const std::string &Script, const std::vector<emu::GopModeSize> *Modes = nullptr) {
    std::string Error;
    EXPECT_TRUE(emu::BuildDemoSession(P(), AM4_BOARD_FV, DriverEntryPoint, &Session, &Error, Modes)) << Error;
    if (BeforeStart) BeforeStart();
    if (!PointerScript.empty()) {
      EXPECT_NE(P().Pointer(0), nullptr);
      EXPECT_TRUE(P().Pointer(0) != nullptr && P().Pointer(0)->Script(PointerScript, &Error)) << Error;
    }
    Session.Console->SetShotHandler([this](unsigned) {
      StepState S;
      GuiItem *Focus = FocusedItem();
      S.Focused = RowText(Focus);
      CView *View = FocusedView();
      S.FocusedTop = View != nullptr ? View->GetScreenY() : -1;
      S.Form = FormTitle();
      S.Path = ParentPath();
      CGuiWidget *List = GuiItemWidget(FindFormContentItem(AdvancedPageState()->CurrentFormContent));
      CView *Content = List != nullptr ? List->GetContentView() : nullptr;
      S.ListScroll = Content != nullptr ? Content->GetY() : 1;
      Steps.push_back(S);
      if (OnShot) OnShot();
    });
    return PlayBoot("wait:500 DEL wait:400 shot " + Script);
  }
  std::vector<std::u16string> Focused() const {
    std::vector<std::u16string> Out;
    for (const StepState &S : Steps) Out.push_back(S.Focused);
    return Out;
  }
  std::vector<StepState> Steps;
  std::function<void()> OnShot;
  std::function<void()> BeforeStart;  // after the board is built, before the driver loads
  std::string PointerScript;  // played by the pointer device from the start
};

// Pixels of the screen's rectangle near Rgb (0xRRGGBB).
size_t CountNear(emu::GraphicsOutput *Gop, UINT32 X0, UINT32 Y0, UINT32 X1, UINT32 Y1, UINT32 Rgb) {
  size_t Count = 0;
  for (UINT32 Y = Y0; Y < Y1; Y++) {
    for (UINT32 X = X0; X < X1; X++) {
      UINT32 C = Gop->PixelAt(X, Y);
      int Dr = int((C >> 16) & 0xFF) - int((Rgb >> 16) & 0xFF);
      int Dg = int((C >> 8) & 0xFF) - int((Rgb >> 8) & 0xFF);
      int Db = int(C & 0xFF) - int(Rgb & 0xFF);
      Count += (Dr * Dr + Dg * Dg + Db * Db) < 30 * 30 ? 1 : 0;
    }
  }
  return Count;
}

TEST_F(AdvancedModeTest, SetupOpensOnMainWithOneTabPerTopLevelPage) {
  std::string Log = Run("");
  ASSERT_NE(Log.find("setup entered"), std::string::npos) << Log;
  ASSERT_EQ(Steps.size(), 1u);
  EXPECT_EQ(Steps[0].Form, u"Main");
  EXPECT_EQ(Steps[0].Focused, u"System Date") << "the first row that takes the focus (a date is edited in its picker)";
  GuiItem *Strip = FindGuiItemById(AdvancedPageState()->AdvancedPageRoot, AdvTabStripItem);
  ASSERT_NE(Strip, nullptr);
  std::vector<std::u16string> Tabs;
  for (GuiItem *Tab = Strip->FirstChild; Tab != nullptr; Tab = Tab->NextSibling) Tabs.push_back(ItemText(Tab));
  // The pages below the main form and the other drivers' top-level formsets; the main form
  // itself and the sub-forms are no tabs.
  EXPECT_EQ(Tabs, (std::vector<std::u16string>{u"My Favorites", u"Main", u"OC Tweak", u"Advanced", u"Monitor", u"Boot",
                                                 u"Tool", u"Exit", u"NVMe Configuration"}));
  // The rows of Main: one per control, subtitles and texts included, in form order.
  GuiItem *List = FindFormContentItem(AdvancedPageState()->CurrentFormContent);
  ASSERT_NE(List, nullptr);
  std::vector<std::u16string> Rows;
  for (GuiItem *Row = List->FirstChild; Row != nullptr; Row = Row->NextSibling) Rows.push_back(RowText(Row));
  ASSERT_EQ(Rows.size(), 14u);
  EXPECT_EQ(Rows.front(), u"BIOS Information");
  EXPECT_EQ(Rows.back(), u"Security");
}

TEST_F(AdvancedModeTest, ArrowsHomeAndEndMoveTheFocusThroughTheRowsWithoutWrapping) {
  Run("RIGHT wait:300 shot UP shot DOWN shot DOWN shot UP shot END shot DOWN shot HOME shot");
  EXPECT_EQ(Focused(), (std::vector<std::u16string>{u"System Date", u"Overclock Mode", u"Overclock Mode",
                                                    u"Core Performance Boost", u"Boost Limit Override",
                                                    u"Core Performance Boost", u"DRAM Timing Control",
                                                    u"DRAM Timing Control", u"Overclock Mode"}));
  for (size_t I = 1; I < Steps.size(); I++) EXPECT_EQ(Steps[I].Form, u"OC Tweak") << I;
  EXPECT_LT(Steps[3].FocusedTop, Steps[4].FocusedTop) << "Down moves to the row below";
}

TEST_F(AdvancedModeTest, LeftAndRightSwitchFormsAndATabReopensItsLastSubForm) {
  Run("RIGHT wait:300 RIGHT wait:300 shot DOWN ENTER wait:300 shot LEFT wait:300 shot RIGHT wait:300 shot");
  ASSERT_EQ(Steps.size(), 5u);
  EXPECT_EQ(Steps[1].Form, u"Advanced");
  EXPECT_EQ(Steps[1].Focused, u"CPU Configuration");
  EXPECT_EQ(Steps[2].Form, u"Chipset Configuration");
  EXPECT_EQ(Steps[2].Path, u"Advanced\\Chipset Configuration");
  EXPECT_EQ(Steps[3].Form, u"OC Tweak");
  EXPECT_EQ(Steps[4].Form, u"Chipset Configuration") << "the Advanced tab remembers its sub-form";
}

TEST_F(AdvancedModeTest, TheTabStripWrapsRoundAtItsEnds) {
  Run("LEFT wait:300 shot LEFT wait:300 shot RIGHT wait:300 shot");
  ASSERT_EQ(Steps.size(), 4u);
  EXPECT_EQ(Steps[1].Form, u"My Favorites");
  EXPECT_EQ(Steps[2].Form, u"NVMe Configuration") << "Left on the first tab goes round to the last";
  EXPECT_EQ(Steps[3].Form, u"My Favorites");
}

TEST_F(AdvancedModeTest, EnterOpensSubFormsWithTheirTitlePathAndEscGoesBackUp) {
  // Advanced > Onboard Devices Configuration (row 5) > Serial Port Configuration (its REF).
  Run("RIGHT wait:300 RIGHT wait:300 DOWN DOWN DOWN DOWN ENTER wait:300 shot END ENTER wait:300 shot "
      "ESC wait:300 shot ESC wait:300 shot");
  ASSERT_EQ(Steps.size(), 5u);
  EXPECT_EQ(Steps[1].Form, u"Onboard Devices Configuration");
  EXPECT_EQ(Steps[1].Path, u"Advanced\\Onboard Devices Configuration");
  EXPECT_EQ(Steps[1].Focused, u"Advanced\\Onboard Devices Configuration") << "the parent row comes first";
  EXPECT_EQ(Steps[2].Form, u"Serial Port Configuration");
  EXPECT_EQ(Steps[2].Path, u"Advanced\\Onboard Devices Configuration\\Serial Port Configuration");
  EXPECT_EQ(Steps[3].Form, u"Onboard Devices Configuration");
  EXPECT_EQ(Steps[4].Form, u"Advanced");
  EXPECT_EQ(Steps[4].Focused, u"Onboard Devices Configuration") << "back on the row that led down";
}

// The rows of the form shown whose highlight bar is lit.
std::vector<std::u16string> LitRows() {
  std::vector<std::u16string> Out;
  GuiItem *List = FindFormContentItem(AdvancedPageState()->CurrentFormContent);
  for (GuiItem *Row = List != nullptr ? List->FirstChild : nullptr; Row != nullptr; Row = Row->NextSibling) {
    CGuiWidget *Widget = Row->WidgetKind == GuiKindPlacementPanel ? GuiItemWidget(Row) : nullptr;
    if (Widget != nullptr && static_cast<CPlacementPanel *>(Widget)->RowFocused) Out.push_back(RowText(Row));
  }
  return Out;
}

// The text the help line's text view draws.
std::u16string ShownHelpText() {
  CTextLabel *Label = static_cast<CTextLabel *>(GuiItemWidget(AdvancedPageState()->HelpLine));
  if (Label == nullptr || Label->Text == nullptr || Label->Text->Text == nullptr) return u"";
  return std::u16string(Label->Text->Text);
}

// The value in the variable cache of the current form's row with the prompt, or ~0.
UINT64 RowValue(const std::u16string &Prompt) {
  GuiItem *List = FindFormContentItem(AdvancedPageState()->CurrentFormContent);
  for (GuiItem *Row = List != nullptr ? List->FirstChild : nullptr; Row != nullptr; Row = Row->NextSibling) {
    SetupControl *Control = GuiRowControl(Row);
    if (Control == nullptr || RowText(Row) != Prompt) continue;
    UINT64 Value = 0;
    UINTN Offset = GetIfrVarOffset(reinterpret_cast<const UINT8 *>(static_cast<UINTN>(Control->Opcode)),
                                   Control->VariableIndex);
    (VOID)GetVariableValue(Control->VariableIndex, Offset, GetControlStorageWidth(Control), &Value, FALSE);
    return Value;
  }
  return ~0ULL;
}

// Opening Advanced > APM Configuration (its seventh row) with Enter once the keys of Before
// have reached its row, then at once Down, two more Down and Enter on "Power On By PCI-E" (a
// switch), with a shot after Enter, after the first Down and after the last Enter: every
// step has one row lit, the focused one, with its help on the help line, and Enter switches
// the highlighted row.
class SubFormKeysTest : public AdvancedModeTest {
 protected:
  struct Look {
    std::vector<std::u16string> Lit;
    std::u16string Help;
    size_t HelpInk = 0;
    UINT64 Pcie = 0, Erp = 0;
  };
  VOID RunAndCheck(const std::string &Before) {
    std::vector<Look> Looks;
    OnShot = [&] {
      Looks.push_back({LitRows(), ShownHelpText(), CountNear(P().Graphics(0), 50, 600, 700, 625, 0xFFFFFF),
                       RowValue(u"Power On By PCI-E"), RowValue(u"ErP Ready")});
    };
    Run(Before + " ENTER shot DOWN shot DOWN DOWN ENTER shot wait:600 shot");
    ASSERT_EQ(Steps.size(), 5u);
    ASSERT_EQ(Looks.size(), 5u);
    for (size_t I = 1; I < Steps.size(); I++) {
      EXPECT_EQ(Steps[I].Form, u"APM Configuration") << I;
      EXPECT_EQ(Looks[I].Lit, std::vector<std::u16string>{Steps[I].Focused}) << I << ": one row lit, the focused one";
    }
    EXPECT_EQ(Steps[1].Focused, u"Advanced\\APM Configuration") << "the parent row comes first";
    EXPECT_EQ(Looks[1].Help, u"") << "the parent row has no help: the link's help is gone";
    EXPECT_LT(Looks[1].HelpInk, 10u) << "and no longer drawn";
    EXPECT_EQ(Steps[2].Focused, u"ErP Ready");
    EXPECT_EQ(Looks[2].Help, u"Lowest standby power (wakes only by the power button).");
    EXPECT_GT(Looks[2].HelpInk, 30u);
    EXPECT_EQ(Steps[3].Focused, u"Power On By PCI-E");
    EXPECT_EQ(Looks[3].Help, u"Wake by a PCI Express device.");
    EXPECT_EQ(Steps[4].Focused, u"Power On By PCI-E");
    ASSERT_NE(Looks[1].Pcie, ~0ULL);
    EXPECT_EQ(Looks[4].Pcie, Looks[1].Pcie ^ 1) << "Enter switched the highlighted row";
    EXPECT_EQ(Looks[4].Erp, Looks[1].Erp);
  }
};

TEST_F(SubFormKeysTest, KeysRightAfterASubFormOpensActOnTheRowItHighlights) {
  RunAndCheck("RIGHT wait:300 RIGHT wait:500 DOWN DOWN DOWN DOWN DOWN DOWN wait:200");
}

TEST_F(SubFormKeysTest, KeysRightAfterASubFormOpensWhileTheTabSlidesInActOnTheRowItHighlights) {
  // Advanced is still sliding in (400 ms) when its row opens the sub-form.
  RunAndCheck("RIGHT wait:300 RIGHT wait:50 DOWN DOWN DOWN DOWN DOWN DOWN");
}

TEST_F(AdvancedModeTest, TheParentRowLeadsBackUp) {
  Run("RIGHT wait:300 RIGHT wait:300 ENTER wait:300 shot ENTER wait:300 shot");
  ASSERT_EQ(Steps.size(), 3u);
  EXPECT_EQ(Steps[1].Form, u"CPU Configuration");
  EXPECT_EQ(Steps[1].Focused, u"Advanced\\CPU Configuration");
  EXPECT_EQ(Steps[2].Form, u"Advanced");
}

TEST_F(AdvancedModeTest, FramesShowTheTabStripTheFocusedRowAndTheHelpLine) {
  emu::GraphicsOutput *Gop = nullptr;
  std::vector<std::array<size_t, 3>> Probes;
  OnShot = [&] {
    Gop = P().Graphics(0);
    // The focused row's light background under the first row of the form, the list's
    // own background, and the help line's text.
    Probes.push_back({CountNear(Gop, 300, 132, 800, 138, 0x646B72), CountNear(Gop, 60, 400, 800, 480, 0x16212C),
                      CountNear(Gop, 50, 600, 700, 625, 0xFFFFFF)});
  };
  // The tab transition has ended (400 ms) when the frame is looked at.
  Run("RIGHT wait:300 RIGHT wait:500 shot");
  ASSERT_EQ(Probes.size(), 2u);
  ASSERT_NE(Gop, nullptr);
  EXPECT_EQ(Gop->Width(), 1024u);
  EXPECT_GT(Probes[1][0], 2000u) << "the focused first row of Advanced";
  EXPECT_GT(Probes[1][1], 25000u) << "the form list's background";
  EXPECT_GT(Probes[1][2], 30u) << "the help text of the focused row";
  EXPECT_EQ(Probes[0][0], 0u) << "Main's first row takes no focus";
}

TEST_F(AdvancedModeTest, ThePointerClicksATabAndARowAndTheWheelScrolls) {
  // Once the setup page is up: a click on the "OC Tweak" tab, one on "Advanced", one on the
  // third row of Advanced.
  PointerScript = ("wait:1200 404,95 wait:50 404,95,primary wait:50 404,95,none "
                                     "wait:300 554,95 wait:50 554,95,primary wait:50 554,95,none "
                                     "wait:500 150,188 wait:50 150,188,primary wait:50 150,188,none");
  // The row is clicked once Advanced has slid into place.
  std::string Log = Run("wait:700 shot wait:400 shot wait:700 shot");
  ASSERT_NE(Log.find("setup entered"), std::string::npos) << Log;
  ASSERT_EQ(Steps.size(), 4u);
  EXPECT_EQ(Steps[0].Form, u"Main");
  EXPECT_EQ(Steps[1].Form, u"OC Tweak");
  EXPECT_EQ(Steps[2].Form, u"Advanced");
  EXPECT_EQ(Steps[3].Form, u"SATA Configuration") << "the click activates the row's link";
}

TEST_F(AdvancedModeTest, PagingAndTheWheelScrollTheLongFormAndHomeReturnsToItsTop) {
  // Monitor holds one row more than its list shows; its first rows are readouts.
  PointerScript = "wait:2400 400,300 wait:50 400,300,wheeldown wait:50 400,300,none";
  Run("RIGHT wait:300 RIGHT wait:300 RIGHT wait:300 shot PGDN shot PGDN shot END shot HOME shot wait:400 shot");
  ASSERT_EQ(Steps.size(), 7u);
  EXPECT_EQ(Steps[1].Form, u"Monitor");
  EXPECT_EQ(Steps[1].Focused, u"CPU WispFan Control") << "the first row that takes the focus";
  EXPECT_EQ(Steps[1].ListScroll, 0);
  EXPECT_LT(Steps[2].ListScroll, 0) << "Page Down brings the rows below into view";
  EXPECT_EQ(Steps[3].ListScroll, Steps[2].ListScroll) << "a second Page Down at the end does nothing";
  EXPECT_EQ(Steps[4].Focused, u"Chassis Fan Profile") << "End: the last row";
  EXPECT_EQ(Steps[5].Focused, u"CPU WispFan Control") << "Home: the first row that takes the focus";
  EXPECT_GE(Steps[5].FocusedTop, 111) << "in view below the list's top";
  EXPECT_NE(Steps[6].ListScroll, Steps[5].ListScroll) << "a wheel notch over the list scrolls it";
  EXPECT_EQ(Steps[6].Focused, u"CPU WispFan Control");
}

// Where the focused row is against the form list that holds it, and whether it is lit.
struct RowPlace {
  INT32 Top = 0, Bottom = 0;          // the focused view's box on the screen
  INT32 ListTop = 0, ListBottom = -1;  // the form list's box on the screen
  std::vector<std::u16string> Lit;
};
RowPlace PlaceOfFocus() {
  RowPlace R;
  CView *View = FocusedView();
  CView *List = GuiItemView(FindFormContentItem(AdvancedPageState()->CurrentFormContent));
  if (View != nullptr) R.Top = View->GetScreenY(), R.Bottom = View->GetScreenY() + View->GetHeight();
  if (List != nullptr) R.ListTop = List->GetScreenY(), R.ListBottom = List->GetScreenY() + List->GetHeight();
  R.Lit = LitRows();
  return R;
}

TEST_F(AdvancedModeTest, TheRowATabRemembersComesBackInViewAndLitAfterAnotherTabOrASubForm) {
  // Boot: End to its last row that takes the focus, away to Monitor and back, then into the
  // Secure Boot sub-form and back with Esc; last, five tabs left to My Favorites, which has no
  // row that takes the focus.
  std::vector<RowPlace> Places;
  OnShot = [&] { Places.push_back(PlaceOfFocus()); };
  Run("RIGHT wait:300 RIGHT wait:300 RIGHT wait:300 RIGHT wait:600 END wait:300 shot LEFT wait:600 RIGHT wait:600 shot "
      "ENTER wait:600 ESC wait:600 shot LEFT wait:600 LEFT wait:600 LEFT wait:600 LEFT wait:600 LEFT wait:600 shot");
  ASSERT_EQ(Steps.size(), 5u);
  ASSERT_EQ(Places.size(), 5u);
  for (size_t I = 1; I <= 3; I++) {
    EXPECT_EQ(Steps[I].Form, u"Boot") << I;
    EXPECT_EQ(Steps[I].Focused, u"Secure Boot") << I << ": the last row that takes the focus";
    EXPECT_GE(Places[I].Top, Places[I].ListTop) << I << ": inside the list";
    EXPECT_LE(Places[I].Bottom, Places[I].ListBottom) << I << ": inside the list";
    EXPECT_EQ(Places[I].Lit, std::vector<std::u16string>{u"Secure Boot"}) << I << ": drawn lit, alone";
  }
  EXPECT_EQ(Steps[4].Form, u"My Favorites");
  EXPECT_EQ(Steps[4].Focused, u"tab:My Favorites") << "a form without rows leaves the focus on its tab";
  EXPECT_TRUE(Places[4].Lit.empty());
}

TEST_F(AdvancedModeTest, AFormsetRemovedAndAddedAgainWhileSetupRunsDropsAndRebuildsItsTabPage) {
  // Step 1 shows the NVMe driver's form (the last tab); its driver then removes its package
  // list; step 2 comes back to Main; the driver registers the list again and step 3 opens the
  // tab once more.
  std::vector<std::u16string> RowsBefore, RowsAfter;
  auto Rows = [] {
    std::vector<std::u16string> Out;
    GuiItem *List = FindFormContentItem(AdvancedPageState()->CurrentFormContent);
    for (GuiItem *Row = List != nullptr ? List->FirstChild : nullptr; Row != nullptr; Row = Row->NextSibling) {
      Out.push_back(RowText(Row));
    }
    return Out;
  };
  EFI_STATUS Removed = EFI_NOT_STARTED, Added = EFI_NOT_STARTED;
  GuiItem *OldTab = nullptr;
  OnShot = [&] {
    emu::EmuConfigDriver &Nvme = Session.Board->Driver(2);
    if (Steps.size() == 2) {
      RowsBefore = Rows();
      OldTab = AdvancedPageState()->CurrentFormContent;
      Removed = Nvme.RemovePackageList();
    } else if (Steps.size() == 3) {
      EFI_HII_HANDLE Handle = nullptr;
      Added = Nvme.RegisterPackageList(Session.Board->DriverData(2).PackageList, &Handle);
    } else if (Steps.size() == 4) {
      RowsAfter = Rows();
    }
  };
  const std::string ToNvme = "RIGHT wait:200 RIGHT wait:200 RIGHT wait:200 RIGHT wait:200 RIGHT wait:200 "
                             "RIGHT wait:200 RIGHT wait:200 wait:300 ";
  Run(ToNvme + "shot wait:300 shot " + ToNvme + "shot");
  ASSERT_EQ(Steps.size(), 4u);
  EXPECT_EQ(Steps[1].Form, u"NVMe Configuration");
  ASSERT_EQ(Removed, EFI_SUCCESS);
  EXPECT_EQ(Steps[2].Form, u"Main") << "the form shown went: setup shows the start form";
  EXPECT_EQ(FindTabPageByPage(GuiItemDataOf(OldTab)->PageNumber) == OldTab, false) << "the old tab page is dropped";
  ASSERT_EQ(Added, EFI_SUCCESS);
  EXPECT_EQ(Steps[3].Form, u"NVMe Configuration");
  EXPECT_NE(AdvancedPageState()->CurrentFormContent, OldTab) << "a new tab page over the new records";
  EXPECT_EQ(RowsAfter, RowsBefore);
  EXPECT_FALSE(RowsAfter.empty());
}

TEST_F(AdvancedModeTest, ADropDownChoiceReachesTheVariableCache) {
  // OC Tweak's first value row is "Overclock Mode"; its drop-down opens with Enter.
  std::vector<UINT64> Values;
  OnShot = [&] {
    GuiItem *Focus = FocusedItem();
    SetupControl *Control = GuiRowControl(Focus);
    if (Control == nullptr) {
      Values.push_back(~0ULL);
      return;
    }
    UINT64 V = 0;
    UINTN Offset = GetIfrVarOffset(reinterpret_cast<const UINT8 *>(static_cast<UINTN>(Control->Opcode)),
                                   Control->VariableIndex);
    (VOID)GetVariableValue(Control->VariableIndex, Offset, GetControlStorageWidth(Control), &V, FALSE);
    Values.push_back(V);
  };
  Run("RIGHT wait:300 shot ENTER wait:200 DOWN wait:200 ENTER wait:300 shot");
  ASSERT_EQ(Steps.size(), 3u);
  EXPECT_EQ(Steps[2].Focused, u"Overclock Mode");
  ASSERT_EQ(Values.size(), 3u);
  EXPECT_NE(Values[1], ~0ULL);
  EXPECT_NE(Values[2], Values[1]) << "the next option is in the cache";
}

// Where a tab page's view is and how it shows.
struct PageLook {
  INT32 X = -1;
  UINT8 Visible = 0;
  UINT8 Alpha = 0;
};
PageLook LookOf(GuiItem *Tab) {
  PageLook L;
  CView *View = GuiItemView(Tab);
  if (View != nullptr) L = {View->GetX(), View->GetVisible(), View->GetAlpha()};
  return L;
}

TEST_F(AdvancedModeTest, AnotherTabSlidesInWhileTheFormBeforeFadesOutAndSetupEntryHasNoTransition) {
  std::vector<std::array<PageLook, 2>> Looks;
  std::vector<UINT8> Idle;
  OnShot = [&] {
    Looks.push_back({LookOf(AdvancedPageState()->CurrentFormContent), LookOf(AdvancedPageState()->PreviousFormContent)});
    Idle.push_back(NoTransitionRunning);
  };
  // Back to Main and at once to OC Tweak again: OC Tweak's fade and Main's slide stop half
  // way, and OC Tweak must show whole and in place.
  Run("RIGHT wait:150 shot wait:500 shot LEFT wait:300 RIGHT wait:600 shot");
  ASSERT_EQ(Looks.size(), 4u);
  EXPECT_EQ(Looks[0][0].X, 0) << "the start form is selected without transition";
  EXPECT_EQ(Looks[0][0].Alpha, 255);
  EXPECT_GT(Looks[1][0].X, 0) << "OC Tweak still slides in from the right";
  EXPECT_TRUE(Looks[1][1].Visible) << "Main fades out meanwhile";
  EXPECT_LT(Looks[1][1].Alpha, 255);
  EXPECT_EQ(Idle[1], 0) << "refreshes wait for the transition";
  EXPECT_EQ(Looks[2][0].X, 0);
  EXPECT_FALSE(Looks[2][1].Visible) << "the faded form is hidden at the end";
  EXPECT_EQ(Looks[2][1].Alpha, 255);
  EXPECT_EQ(Steps[3].Form, u"OC Tweak");
  EXPECT_EQ(Looks[3][0].X, 0);
  EXPECT_EQ(Looks[3][0].Alpha, 255) << "a fade stopped half way leaves no translucent form";
  EXPECT_EQ(Idle[3], 1) << "a stopped transition no longer holds the refreshes";
}

TEST_F(AdvancedModeTest, WithTheSetupByteForTransitionsSetTabsChangeAtOnce) {
  BeforeStart = [&] {
    std::vector<UINT8> Setup;
    UINT32 Attributes = 0;
    ASSERT_TRUE(P().Variables().Get(u"Setup", gSetupVariableGuid, &Setup, &Attributes));
    ASSERT_GT(Setup.size(), 450u);
    Setup[450] = 1;
    P().Variables().Set(u"Setup", gSetupVariableGuid, Attributes, Setup);
  };
  std::vector<PageLook> Looks;
  OnShot = [&] { Looks.push_back(LookOf(AdvancedPageState()->CurrentFormContent)); };
  Run("RIGHT wait:100 shot");
  ASSERT_EQ(Looks.size(), 2u);
  EXPECT_EQ(Steps[1].Form, u"OC Tweak");
  EXPECT_EQ(Looks[1].X, 0);
}

TEST_F(AdvancedModeTest, SearchOnFaqShowsItsPanelWhileThePointerIsOverIt) {
  // "Search on FAQ" in the bottom bar: the pointer goes over it, clicks it, and leaves.
  PointerScript = "wait:1100 450,720 wait:400 450,720,primary wait:50 450,720,none wait:400 450,650";
  emu::GraphicsOutput *Gop = nullptr;
  std::vector<size_t> Panel;
  std::vector<bool> Front;
  OnShot = [&] {
    Gop = P().Graphics(0);
    // The panel's translucent white over the page (light pixels where the page is dark).
    size_t Light = 0;
    for (UINT32 Y = 620; Y < 700; Y++) {
      for (UINT32 X = 800; X < 990; X++) {
        UINT32 C = Gop->PixelAt(X, Y);
        Light += ((C >> 16) & 0xFF) > 0xA0 && ((C >> 8) & 0xFF) > 0xA0 && (C & 0xFF) > 0xA0 ? 1 : 0;
      }
    }
    Panel.push_back(Light);
    CView *View = GuiItemView(AdvancedPageState()->AdvancedFaqRoot);
    Front.push_back(View != nullptr && View->GetParent() != nullptr && View->GetParent()->GetLastChild() == View);
  };
  Run("shot wait:300 shot wait:400 shot wait:500 shot");
  ASSERT_EQ(Panel.size(), 5u);
  EXPECT_LT(Panel[0], 100u) << "no panel before";
  EXPECT_FALSE(Front[0]);
  EXPECT_TRUE(Front[2]) << "over the button";
  EXPECT_GT(Panel[2], 5000u);
  EXPECT_TRUE(Front[3]) << "clicked: shown over the page";
  EXPECT_EQ(Steps[3].Form, u"Main") << "the page stays";
  EXPECT_FALSE(Front[4]) << "the pointer left";
  EXPECT_LT(Panel[4], 100u);
}

TEST_F(AdvancedModeTest, HotKeysShowsItsTooltipBesideThePointerAndTheHelpOnAClick) {
  // Over "Hot Keys" twice: in the middle of the button, then at its right end, where the
  // tooltip would leave the screen; then a click.
  PointerScript = "wait:1100 880,58 wait:400 880,300 wait:100 1000,58 wait:300 880,300 wait:300 880,58 wait:100 "
                  "880,58,primary wait:50 880,58,none";
  struct Tip {
    INT32 X = -1, Y = -1;
    bool Front = false;
    std::u16string Text;
  };
  std::vector<Tip> Tips;
  std::vector<GuiItem *> Shown;
  OnShot = [&] {
    Tip T;
    CGuiApplication *App = FindGuiApplication();
    CView *View = App != nullptr && App->Tooltip != nullptr ? App->Tooltip->GetView() : nullptr;
    if (View != nullptr) {
      T = {View->GetX(), View->GetY(), View->GetVisible() && View->GetParent()->GetLastChild() == View, u""};
      if (App->Tooltip->Text != nullptr) T.Text = App->Tooltip->Text;
    }
    Tips.push_back(T);
    Shown.push_back(GuiItemTreeView()->LastShownRoot);
  };
  Run("wait:300 shot wait:400 shot wait:400 shot wait:600 shot");
  ASSERT_EQ(Tips.size(), 5u);
  EXPECT_TRUE(Tips[1].Front);
  EXPECT_EQ(Tips[1].Text, u"Display the hot keys list.");
  EXPECT_EQ(Tips[1].X, 880);
  EXPECT_EQ(Tips[1].Y, 58 + 32) << "below the pointer";
  EXPECT_TRUE(Tips[2].Front);
  EXPECT_EQ(Tips[2].X, 1024 - 125) << "kept inside the screen";
  EXPECT_FALSE(Tips[3].Front) << "the pointer left";
  EXPECT_EQ(Shown[4], GuiDialogsRecord().ConfirmRoot) << "the click shows the hot-key help";
  EXPECT_NE(Shown[4], nullptr);
}

TEST_F(AdvancedModeTest, F7RemembersTheFocusForTheSimpleMode) {
  std::vector<GuiItemData *> Return, Focus;
  OnShot = [&] {
    Return.push_back(AdvancedPageState()->SimpleModeReturnItem);
    Focus.push_back(AdvancedPageState()->PageFocusItem);
  };
  Run("RIGHT wait:600 shot F7 wait:200 shot");
  ASSERT_EQ(Return.size(), 3u);
  EXPECT_EQ(Return[0], Focus[0]) << "set at setup entry";
  EXPECT_NE(Return[1], Focus[1]);
  EXPECT_EQ(Return[2], Focus[1]) << "F7 on the advanced page saves its focus";
  EXPECT_EQ(Steps[2].Form, u"OC Tweak") << "the simple mode is not built: the page stays";
}

}  // namespace

namespace {

// Where the focus and the tab strip stand after a key: the focused view and all its
// ancestors shown, the focus inside the shown form or on its tab button, and the tab the
// strip points at.
struct TabStepLook {
  std::u16string Form;       // the form shown
  std::u16string StripTab;   // the tab button the strip's focus target is
  std::u16string OpenedTab;  // the tab whose page was opened last
  bool FocusShown = false;
  bool FocusInForm = false;  // inside the shown form's page
  bool FocusOnTab = false;   // on a tab button
};

TabStepLook LookAtTabStep() {
  TabStepLook L;
  L.Form = FormTitle();
  GuiItem *Strip = FindGuiItemById(AdvancedPageState()->AdvancedPageRoot, AdvTabStripItem);
  CView *StripView = GuiItemView(Strip);
  CView *Target = StripView != nullptr ? StripView->GetFocusTarget() : nullptr;
  for (GuiItem *Tab = Strip != nullptr ? Strip->FirstChild : nullptr; Tab != nullptr; Tab = Tab->NextSibling) {
    if (GuiItemView(Tab) == Target) L.StripTab = ItemText(Tab);
    if (GuiItemDataOf(Tab) != nullptr && GuiItemDataOf(Tab) == AdvancedPageState()->LastTabData) {
      L.OpenedTab = ItemText(Tab);
    }
  }
  CView *Focus = FocusedView();
  CView *Page = GuiItemView(AdvancedPageState()->CurrentFormContent);
  L.FocusShown = Focus != nullptr;
  for (CView *V = Focus; V != nullptr; V = V->GetParent()) {
    L.FocusShown = L.FocusShown && V->GetVisible();
    L.FocusInForm = L.FocusInForm || (Page != nullptr && V == Page);
    L.FocusOnTab = L.FocusOnTab || V == StripView;
  }
  return L;
}

const std::vector<std::u16string> kTabs = {u"My Favorites", u"Main", u"OC Tweak", u"Advanced", u"Monitor",
                                           u"Boot", u"Tool", u"Exit", u"NVMe Configuration"};

}  // namespace

// Plays Before, then each move with the wait after it and a shot, and checks every step:
// the tab the moves lead to is opened, lit and shown, and the focus is on a shown element of
// its form or on its tab button.
class TabMovesTest : public AdvancedModeTest {
 protected:
  VOID RunAndCheck(const std::string &Before, size_t StartTab, const std::vector<std::pair<std::string, int>> &Moves) {
    std::vector<TabStepLook> Looks;
    OnShot = [&] { Looks.push_back(LookAtTabStep()); };
    std::string Script = Before;
    for (const auto &[Key, Wait] : Moves) Script += " " + Key + " wait:" + std::to_string(Wait) + " shot";
    Script += " wait:600 shot";
    Run(Script);
    ASSERT_EQ(Looks.size(), Moves.size() + 2);
    size_t Tab = StartTab;
    for (size_t I = 1; I < Looks.size(); I++) {
      if (I <= Moves.size()) Tab = (Tab + (Moves[I - 1].first == "RIGHT" ? 1 : kTabs.size() - 1)) % kTabs.size();
      const TabStepLook &L = Looks[I];
      EXPECT_EQ(L.OpenedTab, kTabs[Tab]) << I << ": every tab move is applied in order";
      EXPECT_EQ(L.StripTab, kTabs[Tab]) << I << ": the lit tab is the one shown";
      if (Tab != 0) {
        EXPECT_EQ(L.Form, kTabs[Tab]) << I;
      }
      EXPECT_TRUE(L.FocusShown) << I << ": the focus is on a shown element";
      EXPECT_TRUE(L.FocusInForm || L.FocusOnTab) << I << ": the focus is in the shown form or on its tab";
    }
  }
};

TEST_F(TabMovesTest, FastRightsFromMainAreAllApplied) {
  RunAndCheck("", 1, {{"RIGHT", 100}, {"RIGHT", 100}, {"RIGHT", 150}, {"RIGHT", 200}, {"RIGHT", 100}});
}

TEST_F(TabMovesTest, RightsAndLeftsAtOneToThreeHundredMillisecondsAreAllApplied) {
  RunAndCheck("", 1,
              {{"RIGHT", 300}, {"RIGHT", 100}, {"LEFT", 200}, {"RIGHT", 100}, {"RIGHT", 300}, {"LEFT", 100}, {"LEFT", 100}});
}

TEST_F(TabMovesTest, LeftsRoundTheStripsStartAreAllApplied) {
  RunAndCheck("", 1, {{"LEFT", 100}, {"LEFT", 100}, {"LEFT", 250}, {"RIGHT", 100}, {"RIGHT", 100}});
}

TEST_F(TabMovesTest, SixLeftsFromBootAfterASubFormAreAllApplied) {
  RunAndCheck("RIGHT wait:300 RIGHT wait:300 RIGHT wait:300 RIGHT wait:600 END wait:300 ENTER wait:600 ESC wait:600", 5,
              {{"LEFT", 300}, {"LEFT", 300}, {"LEFT", 300}, {"LEFT", 300}, {"LEFT", 300}, {"LEFT", 300}});
}
