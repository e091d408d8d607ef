// The form package (IFR) parser: one form package of the input's IFR bytes (its header
// written here, as the HII database hands a package of a registered list), parsed into the
// work lists and their records read back.
#include <cstring>

#include "boot/BootTimeManager.h"
#include "efi/Protocol/HiiDatabase.h"
#include "setup_model/FormParse.h"
#include "setup_model/SetupData.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

EFI_STATUS EFIAPI QuietInfoBox(CHAR16 *Title, CHAR16 *Message, UINT64 TimeoutSeconds, EFI_EVENT *Box) {
  (void)Title;
  (void)Message;
  (void)TimeoutSeconds;
  (void)Box;
  return EFI_SUCCESS;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  fuzz::Input In = fuzz::SplitInput(Data, Size);
  if (In.Body.size() > 0xFFFFFF - 4) return 0;
  fuzz::SharedHii();
  UINT32 Length = (UINT32)In.Body.size() + 4;
  fuzz::Bytes Package = {(UINT8)Length, (UINT8)(Length >> 8), (UINT8)(Length >> 16), EFI_HII_PACKAGE_FORMS};
  Package.insert(Package.end(), In.Body.begin(), In.Body.end());
  fuzz::Run R(In);
  BootTimeManager.InfoBox = QuietInfoBox;
  FormSetEntry Entry{};
  Entry.FormPackage = Package.data();
  Entry.HiiHandle = (EFI_HII_HANDLE)0x5000;
  (void)ParseFormSet(&Entry);
  for (UINT32 Number = 0; Number < ParsedPageCount(); Number++) {
    SetupPage *Page = ParsedPage(Number);
    if (Page == nullptr) continue;
    for (UINT32 Index = 0; Index < Page->ControlCount; Index++) {
      SetupControl *Control = (SetupControl *)(ControlBlob + Page->ControlOffsets[Index]);
      if (Control->Opcode != 0 &&
          (Control->Opcode < (UINT64)(UINTN)Package.data() || Control->Opcode >= (UINT64)(UINTN)Package.data() + Length)) {
        __builtin_trap();
      }
    }
  }
  for (UINT32 Index = 0; Index < ParsedVariableCount(); Index++) (void)ParsedVariable(Index);
  for (UINT32 Index = 0; Index < ParsedPageClassCount(); Index++) (void)ParsedPageClass(Index);
  (void)ProcessPendingRefreshes();
  return 0;
}
