// The fixture of the tests that run on the demo board: the board's volume on a fresh emulated
// platform and, as far as the fixture asks, the driver loaded from it and started and setup
// entered as the hot key would. At the end of a case the driver's
// lifetime state is released before the board goes. Header-only: the board volume's path is
// given to each test program that runs the board.
#ifndef TESTS_COMMON_DEMO_SESSION_FIXTURE_H
#define TESTS_COMMON_DEMO_SESSION_FIXTURE_H

#include <gtest/gtest.h>

#include <string>

#include "boot/DriverState.h"
#include "boot/ImageEntry.h"
#include "emu/board/DemoSession.h"
#include "emu/program/SetupReport.h"
#include "tests/common/PlatformTest.h"

#ifdef AM4_BOARD_FV
// How far the session goes before a case: the board only, the driver started, setup entered.
enum class DemoStart { Built, Started, InSetup };

class DemoSessionFixture : public PlatformTest {
 protected:
  explicit DemoSessionFixture(DemoStart Start = DemoStart::InSetup) : Start_(Start) {}

  void SetUp() override {
    PlatformTest::SetUp();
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

  emu::DemoSession Session;

 private:
  DemoStart Start_;
};
#endif  // AM4_BOARD_FV

#endif  // TESTS_COMMON_DEMO_SESSION_FIXTURE_H
