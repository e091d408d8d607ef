// The input records every layer shares: the key record of the platform's key-code input,
// the pointer payload of an input action, the key binding of hot keys and boxes, and the
// action codes that keys and pointer events map to. They sit at the model's layer because
// the hook points (setup_model/HookPoints.h) and the boot-time manager protocol carry them.
#ifndef SETUP_MODEL_INPUT_TYPES_H
#define SETUP_MODEL_INPUT_TYPES_H

#include "efi/Uefi.h"

#pragma pack(push, 1)

// The 20-byte record read from the platform's key-code input protocol.
struct KeyStroke {
  UINT16 ScanCode;     // UEFI scan code: 1 up, 2 down, 3 right, 4 left, 5 home, 6 end, 9/10 page up/down, 0x17 escape
  CHAR16 UnicodeChar;  // 0 for a key without a character
  UINT32 ShiftState;   // UEFI key shift state; bit 31: the state is valid
  UINT8  ToggleState;  // bit 0x40: the record may report only a toggle change
  UINT8  Reserved[3];
  UINT32 Key;          // UEFI EFI_KEY position code (31 Caps Lock, 85 Num Lock, 103 Scroll Lock)
  UINT8  Unread[4];    // further key data; the engine does not read it
};
static_assert(sizeof(KeyStroke) == 20, "KeyStroke is the 20-byte key-code record");
static_assert(__builtin_offsetof(KeyStroke, ToggleState) == 8, "KeyStroke layout");
static_assert(__builtin_offsetof(KeyStroke, Key) == 12, "KeyStroke layout");

// The pointer payload of an input action (kind 3): where the pointer is and what it did.
struct PointerPayload {
  UINT32 Row;
  UINT32 Column;
  UINT32 Kind;  // pointer action kind: 1 abort, 2 click, 4 select, 6 drag, 9 other
};
static_assert(sizeof(PointerPayload) == 12, "pointer payload layout");

// A key as hot-key tables and boxes name it.
struct KeyBinding {
  UINT16 ScanCode;
  CHAR16 UnicodeChar;
  UINT32 ShiftState;
};
static_assert(sizeof(KeyBinding) == 8, "KeyBinding layout");

#pragma pack(pop)

// What a key or a pointer event means to the engine (32-bit).
typedef UINT32 ActionCode;

enum : ActionCode {
  ActionNone = 0,
  ActionLeft = 1,
  ActionRight = 2,
  ActionUp = 3,
  ActionDown = 4,
  ActionPageUp = 5,
  ActionPageDown = 6,
  ActionTab = 7,
  ActionShiftTab = 8,
  ActionSelect = 9,
  ActionPlus = 10,
  ActionMinus = 11,
  ActionBackspace = 12,
  ActionAbort = 13,
  ActionLetter = 14,
  ActionDigit = 15,
  ActionHelpUp = 16,
  ActionHelpDown = 17,
  ActionHome = 18,
  ActionEnd = 19,
  ActionPointerClick = 20,
  ActionPointerDrag = 21,
  ActionPointerOther = 22,
  ActionSpace = 24,
};

#endif  // SETUP_MODEL_INPUT_TYPES_H
