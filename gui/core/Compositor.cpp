// The compositor: the dirty list with its merging, and the render and flush steps of the
// main loop.
#include "gui/core/Compositor.h"

#include <math.h>

#include "gui/core/GuiObject.h"
#include "gui/core/ScreenBuffer.h"
#include "gui/core/View.h"
#include "setup_model/HelperLib.h"

// The unit's state: the one instance, made on first use and freed by the reset.
static struct {
  CCompositor *Instance;
} mCompositorState;

CCompositor *GetCompositor(VOID) {
  if (mCompositorState.Instance == NULL) {
    mCompositorState.Instance = GuiNew<CCompositor>();
    if (mCompositorState.Instance != NULL) {
      mCompositorState.Instance->RepaintListenerIndex = -1;
      mCompositorState.Instance->FlushListenerIndex = -1;
    }
  }
  return mCompositorState.Instance;
}

CCompositor *FindCompositor(VOID) { return mCompositorState.Instance; }

VOID CompositorResetGlobals(VOID) {
  if (mCompositorState.Instance != NULL) {
    mCompositorState.Instance->Detach();
    mCompositorState.Instance->~CCompositor();
    FreeAndNull((VOID **)&mCompositorState.Instance);
  }
}

// ---------------------------------------------------------------------------
// Attachment

EFI_STATUS CCompositor::Attach(CView *Root, CView *Cursor, CView *Tooltip) {
  Detach();
  if (Root == NULL || Root->GetWidth() <= 0 || Root->GetHeight() <= 0) {
    return EFI_INVALID_PARAMETER;
  }
  // The framebuffer is the root's size and is copied to the screen one to one: a root that
  // is not the size of the current mode is refused.
  CScreenBuffer *Screen = GetScreenBuffer();
  if (Screen != NULL && Screen->RefreshMode() &&
      ((UINT32)Root->GetWidth() != Screen->Width || (UINT32)Root->GetHeight() != Screen->Height)) {
    return EFI_INVALID_PARAMETER;
  }
  CUiManager *Manager = GetUiManager();
  if (Manager == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  // A framebuffer pixel is read only once a flush cleared or painted it (the flush clears
  // what is not painted over; a frosted view makes the whole screen dirty first): the
  // buffer needs no zero fill.
  EFI_STATUS Status = GfxBitmapInitUnerased(&Framebuffer, Root->GetWidth(), Root->GetHeight());
  if (EFI_ERROR(Status)) {
    return Status;
  }
  GfxBitmapSetOpaque(&Framebuffer, TRUE);
  Status = GfxCanvasInit(&Canvas, &Framebuffer);
  if (!EFI_ERROR(Status)) {
    RepaintListenerIndex = Manager->AddLoopListener(this, GuiLoopRepaint, 0);
    FlushListenerIndex = Manager->AddLoopListener(this, GuiLoopFlush, 1);
    if (RepaintListenerIndex < 0 || FlushListenerIndex < 0) {
      Status = EFI_OUT_OF_RESOURCES;
    }
  }
  if (EFI_ERROR(Status)) {
    Detach();
    return Status;
  }
  ScreenRoot = Root;
  CursorView = Cursor;
  TooltipView = Tooltip;
  Root->GetScreenRect(&ScreenRect);
  DirtyCount = 0;
  return EFI_SUCCESS;
}

VOID CCompositor::Detach() {
  CUiManager *Manager = FindUiManager();
  if (Manager != NULL) {
    Manager->RemoveLoopListener(this);
  }
  RepaintListenerIndex = -1;
  FlushListenerIndex = -1;
  GfxCanvasFinish(&Canvas);
  GfxBitmapFinish(&Framebuffer);
  ScreenRoot = NULL;
  CursorView = NULL;
  TooltipView = NULL;
  CurrentPageView = NULL;
  DirtyCount = 0;
  FlushRequested = 0;
  RepaintRequested = 0;
  RenderLeft = 0;
  PaintingUnblurred = 0;
  ScreenRect = GfxRect{0, 0, 0, 0};
}

// ---------------------------------------------------------------------------
// Requests

VOID CCompositor::RequestRedraw(CView *View) {
  if (View == NULL) {
    return;
  }
  View->MarkDirty();
  if (!RepaintRequested) {
    CUiManager *Manager = GetUiManager();
    if (Manager != NULL) {
      Manager->RepaintRequest = 1;
    }
    RepaintRequested = 1;
  }
}

VOID CCompositor::AddDirtyRect(const GfxRect *Rect) {
  GfxRect R;
  if (Rect == NULL || !GfxRectIntersect(Rect, &ScreenRect, &R)) {
    return;
  }
  INT32 Found = -1;
  for (INT32 Index = 0; Index < DirtyCount; Index++) {
    if (GfxRectIntersects(&Dirty[Index], &R)) {
      Found = Index;
      break;
    }
  }
  if (Found >= 0) {
    GfxRect *Merged = &Dirty[Found];
    GfxRectUnion(Merged, &R, Merged);
    (VOID)GfxRectIntersect(Merged, &ScreenRect, Merged);
    // One pass over the later rectangles: those the grown one now meets are absorbed and
    // left empty (they stay counted).
    for (INT32 Later = Found + 1; Later < DirtyCount; Later++) {
      if (GfxRectIntersects(Merged, &Dirty[Later])) {
        GfxRectUnion(Merged, &Dirty[Later], Merged);
        Dirty[Later] = GfxRect{0, 0, 0, 0};
      }
    }
  } else if (DirtyCount >= COMPOSITOR_MAX_DIRTY) {
    Dirty[0] = ScreenRect;
    DirtyCount = 1;
  } else {
    Dirty[DirtyCount++] = R;
  }
  if (!FlushRequested) {
    CUiManager *Manager = GetUiManager();
    if (Manager != NULL) {
      Manager->FlushRequest = 1;
    }
    FlushRequested = 1;
  }
}

// The first dirty rectangle is the screen and the others were absorbed into it (as while a
// new page is built), with the flush asked for.
VOID CCompositor::InvalidateView(CView *View) {
  if (ScreenRoot == NULL || View == NULL) {
    return;
  }
  if (WholeScreenDirty()) {
    return;  // any rectangle would merge into the first and change nothing
  }
  GfxRect R;
  View->GetScreenRect(&R);
  if (View->GetOverhang()) {
    float Grow = (float)View->GetOverhangSize();
    R = GfxRect{R.Left - Grow, R.Top - Grow, R.Right + Grow, R.Bottom + Grow};
  }
  if (View->GetRotation() != 0) {
    // The bounds of the rectangle turned about the pivot, one pixel to spare on each side.
    double Angle = View->GetRotation() * M_PI / 180.0, Cos = cos(Angle), Sin = sin(Angle);
    double Px = (double)View->GetScreenX() + View->GetPivotX();
    double Py = (double)View->GetScreenY() + View->GetPivotY();
    double Xs[4] = {R.Left, R.Right, R.Left, R.Right}, Ys[4] = {R.Top, R.Top, R.Bottom, R.Bottom};
    double MinX = 0, MinY = 0, MaxX = 0, MaxY = 0;
    for (UINT32 Corner = 0; Corner < 4; Corner++) {
      double Dx = Xs[Corner] - Px, Dy = Ys[Corner] - Py;
      double X = Px + Dx * Cos - Dy * Sin, Y = Py + Dx * Sin + Dy * Cos;
      if (Corner == 0 || X < MinX) MinX = X;
      if (Corner == 0 || X > MaxX) MaxX = X;
      if (Corner == 0 || Y < MinY) MinY = Y;
      if (Corner == 0 || Y > MaxY) MaxY = Y;
    }
    R = GfxRect{(float)((INT32)MinX - 1), (float)((INT32)MinY - 1), (float)((INT32)MaxX + 1),
                (float)((INT32)MaxY + 1)};
  }
  AddDirtyRect(&R);
}

// ---------------------------------------------------------------------------
// The loop events

// Whether a shown view of the subtree blurs what lies behind it.
static BOOLEAN SubtreeBlursBehind(CView *View) {
  if (View == NULL || !View->GetVisible()) {
    return FALSE;
  }
  if (View->GetBlurBehind()) {
    return TRUE;
  }
  for (CView *Child = View->GetFirstChild(); Child != NULL; Child = Child->GetNextSibling()) {
    if (SubtreeBlursBehind(Child)) {
      return TRUE;
    }
  }
  return FALSE;
}

// Sets the framebuffer pixels of the rectangle (widened to whole pixels) to opaque black.
static VOID ClearToBlack(GfxBitmap *Framebuffer, const GfxRect *R) {
  INT32 X0 = (INT32)floor(R->Left), Y0 = (INT32)floor(R->Top);
  INT32 X1 = (INT32)ceil(R->Right), Y1 = (INT32)ceil(R->Bottom);
  X0 = X0 < 0 ? 0 : X0;
  Y0 = Y0 < 0 ? 0 : Y0;
  X1 = X1 > Framebuffer->Width ? Framebuffer->Width : X1;
  Y1 = Y1 > Framebuffer->Height ? Framebuffer->Height : Y1;
  if (X1 <= X0 || Y1 <= Y0) {
    return;
  }
  // The first row is filled word by word, the others copied from it.
  UINT32 *First = Framebuffer->Pixels + (UINTN)Y0 * (UINTN)Framebuffer->Width + (UINTN)X0;
  for (INT32 X = 0; X < X1 - X0; X++) {
    First[X] = 0xFF000000u;
  }
  const UINTN RowBytes = (UINTN)(X1 - X0) * 4;
  for (INT32 Y = Y0 + 1; Y < Y1; Y++) {
    CopyBytes(Framebuffer->Pixels + (UINTN)Y * (UINTN)Framebuffer->Width + (UINTN)X0, First, RowBytes);
  }
}

// Clears what no view paints over opaquely, paints the listed rectangles and copies them to
// the screen.
static VOID PaintAndFlush(CView *Root, GfxBitmap *Framebuffer, GfxCanvas *Canvas, INT32 Count, GfxRect *Rects,
                          const GfxRect *ScreenRect) {
  // A rectangle that a view paints over with opaque pixels needs no clearing first.
  const UINT64 PaintedOver = Root->OpaqueParts(Count, Rects, ScreenRect, (1ull << Count) - 1, CView::CoverSearchDepth);
  GfxBitmapLockPixels(Framebuffer);
  for (INT32 Index = 0; Index < Count; Index++) {
    if ((PaintedOver & (1ull << Index)) == 0) {
      ClearToBlack(Framebuffer, &Rects[Index]);
    }
  }
  GfxBitmapUnlockPixels(Framebuffer);
  Root->Paint(Canvas, Count, Rects, ScreenRect, 0, 0);
  GfxCanvasFlush(Canvas);
  CScreenBuffer *Screen = GetScreenBuffer();
  if (Screen != NULL) {
    Screen->FlushRects(Count, Rects, Framebuffer);
  }
}


VOID CCompositor::OnLoopEvent(UINT32 Type, UINT32 Argument) {
  (VOID)Argument;
  if (Type == GuiLoopRepaint) {
    if (ScreenRoot != NULL) {
      ScreenRoot->Render();
    }
    RepaintRequested = 0;
    return;
  }
  if (Type != GuiLoopFlush) {
    return;
  }
  if (ScreenRoot != NULL && Framebuffer.Pixels != NULL && DirtyCount > 0) {
    // What changed since the render (a cover hidden, moved or faded) may bring a view left
    // dirty under it into sight: such views are rendered before the paint.
    if (RenderLeft) {
      RenderLeft = 0;
      ScreenRoot->Render(TRUE);
    }
    // A frosted view blurs the whole framebuffer: repaint all of it first, so that no stale
    // pixel outside the dirty rectangles is blurred into the picture.
    const BOOLEAN Blurs = SubtreeBlursBehind(ScreenRoot);
    if (Blurs) {
      Dirty[0] = ScreenRect;
      DirtyCount = 1;
    }
    // The paint then need not look for a blur below each view it paints.
    PaintingUnblurred = Blurs ? 0 : 1;
    PaintAndFlush(ScreenRoot, &Framebuffer, &Canvas, DirtyCount, Dirty, &ScreenRect);
    PaintingUnblurred = 0;
  }
  DirtyCount = 0;
  FlushRequested = 0;
}
