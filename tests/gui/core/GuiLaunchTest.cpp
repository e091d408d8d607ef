// The graphical launch: the display mode, the style scale, the boot-time manager members
// while the GUI runs, the way back to the handshake when setup cannot start, the reset at
// the end and the fonts.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "boot/BootTimeManager.h"
#include "boot/DriverState.h"
#include "boot/Handshake.h"
#include "boot/SetupEntry.h"
#include "efi/Guids.h"
#include "emu/GraphicsOutput.h"
#include "emu/KeyCodeInput.h"
#include "emu/TextConsole.h"
#include "engine_ui/Password.h"
#include "boot/ModuleEntry.h"
#include "gui/core/GuiApplication.h"
#include "gui/core/GuiFonts.h"
#include "gui/core/View.h"
#include "gui/core/GuiLaunch.h"
#include "gui/core/GuiStyle.h"
#include "gui/core/UiManager.h"
#include "gui/core/GuiPageCalls.h"
#include "setup_model/VarCache.h"
#include "tests/common/CaseName.h"
#include "tests/common/ModeListGop.h"
#include "tests/common/PlatformTest.h"
#include "tests/common/RawSectionVolume.h"

namespace {

// Drives the real setup entry point against an emulated board. AddBoard supplies the display,
// pointer device and protocol, then RunSetup queues console keys, enters RunSetupGui and calls
// back into the test while the main loop is live. What holds during the run is captured in that
// callback; what teardown must restore is checked after RunSetup returns. Tests of mode selection,
// failed starts and fonts call the driver functions directly and need no board.
class GuiLaunchTest : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    InitDriverLibrary();
    Console = &P().AddTextConsole();
    emu::InstallKeyCodeInput(P(), *Console);
    UserAccessLevel = POST_PASSWORD_ADMIN;  // the setup login was made: setup entry asks nothing
  }
  void TearDown() override {
    // Driver globals are cleared while the platform still exists, the reverse of SetUp, where the
    // platform comes first.
    ResetDriverGlobals();
    PlatformTest::TearDown();
  }

  // A display with the modes, the pointer device and the boot-time manager protocol.
  emu::GraphicsOutput &AddBoard(const std::vector<emu::GopModeSize> &Modes) {
    P().AddGraphicsOutputModes(Modes, 0, true);
    P().AddPointerDevice();
    // The installed interface is the fixture's own copy, so a test can read from Manager which
    // functions are in place during and after the run.
    Manager = BootTimeManager;
    P().InstallProtocol(nullptr, gBootTimeManagerProtocolGuid, &Manager);
    return *P().Graphics(0);
  }

  // Runs setup; At runs once the main loop waits for keys (100 ms into the run), then the
  // main loop is told to end. True when the run ended in a reset.
  bool RunSetup(const std::function<void()> &At, EFI_STATUS *Status = nullptr) {
    // At is captured by reference, which holds because RunSetupGui runs entirely inside this call.
    Console->SetShotHandler([&At](unsigned) {
      At();
      GetUiManager()->Quit = 1;
    });
    // The keys must be queued before RunSetupGui, which does not return until the loop ends;
    // "shot" is what fires the handler above.
    EXPECT_TRUE(Console->QueueKeys("wait:100 shot"));
    // Status is written only on a normal return. After a reset the caller's value stays as it was.
    try {
      EFI_STATUS Result = RunSetupGui();
      if (Status != nullptr) {
        *Status = Result;
      }
      return false;
    } catch (const emu::ResetException &) {
      // The emulator throws where real hardware would never return, so the test can go on and
      // inspect the state left behind.
      return true;
    }
  }

  // This also holds before setup has run, so a test that wants to prove the swap must look at
  // Manager from inside the callback too.
  bool MembersAreTheManagersOwn() const {
    return Manager.MessageBox == BootTimeManagerMessageBox && Manager.SelectFromList == BootTimeManagerSelectFromList &&
           Manager.ProgressInit == BootTimeManagerProgressInit &&
           Manager.ProgressUpdate == BootTimeManagerProgressUpdate &&
           Manager.ProgressBox == BootTimeManagerProgressBox;
  }

  emu::TextConsole *Console = nullptr;
  BootTimeManagerProtocol Manager{};
};

// --- The display mode

struct ModeCase {
  const char *Name;
  std::vector<std::pair<UINT32, UINT32>> Sizes;
  // May be smaller than the number of Sizes, which places modes in the list that selection must
  // not reach.
  UINT32 MaxMode;
  UINT32 Current;
  EFI_STATUS Expected;
  // The mode number expected in SetMode, or -1 when no mode set may happen.
  INT64 SetTo;
};

class SelectGopModeTable : public GuiLaunchTest, public ::testing::WithParamInterface<ModeCase> {
 public:
  static std::vector<ModeCase> Cases() {
    // In the third case the 1024 wide mode has number 1, but MaxMode 1 leaves only number 0 valid,
    // so the search ends with EFI_NOT_FOUND. In the fourth it is already current, so success comes
    // without a SetMode.
    return {
        {"the first 1024 wide mode is set", {{1920, 1080}, {1024, 768}, {1024, 600}}, 3, 0, EFI_SUCCESS, 1},
        {"without a 1024 wide mode the mode stays", {{1920, 1080}, {1280, 1024}}, 2, 0, EFI_NOT_FOUND, -1},
        {"a mode at MaxMode or beyond is never taken", {{1920, 1080}, {1024, 768}}, 1, 0, EFI_NOT_FOUND, -1},
        {"the current 1024 wide mode is kept without a mode set", {{1920, 1080}, {1024, 768}}, 2, 1, EFI_SUCCESS, -1},
    };
  }
};

TEST_P(SelectGopModeTable, TheFirst1024WideModeBelowMaxModeIsSetAndEveryAnswerIsFreed) {
  const ModeCase &C = GetParam();
  ModeListGop Gop(C.Sizes);
  Gop.Mode.MaxMode = C.MaxMode;
  Gop.Mode.Mode = C.Current;
  P().InstallProtocol(nullptr, gEfiGraphicsOutputProtocolGuid, &Gop.Proto);
  // Counted after the protocol is installed, so that only what SelectGopMode1024 leaves behind can
  // change the number.
  size_t Live = P().LiveAllocationCount();
  EXPECT_EQ(SelectGopMode1024(), C.Expected) << C.Name;
  EXPECT_EQ(Gop.SetTo, C.SetTo) << C.Name;
  EXPECT_EQ(P().LiveAllocationCount(), Live) << C.Name << ": every QueryMode answer is freed";
}
INSTANTIATE_TEST_SUITE_P(GuiLaunchTest, SelectGopModeTable, ::testing::ValuesIn(SelectGopModeTable::Cases()),
                         CaseNameOf<ModeCase>);

TEST_F(GuiLaunchTest, WithoutADisplayModeSelectionIsUnsupported) {
  // No display gives a different status from a display that lacks a 1024 wide mode, which gives
  // EFI_NOT_FOUND.
  EXPECT_EQ(SelectGopMode1024(), EFI_UNSUPPORTED);
}

// --- Setup that cannot start

TEST_F(GuiLaunchTest, WithoutDisplayOrPointerDeviceSetupSaysWhyShowsNothingAndReturnsNotFound) {
  // Both devices are missing here, and the message names the graphics output.
  EXPECT_EQ(RunSetupGui(), EFI_NOT_FOUND);
  EXPECT_NE(Console->Transcript().find("Setup cannot start: no graphics output."), std::string::npos);
  EXPECT_EQ(SetupRunning, 0);

  // With a display added, the same call gets one step further and stops at the pointer device.
  P().AddGraphicsOutputModes(emu::GraphicsOutput::StandardModes(), 0, true);
  EXPECT_EQ(RunSetupGui(), EFI_NOT_FOUND);
  EXPECT_NE(Console->Transcript().find("Setup cannot start: no pointer device."), std::string::npos);
  EXPECT_EQ(P().Graphics(0)->BltCount(), 0u) << "nothing is drawn";
  EXPECT_EQ(FindGuiApplication(), nullptr);
  EXPECT_EQ(SetupRunning, 0);
}

// --- A whole run

TEST_F(GuiLaunchTest, WhileTheGuiRunsFiveMembersAreItsOwnAndAfterItTheManagersOwnComeBack) {
  emu::GraphicsOutput &Gop = AddBoard(emu::GraphicsOutput::StandardModes());
  // The start values are ones the checks below reject, so a callback that never ran cannot pass
  // unnoticed.
  bool Swapped = false;
  float ScaleX = 0, ScaleY = 0;
  UINT64 StatusWhileRunning = 0;
  EFI_STATUS Status = EFI_ABORTED;
  ASSERT_FALSE(RunSetup(
      [&]() {
        // The two progress members are compared by inequality with the manager's own functions;
        // the calls below then show that the replacements succeed.
        Swapped = Manager.MessageBox == GuiMessageBox && Manager.SelectFromList == GuiSelectFromList &&
                  Manager.ProgressBox == GuiProgressBox && Manager.ProgressInit != BootTimeManagerProgressInit &&
                  Manager.ProgressUpdate != BootTimeManagerProgressUpdate;
        StatusWhileRunning = PostStatus;
        ScaleX = GuiScaleX;
        ScaleY = GuiScaleY;
        EXPECT_EQ(Manager.ProgressInit(1, 2, 3, 4, 5), EFI_SUCCESS);  // the GUI's no-op
        EXPECT_EQ(Manager.ProgressUpdate(), EFI_SUCCESS);
        EXPECT_NE(GuiFontTable, nullptr);
        EXPECT_EQ(SetupRunning, 1);
      },
      &Status));
  EXPECT_EQ(Status, EFI_SUCCESS);
  EXPECT_TRUE(Swapped);
  EXPECT_EQ(StatusWhileRunning, 5u);
  EXPECT_TRUE(MembersAreTheManagersOwn());
  // The usual modes: setup took the first 1024 wide one, and the scale stays exactly 1.
  EXPECT_EQ(Gop.CurrentMode(), 1u);
  EXPECT_EQ(ScreenWidth, 1024u);
  EXPECT_EQ(ScaleX, 1.0f);
  EXPECT_EQ(ScaleY, 1.0f);
  // After the loop: the screen cleared, the GUI and its fonts released, no reset.
  EXPECT_EQ(Gop.PixelAt(512, 384), 0u);
  // The last pixel of a 1024 x 768 screen; with the centre pixel it shows that the clearing
  // reached the far corner.
  EXPECT_EQ(Gop.PixelAt(1023, 767), 0u);
  EXPECT_EQ(GuiFontTable, nullptr);
  EXPECT_EQ(FindGuiApplication(), nullptr);
  EXPECT_FALSE(P().ResetRequested());
  EXPECT_EQ(SetupRunning, 0);
}

TEST_F(GuiLaunchTest, ADisplayWithoutA1024WideModeRunsInItsModeWithTheStyleScaled) {
  emu::GraphicsOutput &Gop = AddBoard({{1920, 1080}});
  INT32 RootWidth = 0;
  float ScaleX = 0, ScaleY = 0;
  ASSERT_FALSE(RunSetup([&]() {
    CGuiApplication *App = FindGuiApplication();
    // The null checks keep a missing application or root from crashing inside the main loop; the
    // width then stays 0 and fails the check after the run.
    RootWidth = App != nullptr && App->ScreenRoot != nullptr ? App->ScreenRoot->GetWidth() : 0;
    ScaleX = GuiScaleX;
    ScaleY = GuiScaleY;
  }));
  EXPECT_EQ(Gop.CurrentMode(), 0u);
  EXPECT_EQ(ScreenWidth, 1920u);
  EXPECT_EQ(ScreenHeight, 1080u);
  EXPECT_EQ(RootWidth, 1920);
  // 1920 / 1024 = 1.875 and 1080 / 768 = 1.40625. Both are exact in binary floating point, so
  // plain equality works. The axes scale separately.
  EXPECT_EQ(ScaleX, 1.875f);
  EXPECT_EQ(ScaleY, 1.40625f);
  EXPECT_TRUE(MembersAreTheManagersOwn());
}

// --- The reset at the end

struct ResetCase {
  const char *Name;
  UINT8 ResetRegister;        // what port 0xCF9 reads
  std::vector<UINT8> Writes;  // what the driver wrote to it
};

class ResetTable : public GuiLaunchTest, public ::testing::WithParamInterface<ResetCase> {
 public:
  static std::vector<ResetCase> Cases() {
    // In the first case the value written is the value read with bits 1 and 2 added: 0x08 | 0x06 =
    // 0x0E. In the second the port is not written at all.
    return {
        {"bit 3 set: the chipset register resets", 0x08, {0x0E}},
        {"bit 3 clear: a cold reset of the runtime services", 0x00, {}},
    };
  }
};

TEST_P(ResetTable, APendingResetEndsSetupAfterTheGuiIsReleased) {
  const ResetCase &C = GetParam();
  AddBoard(emu::GraphicsOutput::StandardModes());
  // Seeds what the driver will read. This write is not among ResetPortWrites, or the case with an
  // empty list would fail.
  P().WritePort(0xCF9, C.ResetRegister);
  // The flag is raised while the loop runs, before RunSetup sets Quit, so the reset has to wait
  // for the loop to end.
  ASSERT_TRUE(RunSetup([]() { ResetPendingFlag = 1; })) << C.Name;
  EXPECT_EQ(P().ResetPortWrites(), C.Writes) << C.Name;
  EXPECT_EQ(P().ResetType(), EfiResetCold) << C.Name;
  // The reset came after the teardown: members back, GUI and fonts gone, screen black.
  EXPECT_TRUE(MembersAreTheManagersOwn()) << C.Name;
  EXPECT_EQ(GuiFontTable, nullptr) << C.Name;
  EXPECT_EQ(P().Graphics(0)->PixelAt(10, 10), 0u) << C.Name;
}
INSTANTIATE_TEST_SUITE_P(GuiLaunchTest, ResetTable, ::testing::ValuesIn(ResetTable::Cases()), CaseNameOf<ResetCase>);

// --- Fonts

TEST_F(GuiLaunchTest, FontsThatCannotBeReadOrAreNoFontsFallBackToTheBuiltInFont) {
  // Three ways to fail: bytes that are no font, a file of length zero and a read error. None of
  // them may make LoadGuiFonts fail.
  RawSectionVolume Volume;
  Volume.SetFile(GuiFontFileGuids[0], std::vector<UINT8>(64, 0x5A));  // not a font
  Volume.SetFile(GuiFontFileGuids[1], {});                           // empty
  Volume.SetError(GuiFontFileGuids[2], EFI_DEVICE_ERROR);
  Volume.Install(P());
  ASSERT_EQ(LoadGuiFonts(), EFI_SUCCESS);
  ASSERT_NE(GuiFontTable, nullptr);
  // The single entry is the built-in font, so none of the three files left an entry of its own.
  ASSERT_EQ(GuiFontTable->Count, 1u);
  EXPECT_EQ(GuiFontTable->Entries[0].Data, nullptr) << "the built-in font is not the table's to free";
  EXPECT_NE(GuiFontTypeface(&GuiFontFileGuids[1]), nullptr) << "any GUID falls back to the first entry";
  FreeGuiFonts();
  EXPECT_EQ(GuiFontTable, nullptr);
}

}  // namespace
