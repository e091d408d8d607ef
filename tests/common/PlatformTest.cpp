#include "tests/common/PlatformTest.h"

#include "boot/DriverState.h"

void PlatformTest::SetUp() {
  ResetDriverGlobals();
  platform_ = std::make_unique<emu::Platform>();
}

void PlatformTest::InitDriverLibrary() {
  DriverLibraryInit(nullptr, platform_->SystemTable());
}

void PlatformTest::TearDown() {
  ResetDriverGlobals();
  EXPECT_EQ(platform_->LiveAllocationCount(), 0u) << "pool blocks leaked:\n" << platform_->LeakReport();
  EXPECT_EQ(platform_->InvalidFreeCount(), 0u) << "invalid FreePool calls";
  EXPECT_EQ(platform_->GuardOverwriteCount(), 0u) << "pool blocks written past their end";
  platform_.reset();
}
