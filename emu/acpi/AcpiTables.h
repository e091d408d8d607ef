// The ACPI Table protocol: installed tables are copied (the checksum is set as firmware
// does) and kept by key until they are uninstalled.
#ifndef EMU_ACPI_ACPI_TABLES_H
#define EMU_ACPI_ACPI_TABLES_H

#include <string>
#include <vector>

#include "efi/Uefi.h"
#include "efi/Protocol/AcpiTable.h"
#include "emu/Platform.h"

namespace emu {

struct InstalledAcpiTable {
  UINTN Key;
  std::vector<UINT8> Bytes;
  std::string Signature() const;  // the 4 signature characters
};

class EmulatedAcpiTables {
 public:
  explicit EmulatedAcpiTables(Platform &P);
  const std::vector<InstalledAcpiTable> &Tables() const { return Tables_; }
  // The installed table with this signature ("BGRT"), or nullptr.
  const InstalledAcpiTable *Find(const std::string &Signature) const;
  size_t InstallCount() const { return Installs_; }
  size_t UninstallCount() const { return Uninstalls_; }

  EFI_STATUS Install(const VOID *Buffer, UINTN Size, UINTN *Key);
  EFI_STATUS Uninstall(UINTN Key);

  struct Interface {
    EFI_ACPI_TABLE_PROTOCOL Protocol;
    EmulatedAcpiTables *Owner;
  };

 private:
  Platform &P_;
  Interface Interface_{};
  std::vector<InstalledAcpiTable> Tables_;
  UINTN NextKey_ = 1;
  size_t Installs_ = 0;
  size_t Uninstalls_ = 0;
};

// Installs the protocol once per platform (a second call returns the first one).
EmulatedAcpiTables &AddAcpiTables(Platform &P);
EmulatedAcpiTables *AcpiTablesOf(Platform &P);

}  // namespace emu

#endif  // EMU_ACPI_ACPI_TABLES_H
