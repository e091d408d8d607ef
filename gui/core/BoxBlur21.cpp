// BoxBlur21: a 21-pixel box blur over a 32-bit framebuffer, horizontal then vertical, with
// running sums and a division table. Its work arrays are kept between paints.
#include "gui/core/OffscreenCanvas.h"

#include "setup_model/HelperLib.h"

// The window holds 21 samples at each position, because positions past an edge repeat the edge
// pixel. A channel sum therefore stays between 0 and 21 * 255 = 5355, inside the 5376 table
// entries, and no bounds check is needed on lookup. Changing the radius changes the divisor and
// the table size with it.
#define BOX_RADIUS 10
#define BOX_SIZE (2 * BOX_RADIUS + 1)
#define BOX_TABLE_SIZE (256 * BOX_SIZE)  // 5376 entries: i -> i / 21

struct BoxBlurWork {
  UINT32 *Red;
  UINT32 *Green;
  UINT32 *Blue;
  INT32 *Enter;  // index entering the window at each step
  INT32 *Leave;  // index leaving it
  UINT32 *Table;
  UINTN Pixels;  // capacity of the channel arrays
  UINTN Line;    // capacity of the index arrays
};

static BoxBlurWork mWork;

// The capacity drops to zero with the pointers, so the next ReserveWork allocates again instead of
// using null arrays.
static VOID FreeChannels(VOID) {
  FreeAndNull((VOID **)&mWork.Red);
  FreeAndNull((VOID **)&mWork.Green);
  FreeAndNull((VOID **)&mWork.Blue);
  mWork.Pixels = 0;
}

static VOID FreeIndexes(VOID) {
  FreeAndNull((VOID **)&mWork.Enter);
  FreeAndNull((VOID **)&mWork.Leave);
  mWork.Line = 0;
}

VOID BoxBlur21ResetGlobals(VOID) {
  FreeChannels();
  FreeIndexes();
  FreeAndNull((VOID **)&mWork.Table);
}

// Grows the buffers only when the request exceeds the capacity. Old contents are dropped, since
// each blur fills the arrays before reading them. A failed group is released whole, while groups
// already reserved stay for the next call.
static BOOLEAN ReserveWork(UINTN Pixels, UINTN Line) {
  if (mWork.Table == NULL) {
    mWork.Table = (UINT32 *)PoolAlloc(BOX_TABLE_SIZE * sizeof(UINT32));
    if (mWork.Table == NULL) {
      return FALSE;
    }
    for (UINT32 Index = 0; Index < BOX_TABLE_SIZE; Index++) {
      mWork.Table[Index] = Index / BOX_SIZE;
    }
  }
  if (Pixels > mWork.Pixels) {
    FreeChannels();
    mWork.Red = (UINT32 *)PoolAlloc(Pixels * sizeof(UINT32));
    mWork.Green = (UINT32 *)PoolAlloc(Pixels * sizeof(UINT32));
    mWork.Blue = (UINT32 *)PoolAlloc(Pixels * sizeof(UINT32));
    if (mWork.Red == NULL || mWork.Green == NULL || mWork.Blue == NULL) {
      FreeChannels();
      return FALSE;
    }
    mWork.Pixels = Pixels;
  }
  if (Line > mWork.Line) {
    FreeIndexes();
    mWork.Enter = (INT32 *)PoolAlloc(Line * sizeof(INT32));
    mWork.Leave = (INT32 *)PoolAlloc(Line * sizeof(INT32));
    if (mWork.Enter == NULL || mWork.Leave == NULL) {
      FreeIndexes();
      return FALSE;
    }
    mWork.Line = Line;
  }
  return TRUE;
}

static INT32 Clamp(INT32 Value, INT32 Max) { return Value < 0 ? 0 : (Value > Max ? Max : Value); }

BOOLEAN BoxBlur21(GfxBitmap *Framebuffer, INT32 Radius, INT32 Width, INT32 Height) {
  (VOID)Radius;  // the box is always 21 pixels wide
  if (Framebuffer == NULL || Framebuffer->Pixels == NULL) {
    return FALSE;
  }
  INT32 W = Width < Framebuffer->Width ? Width : Framebuffer->Width;
  INT32 H = Height < Framebuffer->Height ? Height : Framebuffer->Height;
  // An empty area counts as success: there is nothing to blur.
  if (W <= 0 || H <= 0) {
    return TRUE;
  }
  // The index arrays serve both passes, hence the longer of the two sides.
  if (!ReserveWork((UINTN)W * (UINTN)H, (UINTN)(W > H ? W : H))) {
    return FALSE;
  }
  UINT32 *Pixels = GfxBitmapLockPixels(Framebuffer);
  const UINTN Stride = (UINTN)Framebuffer->Width;
  const UINT32 *Table = mWork.Table;
  UINT32 *Red = mWork.Red, *Green = mWork.Green, *Blue = mWork.Blue;

  // Horizontal pass: the entering and leaving columns are the same for every row.
  for (INT32 X = 0; X < W; X++) {
    // These are the steps from the window at X to the one at X + 1. With W = 30, X = 12 takes in
    // column 23 and drops column 2, while X = 25 takes in 29, the clamped edge.
    mWork.Enter[X] = X + BOX_RADIUS + 1 < W - 1 ? X + BOX_RADIUS + 1 : W - 1;
    mWork.Leave[X] = X - BOX_RADIUS > 0 ? X - BOX_RADIUS : 0;
  }
  for (INT32 Y = 0; Y < H; Y++) {
    const UINT32 *Row = Pixels + (UINTN)Y * Stride;
    UINT32 SumR = 0, SumG = 0, SumB = 0;
    for (INT32 K = -BOX_RADIUS; K <= BOX_RADIUS; K++) {
      UINT32 P = Row[Clamp(K, W - 1)];
      SumR += (P >> 16) & 0xFF;
      SumG += (P >> 8) & 0xFF;
      SumB += P & 0xFF;
    }
    // The channel arrays are packed W to a row, unlike the framebuffer, whose rows are Stride
    // pixels apart.
    UINTN Out = (UINTN)Y * (UINTN)W;
    for (INT32 X = 0; X < W; X++) {
      Red[Out + X] = Table[SumR];
      Green[Out + X] = Table[SumG];
      Blue[Out + X] = Table[SumB];
      UINT32 In = Row[mWork.Enter[X]], Gone = Row[mWork.Leave[X]];
      // The difference may wrap below zero, but unsigned arithmetic brings the sum back to its
      // true value.
      SumR += ((In >> 16) & 0xFF) - ((Gone >> 16) & 0xFF);
      SumG += ((In >> 8) & 0xFF) - ((Gone >> 8) & 0xFF);
      SumB += (In & 0xFF) - (Gone & 0xFF);
    }
  }

  // Vertical pass over the channel arrays, writing opaque pixels back.
  for (INT32 Y = 0; Y < H; Y++) {
    // The index arrays can be overwritten here because the horizontal pass is finished.
    mWork.Enter[Y] = Y + BOX_RADIUS + 1 < H - 1 ? Y + BOX_RADIUS + 1 : H - 1;
    mWork.Leave[Y] = Y - BOX_RADIUS > 0 ? Y - BOX_RADIUS : 0;
  }
  for (INT32 X = 0; X < W; X++) {
    UINT32 SumR = 0, SumG = 0, SumB = 0;
    for (INT32 K = -BOX_RADIUS; K <= BOX_RADIUS; K++) {
      UINTN At = (UINTN)Clamp(K, H - 1) * (UINTN)W + (UINTN)X;
      SumR += Red[At];
      SumG += Green[At];
      SumB += Blue[At];
    }
    for (INT32 Y = 0; Y < H; Y++) {
      // Writing in place is possible because this pass reads only the channel arrays, never the
      // framebuffer.
      Pixels[(UINTN)Y * Stride + (UINTN)X] = 0xFF000000u | (Table[SumR] << 16) | (Table[SumG] << 8) | Table[SumB];
      UINTN In = (UINTN)mWork.Enter[Y] * (UINTN)W + (UINTN)X;
      UINTN Gone = (UINTN)mWork.Leave[Y] * (UINTN)W + (UINTN)X;
      SumR += Red[In] - Red[Gone];
      SumG += Green[In] - Green[Gone];
      SumB += Blue[In] - Blue[Gone];
    }
  }
  GfxBitmapUnlockPixels(Framebuffer);
  return TRUE;
}
