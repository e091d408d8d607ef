// What the engine's prompts call of the post screen: they save the graphics screen before
// they draw over it and put it back after. Declared here for the engine; defined by the
// boot side's post screen (boot/PostScreenGraphics.cpp).
#ifndef ENGINE_UI_POST_SCREEN_SAVE_H
#define ENGINE_UI_POST_SCREEN_SAVE_H

#include "efi/Uefi.h"
#include "efi/Protocol/GraphicsOutput.h"

// A copy of the whole screen (a new pool block of *Width x *Height pixels), or null when
// the logo is not shown or there is no Graphics Output.
EFI_GRAPHICS_OUTPUT_BLT_PIXEL *SaveGraphicsScreen(UINTN *Width, UINTN *Height);
// Puts a saved screen back (in the closest mode to its size when that differs) and frees
// it; then, with a console and without the logo, shows the text post screen again.
VOID RestoreGraphicsScreen(EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Buffer, UINTN Width, UINTN Height);

#endif  // ENGINE_UI_POST_SCREEN_SAVE_H
