// HII package lists: the form package around an IFR stream, the list header
// and END package around packages, and a checked split of a list.
#ifndef TOOLS_HIIBUILD_PACKAGELIST_H
#define TOOLS_HIIBUILD_PACKAGELIST_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "efi/Uefi.h"
#include "tools/hiibuild/IfrWriter.h"

namespace hiibuild {

// A package of the given type around Data (the 24-bit length includes the
// 4-byte header; more than 0xFFFFFF bytes throws).
Bytes Package(UINT8 Type, const Bytes &Data);
Bytes FormPackage(const Bytes &Ifr);

// Package list header (GUID, total length), the packages, an END package.
Bytes PackageList(const EFI_GUID &Guid, const std::vector<Bytes> &Packages);

struct PackageRef {
  UINT8  Type = 0;
  size_t Offset = 0;  // of the package header in the list
  size_t Length = 0;  // header included
};

// Splits a package list: the list length must match Size, every package must
// lie inside the list, and the list must end with its END package. The END
// package is not returned.
bool SplitPackageList(const uint8_t *List, size_t Size, EFI_GUID *Guid, std::vector<PackageRef> *Packages,
                      std::string *Error);

// Whole-file helpers for build steps (throw std::runtime_error on failure).
Bytes ReadFile(const std::string &Path);
void WriteFile(const std::string &Path, const Bytes &Data);

// Formats and parses "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX" (braces optional on input).
std::string GuidToString(const EFI_GUID &Guid);
bool ParseGuid(const std::string &Text, EFI_GUID *Guid);

}  // namespace hiibuild

#endif  // TOOLS_HIIBUILD_PACKAGELIST_H
