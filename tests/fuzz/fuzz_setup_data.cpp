// The setup data section (the driver's FFS file, type 0x18 of the setup data sub-type):
// loaded through the Firmware Volume 2 protocol and mapped, every list read back.
#include <cstring>

#include "efi/Guids.h"
#include "setup_model/SetupData.h"
#include "tests/common/SetupSectionFixture.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  static setup_test::FakeVolume *Volume = new setup_test::FakeVolume(fuzz::SharedPlatform());
  fuzz::Input In = fuzz::SplitInput(Data, Size);
  Volume->Clear();
  // The bytes behind the copy the driver keeps are made unreadable (a section of another
  // sub-type is freed by the driver at once, before they could be made readable again).
  bool Kept = In.Body.size() >= sizeof(EFI_GUID) && std::memcmp(In.Body.data(), &gSetupDataSectionGuid, 16) == 0;
  Volume->AddSection(In.Body, Kept);
  fuzz::Run R(In);
  ProgressBarState *State = nullptr;
  if (LoadSetupDataSection(Volume->ImageHandle()) == EFI_SUCCESS && MapSetupDataHeader(&State) == EFI_SUCCESS) {
    if (State == nullptr) __builtin_trap();
    for (UINT32 Number = 0; PageTable != nullptr && Number < PageTable->Count; Number++) {
      SetupPage *Page = nullptr;
      if (GetPageRecord(Number, &Page) != EFI_SUCCESS || Page == nullptr) __builtin_trap();
      (void)IsModalPage(Number);
      PageClassEntry *Class = GetPageClassRecord(Page->PageClassIndex);
      if (Class != nullptr) {
        UINT32 First = 0;
        (void)FindFirstPageOfFormSet(&Class->FormSetGuid, &First);
        (void)FindPageByFormSetGuid(&Class->FormSetGuid, Page->FormId, &First);
      }
    }
  }
  Volume->UnpoisonAll();
  return 0;
}
