// The GUI's BMP pictures through the image cache: whichever BMP decoder the cache calls.
#include "tests/fuzz/ImageCacheTarget.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  static const UINT8 Signature[] = {'B', 'M'};
  return fuzz::DecodeThroughImageCache(Data, Size, Signature, sizeof(Signature));
}
