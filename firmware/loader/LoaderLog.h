// The loader's lines: every one starts with "am4smoke: ". ConsoleLine goes through the
// firmware's console output (screen and serial); SerialLine writes to the first serial port
// only, for what the loader reports while the graphical setup owns the screen.
#ifndef FIRMWARE_LOADER_LOADER_LOG_H
#define FIRMWARE_LOADER_LOADER_LOG_H

#include "efi/Uefi.h"

VOID ConsoleLine(const CHAR16 *Format, ...);
VOID SerialLine(const CHAR16 *Format, ...);

// ConsoleLine of an ASCII text (library results).
VOID ConsoleNarrow(const char *Text);

#endif  // FIRMWARE_LOADER_LOADER_LOG_H
