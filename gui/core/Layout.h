// Layout managers: a view may carry one (CView::SetLayout) that positions its children
// whenever they are added, removed, resized or shown. Five layouts: tree (indented rows),
// linear (a row or a column), flow (wrapping rows with drag-to-reorder), grid (a line of
// cells with drag-to-reorder and an order report) and placement (children put into the
// first free place without overlap). Layouts are reference counted: a new layout holds one
// reference for its creator; SetLayout adds the view's.
#ifndef GUI_CORE_LAYOUT_H
#define GUI_CORE_LAYOUT_H

#include "efi/Uefi.h"
#include "gui/core/GuiObject.h"

class CView;
class CLayoutRuleNode;

// The layout interface (every layout has all fourteen operations; the parameter setters
// mean different things per class, see the classes below).
class CLayout {
 public:
  GUI_POOL_OBJECT

  virtual VOID Relayout(CView *View) = 0;
  virtual VOID OnChildAdded(CView *View, CView *Child) = 0;
  virtual VOID OnChildRemoved(CView *View, CView *Child) = 0;
  virtual VOID SetParam3(INT32 Value) { (void)Value; }
  virtual VOID SetParam4(INT32 Value) { (void)Value; }
  virtual VOID SetParam5(INT32 Value) { (void)Value; }
  virtual VOID SetParam6(INT32 Value) { (void)Value; }
  virtual VOID SetParam7(INT32 Value) { (void)Value; }
  virtual VOID SetParam8(INT32 Value) { (void)Value; }
  virtual VOID SetParam9(INT32 Value) { (void)Value; }
  VOID AddReference() { GuiRefAdd(&RefCount); }
  // Count - 1; at 0 the layout (and its item array) is freed.
  VOID Release();
  // Appends a view to the item array (tree, linear and placement layouts; others ignore it).
  virtual VOID AddItem(CView *View) { (void)View; }
  // Relinks the view's children in item-array order, then Relayout (tree, linear and
  // placement layouts; nothing with an empty array).
  virtual VOID Apply(CView *View) { (void)View; }

  virtual ~CLayout() {}

  // Relayout (view), run by the view whenever its children must be placed again. A request
  // that arrives while the same view is being laid out (a child moved by this very pass
  // changed the view's size, which asks for the pass again) is not nested: the running pass
  // finishes and is then repeated until a pass leaves nothing asked for, so the children end
  // where one pass over their final sizes puts them. Another view's request runs at once.
  VOID RelayoutView(CView *View);
  // Called by the view for a child's geometry change: TRUE when the view is in a pass of its
  // own, which then fits the view to its children once the children are placed (and runs
  // again when Relayout is asked for) instead of at each child moved.
  BOOLEAN DeferChildChange(CView *View, BOOLEAN Relayout);

  INT32 RefCount;
  CView *RunningView = nullptr;  // the view being laid out, null outside a pass
  UINT8 RunAgain = 0;            // asked for again while running
  UINT8 FitAgain = 0;            // a child changed while running: fit the view after the pass
};

// The item array of the tree, linear and placement layouts: every child added, in order.
// A child removed from the view is dropped from the array as well, so that it never
// points at a freed view.
class CItemLayout : public CLayout {
 public:
  VOID AddItem(CView *View) override;
  VOID Apply(CView *View) override;
  // The child joins (leaves) the item array, then the children are placed again.
  VOID OnChildAdded(CView *View, CView *Child) override;
  VOID OnChildRemoved(CView *View, CView *Child) override;
  ~CItemLayout() override;
  // Drops the view from the array (the layouts call it from OnChildRemoved).
  VOID DropItem(CView *View);

  CView **Items;
  UINT16 ItemCount;
  UINT32 Capacity;  // grows by 200 entries; one empty entry always follows the last item
};

// Rows at x = left margin + 20, from y = top margin, each next one lower by its height +
// row gap; hidden children keep their place and take no room.
class CTreeLayout : public CItemLayout {
 public:
  VOID Relayout(CView *View) override;
  VOID OnChildAdded(CView *View, CView *Child) override;
  VOID OnChildRemoved(CView *View, CView *Child) override;
  VOID SetParam3(INT32 Value) override { LeftMargin = Value; }
  VOID SetParam4(INT32 Value) override { TopMargin = Value; }
  VOID SetParam5(INT32 Value) override { Unused = Value; }
  VOID SetParam6(INT32 Value) override { RowGap = Value; }

  INT32 LeftMargin, TopMargin, Unused, RowGap;
  INT32 ChildCount;
  INT32 Extent;  // bottom - top + 2 x top margin of the visible rows, 0 without
};

// Visible children that are not excluded from layout, stacked from the start offset.
class CLinearLayout : public CItemLayout {
 public:
  VOID Relayout(CView *View) override;
  VOID SetParam7(INT32 Value) override { Vertical = Value; }
  VOID SetParam8(INT32 Value) override { StartOffset = Value; }
  VOID SetParam9(INT32 Value) override { Spacing = Value; }

  INT32 Vertical, StartOffset, Spacing;
};

// Children put into the first free place without overlapping the children that are
// excluded from layout (which stay where they are), from the top left or, in mode 3, from
// the bottom right.
class CPlacementLayout : public CItemLayout {
 public:
  VOID Relayout(CView *View) override;
  VOID SetParam3(INT32 Value) override { StartX = Value; }
  VOID SetParam4(INT32 Value) override { StartY = Value; }
  VOID SetParam5(INT32 Value) override { GapX = Value; }
  VOID SetParam6(INT32 Value) override { GapY = Value; }

  INT32 StartX, StartY, GapX, GapY;
  INT32 Mode;    // 3 = from the bottom right
  INT32 Extent;  // -1 before the first pass
};

// The drag-to-reorder state shared by the flow and grid layouts.
class CDragOrderLayout : public CLayout {
 public:
  // Rule listeners still attached to children forget the layout.
  ~CDragOrderLayout() override;
  VOID OnChildRemoved(CView *View, CView *Child) override;
  // Runs one rule (the listeners' Update): 0 x rule, 1 y rule, 2 home rule.
  VOID RunRule(UINT32 Rule);
  // The x rule (AlongY FALSE) or the y rule of the tracked child; none here.
  virtual VOID AxisRule(BOOLEAN AlongY) { (void)AlongY; }
  // The home rule (listener mask 0x11): the child on top becomes the tracked child and its
  // position its home.
  VOID HomeRule();
  // Swaps the tracked child with the first sibling before it whose centre it passed.
  VOID SwapForward(BOOLEAN AlongY, INT32 Edge);
  VOID SwapBackward(BOOLEAN AlongY, INT32 Edge);
  // The tracked child moved half its size past its home: SwapForward or SwapBackward.
  VOID SwapPassed(BOOLEAN AlongY);

  CView *Tracked;
  CView *Container;
  INT32 HomeX, HomeY;
  INT32 SwappedX, SwappedY;
  UINT8 NeedsHome;
  UINT8 Swapped;
  INT32 ChildCount;
  CLayoutRuleNode *Rules;  // the listeners this layout attached, while they live

 protected:
  // Arms a new child (hit-testable, excluded from layout, listeners for the rules).
  VOID ArmChild(CView *View, CView *Child, BOOLEAN Grid);
};

// Rows that wrap at the view's width.
class CFlowLayout : public CDragOrderLayout {
 public:
  VOID Relayout(CView *View) override;
  VOID OnChildAdded(CView *View, CView *Child) override;
  VOID SetParam3(INT32 Value) override { LeftMargin = Value; }
  VOID SetParam4(INT32 Value) override { TopMargin = Value; }
  VOID SetParam5(INT32 Value) override { SpacingX = Value; }
  VOID SetParam6(INT32 Value) override { SpacingY = Value; }
  // The tracked child stays inside the container less the margins (left for x, top for y)
  // and, along x, swaps with the sibling it passes.
  VOID AxisRule(BOOLEAN AlongY) override;

  INT32 LeftMargin, TopMargin, SpacingX, SpacingY;
};

#define GRID_ORDER_CELLS 10

// One line of cells with an order report.
class CGridLayout : public CDragOrderLayout {
 public:
  VOID Relayout(CView *View) override;
  VOID OnChildAdded(CView *View, CView *Child) override;
  VOID SetParam7(INT32 Value) override { Vertical = Value; }
  VOID SetParam8(INT32 Value) override { Margin = Value; }
  VOID SetParam9(INT32 Value) override { Spacing = Value; }
  // The x rule (AlongY FALSE) or the y rule: across the line the tracked cell keeps its
  // home; along it, it stays inside the container and swaps with the cell it passes.
  VOID AxisRule(BOOLEAN AlongY) override;
  // Records up to ten cells in screen order (by y when vertical, else by x).
  VOID ArrangeById();

  INT32 Vertical, Margin, Spacing;
  INT32 ContentHeight, ContentWidth;  // -1 before the first pass
  UINT16 OrderIds[GRID_ORDER_CELLS];
  CView *OrderViews[GRID_ORDER_CELLS];
  INT32 OrderCount;
};

// A rule listener of the flow and grid layouts, attached to a child (mask 1: x rule, 2: y
// rule, 0x11: home rule); the child holds it.
class CLayoutRuleNode : public CUpdateNode {
 public:
  CLayoutRuleNode(CDragOrderLayout *Owner, UINT32 Which, CView *Child);
  ~CLayoutRuleNode() override;
  VOID Update() override;

  CDragOrderLayout *Layout;  // null once the layout is gone
  UINT32 Rule;
  CView *Child;
  CLayoutRuleNode *NextRule;
  CLayoutRuleNode *PrevRule;
};

// New layouts holding one reference for the caller (null without memory).
CTreeLayout *CreateTreeLayout(VOID);
CLinearLayout *CreateLinearLayout(VOID);
CPlacementLayout *CreatePlacementLayout(VOID);
CFlowLayout *CreateFlowLayout(VOID);
CGridLayout *CreateGridLayout(VOID);

#endif  // GUI_CORE_LAYOUT_H
