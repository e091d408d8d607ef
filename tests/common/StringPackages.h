// Byte builder for small HII string package lists in tests.
#ifndef TESTS_COMMON_STRING_PACKAGES_H
#define TESTS_COMMON_STRING_PACKAGES_H

#include <string>
#include <vector>

#include "efi/Uefi.h"

// One string package: its language and its strings from id 1 (an empty text skips the id).
struct StringPackageDesc {
  std::string Language;
  std::vector<std::u16string> Strings;
};

// A package list {ListGuid, one string package per language entry (UCS-2 blocks), END}.
std::vector<UINT8> BuildStringPackageList(const EFI_GUID &ListGuid, const std::vector<StringPackageDesc> &Packages);

#endif  // TESTS_COMMON_STRING_PACKAGES_H
