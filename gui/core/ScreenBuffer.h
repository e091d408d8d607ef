// The screen buffer: the Graphics Output interface the GUI draws to, the copy of
// framebuffer rectangles to the screen, and the saved whole screen around text-mode
// interludes (the boot menu, booting an option from setup).
#ifndef GUI_CORE_SCREEN_BUFFER_H
#define GUI_CORE_SCREEN_BUFFER_H

#include "efi/Uefi.h"
#include "efi/Protocol/GraphicsOutput.h"
#include "gui/core/gfx/Gfx.h"

class CScreenBuffer {
 public:
  EFI_GRAPHICS_OUTPUT_PROTOCOL *Gop;
  UINT32 Width;
  UINT32 Height;
  UINT32 *Saved;  // Width x Height pixels, or null

  // Takes the interface and the size of its current mode (a null interface clears them).
  VOID SetGraphicsOutput(EFI_GRAPHICS_OUTPUT_PROTOCOL *Interface);
  // Frees an earlier copy and reads the whole screen into a new one; with no memory (or no
  // interface) the saved screen stays null.
  VOID SaveScreen();
  // Writes the saved copy to the whole screen (it is kept); nothing without one.
  VOID RestoreScreen();
  // Copies each rectangle of the framebuffer (Width pixels per row) to the same place on
  // the screen with one Blt. Edges are widened to whole pixels and clipped to the screen;
  // empty rectangles are skipped. Nothing for a count of 0 or less.
  VOID FlushRects(INT32 Count, const GfxRect *Rects, UINT32 *Pixels);
};

// The singleton, created zero-filled on first use (null only when the pool is exhausted).
CScreenBuffer *GetScreenBuffer(VOID);

// Frees the saved screen and the singleton.
VOID ScreenBufferResetGlobals(VOID);

#endif  // GUI_CORE_SCREEN_BUFFER_H
