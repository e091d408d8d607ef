// The action of a special control: the value its condition compares picks the exit action
// of the pages' table, the legacy group, or what is launched (a firmware file, a path list);
// a launch that fails everywhere restores the screen and shows the secure-boot warning.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "efi/Guids.h"
#include "efi/Ifr.h"
#include "efi/Protocol/DevicePath.h"
#include "emu/bootimages/BootImages.h"
#include "engine_ui/BootActions.h"
#include "engine_ui/SpecialOptions.h"
#include "engine_ui/StatementControls.h"
#include "engine_ui/TextScreen.h"
#include "boot/BootOptions.h"
#include "setup_model/Commit.h"
#include "setup_model/HelperLib.h"
#include "setup_model/SetupData.h"
#include "setup_model/VarCache.h"
#include "tests/common/OffsetTables.h"
#include "tests/engine_ui/PopupTestFixture.h"

namespace {

// Builds by hand the binary tables that a special control's action reads, runs
// RunSpecialControlAction on a submenu and checks what it did. The action follows a chain: the
// submenu's condition names a question and a value, the question names a variable, the variable's
// GUID finds the special-control record, and its kind and flags choose what happens with the
// value. Build makes that chain anew for each case in the fixture's vectors and points the global
// tables at them. TearDown clears those globals before the vectors go away.
const EFI_GUID kPlainGuid = {0x5A1E0001, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};
const EFI_GUID kSpecialGuid = {0x5A1E0002, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};
const EFI_GUID kToolFileGuid = {0x5A1E0003, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};
// Must stay below 0x100, because Build writes it into the IFR as one byte followed by a zero high
// byte.
constexpr UINT16 kSpecialQuestion = 0x20;
constexpr UINT64 kFormSetHandle = 0x77;

// Collects the argument given to the row functions. Its size tells how often one ran, and its
// entry that the start of the table was passed rather than the matching row.
std::vector<const SpecialFunctionRow *> gHandled;
UINT64 gHandledId = 0;
VOID SaveAndExitRow(const SpecialFunctionRow *Table) {
  gHandled.push_back(Table);
  gHandledId = 1;
}
VOID LoadDefaultsRow(const SpecialFunctionRow *Table) {
  gHandled.push_back(Table);
  gHandledId = 5;
}
// The first id is 0x101 so that a match on the low byte can be told from a match on the full
// number. The last row has no function.
const SpecialFunctionRow kRows[] = {{0x101, SaveAndExitRow}, {5, LoadDefaultsRow}, {0xFF, nullptr}};

class SpecialActionTest : public PopupPlatformTest {
 protected:
  void SetUp() override {
    PopupPlatformTest::SetUp();
    // An ASSERT in the base SetUp leaves that function alone, so this check keeps the rest from
    // running on a platform that is half set up.
    if (HasFatalFailure()) return;
    gImageHandle = P().CoreImageHandle();
    gHandled.clear();
    gHandledId = 0;
  }
  void TearDown() override {
    // The globals below were pointed at vectors of this fixture, so they are cleared before the
    // base class tears down the platform.
    SetSpecialFunctionTable(nullptr);
    SetupDataBase = nullptr;
    PageTable = nullptr;
    ControlBlob = nullptr;
    VariableTable = nullptr;
    SpecialControlTable = nullptr;
    PopupPlatformTest::TearDown();
  }

  // Page 1 of a formset holds the special store's question (variable 1) and a submenu whose
  // SUPPRESS_IF compares that question with Value; the special-control record of the store
  // has the kind, the flags, the firmware file and the paths.
  void Build(UINT32 Kind, UINT32 Flags, UINT16 Value, const std::u16string &Paths = u"") {
    // The condition takes 8 bytes: a two-byte SUPPRESS_IF whose 0x80 bit opens a scope, then a
    // six-byte comparison of the question with Value, low byte first. The submenu's opcode
    // therefore starts at offset 8.
    Ifr = {EFI_IFR_SUPPRESS_IF_OP, 0x82, EFI_IFR_EQ_ID_VAL_OP, 6, kSpecialQuestion, 0,
           static_cast<UINT8>(Value), static_cast<UINT8>(Value >> 8)};
    // Kept as an offset because the inserts below may move the vector. Addresses into Ifr are
    // taken once it is complete.
    const size_t OpAt = Ifr.size();
    Ifr.insert(Ifr.end(), {EFI_IFR_REF_OP, 15, 0, 0, 0, 0, 0x30, 0, 0, 0, 0, 0, 0, 0, 0});
    // The first END closes the scope that SUPPRESS_IF opened, which places the submenu inside the
    // condition.
    Ifr.insert(Ifr.end(), {EFI_IFR_END_OP, 2, EFI_IFR_END_OP, 2});

    Blob.assign(2 * sizeof(SetupControl), 0);
    SetupControl *Question = reinterpret_cast<SetupControl *>(Blob.data());
    Question->HiiHandle = kFormSetHandle;
    Question->VariableIndex = 1;
    Question->QuestionId = kSpecialQuestion;
    Question->Type = ControlTypeOneOf;
    Question->Page = 1;
    // Points into Blob, so a pointer saved from before an earlier Build must not be used
    // afterwards. The member is refreshed here.
    Submenu = reinterpret_cast<SetupControl *>(Blob.data() + sizeof(SetupControl));
    Submenu->HiiHandle = kFormSetHandle;
    Submenu->QuestionId = 0x30;
    Submenu->Type = ControlTypeRef;
    Submenu->Page = 1;
    Submenu->Opcode = reinterpret_cast<UINT64>(Ifr.data() + OpAt);
    Submenu->ConditionScope = reinterpret_cast<UINT64>(Ifr.data());

    // Pages 0 (root, no controls) and 1.
    Pages.assign(4 + 8, 0);
    const UINT32 Count = 2;
    std::memcpy(Pages.data(), &Count, 4);
    for (UINT32 P = 0; P < 2; P++) {
      const UINT32 At = static_cast<UINT32>(Pages.size());
      std::memcpy(Pages.data() + 4 + 4 * P, &At, 4);
      const UINT32 Controls = P == 1 ? 2 : 0;
      std::vector<UINT8> Record(SetupPageSize(Controls), 0);
      SetupPage *Page = reinterpret_cast<SetupPage *>(Record.data());
      Page->HiiHandle = P == 1 ? kFormSetHandle : 0;
      Page->PageNumber = static_cast<UINT16>(P);
      Page->ControlCount = Controls;
      if (Controls != 0) {
        // Offsets into Blob, in the order the controls were laid out above: the question first,
        // then the submenu. They follow directly after the page header.
        const UINT32 Offsets[2] = {0, sizeof(SetupControl)};
        std::memcpy(Record.data() + sizeof(SetupPage), Offsets, sizeof(Offsets));
      }
      Pages.insert(Pages.end(), Record.begin(), Record.end());
    }

    // Variables 0 and 2-15 ordinary, 1 the special store, 15 the legacy group's device count.
    SetupVariable *Vars = LayOutOffsetTable<SetupVariable>(&Variables, VAR_INDEX_LEGACY_GROUP_COUNT + 1);
    for (UINT32 V = 0; V <= VAR_INDEX_LEGACY_GROUP_COUNT; V++) {
      Vars[V].Guid = V == 1 ? kSpecialGuid : kPlainGuid;
      // The letter follows the index, so variable 0 is VarA and variable 15 is VarP, the name the
      // legacy test reads back.
      const std::u16string Name = u"Var" + std::u16string(1, static_cast<char16_t>(u'A' + V));
      std::memcpy(Vars[V].Name, Name.c_str(), 2 * (Name.size() + 1));
      Vars[V].Attributes = 7;
      Vars[V].Flags = SETUP_VARIABLE_EFI;
      Vars[V].HiiHandle = kFormSetHandle;
      Vars[V].Size = 2;
    }

    // Paths ends the record and has a variable length, so the size is its offset plus the
    // characters and a terminator. The 23 characters of the two-path list take 2 * 24 = 48 bytes.
    const size_t RecordBytes = __builtin_offsetof(SpecialControlInfo, Paths) + 2 * (Paths.size() + 1);
    // The leading 8 bytes are the count and the single offset, which is why the record starts at
    // 8.
    Specials.assign(8 + RecordBytes, 0);
    const UINT32 One = 1, At = 8;
    std::memcpy(Specials.data(), &One, 4);
    std::memcpy(Specials.data() + 4, &At, 4);
    SpecialControlInfo *Info = reinterpret_cast<SpecialControlInfo *>(Specials.data() + 8);
    Info->VarStoreGuid = kSpecialGuid;
    Info->Kind = Kind;
    Info->Flags = Flags;
    Info->FileGuid = kToolFileGuid;
    std::memcpy(Info->Paths, Paths.c_str(), 2 * (Paths.size() + 1));

    SetupDataBase = Pages.data();
    PageTable = reinterpret_cast<OffsetTable *>(Pages.data());
    ControlBlob = Blob.data();
    VariableTable = reinterpret_cast<OffsetTable *>(Variables.data());
    SpecialControlTable = reinterpret_cast<OffsetTable *>(Specials.data());
    // Build runs several times in some tests, so the cache is allocated once and kept. The number
    // of variables is the same each time.
    if (CurrentValues == nullptr) {
      CurrentValues = AllocVarCacheArray(VAR_INDEX_LEGACY_GROUP_COUNT + 1);
    }
    ASSERT_NE(CurrentValues, nullptr);
  }
  // A firmware volume that holds the tool's file as a boot image.
  void AddToolFile(EFI_STATUS Result) {
    // The node is 20 bytes long: a 4-byte header and the 16-byte volume GUID.
    EFI_HANDLE Fv = P().NewHandleWithDevicePath({MEDIA_DEVICE_PATH, 7, 20, 0, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2,
                                                 3, 4, 5, 6});
    // Static so that the installed interface address stays valid after this method returns.
    static UINT8 FvInterface = 0;
    P().InstallProtocol(Fv, gEfiFirmwareVolume2ProtocolGuid, &FvInterface);
    emu::BootImagesOf(P()).AddAt(Fv, emu::FirmwareFileNode(kToolFileGuid), {"tool", Result, nullptr});
  }
  // Draws a known text, so that a test can tell whether the screen from before the action came
  // back.
  void Mark() {
    ClearScreen();
    DrawTextInBox(3, 3, 20, 1, const_cast<CHAR16 *>(u"BEFORE THE ACTION"), 0x07);
  }

  std::vector<UINT8> Ifr, Blob, Pages, Variables, Specials;
  SetupControl *Submenu = nullptr;
};

TEST_F(SpecialActionTest, AnExitActionRunsTheRowWhoseLowByteIsTheValueWithTheTable) {
  SetSpecialFunctionTable(kRows);
  const struct {
    UINT16 Value;
    UINT64 Handled;
  } Cases[] = {{1, 1}, {5, 5}, {0x201, 1}, {9, 0}};
  // 0x201 has the low byte 1 and so runs the 0x101 row. 9 matches no row: nothing is called, yet
  // the action still returns true.
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.Value);
    Build(SpecialKindExitAction, SPECIAL_FLAG_ACTION_BY_KIND, C.Value);
    gHandled.clear();
    gHandledId = 0;
    EXPECT_TRUE(RunSpecialControlAction(Submenu));
    EXPECT_EQ(gHandledId, C.Handled);
    if (C.Handled != 0) {
      ASSERT_EQ(gHandled.size(), 1u);
      EXPECT_EQ(gHandled[0], kRows);
    }
  }
  // Before the pages set their table nothing can run.
  SetSpecialFunctionTable(nullptr);
  Build(SpecialKindExitAction, SPECIAL_FLAG_ACTION_BY_KIND, 1);
  EXPECT_FALSE(RunSpecialControlAction(Submenu));
}

TEST_F(SpecialActionTest, AControlWhoseConditionTestsNoSpecialStoreDoesNothing) {
  SetSpecialFunctionTable(kRows);
  Build(SpecialKindExitAction, SPECIAL_FLAG_ACTION_BY_KIND, 1);
  SetupVariable *Special = GetSetupVariable(1);
  ASSERT_NE(Special, nullptr);
  // The condition still names the question, but its variable no longer carries the GUID of the
  // special record, so the chain breaks at the last link.
  Special->Guid = kPlainGuid;
  EXPECT_FALSE(RunSpecialControlAction(Submenu));
  // The GUID is put back first, so that the missing condition is the one reason left for the
  // second refusal.
  Special->Guid = kSpecialGuid;
  Submenu->ConditionScope = 0;  // no condition at all
  EXPECT_FALSE(RunSpecialControlAction(Submenu));
  EXPECT_TRUE(gHandled.empty());
}

TEST_F(SpecialActionTest, AFirmwareFileIsBootedUnlessABootFlowIsInEffect) {
  AddToolFile(EFI_SUCCESS);
  Build(0, SPECIAL_FLAG_LAUNCH_FILE, 1);
  // The same control is run twice and just BootFlowValue changes, so the difference in the start
  // count comes from it. The blocked run must not start the image at all.
  BootFlowValue = 2;
  EXPECT_FALSE(RunSpecialControlAction(Submenu));
  EXPECT_EQ(emu::BootImagesOf(P()).StartCount("tool"), 0u);
  BootFlowValue = 0;
  EXPECT_TRUE(RunSpecialControlAction(Submenu));
  EXPECT_EQ(emu::BootImagesOf(P()).StartCount("tool"), 1u);
}

TEST_F(SpecialActionTest, ALaunchThatFailsEverywhereRestoresTheScreenAndShowsTheSecureBootWarning) {
  struct {
    const char *Name;
    // AddToolFile is not called here, so neither the firmware file nor the two paths, which are
    // separated by a bar, can be found.
    UINT32 Flags;
    std::u16string Paths;
  } Cases[] = {{"firmware file", SPECIAL_FLAG_LAUNCH_FILE, u""},
               {"paths", SPECIAL_FLAG_LAUNCH_PATHS, u"\\EFI\\tool.efi|\\tool.efi"}};
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.Name);
    Build(0, C.Flags, 1, C.Paths);
    Mark();
    // The warning waits for a key inside the call below, so its Enter has to be queued beforehand.
    ASSERT_TRUE(Console->QueueKeys("ENTER"));
    EXPECT_FALSE(RunSpecialControlAction(Submenu));
    EXPECT_EQ(Console->PendingKeyCount(), 0u) << "the warning waited for its Ok";
    EXPECT_TRUE(ScreenShows("WARNING")) << Screen();
    // Both texts are looked for after the action has returned: the warning and the mark behind it
    // must be on the console together.
    EXPECT_TRUE(ScreenShows("BEFORE THE ACTION")) << "the screen behind the box is the one before the launch";
  }
}

TEST_F(SpecialActionTest, ALegacyGroupSelectionWritesTheGroupsDeviceCount) {
  // Two legacy options (BBS paths): the second group has three devices.
  std::vector<UINT8> Bbs = {BBS_DEVICE_PATH, BBS_BBS_DP, 9, 0, 2, 0, 0, 0, 0, END_DEVICE_PATH_TYPE,
                            END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0};
  BootOption Groups[2] = {};
  // Both groups share one path: a 9-byte BBS node and the 4-byte end node. They differ in their
  // device count, 0 against 3, which tells which one was picked.
  for (BootOption &G : Groups) {
    G.Attributes = 1;
    G.Description = const_cast<CHAR16 *>(u"Group");
    G.DevicePath = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Bbs.data());
    G.DevicePathSize = Bbs.size();
  }
  Groups[1].LegacyDeviceCount = 3;
  // The global list is about to point at a local array, so the old list and count are saved here
  // and put back before the test returns.
  BootOption *const KeptList = BootOptionList;
  const UINTN KeptCount = BootOptionCount;
  Build(SpecialKindLegacyGroup, SPECIAL_FLAG_ACTION_BY_KIND, 1);
  BootOptionList = Groups;
  BootOptionCount = 2;
  // The value 1 counts from zero and selects Groups[1]. The action returns false here although it
  // writes the count.
  EXPECT_FALSE(RunSpecialControlAction(Submenu));
  UINT16 Count = 0;
  UINTN Size = sizeof(Count);
  // Read through the runtime service and not from the cache, which proves the count was really
  // written to the variable.
  EXPECT_EQ(RT()->GetVariable(const_cast<CHAR16 *>(u"VarP"), const_cast<EFI_GUID *>(&kPlainGuid), nullptr, &Size,
                              &Count),
            EFI_SUCCESS);
  // The checks above are EXPECTs, which do not leave the test, so the restoring is reached even
  // when one fails. SelectedLegacyGroup is cleared as well, so that it cannot keep an address in
  // Groups.
  BootOptionList = KeptList;
  BootOptionCount = KeptCount;
  SelectedLegacyGroup = nullptr;
  EXPECT_EQ(Count, 3);
}

}  // namespace
