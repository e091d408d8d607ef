// The variable cache on the demo board, as the module entry builds it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "boot/DriverState.h"
#include "boot/ImageEntry.h"
#include "emu/board/DemoSession.h"
#include "emu/VariableStore.h"
#include "emu/hii/EmuHii.h"
#include "setup_model/Commit.h"
#include "setup_model/Defaults.h"
#include "setup_model/HelperLib.h"
#include "setup_model/SetupData.h"
#include "setup_model/VarCache.h"
#include "tests/common/DemoSessionFixture.h"
#include "tools/board/DemoBoard.h"

namespace {

// The table and cache here come from the real module entry and the board's data, so a test finds a
// record through a VAR_INDEX constant or a search, not through a position it chose itself.
class VarCacheDemoTest : public DemoSessionFixture {
 protected:
  VarCacheDemoTest() : DemoSessionFixture(DemoStart::Started) {}  // the driver as its entry left it
};

// Reads straight from the store, past the cache. A failed read gives an empty vector, and so does
// a variable larger than the 1024-byte buffer.
std::vector<UINT8> Nvram(EFI_RUNTIME_SERVICES *Rt, const char16_t *Name, const EFI_GUID &Guid) {
  std::vector<UINT8> Buffer(1024);
  UINTN Size = Buffer.size();
  if (Rt->GetVariable(const_cast<CHAR16 *>(Name), const_cast<EFI_GUID *>(&Guid), nullptr, &Size, Buffer.data()) !=
      EFI_SUCCESS) {
    return {};
  }
  Buffer.resize(Size);
  return Buffer;
}

// Takes the raw entry, so its true length shows; GetVariableValue would fill missing bytes with
// zeros.
std::vector<UINT8> Cached(UINTN Index) {
  const UINT8 *Data = static_cast<const UINT8 *>(CurrentValues[Index].Data);
  return Data == nullptr ? std::vector<UINT8>() : std::vector<UINT8>(Data, Data + CurrentValues[Index].Size);
}

TEST_F(VarCacheDemoTest, TheModuleEntryCachesTheBoardsVariables) {
  ASSERT_NE(CurrentValues, nullptr);
  EXPECT_EQ(CurrentValueCount(), VariableTableCount());
  // The size is checked first because a missing variable and an empty entry both give empty
  // vectors, which the comparison below would accept.
  EXPECT_EQ(Cached(VAR_INDEX_PASSWORD).size(), board::kPasswordVariableSize);
  EXPECT_EQ(Cached(VAR_INDEX_PASSWORD), Nvram(RT(), u"XOVDUXSetup", board::kPasswordVariableGuid));

  UINTN Special = 0;
  SetupVariable *ResetRequest = FindSpecialVarstore(&Special);
  ASSERT_NE(ResetRequest, nullptr);
  EXPECT_EQ(ResetRequest->VarStoreId, board::kResetRequestVarStoreId);
  EXPECT_EQ(Cached(Special).size(), 2u);
}

TEST_F(VarCacheDemoTest, TheBoardsSetupVariableIsReadAndWrittenThroughItsDriver) {
  UINTN Index = 0;
  for (; Index < VariableTableCount(); Index++) {
    const SetupVariable *V = GetSetupVariable(Index);
    // Both size and name must fit, so a record that shares just the name is passed over. Without a
    // match Index ends at the count and the assertion after the loop stops the test.
    if (V->Size == board::kSetupVariableSize && std::u16string(V->Name) == u"Setup") break;
  }
  ASSERT_LT(Index, VariableTableCount());
  ASSERT_FALSE(IsDirectNvramVariable(Index, GetSetupVariable(Index)));
  GetSetupVariable(Index)->HiiHandle = (UINT64)(UINTN)Session.Board->HiiHandle(0);  // claimed by the main formset

  // The entry built by the module entry was read before this handle was set, so it is read again
  // now.
  RefreshCachedVariable(Index);
  const std::vector<UINT8> Stored = Nvram(RT(), u"Setup", board::kSetupVariableGuid);
  // This also guards the access to Stored[40] below, since a failed read would leave Stored empty.
  ASSERT_EQ(Stored.size(), board::kSetupVariableSize);
  EXPECT_EQ(Cached(Index), Stored);

  // Flipping bit 0 gives a different value whatever the store holds: 0 becomes 1 and 1 becomes 0.
  UINT8 Tpm = (UINT8)(Stored[40] ^ 1);
  ASSERT_EQ(SetVariableValue(Index, 40, 1, &Tpm), EFI_SUCCESS);
  EXPECT_EQ(Nvram(RT(), u"Setup", board::kSetupVariableGuid), Stored);  // only the cache changed
  // The whole entry goes out, not just the edited byte, so the rest of the cache must still match
  // the store for Expected to hold.
  ASSERT_EQ(WriteVariableByIndex(Index, CurrentValues[Index].Data, (UINTN)CurrentValues[Index].Size), EFI_SUCCESS);
  std::vector<UINT8> Expected = Stored;
  Expected[40] = Tpm;
  EXPECT_EQ(Nvram(RT(), u"Setup", board::kSetupVariableGuid), Expected);
  EXPECT_EQ(Cached(Index), Expected);
}

}  // namespace

namespace {

constexpr UINTN kSetupIndex = 0;   // "Setup", the main formset's store
constexpr UINTN kSocVoltage = 10;  // "VDDSOC Voltage": 16-bit; its standard default is an expression (900)

// Reads bytes 10 and 11 through the normal value access, from the standard defaults with TRUE and
// from the current values with FALSE.
UINT16 SocVoltage(BOOLEAN FromDefaults) {
  UINT16 Value = 0;
  EXPECT_EQ(GetVariableValue(kSetupIndex, kSocVoltage, sizeof(Value), &Value, FromDefaults), EFI_SUCCESS);
  return Value;
}

// The demo board entering setup with "Setup" as a case leaves it: absent (a first boot) or
// holding another VDDSOC voltage.
class ExpressionDefaultDemoTest : public DemoSessionFixture {
 protected:
  // The driver is not started yet, so a case can still change NVRAM before EnterSetup makes the
  // caches from it.
  ExpressionDefaultDemoTest() : DemoSessionFixture(DemoStart::Built) {}
  // The image start comes first, then the setup entry. The cases compare the defaults with the
  // current values, so both caches must exist afterwards.
  void EnterSetup() {
    EFI_HANDLE Image = nullptr;
    ASSERT_EQ(P().LoadAndStartImage(Session.DriverRegistration, &Image), EFI_SUCCESS);
    ASSERT_EQ(emu::RunSetupEntryModel(), EFI_SUCCESS);
    ASSERT_NE(StdDefaultValues, nullptr);
    ASSERT_NE(CurrentValues, nullptr);
  }
};

TEST_F(ExpressionDefaultDemoTest, AFirstBootShowsTheExpressionDefaultAndLoadingDefaultsGivesItAgain) {
  ASSERT_TRUE(P().Variables().Delete(u"Setup", board::kSetupVariableGuid));
  EnterSetup();
  EXPECT_EQ(SocVoltage(TRUE), 900u) << "the standard default is the expression's value";
  EXPECT_EQ(SocVoltage(FALSE), 900u) << "nothing stored: the cache shows the default";
  // 1000 differs from the default, so the 900 read at the end can only come from loading the
  // defaults.
  const UINT16 Edited = 1000;
  ASSERT_EQ(SetVariableValue(kSetupIndex, kSocVoltage, 2, &Edited), EFI_SUCCESS);
  ASSERT_EQ(ApplyDefaultsCache(StdDefaultValues, nullptr), EFI_SUCCESS);
  EXPECT_EQ(SocVoltage(FALSE), 900u);
}

TEST_F(ExpressionDefaultDemoTest, AStoredValueWinsOverTheExpressionDefaultUntilDefaultsAreLoaded) {
  std::vector<UINT8> Setup;
  UINT32 Attributes = 0;
  ASSERT_TRUE(P().Variables().Get(u"Setup", board::kSetupVariableGuid, &Setup, &Attributes));
  // The value covers offsets 10 and 11, so both must lie inside the stored data.
  ASSERT_GT(Setup.size(), kSocVoltage + 1);
  // Low byte first: 0x044C is 4 * 256 + 76 = 1100.
  Setup[kSocVoltage] = 0x4C;  // 1100
  Setup[kSocVoltage + 1] = 0x04;
  // The attributes read above are passed back, so the voltage is the one thing that changes.
  P().Variables().Set(u"Setup", board::kSetupVariableGuid, Attributes, Setup);
  EnterSetup();
  EXPECT_EQ(SocVoltage(FALSE), 1100u);
  EXPECT_EQ(SocVoltage(TRUE), 900u);
  ASSERT_EQ(ApplyDefaultsCache(StdDefaultValues, nullptr), EFI_SUCCESS);
  EXPECT_EQ(SocVoltage(FALSE), 900u);
}

}  // namespace
