// The stand-in for what the input overlay calls in the widget library (the floating panel
// of the on-screen input panel) before that part is built. It does the least its callers
// need and is removed when its part lands.
#ifndef GUI_CORE_UI_MANAGER_SEAMS_H
#define GUI_CORE_UI_MANAGER_SEAMS_H

#include "efi/Uefi.h"

// stand-in until the widget library's floating panel lands: a plain view under the desktop
// that shows the on-screen input panel's picture. Refresh places it from the panel
// component's position (member 10) and size (member 8) and, with pixels (width x height
// x 4 bytes of the panel's size), keeps a copy of them as the picture.
class CView;
struct MOUSE_POINTER_PROTOCOL;
struct SeamFloatingPanel {
  CView *View;
  CView *ContentView;
  UINT32 *Picture;  // BLT pixels, PictureWidth x PictureHeight, or null
  INT32 PictureWidth;
  INT32 PictureHeight;
  UINT8 Dragging;   // the title bar is being dragged
  MOUSE_POINTER_PROTOCOL *Component;
};
SeamFloatingPanel *SeamCreateFloatingPanel(CView *Desktop, MOUSE_POINTER_PROTOCOL *Component);
VOID SeamFloatingPanelRefresh(SeamFloatingPanel *Panel, BOOLEAN Fetch, const UINT32 *Pixels, UINTN Size);
VOID SeamDestroyFloatingPanel(SeamFloatingPanel **Panel);

#endif  // GUI_CORE_UI_MANAGER_SEAMS_H
