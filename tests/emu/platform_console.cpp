// The text console: key scripts and their delivery, and the output grid.
#include "efi/Protocol/SimpleTextIn.h"
#include "efi/Protocol/SimpleTextOut.h"
#include "emu/TextConsole.h"
#include "tests/emu/notify_probe.h"

namespace {

// Checks how key scripts become timed key strokes and how the emulated text console delivers them
// and draws its output. The first tests call the parser alone and look at the parsed keys. The
// ConsoleTest fixture adds a console to a fresh platform, queues scripts on it and reads the keys
// back through the protocols in the system table, as a boot program would. Waits run on the
// virtual clock in units of 100 ns, so the tests can check exact times. Output goes in through the
// same table and is compared with the console's grid of characters.
TEST(KeyScript, TokensBecomeKeysWithShiftStateAndDelays) {
  struct Case {
    const char *Token;
    UINT16 Scan;
    CHAR16 Char;
    UINT32 Shift;
  };
  // Each token gives either a scan code or a character, and the other field stays 0. A lone "+" is
  // a character, not an empty modifier, and the two UTF-8 bytes C3 A9 become the single character
  // U+00E9.
  const Case Cases[] = {
      {"a", SCAN_NULL, u'a', 0},
      {".", SCAN_NULL, u'.', 0},
      {"ENTER", SCAN_NULL, CHAR_CARRIAGE_RETURN, 0},
      {"esc", SCAN_ESC, 0, 0},
      {"SPACE", SCAN_NULL, u' ', 0},
      {"DEL", SCAN_DELETE, 0, 0},
      {"F12", SCAN_F12, 0, 0},
      {"PGDN", SCAN_PAGE_DOWN, 0, 0},
      {"shift+TAB", SCAN_NULL, CHAR_TAB, EFI_LEFT_SHIFT_PRESSED},
      {"ctrl+alt+DEL", SCAN_DELETE, 0, EFI_LEFT_CONTROL_PRESSED | EFI_LEFT_ALT_PRESSED},
      {"+", SCAN_NULL, u'+', 0},
      {"\xC3\xA9", SCAN_NULL, 0x00E9, 0},
  };
  for (const Case &C : Cases) {
    std::vector<emu::ScriptedKey> Keys;
    std::string Error;
    ASSERT_TRUE(emu::ParseKeyScript(C.Token, &Keys, &Error)) << C.Token << ": " << Error;
    ASSERT_EQ(Keys.size(), 1u) << C.Token;
    EXPECT_EQ(Keys[0].Key.Key.ScanCode, C.Scan) << C.Token;
    EXPECT_EQ(Keys[0].Key.Key.UnicodeChar, C.Char) << C.Token;
    // The valid bit is expected on plain keys too; it says that the shift state is reported, not
    // that a shift key is down.
    EXPECT_EQ(Keys[0].Key.KeyState.KeyShiftState, EFI_SHIFT_STATE_VALID | C.Shift) << C.Token;
  }
  std::vector<emu::ScriptedKey> Keys;
  // Waits in a row add up: 20 ms + 30 ms = 50 ms, or 500000 units, before ENTER. Line breaks and
  // spaces at either end only separate tokens.
  ASSERT_TRUE(emu::ParseKeyScript("  wait:500 DOWN\n wait:20 wait:30 ENTER  ", &Keys, nullptr));
  ASSERT_EQ(Keys.size(), 2u);
  EXPECT_EQ(Keys[0].DelayBefore100ns, 5000000u);
  EXPECT_EQ(Keys[1].DelayBefore100ns, 500000u);
}

TEST(KeyScript, BadTokensAreReportedAndNothingIsParsed) {
  // The first script starts with a good token, yet Keys must stay empty: one bad token rejects the
  // whole script.
  for (const char *Script : {"ENTER bogus", "wait:x", "wait:", "wait:-5", "shift+", "ab"}) {
    std::vector<emu::ScriptedKey> Keys;
    std::string Error;
    EXPECT_FALSE(emu::ParseKeyScript(Script, &Keys, &Error)) << Script;
    EXPECT_FALSE(Error.empty()) << Script;
    EXPECT_TRUE(Keys.empty()) << Script;
  }
}

// A key notify function gets only the key and no context pointer, so its count has to live outside
// it. A test that uses it must reset it first.
int Notified = 0;

EFI_STATUS EFIAPI CountKey(EFI_KEY_DATA *Key) {
  (void)Key;
  Notified++;
  return EFI_SUCCESS;
}

class ConsoleTest : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    Console = &P().AddTextConsole();
  }
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL *In() { return P().SystemTable()->ConIn; }
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out() { return P().SystemTable()->ConOut; }
  // OutputString takes a non-const pointer, hence the cast for literals. A failed ASSERT leaves
  // only this helper, and the calling test goes on.
  void Print(const char16_t *Text) { ASSERT_EQ(Out()->OutputString(Out(), const_cast<CHAR16 *>(Text)), EFI_SUCCESS); }
  emu::TextConsole *Console = nullptr;
};

TEST_F(ConsoleTest, TheConsoleIsOnOneHandleAndInTheSystemTable) {
  EFI_HANDLE Handle = Console->Handle();
  EXPECT_EQ(P().SystemTable()->ConsoleInHandle, Handle);
  EXPECT_EQ(P().SystemTable()->ConsoleOutHandle, Handle);
  VOID *Iface = nullptr;
  // All four protocols must sit on the same handle, so that code holding one of them can reach the
  // others.
  for (EFI_GUID *G : {&gEfiSimpleTextInProtocolGuid, &gEfiSimpleTextInputExProtocolGuid,
                      &gEfiSimpleTextOutProtocolGuid, &gEfiDevicePathProtocolGuid}) {
    EXPECT_EQ(BS()->HandleProtocol(Handle, G, &Iface), EFI_SUCCESS);
  }
  EXPECT_EQ(P().Console(), Console);
}

TEST_F(ConsoleTest, ScriptedKeysArriveInOrderAfterTheirWaits) {
  ASSERT_TRUE(Console->QueueKeys("x wait:100 y"));
  EFI_INPUT_KEY Key{};
  ASSERT_EQ(In()->ReadKeyStroke(In(), &Key), EFI_SUCCESS);
  EXPECT_EQ(Key.UnicodeChar, u'x');
  UINT64 ReadAt = P().Now();
  int Polls = 0;
  // Each poll that finds no key moves the virtual clock on, so the loop ends by itself; the bound
  // only guards against a clock that stands still.
  while (In()->ReadKeyStroke(In(), &Key) == EFI_NOT_READY && Polls < 1000) {
    Polls++;
  }
  EXPECT_EQ(Key.UnicodeChar, u'y');
  // The wait counts from the moment x was read: 100 ms is 1000000 units, and polling may overshoot
  // by less than 2 ms.
  EXPECT_GE(P().Now() - ReadAt, 1000000u);
  EXPECT_LT(P().Now() - ReadAt, 1000000u + 20000u);
  EXPECT_EQ(In()->ReadKeyStroke(In(), &Key), EFI_NOT_READY);
  EXPECT_EQ(Console->PendingKeyCount(), 0u);
}

TEST_F(ConsoleTest, WaitForKeyWaitsExactlyUntilTheNextKeyIsDue) {
  ASSERT_TRUE(Console->QueueKeys("wait:2000 F2"));
  EFI_EVENT Wait = In()->WaitForKey;
  EXPECT_EQ(BS()->CheckEvent(Wait), EFI_NOT_READY);
  // Starting at 9 shows that the call really writes the index 0.
  UINTN Index = 9;
  ASSERT_EQ(BS()->WaitForEvent(1, &Wait, &Index), EFI_SUCCESS);
  EXPECT_EQ(Index, 0u);
  // The clock stops exactly at the key's time, 2000 ms, with no polling overshoot.
  EXPECT_EQ(P().Now(), 20000000u);
  EFI_INPUT_KEY Key{};
  ASSERT_EQ(In()->ReadKeyStroke(In(), &Key), EFI_SUCCESS);
  EXPECT_EQ(Key.ScanCode, SCAN_F2);
  // Nothing more will come: the wait gives up instead of hanging.
  EXPECT_EQ(BS()->WaitForEvent(1, &Wait, &Index), EFI_NOT_READY);
}

TEST_F(ConsoleTest, InputExReportsShiftAndToggleStateAndRunsKeyNotifies) {
  auto *InEx = Console->TextInEx();
  EFI_KEY_TOGGLE_STATE Toggle = EFI_TOGGLE_STATE_VALID | EFI_NUM_LOCK_ACTIVE;
  ASSERT_EQ(InEx->SetState(InEx, &Toggle), EFI_SUCCESS);
  // The counter is shared by the whole process, so it is cleared before the notify is registered.
  Notified = 0;
  EFI_KEY_DATA Want{};
  Want.Key.ScanCode = SCAN_F8;
  VOID *Handle = nullptr;
  ASSERT_EQ(InEx->RegisterKeyNotify(InEx, &Want, CountKey, &Handle), EFI_SUCCESS);
  ASSERT_TRUE(Console->QueueKeys("shift+TAB F8"));
  EFI_KEY_DATA Key{};
  ASSERT_EQ(InEx->ReadKeyStrokeEx(InEx, &Key), EFI_SUCCESS);
  EXPECT_EQ(Key.Key.UnicodeChar, CHAR_TAB);
  EXPECT_EQ(Key.KeyState.KeyShiftState, EFI_SHIFT_STATE_VALID | EFI_LEFT_SHIFT_PRESSED);
  EXPECT_EQ(Key.KeyState.KeyToggleState & EFI_TOGGLE_STATE_VALID, EFI_TOGGLE_STATE_VALID);
  // The notify is registered for F8 only. It has not run after TAB was read, although F8 is
  // already in the queue; it runs by the time F8 itself is read.
  EXPECT_EQ(Notified, 0);
  ASSERT_EQ(InEx->ReadKeyStrokeEx(InEx, &Key), EFI_SUCCESS);
  EXPECT_EQ(Notified, 1);
  EXPECT_EQ(InEx->UnregisterKeyNotify(InEx, Handle), EFI_SUCCESS);
  // The handle is used up by the first call, so a second one is refused.
  EXPECT_EQ(InEx->UnregisterKeyNotify(InEx, Handle), EFI_INVALID_PARAMETER);
}

TEST_F(ConsoleTest, OutputWrapsScrollsAndHonoursCarriageReturnLineFeedAndBackspace) {
  EXPECT_EQ(Console->Columns(), 80u);
  EXPECT_EQ(Console->Rows(), 25u);
  Print(u"Hello\r\nWorld");
  EXPECT_EQ(Console->Line(0), "Hello");
  EXPECT_EQ(Console->Line(1), "World");
  // Backspace moves the cursor without erasing. From column 5 it goes back to 3, and "LD!" then
  // overwrites "ld" and ends at column 6.
  Print(u"\b\bLD!");
  EXPECT_EQ(Console->Line(1), "WorLD!");
  EXPECT_EQ(Console->CursorColumn(), 6);

  // Row 2 takes 80 of the 85 characters and the other 5 wrap to row 3 without any line feed.
  std::u16string Long(85, u'x');
  Print(u"\r\n");
  Print(Long.c_str());
  EXPECT_EQ(Console->Line(2), std::string(80, 'x'));
  EXPECT_EQ(Console->Line(3), "xxxxx");
  EXPECT_EQ(Console->CursorRow(), 3);

  // From row 3, 21 line feeds reach the bottom row 24 and the last 3 scroll, which moves old row 3
  // to the top.
  for (int I = 0; I < 24; I++) {
    Print(u"\r\n");
  }
  EXPECT_EQ(Console->CursorRow(), 24);
  EXPECT_EQ(Console->Line(0), "xxxxx");  // Hello, World and the full row scrolled away
  Print(u"\x2500\x00E9");
  EXPECT_EQ(Console->Line(24), "\xE2\x94\x80\xC3\xA9");
}

TEST_F(ConsoleTest, AttributesCursorAndModesFollowTheProtocolRules) {
  ASSERT_EQ(Out()->SetAttribute(Out(), EFI_TEXT_ATTR(EFI_YELLOW, EFI_BLUE)), EFI_SUCCESS);
  // Attributes end at 0x7F, so 0x80 is the first value refused.
  EXPECT_EQ(Out()->SetAttribute(Out(), 0x80), EFI_UNSUPPORTED);
  ASSERT_EQ(Out()->SetCursorPosition(Out(), 10, 2), EFI_SUCCESS);
  Print(u"AB");
  EXPECT_EQ(Console->CharAt(10, 2), u'A');
  EXPECT_EQ(Console->AttributeAt(11, 2), EFI_TEXT_ATTR(EFI_YELLOW, EFI_BLUE));
  // Column 12 was never written, so it keeps the default colours: setting an attribute affects
  // later text only.
  EXPECT_EQ(Console->AttributeAt(12, 2), EFI_TEXT_ATTR(EFI_LIGHTGRAY, EFI_BLACK));
  EXPECT_EQ(Out()->Mode->CursorColumn, 12);
  // Positions count from 0, so 80 and 25 are each one past the last valid one.
  EXPECT_EQ(Out()->SetCursorPosition(Out(), 80, 0), EFI_UNSUPPORTED);
  EXPECT_EQ(Out()->SetCursorPosition(Out(), 0, 25), EFI_UNSUPPORTED);
  EXPECT_EQ(Out()->EnableCursor(Out(), FALSE), EFI_SUCCESS);
  EXPECT_EQ(Out()->Mode->CursorVisible, FALSE);

  UINTN Columns = 0;
  UINTN Rows = 0;
  // MaxMode is a count: modes 0 to 2 exist and 3 is the first that fails.
  EXPECT_EQ(Out()->Mode->MaxMode, 3);
  ASSERT_EQ(Out()->QueryMode(Out(), 1, &Columns, &Rows), EFI_SUCCESS);
  EXPECT_EQ(Columns, 100u);
  EXPECT_EQ(Rows, 31u);
  ASSERT_EQ(Out()->QueryMode(Out(), 2, &Columns, &Rows), EFI_SUCCESS);
  EXPECT_EQ(Columns, 80u);
  EXPECT_EQ(Rows, 24u);
  EXPECT_EQ(Out()->QueryMode(Out(), 3, &Columns, &Rows), EFI_UNSUPPORTED);
  EXPECT_EQ(Out()->SetMode(Out(), 5), EFI_UNSUPPORTED);
  ASSERT_EQ(Out()->SetMode(Out(), 1), EFI_SUCCESS);
  EXPECT_EQ(Out()->Mode->Mode, 1);
  EXPECT_EQ(Console->Columns(), 100u);
  EXPECT_EQ(Console->Line(2), "");  // a mode change clears the screen
  Print(u"Z");
  ASSERT_EQ(Out()->ClearScreen(Out()), EFI_SUCCESS);
  // Blank rows are dumped as empty lines, and the 31 rows of mode 1 have 30 line breaks between
  // them.
  EXPECT_EQ(Console->Dump(), std::string(30, '\n'));
  EXPECT_EQ(Out()->Mode->CursorRow, 0);
}

}  // namespace
