// What the view files share: the few calls views make on the compositor, in one place.
#ifndef GUI_CORE_VIEW_PRIVATE_H
#define GUI_CORE_VIEW_PRIVATE_H

#include "gui/core/View.h"

// The compositor's InvalidateView (add the view's screen area to the dirty list).
VOID ViewCompositorInvalidate(CView *View);
// The compositor's RequestRedraw (MarkDirty on the view; ask the main loop for a repaint).
VOID ViewCompositorRequestRedraw(CView *View);
// The compositor's screen root view, or null.
CView *ViewCompositorScreenRoot(VOID);
// The compositor's framebuffer bitmap, or null.
GfxBitmap *ViewCompositorFramebuffer(VOID);

// A view going away is no longer the compositor's screen root, cursor, tooltip or page.
VOID ViewCompositorForget(CView *View);

// Deletes a view whose reference count reached zero.
VOID ViewDelete(CView *View);

#endif  // GUI_CORE_VIEW_PRIVATE_H
