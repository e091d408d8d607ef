// The device-path-to-text of setup's driver-health list, and the device path helpers, over
// a path that is whole within the input (as a load option or a protocol instance holds it).
#include <cstring>

#include "boot/DevicePathText.h"
#include "setup_model/HelperLib.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  fuzz::Input In = fuzz::SplitInput(Data, Size);
  fuzz::Run R(In);
  const EFI_DEVICE_PATH_PROTOCOL *Path = (const EFI_DEVICE_PATH_PROTOCOL *)In.Body.data();
  if (In.Body.size() < 4) return 0;
  UINTN Whole = DevicePathByteSizeWithin(Path, In.Body.size());
  if (Whole == 0) return 0;
  if (Whole > In.Body.size()) __builtin_trap();
  CHAR16 *Text = DevicePathToShortText(Path);
  if (Text != nullptr) {
    UINTN Length = 0;
    while (Text[Length] != 0) Length++;
    if (Length > SHORT_DEVICE_PATH_TEXT_CHARS) __builtin_trap();
    FreeAndNull((VOID **)&Text);
  }
  EFI_DEVICE_PATH_PROTOCOL *Copy = CloneDevicePath(Path);
  if (Copy != nullptr) {
    if (DevicePathByteSize(Copy) > Whole) __builtin_trap();
    EFI_DEVICE_PATH_PROTOCOL *Twice = ConcatDevicePaths(Copy, Path);
    FreeAndNull((VOID **)&Twice);
    FreeAndNull((VOID **)&Copy);
  }
  return 0;
}
