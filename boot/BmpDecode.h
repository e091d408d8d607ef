// Decoding of Windows BMP images (logos, the prompt image, banner images) into top-down
// buffers of Graphics Output pixels for the post screen.
//
// Uncompressed images of 1, 4, 8 (palette at offset 54), 24 and 32 bits per pixel are
// decoded; rows are stored bottom-up and padded to 4 bytes. An image is outside input:
// every size is computed with checked arithmetic, and nothing is read outside the image's
// bytes (BmpSize, or the file size its header records when the caller passes 0).
#ifndef BOOT_BMP_DECODE_H
#define BOOT_BMP_DECODE_H

#include "efi/Uefi.h"
#include "efi/Protocol/GraphicsOutput.h"

// Fields of the file and information headers that the decoder reads.
#pragma pack(push, 1)
struct BmpImageHeader {
  CHAR8  Signature[2];      // "BM"
  UINT32 FileSize;
  UINT32 Reserved;
  UINT32 PixelDataOffset;   // start of the first (bottom) row
  UINT32 InfoHeaderSize;
  UINT32 Width;
  UINT32 Height;
  UINT16 Planes;
  UINT16 BitsPerPixel;      // 1, 4, 8, 24 or 32
  UINT32 Compression;       // must be 0
  UINT32 ImageSize;
  UINT32 XPixelsPerMeter;
  UINT32 YPixelsPerMeter;
  UINT32 ColorsUsed;
  UINT32 ImportantColors;
};
#pragma pack(pop)
static_assert(sizeof(BmpImageHeader) == 54, "BMP header layout");

// Images of this many pixels or more are refused.
#define BMP_MAX_PIXELS 0x40000000ULL

// Decodes Bmp (BmpSize bytes, the real size of the data: nothing past it is read; a size
// below the header's, 0 included, is refused) into width × height pixels, row 0 at the top; the reserved
// byte of each pixel is not written. When *Blt is null a zero-filled buffer is allocated and
// it and its size are stored through Blt and BltSize; else *BltSize must be at least
// width × height × 4 (otherwise the needed size is stored and EFI_BUFFER_TOO_SMALL returned).
// *Height and *Width receive the size on success.
// EFI_INVALID_PARAMETER for a missing pointer; EFI_UNSUPPORTED for a bad signature, a
// compressed image, an unsupported depth, a zero dimension, 2^30 pixels or more, pixel rows
// or a palette outside the image, or a palette index past the palette; EFI_OUT_OF_RESOURCES
// when the buffer cannot be allocated. On failure a buffer the function allocated is freed
// again and *Blt is left null.
EFI_STATUS DecodeBmpToBlt(const VOID *Bmp, UINTN BmpSize, EFI_GRAPHICS_OUTPUT_BLT_PIXEL **Blt, UINTN *BltSize,
                          UINTN *Height, UINTN *Width);

#endif  // BOOT_BMP_DECODE_H
