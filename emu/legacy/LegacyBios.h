// The emulated compatibility support module: the legacy BIOS protocol with a BBS table and
// an HDD information table. LegacyBoot does not boot anything: it records the call with the
// BBS priorities the table held at that moment and returns the status the test chose.
#ifndef EMU_LEGACY_LEGACY_BIOS_H
#define EMU_LEGACY_LEGACY_BIOS_H

#include <functional>
#include <string>
#include <vector>

#include "efi/Uefi.h"
#include "efi/Protocol/LegacyBios.h"
#include "emu/Platform.h"

namespace emu {

// One device of the BBS table.
struct BbsDeviceDesc {
  UINT16 DeviceType = BBS_HARDDISK;
  UINT16 BootPriority = BBS_UNPRIORITIZED_ENTRY;
  UINT8 Bus = 0;
  UINT8 Device = 0;
  UINT8 Function = 0;
  UINT8 AssignedDriveNumber = 0;
  std::string Description;    // ASCII; empty: the entry has no description pointer
  EFI_HANDLE Handle = nullptr;  // kept in IBV1/IBV2
};

// One LegacyBoot call.
struct LegacyBootRecord {
  bool HasPath = false;     // false: LegacyBoot was called without a device path
  UINT16 DeviceType = 0;    // of the BBS node passed
  UINT32 LoadOptionsSize = 0;
  std::vector<UINT16> Priorities;  // BootPriority of every BBS entry at the call
};

class EmulatedLegacyBios {
 public:
  static constexpr size_t kMaxEntries = 40;
  static constexpr size_t kMaxHdd = 4;

  explicit EmulatedLegacyBios(Platform &P);

  // Adds a BBS entry and returns its index. The description is placed in the legacy region
  // (read through the CPU I/O protocol's memory reads at segment x 16 + offset).
  UINT16 AddDevice(const BbsDeviceDesc &Desc);
  // Adds an entry with priority BBS_IGNORE_ENTRY (an empty slot of the table).
  UINT16 AddEmptySlot();
  BBS_TABLE &Entry(UINT16 Index) { return Table_[Index]; }
  size_t Count() const { return Count_; }
  std::vector<UINT16> Priorities() const;

  // The HDD information table: Channels entries (at most kMaxHdd), all zero at first.
  void SetHddCount(size_t Channels);
  HDD_INFO &Hdd(size_t Channel) { return Hdd_[Channel]; }

  void SetBootStatus(EFI_STATUS Status) { BootStatus_ = Status; }
  void SetGetBbsInfoStatus(EFI_STATUS Status) { InfoStatus_ = Status; }
  // Runs inside LegacyBoot after the call is recorded (e.g. to stop a run).
  std::function<void(const LegacyBootRecord &)> OnBoot;

  const std::vector<LegacyBootRecord> &Boots() const { return Boots_; }
  EFI_HANDLE ProtocolHandle() const { return Handle_; }

  // Protocol thunks' targets.
  EFI_STATUS GetBbsInfo(UINT16 *HddCount, HDD_INFO **HddInfo, UINT16 *BbsCount, BBS_TABLE **BbsTable);
  EFI_STATUS LegacyBoot(BBS_BBS_DEVICE_PATH *Path, UINT32 LoadOptionsSize, VOID *LoadOptions);

  struct Interface {
    EFI_LEGACY_BIOS_PROTOCOL Protocol;
    EmulatedLegacyBios *Owner;
  };

 private:
  Platform &P_;
  Interface Interface_{};
  EFI_HANDLE Handle_ = nullptr;
  BBS_TABLE Table_[kMaxEntries]{};
  size_t Count_ = 0;
  HDD_INFO Hdd_[kMaxHdd]{};
  size_t HddCount_ = 0;
  UINT32 NextString_ = 0xF8000;  // linear address of the next description string
  EFI_STATUS BootStatus_ = EFI_DEVICE_ERROR;
  EFI_STATUS InfoStatus_ = EFI_SUCCESS;
  std::vector<LegacyBootRecord> Boots_;
};

// Installs the legacy BIOS protocol on a new handle (once per platform; a second call
// returns the first one). The platform owns it.
EmulatedLegacyBios &AddLegacyBios(Platform &P);
// The platform's emulated legacy BIOS, or nullptr.
EmulatedLegacyBios *LegacyBiosOf(Platform &P);

}  // namespace emu

#endif  // EMU_LEGACY_LEGACY_BIOS_H
