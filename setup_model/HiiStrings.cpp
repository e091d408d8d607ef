// HII strings and language.
#include "setup_model/HiiStrings.h"

#include "efi/Guids.h"
#include "efi/Protocol/SimpleTextIn.h"
#include "setup_model/HelperLib.h"
#include "setup_model/SetupData.h"
#include "setup_model/LanguageTable.h"

const CHAR8 DefaultLanguageCode[] = "en-US";
static const CHAR8 EnglishLanguageCode[] = "en-US";

CHAR8 CachedPlatformLang[CACHED_PLATFORM_LANG_SIZE] = {0};
UINT8 *GlyphWidthCache = NULL;

// The located HII protocols.
struct HiiStringsState {
  EFI_HII_FONT_PROTOCOL *HiiFontProtocol;
  EFI_HII_DATABASE_PROTOCOL *HiiDatabaseProtocol;
  EFI_HII_STRING_PROTOCOL *HiiStringProtocol;
  EFI_HII_CONFIG_ROUTING_PROTOCOL *HiiConfigRoutingProtocol;
  BOOLEAN HiiConfigRoutingFound;
};
static HiiStringsState Hii = {NULL, NULL, NULL, NULL, FALSE};

EFI_HII_FONT_PROTOCOL *HiiFontProtocol(VOID) { return Hii.HiiFontProtocol; }
EFI_HII_DATABASE_PROTOCOL *HiiDatabaseProtocol(VOID) { return Hii.HiiDatabaseProtocol; }
EFI_HII_STRING_PROTOCOL *HiiStringProtocol(VOID) { return Hii.HiiStringProtocol; }
EFI_HII_CONFIG_ROUTING_PROTOCOL *HiiConfigRoutingProtocol(VOID) { return Hii.HiiConfigRoutingProtocol; }
BOOLEAN HiiConfigRoutingFound(VOID) { return Hii.HiiConfigRoutingFound; }

#define GLYPH_WIDTH_CACHE_SIZE 0x10000

// Languages longer than this are not language codes (RFC 4646 tags are far shorter).
#define LANGUAGE_CODE_MAX 64

EFI_STATUS LocateHiiProtocols(VOID) {
  EFI_STATUS Result = EFI_SUCCESS;
  EFI_STATUS Status = gBS->LocateProtocol(&gEfiHiiFontProtocolGuid, NULL, (VOID **)&Hii.HiiFontProtocol);
  if (EFI_ERROR(Status)) {
    Hii.HiiFontProtocol = NULL;
    Result = Status;
  }
  Status = gBS->LocateProtocol(&gEfiHiiDatabaseProtocolGuid, NULL, (VOID **)&Hii.HiiDatabaseProtocol);
  if (EFI_ERROR(Status)) {
    Hii.HiiDatabaseProtocol = NULL;
    if (!EFI_ERROR(Result)) {
      Result = Status;
    }
  }
  Status = gBS->LocateProtocol(&gEfiHiiStringProtocolGuid, NULL, (VOID **)&Hii.HiiStringProtocol);
  if (EFI_ERROR(Status)) {
    Hii.HiiStringProtocol = NULL;
    if (!EFI_ERROR(Result)) {
      Result = Status;
    }
  }
  if (EFI_ERROR(Result)) {
    return Result;
  }
  if (!Hii.HiiConfigRoutingFound) {
    Status = gBS->LocateProtocol(&gEfiHiiConfigRoutingProtocolGuid, NULL, (VOID **)&Hii.HiiConfigRoutingProtocol);
    if (EFI_ERROR(Status) || Hii.HiiConfigRoutingProtocol == NULL) {
      Hii.HiiConfigRoutingProtocol = NULL;
      return EFI_ERROR(Status) ? Status : EFI_NOT_FOUND;
    }
    Hii.HiiConfigRoutingFound = TRUE;
  }
  return EFI_SUCCESS;
}

// ---------------------------------------------------------------------------
// Language codes

// The UCS-2 language narrowed to ASCII in Out (LANGUAGE_CODE_MAX bytes); FALSE when it does
// not fit or holds a character outside ASCII.
static BOOLEAN NarrowLanguage(const CHAR16 *Language, CHAR8 *Out) {
  for (UINTN Index = 0; Index < LANGUAGE_CODE_MAX; Index++) {
    if (Language[Index] > 0x7F) {
      return FALSE;
    }
    Out[Index] = (CHAR8)Language[Index];
    if (Language[Index] == 0) {
      return TRUE;
    }
  }
  return FALSE;
}

static BOOLEAN AsciiEqual(const CHAR8 *A, const CHAR8 *B) {
  for (; *A != 0 && *A == *B; A++, B++) {
  }
  return *A == *B;
}

static EFI_HII_HANDLE ResolveHandle(EFI_HII_HANDLE HiiHandle) {
  return HiiHandle == ENGINE_STRINGS_HANDLE ? EngineHiiHandle : HiiHandle;
}

// The platform language: CachedPlatformLang, read from "PlatformLang" when still empty.
// When the variable cannot be read the default language stands in (and nothing is cached,
// so that a language set later is picked up).
static const CHAR8 *PlatformLanguage(VOID) {
  if (CachedPlatformLang[0] != 0) {
    return CachedPlatformLang;
  }
  CHAR16 PlatformLangName[] = u"PlatformLang";
  CHAR8 Buffer[CACHED_PLATFORM_LANG_SIZE] = {0};
  UINTN Size = sizeof(Buffer) - 1;  // the last byte stays the terminator
  EFI_STATUS Status = gRT->GetVariable(PlatformLangName, &gEfiGlobalVariableGuid, NULL, &Size, Buffer);
  if (EFI_ERROR(Status) || Buffer[0] == 0) {
    return DefaultLanguageCode;
  }
  for (UINTN Index = 0; Index < sizeof(Buffer); Index++) {
    CachedPlatformLang[Index] = Buffer[Index];
  }
  return CachedPlatformLang;
}

// GetString's size query in one exact language.
static EFI_STATUS QueryStringSize(EFI_HII_HANDLE Handle, EFI_STRING_ID StringId, const CHAR8 *Language,
                                  UINTN *Size) {
  *Size = 0;
  return Hii.HiiStringProtocol->GetString(Hii.HiiStringProtocol, Language, Handle, StringId, NULL, Size, NULL);
}

// The first read of FetchHiiString goes into a buffer of this many characters on the stack
// (most texts fit: one GetString call instead of a size query and a read).
#define FETCH_FIRST_READ_CHARS 160

// The pool copy of the Size bytes read into Buffer (one spare character keeps it terminated
// whatever the protocol wrote), or null.
static CHAR16 *CopyReadString(const CHAR16 *Buffer, UINTN Size) {
  CHAR16 *String = (CHAR16 *)PoolAllocZeroed(Size + sizeof(CHAR16));
  if (String != NULL) {
    CopyBytes(String, Buffer, Size);
  }
  return String;
}

CHAR16 *FetchHiiString(EFI_HII_HANDLE HiiHandle, EFI_STRING_ID StringId, const CHAR16 *Language) {
  // The protocols found once stay (HII is not uninstalled while the driver runs).
  const BOOLEAN Found = Hii.HiiFontProtocol != NULL && Hii.HiiDatabaseProtocol != NULL &&
                        Hii.HiiStringProtocol != NULL && Hii.HiiConfigRoutingFound;
  if (!Found && EFI_ERROR(LocateHiiProtocols())) {
    return NULL;
  }
  CHAR8 Narrowed[LANGUAGE_CODE_MAX];
  const CHAR8 *Lang = NULL;
  if (Language != NULL) {
    if (!NarrowLanguage(Language, Narrowed)) {
      return NULL;
    }
    Lang = Narrowed;
  } else {
    Lang = PlatformLanguage();
  }
  EFI_HII_HANDLE Handle = ResolveHandle(HiiHandle);

  // A text that fits the first buffer is read at once, in the language asked for (with the
  // helper's best-language choice); a longer one reports its size for the read below.
  CHAR16 First[FETCH_FIRST_READ_CHARS];
  const UINTN FirstSize = sizeof(First) - sizeof(CHAR16);
  UINTN Size = FirstSize;
  EFI_STATUS Status = FetchHiiStringLang(Handle, StringId, Lang, First, &Size);
  if (!EFI_ERROR(Status)) {
    return CopyReadString(First, Size < FirstSize ? Size : FirstSize);
  }
  // Else the size, as asked for on its own.
  CHAR16 *Empty = NULL;
  if (Status != EFI_BUFFER_TOO_SMALL) {
    Size = 0;
    Status = FetchHiiStringLang(Handle, StringId, Lang, NULL, &Size);
  }
  if (Status == EFI_INVALID_PARAMETER) {
    Empty = (CHAR16 *)PoolAllocZeroed(sizeof(CHAR16));
    if (Empty == NULL) {
      return NULL;
    }
    Size = sizeof(CHAR16);
    Status = FetchHiiStringLang(Handle, StringId, Lang, Empty, &Size);
    if (!EFI_ERROR(Status)) {
      return Empty;  // an empty string
    }
  }
  // Failing that, the default language, then English.
  if (Status != EFI_BUFFER_TOO_SMALL) {
    Lang = DefaultLanguageCode;
    Status = QueryStringSize(Handle, StringId, Lang, &Size);
    if (Status != EFI_BUFFER_TOO_SMALL && !AsciiEqual(DefaultLanguageCode, EnglishLanguageCode)) {
      Lang = EnglishLanguageCode;
      Status = QueryStringSize(Handle, StringId, Lang, &Size);
    }
    if (Status != EFI_BUFFER_TOO_SMALL) {
      return Empty;
    }
  }
  FreeAndNull((VOID **)&Empty);

  // One spare character keeps the copy terminated whatever the protocol writes.
  UINTN AllocationSize = 0;
  if (Size == 0 || !SafeAddUintn(Size, sizeof(CHAR16), &AllocationSize)) {
    return NULL;
  }
  CHAR16 *String = (CHAR16 *)PoolAllocZeroed(AllocationSize);
  if (String == NULL) {
    return NULL;
  }
  Status = FetchHiiStringLang(Handle, StringId, Lang, String, &Size);
  if (EFI_ERROR(Status)) {
    FreeAndNull((VOID **)&String);
  }
  return String;
}

// ';'-separated ASCII languages of the package list (a terminated pool copy), or null.
static CHAR8 *PackageListLanguages(EFI_HII_HANDLE Handle) {
  UINTN Size = 4096;
  CHAR8 *Languages = (CHAR8 *)PoolAllocZeroed(Size + 1);
  if (Languages == NULL) {
    return NULL;
  }
  EFI_STATUS Status = Hii.HiiStringProtocol->GetLanguages(Hii.HiiStringProtocol, Handle, Languages, &Size);
  if (Status == EFI_BUFFER_TOO_SMALL) {
    FreeAndNull((VOID **)&Languages);
    UINTN AllocationSize = 0;
    if (!SafeAddUintn(Size, 1, &AllocationSize)) {
      return NULL;
    }
    Languages = (CHAR8 *)PoolAllocZeroed(AllocationSize);
    if (Languages == NULL) {
      return NULL;
    }
    Status = Hii.HiiStringProtocol->GetLanguages(Hii.HiiStringProtocol, Handle, Languages, &Size);
  }
  if (EFI_ERROR(Status)) {
    FreeAndNull((VOID **)&Languages);
  }
  return Languages;
}

EFI_STRING_ID SetHiiStringForLanguage(EFI_HII_HANDLE HiiHandle, EFI_STRING_ID StringId, const CHAR16 *Language,
                                      const CHAR16 *String) {
  if (Language == NULL || String == NULL || EFI_ERROR(LocateHiiProtocols())) {
    return HII_STRING_ID_INVALID;
  }
  CHAR8 Narrowed[LANGUAGE_CODE_MAX];
  if (!NarrowLanguage(Language, Narrowed)) {
    return HII_STRING_ID_INVALID;
  }
  EFI_HII_HANDLE Handle = ResolveHandle(HiiHandle);
  CHAR8 *Languages = PackageListLanguages(Handle);
  if (Languages == NULL || Languages[0] == 0) {
    FreeAndNull((VOID **)&Languages);
    return HII_STRING_ID_INVALID;
  }
  CHAR8 *Best = SelectBestLanguage(Languages, Narrowed, NULL);
  FreeAndNull((VOID **)&Languages);
  if (Best == NULL) {
    return HII_STRING_ID_INVALID;
  }
  EFI_STRING Text = const_cast<CHAR16 *>(String);
  EFI_STRING_ID Id = StringId;
  EFI_STATUS Status;
  if (StringId != 0) {
    Status = Hii.HiiStringProtocol->SetString(Hii.HiiStringProtocol, Handle, StringId, Best, Text, NULL);
  } else {
    Status = Hii.HiiStringProtocol->NewString(Hii.HiiStringProtocol, Handle, &Id, Best, NULL, Text, NULL);
  }
  FreeAndNull((VOID **)&Best);
  return EFI_ERROR(Status) ? HII_STRING_ID_INVALID : Id;
}

EFI_STRING_ID SetHiiStringAllLanguagesId(EFI_HII_HANDLE HiiHandle, EFI_STRING_ID StringId, const CHAR16 *String) {
  EFI_STRING_ID Id = StringId;
  UINTN Count = LanguageTableCount();
  for (UINTN Index = 0; Index < Count; Index++) {
    const CHAR16 *Code = LanguageTableCode(Index);
    if (Code == NULL) {
      continue;
    }
    EFI_STRING_ID Result = SetHiiStringForLanguage(HiiHandle, Id, Code, String);
    if (Result != HII_STRING_ID_INVALID) {
      Id = Result;
    }
  }
  return Id;
}

// ---------------------------------------------------------------------------
// String widths

VOID FreeHiiImageOutput(EFI_IMAGE_OUTPUT *Image) {
  if (Image == NULL) {
    return;
  }
  VOID *Pixels = Image->Image.Bitmap;
  if (Pixels != NULL && (UINT8 *)Pixels != (UINT8 *)Image + sizeof(EFI_IMAGE_OUTPUT)) {
    FreeAndNull(&Pixels);
  }
  FreeAndNull((VOID **)&Image);
}

// The width of Char's glyph in *Width (cached); FALSE when the glyph cannot be fetched.
static BOOLEAN MeasureGlyph(CHAR16 Char, UINT8 *Width) {
  if (Hii.HiiFontProtocol == NULL) {
    return FALSE;
  }
  EFI_IMAGE_OUTPUT *Image = NULL;
  UINTN Baseline = 0;
  EFI_STATUS Status = Hii.HiiFontProtocol->GetGlyph(Hii.HiiFontProtocol, Char, NULL, &Image, &Baseline);
  if (EFI_ERROR(Status)) {  // EFI_WARN_UNKNOWN_GLYPH is a warning and counts as success
    FreeHiiImageOutput(Image);
    return FALSE;
  }
  if (Image == NULL) {
    // No image: the character is as wide as a space, cached under the space.
    if (Char == u' ') {
      return FALSE;
    }
    if (GlyphWidthCache[u' '] == 0 && !MeasureGlyph(u' ', Width)) {
      return FALSE;
    }
    *Width = GlyphWidthCache[u' '];
    return TRUE;
  }
  *Width = (UINT8)(Image->Width & 0xFF);
  GlyphWidthCache[Char] = *Width;
  FreeHiiImageOutput(Image);
  return TRUE;
}

// Sum of the glyph widths (as signed bytes) of at most Count characters of Chars, up to the
// terminator; stops at the first glyph that cannot be fetched.
static INT32 GlyphWidthSum(const CHAR16 *Chars, UINTN Count) {
  if (GlyphWidthCache == NULL) {
    GlyphWidthCache = (UINT8 *)PoolAllocZeroed(GLYPH_WIDTH_CACHE_SIZE);
    if (GlyphWidthCache == NULL) {
      return 0;
    }
  }
  if (Hii.HiiFontProtocol == NULL) {
    LocateHiiProtocols();
  }
  INT32 Sum = 0;
  for (UINTN Index = 0; Index < Count && Chars[Index] != 0; Index++) {
    UINT8 Width = GlyphWidthCache[Chars[Index]];
    if (Width == 0 && !MeasureGlyph(Chars[Index], &Width)) {
      break;
    }
    Sum += (INT8)Width;
  }
  return Sum;
}

INT32 GetStringPixelWidth(const CHAR16 *String) {
  if (String == NULL) {
    return 0;
  }
  return (GlyphWidthSum(String, (UINTN)-1) / 8) * GUI_TEXT_CELL_PIXELS;
}

UINT32 GetStringColumns(EFI_HII_HANDLE HiiHandle, EFI_STRING_ID StringId) {
  if (StringId == 0xFFFF) {
    return 0;
  }
  CHAR16 *String = FetchHiiString(HiiHandle, StringId, NULL);
  if (String == NULL) {
    return 0;
  }
  INT32 Pixels = GetStringPixelWidth(String);
  FreeAndNull((VOID **)&String);
  return Pixels > 0 ? (UINT32)(Pixels / GUI_TEXT_CELL_PIXELS) : 0;
}

UINT32 GetMultilineStringColumns(EFI_HII_HANDLE HiiHandle, EFI_STRING_ID StringId) {
  if (StringId == 0xFFFF) {
    return 0;
  }
  CHAR16 *String = FetchHiiString(HiiHandle, StringId, NULL);
  if (String == NULL) {
    return 0;
  }
  UINT32 Widest = 0;
  const CHAR16 *Line = String;
  for (;;) {
    UINTN Length = 0;
    while (Line[Length] != 0 && Line[Length] != u'\r' && Line[Length] != u'\n') {
      Length++;
    }
    INT32 Columns = GlyphWidthSum(Line, Length) / 8;
    if (Columns > 0 && (UINT32)Columns > Widest) {
      Widest = (UINT32)Columns;
    }
    if (Line[Length] == 0) {
      break;
    }
    // CR LF is one break; a lone CR or LF is one too.
    Line += Length + ((Line[Length] == u'\r' && Line[Length + 1] == u'\n') ? 2 : 1);
  }
  FreeAndNull((VOID **)&String);
  return Widest;
}

// ---------------------------------------------------------------------------
// Colour escapes and shift states

UINTN ParseEscColor(const CHAR16 *String, UINT8 *First, UINT8 *Second, UINT8 *Last) {
  if (String == NULL || String[0] != 0x1B || String[1] != u'[') {
    return 0;
  }
  const UINT8 None = 255;
  UINT8 Values[2] = {None, None};
  UINTN Separators = 0;
  UINT8 Value = None;
  for (UINTN Index = 2; Index < 10 && String[Index] != 0; Index++) {
    CHAR16 Char = String[Index];
    if (Char == u'm') {
      if (First != NULL && Separators >= 1) {
        *First = Values[0];
      }
      if (Second != NULL && Separators >= 2) {
        *Second = Values[1];
      }
      if (Last != NULL) {
        *Last = Value;
      }
      return Index;
    }
    if (Char == u';') {
      if (Separators < 2) {
        Values[Separators] = Value;
      }
      Separators++;
      Value = None;
      continue;
    }
    Value = (UINT8)((Value == None ? 0 : Value) * 10 + (Char - u'0'));
  }
  return 0;
}

#define KEY_SHIFT_PAIR    0x03U
#define KEY_CONTROL_PAIR  0x0CU
#define KEY_ALT_PAIR      0x30U
#define KEY_LOGO_PAIR     0xC0U

BOOLEAN MatchKeyShiftState(UINT32 State, UINT32 Pattern) {
  if ((State & ~EFI_SHIFT_STATE_VALID) == (Pattern & ~EFI_SHIFT_STATE_VALID)) {
    return TRUE;
  }
  State &= ~EFI_SHIFT_STATE_VALID;
  Pattern &= ~EFI_SHIFT_STATE_VALID;
  static const UINT32 Pairs[] = {KEY_SHIFT_PAIR, KEY_CONTROL_PAIR, KEY_ALT_PAIR};
  for (UINT32 Pair : Pairs) {
    if ((Pattern & Pair) == Pair) {
      if ((State & Pair) == 0) {
        return FALSE;
      }
      State &= ~Pair;
      Pattern &= ~Pair;
    }
  }
  if ((Pattern & KEY_LOGO_PAIR) == KEY_LOGO_PAIR) {
    return (State & KEY_LOGO_PAIR) != 0 && (State & ~KEY_LOGO_PAIR) == (Pattern & ~KEY_LOGO_PAIR);
  }
  return State == Pattern;
}

EFI_STATUS LocateUnicodeCollation(EFI_UNICODE_COLLATION_PROTOCOL **Collation) {
  if (Collation == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_STATUS Status = gBS->LocateProtocol(&gEfiUnicodeCollation2ProtocolGuid, NULL, (VOID **)Collation);
  if (EFI_ERROR(Status)) {
    Status = gBS->LocateProtocol(&gEfiUnicodeCollationProtocolGuid, NULL, (VOID **)Collation);
  }
  if (EFI_ERROR(Status)) {
    *Collation = NULL;
  }
  return Status;
}

VOID HiiStringsResetGlobals(VOID) {
  FreeAndNull((VOID **)&GlyphWidthCache);
  for (UINTN Index = 0; Index < CACHED_PLATFORM_LANG_SIZE; Index++) {
    CachedPlatformLang[Index] = 0;
  }
  Hii.HiiFontProtocol = NULL;
  Hii.HiiDatabaseProtocol = NULL;
  Hii.HiiStringProtocol = NULL;
  Hii.HiiConfigRoutingProtocol = NULL;
  Hii.HiiConfigRoutingFound = FALSE;
}
