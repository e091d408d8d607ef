// The offscreen canvas: a bitmap of its own with a canvas drawing into it.
#include "gui/core/OffscreenCanvas.h"

#include "setup_model/HelperLib.h"

COffscreenCanvas *COffscreenCanvas::Create(INT32 Width, INT32 Height, BOOLEAN Erased) {
  if (Width <= 0 || Height <= 0 || Width > GFX_MAX_DIMENSION || Height > GFX_MAX_DIMENSION) {
    return NULL;
  }
  COffscreenCanvas *Self = (COffscreenCanvas *)PoolAllocZeroed(sizeof(COffscreenCanvas));
  if (Self == NULL) {
    return NULL;
  }
  Self->Width = Width;
  Self->Height = Height;
  Self->Content = Erased ? GfxIRect{0, 0, Width, Height} : GfxIRect{0, 0, 0, 0};
  Self->OutsideClear = Erased;
  // Zero-filled, the pixel buffer starts erased to transparent black.
  const UINTN Bytes = (UINTN)Width * (UINTN)Height * 4;
  Self->PixelBuffer = (UINT32 *)(Erased ? PoolAllocZeroed(Bytes) : PoolAlloc(Bytes));
  if (Self->PixelBuffer == NULL || EFI_ERROR(GfxBitmapInit(&Self->Bitmap, Width, Height, Self->PixelBuffer)) ||
      EFI_ERROR(GfxCanvasInit(&Self->Canvas, &Self->Bitmap))) {
    Destroy(&Self);
    return NULL;
  }
  return Self;
}

static BOOLEAN IsEmpty(const GfxIRect *R) { return R->Width <= 0 || R->Height <= 0; }

// Erases rows T..B-1, columns L..R-1 (inside the canvas).
static VOID EraseBand(UINT32 *Pixels, INT32 Width, INT32 L, INT32 T, INT32 R, INT32 B) {
  for (INT32 Y = T; R > L && Y < B; Y++) {
    SetBytes(Pixels + (UINTN)Y * (UINTN)Width + (UINTN)L, (UINTN)(R - L) * 4, 0);
  }
}

VOID COffscreenCanvas::ClearOutside() {
  if (OutsideClear) {
    return;
  }
  if (IsEmpty(&Content)) {
    GfxBitmapErase(&Bitmap, 0);
    OutsideClear = TRUE;
    return;
  }
  UINT32 *Pixels = GfxBitmapLockPixels(&Bitmap);
  if (Pixels == NULL) {
    return;
  }
  const INT32 L = Content.X, T = Content.Y, R = Content.X + Content.Width, B = Content.Y + Content.Height;
  EraseBand(Pixels, Width, 0, 0, Width, T);
  EraseBand(Pixels, Width, 0, B, Width, Height);
  EraseBand(Pixels, Width, 0, T, L, B);
  EraseBand(Pixels, Width, R, T, Width, B);
  GfxBitmapUnlockPixels(&Bitmap);
  OutsideClear = TRUE;
}

VOID COffscreenCanvas::EraseAll() {
  const BOOLEAN Whole = Content.X == 0 && Content.Y == 0 && Content.Width == Width && Content.Height == Height;
  if (!OutsideClear || Whole) {
    GfxBitmapErase(&Bitmap, 0);
  } else if (!IsEmpty(&Content)) {
    UINT32 *Pixels = GfxBitmapLockPixels(&Bitmap);
    if (Pixels == NULL) {
      return;
    }
    EraseBand(Pixels, Width, Content.X, Content.Y, Content.X + Content.Width, Content.Y + Content.Height);
    GfxBitmapUnlockPixels(&Bitmap);
  }
  Content = GfxIRect{0, 0, Width, Height};
  OutsideClear = TRUE;
}

VOID COffscreenCanvas::BeginLazyErase() { GfxCanvasBeginLazyErase(&Canvas); }

VOID COffscreenCanvas::EndLazyErase() {
  const GfxIRect Erased = GfxCanvasEndLazyErase(&Canvas);
  // The pixels outside the new content stay clear only if the old content lies within it.
  const BOOLEAN OldInside = IsEmpty(&Content) ||
                            (!IsEmpty(&Erased) && Content.X >= Erased.X && Content.Y >= Erased.Y &&
                             Content.X + Content.Width <= Erased.X + Erased.Width &&
                             Content.Y + Content.Height <= Erased.Y + Erased.Height);
  OutsideClear = OutsideClear && OldInside;
  Content = IsEmpty(&Erased) ? GfxIRect{0, 0, 0, 0} : Erased;
}

VOID COffscreenCanvas::Destroy(COffscreenCanvas **Canvas) {
  if (Canvas == NULL || *Canvas == NULL) {
    return;
  }
  COffscreenCanvas *Self = *Canvas;
  GfxCanvasFinish(&Self->Canvas);
  GfxBitmapFinish(&Self->Bitmap);
  FreeAndNull((VOID **)&Self->PixelBuffer);
  FreeAndNull((VOID **)Canvas);
}
