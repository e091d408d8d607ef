// The legacy boot order against the emulated CSM: groups, names, priorities and edits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "boot/LaunchBoot.h"
#include "boot/LegacyOrder.h"
#include "efi/Guids.h"
#include "efi/Protocol/DevicePath.h"
#include "emu/VariableStore.h"
#include "emu/legacy/LegacyBios.h"
#include "setup_model/Commit.h"
#include "setup_model/HelperLib.h"
#include "setup_model/SetupData.h"
#include "setup_model/VarCache.h"
#include "tests/common/CaseName.h"
#include "tests/common/PlatformTest.h"

namespace {

// Exercises the code that ties legacy boot options to groups of devices in the stored
// "LegacyDevOrder" variable, running it against an emulated BIOS device table. A typical case adds
// devices, publishes boot options through the global BootOptionList, stores both orders, calls
// BuildLegacyDeviceLists and compares the variables and the option fields. Cases about editing put
// an order into the variable cache instead and point SelectedLegacyGroup at an option. Those
// globals point into the fixture's vectors, so they have to be cleared before the fixture goes
// away. The last cases feed pseudo-random orders through the same calls.
EFI_GUID DisabledDevsGuid = gDisabledDevsGuid;

// The BBS node is 9 bytes long: a 4-byte header, the device type and a status word, both low byte
// first, and one zero byte as an empty description. The 4-byte end node brings the path to 13
// bytes.
std::vector<UINT8> BbsPath(UINT16 Type) {
  return {BBS_DEVICE_PATH, BBS_BBS_DP, 9, 0, static_cast<UINT8>(Type), static_cast<UINT8>(Type >> 8), 0, 0, 0,
          END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0};
}

// A "LegacyDevOrder" group record.
std::vector<UINT8> Record(UINT32 Type, std::vector<UINT16> Entries) {
  // The length counts its own two bytes but not the four type bytes before it. Entries {0, 1} give
  // 2 + 2 * 2 = 6, so the whole record takes 4 + 6 = 10 bytes, and a group behind it starts at
  // offset 10.
  UINT16 Length = static_cast<UINT16>(2 + 2 * Entries.size());
  // Just the low byte of Type is stored, which is enough for the BBS types used here.
  std::vector<UINT8> R = {static_cast<UINT8>(Type), 0, 0, 0, static_cast<UINT8>(Length), static_cast<UINT8>(Length >> 8)};
  for (UINT16 E : Entries) {
    R.push_back(static_cast<UINT8>(E));
    R.push_back(static_cast<UINT8>(E >> 8));
  }
  return R;
}

std::vector<UINT8> Cat(std::initializer_list<std::vector<UINT8>> Parts) {
  std::vector<UINT8> Out;
  for (const auto &P : Parts) Out.insert(Out.end(), P.begin(), P.end());
  return Out;
}

// Writes each value low byte first, the layout that "BootOrder" has in the variable store.
std::vector<UINT8> U16s(std::vector<UINT16> Values) {
  std::vector<UINT8> Out;
  for (UINT16 V : Values) {
    Out.push_back(static_cast<UINT8>(V));
    Out.push_back(static_cast<UINT8>(V >> 8));
  }
  return Out;
}

// The event context must point to a size_t that outlives the event.
VOID EFIAPI CountSignal(EFI_EVENT, VOID *Count) { ++*static_cast<size_t *>(Count); }

// A null name becomes a visible text, so a missing name fails the comparison instead of
// constructing a string from a null pointer.
std::u16string Text(const CHAR16 *S) { return S == nullptr ? u"(none)" : std::u16string(S); }

// Fixture that owns the boot options and their paths, and lends them to the code under test
// through BootOptionList and BootOptionCount.
class LegacyOrderTest : public PlatformTest {
 protected:
  // The base set-up comes first because the legacy BIOS is added to the platform that P() returns.
  void SetUp() override {
    PlatformTest::SetUp();
    InitDriverLibrary();
    Bios = &emu::AddLegacyBios(P());
  }
  void TearDown() override {
    // The device lists are allocated by the code under test and hang off the options, so
    // destroying the vector would not free them. An option without a list holds null here.
    for (BootOption &O : Options) FreeAndNull(reinterpret_cast<VOID **>(&O.LegacyDevices));
    // The global would otherwise keep pointing into Options after the fixture is destroyed.
    BootOptionList = nullptr;
    BootOptionCount = 0;
    PlatformTest::TearDown();
  }

  // Options: number, BBS device type (0: an EFI option).
  void MakeOptions(std::vector<std::pair<UINT16, UINT16>> Desc) {
    // Every option starts from zeroed fields, including LegacyDevices. Call this before
    // BuildLegacyDeviceLists, since replacing the options drops the pointers to lists already
    // built.
    Options.assign(Desc.size(), BootOption{});
    Paths.clear();
    Paths.reserve(Desc.size());
    for (size_t I = 0; I < Desc.size(); I++) {
      // A type of 0 picks a fixed path that is not a BBS path, which is what makes the option an
      // EFI one.
      Paths.push_back(Desc[I].second != 0 ? BbsPath(Desc[I].second)
                                          : std::vector<UINT8>{4, 4, 6, 0, 'a', 0, 0x7F, 0xFF, 4, 0});
      Options[I].Number = Desc[I].first;
      Options[I].Attributes = 1;
      Options[I].Description = const_cast<CHAR16 *>(u"Option");
      // The option borrows the bytes held in Paths, so Paths has to stay unchanged as long as the
      // options are in use.
      Options[I].DevicePath = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Paths[I].data());
      Options[I].DevicePathSize = Paths[I].size();
    }
    BootOptionList = Options.data();
    BootOptionCount = Options.size();
  }
  void SetVar(const std::u16string &Name, const EFI_GUID &Guid, std::vector<UINT8> Data) {
    P().Variables().Set(Name, Guid, 7, Data);
  }
  // Returns an empty vector for a variable that does not exist, so a missing variable and an empty
  // one look the same to the caller.
  std::vector<UINT8> Var(const std::u16string &Name, const EFI_GUID &Guid) {
    std::vector<UINT8> Data;
    UINT32 Attributes = 0;
    if (!P().Variables().Get(Name, Guid, &Data, &Attributes)) return {};
    return Data;
  }
  // Returns the device's index in the BIOS table, the number that group entries refer to. Devices
  // added to a fresh table are numbered from 0 in call order, and many cases write those numbers
  // directly. Despite the name, Type can be any BBS device type.
  UINT16 AddHdd(const std::string &Description = "", EFI_HANDLE Handle = nullptr, UINT16 Type = BBS_HARDDISK) {
    emu::BbsDeviceDesc Desc;
    Desc.DeviceType = Type;
    Desc.Description = Description;
    Desc.Handle = Handle;
    return Bios->AddDevice(Desc);
  }
  // Puts Bytes into the variable cache's legacy order (variable index 8).
  void CacheLegacyOrder(const std::vector<UINT8> &Bytes) {
    // The array is allocated on first use and reaches just up to the legacy order's index. Later
    // calls replace only this entry.
    if (CurrentValues == nullptr) CurrentValues = AllocVarCacheArray(VAR_INDEX_LEGACY_DEV_ORDER + 1);
    ASSERT_NE(CurrentValues, nullptr);
    VarCacheEntry &Entry = CurrentValues[VAR_INDEX_LEGACY_DEV_ORDER];
    // The entry owns its data, so the bytes of an earlier call are released before the new ones
    // are stored.
    FreeAndNull(&Entry.Data);
    Entry.Data = PoolAllocZeroed(Bytes.size());
    CopyBytes(Entry.Data, Bytes.data(), Bytes.size());
    Entry.Size = Bytes.size();
  }
  // Matches by substring in the call detail, so a name that is part of another counts both:
  // "LegacyDev" would also count writes of "LegacyDevOrder". ClearCalls limits the count to what
  // happens after it.
  size_t SetVariableCalls(const std::string &Name) {
    size_t Count = 0;
    for (const emu::CallRecord &C : P().Calls()) {
      Count += C.Service == "SetVariable" && C.Detail.find(Name) != std::string::npos ? 1 : 0;
    }
    return Count;
  }

  // Belongs to the platform, not to the fixture; valid between SetUp and TearDown.
  emu::EmulatedLegacyBios *Bios = nullptr;
  // Backing store of BootOptionList; resizing it would leave the global pointer stale.
  std::vector<BootOption> Options;
  std::vector<std::vector<UINT8>> Paths;
};

TEST_F(LegacyOrderTest, EachLegacyOptionTakesTheNextGroupOfItsTypeAndOptionsWithoutAGroupLeaveBootOrder) {
  for (int I = 0; I < 4; I++) AddHdd("Disk " + std::to_string(I));
  MakeOptions({{1, BBS_HARDDISK}, {2, 0}, {3, BBS_HARDDISK}, {4, BBS_CDROM}});
  SetVar(u"BootOrder", gEfiGlobalVariableGuid, U16s({1, 2, 3, 4}));
  SetVar(u"LegacyDevOrder", gLegacyDevOrderGuid,
         Cat({Record(BBS_HARDDISK, {0, 1}), Record(BBS_FLOPPY, {}), Record(BBS_HARDDISK, {2, 3})}));

  BuildLegacyDeviceLists();

  EXPECT_EQ(Var(u"BootOrder", gEfiGlobalVariableGuid), U16s({1, 2, 3}));  // the CD option has no group
  // The floppy group had neither entries nor an option of its type and is gone from the rewritten
  // order.
  EXPECT_EQ(Var(u"LegacyDevOrder", gLegacyDevOrderGuid),
            Cat({Record(BBS_HARDDISK, {0, 1}), Record(BBS_HARDDISK, {2, 3})}));
  EXPECT_EQ(Var(u"LegacyDev", gLegacyDevOrderGuid), U16s({2}));
  EXPECT_EQ(Options[0].LegacyGroupOffset, 0u);
  // Offsets refer to the rewritten order. The second disk group stood at 10 + 6 = 16 behind the
  // empty floppy group and moves to 10 once that one is dropped.
  EXPECT_EQ(Options[2].LegacyGroupOffset, 10u);
  ASSERT_EQ(Options[2].LegacyDeviceCount, 2);
  EXPECT_EQ(Options[2].LegacyDevices[1].BbsIndex, 3);
  EXPECT_EQ(Text(Options[2].LegacyDevices[1].Name), u"Disk 3");

  // A second scan finds everything as it was and writes neither order again.
  P().ClearCalls();
  BuildLegacyDeviceLists();
  EXPECT_EQ(SetVariableCalls("LegacyDevOrder"), 0u);
  EXPECT_EQ(SetVariableCalls("BootOrder"), 0u);
}

// One disabled-device case: the group always starts as {3, 0xFF05, 4}, where the high byte 0xFF
// marks device 5 as disabled.
struct DisabledDevicesTableCase {
  const char *Name;
  UINT16 Type;
  // True puts the path of device 5 into "DisabledDevs"; false puts the path of device 1 there,
  // which is not in the group.
  bool Listed;
  std::vector<UINT16> Expected;
};

class DisabledDevicesTable : public LegacyOrderTest, public ::testing::WithParamInterface<DisabledDevicesTableCase> {
 public:
  // Unlisted, 0xFF05 becomes 5 and keeps its place. Listed, it stays marked and goes behind 3 and
  // 4. In an embedded-network group the entry is enabled again even though its path is listed.
  static std::vector<DisabledDevicesTableCase> Cases() {
    return {
        {"device 5 not listed", BBS_HARDDISK, false, {3, 5, 4}},
        {"device 5 listed", BBS_HARDDISK, true, {3, 4, 0xFF05}},
        {"an embedded-network group", BBS_EMBED_NETWORK, true, {3, 5, 4}},
    };
  }
};

TEST_P(DisabledDevicesTable, DisabledDevicesAreEnabledAgainUnlessListedAndStandBehindTheEnabledOnes) {
  const DisabledDevicesTableCase &C = GetParam();
  std::vector<EFI_HANDLE> Handles;
  for (UINT8 I = 0; I < 6; I++) {
    // The last path byte equals the device's table index, so the path ending in 5 stored below
    // belongs to entry 5.
    Handles.push_back(P().NewHandleWithDevicePath({1, 1, 6, 0, 0, I}));
    AddHdd("", Handles.back(), C.Type);
  }
  MakeOptions({{1, C.Type}});
  SetVar(u"BootOrder", gEfiGlobalVariableGuid, U16s({1}));
  SetVar(u"LegacyDevOrder", gLegacyDevOrderGuid, Record(C.Type, {3, 0xFF05, 4}));
  if (C.Listed) {
    SetVar(u"DisabledDevs", DisabledDevsGuid, {1, 1, 6, 0, 0, 5, 0x7F, 0xFF, 4, 0});
  } else {
    SetVar(u"DisabledDevs", DisabledDevsGuid, {1, 1, 6, 0, 0, 1, 0x7F, 0xFF, 4, 0});
  }
  BuildLegacyDeviceLists();
  EXPECT_EQ(Var(u"LegacyDevOrder", gLegacyDevOrderGuid), Record(C.Type, C.Expected));
  ASSERT_EQ(Options[0].LegacyDeviceCount, 3);
  // BbsIndex holds the bare table index, so the disabled mark in the high byte is masked off
  // before comparing.
  EXPECT_EQ(Options[0].LegacyDevices[2].BbsIndex, C.Expected[2] & 0xFF);
}
INSTANTIATE_TEST_SUITE_P(LegacyOrderTest, DisabledDevicesTable, ::testing::ValuesIn(DisabledDevicesTable::Cases()),
                         CaseNameOf<DisabledDevicesTableCase>);

class BrokenGroupTable : public LegacyOrderTest, public ::testing::WithParamInterface<std::vector<UINT8>> {};

// Option 2 has no floppy group in these orders. With a whole order it would be taken out of
// "BootOrder", so finding it still there shows that the scan gave up before changing either
// variable.
TEST_P(BrokenGroupTable, AGroupThatIsNotWholeLeavesBothOrdersAsTheyWere) {
  const std::vector<UINT8> &Order = GetParam();
  AddHdd("Disk");
  MakeOptions({{1, 0}, {2, BBS_FLOPPY}, {3, BBS_HARDDISK}});
  SetVar(u"BootOrder", gEfiGlobalVariableGuid, U16s({1, 2, 3}));
  SetVar(u"LegacyDevOrder", gLegacyDevOrderGuid, Order);
  BuildLegacyDeviceLists();
  EXPECT_EQ(Var(u"BootOrder", gEfiGlobalVariableGuid), U16s({1, 2, 3}));
  EXPECT_EQ(Var(u"LegacyDevOrder", gLegacyDevOrderGuid), Order);
}
// A length must be even, at least 2 for its own bytes, and fit in what is left. In the third order
// the last group claims 8 bytes where 4 remain, and the whole group in front of it does not save
// the order.
INSTANTIATE_TEST_SUITE_P(LegacyOrderTest, BrokenGroupTable,
                         ::testing::Values(std::vector<UINT8>{2, 0, 0, 0, 3, 0, 1, 0},  // odd length
                                           std::vector<UINT8>{2, 0, 0, 0, 0, 0, 1, 0},  // length 0
                                           // runs past the end
                                           Cat({Record(BBS_HARDDISK, {0}), {2, 0, 0, 0, 8, 0, 1, 0}}),
                                           std::vector<UINT8>{2, 0, 0, 0, 2}));  // a head cut short

// One naming case: a device without a description, and the name expected from its path, its type
// and the drive's identify data.
struct UnnamedDevicesTableCase {
  const char *Name;
  std::vector<UINT8> Node;  // a messaging node after the PCI node (empty: no handle)
  UINT16 Type;
  // Word 76 of the identify data of drive 0. In ATA it holds the Serial ATA capabilities, with 0
  // and 0xFFFF meaning none are reported.
  UINT16 Word76;
  std::u16string Expected;
};

class UnnamedDevicesTable : public LegacyOrderTest, public ::testing::WithParamInterface<UnnamedDevicesTableCase> {
 public:
  // The first two cases share one ATAPI node and differ just in word 76, which decides between the
  // SATA and the IDE name. The end of each name comes from the BBS type, and it stays when the
  // path gives nothing usable: "Unknown HDD", "Unknown FDD".
  static std::vector<UnnamedDevicesTableCase> Cases() {
    return {
        {"SATA drive on an ATAPI node", {3, 1, 8, 0, 1, 0, 0, 0}, BBS_HARDDISK, 0x0006, u"SATA 2 HDD"},
        {"IDE drive", {3, 1, 8, 0, 1, 0, 0, 0}, BBS_HARDDISK, 0xFFFF, u"Secondary Master HDD"},
        {"USB port", {3, 5, 6, 0, 3, 0}, BBS_USB, 0, u"USB 3 USB"},
        {"network card", {3, 11, 37, 0, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                          0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},
         BBS_EMBED_NETWORK, 0, u"Mac: 001122334455 Embedded Network"},
        {"a node cut short", {3, 1, 5, 0, 1}, BBS_HARDDISK, 0, u"Unknown HDD"},
        {"no handle", {}, BBS_FLOPPY, 0, u"Unknown FDD"},
    };
  }
};

TEST_P(UnnamedDevicesTable, DevicesWithoutADescriptionAreNamedFromTheirPathAndType) {
  const UnnamedDevicesTableCase &C = GetParam();
  std::vector<UINT8> Pci = {1, 1, 6, 0, 0, 0x11};
  EFI_HANDLE Handle = C.Node.empty() ? nullptr : P().NewHandleWithDevicePath(Cat({Pci, C.Node}));
  AddHdd("", nullptr, C.Type);  // index 0: the table's first entry is never an IDE drive
  UINT16 Index = AddHdd("", Handle, C.Type);
  Bios->SetHddCount(1);
  // Set before the scan, because the names are made while the lists are built.
  Bios->Hdd(0).IdentifyDrive[0][76] = C.Word76;
  MakeOptions({{1, C.Type}});
  SetVar(u"BootOrder", gEfiGlobalVariableGuid, U16s({1}));
  SetVar(u"LegacyDevOrder", gLegacyDevOrderGuid, Record(C.Type, {Index}));
  BuildLegacyDeviceLists();
  ASSERT_EQ(Options[0].LegacyDeviceCount, 1);
  EXPECT_EQ(Text(Options[0].LegacyDevices[0].Name), C.Expected);
}
INSTANTIATE_TEST_SUITE_P(LegacyOrderTest, UnnamedDevicesTable, ::testing::ValuesIn(UnnamedDevicesTable::Cases()),
                         CaseNameOf<UnnamedDevicesTableCase>);

TEST_F(LegacyOrderTest, ADescriptionIsCutAtFiftyCharacters) {
  AddHdd(std::string(60, 'x'));
  MakeOptions({{1, BBS_HARDDISK}});
  SetVar(u"BootOrder", gEfiGlobalVariableGuid, U16s({1}));
  SetVar(u"LegacyDevOrder", gLegacyDevOrderGuid, Record(BBS_HARDDISK, {0}));
  BuildLegacyDeviceLists();
  ASSERT_EQ(Options[0].LegacyDeviceCount, 1);
  EXPECT_EQ(Text(Options[0].LegacyDevices[0].Name), std::u16string(50, u'x'));
}

TEST_F(LegacyOrderTest, PrioritizingTheSecondDeviceNumbersTheRestOfItsGroupAndTheFollowingGroups) {
  for (int I = 0; I < 5; I++) AddHdd("Disk");
  Bios->Entry(4).DeviceType = BBS_CDROM;
  // An empty slot takes index 5, behind the five devices, and must keep the ignore value through
  // every renumbering.
  UINT16 Empty = Bios->AddEmptySlot();
  MakeOptions({{1, BBS_HARDDISK}, {2, BBS_CDROM}});
  SetVar(u"BootOrder", gEfiGlobalVariableGuid, U16s({1, 2}));
  SetVar(u"LegacyDevOrder", gLegacyDevOrderGuid, Cat({Record(BBS_HARDDISK, {0, 1, 2}), Record(BBS_CDROM, {4})}));
  BuildLegacyDeviceLists();

  // The chosen device 1 gets 0, the rest of its group follows as 0 -> 1 and 2 -> 2, and the CD
  // group continues with 4 -> 3.
  ASSERT_EQ(PrioritizeLegacyDevice(&Options[0], 1), EFI_SUCCESS);
  std::vector<UINT16> Priorities = Bios->Priorities();
  EXPECT_EQ(Priorities, (std::vector<UINT16>{1, 0, 2, 0xFFFE, 3, 0xFFFF}));  // disk 3 belongs to no group
  EXPECT_EQ(Priorities[Empty], BBS_IGNORE_ENTRY);

  // The group has three devices, so 3 is the first index outside it.
  EXPECT_EQ(PrioritizeLegacyDevice(&Options[0], 3), EFI_INVALID_PARAMETER);
  // Now the CD group leads although its option stands second in the boot order, and the disk group
  // is numbered from 1 behind it.
  EXPECT_EQ(PrioritizeLegacyDevice(&Options[1], 0), EFI_SUCCESS);
  EXPECT_EQ(Bios->Priorities()[4], 0);
  EXPECT_EQ(Bios->Priorities()[0], 1);
}

TEST_F(LegacyOrderTest, ResettingPrioritiesForAnOrderNumbersTheGroupsFromZero) {
  for (int I = 0; I < 3; I++) AddHdd("Disk");
  // An entry marked this way keeps its value when priorities are handed out, even though its group
  // lists it.
  Bios->Entry(2).BootPriority = BBS_DO_NOT_BOOT_FROM;
  MakeOptions({{1, BBS_HARDDISK}});
  SetVar(u"BootOrder", gEfiGlobalVariableGuid, U16s({1}));
  SetVar(u"LegacyDevOrder", gLegacyDevOrderGuid, Record(BBS_HARDDISK, {1, 0, 2}));
  BuildLegacyDeviceLists();
  // No option has number 7, so it is skipped and uses up no priority. Option 1's group {1, 0, 2}
  // then gives device 1 priority 0 and device 0 priority 1.
  const UINT16 Order[] = {7, 1};
  ResetBbsPriorities(nullptr, Order, 2);
  EXPECT_EQ(Bios->Priorities(), (std::vector<UINT16>{1, 0, BBS_DO_NOT_BOOT_FROM}));
}

// Each case edits one place of a group that stands behind another group, so a wrong base offset
// would show up as a change in the floppy record.
TEST_F(LegacyOrderTest, MovingAnEntryOfTheSelectedGroupSwapsDisablesOrEnables) {
  UINT16 M = BootOrderDisabledMarker;
  struct Case {
    const char *Name;
    std::vector<UINT16> Group;
    UINTN Position;
    UINT16 Value;
    std::vector<UINT16> Expected;
  };
  // Disabling closes the gap and leaves the marker at the end. Choosing a device listed elsewhere
  // swaps the two places, but on a disabled place it is moved: with {3, 4, M, M}, putting 3 at
  // position 3 takes it from the front and sets it right behind 4, not at position 3.
  const Case Cases[] = {
      {"disable the first", {3, 4, M}, 0, M, {4, M, M}},
      {"swap two devices", {3, 4, 5}, 0, 5, {5, 4, 3}},
      {"enable on a disabled place", {3, 4, M}, 2, 6, {3, 4, 6}},
      {"a listed device moves behind the enabled ones", {3, 4, M, M}, 3, 3, {4, 3, M, M}},
      {"the same value", {3, 4}, 1, 4, {3, 4}},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    std::vector<UINT8> Cached = Cat({Record(BBS_FLOPPY, {1}), Record(BBS_HARDDISK, C.Group)});
    MakeOptions({{1, BBS_HARDDISK}});
    // Offset and count are filled in by hand because no scan runs here. The floppy record in front
    // takes 4 + 2 + 2 = 8 bytes.
    Options[0].LegacyGroupOffset = 8;
    Options[0].LegacyDeviceCount = static_cast<UINT16>(C.Group.size());
    SelectedLegacyGroup = &Options[0];
    CacheLegacyOrder(Cached);
    // Byte offset of the entry in the whole variable: 8 for the floppy record, 6 for the group's
    // type and length, then 2 per entry. Position 2 gives 18.
    UINTN Offset = 8 + 6 + 2 * C.Position;
    UINTN Size = 0;
    VOID *Buffer = nullptr;
    ASSERT_EQ(MoveLegacyOrderEntry(C.Value, &Offset, &Size, &Buffer), EFI_SUCCESS);
    std::vector<UINT8> Got(static_cast<UINT8 *>(Buffer), static_cast<UINT8 *>(Buffer) + Size);
    // The caller owns the returned buffer.
    FreeAndNull(&Buffer);
    // The call changes the offset as well: the buffer holds the complete order, so it applies from
    // byte 0 and not from the edited entry.
    EXPECT_EQ(Offset, 0u);
    EXPECT_EQ(Got, Cat({Record(BBS_FLOPPY, {1}), Record(BBS_HARDDISK, C.Expected)}));
  }
  // Offset 2 lies in the floppy record, outside the selected group.
  UINTN Outside = 2;
  UINTN Size = 0;
  VOID *Buffer = nullptr;
  EXPECT_EQ(MoveLegacyOrderEntry(3, &Outside, &Size, &Buffer), EFI_INVALID_PARAMETER);
  SelectedLegacyGroup = nullptr;
  EXPECT_EQ(MoveLegacyOrderEntry(3, &Outside, &Size, &Buffer), EFI_NOT_FOUND);
}

TEST_F(LegacyOrderTest, TheGroupNameIsItsFirstDeviceOrDisabled) {
  AddHdd("First disk");
  AddHdd("Second disk");
  MakeOptions({{1, BBS_HARDDISK}});
  SetVar(u"BootOrder", gEfiGlobalVariableGuid, U16s({1}));
  SetVar(u"LegacyDevOrder", gLegacyDevOrderGuid, Record(BBS_HARDDISK, {1, 0}));
  BuildLegacyDeviceLists();
  // The name follows the cached order, while the device names come from the lists built by the
  // scan. Both steps are needed.
  CacheLegacyOrder(Record(BBS_HARDDISK, {1, 0}));
  EXPECT_EQ(Text(GetLegacyGroupName(&Options[0])), u"Second disk");
  // A disabled first place decides the name even though device 0 still follows it.
  CacheLegacyOrder(Record(BBS_HARDDISK, {BootOrderDisabledMarker, 0}));
  EXPECT_EQ(Text(GetLegacyGroupName(&Options[0])), u"Disabled in BBS Order");
  // The cached order is 10 bytes long, so no group can start at 40.
  Options[0].LegacyGroupOffset = 40;
  EXPECT_EQ(GetLegacyGroupName(&Options[0]), nullptr);
}

TEST_F(LegacyOrderTest, ALegacyLaunchCallsLegacyBootWithTheBbsPathAndReturnsItsFailure) {
  AddHdd("Disk");
  std::vector<UINT8> Path = BbsPath(BBS_HARDDISK);
  // The emulated boot reports this status, which has to come back unchanged from LaunchBootOption.
  Bios->SetBootStatus(EFI_DEVICE_ERROR);
  EXPECT_EQ(LaunchBootOption(reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Path.data()), nullptr, 0, TRUE),
            EFI_DEVICE_ERROR);
  ASSERT_EQ(Bios->Boots().size(), 1u);
  EXPECT_TRUE(Bios->Boots()[0].HasPath);
  EXPECT_EQ(Bios->Boots()[0].DeviceType, BBS_HARDDISK);

  Bios->SetBootStatus(EFI_SUCCESS);
  EXPECT_EQ(LaunchBootOption(reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Path.data()), nullptr, 0, TRUE),
            EFI_SUCCESS);
}

TEST_F(LegacyOrderTest, AfterDefaultsEachLegacyOptionTakesTheDefaultGroupThatListsItsFirstDevice) {
  for (int I = 0; I < 4; I++) AddHdd("Disk");
  MakeOptions({{1, BBS_HARDDISK}, {2, BBS_HARDDISK}});
  SetVar(u"BootOrder", gEfiGlobalVariableGuid, U16s({2, 1}));
  SetVar(u"LegacyDevOrder", gLegacyDevOrderGuid, Cat({Record(BBS_HARDDISK, {0, 1}), Record(BBS_HARDDISK, {2, 3})}));
  BuildLegacyDeviceLists();  // option 2 takes the first group, option 1 the second
  ASSERT_EQ(Options[1].LegacyDevices[0].BbsIndex, 0);

  std::vector<UINT8> Defaults = Cat({Record(BBS_HARDDISK, {3, 2}), Record(BBS_HARDDISK, {1, 0})});
  // Deliberately smaller than the 20-byte result. The target is passed by address because the call
  // replaces the buffer.
  VOID *Target = PoolAllocZeroed(4);
  size_t Signals = 0;
  EFI_EVENT Event = nullptr;
  VOID *Registration = nullptr;
  BS()->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, CountSignal, &Signals, &Event);
  // The event fires when a protocol with this GUID is installed, which is how the rebuild
  // announces the changed orders.
  BS()->RegisterProtocolNotify(&gBootOrdersChangedGroupGuid, Event, &Registration);

  RebuildLegacyOrderFromBootOrder(&Target, Defaults.data(), Defaults.size());
  std::vector<UINT8> Got(static_cast<UINT8 *>(Target), static_cast<UINT8 *>(Target) + Defaults.size());
  // Groups follow the boot order, but entries keep the default's order. Option 2 had device 0
  // first, so it takes {1, 0}, which lists 0 although not in front; option 1 had device 2 first
  // and takes {3, 2}.
  EXPECT_EQ(Got, Cat({Record(BBS_HARDDISK, {1, 0}), Record(BBS_HARDDISK, {3, 2})}));
  EXPECT_EQ(Options[1].LegacyGroupOffset, 0u);  // option 2, first device 0
  EXPECT_EQ(Options[0].LegacyGroupOffset, 10u);
  EXPECT_EQ(Signals, 1u);

  // A default order with a group that is not whole leaves the target alone.
  std::vector<UINT8> Broken = {2, 0, 0, 0, 9, 0, 0, 0};
  VOID *Before = Target;
  RebuildLegacyOrderFromBootOrder(&Target, Broken.data(), Broken.size());
  EXPECT_EQ(Target, Before);
  FreeAndNull(&Target);
  BS()->CloseEvent(Event);
}

TEST_F(LegacyOrderTest, ADeviceIsOutOfOrderWhenDisabledInTheCacheOrMissingFromItsGroup) {
  AddHdd("Disk");
  AddHdd("Disk");
  MakeOptions({{1, BBS_HARDDISK}, {2, BBS_HARDDISK}});
  // Hidden, so the second option does not count when groups are picked by index at the end.
  Options[1].Attributes |= LOAD_OPTION_HIDDEN;
  SetVar(u"BootOrder", gEfiGlobalVariableGuid, U16s({1}));
  SetVar(u"LegacyDevOrder", gLegacyDevOrderGuid, Record(BBS_HARDDISK, {0, 1}));
  BuildLegacyDeviceLists();
  // The cache now differs from the built list: the option still has devices 0 and 1, while the
  // cached group holds device 1 and a disabled place.
  CacheLegacyOrder(Record(BBS_HARDDISK, {1, BootOrderDisabledMarker}));
  // Relies on CacheLegacyOrder having allocated the cache array.
  VarCacheEntry &Order = CurrentValues[VAR_INDEX_BOOT_ORDER];
  Order.Data = PoolAllocZeroed(4);
  CopyBytes(Order.Data, U16s({1, 2}).data(), 4);
  Order.Size = 4;
  // With FALSE the index is a place in the cached group: place 0 holds device 1, place 1 is
  // disabled. With TRUE it is an index into the option's own list: device 1 is still found in the
  // cached group, device 0 is not.
  EXPECT_FALSE(IsLegacyDeviceOutOfOrder(&Options[0], 0, FALSE));
  EXPECT_TRUE(IsLegacyDeviceOutOfOrder(&Options[0], 1, FALSE));
  EXPECT_FALSE(IsLegacyDeviceOutOfOrder(&Options[0], 1, TRUE));
  EXPECT_TRUE(IsLegacyDeviceOutOfOrder(&Options[0], 0, TRUE));  // device 0 is not listed any more
  // With its attributes cleared the option is no longer active, and its devices count as out of
  // order whatever the group says.
  Options[0].Attributes = 0;
  EXPECT_TRUE(IsLegacyDeviceOutOfOrder(&Options[0], 0, FALSE));
  Options[0].LegacyGroupOffset = 3;
  EXPECT_TRUE(IsLegacyDeviceOutOfOrder(&Options[0], 0, FALSE));

  // The legacy-order page picks groups among the visible legacy options.
  SelectedLegacyGroup = nullptr;
  // Only one visible legacy option exists, so index 1 finds nothing and the selection stays null.
  SelectLegacyGroupByIndex(1);
  EXPECT_EQ(SelectedLegacyGroup, nullptr);
  // Cleared attributes do not hide an option, so the inactive first one can still be picked.
  SelectLegacyGroupByIndex(0);
  EXPECT_EQ(SelectedLegacyGroup, &Options[0]);
  SelectedLegacyGroup = nullptr;
}

TEST_F(LegacyOrderTest, TheNeighbourOfAnEntryStopsAtTheEndsOfTheGroupAndAtDisabledPlaces) {
  UINT16 M = BootOrderDisabledMarker;
  MakeOptions({{1, BBS_HARDDISK}});
  Options[0].LegacyGroupOffset = 0;
  Options[0].LegacyDeviceCount = 4;
  SelectedLegacyGroup = &Options[0];
  CacheLegacyOrder(Record(BBS_HARDDISK, {3, 4, 5, M}));
  struct Case {
    UINTN Position;
    BOOLEAN Upwards;
    UINT16 Expected;
  };
  // At either end an entry is its own neighbour: 3 upwards at position 0. Position 2 downwards
  // stays 5 because the next place is disabled, and a disabled place gives the marker in both
  // directions.
  const Case Cases[] = {{0, TRUE, 3}, {1, TRUE, 3}, {1, FALSE, 5}, {2, FALSE, 5}, {3, TRUE, M}, {3, FALSE, M}};
  std::vector<UINT8> Opcode = {0x05, 0x80 | 15, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};  // a ONE_OF question
  SetupControl Control = {};
  // The control keeps just the address of the opcode bytes, so the changes made to Opcode in the
  // loop are seen without setting the control up again.
  Control.Opcode = reinterpret_cast<UINT64>(Opcode.data());
  for (const Case &C : Cases) {
    SCOPED_TRACE(testing::Message() << "position " << C.Position << (C.Upwards ? " up" : " down"));
    UINT16 Offset = static_cast<UINT16>(6 + 2 * C.Position);
    // Byte 10 is the low half of the question's variable offset. The largest offset used, 6 + 2 *
    // 3 = 12, fits in it, so byte 11 stays 0.
    Opcode[10] = static_cast<UINT8>(Offset);
    UINT16 Value = 0;
    ASSERT_EQ(GetNeighbourLegacyEntry(&Control, C.Upwards, &Value), EFI_SUCCESS);
    EXPECT_EQ(Value, C.Expected);
  }
  // The cached record is 4 + 2 + 8 = 14 bytes long, so 40 lies outside the group.
  Opcode[10] = 40;
  UINT16 Value = 0;
  EXPECT_EQ(GetNeighbourLegacyEntry(&Control, TRUE, &Value), EFI_INVALID_PARAMETER);
  SelectedLegacyGroup = nullptr;
}

// Stored orders come from NVRAM: random ones must never be read outside their bytes (the
// sanitizer build checks) and a group that is not whole must leave the variables alone.
// The 300 rounds' orders, drawn from one seeded sequence.
const std::vector<std::vector<UINT8>> &RandomOrders() {
  // Built once and shared by every round. Each order depends on all draws before it, so a change
  // to how bytes are drawn changes the later rounds too.
  static const std::vector<std::vector<UINT8>> Orders = [] {
    UINT32 Seed = 12345;
    auto Next = [&Seed]() {
      Seed = Seed * 1103515245u + 12345u;
      // Takes bits 16 to 23 because the low bits of such a generator repeat in short cycles.
      return static_cast<UINT8>(Seed >> 16);
    };
    std::vector<std::vector<UINT8>> All;
    for (int Round = 0; Round < 300; Round++) {
      std::vector<UINT8> Order(1 + Next() % 24);
      // About three bytes in four are kept in 0 to 7, so types and lengths are often plausible and
      // the walk gets past the first head. The rest can be any byte.
      for (UINT8 &B : Order) B = Next() % 4 == 0 ? Next() : static_cast<UINT8>(Next() % 8);
      All.push_back(Order);
    }
    return All;
  }();
  return Orders;
}

// The parameter is an index into RandomOrders.
class RandomOrderRounds : public LegacyOrderTest, public ::testing::WithParamInterface<int> {};

TEST_P(RandomOrderRounds, RandomStoredOrdersAreWalkedOnlyInsideTheirBytes) {
  const std::vector<UINT8> &Order = RandomOrders()[GetParam()];
  for (int I = 0; I < 3; I++) AddHdd("Disk");
  MakeOptions({{1, BBS_HARDDISK}, {2, BBS_FLOPPY}, {3, 0}});
  SetVar(u"BootOrder", gEfiGlobalVariableGuid, U16s({1, 2, 3}));
  SetVar(u"LegacyDevOrder", gLegacyDevOrderGuid, Order);
  BuildLegacyDeviceLists();
  std::vector<UINT8> After = Var(u"LegacyDevOrder", gLegacyDevOrderGuid);
  // The scan may drop groups but must not make the order longer.
  EXPECT_LE(After.size(), Order.size());
  for (const BootOption &O : Options) {
    for (UINT16 D = 0; O.LegacyDevices != nullptr && D < O.LegacyDeviceCount; D++) {
      // Table indices take up the low byte of an entry, so a larger value would mean that the
      // disabled mark was left in.
      EXPECT_LT(O.LegacyDevices[D].BbsIndex, 256);
    }
  }
  // The random bytes go into the cache as drawn, not as the scan left them, so the editing calls
  // meet broken groups as well.
  CacheLegacyOrder(Order);
  // Offset 6 is the first entry of a group that starts at 0. The move may be refused, but when it
  // succeeds the order must keep its size.
  UINTN Offset = 6;
  UINTN Size = 0;
  VOID *Buffer = nullptr;
  SelectedLegacyGroup = &Options[0];
  if (MoveLegacyOrderEntry(1, &Offset, &Size, &Buffer) == EFI_SUCCESS) {
    EXPECT_EQ(Size, Order.size());
  }
  // Buffer is still null if the move gave none. The results of the calls that follow are dropped,
  // as they are made just to have the stored bytes walked.
  FreeAndNull(&Buffer);
  (void)GetLegacyGroupName(&Options[0]);
  (void)IsLegacyDeviceOutOfOrder(&Options[0], 0, FALSE);
  (void)PrioritizeLegacyDevice(&Options[0], 0);
  SelectedLegacyGroup = nullptr;
}
// The range has to match the number of orders that RandomOrders builds, since the index is not
// checked.
INSTANTIATE_TEST_SUITE_P(LegacyOrderTest, RandomOrderRounds, ::testing::Range(0, 300));

}  // namespace
