// The two small graphics primitives of the GUI core: the offscreen canvas that every view
// with content of its own keeps as its cache, and BoxBlur21, the fixed 21-pixel box blur
// that makes the frosted background behind views with blur behind set.
#ifndef GUI_CORE_OFFSCREEN_CANVAS_H
#define GUI_CORE_OFFSCREEN_CANVAS_H

#include "efi/Uefi.h"
#include "gui/core/gfx/Gfx.h"

// A canvas drawing into its own Width x Height ARGB bitmap. Views draw into Canvas and
// handlers that write pixels directly use PixelBuffer (premultiplied words, Width per row,
// bracketed by GfxBitmapLockPixels / GfxBitmapUnlockPixels on Bitmap).
//
// Only the pixels within Content are defined; every pixel outside it stands for Background
// (transparent black but for a view drawn onto its opaque background). A canvas drawn with
// a lazy erase leaves the pixels outside Content as they were (from an earlier drawing, or
// as the pool gave them) unless OutsideFilled says they hold Background: a reader that reads
// beyond Content calls FillOutside first.
class COffscreenCanvas {
 public:
  GfxCanvas Canvas;
  GfxBitmap Bitmap;
  UINT32 *PixelBuffer;  // Width * Height * 4 bytes, owned
  INT32 Width;
  INT32 Height;
  GfxIRect Content;       // the defined part
  GfxColor Background;    // what the pixels outside Content stand for
  BOOLEAN OutsideFilled;  // the pixels outside Content hold Background

  // A new canvas erased to transparent black, Content the whole (with Erased FALSE its pixels
  // are left as the pool gives them and Content is empty, for a caller that writes pixels
  // before anything reads them); NULL for a width or height <= 0 (or too large) or without
  // memory.
  static COffscreenCanvas *Create(INT32 Width, INT32 Height, BOOLEAN Erased = TRUE);
  // Sets the pixels outside Content to Background (once: then OutsideFilled), so that all
  // may be read.
  VOID FillOutside();
  // Erases the whole canvas to transparent black (only Content when the rest is clear
  // already); Content becomes the whole.
  VOID EraseAll();
  // Drawing afresh onto Color: Begin starts the canvas's lazy erase to it
  // (GfxCanvasBeginLazyErase); End closes it and makes what it erased the new Content (empty
  // when nothing was drawn), and Color the Background.
  VOID BeginLazyErase(GfxColor Color);
  VOID EndLazyErase();
  // Frees the pixels, the bitmap and the canvas, then the object; *Canvas becomes NULL.
  static VOID Destroy(COffscreenCanvas **Canvas);
};

// Blurs the bitmap's pixels in place with a 21 x 21 box (horizontal pass, then vertical),
// edges clamped; the result is opaque everywhere. Radius is accepted for the callers' sake
// and always taken as 10. Width and Height are clipped to the bitmap. The work arrays are
// allocated on first use and kept for later calls (grown when a larger size comes); FALSE
// without memory (the pixels are then unchanged).
BOOLEAN BoxBlur21(GfxBitmap *Framebuffer, INT32 Radius, INT32 Width, INT32 Height);

// Frees the blur's kept work arrays.
VOID BoxBlur21ResetGlobals(VOID);

#endif  // GUI_CORE_OFFSCREEN_CANVAS_H
