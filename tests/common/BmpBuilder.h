// BMP files built in memory for the picture tests: uncompressed, 54-byte header, optional
// palette, rows bottom-up.
#ifndef TESTS_COMMON_BMP_BUILDER_H
#define TESTS_COMMON_BMP_BUILDER_H

#include <functional>
#include <vector>

#include "efi/Uefi.h"

// A pixel's value in the builder: a palette index (1, 4, 8 bits) or 0xRRGGBB.
using BmpPixelFn = std::function<UINT32(UINT32 X, UINT32 TopRow)>;

// An uncompressed BMP of Bits per pixel (1, 4, 8, 24 or 32): the palette (0xRRGGBB entries,
// written blue, green, red, 0), then the rows bottom-up, each padded to 4 bytes with Filler
// (bits past the width in a palette row's last byte are set to Filler too). A 32-bit pixel's
// fourth byte is 0x77.
std::vector<UINT8> MakeBmp(UINT32 Width, UINT32 Height, UINT16 Bits, const std::vector<UINT32> &Palette,
                           const BmpPixelFn &Pixel, UINT8 Filler = 0xAA);

// A 24-bit BMP of one colour (0xRRGGBB), rows padded with zeros.
std::vector<UINT8> SolidBmp(UINT32 Width, UINT32 Height, UINT32 Rgb);

#endif  // TESTS_COMMON_BMP_BUILDER_H
