// What the files of the graphics layer share: the path command record and the bridges
// from the layer's records to the 2D library's state.
#ifndef GUI_CORE_GFX_GFX_PRIVATE_H
#define GUI_CORE_GFX_GFX_PRIVATE_H

#include <cairo.h>

#include "gui/core/gfx/Gfx.h"

enum GfxVerbKind : UINT8 {
  GfxVerbMove = 0,
  GfxVerbLine = 1,
  GfxVerbQuad = 2,
  GfxVerbCubic = 3,
  GfxVerbArc = 4,  // P: center x, center y, radius, start degrees, sweep degrees
  GfxVerbClose = 5,
};

struct GfxPathVerb {
  GfxVerbKind Kind;
  float P[6];
};

// The colour bridges to the library, which takes unpremultiplied channels as 0..1: the
// source of a context, and a gradient stop.
VOID GfxSetSourceColor(cairo_t *Cr, GfxColor Color);
VOID GfxAddColorStop(cairo_pattern_t *Pattern, double Offset, GfxColor Color);
// Replays the path's commands into the context's current path (after a new path).
VOID GfxEmitPath(cairo_t *Cr, const GfxPath *Path);
cairo_operator_t GfxOperatorOf(GfxBlendMode Mode);
// Whether the library applies the operator outside the drawn shape too.
BOOLEAN GfxOperatorIsUnbounded(GfxBlendMode Mode);
// Erases every pixel of the canvas's target not erased yet (lazy erase; nothing otherwise).
VOID GfxCanvasEraseRest(GfxCanvas *Canvas);
// The ink box of a glyph at a pixel size as FreeType outlines it (26.6 pixels about the
// origin: left, top, right, bottom, y down), measured with the advance and kept with it.
// FALSE when the glyph does not load.
BOOLEAN GfxTypefaceGlyphInk(GfxTypeface *Typeface, float PixelSize, UINT32 Glyph, INT32 Ink[4]);
// A colour through a colour matrix.
GfxColor GfxColorMatrixMapColor(const GfxColorMatrix *Matrix, GfxColor Color);

// What a blurred shape's mask is made of: the shape's numbers in user space, the transform
// from user space to the mask's pixels, the mask's size, how the shape is filled or stroked
// and how the coverage is blurred and combined. Built zero-filled (SetBytes) so that equal
// keys are equal byte for byte.
struct GfxBlurKey {
  double Matrix[6];  // xx, yx, xy, yy, x0, y0
  float Numbers[10];  // box, radii or angles, line ends
  float Sigma;
  float StrokeWidth;
  INT32 Width;
  INT32 Height;
  UINT8 Kind;
  UINT8 Style;
  UINT8 Fill;
  UINT8 Stroke;
  UINT8 UseCenter;
  UINT8 AntiAlias;
  UINT8 Cap;
  UINT8 Join;
  UINT8 ShaderAlpha;
  UINT8 Reserved[7];
};
static_assert(sizeof(GfxBlurKey) == 48 + 40 + 16 + 16, "GfxBlurKey has no padding");

// The blurred masks kept for their keys (the filter module's bounded cache: a few masks of
// a bounded size each, the least recently used dropped first), so that shapes drawn again
// (a page shown again, rows of equal plates) are not blurred again. Find answers the kept
// A8 surface of the key (owned by the cache: valid until the next Keep or reset) or null;
// Keep takes a reference on the surface when the mask is small enough to keep.
cairo_surface_t *GfxBlurMaskFind(const GfxBlurKey *Key);
VOID GfxBlurMaskKeep(const GfxBlurKey *Key, cairo_surface_t *Mask);

#endif  // GUI_CORE_GFX_GFX_PRIVATE_H
