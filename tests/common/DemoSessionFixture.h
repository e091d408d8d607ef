// The fixture of the tests that run on the demo board: the board's volume on a fresh emulated
// platform and, as far as the fixture asks, the driver loaded from it and started and setup
// entered as the hot key would; or, from a board only, a whole boot played with a key script.
// At the end of a case the driver's lifetime state is released before the board goes. Header-only: the board volume's path is
// given to each test program that runs the board.
#ifndef TESTS_COMMON_DEMO_SESSION_FIXTURE_H
#define TESTS_COMMON_DEMO_SESSION_FIXTURE_H

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <utility>

#include "boot/DriverState.h"
#include "boot/ImageEntry.h"
#include "emu/TextConsole.h"
#include "emu/board/BootRun.h"
#include "emu/board/DemoSession.h"
#include "emu/program/SetupReport.h"
#include "tests/common/PlatformTest.h"

#ifdef AM4_BOARD_FV
// How far the session goes before a case: nothing (the case builds the board itself), the
// board only, the driver started, setup entered.
enum class DemoStart { None, Built, Started, InSetup };

class DemoSessionFixture : public PlatformTest {
 protected:
  explicit DemoSessionFixture(DemoStart Start = DemoStart::InSetup) : Start_(Start) {}

  void SetUp() override {
    PlatformTest::SetUp();
    if (Start_ == DemoStart::None) return;
    std::string Error;
    ASSERT_TRUE(emu::BuildDemoSession(P(), AM4_BOARD_FV, DriverEntryPoint, &Session, &Error)) << Error;
    if (Start_ == DemoStart::Built) return;
    EFI_HANDLE Image = nullptr;
    ASSERT_EQ(P().LoadAndStartImage(Session.DriverRegistration, &Image), EFI_SUCCESS);
    if (Start_ == DemoStart::InSetup) {
      ASSERT_EQ(emu::RunSetupEntryModel(), EFI_SUCCESS);
    }
  }
  void TearDown() override {
    ResetDriverGlobals();
    Session.Board.reset();
    PlatformTest::TearDown();
  }

  // Queues Keys on the console, loads and starts the driver and runs the boot manager until
  // the board boots or resets; returns what the boot manager printed.
  std::string PlayBoot(const std::string &Keys) {
    EXPECT_TRUE(Session.Console->QueueKeys(Keys));
    EFI_HANDLE Image = nullptr;
    EXPECT_EQ(P().LoadAndStartImage(Session.DriverRegistration, &Image), EFI_SUCCESS);
    std::ostringstream Out;
    emu::RunBootManager(P(), Out);
    return Out.str();
  }
  // The same with DEL pressed into the boot, so that Keys play in setup; each "shot" of Keys
  // calls OnShot with its number (from 1).
  std::string PlaySetup(const std::string &Keys, std::function<void(unsigned)> OnShot) {
    Session.Console->SetShotHandler(std::move(OnShot));
    return PlayBoot("wait:500 DEL wait:800 " + Keys);
  }

  emu::DemoSession Session;

 private:
  DemoStart Start_;
};
#endif  // AM4_BOARD_FV

#endif  // TESTS_COMMON_DEMO_SESSION_FIXTURE_H
