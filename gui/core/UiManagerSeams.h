// Stand-ins for what the loops and the input call in the setup pages (the page show, the
// hot-key table) and in the widget library (the floating panel of the on-screen input
// panel) before those parts are built. Each does the least its callers need; each is
// removed when its part lands.
#ifndef GUI_CORE_UI_MANAGER_SEAMS_H
#define GUI_CORE_UI_MANAGER_SEAMS_H

#include "efi/Uefi.h"
#include "engine_ui/EngineObject.h"

// Set by the item events when the language changed: the main loop shows the advanced page
// again (with the remembered focus item) and clears it.
extern UINT8 MainPagesRefreshFlag;

// stand-in until the page show lands: ShowGuiPage(advanced page root, remembered focus
// item data). Counts its calls.
VOID ShowAdvancedPageAgain(VOID);
extern UINTN SeamShowAdvancedPageAgainCalls;

// stand-in until the setup pages' hot-key table lands: the 11 rows (F3, F7, F8, F12, F6,
// F10, F2, F5, F1, Esc, F11) with character 0 and shift state 0; each handler but the last
// (F11 does nothing) counts its calls in SeamHotKeyCalls[row].
extern const HotKeyEntry HotKeyTable[];
extern const UINTN HotKeyTableCount;
extern UINTN SeamHotKeyCalls[11];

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

VOID UiManagerSeamsReset(VOID);

#endif  // GUI_CORE_UI_MANAGER_SEAMS_H
