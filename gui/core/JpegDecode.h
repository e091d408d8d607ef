// The system's own baseline JPEG decoder, one core in two builds:
//  - the logo build (DecodeJpegToBlt): boot-time logos into Graphics Output pixels, memory
//    from the boot-services pool;
//  - the graphics-library build (CJpegDecoder in gui/core/JpegImageDecoder.h): pictures of
//    the graphical setup into opaque 32-bit ARGB bitmaps, memory from the C heap.
//
// One kind of file is decoded: a sequential Huffman-coded frame (SOF0) of three 8-bit
// components Y, Cb, Cr in one interleaved scan, chroma sampled 1 x 1 and Y 1 x 1 or 2 x 2,
// with 8-bit quantisation tables. Everything else (progressive, arithmetic, lossless,
// 12-bit, grey, CMYK, 4:2:2 and other samplings) is refused with an error.
//
// A JPEG file is outside input (logos from flash, pictures from USB drives): every segment length, component count, sampling factor,
// table selector and table size is checked before use, frames are capped at
// JPEG_DECODE_MAX_DIMENSION on each side, and nothing is read outside [Data, Data + Size).
#ifndef GUI_CORE_JPEG_DECODE_H
#define GUI_CORE_JPEG_DECODE_H

#include "efi/Uefi.h"
#include "efi/Protocol/GraphicsOutput.h"
#include "boot/LogoJpeg.h"

// Largest accepted frame width and height.
#define JPEG_DECODE_MAX_DIMENSION 8192

// Lookahead bits of the Huffman fast table.
#define JPEG_HUFFMAN_FAST_BITS 9

enum JpegBuild : UINT8 {
  JpegBuildLogo = 0,     // requires SOF0; DRI honoured (restart markers resynchronise)
  JpegBuildLibrary = 1,  // also requires a JFIF APP0 segment; refuses DRI
};

// Canonical Huffman table: a fast table over the first JPEG_HUFFMAN_FAST_BITS bits
// ((length << 8) | symbol, 0 when the code is longer) and the per-length limits.
struct JpegHuffmanTable {
  BOOLEAN Defined;
  UINT8 LastSymbol;     // index of the last symbol
  UINT16 Fast[1 << JPEG_HUFFMAN_FAST_BITS];
  INT32 MaxCode[17];    // largest code of each length, -1 when none
  INT32 ValueOffset[17];
  UINT8 Symbols[256];
};

// The whole decoder state; the caller provides it (zero-filled), so decoding is re-entrant.
struct JpegDecoder {
  const UINT8 *Data;
  UINTN Size;
  JpegBuild Build;
  // Frame.
  UINT32 Width;
  UINT32 Height;
  UINT8 ComponentId[3];
  UINT8 Sampling[3];    // high nibble horizontal, low nibble vertical
  UINT8 QuantSelect[3];
  UINT8 DcSelect[3];
  UINT8 AcSelect[3];
  UINT16 RestartInterval;
  BOOLEAN SeenFrame;
  BOOLEAN SeenJfif;
  // Tables: quantisation values in stored (zig-zag) order.
  BOOLEAN QuantDefined[4];
  UINT16 Quant[4][64];
  JpegHuffmanTable Dc[4];
  JpegHuffmanTable Ac[4];
  // Entropy-coded data.
  UINTN ScanStart;
  // Bit reader.
  UINTN Position;
  UINT64 Bits;
  INT32 BitCount;
  UINT32 PadBits;       // zero bits supplied past a marker or the end of the data
  BOOLEAN AtMarker;
  INT32 Prediction[3];
};

// Walks the markers of Data (Size bytes) and fills Decoder's frame, tables and scan start.
// EFI_UNSUPPORTED for a file this decoder refuses (wrong start, a refused marker, a missing
// SOF0, SOS or (library build) JFIF segment, a segment or table running past its bounds, a
// scan selecting an undefined table, an unsupported frame or scan); EFI_INVALID_PARAMETER
// for a missing pointer.
//
// The logo build walks segment by segment: each marker must follow the previous segment
// directly. The library build's walk (JpegParseMarkers with JpegBuildLibrary) goes byte by
// byte between segments, so fill bytes (runs of 0xFF) before a marker and stray bytes are
// passed over; with JpegBuildLogo it is the logo walk.
[[nodiscard]] EFI_STATUS LogoJpegParseMarkers(JpegDecoder *Decoder, const UINT8 *Data, UINTN Size);
[[nodiscard]] EFI_STATUS JpegParseMarkers(JpegDecoder *Decoder, const UINT8 *Data, UINTN Size, JpegBuild Build);

// Decodes the scan parsed by JpegParseMarkers into Pixels: Rows rows of RowPixels 32-bit
// pixels each, row i starting at Pixels + i * Stride (in pixels). Each pixel is
// Red << 16 | Green << 8 | Blue | AlphaBits (AlphaBits 0 gives Graphics Output pixels,
// 0xFF000000 opaque ARGB). Only pixels inside the frame and inside RowPixels x Rows are
// written; the caller clears the buffer. Corrupt or truncated coded data ends decoding
// early (the rest stays as cleared) and still returns EFI_SUCCESS.
[[nodiscard]] EFI_STATUS JpegDecodeImage(JpegDecoder *Decoder, UINT32 *Pixels, UINTN Stride, UINT32 RowPixels,
                                         UINT32 Rows, UINT32 AlphaBits);

// The 8-point inverse transform over Samples[0], Samples[Step], ... Samples[7 * Step]
// (14-bit fixed point; the result is scaled by 1/2).
VOID JpegInverseDct(INT16 *Samples, UINTN Step);

// Converts one sample (Cb and Cr centred on 0) to Red << 16 | Green << 8 | Blue.
UINT32 JpegYCbCrToRgb(INT32 Y, INT32 Cb, INT32 Cr);

// The logo build, DecodeJpegToBlt, is declared in boot/LogoJpeg.h (the boot logo calls it).

#endif  // GUI_CORE_JPEG_DECODE_H
