// The fixture of the tests that build setup data from HII packages: the driver's library on a
// fresh emulated platform, the HII services and a firmware volume serving sections to the
// driver's loaded image. At the end of a case the driver's lifetime state is released while
// the volume and the HII services still serve it.
#ifndef TESTS_COMMON_HII_VOLUME_FIXTURE_H
#define TESTS_COMMON_HII_VOLUME_FIXTURE_H

#include <memory>

#include "boot/DriverState.h"
#include "emu/hii/EmuHii.h"
#include "tests/common/PlatformTest.h"
#include "tests/common/SetupSectionFixture.h"

class HiiVolumeFixture : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    InitDriverLibrary();
    Hii = std::make_unique<emu::HiiServices>(P());
    Volume = std::make_unique<setup_test::FakeVolume>(P());
  }
  void TearDown() override {
    Volume->UnpoisonAll();
    ResetDriverGlobals();
    Volume.reset();
    Hii.reset();
    PlatformTest::TearDown();
  }

  std::unique_ptr<emu::HiiServices> Hii;
  std::unique_ptr<setup_test::FakeVolume> Volume;
};

#endif  // TESTS_COMMON_HII_VOLUME_FIXTURE_H
