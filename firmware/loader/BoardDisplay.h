// The board's display as the driver sees it: a monitor offers a few modes, not the long list
// of a virtual graphics card. BoardDisplay puts a filter in place of the firmware's Graphics
// Output interface (ReinstallProtocolInterface, so the consoles bound to it take the filter)
// that offers the firmware's current mode and the listed sizes, in the firmware's order,
// numbered from 0; drawing goes straight to the firmware's interface.
#ifndef FIRMWARE_LOADER_BOARD_DISPLAY_H
#define FIRMWARE_LOADER_BOARD_DISPLAY_H

#include "efi/Uefi.h"

struct DisplaySize {
  UINT32 Width;
  UINT32 Height;
};

// Offers the current mode and the modes of Sizes (Count of them). Reports
// "display offers: WxH, ..." and returns the reinstall's status.
EFI_STATUS InstallBoardDisplay(const DisplaySize *Sizes, UINTN Count);

#endif  // FIRMWARE_LOADER_BOARD_DISPLAY_H
