// The graphical setup's 2D graphics layer: bitmaps, canvases, paints, paths, shaders, the
// colour-matrix filter, blur masks and TrueType typefaces. The rest of the GUI draws only through this layer;
// the 2D library under it (Cairo over pixman) is never reached directly.
//
// Pixels and colours
// - A bitmap's pixels are 32-bit words in the 2D library's premultiplied ARGB: in memory
//   the bytes are blue, green, red, alpha, which is the Graphics Output BLT pixel, so a
//   framebuffer bitmap is blitted to the screen as it is.
// - Every colour handed to this layer (GfxColor) is unpremultiplied 0xAARRGGBB. The only
//   conversions between the two forms are GfxPremultiply / GfxUnpremultiply below (and,
//   inside the layer, the one file that hands colours to the library: GfxColor.cpp).
// - Pixels that come from other drivers (BLT buffers, whose Reserved byte is 0) enter a
//   bitmap only through GfxBitmapCopyFromBlt, which forces alpha to 0xFF.
// - Code that writes a bitmap's pixels directly brackets the writes with
//   GfxBitmapLockPixels / GfxBitmapUnlockPixels.
//
// Memory: pixel buffers are boot-services pool (PoolAllocZeroed); the objects made by the
// ...Create functions are pool too and are freed by the matching ...Destroy, which also
// sets the caller's pointer to NULL. Bitmaps and canvases may also be embedded in another
// object (GfxBitmapInit / GfxBitmapFinish, GfxCanvasInit / GfxCanvasFinish).
//
// Coordinates are floats in pixels, y down; angles are degrees, clockwise on the screen.
#ifndef GUI_CORE_GFX_GFX_H
#define GUI_CORE_GFX_GFX_H

#include "efi/Uefi.h"
#include "efi/Protocol/GraphicsOutput.h"

// The 2D library's objects, opaque to the rest of the GUI.
struct _cairo;
struct _cairo_surface;
struct _cairo_pattern;
struct _cairo_font_face;
struct FT_FaceRec_;
struct FT_LibraryRec_;

// ---------------------------------------------------------------------------
// Colours and rectangles

typedef UINT32 GfxColor;  // unpremultiplied 0xAARRGGBB

#define GFX_COLOR_ARGB(A, R, G, B) \
  ((GfxColor)((((UINT32)(A) & 0xFF) << 24) | (((UINT32)(R) & 0xFF) << 16) | (((UINT32)(G) & 0xFF) << 8) | ((UINT32)(B) & 0xFF)))
#define GFX_COLOR_A(C) (((C) >> 24) & 0xFF)
#define GFX_COLOR_R(C) (((C) >> 16) & 0xFF)
#define GFX_COLOR_G(C) (((C) >> 8) & 0xFF)
#define GFX_COLOR_B(C) ((C) & 0xFF)

// Unpremultiplied colour -> premultiplied pixel word, and back (rounded to nearest).
UINT32 GfxPremultiply(GfxColor Color);
GfxColor GfxUnpremultiply(UINT32 Pixel);

// Float rectangle {left, top, right, bottom}; empty when right <= left or bottom <= top.
struct GfxRect {
  float Left;
  float Top;
  float Right;
  float Bottom;
};

// Integer rectangle {x, y, width, height}.
struct GfxIRect {
  INT32 X;
  INT32 Y;
  INT32 Width;
  INT32 Height;
};

BOOLEAN GfxRectIsEmpty(const GfxRect *R);
// Both non-empty and overlapping; rectangles that only touch do not intersect.
BOOLEAN GfxRectIntersects(const GfxRect *A, const GfxRect *B);
// *Out = A ∩ B; FALSE (and *Out = {0,0,0,0}) when they do not intersect. Out may alias.
BOOLEAN GfxRectIntersect(const GfxRect *A, const GfxRect *B, GfxRect *Out);
// *Out = the bounds of A and B; an empty operand is ignored. Out may alias.
VOID GfxRectUnion(const GfxRect *A, const GfxRect *B, GfxRect *Out);

// ---------------------------------------------------------------------------
// Bitmaps

struct GfxCanvas;

struct GfxBitmap {
  struct _cairo_surface *Surface;  // the library's image surface over Pixels
  UINT32 *Pixels;                  // premultiplied ARGB words, row-major
  INT32 Width;
  INT32 Height;
  INT32 RowBytes;       // Width * 4
  BOOLEAN OwnsPixels;   // Pixels were allocated by the bitmap
  BOOLEAN Opaque;       // owner's promise: every pixel has alpha 0xFF (an unscaled, fully
                        // opaque source-over draw of it is then a plain copy)
  GfxCanvas *LazyEraser;  // the canvas erasing it lazily (GfxCanvasBeginLazyErase), or NULL
};

// Largest width or height of a bitmap.
#define GFX_MAX_DIMENSION 16384

// Describes a Width x Height bitmap. With Pixels NULL a zero-filled (transparent) buffer is
// allocated and owned; otherwise the bitmap draws into the caller's buffer (which must hold
// Width * Height words and outlive the bitmap). EFI_INVALID_PARAMETER for sizes <= 0 or
// above GFX_MAX_DIMENSION, EFI_OUT_OF_RESOURCES without memory; on failure the bitmap is
// left zeroed.
EFI_STATUS GfxBitmapInit(GfxBitmap *Bitmap, INT32 Width, INT32 Height, UINT32 *Pixels);
// GfxBitmapInit with an owned buffer whose pixels are left as the pool gives them, for an
// owner that writes each pixel before anything reads it.
EFI_STATUS GfxBitmapInitUnerased(GfxBitmap *Bitmap, INT32 Width, INT32 Height);
// Releases the surface and owned pixels; the struct is zeroed. Safe on a zeroed bitmap.
VOID GfxBitmapFinish(GfxBitmap *Bitmap);

// Pool-allocated forms of the two above (NULL on failure).
GfxBitmap *GfxBitmapCreate(INT32 Width, INT32 Height);
GfxBitmap *GfxBitmapCreateOver(UINT32 *Pixels, INT32 Width, INT32 Height);
VOID GfxBitmapDestroy(GfxBitmap **Bitmap);

// Direct pixel access: Lock finishes pending drawing and returns Pixels; Unlock tells the
// library the pixels changed. Locking a bitmap that a canvas erases lazily first erases
// all of it that is not erased yet (the caller may write anywhere).
UINT32 *GfxBitmapLockPixels(GfxBitmap *Bitmap);
VOID GfxBitmapUnlockPixels(GfxBitmap *Bitmap);

// Sets every pixel to Color (no blending).
VOID GfxBitmapErase(GfxBitmap *Bitmap, GfxColor Color);
VOID GfxBitmapSetOpaque(GfxBitmap *Bitmap, BOOLEAN Opaque);
// The unpremultiplied colour at (X, Y); 0 outside the bitmap.
GfxColor GfxBitmapGetPixel(GfxBitmap *Bitmap, INT32 X, INT32 Y);

// Copies Width x Height BLT pixels (Delta bytes per source row; 0 means Width * 4) into the
// bitmap at (DestX, DestY), clipped to the bitmap, with alpha forced to 0xFF.
EFI_STATUS GfxBitmapCopyFromBlt(GfxBitmap *Bitmap, INT32 DestX, INT32 DestY,
                                const EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Source, INT32 Width,
                                INT32 Height, UINTN Delta);
// Copies unpremultiplied ARGB words (Width per row) into the whole bitmap, premultiplying.
EFI_STATUS GfxBitmapCopyFromArgb(GfxBitmap *Bitmap, const UINT32 *Argb, INT32 Width, INT32 Height);

// Decodes PNG bytes into a new bitmap (*Bitmap, caller destroys). EFI_INVALID_PARAMETER for
// NULL arguments; EFI_UNSUPPORTED for data that is not a PNG the decoder can finish, or a
// picture larger than 4096 x 4096 pixels; EFI_OUT_OF_RESOURCES without pool memory.
EFI_STATUS GfxBitmapDecodePng(const UINT8 *Data, UINTN Size, GfxBitmap **Bitmap);

// ---------------------------------------------------------------------------
// Shaders (gradients and bitmap patterns), reference counted by their owner only.

enum GfxTileMode : UINT8 {
  GfxTileClamp = 0,   // edge colour beyond the ends
  GfxTileRepeat = 1,
  GfxTileMirror = 2,
  GfxTileNone = 3,    // transparent beyond the ends
};

struct GfxShader {
  struct _cairo_pattern *Pattern;
};

// Colours at Positions (0..1, increasing; NULL: evenly spaced), Count >= 2.
GfxShader *GfxShaderCreateLinear(float X0, float Y0, float X1, float Y1, const GfxColor *Colors,
                                 const float *Positions, UINT32 Count, GfxTileMode Tile);
GfxShader *GfxShaderCreateRadial(float CenterX, float CenterY, float Radius, const GfxColor *Colors,
                                 const float *Positions, UINT32 Count, GfxTileMode Tile);
// The bitmap must outlive the shader. Both directions use Tile.
GfxShader *GfxShaderCreateBitmap(GfxBitmap *Bitmap, GfxTileMode Tile);
// Maps shader space to user space: (X, Y) of the shader appear at Scale * (X, Y) + (Dx, Dy).
VOID GfxShaderSetTransform(GfxShader *Shader, float ScaleX, float ScaleY, float Dx, float Dy);
VOID GfxShaderDestroy(GfxShader **Shader);

// ---------------------------------------------------------------------------
// Colour matrix: 4 rows (red, green, blue, alpha) of 5 columns (r, g, b, a, offset) over
// unpremultiplied channels 0..255; the offset column is in the same 0..255 units.
// R' = m[0]*R + m[1]*G + m[2]*B + m[3]*A + m[4], and so on; results are clamped.
struct GfxColorMatrix {
  float M[20];
};

VOID GfxColorMatrixSetIdentity(GfxColorMatrix *Matrix);
// Sat 0 gives grey, 1 the identity.
VOID GfxColorMatrixSetSaturation(GfxColorMatrix *Matrix, float Sat);
// Applies the matrix to the pixels of Rect (clipped to the bitmap; NULL: all) in place.
VOID GfxColorMatrixApply(const GfxColorMatrix *Matrix, GfxBitmap *Bitmap, const GfxIRect *Rect);

// ---------------------------------------------------------------------------
// Blur masks: the shape drawn with the paint is turned into a coverage mask, blurred
// (a Gaussian of Sigma pixels, three box passes) and combined by the style.
enum GfxBlurStyle : UINT8 {
  GfxBlurNormal = 0,  // blurred inside and outside
  GfxBlurSolid = 1,   // solid inside, blurred outside
  GfxBlurOuter = 2,   // nothing inside, blurred outside
  GfxBlurInner = 3,   // blurred inside, nothing outside
};

struct GfxBlurMask {
  float Sigma;  // <= 0: no blur
  GfxBlurStyle Style;
};

// Sigma from a blur radius in pixels (radius * 0.57735 + 0.5, as is usual for 2D libraries).
float GfxBlurRadiusToSigma(float Radius);

// Blurs an 8-bit coverage buffer in place (RowBytes per row). FALSE without memory.
BOOLEAN GfxBlurAlpha8(UINT8 *Coverage, INT32 Width, INT32 Height, INT32 RowBytes, float Sigma);

// ---------------------------------------------------------------------------
// Paths: a list of commands in user coordinates.

struct GfxPathVerb;  // private

enum GfxFillRule : UINT8 { GfxFillWinding = 0, GfxFillEvenOdd = 1 };

struct GfxPath {
  GfxPathVerb *Verbs;  // pool, grows
  UINT32 Count;
  UINT32 Capacity;
  GfxFillRule FillRule;
  BOOLEAN Failed;  // an append ran out of memory; drawing such a path draws nothing
};

VOID GfxPathInit(GfxPath *Path);
VOID GfxPathFinish(GfxPath *Path);  // frees the commands; the path is empty again
VOID GfxPathReset(GfxPath *Path);   // empties it, keeps the memory
VOID GfxPathMoveTo(GfxPath *Path, float X, float Y);
VOID GfxPathLineTo(GfxPath *Path, float X, float Y);
VOID GfxPathQuadTo(GfxPath *Path, float X1, float Y1, float X2, float Y2);
VOID GfxPathCubicTo(GfxPath *Path, float X1, float Y1, float X2, float Y2, float X3, float Y3);
// An arc of the circle (CenterX, CenterY, Radius) from StartDeg sweeping SweepDeg (positive:
// clockwise); connects from the current point with a line.
VOID GfxPathArc(GfxPath *Path, float CenterX, float CenterY, float Radius, float StartDeg, float SweepDeg);
VOID GfxPathClose(GfxPath *Path);
VOID GfxPathAddRect(GfxPath *Path, const GfxRect *Rect);
VOID GfxPathAddRoundRect(GfxPath *Path, const GfxRect *Rect, float RadiusX, float RadiusY);
VOID GfxPathAddOval(GfxPath *Path, const GfxRect *Bounds);
VOID GfxPathAddCircle(GfxPath *Path, float CenterX, float CenterY, float Radius);

// ---------------------------------------------------------------------------
// Paints

enum GfxPaintStyle : UINT8 { GfxStyleFill = 0, GfxStyleStroke = 1, GfxStyleFillAndStroke = 2 };

enum GfxBlendMode : UINT8 {
  GfxBlendSrcOver = 0,
  GfxBlendSrc = 1,
  GfxBlendClear = 2,
  GfxBlendDstIn = 3,
  GfxBlendDstOut = 4,
  GfxBlendSrcIn = 5,
  GfxBlendSrcAtop = 6,
  GfxBlendDstOver = 7,
  GfxBlendXor = 8,
  GfxBlendPlus = 9,
  GfxBlendMultiply = 10,
  GfxBlendScreen = 11,
  GfxBlendOverlay = 12,
  GfxBlendDarken = 13,
  GfxBlendLighten = 14,
};

enum GfxStrokeCap : UINT8 { GfxCapButt = 0, GfxCapRound = 1, GfxCapSquare = 2 };
enum GfxStrokeJoin : UINT8 { GfxJoinMiter = 0, GfxJoinRound = 1, GfxJoinBevel = 2 };

// How a shape or bitmap is drawn. The pointed-to shader, colour matrix and blur mask are
// not owned and must live while the paint is used. For bitmaps only the colour's alpha (the
// bitmap is drawn at that opacity), Blend, FilterBitmap and ColorMatrix count.
struct GfxPaint {
  GfxColor Color;
  GfxPaintStyle Style;
  GfxBlendMode Blend;
  GfxStrokeCap Cap;
  GfxStrokeJoin Join;
  BOOLEAN AntiAlias;
  BOOLEAN FilterBitmap;  // bilinear sampling of scaled bitmaps; else nearest pixel
  float StrokeWidth;     // 0: a one-pixel hairline
  const GfxShader *Shader;             // replaces the colour (the colour's alpha still applies)
  const GfxColorMatrix *ColorMatrix;   // colour filter, or NULL
  const GfxBlurMask *BlurMask;         // mask filter, or NULL
};

// Defaults: opaque black, fill, source-over, anti-aliased, nearest sampling, hairline,
// butt caps, miter joins, no shader, filter or mask.
VOID GfxPaintInit(GfxPaint *Paint);
VOID GfxPaintInitColor(GfxPaint *Paint, GfxColor Color);

// ---------------------------------------------------------------------------
// Canvases: draw into one bitmap, with a save/restore stack of transform and clip.

struct GfxCanvas {
  struct _cairo *Context;
  GfxBitmap *Target;
  INT32 SaveDepth;
  BOOLEAN LazyErase;  // between GfxCanvasBeginLazyErase and GfxCanvasEndLazyErase
  UINT32 EraseWord;   // then: the premultiplied pixel erased to
  GfxIRect Erased;    // and the target's pixels erased so far (device pixels)
};

EFI_STATUS GfxCanvasInit(GfxCanvas *Canvas, GfxBitmap *Target);
VOID GfxCanvasFinish(GfxCanvas *Canvas);  // finishes drawing; the target stays
GfxCanvas *GfxCanvasCreate(GfxBitmap *Target);
VOID GfxCanvasDestroy(GfxCanvas **Canvas);

// Restore without a matching Save does nothing. A call that leaves the 2D library's state
// unusable (a transform that cannot be inverted) is undone at the next call by a fresh
// state: identity transform, no clip, no saved states.
VOID GfxCanvasSave(GfxCanvas *Canvas);
VOID GfxCanvasRestore(GfxCanvas *Canvas);
INT32 GfxCanvasSaveDepth(const GfxCanvas *Canvas);

VOID GfxCanvasTranslate(GfxCanvas *Canvas, float Dx, float Dy);
VOID GfxCanvasScale(GfxCanvas *Canvas, float Sx, float Sy);
VOID GfxCanvasRotate(GfxCanvas *Canvas, float Degrees);
VOID GfxCanvasRotateAbout(GfxCanvas *Canvas, float Degrees, float PivotX, float PivotY);
VOID GfxCanvasResetTransform(GfxCanvas *Canvas);

// Intersects the clip with a rectangle (user coordinates) or a path.
VOID GfxCanvasClipRect(GfxCanvas *Canvas, const GfxRect *Rect);
VOID GfxCanvasClipPath(GfxCanvas *Canvas, const GfxPath *Path, BOOLEAN AntiAlias);
// Whether the transform only moves by whole pixels (a whole-pixel rectangle stays one).
BOOLEAN GfxCanvasMapsWholePixels(GfxCanvas *Canvas);
// The clip's bounds in device pixels; FALSE when the clip is empty.
BOOLEAN GfxCanvasGetClipBounds(GfxCanvas *Canvas, GfxRect *Bounds);

// Sets every pixel inside the clip to Color (no blending): erase.
VOID GfxCanvasClear(GfxCanvas *Canvas, GfxColor Color);
// Fills everything inside the clip with the paint.
VOID GfxCanvasDrawPaint(GfxCanvas *Canvas, const GfxPaint *Paint);
// Fills everything inside the clip with Color, source-over.
VOID GfxCanvasDrawColor(GfxCanvas *Canvas, GfxColor Color);

VOID GfxCanvasDrawRect(GfxCanvas *Canvas, const GfxRect *Rect, const GfxPaint *Paint);
VOID GfxCanvasDrawRoundRect(GfxCanvas *Canvas, const GfxRect *Rect, float RadiusX, float RadiusY,
                            const GfxPaint *Paint);
VOID GfxCanvasDrawOval(GfxCanvas *Canvas, const GfxRect *Bounds, const GfxPaint *Paint);
VOID GfxCanvasDrawCircle(GfxCanvas *Canvas, float CenterX, float CenterY, float Radius,
                         const GfxPaint *Paint);
VOID GfxCanvasDrawArc(GfxCanvas *Canvas, const GfxRect *Oval, float StartDeg, float SweepDeg,
                      BOOLEAN UseCenter, const GfxPaint *Paint);
// Lines are always stroked.
VOID GfxCanvasDrawLine(GfxCanvas *Canvas, float X0, float Y0, float X1, float Y1, const GfxPaint *Paint);
VOID GfxCanvasDrawPath(GfxCanvas *Canvas, const GfxPath *Path, const GfxPaint *Paint);

// Draws the bitmap with its top left at (X, Y). Paint NULL: plain source-over copy.
VOID GfxCanvasDrawBitmap(GfxCanvas *Canvas, GfxBitmap *Bitmap, float X, float Y, const GfxPaint *Paint);
// Draws Source (bitmap pixels; NULL: the whole bitmap) stretched onto Dest.
VOID GfxCanvasDrawBitmapRect(GfxCanvas *Canvas, GfxBitmap *Bitmap, const GfxIRect *Source,
                             const GfxRect *Dest, const GfxPaint *Paint);

// Finishes pending drawing into the target (before its pixels are read).
VOID GfxCanvasFlush(GfxCanvas *Canvas);

// Lazy erase, for drawing afresh onto a plain colour without writing the pixels nobody
// draws. From Begin on, the target's pixels count as not yet erased. Before each drawing
// call the canvas works out a bound, in device pixels, of every pixel the call may change
// (the shape or stroke through the transform, glyph ink, the bitmap's destination, the
// blur's spread, an antialiasing margin; the whole clip for a call that fills the clip or an
// operator that changes pixels outside its shape; nothing for a call that changes no pixel),
// within the target; it erases to Color (no blending) the part of that bound not erased yet
// and grows Erased to the bounds of both. End closes the mode and answers Erased (empty when
// nothing was drawn): within it the pixels are what erasing all to Color and drawing would
// give; outside it they are as they were at Begin and stand for Color. A canvas ended
// (GfxCanvasFinish) ends the mode too.
VOID GfxCanvasBeginLazyErase(GfxCanvas *Canvas, GfxColor Color);
GfxIRect GfxCanvasEndLazyErase(GfxCanvas *Canvas);

// ---------------------------------------------------------------------------
// Typefaces and glyphs: TrueType faces read from memory. Measuring goes to FreeType
// directly (16.16 advances with the hinting deltas); drawing places each glyph where the
// caller says. Text layout (line breaking, fallback fonts) is the text views' business.

struct GfxTypeface {
  struct FT_FaceRec_ *Face;          // over the bytes, with a FreeType library of its own
  struct FT_SizeRec_ *Measuring;     // the face's size object for measuring, sized freely
  struct _cairo_font_face *FontFace; // the drawing face over Face (which the 2D library
                                     // releases with its library when it lets go of it)
  UINT32 GlyphCount;
  float MeasureSize;                     // size Measuring is set to (0: none)
  struct GfxAdvanceCacheEntry *Advances; // glyph cache of measured advances (pool, lazy)
  struct GfxCodePointCacheEntry *CodePoints; // code point -> glyph and advance (pool, lazy)
  float InkEm[4];  // bounds of every glyph's ink about its origin in ems (left, top, right,
                   // bottom; y down), from the face's bounding box
};

struct GfxFontMetrics {
  float Ascent;   // above the baseline, positive
  float Descent;  // below the baseline, positive
  float Leading;  // line gap
};

struct GfxGlyphAdvance {
  INT32 Advance;   // 16.16 pixels, hinted
  INT32 LsbDelta;  // hinting deltas of the glyph's left and right side (26.6 pixels)
  INT32 RsbDelta;
};

struct GfxGlyph {
  UINT32 Index;  // glyph index in the face
  float X;       // origin on the baseline, user coordinates
  float Y;
};

// A typeface over TrueType bytes, which must stay until GfxTypefaceDestroy and as long as
// anything drawn with it may be drawn again (the font loader keeps them for the GUI run).
// EFI_INVALID_PARAMETER for NULL arguments, EFI_UNSUPPORTED for data FreeType refuses,
// EFI_OUT_OF_RESOURCES without memory.
EFI_STATUS GfxTypefaceCreate(const UINT8 *Data, UINTN Size, UINT32 FaceIndex, GfxTypeface **Typeface);
VOID GfxTypefaceDestroy(GfxTypeface **Typeface);
// Lets the 2D library drop the glyphs and fonts it keeps for reuse, so that it holds no face
// over font data any more. Only when nothing that draws (a canvas) exists.
VOID GfxPurgeGlyphCache(VOID);
// The glyph of a code point, 0 when the face has none.
UINT32 GfxTypefaceGlyphIndex(GfxTypeface *Typeface, UINT32 CodePoint);
// FALSE for a missing face, a size <= 0 or a glyph FreeType cannot load.
BOOLEAN GfxTypefaceGetMetrics(GfxTypeface *Typeface, float PixelSize, GfxFontMetrics *Metrics);
BOOLEAN GfxTypefaceGetAdvance(GfxTypeface *Typeface, float PixelSize, UINT32 Glyph, GfxGlyphAdvance *Advance);
// GfxTypefaceGlyphIndex and GfxTypefaceGetAdvance in one, cached by code point and size:
// TRUE with *Glyph and *Advance when the face has the code point (and its glyph loads).
BOOLEAN GfxTypefaceGetCodePointAdvance(GfxTypeface *Typeface, float PixelSize, UINT32 CodePoint, UINT32 *Glyph,
                                       GfxGlyphAdvance *Advance);
// Draws the glyphs at PixelSize with the paint's colour (or shader), blend and blur mask,
// each over the ones before it, as if drawn one call each.
VOID GfxCanvasDrawGlyphs(GfxCanvas *Canvas, GfxTypeface *Typeface, float PixelSize, const GfxGlyph *Glyphs,
                         UINT32 Count, const GfxPaint *Paint);

// ---------------------------------------------------------------------------
// Releases the layer's driver globals (work buffers kept between paints).
VOID GfxResetGlobals(VOID);

#endif  // GUI_CORE_GFX_GFX_H
