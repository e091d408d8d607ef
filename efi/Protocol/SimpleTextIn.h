// Simple Text Input and Simple Text Input Ex protocols.
#ifndef EFI_PROTOCOL_SIMPLE_TEXT_IN_H
#define EFI_PROTOCOL_SIMPLE_TEXT_IN_H

#include "efi/Uefi.h"

// Describes keyboard input at two levels. The plain protocol returns a key as a scan code and a
// character; the Ex protocol wraps the same key with shift and toggle state and adds key
// notifications. Both are polled through a read call or waited on through their event.
struct EFI_INPUT_KEY {
  UINT16 ScanCode;
  CHAR16 UnicodeChar;
};
static_assert(sizeof(EFI_INPUT_KEY) == 4, "input key layout");

// Scan codes
#define SCAN_NULL      0x0000
// Non-character keys arrive as one of these codes with UnicodeChar zero; printable keys arrive
// with SCAN_NULL, so a reader has to check both fields.
#define SCAN_UP        0x0001
#define SCAN_DOWN      0x0002
#define SCAN_RIGHT     0x0003
#define SCAN_LEFT      0x0004
#define SCAN_HOME      0x0005
#define SCAN_END       0x0006
#define SCAN_INSERT    0x0007
#define SCAN_DELETE    0x0008
#define SCAN_PAGE_UP   0x0009
#define SCAN_PAGE_DOWN 0x000A
#define SCAN_F1        0x000B
#define SCAN_F2        0x000C
#define SCAN_F3        0x000D
#define SCAN_F4        0x000E
#define SCAN_F5        0x000F
#define SCAN_F6        0x0010
#define SCAN_F7        0x0011
#define SCAN_F8        0x0012
#define SCAN_F9        0x0013
#define SCAN_F10       0x0014
#define SCAN_F11       0x0015
#define SCAN_F12       0x0016
#define SCAN_ESC       0x0017

#define CHAR_NULL            0x0000
#define CHAR_BACKSPACE       0x0008
#define CHAR_TAB             0x0009
#define CHAR_LINEFEED        0x000A
#define CHAR_CARRIAGE_RETURN 0x000D

struct EFI_SIMPLE_TEXT_INPUT_PROTOCOL {
  EFI_STATUS (EFIAPI *Reset)(EFI_SIMPLE_TEXT_INPUT_PROTOCOL *This, BOOLEAN ExtendedVerification);
  // Does not block: with no key pending it returns EFI_NOT_READY, so wait on WaitForKey first or
  // poll.
  EFI_STATUS (EFIAPI *ReadKeyStroke)(EFI_SIMPLE_TEXT_INPUT_PROTOCOL *This, EFI_INPUT_KEY *Key);
  EFI_EVENT WaitForKey;
};

// Shift and toggle state
#define EFI_SHIFT_STATE_VALID     0x80000000U
// The pressed bits carry meaning when EFI_SHIFT_STATE_VALID is set as well; left shift alone reads
// 0x80000002.
#define EFI_RIGHT_SHIFT_PRESSED   0x00000001U
#define EFI_LEFT_SHIFT_PRESSED    0x00000002U
#define EFI_RIGHT_CONTROL_PRESSED 0x00000004U
#define EFI_LEFT_CONTROL_PRESSED  0x00000008U
#define EFI_RIGHT_ALT_PRESSED     0x00000010U
#define EFI_LEFT_ALT_PRESSED      0x00000020U
#define EFI_RIGHT_LOGO_PRESSED    0x00000040U
#define EFI_LEFT_LOGO_PRESSED     0x00000080U
#define EFI_MENU_KEY_PRESSED      0x00000100U
#define EFI_SYS_REQ_PRESSED       0x00000200U

typedef UINT8 EFI_KEY_TOGGLE_STATE;
#define EFI_TOGGLE_STATE_VALID    0x80
// Set through SetState to have partial keystrokes, such as a modifier alone, reported too.
#define EFI_KEY_STATE_EXPOSED     0x40
#define EFI_SCROLL_LOCK_ACTIVE    0x01
#define EFI_NUM_LOCK_ACTIVE       0x02
#define EFI_CAPS_LOCK_ACTIVE      0x04

struct EFI_KEY_STATE {
  UINT32               KeyShiftState;
  EFI_KEY_TOGGLE_STATE KeyToggleState;
};

struct EFI_KEY_DATA {
  EFI_INPUT_KEY Key;
  EFI_KEY_STATE KeyState;
};
// The 4-byte key is followed by a state of 4 + 1 bytes padded to 8, which makes 12.
static_assert(sizeof(EFI_KEY_DATA) == 12, "key data layout");

typedef EFI_STATUS (EFIAPI *EFI_KEY_NOTIFY_FUNCTION)(EFI_KEY_DATA *KeyData);

struct EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL {
  EFI_STATUS (EFIAPI *Reset)(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *This, BOOLEAN ExtendedVerification);
  EFI_STATUS (EFIAPI *ReadKeyStrokeEx)(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *This, EFI_KEY_DATA *KeyData);
  EFI_EVENT WaitForKeyEx;
  EFI_STATUS (EFIAPI *SetState)(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *This, EFI_KEY_TOGGLE_STATE *KeyToggleState);
  // KeyData is the pattern to match. Keep the handle stored in NotifyHandle, since
  // UnregisterKeyNotify needs it to remove the registration.
  EFI_STATUS (EFIAPI *RegisterKeyNotify)(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *This, EFI_KEY_DATA *KeyData,
                                         EFI_KEY_NOTIFY_FUNCTION KeyNotificationFunction, VOID **NotifyHandle);
  EFI_STATUS (EFIAPI *UnregisterKeyNotify)(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *This, VOID *NotificationHandle);
};

#endif  // EFI_PROTOCOL_SIMPLE_TEXT_IN_H
