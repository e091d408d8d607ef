// BoxBlur21: the fixed 21-pixel box blur over a framebuffer.
#include <gtest/gtest.h>

#include <vector>

#include "gui/core/OffscreenCanvas.h"
#include "tests/common/PlatformTest.h"

namespace {

// Runs BoxBlur21 over small in-memory bitmaps and judges it in three ways: by pixel values worked
// out by hand, by a slow reference blur, and by the platform's allocation count. The fixture sets
// up the driver library before a test makes bitmaps. Pixel comparisons are exact, so the rounding
// and edge handling of the reference are part of what is being checked.
class BoxBlurTest : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    InitDriverLibrary();
  }
  GfxBitmap *Make(INT32 W, INT32 H, UINT32 Fill) {
    GfxBitmap *B = GfxBitmapCreate(W, H);
    UINT32 *Px = GfxBitmapLockPixels(B);
    for (INT32 I = 0; I < W * H; I++) Px[I] = Fill;
    GfxBitmapUnlockPixels(B);
    return B;
  }
};

// The blur written the slow way: every output the clamped mean of 21 values per pass.
std::vector<UINT32> Reference(const std::vector<UINT32> &In, int W, int H) {
  // Samples beyond an edge repeat the edge pixel, so each mean still has 21 values, even in an
  // image narrower than the window.
  auto Clamp = [](int V, int Max) { return V < 0 ? 0 : (V > Max ? Max : V); };
  std::vector<UINT32> Mid(In.size() * 3), Out(In.size());
  for (int Y = 0; Y < H; Y++)
    for (int X = 0; X < W; X++)
      for (int C = 0; C < 3; C++) {
        UINT32 Sum = 0;
        for (int K = -10; K <= 10; K++) Sum += (In[Y * W + Clamp(X + K, W - 1)] >> (16 - 8 * C)) & 0xFF;
        // Each pass divides and truncates on its own. Keeping the full sum until the end would
        // round differently and no longer match to the bit.
        Mid[(Y * W + X) * 3 + C] = Sum / 21;
      }
  for (int Y = 0; Y < H; Y++)
    for (int X = 0; X < W; X++) {
      // Only the three colour channels are averaged. Alpha starts at 255 whatever the input held.
      UINT32 P = 0xFF000000u;
      for (int C = 0; C < 3; C++) {
        UINT32 Sum = 0;
        for (int K = -10; K <= 10; K++) Sum += Mid[(Clamp(Y + K, H - 1) * W + X) * 3 + C];
        P |= (Sum / 21) << (16 - 8 * C);
      }
      Out[Y * W + X] = P;
    }
  return Out;
}

TEST_F(BoxBlurTest, AUniformOpaqueImageIsUnchanged) {
  GfxBitmap *B = Make(64, 48, 0xFF336699u);
  ASSERT_TRUE(BoxBlur21(B, 10, 64, 48));
  UINT32 *Px = GfxBitmapLockPixels(B);
  for (int I = 0; I < 64 * 48; I++) ASSERT_EQ(Px[I], 0xFF336699u) << I;
  GfxBitmapDestroy(&B);
}

TEST_F(BoxBlurTest, AOnePixelWhiteLineSpreadsOverTwentyOneColumnsAtTwelve) {
  GfxBitmap *B = Make(61, 30, 0xFF000000u);
  UINT32 *Px = GfxBitmapLockPixels(B);
  for (int Y = 0; Y < 30; Y++) Px[Y * 61 + 30] = 0xFFFFFFFFu;
  GfxBitmapUnlockPixels(B);
  ASSERT_TRUE(BoxBlur21(B, 3, 61, 30));  // the radius argument is not used
  Px = GfxBitmapLockPixels(B);
  for (int X = 0; X < 61; X++) {
    // Columns 20 to 40 are those with column 30 within 10 pixels. The horizontal pass gives 255 /
    // 21 = 12 (0x0C), and the vertical pass averages 21 equal values, so it stays 12.
    UINT32 Expected = (X >= 20 && X <= 40) ? 0xFF0C0C0Cu : 0xFF000000u;
    EXPECT_EQ(Px[15 * 61 + X], Expected) << "column " << X;
  }
  GfxBitmapDestroy(&B);
}

TEST_F(BoxBlurTest, SmallAndPartlyTransparentImagesMatchTheClampedMeanAndComeOutOpaque) {
  struct Size {
    int W, H;
  } Sizes[] = {{7, 5}, {1, 1}, {30, 7}, {25, 40}};
  for (const Size &S : Sizes) {
    SCOPED_TRACE(std::to_string(S.W) + "x" + std::to_string(S.H));
    std::vector<UINT32> Pixels(static_cast<size_t>(S.W * S.H));
    for (size_t I = 0; I < Pixels.size(); I++) {
      // Every third pixel transparent black, the others opaque and varied.
      Pixels[I] = (I % 3 == 0) ? 0u : (0xFF000000u | static_cast<UINT32>((I * 2654435761u) & 0x00FFFFFFu));
    }
    // Must be computed before the blur, which writes its result into Pixels through the bitmap
    // laid over them.
    std::vector<UINT32> Expected = Reference(Pixels, S.W, S.H);
    GfxBitmap *B = GfxBitmapCreateOver(Pixels.data(), S.W, S.H);
    ASSERT_TRUE(BoxBlur21(B, 10, S.W, S.H));
    GfxBitmapDestroy(&B);
    EXPECT_EQ(Pixels, Expected);
  }
}

TEST_F(BoxBlurTest, WorkArraysAreAllocatedOnceAndKeptForLaterPaints) {
  GfxBitmap *B = Make(320, 200, 0xFF102030u);
  ASSERT_TRUE(BoxBlur21(B, 10, 320, 200));
  size_t After = P().TotalAllocations();
  for (int I = 0; I < 3; I++) ASSERT_TRUE(BoxBlur21(B, 10, 320, 200));
  EXPECT_EQ(P().TotalAllocations(), After);
  // A smaller area reuses them too.
  ASSERT_TRUE(BoxBlur21(B, 10, 100, 100));
  EXPECT_EQ(P().TotalAllocations(), After);
  GfxBitmapDestroy(&B);
}

TEST_F(BoxBlurTest, WithoutMemoryThePixelsAreLeftAlone) {
  // The fill has alpha 0, so a blur that ran would show even on this uniform image by turning it
  // opaque.
  GfxBitmap *B = Make(40, 40, 0x00FF0000u);
  P().FailAllocationsAfter(0);
  EXPECT_FALSE(BoxBlur21(B, 10, 40, 40));
  P().FailAllocationsAfter(-1);
  EXPECT_EQ(GfxBitmapLockPixels(B)[0], 0x00FF0000u);
  GfxBitmapDestroy(&B);
}

}  // namespace
