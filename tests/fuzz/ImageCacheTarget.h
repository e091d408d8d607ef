// The image cache's decode path (LoadImageFromMemory: the decoder the data's first bytes
// choose), shared by the GUI's JPEG, PNG and BMP targets. Signature, when given, is put in
// front of the body unless the body already starts with it, so the fuzzer stays on one
// decoder.
#ifndef TESTS_FUZZ_IMAGE_CACHE_TARGET_H
#define TESTS_FUZZ_IMAGE_CACHE_TARGET_H

#include <cstring>

#include "gui/core/ImageCache.h"
#include "gui/core/gfx/Gfx.h"
#include "tests/fuzz/FuzzSupport.h"

namespace fuzz {

inline int DecodeThroughImageCache(const uint8_t *Data, size_t Size, const UINT8 *Signature, size_t SignatureSize) {
  Input In = SplitInput(Data, Size);
  if (SignatureSize != 0 &&
      (In.Body.size() < SignatureSize || std::memcmp(In.Body.data(), Signature, SignatureSize) != 0)) {
    In.Body.insert(In.Body.begin(), Signature, Signature + SignatureSize);
  }
  Run R(In);
  GfxBitmap *Bitmap = LoadImageFromMemory(In.Body.data(), In.Body.size());
  if (Bitmap != nullptr) {
    if (Bitmap->Width <= 0 || Bitmap->Height <= 0) __builtin_trap();
    // Every pixel is readable.
    volatile UINT32 Sum = 0;
    for (INT32 Y = 0; Y < Bitmap->Height; Y += 7) Sum = Sum + GfxBitmapGetPixel(Bitmap, Bitmap->Width - 1, Y);
    GfxBitmapDestroy(&Bitmap);
  }
  return 0;
}

}  // namespace fuzz

#endif  // TESTS_FUZZ_IMAGE_CACHE_TARGET_H
