// Language selection and the HII string fetches, against a small fake HII String protocol.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "efi/Guids.h"
#include "efi/Protocol/HiiString.h"
#include "emu/Platform.h"
#include "emu/VariableStore.h"
#include "setup_model/HelperLib.h"
#include "tests/setup_model/HelperTestSupport.h"

namespace {

using HelperLanguage = HelperTest;

// Candidates are tried in order, and the first that matches any entry decides. An entry matches
// wholly when it begins with the candidate, so "fr" picks "fr-FR". Failing that, the part before
// '-' is compared and the last such entry wins: "en-US" against "en-GB;fr-FR;en-AU" gives "en-AU".
// Empty candidates and empty entries are skipped.
TEST_F(HelperLanguage, SelectBestLanguageFollowsTheCandidateAndEntryRules) {
  struct Case {
    const char *Supported;
    // At most the first two are passed on, so a third in a row would be ignored.
    std::vector<const char *> Candidates;
    const char *Expected;  // nullptr: no choice
  } Cases[] = {
      {"en-US;fr-FR", {"fr"}, "fr-FR"},
      {"en;en-US", {"en-US"}, "en-US"},
      {"de-DE", {"en-US"}, nullptr},
      {"en-US;fr-FR", {"fr-FR", "en-US"}, "fr-FR"},
      {"de-DE;en-US", {"ja-JP", "en-US"}, "en-US"},
      // The primary part decides when no entry has the whole candidate; a later one wins.
      {"en-GB;fr-FR;en-AU", {"en-US"}, "en-AU"},
      {"en-US;en", {"en-GB"}, "en"},
      // A whole-candidate match ends the scan at once.
      {"en-US;en", {"en"}, "en-US"},
      // A candidate counts up to its first ';' (a language list as candidate).
      {"zh-CN;fr-FR", {"fr-FR;zh-CN"}, "fr-FR"},
      {"fr-FR", {"", "fr"}, "fr-FR"},
      {"", {"en-US"}, nullptr},
      {"eng;en", {"en-US"}, "en"},
      {";;en-US;", {"en-US"}, "en-US"},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Supported);
    const char *A = C.Candidates.size() > 0 ? C.Candidates[0] : nullptr;
    const char *B = C.Candidates.size() > 1 ? C.Candidates[1] : nullptr;
    // The candidates are variadic and end at the first null pointer. The cast matters because a
    // bare null constant might be passed as an int, narrower than the pointer that is read. With
    // one candidate, B is already the end.
    CHAR8 *Best = SelectBestLanguage(C.Supported, A, B, static_cast<const CHAR8 *>(nullptr));
    if (C.Expected == nullptr) {
      EXPECT_EQ(Best, nullptr);
    } else {
      ASSERT_NE(Best, nullptr);
      EXPECT_STREQ(Best, C.Expected);
    }
    // The choice comes back as memory the caller must free. Rows without a choice pass a null
    // here.
    FreeAndNull(reinterpret_cast<VOID **>(&Best));
  }
  EXPECT_EQ(SelectBestLanguage(nullptr, "en", static_cast<const CHAR8 *>(nullptr)), nullptr);
}

// A fake HII String protocol: one package list with strings per language.
struct FakeHiiString {
  EFI_HII_STRING_PROTOCOL Protocol{};
  std::string Languages;
  std::map<std::string, std::map<EFI_STRING_ID, std::u16string>> Strings;
  // Languages in the order GetString was asked for them, refused ones included, so a test can
  // check the fallback path as well as the text.
  std::vector<std::string> Asked;
  // An error here makes GetLanguages fail for kHandle while GetString keeps working.
  EFI_STATUS LanguagesStatus = EFI_SUCCESS;
};
// The protocol functions are plain function pointers, so they reach the current test's data
// through this pointer. SetUp sets it and TearDown clears it.
FakeHiiString *gFake = nullptr;
// A mere tag: the fakes compare it and never follow it, so another number serves as an unknown
// handle.
EFI_HII_HANDLE const kHandle = reinterpret_cast<EFI_HII_HANDLE>(0x1000);

// Follows the usual two-step size contract: a small buffer gets the needed byte count and stays
// unwritten. A missing language and a missing string give the same status, so a caller handles
// both by trying another language.
EFI_STATUS EFIAPI FakeGetString(const EFI_HII_STRING_PROTOCOL *, const CHAR8 *Language, EFI_HII_HANDLE Handle,
                                EFI_STRING_ID Id, EFI_STRING String, UINTN *Size, EFI_FONT_INFO **) {
  gFake->Asked.push_back(Language);
  if (Handle != kHandle) {
    return EFI_NOT_FOUND;
  }
  auto Lang = gFake->Strings.find(Language);
  if (Lang == gFake->Strings.end()) {
    return EFI_INVALID_LANGUAGE;
  }
  auto Text = Lang->second.find(Id);
  if (Text == Lang->second.end()) {
    return EFI_INVALID_LANGUAGE;
  }
  // In bytes with the terminator, so "Main" needs 10.
  UINTN Needed = (Text->second.size() + 1) * sizeof(CHAR16);
  if (*Size < Needed) {
    *Size = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  std::copy(Text->second.c_str(), Text->second.c_str() + Text->second.size() + 1, String);
  *Size = Needed;
  return EFI_SUCCESS;
}

// Uses the same size contract as FakeGetString, but the list is CHAR8 text, so bytes and
// characters are the same number.
EFI_STATUS EFIAPI FakeGetLanguages(const EFI_HII_STRING_PROTOCOL *, EFI_HII_HANDLE Handle, CHAR8 *Languages,
                                   UINTN *Size) {
  if (Handle != kHandle) {
    return EFI_NOT_FOUND;
  }
  if (EFI_ERROR(gFake->LanguagesStatus)) {
    return gFake->LanguagesStatus;
  }
  UINTN Needed = gFake->Languages.size() + 1;
  if (*Size < Needed) {
    *Size = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  std::copy(gFake->Languages.c_str(), gFake->Languages.c_str() + Needed, Languages);
  *Size = Needed;
  return EFI_SUCCESS;
}

class HelperHiiString : public HelperTest {
 protected:
  void SetUp() override {
    HelperTest::SetUp();
    Fake.Protocol.GetString = FakeGetString;
    Fake.Protocol.GetLanguages = FakeGetLanguages;
    Fake.Languages = "en-US;fr-FR;de-DE";
    // The gaps are deliberate test data: string 2 is missing in French and string 3 exists in
    // German alone, which forces fallbacks of different lengths.
    Fake.Strings["en-US"] = {{1, u"Main"}, {2, u"Exit"}};
    Fake.Strings["fr-FR"] = {{1, u"Principal"}};
    Fake.Strings["de-DE"] = {{1, u"Haupt"}, {2, u"Ende"}, {3, u"Nur deutsch"}};
    gFake = &Fake;
  }
  void TearDown() override {
    // The base goes first, so gFake is still valid if its tear-down calls into the fakes.
    HelperTest::TearDown();
    gFake = nullptr;
  }
  // Kept out of SetUp so that a test can first see the behaviour without the protocol.
  void Install() { P().InstallProtocol(nullptr, gEfiHiiStringProtocolGuid, &Fake.Protocol); }
  void SetPlatformLanguage(const std::string &Language) {
    std::vector<UINT8> Bytes(Language.begin(), Language.end());
    // The variable holds the language as text with its null.
    Bytes.push_back(0);
    P().Variables().Set(u"PlatformLang", gEfiGlobalVariableGuid, 7, Bytes);
  }
  // Checks the status and gives back text only when success was expected, because the buffer has
  // no defined content after a failure.
  std::string Fetch(EFI_STRING_ID Id, EFI_STATUS Expected = EFI_SUCCESS) {
    CHAR16 Buffer[64];
    UINTN Size = sizeof(Buffer);
    EXPECT_EQ(FetchHiiStringBest(kHandle, Id, Buffer, &Size), Expected);
    return Expected == EFI_SUCCESS ? Narrow(Buffer) : std::string();
  }

  FakeHiiString Fake;
};

TEST_F(HelperHiiString, FetchesTheHandlesLanguageListAsText) {
  Install();
  CHAR8 *Languages = FetchHiiLanguages(kHandle);
  ASSERT_NE(Languages, nullptr);
  EXPECT_STREQ(Languages, "en-US;fr-FR;de-DE");
  FreeAndNull(reinterpret_cast<VOID **>(&Languages));
  // A handle the protocol does not know gives null, as does a failed allocation below, so callers
  // have one result to test.
  EXPECT_EQ(FetchHiiLanguages(reinterpret_cast<EFI_HII_HANDLE>(0x2000)), nullptr);
  P().FailAllocationNumber(1);
  EXPECT_EQ(FetchHiiLanguages(kHandle), nullptr);
}

TEST_F(HelperHiiString, BestFetchFollowsThePlatformLanguageAndFallsBackThroughTheList) {
  Install();
  EXPECT_EQ(Fetch(1), "Main") << "PlatformLang absent: en-US";
  SetPlatformLanguage("fr-FR");
  EXPECT_EQ(Fetch(1), "Principal") << "the platform language is read again on every fetch";
  // Missing in French: the handle's languages in order, the first that has it.
  Fake.Asked.clear();
  // The fake has no French string 2, so one refused request comes before the English one.
  EXPECT_EQ(Fetch(2), "Exit");
  EXPECT_EQ(Fake.Asked, (std::vector<std::string>{"fr-FR", "en-US"}));
  // Neither French nor English has string 3, so the search has to reach the last list entry.
  EXPECT_EQ(Fetch(3), "Nur deutsch");
  // A platform language the handle lacks: en-US.
  SetPlatformLanguage("ja-JP");
  EXPECT_EQ(Fetch(1), "Main");
  // Neither the platform language nor en-US: the handle's first language.
  Fake.Languages = "de-DE;fr-FR";
  // The platform language is still "ja-JP" here and the new list has no "en-US", so only the list
  // order is left to decide.
  EXPECT_EQ(Fetch(1), "Haupt");
}

TEST_F(HelperHiiString, BestFetchPassesBufferTooSmallWithTheNeededSize) {
  Install();
  // Holds two characters, or 4 bytes, while "Main" with its null takes 10. A size error must be
  // passed on and not taken as a reason to try another language.
  CHAR16 Buffer[2];
  UINTN Size = sizeof(Buffer);
  EXPECT_EQ(FetchHiiStringBest(kHandle, 1, Buffer, &Size), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Size, 10u);
}

TEST_F(HelperHiiString, BestFetchIsNotFoundWithoutProtocolListOrLanguage) {
  // Must run before Install, as it checks the missing protocol.
  EXPECT_EQ(Fetch(1, EFI_NOT_FOUND), "") << "no HII String protocol";
  Install();
  Fake.LanguagesStatus = EFI_DEVICE_ERROR;
  EXPECT_EQ(Fetch(1, EFI_NOT_FOUND), "") << "no language list";
  Fake.LanguagesStatus = EFI_SUCCESS;
  // The list was found this time, so the status of the failed string requests comes through in
  // place of EFI_NOT_FOUND.
  EXPECT_EQ(Fetch(9, EFI_INVALID_LANGUAGE), "") << "no language has the string";
}

TEST_F(HelperHiiString, LanguageFetchTriesTheGivenLanguageFirst) {
  Install();
  CHAR16 Buffer[64];
  UINTN Size = sizeof(Buffer);
  EXPECT_EQ(FetchHiiStringLang(kHandle, 1, "de-DE", Buffer, &Size), EFI_SUCCESS);
  EXPECT_EQ(Narrow(Buffer), "Haupt");
  // The size is both input and output. The fake stores 12 for "Haupt", too little for the 20 bytes
  // of "Principal", so it is set anew before each fetch.
  Size = sizeof(Buffer);
  // The fake has no language named "fr", so the text can only come from matching it to "fr-FR" in
  // the handle's list.
  EXPECT_EQ(FetchHiiStringLang(kHandle, 1, "fr", Buffer, &Size), EFI_SUCCESS);
  EXPECT_EQ(Narrow(Buffer), "Principal");
  // Unknown language: the cached platform language (absent: en-US).
  Size = sizeof(Buffer);
  EXPECT_EQ(FetchHiiStringLang(kHandle, 1, "xx", Buffer, &Size), EFI_SUCCESS);
  EXPECT_EQ(Narrow(Buffer), "Main");
  Size = sizeof(Buffer);
  EXPECT_EQ(FetchHiiStringLang(kHandle, 1, nullptr, Buffer, &Size), EFI_SUCCESS);
  EXPECT_EQ(Narrow(Buffer), "Main");
}

TEST_F(HelperHiiString, LanguageListTriesEachLanguageAndLeavesTheListIntact) {
  Install();
  char List[] = "ja-JP;;fr-FR;en-US";
  CHAR16 Buffer[64];
  UINTN Size = sizeof(Buffer);
  EXPECT_EQ(GetStringFromLanguageList(List, kHandle, 1, Buffer, &Size), EFI_SUCCESS);
  EXPECT_EQ(Narrow(Buffer), "Principal");
  EXPECT_STREQ(List, "ja-JP;;fr-FR;en-US");
  // The empty entry between the two semicolons is never asked for, and the search stops at French
  // without reaching English.
  EXPECT_EQ(Fake.Asked, (std::vector<std::string>{"ja-JP", "fr-FR"}));

  char Empty[] = "";
  // No language was tried, which is reported differently from the next case, where every listed
  // language was refused.
  EXPECT_EQ(GetStringFromLanguageList(Empty, kHandle, 1, Buffer, &Size), EFI_NOT_FOUND);
  char Unknown[] = "ja-JP;ko-KR";
  EXPECT_EQ(GetStringFromLanguageList(Unknown, kHandle, 1, Buffer, &Size), EFI_INVALID_LANGUAGE);
}

}  // namespace
