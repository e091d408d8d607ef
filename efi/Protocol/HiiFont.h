// HII Font protocol and the font and image records it shares with HII String.
#ifndef EFI_PROTOCOL_HII_FONT_H
#define EFI_PROTOCOL_HII_FONT_H

#include "efi/Uefi.h"
#include "efi/Protocol/GraphicsOutput.h"

// Describes how text becomes pixels: a caller fills EFI_FONT_DISPLAY_INFO with colours, a font and
// a mask, passes it with layout flags to the font protocol, and gets back an EFI_IMAGE_OUTPUT and
// optional row and column measurements. The mask decides which of the supplied font fields count,
// while the flags decide clipping, wrapping and whether the target is a bitmap or the screen.
typedef UINT32 EFI_HII_FONT_STYLE;
#define EFI_HII_FONT_STYLE_NORMAL    0x00000000
#define EFI_HII_FONT_STYLE_BOLD      0x00000001
#define EFI_HII_FONT_STYLE_ITALIC    0x00000002

typedef UINT32 EFI_FONT_INFO_MASK;
typedef UINT32 EFI_HII_OUT_FLAGS;

// What StringInfo->FontInfoMask asks for.
#define EFI_FONT_INFO_SYS_FONT        0x00000001
// The SYS bits take the system default in place of the matching field of the display info; the ANY
// bits further down let that attribute match whatever font is available.
#define EFI_FONT_INFO_SYS_SIZE        0x00000002
#define EFI_FONT_INFO_SYS_STYLE       0x00000004
#define EFI_FONT_INFO_SYS_FORE_COLOR  0x00000010
#define EFI_FONT_INFO_SYS_BACK_COLOR  0x00000020
#define EFI_FONT_INFO_RESIZE          0x00001000
#define EFI_FONT_INFO_RESTYLE         0x00002000
#define EFI_FONT_INFO_ANY_FONT        0x00010000
#define EFI_FONT_INFO_ANY_SIZE        0x00020000
#define EFI_FONT_INFO_ANY_STYLE       0x00040000

// How StringToImage lays out and draws a string.
#define EFI_HII_OUT_FLAG_CLIP          0x00000001
#define EFI_HII_OUT_FLAG_WRAP          0x00000002
#define EFI_HII_OUT_FLAG_CLIP_CLEAN_Y  0x00000004
#define EFI_HII_OUT_FLAG_CLIP_CLEAN_X  0x00000008
#define EFI_HII_OUT_FLAG_TRANSPARENT   0x00000010
#define EFI_HII_IGNORE_IF_NO_GLYPH     0x00000020
#define EFI_HII_IGNORE_LINE_BREAK      0x00000040
// Selects the union member of EFI_IMAGE_OUTPUT: with this flag Image.Screen is used, without it
// Image.Bitmap.
#define EFI_HII_DIRECT_TO_SCREEN       0x00000080
typedef VOID  *EFI_FONT_HANDLE;

struct EFI_FONT_INFO {
  EFI_HII_FONT_STYLE FontStyle;
  UINT16             FontSize;
  // First element of a null-terminated name that runs past the struct. A five-letter name needs 6
  // + 6 x 2 = 18 bytes, while sizeof gives 8, so size and copy by name length.
  CHAR16             FontName[1];
};

struct EFI_FONT_DISPLAY_INFO {
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL ForegroundColor;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL BackgroundColor;
  EFI_FONT_INFO_MASK            FontInfoMask;
  // Must stay last, because its name continues beyond the end of this record.
  EFI_FONT_INFO                 FontInfo;
};

struct EFI_IMAGE_OUTPUT {
  UINT16 Width;
  UINT16 Height;
  union {
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Bitmap;
    EFI_GRAPHICS_OUTPUT_PROTOCOL  *Screen;
  } Image;
};

struct EFI_HII_ROW_INFO {
  UINTN StartIndex;
  UINTN EndIndex;
  UINTN LineHeight;
  UINTN LineWidth;
  UINTN BaselineOffset;
};

struct EFI_HII_FONT_PROTOCOL {
  // Blt is a double pointer so that a null *Blt can ask for a newly allocated image, which the
  // caller then frees; a non-null one is drawn into at BltX, BltY.
  EFI_STATUS (EFIAPI *StringToImage)(const EFI_HII_FONT_PROTOCOL *This, EFI_HII_OUT_FLAGS Flags,
                                     const EFI_STRING String, const EFI_FONT_DISPLAY_INFO *StringInfo,
                                     EFI_IMAGE_OUTPUT **Blt, UINTN BltX, UINTN BltY,
                                     EFI_HII_ROW_INFO **RowInfoArray, UINTN *RowInfoArraySize,
                                     UINTN *ColumnInfoArray);
  EFI_STATUS (EFIAPI *StringIdToImage)(const EFI_HII_FONT_PROTOCOL *This, EFI_HII_OUT_FLAGS Flags,
                                       EFI_HII_HANDLE PackageList, EFI_STRING_ID StringId, const CHAR8 *Language,
                                       const EFI_FONT_DISPLAY_INFO *StringInfo, EFI_IMAGE_OUTPUT **Blt, UINTN BltX,
                                       UINTN BltY, EFI_HII_ROW_INFO **RowInfoArray, UINTN *RowInfoArraySize,
                                       UINTN *ColumnInfoArray);
  EFI_STATUS (EFIAPI *GetGlyph)(const EFI_HII_FONT_PROTOCOL *This, CHAR16 Char,
                                const EFI_FONT_DISPLAY_INFO *StringInfo, EFI_IMAGE_OUTPUT **Blt, UINTN *Baseline);
  // FontHandle carries the search position between calls; start with a null handle to enumerate
  // matching fonts.
  EFI_STATUS (EFIAPI *GetFontInfo)(const EFI_HII_FONT_PROTOCOL *This, EFI_FONT_HANDLE *FontHandle,
                                   const EFI_FONT_DISPLAY_INFO *StringInfoIn, EFI_FONT_DISPLAY_INFO **StringInfoOut,
                                   const EFI_STRING String);
};

#endif  // EFI_PROTOCOL_HII_FONT_H
