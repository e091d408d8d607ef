// The demo board's INCONSISTENT_IF and NO_SUBMIT_IF checks (THIS read from the question a
// check belongs to) through the driver started on the emulated platform.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "boot/BootTimeManager.h"
#include "boot/DriverState.h"
#include "boot/ImageEntry.h"
#include "emu/board/DemoSession.h"
#include "emu/program/SetupReport.h"
#include "setup_model/Condition.h"
#include "setup_model/SetupData.h"
#include "setup_model/VarCache.h"
#include "tests/common/DemoSessionFixture.h"

namespace {

// Runs the demo board's own checks by writing raw values into the cached variables of a started
// session and then calling CheckNoSubmitIf or CheckInconsistentIf. The message box is swapped for
// a recorder, a plain function that reaches the running test through the Messages pointer; SetUp
// points it at the fixture's list and TearDown clears it. Tests empty that list between steps, so
// a count of one box belongs to the check just run.
constexpr UINTN kSetupIndex = 0;  // "Setup", the main formset's store
constexpr UINTN kCoreBoost = 0x02;
constexpr UINTN kCoreRatio = 0x03;
constexpr UINTN kDramVoltage = 0x08;  // 16-bit, mV

std::vector<std::u16string> *Messages = nullptr;

EFI_STATUS EFIAPI RecordMessageBox(CHAR16 *Title, CHAR16 *Message, UINT32 BoxType, UINT8 *Answer) {
  (void)BoxType;
  if (Messages != nullptr) {
    // Joined as "title: message", with a null part counting as empty, so that one string
    // comparison covers both texts.
    Messages->push_back(std::u16string(Title != nullptr ? Title : u"") + u": " + (Message != nullptr ? Message : u""));
  }
  if (Answer != nullptr) *Answer = 0;
  return EFI_SUCCESS;
}

class ConditionDemoTest : public DemoSessionFixture {
 protected:
  void SetUp() override {
    DemoSessionFixture::SetUp();
    // A fatal failure in the base SetUp returns from that function alone, so it has to be asked
    // for here before the driver's state is touched.
    if (HasFatalFailure()) return;
    SavedMessageBox = BootTimeManager.MessageBox;
    BootTimeManager.MessageBox = RecordMessageBox;
    Messages = &Shown;
  }
  void TearDown() override {
    // The recorder is disconnected before its list dies and before the base class shuts the
    // session down.
    Messages = nullptr;
    BootTimeManager.MessageBox = SavedMessageBox;
    DemoSessionFixture::TearDown();
  }

  UINTN ProfileIndex() {
    for (UINTN I = 0; I < VariableTableCount(); I++) {
      SetupVariable *V = GetSetupVariable(I);
      if (V != nullptr && std::u16string(reinterpret_cast<const char16_t *>(V->Name)) == u"OcProfile") return I;
    }
    return (UINTN)-1;
  }
  void NameTheProfile() {
    const UINTN Profile = ProfileIndex();
    ASSERT_NE(Profile, (UINTN)-1);
    const CHAR16 Name[] = u"Fast";
    // sizeof(Name) counts the terminator: four letters and a zero are 5 x 2 = 10 bytes, written
    // from offset 0.
    ASSERT_EQ(SetVariableValue(Profile, 0, sizeof(Name), Name), EFI_SUCCESS);
  }
  void Set8(UINTN Offset, UINT8 Value) { ASSERT_EQ(SetVariableValue(kSetupIndex, Offset, 1, &Value), EFI_SUCCESS); }
  void SetDramVoltage(UINT16 Millivolts) {
    ASSERT_EQ(SetVariableValue(kSetupIndex, kDramVoltage, 2, &Millivolts), EFI_SUCCESS);
  }
  // Pages whose INCONSISTENT_IF check fails.
  size_t InconsistentPages() {
    size_t Count = 0;
    for (UINT32 Page = 0; PageTable != nullptr && Page < PageTable->Count; Page++) Count += CheckInconsistentIf(Page);
    return Count;
  }

  EFI_STATUS(EFIAPI *SavedMessageBox)(CHAR16 *, CHAR16 *, UINT32, UINT8 *) = nullptr;
  std::vector<std::u16string> Shown;
};

TEST_F(ConditionDemoTest, AnEmptyProfileNameBlocksTheSaveUntilItIsGiven) {
  EXPECT_TRUE(CheckNoSubmitIf());
  ASSERT_EQ(Shown.size(), 1u);
  EXPECT_EQ(Shown[0], u"Submit error: Please give the profile a name.");

  Shown.clear();
  NameTheProfile();
  EXPECT_FALSE(CheckNoSubmitIf());
  EXPECT_TRUE(Shown.empty());
}

TEST_F(ConditionDemoTest, ChecksReadTheValueOfTheQuestionTheyBelongTo) {
  NameTheProfile();
  Set8(kCoreRatio, 10);  // below 16 is fine while Core Performance Boost is on Auto
  EXPECT_FALSE(CheckNoSubmitIf());
  Set8(kCoreBoost, 0);
  EXPECT_TRUE(CheckNoSubmitIf());
  ASSERT_EQ(Shown.size(), 1u);
  EXPECT_EQ(Shown[0], u"Submit error: A core ratio below 16 needs Core Performance Boost on Auto.");
  // At 37 the ratio check passes although the boost is still 0, so what follows depends on the
  // DRAM voltage.
  Set8(kCoreRatio, 37);

  Shown.clear();
  EXPECT_EQ(InconsistentPages(), 0u);
  // 1600 lies between the two limits: above 1500 it is inconsistent, but below 1700 it may still
  // be saved. 1750 crosses the second limit too.
  SetDramVoltage(1600);  // above 1500 without the Manual tuner mode
  EXPECT_EQ(InconsistentPages(), 1u);
  ASSERT_EQ(Shown.size(), 1u);
  EXPECT_EQ(Shown[0], u"Inconsistency error: DRAM voltage above 1500 mV needs the Manual tuner mode.");
  Shown.clear();
  EXPECT_FALSE(CheckNoSubmitIf());
  SetDramVoltage(1750);
  EXPECT_TRUE(CheckNoSubmitIf());
  ASSERT_EQ(Shown.size(), 1u);
  EXPECT_EQ(Shown[0], u"Submit error: DRAM voltage above 1700 mV cannot be saved.");
}

}  // namespace
