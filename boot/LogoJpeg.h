// The boot logo's entry point into the system's JPEG decoder. The decoder's core and this
// logo build live with the graphical setup's pictures (gui/core/JpegDecode.cpp); the boot
// side, which sits below the GUI, reaches it only through this declaration.
#ifndef BOOT_LOGO_JPEG_H
#define BOOT_LOGO_JPEG_H

#include "efi/Uefi.h"
#include "efi/Protocol/GraphicsOutput.h"

// Decodes Data (Size bytes) into Width x Height Graphics Output pixels, row 0 at
// the top, reserved bytes 0. When *Blt is null a buffer is allocated from the pool and it
// and its size are stored through Blt and BltSize; a caller's buffer must hold at least
// Width x Height x 4 bytes (otherwise the needed size is stored in *BltSize and
// EFI_BUFFER_TOO_SMALL returned; the caller's buffer is never freed). *FrameWidth receives
// the frame's width and *Width the width of the rows handed out (the same: rows are packed).
// EFI_INVALID_PARAMETER for a missing pointer, EFI_UNSUPPORTED for a refused file,
// EFI_OUT_OF_RESOURCES when memory runs out; on failure a buffer this function allocated
// is freed and *Blt is left null.
[[nodiscard]] EFI_STATUS DecodeJpegToBlt(const VOID *Data, UINTN Size, EFI_GRAPHICS_OUTPUT_BLT_PIXEL **Blt,
                                         UINTN *BltSize, UINTN *Height, UINTN *FrameWidth, UINTN *Width);

#endif  // BOOT_LOGO_JPEG_H
