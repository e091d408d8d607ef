// What the graphical front end's core calls but is not built yet. Each stand-in below says
// what it lacks; it does the least its callers need. A part that lands moves its function
// out of here into its own unit (the callers keep this name).
#ifndef GUI_CORE_STAND_INS_H
#define GUI_CORE_STAND_INS_H

#include "efi/Uefi.h"

// --- The widget library's floating panel (the window of the on-screen input panel).
// Lacks the panel widget itself: no frame or title bar of its own, no dragging of its own
// (Dragging stays 0) and Refresh ignores Fetch. It is a plain view under the desktop that
// shows the on-screen input panel's picture. Refresh places it from the panel
// component's position (member 10) and size (member 8) and, with pixels (width x height
// x 4 bytes of the panel's size), keeps a copy of them as the picture.
class CView;
struct MOUSE_POINTER_PROTOCOL;
struct FloatingPanel {
  CView *View;
  CView *ContentView;
  UINT32 *Picture;  // BLT pixels, PictureWidth x PictureHeight, or null
  INT32 PictureWidth;
  INT32 PictureHeight;
  UINT8 Dragging;   // the title bar is being dragged
  MOUSE_POINTER_PROTOCOL *Component;
};
FloatingPanel *CreateFloatingPanel(CView *Desktop, MOUSE_POINTER_PROTOCOL *Component);
VOID FloatingPanelRefresh(FloatingPanel *Panel, BOOLEAN Fetch, const UINT32 *Pixels, UINTN Size);
VOID DestroyFloatingPanel(FloatingPanel **Panel);

#endif  // GUI_CORE_STAND_INS_H
