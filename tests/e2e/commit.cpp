// Saving end to end on the demo board: an edit, a load of the optimized defaults, another
// edit and a save through the engine, then the variable store file read back and a fresh
// boot of the emulator from it.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "boot/DriverState.h"
#include "boot/ImageEntry.h"
#include "emu/Platform.h"
#include "emu/TextConsole.h"
#include "emu/hii/EmuHii.h"
#include "emu/VariableStore.h"
#include "emu/board/DemoSession.h"
#include "emu/program/SetupReport.h"
#include "setup_model/Commit.h"
#include "setup_model/HelperLib.h"
#include "setup_model/SetupData.h"
#include "setup_model/VarCache.h"
#include "tests/common/PlatformTest.h"

namespace {

using Bytes = std::vector<UINT8>;

constexpr UINTN kSetupIndex = 0;       // "Setup", the main formset's store
constexpr UINTN kCoreRatio = 0x03;     // "CPU Core Ratio"
constexpr UINTN kBoostLimitOverride = 0x10;  // "Boost Limit Override"

Bytes CachedSetup() {
  UINTN Size = 0;
  UINT8 *Data = static_cast<UINT8 *>(GetCachedVariable(kSetupIndex, &Size));
  if (Data == nullptr) return {};
  Bytes Out(Data, Data + Size);
  FreeAndNull(reinterpret_cast<VOID **>(&Data));
  return Out;
}

// The "Setup" variable's name and GUID, from the variable table of the running driver.
struct SetupName {
  std::u16string Name;
  EFI_GUID Guid{};
};

UINTN IndexOf(const std::u16string &Name) {
  for (UINTN I = 0; I < VariableTableCount(); I++) {
    SetupVariable *V = GetSetupVariable(I);
    if (V != nullptr && std::u16string(reinterpret_cast<const char16_t *>(V->Name)) == Name) return I;
  }
  return (UINTN)-1;
}

class CommitEndToEndTest : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    char Template[] = "/tmp/am4-commit-XXXXXX";
    ASSERT_NE(mkdtemp(Template), nullptr);
    Folder = Template;
    StoreFile = Folder + "/nvram.bin";
  }
  void TearDown() override {
    ResetDriverGlobals();
    Session.Board.reset();
    unlink(StoreFile.c_str());
    rmdir(Folder.c_str());
    PlatformTest::TearDown();
  }

  // Starts the driver on Platform and runs the graphical setup's entry model.
  static void Boot(emu::Platform &Platform, emu::DemoSession *Into) {
    std::string Error;
    ASSERT_TRUE(emu::BuildDemoSession(Platform, AM4_BOARD_FV, DriverEntryPoint, Into, &Error)) << Error;
    EFI_HANDLE Image = nullptr;
    ASSERT_EQ(Platform.LoadAndStartImage(Into->DriverRegistration, &Image), EFI_SUCCESS);
    ASSERT_EQ(emu::RunSetupEntryModel(), EFI_SUCCESS);
  }

  emu::DemoSession Session;
  std::string Folder;
  std::string StoreFile;
};

TEST_F(CommitEndToEndTest, AnEditDefaultsAndASaveReachTheStoreFileAndAFreshBootSeesThem) {
  Boot(P(), &Session);
  SetupVariable *Record = GetSetupVariable(kSetupIndex);
  ASSERT_NE(Record, nullptr);
  SetupName Setup{std::u16string(reinterpret_cast<const char16_t *>(Record->Name)), Record->Guid};
  ASSERT_EQ(Setup.Name, u"Setup");
  ASSERT_NE(StdDefaultValues, nullptr);
  ASSERT_NE(StdDefaultValues[kSetupIndex].Data, nullptr);
  const UINT8 *Defaults = static_cast<const UINT8 *>(StdDefaultValues[kSetupIndex].Data);
  ASSERT_GT(StdDefaultValues[kSetupIndex].Size, kBoostLimitOverride);
  UINT8 RatioDefault = Defaults[kCoreRatio];
  Bytes StoredBefore;
  ASSERT_TRUE(P().Variables().Get(Setup.Name, Setup.Guid, &StoredBefore));

  // An edit, then the optimized defaults take it back.
  UINT8 Ratio = (UINT8)(RatioDefault + 7);
  ASSERT_EQ(SetVariableValue(kSetupIndex, kCoreRatio, 1, &Ratio), EFI_SUCCESS);
  ASSERT_EQ(CachedSetup()[kCoreRatio], Ratio);
  ASSERT_EQ(ApplyDefaultsCache(StdDefaultValues, nullptr), EFI_SUCCESS);
  EXPECT_EQ(CachedSetup()[kCoreRatio], RatioDefault);

  // A second edit after the defaults, then the save.
  UINT8 Overdrive = (UINT8)(CachedSetup()[kBoostLimitOverride] ^ 0x02);
  ASSERT_EQ(SetVariableValue(kSetupIndex, kBoostLimitOverride, 1, &Overdrive), EFI_SUCCESS);
  Bytes Expected = CachedSetup();
  ASSERT_NE(Expected, StoredBefore) << "the save has something to write";
  // The profile page's NO_SUBMIT_IF asks for a profile name: without one the save is
  // refused (its error box answered) and no store is touched.
  ASSERT_NE(P().Console(), nullptr);
  ASSERT_TRUE(P().Console()->QueueKeys("wait:10 ENTER"));  // typed once the box is up
  EXPECT_FALSE(CommitSetupValues());
  Bytes Untouched;
  ASSERT_TRUE(P().Variables().Get(Setup.Name, Setup.Guid, &Untouched));
  EXPECT_EQ(Untouched, StoredBefore);
  UINTN Profile = IndexOf(u"OcProfile");
  ASSERT_NE(Profile, (UINTN)-1);
  const CHAR16 Name[] = u"Fast";
  ASSERT_EQ(SetVariableValue(Profile, 0, sizeof(Name), Name), EFI_SUCCESS);
  // The network page's URI stays empty: a name/value string with no text is written too.
  // Should a check still refuse the save, its error box is answered instead of waiting.
  if (P().Console() != nullptr) {
    ASSERT_TRUE(P().Console()->QueueKeys("wait:10 ESC ESC ESC"));
  }
  ASSERT_TRUE(CommitSetupValues()) << "first failure at variable " << CommitFailedIndex() << " status " << std::hex
                                   << CommitFailedStatus();
  EXPECT_EQ(CommitFailedIndex(), COMMIT_NO_FAILURE);

  // The store file holds exactly the saved bytes.
  ASSERT_TRUE(P().SaveVariableFile(StoreFile));
  ResetDriverGlobals();
  Session.Board.reset();
  {
    emu::Platform Reader;
    ASSERT_TRUE(Reader.LoadVariableFile(StoreFile));
    Bytes Stored;
    ASSERT_TRUE(Reader.Variables().Get(Setup.Name, Setup.Guid, &Stored));
    EXPECT_EQ(Stored, Expected);
  }

  // A fresh boot of the emulator from the file reads the saved values into its cache.
  {
    emu::Platform Fresh;
    ASSERT_TRUE(Fresh.LoadVariableFile(StoreFile));
    emu::DemoSession Second;
    Boot(Fresh, &Second);
    EXPECT_EQ(CachedSetup(), Expected);
    EXPECT_EQ(CachedSetup()[kCoreRatio], RatioDefault);
    EXPECT_EQ(CachedSetup()[kBoostLimitOverride], Overdrive);
    ResetDriverGlobals();
    Second.Board.reset();
  }
}

TEST_F(CommitEndToEndTest, AConfirmedSaveRequestsTheResetAndADiscardAfterItKeepsTheRequest) {
  Boot(P(), &Session);
  UINTN Profile = IndexOf(u"OcProfile");
  UINTN Uri = IndexOf(u"HttpBootUri");
  ASSERT_NE(Profile, (UINTN)-1);
  ASSERT_NE(Uri, (UINTN)-1);
  const CHAR16 Name[] = u"Fast";
  const CHAR16 Address[] = u"http://boot";
  ASSERT_EQ(SetVariableValue(Profile, 0, sizeof(Name), Name), EFI_SUCCESS);
  ASSERT_EQ(SetVariableValue(Uri, 0, sizeof(Address), Address), EFI_SUCCESS);
  UINTN Special = 0;
  SetupVariable *ResetRequest = FindSpecialVarstore(&Special);
  ASSERT_NE(ResetRequest, nullptr);
  std::u16string ResetName(reinterpret_cast<const char16_t *>(ResetRequest->Name));
  EFI_GUID ResetGuid = ResetRequest->Guid;
  ASSERT_NE(P().Console(), nullptr);

  // "Save configuration and reset?" refused: nothing happens.
  ASSERT_TRUE(P().Console()->QueueKeys("wait:10 ESC"));
  EXPECT_FALSE(CommitWithConfirm());
  EXPECT_EQ(SavedFlag, 0);

  ASSERT_TRUE(P().Console()->QueueKeys("wait:10 ENTER"));
  ASSERT_TRUE(CommitWithConfirm());
  EXPECT_EQ(SavedFlag, 1);
  EXPECT_EQ(ResetPendingFlag, 1);

  // A later save carries the pending reset into the reset-request word.
  ASSERT_TRUE(CommitSetupValues());
  Bytes Word;
  ASSERT_TRUE(P().Variables().Get(ResetName, ResetGuid, &Word));
  ASSERT_GE(Word.size(), 2u);
  EXPECT_EQ(Word[0] | (Word[1] << 8), 1);

  RevertToStoredValues(FALSE);
  EXPECT_EQ(ResetPendingFlag, 1) << "a discard after a confirmed save keeps the reset";

  ASSERT_TRUE(P().Console()->QueueKeys("wait:10 ESC"));
  EXPECT_FALSE(RevertAndLeave());
  EXPECT_EQ(SavedFlag, 1);
  ASSERT_TRUE(P().Console()->QueueKeys("wait:10 ENTER"));
  EXPECT_TRUE(RevertAndLeave());
  EXPECT_EQ(SavedFlag, 0);
  EXPECT_EQ(ResetPendingFlag, 1);
}

}  // namespace

namespace {

// Edits of several pages are saved at once, so an INCONSISTENT_IF of a page that is not on
// screen still refuses the save.
TEST_F(CommitEndToEndTest, AnInconsistentValueOnAnyPageRefusesTheSaveAndLeavesTheStore) {
  Boot(P(), &Session);
  SetupVariable *Record = GetSetupVariable(kSetupIndex);
  ASSERT_NE(Record, nullptr);
  Bytes StoredBefore;
  ASSERT_TRUE(P().Variables().Get(u"Setup", Record->Guid, &StoredBefore));
  UINTN Profile = IndexOf(u"OcProfile");
  ASSERT_NE(Profile, (UINTN)-1);
  const CHAR16 Name[] = u"Fast";
  ASSERT_EQ(SetVariableValue(Profile, 0, sizeof(Name), Name), EFI_SUCCESS);

  const UINTN DramVoltage = 0x08;  // 16-bit, mV: above 1500 needs the manual tuner mode
  UINT16 Millivolts = 1600;
  ASSERT_EQ(SetVariableValue(kSetupIndex, DramVoltage, 2, &Millivolts), EFI_SUCCESS);
  ASSERT_TRUE(P().Console()->QueueKeys("wait:10 ENTER"));  // the "Inconsistency error" box
  EXPECT_FALSE(CommitSetupValues());
  Bytes After;
  ASSERT_TRUE(P().Variables().Get(u"Setup", Record->Guid, &After));
  EXPECT_EQ(After, StoredBefore);
}

}  // namespace
