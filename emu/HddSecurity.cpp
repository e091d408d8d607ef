/*
 * Builds the protocol instances and device path of each emulated drive and keeps its password
 * state in memory. A protocol call enters through a thunk, which finds the HddDrive behind the
 * interface pointer and forwards to its member. These members share the stored passwords, the lock
 * and freeze flags and the try count, so the result of a call depends on those before it.
 * Construction ends with a power cycle, which derives the starting state from the configured
 * passwords.
 */
#include "emu/HddSecurity.h"

#include "efi/Guids.h"

#include <algorithm>
#include <cstring>

namespace emu {

namespace {
// The IDE interface GUID of Disk Info (the drive's command set).
EFI_GUID kDiskInfoIdeInterface = {0x5E948FE3, 0x26D3, 0x42B5, {0xAF, 0x17, 0x61, 0x02, 0x87, 0x18, 0x8D, 0xEC}};
// Shared by all platforms in the process, and 16 bits wide, so the numbers repeat after 65536
// drives.
UINT16 gNextUnit = 0;  // keeps every drive's device path distinct
}  // namespace

// Each protocol is paired with a pointer to its drive, because the thunks receive nothing but the
// protocol pointer.
struct HddDrive::Interfaces {
  struct Security {
    HddSecurityProtocol Proto;  // first: the thunks cast This back
    HddDrive *Owner;
  } Sec;
  // Proto has to stay first here too, as the Disk Info thunks cast This to this struct.
  struct Disk {
    EFI_DISK_INFO_PROTOCOL Proto;
    HddDrive *Owner;
  } Info;
  HddSecurityPrivateData Private;
};

static HddDrive *OwnerOf(HddSecurityProtocol *This) {
  return reinterpret_cast<HddDrive::Interfaces::Security *>(This)->Owner;
}

static EFI_STATUS EFIAPI ThunkStatus(HddSecurityProtocol *This, UINT16 *Status) {
  return OwnerOf(This)->ReturnStatus(Status);
}
// The last argument is not passed on; the drive reads a buffer of fixed size.
static EFI_STATUS EFIAPI ThunkSet(HddSecurityProtocol *This, UINT16 Type, UINT8 *Password, UINT16) {
  return OwnerOf(This)->SetPassword(Type, Password);
}
static EFI_STATUS EFIAPI ThunkUnlock(HddSecurityProtocol *This, UINT16 Type, UINT8 *Password) {
  return OwnerOf(This)->Unlock(Type, Password);
}
static EFI_STATUS EFIAPI ThunkDisable(HddSecurityProtocol *This, UINT16 Type, UINT8 *Password) {
  return OwnerOf(This)->Disable(Type, Password);
}
static EFI_STATUS EFIAPI ThunkFreeze(HddSecurityProtocol *This) { return OwnerOf(This)->Freeze(); }
static EFI_STATUS EFIAPI ThunkReserved(HddSecurityProtocol *) { return EFI_UNSUPPORTED; }
static EFI_STATUS EFIAPI ThunkFlags(HddSecurityProtocol *This, UINT32 *Flags) {
  return OwnerOf(This)->ReturnFlags(Flags);
}
static EFI_STATUS EFIAPI ThunkInquiry(EFI_DISK_INFO_PROTOCOL *, VOID *, UINT32 *) { return EFI_NOT_FOUND; }
static EFI_STATUS EFIAPI ThunkIdentify(EFI_DISK_INFO_PROTOCOL *This, VOID *Data, UINT32 *Size) {
  auto *Disk = reinterpret_cast<HddDrive::Interfaces::Disk *>(This);
  if (Size == nullptr) return EFI_INVALID_PARAMETER;
  // A caller can ask with size 0, get 512 back and call again with a large enough buffer. Data is
  // not touched on this path.
  if (*Size < 512) {
    *Size = 512;
    return EFI_BUFFER_TOO_SMALL;
  }
  std::memcpy(Data, Disk->Owner->Protocol()->PrivateData, 512);
  *Size = 512;
  return EFI_SUCCESS;
}
static EFI_STATUS EFIAPI ThunkSense(EFI_DISK_INFO_PROTOCOL *, VOID *, UINT32 *, UINT8 *) { return EFI_NOT_FOUND; }
static EFI_STATUS EFIAPI ThunkWhichIde(EFI_DISK_INFO_PROTOCOL *This, UINT32 *Channel, UINT32 *Device) {
  return reinterpret_cast<HddDrive::Interfaces::Disk *>(This)->Owner->WhichIde(Channel, Device);
}

HddDrive::HddDrive(Platform &Owner, const HddDriveConfig &Config)
    : config_(Config), interfaces_(new Interfaces()), user_(Config.UserPassword), master_(Config.MasterPassword) {
  // Has to run before the assignments below, which it would wipe. IDENTIFY words not filled later
  // stay zero.
  std::memset(interfaces_.get(), 0, sizeof(Interfaces));
  Interfaces &I = *interfaces_;
  I.Sec.Owner = this;
  I.Sec.Proto.ReturnSecurityStatus = ThunkStatus;
  I.Sec.Proto.SetPassword = ThunkSet;
  I.Sec.Proto.Unlock = ThunkUnlock;
  I.Sec.Proto.DisablePassword = ThunkDisable;
  I.Sec.Proto.FreezeLock = ThunkFreeze;
  I.Sec.Proto.Reserved = ThunkReserved;
  I.Sec.Proto.ReturnFlags = ThunkFlags;
  I.Sec.Proto.PrivateData = &I.Private;
  I.Sec.Proto.BusType = Config.BusType;
  I.Info.Owner = this;
  I.Info.Proto.Interface = kDiskInfoIdeInterface;
  I.Info.Proto.Inquiry = ThunkInquiry;
  I.Info.Proto.Identify = ThunkIdentify;
  I.Info.Proto.SenseData = ThunkSense;
  I.Info.Proto.WhichIde = ThunkWhichIde;

  std::string Model = Config.Model;
  // Cuts a longer name and pads a shorter one with spaces to the fixed field length.
  Model.resize(ATA_IDENTIFY_MODEL_NAME_CHARS, ' ');
  for (size_t Index = 0; Index < ATA_IDENTIFY_MODEL_NAME_CHARS / 2; Index++) {
    // ATA strings hold the first character of each pair in the high byte: "EM" is stored as
    // 0x454D.
    I.Private.IdentifyData[ATA_IDENTIFY_MODEL_NAME_WORD + Index] =
        static_cast<UINT16>((static_cast<UINT8>(Model[Index * 2]) << 8) | static_cast<UINT8>(Model[Index * 2 + 1]));
  }
  I.Private.IdentifyData[128] = 0x0001;  // security supported

  UINT16 Unit = gNextUnit++;
  // Each node begins with type, subtype and a two-byte length, which has to match its bytes: 12
  // here, 6 for the PCI node, 10 for the SATA node.
  std::vector<UINT8> Nodes = {0x02, 0x01, 12, 0, 0xD0, 0x41, 0x03, 0x0A, 0, 0, 0, 0};  // PciRoot(0)
  if (Config.WithPciNode) {
    std::vector<UINT8> Pci = {0x01, 0x01, 6, 0, 0x00, 0x11};  // Pci(0x11,0x0)
    Nodes.insert(Nodes.end(), Pci.begin(), Pci.end());
  }
  // The port is cut to its low byte, and the unit goes in low byte first: unit 258 is stored as 02
  // 01.
  std::vector<UINT8> Sata = {0x03, 0x12, 10, 0, static_cast<UINT8>(Config.Port), 0, 0xFF, 0xFF,
                             static_cast<UINT8>(Unit & 0xFF), static_cast<UINT8>(Unit >> 8)};
  Nodes.insert(Nodes.end(), Sata.begin(), Sata.end());
  handle_ = Owner.NewHandleWithDevicePath(Nodes);
  // Disk Info goes on first, so it is already on the handle when the security protocol appears.
  if (Config.BusType == HDD_SECURITY_BUS_IDE_SATA && Config.WithDiskInfo) {
    Owner.InstallProtocol(handle_, gEfiDiskInfoProtocolGuid, &I.Info.Proto);
  }
  Owner.InstallProtocol(handle_, HddSecurityProtocolGuid, &I.Sec.Proto);
  // A drive configured with a user password starts locked through this call.
  PowerCycle();
}

// Defined here because the unique_ptr needs the complete Interfaces type to delete it, and the
// header only declares that type.
HddDrive::~HddDrive() = default;

HddSecurityProtocol *HddDrive::Protocol() { return &interfaces_->Sec.Proto; }

// Passwords, call counts and the last buffer survive a power cycle.
void HddDrive::PowerCycle() {
  locked_ = Enabled();
  frozen_ = false;
  wrongTries_ = 0;
}

// Copies the full buffer whatever the length of the text, so the caller has to supply all
// HDD_SECURITY_PASSWORD_BYTES bytes.
void HddDrive::Remember(const UINT8 *Password) {
  lastBuffer_.assign(Password, Password + HDD_SECURITY_PASSWORD_BYTES);
}

// The drive's password fields are 32 bytes; the text is zero-filled.
static bool SameDrivePassword(const std::string &Stored, const UINT8 *Password) {
  UINT8 Field[HDD_SECURITY_DRIVE_PASSWORD_CHARS] = {};
  // Stored text longer than the field counts only with its first 32 bytes.
  std::memcpy(Field, Stored.data(), std::min(Stored.size(), sizeof(Field)));
  // The zero fill is compared as well: stored "abc" does not match a buffer with other bytes after
  // the "abc" and its zero.
  return std::memcmp(Field, Password, sizeof(Field)) == 0;
}

// A type other than master is treated as user. The empty test keeps a buffer of zeros from
// matching a password that is not set.
bool HddDrive::Matches(UINT16 Type, const UINT8 *Password) const {
  if (Type == HDD_SECURITY_MASTER_PASSWORD) {
    return !master_.empty() && SameDrivePassword(master_, Password);
  }
  return !user_.empty() && SameDrivePassword(user_, Password);
}

// Takes the text up to the first zero, at most 32 characters, since the field need not hold a
// terminator.
static std::string FieldText(const UINT8 *Password) {
  std::string Text;
  for (size_t Index = 0; Index < HDD_SECURITY_DRIVE_PASSWORD_CHARS && Password[Index] != 0; Index++) {
    Text.push_back(static_cast<char>(Password[Index]));
  }
  return Text;
}

// The bits add up: a locked drive after five wrong tries reports supported, enabled, locked and
// count expired together.
EFI_STATUS HddDrive::ReturnStatus(UINT16 *Status) {
  if (Status == nullptr) return EFI_INVALID_PARAMETER;
  if (config_.StatusFails) return EFI_DEVICE_ERROR;
  *Status = HDD_SECURITY_SUPPORTED;
  if (Enabled()) *Status |= HDD_SECURITY_ENABLED;
  if (locked_) *Status |= HDD_SECURITY_LOCKED;
  if (frozen_) *Status |= HDD_SECURITY_FROZEN;
  if (Expired()) *Status |= HDD_SECURITY_COUNT_EXPIRED;
  return EFI_SUCCESS;
}

// A new user password makes the drive enabled but leaves it unlocked; the lock comes with the next
// PowerCycle.
EFI_STATUS HddDrive::SetPassword(UINT16 Type, const UINT8 *Password) {
  setCalls_++;
  if (Password == nullptr) return EFI_INVALID_PARAMETER;
  // Recorded before the state checks, so LastPasswordBuffer also shows the buffer of a refused
  // call.
  Remember(Password);
  if (locked_ || frozen_) return EFI_DEVICE_ERROR;
  std::string Text = FieldText(Password);
  // An empty user_ means security is off, so an empty password is refused here and removal is left
  // to Disable.
  if (Text.empty()) return EFI_INVALID_PARAMETER;
  if (Type == HDD_SECURITY_MASTER_PASSWORD) {
    master_ = Text;
  } else {
    user_ = Text;
  }
  return EFI_SUCCESS;
}

EFI_STATUS HddDrive::Unlock(UINT16 Type, const UINT8 *Password) {
  unlockCalls_++;
  if (Password == nullptr) return EFI_INVALID_PARAMETER;
  Remember(Password);
  // Tested before the comparison, so even the right password fails once the count has expired.
  // Success does not reset the count: four wrong tries, a right one and another wrong one make
  // five.
  if (frozen_ || Expired()) return EFI_DEVICE_ERROR;
  if (!Matches(Type, Password)) {
    wrongTries_++;
    return EFI_DEVICE_ERROR;
  }
  locked_ = false;
  return EFI_SUCCESS;
}

// Removes the user password, and with it the enabled state; the master password stays. Either
// password can authorise this, depending on Type, and wrong tries count together with those of
// Unlock.
EFI_STATUS HddDrive::Disable(UINT16 Type, const UINT8 *Password) {
  disableCalls_++;
  if (Password == nullptr) return EFI_INVALID_PARAMETER;
  Remember(Password);
  if (locked_ || frozen_ || Expired()) return EFI_DEVICE_ERROR;
  if (!Matches(Type, Password)) {
    wrongTries_++;
    return EFI_DEVICE_ERROR;
  }
  user_.clear();
  return EFI_SUCCESS;
}

// Freezing an already frozen drive succeeds again.
EFI_STATUS HddDrive::Freeze() {
  freezeCalls_++;
  if (locked_) return EFI_DEVICE_ERROR;
  frozen_ = true;
  return EFI_SUCCESS;
}

EFI_STATUS HddDrive::ReturnFlags(UINT32 *Flags) {
  if (Flags == nullptr) return EFI_INVALID_PARAMETER;
  *Flags = 0;
  if (!master_.empty()) *Flags |= HDD_SECURITY_FLAG_MASTER_SET;
  if (!user_.empty()) *Flags |= HDD_SECURITY_FLAG_USER_SET;
  return EFI_SUCCESS;
}

EFI_STATUS HddDrive::WhichIde(UINT32 *Channel, UINT32 *Device) {
  // Tested before the pointers, so such a drive answers EFI_UNSUPPORTED even to null arguments.
  if (config_.WhichIdeFails) return EFI_UNSUPPORTED;
  if (Channel == nullptr || Device == nullptr) return EFI_INVALID_PARAMETER;
  *Channel = config_.Port;
  *Device = 0;
  return EFI_SUCCESS;
}

}  // namespace emu
