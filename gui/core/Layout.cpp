/*
 * Places a view's children by walking its sibling list and writing their X and Y; sizes are read
 * but not changed here. RelayoutView wraps the per-class Relayout in a loop, and DeferChildChange
 * feeds that loop when a moved child would otherwise start a nested pass. The tree, linear and
 * placement layouts also keep an item array, which matters only when Apply relinks the siblings in
 * its order. The flow and grid layouts instead hang listeners on each added child; these call back
 * through RunRule to clamp the tracked child and swap it with siblings, using the shared Tracked,
 * Container, Home and Swapped state. Creators return a layout with one reference, which the caller
 * gives back with Release.
 */
#include "gui/core/Layout.h"

#include "gui/core/View.h"

// Placement retries are bounded: each retry moves the candidate past an obstacle, so real
// layouts need far fewer.
#define PLACEMENT_MAX_TRIES 10000

// The last reference deletes the object, so a caller that has given up its own reference must not
// touch the layout afterwards.
VOID CLayout::Release() {
  if (GuiRefDrop(&RefCount)) {
    delete this;
  }
}

// Passes of one view before a layout that keeps asking for itself is left as it is: real
// layouts settle in two.
#define LAYOUT_MAX_REPEATS 64

// One layout tracks one running view at a time. A request for that same view only sets RunAgain
// and returns, while a request for a different view runs a single plain pass, with no repeat and
// no deferral of its children's changes.
VOID CLayout::RelayoutView(CView *View) {
  if (RunningView != nullptr) {
    if (RunningView == View) {
      RunAgain = 1;
      return;
    }
    Relayout(View);  // another view laid out from inside a pass
    return;
  }
  AddReference();  // a handler called from the pass may drop the view's layout
  RunningView = View;
  FitAgain = 0;
  for (UINT32 Pass = 0; Pass < LAYOUT_MAX_REPEATS; Pass++) {
    // Cleared before the pass, so that after it the flag reflects only requests made by this pass
    // or by the fit that follows it.
    RunAgain = 0;
    Relayout(View);
    if (FitAgain) {
      // The children moved or changed size in this pass: the view fits them now, once,
      // which may ask for a further pass (a resize lays the children out again).
      FitAgain = 0;
      View->FitToChildren();
    }
    if (!RunAgain) {
      break;
    }
  }
  // The pass state is reset before Release, because Release may delete this layout.
  RunningView = nullptr;
  RunAgain = 0;
  FitAgain = 0;
  Release();
}

// FALSE tells the caller to handle the change itself, as no pass of this view is running. On TRUE
// the work is left to RelayoutView: the fit after the current pass and, if Relayout is set, one
// more pass.
BOOLEAN CLayout::DeferChildChange(CView *View, BOOLEAN Relayout) {
  if (RunningView == nullptr || RunningView != View) {
    return FALSE;
  }
  FitAgain = 1;
  if (Relayout) {
    RunAgain = 1;
  }
  return TRUE;
}

// --- Item array

VOID CItemLayout::AddItem(CView *View) {
  if (View == nullptr) {
    return;
  }
  // Growing one entry early keeps a free slot behind the last item: with a capacity of 200, the
  // 199th item still fits, and adding the 200th grows the array to 400 first.
  if (static_cast<UINT32>(ItemCount) + 1 >= Capacity) {
    if (ItemCount == 0xFFFF) {
      return;  // the count is 16-bit
    }
    UINT32 NewCapacity = Capacity + 200;
    CView **Grown = static_cast<CView **>(ResizePool(Items, Capacity * sizeof(CView *), NewCapacity * sizeof(CView *)));
    if (Grown == nullptr) {
      // The view is then not recorded. Its absence makes the counts differ in Apply, which leaves
      // the sibling links alone.
      return;
    }
    Items = Grown;
    Capacity = NewCapacity;
  }
  Items[ItemCount++] = View;
}

VOID CItemLayout::DropItem(CView *View) {
  for (UINT32 Index = 0; Index < ItemCount; Index++) {
    if (Items[Index] == View) {
      // Closes the gap and keeps the order. Dropping B from A, B, C, D moves two pointers (4 - 1 -
      // 1), giving A, C, D, and the old last slot is cleared. Source and destination overlap here,
      // so the copy has to cope with that.
      CopyBytes(&Items[Index], &Items[Index + 1], (ItemCount - Index - 1) * sizeof(CView *));
      Items[--ItemCount] = nullptr;
      return;
    }
  }
}

// Only the array is freed; the views in it are not owned by the layout.
CItemLayout::~CItemLayout() { FreeAndNull(reinterpret_cast<VOID **>(&Items)); }

VOID CItemLayout::OnChildAdded(CView *View, CView *Child) {
  AddItem(Child);
  Relayout(View);
}

VOID CItemLayout::OnChildRemoved(CView *View, CView *Child) {
  DropItem(Child);
  Relayout(View);
}

VOID CItemLayout::Apply(CView *View) {
  if (View == nullptr || ItemCount == 0) {
    return;
  }
  // The array must list exactly the view's children; otherwise relinking would drop
  // children from the tree (they would leak and keep a parent that no longer lists them).
  UINT32 Children = 0;
  for (CView *C = View->GetFirstChild(); C != nullptr; C = C->GetNextSibling()) {
    Children++;
  }
  // Equal counts, the right parent and no duplicates together prove that the array is a reordering
  // of the children. With three children, the items A, A, C pass the count and parent tests and
  // are stopped by the pair comparison.
  BOOLEAN Matches = Children == ItemCount;
  for (UINT32 Index = 0; Matches && Index < ItemCount; Index++) {
    Matches = Items[Index] != nullptr && Items[Index]->GetParent() == View;
    for (UINT32 Other = 0; Matches && Other < Index; Other++) {
      Matches = Items[Other] != Items[Index];
    }
  }
  if (Matches) {
    // Both ends and both directions of every link are rewritten, since the layouts walk the list
    // forwards and, in placement mode 3, backwards.
    View->SetFirstChild(Items[0]);
    View->SetLastChild(Items[ItemCount - 1]);
    for (UINT32 Index = 0; Index < ItemCount; Index++) {
      Items[Index]->SetPrevSibling(Index > 0 ? Items[Index - 1] : nullptr);
      Items[Index]->SetNextSibling(Index + 1 < ItemCount ? Items[Index + 1] : nullptr);
    }
  }
  // Runs even when the array did not match; the children are then placed in their existing order.
  Relayout(View);
}

// --- Tree layout

VOID CTreeLayout::Relayout(CView *View) {
  if (View == nullptr) {
    return;
  }
  // Rows follow sibling order. With a top margin of 5, a gap of 2 and two visible rows 20 high, Y
  // is 5 and 27, the rows span 5 to 47, and Extent becomes 42 + 10 = 52.
  INT32 Y = TopMargin;
  for (CView *C = View->GetFirstChild(); C != nullptr; C = C->GetNextSibling()) {
    if (!C->GetVisible()) {
      continue;
    }
    C->SetX(LeftMargin + 20);
    C->SetY(Y);
    Y += C->GetHeight() + RowGap;
  }
  CView *First = View->GetFirstChild();
  BOOLEAN FirstVisible = First != nullptr && First->GetVisible();
  INT32 Top = FirstVisible ? First->GetY() : 0;
  INT32 Bottom = FirstVisible ? First->GetY() + First->GetHeight() : 0;
  for (CView *C = First; C != nullptr; C = C->GetNextSibling()) {
    if (!C->GetVisible()) {
      continue;
    }
    if (C->GetY() < Top) Top = C->GetY();
    if (C->GetY() + C->GetHeight() > Bottom) Bottom = C->GetY() + C->GetHeight();
  }
  Extent = Bottom == Top ? 0 : Bottom - Top + 2 * TopMargin;
}

VOID CTreeLayout::OnChildAdded(CView *View, CView *Child) {
  CItemLayout::OnChildAdded(View, Child);
  ChildCount++;
}

VOID CTreeLayout::OnChildRemoved(CView *View, CView *Child) {
  CItemLayout::OnChildRemoved(View, Child);
  ChildCount--;
}

// --- Linear layout

VOID CLinearLayout::Relayout(CView *View) {
  if (View == nullptr) {
    return;
  }
  // Only the coordinate along the line is written, so the other one stays as the child had it.
  // With offset 4, spacing 6 and widths 10 and 20, X becomes 4 and then 20.
  INT32 Position = StartOffset;
  for (CView *C = View->GetFirstChild(); C != nullptr; C = C->GetNextSibling()) {
    if (!C->GetVisible() || C->GetExcludeFromLayout()) {
      continue;
    }
    if (Vertical) {
      C->SetY(Position);
      Position += C->GetHeight() + Spacing;
    } else {
      C->SetX(Position);
      Position += C->GetWidth() + Spacing;
    }
  }
}

// --- Placement layout

struct PlacementRect {
  // Right and Bottom are exclusive: they are the position plus the size.
  INT32 Left, Top, Right, Bottom;
};

#define PLACEMENT_LOCAL_RECTS 32

// The comparisons are strict, so rectangles that merely touch do not overlap: 0 to 10 and 10 to 20
// can stand side by side.
static BOOLEAN Overlap(const PlacementRect &A, const PlacementRect &B) {
  return A.Left < B.Right && B.Left < A.Right && A.Top < B.Bottom && B.Top < A.Bottom;
}

// Returns the first hit in recording order, not the nearest one. The pointer goes into Placed and
// is valid only as long as that buffer.
static const PlacementRect *FirstOverlap(const PlacementRect &Candidate, const PlacementRect *Placed, UINT32 Count) {
  for (UINT32 Index = 0; Index < Count; Index++) {
    if (Overlap(Candidate, Placed[Index])) {
      return &Placed[Index];
    }
  }
  return nullptr;
}

static PlacementRect RectOf(CView *C) {
  return PlacementRect{C->GetX(), C->GetY(), C->GetX() + C->GetWidth(), C->GetY() + C->GetHeight()};
}

VOID CPlacementLayout::Relayout(CView *View) {
  if (View == nullptr) {
    return;
  }
  UINT32 Count = 0;
  for (CView *C = View->GetFirstChild(); C != nullptr; C = C->GetNextSibling()) {
    Count++;
  }
  if (Count == 0) {
    Extent = 0;
    return;
  }
  // A few children (as every panel has) are placed from a buffer on the stack, more from
  // the pool.
  PlacementRect Local[PLACEMENT_LOCAL_RECTS];
  PlacementRect *Placed = Local;
  if (Count > PLACEMENT_LOCAL_RECTS) {
    Placed = static_cast<PlacementRect *>(PoolAllocZeroed(Count * sizeof(PlacementRect)));
    if (Placed == nullptr) {
      // Without memory the children and Extent keep their previous values.
      return;
    }
  }
  // Excluded children are recorded first, so that they are obstacles for everyone placed later,
  // wherever they stand in the list. Each child is recorded exactly once, here or after its
  // placement, so Count entries are enough. Hidden children are not skipped and take up room too.
  UINT32 Recorded = 0;
  for (CView *C = View->GetFirstChild(); C != nullptr; C = C->GetNextSibling()) {
    if (C->GetExcludeFromLayout()) {
      Placed[Recorded++] = RectOf(C);
    }
  }
  BOOLEAN FromBottomRight = Mode == 3;
  for (CView *C = FromBottomRight ? View->GetLastChild() : View->GetFirstChild(); C != nullptr;
       C = FromBottomRight ? C->GetPrevSibling() : C->GetNextSibling()) {
    if (C->GetExcludeFromLayout()) {
      continue;
    }
    INT32 W = C->GetWidth(), H = C->GetHeight();
    INT32 X = FromBottomRight ? View->GetWidth() - 10 - W : StartX;
    INT32 Y = FromBottomRight ? View->GetHeight() - H : StartY;
    // Each try tests the candidate against everything recorded and moves it past the obstacle
    // found. If the tries run out, the last candidate is used as it is.
    for (UINT32 Try = 0; Try < PLACEMENT_MAX_TRIES; Try++) {
      const PlacementRect *R = FirstOverlap(PlacementRect{X, Y, X + W, Y + H}, Placed, Recorded);
      if (R == nullptr) {
        break;
      }
      if (FromBottomRight) {
        X = R->Left - W - 15;
        if (X < 0) {
          X = StartX;
          Y = GapY + R->Bottom;
        }
      } else {
        // Moves right of the obstacle, or to a new row below it when the child no longer fits.
        // With GapX 5, a view 100 wide and an obstacle ending at 40, a child 50 wide goes to X 45,
        // while one 60 wide would end at 105 and wraps to StartX. The width is tested only after a
        // move, so a child wider than the view still finds a place.
        X = GapX + R->Right;
        if (X + W > View->GetWidth()) {
          X = StartX;
          Y = GapY + R->Bottom;
        }
      }
    }
    C->SetX(X);
    C->SetY(Y);
    Placed[Recorded++] = RectOf(C);
  }
  if (Placed != Local) {
    FreeAndNull(reinterpret_cast<VOID **>(&Placed));
  }
  INT32 Top = 0, Bottom = 0;
  BOOLEAN Any = FALSE;
  for (CView *C = View->GetFirstChild(); C != nullptr && C->GetVisible(); C = C->GetNextSibling()) {
    if (!Any || C->GetY() < Top) Top = C->GetY();
    if (!Any || C->GetY() + C->GetHeight() > Bottom) Bottom = C->GetY() + C->GetHeight();
    Any = TRUE;
  }
  Extent = Bottom == Top ? 0 : Bottom - Top + 2 * StartY;
}

// --- Rule listeners of the drag-to-reorder layouts

CLayoutRuleNode::CLayoutRuleNode(CDragOrderLayout *Owner, UINT32 Which, CView *Target)
    : Layout(Owner), Rule(Which), Child(Target), NextRule(nullptr), PrevRule(nullptr) {
  // New nodes go in at the head of the layout's list. A null PrevRule therefore marks the head,
  // which the destructor relies on.
  if (Layout != nullptr) {
    NextRule = Layout->Rules;
    if (NextRule != nullptr) {
      NextRule->PrevRule = this;
    }
    Layout->Rules = this;
  }
}

// Unlinks the node from its layout's list. Once the layout is gone Layout is null and there is no
// list left to repair.
CLayoutRuleNode::~CLayoutRuleNode() {
  if (Layout != nullptr) {
    if (PrevRule != nullptr) {
      PrevRule->NextRule = NextRule;
    } else {
      Layout->Rules = NextRule;
    }
    if (NextRule != nullptr) {
      NextRule->PrevRule = PrevRule;
    }
  }
}

VOID CLayoutRuleNode::Update() {
  if (Layout != nullptr) {
    Layout->RunRule(Rule);
  }
}

// --- Drag-to-reorder

CDragOrderLayout::~CDragOrderLayout() {
  // The children hold the nodes, so they are detached here, not deleted. Clearing Layout turns
  // later Update calls into no-ops and keeps the nodes' destructors from writing to this object.
  // Next is read before the links are cleared.
  for (CLayoutRuleNode *Node = Rules; Node != nullptr;) {
    CLayoutRuleNode *Next = Node->NextRule;
    Node->Layout = nullptr;
    Node->NextRule = Node->PrevRule = nullptr;
    Node = Next;
  }
  Rules = nullptr;
}

VOID CDragOrderLayout::RunRule(UINT32 Rule) {
  if (Rule == 2) {
    HomeRule();
  } else {
    AxisRule(Rule == 1);
  }
}

// Indexed by the rule number that RunRule decodes, so the order must match it: x, y, home.
static const UINT64 kRuleMasks[3] = {ViewEventX, ViewEventY, ViewEventToFront};

// Takes a new child into the drag handling. Although the child is marked as excluded from layout,
// the flow and grid passes test only visibility and still place it. The pass runs before this
// child's listeners are attached, so its first placement cannot fire its own rules.
VOID CDragOrderLayout::ArmChild(CView *View, CView *Child, BOOLEAN Grid) {
  Child->SetHitTestable(1);
  Child->SetExcludeFromLayout(1);
  if (!Grid) {
    Child->SetId(0);
  }
  Relayout(View);
  ChildCount++;
  Tracked = Child;
  Container = View;
  for (UINT32 Rule = 0; Rule < 3; Rule++) {
    CLayoutRuleNode *Node = GuiNew<CLayoutRuleNode>(this, Rule, Child);
    // If a listener cannot be allocated, the child merely lacks that one rule.
    if (Node != nullptr) {
      Child->AddListener(Node, kRuleMasks[Rule]);
      Node->Release();  // the child holds it
    }
  }
  // Read after the pass, so the home is the cell the grid has just given the child. A flow layout
  // gets its home from HomeRule.
  if (Grid) {
    HomeX = Child->GetX();
    HomeY = Child->GetY();
  }
}

VOID CDragOrderLayout::OnChildRemoved(CView *View, CView *Child) {
  if (Child != nullptr) {
    Child->SetHitTestable(0);
    Child->SetExcludeFromLayout(0);
    // The child leaves with none of this layout's rules: they would move the siblings it
    // no longer has.
    for (CLayoutRuleNode *Node = Rules; Node != nullptr;) {
      // Fetched first, because removing the listener may destroy the node.
      CLayoutRuleNode *Next = Node->NextRule;
      if (Node->Child == Child) {
        Child->RemoveListener(Node);
      }
      Node = Next;
    }
    // The axis and swap rules do nothing while no child is tracked, until HomeRule picks a new
    // one.
    if (Tracked == Child) {
      Tracked = nullptr;
    }
    if (ChildCount > 0) {
      ChildCount--;
    }
  }
  Relayout(View);
}

VOID CDragOrderLayout::HomeRule() {
  if (Container == nullptr) {
    return;
  }
  // The last visible child counts as the one on top.
  CView *Top = Container->GetLastChild();
  while (Top != nullptr && !Top->GetVisible()) {
    Top = Top->GetPrevSibling();
  }
  if (Top == nullptr) {
    return;
  }
  // A new top child always gets a new home. The same child gets one only after a swap, where its
  // current position replaces the old home; otherwise the home stays, so raising a child again in
  // mid-drag does not shift it.
  if (Top != Tracked) {
    Tracked = Top;
  } else if (Swapped) {
    Swapped = 0;
  } else {
    return;
  }
  HomeX = Top->GetX();
  HomeY = Top->GetY();
}

static INT32 Coord(CView *V, BOOLEAN AlongY) { return AlongY ? V->GetY() : V->GetX(); }
static INT32 Size(CView *V, BOOLEAN AlongY) { return AlongY ? V->GetHeight() : V->GetWidth(); }
static VOID SetCoord(CView *V, BOOLEAN AlongY, INT32 Value) {
  if (AlongY) {
    V->SetY(Value);
  } else {
    V->SetX(Value);
  }
}

// The swap itself: the tracked child takes the sibling's place, the sibling the home.
static VOID SwapWith(CDragOrderLayout *L, CView *C) {
  // The sibling's position must be read before the sibling is sent to the home; in the opposite
  // order the tracked child would be given its own home. HomeX and HomeY are left as they are, and
  // Swapped tells HomeRule to renew them.
  L->SwappedX = C->GetX();
  L->SwappedY = C->GetY();
  CView *T = L->Tracked;
  T->SetX(C->GetX());
  T->SetY(C->GetY());
  C->SetX(L->HomeX);
  C->SetY(L->HomeY);
  L->Swapped = 1;
}

// Looks for a sibling beyond the home whose centre the leading edge has reached. With home 0 and a
// tracked child 40 wide now at 20, Edge is 60; a sibling at 40, also 40 wide, has its centre at 60
// and is swapped.
VOID CDragOrderLayout::SwapForward(BOOLEAN AlongY, INT32 Edge) {
  Swapped = 0;
  if (Container == nullptr || Tracked == nullptr) {
    return;
  }
  INT32 Home = AlongY ? HomeY : HomeX;
  // The scan stops at the tracked child, so only siblings before it in the list can be swapped;
  // the first match in list order wins.
  for (CView *C = Container->GetFirstChild(); C != nullptr && C != Tracked; C = C->GetNextSibling()) {
    if (C->GetVisible() && Coord(C, AlongY) > Home && Coord(C, AlongY) + Size(C, AlongY) / 2 <= Edge) {
      SwapWith(this, C);
      return;
    }
  }
}

// The mirror case, with the near edge as Edge: from home 40, a child 40 wide dragged to 20 swaps
// with an equally wide sibling at 0, whose centre is 20.
VOID CDragOrderLayout::SwapBackward(BOOLEAN AlongY, INT32 Edge) {
  Swapped = 0;
  if (Container == nullptr || Tracked == nullptr) {
    return;
  }
  INT32 Home = AlongY ? HomeY : HomeX;
  for (CView *C = Container->GetFirstChild(); C != nullptr && C != Tracked; C = C->GetNextSibling()) {
    if (C->GetVisible() && Coord(C, AlongY) < Home && Coord(C, AlongY) + Size(C, AlongY) / 2 >= Edge) {
      SwapWith(this, C);
      return;
    }
  }
}

// Tracked must not be null; both AxisRule versions check it before calling. Between the two
// thresholds nothing happens and Swapped keeps its value.
VOID CDragOrderLayout::SwapPassed(BOOLEAN AlongY) {
  CView *T = Tracked;
  INT32 Home = AlongY ? HomeY : HomeX;
  INT32 At = Coord(T, AlongY), Span = Size(T, AlongY);
  if (At >= Home + Span / 2) {
    SwapForward(AlongY, At + Span);
  } else if (At + Span / 2 <= Home) {
    SwapBackward(AlongY, At);
  }
}

// --- Flow layout

VOID CFlowLayout::Relayout(CView *View) {
  if (View == nullptr) {
    return;
  }
  INT32 X = LeftMargin, Y = TopMargin, RowHeight = 0;
  for (CView *C = View->GetFirstChild(); C != nullptr; C = C->GetNextSibling()) {
    if (!C->GetVisible()) {
      continue;
    }
    // The spacing after the child counts towards its width. In a view 100 wide with margin and
    // spacing 5, children 40 wide go to X 5 and 50; the third would need 95 + 45 = 140 and starts
    // a new row, below the tallest child of the old one.
    if (X + C->GetWidth() + SpacingX > View->GetWidth()) {
      X = LeftMargin;
      Y += RowHeight + SpacingY;
      RowHeight = 0;
    }
    C->SetX(X);
    C->SetY(Y);
    if (C->GetHeight() > RowHeight) {
      RowHeight = C->GetHeight();
    }
    X += C->GetWidth() + SpacingX;
  }
}

VOID CFlowLayout::OnChildAdded(CView *View, CView *Child) {
  if (View != nullptr && Child != nullptr) {
    ArmChild(View, Child, FALSE);
  }
}

VOID CFlowLayout::AxisRule(BOOLEAN AlongY) {
  CView *T = Tracked;
  if (T == nullptr || Container == nullptr) {
    return;
  }
  INT32 Margin = AlongY ? TopMargin : LeftMargin;
  INT32 At = Coord(T, AlongY), Span = Size(T, AlongY);
  INT32 Start = Coord(Container, AlongY), Length = Size(Container, AlongY);
  // Clamping comes before swapping: a child pushed past a margin is only set back. Along y there
  // is no swap at all.
  if (At < Start + Margin) {
    SetCoord(T, AlongY, Start + Margin);
  } else if (At + Span > Start + Length - Margin) {
    SetCoord(T, AlongY, Start + Length - Margin - Span);
  } else if (!AlongY) {
    SwapPassed(AlongY);
  }
}

// --- Grid layout

VOID CGridLayout::Relayout(CView *View) {
  if (View == nullptr) {
    return;
  }
  INT32 Position = Margin;
  for (CView *C = View->GetFirstChild(); C != nullptr; C = C->GetNextSibling()) {
    if (!C->GetVisible()) {
      continue;
    }
    if (Vertical) {
      C->SetY(Position);
      Position += C->GetHeight() + Spacing;
    } else {
      C->SetX(Position);
      Position += C->GetWidth() + Spacing;
    }
  }
  // The content size comes from the two ends of the list alone. With margin 4, spacing 2 and two
  // cells 30 high, it is 66 - 4 + 8 = 70. Only the member for the grid's own direction is updated.
  CView *First = View->GetFirstChild();
  CView *Last = View->GetLastChild();
  BOOLEAN AlongY = Vertical != 0;
  INT32 Near = First != nullptr && First->GetVisible() ? Coord(First, AlongY) : 0;
  INT32 Far = Last != nullptr && Last->GetVisible() ? Coord(Last, AlongY) + Size(Last, AlongY) : 0;
  INT32 Content = Near == Far ? 0 : Far - Near + 2 * Margin;
  if (AlongY) {
    ContentHeight = Content;
  } else {
    ContentWidth = Content;
  }
}

VOID CGridLayout::OnChildAdded(CView *View, CView *Child) {
  if (View != nullptr && Child != nullptr) {
    ArmChild(View, Child, TRUE);
  }
}

static INT32 Abs(INT32 Value) { return Value < 0 ? -Value : Value; }

VOID CGridLayout::AxisRule(BOOLEAN AlongY) {
  CView *T = Tracked;
  if (T == nullptr || Container == nullptr) {
    return;
  }
  INT32 Home = AlongY ? HomeY : HomeX;
  // This rule runs across the line, where a cell may not move. The comparison avoids setting a
  // coordinate that is already right.
  if ((Vertical != 0) != (AlongY != 0)) {
    if (Coord(T, AlongY) != Home) {
      SetCoord(T, AlongY, Home);
    }
    return;
  }
  INT32 At = Coord(T, AlongY), Span = Size(T, AlongY);
  INT32 Start = Coord(Container, AlongY), Length = Size(Container, AlongY);
  if (At < Start + Margin) {
    SetCoord(T, AlongY, Start + Margin);
  } else if (At - Abs(Start) + Span > Start - Margin + Length) {
    SetCoord(T, AlongY, Length - Margin - Span + Start + Abs(Start));
  } else {
    SwapPassed(AlongY);
  }
}

// Despite the name, cells are ordered by position, and the ids are only reported. Each round picks
// the smallest coordinate not yet recorded, so cells at 80, 0 and 40 come out as 0, 40, 80. On a
// tie the earlier sibling goes first. Only the first OrderCount entries are current, and the
// recorded views are plain pointers without a reference.
VOID CGridLayout::ArrangeById() {
  OrderCount = 0;
  if (Container == nullptr) {
    return;
  }
  INT32 Wanted = ChildCount < GRID_ORDER_CELLS ? ChildCount : GRID_ORDER_CELLS;
  BOOLEAN AlongY = Vertical != 0;
  while (OrderCount < Wanted) {
    CView *Best = nullptr;
    for (CView *C = Container->GetFirstChild(); C != nullptr; C = C->GetNextSibling()) {
      BOOLEAN Recorded = FALSE;
      for (INT32 Index = 0; Index < OrderCount && !Recorded; Index++) {
        Recorded = OrderViews[Index] == C;
      }
      if (!Recorded && (Best == nullptr || Coord(C, AlongY) < Coord(Best, AlongY))) {
        Best = C;
      }
    }
    // ChildCount can exceed the children actually in the list; the report is then shorter.
    if (Best == nullptr) {
      break;
    }
    OrderIds[OrderCount] = static_cast<UINT16>(Best->GetId());
    OrderViews[OrderCount] = Best;
    OrderCount++;
  }
}

// --- Creation

template <class T>
static T *NewLayout() {
  // The count starts at the creator's own reference. A failed allocation is passed on as null,
  // which is why the creators below test it before setting fields.
  T *Layout = GuiNew<T>();
  if (Layout != nullptr) {
    Layout->RefCount = 1;
  }
  return Layout;
}

CTreeLayout *CreateTreeLayout(VOID) { return NewLayout<CTreeLayout>(); }
CLinearLayout *CreateLinearLayout(VOID) { return NewLayout<CLinearLayout>(); }

CPlacementLayout *CreatePlacementLayout(VOID) {
  CPlacementLayout *Layout = NewLayout<CPlacementLayout>();
  if (Layout != nullptr) {
    Layout->Extent = -1;
  }
  return Layout;
}

CFlowLayout *CreateFlowLayout(VOID) { return NewLayout<CFlowLayout>(); }

CGridLayout *CreateGridLayout(VOID) {
  CGridLayout *Layout = NewLayout<CGridLayout>();
  if (Layout != nullptr) {
    Layout->ContentHeight = -1;
    Layout->ContentWidth = -1;
  }
  return Layout;
}
