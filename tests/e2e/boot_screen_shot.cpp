// The boot run of the emulator program shows the demo board's boot logo: a "shot" of the boot
// screen during the hot-key wait finds it where the post screen places it.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "boot/DriverState.h"
#include "boot/ImageEntry.h"
#include "emu/KeyScript.h"
#include "emu/TextConsole.h"
#include "emu/board/BootRun.h"
#include "emu/board/DemoSession.h"
#include "tests/common/DemoSessionFixture.h"
#include "tools/logo/LogoArt.h"

namespace {

std::string Text(const logo::Rgb &C) {
  char Out[16];
  std::snprintf(Out, sizeof(Out), "#%02X%02X%02X", C.R, C.G, C.B);
  return Out;
}

// The boot run of the emulator program with the script "wait:200 shot".
class BootScreenShotTest : public DemoSessionFixture {
 protected:
  BootScreenShotTest() : DemoSessionFixture(DemoStart::Built) {}
};

TEST_F(BootScreenShotTest, AShotDuringTheHotKeyWaitShowsTheLogoCentredOnTheScreen) {
  const std::string Folder = ::testing::TempDir() + "boot_logo_shot";
  std::remove((Folder + "/frame-001.png").c_str());
  ASSERT_EQ(system(("mkdir -p '" + Folder + "'").c_str()), 0);
  std::ostringstream Log;
  emu::RecordShotsAsFrames(P(), *Session.Console, Folder, Log);
  ASSERT_TRUE(Session.Console->QueueKeys("wait:200 shot"));
  EFI_HANDLE Image = nullptr;
  ASSERT_EQ(P().LoadAndStartImage(Session.DriverRegistration, &Image), EFI_SUCCESS);
  std::ostringstream Run;
  emu::RunBootManager(P(), Run);
  ASSERT_NE(Log.str().find("shot 1 at 200 ms: screen written"), std::string::npos) << Log.str() << Run.str();

  png_image Png{};
  Png.version = PNG_IMAGE_VERSION;
  const std::string Path = Folder + "/frame-001.png";
  ASSERT_NE(png_image_begin_read_from_file(&Png, Path.c_str()), 0) << Path;
  Png.format = PNG_FORMAT_RGB;
  ASSERT_EQ(Png.width, 1920u);
  ASSERT_EQ(Png.height, 1080u);
  std::vector<png_byte> Pixels(PNG_IMAGE_SIZE(Png));
  ASSERT_NE(png_image_finish_read(&Png, nullptr, Pixels.data(), 0, nullptr), 0);
  auto At = [&](UINT32 X, UINT32 Y) {
    const png_byte *P = &Pixels[(static_cast<size_t>(Y) * 1920 + X) * 3];
    return logo::Rgb{P[0], P[1], P[2]};
  };
  // Centre placement on 1920 x 1080 for a logo within 40 % of the screen: x = (1920 - 400) / 2,
  // y = 1080 x 382 / 1000 - 240 / 2 = 412 - 120.
  const UINT32 Left = (1920 - logo::kLogoWidth) / 2;
  const UINT32 Top = 1080 * 382 / 1000 - logo::kLogoHeight / 2;
  ASSERT_EQ(Left, 760u);
  ASSERT_EQ(Top, 292u);
  for (const logo::Probe &Probe : logo::BootLogoProbes()) {
    EXPECT_EQ(Text(At(Left + Probe.X, Top + Probe.Y)), Text(Probe.Colour)) << Probe.What;
  }
  // The logo's corners are where they belong, and the screen around it is black.
  EXPECT_EQ(Text(At(Left, Top)), Text(logo::kBackground));
  EXPECT_EQ(Text(At(Left + logo::kLogoWidth - 1, Top + logo::kLogoHeight - 1)), Text(logo::kBackground));
  for (auto Outside : {std::make_pair(Left - 1, Top), std::make_pair(Left, Top - 1),
                       std::make_pair(Left + logo::kLogoWidth, Top + 10), std::make_pair(10u, 10u)}) {
    EXPECT_EQ(Text(At(Outside.first, Outside.second)), "#000000") << Outside.first << "," << Outside.second;
  }
  std::remove(Path.c_str());
}

}  // namespace
