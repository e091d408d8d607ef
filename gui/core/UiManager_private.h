// Pool construction of the GUI core's own objects (loops, input, time, motion, layouts).
#ifndef GUI_CORE_UI_MANAGER_PRIVATE_H
#define GUI_CORE_UI_MANAGER_PRIVATE_H

#include "efi/Uefi.h"
#include "setup_model/HelperLib.h"

struct UiPlacement {};
inline void *operator new(__SIZE_TYPE__, void *Where, UiPlacement) noexcept { return Where; }
inline void operator delete(void *, void *, UiPlacement) noexcept {}

// A zero-filled pool object, value-initialised; null when the pool is exhausted.
template <class T, class... Args>
T *UiPoolNew(Args... Arguments) {
  void *Memory = PoolAllocZeroed(sizeof(T));
  return Memory != nullptr ? new (Memory, UiPlacement{}) T(Arguments...) : nullptr;
}

// Destroys and frees a UiPoolNew object and clears the pointer.
template <class T>
VOID UiPoolDelete(T **Object) {
  if (Object != nullptr && *Object != nullptr) {
    (*Object)->~T();
    FreeAndNull(reinterpret_cast<VOID **>(Object));
  }
}

class CView;
class CUiManager;
// Finds the key input on the console-input handle (key-code input, else Simple Text
// Input Ex); the manager is made before the console may have arrived, so the keyboard
// poll asks again while it has neither.
VOID UiLocateKeyInput(CUiManager *Manager);

// CView::Tick(Argument) on a view (the object timers' delivery).
VOID UiTickView(CView *View, INT32 Argument);

// Moves the compositor's pointer cursor view to the pointer position (nothing without one).
VOID UiMoveCursorView(INT32 X, INT32 Y);

#endif  // GUI_CORE_UI_MANAGER_PRIVATE_H
