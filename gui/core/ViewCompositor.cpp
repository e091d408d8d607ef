// The views' calls on the compositor. Without a compositor (before the launch made one, or
// in a tree built on its own) nothing is invalidated and a redraw request only marks the
// view dirty.
#include "gui/core/Compositor.h"
#include "gui/core/View_private.h"

// Gives view code its link to the compositor, which each function looks up anew and may find
// missing; the answer is then FALSE, null or, at most, a dirty mark. Views pass on changed areas
// and redraw requests here and read back the screen root and framebuffer. Rendering also reports
// skipped views and the size of offscreen caches, a running sum that the settled test reads.
BOOLEAN ViewCompositorInvalidate(CView *View) {
  CCompositor *Compositor = FindCompositor();
  if (Compositor == nullptr || Compositor->WholeScreenDirty()) {
    return FALSE;
  }
  Compositor->InvalidateView(View);
  return TRUE;
}

VOID ViewCompositorRequestRedraw(CView *View) {
  CCompositor *Compositor = FindCompositor();
  if (Compositor != nullptr) {
    // CView::RequestRedraw sets Dirty before calling here, so on that path only Listened and
    // RepaintRequested decide.
    if (View != nullptr && View->Dirty != 0 && View->Listened == 0 && Compositor->RepaintRequested != 0) {
      return;  // dirty already, nobody to tell, the repaint asked for: nothing would change
    }
    Compositor->RequestRedraw(View);
  } else {
    View->MarkDirty();
  }
}

BOOLEAN ViewCompositorRedrawSettled(VOID) {
  CCompositor *Compositor = FindCompositor();
  return Compositor != nullptr && Compositor->RepaintRequested != 0 && Compositor->CacheBytes == 0 &&
         !ViewAnyPictureCache();
}

VOID ViewCompositorRenderLeft(VOID) {
  CCompositor *Compositor = FindCompositor();
  if (Compositor != nullptr) {
    Compositor->RenderLeft = 1;
  }
}

CView *ViewCompositorScreenRoot(VOID) {
  CCompositor *Compositor = FindCompositor();
  return Compositor != nullptr ? Compositor->ScreenRoot : nullptr;
}

GfxBitmap *ViewCompositorFramebuffer(VOID) {
  CCompositor *Compositor = FindCompositor();
  // A framebuffer without pixels counts as none, and CView::Paint then skips its blur.
  return Compositor != nullptr && Compositor->Framebuffer.Pixels != nullptr ? &Compositor->Framebuffer : nullptr;
}

BOOLEAN ViewCompositorPaintsUnblurred(VOID) {
  CCompositor *Compositor = FindCompositor();
  return Compositor != nullptr && Compositor->PaintingUnblurred != 0;
}

VOID ViewCompositorForget(CView *View) {
  CCompositor *Compositor = FindCompositor();
  if (Compositor == nullptr || View == nullptr) {
    return;
  }
  // One view may fill several of these roles, so each pointer is tested on its own.
  if (Compositor->CurrentPageView == View) {
    Compositor->CurrentPageView = nullptr;
  }
  if (Compositor->CursorView == View) {
    Compositor->CursorView = nullptr;
  }
  if (Compositor->TooltipView == View) {
    Compositor->TooltipView = nullptr;
  }
  if (Compositor->ScreenRoot == View) {
    Compositor->ScreenRoot = nullptr;
  }
}

VOID ViewCompositorCountCache(INTN Delta) {
  CCompositor *Compositor = FindCompositor();
  if (Compositor == nullptr) {
    return;
  }
  if (Delta >= 0) {
    Compositor->CacheBytes += (UINTN)Delta;
  } else {
    UINTN Freed = (UINTN)(-Delta);
    // A cache made while there was no compositor was never added, yet may be subtracted later.
    // Stopping at 0 keeps the unsigned sum from wrapping: 5000 less 20000 gives 0.
    Compositor->CacheBytes = Compositor->CacheBytes > Freed ? Compositor->CacheBytes - Freed : 0;
  }
}

