// The pointer dispatcher driven through the UI manager's pointer poll with scripted
// pointer reports: capture, hover, clicks and focus.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "emu/Pointer.h"
#include "gui/core/GuiObject.h"
#include "gui/core/Input.h"
#include "gui/core/UiManager.h"
#include "gui/core/View.h"
#include "tests/common/PlatformTest.h"

namespace {

// Points at the running fixture's events_ between SetUp and TearDown. Handlers and FakeFocus share
// this one log, so the order of pointer and focus events can be compared.
std::vector<std::string> *gEvents = nullptr;

// A handler that records its pointer events with its name and the coordinates it got.
class RecordingHandler : public CGuiObject {
 public:
  explicit RecordingHandler(const char *Name) : Name(Name) {}
  void Log(const char *What, INT32 X, INT32 Y) {
    // Entries look like "A.down(10,10)". The coordinates are relative to the view: the pointer at
    // (110,110) is (10,10) in A, whose corner is at (100,100).
    gEvents->push_back(std::string(Name) + "." + What + "(" + std::to_string(X) + "," + std::to_string(Y) + ")");
  }
  void OnPointerDown(INT32 X, INT32 Y, UINT32, CView *) override { Log("down", X, Y); }
  void OnPointerUp(INT32 X, INT32 Y, UINT32, CView *) override { Log("up", X, Y); }
  void OnPointerUpOutside(INT32 X, INT32 Y, UINT32, CView *) override { Log("upoutside", X, Y); }
  void OnClick(INT32 X, INT32 Y, UINT32, CView *) override { Log("click", X, Y); }
  void OnPointerOver(INT32 X, INT32 Y, UINT32, CView *) override { Log("over", X, Y); }
  void OnPointerLeave(INT32 X, INT32 Y, UINT32, CView *) override { Log("leave", X, Y); }
  void OnPointerDrag(INT32 X, INT32 Y, UINT32, CView *) override { Log("drag", X, Y); }
  const char *Name;
};

// The focus list as the dispatcher sees it: one focused view.
struct FakeFocus : CKeyListener {
  CView *Focused = nullptr;
  void OnKey(ActionCode) override {}
  void Register(CView *, BOOLEAN) override {}
  void FocusFirst() override {}
  void Clear() override {}
  void SetFocus(CView *Element) override {
    // Logged next to the pointer events, so a test can tell whether the focus moved before or
    // after a click.
    gEvents->push_back("focus");
    Focused = Element;
  }
  CView *FocusedView() override { return Focused; }
};

class InputPointerTest : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    gEvents = &events_;
    P().SetPollStep(0);
    P().AddPointerDevice();
    device_ = P().Pointer();
    InitDriverLibrary();
    M = GetUiManager();
    // The device range equals the root view's size below, so script coordinates can be read
    // directly as root coordinates.
    ASSERT_TRUE(CreateUiPointerDevice(device_->Protocol(), 1024, 768));
    root_ = CView::Create(nullptr);
    root_->SetWidth(1024);
    root_->SetHeight(768);
    // With the 200x50 size from MakeChild, A covers x 100 to 299 and y 100 to 149, and B the same
    // columns at y 300 to 349. The tests' coordinates depend on this layout.
    A = MakeChild("A", 100, 100);
    B = MakeChild("B", 100, 300);
    D = GetPointerDispatcher();
    ASSERT_NE(D, nullptr);
    ASSERT_NE(D->FocusList, nullptr);
    realFocus_ = D->FocusList;
    D->FocusList = &focus_;
    ASSERT_TRUE(D->PushRoot(root_));
  }
  void TearDown() override {
    // Put back while focus_ still exists; otherwise the dispatcher would keep a pointer into a
    // destroyed fixture.
    D->FocusList = realFocus_;
    root_->Release();
    gEvents = nullptr;
    PlatformTest::TearDown();
  }
  CView *MakeChild(const char *Name, INT32 X, INT32 Y) {
    CView *V = CView::Create(root_);
    V->SetX(X);
    V->SetY(Y);
    V->SetWidth(200);
    V->SetHeight(50);
    V->SetHitTestable(1);
    V->SetHandler(GuiDropCreatorReference(GuiNew<RecordingHandler>(Name)));
    return V;
  }
  // Feeds reports separated by spaces and polls until the device has none left. A report without
  // "primary" after one with it is the release. The log is cleared first, so it covers this script
  // only, while pointer position and hover carry over from the previous call.
  void Run(const char *Script) {
    events_.clear();
    ASSERT_TRUE(device_->Script(Script));
    while (device_->Pending() > 0) {
      M->PollPointer();
    }
  }
  bool Logged(const std::string &Event) const {
    for (const auto &E : events_) {
      if (E == Event) return true;
    }
    return false;
  }
  std::vector<std::string> events_;
  emu::PointerDevice *device_ = nullptr;
  CUiManager *M = nullptr;
  CView *root_ = nullptr;
  CView *A = nullptr;
  CView *B = nullptr;
  CPointerDispatcher *D = nullptr;
  FakeFocus focus_;
  CKeyListener *realFocus_ = nullptr;
};

TEST_F(InputPointerTest, ApressAndReleaseWithinTwentyPixelsIsAClick) {
  struct Case {
    const char *Script;
    bool Click;
  } Cases[] = {
      {"110,110,primary 110,110", true},
      {"110,110,primary 130,130", true},    // 20 px in both directions
      {"110,110,primary 131,110", false},   // 21 px away
      {"110,110,primary 112,110,primary 110,110", false},  // a move while held cancels it
  };
  for (const Case &C : Cases) {
    Run("500,500");  // start away from both views
    Run(C.Script);
    bool Clicked = false;
    // Matches by prefix because the click coordinates differ between the cases. All release points
    // lie inside A, so distance and movement decide the result, not leaving the view.
    for (const auto &E : events_) Clicked = Clicked || E.rfind("A.click", 0) == 0;
    EXPECT_EQ(Clicked, C.Click) << C.Script;
    // Checked for the cases without a click too, to show that the press did arrive.
    EXPECT_TRUE(Logged("A.down(10,10)")) << C.Script;
  }
}

TEST_F(InputPointerTest, AReleaseOverAnotherViewGoesToThePressedViewWithoutAClick) {
  Run("110,110,primary 110,310,primary 110,310");
  EXPECT_TRUE(Logged("A.down(10,10)"));
  // Still in A's coordinates although the pointer is over B: 310 - 100 = 210.
  EXPECT_TRUE(Logged("A.drag(10,210)")) << "the captured view follows the drag";
  EXPECT_TRUE(Logged("A.up(10,210)"));
  for (const auto &E : events_) {
    EXPECT_EQ(E.find("click"), std::string::npos) << E;
    EXPECT_NE(E, "B.up(10,10)");
  }
}

TEST_F(InputPointerTest, ClickingAViewWhileAnotherHasTheFocusMovesTheFocusFirst) {
  focus_.Focused = B;
  Run("120,120,primary 120,120");
  // B gets the release in its own coordinates, 120 - 300 = -180, before A gets its up. The focus
  // change comes between A's up and A's click.
  std::vector<std::string> Expected = {"A.down(20,20)", "B.upoutside(20,-180)", "A.up(20,20)", "focus",
                                       "A.click(20,20)"};
  std::vector<std::string> Got;
  for (const auto &E : events_) {
    // Hover events are left out so that only the order of press, focus and click is compared.
    if (E.find("over") == std::string::npos && E.find("leave") == std::string::npos) Got.push_back(E);
  }
  EXPECT_EQ(Got, Expected);
  EXPECT_EQ(focus_.Focused, A);
}

TEST_F(InputPointerTest, AReleaseNearTheScreenCornerAfterAMoveIsNoClick) {
  CView *Corner = MakeChild("C", 0, 0);
  (void)Corner;
  // (-1,-1) is only 6 pixels from (5,5) in both directions, inside the 20 pixel click distance, so
  // comparing positions alone would report a click here.
  Run("5,5,primary 6,5,primary 5,5");
  for (const auto &E : events_) {
    EXPECT_EQ(E.find("click"), std::string::npos) << "a cancelled press (-1,-1) is not near (5,5): " << E;
  }
}

TEST_F(InputPointerTest, MovesReportOverAndLeaveAsThePointerCrossesViews) {
  Run("110,110 110,310");
  // The leave comes before the new over and is given in the old view's coordinates.
  EXPECT_EQ(events_, (std::vector<std::string>{"A.over(10,10)", "A.leave(10,210)", "B.over(10,10)"}));
  M->ResetPointerHover();
  // The pointer stays inside B, so this over comes from the reset and not from crossing a border.
  Run("111,310");
  EXPECT_EQ(events_, (std::vector<std::string>{"B.over(11,10)"})) << "a reset hover reports over afresh";
}

TEST_F(InputPointerTest, APointerOnAViewThatIsNotHitTestableReachesItsParent) {
  A->SetHitTestable(0);
  Run("110,110,primary 110,110");
  for (const auto &E : events_) {
    EXPECT_EQ(E.rfind("A.", 0), std::string::npos) << E;
  }
}

TEST_F(InputPointerTest, CancellingTheCaptureReleasesWithoutAClick) {
  // The script ends with the button held, so A still has the capture when it is cancelled.
  Run("110,110,primary");
  events_.clear();
  M->CancelPointerCapture();
  // Screen position (0,0) seen from A, whose corner is at (100,100).
  EXPECT_EQ(events_, (std::vector<std::string>{"A.up(-100,-100)"}));
  EXPECT_EQ(D->Captured, nullptr);
}

}  // namespace
