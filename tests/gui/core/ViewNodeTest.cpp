// The view node: tree operations and reference counts, the geometry setters with their side
// effects, alignment, auto size, origins and listeners.
#include <gtest/gtest.h>

#include <vector>

#include "gui/core/Layout.h"
#include "gui/core/View.h"
#include "tests/gui/core/ViewTestScreen.h"
#include "tests/gui/core/ViewTreeDump.h"

namespace {

class CountingNode : public CUpdateNode {
 public:
  GUI_POOL_OBJECT
  VOID Update() override { Updates++; }
  int Updates = 0;
};

// A handler that notes geometry callbacks and its own destruction.
class GeometryHandler : public CGuiObject {
 public:
  GUI_POOL_OBJECT
  explicit GeometryHandler(std::vector<const char *> *Log) : Calls(Log) {}
  ~GeometryHandler() override { Calls->push_back("destroyed"); }
  VOID OnXChanged() override { Calls->push_back("x"); }
  VOID OnWidthChanged() override { Calls->push_back("width"); }
  std::vector<const char *> *Calls;
};

// A layout that records its calls.
class RecordingLayout : public CLayout {
 public:
  GUI_POOL_OBJECT
  RecordingLayout() { RefCount = 1; }
  VOID Relayout(CView *) override { Relayouts++; }
  VOID OnChildAdded(CView *, CView *) override { Added++; }
  VOID OnChildRemoved(CView *, CView *Child) override { Removed.push_back(Child); }
  int Relayouts = 0;
  int Added = 0;
  std::vector<CView *> Removed;
};

using ViewNodeTest = ViewScreenTest;

TEST_F(ViewNodeTest, AChildBelongsToItsParentAndIsDeletedByRemoveChild) {
  std::vector<const char *> Log;
  CView *Child = CView::Create(Root);
  EXPECT_EQ(Child->ReferenceCount, 1);
  EXPECT_EQ(Root->GetLastChild(), Child);
  Child->SetHandler(GuiDropCreatorReference(GuiNew<GeometryHandler>(&Log)));
  Root->RemoveChild(Child);
  ASSERT_FALSE(Log.empty());
  EXPECT_STREQ(Log.back(), "destroyed");
  EXPECT_EQ(Root->GetFirstChild(), nullptr);
}

TEST_F(ViewNodeTest, AViewAppendedToANewParentLeavesItsOldOneAndKeepsOneReference) {
  CView *A = Make(Root, 0, 0, 50, 50, 1);
  CView *B = Make(Root, 60, 0, 50, 50, 2);
  CView *Moved = Make(A, 5, 5, 10, 10, 3);
  RecordingLayout *Layout = GuiNew<RecordingLayout>();
  A->SetLayout(Layout);
  Layout->Release();

  EXPECT_EQ(B->AppendChild(Moved), Moved);
  EXPECT_EQ(A->GetFirstChild(), nullptr);
  EXPECT_EQ(B->GetFirstChild(), Moved);
  EXPECT_EQ(Moved->GetParent(), B);
  EXPECT_EQ(Moved->ReferenceCount, 1);
  EXPECT_EQ(Moved->GetScreenX(), 65);
  ASSERT_EQ(Layout->Removed.size(), 1u);
  EXPECT_EQ(Layout->Removed[0], Moved);

  // Appending it to its own parent again only moves it to the end; a cycle is refused.
  CView *Other = Make(B, 0, 0, 1, 1, 4);
  EXPECT_EQ(B->AppendChild(Moved), Moved);
  EXPECT_EQ(B->GetLastChild(), Moved);
  EXPECT_EQ(B->GetFirstChild(), Other);
  EXPECT_EQ(Moved->ReferenceCount, 1);
  EXPECT_EQ(Moved->AppendChild(B), nullptr);
  EXPECT_EQ(Moved->AppendChild(Moved), nullptr);
  EXPECT_EQ(B->GetParent(), Root);
  A->RemoveChild(Moved);  // not A's child: nothing
  EXPECT_EQ(Moved->GetParent(), B);
  EXPECT_EQ(Moved->ReferenceCount, 1);
}

TEST_F(ViewNodeTest, SetXWithTheSameValueInvalidatesAndNotifiesButLeavesTheParentAlone) {
  CView *Parent = Make(Root, 0, 0, 99, 40);
  CView *Child = Make(Parent, 10, 0, 20, 10);
  Parent->SetAutoWidth(1);
  Parent->SetWidth(99);  // not fitted until a child's geometry changes
  CountingNode *Node = GuiNew<CountingNode>();
  Child->AddListener(Node, ViewEventX);
  Node->Release();
  Settle();
  GetUpdateList()->Flush();

  Child->SetX(10);
  EXPECT_EQ(Parent->GetWidth(), 99);
  EXPECT_GT(Comp->DirtyCount, 0);
  GetUpdateList()->Flush();
  EXPECT_EQ(Node->Updates, 1);

  Child->SetX(12);
  EXPECT_EQ(Parent->GetWidth(), 32);  // fitted: 12 + 20
}

TEST_F(ViewNodeTest, SetWidthWithKeepInsideMovesTheViewBackInsideItsClippingAncestor) {
  CView *Clip = Make(Root, 20, 10, 100, 50);
  Clip->SetClipChildren(1);
  CView *Child = Make(Clip, 70, 5, 20, 10);
  Child->SetKeepInside(1);
  Child->SetWidth(50);  // would end 20 pixels past the right edge
  EXPECT_EQ(Child->GetX(), 50);
  EXPECT_EQ(Child->GetScreenX(), 70);
  Child->SetWidth(150);  // larger than the ancestor: aligned to its left edge
  EXPECT_EQ(Child->GetX(), 0);
}

TEST_F(ViewNodeTest, AlignmentPlacesAViewByModeAndMargin) {
  struct Case {
    INT32 Horizontal;
    INT32 Vertical;
    INT32 X;
    INT32 Y;
  } Cases[] = {
      {ViewAlignStart, ViewAlignStart, 4, 3},
      {ViewAlignCenter, ViewAlignCenter, 25, 14},  // (101 - 50) / 2 and (40 - 11) / 2, truncated
      {ViewAlignEnd, ViewAlignEnd, 47, 26},        // 101 - 4 - 50 and 40 - 3 - 11
      {ViewAlignNone, ViewAlignNone, 7, 8},
  };
  CView *Parent = Make(Root, 0, 0, 101, 40);
  for (const Case &C : Cases) {
    CView *V = Make(Parent, 7, 8, 50, 11);
    V->SetAlignMarginX(4);
    V->SetAlignMarginY(3);
    V->SetHorizontalAlign(C.Horizontal);
    V->SetVerticalAlign(C.Vertical);
    EXPECT_EQ(V->GetX(), C.X) << C.Horizontal;
    EXPECT_EQ(V->GetY(), C.Y) << C.Vertical;
  }
}

// A resize aligns again every aligned view under the view, however deep, wherever its
// branch was moved from, and none once its alignment is gone.
TEST_F(ViewNodeTest, AResizeRealignsTheAlignedViewsDeepInItsSubtreeAfterTheBranchMoves) {
  CView *First = Make(Root, 0, 0, 100, 40);
  CView *Second = Make(Root, 0, 50, 100, 40);
  CView *Branch = Make(First, 0, 0, 60, 20);
  CView *Middle = Make(Branch, 0, 0, 40, 10);
  CView *Plain = Make(Middle, 1, 1, 2, 2);
  CView *Centred = Make(Middle, 0, 0, 10, 4);
  Centred->SetHorizontalAlign(ViewAlignCenter);
  EXPECT_EQ(Centred->GetX(), 15);
  Centred->SetX(0);
  First->SetWidth(90);
  EXPECT_EQ(Centred->GetX(), 15) << "aligned again three levels down";
  Second->AppendChild(Branch);
  Centred->SetX(0);
  First->SetWidth(80);
  EXPECT_EQ(Centred->GetX(), 0) << "no longer under the view resized";
  Second->SetWidth(70);
  EXPECT_EQ(Centred->GetX(), 15) << "aligned under its new parent";
  Centred->SetVerticalAlign(ViewAlignEnd);
  Centred->SetHorizontalAlign(ViewAlignNone);
  Centred->SetX(0);
  Second->SetWidth(60);
  EXPECT_EQ(Centred->GetX(), 0) << "only the vertical alignment is left";
  EXPECT_EQ(Centred->GetY(), 6);
  Centred->SetVerticalAlign(ViewAlignNone);
  Centred->SetY(0);
  Second->SetWidth(50);
  EXPECT_EQ(Centred->GetY(), 0);
  EXPECT_EQ(Plain->GetX(), 1);
}

TEST_F(ViewNodeTest, FitToChildrenIgnoresHiddenChildrenAndPadsTheWidthOnly) {
  CView *Parent = Make(Root, 0, 0, 1, 1);
  Make(Parent, 10, 5, 30, 20);
  CView *Hidden = Make(Parent, 0, 0, 150, 90);
  Hidden->SetVisible(0);
  Parent->SetFitPaddingA(3);
  Parent->SetFitPaddingB(4);
  Parent->SetAutoSize(1);
  Parent->FitToChildren();
  EXPECT_EQ(Parent->GetWidth(), 47);
  EXPECT_EQ(Parent->GetHeight(), 25);
}

TEST_F(ViewNodeTest, AListenerHearsTheEventsThatShareABitWithItsMask) {
  CView *Parent = Make(Root, 0, 0, 100, 100);
  CView *V = Make(Parent, 0, 0, 10, 10);
  Make(Parent, 0, 0, 10, 10);
  CountingNode *Node = GuiNew<CountingNode>();
  V->AddListener(Node, ViewEventX | ViewEventY);
  Node->Release();
  struct Step {
    const char *Name;
    void (*Run)(CView *);
    int Updates;
  } Steps[] = {
      {"SetX", [](CView *W) { W->SetX(3); }, 1},
      {"SetY", [](CView *W) { W->SetY(3); }, 1},
      {"BringToFront", [](CView *W) { W->BringToFront(); }, 1},
      {"Relayout", [](CView *W) { W->Relayout(); }, 1},
      {"SetWidth", [](CView *W) { W->SetWidth(30); }, 0},
      {"SetHeight", [](CView *W) { W->SetHeight(30); }, 0},
  };
  for (const Step &S : Steps) {
    Node->Updates = 0;
    S.Run(V);
    GetUpdateList()->Flush();
    EXPECT_EQ(Node->Updates, S.Updates) << S.Name;
  }
  EXPECT_EQ(Parent->GetLastChild(), V);
}

TEST_F(ViewNodeTest, TheHundredAndFirstListenerGrowsTheArrayAndKeepsTheFirstHundred) {
  CView *V = Make(Root, 0, 0, 10, 10);
  std::vector<CountingNode *> Nodes;
  for (int I = 0; I < 101; I++) {
    CountingNode *N = GuiNew<CountingNode>();
    ASSERT_EQ(V->AddListener(N, ViewEventWidth), N);
    N->Release();
    Nodes.push_back(N);
  }
  EXPECT_EQ(V->ListenerCapacity, 200);
  EXPECT_EQ(V->ListenerCount, 101);
  for (int I = 0; I < 101; I++) {
    EXPECT_EQ(V->Listeners[I].Node, Nodes[I]);
  }
  V->RemoveListener(Nodes[50]);  // its reference is dropped: it is freed
  EXPECT_EQ(V->ListenerCount, 100);
  V->RemoveListener(Nodes[50]);  // no longer attached: nothing
  V->SetWidth(11);
  GetUpdateList()->Flush();
  EXPECT_EQ(Nodes[0]->Updates, 1);
  EXPECT_EQ(Nodes[100]->Updates, 1);
}

TEST_F(ViewNodeTest, SetLayoutTakesAReferenceAndNullReturnsTheCurrentOne) {
  CView *V = Make(Root, 0, 0, 10, 10);
  EXPECT_EQ(V->SetLayout(nullptr), nullptr);
  RecordingLayout *First = GuiNew<RecordingLayout>();
  EXPECT_EQ(V->SetLayout(First), First);
  EXPECT_EQ(First->RefCount, 2);
  EXPECT_EQ(First->Relayouts, 1);
  EXPECT_EQ(V->SetLayout(nullptr), First);
  EXPECT_EQ(First->RefCount, 2);
  EXPECT_EQ(First->Relayouts, 1);

  // A replacement releases the old layout's view reference.
  RecordingLayout *Second = GuiNew<RecordingLayout>();
  V->SetLayout(Second);
  EXPECT_EQ(First->RefCount, 1);
  First->Release();
  Second->Release();
  CView *Child = CView::Create(V);
  V->NotifyLayoutChildAdded(Child);
  EXPECT_EQ(Second->Added, 1);
}

TEST_F(ViewNodeTest, AChildTakesItsParentsChildOriginUnlessItKeepsItsOwn) {
  CView *Panel = Make(Root, 100, 50, 80, 40);
  CView *Anchor = Make(Root, 30, 20, 5, 5);
  Panel->SetChildOrigin(Anchor);
  CView *Follower = Make(Panel, 4, 6, 10, 10);
  EXPECT_EQ(Follower->GetOrigin(), Anchor);
  EXPECT_EQ(Follower->GetScreenX(), 34);
  EXPECT_EQ(Follower->GetScreenY(), 26);

  CView *Keeper = CView::Create(nullptr);
  Keeper->SetKeepOrigin(1);
  Keeper->SetX(4);
  Panel->AppendChild(Keeper);
  EXPECT_EQ(Keeper->GetOrigin(), Panel);
  EXPECT_EQ(Keeper->GetScreenX(), 104);
  Keeper->Release();  // the creator's reference; the panel keeps it

  // Moving the panel moves the children whose origin it is.
  Panel->SetX(110);
  EXPECT_EQ(Keeper->GetScreenX(), 114);
  EXPECT_EQ(Follower->GetScreenX(), 34);
}

// Only ancestors forgot a leaving subtree: a focus target, highlighted child or origin kept
// by a view of another branch went on pointing at the freed view.
TEST_F(ViewNodeTest, PointersFromAnywhereInTheTreeToAViewThatGoesAreCleared) {
  CView *Left = Make(Root, 0, 0, 100, 100);
  CView *Right = Make(Root, 200, 0, 100, 100);
  CView *Target = Make(Left, 10, 10, 20, 20);
  CView *Inner = Make(Target, 1, 1, 5, 5);
  CView *Placed = Make(Right, 4, 4, 10, 10);
  Right->SetFocusTarget(Inner);
  Right->SetHighlightedChild(Target);
  Right->SetChildOrigin(Target);
  Placed->SetOrigin(Target);
  Root->SetFocusTarget(Inner);
  Left->RemoveChild(Target);  // deletes Target and Inner
  EXPECT_EQ(Right->GetFocusTarget(), nullptr);
  EXPECT_EQ(Right->GetHighlightedChild(), nullptr);
  EXPECT_EQ(Right->GetChildOrigin(), nullptr);
  EXPECT_EQ(Placed->GetOrigin(), Right) << "placed from its parent again";
  EXPECT_EQ(Root->GetFocusTarget(), nullptr);
  // A view without parent that goes is forgotten by the screen's tree too.
  CView *Loose = CView::Create(nullptr);
  Right->SetFocusTarget(Loose);
  Loose->Release();
  EXPECT_EQ(Right->GetFocusTarget(), nullptr);
}

// A whole subtree torn down at once (deep and wide): every pointer from the rest of the
// tree and from the screen's into any of its views goes; a child held elsewhere outlives
// the teardown with its own pointers inside it kept and those into the freed part gone.
TEST_F(ViewNodeTest, TearingDownADeepAndWideSubtreeClearsEveryPointerIntoIt) {
  CView *Keep = Make(Root, 0, 0, 50, 50);
  CView *Other = CView::Create(nullptr);  // a tree of its own, off the screen
  CView *OtherChild = CView::Create(Other);
  for (int Way = 0; Way < 2; Way++) {
    CView *Top = Make(Root, 60, 0, 100, 100);
    std::vector<CView *> Views{Top};
    CView *Deep = Top;
    for (int Level = 0; Level < 40; Level++) {
      Deep = CView::Create(Deep);
      Views.push_back(Deep);
    }
    for (int I = 0; I < 60; I++) {
      CView *Row = CView::Create(Views[(size_t)I % 7]);
      Views.push_back(CView::Create(Row));
      Views.push_back(Row);
    }
    // A child held by someone else, with a pointer inside it and one into the freed part.
    CView *Held = CView::Create(Views[3]);
    CView *HeldInner = CView::Create(Held);
    Held->AddReference();
    Held->SetFocusTarget(HeldInner);
    Held->SetHighlightedChild(Deep);
    HeldInner->SetOrigin(Views[5]);
    Keep->SetFocusTarget(Deep);
    Keep->SetHighlightedChild(Views.back());
    Keep->SetChildOrigin(Views[20]);
    Root->SetFocusTarget(Views[30]);
    OtherChild->SetOrigin(Views[50]);
    Other->SetFocusTarget(Views[70]);
    Views[2]->SetFocusTarget(Held);  // inside the freed part: goes with it
    if (Way == 0) {
      Root->RemoveChild(Top);
    } else {
      Top->AddReference();
      Top->Release();  // the creator's extra reference: nothing goes
      Top->AddReference();
      Root->RemoveChild(Top);  // detached, still held
      Keep->SetFocusTarget(Deep);
      Top->Release();  // the teardown of a tree without parent
    }
    EXPECT_EQ(Keep->GetFocusTarget(), nullptr) << Way;
    EXPECT_EQ(Keep->GetHighlightedChild(), nullptr) << Way;
    EXPECT_EQ(Keep->GetChildOrigin(), nullptr) << Way;
    EXPECT_EQ(Root->GetFocusTarget(), nullptr) << Way;
    EXPECT_EQ(Other->GetFocusTarget(), Views[70]) << "another tree, not the screen's, is not walked";
    Other->SetFocusTarget(nullptr);
    OtherChild->SetOrigin(Other);
    EXPECT_EQ(Held->GetParent(), nullptr) << Way;
    EXPECT_EQ(Held->GetFocusTarget(), HeldInner) << Way;
    EXPECT_EQ(Held->GetHighlightedChild(), nullptr) << Way;
    EXPECT_EQ(HeldInner->GetOrigin(), Held) << "placed from its parent again";
    EXPECT_EQ(Held->Departing, 0) << Way;
    EXPECT_EQ(HeldInner->Departing, 0) << Way;
    Held->Release();
  }
  Other->Release();
}

TEST_F(ViewNodeTest, TheTreeDumpShowsIdsGeometryVisibilityAndFocus) {
  CView *Page = Make(Root, 10, 20, 100, 50, 7);
  CView *Row = Make(Page, 5, 5, 90, 10, 8);
  CView *Hidden = Make(Page, 5, 20, 90, 10, 9);
  Hidden->SetVisible(0);
  Root->SetId(1);
  EXPECT_EQ(DumpViewTree(Root, Row),
            "id=1 x=0 y=0 w=200 h=100 at=(0,0) visible=1\n"
            "  id=7 x=10 y=20 w=100 h=50 at=(10,20) visible=1\n"
            "    id=8 x=5 y=5 w=90 h=10 at=(15,25) visible=1 focus\n"
            "    id=9 x=5 y=20 w=90 h=10 at=(15,40) visible=0\n");
}

TEST_F(ViewNodeTest, DestroyingAViewReleasesLayoutChildrenHandlerAndListeners) {
  std::vector<const char *> Log;
  CView *V = CView::Create(nullptr);
  CView *Child = CView::Create(V);
  Child->SetHandler(GuiDropCreatorReference(GuiNew<GeometryHandler>(&Log)));
  RecordingLayout *Layout = GuiNew<RecordingLayout>();
  V->SetLayout(Layout);
  Layout->Release();
  CountingNode *Node = GuiNew<CountingNode>();
  V->AddListener(Node, ViewEventDirty);
  Node->Release();
  V->LockPixels();
  LastFocusedView = Child;
  V->Release();
  EXPECT_EQ(LastFocusedView, nullptr);
  ASSERT_FALSE(Log.empty());
  EXPECT_STREQ(Log.back(), "destroyed");
  // Everything was pool: the fixture's leak check fails the case otherwise.
}

// A move pushes the screen positions down the subtree; each dirty view that moved asks for
// its redraw, which still reaches its listeners and still takes a cache off the screen.
TEST_F(ViewNodeTest, ADirtyViewMovedWithItsParentIsStillHeardAndGivesUpItsCacheOffTheScreen) {
  CView *Parent = Make(Root, 0, 0, 100, 100);
  CView *Heard = Make(Parent, 0, 0, 10, 10);
  CView *Cached = Make(Parent, 20, 20, 10, 10);
  Cached->SetContentDirty(1);
  Cached->LockPixels();
  ASSERT_NE(Cached->GetCacheBitmap(), nullptr);
  CountingNode *Node = GuiNew<CountingNode>();
  Heard->AddListener(Node, ViewEventDirty);
  Node->Release();
  Heard->RequestRedraw();
  Cached->RequestRedraw();
  GetUpdateList()->Flush();
  ASSERT_EQ(Node->Updates, 1);
  Node->Updates = 0;
  // On the screen still: the listener hears the redraw, the cache stays.
  Parent->SetX(7);
  GetUpdateList()->Flush();
  EXPECT_EQ(Node->Updates, 1);
  EXPECT_NE(Cached->GetCacheBitmap(), nullptr);
  // Off the screen: the cache goes at once.
  Parent->SetY(5000);
  EXPECT_EQ(Cached->GetCacheBitmap(), nullptr);
  EXPECT_EQ(Heard->GetScreenX(), 7);
  EXPECT_EQ(Cached->GetScreenY(), 5020);
}

// A view that goes while it has a request recorded under the hold takes only its own along.
TEST_F(ViewNodeTest, ReleasingTheHoldRunsTheRequestsLeftAfterAViewWithOneWent) {
  CView *Kept = Make(Root, 0, 0, 50, 50);
  RecordingLayout *Layout = GuiNew<RecordingLayout>();
  Kept->SetLayout(Layout);
  Layout->Release();
  const int Before = Layout->Relayouts;
  CView::HoldLayouts();
  CView *Gone = Make(Root, 0, 0, 10, 10);
  Gone->Relayout();
  Kept->SetWidth(60);
  Root->RemoveChild(Gone);
  EXPECT_EQ(Layout->Relayouts, Before);
  CView::ReleaseLayouts(Root);
  EXPECT_EQ(Layout->Relayouts, Before + 1);
  EXPECT_EQ(Kept->LayoutPending, 0);
}

}  // namespace
