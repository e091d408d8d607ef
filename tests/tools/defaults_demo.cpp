// The defaults caches on the demo board: built from the parsed forms when the graphical
// setup's entry model runs.
#include <gtest/gtest.h>

#include <string>

#include "boot/DriverState.h"
#include "boot/ImageEntry.h"
#include "emu/board/DemoSession.h"
#include "emu/program/SetupReport.h"
#include "setup_model/Defaults.h"
#include "setup_model/HelperLib.h"
#include "setup_model/SetupData.h"
#include "setup_model/VarCache.h"
#include "tests/common/PlatformTest.h"

namespace {

constexpr UINTN kSetupIndex = 0;            // "Setup", the main formset's store
constexpr UINTN kCorePerformanceBoost = 2;  // default "Auto" (1)
constexpr UINTN kCpuCoreRatio = 3;          // default 37

class DefaultsDemoTest : public PlatformTest {
 protected:
  void TearDown() override {
    ResetDriverGlobals();
    Session.Board.reset();
    PlatformTest::TearDown();
  }
  emu::DemoSession Session;
};

TEST_F(DefaultsDemoTest, TheStandardDefaultsHoldTheQuestionsDefaultsOverTheEditedStore) {
  std::string Error;
  ASSERT_TRUE(emu::BuildDemoSession(P(), AM4_BOARD_FV, DriverEntryPoint, &Session, &Error)) << Error;
  EFI_HANDLE Image = nullptr;
  ASSERT_EQ(P().LoadAndStartImage(Session.DriverRegistration, &Image), EFI_SUCCESS);
  ASSERT_EQ(emu::RunSetupEntryModel(), EFI_SUCCESS);
  // The stored "Setup" is edited, then the caches are built again.
  UINT8 Ratio = 44, Boost = 0;
  ASSERT_EQ(SetVariableValue(kSetupIndex, kCpuCoreRatio, 1, &Ratio), EFI_SUCCESS);
  ASSERT_EQ(SetVariableValue(kSetupIndex, kCorePerformanceBoost, 1, &Boost), EFI_SUCCESS);
  UINTN Size = 0;
  VOID *Edited = GetCachedVariable(kSetupIndex, &Size);
  ASSERT_NE(Edited, nullptr);
  ASSERT_EQ(WriteVariableByIndex(kSetupIndex, Edited, Size), EFI_SUCCESS);
  FreeAndNull(&Edited);
  ASSERT_EQ(InitDefaultCaches(), EFI_SUCCESS);

  ASSERT_NE(StdDefaultValues, nullptr);
  ASSERT_GT(StdDefaultValues[kSetupIndex].Size, kCpuCoreRatio);
  const UINT8 *Std = static_cast<const UINT8 *>(StdDefaultValues[kSetupIndex].Data);
  EXPECT_EQ(Std[kCpuCoreRatio], 37);
  EXPECT_EQ(Std[kCorePerformanceBoost], 1);
  EXPECT_EQ(MfgDefaultValues[kSetupIndex].Size, StdDefaultValues[kSetupIndex].Size);
}

}  // namespace
