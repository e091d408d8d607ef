// Shared by the helper library's tests: text conversions and the fixture that hands the
// platform's tables to the library.
#ifndef TESTS_SETUP_MODEL_HELPER_TEST_SUPPORT_H
#define TESTS_SETUP_MODEL_HELPER_TEST_SUPPORT_H

#include <string>
#include <vector>

#include "setup_model/HelperLib.h"
#include "tests/common/PlatformTest.h"

inline std::string Narrow(const CHAR16 *Text) {
  std::string Out;
  for (; Text != nullptr && *Text != 0; Text++) {
    Out.push_back(*Text < 0x80 ? static_cast<char>(*Text) : '?');
  }
  return Out;
}

inline std::u16string Wide(const std::string &Text) { return std::u16string(Text.begin(), Text.end()); }

inline std::vector<UINT8> PathBytes(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  const auto *Bytes = reinterpret_cast<const UINT8 *>(Path);
  return std::vector<UINT8>(Bytes, Bytes + DevicePathByteSize(Path));
}

class HelperTest : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    InitDriverLibrary();
  }
};

#endif  // TESTS_SETUP_MODEL_HELPER_TEST_SUPPORT_H
