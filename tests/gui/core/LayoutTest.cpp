// The five layouts on real views: placement rules, extents, drag-to-reorder and item
// arrays that follow the children.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "gui/core/Layout.h"
#include "gui/core/UiManager.h"
#include "gui/core/View.h"
#include "tests/common/PlatformTest.h"

namespace {

// Hangs small view trees under one 300 x 400 parent, gives that parent a layout and checks the
// coordinates the layout writes into the children. Placement follows at once from adding, sizing
// or hiding a child, while the drag tests call Flush before they look at what the drag rules did.
// Attach hands the layout over to the parent, so a layout pointer is good only while parent_ holds
// it. The closing tests count layout passes and compare a tree built with layouts held against the
// same tree built live.
class LayoutTest : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    InitDriverLibrary();
    parent_ = CView::Create(nullptr);
    parent_->SetWidth(300);
    parent_->SetHeight(400);
  }
  void TearDown() override {
    parent_->Release();
    PlatformTest::TearDown();
  }
  // A child added the way containers add them: built under the parent, then the layout told.
  CView *Add(INT32 W, INT32 H) {
    CView *C = CView::Create(parent_);
    C->SetWidth(W);
    C->SetHeight(H);
    parent_->NotifyLayoutChildAdded(C);
    return C;
  }
  template <class T>
  T *Attach(T *Layout) {
    parent_->SetLayout(Layout);
    Layout->Release();  // the view holds it
    return Layout;
  }
  static std::pair<INT32, INT32> At(CView *V) { return {V->GetX(), V->GetY()}; }
  void Flush() { GetUpdateList()->Flush(); }
  CView *parent_ = nullptr;
};

TEST_F(LayoutTest, ATreeLayoutIndentsRowsAndRecordsTheirExtent) {
  CTreeLayout *L = Attach(CreateTreeLayout());
  L->SetParam3(10);
  L->SetParam4(5);
  L->SetParam6(4);
  CView *A = Add(50, 20), *B = Add(50, 20), *C = Add(50, 20);
  // Each row starts a height and a gap of 4 below the last: 5, then 5 + 20 + 4 = 29, then 53. The
  // extent is the last bottom, 73, plus 5 again.
  EXPECT_EQ(At(A), std::make_pair(30, 5));
  EXPECT_EQ(At(B), std::make_pair(30, 29));
  EXPECT_EQ(At(C), std::make_pair(30, 53));
  EXPECT_EQ(L->Extent, 78);
  EXPECT_EQ(L->ChildCount, 3);
  B->SetVisible(0);
  EXPECT_EQ(At(C), std::make_pair(30, 29)) << "a hidden row takes no room";
  EXPECT_EQ(At(B), std::make_pair(30, 29)) << "and keeps its place";
}

TEST_F(LayoutTest, ALinearLayoutSkipsHiddenAndExcludedChildren) {
  CLinearLayout *L = Attach(CreateLinearLayout());
  L->SetParam7(1);
  L->SetParam8(3);
  L->SetParam9(2);
  // The line runs along y from 3 with a gap of 2, so B first lands on 3 + 10 + 2 = 15. C, added
  // once B is hidden, takes 15 too, and its exclusion then frees that place for D.
  CView *A = Add(10, 10), *B = Add(10, 10);
  B->SetX(77);
  B->SetVisible(0);
  CView *C = Add(10, 10);
  C->SetExcludeFromLayout(1);
  C->SetY(200);
  CView *D = Add(10, 10);
  EXPECT_EQ(A->GetY(), 3);
  EXPECT_EQ(B->GetY(), 15) << "hidden: keeps its old position";
  EXPECT_EQ(B->GetX(), 77) << "the other coordinate is left alone";
  EXPECT_EQ(C->GetY(), 200);
  EXPECT_EQ(D->GetY(), 15);
}

TEST_F(LayoutTest, AFlowLayoutWrapsWhenTheNextChildWouldPassTheWidth) {
  CFlowLayout *L = Attach(CreateFlowLayout());
  L->SetParam5(10);
  L->SetParam6(10);
  // A covers x 0 to 100 and B 110 to 210. C would end at 320, past 300, so it wraps to y = 40 +
  // 10, counted from B's height.
  CView *A = Add(100, 30), *B = Add(100, 40), *C = Add(100, 30);
  EXPECT_EQ(At(A), std::make_pair(0, 0));
  EXPECT_EQ(At(B), std::make_pair(110, 0));
  EXPECT_EQ(At(C), std::make_pair(0, 50)) << "a second row below the tallest child";
  EXPECT_TRUE(A->GetHitTestable());
  EXPECT_TRUE(A->GetExcludeFromLayout());
}

TEST_F(LayoutTest, APlacementLayoutPutsAChildBesideAnObstacle) {
  CPlacementLayout *L = Attach(CreatePlacementLayout());
  EXPECT_EQ(L->Extent, 0) << "empty after the first pass";
  L->SetParam5(5);
  L->SetParam6(5);
  // Built by hand instead of with Add, because the exclusion must be set before the layout hears
  // of the child and places it.
  CView *Obstacle = CView::Create(parent_);
  Obstacle->SetWidth(100);
  Obstacle->SetHeight(100);
  Obstacle->SetExcludeFromLayout(1);
  parent_->NotifyLayoutChildAdded(Obstacle);
  CView *A = Add(50, 50);
  EXPECT_EQ(At(A), std::make_pair(105, 0));
  // Beside the obstacle B would span 105 to 305, over the 300 available.
  CView *B = Add(200, 50);
  EXPECT_EQ(At(B), std::make_pair(0, 105)) << "too wide beside it: below the obstacle";
  EXPECT_EQ(At(Obstacle), std::make_pair(0, 0));
}

TEST_F(LayoutTest, APlacementLayoutFromTheBottomRightFillsLeftwards) {
  CPlacementLayout *L = Attach(CreatePlacementLayout());
  L->Mode = 3;
  // Places are given from the last child to the first: B at 300 - 10 - 50 = 240, then A at 240 -
  // 15 - 50 = 175. The 10 and 15 are defaults, as no setter is called.
  CView *A = Add(50, 50), *B = Add(50, 50);
  parent_->Relayout();
  EXPECT_EQ(At(B), std::make_pair(300 - 10 - 50, 350)) << "the last child takes the corner";
  EXPECT_EQ(At(A), std::make_pair(240 - 50 - 15, 350));
}

TEST_F(LayoutTest, AGridLayoutReportsItsContentSizeAndItsOrder) {
  CGridLayout *L = Attach(CreateGridLayout());
  EXPECT_EQ(L->ContentWidth, 0) << "a horizontal line without cells";
  EXPECT_EQ(L->ContentHeight, -1) << "not measured yet";
  L->SetParam7(1);
  L->SetParam8(4);
  L->SetParam9(6);
  CView *A = Add(80, 20), *B = Add(80, 30);
  A->SetId(11);
  B->SetId(22);
  parent_->Relayout();
  EXPECT_EQ(A->GetY(), 4);
  EXPECT_EQ(B->GetY(), 30);
  // B ends at 60. Without the leading margin that is 56 of cells and gap, and a margin of 4 at
  // both ends makes 64.
  EXPECT_EQ(L->ContentHeight, 60 - 4 + 8);
  A->SetY(100);  // dragged below B
  L->ArrangeById();
  ASSERT_EQ(L->OrderCount, 2);
  EXPECT_EQ(L->OrderIds[0], 22);
  EXPECT_EQ(L->OrderIds[1], 11);
}

TEST_F(LayoutTest, DraggingAFlowChildPastHalfItsWidthSwapsItWithItsNeighbour) {
  CFlowLayout *L = Attach(CreateFlowLayout());
  L->SetParam5(10);
  CView *A = Add(100, 30), *B = Add(100, 30);
  Flush();
  // Coming to the front marks a child as dragged: after the flush Tracked names it and its place
  // is stored as its home, so this has to precede the first SetX.
  A->BringToFront();  // a pressed child is brought to the top
  Flush();
  ASSERT_EQ(L->Tracked, A);
  EXPECT_EQ(L->HomeX, 0);
  A->SetX(60);  // dragged right by more than half its width
  Flush();
  EXPECT_EQ(A->GetX(), 110) << "the dragged child takes the neighbour's place";
  EXPECT_EQ(B->GetX(), 0) << "the neighbour takes the dragged child's home";
  EXPECT_EQ(L->HomeX, 110) << "the new home is the neighbour's old place";
  EXPECT_EQ(L->Swapped, 0);
  A->SetX(-20);
  Flush();
  EXPECT_EQ(A->GetX(), 0) << "kept inside the container";
}

TEST_F(LayoutTest, ADraggedGridCellKeepsItsColumnStaysInsideAndSwapsAlongTheLine) {
  CGridLayout *L = Attach(CreateGridLayout());
  L->SetParam7(1);  // vertical
  L->SetParam8(4);
  L->SetParam9(6);
  CView *A = Add(80, 20), *B = Add(80, 30);
  parent_->Relayout();
  A->BringToFront();
  Flush();
  ASSERT_EQ(L->Tracked, A);
  ASSERT_EQ(L->HomeY, 4);
  A->SetX(50);
  Flush();
  EXPECT_EQ(A->GetX(), 0) << "across the line the cell keeps its home";
  A->SetY(-10);
  Flush();
  EXPECT_EQ(A->GetY(), 4) << "not above the margin";
  // A's lower edge reaches 35 + 20 = 55, beyond B's middle at 30 + 15 = 45, so the cells trade
  // their y values, 4 and 30.
  A->SetY(35);  // past half the neighbour
  Flush();
  EXPECT_EQ(A->GetY(), 30);
  EXPECT_EQ(B->GetY(), 4);
  EXPECT_EQ(L->HomeY, 30);
  A->SetY(500);  // nothing left to pass below
  Flush();
  EXPECT_EQ(A->GetY(), 400 - 4 - 20) << "not below the container less the margin";
  EXPECT_EQ(B->GetY(), 4);
}

TEST_F(LayoutTest, AFlowChildDraggedUpOrDownOnlyStaysInsideTheMargins) {
  CFlowLayout *L = Attach(CreateFlowLayout());
  L->SetParam4(8);  // top margin
  CView *A = Add(100, 30), *B = Add(100, 30);
  Flush();
  A->BringToFront();
  Flush();
  A->SetY(-20);
  Flush();
  EXPECT_EQ(A->GetY(), 8);
  // The margin applies at the bottom as well, so y is held between 8 and 400 - 8 - 30 = 362.
  A->SetY(390);
  Flush();
  EXPECT_EQ(A->GetY(), 400 - 8 - 30);
  EXPECT_EQ(B->GetY(), 8) << "no swap along y";
  EXPECT_EQ(L->HomeY, 8);
}

TEST_F(LayoutTest, ItemArraysDropRemovedChildrenAndApplyRelinksOnlyTheCurrentOnes) {
  CLinearLayout *L = Attach(CreateLinearLayout());
  L->Apply(parent_);  // an empty array changes nothing
  EXPECT_EQ(parent_->GetFirstChild(), nullptr);
  CView *A = Add(10, 10), *B = Add(20, 10), *C = Add(30, 10);
  ASSERT_EQ(L->ItemCount, 3);
  // The parent held the last reference, so the pointer must not be used again, and the layout has
  // to drop its entry too or Items would keep a dead pointer.
  parent_->RemoveChild(B);  // B is deleted here
  EXPECT_EQ(L->ItemCount, 2) << "the array forgets a removed child";
  EXPECT_EQ(L->Items[0], A);
  EXPECT_EQ(L->Items[1], C);
  // Reorder the array and apply it: the children follow.
  std::swap(L->Items[0], L->Items[1]);
  // Apply relinks the children in array order and places them again: C at 0, then A at 30, which
  // is C's width with no gap.
  L->Apply(parent_);
  EXPECT_EQ(parent_->GetFirstChild(), C);
  EXPECT_EQ(parent_->GetLastChild(), A);
  EXPECT_EQ(A->GetX(), 30);
  EXPECT_EQ(C->GetX(), 0);
}

TEST_F(LayoutTest, AChildLeavingAFlowLayoutTakesNoRuleWithIt) {
  CFlowLayout *L = Attach(CreateFlowLayout());
  CView *A = Add(100, 30);
  Add(100, 30);
  A->AddReference();  // keep A alive after it leaves
  parent_->RemoveChild(A);
  EXPECT_EQ(A->ListenerCount, 0);
  EXPECT_FALSE(A->GetExcludeFromLayout());
  // The parent is 300 wide, so a rule still tied to A would pull it back to at most 300 - 100 =
  // 200.
  A->SetX(500);
  Flush();  // no rule runs for it any more
  EXPECT_EQ(A->GetX(), 500);
  A->Release();
  (void)L;
}

// A column that counts its passes and how deeply they nest.
class CCountingColumn : public CLinearLayout {
 public:
  // Depth goes up before the base pass and down after it, so a Relayout entered from within a pass
  // would leave 2 in MaxDepth.
  VOID Relayout(CView *View) override {
    Passes++;
    Depth++;
    MaxDepth = Depth > MaxDepth ? Depth : MaxDepth;
    CLinearLayout::Relayout(View);
    Depth--;
  }
  INT32 Passes = 0, Depth = 0, MaxDepth = 0;
};

TEST_F(LayoutTest, AnAutoHeightColumnSettlesInFlatPassesWhenARowGrows) {
  CCountingColumn *L = GuiNew<CCountingColumn>();
  ASSERT_NE(L, nullptr);
  // The creator's reference is set by hand here. SetLayout adds the view's own, and the Release in
  // Attach then takes the count from 2 to 1.
  L->RefCount = 1;
  L->SetParam7(1);
  L->SetParam9(4);
  parent_->SetAutoHeight(1);
  Attach(L);
  std::vector<CView *> Rows;
  for (int I = 0; I < 40; I++) {
    Rows.push_back(Add(100, 10));
  }
  EXPECT_EQ(Rows[39]->GetY(), 39 * 14);
  EXPECT_EQ(parent_->GetHeight(), 39 * 14 + 10) << "fitted to the rows";
  // The first row grows: every later row moves and each move changes the column's height,
  // which asks for the column's pass again from inside the pass.
  L->Passes = L->MaxDepth = 0;
  // Row 1 goes from 14 to 34 and the last row ends at 34 + 38 * 14 + 10 = 576, so one change moves
  // 39 rows by 20.
  Rows[0]->SetHeight(30);
  for (int I = 1; I < 40; I++) {
    ASSERT_EQ(Rows[I]->GetY(), 30 + 4 + (I - 1) * 14) << "row " << I;
  }
  EXPECT_EQ(parent_->GetHeight(), 30 + 4 + 38 * 14 + 10) << "fitted once the rows are placed";
  EXPECT_EQ(L->MaxDepth, 1) << "a pass asked for from inside the pass is not nested";
  EXPECT_LE(L->Passes, 8) << "a few passes, not one per row moved";
}

// Columns of rows inside an outer column, all fitted to their children, built the way a
// page is bound: every row is made first, then each gets its size one setter at a time.
struct BuiltColumns {
  CView *Outer = nullptr;
  std::vector<CCountingColumn *> Layouts;
  // The inner columns stand at 1, 10, 19, 28 and 37, each followed by its eight rows, 46 views in
  // all. Other code here indexes by this order.
  std::vector<CView *> Views;  // outer, then each inner column followed by its rows
  INT32 Passes() const {
    INT32 Sum = 0;
    for (CCountingColumn *L : Layouts) Sum += L->Passes;
    return Sum;
  }
};

static CCountingColumn *NewColumn(CView *View) {
  CCountingColumn *L = GuiNew<CCountingColumn>();
  L->RefCount = 1;
  L->SetParam7(1);
  L->SetParam9(2);
  View->SetAutoHeight(1);
  View->SetLayout(L);
  L->Release();
  return L;
}

// Builds the same tree either way. Held only brackets the work with HoldLayouts and
// ReleaseLayouts, which must stay paired; passes asked for in between wait for the release on the
// outer view.
static BuiltColumns BuildColumns(CView *Parent, BOOLEAN Held) {
  BuiltColumns B;
  if (Held) {
    CView::HoldLayouts();
  }
  B.Outer = CView::Create(Parent);
  B.Outer->SetWidth(200);
  B.Layouts.push_back(NewColumn(B.Outer));
  B.Views.push_back(B.Outer);
  std::vector<CView *> Rows;
  for (int C = 0; C < 5; C++) {
    CView *Column = CView::Create(B.Outer);
    B.Outer->NotifyLayoutChildAdded(Column);
    B.Layouts.push_back(NewColumn(Column));
    B.Views.push_back(Column);
    for (int R = 0; R < 8; R++) {
      CView *Row = CView::Create(Column);
      Column->NotifyLayoutChildAdded(Row);
      B.Views.push_back(Row);
      Rows.push_back(Row);
    }
  }
  for (size_t I = 0; I < Rows.size(); I++) {
    Rows[I]->SetX(3);
    Rows[I]->SetWidth(150);
    // Heights cycle through 10, 15, 20 and 25, so eight rows and seven gaps of 2 make 140 + 14 =
    // 154 per column, and the outer view comes to 5 * 154 + 4 * 2 = 778.
    Rows[I]->SetHeight(10 + static_cast<INT32>(I % 4) * 5);
  }
  for (size_t I = 1; I < B.Views.size(); I += 9) {
    B.Views[I]->SetWidth(180);  // each inner column, once its rows are set
  }
  if (Held) {
    CView::ReleaseLayouts(B.Outer);
  }
  return B;
}

TEST_F(LayoutTest, AHeldTreeEndsWhereTheSameChangesOneAtATimePutItInFarFewerPasses) {
  // parent_ has no layout in this test, so neither outer view is moved and the two trees compare
  // view by view.
  BuiltColumns Live = BuildColumns(parent_, FALSE);
  BuiltColumns Held = BuildColumns(parent_, TRUE);
  ASSERT_EQ(Live.Views.size(), Held.Views.size());
  for (size_t I = 0; I < Live.Views.size(); I++) {
    CView *A = Live.Views[I], *B = Held.Views[I];
    ASSERT_EQ(std::make_pair(A->GetX(), A->GetY()), std::make_pair(B->GetX(), B->GetY())) << "view " << I;
    ASSERT_EQ(std::make_pair(A->GetWidth(), A->GetHeight()), std::make_pair(B->GetWidth(), B->GetHeight()))
        << "view " << I;
    EXPECT_EQ(B->LayoutPending, 0) << "view " << I << " has nothing left to do";
  }
  EXPECT_EQ(Held.Outer->GetHeight(), Live.Outer->GetHeight());
  EXPECT_GT(Held.Outer->GetHeight(), 5 * 8 * 10) << "fitted to every row";
  EXPECT_LT(Held.Passes() * 4, Live.Passes()) << "held: " << Held.Passes() << " passes, live: " << Live.Passes();
  // Without the hold every change runs at once again.
  CView *Row = Held.Views[2];
  // Views[2] and Views[3] are the first column's first two rows. The first grows from 10 to 17, so
  // the second must stand at 17 + 2 = 19 without another call.
  Row->SetHeight(Row->GetHeight() + 7);
  EXPECT_EQ(Held.Views[3]->GetY(), Row->GetY() + Row->GetHeight() + 2);
}

}  // namespace
