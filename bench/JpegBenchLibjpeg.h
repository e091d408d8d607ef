// libjpeg-turbo for the JPEG benchmark, kept apart from the UEFI types (jpeglib.h and
// efi/Uefi.h both define the basic integer types).
#ifndef BENCH_JPEG_BENCH_LIBJPEG_H
#define BENCH_JPEG_BENCH_LIBJPEG_H

#include <cstdint>
#include <vector>

// Whether the chosen instance (SIMD off: a private copy loaded with JSIMD_FORCENONE=1,
// first used on Warmup) is loaded.
bool LibjpegAvailable(bool SimdOff, const std::vector<uint8_t> &Warmup);
// Decodes Data into 32-bit BGRX pixels with the integer transform; chroma upsampled by box
// (Smooth false: the same work and output as our decoder) or by the library's default
// triangle filter (Smooth true).
bool LibjpegDecode(bool SimdOff, bool Smooth, const std::vector<uint8_t> &Data, std::vector<uint32_t> *Pixels);

#endif  // BENCH_JPEG_BENCH_LIBJPEG_H
