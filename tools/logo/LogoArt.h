// The demo board's boot logo, drawn by our own code at build time: a dark field with an
// emblem of a processor package (silver lid, dark die, gold pins and pin-1 mark) inside a
// red ring. The picture is written as a 24-bit BMP, the format the post screen's logo code
// decodes, and packed into the board volume under the logo file's GUID.
#ifndef TOOLS_LOGO_LOGO_ART_H
#define TOOLS_LOGO_LOGO_ART_H

#include <cstdint>
#include <string>
#include <vector>

namespace logo {

struct Rgb {
  uint8_t R;
  uint8_t G;
  uint8_t B;
  bool operator==(const Rgb &Other) const { return R == Other.R && G == Other.G && B == Other.B; }
  bool operator!=(const Rgb &Other) const { return !(*this == Other); }
};

constexpr uint32_t kLogoWidth = 400;
constexpr uint32_t kLogoHeight = 240;

constexpr Rgb kBackground{0x14, 0x16, 0x1A};
constexpr Rgb kRing{0xD0, 0x32, 0x1E};
constexpr Rgb kLid{0xB4, 0xB8, 0xC0};
constexpr Rgb kDie{0x2A, 0x2E, 0x36};
constexpr Rgb kGold{0xC8, 0xA0, 0x48};

// Row 0 at the top.
struct Picture {
  uint32_t Width = 0;
  uint32_t Height = 0;
  std::vector<Rgb> Pixels;
  Rgb At(uint32_t X, uint32_t Y) const { return Pixels[static_cast<size_t>(Y) * Width + X]; }
};

// Points where one colour of the emblem is solid (no edge smoothing reaches them).
struct Probe {
  uint32_t X;
  uint32_t Y;
  Rgb Colour;
  const char *What;
};

Picture DrawBootLogo();
const std::vector<Probe> &BootLogoProbes();

// Bottom-up 24-bit BMP (54-byte header, blue-green-red pixels, rows padded to 4 bytes).
std::vector<uint8_t> EncodeBmp24(const Picture &Image);

// Writes the logo as a BMP file; false (Error says why) when it cannot.
bool WriteBootLogo(const std::string &Path, std::string *Error);

}  // namespace logo

#endif  // TOOLS_LOGO_LOGO_ART_H
