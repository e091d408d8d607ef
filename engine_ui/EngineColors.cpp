/*
 * Keeps a writable table of fifteen colour bytes beside a constant copy of its starting values.
 * SetEngineBackgroundColors and RestoreEngineColors work as a pair around a temporary change, with
 * the saved table in the caller's buffer, and EngineColor reads whatever the table holds at that
 * moment.
 */
#include "engine_ui/EngineColors.h"

#include "setup_model/HelperLib.h"

#define BACKGROUND_BITS 0x70

// clang-format off
#define ENGINE_COLORS_AT_LOAD         \
  0x70, 0x08, 0x70, 0x01, 0x70,       \
  0x0F, 0x70, 0x01, 0x70, 0x0F,       \
  0x01, 0x10, 0x0F, 0x0F, 0x10
// clang-format on

const UINT8 EngineColorDefaults[ENGINE_COLOR_COUNT] = {ENGINE_COLORS_AT_LOAD};

// Positions 1, 3, 5, 7, 9, 12 and 15.
static const BOOLEAN BackgroundEntries[ENGINE_COLOR_COUNT] = {
    TRUE, FALSE, TRUE, FALSE, TRUE, FALSE, TRUE, FALSE, TRUE, FALSE, FALSE, TRUE, FALSE, FALSE, TRUE,
};

struct EngineColorsState {
  UINT8 Table[ENGINE_COLOR_COUNT];
};

static EngineColorsState Colors = {{ENGINE_COLORS_AT_LOAD}};

BOOLEAN IsEngineBackgroundColor(UINTN Index) { return Index < ENGINE_COLOR_COUNT && BackgroundEntries[Index]; }

UINT8 EngineColor(UINTN Index) { return Index < ENGINE_COLOR_COUNT ? Colors.Table[Index] : 0; }

VOID SetEngineBackgroundColors(UINT8 Background, UINT8 Saved[ENGINE_COLOR_COUNT]) {
  // The copy must come before the loop, or Saved would hold the new backgrounds.
  CopyBytes(Saved, Colors.Table, ENGINE_COLOR_COUNT);
  for (UINTN Index = 0; Index < ENGINE_COLOR_COUNT; Index++) {
    if (BackgroundEntries[Index]) {
      // Foreground bits are dropped: 0x1F is stored as 0x10.
      Colors.Table[Index] = (UINT8)(Background & BACKGROUND_BITS);
    }
  }
}

VOID RestoreEngineColors(const UINT8 Saved[ENGINE_COLOR_COUNT]) { CopyBytes(Colors.Table, Saved, ENGINE_COLOR_COUNT); }

VOID EngineColorsResetGlobals(VOID) { CopyBytes(Colors.Table, EngineColorDefaults, ENGINE_COLOR_COUNT); }
