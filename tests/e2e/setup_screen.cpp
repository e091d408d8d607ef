// The main job end to end: the demo board boots, DEL enters the graphical setup, and its first
// screen shows the top-level forms' titles and the first form's controls, at 1024 x 768 on
// the usual display and scaled on a 1920 x 1080 one.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "boot/DriverState.h"
#include "boot/ImageEntry.h"
#include "emu/GraphicsOutput.h"
#include "emu/TextConsole.h"
#include "emu/board/BootRun.h"
#include "emu/board/DemoSession.h"
#include "gui/core/GuiApplication.h"
#include "gui/core/GuiItemWidgets.h"
#include "gui/core/GuiLaunch.h"
#include "gui/core/View.h"
#include "gui/core/GuiPageCalls.h"
#include "setup_model/HelperLib.h"
#include "tests/common/PlatformTest.h"

namespace {

class SetupScreenTest : public PlatformTest {
 protected:
  void TearDown() override {
    ResetDriverGlobals();
    Session.Board.reset();
    PlatformTest::TearDown();
  }
  // Boots the board with DEL half a second in; the run stops once setup waits for keys.
  std::string BootIntoSetup(const std::vector<emu::GopModeSize> *Modes) {
    std::string Error;
    EXPECT_TRUE(emu::BuildDemoSession(P(), AM4_BOARD_FV, DriverEntryPoint, &Session, &Error, Modes)) << Error;
    EXPECT_TRUE(Session.Console->QueueKeys("wait:500 DEL wait:300"));
    EFI_HANDLE Image = nullptr;
    EXPECT_EQ(P().LoadAndStartImage(Session.DriverRegistration, &Image), EFI_SUCCESS);
    std::ostringstream Run;
    emu::RunBootManager(P(), Run);
    return Run.str();
  }
  // The text the item gives its widget.
  static std::u16string ItemText(GuiItem *Item) {
    VOID *Text = nullptr;
    UINT32 Length = 0;
    if (EFI_ERROR(GetGuiItemText(GuiItemDataOf(Item), &Text, &Length)) || Text == nullptr) {
      return u"";
    }
    std::u16string Out(static_cast<const char16_t *>(Text));
    FreeAndNull(&Text);
    return Out;
  }
  // Pixels of the screen's rectangle whose colour is near Rgb (0xRRGGBB).
  size_t CountNear(UINT32 X0, UINT32 Y0, UINT32 X1, UINT32 Y1, UINT32 Rgb) {
    size_t Count = 0;
    emu::GraphicsOutput *Gop = P().Graphics(0);
    for (UINT32 Y = Y0; Y < Y1; Y++) {
      for (UINT32 X = X0; X < X1; X++) {
        UINT32 C = Gop->PixelAt(X, Y);
        int Dr = int((C >> 16) & 0xFF) - int((Rgb >> 16) & 0xFF);
        int Dg = int((C >> 8) & 0xFF) - int((Rgb >> 8) & 0xFF);
        int Db = int(C & 0xFF) - int(Rgb & 0xFF);
        Count += (Dr * Dr + Dg * Dg + Db * Db) < 40 * 40 ? 1 : 0;
      }
    }
    return Count;
  }
  emu::DemoSession Session;
};

constexpr UINT32 kBand = 0x8C1515;
constexpr UINT32 kBackground = 0x14171C;
constexpr UINT32 kValue = 0xFFD24A;
constexpr UINT32 kPrompt = 0xE6E8EB;

TEST_F(SetupScreenTest, DelEntersSetupWhoseFirstScreenShowsTheMainFormsRowsAt1024x768) {
  std::string Run = BootIntoSetup(nullptr);
  ASSERT_NE(Run.find("setup entered"), std::string::npos) << Run;
  ASSERT_NE(Run.find("the key script ended while setup ran"), std::string::npos) << Run;
  emu::GraphicsOutput *Gop = P().Graphics(0);
  ASSERT_EQ(Gop->Width(), 1024u);
  ASSERT_EQ(Gop->Height(), 768u);

  // The item tree: the page shown is the setup screen; its title is the first form with
  // content ("My Favorites" holds only a subtitle), the strip names every top-level form.
  GuiItem *Root = SetupScreenRoot();
  ASSERT_NE(Root, nullptr);
  EXPECT_EQ(GuiItemTree.LastShownRoot, Root);
  EXPECT_EQ(ItemText(FindGuiItemById(Root, 0x7802)), u"Main");
  GuiItem *Strip = FindGuiItemById(Root, 0x7806);
  ASSERT_NE(Strip, nullptr);
  std::vector<std::u16string> Tabs;
  for (GuiItem *Tab = Strip->FirstChild; Tab != nullptr; Tab = Tab->NextSibling) {
    Tabs.push_back(ItemText(Tab));
  }
  EXPECT_EQ(Tabs, (std::vector<std::u16string>{u"My Favorites", u"Main", u"OC Tweak", u"Advanced", u"Monitor",
                                                 u"Boot", u"Tool", u"Exit"}));
  GuiItem *List = FindGuiItemById(Root, 0x7804);
  ASSERT_NE(List, nullptr);
  std::vector<GuiItem *> Rows;
  for (GuiItem *Row = List->FirstChild; Row != nullptr; Row = Row->NextSibling) {
    Rows.push_back(Row);
  }
  ASSERT_EQ(Rows.size(), 14u);  // every control of "Main"
  EXPECT_EQ(ItemText(Rows[0]->FirstChild), u"BIOS Information");
  EXPECT_EQ(ItemText(Rows[1]->FirstChild), u"BIOS Version");

  // The views: the page is screen-sized under the desktop, the rows stand one below the
  // other inside the list.
  CView *Page = GuiItemView(Root);
  ASSERT_NE(Page, nullptr);
  EXPECT_EQ(Page->GetWidth(), 1024);
  EXPECT_EQ(Page->GetHeight(), 768);
  CGuiApplication *App = FindGuiApplication();
  ASSERT_NE(App, nullptr);
  CView *Up = Page;
  while (Up != nullptr && Up->GetParent() != App->ScreenRoot) {
    Up = Up->GetParent();
  }
  EXPECT_EQ(Up, App->GetView()) << "the page is on the desktop";
  EXPECT_EQ(App->GetView()->GetParent(), App->ScreenRoot);
  for (size_t I = 1; I < Rows.size(); I++) {
    ASSERT_NE(GuiItemView(Rows[I]), nullptr);
    EXPECT_EQ(GuiItemView(Rows[I])->GetY() - GuiItemView(Rows[I - 1])->GetY(), 30) << I;
  }

  // Probe pixels of the frame: the red band, the dark page, the "Main" mark, prompt and
  // value texts of the "BIOS Version" row, and nothing drawn below the last row.
  EXPECT_GT(CountNear(600, 5, 1000, 45, kBand), 15000u);
  EXPECT_GT(CountNear(200, 650, 1000, 760, kBackground), 85000u);
  EXPECT_GT(CountNear(144, 82, 264, 87, kValue), 100u) << "the shown form's mark";
  EXPECT_GT(CountNear(52, 182, 200, 202, kPrompt), 40u) << "BIOS Version";
  EXPECT_GT(CountNear(540, 182, 700, 202, kValue), 40u) << "its value";
  EXPECT_EQ(CountNear(40, 600, 1000, 760, kValue) + CountNear(40, 600, 1000, 760, kPrompt), 0u);
}

TEST_F(SetupScreenTest, IdleMainLoopPassesAllocateNothing) {
  std::string Error;
  ASSERT_TRUE(emu::BuildDemoSession(P(), AM4_BOARD_FV, DriverEntryPoint, &Session, &Error)) << Error;
  size_t Before = 0;
  size_t After = 0;
  Session.Console->SetShotHandler([&](unsigned Number) {
    (Number == 1 ? Before : After) = P().TotalAllocations();
  });
  // Two shots 200 ms apart once setup shows its page: a few hundred idle passes between.
  ASSERT_TRUE(Session.Console->QueueKeys("wait:500 DEL wait:300 shot wait:200 shot"));
  EFI_HANDLE Image = nullptr;
  ASSERT_EQ(P().LoadAndStartImage(Session.DriverRegistration, &Image), EFI_SUCCESS);
  std::ostringstream Run;
  emu::RunBootManager(P(), Run);
  ASSERT_NE(Run.str().find("the key script ended while setup ran"), std::string::npos) << Run.str();
  ASSERT_NE(Before, 0u);
  EXPECT_EQ(After, Before);
}

TEST_F(SetupScreenTest, OnAScreenWithoutA1024WideModeThePageIsScaledToIt) {
  const std::vector<emu::GopModeSize> Only1080 = {{1920, 1080}};
  std::string Run = BootIntoSetup(&Only1080);
  ASSERT_NE(Run.find("setup entered"), std::string::npos) << Run;
  emu::GraphicsOutput *Gop = P().Graphics(0);
  ASSERT_EQ(Gop->Width(), 1920u);
  GuiItem *Root = SetupScreenRoot();
  ASSERT_NE(Root, nullptr);
  CView *Page = GuiItemView(Root);
  ASSERT_NE(Page, nullptr);
  EXPECT_EQ(Page->GetWidth(), 1920);
  EXPECT_EQ(Page->GetHeight(), 1080);
  // The band is 52 design rows high: 73 on this screen; the value column starts at 540 x 1.875.
  EXPECT_EQ(Gop->PixelAt(1800, 70), kBand);
  EXPECT_EQ(Gop->PixelAt(1800, 76), 0x262A31u) << "the strip below the band";
  EXPECT_GT(CountNear(1012, 255, 1300, 285, kValue), 60u) << "BIOS Version's value, scaled";
}

}  // namespace
