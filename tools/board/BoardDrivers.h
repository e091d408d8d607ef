// The builders of the demo board's drivers (one file each).
#ifndef TOOLS_BOARD_BOARDDRIVERS_H
#define TOOLS_BOARD_BOARDDRIVERS_H

#include "tools/board/DemoBoard.h"

namespace board {

PlatformDriver BuildMainSetupDriver();  // the main setup formset: the top-level tabs
PlatformDriver BuildNetworkDriver();    // network stack settings in a name/value store
PlatformDriver BuildNvmeDriver();       // NVMe drive information and settings

// Device-path GUIDs of the drivers.
extern const EFI_GUID kMainSetupDeviceGuid;
extern const EFI_GUID kNetworkDeviceGuid;
extern const EFI_GUID kNvmeDeviceGuid;

}  // namespace board

#endif  // TOOLS_BOARD_BOARDDRIVERS_H
