// The emulated GUI image package component: pictures by package GUID and id, indexed sets,
// and the demo board's pointer cursors as the GUI's image cache reads them.
#include <gtest/gtest.h>

#include "boot/DriverState.h"
#include "efi/Guids.h"
#include "emu/GuiImages.h"
#include "gui/core/ImageCache.h"
#include "gui/core/gfx/Gfx.h"
#include "tests/common/PlatformTest.h"

namespace {

class GuiImagesTest : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    InitDriverLibrary();
  }
};

TEST_F(GuiImagesTest, TheDemoCursorsAreFoundByIdAndAnUnknownIdIsNot) {
  emu::AddDemoGuiImages(P());
  GUI_IMAGE_PROTOCOL *Images = nullptr;
  ASSERT_EQ(BS()->LocateProtocol(&gGuiImageProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Images)), EFI_SUCCESS);
  VOID *Data = nullptr;
  UINTN Size = 0;
  ASSERT_EQ(Images->GetImage(Images, &gGuiImagePackageGuid, 2560, &Data, &Size), EFI_SUCCESS);
  ASSERT_GT(Size, 8u);
  EXPECT_EQ(static_cast<UINT8 *>(Data)[1], 'P');  // a PNG signature
  EXPECT_EQ(Images->GetImage(Images, &gGuiImagePackageGuid, 2599, &Data, &Size), EFI_NOT_FOUND);
  EXPECT_EQ(Images->GetImage(Images, &gGuiImageProtocolGuid, 2560, &Data, &Size), EFI_NOT_FOUND);  // other package
  EXPECT_EQ(Images->Reserved[0](Images), EFI_UNSUPPORTED);

  // The cache decodes the arrow: 32 x 32, opaque black at its tip's outline, clear far right.
  CImageCache *Cache = GetImageCache();
  ASSERT_NE(Cache, nullptr);
  GfxBitmap *Arrow = Cache->GetById(&gGuiImagePackageGuid, 2560);
  ASSERT_NE(Arrow, nullptr);
  EXPECT_NE(Arrow, Cache->DefaultImage());
  EXPECT_EQ(Arrow->Width, 32);
  EXPECT_EQ(Arrow->Height, 32);
  EXPECT_EQ(GfxBitmapGetPixel(Arrow, 0, 0), 0xFF000000u);
  EXPECT_EQ(GFX_COLOR_A(GfxBitmapGetPixel(Arrow, 31, 0)), 0u);
  EXPECT_NE(Cache->GetById(&gGuiImagePackageGuid, 2561), Arrow);
}

TEST_F(GuiImagesTest, AnIndexedPictureIsReadByItsSetAndIndex) {
  emu::EmulatedGuiImages &Images = emu::AddGuiImages(P());
  EXPECT_EQ(&emu::AddGuiImages(P()), &Images);  // installed once
  std::vector<UINT32> Red(4 * 2, 0xFFFF0000);
  Images.AddIndexed(gGuiImagePackageGuid, 2400, GUI_IMAGE_INDEXED_SET, 15, emu::EncodePng(4, 2, Red));
  CImageCache *Cache = GetImageCache();
  ASSERT_NE(Cache, nullptr);
  GfxBitmap *Picture = Cache->GetById(&gGuiImagePackageGuid, 2400);
  ASSERT_NE(Picture, nullptr);
  ASSERT_NE(Picture, Cache->DefaultImage());
  EXPECT_EQ(Picture->Width, 4);
  EXPECT_EQ(GfxBitmapGetPixel(Picture, 1, 1), 0xFFFF0000u);
  EXPECT_GE(Images.Requests(), 1u);
}

}  // namespace
