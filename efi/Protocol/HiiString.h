// HII String protocol.
#ifndef EFI_PROTOCOL_HII_STRING_H
#define EFI_PROTOCOL_HII_STRING_H

#include "efi/Uefi.h"
#include "efi/Protocol/HiiFont.h"

// Stores and fetches the texts of a package list, each addressed by list handle, string ID and
// language code. NewString yields the ID that GetString and SetString later take, and the language
// calls tell which codes a list holds. In the EFI_STRING parameters const guards only the pointer,
// not the characters.
struct EFI_HII_STRING_PROTOCOL {
  EFI_STATUS (EFIAPI *NewString)(const EFI_HII_STRING_PROTOCOL *This, EFI_HII_HANDLE PackageList,
                                 EFI_STRING_ID *StringId, const CHAR8 *Language, const CHAR16 *LanguageName,
                                 const EFI_STRING String, const EFI_FONT_INFO *StringFontInfo);
  // StringSize is in bytes, terminator included, and is updated with the size needed when the
  // buffer is too small, so callers can ask first and allocate afterwards.
  EFI_STATUS (EFIAPI *GetString)(const EFI_HII_STRING_PROTOCOL *This, const CHAR8 *Language,
                                 EFI_HII_HANDLE PackageList, EFI_STRING_ID StringId, EFI_STRING String,
                                 UINTN *StringSize, EFI_FONT_INFO **StringFontInfo);
  EFI_STATUS (EFIAPI *SetString)(const EFI_HII_STRING_PROTOCOL *This, EFI_HII_HANDLE PackageList,
                                 EFI_STRING_ID StringId, const CHAR8 *Language, const EFI_STRING String,
                                 const EFI_FONT_INFO *StringFontInfo);
  EFI_STATUS (EFIAPI *GetLanguages)(const EFI_HII_STRING_PROTOCOL *This, EFI_HII_HANDLE PackageList,
                                    CHAR8 *Languages, UINTN *LanguagesSize);
  EFI_STATUS (EFIAPI *GetSecondaryLanguages)(const EFI_HII_STRING_PROTOCOL *This, EFI_HII_HANDLE PackageList,
                                             const CHAR8 *PrimaryLanguage, CHAR8 *SecondaryLanguages,
                                             UINTN *SecondaryLanguagesSize);
};

#endif  // EFI_PROTOCOL_HII_STRING_H
