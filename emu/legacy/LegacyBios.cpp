/*
 * Puts a legacy BIOS protocol on the platform whose boot call just leaves a record. Callers come
 * in through two static thunks, which log the call, find the owning object from the protocol
 * pointer and forward to it. Added devices fill a fixed table and put their descriptions in
 * platform memory. GetBbsInfo hands out that table itself, so priorities a caller writes into it
 * appear in the record of the next LegacyBoot.
 */
#include "emu/legacy/LegacyBios.h"

#include <cstring>

#include "efi/Guids.h"
#include "emu/PlatformImpl.h"

namespace emu {

namespace {

const char kLegacyBiosTag = 0;

// Protocol is the first member of Interface, so a pointer to it is also the address of the whole
// Interface, with Owner behind it. Moving Protocol within the struct would break this cast.
EmulatedLegacyBios *OwnerOf(EFI_LEGACY_BIOS_PROTOCOL *This) {
  return This == nullptr ? nullptr : reinterpret_cast<EmulatedLegacyBios::Interface *>(This)->Owner;
}

EFI_STATUS EFIAPI ThunkGetBbsInfo(EFI_LEGACY_BIOS_PROTOCOL *This, UINT16 *HddCount, HDD_INFO **HddInfo,
                                  UINT16 *BbsCount, BBS_TABLE **BbsTable) {
  Services::Cur().Log("LegacyBios.GetBbsInfo");
  EmulatedLegacyBios *Owner = OwnerOf(This);
  return Owner == nullptr ? EFI_INVALID_PARAMETER : Owner->GetBbsInfo(HddCount, HddInfo, BbsCount, BbsTable);
}

EFI_STATUS EFIAPI ThunkLegacyBoot(EFI_LEGACY_BIOS_PROTOCOL *This, BBS_BBS_DEVICE_PATH *BootOption,
                                  UINT32 LoadOptionsSize, VOID *LoadOptions) {
  Services::Cur().Log("LegacyBios.LegacyBoot",
                      BootOption == nullptr ? "no path" : "type " + Hex(BootOption->DeviceType));
  EmulatedLegacyBios *Owner = OwnerOf(This);
  return Owner == nullptr ? EFI_INVALID_PARAMETER : Owner->LegacyBoot(BootOption, LoadOptionsSize, LoadOptions);
}

}  // namespace

EmulatedLegacyBios::EmulatedLegacyBios(Platform &P) : P_(P) {
  Interface_.Protocol.LegacyBoot = ThunkLegacyBoot;
  Interface_.Protocol.GetBbsInfo = ThunkGetBbsInfo;
  // Set before the protocol is installed, so a thunk can find its object from the first call on.
  // The stored address also means the object must stay where it was built.
  Interface_.Owner = this;
  Handle_ = P_.InstallProtocol(nullptr, gEfiLegacyBiosProtocolGuid, &Interface_.Protocol);
}

// Returns 0xFFFF, and writes nothing, once all 40 entries are taken.
UINT16 EmulatedLegacyBios::AddDevice(const BbsDeviceDesc &Desc) {
  if (Count_ >= kMaxEntries) {
    return 0xFFFF;
  }
  BBS_TABLE &E = Table_[Count_];
  std::memset(&E, 0, sizeof(E));
  E.BootPriority = Desc.BootPriority;
  E.Bus = Desc.Bus;
  E.Device = Desc.Device;
  E.Function = Desc.Function;
  E.DeviceType = Desc.DeviceType;
  E.AssignedDriveNumber = Desc.AssignedDriveNumber;
  UINT64 Handle = reinterpret_cast<UINT64>(Desc.Handle);
  E.IBV1 = static_cast<UINT32>(Handle);
  E.IBV2 = static_cast<UINT32>(Handle >> 32);
  if (!Desc.Description.empty()) {
    auto &I = Services::Of(P_);
    for (size_t C = 0; C < Desc.Description.size(); C++) {
      I.Memory[NextString_ + C] = static_cast<UINT8>(Desc.Description[C]);
    }
    I.Memory[NextString_ + Desc.Description.size()] = 0;
    // NextString_ stays a multiple of 16, so the offset is 0: 0xF8000 becomes segment 0xF800,
    // offset 0.
    E.DescStringSegment = static_cast<UINT16>(NextString_ >> 4);
    E.DescStringOffset = static_cast<UINT16>(NextString_ & 0xF);
    // Makes room for the text and its terminator, rounded up to 16: 15 characters take 16 bytes,
    // 16 characters take 32.
    NextString_ += static_cast<UINT32>((Desc.Description.size() + 16) & ~static_cast<size_t>(15));
  }
  return static_cast<UINT16>(Count_++);
}

UINT16 EmulatedLegacyBios::AddEmptySlot() {
  BbsDeviceDesc Desc;
  Desc.DeviceType = 0;
  Desc.BootPriority = BBS_IGNORE_ENTRY;
  return AddDevice(Desc);
}

std::vector<UINT16> EmulatedLegacyBios::Priorities() const {
  std::vector<UINT16> Out;
  for (size_t Index = 0; Index < Count_; Index++) {
    UINT16 Priority = Table_[Index].BootPriority;  // a packed field: copied, not referenced
    Out.push_back(Priority);
  }
  return Out;
}

void EmulatedLegacyBios::SetHddCount(size_t Channels) { HddCount_ = Channels < kMaxHdd ? Channels : kMaxHdd; }

EFI_STATUS EmulatedLegacyBios::GetBbsInfo(UINT16 *HddCount, HDD_INFO **HddInfo, UINT16 *BbsCount,
                                          BBS_TABLE **BbsTable) {
  if (HddCount == nullptr || HddInfo == nullptr || BbsCount == nullptr || BbsTable == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (InfoStatus_ != EFI_SUCCESS) {
    return InfoStatus_;
  }
  *HddCount = static_cast<UINT16>(HddCount_);
  *HddInfo = Hdd_;
  *BbsCount = static_cast<UINT16>(Count_);
  *BbsTable = Table_;
  return EFI_SUCCESS;
}

// The call is recorded even without a path, and OnBoot runs before the status is chosen. A null
// path then overrides BootStatus_.
EFI_STATUS EmulatedLegacyBios::LegacyBoot(BBS_BBS_DEVICE_PATH *Path, UINT32 LoadOptionsSize, VOID *LoadOptions) {
  (void)LoadOptions;
  LegacyBootRecord Record;
  Record.HasPath = Path != nullptr;
  Record.DeviceType = Path != nullptr ? Path->DeviceType : 0;
  Record.LoadOptionsSize = LoadOptionsSize;
  Record.Priorities = Priorities();
  Boots_.push_back(Record);
  if (OnBoot) {
    OnBoot(Boots_.back());
  }
  return Path == nullptr ? EFI_INVALID_PARAMETER : BootStatus_;
}

EmulatedLegacyBios &AddLegacyBios(Platform &P) {
  auto &I = Services::Of(P);
  if (auto *Existing = static_cast<EmulatedLegacyBios *>(I.FindAttachment(&kLegacyBiosTag))) {
    return *Existing;
  }
  auto Bios = std::make_shared<EmulatedLegacyBios>(P);
  // Taken before the move below; moving the shared pointer leaves the object at the same address.
  EmulatedLegacyBios &Ref = *Bios;
  I.Attachments.emplace_back(&kLegacyBiosTag, std::move(Bios));
  return Ref;
}

EmulatedLegacyBios *LegacyBiosOf(Platform &P) {
  return static_cast<EmulatedLegacyBios *>(Services::Of(P).FindAttachment(&kLegacyBiosTag));
}

}  // namespace emu
