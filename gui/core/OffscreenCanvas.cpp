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
