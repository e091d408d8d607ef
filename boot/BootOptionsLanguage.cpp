// The platform language table: one row per language of "PlatformLangCodes".
#include "boot/BootOptions.h"

#include "efi/Guids.h"
#include "engine_ui/TextScreen.h"
#include "setup_model/HelperLib.h"
#include "setup_model/HiiStrings.h"
#include "setup_model/SetupData.h"

LanguageEntry *LanguageTable = NULL;
UINTN LanguageTableEntryCount = 0;

// The string of the engine's own package that holds a language's name in that language.
#define LANGUAGE_NAME_STRING_ID 1

// What the table built by InitLanguageList was made from: the language list it read and
// the string handle its names were added to. The same inputs give the same table, so a
// later call keeps it (and adds no second copy of the names to the strings).
static struct {
  CHAR8 *List;  // null: the table was not made by InitLanguageList
  EFI_HII_HANDLE Strings;
} LanguageTableInputs = {NULL, NULL};

static VOID FreeLanguageTable(VOID) {
  for (UINTN Index = 0; LanguageTable != NULL && Index < LanguageTableEntryCount; Index++) {
    FreeAndNull((VOID **)&LanguageTable[Index].AsciiCode);
    FreeAndNull((VOID **)&LanguageTable[Index].Code);
    FreeAndNull((VOID **)&LanguageTable[Index].Name);
  }
  FreeAndNull((VOID **)&LanguageTable);
  LanguageTableEntryCount = 0;
  FreeAndNull((VOID **)&LanguageTableInputs.List);
  LanguageTableInputs.Strings = NULL;
}

static BOOLEAN SameAscii(const CHAR8 *A, const CHAR8 *B) {
  UINTN Index = 0;
  for (; A[Index] != 0 && A[Index] == B[Index]; Index++) {
  }
  return A[Index] == B[Index];
}

UINTN LanguageTableCount(VOID) { return LanguageTable != NULL ? LanguageTableEntryCount : 0; }

const CHAR16 *LanguageTableCode(UINTN Index) {
  return (LanguageTable != NULL && Index < LanguageTableEntryCount) ? LanguageTable[Index].Code : NULL;
}

// Fills row Row with the code of Length ASCII characters; FALSE when an allocation fails.
static BOOLEAN SetRowCode(LanguageEntry *Row, const CHAR8 *Code, UINTN Length) {
  Row->AsciiCode = (CHAR8 *)PoolAllocZeroed(Length + 1);
  Row->Code = (CHAR16 *)PoolAllocZeroed((Length + 1) * sizeof(CHAR16));
  Row->NameId = 0xFFFF;
  if (Row->AsciiCode == NULL || Row->Code == NULL) {
    return FALSE;
  }
  for (UINTN Index = 0; Index < Length; Index++) {
    Row->AsciiCode[Index] = Code[Index];
    Row->Code[Index] = (CHAR16)(UINT8)Code[Index];
  }
  return TRUE;
}

// Builds the table from a ';'-separated ASCII list; empty items are left out.
static VOID BuildTableFrom(const CHAR8 *List) {
  FreeLanguageTable();
  UINTN Items = 0;
  for (UINTN At = 0, Start = 0;; At++) {
    if (List[At] == ';' || List[At] == 0) {
      Items += At > Start ? 1 : 0;
      Start = At + 1;
      if (List[At] == 0) {
        break;
      }
    }
  }
  if (Items == 0) {
    return;
  }
  LanguageTable = (LanguageEntry *)PoolAllocZeroed(Items * sizeof(LanguageEntry));
  if (LanguageTable == NULL) {
    return;
  }
  UINTN Row = 0;
  for (UINTN At = 0, Start = 0; Row < Items; At++) {
    if (List[At] == ';' || List[At] == 0) {
      if (At > Start) {
        if (!SetRowCode(&LanguageTable[Row], List + Start, At - Start)) {
          LanguageTableEntryCount = Row + 1;
          FreeLanguageTable();
          return;
        }
        Row++;
      }
      Start = At + 1;
      if (List[At] == 0) {
        break;
      }
    }
  }
  LanguageTableEntryCount = Row;
}

VOID InitLanguageList(VOID) {
  UINTN Size = 0;
  CHAR8 *List = (CHAR8 *)ReadVariableAlloc(u"PlatformLangCodes", &gEfiGlobalVariableGuid, NULL, &Size);
  if (List == NULL || List[0] == 0) {
    FreeAndNull((VOID **)&List);
    List = (CHAR8 *)ReadVariableAlloc(u"PlatformLang", &gEfiGlobalVariableGuid, NULL, &Size);
    if (List != NULL) {
      // The whole value is the only language.
      for (UINTN Index = 0; List[Index] != 0; Index++) {
        if (List[Index] == ';') {
          List[Index] = 0;
          break;
        }
      }
    }
  }
  static const CHAR8 English[] = "en-US";
  // ReadVariableAlloc keeps one zero byte past the data.
  const CHAR8 *Source = (List == NULL || List[0] == 0) ? English : List;
  if (LanguageTable != NULL && LanguageTableInputs.List != NULL && LanguageTableInputs.Strings == EngineHiiHandle &&
      SameAscii(LanguageTableInputs.List, Source)) {
    FreeAndNull((VOID **)&List);
    return;
  }
  BuildTableFrom(Source);
  if (LanguageTable != NULL) {
    UINTN Length = AsciiStrLen(Source);
    LanguageTableInputs.List = (CHAR8 *)PoolAllocZeroed(Length + 1);
    for (UINTN Index = 0; LanguageTableInputs.List != NULL && Index < Length; Index++) {
      LanguageTableInputs.List[Index] = Source[Index];
    }
    LanguageTableInputs.Strings = EngineHiiHandle;
  }
  FreeAndNull((VOID **)&List);

  // Every code is in place before the names are added, since a name is added to every
  // language of the table.
  for (UINTN Index = 0; Index < LanguageTableCount(); Index++) {
    LanguageEntry *Row = &LanguageTable[Index];
    Row->Name = FetchHiiString(ENGINE_STRINGS_HANDLE, LANGUAGE_NAME_STRING_ID, Row->Code);
    if (Row->Name != NULL && EngineHiiHandle != NULL) {
      Row->NameId = AddStringAllLanguages(EngineHiiHandle, Row->Name);
    }
  }
}

VOID SetLanguageTableCodes(const CHAR16 *const *Codes, UINTN Count) {
  FreeLanguageTable();
  if (Codes == NULL || Count == 0) {
    return;
  }
  LanguageTable = (LanguageEntry *)PoolAllocZeroed(Count * sizeof(LanguageEntry));
  if (LanguageTable == NULL) {
    return;
  }
  LanguageTableEntryCount = Count;
  for (UINTN Index = 0; Index < Count; Index++) {
    LanguageEntry *Row = &LanguageTable[Index];
    Row->NameId = 0xFFFF;
    UINTN Length = WideStrLen(Codes[Index]);
    Row->Code = WideStrDup(Codes[Index] != NULL ? Codes[Index] : u"");
    Row->AsciiCode = (CHAR8 *)PoolAllocZeroed(Length + 1);
    for (UINTN C = 0; Row->AsciiCode != NULL && C < Length; C++) {
      Row->AsciiCode[C] = (CHAR8)Codes[Index][C];
    }
  }
}
