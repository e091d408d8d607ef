// What the view files share: the few calls views make on the compositor, in one place.
#ifndef GUI_CORE_VIEW_PRIVATE_H
#define GUI_CORE_VIEW_PRIVATE_H

#include "gui/core/View.h"

// The compositor's InvalidateView (add the view's screen area to the dirty list). FALSE
// when no area can matter (no compositor, or the whole screen is dirty already): until the
// next paint a further invalidation changes nothing.
BOOLEAN ViewCompositorInvalidate(CView *View);
// The compositor's RequestRedraw (MarkDirty on the view; ask the main loop for a repaint).
VOID ViewCompositorRequestRedraw(CView *View);
// Whether asking the redraw of a dirty view without listeners changes nothing, and no view
// has a cache or picture to give up off the screen: a repaint is asked for already and no
// view cache or picture exists.
BOOLEAN ViewCompositorRedrawSettled(VOID);
// Tells the compositor that a render left a dirty view unrendered under a cover (its flush
// renders again before it paints).
VOID ViewCompositorRenderLeft(VOID);
// The compositor's screen root view, or null.
CView *ViewCompositorScreenRoot(VOID);
// The compositor's framebuffer bitmap, or null.
GfxBitmap *ViewCompositorFramebuffer(VOID);
// Whether the compositor's flush is painting now and no shown view blurs what lies behind it.
BOOLEAN ViewCompositorPaintsUnblurred(VOID);

// Counts a view cache's pixel bytes made (Delta > 0) or freed (Delta < 0) in the
// compositor's total; the total never goes below zero.
VOID ViewCompositorCountCache(INTN Delta);

// Makes the view's cache at its size when it has none (Erased: the new pixels read
// transparent black; otherwise the caller writes every pixel first), with the bitmap's
// opaque hint from the view; FALSE without memory.
BOOLEAN ViewCacheEnsure(CView *View, BOOLEAN Erased);
// Frees the view's cache, if any.
VOID ViewCacheDestroy(CView *View);

// A view going away is no longer the compositor's screen root, cursor, tooltip or page.
VOID ViewCompositorForget(CView *View);

// Whether any view has the picture cache set (only then can a picture be made stale).
BOOLEAN ViewAnyPictureCache(VOID);

// Deletes a view whose reference count reached zero.
VOID ViewDelete(CView *View);

#endif  // GUI_CORE_VIEW_PRIVATE_H
