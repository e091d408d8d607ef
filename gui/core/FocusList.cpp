// The focus list: registration, focus moves, runs and key routing.
#include "gui/core/FocusList.h"

#include "gui/core/Compositor.h"
#include "gui/core/View.h"

// The live focus lists (each links itself in while it exists).
struct FocusListState {
  // Head of a chain linked through NextList, newest list first; FocusListsForgetView walks it to
  // reach each list.
  CFocusList *Live;
};
static FocusListState mFocusLists;

CFocusList::CFocusList()
    : Newest(nullptr), Oldest(nullptr), Focused(nullptr), SlotIndex(-1), NextList(mFocusLists.Live) {
  mFocusLists.Live = this;
}

// The list is emptied before the first entry is freed, so it never points at freed memory. No view
// is told that it lost the focus; Clear does that beforehand.
static VOID FreeEntries(CFocusList *List) {
  FocusEntry *E = List->Oldest;
  List->Oldest = List->Newest = List->Focused = nullptr;
  while (E != nullptr) {
    FocusEntry *Next = E->Newer;
    FreeAndNull(reinterpret_cast<VOID **>(&E));
    E = Next;
  }
}

CFocusList::~CFocusList() {
  FreeEntries(this);
  // Walking the links rather than the lists lets the head and a middle list be removed in the same
  // way.
  for (CFocusList **Link = &mFocusLists.Live; *Link != nullptr; Link = &(*Link)->NextList) {
    if (*Link == this) {
      *Link = NextList;
      break;
    }
  }
  NextList = nullptr;
}

// --- Entries

FocusEntry *CFocusList::Find(CView *Element) const {
  if (Element == nullptr) {
    return nullptr;
  }
  // Searches from the oldest entry, so if a view has several entries the oldest one is found.
  for (FocusEntry *E = Oldest; E != nullptr; E = E->Newer) {
    if (E->Element == Element) {
      return E;
    }
  }
  return nullptr;
}

// Leaves Focused alone: callers that free the entry must clear it first, while MoveRun links the
// same entry back and so keeps the focus.
static VOID Unlink(CFocusList *List, FocusEntry *E) {
  if (E->Older != nullptr) {
    E->Older->Newer = E->Newer;
  } else {
    List->Oldest = E->Newer;
  }
  if (E->Newer != nullptr) {
    E->Newer->Older = E->Older;
  } else {
    List->Newest = E->Older;
  }
  E->Older = E->Newer = nullptr;
}

// Links E right after Position (toward the newer side); a null position makes it the oldest.
static VOID LinkAfter(CFocusList *List, FocusEntry *Position, FocusEntry *E) {
  E->Older = Position;
  // The newer neighbour is read before Position is changed below. Placing E after A in A, B gives
  // A, E, B; in an empty list E becomes both ends.
  E->Newer = Position != nullptr ? Position->Newer : List->Oldest;
  if (E->Newer != nullptr) {
    E->Newer->Older = E;
  } else {
    List->Newest = E;
  }
  if (Position != nullptr) {
    Position->Newer = E;
  } else {
    List->Oldest = E;
  }
}

static FocusEntry *NewEntry(CView *Element, BOOLEAN Enabled) {
  FocusEntry *E = static_cast<FocusEntry *>(PoolAllocZeroed(sizeof(FocusEntry)));
  if (E != nullptr) {
    E->Enabled = Enabled ? 1 : 0;
    E->Element = Element;
  }
  return E;
}

// Registering a view again only updates its enabled flag and keeps its place; a new view becomes
// the newest entry. Disabling the focused view does not take its focus away. Returns null for a
// null view or when memory runs out.
FocusEntry *CFocusList::RegisterElement(CView *Element, BOOLEAN Enabled) {
  if (Element == nullptr) {
    return nullptr;
  }
  FocusEntry *E = Find(Element);
  if (E != nullptr) {
    E->Enabled = Enabled ? 1 : 0;
    return E;
  }
  E = NewEntry(Element, Enabled);
  if (E != nullptr) {
    LinkAfter(this, Newest, E);
  }
  return E;
}

// Removes every entry of the view without calling into it, so no FocusOut is sent. The scan
// continues after a match because InsertRun does not check whether a view is already listed.
VOID CFocusList::ForgetView(CView *Element) {
  if (Element == nullptr) {
    return;
  }
  FocusEntry *E = Oldest;
  while (E != nullptr) {
    FocusEntry *Next = E->Newer;
    if (E->Element == Element) {
      if (Focused == E) {
        Focused = nullptr;
      }
      Unlink(this, E);
      FreeAndNull(reinterpret_cast<VOID **>(&E));
    }
    E = Next;
  }
}

CView *CFocusList::FocusedView() { return Focused != nullptr ? Focused->Element : nullptr; }

// --- Focus

VOID CFocusList::SetFocus(CView *Element) {
  FocusEntry *E = Find(Element);
  if (E == nullptr || E->Enabled == 0) {
    return;
  }
  if (Focused != nullptr) {
    CView *Old = Focused->Element;
    // Cleared before the call, so code run by FocusOut sees no focused entry and a DropFocus from
    // there does nothing. Giving the focus to the view that already has it also passes through
    // here, sending FocusOut and then FocusIn.
    Focused = nullptr;
    Old->FocusOut();
    // The focus-out may have changed the list.
    E = Find(Element);
    if (E == nullptr || E->Enabled == 0) {
      return;
    }
  }
  // Set before FocusIn, so the view already counts as focused while it handles the call.
  Focused = E;
  Element->FocusIn();
}

VOID CFocusList::DropFocus(CView *Element) {
  if (Element == nullptr || Focused == nullptr || Focused->Element != Element) {
    return;
  }
  Focused = nullptr;
  Element->FocusOut();
}

VOID CFocusList::FocusFirst() {
  for (FocusEntry *E = Oldest; E != nullptr; E = E->Newer) {
    if (E->Enabled != 0) {
      SetFocus(E->Element);
      return;
    }
  }
}

// Replaces a missing or disabled focus with the oldest enabled entry. If nothing is enabled,
// Focused is returned as it stands, which may be null or a disabled entry.
FocusEntry *CFocusList::GetFocusedOrDefault() {
  if (Focused != nullptr && Focused->Enabled != 0) {
    return Focused;
  }
  FocusFirst();
  return Focused;
}

VOID CFocusList::Clear() {
  CUiManager *Manager = FindUiManager();
  // The focused view is told only while the manager is not quitting; having no manager counts as
  // not quitting. The call comes before the entries are freed, so the list is still whole while
  // FocusOut runs.
  if (Focused != nullptr && (Manager == nullptr || Manager->Quit == 0)) {
    CView *Old = Focused->Element;
    Focused = nullptr;
    Old->FocusOut();
  }
  FreeEntries(this);
}

// Only looks up the view for a move; the focus stays where it is until SetFocus is called. The
// searches do not wrap around: with A focused, B disabled and C enabled, newer gives C, and from C
// it gives FALSE. Out is written only on success.
BOOLEAN CFocusList::MoveFocus(UINT8 Kind, CView **Out) {
  FocusEntry *Found = nullptr;
  switch (Kind) {
    case FocusMoveOlder:
      for (FocusEntry *E = Focused != nullptr ? Focused->Older : nullptr; E != nullptr; E = E->Older) {
        if (E->Enabled != 0) {
          Found = E;
          break;
        }
      }
      break;
    case FocusMoveNewer:
      for (FocusEntry *E = Focused != nullptr ? Focused->Newer : nullptr; E != nullptr; E = E->Newer) {
        if (E->Enabled != 0) {
          Found = E;
          break;
        }
      }
      break;
    // This kind and the newest one ignore the enabled flag, so they can return a view that
    // SetFocus would refuse.
    case FocusMoveOldest:
      Found = Oldest;
      break;
    case FocusMoveNewest:
      Found = Newest;
      break;
    case FocusMoveNewestEnabled:
      for (FocusEntry *E = Newest; E != nullptr; E = E->Older) {
        if (E->Enabled != 0) {
          Found = E;
          break;
        }
      }
      break;
    case FocusMoveOldestEnabled:
      for (FocusEntry *E = Oldest; E != nullptr; E = E->Newer) {
        if (E->Enabled != 0) {
          Found = E;
          break;
        }
      }
      break;
    case FocusMoveFocused:
      Found = Focused;
      break;
    default:
      break;
  }
  if (Found == nullptr || Out == nullptr) {
    return FALSE;
  }
  *Out = Found->Element;
  return TRUE;
}

// --- Runs

VOID CFocusList::InsertRun(CView *Anchor, CView *const *Elements, UINT32 Count) {
  if (Count == 0 || Count > FOCUS_RUN_MAX || Elements == nullptr) {
    return;
  }
  FocusEntry *Position = Find(Anchor);
  if (Position == nullptr) {
    return;
  }
  // All entries are made before the first is linked, so running out of memory leaves the list
  // unchanged.
  FocusEntry *Made[FOCUS_RUN_MAX];
  for (UINT32 I = 0; I < Count; I++) {
    Made[I] = NewEntry(Elements[I], TRUE);
    if (Made[I] == nullptr) {
      for (UINT32 J = 0; J < I; J++) {
        FreeAndNull(reinterpret_cast<VOID **>(&Made[J]));
      }
      return;
    }
  }
  for (UINT32 I = 0; I < Count; I++) {
    LinkAfter(this, Position, Made[I]);
    // Moving the position along keeps the caller's order: inserting X, Y after A in A, B gives A,
    // X, Y, B.
    Position = Made[I];
  }
}

// The anchor and the last element only have to be listed; otherwise nothing is removed. Elements
// missing from the middle of the run are skipped.
VOID CFocusList::RemoveRun(CView *Anchor, CView *const *Elements, UINT32 Count) {
  if (Count == 0 || Elements == nullptr || Find(Anchor) == nullptr || Find(Elements[Count - 1]) == nullptr) {
    return;
  }
  // Each entry is unlinked on its own, so entries between the anchor and the run (when the
  // run is not where the caller thought) stay in the list rather than being lost.
  for (UINT32 I = 0; I < Count; I++) {
    FocusEntry *E = Find(Elements[I]);
    if (E == nullptr) {
      continue;
    }
    // The focus is dropped without a FocusOut call.
    if (Focused == E) {
      Focused = nullptr;
    }
    Unlink(this, E);
    FreeAndNull(reinterpret_cast<VOID **>(&E));
  }
}

// Gathers the listed entries in the given order at the place of the one nearest the oldest end.
// Moving Y, X in A, X, B, Y, C gives A, Y, X, B, C. Everything is checked before the first unlink,
// so a refused call changes nothing.
VOID CFocusList::MoveRun(CView *const *Elements, UINT32 Count) {
  if (Oldest == nullptr || Count == 0 || Count > FOCUS_RUN_MAX || Elements == nullptr) {
    return;
  }
  FocusEntry *Run[FOCUS_RUN_MAX];
  for (UINT32 I = 0; I < Count; I++) {
    Run[I] = Find(Elements[I]);
    if (Run[I] == nullptr) {
      return;
    }
    for (UINT32 J = 0; J < I; J++) {
      // A second unlink of the same entry would find both its links null and clear both ends of
      // the list.
      if (Run[J] == Run[I]) {
        return;  // the same element twice
      }
    }
  }
  // The run's older neighbour: the entry before the first run member met from the oldest.
  FocusEntry *OlderNeighbour = nullptr;
  for (FocusEntry *E = Oldest; E != nullptr; E = E->Newer) {
    BOOLEAN InRun = FALSE;
    for (UINT32 I = 0; I < Count && !InRun; I++) {
      InRun = Run[I] == E;
    }
    if (InRun) {
      // This entry is outside the run, so it stays linked and can serve as the starting position.
      // It is null when the run holds the oldest entry, and LinkAfter then puts the run at that
      // end.
      OlderNeighbour = E->Older;
      break;
    }
  }
  for (UINT32 I = 0; I < Count; I++) {
    Unlink(this, Run[I]);
  }
  FocusEntry *Position = OlderNeighbour;
  for (UINT32 I = 0; I < Count; I++) {
    LinkAfter(this, Position, Run[I]);
    Position = Run[I];
  }
}

// --- Keys

// Offers the action to the ancestors of View, from its parent up, until one consumes it. Each view is
// held while it runs, so that an action that rebuilds the page cannot pull the next step's
// view away underneath.
static BOOLEAN OfferToAncestors(CView *View, ActionCode Action) {
  CView *V = View->GetParent();
  if (V != nullptr) {
    V->AddReference();
  }
  while (V != nullptr) {
    BOOLEAN Consumed = V->OnAction(Action);
    // The parent is read and referenced before V is released, since V may not outlive the release.
    CView *Next = Consumed ? nullptr : V->GetParent();
    if (Next != nullptr) {
      Next->AddReference();
    }
    V->Release();
    if (Consumed) {
      return TRUE;
    }
    V = Next;
  }
  return FALSE;
}

VOID CFocusList::OnKey(ActionCode Action) {
  // With no focus the key goes to the current page alone, without being offered to its ancestors.
  if (Focused == nullptr) {
    CCompositor *Compositor = FindCompositor();
    if (Compositor != nullptr && Compositor->CurrentPageView != nullptr) {
      Compositor->CurrentPageView->OnAction(Action);
    }
    return;
  }
  CView *Element = Focused->Element;
  CView *Target = Element;
  // A redirecting view passes its keys to the next newer entry, enabled or not. Unconsumed keys
  // still climb from the focused view, not from the redirect target.
  if (Element->GetKeyRedirect() != 0 && Focused->Newer != nullptr) {
    Target = Focused->Newer->Element;
  }
  // Both views are held because the action may change the list or release them; Focused is not
  // read again after this point.
  Element->AddReference();
  Target->AddReference();
  BOOLEAN Consumed = Target->OnAction(Action);
  Target->Release();
  if (!Consumed) {
    (void)OfferToAncestors(Element, Action);
  }
  Element->Release();
}

// --- The pointer dispatcher's list and the registry

CKeyListener *CreateGuiFocusList(VOID) { return GuiNew<CFocusList>(); }

VOID DestroyGuiFocusList(CKeyListener **List) {
  if (List == nullptr || *List == nullptr) {
    return;
  }
  // The cast requires a list made by CreateGuiFocusList, not another kind of key listener.
  CFocusList *FocusList = static_cast<CFocusList *>(*List);
  *List = nullptr;
  delete FocusList;
}

VOID FocusListsForgetView(CView *View) {
  for (CFocusList *L = mFocusLists.Live; L != nullptr; L = L->NextList) {
    L->ForgetView(View);
  }
}

// Only the chain is forgotten; the lists and their entries are not freed. A list destroyed later
// does not find itself in the chain but still frees its entries.
VOID FocusListResetGlobals(VOID) { mFocusLists = FocusListState(); }
