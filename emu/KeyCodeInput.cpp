/*
 * Exposes a text console's key queue through a protocol table of plain functions.
 * InstallKeyCodeInput builds a block that holds the table, a magic value and the console, and
 * gives the caller a pointer to the table alone. Reset, read, set-state and register come back
 * with that pointer, and ConsoleOf turns it into the console again, or into null if the magic does
 * not match. The wait event takes another path: its notify gets the block itself as context.
 */
#include "emu/KeyCodeInput.h"

#include <memory>

#include "efi/Guids.h"
#include "emu/PlatformImpl.h"
#include "emu/TextConsole.h"

namespace emu {

namespace {

constexpr UINT64 kKeyCodeMagic = 0x45444F4358434D45ULL;  // "EMCXCODE"

// Proto must stay the first member: callers hold a pointer to it, and ConsoleOf casts that pointer
// straight back to the block.
struct KeyCodeBlock {
  KEY_CODE_INPUT_PROTOCOL Proto;
  UINT64 Magic;
  TextConsole *Console;
  Platform *Owner;
};

TextConsole *ConsoleOf(KEY_CODE_INPUT_PROTOCOL *This) {
  auto *Block = reinterpret_cast<KeyCodeBlock *>(This);
  return This != nullptr && Block->Magic == kKeyCodeMagic ? Block->Console : nullptr;
}

EFI_STATUS EFIAPI KeyCodeReset(KEY_CODE_INPUT_PROTOCOL *This, BOOLEAN ExtendedVerification) {
  Services::Cur().Log("KeyCodeInput.Reset");
  (void)ExtendedVerification;
  return ConsoleOf(This) != nullptr ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
}

EFI_STATUS EFIAPI KeyCodeRead(KEY_CODE_INPUT_PROTOCOL *This, KEY_CODE_INPUT_KEY_DATA *KeyData) {
  Services::Cur().Log("KeyCodeInput.ReadKeyCode");
  TextConsole *Console = ConsoleOf(This);
  if (Console == nullptr || KeyData == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_KEY_DATA Data{};
  EFI_STATUS Status = Console->ReadKey(&Data, true);
  // A failed read returns before KeyData is touched, so the caller's record changes only on
  // success.
  if (Status != EFI_SUCCESS) {
    return Status;
  }
  *KeyData = KEY_CODE_INPUT_KEY_DATA{};
  KeyData->ScanCode = Data.Key.ScanCode;
  KeyData->UnicodeChar = Data.Key.UnicodeChar;
  KeyData->KeyShiftState = Data.KeyState.KeyShiftState;
  KeyData->KeyToggleState = Data.KeyState.KeyToggleState;
  KeyData->EfiKey = EfiKeyPositionOf(Data);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI KeyCodeSetState(KEY_CODE_INPUT_PROTOCOL *This, EFI_KEY_TOGGLE_STATE *State) {
  Services::Cur().Log("KeyCodeInput.SetState");
  TextConsole *Console = ConsoleOf(This);
  return Console != nullptr ? Console->SetState(State) : EFI_INVALID_PARAMETER;
}

EFI_STATUS EFIAPI KeyCodeRegisterNotify(KEY_CODE_INPUT_PROTOCOL *This, KEY_CODE_INPUT_KEY_DATA *KeyData,
                                        KEY_CODE_INPUT_NOTIFY_FUNCTION Function, VOID **NotifyHandle) {
  // Key notifies are not offered on this protocol (the engine never registers one).
  Services::Cur().Log("KeyCodeInput.RegisterKeyNotify");
  (void)KeyData;
  (void)Function;
  (void)NotifyHandle;
  // A valid interface gets EFI_UNSUPPORTED, which tells the caller apart from one that passed a
  // bad pointer.
  return ConsoleOf(This) != nullptr ? EFI_UNSUPPORTED : EFI_INVALID_PARAMETER;
}

EFI_STATUS EFIAPI KeyCodeUnregisterNotify(KEY_CODE_INPUT_PROTOCOL *This, VOID *NotifyHandle) {
  Services::Cur().Log("KeyCodeInput.UnregisterKeyNotify");
  (void)This;
  (void)NotifyHandle;
  return EFI_INVALID_PARAMETER;  // no notify can have been registered
}

// WaitForKeyCode: signalled while the console has a key to read.
VOID EFIAPI KeyCodeWaitNotify(EFI_EVENT Event, VOID *Context) {
  auto *Block = static_cast<KeyCodeBlock *>(Context);
  if (Block->Console->KeyReady()) {
    Services::Cur().SignalEvent(Event);
  }
}

}  // namespace

UINT32 EfiKeyPositionOf(const EFI_KEY_DATA &Key) {
  // A toggle-only report names the lock key that changed; ordinary keys carry no position.
  if (Key.Key.ScanCode == 0 && Key.Key.UnicodeChar == 0 &&
      (Key.KeyState.KeyToggleState & EFI_KEY_STATE_EXPOSED) != 0) {
    // The order decides when several locks are active: Caps Lock with Num Lock gives 31, and 85
    // needs Caps Lock off.
    if ((Key.KeyState.KeyToggleState & EFI_CAPS_LOCK_ACTIVE) != 0) {
      return 31;
    }
    if ((Key.KeyState.KeyToggleState & EFI_NUM_LOCK_ACTIVE) != 0) {
      return 85;
    }
    if ((Key.KeyState.KeyToggleState & EFI_SCROLL_LOCK_ACTIVE) != 0) {
      return 103;
    }
  }
  return 0;
}

KEY_CODE_INPUT_PROTOCOL *InstallKeyCodeInput(Platform &Owner, TextConsole &Console) {
  auto Block = std::make_shared<KeyCodeBlock>();
  Block->Magic = kKeyCodeMagic;
  Block->Console = &Console;
  Block->Owner = &Owner;
  Block->Proto.Reset = KeyCodeReset;
  Block->Proto.ReadKeyCode = KeyCodeRead;
  Block->Proto.SetState = KeyCodeSetState;
  Block->Proto.RegisterKeyNotify = KeyCodeRegisterNotify;
  Block->Proto.UnregisterKeyNotify = KeyCodeUnregisterNotify;
  auto &I = Services::Of(Owner);
  // The event comes before the install, so WaitForKeyCode is already filled in when others can
  // find the interface.
  if (I.CreateEvent(EVT_NOTIFY_WAIT, TPL_NOTIFY, KeyCodeWaitNotify, Block.get(), nullptr,
                    &Block->Proto.WaitForKeyCode) != EFI_SUCCESS) {
    return nullptr;
  }
  if (Owner.InstallProtocol(Console.Handle(), gKeyCodeInputProtocolGuid, &Block->Proto) == nullptr) {
    return nullptr;
  }
  // The event and the installed interface hold raw pointers into the block. The console takes a
  // share of it here; otherwise it would be freed on return.
  Console.KeepAlive(Block);
  return &Block->Proto;
}

}  // namespace emu
