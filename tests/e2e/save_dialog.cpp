// Saving end to end on the demo board: a key script changes a value on OC Tweak, types the
// profile name the board asks for, F10 lists the changes against the values at setup entry,
// and Ok writes the change log, commits everything and resets; a second boot from the saved
// store file sees the new value. A store that refuses the write leaves no partial state and
// no reset.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "boot/DriverState.h"
#include "boot/ImageEntry.h"
#include "efi/Guids.h"
#include "emu/GraphicsOutput.h"
#include "emu/TextConsole.h"
#include "emu/VariableStore.h"
#include "emu/board/BootRun.h"
#include "emu/board/DemoSession.h"
#include "emu/program/SetupReport.h"
#include "gui/core/GuiItemWidgets.h"
#include "gui/pages/GuiPageRecords.h"
#include "setup_model/HelperLib.h"
#include "setup_model/SetupData.h"
#include "setup_model/VarCache.h"
#include "tests/common/GuiItemTrees.h"
#include "tests/common/DemoSessionFixture.h"

namespace {

// Boost Limit Override to Enabled on OC Tweak; the profile name typed on Tool > User Profile.
const char *const kEditScript =
    "wait:500 DEL wait:800 RIGHT wait:300 DOWN DOWN wait:200 ENTER wait:300 DOWN wait:200 ENTER wait:300 "
    "RIGHT wait:200 RIGHT wait:200 RIGHT wait:200 RIGHT wait:300 DOWN DOWN ENTER wait:300 DOWN DOWN ENTER "
    "wait:200 F a s t ENTER wait:300 ";

constexpr UINT32 kSaveListLocal = 0xA007;
constexpr UINTN kBoostLimitOverride = 0x10;  // its byte in "Setup"

// The entries of the save dialog's change list (the dialog being the page shown).
std::vector<std::u16string> ShownChangeList() {
  std::vector<std::u16string> Lines;
  GuiItemData *Data = GuiItemDataOf(ByLocalId(GuiItemTreeView()->LastShownRoot, kSaveListLocal));
  const GuiListSource *Source = Data != nullptr ? static_cast<const GuiListSource *>(Data->Target) : nullptr;
  for (UINT16 I = 0; Source != nullptr && Source->Names != nullptr && I < Source->Count; I++) {
    Lines.push_back(Source->Names[I] != nullptr ? std::u16string(reinterpret_cast<char16_t *>(Source->Names[I])) : u"");
  }
  return Lines;
}

// The NUL-terminated strings of a UTF-16 block.
std::vector<std::u16string> Strings(const std::vector<UINT8> &Block) {
  std::vector<std::u16string> Out;
  std::u16string Current;
  for (size_t I = 0; I + 1 < Block.size(); I += 2) {
    char16_t C = static_cast<char16_t>(Block[I] | (Block[I + 1] << 8));
    if (C == 0) {
      Out.push_back(Current);
      Current.clear();
    } else {
      Current.push_back(C);
    }
  }
  return Out;
}

class SaveDialogTest : public DemoSessionFixture {
 protected:
  SaveDialogTest() : DemoSessionFixture(DemoStart::Built) {}
  void SetUp() override {
    DemoSessionFixture::SetUp();
    char Template[] = "/tmp/am4-save-XXXXXX";
    ASSERT_NE(mkdtemp(Template), nullptr);
    Folder = Template;
    StoreFile = Folder + "/nvram.bin";
  }
  void TearDown() override {
    DemoSessionFixture::TearDown();
    unlink(StoreFile.c_str());
    rmdir(Folder.c_str());
  }
  std::string Run(const std::string &Keys) { return PlayBoot(Keys); }
  UINT8 StoredBoostLimit() {
    std::vector<UINT8> Setup;
    EXPECT_TRUE(P().Variables().Get(u"Setup", gSetupVariableGuid, &Setup));
    return Setup.size() > kBoostLimitOverride ? Setup[kBoostLimitOverride] : 0xFF;
  }

  std::string Folder;
  std::string StoreFile;
};

TEST_F(SaveDialogTest, F10ListsTheChangeOkSavesItWithItsLogAndResetsAndAFreshBootSeesTheNewValue) {
  ASSERT_EQ(StoredBoostLimit(), 0u) << "Auto before the run";
  std::vector<std::u16string> Listed;
  size_t BandPixels = 0;
  Session.Console->SetShotHandler([&](unsigned) {
    Listed = ShownChangeList();
    // The dialog's band over the page (0xFF2B2C2D) fills the rows 229 to 639 beside the list.
    emu::GraphicsOutput *Gop = P().Graphics(0);
    for (UINT32 Y = 380; Y < 580; Y++) {
      for (UINT32 X = 20; X < 240; X++) BandPixels += Gop->PixelAt(X, Y) == 0x2B2C2Du ? 1 : 0;
    }
  });
  std::string Log = Run(std::string(kEditScript) + "F10 wait:300 shot ENTER wait:500");
  EXPECT_NE(Log.find("the run ended in a reset"), std::string::npos) << Log;
  EXPECT_EQ(Listed, (std::vector<std::u16string>{u"Boost Limit Override [Auto]->[Enabled]", u"Profile Name []->[Fast]"}));
  EXPECT_EQ(BandPixels, 200u * 220u);

  EXPECT_EQ(StoredBoostLimit(), 1u) << "Enabled";
  std::vector<UINT8> EventLog;
  UINT32 Attributes = 0;
  ASSERT_TRUE(P().Variables().Get(u"BiosEventLog", gSetupPagesVariableGuid, &EventLog, &Attributes));
  EXPECT_EQ(Attributes, 7u);
  std::vector<std::u16string> Entries = Strings(EventLog);
  ASSERT_EQ(Entries.size(), 3u);
  EXPECT_EQ(Entries[0].size(), std::u16string(u"[2024/01/01 08:00:00]").size());
  EXPECT_EQ(Entries[0].front(), u'[');
  EXPECT_EQ(Entries[1], u"Boost Limit Override [Auto]->[Enabled]");
  EXPECT_EQ(Entries[2], u"Profile Name []->[Fast]");

  // A second boot from the store file reads the value back (the emulator's `vars` report).
  ASSERT_TRUE(P().SaveVariableFile(StoreFile));
  ResetDriverGlobals();
  Session.Board.reset();
  emu::Platform Fresh;
  ASSERT_TRUE(Fresh.LoadVariableFile(StoreFile));
  emu::DemoSession Second;
  std::string Error;
  ASSERT_TRUE(emu::BuildDemoSession(Fresh, AM4_BOARD_FV, DriverEntryPoint, &Second, &Error)) << Error;
  EFI_HANDLE Image = nullptr;
  ASSERT_EQ(Fresh.LoadAndStartImage(Second.DriverRegistration, &Image), EFI_SUCCESS);
  ASSERT_EQ(emu::RunSetupEntryModel(), EFI_SUCCESS);
  std::ostringstream Vars;
  emu::PrintVariableTable(Vars);
  std::string Table = Vars.str();
  size_t Setup = Table.find("[0] \"Setup\"");
  ASSERT_NE(Setup, std::string::npos) << Table;
  size_t Row = Table.find("0010: ", Setup);
  ASSERT_NE(Row, std::string::npos);
  EXPECT_EQ(Table.substr(Row, 8), "0010: 01") << "Boost Limit Override is Enabled after the reset";
  ResetDriverGlobals();
  Second.Board.reset();
}

TEST_F(SaveDialogTest, AStoreThatRefusesTheWriteShowsTheErrorKeepsTheEditsAndDoesNotReset) {
  P().Variables().SetReadOnly(u"Setup", gSetupVariableGuid);
  std::vector<std::u16string> Titles;
  std::vector<std::vector<std::u16string>> Lists;
  Session.Console->SetShotHandler([&](unsigned) {
    Titles.push_back(ItemText(ByLocalId(GuiItemTreeView()->LastShownRoot, 65)));
    Lists.push_back(ShownChangeList());
  });
  std::string Log = Run(std::string(kEditScript) + "F10 wait:300 ENTER wait:400 shot ENTER wait:400 F10 wait:300 shot");
  EXPECT_EQ(Log.find("reset"), std::string::npos) << Log;
  EXPECT_NE(Log.find("the key script ended while setup ran"), std::string::npos) << Log;
  ASSERT_EQ(Titles.size(), 2u);
  EXPECT_EQ(Titles[0], u"ERROR") << "the error dialog after Ok";
  // The edits are still there: F10 lists them again.
  EXPECT_EQ(Lists[1], (std::vector<std::u16string>{u"Boost Limit Override [Auto]->[Enabled]", u"Profile Name []->[Fast]"}));
  EXPECT_EQ(ResetPendingFlag, 0u);
  EXPECT_EQ(StoredBoostLimit(), 0u);
  std::vector<UINT8> EventLog;
  EXPECT_FALSE(P().Variables().Get(u"BiosEventLog", gSetupPagesVariableGuid, &EventLog)) << "nothing logged";
  UINT8 Cached = 0;
  ASSERT_EQ(GetVariableValue(0, kBoostLimitOverride, 1, &Cached, FALSE), EFI_SUCCESS);
  EXPECT_EQ(Cached, 1u) << "the edit stays in the cache";
}

}  // namespace
