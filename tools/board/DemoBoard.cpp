/*
 * Defines the GUIDs that the board's drivers share and gathers the built drivers in one list,
 * which the first call to DemoBoardDrivers() fills and later calls return by reference.
 */
#include "tools/board/DemoBoard.h"
#include "efi/Guids.h"

#include "tools/board/BoardDrivers.h"

namespace board {

const EFI_GUID kMainFormSetGuid = {0x7B59104A, 0xC00D, 0x4158, {0x87, 0xFF, 0xF0, 0x4D, 0x63, 0x96, 0xA9, 0x15}};
const EFI_GUID kSetupVariableGuid = gSetupVariableGuid;
const EFI_GUID kPasswordVariableGuid = PasswordRecordGuid;
const EFI_GUID kNetworkFormSetGuid = {0x3565B646, 0xF3F4, 0x460C, {0x9D, 0xD8, 0xD8, 0x65, 0xE6, 0xF1, 0xD5, 0x74}};
const EFI_GUID kNvmeFormSetGuid = {0x151D3F98, 0x1688, 0x4021, {0xB9, 0x6E, 0x84, 0xC8, 0x63, 0xE2, 0x17, 0xB9}};
const EFI_GUID kFanRefreshEventGroupGuid = {0x34E826F6, 0xFE21, 0x4B87, {0xA9, 0xAB, 0x32, 0xC1, 0x45, 0x87, 0x19, 0x11}};
const EFI_GUID kCheckboxMarkerGuid = gCheckboxMarkerGuid;

const std::vector<PlatformDriver> &DemoBoardDrivers() {
  // An exception thrown by a builder reaches the caller and leaves the list uninitialized, so the
  // next call builds it again.
  static const std::vector<PlatformDriver> kDrivers = {
      BuildMainSetupDriver(),
      BuildNetworkDriver(),
      BuildNvmeDriver(),
  };
  return kDrivers;
}

}  // namespace board
