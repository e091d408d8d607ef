// The setup value-access protocol: copies in and out of the cache, the sealed password and
// drive-security records, the message member, the installation and the reset request.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "boot/BootTimeManager.h"
#include "boot/DriverState.h"
#include "efi/Guids.h"
#include "emu/Platform.h"
#include "engine_ui/MessageTemplates.h"
#include "setup_model/HelperLib.h"
#include "setup_model/SetupData.h"
#include "setup_model/ValueAccess.h"
#include "setup_model/VarCache.h"
#include "tests/common/PlatformTest.h"

namespace {

using ByteVec = std::vector<UINT8>;

// The two GUIDs differ in the last digit of their first field alone, so a lookup that went by name
// only would take one for the other.
const EFI_GUID kGuid = {0x5E7A11E5, 0x1234, 0x4321, {1, 1, 2, 3, 5, 8, 13, 21}};
const EFI_GUID kOther = {0x5E7A11E6, 0x1234, 0x4321, {1, 1, 2, 3, 5, 8, 13, 21}};
// A name's position is its variable index, so the order matters: "Password" has to sit at
// VAR_INDEX_PASSWORD, where the tests expect the fill byte 0xA0 + 5, and position 1 is the
// language.
const char16_t *const kNames[] = {u"Setup", u"Lang", u"Timeout", u"User", u"Spare", u"Password", u"DriveLock", u"Board"};
constexpr UINT32 kCount = 8;

// Each test gets a fresh eight-record variable table and a cache filled to match it. VariableTable
// points into the member Table, so Table must not be resized while a test runs.
class ValueAccessTest : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    InitDriverLibrary();
    // Layout: a 4-byte count, one 4-byte offset per record, then the records. Offsets count from
    // the start of the table, so with eight records the first one lies at 4 + 4 * 8 = 36.
    Table.assign(4 + 4 * kCount + kCount * sizeof(SetupVariable), 0);
    std::memcpy(Table.data(), &kCount, 4);
    for (UINT32 V = 0; V < kCount; V++) {
      UINT32 Offset = 4 + 4 * kCount + V * static_cast<UINT32>(sizeof(SetupVariable));
      std::memcpy(Table.data() + 4 + 4 * V, &Offset, 4);
      SetupVariable *S = reinterpret_cast<SetupVariable *>(Table.data() + Offset);
      S->Guid = kGuid;
      // The length plus one takes the terminating zero along: "Setup" copies 2 * (5 + 1) = 12
      // bytes.
      std::memcpy(S->Name, kNames[V], 2 * (std::char_traits<char16_t>::length(kNames[V]) + 1));
      S->Attributes = 7;
      S->Flags = SETUP_VARIABLE_EFI;
      S->Size = 8;
    }
    // The table has to be in place before the cache is filled, because cache accesses check the
    // index against it.
    VariableTable = reinterpret_cast<OffsetTable *>(Table.data());
    CurrentValues = AllocVarCacheArray(kCount);
    ASSERT_NE(CurrentValues, nullptr);
    for (UINT32 V = 0; V < kCount; V++) {
      if (V == 1) continue;  // the language position is not a plain value
      // The fill byte tells the index, 0xA0 for 0 and 0xA5 for 5, so mixed-up entries show in the
      // bytes.
      ByteVec Bytes(8, static_cast<UINT8>(0xA0 + V));
      ASSERT_EQ(AccessCacheValue(TRUE, CurrentValues, V, 0, 8, Bytes.data()), EFI_SUCCESS);
    }
  }
  // The cache is freed while the platform is still up, and VariableTable is cleared because it
  // points into a member that goes away with the fixture.
  void TearDown() override {
    FreeVarCacheArray(&CurrentValues);
    VariableTable = nullptr;
    ResetDriverGlobals();
    PlatformTest::TearDown();
  }
  // Goes through GetVariableValue and not the protocol, so it can show the sealed entries too.
  // FALSE picks the current values instead of the defaults.
  ByteVec Cached(UINTN Index) {
    ByteVec Bytes(8);
    EXPECT_EQ(GetVariableValue(Index, 0, 8, Bytes.data(), FALSE), EFI_SUCCESS);
    return Bytes;
  }
  ByteVec Table;
  SetupValueAccessProtocol &A = SetupValueAccess;
};

// The content of Data picks the direction of FindVariable: null asks for a new copy, a buffer is
// written into the cache.
TEST_F(ValueAccessTest, FindVariableCopiesOutAndInButNeverHandsOutTheCache) {
  VOID *Data = nullptr;
  UINTN Size = 0;
  ASSERT_EQ(A.FindVariable(u"Setup", &kGuid, &Data, &Size), EFI_SUCCESS);
  ASSERT_EQ(Size, 8u);
  ASSERT_NE(Data, nullptr);
  EXPECT_NE(Data, CurrentValues[0].Data);
  static_cast<UINT8 *>(Data)[3] = 0x55;
  EXPECT_EQ(Cached(0), ByteVec(8, 0xA0)) << "a write into the copy changes nothing";
  // The copy given back goes in through the change tracking.
  ValuesChangedFlag = 0;
  // Data still holds the copy from the first call, so the same call now writes.
  ASSERT_EQ(A.FindVariable(u"Setup", &kGuid, &Data, &Size), EFI_SUCCESS);
  ByteVec Expected(8, 0xA0);
  Expected[3] = 0x55;
  EXPECT_EQ(Cached(0), Expected);
  EXPECT_EQ(ValuesChangedFlag, 1);
  // A longer buffer writes only what the variable holds.
  ByteVec Long(20, 0x11);
  VOID *In = Long.data();
  UINTN LongSize = Long.size();
  // 20 bytes are offered for an 8-byte variable; taking them all would widen the entry past its
  // record.
  ASSERT_EQ(A.FindVariable(u"Setup", &kGuid, &In, &LongSize), EFI_SUCCESS);
  EXPECT_EQ(CurrentValues[0].Size, 8u);
  // The copy from the first call is the caller's to free; In points into a vector and must not be
  // freed.
  FreeAndNull(&Data);
}

TEST_F(ValueAccessTest, FindVariableRefusesOtherGuidsUnknownNamesAndTheSealedRecords) {
  // Names match exactly: another case or a mere prefix is a different name. The sealed records
  // give the same EFI_NOT_FOUND as an unknown name.
  struct Case {
    const char16_t *Name;
    const EFI_GUID *Guid;
  } Cases[] = {{u"Setup", &kOther}, {u"setup", &kGuid}, {u"Setu", &kGuid}, {u"Password", &kGuid}, {u"DriveLock", &kGuid}};
  for (const Case &C : Cases) {
    VOID *Data = nullptr;
    UINTN Size = 0;
    // The label takes the first four characters; every name in the cases has at least that many.
    EXPECT_EQ(A.FindVariable(C.Name, C.Guid, &Data, &Size), EFI_NOT_FOUND) << std::string(C.Name, C.Name + 4);
    EXPECT_EQ(Data, nullptr);
  }
  UINTN Size = 0;
  EXPECT_EQ(A.FindVariable(u"Setup", &kGuid, nullptr, &Size), EFI_INVALID_PARAMETER);
  // Reading and writing by index keep the sealed records in as well.
  EXPECT_EQ(A.ReadVariableByIndex(VAR_INDEX_PASSWORD, &Size), nullptr);
  EXPECT_EQ(Size, 0u);
  EXPECT_EQ(A.ReadVariableByIndex(VAR_INDEX_HDD_SECURITY, &Size), nullptr);
  UINT8 Byte = 0;
  EXPECT_EQ(A.WriteVariableByIndex(VAR_INDEX_PASSWORD, &Byte, 1), EFI_ACCESS_DENIED);
  EXPECT_EQ(A.WriteVariableByIndex(VAR_INDEX_HDD_SECURITY, &Byte, 1), EFI_ACCESS_DENIED);
  // The fill of index 5 is still there: the refused write left it, and the driver's own access
  // still reads the record that the protocol withholds.
  EXPECT_EQ(Cached(VAR_INDEX_PASSWORD), ByteVec(8, 0xA5));
}

TEST_F(ValueAccessTest, GetTablesGivesASnapshotWithoutTheSealedRecords) {
  SetupValueTables Tables{};
  ASSERT_EQ(A.GetTables(&Tables), EFI_SUCCESS);
  // The variable table is handed out as it is, while the values are a copy.
  EXPECT_EQ(Tables.Variables, VariableTable);
  ASSERT_NE(Tables.Values, nullptr);
  EXPECT_NE(Tables.Values, CurrentValues);
  EXPECT_EQ(Tables.Values[VAR_INDEX_PASSWORD].Data, nullptr);
  EXPECT_EQ(Tables.Values[VAR_INDEX_HDD_SECURITY].Data, nullptr);
  ASSERT_EQ(Tables.Values[0].Size, 8u);
  static_cast<UINT8 *>(Tables.Values[0].Data)[0] = 0;
  EXPECT_EQ(Cached(0), ByteVec(8, 0xA0));
  // A second call replaces the snapshot (the first is freed: the leak check sees it).
  ASSERT_EQ(A.GetTables(&Tables), EFI_SUCCESS);
  // The zero written above went into the old snapshot, so the new one shows 0xA0 again. Pointers
  // taken from the first Values are dead by now.
  EXPECT_EQ(static_cast<UINT8 *>(Tables.Values[0].Data)[0], 0xA0);
}

TEST_F(ValueAccessTest, TheReservedMemberAndTheEditStateAnswerTheirWords) {
  EXPECT_EQ(A.Reserved(), 0u);
  EXPECT_EQ(A.GetEditState(), 0u);
  SetSetupValueEditState(2);
  EXPECT_EQ(A.GetEditState(), 2u);
  // Without the graphical setup's pages the profile page cannot be shown.
  EXPECT_EQ(A.LaunchProfiles(nullptr), EFI_LOAD_ERROR);
}

// The protocol's message box member is a plain function pointer without a context, so the
// arguments seen and the status to return are kept in statics.
struct BoxSeen {
  static std::u16string Title, Message;
  static UINT32 Type;
  static EFI_STATUS Result;
  static EFI_STATUS EFIAPI Box(CHAR16 *T, CHAR16 *M, UINT32 Kind, UINT8 *Answer) {
    Title = T;
    Message = M;
    Type = Kind;
    *Answer = 1;
    // The answer 1 is stored even when Result is an error, so a 255 from ShowMessage shows that
    // the status counts before the answer.
    return Result;
  }
};
std::u16string BoxSeen::Title, BoxSeen::Message;
UINT32 BoxSeen::Type = 0;
EFI_STATUS BoxSeen::Result = EFI_SUCCESS;

TEST_F(ValueAccessTest, ShowMessageAnswersTheBoxOr255) {
  MessageTemplate Template{};
  Template.TitleId = 1;
  Template.HiiHandle = 0x1234;  // no such package: the texts stay empty
  Template.MessageId = 2;
  EXPECT_EQ(A.ShowMessage(&Template, 2), 255) << "no boot-time manager";
  BootTimeManagerProtocol Manager{};
  Manager.MessageBox = BoxSeen::Box;
  P().InstallProtocol(nullptr, gBootTimeManagerProtocolGuid, &Manager);
  EXPECT_EQ(A.ShowMessage(&Template, 2), 1);
  EXPECT_EQ(BoxSeen::Type, 2u);
  BoxSeen::Result = EFI_DEVICE_ERROR;
  EXPECT_EQ(A.ShowMessage(&Template, 1), 255);
  // Statics outlive the test, so the status is put back.
  BoxSeen::Result = EFI_SUCCESS;
}

VOID EFIAPI CountNotify(EFI_EVENT, VOID *Context) { ++*static_cast<int *>(Context); }

TEST_F(ValueAccessTest, InstallingPutsTheProtocolOnTheImageAndSignalsTheReadyGroup) {
  int Ready = 0;
  EFI_EVENT Event = nullptr;
  VOID *Registration = nullptr;
  ASSERT_EQ(BS()->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, CountNotify, &Ready, &Event), EFI_SUCCESS);
  // The event belongs to no event group. It fires when a protocol with the ready GUID is
  // installed, so the signal has to be given that way.
  ASSERT_EQ(BS()->RegisterProtocolNotify(&gSetupValueAccessReadyGroupGuid, Event, &Registration), EFI_SUCCESS);
  InstallSetupValueAccess();
  VOID *Found = nullptr;
  ASSERT_EQ(BS()->LocateProtocol(&gSetupValueAccessProtocolGuid, nullptr, &Found), EFI_SUCCESS);
  EXPECT_EQ(Found, &SetupValueAccess);
  EXPECT_EQ(Ready, 1);
  InstallSetupValueAccess();  // the second start signals again and installs nothing more
  EXPECT_EQ(Ready, 2);
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  // A second handle here would mean that the second start installed the protocol again. The handle
  // buffer comes from the pool and is the caller's to free.
  ASSERT_EQ(BS()->LocateHandleBuffer(ByProtocol, &gSetupValueAccessProtocolGuid, nullptr, &Count, &Handles),
            EFI_SUCCESS);
  EXPECT_EQ(Count, 1u);
  BS()->FreePool(Handles);
  // The event's context is the local Ready, so it is closed before the test returns.
  BS()->CloseEvent(Event);
}

TEST_F(ValueAccessTest, ARequestedResetClearsTheFlagAndResetsWithItsType) {
  ResetRequestHook();  // no interface: nothing
  // Flag 0 asks for nothing yet; type 1 is EfiResetWarm.
  ResetRequestInterface Request{0, 1};
  P().InstallProtocol(nullptr, gResetRequestProtocolGuid, &Request);
  ResetRequestHook();
  EXPECT_FALSE(P().ResetRequested());
  Request.RequestFlag = 1;
  // The emulated reset throws, as a real one does not return. Nothing after the reset call runs,
  // so the cleared flag below shows that clearing comes first.
  EXPECT_THROW(ResetRequestHook(), emu::ResetException);
  EXPECT_EQ(Request.RequestFlag, 0);
  EXPECT_EQ(P().ResetType(), EfiResetWarm);
}

}  // namespace
