// The GUI build of the JPEG decoder, reached through the image cache.
#include "tests/fuzz/ImageCacheTarget.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  static const UINT8 Signature[] = {0xFF, 0xD8, 0xFF};
  return fuzz::DecodeThroughImageCache(Data, Size, Signature, sizeof(Signature));
}
