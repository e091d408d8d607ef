// The boot-time password checks on the emulated console: when they prompt, the level a
// login grants, and the halt after three failed tries.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "boot/HookTable.h"
#include "boot/PasswordCheck.h"
#include "boot/PostPasswordMembers.h"
#include "emu/HddSecurity.h"
#include "emu/Platform.h"
#include "emu/TextConsole.h"
#include "emu/VariableStore.h"
#include "engine_ui/HddSecurity.h"
#include "engine_ui/Password.h"
#include "engine_ui/TextScreen.h"
#include "tests/common/CaseName.h"
#include "tests/common/PasswordConsoleFixture.h"
#include "tests/common/PlatformTest.h"

namespace {

// A test stores the passwords, queues the keys to be typed, runs one check and then reads the
// globals and the console transcript. Keys have to be queued before the check starts, because the
// check reads them while it runs.
class PasswordCheckTest : public PasswordConsoleFixture {
 protected:
  // Searches everything printed since the test began, so it tells that a prompt appeared at some
  // point, not how often or when.
  bool Prompted() const { return Console->Transcript().find("Enter Password") != std::string::npos; }

  void TearDown() override {
    // The base teardown runs while the drives still exist; they were built on the platform and are
    // destroyed only after it.
    PasswordConsoleFixture::TearDown();
    Drives.clear();
  }

  std::vector<std::unique_ptr<emu::HddDrive>> Drives;
};

// The platform's password state: byte 0 set once its check ran, byte 69 set to ask again.
struct PasswordState {
  // 70 bytes make index 69, the ask-again flag, the last one.
  UINT8 Bytes[70];
};

struct PowerOnCase {
  const char *Name;
  const char16_t *User;
  const char16_t *Admin;
  const char *Keys;
  int State;         // -1: no password-state protocol; else its byte 69 (byte 0 is 1)
  int CheckUserPsw;  // -1: absent
  UINT8 Result;
  UINT32 Level;
  bool Prompts;
};

// Level 2 is full access and level 1 a user login while an administrator password exists. With
// only "usr" stored the user gets 2; once "adm" is stored too, "usr" gives 1 and "adm" gives 2.
const PowerOnCase kPowerOnCases[] = {
    {"no password", u"", u"", "", -1, -1, FALSE, 0, false},
    {"admin only: no power-on prompt", u"", u"adm", "", -1, -1, FALSE, 0, false},
    {"user only: full access", u"usr", u"", "u s r ENTER", -1, -1, TRUE, 2, true},
    {"both, user entered", u"usr", u"adm", "u s r ENTER", -1, -1, TRUE, 1, true},
    {"both, admin entered", u"usr", u"adm", "A D M ENTER", -1, -1, TRUE, 2, true},
    {"platform checked already", u"usr", u"adm", "", 0, -1, FALSE, 0, false},
    {"platform checked, flag clear", u"usr", u"adm", "", 0, 0, FALSE, 0, false},
    {"platform checked, flag set", u"usr", u"adm", "u s r ENTER", 0, 1, TRUE, 1, true},
    {"platform asks again", u"usr", u"adm", "u s r ENTER", 1, -1, TRUE, 1, true},
};

class PowerOnTable : public PasswordCheckTest, public ::testing::WithParamInterface<PowerOnCase> {};

TEST_P(PowerOnTable, ThePostPasswordHookAsksForTheUserPasswordAsThePlatformFlagsIt) {
  const PowerOnCase &Case = GetParam();
  StorePasswords(Case.User, Case.Admin);
  PasswordState State{};
  State.Bytes[0] = 1;
  // A State of -1 becomes 0xFF here, which has no effect because the protocol is then not
  // installed.
  State.Bytes[69] = static_cast<UINT8>(Case.State);
  if (Case.State >= 0) {
    ASSERT_NE(P().InstallProtocol(nullptr, PasswordStateProtocolGuid, &State), nullptr);
  }
  if (Case.CheckUserPsw >= 0) {
    P().Variables().Set(u"CheckUserPSW", CheckUserPswGuid, EFI_VARIABLE_BOOTSERVICE_ACCESS,
                        {static_cast<UINT8>(Case.CheckUserPsw)});
  }
  ASSERT_TRUE(Console->QueueKeys(Case.Keys));
  EXPECT_EQ(RunPostPasswordHook(), Case.Result);
  // The expected value is 0 only for the two rows where the platform has checked already and the
  // hook does not prompt. The "no password" row has State -1, so it expects 1 although nothing is
  // asked.
  EXPECT_EQ(PasswordChecked, Case.Prompts || Case.State < 0 ? 1 : 0);
  EXPECT_EQ(UserAccessLevel, Case.Level);
  EXPECT_EQ(Prompted(), Case.Prompts);
}
INSTANTIATE_TEST_SUITE_P(PasswordCheckTest, PowerOnTable, ::testing::ValuesIn(kPowerOnCases), CaseNameOf<PowerOnCase>);

TEST_F(PasswordCheckTest, ThePostPasswordHookUnlocksTheDrivesWhoseSecurityThePlatformInitialised) {
  emu::HddDriveConfig Config;
  Config.UserPassword = "USER";
  Drives.push_back(std::make_unique<emu::HddDrive>(P(), Config));
  emu::HddDrive &Drive = *Drives.back();
  // Only the address is handed over, as a non-null interface pointer; static storage keeps it
  // valid after the test body ends.
  static UINT8 Marker;
  ASSERT_NE(P().InstallProtocol(Drive.Handle(), IdeSecurityInitProtocolGuid, &Marker), nullptr);
  ASSERT_TRUE(Console->QueueKeys("u s e r ENTER"));
  // FALSE although a drive was unlocked: no user password is stored, and the result reports the
  // power-on login alone.
  EXPECT_EQ(RunPostPasswordHook(), FALSE);
  EXPECT_FALSE(Drive.Locked());
  std::vector<UINT8> Status = P().Variables().GetOr(u"IDESecDev", IdeSecDevGuid);
  ASSERT_EQ(Status.size(), sizeof(HddSecurityStatus));
  EXPECT_EQ(Status[0], 1);
}

TEST_F(PasswordCheckTest, ChecksAfterALoginDoNotPromptAgain) {
  StorePasswords(u"usr", u"adm");
  ASSERT_TRUE(Console->QueueKeys("u s r ENTER"));
  EXPECT_TRUE(CheckPowerOnPassword());
  ASSERT_EQ(UserAccessLevel, 1u);
  // No keys are left by now, and an unchanged transcript shows that neither later check printed
  // anything.
  std::string Before = Console->Transcript();
  EXPECT_FALSE(CheckPowerOnPassword());
  CheckSetupPassword();
  EXPECT_EQ(Console->Transcript(), Before);
  // The setup check must not raise a user login to full access, even though an administrator
  // password exists.
  EXPECT_EQ(UserAccessLevel, 1u);
}

TEST_F(PasswordCheckTest, SetupCheckGivesFullAccessWithoutAnAdministratorPassword) {
  StorePasswords(u"usr", u"");
  CheckSetupPassword();
  EXPECT_FALSE(Prompted());
  EXPECT_EQ(UserAccessLevel, 2u);
  EXPECT_EQ(P().Variables().GetOr(SystemAccessName, SystemAccessGuid), std::vector<UINT8>{0});
}

TEST_F(PasswordCheckTest, SetupCheckPromptsForTheAdministratorPassword) {
  StorePasswords(u"usr", u"adm");
  // "x ENTER" is a failed try, the next ENTER answers what follows the failure, and "a d m ENTER"
  // then logs in.
  ASSERT_TRUE(Console->QueueKeys("x ENTER ENTER a d m ENTER"));
  CheckSetupPassword();
  EXPECT_TRUE(Prompted());
  EXPECT_EQ(UserAccessLevel, 2u);
}

struct HaltCase {
  const char *Name;
  bool Setup;
};
const HaltCase kHaltCases[] = {{"power-on", false}, {"setup", true}};

class HaltTable : public PasswordCheckTest, public ::testing::WithParamInterface<HaltCase> {};

TEST_P(HaltTable, ThreeFailedTriesHaltAndNeverLetTheBootGoOn) {
  const HaltCase &Case = GetParam();
  StorePasswords(u"usr", u"adm");
  // Three wrong tries, then keys the halt swallows without ever logging in.
  ASSERT_TRUE(Console->QueueKeys("a ENTER ENTER b ENTER ENTER c ENTER u s r ENTER a d m ENTER"));
  bool Reset = false;
  // The emulated reset arrives as an exception, so a halt leaves the check through the catch. If
  // the check returns normally, Reset stays false and the test fails.
  try {
    if (Case.Setup) {
      CheckSetupPassword();
    } else {
      (VOID)CheckPowerOnPassword();
    }
  } catch (const emu::ResetException &Exception) {
    Reset = true;
    EXPECT_EQ(Exception.Status, EFI_SECURITY_VIOLATION);
  }
  EXPECT_TRUE(Reset) << "the check returned after failed tries";
  // The queue ends with both correct passwords, so a check that still accepted logins after the
  // third failure would leave a level of 1 or 2 here.
  EXPECT_EQ(UserAccessLevel, 0u);
  EXPECT_EQ(Console->PendingKeyCount(), 0u) << "the halt reads the keys that follow";
}
INSTANTIATE_TEST_SUITE_P(PasswordCheckTest, HaltTable, ::testing::ValuesIn(kHaltCases), CaseNameOf<HaltCase>);

}  // namespace
