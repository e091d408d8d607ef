// The platform's boot manager in the emulator: once the drivers are connected it calls the
// boot-time manager protocol's handshake and logs what the handshake did.
#ifndef EMU_BOARD_BOOT_RUN_H
#define EMU_BOARD_BOOT_RUN_H

#include <ostream>
#include <string>

#include "efi/Uefi.h"

namespace emu {

class Platform;

// The demo board's boot disk: a SATA disk whose volume is the host folder Folder (created
// when missing) holding the demo operating system's loader "\EFI\DEMO\DEMOOS.EFI"; when
// the variable store has no "BootOrder" yet, also "Boot0000" ("Demo OS") and "BootOrder"
// 0000 naming it. Once started, the demo loader takes the machine over: the run ends there.
// Returns false (Error says why) when the disk cannot be made.
bool AddDemoBootDisk(Platform &P, const std::string &Folder, std::string *Error);

// Calls the handshake of the installed boot-time manager protocol and writes to Out, in
// order: the handshake's decision (setup or boot), every boot attempt (the option number
// in BootCurrent, the image loads and starts, legacy boots, their status codes), setup
// entries, and how the run ended (the handshake's status, a reset, or a booted operating
// system that took the machine over). Returns the
// handshake's status (EFI_NOT_FOUND without the protocol; EFI_ABORTED after a reset).
EFI_STATUS RunBootManager(Platform &P, std::ostream &Out);

// True once the driver reported the setup-entry progress code (0x03050007): setup runs.
bool SetupEntered(const Platform &P);

}  // namespace emu

#endif  // EMU_BOARD_BOOT_RUN_H
