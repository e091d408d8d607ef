// The emulated key-code input protocol: installed on a console's input handle, it reads the
// same key queue as ConIn and delivers the 20-byte key record.
#include <gtest/gtest.h>

#include "efi/Guids.h"
#include "efi/Protocol/KeyCodeInput.h"
#include "emu/KeyCodeInput.h"
#include "emu/Platform.h"
#include "emu/TextConsole.h"

namespace {

// Two tests, each on its own platform and console, queue keys on the console and take them out
// through the key-code protocol. The first also reads through the standard text input to show that
// both drain one queue, so the order of its reads matters. The second queues a record that carries
// only a toggle state.
TEST(KeyCodeInput, SharesTheConsoleKeyQueueAndSignalsItsWaitEvent) {
  emu::Platform P;
  emu::TextConsole &Console = P.AddTextConsole();
  KEY_CODE_INPUT_PROTOCOL *Input = emu::InstallKeyCodeInput(P, Console);
  ASSERT_NE(Input, nullptr);
  VOID *Found = nullptr;
  ASSERT_EQ(P.BootServices()->HandleProtocol(Console.Handle(), &gKeyCodeInputProtocolGuid, &Found), EFI_SUCCESS);
  EXPECT_EQ(Found, Input);

  KEY_CODE_INPUT_KEY_DATA Key{};
  EXPECT_EQ(Input->ReadKeyCode(Input, &Key), EFI_NOT_READY);
  EXPECT_EQ(P.BootServices()->CheckEvent(Input->WaitForKeyCode), EFI_NOT_READY);

  ASSERT_TRUE(Console.QueueKeys("a shift+TAB ESC"));
  EXPECT_EQ(P.BootServices()->CheckEvent(Input->WaitForKeyCode), EFI_SUCCESS);
  EFI_INPUT_KEY First{};
  // Taking 'a' through ConIn leaves TAB and ESC for the other protocol. With a queue of its own,
  // that protocol would return 'a' on its first read below.
  ASSERT_EQ(Console.TextIn()->ReadKeyStroke(Console.TextIn(), &First), EFI_SUCCESS);
  EXPECT_EQ(First.UnicodeChar, u'a');

  ASSERT_EQ(Input->ReadKeyCode(Input, &Key), EFI_SUCCESS);
  EXPECT_EQ(Key.UnicodeChar, 0x09);
  EXPECT_NE(Key.KeyShiftState & EFI_SHIFT_STATE_VALID, 0u);
  EXPECT_NE(Key.KeyShiftState & (EFI_LEFT_SHIFT_PRESSED | EFI_RIGHT_SHIFT_PRESSED), 0u);
  ASSERT_EQ(Input->ReadKeyCode(Input, &Key), EFI_SUCCESS);
  EXPECT_EQ(Key.ScanCode, SCAN_ESC);
  EXPECT_EQ(Console.PendingKeyCount(), 0u);
  // The queue is empty by now, yet the result is not EFI_NOT_READY: a null record is reported
  // ahead of an empty queue.
  EXPECT_EQ(Input->ReadKeyCode(Input, nullptr), EFI_INVALID_PARAMETER);
}

TEST(KeyCodeInput, AToggleOnlyRecordNamesTheLockKey) {
  emu::Platform P;
  emu::TextConsole &Console = P.AddTextConsole();
  KEY_CODE_INPUT_PROTOCOL *Input = emu::InstallKeyCodeInput(P, Console);
  ASSERT_NE(Input, nullptr);
  EFI_KEY_DATA Toggle{};
  Toggle.KeyState.KeyToggleState = EFI_TOGGLE_STATE_VALID | EFI_KEY_STATE_EXPOSED | EFI_CAPS_LOCK_ACTIVE;
  Console.QueueKey(Toggle);
  KEY_CODE_INPUT_KEY_DATA Key{};
  ASSERT_EQ(Input->ReadKeyCode(Input, &Key), EFI_SUCCESS);
  // Neither a scan code nor a character comes with a toggle-only record, so a reader has to look
  // at EfiKey to tell which key it was.
  EXPECT_EQ(Key.ScanCode, 0);
  EXPECT_EQ(Key.UnicodeChar, 0);
  EXPECT_NE(Key.KeyToggleState & EFI_KEY_STATE_EXPOSED, 0);
  EXPECT_EQ(Key.EfiKey, 31u);
}

}  // namespace
