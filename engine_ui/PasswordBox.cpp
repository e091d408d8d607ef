// The POST password box: drawn into the text screen and flushed, its masked input read
// from the console.
#include "setup_model/BootTimeManagerProtocol.h"
#include "setup_model/HookPoints.h"
#include "efi/Guids.h"
#include "efi/Protocol/ConsoleControl.h"
#include "efi/Protocol/KeyCodeInput.h"
#include "efi/Protocol/PostScreenOverride.h"
#include "efi/Protocol/SimpleTextIn.h"
#include "efi/Protocol/SimpleTextOut.h"
#include "engine_ui/Password.h"
#include "engine_ui/TextScreen.h"
#include "setup_model/HelperLib.h"
#include "setup_model/HiiStrings.h"
#include "setup_model/SetupData.h"

static const UINT8 BoxAttribute = 0x1F;
// Sets the entry field off from the box. ShowPasswordBoxLine repaints the same row in
// BoxAttribute, which hides the field behind its message.
static const UINT8 InputAttribute = 0x71;

struct BuiltInText {
  UINT16 Id;
  const CHAR16 *Text;
};

// The English texts of the prompt strings, used when the engine package does not answer.
static const BuiltInText BuiltInTexts[] = {
    {0x13, u"Enter Password"},
    {0x14, u"Invalid Password"},
    {0x9B, u"Setting password is not supported for this drive"},
    {0x9D, u"Invalid Password. HDD is Locked"},
    {0x9E, u"HDD"},
    {0x9F, u"Enter User password:"},
    {0xA0, u"Enter Master password:"},
    {0xA1, u"Power-off the system and then power it on to unlock the drive"},
    {0xA2, u"Press ESC To Enter Master Password"},
};

CHAR16 *PasswordStringText(UINT16 StringId) {
  // The engine package goes first, so its texts take precedence over the English ones below.
  CHAR16 *Text = (EngineHiiHandle != NULL) ? FetchHiiString(EngineHiiHandle, StringId, NULL) : NULL;
  if (Text != NULL) {
    return Text;
  }
  for (UINTN Index = 0; Index < sizeof(BuiltInTexts) / sizeof(BuiltInTexts[0]); Index++) {
    if (BuiltInTexts[Index].Id == StringId) {
      return WideStrDup(BuiltInTexts[Index].Text);
    }
  }
  // An unknown id gives an empty pool string, so the caller can draw and free it like any other.
  return WideStrDup(u"");
}

UINTN PasswordStringColumns(UINT16 StringId) {
  CHAR16 *Text = PasswordStringText(StringId);
  // A failed allocation counts as 0 columns, and the prompt then uses its minimum width.
  UINTN Columns = (Text != NULL) ? StringColumns(Text) : 0;
  FreeAndNull((VOID **)&Text);
  return Columns;
}

static VOID SwitchConsoleToText(VOID) {
  ConsoleControlProtocol *Control = NULL;
  // This protocol is optional; where it is absent the console is left in its present mode.
  if (gBS != NULL && !EFI_ERROR(gBS->LocateProtocol(&gConsoleControlProtocolGuid, NULL, (VOID **)&Control)) &&
      Control != NULL) {
    Control->SetMode(Control, ConsoleControlScreenText);
  }
  if (gST == NULL || gST->ConOut == NULL) {
    return;
  }
  UINTN Columns = 80;
  UINTN Rows = 24;
  if (gST->ConOut->Mode == NULL ||
      EFI_ERROR(gST->ConOut->QueryMode(gST->ConOut, (UINTN)gST->ConOut->Mode->Mode, &Columns, &Rows))) {
    // Set again because a failed query may have changed the values.
    Columns = 80;
    Rows = 24;
  }
  // The mode is selected only when the console's size differs from the size the screen buffer is
  // drawn for.
  if (Columns != ScreenColumns || Rows != ScreenRows) {
    SelectTextMode();
  }
}

EFI_STATUS OpenPasswordBox(UINT16 TitleId, UINTN Width, UINTN *Column, UINTN *Row) {
  if (Column == NULL || Row == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  POST_SCREEN_OVERRIDE_PROTOCOL *Override = ConnectedPostScreenOverride();
  // An override draws the box by itself and supplies the input cell, so none of the drawing below
  // runs.
  if (Override != NULL && Override->OpenPasswordBox != NULL) {
    return Override->OpenPasswordBox(TitleId, Width, Column, Row);
  }
  SwitchConsoleToText();
  ClearScreen();
  FlushScreenBuffer();

  CHAR16 *Title = PasswordStringText(TitleId);
  UINTN TitleColumns = (Title != NULL) ? StringColumns(Title) : 0;
  UINTN Columns = (UINTN)ScreenColumns;
  UINTN Rows = (UINTN)ScreenRows;
  // Leaves room for the frame and margins around the entry field. A Width of 20 gives 24, and the
  // 14 columns of "Enter Password" need 14 + 6 = 20, so the box stays at 24.
  UINTN BoxWidth = Width + 4;
  if (TitleColumns + 6 > BoxWidth) {
    BoxWidth = TitleColumns + 6;
  }
  UINTN Lines = 1;
  if (Columns > 2 && BoxWidth >= Columns - 2) {
    // Rounds up to the number of title lines once the box is limited to the screen. On 80 columns
    // a wanted width of 100 gives (100 + 77) / 78 = 2 lines in a box 78 wide.
    Lines = (BoxWidth + Columns - 3) / (Columns - 2);
    BoxWidth = Columns - 2;
  }
  UINTN Top = (Rows > 5) ? (Rows - 5) / 2 : 0;
  // Centres the box; the guards keep the unsigned subtraction from wrapping on a small screen.
  // With 80 by 24 and a 24-wide box, Left is 27 and Top is 9. The input cell lands at column 29,
  // two inside the box, and at row 11, the middle of its five rows.
  UINTN Left = (Columns > BoxWidth + 2) ? (Columns - BoxWidth - 2) / 2 : 0;
  FillRectangle((INTN)Left, (INTN)Top, (INTN)BoxWidth, (INTN)(Lines + 4), BoxAttribute);
  DrawBoxFrame((INTN)Left, (INTN)Top, (INTN)BoxWidth, (INTN)(Lines + 4));
  if (Title != NULL && BoxWidth > 3) {
    DrawTextBlock((INTN)(Left + 2), (INTN)Top, BoxWidth - 3, Lines, Title, BoxAttribute);
  }
  FreeAndNull((VOID **)&Title);
  *Column = (Columns > BoxWidth) ? (Columns - BoxWidth) / 2 + 1 : 1;
  *Row = Top + Lines + 1;
  FlushScreenBuffer();
  return EFI_SUCCESS;
}

// Reads one key, waiting for it: from the key-code input protocol of the console-input
// handle, else its Simple Text Input Ex, else ConIn. Records that only report a toggle
// change are skipped; keys typed ahead stay queued. EFI_TIMEOUT when the platform says no
// key can arrive.
static EFI_STATUS WaitForPasswordKey(EFI_KEY_DATA *Key) {
  if (gST == NULL || gBS == NULL || gST->ConIn == NULL) {
    return EFI_TIMEOUT;
  }
  KEY_CODE_INPUT_PROTOCOL *KeyCode = NULL;
  EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *InputEx = NULL;
  // The key source is chosen once, before the loop, so every read and wait of this call uses the
  // same one.
  if (EFI_ERROR(LocateConsoleInProtocol(&gKeyCodeInputProtocolGuid, (VOID **)&KeyCode))) {
    KeyCode = NULL;
  }
  if (KeyCode == NULL && EFI_ERROR(LocateConsoleInProtocol(&gEfiSimpleTextInputExProtocolGuid, (VOID **)&InputEx))) {
    InputEx = NULL;
  }
  for (;;) {
    SetBytes(Key, sizeof(*Key), 0);
    EFI_STATUS Status;
    EFI_EVENT Wait;
    // Key-code data is copied into EFI_KEY_DATA so that the checks below handle one form for all
    // three sources.
    if (KeyCode != NULL) {
      KEY_CODE_INPUT_KEY_DATA Data;
      SetBytes(&Data, sizeof(Data), 0);
      Status = KeyCode->ReadKeyCode(KeyCode, &Data);
      Key->Key.ScanCode = Data.ScanCode;
      Key->Key.UnicodeChar = Data.UnicodeChar;
      Key->KeyState.KeyShiftState = Data.KeyShiftState;
      Key->KeyState.KeyToggleState = Data.KeyToggleState;
      // Wipes the second copy of the key, which may be a password character.
      SetBytes(&Data, sizeof(Data), 0);
      Wait = KeyCode->WaitForKeyCode;
    } else if (InputEx != NULL) {
      Status = InputEx->ReadKeyStrokeEx(InputEx, Key);
      Wait = InputEx->WaitForKeyEx;
    } else {
      Status = gST->ConIn->ReadKeyStroke(gST->ConIn, &Key->Key);
      Wait = gST->ConIn->WaitForKey;
    }
    if (!EFI_ERROR(Status)) {
      // Such a record has no scan code and no character, as when only Caps Lock changes. Passed
      // on, it would reach the invalid-key hook in ReadPasswordInput.
      if (Key->Key.ScanCode == 0 && Key->Key.UnicodeChar == 0 &&
          (Key->KeyState.KeyToggleState & EFI_KEY_STATE_EXPOSED) != 0) {
        continue;
      }
      return EFI_SUCCESS;
    }
    // Only "not ready" is worth waiting for; a device that fails outright would make this loop run
    // forever.
    if (Status != EFI_NOT_READY) {
      return EFI_TIMEOUT;
    }
    UINTN Index = 0;
    // Sleeps until the source signals, then the loop reads again, since the event itself carries
    // no key.
    if (EFI_ERROR(gBS->WaitForEvent(1, &Wait, &Index))) {
      return EFI_TIMEOUT;
    }
  }
}

EFI_STATUS ShowPasswordBoxLine(UINTN Width, UINT16 StringId, UINTN Column, UINTN Row, BOOLEAN WaitForEnter) {
  POST_SCREEN_OVERRIDE_PROTOCOL *Override = ConnectedPostScreenOverride();
  if (Override != NULL && Override->ShowPasswordBoxLine != NULL) {
    return Override->ShowPasswordBoxLine(Width, StringId, Column, Row, WaitForEnter);
  }
  FillRectangle((INTN)Column, (INTN)Row, (INTN)Width, 1, BoxAttribute);
  CHAR16 *Text = PasswordStringText(StringId);
  if (Text != NULL) {
    DrawString((INTN)Column, (INTN)Row, Text, BoxAttribute);
  }
  FreeAndNull((VOID **)&Text);
  FlushScreenBuffer();
  if (!WaitForEnter) {
    return EFI_SUCCESS;
  }
  EFI_KEY_DATA Key;
  EFI_STATUS Status;
  // Keys other than Enter are read and dropped, so they do not end up in the next password entry.
  do {
    Status = WaitForPasswordKey(&Key);
  } while (!EFI_ERROR(Status) && Key.Key.UnicodeChar != CHAR_CARRIAGE_RETURN);
  // Runs after a failed wait too, so the message does not stay in the row.
  FillRectangle((INTN)Column, (INTN)Row, (INTN)Width, 1, BoxAttribute);
  FlushScreenBuffer();
  return Status;
}

static VOID DrawPasswordField(UINTN Typed, UINTN MaxChars, UINTN Column, UINTN Row) {
  CHAR16 Mask[2] = {u'*', 0};
  // The whole field is filled first, which removes the last star after a backspace. Typed must not
  // exceed MaxChars, or the stars would run past the field.
  FillRectangle((INTN)Column, (INTN)Row, (INTN)MaxChars, 1, InputAttribute);
  for (UINTN Index = 0; Index < Typed; Index++) {
    DrawString((INTN)(Column + Index), (INTN)Row, Mask, InputAttribute);
  }
  FlushScreenBuffer();
  if (gST != NULL && gST->ConOut != NULL) {
    // The cursor stands on the next free cell but never leaves the field: with 20 columns, 3
    // characters put it at offset 3 and 20 put it at 19.
    UINTN Cursor = (Typed < MaxChars) ? Typed : (MaxChars > 0 ? MaxChars - 1 : 0);
    gST->ConOut->SetCursorPosition(gST->ConOut, Column + Cursor, Row);
    gST->ConOut->EnableCursor(gST->ConOut, TRUE);
  }
}

EFI_STATUS ReadPasswordInput(CHAR16 *Buffer, UINTN MaxChars, UINTN Column, UINTN Row) {
  if (Buffer == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  // Every byte starts as zero, so the text stays terminated while characters are added. The caller
  // must provide MaxChars + 1 characters.
  SetBytes(Buffer, (MaxChars + 1) * sizeof(CHAR16), 0);
  POST_SCREEN_OVERRIDE_PROTOCOL *Override = ConnectedPostScreenOverride();
  if (Override != NULL && Override->ReadPasswordInput != NULL) {
    EFI_STATUS Status = Override->ReadPasswordInput(Buffer, MaxChars, Column, Row, 0);
    // The entry always ends within the buffer, whatever the override left in it.
    Buffer[MaxChars] = 0;
    // Keeps the promise that Esc leaves an empty buffer, even if the override left part of the
    // entry in it.
    if (Status == EFI_ABORTED) {
      SetBytes(Buffer, (MaxChars + 1) * sizeof(CHAR16), 0);
    }
    return Status;
  }
  UINTN Typed = 0;
  DrawPasswordField(Typed, MaxChars, Column, Row);
  EFI_KEY_DATA Key;
  for (;;) {
    EFI_STATUS Status = WaitForPasswordKey(&Key);
    if (EFI_ERROR(Status)) {
      // A partial entry is wiped, so a caller that stops on the error holds no typed text.
      SetBytes(Buffer, (MaxChars + 1) * sizeof(CHAR16), 0);
      SetBytes(&Key, sizeof(Key), 0);
      return Status;
    }
    CHAR16 Character = Key.Key.UnicodeChar;
    // Esc arrives as a scan code with no character. The field is redrawn empty, ready for the next
    // call.
    if (Character == 0 && Key.Key.ScanCode == SCAN_ESC) {
      SetBytes(Buffer, (MaxChars + 1) * sizeof(CHAR16), 0);
      DrawPasswordField(0, MaxChars, Column, Row);
      return EFI_ABORTED;
    }
    // A key with neither character nor scan code goes to the hook and leaves the entry unchanged.
    if (Character == 0 && Key.Key.ScanCode == 0) {
      RunHookInvalidKey();
    } else if (Character == CHAR_BACKSPACE) {
      // Backspace in an empty field does nothing; without the test the unsigned index would wrap.
      if (Typed > 0) {
        // Writing the zero removes the character from memory and ends the text at the new length.
        Buffer[--Typed] = 0;
      }
    } else if (Character == CHAR_CARRIAGE_RETURN) {
      SetBytes(&Key, sizeof(Key), 0);
      return EFI_SUCCESS;
    } else if (Character >= 0x20 && Character <= 0x7E && Typed < MaxChars) {
      // The limit on Typed keeps the last element free for the terminator, so in a full field
      // further characters are ignored.
      Buffer[Typed++] = Character;
    }
    SetBytes(&Key, sizeof(Key), 0);
    DrawPasswordField(Typed, MaxChars, Column, Row);
  }
}

VOID ClearPasswordScreen(VOID) {
  ClearScreenBuffer(0x0F);
  if (gST != NULL && gST->ConOut != NULL) {
    gST->ConOut->EnableCursor(gST->ConOut, FALSE);
    // ClearScreen fills the screen with the current attribute, so the attribute has to be set
    // first.
    gST->ConOut->SetAttribute(gST->ConOut, 0x0F);
    gST->ConOut->ClearScreen(gST->ConOut);
  }
  // Sends the cleared buffer out last, so that the console and the drawn buffer agree.
  FlushScreenBuffer();
}
