// The fixture of the password prompt's tests: a text console on a fresh emulated platform,
// the driver's library and screen buffers, and the stored user and administrator passwords
// a case sets.
#ifndef TESTS_COMMON_PASSWORD_CONSOLE_FIXTURE_H
#define TESTS_COMMON_PASSWORD_CONSOLE_FIXTURE_H

#include <gtest/gtest.h>

#include <string>

#include "emu/TextConsole.h"
#include "engine_ui/Password.h"
#include "engine_ui/TextScreen.h"
#include "tests/common/PlatformTest.h"

class PasswordConsoleFixture : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    Console = &P().AddTextConsole();
    InitDriverLibrary();
    ASSERT_EQ(AllocScreenBuffers(), EFI_SUCCESS);
  }

  void StorePasswords(const std::u16string &User, const std::u16string &Admin) {
    ASSERT_EQ(SetStoredPassword(FALSE, User.c_str()), EFI_SUCCESS);
    ASSERT_EQ(SetStoredPassword(TRUE, Admin.c_str()), EFI_SUCCESS);
  }

  emu::TextConsole *Console = nullptr;
};

#endif  // TESTS_COMMON_PASSWORD_CONSOLE_FIXTURE_H
