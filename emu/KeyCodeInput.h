// The platform's key-code input protocol on an emulated text console: laid out like Simple
// Text Input Ex, reading the same key queue as the console's ConIn, and delivering the
// 20-byte key record with the EFI_KEY position code.
#ifndef EMU_KEY_CODE_INPUT_H
#define EMU_KEY_CODE_INPUT_H

#include "efi/Uefi.h"
#include "efi/Protocol/KeyCodeInput.h"

namespace emu {

class Platform;
class TextConsole;

// Installs the protocol on the console's input handle (its Handle()); the interface lives
// as long as the console. Returns the interface (null when the install failed).
KEY_CODE_INPUT_PROTOCOL *InstallKeyCodeInput(Platform &Owner, TextConsole &Console);

// The EFI_KEY position code the protocol reports for a key (0 where the emulator has none).
UINT32 EfiKeyPositionOf(const EFI_KEY_DATA &Key);

}  // namespace emu

#endif  // EMU_KEY_CODE_INPUT_H
