/*
 * Firmware-style calls enter through two free functions, which log when logging is on, recover the
 * owning object from the protocol pointer and forward to its Install or Uninstall. Tables live as
 * private copies in one vector, keyed by a counter that only goes up, and Find searches that
 * vector by signature. The object is attached to the platform under the address of a tag, so later
 * lookups reach the same instance.
 */
#include "emu/acpi/AcpiTables.h"

#include <cstring>

#include "efi/Guids.h"
#include "emu/PlatformImpl.h"

namespace emu {

namespace {

const char kAcpiTag = 0;

// The cast relies on Protocol being the first member of Interface: a pointer to it is then also a
// pointer to the Interface, with Owner behind it.
EmulatedAcpiTables *OwnerOf(EFI_ACPI_TABLE_PROTOCOL *This) {
  return This == nullptr ? nullptr : reinterpret_cast<EmulatedAcpiTables::Interface *>(This)->Owner;
}

EFI_STATUS EFIAPI InstallTable(EFI_ACPI_TABLE_PROTOCOL *This, const VOID *Buffer, UINTN Size, UINTN *Key) {
  if (Services::Cur().LogOn) {
    Services::Cur().Log("AcpiTable.InstallAcpiTable", std::to_string(Size) + " bytes");
  }
  EmulatedAcpiTables *Owner = OwnerOf(This);
  return Owner == nullptr ? EFI_INVALID_PARAMETER : Owner->Install(Buffer, Size, Key);
}

EFI_STATUS EFIAPI UninstallTable(EFI_ACPI_TABLE_PROTOCOL *This, UINTN Key) {
  if (Services::Cur().LogOn) {
    Services::Cur().Log("AcpiTable.UninstallAcpiTable", std::to_string(Key));
  }
  EmulatedAcpiTables *Owner = OwnerOf(This);
  return Owner == nullptr ? EFI_INVALID_PARAMETER : Owner->Uninstall(Key);
}

}  // namespace

std::string InstalledAcpiTable::Signature() const {
  return Bytes.size() >= 4 ? std::string(Bytes.begin(), Bytes.begin() + 4) : std::string();
}

EmulatedAcpiTables::EmulatedAcpiTables(Platform &P) : P_(P) {
  Interface_.Protocol.InstallAcpiTable = InstallTable;
  Interface_.Protocol.UninstallAcpiTable = UninstallTable;
  Interface_.Owner = this;
  P_.InstallProtocol(nullptr, gEfiAcpiTableProtocolGuid, &Interface_.Protocol);
}

EFI_STATUS EmulatedAcpiTables::Install(const VOID *Buffer, UINTN Size, UINTN *Key) {
  if (Buffer == nullptr || Key == nullptr || Size < sizeof(EFI_ACPI_DESCRIPTION_HEADER)) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_ACPI_DESCRIPTION_HEADER Header;
  std::memcpy(&Header, Buffer, sizeof(Header));
  if (Header.Length != Size) {
    return EFI_INVALID_PARAMETER;
  }
  InstalledAcpiTable Table;
  Table.Key = NextKey_++;
  const auto *Bytes = static_cast<const UINT8 *>(Buffer);
  Table.Bytes.assign(Bytes, Bytes + Size);
  // The old checksum must not enter the sum, so byte 9 is cleared first. Storing the negated sum
  // makes all bytes add up to 0 modulo 256: a sum of 0xF0 stores 0x10.
  Table.Bytes[9] = 0;
  UINT8 Sum = 0;
  for (UINT8 B : Table.Bytes) {
    Sum = static_cast<UINT8>(Sum + B);
  }
  Table.Bytes[9] = static_cast<UINT8>(0 - Sum);
  *Key = Table.Key;
  Tables_.push_back(std::move(Table));
  Installs_++;
  return EFI_SUCCESS;
}

EFI_STATUS EmulatedAcpiTables::Uninstall(UINTN Key) {
  for (auto It = Tables_.begin(); It != Tables_.end(); ++It) {
    if (It->Key == Key) {
      Tables_.erase(It);
      Uninstalls_++;
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

// With several tables of one signature the earliest installed wins. The pointer refers into the
// vector, so the next Install or Uninstall may invalidate it.
const InstalledAcpiTable *EmulatedAcpiTables::Find(const std::string &Signature) const {
  for (const auto &T : Tables_) {
    if (T.Signature() == Signature) {
      return &T;
    }
  }
  return nullptr;
}

EmulatedAcpiTables &AddAcpiTables(Platform &P) {
  auto &I = Services::Of(P);
  if (auto *Existing = static_cast<EmulatedAcpiTables *>(I.FindAttachment(&kAcpiTag))) {
    return *Existing;
  }
  auto Tables = std::make_shared<EmulatedAcpiTables>(P);
  EmulatedAcpiTables &Ref = *Tables;
  I.Attachments.emplace_back(&kAcpiTag, std::move(Tables));
  return Ref;
}

EmulatedAcpiTables *AcpiTablesOf(Platform &P) {
  return static_cast<EmulatedAcpiTables *>(Services::Of(P).FindAttachment(&kAcpiTag));
}

}  // namespace emu
