// Dates and times edited by keys on the demo board: "System Date" and "System Time" on Main
// go to the real-time clock when their picker is set (Esc leaves the clock alone), and the
// "RTC Alarm Date" on Advanced > APM Configuration, kept in "Setup", goes to the variable
// (saved with F10) and never to the clock. The frame of an open picker shows its fields.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "boot/DriverState.h"
#include "boot/ImageEntry.h"
#include "efi/Guids.h"
#include "emu/GraphicsOutput.h"
#include "emu/TextConsole.h"
#include "emu/VariableStore.h"
#include "emu/board/BootRun.h"
#include "emu/board/DemoSession.h"
#include "gui/core/GuiItemWidgets.h"
#include "gui/core/View.h"
#include "gui/widgets/CDatePicker.h"
#include "setup_model/HelperLib.h"
#include "setup_model/VarCache.h"
#include "tests/common/DemoSessionFixture.h"

namespace {

constexpr UINTN kSetupIndex = 0;
constexpr UINTN kAlarmEnable = 69;
constexpr UINTN kAlarmDate = 70;  // year (2 bytes), month, day

// What a shot saw: the clock, the alarm bytes in the cache and the open picker (if any).
struct Step {
  EFI_TIME Rtc;
  std::vector<UINT8> Alarm;
  bool PickerOpen = false;
  size_t PanelInk = 0;  // pixels of the open panel that are not its face
};

// The open picker of the page shown, found among the widgets of the current tree.
CDatePicker *OpenPicker(GuiItem *Item) {
  for (; Item != nullptr; Item = Item->NextSibling) {
    if (Item->WidgetKind == GuiKindDatePicker || Item->WidgetKind == GuiKindTimePicker) {
      CDatePicker *P = static_cast<CDatePicker *>(GuiItemWidget(Item));
      if (P != nullptr && P->Open) {
        return P;
      }
    }
    CDatePicker *Inner = OpenPicker(Item->FirstChild);
    if (Inner != nullptr) {
      return Inner;
    }
  }
  return nullptr;
}

class DateTimeTest : public DemoSessionFixture {
 protected:
  DateTimeTest() : DemoSessionFixture(DemoStart::Built) {}
  std::string Run(const std::string &Keys) {
    std::string Log = PlaySetup(Keys, [this](unsigned) {
      Step S;
      S.Rtc = P().RtcTime();
      S.Alarm.assign(5, 0xEE);
      (void)GetVariableValue(kSetupIndex, kAlarmEnable, 5, S.Alarm.data(), FALSE);
      CDatePicker *Picker = OpenPicker(GuiItemTreeView()->LastShownRoot);
      S.PickerOpen = Picker != nullptr;
      if (Picker != nullptr && Picker->Panel != nullptr) {
        emu::GraphicsOutput *Gop = P().Graphics(0);
        CView *Panel = Picker->Panel;
        for (INT32 Y = Panel->GetScreenY(); Y < Panel->GetScreenY() + Panel->GetHeight(); Y++) {
          for (INT32 X = Panel->GetScreenX(); X < Panel->GetScreenX() + Panel->GetWidth(); X++) {
            UINT32 Pixel = Gop->PixelAt(static_cast<UINT32>(X), static_cast<UINT32>(Y));
            S.PanelInk += (Pixel & 0xFFFFFF) != 0x2B2C2Du ? 1 : 0;
          }
        }
      }
      Steps.push_back(S);
    });
    return Log + Session.Console->Transcript();
  }
  std::vector<Step> Steps;
};

TEST_F(DateTimeTest, TheSystemDateAndTimeGoToTheClockWhenTheirPickerIsSet) {
  // Setup opens on Main with "System Date" focused; the board's clock starts at
  // 2024-01-01 08:00:00. Esc on an open picker changes nothing.
  std::string Keys =
      "ENTER wait:200 UP wait:100 shot ESC wait:200 shot "
      "ENTER wait:200 UP wait:100 RIGHT wait:100 DOWN wait:100 RIGHT wait:100 UP wait:100 ENTER wait:300 shot "
      "DOWN wait:200 ENTER wait:200 DOWN wait:100 DOWN wait:100 ENTER wait:300 shot";
  std::string Log = Run(Keys);
  ASSERT_EQ(Steps.size(), 4u) << Log;
  EXPECT_TRUE(Steps[0].PickerOpen);
  EXPECT_GT(Steps[0].PanelInk, 500u) << "the fields, arrows and buttons are drawn on the panel";
  EXPECT_EQ(Steps[0].Rtc.Day, 1) << "stepping does not touch the clock";
  EXPECT_FALSE(Steps[1].PickerOpen);
  EXPECT_EQ(Steps[1].Rtc.Year, 2024);
  EXPECT_EQ(Steps[1].Rtc.Month, 1);
  EXPECT_EQ(Steps[1].Rtc.Day, 1) << "Esc leaves the clock";
  // Day 2, month down from January to December, year 2025.
  EXPECT_FALSE(Steps[2].PickerOpen);
  EXPECT_EQ(Steps[2].Rtc.Year, 2025);
  EXPECT_EQ(Steps[2].Rtc.Month, 12);
  EXPECT_EQ(Steps[2].Rtc.Day, 2);
  EXPECT_EQ(Steps[2].Rtc.Hour, 8) << "a date leaves the time";
  // The time: two hours down from 08 gives 06; the date stays as set.
  EXPECT_EQ(Steps[3].Rtc.Hour, 6);
  EXPECT_EQ(Steps[3].Rtc.Year, 2025);
  EXPECT_EQ(Steps[3].Rtc.Day, 2);
}

TEST_F(DateTimeTest, TheAlarmDateGoesToItsVariableAndNotToTheClock) {
  // Advanced > APM Configuration: "Power On By RTC" (its fourth row) on shows the alarm date
  // below it; the picker starts from the stored 01/01/2018: two days, one month and one
  // year up give 2019-02-03.
  std::string Keys =
      "RIGHT wait:300 RIGHT wait:400 DOWN DOWN DOWN DOWN DOWN DOWN wait:200 ENTER wait:400 "
      "DOWN wait:200 DOWN wait:200 DOWN wait:200 DOWN wait:200 ENTER wait:600 DOWN wait:300 "
      "ENTER wait:200 UP wait:100 UP wait:100 RIGHT wait:100 UP wait:100 RIGHT wait:100 UP wait:100 ENTER wait:300 shot "
      "RIGHT wait:300 RIGHT wait:300 RIGHT wait:400 DOWN DOWN ENTER wait:300 DOWN DOWN ENTER wait:200 F a s t ENTER "
      "wait:300 F10 wait:400 ENTER wait:600";
  std::string Log = Run(Keys);
  ASSERT_EQ(Steps.size(), 1u) << Log;
  ASSERT_EQ(Steps[0].Alarm.size(), 5u);
  EXPECT_EQ(Steps[0].Alarm[0], 1u) << "Power On By RTC";
  EXPECT_EQ(Steps[0].Alarm[1] | (Steps[0].Alarm[2] << 8), 2019);
  EXPECT_EQ(Steps[0].Alarm[3], 2u);
  EXPECT_EQ(Steps[0].Alarm[4], 3u);
  EXPECT_EQ(Steps[0].Rtc.Year, 2024) << "the clock keeps its date";
  EXPECT_EQ(Steps[0].Rtc.Day, 1);
  // With the profile name the board asks for typed on Tool > User Profile, F10 and Ok save
  // "Setup" with the new alarm date.
  EXPECT_NE(Log.find("the run ended in a reset"), std::string::npos) << Log;
  std::vector<UINT8> Setup;
  ASSERT_TRUE(P().Variables().Get(u"Setup", gSetupVariableGuid, &Setup));
  ASSERT_GT(Setup.size(), kAlarmDate + 3);
  EXPECT_EQ(Setup[kAlarmEnable], 1u);
  EXPECT_EQ(Setup[kAlarmDate] | (Setup[kAlarmDate + 1] << 8), 2019);
  EXPECT_EQ(Setup[kAlarmDate + 2], 2u);
  EXPECT_EQ(Setup[kAlarmDate + 3], 3u);
  EXPECT_EQ(P().RtcTime().Year, 2024);
}

}  // namespace
