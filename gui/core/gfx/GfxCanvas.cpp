// Canvases and paints: drawing shapes and bitmaps into a bitmap through the 2D library,
// with the blur masks and the colour filter that the library lacks.
#include <math.h>

#include "gui/core/gfx/GfxPrivate.h"
#include "setup_model/HelperLib.h"

VOID GfxPaintInit(GfxPaint *Paint) {
  if (Paint == NULL) {
    return;
  }
  SetBytes(Paint, sizeof(*Paint), 0);
  Paint->Color = 0xFF000000u;
  Paint->Style = GfxStyleFill;
  Paint->Blend = GfxBlendSrcOver;
  Paint->Cap = GfxCapButt;
  Paint->Join = GfxJoinMiter;
  Paint->AntiAlias = TRUE;
}

VOID GfxPaintInitColor(GfxPaint *Paint, GfxColor Color) {
  GfxPaintInit(Paint);
  if (Paint != NULL) {
    Paint->Color = Color;
  }
}

cairo_operator_t GfxOperatorOf(GfxBlendMode Mode) {
  switch (Mode) {
    case GfxBlendSrc: return CAIRO_OPERATOR_SOURCE;
    case GfxBlendClear: return CAIRO_OPERATOR_CLEAR;
    case GfxBlendDstIn: return CAIRO_OPERATOR_DEST_IN;
    case GfxBlendDstOut: return CAIRO_OPERATOR_DEST_OUT;
    case GfxBlendSrcIn: return CAIRO_OPERATOR_IN;
    case GfxBlendSrcAtop: return CAIRO_OPERATOR_ATOP;
    case GfxBlendDstOver: return CAIRO_OPERATOR_DEST_OVER;
    case GfxBlendXor: return CAIRO_OPERATOR_XOR;
    case GfxBlendPlus: return CAIRO_OPERATOR_ADD;
    case GfxBlendMultiply: return CAIRO_OPERATOR_MULTIPLY;
    case GfxBlendScreen: return CAIRO_OPERATOR_SCREEN;
    case GfxBlendOverlay: return CAIRO_OPERATOR_OVERLAY;
    case GfxBlendDarken: return CAIRO_OPERATOR_DARKEN;
    case GfxBlendLighten: return CAIRO_OPERATOR_LIGHTEN;
    case GfxBlendSrcOver:
    default: return CAIRO_OPERATOR_OVER;
  }
}

BOOLEAN GfxOperatorIsUnbounded(GfxBlendMode Mode) {
  return Mode == GfxBlendSrcIn || Mode == GfxBlendDstIn;
}

// ---------------------------------------------------------------------------
// Canvas state

EFI_STATUS GfxCanvasInit(GfxCanvas *Canvas, GfxBitmap *Target) {
  if (Canvas == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  SetBytes(Canvas, sizeof(*Canvas), 0);
  if (Target == NULL || Target->Surface == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  cairo_t *Cr = cairo_create(Target->Surface);
  if (cairo_status(Cr) != CAIRO_STATUS_SUCCESS) {
    cairo_destroy(Cr);
    return EFI_OUT_OF_RESOURCES;
  }
  Canvas->Context = Cr;
  Canvas->Target = Target;
  return EFI_SUCCESS;
}

VOID GfxCanvasFinish(GfxCanvas *Canvas) {
  if (Canvas == NULL) {
    return;
  }
  if (Canvas->Context != NULL) {
    cairo_destroy(Canvas->Context);
  }
  if (Canvas->Target != NULL && Canvas->Target->LazyEraser == Canvas) {
    Canvas->Target->LazyEraser = NULL;
  }
  if (Canvas->Target != NULL && Canvas->Target->Surface != NULL) {
    cairo_surface_flush(Canvas->Target->Surface);
  }
  SetBytes(Canvas, sizeof(*Canvas), 0);
}

GfxCanvas *GfxCanvasCreate(GfxBitmap *Target) {
  GfxCanvas *Canvas = (GfxCanvas *)PoolAllocZeroed(sizeof(GfxCanvas));
  if (Canvas != NULL && EFI_ERROR(GfxCanvasInit(Canvas, Target))) {
    FreeAndNull((VOID **)&Canvas);
  }
  return Canvas;
}

VOID GfxCanvasDestroy(GfxCanvas **Canvas) {
  if (Canvas == NULL || *Canvas == NULL) {
    return;
  }
  GfxCanvasFinish(*Canvas);
  FreeAndNull((VOID **)Canvas);
}

// The canvas's context, ready to draw. A context that an earlier call put into an error
// state (a transform that cannot be inverted, say) would ignore every later call: it is
// replaced by a fresh one, which loses the transform, the clip and the saved states.
static cairo_t *LiveContext(GfxCanvas *Canvas) {
  if (Canvas == NULL || Canvas->Context == NULL) {
    return NULL;
  }
  if (cairo_status(Canvas->Context) != CAIRO_STATUS_SUCCESS && Canvas->Target != NULL &&
      Canvas->Target->Surface != NULL) {
    cairo_t *Fresh = cairo_create(Canvas->Target->Surface);
    if (cairo_status(Fresh) != CAIRO_STATUS_SUCCESS) {
      cairo_destroy(Fresh);
      return NULL;
    }
    cairo_destroy(Canvas->Context);
    Canvas->Context = Fresh;
    Canvas->SaveDepth = 0;
  }
  return Canvas->Context;
}

#define CR_OR_RETURN(Canvas)          \
  cairo_t *Cr = LiveContext(Canvas);  \
  if (Cr == NULL)                     \
    return

VOID GfxCanvasSave(GfxCanvas *Canvas) {
  CR_OR_RETURN(Canvas);
  cairo_save(Cr);
  Canvas->SaveDepth++;
}

VOID GfxCanvasRestore(GfxCanvas *Canvas) {
  CR_OR_RETURN(Canvas);
  if (Canvas->SaveDepth > 0) {
    cairo_restore(Cr);
    Canvas->SaveDepth--;
  }
}

INT32 GfxCanvasSaveDepth(const GfxCanvas *Canvas) { return Canvas != NULL ? Canvas->SaveDepth : 0; }

VOID GfxCanvasTranslate(GfxCanvas *Canvas, float Dx, float Dy) {
  CR_OR_RETURN(Canvas);
  cairo_translate(Cr, Dx, Dy);
}

VOID GfxCanvasScale(GfxCanvas *Canvas, float Sx, float Sy) {
  CR_OR_RETURN(Canvas);
  if (Sx != 0 && Sy != 0) {
    cairo_scale(Cr, Sx, Sy);
  }
}

VOID GfxCanvasRotate(GfxCanvas *Canvas, float Degrees) {
  CR_OR_RETURN(Canvas);
  cairo_rotate(Cr, Degrees * M_PI / 180.0);
}

VOID GfxCanvasRotateAbout(GfxCanvas *Canvas, float Degrees, float PivotX, float PivotY) {
  CR_OR_RETURN(Canvas);
  cairo_translate(Cr, PivotX, PivotY);
  cairo_rotate(Cr, Degrees * M_PI / 180.0);
  cairo_translate(Cr, -PivotX, -PivotY);
}

VOID GfxCanvasResetTransform(GfxCanvas *Canvas) {
  CR_OR_RETURN(Canvas);
  cairo_identity_matrix(Cr);
}

VOID GfxCanvasClipRect(GfxCanvas *Canvas, const GfxRect *Rect) {
  CR_OR_RETURN(Canvas);
  if (Rect == NULL) {
    return;
  }
  cairo_new_path(Cr);
  if (GfxRectIsEmpty(Rect)) {
    cairo_rectangle(Cr, 0, 0, 0, 0);
  } else {
    cairo_rectangle(Cr, Rect->Left, Rect->Top, Rect->Right - Rect->Left, Rect->Bottom - Rect->Top);
  }
  cairo_clip(Cr);
}

VOID GfxCanvasClipPath(GfxCanvas *Canvas, const GfxPath *Path, BOOLEAN AntiAlias) {
  CR_OR_RETURN(Canvas);
  if (Path == NULL) {
    return;
  }
  cairo_new_path(Cr);
  GfxEmitPath(Cr, Path);
  cairo_antialias_t Old = cairo_get_antialias(Cr);
  cairo_set_antialias(Cr, AntiAlias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
  cairo_clip(Cr);
  cairo_set_antialias(Cr, Old);
}

// Bounds in device space of a user-space box.
static VOID UserBoxToDevice(cairo_t *Cr, double X1, double Y1, double X2, double Y2, double Out[4]) {
  double Xs[4] = {X1, X2, X1, X2}, Ys[4] = {Y1, Y1, Y2, Y2};
  for (UINT32 Index = 0; Index < 4; Index++) {
    cairo_user_to_device(Cr, &Xs[Index], &Ys[Index]);
  }
  Out[0] = Out[2] = Xs[0];
  Out[1] = Out[3] = Ys[0];
  for (UINT32 Index = 1; Index < 4; Index++) {
    Out[0] = fmin(Out[0], Xs[Index]);
    Out[2] = fmax(Out[2], Xs[Index]);
    Out[1] = fmin(Out[1], Ys[Index]);
    Out[3] = fmax(Out[3], Ys[Index]);
  }
}

BOOLEAN GfxCanvasMapsWholePixels(GfxCanvas *Canvas) {
  cairo_t *Cr = LiveContext(Canvas);
  if (Cr == NULL) {
    return FALSE;
  }
  cairo_matrix_t M;
  cairo_get_matrix(Cr, &M);
  return M.xx == 1.0 && M.yy == 1.0 && M.xy == 0.0 && M.yx == 0.0 && M.x0 == floor(M.x0) && M.y0 == floor(M.y0);
}

BOOLEAN GfxCanvasGetClipBounds(GfxCanvas *Canvas, GfxRect *Bounds) {
  cairo_t *Cr = LiveContext(Canvas);
  if (Cr == NULL || Bounds == NULL) {
    return FALSE;
  }
  double X1, Y1, X2, Y2, Box[4];
  cairo_clip_extents(Cr, &X1, &Y1, &X2, &Y2);
  UserBoxToDevice(Cr, X1, Y1, X2, Y2, Box);
  *Bounds = GfxRect{(float)Box[0], (float)Box[1], (float)Box[2], (float)Box[3]};
  if (GfxRectIsEmpty(Bounds)) {
    *Bounds = GfxRect{0, 0, 0, 0};
    return FALSE;
  }
  return TRUE;
}

VOID GfxCanvasFlush(GfxCanvas *Canvas) {
  if (Canvas != NULL && Canvas->Target != NULL && Canvas->Target->Surface != NULL) {
    cairo_surface_flush(Canvas->Target->Surface);
  }
}


// ---------------------------------------------------------------------------
// Lazy erase

VOID GfxCanvasBeginLazyErase(GfxCanvas *Canvas, GfxColor Color) {
  if (Canvas == NULL || Canvas->Target == NULL) {
    return;
  }
  Canvas->LazyErase = TRUE;
  Canvas->EraseWord = GfxPremultiply(Color);
  Canvas->Erased = GfxIRect{0, 0, 0, 0};
  Canvas->Target->LazyEraser = Canvas;
}

GfxIRect GfxCanvasEndLazyErase(GfxCanvas *Canvas) {
  if (Canvas == NULL || !Canvas->LazyErase) {
    return GfxIRect{0, 0, 0, 0};
  }
  Canvas->LazyErase = FALSE;
  if (Canvas->Target != NULL && Canvas->Target->LazyEraser == Canvas) {
    Canvas->Target->LazyEraser = NULL;
  }
  return Canvas->Erased;
}

// Sets rows T..B-1, columns L..R-1 of the target to Word.
static VOID EraseBand(GfxBitmap *Target, UINT32 Word, INT32 L, INT32 T, INT32 R, INT32 B) {
  if (R <= L || B <= T) {
    return;
  }
  const UINTN Stride = (UINTN)Target->RowBytes / 4;
  for (INT32 Y = T; Y < B; Y++) {
    UINT32 *Row = Target->Pixels + (UINTN)Y * Stride + (UINTN)L;
    if (Word == 0) {
      SetBytes(Row, (UINTN)(R - L) * 4, 0);
    } else {
      for (INT32 X = 0; X < R - L; X++) {
        Row[X] = Word;
      }
    }
  }
  cairo_surface_mark_dirty_rectangle(Target->Surface, L, T, R - L, B - T);
}

// Grows the erased rectangle to the bounds of itself and [L, R) x [T, B) (cut to the
// target), erasing the pixels it gains.
static VOID EraseUpTo(GfxCanvas *Canvas, INT32 L, INT32 T, INT32 R, INT32 B) {
  GfxBitmap *Target = Canvas->Target;
  if (Target == NULL || Target->Pixels == NULL || Target->Surface == NULL) {
    return;
  }
  L = L < 0 ? 0 : L;
  T = T < 0 ? 0 : T;
  R = R > Target->Width ? Target->Width : R;
  B = B > Target->Height ? Target->Height : B;
  if (R <= L || B <= T) {
    return;
  }
  GfxIRect *E = &Canvas->Erased;
  if (E->Width <= 0 || E->Height <= 0) {
    cairo_surface_flush(Target->Surface);
    EraseBand(Target, Canvas->EraseWord, L, T, R, B);
    *E = GfxIRect{L, T, R - L, B - T};
    return;
  }
  const INT32 EL = E->X, ET = E->Y, ER = E->X + E->Width, EB = E->Y + E->Height;
  if (L >= EL && T >= ET && R <= ER && B <= EB) {
    return;
  }
  const INT32 UL = L < EL ? L : EL, UT = T < ET ? T : ET, UR = R > ER ? R : ER, UB = B > EB ? B : EB;
  cairo_surface_flush(Target->Surface);
  EraseBand(Target, Canvas->EraseWord, UL, UT, UR, ET);  // above
  EraseBand(Target, Canvas->EraseWord, UL, EB, UR, UB);  // below
  EraseBand(Target, Canvas->EraseWord, UL, ET, EL, EB);  // left
  EraseBand(Target, Canvas->EraseWord, ER, ET, UR, EB);  // right
  *E = GfxIRect{UL, UT, UR - UL, UB - UT};
}

VOID GfxCanvasEraseRest(GfxCanvas *Canvas) {
  if (Canvas != NULL && Canvas->LazyErase && Canvas->Target != NULL) {
    EraseUpTo(Canvas, 0, 0, Canvas->Target->Width, Canvas->Target->Height);
  }
}

// Erases what a device box (Box: left, top, right, bottom) widened by Margin pixels reaches;
// a box that is not a number reaches everything.
static VOID EraseDeviceBox(GfxCanvas *Canvas, const double Box[4], double Margin) {
  GfxBitmap *Target = Canvas->Target;
  if (!(Box[0] <= Box[2] && Box[1] <= Box[3])) {
    GfxCanvasEraseRest(Canvas);
    return;
  }
  const double L = fmax(floor(Box[0] - Margin), 0.0), T = fmax(floor(Box[1] - Margin), 0.0);
  const double R = fmin(ceil(Box[2] + Margin), (double)Target->Width);
  const double B = fmin(ceil(Box[3] + Margin), (double)Target->Height);
  if (R > L && B > T) {
    EraseUpTo(Canvas, (INT32)L, (INT32)T, (INT32)R, (INT32)B);
  }
}

// Erases what a user-space box reaches through the transform; one without finite bounds
// reaches everything.
static VOID EraseUserBox(GfxCanvas *Canvas, cairo_t *Cr, const double User[4], double Margin) {
  double Box[4] = {NAN, NAN, NAN, NAN};
  if (isfinite(User[0]) && isfinite(User[1]) && isfinite(User[2]) && isfinite(User[3])) {
    UserBoxToDevice(Cr, User[0], User[1], User[2], User[3], Box);
  }
  EraseDeviceBox(Canvas, Box, Margin);
}

// Erases the clip's reach (a call that paints everything it is not clipped from).
static VOID EraseClip(GfxCanvas *Canvas, cairo_t *Cr) {
  if (!Canvas->LazyErase) {
    return;
  }
  double User[4];
  cairo_clip_extents(Cr, &User[0], &User[1], &User[2], &User[3]);
  EraseUserBox(Canvas, Cr, User, 1.0);
}

// ---------------------------------------------------------------------------
// Sources

static BOOLEAN UsesShaderAlpha(const GfxPaint *Paint) {
  return Paint->Shader != NULL && GFX_COLOR_A(Paint->Color) != 0xFF;
}

// The paint's colour (through its colour matrix) or shader becomes the source.
static VOID SetPaintSource(cairo_t *Cr, const GfxPaint *Paint) {
  if (Paint->Shader != NULL && Paint->Shader->Pattern != NULL) {
    cairo_set_source(Cr, Paint->Shader->Pattern);
    return;
  }
  GfxColor Color = Paint->Color;
  if (Paint->ColorMatrix != NULL) {
    Color = GfxColorMatrixMapColor(Paint->ColorMatrix, Color);
  }
  GfxSetSourceColor(Cr, Color);
}

static VOID SetStrokeState(cairo_t *Cr, const GfxPaint *Paint) {
  cairo_set_antialias(Cr, Paint->AntiAlias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
  double Width = Paint->StrokeWidth;
  if (!(Width > 0)) {
    double Dx = 1, Dy = 0;
    cairo_device_to_user_distance(Cr, &Dx, &Dy);
    Width = sqrt(Dx * Dx + Dy * Dy);
  }
  cairo_set_line_width(Cr, Width);
  cairo_set_line_cap(Cr, Paint->Cap == GfxCapRound    ? CAIRO_LINE_CAP_ROUND
                         : Paint->Cap == GfxCapSquare ? CAIRO_LINE_CAP_SQUARE
                                                      : CAIRO_LINE_CAP_BUTT);
  cairo_set_line_join(Cr, Paint->Join == GfxJoinRound   ? CAIRO_LINE_JOIN_ROUND
                          : Paint->Join == GfxJoinBevel ? CAIRO_LINE_JOIN_BEVEL
                                                        : CAIRO_LINE_JOIN_MITER);
}

VOID GfxCanvasClear(GfxCanvas *Canvas, GfxColor Color) {
  CR_OR_RETURN(Canvas);
  EraseClip(Canvas, Cr);
  cairo_save(Cr);
  cairo_set_operator(Cr, CAIRO_OPERATOR_SOURCE);
  GfxSetSourceColor(Cr, Color);
  cairo_paint(Cr);
  cairo_restore(Cr);
}

// Whether drawing with the paint changes no pixel: its source is transparent everywhere and
// its operator leaves the target as it is where the source is clear.
static BOOLEAN DrawsNothing(const GfxPaint *Paint) {
  switch (Paint->Blend) {
    case GfxBlendSrcOver:
    case GfxBlendDstOver:
    case GfxBlendDstOut:
    case GfxBlendSrcAtop:
    case GfxBlendXor:
    case GfxBlendPlus:
      break;
    default:
      return FALSE;
  }
  GfxColor Color = Paint->Color;
  if (Paint->Shader == NULL && Paint->ColorMatrix != NULL) {
    Color = GfxColorMatrixMapColor(Paint->ColorMatrix, Color);
  }
  return GFX_COLOR_A(Color) == 0;
}

VOID GfxCanvasDrawPaint(GfxCanvas *Canvas, const GfxPaint *Paint) {
  CR_OR_RETURN(Canvas);
  if (Paint == NULL || DrawsNothing(Paint)) {
    return;
  }
  EraseClip(Canvas, Cr);
  cairo_save(Cr);
  cairo_set_operator(Cr, GfxOperatorOf(Paint->Blend));
  SetPaintSource(Cr, Paint);
  if (UsesShaderAlpha(Paint)) {
    cairo_paint_with_alpha(Cr, GFX_COLOR_A(Paint->Color) / 255.0);
  } else {
    cairo_paint(Cr);
  }
  cairo_restore(Cr);
}

VOID GfxCanvasDrawColor(GfxCanvas *Canvas, GfxColor Color) {
  GfxPaint Paint;
  GfxPaintInitColor(&Paint, Color);
  GfxCanvasDrawPaint(Canvas, &Paint);
}

// ---------------------------------------------------------------------------
// Shapes

enum ShapeKind : UINT8 { ShapeRect, ShapeRoundRect, ShapeOval, ShapeArc, ShapeLine, ShapePath, ShapeGlyphs };

struct Shape {
  ShapeKind Kind;
  GfxRect Box;     // rect, round rect, oval, arc oval
  float A, B;      // radii; arc start and sweep
  BOOLEAN UseCenter;
  float Line[4];
  const GfxPath *Path;
  const GfxGlyph *Glyphs;
  UINT32 GlyphCount;
  cairo_font_face_t *Font;
  GfxTypeface *Typeface;
  float FontSize;
};

#define GLYPH_CHUNK 64

// Hands the glyphs to Action in chunks of library glyph records.
static VOID ForGlyphChunks(cairo_t *Cr, const Shape *S, VOID (*Action)(cairo_t *, const cairo_glyph_t *, int)) {
  cairo_set_font_face(Cr, S->Font);
  cairo_set_font_size(Cr, S->FontSize);
  cairo_glyph_t Chunk[GLYPH_CHUNK];
  for (UINT32 Start = 0; Start < S->GlyphCount; Start += GLYPH_CHUNK) {
    UINT32 Count = S->GlyphCount - Start < GLYPH_CHUNK ? S->GlyphCount - Start : GLYPH_CHUNK;
    for (UINT32 Index = 0; Index < Count; Index++) {
      Chunk[Index].index = S->Glyphs[Start + Index].Index;
      Chunk[Index].x = S->Glyphs[Start + Index].X;
      Chunk[Index].y = S->Glyphs[Start + Index].Y;
    }
    Action(Cr, Chunk, (int)Count);
  }
}

static VOID GlyphPath(cairo_t *Cr, const cairo_glyph_t *Glyphs, int Count) { cairo_glyph_path(Cr, Glyphs, Count); }

// A glyph's reach in device pixels: left, top, right, bottom.
struct GlyphReach {
  double L, T, R, B;
};

// Where the library may place a glyph's ink box: it places the origin on the nearest pixel
// and bounds the ink in whole pixels rounded outward, from the outline at the size on the
// device. Scale is the transform's (uniform) scale; at another scale than 1 the outline FreeType
// makes at the device's size may lie a little off the measured one scaled, which Slack covers.
static GlyphReach ReachOf(const cairo_matrix_t *M, const GfxGlyph *Glyph, const INT32 Ink[4], double Slack) {
  const double Scale = M->xx / 64.0, Dx = M->xx * Glyph->X + M->x0, Dy = M->yy * Glyph->Y + M->y0;
  const double Nudge = 1.0e-3;  // the library's own sum may round the other way at a half
  GlyphReach Reach;
  Reach.L = floor(Dx - Nudge + 0.5) + floor(Ink[0] * Scale - Slack);
  Reach.T = floor(Dy - Nudge + 0.5) + floor(Ink[1] * Scale - Slack);
  Reach.R = floor(Dx + Nudge + 0.5) + ceil(Ink[2] * Scale + Slack);
  Reach.B = floor(Dy + Nudge + 0.5) + ceil(Ink[3] * Scale + Slack);
  return Reach;
}

// The length of the run of glyphs from the first that the library may draw in one call as it
// would draw them one by one. Given several glyphs whose boxes meet, it adds their coverage
// into one mask first, which differs from one drawn over the other where their ink meets; so
// a run ends before a glyph whose reach meets the reach of the run before it (the library's
// own test on its boxes, which lie inside the reaches). A transform other than a uniform
// scale and a glyph that does not measure leave runs of one.
static UINT32 DisjointRun(const cairo_matrix_t *M, const Shape *S, UINT32 Start, UINT32 Limit) {
  if (M->xy != 0 || M->yx != 0 || M->xx != M->yy || !(M->xx > 0)) {
    return 1;
  }
  const double Slack = M->xx == 1.0 ? 0.0 : (M->xx + 2.0) / 64.0;
  GlyphReach Run = {0, 0, 0, 0};
  UINT32 Count = 0;
  for (; Count < Limit; Count++) {
    const GfxGlyph *Glyph = &S->Glyphs[Start + Count];
    INT32 Ink[4];
    if (!isfinite(Glyph->X) || !isfinite(Glyph->Y) ||
        !GfxTypefaceGlyphInk(S->Typeface, S->FontSize, Glyph->Index, Ink)) {
      return Count == 0 ? 1 : Count;
    }
    const GlyphReach G = ReachOf(M, Glyph, Ink, Slack);
    if (Count == 0) {
      Run = G;
      continue;
    }
    const BOOLEAN Empty = G.L == G.R || G.T == G.B;
    if (!Empty && G.R > Run.L && G.L < Run.R && G.B > Run.T && G.T < Run.B) {
      break;
    }
    Run.L = fmin(Run.L, G.L);
    Run.T = fmin(Run.T, G.T);
    Run.R = fmax(Run.R, G.R);
    Run.B = fmax(Run.B, G.B);
  }
  return Count;
}

// Shows the glyphs as if each were shown alone, in runs the library draws glyph by glyph.
static VOID ShowGlyphRuns(cairo_t *Cr, const Shape *S) {
  cairo_set_font_face(Cr, S->Font);
  cairo_set_font_size(Cr, S->FontSize);
  cairo_matrix_t M;
  cairo_get_matrix(Cr, &M);
  cairo_glyph_t Chunk[GLYPH_CHUNK];
  for (UINT32 Start = 0; Start < S->GlyphCount;) {
    const UINT32 Left = S->GlyphCount - Start;
    const UINT32 Count = DisjointRun(&M, S, Start, Left < GLYPH_CHUNK ? Left : GLYPH_CHUNK);
    for (UINT32 Index = 0; Index < Count; Index++) {
      Chunk[Index].index = S->Glyphs[Start + Index].Index;
      Chunk[Index].x = S->Glyphs[Start + Index].X;
      Chunk[Index].y = S->Glyphs[Start + Index].Y;
    }
    cairo_show_glyphs(Cr, Chunk, (int)Count);
    Start += Count;
  }
}

static VOID EmitShape(cairo_t *Cr, const Shape *S) {
  cairo_new_path(Cr);
  cairo_set_fill_rule(Cr, CAIRO_FILL_RULE_WINDING);
  switch (S->Kind) {
    case ShapeRect:
      cairo_rectangle(Cr, S->Box.Left, S->Box.Top, S->Box.Right - S->Box.Left, S->Box.Bottom - S->Box.Top);
      break;
    case ShapeRoundRect:
    case ShapeOval: {
      // A small path with fixed local storage (ten commands at most): never grows.
      GfxPathVerb Verbs[16];
      GfxPath Local = {Verbs, 0, 16, GfxFillWinding, FALSE};
      if (S->Kind == ShapeRoundRect) {
        GfxPathAddRoundRect(&Local, &S->Box, S->A, S->B);
      } else {
        GfxPathAddOval(&Local, &S->Box);
      }
      GfxEmitPath(Cr, &Local);
      break;
    }
    case ShapeArc: {
      double Cx = (S->Box.Left + S->Box.Right) / 2.0, Cy = (S->Box.Top + S->Box.Bottom) / 2.0;
      double Rx = (S->Box.Right - S->Box.Left) / 2.0, Ry = (S->Box.Bottom - S->Box.Top) / 2.0;
      if (!(Rx > 0) || !(Ry > 0)) {
        break;
      }
      cairo_save(Cr);
      cairo_translate(Cr, Cx, Cy);
      cairo_scale(Cr, Rx, Ry);
      if (S->UseCenter) {
        cairo_move_to(Cr, 0, 0);
      }
      double Start = S->A * M_PI / 180.0, End = (S->A + S->B) * M_PI / 180.0;
      if (S->B >= 0) {
        cairo_arc(Cr, 0, 0, 1, Start, End);
      } else {
        cairo_arc_negative(Cr, 0, 0, 1, Start, End);
      }
      if (S->UseCenter) {
        cairo_close_path(Cr);
      }
      cairo_restore(Cr);
      break;
    }
    case ShapeLine:
      cairo_move_to(Cr, S->Line[0], S->Line[1]);
      cairo_line_to(Cr, S->Line[2], S->Line[3]);
      break;
    case ShapePath:
      GfxEmitPath(Cr, S->Path);
      break;
    case ShapeGlyphs:
      ForGlyphChunks(Cr, S, GlyphPath);
      break;
  }
}

static VOID FillOrStroke(cairo_t *Cr, BOOLEAN Fill, BOOLEAN Stroke) {
  if (Fill && Stroke) {
    cairo_fill_preserve(Cr);
    cairo_stroke(Cr);
  } else if (Fill) {
    cairo_fill(Cr);
  } else {
    cairo_stroke(Cr);
  }
}

// Paints the paint's source (locked to the current user space) through the A8 mask placed
// at device pixel (X, Y).
static VOID PaintThroughMask(cairo_t *Cr, const GfxPaint *Paint, cairo_surface_t *Mask, INT32 X, INT32 Y) {
  cairo_save(Cr);
  SetPaintSource(Cr, Paint);
  cairo_set_operator(Cr, GfxOperatorOf(Paint->Blend));
  cairo_identity_matrix(Cr);
  cairo_mask_surface(Cr, Mask, X, Y);
  cairo_restore(Cr);
}

// The shape as a coverage mask, blurred and combined by the blur style, then painted with
// the paint's source through that mask.
static VOID DrawBlurredShape(GfxCanvas *Canvas, const Shape *S, const GfxPaint *Paint, BOOLEAN Fill,
                             BOOLEAN Stroke) {
  cairo_t *Cr = Canvas->Context;
  float Sigma = Paint->BlurMask->Sigma;
  double X1, Y1, X2, Y2, Box[4], Clip[4];
  EmitShape(Cr, S);
  if (Stroke) {
    cairo_stroke_extents(Cr, &X1, &Y1, &X2, &Y2);
  } else {
    cairo_fill_extents(Cr, &X1, &Y1, &X2, &Y2);
  }
  cairo_new_path(Cr);
  if (!(X2 > X1) || !(Y2 > Y1)) {
    return;
  }
  UserBoxToDevice(Cr, X1, Y1, X2, Y2, Box);
  cairo_clip_extents(Cr, &X1, &Y1, &X2, &Y2);
  UserBoxToDevice(Cr, X1, Y1, X2, Y2, Clip);
  double Pad = ceil(3.0 * Sigma) + 1.0;
  double L = fmax(Box[0] - Pad, Clip[0] - Pad), T = fmax(Box[1] - Pad, Clip[1] - Pad);
  double R = fmin(Box[2] + Pad, Clip[2] + Pad), B = fmin(Box[3] + Pad, Clip[3] + Pad);
  L = fmax(L, -Pad);
  T = fmax(T, -Pad);
  R = fmin(R, Canvas->Target->Width + Pad);
  B = fmin(B, Canvas->Target->Height + Pad);
  INT32 Ix = (INT32)floor(L), Iy = (INT32)floor(T);
  INT32 W = (INT32)ceil(R) - Ix, H = (INT32)ceil(B) - Iy;
  if (W <= 0 || H <= 0) {
    return;
  }
  cairo_matrix_t M;
  cairo_get_matrix(Cr, &M);
  M.x0 -= Ix;
  M.y0 -= Iy;
  UINT32 ShaderAlpha = Paint->Shader != NULL ? GFX_COLOR_A(Paint->Color) : 255;
  // A shape of numbers only (no path or glyphs behind a pointer) has its mask kept: the
  // same shape at the same place within its mask is not drawn and blurred again.
  GfxBlurKey Key;
  const BOOLEAN Keyed = S->Kind != ShapePath && S->Kind != ShapeGlyphs;
  if (Keyed) {
    SetBytes(&Key, sizeof(Key), 0);
    const double Matrix[6] = {M.xx, M.yx, M.xy, M.yy, M.x0, M.y0};
    const float Numbers[10] = {S->Box.Left, S->Box.Top, S->Box.Right, S->Box.Bottom, S->A,
                               S->B,        S->Line[0], S->Line[1],   S->Line[2],     S->Line[3]};
    CopyBytes(Key.Matrix, Matrix, sizeof(Matrix));
    CopyBytes(Key.Numbers, Numbers, sizeof(Numbers));
    Key.Sigma = Sigma;
    Key.StrokeWidth = Paint->StrokeWidth;
    Key.Width = W;
    Key.Height = H;
    Key.Kind = (UINT8)S->Kind;
    Key.Style = (UINT8)Paint->BlurMask->Style;
    Key.Fill = Fill ? 1 : 0;
    Key.Stroke = Stroke ? 1 : 0;
    Key.UseCenter = S->UseCenter ? 1 : 0;
    Key.AntiAlias = Paint->AntiAlias ? 1 : 0;
    Key.Cap = (UINT8)Paint->Cap;
    Key.Join = (UINT8)Paint->Join;
    Key.ShaderAlpha = (UINT8)ShaderAlpha;
    cairo_surface_t *Kept = GfxBlurMaskFind(&Key);
    if (Kept != NULL) {
      PaintThroughMask(Cr, Paint, Kept, Ix, Iy);
      return;
    }
  }
  cairo_surface_t *Mask = cairo_image_surface_create(CAIRO_FORMAT_A8, W, H);
  if (cairo_surface_status(Mask) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(Mask);
    return;
  }
  cairo_t *Mcr = cairo_create(Mask);
  cairo_set_matrix(Mcr, &M);
  SetStrokeState(Mcr, Paint);
  cairo_set_source_rgba(Mcr, 0, 0, 0, 1);
  EmitShape(Mcr, S);
  FillOrStroke(Mcr, Fill, Stroke);
  cairo_destroy(Mcr);
  cairo_surface_flush(Mask);

  UINT8 *Data = cairo_image_surface_get_data(Mask);
  INT32 RowBytes = cairo_image_surface_get_stride(Mask);
  UINTN Bytes = (UINTN)RowBytes * (UINTN)H;
  UINT8 *Original = NULL;
  if (Paint->BlurMask->Style != GfxBlurNormal) {
    Original = (UINT8 *)PoolAlloc(Bytes);
    if (Original == NULL) {
      cairo_surface_destroy(Mask);
      return;
    }
    CopyBytes(Original, Data, Bytes);
  }
  if (!GfxBlurAlpha8(Data, W, H, RowBytes, Sigma)) {
    FreeAndNull((VOID **)&Original);
    cairo_surface_destroy(Mask);
    return;
  }
  for (UINTN Index = 0; Index < Bytes; Index++) {
    UINT32 Blurred = Data[Index];
    UINT32 Value = Blurred;
    if (Original != NULL) {
      UINT32 Inside = Original[Index];
      switch (Paint->BlurMask->Style) {
        case GfxBlurSolid: Value = Inside + (Blurred * (255 - Inside) + 127) / 255; break;
        case GfxBlurOuter: Value = (Blurred * (255 - Inside) + 127) / 255; break;
        case GfxBlurInner: Value = (Blurred * Inside + 127) / 255; break;
        default: break;
      }
    }
    if (ShaderAlpha != 255) {
      Value = (Value * ShaderAlpha + 127) / 255;
    }
    Data[Index] = (UINT8)(Value > 255 ? 255 : Value);
  }
  FreeAndNull((VOID **)&Original);
  cairo_surface_mark_dirty(Mask);
  if (Keyed) {
    GfxBlurMaskKeep(&Key, Mask);
  }
  PaintThroughMask(Cr, Paint, Mask, Ix, Iy);
  cairo_surface_destroy(Mask);
}

// Widens Box (left, top, right, bottom) to hold the point; a point that is not a finite
// number makes it the whole plane.
static VOID AddPoint(double Box[4], double X, double Y) {
  if (!isfinite(X) || !isfinite(Y)) {
    X = Y = -INFINITY;
    Box[2] = Box[3] = INFINITY;
  }
  Box[0] = fmin(Box[0], X);
  Box[1] = fmin(Box[1], Y);
  Box[2] = fmax(Box[2], X);
  Box[3] = fmax(Box[3], Y);
}

// The user-space bounds of the shape's geometry (every point and control point, and the ink
// of every glyph about its origin); FALSE when it has none (nothing is drawn).
static BOOLEAN ShapeUserBox(const Shape *S, double Box[4]) {
  Box[0] = Box[1] = INFINITY;
  Box[2] = Box[3] = -INFINITY;
  switch (S->Kind) {
    case ShapeRect:
    case ShapeRoundRect:
    case ShapeOval:
    case ShapeArc:  // within its oval, centre included
      AddPoint(Box, S->Box.Left, S->Box.Top);
      AddPoint(Box, S->Box.Right, S->Box.Bottom);
      break;
    case ShapeLine:
      AddPoint(Box, S->Line[0], S->Line[1]);
      AddPoint(Box, S->Line[2], S->Line[3]);
      break;
    case ShapePath:
      for (UINT32 Index = 0; Index < S->Path->Count; Index++) {
        const GfxPathVerb *V = &S->Path->Verbs[Index];
        const UINT32 Points = V->Kind == GfxVerbMove || V->Kind == GfxVerbLine ? 1
                              : V->Kind == GfxVerbQuad                         ? 2
                              : V->Kind == GfxVerbCubic                        ? 3
                                                                               : 0;
        for (UINT32 P = 0; P < Points; P++) {
          AddPoint(Box, V->P[2 * P], V->P[2 * P + 1]);
        }
        if (V->Kind == GfxVerbArc) {
          const double R = fabs((double)V->P[2]);
          AddPoint(Box, V->P[0] - R, V->P[1] - R);
          AddPoint(Box, V->P[0] + R, V->P[1] + R);
        }
      }
      break;
    case ShapeGlyphs: {
      for (UINT32 Index = 0; Index < S->GlyphCount; Index++) {
        AddPoint(Box, S->Glyphs[Index].X, S->Glyphs[Index].Y);
      }
      const float *Ink = S->Typeface->InkEm;
      Box[0] += Ink[0] * S->FontSize;
      Box[1] += Ink[1] * S->FontSize;
      Box[2] += Ink[2] * S->FontSize;
      Box[3] += Ink[3] * S->FontSize;
      break;
    }
  }
  return Box[0] <= Box[2];
}

// Glyphs are placed on whole pixels and hinted: their ink may stray a little from the box.
static double GlyphMargin(float FontSize) { return 2.0 + FontSize / 16.0; }

// Erases what drawing the shape with the paint may change (the context holds the paint's
// stroke state).
static VOID EraseShapeReach(GfxCanvas *Canvas, cairo_t *Cr, const Shape *S, const GfxPaint *Paint,
                            BOOLEAN Stroke) {
  if (!Canvas->LazyErase) {
    return;
  }
  const BOOLEAN Blurred = Paint->BlurMask != NULL && Paint->BlurMask->Sigma > 0;
  // An operator that changes pixels where the source is clear acts on the whole clip, unless
  // it is clipped to a filled shape.
  if (GfxOperatorIsUnbounded(Paint->Blend) && (Stroke || Blurred)) {
    EraseClip(Canvas, Cr);
    return;
  }
  double Box[4];
  if (!ShapeUserBox(S, Box)) {
    return;
  }
  if (Stroke) {
    // Half the pen on each side, further at a miter (up to the library's miter limit) or a
    // square cap (the diagonal).
    double Reach = cairo_get_line_width(Cr) / 2.0;
    const BOOLEAN Corners = S->Kind == ShapeRect || S->Kind == ShapeRoundRect || S->Kind == ShapeOval;
    if (Paint->Join == GfxJoinMiter && S->Kind != ShapeLine) {
      Reach *= Corners ? 1.5 : cairo_get_miter_limit(Cr);
    } else if (Paint->Cap == GfxCapSquare) {
      Reach *= 1.5;
    }
    Box[0] -= Reach;
    Box[1] -= Reach;
    Box[2] += Reach;
    Box[3] += Reach;
  }
  double Margin = S->Kind == ShapeGlyphs ? GlyphMargin(S->FontSize) : 1.0;
  if (Blurred) {
    Margin += ceil(3.0 * Paint->BlurMask->Sigma) + 1.0;
  }
  EraseUserBox(Canvas, Cr, Box, Margin);
}

static VOID DrawShape(GfxCanvas *Canvas, const Shape *S, const GfxPaint *Paint) {
  CR_OR_RETURN(Canvas);
  if (Paint == NULL || DrawsNothing(Paint)) {
    return;
  }
  BOOLEAN Fill = S->Kind != ShapeLine && Paint->Style != GfxStyleStroke;
  BOOLEAN Stroke = S->Kind == ShapeLine || Paint->Style != GfxStyleFill;
  cairo_save(Cr);
  SetStrokeState(Cr, Paint);
  EraseShapeReach(Canvas, Cr, S, Paint, Stroke);
  if (Paint->BlurMask != NULL && Paint->BlurMask->Sigma > 0) {
    DrawBlurredShape(Canvas, S, Paint, Fill, Stroke);
    cairo_restore(Cr);
    return;
  }
  cairo_operator_t Op = GfxOperatorOf(Paint->Blend);
  if (Fill && !Stroke && (UsesShaderAlpha(Paint) || GfxOperatorIsUnbounded(Paint->Blend))) {
    // Clip to the shape and paint, so that the operator and the alpha act only inside it.
    EmitShape(Cr, S);
    cairo_clip(Cr);
    SetPaintSource(Cr, Paint);
    cairo_set_operator(Cr, Op);
    cairo_paint_with_alpha(Cr, Paint->Shader != NULL ? GFX_COLOR_A(Paint->Color) / 255.0 : 1.0);
  } else if (UsesShaderAlpha(Paint)) {
    cairo_push_group(Cr);
    SetPaintSource(Cr, Paint);
    EmitShape(Cr, S);
    FillOrStroke(Cr, Fill, Stroke);
    cairo_pop_group_to_source(Cr);
    cairo_set_operator(Cr, Op);
    cairo_paint_with_alpha(Cr, GFX_COLOR_A(Paint->Color) / 255.0);
  } else {
    SetPaintSource(Cr, Paint);
    cairo_set_operator(Cr, Op);
    EmitShape(Cr, S);
    FillOrStroke(Cr, Fill, Stroke);
  }
  cairo_restore(Cr);
}

VOID GfxCanvasDrawRect(GfxCanvas *Canvas, const GfxRect *Rect, const GfxPaint *Paint) {
  if (Rect == NULL) return;
  Shape S = {};
  S.Kind = ShapeRect;
  S.Box = *Rect;
  DrawShape(Canvas, &S, Paint);
}

VOID GfxCanvasDrawRoundRect(GfxCanvas *Canvas, const GfxRect *Rect, float RadiusX, float RadiusY,
                            const GfxPaint *Paint) {
  if (Rect == NULL) return;
  Shape S = {};
  S.Kind = ShapeRoundRect;
  S.Box = *Rect;
  S.A = RadiusX;
  S.B = RadiusY;
  DrawShape(Canvas, &S, Paint);
}

VOID GfxCanvasDrawOval(GfxCanvas *Canvas, const GfxRect *Bounds, const GfxPaint *Paint) {
  if (Bounds == NULL) return;
  Shape S = {};
  S.Kind = ShapeOval;
  S.Box = *Bounds;
  DrawShape(Canvas, &S, Paint);
}

VOID GfxCanvasDrawCircle(GfxCanvas *Canvas, float CenterX, float CenterY, float Radius, const GfxPaint *Paint) {
  GfxRect Bounds = {CenterX - Radius, CenterY - Radius, CenterX + Radius, CenterY + Radius};
  GfxCanvasDrawOval(Canvas, &Bounds, Paint);
}

VOID GfxCanvasDrawArc(GfxCanvas *Canvas, const GfxRect *Oval, float StartDeg, float SweepDeg,
                      BOOLEAN UseCenter, const GfxPaint *Paint) {
  if (Oval == NULL) return;
  Shape S = {};
  S.Kind = ShapeArc;
  S.Box = *Oval;
  S.A = StartDeg;
  S.B = SweepDeg;
  S.UseCenter = UseCenter;
  DrawShape(Canvas, &S, Paint);
}

VOID GfxCanvasDrawLine(GfxCanvas *Canvas, float X0, float Y0, float X1, float Y1, const GfxPaint *Paint) {
  Shape S = {};
  S.Kind = ShapeLine;
  S.Line[0] = X0;
  S.Line[1] = Y0;
  S.Line[2] = X1;
  S.Line[3] = Y1;
  DrawShape(Canvas, &S, Paint);
}

VOID GfxCanvasDrawPath(GfxCanvas *Canvas, const GfxPath *Path, const GfxPaint *Paint) {
  if (Path == NULL || Path->Failed) return;
  Shape S = {};
  S.Kind = ShapePath;
  S.Path = Path;
  DrawShape(Canvas, &S, Paint);
}

VOID GfxCanvasDrawGlyphs(GfxCanvas *Canvas, GfxTypeface *Typeface, float PixelSize, const GfxGlyph *Glyphs,
                         UINT32 Count, const GfxPaint *Paint) {
  CR_OR_RETURN(Canvas);
  if (Typeface == NULL || Typeface->FontFace == NULL || Glyphs == NULL || Count == 0 || Paint == NULL ||
      !(PixelSize > 0) || DrawsNothing(Paint)) {
    return;
  }
  Shape S = {};
  S.Kind = ShapeGlyphs;
  S.Glyphs = Glyphs;
  S.GlyphCount = Count;
  S.Font = Typeface->FontFace;
  S.Typeface = Typeface;
  S.FontSize = PixelSize;
  // Outlines: blurred, stroked or clipped like any other shape.
  const BOOLEAN Outlined = (Paint->BlurMask != NULL && Paint->BlurMask->Sigma > 0) ||
                           Paint->Style != GfxStyleFill || GfxOperatorIsUnbounded(Paint->Blend);
  if (Count > 1 && (Outlined || UsesShaderAlpha(Paint))) {
    // Outlines and groups through the shader's alpha go one glyph at a time, each drawn over
    // the ones before it.
    for (UINT32 Index = 0; Index < Count; Index++) {
      GfxCanvasDrawGlyphs(Canvas, Typeface, PixelSize, &Glyphs[Index], 1, Paint);
    }
    return;
  }
  if (Outlined) {
    DrawShape(Canvas, &S, Paint);
    return;
  }
  if (Canvas->LazyErase) {
    double Box[4];
    if (ShapeUserBox(&S, Box)) {
      EraseUserBox(Canvas, Cr, Box, GlyphMargin(PixelSize));
    }
  }
  cairo_save(Cr);
  if (!Paint->AntiAlias) {
    cairo_font_options_t *Options = cairo_font_options_create();
    cairo_font_options_set_antialias(Options, CAIRO_ANTIALIAS_NONE);
    cairo_set_font_options(Cr, Options);
    cairo_font_options_destroy(Options);
  }
  if (UsesShaderAlpha(Paint)) {
    cairo_push_group(Cr);
    SetPaintSource(Cr, Paint);
    ShowGlyphRuns(Cr, &S);
    cairo_pop_group_to_source(Cr);
    cairo_set_operator(Cr, GfxOperatorOf(Paint->Blend));
    cairo_paint_with_alpha(Cr, GFX_COLOR_A(Paint->Color) / 255.0);
  } else {
    SetPaintSource(Cr, Paint);
    cairo_set_operator(Cr, GfxOperatorOf(Paint->Blend));
    ShowGlyphRuns(Cr, &S);
  }
  cairo_restore(Cr);
}

// ---------------------------------------------------------------------------
// Bitmaps

VOID GfxCanvasDrawBitmap(GfxCanvas *Canvas, GfxBitmap *Bitmap, float X, float Y, const GfxPaint *Paint) {
  if (Bitmap == NULL) return;
  GfxRect Dest = {X, Y, X + (float)Bitmap->Width, Y + (float)Bitmap->Height};
  GfxCanvasDrawBitmapRect(Canvas, Bitmap, NULL, &Dest, Paint);
}

// An unscaled copy (the source operator at full opacity) onto whole pixels of a canvas that
// maps whole pixels and is clipped to whole-pixel rectangles only: it is done here row by
// row, the same pixels as the library gives without its set-up for each call. Blending is
// left to the library, whose vector loops are faster. FALSE (nothing drawn) when the draw is
// not such a copy.
static BOOLEAN DrawBitmapDirect(GfxCanvas *Canvas, cairo_t *Cr, GfxBitmap *Drawn, const GfxIRect *Src,
                                const GfxRect *Dest, cairo_operator_t Op) {
  GfxBitmap *Target = Canvas->Target;
  if (Op != CAIRO_OPERATOR_SOURCE || Target == NULL || Target == Drawn ||
      Target->Pixels == NULL || Target->Surface == NULL || Drawn->Pixels == NULL ||
      Dest->Right - Dest->Left != (float)Src->Width || Dest->Bottom - Dest->Top != (float)Src->Height ||
      Dest->Left != floorf(Dest->Left) || Dest->Top != floorf(Dest->Top) || !GfxCanvasMapsWholePixels(Canvas)) {
    return FALSE;
  }
  cairo_matrix_t M;
  cairo_get_matrix(Cr, &M);
  const double Left = Dest->Left + M.x0, Top = Dest->Top + M.y0;
  const double Right = Left + Src->Width, Bottom = Top + Src->Height;
  cairo_rectangle_list_t *Clips = cairo_copy_clip_rectangle_list(Cr);
  BOOLEAN Usable = Clips != NULL && Clips->status == CAIRO_STATUS_SUCCESS;
  for (int I = 0; Usable && I < Clips->num_rectangles; I++) {
    const cairo_rectangle_t &C = Clips->rectangles[I];
    Usable = C.x == floor(C.x) && C.y == floor(C.y) && C.width == floor(C.width) && C.height == floor(C.height);
  }
  if (!Usable) {
    cairo_rectangle_list_destroy(Clips);
    return FALSE;
  }
  cairo_surface_flush(Target->Surface);
  cairo_surface_flush(Drawn->Surface);
  for (int I = 0; I < Clips->num_rectangles; I++) {
    // The clip's rectangles are in user space: a whole-pixel translation away.
    const cairo_rectangle_t &C = Clips->rectangles[I];
    const double L = fmax(fmax(C.x + M.x0, Left), 0.0), T = fmax(fmax(C.y + M.y0, Top), 0.0);
    const double R = fmin(fmin(C.x + M.x0 + C.width, Right), (double)Target->Width);
    const double B = fmin(fmin(C.y + M.y0 + C.height, Bottom), (double)Target->Height);
    if (!(R > L) || !(B > T)) {
      continue;
    }
    const INT32 X = (INT32)L, Y = (INT32)T, W = (INT32)(R - L), H = (INT32)(B - T);
    const UINT32 *From = Drawn->Pixels + (UINTN)(Src->Y + (Y - (INT32)Top)) * ((UINTN)Drawn->RowBytes / 4) +
                         (UINTN)(Src->X + (X - (INT32)Left));
    UINT32 *To = Target->Pixels + (UINTN)Y * ((UINTN)Target->RowBytes / 4) + (UINTN)X;
    for (INT32 Row = 0; Row < H; Row++, To += (UINTN)Target->RowBytes / 4, From += (UINTN)Drawn->RowBytes / 4) {
      for (INT32 Column = 0; Column < W; Column++) {
        To[Column] = From[Column];
      }
    }
    cairo_surface_mark_dirty_rectangle(Target->Surface, X, Y, W, H);
  }
  cairo_rectangle_list_destroy(Clips);
  return TRUE;
}

VOID GfxCanvasDrawBitmapRect(GfxCanvas *Canvas, GfxBitmap *Bitmap, const GfxIRect *Source,
                             const GfxRect *Dest, const GfxPaint *Paint) {
  CR_OR_RETURN(Canvas);
  if (Bitmap == NULL || Bitmap->Surface == NULL || Dest == NULL || GfxRectIsEmpty(Dest) ||
      (Paint != NULL && GFX_COLOR_A(Paint->Color) == 0 && DrawsNothing(Paint))) {
    return;
  }
  GfxIRect Src = {0, 0, Bitmap->Width, Bitmap->Height};
  if (Source != NULL) {
    Src = *Source;
  }
  if (Src.Width <= 0 || Src.Height <= 0 || Src.X < 0 || Src.Y < 0 || Src.X > Bitmap->Width - Src.Width ||
      Src.Y > Bitmap->Height - Src.Height) {
    return;
  }
  if (Canvas->LazyErase) {
    // Clipped to the destination, whatever the operator.
    const double User[4] = {fmin(Dest->Left, Dest->Right), fmin(Dest->Top, Dest->Bottom), fmax(Dest->Left, Dest->Right),
                            fmax(Dest->Top, Dest->Bottom)};
    EraseUserBox(Canvas, Cr, User, 1.0);
  }
  GfxBitmap Filtered = {};
  GfxBitmap *Drawn = Bitmap;
  if (Paint != NULL && Paint->ColorMatrix != NULL) {
    // The filter works on a copy of the source pixels.
    if (EFI_ERROR(GfxBitmapInit(&Filtered, Src.Width, Src.Height, NULL))) {
      return;
    }
    const UINT32 *From = GfxBitmapLockPixels(Bitmap);
    for (INT32 Row = 0; Row < Src.Height; Row++) {
      CopyBytes(Filtered.Pixels + (UINTN)Row * (UINTN)Src.Width,
                From + (UINTN)(Src.Y + Row) * (UINTN)Bitmap->Width + (UINTN)Src.X, (UINTN)Src.Width * 4);
    }
    GfxColorMatrixApply(Paint->ColorMatrix, &Filtered, NULL);
    Drawn = &Filtered;
    Src.X = 0;
    Src.Y = 0;
  }
  const cairo_operator_t Wanted = Paint != NULL ? GfxOperatorOf(Paint->Blend) : CAIRO_OPERATOR_OVER;
  const UINT32 WantedAlpha = Paint != NULL ? GFX_COLOR_A(Paint->Color) : 255;
  if (WantedAlpha == 255 &&
      DrawBitmapDirect(Canvas, Cr, Drawn, &Src, Dest,
                       Wanted == CAIRO_OPERATOR_OVER && Drawn->Opaque ? CAIRO_OPERATOR_SOURCE : Wanted)) {
    if (Drawn == &Filtered) {
      GfxBitmapFinish(&Filtered);
    }
    return;
  }
  double Sx = (Dest->Right - Dest->Left) / (double)Src.Width;
  double Sy = (Dest->Bottom - Dest->Top) / (double)Src.Height;
  cairo_save(Cr);
  cairo_new_path(Cr);
  cairo_rectangle(Cr, Dest->Left, Dest->Top, Dest->Right - Dest->Left, Dest->Bottom - Dest->Top);
  cairo_clip(Cr);
  cairo_translate(Cr, Dest->Left, Dest->Top);
  if (Sx != 1.0 || Sy != 1.0) {
    cairo_scale(Cr, Sx, Sy);
  }
  cairo_set_source_surface(Cr, Drawn->Surface, -Src.X, -Src.Y);
  cairo_pattern_t *Pattern = cairo_get_source(Cr);
  BOOLEAN Smooth = Paint != NULL && Paint->FilterBitmap;
  cairo_pattern_set_filter(Pattern, Smooth ? CAIRO_FILTER_BILINEAR : CAIRO_FILTER_NEAREST);
  if (Sx != 1.0 || Sy != 1.0) {
    cairo_pattern_set_extend(Pattern, CAIRO_EXTEND_PAD);
  }
  cairo_operator_t Op = Paint != NULL ? GfxOperatorOf(Paint->Blend) : CAIRO_OPERATOR_OVER;
  UINT32 Alpha = Paint != NULL ? GFX_COLOR_A(Paint->Color) : 255;
  if (Op == CAIRO_OPERATOR_OVER && Alpha == 255 && Drawn->Opaque && Sx == 1.0 && Sy == 1.0) {
    // An opaque bitmap covers what lies under it: a plain copy gives the same pixels.
    Op = CAIRO_OPERATOR_SOURCE;
  }
  cairo_set_operator(Cr, Op);
  if (Alpha == 255) {
    cairo_paint(Cr);
  } else {
    cairo_paint_with_alpha(Cr, Alpha / 255.0);
  }
  cairo_restore(Cr);
  if (Drawn == &Filtered) {
    GfxBitmapFinish(&Filtered);
  }
}
