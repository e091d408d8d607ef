// What the 2D library lacks, written over pixels: the colour-matrix filter and the blur of
// coverage masks.
#include <math.h>

#include "gui/core/gfx/GfxPrivate.h"
#include "setup_model/HelperLib.h"

// Keeps blurred masks for reuse, recolours bitmaps through a 4 by 5 matrix, and blurs 8-bit
// coverage in place with repeated box averages. The mask cache and the blur's line buffer live in
// one static state without locking, so calls that use them must not overlap. A caller looks a mask
// up by key and, on a miss, offers the one it made to the cache, which takes its own reference.
// The reset gives all of this back and leaves the state ready for use again.
#define BLUR_MASKS_KEPT 16
#define BLUR_MASK_BYTES_MAX (256u * 1024u)    // one mask kept at most
#define BLUR_MASKS_BYTES_MAX (1024u * 1024u)  // all masks kept at most

struct GfxKeptMask {
  GfxBlurKey Key;
  cairo_surface_t *Surface;  // null: a free entry
  UINTN Bytes;
  // The value of MaskClock at the last Find or Keep; the smallest one is evicted first.
  UINT64 LastUse;
};

// The unit's state, cleared by GfxResetGlobals: the blur's line buffer, kept between calls
// and grown when a longer line comes, and the blurred masks kept for reuse.
struct GfxFiltersState {
  UINT8 *BlurLine;
  UINTN BlurLineSize;
  GfxKeptMask Masks[BLUR_MASKS_KEPT];
  UINTN MaskBytes;
  UINT64 MaskClock;
};
static GfxFiltersState mFilters;

static VOID DropKeptMask(GfxKeptMask *Entry) {
  if (Entry->Surface != NULL) {
    cairo_surface_destroy(Entry->Surface);
    // MaskBytes must equal the sum of Bytes over the used entries, so it changes only together
    // with Surface.
    mFilters.MaskBytes -= Entry->Bytes;
  }
  Entry->Surface = NULL;
  Entry->Bytes = 0;
}

cairo_surface_t *GfxBlurMaskFind(const GfxBlurKey *Key) {
  for (UINTN I = 0; I < BLUR_MASKS_KEPT; I++) {
    GfxKeptMask *Entry = &mFilters.Masks[I];
    // Bytes are compared, not numbers: keys holding 0.0 and -0.0 differ, which costs a miss but
    // never gives a wrong mask.
    if (Entry->Surface != NULL && BytesCompare(&Entry->Key, Key, sizeof(*Key)) == 0) {
      Entry->LastUse = ++mFilters.MaskClock;
      return Entry->Surface;
    }
  }
  return NULL;
}

// Does not search for an equal key, so keeping one key twice fills two entries; call Find first.
VOID GfxBlurMaskKeep(const GfxBlurKey *Key, cairo_surface_t *Mask) {
  if (Mask == NULL || cairo_surface_status(Mask) != CAIRO_STATUS_SUCCESS) {
    return;
  }
  UINTN Bytes = (UINTN)cairo_image_surface_get_stride(Mask) * (UINTN)cairo_image_surface_get_height(Mask);
  if (Bytes == 0 || Bytes > BLUR_MASK_BYTES_MAX) {
    return;
  }
  // Each round stores the mask or evicts one entry, so the loop ends. Four masks of 256 KiB fill
  // the 1 MiB bound, and a fifth of that size evicts one even though twelve entries are free.
  for (;;) {
    // A free entry takes it while the bound holds; else the least recently used goes.
    GfxKeptMask *Free = NULL;
    GfxKeptMask *Oldest = NULL;
    for (UINTN I = 0; I < BLUR_MASKS_KEPT; I++) {
      GfxKeptMask *Entry = &mFilters.Masks[I];
      if (Entry->Surface == NULL) {
        Free = Free != NULL ? Free : Entry;
      } else if (Oldest == NULL || Entry->LastUse < Oldest->LastUse) {
        Oldest = Entry;
      }
    }
    if (Free != NULL && mFilters.MaskBytes + Bytes <= BLUR_MASKS_BYTES_MAX) {
      Free->Key = *Key;
      Free->Surface = cairo_surface_reference(Mask);
      Free->Bytes = Bytes;
      Free->LastUse = ++mFilters.MaskClock;
      mFilters.MaskBytes += Bytes;
      return;
    }
    if (Oldest == NULL) {
      return;
    }
    DropKeptMask(Oldest);
  }
}

VOID GfxColorMatrixSetIdentity(GfxColorMatrix *Matrix) {
  if (Matrix == NULL) {
    return;
  }
  SetBytes(Matrix, sizeof(*Matrix), 0);
  // Four rows of five: the factors for R, G, B and A, then an offset. These indices are the
  // diagonal.
  Matrix->M[0] = Matrix->M[6] = Matrix->M[12] = Matrix->M[18] = 1.0f;
}

VOID GfxColorMatrixSetSaturation(GfxColorMatrix *Matrix, float Sat) {
  if (Matrix == NULL) {
    return;
  }
  GfxColorMatrixSetIdentity(Matrix);
  // Luminance weights of the usual saturation matrix.
  const float Lr = 0.213f * (1 - Sat), Lg = 0.715f * (1 - Sat), Lb = 0.072f * (1 - Sat);
  float *M = Matrix->M;
  // Each row sums to 1, so greys keep their value: at Sat 0.5 the first row is 0.6065, 0.3575,
  // 0.036. Sat 0 gives pure grey and Sat 1 the identity. The alpha row stays as the identity set
  // it.
  M[0] = Lr + Sat; M[1] = Lg;       M[2] = Lb;
  M[5] = Lr;       M[6] = Lg + Sat; M[7] = Lb;
  M[10] = Lr;      M[11] = Lg;      M[12] = Lb + Sat;
}

static UINT32 ClampChannel(float Value) {
  // Written negated so that NaN also gives 0; converting NaN to an integer is undefined.
  if (!(Value > 0)) {
    return 0;
  }
  if (Value >= 255) {
    return 255;
  }
  return (UINT32)(Value + 0.5f);
}

GfxColor GfxColorMatrixMapColor(const GfxColorMatrix *Matrix, GfxColor Color) {
  const float *M = Matrix->M;
  float In[4] = {(float)GFX_COLOR_R(Color), (float)GFX_COLOR_G(Color), (float)GFX_COLOR_B(Color),
                 (float)GFX_COLOR_A(Color)};
  UINT32 Out[4];
  for (UINT32 Row = 0; Row < 4; Row++) {
    const float *R = M + Row * 5;
    // Channels run from 0 to 255 here, so the offset R[4] is in those units too.
    Out[Row] = ClampChannel(R[0] * In[0] + R[1] * In[1] + R[2] * In[2] + R[3] * In[3] + R[4]);
  }
  return GFX_COLOR_ARGB(Out[3], Out[0], Out[1], Out[2]);
}

VOID GfxColorMatrixApply(const GfxColorMatrix *Matrix, GfxBitmap *Bitmap, const GfxIRect *Rect) {
  if (Matrix == NULL || Bitmap == NULL || Bitmap->Pixels == NULL) {
    return;
  }
  INT64 X0 = 0, Y0 = 0, X1 = Bitmap->Width, Y1 = Bitmap->Height;
  if (Rect != NULL) {
    X0 = Rect->X > 0 ? Rect->X : 0;
    Y0 = Rect->Y > 0 ? Rect->Y : 0;
    // Summed in 64 bits, as X + Width may pass the INT32 range.
    INT64 Rx1 = (INT64)Rect->X + Rect->Width, Ry1 = (INT64)Rect->Y + Rect->Height;
    X1 = Rx1 < X1 ? Rx1 : X1;
    Y1 = Ry1 < Y1 ? Ry1 : Y1;
  }
  if (X1 <= X0 || Y1 <= Y0) {
    return;
  }
  UINT32 *Pixels = GfxBitmapLockPixels(Bitmap);
  for (INT64 Y = Y0; Y < Y1; Y++) {
    UINT32 *Row = Pixels + (UINTN)Y * (UINTN)Bitmap->Width;
    for (INT64 X = X0; X < X1; X++) {
      // The matrix is meant for unpremultiplied channels, hence the conversion on both sides of
      // it.
      Row[X] = GfxPremultiply(GfxColorMatrixMapColor(Matrix, GfxUnpremultiply(Row[X])));
    }
  }
  GfxBitmapUnlockPixels(Bitmap);
}

// A radius of 10 gives a sigma of about 6.27; zero, negative and NaN radii give 0, meaning no
// blur.
float GfxBlurRadiusToSigma(float Radius) { return Radius > 0 ? Radius * 0.57735f + 0.5f : 0; }

// One box pass of half-width Radius over Count samples Stride bytes apart; samples beyond
// the ends count as 0.
static VOID BoxPass(UINT8 *Data, INT32 Count, INT32 Stride, INT32 Radius, UINT8 *Line) {
  // The results overwrite Data while the sliding window still needs the old samples, so it reads
  // them from this copy.
  for (INT32 Index = 0; Index < Count; Index++) {
    Line[Index] = Data[(INTN)Index * Stride];
  }
  UINT32 Window = (UINT32)(2 * Radius + 1);
  UINT32 Sum = 0;
  // The window around sample 0: only its right half lies inside the line.
  for (INT32 Index = 0; Index <= Radius && Index < Count; Index++) {
    Sum += Line[Index];
  }
  for (INT32 Index = 0; Index < Count; Index++) {
    Data[(INTN)Index * Stride] = (UINT8)((Sum + Window / 2) / Window);
    INT32 Enter = Index + Radius + 1;
    INT32 Leave = Index - Radius;
    if (Enter < Count) {
      Sum += Line[Enter];
    }
    if (Leave >= 0) {
      Sum -= Line[Leave];
    }
  }
}

BOOLEAN GfxBlurAlpha8(UINT8 *Coverage, INT32 Width, INT32 Height, INT32 RowBytes, float Sigma) {
  if (Coverage == NULL || Width <= 0 || Height <= 0 || RowBytes < Width) {
    return FALSE;
  }
  if (!(Sigma > 0)) {
    return TRUE;
  }
  // One buffer serves rows and columns, so it must hold the longer of the two.
  UINTN Need = (UINTN)(Width > Height ? Width : Height);
  if (Need > mFilters.BlurLineSize) {
    FreeAndNull((VOID **)&mFilters.BlurLine);
    // Zeroed before the allocation, so that after a failure the next call does not take the
    // missing buffer for a large enough one.
    mFilters.BlurLineSize = 0;
    mFilters.BlurLine = (UINT8 *)PoolAlloc(Need);
    if (mFilters.BlurLine == NULL) {
      return FALSE;
    }
    mFilters.BlurLineSize = Need;
  }
  // Three box passes whose sizes approximate the Gaussian.
  const INT32 Passes = 3;
  // Ideal is the width three equal boxes would need. Box widths must be odd to have a centre, so
  // the passes mix the odd widths on either side of it. Sigma 2 gives Ideal 4.12, Lower 3, Upper 5
  // and Mid 1.5, so LowerCount is 2 and the boxes are 3, 3 and 5.
  double Ideal = sqrt(12.0 * Sigma * Sigma / Passes + 1.0);
  INT32 Lower = (INT32)floor(Ideal);
  if (Lower % 2 == 0) {
    Lower--;
  }
  INT32 Upper = Lower + 2;
  double Mid = (12.0 * Sigma * Sigma - Passes * Lower * Lower - 4.0 * Passes * Lower - 3.0 * Passes) /
               (-4.0 * Lower - 4.0);
  INT32 LowerCount = (INT32)floor(Mid + 0.5);
  for (INT32 Pass = 0; Pass < Passes; Pass++) {
    INT32 Size = Pass < LowerCount ? Lower : Upper;
    INT32 Radius = (Size - 1) / 2;
    // A box of width 1 changes nothing. Sigma 0.5 gives three of them, so the mask stays as it was
    // and the call still succeeds.
    if (Radius <= 0) {
      continue;
    }
    for (INT32 Y = 0; Y < Height; Y++) {
      BoxPass(Coverage + (INTN)Y * RowBytes, Width, 1, Radius, mFilters.BlurLine);
    }
    for (INT32 X = 0; X < Width; X++) {
      BoxPass(Coverage + X, Height, RowBytes, Radius, mFilters.BlurLine);
    }
  }
  return TRUE;
}

VOID GfxResetGlobals(VOID) {
  FreeAndNull((VOID **)&mFilters.BlurLine);
  for (UINTN I = 0; I < BLUR_MASKS_KEPT; I++) {
    // Must come before the state is overwritten, or the references held by the entries would be
    // lost.
    DropKeptMask(&mFilters.Masks[I]);
  }
  mFilters = GfxFiltersState();
}
