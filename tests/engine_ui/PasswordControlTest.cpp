// The text application's password question on the emulated console: the dialog's flows
// for the password record and for a plain varstore question, and where the typed texts
// can (not) be found afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "emu/VariableStore.h"
#include "engine_ui/Password.h"
#include "engine_ui/PasswordControl.h"
#include "setup_model/HelperLib.h"
#include "setup_model/VarCache.h"
#include "tests/engine_ui/PopupTestFixture.h"
#include "tests/setup_model/VarCacheTestSupport.h"

namespace {

using Bytes = std::vector<UINT8>;

constexpr UINT32 kPlainIndex = 0;  // a driver's varstore holding its password as text

// Runs the dialog against a variable cache built for the test. MakeControl builds a control over
// one cache entry, Dialog feeds it a key script, Entry reads back the stored bytes, and
// RecordCallback notes what the control reported.
class PasswordControlTest : public PopupPlatformTest {
 protected:
  void SetUp() override {
    PopupPlatformTest::SetUp();
    std::vector<varcache_test::VariableDef> Defs;
    // The image and CurrentValues both get 31 entries, so one index names the same variable in
    // each.
    for (size_t I = 0; I < 31; I++) Defs.push_back(varcache_test::DefaultVariable(I));
    Image.Build(Defs);
    VariableTable = Image.Table();
    CurrentValues = AllocVarCacheArray(31);
    ASSERT_NE(CurrentValues, nullptr);
    // An all-zero record means that neither password is set, which is the state each test starts
    // from.
    SetEntry(VAR_INDEX_PASSWORD, Bytes(sizeof(PasswordRecord), 0));
    SetEntry(kPlainIndex, Bytes(64, 0));
  }

  // Replaces an entry with a copy of Data. The new block is allocated before the old one is freed,
  // so a failed allocation leaves the entry intact. Size changes along with the block because the
  // two describe the same buffer.
  void SetEntry(UINT32 Index, const Bytes &Data) {
    VOID *Block = PoolAllocZeroed(Data.size());
    ASSERT_NE(Block, nullptr);
    CopyBytes(Block, Data.data(), Data.size());
    FreeAndNull(&CurrentValues[Index].Data);
    CurrentValues[Index].Data = Block;
    CurrentValues[Index].Size = Data.size();
  }
  // Returns a copy, so the result stays valid when the cache changes later. Nothing is checked
  // against the entry's Size: Offset + Width must lie inside it.
  Bytes Entry(UINT32 Index, size_t Offset, size_t Width) {
    const UINT8 *Data = static_cast<const UINT8 *>(CurrentValues[Index].Data);
    return Bytes(Data + Offset, Data + Offset + Width);
  }

  // A password question of Index at Offset taking Min to Max characters.
  PasswordControl *MakeControl(UINT32 Index, UINT16 Offset, UINT16 Min, UINT16 Max, UINT32 Flags = 0) {
    // The opcode is kept in a member because the header stores only its address. A second
    // MakeControl overwrites these bytes, so a control is destroyed before the next one is made.
    // The 17 bytes match the length in the second byte, and 16-bit values go low byte first:
    // Offset 40 becomes 40, 0.
    Opcode = {0x08, 17, 0x13, 0x00, 0x00, 0x00, 0x21, 0x00, 0x01, 0x00, (UINT8)Offset, (UINT8)(Offset >> 8),
              0x00, (UINT8)Min, (UINT8)(Min >> 8), (UINT8)Max, (UINT8)(Max >> 8)};
    SetupControl Header{};
    Header.HiiHandle = (UINT64)(UINTN)EngineHiiHandle;
    Header.VariableIndex = Index;
    Header.QuestionId = 0x21;
    Header.Type = ControlTypePassword;
    Header.Flags = CONTROL_FLAG_PARSED | Flags;
    Header.Opcode = (UINT64)(UINTN)Opcode.data();
    VOID *Object = nullptr;
    EXPECT_EQ(PasswordControlTable.Base.Create(&Object), EFI_SUCCESS);
    EXPECT_EQ(PasswordControlTable.Base.Initialize(Object, &Header), EFI_SUCCESS);
    PasswordControlTable.SetPosition(Object, 2, 3);
    PasswordControlTable.SetDimensions(Object, 30, 1);
    // RecordCallback casts the container back to PasswordControlTest, so it has to be the fixture
    // itself.
    PasswordControlTable.Base.SetCallback(Object, this, RecordCallback, &Data);
    return static_cast<PasswordControl *>(Object);
  }

  static VOID RecordCallback(VOID *Container, VOID *Object, VOID *Raw) {
    (VOID)Object;
    auto *Self = static_cast<PasswordControlTest *>(Container);
    auto *Record = static_cast<ControlCallbackData *>(Raw);
    Self->Calls++;
    Self->LastKind = Record->Kind;
    Self->LastWidth = Record->Value.Width;
    // Value carries the text's address as an integer. The characters are copied up to the
    // terminator during the callback, so the tests do not depend on how long that buffer lives.
    Self->LastText = reinterpret_cast<const char16_t *>(static_cast<UINTN>(Record->Value.Value));
  }

  // Runs one complete key script. A key left over would be read by the next dialog of the same
  // test, so the script must be used up exactly.
  EFI_STATUS Dialog(PasswordControl *Control, const std::string &Keys) {
    EXPECT_TRUE(Console->QueueKeys(Keys));
    EFI_STATUS Status = RunPasswordDialog(Control);
    EXPECT_EQ(Console->PendingKeyCount(), 0u) << "the dialog read a different number of keys";
    return Status;
  }

  void Destroy(PasswordControl *Control) { CallDestroy(Control, TRUE); }

  varcache_test::TableImage Image;
  std::vector<UINT8> Opcode;
  ControlCallbackData Data{};
  int Calls = 0;
  UINT32 LastKind = 0;
  UINT32 LastWidth = 0;
  std::u16string LastText;
};

TEST_F(PasswordControlTest, NewRecordPasswordIsStoredInItsDerivedFormAndReported) {
  PasswordControl *Control = MakeControl(VAR_INDEX_PASSWORD, 0, 3, 20);
  EXPECT_FALSE(IsPasswordInstalled(&Control->Control));
  // The confirmation is typed in the other case and still accepted: for the password record, case
  // does not count.
  EXPECT_EQ(Dialog(Control, "a b c ENTER A B C ENTER"), EFI_SUCCESS);
  Bytes Field = Entry(VAR_INDEX_PASSWORD, 0, PASSWORD_FIELD_BYTES);
  EXPECT_EQ(Field[0], PASSWORD_DERIVED_TAG);
  EXPECT_TRUE(PasswordMatchesField(u"abc", Field.data()));
  EXPECT_TRUE(IsPasswordInstalled(&Control->Control));
  EXPECT_TRUE(CheckCurrentPassword(&Control->Control, u"ABC"));
  EXPECT_FALSE(CheckCurrentPassword(&Control->Control, u"abd"));
  // The record is two 40-byte fields and one more byte, so 41 bytes follow the field at offset 0.
  EXPECT_EQ(Entry(VAR_INDEX_PASSWORD, 40, 41), Bytes(41, 0)) << "the administrator field is untouched";
  EXPECT_EQ(Calls, 1);
  EXPECT_EQ(LastKind, (UINT32)CallbackKindPasswordChange);
  // The reported width is that of the whole field, 20 characters of two bytes, not of the three
  // typed.
  EXPECT_EQ(LastWidth, 40u);
  // The dialog's text may be gone from the screen once it has closed, so the transcript counts as
  // well.
  EXPECT_TRUE(ScreenShows("Confirm New Password") || Console->Transcript().find("Confirm New Password") != std::string::npos);
  Destroy(Control);
}

// One refused entry. Keys must be exactly what the dialog reads, including an ENTER that closes a
// message box.
struct RejectCase {
  const char *Name;
  const char *Keys;
  const char *Message;  // shown by the dialog, or null
};

TEST_F(PasswordControlTest, NewPasswordIsRefusedOnEscapeMismatchOrLengthOutOfRange) {
  // The minimum is 3 characters, so "a b" is one short. In the last two cases the final ENTER
  // answers the message box.
  const RejectCase Cases[] = {
      {"escape at the first entry", "ESC", nullptr},
      {"no further key can arrive", "a b", nullptr},
      {"escape at the confirmation", "a b c ENTER ESC", nullptr},
      {"confirmation differs", "a b c ENTER a b d ENTER ENTER", "Invalid Password"},
      {"too short", "a b ENTER ENTER", "Invalid Input Range"},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    PasswordControl *Control = MakeControl(VAR_INDEX_PASSWORD, 0, 3, 20);
    Console->ClearScreen();
    std::string Before = Console->Transcript();
    EXPECT_EQ(Dialog(Control, Case.Keys), EFI_ABORTED);
    EXPECT_EQ(Entry(VAR_INDEX_PASSWORD, 0, 40), Bytes(40, 0));
    EXPECT_EQ(Calls, 0);
    if (Case.Message != nullptr) {
      // The search starts at the transcript's earlier length, so a message from a previous case
      // cannot satisfy it.
      EXPECT_NE(Console->Transcript().find(Case.Message, Before.size()), std::string::npos);
    }
    Destroy(Control);
  }
}

TEST_F(PasswordControlTest, InstalledPasswordMustBeEnteredBeforeItIsChangedOrCleared) {
  PasswordControl *Control = MakeControl(VAR_INDEX_PASSWORD, 0, 3, 20);
  ASSERT_EQ(Dialog(Control, "o l d ENTER o l d ENTER"), EFI_SUCCESS);

  EXPECT_EQ(Dialog(Control, "b a d ENTER ENTER"), EFI_ABORTED) << "wrong current password";
  EXPECT_TRUE(CheckCurrentPassword(&Control->Control, u"old"));

  // With a password installed the script has three entries: the current one, the new one and its
  // confirmation. The upper-case "O L D" matches the stored "old".
  EXPECT_EQ(Dialog(Control, "O L D ENTER n e w ENTER n e w ENTER"), EFI_SUCCESS);
  EXPECT_TRUE(CheckCurrentPassword(&Control->Control, u"new"));
  EXPECT_FALSE(CheckCurrentPassword(&Control->Control, u"old"));

  // An empty entry asks whether to clear: No asks again (Esc ends), Yes clears.
  EXPECT_EQ(Dialog(Control, "n e w ENTER ENTER RIGHT ENTER ESC"), EFI_ABORTED);
  EXPECT_TRUE(IsPasswordInstalled(&Control->Control));
  // The first ENTER submits the current password, the second an empty new one, and the third takes
  // Yes, which is preselected; the script above needed RIGHT to reach No.
  EXPECT_EQ(Dialog(Control, "n e w ENTER ENTER ENTER"), EFI_SUCCESS);
  EXPECT_FALSE(IsPasswordInstalled(&Control->Control));
  // Clearing must leave zeros, not the derived form of an empty text, or the field would still
  // count as set.
  EXPECT_EQ(Entry(VAR_INDEX_PASSWORD, 0, 40), Bytes(40, 0));
  Destroy(Control);
}

TEST_F(PasswordControlTest, PlainQuestionKeepsItsCaseAndIsCheckedAtTheStoredLength) {
  // Six characters at offset 8 occupy bytes 8 to 19, the twelve bytes compared below.
  PasswordControl *Control = MakeControl(kPlainIndex, 8, 1, 6);
  ASSERT_EQ(Dialog(Control, "A b c ENTER A b c ENTER"), EFI_SUCCESS);
  // Each character is stored low byte first and the rest is zero. Outside the password record the
  // text is kept as typed, without the derived form.
  Bytes Expected = {'A', 0, 'b', 0, 'c', 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(Entry(kPlainIndex, 8, 12), Expected);
  EXPECT_EQ(LastText, u"Abc");
  EXPECT_TRUE(CheckCurrentPassword(&Control->Control, u"Abc"));
  EXPECT_FALSE(CheckCurrentPassword(&Control->Control, u"abc"));
  // Four characters fit the field of six, so this one must fail on the comparison and not on the
  // length.
  EXPECT_FALSE(CheckCurrentPassword(&Control->Control, u"Abcx"));
  EXPECT_FALSE(CheckCurrentPassword(&Control->Control, u"Abcxxxxx")) << "longer than the field";
  Destroy(Control);
}

TEST_F(PasswordControlTest, SelectRunsTheDialogAndOtherActionsAreOffered) {
  // Offset 40 is the administrator field, the second one in the record.
  PasswordControl *Control = MakeControl(VAR_INDEX_PASSWORD, 40, 3, 20);
  InputAction *Source = nullptr;
  ASSERT_EQ(InputActionTable.Create(&Source), EFI_SUCCESS);
  Source->Kind = InputKindKey;
  Source->Payload.Key.ScanCode = 0x02;  // down
  EXPECT_EQ(CallHandleAction(Control, Source), EFI_UNSUPPORTED);
  EXPECT_EQ(Source->Kind, InputKindKey) << "an action not consumed stays";

  ASSERT_TRUE(Console->QueueKeys("a d m ENTER a d m ENTER"));
  // The same action is used again, so the scan code has to be cleared before it can stand for a
  // plain Enter key.
  Source->Payload.Key.ScanCode = 0;
  Source->Payload.Key.UnicodeChar = u'\r';
  EXPECT_EQ(CallHandleAction(Control, Source), EFI_SUCCESS);
  // The temporary vector behind data() lives until the end of the full expression, long enough for
  // the match.
  EXPECT_TRUE(PasswordMatchesField(u"ADM", Entry(VAR_INDEX_PASSWORD, 40, 40).data()));

  UINT16 Height = 0;
  EXPECT_EQ(PasswordControlTable.GetHeight(Control, nullptr, &Height), EFI_SUCCESS);
  EXPECT_EQ(Height, 1);
  EXPECT_EQ(CallDraw(Control), EFI_SUCCESS);
  // Drawing goes to a buffer first; the console shows nothing of it until the flush.
  FlushScreenBuffer();
  // Column 2 of row 3 is the position MakeControl set.
  EXPECT_EQ(Console->Line(3).find("Enter Password"), 2u);
  InputActionTable.Destroy(Source, TRUE);
  Destroy(Control);
}

TEST_F(PasswordControlTest, ReadOnlyQuestionIsDrawnGrayAndRefusesFocus) {
  PasswordControl *Control = MakeControl(VAR_INDEX_PASSWORD, 0, 3, 20, CONTROL_FLAG_READ_ONLY);
  EXPECT_EQ(PasswordControlTable.SetFocus(Control, 1), EFI_UNSUPPORTED);
  EXPECT_EQ(CallDraw(Control), EFI_SUCCESS);
  FlushScreenBuffer();
  // The low four bits of a text attribute are the foreground colour, and 0x08 is dark gray.
  EXPECT_EQ(Console->AttributeAt(2, 3) & 0x0F, 0x08);
  Destroy(Control);
}

TEST_F(PasswordControlTest, TypedPasswordsReachNoScreenLogStatusCodeOrVariable) {
  PasswordControl *Control = MakeControl(VAR_INDEX_PASSWORD, 0, 3, 20);
  // Drops the calls made during setup, so the log searched below covers just the two dialogs.
  P().ClearCalls();
  ASSERT_EQ(Dialog(Control, "q w e r t y 9 ENTER q w e r t y 9 ENTER"), EFI_SUCCESS);
  // The second run also types the current password, which covers the check of an old password as
  // well as the storing of a new one.
  ASSERT_EQ(Dialog(Control, "q w e r t y 9 ENTER z x c v 5 ENTER z x c v 5 ENTER"), EFI_SUCCESS);
  // Case is ignored for the record, so the upper-case spelling must not turn up either.
  for (std::string Secret : {"qwerty9", "QWERTY9", "zxcv5", "ZXCV5"}) {
    SCOPED_TRACE(Secret);
    EXPECT_EQ(Console->Transcript().find(Secret), std::string::npos);
    EXPECT_EQ(Console->Dump().find(Secret), std::string::npos);
    for (const auto &Call : P().Calls()) EXPECT_EQ(Call.Detail.find(Secret), std::string::npos) << Call.Service;
    // Binary data is searched for the two-byte form, low byte first: "qwerty9" becomes 14 bytes.
    Bytes Wide;
    for (char C : Secret) {
      Wide.push_back((UINT8)C);
      Wide.push_back(0);
    }
    auto Holds = [&](const Bytes &Haystack) {
      return std::search(Haystack.begin(), Haystack.end(), Wide.begin(), Wide.end()) != Haystack.end();
    };
    for (const auto &Code : P().StatusCodes()) EXPECT_FALSE(Holds(Code.Data));
    for (const auto &Variable : P().Variables().List()) EXPECT_FALSE(Holds(Variable.Data));
    EXPECT_FALSE(Holds(Entry(VAR_INDEX_PASSWORD, 0, sizeof(PasswordRecord))));
  }
  Destroy(Control);
}

}  // namespace
