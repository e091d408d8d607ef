// Boot logos: decoding, placement, scaling and the bounds of the logo area.
#include "boot/BootLogo.h"

#include "boot/BmpDecode.h"
#include "boot/ModuleEntry.h"
#include "boot/PostScreen.h"
#include "boot/LogoJpeg.h"
#include "setup_model/HelperLib.h"

// Turns a BMP or JPEG into pixels on the post screen. DrawImage decodes, may change the mode or
// scale, then passes the pixels to BltImagePlaced, which computes the destination, clips it to the
// screen and hands the drawn rectangle to GrowBounds. NativeLogoMode and LogoBoundsTracking must
// be set before DrawImage, since together they decide between scaling and drawing at full size.
// BgrtImageBounds keeps its values when tracking is switched off, so it can be read after the
// drawing.
UINT8 NativeLogoMode = 0;
UINT8 LogoBoundsTracking = 0;
UINT64 BgrtImageBounds[4] = {0, 0, 0, 0};
UINTN LogoScreenWidth = 0;
UINTN LogoScreenHeight = 0;

// The size of the last image drawn.
struct BootLogoState {
  UINTN ImageWidth;
  UINTN ImageHeight;
};

// Holds the decoded size, not the scaled one, and DrawImage sets it even for an image it then
// leaves out as too large.
static BootLogoState Logo = {0, 0};

VOID ComputeLogoPlacement(UINT32 Placement, INTN ScreenWidth, INTN ScreenHeight, INTN Width, INTN Height, INTN X,
                          INTN Y, INTN *DestX, INTN *DestY) {
  INTN Left = X;
  INTN Top = Y;
  switch (Placement) {
    case LogoPlaceTopCentre:
      Left = (ScreenWidth - Width) / 2;
      break;
    case LogoPlaceTopRight:
      Left = ScreenWidth - Width - X;
      break;
    case LogoPlaceRightMiddle:
      Left = ScreenWidth - Width - X;
      Top = (ScreenHeight - Height) / 2;
      break;
    case LogoPlaceBottomRight:
      Left = ScreenWidth - Width - X;
      Top = ScreenHeight - Height - Y;
      break;
    case LogoPlaceBottomCentre:
      Left = (ScreenWidth - Width) / 2;
      Top = ScreenHeight - Height - Y;
      break;
    case LogoPlaceBottomLeft:
      Top = ScreenHeight - Height - Y;
      break;
    case LogoPlaceLeftMiddle:
      Top = (ScreenHeight - Height) / 2;
      break;
    case LogoPlaceCentre: {
      Left = (ScreenWidth - Width) / 2;
      UINT64 W = ScreenWidth > 0 ? (UINT64)ScreenWidth : 0;
      UINT64 H = ScreenHeight > 0 ? (UINT64)ScreenHeight : 0;
      // On a 1920 x 1080 screen an image of 600 x 400 is within 768 x 432 and gets the top 412 -
      // 200 = 212, higher than the plain middle at 340. One of 800 x 400 is too wide for the test
      // and gets 340.
      BOOLEAN Small = Width >= 0 && Height >= 0 && (UINT64)Width <= W * 40 / 100 && (UINT64)Height <= H * 40 / 100;
      Top = Small ? (INTN)(H * 382 / 1000) - Height / 2 : (ScreenHeight - Height) / 2;
      break;
    }
    // LogoPlaceAtOffset lands here, and so does a code without a case, such as the banner's 9: X
    // and Y are used as they are.
    default:
      break;
  }
  *DestX = Left;
  *DestY = Top;
}

static VOID GrowBounds(UINT64 Left, UINT64 Top, UINT64 Width, UINT64 Height) {
  UINT64 Right = Left + Width;
  UINT64 Bottom = Top + Height;
  // At 1 the rectangle replaces whatever bounds were left from before; from 2 on it is merged.
  // After (100, 100) to (300, 150), a rectangle from (50, 120) to (150, 220) gives (50, 100) to
  // (300, 220).
  if (LogoBoundsTracking == 1) {
    BgrtImageBounds[0] = Left;
    BgrtImageBounds[1] = Top;
    BgrtImageBounds[2] = Right;
    BgrtImageBounds[3] = Bottom;
  } else if (LogoBoundsTracking >= 2) {
    if (Left < BgrtImageBounds[0]) BgrtImageBounds[0] = Left;
    if (Top < BgrtImageBounds[1]) BgrtImageBounds[1] = Top;
    if (Right > BgrtImageBounds[2]) BgrtImageBounds[2] = Right;
    if (Bottom > BgrtImageBounds[3]) BgrtImageBounds[3] = Bottom;
  }
  // Stops at 0xFF, because wrapping round to 0 would switch tracking off.
  if (LogoBoundsTracking != 0 && LogoBoundsTracking != 0xFF) {
    LogoBoundsTracking++;
  }
}

VOID TrackLogoBounds(UINT64 *Left, UINT64 *Top, UINT64 *Width, UINT64 *Height, BOOLEAN Grow) {
  if (Left == NULL || Top == NULL || Width == NULL || Height == NULL) {
    return;
  }
  if (Grow) {
    GrowBounds(*Left, *Top, *Width, *Height);
    return;
  }
  *Left = BgrtImageBounds[0];
  *Top = BgrtImageBounds[1];
  *Width = BgrtImageBounds[2] - BgrtImageBounds[0];
  *Height = BgrtImageBounds[3] - BgrtImageBounds[1];
}

VOID BltImagePlaced(EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Pixels, UINT32 Placement, UINTN Width, UINTN Height, INTN X,
                    INTN Y, UINTN RowPixels) {
  UINTN ScreenWidth = 0;
  UINTN ScreenHeight = 0;
  (VOID)GetGraphicsResolution(&ScreenWidth, &ScreenHeight);
  if (Pixels == NULL || Width == 0 || Height == 0 || PostScreenGraphicsOutput() == NULL) {
    return;
  }
  INTN DestX = 0;
  INTN DestY = 0;
  ComputeLogoPlacement(Placement, (INTN)ScreenWidth, (INTN)ScreenHeight, (INTN)Width, (INTN)Height, X, Y, &DestX,
                       &DestY);
  UINTN SourceX = 0;
  UINTN SourceY = 0;
  // A negative destination becomes an offset into the image: a 1000-wide image at -40 on an
  // 800-wide screen skips 40 source columns and draws 800 of the remaining 960 from column 0.
  if (DestX < 0) {
    SourceX = (UINTN)(-DestX);
    DestX = 0;
  }
  if (DestY < 0) {
    SourceY = (UINTN)(-DestY);
    DestY = 0;
  }
  // Has to come before the subtractions below, which are unsigned and would wrap. It also ends the
  // call when the screen size is 0.
  if (SourceX >= Width || SourceY >= Height || (UINTN)DestX >= ScreenWidth || (UINTN)DestY >= ScreenHeight) {
    return;
  }
  UINTN DrawWidth = Width - SourceX;
  UINTN DrawHeight = Height - SourceY;
  if (DrawWidth > ScreenWidth - (UINTN)DestX) DrawWidth = ScreenWidth - (UINTN)DestX;
  if (DrawHeight > ScreenHeight - (UINTN)DestY) DrawHeight = ScreenHeight - (UINTN)DestY;
  PostScreenGraphicsOutput()->Blt(PostScreenGraphicsOutput(), Pixels, EfiBltBufferToVideo, SourceX, SourceY, (UINTN)DestX,
                          (UINTN)DestY, DrawWidth, DrawHeight, RowPixels * sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL));
  // The clipped rectangle is tracked, not the whole image, so the bounds stay on the screen.
  GrowBounds((UINT64)DestX, (UINT64)DestY, DrawWidth, DrawHeight);
}

VOID ScaleImageBilinear(const EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Source, UINTN SourceWidth, UINTN SourceHeight,
                        EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Destination, UINTN DestinationWidth,
                        UINTN DestinationHeight) {
  if (Source == NULL || Destination == NULL || SourceWidth == 0 || SourceHeight == 0 || DestinationWidth == 0 ||
      DestinationHeight == 0) {
    return;
  }
  // Steps are source pixels in units of 1/256: 4 pixels onto 8 give 128, so column 3 stands at
  // 384, which is pixel 1 with a weight of 128 towards pixel 2.
  UINT64 StepX = (UINT64)SourceWidth * 256 / DestinationWidth;
  UINT64 StepY = (UINT64)SourceHeight * 256 / DestinationHeight;
  UINT64 SourceYFixed = 0;
  for (UINTN Row = 0; Row < DestinationHeight; Row++, SourceYFixed += StepY) {
    UINTN Iy = (UINTN)(SourceYFixed / 256);
    INT64 Fy = (INT64)(SourceYFixed % 256);
    if (Iy >= SourceHeight) Iy = SourceHeight - 1;
    UINTN Iy1 = Iy + 1 < SourceHeight ? Iy + 1 : Iy;
    UINT64 SourceXFixed = 0;
    for (UINTN Column = 0; Column < DestinationWidth; Column++, SourceXFixed += StepX) {
      UINTN Ix = (UINTN)(SourceXFixed / 256);
      INT64 Fx = (INT64)(SourceXFixed % 256);
      if (Ix >= SourceWidth) Ix = SourceWidth - 1;
      UINTN Ix1 = Ix + 1 < SourceWidth ? Ix + 1 : Ix;
      const UINT8 *C00 = (const UINT8 *)&Source[Iy * SourceWidth + Ix];
      const UINT8 *C10 = (const UINT8 *)&Source[Iy * SourceWidth + Ix1];
      const UINT8 *C01 = (const UINT8 *)&Source[Iy1 * SourceWidth + Ix];
      const UINT8 *C11 = (const UINT8 *)&Source[Iy1 * SourceWidth + Ix1];
      UINT8 *Out = (UINT8 *)&Destination[Row * DestinationWidth + Column];
      for (UINTN Byte = 0; Byte < 3; Byte++) {
        // Signed arithmetic, as the neighbour's value may be the smaller one. 100 and 200 with Fx
        // 128 give 38400, which is 150 x 256; the vertical blend adds another factor of 256, hence
        // the division by 65536.
        INT64 Top = (INT64)C00[Byte] * 256 + Fx * ((INT64)C10[Byte] - C00[Byte]);
        INT64 Bottom = (INT64)C01[Byte] * 256 + Fx * ((INT64)C11[Byte] - C01[Byte]);
        Out[Byte] = (UINT8)((Top * 256 + (Bottom - Top) * Fy) / 65536);
      }
      Out[3] = 0;
    }
  }
}

// Decodes a BMP or JPEG into a new pool buffer of *Width x *Height pixels, rows *RowPixels apart.
static EFI_STATUS DecodeLogo(const VOID *Data, UINTN Size, EFI_GRAPHICS_OUTPUT_BLT_PIXEL **Blt, UINTN *Width,
                             UINTN *Height, UINTN *RowPixels) {
  const UINT8 *Bytes = (const UINT8 *)Data;
  UINTN BltSize = 0;
  *Blt = NULL;
  if (Data == NULL || Size < 2) {
    return EFI_UNSUPPORTED;
  }
  if (Bytes[0] == 'B' && Bytes[1] == 'M') {
    EFI_STATUS Status = DecodeBmpToBlt(Data, Size, Blt, &BltSize, Height, Width);
    *RowPixels = *Width;
    return Status;
  }
  if (Bytes[0] == 0xFF && Bytes[1] == 0xD8) {
    UINTN FrameWidth = 0;
    EFI_STATUS Status = DecodeJpegToBlt(Data, Size, Blt, &BltSize, Height, &FrameWidth, Width);
    *RowPixels = *Width;
    return Status;
  }
  return EFI_UNSUPPORTED;
}

EFI_STATUS DrawImage(const VOID *Data, UINTN Size, UINT32 Placement, INTN X, INTN Y, BOOLEAN AllowModeChange,
                     UINTN *Width, UINTN *Height) {
  LocateGraphicsOutput();
  UINTN ScreenWidth = 0;
  UINTN ScreenHeight = 0;
  if (EFI_ERROR(GetGraphicsResolution(&ScreenWidth, &ScreenHeight))) {
    return EFI_UNSUPPORTED;
  }
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Blt = NULL;
  UINTN ImageWidth = 0;
  UINTN ImageHeight = 0;
  UINTN RowPixels = 0;
  EFI_STATUS Status = DecodeLogo(Data, Size, &Blt, &ImageWidth, &ImageHeight, &RowPixels);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (Width != NULL) *Width = ImageWidth;
  if (Height != NULL) *Height = ImageHeight;

  // The resolution is read again after the switch, since placement and LogoScreenWidth must follow
  // the mode that is now set.
  if (AllowModeChange && NativeLogoMode == 0 && (ImageWidth > ScreenWidth || ImageHeight > ScreenHeight)) {
    (VOID)SetClosestGraphicsMode(ImageWidth, ImageHeight);
    (VOID)GetGraphicsResolution(&ScreenWidth, &ScreenHeight);
  }
  LogoScreenWidth = ScreenWidth;
  LogoScreenHeight = ScreenHeight;
  Logo.ImageWidth = ImageWidth;
  Logo.ImageHeight = ImageHeight;

  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Scaled = NULL;
  if (LogoBoundsTracking != 0 && NativeLogoMode != 0) {
    UINT64 BoxWidth = (UINT64)ScreenWidth * 4 / 10;
    UINT64 BoxHeight = (UINT64)ScreenHeight * 4 / 10;
    UINT64 NewWidth = BoxWidth;
    UINT64 NewHeight = BoxHeight;
    // Compares the aspect ratios by cross-multiplying, to find which side of the box limits the
    // image. On 1920 x 1080 the box is 768 x 432: 800 x 600 is limited by height and becomes 576 x
    // 432, while 1000 x 200 is limited by width and becomes 768 x 153.
    if ((UINT64)ImageWidth * BoxHeight < (UINT64)ImageHeight * BoxWidth) {
      NewWidth = (UINT64)ScreenHeight * ImageWidth * 4 / 10 / ImageHeight;
    } else {
      NewHeight = (UINT64)ScreenWidth * ImageHeight * 4 / 10 / ImageWidth;
    }
    UINTN Pixels = 0;
    UINTN Bytes = 0;
    // A side rounded down to 0, an overflowing size or a failed allocation leaves Scaled null, and
    // the image is then drawn unscaled, clipped by BltImagePlaced.
    if (NewWidth != 0 && NewHeight != 0 && SafeMulUintn((UINTN)NewWidth, (UINTN)NewHeight, &Pixels) &&
        SafeMulUintn(Pixels, sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL), &Bytes)) {
      Scaled = (EFI_GRAPHICS_OUTPUT_BLT_PIXEL *)PoolAllocZeroed(Bytes);
    }
    if (Scaled != NULL) {
      ScaleImageBilinear(Blt, ImageWidth, ImageHeight, Scaled, (UINTN)NewWidth, (UINTN)NewHeight);
      if (Placement == LogoPlaceTopCentre) {
        // Top-centre placement takes Y as it is, so Y is set here to put the image's middle at
        // 38.2 % of the height: 412 - 216 = 196 for 432 rows on a 1080-row screen.
        Y = (INTN)((UINT64)ScreenHeight * 382 / 1000) - (INTN)(NewHeight / 2);
      }
      BltImagePlaced(Scaled, Placement, (UINTN)NewWidth, (UINTN)NewHeight, X, Y, (UINTN)NewWidth);
    } else {
      BltImagePlaced(Blt, Placement, ImageWidth, ImageHeight, X, Y, RowPixels);
    }
  } else if (ImageWidth <= ScreenWidth && ImageHeight <= ScreenHeight) {
    // An image still larger than the screen is left out, yet the call returns EFI_SUCCESS, so
    // DrawPostLogos counts it as drawn.
    BltImagePlaced(Blt, Placement, ImageWidth, ImageHeight, X, Y, RowPixels);
  }
  FreeAndNull((VOID **)&Scaled);
  FreeAndNull((VOID **)&Blt);
  return EFI_SUCCESS;
}

VOID BootLogoResetGlobals(VOID) {
  NativeLogoMode = 0;
  LogoBoundsTracking = 0;
  for (UINTN Index = 0; Index < 4; Index++) {
    BgrtImageBounds[Index] = 0;
  }
  LogoScreenWidth = 0;
  LogoScreenHeight = 0;
  Logo.ImageWidth = 0;
  Logo.ImageHeight = 0;
}

VOID GetLastLogoImageSize(UINTN *Width, UINTN *Height) {
  if (Width != NULL) *Width = Logo.ImageWidth;
  if (Height != NULL) *Height = Logo.ImageHeight;
}
