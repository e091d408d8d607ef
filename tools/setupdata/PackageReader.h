// Checked readers of HII package lists and string packages for the section generator.
#ifndef TOOLS_SETUPDATA_PACKAGEREADER_H
#define TOOLS_SETUPDATA_PACKAGEREADER_H

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "efi/Uefi.h"

namespace setupdata {

struct PackageSpan {
  UINT8 Type = 0;
  size_t Offset = 0;  // of the package header within the list
  size_t Length = 0;  // header included
};

// Splits a package list of Size bytes: the header's length must not exceed Size, every
// package must be at least 4 bytes and lie inside the list, and the list must end with an
// END package (which is not returned). False with a reason otherwise.
bool SplitPackageList(const UINT8 *List, size_t Size, std::vector<PackageSpan> *Packages, std::string *Error);

// The strings of one string package and its primary language.
struct StringPackageStrings {
  std::string Language;
  std::map<UINT16, std::u16string> Strings;
};

// Decodes a string package of Length bytes: UCS-2 string blocks (with and without font),
// duplicates, skips and extension blocks are read; SCSU strings are skipped over (their ids
// count, their text is not kept). Every block is checked against the package's end. False
// with a reason for a malformed package.
bool DecodeStrings(const UINT8 *Package, size_t Length, StringPackageStrings *Out, std::string *Error);

// Reads a little-endian value at an unaligned address.
inline UINT16 ReadU16(const UINT8 *P) { return static_cast<UINT16>(P[0] | (P[1] << 8)); }
inline UINT32 ReadU32(const UINT8 *P) {
  return static_cast<UINT32>(P[0]) | (static_cast<UINT32>(P[1]) << 8) | (static_cast<UINT32>(P[2]) << 16) |
         (static_cast<UINT32>(P[3]) << 24);
}
EFI_GUID ReadGuid(const UINT8 *P);
bool SameGuid(const EFI_GUID &A, const EFI_GUID &B);
std::string FormatGuid(const EFI_GUID &Guid);

}  // namespace setupdata

#endif  // TOOLS_SETUPDATA_PACKAGEREADER_H
