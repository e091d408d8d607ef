// The screen buffer: flushes by Blt, and the saved screen.
#include "gui/core/ScreenBuffer.h"

#include <math.h>

#include "setup_model/HelperLib.h"

static CScreenBuffer *mScreenBuffer;

CScreenBuffer *GetScreenBuffer(VOID) {
  if (mScreenBuffer == NULL) {
    mScreenBuffer = (CScreenBuffer *)PoolAllocZeroed(sizeof(CScreenBuffer));
  }
  return mScreenBuffer;
}

VOID ScreenBufferResetGlobals(VOID) {
  if (mScreenBuffer != NULL) {
    FreeAndNull((VOID **)&mScreenBuffer->Saved);
    FreeAndNull((VOID **)&mScreenBuffer);
  }
}

VOID CScreenBuffer::SetGraphicsOutput(EFI_GRAPHICS_OUTPUT_PROTOCOL *Interface) {
  if (Interface != Gop) {
    FreeAndNull((VOID **)&Saved);
  }
  Gop = Interface;
  Width = 0;
  Height = 0;
  if (Interface != NULL && Interface->Mode != NULL && Interface->Mode->Info != NULL) {
    Width = Interface->Mode->Info->HorizontalResolution;
    Height = Interface->Mode->Info->VerticalResolution;
  }
}

VOID CScreenBuffer::SaveScreen() {
  FreeAndNull((VOID **)&Saved);
  UINTN Bytes;
  if (Gop == NULL || Width == 0 || Height == 0 || !SafeMulUintn((UINTN)Width * Height, 4, &Bytes)) {
    return;
  }
  Saved = (UINT32 *)PoolAlloc(Bytes);
  if (Saved == NULL) {
    return;
  }
  if (EFI_ERROR(Gop->Blt(Gop, (EFI_GRAPHICS_OUTPUT_BLT_PIXEL *)Saved, EfiBltVideoToBltBuffer, 0, 0, 0, 0, Width,
                         Height, (UINTN)Width * 4))) {
    FreeAndNull((VOID **)&Saved);
  }
}

VOID CScreenBuffer::RestoreScreen() {
  if (Gop == NULL || Saved == NULL) {
    return;
  }
  (VOID)Gop->Blt(Gop, (EFI_GRAPHICS_OUTPUT_BLT_PIXEL *)Saved, EfiBltBufferToVideo, 0, 0, 0, 0, Width, Height,
                 (UINTN)Width * 4);
}

VOID CScreenBuffer::FlushRects(INT32 Count, const GfxRect *Rects, UINT32 *Pixels) {
  if (Count <= 0 || Rects == NULL || Pixels == NULL || Gop == NULL) {
    return;
  }
  for (INT32 Index = 0; Index < Count; Index++) {
    const GfxRect &R = Rects[Index];
    double Left = floor(R.Left), Top = floor(R.Top), Right = ceil(R.Right), Bottom = ceil(R.Bottom);
    Left = Left < 0 ? 0 : Left;
    Top = Top < 0 ? 0 : Top;
    Right = Right > Width ? Width : Right;
    Bottom = Bottom > Height ? Height : Bottom;
    if (!(Right > Left) || !(Bottom > Top)) {
      continue;
    }
    UINTN X = (UINTN)Left, Y = (UINTN)Top;
    (VOID)Gop->Blt(Gop, (EFI_GRAPHICS_OUTPUT_BLT_PIXEL *)Pixels, EfiBltBufferToVideo, X, Y, X, Y,
                   (UINTN)(Right - Left), (UINTN)(Bottom - Top), (UINTN)Width * 4);
  }
}
