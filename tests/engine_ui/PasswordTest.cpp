// The setup passwords: the one-way stored form, the record's presence rules and the POST
// password prompt driven by scripted keys on the emulated console.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "emu/KeyCodeInput.h"
#include "emu/Names.h"
#include "emu/TextConsole.h"
#include "emu/VariableStore.h"
#include "engine_ui/Password.h"
#include "engine_ui/TextScreen.h"
#include "setup_model/HelperLib.h"
#include "tests/common/PasswordConsoleFixture.h"
#include "tests/common/PlatformTest.h"

namespace {

// Groups() recognises the prompt's signals by these five GUIDs and turns them into short names.
const EFI_GUID kPromptStart = {0x073E7E01, 0x2611, 0x4E85, {0xB8, 0x96, 0xA3, 0xB6, 0x76, 0x7C, 0xBA, 0x00}};
const EFI_GUID kUserAccepted = {0xAB1404CA, 0x4801, 0x4208, {0x98, 0xBF, 0x30, 0xD5, 0x21, 0xDA, 0xD4, 0xD3}};
const EFI_GUID kAdminAccepted = {0x541D5A75, 0x95EE, 0x43C7, {0x9E, 0x5D, 0x23, 0x94, 0xDC, 0x48, 0x62, 0x49}};
const EFI_GUID kPromptFailed = {0xD69240C0, 0xDD40, 0x4F2D, {0x98, 0x63, 0x48, 0x48, 0xDA, 0x6E, 0x61, 0x5F}};
const EFI_GUID kPromptEnd = {0xB9B038B0, 0xE2B6, 0x4AAB, {0x94, 0x35, 0x41, 0x65, 0xEC, 0xFE, 0xD0, 0x32}};

// Builds an unencoded field: two bytes per character, low byte first, zero-filled to the end.
// u"ab" gives 61 00 62 00 in hex and then zeros. Text beyond PASSWORD_MAX_CHARS is cut off.
std::vector<UINT8> Field(const std::u16string &Text) {
  std::vector<UINT8> Bytes(PASSWORD_FIELD_BYTES, 0);
  for (size_t Index = 0; Index < Text.size() && Index < PASSWORD_MAX_CHARS; Index++) {
    Bytes[Index * 2] = static_cast<UINT8>(Text[Index] & 0xFF);
    Bytes[Index * 2 + 1] = static_cast<UINT8>(Text[Index] >> 8);
  }
  return Bytes;
}

bool Contains(const std::vector<UINT8> &Haystack, const std::vector<UINT8> &Needle) {
  // std::search finds an empty needle at the start of the haystack, which would count as a match;
  // the first test rules that out.
  return !Needle.empty() && std::search(Haystack.begin(), Haystack.end(), Needle.begin(), Needle.end()) != Haystack.end();
}

// The text as ASCII bytes and as UCS-2 bytes, the two forms a leak would take.
std::vector<std::vector<UINT8>> Forms(const std::string &Text) {
  std::vector<UINT8> Ascii(Text.begin(), Text.end());
  std::vector<UINT8> Wide;
  // The zero after each character makes the low-byte-first form: "ok" is 6F 00 6B 00 in hex. No
  // terminator is added, so the form is also found in the middle of longer text.
  for (char Character : Text) {
    Wide.push_back(static_cast<UINT8>(Character));
    Wide.push_back(0);
  }
  return {Ascii, Wide};
}

// Drives the POST prompt through Prompt and reads the results back from where they are left: the
// record and the access level from the variable store, and the event groups from the platform's
// call log.
class PasswordTest : public PasswordConsoleFixture {
 protected:
  std::vector<UINT8> Record() { return P().Variables().GetOr(PasswordRecordName, PasswordRecordGuid); }

  // The prompt's event groups in the order they were signalled.
  std::vector<std::string> Groups() {
    // Known and Names are parallel arrays; a new group has to be added to both at the same
    // position, and the loop bound below changed.
    const EFI_GUID *Known[] = {&kPromptStart, &kUserAccepted, &kAdminAccepted, &kPromptFailed, &kPromptEnd};
    const char *Names[] = {"start", "user", "admin", "failed", "end"};
    std::vector<std::string> Seen;
    for (const auto &Call : P().Calls()) {
      // A signalled group shows up in the log as a protocol installation with the group's GUID as
      // its detail. Other calls and unknown GUIDs are skipped.
      if (Call.Service != "InstallProtocolInterface") continue;
      for (size_t Index = 0; Index < 5; Index++) {
        if (Call.Detail == emu::GuidName(*Known[Index])) Seen.push_back(Names[Index]);
      }
    }
    return Seen;
  }

  // Runs one prompt over a key script. Attempts is passed on to the prompt, which counts it down
  // for wrong entries.
  UINT8 Prompt(const std::string &Keys, UINT8 *Attempts) {
    EXPECT_TRUE(Console->QueueKeys(Keys));
    // The log is emptied just before the prompt, so Groups() and the call counts cover this one
    // run and not the storing of the passwords.
    P().ClearCalls();
    return PromptPostPassword(nullptr, Attempts);
  }

  // Returns the variable's single byte, or -1 when it is missing or has another size, so that an
  // absent variable differs from a stored 0.
  int SystemAccess() {
    std::vector<UINT8> Value = P().Variables().GetOr(SystemAccessName, SystemAccessGuid);
    return Value.size() == 1 ? Value[0] : -1;
  }

};

// ---------------------------------------------------------------------------
// Stored form

TEST_F(PasswordTest, StoredFormIsSaltedTaggedAndHoldsNoTextOfThePassword) {
  StorePasswords(u"Secret1", u"Secret1");
  std::vector<UINT8> Bytes = Record();
  ASSERT_EQ(Bytes.size(), sizeof(PasswordRecord));
  // Bytes 0 to 39 are the user field and 40 to 79 the administrator field; one byte remains behind
  // them.
  std::vector<UINT8> User(Bytes.begin(), Bytes.begin() + 40);
  std::vector<UINT8> Admin(Bytes.begin() + 40, Bytes.begin() + 80);
  EXPECT_EQ(User[0], PASSWORD_DERIVED_TAG);
  EXPECT_NE(User, Admin) << "the same password stored twice must get two salts";
  // Matching ignores case, so the upper-case text is searched for as well as the typed one.
  for (const auto &Form : Forms("SECRET1")) EXPECT_FALSE(Contains(Bytes, Form));
  for (const auto &Form : Forms("Secret1")) EXPECT_FALSE(Contains(Bytes, Form));
}

TEST_F(PasswordTest, TypedPasswordMatchesCaseInsensitivelyAndOnlyTheRightText) {
  StorePasswords(u"abc", u"");
  std::vector<UINT8> Bytes = Record();
  // Points into the local copy, so Bytes has to stay alive and unchanged while User is used.
  const UINT8 *User = Bytes.data();
  EXPECT_TRUE(PasswordMatchesField(u"abc", User));
  EXPECT_TRUE(PasswordMatchesField(u"ABC", User));
  EXPECT_FALSE(PasswordMatchesField(u"abd", User));
  // A longer text that begins with the password must fail too, not only one that differs within
  // it.
  EXPECT_FALSE(PasswordMatchesField(u"abcd", User));
  EXPECT_FALSE(PasswordMatchesField(u"", User));
  EXPECT_FALSE(PasswordMatchesField(u"abc", Bytes.data() + 40)) << "an unset field matches nothing";
}

TEST_F(PasswordTest, StoredBytesDoNotWorkAsAPassword) {
  StorePasswords(u"abc", u"");
  std::vector<UINT8> Bytes = Record();
  std::u16string AsText;
  // Joins the 40 stored bytes into 20 characters, low byte first, from pair 0/1 to pair 38/39.
  // Someone who has read the record must not be able to type it back as the password.
  for (size_t Index = 0; Index + 1 < 40; Index += 2) {
    AsText.push_back(static_cast<char16_t>(Bytes[Index] | (Bytes[Index + 1] << 8)));
  }
  EXPECT_FALSE(PasswordMatchesField(AsText.c_str(), Bytes.data()));
}

TEST_F(PasswordTest, DefaultEncoderLeavesEmptyTextZeroAndFillsTooShortBuffersAsSet) {
  std::vector<UINT8> Empty(40, 0xAA);
  // A zero first character makes the text empty, whatever follows it. The encoder has to clear the
  // remaining 0xAA bytes, because an unset field is all zero.
  Empty[0] = Empty[1] = 0;
  EXPECT_EQ(EncodePasswordDefault(Empty.data(), Empty.size()), EFI_SUCCESS);
  EXPECT_EQ(Empty, std::vector<UINT8>(40, 0));

  std::vector<UINT8> Short = Field(u"ab");
  // Sixteen bytes cannot hold the derived form. Filling them with 0xFF removes the plain text and
  // leaves the field nonzero, so the failure does not look like "no password".
  Short.resize(16);
  EXPECT_EQ(EncodePasswordDefault(Short.data(), Short.size()), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Short, std::vector<UINT8>(16, 0xFF));
}

TEST_F(PasswordTest, EncodedCopyIsAlwaysANewBlockAndStaysZeroForAnEmptyText) {
  const CHAR16 *Empty = u"";
  CHAR16 *EmptyCopy = EncodePasswordCopy(Empty, 40);
  ASSERT_NE(EmptyCopy, nullptr);
  // Even for an empty text the result is a separate block, so the caller can free it without
  // checking whether it got its own input back.
  EXPECT_NE(EmptyCopy, Empty);
  EXPECT_EQ(std::vector<UINT8>(reinterpret_cast<UINT8 *>(EmptyCopy), reinterpret_cast<UINT8 *>(EmptyCopy) + 40),
            std::vector<UINT8>(40, 0));
  // The caller owns the copy and releases it with the variant that zeroes the block before freeing
  // it.
  ZeroFreeAndNull(&EmptyCopy);
  CHAR16 *Copy = EncodePasswordCopy(u"pw", 40);
  ASSERT_NE(Copy, nullptr);
  EXPECT_EQ(reinterpret_cast<UINT8 *>(Copy)[0], PASSWORD_DERIVED_TAG);
  EXPECT_TRUE(PasswordMatchesField(u"PW", reinterpret_cast<UINT8 *>(Copy)));
  ZeroFreeAndNull(&Copy);
}

// ---------------------------------------------------------------------------
// Record

TEST_F(PasswordTest, PresenceIsAssumedOnlyWhenTheRecordIsMalformed) {
  EXPECT_EQ(GetPasswordPresence(), 0) << "missing record: no password was ever set";
  // One byte short of the 81-byte record. A wrong size reports both passwords as set, while a
  // missing record reports none.
  P().Variables().Set(PasswordRecordName, PasswordRecordGuid, 3, std::vector<UINT8>(80, 0));
  EXPECT_EQ(GetPasswordPresence(), PASSWORD_USER_SET | PASSWORD_ADMIN_SET) << "80-byte record";
  P().Variables().Set(PasswordRecordName, PasswordRecordGuid, 3, std::vector<UINT8>(81, 0));
  EXPECT_EQ(GetPasswordPresence(), 0);
  StorePasswords(u"u", u"");
  EXPECT_EQ(GetPasswordPresence(), PASSWORD_USER_SET);
  StorePasswords(u"", u"a");
  EXPECT_EQ(GetPasswordPresence(), PASSWORD_ADMIN_SET);
}

TEST_F(PasswordTest, AMissingRecordIsCreatedEmptyAndAMalformedOneIsLeftAlone) {
  ASSERT_EQ(CreatePasswordRecordWhenMissing(), EFI_SUCCESS);
  EXPECT_EQ(P().Variables().GetOr(PasswordRecordName, PasswordRecordGuid), std::vector<UINT8>(81, 0));
  EXPECT_EQ(GetPasswordPresence(), 0);
  P().Variables().Set(PasswordRecordName, PasswordRecordGuid, 3, std::vector<UINT8>(10, 0x5A));
  // Returns success although nothing is written. Replacing the malformed record with an empty one
  // would turn "both passwords set" into "no password".
  ASSERT_EQ(CreatePasswordRecordWhenMissing(), EFI_SUCCESS);
  EXPECT_EQ(P().Variables().GetOr(PasswordRecordName, PasswordRecordGuid), std::vector<UINT8>(10, 0x5A));
  EXPECT_EQ(GetPasswordPresence(), PASSWORD_USER_SET | PASSWORD_ADMIN_SET);
}

TEST_F(PasswordTest, RecordIsStoredWithoutRuntimeAccessAndKeepsTheQuietBootByte) {
  std::vector<UINT8> Old(81, 0);
  // Byte 80 is the last of the record, behind the two 40-byte fields. The value 2 shows that
  // storing a password carries it over.
  Old[80] = 2;
  // The old record starts with runtime access, so the attribute check below fails if the old
  // attributes are simply kept.
  P().Variables().Set(PasswordRecordName, PasswordRecordGuid,
                      EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS, Old);
  ASSERT_EQ(SetStoredPassword(FALSE, u"pw"), EFI_SUCCESS);
  std::vector<UINT8> Data;
  UINT32 Attributes = 0;
  ASSERT_TRUE(P().Variables().Get(PasswordRecordName, PasswordRecordGuid, &Data, &Attributes));
  EXPECT_EQ(Attributes, PASSWORD_RECORD_ATTRIBUTES);
  ASSERT_EQ(Data.size(), 81u);
  EXPECT_EQ(Data[80], 2);
}

TEST_F(PasswordTest, SystemAccessRecordsTheLoginLevel) {
  // Level 0 has to come first: only while the variable does not exist yet can -1 show that nothing
  // was written.
  EXPECT_EQ(SetSystemAccess(0), EFI_SUCCESS);
  EXPECT_EQ(SystemAccess(), -1) << "level 0 writes nothing";
  EXPECT_EQ(SetSystemAccess(1), EFI_SUCCESS);
  EXPECT_EQ(SystemAccess(), 1);
  EXPECT_EQ(UserAccessLevel, 1u);
  EXPECT_EQ(SetSystemAccess(2), EFI_SUCCESS);
  // The byte is not the level itself: level 1 stores 1 and level 2 stores 0.
  EXPECT_EQ(SystemAccess(), 0);
  UINT32 Attributes = 0;
  std::vector<UINT8> Data;
  ASSERT_TRUE(P().Variables().Get(SystemAccessName, SystemAccessGuid, &Data, &Attributes));
  // Without the non-volatile attribute the login level does not survive a reset.
  EXPECT_EQ(Attributes, static_cast<UINT32>(EFI_VARIABLE_BOOTSERVICE_ACCESS));
}

// ---------------------------------------------------------------------------
// POST prompt

struct LoginCase {
  const char *Name;
  std::u16string User;
  std::u16string Admin;
  std::string Keys;
  UINT8 Result;
  UINT32 Level;
  const char *Group;
};

TEST_F(PasswordTest, PromptGrantsTheLevelOfThePasswordEntered) {
  // The user password gives level 1 only if an administrator password is set too; alone it gives
  // full access, level 2. When both have the same text, the administrator's result wins.
  const LoginCase Cases[] = {
      {"user only: full access", u"usr", u"", "u s r ENTER", POST_PASSWORD_USER, 2, "user"},
      {"admin only", u"", u"adm", "a d m ENTER", POST_PASSWORD_ADMIN, 2, "admin"},
      {"both, user entered", u"usr", u"adm", "U S R ENTER", POST_PASSWORD_USER, 1, "user"},
      {"both, admin entered", u"usr", u"adm", "a d m ENTER", POST_PASSWORD_ADMIN, 2, "admin"},
      {"both the same text", u"same", u"same", "s a m e ENTER", POST_PASSWORD_ADMIN, 2, "admin"},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // Both fields are replaced in each round, so an empty text also removes the password left by
    // the round before.
    StorePasswords(Case.User, Case.Admin);
    UINT8 Attempts = 3;
    EXPECT_EQ(Prompt(Case.Keys, &Attempts), Case.Result);
    // A correct entry leaves the counter as it was; only wrong ones use up attempts.
    EXPECT_EQ(Attempts, 3);
    EXPECT_EQ(UserAccessLevel, Case.Level);
    EXPECT_EQ(SystemAccess(), Case.Level == 1 ? 1 : 0);
    EXPECT_EQ(Groups(), (std::vector<std::string>{"start", Case.Group, "end"}));
    EXPECT_EQ(P().CallCount("ConIn.Reset") + P().CallCount("ConInEx.Reset"), 0u) << "keys typed ahead are kept";
  }
}

TEST_F(PasswordTest, ThreeWrongEntriesFailWithTheFailureGroupAndStatusCode) {
  StorePasswords(u"right", u"");
  UINT8 Attempts = 3;
  // Each wrong entry takes one attempt, 3 to 2 to 1 to 0. The extra ENTER after the first two
  // closes the message; after the third no further key is read.
  EXPECT_EQ(Prompt("a ENTER ENTER b ENTER ENTER c ENTER", &Attempts), POST_PASSWORD_FAILED);
  EXPECT_EQ(Attempts, 0);
  EXPECT_EQ(Groups(), (std::vector<std::string>{"start", "failed", "end"}));
  EXPECT_EQ(UserAccessLevel, 0u);
  EXPECT_EQ(Console->PendingKeyCount(), 0u);
  const auto &Codes = P().StatusCodes();
  // Stops the test before front() and back() are used on a list that is too short.
  ASSERT_GE(Codes.size(), 2u);
  EXPECT_EQ(Codes.front().Value, STATUS_CODE_POST_PASSWORD_START);
  // The low byte of Type holds the kind of code, and the bits above it can hold a severity. The
  // last code is compared in full because its severity matters.
  EXPECT_EQ(Codes.front().Type & 0xFF, EFI_PROGRESS_CODE);
  EXPECT_EQ(Codes.back().Value, STATUS_CODE_POST_PASSWORD_FAILED);
  EXPECT_EQ(Codes.back().Type, EFI_ERROR_CODE | EFI_ERROR_MAJOR);
  EXPECT_NE(Console->Dump().find("Invalid Password"), std::string::npos);
}

TEST_F(PasswordTest, EscapeStartsTheEntryAgainWithoutUsingAnAttempt) {
  StorePasswords(u"ok", u"");
  UINT8 Attempts = 3;
  // ESC drops the "x" at no cost. "bad" takes the count from 3 to 2 and the next ENTER closes its
  // message. Two ESC on an empty entry cost nothing, and "ok" then succeeds with 2 left.
  EXPECT_EQ(Prompt("x ESC b a d ENTER ENTER ESC ESC o k ENTER", &Attempts), POST_PASSWORD_USER);
  EXPECT_EQ(Attempts, 2);
}

TEST_F(PasswordTest, EmptyEntryNeverMatchesAlsoWithoutPasswords) {
  // A well-formed record with both fields empty: comparing an empty entry with an empty field must
  // still not grant access.
  P().Variables().Set(PasswordRecordName, PasswordRecordGuid, 3, std::vector<UINT8>(81, 0));
  UINT8 Attempts = 1;
  EXPECT_EQ(Prompt("ENTER", &Attempts), POST_PASSWORD_FAILED);
}

TEST_F(PasswordTest, MissingRecordDeniesEveryEntry) {
  UINT8 Attempts = 2;
  // "a" uses the first attempt, the second ENTER closes the message, and the third submits an
  // empty entry that uses the last attempt. GetPasswordPresence reports no password for a missing
  // record, yet the prompt lets nobody in.
  EXPECT_EQ(Prompt("a ENTER ENTER ENTER", &Attempts), POST_PASSWORD_FAILED);
  EXPECT_EQ(Groups(), (std::vector<std::string>{"start", "failed", "end"}));
}

TEST_F(PasswordTest, PromptRunsOutWhenNoKeyCanArrive) {
  StorePasswords(u"pw", u"");
  UINT8 Attempts = 3;
  EXPECT_EQ(Prompt("p", &Attempts), POST_PASSWORD_FAILED);
  // Running out of keys in the middle of an entry is not a wrong entry, so POST_PASSWORD_FAILED
  // can come back with attempts left.
  EXPECT_EQ(Attempts, 3);
}

TEST_F(PasswordTest, PromptShowsOnlyMasksAndLeaksThePasswordNowhere) {
  // The administrator password is never typed, but it is compared during the prompt and so must
  // not show up either.
  StorePasswords(u"hunter77", u"adminpw9");
  UINT8 Attempts = 3;
  EXPECT_EQ(Prompt("h u n t e r 7 7 ENTER", &Attempts), POST_PASSWORD_USER);
  EXPECT_NE(Console->Transcript().find("Enter Password"), std::string::npos);
  std::vector<std::string> Secrets = {"hunter77", "HUNTER77", "adminpw9", "ADMINPW9"};
  for (const auto &Secret : Secrets) {
    // The transcript is searched, not just the final screen, so text that was shown and then
    // overwritten is found too.
    EXPECT_EQ(Console->Transcript().find(Secret), std::string::npos);
    for (const auto &Call : P().Calls()) {
      EXPECT_EQ(Call.Detail.find(Secret), std::string::npos) << Call.Service;
    }
    for (const auto &Form : Forms(Secret)) {
      for (const auto &Code : P().StatusCodes()) EXPECT_FALSE(Contains(Code.Data, Form));
      for (const auto &Variable : P().Variables().List()) EXPECT_FALSE(Contains(Variable.Data, Form));
    }
  }
}

TEST_F(PasswordTest, PromptRestoresTheDrawnScreenItFound) {
  StorePasswords(u"pw", u"");
  DrawString(0, 0, u"BEFORE", 0x07);
  // The copy is taken before the prompt draws over the screen. The test owns it and frees it at
  // the end.
  ScreenBuffer *Before = SaveScreen();
  ASSERT_NE(Before, nullptr);
  UINT8 Attempts = 3;
  EXPECT_EQ(Prompt("p w ENTER", &Attempts), POST_PASSWORD_USER);
  ASSERT_NE(DrawnScreen(), nullptr);
  // Compares the characters only; attributes are not part of this check.
  EXPECT_EQ(memcmp(DrawnScreen()->Chars, Before->Chars, sizeof(Before->Chars)), 0);
  FreeAndNull(reinterpret_cast<VOID **>(&Before));
}

TEST_F(PasswordTest, CurrentPasswordOfAQuestionIsCheckedAtTheStoredLength) {
  std::vector<UINT8> Plain = Field(u"ABC");
  Plain.resize(16);  // a question of 8 characters
  struct Case {
    const char16_t *Typed;
    // Selects how case is treated: typed u"abc" matches the stored u"ABC" with 5 and 6 but not
    // with 9.
    UINTN Variable;
    bool Match;
  } Cases[] = {
      {u"ABC", 9, true},        {u"abc", 9, false},      {u"abc", 5, true},  {u"abc", 6, true},
      {u"AB", 9, false},        {u"ABCD", 9, false},     {u"", 9, false},    {u"ABCDEFGHI", 9, false},
  };
  for (const auto &C : Cases) {
    // The field holds 16 / 2 = 8 characters, so the nine of u"ABCDEFGHI" are refused for their
    // length. u"AB" and u"ABCD" fit but differ from the stored text where one of them ends.
    EXPECT_EQ(CheckCurrentPasswordValue(Plain.data(), Plain.size(), C.Typed, C.Variable, FALSE), C.Match)
        << "case " << (&C - Cases);
  }
  EXPECT_TRUE(IsPasswordValueInstalled(Plain.data(), Plain.size()));
  EXPECT_FALSE(IsPasswordValueInstalled(std::vector<UINT8>(16, 0).data(), 16));
  std::vector<UINT8> SecondByteOnly(16, 0);
  SecondByteOnly[1] = 0x20;  // a first character whose low byte is zero still counts
  EXPECT_TRUE(IsPasswordValueInstalled(SecondByteOnly.data(), SecondByteOnly.size()));

  StorePasswords(u"enc", u"");
  std::vector<UINT8> Encoded = Record();
  // Keeps just the user field, the first 40 bytes of the record.
  Encoded.resize(40);
  EXPECT_TRUE(CheckCurrentPasswordValue(Encoded.data(), Encoded.size(), u"ENC", 5, TRUE));
  // With the last argument TRUE the stored bytes are taken as the derived form, where the
  // beginning of the password is no match either.
  EXPECT_FALSE(CheckCurrentPasswordValue(Encoded.data(), Encoded.size(), u"EN", 5, TRUE));
}

TEST_F(PasswordTest, PromptReadsTheKeyCodeInputWhenThePlatformHasIt) {
  // The key code input has to be installed before the prompt starts, or the prompt would not find
  // it.
  ASSERT_NE(emu::InstallKeyCodeInput(P(), *Console), nullptr);
  StorePasswords(u"kc", u"");
  UINT8 Attempts = 3;
  // Each BS removes the character before it, so "k" and "x" are gone and the entry is "kc".
  // Correcting an entry costs no attempt.
  EXPECT_EQ(Prompt("k BS x BS k c ENTER", &Attempts), POST_PASSWORD_USER);
  EXPECT_EQ(Attempts, 3);
}

}  // namespace
