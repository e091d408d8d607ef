// BMP decoding for the GUI's image cache: the kinds of BMP file that graphics libraries read.
//
// Headers: the OS/2 1.x core header (12 bytes, 3-byte palette entries), the OS/2 2.x header
// (16 to 64 bytes), and the Windows information headers of 40, 52, 56, 108 (v4) and 124 (v5)
// bytes; the palette follows the header (and the 40-byte header's masks, when it has them).
// Depths 1, 4 and 8 (palette), 16 (5-5-5 unless masks say otherwise), 24 and 32; RLE8 and
// RLE4 compression (a run that overruns a row is clipped at the row's end, as real writers
// produce; pixels the stream never reaches stay transparent); bit-field masks for 16 and 32
// bits; negative heights for rows stored top row first.
//
// Every length and offset of the file is checked before it is read; a header that does not
// fit, a size that overflows, a picture larger than GUI_BMP_MAX_PIXELS or pixel data that
// ends early refuses the file with EFI_UNSUPPORTED.
#ifndef GUI_CORE_GUI_BMP_DECODE_H
#define GUI_CORE_GUI_BMP_DECODE_H

#include "efi/Uefi.h"

// Largest picture decoded (pixels), so that a hostile header cannot ask for gigabytes.
#define GUI_BMP_MAX_PIXELS (4096u * 4096u)

// The decoded picture: Width x Height unpremultiplied ARGB words, top row first, in a pool
// block the caller frees (FreeAndNull). Opaque is TRUE when every pixel is opaque: FALSE for
// files with an alpha mask and for RLE files (whose skipped pixels are transparent).
struct GuiBmpPicture {
  UINT32 *Argb;
  UINT32 Width;
  UINT32 Height;
  BOOLEAN Opaque;
};

// EFI_SUCCESS with *Picture filled; EFI_INVALID_PARAMETER for NULL arguments; EFI_UNSUPPORTED
// for data that is not a BMP this decoder reads (Picture is then zeroed);
// EFI_OUT_OF_RESOURCES without pool memory.
[[nodiscard]] EFI_STATUS GuiBmpDecode(const UINT8 *Data, UINTN Size, GuiBmpPicture *Picture);

#endif  // GUI_CORE_GUI_BMP_DECODE_H
