// The key script's "shot" token: screen shots that come due with the virtual clock, in
// order with the keys, and are written as numbered frames.
#include <png.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "efi/Protocol/GraphicsOutput.h"
#include "efi/Protocol/SimpleTextIn.h"
#include "emu/GraphicsOutput.h"
#include "emu/KeyScript.h"
#include "emu/TextConsole.h"
#include "tests/emu/notify_probe.h"

namespace {

constexpr UINT64 kMs = 10000;  // 100 ns units

TEST(KeyScriptShot, ShotIsATokenOfItsOwnThatTakesTheWaitBeforeIt) {
  std::vector<emu::ScriptedKey> Keys;
  ASSERT_TRUE(emu::ParseKeyScript("wait:200 shot wait:300 DEL SHOT", &Keys, nullptr));
  ASSERT_EQ(Keys.size(), 3u);
  EXPECT_TRUE(Keys[0].Shot);
  EXPECT_EQ(Keys[0].DelayBefore100ns, 200 * kMs);
  EXPECT_FALSE(Keys[1].Shot);
  EXPECT_EQ(Keys[1].Key.Key.ScanCode, SCAN_DELETE);
  EXPECT_EQ(Keys[1].DelayBefore100ns, 300 * kMs);
  EXPECT_TRUE(Keys[2].Shot);
  EXPECT_EQ(Keys[2].DelayBefore100ns, 0u);
  // "shots" or "shot:1" are no tokens.
  EXPECT_FALSE(emu::ParseKeyScript("shots", nullptr, nullptr));
  EXPECT_FALSE(emu::ParseKeyScript("shot:1", nullptr, nullptr));
}

class ShotTest : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    Console = &P().AddTextConsole();
    Console->SetShotHandler([this](unsigned Number) { Shots.emplace_back(Number, P().Now()); });
  }
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL *In() { return P().SystemTable()->ConIn; }
  emu::TextConsole *Console = nullptr;
  std::vector<std::pair<unsigned, UINT64>> Shots;  // number, virtual time taken
};

TEST_F(ShotTest, AShotIsTakenWhenTheClockReachesItAndTheKeysBehindItWait) {
  ASSERT_TRUE(Console->QueueKeys("wait:200 shot wait:300 x shot shot"));
  P().AdvanceClock(200 * kMs - 1);
  EXPECT_TRUE(Shots.empty());
  // One long stall past the shot's time: the clock stops at it on the way.
  P().AdvanceClock(250 * kMs);
  ASSERT_EQ(Shots.size(), 1u);
  EXPECT_EQ(Shots[0], std::make_pair(1u, 200 * kMs));
  // The key comes 300 ms after the shot, not after the script's start.
  EFI_INPUT_KEY Key{};
  int Polls = 0;
  while (In()->ReadKeyStroke(In(), &Key) == EFI_NOT_READY && Polls < 1000) {
    Polls++;
  }
  EXPECT_EQ(Key.UnicodeChar, u'x');
  UINT64 ReadAt = P().Now();
  EXPECT_GE(ReadAt, 500 * kMs);
  EXPECT_LT(ReadAt, 502 * kMs);
  // The two shots behind the key are due at once; they are taken as soon as the clock moves
  // on, at the time the key was read.
  EXPECT_EQ(Shots.size(), 1u);
  P().AdvanceClock(1);
  ASSERT_EQ(Shots.size(), 3u);
  EXPECT_EQ(Shots[1], std::make_pair(2u, ReadAt));
  EXPECT_EQ(Shots[2], std::make_pair(3u, ReadAt));
  EXPECT_EQ(Console->PendingKeyCount(), 0u);
  EXPECT_EQ(Console->ShotsTaken(), 3u);
}

TEST_F(ShotTest, AWaitForTheNextKeyStopsForTheShotBeforeIt) {
  ASSERT_TRUE(Console->QueueKeys("wait:2000 shot wait:1000 F2"));
  EFI_EVENT Wait = In()->WaitForKey;
  UINTN Index = 9;
  ASSERT_EQ(BS()->WaitForEvent(1, &Wait, &Index), EFI_SUCCESS);
  EXPECT_EQ(P().Now(), 3000 * kMs);
  ASSERT_EQ(Shots.size(), 1u);
  EXPECT_EQ(Shots[0].second, 2000 * kMs);
  EFI_INPUT_KEY Key{};
  ASSERT_EQ(In()->ReadKeyStroke(In(), &Key), EFI_SUCCESS);
  EXPECT_EQ(Key.ScanCode, SCAN_F2);
}

TEST_F(ShotTest, TheShotsARunNeverReachedAreTakenAtItsEndAndTheKeysBetweenDropped) {
  ASSERT_TRUE(Console->QueueKeys("wait:100 a shot b wait:50 shot c"));
  EXPECT_EQ(Console->TakeRemainingShots(), 2u);
  ASSERT_EQ(Shots.size(), 2u);
  EXPECT_EQ(Shots[0].first, 1u);
  EXPECT_EQ(Shots[1].first, 2u);
  EXPECT_EQ(Console->PendingKeyCount(), 0u);
  EXPECT_EQ(P().Now(), 0u);  // taking them does not move the clock
}

TEST_F(ShotTest, ShotsAreWrittenAsNumberedFramesOfTheGraphicsScreen) {
  EXPECT_EQ(emu::FrameFileName(1), "frame-001.png");
  EXPECT_EQ(emu::FrameFileName(42), "frame-042.png");
  EXPECT_EQ(emu::FrameFileName(1234), "frame-1234.png");

  P().AddGraphicsOutput(8, 6, false);
  emu::GraphicsOutput *Gop = P().Graphics(0);
  ASSERT_NE(Gop, nullptr);
  std::ostringstream Log;
  const std::string Folder = ::testing::TempDir();
  emu::RecordShotsAsFrames(P(), *Console, Folder, Log);
  ASSERT_TRUE(Console->QueueKeys("wait:10 shot wait:10 shot"));
  P().AdvanceClock(15 * kMs);
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL Red{0x00, 0x00, 0xFF, 0};
  ASSERT_EQ(Gop->Protocol()->Blt(Gop->Protocol(), &Red, EfiBltVideoFill, 0, 0, 3, 2, 1, 1, 0), EFI_SUCCESS);
  P().AdvanceClock(10 * kMs);
  EXPECT_NE(Log.str().find("shot 1 at 10 ms: screen written to " + Folder + "/frame-001.png"), std::string::npos)
      << Log.str();
  EXPECT_NE(Log.str().find("shot 2 at 20 ms"), std::string::npos) << Log.str();

  // Frame 1 is the black screen before the fill, frame 2 has the red pixel at (3, 2).
  for (unsigned Number : {1u, 2u}) {
    png_image Image{};
    Image.version = PNG_IMAGE_VERSION;
    std::string Path = Folder + "/" + emu::FrameFileName(Number);
    ASSERT_NE(png_image_begin_read_from_file(&Image, Path.c_str()), 0) << Path;
    Image.format = PNG_FORMAT_RGB;
    EXPECT_EQ(Image.width, 8u);
    EXPECT_EQ(Image.height, 6u);
    std::vector<png_byte> Rgb(PNG_IMAGE_SIZE(Image));
    ASSERT_NE(png_image_finish_read(&Image, nullptr, Rgb.data(), 0, nullptr), 0);
    const png_byte *At = &Rgb[(2 * 8 + 3) * 3];
    EXPECT_EQ(At[0], Number == 1 ? 0x00 : 0xFF) << Path;
    EXPECT_EQ(At[1], 0x00);
    EXPECT_EQ(At[2], 0x00);
    std::remove(Path.c_str());
  }
}

TEST_F(ShotTest, AShotWithoutAGraphicsScreenSaysSoInsteadOfWritingAFrame) {
  std::ostringstream Log;
  emu::RecordShotsAsFrames(P(), *Console, ::testing::TempDir(), Log);
  Console->QueueShot();
  P().AdvanceClock(1);
  EXPECT_NE(Log.str().find("frame-001.png not written: no graphics output"), std::string::npos) << Log.str();
}

}  // namespace
