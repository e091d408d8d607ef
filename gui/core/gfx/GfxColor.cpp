// Colour conversion between unpremultiplied colours and premultiplied pixels, and the
// rectangle helpers.
#include "gui/core/gfx/GfxPrivate.h"

// Turns colours into the pixels a bitmap stores and back, hands colours to cairo as fractions of
// 1, and does the rectangle arithmetic. Both pixel conversions take alpha from the top byte and
// short-cut alpha 255 and 0, so the divisions below run only for partly transparent pixels. The
// rectangle tests build on each other: intersecting relies on the overlap test, which relies on
// the emptiness test.
UINT32 GfxPremultiply(GfxColor Color) {
  UINT32 A = GFX_COLOR_A(Color);
  if (A == 0xFF) {
    return Color;
  }
  if (A == 0) {
    return 0;
  }
  // Adding 127 rounds the division to nearest: channel 200 at alpha 128 gives (25600 + 127) / 255
  // = 100.
  UINT32 R = (GFX_COLOR_R(Color) * A + 127) / 255;
  UINT32 G = (GFX_COLOR_G(Color) * A + 127) / 255;
  UINT32 B = (GFX_COLOR_B(Color) * A + 127) / 255;
  return (A << 24) | (R << 16) | (G << 8) | B;
}

GfxColor GfxUnpremultiply(UINT32 Pixel) {
  UINT32 A = Pixel >> 24;
  if (A == 0xFF) {
    return Pixel;
  }
  if (A == 0) {
    return 0;
  }
  UINT32 Channel[3] = {(Pixel >> 16) & 0xFF, (Pixel >> 8) & 0xFF, Pixel & 0xFF};
  for (UINT32 &C : Channel) {
    // The round trip can lose a step: that 100 at alpha 128 comes back as (25500 + 64) / 128 =
    // 199.
    C = (C * 255 + A / 2) / A;
    // A channel larger than its alpha would exceed 255 and spill into the neighbouring channel.
    if (C > 255) {
      C = 255;
    }
  }
  return GFX_COLOR_ARGB(A, Channel[0], Channel[1], Channel[2]);
}

VOID GfxSetSourceColor(cairo_t *Cr, GfxColor Color) {
  cairo_set_source_rgba(Cr, GFX_COLOR_R(Color) / 255.0, GFX_COLOR_G(Color) / 255.0,
                        GFX_COLOR_B(Color) / 255.0, GFX_COLOR_A(Color) / 255.0);
}

VOID GfxAddColorStop(cairo_pattern_t *Pattern, double Offset, GfxColor Color) {
  cairo_pattern_add_color_stop_rgba(Pattern, Offset, GFX_COLOR_R(Color) / 255.0, GFX_COLOR_G(Color) / 255.0,
                                    GFX_COLOR_B(Color) / 255.0, GFX_COLOR_A(Color) / 255.0);
}

BOOLEAN GfxRectIsEmpty(const GfxRect *R) {
  // The negated comparisons make a rectangle with a NaN edge count as empty.
  return R == NULL || !(R->Right > R->Left) || !(R->Bottom > R->Top);
}

BOOLEAN GfxRectIntersects(const GfxRect *A, const GfxRect *B) {
  if (GfxRectIsEmpty(A) || GfxRectIsEmpty(B)) {
    return FALSE;
  }
  // Strict comparisons: rectangles that only share an edge do not intersect.
  return A->Left < B->Right && B->Left < A->Right && A->Top < B->Bottom && B->Top < A->Bottom;
}

BOOLEAN GfxRectIntersect(const GfxRect *A, const GfxRect *B, GfxRect *Out) {
  if (!GfxRectIntersects(A, B)) {
    *Out = GfxRect{0, 0, 0, 0};
    return FALSE;
  }
  // Built in a local so that Out may be A or B itself.
  GfxRect R;
  R.Left = A->Left > B->Left ? A->Left : B->Left;
  R.Top = A->Top > B->Top ? A->Top : B->Top;
  R.Right = A->Right < B->Right ? A->Right : B->Right;
  R.Bottom = A->Bottom < B->Bottom ? A->Bottom : B->Bottom;
  *Out = R;
  return TRUE;
}

VOID GfxRectUnion(const GfxRect *A, const GfxRect *B, GfxRect *Out) {
  // An empty rectangle adds nothing, so its coordinates must not stretch the result.
  if (GfxRectIsEmpty(A)) {
    *Out = GfxRectIsEmpty(B) ? GfxRect{0, 0, 0, 0} : *B;
    return;
  }
  if (GfxRectIsEmpty(B)) {
    *Out = *A;
    return;
  }
  GfxRect R;
  R.Left = A->Left < B->Left ? A->Left : B->Left;
  R.Top = A->Top < B->Top ? A->Top : B->Top;
  R.Right = A->Right > B->Right ? A->Right : B->Right;
  R.Bottom = A->Bottom > B->Bottom ? A->Bottom : B->Bottom;
  *Out = R;
}
