// The offscreen canvas: a bitmap of its own with a canvas drawing into it.
#include "gui/core/OffscreenCanvas.h"

#include "setup_model/HelperLib.h"

COffscreenCanvas *COffscreenCanvas::Create(INT32 Width, INT32 Height, BOOLEAN Erased) {
  if (Width <= 0 || Height <= 0 || Width > GFX_MAX_DIMENSION || Height > GFX_MAX_DIMENSION) {
    return NULL;
  }
  // Zeroed because Background must start as transparent black and because a failure below hands
  // the partly built object to Destroy.
  COffscreenCanvas *Self = (COffscreenCanvas *)PoolAllocZeroed(sizeof(COffscreenCanvas));
  if (Self == NULL) {
    return NULL;
  }
  Self->Width = Width;
  Self->Height = Height;
  Self->Content = Erased ? GfxIRect{0, 0, Width, Height} : GfxIRect{0, 0, 0, 0};
  Self->OutsideFilled = Erased;
  // Zero-filled, the pixel buffer starts erased to transparent black.
  const UINTN Bytes = (UINTN)Width * (UINTN)Height * 4;
  // The casts make the product a UINTN: 1024 x 768 needs 3145728 bytes.
  Self->PixelBuffer = (UINT32 *)(Erased ? PoolAllocZeroed(Bytes) : PoolAlloc(Bytes));
  // The order matters: the bitmap wraps the pixel buffer and the canvas draws into the bitmap, so
  // each step runs only after the one before it succeeded.
  if (Self->PixelBuffer == NULL || EFI_ERROR(GfxBitmapInit(&Self->Bitmap, Width, Height, Self->PixelBuffer)) ||
      EFI_ERROR(GfxCanvasInit(&Self->Canvas, &Self->Bitmap))) {
    Destroy(&Self);
    return NULL;
  }
  return Self;
}

static BOOLEAN IsEmpty(const GfxIRect *R) { return R->Width <= 0 || R->Height <= 0; }

// Sets rows T..B-1, columns L..R-1 (inside the canvas) to Word.
static VOID FillBand(UINT32 *Pixels, INT32 Width, UINT32 Word, INT32 L, INT32 T, INT32 R, INT32 B) {
  // An empty or inverted band writes nothing, so callers need not test for content that touches an
  // edge.
  for (INT32 Y = T; R > L && Y < B; Y++) {
    UINT32 *Row = Pixels + (UINTN)Y * (UINTN)Width;
    // Zero has four equal bytes and can be set bytewise; another word has to be written pixel by
    // pixel.
    if (Word == 0) {
      SetBytes(Row + L, (UINTN)(R - L) * 4, 0);
    } else {
      for (INT32 X = L; X < R; X++) {
        Row[X] = Word;
      }
    }
  }
}

VOID COffscreenCanvas::FillOutside() {
  if (OutsideFilled) {
    return;
  }
  if (IsEmpty(&Content)) {
    GfxBitmapErase(&Bitmap, Background);
    OutsideFilled = TRUE;
    return;
  }
  UINT32 *Pixels = GfxBitmapLockPixels(&Bitmap);
  // OutsideFilled stays FALSE here, so the next call tries again.
  if (Pixels == NULL) {
    return;
  }
  // Direct writes need the premultiplied form that the buffer holds, whereas GfxBitmapErase above
  // is given the plain colour.
  const UINT32 Word = GfxPremultiply(Background);
  const INT32 L = Content.X, T = Content.Y, R = Content.X + Content.Width, B = Content.Y + Content.Height;
  // Four bands surround the content without touching it. For a 100 x 80 canvas with content at 10,
  // 20 of 30 x 40: rows 0 to 19, rows 60 to 79, then in rows 20 to 59 the columns 0 to 9 and 40 to
  // 99.
  FillBand(Pixels, Width, Word, 0, 0, Width, T);
  FillBand(Pixels, Width, Word, 0, B, Width, Height);
  FillBand(Pixels, Width, Word, 0, T, L, B);
  FillBand(Pixels, Width, Word, R, T, Width, B);
  GfxBitmapUnlockPixels(&Bitmap);
  OutsideFilled = TRUE;
}

VOID COffscreenCanvas::EraseAll() {
  const BOOLEAN Whole = Content.X == 0 && Content.Y == 0 && Content.Width == Width && Content.Height == Height;
  // Clearing only the content is enough just when the pixels around it are known to be zero
  // already; if the content is empty as well, no pixel is written.
  if (!OutsideFilled || Background != 0 || Whole) {
    GfxBitmapErase(&Bitmap, 0);
  } else if (!IsEmpty(&Content)) {
    UINT32 *Pixels = GfxBitmapLockPixels(&Bitmap);
    if (Pixels == NULL) {
      // Content and Background are left alone, so they still describe the pixels that were not
      // erased.
      return;
    }
    FillBand(Pixels, Width, 0, Content.X, Content.Y, Content.X + Content.Width, Content.Y + Content.Height);
    GfxBitmapUnlockPixels(&Bitmap);
  }
  Content = GfxIRect{0, 0, Width, Height};
  Background = 0;
  OutsideFilled = TRUE;
}

VOID COffscreenCanvas::BeginLazyErase(GfxColor Color) {
  // The pixels outside the new content still hold the background only if it stays the same.
  if (Color != Background) {
    OutsideFilled = FALSE;
  }
  Background = Color;
  GfxCanvasBeginLazyErase(&Canvas, Color);
}

VOID COffscreenCanvas::EndLazyErase() {
  // Content still describes the previous drawing here and is replaced last, because the comparison
  // needs both. Old content of 50 x 50 at 0, 0 sticks out of a new 20 x 20 at 10, 10, so its
  // leftovers make OutsideFilled FALSE.
  const GfxIRect Erased = GfxCanvasEndLazyErase(&Canvas);
  // ... and only if the old content lies within the new one.
  const BOOLEAN OldInside = IsEmpty(&Content) ||
                            (!IsEmpty(&Erased) && Content.X >= Erased.X && Content.Y >= Erased.Y &&
                             Content.X + Content.Width <= Erased.X + Erased.Width &&
                             Content.Y + Content.Height <= Erased.Y + Erased.Height);
  OutsideFilled = OutsideFilled && OldInside;
  Content = IsEmpty(&Erased) ? GfxIRect{0, 0, 0, 0} : Erased;
}

VOID COffscreenCanvas::Destroy(COffscreenCanvas **Canvas) {
  if (Canvas == NULL || *Canvas == NULL) {
    return;
  }
  COffscreenCanvas *Self = *Canvas;
  // Torn down in the reverse order of Create; the object goes last because its members are used
  // until then.
  GfxCanvasFinish(&Self->Canvas);
  GfxBitmapFinish(&Self->Bitmap);
  FreeAndNull((VOID **)&Self->PixelBuffer);
  FreeAndNull((VOID **)Canvas);
}
