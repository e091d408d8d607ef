// The GUI's BMP decoder: every header kind, depth and compression it reads gives the same
// picture; hostile headers and every truncation are refused without reading past the data;
// the image cache decodes these files through it.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gui/core/GuiBmpDecode.h"
#include "gui/core/ImageCache.h"
#include "setup_model/HelperLib.h"
#include "tests/common/PlatformTest.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Builds small BMP files in memory and checks what the decoder makes of them. A BmpSpec describes
// a file, Build turns it into bytes, and Kinds pairs specs with the pixels and opacity flag they
// must give. The tests decode these files whole, cut short at each length and through the image
// cache, and also decode files with damaged headers. Multi-byte values are little-endian, and
// pictures are 3 x 2 unless a test is about the size.
enum : uint32_t { kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3, kAlphaBitFields = 6 };

// One BMP file's parts; Build lays them out: file header, information header (masks inside
// from 52 bytes on, behind a 40-byte header for bit fields), palette, pixels.
struct BmpSpec {
  // The size also selects the layout: 12 means the old OS/2 header with 16-bit width and height
  // and 3-byte palette entries.
  uint32_t HeaderSize = 40;
  int32_t Width = 3;
  // A negative height marks rows stored top first; a positive one means bottom first.
  int32_t Height = 2;
  uint16_t Bits = 24;
  uint32_t Compression = kRgb;
  std::vector<uint32_t> Masks;  // red, green, blue[, alpha]
  std::vector<uint32_t> Palette;  // 0xRRGGBB
  Bytes Pixels;
};

// Writes the low byte first into bytes that must already exist; neither helper grows the vector.
void Put16(Bytes &Out, size_t At, uint32_t V) { Out[At] = (uint8_t)V, Out[At + 1] = (uint8_t)(V >> 8); }
void Put32(Bytes &Out, size_t At, uint32_t V) {
  for (int I = 0; I < 4; I++) Out[At + I] = (uint8_t)(V >> (8 * I));
}

Bytes Build(const BmpSpec &Desc) {
  // The 14-byte file header and the information header start out zeroed, so fields that are not
  // written below read as 0.
  Bytes Out(14 + Desc.HeaderSize, 0);
  Out[0] = 'B', Out[1] = 'M';
  Put32(Out, 14, Desc.HeaderSize);
  if (Desc.HeaderSize == 12) {
    Put16(Out, 18, (uint32_t)Desc.Width), Put16(Out, 20, (uint32_t)Desc.Height);
    Put16(Out, 22, 1), Put16(Out, 24, Desc.Bits);
  } else {
    Put32(Out, 18, (uint32_t)Desc.Width), Put32(Out, 22, (uint32_t)Desc.Height);
    Put16(Out, 26, 1), Put16(Out, 28, Desc.Bits);
    // Offsets count from the start of the file. Compression ends at 34, which is 14 + 20, so a
    // header shorter than 20 bytes has no room for it; the colour count at 46 needs 36 in the same
    // way.
    if (Desc.HeaderSize >= 20) Put32(Out, 30, Desc.Compression);
    if (Desc.HeaderSize >= 36) Put32(Out, 46, (uint32_t)Desc.Palette.size());
    // Masks start 40 bytes into the header, at file offset 54. The last condition stops at the
    // header's end: a 52-byte header takes three masks, a 124-byte one has room for the fourth,
    // alpha.
    for (size_t I = 0; I < Desc.Masks.size() && Desc.HeaderSize >= 52 && 40 + I * 4 < Desc.HeaderSize; I++) {
      Put32(Out, 14 + 40 + I * 4, Desc.Masks[I]);
    }
  }
  if (Desc.HeaderSize == 40) {
    for (uint32_t Mask : Desc.Masks) {
      Out.resize(Out.size() + 4);
      Put32(Out, Out.size() - 4, Mask);
    }
  }
  for (uint32_t Colour : Desc.Palette) {
    // Palette entries are stored blue, green, red, with a zero fourth byte for all headers but the
    // 12-byte one.
    Out.insert(Out.end(), {(uint8_t)Colour, (uint8_t)(Colour >> 8), (uint8_t)(Colour >> 16)});
    if (Desc.HeaderSize != 12) Out.push_back(0);
  }
  // The pixel offset is known once masks and palette are in place: 54 for a plain 24-bit file, 78
  // with six 4-byte palette entries. The file size has to wait for the pixels.
  Put32(Out, 10, (uint32_t)Out.size());
  Out.insert(Out.end(), Desc.Pixels.begin(), Desc.Pixels.end());
  Put32(Out, 2, (uint32_t)Out.size());
  return Out;
}

// The picture most cases store: top row red, green, blue; bottom row white, black, grey.
const std::vector<uint32_t> kPicture = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF, 0xFF000000, 0xFF808080};
const std::vector<uint32_t> kPalette = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x000000, 0x808080};

// 24-bit rows: bottom row first unless TopDown.
Bytes Rows24(bool TopDown) {
  // Pixels are stored blue, green, red, so red is 0, 0, 0xFF. Three of them take 9 bytes, and rows
  // are padded to a multiple of 4, hence the three zeros.
  Bytes Top = {0, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0, 0, 0, 0};
  Bytes Bottom = {0xFF, 0xFF, 0xFF, 0, 0, 0, 0x80, 0x80, 0x80, 0, 0, 0};
  Bytes Out = TopDown ? Top : Bottom;
  const Bytes &Second = TopDown ? Bottom : Top;
  Out.insert(Out.end(), Second.begin(), Second.end());
  return Out;
}

Bytes Words16(std::vector<uint16_t> Bottom, std::vector<uint16_t> Top) {
  Bytes Out;
  // The bottom row goes out first, matching the positive height of the specs that use this.
  for (auto *Row : {&Bottom, &Top}) {
    for (uint16_t V : *Row) Out.insert(Out.end(), {(uint8_t)V, (uint8_t)(V >> 8)});
    Out.insert(Out.end(), {0, 0});  // 6 bytes padded to 8
  }
  return Out;
}

// Three 4-byte pixels make 12 bytes, already a multiple of 4, so these rows need no padding.
Bytes Words32(std::vector<uint32_t> Bottom, std::vector<uint32_t> Top) {
  Bytes Out;
  for (auto *Row : {&Bottom, &Top}) {
    for (uint32_t V : *Row) Out.insert(Out.end(), {(uint8_t)V, (uint8_t)(V >> 8), (uint8_t)(V >> 16), (uint8_t)(V >> 24)});
  }
  return Out;
}

struct KindCase {
  const char *Name;
  BmpSpec Desc;
  std::vector<uint32_t> Expected;  // top row first
  // Expected value of the decoder's own flag. It is false for the alpha mask and for the RLE
  // kinds, even where a stream happens to fill all six pixels.
  bool Opaque;
};

std::vector<KindCase> Kinds() {
  std::vector<KindCase> Cases;
  // The spec is copied into the list, so S can be changed and added again; later cases often alter
  // just a field or two of the previous one.
  auto Add = [&](const char *Name, BmpSpec Desc, std::vector<uint32_t> Expected = kPicture, bool Opaque = true) {
    Cases.push_back({Name, Desc, Expected, Opaque});
  };
  BmpSpec S;
  S.Pixels = Rows24(false);
  Add("24-bit bottom-up", S);
  S.Height = -2, S.Pixels = Rows24(true);
  Add("24-bit top-down (negative height)", S);

  S = BmpSpec{}, S.Bits = 16;
  // 0x4210 holds 16 in each 5-bit field. Widened from 0..31 to 0..255 that is 132, or 0x84, which
  // is why the grey is not the 0x80 of kPicture.
  S.Pixels = Words16({0x7FFF, 0x0000, 0x4210}, {0x7C00, 0x03E0, 0x001F});
  Add("16-bit 5-5-5 by default", S, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF, 0xFF000000, 0xFF848484});
  S.Compression = kBitFields, S.Masks = {0xF800, 0x07E0, 0x001F};
  // In 0x8410 red and blue are 16 of 31, giving 0x84, but green has six bits and is 32 of 63,
  // giving 0x82.
  S.Pixels = Words16({0xFFFF, 0x0000, 0x8410}, {0xF800, 0x07E0, 0x001F});
  Add("16-bit 5-6-5 bit fields behind a 40-byte header", S,
      {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF, 0xFF000000, 0xFF848284});

  S = BmpSpec{}, S.Bits = 32, S.Compression = kBitFields, S.Masks = {0x000000FF, 0x0000FF00, 0x00FF0000};
  S.Pixels = Words32({0xFFFFFF, 0, 0x808080}, {0x0000FF, 0x00FF00, 0xFF0000});
  Add("32-bit bit fields in byte order R, G, B", S);
  S = BmpSpec{}, S.HeaderSize = 124, S.Bits = 32, S.Compression = kBitFields;
  S.Masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
  // Alpha comes through as stored and colours are not multiplied by it: 0x8000FF00 stays half
  // transparent, and 0x000000FF keeps its blue at alpha 0.
  S.Pixels = Words32({0xFFFFFFFF, 0xFF000000, 0xFF808080}, {0xFFFF0000, 0x8000FF00, 0x000000FF});
  Add("32-bit v5 header with an alpha mask", S,
      {0xFFFF0000, 0x8000FF00, 0x000000FF, 0xFFFFFFFF, 0xFF000000, 0xFF808080}, false);
  S = BmpSpec{}, S.Bits = 32;
  // One pixel carries 0x12 in its fourth byte and must still come out as opaque black.
  S.Pixels = Words32({0x00FFFFFF, 0x12000000, 0x00808080}, {0x00FF0000, 0x0000FF00, 0x000000FF});
  Add("32-bit without masks ignores the fourth byte", S);

  S = BmpSpec{}, S.Bits = 8, S.Palette = kPalette, S.Pixels = {3, 4, 5, 0, 0, 1, 2, 0};
  Add("8-bit palette", S);
  // Palette and pixels stay as they were through the next three cases; the header size alone moves
  // the palette and sets the size of its entries.
  S.HeaderSize = 12;
  Add("8-bit OS/2 1.x header with 3-byte palette entries", S);
  S.HeaderSize = 108;
  Add("8-bit v4 header, palette after the header", S);
  S.HeaderSize = 64;
  Add("8-bit OS/2 2.x header", S);
  // Two pixels share a byte with the left one in the high half: 0x34, 0x50 are indexes 3, 4, 5 and
  // an unused 0.
  S = BmpSpec{}, S.Bits = 4, S.Palette = kPalette, S.Pixels = {0x34, 0x50, 0, 0, 0x01, 0x20, 0, 0};
  Add("4-bit palette", S);
  // The leftmost pixel is the highest bit: 0x40 starts 0, 1, 0 for the bottom row and 0xA0 starts
  // 1, 0, 1 for the top row.
  S = BmpSpec{}, S.Bits = 1, S.Palette = {0x000000, 0xFFFFFF}, S.Pixels = {0x40, 0, 0, 0, 0xA0, 0, 0, 0};
  Add("1-bit palette", S, {0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF, 0xFF000000});

  // RLE8: the bottom row as a literal run, the top row as an encoded run of 5 clipped at 3.
  S = BmpSpec{}, S.Bits = 8, S.Compression = kRle8, S.Palette = kPalette;
  // 0, 3 announces three literal indexes, followed by a zero that pads them to an even length. 0,
  // 0 ends the row, 5, 0 repeats index 0 five times, and 0, 1 ends the picture.
  S.Pixels = {0, 3, 3, 4, 5, 0, 0, 0, 5, 0, 0, 1};
  Add("RLE8 with a run that overruns its row", S,
      {0xFFFF0000, 0xFFFF0000, 0xFFFF0000, 0xFFFFFFFF, 0xFF000000, 0xFF808080}, false);
  // 0, 2, 1, 1 moves one pixel right and one row up from the bottom left. The run 1, 2 then sets
  // the middle pixel of the top row to blue.
  S.Pixels = {0, 2, 1, 1, 1, 2, 0, 1};
  Add("RLE8 move leaves skipped pixels transparent", S, {0, 0xFF0000FF, 0, 0, 0, 0}, false);
  S = BmpSpec{}, S.Bits = 4, S.Compression = kRle4, S.Palette = kPalette;
  // The literal packs three indexes into two bytes, already an even length. The run 7, 0x01
  // alternates indexes 0 and 1, so the three pixels that fit are red, green, red.
  S.Pixels = {0, 3, 0x34, 0x50, 0, 0, 7, 0x01, 0, 1};
  Add("RLE4 with a run that overruns its row", S,
      {0xFFFF0000, 0xFF00FF00, 0xFFFF0000, 0xFFFFFFFF, 0xFF000000, 0xFF808080}, false);
  return Cases;
}

// Decodes from a block of exactly Size bytes, so a read past the data is a sanitizer error.
EFI_STATUS DecodeExact(const Bytes &File, size_t Size, GuiBmpPicture *Picture) {
  std::unique_ptr<uint8_t[]> Copy(new uint8_t[Size ? Size : 1]);
  std::memcpy(Copy.get(), File.data(), Size);
  // The copy is freed on return, so the pixels in Picture have to be a buffer of their own;
  // callers read them afterwards.
  return GuiBmpDecode(Copy.get(), Size, Picture);
}

std::vector<uint32_t> Pixels(const GuiBmpPicture &Picture) {
  // Rows lie one after another without padding. The cast makes the multiplication run in size_t.
  return std::vector<uint32_t>(Picture.Argb, Picture.Argb + (size_t)Picture.Width * Picture.Height);
}

class GuiBmpDecodeTest : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    InitDriverLibrary();
  }
};

TEST_F(GuiBmpDecodeTest, EveryHeaderDepthAndCompressionGivesThePicture) {
  for (const KindCase &Case : Kinds()) {
    SCOPED_TRACE(Case.Name);
    Bytes File = Build(Case.Desc);
    GuiBmpPicture Picture;
    ASSERT_EQ(DecodeExact(File, File.size(), &Picture), EFI_SUCCESS);
    EXPECT_EQ(Picture.Width, 3u);
    EXPECT_EQ(Picture.Height, 2u);
    EXPECT_EQ(Pixels(Picture), Case.Expected);
    EXPECT_EQ(Picture.Opaque, Case.Opaque);
    // A successful decode leaves Argb to the caller, who must free it.
    FreeAndNull((VOID **)&Picture.Argb);
  }
}

TEST_F(GuiBmpDecodeTest, EveryTruncationIsRefusedOrGivesTheWholePicture) {
  for (const KindCase &Case : Kinds()) {
    SCOPED_TRACE(Case.Name);
    Bytes File = Build(Case.Desc);
    for (size_t Size = 0; Size < File.size(); Size++) {
      SCOPED_TRACE(Size);
      GuiBmpPicture Picture;
      EFI_STATUS Status = DecodeExact(File, Size, &Picture);
      if (Status == EFI_SUCCESS) {
        // Only the last row's padding may be missing.
        EXPECT_EQ(Pixels(Picture), Case.Expected);
        FreeAndNull((VOID **)&Picture.Argb);
      } else {
        EXPECT_EQ(Status, EFI_UNSUPPORTED);
        // A refused file hands back no buffer, so there is nothing to free on this path.
        EXPECT_EQ(Picture.Argb, nullptr);
      }
    }
  }
}

TEST_F(GuiBmpDecodeTest, HostileHeadersAreRefused) {
  BmpSpec Base;
  Base.Pixels = Rows24(false);
  // One damaged field: Value is written over the valid file at byte At, low byte first, in Width
  // bytes.
  struct Hostile {
    const char *Name;
    size_t At;
    uint32_t Value;
    int Width;  // bytes written: 1, 2 or 4
  };
  // The base file is 54 header bytes and 24 pixel bytes, 78 in all, so a pixel offset of 54 + 24
  // leaves no pixel data. Width 0xFFFFFFFD is -3, and height 0x80000000 has no positive
  // counterpart in 32 bits.
  const Hostile Cases[] = {
      {"not BM", 0, 'X', 1},
      {"header size 0", 14, 0, 4},
      {"header size 11", 14, 11, 4},
      {"header size 200", 14, 200, 4},
      {"header size near 4 GiB", 14, 0xFFFFFFF8u, 4},
      {"header larger than the file", 14, 124, 4},
      {"width 0", 18, 0, 4},
      {"negative width", 18, 0xFFFFFFFDu, 4},
      {"height 0", 22, 0, 4},
      {"height of the most negative number", 22, 0x80000000u, 4},
      {"width above the largest bitmap", 18, 16385, 4},
      {"2 bits per pixel", 28, 2, 2},
      {"0 bits per pixel", 28, 0, 2},
      {"RLE8 at 24 bits", 30, kRle8, 4},
      {"bit fields at 24 bits", 30, kBitFields, 4},
      {"embedded JPEG", 30, 4, 4},
      {"embedded PNG", 30, 5, 4},
      {"pixel data at the end of the file", 10, 54 + 24, 4},
      {"pixel data inside the header", 10, 20, 4},
      {"pixel offset near 4 GiB", 10, 0xFFFFFFFFu, 4},
  };
  for (const Hostile &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    Bytes File = Build(Base);
    for (int I = 0; I < Case.Width; I++) File[Case.At + I] = (uint8_t)(Case.Value >> (8 * I));
    GuiBmpPicture Picture;
    EXPECT_EQ(DecodeExact(File, File.size(), &Picture), EFI_UNSUPPORTED);
    EXPECT_EQ(Picture.Argb, nullptr);
  }
  // Masks that are not contiguous or leave 16 bits, OS/2's Huffman compression, too many pixels.
  BmpSpec Masks;
  Masks.Bits = 16, Masks.Compression = kBitFields, Masks.Pixels = Words16({0, 0, 0}, {0, 0, 0});
  // 0xF0F0 has a gap between its bits, while 0x1F0000 in the next spec lies wholly above the 16
  // bits of a pixel.
  Masks.Masks = {0xF0F0, 0x0F00, 0x000F};
  BmpSpec Wide = Masks;
  Wide.Masks = {0x1F0000, 0x07E0, 0x001F};
  BmpSpec Huffman;
  // The value 3 means bit fields behind the other headers but Huffman coding behind the 64-byte
  // OS/2 one, so the header size decides how it is read.
  Huffman.HeaderSize = 64, Huffman.Bits = 1, Huffman.Compression = 3, Huffman.Palette = {0, 0xFFFFFF};
  Huffman.Pixels = Bytes(8, 0);
  BmpSpec Huge;
  // 16384 x 1025 is 16793600 pixels, one row more than 16384 x 1024.
  Huge.Width = 16384, Huge.Height = 1025, Huge.Pixels = Bytes(64, 0);
  for (const BmpSpec &Desc : {Masks, Wide, Huffman, Huge}) {
    Bytes File = Build(Desc);
    GuiBmpPicture Picture;
    EXPECT_EQ(DecodeExact(File, File.size(), &Picture), EFI_UNSUPPORTED);
  }
}

TEST_F(GuiBmpDecodeTest, TheImageCacheDecodesCompressedAndTopDownFiles) {
  for (const KindCase &Case : Kinds()) {
    SCOPED_TRACE(Case.Name);
    Bytes File = Build(Case.Desc);
    GfxBitmap *Bitmap = LoadImageFromMemory(File.data(), File.size());
    ASSERT_NE(Bitmap, nullptr);
    EXPECT_EQ(Bitmap->Width, 3);
    EXPECT_EQ(Bitmap->Height, 2);
    // The top-left pixel is opaque in every case but the moved RLE stream.
    GfxColor Expected = Case.Expected[0];
    if (GFX_COLOR_A(Expected) == 0xFF) {
      EXPECT_EQ(GfxBitmapGetPixel(Bitmap, 0, 0), Expected);
    }
    // Index 3 is the first pixel of the second row of three. It is either opaque or fully zero in
    // these cases, so the check does not depend on how the bitmap stores partial alpha.
    EXPECT_EQ(GfxBitmapGetPixel(Bitmap, 0, 1), Case.Expected[3]);
    GfxBitmapDestroy(&Bitmap);
  }
}

}  // namespace
