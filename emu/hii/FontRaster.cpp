/*
 * Loads one outline font per process and turns characters into coverage bitmaps on demand. A glyph
 * request goes from the cache to the character map, then to sizing, loading and rendering. All
 * requests share one FreeType face, whose current pixel size is tracked so that it is set again
 * only when it changes. Both lookups are keyed by line height and character.
 */
#include "emu/hii/FontRaster.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <map>
#include <memory>
#include <utility>

namespace emu {
namespace hii {

namespace {
constexpr const char *kFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
}  // namespace

struct FontRaster::State {
  FT_Library Library = nullptr;
  FT_Face Face = nullptr;
  unsigned PixelSize = 0;  // the size the face is set to now
  std::map<std::pair<unsigned, CHAR16>, std::unique_ptr<RasterGlyph>> Cache;
  std::map<std::pair<unsigned, CHAR16>, bool> Missing;

  ~State() {
    // The face belongs to the library, so it must be released first.
    if (Face != nullptr) FT_Done_Face(Face);
    if (Library != nullptr) FT_Done_FreeType(Library);
  }
  // Ascender plus descender in font units (never 0 once loaded).
  long Extent() const {
    long E = Face->ascender - Face->descender;
    return E > 0 ? E : Face->units_per_EM;
  }
};

FontRaster *FontRaster::Default() {
  static std::unique_ptr<State> Loaded;
  static std::unique_ptr<FontRaster> Font;
  static bool Tried = false;
  // Set before loading, so a failed load is not repeated and later calls return nullptr.
  if (!Tried) {
    Tried = true;
    auto S = std::make_unique<State>();
    if (FT_Init_FreeType(&S->Library) == 0 && FT_New_Face(S->Library, kFontFile, 0, &S->Face) == 0 &&
        S->Face->units_per_EM != 0) {
      Loaded = std::move(S);
      Font = std::make_unique<FontRaster>(Loaded.get());
    }
  }
  return Font.get();
}

unsigned FontRaster::Baseline(unsigned LineHeight) const {
  // Adding half the extent rounds to nearest: height 20, ascender 1900 and extent 2400 give 39200
  // / 2400 = 16.
  return (unsigned)(((long)LineHeight * S_->Face->ascender + S_->Extent() / 2) / S_->Extent());
}

const RasterGlyph *FontRaster::Glyph(CHAR16 Char, unsigned LineHeight) {
  auto Key = std::make_pair(LineHeight, Char);
  auto Hit = S_->Cache.find(Key);
  if (Hit != S_->Cache.end()) return Hit->second.get();
  if (S_->Missing.count(Key) != 0) return nullptr;
  FT_UInt Index = FT_Get_Char_Index(S_->Face, Char);
  if (Index == 0) {
    S_->Missing[Key] = true;
    return nullptr;
  }
  // The em size whose ascender and descender fill the line.
  unsigned Pixels = (unsigned)((long)LineHeight * S_->Face->units_per_EM / S_->Extent());
  if (Pixels == 0) Pixels = 1;
  if (S_->PixelSize != Pixels) {
    // PixelSize changes only after success, and a failure is not recorded in Missing, so a later
    // call tries again.
    if (FT_Set_Pixel_Sizes(S_->Face, 0, Pixels) != 0) return nullptr;
    S_->PixelSize = Pixels;
  }
  if (FT_Load_Glyph(S_->Face, Index, FT_LOAD_DEFAULT) != 0 ||
      FT_Render_Glyph(S_->Face->glyph, FT_RENDER_MODE_NORMAL) != 0) {
    S_->Missing[Key] = true;
    return nullptr;
  }
  FT_GlyphSlot Slot = S_->Face->glyph;
  auto G = std::make_unique<RasterGlyph>();
  // The advance is in 1/64 pixel; adding 32 rounds it, so 680 becomes 712 >> 6 = 11.
  G->Advance = (int)((Slot->advance.x + 32) >> 6);
  G->Left = Slot->bitmap_left;
  G->Top = Slot->bitmap_top;
  G->Columns = Slot->bitmap.width;
  G->Rows = Slot->bitmap.rows;
  G->Coverage.assign((size_t)G->Columns * G->Rows, 0);
  if (Slot->bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) {
    for (unsigned Row = 0; Row < G->Rows; Row++) {
      const unsigned char *Line = Slot->bitmap.buffer + (long)Row * Slot->bitmap.pitch;
      for (unsigned Column = 0; Column < G->Columns; Column++) G->Coverage[Row * G->Columns + Column] = Line[Column];
    }
  }
  // Taken before the move; the cache then owns the glyph and never drops it.
  const RasterGlyph *Result = G.get();
  S_->Cache[Key] = std::move(G);
  return Result;
}

}  // namespace hii
}  // namespace emu
