// The emulator's boot-option listing: the Boot#### and Driver#### options as the driver
// numbered them (its own scan, the rebuilt orders and the device indexes).
#ifndef EMU_PROGRAM_OPTION_LISTING_H
#define EMU_PROGRAM_OPTION_LISTING_H

#include <ostream>

#include "efi/Uefi.h"

namespace emu {

// Runs the driver's option scan (the driver's library must be initialised) and writes one
// line per option: "Boot0003  dev 1      active  Windows Boot Manager  HD(Part1,Sig...)...",
// the device index range of legacy groups, then the rebuilt BootOrder and DriverOrder.
// Returns the scan's status.
EFI_STATUS PrintBootOptions(std::ostream &Out);

}  // namespace emu

#endif  // EMU_PROGRAM_OPTION_LISTING_H
