// PNG pictures through the image cache (libpng under the graphics layer's limits).
#include "tests/fuzz/ImageCacheTarget.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  static const UINT8 Signature[] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  return fuzz::DecodeThroughImageCache(Data, Size, Signature, sizeof(Signature));
}
