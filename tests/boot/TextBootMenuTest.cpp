// The text boot menu on the emulator's text console: drawing, scrolling, choosing and
// cancelling, and the boot of the chosen device and the rest.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "boot/BootOptions.h"
#include "boot/Handshake.h"
#include "boot/TextBootMenu.h"
#include "emu/TextConsole.h"
#include "engine_ui/TextScreen.h"
#include "setup_model/HelperLib.h"
#include "tests/common/PlatformTest.h"

namespace {

class TextBootMenuTest : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    Console = &P().AddTextConsole();
    InitDriverLibrary();
    ASSERT_EQ(AllocScreenBuffers(), EFI_SUCCESS);
  }
  void List(std::vector<std::u16string> Wanted) {
    Names = std::move(Wanted);
    BootNowList = static_cast<BootNowEntry *>(PoolAllocZeroed(Names.size() * sizeof(BootNowEntry)));
    ASSERT_NE(BootNowList, nullptr);
    BootNowCount = Names.size();
    for (size_t I = 0; I < Names.size(); I++) {
      BootNowList[I].Name = Names[I].c_str();
      BootNowList[I].DeviceIndex = static_cast<UINT32>(I);
    }
  }
  std::vector<std::u16string> Numbered(size_t Count) {
    std::vector<std::u16string> Out;
    for (size_t I = 0; I < Count; I++) {
      std::string N = "Device " + std::to_string(I);
      Out.emplace_back(N.begin(), N.end());
    }
    return Out;
  }
  void Run(const std::string &Keys) {
    ASSERT_TRUE(Console->QueueKeys(Keys));
    ShowTextBootPopup();
  }
  std::string Row(UINTN R) { return Console->Line(R); }
  std::u16string Cells(UINTN Column, UINTN R, UINTN Count) {
    std::u16string Out;
    for (UINTN C = Column; C < Column + Count; C++) Out.push_back(Console->CharAt(C, R));
    return Out;
  }

  emu::TextConsole *Console = nullptr;
  std::vector<std::u16string> Names;
};

TEST_F(TextBootMenuTest, AShortListGetsAFiveRowFrameNoMarksAndUpOnTheFirstEntryStaysThere) {
  List(Numbered(3));
  Run("wait:10 UP ENTER");
  EXPECT_EQ(ChosenBootDevice(), 0u);
  EXPECT_NE(Row(8).find("BBS MENU"), std::string::npos);
  EXPECT_EQ(Console->CharAt(17, 9), u'\u251C');
  EXPECT_EQ(Console->CharAt(51, 9), u'\u2524');
  EXPECT_EQ(Console->CharAt(17, 13), u'\u2514');  // 3 rows + 2: the frame ends on row 13
  EXPECT_EQ(Console->CharAt(50, 10), u' ');
  EXPECT_EQ(Console->CharAt(50, 12), u' ');
  EXPECT_EQ(Console->AttributeAt(20, 10), 0x0F);
  EXPECT_EQ(Console->AttributeAt(20, 11), 0x07);
}

TEST_F(TextBootMenuTest, ALongListScrollsAfterTheEighthRowAndShowsTheMarks) {
  List(Numbered(12));
  Run("wait:10 DOWN DOWN DOWN DOWN DOWN DOWN DOWN DOWN ENTER");
  EXPECT_EQ(ChosenBootDevice(), 8u);
  EXPECT_EQ(Console->CharAt(50, 10), u'\u25B2');
  EXPECT_EQ(Console->CharAt(50, 17), u'\u25BC');
  EXPECT_NE(Row(10).find("Device 1"), std::string::npos);
  EXPECT_NE(Row(17).find("Device 8"), std::string::npos);
  EXPECT_EQ(Console->AttributeAt(20, 17), 0x0F);
  EXPECT_EQ(Console->AttributeAt(20, 16), 0x07);
}

TEST_F(TextBootMenuTest, LongNamesAreShownShortWhileTheListKeepsThem) {
  const std::u16string Exactly28 = u"ABCDEFGHIJKLMNOPQRSTUVWXYZ12";
  const std::u16string Of29 = u"abcdefghijklmnopqrstuvwxyz123";
  List({Exactly28, Of29});
  Run("wait:10 ENTER");
  EXPECT_EQ(Cells(20, 10, 29), Exactly28 + u" ");
  EXPECT_EQ(Cells(20, 11, 29), u"abcdefghijklmnopqrstuvwxy... ");
  EXPECT_EQ(std::u16string(BootNowList[1].Name), Of29) << "the option's own name is untouched";
}

TEST_F(TextBootMenuTest, EscChoosesNothingSoNothingIsBooted) {
  List(Numbered(3));
  SetChosenBootDevice(2);
  Run("wait:10 DOWN ESC");
  EXPECT_EQ(ChosenBootDevice(), BOOT_MENU_NO_CHOICE);
  // With no choice the boot of the chosen device and the rest starts nothing.
  P().SetCallLogEnabled(true);
  P().ClearCalls();
  BootChosenThenRest();
  EXPECT_TRUE(P().Calls().empty());
}

TEST_F(TextBootMenuTest, TheMenuEndsWithoutAChoiceWhenNoKeyCanCome) {
  List(Numbered(2));
  ShowTextBootPopup();
  EXPECT_EQ(ChosenBootDevice(), BOOT_MENU_NO_CHOICE);
}

TEST_F(TextBootMenuTest, CopyWideTruncatedFillsTheRestWithZeros) {
  CHAR16 Buffer[6];
  for (CHAR16 &C : Buffer) C = 0x7777;
  CopyWideTruncated(Buffer, u"ab", 5);
  EXPECT_EQ(std::u16string(Buffer, 5), std::u16string(u"ab\0\0\0", 5));
  EXPECT_EQ(Buffer[5], 0x7777);
  CopyWideTruncated(Buffer, u"abcdefgh", 5);
  EXPECT_EQ(std::u16string(Buffer, 5), u"abcde");
}

}  // namespace
