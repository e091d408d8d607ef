// BMP decoding for the image cache: header kinds, palettes, masks, RLE streams and rows.
#include "gui/core/GuiBmpDecode.h"

#include "gui/core/gfx/Gfx.h"
#include "setup_model/HelperLib.h"

// All sizes are in bytes. The 14-byte file header comes first; the information header behind it
// starts with its own size.
#define BMP_FILE_HEADER_SIZE 14u
#define BMP_CORE_HEADER_SIZE 12u
#define BMP_OS2_HEADER_MIN 16u
#define BMP_OS2_HEADER_MAX 64u
#define BMP_V4_HEADER_SIZE 108u
#define BMP_V5_HEADER_SIZE 124u

enum BmpCompression : UINT32 {
  BmpCompressionRgb = 0,
  BmpCompressionRle8 = 1,
  BmpCompressionRle4 = 2,
  BmpCompressionBitFields = 3,
  BmpCompressionAlphaBitFields = 6,
};

// One colour channel of a direct-colour pixel: its mask, the mask's lowest bit and width.
struct BmpChannel {
  UINT32 Mask;
  UINT32 Shift;
  UINT32 Bits;
};

// What the header checks established about one file.
struct BmpInfo {
  const UINT8 *Data;
  UINTN Size;
  UINT32 Width;
  UINT32 Height;
  BOOLEAN TopDown;
  UINT32 BitsPerPixel;
  UINT32 Compression;
  UINTN PixelOffset;
  UINTN PaletteOffset;
  UINTN PaletteEntries;     // entries present in the file (missing ones draw black)
  UINTN PaletteEntrySize;   // 3 for the OS/2 1.x header, else 4
  BmpChannel Channels[4];   // red, green, blue, alpha
};

// Built from single bytes, low byte first, so the address needs no alignment: 0x36 0x04 reads as
// 0x0436.
static UINT32 Read16(const UINT8 *At) { return (UINT32)At[0] | (UINT32)At[1] << 8; }

static UINT32 Read32(const UINT8 *At) {
  return (UINT32)At[0] | (UINT32)At[1] << 8 | (UINT32)At[2] << 16 | (UINT32)At[3] << 24;
}

// FALSE for a mask whose bits are not contiguous.
static BOOLEAN SetChannel(BmpChannel *Channel, UINT32 Mask) {
  Channel->Mask = Mask;
  Channel->Shift = 0;
  Channel->Bits = 0;
  if (Mask == 0) {
    return TRUE;
  }
  // Ends because a zero mask has already returned. For 0x03E0 the shift becomes 5, Rest is 0x1F
  // and five bits are counted.
  while (((Mask >> Channel->Shift) & 1) == 0) {
    Channel->Shift++;
  }
  UINT32 Rest = Mask >> Channel->Shift;
  while ((Rest & 1) != 0) {
    Channel->Bits++;
    Rest >>= 1;
  }
  // Anything left over is a set bit above a gap. 0x0500 gives Shift 8 and Rest 5; one bit is
  // counted, 2 remains, and the mask is refused.
  return Rest == 0;
}

// Brings one channel to the range 0 to 255. Channels wider than 8 bits keep their top 8 bits.
// Narrower ones are scaled with rounding, so that full intensity reaches 255: a 5-bit 31 becomes
// 7920 / 31 = 255, and a 5-bit 16 becomes 4095 / 31 = 132. An absent channel reads as 0.
static UINT32 ChannelValue(const BmpChannel *Channel, UINT32 Pixel) {
  if (Channel->Bits == 0) {
    return 0;
  }
  UINT32 Value = (Pixel & Channel->Mask) >> Channel->Shift;
  if (Channel->Bits >= 8) {
    return Value >> (Channel->Bits - 8);
  }
  UINT32 Max = (1u << Channel->Bits) - 1;
  return (Value * 255 + Max / 2) / Max;
}

// The sizes 40, 52 and 56 also lie in the OS/2 range of 16 to 64, so this exact test decides whose
// compression numbering applies. ReadHeader relies on it before it believes a bit-field value.
static BOOLEAN IsWindowsHeader(UINT32 HeaderSize) {
  return HeaderSize == 40 || HeaderSize == 52 || HeaderSize == 56 || HeaderSize == BMP_V4_HEADER_SIZE ||
         HeaderSize == BMP_V5_HEADER_SIZE;
}

static BOOLEAN IsKnownHeader(UINT32 HeaderSize) {
  return HeaderSize == BMP_CORE_HEADER_SIZE || IsWindowsHeader(HeaderSize) ||
         (HeaderSize >= BMP_OS2_HEADER_MIN && HeaderSize <= BMP_OS2_HEADER_MAX);
}

// The depth and compression pairs read.
static BOOLEAN IsSupportedFormat(UINT32 Bits, UINT32 Compression) {
  switch (Compression) {
    case BmpCompressionRgb:
      return Bits == 1 || Bits == 4 || Bits == 8 || Bits == 16 || Bits == 24 || Bits == 32;
    case BmpCompressionRle8:
      return Bits == 8;
    case BmpCompressionRle4:
      return Bits == 4;
    case BmpCompressionBitFields:
    case BmpCompressionAlphaBitFields:
      return Bits == 16 || Bits == 32;
    default:
      return FALSE;
  }
}

// Reads the masks of a bit-field file (inside a 52-byte or larger header, or behind the
// 40-byte one) or sets the default channels; *MasksEnd is where the palette may start.
static EFI_STATUS ReadChannels(BmpInfo *Info, const UINT8 *Header, UINT32 HeaderSize, UINTN HeaderEnd) {
  // The alpha mask stays 0 unless the file supplies one; SetChannel accepts 0 as a channel without
  // bits, and DirectColour then treats the pixels as opaque.
  UINT32 Masks[4] = {0, 0, 0, 0};
  Info->PaletteOffset = HeaderEnd;
  BOOLEAN BitFields = Info->Compression == BmpCompressionBitFields ||
                      Info->Compression == BmpCompressionAlphaBitFields;
  // OS/2 headers with bit fields have been refused by ReadHeader, so the size alone tells here
  // whether the masks are inside the header. The red, green and blue masks start 40 bytes in, and
  // the alpha mask exists only from 56 bytes on.
  if (BitFields && HeaderSize >= 52) {
    for (UINTN Index = 0; Index < 3; Index++) {
      Masks[Index] = Read32(Header + 40 + Index * 4);
    }
    if (HeaderSize >= 56) {
      Masks[3] = Read32(Header + 52);
    }
  } else if (BitFields) {
    UINTN Count = Info->Compression == BmpCompressionAlphaBitFields ? 4 : 3;
    UINTN MasksEnd = 0;
    // These masks lie outside the header that ReadHeader has checked, so their 12 or 16 bytes need
    // a bounds check of their own.
    if (!SafeAddUintn(HeaderEnd, Count * 4, &MasksEnd) || MasksEnd > Info->Size) {
      return EFI_UNSUPPORTED;
    }
    for (UINTN Index = 0; Index < Count; Index++) {
      Masks[Index] = Read32(Info->Data + HeaderEnd + Index * 4);
    }
    // The masks stand between header and palette, so the earliest place for palette or pixels
    // moves behind them. With a 40-byte header and three masks that is 14 + 40 + 12 = 66.
    Info->PaletteOffset = MasksEnd;
  } else if (Info->BitsPerPixel == 16) {
    Masks[0] = 0x7C00, Masks[1] = 0x03E0, Masks[2] = 0x001F;
  } else {
    Masks[0] = 0xFF0000, Masks[1] = 0x00FF00, Masks[2] = 0x0000FF;
  }
  // A mask for 16-bit pixels must not name bits above bit 15, which no pixel could ever set.
  UINT32 Limit = Info->BitsPerPixel == 16 ? 0xFFFFu : 0xFFFFFFFFu;
  for (UINTN Index = 0; Index < 4; Index++) {
    if ((Masks[Index] & ~Limit) != 0 || !SetChannel(&Info->Channels[Index], Masks[Index])) {
      return EFI_UNSUPPORTED;
    }
  }
  return EFI_SUCCESS;
}

// Fills Info from the headers and refuses whatever the row and RLE decoders could not handle.
// Those decoders do not repeat the checks: they count on a nonzero size within the limits, a
// supported depth and compression pair, and a pixel offset inside the file and not before the
// palette. The initial zeroing also supplies defaults, such as uncompressed for the 12-byte
// header, which has no compression field.
static EFI_STATUS ReadHeader(const UINT8 *Data, UINTN Size, BmpInfo *Info) {
  SetBytes(Info, sizeof(*Info), 0);
  Info->Data = Data;
  Info->Size = Size;
  // The four extra bytes are the header-size field, which is read before the header's real length
  // is known.
  if (Size < BMP_FILE_HEADER_SIZE + 4 || Data[0] != 'B' || Data[1] != 'M') {
    return EFI_UNSUPPORTED;
  }
  Info->PixelOffset = Read32(Data + 10);
  UINT32 HeaderSize = Read32(Data + BMP_FILE_HEADER_SIZE);
  UINTN HeaderEnd = 0;
  // Once the declared header is known to fit in the file, its fields can be read without further
  // checks against Size. Fields that short headers lack are still guarded by HeaderSize below.
  if (!IsKnownHeader(HeaderSize) || !SafeAddUintn(BMP_FILE_HEADER_SIZE, HeaderSize, &HeaderEnd) ||
      HeaderEnd > Size) {
    return EFI_UNSUPPORTED;
  }
  const UINT8 *Header = Data + BMP_FILE_HEADER_SIZE;
  // 64-bit, because the height may be the smallest 32-bit value, whose negation does not fit in 32
  // bits.
  INT64 Width = 0;
  INT64 Height = 0;
  UINT32 ColoursUsed = 0;
  if (HeaderSize == BMP_CORE_HEADER_SIZE) {
    Width = Read16(Header + 4);
    Height = Read16(Header + 6);
    Info->BitsPerPixel = Read16(Header + 10);
    Info->PaletteEntrySize = 3;
  } else {
    Width = (INT32)Read32(Header + 4);
    Height = (INT32)Read32(Header + 8);
    Info->BitsPerPixel = Read16(Header + 14);
    Info->Compression = HeaderSize >= 20 ? Read32(Header + 16) : BmpCompressionRgb;
    ColoursUsed = HeaderSize >= 36 ? Read32(Header + 32) : 0;
    Info->PaletteEntrySize = 4;
    // OS/2 2.x numbers its compressions differently: 3 and 4 are Huffman and RLE24 there.
    if (!IsWindowsHeader(HeaderSize) && Info->Compression != BmpCompressionRgb &&
        Info->Compression != BmpCompressionRle8 && Info->Compression != BmpCompressionRle4) {
      return EFI_UNSUPPORTED;
    }
  }
  if (!IsSupportedFormat(Info->BitsPerPixel, Info->Compression)) {
    return EFI_UNSUPPORTED;
  }
  // A negative height marks rows stored top first; only the magnitude is used from here on. A
  // negative width has no such meaning and is refused below.
  if (Height < 0) {
    Info->TopDown = TRUE;
    Height = -Height;
  }
  if (Width <= 0 || Height <= 0 || Width > GFX_MAX_DIMENSION || Height > GFX_MAX_DIMENSION ||
      (UINT64)Width * (UINT64)Height > GUI_BMP_MAX_PIXELS) {
    return EFI_UNSUPPORTED;
  }
  Info->Width = (UINT32)Width;
  Info->Height = (UINT32)Height;
  if (Info->BitsPerPixel == 16 || Info->BitsPerPixel == 32) {
    EFI_STATUS Status = ReadChannels(Info, Header, HeaderSize, HeaderEnd);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  } else {
    Info->PaletteOffset = HeaderEnd;
  }
  // Keeps the subtraction for Room from wrapping, and gives DecodeRle a start position inside the
  // file.
  if (Info->PixelOffset < Info->PaletteOffset || Info->PixelOffset >= Size) {
    return EFI_UNSUPPORTED;
  }
  if (Info->BitsPerPixel <= 8) {
    UINTN Entries = (UINTN)1 << Info->BitsPerPixel;
    if (ColoursUsed != 0 && ColoursUsed < Entries) {
      Entries = ColoursUsed;
    }
    // The palette is cut to what fits before the pixels. An 8-bit file with a 40-byte header has
    // its palette at 54; pixels at 1078 leave room for 1024 / 4 = 256 entries, pixels at 118 for
    // only 16.
    UINTN Room = (Info->PixelOffset - Info->PaletteOffset) / Info->PaletteEntrySize;
    Info->PaletteEntries = Entries < Room ? Entries : Room;
  }
  return EFI_SUCCESS;
}

// Palette entries are stored blue, green, red; a fourth byte, if there is one, is ignored and the
// alpha is always full. An index past the entries present gives opaque black, so damaged pixel
// data cannot read outside the palette.
static UINT32 PaletteColour(const BmpInfo *Info, UINTN Index) {
  if (Index >= Info->PaletteEntries) {
    return 0xFF000000u;
  }
  const UINT8 *Entry = Info->Data + Info->PaletteOffset + Index * Info->PaletteEntrySize;
  return 0xFF000000u | (UINT32)Entry[2] << 16 | (UINT32)Entry[1] << 8 | Entry[0];
}

static UINT32 DirectColour(const BmpInfo *Info, UINT32 Pixel) {
  UINT32 Alpha = Info->Channels[3].Bits != 0 ? ChannelValue(&Info->Channels[3], Pixel) : 0xFF;
  return Alpha << 24 | ChannelValue(&Info->Channels[0], Pixel) << 16 |
         ChannelValue(&Info->Channels[1], Pixel) << 8 | ChannelValue(&Info->Channels[2], Pixel);
}

// The output row of stored row Row.
static UINT32 *OutputRow(const BmpInfo *Info, UINT32 *Argb, UINT32 Row) {
  // Bottom-up files store the lowest row first: with a height of 10, stored row 0 becomes output
  // row 9.
  UINT32 Y = Info->TopDown ? Row : Info->Height - 1 - Row;
  return Argb + (UINTN)Y * Info->Width;
}

// Decodes uncompressed rows. Each stored row is padded to a multiple of four bytes: 5 pixels of 24
// bits are 120 bits, so RowBytes is 15 and Stride 16. The whole extent is checked once before the
// loop, which therefore reads without further checks.
static EFI_STATUS DecodeRows(const BmpInfo *Info, UINT32 *Argb) {
  UINTN RowBits = (UINTN)Info->Width * Info->BitsPerPixel;
  UINTN RowBytes = (RowBits + 7) / 8;
  UINTN Stride = ((RowBits + 31) / 32) * 4;
  UINTN End = 0;
  // The last row's padding may be missing.
  if (!SafeMulUintn(Stride, (UINTN)Info->Height - 1, &End) || !SafeAddUintn(End, Info->PixelOffset, &End) ||
      !SafeAddUintn(End, RowBytes, &End) || End > Info->Size) {
    return EFI_UNSUPPORTED;
  }
  for (UINT32 Row = 0; Row < Info->Height; Row++) {
    const UINT8 *Source = Info->Data + Info->PixelOffset + (UINTN)Row * Stride;
    UINT32 *Out = OutputRow(Info, Argb, Row);
    for (UINT32 X = 0; X < Info->Width; X++) {
      switch (Info->BitsPerPixel) {
        case 1:
          // The leftmost pixel is in the highest bit of the byte, and at 4 bits in the high half.
          Out[X] = PaletteColour(Info, (Source[X / 8] >> (7 - X % 8)) & 1);
          break;
        case 4:
          Out[X] = PaletteColour(Info, (Source[X / 2] >> ((X % 2) != 0 ? 0 : 4)) & 0xF);
          break;
        case 8:
          Out[X] = PaletteColour(Info, Source[X]);
          break;
        case 16:
          Out[X] = DirectColour(Info, Read16(Source + (UINTN)X * 2));
          break;
        case 24: {
          const UINT8 *Pixel = Source + (UINTN)X * 3;
          Out[X] = 0xFF000000u | (UINT32)Pixel[2] << 16 | (UINT32)Pixel[1] << 8 | Pixel[0];
          break;
        }
        default:
          Out[X] = DirectColour(Info, Read32(Source + (UINTN)X * 4));
          break;
      }
    }
  }
  return EFI_SUCCESS;
}

// The position an RLE stream draws at; X and Row never pass the picture's width and height,
// so pixels beyond a row's end (or below the last row) are dropped.
struct RleCursor {
  UINT32 X;
  UINT32 Row;
};

static VOID RlePut(const BmpInfo *Info, UINT32 *Argb, RleCursor *Cursor, UINTN Index) {
  // Once X reaches the width, further pixels are dropped and X stays there until the stream ends
  // the row or moves the cursor.
  if (Cursor->X < Info->Width && Cursor->Row < Info->Height) {
    OutputRow(Info, Argb, Cursor->Row)[Cursor->X] = PaletteColour(Info, Index);
    Cursor->X++;
  }
}

// Adds Step but stops at Limit. Value must not exceed Limit; comparing with the remaining distance
// avoids an overflowing sum. At 90 of 100, a step of 5 gives 95 and a step of 20 gives 100.
static UINT32 Advance(UINT32 Value, UINT32 Step, UINT32 Limit) {
  return (Step >= Limit - Value) ? Limit : Value + Step;
}

// RLE8 and RLE4: encoded runs (count, value), and escapes 0-0 end of row, 0-1 end of the
// picture, 0-2 move by (dx, dy), 0-n n literal pixels padded to a 16-bit boundary.
static EFI_STATUS DecodeRle(const BmpInfo *Info, UINT32 *Argb) {
  BOOLEAN Four = Info->Compression == BmpCompressionRle4;
  const UINT8 *Data = Info->Data;
  UINTN Pos = Info->PixelOffset;
  RleCursor Cursor = {0, 0};
  for (;;) {
    // Pos never passes Size, since every advance follows a check of the bytes left, so this
    // subtraction cannot wrap.
    if (Info->Size - Pos < 2) {
      // A stream that stops after its last row lacks only the end marker.
      return (Pos == Info->Size && Cursor.Row >= Info->Height) ? EFI_SUCCESS : EFI_UNSUPPORTED;
    }
    UINT32 Count = Data[Pos];
    UINT32 Value = Data[Pos + 1];
    Pos += 2;
    if (Count != 0) {
      for (UINT32 Index = 0; Index < Count; Index++) {
        // In RLE4 the two halves of the value alternate, high half first: count 5 with value 0x1F
        // draws 1, F, 1, F, 1.
        RlePut(Info, Argb, &Cursor, Four ? ((Index % 2) != 0 ? Value & 0xF : Value >> 4) : Value);
      }
      continue;
    }
    if (Value == 0) {
      Cursor.X = 0;
      Cursor.Row = Advance(Cursor.Row, 1, Info->Height);
    } else if (Value == 1) {
      return EFI_SUCCESS;
    } else if (Value == 2) {
      if (Info->Size - Pos < 2) {
        return EFI_UNSUPPORTED;
      }
      // The move is relative to the cursor, and the second byte counts stored rows, so in a
      // bottom-up file it goes upward in the picture. Skipped pixels keep the zero they were
      // allocated with.
      Cursor.X = Advance(Cursor.X, Data[Pos], Info->Width);
      Cursor.Row = Advance(Cursor.Row, Data[Pos + 1], Info->Height);
      Pos += 2;
    } else {
      // Five RLE4 literals take 3 bytes and are padded to 4; five RLE8 literals take 5 and are
      // padded to 6. The padded length must be present in the file.
      UINTN Bytes = Four ? (Value + 1) / 2 : Value;
      Bytes += Bytes % 2;
      if (Info->Size - Pos < Bytes) {
        return EFI_UNSUPPORTED;
      }
      for (UINT32 Index = 0; Index < Value; Index++) {
        UINT32 Byte = Data[Pos + (Four ? Index / 2 : Index)];
        RlePut(Info, Argb, &Cursor, Four ? ((Index % 2) != 0 ? Byte & 0xF : Byte >> 4) : Byte);
      }
      Pos += Bytes;
    }
  }
}

EFI_STATUS GuiBmpDecode(const UINT8 *Data, UINTN Size, GuiBmpPicture *Picture) {
  if (Picture == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Zeroed before any other check, so every later failure leaves an empty picture and the caller
  // has nothing to free.
  SetBytes(Picture, sizeof(*Picture), 0);
  if (Data == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  BmpInfo Info;
  EFI_STATUS Status = ReadHeader(Data, Size, &Info);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  UINTN Bytes = 0;
  // The pixel count itself cannot overflow, as ReadHeader limits it to GUI_BMP_MAX_PIXELS.
  if (!SafeMulUintn((UINTN)Info.Width * Info.Height, sizeof(UINT32), &Bytes)) {
    return EFI_UNSUPPORTED;
  }
  // Must be zero-filled: pixels an RLE stream skips are never written and have to come out
  // transparent.
  UINT32 *Argb = (UINT32 *)PoolAllocZeroed(Bytes);
  if (Argb == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  BOOLEAN Rle = Info.Compression == BmpCompressionRle8 || Info.Compression == BmpCompressionRle4;
  Status = Rle ? DecodeRle(&Info, Argb) : DecodeRows(&Info, Argb);
  if (EFI_ERROR(Status)) {
    // A stream may fail after some rows are drawn; the partial picture is thrown away, not
    // returned.
    FreeAndNull((VOID **)&Argb);
    return Status;
  }
  Picture->Argb = Argb;
  Picture->Width = Info.Width;
  Picture->Height = Info.Height;
  Picture->Opaque = !Rle && Info.Channels[3].Bits == 0;
  return EFI_SUCCESS;
}
