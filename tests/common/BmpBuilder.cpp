#include "tests/common/BmpBuilder.h"

#include <cstring>

namespace {

void Put16(std::vector<UINT8> &Out, size_t At, UINT16 V) { std::memcpy(&Out[At], &V, 2); }
void Put32(std::vector<UINT8> &Out, size_t At, UINT32 V) { std::memcpy(&Out[At], &V, 4); }

}  // namespace

std::vector<UINT8> MakeBmp(UINT32 Width, UINT32 Height, UINT16 Bits, const std::vector<UINT32> &Palette,
                           const BmpPixelFn &Pixel, UINT8 Filler) {
  size_t RowBytes = ((size_t)Width * Bits + 7) / 8;
  size_t Stride = (((size_t)Width * Bits + 31) / 32) * 4;
  size_t DataOffset = 54 + 4 * Palette.size();
  std::vector<UINT8> Out(DataOffset + Stride * Height, 0);
  Out[0] = 'B';
  Out[1] = 'M';
  Put32(Out, 2, (UINT32)Out.size());
  Put32(Out, 10, (UINT32)DataOffset);
  Put32(Out, 14, 40);
  Put32(Out, 18, Width);
  Put32(Out, 22, Height);
  Put16(Out, 26, 1);
  Put16(Out, 28, Bits);
  for (size_t I = 0; I < Palette.size(); I++) {
    Out[54 + 4 * I] = (UINT8)Palette[I];
    Out[54 + 4 * I + 1] = (UINT8)(Palette[I] >> 8);
    Out[54 + 4 * I + 2] = (UINT8)(Palette[I] >> 16);
  }
  for (UINT32 Stored = 0; Stored < Height; Stored++) {
    UINT8 *Row = &Out[DataOffset + Stored * Stride];
    std::memset(Row, Filler, Stride);
    if (Bits <= 8) std::memset(Row, 0, RowBytes);
    UINT32 Top = Height - 1 - Stored;
    for (UINT32 X = 0; X < Width; X++) {
      UINT32 V = Pixel(X, Top);
      switch (Bits) {
        case 1: Row[X / 8] |= (UINT8)((V & 1) << (7 - X % 8)); break;
        case 4: Row[X / 2] |= (UINT8)((V & 0xF) << ((X % 2) ? 0 : 4)); break;
        case 8: Row[X] = (UINT8)V; break;
        default:
          for (int C = 0; C < 3; C++) Row[X * (Bits / 8) + C] = (UINT8)(V >> (8 * C));
          if (Bits == 32) Row[X * 4 + 3] = 0x77;  // the ignored byte
      }
    }
    // Bits past the width in the last byte of a palette row: set to Filler.
    if (Bits < 8 && (Width * Bits) % 8 != 0) {
      UINT8 Used = (UINT8)(0xFF << (8 - (Width * Bits) % 8));
      Row[RowBytes - 1] = (UINT8)((Row[RowBytes - 1] & Used) | (Filler & ~Used));
    }
  }
  return Out;
}

std::vector<UINT8> SolidBmp(UINT32 Width, UINT32 Height, UINT32 Rgb) {
  return MakeBmp(Width, Height, 24, {}, [Rgb](UINT32, UINT32) { return Rgb; }, 0);
}
