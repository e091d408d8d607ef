// The UI manager's loops, listener tables, periodic objects and timers, and its keyboard
// and pointer polls on the emulated devices.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "emu/KeyCodeInput.h"
#include "emu/Pointer.h"
#include "emu/TextConsole.h"
#include "gui/core/GuiObject.h"
#include "gui/core/Input.h"
#include "gui/core/UiManager.h"
#include "gui/core/GuiRegistry.h"
#include "gui/core/View.h"
#include "setup_model/DynamicPackage.h"
#include "tests/common/PlatformTest.h"
#include "tests/common/PackageChanges.h"

namespace {

struct CountingPeriodic : CPeriodicObject {
  int Calls = 0;
  void OnPeriodic() override { Calls++; }
};

// Events are kept as type and argument pairs in order of arrival. The argument is the number given
// at registration, so it tells two entries of the same listener apart.
struct RecordingLoopListener : CLoopListener {
  std::vector<std::pair<UINT32, UINT32>> Events;
  void OnLoopEvent(UINT32 Type, UINT32 Argument) override { Events.push_back({Type, Argument}); }
};

// Only OnKey records something. The focus operations do nothing and no view is reported as
// focused, so a key ends its way here.
struct RecordingKeyListener : CKeyListener {
  std::vector<ActionCode> Actions;
  void OnKey(ActionCode Action) override { Actions.push_back(Action); }
  void Register(CView *, BOOLEAN) override {}
  void FocusFirst() override {}
  void Clear() override {}
  void SetFocus(CView *) override {}
  CView *FocusedView() override { return nullptr; }
};

// Each call is kept as text, such as "down(10,10)", so a test can compare kind, position and order
// in one step. The button state is not recorded, and calls to the reserved operations leave no
// trace.
struct RecordingPointerListener : CPointerListener {
  std::vector<std::string> Calls;
  void Record(const char *Name, INT32 X, INT32 Y) {
    Calls.push_back(std::string(Name) + "(" + std::to_string(X) + "," + std::to_string(Y) + ")");
  }
  void OnPointerMove(INT32 X, INT32 Y, UINT32) override { Record("move", X, Y); }
  void OnPrimaryDown(INT32 X, INT32 Y, UINT32) override { Record("down", X, Y); }
  void OnPrimaryUp(INT32 X, INT32 Y, UINT32) override { Record("up", X, Y); }
  void OnSecondaryDown(INT32 X, INT32 Y, UINT32) override { Record("down2", X, Y); }
  void OnSecondaryUp(INT32 X, INT32 Y, UINT32) override { Record("up2", X, Y); }
  void OnTertiaryPress(INT32 X, INT32 Y, UINT32) override { Record("press3", X, Y); }
  void OnPointerReserved80(INT32, INT32, UINT32) override {}
  void OnPointerReserved81(INT32, INT32, UINT32) override {}
  void OnPointerReserved82(INT32, INT32, UINT32) override {}
  void ResetHover() override { Calls.push_back("reset"); }
};

// SetUp leaves the driver library uninitialised, so that a test can first add the devices it
// needs. Each test then calls InitDriverLibrary itself or through ManagerWithKeyCodeInput.
class UiManagerTest : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    P().SetPollStep(0);  // input polls leave the clock alone: the tests move it
  }
  void AdvanceMs(UINT64 Ms) { P().AdvanceClock(Ms * 10000); }
  // A console with the key-code input, then the UI manager on it.
  CUiManager *ManagerWithKeyCodeInput() {
    console_ = &P().AddTextConsole();
    emu::InstallKeyCodeInput(P(), *console_);
    InitDriverLibrary();
    return GetUiManager();
  }
  // Points at a console that belongs to the platform; it stays null until a test adds one.
  emu::TextConsole *console_ = nullptr;
};

TEST_F(UiManagerTest, APeriodicObjectCatchesUpWholePeriodsOnly) {
  InitDriverLibrary();
  CUiManager *M = GetUiManager();
  CountingPeriodic Object;
  ASSERT_EQ(M->AddPeriodic(&Object, 100), 0);
  // Slot 0 is free here because this test does not fetch the timer manager, which takes a periodic
  // slot of its own.
  UINT64 Last = M->Periodic[0].LastRunMs;
  AdvanceMs(350);
  M->RunPeriodicTimers();
  EXPECT_EQ(Object.Calls, 3);
  // The last run moves on by whole periods, not to the current time: 350 ms give three runs and
  // carry 50 ms over. So 49 ms more make 99 and run nothing, and one more millisecond makes 100.
  EXPECT_EQ(M->Periodic[0].LastRunMs, Last + 300);
  AdvanceMs(49);
  M->RunPeriodicTimers();
  EXPECT_EQ(Object.Calls, 3);
  AdvanceMs(1);
  M->RunPeriodicTimers();
  EXPECT_EQ(Object.Calls, 4);
}

TEST_F(UiManagerTest, ALongPauseIsCaughtUpOnlyToTheLimitAndResynchronised) {
  InitDriverLibrary();
  CUiManager *M = GetUiManager();
  CountingPeriodic Object;
  ASSERT_EQ(M->AddPeriodic(&Object, 100), 0);
  // 60030 ms hold 600 periods of 100 ms and a rest of 30 ms. The runs beyond the limit are dropped
  // but the rest is kept, so 69 ms later the object stands at 99 ms and is not yet due.
  AdvanceMs(60 * 1000 + 30);  // a minute away (e.g. in a driver's callback)
  M->RunPeriodicTimers();
  EXPECT_EQ(Object.Calls, UI_PERIODIC_CATCH_UP_LIMIT);
  AdvanceMs(69);
  M->RunPeriodicTimers();
  EXPECT_EQ(Object.Calls, UI_PERIODIC_CATCH_UP_LIMIT) << "the phase is kept: next run 70 ms later";
  AdvanceMs(1);
  M->RunPeriodicTimers();
  EXPECT_EQ(Object.Calls, UI_PERIODIC_CATCH_UP_LIMIT + 1);
}

TEST_F(UiManagerTest, TablesRefuseEntriesBeyondTheirSize) {
  InitDriverLibrary();
  CUiManager *M = GetUiManager();
  // One listener more than the table takes. An accepted entry returns its index and a refused one
  // returns -1; there are ten places for loop listeners and five each for key and pointer
  // listeners.
  RecordingLoopListener Loop[11];
  for (int I = 0; I < 10; I++) {
    EXPECT_EQ(M->AddLoopListener(&Loop[I], GuiLoopFlush, I), I);
  }
  EXPECT_EQ(M->AddLoopListener(&Loop[10], GuiLoopFlush, 10), -1);
  RecordingKeyListener Keys[6];
  RecordingPointerListener Pointers[6];
  for (int I = 0; I < 5; I++) {
    EXPECT_EQ(M->AddKeyListener(&Keys[I]), I);
    EXPECT_EQ(M->AddPointerListener(&Pointers[I]), I);
  }
  EXPECT_EQ(M->AddKeyListener(&Keys[5]), -1);
  EXPECT_EQ(M->AddPointerListener(&Pointers[5]), -1);
  CountingPeriodic Periodic;
  EXPECT_EQ(M->AddPeriodic(&Periodic, 0), -1) << "a period of 0 would divide by zero";
}

TEST_F(UiManagerTest, BroadcastReachesListenersOfThatEventInTableOrder) {
  InitDriverLibrary();
  CUiManager *M = GetUiManager();
  RecordingLoopListener A, B;
  // A is registered for two events, and B's flush entry lies between them. In the expected pairs 1
  // is the repaint event and 2 the flush event, so A sees repaint first and then its second entry,
  // argument 9.
  M->AddLoopListener(&A, GuiLoopRepaint, 7);
  M->AddLoopListener(&B, GuiLoopFlush, 8);
  M->AddLoopListener(&A, GuiLoopFlush, 9);
  // A pass broadcasts an event only while its request is set, and it uses the request up. That is
  // why the second pass below adds nothing.
  M->RepaintRequest = 1;
  M->FlushRequest = 1;
  M->ModalLoopPass();
  EXPECT_EQ(A.Events, (std::vector<std::pair<UINT32, UINT32>>{{1, 7}, {2, 9}}));
  EXPECT_EQ(B.Events, (std::vector<std::pair<UINT32, UINT32>>{{2, 8}}));
  M->ModalLoopPass();
  EXPECT_EQ(A.Events.size(), 2u) << "requests are consumed";
}

TEST_F(UiManagerTest, CallbackTimersFireEveryReloadAndTheSixtyFifthIsRefused) {
  InitDriverLibrary();
  CUiManager *M = GetUiManager();
  CTimerManager *T = GetTimerManager();
  // The timer manager is itself a periodic object and takes the first slot. Its callback timers
  // therefore advance only when RunPeriodicTimers runs.
  ASSERT_EQ(T->PeriodicIndex, 0);
  CountingPeriodic Second;
  // A handle is 0x80000000 plus the timer's index; 0xFFFFFFFF means that no place was left.
  EXPECT_EQ(T->AddCallbackTimer(&Second, 10), 0x80000000u);
  for (int I = 0; I < 25; I++) {
    AdvanceMs(100);
    M->RunPeriodicTimers();
  }
  // 25 steps of 100 ms with a reload of 10 ticks: 25 / 10 gives two calls, and five ticks are left
  // over.
  EXPECT_EQ(Second.Calls, 2);
  CountingPeriodic Others;
  // Timers 1 to 63 fill the table together with the one added above, so the next request is the
  // sixty-fifth.
  for (int I = 1; I < 64; I++) {
    EXPECT_EQ(T->AddCallbackTimer(&Others, 1), 0x80000000u + I);
  }
  EXPECT_EQ(T->AddCallbackTimer(&Others, 1), 0xFFFFFFFFu);
}

// A dialog whose pass closes it after a number of passes, optionally opening another one.
struct Dialog : CPeriodicObject {
  // Passes still to run before the dialog closes itself. The pass that opens the inner dialog
  // returns early and is not counted.
  int PassesLeft;
  Dialog *Inner = nullptr;
  bool InnerRan = false;
  explicit Dialog(int Passes) : PassesLeft(Passes) {}
  void OnPeriodic() override {
    if (Inner != nullptr && !InnerRan) {
      // Set before the inner loop starts, so that the inner dialog is opened only once.
      InnerRan = true;
      CUiManager *M = GetUiManager();
      // Slot 0 points at the inner dialog while its loop runs. Otherwise the nested loop would
      // call the outer dialog again and count its passes down. The saved object goes back as soon
      // as the inner loop returns.
      CPeriodicObject *Saved = M->Periodic[0].Object;
      M->Periodic[0].Object = Inner;
      M->RunModalLoop();
      M->Periodic[0].Object = Saved;
      return;
    }
    // The check for a positive count keeps a dialog that is already finished from setting the quit
    // flag a second time.
    if (PassesLeft > 0 && --PassesLeft == 0) GetUiManager()->ModalQuit = 1;
  }
};

TEST_F(UiManagerTest, ClosingANestedDialogLeavesTheOuterOneRunning) {
  InitDriverLibrary();
  CUiManager *M = GetUiManager();
  Dialog Outer(3), Inner(2);
  Outer.Inner = &Inner;
  // The outer dialog must get index 0, because Dialog swaps the object in that slot.
  ASSERT_EQ(M->AddPeriodic(&Outer, 1), 0);
  RecordingLoopListener Passes;
  M->AddLoopListener(&Passes, GuiLoopFlush, 0);
  // Each pass: one period elapses, the flush listener counts the pass.
  struct Stepper : CLoopListener {
    emu::Platform *Platform;
    CUiManager *M;
    // Every pass uses up the flush request, so the listener sets it again to be called in the next
    // one. It also moves the clock by 1 ms, one period of the dialog; input polls do not move it,
    // so without this step no dialog would count down.
    void OnLoopEvent(UINT32, UINT32) override {
      Platform->AdvanceClock(10000);
      M->FlushRequest = 1;
    }
  } Step;
  Step.Platform = &P();
  Step.M = M;
  M->AddLoopListener(&Step, GuiLoopFlush, 0);
  // The first pass needs a request and an elapsed period from outside; from then on the stepper
  // supplies both.
  M->FlushRequest = 1;
  AdvanceMs(1);
  M->RunModalLoop();
  EXPECT_TRUE(Outer.InnerRan);
  EXPECT_EQ(Inner.PassesLeft, 0);
  EXPECT_EQ(Outer.PassesLeft, 0) << "the outer dialog ran until it closed itself";
  EXPECT_EQ(M->ModalQuit, 0) << "the quit flag of the finished loop is cleared";
  EXPECT_EQ(M->ModalDepth, 0u);
}

TEST_F(UiManagerTest, TheMainLoopClearsQuitOnceAndEndsAfterThePassThatSetsIt) {
  InitDriverLibrary();
  CUiManager *M = GetUiManager();
  struct Exit : CLoopListener {
    CUiManager *M;
    int Passes = 0;
    void OnLoopEvent(UINT32, UINT32) override {
      // Quit is set in the middle of the third pass. The loop looks at it after the pass, so
      // exactly three passes are counted.
      if (++Passes == 3) M->Quit = 1;
      M->FlushRequest = 1;
    }
  } Listener;
  Listener.M = M;
  M->AddLoopListener(&Listener, GuiLoopFlush, 0);
  M->FlushRequest = 1;
  // If the loop did not clear this before its first pass, it would end before the listener had
  // counted to three.
  M->Quit = 1;  // left over from an earlier run
  M->RunMainLoop();
  EXPECT_EQ(Listener.Passes, 3);
}

TEST_F(UiManagerTest, TheModalExitFlagEndsOneLoopAndIsClearedOnReturn) {
  InitDriverLibrary();
  CUiManager *M = GetUiManager();
  // The exit flag is set before the loop begins, and no listener would end the loop otherwise.
  // That the call returns at all shows that the flag is not cleared on entry, unlike Quit in the
  // main loop.
  ModalLoopExitFlag = 1;
  M->RunModalLoop();
  EXPECT_EQ(ModalLoopExitFlag, 0);
  EXPECT_EQ(M->ModalQuit, 0);
}

TEST_F(UiManagerTest, TheModalLoopSaysWhyItEndedAndLeavesModalDoneForTheDialog) {
  InitDriverLibrary();
  CUiManager *M = GetUiManager();
  // A listener that, on the third pass, sets the flag under test.
  struct Closer : CLoopListener {
    CUiManager *M;
    // The flag to raise on the third pass. Going through a pointer lets one listener try all three
    // ways of ending the loop.
    UINT8 *Flag = nullptr;
    int Passes = 0;
    void OnLoopEvent(UINT32, UINT32) override {
      if (++Passes == 3) *Flag = 1;
      M->FlushRequest = 1;
    }
  } Close;
  Close.M = M;
  M->AddLoopListener(&Close, GuiLoopFlush, 0);
  // Each way of closing is paired with the reason RunModalLoop must return for it. The quit and
  // exit flags are clear again after the loop, while ModalDone keeps its value.
  struct Case {
    UINT8 *Flag;
    GuiModalEnd Reason;
  } Cases[] = {{&M->ModalQuit, GuiModalEndQuit}, {&ModalLoopExitFlag, GuiModalEndExitFlag}, {&ModalDone, GuiModalEndDone}};
  for (const Case &C : Cases) {
    Close.Flag = C.Flag;
    Close.Passes = 0;
    ModalDone = 0;
    M->FlushRequest = 1;
    EXPECT_EQ(M->RunModalLoop(), C.Reason);
    EXPECT_EQ(Close.Passes, 3);
    EXPECT_EQ(ModalLoopExitFlag, 0);
    EXPECT_EQ(M->ModalQuit, 0);
  }
  EXPECT_EQ(ModalDone, 1) << "the list dialog reads it after the loop";
  // ModalDone is a global that the loop leaves set, so the test clears it for whatever runs next.
  ModalDone = 0;
}

// Nested list dialogs: the inner one ends by a choice (ModalDone) and its dialog reads the
// flag after its loop; the outer loop does not take that choice as its own and ends only
// on its own choice, in a later pass.
TEST_F(UiManagerTest, AChoiceThatEndsAnInnerModalLoopDoesNotEndTheOuterOne) {
  InitDriverLibrary();
  CUiManager *M = GetUiManager();
  struct Script : CLoopListener {
    CUiManager *M;
    int Pass = 0;          // passes of the outer loop
    int InnerPasses = 0;
    UINT32 InnerDepth = 0;
    GuiModalEnd InnerReason = GuiModalEndQuit;
    UINT8 DoneAfterInner = 0;
    // The listener is entered again while it still runs: the inner loop is started from inside its
    // second outer pass and broadcasts to the same table. ModalDepth tells the two apart, 1 for
    // the outer loop and 2 for the inner one.
    void OnLoopEvent(UINT32, UINT32) override {
      // Requested before any branch, so that whichever loop is running broadcasts again in its
      // next pass.
      M->FlushRequest = 1;
      if (M->ModalDepth == 2) {  // the inner dialog: a choice on its third pass
        if (++InnerPasses == 3) ModalDone = 1;
        return;
      }
      ++Pass;
      if (Pass == 2) {
        ModalDone = 0;  // the inner list dialog clears it before its loop
        InnerReason = M->RunModalLoop();
        // Back in the outer pass the depth must be 1 again. The outer loop then has to go on
        // through passes 3 and 4, although the inner choice was made with the same flag.
        InnerDepth = M->ModalDepth;
        DoneAfterInner = ModalDone;  // and reads it after
      } else if (Pass == 5) {
        ModalDone = 1;  // the outer dialog's own choice
      }
    }
  } Run;
  Run.M = M;
  M->AddLoopListener(&Run, GuiLoopFlush, 0);
  M->FlushRequest = 1;
  ModalDone = 0;
  EXPECT_EQ(M->RunModalLoop(), GuiModalEndDone);
  EXPECT_EQ(Run.InnerReason, GuiModalEndDone);
  EXPECT_EQ(Run.InnerPasses, 3);
  EXPECT_EQ(Run.DoneAfterInner, 1) << "the inner dialog reads its choice after its loop";
  EXPECT_EQ(Run.InnerDepth, 1u);
  EXPECT_EQ(Run.Pass, 5) << "the outer loop ran on until its own choice";
  EXPECT_EQ(ModalDone, 1) << "the outer dialog reads its own choice";
  EXPECT_EQ(M->ModalDepth, 0u);

  // Three deep: the middle loop ends by its own quit, the outer by its own choice.
  struct Deep : CLoopListener {
    CUiManager *M;
    int Outer = 0, Middle = 0, Inner = 0;
    // The depth selects the loop that is being passed. The first outer pass opens the middle loop,
    // whose first pass opens the inner one. The inner loop ends by choice in its pass 2, the
    // middle one quits in its pass 3, and the outer one makes its choice in its pass 3.
    void OnLoopEvent(UINT32, UINT32) override {
      M->FlushRequest = 1;
      switch (M->ModalDepth) {
        case 3:
          if (++Inner == 2) ModalDone = 1;
          break;
        case 2:
          ++Middle;
          if (Middle == 1) {
            ModalDone = 0;
            EXPECT_EQ(M->RunModalLoop(), GuiModalEndDone);
          } else if (Middle == 3) {
            M->ModalQuit = 1;
          }
          break;
        default:
          ++Outer;
          if (Outer == 1) {
            EXPECT_EQ(M->RunModalLoop(), GuiModalEndQuit);
          } else if (Outer == 3) {
            ModalDone = 1;
          }
      }
    }
  } Three;
  // Run listens to the same flush event and would react to the depths of the next part as well.
  // With it gone, Three alone steers the loops.
  M->RemoveLoopListener(&Run);
  Three.M = M;
  M->AddLoopListener(&Three, GuiLoopFlush, 0);
  M->FlushRequest = 1;
  ModalDone = 0;
  EXPECT_EQ(M->RunModalLoop(), GuiModalEndDone);
  EXPECT_EQ(Three.Inner, 2);
  EXPECT_EQ(Three.Middle, 3) << "the middle loop ended by its own quit, not the inner choice";
  EXPECT_EQ(Three.Outer, 3);
  EXPECT_EQ(M->ModalDepth, 0u);
  // Three is a local object, so its entry is taken out before it goes out of scope.
  M->RemoveLoopListener(&Three);
  ModalDone = 0;
}

// A GUI object that is also a periodic and loop callback, counting its calls in a record
// that outlives it.
struct Calls {
  int Timer = 0;
  int Periodic = 0;
  int Loop = 0;
  int Key = 0;
};
struct RegisteredWidget : CGuiObject, CPeriodicObject, CLoopListener, CKeyListener {
  // Points at a record outside the widget, so the counts can still be read after the widget is
  // destroyed.
  Calls *Seen;
  CGuiObject *ReleaseOnTimer = nullptr;  // another object this one's timer releases
  explicit RegisteredWidget(Calls *Record) : Seen(Record) {}
  void OnPeriodic() override {
    Seen->Timer++;
    if (ReleaseOnTimer != nullptr) {
      CGuiObject *Other = ReleaseOnTimer;
      // Cleared before the release, so that later ticks do not release the other object a second
      // time.
      ReleaseOnTimer = nullptr;
      Other->Release();
    }
  }
  void OnLoopEvent(UINT32, UINT32) override { Seen->Loop++; }
  void OnKey(ActionCode) override { Seen->Key++; }
  void Register(CView *, BOOLEAN) override {}
  void FocusFirst() override {}
  void Clear() override {}
  void SetFocus(CView *) override {}
  CView *FocusedView() override { return nullptr; }
};
// This helper is not a GUI object and cannot own its entry. The test therefore names the widget as
// owner when it registers the helper.
struct RegisteredPeriodic : CPeriodicObject {
  Calls *Seen;
  void OnPeriodic() override { Seen->Periodic++; }
};

// An object released while the timer manager runs its callbacks was still called (a freed
// object) when a later timer of its was due in the same tick.
TEST_F(UiManagerTest, AnObjectDestroyedWhileTheTimersRunIsNeverCalledAgain) {
  InitDriverLibrary();
  CTimerManager *T = GetTimerManager();
  Calls First, Second;
  // One reference remains after the creator's is dropped, so a single Release destroys the object.
  auto *Killer = GuiDropCreatorReference(GuiNew<RegisteredWidget>(&First));
  auto *Victim = GuiDropCreatorReference(GuiNew<RegisteredWidget>(&Second));
  ASSERT_NE(Killer, nullptr);
  ASSERT_NE(Victim, nullptr);
  Killer->ReleaseOnTimer = Victim;  // its last reference
  // The third argument names the owner of the timer. When the owner is destroyed its timers are
  // deactivated, which the test relies on for the second widget.
  ASSERT_EQ(T->AddCallbackTimer(Killer, 1, Killer), 0x80000000u);
  ASSERT_EQ(T->AddCallbackTimer(Victim, 1, Victim), 0x80000001u);
  // Called directly, so one tick runs without moving the clock. Both timers are due in it: the
  // first one releases the second widget, whose own timer must then be skipped in the same pass.
  T->OnPeriodic();
  EXPECT_EQ(First.Timer, 1);
  EXPECT_EQ(Second.Timer, 0) << "released before its timer came up";
  EXPECT_FALSE(T->CallbackTimers[1].Active);
  T->OnPeriodic();
  EXPECT_EQ(First.Timer, 2);
  // A stopped timer stays stopped; a handle that is none changes nothing.
  T->StopCallbackTimer(0x80000000u);
  // This is also the value that AddCallbackTimer returns when the table is full, so stopping a
  // refused timer has no effect.
  T->StopCallbackTimer(0xFFFFFFFFu);
  T->OnPeriodic();
  EXPECT_EQ(First.Timer, 2);
  Killer->Release();
}

TEST_F(UiManagerTest, DestroyingAnObjectRemovesEveryTimerAndListenerItRegistered) {
  InitDriverLibrary();
  CUiManager *M = GetUiManager();
  CTimerManager *T = GetTimerManager();
  Calls Seen;
  auto *Widget = GuiDropCreatorReference(GuiNew<RegisteredWidget>(&Seen));
  ASSERT_NE(Widget, nullptr);
  RegisteredPeriodic Helper;  // a periodic part of the widget, owned by it
  Helper.Seen = &Seen;
  ASSERT_NE(T->AddCallbackTimer(Widget, 1, Widget), 0xFFFFFFFFu);
  // The object to call and the owner differ here. The entry goes when the widget is destroyed,
  // although the helper itself is still alive.
  INT32 Periodic = M->AddPeriodic(&Helper, 1, Widget);
  ASSERT_GE(Periodic, 0);
  INT32 Loop = M->AddLoopListener(Widget, GuiLoopFlush, 0, Widget);
  ASSERT_GE(Loop, 0);
  INT32 Key = M->AddKeyListener(Widget, Widget);
  ASSERT_GE(Key, 0);
  // Registered entries run while the widget lives.
  M->Broadcast(GuiLoopFlush);
  T->OnPeriodic();
  AdvanceMs(5);
  M->RunPeriodicTimers();
  EXPECT_EQ(Seen.Loop, 1);
  EXPECT_GE(Seen.Timer, 1);
  EXPECT_EQ(Seen.Periodic, 5);  // five periods of 1 ms
  Widget->Release();
  // The record is cleared after the release, so the sum of zero below counts only calls made after
  // the widget was destroyed.
  Seen = Calls{};
  EXPECT_EQ(M->Periodic[Periodic].Object, nullptr);
  EXPECT_EQ(M->LoopListeners[Loop].Object, nullptr);
  EXPECT_EQ(M->KeyListeners[Key], nullptr);
  M->Broadcast(GuiLoopFlush);
  T->OnPeriodic();
  AdvanceMs(5);
  M->RunPeriodicTimers();
  EXPECT_EQ(Seen.Loop + Seen.Timer + Seen.Periodic + Seen.Key, 0);
  EXPECT_GE(T->PeriodicIndex, 0) << "the timer manager's own entry (no owner) stays";
  EXPECT_NE(M->Periodic[T->PeriodicIndex].Object, nullptr);
}

// A widget's callback that releases the widget itself finishes on a live object: the
// protector holds it until the call returns.
TEST_F(UiManagerTest, ALoopListenerThatReleasesItsOwnerFinishesOnALiveObject) {
  InitDriverLibrary();
  CUiManager *M = GetUiManager();
  struct SelfCloser : CGuiObject, CLoopListener {
    // The count lives outside the object, because the destructor writes to it and the test reads
    // it afterwards.
    int *Destroyed;
    int SeenCount = -1;
    void OnLoopEvent(UINT32, UINT32) override {
      Release();               // the view's reference: the last one outside the protector
      SeenCount = ReferenceCount;  // still readable
    }
    ~SelfCloser() override { (*Destroyed)++; }
  };
  int Destroyed = 0;
  auto *Object = GuiDropCreatorReference(GuiNew<SelfCloser>());
  ASSERT_NE(Object, nullptr);
  Object->Destroyed = &Destroyed;
  // Passing the object as its own owner ties the entry to its life and lets the broadcast hold a
  // reference during the call. The destructor therefore runs after OnLoopEvent has returned, and
  // the second broadcast finds no entry.
  M->AddLoopListener(Object, GuiLoopRepaint, 0, Object);
  M->Broadcast(GuiLoopRepaint);
  EXPECT_EQ(Destroyed, 1);
  M->Broadcast(GuiLoopRepaint);
  EXPECT_EQ(Destroyed, 1) << "its entry went with it";
}

TEST_F(UiManagerTest, OneKeyIsDispatchedPerPassAndNoneIsDropped) {
  CUiManager *M = ManagerWithKeyCodeInput();
  ASSERT_NE(M->KeyCodeInput, nullptr);
  RecordingKeyListener Keys;
  M->AddKeyListener(&Keys);
  ASSERT_TRUE(console_->QueueKeys("DOWN DOWN UP ESC"));
  // Three passes take three of the four keys. ESC stays queued until the direct poll, which
  // returns 0 for a key read; the poll after it finds the queue empty and returns -1.
  for (int I = 0; I < 3; I++) {
    M->MainLoopPass();
  }
  EXPECT_EQ(Keys.Actions, (std::vector<ActionCode>{ActionDown, ActionDown, ActionUp}));
  EXPECT_EQ(M->PollKeyboard(), 0);
  EXPECT_EQ(M->LastKey.ScanCode, SCAN_ESC);
  EXPECT_EQ(M->PollKeyboard(), -1);
  EXPECT_EQ(Keys.Actions.size(), 4u);
}

TEST_F(UiManagerTest, AConsoleThatArrivesAfterTheManagerIsStillRead) {
  InitDriverLibrary();
  CUiManager *M = GetUiManager();
  // With no console there is no key, and the manager keeps running. The input is looked up again
  // on a later poll, so the one installed below is found without a new manager.
  EXPECT_EQ(M->PollKeyboard(), -1);
  console_ = &P().AddTextConsole();
  emu::InstallKeyCodeInput(P(), *console_);
  ASSERT_TRUE(console_->QueueKeys("x"));
  EXPECT_EQ(M->PollKeyboard(), 0);
  EXPECT_NE(M->KeyCodeInput, nullptr);
  EXPECT_EQ(M->LastKey.UnicodeChar, u'x');
}

TEST_F(UiManagerTest, AToggleOnlyRecordCountsAsNoKey) {
  CUiManager *M = ManagerWithKeyCodeInput();
  RecordingKeyListener Keys;
  M->AddKeyListener(&Keys);
  // A record with neither scan code nor character, only the state of the Caps Lock toggle.
  EFI_KEY_DATA Toggle{};
  Toggle.KeyState.KeyToggleState = EFI_KEY_STATE_EXPOSED | EFI_CAPS_LOCK_ACTIVE | EFI_TOGGLE_STATE_VALID;
  console_->QueueKey(Toggle);
  EXPECT_EQ(M->PollKeyboard(), -1);
  // A toggle record now lies in front of a real key. One poll must pass over it and return the
  // "a", not report an empty queue.
  console_->QueueKey(Toggle);
  ASSERT_TRUE(console_->QueueKeys("a"));
  EXPECT_EQ(M->PollKeyboard(), 0);
  EXPECT_EQ(M->LastKey.UnicodeChar, u'a');
}

TEST_F(UiManagerTest, WithoutKeyCodeInputKeysComeFromSimpleTextInputEx) {
  // InstallKeyCodeInput is left out on purpose, so the manager has to fall back on the Simple Text
  // Input Ex protocol.
  console_ = &P().AddTextConsole();
  InitDriverLibrary();
  CUiManager *M = GetUiManager();
  EXPECT_EQ(M->KeyCodeInput, nullptr);
  ASSERT_NE(M->TextInputEx, nullptr);
  RecordingKeyListener Keys;
  M->AddKeyListener(&Keys);
  ASSERT_TRUE(console_->QueueKeys("shift+F10"));
  EXPECT_EQ(M->PollKeyboard(), 0);
  EXPECT_EQ(M->LastKey.ScanCode, SCAN_F10);
  // The shift state must come through with the scan code, since hot keys are matched with their
  // modifiers.
  EXPECT_NE(M->LastKey.ShiftState & EFI_LEFT_SHIFT_PRESSED, 0u);
  EXPECT_EQ(Keys.Actions.size(), 1u);
}

// The rows the setup pages would register: F10 counts in the first slot, F1 twice in the
// second.
static UINTN HotKeyRuns[2];
static VOID CountF10(VOID *, VOID *, VOID *) { HotKeyRuns[0]++; }
static VOID CountF1(VOID *, VOID *, VOID *) { HotKeyRuns[1]++; }
static const HotKeyEntry TestHotKeys[] = {
    {{SCAN_F1, 0, 0}, CountF1, 0},
    {{SCAN_F10, 0, 0}, CountF10, 0},
    {{SCAN_F1, 0, 0}, CountF1, 0},
};

TEST_F(UiManagerTest, HotKeysRunEveryMatchingRowOfTheRegisteredTableOnlyWithoutModifiers) {
  InitDriverLibrary();
  // The counters are static and outlast a test, so they start from zero here.
  HotKeyRuns[0] = HotKeyRuns[1] = 0;
  KeyStroke Key{};
  Key.ScanCode = SCAN_F10;
  EXPECT_FALSE(DispatchGuiHotkey(&Key)) << "no table registered: nothing runs";
  GuiSetHotKeyTable(TestHotKeys, 3);
  // The return value is false although the F10 row has run. It does not tell whether a row
  // matched; the counters do.
  EXPECT_FALSE(DispatchGuiHotkey(&Key));
  EXPECT_EQ(HotKeyRuns[0], 1u);
  Key.ShiftState = EFI_SHIFT_STATE_VALID | EFI_LEFT_SHIFT_PRESSED;
  DispatchGuiHotkey(&Key);
  EXPECT_EQ(HotKeyRuns[0], 1u) << "Shift+F10 matches no row";
  Key.ShiftState = EFI_SHIFT_STATE_VALID;
  DispatchGuiHotkey(&Key);
  EXPECT_EQ(HotKeyRuns[0], 2u) << "the valid bit alone is no modifier";
  Key.ScanCode = SCAN_F1;
  Key.ShiftState = 0;
  DispatchGuiHotkey(&Key);
  EXPECT_EQ(HotKeyRuns[1], 2u) << "two rows for one key both run";
  // A null table removes the registration whatever the count says, so the F1 rows do not run
  // again.
  GuiSetHotKeyTable(nullptr, 3);
  DispatchGuiHotkey(&Key);
  EXPECT_EQ(HotKeyRuns[1], 2u);
}

// A static counter, because the page-show handler takes no argument through which a test could
// pass its own.
static UINTN PageShows;
static VOID CountPageShow(VOID) { PageShows++; }

TEST_F(UiManagerTest, PageShowsAndPackageChangesWaitForTheMainLoop) {
  InitDriverLibrary();
  CUiManager *M = GetUiManager();
  PageShows = 0;
  MainPagesRefreshFlag = 1;
  M->MainLoopPass();
  EXPECT_EQ(MainPagesRefreshFlag, 0) << "without a page-show handler the flag is only cleared";
  GuiSetPageShowHandler(CountPageShow);
  MainPagesRefreshFlag = 1;
  // Marks the packages as changed without queueing a change, so the test looks only at when the
  // mark is consumed.
  ASSERT_EQ(MarkPackagesChangedWithEmptyQueue(), EFI_SUCCESS);
  // A dialog's pass must leave both marks alone. The main loop pass after it handles both at once.
  M->ModalLoopPass();
  EXPECT_EQ(PageShows, 0u) << "no page show inside a dialog";
  EXPECT_TRUE(PackagesChanged()) << "no package change inside a dialog";
  M->MainLoopPass();
  EXPECT_EQ(PageShows, 1u);
  EXPECT_EQ(MainPagesRefreshFlag, 0);
  EXPECT_FALSE(PackagesChanged());
}

// Two kinds the widget library would register; the constructors make a bare handler.
static CGuiObject *MakePlainWidget(CView *Parent) {
  CView *Own = CView::Create(Parent);
  CGuiObject *Object = GuiNew<CGuiObject>();
  if (Own == nullptr || Object == nullptr) {
    return nullptr;
  }
  // The view takes a reference of its own to the handler. Dropping the creator's reference then
  // leaves the view as the only holder, which is why the test expects a count of 1.
  Own->SetHandler(Object);
  return GuiDropCreatorReference(Object);
}
// The second row has a kind but no constructor. Looking up 1002 finds the row, while creating 1002
// returns null just like a kind that is not listed.
static const GuiWidgetFactoryRow TestFactory[] = {
    {1001, MakePlainWidget},
    {1002, nullptr},
};

TEST_F(UiManagerTest, TheWidgetFactoryMakesOnlyTheKindsOfTheRegisteredTable) {
  InitDriverLibrary();
  CView *Parent = CView::Create(nullptr);
  ASSERT_NE(Parent, nullptr);
  EXPECT_EQ(CreateGuiWidget(1001, Parent), nullptr) << "no table registered";
  GuiSetWidgetFactory(TestFactory, 2);
  CGuiObject *Widget = CreateGuiWidget(1001, Parent);
  ASSERT_NE(Widget, nullptr);
  EXPECT_EQ(Widget->GetView()->GetParent(), Parent);
  EXPECT_EQ(Widget->ReferenceCount, 1) << "it belongs to its view";
  EXPECT_EQ(CreateGuiWidget(1002, Parent), nullptr) << "a row without a constructor";
  EXPECT_EQ(CreateGuiWidget(2011, Parent), nullptr) << "a kind without a row";
  EXPECT_EQ(GuiFindWidgetFactoryRow(1002), &TestFactory[1]);
  // The reset removes the registered table, so even the kind that worked before is no longer
  // found.
  GuiRegistryReset();
  EXPECT_EQ(GuiFindWidgetFactoryRow(1001), nullptr);
  Parent->Release();
}

// A node that counts its updates and may mark another node from its update.
struct CountingNode : CUpdateNode {
  int Updates = 0;
  CUpdateNode *Chain = nullptr;
  void Update() override {
    Updates++;
    if (Chain != nullptr) Chain->MarkDirty();
  }
};

TEST_F(UiManagerTest, AFlushUpdatesEachMarkedNodeOnceAndCatchesNodesMarkedMeanwhile) {
  InitDriverLibrary();
  CountingNode *First = GuiNew<CountingNode>();
  CountingNode *Second = GuiNew<CountingNode>();  // the head: updated first
  Second->Chain = First;
  // Marked twice before the flush but updated once. Its update then marks First, and the same
  // flush must still reach that node before it clears Pending.
  Second->MarkDirty();
  Second->MarkDirty();
  GetUpdateList()->Flush();
  EXPECT_EQ(Second->Updates, 1);
  EXPECT_EQ(First->Updates, 1) << "marked during the other node's update, updated in the same flush";
  EXPECT_FALSE(GetUpdateList()->Pending);
  First->Release();
  Second->Release();
}

// A handler that counts its timer calls.
struct TimerHandler : CGuiObject {
  int Ticks = 0;
  UINT32 Argument = 0;
  void OnTimer(UINT32 A) override {
    Ticks++;
    Argument = A;
  }
};

TEST_F(UiManagerTest, ObjectTimersTickTheirViewEveryReload) {
  InitDriverLibrary();
  CUiManager *M = GetUiManager();
  CTimerManager *T = GetTimerManager();
  CView *View = CView::Create(nullptr);
  TimerHandler *Handler = GuiNew<TimerHandler>();
  View->SetHandler(GuiDropCreatorReference(Handler));
  // The entry is written straight into the table: active, aimed at the view, with a count and
  // reload of 3 ticks and 42 as the argument for OnTimer. Seven ticks give 7 / 3 = 2 calls and
  // leave one over.
  T->ObjectTimers[3] = UiObjectTimer{1, View, 3, 3, 42};
  for (int I = 0; I < 7; I++) {
    AdvanceMs(100);
    M->RunPeriodicTimers();
  }
  EXPECT_EQ(Handler->Ticks, 2);
  EXPECT_EQ(Handler->Argument, 42u);
  // The view holds the handler, so its counters are read before this release. Destroying the view
  // must also clear the timer entry that points at it.
  View->Release();
  EXPECT_FALSE(T->ObjectTimers[3].Active) << "a destroyed view's timer is deactivated";
  EXPECT_EQ(T->ObjectTimers[3].Target, nullptr);
  // Three more ticks would make the timer due again. With the entry deactivated, the run must not
  // touch the destroyed view.
  AdvanceMs(300);
  M->RunPeriodicTimers();
}

class PointerPollTest : public UiManagerTest {
 protected:
  void SetUp() override {
    UiManagerTest::SetUp();
    // The device is added before the driver library starts, and the UI's pointer is made from its
    // protocol for a 1024 by 768 screen. Both listeners are registered because wheel steps arrive
    // as key actions and the rest as pointer calls.
    P().AddPointerDevice();
    device_ = P().Pointer();
    M = ManagerWithKeyCodeInput();
    ASSERT_TRUE(CreateUiPointerDevice(device_->Protocol(), 1024, 768));
    M->AddKeyListener(&keys_);
    M->AddPointerListener(&pointer_);
  }
  emu::PointerDevice *device_ = nullptr;
  CUiManager *M = nullptr;
  RecordingKeyListener keys_;
  RecordingPointerListener pointer_;
};

TEST_F(PointerPollTest, PressMoveAndReleaseBecomeOneDownMovesAndOneUp) {
  // The primary button is still held in the second report, so that report gives a move and no
  // second press. The release comes with the third report, at an unchanged position.
  ASSERT_TRUE(device_->Script("10,10,primary 15,12,primary 15,12 15,12"));
  while (M->PollPointer() == 0) {
  }
  EXPECT_EQ(pointer_.Calls, (std::vector<std::string>{"down(10,10)", "move(15,12)", "up(15,12)", "move(15,12)"}));
  EXPECT_EQ(device_->MemberCalls(1), 5u) << "member 1 before every read (and at creation)";
}

TEST_F(PointerPollTest, AnUnchangedReportIsNotReady) {
  device_->SetCurrent(5, 5, 0);
  EXPECT_EQ(M->PollPointer(), 0);
  // The second poll finds the same position and buttons as the first. The device answers
  // EFI_NOT_READY, which the poll turns into -1.
  EXPECT_EQ(M->PollPointer(), -1);
  UiPointerReport R;
  EXPECT_EQ(M->PointerDevice->GetState(&R), EFI_NOT_READY);
}

TEST_F(PointerPollTest, TwoWheelNotchesGiveTwoDownActions) {
  // The two reports are identical, yet each wheel notch must count, so the rule for unchanged
  // reports must not swallow the second one. The actions go to the key listener and the pointer
  // listener stays empty.
  ASSERT_TRUE(device_->Script("20,20,wheeldown 20,20,wheeldown"));
  EXPECT_EQ(M->PollPointer(), 0);
  EXPECT_EQ(M->PollPointer(), 0);
  EXPECT_EQ(keys_.Actions, (std::vector<ActionCode>{ActionDown, ActionDown}));
  EXPECT_TRUE(pointer_.Calls.empty());
  ASSERT_TRUE(device_->Script("20,20,wheelup"));
  M->PollPointer();
  EXPECT_EQ(keys_.Actions.back(), ActionUp);
}

TEST_F(PointerPollTest, SecondaryAndTertiaryButtonsReachTheirOperations) {
  // The second report releases the secondary button and presses the primary one at the same place,
  // so a single report gives two calls, the press first. The tertiary button has only a press
  // call.
  ASSERT_TRUE(device_->Script("1,1,secondary 1,1,primary 2,2,tertiary 2,2"));
  while (M->PollPointer() == 0) {
  }
  EXPECT_EQ(pointer_.Calls, (std::vector<std::string>{"down2(1,1)", "down(1,1)", "up2(1,1)", "press3(2,2)",
                                                      "move(2,2)"}));
}

TEST_F(PointerPollTest, TheMainLoopEndsEachPassWithMemberTwentyButModalLoopsDoNot) {
  M->MainLoopPass();
  EXPECT_EQ(device_->MemberCalls(20), 1u);
  M->ModalLoopPass();
  // The count stays at the 1 left by the main loop pass, so the modal pass has not called member
  // 20.
  EXPECT_EQ(device_->MemberCalls(20), 1u);
}

}  // namespace

namespace {

// A handler that records the actions its view receives.
struct ActionHandler : CGuiObject {
  std::vector<ActionCode> Actions;
  BOOLEAN OnAction(ActionCode Action) override {
    Actions.push_back(Action);
    return TRUE;
  }
};

TEST_F(UiManagerTest, AKeyTravelsFromTheDeviceThroughTheFocusListToTheFocusedView) {
  CUiManager *M = ManagerWithKeyCodeInput();
  ASSERT_NE(GetPointerDispatcher(), nullptr);  // it creates the focus list
  CView *View = CView::Create(nullptr);
  ActionHandler *Handler = GuiNew<ActionHandler>();
  View->SetHandler(GuiDropCreatorReference(Handler));
  // The view is made focusable, then registered, then given the focus; the keys below reach its
  // handler only through that focus.
  View->SetFocusable(1);
  M->RegisterFocusable(View, TRUE);
  M->SetFocus(View);
  // Two keys need two passes, since each pass dispatches one. ENTER reaches the view as
  // ActionSelect.
  ASSERT_TRUE(console_->QueueKeys("DOWN ENTER"));
  M->MainLoopPass();
  EXPECT_EQ(Handler->Actions, (std::vector<ActionCode>{ActionDown}));
  M->MainLoopPass();
  EXPECT_EQ(Handler->Actions.back(), ActionSelect);
  // The focus is taken off the view before its release, so that the focus list is not left
  // pointing at it.
  M->ClearFocus();
  View->Release();
}

}  // namespace
