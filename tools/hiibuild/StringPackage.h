// HII string packages: one language's package, and a table of strings in
// several languages that share their ids.
//
// A package holds UCS-2 strings in string blocks: SIBT_STRING_UCS2 for one
// string (SIBT_STRINGS_UCS2 for runs when asked), SIBT_SKIP1/SIBT_SKIP2 over
// ids that the package does not define, and SIBT_END.
#ifndef TOOLS_HIIBUILD_STRINGPACKAGE_H
#define TOOLS_HIIBUILD_STRINGPACKAGE_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "efi/HiiPackages.h"
#include "efi/Uefi.h"
#include "tools/hiibuild/IfrWriter.h"

namespace hiibuild {

// String block codes used here.
constexpr UINT8 kSibtEnd = EFI_HII_SIBT_END;
constexpr UINT8 kSibtStringUcs2 = EFI_HII_SIBT_STRING_UCS2;
constexpr UINT8 kSibtStringsUcs2 = EFI_HII_SIBT_STRINGS_UCS2;
constexpr UINT8 kSibtSkip2 = EFI_HII_SIBT_SKIP2;
constexpr UINT8 kSibtSkip1 = EFI_HII_SIBT_SKIP1;

// The fixed part of a string package header (package header, HdrSize,
// StringInfoOffset, LanguageWindow, LanguageName); the language follows.
constexpr size_t kStringPackageFixedHeader = sizeof(EFI_HII_STRING_PACKAGE_HDR);

// UTF-8 to UCS-2 and back. Invalid UTF-8, a NUL, or a code point outside the
// Basic Multilingual Plane (or a surrogate) throws std::invalid_argument.
std::u16string Utf8ToUcs2(const std::string &Utf8);
std::string Ucs2ToUtf8(const std::u16string &Ucs2);

class StringPackageWriter {
 public:
  // Language: an RFC 4646 code ("en-US"); LanguageName: the id of the string
  // that holds the language's own name.
  explicit StringPackageWriter(std::string Language, EFI_STRING_ID LanguageName = 1);
  // Id 0 is not a string id and throws.
  void Set(EFI_STRING_ID Id, const std::u16string &Text);
  // Runs of consecutive ids in one SIBT_STRINGS_UCS2 block instead of one
  // SIBT_STRING_UCS2 block per string.
  void UseStringRuns(bool Runs) { Runs_ = Runs; }
  Bytes Build() const;

 private:
  std::string Language_;
  EFI_STRING_ID LanguageName_;
  bool Runs_ = false;
  std::map<EFI_STRING_ID, std::u16string> Strings_;
};

// Decodes the strings of a package written as above (UCS-2, runs, skips,
// END); false with a reason for anything else or a block past the package.
bool DecodeStringPackage(const uint8_t *Package, size_t Size, std::string *Language,
                         std::map<EFI_STRING_ID, std::u16string> *Strings, std::string *Error);

// Strings in several languages: every language carries every id; a text not
// translated into a language carries the base (first) language's text.
// Id 1 is reserved for each language's own name.
class StringTable {
 public:
  struct Language {
    std::string    Code;  // "en-US"
    std::u16string Name;  // the language's own name, string 1 of its package
  };

  explicit StringTable(std::vector<Language> Languages);

  // Adds a base-language text at the next free id.
  EFI_STRING_ID Add(const std::u16string &Text);
  EFI_STRING_ID Add(const std::string &Utf8) { return Add(Utf8ToUcs2(Utf8)); }
  // Like Add, but reuses the id of an untranslated string with the same text.
  EFI_STRING_ID Intern(const std::string &Utf8);
  // Base text at a fixed id (ids above the next free one leave a gap).
  void Set(EFI_STRING_ID Id, const std::u16string &Text);
  // Translation of an existing id; an unknown language or id throws.
  void Translate(EFI_STRING_ID Id, const std::string &Code, const std::u16string &Text);

  // The text a language's package carries for an id (translation or base), or null.
  const std::u16string *Text(EFI_STRING_ID Id, const std::string &Code) const;
  const std::vector<Language> &Languages() const { return Languages_; }
  EFI_STRING_ID NextId() const { return Next_; }
  size_t Count() const { return Base_.size(); }

  // One package per language, in the order of the languages.
  std::vector<Bytes> BuildPackages(bool StringRuns = false) const;

 private:
  std::vector<Language> Languages_;
  std::map<EFI_STRING_ID, std::u16string> Base_;
  std::map<std::string, std::map<EFI_STRING_ID, std::u16string>> Translated_;
  std::map<std::u16string, EFI_STRING_ID> Interned_;
  EFI_STRING_ID Next_ = 2;
};

}  // namespace hiibuild

#endif  // TOOLS_HIIBUILD_STRINGPACKAGE_H
