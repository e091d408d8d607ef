// Typefaces over TrueType bytes: FreeType measures, the 2D library draws the glyphs.
#include <cairo-ft.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SIZES_H

#include "gui/core/gfx/GfxPrivate.h"
#include "setup_model/HelperLib.h"

// The face is the 2D library's once handed over: it releases it (and the face's own FreeType
// library) when it lets go of the font face, which may be after GfxTypefaceDestroy. Measuring
// shares the face (one parse of the font's tables) through a size object of its own, made
// active only while it measures: the 2D library keeps the face's own size at the scale it
// last set and does not look at it again before it draws.
static const cairo_user_data_key_t mDrawFaceKey = {0};

// Glyphs are measured and drawn from their outlines as designed, without the font's hinting
// programs: all the setup's text is anti-aliased, where hinting changes little, while running
// a TrueType face's programs for every glyph and size cost more than the rest of the first
// frame's text. Advances are still whole pixels (rounded), as the text layout adds them up;
// with the programs off the glyphs bring no hinting deltas.
#define GFX_GLYPH_LOAD_FLAGS FT_LOAD_NO_HINTING

// Measured advances, direct-mapped by glyph and size: measuring a text walks it once and
// asks FreeType only for glyphs not measured at that size before. The glyph's ink box comes
// with the same load, for the drawing to tell which glyphs may meet.
struct GfxAdvanceCacheEntry {
  UINT32 Glyph;
  float Size;  // 0: empty
  GfxGlyphAdvance Advance;
  INT32 Ink[4];  // 26.6 pixels about the origin: left, top, right, bottom (y down)
};
#define GFX_ADVANCE_CACHE_BITS 10
#define GFX_ADVANCE_CACHE_SLOTS (1u << GFX_ADVANCE_CACHE_BITS)

// Code points measured before, direct-mapped by code point and size, with their glyph
// (0: the face lacks it) so that a text walk skips the character map on a hit.
struct GfxCodePointCacheEntry {
  UINT32 CodePoint;
  float Size;  // 0: empty
  UINT32 Glyph;
  BOOLEAN Loaded;
  GfxGlyphAdvance Advance;
};
#define GFX_CODE_POINT_CACHE_BITS 9
#define GFX_CODE_POINT_CACHE_SLOTS (1u << GFX_CODE_POINT_CACHE_BITS)

// The slot of a key at a size in a table of 2^Bits slots. The size's bits are mixed in whole:
// the sizes texts use differ only in their high bits, and one glyph at two sizes must not
// keep taking one slot from the other.
static UINT32 CacheSlot(UINT32 Key, float Size, UINT32 Bits) {
  UINT32 SizeBits;
  CopyBytes(&SizeBits, &Size, sizeof(SizeBits));
  return ((Key ^ (SizeBits * 0x85EBCA6Bu)) * 0x9E3779B1u) >> (32 - Bits);
}

static void ReleaseDrawFace(void *Data) {
  FT_Face Face = (FT_Face)Data;
  FT_Library Library = Face->glyph != NULL ? Face->glyph->library : NULL;
  FT_Done_Face(Face);
  if (Library != NULL) {
    FT_Done_FreeType(Library);
  }
}

// A face of its own library over the bytes; NULL on failure (nothing is kept then).
static FT_Face OpenFace(const UINT8 *Data, UINTN Size, UINT32 FaceIndex, FT_Library *Library, EFI_STATUS *Status) {
  *Library = NULL;
  if (FT_Init_FreeType(Library) != 0) {
    *Status = EFI_OUT_OF_RESOURCES;
    return NULL;
  }
  FT_Face Face = NULL;
  if (FT_New_Memory_Face(*Library, Data, (FT_Long)Size, (FT_Long)FaceIndex, &Face) != 0 || Face == NULL ||
      !FT_IS_SCALABLE(Face)) {
    if (Face != NULL) {
      FT_Done_Face(Face);
    }
    FT_Done_FreeType(*Library);
    *Library = NULL;
    *Status = EFI_UNSUPPORTED;
    return NULL;
  }
  return Face;
}

EFI_STATUS GfxTypefaceCreate(const UINT8 *Data, UINTN Size, UINT32 FaceIndex, GfxTypeface **Typeface) {
  if (Data == NULL || Typeface == NULL || Size == 0 || Size > 0x7FFFFFFF) {
    return EFI_INVALID_PARAMETER;
  }
  *Typeface = NULL;
  GfxTypeface *Result = (GfxTypeface *)PoolAllocZeroed(sizeof(GfxTypeface));
  if (Result == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_STATUS Status = EFI_SUCCESS;
  FT_Library Library = NULL;
  FT_Face Face = OpenFace(Data, Size, FaceIndex, &Library, &Status);
  FT_Size Measuring = NULL;
  cairo_font_face_t *FontFace = NULL;
  if (Face != NULL) {
    // The face's own size stays the active one (the 2D library's).
    FT_Size Own = Face->size;
    if (FT_New_Size(Face, &Measuring) != 0 || FT_Activate_Size(Own) != 0) {
      Measuring = NULL;
      ReleaseDrawFace(Face);
      Status = EFI_OUT_OF_RESOURCES;
    } else {
      FontFace = cairo_ft_font_face_create_for_ft_face(Face, GFX_GLYPH_LOAD_FLAGS);
      if (cairo_font_face_status(FontFace) != CAIRO_STATUS_SUCCESS ||
          cairo_font_face_set_user_data(FontFace, &mDrawFaceKey, Face, ReleaseDrawFace) != CAIRO_STATUS_SUCCESS) {
        cairo_font_face_destroy(FontFace);
        FontFace = NULL;
        ReleaseDrawFace(Face);
        Status = EFI_OUT_OF_RESOURCES;
      }
    }
  }
  if (FontFace == NULL) {
    FreeAndNull((VOID **)&Result);
    return EFI_ERROR(Status) ? Status : EFI_UNSUPPORTED;
  }
  Result->Face = Face;
  Result->Measuring = Measuring;
  Result->FontFace = FontFace;
  Result->GlyphCount = (UINT32)Face->num_glyphs;
  // A face without a usable box gets one no glyph leaves (the drawing bound is then the clip).
  const float Em = (float)Face->units_per_EM;
  const FT_BBox &Box = Face->bbox;
  if (Em > 0 && Box.xMax >= Box.xMin && Box.yMax >= Box.yMin) {
    Result->InkEm[0] = (float)Box.xMin / Em;
    Result->InkEm[1] = -(float)Box.yMax / Em;
    Result->InkEm[2] = (float)Box.xMax / Em;
    Result->InkEm[3] = -(float)Box.yMin / Em;
  } else {
    Result->InkEm[0] = Result->InkEm[1] = -1.0e6f;
    Result->InkEm[2] = Result->InkEm[3] = 1.0e6f;
  }
  *Typeface = Result;
  return EFI_SUCCESS;
}

VOID GfxTypefaceDestroy(GfxTypeface **Typeface) {
  if (Typeface == NULL || *Typeface == NULL) {
    return;
  }
  GfxTypeface *Self = *Typeface;
  FreeAndNull((VOID **)&Self->Advances);
  FreeAndNull((VOID **)&Self->CodePoints);
  // The measuring size goes with the typeface; the face itself when the 2D library lets go.
  FT_Done_Size(Self->Measuring);
  cairo_font_face_destroy(Self->FontFace);
  FreeAndNull((VOID **)Typeface);
}

VOID GfxPurgeGlyphCache(VOID) { cairo_debug_reset_static_data(); }

UINT32 GfxTypefaceGlyphIndex(GfxTypeface *Typeface, UINT32 CodePoint) {
  if (Typeface == NULL || Typeface->Face == NULL) {
    return 0;
  }
  return (UINT32)FT_Get_Char_Index(Typeface->Face, CodePoint);
}

// Sets the measuring size to PixelSize; it need not be the active one.
static BOOLEAN SetMeasureSize(GfxTypeface *Typeface, float PixelSize) {
  if (Typeface == NULL || Typeface->Measuring == NULL || !(PixelSize > 0) || PixelSize > 4096) {
    return FALSE;
  }
  if (Typeface->MeasureSize == PixelSize) {
    return TRUE;
  }
  FT_Face Face = Typeface->Face;
  FT_Size Drawing = Face->size;
  BOOLEAN Set = FT_Activate_Size(Typeface->Measuring) == 0 &&
                FT_Set_Char_Size(Face, 0, (FT_F26Dot6)(PixelSize * 64.0f + 0.5f), 72, 72) == 0;
  FT_Activate_Size(Drawing);
  Typeface->MeasureSize = Set ? PixelSize : 0;
  return Set;
}

// Loads a glyph at the measuring size into the face's slot; the drawing size stays active.
static BOOLEAN LoadMeasuredGlyph(GfxTypeface *Typeface, float PixelSize, UINT32 Glyph) {
  if (!SetMeasureSize(Typeface, PixelSize)) {
    return FALSE;
  }
  FT_Face Face = Typeface->Face;
  FT_Size Drawing = Face->size;
  BOOLEAN Loaded = FT_Activate_Size(Typeface->Measuring) == 0 && FT_Load_Glyph(Face, Glyph, GFX_GLYPH_LOAD_FLAGS) == 0;
  FT_Activate_Size(Drawing);
  return Loaded;
}

BOOLEAN GfxTypefaceGetMetrics(GfxTypeface *Typeface, float PixelSize, GfxFontMetrics *Metrics) {
  if (Metrics == NULL || !SetMeasureSize(Typeface, PixelSize)) {
    return FALSE;
  }
  const FT_Size_Metrics &M = Typeface->Measuring->metrics;
  Metrics->Ascent = (float)M.ascender / 64.0f;
  Metrics->Descent = (float)-M.descender / 64.0f;
  Metrics->Leading = (float)(M.height - (M.ascender - M.descender)) / 64.0f;
  return TRUE;
}

// The cache entry of a glyph at a size, measured now if it was not; NULL when the glyph does
// not load. Without a cache (no memory) the entry is Scratch.
static const GfxAdvanceCacheEntry *MeasuredGlyph(GfxTypeface *Typeface, float PixelSize, UINT32 Glyph,
                                                 GfxAdvanceCacheEntry *Scratch) {
  if (Typeface == NULL || Glyph >= Typeface->GlyphCount || !(PixelSize > 0)) {
    return NULL;
  }
  if (Typeface->Advances == NULL) {
    Typeface->Advances =
        (GfxAdvanceCacheEntry *)PoolAllocZeroed(GFX_ADVANCE_CACHE_SLOTS * sizeof(GfxAdvanceCacheEntry));
  }
  GfxAdvanceCacheEntry *Slot = Scratch;
  if (Typeface->Advances != NULL) {
    Slot = &Typeface->Advances[CacheSlot(Glyph, PixelSize, GFX_ADVANCE_CACHE_BITS)];
    if (Slot->Size == PixelSize && Slot->Glyph == Glyph) {
      return Slot;
    }
  }
  if (!LoadMeasuredGlyph(Typeface, PixelSize, Glyph)) {
    return NULL;
  }
  FT_GlyphSlot Loaded = Typeface->Face->glyph;
  Slot->Glyph = Glyph;
  Slot->Size = PixelSize;
  Slot->Advance.Advance = (INT32)(((Loaded->advance.x + 32) & ~63) * 1024);  // 26.6 rounded -> 16.16
  Slot->Advance.LsbDelta = (INT32)Loaded->lsb_delta;
  Slot->Advance.RsbDelta = (INT32)Loaded->rsb_delta;
  const FT_Glyph_Metrics &M = Loaded->metrics;
  Slot->Ink[0] = (INT32)M.horiBearingX;
  Slot->Ink[1] = (INT32)-M.horiBearingY;
  Slot->Ink[2] = (INT32)(M.horiBearingX + M.width);
  Slot->Ink[3] = (INT32)(M.height - M.horiBearingY);
  return Slot;
}

BOOLEAN GfxTypefaceGetAdvance(GfxTypeface *Typeface, float PixelSize, UINT32 Glyph, GfxGlyphAdvance *Advance) {
  GfxAdvanceCacheEntry Scratch;
  const GfxAdvanceCacheEntry *Entry = Advance != NULL ? MeasuredGlyph(Typeface, PixelSize, Glyph, &Scratch) : NULL;
  if (Entry == NULL) {
    return FALSE;
  }
  *Advance = Entry->Advance;
  return TRUE;
}

BOOLEAN GfxTypefaceGlyphInk(GfxTypeface *Typeface, float PixelSize, UINT32 Glyph, INT32 Ink[4]) {
  GfxAdvanceCacheEntry Scratch;
  const GfxAdvanceCacheEntry *Entry = MeasuredGlyph(Typeface, PixelSize, Glyph, &Scratch);
  if (Entry == NULL) {
    return FALSE;
  }
  CopyBytes(Ink, Entry->Ink, sizeof(Entry->Ink));
  return TRUE;
}

BOOLEAN GfxTypefaceGetCodePointAdvance(GfxTypeface *Typeface, float PixelSize, UINT32 CodePoint, UINT32 *Glyph,
                                       GfxGlyphAdvance *Advance) {
  if (Typeface == NULL || Glyph == NULL || Advance == NULL || !(PixelSize > 0)) {
    return FALSE;
  }
  if (Typeface->CodePoints == NULL) {
    Typeface->CodePoints =
        (GfxCodePointCacheEntry *)PoolAllocZeroed(GFX_CODE_POINT_CACHE_SLOTS * sizeof(GfxCodePointCacheEntry));
  }
  GfxCodePointCacheEntry *Slot = NULL;
  if (Typeface->CodePoints != NULL) {
    Slot = &Typeface->CodePoints[CacheSlot(CodePoint, PixelSize, GFX_CODE_POINT_CACHE_BITS)];
    if (Slot->Size == PixelSize && Slot->CodePoint == CodePoint) {
      *Glyph = Slot->Glyph;
      *Advance = Slot->Advance;
      return Slot->Loaded;
    }
  }
  UINT32 Index = GfxTypefaceGlyphIndex(Typeface, CodePoint);
  GfxGlyphAdvance Measured = {0, 0, 0};
  BOOLEAN Loaded = Index != 0 && GfxTypefaceGetAdvance(Typeface, PixelSize, Index, &Measured);
  if (Slot != NULL && (Loaded || Index == 0)) {
    Slot->CodePoint = CodePoint;
    Slot->Size = PixelSize;
    Slot->Glyph = Index;
    Slot->Loaded = Loaded;
    Slot->Advance = Measured;
  }
  *Glyph = Index;
  *Advance = Measured;
  return Loaded;
}
