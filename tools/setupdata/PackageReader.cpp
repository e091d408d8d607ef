// Checked readers of HII package lists and string packages.
#include "tools/setupdata/PackageReader.h"

#include <cstdio>
#include <cstring>

#include "efi/HiiPackages.h"

namespace setupdata {

// Splits a HII package list into its packages and decodes one string package into a map from
// string id to text, beside small helpers that copy, compare and print GUIDs. SplitPackageList
// yields spans of type, offset and length; the bytes of a string package's span are what
// DecodeStrings takes, walking the blocks and counting ids as it goes. Both check a length against
// the bytes left before using it, and fail with false and a message. Their output is cleared on
// entry but can be partly filled after a failure.
EFI_GUID ReadGuid(const UINT8 *P) {
  EFI_GUID Guid;
  std::memcpy(&Guid, P, sizeof(Guid));
  return Guid;
}

bool SameGuid(const EFI_GUID &A, const EFI_GUID &B) { return std::memcmp(&A, &B, sizeof(EFI_GUID)) == 0; }

std::string FormatGuid(const EFI_GUID &Guid) {
  // The text is 32 hex digits and 4 dashes, so 36 characters and a NUL fit the 40 bytes.
  char Text[40];
  std::snprintf(Text, sizeof(Text), "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", Guid.Data1, Guid.Data2,
                Guid.Data3, Guid.Data4[0], Guid.Data4[1], Guid.Data4[2], Guid.Data4[3], Guid.Data4[4], Guid.Data4[5],
                Guid.Data4[6], Guid.Data4[7]);
  return Text;
}

bool SplitPackageList(const UINT8 *List, size_t Size, std::vector<PackageSpan> *Packages, std::string *Error) {
  Packages->clear();
  if (Size < sizeof(EFI_HII_PACKAGE_LIST_HEADER)) {
    *Error = "package list shorter than its header";
    return false;
  }
  // The list's total length follows its 16-byte GUID.
  const size_t ListLength = ReadU32(List + 16);
  // A list shorter than Size is accepted; the bytes after ListLength are then ignored.
  if (ListLength < sizeof(EFI_HII_PACKAGE_LIST_HEADER) || ListLength > Size) {
    *Error = "package list length " + std::to_string(ListLength) + " does not fit the " + std::to_string(Size) +
             "-byte file";
    return false;
  }
  size_t Offset = sizeof(EFI_HII_PACKAGE_LIST_HEADER);
  while (Offset < ListLength) {
    if (ListLength - Offset < sizeof(EFI_HII_PACKAGE_HEADER)) {
      *Error = "package header at " + std::to_string(Offset) + " runs past the list";
      return false;
    }
    // The header word packs the length in its low 24 bits and the type in the top 8: bytes 04 00
    // 00 DF read as 0xDF000004, length 4 and type 0xDF.
    const UINT32 Word = ReadU32(List + Offset);
    const size_t Length = Word & 0xFFFFFF;
    const UINT8 Type = static_cast<UINT8>(Word >> 24);
    // The minimum length also guarantees progress, since a length of 0 would keep the loop at the
    // same offset.
    if (Length < sizeof(EFI_HII_PACKAGE_HEADER) || Length > ListLength - Offset) {
      *Error = "package at " + std::to_string(Offset) + " has length " + std::to_string(Length) +
               ", past the list";
      return false;
    }
    if (Type == EFI_HII_PACKAGE_END) {
      if (Length != sizeof(EFI_HII_PACKAGE_HEADER) || Offset + Length != ListLength) {
        *Error = "END package at " + std::to_string(Offset) + " is not the list's last 4 bytes";
        return false;
      }
      return true;
    }
    Packages->push_back({Type, Offset, Length});
    Offset += Length;
  }
  *Error = "package list has no END package";
  return false;
}

namespace {

// Reads a NUL-terminated UCS-2 string at Offset; false when it runs past End.
bool ReadUcs2(const UINT8 *Package, size_t *Offset, size_t End, std::u16string *Text) {
  Text->clear();
  for (;;) {
    // Callers must pass *Offset <= End, or this unsigned subtraction wraps and the check passes. A
    // single byte left over counts as running past the end.
    if (End - *Offset < 2) return false;
    const CHAR16 Char = ReadU16(Package + *Offset);
    *Offset += 2;
    if (Char == 0) return true;
    Text->push_back(Char);
  }
}

// Skips a NUL-terminated byte string at Offset; false when it runs past End.
bool SkipBytes(const UINT8 *Package, size_t *Offset, size_t End) {
  for (;;) {
    if (*Offset >= End) return false;
    if (Package[(*Offset)++] == 0) return true;
  }
}

}  // namespace

bool DecodeStrings(const UINT8 *Package, size_t Length, StringPackageStrings *Out, std::string *Error) {
  Out->Language.clear();
  Out->Strings.clear();
  if (Length < sizeof(EFI_HII_STRING_PACKAGE_HDR)) {
    *Error = "string package shorter than its header";
    return false;
  }
  // Two offsets from the package start: where the header with its language ends, and where the
  // string blocks begin. Blocks may not start inside the header.
  const size_t HdrSize = ReadU32(Package + 4);
  const size_t StringInfo = ReadU32(Package + 8);
  if (HdrSize < sizeof(EFI_HII_STRING_PACKAGE_HDR) || HdrSize > Length || StringInfo < HdrSize ||
      StringInfo > Length) {
    *Error = "string package header sizes run past the package";
    return false;
  }
  size_t Offset = sizeof(EFI_HII_STRING_PACKAGE_HDR);
  while (Offset < HdrSize && Package[Offset] != 0) Out->Language.push_back(static_cast<char>(Package[Offset++]));
  if (Offset >= HdrSize) {
    *Error = "string package language is not terminated";
    return false;
  }
  // Only the part before the first semicolon is kept: "en-US;en" becomes "en-US".
  const size_t Semicolon = Out->Language.find(';');
  if (Semicolon != std::string::npos) Out->Language.resize(Semicolon);

  // Ids are implicit: they start at 1 and each block moves the counter. It is wider than 16 bits
  // so that an id past 0xFFFF is dropped by Put instead of wrapping round and overwriting a low
  // one.
  UINT32 Id = 1;
  Offset = StringInfo;
  auto Put = [&](const std::u16string &Text) {
    if (Id <= 0xFFFF) Out->Strings[static_cast<UINT16>(Id)] = Text;
    Id++;
  };
  for (;;) {
    if (Offset >= Length) {
      *Error = "string blocks run past the package without SIBT_END";
      return false;
    }
    const UINT8 Type = Package[Offset];
    std::u16string Text;
    bool Ok = true;
    switch (Type) {
      case EFI_HII_SIBT_END:
        return true;
      case EFI_HII_SIBT_STRING_UCS2:
      case EFI_HII_SIBT_STRING_UCS2_FONT:
        // Steps over the type byte and, in the font form, the font byte. With the type in the
        // package's last byte, the font form lands one past Length, so Offset is checked before
        // ReadUcs2 subtracts it.
        Offset += (Type == EFI_HII_SIBT_STRING_UCS2) ? 1 : 2;
        Ok = Offset <= Length && ReadUcs2(Package, &Offset, Length, &Text);
        if (Ok) Put(Text);
        break;
      case EFI_HII_SIBT_STRINGS_UCS2:
      case EFI_HII_SIBT_STRINGS_UCS2_FONT: {
        const size_t Fixed = (Type == EFI_HII_SIBT_STRINGS_UCS2) ? 3 : 4;
        Ok = Length - Offset >= Fixed;
        if (!Ok) break;
        // The count is the last two bytes of the fixed part: at +1 without a font byte, at +2 with
        // one.
        const UINT16 Count = ReadU16(Package + Offset + Fixed - 2);
        Offset += Fixed;
        for (UINT16 Index = 0; Ok && Index < Count; Index++) {
          Ok = ReadUcs2(Package, &Offset, Length, &Text);
          if (Ok) Put(Text);
        }
        break;
      }
      case EFI_HII_SIBT_STRING_SCSU:
      case EFI_HII_SIBT_STRING_SCSU_FONT:
        Offset += (Type == EFI_HII_SIBT_STRING_SCSU) ? 1 : 2;
        Ok = Offset <= Length && SkipBytes(Package, &Offset, Length);
        // The id is used up without a map entry, so the strings after it keep their right numbers.
        if (Ok) Id++;
        break;
      case EFI_HII_SIBT_STRINGS_SCSU:
      case EFI_HII_SIBT_STRINGS_SCSU_FONT: {
        const size_t Fixed = (Type == EFI_HII_SIBT_STRINGS_SCSU) ? 3 : 4;
        Ok = Length - Offset >= Fixed;
        if (!Ok) break;
        const UINT16 Count = ReadU16(Package + Offset + Fixed - 2);
        Offset += Fixed;
        for (UINT16 Index = 0; Ok && Index < Count; Index++) {
          Ok = SkipBytes(Package, &Offset, Length);
          if (Ok) Id++;
        }
        break;
      }
      case EFI_HII_SIBT_DUPLICATE: {
        Ok = Length - Offset >= 3;
        if (!Ok) break;
        // The block names an earlier id whose text is stored again under the current id. An id
        // with no entry, such as that of an SCSU string, gives an empty string.
        const auto Found = Out->Strings.find(ReadU16(Package + Offset + 1));
        Put(Found != Out->Strings.end() ? Found->second : std::u16string());
        Offset += 3;
        break;
      }
      case EFI_HII_SIBT_SKIP2:
        Ok = Length - Offset >= 3;
        // Leaves a gap in the ids without storing anything: at id 5, a skip of 10 makes the next
        // string id 15.
        if (Ok) Id += ReadU16(Package + Offset + 1), Offset += 3;
        break;
      case EFI_HII_SIBT_SKIP1:
        Ok = Length - Offset >= 2;
        if (Ok) Id += Package[Offset + 1], Offset += 2;
        break;
      case EFI_HII_SIBT_EXT1:
      case EFI_HII_SIBT_EXT2:
      case EFI_HII_SIBT_EXT4: {
        // Type byte, second type byte and a length field of 1, 2 or 4 bytes.
        const size_t Fixed = (Type == EFI_HII_SIBT_EXT1) ? 3 : (Type == EFI_HII_SIBT_EXT2) ? 4 : 6;
        Ok = Length - Offset >= Fixed;
        if (!Ok) break;
        const size_t BlockLength = (Type == EFI_HII_SIBT_EXT1)   ? Package[Offset + 2]
                                   : (Type == EFI_HII_SIBT_EXT2) ? ReadU16(Package + Offset + 2)
                                                                 : ReadU32(Package + Offset + 2);
        // The block's length counts its own fixed part, so a smaller value is malformed and could
        // stall the loop at 0.
        Ok = BlockLength >= Fixed && BlockLength <= Length - Offset;
        if (Ok) Offset += BlockLength;
        break;
      }
      // An unknown block has no known length, so the walk can't step over it.
      default:
        *Error = "unknown string block type " + std::to_string(Type) + " at " + std::to_string(Offset);
        return false;
    }
    if (!Ok) {
      *Error = "string block at " + std::to_string(Offset) + " runs past the package";
      return false;
    }
  }
}

}  // namespace setupdata
