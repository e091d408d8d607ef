// EFI_LOAD_OPTION variables (Boot####, Driver####, Key####) through the driver's scan, the
// option names and the device path text of each option's file path list.
//
// The input is a list of variables: {kind (0 Boot, 1 Driver, 2 Key, else BootOrder), the
// low byte of the option number, a 16-bit size, that many bytes}, up to eight of them.
#include <cstring>
#include <string>

#include "boot/BootOptions.h"
#include "boot/DevicePathText.h"
#include "efi/Guids.h"
#include "emu/VariableStore.h"
#include "emu/misc/UnicodeCollation.h"
#include "setup_model/HelperLib.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

std::u16string OptionName(const char16_t *Prefix, UINT16 Number) {
  std::u16string Name = Prefix;
  for (int I = 0; I < 4; I++) Name.push_back(u"0123456789ABCDEF"[(Number >> (12 - 4 * I)) & 0xF]);
  return Name;
}

void CheckOptions(const BootOption *List, UINTN Count) {
  for (UINTN I = 0; I < Count; I++) {
    const BootOption *Option = &List[I];
    (void)GetBootOptionName(Option);
    (void)IsLegacyOption(Option);
    if (Option->DevicePath != nullptr && DevicePathByteSizeWithin(Option->DevicePath, Option->DevicePathSize) != 0) {
      CHAR16 *Text = DevicePathToShortText(Option->DevicePath);
      FreeAndNull((VOID **)&Text);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  static EFI_HANDLE Collation = emu::InstallUnicodeCollation(fuzz::SharedPlatform());
  (void)Collation;
  fuzz::Input In = fuzz::SplitInput(Data, Size);
  emu::Platform &P = fuzz::SharedPlatform();
  P.Variables().Clear();
  size_t At = 0;
  for (int Count = 0; Count < 8 && At + 4 <= In.Body.size(); Count++) {
    UINT8 Kind = In.Body[At];
    UINT16 Number = In.Body[At + 1];
    size_t Length = (size_t)In.Body[At + 2] | ((size_t)In.Body[At + 3] << 8);
    At += 4;
    if (Length > In.Body.size() - At) Length = In.Body.size() - At;
    fuzz::Bytes Value(In.Body.begin() + (long)At, In.Body.begin() + (long)(At + Length));
    At += Length;
    std::u16string Name = Kind == 0   ? OptionName(u"Boot", Number)
                          : Kind == 1 ? OptionName(u"Driver", Number)
                          : Kind == 2 ? OptionName(u"Key", Number)
                          : Kind == 3 ? std::u16string(u"BootOrder")
                                      : std::u16string(u"DriverOrder");
    P.Variables().Set(Name, gEfiGlobalVariableGuid, 7, Value);
  }
  {
    fuzz::Run R(In);
    if (EnumerateLoadOptions() == EFI_SUCCESS) {
      CheckOptions(BootOptionList, BootOptionCount);
      CheckOptions(DriverOptionList, DriverOptionCount);
      (void)CountBootDevices();
    }
  }
  P.Variables().Clear();
  return 0;
}
