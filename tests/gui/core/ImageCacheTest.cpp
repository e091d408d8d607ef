// The image cache over emulated volumes and a scripted GUI image component: one decode per
// path, the default picture for what cannot be loaded (remembered), the boot volume first
// for "FILE://", decoder choice by signature, ids keyed by package and id with the indexed
// ranges, and reference-counted replacement of raw pixel bitmaps.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "efi/Protocol/FirmwareVolume2.h"
#include "efi/Protocol/GuiImage.h"
#include "efi/Protocol/SimpleFileSystem.h"
#include "gui/core/ImageCache.h"
#include "gui/core/JpegImageDecoder.h"
#include "tests/common/BmpBuilder.h"
#include "tests/common/RawSectionVolume.h"
#include "tests/gui/core/GuiFileFixture.h"
#include "tests/gui/core/JpegFixtures.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Cairo hands over the PNG in pieces, possibly many, so each is appended to the Bytes passed as
// Closure. Any status but success would make cairo stop writing.
cairo_status_t AppendPng(void *Closure, const unsigned char *Data, unsigned int Length) {
  Bytes *Out = (Bytes *)Closure;
  Out->insert(Out->end(), Data, Data + Length);
  return CAIRO_STATUS_SUCCESS;
}

// A Width x Height PNG of one opaque colour (0xRRGGBB).
Bytes MakePng(int Width, int Height, uint32_t Rgb) {
  cairo_surface_t *S = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, Width, Height);
  cairo_t *C = cairo_create(S);
  // Cairo takes channels from 0 to 1, so 0xFF00FF becomes 1.0, 0.0, 1.0.
  cairo_set_source_rgb(C, (Rgb >> 16 & 0xFF) / 255.0, (Rgb >> 8 & 0xFF) / 255.0, (Rgb & 0xFF) / 255.0);
  cairo_paint(C);
  // Destroying the context drops its reference to the surface; the surface itself lives on until
  // its own destroy below.
  cairo_destroy(C);
  Bytes Out;
  cairo_surface_write_to_png_stream(S, AppendPng, &Out);
  cairo_surface_destroy(S);
  return Out;
}

// A flat picture keeps its colour through lossy coding closely enough for Near. With 2x2 sampling
// a coding block covers 16 x 16 pixels, so 32 x 16 is exactly two blocks and needs no padding at
// the edges.
Bytes MakeJpeg(uint32_t Rgb) {
  jpegfix::RgbImage Picture;
  Picture.Width = 32, Picture.Height = 16;
  for (uint32_t I = 0; I < 32 * 16; I++) {
    Picture.Rgb.insert(Picture.Rgb.end(), {(uint8_t)(Rgb >> 16), (uint8_t)(Rgb >> 8), (uint8_t)Rgb});
  }
  return jpegfix::Encode(Picture, "-quality 95 -sample 2x2,1x1,1x1");
}

// Whether the colour at (X, Y) is within 6 of 0xRRGGBB and opaque.
bool Near(GfxBitmap *Bitmap, int X, int Y, uint32_t Rgb) {
  GfxColor C = GfxBitmapGetPixel(Bitmap, X, Y);
  // The channels are unsigned, so the smaller is taken from the larger to avoid wrapping. The
  // tolerance absorbs JPEG rounding: 0x60 against 0x5B differs by 5 and passes. Bitmap must not be
  // null, which callers check first where a load could fail.
  auto Close = [](uint32_t A, uint32_t B) { return (A > B ? A - B : B - A) <= 6; };
  return GFX_COLOR_A(C) == 0xFF && Close(GFX_COLOR_R(C), Rgb >> 16 & 0xFF) && Close(GFX_COLOR_G(C), Rgb >> 8 & 0xFF) &&
         Close(GFX_COLOR_B(C), Rgb & 0xFF);
}

// A scripted GUI image component: records its calls, answers with PNG bytes.
struct ImageCall {
  // 17 is recorded by FakeGetImage and 19 by FakeGetIndexedImage.
  int Member;  // 17 or 19
  EFI_GUID Package;
  UINT16 Id;
  // Both stay 0 for a plain GetImage call, which has no such arguments.
  UINT32 Set, Index;
};
// Global because the protocol members are plain function pointers that carry no test state. A test
// has to clear it before counting calls.
std::vector<ImageCall> gImageCalls;
// The fakes hand out a pointer into this vector, not a copy, so it must not change while a picture
// is being loaded.
Bytes gImageData;

EFI_STATUS EFIAPI FakeGetImage(GUI_IMAGE_PROTOCOL *, const EFI_GUID *Package, UINT16 Id, VOID **Data, UINTN *Size) {
  // The GUID is copied, so the record stays valid after the caller's GUID is gone.
  gImageCalls.push_back({17, *Package, Id, 0, 0});
  *Data = gImageData.data();
  *Size = gImageData.size();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FakeGetIndexedImage(GUI_IMAGE_PROTOCOL *, const EFI_GUID *Package, UINT16 Id, UINT32 Set,
                                      UINT32 Index, VOID **Data, UINTN *Size) {
  gImageCalls.push_back({19, *Package, Id, Set, Index});
  *Data = gImageData.data();
  *Size = gImageData.size();
  return EFI_SUCCESS;
}

UINT32 FormatOf(const CImageDecoder *Decoder) { return Decoder->GetFormat(); }

class ImageCacheTest : public GuiFileFixture {
 protected:
  void SetUp() override {
    GuiFileFixture::SetUp();
    AddVolumes();
    // The default picture is read from this file, so it must exist before a test first asks for
    // DefaultImage. Magenta makes it easy to tell from the other pictures.
    WriteHostFile(1, "invalid.png", MakePng(4, 4, 0xFF00FF));
  }
};

TEST_F(ImageCacheTest, APathIsDecodedOnceAndMissingPathsGetTheRememberedDefault) {
  WriteHostFile(1, "logo.jpg", MakeJpeg(0x2060C0));
  CImageCache *Cache = GetImageCache();
  ASSERT_NE(Cache, nullptr);
  // Taken first because the tests recognise a failed load by pointer identity with this bitmap.
  GfxBitmap *Default = Cache->DefaultImage();
  ASSERT_NE(Default, nullptr);
  EXPECT_TRUE(Near(Default, 1, 1, 0xFF00FF));

  GfxBitmap *Logo = Cache->GetByPath("file://logo.jpg");
  ASSERT_NE(Logo, nullptr);
  ASSERT_NE(Logo, Default);
  EXPECT_EQ(Logo->Width, 32);
  EXPECT_TRUE(Near(Logo, 5, 5, 0x2060C0));
  RemoveHostFile(1, "logo.jpg");  // a second decode would fail now
  EXPECT_EQ(Cache->GetByPath("file://logo.jpg"), Logo);

  // This miss is what gets remembered; writing the file afterwards changes nothing until the
  // failures are forgotten.
  EXPECT_EQ(Cache->GetByPath("file://later.png"), Default);
  WriteHostFile(1, "later.png", MakePng(2, 2, 0x00FF00));
  EXPECT_EQ(Cache->GetByPath("file://later.png"), Default);  // not searched again
  ImageCacheForgetFailures();
  GfxBitmap *Later = Cache->GetByPath("file://later.png");
  EXPECT_NE(Later, Default);
  EXPECT_TRUE(Near(Later, 0, 0, 0x00FF00));
  std::string Long = "file://" + std::string(IMAGE_CACHE_MAX_PATH, 'x');
  EXPECT_EQ(Cache->GetByPath(Long.c_str()), Default);
}

TEST_F(ImageCacheTest, ARememberedFailureIsForgottenWhenAFileSystemArrivesOrLeaves) {
  CImageCache *Cache = GetImageCache();
  ASSERT_NE(Cache, nullptr);
  GfxBitmap *Default = Cache->DefaultImage();
  EXPECT_EQ(Cache->GetByPath("file://stick.png"), Default);
  // A drive plugged in later holds the picture.
  std::string Folder = Root_ + "/plugged";
  std::filesystem::create_directories(Folder);
  Bytes Png = MakePng(2, 2, 0x0000FF);
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the volume is added.
  std::ofstream(Folder + "/stick.png", std::ios::binary).write((const char *)Png.data(), (std::streamsize)Png.size());
  EFI_HANDLE Stick = emu::AddHostFolderVolume(P(), Folder, u"LATE STICK", true);
  ASSERT_NE(Stick, nullptr);
  // No call to ImageCacheForgetFailures is needed here: the lookup itself notices the new file
  // system.
  GfxBitmap *Found = Cache->GetByPath("file://stick.png");
  ASSERT_NE(Found, Default);
  EXPECT_TRUE(Near(Found, 1, 1, 0x0000FF));
  // With the same file systems a failure stays remembered; one leaving forgets it.
  EXPECT_EQ(Cache->GetByPath("file://gone.png"), Default);
  // The file now exists on a mounted volume, yet the remembered failure wins because the set of
  // file systems has not changed.
  WriteHostFile(0, "gone.png", MakePng(2, 2, 0x00FF00));
  EXPECT_EQ(Cache->GetByPath("file://gone.png"), Default);
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *Fs = nullptr;
  // Uninstalling needs the exact interface pointer that was installed, so it is fetched first.
  ASSERT_EQ(BS()->HandleProtocol(Stick, &gEfiSimpleFileSystemProtocolGuid, (VOID **)&Fs), EFI_SUCCESS);
  ASSERT_EQ(BS()->UninstallProtocolInterface(Stick, &gEfiSimpleFileSystemProtocolGuid, Fs), EFI_SUCCESS);
  // The volume that left never held this file. Its departure alone forgets the failure, and the
  // search then finds the copy on volume 0.
  GfxBitmap *Gone = Cache->GetByPath("file://gone.png");
  ASSERT_NE(Gone, Default);
  EXPECT_TRUE(Near(Gone, 0, 0, 0x00FF00));
}

TEST_F(ImageCacheTest, CapitalFileSchemeTriesTheBootVolumeFirst) {
  // The same name in two colours shows which volume answered: blue means volume 1, although volume
  // 0 has a file too. The BMP lies on volume 2 alone, so the search must go on after a miss on the
  // boot volume.
  WriteHostFile(0, "pic.png", MakePng(2, 2, 0xFF0000));
  WriteHostFile(1, "pic.png", MakePng(2, 2, 0x0000FF));
  WriteHostFile(2, "usb.bmp", SolidBmp(3, 2, 0x10E010));
  CImageCache *Cache = GetImageCache();
  EXPECT_TRUE(Near(Cache->GetByPath("FILE://pic.png"), 0, 0, 0x0000FF));
  GfxBitmap *Bmp = Cache->GetByPath("FILE://usb.bmp");
  ASSERT_NE(Bmp, Cache->DefaultImage());
  EXPECT_EQ(Bmp->Width, 3);
  EXPECT_TRUE(Near(Bmp, 2, 1, 0x10E010));
}

TEST_F(ImageCacheTest, TheDecoderIsChosenByTheDataSignature) {
  // The last row starts with the JPEG marker FF D8 but does not continue like one. Two bytes are
  // therefore not enough to choose JPEG, and data without a known signature goes to the BMP
  // decoder.
  struct Case {
    Bytes Data;
    UINT32 Format;
  } Cases[] = {
      {MakeJpeg(0x808080), GuiImageFormatJpeg},
      {MakePng(1, 1, 0), GuiImageFormatPng},
      {SolidBmp(1, 1, 0), GuiImageFormatBmp},
      {Bytes{0xFF, 0xD8, 0x00, 0x00}, GuiImageFormatBmp},
  };
  for (Case &C : Cases) {
    GuiStream Stream;
    GuiStreamOpenMemory(&Stream, C.Data.data(), C.Data.size());
    EXPECT_EQ(FormatOf(SelectImageDecoder(&Stream)), C.Format);
    GuiStreamClose(&Stream);
  }
  // Refused pictures give no bitmap: a progressive JPEG, a JFIF-less JPEG, broken PNG.
  jpegfix::RgbImage Picture = jpegfix::MakePicture(16, 16);
  Bytes Progressive = jpegfix::Encode(Picture, "-progressive");
  // Removes the APP0 segment (marker 0xE0), which carries the JFIF header.
  Bytes NoJfif = jpegfix::Without(jpegfix::Encode(Picture, "-sample 2x2,1x1,1x1"), 0xE0);
  Bytes BrokenPng = MakePng(8, 8, 0x123456);
  // Half the file still starts with the PNG signature, so the decoder is chosen and the failure
  // has to come from decoding.
  BrokenPng.resize(BrokenPng.size() / 2);
  for (const Bytes *Refused : {&Progressive, &NoJfif, &BrokenPng}) {
    // At this level a refusal is null; putting the default picture in its place is the cache's
    // work.
    EXPECT_EQ(LoadImageFromMemory(Refused->data(), Refused->size()), nullptr);
  }
}

TEST_F(ImageCacheTest, IdsAreKeyedByPackageAndIdAndUseTheIndexedRanges) {
  // Static storage outlives the test body, and members that are not set stay null.
  static GUI_IMAGE_PROTOCOL Component = {};
  Component.GetImage = FakeGetImage;
  Component.GetIndexedImage = FakeGetIndexedImage;
  EFI_HANDLE Handle = nullptr;
  ASSERT_EQ(BS()->InstallProtocolInterface(&Handle, &gGuiImageProtocolGuid, EFI_NATIVE_INTERFACE, &Component),
            EFI_SUCCESS);
  gImageCalls.clear();
  gImageData = MakePng(2, 2, 0x00FFFF);
  CImageCache *Cache = GetImageCache();
  EFI_GUID A = {0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};
  // Differs from A in Data1 alone, so a key that left out the package would return A's picture.
  EFI_GUID B = {0x99999999, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};
  // The first indexed range counts from 2385: 2400 - 2385 = 15.
  GfxBitmap *Indexed = Cache->GetById(&A, 2400);
  ASSERT_EQ(gImageCalls.size(), 1u);
  EXPECT_EQ(gImageCalls[0].Member, 19);
  EXPECT_EQ(gImageCalls[0].Index, 15u);
  EXPECT_EQ(gImageCalls[0].Set, (UINT32)GUI_IMAGE_INDEXED_SET);
  EXPECT_TRUE(Near(Indexed, 1, 1, 0x00FFFF));
  // Same package and id: the bitmap comes from the cache and the component is not asked again.
  EXPECT_EQ(Cache->GetById(&A, 2400), Indexed);
  EXPECT_EQ(gImageCalls.size(), 1u);
  EXPECT_NE(Cache->GetById(&B, 2400), Indexed);  // another package, another picture
  EXPECT_EQ(gImageCalls.size(), 2u);
  // A second range counts from 2415: 2420 - 2415 = 5. Id 2450 lies outside both and goes through
  // the plain GetImage.
  Cache->GetById(&A, 2420);
  EXPECT_EQ(gImageCalls.back().Member, 19);
  EXPECT_EQ(gImageCalls.back().Index, 5u);
  Cache->GetById(&A, 2450);
  EXPECT_EQ(gImageCalls.back().Member, 17);
  size_t Before = gImageCalls.size();
  // 2384 - 2385 = -1. The id is turned down before the component is called, so the call count
  // stays put.
  EXPECT_EQ(Cache->GetById(&A, 2384), Cache->DefaultImage());  // index -1: refused
  EXPECT_EQ(gImageCalls.size(), Before);
}

TEST_F(ImageCacheTest, IdZeroReadsTheFirmwareFileOfThatGuidOnce) {
  static const EFI_GUID FvFile = {0x7BB28B99, 0x61BB, 0x11D5, {0x9A, 0x5D, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D}};
  RawSectionVolume Volume;
  Volume.SetFile(FvFile, SolidBmp(5, 3, 0x804020));
  ASSERT_NE(Volume.Install(P()), nullptr);
  CImageCache *Cache = GetImageCache();
  GfxBitmap *Logo = Cache->GetById(&FvFile, 0);
  ASSERT_NE(Logo, Cache->DefaultImage());
  EXPECT_EQ(Logo->Width, 5);
  EXPECT_TRUE(Near(Logo, 4, 2, 0x804020));
  EXPECT_EQ(Cache->GetById(&FvFile, 0), Logo);
  // Two lookups but one read: the second was answered from the cache.
  EXPECT_EQ(Volume.Reads(), 1u);
  EFI_GUID Other = FvFile;
  // One flipped bit gives a GUID that no file in the volume has.
  Other.Data1 ^= 1;
  EXPECT_EQ(Cache->GetById(&Other, 0), Cache->DefaultImage());
}

TEST_F(ImageCacheTest, RawPixelsUnderAUsedKeyReplaceTheBitmapOnlyWhenItsHoldersLetGo) {
  CImageCache *Cache = GetImageCache();
  UINT8 Key[16] = {7};
  // Pixels are 32 bits with alpha in the top byte. Eight of them make 32 bytes, just what a 4 x 2
  // bitmap needs.
  std::vector<UINT32> Red(4 * 2, 0xFFFF0000u), Blue(4 * 2, 0xFF0000FFu);
  GfxBitmap *First = Cache->GetFromData(Red.data(), Red.size() * 4, 4, 2, Key);
  ASSERT_NE(First, nullptr);
  EXPECT_TRUE(Near(First, 3, 1, 0xFF0000));
  ImageCacheRetain(First);  // a view keeps showing it
  // One reference belongs to the cache and one to the retaining view.
  EXPECT_EQ(ImageCacheReferenceCount(First), 2u);
  // The new pixels get a bitmap of their own. The cache drops its reference to First, whose count
  // falls from 2 to 1, so the remaining holder still sees red.
  GfxBitmap *Second = Cache->GetFromData(Blue.data(), Blue.size() * 4, 4, 2, Key);
  ASSERT_NE(Second, nullptr);
  EXPECT_NE(Second, First);
  EXPECT_TRUE(Near(Second, 0, 0, 0x0000FF));
  EXPECT_EQ(ImageCacheReferenceCount(First), 1u);
  EXPECT_TRUE(Near(First, 3, 1, 0xFF0000));  // still intact for its holder
  ImageCacheRelease(First);
  EXPECT_EQ(ImageCacheReferenceCount(First), 0u);
  // Short pixel data leaves a cleared bitmap; no pixels give the default.
  GfxBitmap *Short = Cache->GetFromData(Red.data(), 8, 4, 2, Key);
  ASSERT_NE(Short, nullptr);
  EXPECT_EQ(GfxBitmapGetPixel(Short, 0, 0), 0u);
  EXPECT_EQ(Cache->GetFromData(nullptr, 0, 4, 2, Key), Cache->DefaultImage());
  // A width of 0 yields null and not the default picture, so callers must be ready for both
  // answers.
  EXPECT_EQ(Cache->GetFromData(Red.data(), 32, 0, 2, Key), nullptr);
}

}  // namespace
