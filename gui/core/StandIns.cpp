/*
 * Makes, places and removes the panel that shows the on-screen input picture. The panel struct
 * owns its copy of the picture, its view hangs under the desktop's view, and the component pointer
 * is borrowed. A refresh does nothing without a panel and its view, and destruction clears the
 * caller's pointer.
 */
#include "gui/core/StandIns.h"

#include "efi/Protocol/MousePointer.h"
#include "gui/core/View.h"
#include "setup_model/HelperLib.h"

FloatingPanel *CreateFloatingPanel(CView *Desktop, MOUSE_POINTER_PROTOCOL *Component) {
  if (Desktop == nullptr) {
    return nullptr;
  }
  FloatingPanel *Panel = static_cast<FloatingPanel *>(PoolAllocZeroed(sizeof(FloatingPanel)));
  if (Panel == nullptr) {
    return nullptr;
  }
  Panel->View = CView::Create(Desktop);
  // Without a view the half-built panel is given back, so callers get either a panel with a view
  // or null.
  if (Panel->View == nullptr) {
    FreeAndNull(reinterpret_cast<VOID **>(&Panel));
    return nullptr;
  }
  Panel->ContentView = Panel->View;
  Panel->Component = Component;
  return Panel;
}

VOID FloatingPanelRefresh(FloatingPanel *Panel, BOOLEAN Fetch, const UINT32 *Pixels, UINTN Size) {
  (void)Fetch;
  if (Panel == nullptr || Panel->View == nullptr) {
    return;
  }
  INT32 X = 0, Y = 0;
  UINT32 W = 0, H = 0;
  if (Panel->Component != nullptr) {
    Panel->Component->GetPosition(Panel->Component, 0, &X, &Y);
    Panel->Component->GetSize(Panel->Component, &W, &H);
  }
  Panel->View->SetX(X);
  Panel->View->SetY(Y);
  Panel->View->SetWidth(static_cast<INT32>(W));
  Panel->View->SetHeight(static_cast<INT32>(H));
  UINTN Needed = 0;
  // Without a component W and H are 0, so Needed is 0 and the old picture stays. A 100 x 50 panel
  // needs 20000 bytes; a shorter buffer still moves the view.
  if (Pixels == nullptr || !SafeMulUintn(static_cast<UINTN>(W) * H, 4, &Needed) || Size < Needed || Needed == 0) {
    return;
  }
  UINT32 *Copy = static_cast<UINT32 *>(PoolAlloc(Needed));
  if (Copy == nullptr) {
    return;
  }
  CopyBytes(Copy, Pixels, Needed);
  // The old picture goes only after the new copy exists, so a failed allocation keeps it.
  FreeAndNull(reinterpret_cast<VOID **>(&Panel->Picture));
  Panel->Picture = Copy;
  Panel->PictureWidth = static_cast<INT32>(W);
  Panel->PictureHeight = static_cast<INT32>(H);
  Panel->View->RequestRedraw();
}

VOID DestroyFloatingPanel(FloatingPanel **Panel) {
  if (Panel == nullptr || *Panel == nullptr) {
    return;
  }
  FreeAndNull(reinterpret_cast<VOID **>(&(*Panel)->Picture));
  CView *View = (*Panel)->View;
  if (View != nullptr && View->GetParent() != nullptr) {
    View->GetParent()->RemoveChild(View);
  }
  FreeAndNull(reinterpret_cast<VOID **>(Panel));
}
