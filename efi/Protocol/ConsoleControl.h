// Console control protocol of the platform: switches the console between text and graphics.
#ifndef EFI_PROTOCOL_CONSOLE_CONTROL_H
#define EFI_PROTOCOL_CONSOLE_CONTROL_H

#include "efi/Uefi.h"

enum ConsoleControlScreenMode : UINT32 {
  ConsoleControlScreenText = 0,
  ConsoleControlScreenGraphics = 1,
  ConsoleControlScreenMaxValue
};

struct ConsoleControlProtocol {
  // Mode is required; GopUgaExists (a graphics device is present) and StdInLocked are optional.
  EFI_STATUS (EFIAPI *GetMode)(ConsoleControlProtocol *This, ConsoleControlScreenMode *Mode, BOOLEAN *GopUgaExists,
                               BOOLEAN *StdInLocked);
  EFI_STATUS (EFIAPI *SetMode)(ConsoleControlProtocol *This, ConsoleControlScreenMode Mode);
  EFI_STATUS (EFIAPI *LockStdIn)(ConsoleControlProtocol *This, CHAR16 *Password);
};

#endif  // EFI_PROTOCOL_CONSOLE_CONTROL_H
