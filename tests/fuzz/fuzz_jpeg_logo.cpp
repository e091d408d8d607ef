// The logo build of the JPEG decoder (boot-time logos into Graphics Output pixels).
#include "gui/core/JpegDecode.h"
#include "setup_model/HelperLib.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  fuzz::Input In = fuzz::SplitInput(Data, Size);
  fuzz::Run R(In);
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Blt = nullptr;
  UINTN BltSize = 0, Height = 0, FrameWidth = 0, Width = 0;
  EFI_STATUS Status =
      DecodeJpegToBlt(In.Body.data(), In.Body.size(), &Blt, &BltSize, &Height, &FrameWidth, &Width);
  if (Status == EFI_SUCCESS) {
    // A successful decode must give a buffer that holds every pixel of Height * Width, and a Width
    // no larger than FrameWidth.
    if (Blt == nullptr || BltSize < Height * Width * sizeof(*Blt) || Width > FrameWidth) __builtin_trap();
    FreeAndNull((VOID **)&Blt);
  } else if (Blt != nullptr) {
    // Blt started as null, so a pointer here means a failed decode left a buffer with the caller.
    __builtin_trap();
  }
  return 0;
}
