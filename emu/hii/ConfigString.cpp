/*
 * Converts between UEFI configuration strings and binary values. The readers work on a bounded
 * copy of the caller's text and pass a position along: a header parse yields the index where the
 * block elements begin, and the element parser moves that position through the number and value
 * parsers. On a syntax error the position of the offending character travels back the same way.
 * The writers produce the same digit orders that the readers expect, and no state is kept between
 * calls.
 */
#include "emu/hii/ConfigString.h"

#include <cstring>

#include "emu/hii/EmuHii.h"
#include "emu/hii/HiiPackageList.h"

namespace emu {
namespace hii {

namespace {

const char16_t kHexDigits[] = u"0123456789abcdef";

void AppendHexByte(std::u16string *Out, UINT8 Byte) {
  Out->push_back(kHexDigits[Byte >> 4]);
  Out->push_back(kHexDigits[Byte & 0xF]);
}

// Returns Pos itself when the value is empty, which callers use to detect missing digits. End must
// not exceed the text's length.
size_t ValueEnd(const std::u16string &Text, size_t Pos, size_t End) {
  while (Pos < End && Text[Pos] != u'&') Pos++;
  return Pos;
}

}  // namespace

bool ReadString(const CHAR16 *S, size_t Max, std::u16string *Out) {
  Out->clear();
  if (S == nullptr) return false;
  // The bound is inclusive because the terminator may follow exactly Max characters, so up to Max
  // + 1 units are read. Out stays empty on failure.
  for (size_t Index = 0; Index <= Max; Index++) {
    if (S[Index] == 0) {
      Out->assign(S, S + Index);
      return true;
    }
  }
  return false;
}

bool ReadAscii(const CHAR8 *S, size_t Max, std::string *Out) {
  Out->clear();
  if (S == nullptr) return false;
  for (size_t Index = 0; Index <= Max; Index++) {
    if (S[Index] == 0) {
      Out->assign(S, S + Index);
      return true;
    }
  }
  return false;
}

bool StartsWith(const std::u16string &Text, size_t Pos, const char16_t *Prefix) {
  size_t Length = std::char_traits<char16_t>::length(Prefix);
  // The position is tested first, since the subtraction would otherwise wrap around and compare
  // would throw.
  return Pos <= Text.size() && Text.size() - Pos >= Length && Text.compare(Pos, Length, Prefix) == 0;
}

int HexDigit(char16_t C) {
  if (C >= u'0' && C <= u'9') return C - u'0';
  if (C >= u'a' && C <= u'f') return C - u'a' + 10;
  if (C >= u'A' && C <= u'F') return C - u'A' + 10;
  return -1;
}

// Out is filled as parsing proceeds, so after a failure it may hold a new GUID or part of a name;
// use it only on success.
bool ParseConfigHdr(const std::u16string &Text, size_t Start, ConfigHdr *Out, size_t *BadAt) {
  size_t Pos = Start;
  if (!StartsWith(Text, Pos, u"GUID=")) {
    *BadAt = Pos;
    return false;
  }
  Pos += 5;
  UINT8 Guid[16];
  for (size_t Index = 0; Index < 32; Index++, Pos++) {
    int Digit = Pos < Text.size() ? HexDigit(Text[Pos]) : -1;
    if (Digit < 0) {
      *BadAt = Pos;
      return false;
    }
    // An even index holds the high nibble and overwrites the byte, the odd one adds the low
    // nibble: "4e" gives 0x40, then 0x4E. Bytes are taken in memory order, matching ConfigGuidHex.
    if (Index % 2 == 0) {
      Guid[Index / 2] = (UINT8)(Digit << 4);
    } else {
      Guid[Index / 2] |= (UINT8)Digit;
    }
  }
  std::memcpy(&Out->Guid, Guid, sizeof(Guid));
  if (!StartsWith(Text, Pos, u"&NAME=")) {
    *BadAt = Pos;
    return false;
  }
  Pos += 6;
  Out->Name.clear();
  size_t NameEnd = ValueEnd(Text, Pos, Text.size());
  // Four digits make one character, most significant first, so "0041" becomes 'A'. An empty name
  // passes, unlike an empty path.
  if ((NameEnd - Pos) % 4 != 0) {
    *BadAt = NameEnd;
    return false;
  }
  for (; Pos < NameEnd; Pos += 4) {
    UINT16 Unit = 0;
    for (size_t Index = 0; Index < 4; Index++) {
      int Digit = HexDigit(Text[Pos + Index]);
      if (Digit < 0) {
        *BadAt = Pos + Index;
        return false;
      }
      Unit = (UINT16)((Unit << 4) | Digit);
    }
    Out->Name.push_back((char16_t)Unit);
  }
  if (!StartsWith(Text, Pos, u"&PATH=")) {
    *BadAt = Pos;
    return false;
  }
  Pos += 6;
  size_t PathEnd = ValueEnd(Text, Pos, Text.size());
  if ((PathEnd - Pos) % 2 != 0 || PathEnd == Pos) {
    *BadAt = PathEnd;
    return false;
  }
  Out->Path.clear();
  for (size_t Index = Pos; Index < PathEnd; Index += 2) {
    int High = HexDigit(Text[Index]);
    int Low = HexDigit(Text[Index + 1]);
    if (High < 0 || Low < 0) {
      *BadAt = High < 0 ? Index : Index + 1;
      return false;
    }
    Out->Path.push_back((UINT8)((High << 4) | Low));
  }
  // The device path has to fill the digits exactly; a mismatch is reported at the first path
  // digit.
  if (DevicePathSize(Out->Path.data(), Out->Path.size()) != Out->Path.size()) {
    *BadAt = Pos;
    return false;
  }
  Out->End = PathEnd;
  return true;
}

std::vector<std::pair<size_t, size_t>> SplitMulti(const std::u16string &Text) {
  std::vector<std::pair<size_t, size_t>> Parts;
  size_t Start = 0;
  for (;;) {
    size_t Next = Text.find(u"&GUID=", Start);
    if (Next == std::u16string::npos) {
      Parts.emplace_back(Start, Text.size());
      return Parts;
    }
    Parts.emplace_back(Start, Next);
    // Skips the '&' so that the next part starts at "GUID=", as ParseConfigHdr requires.
    // "GUID=1&GUID=2" gives [0, 6) and [7, 13); an empty text gives the single part [0, 0).
    Start = Next + 1;
  }
}

bool ParseHexNumber(const std::u16string &Text, size_t End, size_t *Pos, UINT64 *Value) {
  size_t Stop = ValueEnd(Text, *Pos, End);
  if (Stop == *Pos) return false;
  UINT64 Result = 0;
  for (size_t Index = *Pos; Index < Stop; Index++) {
    int Digit = HexDigit(Text[Index]);
    // Once the top nibble is in use, another shift would lose it, so the digit is refused. Leading
    // zeros never trigger this, however many there are.
    if (Digit < 0 || (Result >> 60) != 0) {
      *Pos = Index;
      return false;
    }
    Result = (Result << 4) | (UINT64)Digit;
  }
  *Pos = Stop;
  *Value = Result;
  return true;
}

// Walks from the last digit to the first, filling bytes from the low end: "123" with Width 2 gives
// {0x23, 0x01}. Value is resized before the digits are checked, so a failure can leave it partly
// filled.
bool ParseHexValue(const std::u16string &Text, size_t End, size_t *Pos, size_t Width, std::vector<UINT8> *Value) {
  size_t Stop = ValueEnd(Text, *Pos, End);
  if (Stop == *Pos) return false;
  Value->assign(Width, 0);
  size_t Nibble = 0;
  for (size_t Index = Stop; Index > *Pos; Index--, Nibble++) {
    int Digit = HexDigit(Text[Index - 1]);
    if (Digit < 0) {
      *Pos = Index - 1;
      return false;
    }
    // Digits beyond Width may only be zeros: for Width 1, "0012" is accepted as 0x12, but "112" is
    // refused at its first digit.
    if (Nibble / 2 >= Width) {
      if (Digit != 0) {
        *Pos = Index - 1;
        return false;
      }
      continue;
    }
    (*Value)[Nibble / 2] |= (UINT8)(Nibble % 2 == 0 ? Digit : Digit << 4);
  }
  *Pos = Stop;
  return true;
}

std::u16string HexReversed(const UINT8 *Bytes, size_t Count) {
  std::u16string Out;
  Out.reserve(Count * 2);
  // Counting down to 1 and indexing with Index - 1 keeps the unsigned counter from wrapping.
  // {0x34, 0x12} gives "1234", which ParseHexValue turns back into the same bytes.
  for (size_t Index = Count; Index > 0; Index--) AppendHexByte(&Out, Bytes[Index - 1]);
  return Out;
}

std::u16string HexNumber(UINT64 Value) {
  std::u16string Out;
  // The body runs at least once, so zero gives "0" and not an empty string.
  do {
    Out.insert(Out.begin(), kHexDigits[Value & 0xF]);
    Value >>= 4;
  } while (Value != 0);
  return Out;
}

// For "&OFFSET=0&WIDTH=2&VALUE=1234" the element has Start 0, End 28 and Value {0x34, 0x12}.
// Without WantValue, a "&VALUE=" is an error, because the next round expects "&OFFSET=". Elements
// parsed before an error remain in Out.
bool ParseBlockElements(const std::u16string &Text, size_t Pos, size_t End, bool WantValue,
                        std::vector<BlockElement> *Out, size_t *BadAt) {
  Out->clear();
  while (Pos < End) {
    if (StartsWith(Text, Pos, u"&GUID=")) break;
    BlockElement Element;
    Element.Start = Pos;
    if (!StartsWith(Text, Pos, u"&OFFSET=")) {
      *BadAt = Pos;
      return false;
    }
    Pos += 8;
    if (!ParseHexNumber(Text, End, &Pos, &Element.Offset)) {
      *BadAt = Pos;
      return false;
    }
    if (!StartsWith(Text, Pos, u"&WIDTH=")) {
      *BadAt = Pos;
      return false;
    }
    Pos += 7;
    if (!ParseHexNumber(Text, End, &Pos, &Element.Width)) {
      *BadAt = Pos;
      return false;
    }
    if (WantValue) {
      if (!StartsWith(Text, Pos, u"&VALUE=")) {
        *BadAt = Pos;
        return false;
      }
      Pos += 7;
      // Checked before ParseHexValue, which allocates Width bytes whatever the number of digits; a
      // short string could otherwise request a huge buffer.
      if (Element.Width > kMaxConfigChars) {
        *BadAt = Pos;
        return false;
      }
      if (!ParseHexValue(Text, End, &Pos, (size_t)Element.Width, &Element.Value)) {
        *BadAt = Pos;
        return false;
      }
      Element.HasValue = true;
    }
    Element.End = Pos;
    Out->push_back(std::move(Element));
  }
  return true;
}

}  // namespace hii

// Writes the structure's bytes in memory order, so on a little-endian machine a first field of
// 0x12345678 appears as "78563412", not as in the usual printed form.
std::u16string ConfigGuidHex(const EFI_GUID &Guid) {
  std::u16string Out;
  const UINT8 *Bytes = reinterpret_cast<const UINT8 *>(&Guid);
  for (size_t Index = 0; Index < sizeof(EFI_GUID); Index++) {
    Out.push_back(hii::kHexDigits[Bytes[Index] >> 4]);
    Out.push_back(hii::kHexDigits[Bytes[Index] & 0xF]);
  }
  return Out;
}

std::u16string ConfigNameHex(const std::u16string &Name) {
  std::u16string Out;
  for (char16_t C : Name) {
    // Shifts from 12 down to 0 always give four digits, which keeps the name length a multiple of
    // four for ParseConfigHdr.
    for (int Shift = 12; Shift >= 0; Shift -= 4) Out.push_back(hii::kHexDigits[(C >> Shift) & 0xF]);
  }
  return Out;
}

// First byte first, unlike HexReversed: a device path is a byte sequence, not a number.
std::u16string ConfigBytesHex(const std::vector<UINT8> &Bytes) {
  std::u16string Out;
  for (UINT8 Byte : Bytes) {
    Out.push_back(hii::kHexDigits[Byte >> 4]);
    Out.push_back(hii::kHexDigits[Byte & 0xF]);
  }
  return Out;
}

std::u16string ConfigHeader(const EFI_GUID &Guid, const std::u16string &Name, const std::vector<UINT8> &DevicePath) {
  return u"GUID=" + ConfigGuidHex(Guid) + u"&NAME=" + ConfigNameHex(Name) + u"&PATH=" + ConfigBytesHex(DevicePath);
}

// Encodes each 16-bit unit by itself in one to three bytes; 0x00E9, for example, becomes C3 A9,
// and 0x20AC becomes E2 82 AC.
std::string ToUtf8(const std::u16string &Text) {
  std::string Out;
  for (char16_t C : Text) {
    UINT32 U = C;
    if (U < 0x80) {
      Out.push_back((char)U);
    } else if (U < 0x800) {
      Out.push_back((char)(0xC0 | (U >> 6)));
      Out.push_back((char)(0x80 | (U & 0x3F)));
    } else {
      Out.push_back((char)(0xE0 | (U >> 12)));
      Out.push_back((char)(0x80 | ((U >> 6) & 0x3F)));
      Out.push_back((char)(0x80 | (U & 0x3F)));
    }
  }
  return Out;
}

}  // namespace emu
