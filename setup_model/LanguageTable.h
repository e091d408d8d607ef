// The platform language table: the languages the setup offers, read by the model's language
// question and string handling and by the engine's text screen. It is filled on the boot side
// with the boot options (boot/BootOptionsLanguage.cpp); callers below it include only this.
#ifndef SETUP_MODEL_LANGUAGE_TABLE_H
#define SETUP_MODEL_LANGUAGE_TABLE_H

#include "efi/Uefi.h"

// One platform language: its ASCII and UCS-2 codes, its name in its own language and the
// string id under which that name was added to every language of the engine's strings.
struct LanguageEntry {
  CHAR8        *AsciiCode;
  CHAR16       *Code;
  CHAR16       *Name;    // null when the name could not be fetched
  EFI_STRING_ID NameId;  // 0xFFFF when it could not be added
};
extern LanguageEntry *LanguageTable;
extern UINTN LanguageTableEntryCount;

// Fills LanguageTable from "PlatformLangCodes" (its non-empty ';'-separated items, in order),
// else "PlatformLang", else "en-US" alone; each language's name is string 1 of the engine's
// own strings in that language, added to every language. A table already made from the
// same list and the same engine string handle is kept as it is.
VOID InitLanguageList(VOID);
// The number of rows and the UCS-2 code of a row (null past the end).
UINTN LanguageTableCount(VOID);
const CHAR16 *LanguageTableCode(UINTN Index);
// Replaces the table with rows of these codes and no names (Count 0: empties it).
VOID SetLanguageTableCodes(const CHAR16 *const *Codes, UINTN Count);

#endif  // SETUP_MODEL_LANGUAGE_TABLE_H
