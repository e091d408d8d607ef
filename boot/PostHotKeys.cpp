#include "boot/PostHotKeys.h"

#include "boot/BootFlow.h"
#include "boot/BootTimeManager.h"
#include "boot/Handshake.h"
#include "boot/HookTable.h"
#include "boot/LaunchBoot.h"
#include "boot/PostScreen.h"
#include "efi/Guids.h"
#include "efi/Protocol/KeyCodeInput.h"
#include "setup_model/InputTypes.h"
#include "setup_model/HelperLib.h"
#include "setup_model/HiiStrings.h"
#include "boot/BootLogo.h"

#define POST_SCAN_DELETE 0x08
#define POST_SCAN_F2     0x0C
#define POST_SCAN_F8     0x12
#define KEY_STATE_EXPOSED 0x40

// The display requests the poll left for the flow; the poll reads no key while ReadPaused.
struct PostHotKeysState {
  UINT8 Requests;
  UINT8 ReadPaused;
};

static PostHotKeysState PostKeys = {0, 0};

// A record that only reports that a key state changed.
static BOOLEAN IsStateOnlyRecord(const KeyStroke *Key) {
  return (Key->ToggleState & KEY_STATE_EXPOSED) != 0 && Key->ScanCode == 0 && Key->UnicodeChar == 0;
}

static BOOLEAN HasNoModifier(const KeyStroke *Key) { return MatchKeyShiftState(Key->ShiftState, 0); }

// Turns one key into a request (a key that asks for nothing changes nothing).
static VOID CompareKey(const KeyStroke *Key) {
  if (((Key->ScanCode == POST_SCAN_DELETE || Key->ScanCode == POST_SCAN_F2) && Key->UnicodeChar == 0 && HasNoModifier(Key)) ||
      (Key->UnicodeChar == u'.' && Key->ScanCode == 0 && HasNoModifier(Key))) {
    EnterSetupFlag = 1;
    return;
  }
  if (Key->ScanCode == POST_SCAN_F8 && Key->UnicodeChar == 0 && HasNoModifier(Key)) {
    if (!BootMenuMessageShown) {
      BootMenuMessageShown = 1;
      PostKeys.Requests |= POST_KEY_REQUEST_BOOT_MENU_MESSAGE;
    }
    BootFlowValue = BOOT_FLOW_BOOT_MENU;
    return;
  }
  UINT16 Option = 0;
  if (FindBootHotKeyOption(Key, &Option)) {
    BootFlowValue = BOOT_FLOW_HOT_KEY;
    HotKeyBootOption = Option;
    return;
  }
  // No key checker is registered in this system (BOOT_FLOW_KEY_CHECKER stays unused).
  if (Key->UnicodeChar == u'\t' && Key->ScanCode == 0 && QuietBootActive) {
    PostKeys.Requests |= POST_KEY_REQUEST_TEXT_POST_SCREEN;
  }
}

EFI_STATUS PollPostKeys(VOID *Context, UINTN Argument) {
  (VOID)Context;
  (VOID)Argument;
  if (gST == NULL || gBS == NULL) {
    return EFI_NOT_READY;
  }
  KEY_CODE_INPUT_PROTOCOL *KeyCode = NULL;
  EFI_STATUS Status = LocateConsoleInProtocol(&gKeyCodeInputProtocolGuid, (VOID **)&KeyCode);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (KeyCode == NULL || KeyCode->ReadKeyCode == NULL) {
    return EFI_UNSUPPORTED;
  }
  if (gST->ConIn == NULL || EnterSetupFlag || BootFlowValue != 0) {
    return EFI_SUCCESS;
  }
  if (PostKeys.ReadPaused) {
    return EFI_NOT_READY;
  }
  for (;;) {
    KeyStroke Key;
    SetBytes(&Key, sizeof(Key), 0);
    Status = KeyCode->ReadKeyCode(KeyCode, (KEY_CODE_INPUT_KEY_DATA *)&Key);
    if (EFI_ERROR(Status)) {
      break;
    }
    if (IsStateOnlyRecord(&Key)) {
      Status = EFI_NOT_READY;
      break;
    }
    CompareKey(&Key);
    // Keys that piled up behind this one count no more as post keys, but a Key#### option
    // typed at once has its later keys there: each goes on through the hot-key match.
    for (;;) {
      KeyStroke Extra;
      SetBytes(&Extra, sizeof(Extra), 0);
      if (EFI_ERROR(KeyCode->ReadKeyCode(KeyCode, (KEY_CODE_INPUT_KEY_DATA *)&Extra)) || IsStateOnlyRecord(&Extra)) {
        break;
      }
      UINT16 Option = 0;
      if (FindBootHotKeyOption(&Extra, &Option) && !EnterSetupFlag && BootFlowValue == 0) {
        BootFlowValue = BOOT_FLOW_HOT_KEY;
        HotKeyBootOption = Option;
      }
    }
  }
  return Status;
}

BOOLEAN ApplyPostKeyRequests(VOID) {
  UINT8 Requests = PostKeys.Requests;
  PostKeys.Requests = 0;
  if ((Requests & POST_KEY_REQUEST_BOOT_MENU_MESSAGE) != 0) {
    CHAR16 *Text = FetchHiiString(ENGINE_STRINGS_HANDLE, STRING_ENTERING_BOOT_MENU, NULL);
    if (Text != NULL) {
      (VOID)BootTimeManagerAppendPostLine(Text);
      FreeAndNull((VOID **)&Text);
    }
  }
  if ((Requests & POST_KEY_REQUEST_TEXT_POST_SCREEN) != 0 && QuietBootActive) {
    QuietBootActive = 0;
    ClearGraphicsScreen();
    InvalidateBootLogoTable();
    RunHookTextPostScreen();
    RedrawPostScreen();
  }
  return Requests != 0;
}

VOID PostHotKeysResetGlobals(VOID) {
  PostKeys.Requests = 0;
  PostKeys.ReadPaused = 0;
}

UINT8 PendingPostKeyRequests(VOID) { return PostKeys.Requests; }

VOID PausePostKeyRead(BOOLEAN Paused) { PostKeys.ReadPaused = Paused ? 1 : 0; }
