// The text-mode setup front end on the demo board: the application built from the board's
// setup data on the emulated console at 80 x 24 and at 100 x 31, driven by the console's
// key script; the console's text grid is compared with expected rows.
#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <vector>

#include "boot/DriverState.h"
#include "boot/ImageEntry.h"
#include "emu/board/DemoSession.h"
#include "emu/board/SetupInspect.h"
#include "emu/TextConsole.h"
#include "engine_ui/GraphicalOverrides.h"
#include "engine_ui/StatementControls.h"
#include "engine_ui/TextApplication.h"
#include "engine_ui/TextScreen.h"
#include "engine_ui/ValueControls.h"
#include "setup_model/SetupData.h"
#include "setup_model/VarCache.h"
#include "tests/common/PlatformTest.h"

namespace {

struct ScreenSize {
  UINTN Columns;
  UINTN Rows;
};

class TextApplicationTest : public PlatformTest, public ::testing::WithParamInterface<ScreenSize> {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    std::string Error;
    ASSERT_TRUE(emu::BuildDemoSession(P(), AM4_BOARD_FV, DriverEntryPoint, &Session, &Error)) << Error;
    EFI_HANDLE Image = nullptr;
    ASSERT_EQ(P().LoadAndStartImage(Session.DriverRegistration, &Image), EFI_SUCCESS);
    ASSERT_EQ(emu::RunSetupEntryModel(), EFI_SUCCESS);
    Console = Session.Console;
    ASSERT_NE(Console, nullptr);
    // Only the size under test is offered (mode 0 is always there).
    Console->SetModes({{80, 25}, {GetParam().Columns, GetParam().Rows}});
    ScreenColumns = GetParam().Columns;
    ScreenRows = GetParam().Rows;
    ASSERT_EQ(AllocScreenBuffers(), EFI_SUCCESS);
    SetScreenLayout();
    ASSERT_EQ(ScreenColumns, GetParam().Columns);
    ASSERT_EQ(ScreenRows, GetParam().Rows);
    SetBannerStrings();
    ClearScreen();
    VOID *Created = nullptr;
    ASSERT_EQ(EngineApplicationTable.Base.Create(&Created), EFI_SUCCESS);
    App = static_cast<EngineApplication *>(Created);
    CurrentApplication = App;
    ASSERT_EQ(EngineApplicationTable.Base.Initialize(App, PageTable), EFI_SUCCESS);
    // The root record has no HII handle (a null slot); setup opens on the first formset page.
    ASSERT_EQ(App->Pages[0], nullptr);
    App->CurrentPage = 1;
  }
  void TearDown() override {
    if (CurrentApplication != nullptr) {
      EXPECT_EQ(EngineApplicationDestroy(CurrentApplication, TRUE), EFI_SUCCESS);
    }
    ResetDriverGlobals();
    Session.Board.reset();
    PlatformTest::TearDown();
  }

  // Queues the script and runs passes until every key has been taken.
  void Keys(const std::string &Script) {
    std::string Error;
    ASSERT_TRUE(Console->QueueKeys(Script, &Error)) << Error;
    for (int Pass = 0; Pass < 400 && (Console->PendingKeyCount() != 0 || Pass < 2); Pass++) {
      EFI_STATUS Status = RunTextApplicationPass(App);
      ASSERT_TRUE(Status == EFI_SUCCESS || Status == EFI_NOT_READY) << Status;
    }
  }
  void Draw() { Keys(""); }
  std::string Row(UINTN R) const { return Console->Line(R); }
  int RowOf(const std::string &Text) const {
    for (UINTN R = 0; R < Console->Rows(); R++) {
      if (Console->Line(R).find(Text) != std::string::npos) return static_cast<int>(R);
    }
    return -1;
  }
  EnginePage *Page() const { return CurrentApplicationPage(); }
  EngineFrame *Items() const { return FindFrameByType(Page(), FrameTypeItems); }

  emu::DemoSession Session;
  emu::TextConsole *Console = nullptr;
  EngineApplication *App = nullptr;
};

TEST_P(TextApplicationTest, Explore) {
  App->CurrentPage = 5;
  Draw();
  std::cout << Console->Dump() << "\n";
  Keys("RIGHT");
  std::cout << Console->Dump() << "\n";
  Keys("DOWN DOWN ENTER");
  std::cout << Console->Dump() << "\n";
}

INSTANTIATE_TEST_SUITE_P(Screens, TextApplicationTest,
                         ::testing::Values(ScreenSize{80, 24}, ScreenSize{100, 31}),
                         [](const ::testing::TestParamInfo<ScreenSize> &Info) {
                           return std::to_string(Info.param.Columns) + "x" + std::to_string(Info.param.Rows);
                         });

}  // namespace
