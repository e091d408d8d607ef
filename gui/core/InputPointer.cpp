// The pointer dispatcher: hit testing of the current root view, capture, hover and clicks.
#include "gui/core/Input.h"
#include "gui/core/Compositor.h"
#include "gui/core/FocusList.h"
#include "gui/core/FocusList.h"
#include "gui/core/StandIns.h"
#include "gui/core/UiManager_private.h"
#include "gui/core/View.h"

// The unit's state, cleared by InputResetGlobals.
struct InputPointerState {
  // Null until the first GetPointerDispatcher call; InputResetGlobals deletes the object.
  CPointerDispatcher *Dispatcher;
};
static InputPointerState mInputPointer;
// The compositor's pointer cursor view follows the pointer.
VOID UiMoveCursorView(INT32 X, INT32 Y) {
  CCompositor *Compositor = FindCompositor();
  if (Compositor != nullptr && Compositor->CursorView != nullptr) {
    Compositor->CursorView->SetX(X);
    Compositor->CursorView->SetY(Y);
  }
}

CPointerDispatcher *GetPointerDispatcher(VOID) {
  if (mInputPointer.Dispatcher != nullptr) {
    return mInputPointer.Dispatcher;
  }
  // Stored before the registration below, so a nested call to GetPointerDispatcher would return
  // this same object. Registration is tried only at creation: later calls return early, even if
  // there was no manager then.
  mInputPointer.Dispatcher = UiPoolNew<CPointerDispatcher>();
  if (mInputPointer.Dispatcher == nullptr) {
    return nullptr;
  }
  // NearPress takes any pair without a negative number as a real press, so "no press" has to be
  // set explicitly.
  mInputPointer.Dispatcher->PressX = -1;
  mInputPointer.Dispatcher->PressY = -1;
  CUiManager *Manager = GetUiManager();
  mInputPointer.Dispatcher->ListenerIndex =
      Manager != nullptr ? Manager->AddPointerListener(mInputPointer.Dispatcher) : -1;
  mInputPointer.Dispatcher->FocusList = CreateGuiFocusList();
  if (mInputPointer.Dispatcher->FocusList != nullptr && Manager != nullptr) {
    Manager->AddKeyListener(mInputPointer.Dispatcher->FocusList);
  }
  return mInputPointer.Dispatcher;
}

VOID PointerDispatcherForgetView(CView *View) {
  InputOverlayForgetView(View);
  TimerManagerForgetView(View);
  // Tests the pointer directly instead of calling GetPointerDispatcher, so destroying a view does
  // not create a dispatcher.
  if (mInputPointer.Dispatcher != nullptr) {
    mInputPointer.Dispatcher->ForgetView(View);
  }
}

// Root must not be null; the callers check it first.
static CView *HitAt(CPointerDispatcher *D, INT32 X, INT32 Y) { return D->Root->HitTest(X, Y, 1); }

static BOOLEAN NearPress(const CPointerDispatcher *D, INT32 X, INT32 Y) {
  // A press that a move cancelled is (-1, -1): it never makes a click, even near the corner.
  if (D->PressX < 0 || D->PressY < 0) {
    return FALSE;
  }
  // A press at (200, 100) released at (215, 90) differs by 15 and -10 and is a click; a release at
  // (221, 100) differs by 21 and is not.
  INT32 Dx = X - D->PressX, Dy = Y - D->PressY;
  return Dx <= POINTER_CLICK_SLOP && Dx >= -POINTER_CLICK_SLOP && Dy <= POINTER_CLICK_SLOP &&
         Dy >= -POINTER_CLICK_SLOP;
}

// A captured view gets the drags wherever the pointer is, with the view really under it as the
// target, and no new hover starts meanwhile. Each move also cancels the stored press, so a report
// at (201, 100) between press and release at (200, 100) rules out the click.
VOID CPointerDispatcher::OnPointerMove(INT32 X, INT32 Y, UINT32 Flags) {
  if (Root == nullptr) {
    return;
  }
  CView *Hit = HitAt(this, X, Y);
  if (Hovered != nullptr && Hovered != Hit) {
    CView *Left = Hovered;
    // Cleared before the call, so the leaving view is no longer the hovered one while its handler
    // runs.
    Hovered = nullptr;
    Left->PointerLeave(X - Left->GetScreenX(), Y - Left->GetScreenY(), Flags, Left);
  }
  if (Captured != nullptr) {
    Captured->PointerDrag(X - Captured->GetScreenX(), Y - Captured->GetScreenY(), Flags, Hit);
  } else if (Hit != nullptr) {
    Hit->PointerOver(X - Hit->GetScreenX(), Y - Hit->GetScreenY(), Flags, Hit);
    Hovered = Hit;
  }
  PressX = -1;
  PressY = -1;
}

VOID CPointerDispatcher::OnPrimaryDown(INT32 X, INT32 Y, UINT32 Flags) {
  if (Root == nullptr) {
    return;
  }
  CView *Hit = HitAt(this, X, Y);
  if (Hit == nullptr) {
    return;
  }
  // Only a hit changes the capture. Focus does not move here but on release, once the press proves
  // to be a click.
  Captured = Hit;
  Hit->PointerDown(X - Hit->GetScreenX(), Y - Hit->GetScreenY(), Flags, Hit);
  PressX = X;
  PressY = Y;
}

VOID CPointerDispatcher::OnPrimaryUp(INT32 X, INT32 Y, UINT32 Flags) {
  if (Root == nullptr) {
    return;
  }
  CView *Hit = HitAt(this, X, Y);
  CView *Pressed = Captured;
  if (Pressed != nullptr) {
    CView *Focused = FocusList != nullptr ? FocusList->FocusedView() : nullptr;
    // Cleared before the handlers run, so a capture or root change they make is not overwritten
    // afterwards.
    Captured = nullptr;
    if (Focused != nullptr && Focused != Pressed) {
      Focused->PointerUpOutside(X - Focused->GetScreenX(), Y - Focused->GetScreenY(), Flags, Hit);
    }
    // The release and the click go to the view that was pressed, even if another is now under the
    // pointer; that one is passed as the target. Focus moves before Click, so the click handler
    // already finds the new focus.
    Pressed->PointerUp(X - Pressed->GetScreenX(), Y - Pressed->GetScreenY(), Flags, Hit);
    if (NearPress(this, X, Y)) {
      if (Focused != nullptr && Focused != Pressed && FocusList != nullptr) {
        FocusList->SetFocus(Pressed);
      }
      Pressed->Click(X - Pressed->GetScreenX(), Y - Pressed->GetScreenY(), Flags, Hit);
    }
  }
  PressX = -1;
  PressY = -1;
}

// Secondary and reserved buttons: capture the view under the pointer and tell it.
VOID CPointerDispatcher::OnSecondaryDown(INT32 X, INT32 Y, UINT32 Flags) {
  if (Root == nullptr) {
    return;
  }
  CView *Hit = HitAt(this, X, Y);
  // Unlike a primary press, a press that hits nothing drops the earlier capture.
  Captured = Hit;
  if (Hit != nullptr) {
    Hit->SecondaryDown(X - Hit->GetScreenX(), Y - Hit->GetScreenY(), Flags, Hit);
  }
}

VOID CPointerDispatcher::OnSecondaryUp(INT32 X, INT32 Y, UINT32 Flags) {
  if (Root == nullptr) {
    return;
  }
  CView *Hit = HitAt(this, X, Y);
  Captured = Hit;
  if (Hit != nullptr) {
    Hit->SecondaryUp(X - Hit->GetScreenX(), Y - Hit->GetScreenY(), Flags, Hit);
  }
}

// Leaves the capture alone: this button has no release call that could end one.
VOID CPointerDispatcher::OnTertiaryPress(INT32 X, INT32 Y, UINT32 Flags) {
  if (Root == nullptr) {
    return;
  }
  CView *Hit = HitAt(this, X, Y);
  if (Hit != nullptr) {
    Hit->TertiaryPress(X - Hit->GetScreenX(), Y - Hit->GetScreenY(), Flags, Hit);
  }
}

// The reserved buttons have no view operation that acts: they only capture.
VOID CPointerDispatcher::OnPointerReserved80(INT32 X, INT32 Y, UINT32 Flags) {
  (void)Flags;
  if (Root != nullptr) {
    Captured = HitAt(this, X, Y);
  }
}

VOID CPointerDispatcher::OnPointerReserved81(INT32 X, INT32 Y, UINT32 Flags) { OnPointerReserved80(X, Y, Flags); }
VOID CPointerDispatcher::OnPointerReserved82(INT32 X, INT32 Y, UINT32 Flags) { OnPointerReserved80(X, Y, Flags); }

// The view is forgotten without a PointerLeave call.
VOID CPointerDispatcher::ResetHover() { Hovered = nullptr; }

BOOLEAN CPointerDispatcher::PushRoot(CView *View) {
  if (RootDepth >= POINTER_ROOT_STACK_DEPTH) {
    return FALSE;
  }
  // The current root is kept even when it is null. Capture and hover belong to the old root, so
  // they are dropped without release or leave calls. Sixteen pushes fit; the next returns FALSE
  // and changes nothing.
  RootStack[RootDepth++] = Root;
  Root = View;
  Captured = nullptr;
  Hovered = nullptr;
  return TRUE;
}

BOOLEAN CPointerDispatcher::PopRoot() {
  if (RootDepth == 0) {
    return FALSE;
  }
  // The restored root may be null if its view was forgotten meanwhile; the pointer handlers then
  // ignore input.
  Root = RootStack[--RootDepth];
  Captured = nullptr;
  Hovered = nullptr;
  return TRUE;
}

VOID CPointerDispatcher::ForgetView(CView *View) {
  if (View == nullptr) {
    return;
  }
  if (Root == View) {
    Root = nullptr;
  }
  for (UINT32 Index = 0; Index < RootDepth; Index++) {
    if (RootStack[Index] == View) {
      // The slot is emptied, not removed, so each PopRoot still matches its PushRoot.
      RootStack[Index] = nullptr;
    }
  }
  if (Captured == View) {
    Captured = nullptr;
  }
  if (Hovered == View) {
    Hovered = nullptr;
  }
}

// Sends a release at (0, 0) to each listener, then drops all but the one in slot 0. The distant
// press position is set again for each listener because the dispatcher's OnPrimaryUp resets it to
// -1. The saved press position returns at the end.
VOID CUiManager::CancelPointerCapture() {
  CPointerDispatcher *D = mInputPointer.Dispatcher;
  INT32 SavedX = D != nullptr ? D->PressX : -1;
  INT32 SavedY = D != nullptr ? D->PressY : -1;
  for (UINT32 Index = 0; Index < UI_POINTER_LISTENERS; Index++) {
    CPointerListener *Listener = PointerListeners[Index];
    if (Listener == nullptr) {
      continue;
    }
    if (D != nullptr) {
      D->PressX = 100;
      D->PressY = 100;
    }
    // Any captured view gets its release; the press position far from (0, 0) rules out a
    // click.
    Listener->OnPrimaryUp(0, 0, 0);
    if (Index != 0) {
      PointerListeners[Index] = nullptr;
    }
  }
  if (D != nullptr) {
    D->PressX = SavedX;
    D->PressY = SavedY;
  }
}

VOID InputResetGlobals(VOID) {
  InputOverlayResetGlobals();
  if (mInputPointer.Dispatcher == nullptr) {
    return;
  }
  CUiManager *Manager = FindUiManager();
  if (Manager != nullptr) {
    // Both listeners leave the manager before their objects are destroyed, or its tables would
    // keep dangling pointers.
    Manager->RemovePointerListener(mInputPointer.Dispatcher);
    if (mInputPointer.Dispatcher->FocusList != nullptr) {
      Manager->RemoveKeyListener(mInputPointer.Dispatcher->FocusList);
    }
  }
  DestroyGuiFocusList(&mInputPointer.Dispatcher->FocusList);
  UiPoolDelete(&mInputPointer.Dispatcher);
  mInputPointer = InputPointerState();
}
