// The TrueType face the text tests are pinned to (Debian's fonts-dejavu-core), read whole.
#pragma once

#include <fstream>
#include <iterator>
#include <vector>

#include "efi/Uefi.h"

namespace fixture {

inline constexpr char kFontPath[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// The font's bytes, or nothing when the file is missing (callers skip then).
inline std::vector<UINT8> ReadFont() {
  std::ifstream In(kFontPath, std::ios::binary);
  return std::vector<UINT8>(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
}

}  // namespace fixture
