// The fixture of the tests that run on the demo board: the board's volume on a fresh emulated
// platform, the driver loaded from it and started, and (unless the case asks the driver only
// to be loaded) setup entered as the hot key would. At the end of a case the driver's
// lifetime state is released before the board goes. Header-only: the board volume's path is
// given to each test program that runs the board.
#ifndef TESTS_COMMON_DEMO_SESSION_TEST_H
#define TESTS_COMMON_DEMO_SESSION_TEST_H

#include <gtest/gtest.h>

#include <string>

#include "boot/DriverState.h"
#include "boot/ImageEntry.h"
#include "emu/board/DemoSession.h"
#include "emu/program/SetupReport.h"
#include "tests/common/PlatformTest.h"

#ifdef AM4_BOARD_FV
class DemoSessionTest : public PlatformTest {
 protected:
  // A fixture whose cases look at the driver as its entry left it passes FALSE.
  explicit DemoSessionTest(BOOLEAN EnterSetup = TRUE) : EnterSetup_(EnterSetup) {}

  void SetUp() override {
    PlatformTest::SetUp();
    std::string Error;
    ASSERT_TRUE(emu::BuildDemoSession(P(), AM4_BOARD_FV, DriverEntryPoint, &Session, &Error)) << Error;
    EFI_HANDLE Image = nullptr;
    ASSERT_EQ(P().LoadAndStartImage(Session.DriverRegistration, &Image), EFI_SUCCESS);
    if (EnterSetup_) {
      ASSERT_EQ(emu::RunSetupEntryModel(), EFI_SUCCESS);
    }
  }
  void TearDown() override {
    ResetDriverGlobals();
    Session.Board.reset();
    PlatformTest::TearDown();
  }

  emu::DemoSession Session;

 private:
  BOOLEAN EnterSetup_;
};
#endif  // AM4_BOARD_FV

#endif  // TESTS_COMMON_DEMO_SESSION_TEST_H
