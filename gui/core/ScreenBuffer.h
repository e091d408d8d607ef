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
  UINT32 Width;   // the current mode's resolution (re-read by RefreshMode)
  UINT32 Height;
  UINT32 *Saved;  // SavedWidth x SavedHeight pixels, or null
  UINT32 SavedWidth;
  UINT32 SavedHeight;

  // Takes the interface and the size of its current mode (a null interface clears them).
  VOID SetGraphicsOutput(EFI_GRAPHICS_OUTPUT_PROTOCOL *Interface);
  // Reads the interface's current mode again (a boot from setup may have switched modes);
  // TRUE when a mode of positive size is known afterwards.
  BOOLEAN RefreshMode();
  // Frees an earlier copy and reads the whole screen of the current mode into a new one;
  // with no memory (or no interface) the saved screen stays null.
  VOID SaveScreen();
  // Writes the saved copy to the screen (it is kept), clipped to the current mode when
  // the mode changed since; nothing without one.
  VOID RestoreScreen();
  // Copies each rectangle of the framebuffer to the same place on the screen with one Blt.
  // The framebuffer gives the row stride (its RowBytes) and the area that may be read;
  // edges are widened to whole pixels and clipped to both the framebuffer and the current
  // mode; empty rectangles are skipped. Nothing for a count of 0 or less.
  VOID FlushRects(INT32 Count, const GfxRect *Rects, const GfxBitmap *Framebuffer);
};

// The singleton, created zero-filled on first use (null only when the pool is exhausted).
CScreenBuffer *GetScreenBuffer(VOID);

// Frees the saved screen and the singleton.
VOID ScreenBufferResetGlobals(VOID);

#endif  // GUI_CORE_SCREEN_BUFFER_H
