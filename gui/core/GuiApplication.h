// The application root: the singleton that owns the screen root view and knows the desktop
// view (its own view, a screen-sized child of the screen root that it handles), the pointer
// cursor and the tooltip. The graphical launch fills it; pages and widgets reach the
// tooltip through GetGuiApplication.
#ifndef GUI_CORE_GUI_APPLICATION_H
#define GUI_CORE_GUI_APPLICATION_H

#include "efi/Uefi.h"
#include "gui/core/GuiObject.h"

class CTooltip;

class CGuiApplication : public CGuiObject {
 public:
  GUI_POOL_OBJECT

  // Clears the desktop view's handler (releasing nothing), then destroys the screen root
  // view and with it the whole tree.
  ~CGuiApplication() override;

  CView *ScreenRoot;         // no parent, screen size, no content of its own; owned here
  CGuiObject *PointerCursor;  // CreatePointerCursor
  CTooltip *Tooltip;
  INT32 ScreenWidth;
  INT32 ScreenHeight;
};

// The singleton, created zero-filled on first use with reference count 1 (null only when
// the pool is exhausted).
CGuiApplication *GetGuiApplication(VOID);
// The singleton when it exists, else null.
CGuiApplication *FindGuiApplication(VOID);

// Destroys the singleton (and so the screen's views).
VOID GuiApplicationResetGlobals(VOID);

#endif  // GUI_CORE_GUI_APPLICATION_H
