// String packages and package lists written by am4hiibuild, read back through
// the emulated HII String protocol.
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/tools/hiibuild_fixture.h"
#include "tools/hiibuild/PackageList.h"
#include "tools/hiibuild/StringPackage.h"

namespace hiibuildtest {
namespace {

using hiibuild::Bytes;
using hiibuild::StringTable;

// Builds string tables in several languages, turns them into string packages and package lists,
// and checks that the texts come back unchanged. The main path registers a list with the emulated
// HII database and fetches by language and id through the String protocol. Other tests look at the
// package bytes directly, or expect bad ids, texts and damaged lists to be refused.
const EFI_GUID kListGuid = {0x0A1B2C3D, 0x4E5F, 0x6071, {0x82, 0x93, 0xA4, 0xB5, 0xC6, 0xD7, 0xE8, 0xF9}};

// Id 1 holds each language's own name, taken from the constructor, so texts start at 2. Only id 2
// has a translation, and only in French, which leaves the other ids to show the fallback to
// English. The second gap runs from 504 to 0x1233, 4156 ids.
StringTable ThreeLanguages() {
  StringTable t({{"en-US", u"English"}, {"fr-FR", u"Français"}, {"ja-JP", u"日本語"}});
  t.Set(2, u"Enabled");
  t.Translate(2, "fr-FR", u"Activé");
  t.Set(3, u"Disabled");
  t.Set(503, u"Edit Box");        // after a gap of 499 ids
  t.Set(0x1234, u"Far away");     // after a gap of more than 255
  t.Set(0x1235, u"Next to it");
  return t;
}

// The parameter goes to BuildPackages and picks how strings are laid out in blocks. Readers must
// get the same results either way.
class StringPackageTest : public HiiPlatformTest, public ::testing::WithParamInterface<bool> {};

TEST_P(StringPackageTest, EveryLanguageCarriesEveryIdWithEnglishWhereNotTranslated) {
  StringTable t = ThreeLanguages();
  EFI_HII_HANDLE list = Register(hiibuild::PackageList(kListGuid, t.BuildPackages(GetParam())));
  // Register reports a failure without ending the test, so a null handle has to stop it here.
  ASSERT_NE(list, nullptr);
  EFI_HII_STRING_PROTOCOL *s = Hii.String();
  EXPECT_EQ(Languages(s, list), "en-US;fr-FR;ja-JP");

  struct Row {
    const char *Language;
    EFI_STRING_ID Id;
    std::u16string Text;
  };
  const std::vector<Row> rows = {
      {"en-US", 1, u"English"},     {"fr-FR", 1, u"Français"},   {"ja-JP", 1, u"日本語"},
      {"en-US", 2, u"Enabled"},     {"fr-FR", 2, u"Activé"},     {"ja-JP", 2, u"Enabled"},
      {"fr-FR", 3, u"Disabled"},    {"ja-JP", 503, u"Edit Box"}, {"fr-FR", 0x1234, u"Far away"},
      {"en-US", 0x1235, u"Next to it"},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(std::string(r.Language) + " id " + std::to_string(r.Id));
    std::u16string text;
    // Text is filled in only on success, so comparing it after a failure would be pointless.
    ASSERT_EQ(FetchString(s, list, r.Language, r.Id, &text), EFI_SUCCESS);
    EXPECT_EQ(text, r.Text);
  }
  std::u16string text;
  // An unused id in a known language gives a different status from an unknown language, which is
  // checked last.
  EXPECT_EQ(FetchString(s, list, "en-US", 4, &text), EFI_NOT_FOUND);       // inside a skipped run
  EXPECT_EQ(FetchString(s, list, "en-US", 0x1236, &text), EFI_NOT_FOUND);  // past the last string
  EXPECT_EQ(FetchString(s, list, "de-DE", 2, &text), EFI_INVALID_LANGUAGE);
}

// Runs the test once with each layout.
INSTANTIATE_TEST_SUITE_P(OneBlockPerStringAndRuns, StringPackageTest, ::testing::Values(false, true));

TEST(StringPackageWriter, TheHeaderNamesTheLanguageAndItsNameString) {
  hiibuild::StringPackageWriter w("zh-cht", 1);
  w.Set(1, u"繁體中文");
  Bytes p = w.Build();
  // The length is 24 bits, low byte first, and shares its 32-bit word with the type in byte 3.
  size_t length = p[0] | (p[1] << 8) | (p[2] << 16);
  EXPECT_EQ(length, p.size());
  EXPECT_EQ(p[3], 0x04);
  // 4 bytes of package header, 4 of HdrSize, 4 of string offset, 32 of window table and 2 of name
  // id make 46, where the language code starts.
  EXPECT_EQ(p[4] | (p[5] << 8), 46 + 7);  // HdrSize: fixed part + "zh-cht" + NUL
  EXPECT_EQ(p[44] | (p[45] << 8), 1);     // LanguageName
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(&p[46])), "zh-cht");
  EXPECT_EQ(p.back(), hiibuild::kSibtEnd);

  std::string language;
  std::map<EFI_STRING_ID, std::u16string> strings;
  std::string error;
  ASSERT_TRUE(hiibuild::DecodeStringPackage(p.data(), p.size(), &language, &strings, &error)) << error;
  // Throws if the id is missing, which also fails the test.
  EXPECT_EQ(strings.at(1), u"繁體中文");
}

TEST(StringTable, BadTextsAndIdsAreRefused) {
  StringTable t({{"en-US", u"English"}});
  EXPECT_THROW(t.Set(1, u"reserved for the language name"), std::invalid_argument);
  EXPECT_THROW(t.Set(0, u"not an id"), std::invalid_argument);
  EXPECT_THROW(t.Translate(2, "en-US", u"unknown id"), std::invalid_argument);
  // Makes id 2 known, so the next refusal can come only from the language.
  t.Set(2, u"x");
  EXPECT_THROW(t.Translate(2, "de-DE", u"unknown language"), std::invalid_argument);
  // A ';' separates the codes in a language list, so a code can't contain one.
  EXPECT_THROW(StringTable({{"en;US", u"bad code"}}), std::invalid_argument);
  // Equal texts share one id.
  EXPECT_EQ(t.Intern("Auto"), t.Intern("Auto"));
  EXPECT_NE(t.Intern("Auto"), t.Intern("Manual"));
  // Takes the highest 16-bit id. Add must then throw although lower ids are still free, so it
  // doesn't fill gaps.
  t.Set(0xFFFF, u"last");
  EXPECT_THROW(t.Add(std::u16string(u"no id left")), std::length_error);
}

TEST(Utf8ToUcs2, AcceptsTheBasicPlaneAndRefusesEverythingElse) {
  // One, two and three byte sequences, the lengths the Basic Plane needs.
  EXPECT_EQ(hiibuild::Utf8ToUcs2("A\xC3\xA9\xE2\x86\x91"), u"Aé↑");
  EXPECT_EQ(hiibuild::Ucs2ToUtf8(u"Aé↑"), "A\xC3\xA9\xE2\x86\x91");
  // The last entry gives its length because the embedded NUL would otherwise end the string.
  const std::vector<std::string> bad = {
      "\xF0\x9F\x98\x80",  // outside the Basic Multilingual Plane
      "\xC3",              // cut off
      "\xE2\x86",          // cut off
      "\x80",              // stray continuation byte
      "\xC0\xAF",          // overlong
      "\xED\xA0\x80",      // a surrogate
      std::string("a\0b", 3),
  };
  for (const std::string &s : bad) EXPECT_THROW(hiibuild::Utf8ToUcs2(s), std::invalid_argument);
}

TEST_F(HiiPlatformTest, APackageListCarriesItsGuidItsPackagesAndEndAndSplitsBackCheckingEveryLength) {
  StringTable t({{"en-US", u"English"}});
  t.Set(2, u"Main");
  Bytes list = hiibuild::PackageList(kListGuid, {t.BuildPackages()[0]});
  std::string why;
  EXPECT_EQ(emu::HiiServices::ValidatePackageList(list.data(), list.size(), &why), EFI_SUCCESS) << why;

  EFI_GUID guid{};
  std::vector<hiibuild::PackageRef> packages;
  std::string error;
  ASSERT_TRUE(hiibuild::SplitPackageList(list.data(), list.size(), &guid, &packages, &error)) << error;
  EXPECT_EQ(0, std::memcmp(&guid, &kListGuid, sizeof(guid)));
  ASSERT_EQ(packages.size(), 1u);
  EXPECT_EQ(packages[0].Type, 0x04);
  // The list header is a 16-byte GUID and a 4-byte length. The END package adds 4 bytes after the
  // last package.
  EXPECT_EQ(packages[0].Offset, 20u);
  EXPECT_EQ(list.size(), 20u + packages[0].Length + 4u);

  struct Hostile {
    const char *Name;
    Bytes List;
  };
  // Drops END, but the length field still counts it.
  Bytes truncated(list.begin(), list.end() - 4);
  Bytes no_end = truncated;
  UINT32 len = static_cast<UINT32>(no_end.size());
  // Corrects the length at offset 16, so the missing END is the only fault left.
  std::memcpy(no_end.data() + 16, &len, 4);
  Bytes past = list;
  past[20] = 0xFF;
  past[21] = 0xFF;  // first package claims 64 KiB
  Bytes behind_end = list;
  behind_end.push_back(0);
  // Counts the extra byte too, so the refusal must come from data after END and not from a wrong
  // length.
  len = static_cast<UINT32>(behind_end.size());
  std::memcpy(behind_end.data() + 16, &len, 4);
  for (const Hostile &h : std::vector<Hostile>{{"a list cut short", truncated},
                                               {"a list without END", no_end},
                                               {"a package past the list", past},
                                               {"bytes behind END", behind_end}}) {
    SCOPED_TRACE(h.Name);
    EXPECT_FALSE(hiibuild::SplitPackageList(h.List.data(), h.List.size(), nullptr, nullptr, &error));
  }
}

}  // namespace
}  // namespace hiibuildtest
