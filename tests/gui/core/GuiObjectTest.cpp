// The GUI object base: reference counting with its view, type tags, the bubbling defaults,
// the deferred-update nodes and the functors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/core/GuiObject.h"
#include "gui/core/UiManager.h"
#include "gui/core/View.h"
#include "tests/common/PlatformTest.h"

namespace {

struct PointerCall {
  std::string Name;
  INT32 X;
  INT32 Y;
  UINT32 State;
  CView *Target;
};

// A handler that takes pointer-downs and clicks and records them; it counts its own
// destruction through a flag the test owns.
class RecordingHandler : public CGuiObject {
 public:
  GUI_POOL_OBJECT
  explicit RecordingHandler(int *Destroyed) : DestroyedFlag(Destroyed) {}
  ~RecordingHandler() override {
    if (DestroyedFlag != nullptr) {
      (*DestroyedFlag)++;
    }
  }
  VOID OnPointerDown(INT32 X, INT32 Y, UINT32 State, CView *Target) override {
    Calls->push_back({"down", X, Y, State, Target});
  }
  VOID OnClick(INT32 X, INT32 Y, UINT32 State, CView *Target) override {
    Calls->push_back({"click", X, Y, State, Target});
  }
  int *DestroyedFlag;
  std::vector<PointerCall> *Calls = nullptr;
};

class GuiObjectTest : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    InitDriverLibrary();
  }
};

TEST_F(GuiObjectTest, IsKindOfComparesTagsByIdentityAndNeverMatchesWithoutATag) {
  CGuiObject *Plain = GuiNew<CGuiObject>();
  CGuiObject *Tagged = GuiNew<CGuiObject>();
  ASSERT_NE(Plain, nullptr);
  ASSERT_NE(Tagged, nullptr);
  Tagged->SetTypeTag(GuiTagPageContainer);
  static const CHAR16 SameText[] = u"CPageContainer";

  struct Case {
    CGuiObject *Object;
    const CHAR16 *Tag;
    BOOLEAN Expected;
  } Cases[] = {
      {Plain, nullptr, FALSE},
      {Plain, GuiTagPageContainer, FALSE},
      {Tagged, nullptr, FALSE},
      {Tagged, GuiTagPageContainer, TRUE},
      {Tagged, SameText, FALSE},  // equal text at another address
      {Tagged, GuiTagTreeNodeContainer, FALSE},
  };
  for (const Case &C : Cases) {
    EXPECT_EQ(C.Object->IsKindOf(C.Tag), C.Expected);
  }
  EXPECT_EQ(Tagged->GetTypeTag(), GuiTagPageContainer);
  Plain->Destroy(1);
  Tagged->Destroy(1);
}

TEST_F(GuiObjectTest, ANewObjectIsBornAtTwoAndDetachingWithoutAViewKeepsTheCount) {
  int Destroyed = 0;
  RecordingHandler *Object = GuiNew<RecordingHandler>(&Destroyed);
  ASSERT_NE(Object, nullptr);
  EXPECT_EQ(Object->ReferenceCount, 2);
  Object->AttachView(nullptr);
  EXPECT_EQ(Object->ReferenceCount, 2);
  GuiDropCreatorReference(Object);
  EXPECT_EQ(Object->ReferenceCount, 1);
  EXPECT_EQ(Destroyed, 0);
  Object->Release();
  EXPECT_EQ(Destroyed, 1);
}

TEST_F(GuiObjectTest, AnAttachedObjectIsDeletedExactlyWhenItsViewIsDestroyed) {
  int Destroyed = 0;
  CView *Parent = CView::Create(nullptr);
  CView *Child = CView::Create(Parent);
  RecordingHandler *Object = GuiDropCreatorReference(GuiNew<RecordingHandler>(&Destroyed));
  Child->SetHandler(Object);
  EXPECT_EQ(Object->GetView(), Child);
  EXPECT_EQ(Object->ReferenceCount, 1);

  // A holder's reference keeps it alive past the view.
  Object->AddReference();
  Parent->RemoveChild(Child);
  EXPECT_EQ(Destroyed, 0);
  EXPECT_EQ(Object->GetView(), nullptr);
  Object->Release();
  EXPECT_EQ(Destroyed, 1);

  // Without other holders the view's destruction deletes it.
  CView *Second = CView::Create(Parent);
  RecordingHandler *Other = GuiDropCreatorReference(GuiNew<RecordingHandler>(&Destroyed));
  Second->SetHandler(Other);
  Parent->Release();
  EXPECT_EQ(Destroyed, 2);
}

TEST_F(GuiObjectTest, APointerDownBubblesToTheNearestAncestorThatTakesItWithCoordinatesUnchanged) {
  std::vector<PointerCall> Calls;
  CView *Top = CView::Create(nullptr);
  CView *Middle = CView::Create(Top);    // a default handler: bubbles
  CView *Inner = CView::Create(Middle);  // no handler: bubbles
  CView *Leaf = CView::Create(Inner);    // a default handler
  RecordingHandler *Taker = GuiDropCreatorReference(GuiNew<RecordingHandler>(nullptr));
  Taker->Calls = &Calls;
  Top->SetHandler(Taker);
  Middle->SetHandler(GuiDropCreatorReference(GuiNew<CGuiObject>()));
  Leaf->SetHandler(GuiDropCreatorReference(GuiNew<CGuiObject>()));

  Leaf->PointerDown(3, -4, 0x21, Leaf);
  ASSERT_EQ(Calls.size(), 1u);
  EXPECT_EQ(Calls[0].Name, "down");
  EXPECT_EQ(Calls[0].X, 3);
  EXPECT_EQ(Calls[0].Y, -4);
  EXPECT_EQ(Calls[0].State, 0x21u);
  EXPECT_EQ(Calls[0].Target, Leaf);

  // A click on a view without handler stops there; a default handler passes it on.
  Inner->Click(1, 1, 0, Inner);
  EXPECT_EQ(Calls.size(), 1u);
  Leaf->Click(1, 2, 0, Leaf);
  ASSERT_EQ(Calls.size(), 1u);  // Leaf's default goes to Inner's Click, which has no handler
  Middle->Click(5, 6, 0, Middle);
  ASSERT_EQ(Calls.size(), 2u);
  EXPECT_EQ(Calls[1].Name, "click");
  Top->Release();
}

// A node that counts its updates and can mark another node from its update.
class CountingNode : public CUpdateNode {
 public:
  GUI_POOL_OBJECT
  VOID Update() override {
    Updates++;
    if (MarkOnUpdate != nullptr) {
      MarkOnUpdate->MarkDirty();
      MarkOnUpdate = nullptr;
    }
  }
  int Updates = 0;
  CUpdateNode *MarkOnUpdate = nullptr;
};

TEST_F(GuiObjectTest, UpdateNodesRunOncePerFlushAndNodesMarkedDuringAFlushRunInIt) {
  CountingNode *First = GuiNew<CountingNode>();
  CountingNode *Second = GuiNew<CountingNode>();
  CUpdateList *List = GetUpdateList();
  ASSERT_NE(List, nullptr);
  EXPECT_EQ(List->Head, Second);  // new nodes go to the head
  First->MarkDirty();
  First->MarkDirty();
  First->MarkDirty();
  EXPECT_EQ(First->Updates, 0);  // marking does no work
  List->Flush();
  EXPECT_EQ(First->Updates, 1);
  EXPECT_EQ(Second->Updates, 0);

  // Second is at the head, so it was walked before First marked it.
  First->MarkOnUpdate = Second;
  First->MarkDirty();
  List->Flush();
  EXPECT_EQ(First->Updates, 2);
  EXPECT_EQ(Second->Updates, 1);
  EXPECT_EQ(List->Pending, 0);

  First->Release();
  EXPECT_EQ(List->Head, Second);
  EXPECT_EQ(Second->Next, nullptr);
  Second->Release();
  EXPECT_EQ(List->Head, nullptr);
}

TEST_F(GuiObjectTest, AViewHoldsItsListenersAndReleasesThemWhenDestroyed) {
  CView *View = CView::Create(nullptr);
  CountingNode *Node = GuiNew<CountingNode>();
  View->AddListener(Node, ViewEventX);
  EXPECT_EQ(Node->ReferenceCount, 2);
  Node->Release();  // the creator's
  View->SetX(5);
  GetUpdateList()->Flush();
  EXPECT_EQ(Node->Updates, 1);
  View->Release();
  EXPECT_EQ(GetUpdateList()->Head, nullptr);  // the node went with the view
}

class CountingFunctor : public CFunctor {
 public:
  explicit CountingFunctor(CGuiObject *Owner, UINT64 *Sum) : CFunctor(Owner), Total(Sum) {}
  VOID Invoke(UINT64 A, UINT64 B, UINT64 C) override { *Total += A + B + C; }
  UINT64 *Total;
};

TEST_F(GuiObjectTest, AFunctorCallsThroughAndIsFreedAtItsLastRelease) {
  UINT64 Sum = 0;
  CGuiObject *Owner = GuiNew<CGuiObject>();
  CountingFunctor *Functor = GuiNew<CountingFunctor>(Owner, &Sum);
  ASSERT_NE(Functor, nullptr);
  EXPECT_EQ(Functor->ReferenceCount, 1);
  Functor->AddReference();
  Functor->Invoke(1, 2, 3);
  EXPECT_EQ(Sum, 6u);
  Functor->Release();
  Functor->Release();  // freed here; the fixture's leak check covers it
  Owner->Destroy(1);
}

}  // namespace
