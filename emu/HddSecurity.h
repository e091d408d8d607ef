// Emulated drives with the ATA security feature set, reached through the platform's HDD
// security protocol {F4F63529-281E-4040-A313-C1D6766384BE}. Each drive gets its own handle
// with a device path (ACPI root, PCI, SATA node), Disk Info (for bus type 1) and the
// protocol, whose private data begins with the drive's IDENTIFY data.
//
// The security state machine: a drive with a user password is enabled and is locked at
// power-on; Unlock with the right user (or master) password unlocks it; every wrong Unlock
// or DisablePassword counts a try, and after five the attempt count has expired: Unlock and
// DisablePassword are refused until the next power cycle. FreezeLock (the call made before
// an option boots) freezes an unlocked drive: it then refuses SetPassword, Unlock and
// DisablePassword until the next power cycle. A drive compares the first 32 bytes of the
// 33-byte password buffer.
#ifndef EMU_HDD_SECURITY_H
#define EMU_HDD_SECURITY_H

#include <memory>
#include <string>
#include <vector>

#include "efi/Protocol/DiskInfo.h"
#include "efi/Protocol/HddSecurity.h"
#include "emu/Platform.h"

namespace emu {

struct HddDriveConfig {
  std::string Model = "EMU SATA SSD";
  UINT32 BusType = HDD_SECURITY_BUS_IDE_SATA;
  UINT32 Port = 0;               // the Disk Info channel
  bool WithDiskInfo = true;
  bool WhichIdeFails = false;    // Disk Info present but the port unknown
  bool WithPciNode = true;       // the device path holds a PCI node
  bool StatusFails = false;      // ReturnSecurityStatus fails
  std::string UserPassword;      // empty: security not enabled
  std::string MasterPassword;    // empty: no master password set
};

class HddDrive {
 public:
  HddDrive(Platform &Owner, const HddDriveConfig &Config);
  ~HddDrive();
  HddDrive(const HddDrive &) = delete;
  HddDrive &operator=(const HddDrive &) = delete;

  EFI_HANDLE Handle() const { return handle_; }
  HddSecurityProtocol *Protocol();

  bool Enabled() const { return !user_.empty(); }
  bool Locked() const { return locked_; }
  bool Frozen() const { return frozen_; }
  bool Expired() const { return wrongTries_ >= kMaxTries; }
  int WrongTries() const { return wrongTries_; }
  const std::string &UserPassword() const { return user_; }
  const std::string &MasterPassword() const { return master_; }
  // Locks an enabled drive again and clears the try counter and the freeze.
  void PowerCycle();

  // Calls made through the protocol.
  size_t UnlockCalls() const { return unlockCalls_; }
  size_t SetPasswordCalls() const { return setCalls_; }
  size_t DisableCalls() const { return disableCalls_; }
  size_t FreezeCalls() const { return freezeCalls_; }
  // The 33 bytes of the last password buffer the drive received (any member).
  const std::vector<UINT8> &LastPasswordBuffer() const { return lastBuffer_; }

  static constexpr int kMaxTries = 5;

  // The protocol members (reached from the EFIAPI thunks).
  EFI_STATUS ReturnStatus(UINT16 *Status);
  EFI_STATUS SetPassword(UINT16 Type, const UINT8 *Password);
  EFI_STATUS Unlock(UINT16 Type, const UINT8 *Password);
  EFI_STATUS Disable(UINT16 Type, const UINT8 *Password);
  EFI_STATUS Freeze();
  EFI_STATUS ReturnFlags(UINT32 *Flags);
  EFI_STATUS WhichIde(UINT32 *Channel, UINT32 *Device);

  struct Interfaces;  // the protocol instances of the drive

 private:
  bool Matches(UINT16 Type, const UINT8 *Password) const;
  void Remember(const UINT8 *Password);

  HddDriveConfig config_;
  std::unique_ptr<Interfaces> interfaces_;
  EFI_HANDLE handle_ = nullptr;
  std::string user_;
  std::string master_;
  bool locked_ = false;
  bool frozen_ = false;
  int wrongTries_ = 0;
  size_t unlockCalls_ = 0;
  size_t setCalls_ = 0;
  size_t disableCalls_ = 0;
  size_t freezeCalls_ = 0;
  std::vector<UINT8> lastBuffer_;
};

}  // namespace emu

#endif  // EMU_HDD_SECURITY_H
