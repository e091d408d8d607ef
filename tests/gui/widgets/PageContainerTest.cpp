// Page containers: the navigation modes, unconsumed keys as the key event, the callback
// timer, page transitions, the setup page container's tab strip and page-focus report, and
// the sliding page's cycling focus.
#include <gtest/gtest.h>

#include <vector>

#include "gui/core/Animation.h"
#include "gui/core/GuiItemWidgets.h"
#include "gui/widgets/CHorizontalListContainer.h"
#include "gui/widgets/CPageContainer.h"
#include "gui/widgets/CPlacementPanel.h"
#include "gui/widgets/CPushButton.h"
#include "gui/widgets/CSlidingPage.h"
#include "gui/widgets/CVomoSetupPageContainer.h"
#include "gui/widgets/GuiWidgetProperties.h"
#include "tests/gui/widgets/WidgetTestScreen.h"

namespace {

class PageContainerTest : public WidgetScreenTest {
 protected:
  // A container of class T with three navigable buttons inside a recording container.
  template <class T>
  T *BuildPage(INT32 Mode) {
    Outer = MakeWidget<CMessageRecorder>(nullptr, 0, 0, 400, 300);
    T *Page = MakeWidget<T>(Outer->GetView(), 0, 0, 300, 200);
    ClearList();
    AddByte(PropNavigationMode, static_cast<UINT8>(Mode));
    Page->SetProperties(List);
    for (int I = 0; I < 3; I++) {
      Rows[I] = MakeWidget<CPushButton>(Page->GetContentView(), 0, 40 * I, 100, 30);
      Rows[I]->SetState(GuiStateNormal);
      Register(Rows[I]->GetView());
    }
    return Page;
  }
  void FocusRow(int Index) {
    Focus->SetFocus(Rows[Index]->GetView());
    Outer->Codes.clear();
  }
  void AdvanceMs(UINT64 Ms) { P().AdvanceClock(Ms * 10000); }
  // Runs the animation scheduler across the given time in steps of 50 ms.
  void Animate(UINT64 Ms) {
    for (UINT64 T = 0; T < Ms; T += 50) {
      AdvanceMs(50);
      GetAnimationScheduler()->Tick();
    }
  }
  CMessageRecorder *Outer = nullptr;
  CPushButton *Rows[3] = {};
};

TEST_F(PageContainerTest, NavigationModesAtTheEdges) {
  struct Case {
    INT32 Mode;
    int UpFromFirst;      // row focused after Up on the first row
    bool UpPassed;        // MsgNavUp reached the enclosing container
    int DownFromLast;     // row focused after Down on the last row
    bool DownPassed;
  };
  const std::vector<Case> Cases = {
      {0, 2, false, 0, false},  // wraps
      {1, 0, true, 2, true},    // passes up at the edge
      {2, 0, false, 2, false},  // up and down dropped
      {3, 0, false, 2, true},
      {4, 0, true, 2, false},
      {5, 0, true, 2, true},
      {6, 0, false, 2, false},  // stops at the edge
      {7, 0, true, 2, true},    // everything passed up
  };
  for (const Case &C : Cases) {
    BuildPage<CPageContainer>(C.Mode);
    FocusRow(0);
    Key(ActionUp);
    EXPECT_EQ(Focused(), Rows[C.UpFromFirst]->GetView()) << "mode " << C.Mode;
    EXPECT_EQ(Outer->Heard(MsgNavUp), C.UpPassed) << "mode " << C.Mode;
    FocusRow(2);
    Key(ActionDown);
    EXPECT_EQ(Focused(), Rows[C.DownFromLast]->GetView()) << "mode " << C.Mode;
    EXPECT_EQ(Outer->Heard(MsgNavDown), C.DownPassed) << "mode " << C.Mode;
    // Inside the page the modes that handle down move to the next row.
    FocusRow(0);
    Key(ActionDown);
    bool Moves = C.Mode == 0 || C.Mode == 1;
    EXPECT_EQ(Focused(), Rows[Moves ? 1 : 0]->GetView()) << "mode " << C.Mode;
    Root->RemoveChild(Outer->GetView());
  }
}

TEST_F(PageContainerTest, ModeTwoMovesSidewaysWithoutWrappingAndTabGoesRound) {
  BuildPage<CPageContainer>(2);
  FocusRow(1);
  Key(ActionRight);
  EXPECT_EQ(Focused(), Rows[2]->GetView());
  Key(ActionRight);  // at the edge: passed up
  EXPECT_EQ(Focused(), Rows[2]->GetView());
  EXPECT_TRUE(Outer->Heard(MsgNavRight));
  Key(ActionTab);
  EXPECT_EQ(Focused(), Rows[0]->GetView());
  EXPECT_FALSE(Outer->Heard(MsgNavNext));
}

TEST_F(PageContainerTest, UnconsumedKeysReachTheOwnerAsTheKeyEvent) {
  CPageContainer *Page = BuildPage<CPageContainer>(1);
  EXPECT_FALSE(Page->OnAction(ActionSelect));  // no callback: not handled
  Bind(Page);
  for (ActionCode Action : std::vector<ActionCode>{ActionSelect, ActionAbort, 23, ActionPlus}) {
    Events().clear();
    EXPECT_FALSE(Page->OnAction(Action));
    ASSERT_EQ(Events().size(), 1u);
    EXPECT_EQ(Events()[0].Code, GuiEventKey);
    EXPECT_EQ(Events()[0].Second, static_cast<INT32>(Action));
  }
  ConsumeKeys() = 1;
  EXPECT_TRUE(Page->OnAction(ActionAbort));
  // Keys the focus lists move are handled without the owner.
  Events().clear();
  FocusRow(0);
  EXPECT_TRUE(Page->OnAction(ActionRight));
  EXPECT_EQ(Focused(), Rows[1]->GetView());
  EXPECT_TRUE(Page->OnAction(ActionHome));
  EXPECT_EQ(Focused(), Rows[0]->GetView());
  EXPECT_TRUE(Page->OnAction(ActionEnd));
  EXPECT_EQ(Focused(), Rows[2]->GetView());
  EXPECT_TRUE(Events().empty());
}

TEST_F(PageContainerTest, TheCallbackTimerTicksOncePerPeriodAndStopsWithThePage) {
  for (bool Sliding : {false, true}) {
    CPageContainer *Page = Sliding ? BuildPage<CSlidingPage>(1) : BuildPage<CPageContainer>(1);
    ClearList();
    AddByte(PropTimerPeriod, 10);
    Page->SetProperties(List);
    Page->SetProperties(List);  // applied again: still one timer
    EXPECT_GE(Page->TimerId, UI_CALLBACK_TIMER_BASE);
    EXPECT_NE(Page->TimerId, UI_CALLBACK_TIMER_NONE);
    Bind(Page);
    Events().clear();
    for (int Tick = 0; Tick < 20; Tick++) GetTimerManager()->OnPeriodic();
    EXPECT_EQ(TakeCodes(), (std::vector<INT32>{GuiEventNotify, GuiEventNotify})) << Sliding;
    Root->RemoveChild(Outer->GetView());
    for (int Tick = 0; Tick < 20; Tick++) GetTimerManager()->OnPeriodic();
    EXPECT_TRUE(Events().empty());
    for (const UiCallbackTimer &Timer : GetTimerManager()->CallbackTimers) EXPECT_FALSE(Timer.Active);
  }
}

TEST_F(PageContainerTest, TransitionsSlideHomeOrFadeOutAndHoldTheItemRefreshMeanwhile) {
  CPageContainer *Page = BuildPage<CPageContainer>(1);
  Page->GetView()->SetX(20);
  Page->GetView()->SetY(15);
  Page->StartTransition();
  EXPECT_EQ(NoTransitionRunning, 0);
  Animate(150);
  EXPECT_GT(Page->GetView()->GetX(), 20);  // on its way from the right
  Page->StartTransition();                 // interrupted: starts again from home
  Animate(500);
  EXPECT_EQ(Page->GetView()->GetX(), 20);
  EXPECT_EQ(Page->GetView()->GetY(), 15);
  EXPECT_EQ(NoTransitionRunning, 1);

  Page->FadeOut = 1;
  Page->StartTransition();
  Animate(200);
  EXPECT_LT(Page->GetView()->GetAlpha(), 255);
  EXPECT_TRUE(Page->GetView()->GetVisible());
  EXPECT_EQ(Page->GetView()->GetX(), 20);  // a fade does not move the page
  Animate(300);
  EXPECT_FALSE(Page->GetView()->GetVisible());
  EXPECT_EQ(Page->GetView()->GetAlpha(), 255);
  EXPECT_EQ(Page->FadeOut, 0);
  EXPECT_EQ(NoTransitionRunning, 1);

  // A page that goes while its transition runs does not hold the refreshes for ever.
  Page->StartTransition();
  Root->RemoveChild(Outer->GetView());
  EXPECT_EQ(NoTransitionRunning, 1);
  Animate(100);
}

// A tab strip stand-in: a horizontal list by its tag that records the actions it gets.
class CTabStrip : public CWidgetBase {
 public:
  explicit CTabStrip(CView *Parent) : CWidgetBase(Parent) { SetTypeTag(GuiTagHorizontalListContainer); }
  BOOLEAN OnAction(ActionCode Action) override {
    Actions.push_back(Action);
    return TRUE;
  }
  std::vector<ActionCode> Actions;
};

TEST_F(PageContainerTest, TheSetupPageContainerReportsTheDeepestFocusedContextAndSwitchesTabs) {
  CMessageRecorder *Desk = MakeWidget<CMessageRecorder>(nullptr, 0, 0, 400, 300);
  CVomoSetupPageContainer *Frame = MakeWidget<CVomoSetupPageContainer>(Desk->GetView(), 0, 0, 400, 300);
  EXPECT_TRUE(Frame->IsKindOf(GuiTagVomoSetupPageContainer));
  EXPECT_FALSE(Frame->IsKindOf(GuiTagPageContainer));
  CTabStrip *Strip = MakeWidget<CTabStrip>(Frame->GetContentView(), 0, 0, 400, 30);
  CPageContainer *Tab = MakeWidget<CPageContainer>(Frame->GetContentView(), 0, 40, 400, 200);
  CPushButton *Buttons[2];
  for (int I = 0; I < 2; I++) {
    CPlacementPanel *Row = MakeWidget<CPlacementPanel>(Tab->GetContentView(), 0, 40 * I, 380, 30);
    Buttons[I] = MakeWidget<CPushButton>(Row->GetContentView(), 0, 0, 100, 30);
    Buttons[I]->SetState(GuiStateNormal);
    Buttons[I]->SetCallbackContext(0x5000 + I);
    Register(Buttons[I]->GetView());
  }
  Bind(Frame, 0x77);
  Focus->SetFocus(Buttons[0]->GetView());
  Focus->SetFocus(Buttons[1]->GetView());
  EXPECT_EQ(Events(), (std::vector<WidgetEvent>{{0, 30, 0, 0x5000}, {0, 30, 0, 0x5001}}));
  EXPECT_EQ(Frame->GetView()->GetFocusTarget(), Tab->GetView());

  Desk->Codes.clear();
  Frame->OnMessage(MsgNavRight);
  Frame->OnMessage(MsgNavLeft);
  Frame->OnMessage(MsgNavDown);  // dropped in the frame
  EXPECT_EQ(Strip->Actions, (std::vector<ActionCode>{ActionRight, ActionLeft}));
  EXPECT_FALSE(Desk->Heard(MsgNavDown));
  EXPECT_FALSE(Frame->OnAction(ActionSelect));
}

TEST_F(PageContainerTest, LeftAndRightOnTheSetupFrameMoveAlongItsTabStrip) {
  CMessageRecorder *Desk = MakeWidget<CMessageRecorder>(nullptr, 0, 0, 400, 300);
  CVomoSetupPageContainer *Frame = MakeWidget<CVomoSetupPageContainer>(Desk->GetView(), 0, 0, 400, 300);
  CHorizontalListContainer *Strip = MakeWidget<CHorizontalListContainer>(Frame->GetContentView(), 0, 0, 400, 30);
  CPushButton *Tabs[3];
  for (int I = 0; I < 3; I++) {
    Tabs[I] = MakeWidget<CPushButton>(Strip->GetContentView(), 0, 0, 100, 30);
    Tabs[I]->SetState(GuiStateNormal);
    Register(Tabs[I]->GetView());
  }
  EXPECT_EQ(Frame->FindTabStrip(), Strip->GetView());
  Focus->SetFocus(Tabs[0]->GetView());
  Frame->OnMessage(MsgNavRight);
  EXPECT_EQ(Focused(), Tabs[1]->GetView());
  Frame->OnMessage(MsgNavLeft);
  EXPECT_EQ(Focused(), Tabs[0]->GetView());
}

TEST_F(PageContainerTest, ASlidingPageGoesRoundItsItemsWhateverTheMode) {
  CSlidingPage *Dialog = BuildPage<CSlidingPage>(1);
  EXPECT_TRUE(Dialog->IsKindOf(GuiTagPageContainer));
  Key(ActionDown);  // no focus target yet: nothing
  EXPECT_EQ(Focused(), nullptr);
  FocusRow(2);
  Key(ActionDown);
  EXPECT_EQ(Focused(), Rows[0]->GetView());
  Key(ActionUp);
  EXPECT_EQ(Focused(), Rows[2]->GetView());
  Key(ActionTab);
  EXPECT_EQ(Focused(), Rows[0]->GetView());
  Key(ActionRight);
  EXPECT_EQ(Focused(), Rows[1]->GetView());
  for (UINT32 Code : {MsgNavDown, MsgNavUp, MsgNavNext, MsgNavRight, MsgChildFocusOut}) {
    EXPECT_FALSE(Outer->Heard(Code)) << Code;  // only the focus-in climbs on
  }
  EXPECT_TRUE(Outer->Heard(MsgChildFocusIn));
  // Hidden and grayed items are skipped; with none left the focus stays.
  Rows[0]->SetState(GuiStateSuppressed);
  Rows[2]->SetState(GuiStateGrayed);
  Key(ActionDown);
  EXPECT_EQ(Focused(), Rows[1]->GetView());
}

}  // namespace
