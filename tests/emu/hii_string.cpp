// The emulated HII String protocol over real string packages.
#include <cstdio>
#include <cstring>

#include "emu/hii/HiiPackageList.h"
#include "tests/emu/hii_fixtures.h"

namespace hiitest {
namespace {

// Checks reading, adding and changing the strings of an HII package list, language by language,
// through the String protocol. SetUp registers a small list in two languages and keeps its handle;
// the tests call the protocol on it and compare texts, sizes and status codes. Tests that edit
// also export the list, because the exported bytes show whether a change reached the packages or a
// refusal left them untouched. The later tests fill a package up to its length limit and measure
// it in the export. One test skips the fixture and works on the package model directly.
class HiiStringTest : public HiiTest {
 protected:
  void SetUp() override {
    HiiTest::SetUp();
    // The gaps carry meaning: id 4 exists in neither language and id 5 only in en-US, so the
    // highest id of the list is 5 while fr-FR ends at 3. The error cases and the ids expected from
    // NewString depend on this.
    Bytes L = List(G(1), {StringPackage("en-US", {{1, u"English"}, {2, u"Main"}, {3, u"Exit"}, {5, u"Only English"}}),
                          StringPackage("fr-FR", {{1, u"Fran\u00e7ais"}, {2, u"Principal"}, {3, u"Sortie"}})});
    // A fatal failure in SetUp makes googletest skip the test body, so no test runs with a null
    // Handle.
    ASSERT_EQ(NewList(L, nullptr, &Handle), EFI_SUCCESS);
  }
  // The check inside is EXPECT because googletest's fatal ASSERT only works in functions returning
  // void. The zeroed buffer makes the result an empty string when the call writes nothing.
  std::string Languages() {
    CHAR8 Buffer[128] = {};
    UINTN Size = sizeof(Buffer);
    EXPECT_EQ(Str()->GetLanguages(Str(), Handle, Buffer, &Size), EFI_SUCCESS);
    return Buffer;
  }
  // Tests that reload an export store the new handle here, so their later reads go to the reloaded
  // list.
  EFI_HII_HANDLE Handle = nullptr;
};

TEST_F(HiiStringTest, GetStringReturnsTheTextOfTheLanguageMatchedIgnoringCase) {
  EXPECT_EQ(Get(Handle, "en-US", 2), u"Main");
  EXPECT_EQ(Get(Handle, "fr-FR", 2), u"Principal");
  // Language codes compare without regard to case, so FR-fr finds the fr-FR package.
  EXPECT_EQ(Get(Handle, "FR-fr", 3), u"Sortie");
}

TEST_F(HiiStringTest, GetStringReportsTheSizeWithTheTerminatorWhenTheBufferIsTooSmall) {
  // With Size 0 a null buffer is a legal size query. The answer is in bytes: (4 characters + 1
  // terminator) * 2 = 10.
  UINTN Size = 0;
  EXPECT_EQ(Str()->GetString(Str(), "en-US", Handle, 2, nullptr, &Size, nullptr), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Size, 10u);  // "Main" and its terminator
  CHAR16 Buffer[5];
  // Eight bytes hold the four letters but not the terminator, so this must still fail. The failing
  // call raises Size to 10, and the next call succeeds only because it reuses that value.
  Size = 8;
  EXPECT_EQ(Str()->GetString(Str(), "en-US", Handle, 2, Buffer, &Size, nullptr), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Size, 10u);
  EXPECT_EQ(Str()->GetString(Str(), "en-US", Handle, 2, Buffer, &Size, nullptr), EFI_SUCCESS);
  EXPECT_EQ(std::u16string(Buffer), u"Main");
}

TEST_F(HiiStringTest, GetStringErrorsFollowTheRules) {
  CHAR16 Buffer[32];
  UINTN Size = sizeof(Buffer);
  EFI_HII_HANDLE Unknown = reinterpret_cast<EFI_HII_HANDLE>(0x1234);
  // The table also fixes which error wins. Id 5 exists in en-US only, so asking for it in fr-FR
  // blames the language, while id 99 exists nowhere and gives EFI_NOT_FOUND even though de-DE has
  // no package. A prefix such as "en" does not match en-US.
  struct Case {
    const char *What;
    const CHAR8 *Language;
    EFI_HII_HANDLE List;
    EFI_STRING_ID Id;
    EFI_STATUS Want;
  } Cases[] = {
      {"string only in another language", "fr-FR", Handle, 5, EFI_INVALID_LANGUAGE},
      {"language without a package", "de-DE", Handle, 2, EFI_INVALID_LANGUAGE},
      {"id without a string in any language", "en-US", Handle, 4, EFI_NOT_FOUND},
      {"id past every string", "de-DE", Handle, 99, EFI_NOT_FOUND},
      {"unknown package list", "en-US", Unknown, 2, EFI_NOT_FOUND},
      {"id 0", "en-US", Handle, 0, EFI_INVALID_PARAMETER},
      {"no language", nullptr, Handle, 2, EFI_INVALID_PARAMETER},
      {"no package list", "en-US", nullptr, 2, EFI_INVALID_PARAMETER},
      {"prefix of a language", "en", Handle, 2, EFI_INVALID_LANGUAGE},
  };
  for (auto &C : Cases) {
    // Size is both input and output, so it is set again for each case; otherwise one call could
    // change what the next one sees.
    Size = sizeof(Buffer);
    EXPECT_EQ(Str()->GetString(Str(), C.Language, C.List, C.Id, Buffer, &Size, nullptr), C.Want) << C.What;
  }
  EXPECT_EQ(Str()->GetString(Str(), "en-US", Handle, 2, Buffer, nullptr, nullptr), EFI_INVALID_PARAMETER);
  // A null buffer with a nonzero Size is a contradiction and an invalid parameter, unlike the size
  // query with Size 0.
  Size = 4;
  EXPECT_EQ(Str()->GetString(Str(), "en-US", Handle, 2, nullptr, &Size, nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(HiiStringTest, EveryKindOfStringBlockIsDecoded) {
  // The blocks are laid out by hand. Ids are not stored: they count up from 1 as string and skip
  // blocks pass, so inserting or removing a block shifts the ids after it. The numbers in the
  // trailing comments follow that count.
  Bytes B;
  B.push_back(EFI_HII_SIBT_EXT2);  // font 3, then a UCS-2 string in it
  B.push_back(EFI_HII_SIBT_FONT);
  // The length covers the whole block: 4 bytes of header, 1 for the font id, 2 for the size, 4 for
  // the style and 10 for "Sans" with its terminator, 21 in all.
  Put16(&B, 4 + 1 + 2 + 4 + 2 * 5);
  B.push_back(3);
  Put16(&B, 19);
  Put32(&B, EFI_HII_FONT_STYLE_BOLD);
  PutUcs2(&B, u"Sans");
  B.push_back(EFI_HII_SIBT_STRING_UCS2_FONT);  // 1
  B.push_back(3);
  PutUcs2(&B, u"Bold");
  // The byte 0xE9 decodes to U+00E9, while the tag byte 0x05 comes out as the replacement
  // character U+FFFD.
  B.insert(B.end(), {EFI_HII_SIBT_STRING_SCSU, 'O', 'K', 0xE9, 0x05, 0});  // 2: ASCII, Latin-1, a tag
  B.insert(B.end(), {EFI_HII_SIBT_STRINGS_SCSU, 2, 0, 'a', 0, 'b', 0});  // 3, 4
  B.insert(B.end(), {EFI_HII_SIBT_SKIP1, 2});                            // 5, 6 absent
  // The third byte, 5, is the length of the whole block, which lets a decoder step over a type it
  // does not know. The block uses up no id, so the next string is still 7.
  B.insert(B.end(), {EFI_HII_SIBT_EXT1, 0x77, 5, 9, 9});                 // unknown extension: skipped
  B.insert(B.end(), {EFI_HII_SIBT_STRINGS_UCS2, 2, 0});                  // 7, 8
  PutUcs2(&B, u"seven");
  PutUcs2(&B, u"eight");
  B.insert(B.end(), {EFI_HII_SIBT_DUPLICATE, 7, 0});  // 9 = 7
  // The count is little-endian, so 0x00, 0x01 means 256 ids, from 10 to 265.
  B.insert(B.end(), {EFI_HII_SIBT_SKIP2, 0x00, 0x01});  // 10 .. 265 absent
  B.push_back(EFI_HII_SIBT_STRING_UCS2);                // 266
  PutUcs2(&B, u"far");
  B.push_back(EFI_HII_SIBT_END);
  EFI_HII_HANDLE H;
  ASSERT_EQ(NewList(List(G(2), {StringPackageRaw("de-DE", B)}), nullptr, &H), EFI_SUCCESS);

  EXPECT_EQ(Get(H, "de-DE", 1), u"Bold");
  EXPECT_EQ(Get(H, "de-DE", 2), u"OK\u00e9\ufffd");
  EXPECT_EQ(Get(H, "de-DE", 3), u"a");
  EXPECT_EQ(Get(H, "de-DE", 4), u"b");
  EFI_STATUS Status;
  // Id 5 lies in a skipped range. It counts as absent, not as an empty string, so the status has
  // to be read.
  Get(H, "de-DE", 5, &Status);
  EXPECT_EQ(Status, EFI_NOT_FOUND);
  EXPECT_EQ(Get(H, "de-DE", 7), u"seven");
  EXPECT_EQ(Get(H, "de-DE", 8), u"eight");
  EXPECT_EQ(Get(H, "de-DE", 9), u"seven");
  Get(H, "de-DE", 10, &Status);
  EXPECT_EQ(Status, EFI_NOT_FOUND);
  EXPECT_EQ(Get(H, "de-DE", 266), u"far");

  // The string in a font comes with its font, in a pool block the caller frees.
  CHAR16 Buffer[16];
  UINTN Size = sizeof(Buffer);
  EFI_FONT_INFO *Font = nullptr;
  ASSERT_EQ(Str()->GetString(Str(), "de-DE", H, 1, Buffer, &Size, &Font), EFI_SUCCESS);
  ASSERT_NE(Font, nullptr);
  EXPECT_EQ(Font->FontSize, 19);
  EXPECT_EQ(Font->FontStyle, (UINT32)EFI_HII_FONT_STYLE_BOLD);
  EXPECT_EQ(std::u16string(Font->FontName), u"Sans");
  BS()->FreePool(Font);
  Size = sizeof(Buffer);
  // Font still holds the freed pointer here. String 7 has no font, and the check for null shows
  // that the call overwrites the pointer instead of leaving it alone.
  ASSERT_EQ(Str()->GetString(Str(), "de-DE", H, 7, Buffer, &Size, &Font), EFI_SUCCESS);
  EXPECT_EQ(Font, nullptr);
}

TEST_F(HiiStringTest, NewStringTakesAnIdAboveEveryLanguageAndIsValidInAllOfThem) {
  EFI_STRING_ID Id = 0;
  CHAR16 Text[] = u"Overclocking";
  ASSERT_EQ(Str()->NewString(Str(), Handle, &Id, "fr-FR", nullptr, Text, nullptr), EFI_SUCCESS);
  // A new id is one above the highest id used in any language, here 5 + 1.
  EXPECT_EQ(Id, 6);  // above en-US's 5, although fr-FR ends at 3
  EXPECT_EQ(Get(Handle, "fr-FR", Id), u"Overclocking");
  EFI_STATUS Status;
  // The other languages get an empty string at the new id, so reading it succeeds instead of
  // reporting a missing string.
  EXPECT_EQ(Get(Handle, "en-US", Id, &Status), u"");
  EXPECT_EQ(Status, EFI_SUCCESS);

  // The export carries the change: a fresh database reads the same strings back.
  Bytes Exported = Export(Handle);
  EXPECT_EQ(emu::HiiServices::ValidatePackageList(Exported.data(), Exported.size()), EFI_SUCCESS);
  ASSERT_EQ(Db()->RemovePackageList(Db(), Handle), EFI_SUCCESS);
  // Handle now names a list built only from the exported bytes, so the reads below prove what was
  // written out, not what was held in memory.
  ASSERT_EQ(NewList(Exported, nullptr, &Handle), EFI_SUCCESS);
  EXPECT_EQ(Get(Handle, "fr-FR", 6), u"Overclocking");
  EXPECT_EQ(Get(Handle, "en-US", 5), u"Only English");
  EXPECT_EQ(Get(Handle, "fr-FR", 1), u"Fran\u00e7ais");
}

TEST_F(HiiStringTest, NewStringInANewLanguageAddsItsPackageWithTheLanguageName) {
  EFI_STRING_ID Id = 0;
  CHAR16 Name[] = u"Deutsch";
  CHAR16 Text[] = u"Beenden";
  ASSERT_EQ(Str()->NewString(Str(), Handle, &Id, "de-DE", Name, Text, nullptr), EFI_SUCCESS);
  // Adding a language takes two ids in one call: first the name, then the text. The id handed back
  // is the text's.
  EXPECT_EQ(Id, 7);  // 6 holds the language's name
  EXPECT_EQ(Get(Handle, "de-DE", 6), u"Deutsch");
  EXPECT_EQ(Get(Handle, "de-DE", 7), u"Beenden");
  EXPECT_EQ(Get(Handle, "en-US", 7), u"");
  EXPECT_EQ(Languages(), "en-US;fr-FR;de-DE");
}

TEST_F(HiiStringTest, SetStringChangesOneLanguageAndRefusesUnknownIdsAndLanguages) {
  CHAR16 Text[] = u"Quitter";
  ASSERT_EQ(Str()->SetString(Str(), Handle, 3, "fr-FR", Text, nullptr), EFI_SUCCESS);
  EXPECT_EQ(Get(Handle, "fr-FR", 3), u"Quitter");
  EXPECT_EQ(Get(Handle, "en-US", 3), u"Exit");
  // Id 5 exists in en-US only. SetString answers EFI_NOT_FOUND for that and for a language without
  // a package, where GetString answers EFI_INVALID_LANGUAGE.
  EXPECT_EQ(Str()->SetString(Str(), Handle, 5, "fr-FR", Text, nullptr), EFI_NOT_FOUND);
  EXPECT_EQ(Str()->SetString(Str(), Handle, 3, "de-DE", Text, nullptr), EFI_NOT_FOUND);
  EXPECT_EQ(Str()->SetString(Str(), Handle, 0, "fr-FR", Text, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Str()->SetString(Str(), Handle, 3, "fr-FR", nullptr, nullptr), EFI_INVALID_PARAMETER);
  // The export holds the new text.
  Bytes Exported = Export(Handle);
  ASSERT_EQ(Db()->RemovePackageList(Db(), Handle), EFI_SUCCESS);
  ASSERT_EQ(NewList(Exported, nullptr, &Handle), EFI_SUCCESS);
  EXPECT_EQ(Get(Handle, "fr-FR", 3), u"Quitter");
}

// Strings are edited in place; an edit that would take a package past the 24-bit package
// length is refused whole and leaves every language as it was.
TEST_F(HiiStringTest, AnEditThatWouldOverflowAPackageIsRefusedAndChangesNothing) {
  // With the last unit turned into the terminator, the string takes exactly 2^20 * 2 bytes, which
  // is 2 MiB.
  std::u16string Big(1u << 20, u'x');
  Big.back() = 0;  // the terminator inside the limit of one string
  EFI_STATUS Status = EFI_SUCCESS;
  EFI_STRING_ID Id = 0;
  int Added = 0;
  Bytes Before;
  // The bound of 16 only stops the loop if no refusal ever comes. Before is taken ahead of each
  // attempt, so after the break it holds the state just before the refused call.
  while (Added < 16) {
    Before = Export(Handle);
    Status = Str()->NewString(Str(), Handle, &Id, "en-US", nullptr, Big.data(), nullptr);
    if (Status != EFI_SUCCESS) break;
    Added++;
  }
  EXPECT_EQ(Status, EFI_OUT_OF_RESOURCES);
  // Seven strings take 14 MiB. An eighth would reach 16 MiB, or 16777216 bytes, one more than the
  // 24-bit maximum of 16777215 even before headers and the older strings.
  EXPECT_EQ(Added, 7);  // eight strings of 2 MiB do not fit 16 MiB
  EXPECT_EQ(Export(Handle), Before) << "the refused string left nothing in any language";
  EFI_STATUS Got;
  // This is id 13, the one the refused string would have taken. EFI_NOT_FOUND means that it exists
  // in no language, so no empty placeholder stayed behind either.
  Get(Handle, "fr-FR", (EFI_STRING_ID)(5 + Added + 1), &Got);
  EXPECT_EQ(Got, EFI_NOT_FOUND);
  // A change of an existing string that would not fit is refused the same way.
  std::u16string Longer(1u << 20, u'y');
  Longer.back() = 0;
  CHAR16 Short[] = u"S";
  // The short text goes in first so that the refused change must keep the latest text, "S", and
  // not fall back to the "Main" the list was loaded with.
  ASSERT_EQ(Str()->SetString(Str(), Handle, 2, "en-US", Short, nullptr), EFI_SUCCESS);
  Before = Export(Handle);
  EXPECT_EQ(Str()->SetString(Str(), Handle, 2, "en-US", Longer.data(), nullptr), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(Get(Handle, "en-US", 2), u"S");
  EXPECT_EQ(Export(Handle), Before);
}

// The length of the string package of Language in an exported list, 0 when there is none.
size_t ExportedStringPackageLength(const Bytes &List, const std::string &Language) {
  size_t Pos = sizeof(EFI_HII_PACKAGE_LIST_HEADER);
  while (Pos + 4 <= List.size()) {
    size_t Length = emu::hii::PackageLength(&List[Pos]);
    // A length below the 4-byte package header could leave Pos where it is and loop forever, and
    // one past the end would read outside the list.
    if (Length < 4 || Pos + Length > List.size()) return 0;
    if (List[Pos + 3] == EFI_HII_PACKAGE_STRINGS && Length > sizeof(EFI_HII_STRING_PACKAGE_HDR) &&
        std::string(reinterpret_cast<const char *>(&List[Pos + sizeof(EFI_HII_STRING_PACKAGE_HDR)])) == Language)
      return Length;
    Pos += Length;
  }
  return 0;
}

// Edit after edit, the fit is judged to the byte: a package filled to the 24-bit length
// takes a string that lands exactly on it and refuses one character more. fr-FR has no ids
// 4 and 5, so its first new string also brings a skip block.
TEST_F(HiiStringTest, ThePackageLimitIsJudgedToTheByteAcrossEdits) {
  std::u16string Big(1u << 20, u'x');
  Big.back() = 0;
  EFI_STRING_ID Id = 0;
  // Seven strings of 2 MiB leave less than 2 MiB free, so one more string can fill the package to
  // its limit.
  for (int Added = 0; Added < 7; Added++) {
    ASSERT_EQ(Str()->NewString(Str(), Handle, &Id, "fr-FR", nullptr, Big.data(), nullptr), EFI_SUCCESS) << Added;
  }
  CHAR16 Short[] = u"Sortie!";
  ASSERT_EQ(Str()->SetString(Str(), Handle, 3, "fr-FR", Short, nullptr), EFI_SUCCESS);
  // A string given a font brings the package's first font block.
  alignas(EFI_FONT_INFO) UINT8 FontBytes[sizeof(EFI_FONT_INFO) + 16] = {};
  auto *Font = reinterpret_cast<EFI_FONT_INFO *>(FontBytes);
  Font->FontSize = 19;
  std::memcpy(Font->FontName, u"Sans", sizeof(u"Sans"));
  ASSERT_EQ(Str()->SetString(Str(), Handle, 2, "fr-FR", Short, Font), EFI_SUCCESS);
  size_t Length = ExportedStringPackageLength(Export(Handle), "fr-FR");
  ASSERT_GT(Length, size_t(7) << 21);
  size_t Room = 0xFFFFFF - Length;
  // A new string at the next id takes its block type, its characters and its terminator.
  size_t Chars = (Room - 1) / 2 - 1;
  // Chars solves 1 + 2 * (Chars + 1) <= Room. With Room 100 it is 48, using 99 bytes and leaving
  // one; with Room 101 it is 49 and nothing is left. This check keeps the string that should fit
  // no longer than Big, which was accepted above.
  ASSERT_LT(Chars, Big.size());
  std::u16string Last(Chars + 2, u'z');
  // The terminator sits one place late, which makes the string Chars + 1 characters long. That
  // needs two more bytes, and at most one is free.
  Last[Chars + 1] = 0;
  Bytes Before = Export(Handle);
  EXPECT_EQ(Str()->NewString(Str(), Handle, &Id, "fr-FR", nullptr, Last.data(), nullptr), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(Export(Handle), Before);
  // Moving the terminator forward by one shortens the string to exactly Chars characters.
  Last[Chars] = 0;
  ASSERT_EQ(Str()->NewString(Str(), Handle, &Id, "fr-FR", nullptr, Last.data(), nullptr), EFI_SUCCESS);
  Bytes After = Export(Handle);
  // Characters take two bytes, so an odd remainder leaves one byte unused: the package ends at the
  // limit or one byte below it.
  EXPECT_EQ(ExportedStringPackageLength(After, "fr-FR"), 0xFFFFFF - (Room - 1) % 2);
  EXPECT_EQ(emu::HiiServices::ValidatePackageList(After.data(), After.size()), EFI_SUCCESS);
  EXPECT_EQ(Get(Handle, "fr-FR", 3), u"Sortie!");
  EXPECT_EQ(Get(Handle, "fr-FR", 2), u"Sortie!");
}

// The size an edit is checked against is the length the package is written out with.
TEST(HiiStringPackageModel, TheCheckedSizeIsTheWrittenSize) {
  emu::hii::StringPackage P;
  P.Language = "en-US;fr-FR";
  // The first font gets id 0, the id that string 3 refers to below.
  EXPECT_EQ(P.FontIdFor(19, 0, u"Sans"), 0);
  // The ids are chosen for the gaps between them: one missing id before 3, 696 before 700, and
  // 64834 before 0xFFFF. Each gap has to be counted in the size as well as written.
  P.Strings[1].Text = u"One";
  P.Strings[3].Text = u"Three";  // SKIP1
  P.Strings[3].FontId = 0;
  P.Strings[700].Text = u"Far";  // SKIP2
  P.Strings[0xFFFF].Text = u"";  // SKIP2 steps
  std::vector<UINT8> Written;
  ASSERT_TRUE(P.Serialize(&Written));
  EXPECT_EQ(P.SerializedSize(), Written.size());
}

TEST_F(HiiStringTest, GetLanguagesListsThePrimaryLanguagesAndReportsTheSizeItNeeds) {
  EXPECT_EQ(Languages(), "en-US;fr-FR");
  UINTN Size = 0;
  EXPECT_EQ(Str()->GetLanguages(Str(), Handle, nullptr, &Size), EFI_BUFFER_TOO_SMALL);
  // "en-US;fr-FR" has 11 characters, and the terminator makes 12.
  EXPECT_EQ(Size, 12u);
  EXPECT_EQ(Str()->GetLanguages(Str(), Handle, nullptr, nullptr), EFI_INVALID_PARAMETER);
  CHAR8 Buffer[16];
  Size = sizeof(Buffer);
  EXPECT_EQ(Str()->GetLanguages(Str(), reinterpret_cast<EFI_HII_HANDLE>(0x99), Buffer, &Size), EFI_NOT_FOUND);
}

TEST_F(HiiStringTest, GetSecondaryLanguagesReturnsTheCodesAfterThePrimaryOne) {
  EFI_HII_HANDLE H;
  ASSERT_EQ(NewList(List(G(3), {StringPackage("en-US;en-GB;en-AU", {{1, u"English"}})}), nullptr, &H), EFI_SUCCESS);
  CHAR8 Buffer[32];
  UINTN Size = sizeof(Buffer);
  // The primary code matches without regard to case here too, and Size comes back as the bytes
  // used: 11 characters and a terminator.
  ASSERT_EQ(Str()->GetSecondaryLanguages(Str(), H, "en-us", Buffer, &Size), EFI_SUCCESS);
  EXPECT_STREQ(Buffer, "en-GB;en-AU");
  EXPECT_EQ(Size, 12u);
  Size = 3;
  EXPECT_EQ(Str()->GetSecondaryLanguages(Str(), H, "en-US", Buffer, &Size), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Size, 12u);
  Size = sizeof(Buffer);
  // Only the first code of a package selects it, so a secondary code is refused as a language.
  EXPECT_EQ(Str()->GetSecondaryLanguages(Str(), H, "en-GB", Buffer, &Size), EFI_INVALID_LANGUAGE);
  EXPECT_EQ(Get(H, "en-US", 1), u"English");
  // The primary alone names the package.
  Size = sizeof(Buffer);
  ASSERT_EQ(Str()->GetLanguages(Str(), H, Buffer, &Size), EFI_SUCCESS);
  EXPECT_STREQ(Buffer, "en-US");
}


TEST_F(HiiStringTest, EachStringCallIsLoggedWithItsHandleIdAndLanguage) {
  struct Case {
    EFI_HII_HANDLE List;
    // The second and third cases name no list of this database. Failed calls must be logged as
    // well, which is why the result of GetString is ignored.
    EFI_STRING_ID Id;
  } Cases[] = {{Handle, 2}, {nullptr, 0}, {reinterpret_cast<EFI_HII_HANDLE>(0xABCDEF0123ULL), 65535}};
  for (const Case &C : Cases) {
    CHAR16 Buffer[32];
    UINTN Size = sizeof(Buffer);
    (void)Str()->GetString(Str(), "en-US", C.List, C.Id, Buffer, &Size, nullptr);
    char Want[96];
    // The # flag of printf adds 0x only to nonzero values, so the null handle is expected as
    // "handle=0".
    std::snprintf(Want, sizeof(Want), "handle=%#llx id=%u lang=en-US", (unsigned long long)(uintptr_t)C.List,
                  (unsigned)C.Id);
    ASSERT_FALSE(Hii.Calls().empty());
    EXPECT_EQ(Hii.Calls().back().Member, "GetString");
    EXPECT_EQ(Hii.Calls().back().Detail, Want);
  }
  (void)Languages();
  char Want[64];
  // GetLanguages takes no string id, so its log entry carries id 0 and puts the returned languages
  // after the arrow.
  std::snprintf(Want, sizeof(Want), "handle=%#llx id=0 -> en-US;fr-FR", (unsigned long long)(uintptr_t)Handle);
  EXPECT_EQ(Hii.Calls().back().Detail, Want);
}

}  // namespace
}  // namespace hiitest
