// The text sources of the system's own strings (resources/strings) and their
// compilation into an HII package list and a header of named ids.
#ifndef TOOLS_STRINGS_STRINGSOURCE_H
#define TOOLS_STRINGS_STRINGSOURCE_H

#include <string>
#include <vector>

#include "efi/Uefi.h"
#include "tools/hiibuild/StringPackage.h"

namespace stringsrc {

// The GUID of the system's own string package list.
extern const EFI_GUID kEngineStringsListGuid;

struct NamedId {
  std::string   Name;
  EFI_STRING_ID Id;
};

struct StringSources {
  std::vector<hiibuild::StringTable::Language> Languages;
  std::vector<NamedId> Names;  // in source order
};

// Reads "code<TAB>own name" lines ('#' comments and blank lines skipped).
// Throws std::runtime_error "file:line: reason" on a malformed line.
std::vector<hiibuild::StringTable::Language> ParseLanguages(const std::string &Text, const std::string &File);

// Decodes the escapes \r \n \t \\ and \uXXXX of a source text (UTF-8 in and out).
std::string Unescape(const std::string &Text);

// Adds the strings of one source text to Table (format in resources/strings/engine.txt):
// a duplicate id or name, id 0 or 1, an unknown language or a bad escape throws
// std::runtime_error "file:line: reason".
void ParseStrings(const std::string &Text, const std::string &File, hiibuild::StringTable *Table,
                  std::vector<NamedId> *Names);

// The generated header text with one #define per named id.
std::string RenderHeader(const std::vector<NamedId> &Names);

// The package list: one string package per language, then END.
hiibuild::Bytes BuildPackageList(const hiibuild::StringTable &Table);

}  // namespace stringsrc

#endif  // TOOLS_STRINGS_STRINGSOURCE_H
