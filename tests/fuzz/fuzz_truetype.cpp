// TrueType fonts as the GUI's font loader hands them to the graphics layer: FreeType's own
// parsing under our limits, the code point map, metrics, advances and drawing glyphs.
#include "gui/core/gfx/Gfx.h"
#include "setup_model/HelperLib.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  fuzz::Input In = fuzz::SplitInput(Data, Size);
  fuzz::Run R(In);
  // The loader keeps a pool copy of the font file for the typeface's life.
  UINT8 *Font = (UINT8 *)PoolAllocZeroed(In.Body.size() + 1);
  if (Font == nullptr) return 0;
  CopyBytes(Font, In.Body.data(), In.Body.size());
  GfxTypeface *Face = nullptr;
  if (GfxTypefaceCreate(Font, In.Body.size(), 0, &Face) == EFI_SUCCESS) {
    GfxFontMetrics Metrics;
    (void)GfxTypefaceGetMetrics(Face, 16, &Metrics);
    static const UINT32 CodePoints[] = {'A', 'g', ' ', 0x00E9, 0x4E2D, 0x1F600};
    GfxGlyph Glyphs[6];
    UINT32 Count = 0;
    for (UINT32 CodePoint : CodePoints) {
      UINT32 Glyph = GfxTypefaceGlyphIndex(Face, CodePoint);
      GfxGlyphAdvance Advance;
      if (GfxTypefaceGetAdvance(Face, 14, Glyph, &Advance)) {
        Glyphs[Count] = {Glyph, 2.0f + 10.0f * Count, 20.0f};
        Count++;
      }
    }
    GfxBitmap *Target = GfxBitmapCreate(64, 32);
    GfxCanvas *Canvas = Target != nullptr ? GfxCanvasCreate(Target) : nullptr;
    if (Canvas != nullptr && Count != 0) {
      GfxPaint Paint;
      GfxPaintInitColor(&Paint, 0xFF000000);
      GfxCanvasDrawGlyphs(Canvas, Face, 14, Glyphs, Count, &Paint);
    }
    GfxCanvasDestroy(&Canvas);
    GfxBitmapDestroy(&Target);
    GfxTypefaceDestroy(&Face);
  }
  FreeAndNull((VOID **)&Font);
  return 0;
}
