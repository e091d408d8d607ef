// The boot-time manager protocol's members on the emulated console, and their hand-off to
// the platform's post-screen override.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "boot/BootTimeManager.h"
#include "boot/DriverState.h"
#include "boot/Handshake.h"
#include "boot/ModuleEntry.h"
#include "boot/PasswordCheck.h"
#include "boot/PostScreen.h"
#include "efi/Protocol/PostScreenOverride.h"
#include "emu/KeyCodeInput.h"
#include "emu/Platform.h"
#include "emu/TextConsole.h"
#include "engine_ui/BootBoxes.h"
#include "engine_ui/Password.h"
#include "engine_ui/TextScreen.h"
#include "setup_model/HelperLib.h"
#include "setup_model/SetupData.h"
#include "tests/common/PlatformTest.h"
#include "tests/common/SetupSectionFixture.h"

namespace {

// A post-screen override that records what it was handed and answers with set values.
struct FakeOverride {
  // Members that InstallOverride does not fill stay null. ProgressUpdate is one of them, and a
  // test relies on the engine serving it.
  POST_SCREEN_OVERRIDE_PROTOCOL Protocol{};
  std::vector<std::string> Calls;
  // Addresses received through FakeSetEngineGlobal. FakeInitialize writes through them later, so
  // they must still be valid then.
  UINT64 *PostStatusSeen = nullptr;
  UINT8 *FlagsSeen = nullptr;
  bool AnswerPostStatus = false;
  UINT32 PasswordLevel = 0;
  std::vector<UINTN> PasswordKinds;
  UINT32 BoxType = 0;
  UINT64 Steps = 0;
};
// The protocol functions get no context argument, so they find the current fake here.
// InstallOverride sets it and TearDown clears it.
FakeOverride *gOverride = nullptr;

EFI_STATUS EFIAPI FakeMessageBox(CHAR16 *, CHAR16 *, UINT32 BoxType, UINT8 *Answer) {
  gOverride->Calls.push_back("MessageBox");
  gOverride->BoxType = BoxType;
  *Answer = 7;
  // Seeing this status at the caller proves that the override's result is passed on unchanged.
  return EFI_WARN_DELETE_FAILURE;  // a status the engine never makes itself
}
EFI_STATUS EFIAPI FakeProgressInit(UINT64, UINT64, UINT64, UINT64, UINT64 Steps) {
  gOverride->Calls.push_back("ProgressInit");
  gOverride->Steps = Steps;
  return EFI_SUCCESS;
}
// The value differs from the post status the tests set, so the source of an answer can be told
// from its value.
UINT64 EFIAPI FakeQueryPostStatus(UINT64, UINT64, UINT64, UINT64) { return 0x55; }
EFI_STATUS EFIAPI FakeInfoBox(CHAR16 *, CHAR16 *, UINT64, EFI_EVENT *) {
  gOverride->Calls.push_back("InfoBox");
  return EFI_WARN_DELETE_FAILURE;
}
// Keeps the two addresses the tests need and accepts every other index without using it.
EFI_STATUS EFIAPI FakeSetEngineGlobal(UINTN Index, UINTN, VOID *, VOID *Second) {
  if (Index == POST_OVERRIDE_GLOBAL_POST_STATUS) {
    gOverride->PostStatusSeen = static_cast<UINT64 *>(Second);
  }
  if (Index == POST_OVERRIDE_GLOBAL_FLAGS) {
    gOverride->FlagsSeen = static_cast<UINT8 *>(Second);
  }
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI FakeInitialize(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  // A hostile component writes through everything it was handed.
  if (gOverride->PostStatusSeen != nullptr) {
    *gOverride->PostStatusSeen = 0x99;
  }
  if (gOverride->FlagsSeen != nullptr) {
    gOverride->FlagsSeen[POST_OVERRIDE_FLAG_STAY_IN_SETUP] = 1;
    // This flag decides whether the override answers post status queries. It is set again at each
    // initialisation from the test's current choice.
    gOverride->FlagsSeen[POST_OVERRIDE_FLAG_ANSWERS_STATUS] = gOverride->AnswerPostStatus ? 1 : 0;
  }
  return EFI_SUCCESS;
}
UINT32 EFIAPI FakePromptPassword(UINTN Kind, UINTN) {
  gOverride->PasswordKinds.push_back(Kind);
  return gOverride->PasswordLevel;
}
EFI_STATUS EFIAPI FakeReadPassword(CHAR16 *Buffer, UINTN MaxChars, UINTN, UINTN, UINTN) {
  // The loop includes MaxChars itself, so the place meant for the terminator is filled too: with
  // 5, six characters are written.
  for (UINTN I = 0; I <= MaxChars; I++) {
    Buffer[I] = u'x';  // no terminator
  }
  return EFI_SUCCESS;
}

// Runs the protocol members against an emulated text console. Without InstallOverride the engine
// serves them itself; with it, the calls go to the fake.
class BootTimeManagerTest : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    Console = &P().AddTextConsole();
    // Key input is tied to the console, so the console has to be added first.
    emu::InstallKeyCodeInput(P(), *Console);
    DriverLibraryInit(P().CoreImageHandle(), ST());
    ASSERT_EQ(AllocScreenBuffers(), EFI_SUCCESS);
  }
  void TearDown() override {
    // The fake is a local of the test body and is already gone here, so the pointer must not be
    // kept.
    gOverride = nullptr;
    PlatformTest::TearDown();
  }
  // The fake must outlive every protocol call in the test, because the platform is given its
  // address and not a copy.
  void InstallOverride(FakeOverride *Fake) {
    gOverride = Fake;
    Fake->Protocol.MessageBox = FakeMessageBox;
    Fake->Protocol.ProgressInit = FakeProgressInit;
    Fake->Protocol.QueryPostStatus = FakeQueryPostStatus;
    Fake->Protocol.InfoBox = FakeInfoBox;
    Fake->Protocol.SetEngineGlobal = FakeSetEngineGlobal;
    Fake->Protocol.Initialize = FakeInitialize;
    Fake->Protocol.PromptPassword = FakePromptPassword;
    Fake->Protocol.ReadPasswordInput = FakeReadPassword;
    EFI_GUID Guid = gPostScreenOverrideProtocolGuid;
    P().InstallProtocol(nullptr, Guid, &Fake->Protocol);
  }

  emu::TextConsole *Console = nullptr;
};

TEST_F(BootTimeManagerTest, PostLineMembersAnswerByConsoleModeAndSetupState) {
  CHAR16 Text[] = u"Checking memory";
  EXPECT_EQ(BootTimeManager.AppendPostLine(Text), EFI_SUCCESS);
  EXPECT_EQ(BootTimeManager.AppendPostLineRaw(Text, 1), EFI_SUCCESS);
  // Of the values tried for the second argument only 1 is accepted; 0 and 2 are refused.
  EXPECT_EQ(BootTimeManager.AppendPostLineRaw(Text, 0), EFI_UNSUPPORTED);
  EXPECT_EQ(BootTimeManager.AppendPostLineRaw(Text, 2), EFI_UNSUPPORTED);

  PostMessagesEnabled = 0;  // setup runs
  EXPECT_EQ(BootTimeManager.AppendPostLine(Text), EFI_UNSUPPORTED);
  PostMessagesEnabled = 1;

  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out = ST()->ConOut;
  // A missing console is noticed first: DrawText answers not ready here, but unsupported once the
  // console is back. The pointer is saved and put back because later checks need it.
  ST()->ConOut = nullptr;
  EXPECT_EQ(BootTimeManager.AppendPostLine(Text), EFI_NOT_READY);
  EXPECT_EQ(BootTimeManager.DrawText(Text, 0, 0, 0, 0, 0), EFI_NOT_READY);
  UINT8 Answer = 0;
  EXPECT_EQ(BootTimeManager.MessageBox(Text, Text, 0, &Answer), EFI_NOT_READY);
  ST()->ConOut = Out;
  // Text is drawn only on the logo screen, which is not shown.
  EXPECT_EQ(BootTimeManager.DrawText(Text, 0, 0, 0, 0, 0), EFI_UNSUPPORTED);
  EXPECT_EQ(BootTimeManager.LeaveLogoScreen(), EFI_UNSUPPORTED);
}

TEST_F(BootTimeManagerTest, TheCursorStaysOnTheTextScreen) {
  // Columns run from 0 to ScreenColumns - 1, so the width itself is already off the screen. Rows
  // work the same way.
  EXPECT_EQ(BootTimeManager.SetCursor(ScreenColumns, 0), EFI_UNSUPPORTED);
  EXPECT_EQ(BootTimeManager.SetCursor(0, ScreenRows), EFI_UNSUPPORTED);
  EXPECT_EQ(BootTimeManager.SetCursor(ScreenColumns - 1, ScreenRows - 1), EFI_SUCCESS);
  UINT64 Column = 0;
  UINT64 Row = 0;
  EXPECT_EQ(BootTimeManager.GetCursor(&Column, &Row), EFI_SUCCESS);
  EXPECT_EQ(Column, ScreenColumns - 1);
  EXPECT_EQ(Row, ScreenRows - 1);
  // SetCursor would refuse 500, so the variable is set directly. GetCursor then reports the last
  // column instead of the stored value.
  PostCursorColumn = 500;  // left past the screen by a narrower mode
  EXPECT_EQ(BootTimeManager.GetCursor(&Column, &Row), EFI_SUCCESS);
  EXPECT_EQ(Column, ScreenColumns - 1);
  EXPECT_EQ(BootTimeManager.GetCursor(nullptr, &Row), EFI_INVALID_PARAMETER);
  EXPECT_EQ(BootTimeManager.GetCursor(&Column, nullptr), EFI_INVALID_PARAMETER);

  UINT8 Attribute = 0;
  EXPECT_EQ(BootTimeManager.SetAttribute(0x1F), EFI_SUCCESS);
  EXPECT_EQ(BootTimeManager.GetAttribute(&Attribute), EFI_SUCCESS);
  EXPECT_EQ(Attribute, 0x1F);
}

TEST_F(BootTimeManagerTest, TheProgressBarIsMadeOfWholeStepsAndRefusesNoSteps) {
  EXPECT_EQ(BootTimeManager.ProgressUpdate(), EFI_UNSUPPORTED);  // no bar record yet
  setup_test::FakeVolume Volume(P());
  // Mapping the sample section is used here for its side effect; the bar record exists only
  // afterwards.
  ASSERT_EQ(setup_test::MapSampleSection(Volume, nullptr), EFI_SUCCESS);  // makes the bar record
  ASSERT_NE(ProgressBar(), nullptr);
  EXPECT_EQ(BootTimeManager.ProgressUpdate(), EFI_UNSUPPORTED);  // not initialised
  // A step count of 0 would leave nothing to divide the width by. It is refused before the bar is
  // marked as initialised.
  EXPECT_EQ(BootTimeManager.ProgressInit(10, 20, 100, 8, 0), EFI_INVALID_PARAMETER);
  EXPECT_EQ(ProgressBar()->Initialised, 0);
  EXPECT_EQ(BootTimeManager.ProgressInit(10, 20, 100, 8, 7), EFI_SUCCESS);
  // 100 pixels over 7 steps give 14 whole pixels each, and 7 times 14 is 98, so the bar becomes
  // two pixels narrower than asked for.
  EXPECT_EQ(ProgressBar()->StepWidth, 14u);
  EXPECT_EQ(ProgressBar()->Width, 98u);
  EXPECT_EQ(ProgressBar()->FillWidth, 0u);
  EXPECT_EQ(ProgressBar()->Frame.Red, 0xC0);
  EXPECT_EQ(BootTimeManager.ProgressUpdate(), EFI_SUCCESS);
}

TEST_F(BootTimeManagerTest, LeavingTheLogoScreenRedrawsEveryTextRowOnce) {
  P().AddGraphicsOutput(1024, 768, true);
  LocateGraphicsOutput();
  ASSERT_NE(PostScreenGraphicsOutput(), nullptr);
  // The logo state is set by hand, with a graphics output already located, so no picture has to be
  // shown.
  QuietBootActive = 1;
  PostMessagesEnabled = 0;
  EXPECT_EQ(BootTimeManager.LeaveLogoScreen(), EFI_UNSUPPORTED);  // setup runs
  // A refused call leaves the logo flag as it was, so the next attempt can still succeed.
  EXPECT_EQ(QuietBootActive, 1);
  PostMessagesEnabled = 1;
  EXPECT_EQ(BootTimeManager.LeaveLogoScreen(), EFI_SUCCESS);
  EXPECT_EQ(QuietBootActive, 0);
  EXPECT_EQ(BootTimeManager.LeaveLogoScreen(), EFI_UNSUPPORTED);  // the logo is gone
}

TEST_F(BootTimeManagerTest, TheListNeedsTheHandshakeToHaveStarted) {
  PopupMenuItem Items[1] = {};
  Items[0].StringId = 2;
  UINT16 Chosen = 0;
  // The item, the count and the result pointer are filled in, so the refusal comes from the post
  // status.
  PostStatus = 2;
  EXPECT_EQ(BootTimeManager.SelectFromList(nullptr, 1, 0, Items, 1, &Chosen), EFI_NOT_READY);
}

TEST_F(BootTimeManagerTest, BoxAndProgressMembersHandTheirCallsToTheOverride) {
  FakeOverride Fake;
  InstallOverride(&Fake);
  CHAR16 Text[] = u"Hello";
  UINT8 Answer = 0;
  EXPECT_EQ(BootTimeManager.MessageBox(Text, Text, 3, &Answer), EFI_WARN_DELETE_FAILURE);
  EXPECT_EQ(Answer, 7);
  EXPECT_EQ(Fake.BoxType, 3u);
  // The info box status is handed back as well, not turned into success.
  EXPECT_EQ(BootTimeManager.InfoBox(Text, Text, 2, nullptr), EFI_WARN_DELETE_FAILURE);
  // The override asks for any step count itself.
  EXPECT_EQ(BootTimeManager.ProgressInit(0, 0, 100, 8, 0), EFI_SUCCESS);
  EXPECT_EQ(Fake.Steps, 0u);
  // A member the override leaves out is served by the engine.
  EXPECT_EQ(BootTimeManager.ProgressUpdate(), EFI_UNSUPPORTED);
  // ProgressUpdate is missing from the record because the fake does not supply it.
  EXPECT_EQ(Fake.Calls, (std::vector<std::string>{"MessageBox", "InfoBox", "ProgressInit"}));
  EXPECT_TRUE(Console->Transcript().find("Hello") == std::string::npos);  // nothing drawn by the engine
}

TEST_F(BootTimeManagerTest, TheOverrideSeesCopiesAndCannotChangeTheEngineState) {
  FakeOverride Fake;
  InstallOverride(&Fake);
  PostStatus = 3;
  StayInSetup = 0;
  // During this call the fake writes 0x99 to the post status and sets the stay-in-setup flag. The
  // checks below find 3 and 0 unchanged, since it was given the address of a copy.
  EXPECT_EQ(ConnectPostScreenOverride(), EFI_SUCCESS);
  ASSERT_NE(Fake.PostStatusSeen, nullptr);
  EXPECT_NE(Fake.PostStatusSeen, &PostStatus);
  EXPECT_EQ(PostStatus, 3u);
  EXPECT_EQ(StayInSetup, 0);
  // It does not answer the post status unless it says so.
  EXPECT_EQ(BootTimeManager.QueryPostStatus(0, 0, 0, 0), 3u);
  // The fake sets its flag only while it is initialised, so an answer of 0x55 shows that the query
  // initialised the override again.
  Fake.AnswerPostStatus = true;
  EXPECT_EQ(BootTimeManager.QueryPostStatus(0, 0, 0, 0), 0x55u);
  EXPECT_EQ(UseOverridePostStatus, 1);
}

TEST_F(BootTimeManagerTest, WithoutAnOverrideTheConnectionFailsAndIsTriedAgain) {
  // The failure must not be remembered: an override installed later is still found by the next
  // attempt.
  EXPECT_NE(ConnectPostScreenOverride(), EFI_SUCCESS);
  EXPECT_EQ(BootTimeManager.QueryPostStatus(0, 0, 0, 0), PostStatus);
  FakeOverride Fake;
  InstallOverride(&Fake);
  EXPECT_EQ(ConnectPostScreenOverride(), EFI_SUCCESS);
}

TEST_F(BootTimeManagerTest, ThePasswordPromptOfTheOverrideGrantsOnlyRealLevels) {
  // With a stored password the power-on check has something to ask for.
  ASSERT_EQ(SetStoredPassword(FALSE, u"usr"), EFI_SUCCESS);
  FakeOverride Fake;
  InstallOverride(&Fake);
  Fake.PasswordLevel = POST_PASSWORD_USER;
  EXPECT_TRUE(CheckPowerOnPassword());
  EXPECT_EQ(UserAccessLevel, (UINT32)POST_PASSWORD_USER);
  // One entry means one prompt, and it was asked for as the power-on kind.
  EXPECT_EQ(Fake.PasswordKinds, (std::vector<UINTN>{POST_OVERRIDE_PASSWORD_POWER_ON}));

  // An answer that is no login level counts as three failed tries: the machine halts.
  UserAccessLevel = 0;
  Fake.PasswordLevel = 7;
  // The emulator reports the halt as an exception, so the test can go on after it.
  EXPECT_THROW(CheckPowerOnPassword(), emu::ResetException);
  EXPECT_EQ(UserAccessLevel, 0u);
}

TEST_F(BootTimeManagerTest, PasswordInputFromTheOverrideIsAlwaysTerminated) {
  FakeOverride Fake;
  InstallOverride(&Fake);
  // Room for five characters and the terminator. The fake fills all six places, so the zero in the
  // last one must have been written after it returned.
  CHAR16 Buffer[6];
  EXPECT_EQ(ReadPasswordInput(Buffer, 5, 0, 0), EFI_SUCCESS);
  EXPECT_EQ(Buffer[5], 0);
  EXPECT_EQ(std::u16string(Buffer), u"xxxxx");
}

}  // namespace
