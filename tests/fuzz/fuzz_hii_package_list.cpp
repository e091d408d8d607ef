// The emulated HII database's package-list validation (it stands in for the firmware's):
// the splitter over the bytes as given, then the whole list registered (its length field
// set to the input's size, as a caller's list is), read back through the String protocol
// and exported, and removed again.
#include <cstring>
#include <memory>
#include <string>

#include "emu/hii/EmuHii.h"
#include "emu/hii/HiiPackageList.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  emu::HiiServices *Hii = &fuzz::SharedHii();
  fuzz::Input In = fuzz::SplitInput(Data, Size);
  fuzz::Run R(In);
  EFI_GUID ListGuid{};
  std::vector<emu::hii::Package> Packages;
  std::string Why;
  (void)emu::hii::ParsePackageList(In.Body.data(), In.Body.size(), &ListGuid, &Packages, &Why);
  if (In.Body.size() < sizeof(EFI_HII_PACKAGE_LIST_HEADER)) return 0;
  UINT32 Length = (UINT32)In.Body.size();
  std::memcpy(In.Body.data() + 16, &Length, 4);

  EFI_HII_DATABASE_PROTOCOL *Db = Hii->Database();
  EFI_HII_HANDLE Handle = nullptr;
  if (Db->NewPackageList(Db, (const EFI_HII_PACKAGE_LIST_HEADER *)In.Body.data(), nullptr, &Handle) != EFI_SUCCESS) {
    return 0;
  }
  EFI_HII_STRING_PROTOCOL *Strings = Hii->String();
  CHAR8 Languages[256];
  UINTN LanguagesSize = sizeof(Languages);
  if (Strings->GetLanguages(Strings, Handle, Languages, &LanguagesSize) == EFI_SUCCESS) {
    CHAR16 Text[512];
    for (EFI_STRING_ID Id = 1; Id < 24; Id++) {
      UINTN TextSize = sizeof(Text);
      (void)Strings->GetString(Strings, "en-US", Handle, Id, Text, &TextSize, nullptr);
    }
  }
  UINTN ExportSize = 0;
  if (Db->ExportPackageLists(Db, Handle, &ExportSize, nullptr) == EFI_BUFFER_TOO_SMALL) {
    std::vector<UINT8> Export(ExportSize);
    if (Db->ExportPackageLists(Db, Handle, &ExportSize, (EFI_HII_PACKAGE_LIST_HEADER *)Export.data()) != EFI_SUCCESS) {
      __builtin_trap();
    }
  }
  if (Db->RemovePackageList(Db, Handle) != EFI_SUCCESS) __builtin_trap();
  return 0;
}
