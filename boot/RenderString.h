// A line of text rendered to a bitmap with the platform's HII Font protocol, for the
// boot-time manager's text on the logo screen.
#ifndef BOOT_RENDER_STRING_H
#define BOOT_RENDER_STRING_H

#include "efi/Uefi.h"

// The height, in pixels, at which the boot-time manager places a rendered line: the bitmap
// of RenderStringToBitmap always holds at least this many rows, so that placing it never
// reads past its end whatever line height the font reports.
#define RENDERED_TEXT_MIN_ROWS 19

// Renders Text with the system font in Foreground and Background (each 0x00RRGGBB, the
// Graphics Output pixel as a 32-bit value): StringToImage (wrapping) into an image of the
// font's choosing tells the first row's width and height; that image is freed and the text
// is drawn again at (0, 0) into a new bitmap of width x height pixels, rows below the line
// height (up to RENDERED_TEXT_MIN_ROWS) filled with Background. On success *Width and
// *RowLength are the line width and *Bitmap the pixels, which belong to the caller (free
// with FreeAndNull); an empty first row gives EFI_SUCCESS with width 0 and no bitmap.
// Errors: EFI_INVALID_PARAMETER (a NULL argument), EFI_UNSUPPORTED (no HII Font protocol),
// EFI_BAD_BUFFER_SIZE (the font reports a row larger than an image can hold),
// EFI_OUT_OF_RESOURCES (an allocation failed), or the font protocol's status; the outputs
// are then 0 and NULL.
EFI_STATUS RenderStringToBitmap(const CHAR16 *Text, UINT32 Foreground, UINT32 Background, UINTN *Width,
                                UINT32 **Bitmap, UINTN *RowLength);

#endif  // BOOT_RENDER_STRING_H
