// The keyboard side of the UI manager and the graphical hot-key dispatch.
#include "boot/HookTable.h"
#include "gui/core/Input.h"
#include "gui/core/GuiRegistry.h"
#include "gui/core/UiManager_private.h"
#include "setup_model/HelperLib.h"
#include "setup_model/HiiStrings.h"

// A record that only reports a lock-key change carries no key.
static BOOLEAN IsToggleOnly(const KeyStroke *Key) {
  return (Key->ToggleState & EFI_KEY_STATE_EXPOSED) != 0 && Key->ScanCode == 0 && Key->UnicodeChar == 0;
}

INT32 CUiManager::PollKeyboard() {
  if (KeyCodeInput == nullptr && TextInputEx == nullptr) {
    UiLocateKeyInput(this);
  }
  if (KeyCodeInput != nullptr) {
    // One key per pass. Keys typed meanwhile stay queued in the device for the next
    // passes: none is dropped (a password typed quickly keeps every character).
    for (;;) {
      KEY_CODE_INPUT_KEY_DATA Data;
      SetBytes(&Data, sizeof(Data), 0);
      if (KeyCodeInput->ReadKeyCode(KeyCodeInput, &Data) != EFI_SUCCESS) {
        return -1;
      }
      CopyBytes(&LastKey, &Data, sizeof(LastKey));
      if (!IsToggleOnly(&LastKey)) {
        break;
      }
    }
  } else if (TextInputEx != nullptr) {
    if (TextInputEx->ReadKeyStrokeEx(TextInputEx, &KeyData) != EFI_SUCCESS) {
      return -1;
    }
    SetBytes(&LastKey, sizeof(LastKey), 0);
    LastKey.ScanCode = KeyData.Key.ScanCode;
    LastKey.UnicodeChar = KeyData.Key.UnicodeChar;
    LastKey.ShiftState = KeyData.KeyState.KeyShiftState;
    LastKey.ToggleState = KeyData.KeyState.KeyToggleState;
  } else {
    return -1;
  }
  DispatchKey();
  return 0;
}

VOID CUiManager::DispatchKey() {
  KeyStroke Copy;
  CopyBytes(&Copy, &LastKey, sizeof(Copy));
  ActionCode Action = MapKeyToAction(&Copy);
  for (CKeyListener *Listener : KeyListeners) {
    if (Listener != nullptr) {
      Listener->OnKey(Action);
    }
  }
}

BOOLEAN DispatchGuiHotkeyIn(const HotKeyEntry *Table, UINTN Count, const KeyStroke *Key) {
  if (Table == nullptr || Key == nullptr) {
    return FALSE;
  }
  for (UINTN Row = 0; Row < Count; Row++) {
    const HotKeyEntry &Entry = Table[Row];
    if (Entry.Key.ScanCode == Key->ScanCode && Entry.Key.UnicodeChar == Key->UnicodeChar &&
        MatchKeyShiftState(Key->ShiftState, Entry.Key.ShiftState) && Entry.Callback != nullptr) {
      Entry.Callback(nullptr, nullptr, nullptr);
    }
  }
  return FALSE;
}

BOOLEAN DispatchGuiHotkey(const KeyStroke *Key) {
  UINTN Count = 0;
  const HotKeyEntry *Table = GuiHotKeyTable(&Count);
  return DispatchGuiHotkeyIn(Table, Count, Key);
}
