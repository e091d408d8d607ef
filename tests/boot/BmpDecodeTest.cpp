// BMP to BLT decoding over images built here: every depth, row order and padding, the two
// buffer conventions, hostile headers, and a seeded random-damage loop.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "boot/BmpDecode.h"
#include "setup_model/HelperLib.h"
#include "tests/common/BmpBuilder.h"
#include "tests/common/PlatformTest.h"

namespace {

// Checks DecodeBmpToBlt against images built in memory, where the function that supplied the
// pixels also supplies the expected colors. The fixture's Decode covers the convention in which
// the decoder allocates the output; tests of a caller's buffer call the decoder directly. Fixed
// cases cover depths, header sizes and refused headers, and a seeded loop then damages valid
// images under both conventions. ColorOf packs a pixel as 0xRRGGBB, the form in which palettes and
// expected values are written.
UINT32 ColorOf(const EFI_GRAPHICS_OUTPUT_BLT_PIXEL &P) {
  return (UINT32)P.Blue | ((UINT32)P.Green << 8) | ((UINT32)P.Red << 16);
}

class BmpDecode : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    InitDriverLibrary();
  }
  // Decodes into a new buffer; the pixels are copied out and the buffer freed.
  EFI_STATUS Decode(const std::vector<UINT8> &Bmp, std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> *Pixels, UINTN *Width,
                    UINTN *Height, UINTN Size = (UINTN)-1) {
    // A null Blt asks the decoder to allocate. The default Size of -1 stands for the vector's real
    // size, so a test can pass 0 as a size of its own.
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Blt = NULL;
    UINTN BltSize = 0;
    // The decoder takes Height before Width, the reverse of this helper's own parameters.
    EFI_STATUS Status =
        DecodeBmpToBlt(Bmp.data(), Size == (UINTN)-1 ? Bmp.size() : Size, &Blt, &BltSize, Height, Width);
    if (!EFI_ERROR(Status)) {
      // A BLT pixel is 4 bytes: blue, green, red and reserved.
      EXPECT_EQ(BltSize, *Width * *Height * 4);
      Pixels->assign(Blt, Blt + *Width * *Height);
    } else {
      // A refused image must not leave a buffer behind. Each failing case that goes through this
      // helper checks that too, including those in the random loop.
      EXPECT_EQ(Blt, nullptr);
    }
    FreeAndNull((VOID **)&Blt);
    return Status;
  }
};

// --- Every depth

TEST_F(BmpDecode, EveryDepthDecodesTopDownWithPaddingAndSpareBitsIgnored) {
  const std::vector<UINT32> Two = {0x000000, 0xFFFFFF};
  std::vector<UINT32> Eight;  // a nibble of 0xF in the padding would lie past it
  for (UINT32 I = 0; I < 8; I++) Eight.push_back(0x010203 * I);
  std::vector<UINT32> Many;
  // 200 entries, fewer than the 256 an 8-bit index can reach; the 8-bit case takes its indexes
  // modulo 200 to stay inside.
  for (UINT32 I = 0; I < 200; I++) Many.push_back(0x00A000 + I);
  struct Case {
    const char *What;
    UINT32 Width, Height;
    UINT16 Bits;
    std::vector<UINT32> Palette;
    BmpPixelFn Pixel;
  } Cases[] = {
      {"1 bit, 10 wide: the second byte's six low bits are ignored", 10, 3, 1, Two,
       [](UINT32 X, UINT32 Y) { return (X + Y) % 3 == 0 ? 1u : 0u; }},
      {"4 bits, 5 wide: the third byte's low nibble is ignored", 5, 2, 4, Eight,
       [](UINT32 X, UINT32 Y) { return (X * 3 + Y * 7) % 8; }},
      {"8 bits, 3 wide", 3, 4, 8, Many, [](UINT32 X, UINT32 Y) { return (X * 50 + Y * 13) % 200; }},
      {"24 bits, 3 x 2: rows of 12 bytes, the second stored row on top", 3, 2, 24, {},
       [](UINT32 X, UINT32 Y) { return 0x102030u * (X + 1) + 0x050000u * Y; }},
      {"32 bits, 2 x 3", 2, 3, 32, {}, [](UINT32 X, UINT32 Y) { return 0xABCDEFu ^ (X << 4) ^ (Y << 12); }},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.What);
    // The last argument sets the padding and spare bits to ones, so a decoder that took them for
    // pixels would meet wrong indexes. BMP rows are padded to 4 bytes: three 24-bit pixels take 9
    // bytes and are stored in 12.
    std::vector<UINT8> Bmp = MakeBmp(C.Width, C.Height, C.Bits, C.Palette, C.Pixel, 0xFF);
    std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> Pixels;
    UINTN W = 0, H = 0;
    ASSERT_EQ(Decode(Bmp, &Pixels, &W, &H), EFI_SUCCESS);
    ASSERT_EQ(W, C.Width);
    ASSERT_EQ(H, C.Height);
    for (UINT32 Y = 0; Y < C.Height; Y++) {
      for (UINT32 X = 0; X < C.Width; X++) {
        // The pixel function gives a palette index at up to 8 bits and the color itself at 24 and
        // 32. In the 4-bit case x 4, y 1 gives (12 + 7) % 8 = 3, which is color 0x030609.
        UINT32 V = C.Pixel(X, Y);
        UINT32 Expected = C.Palette.empty() ? V : C.Palette[V];
        EXPECT_EQ(ColorOf(Pixels[Y * C.Width + X]), Expected) << "x " << X << " y " << Y;
        // In a buffer the decoder allocated the reserved byte is 0; a caller's buffer keeps its
        // own, as a later test checks.
        EXPECT_EQ(Pixels[Y * C.Width + X].Reserved, 0u);
      }
    }
  }
}

// --- The caller's buffer

// A palette image with a version 5 information header (124 bytes) keeps its palette right
// behind that header, not at byte 54.
TEST_F(BmpDecode, ThePaletteOfALargerInformationHeaderIsReadBehindIt) {
  std::vector<UINT8> Bmp = MakeBmp(2, 1, 8, {0x112233, 0x445566}, [](UINT32 X, UINT32) { return X; });
  const size_t Extra = 124 - 40;
  // The file header (14 bytes) and the basic information header (40) end at byte 54. Inserting 84
  // zero bytes there moves the palette to 138, which is 14 + 124.
  Bmp.insert(Bmp.begin() + 54, Extra, 0x00);
  BmpImageHeader H;
  std::memcpy(&H, Bmp.data(), sizeof(H));
  H.InfoHeaderSize = 124;
  // The pixels moved by the same 84 bytes, so the offset and the file size must follow or the
  // header would no longer describe the image.
  H.PixelDataOffset += Extra;
  H.FileSize = (UINT32)Bmp.size();
  std::memcpy(Bmp.data(), &H, sizeof(H));

  std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> Pixels;
  UINTN Width = 0, Height = 0;
  ASSERT_EQ(Decode(Bmp, &Pixels, &Width, &Height), EFI_SUCCESS);
  ASSERT_EQ(Pixels.size(), 2u);
  // A decoder that still read the palette at byte 54 would find the inserted zeros and return
  // black.
  EXPECT_EQ(ColorOf(Pixels[0]), 0x112233u);
  EXPECT_EQ(ColorOf(Pixels[1]), 0x445566u);
}

TEST_F(BmpDecode, ACallerBufferIsFilledWithoutTouchingReservedBytesOrIsReportedTooSmall) {
  std::vector<UINT8> Bmp = MakeBmp(3, 2, 24, {}, [](UINT32 X, UINT32 Y) { return X + 10 * Y; });
  // Six pixels for the 3 x 2 image and a seventh as a guard. The 0x5A shows whether a reserved
  // byte was written.
  std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> Buffer(7, EFI_GRAPHICS_OUTPUT_BLT_PIXEL{1, 1, 1, 0x5A});
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Blt = Buffer.data();
  // One byte short of the 3 * 2 * 4 = 24 needed. The call must report the needed size and leave
  // the width alone, hence the 99 set beforehand.
  UINTN BltSize = 23;
  UINTN W = 99, H = 99;
  EXPECT_EQ(DecodeBmpToBlt(Bmp.data(), Bmp.size(), &Blt, &BltSize, &H, &W), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(BltSize, 24u);
  EXPECT_EQ(W, 99u);

  BltSize = 24;
  ASSERT_EQ(DecodeBmpToBlt(Bmp.data(), Bmp.size(), &Blt, &BltSize, &H, &W), EFI_SUCCESS);
  // The caller's pointer must still be in place: its buffer was filled, not replaced by a new one.
  EXPECT_EQ(Blt, Buffer.data());
  EXPECT_EQ(ColorOf(Buffer[4]), 11u);  // row 1, column 1
  for (int I = 0; I < 6; I++) EXPECT_EQ(Buffer[I].Reserved, 0x5Au);
  EXPECT_EQ(ColorOf(Buffer[6]), 0x010101u);  // past the image: untouched
}

TEST_F(BmpDecode, AFailedAllocationIsOutOfResources) {
  std::vector<UINT8> Bmp = MakeBmp(4, 4, 32, {}, [](UINT32, UINT32) { return 0x123456u; });
  // Makes the first allocation fail; 0 turns the failure off again, as the random loop does.
  P().FailAllocationNumber(1);
  std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> Pixels;
  UINTN W = 0, H = 0;
  EXPECT_EQ(Decode(Bmp, &Pixels, &W, &H), EFI_OUT_OF_RESOURCES);
}

TEST_F(BmpDecode, WithoutASizeNoImageIsDecodedWhateverItsHeaderSays) {
  std::vector<UINT8> Bmp = MakeBmp(2, 2, 8, {0x112233, 0x445566}, [](UINT32 X, UINT32) { return X; });
  std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> Pixels;
  UINTN W = 0, H = 0;
  // The image itself is valid, so the size of 0 is the sole reason to refuse it; the same bytes
  // decode right after with their real size.
  EXPECT_EQ(Decode(Bmp, &Pixels, &W, &H, 0), EFI_UNSUPPORTED);
  ASSERT_EQ(Decode(Bmp, &Pixels, &W, &H), EFI_SUCCESS);
  EXPECT_EQ(ColorOf(Pixels[1]), 0x445566u);
}

// --- Hostile images

TEST_F(BmpDecode, HostileImagesAreRefusedWithoutReadingPastThem) {
  // Four 8-bit pixels fill a row without padding, so the file's last byte is a pixel. The case
  // that sets it to 3 therefore names a color just past the three-entry palette.
  auto Base = [] { return MakeBmp(4, 3, 8, {0x000001, 0x000002, 0x000003}, [](UINT32 X, UINT32) { return X % 3; }); };
  // The offsets in the cases are BMP header fields: 10 pixel data offset, 18 width, 22 height, 28
  // bits per pixel, 30 compression. A pixel data offset of 58 leaves room for one 4-byte palette
  // entry behind byte 54.
  auto Put32 = [](std::vector<UINT8> &B, size_t At, UINT32 V) { std::memcpy(&B[At], &V, 4); };
  auto Put16 = [](std::vector<UINT8> &B, size_t At, UINT16 V) { std::memcpy(&B[At], &V, 2); };
  struct Case {
    const char *What;
    std::function<void(std::vector<UINT8> &)> Damage;
    EFI_STATUS Expected;
  } Cases[] = {
      {"signature \"BA\"", [](std::vector<UINT8> &B) { B[1] = 'A'; }, EFI_UNSUPPORTED},
      {"RLE8 compression", [&](std::vector<UINT8> &B) { Put32(B, 30, 1); }, EFI_UNSUPPORTED},
      {"RLE4 compression", [&](std::vector<UINT8> &B) { Put32(B, 30, 2); }, EFI_UNSUPPORTED},
      {"bit fields", [&](std::vector<UINT8> &B) { Put32(B, 30, 3); }, EFI_UNSUPPORTED},
      {"16 bits", [&](std::vector<UINT8> &B) { Put16(B, 28, 16); }, EFI_UNSUPPORTED},
      {"0 bits", [&](std::vector<UINT8> &B) { Put16(B, 28, 0); }, EFI_UNSUPPORTED},
      {"width 0", [&](std::vector<UINT8> &B) { Put32(B, 18, 0); }, EFI_UNSUPPORTED},
      {"height 0", [&](std::vector<UINT8> &B) { Put32(B, 22, 0); }, EFI_UNSUPPORTED},
      {"0x8000 x 0x8000", [&](std::vector<UINT8> &B) { Put32(B, 18, 0x8000), Put32(B, 22, 0x8000); }, EFI_UNSUPPORTED},
      {"width and height overflowing", [&](std::vector<UINT8> &B) { Put32(B, 18, 0xFFFFFFFF), Put32(B, 22, 0xFFFFFFFF); },
       EFI_UNSUPPORTED},
      {"a top-down (negative) height", [&](std::vector<UINT8> &B) { Put32(B, 22, (UINT32)-3); }, EFI_UNSUPPORTED},
      {"rows past the file", [&](std::vector<UINT8> &B) { Put32(B, 22, 4); }, EFI_UNSUPPORTED},
      {"pixel data offset past the file", [&](std::vector<UINT8> &B) { Put32(B, 10, 0xFFFFFFF0); }, EFI_UNSUPPORTED},
      {"the last row cut short", [](std::vector<UINT8> &B) { B.resize(B.size() - 1); }, EFI_UNSUPPORTED},
      {"a truncated header", [](std::vector<UINT8> &B) { B.resize(40); }, EFI_UNSUPPORTED},
      {"a palette index past the palette", [](std::vector<UINT8> &B) { B.back() = 3; }, EFI_UNSUPPORTED},
      {"a palette cut by the pixel data", [&](std::vector<UINT8> &B) { Put32(B, 10, 58); }, EFI_UNSUPPORTED},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.What);
    // Each case damages a fresh image, so its result depends on that one change.
    std::vector<UINT8> Bmp = Base();
    C.Damage(Bmp);
    std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> Pixels;
    UINTN W = 0, H = 0;
    EXPECT_EQ(Decode(Bmp, &Pixels, &W, &H), C.Expected);
  }
  std::vector<UINT8> Bmp = Base();
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Blt = NULL;
  UINTN BltSize = 0, W = 0, H = 0;
  // One pointer is null in each call and the others are valid, so a check that was dropped shows
  // up by itself.
  EXPECT_EQ(DecodeBmpToBlt(NULL, 100, &Blt, &BltSize, &H, &W), EFI_INVALID_PARAMETER);
  EXPECT_EQ(DecodeBmpToBlt(Bmp.data(), Bmp.size(), NULL, &BltSize, &H, &W), EFI_INVALID_PARAMETER);
  EXPECT_EQ(DecodeBmpToBlt(Bmp.data(), Bmp.size(), &Blt, NULL, &H, &W), EFI_INVALID_PARAMETER);
  EXPECT_EQ(DecodeBmpToBlt(Bmp.data(), Bmp.size(), &Blt, &BltSize, NULL, &W), EFI_INVALID_PARAMETER);
  EXPECT_EQ(DecodeBmpToBlt(Bmp.data(), Bmp.size(), &Blt, &BltSize, &H, NULL), EFI_INVALID_PARAMETER);
}

TEST_F(BmpDecode, RandomDamageNeverReadsOrWritesOutsideTheImageOrItsBuffer) {
  std::vector<UINT32> Palette;
  for (UINT32 I = 0; I < 16; I++) Palette.push_back(I * 0x0F0F0F);
  const std::vector<UINT8> Originals[] = {
      MakeBmp(7, 5, 4, Palette, [](UINT32 X, UINT32 Y) { return (X + Y) % 16; }),
      MakeBmp(13, 3, 1, {0, 0xFFFFFF}, [](UINT32 X, UINT32 Y) { return (X ^ Y) & 1; }),
      MakeBmp(5, 4, 24, {}, [](UINT32 X, UINT32 Y) { return X * 0x111111 + Y; }),
  };
  // The fixed seed gives the same damage on each run, so a failing iteration can be repeated.
  std::mt19937 Random(0xB17);
  size_t Decoded = 0;
  for (int Iteration = 0; Iteration < 3000; Iteration++) {
    std::vector<UINT8> Work = Originals[Iteration % 3];
    int Hits = 1 + (int)(Random() % 6);
    for (int H = 0; H < Hits; H++) {
      // Mostly the header and palette, where the sizes live.
      size_t Limit = (Random() % 2) ? 64 : Work.size();
      Work[Random() % (Limit < Work.size() ? Limit : Work.size())] = (UINT8)Random();
    }
    // One image in four is also cut, to anything from 0 bytes to one less than its size.
    if (Random() % 4 == 0) Work.resize(Random() % Work.size());
    std::vector<UINT8> Image(Work);  // exactly sized, so the sanitizer sees a read past it
    // An empty vector's data() may be null, which would test the null argument and not a short
    // image.
    if (Image.empty()) continue;
    UINTN W = 0, H = 0;
    if (Random() % 2) {
      // About one in eight of these decodes also has its allocation fail, which mixes the cleanup
      // path with damaged headers.
      if (Random() % 8 == 0) P().FailAllocationNumber(1);
      std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> Pixels;
      if (Decode(Image, &Pixels, &W, &H) == EFI_SUCCESS) Decoded++;
      P().FailAllocationNumber(0);  // off again when the decode stopped before allocating
    } else {
      // 40 pixels hold the largest undamaged image, 13 x 3 = 39. A damaged header that asks for
      // more has to be refused, not written past the end.
      std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> Buffer(40);
      EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Blt = Buffer.data();
      UINTN BltSize = Buffer.size() * sizeof(Buffer[0]);
      EFI_STATUS Status = DecodeBmpToBlt(Image.data(), Image.size(), &Blt, &BltSize, &H, &W);
      if (Status == EFI_SUCCESS) {
        ASSERT_LE(W * H, Buffer.size());
        Decoded++;
      }
    }
  }
  EXPECT_GT(Decoded, 100u);  // enough damage stays harmless that the decode paths ran
}

}  // namespace
