// The emulated Graphics Output: its mode sets, the framebuffer behind FrameBufferBase, the
// Blt call log and the PNG dump of the screen.
#include <png.h>

#include <cstdio>
#include <string>
#include <vector>

#include "efi/Protocol/GraphicsOutput.h"
#include "emu/GraphicsOutput.h"
#include "tests/emu/notify_probe.h"

namespace {

// Drives the emulated display through its protocol and checks the outcome from the device side.
// Open fetches the protocol from a new handle, while P().Graphics(0) gives the device object
// behind it, whose PixelAt, BltLog and SavePng show what the calls did. Both views share one
// screen, so a pixel written through either the framebuffer or Blt must appear in PixelAt.
class GopTest : public PlatformTest {
 protected:
  EFI_GRAPHICS_OUTPUT_PROTOCOL *Open(EFI_HANDLE Handle) {
    EFI_GRAPHICS_OUTPUT_PROTOCOL *Gop = nullptr;
    EXPECT_EQ(BS()->HandleProtocol(Handle, &gEfiGraphicsOutputProtocolGuid, reinterpret_cast<VOID **>(&Gop)),
              EFI_SUCCESS);
    return Gop;
  }
  // The widths of every mode, as QueryMode reports them (freeing each answer).
  std::vector<UINT32> Widths(EFI_GRAPHICS_OUTPUT_PROTOCOL *Gop) {
    std::vector<UINT32> Out;
    for (UINT32 Mode = 0; Mode < Gop->Mode->MaxMode; Mode++) {
      UINTN Size = 0;
      EFI_GRAPHICS_OUTPUT_MODE_INFORMATION *Info = nullptr;
      EXPECT_EQ(Gop->QueryMode(Gop, Mode, &Size, &Info), EFI_SUCCESS);
      Out.push_back(Info->HorizontalResolution);
      BS()->FreePool(Info);
    }
    return Out;
  }
};

TEST_F(GopTest, ModeSetsOfferTheUsualSizesAndOneWithoutA1024WideMode) {
  EFI_GRAPHICS_OUTPUT_PROTOCOL *Std =
      Open(P().AddGraphicsOutputModes(emu::GraphicsOutput::StandardModes(), 0, true));
  EFI_GRAPHICS_OUTPUT_PROTOCOL *No1024 =
      Open(P().AddGraphicsOutputModes(emu::GraphicsOutput::ModesWithout1024(), 0, true));
  EXPECT_EQ(Widths(Std), (std::vector<UINT32>{1920, 1024, 800}));
  EXPECT_EQ(Widths(No1024), (std::vector<UINT32>{1920, 1280, 800}));
  EXPECT_EQ(Std->Mode->Info->HorizontalResolution, 1920u);
  // Three modes are numbered 0 to 2, so 3 is the first invalid number.
  EXPECT_EQ(Std->QueryMode(Std, 3, nullptr, nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(GopTest, SetModeResizesTheRealFramebufferAndClearsIt) {
  EFI_GRAPHICS_OUTPUT_PROTOCOL *Gop = Open(P().AddGraphicsOutputModes(emu::GraphicsOutput::StandardModes(), 0, false));
  emu::GraphicsOutput *Dev = P().Graphics(0);
  auto *Frame = reinterpret_cast<UINT32 *>(Gop->Mode->FrameBufferBase);
  Frame[5] = 0x00ABCDEF;  // a driver writing the framebuffer directly
  EXPECT_EQ(Dev->PixelAt(5, 0), 0xABCDEFu);
  ASSERT_EQ(Gop->SetMode(Gop, 1), EFI_SUCCESS);
  EXPECT_EQ(Gop->Mode->Mode, 1u);
  EXPECT_EQ(Gop->Mode->Info->HorizontalResolution, 1024u);
  EXPECT_EQ(Gop->Mode->Info->VerticalResolution, 768u);
  EXPECT_EQ(Gop->Mode->FrameBufferSize, 1024u * 768 * 4);
  // Fetched again because a mode change may replace the framebuffer; the earlier pointer must not
  // be used after SetMode.
  Frame = reinterpret_cast<UINT32 *>(Gop->Mode->FrameBufferBase);
  // This index held 0xABCDEF before the change, so zero shows that the old contents are gone.
  EXPECT_EQ(Frame[5], 0u);
  // The last pixel of the mode, 1024 * 767 + 1023 = 786431, which proves that the buffer really
  // covers the full new size.
  Frame[1024 * 767 + 1023] = 0x123456;
  EXPECT_EQ(Dev->PixelAt(1023, 767), 0x123456u);
  EXPECT_EQ(Gop->SetMode(Gop, 7), EFI_UNSUPPORTED);
}

TEST_F(GopTest, EveryBltIsLoggedWithItsArgumentsAndStatusInAllFourOperations) {
  EFI_GRAPHICS_OUTPUT_PROTOCOL *Gop = Open(P().AddGraphicsOutput(32, 16, false));
  emu::GraphicsOutput *Dev = P().Graphics(0);
  // Pixel fields run blue, green, red, reserved, so this is pure red and reads back as 0xFF0000.
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL Red = {0, 0, 0xFF, 0};
  std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> Buffer(8 * 4);
  for (auto &Px : Buffer) Px = {0x10, 0x20, 0x30, 0};
  ASSERT_EQ(Gop->Blt(Gop, &Red, EfiBltVideoFill, 0, 0, 0, 0, 4, 4, 0), EFI_SUCCESS);
  // Two rows of 3 from column 2 of an 8-pixel-wide buffer: Delta is honoured.
  Buffer[2] = {1, 2, 3, 0};
  // Delta is the row length in bytes, 8 pixels of 4 bytes. Source pixel (2, 0) is Buffer[2] and
  // lands at (10, 10); Buffer[8 + 3] lands at (11, 11). With a wrong Delta the second row would
  // come from the wrong place.
  ASSERT_EQ(Gop->Blt(Gop, Buffer.data(), EfiBltBufferToVideo, 2, 0, 10, 10, 3, 2, 8 * 4), EFI_SUCCESS);
  // Copies the red square to column 20, so its far corner is (23, 3), which the read back below
  // returns as Back[15].
  ASSERT_EQ(Gop->Blt(Gop, nullptr, EfiBltVideoToVideo, 0, 0, 20, 0, 4, 4, 0), EFI_SUCCESS);
  std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> Back(4 * 4);
  ASSERT_EQ(Gop->Blt(Gop, Back.data(), EfiBltVideoToBltBuffer, 20, 0, 0, 0, 4, 4, 0), EFI_SUCCESS);
  // Columns 30 to 32 run past the 32-pixel width. The call is refused rather than clipped, but it
  // is still logged.
  EXPECT_EQ(Gop->Blt(Gop, Buffer.data(), EfiBltBufferToVideo, 0, 0, 30, 0, 3, 1, 0), EFI_INVALID_PARAMETER);

  EXPECT_EQ(Dev->PixelAt(10, 10), 0x030201u);
  EXPECT_EQ(Dev->PixelAt(11, 11), 0x302010u);
  EXPECT_EQ(Dev->PixelAt(23, 3), 0xFF0000u);
  EXPECT_EQ(Back[15].Red, 0xFF);
  const auto &Log = Dev->BltLog();
  ASSERT_EQ(Log.size(), 5u);
  EXPECT_EQ(Log[0].Operation, EfiBltVideoFill);
  EXPECT_EQ(Log[1].SourceX, 2u);
  EXPECT_EQ(Log[1].DestinationY, 10u);
  EXPECT_EQ(Log[1].Delta, 32u);
  EXPECT_EQ(Log[2].Operation, EfiBltVideoToVideo);
  EXPECT_EQ(Log[3].Operation, EfiBltVideoToBltBuffer);
  EXPECT_EQ(Log[4].Status, EFI_INVALID_PARAMETER);
  // The refused call counts too: one good buffer-to-video transfer and one failed.
  EXPECT_EQ(Dev->BufferToVideoCalls().size(), 2u);
  Dev->ClearBltLog();
  EXPECT_TRUE(Dev->BltLog().empty());
}

TEST_F(GopTest, TheBltLogKeepsABoundedWindowOfTheLatestCalls) {
  EFI_GRAPHICS_OUTPUT_PROTOCOL *Gop = Open(P().AddGraphicsOutput(32, 16, false));
  emu::GraphicsOutput *Dev = P().Graphics(0);
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL Dot = {1, 2, 3, 0};
  // Enough calls to overflow even the upper limit of two windows, so older entries have to be
  // dropped.
  const size_t Calls = 3 * emu::GraphicsOutput::kBltLogWindow + 7;
  for (size_t I = 0; I < Calls; I++) {
    // The column marks each call with its number modulo the screen width, so the checks below can
    // tell that the newest entries survived, in order.
    ASSERT_EQ(Gop->Blt(Gop, &Dot, EfiBltVideoFill, 0, 0, I % 32, 0, 1, 1, 0), EFI_SUCCESS);
  }
  const auto &Log = Dev->BltLog();
  EXPECT_GE(Log.size(), emu::GraphicsOutput::kBltLogWindow);
  EXPECT_LE(Log.size(), 2 * emu::GraphicsOutput::kBltLogWindow);
  EXPECT_EQ(Log.back().DestinationX, (Calls - 1) % 32);
  EXPECT_EQ(Log[Log.size() - 2].DestinationX, (Calls - 2) % 32);
}

TEST_F(GopTest, ThePngDumpHoldsTheScreenAsOpaqueRgb) {
  EFI_GRAPHICS_OUTPUT_PROTOCOL *Gop = Open(P().AddGraphicsOutput(6, 4, false));
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL Green = {0, 0xC0, 0, 0};
  // A fill uses only the destination, here columns 1 to 2 and rows 1 to 2.
  ASSERT_EQ(Gop->Blt(Gop, &Green, EfiBltVideoFill, 1, 1, 1, 1, 2, 2, 0), EFI_SUCCESS);
  std::string Path = ::testing::TempDir() + "gop_dump_test.png";
  std::string Error;
  ASSERT_TRUE(P().Graphics(0)->SavePng(Path, &Error)) << Error;

  png_image Image{};
  Image.version = PNG_IMAGE_VERSION;
  ASSERT_NE(png_image_begin_read_from_file(&Image, Path.c_str()), 0);
  EXPECT_EQ(Image.width, 6u);
  EXPECT_EQ(Image.height, 4u);
  // Must be set between the begin and finish calls: it selects the layout that libpng converts to
  // and the buffer size computed next.
  Image.format = PNG_FORMAT_RGBA;
  std::vector<png_byte> Rgba(PNG_IMAGE_SIZE(Image));
  ASSERT_NE(png_image_finish_read(&Image, nullptr, Rgba.data(), 0, nullptr), 0);
  // Row 1, column 2 of a 6-pixel-wide image at 4 bytes per pixel is byte 32, inside the green
  // square.
  const png_byte *At = &Rgba[(1 * 6 + 2) * 4];
  EXPECT_EQ(At[0], 0);
  EXPECT_EQ(At[1], 0xC0);
  // The fill pixel had 0 in its reserved byte, so that byte must not end up as alpha.
  EXPECT_EQ(At[3], 0xFF);
  EXPECT_EQ(Rgba[3], 0xFF);  // black, and opaque too
  std::remove(Path.c_str());
  EXPECT_FALSE(P().Graphics(0)->SavePng("/nonexistent-dir/x.png", &Error));
  EXPECT_FALSE(Error.empty());
}

}  // namespace
