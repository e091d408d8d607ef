// Text on the logo screen: a string rendered to a bitmap through the HII Font protocol and
// placed by the boot-time manager's text member, as the "press DEL" prompt is.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "boot/BootLogo.h"
#include "boot/BootTimeManager.h"
#include "boot/DriverState.h"
#include "boot/ModuleEntry.h"
#include "boot/PostScreen.h"
#include "boot/RenderString.h"
#include "efi/Guids.h"
#include "efi/Protocol/FirmwareVolume2.h"
#include "emu/GraphicsOutput.h"
#include "emu/hii/EmuHii.h"
#include "engine_ui/Password.h"
#include "setup_model/HelperLib.h"
#include "tests/common/BmpBuilder.h"
#include "tests/common/PlatformTest.h"
#include "tests/common/RawSectionVolume.h"

namespace {

constexpr UINT32 kGrey = 0x989898;
constexpr UINT32 kBlue = 0x102080;
// Must equal the text that DrawPostLogos draws, because the tests measure this copy to find the
// box on the screen. It has 49 characters, the number behind the width limits below.
const CHAR16 kPrompt[] = u"Please press DEL or F2 to enter UEFI BIOS setting";

// StringToImage replaced for a case: the real one, failing on a chosen call, or a font whose
// rows are only five pixels high.
EFI_STATUS(EFIAPI *RealStringToImage)
(const EFI_HII_FONT_PROTOCOL *, EFI_HII_OUT_FLAGS, const EFI_STRING, const EFI_FONT_DISPLAY_INFO *,
 EFI_IMAGE_OUTPUT **, UINTN, UINTN, EFI_HII_ROW_INFO **, UINTN *, UINTN *) = nullptr;
int StringToImageCalls = 0;
// The number of the call that fails, counted from 1. Zero never matches, since the counter is
// raised before the comparison.
int FailOnCall = 0;
bool ShortRows = false;

// Stands in the font protocol in place of the real function. A chosen failure is tested first,
// then the call is passed on unchanged unless ShortRows asks for the small fake font.
EFI_STATUS EFIAPI WrappedStringToImage(const EFI_HII_FONT_PROTOCOL *This, EFI_HII_OUT_FLAGS Flags,
                                       const EFI_STRING String, const EFI_FONT_DISPLAY_INFO *Info,
                                       EFI_IMAGE_OUTPUT **Blt, UINTN X, UINTN Y, EFI_HII_ROW_INFO **Rows,
                                       UINTN *RowCount, UINTN *Columns) {
  if (++StringToImageCalls == FailOnCall) return EFI_DEVICE_ERROR;
  if (!ShortRows) return RealStringToImage(This, Flags, String, Info, Blt, X, Y, Rows, RowCount, Columns);
  // Ten pixels by five in the foreground, one row.
  EFI_IMAGE_OUTPUT *Image = *Blt;
  // Without an image from the caller, header and pixels come from one allocation, so freeing the
  // image frees both. The pixel part is 10 * 5 * 4 = 200 bytes.
  if (Image == nullptr) {
    auto *Block = static_cast<UINT8 *>(PoolAllocZeroed(sizeof(EFI_IMAGE_OUTPUT) + 10 * 5 * 4));
    Image = reinterpret_cast<EFI_IMAGE_OUTPUT *>(Block);
    Image->Width = 10;
    Image->Height = 5;
    Image->Image.Bitmap = reinterpret_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL *>(Block + sizeof(EFI_IMAGE_OUTPUT));
    *Blt = Image;
  }
  // Covers the image's own width and height, which are the caller's when the caller passed an
  // image in.
  for (UINTN I = 0; I < (UINTN)Image->Width * Image->Height; I++) Image->Image.Bitmap[I] = Info->ForegroundColor;
  // The row array is optional for callers, and RowCount is written just when the array is. The one
  // row is 5 high and 10 wide.
  if (Rows != nullptr) {
    *Rows = static_cast<EFI_HII_ROW_INFO *>(PoolAllocZeroed(sizeof(EFI_HII_ROW_INFO)));
    **Rows = {0, 0, 5, 10, 4};
    *RowCount = 1;
  }
  return EFI_SUCCESS;
}

// Each case runs on a 1024 by 768 screen with the font function wrapped. Tests draw through the
// driver, then read pixels back from Gop and compare them with the box that PromptBox computes.
class DrawTextTest : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    P().AddTextConsole();
    InitDriverLibrary();
    Hii = std::make_unique<emu::HiiServices>(P());
    // The real pointer must be saved before the next line replaces it, or the wrapper would end up
    // calling itself without end.
    RealStringToImage = Hii->Font()->StringToImage;
    Hii->Font()->StringToImage = WrappedStringToImage;
    // These are file globals that outlive a test, so values left by an earlier case would change
    // which call fails.
    StringToImageCalls = FailOnCall = 0;
    ShortRows = false;
    P().AddGraphicsOutput(1024, 768, true);
    Gop = P().Graphics(0);
    // Has to follow AddGraphicsOutput, as there is no graphics output to find before that.
    LocateGraphicsOutput();
    QuietBootActive = 1;
  }
  void TearDown() override {
    // The driver's globals are reset while the HII services still exist; the services go next and
    // the platform last.
    ResetDriverGlobals();
    Hii.reset();
    PlatformTest::TearDown();
  }
  // The rectangle where a line of Width pixels lands at the bottom centre, 60 up.
  void PromptBox(UINTN Width, INTN *X, INTN *Y) {
    // Uses the minimum row count as the height, so for any width Y is 768 - 19 - 60 = 689.
    ComputeLogoPlacement(LogoPlaceBottomCentre, 1024, 768, (INTN)Width, RENDERED_TEXT_MIN_ROWS, 0, 60, X, Y);
  }
  // Counts of pixels of Colour inside and outside the rectangle.
  std::pair<size_t, size_t> Count(UINT32 Colour, INTN X, INTN Y, INTN W, INTN H) {
    // Scans the whole screen, so the second number also catches stray pixels far away from the
    // rectangle.
    size_t In = 0, Out = 0;
    for (INTN Row = 0; Row < 768; Row++)
      for (INTN Column = 0; Column < 1024; Column++)
        if (Gop->PixelAt((UINT32)Column, (UINT32)Row) == Colour) {
          // The right and bottom edges are exclusive. Two boxes stacked at Y and Y + 5 therefore
          // share no pixel.
          bool Inside = Column >= X && Column < X + W && Row >= Y && Row < Y + H;
          (Inside ? In : Out)++;
        }
    return {In, Out};
  }
  // Measures by rendering and throwing the bitmap away. This adds to StringToImageCalls, so a test
  // that checks the counter must do so before calling it. EXPECT is used because ASSERT cannot
  // return from a function with a result.
  UINTN LineWidth(const CHAR16 *Text) {
    UINTN Width = 0, RowLength = 0;
    UINT32 *Bitmap = nullptr;
    EXPECT_EQ(RenderStringToBitmap(Text, kGrey, 0, &Width, &Bitmap, &RowLength), EFI_SUCCESS);
    FreeAndNull((VOID **)&Bitmap);
    return Width;
  }

  std::unique_ptr<emu::HiiServices> Hii;
  emu::GraphicsOutput *Gop = nullptr;
};

TEST_F(DrawTextTest, ALineIsRenderedIntoABitmapOfItsWidthWithNineteenRowsInItsColours) {
  UINTN Width = 0, RowLength = 0;
  UINT32 *Bitmap = nullptr;
  ASSERT_EQ(RenderStringToBitmap(kPrompt, kGrey, kBlue, &Width, &Bitmap, &RowLength), EFI_SUCCESS);
  ASSERT_NE(Bitmap, nullptr);
  // Rows follow each other without padding, which lets the loops below index the bitmap as one run
  // of Width * rows pixels.
  EXPECT_EQ(RowLength, Width);
  EXPECT_GT(Width, 49u * 5);  // a proportional font: 49 characters, 5 to 10 pixels each
  EXPECT_LT(Width, 49u * 10);
  // One call for each of the two passes. The failure test further down relies on this count when
  // it fails call 1 and then call 2.
  EXPECT_EQ(StringToImageCalls, 2);
  size_t Grey = 0;
  // The top byte of a pixel is masked off, so just the 24 colour bits are compared.
  for (UINTN I = 0; I < Width * RENDERED_TEXT_MIN_ROWS; I++) Grey += (Bitmap[I] & 0xFFFFFF) == kGrey;
  EXPECT_GT(Grey, 100u);
  for (UINTN X = 0; X < Width; X++) EXPECT_EQ(Bitmap[X] & 0xFFFFFF, kBlue) << X;  // the top row is blank
  FreeAndNull((VOID **)&Bitmap);

  // Starts as a non-null junk pointer, so the null check after the failed call proves that the
  // function cleared it.
  UINT32 *None = reinterpret_cast<UINT32 *>(&Width);
  EXPECT_EQ(RenderStringToBitmap(nullptr, 0, 0, &Width, &None, &RowLength), EFI_INVALID_PARAMETER);
  EXPECT_EQ(None, nullptr);
  EXPECT_EQ(RenderStringToBitmap(u"\n", 0, 0, &Width, &None, &RowLength), EFI_SUCCESS);  // an empty first row
  EXPECT_EQ(Width, 0u);
  EXPECT_EQ(None, nullptr);
}

TEST_F(DrawTextTest, ThePromptIsDrawnGreyAtTheBottomCentreSixtyPixelsUp) {
  // DrawText takes a writable string, so the constant is copied. The size includes the terminator.
  CHAR16 Text[sizeof(kPrompt) / sizeof(CHAR16)];
  CopyBytes(Text, kPrompt, sizeof(kPrompt));
  ASSERT_EQ(BootTimeManager.DrawText(Text, 0, 60, LogoPlaceBottomCentre, kGrey, 0), EFI_SUCCESS);
  UINTN Width = LineWidth(kPrompt);
  INTN X = 0, Y = 0;
  PromptBox(Width, &X, &Y);
  EXPECT_EQ(Y, 768 - 19 - 60);
  auto Grey = Count(kGrey, X, Y, (INTN)Width, 19);
  EXPECT_GT(Grey.first, 200u);
  EXPECT_EQ(Grey.second, 0u);
  // Ink on both halves: centred, not cut.
  size_t Left = Count(kGrey, X, Y, (INTN)Width / 2, 19).first;
  EXPECT_GT(Left, Grey.first / 4);
  EXPECT_LT(Left, Grey.first * 3 / 4);
}

TEST_F(DrawTextTest, ThePostLogosEndWithThePromptAndDrawingItInBlackHidesItWhole) {
  RawSectionVolume Logo;
  Logo.SetFile(LogoFileGuid, SolidBmp(100, 50, 0x3366CC));
  // The record and the logo file must both be in place before DrawPostLogos runs, since it draws
  // from them.
  PasswordRecord Record{};
  Record.QuietBoot = 1;  // the logo screen
  ASSERT_EQ(WritePasswordRecord(&Record), EFI_SUCCESS);
  Logo.Install(P());
  DrawPostLogos();
  // A point inside the logo, read again after the prompt is hidden to show that the black text
  // left the logo alone.
  EXPECT_EQ(Gop->PixelAt(512, 290), 0x3366CCu);
  UINTN Width = LineWidth(kPrompt);
  INTN X = 0, Y = 0;
  PromptBox(Width, &X, &Y);
  EXPECT_GT(Count(kGrey, X, Y, (INTN)Width, 19).first, 200u);

  // The board allows hiding the prompt ("SIBoardItemControl" byte 7 = 0): the prompt drawn
  // again in black clears the whole box it took, ends included (a proportional font).
  EFI_GUID BoardItemControl = gBoardItemControlVariableGuid;
  // The first seven bytes are set and just byte 7 is zero, so hiding the prompt cannot be put down
  // to an empty record.
  UINT8 Board[8] = {1, 1, 1, 1, 1, 1, 1, 0};
  ASSERT_EQ(RT()->SetVariable((CHAR16 *)u"SIBoardItemControl", &BoardItemControl, 7, sizeof(Board), Board),
            EFI_SUCCESS);
  HidePostPromptText();
  EXPECT_EQ(Count(kGrey, X, Y, (INTN)Width, 19).first, 0u);
  EXPECT_EQ(Gop->PixelAt(512, 290), 0x3366CCu);
}

TEST_F(DrawTextTest, AFailingRenderIsReturnedAndDrawsNothingOnEitherPass) {
  for (int Call : {1, 2}) {
    SCOPED_TRACE(Call);
    // Restarted for each round so that Call counts from this draw and not from the previous one.
    StringToImageCalls = 0;
    FailOnCall = Call;
    CHAR16 Text[] = u"Hello";
    EXPECT_EQ(BootTimeManager.DrawText(Text, 0, 60, LogoPlaceBottomCentre, kGrey, 0), EFI_DEVICE_ERROR);
    EXPECT_EQ(Count(kGrey, 0, 0, 1024, 768).first, 0u);
  }
  // With no failure armed and the counter at zero, the check below shows that an empty string
  // succeeds without asking the font at all.
  FailOnCall = 0;
  StringToImageCalls = 0;
  CHAR16 Empty[] = u"";
  EXPECT_EQ(BootTimeManager.DrawText(Empty, 0, 60, LogoPlaceBottomCentre, kGrey, 0), EFI_SUCCESS);
  EXPECT_EQ(StringToImageCalls, 0);
}

TEST_F(DrawTextTest, AFontWithShortRowsStillFillsTheNineteenRowsThatArePlaced) {
  ShortRows = true;
  CHAR16 Text[] = u"x";
  ASSERT_EQ(BootTimeManager.DrawText(Text, 0, 0, LogoPlaceBottomCentre, kGrey, kBlue), EFI_SUCCESS);
  INTN X = 0, Y = 0;
  PromptBox(10, &X, &Y);
  // PromptBox assumes 60 pixels up, but this draw used an offset of 0, so the box lies 60 lower,
  // at 768 - 19 = 749.
  Y += 60;
  // The font's 10 by 5 pixels are foreground, 50 in all. The 14 rows left of the 19 must be
  // background, 10 * 14 = 140, or old screen content would show there.
  EXPECT_EQ(Count(kGrey, X, Y, 10, 5), std::make_pair(size_t(50), size_t(0)));
  EXPECT_EQ(Count(kBlue, X, Y + 5, 10, 14), std::make_pair(size_t(140), size_t(0)));
}

}  // namespace
