// The emulated ACPI Table protocol and HOB list, read the way the driver reads them.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "efi/Guids.h"
#include "efi/Pi/Hob.h"
#include "efi/Protocol/AcpiTable.h"
#include "emu/acpi/AcpiTables.h"
#include "emu/hob/HobList.h"
#include "setup_model/HelperLib.h"
#include "tests/common/PlatformTest.h"

namespace {

// Two independent tests use the emulated firmware through the interfaces a driver calls. The first
// installs one ACPI table through the located protocol, inspects the stored copy through the
// emulator's own object, then tries a wrong length and a second removal. The second publishes a
// HOB list as a configuration table and walks it from the hand-off entry to the capsule entries.
class BootPlatformDevicesTest : public PlatformTest {};

TEST_F(BootPlatformDevicesTest, AnInstalledAcpiTableIsCopiedWithItsChecksumAndRemovedByItsKey) {
  emu::EmulatedAcpiTables &Tables = emu::AddAcpiTables(P());
  EFI_ACPI_TABLE_PROTOCOL *Protocol = nullptr;
  ASSERT_EQ(BS()->LocateProtocol(&gEfiAcpiTableProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Protocol)),
            EFI_SUCCESS);
  // The bytes set here add up to 360, which is 104 modulo 256, so the stored copy can sum to zero
  // only if the install changed it. Byte 4 is the low byte of the header's little-endian length
  // and must match the buffer size of 56.
  std::vector<UINT8> Bgrt(56, 0);
  std::memcpy(Bgrt.data(), "BGRT", 4);
  Bgrt[4] = 56;
  Bgrt[36] = 1;
  UINTN Key = 0;
  ASSERT_EQ(Protocol->InstallAcpiTable(Protocol, Bgrt.data(), Bgrt.size(), &Key), EFI_SUCCESS);
  const emu::InstalledAcpiTable *Installed = Tables.Find("BGRT");
  ASSERT_NE(Installed, nullptr);
  UINT8 Sum = 0;
  for (UINT8 B : Installed->Bytes) Sum = static_cast<UINT8>(Sum + B);
  EXPECT_EQ(Sum, 0);

  Bgrt[4] = 60;  // a length that disagrees with the buffer
  UINTN Other = 0;
  EXPECT_EQ(Protocol->InstallAcpiTable(Protocol, Bgrt.data(), Bgrt.size(), &Other), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Protocol->UninstallAcpiTable(Protocol, Key), EFI_SUCCESS);
  EXPECT_EQ(Protocol->UninstallAcpiTable(Protocol, Key), EFI_NOT_FOUND);
  EXPECT_EQ(Tables.Find("BGRT"), nullptr);
}

TEST_F(BootPlatformDevicesTest, TheHobListCarriesTheBootModeAndTheCapsules) {
  InitDriverLibrary();
  emu::InstallHobList(P(), BOOT_ON_FLASH_UPDATE, {{0x1000, 0x200}, {0x3000, 0x10}});
  VOID *List = FindConfigTable(&gEfiHobListGuid);
  ASSERT_NE(List, nullptr);
  EFI_HOB_HANDOFF_INFO_TABLE Handoff;
  std::memcpy(&Handoff, List, sizeof(Handoff));
  EXPECT_EQ(Handoff.Header.HobType, EFI_HOB_TYPE_HANDOFF);
  EXPECT_EQ(Handoff.BootMode, static_cast<UINT32>(BOOT_ON_FLASH_UPDATE));

  // Hob is both the starting point and the result: each successful call leaves it on a capsule
  // entry, and the next call continues from there.
  VOID *Hob = List;
  std::vector<UINT64> Bases;
  while (NextCapsuleHob(&Hob) == EFI_SUCCESS) {
    EFI_HOB_UEFI_CAPSULE Capsule;
    std::memcpy(&Capsule, Hob, sizeof(Capsule));
    Bases.push_back(Capsule.BaseAddress);
  }
  EXPECT_EQ(Bases, (std::vector<UINT64>{0x1000, 0x3000}));
}

}  // namespace
