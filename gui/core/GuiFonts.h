// The graphical setup's fonts: up to three TrueType files read from the firmware volumes by
// their file GUIDs. The table is also the fallback list: a code point missing from the font
// a text asks for is drawn from the first entry that has it. Text views pick the entry of
// their font GUID, else the first entry; with no font file on any volume the driver's
// built-in font is the first entry.
#ifndef GUI_CORE_GUI_FONTS_H
#define GUI_CORE_GUI_FONTS_H

#include "efi/Uefi.h"
#include "gui/core/gfx/Gfx.h"

struct GuiFontEntry {
  EFI_GUID FileGuid;
  UINT8 *Data;           // pool copy of the whole font file (null: built-in, not owned)
  GfxTypeface *Typeface;
  UINTN Size;            // bytes of Data
};

#define GUI_FONT_TABLE_SIZE 3

struct GuiFontTableRecord {
  GuiFontEntry Entries[GUI_FONT_TABLE_SIZE];
  UINT16 Count;
};

extern GuiFontTableRecord *GuiFontTable;
// The font file GUIDs, in the order they are tried.
extern const EFI_GUID GuiFontFileGuids[GUI_FONT_TABLE_SIZE];

// Fills GuiFontTable (a missing or unreadable font is skipped; with none, the built-in font
// is the one entry); EFI_SUCCESS, EFI_NOT_FOUND when no font at all could be loaded (the
// table stays, empty), or EFI_OUT_OF_RESOURCES when the table cannot be allocated.
EFI_STATUS LoadGuiFonts(VOID);
// Releases every typeface, lets the 2D library drop its kept glyphs and faces, then frees the
// font files and the table. Only when no canvas exists any more.
// With PurgeGlyphCache the 2D library also lets go of every face it kept, before the font
// data under them is freed; only the GUI's teardown asks for it, once no canvas or text is
// left.
VOID FreeGuiFonts(BOOLEAN PurgeGlyphCache = FALSE);
// The typeface of the entry with that GUID, else of the first entry; null without fonts.
GfxTypeface *GuiFontTypeface(const EFI_GUID *FileGuid);

// The face and glyph that draw CodePoint for a text in Preferred: Preferred when it has the
// glyph, else the first table entry that has it, else Preferred's missing-glyph box (0).
// FALSE when there is no typeface at all.
BOOLEAN GuiFontResolve(GfxTypeface *Preferred, UINT32 CodePoint, GfxTypeface **Face, UINT32 *Glyph);

VOID GuiFontsResetGlobals(VOID);

#endif  // GUI_CORE_GUI_FONTS_H
