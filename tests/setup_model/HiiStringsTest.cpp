// HII strings and language: fetch with fallbacks, creating and setting strings, string
// widths, colour escapes and shift-state matching.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "efi/Guids.h"
#include "efi/HiiPackages.h"
#include "efi/Protocol/SimpleTextIn.h"
#include "emu/hii/EmuHii.h"
#include "setup_model/HelperLib.h"
#include "setup_model/HiiStrings.h"
#include "setup_model/SetupPages.h"
#include "setup_model/SetupData.h"
#include "tests/common/PlatformTest.h"
#include "tests/common/StringPackages.h"
#include "setup_model/LanguageTable.h"

namespace {

// Checks how strings are fetched from and stored in the HII database, how their widths are
// measured, and how colour escapes and key shift states are interpreted. The fixture registers an
// English and a shorter French string package under one handle, and tests fetch by id to see which
// language answers. The library keeps the platform language, the list's languages and glyph widths
// between calls, so several tests count protocol calls or reset that state. The escape and
// shift-state tests are plain tables that need no platform.
const EFI_GUID kListGuid = {0x6E0C2B4A, 0x1D3F, 0x4A55, {0x8B, 0x21, 0x3C, 0x44, 0x55, 0x66, 0x77, 0x88}};

class HiiStringsTest : public PlatformTest {
 protected:
  // The order matters: the platform first, then the library that uses its tables, then the HII
  // services built on the platform, and last the package list, which needs their database.
  void SetUp() override {
    PlatformTest::SetUp();
    InitDriverLibrary();
    Hii = std::make_unique<emu::HiiServices>(P());
    // Ids start at 1 with the language's own name, so "Hello" and "Bonjour" share id 2. English
    // goes up to id 4 and French stops at 2, which leaves ids 3 and 4 to the fallback.
    std::vector<UINT8> List = BuildStringPackageList(kListGuid, {
        {"en-US", {u"English", u"Hello", u"Only English", u"Line one\r\nThe longest line\r\nEnd"}},
        {"fr-FR", {u"Fran\u00E7ais", u"Bonjour"}},
    });
    ASSERT_EQ(Hii->Database()->NewPackageList(Hii->Database(), (EFI_HII_PACKAGE_LIST_HEADER *)List.data(), nullptr,
                                              &Handle),
              EFI_SUCCESS);
  }
  void TearDown() override {
    // The library's globals go first, while the protocols and pool they refer to still exist.
    HiiStringsResetGlobals();
    SetupPagesResetGlobals();
    // The handle belongs to this test's database and would mean nothing to the next one.
    EngineHiiHandle = nullptr;
    // Must precede the platform's teardown, because the services were built on that platform.
    Hii.reset();
    PlatformTest::TearDown();
  }

  // The stored size includes the terminator. A null language passes size 0, which for SetVariable
  // means deleting the variable.
  void SetPlatformLang(const char *Language) {
    // An array rather than a literal, since SetVariable takes its name as a pointer to non-const
    // characters.
    static CHAR16 Name[] = u"PlatformLang";
    ASSERT_EQ(RT()->SetVariable(Name, &gEfiGlobalVariableGuid,
                                EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS,
                                Language != nullptr ? std::strlen(Language) + 1 : 0, (VOID *)Language),
              EFI_SUCCESS);
  }

  // The fetched text (freed); "<null>" when there was none.
  std::u16string Take(CHAR16 *String) {
    if (String == nullptr) {
      return u"<null>";
    }
    // Copied before the block is freed; a fetched string belongs to the caller.
    std::u16string Text(String);
    BS()->FreePool(String);
    return Text;
  }

  // Without a language the fetch goes by the platform language.
  std::u16string Fetch(EFI_STRING_ID Id, const CHAR16 *Language = nullptr) {
    return Take(FetchHiiString(Handle, Id, Language));
  }

  std::unique_ptr<emu::HiiServices> Hii;
  EFI_HII_HANDLE Handle = nullptr;
};

TEST_F(HiiStringsTest, StringOnlyInEnglishIsReturnedUnderFrench) {
  SetPlatformLang("fr-FR");
  // French has no id 3, so the English text stands in. Naming French explicitly, two lines on,
  // does not prevent that.
  EXPECT_EQ(Fetch(3), u"Only English");
  EXPECT_EQ(Fetch(2), u"Bonjour");
  EXPECT_EQ(Fetch(3, u"fr-FR"), u"Only English");
  EXPECT_EQ(Fetch(2, u"en-US"), u"Hello");
  // No language has id 9, so there is nothing left to fall back to.
  EXPECT_EQ(Fetch(9), u"<null>");
}

TEST_F(HiiStringsTest, PlatformLanguageIsReadOnceAndCached) {
  SetPlatformLang("fr-FR");
  EXPECT_EQ(Fetch(2), u"Bonjour");
  EXPECT_STREQ(CachedPlatformLang, "fr-FR");
  SetPlatformLang("en-US");
  // The variable now says English, but the cached "fr-FR" still decides until the globals are
  // reset.
  EXPECT_EQ(Fetch(2), u"Bonjour");
  // An explicit language does not touch the cache.
  EXPECT_EQ(Fetch(2, u"en-US"), u"Hello");
  EXPECT_STREQ(CachedPlatformLang, "fr-FR");
  HiiStringsResetGlobals();
  EXPECT_EQ(Fetch(2), u"Hello");
}

TEST_F(HiiStringsTest, MissingPlatformLanguageFallsBackToTheDefaultLanguage) {
  EXPECT_EQ(Fetch(2), u"Hello");
  // The fallback is not cached: an empty cache makes the next fetch look at the variable again,
  // which is why French is found below.
  EXPECT_EQ(CachedPlatformLang[0], 0);
  // Set later, it is picked up.
  SetPlatformLang("fr-FR");
  EXPECT_EQ(Fetch(2), u"Bonjour");
}

TEST_F(HiiStringsTest, ListLanguagesAreAskedOnceAndFollowLanguageAndPackageChanges) {
  // Alternating languages and the platform language changing at run time each get their text.
  EXPECT_EQ(Fetch(2, u"fr-FR"), u"Bonjour");
  EXPECT_EQ(Fetch(2, u"en-US"), u"Hello");
  EXPECT_EQ(Fetch(2, u"fr-FR"), u"Bonjour");
  // The fetches above have already asked for the list's languages, so a count of 0 from here on
  // shows they are remembered.
  Hii->ClearCalls();
  EXPECT_EQ(Fetch(1, u"fr-FR"), u"Fran\u00E7ais");
  EXPECT_EQ(Fetch(3, u"fr-FR"), u"Only English");
  EXPECT_EQ(Hii->CallCount("GetLanguages"), 0u) << "the list's languages are kept while its packages stay";
  CHAR16 Buffer[32];
  for (const char *Platform : {"fr-FR", "en-US", "fr-FR"}) {
    SetPlatformLang(Platform);
    // In bytes, and set anew in each round because the call may change it.
    UINTN Size = sizeof(Buffer);
    // Follows each change of the variable without a reset, unlike a FetchHiiString call that names
    // no language.
    ASSERT_EQ(FetchHiiStringBest(Handle, 2, Buffer, &Size), EFI_SUCCESS);
    EXPECT_EQ(std::u16string(Buffer), std::strcmp(Platform, "fr-FR") == 0 ? u"Bonjour" : u"Hello") << Platform;
  }

  // The list's string packages replaced by a German one: the choices made before go.
  EXPECT_EQ(Fetch(2, u"de-DE"), u"Bonjour") << "no German yet: the platform language";
  // Makes an English choice as well, so that both this one and the German one have to be dropped
  // after the update.
  EXPECT_EQ(Fetch(2, u"en-US"), u"Hello");
  std::vector<UINT8> German = BuildStringPackageList(kListGuid, {{"de-DE", {u"Deutsch", u"Hallo"}}});
  // The handle stays the same while its packages change, so the handle alone cannot tell whether
  // remembered languages still hold.
  ASSERT_EQ(Hii->Database()->UpdatePackageList(Hii->Database(), Handle, (EFI_HII_PACKAGE_LIST_HEADER *)German.data()),
            EFI_SUCCESS);
  EXPECT_EQ(Fetch(2, u"de-DE"), u"Hallo");
  EXPECT_EQ(Fetch(2, u"en-US"), u"Hallo") << "the list's only language now";

  // The list removed: nothing is served from what was kept of it.
  ASSERT_EQ(Hii->Database()->RemovePackageList(Hii->Database(), Handle), EFI_SUCCESS);
  EXPECT_EQ(Fetch(2, u"de-DE"), u"<null>");
  EXPECT_EQ(Fetch(2, u"en-US"), u"<null>");
}

TEST_F(HiiStringsTest, EngineHandleStandsForTheSystemsOwnStrings) {
  // Once this global is set, ENGINE_STRINGS_HANDLE is resolved to it, so callers need not know the
  // real handle.
  EngineHiiHandle = Handle;
  EXPECT_EQ(Take(FetchHiiString(ENGINE_STRINGS_HANDLE, 2, u"en-US")), u"Hello");
  // An unknown handle gives no string; it is not redirected to the engine's.
  EXPECT_EQ(Take(FetchHiiString((EFI_HII_HANDLE)0x5A5A, 2, u"en-US")), u"<null>");
}

TEST_F(HiiStringsTest, FetchFailsCleanlyWhenTheProtocolFailsOrPoolRunsOut) {
  // Makes the first, second, third and fourth allocation fail in turn, to reach each place where
  // the fetch may run out of memory.
  for (size_t Failing = 1; Failing <= 4; Failing++) {
    SCOPED_TRACE(Failing);
    P().FailAllocationNumber(Failing);
    std::u16string Text = Fetch(2, u"en-US");
    // Either outcome is right, because the fetch may get by without some allocations; a damaged or
    // partial text is not.
    EXPECT_TRUE(Text == u"Hello" || Text == u"<null>");
    // Switches failing off again, in case the fetch made fewer allocations than the number chosen.
    P().FailAllocationsAfter(-1);
  }
  // One failure could be hidden by a fallback to another language, so the count is large enough to
  // fail those tries too.
  Hii->FailNext("GetString", EFI_DEVICE_ERROR, 1000);
  EXPECT_EQ(Fetch(2, u"en-US"), u"<null>");
}

TEST_F(HiiStringsTest, NewStringIsAddedInTheBestMatchingLanguage) {
  // Id 0 asks for a new string, and the short "fr" is matched to the package's "fr-FR".
  EFI_STRING_ID Id = SetHiiStringForLanguage(Handle, 0, u"fr", u"Nouveau");
  ASSERT_NE(Id, HII_STRING_ID_INVALID);
  EXPECT_EQ(Id, 5);  // one above the highest id of any language
  EXPECT_EQ(Fetch(Id, u"fr-FR"), u"Nouveau");

  // With an existing id the text is replaced and the same id comes back; the French text under
  // that id stays as it was.
  EXPECT_EQ(SetHiiStringForLanguage(Handle, 2, u"en-US", u"Hi"), 2);
  EXPECT_EQ(Fetch(2, u"en-US"), u"Hi");
  EXPECT_EQ(Fetch(2, u"fr-FR"), u"Bonjour");

  // Storing is stricter than fetching: no package matches Japanese, and the text is not put under
  // another language instead.
  EXPECT_EQ(SetHiiStringForLanguage(Handle, 2, u"ja-JP", u"x"), HII_STRING_ID_INVALID);
  EXPECT_EQ(SetHiiStringForLanguage((EFI_HII_HANDLE)0x5A5A, 0, u"en-US", u"x"), HII_STRING_ID_INVALID);
  EXPECT_EQ(SetHiiStringForLanguage(Handle, 0, nullptr, u"x"), HII_STRING_ID_INVALID);
}

TEST_F(HiiStringsTest, StringIsSetInEveryLanguageOfTheLanguageTable) {
  // Japanese has no package in the list and stands between two that do, so its failure must not
  // lose the id before French is reached.
  static const CHAR16 *const Codes[] = {u"en-US", u"ja-JP", u"fr-FR"};
  SetLanguageTableCodes(Codes, 3);

  // The first language creates the string; the one without a package keeps the id.
  EFI_STRING_ID Id = SetHiiStringAllLanguagesId(Handle, 0, u"Tous");
  ASSERT_EQ(Id, 5);
  EXPECT_EQ(Fetch(Id, u"en-US"), u"Tous");
  EXPECT_EQ(Fetch(Id, u"fr-FR"), u"Tous");

  // An id other than 0 is kept and its text replaced in both languages.
  EXPECT_EQ(SetHiiStringAllLanguagesId(Handle, 2, u"Salut"), 2);
  EXPECT_EQ(Fetch(2, u"en-US"), u"Salut");
  EXPECT_EQ(Fetch(2, u"fr-FR"), u"Salut");

  SetLanguageTableCodes(NULL, 0);
  // With no languages to go through, the id passed in is returned unchanged, although the list has
  // no string 7.
  EXPECT_EQ(SetHiiStringAllLanguagesId(Handle, 7, u"None"), 7);
}

TEST_F(HiiStringsTest, PixelWidthCountsEightPixelCellsAsNineteenPixelsAndCachesGlyphs) {
  // Four glyphs of 8 pixels make 32 pixels, or four cells, and 4 * 19 = 76.
  EXPECT_EQ(GetStringPixelWidth(u"ABCD"), 76);
  ASSERT_NE(GlyphWidthCache, nullptr);
  EXPECT_EQ(GlyphWidthCache[u'A'], 8);
  Hii->ClearCalls();
  // The same letters in another order, so each width must come from the cache, indexed by
  // character.
  EXPECT_EQ(GetStringPixelWidth(u"DCBA"), 76);
  EXPECT_EQ(Hii->CallCount("GetGlyph"), 0u);

  EXPECT_EQ(GetStringPixelWidth(u"\u4E2DA"), (24 / 8) * 19);  // a wide glyph is 16 pixels
  EXPECT_EQ(GetStringPixelWidth(u""), 0);
  EXPECT_EQ(GetStringPixelWidth(nullptr), 0);
}

TEST_F(HiiStringsTest, GlyphWithoutImageMeasuresAsASpaceAndAFailedGlyphEndsTheMeasurement) {
  Hii->SetUnknownGlyphWithoutImage(true);
  // The character without an image counts as wide as a space, 8 pixels, so three cells give 57.
  EXPECT_EQ(GetStringPixelWidth(u"A\u0001B"), 19 * 3);
  EXPECT_EQ(GlyphWidthCache[u' '], 8);
  // The substitute width is not stored under the character itself; its entry stays 0.
  EXPECT_EQ(GlyphWidthCache[0x0001], 0);

  // 'X' is cached; the glyph of 'Y' cannot be fetched: only 'X' counts.
  EXPECT_EQ(GetStringPixelWidth(u"X"), 19);
  Hii->FailNext("GetGlyph", EFI_DEVICE_ERROR);
  // X needs no call, so the injected failure hits Y. Measuring stops there and Z is not counted
  // even though it could be fetched.
  EXPECT_EQ(GetStringPixelWidth(u"XYZ"), 19);
  // The failure was not remembered: Y is fetched this time and all three cells count.
  EXPECT_EQ(GetStringPixelWidth(u"XYZ"), 57);
}

TEST_F(HiiStringsTest, ColumnsComeFromTheFetchedString) {
  EXPECT_EQ(GetStringColumns(Handle, 2), 5u);
  EXPECT_EQ(GetStringColumns(Handle, 0xFFFF), 0u);
  EXPECT_EQ(GetStringColumns(Handle, 9), 0u);
  // The longest of the three lines counts, "The longest line" with 16 characters; the line breaks
  // add nothing.
  EXPECT_EQ(GetMultilineStringColumns(Handle, 4), 16u);
  EXPECT_EQ(GetMultilineStringColumns(Handle, 2), 5u);
  EXPECT_EQ(GetMultilineStringColumns(Handle, 0xFFFF), 0u);
}

TEST_F(HiiStringsTest, LocatingTheProtocolsFailsWithoutHiiAndFindsConfigRoutingOnce) {
  EXPECT_EQ(LocateHiiProtocols(), EFI_SUCCESS);
  EXPECT_TRUE(HiiConfigRoutingFound());
  EXPECT_EQ(HiiConfigRoutingProtocol(), Hii->ConfigRouting());
  EXPECT_EQ(HiiStringProtocol(), Hii->String());

  // The remembered protocol pointers have to be forgotten before the services go, or the next
  // lookup would still use them.
  HiiStringsResetGlobals();
  Hii.reset();
  EXPECT_EQ(LocateHiiProtocols(), EFI_NOT_FOUND);
  EXPECT_FALSE(HiiConfigRoutingFound());
  // Handle no longer refers to anything, yet fetching and setting end quietly because no protocol
  // is found.
  EXPECT_EQ(Take(FetchHiiString(Handle, 2, u"en-US")), u"<null>");
  EXPECT_EQ(SetHiiStringForLanguage(Handle, 0, u"en-US", u"x"), HII_STRING_ID_INVALID);
}

TEST_F(HiiStringsTest, UnicodeCollationPrefersVersionTwo) {
  EFI_UNICODE_COLLATION_PROTOCOL *Found = nullptr;
  EXPECT_EQ(LocateUnicodeCollation(&Found), EFI_NOT_FOUND);
  EXPECT_EQ(Found, nullptr);
  // Static because the platform keeps their addresses after the test body has returned.
  static EFI_UNICODE_COLLATION_PROTOCOL One{}, Two{};
  P().InstallProtocol(nullptr, gEfiUnicodeCollationProtocolGuid, &One);
  EXPECT_EQ(LocateUnicodeCollation(&Found), EFI_SUCCESS);
  EXPECT_EQ(Found, &One);
  P().InstallProtocol(nullptr, gEfiUnicodeCollation2ProtocolGuid, &Two);
  EXPECT_EQ(LocateUnicodeCollation(&Found), EFI_SUCCESS);
  // The first protocol is still installed, so this shows preference and not mere availability.
  EXPECT_EQ(Found, &Two);
}

// Result is the index of the closing 'm', or 0 when the text is no complete escape. In
// "\x1B[1;31;40m" the 'm' stands at index 9, and the text to print starts one further on.
struct EscCase {
  std::u16string Text;
  UINTN Result;
  UINT8 First, Second, Last;
};

TEST(HiiStringsEscapes, ColourEscapesGiveTheIndexOfTheEndAndTheirValues) {
  const std::vector<EscCase> Cases = {
      {u"\x1B[1;31;40mText", 9, 1, 31, 40},
      {u"\x1B[0;37m", 6, 0, 0xEE, 37},
      {u"\x1B[m", 2, 0xEE, 0xEE, 255},
      {u"\x1B[;;m", 4, 255, 255, 255},
      {u"\x1B[1;31;40;1m", 0, 0xEE, 0xEE, 0xEE},  // no 'm' within the first ten characters
      {u"\x1B[1;31", 0, 0xEE, 0xEE, 0xEE},
      {u"[1;31;40m", 0, 0xEE, 0xEE, 0xEE},
      {u"\x1B" u"1;31m", 0, 0xEE, 0xEE, 0xEE},
      {u"", 0, 0xEE, 0xEE, 0xEE},
  };
  for (const EscCase &Case : Cases) {
    SCOPED_TRACE(std::string(Case.Text.begin(), Case.Text.end()));
    // A value no case parses, so an output that still holds it was left alone. With two fields, as
    // in "\x1B[0;37m", the first and last are set and the second is not.
    UINT8 First = 0xEE, Second = 0xEE, Last = 0xEE;
    EXPECT_EQ(ParseEscColor(Case.Text.c_str(), &First, &Second, &Last), Case.Result);
    EXPECT_EQ(First, Case.First);
    // A field that is present but empty gives 255, which keeps it apart from a written 0.
    EXPECT_EQ(Second, Case.Second);
    EXPECT_EQ(Last, Case.Last);
  }
  EXPECT_EQ(ParseEscColor(nullptr, nullptr, nullptr, nullptr), 0u);
}

// State is what the keyboard reports and Pattern what a key binding asks for.
struct ShiftCase {
  UINT32 State, Pattern;
  bool Match;
};

// A pattern holding both bits of a left and right pair accepts either key, while a single bit asks
// for that key alone. With 0x0F, state 0x06 has one key of each pair and matches; 0x02 lacks the
// second pair and fails. Modifiers the pattern does not name also prevent a match.
TEST(HiiStringsShiftStates, BindingsAcceptEitherKeyOfAPairTheyHoldWhole) {
  const UINT32 V = EFI_SHIFT_STATE_VALID;
  const std::vector<ShiftCase> Cases = {
      {V | 0x02, V | 0x03, true},   // left shift against both shifts
      {V | 0x01, V | 0x03, true},
      {V, V | 0x03, false},         // no shift
      {0, V, true},                 // equal apart from the valid bit
      {V | 0x02, 0, false},         // a binding of 0 wants no modifier
      {V | 0x02, V | 0x02, true},
      {V | 0x01, V | 0x02, false},  // one shift key named: only that one
      {V | 0x06, V | 0x0F, true},   // right control and left shift against both pairs
      {V | 0x02, V | 0x0F, false},  // control missing
      {V | 0x12, V | 0x33, true},   // right alt + left shift
      {V | 0x80, V | 0xC0, true},   // left logo against both logos
      {V | 0x81, V | 0xC0, false},  // logo plus an extra shift
      {V | 0x83, V | 0xC3, true},
      {V, V | 0xC0, false},
  };
  for (const ShiftCase &Case : Cases) {
    SCOPED_TRACE(testing::Message() << std::hex << Case.State << " vs " << Case.Pattern);
    // The result is tested against 0, since a match need not be reported as exactly 1.
    EXPECT_EQ(MatchKeyShiftState(Case.State, Case.Pattern) != 0, Case.Match);
  }
}

}  // namespace
