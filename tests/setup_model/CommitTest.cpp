// Exit actions over a small variable table, a hand-made page of questions and the
// platform's NVRAM: saving with the boot and driver orders, the event groups, write
// failures, loading defaults and discarding.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "boot/DriverState.h"
#include "boot/ModuleEntry.h"
#include "efi/Guids.h"
#include "emu/VariableStore.h"
#include "emu/legacy/LegacyBios.h"
#include "setup_model/Commit.h"
#include "setup_model/HelperLib.h"
#include "setup_model/SetupData.h"
#include "setup_model/VarCache.h"
#include "tests/common/PlatformTest.h"
#include "tests/common/Words.h"
#include "tests/setup_model/VarCacheTestSupport.h"
#include "boot/BootOptions.h"

namespace {

using Bytes = std::vector<UINT8>;
using varcache_test::DefaultVariable;
using varcache_test::VariableDef;

// The value the tests place in a cached order where an option or device is disabled.
// UseBootOptions also hands it to the driver as the boot or driver marker, so the cached order and
// the code that reads it agree.
constexpr UINT16 Marker = 0xFFFE;

// The event groups the exit actions signal, in the order they were seen.
std::vector<std::string> *SeenGroups = nullptr;

// The context is the label given to Listen. The null check lets a signal that arrives after
// TearDown has cleared SeenGroups pass without touching a vector that is going away.
VOID EFIAPI RecordGroup(EFI_EVENT, VOID *Context) {
  if (SeenGroups != nullptr) SeenGroups->push_back(static_cast<const char *>(Context));
}

// Fixture whose members back the driver's global pointers: the option lists and the legacy devices
// are lent as raw pointers, not copied. A test that resizes or reassigns one of these vectors has
// to set the pointers again.
class CommitTest : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    InitDriverLibrary();
    // A definition's position is its variable index, so Defs[4] describes the variable that
    // CurrentValues[4] caches. The VAR_INDEX_ constants index the same 31 places.
    for (size_t I = 0; I < 31; I++) {
      Defs.push_back(DefaultVariable(I));
    }
    // Flags have to be set before Build. A test that changes Defs later must build the image again
    // and fetch the table anew.
    Defs[18].Flags = SETUP_VARIABLE_EFI;
    Image.Build(Defs);
    VariableTable = Image.Table();
    SeenGroups = &Groups;
    Listen(gBeforeSaveGroupGuid, "before-save");
    Listen(gAfterSaveGroupGuid, "after-save");
    Listen(gBootOrdersChangedGroupGuid, "orders-changed");
    Listen(gAfterLoadDefaultsGroupGuid, "defaults");
    Listen(gAfterDiscardGroupGuid, "discard");
  }
  void TearDown() override {
    ResetDriverGlobals();
    // Cleared before the platform goes down, so that a signal during its teardown is dropped
    // instead of recorded.
    SeenGroups = nullptr;
    PlatformTest::TearDown();
  }

  // The groups are observed as protocol notifications: the event fires when an interface with that
  // GUID is installed. Name becomes the event's context and is kept as a bare pointer, so it must
  // outlive the event; the callers pass string literals.
  void Listen(const EFI_GUID &Guid, const char *Name) {
    EFI_EVENT Event = nullptr;
    VOID *Registration = nullptr;
    ASSERT_EQ(BS()->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, RecordGroup, const_cast<char *>(Name), &Event),
              EFI_SUCCESS);
    // Registering by GUID is what ties the event to the group. The registration key is not needed
    // afterwards because the tests do not look up the handles.
    ASSERT_EQ(BS()->RegisterProtocolNotify(const_cast<EFI_GUID *>(&Guid), Event, &Registration), EFI_SUCCESS);
  }

  // Points into the string held by Defs, so the result is good until that definition is changed or
  // the vector grows.
  CHAR16 *Name(size_t Index) { return const_cast<CHAR16 *>(Defs[Index].Name.c_str()); }
  void PutNvram(size_t Index, const Bytes &Data) {
    // Attributes 7 are non-volatile (1), boot service access (2) and runtime access (4).
    ASSERT_EQ(RT()->SetVariable(Name(Index), &Defs[Index].Guid, 7, Data.size(), const_cast<UINT8 *>(Data.data())),
              EFI_SUCCESS);
  }
  // Gives an empty vector on any error, including a value larger than the 512-byte buffer, and
  // then leaves Attributes untouched. Callers therefore preset their attribute variable to 0.
  Bytes Read(const CHAR16 *VarName, const EFI_GUID &Guid, UINT32 *Attributes = nullptr) {
    UINT8 Buffer[512];
    UINTN Size = sizeof(Buffer);
    UINT32 Attr = 0;
    if (RT()->GetVariable(const_cast<CHAR16 *>(VarName), const_cast<EFI_GUID *>(&Guid), &Attr, &Size, Buffer) !=
        EFI_SUCCESS) {
      return {};
    }
    if (Attributes != nullptr) *Attributes = Attr;
    return Bytes(Buffer, Buffer + Size);
  }
  Bytes Nvram(size_t Index) { return Read(Name(Index), Defs[Index].Guid); }
  // Copies what the cache holds, or gives an empty vector when there is no cache or the entry has
  // no data. Index is not checked against the table size.
  static Bytes Cached(size_t Index) {
    if (CurrentValues == nullptr || CurrentValues[Index].Data == nullptr) return {};
    const UINT8 *Data = static_cast<const UINT8 *>(CurrentValues[Index].Data);
    return Bytes(Data, Data + CurrentValues[Index].Size);
  }

  // Boot options 1..n with the given attributes, each with a stored Boot#### variable whose
  // attributes field says "active" and whose body is the option number.
  void UseBootOptions(std::initializer_list<UINT32> Attributes, bool Driver = false) {
    std::vector<BootOption> &List = Driver ? DriverOptions : Options;
    // Assigning fresh entries wipes device paths and legacy device fields set earlier, so those
    // must be filled in after this call.
    List.assign(Attributes.size(), BootOption{});
    UINT16 Number = 1;
    for (UINT32 A : Attributes) {
      List[Number - 1].Number = Number;
      List[Number - 1].Attributes = A;
      // Six bytes: the 32-bit little-endian attributes with the active bit set, the option number,
      // and 0xAB as a tail that shows whether a rewrite kept the body. The stored attributes are 1
      // even if A is 0, so a test can see a save change them.
      Bytes Option = {1, 0, 0, 0, (UINT8)Number, 0xAB};
      // The number is appended as a single digit, which limits a list to nine options.
      std::u16string VarName = (Driver ? u"Driver000" : u"Boot000") + std::u16string(1, char16_t(u'0' + Number));
      EXPECT_EQ(RT()->SetVariable(const_cast<CHAR16 *>(VarName.c_str()), &gEfiGlobalVariableGuid, 7, Option.size(),
                                  Option.data()),
                EFI_SUCCESS);
      Number++;
    }
    if (Driver) {
      // The globals borrow the vector's storage, so they are set after the list has its final
      // size. The order variable itself is not written here; a test that needs a stored one writes
      // it.
      DriverOptionList = List.data();
      DriverOptionCount = List.size();
      DriverOrderDisabledMarker = Marker;
    } else {
      BootOptionList = List.data();
      BootOptionCount = List.size();
      BootOrderDisabledMarker = Marker;
    }
  }
  // Returns 0xFFFFFFFF for a missing or too short variable, a value that none of the tests
  // expects, so a lost option cannot pass for an inactive one.
  UINT32 StoredOptionAttributes(const CHAR16 *VarName) {
    Bytes Data = Read(VarName, gEfiGlobalVariableGuid);
    if (Data.size() < 6) return 0xFFFFFFFF;
    EXPECT_EQ(Data[5], 0xAB) << "the option's body is kept";
    UINT32 A = 0;
    std::memcpy(&A, Data.data(), 4);
    return A;
  }
  // Replaces a cached value without touching NVRAM, as an edit in the forms would. It needs
  // BuildVariableCache first. The new buffer comes from the pool like the one it replaces, since
  // the cache frees its entries as pool memory.
  void CacheOrder(size_t Index, const Bytes &Order) {
    ASSERT_NE(CurrentValues, nullptr);
    FreeAndNull(&CurrentValues[Index].Data);
    CurrentValues[Index].Data = PoolAlloc(Order.size());
    std::memcpy(CurrentValues[Index].Data, Order.data(), Order.size());
    CurrentValues[Index].Size = Order.size();
  }

  // Option 1 as a legacy hard-disk option whose group holds the given BBS devices, each on a
  // handle with a device path of its own (a PCI node telling them apart); BootOrder {1}.
  void UseLegacyOption(emu::EmulatedLegacyBios &Bios, std::initializer_list<UINT8> PciDevices) {
    // Has to come first, because it recreates Options and would wipe the device path and group
    // fields set below.
    UseBootOptions({1});
    LegacyDevices.clear();
    for (UINT8 Pci : PciDevices) {
      emu::BbsDeviceDesc Desc;
      // A PCI node: type 1, subtype 1, length 6, function 0, and the given value as the device
      // number.
      Desc.Handle = P().NewHandleWithDevicePath({0x01, 0x01, 6, 0, 0, Pci});
      LegacyDeviceEntry Device = {};
      // The index is chosen by the emulated BIOS, so tests read it back from LegacyDevices instead
      // of assuming a number.
      Device.BbsIndex = Bios.AddDevice(Desc);
      LegacyDevices.push_back(Device);
    }
    Options[0].DevicePath = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(HardDiskNode);
    Options[0].DevicePathSize = sizeof(HardDiskNode);
    Options[0].LegacyGroupOffset = 0;
    Options[0].LegacyDeviceCount = (UINT16)LegacyDevices.size();
    // Taken after the last push_back, because a growing vector may move its elements.
    Options[0].LegacyDevices = LegacyDevices.data();
    ASSERT_EQ(RT()->SetVariable(const_cast<CHAR16 *>(u"BootOrder"), &gEfiGlobalVariableGuid, 7, 2, Words({1}).data()),
              EFI_SUCCESS);
  }
  // The device path UseLegacyOption gave the device on that PCI node (with its end node).
  static Bytes PathOfPci(UINT8 Pci) { return {0x01, 0x01, 6, 0, 0, Pci, 0x7F, 0xFF, 4, 0}; }
  // A hard-disk group record with the given entries.
  static Bytes HardDiskGroup(std::initializer_list<UINT16> Entries) {
    // A 4-byte device type, then a 2-byte length that counts itself and the entries but not the
    // type. Two entries give a length of 2 + 2 * 2 = 6 and a record of 10 bytes. The length is
    // written into one byte, so the helper suits at most 126 entries.
    Bytes Group = {0x02, 0, 0, 0, (UINT8)(2 + 2 * Entries.size()), 0};
    Bytes Indexes = Words(Entries);
    Group.insert(Group.end(), Indexes.begin(), Indexes.end());
    return Group;
  }

  UINT8 HardDiskNode[8] = {0x05, 0x01, 8, 0, 0x02, 0, 0, 0};  // BBS node, device type 2
  std::vector<LegacyDeviceEntry> LegacyDevices;
  std::vector<VariableDef> Defs;
  varcache_test::TableImage Image;
  std::vector<BootOption> Options;
  std::vector<BootOption> DriverOptions;
  std::vector<std::string> Groups;
};

// Option 2 is the one the cached order {3, Marker, 1} leaves out, so it fills the marked place and
// {3, 2, 1} is stored. Its stored attributes start at 1 and must drop to 0, while 1 and 3 stay
// active.
TEST_F(CommitTest, ADisabledPlaceOfTheBootOrderTakesTheInactiveOptionAndTheActiveBitsFollowTheOrder) {
  UseBootOptions({1, 0, 1});  // 0002 inactive, not hidden
  ASSERT_EQ(RT()->SetVariable(const_cast<CHAR16 *>(u"BootOrder"), &gEfiGlobalVariableGuid, 7, 6,
                              Words({1, 2, 3}).data()),
            EFI_SUCCESS);
  ASSERT_EQ(BuildVariableCache(NULL), EFI_SUCCESS);
  CacheOrder(VAR_INDEX_BOOT_ORDER, Words({3, Marker, 1}));

  EXPECT_TRUE(CommitSetupValues());
  EXPECT_EQ(Read(u"BootOrder", gEfiGlobalVariableGuid), Words({3, 2, 1}));
  EXPECT_EQ(StoredOptionAttributes(u"Boot0001"), 1u);
  EXPECT_EQ(StoredOptionAttributes(u"Boot0002"), 0u);
  EXPECT_EQ(StoredOptionAttributes(u"Boot0003"), 1u);
  // The orders-changed group comes between the other two, since {1, 2, 3} was stored before the
  // save.
  EXPECT_EQ(Groups, (std::vector<std::string>{"before-save", "orders-changed", "after-save"}));
}

// Option 3 is inactive in memory but holds a real place in the cached order, so it is stored as
// active. Option 2 goes from a stored 1 to 9: the hidden bit 8 comes from the list in memory and
// survives the update of the active bit.
TEST_F(CommitTest, AnUnchangedBootOrderIsRewrittenWithoutTheOrdersChangedGroupAndHiddenOptionsKeepTheirBits) {
  UseBootOptions({1, 1 | 8, 0});  // 0002 active and hidden, 0003 inactive
  ASSERT_EQ(RT()->SetVariable(const_cast<CHAR16 *>(u"BootOrder"), &gEfiGlobalVariableGuid, 7, 6,
                              Words({2, 1, 3}).data()),
            EFI_SUCCESS);
  ASSERT_EQ(BuildVariableCache(NULL), EFI_SUCCESS);
  CacheOrder(VAR_INDEX_BOOT_ORDER, Words({2, 1, 3}));
  // A stale stored attribute shows that every option variable is written back.
  Bytes Stale = {0, 0, 0, 0, 1, 0xAB};
  ASSERT_EQ(RT()->SetVariable(const_cast<CHAR16 *>(u"Boot0001"), &gEfiGlobalVariableGuid, 7, Stale.size(),
                              Stale.data()),
            EFI_SUCCESS);

  EXPECT_TRUE(CommitSetupValues());
  EXPECT_EQ(Read(u"BootOrder", gEfiGlobalVariableGuid), Words({2, 1, 3}));
  EXPECT_EQ(StoredOptionAttributes(u"Boot0001"), 1u);
  EXPECT_EQ(StoredOptionAttributes(u"Boot0002"), 9u);
  EXPECT_EQ(StoredOptionAttributes(u"Boot0003"), 1u);
  EXPECT_EQ(Groups, (std::vector<std::string>{"before-save", "after-save"}));
}

// Option 1 is active in memory but absent from {2, Marker}. It takes the marked place, giving {2,
// 1}, and loses its active bit. No DriverOrder was stored before, so the order does change here,
// and still the group stays silent.
TEST_F(CommitTest, TheDriverOrderIsStoredWithItsActiveBitsAndNeverSignalsTheOrdersChangedGroup) {
  UseBootOptions({1, 1}, /*Driver=*/true);
  ASSERT_EQ(BuildVariableCache(NULL), EFI_SUCCESS);
  CacheOrder(VAR_INDEX_DRIVER_ORDER, Words({2, Marker}));

  EXPECT_TRUE(CommitSetupValues());
  EXPECT_EQ(Read(u"DriverOrder", gEfiGlobalVariableGuid), Words({2, 1}));
  EXPECT_EQ(StoredOptionAttributes(u"Driver0001"), 0u);  // a disabled place keeps it inactive
  EXPECT_EQ(StoredOptionAttributes(u"Driver0002"), 1u);
  EXPECT_EQ(Groups, (std::vector<std::string>{"before-save", "after-save"}));
}

TEST_F(CommitTest, EverySetupVariableIsWrittenAndAPendingResetSetsTheResetRequestWord) {
  Defs[20].VarStoreId = SPECIAL_VARSTORE_ID;
  Defs[20].Flags = 0x1000;  // read and written directly
  // SetUp built the table from the earlier definitions, so the change to entry 20 reaches the
  // driver through a new image and a new table pointer.
  Image.Build(Defs);
  VariableTable = Image.Table();
  PutNvram(4, {1, 2, 3});
  PutNvram(20, {0, 0, 9, 9});
  ASSERT_EQ(BuildVariableCache(NULL), EFI_SUCCESS);
  UINT8 Edit = 0x77;
  // Arguments are index, offset, size and data: one byte at offset 1, which turns {1, 2, 3} into
  // {1, 0x77, 3}.
  ASSERT_EQ(SetVariableValue(4, 1, 1, &Edit), EFI_SUCCESS);
  ResetPendingFlag = 1;

  EXPECT_TRUE(CommitAllVariables(nullptr));
  EXPECT_EQ(Nvram(4), (Bytes{1, 0x77, 3}));
  // The pending reset writes 1 into the first 16-bit word, and the two bytes behind it keep their
  // values.
  EXPECT_EQ(Nvram(20), (Bytes{1, 0, 9, 9}));
  EXPECT_EQ(CommitFailedIndex(), COMMIT_NO_FAILURE);
}

TEST_F(CommitTest, TheDriveSecurityStateIsSavedWithoutThePasswordTheFormsTyped) {
  Bytes State(146, 0);
  State[0] = 1;   // one drive
  State[10] = 1;  // its user password is set
  PutNvram(6, State);
  ASSERT_EQ(BuildVariableCache(NULL), EFI_SUCCESS);
  const UINT8 Typed[8] = {'S', 0, 'E', 0, 'C', 0, 'R', 0};
  ASSERT_EQ(SetVariableValue(6, 18, sizeof(Typed), Typed), EFI_SUCCESS);
  // A second write near the end of the range, at bytes 140 and 141, shows that the clearing covers
  // more than the first password field.
  ASSERT_EQ(SetVariableValue(6, 140, 2, Typed), EFI_SUCCESS);

  EXPECT_TRUE(CommitAllVariables(nullptr));
  // The comparison covers both sides of the rule: the typed bytes come back as zero, and the state
  // in bytes 0 and 10 is kept.
  EXPECT_EQ(Nvram(6), State) << "bytes 18-145 hold the forms' password questions";
}

TEST_F(CommitTest, ARefusedWriteFailsTheSaveNamesTheVariableAndStillWritesTheOthers) {
  PutNvram(4, {1});
  PutNvram(12, {5});
  ASSERT_EQ(BuildVariableCache(NULL), EFI_SUCCESS);
  UINT8 Four = 2, Twelve = 6;
  ASSERT_EQ(SetVariableValue(4, 0, 1, &Four), EFI_SUCCESS);
  ASSERT_EQ(SetVariableValue(12, 0, 1, &Twelve), EFI_SUCCESS);
  // Done after PutNvram, which has to be able to write the starting value.
  P().Variables().SetReadOnly(Defs[4].Name, Defs[4].Guid);

  // Variable 4 is the refused one and has the lower index, so a save that stopped at the first
  // error would leave variable 12 at 5.
  EXPECT_FALSE(CommitAllVariables(nullptr));
  EXPECT_EQ(CommitFailedIndex(), 4u);
  EXPECT_EQ(CommitFailedStatus(), EFI_WRITE_PROTECTED);
  EXPECT_EQ(Nvram(4), (Bytes{1}));
  EXPECT_EQ(Nvram(12), (Bytes{6})) << "the remaining variables are still written";
  EXPECT_EQ(Groups, (std::vector<std::string>{"before-save"})) << "nothing reports a save that did not happen";
}

// Device 4 belongs to the option but not to the cached group, so it takes the marked place and is
// stored as 0xFF00 | 4 = 0xFF04. The high byte marks it disabled and the low byte still names the
// device.
TEST_F(CommitTest, ALegacyDeviceMissingFromItsGroupIsStoredAsDisabledAndTheCacheKeepsItsMarker) {
  // One legacy option with devices 3 and 4; the cached group lists 3 and a disabled place.
  UseBootOptions({1});
  UINT8 Bbs[8] = {0x05, 0x01, 8, 0, 0x7F, 0xFF, 4, 0};
  LegacyDeviceEntry Devices[2] = {};
  Devices[0].BbsIndex = 3;
  Devices[1].BbsIndex = 4;
  Options[0].DevicePath = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Bbs);
  Options[0].DevicePathSize = sizeof(Bbs);
  Options[0].LegacyGroupOffset = 0;
  Options[0].LegacyDeviceCount = 2;
  Options[0].LegacyDevices = Devices;
  ASSERT_EQ(RT()->SetVariable(const_cast<CHAR16 *>(u"BootOrder"), &gEfiGlobalVariableGuid, 7, 2, Words({1}).data()),
            EFI_SUCCESS);
  ASSERT_EQ(BuildVariableCache(NULL), EFI_SUCCESS);
  Bytes Group = {0x02, 0, 0, 0, 6, 0};
  Bytes Indexes = Words({3, Marker});
  Group.insert(Group.end(), Indexes.begin(), Indexes.end());
  CacheOrder(VAR_INDEX_LEGACY_DEV_ORDER, Group);

  // Called directly instead of through CommitSetupValues, so the before-save and after-save groups
  // do not appear in Groups.
  EXPECT_EQ(CommitLegacyDevOrder(&CurrentValues[VAR_INDEX_LEGACY_DEV_ORDER]), EFI_SUCCESS);
  Bytes Stored = {0x02, 0, 0, 0, 6, 0};
  Bytes StoredIndexes = Words({3, 0xFF04});
  Stored.insert(Stored.end(), StoredIndexes.begin(), StoredIndexes.end());
  UINT32 Attributes = 0;
  EXPECT_EQ(Read(u"LegacyDevOrder", gLegacyDevOrderGuid, &Attributes), Stored);
  EXPECT_EQ(Attributes, 7u);
  // The cache must go on holding the marker, not 0xFF04: the resolved entries belong to the stored
  // copy.
  EXPECT_EQ(Cached(VAR_INDEX_LEGACY_DEV_ORDER), Group);
  EXPECT_EQ(Groups, (std::vector<std::string>{"orders-changed"}));

  // Saved again unchanged: no orders-changed signal.
  Groups.clear();
  // The cache holds the marker where NVRAM holds 0xFF04, so comparing the two directly would
  // report a change. The comparison has to use the resolved order.
  EXPECT_EQ(CommitLegacyDevOrder(&CurrentValues[VAR_INDEX_LEGACY_DEV_ORDER]), EFI_SUCCESS);
  EXPECT_TRUE(Groups.empty());
}

// Both marked places are filled in the order of the option's device list, second device before
// third. DisabledDevs then holds their device paths one after the other, each closed by its own
// end node: 2 * 10 bytes.
TEST_F(CommitTest, DisabledLegacyDevicesAreListedByTheirDevicePathsAndTheListGoesWhenNoneIsLeft) {
  emu::EmulatedLegacyBios Bios(P());
  UseLegacyOption(Bios, {0x11, 0x12, 0x13});
  ASSERT_EQ(BuildVariableCache(NULL), EFI_SUCCESS);
  UINT16 First = LegacyDevices[0].BbsIndex, Second = LegacyDevices[1].BbsIndex, Third = LegacyDevices[2].BbsIndex;

  // The second and the third device are disabled.
  CacheOrder(VAR_INDEX_LEGACY_DEV_ORDER, HardDiskGroup({First, Marker, Marker}));
  EXPECT_EQ(CommitLegacyDevOrder(&CurrentValues[VAR_INDEX_LEGACY_DEV_ORDER]), EFI_SUCCESS);
  EXPECT_EQ(Read(u"LegacyDevOrder", gLegacyDevOrderGuid),
            HardDiskGroup({First, (UINT16)(0xFF00 | Second), (UINT16)(0xFF00 | Third)}));
  Bytes Paths = PathOfPci(0x12);
  Bytes ThirdPath = PathOfPci(0x13);
  Paths.insert(Paths.end(), ThirdPath.begin(), ThirdPath.end());
  UINT32 Attributes = 0;
  EXPECT_EQ(Read(u"DisabledDevs", gDisabledDevsGuid, &Attributes), Paths);
  // Attributes 3 are non-volatile and boot service access; unlike LegacyDevOrder, the list is not
  // visible at runtime.
  EXPECT_EQ(Attributes, 3u);

  // All enabled again: the list is removed.
  CacheOrder(VAR_INDEX_LEGACY_DEV_ORDER, HardDiskGroup({Third, First, Second}));
  EXPECT_EQ(CommitLegacyDevOrder(&CurrentValues[VAR_INDEX_LEGACY_DEV_ORDER]), EFI_SUCCESS);
  EXPECT_EQ(Read(u"LegacyDevOrder", gLegacyDevOrderGuid), HardDiskGroup({Third, First, Second}));
  UINTN Size = 0;
  // With size 0 and no buffer, a variable that still existed would answer EFI_BUFFER_TOO_SMALL, so
  // EFI_NOT_FOUND proves that it was deleted.
  EXPECT_EQ(RT()->GetVariable(const_cast<CHAR16 *>(u"DisabledDevs"), &gDisabledDevsGuid, nullptr, &Size, nullptr),
            EFI_NOT_FOUND);
}

TEST_F(CommitTest, AGroupWhoseLengthDiffersFromTheOptionsDeviceCountIsStoredWhole) {
  // After defaults the option's group may list fewer or more devices than it has.
  emu::EmulatedLegacyBios Bios(P());
  UseLegacyOption(Bios, {0x11, 0x12, 0x13});
  // UseLegacyOption was needed for its handles and devices. This second call makes room for the CD
  // option but resets option 1, so its path, count and device pointer are set again below.
  UseBootOptions({1, 1});
  Options[0].DevicePath = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(HardDiskNode);
  Options[0].DevicePathSize = sizeof(HardDiskNode);
  Options[0].LegacyDeviceCount = 3;
  Options[0].LegacyDevices = LegacyDevices.data();
  UINT8 CdromNode[8] = {0x05, 0x01, 8, 0, 0x03, 0, 0, 0};
  LegacyDeviceEntry Cdrom = {};
  Cdrom.BbsIndex = 7;
  Options[1].DevicePath = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(CdromNode);
  Options[1].DevicePathSize = sizeof(CdromNode);
  Options[1].LegacyDeviceCount = 1;
  Options[1].LegacyDevices = &Cdrom;
  ASSERT_EQ(RT()->SetVariable(const_cast<CHAR16 *>(u"BootOrder"), &gEfiGlobalVariableGuid, 7, 4,
                              Words({1, 2}).data()),
            EFI_SUCCESS);
  ASSERT_EQ(BuildVariableCache(NULL), EFI_SUCCESS);
  UINT16 First = LegacyDevices[0].BbsIndex;
  // Type 3, length 2 + 2 * 1 = 4, and the one device index 7: 8 bytes in all.
  Bytes Cd = {0x03, 0, 0, 0, 4, 0, 7, 0};
  Bytes Order = HardDiskGroup({First, Marker});  // two places for three devices
  Order.insert(Order.end(), Cd.begin(), Cd.end());
  // The CD group starts right behind the hard-disk group: 4 type bytes, 2 length bytes and two
  // 2-byte entries make 10.
  Options[1].LegacyGroupOffset = 10;
  CacheOrder(VAR_INDEX_LEGACY_DEV_ORDER, Order);

  EXPECT_EQ(CommitLegacyDevOrder(&CurrentValues[VAR_INDEX_LEGACY_DEV_ORDER]), EFI_SUCCESS);
  // The marked place goes to the second device. The third has no place left, so it is neither
  // stored here nor listed in DisabledDevs. Walking by the option's count of 3 instead of the
  // group's own length would run into the CD group.
  Bytes Stored = HardDiskGroup({First, (UINT16)(0xFF00 | LegacyDevices[1].BbsIndex)});
  Stored.insert(Stored.end(), Cd.begin(), Cd.end());
  EXPECT_EQ(Read(u"LegacyDevOrder", gLegacyDevOrderGuid), Stored) << "the CD group follows whole";
  EXPECT_EQ(Cached(VAR_INDEX_LEGACY_DEV_ORDER), Order);
  EXPECT_EQ(Options[1].LegacyGroupOffset, 10u);
  EXPECT_EQ(Read(u"DisabledDevs", gDisabledDevsGuid), PathOfPci(0x12));
}

TEST_F(CommitTest, AGroupOffsetOutsideTheCachedOrderStopsTheWalkWithoutReadingPastIt) {
  UseBootOptions({1});
  UINT8 Bbs[8] = {0x05, 0x01, 8, 0, 0x7F, 0xFF, 4, 0};
  Options[0].DevicePath = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Bbs);
  Options[0].DevicePathSize = sizeof(Bbs);
  // Adding as little as 16 to this offset wraps round to 0, so a bounds check on the plain sum
  // would take it for a valid place. The large device count would likewise reach far past the
  // 8-byte order.
  Options[0].LegacyGroupOffset = 0xFFFFFFFFFFFFFFF0ull;
  Options[0].LegacyDeviceCount = 0x7FFF;
  ASSERT_EQ(RT()->SetVariable(const_cast<CHAR16 *>(u"BootOrder"), &gEfiGlobalVariableGuid, 7, 2, Words({1}).data()),
            EFI_SUCCESS);
  ASSERT_EQ(BuildVariableCache(NULL), EFI_SUCCESS);
  CacheOrder(VAR_INDEX_LEGACY_DEV_ORDER, {0x02, 0, 0, 0, 4, 0, 3, 0});

  EXPECT_EQ(CommitLegacyDevOrder(&CurrentValues[VAR_INDEX_LEGACY_DEV_ORDER]), EFI_SUCCESS);
  // The stored value has the length of the cached order but is all zero, as no group was reached
  // through the option.
  EXPECT_EQ(Read(u"LegacyDevOrder", gLegacyDevOrderGuid), Bytes(8, 0));
}

// ---------------------------------------------------------------------------
// Loading defaults and discarding over one page of ONE_OF questions.

class CommitDefaultsTest : public CommitTest {
 protected:
  // A page with one 1-byte ONE_OF question at offset 0 of each variable listed.
  void BuildPage(std::initializer_list<UINT32> Variables) {
    // Each buffer gets its full size before any address into it is taken, because the page and its
    // controls store raw pointers and offsets.
    Opcodes.assign(Variables.size() * 24, 0);
    Blob.assign(Variables.size() * 8 + 8, 0);  // 64-byte records, 8-byte words
    // 64-bit words keep the structures laid over the buffer aligned. The offset table sits at byte
    // 0 and the page at byte 8, which is the offset the table records.
    Section.assign(16 + Variables.size(), 0);
    UINT8 *SectionBytes = reinterpret_cast<UINT8 *>(Section.data());
    auto *Table = reinterpret_cast<OffsetTable *>(SectionBytes);
    Table->Count = 1;
    Table->Offset[0] = 8;
    auto *Page = reinterpret_cast<SetupPage *>(SectionBytes + 8);
    Page->HiiHandle = 1;
    Page->ControlCount = (UINT32)Variables.size();
    UINT32 At = 0;
    for (UINT32 Variable : Variables) {
      UINT8 *Op = &Opcodes[At * 24];
      Op[0] = 0x05;  // ONE_OF
      // The opcode's length: 14 bytes up to and including the flags, then 1-byte minimum, maximum
      // and step.
      Op[1] = 17;
      // The same id goes into the control's QuestionId below, so the opcode and its control
      // describe one question. It starts at 1, as 0 is not a valid question id.
      Op[6] = (UINT8)(At + 1);  // question id
      Op[10] = 0;               // offset 0
      Op[13] = 0;               // 1-byte values
      auto *Control = reinterpret_cast<SetupControl *>(reinterpret_cast<UINT8 *>(Blob.data()) + At * 64);
      Control->VariableIndex = Variable;
      Control->QuestionId = (UINT16)(At + 1);
      Control->Type = ControlTypeOneOf;
      // Stored as an integer address into Opcodes, so that vector must not be resized while the
      // page is in use.
      Control->Opcode = reinterpret_cast<UINT64>(Op);
      Page->ControlOffsets[At] = At * 64;
      At++;
    }
    SetupDataBase = SectionBytes;
    PageTable = Table;
    ControlBlob = reinterpret_cast<UINT8 *>(Blob.data());
  }
  void TearDown() override {
    // Freed while the platform is still up, because the entries are pool memory. The page pointers
    // are cleared next, since the vectors behind them end with the fixture.
    FreeVarCacheArray(&Defaults);
    SetupDataBase = nullptr;
    PageTable = nullptr;
    ControlBlob = nullptr;
    CommitTest::TearDown();
  }
  // The first call allocates the array, so a test that writes to Defaults directly must call this
  // before. It is meant for one call per index: an earlier buffer would be replaced without being
  // freed.
  void PutDefault(size_t Index, const Bytes &Data) {
    if (Defaults == nullptr) Defaults = AllocVarCacheArray(31);
    Defaults[Index].Data = PoolAlloc(Data.size());
    std::memcpy(Defaults[Index].Data, Data.data(), Data.size());
    Defaults[Index].Size = Data.size();
  }

  std::vector<UINT8> Opcodes;
  std::vector<UINT64> Blob;
  std::vector<UINT64> Section;
  VarCacheEntry *Defaults = nullptr;
};

// Each question covers the byte at offset 0, so an editable {0x11, 0x22} with default {0x99, 0x88}
// becomes {0x99, 0x22}.
TEST_F(CommitDefaultsTest, DefaultsReachEditableVariablesButNeverTheProtectedOnes) {
  const std::vector<UINT32> Protected = {1, 3, 5, 6, 9, 10, 13, 15, 24, 25};
  std::vector<UINT32> All = {4, 12};
  All.insert(All.end(), Protected.begin(), Protected.end());
  // The protected variables have a question and a default as well, so their unchanged values can
  // come from the protection alone and not from a missing question.
  BuildPage({4, 12, 1, 3, 5, 6, 9, 10, 13, 15, 24, 25});
  for (UINT32 V : All) {
    PutNvram(V, {0x11, 0x22});
    PutDefault(V, {0x99, 0x88});
  }
  ASSERT_EQ(BuildVariableCache(NULL), EFI_SUCCESS);
  ResetPendingFlag = 0;

  EXPECT_EQ(ApplyDefaultsCache(Defaults, nullptr), EFI_SUCCESS);
  EXPECT_EQ(Cached(4), (Bytes{0x99, 0x22}));
  EXPECT_EQ(Cached(12), (Bytes{0x99, 0x22}));
  for (UINT32 V : Protected) {
    EXPECT_EQ(Cached(V), (Bytes{0x11, 0x22})) << "variable " << V;
  }
  // Loading defaults raises the pending reset by itself; the test had set the flag to 0.
  EXPECT_EQ(ResetPendingFlag, 1);
  EXPECT_EQ(Groups, (std::vector<std::string>{"defaults"}));
  EXPECT_EQ(Nvram(4), (Bytes{0x11, 0x22})) << "defaults stay in the cache until a save";
}

TEST_F(CommitDefaultsTest, OrderDefaultsReplaceTheWholeOrderAndShortOrMissingDefaultsAreSkipped) {
  BuildPage({7, 4, 12});
  PutNvram(4, {0x11});
  PutNvram(12, {0x22});
  ASSERT_EQ(BuildVariableCache(NULL), EFI_SUCCESS);
  CacheOrder(VAR_INDEX_BOOT_ORDER, Words({3, 1}));
  // Index 7 is the boot order. Its question is one byte wide, yet the default replaces all of it,
  // and the cached value grows from 4 to 6 bytes.
  PutDefault(7, Words({1, 2, 3}));
  // Variable 4 has an empty defaults entry; variable 12 a default shorter than the question.
  Defaults[12].Data = PoolAlloc(1);
  // A buffer with size 0 tells the length check apart from the check for a missing buffer, which
  // variable 4 covers.
  Defaults[12].Size = 0;

  EXPECT_EQ(ApplyDefaultsCache(Defaults, nullptr), EFI_SUCCESS);
  EXPECT_EQ(Cached(7), Words({1, 2, 3}));
  EXPECT_EQ(Cached(4), (Bytes{0x11}));
  EXPECT_EQ(Cached(12), (Bytes{0x22}));
  EXPECT_EQ(ApplyDefaultsCache(nullptr, nullptr), EFI_INVALID_PARAMETER);
}

// A default uses the stored form 0xFF00 | index for a disabled device, while the cache uses the
// marker. Loading converts {First, 0xFF00 | Second} to {First, Marker}, and the save turns it back
// and finds the second device's path for DisabledDevs.
TEST_F(CommitDefaultsTest, ADefaultLegacyOrderIsCachedWithDisabledMarkersSoThatSavingListsItsDisabledDevices) {
  emu::EmulatedLegacyBios Bios(P());
  UseLegacyOption(Bios, {0x21, 0x22});
  UINT16 First = LegacyDevices[0].BbsIndex, Second = LegacyDevices[1].BbsIndex;
  BuildPage({VAR_INDEX_LEGACY_DEV_ORDER});
  ASSERT_EQ(BuildVariableCache(NULL), EFI_SUCCESS);
  // Starts from the reverse order with both devices enabled, so the cached result can be told
  // apart from an order that was left alone.
  CacheOrder(VAR_INDEX_LEGACY_DEV_ORDER, HardDiskGroup({Second, First}));
  // The default keeps the first device and disables the second, as a stored order does.
  PutDefault(VAR_INDEX_LEGACY_DEV_ORDER, HardDiskGroup({First, (UINT16)(0xFF00 | Second)}));

  EXPECT_EQ(ApplyDefaultsCache(Defaults, nullptr), EFI_SUCCESS);
  EXPECT_EQ(Cached(VAR_INDEX_LEGACY_DEV_ORDER), HardDiskGroup({First, Marker}));

  EXPECT_EQ(CommitLegacyDevOrder(&CurrentValues[VAR_INDEX_LEGACY_DEV_ORDER]), EFI_SUCCESS);
  EXPECT_EQ(Read(u"LegacyDevOrder", gLegacyDevOrderGuid), HardDiskGroup({First, (UINT16)(0xFF00 | Second)}));
  EXPECT_EQ(Read(u"DisabledDevs", gDisabledDevsGuid), PathOfPci(0x22));
}

TEST_F(CommitDefaultsTest, DiscardingRereadsTheStoresAndKeepsAPendingResetOnlyAfterASave) {
  BuildPage({4});
  PutNvram(4, {0x11});
  ASSERT_EQ(BuildVariableCache(NULL), EFI_SUCCESS);
  UINT8 Edit = 0x55;
  ASSERT_EQ(SetVariableValue(4, 0, 1, &Edit), EFI_SUCCESS);
  ResetPendingFlag = 1;

  // Nothing has been saved yet, so both the edit and the reset it asked for are dropped.
  RevertToStoredValues(FALSE);
  EXPECT_EQ(Cached(4), (Bytes{0x11}));
  EXPECT_EQ(ResetPendingFlag, 0);
  EXPECT_EQ(Groups, (std::vector<std::string>{"discard"}));

  ASSERT_EQ(SetVariableValue(4, 0, 1, &Edit), EFI_SUCCESS);
  // The save puts 0x55 into NVRAM, which is why the next discard reads back 0x55 and not 0x11.
  ASSERT_TRUE(CommitSetupValues());
  SavedFlag = 1;  // as a confirmed save leaves it
  ResetPendingFlag = 1;
  RevertToStoredValues(FALSE);
  EXPECT_EQ(Cached(4), (Bytes{0x55}));
  // The saved change still needs its reset, so with SavedFlag set the discard leaves the pending
  // flag alone.
  EXPECT_EQ(ResetPendingFlag, 1);
}

}  // namespace
