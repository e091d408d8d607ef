// Names of GUIDs and status codes for the call log and the emulator program's report.
#ifndef EMU_NAMES_H
#define EMU_NAMES_H

#include <string>

#include "efi/Uefi.h"

namespace emu {

// "8BE4DF61-93CA-11D2-AA0D-00E098032B8C"
std::string GuidText(const EFI_GUID &Guid);
// The name of a GUID of efi/Guids.h (or one added with AddGuidName), else its text.
std::string GuidName(const EFI_GUID &Guid);
void AddGuidName(const EFI_GUID &Guid, const std::string &Name);
// "EFI_NOT_FOUND", or "0x..." for a value without a name.
std::string StatusName(EFI_STATUS Status);

}  // namespace emu

#endif  // EMU_NAMES_H
