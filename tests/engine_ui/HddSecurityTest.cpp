// Hard-disk security on emulated drives: enumeration and display names, the POST unlock
// prompt with user and master tries, drive password changes and the freeze before a boot.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "emu/HddSecurity.h"
#include "emu/KeyCodeInput.h"
#include "emu/Names.h"
#include "emu/TextConsole.h"
#include "emu/VariableStore.h"
#include "engine_ui/HddSecurity.h"
#include "engine_ui/TextScreen.h"
#include "setup_model/HelperLib.h"
#include "setup_model/VarCache.h"
#include "tests/common/PlatformTest.h"

namespace {

// Tests the engine's hard-disk security against emulated drives, from listing them to freezing
// them before a boot. Enumeration builds the device array that later steps work on. The POST step
// prompts for locked drives and keeps the accepted password in that array, so setup can later
// disable or check it without asking the drive again. The freeze ends this by wiping the kept
// passwords and closing the drives to changes. Typed keys are queued up front, and results are
// read from drive counters, status codes, variables and the console transcript.
const EFI_GUID kBeforeUnlock = {0x8E8D584A, 0x6E32, 0x44BF, {0xB9, 0x6E, 0x1D, 0x27, 0x07, 0xC4, 0xEB, 0x5C}};
// The two GUIDs are looked for in the log of installed protocols, where the POST unlock must leave
// one entry for either of them.
const EFI_GUID kAfterUnlock = {0xE22AF903, 0xFD6F, 0x4D22, {0x94, 0xCE, 0xF8, 0x49, 0xC6, 0x14, 0xC3, 0x45}};

class HddSecurityTest : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    Console = &P().AddTextConsole();
    InitDriverLibrary();
    ASSERT_EQ(AllocScreenBuffers(), EFI_SUCCESS);
  }
  // The drives outlive the platform's teardown here, so nothing that runs during it meets a
  // destroyed drive.
  void TearDown() override {
    PlatformTest::TearDown();
    Drives.clear();
  }

  emu::HddDrive &AddDrive(const emu::HddDriveConfig &Config) {
    Drives.push_back(std::make_unique<emu::HddDrive>(P(), Config));
    return *Drives.back();
  }
  // Empty strings leave the drive without a password, so LockedDrive("", "") gives one that is
  // neither enabled nor locked.
  emu::HddDrive &LockedDrive(const std::string &User, const std::string &Master) {
    emu::HddDriveConfig Config;
    Config.UserPassword = User;
    Config.MasterPassword = Master;
    return AddDrive(Config);
  }

  size_t StatusCodeCount(UINT32 Value) {
    const auto &Codes = P().StatusCodes();
    return std::count_if(Codes.begin(), Codes.end(), [&](const emu::StatusCodeRecord &R) { return R.Value == Value; });
  }

  // Reads the platform's call log and counts protocol installations whose detail is this GUID's
  // name. A test that cares about one step must clear the log first.
  size_t GroupSignals(const EFI_GUID &Guid) {
    size_t Count = 0;
    for (const auto &Call : P().Calls()) {
      Count += Call.Service == "InstallProtocolInterface" && Call.Detail == emu::GuidName(Guid);
    }
    return Count;
  }

  // The keys must be queued before the prompt runs, as it reads them while it is on screen. A
  // failed ASSERT returns from this helper and not from the test.
  void UnlockAtPost(const std::string &Keys) {
    ASSERT_TRUE(Console->QueueKeys(Keys));
    UnlockHddDevicesAtPost();
  }

  bool ScreenShowed(const std::string &Text) { return Console->Transcript().find(Text) != std::string::npos; }

  emu::TextConsole *Console = nullptr;
  std::vector<std::unique_ptr<emu::HddDrive>> Drives;
};

// Narrows the characters one by one, which is enough for the ASCII names used here. A null pointer
// gives an empty string, so a missing name fails a comparison instead of crashing.
std::string Text(const CHAR16 *Wide) {
  std::string Out;
  for (; Wide != nullptr && *Wide != 0; Wide++) Out.push_back(static_cast<char>(*Wide));
  return Out;
}

// ---------------------------------------------------------------------------
// Enumeration and names

TEST_F(HddSecurityTest, DisplayNameFollowsTheBusTypeAndThePort) {
  // A known port wins over the drive number: port 3 gives "P3:", while the same port marked
  // unknown gives "HDD1:" from number 1. An NVMe drive gets its model name without a prefix.
  struct Case {
    UINT32 Bus;
    BOOLEAN PortKnown;
    UINT32 Port;
    UINTN Number;
    const char *Expected;
  } Cases[] = {
      {HDD_SECURITY_BUS_IDE_SATA, TRUE, 3, 0, "P3:MODEL X"},
      {HDD_SECURITY_BUS_IDE_SATA, FALSE, 3, 1, "HDD1:MODEL X"},
      {HDD_SECURITY_BUS_OTHER, FALSE, 0, 2, "HDD2:MODEL X"},
      {HDD_SECURITY_BUS_NVME, FALSE, 0, 4, "MODEL X"},
  };
  for (const auto &C : Cases) {
    CHAR16 *Name = BuildDriveDisplayName(C.Bus, C.PortKnown, C.Port, C.Number, u"HDD", u"MODEL X");
    EXPECT_EQ(Text(Name), C.Expected);
    // The name is newly allocated for the caller, who has to free it.
    FreeAndNull(reinterpret_cast<VOID **>(&Name));
  }
}

// Three of the five drives are left out: one without a PCI node, one whose status call fails, and
// one without disk info. The NVMe drive has no disk info either but still qualifies, so that
// demand depends on the bus type.
TEST_F(HddSecurityTest, EnumerationListsQualifyingDrivesWithTrimmedModelNames) {
  emu::HddDriveConfig Good;
  Good.Model = "FAST DISK 1";
  Good.Port = 2;
  emu::HddDriveConfig NoPci;
  NoPci.WithPciNode = false;
  emu::HddDriveConfig NoStatus;
  NoStatus.StatusFails = true;
  emu::HddDriveConfig NoDiskInfo;
  NoDiskInfo.WithDiskInfo = false;
  emu::HddDriveConfig Nvme;
  Nvme.BusType = HDD_SECURITY_BUS_NVME;
  Nvme.WithDiskInfo = false;
  AddDrive(Good);
  AddDrive(NoPci);
  AddDrive(NoStatus);
  AddDrive(NoDiskInfo);
  AddDrive(Nvme);

  EXPECT_EQ(EnumerateHddSecurityDevices(), 2);
  CHAR16 *Model = nullptr;
  ASSERT_TRUE(GetDriveModelName(Drives[0]->Handle(), &Model));
  EXPECT_EQ(Text(Model), "FAST DISK 1");
  FreeAndNull(reinterpret_cast<VOID **>(&Model));
  HddSecurityDevice *First = GetHddSecurityDevice(0);
  ASSERT_NE(First, nullptr);
  EXPECT_EQ(First->Handle, Drives[0]->Handle());
  // The fifth drive sits at index 1: the array is packed, so skipped drives leave no gaps and an
  // index is not the order of connection.
  EXPECT_EQ(GetHddSecurityDevice(1)->Handle, Drives[4]->Handle());
  EXPECT_EQ(GetHddSecurityDevice(2), nullptr);
  // The drive's protocol is given the addresses of the engine's array pointer and count, hence the
  // extra dereference.
  ASSERT_NE(Drives[0]->Protocol()->EngineDriveArray, nullptr);
  EXPECT_EQ(*Drives[0]->Protocol()->EngineDriveArray, HddSecurityDevices());
  EXPECT_EQ(*Drives[0]->Protocol()->EngineDriveCount, 2);

  // Callers hold pointers into the array, so listing an unchanged set of drives again must not
  // move it.
  EXPECT_EQ(EnumerateHddSecurityDevices(), 2);
  EXPECT_EQ(GetHddSecurityDevice(0), First) << "an unchanged set of drives keeps its array";
}

TEST_F(HddSecurityTest, NoDrivesMeansNoEntries) {
  EXPECT_EQ(EnumerateHddSecurityDevices(), 0);
  EXPECT_EQ(GetHddSecurityDevice(0), nullptr);
}

// ---------------------------------------------------------------------------
// POST unlock

TEST_F(HddSecurityTest, UserPasswordUnlocksTheDriveAtPost) {
  emu::HddDrive &Drive = LockedDrive("DISKPW", "");
  // Clears what setup has logged, so the signal and reset counts below cover the unlock alone.
  P().ClearCalls();
  UnlockAtPost("d i s k p w ENTER");
  EXPECT_FALSE(Drive.Locked());
  EXPECT_EQ(Drive.UnlockCalls(), 1u);
  EXPECT_TRUE(ScreenShowed("Enter User password:"));
  EXPECT_TRUE(ScreenShowed("Press ESC To Enter Master Password"));
  EXPECT_EQ(GroupSignals(kBeforeUnlock), 1u);
  EXPECT_EQ(GroupSignals(kAfterUnlock), 1u);
  EXPECT_EQ(StatusCodeCount(STATUS_CODE_HDD_LEFT_LOCKED), 0u);
  EXPECT_EQ(P().CallCount("ConIn.Reset") + P().CallCount("ConInEx.Reset"), 0u) << "keys typed ahead are kept";
  EXPECT_EQ(HddSecurityDevices()[0].Locked, 0);
  EXPECT_EQ(HddSecurityDevices()[0].Prompted, 1);

  std::vector<UINT8> Status = P().Variables().GetOr(IdeSecDevName, IdeSecDevGuid);
  ASSERT_EQ(Status.size(), sizeof(HddSecurityStatus));
  EXPECT_EQ(Status[0], 1);
  // At this point the variable carries the drive count and nothing else: everything from byte 2 on
  // is zero.
  EXPECT_EQ(std::count(Status.begin() + 2, Status.end(), 0), static_cast<long>(Status.size() - 2));

  // Prompted stays set in the device entry, so a second POST pass reads no password even after the
  // drive was power-cycled.
  Drive.PowerCycle();
  UnlockHddDevicesAtPost();
  EXPECT_EQ(Drive.UnlockCalls(), 1u) << "a drive is prompted once";
}

// A wrong try takes two ENTER keys, one to submit and one to close the message. Three user tries
// and one master try make the four unlock calls.
TEST_F(HddSecurityTest, MasterPasswordFollowsThreeWrongUserTries) {
  emu::HddDrive &Drive = LockedDrive("USER", "MASTER");
  UnlockAtPost("a ENTER ENTER b ENTER ENTER c ENTER ENTER m a s t e r ENTER");
  EXPECT_FALSE(Drive.Locked());
  EXPECT_EQ(Drive.UnlockCalls(), 4u);
  EXPECT_EQ(HddSecurityDevices()[0].UnlockedWithMaster, 1);
  EXPECT_TRUE(ScreenShowed("Enter Master password:"));
}

// ESC uses up no try: the drive sees a single unlock call, and no error message appears.
TEST_F(HddSecurityTest, EscapeGoesStraightToTheMasterPrompt) {
  emu::HddDrive &Drive = LockedDrive("USER", "MASTER");
  UnlockAtPost("ESC m a s t e r ENTER");
  EXPECT_FALSE(Drive.Locked());
  EXPECT_EQ(Drive.UnlockCalls(), 1u);
  EXPECT_FALSE(ScreenShowed("Invalid Password"));
}

// Three user tries are followed by two master tries, and then the engine stops at five. The drive
// stays locked, and the status code is sent once, as an error.
TEST_F(HddSecurityTest, FiveWrongTriesLeaveTheDriveLockedAndReported) {
  emu::HddDrive &Drive = LockedDrive("USER", "MASTER");
  UnlockAtPost("a ENTER ENTER b ENTER ENTER c ENTER ENTER d ENTER ENTER e ENTER ENTER");
  EXPECT_TRUE(Drive.Locked());
  EXPECT_EQ(Drive.UnlockCalls(), 5u);
  EXPECT_TRUE(ScreenShowed("Invalid Password. HDD is Locked"));
  EXPECT_EQ(StatusCodeCount(STATUS_CODE_HDD_LEFT_LOCKED), 1u);
  EXPECT_EQ(P().StatusCodes().back().Type, EFI_ERROR_CODE | EFI_ERROR_MAJOR);
}

TEST_F(HddSecurityTest, ExpiredCountShowsOnlyThePowerOffMessage) {
  emu::HddDrive &Drive = LockedDrive("USER", "MASTER");
  UINT8 Wrong[HDD_SECURITY_PASSWORD_BYTES] = {'X'};
  // The tries are spent directly on the drive's protocol, so the engine meets a drive that already
  // refuses further attempts.
  for (int Try = 0; Try < emu::HddDrive::kMaxTries; Try++) Drive.Protocol()->Unlock(Drive.Protocol(), 0, Wrong);
  ASSERT_TRUE(Drive.Expired());
  // The one ENTER closes the power-off message. A password prompt would have added to the unlock
  // calls.
  UnlockAtPost("ENTER");
  EXPECT_EQ(Drive.UnlockCalls(), static_cast<size_t>(emu::HddDrive::kMaxTries)) << "no password was read";
  EXPECT_TRUE(ScreenShowed("Power-off the system and then power it on to unlock the drive"));
  EXPECT_FALSE(ScreenShowed("Enter User password:"));
  EXPECT_EQ(StatusCodeCount(STATUS_CODE_HDD_LEFT_LOCKED), 1u) << "a drive left locked is reported";
}

// ---------------------------------------------------------------------------
// Passwords from setup

TEST_F(HddSecurityTest, DrivePasswordOf32CharactersIsSentWithItsTerminatorAndLongerIsRefused) {
  emu::HddDrive &Drive = LockedDrive("", "");
  EnumerateHddSecurityDevices();
  // The longest allowed text. The drive receives 33 bytes: the upper-case 'K' at index 31 is the
  // last character, and index 32 holds the terminator.
  std::u16string Longest(32, u'k');
  EXPECT_TRUE(SetHddDrivePassword(0, Longest.c_str(), TRUE));
  ASSERT_EQ(Drive.LastPasswordBuffer().size(), 33u);
  EXPECT_EQ(Drive.LastPasswordBuffer()[31], 'K');
  EXPECT_EQ(Drive.LastPasswordBuffer()[32], 0);
  EXPECT_EQ(Drive.UserPassword(), std::string(32, 'K'));

  std::u16string TooLong(33, u'z');
  ASSERT_NE(emu::InstallKeyCodeInput(P(), *Console), nullptr);  // the message boxes read it
  // One ENTER for the box of each refused call below. The length is checked on both paths, in
  // ChangeHddPassword and in SetHddDrivePassword.
  ASSERT_TRUE(Console->QueueKeys("ENTER ENTER"));
  EXPECT_EQ(ChangeHddPassword(HDD_SECURITY_STATUS_VARIABLE_INDEX, HDD_USER_PASSWORD_OFFSET, TooLong.c_str()),
            EFI_BAD_BUFFER_SIZE);
  EXPECT_FALSE(SetHddDrivePassword(0, TooLong.c_str(), TRUE));
  EXPECT_EQ(Console->PendingKeyCount(), 0u) << "each refusal showed a message box";
  EXPECT_EQ(Drive.SetPasswordCalls(), 1u) << "the too long text never reached the drive";
  EXPECT_EQ(Drive.UserPassword(), std::string(32, 'K'));
}

// Disabling needs the current password, and the caller passes none. The engine uses the one kept
// from the POST unlock, and zero wrong tries show that the drive accepted it.
TEST_F(HddSecurityTest, EmptyPasswordDisablesWithThePasswordOfTheUnlock) {
  emu::HddDrive &Drive = LockedDrive("OLDPW", "");
  UnlockAtPost("o l d p w ENTER");
  ASSERT_FALSE(Drive.Locked());
  EXPECT_TRUE(SetHddDrivePassword(0, u"", TRUE));
  EXPECT_FALSE(Drive.Enabled());
  EXPECT_EQ(Drive.WrongTries(), 0);
}

// The password is set straight through the protocol, so the engine has no copy to disable it with.
// It must refuse by itself, since sending a guess would cost one of the drive's tries.
TEST_F(HddSecurityTest, EmptyPasswordWithoutAKeptOneIsRefusedWithoutAskingTheDrive) {
  emu::HddDrive &Drive = LockedDrive("", "");
  EnumerateHddSecurityDevices();
  UINT8 Pw[HDD_SECURITY_PASSWORD_BYTES] = {'S', 'E', 'T'};
  ASSERT_EQ(Drive.Protocol()->SetPassword(Drive.Protocol(), 0, Pw, 0), EFI_SUCCESS);  // set elsewhere
  EXPECT_FALSE(SetHddDrivePassword(0, u"", TRUE));
  EXPECT_EQ(Drive.DisableCalls(), 0u);
  EXPECT_EQ(Drive.WrongTries(), 0);
  EXPECT_TRUE(Drive.Enabled());
}

TEST_F(HddSecurityTest, ChangeReportsTheDrivesRefusal) {
  emu::HddDrive &Drive = LockedDrive("", "");
  EnumerateHddSecurityDevices();
  // Freezes the drive, which is what makes the first change fail with a device error.
  CheckHddSecurityDevices();
  ASSERT_TRUE(Drive.Frozen());
  EXPECT_EQ(ChangeHddPassword(HDD_SECURITY_STATUS_VARIABLE_INDEX, HDD_USER_PASSWORD_OFFSET, u"new"), EFI_DEVICE_ERROR);
  // Variable 5 is not the drive state variable, so the call is turned down as not meant for a
  // drive, unlike the error for a drive that refuses.
  EXPECT_EQ(ChangeHddPassword(5, HDD_USER_PASSWORD_OFFSET, u"new"), EFI_UNSUPPORTED);
  // A power cycle ends the freeze, and the same change then goes through.
  Drive.PowerCycle();
  EXPECT_EQ(ChangeHddPassword(HDD_SECURITY_STATUS_VARIABLE_INDEX, HDD_USER_PASSWORD_OFFSET, u"new"), EFI_SUCCESS);
  EXPECT_EQ(Drive.UserPassword(), "NEW");
}

// The engine looks at the lock state first and does not pass the change on, as the zero call count
// shows.
TEST_F(HddSecurityTest, LockedDriveRefusesAPasswordChange) {
  emu::HddDrive &Drive = LockedDrive("USER", "");
  EnumerateHddSecurityDevices();
  EXPECT_FALSE(SetHddDrivePassword(0, u"other", TRUE));
  EXPECT_EQ(Drive.SetPasswordCalls(), 0u);
  EXPECT_EQ(Drive.UserPassword(), "USER");
}

TEST_F(HddSecurityTest, FreezeRunsOnceAndForgetsTheKeptPasswords) {
  emu::HddDrive &First = LockedDrive("PW", "");
  emu::HddDrive &Second = LockedDrive("", "");
  UnlockAtPost("p w ENTER");
  // Makes sure that a password was really kept; without it, the check for zeros after the freeze
  // would prove nothing.
  ASSERT_NE(HddSecurityDevices()[0].Password[0], 0);
  CheckHddSecurityDevices();
  EXPECT_TRUE(HddSecurityFinalised);
  EXPECT_TRUE(First.Frozen());
  // A drive without a password is frozen as well, so that none can be set on it later.
  EXPECT_TRUE(Second.Frozen());
  for (UINT8 Byte : HddSecurityDevices()[0].Password) EXPECT_EQ(Byte, 0);
  // HddSecurityFinalised is set by now, so a second run must not send the freeze command again.
  CheckHddSecurityDevices();
  EXPECT_EQ(First.FreezeCalls(), 1u);
}

// Covers the two moments when a password passes through the engine, the unlock and the change, and
// writes the status variable after both, so that a leak from either would be stored.
TEST_F(HddSecurityTest, DrivePasswordsReachNoVariableNoLogAndNoScreen) {
  LockedDrive("SECRETHD", "MASTERHD");
  UnlockAtPost("s e c r e t h d ENTER");
  UpdateIdeSecDevVariable(0);
  EXPECT_TRUE(SetHddDrivePassword(0, u"newsecret", TRUE));
  UpdateIdeSecDevVariable(0);
  // Both spellings are searched, as the text is typed in lower case and sent to the drive in upper
  // case. The master password is never typed, but must not appear either.
  for (std::string Secret : {"SECRETHD", "secrethd", "MASTERHD", "NEWSECRET", "newsecret"}) {
    std::vector<UINT8> Ascii(Secret.begin(), Secret.end());
    for (const auto &Variable : P().Variables().List()) {
      EXPECT_EQ(std::search(Variable.Data.begin(), Variable.Data.end(), Ascii.begin(), Ascii.end()),
                Variable.Data.end());
    }
    for (const auto &Call : P().Calls()) EXPECT_EQ(Call.Detail.find(Secret), std::string::npos);
    EXPECT_EQ(Console->Transcript().find(Secret), std::string::npos);
  }
  std::vector<UINT8> Status = P().Variables().GetOr(IdeSecDevName, IdeSecDevGuid);
  ASSERT_EQ(Status.size(), sizeof(HddSecurityStatus));
  // The fields are two bytes wide with the low byte first, so the flags sit at even offsets.
  EXPECT_EQ(Status[2], 1) << "supported";
  EXPECT_EQ(Status[4], 1) << "enabled";
  EXPECT_EQ(Status[6], 0) << "unlocked";
  EXPECT_EQ(Status[10], 1) << "user password set";
  EXPECT_EQ(Status[12], 1) << "master password set";
}

// Once a drive is unlocked, the typed password is compared with the one kept from the unlock. The
// drive's try counter is not touched, however often the user gets it wrong.
TEST_F(HddSecurityTest, CheckingTheCurrentPasswordUsesNoTryOfTheDrive) {
  EXPECT_EQ(CheckHddPasswordControl(HDD_USER_PASSWORD_OFFSET, u"x", TRUE), EFI_NOT_FOUND) << "no drive state";
  emu::HddDrive &Drive = LockedDrive("CURRENT", "MASTER");
  UnlockAtPost("c u r r e n t ENTER");
  ASSERT_FALSE(Drive.Locked());
  // Builds by hand the cache that the setup forms would provide: eight entries, with the drive
  // state at index 6. Reading the state also selects drive 0 for the checks below.
  CurrentValues = AllocVarCacheArray(8);
  ASSERT_NE(CurrentValues, nullptr);
  auto *State = static_cast<HddSecurityStatus *>(PoolAllocZeroed(sizeof(HddSecurityStatus)));
  ReadHddSecurityStatus(State, 0);
  CurrentValues[HDD_SECURITY_STATUS_VARIABLE_INDEX].Data = State;
  CurrentValues[HDD_SECURITY_STATUS_VARIABLE_INDEX].Size = sizeof(*State);

  size_t Calls = Drive.UnlockCalls();
  // Six wrong passwords in a row are refused, yet the drive's unlock count and wrong-try count
  // stay as they were.
  for (int Try = 0; Try < 6; Try++) {
    EXPECT_EQ(CheckHddPasswordControl(HDD_USER_PASSWORD_OFFSET, u"wrong", TRUE), EFI_UNSUPPORTED);
  }
  EXPECT_EQ(CheckHddPasswordControl(HDD_USER_PASSWORD_OFFSET, u"current", TRUE), EFI_SUCCESS);
  EXPECT_EQ(Drive.UnlockCalls(), Calls);
  EXPECT_EQ(Drive.WrongTries(), 0);
  // With FALSE the text is not compared, so "x" passes because a master password is set on the
  // drive.
  EXPECT_EQ(CheckHddPasswordControl(HDD_USER_PASSWORD_OFFSET + 32, u"x", FALSE), EFI_SUCCESS) << "master is set";
  EXPECT_EQ(CheckHddPasswordControl(HDD_USER_PASSWORD_OFFSET + 32, u"master", TRUE), EFI_UNSUPPORTED)
      << "the master password was not kept, so it cannot be checked without a try";
  EXPECT_EQ(Drive.UnlockCalls(), Calls);

  // The right password no longer helps: the prerequisite is read from the cached record before any
  // comparison, although the drive itself still has security enabled.
  State->Enabled = 0;
  EXPECT_EQ(CheckHddPasswordControl(HDD_USER_PASSWORD_OFFSET, u"current", TRUE), EFI_UNSUPPORTED);
}

}  // namespace
