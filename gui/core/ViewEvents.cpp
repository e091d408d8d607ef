// Routing of input and notifications through the view tree: forwarding to handlers with
// bubbling toward the root, hit testing, search by id, messages, focus navigation, the
// highlight and keeping a view inside its clipping ancestor.
#include "gui/core/View.h"
#include "gui/core/View_private.h"

// --- Forwarding

// The handler operation of each pointer event, and whether a view without handler passes
// the event to its parent (bubbles) or lets it end.
struct ViewPointerRoute {
  VOID (CGuiObject::*Handle)(INT32 X, INT32 Y, UINT32 State, CView *Target);
  BOOLEAN Bubbles;
};

// Indexed by the event's value, so the rows must stay in the order of the enum.
static const ViewPointerRoute kPointerRoutes[ViewPointerEventCount] = {
    /* ViewPointerReserved      */ {&CGuiObject::OnPointerReserved, FALSE},
    /* ViewPointerDown          */ {&CGuiObject::OnPointerDown, TRUE},
    /* ViewPointerUp            */ {&CGuiObject::OnPointerUp, TRUE},
    /* ViewPointerUpOutside     */ {&CGuiObject::OnPointerUpOutside, TRUE},
    /* ViewPointerClick         */ {&CGuiObject::OnClick, FALSE},
    /* ViewPointerTertiaryPress */ {&CGuiObject::OnTertiaryPress, FALSE},
    /* ViewPointerDrag          */ {&CGuiObject::OnPointerDrag, FALSE},
    /* ViewPointerOver          */ {&CGuiObject::OnPointerOver, TRUE},
    /* ViewPointerLeave         */ {&CGuiObject::OnPointerLeave, TRUE},
};

// The first view with a handler takes the event and ends the walk; a handler cannot decline it. A
// press on a view without handler can thus reach its parent, while a click there is dropped.
// Target is passed unchanged, so an ancestor's handler still learns which view was meant.
VOID CView::DispatchPointer(ViewPointerEvent Event, INT32 Px, INT32 Py, UINT32 State, CView *Target) {
  if (Event >= ViewPointerEventCount) {
    return;
  }
  const ViewPointerRoute &Route = kPointerRoutes[Event];
  for (CView *V = this; V != nullptr; V = Route.Bubbles ? V->Parent : nullptr) {
    if (V->Handler != nullptr) {
      GuiHold<CGuiObject> Hold(V->Handler);
      (V->Handler->*Route.Handle)(Px, Py, State, Target);
      return;
    }
  }
}

// FALSE means either no handler or a handler that returned FALSE; actions do not bubble from here.
BOOLEAN CView::OnAction(ActionCode Action) {
  if (Handler == nullptr) {
    return FALSE;
  }
  GuiHold<CGuiObject> Hold(Handler);
  return Handler->OnAction(Action);
}

VOID CView::FocusIn() {
  if (Handler != nullptr) {
    Handler->OnFocusIn();
  }
}

VOID CView::FocusOut() {
  if (Handler != nullptr) {
    Handler->OnFocusOut();
  }
}

VOID CView::Tick(UINT32 Argument) {
  if (Handler != nullptr) {
    GuiHold<CGuiObject> Hold(Handler);
    Handler->OnTimer(Argument);
  }
}

VOID CView::SendMessage(UINT32 Code) {
  if (Handler != nullptr) {
    GuiHold<CGuiObject> Hold(Handler);
    Handler->OnMessage(Code);
  }
}

VOID CView::BroadcastMessage(UINT32 Code) {
  SendMessage(Code);
  for (CView *C = FirstChild; C != nullptr;) {
    // Read before the call, since a handler may unlink or delete C while it deals with the
    // message.
    CView *Next = C->NextSibling;
    C->BroadcastMessage(Code);
    C = Next;
  }
}

// Starts at the parent, so the view's own handler is not told, and stops at the nearest ancestor
// that has one. Nothing is queued: the handler runs before this returns.
VOID CView::PostMessageUp(UINT32 Code) {
  for (CView *A = Parent; A != nullptr; A = A->Parent) {
    if (A->Handler != nullptr) {
      A->SendMessage(Code);
      return;
    }
  }
}

UINTN CView::HandlerHookA() { return Handler != nullptr ? Handler->HookA() : 0; }

VOID CView::HandlerHookB() {
  if (Handler != nullptr) {
    Handler->HookB();
  }
}

UINTN CView::HandlerHookC() { return Handler != nullptr ? Handler->HookC() : 0; }

VOID CView::HandlerHookD() {
  if (Handler != nullptr) {
    Handler->HookD();
  }
}

// --- Hit testing and search

BOOLEAN CView::ContainsPoint(INT32 Px, INT32 Py) const {
  // The right and bottom edges are outside: at ScreenX 10 and Width 20 the columns are 10 to 29,
  // so views side by side share no pixel.
  return ScreenX <= Px && Px < ScreenX + Width && ScreenY <= Py && Py < ScreenY + Height;
}

CView *CView::HitTest(INT32 Px, INT32 Py, UINT32 Flag) {
  if (Visible == 0) {
    return nullptr;
  }
  BOOLEAN Inside = ContainsPoint(Px, Py);
  // Children of a view that does not clip may reach beyond its box, so they are searched even when
  // the point misses it.
  if (ClipChildren == 0 || Inside) {
    // Last to first, because later siblings are painted on top.
    for (CView *C = LastChild; C != nullptr; C = C->PrevSibling) {
      CView *Hit = C->HitTest(Px, Py, Flag);
      if (Hit == nullptr) {
        continue;
      }
      // With a nonzero Flag, a hit that is not HitTestable is passed over and the sibling beneath
      // is tried.
      if (Flag == 0 || Hit->HitTestable != 0) {
        return Hit;
      }
    }
  }
  // The view does not check its own HitTestable; the caller's loop does, so the view a search
  // starts from can be returned without it.
  return Inside ? this : nullptr;
}

// Depth first, the view before its children: with duplicate ids the first in that order wins.
// Hidden views are found too.
CView *CView::FindById(UINT32 SearchId) {
  if (Id == SearchId) {
    return this;
  }
  for (CView *C = FirstChild; C != nullptr; C = C->NextSibling) {
    CView *Found = C->FindById(SearchId);
    if (Found != nullptr) {
      return Found;
    }
  }
  return nullptr;
}

// --- Focus navigation

// Focus-target chains and trees are walked at most this deep, so that a focus target that
// points back at an ancestor cannot recurse without end.
#define VIEW_FOCUS_SEARCH_DEPTH 64

// Start itself is a candidate, and the search goes on through its siblings but never climbs to the
// parent. Each view is tried first, then its focus target, then its children, in either direction.
static CView *FindFocusable(CView *Start, BOOLEAN Forward, UINT32 Depth) {
  if (Depth > VIEW_FOCUS_SEARCH_DEPTH) {
    return nullptr;
  }
  for (CView *V = Start; V != nullptr; V = Forward ? V->NextSibling : V->PrevSibling) {
    // Hiding a view also rules out its focus target and children as reached through it.
    if (V->GetVisible() == 0) {
      continue;
    }
    if (V->Handler != nullptr && V->Focusable != 0 && V->Navigable != 0) {
      return V;
    }
    if (V->FocusTarget != nullptr) {
      CView *Found = FindFocusable(V->FocusTarget, Forward, Depth + 1);
      if (Found != nullptr) {
        return Found;
      }
    }
    CView *Inner = Forward ? V->FirstChild : V->LastChild;
    if (Inner != nullptr) {
      CView *Found = FindFocusable(Inner, Forward, Depth + 1);
      if (Found != nullptr) {
        return Found;
      }
    }
  }
  return nullptr;
}

CView *CView::FindNextFocusable(CView *Start) { return FindFocusable(Start, TRUE, 0); }

CView *CView::FindPrevFocusable(CView *Start) { return FindFocusable(Start, FALSE, 0); }

VOID CView::UpdateHighlight() {
  // With tracking off, a highlight set earlier stays as it is.
  if (TrackHighlight == 0) {
    return;
  }
  if (HighlightedChild != nullptr) {
    CView *Old = HighlightedChild;
    // The state changes before the handler is told, so the handler sees the new value. If the same
    // view is chosen again, it is told twice, off and then on.
    Old->SetHighlighted(0);
    if (Old->Handler != nullptr) {
      Old->Handler->OnHighlightChanged();
    }
    HighlightedChild = nullptr;
  }
  if (FocusTarget == nullptr) {
    return;
  }
  CView *Last = FocusTarget;
  // The highlight goes to the end of the chain. The step limit ends a loop: two targets pointing
  // at each other stop after 64 steps, back on the first.
  for (UINT32 Steps = 0; Last->FocusTarget != nullptr && Steps < VIEW_FOCUS_SEARCH_DEPTH; Steps++) {
    Last = Last->FocusTarget;
  }
  HighlightedChild = Last;
  Last->SetHighlighted(1);
  if (Last->Handler != nullptr) {
    Last->Handler->OnHighlightChanged();
  }
}

// --- Clipping ancestor

CView *CView::FindClipAncestor() const {
  for (CView *A = Parent; A != nullptr; A = A->Parent) {
    if (A->ClipChildren != 0) {
      return A;
    }
  }
  // Null when there is no compositor or no screen root; KeepInsideClipAncestor then leaves the
  // view where it is.
  return ViewCompositorScreenRoot();
}

VOID CView::KeepInsideClipAncestor() {
  CView *Ancestor = FindClipAncestor();
  if (Ancestor == nullptr) {
    return;
  }
  GfxRect A;
  GfxRect V;
  Ancestor->GetScreenRect(&A);
  GetScreenRect(&V);
  if (!GfxRectIsEmpty(&A) && !GfxRectIsEmpty(&V) && A.Left <= V.Left && A.Top <= V.Top && V.Right <= A.Right &&
      V.Bottom <= A.Bottom) {
    return;
  }
  INT32 Dx = 0;
  if (A.Left > V.Left) {
    Dx = (INT32)(A.Left - V.Left);
  } else if (V.Right > A.Right) {
    // With an ancestor from 0 to 100 and a view from 90 to 120, Dx is -20 and the view ends at 70
    // to 100.
    Dx = (INT32)(A.Right - V.Right);
  }
  INT32 Dy = 0;
  if (A.Top > V.Top) {
    Dy = (INT32)(A.Top - V.Top);
  } else if (V.Bottom > A.Bottom) {
    Dy = (INT32)(A.Bottom - V.Bottom);
  }
  // A view larger than its ancestor ends aligned to the ancestor's left (top) edge.
  if (V.Right - V.Left > A.Right - A.Left) {
    // Replaces the shift found above: a view from 20 to 170 in an ancestor from 0 to 100 would get
    // -70, but gets -20 and starts at 0.
    Dx = (INT32)(A.Left - V.Left);
  }
  if (V.Bottom - V.Top > A.Bottom - A.Top) {
    Dy = (INT32)(A.Top - V.Top);
  }
  // Both shifts come from rectangles read before the move, so setting X cannot disturb the
  // vertical one.
  SetX(X + Dx);
  SetY(Y + Dy);
}
