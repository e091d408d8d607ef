// The focus list: registration, focus moves with their notifications, the MoveFocus kinds,
// runs, and the routing of actions to the focused view and its ancestors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/core/FocusList.h"
#include "gui/core/UiManager.h"
#include "gui/core/View.h"
#include "tests/gui/core/ViewTestScreen.h"

namespace {

// Exercises the focus list through what views are told and through the order of its entries. Each
// test view made by Element carries a recorder that appends its view's id and the event to one log
// shared by the fixture, so the sequence across several views can be compared as a whole. A test
// registers views, moves the focus or sends keys, then checks the log, the focused view or the
// linked order. The recorder's consume flag decides whether an action stops at its view or travels
// on.
class FocusRecorder : public CGuiObject {
 public:
  GUI_POOL_OBJECT
  FocusRecorder(std::vector<std::string> *Log, BOOLEAN Consume) : Calls(Log), ConsumeActions(Consume) {}
  // Reads the id at the time of the call, so the recorder must already be attached to a view when
  // an event arrives.
  std::string Name() const { return std::to_string(View->GetId()); }
  VOID OnFocusIn() override { Calls->push_back(Name() + ":in"); }
  VOID OnFocusOut() override { Calls->push_back(Name() + ":out"); }
  BOOLEAN OnAction(ActionCode Action) override {
    Calls->push_back(Name() + ":action " + std::to_string(Action));
    return ConsumeActions;
  }
  std::vector<std::string> *Calls;
  BOOLEAN ConsumeActions;
};

class FocusListTest : public ViewScreenTest {
 protected:
  void SetUp() override {
    ViewScreenTest::SetUp();
    List = static_cast<CFocusList *>(CreateGuiFocusList());
    ASSERT_NE(List, nullptr);
  }
  void TearDown() override {
    // The destroy function takes the address of a base class pointer, and the address of List does
    // not convert to that, hence the local copy.
    CKeyListener *Listener = List;
    DestroyGuiFocusList(&Listener);
    ViewScreenTest::TearDown();
  }
  // A view with a recording handler under Parent (the root by default).
  CView *Element(UINT32 Id, CView *Parent = nullptr, BOOLEAN Consume = FALSE) {
    CView *V = Make(Parent != nullptr ? Parent : Root, 0, 0, 10, 10, Id);
    V->SetHandler(GuiDropCreatorReference(GuiNew<FocusRecorder>(&Log, Consume)));
    return V;
  }
  std::vector<UINT32> Order() {
    std::vector<UINT32> Ids;
    for (FocusEntry *E = List->Oldest; E != nullptr; E = E->Newer) {
      Ids.push_back(E->Element->GetId());
    }
    // The links agree in both directions.
    std::vector<UINT32> Back;
    for (FocusEntry *E = List->Newest; E != nullptr; E = E->Older) {
      // Inserting at the front turns the newest-to-oldest walk round, so both vectors match only
      // when the Older and Newer links describe the same order.
      Back.insert(Back.begin(), E->Element->GetId());
    }
    EXPECT_EQ(Ids, Back);
    return Ids;
  }
  CFocusList *List = nullptr;
  std::vector<std::string> Log;
};

TEST_F(FocusListTest, RegisteringTwiceUpdatesTheEntryAndFocusFirstTakesTheOldestEnabled) {
  CView *A = Element(1);
  CView *B = Element(2);
  CView *C = Element(3);
  FocusEntry *First = List->RegisterElement(A, TRUE);
  List->Register(B, TRUE);
  List->Register(C, TRUE);
  // Registering again returns the same entry and changes only its enabled state. View 1 keeps its
  // place as the oldest, but FocusFirst now passes over it and takes view 2.
  EXPECT_EQ(List->RegisterElement(A, FALSE), First);
  EXPECT_EQ(Order(), (std::vector<UINT32>{1, 2, 3}));
  EXPECT_EQ(List->RegisterElement(nullptr, TRUE), nullptr);
  List->FocusFirst();
  EXPECT_EQ(List->FocusedView(), B);
  // Enabled again in its old place, view 1 wins over view 2, and the log shows the focused view
  // told before the new one.
  List->Register(A, TRUE);
  List->FocusFirst();
  EXPECT_EQ(List->FocusedView(), A);
  std::vector<std::string> Expected = {"2:in", "2:out", "1:in"};
  EXPECT_EQ(Log, Expected);
}

TEST_F(FocusListTest, SetFocusNotifiesBothSidesAndIgnoresDisabledOrUnknownViews) {
  CView *A = Element(1);
  CView *B = Element(2);
  CView *Stranger = Element(3);
  List->Register(A, TRUE);
  List->Register(B, FALSE);
  List->SetFocus(A);
  List->SetFocus(B);         // disabled: the focus stays
  List->SetFocus(Stranger);  // not registered
  List->SetFocus(nullptr);
  EXPECT_EQ(List->FocusedView(), A);
  // Focusing the view that already has the focus is not skipped: it logs 1:out and then 1:in.
  List->SetFocus(A);  // again: out and in
  // B does not hold the focus, so dropping it logs nothing. Only the drop of A below adds 1:out.
  List->DropFocus(B);
  List->DropFocus(A);
  EXPECT_EQ(List->FocusedView(), nullptr);
  // With nothing focused this call also gives A the focus, which is the last 1:in of the expected
  // log.
  EXPECT_EQ(List->GetFocusedOrDefault()->Element, A);
  std::vector<std::string> Expected = {"1:in", "1:out", "1:in", "1:out", "1:in"};
  EXPECT_EQ(Log, Expected);
}

TEST_F(FocusListTest, MoveFocusFindsElementsByKindWithoutMovingTheFocus) {
  CView *A = Element(1);
  CView *B = Element(2);
  CView *C = Element(3);
  CView *D = Element(4);
  List->Register(A, FALSE);
  List->Register(B, TRUE);
  List->Register(C, TRUE);
  List->Register(D, FALSE);
  CView *Out = nullptr;
  // Older is relative to the focused entry, so without one there is no answer and the call fails.
  EXPECT_FALSE(List->MoveFocus(FocusMoveOlder, &Out));  // nothing focused
  List->SetFocus(C);
  struct Case {
    UINT8 Kind;
    CView *Expected;  // null: nothing written
  } Cases[] = {
      {FocusMoveOlder, B},  {FocusMoveNewer, nullptr},        {FocusMoveOldest, A},
      {FocusMoveNewest, D}, {FocusMoveNewestEnabled, C},      {FocusMoveOldestEnabled, B},
      {FocusMoveFocused, C}, {0, nullptr},                    {8, nullptr},
  };
  for (const Case &K : Cases) {
    // Out starts at a view that is not in the list, so a failed call that still wrote to it would
    // show.
    CView *Sentinel = Root;
    Out = Sentinel;
    EXPECT_EQ(List->MoveFocus(K.Kind, &Out), K.Expected != nullptr) << int(K.Kind);
    EXPECT_EQ(Out, K.Expected != nullptr ? K.Expected : Sentinel) << int(K.Kind);
  }
  List->SetFocus(B);
  Out = nullptr;
  // The search does not look beyond a disabled neighbour, and a failed move leaves the focus on B.
  EXPECT_FALSE(List->MoveFocus(FocusMoveOlder, &Out));  // A is disabled
  EXPECT_EQ(List->FocusedView(), B);
}

TEST_F(FocusListTest, KeysGoToTheFocusedViewThenItsAncestorsAndAreDroppedWhenNobodyTakesThem) {
  CView *Page = Element(1, nullptr, TRUE);
  // A view without a handler does not end the walk: the action goes on from Row through Group to
  // Page, which consumes it.
  CView *Group = Make(Page, 0, 0, 10, 10, 2);  // no handler
  CView *Row = Element(3, Group);
  List->Register(Row, TRUE);
  List->SetFocus(Row);
  // Drops the entry logged by SetFocus, so that only the key's own route is compared.
  Log.clear();
  List->OnKey(5);
  std::vector<std::string> Expected = {"3:action 5", "1:action 5"};
  EXPECT_EQ(Log, Expected);

  // Nobody consumes it: dropped after the root.
  CView *Lone = Element(4);
  List->Register(Lone, TRUE);
  List->SetFocus(Lone);
  Log.clear();
  List->OnKey(6);
  EXPECT_EQ(Log, (std::vector<std::string>{"4:action 6"}));

  // With nothing focused the compositor's current page view gets it.
  List->DropFocus(Lone);
  Comp->CurrentPageView = Page;
  Log.clear();
  List->OnKey(7);
  EXPECT_EQ(Log, (std::vector<std::string>{"1:action 7"}));
}

TEST_F(FocusListTest, AKeyRedirectSendsKeysToTheNextEntryThenToTheFocusedViewsAncestors) {
  CView *Page = Element(1);
  CView *Edit = Element(2, Page);
  CView *Panel = Element(3);
  List->Register(Edit, TRUE);
  List->Register(Panel, TRUE);
  // The focused Edit does not see the key itself. It goes to Panel, the next newer entry, and as
  // Panel does not consume it, on to Page, the parent of Edit.
  Edit->SetKeyRedirect(1);
  List->SetFocus(Edit);
  Log.clear();
  List->OnKey(9);
  std::vector<std::string> Expected = {"3:action 9", "1:action 9"};
  EXPECT_EQ(Log, Expected);
}

TEST_F(FocusListTest, ClearNotifiesTheFocusedViewUnlessTheMainLoopIsEnding) {
  CView *A = Element(1);
  List->Register(A, TRUE);
  List->SetFocus(A);
  List->Clear();
  EXPECT_EQ(List->Oldest, nullptr);
  EXPECT_EQ(List->FocusedView(), nullptr);
  List->Register(A, TRUE);
  List->SetFocus(A);
  // With Quit set, Clear empties the list without telling the focused view, so the log has no
  // second 1:out.
  GetUiManager()->Quit = 1;
  List->Clear();
  EXPECT_EQ(List->Newest, nullptr);
  std::vector<std::string> Expected = {"1:in", "1:out", "1:in"};
  EXPECT_EQ(Log, Expected);
}

TEST_F(FocusListTest, MoveRunReordersARunInPlace) {
  CView *V[5];
  for (UINT32 I = 0; I < 5; I++) {
    V[I] = Element(I + 1);
    List->Register(V[I], TRUE);
  }
  CView *Run[] = {V[3], V[1], V[2]};  // D, B, C
  // The run's members share places two to four. They are relinked there in the order of the array,
  // giving 1, 4, 2, 3, 5, with views 1 and 5 untouched.
  List->MoveRun(Run, 3);
  EXPECT_EQ(Order(), (std::vector<UINT32>{1, 4, 2, 3, 5}));
  // A run at both ends of the list.
  CView *All[] = {V[4], V[3], V[2], V[1], V[0]};
  // Here the run is the whole list, so Oldest and Newest have to change as well as the links
  // between entries.
  List->MoveRun(All, 5);
  EXPECT_EQ(Order(), (std::vector<UINT32>{5, 4, 3, 2, 1}));
  // Refused: an unregistered element, a repeated element.
  CView *Stranger = Element(9);
  CView *Bad[] = {V[0], Stranger};
  // A bad run is refused as a whole: the valid V[0] in it does not move either.
  List->MoveRun(Bad, 2);
  CView *Twice[] = {V[0], V[0]};
  List->MoveRun(Twice, 2);
  EXPECT_EQ(Order(), (std::vector<UINT32>{5, 4, 3, 2, 1}));
}

TEST_F(FocusListTest, InsertRunAndRemoveRunAddAndTakeBackEntriesAfterTheAnchor) {
  CView *A = Element(1);
  CView *B = Element(2);
  List->Register(A, TRUE);
  List->Register(B, TRUE);
  CView *Rows[] = {Element(10), Element(11), Element(12)};
  List->InsertRun(A, Rows, 3);
  EXPECT_EQ(Order(), (std::vector<UINT32>{1, 10, 11, 12, 2}));
  // An empty run and a null anchor both leave the list as it was.
  List->InsertRun(B, Rows, 0);
  List->InsertRun(nullptr, Rows, 3);
  EXPECT_EQ(Order(), (std::vector<UINT32>{1, 10, 11, 12, 2}));
  List->SetFocus(Rows[1]);
  // Taking out the entry that has the focus also clears the focus, so it cannot point at a removed
  // entry.
  List->RemoveRun(A, Rows, 3);
  EXPECT_EQ(Order(), (std::vector<UINT32>{1, 2}));
  EXPECT_EQ(List->FocusedView(), nullptr);
  List->RemoveRun(A, Rows, 3);  // twice: harmless
  EXPECT_EQ(Order(), (std::vector<UINT32>{1, 2}));
  // At the newest end the last new entry becomes the newest.
  List->InsertRun(B, Rows, 2);
  EXPECT_EQ(List->Newest->Element, Rows[1]);
  List->RemoveRun(B, Rows, 2);
  EXPECT_EQ(List->Newest->Element, B);
}

TEST_F(FocusListTest, ADestroyedViewLeavesTheList) {
  CView *A = Element(1);
  CView *B = Element(2);
  List->Register(A, TRUE);
  List->Register(B, TRUE);
  List->SetFocus(B);
  // Nothing here unregisters B: its destruction alone must take it off the list and clear the
  // focus.
  Root->RemoveChild(B);  // deletes it
  EXPECT_EQ(Order(), (std::vector<UINT32>{1}));
  EXPECT_EQ(List->FocusedView(), nullptr);
  List->OnKey(3);  // goes to no freed view (the sanitizer build checks)
}

}  // namespace
