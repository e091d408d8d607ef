/*
 * Brackets each case with driver resets, then checks the platform's pool counters.
 */
#include "tests/common/PlatformTest.h"

#include "boot/DriverState.h"

void PlatformTest::SetUp() { ResetDriverGlobals(); }

void PlatformTest::InitDriverLibrary() { DriverLibraryInit(nullptr, platform_.SystemTable()); }

void PlatformTest::TearDown() {
  // Has to precede the counts: blocks the driver's globals still hold would be reported as leaks.
  ResetDriverGlobals();
  EXPECT_EQ(platform_.LiveAllocationCount(), 0u) << "pool blocks leaked:\n" << platform_.LeakReport();
  EXPECT_EQ(platform_.InvalidFreeCount(), ExpectedInvalidFrees) << "invalid FreePool calls";
  EXPECT_EQ(platform_.GuardOverwriteCount(), ExpectedGuardOverwrites) << "pool blocks written past their end";
}
