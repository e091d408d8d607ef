// View events: hit testing, forwarding and bubbling, search by id, messages, focus
// navigation, the highlight and keeping a view inside its clipping ancestor.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/core/View.h"
#include "tests/gui/core/ViewTestScreen.h"

namespace {

// A handler that records what reaches it, by the view's id.
class Recorder : public CGuiObject {
 public:
  GUI_POOL_OBJECT
  Recorder(std::vector<std::string> *Log, BOOLEAN Consume) : Calls(Log), ConsumeActions(Consume) {}
  // The id is read at each call, so a recorder attached to no view logs as 0.
  std::string Name() const { return std::to_string(View != nullptr ? View->GetId() : 0); }
  // Logs the handler's own view and the target apart, since a press that bubbles up arrives at an
  // ancestor of the view that was hit.
  VOID OnPointerDown(INT32 X, INT32 Y, UINT32, CView *Target) override {
    Calls->push_back(Name() + ":down " + std::to_string(X) + "," + std::to_string(Y) + " target " +
                     std::to_string(Target->GetId()));
  }
  BOOLEAN OnAction(ActionCode Action) override {
    Calls->push_back(Name() + ":action " + std::to_string(Action));
    return ConsumeActions;
  }
  VOID OnMessage(UINT32 Code) override { Calls->push_back(Name() + ":message " + std::to_string(Code)); }
  VOID OnTimer(UINT32 Argument) override { Calls->push_back(Name() + ":timer " + std::to_string(Argument)); }
  VOID OnHighlightChanged() override {
    Calls->push_back(Name() + ":highlight " + std::to_string(View->GetHighlighted()));
  }
  // Not owned: the log must outlive the recorder's last callback.
  std::vector<std::string> *Calls;
  BOOLEAN ConsumeActions;
};

class ViewEventsTest : public ViewScreenTest {
 protected:
  // The creator's reference is dropped, so the recorder lives only as long as the view holds it;
  // the returned pointer is good no longer than that.
  Recorder *Handle(CView *V, BOOLEAN Consume = FALSE) {
    Recorder *R = GuiDropCreatorReference(GuiNew<Recorder>(&Log, Consume));
    V->SetHandler(R);
    return R;
  }
  // Shared by the recorders made through Handle, so the entries also show the order of calls
  // across views.
  std::vector<std::string> Log;
};

TEST_F(ViewEventsTest, APressOnAnInnerViewWithoutHandlerReachesTheWidget) {
  CView *Widget = Make(Root, 10, 10, 100, 30, 5);
  CView *Text = Make(Widget, 4, 4, 50, 20, 6);
  Handle(Widget);
  Widget->SetHitTestable(1);
  CView *Hit = Root->HitTest(20, 20, 0);
  ASSERT_EQ(Hit, Text);
  // Text lies at 10 + 4 = 14 on both axes, which makes the press 20 - 14 = 6. The widget receives
  // that same 6,6, not the 10,10 of its own coordinates, and Text as the target.
  Hit->PointerDown(20 - Hit->GetScreenX(), 20 - Hit->GetScreenY(), 0, Hit);
  ASSERT_EQ(Log.size(), 1u);
  EXPECT_EQ(Log[0], "5:down 6,6 target 6");
}

TEST_F(ViewEventsTest, HitTestingAsksForHitTestableViewsAndHonoursClipping) {
  CView *Below = Make(Root, 0, 0, 50, 50, 1);
  Below->SetHitTestable(1);
  CView *Cover = Make(Root, 0, 0, 50, 50, 2);  // on top, not hit-testable
  EXPECT_EQ(Root->HitTest(10, 10, 0), Cover);
  // A last argument of 1 passes over Cover and finds the hit-testable view beneath; 0 takes the
  // topmost view whatever its flag.
  EXPECT_EQ(Root->HitTest(10, 10, 1), Below);
  EXPECT_EQ(Root->HitTest(300, 10, 0), nullptr);

  CView *Clip = Make(Root, 100, 0, 40, 40, 3);
  CView *Out = Make(Clip, 30, 30, 40, 40, 4);  // sticks out to (170, 70)
  // Clip covers x 100 to 140 and y 0 to 40, so this point is outside it; a parent that does not
  // clip must not stop the search for its children.
  EXPECT_EQ(Root->HitTest(150, 50, 0), Out);
  Clip->SetClipChildren(1);
  EXPECT_EQ(Root->HitTest(150, 50, 0), Root);
  // Inside both Clip and Out, so clipping leaves this part of Out reachable.
  EXPECT_EQ(Root->HitTest(135, 35, 0), Out);
  Out->SetVisible(0);
  EXPECT_EQ(Root->HitTest(135, 35, 0), Clip);
}

TEST_F(ViewEventsTest, FindByIdSearchesPreOrderAndFindsTheViewItselfFirst) {
  Root->SetId(9);
  CView *A = Make(Root, 0, 0, 1, 1, 9);
  CView *B = Make(Root, 0, 0, 1, 1, 2);
  CView *Deep = Make(A, 0, 0, 1, 1, 2);
  EXPECT_EQ(Root->FindById(9), Root);
  EXPECT_EQ(A->FindById(9), A);
  EXPECT_EQ(Root->FindById(2), Deep);  // A's subtree comes before B
  EXPECT_EQ(B->FindById(2), B);
  EXPECT_EQ(Root->FindById(77), nullptr);
}

TEST_F(ViewEventsTest, MessagesGoToTheHandlerTheSubtreeOrTheNearestAncestorWithOne) {
  CView *Page = Make(Root, 0, 0, 10, 10, 1);
  CView *Bare = Make(Page, 0, 0, 10, 10, 2);
  CView *Leaf = Make(Bare, 0, 0, 10, 10, 3);
  Handle(Page);
  Handle(Leaf);
  // Leaf has a handler itself but is not told: the search starts at its parent, passes Bare and
  // ends at Page.
  Leaf->PostMessageUp(40);
  // A broadcast includes the view it starts from and goes on below Bare, although Bare has no
  // handler.
  Page->BroadcastMessage(41);
  Bare->SendMessage(42);  // no handler: nothing
  Leaf->Tick(7);
  // The expected log has no action entry, so Bare answers FALSE without asking Page or Leaf.
  EXPECT_FALSE(Bare->OnAction(3));
  std::vector<std::string> Expected = {"1:message 40", "1:message 41", "3:message 41", "3:timer 7"};
  EXPECT_EQ(Log, Expected);
}

TEST_F(ViewEventsTest, FocusNavigationSkipsHiddenSubtreesViewsWithoutHandlerAndFollowsFocusTargets) {
  CView *Hidden = Make(Root, 0, 0, 10, 10, 1);
  CView *InHidden = Make(Hidden, 0, 0, 10, 10, 2);
  Handle(InHidden);
  InHidden->SetFocusable(1);
  InHidden->SetNavigable(1);
  // InHidden meets each condition for focus itself; only its parent's visibility rules it out.
  Hidden->SetVisible(0);
  CView *NoHandler = Make(Root, 0, 0, 10, 10, 3);
  NoHandler->SetFocusable(1);
  NoHandler->SetNavigable(1);
  CView *Grayed = Make(Root, 0, 0, 10, 10, 4);
  Handle(Grayed);
  Grayed->SetFocusable(1);  // not navigable
  CView *Container = Make(Root, 0, 0, 10, 10, 5);
  CView *First = Make(Container, 0, 0, 10, 10, 6);
  CView *Last = Make(Container, 0, 0, 10, 10, 7);
  for (CView *V : {First, Last}) {
    Handle(V);
    V->SetFocusable(1);
    V->SetNavigable(1);
  }
  // Passes NoHandler and Grayed, then descends into Container, which cannot take the focus itself.
  EXPECT_EQ(CView::FindNextFocusable(Hidden), First);
  // The subtree of the starting view counts too and is searched from its end, so Last comes before
  // First.
  EXPECT_EQ(CView::FindPrevFocusable(Container), Last);
  // Nothing before Grayed qualifies, and the search does not wrap round to Last.
  EXPECT_EQ(CView::FindPrevFocusable(Grayed), nullptr);

  // A focus target is searched before the children.
  CView *Elsewhere = Make(Root, 0, 0, 10, 10, 8);
  Handle(Elsewhere);
  Elsewhere->SetFocusable(1);
  Elsewhere->SetNavigable(1);
  Container->SetFocusTarget(Elsewhere);
  // First and Last still qualify, so without the focus target the answer would be First.
  EXPECT_EQ(CView::FindNextFocusable(Container), Elsewhere);
  // A focus target that leads back to itself ends.
  CView *Loop = Make(Root, 0, 0, 10, 10, 9);
  Loop->SetFocusTarget(Loop);
  EXPECT_EQ(CView::FindNextFocusable(Loop), nullptr);
}

TEST_F(ViewEventsTest, UpdateHighlightMovesTheFlagToTheEndOfTheFocusTargetChain) {
  CView *List = Make(Root, 0, 0, 10, 10, 1);
  CView *Row = Make(List, 0, 0, 10, 10, 2);
  CView *Cell = Make(Row, 0, 0, 10, 10, 3);
  // Only Cell records, so a flag set on Row along the way would not show in the log; the checks
  // look at the end of the chain.
  Handle(Cell);
  List->UpdateHighlight();  // not tracking: nothing
  EXPECT_EQ(List->GetHighlightedChild(), nullptr);
  List->SetTrackHighlight(1);
  List->SetFocusTarget(Row);
  Row->SetFocusTarget(Cell);
  List->UpdateHighlight();
  EXPECT_EQ(List->GetHighlightedChild(), Cell);
  EXPECT_EQ(Cell->GetHighlighted(), 1);
  List->SetFocusTarget(nullptr);
  List->UpdateHighlight();  // without a focus target it only clears
  EXPECT_EQ(List->GetHighlightedChild(), nullptr);
  EXPECT_EQ(Cell->GetHighlighted(), 0);
  std::vector<std::string> Expected = {"3:highlight 1", "3:highlight 0"};
  EXPECT_EQ(Log, Expected);

  // A row that leaves the tree is no longer any container's focus target or highlight.
  List->SetFocusTarget(Row);
  // Row still has Cell as its focus target, so restoring the first link is enough to highlight
  // Cell again.
  List->UpdateHighlight();
  EXPECT_EQ(List->GetHighlightedChild(), Cell);
  // The highlighted view is Cell, not Row, so the clearing has to cover the whole leaving subtree.
  // Row and Cell are deleted here and must not be used below.
  List->RemoveChild(Row);
  EXPECT_EQ(List->GetFocusTarget(), nullptr);
  EXPECT_EQ(List->GetHighlightedChild(), nullptr);
  EXPECT_EQ(CView::FindNextFocusable(List), nullptr);
}

TEST_F(ViewEventsTest, KeepInsideMovesAViewBackIntoItsClippingAncestor) {
  struct Case {
    // Positions are relative to the clipping parent: in the first case 100 - 40 = 60, wherever
    // Clip itself lies.
    INT32 X, Y, W, H;
    INT32 ExpectX, ExpectY;
  } Cases[] = {
      {80, 10, 40, 10, 60, 10},  // 20 past the right edge: 20 to the left
      {-5, -7, 10, 10, 0, 0},    // past the top left
      {10, 45, 10, 10, 10, 40},  // past the bottom
      {10, 10, 10, 10, 10, 10},  // inside: unchanged
  };
  // Placed away from the origin, so that mixing up screen and parent coordinates would show in the
  // results.
  CView *Clip = Make(Root, 50, 20, 100, 50, 1);
  Clip->SetClipChildren(1);
  for (const Case &C : Cases) {
    CView *V = Make(Clip, C.X, C.Y, C.W, C.H);
    EXPECT_EQ(V->FindClipAncestor(), Clip);
    V->KeepInsideClipAncestor();
    EXPECT_EQ(V->GetX(), C.ExpectX);
    EXPECT_EQ(V->GetY(), C.ExpectY);
  }
  // Without a clipping ancestor the screen root bounds it.
  CView *Free = Make(Root, 190, 0, 20, 10);
  EXPECT_EQ(Free->FindClipAncestor(), Root);
  Free->KeepInsideClipAncestor();
  // The root is 200 wide, so a view of 20 ends at its right edge when x is 180.
  EXPECT_EQ(Free->GetX(), 180);
}

}  // namespace
