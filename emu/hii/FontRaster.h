// The emulated HII Font protocol's outline font: DejaVu Sans through FreeType, rasterised
// with 8-bit coverage at a requested line height. Not for tests.
#ifndef EMU_HII_FONT_RASTER_H
#define EMU_HII_FONT_RASTER_H

#include <vector>

#include "efi/Uefi.h"

namespace emu {
namespace hii {

// One rasterised glyph: Coverage holds Rows x Columns bytes (0 off .. 255 on); Left is the
// offset of column 0 from the pen position, Top the height of row 0 above the baseline.
struct RasterGlyph {
  int Advance = 0;
  int Left = 0;
  int Top = 0;
  unsigned Columns = 0;
  unsigned Rows = 0;
  std::vector<UINT8> Coverage;
};

// The outline font shared by every platform of the process (loaded on first use).
class FontRaster {
 public:
  // The font, or nullptr when its file cannot be loaded.
  static FontRaster *Default();

  // The glyph of Char for lines LineHeight pixels high (cached), or nullptr when the font
  // has none.
  const RasterGlyph *Glyph(CHAR16 Char, unsigned LineHeight);
  // The baseline's distance from the top of a line LineHeight pixels high.
  unsigned Baseline(unsigned LineHeight) const;

  struct State;
  explicit FontRaster(State *S) : S_(S) {}

 private:
  State *S_;
};

}  // namespace hii
}  // namespace emu

#endif  // EMU_HII_FONT_RASTER_H
