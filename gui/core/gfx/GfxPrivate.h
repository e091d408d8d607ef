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
// A colour through a colour matrix.
GfxColor GfxColorMatrixMapColor(const GfxColorMatrix *Matrix, GfxColor Color);

#endif  // GUI_CORE_GFX_GFX_PRIVATE_H
