// The emulated Unicode Collation protocols.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "efi/Guids.h"
#include "emu/misc/UnicodeCollation.h"
#include "tests/common/PlatformTest.h"

namespace {

// Checks the emulated collation protocol purely through its function table. SetUp installs it on
// the platform and looks up the version 2 interface into Uc, so the tests have a non-null pointer
// to call through; a failed lookup stops the test in SetUp. Pattern cases go through Match, while
// comparison, case mapping and FAT name conversion call Uc directly on local buffers.
class CollationTest : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    emu::InstallUnicodeCollation(P(), true);
    ASSERT_EQ(BS()->LocateProtocol(&gEfiUnicodeCollation2ProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Uc)),
              EFI_SUCCESS);
  }
  bool Match(std::u16string String, std::u16string Pattern) {
    return Uc->MetaiMatch(Uc, String.data(), Pattern.data()) != FALSE;
  }
  EFI_UNICODE_COLLATION_PROTOCOL *Uc = nullptr;
};

}  // namespace

TEST_F(CollationTest, BothVersionsAreInstalledWithTheirLanguageCodes) {
  EXPECT_STREQ(Uc->SupportedLanguages, "en");
  EFI_UNICODE_COLLATION_PROTOCOL *V1 = nullptr;
  ASSERT_EQ(BS()->LocateProtocol(&gEfiUnicodeCollationProtocolGuid, nullptr, reinterpret_cast<VOID **>(&V1)),
            EFI_SUCCESS);
  EXPECT_STREQ(V1->SupportedLanguages, "eng");
}

TEST_F(CollationTest, MetaiMatchFollowsStarQuestionMarkAndSetsIgnoringCase) {
  const std::u16string Boot = u"boot[0-9a-f][0-9a-f][0-9a-f][0-9a-f]";
  // The four sets of Boot take exactly four digits, so "Boot00001" with five and "Boot000" with
  // three both fail. In "abcbc" against "*bc" the star must reach past the first "bc", or a
  // trailing "bc" would be left over.
  struct Case {
    const char16_t *String;
    std::u16string Pattern;
    bool Expected;
  } Cases[] = {
      {u"Boot000A", Boot, true},   {u"BOOT00fe", Boot, true},   {u"Boot000G", Boot, false},
      {u"Boot00001", Boot, false}, {u"Boot000", Boot, false},   {u"Key0001", u"Key[0-9a-f][0-9a-f][0-9a-f][0-9a-f]", true},
      {u"", u"*", true},           {u"abc", u"*", true},        {u"abc", u"a*c", true},
      {u"abcbc", u"*bc", true},    {u"aXbXc", u"a*b*c", true},  {u"abc", u"*d", false},
      {u"abc", u"a?c", true},      {u"ac", u"a?c", false},      {u"ABC", u"abc", true},
      {u"\u00E9t\u00E9", u"\u00C9T\u00C9", true},               {u"x", u"[x", false},
      {u"b", u"[abc]", true},      {u"d", u"[abc]", false},     {u"", u"", true},
      {u"a", u"", false},
  };
  for (const Case &C : Cases) {
    EXPECT_EQ(Match(C.String, C.Pattern), C.Expected)
        << std::string(C.Pattern.begin(), C.Pattern.end()) << " on a string of " << std::u16string(C.String).size()
        << " characters";
  }
}

TEST_F(CollationTest, StriCollOrdersIgnoringCaseAndCaseMappingCoversNonAsciiLetters) {
  std::u16string A = u"Setup", B = u"SETUP", C = u"setuq";
  EXPECT_EQ(Uc->StriColl(Uc, A.data(), B.data()), 0);
  EXPECT_LT(Uc->StriColl(Uc, A.data(), C.data()), 0);
  EXPECT_GT(Uc->StriColl(Uc, C.data(), A.data()), 0);
  std::u16string Short = u"Set";
  EXPECT_LT(Uc->StriColl(Uc, Short.data(), A.data()), 0);

  std::u16string Text = u"Abc \u00E9\u0436\u03B1\u0101 \uFF41";
  Uc->StrUpr(Uc, Text.data());
  EXPECT_EQ(Text, u"ABC \u00C9\u0416\u0391\u0100 \uFF21");
  Uc->StrLwr(Uc, Text.data());
  EXPECT_EQ(Text, u"abc \u00E9\u0436\u03B1\u0101 \uFF41");
}

TEST_F(CollationTest, FatNamesConvertBothWaysAndReportLossyCharacters) {
  CHAR8 Fat[12];
  std::u16string Name = u"boot.efi";
  // Filling with 'x' proves that the call writes its own terminator. The dropped dot does not
  // count as a lossy character.
  std::memset(Fat, 'x', sizeof(Fat));
  EXPECT_FALSE(Uc->StrToFat(Uc, Name.data(), sizeof(Fat), Fat));
  EXPECT_STREQ(Fat, "BOOTEFI");

  std::u16string Lossy = u"a+b\u4E2D";
  EXPECT_TRUE(Uc->StrToFat(Uc, Lossy.data(), sizeof(Fat), Fat));
  EXPECT_STREQ(Fat, "A_B_");

  // FatSize bounds the output.
  std::u16string Long = u"ABCDEFGHIJKL";
  // Four bytes leave no room for a terminator, hence memcmp instead of a string compare.
  CHAR8 Four[4];
  EXPECT_FALSE(Uc->StrToFat(Uc, Long.data(), sizeof(Four), Four));
  EXPECT_EQ(std::memcmp(Four, "ABCD", 4), 0);

  CHAR8 Source[] = {'R', 'E', 'A', 'D', 'M', 'E', 0, 'Z'};
  CHAR16 Back[16];
  Uc->FatToStr(Uc, sizeof(Source), Source, Back);
  EXPECT_EQ(std::u16string(Back), u"README");
  // Back still holds "README", so reading "REA" shows that a terminator was written at index 3.
  Uc->FatToStr(Uc, 3, Source, Back);
  EXPECT_EQ(std::u16string(Back), u"REA");
}
