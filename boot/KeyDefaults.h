// The default members of the key-map, pointer-map and colour hooks: what a key or a pointer
// event means to the engine, and the engine's fifteen text colours.
#ifndef BOOT_KEY_DEFAULTS_H
#define BOOT_KEY_DEFAULTS_H

#include "efi/Uefi.h"
#include "engine_ui/EngineColors.h"
#include "setup_model/InputTypes.h"

// One row of the key-to-action table (12 bytes).
#pragma pack(push, 1)
struct KeyActionRow {
  UINT8 Action;        // ActionCode
  UINT8 Zero1;
  CHAR16 UnicodeChar;
  UINT16 ScanCode;
  UINT16 Zero2;
  UINT32 ShiftPattern;  // matched with MatchKeyShiftState
};
#pragma pack(pop)
static_assert(sizeof(KeyActionRow) == 12, "key action row layout");

#define KEY_ACTION_ROWS 18
extern const KeyActionRow KeyActionMap[KEY_ACTION_ROWS];


// The first row of KeyActionMap whose character, scan code and shift pattern match the key;
// else 14 for a letter, 15 for a digit, 0 for anything else (and for null).
ActionCode MapKeyToActionDefault(KeyStroke *Key);
// Pointer action kind 1 -> 13 (abort), 2 -> 20 (click), 4 -> 9 (select), 6 -> 21 (drag),
// 9 -> 22 (other); anything else and null give 0.
ActionCode MapPointerToActionDefault(PointerPayload *Pointer);
// Writes the engine's colour (engine_ui/EngineColors.h) of each position whose pointer is not
// null; EFI_SUCCESS.
EFI_STATUS GetEngineColorsDefault(UINT8 *C1, UINT8 *C2, UINT8 *C3, UINT8 *C4, UINT8 *C5, UINT8 *C6, UINT8 *C7,
                                  UINT8 *C8, UINT8 *C9, UINT8 *C10, UINT8 *C11, UINT8 *C12, UINT8 *C13, UINT8 *C14,
                                  UINT8 *C15);

#endif  // BOOT_KEY_DEFAULTS_H
