// Reference counting of the graphical front end: one vocabulary, one holder.
//
// Every counted class of gui/ (CGuiObject, CView, CUpdateNode, CFunctor, CLayout) offers
// AddReference (count + 1) and Release (count - 1; the object is deleted when it reaches
// zero) and keeps its count in an INT32 updated only through GuiRefAdd / GuiRefDrop.
//
// Ownership rules:
// - Born at 2, the creator drops one: a CGuiObject starts with count 2; the code that made
//   it calls GuiDropCreatorReference at once. The remaining reference belongs to the view
//   it handles (CView::SetHandler); destroying the view releases it. Views, update nodes,
//   functors and layouts are born at 1 and belong to whoever made them until they hand
//   them on (a view to its parent, a node or layout to the view holding it).
// - A holder that keeps an object beyond the call that gave it takes a reference and gives
//   it back when it lets go: GuiHold<T> does both for a member or a scope.
// - The protector: code that calls out through an object (a handler's event, a timer or
//   listener callback, a draw) holds it for the call with a GuiHold on the stack, because
//   the callee may release the last other reference (a widget that closes its own dialog).
//   The object is then deleted when the protector goes, after the call has returned.
// - A destroyed object is never called again: CGuiObject's destructor clears every timer
//   and listener it registered with itself as owner (gui/core/UiManager.h), and a view
//   clears the pointers other views keep to it (gui/core/View.h).
#ifndef GUI_CORE_REF_COUNT_H
#define GUI_CORE_REF_COUNT_H

#include "efi/Uefi.h"

// Count + 1.
inline VOID GuiRefAdd(INT32 *Count) { (*Count)++; }

// Count - 1; TRUE when it reached zero now (the caller deletes the object then). A count
// already at zero or below stays and yields FALSE, so a stray extra release never deletes
// twice.
inline BOOLEAN GuiRefDrop(INT32 *Count) {
  if (*Count <= 0) {
    return FALSE;
  }
  return --(*Count) == 0;
}

// The creator's part of "born at 2": drops the creator's reference of a new object (which
// then belongs to its view) and returns it. Null stays null.
template <class T>
T *GuiDropCreatorReference(T *Object) {
  if (Object != nullptr) {
    Object->Release();
  }
  return Object;
}

// The one holder: one reference of an object (or none) for as long as the holder lives.
// As a local variable around a callback it is the protector.
template <class T>
class GuiHold {
 public:
  GuiHold() : Held(nullptr) {}
  explicit GuiHold(T *Object) : Held(Object) {
    if (Held != nullptr) {
      Held->AddReference();
    }
  }
  ~GuiHold() { Reset(nullptr); }
  GuiHold(const GuiHold &) = delete;
  GuiHold &operator=(const GuiHold &) = delete;

  // Takes a reference of Object (may be null), then gives back the one held before.
  VOID Reset(T *Object) {
    if (Object != nullptr) {
      Object->AddReference();
    }
    T *Old = Held;
    Held = Object;
    if (Old != nullptr) {
      Old->Release();
    }
  }
  T *Get() const { return Held; }
  T *operator->() const { return Held; }
  explicit operator bool() const { return Held != nullptr; }

 private:
  T *Held;
};

#endif  // GUI_CORE_REF_COUNT_H
