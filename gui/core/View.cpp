// The view node: construction and destruction, the tree, geometry and property setters,
// alignment, auto size and listeners.
#include "gui/core/View.h"

#include "gui/core/FocusList.h"
#include "gui/core/Input.h"
#include "gui/core/Layout.h"
#include "gui/core/OffscreenCanvas.h"
#include "gui/core/View_private.h"

CView *LastFocusedView = nullptr;

// The unit's state: the depth of the layout hold, the views that have the picture cache
// set, the views placed from elsewhere than their parent (CView::PlacedElsewhere) and the
// views with a layout request recorded during a hold (CView::LayoutPending).
static struct {
  UINT32 LayoutHoldDepth;
  UINT32 PictureCacheViews;
  UINT32 PlacedElsewhereViews;
  UINT32 PendingViews;
} mViewState;

VOID ViewResetGlobals(VOID) {
  LastFocusedView = nullptr;
  mViewState.LayoutHoldDepth = 0;
  mViewState.PictureCacheViews = 0;
  mViewState.PlacedElsewhereViews = 0;
  mViewState.PendingViews = 0;
}

// Records what the view is asked for while layouts are held.
static VOID NotePending(CView *View, UINT8 What) {
  if (View->LayoutPending == 0) {
    mViewState.PendingViews++;
  }
  View->LayoutPending |= What;
}

// The view's requests are run (or the view goes): it leaves the count.
static VOID ClearPending(CView *View) {
  if (View->LayoutPending != 0) {
    View->LayoutPending = 0;
    if (mViewState.PendingViews != 0) {
      mViewState.PendingViews--;
    }
  }
}

BOOLEAN ViewAnyPictureCache(VOID) { return mViewState.PictureCacheViews != 0; }

// Notes a view whose origin is not its parent (for good, see CView::PlacedElsewhere).
static VOID NotePlacement(CView *View, const CView *Origin) {
  if (View->PlacedElsewhere == 0 && Origin != nullptr && Origin != View->Parent) {
    View->PlacedElsewhere = 1;
    mViewState.PlacedElsewhereViews++;
  }
}

// --- Construction and destruction

// Views point at other views of the tree: a container at its focused or highlighted
// descendant, a view at the origin it is placed from, a parent at the origin of its
// children. A subtree that leaves the tree takes every such pointer into it along, so that
// no view keeps one to a view that may be freed: the subtree is marked, the whole tree it
// leaves (and the screen root's, when that is another) is walked once, and the marks go.
//
// Tearing a subtree down frees it a view at a time, each removed from its parent: there the
// mark stays for the whole teardown instead. The destruction that starts it marks every view
// it will free (itself, and down from it each child that only its parent holds) and walks
// the trees once; the removals and destructions of marked views inside it walk nothing, as
// nothing outside points at them any more. A child that someone else holds too outlives
// its parent: it is left unmarked and leaves the tree as any removed child does.
static VOID MarkSubtree(CView *Subtree, UINT8 Flag) {
  CView *V = Subtree;
  while (V != nullptr) {
    V->Departing = Flag;
    if (V->FirstChild != nullptr) {
      V = V->FirstChild;
      continue;
    }
    while (V != Subtree && V->NextSibling == nullptr) {
      V = V->Parent;
    }
    V = V == Subtree ? nullptr : V->NextSibling;
  }
}

// Marks Top and, below it, every view that goes with it: a child whose only reference is its
// parent's (or that is being destroyed already). Held children and their subtrees stay.
static VOID MarkTeardown(CView *Top) {
  Top->Departing = 1;
  CView *V = Top;
  for (;;) {
    // The next view to look at: the first child of a marked view, else the next sibling
    // up the way (only marked views are descended into).
    CView *Next = V->Departing != 0 ? V->FirstChild : nullptr;
    while (Next == nullptr && V != Top) {
      Next = V->NextSibling;
      V = V->Parent;
    }
    if (Next == nullptr) {
      return;
    }
    V = Next;
    V->Departing = V->ReferenceCount <= 1 ? 1 : 0;
  }
}

static BOOLEAN Departs(const CView *Target) { return Target != nullptr && Target->Departing != 0; }

static VOID ForgetDepartingIn(CView *Root) {
  CView *V = Root;
  while (V != nullptr) {
    if (!V->Departing) {
      if (Departs(V->FocusTarget)) V->FocusTarget = nullptr;
      if (Departs(V->HighlightedChild)) V->HighlightedChild = nullptr;
      if (Departs(V->ChildOrigin)) V->ChildOrigin = nullptr;
      if (Departs(V->GetOrigin())) V->ForgetOrigin();
    }
    if (V->FirstChild != nullptr) {
      V = V->FirstChild;
      continue;
    }
    while (V != Root && V->NextSibling == nullptr) {
      V = V->Parent;
    }
    V = V == Root ? nullptr : V->NextSibling;
  }
}

// The tree of From (from its top) and the screen root's forget the marked views.
static VOID ForgetMarkedInTrees(CView *From) {
  CView *Root = From;
  while (Root->Parent != nullptr) {
    Root = Root->Parent;
  }
  ForgetDepartingIn(Root);
  CView *Screen = ViewCompositorScreenRoot();
  if (Screen != nullptr && Screen != Root && !Screen->Departing) {
    ForgetDepartingIn(Screen);
  }
}

static VOID ForgetSubtreeInTree(CView *From, CView *Subtree) {
  if (Subtree->Departing) {
    return;  // part of a teardown: the trees forgot it when the teardown began
  }
  MarkSubtree(Subtree, 1);
  ForgetMarkedInTrees(From);
  MarkSubtree(Subtree, 0);
}

static BOOLEAN IsAlignMode(INT32 Mode) { return Mode == ViewAlignStart || Mode == ViewAlignCenter || Mode == ViewAlignEnd; }

// Adds Count aligned views to From and each of its ancestors (a subtree joining or leaving).
static VOID CountAligned(CView *From, UINT32 Count, BOOLEAN Add) {
  if (Count == 0) {
    return;
  }
  for (CView *A = From; A != nullptr; A = A->Parent) {
    A->AlignedViews = Add ? A->AlignedViews + Count : (A->AlignedViews > Count ? A->AlignedViews - Count : 0);
  }
}

CView::CView(CView *ParentView) {
  Parent = nullptr;
  FirstChild = LastChild = NextSibling = PrevSibling = nullptr;
  Dirty = 0;
  Handler = nullptr;
  Cache = nullptr;
  PictureValid = 0;
  Listened = 0;
  Picture = nullptr;
  ScreenX = ScreenY = 0;
  Layout = nullptr;
  FocusTarget = nullptr;
  Id = 0;
  X = Y = Width = Height = 0;
  Rotation = PivotX = PivotY = 0;
  Alpha = 255;
  BackgroundColor = 0;
  ForegroundColor = 0;
  PictureCache = Focusable = KeyRedirect = ClipChildren = FlagA0 = Navigable = Shadow = 0;
  FillBackground = 1;
  DrawBorder = 1;
  HorizontalAlign = ViewAlignNone;
  VerticalAlign = ViewAlignNone;
  Visible = 1;
  KeepOrigin = 0;
  ChildOrigin = Origin = nullptr;
  Overhang = 0;
  AuxValue = OverhangSize = AlignMarginX = AlignMarginY = 0;
  AuxFloat = 0.0f;
  HitTestable = BlurBehind = 0;
  AuxPointer = nullptr;
  ImageVisible = ContentDirty = Opaque = ExcludeFromLayout = FlagF4 = 0;
  FitPaddingA = FitPaddingB = 0;
  AutoSize = AutoWidth = AutoHeight = KeepInside = ColorMatrixEnabled = 0;
  Scale = 1.0f;
  KeepContents = 0;
  HighlightedChild = nullptr;
  TrackHighlight = Highlighted = 0;
  ListenerCapacity = ListenerCount = 0;
  Listeners = nullptr;
  Image = nullptr;
  ImageWidth = ImageHeight = 0;
  for (UINTN I = 0; I < 20; I++) {
    ColorMatrix.M[I] = 0.0f;
  }
  Departing = 0;
  LayoutPending = 0;
  PlacedElsewhere = 0;
  AlignedViews = 0;
  ReferenceCount = 1;
  if (ParentView != nullptr) {
    if (ParentView->AppendChild(this) != nullptr) {
      ReferenceCount--;
    }
    BackgroundColor = 0;
    ForegroundColor = ParentView->GetForegroundColor();
  }
}

CView *CView::Create(CView *ParentView) { return GuiNew<CView>(ParentView); }

VOID ViewDelete(CView *View) { delete View; }

CView::~CView() {
  // The start of a teardown: the views it frees are forgotten by the trees, once.
  if (!Departing) {
    MarkTeardown(this);
    ForgetMarkedInTrees(this);
  }
  // Nothing that keeps plain pointers to views may keep this one.
  FocusListsForgetView(this);
  PointerDispatcherForgetView(this);
  ViewCompositorForget(this);
  if (LastFocusedView == this) {
    LastFocusedView = nullptr;
  }
  if (Layout != nullptr) {
    CLayout *Old = Layout;
    Layout = nullptr;
    Old->Release();
  }
  CView *Child = FirstChild;
  while (Child != nullptr) {
    CView *Next = Child->NextSibling;
    RemoveChild(Child);
    Child = Next;
  }
  ViewCacheDestroy(this);
  GfxBitmapDestroy(&Picture);
  ReleaseImage();
  // Destroyed by a holder other than its parent: leave the parent without dropping its
  // reference again (the count is already spent).
  if (Parent != nullptr) {
    CView *Old = Parent;
    Old->UnlinkChild(this);
    CountAligned(Old, AlignedViews, FALSE);
    Parent = nullptr;
    Origin = nullptr;
    if (Old->Layout != nullptr) {
      Old->Layout->OnChildRemoved(Old, this);
    }
  }
  if (Handler != nullptr) {
    CGuiObject *Object = Handler;
    Handler = nullptr;
    Object->AttachView(nullptr);
  }
  if (Listeners != nullptr) {
    for (INT32 I = 0; I < ListenerCapacity; I++) {
      if (Listeners[I].Node != nullptr) {
        CUpdateNode *Node = Listeners[I].Node;
        Listeners[I].Node = nullptr;
        Node->Release();
      }
    }
    FreeAndNull(reinterpret_cast<VOID **>(&Listeners));
  }
  ListenerCapacity = ListenerCount = 0;
  Listened = 0;
  ClearPending(this);
  if (PictureCache != 0 && mViewState.PictureCacheViews != 0) {
    mViewState.PictureCacheViews--;
  }
  if (PlacedElsewhere != 0 && mViewState.PlacedElsewhereViews != 0) {
    mViewState.PlacedElsewhereViews--;
  }
}

VOID CView::Release() {
  if (ReferenceCount <= 0) {
    return;
  }
  if (--ReferenceCount == 0) {
    ViewDelete(this);  // a parent that still links it is left by the destructor
  }
}

// --- Tree

VOID CView::SetParent(CView *NewParent) {
  Parent = NewParent;
  if (NewParent != nullptr && NewParent->ChildOrigin != nullptr && Origin == nullptr && KeepOrigin == 0) {
    SetOrigin(NewParent->ChildOrigin);
  } else {
    SetOrigin(NewParent);
  }
}

VOID CView::SetHandler(CGuiObject *Object) {
  Handler = Object;
  if (Object != nullptr) {
    Object->AttachView(this);
  }
}

VOID CView::UnlinkChild(CView *Child) {
  if (Child == nullptr) {
    return;
  }
  if (FirstChild == Child) {
    FirstChild = Child->NextSibling;
  }
  if (LastChild == Child) {
    LastChild = Child->PrevSibling;
  }
  if (Child->PrevSibling != nullptr) {
    Child->PrevSibling->NextSibling = Child->NextSibling;
  }
  if (Child->NextSibling != nullptr) {
    Child->NextSibling->PrevSibling = Child->PrevSibling;
  }
  Child->NextSibling = nullptr;
  Child->PrevSibling = nullptr;
}

static VOID LinkLast(CView *Parent, CView *Child) {
  Child->PrevSibling = Parent->LastChild;
  Child->NextSibling = nullptr;
  if (Parent->LastChild != nullptr) {
    Parent->LastChild->NextSibling = Child;
  } else {
    Parent->FirstChild = Child;
  }
  Parent->LastChild = Child;
}

static VOID LinkFirst(CView *Parent, CView *Child) {
  Child->NextSibling = Parent->FirstChild;
  Child->PrevSibling = nullptr;
  if (Parent->FirstChild != nullptr) {
    Parent->FirstChild->PrevSibling = Child;
  } else {
    Parent->LastChild = Child;
  }
  Parent->FirstChild = Child;
}

CView *CView::AppendChild(CView *Child) {
  if (Child == nullptr) {
    return nullptr;
  }
  // Only this view or one with children can be among its ancestors.
  if (Child == this) {
    return nullptr;  // would make a cycle
  }
  for (CView *A = Child->FirstChild != nullptr ? Parent : nullptr; A != nullptr; A = A->Parent) {
    if (A == Child) {
      return nullptr;
    }
  }
  if (Child->Parent == this) {
    MoveChildLast(Child);
    return Child;
  }
  Child->ReferenceCount++;  // the new parent's reference, taken before the old one is dropped
  if (Child->Parent != nullptr) {
    Child->Parent->RemoveChild(Child);
  }
  LinkLast(this, Child);
  CountAligned(this, Child->AlignedViews, TRUE);
  Child->SetParent(this);
  return Child;
}

VOID CView::NotifyLayoutChildAdded(CView *Child) {
  if (Layout != nullptr) {
    Layout->OnChildAdded(this, Child);
  }
}

VOID CView::RemoveChild(CView *Child) {
  if (Child == nullptr || Child->Parent != this) {
    return;
  }
  ForgetSubtreeInTree(this, Child);
  UnlinkChild(Child);
  CountAligned(this, Child->AlignedViews, FALSE);
  Child->SetParent(nullptr);
  if (Layout != nullptr) {
    Layout->OnChildRemoved(this, Child);
  }
  if (Child->ReferenceCount <= 0) {
    return;  // being destroyed already
  }
  if (--Child->ReferenceCount == 0) {
    ViewDelete(Child);
  } else if (Child->Departing) {
    // Marked by a teardown but held since: it stays, without pointers into what goes.
    MarkSubtree(Child, 0);
    ForgetDepartingIn(Child);
  }
}

VOID CView::MoveChildLast(CView *Child) {
  if (Child == nullptr || Child->Parent != this || LastChild == Child) {
    return;
  }
  UnlinkChild(Child);
  LinkLast(this, Child);
}

VOID CView::MoveChildFirst(CView *Child) {
  if (Child == nullptr || Child->Parent != this || FirstChild == Child) {
    return;
  }
  UnlinkChild(Child);
  LinkFirst(this, Child);
}

VOID CView::BringToFront() {
  if (Parent != nullptr) {
    Parent->MoveChildLast(this);
  }
  // The painting order changed: the area is painted again.
  Invalidate();
  NotifyListeners(ViewEventToFront);
}

VOID CView::SendToBack() {
  if (Parent != nullptr) {
    Parent->MoveChildFirst(this);
  }
  Invalidate();
}

// --- Listeners

CUpdateNode *CView::AddListener(CUpdateNode *Node, UINT64 Mask) {
  if (Node == nullptr) {
    return nullptr;
  }
  if (Listeners == nullptr) {
    Listeners = static_cast<ViewListener *>(PoolAllocZeroed(VIEW_LISTENER_GROWTH * sizeof(ViewListener)));
    if (Listeners == nullptr) {
      return nullptr;
    }
    ListenerCapacity = VIEW_LISTENER_GROWTH;
    ListenerCount = 0;
  }
  for (INT32 I = 0; I < ListenerCapacity; I++) {
    if (Listeners[I].Node == nullptr) {
      Listeners[I].Node = Node;
      Listeners[I].Mask = Mask;
      ListenerCount++;
      Listened = 1;
      Node->AddReference();
      return Node;
    }
  }
  INT32 NewCapacity = ListenerCapacity + VIEW_LISTENER_GROWTH;
  ViewListener *Grown = static_cast<ViewListener *>(PoolAllocZeroed((UINTN)NewCapacity * sizeof(ViewListener)));
  if (Grown == nullptr) {
    return nullptr;
  }
  for (INT32 I = 0; I < ListenerCapacity; I++) {
    Grown[I] = Listeners[I];
  }
  FreeAndNull(reinterpret_cast<VOID **>(&Listeners));
  Listeners = Grown;
  Listeners[ListenerCapacity].Node = Node;
  Listeners[ListenerCapacity].Mask = Mask;
  ListenerCapacity = NewCapacity;
  ListenerCount++;
  Listened = 1;
  Node->AddReference();
  return Node;
}

VOID CView::RemoveListener(CUpdateNode *Node) {
  if (Node == nullptr || Listeners == nullptr) {
    return;
  }
  for (INT32 I = 0; I < ListenerCapacity; I++) {
    if (Listeners[I].Node == Node) {
      Listeners[I].Node = nullptr;
      Listeners[I].Mask = 0;
      ListenerCount--;
      Listened = ListenerCount != 0 ? 1 : 0;
      Node->Release();
      return;
    }
  }
}

VOID CView::TellListeners(UINT64 Event) {
  if (Listeners == nullptr) {
    return;
  }
  INT32 Seen = 0;
  for (INT32 I = 0; I < ListenerCapacity && Seen < ListenerCount; I++) {
    if (Listeners[I].Node == nullptr) {
      continue;
    }
    Seen++;
    if ((Listeners[I].Mask & Event) != 0) {
      Listeners[I].Node->MarkDirty();
    }
  }
}

// --- Layout and auto size

VOID CView::FitToChildren() {
  if (AutoSize == 0 && AutoWidth == 0 && AutoHeight == 0) {
    return;
  }
  INT32 Right = 0;
  INT32 Bottom = 0;
  for (CView *C = FirstChild; C != nullptr; C = C->NextSibling) {
    if (C->Visible == 0) {
      continue;
    }
    if (C->Width + C->X > Right) {
      Right = C->Width + C->X;
    }
    if (C->Height + C->Y > Bottom) {
      Bottom = C->Height + C->Y;
    }
  }
  if (Right != Width && (AutoSize != 0 || AutoWidth != 0)) {
    SetWidth(FitPaddingA + FitPaddingB + Right);
  }
  if (Bottom != Height && (AutoSize != 0 || AutoHeight != 0)) {
    SetHeight(Bottom);
  }
}

VOID CView::ChildGeometryChanged(BOOLEAN Flag) {
  if (mViewState.LayoutHoldDepth != 0) {
    NotePending(this, ViewPendingFit | (Flag ? ViewPendingRelayout : 0));
    return;
  }
  if (Layout != nullptr && Layout->DeferChildChange(this, Flag)) {
    return;  // fitted (and laid out again) when the running pass is over
  }
  FitToChildren();
  if (Flag) {
    Relayout();
  }
}

VOID CView::Relayout() {
  if (mViewState.LayoutHoldDepth != 0) {
    NotePending(this, ViewPendingRelayout);
    return;
  }
  if (Layout != nullptr) {
    Layout->RelayoutView(this);
  }
  NotifyListeners(ViewEventRelayout);
}

CLayout *CView::SetLayout(CLayout *NewLayout) {
  if (NewLayout == nullptr) {
    return Layout;
  }
  if (NewLayout != Layout) {
    CLayout *Old = Layout;
    NewLayout->AddReference();
    Layout = NewLayout;
    if (Old != nullptr) {
      Old->Release();
    }
  }
  NewLayout->Relayout(this);
  return NewLayout;
}

VOID CView::HoldLayouts() { mViewState.LayoutHoldDepth++; }

// One walk over the tree, children before their parent, running what each view was asked
// for, until no view anywhere has a request left; TRUE when anything was run.
static BOOLEAN RunPendingLayouts(CView *Root) {
  BOOLEAN Ran = FALSE;
  CView *V = Root;
  while (V->GetFirstChild() != nullptr) {
    V = V->GetFirstChild();
  }
  while (V != nullptr) {
    // The next view in post-order is read after the work: the work may move but does not
    // add or remove views.
    UINT8 Pending = V->LayoutPending;
    if (Pending != 0) {
      ClearPending(V);
      Ran = TRUE;
      if (Pending & ViewPendingFit) {
        V->FitToChildren();
      }
      if (Pending & ViewPendingRelayout) {
        V->Relayout();
      }
      if (mViewState.PendingViews == 0) {
        break;  // the rest of the walk would find nothing
      }
    }
    if (V == Root) {
      break;
    }
    if (V->GetNextSibling() != nullptr) {
      V = V->GetNextSibling();
      while (V->GetFirstChild() != nullptr) {
        V = V->GetFirstChild();
      }
    } else {
      V = V->GetParent();
    }
  }
  return Ran;
}

// Rounds over the trees before the hold gives up on a layout that keeps asking for itself.
#define LAYOUT_SETTLE_ROUNDS 32

VOID CView::ReleaseLayouts(CView *Any) {
  if (mViewState.LayoutHoldDepth == 0 || --mViewState.LayoutHoldDepth != 0) {
    return;
  }
  CView *Root = Any;
  while (Root != nullptr && Root->Parent != nullptr) {
    Root = Root->Parent;
  }
  CView *Screen = ViewCompositorScreenRoot();
  for (UINT32 Round = 0; Round < LAYOUT_SETTLE_ROUNDS && mViewState.PendingViews != 0; Round++) {
    BOOLEAN Ran = Root != nullptr && RunPendingLayouts(Root);
    if (Screen != nullptr && Screen != Root && mViewState.PendingViews != 0) {
      Ran = RunPendingLayouts(Screen) || Ran;
    }
    if (!Ran) {
      break;
    }
  }
}

// --- Geometry

// What differs between the two axes; the geometry setters below run once for either.
struct CView::AxisFields {
  INT32 CView::*Position;
  INT32 CView::*Screen;
  INT32 CView::*Extent;
  ViewEvent PositionEvent;
  ViewEvent ExtentEvent;
  VOID (CGuiObject::*PositionChanged)();
  VOID (CGuiObject::*ExtentChanged)();
};

const CView::AxisFields CView::Axes[2] = {
    {&CView::X, &CView::ScreenX, &CView::Width, ViewEventX, ViewEventWidth, &CGuiObject::OnXChanged,
     &CGuiObject::OnWidthChanged},
    {&CView::Y, &CView::ScreenY, &CView::Height, ViewEventY, ViewEventHeight, &CGuiObject::OnYChanged,
     &CGuiObject::OnHeightChanged},
};

VOID CView::UpdateScreen(ViewAxis Axis) {
  const AxisFields &A = Axes[Axis];
  const INT32 Screen = Origin != nullptr ? Origin->*A.Screen + this->*A.Position : this->*A.Position;
  // Each view's screen position is its parent's plus its own, kept so by every move: when
  // this one comes out the same, so does every one under it, and none of them moved.
  if (Screen == this->*A.Screen && mViewState.PlacedElsewhereViews == 0) {
    return;
  }
  this->*A.Screen = Screen;
  ChildrenFollow(Axis, Screen, ViewCompositorRedrawSettled());
}

// While no view is placed elsewhere, every view's origin is its parent: the walk hands each
// child its parent's new position instead of reading it through the origin.
VOID CView::PlaceOnScreen(ViewAxis Axis, INT32 ParentScreen, BOOLEAN Settled) {
  const AxisFields &A = Axes[Axis];
  const INT32 Screen = ParentScreen + this->*A.Position;
  if (Screen == this->*A.Screen) {
    return;
  }
  this->*A.Screen = Screen;
  ChildrenFollow(Axis, Screen, Settled);
}

// The children follow a view that moved on the screen to Screen; then the view itself asks
// for what a move needs.
VOID CView::ChildrenFollow(ViewAxis Axis, INT32 Screen, BOOLEAN Settled) {
  for (CView *C = FirstChild; C != nullptr; C = C->NextSibling) {
    if (mViewState.PlacedElsewhereViews == 0) {
      C->PlaceOnScreen(Axis, Screen, Settled);
    } else {
      C->UpdateScreen(Axis);
    }
  }
  ScreenMoved(Settled);
}

VOID CView::ScreenMoved(BOOLEAN Settled) {
  // A dirty view on the screen asks for its redraw. That changes nothing for one nobody
  // listens to once a repaint is asked for, and while no view has a cache being off the
  // screen would give up: then neither is looked at. (Redraw requests and releases during
  // the walk only keep that so; a walk that began unsettled asks again each time.)
  if (Dirty != 0 && (Listened != 0 || !(Settled || ViewCompositorRedrawSettled())) && !IsOffscreen()) {
    ViewCompositorRequestRedraw(this);
  }
}

VOID CView::SetPosition(ViewAxis Axis, INT32 Value) {
  const AxisFields &A = Axes[Axis];
  BOOLEAN Changed = Value != this->*A.Position;
  // The old area, then the new one (unless the first found nothing that could matter).
  const BOOLEAN Tracked = ViewCompositorInvalidate(this);
  this->*A.Position = Value;
  this->*A.Screen = Origin != nullptr ? Origin->*A.Screen + Value : Value;
  if (Tracked) {
    ViewCompositorInvalidate(this);
  }
  if (FirstChild != nullptr) {
    const BOOLEAN Settled = ViewCompositorRedrawSettled();
    for (CView *C = FirstChild; C != nullptr; C = C->NextSibling) {
      if (mViewState.PlacedElsewhereViews == 0) {
        C->PlaceOnScreen(Axis, this->*A.Screen, Settled);
      } else {
        C->UpdateScreen(Axis);
      }
    }
  }
  if (mViewState.PictureCacheViews != 0) {
    InvalidatePictureChain(Parent);  // only a flattened ancestor can hold the old place
  }
  NotifyListeners(A.PositionEvent);
  if (Handler != nullptr) {
    GuiHold<CGuiObject> Hold(Handler);
    (Handler->*A.PositionChanged)();
  }
  if (Changed && Parent != nullptr) {
    Parent->ChildGeometryChanged(ExcludeFromLayout == 0);
  }
}

VOID CView::SetExtent(ViewAxis Axis, INT32 Value) {
  const AxisFields &A = Axes[Axis];
  BOOLEAN Changed = Value != this->*A.Extent;
  ViewCompositorInvalidate(this);
  this->*A.Extent = Value;
  if (Layout != nullptr) {
    if (mViewState.LayoutHoldDepth != 0) {
      NotePending(this, ViewPendingRelayout);  // the listeners hear of it when it runs
    } else {
      Layout->RelayoutView(this);
    }
  }
  if (Parent != nullptr) {
    Parent->Relayout();
  }
  if (Changed) {
    ViewCacheDestroy(this);  // rebuilt at the new size by the next render
  }
  ApplyAlignment(this);
  ViewCompositorRequestRedraw(this);
  NotifyListeners(A.ExtentEvent);
  if (Handler != nullptr) {
    GuiHold<CGuiObject> Hold(Handler);
    (Handler->*A.ExtentChanged)();
  }
  if (Changed && Parent != nullptr) {
    Parent->ChildGeometryChanged(ExcludeFromLayout == 0);
  }
  if (KeepInside != 0) {
    KeepInsideClipAncestor();
  }
}

// Places the view in its parent by its alignment modes (nothing for ViewAlignNone).
static inline VOID AlignInParent(CView *View, const CView *P) {
  switch (View->GetHorizontalAlign()) {
    case ViewAlignStart:
      View->SetX(View->AlignMarginX);
      break;
    case ViewAlignCenter:
      View->SetX((P->GetWidth() - View->GetWidth()) / 2);
      break;
    case ViewAlignEnd:
      View->SetX(P->GetWidth() - View->AlignMarginX - View->GetWidth());
      break;
    default:
      break;
  }
  switch (View->GetVerticalAlign()) {
    case ViewAlignStart:
      View->SetY(View->AlignMarginY);
      break;
    case ViewAlignCenter:
      View->SetY((P->GetHeight() - View->GetHeight()) / 2);
      break;
    case ViewAlignEnd:
      View->SetY(P->GetHeight() - View->AlignMarginY - View->GetHeight());
      break;
    default:
      break;
  }
}

VOID CView::ApplyAlignment(CView *View) {
  // Depth first, each view before its children; branches without an aligned view are
  // passed over.
  CView *V = View;
  while (V != nullptr) {
    if (V->Parent != nullptr && V->AlignedViews != 0) {
      AlignInParent(V, V->Parent);
    }
    if (V->FirstChild != nullptr && V->AlignedViews != 0) {
      V = V->FirstChild;
      continue;
    }
    while (V != View && V != nullptr && V->NextSibling == nullptr) {
      V = V->Parent;
    }
    V = V == View || V == nullptr ? nullptr : V->NextSibling;
  }
}

// --- Appearance

VOID CView::AppearanceChanged(CView *Stale) {
  if (mViewState.PictureCacheViews != 0) {
    InvalidatePictureChain(Stale);
  }
  NotifyListeners(ViewEventAppearance);
}

// The area of the view and of every view under it (children may reach outside it).
static VOID InvalidateSubtree(CView *View) {
  ViewCompositorInvalidate(View);
  for (CView *C = View->FirstChild; C != nullptr; C = C->NextSibling) {
    InvalidateSubtree(C);
  }
}

VOID CView::SetRotation(INT32 Degrees) {
  ViewCompositorInvalidate(this);
  Rotation = Degrees;
  ViewCompositorInvalidate(this);
  AppearanceChanged(this);
}

VOID CView::SetPivotX(INT32 Value) {
  ViewCompositorInvalidate(this);
  PivotX = Value;
  ViewCompositorInvalidate(this);
  AppearanceChanged(Parent);  // a flattened ancestor holds the view turned about the old pivot
}

VOID CView::SetPivotY(INT32 Value) {
  ViewCompositorInvalidate(this);
  PivotY = Value;
  ViewCompositorInvalidate(this);
  AppearanceChanged(Parent);
}

VOID CView::SetAlpha(UINT8 Value) {
  Alpha = Value;
  ViewCompositorInvalidate(this);
  // A flattened ancestor holds this view at its old opacity.
  AppearanceChanged(Parent);
}

VOID CView::SetBackgroundColor(UINT32 Argb) {
  BackgroundColor = Argb;
  ContentDirty = 1;
  ViewCompositorRequestRedraw(this);
  AppearanceChanged(this);
}

VOID CView::SetForegroundColor(UINT32 Argb) {
  ForegroundColor = Argb;
  ContentDirty = 1;
  ViewCompositorRequestRedraw(this);
  AppearanceChanged(this);
}

VOID CView::SetPictureCache(UINT8 Flag) {
  if ((PictureCache != 0) != (Flag != 0)) {
    if (Flag != 0) {
      mViewState.PictureCacheViews++;
    } else if (mViewState.PictureCacheViews != 0) {
      mViewState.PictureCacheViews--;
    }
  }
  PictureCache = Flag;
  PictureValid = 0;
  if (Flag == 0) {
    GfxBitmapDestroy(&Picture);  // no longer painted from
  }
  ViewCompositorInvalidate(this);
  AppearanceChanged(Parent);
}

VOID CView::SetClipChildren(UINT8 Flag) {
  ClipChildren = Flag;
  InvalidateSubtree(this);  // what the children drew outside the view appears or goes
  RequestRedraw();
  AppearanceChanged(Parent);
}

// A flag that adds to what the view draws: setting it makes the content dirty; either way
// the view is drawn again.
VOID CView::SetDrawingFlag(UINT8 *Field, UINT8 Flag) {
  *Field = Flag;
  if (Flag != 0) {
    ContentDirty = 1;
  }
  ViewCompositorInvalidate(this);
  RequestRedraw();
  AppearanceChanged(this);
}

VOID CView::SetShadow(UINT8 Flag) { SetDrawingFlag(&Shadow, Flag); }

VOID CView::SetFillBackground(UINT8 Flag) { SetDrawingFlag(&FillBackground, Flag); }

VOID CView::SetDrawBorder(UINT8 Flag) { SetDrawingFlag(&DrawBorder, Flag); }

// The alignment modes change from (OldH, OldV) to the view's own: the counts follow.
static VOID AlignmentChanged(CView *View, INT32 OldH, INT32 OldV) {
  const BOOLEAN Was = IsAlignMode(OldH) || IsAlignMode(OldV);
  const BOOLEAN Is = IsAlignMode(View->GetHorizontalAlign()) || IsAlignMode(View->GetVerticalAlign());
  if (Was != Is) {
    CountAligned(View, 1, Is);
  }
}

VOID CView::SetHorizontalAlign(INT32 Mode) {
  const INT32 OldH = HorizontalAlign, OldV = VerticalAlign;
  HorizontalAlign = Mode;
  AlignmentChanged(this, OldH, OldV);
  ApplyAlignment(this);
  RequestRedraw();
  AppearanceChanged(Parent);
}

VOID CView::SetVerticalAlign(INT32 Mode) {
  const INT32 OldH = HorizontalAlign, OldV = VerticalAlign;
  VerticalAlign = Mode;
  AlignmentChanged(this, OldH, OldV);
  ApplyAlignment(this);
  RequestRedraw();
  AppearanceChanged(Parent);
}

VOID CView::SetVisible(UINT8 Flag) {
  // The area is painted again either way: a hidden view renders nothing, so nothing else
  // would clear what it left on the screen.
  ViewCompositorInvalidate(this);
  Visible = Flag;
  // A cache kept while hidden is still current unless the view was dirty already: the
  // redraw request (its listeners, the main loop's repaint) goes out, but the content is
  // not drawn again.
  const UINT8 WasDirty = Dirty;
  RequestRedraw();
  if (Cache != nullptr && WasDirty == 0) {
    Dirty = 0;
  }
  if (Layout != nullptr) {
    Layout->Relayout(this);
  }
  if (Parent != nullptr) {
    Parent->Relayout();
  }
  // A flattened ancestor holds the view as it was shown (or not).
  AppearanceChanged(Parent);
}

VOID CView::SetOrigin(CView *V) {
  NotePlacement(this, V);
  Origin = V;
  RequestRedraw();
  SetX(X);
  SetY(Y);
}

VOID CView::ForgetOrigin() {
  if (PlacedElsewhere == 0) {
    PlacedElsewhere = 1;  // its screen position stays as the origin left it
    mViewState.PlacedElsewhereViews++;
  }
  Origin = Parent;
}

VOID CView::SetOverhang(UINT8 Flag) {
  ViewCompositorInvalidate(this);
  Overhang = Flag;
  ViewCompositorInvalidate(this);
  AppearanceChanged(Parent);
}

VOID CView::SetOverhangSize(INT32 Value) {
  ViewCompositorInvalidate(this);
  OverhangSize = Value;
  ViewCompositorInvalidate(this);
  AppearanceChanged(Parent);
}

VOID CView::SetAuxFloat(float Value) {
  AuxFloat = Value;
  RequestRedraw();
  AppearanceChanged(this);
}

VOID CView::SetImageVisible(UINT8 Flag) { SetDrawingFlag(&ImageVisible, Flag); }

VOID CView::SetScale(float Value) {
  Scale = Value;
  RequestRedraw();
  AppearanceChanged(this);
}

VOID CView::SetColorMatrixEnabled(UINT8 Flag) {
  ColorMatrixEnabled = Flag;
  ViewCompositorInvalidate(this);
  AppearanceChanged(Parent);  // a flattened ancestor holds the view filtered (or not)
}

VOID CView::SetColorMatrix(const float Coefficients[20]) {
  if (Coefficients == nullptr) {
    return;
  }
  for (UINTN I = 0; I < 20; I++) {
    ColorMatrix.M[I] = Coefficients[I];
  }
  ViewCompositorInvalidate(this);
  AppearanceChanged(Parent);
}
