// The board's own forms: on a board its platform drivers register their HII package lists
// (Main, overclocking, advanced, boot, tool, exit, the network stack, the NVMe drives) and
// answer the setup's configuration requests for their buffer varstores. The loader carries
// the demo board's package lists and plays those drivers: one handle per list with a vendor
// device path and a Config Access protocol that keeps each buffer varstore in the UEFI
// variable of its name and GUID, and each element of a name/value varstore (its value text
// as the configuration spells it) in the UEFI variable of the element's name under the
// store's GUID (an absent variable is EFI_NOT_FOUND, so the setup takes the defaults), then
// registers the list with the firmware's HII database.
#ifndef FIRMWARE_LOADER_BOARD_FORMS_H
#define FIRMWARE_LOADER_BOARD_FORMS_H

#include "efi/Uefi.h"

// Registers every package list of the board; reports "board forms: N package lists".
// EFI_SUCCESS, or the first failure (the lists before it stay registered).
EFI_STATUS RegisterBoardForms(VOID);

// The varstore a configuration string's header names ("GUID=<32 hex>&NAME=<4 hex per
// character>&PATH=..."): its GUID and its name (at most NameChars characters with the
// terminator). FALSE when the header is malformed or the name does not fit.
BOOLEAN ParseConfigHeader(const CHAR16 *Config, EFI_GUID *Guid, CHAR16 *Name, UINTN NameChars);

#endif  // FIRMWARE_LOADER_BOARD_FORMS_H
