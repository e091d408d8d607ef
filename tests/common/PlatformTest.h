// The fixture every test of the platform and the driver starts from: a fresh emulated
// platform (made with the fixture, so that members of a derived fixture may take it at
// construction) and a driver whose globals are as at load. At the end of a case the
// driver's lifetime state is released and the case fails when a pool block leaked, a free
// was invalid or a block was written past its end.
#ifndef TESTS_COMMON_PLATFORM_TEST_H
#define TESTS_COMMON_PLATFORM_TEST_H

#include <gtest/gtest.h>

#include <cstddef>

#include "emu/Platform.h"

class PlatformTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  emu::Platform &P() { return platform_; }
  EFI_SYSTEM_TABLE *ST() { return platform_.SystemTable(); }
  EFI_BOOT_SERVICES *BS() { return platform_.BootServices(); }
  EFI_RUNTIME_SERVICES *RT() { return platform_.RuntimeServices(); }

  // Hands the platform's tables to the driver's helper library, as the image entry would.
  void InitDriverLibrary();

  size_t ExpectedInvalidFrees = 0;     // a case that frees badly on purpose sets it
  size_t ExpectedGuardOverwrites = 0;  // a case that overruns a block on purpose sets it

 private:
  emu::Platform platform_;
};

#endif  // TESTS_COMMON_PLATFORM_TEST_H
