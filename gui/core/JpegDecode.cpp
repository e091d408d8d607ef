// The core of the baseline JPEG decoder shared by both builds: marker walk, tables,
// entropy decoding, dequantisation, inverse transform, colour conversion and storing.
#include "gui/core/JpegDecode.h"

namespace {

enum : UINT8 {
  kMarkerSof0 = 0xC0,
  kMarkerDht = 0xC4,
  kMarkerRst0 = 0xD0,
  kMarkerRst7 = 0xD7,
  kMarkerSoi = 0xD8,
  kMarkerEoi = 0xD9,
  kMarkerSos = 0xDA,
  kMarkerDqt = 0xDB,
  kMarkerDri = 0xDD,
  kMarkerApp0 = 0xE0,
  kMarkerApp15 = 0xEF,
  kMarkerJpg0 = 0xF0,
  kMarkerJpg13 = 0xFD,
  kMarkerCom = 0xFE,
};

// Position in natural (row-major) order of each zig-zag index.
const UINT8 kZigZagToNatural[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
};

UINT16 ReadBe16(const UINT8 *Bytes) { return (UINT16)((Bytes[0] << 8) | Bytes[1]); }

// Builds the canonical codes of one table from its 16 length counts and its symbols.
// An over-subscribed code set (codes that do not fit their length) is refused.
BOOLEAN JpegBuildHuffmanTable(JpegHuffmanTable *Table, const UINT8 *Counts, const UINT8 *Symbols, UINTN Total) {
  for (UINTN i = 0; i < (1u << JPEG_HUFFMAN_FAST_BITS); i++) {
    Table->Fast[i] = 0;
  }
  INT32 Code = 0;
  UINTN Index = 0;
  for (UINTN Length = 1; Length <= 16; Length++) {
    Table->ValueOffset[Length] = (INT32)Index - Code;
    for (UINTN i = 0; i < Counts[Length - 1]; i++) {
      if (Code >= (1 << Length)) {
        return FALSE;
      }
      Table->Symbols[Index] = Symbols[Index];
      if (Length <= JPEG_HUFFMAN_FAST_BITS) {
        UINTN Spread = (UINTN)1 << (JPEG_HUFFMAN_FAST_BITS - Length);
        UINTN First = (UINTN)Code << (JPEG_HUFFMAN_FAST_BITS - Length);
        for (UINTN j = 0; j < Spread; j++) {
          Table->Fast[First + j] = (UINT16)((Length << 8) | Symbols[Index]);
        }
      }
      Code++;
      Index++;
    }
    Table->MaxCode[Length] = Counts[Length - 1] != 0 ? Code - 1 : -1;
    Code <<= 1;
  }
  Table->LastSymbol = (UINT8)(Total - 1);  // the largest symbol index
  Table->Defined = TRUE;
  return TRUE;
}

// DHT: any number of tables, each {class and id, 16 counts, symbols}, inside the segment.
BOOLEAN ParseDht(JpegDecoder *Decoder, const UINT8 *Body, UINTN Length) {
  UINTN At = 0;
  while (At < Length) {
    if (Length - At < 17) {
      return FALSE;
    }
    UINT8 ClassAndId = Body[At];
    UINT8 Class = ClassAndId >> 4;
    UINT8 Id = ClassAndId & 0x0F;
    if (Class > 1 || Id > 3) {
      return FALSE;
    }
    const UINT8 *Counts = Body + At + 1;
    UINTN Total = 0;
    for (UINTN i = 0; i < 16; i++) {
      Total += Counts[i];
    }
    if (Total == 0 || Total > 256 || Length - At - 17 < Total) {
      return FALSE;
    }
    JpegHuffmanTable *Table = Class == 0 ? &Decoder->Dc[Id] : &Decoder->Ac[Id];
    if (!JpegBuildHuffmanTable(Table, Counts, Body + At + 17, Total)) {
      return FALSE;
    }
    At += 17 + Total;
  }
  return TRUE;
}

// DQT: any number of 8-bit tables {precision and id, 64 values}, inside the segment.
BOOLEAN ParseDqt(JpegDecoder *Decoder, const UINT8 *Body, UINTN Length) {
  UINTN At = 0;
  while (At < Length) {
    if (Length - At < 65) {
      return FALSE;
    }
    UINT8 Precision = Body[At] >> 4;
    UINT8 Id = Body[At] & 0x0F;
    if (Precision != 0 || Id > 3) {
      return FALSE;
    }
    for (UINTN i = 0; i < 64; i++) {
      Decoder->Quant[Id][i] = Body[At + 1 + i];
    }
    Decoder->QuantDefined[Id] = TRUE;
    At += 65;
  }
  return TRUE;
}

// SOF0: 8-bit samples, 1..JPEG_DECODE_MAX_DIMENSION on each side, exactly three components with
// Y 1x1 or 2x2 and chroma 1x1, quantisation selectors 0..3.
BOOLEAN ParseSof0(JpegDecoder *Decoder, const UINT8 *Body, UINTN Length) {
  if (Decoder->SeenFrame || Length != 6 + 3 * 3) {
    return FALSE;
  }
  UINT8 Precision = Body[0];
  UINT32 Height = ReadBe16(Body + 1);
  UINT32 Width = ReadBe16(Body + 3);
  UINT8 Components = Body[5];
  if (Precision != 8 || Components != 3 || Width == 0 || Height == 0 || Width > JPEG_DECODE_MAX_DIMENSION ||
      Height > JPEG_DECODE_MAX_DIMENSION) {
    return FALSE;
  }
  for (UINTN c = 0; c < 3; c++) {
    const UINT8 *Entry = Body + 6 + 3 * c;
    Decoder->ComponentId[c] = Entry[0];
    Decoder->Sampling[c] = Entry[1];
    Decoder->QuantSelect[c] = Entry[2];
    if (Entry[2] > 3) {
      return FALSE;
    }
    for (UINTN d = 0; d < c; d++) {
      if (Decoder->ComponentId[d] == Entry[0]) {
        return FALSE;
      }
    }
  }
  if ((Decoder->Sampling[0] != 0x11 && Decoder->Sampling[0] != 0x22) || Decoder->Sampling[1] != 0x11 ||
      Decoder->Sampling[2] != 0x11) {
    return FALSE;
  }
  Decoder->Width = Width;
  Decoder->Height = Height;
  Decoder->SeenFrame = TRUE;
  return TRUE;
}

// SOS: one interleaved sequential scan of the frame's three components in frame order.
BOOLEAN ParseSos(JpegDecoder *Decoder, const UINT8 *Body, UINTN Length) {
  if (!Decoder->SeenFrame || Length != 1 + 2 * 3 + 3 || Body[0] != 3) {
    return FALSE;
  }
  for (UINTN c = 0; c < 3; c++) {
    UINT8 Id = Body[1 + 2 * c];
    UINT8 Tables = Body[2 + 2 * c];
    UINT8 Dc = Tables >> 4;
    UINT8 Ac = Tables & 0x0F;
    if (Id != Decoder->ComponentId[c] || Dc > 3 || Ac > 3) {
      return FALSE;
    }
    Decoder->DcSelect[c] = Dc;
    Decoder->AcSelect[c] = Ac;
  }
  // Spectral selection 0..63 and no successive approximation: a sequential scan.
  return Body[7] == 0 && Body[8] == 63 && Body[9] == 0;
}

BOOLEAN IsJfif(const UINT8 *Body, UINTN Length) {
  return Length >= 5 && Body[0] == 'J' && Body[1] == 'F' && Body[2] == 'I' && Body[3] == 'F' && Body[4] == 0;
}

// After a walk: the scan's components must find every table they select defined (the DQT
// and DHT segments may come in any order before the scan).
BOOLEAN JpegSetupTables(const JpegDecoder *Decoder) {
  for (UINTN c = 0; c < 3; c++) {
    if (!Decoder->Dc[Decoder->DcSelect[c]].Defined || !Decoder->Ac[Decoder->AcSelect[c]].Defined ||
        !Decoder->QuantDefined[Decoder->QuantSelect[c]]) {
      return FALSE;
    }
  }
  return TRUE;
}

// Markers both walks act on.
BOOLEAN IsSegmentMarker(UINT8 Marker) {
  return Marker == kMarkerSof0 || Marker == kMarkerDht || Marker == kMarkerDqt || Marker == kMarkerDri ||
         Marker == kMarkerSos || (Marker >= kMarkerApp0 && Marker <= kMarkerApp15) ||
         (Marker >= kMarkerJpg0 && Marker <= kMarkerJpg13) || Marker == kMarkerCom;
}

enum SegmentResult : UINT8 { SegmentNext, SegmentScan, SegmentRefused };

// Acts on the segment whose marker is at Data + At (its length already checked to fit):
// tables, frame, restart interval, JFIF; SOS records where the coded data starts.
SegmentResult ParseSegment(JpegDecoder *Decoder, UINTN At, UINTN Length) {
  const UINT8 *Data = Decoder->Data;
  UINT8 Marker = Data[At + 1];
  const UINT8 *Body = Data + At + 4;
  UINTN BodyLength = Length - 2;
  BOOLEAN Ok = TRUE;
  switch (Marker) {
    case kMarkerSof0:
      Ok = ParseSof0(Decoder, Body, BodyLength);
      break;
    case kMarkerDht:
      Ok = ParseDht(Decoder, Body, BodyLength);
      break;
    case kMarkerDqt:
      Ok = ParseDqt(Decoder, Body, BodyLength);
      break;
    case kMarkerDri:
      Ok = Decoder->Build == JpegBuildLogo && BodyLength == 2;
      if (Ok) {
        Decoder->RestartInterval = ReadBe16(Body);
      }
      break;
    case kMarkerApp0:
      if (IsJfif(Body, BodyLength)) {
        Decoder->SeenJfif = TRUE;
      }
      break;
    case kMarkerSos:
      if (!ParseSos(Decoder, Body, BodyLength) || (Decoder->Build == JpegBuildLibrary && !Decoder->SeenJfif) ||
          !JpegSetupTables(Decoder)) {
        return SegmentRefused;
      }
      Decoder->ScanStart = At + 2 + Length;
      return SegmentScan;
    default:
      break;  // APPn, COM, JPGn: skipped
  }
  return Ok ? SegmentNext : SegmentRefused;
}

// The segment at Data + At: its length (with the length bytes) when it fits, else 0.
UINTN SegmentLength(const JpegDecoder *Decoder, UINTN At) {
  if (Decoder->Size - At < 4) {
    return 0;
  }
  UINTN Length = ReadBe16(Decoder->Data + At + 2);
  if (Length < 2 || Decoder->Size - At - 2 < Length) {
    return 0;
  }
  return Length;
}

BOOLEAN StartWalk(JpegDecoder *Decoder, const UINT8 *Data, UINTN Size, JpegBuild Build) {
  Decoder->Data = Data;
  Decoder->Size = Size;
  Decoder->Build = Build;
  return Size >= 4 && Data[0] == 0xFF && Data[1] == kMarkerSoi;
}

// ---------------------------------------------------------------------------
// Bit reader. Bits are kept right-aligned in a 64-bit accumulator. Stuffed 0xFF 0x00 is
// the data byte 0xFF; at a marker or at the end of the data zero bits are supplied (and
// counted) without reading further.

inline VOID Refill(JpegDecoder *D) {
  const UINT8 *Data = D->Data;
  while (D->BitCount <= 56) {
    UINT32 Byte = 0;
    if (!D->AtMarker && D->Position < D->Size) {
      Byte = Data[D->Position];
      if (Byte == 0xFF) {
        if (D->Position + 1 < D->Size && Data[D->Position + 1] == 0x00) {
          D->Position += 2;
        } else {
          D->AtMarker = TRUE;
          Byte = 0;
          D->PadBits += 8;
        }
      } else {
        D->Position++;
      }
    } else {
      D->PadBits += 8;
    }
    D->Bits = (D->Bits << 8) | Byte;
    D->BitCount += 8;
  }
}

inline UINT32 PeekBits16(JpegDecoder *D) { return (UINT32)(D->Bits >> (D->BitCount - 16)) & 0xFFFF; }

inline UINT32 TakeBits(JpegDecoder *D, UINT32 Count) {
  if (Count == 0) {
    return 0;
  }
  D->BitCount -= (INT32)Count;
  return (UINT32)(D->Bits >> D->BitCount) & ((1u << Count) - 1);
}

// A value of Size bits: codes below 2^(Size-1) are negative.
inline INT32 Extend(UINT32 Value, UINT32 Size) {
  if (Size == 0) {
    return 0;
  }
  return Value < (1u << (Size - 1)) ? (INT32)Value - (INT32)((1u << Size) - 1) : (INT32)Value;
}

// One bit of the coded data, most significant first (the accumulator holds at least one).
inline UINT32 JpegReadBit(JpegDecoder *D) {
  D->BitCount--;
  return (UINT32)(D->Bits >> D->BitCount) & 1;
}

// Decodes one Huffman symbol; -1 when no code of 16 bits or fewer matches. Codes up to
// JPEG_HUFFMAN_FAST_BITS long come from the fast table; longer ones are read on bit by bit.
inline INT32 JpegDecodeSymbol(JpegDecoder *D, const JpegHuffmanTable *Table) {
  UINT32 Peek = PeekBits16(D);
  UINT32 Fast = Table->Fast[Peek >> (16 - JPEG_HUFFMAN_FAST_BITS)];
  if (Fast != 0) {
    D->BitCount -= (INT32)(Fast >> 8);
    return (INT32)(Fast & 0xFF);
  }
  INT32 Code = (INT32)TakeBits(D, JPEG_HUFFMAN_FAST_BITS);
  for (UINT32 Length = JPEG_HUFFMAN_FAST_BITS + 1; Length <= 16; Length++) {
    Code = (Code << 1) | (INT32)JpegReadBit(D);
    if (Code <= Table->MaxCode[Length]) {
      INT32 Index = Table->ValueOffset[Length] + Code;
      if (Index < 0 || Index > Table->LastSymbol) {
        return -1;
      }
      return Table->Symbols[Index];
    }
  }
  return -1;
}

inline INT16 Saturate16(INT32 Value) {
  return (INT16)(Value > 32767 ? 32767 : (Value < -32768 ? -32768 : Value));
}

inline VOID InverseDct(INT16 *S, UINTN Step);

// Decodes, dequantises and transforms one block into Samples (natural order); FALSE on
// corrupt coded data.
BOOLEAN JpegDecodeBlock(JpegDecoder *D, UINTN Component, INT16 *Samples) {
  const JpegHuffmanTable *Dc = &D->Dc[D->DcSelect[Component]];
  const JpegHuffmanTable *Ac = &D->Ac[D->AcSelect[Component]];
  const UINT16 *Quant = D->Quant[D->QuantSelect[Component]];
  for (UINTN i = 0; i < 64; i++) {
    Samples[i] = 0;
  }
  if (D->BitCount < 32) {
    Refill(D);
  }
  INT32 Symbol = JpegDecodeSymbol(D, Dc);
  if (Symbol < 0) {
    return FALSE;
  }
  UINT32 Size = (UINT32)Symbol & 0x0F;
  INT32 Diff = Extend(TakeBits(D, Size), Size);
  INT32 Prediction = (INT32)(INT16)(D->Prediction[Component] + Diff);
  D->Prediction[Component] = Prediction;
  Samples[0] = Saturate16(Prediction * (INT32)Quant[0]);
  UINT32 Rows = 1;  // rows holding a coefficient; the transform of an empty row is empty
  for (UINTN k = 1; k <= 63;) {
    if (D->BitCount < 32) {
      Refill(D);
    }
    Symbol = JpegDecodeSymbol(D, Ac);
    if (Symbol < 0) {
      return FALSE;
    }
    if (Symbol == 0) {
      break;
    }
    k += (UINT32)Symbol >> 4;
    Size = (UINT32)Symbol & 0x0F;
    INT32 Value = Extend(TakeBits(D, Size), Size);
    if (k > 63) {
      break;
    }
    UINT8 Natural = kZigZagToNatural[k];
    Samples[Natural] = Saturate16(Value * (INT32)Quant[k]);
    Rows |= 1u << (Natural >> 3);
    k++;
  }
  for (UINTN Row = 0; Row < 8; Row++) {
    if ((Rows & (1u << Row)) == 0) {
      continue;
    }
    InverseDct(Samples + Row * 8, 1);
  }
  for (UINTN Column = 0; Column < 8; Column++) {
    InverseDct(Samples + Column, 8);
  }
  return TRUE;
}

inline UINT32 Clamp255(INT32 Value) { return Value < 0 ? 0 : (Value > 255 ? 255 : (UINT32)Value); }

// At a restart boundary: drop the buffered bits, expect RSTn, reset the predictions.
BOOLEAN Restart(JpegDecoder *D) {
  D->Bits = 0;
  D->BitCount = 0;
  D->PadBits = 0;
  D->AtMarker = FALSE;
  UINTN At = D->Position;
  while (At < D->Size && D->Data[At] == 0xFF) {
    At++;
  }
  if (At >= D->Size || At == D->Position || D->Data[At] < kMarkerRst0 || D->Data[At] > kMarkerRst7) {
    return FALSE;
  }
  D->Position = At + 1;
  D->Prediction[0] = D->Prediction[1] = D->Prediction[2] = 0;
  return TRUE;
}

// 14-bit fixed-point product. The multiplication wraps instead of overflowing, so a
// hostile block gives wrong samples, never undefined behaviour; valid data never wraps.
inline INT32 Mul14(INT32 Value, INT32 Constant) { return (INT32)((UINT32)Value * (UINT32)Constant) >> 14; }

inline VOID InverseDct(INT16 *S, UINTN Step) {
  INT32 In0 = S[0], In1 = S[Step], In2 = S[2 * Step], In3 = S[3 * Step];
  INT32 In4 = S[4 * Step], In5 = S[5 * Step], In6 = S[6 * Step], In7 = S[7 * Step];
  if ((In1 | In2 | In3 | In4 | In5 | In6 | In7) == 0) {
    // Only the DC term: every output is the same (this equals the general formula).
    INT16 Flat = (INT16)(Mul14(In0, 11585) >> 1);
    for (UINTN i = 0; i < 8; i++) {
      S[i * Step] = Flat;
    }
    return;
  }
  INT32 E = Mul14(In7 + In5 + In1 + In3, 11585);
  INT32 F = Mul14(In1 + In3 + E, 8867);
  INT32 G = Mul14(In3 + In5, 11585);
  INT32 A = Mul14(In4, 11585);
  INT32 H = Mul14(In0, 11585);
  INT32 L = A + H;
  H = H - A;
  INT32 M = Mul14(In6 + In2, 11585);
  INT32 O = Mul14(In2 + M, 8867);
  INT32 B = Mul14(In2 - M, 21407);
  INT32 R = Mul14(In1 + G + F, 8352);
  INT32 E2 = Mul14(In1 + In3 - E, 21407);
  INT32 T = Mul14(In1 + E2 - G, 9852);
  INT32 E3 = Mul14(In1 - G - E2, 14745);
  INT32 D = Mul14(In1 + G - F, 41990);
  S[0] = (INT16)((L + O + R) >> 1);
  S[7 * Step] = (INT16)((L + O - R) >> 1);
  S[1 * Step] = (INT16)((H + B + T) >> 1);
  S[6 * Step] = (INT16)((H + B - T) >> 1);
  S[2 * Step] = (INT16)((H + E3 - B) >> 1);
  S[5 * Step] = (INT16)((H - B - E3) >> 1);
  S[3 * Step] = (INT16)((L + D - O) >> 1);
  S[4 * Step] = (INT16)((L - O - D) >> 1);
}

// Colour conversion split into the chroma terms (shared by the pixels of a chroma sample)
// and the per-pixel sum.
inline INT32 RedTerm(INT32 Cr) { return Cr * 23400; }
inline INT32 GreenTerm(INT32 Cb, INT32 Cr) { return -Cb * 5638 - Cr * 11700; }
inline INT32 BlueTerm(INT32 Cb) { return ((Cb * 5638) >> 3) + Cb * 28190; }

inline UINT32 ToRgb(INT32 Luma14, INT32 Red, INT32 Green, INT32 Blue) {
  return (Clamp255((Luma14 + Red) >> 14) << 16) | (Clamp255((Luma14 + Green) >> 14) << 8) |
         Clamp255((Luma14 + Blue) >> 14);
}

// One row of pixels from luma samples (not yet level-shifted) and each pixel's chroma
// terms: the same sums as ToRgb, in a plain loop over arrays that the compiler can run
// several pixels at a time.
inline UINT32 StorePixel(INT32 Y, INT32 Red, INT32 Green, INT32 Blue, UINT32 AlphaBits) {
  INT32 Luma14 = (Y + 128) * 16384;
  return (Clamp255((Luma14 + Red) >> 14) << 16) | (Clamp255((Luma14 + Green) >> 14) << 8) |
         Clamp255((Luma14 + Blue) >> 14) | AlphaBits;
}

inline VOID StoreRow(UINT32 *Out, const INT16 *Y, const INT32 *Red, const INT32 *Green, const INT32 *Blue,
                     UINT32 Count, UINT32 AlphaBits) {
  if (Count == 8) {  // a whole block row: a fixed count the compiler unrolls and widens
    for (UINT32 x = 0; x < 8; x++) {
      Out[x] = StorePixel(Y[x], Red[x], Green[x], Blue[x], AlphaBits);
    }
    return;
  }
  for (UINT32 x = 0; x < Count; x++) {
    Out[x] = StorePixel(Y[x], Red[x], Green[x], Blue[x], AlphaBits);
  }
}

// Stores an MCU: Y blocks Luma[0..3] (raster order, not yet level-shifted) and one Cb and
// one Cr block. Pixels outside Columns x Rows are not written.
VOID JpegStoreMcu(const INT16 (*Luma)[64], const INT16 *Cb, const INT16 *Cr, BOOLEAN Subsampled, UINT32 *Pixels,
                  UINTN Stride, UINT32 X0, UINT32 Y0, UINT32 Columns, UINT32 Rows, UINT32 AlphaBits) {
  UINT32 McuSize = Subsampled ? 16 : 8;
  UINT32 Right = Columns - X0 < McuSize ? Columns - X0 : McuSize;
  UINT32 Bottom = Rows - Y0 < McuSize ? Rows - Y0 : McuSize;
  UINT32 *Origin = Pixels + (UINTN)Y0 * Stride + X0;
  if (!Subsampled) {
    for (UINT32 y = 0; y < Bottom; y++) {
      INT32 Red[8], Green[8], Blue[8];
      const INT16 *CbRow = Cb + y * 8, *CrRow = Cr + y * 8;
      for (UINT32 x = 0; x < 8; x++) {
        Red[x] = RedTerm(CrRow[x]);
        Green[x] = GreenTerm(CbRow[x], CrRow[x]);
        Blue[x] = BlueTerm(CbRow[x]);
      }
      StoreRow(Origin + (UINTN)y * Stride, Luma[0] + y * 8, Red, Green, Blue, Right, AlphaBits);
    }
    return;
  }
  // 2x2 luma pixels a chroma sample: pixel (x, y) of the MCU takes chroma sample
  // (x / 2, y / 2) and luma from block (y / 8) * 2 + x / 8. The chroma terms of a chroma
  // row are worked out once, widened to the 16 pixels of the two luma rows that use them.
  UINT32 Half = Right < 8 ? Right : 8;
  for (UINT32 y = 0; y < Bottom; y += 2) {
    INT32 Red[16], Green[16], Blue[16];
    const INT16 *CbRow = Cb + (y >> 1) * 8, *CrRow = Cr + (y >> 1) * 8;
    for (UINT32 c = 0; c < 8; c++) {
      INT32 R = RedTerm(CrRow[c]), G = GreenTerm(CbRow[c], CrRow[c]), B = BlueTerm(CbRow[c]);
      Red[2 * c] = Red[2 * c + 1] = R;
      Green[2 * c] = Green[2 * c + 1] = G;
      Blue[2 * c] = Blue[2 * c + 1] = B;
    }
    for (UINT32 Line = y; Line < y + 2 && Line < Bottom; Line++) {
      UINT32 *Out = Origin + (UINTN)Line * Stride;
      const INT16 *Left = Luma[(Line >> 3) * 2] + (Line & 7) * 8;
      StoreRow(Out, Left, Red, Green, Blue, Half, AlphaBits);
      if (Right > 8) {
        StoreRow(Out + 8, Luma[(Line >> 3) * 2 + 1] + (Line & 7) * 8, Red + 8, Green + 8, Blue + 8, Right - 8,
                 AlphaBits);
      }
    }
  }
}

}  // namespace

VOID JpegInverseDct(INT16 *Samples, UINTN Step) { InverseDct(Samples, Step); }

UINT32 JpegYCbCrToRgb(INT32 Y, INT32 Cb, INT32 Cr) {
  return ToRgb(Y * 16384, RedTerm(Cr), GreenTerm(Cb, Cr), BlueTerm(Cb));
}

EFI_STATUS LogoJpegParseMarkers(JpegDecoder *Decoder, const UINT8 *Data, UINTN Size) {
  if (Decoder == nullptr || Data == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (!StartWalk(Decoder, Data, Size, JpegBuildLogo)) {
    return EFI_UNSUPPORTED;
  }
  UINTN At = 2;
  for (;;) {
    // Segment by segment: every marker must follow the previous segment at once.
    if (Size - At < 2 || Data[At] != 0xFF) {
      return EFI_UNSUPPORTED;
    }
    UINT8 Marker = Data[At + 1];
    if (Marker == kMarkerSoi || (Marker >= kMarkerRst0 && Marker <= kMarkerRst7)) {
      At += 2;
      continue;
    }
    UINTN Length = IsSegmentMarker(Marker) ? SegmentLength(Decoder, At) : 0;
    if (Length == 0) {
      return EFI_UNSUPPORTED;  // EOI before a scan, a refused marker, a segment that does not fit
    }
    SegmentResult Result = ParseSegment(Decoder, At, Length);
    if (Result != SegmentNext) {
      return Result == SegmentScan ? EFI_SUCCESS : EFI_UNSUPPORTED;
    }
    At += 2 + Length;
  }
}

EFI_STATUS JpegParseMarkers(JpegDecoder *Decoder, const UINT8 *Data, UINTN Size, JpegBuild Build) {
  if (Build == JpegBuildLogo) {
    return LogoJpegParseMarkers(Decoder, Data, Size);
  }
  if (Decoder == nullptr || Data == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (!StartWalk(Decoder, Data, Size, Build)) {
    return EFI_UNSUPPORTED;
  }
  UINTN At = 2;
  for (;;) {
    // Byte by byte to the next marker: fill bytes (0xFF runs) and stray bytes between
    // segments are passed over.
    while (Size - At >= 2 && (Data[At] != 0xFF || Data[At + 1] == 0xFF || Data[At + 1] == 0x00)) {
      At++;
    }
    if (Size - At < 2) {
      return EFI_UNSUPPORTED;
    }
    UINT8 Marker = Data[At + 1];
    if (Marker == kMarkerSoi || (Marker >= kMarkerRst0 && Marker <= kMarkerRst7)) {
      At += 2;
      continue;
    }
    UINTN Length = IsSegmentMarker(Marker) ? SegmentLength(Decoder, At) : 0;
    if (Length == 0) {
      return EFI_UNSUPPORTED;
    }
    SegmentResult Result = ParseSegment(Decoder, At, Length);
    if (Result != SegmentNext) {
      return Result == SegmentScan ? EFI_SUCCESS : EFI_UNSUPPORTED;
    }
    At += 2 + Length;
  }
}

namespace {

// The blocks of one MCU: one or four Y blocks in raster order, then Cb and Cr. FALSE when
// the coded data is corrupt or has run out (bits past a marker or the end were used).
BOOLEAN JpegDecodeMcu(JpegDecoder *D, UINT32 LumaBlocks, INT16 (*Luma)[64], INT16 *Cb, INT16 *Cr) {
  for (UINT32 b = 0; b < LumaBlocks; b++) {
    if (!JpegDecodeBlock(D, 0, Luma[b])) {
      return FALSE;
    }
  }
  if (!JpegDecodeBlock(D, 1, Cb) || !JpegDecodeBlock(D, 2, Cr)) {
    return FALSE;
  }
  return (UINT32)D->BitCount >= D->PadBits;
}

// Every MCU of the scan in raster order, each stored as it is decoded; restart intervals
// resynchronise on their RSTn markers. Stops early on corrupt or truncated data.
VOID JpegDecodeScan(JpegDecoder *D, UINT32 *Pixels, UINTN Stride, UINT32 Columns, UINT32 VisibleRows,
                    UINT32 AlphaBits) {
  BOOLEAN Subsampled = D->Sampling[0] == 0x22;
  UINT32 McuSize = Subsampled ? 16 : 8;
  UINT32 McuColumns = (D->Width + McuSize - 1) / McuSize;
  UINT32 McuRows = (D->Height + McuSize - 1) / McuSize;
  UINT32 LumaBlocks = Subsampled ? 4 : 1;
  UINT32 Left = D->RestartInterval;

  INT16 Luma[4][64];
  INT16 Cb[64];
  INT16 Cr[64];
  for (UINT32 My = 0; My < McuRows; My++) {
    for (UINT32 Mx = 0; Mx < McuColumns; Mx++) {
      if (D->RestartInterval != 0) {
        if (Left == 0) {
          if (!Restart(D)) {
            return;
          }
          Left = D->RestartInterval;
        }
        Left--;
      }
      if (!JpegDecodeMcu(D, LumaBlocks, Luma, Cb, Cr)) {
        return;
      }
      UINT32 X0 = Mx * McuSize;
      UINT32 Y0 = My * McuSize;
      if (X0 < Columns && Y0 < VisibleRows) {
        JpegStoreMcu(Luma, Cb, Cr, Subsampled, Pixels, Stride, X0, Y0, Columns, VisibleRows, AlphaBits);
      }
    }
  }
}

}  // namespace

EFI_STATUS JpegDecodeImage(JpegDecoder *D, UINT32 *Pixels, UINTN Stride, UINT32 RowPixels, UINT32 Rows,
                           UINT32 AlphaBits) {
  if (D == nullptr || Pixels == nullptr || !D->SeenFrame || D->ScanStart == 0 || Stride < RowPixels) {
    return EFI_INVALID_PARAMETER;
  }
  D->Position = D->ScanStart;
  D->Bits = 0;
  D->BitCount = 0;
  D->PadBits = 0;
  D->AtMarker = FALSE;
  D->Prediction[0] = D->Prediction[1] = D->Prediction[2] = 0;
  UINT32 Columns = RowPixels < D->Width ? RowPixels : D->Width;
  UINT32 VisibleRows = Rows < D->Height ? Rows : D->Height;
  JpegDecodeScan(D, Pixels, Stride, Columns, VisibleRows, AlphaBits);
  return EFI_SUCCESS;
}
