// Helpers of the package-builder tests: a platform with the emulated HII
// services, and string fetches through the HII String protocol.
#ifndef TESTS_TOOLS_HIIBUILD_FIXTURE_H
#define TESTS_TOOLS_HIIBUILD_FIXTURE_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "emu/hii/EmuHii.h"
#include "tests/emu/notify_probe.h"

namespace hiibuildtest {

// The text of Id in Language through HII String GetString (size asked first).
inline EFI_STATUS FetchString(EFI_HII_STRING_PROTOCOL *S, EFI_HII_HANDLE List, const char *Language,
                              EFI_STRING_ID Id, std::u16string *Text) {
  UINTN size = 0;
  EFI_STATUS status = S->GetString(S, Language, List, Id, nullptr, &size, nullptr);
  if (status != EFI_BUFFER_TOO_SMALL) return status;
  std::vector<CHAR16> buffer(size / sizeof(CHAR16) + 1, 0);
  status = S->GetString(S, Language, List, Id, buffer.data(), &size, nullptr);
  if (status == EFI_SUCCESS) *Text = std::u16string(buffer.data());
  return status;
}

// The ';'-separated languages of a package list.
inline std::string Languages(EFI_HII_STRING_PROTOCOL *S, EFI_HII_HANDLE List) {
  UINTN size = 0;
  if (S->GetLanguages(S, List, nullptr, &size) != EFI_BUFFER_TOO_SMALL) return "";
  std::vector<CHAR8> buffer(size + 1, 0);
  if (S->GetLanguages(S, List, buffer.data(), &size) != EFI_SUCCESS) return "";
  return std::string(buffer.data());
}

class HiiPlatformTest : public PlatformTest {
 protected:
  EFI_HII_HANDLE Register(const std::vector<UINT8> &List) {
    EFI_HII_HANDLE handle = nullptr;
    EFI_STATUS status = Hii.Database()->NewPackageList(
        Hii.Database(), reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER *>(List.data()), nullptr, &handle);
    EXPECT_EQ(status, EFI_SUCCESS);
    return handle;
  }

  emu::HiiServices Hii{P()};
};

}  // namespace hiibuildtest

#endif  // TESTS_TOOLS_HIIBUILD_FIXTURE_H
