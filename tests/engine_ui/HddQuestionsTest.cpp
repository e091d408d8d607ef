// The hard-disk password questions of the setup forms: the drive state they read (setup
// variable 6 and "IDESecDev"), their prerequisites, the password changes they make and the
// text application's dialog on them.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "efi/Guids.h"
#include "emu/HddSecurity.h"
#include "emu/VariableStore.h"
#include "engine_ui/HddSecurity.h"
#include "engine_ui/PasswordControl.h"
#include "setup_model/HelperLib.h"
#include "setup_model/VarCache.h"
#include "tests/engine_ui/PopupTestFixture.h"
#include "tests/setup_model/VarCacheTestSupport.h"

namespace {

using Bytes = std::vector<UINT8>;

// Checks the setup questions on hard-disk passwords from the cached drive state up to the text
// dialog, using emulated drives. A test adds drives, may unlock one, and then selects one by
// reading its state into variable 6 of the value cache. The read also sets SelectedHddIndex, which
// the later check and change calls rely on because they take no drive index. The dialog tests feed
// typed keys to a question on that variable and compare the drive and the cached state afterwards.
const EFI_GUID kBoardItemControl = gBoardItemControlVariableGuid;
// An offset into variable 6 that is treated as a master password question; 64 bytes is the room
// taken by 32 CHAR16 characters.
constexpr UINT16 kMasterOffset = HDD_USER_PASSWORD_OFFSET + 64;

class HddQuestionsTest : public PopupPlatformTest {
 protected:
  // The cache gets eight entries so that index 6, the drive state, exists. Its data stays null
  // until CachedState allocates it.
  void SetUp() override {
    PopupPlatformTest::SetUp();
    std::vector<varcache_test::VariableDef> Defs;
    for (size_t I = 0; I < 8; I++) Defs.push_back(varcache_test::DefaultVariable(I));
    Image.Build(Defs);
    VariableTable = Image.Table();
    CurrentValues = AllocVarCacheArray(8);
    ASSERT_NE(CurrentValues, nullptr);
  }
  void TearDown() override {
    ResetDriverGlobals();  // before the drives go
    Drives.clear();
    PopupPlatformTest::TearDown();
  }

  // The returned reference stays valid when more drives are added, because the vector moves its
  // unique_ptr elements and not the drives they own.
  emu::HddDrive &Drive(const std::string &User, const std::string &Master) {
    emu::HddDriveConfig Config;
    Config.UserPassword = User;
    Config.MasterPassword = Master;
    Drives.push_back(std::make_unique<emu::HddDrive>(P(), Config));
    return *Drives.back();
  }
  // Drive Index unlocked as at POST with the user (or the master) password.
  void Unlock(const CHAR16 *Password, BOOLEAN User, UINTN Index = 0) {
    // Enumeration fills the array that GetHddSecurityDevice reads, so it has to come first. A
    // failing ASSERT here leaves this helper but not the calling test.
    EnumerateHddSecurityDevices();
    ASSERT_EQ(UnlockHddDrive(Password, GetHddSecurityDevice(Index), User), EFI_SUCCESS);
  }
  // Variable 6 of the value cache as the forms see it.
  HddSecurityStatus *CachedState() {
    // The record is allocated once and then reused, so what a test or the engine writes into it is
    // still there on the next call. Data and Size are set together, as the entry describes one
    // buffer.
    if (CurrentValues[HDD_SECURITY_STATUS_VARIABLE_INDEX].Data == nullptr) {
      CurrentValues[HDD_SECURITY_STATUS_VARIABLE_INDEX].Data = PoolAllocZeroed(sizeof(HddSecurityStatus));
      CurrentValues[HDD_SECURITY_STATUS_VARIABLE_INDEX].Size = sizeof(HddSecurityStatus);
    }
    return static_cast<HddSecurityStatus *>(CurrentValues[HDD_SECURITY_STATUS_VARIABLE_INDEX].Data);
  }
  // The cached state read from drive Index, which becomes the selected drive.
  HddSecurityStatus *Select(UINTN Index = 0) {
    // Select has to run before a password check or change, since those work on the drive that was
    // read last.
    HddSecurityStatus *State = CachedState();
    ReadHddSecurityStatus(State, Index);
    return State;
  }

  // The text application's question on variable 6 at Offset.
  PasswordControl *Question(UINT16 Offset) {
    // The bytes live in a fixture member because the header keeps only their address; a local
    // vector would be gone by the time the dialog runs. Offset goes in low byte first. A new call
    // replaces the bytes, so one question should be in use at a time.
    Opcode = {0x08, 17, 0x13, 0x00, 0x00, 0x00, 0x21, 0x00, 0x01, 0x00, (UINT8)Offset, (UINT8)(Offset >> 8),
              0x00, 1, 0, 32, 0};
    SetupControl Header{};
    Header.HiiHandle = (UINT64)(UINTN)EngineHiiHandle;
    Header.VariableIndex = HDD_SECURITY_STATUS_VARIABLE_INDEX;
    Header.QuestionId = 0x21;
    Header.Type = ControlTypePassword;
    Header.Flags = CONTROL_FLAG_PARSED;
    Header.Opcode = (UINT64)(UINTN)Opcode.data();
    // Null makes Create allocate the control, which the caller must destroy; Dialog does that for
    // the controls passed to it.
    VOID *Object = nullptr;
    EXPECT_EQ(PasswordControlTable.Base.Create(&Object), EFI_SUCCESS);
    EXPECT_EQ(PasswordControlTable.Base.Initialize(Object, &Header), EFI_SUCCESS);
    return static_cast<PasswordControl *>(Object);
  }
  // Queues the keys first, because the dialog reads them as it runs, and demands that none are
  // left over. A dialog that asks for one entry fewer than expected fails here. It destroys the
  // control, so a caller needs a new Question for a second run.
  EFI_STATUS Dialog(PasswordControl *Control, const std::string &Keys) {
    EXPECT_TRUE(Console->QueueKeys(Keys));
    EFI_STATUS Status = RunPasswordDialog(Control);
    EXPECT_EQ(Console->PendingKeyCount(), 0u) << "the dialog read a different number of keys";
    CallDestroy(Control, TRUE);
    return Status;
  }
  // Searches from a transcript position noted earlier, so text shown by a previous step does not
  // count.
  bool Showed(const std::string &Text, size_t From) { return Console->Transcript().find(Text, From) != std::string::npos; }

  varcache_test::TableImage Image;
  std::vector<std::unique_ptr<emu::HddDrive>> Drives;
  Bytes Opcode;
};

// ---------------------------------------------------------------------------
// The drive state the questions read

TEST_F(HddQuestionsTest, TheSelectedDrivesStateFillsTheQuestionFields) {
  // Offered is 0 in just one row, the drive unlocked with its user password. It is 1 for the drive
  // without a password, the locked drive and the drive unlocked with the master password.
  struct Case {
    const char *Name;
    const char *User;
    const char *Master;
    const CHAR16 *UnlockWith;  // null: left locked
    BOOLEAN AsUser;
    bool BoardFlag;
    UINT16 Enabled, Locked, UserSet, MasterSet, Offered, Board;
  } Cases[] = {
      {"no password", "", "", nullptr, TRUE, false, 0, 0, 0, 0, 1, 0},
      {"locked with both passwords", "USER", "MASTER", nullptr, TRUE, true, 1, 1, 1, 1, 1, 1},
      {"unlocked with the user password", "USER", "MASTER", u"user", TRUE, true, 1, 0, 1, 1, 0, 1},
      {"unlocked with the master password", "USER", "MASTER", u"master", FALSE, false, 1, 0, 1, 1, 1, 0},
  };
  // One drive per case (the emulated drives live as long as the test).
  for (const Case &C : Cases) Drive(C.User, C.Master);
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    // The drives were added in the order of the cases, so a case's position is also its drive's
    // index: the third case reads drive 2.
    UINTN Index = static_cast<UINTN>(&C - Cases);
    Bytes Board(29, 0);
    // BoardFlag follows byte 21 of this variable; the other 28 bytes stay zero.
    Board[21] = C.BoardFlag ? 1 : 0;
    P().Variables().Set(u"SIBoardItemControl", kBoardItemControl, 3, Board);
    if (C.UnlockWith != nullptr) Unlock(C.UnlockWith, C.AsUser, Index);
    HddSecurityStatus *State = CachedState();
    // The cases share one cached record, so it is cleared to keep the previous drive's values from
    // passing for this one's.
    SetBytes(State, sizeof(*State), 0);
    ReadHddSecurityStatus(State, Index);
    EXPECT_EQ(SelectedHddIndex, Index);
    EXPECT_EQ(State->Supported, 1);
    EXPECT_EQ(State->Enabled, C.Enabled);
    EXPECT_EQ(State->Locked, C.Locked);
    EXPECT_EQ(State->Frozen, 0);
    EXPECT_EQ(State->UserPasswordSet, C.UserSet);
    EXPECT_EQ(State->MasterPasswordSet, C.MasterSet);
    EXPECT_EQ(State->MasterFieldsOffered, C.Offered);
    EXPECT_EQ(State->BoardFlag, C.Board);
  }
}

// Two drives have indexes 0 and 1, so 2 is the first one out of range. Such a read must leave
// everything as it was, and the variable update reports it by returning string id 0.
TEST_F(HddQuestionsTest, AnIndexPastTheDrivesChangesNeitherTheRecordNorTheSelection) {
  Drive("USER", "");
  Drive("", "");
  HddSecurityStatus *State = Select();
  // Drive 1 is selected so that a selection wrongly reset to 0 would show.
  ReadHddSecurityStatus(State, 1);
  ASSERT_EQ(SelectedHddIndex, 1u);
  HddSecurityStatus Before = *State;
  ReadHddSecurityStatus(State, 2);
  EXPECT_EQ(SelectedHddIndex, 1u);
  EXPECT_EQ(std::memcmp(&Before, State, sizeof(Before)), 0);
  EXPECT_EQ(UpdateIdeSecDevVariable(2), 0);
}

// The record mixes drive state with bytes that belong to the password questions. A refresh must
// replace the first and keep the second, or text held there by the forms would be lost.
TEST_F(HddQuestionsTest, ARefreshRewritesTheStateButNotTheQuestionsStorage) {
  emu::HddDrive &Disk = Drive("USER", "");
  Unlock(u"user", TRUE);
  HddSecurityStatus *State = Select();
  for (UINT8 &Byte : State->PasswordStorage) Byte = 0xAA;  // the forms' own bytes
  ASSERT_TRUE(SetHddDrivePassword(0, u"", TRUE));           // disabled with the kept password
  ASSERT_FALSE(Disk.Enabled());
  RefreshHddSecurityState();
  // Fetched again instead of trusting the earlier pointer, so the checks look at whatever record
  // the cache holds after the refresh.
  State = CachedState();
  EXPECT_EQ(State->Enabled, 0);
  EXPECT_EQ(State->UserPasswordSet, 0);
  EXPECT_EQ(State->MasterFieldsOffered, 1);
  for (UINT8 Byte : State->PasswordStorage) ASSERT_EQ(Byte, 0xAA);
}

// The variable is replaced as a whole. If the old contents were read and patched, the 0x5C filler
// would survive in PasswordStorage, which has to come out as zeros.
TEST_F(HddQuestionsTest, IdeSecDevCarriesTheDriveStateAndNeverTheQuestionStorage) {
  Drive("USER", "MASTER");
  Drive("", "");
  Bytes Old(sizeof(HddSecurityStatus), 0x5C);  // left by an earlier run
  P().Variables().Set(u"IDESecDev", IdeSecDevGuid, EFI_VARIABLE_BOOTSERVICE_ACCESS, Old);
  // No enumeration is requested beforehand, yet the record must count both drives and the returned
  // id must be the drive's display name.
  EFI_STRING_ID Name = UpdateIdeSecDevVariable(0);
  EXPECT_NE(Name, 0);
  EXPECT_EQ(Name, GetHddSecurityDevice(0)->DisplayNameId);
  Bytes Stored = P().Variables().GetOr(u"IDESecDev", IdeSecDevGuid);
  ASSERT_EQ(Stored.size(), sizeof(HddSecurityStatus));
  HddSecurityStatus Record;
  std::memcpy(&Record, Stored.data(), sizeof(Record));
  EXPECT_EQ(Record.DriveCount, 2);
  EXPECT_EQ(Record.Locked, 1);
  EXPECT_EQ(Record.MasterPasswordSet, 1);
  for (UINT8 Byte : Record.PasswordStorage) ASSERT_EQ(Byte, 0);
}

// ---------------------------------------------------------------------------
// Prerequisites and changes

TEST_F(HddQuestionsTest, AQuestionGoesOnOnlyWhenSecurityAndItsPasswordAllowIt) {
  // With a null password and FALSE, the check covers the prerequisites alone: security must be on,
  // and a master question also needs a master password on the drive.
  struct Case {
    const char *Name;
    const char *User;
    const char *Master;
    UINT16 Offset;
    EFI_STATUS Expected;
  } Cases[] = {
      {"user question, security off", "", "", HDD_USER_PASSWORD_OFFSET, EFI_UNSUPPORTED},
      {"user question, security on", "USER", "", HDD_USER_PASSWORD_OFFSET, EFI_SUCCESS},
      {"master question without a master password", "USER", "", kMasterOffset, EFI_UNSUPPORTED},
      {"master question with a master password", "USER", "MASTER", kMasterOffset, EFI_SUCCESS},
  };
  for (const Case &C : Cases) Drive(C.User, C.Master);
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    Select(static_cast<UINTN>(&C - Cases));
    EXPECT_EQ(CheckHddPasswordControl(C.Offset, nullptr, FALSE), C.Expected);
  }
}

// On a locked drive the check is a real unlock attempt. Success shows in the drive and in the
// engine's device entry, and a wrong password changes neither. The typed "user" matches "USER"
// because the text is sent in upper case.
TEST_F(HddQuestionsTest, TheCurrentPasswordOfALockedDriveUnlocksIt) {
  emu::HddDrive &Disk = Drive("USER", "");
  Select();
  EXPECT_EQ(CheckHddPasswordControl(HDD_USER_PASSWORD_OFFSET, u"wrong", TRUE), EFI_UNSUPPORTED);
  EXPECT_TRUE(Disk.Locked());
  EXPECT_EQ(CheckHddPasswordControl(HDD_USER_PASSWORD_OFFSET, u"user", TRUE), EFI_SUCCESS);
  EXPECT_FALSE(Disk.Locked());
  EXPECT_EQ(GetHddSecurityDevice(0)->Locked, 0);
}

TEST_F(HddQuestionsTest, AMasterQuestionSetsTheMasterPasswordAndATooLongOneIsRefused) {
  emu::HddDrive &Disk = Drive("", "");
  Select();
  // The offset decides which password is written: the master offset sets "BOSS" and leaves the
  // user password empty.
  EXPECT_EQ(ChangeHddPassword(HDD_SECURITY_STATUS_VARIABLE_INDEX, kMasterOffset, u"boss"), EFI_SUCCESS);
  EXPECT_EQ(Disk.MasterPassword(), "BOSS");
  EXPECT_EQ(Disk.UserPassword(), "");

  size_t Calls = Disk.SetPasswordCalls();
  size_t From = Console->Transcript().size();
  // The refusal opens a message box that waits for a key, so ENTER has to be queued before the
  // call.
  ASSERT_TRUE(Console->QueueKeys("ENTER"));
  // One character over the limit. The unchanged call count below shows that the text is turned
  // down before the drive is asked.
  std::u16string Long(HDD_SECURITY_DRIVE_PASSWORD_CHARS + 1, u'a');
  EXPECT_EQ(ChangeHddPassword(HDD_SECURITY_STATUS_VARIABLE_INDEX, HDD_USER_PASSWORD_OFFSET,
                              reinterpret_cast<const CHAR16 *>(Long.c_str())),
            EFI_BAD_BUFFER_SIZE);
  EXPECT_TRUE(Showed("Invalid Input Range", From));
  EXPECT_EQ(Disk.SetPasswordCalls(), Calls);
}

// ---------------------------------------------------------------------------
// The text application's dialog on a drive question

TEST_F(HddQuestionsTest, ChangingADrivePasswordAsksForTheCurrentOneFirst) {
  emu::HddDrive &Disk = Drive("OLD", "");
  Unlock(u"old", TRUE);
  Select();
  size_t From = Console->Transcript().size();
  // The first ENTER submits the wrong password and the second closes the message box. The dialog
  // then ends with EFI_ABORTED without asking for a new password.
  EXPECT_EQ(Dialog(Question(HDD_USER_PASSWORD_OFFSET), "x y ENTER ENTER"), EFI_ABORTED);
  EXPECT_TRUE(Showed("Invalid Password", From));
  EXPECT_EQ(Disk.UserPassword(), "OLD");

  // Three entries are read: the current password, the new one, and the new one again to confirm
  // it.
  EXPECT_EQ(Dialog(Question(HDD_USER_PASSWORD_OFFSET), "o l d ENTER n e w ENTER n e w ENTER"), EFI_SUCCESS);
  EXPECT_EQ(Disk.UserPassword(), "NEW");
  EXPECT_EQ(CachedState()->UserPasswordSet, 1);
}

// An empty new password means removal. The last ENTER submits the empty text and no confirmation
// follows, as no key may be left over or missing.
TEST_F(HddQuestionsTest, AnEmptyNewPasswordAfterTheCurrentOneClearsTheDrivePassword) {
  emu::HddDrive &Disk = Drive("OLD", "");
  Unlock(u"old", TRUE);
  Select();
  EXPECT_EQ(Dialog(Question(HDD_USER_PASSWORD_OFFSET), "o l d ENTER ENTER"), EFI_SUCCESS);
  EXPECT_FALSE(Disk.Enabled());
  EXPECT_EQ(CachedState()->Enabled, 0);
  EXPECT_EQ(CachedState()->UserPasswordSet, 0);
  // Security is off now: the question does not go on.
  PasswordControl *Again = Question(HDD_USER_PASSWORD_OFFSET);
  // No keys are queued here: the dialog must give up on the prerequisite before it reads anything.
  EXPECT_EQ(RunPasswordDialog(Again), EFI_ABORTED);
  CallDestroy(Again, TRUE);
}

}  // namespace
