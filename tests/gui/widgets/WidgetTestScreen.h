// A fixture for widget tests: the view test screen with a focus list registered as the UI
// manager's key listener, property lists built per case, and an event callback that records
// what widgets report.
#ifndef TESTS_GUI_WIDGETS_WIDGET_TEST_SCREEN_H
#define TESTS_GUI_WIDGETS_WIDGET_TEST_SCREEN_H

#include <gtest/gtest.h>

#include <vector>

#include "gui/core/FocusList.h"
#include "gui/core/GuiStyle.h"
#include "gui/core/GuiWidget.h"
#include "gui/core/UiManager.h"
#include "gui/core/View.h"
#include "gui/widgets/CWidgetBase.h"
#include "tests/gui/core/ViewTestScreen.h"

// One event as the callback received it. Detail: the INT32 the detail points at for the
// events that carry one (3, 26-29), -1 for a null detail; the pointer itself for others.
struct WidgetEvent {
  UINT64 Context;
  INT32 Code;
  INT32 Second;  // the second integer of the event record
  INT64 Detail;
  bool operator==(const WidgetEvent &O) const { return Code == O.Code && Detail == O.Detail; }
};

// An enclosing container that records the messages reaching it and takes them all.
class CMessageRecorder : public CWidgetBase {
 public:
  explicit CMessageRecorder(CView *Parent) : CWidgetBase(Parent) {}
  VOID OnMessage(UINT32 Code) override { Codes.push_back(Code); }
  CView *GetContentView() override { return GetView(); }
  bool Heard(UINT32 Code) const {
    for (UINT32 C : Codes) {
      if (C == Code) return true;
    }
    return false;
  }
  std::vector<UINT32> Codes;
};

class WidgetScreenTest : public ViewScreenTest {
 protected:
  void SetUp() override {
    ScreenWidth = 400;
    ScreenHeight = 300;
    ViewScreenTest::SetUp();
    Events().clear();
    ConsumeKeys() = 0;
    Focus = static_cast<CFocusList *>(CreateGuiFocusList());
    ASSERT_NE(Focus, nullptr);
    ASSERT_GE(GetUiManager()->AddKeyListener(Focus), 0);
  }
  void TearDown() override {
    FreeGuiPropertyList(&List);
    GetUiManager()->RemoveKeyListener(Focus);
    CKeyListener *Listener = Focus;
    DestroyGuiFocusList(&Listener);
    ViewScreenTest::TearDown();
  }

  // A widget of class T in Parent (the root by default) at the rectangle; the view tree owns it.
  template <class T>
  T *MakeWidget(CView *Parent, INT32 X, INT32 Y, INT32 W, INT32 H) {
    T *Widget = GuiDropCreatorReference(GuiNew<T>(Parent != nullptr ? Parent : Root));
    EXPECT_NE(Widget, nullptr);
    Widget->GetView()->SetX(X);
    Widget->GetView()->SetY(Y);
    Widget->GetView()->SetWidth(W);
    Widget->GetView()->SetHeight(H);
    return Widget;
  }
  void Add(UINT32 Id, UINT32 Value, UINT16 Length = 4) {
    ASSERT_EQ(AddGuiProperty(&List, Id, Length, &Value), EFI_SUCCESS);
  }
  void AddByte(UINT32 Id, UINT8 Value) { ASSERT_EQ(AddGuiProperty(&List, Id, 1, &Value), EFI_SUCCESS); }
  void ClearList() { FreeGuiPropertyList(&List); }
  // The view that has the key focus (null: none).
  CView *Focused() { return Focus->FocusedView(); }
  // A key as the UI manager hands it to the key listener.
  void Key(ActionCode Action) { Focus->OnKey(Action); }
  // Registers the view with the key listener (enabled).
  void Register(CView *View) { GetUiManager()->RegisterFocusable(View, TRUE); }
  // Binds the widget to the recording callback with a context that reports events.
  template <class T>
  void Bind(T *Widget, UINT64 Context = 0x1000) {
    Widget->SetCallbackContext(Context);
    Widget->SetCallback(Record);
  }
  // The codes recorded so far, then forgets them.
  std::vector<INT32> TakeCodes() {
    std::vector<INT32> Codes;
    for (const WidgetEvent &E : Events()) Codes.push_back(E.Code);
    Events().clear();
    return Codes;
  }

  static std::vector<WidgetEvent> &Events() {
    static std::vector<WidgetEvent> Log;
    return Log;
  }
  // The result byte the recorder gives a key event (33).
  static UINT8 &ConsumeKeys() {
    static UINT8 Consume = 0;
    return Consume;
  }
  static VOID Record(UINT64 Context, INT32 *Event, VOID *Detail) {
    WidgetEvent E{Context, Event[0], Event[1], -1};
    switch (Event[0]) {
      case 3: case 26: case 27: case 28: case 29:
        E.Detail = Detail != nullptr ? *static_cast<INT32 *>(Detail) : -1;
        break;
      case GuiEventKey:
        *static_cast<UINT8 *>(Detail) = ConsumeKeys();
        E.Detail = 0;
        break;
      default:
        E.Detail = Detail != nullptr ? static_cast<INT64>(reinterpret_cast<UINTN>(Detail)) : -1;
        break;
    }
    Events().push_back(E);
  }

  GuiProperty *List = nullptr;
  CFocusList *Focus = nullptr;
};

#endif  // TESTS_GUI_WIDGETS_WIDGET_TEST_SCREEN_H
