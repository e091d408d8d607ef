/*
 * Loads the fonts into one table, finds a typeface by file GUID and resolves a code point to a
 * face and glyph. LoadGuiFonts must run first; until then the lookups find no table and give null
 * or FALSE. Each entry's typeface is built over its font data, so the data has to stay in place
 * until the typeface is destroyed. Loading again replaces the whole table, which ends the life of
 * typeface pointers handed out before.
 */
#include "gui/core/GuiFonts.h"

#include "boot/PostScreen.h"
#include "gui/core/GuiFile_private.h"
#include "setup_model/HelperLib.h"

GuiFontTableRecord *GuiFontTable = nullptr;

const EFI_GUID GuiFontFileGuids[GUI_FONT_TABLE_SIZE] = {
    {0x10131007, 0x9EDD, 0x469F, {0xA0, 0x7A, 0x6D, 0x87, 0x5C, 0x1F, 0xF8, 0x5F}},
    {0x5C617E2E, 0xB148, 0x41C2, {0xA6, 0xBA, 0x88, 0x6B, 0xC6, 0xA0, 0x94, 0x20}},
    {0xF1D5B606, 0xABF8, 0x4DD1, {0x93, 0xF3, 0x16, 0x5E, 0xFB, 0x07, 0xC8, 0xA1}},
};

namespace {

const CHAR8 kBuiltinFont[] = "DroidSans.ttf";

// Adds a typeface over Data to the table and the fallback list; FALSE when the data is not
// a font (the caller keeps Data then).
BOOLEAN AddFont(const EFI_GUID *Guid, UINT8 *Data, UINTN Size, BOOLEAN Owned) {
  // The slot is not bounds-checked: the caller adds at most one entry per GUID, or the built-in
  // font into an empty table. Count grows only on success, so a refused font leaves its slot for
  // the next one.
  GuiFontEntry *Entry = &GuiFontTable->Entries[GuiFontTable->Count];
  if (EFI_ERROR(GfxTypefaceCreate(Data, Size, 0, &Entry->Typeface))) {
    return FALSE;
  }
  if (Guid != nullptr) {
    CopyBytes(&Entry->FileGuid, Guid, sizeof(EFI_GUID));
  }
  // Null marks data that FreeGuiFonts must not free, as for the built-in font, which lies in the
  // driver's image.
  Entry->Data = Owned ? Data : nullptr;
  Entry->Size = Size;
  GuiFontTable->Count++;
  return TRUE;
}

}  // namespace

EFI_STATUS LoadGuiFonts(VOID) {
  FreeGuiFonts();
  GuiFontTable = static_cast<GuiFontTableRecord *>(PoolAllocZeroed(sizeof(GuiFontTableRecord)));
  if (GuiFontTable == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  for (UINTN I = 0; I < GUI_FONT_TABLE_SIZE; I++) {
    VOID *Data = nullptr;
    UINTN Size = 0;
    if (EFI_ERROR(ReadRawSectionFromAnyVolume(&GuiFontFileGuids[I], &Data, &Size)) || Data == nullptr) {
      continue;
    }
    // A section that is empty or not a font still belongs to this loop, so it is freed here; an
    // accepted one now belongs to the table.
    if (Size == 0 || !AddFont(&GuiFontFileGuids[I], static_cast<UINT8 *>(Data), Size, TRUE)) {
      FreeAndNull(&Data);
    }
  }
  if (GuiFontTable->Count == 0) {
    GuiBuiltinFile Builtin;
    if (FindGuiBuiltinFile(reinterpret_cast<const CHAR8 *>(kBuiltinFont), &Builtin)) {
      AddFont(nullptr, const_cast<UINT8 *>(Builtin.Data), Builtin.Size, FALSE);
    }
  }
  // Without a single font no text can be drawn: the caller must know.
  return GuiFontTable->Count != 0 ? EFI_SUCCESS : EFI_NOT_FOUND;
}

VOID FreeGuiFonts(BOOLEAN PurgeGlyphCache) {
  if (GuiFontTable == nullptr) {
    return;
  }
  // Every face goes (and, at the GUI's end, the 2D library lets go of the faces it kept)
  // before the font data under them is freed.
  for (UINT16 I = 0; I < GuiFontTable->Count; I++) {
    GfxTypefaceDestroy(&GuiFontTable->Entries[I].Typeface);
  }
  if (PurgeGlyphCache) {
    GfxPurgeGlyphCache();
  }
  for (UINT16 I = 0; I < GuiFontTable->Count; I++) {
    FreeAndNull(reinterpret_cast<VOID **>(&GuiFontTable->Entries[I].Data));
  }
  FreeAndNull(reinterpret_cast<VOID **>(&GuiFontTable));
}

GfxTypeface *GuiFontTypeface(const EFI_GUID *FileGuid) {
  if (GuiFontTable == nullptr || GuiFontTable->Count == 0) {
    return nullptr;
  }
  // The built-in font's entry keeps an all-zero GUID, so a text that asks for a real font GUID
  // falls through to the first entry.
  for (UINT16 I = 0; FileGuid != nullptr && I < GuiFontTable->Count; I++) {
    if (BytesCompare(&GuiFontTable->Entries[I].FileGuid, FileGuid, sizeof(EFI_GUID)) == 0) {
      return GuiFontTable->Entries[I].Typeface;
    }
  }
  return GuiFontTable->Entries[0].Typeface;
}

BOOLEAN GuiFontResolve(GfxTypeface *Preferred, UINT32 CodePoint, GfxTypeface **Face, UINT32 *Glyph) {
  if (Preferred != nullptr) {
    UINT32 Index = GfxTypefaceGlyphIndex(Preferred, CodePoint);
    if (Index != 0) {
      *Face = Preferred;
      *Glyph = Index;
      return TRUE;
    }
  }
  for (UINT16 I = 0; GuiFontTable != nullptr && I < GuiFontTable->Count; I++) {
    GfxTypeface *Candidate = GuiFontTable->Entries[I].Typeface;
    // Preferred has already been asked, so it is passed over here. Index 0 means that the face
    // lacks the code point.
    UINT32 Index = Candidate != Preferred ? GfxTypefaceGlyphIndex(Candidate, CodePoint) : 0;
    if (Index != 0) {
      *Face = Candidate;
      *Glyph = Index;
      return TRUE;
    }
  }
  *Face = Preferred != nullptr ? Preferred : GuiFontTypeface(nullptr);
  *Glyph = 0;
  return *Face != nullptr;
}

VOID GuiFontsResetGlobals(VOID) { FreeGuiFonts(); }
