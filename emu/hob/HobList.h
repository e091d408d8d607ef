// The HOB list the PEI phase hands over: the hand-off HOB (with the boot mode), optional
// UEFI capsule HOBs, and the end HOB, published as the configuration table with the HOB
// list GUID.
#ifndef EMU_HOB_HOB_LIST_H
#define EMU_HOB_HOB_LIST_H

#include <vector>

#include "efi/Uefi.h"
#include "emu/Platform.h"

namespace emu {

// Builds (or rebuilds) the HOB list with this boot mode and these capsules ({address,
// length} each) and installs it as the configuration table. Returns the list's address.
const VOID *InstallHobList(Platform &P, UINT32 BootMode,
                           const std::vector<std::pair<UINT64, UINT64>> &Capsules = {});

}  // namespace emu

#endif  // EMU_HOB_HOB_LIST_H
