/*
 * Lays out a hand-off block, one block per capsule and an end marker in a single buffer, then
 * publishes that buffer as a configuration table.
 */
#include "emu/hob/HobList.h"

#include <cstring>

#include "efi/Guids.h"
#include "efi/Pi/Hob.h"
#include "emu/PlatformImpl.h"

namespace emu {

namespace {
// Serves through its address as the key of the attachment, so its value plays no part.
const char kHobTag = 0;
}

const VOID *InstallHobList(Platform &P, UINT32 BootMode, const std::vector<std::pair<UINT64, UINT64>> &Capsules) {
  // Exact size of the list: the copies below advance by these same sizes, so a block added there
  // must be counted here too.
  auto List = std::make_shared<std::vector<UINT8>>(sizeof(EFI_HOB_HANDOFF_INFO_TABLE) +
                                                   Capsules.size() * sizeof(EFI_HOB_UEFI_CAPSULE) +
                                                   sizeof(EFI_HOB_GENERIC_HEADER));
  UINT8 *At = List->data();
  EFI_HOB_HANDOFF_INFO_TABLE Handoff{};
  Handoff.Header.HobType = EFI_HOB_TYPE_HANDOFF;
  Handoff.Header.HobLength = sizeof(Handoff);
  Handoff.Version = 9;
  Handoff.BootMode = BootMode;
  // One past the end marker; the buffer must not be resized after this, or the stored address goes
  // stale.
  Handoff.EfiEndOfHobList = reinterpret_cast<UINT64>(List->data() + List->size());
  std::memcpy(At, &Handoff, sizeof(Handoff));
  At += sizeof(Handoff);
  for (const auto &Capsule : Capsules) {
    EFI_HOB_UEFI_CAPSULE Hob{};
    Hob.Header.HobType = EFI_HOB_TYPE_UEFI_CAPSULE;
    Hob.Header.HobLength = sizeof(Hob);
    Hob.BaseAddress = Capsule.first;
    Hob.Length = Capsule.second;
    std::memcpy(At, &Hob, sizeof(Hob));
    At += sizeof(Hob);
  }
  EFI_HOB_GENERIC_HEADER End{};
  End.HobType = EFI_HOB_TYPE_END_OF_HOB_LIST;
  End.HobLength = sizeof(End);
  std::memcpy(At, &End, sizeof(End));
  auto &I = Services::Of(P);
  I.Attachments.emplace_back(&kHobTag, List);  // earlier lists stay alive: a reader may hold one
  P.BootServices()->InstallConfigurationTable(&gEfiHobListGuid, List->data());
  return List->data();
}

}  // namespace emu
