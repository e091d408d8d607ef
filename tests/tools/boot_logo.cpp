// The demo board's boot logo: drawn by tools/logo, packed into the board volume under the
// logo file's GUID and decoded by the post screen's own BMP decoder (the boot run that shows
// it: tests/e2e/boot_screen_shot.cpp).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "boot/BmpDecode.h"
#include "boot/BootLogo.h"
#include "boot/DriverState.h"
#include "boot/ImageEntry.h"
#include "boot/PostScreen.h"
#include "emu/fv/FirmwareVolume.h"
#include "setup_model/HelperLib.h"
#include "tests/common/PlatformTest.h"
#include "tools/logo/LogoArt.h"

namespace {

logo::Rgb RgbOf(const EFI_GRAPHICS_OUTPUT_BLT_PIXEL &Pixel) { return logo::Rgb{Pixel.Red, Pixel.Green, Pixel.Blue}; }

std::string Text(const logo::Rgb &C) {
  char Out[16];
  std::snprintf(Out, sizeof(Out), "#%02X%02X%02X", C.R, C.G, C.B);
  return Out;
}

TEST(BootLogoArt, TheEmblemHasItsColoursAtTheProbesAndSmoothEdgesOnTheRing) {
  logo::Picture Image = logo::DrawBootLogo();
  ASSERT_EQ(Image.Width, logo::kLogoWidth);
  ASSERT_EQ(Image.Height, logo::kLogoHeight);
  for (const logo::Probe &Probe : logo::BootLogoProbes()) {
    EXPECT_EQ(Text(Image.At(Probe.X, Probe.Y)), Text(Probe.Colour)) << Probe.What;
  }
  // The ring's outer edge crosses pixel (268, 187) below and right of the centre: a blend of
  // the field and the ring.
  logo::Rgb Edge = Image.At(268, 187);
  EXPECT_NE(Edge, logo::kBackground);
  EXPECT_NE(Edge, logo::kRing);
  EXPECT_GT(Edge.R, logo::kBackground.R);
  EXPECT_LT(Edge.R, logo::kRing.R);
}

TEST(BootLogoArt, TheBmpIsBottomUpTwentyFourBitWithTheHeaderTheDecoderReads) {
  std::vector<uint8_t> Bmp = logo::EncodeBmp24(logo::DrawBootLogo());
  ASSERT_GE(Bmp.size(), sizeof(BmpImageHeader));
  BmpImageHeader Header;
  std::memcpy(&Header, Bmp.data(), sizeof(Header));
  EXPECT_EQ(Header.Signature[0], 'B');
  EXPECT_EQ(Header.Signature[1], 'M');
  // Packed fields are copied out before they are compared.
  const UINT32 FileSize = Header.FileSize;
  const UINT32 PixelDataOffset = Header.PixelDataOffset;
  const UINT32 InfoHeaderSize = Header.InfoHeaderSize;
  const UINT32 Width = Header.Width;
  const UINT32 Height = Header.Height;
  const UINT16 BitsPerPixel = Header.BitsPerPixel;
  const UINT32 Compression = Header.Compression;
  const UINT32 ImageSize = Header.ImageSize;
  EXPECT_EQ(FileSize, Bmp.size());
  EXPECT_EQ(PixelDataOffset, 54u);
  EXPECT_EQ(InfoHeaderSize, 40u);
  EXPECT_EQ(Width, logo::kLogoWidth);
  EXPECT_EQ(Height, logo::kLogoHeight);  // positive: bottom-up
  EXPECT_EQ(BitsPerPixel, 24);
  EXPECT_EQ(Compression, 0u);
  EXPECT_EQ(ImageSize, logo::kLogoWidth * 3 * logo::kLogoHeight);
  // The first stored row is the picture's bottom row, blue first.
  logo::Rgb BottomLeft = logo::DrawBootLogo().At(0, logo::kLogoHeight - 1);
  EXPECT_EQ(Bmp[54], BottomLeft.B);
  EXPECT_EQ(Bmp[56], BottomLeft.R);
}

class BoardLogoTest : public PlatformTest {};

TEST_F(BoardLogoTest, TheBoardVolumesLogoFileDecodesToTheDrawnPicture) {
  InitDriverLibrary();
  std::string Error;
  ASSERT_NE(emu::InstallFirmwareVolumeFile(P(), AM4_BOARD_FV, &Error), nullptr) << Error;
  VOID *Data = nullptr;
  UINTN Size = 0;
  ASSERT_EQ(ReadRawSectionFromAnyVolume(&LogoFileGuid, &Data, &Size), EFI_SUCCESS);
  ASSERT_NE(Data, nullptr);
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Blt = nullptr;
  UINTN BltSize = 0;
  UINTN Height = 0;
  UINTN Width = 0;
  EXPECT_EQ(DecodeBmpToBlt(Data, Size, &Blt, &BltSize, &Height, &Width), EFI_SUCCESS);
  FreeAndNull(&Data);
  ASSERT_NE(Blt, nullptr);
  EXPECT_EQ(Width, logo::kLogoWidth);
  EXPECT_EQ(Height, logo::kLogoHeight);
  if (Width == logo::kLogoWidth && Height == logo::kLogoHeight) {
    for (const logo::Probe &Probe : logo::BootLogoProbes()) {
      EXPECT_EQ(Text(RgbOf(Blt[Probe.Y * Width + Probe.X])), Text(Probe.Colour)) << Probe.What;
    }
    logo::Picture Drawn = logo::DrawBootLogo();
    size_t Differences = 0;
    for (UINTN I = 0; I < Width * Height; I++) {
      Differences += RgbOf(Blt[I]) != Drawn.Pixels[I] ? 1 : 0;
    }
    EXPECT_EQ(Differences, 0u);
  }
  FreeAndNull((VOID **)&Blt);
}

}  // namespace
