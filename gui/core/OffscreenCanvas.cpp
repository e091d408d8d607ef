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
  Self->Content = GfxIRect{0, 0, Width, Height};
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

// Whether the row's pixels From..To-1 are all transparent black (looked at in blocks, so
// that the compiler can fold each block into a few wide loads).
static BOOLEAN RowClear(const UINT32 *Row, INT32 From, INT32 To) {
  const INT32 Block = 64;
  INT32 X = From;
  for (; X + Block <= To; X += Block) {
    UINT32 Any = 0;
    for (INT32 I = 0; I < Block; I++) {
      Any |= Row[X + I];
    }
    if (Any != 0) {
      return FALSE;
    }
  }
  for (; X < To; X++) {
    if (Row[X] != 0) {
      return FALSE;
    }
  }
  return TRUE;
}

BOOLEAN COffscreenCanvas::FindContent() {
  const UINT32 *Pixels = GfxBitmapLockPixels(&Bitmap);
  Content = GfxIRect{0, 0, Width, Height};
  if (Pixels == NULL) {
    return TRUE;  // unknown: the whole canvas counts
  }
  INT32 Top = 0;
  while (Top < Height && RowClear(Pixels + (UINTN)Top * (UINTN)Width, 0, Width)) {
    Top++;
  }
  if (Top == Height) {
    GfxBitmapUnlockPixels(&Bitmap);
    Content = GfxIRect{0, 0, 0, 0};
    return FALSE;
  }
  INT32 Bottom = Height;
  while (RowClear(Pixels + (UINTN)(Bottom - 1) * (UINTN)Width, 0, Width)) {
    Bottom--;
  }
  // Left and right edges: each row is only looked at outside the edges found so far.
  INT32 Left = Width, Right = 0;
  for (INT32 Y = Top; Y < Bottom; Y++) {
    const UINT32 *Row = Pixels + (UINTN)Y * (UINTN)Width;
    if (!RowClear(Row, 0, Left)) {
      for (INT32 X = 0; X < Left; X++) {
        if (Row[X] != 0) {
          Left = X;
          break;
        }
      }
    }
    if (RowClear(Row, Right > Left ? Right : Left, Width)) {
      continue;
    }
    for (INT32 X = Width; X > Right && X > Left; X--) {
      if (Row[X - 1] != 0) {
        Right = X;
        break;
      }
    }
  }
  GfxBitmapUnlockPixels(&Bitmap);
  Content = GfxIRect{Left, Top, Right - Left, Bottom - Top};
  return TRUE;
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
