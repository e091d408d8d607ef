/*
 * Draws a string with the HII font into a newly allocated 32-bit pixel bitmap, in two passes over
 * the same text and display settings. The first lets the font make its own image, from which just
 * the first row's size is kept; the second draws into a bitmap of that width. The caller owns the
 * bitmap. Every failure leaves the outputs zero, and text that measures to nothing succeeds with a
 * null bitmap.
 */
#include "boot/RenderString.h"

#include "efi/Protocol/HiiFont.h"
#include "setup_model/HelperLib.h"
#include "setup_model/HiiStrings.h"

// Colour is 0xRRGGBB: 0x112233 gives Red 0x11, Green 0x22 and Blue 0x33. The top byte is ignored.
static EFI_GRAPHICS_OUTPUT_BLT_PIXEL PixelOf(UINT32 Colour) {
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL Pixel;
  Pixel.Blue = (UINT8)(Colour & 0xFF);
  Pixel.Green = (UINT8)((Colour >> 8) & 0xFF);
  Pixel.Red = (UINT8)((Colour >> 16) & 0xFF);
  Pixel.Reserved = 0;
  return Pixel;
}

EFI_STATUS RenderStringToBitmap(const CHAR16 *Text, UINT32 Foreground, UINT32 Background, UINTN *Width,
                                UINT32 **Bitmap, UINTN *RowLength) {
  if (Width != NULL) {
    *Width = 0;
  }
  if (Bitmap != NULL) {
    *Bitmap = NULL;
  }
  if (RowLength != NULL) {
    *RowLength = 0;
  }
  if (Text == NULL || Width == NULL || Bitmap == NULL || RowLength == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  if (HiiFontProtocol() == NULL) {
    (VOID)LocateHiiProtocols();
  }
  EFI_HII_FONT_PROTOCOL *Font = HiiFontProtocol();
  if (Font == NULL) {
    return EFI_UNSUPPORTED;
  }

  EFI_FONT_DISPLAY_INFO Info;
  SetBytes(&Info, sizeof(Info), 0);
  Info.ForegroundColor = PixelOf(Foreground);
  Info.BackgroundColor = PixelOf(Background);
  // The mask takes font, size and style from the system but not the colours, so the two set above
  // apply.
  Info.FontInfoMask = EFI_FONT_INFO_SYS_FONT | EFI_FONT_INFO_SYS_SIZE | EFI_FONT_INFO_SYS_STYLE;

  // First pass: the font's own image, only to learn the first row's size.
  EFI_IMAGE_OUTPUT *Measured = NULL;
  EFI_HII_ROW_INFO *Rows = NULL;
  UINTN RowCount = 0;
  EFI_STATUS Status = Font->StringToImage(Font, EFI_HII_OUT_FLAG_WRAP, (EFI_STRING)Text, &Info, &Measured, 0, 0,
                                          &Rows, &RowCount, NULL);
  UINTN LineWidth = 0;
  UINTN LineHeight = 0;
  if (!EFI_ERROR(Status) && Rows != NULL && RowCount > 0) {
    LineWidth = Rows[0].LineWidth;
    LineHeight = Rows[0].LineHeight;
  }
  FreeHiiImageOutput(Measured);
  FreeAndNull((VOID **)&Rows);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (LineWidth == 0 || LineHeight == 0) {
    return EFI_SUCCESS;
  }
  // EFI_IMAGE_OUTPUT holds 16-bit sizes; a width of 0x10000 would be cut to 0 below.
  if (LineWidth > 0xFFFF || LineHeight > 0xFFFF) {
    return EFI_BAD_BUFFER_SIZE;
  }

  // Second pass: the line drawn into a bitmap of its own size.
  UINTN BitmapRows = LineHeight < RENDERED_TEXT_MIN_ROWS ? RENDERED_TEXT_MIN_ROWS : LineHeight;
  UINTN PixelCount = 0;
  UINTN Bytes = 0;
  if (!SafeMulUintn(LineWidth, BitmapRows, &PixelCount) ||
      !SafeMulUintn(PixelCount, sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL), &Bytes)) {
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Pixels = (EFI_GRAPHICS_OUTPUT_BLT_PIXEL *)PoolAllocZeroed(Bytes);
  if (Pixels == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  // Rows added to reach RENDERED_TEXT_MIN_ROWS lie below Target.Height, so this fill is what gives
  // them the background colour.
  for (UINTN Index = 0; Index < PixelCount; Index++) {
    Pixels[Index] = Info.BackgroundColor;
  }
  EFI_IMAGE_OUTPUT Target;
  Target.Width = (UINT16)LineWidth;
  Target.Height = (UINT16)LineHeight;
  Target.Image.Bitmap = Pixels;
  // A non-null image pointer makes StringToImage draw into Pixels instead of allocating an image.
  EFI_IMAGE_OUTPUT *TargetImage = &Target;
  Status = Font->StringToImage(Font, EFI_HII_OUT_FLAG_WRAP, (EFI_STRING)Text, &Info, &TargetImage, 0, 0, NULL, NULL,
                               NULL);
  if (EFI_ERROR(Status)) {
    FreeAndNull((VOID **)&Pixels);
    return Status;
  }
  *Width = LineWidth;
  *RowLength = LineWidth;
  *Bitmap = (UINT32 *)Pixels;
  return EFI_SUCCESS;
}
