// The boot logo's BMP decoder, into a buffer of its own and into a caller's buffer.
#include "boot/BmpDecode.h"
#include "setup_model/HelperLib.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  fuzz::Input In = fuzz::SplitInput(Data, Size);
  fuzz::Run R(In);
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Blt = nullptr;
  UINTN BltSize = 0, Height = 0, Width = 0;
  EFI_STATUS Status = DecodeBmpToBlt(In.Body.data(), In.Body.size(), &Blt, &BltSize, &Height, &Width);
  if (Status == EFI_SUCCESS) {
    if (Blt == nullptr || BltSize < Height * Width * sizeof(*Blt)) __builtin_trap();
    // Again into the buffer it gave, then into one a pixel too small.
    UINTN Again = BltSize;
    if (DecodeBmpToBlt(In.Body.data(), In.Body.size(), &Blt, &Again, &Height, &Width) != EFI_SUCCESS) __builtin_trap();
    UINTN Short = BltSize - sizeof(*Blt);
    if (DecodeBmpToBlt(In.Body.data(), In.Body.size(), &Blt, &Short, &Height, &Width) != EFI_BUFFER_TOO_SMALL) {
      __builtin_trap();
    }
    FreeAndNull((VOID **)&Blt);
  } else if (Blt != nullptr) {
    __builtin_trap();
  }
  return 0;
}
