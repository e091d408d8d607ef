// The screen buffer: flushes by Blt, and the saved screen.
#include "gui/core/ScreenBuffer.h"

#include <math.h>

#include "setup_model/HelperLib.h"

// The unit's state: the one instance, made on first use and freed by the reset.
static struct {
  CScreenBuffer *Instance;
} mScreenBufferState;

CScreenBuffer *GetScreenBuffer(VOID) {
  if (mScreenBufferState.Instance == NULL) {
    // No constructor runs, so the zero fill is the initial state: no interface, no saved screen.
    // After a failed allocation the next call tries again.
    mScreenBufferState.Instance = (CScreenBuffer *)PoolAllocZeroed(sizeof(CScreenBuffer));
  }
  return mScreenBufferState.Instance;
}

VOID ScreenBufferResetGlobals(VOID) {
  if (mScreenBufferState.Instance != NULL) {
    // The saved pixels are reachable only through the instance, so they go first. An instance made
    // later needs SetGraphicsOutput again.
    FreeAndNull((VOID **)&mScreenBufferState.Instance->Saved);
    FreeAndNull((VOID **)&mScreenBufferState.Instance);
  }
}

VOID CScreenBuffer::SetGraphicsOutput(EFI_GRAPHICS_OUTPUT_PROTOCOL *Interface) {
  // A saved copy belongs to the screen of the old interface; setting the same interface again
  // keeps it.
  if (Interface != Gop) {
    FreeAndNull((VOID **)&Saved);
  }
  Gop = Interface;
  (VOID)RefreshMode();
}

BOOLEAN CScreenBuffer::RefreshMode() {
  // Cleared first, so that missing mode data leaves 0 x 0 and yields FALSE. TRUE also implies a
  // non-null Gop, which the methods below rely on before calling Blt.
  Width = 0;
  Height = 0;
  if (Gop != NULL && Gop->Mode != NULL && Gop->Mode->Info != NULL) {
    Width = Gop->Mode->Info->HorizontalResolution;
    Height = Gop->Mode->Info->VerticalResolution;
  }
  return Width > 0 && Height > 0;
}

VOID CScreenBuffer::SaveScreen() {
  FreeAndNull((VOID **)&Saved);
  UINTN Bytes;
  if (!RefreshMode() || !SafeMulUintn((UINTN)Width * Height, 4, &Bytes)) {
    return;
  }
  Saved = (UINT32 *)PoolAlloc(Bytes);
  if (Saved == NULL) {
    return;
  }
  if (EFI_ERROR(Gop->Blt(Gop, (EFI_GRAPHICS_OUTPUT_BLT_PIXEL *)Saved, EfiBltVideoToBltBuffer, 0, 0, 0, 0, Width,
                         Height, (UINTN)Width * 4))) {
    // A failed read leaves undefined pixels, which RestoreScreen would otherwise show.
    FreeAndNull((VOID **)&Saved);
    return;
  }
  SavedWidth = Width;
  SavedHeight = Height;
}

VOID CScreenBuffer::RestoreScreen() {
  if (Saved == NULL || !RefreshMode()) {
    return;
  }
  // The smaller size of each axis is copied, but the row stride remains that of the saved copy:
  // 1920 x 1080 restored to a 1024 x 768 mode writes 1024 x 768 with 7680 bytes per row.
  UINT32 W = SavedWidth < Width ? SavedWidth : Width;
  UINT32 H = SavedHeight < Height ? SavedHeight : Height;
  (VOID)Gop->Blt(Gop, (EFI_GRAPHICS_OUTPUT_BLT_PIXEL *)Saved, EfiBltBufferToVideo, 0, 0, 0, 0, W, H,
                 (UINTN)SavedWidth * 4);
}

VOID CScreenBuffer::FlushRects(INT32 Count, const GfxRect *Rects, const GfxBitmap *Framebuffer) {
  if (Count <= 0 || Rects == NULL || Framebuffer == NULL || Framebuffer->Pixels == NULL || Framebuffer->Width <= 0 ||
      Framebuffer->Height <= 0 || Framebuffer->RowBytes < Framebuffer->Width * 4 || !RefreshMode()) {
    return;
  }
  // Only what both the framebuffer holds and the mode shows is copied.
  double MaxX = (double)Framebuffer->Width < (double)Width ? (double)Framebuffer->Width : (double)Width;
  double MaxY = (double)Framebuffer->Height < (double)Height ? (double)Framebuffer->Height : (double)Height;
  for (INT32 Index = 0; Index < Count; Index++) {
    const GfxRect &R = Rects[Index];
    // Rounding outwards keeps partly covered pixels: 10.2 to 20.1 becomes 10 to 21, 11 pixels
    // wide.
    double Left = floor(R.Left), Top = floor(R.Top), Right = ceil(R.Right), Bottom = ceil(R.Bottom);
    Left = Left < 0 ? 0 : Left;
    Top = Top < 0 ? 0 : Top;
    Right = Right > MaxX ? MaxX : Right;
    Bottom = Bottom > MaxY ? MaxY : Bottom;
    // Written as negated comparisons so that a NaN edge is skipped too, before the conversion to
    // unsigned integers below.
    if (!(Right > Left) || !(Bottom > Top)) {
      continue;
    }
    // Source and destination share the same position, since the framebuffer maps one to one onto
    // the screen.
    UINTN X = (UINTN)Left, Y = (UINTN)Top;
    (VOID)Gop->Blt(Gop, (EFI_GRAPHICS_OUTPUT_BLT_PIXEL *)Framebuffer->Pixels, EfiBltBufferToVideo, X, Y, X, Y,
                   (UINTN)(Right - Left), (UINTN)(Bottom - Top), (UINTN)Framebuffer->RowBytes);
  }
}
