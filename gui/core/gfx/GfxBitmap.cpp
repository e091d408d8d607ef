// Bitmaps: image surfaces of the 2D library over pool pixel buffers, direct pixel access,
// copies from BLT buffers and unpremultiplied words, and PNG decoding.
#include "gui/core/gfx/GfxPrivate.h"
#include "setup_model/HelperLib.h"

// GfxBitmapInit, with an allocated buffer zero-filled or left as the pool gives it.
static EFI_STATUS InitBitmap(GfxBitmap *Bitmap, INT32 Width, INT32 Height, UINT32 *Pixels, BOOLEAN Zeroed) {
  if (Bitmap == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  // Cleared before the size checks, so a call that fails leaves Surface NULL and OwnsPixels FALSE,
  // and GfxBitmapFinish then finds nothing to release.
  SetBytes(Bitmap, sizeof(*Bitmap), 0);
  if (Width <= 0 || Height <= 0 || Width > GFX_MAX_DIMENSION || Height > GFX_MAX_DIMENSION) {
    return EFI_INVALID_PARAMETER;
  }
  // Widened before multiplying, so the product is formed in UINTN: 100 x 50 pixels give 20000
  // bytes.
  UINTN Bytes = (UINTN)Width * (UINTN)Height * 4;
  BOOLEAN Owns = FALSE;
  if (Pixels == NULL) {
    Pixels = (UINT32 *)(Zeroed ? PoolAllocZeroed(Bytes) : PoolAlloc(Bytes));
    if (Pixels == NULL) {
      return EFI_OUT_OF_RESOURCES;
    }
    Owns = TRUE;
  }
  // The surface draws straight into Pixels without copying them, so the buffer must outlive it.
  // Rows carry no padding, which the Y * Width + X indexing below relies on.
  cairo_surface_t *Surface = cairo_image_surface_create_for_data(
      (unsigned char *)Pixels, CAIRO_FORMAT_ARGB32, Width, Height, Width * 4);
  // cairo reports failure through an error surface, not NULL, and that surface is still passed to
  // destroy. A buffer supplied by the caller is left alone.
  if (cairo_surface_status(Surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(Surface);
    if (Owns) {
      FreeAndNull((VOID **)&Pixels);
    }
    return EFI_OUT_OF_RESOURCES;
  }
  Bitmap->Surface = Surface;
  Bitmap->Pixels = Pixels;
  Bitmap->Width = Width;
  Bitmap->Height = Height;
  Bitmap->RowBytes = Width * 4;
  Bitmap->OwnsPixels = Owns;
  return EFI_SUCCESS;
}

EFI_STATUS GfxBitmapInit(GfxBitmap *Bitmap, INT32 Width, INT32 Height, UINT32 *Pixels) {
  return InitBitmap(Bitmap, Width, Height, Pixels, TRUE);
}

EFI_STATUS GfxBitmapInitUnerased(GfxBitmap *Bitmap, INT32 Width, INT32 Height) {
  return InitBitmap(Bitmap, Width, Height, NULL, FALSE);
}

VOID GfxBitmapFinish(GfxBitmap *Bitmap) {
  if (Bitmap == NULL) {
    return;
  }
  if (Bitmap->Surface != NULL) {
    // Finishing cuts the surface's tie to the pixels even if a context still holds a reference to
    // it; destroy alone would just drop this reference, and the buffer is freed next.
    cairo_surface_finish(Bitmap->Surface);
    cairo_surface_destroy(Bitmap->Surface);
  }
  if (Bitmap->OwnsPixels) {
    FreeAndNull((VOID **)&Bitmap->Pixels);
  }
  SetBytes(Bitmap, sizeof(*Bitmap), 0);
}

// Zeroed: a buffer allocated here starts transparent black (otherwise the caller writes
// every pixel first).
static GfxBitmap *CreateBitmap(UINT32 *Pixels, INT32 Width, INT32 Height, BOOLEAN Zeroed) {
  GfxBitmap *Bitmap = (GfxBitmap *)PoolAllocZeroed(sizeof(GfxBitmap));
  if (Bitmap == NULL) {
    return NULL;
  }
  // InitBitmap releases its own pixel buffer when it fails, so just the struct is left to free.
  if (EFI_ERROR(InitBitmap(Bitmap, Width, Height, Pixels, Zeroed))) {
    FreeAndNull((VOID **)&Bitmap);
  }
  return Bitmap;
}

GfxBitmap *GfxBitmapCreate(INT32 Width, INT32 Height) { return CreateBitmap(NULL, Width, Height, TRUE); }

GfxBitmap *GfxBitmapCreateOver(UINT32 *Pixels, INT32 Width, INT32 Height) {
  // NULL has to be refused here, because InitBitmap takes it as a request to allocate a buffer.
  return Pixels == NULL ? NULL : CreateBitmap(Pixels, Width, Height, TRUE);
}

VOID GfxBitmapDestroy(GfxBitmap **Bitmap) {
  if (Bitmap == NULL || *Bitmap == NULL) {
    return;
  }
  GfxBitmapFinish(*Bitmap);
  FreeAndNull((VOID **)Bitmap);
}

UINT32 *GfxBitmapLockPixels(GfxBitmap *Bitmap) {
  if (Bitmap == NULL || Bitmap->Surface == NULL) {
    return NULL;
  }
  // A canvas in lazy erase may have left parts of the buffer unfilled. They are filled now, so the
  // caller sees finished pixels and a later erase does not overwrite what it writes.
  if (Bitmap->LazyEraser != NULL) {
    GfxCanvasEraseRest(Bitmap->LazyEraser);
  }
  // cairo requires a flush before its memory is touched directly, so that pending drawing reaches
  // the buffer.
  cairo_surface_flush(Bitmap->Surface);
  return Bitmap->Pixels;
}

// Needed after writing through the locked pointer, since cairo may otherwise use stale cached
// content. A caller that just reads, like GfxBitmapGetPixel, can leave it out.
VOID GfxBitmapUnlockPixels(GfxBitmap *Bitmap) {
  if (Bitmap != NULL && Bitmap->Surface != NULL) {
    cairo_surface_mark_dirty(Bitmap->Surface);
  }
}

VOID GfxBitmapErase(GfxBitmap *Bitmap, GfxColor Color) {
  UINT32 *Pixels = GfxBitmapLockPixels(Bitmap);
  if (Pixels == NULL) {
    return;
  }
  UINT32 Word = GfxPremultiply(Color);
  UINTN Count = (UINTN)Bitmap->Width * (UINTN)Bitmap->Height;
  if (Word == 0) {
    SetBytes(Pixels, Count * 4, 0);
  } else {
    // Two pixels a store where the buffer allows (pool blocks are 8-byte aligned).
    UINTN Index = 0;
    // One single store moves a buffer that starts 4 bytes off onto an 8-byte boundary. With 8
    // pixels that gives one single, three pairs and one last single.
    if (((UINTN)Pixels & 7) != 0 && Count != 0) {
      Pixels[Index++] = Word;
    }
    UINT64 Pair = (UINT64)Word | ((UINT64)Word << 32);
    UINT64 *Pairs = (UINT64 *)(Pixels + Index);
    UINTN PairCount = (Count - Index) / 2;
    for (UINTN P = 0; P < PairCount; P++) {
      Pairs[P] = Pair;
    }
    for (Index += PairCount * 2; Index < Count; Index++) {
      Pixels[Index] = Word;
    }
  }
  GfxBitmapUnlockPixels(Bitmap);
}

// The flag is the caller's promise; the pixels are not checked. GfxCanvasDrawBitmapRect relies on
// it to replace blending with a plain copy in unscaled draws at full alpha.
VOID GfxBitmapSetOpaque(GfxBitmap *Bitmap, BOOLEAN Opaque) {
  if (Bitmap != NULL) {
    Bitmap->Opaque = Opaque ? TRUE : FALSE;
  }
}

GfxColor GfxBitmapGetPixel(GfxBitmap *Bitmap, INT32 X, INT32 Y) {
  UINT32 *Pixels = GfxBitmapLockPixels(Bitmap);
  // A NULL bitmap gives NULL Pixels, so the test stops before reading its size. Points outside
  // read as 0.
  if (Pixels == NULL || X < 0 || Y < 0 || X >= Bitmap->Width || Y >= Bitmap->Height) {
    return 0;
  }
  return GfxUnpremultiply(Pixels[(UINTN)Y * (UINTN)Bitmap->Width + (UINTN)X]);
}

EFI_STATUS GfxBitmapCopyFromBlt(GfxBitmap *Bitmap, INT32 DestX, INT32 DestY,
                                const EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Source, INT32 Width,
                                INT32 Height, UINTN Delta) {
  if (Bitmap == NULL || Bitmap->Pixels == NULL || Source == NULL || Width < 0 || Height < 0) {
    return EFI_INVALID_PARAMETER;
  }
  // Delta is the source row pitch in bytes; 0 means tightly packed rows. It must be a multiple of
  // 4 because rows are read as 32-bit words.
  if (Delta == 0) {
    Delta = (UINTN)Width * 4;
  }
  if (Delta < (UINTN)Width * 4 || (Delta % 4) != 0) {
    return EFI_INVALID_PARAMETER;
  }
  // Clip the destination to the bitmap, shifting the source with it.
  INT64 X0 = DestX, Y0 = DestY, X1 = (INT64)DestX + Width, Y1 = (INT64)DestY + Height;
  INT64 SkipX = 0, SkipY = 0;
  // With DestX -3 and Width 10, SkipX is 3 and X1 is 7: source columns 3 to 9 land in columns 0 to
  // 6.
  if (X0 < 0) { SkipX = -X0; X0 = 0; }
  if (Y0 < 0) { SkipY = -Y0; Y0 = 0; }
  if (X1 > Bitmap->Width) { X1 = Bitmap->Width; }
  if (Y1 > Bitmap->Height) { Y1 = Bitmap->Height; }
  // An empty or wholly outside copy counts as success and touches nothing.
  if (X1 <= X0 || Y1 <= Y0) {
    return EFI_SUCCESS;
  }
  UINT32 *Pixels = GfxBitmapLockPixels(Bitmap);
  const UINT8 *Base = (const UINT8 *)Source;
  for (INT64 Y = Y0; Y < Y1; Y++) {
    const UINT32 *Row = (const UINT32 *)(Base + (UINTN)(Y - Y0 + SkipY) * Delta) + SkipX;
    UINT32 *Out = Pixels + (UINTN)Y * (UINTN)Bitmap->Width;
    for (INT64 X = X0; X < X1; X++) {
      // The fourth byte of a BLT pixel is reserved, so alpha is forced to 255. At that alpha
      // premultiplied and plain colours are equal, and no conversion is needed.
      Out[X] = Row[X - X0] | 0xFF000000u;
    }
  }
  GfxBitmapUnlockPixels(Bitmap);
  return EFI_SUCCESS;
}

EFI_STATUS GfxBitmapCopyFromArgb(GfxBitmap *Bitmap, const UINT32 *Argb, INT32 Width, INT32 Height) {
  // No clipping or scaling here: the source must be tightly packed and exactly the bitmap's size.
  if (Bitmap == NULL || Bitmap->Pixels == NULL || Argb == NULL || Width != Bitmap->Width ||
      Height != Bitmap->Height) {
    return EFI_INVALID_PARAMETER;
  }
  UINT32 *Pixels = GfxBitmapLockPixels(Bitmap);
  UINTN Count = (UINTN)Width * (UINTN)Height;
  for (UINTN Index = 0; Index < Count; Index++) {
    Pixels[Index] = GfxPremultiply(Argb[Index]);
  }
  GfxBitmapUnlockPixels(Bitmap);
  return EFI_SUCCESS;
}

// ---------------------------------------------------------------------------
// PNG

// Largest picture decoded (pixels), so that a hostile header cannot ask for gigabytes.
#define GFX_PNG_MAX_PIXELS (4096u * 4096u)

// Read position over the caller's PNG data; Offset never passes Size.
struct PngReader {
  const UINT8 *Data;
  UINTN Size;
  UINTN Offset;
};

static cairo_status_t ReadPngBytes(void *Closure, unsigned char *Out, unsigned int Length) {
  PngReader *Reader = (PngReader *)Closure;
  // Comparing with what remains avoids an overflowing sum. A short read fails whole, with nothing
  // copied.
  if (Length > Reader->Size - Reader->Offset) {
    return CAIRO_STATUS_READ_ERROR;
  }
  CopyBytes(Out, Reader->Data + Reader->Offset, Length);
  Reader->Offset += Length;
  return CAIRO_STATUS_SUCCESS;
}

static UINT32 ReadBigEndian32(const UINT8 *P) {
  // PNG stores numbers high byte first: 00 00 01 00 gives 256.
  return ((UINT32)P[0] << 24) | ((UINT32)P[1] << 16) | ((UINT32)P[2] << 8) | (UINT32)P[3];
}

EFI_STATUS GfxBitmapDecodePng(const UINT8 *Data, UINTN Size, GfxBitmap **Bitmap) {
  static const UINT8 Signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (Data == NULL || Bitmap == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  *Bitmap = NULL;
  // Signature, then the IHDR chunk: length 13, "IHDR", width, height.
  if (Size < 33 || BytesCompare(Data, Signature, 8) != 0 || BytesCompare(Data + 12, "IHDR", 4) != 0) {
    return EFI_UNSUPPORTED;
  }
  // Width follows 8 signature, 4 length and 4 type bytes. The minimum of 33 adds the 13 data bytes
  // and 4 of checksum.
  UINT32 Width = ReadBigEndian32(Data + 16);
  UINT32 Height = ReadBigEndian32(Data + 20);
  if (Width == 0 || Height == 0 || Width > GFX_MAX_DIMENSION || Height > GFX_MAX_DIMENSION ||
      (UINT64)Width * Height > GFX_PNG_MAX_PIXELS) {
    return EFI_UNSUPPORTED;
  }
  // Starts at 0 again, since the decoder reads the signature and header itself.
  PngReader Reader = {Data, Size, 0};
  cairo_surface_t *Decoded = cairo_image_surface_create_from_png_stream(ReadPngBytes, &Reader);
  if (cairo_surface_status(Decoded) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(Decoded);
    // The library reports some damaged files as a lack of memory: every failure of its
    // decoder counts as data that cannot be decoded.
    return EFI_UNSUPPORTED;
  }
  INT32 W = cairo_image_surface_get_width(Decoded);
  INT32 H = cairo_image_surface_get_height(Decoded);
  // Every pixel is written by the copy below: the buffer needs no zero fill.
  GfxBitmap *Result = CreateBitmap(NULL, W, H, FALSE);
  if (Result == NULL) {
    cairo_surface_destroy(Decoded);
    return EFI_OUT_OF_RESOURCES;
  }
  // Whatever format the library chose, drawing it with SOURCE gives premultiplied ARGB32.
  cairo_t *Cr = cairo_create(Result->Surface);
  // SOURCE overwrites the unfilled buffer; OVER would blend the picture with whatever the pool
  // left there.
  cairo_set_operator(Cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(Cr, Decoded, 0, 0);
  cairo_paint(Cr);
  cairo_destroy(Cr);
  // cairo picks RGB24 for a picture without alpha, so each copied pixel has alpha 255.
  if (cairo_image_surface_get_format(Decoded) == CAIRO_FORMAT_RGB24) {
    Result->Opaque = TRUE;
  }
  cairo_surface_destroy(Decoded);
  cairo_surface_flush(Result->Surface);
  *Bitmap = Result;
  // The caller now owns the bitmap and releases it with GfxBitmapDestroy; after a decoding or
  // memory failure *Bitmap stays NULL.
  return EFI_SUCCESS;
}
