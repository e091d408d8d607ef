// The variable cache on the demo board, as the module entry builds it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "boot/DriverState.h"
#include "boot/ImageEntry.h"
#include "emu/board/DemoSession.h"
#include "emu/hii/EmuHii.h"
#include "setup_model/HelperLib.h"
#include "setup_model/SetupData.h"
#include "setup_model/VarCache.h"
#include "tests/common/DemoSessionFixture.h"
#include "tools/board/DemoBoard.h"

namespace {

class VarCacheDemoTest : public DemoSessionFixture {
 protected:
  VarCacheDemoTest() : DemoSessionFixture(DemoStart::Started) {}  // the driver as its entry left it
};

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

std::vector<UINT8> Cached(UINTN Index) {
  const UINT8 *Data = static_cast<const UINT8 *>(CurrentValues[Index].Data);
  return Data == nullptr ? std::vector<UINT8>() : std::vector<UINT8>(Data, Data + CurrentValues[Index].Size);
}

TEST_F(VarCacheDemoTest, TheModuleEntryCachesTheBoardsVariables) {
  ASSERT_NE(CurrentValues, nullptr);
  EXPECT_EQ(CurrentValueCount(), VariableTableCount());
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
    if (V->Size == board::kSetupVariableSize && std::u16string(V->Name) == u"Setup") break;
  }
  ASSERT_LT(Index, VariableTableCount());
  ASSERT_FALSE(IsDirectNvramVariable(Index, GetSetupVariable(Index)));
  GetSetupVariable(Index)->HiiHandle = (UINT64)(UINTN)Session.Board->HiiHandle(0);  // claimed by the main formset

  RefreshCachedVariable(Index);
  const std::vector<UINT8> Stored = Nvram(RT(), u"Setup", board::kSetupVariableGuid);
  ASSERT_EQ(Stored.size(), board::kSetupVariableSize);
  EXPECT_EQ(Cached(Index), Stored);

  UINT8 Tpm = (UINT8)(Stored[40] ^ 1);
  ASSERT_EQ(SetVariableValue(Index, 40, 1, &Tpm), EFI_SUCCESS);
  EXPECT_EQ(Nvram(RT(), u"Setup", board::kSetupVariableGuid), Stored);  // only the cache changed
  ASSERT_EQ(WriteVariableByIndex(Index, CurrentValues[Index].Data, (UINTN)CurrentValues[Index].Size), EFI_SUCCESS);
  std::vector<UINT8> Expected = Stored;
  Expected[40] = Tpm;
  EXPECT_EQ(Nvram(RT(), u"Setup", board::kSetupVariableGuid), Expected);
  EXPECT_EQ(Cached(Index), Expected);
}

}  // namespace
