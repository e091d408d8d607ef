// Hexadecimal codecs of HII configuration strings.
#include "setup_model/HelperLib.h"
#include "setup_model/HelperLib_private.h"

// Stops at the first character that is not a hex digit, the terminator included: "1A2F&X" gives 4.
static UINTN CountHexDigits(const CHAR16 *Text) {
  UINTN Count = 0;
  while (HexDigitValue(Text[Count]) >= 0) {
    Count++;
  }
  return Count;
}

// The shared entry checks of the text-to-bytes decoders: counts the digits, reports the
// bytes needed and says whether the buffer can take them.
static EFI_STATUS PrepareDecode(const CHAR16 *Text, UINT8 *Buffer, UINTN *BufferSize, UINTN *Digits) {
  if (Text == NULL || BufferSize == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  *Digits = CountHexDigits(Text);
  // An odd digit count rounds up: 5 digits need 3 bytes.
  UINTN Needed = *Digits / 2 + (*Digits & 1);
  // The caller's size is saved before it is overwritten, so the needed size is reported even when
  // the buffer is too small. A size of 0 with a null Buffer thus works as a size query.
  UINTN Given = *BufferSize;
  *BufferSize = Needed;
  if (Given < Needed) {
    return EFI_BUFFER_TOO_SMALL;
  }
  if (Needed > 0 && Buffer == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  // HexTextToBufferReversed ORs nibbles into the buffer, so it must start at zero.
  SetBytes(Buffer, Needed, 0);
  return EFI_SUCCESS;
}

// Reads the text as one big number and stores it low byte first: "1A2F" becomes 2F 1A, and "123"
// becomes 23 01. DigitCount is set even when decoding fails, and is 0 when Text is null.
EFI_STATUS HexTextToBufferReversed(const CHAR16 *Text, UINT8 *Buffer, UINTN *BufferSize, UINTN *DigitCount) {
  UINTN Digits = 0;
  EFI_STATUS Status = PrepareDecode(Text, Buffer, BufferSize, &Digits);
  if (DigitCount != NULL) {
    *DigitCount = Digits;
  }
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Digit i from the end is nibble i of the little-endian number.
  for (UINTN FromEnd = 0; FromEnd < Digits; FromEnd++) {
    UINT8 Nibble = (UINT8)HexDigitValue(Text[Digits - 1 - FromEnd]);
    Buffer[FromEnd / 2] |= (UINT8)((FromEnd & 1) ? Nibble << 4 : Nibble);
  }
  return EFI_SUCCESS;
}

// Reads groups of four digits as 16-bit units and stores each low byte first: "00410042" becomes
// 41 00 42 00. Unlike the reversed decoder, it keeps the units in text order.
EFI_STATUS HexTextToBuffer(const CHAR16 *Text, UINT8 *Buffer, UINTN *BufferSize, UINTN *DigitCount) {
  UINTN Digits = 0;
  EFI_STATUS Status = PrepareDecode(Text, Buffer, BufferSize, &Digits);
  if (DigitCount != NULL) {
    *DigitCount = Digits;
  }
  if (EFI_ERROR(Status)) {
    return Status;
  }
  UINTN Out = 0;
  for (UINTN Start = 0; Start < Digits; Start += 4) {
    UINTN GroupDigits = Digits - Start < 4 ? Digits - Start : 4;
    UINT16 Unit = 0;
    for (UINTN Index = 0; Index < GroupDigits; Index++) {
      Unit = (UINT16)((Unit << 4) | (UINT16)HexDigitValue(Text[Start + Index]));
    }
    Buffer[Out++] = (UINT8)(Unit & 0xFF);
    // A last group of one or two digits yields one byte and one of three yields two, which matches
    // the size PrepareDecode computed. For example, "00411" gives 41 00 01, 3 bytes.
    if (GroupDigits > 2) {
      Buffer[Out++] = (UINT8)(Unit >> 8);
    }
  }
  return EFI_SUCCESS;
}

// Writes exactly Length digits plus a terminator, so Text needs Length + 1 characters. Bytes 2F 1A
// with Length 6 give "001A2F": positions past ByteCount, or a null Bytes, become zeros. A Length
// too small for the bytes drops the high digits.
VOID BytesToHexTextReversed(CHAR16 *Text, UINTN Length, const UINT8 *Bytes, UINTN ByteCount) {
  if (Text == NULL) {
    return;
  }
  for (UINTN FromEnd = 0; FromEnd < Length; FromEnd++) {
    UINTN Byte = FromEnd / 2;
    UINTN Nibble = 0;
    if (Bytes != NULL && Byte < ByteCount) {
      Nibble = (FromEnd & 1) ? (UINTN)(Bytes[Byte] >> 4) : (UINTN)(Bytes[Byte] & 0x0F);
    }
    Text[Length - 1 - FromEnd] = HexDigitChar(Nibble, TRUE);
  }
  Text[Length] = 0;
}

// The Index-th UCS-2 character of a value buffer, which need not be 2-byte aligned.
static UINT16 CharAt(const UINT8 *Bytes, UINTN Index) {
  return (UINT16)(Bytes[Index * 2] | (Bytes[Index * 2 + 1] << 8));
}

// Encodes a value of up to 8 bytes as a number and a wider one as a UCS-2 string. The caller owns
// the returned pool text; TextSize receives bytes including the terminator, or 0 on failure.
CHAR16 *EncodeConfigValueHex(const VOID *Value, UINTN Width, UINTN *TextSize) {
  if (TextSize != NULL) {
    *TextSize = 0;
  }
  if (Value == NULL && Width > 0) {
    return NULL;
  }
  const UINT8 *Bytes = (const UINT8 *)Value;
  UINTN Chars = 0;
  UINTN Digits;
  // Numbers keep their leading zeros: 0x1F with Width 2 gives "001F", and TextSize is 10.
  if (Width <= 8) {
    Digits = Width * 2;
  } else {
    // The string ends at its first null character or at the end of the buffer, so it need not be
    // terminated. An odd last byte is ignored.
    UINTN MaxChars = Width / sizeof(CHAR16);
    while (Chars < MaxChars && CharAt(Bytes, Chars) != 0) {
      Chars++;
    }
    Digits = Chars * 4;
  }
  UINTN Size = (Digits + 1) * sizeof(CHAR16);
  CHAR16 *Text = (CHAR16 *)PoolAlloc(Size);
  if (Text == NULL) {
    return NULL;
  }
  if (Width <= 8) {
    BytesToHexTextReversed(Text, Digits, Bytes, Width);
  } else {
    for (UINTN Index = 0; Index < Chars; Index++) {
      for (UINTN Digit = 0; Digit < 4; Digit++) {
        // The shift brings the wanted digit into the low four bits but leaves the higher ones in
        // place, so this relies on HexDigitChar to use only the low four.
        Text[Index * 4 + Digit] = HexDigitChar((UINTN)(CharAt(Bytes, Index) >> ((3 - Digit) * 4)), TRUE);
      }
    }
    Text[Digits] = 0;
  }
  if (TextSize != NULL) {
    *TextSize = Size;
  }
  return Text;
}

// Checks the output size of the lower-case encoders: Units units of DigitsPerUnit digits.
static EFI_STATUS PrepareEncode(CHAR16 *Text, UINTN *TextSize, UINTN Units, UINTN DigitsPerUnit) {
  if (TextSize == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN Needed;
  // Needed is in bytes with the terminator: 3 units of 4 digits take 26. On overflow TextSize
  // keeps the caller's value.
  if (!SafeMulUintn(Units, DigitsPerUnit * sizeof(CHAR16), &Needed) ||
      !SafeAddUintn(Needed, sizeof(CHAR16), &Needed)) {
    return EFI_BAD_BUFFER_SIZE;
  }
  UINTN Given = *TextSize;
  *TextSize = Needed;
  if (Given < Needed) {
    return EFI_BUFFER_TOO_SMALL;
  }
  // Text is tested last, so a null Text with a size of 0 returns EFI_BUFFER_TOO_SMALL and the size
  // to allocate.
  return Text == NULL ? EFI_INVALID_PARAMETER : EFI_SUCCESS;
}

// Writes four digits per character, most significant first, so "A" becomes "0041".
// DecodeConfigName reads this form back.
EFI_STATUS EncodeConfigNameHex(const CHAR16 *Name, CHAR16 *Text, UINTN *TextSize) {
  if (Name == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN Chars = WideStrLen(Name);
  EFI_STATUS Status = PrepareEncode(Text, TextSize, Chars, 4);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  for (UINTN Index = 0; Index < Chars; Index++) {
    for (UINTN Digit = 0; Digit < 4; Digit++) {
      Text[Index * 4 + Digit] = HexDigitChar((UINTN)(Name[Index] >> ((3 - Digit) * 4)), FALSE);
    }
  }
  Text[Chars * 4] = 0;
  return EFI_SUCCESS;
}

// Keeps the bytes in memory order, unlike BytesToHexTextReversed: 1F A0 becomes "1fa0".
EFI_STATUS EncodeConfigBytesHex(const VOID *Bytes, UINTN Count, CHAR16 *Text, UINTN *TextSize) {
  if (Bytes == NULL && Count > 0) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_STATUS Status = PrepareEncode(Text, TextSize, Count, 2);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  const UINT8 *Byte = (const UINT8 *)Bytes;
  for (UINTN Index = 0; Index < Count; Index++) {
    Text[Index * 2] = HexDigitChar(Byte[Index] >> 4, FALSE);
    Text[Index * 2 + 1] = HexDigitChar(Byte[Index], FALSE);
  }
  Text[Count * 2] = 0;
  return EFI_SUCCESS;
}

UINTN DecodeConfigName(const CHAR16 *Text, CHAR16 *Name, UINTN MaxChars) {
  if (Name == NULL || MaxChars == 0) {
    return 0;
  }
  UINTN Count = 0;
  if (Text != NULL) {
    // The + 1 reserves the slot for the terminator written after the loop. Longer names are cut to
    // MaxChars - 1 characters.
    while (Count + 1 < MaxChars) {
      const CHAR16 *Group = Text + Count * 4;
      UINT16 Character = 0;
      UINTN Digit = 0;
      // Stops at the first non-digit, so a short last group never reads past the terminator.
      for (; Digit < 4; Digit++) {
        INTN Value = HexDigitValue(Group[Digit]);
        if (Value < 0) {
          break;
        }
        Character = (UINT16)((Character << 4) | (UINT16)Value);
      }
      // An incomplete group is dropped whole: "0041004" gives "A" and returns 1.
      if (Digit < 4) {
        break;
      }
      Name[Count++] = (CHAR16)Character;
    }
  }
  Name[Count] = 0;
  return Count;
}

EFI_STATUS DecodeConfigHex(const CHAR16 *Text, UINT8 *Buffer, UINTN *BufferSize) {
  UINTN Digits = 0;
  EFI_STATUS Status = PrepareDecode(Text, Buffer, BufferSize, &Digits);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  for (UINTN Index = 0; Index < Digits; Index += 2) {
    UINT8 High = (UINT8)HexDigitValue(Text[Index]);
    if (Index + 1 < Digits) {
      Buffer[Index / 2] = (UINT8)((High << 4) | (UINT8)HexDigitValue(Text[Index + 1]));
    } else {
      // A lone last digit becomes the low nibble of its byte: "1fa" gives 1F 0A.
      Buffer[Index / 2] = High;
    }
  }
  return EFI_SUCCESS;
}

// Removes each "&VALUE=" and the text up to the next '&', in place. Write never gets ahead of
// Read, so no unread character is overwritten.
VOID StripConfigValues(CHAR16 *Config) {
  if (Config == NULL) {
    return;
  }
  static const CHAR16 Marker[] = u"&VALUE=";
  const UINTN MarkerLength = sizeof(Marker) / sizeof(CHAR16) - 1;
  CHAR16 *Read = Config;
  CHAR16 *Write = Config;
  while (*Read != 0) {
    if (WideStrCompareN(Read, Marker, MarkerLength) == 0) {
      Read += MarkerLength;
      while (*Read != 0 && *Read != u'&') {
        Read++;
      }
      // Read now stands on '&' or the terminator, and going back to the loop head tests for
      // another marker there. "A=1&VALUE=00&VALUE=11&B=2" thus becomes "A=1&B=2".
      continue;
    }
    *Write++ = *Read++;
  }
  *Write = 0;
}
