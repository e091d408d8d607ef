// Shaders: linear and radial gradients and bitmap patterns.
#include "gui/core/gfx/GfxPrivate.h"
#include "setup_model/HelperLib.h"

// Builds gradient and bitmap shaders, each owning one reference to a cairo pattern. The create
// functions make the pattern, add any colour stops and pass it to Wrap, which sets the tile mode
// and either stores the pattern or destroys it. Cairo reports a failed creation through the
// pattern's status instead of a null pointer, so Wrap's single check covers creation and stops
// alike.
static cairo_extend_t ExtendOf(GfxTileMode Tile) {
  switch (Tile) {
    case GfxTileRepeat: return CAIRO_EXTEND_REPEAT;
    case GfxTileMirror: return CAIRO_EXTEND_REFLECT;
    case GfxTileNone: return CAIRO_EXTEND_NONE;
    case GfxTileClamp:
    default: return CAIRO_EXTEND_PAD;
  }
}

// Takes over the caller's reference in every case, so the caller must not touch Pattern after a
// null result.
static GfxShader *Wrap(cairo_pattern_t *Pattern, GfxTileMode Tile) {
  if (cairo_pattern_status(Pattern) != CAIRO_STATUS_SUCCESS) {
    cairo_pattern_destroy(Pattern);
    return NULL;
  }
  GfxShader *Shader = (GfxShader *)PoolAllocZeroed(sizeof(GfxShader));
  if (Shader == NULL) {
    cairo_pattern_destroy(Pattern);
    return NULL;
  }
  cairo_pattern_set_extend(Pattern, ExtendOf(Tile));
  Shader->Pattern = Pattern;
  return Shader;
}

static BOOLEAN AddStops(cairo_pattern_t *Pattern, const GfxColor *Colors, const float *Positions, UINT32 Count) {
  for (UINT32 Index = 0; Index < Count; Index++) {
    // Without positions the stops are spread evenly: three colours land at 0, 0.5 and 1. Count
    // must be at least 2 here, or the division is by zero; both callers check that.
    double Offset = Positions != NULL ? Positions[Index] : (double)Index / (double)(Count - 1);
    GfxAddColorStop(Pattern, Offset, Colors[Index]);
  }
  return cairo_pattern_status(Pattern) == CAIRO_STATUS_SUCCESS;
}

GfxShader *GfxShaderCreateLinear(float X0, float Y0, float X1, float Y1, const GfxColor *Colors,
                                 const float *Positions, UINT32 Count, GfxTileMode Tile) {
  if (Colors == NULL || Count < 2) {
    return NULL;
  }
  cairo_pattern_t *Pattern = cairo_pattern_create_linear(X0, Y0, X1, Y1);
  // The result can be ignored, since a failed stop stays in the pattern's status and Wrap sees it.
  AddStops(Pattern, Colors, Positions, Count);
  return Wrap(Pattern, Tile);
}

GfxShader *GfxShaderCreateRadial(float CenterX, float CenterY, float Radius, const GfxColor *Colors,
                                 const float *Positions, UINT32 Count, GfxTileMode Tile) {
  if (Colors == NULL || Count < 2 || !(Radius > 0)) {
    return NULL;
  }
  // Both circles share the centre and the inner one has radius 0, so offset 0 is the centre and
  // offset 1 the rim.
  cairo_pattern_t *Pattern = cairo_pattern_create_radial(CenterX, CenterY, 0, CenterX, CenterY, Radius);
  AddStops(Pattern, Colors, Positions, Count);
  return Wrap(Pattern, Tile);
}

GfxShader *GfxShaderCreateBitmap(GfxBitmap *Bitmap, GfxTileMode Tile) {
  if (Bitmap == NULL || Bitmap->Surface == NULL) {
    return NULL;
  }
  cairo_surface_flush(Bitmap->Surface);
  // The pattern takes its own reference on the surface, so the surface outlives the bitmap's hold
  // on it.
  cairo_pattern_t *Pattern = cairo_pattern_create_for_surface(Bitmap->Surface);
  cairo_pattern_set_filter(Pattern, CAIRO_FILTER_BILINEAR);
  return Wrap(Pattern, Tile);
}

VOID GfxShaderSetTransform(GfxShader *Shader, float ScaleX, float ScaleY, float Dx, float Dy) {
  if (Shader == NULL || ScaleX == 0 || ScaleY == 0) {
    return;
  }
  // The library's pattern matrix maps user space to pattern space: the inverse.
  cairo_matrix_t M;
  // With ScaleX 2 and Dx 10, user x 30 maps to 30 / 2 - 5 = 10, and 10 * 2 + 10 leads back to 30.
  // Each call replaces the earlier transform; a zero scale has no inverse and leaves it unchanged.
  cairo_matrix_init(&M, 1.0 / ScaleX, 0, 0, 1.0 / ScaleY, -Dx / ScaleX, -Dy / ScaleY);
  cairo_pattern_set_matrix(Shader->Pattern, &M);
}

VOID GfxShaderDestroy(GfxShader **Shader) {
  if (Shader == NULL || *Shader == NULL) {
    return;
  }
  // Drops only the shader's reference: a context still using the pattern as its source keeps it
  // alive.
  cairo_pattern_destroy((*Shader)->Pattern);
  FreeAndNull((VOID **)Shader);
}
