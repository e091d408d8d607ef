// The compositor: one screen-sized ARGB framebuffer that all GUI drawing goes into, the
// list of screen rectangles to repaint, and the views drawn above the pages (tooltip and
// pointer cursor). Views ask for work with RequestRedraw (their content must be rendered
// again) and InvalidateView (an area of the screen must be repainted); both only record the
// request. The work runs at the start of the next main-loop pass through loop events 1
// (render dirty views into their caches) and 2 (paint the dirty rectangles into the
// framebuffer and copy them to the screen, gui/core/ScreenBuffer.h).
#ifndef GUI_CORE_COMPOSITOR_H
#define GUI_CORE_COMPOSITOR_H

#include "efi/Uefi.h"
#include "gui/core/UiManager.h"
#include "gui/core/gfx/Gfx.h"

class CView;

#define COMPOSITOR_MAX_DIRTY 40

class CCompositor final : public CLoopListener {
 public:
  UINT8 FlushRequested;
  UINT8 RepaintRequested;
  UINT8 RenderLeft;  // a render left a dirty view under a cover: the flush renders again first
  UINT8 PaintingUnblurred;  // a flush paints, and no shown view blurs what lies behind it
  INT32 RepaintListenerIndex;  // -1 when not registered
  INT32 FlushListenerIndex;
  CView *ScreenRoot;
  CView *CursorView;
  CView *TooltipView;
  CView *CurrentPageView;  // the page shown last; keys go to it when nothing has the focus
  GfxBitmap Framebuffer;   // screen-sized, row length = screen width x 4 bytes
  GfxCanvas Canvas;        // draws into the framebuffer
  INT32 DirtyCount;
  GfxRect Dirty[COMPOSITOR_MAX_DIRTY];
  GfxRect ScreenRect;
  UINTN CacheBytes;  // pixel bytes of all view caches made while the compositor exists

  // Event 1: render the tree; event 2: paint the dirty rectangles and flush them. Other
  // events are ignored.
  VOID OnLoopEvent(UINT32 Type, UINT32 Argument) override;

  // MarkDirty on the view; the first request of a pass asks the main loop for a repaint.
  VOID RequestRedraw(CView *View);
  // Adds the view's screen area (grown by its overhang, covering its rotated bounds) to the
  // dirty list; nothing for a view off the screen or without a screen root.
  VOID InvalidateView(CView *View);
  // Adds a screen rectangle to the dirty list (clipped to the screen; merged with the first
  // one it meets; the whole screen once the list is full) and asks for a flush.
  VOID AddDirtyRect(const GfxRect *Rect);
  // TRUE when the first dirty rectangle is the whole screen, the others are empty and the
  // flush is asked for: a further rectangle would change nothing. (Every rectangle the list
  // keeps lies on the screen and is not empty, and one that grows absorbs the later ones it
  // meets: once the first is the screen, the others are empty, so the first alone tells.)
  BOOLEAN WholeScreenDirty() const {
    return DirtyCount >= 1 && FlushRequested && Dirty[0].Left == ScreenRect.Left && Dirty[0].Top == ScreenRect.Top &&
           Dirty[0].Right == ScreenRect.Right && Dirty[0].Bottom == ScreenRect.Bottom;
  }

  // The launch's part: takes the screen root (its size is the screen's), the cursor and the
  // tooltip views (either may be null), makes the framebuffer and its canvas and registers
  // the two loop listeners. An earlier attachment is detached first.
  // EFI_INVALID_PARAMETER without a root of positive size or, when the screen buffer knows
  // a mode, with a root whose size is not the mode's; EFI_OUT_OF_RESOURCES without
  // memory or a free loop-listener entry (nothing is kept then).
  EFI_STATUS Attach(CView *Root, CView *Cursor, CView *Tooltip);
  // Unregisters the listeners, frees the framebuffer and forgets the views (which belong to
  // the application root). The compositor itself stays.
  VOID Detach();
};

// The singleton, created on first use (null only when the pool is exhausted).
CCompositor *GetCompositor(VOID);
// The singleton when it exists, else null.
CCompositor *FindCompositor(VOID);

// Detaches and frees the singleton.
VOID CompositorResetGlobals(VOID);

#endif  // GUI_CORE_COMPOSITOR_H
