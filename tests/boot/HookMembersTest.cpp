// The hook table's own members, run through their hook points on the emulated platform.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "boot/Handshake.h"
#include "boot/HookMembers.h"
#include "boot/HookTable.h"
#include "efi/Guids.h"
#include "efi/Protocol/DevicePath.h"
#include "efi/Protocol/LegacyBios.h"
#include "efi/Protocol/SataDevice.h"
#include "emu/VariableStore.h"
#include "setup_model/Commit.h"
#include "tests/common/PlatformTest.h"
#include "boot/BootOptions.h"
#include "boot/PostScreen.h"

namespace {

// The three bits add up to 7, the number the legacy group's fixture passes directly when it sets
// BootOrder and LegacyDevOrder.
constexpr UINT32 kNvBsRt = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
constexpr UINT32 kBsRt = EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

// Copies the value in host byte order, which is little-endian here, so 0x5 becomes 5 followed by
// seven zero bytes. The store holds raw bytes, so comparing the whole vector checks the size of
// the variable as well as its value.
std::vector<UINT8> U64Bytes(UINT64 Value) {
  std::vector<UINT8> Bytes(8);
  std::memcpy(Bytes.data(), &Value, 8);
  return Bytes;
}

class HookMembers : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    InitDriverLibrary();
  }
  emu::VariableStore &Vars() { return P().Variables(); }
};

// --- HookEngineInit: ResetPostScreenState and the OsIndications rules

TEST_F(HookMembers, EngineInitPutsThePostMessageAreaAtItsStart) {
  // All four fields start away from zero, so the zeros expected below can only come from the hook.
  MessageAreaTop = 3;
  MessageAreaLeft = 2;
  PostCursorColumn = 9;
  PostCursorRow = 7;
  RunHookEngineInit();
  EXPECT_EQ(MessageAreaBottom, 24u);
  EXPECT_EQ(MessageAreaRight, 80u);
  EXPECT_EQ(MessageAreaTop, 0u);
  EXPECT_EQ(MessageAreaLeft, 0u);
  EXPECT_EQ(PostCursorColumn, 0u);
  EXPECT_EQ(PostCursorRow, 0u);
  // ... and advertises boot to the firmware UI.
  std::vector<UINT8> Supported;
  UINT32 Attributes = 0;
  ASSERT_TRUE(Vars().Get(u"OsIndicationsSupported", gEfiGlobalVariableGuid, &Supported, &Attributes));
  EXPECT_EQ(Supported, U64Bytes(1));
  // The non-volatile bit is absent, so the capability has to be published again on each boot.
  EXPECT_EQ(Attributes, kBsRt);
}

// Value and Attributes seed the variable and count only when Present is true. The Expected fields
// describe what the store holds after the call.
struct OsIndicationsCase {
  const char *Name;
  bool Present;
  UINT64 Value;
  UINT32 Attributes;
  UINT64 ExpectedValue;
  UINT32 ExpectedAttributes;
  bool ExpectBootFlow;
};

// Bit 0 is the request and the other bits must survive it: 0x5 has bit 0 set, so BootFlow is
// written and 0x4 stays behind. A value of 0x4 has no request in it and must leave BootFlow
// absent.
TEST_F(HookMembers, OsIndicationsAreTakenUpAsTheirRulesSay) {
  const OsIndicationsCase Cases[] = {
      {"absent: written as 0", false, 0, 0, 0, kNvBsRt, false},
      {"boot to firmware UI: BootFlow 4, bit cleared", true, 0x5, kNvBsRt, 0x4, kNvBsRt, true},
      {"the request keeps the variable's own attributes", true, 0x1, kBsRt, 0x0, kBsRt, true},
      {"no request: nothing written", true, 0x4, kNvBsRt, 0x4, kNvBsRt, false},
  };
  for (const OsIndicationsCase &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // Without this, the BootFlow written for one row would still exist in the next, and the last
    // row, which expects none, would fail.
    Vars().Clear();
    if (Case.Present) {
      Vars().Set(u"OsIndications", gEfiGlobalVariableGuid, Case.Attributes, U64Bytes(Case.Value));
    }
    EXPECT_EQ(ApplyOsIndications(), EFI_SUCCESS);
    std::vector<UINT8> Data;
    UINT32 Attributes = 0;
    // This holds for the absent row too, because the call itself creates the variable there.
    ASSERT_TRUE(Vars().Get(u"OsIndications", gEfiGlobalVariableGuid, &Data, &Attributes));
    EXPECT_EQ(Data, U64Bytes(Case.ExpectedValue));
    EXPECT_EQ(Attributes, Case.ExpectedAttributes);
    std::vector<UINT8> BootFlow;
    UINT32 BootFlowAttributes = 0;
    bool HasBootFlow = Vars().Get(u"BootFlow", gBootFlowVariableGuid, &BootFlow, &BootFlowAttributes);
    EXPECT_EQ(HasBootFlow, Case.ExpectBootFlow);
    if (HasBootFlow) {
      // BootFlow is a 32-bit value with its low byte first. Its attributes carry boot service
      // access alone, so it neither survives a reset nor shows at runtime.
      EXPECT_EQ(BootFlow, (std::vector<UINT8>{4, 0, 0, 0}));
      EXPECT_EQ(BootFlowAttributes, (UINT32)EFI_VARIABLE_BOOTSERVICE_ACCESS);
    }
  }
}

TEST_F(HookMembers, AFailedCapabilityWriteIsReportedAndNothingElseIsWritten) {
  Vars().FailSetVariable(EFI_WRITE_PROTECTED);
  EXPECT_EQ(ApplyOsIndications(), EFI_WRITE_PROTECTED);
  // An absent OsIndications is normally created as 0, as the table above shows. Here it must stay
  // absent, with the write error handed back to the caller.
  EXPECT_FALSE(Vars().Exists(u"OsIndications", gEfiGlobalVariableGuid));
}

// --- HookBeforeEfiBoot: CancelPostKeyEvent

TEST_F(HookMembers, BeforeAnEfiBootTheHandshakeKeyTimerIsCancelledClosedAndForgotten) {
  // Events that already exist after set-up are counted first, so the later comparison concerns the
  // timer alone.
  size_t EventsBefore = P().LiveEventCount();
  ASSERT_EQ(BS()->CreateEvent(EVT_TIMER, TPL_CALLBACK, nullptr, nullptr, &HandshakeKeyTimer), EFI_SUCCESS);
  ASSERT_EQ(BS()->SetTimer(HandshakeKeyTimer, TimerPeriodic, 1000000), EFI_SUCCESS);
  RunHookBeforeEfiBoot();
  EXPECT_EQ(HandshakeKeyTimer, nullptr);
  EXPECT_EQ(P().LiveEventCount(), EventsBefore);
  // Drops the CloseEvent recorded by the first run, so the zero below speaks only for the second
  // run, which starts with a null HandshakeKeyTimer.
  P().ClearCalls();
  RunHookBeforeEfiBoot();  // nothing left to close
  EXPECT_EQ(P().CallCount("CloseEvent"), 0u);
}

// --- HookBeforeReset: ClearCmosResetFlag and DisableSataSettingsPreservation

TEST_F(HookMembers, BeforeAResetBitOneOfExtendedCmosRegister84IsCleared) {
  // Clearing bit 1 (mask 0x02) turns 0xFF into 0xFD. The neighbouring register is filled too, to
  // show that it is left alone.
  P().SetExtendedCmos(0x84, 0xFF);
  P().SetExtendedCmos(0x85, 0xFF);
  RunHookBeforeReset();
  EXPECT_EQ(P().ExtendedCmos(0x84), 0xFD);
  EXPECT_EQ(P().ExtendedCmos(0x85), 0xFF);
  // With only bit 1 set the result is 0x00, so the hook must keep the register's other bits as it
  // finds them and not store a fixed value.
  P().SetExtendedCmos(0x84, 0x02);
  RunHookBeforeReset();
  EXPECT_EQ(P().ExtendedCmos(0x84), 0x00);
}

struct SataCommand {
  SataDeviceEntry *Device;
  UINT8 Command, Features, Count;
};
// The protocol takes a plain function pointer with no room for a context, so the recorder writes
// to this shared list. Each test that uses it clears it first.
std::vector<SataCommand> SataCommands;

EFI_STATUS EFIAPI RecordNonDataCommand(SataDeviceProtocol *, SataDeviceEntry *Device, UINT8 Command, UINT8 Features,
                                       UINT8 SectorCount) {
  SataCommands.push_back({Device, Command, Features, SectorCount});
  return EFI_SUCCESS;
}

// Every other identify word is zero and Next is null, so an entry ends its list until the test
// links it.
SataDeviceEntry Drive(UINT16 Word76, UINT16 Word78, UINT16 Word128) {
  SataDeviceEntry Entry = {};
  Entry.IdentifyData[ATA_IDENTIFY_SATA_CAPABILITIES] = Word76;
  Entry.IdentifyData[ATA_IDENTIFY_SATA_FEATURES_SUPPORTED] = Word78;
  Entry.IdentifyData[ATA_IDENTIFY_SECURITY_STATUS] = Word128;
  return Entry;
}

// The third word decides the security cases: 0x0002 is enabled and unlocked, 0x0006 adds the
// locked bit, and 0x0000 is not enabled. A drive must pass all the conditions at once to receive a
// command.
TEST_F(HookMembers, SettingsPreservationIsTurnedOffOnlyOnUnlockedSecuredDrivesThatSupportIt) {
  SataCommands.clear();
  SataDeviceEntry Drives[] = {
      Drive(0x0106, 0x0040, 0x0002),  // secured, unlocked, supports it: turned off
      Drive(0x0106, 0x0040, 0x0006),  // locked
      Drive(0x0106, 0x0000, 0x0002),  // no settings preservation
      Drive(0xFFFF, 0x0040, 0x0002),  // not a SATA drive
      Drive(0x0106, 0x0040, 0x0000),  // security not enabled
      Drive(0x0106, 0x0040, 0x0002),  // another one to turn off
  };
  // Stopping one short leaves the last drive's Next null, which ends the list. The links are
  // addresses within the array.
  for (size_t Index = 0; Index + 1 < sizeof(Drives) / sizeof(Drives[0]); Index++) {
    Drives[Index].Next = &Drives[Index + 1];
  }
  SataDeviceProtocol Sata = {&Drives[0], RecordNonDataCommand};
  // An instance with a null list head must be passed over without keeping the other instance's
  // drives from being reached.
  SataDeviceProtocol Empty = {nullptr, RecordNonDataCommand};
  P().InstallProtocol(nullptr, gSataDeviceProtocolGuid, &Empty);
  P().InstallProtocol(nullptr, gSataDeviceProtocolGuid, &Sata);

  DisableSataSettingsPreservation();
  ASSERT_EQ(SataCommands.size(), 2u);
  EXPECT_EQ(SataCommands[0].Device, &Drives[0]);
  // Four unsuitable drives lie between the two matches, so a skipped drive must not end the walk.
  EXPECT_EQ(SataCommands[1].Device, &Drives[5]);
  for (const SataCommand &Command : SataCommands) {
    EXPECT_EQ(Command.Command, 0xEF);
    EXPECT_EQ(Command.Features, 0x90);
    EXPECT_EQ(Command.Count, 6);
  }
}

// The single drive qualifies on every visit, so the number of commands equals the number of
// visits. The walk needs a limit of its own, since Next never becomes null; anything from 1 to 64
// commands is accepted.
TEST_F(HookMembers, ACyclicSataDeviceListEndsTheWalk) {
  SataCommands.clear();
  SataDeviceEntry Loop = Drive(0x0106, 0x0040, 0x0002);
  Loop.Next = &Loop;
  SataDeviceProtocol Sata = {&Loop, RecordNonDataCommand};
  P().InstallProtocol(nullptr, gSataDeviceProtocolGuid, &Sata);
  DisableSataSettingsPreservation();
  EXPECT_GT(SataCommands.size(), 0u);
  EXPECT_LE(SataCommands.size(), 64u);
}

// --- HookAfterLegacyBoot: TryNextLegacyGroupDevice

struct LegacyBootCall {
  BBS_BBS_DEVICE_PATH *Path;
  UINT16 PrioritisedPosition;  // which device had the first priority at the time of the call
};
std::vector<LegacyBootCall> LegacyBoots;
EFI_STATUS GetBbsInfoStatus = EFI_SUCCESS;

// Shared by both fakes: FakeGetBbsInfo hands out its address, the hook sets priorities in it, and
// FakeLegacyBoot reads them back at the moment of the call.
BBS_TABLE FakeBbsTable[3];

EFI_STATUS EFIAPI FakeLegacyBoot(EFI_LEGACY_BIOS_PROTOCOL *, BBS_BBS_DEVICE_PATH *BootOption, UINT32, VOID *) {
  // 0xFFFF remains when no entry has priority 0. The loop runs to the end, so among several zeros
  // the highest index wins: a freshly arranged table, all zeros, would give 2.
  UINT16 First = 0xFFFF;
  for (UINT16 Index = 0; Index < 3; Index++) {
    if (FakeBbsTable[Index].BootPriority == 0) First = Index;
  }
  LegacyBoots.push_back({BootOption, First});  // the group's devices are BBS entries 0 to 2
  // A boot attempt that comes back has failed, which is what makes the hook move on to the
  // following device.
  return EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI FakeGetBbsInfo(EFI_LEGACY_BIOS_PROTOCOL *, UINT16 *HddCount, HDD_INFO **HddInfo, UINT16 *BbsCount,
                                 BBS_TABLE **BbsTable) {
  *HddCount = 0;
  *HddInfo = nullptr;
  *BbsCount = 3;
  *BbsTable = FakeBbsTable;
  // The outputs are filled in even when this status is an error, so the hook has to go by the
  // status and not by the table pointer.
  return GetBbsInfoStatus;
}

// The members are public because the failure cases reach them through a LegacyGroup pointer, which
// protected access would refuse from a test's derived class.
class LegacyGroup : public HookMembers {
 public:
  void SetUp() override {
    HookMembers::SetUp();
    Bios.LegacyBoot = FakeLegacyBoot;
    Bios.GetBbsInfo = FakeGetBbsInfo;
    P().InstallProtocol(nullptr, gEfiLegacyBiosProtocolGuid, &Bios);
    Arrange();
  }
  // Boot0003: a BBS path (hard disk) whose group holds three devices, booted last.
  void Arrange() {
    // Runs at set-up and again before each failure case, so it must restore everything a case can
    // alter: the status, the path, the counts, the indexes and BootCurrent.
    LegacyBoots.clear();
    GetBbsInfoStatus = EFI_SUCCESS;
    // The first node is 9 bytes: a 4-byte header, the device type 2, two status bytes and the
    // terminator of an empty description. With the 4-byte end node the path takes 13 bytes.
    Path = {BBS_DEVICE_PATH, BBS_BBS_DP, 9, 0, 0x02, 0x00, 0, 0, 0, END_DEVICE_PATH_TYPE,
            END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0};
    Option.Number = 3;
    Option.Attributes = 1;
    // The option borrows the vector's buffer, so a case that changes Path[0] changes what the hook
    // sees. The pointer is taken after the assignment above, which may move the buffer.
    Option.DevicePath = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Path.data());
    Option.DevicePathSize = Path.size();
    Option.LegacyDeviceCount = 3;
    for (UINT16 Index = 0; Index < 3; Index++) {
      Devices[Index] = {};
      Devices[Index].BbsIndex = Index;
      FakeBbsTable[Index] = {};
      FakeBbsTable[Index].DeviceType = BBS_HARDDISK;
    }
    Option.LegacyDevices = Devices;
    BootOptionList = &Option;
    BootOptionCount = 1;
    SetBootCurrent(3);
    P().Variables().Set(u"BootOrder", gEfiGlobalVariableGuid, 7, {3, 0});
    P().Variables().Set(u"LegacyDevOrder", gLegacyDevOrderGuid, 7, {2, 0, 0, 0, 8, 0, 0, 0, 1, 0, 2, 0});
  }
  void TearDown() override {
    BootOptionList = nullptr;  // the test's own option, not the option list's pool
    BootOptionCount = 0;
    HookMembers::TearDown();
  }
  void DeleteBootCurrent() { P().Variables().Delete(u"BootCurrent", gEfiGlobalVariableGuid); }
  void SetBootCurrent(UINT16 Number) {
    // Stored low byte first, so option 3 becomes the bytes 3, 0.
    P().Variables().Set(u"BootCurrent", gEfiGlobalVariableGuid, EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS,
                        {static_cast<UINT8>(Number), static_cast<UINT8>(Number >> 8)});
  }
  EFI_LEGACY_BIOS_PROTOCOL Bios = {};
  std::vector<UINT8> Path;
  BootOption Option = {};
  LegacyDeviceEntry Devices[3] = {};
};

// The first device counts as already tried by the boot that has just returned, which leaves 3 - 1
// = 2 attempts, at table positions 1 and 2.
TEST_F(LegacyGroup, AfterALegacyBootEachFurtherDeviceOfTheGroupIsTriedWithItselfFirst) {
  RunHookAfterLegacyBoot();
  ASSERT_EQ(LegacyBoots.size(), 2u);  // N - 1 more tries
  EXPECT_EQ(LegacyBoots[0].PrioritisedPosition, 1);
  EXPECT_EQ(LegacyBoots[1].PrioritisedPosition, 2);
  for (const LegacyBootCall &Call : LegacyBoots) {
    // The same pointer is expected each time: the device is chosen through the table's priorities,
    // not through a different path.
    EXPECT_EQ(reinterpret_cast<UINT8 *>(Call.Path), Path.data());
  }
}

TEST_F(LegacyGroup, NoFurtherTryIsMadeWhenAStepFails) {
  struct Case {
    const char *Name;
    // A lambda without captures converts to this plain pointer, so the fixture is passed in as an
    // argument.
    void (*Break)(LegacyGroup *);
  };
  const Case Cases[] = {
      {"no BBS information", [](LegacyGroup *) { GetBbsInfoStatus = EFI_NOT_READY; }},
      {"no BootCurrent",
       [](LegacyGroup *T) { T->DeleteBootCurrent(); }},
      {"BootCurrent names no option", [](LegacyGroup *T) { T->SetBootCurrent(4); }},
      {"an EFI option", [](LegacyGroup *T) { T->Path[0] = MEDIA_DEVICE_PATH; }},
      {"a group of one device", [](LegacyGroup *T) { T->Option.LegacyDeviceCount = 1; }},
      {"the next device is outside the BBS table", [](LegacyGroup *T) { T->Devices[1].BbsIndex = 9; }},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    Arrange();
    C.Break(this);
    RunHookAfterLegacyBoot();
    // In the last case index 9 lies beyond the table's 3 entries. The third device is still valid
    // but is not tried either, so a bad index ends the attempts instead of being skipped.
    EXPECT_TRUE(LegacyBoots.empty());
  }
}

}  // namespace
