// EFI_ACPI_TABLE_PROTOCOL: installs and removes ACPI tables (the platform copies the table
// and keeps its checksum).
#ifndef EFI_PROTOCOL_ACPI_TABLE_H
#define EFI_PROTOCOL_ACPI_TABLE_H

#include "efi/Uefi.h"

#pragma pack(push, 1)
// The header every ACPI description table begins with.
struct EFI_ACPI_DESCRIPTION_HEADER {
  UINT32 Signature;
  UINT32 Length;
  UINT8  Revision;
  UINT8  Checksum;
  UINT8  OemId[6];
  UINT64 OemTableId;
  UINT32 OemRevision;
  UINT32 CreatorId;
  UINT32 CreatorRevision;
};
#pragma pack(pop)
static_assert(sizeof(EFI_ACPI_DESCRIPTION_HEADER) == 36, "ACPI table header");

struct EFI_ACPI_TABLE_PROTOCOL {
  // Copies the table (Length bytes of AcpiTableBuffer); *TableKey receives the key that
  // removes it again.
  EFI_STATUS (EFIAPI *InstallAcpiTable)(EFI_ACPI_TABLE_PROTOCOL *This, const VOID *AcpiTableBuffer,
                                        UINTN AcpiTableBufferSize, UINTN *TableKey);
  EFI_STATUS (EFIAPI *UninstallAcpiTable)(EFI_ACPI_TABLE_PROTOCOL *This, UINTN TableKey);
};
static_assert(sizeof(EFI_ACPI_TABLE_PROTOCOL) == 16, "ACPI table members");

#endif  // EFI_PROTOCOL_ACPI_TABLE_H
