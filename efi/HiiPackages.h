// HII package formats: the packages a package list carries (string, simple font, font,
// form, device-path and GUID packages) and the string blocks of a string package.
//
// A package list is an EFI_HII_PACKAGE_LIST_HEADER (efi/Protocol/HiiDatabase.h) followed by
// packages, each starting with an EFI_HII_PACKAGE_HEADER (24-bit length including the
// header, 8-bit type), and ended by an END package (type 0xDF, length 4).
//
// Every record here is byte-exact and unaligned in a package: read multi-byte fields with a
// copy, never through a cast pointer into the package.
#ifndef EFI_HII_PACKAGES_H
#define EFI_HII_PACKAGES_H

#include "efi/Uefi.h"
#include "efi/Protocol/HiiDatabase.h"

#pragma pack(push, 1)

// ---------------------------------------------------------------------------
// GUID package (type 0x01): header, GUID, then data defined by the GUID's owner.
struct EFI_HII_GUID_PACKAGE_HDR {
  EFI_HII_PACKAGE_HEADER Header;
  EFI_GUID               Guid;
};
static_assert(sizeof(EFI_HII_GUID_PACKAGE_HDR) == 20, "GUID package header");

// ---------------------------------------------------------------------------
// Form package (type 0x02): header, then IFR opcodes up to the package's length. Each opcode
// starts with its opcode byte and a byte holding the opcode's length (bits 0-6, header
// included, never below 2) and the scope flag (bit 7); END (0x29) closes a scope.
struct EFI_HII_FORM_PACKAGE_HDR {
  EFI_HII_PACKAGE_HEADER Header;
};
static_assert(sizeof(EFI_HII_FORM_PACKAGE_HDR) == 4, "form package header");

// ---------------------------------------------------------------------------
// Device-path package (type 0x08): header, then one device path ended by an end node.
struct EFI_HII_DEVICE_PATH_PACKAGE_HDR {
  EFI_HII_PACKAGE_HEADER Header;
};
static_assert(sizeof(EFI_HII_DEVICE_PATH_PACKAGE_HDR) == 4, "device-path package header");

// ---------------------------------------------------------------------------
// String package (type 0x04).
//
// The fixed header below is followed by Language: a null-terminated ASCII RFC 4646 code,
// the primary language, optionally followed by ';' and secondary languages. HdrSize covers
// the fixed header and Language; StringInfoOffset (from the package start) is where the
// string blocks begin. The first string of a package has id 1; each string block either
// defines strings at the current id and advances it, skips ids, or carries no string.
struct EFI_HII_STRING_PACKAGE_HDR {
  EFI_HII_PACKAGE_HEADER Header;
  UINT32                 HdrSize;
  UINT32                 StringInfoOffset;
  CHAR16                 LanguageWindow[16];
  EFI_STRING_ID          LanguageName;  // id of the string that names the language in itself
  // CHAR8 Language[];   null-terminated
};
static_assert(sizeof(EFI_HII_STRING_PACKAGE_HDR) == 46, "string package header");

// String block types.
#define EFI_HII_SIBT_END                 0x00
#define EFI_HII_SIBT_STRING_SCSU         0x10
#define EFI_HII_SIBT_STRING_SCSU_FONT    0x11
#define EFI_HII_SIBT_STRINGS_SCSU        0x12
#define EFI_HII_SIBT_STRINGS_SCSU_FONT   0x13
#define EFI_HII_SIBT_STRING_UCS2         0x14
#define EFI_HII_SIBT_STRING_UCS2_FONT    0x15
#define EFI_HII_SIBT_STRINGS_UCS2        0x16
#define EFI_HII_SIBT_STRINGS_UCS2_FONT   0x17
#define EFI_HII_SIBT_DUPLICATE           0x20
#define EFI_HII_SIBT_SKIP2               0x21
#define EFI_HII_SIBT_SKIP1               0x22
#define EFI_HII_SIBT_EXT1                0x30
#define EFI_HII_SIBT_EXT2                0x31
#define EFI_HII_SIBT_EXT4                0x32
#define EFI_HII_SIBT_FONT                0x40  // BlockType2 of an EXT2 block

struct EFI_HII_STRING_BLOCK {
  UINT8 BlockType;
};
static_assert(sizeof(EFI_HII_STRING_BLOCK) == 1, "string block header");

// SIBT_END: the last block of a package.
struct EFI_HII_SIBT_END_BLOCK {
  EFI_HII_STRING_BLOCK Header;
};
static_assert(sizeof(EFI_HII_SIBT_END_BLOCK) == 1, "SIBT_END");

// SIBT_STRING_SCSU: one null-terminated SCSU-encoded string follows.
struct EFI_HII_SIBT_STRING_SCSU_BLOCK {
  EFI_HII_STRING_BLOCK Header;
  // UINT8 StringText[];
};
static_assert(sizeof(EFI_HII_SIBT_STRING_SCSU_BLOCK) == 1, "SIBT_STRING_SCSU");

// SIBT_STRING_SCSU_FONT: font id, then one null-terminated SCSU string.
struct EFI_HII_SIBT_STRING_SCSU_FONT_BLOCK {
  EFI_HII_STRING_BLOCK Header;
  UINT8                FontIdentifier;
  // UINT8 StringText[];
};
static_assert(sizeof(EFI_HII_SIBT_STRING_SCSU_FONT_BLOCK) == 2, "SIBT_STRING_SCSU_FONT");

// SIBT_STRINGS_SCSU: StringCount null-terminated SCSU strings follow.
struct EFI_HII_SIBT_STRINGS_SCSU_BLOCK {
  EFI_HII_STRING_BLOCK Header;
  UINT16               StringCount;
  // UINT8 StringText[];
};
static_assert(sizeof(EFI_HII_SIBT_STRINGS_SCSU_BLOCK) == 3, "SIBT_STRINGS_SCSU");

struct EFI_HII_SIBT_STRINGS_SCSU_FONT_BLOCK {
  EFI_HII_STRING_BLOCK Header;
  UINT8                FontIdentifier;
  UINT16               StringCount;
  // UINT8 StringText[];
};
static_assert(sizeof(EFI_HII_SIBT_STRINGS_SCSU_FONT_BLOCK) == 4, "SIBT_STRINGS_SCSU_FONT");

// SIBT_STRING_UCS2: one null-terminated UCS-2 string follows (unaligned).
struct EFI_HII_SIBT_STRING_UCS2_BLOCK {
  EFI_HII_STRING_BLOCK Header;
  // CHAR16 StringText[];
};
static_assert(sizeof(EFI_HII_SIBT_STRING_UCS2_BLOCK) == 1, "SIBT_STRING_UCS2");

struct EFI_HII_SIBT_STRING_UCS2_FONT_BLOCK {
  EFI_HII_STRING_BLOCK Header;
  UINT8                FontIdentifier;
  // CHAR16 StringText[];
};
static_assert(sizeof(EFI_HII_SIBT_STRING_UCS2_FONT_BLOCK) == 2, "SIBT_STRING_UCS2_FONT");

struct EFI_HII_SIBT_STRINGS_UCS2_BLOCK {
  EFI_HII_STRING_BLOCK Header;
  UINT16               StringCount;
  // CHAR16 StringText[];
};
static_assert(sizeof(EFI_HII_SIBT_STRINGS_UCS2_BLOCK) == 3, "SIBT_STRINGS_UCS2");

struct EFI_HII_SIBT_STRINGS_UCS2_FONT_BLOCK {
  EFI_HII_STRING_BLOCK Header;
  UINT8                FontIdentifier;
  UINT16               StringCount;
  // CHAR16 StringText[];
};
static_assert(sizeof(EFI_HII_SIBT_STRINGS_UCS2_FONT_BLOCK) == 4, "SIBT_STRINGS_UCS2_FONT");

// SIBT_DUPLICATE: the current id repeats the string of an earlier id.
struct EFI_HII_SIBT_DUPLICATE_BLOCK {
  EFI_HII_STRING_BLOCK Header;
  EFI_STRING_ID        StringId;
};
static_assert(sizeof(EFI_HII_SIBT_DUPLICATE_BLOCK) == 3, "SIBT_DUPLICATE");

// SIBT_SKIP2 / SIBT_SKIP1: SkipCount ids carry no string in this package.
struct EFI_HII_SIBT_SKIP2_BLOCK {
  EFI_HII_STRING_BLOCK Header;
  UINT16               SkipCount;
};
static_assert(sizeof(EFI_HII_SIBT_SKIP2_BLOCK) == 3, "SIBT_SKIP2");

struct EFI_HII_SIBT_SKIP1_BLOCK {
  EFI_HII_STRING_BLOCK Header;
  UINT8                SkipCount;
};
static_assert(sizeof(EFI_HII_SIBT_SKIP1_BLOCK) == 2, "SIBT_SKIP1");

// SIBT_EXT1/2/4: a block of type BlockType2 whose Length covers the whole block, this
// header included. Readers skip extension blocks they do not know.
struct EFI_HII_SIBT_EXT1_BLOCK {
  EFI_HII_STRING_BLOCK Header;
  UINT8                BlockType2;
  UINT8                Length;
};
static_assert(sizeof(EFI_HII_SIBT_EXT1_BLOCK) == 3, "SIBT_EXT1");

struct EFI_HII_SIBT_EXT2_BLOCK {
  EFI_HII_STRING_BLOCK Header;
  UINT8                BlockType2;
  UINT16               Length;
};
static_assert(sizeof(EFI_HII_SIBT_EXT2_BLOCK) == 4, "SIBT_EXT2");

struct EFI_HII_SIBT_EXT4_BLOCK {
  EFI_HII_STRING_BLOCK Header;
  UINT8                BlockType2;
  UINT32               Length;
};
static_assert(sizeof(EFI_HII_SIBT_EXT4_BLOCK) == 6, "SIBT_EXT4");

// SIBT_FONT (an EXT2 block with BlockType2 0x40): defines font FontId for the *_FONT blocks
// that follow. FontName (null-terminated UCS-2) follows; FontStyle as EFI_HII_FONT_STYLE.
struct EFI_HII_SIBT_FONT_BLOCK {
  EFI_HII_SIBT_EXT2_BLOCK Header;
  UINT8                   FontId;
  UINT16                  FontSize;
  UINT32                  FontStyle;
  // CHAR16 FontName[];
};
static_assert(sizeof(EFI_HII_SIBT_FONT_BLOCK) == 11, "SIBT_FONT");

// ---------------------------------------------------------------------------
// Simple font package (type 0x07): header, NumberOfNarrowGlyphs narrow glyphs, then
// NumberOfWideGlyphs wide glyphs. Glyphs are 19 rows high; a narrow glyph is 8 pixels wide
// (one byte per row, bit 7 the leftmost pixel), a wide glyph 16 (two columns of bytes).
#define EFI_GLYPH_HEIGHT 19
#define EFI_GLYPH_WIDTH  8

#define EFI_GLYPH_NON_SPACING 0x01
#define EFI_GLYPH_WIDE        0x02

struct EFI_HII_SIMPLE_FONT_PACKAGE_HDR {
  EFI_HII_PACKAGE_HEADER Header;
  UINT16                 NumberOfNarrowGlyphs;
  UINT16                 NumberOfWideGlyphs;
  // EFI_NARROW_GLYPH NarrowGlyphs[];
  // EFI_WIDE_GLYPH   WideGlyphs[];
};
static_assert(sizeof(EFI_HII_SIMPLE_FONT_PACKAGE_HDR) == 8, "simple font package header");

struct EFI_NARROW_GLYPH {
  CHAR16 UnicodeWeight;
  UINT8  Attributes;
  UINT8  GlyphCol1[EFI_GLYPH_HEIGHT];
};
static_assert(sizeof(EFI_NARROW_GLYPH) == 22, "narrow glyph");

struct EFI_WIDE_GLYPH {
  CHAR16 UnicodeWeight;
  UINT8  Attributes;
  UINT8  GlyphCol1[EFI_GLYPH_HEIGHT];
  UINT8  GlyphCol2[EFI_GLYPH_HEIGHT];
  UINT8  Pad[3];
};
static_assert(sizeof(EFI_WIDE_GLYPH) == 44, "wide glyph");

// ---------------------------------------------------------------------------
// Font package (type 0x05): header, then FontFamily (null-terminated UCS-2) up to HdrSize;
// glyph blocks start at GlyphBlockOffset. Carried as it stands; glyphs come from simple fonts.
struct EFI_HII_GLYPH_INFO {
  UINT16 Width;
  UINT16 Height;
  INT16  OffsetX;
  INT16  OffsetY;
  INT16  AdvanceX;
};
static_assert(sizeof(EFI_HII_GLYPH_INFO) == 10, "glyph info");

struct EFI_HII_FONT_PACKAGE_HDR {
  EFI_HII_PACKAGE_HEADER Header;
  UINT32                 HdrSize;
  UINT32                 GlyphBlockOffset;
  EFI_HII_GLYPH_INFO     Cell;
  UINT32                 FontStyle;
  // CHAR16 FontFamily[];
};
static_assert(sizeof(EFI_HII_FONT_PACKAGE_HDR) == 26, "font package header");

// ---------------------------------------------------------------------------
// END package (type 0xDF): the header alone, length 4, always the last package of a list.
struct EFI_HII_END_PACKAGE_HDR {
  EFI_HII_PACKAGE_HEADER Header;
};
static_assert(sizeof(EFI_HII_END_PACKAGE_HDR) == 4, "end package");

#pragma pack(pop)

#endif  // EFI_HII_PACKAGES_H
