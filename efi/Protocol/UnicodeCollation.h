// Unicode Collation protocol: case-insensitive compare and match, case mapping, and
// conversion between UCS-2 and 8-bit FAT file names.
//
// Version 2 (gEfiUnicodeCollation2ProtocolGuid) names its languages in RFC 4646 form
// ("en"); version 1 has the same layout with ISO 639-2 codes ("eng").
#ifndef EFI_PROTOCOL_UNICODE_COLLATION_H
#define EFI_PROTOCOL_UNICODE_COLLATION_H

#include "efi/Uefi.h"

struct EFI_UNICODE_COLLATION_PROTOCOL {
  // 0 when equal ignoring case, < 0 when Str1 sorts first, > 0 otherwise.
  INTN (EFIAPI *StriColl)(EFI_UNICODE_COLLATION_PROTOCOL *This, CHAR16 *Str1, CHAR16 *Str2);
  // Case-insensitive match of String against Pattern: '*' any run, '?' one character,
  // '[abc]' and '[a-z]' one character of the set.
  BOOLEAN (EFIAPI *MetaiMatch)(EFI_UNICODE_COLLATION_PROTOCOL *This, CHAR16 *String, CHAR16 *Pattern);
  VOID (EFIAPI *StrLwr)(EFI_UNICODE_COLLATION_PROTOCOL *This, CHAR16 *Str);
  VOID (EFIAPI *StrUpr)(EFI_UNICODE_COLLATION_PROTOCOL *This, CHAR16 *Str);
  // At most FatSize characters of Fat (stopping at a NUL) into String, NUL-terminated.
  VOID (EFIAPI *FatToStr)(EFI_UNICODE_COLLATION_PROTOCOL *This, UINTN FatSize, CHAR8 *Fat, CHAR16 *String);
  // TRUE when a character had no FAT equivalent and was replaced by '_'.
  BOOLEAN (EFIAPI *StrToFat)(EFI_UNICODE_COLLATION_PROTOCOL *This, CHAR16 *String, UINTN FatSize, CHAR8 *Fat);
  CHAR8 *SupportedLanguages;
};

typedef EFI_UNICODE_COLLATION_PROTOCOL EFI_UNICODE_COLLATION2_PROTOCOL;

#endif  // EFI_PROTOCOL_UNICODE_COLLATION_H
