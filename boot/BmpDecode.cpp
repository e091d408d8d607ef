// BMP to BLT decoding: header checks, checked sizes, palette and direct-colour rows.
#include "boot/BmpDecode.h"

#include "setup_model/HelperLib.h"

#define BMP_PALETTE_OFFSET 54U

// What the checks established about one image.
struct BmpLayout {
  const UINT8 *Bytes;
  UINTN Width;
  UINTN Height;
  UINTN BitsPerPixel;
  UINTN PixelDataOffset;
  UINTN RowStride;        // bytes from one stored row to the next (padded to 4)
  UINTN PaletteEntries;   // entries of the palette inside the image (palette depths)
  UINTN PaletteOffset;    // where the palette starts: right behind the information header
};

static BOOLEAN IsSupportedDepth(UINTN Bits) {
  return Bits == 1 || Bits == 4 || Bits == 8 || Bits == 24 || Bits == 32;
}

// Checks the header against the image's Bound bytes and fills the layout.
static EFI_STATUS CheckBmpLayout(const UINT8 *Bytes, UINTN BmpSize, BmpLayout *Layout, UINTN *PixelCount) {
  if (BmpSize < sizeof(BmpImageHeader)) {
    return EFI_UNSUPPORTED;
  }
  BmpImageHeader Header;
  CopyBytes(&Header, Bytes, sizeof(Header));
  UINTN Bound = BmpSize;
  if (Header.Signature[0] != 'B' || Header.Signature[1] != 'M' || Header.Compression != 0) {
    return EFI_UNSUPPORTED;
  }
  if (!IsSupportedDepth(Header.BitsPerPixel) || Header.Width == 0 || Header.Height == 0) {
    return EFI_UNSUPPORTED;
  }
  UINTN Pixels = 0;
  if (!SafeMulUintn(Header.Width, Header.Height, &Pixels) || Pixels >= BMP_MAX_PIXELS) {
    return EFI_UNSUPPORTED;
  }
  // Row bytes, padded stride, and the last row's end (its padding may be missing).
  UINTN RowBits = 0;
  UINTN LastRowStart = 0;
  UINTN End = 0;
  if (!SafeMulUintn(Header.Width, Header.BitsPerPixel, &RowBits)) {
    return EFI_UNSUPPORTED;
  }
  UINTN RowBytes = (RowBits + 7) / 8;
  UINTN Stride = ((RowBits + 31) / 32) * 4;
  if (!SafeMulUintn(Stride, (UINTN)Header.Height - 1, &LastRowStart) ||
      !SafeAddUintn(LastRowStart, Header.PixelDataOffset, &LastRowStart) ||
      !SafeAddUintn(LastRowStart, RowBytes, &End) || End > Bound) {
    return EFI_UNSUPPORTED;
  }
  // The palette follows the information header: at 54 for the 40-byte header, further on
  // for the larger (version 4 and 5) headers.
  UINTN PaletteStart = BMP_PALETTE_OFFSET;
  if (Header.InfoHeaderSize > 40 && !SafeAddUintn(14, Header.InfoHeaderSize, &PaletteStart)) {
    return EFI_UNSUPPORTED;
  }
  UINTN Entries = 0;
  if (Header.BitsPerPixel <= 8) {
    UINTN PaletteEnd = Header.PixelDataOffset < Bound ? Header.PixelDataOffset : Bound;
    if (PaletteEnd > PaletteStart) {
      Entries = (PaletteEnd - PaletteStart) / 4;
    }
    UINTN DepthEntries = (UINTN)1 << Header.BitsPerPixel;
    if (Entries > DepthEntries) {
      Entries = DepthEntries;
    }
  }
  Layout->Bytes = Bytes;
  Layout->Width = Header.Width;
  Layout->Height = Header.Height;
  Layout->BitsPerPixel = Header.BitsPerPixel;
  Layout->PixelDataOffset = Header.PixelDataOffset;
  Layout->RowStride = Stride;
  Layout->PaletteEntries = Entries;
  Layout->PaletteOffset = PaletteStart;
  *PixelCount = Pixels;
  return EFI_SUCCESS;
}

// The palette index of pixel X of a stored row of 1, 4 or 8 bits.
static UINTN PaletteIndexAt(const UINT8 *Row, UINTN X, UINTN Bits) {
  switch (Bits) {
    case 1:
      return (Row[X >> 3] >> (7 - (X & 7))) & 1;
    case 4:
      return (X & 1) ? (Row[X >> 1] & 0x0F) : (Row[X >> 1] >> 4);
    default:
      return Row[X];
  }
}

// Decodes one stored row into the output row Out. EFI_UNSUPPORTED for a palette index past
// the palette.
static EFI_STATUS DecodeRow(const BmpLayout *Layout, const UINT8 *Row, EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Out) {
  const UINT8 *Palette = Layout->Bytes + Layout->PaletteOffset;
  for (UINTN X = 0; X < Layout->Width; X++) {
    const UINT8 *Color;  // blue, green, red
    if (Layout->BitsPerPixel <= 8) {
      UINTN Index = PaletteIndexAt(Row, X, Layout->BitsPerPixel);
      if (Index >= Layout->PaletteEntries) {
        return EFI_UNSUPPORTED;
      }
      Color = Palette + Index * 4;
    } else {
      Color = Row + X * (Layout->BitsPerPixel / 8);
    }
    Out[X].Blue = Color[0];
    Out[X].Green = Color[1];
    Out[X].Red = Color[2];
  }
  return EFI_SUCCESS;
}

EFI_STATUS DecodeBmpToBlt(const VOID *Bmp, UINTN BmpSize, EFI_GRAPHICS_OUTPUT_BLT_PIXEL **Blt, UINTN *BltSize,
                          UINTN *Height, UINTN *Width) {
  if (Bmp == NULL || Blt == NULL || BltSize == NULL || Height == NULL || Width == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  BmpLayout Layout;
  UINTN Pixels = 0;
  EFI_STATUS Status = CheckBmpLayout((const UINT8 *)Bmp, BmpSize, &Layout, &Pixels);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  UINTN Needed = Pixels * sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL);  // below 2^32: pixels < 2^30
  BOOLEAN Allocated = FALSE;
  if (*Blt == NULL) {
    *Blt = (EFI_GRAPHICS_OUTPUT_BLT_PIXEL *)PoolAllocZeroed(Needed);
    if (*Blt == NULL) {
      return EFI_OUT_OF_RESOURCES;
    }
    *BltSize = Needed;
    Allocated = TRUE;
  } else if (*BltSize < Needed) {
    *BltSize = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  *Width = Layout.Width;
  *Height = Layout.Height;

  for (UINTN Stored = 0; Stored < Layout.Height; Stored++) {
    const UINT8 *Row = Layout.Bytes + Layout.PixelDataOffset + Stored * Layout.RowStride;
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Out = *Blt + (Layout.Height - 1 - Stored) * Layout.Width;
    Status = DecodeRow(&Layout, Row, Out);
    if (EFI_ERROR(Status)) {
      if (Allocated) {
        FreeAndNull((VOID **)Blt);
        *BltSize = 0;
      }
      return Status;
    }
  }
  return EFI_SUCCESS;
}
