// A fixture for the scrolling containers: a 400 x 300 screen, one focus list registered with
// the UI manager (keys go through it as on the board), rows made of plain focusable widgets,
// the widget factory, and the animations run to their end on the emulated clock.
#ifndef TESTS_GUI_WIDGETS_LIST_FIXTURE_H
#define TESTS_GUI_WIDGETS_LIST_FIXTURE_H

#include <gtest/gtest.h>

#include <vector>

#include "gui/core/Animation.h"
#include "gui/core/FocusList.h"
#include "gui/core/GuiRegistry.h"
#include "gui/core/GuiStyle.h"
#include "gui/core/TimeBase.h"
#include "gui/core/UiManager.h"
#include "gui/widgets/CWidgetBase.h"
#include "gui/widgets/GuiWidgetProperties.h"
#include "gui/widgets/GuiWidgets.h"
#include "tests/gui/core/ViewTestScreen.h"

// A row that records the actions it is given (and consumes none of its own).
class RecordingRow : public CWidgetBase {
 public:
  GUI_POOL_OBJECT
  explicit RecordingRow(CView *Parent) : CWidgetBase(Parent) {}
  BOOLEAN OnAction(ActionCode Action) override {
    Actions.push_back(Action);
    return CWidgetBase::OnAction(Action);
  }
  std::vector<ActionCode> Actions;
};

// A handler that records the messages and counts the pointer releases it receives.
class MessageRecorder : public CGuiObject {
 public:
  GUI_POOL_OBJECT
  VOID OnMessage(UINT32 Code) override { Codes.push_back(Code); }
  VOID OnPointerUp(INT32, INT32, UINT32, CView *) override { Releases++; }
  std::vector<UINT32> Codes;
  int Releases = 0;
};

class ListFixture : public ViewScreenTest {
 protected:
  void SetUp() override {
    ScreenWidth = 400;
    ScreenHeight = 300;
    ViewScreenTest::SetUp();
    GetTscFrequency();
    Focus = CreateGuiFocusList();
    ASSERT_NE(Focus, nullptr);
    ASSERT_GE(GetUiManager()->AddKeyListener(Focus), 0);
    RegisterGuiWidgets();
    // The containers sit in a parent whose handler records what climbs out of them.
    Outer = Make(Root, 0, 0, ScreenWidth, ScreenHeight);
    Recorder = GuiDropCreatorReference(GuiNew<MessageRecorder>());
    Outer->SetHandler(Recorder);
  }
  void TearDown() override {
    FreeGuiPropertyList(&Props);
    GetUiManager()->RemoveKeyListener(Focus);
    DestroyGuiFocusList(&Focus);
    ViewScreenTest::TearDown();
  }
  // A container of the kind from the factory, placed and sized, with the property list so far.
  template <class T>
  T *Container(UINT32 Kind, INT32 X, INT32 Y, INT32 W, INT32 H) {
    T *Widget = static_cast<T *>(CreateGuiWidget(Kind, Outer));
    EXPECT_NE(Widget, nullptr);
    Widget->SetProperties(Props);
    Widget->GetView()->SetX(X);
    Widget->GetView()->SetY(Y);
    Widget->GetView()->SetWidth(W);
    Widget->GetView()->SetHeight(H);
    return Widget;
  }
  // A focusable row (registered with the focus list) in the container's list view.
  RecordingRow *Row(CWidgetBase *List, INT32 W, INT32 H) {
    RecordingRow *R = GuiDropCreatorReference(GuiNew<RecordingRow>(List->GetContentView()));
    R->GetView()->SetWidth(W);
    R->GetView()->SetHeight(H);
    R->SetFocusable(1);
    R->SetState(GuiStateNormal);
    R->Refresh();
    return R;
  }
  void AddNumber(UINT32 Id, UINT32 Value) { ASSERT_EQ(AddGuiProperty(&Props, Id, 4, &Value), EFI_SUCCESS); }
  void AddFlag(UINT32 Id) {
    UINT8 One = 1;
    ASSERT_EQ(AddGuiProperty(&Props, Id, 1, &One), EFI_SUCCESS);
  }
  // A key as the board delivers it: to the focused view, then up its ancestors.
  void Key(ActionCode Action) {
    Focus->OnKey(Action);
    Settle();
  }
  // Runs every started animation to its end.
  void Settle() {
    for (int Step = 0; Step < 30; Step++) {
      P().AdvanceClock(10 * 10000);
      GetAnimationScheduler()->Tick();
    }
  }
  CView *Focused() { return static_cast<CFocusList *>(Focus)->FocusedView(); }
  void FocusOn(CWidgetBase *W) { GetUiManager()->SetFocus(W->GetView()); }

  CKeyListener *Focus = nullptr;
  GuiProperty *Props = nullptr;
  CView *Outer = nullptr;
  MessageRecorder *Recorder = nullptr;
};

#endif  // TESTS_GUI_WIDGETS_LIST_FIXTURE_H
