// The engine's fifteen text colours: the table the default member of the colour hook hands
// out (EFI text attributes: foreground in bits 0-3, background in bits 4-6). It lives with
// the engine objects because the text page changes it for a moment: while a frame is filled,
// every background entry takes the frame's background, so that the controls the frame makes
// take their background from the frame.
#ifndef ENGINE_UI_ENGINE_COLORS_H
#define ENGINE_UI_ENGINE_COLORS_H

#include "efi/Uefi.h"

#define ENGINE_COLOR_COUNT 15

// The load-time table, by position 1-15 at index 0-14.
extern const UINT8 EngineColorDefaults[ENGINE_COLOR_COUNT];
// Whether the entry at Index holds a background (positions 1, 3, 5, 7, 9, 12 and 15).
BOOLEAN IsEngineBackgroundColor(UINTN Index);

// The colour at Index as the table holds it now (0 past the table).
UINT8 EngineColor(UINTN Index);
// Copies the table into Saved, then gives every background entry Background (bits 4-6).
VOID SetEngineBackgroundColors(UINT8 Background, UINT8 Saved[ENGINE_COLOR_COUNT]);
// Puts back a table saved by SetEngineBackgroundColors.
VOID RestoreEngineColors(const UINT8 Saved[ENGINE_COLOR_COUNT]);

// The table as at load.
VOID EngineColorsResetGlobals(VOID);

#endif  // ENGINE_UI_ENGINE_COLORS_H
