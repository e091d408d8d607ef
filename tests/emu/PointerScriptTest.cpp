// Pointer scripts of the emulated pointer device.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "emu/Platform.h"
#include "emu/Pointer.h"

namespace {

// Checks the script parser alone, then a device that plays such a script. Parsing yields reports
// with a position, a state code and a delay; the device takes at most one per Refresh, and the
// getters return the values of the last one taken.
TEST(PointerScriptTest, ReportsButtonsAndWaitsAreParsedAndBadTokensRefused) {
  std::vector<emu::PointerReport> Reports;
  std::string Error;
  ASSERT_TRUE(emu::ParsePointerScript("10,20 wait:5 30,40,primary 1,2,wheeldown 3,4,17", &Reports, &Error)) << Error;
  ASSERT_EQ(Reports.size(), 4u);
  EXPECT_EQ(Reports[0].X, 10u);
  EXPECT_EQ(Reports[0].Code, 0u);
  // A wait is no report of its own, so five tokens give four reports. It is stored on the report
  // that follows: 5 ms x 10,000 = 50,000 units of 100 ns.
  EXPECT_EQ(Reports[1].DelayBefore100ns, 50000u);
  EXPECT_EQ(Reports[1].Code, static_cast<UINT32>(POINTER_STATE_PRIMARY));
  EXPECT_EQ(Reports[2].Code, static_cast<UINT32>(POINTER_STATE_WHEEL_DOWN));
  EXPECT_EQ(Reports[3].Code, 17u);
  // In order: too few fields, a coordinate that is no number, an unknown button name, a wait that
  // is no number, and one field too many.
  for (const char *Bad : {"10", "10,x", "1,2,left", "wait:x", "1,2,3,4"}) {
    std::vector<emu::PointerReport> None;
    EXPECT_FALSE(emu::ParsePointerScript(Bad, &None, &Error)) << Bad;
    EXPECT_TRUE(None.empty());
  }
}

TEST(PointerScriptTest, ARefreshTakesTheNextReportOnceItsWaitHasPassed) {
  emu::Platform P;
  P.AddPointerDevice();
  emu::PointerDevice *D = P.Pointer();
  ASSERT_TRUE(D->Script("5,6,primary wait:10 7,8"));
  POINTER_DEVICE_PROTOCOL *Proto = D->Protocol();
  UINT32 X = 0, Y = 0, Z = 0, Code = 0;
  Proto->Refresh(Proto);
  Proto->GetPosition(Proto, &X, &Y, &Z);
  Proto->GetStateCode(Proto, &Code);
  EXPECT_EQ(X, 5u);
  EXPECT_EQ(Code, static_cast<UINT32>(POINTER_STATE_PRIMARY));
  Proto->Refresh(Proto);
  Proto->GetPosition(Proto, &X, &Y, &Z);
  EXPECT_EQ(X, 5u) << "the wait has not passed";
  // 10 ms is 100,000 units of 100 ns, exactly the scripted wait, so a report is due as soon as its
  // delay is reached.
  P.AdvanceClock(10 * 10000);
  Proto->Refresh(Proto);
  Proto->GetPosition(Proto, &X, &Y, &Z);
  EXPECT_EQ(X, 7u);
  EXPECT_EQ(D->MemberCalls(1), 3u);
  D->SetBusy(true);
  EXPECT_TRUE(Proto->IsBusy(Proto));
}

}  // namespace
