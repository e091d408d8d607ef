// HII strings and language: the HII protocols, string fetch with language fallbacks, string
// creation and update, string widths through a glyph-width cache, text colour escapes, key
// shift-state matching and Unicode Collation.
#ifndef SETUP_MODEL_HII_STRINGS_H
#define SETUP_MODEL_HII_STRINGS_H

#include "efi/Uefi.h"
#include "efi/Protocol/HiiConfig.h"
#include "efi/Protocol/HiiDatabase.h"
#include "efi/Protocol/HiiFont.h"
#include "efi/Protocol/HiiString.h"
#include "efi/Protocol/UnicodeCollation.h"

// String look-ups with this handle use EngineHiiHandle, the system's own strings.
#define ENGINE_STRINGS_HANDLE ((EFI_HII_HANDLE)(UINTN)-1)

// The id SetHiiStringForLanguage and SetHiiStringAllLanguagesId give on failure.
#define HII_STRING_ID_INVALID ((EFI_STRING_ID)0xFFFF)

// Graphical text is laid out in cells of this many pixels per 8-pixel glyph cell.
#define GUI_TEXT_CELL_PIXELS 19

// The platform's default language, the second fallback of FetchHiiString.
extern const CHAR8 DefaultLanguageCode[];

// ASCII "PlatformLang", read on the first fetch without an explicit language (empty until
// then) and reused afterwards; always NUL-terminated.
#define CACHED_PLATFORM_LANG_SIZE 40
extern CHAR8 CachedPlatformLang[CACHED_PLATFORM_LANG_SIZE];

// 65,536 bytes, one per UCS-2 code unit (0: not measured yet, else the glyph's width in
// pixels); allocated on the first measurement, null before.
extern UINT8 *GlyphWidthCache;

// The HII protocols LocateHiiProtocols found (null before, or when the look-up failed), and
// whether HII Config Routing has been found once.
EFI_HII_FONT_PROTOCOL *HiiFontProtocol(VOID);
EFI_HII_DATABASE_PROTOCOL *HiiDatabaseProtocol(VOID);
EFI_HII_STRING_PROTOCOL *HiiStringProtocol(VOID);
EFI_HII_CONFIG_ROUTING_PROTOCOL *HiiConfigRoutingProtocol(VOID);
BOOLEAN HiiConfigRoutingFound(VOID);

// Locates the HII Font, Database and String protocols on every call (the first failure is
// returned), then HII Config Routing until it has been found once (its failure is returned
// while it is absent).
EFI_STATUS LocateHiiProtocols(VOID);

// A new pool copy of string StringId of the package list HiiHandle (ENGINE_STRINGS_HANDLE
// for the system's own), or null; the caller frees it. Language (UCS-2, may be null: the
// platform language) is tried first with the helper library's best-language choice, then
// DefaultLanguageCode, then "en-US". When "PlatformLang" cannot be read, the default
// language stands in for it.
CHAR16 *FetchHiiString(EFI_HII_HANDLE HiiHandle, EFI_STRING_ID StringId, const CHAR16 *Language);

// Sets string StringId, or adds a new string when StringId is 0, in the package list's best
// match for Language. Returns the string's id, or HII_STRING_ID_INVALID on failure (also
// when the list has no languages or none matches).
EFI_STRING_ID SetHiiStringForLanguage(EFI_HII_HANDLE HiiHandle, EFI_STRING_ID StringId, const CHAR16 *Language,
                                      const CHAR16 *String);

// Sets the string in every language of the platform's language table, in table order; with
// StringId 0 the first language that succeeds creates the string and the others set that
// id. A language that fails keeps the id of the previous step; the final id is returned.
EFI_STRING_ID SetHiiStringAllLanguagesId(EFI_HII_HANDLE HiiHandle, EFI_STRING_ID StringId, const CHAR16 *String);

// Frees an image the HII font protocol allocated (GetGlyph, StringToImage): the record and
// its pixels, whether one block or two.
VOID FreeHiiImageOutput(EFI_IMAGE_OUTPUT *Image);

// Width in pixels as the graphical text lays it out: (sum of the glyph widths / 8) x 19.
// A glyph that cannot be fetched ends the measurement (the characters before it count); a
// character without a glyph image counts as a space. A null string measures 0.
INT32 GetStringPixelWidth(const CHAR16 *String);

// Width in text columns of the fetched string (GetStringPixelWidth / 19); 0 for the id
// 0xFFFF or a string that cannot be fetched.
UINT32 GetStringColumns(EFI_HII_HANDLE HiiHandle, EFI_STRING_ID StringId);

// The greatest column width among the string's lines (split at CR LF, CR or LF).
UINT32 GetMultilineStringColumns(EFI_HII_HANDLE HiiHandle, EFI_STRING_ID StringId);

// A text colour escape: ESC '[' bright ';' foreground ';' background 'm', found within the
// first 10 characters. Returns the index of the 'm' (2 for ESC '[' 'm'), or 0 when the
// string does not start with a colour sequence. The values before the first and second
// ';' and the one right before 'm' go to First, Second and Last (255: none given); an
// output whose place the sequence lacks is left as it was.
UINTN ParseEscColor(const CHAR16 *String, UINT8 *First, UINT8 *Second, UINT8 *Last);

// TRUE when the key shift state State satisfies the binding Pattern (EFI_KEY_STATE bits):
// equal apart from the valid bit; a pattern that holds both keys of the shift, control, alt
// or logo pair accepts either key of that pair.
BOOLEAN MatchKeyShiftState(UINT32 State, UINT32 Pattern);

// EFI_UNICODE_COLLATION2_PROTOCOL, else EFI_UNICODE_COLLATION_PROTOCOL.
EFI_STATUS LocateUnicodeCollation(EFI_UNICODE_COLLATION_PROTOCOL **Collation);

// Frees the glyph-width cache, empties CachedPlatformLang and forgets the protocols.
VOID HiiStringsResetGlobals(VOID);

#endif  // SETUP_MODEL_HII_STRINGS_H
