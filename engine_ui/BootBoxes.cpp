// Message, extended message, info and progress boxes, and the key reader of the action
// sources. The boot-time menu and the entry-fields box are in BootBoxesMenu.cpp.
#include "engine_ui/BootBoxes.h"

#include "setup_model/HookPoints.h"
#include "efi/Guids.h"
#include "efi/Protocol/KeyCodeInput.h"
#include "efi/Protocol/SimpleTextIn.h"
#include "engine_ui/BootBoxes_private.h"
#include "engine_ui/MessageTemplates.h"
#include "engine_ui/Popup_private.h"
#include "engine_ui/TextApplication.h"
#include "setup_model/HiiStrings.h"
#include "setup_model/LanguageTable.h"

// State kept between calls. StoreBoxString hands back the id it stored under, and the templates
// keep it, so the next box of the same kind overwrites its old string instead of asking for a new
// one.
struct BootBoxesState {
  // The dynamic templates of the box functions; their string ids live in the engine's
  // package between calls.
  MessageTemplate MessageBoxTemplate;
  MessageTemplate MessageBoxExTemplate;
  MessageTemplate InfoBoxTemplate;
  MessageTemplate ProgressBoxTemplate;
  // The single info box, the screen under it and its timer.
  MessageBox *InfoBox;
  ScreenBuffer *InfoBoxScreen;
  EFI_EVENT InfoBoxTimer;
  // Volatile because the timer callback sets it while ordinary code is running; ServiceInfoBox
  // reads it later.
  volatile BOOLEAN InfoBoxExpired;
  // The selection written by the extended box's result callback.
  volatile UINT8 MessageBoxExSelection;
};

// The initializers are positional, so they must follow the member order above. Three templates
// start with string id 0, meaning no string yet, while the progress box starts on its two fixed
// strings. BootBoxesResetGlobals repeats these template values; change both together.
static BootBoxesState Boxes = {{0, 0, 0, TEMPLATE_ENGINE_HANDLE, 0},
                               {0, 0, 0, TEMPLATE_ENGINE_HANDLE, 0},
                               {0, 0, 0, TEMPLATE_ENGINE_HANDLE, 0},
                               {0, STRING_PROGRESS_TITLE, 0, TEMPLATE_ENGINE_HANDLE, STRING_PROGRESS_MESSAGE},
                               NULL,
                               NULL,
                               NULL,
                               FALSE,
                               MSGBOX_NO_SELECTION};

// StringId is both input and output: the id to overwrite on entry, the id really used on success.
// On failure it keeps its old value, so a template goes on pointing at the string it had.
BOOLEAN StoreBoxString(UINT16 *StringId, const CHAR16 *Text) {
  if (Text == NULL) {
    return FALSE;
  }
  EFI_STRING_ID Id = HII_STRING_ID_INVALID;
  // Id stays invalid when there is no language table, which leads into the fallback below; a
  // failed store for all languages leads there too.
  if (LanguageTableCount() != 0) {
    Id = SetHiiStringAllLanguagesId(ENGINE_STRINGS_HANDLE, *StringId, Text);
  }
  if (Id == 0 || Id == HII_STRING_ID_INVALID) {
    // Without a language table the text goes into the package's best language.
    Id = SetHiiStringForLanguage(ENGINE_STRINGS_HANDLE, *StringId, u"en-US", Text);
  }
  if (Id == 0 || Id == HII_STRING_ID_INVALID) {
    return FALSE;
  }
  *StringId = Id;
  return TRUE;
}

// Stores both texts in a template.
static BOOLEAN StoreTemplateTexts(MessageTemplate *Template, const CHAR16 *Title, const CHAR16 *Message) {
  // StoreBoxString needs a UINT16 to write to, so the template's message id goes through a local
  // and is written back only after both texts are stored.
  UINT16 MessageId = (UINT16)Template->MessageId;
  if (!StoreBoxString(&Template->TitleId, Title) || !StoreBoxString(&MessageId, Message)) {
    return FALSE;
  }
  Template->MessageId = MessageId;
  return TRUE;
}

// The template travels as an integer in the Opcode field, so the control finds its texts by
// address. The callers here pass templates from the static state, which outlive the box.
VOID MakeBoxHeader(ControlHeader *Header, UINT64 HiiHandle, VOID *Opcode) {
  SetBytes(Header, sizeof(*Header), 0);
  Header->HiiHandle = HiiHandle;
  Header->Flags = CONTROL_FLAG_PARSED;
  Header->Opcode = (UINT64)(UINTN)Opcode;
}

// Scan code and character must both be equal; the shift state is left to MatchKeyShiftState, which
// takes the pressed state first and the wanted one second.
BOOLEAN KeyBindingMatches(const KeyBinding *Binding, const KeyStroke *Key) {
  return Binding->ScanCode == Key->ScanCode && Binding->UnicodeChar == Key->UnicodeChar &&
         MatchKeyShiftState(Key->ShiftState, Binding->ShiftState);
}

BOOLEAN HaveConsoleOut(VOID) { return gST != NULL && gST->ConOut != NULL; }

// Both buffers are required before a box may open: the one drawn into and the one last flushed.
BOOLEAN HaveScreen(VOID) { return DrawnScreen() != NULL && FlushedScreen() != NULL; }

// ---------------------------------------------------------------------------
// Message box

EFI_STATUS ShowMessageBox(const CHAR16 *Title, const CHAR16 *Message, UINT32 ButtonType, UINT8 *Selection) {
  // An info box whose time has run out is taken down first; otherwise its saved picture would be
  // restored later, over the new box.
  ServiceInfoBox();
  // Set before the checks, so an early error return also leaves the caller with a defined value.
  if (Selection != NULL) {
    *Selection = MSGBOX_NO_SELECTION;
  }
  if (Title == NULL || Message == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  if (!HaveScreen()) {
    return EFI_NOT_READY;
  }
  // Keys pressed before the box was visible must not answer it.
  DiscardTypedAheadKeys();
  if (!StoreTemplateTexts(&Boxes.MessageBoxTemplate, Title, Message)) {
    return EFI_OUT_OF_RESOURCES;
  }
  // An action source is created only when there is neither a running application nor a source from
  // an outer box. OwnSource remembers this, so that only the call that created the source destroys
  // it and a nested box leaves the outer one's source alone.
  BOOLEAN OwnSource = FALSE;
  if (CurrentApplication == NULL && BoxActionSource == NULL) {
    EFI_STATUS Status = InputActionTable.Create(&BoxActionSource);
    if (EFI_ERROR(Status)) {
      BoxActionSource = NULL;
      return Status;
    }
    OwnSource = TRUE;
  }
  EFI_STATUS Status = EFI_SUCCESS;
  UINT8 Chosen = ShowTemplateMessageBox(&Boxes.MessageBoxTemplate, (UINT8)ButtonType, &Status);
  if (OwnSource) {
    InputActionTable.Destroy(BoxActionSource, TRUE);
    BoxActionSource = NULL;
  }
  if (Selection != NULL) {
    *Selection = Chosen;
  }
  return Status;
}

// ---------------------------------------------------------------------------
// Extended message box

static VOID MessageBoxExResultCallback(VOID *Container, VOID *Box, VOID *Data) {
  (VOID)Container, (VOID)Box;
  // Data is the record that ShowMessageBoxEx registered with the callback. The choice is copied to
  // the shared state, where the loop there looks after every HandleAction.
  if (Data != NULL) {
    Boxes.MessageBoxExSelection = static_cast<ControlCallbackData *>(Data)->Selection;
  }
}

// Runs its own input loop until a button is chosen, one of EndKeys is pressed or, for a box with
// neither buttons nor end keys, any key arrives. A button reports through Selection, an end key
// through Key; the one not used is left without a result.
EFI_STATUS ShowMessageBoxEx(const CHAR16 *Title, const CHAR16 *Message, const CHAR16 *Legend, UINT32 Kind,
                            UINT32 ButtonType, const UINT16 *OptionIds, UINT16 OptionCount, const KeyBinding *EndKeys,
                            UINT16 EndKeyCount, UINT8 *Selection, KeyBinding *Key) {
  ServiceInfoBox();
  if (!HaveConsoleOut() || !HaveScreen()) {
    return EFI_NOT_READY;
  }
  // The low four bits name the button set and the rest of the byte is passed on to SetType: a
  // ButtonType of 0x21 is checked here as set 1, while SetType still gets 0x21.
  UINT8 Buttons = (UINT8)(ButtonType & 0x0F);
  if (Title == NULL || Message == NULL || (Buttons == MSGBOX_BUTTONS_CUSTOM && OptionCount == 0) ||
      (OptionCount != 0 && OptionIds == NULL) || (EndKeyCount != 0 && EndKeys == NULL)) {
    return EFI_INVALID_PARAMETER;
  }
  // The limit applies to custom buttons only; with a standard button set OptionCount is not
  // checked against it.
  if (Buttons == MSGBOX_BUTTONS_CUSTOM && OptionCount > MSGBOX_MAX_CUSTOM_BUTTONS) {
    return EFI_UNSUPPORTED;
  }
  if (Selection != NULL) {
    *Selection = MSGBOX_NO_SELECTION;
  }
  DiscardTypedAheadKeys();
  if (!StoreTemplateTexts(&Boxes.MessageBoxExTemplate, Title, Message)) {
    return EFI_OUT_OF_RESOURCES;
  }
  BOOLEAN OwnSource = FALSE;
  EFI_STATUS Status = EFI_SUCCESS;
  if (CurrentApplication == NULL && BoxActionSource == NULL) {
    Status = InputActionTable.Create(&BoxActionSource);
    if (EFI_ERROR(Status)) {
      BoxActionSource = NULL;
      return Status;
    }
    OwnSource = TRUE;
  }
  VOID *Object = NULL;
  Status = MessageBoxTable.Control.Base.Create(&Object);
  if (EFI_ERROR(Status)) {
    // This return skips the common cleanup at the end, so a source created above has to be
    // released here.
    if (OwnSource) {
      InputActionTable.Destroy(BoxActionSource, TRUE);
      BoxActionSource = NULL;
    }
    return Status;  // nothing was shown: the caller learns why
  }
  MessageBox *Box = static_cast<MessageBox *>(Object);
  // The clear-screen bit is an order to this function, carried out before the first draw, and is
  // kept out of the box's own kind.
  Box->Kind = Kind & ~(UINT32)MSGBOX_KIND_CLEAR_SCREEN;
  if (Legend != NULL) {
    Box->Legend = WideStrDup(Legend);
  }
  // The box gets its own copy of the ids and does not depend on the caller's array. The count is
  // set only once the array exists, so a failed allocation cannot leave a count without ids.
  if (OptionCount != 0) {
    Box->OptionIds = static_cast<UINT16 *>(PoolAllocZeroed((UINTN)OptionCount * sizeof(UINT16)));
    if (Box->OptionIds != NULL) {
      CopyBytes(Box->OptionIds, OptionIds, (UINTN)OptionCount * sizeof(UINT16));
      Box->OptionCount = OptionCount;
    }
  }
  // A failed copy does not return at once: the error makes the steps below skip themselves and
  // control falls through to the common cleanup, which frees the half-built box.
  if ((Legend != NULL && Box->Legend == NULL) || (OptionCount != 0 && Box->OptionIds == NULL)) {
    Status = EFI_OUT_OF_RESOURCES;
  }
  ControlHeader Header;
  MakeBoxHeader(&Header, TEMPLATE_ENGINE_HANDLE, &Boxes.MessageBoxExTemplate);
  if (!EFI_ERROR(Status)) {
    Status = MessageBoxTable.Control.Base.Initialize(Box, &Header);
  }
  if (!EFI_ERROR(Status) && BoxActionSource != NULL) {
    MessageBoxTable.SetType(Box, (UINT8)ButtonType);
    // The value left by an earlier box has to go, or the loop would take it for a choice after the
    // first action.
    Boxes.MessageBoxExSelection = MSGBOX_NO_SELECTION;
    ControlCallbackData Data;
    SetBytes(&Data, sizeof(Data), 0);
    Data.Kind = CallbackKindMessageBox;
    Data.Size = 16;
    // Data is local to this block, which is why the callback is taken off again after the loop,
    // before the box is destroyed.
    MessageBoxTable.Control.Base.SetCallback(Box, NULL, MessageBoxExResultCallback, &Data);
    if ((Kind & MSGBOX_KIND_CLEAR_SCREEN) != 0) {
      ClearScreen();
    }
    BOOLEAN HasButtons = Buttons >= MSGBOX_BUTTONS_OK && Buttons <= MSGBOX_BUTTONS_CUSTOM;
    InputAction *Source = BoxActionSource;
    for (;;) {
      // The last action is cleared before the next one is fetched, so it cannot be handled twice.
      if (Source->Kind != InputKindNone) {
        Source->Methods->ClearAction(Source);
      }
      // Drawn on every turn, so changes made by HandleAction, such as a moved focus, become
      // visible. A failed GetAction also comes back here and simply tries again.
      MessageBoxTable.Control.Base.Draw(Box);
      if (EFI_ERROR(Source->Methods->GetAction(Source))) {
        continue;
      }
      // Kind and key are copied before HandleAction receives the source, so the end-key test below
      // works on the key as it was read.
      BOOLEAN IsKey = Source->Kind == InputKindKey;
      KeyStroke Pressed = Source->Payload.Key;
      MessageBoxTable.Control.Base.HandleAction(Box, Source);
      FlushScreenBuffer();
      // A choice is tested before the end keys. If Enter both presses a button and is listed in
      // EndKeys, Selection is written and Key stays untouched.
      if (Boxes.MessageBoxExSelection != MSGBOX_NO_SELECTION) {
        if (Selection != NULL) {
          *Selection = Boxes.MessageBoxExSelection;
        }
        break;
      }
      if (!IsKey) {
        continue;
      }
      BOOLEAN Ended = FALSE;
      for (UINT16 Index = 0; Index < EndKeyCount; Index++) {
        if (KeyBindingMatches(&EndKeys[Index], &Pressed)) {
          // The caller gets the key as pressed, with its real shift state, not the matching entry
          // of EndKeys.
          if (Key != NULL) {
            Key->ScanCode = Pressed.ScanCode;
            Key->UnicodeChar = Pressed.UnicodeChar;
            Key->ShiftState = Pressed.ShiftState;
          }
          Ended = TRUE;
          break;
        }
      }
      // With no buttons and no end keys nothing else could close the box, so any key does. As soon
      // as end keys are given, other keys are ignored.
      if (Ended || (!HasButtons && EndKeyCount == 0)) {
        break;
      }
    }
    MessageBoxTable.Control.Base.SetCallback(Box, NULL, NULL, NULL);
  }
  // Reached on success and after a failed copy or Initialize alike, since the box exists in all
  // these cases.
  CallDestroy(Box, TRUE);
  if (OwnSource) {
    InputActionTable.Destroy(BoxActionSource, TRUE);
    BoxActionSource = NULL;
  }
  return Status;
}

// ---------------------------------------------------------------------------
// Info box

static VOID EFIAPI InfoBoxTimeout(EFI_EVENT Event, VOID *Context) {
  (VOID)Event, (VOID)Context;
  // Runs at TPL_CALLBACK, possibly in the middle of a draw: only mark the box expired.
  Boxes.InfoBoxExpired = TRUE;
}

// Takes the info box off the screen and releases it.
static VOID CloseInfoBox(BOOLEAN RestorePicture) {
  // The timer goes first, so it cannot fire during the teardown and mark a box that is already
  // gone; the flag is cleared last for the same reason.
  if (Boxes.InfoBoxTimer != NULL) {
    gBS->CloseEvent(Boxes.InfoBoxTimer);
    Boxes.InfoBoxTimer = NULL;
  }
  if (Boxes.InfoBox != NULL) {
    CallDestroy(Boxes.InfoBox, TRUE);
    Boxes.InfoBox = NULL;
  }
  if (Boxes.InfoBoxScreen != NULL) {
    // With RestorePicture the saved screen is put back; without it the buffer is only freed and
    // the box's picture stays until something draws over it. The pointer is dropped either way.
    if (RestorePicture) {
      RestoreScreen(Boxes.InfoBoxScreen);
    } else {
      FreeAndNull(reinterpret_cast<VOID **>(&Boxes.InfoBoxScreen));
    }
    Boxes.InfoBoxScreen = NULL;
  }
  Boxes.InfoBoxExpired = FALSE;
}

// Does the work the timer callback must not do: the callback only sets the flag, and the box
// disappears when ordinary code next calls this. Returns TRUE when a box was taken down.
BOOLEAN ServiceInfoBox(VOID) {
  if (!Boxes.InfoBoxExpired) {
    return FALSE;
  }
  CloseInfoBox(TRUE);
  return TRUE;
}

// Draws the box and returns at once without waiting for a key. The event handed out through
// TimerEvent still belongs to this module: CloseInfoBox closes it, so the caller may look at it
// but must not close it.
EFI_STATUS ShowInfoBox(const CHAR16 *Title, const CHAR16 *Message, UINT64 TimeoutSeconds, EFI_EVENT *TimerEvent) {
  ServiceInfoBox();
  if (TimerEvent != NULL) {
    *TimerEvent = NULL;
  }
  if (Title == NULL || Message == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  if (!HaveScreen()) {
    return EFI_NOT_READY;
  }
  if (!StoreTemplateTexts(&Boxes.InfoBoxTemplate, Title, Message)) {
    return EFI_OUT_OF_RESOURCES;
  }
  // A box still shown gives way to the new one; the picture under the old one is kept.
  ScreenBuffer *Under = Boxes.InfoBoxScreen;
  // The saved picture is detached first, because CloseInfoBox(FALSE) would free it. It then serves
  // the new box; a fresh capture at this point would contain the old box.
  Boxes.InfoBoxScreen = NULL;
  CloseInfoBox(FALSE);
  if (Under == NULL) {
    Under = SaveScreen();
  }
  VOID *Object = NULL;
  EFI_STATUS Status = MessageBoxTable.Control.Base.Create(&Object);
  if (!EFI_ERROR(Status)) {
    ControlHeader Header;
    MakeBoxHeader(&Header, TEMPLATE_ENGINE_HANDLE, &Boxes.InfoBoxTemplate);
    Status = MessageBoxTable.Control.Base.Initialize(Object, &Header);
    // Object is released here because it is not yet in the shared state, where CloseInfoBox would
    // find it.
    if (EFI_ERROR(Status)) {
      CallDestroy(Object, TRUE);
    }
  }
  if (EFI_ERROR(Status)) {
    FreeAndNull(reinterpret_cast<VOID **>(&Under));
    return Status;
  }
  Boxes.InfoBox = static_cast<MessageBox *>(Object);
  Boxes.InfoBoxScreen = Under;
  MessageBoxTable.SetType(Boxes.InfoBox, MSGBOX_BUTTONS_NONE);
  MessageBoxTable.Control.Base.Draw(Boxes.InfoBox);
  // Zero means no timer: the box stays until another info box replaces it or the state is reset.
  if (TimeoutSeconds == 0) {
    return EFI_SUCCESS;
  }
  UINTN Delay = 0;
  // Timer events count in units of 100 ns, so 3 seconds become 3 * 10000000 = 30000000. A product
  // too large for UINTN becomes the longest possible delay instead of wrapping to a short one.
  if (!SafeMulUintn((UINTN)TimeoutSeconds, 10000000u, &Delay)) {
    Delay = (UINTN)-1;
  }
  Status = CreateTimerEvent(&Boxes.InfoBoxTimer, InfoBoxTimeout, NULL, TimerRelative, Delay, TPL_CALLBACK);
  if (EFI_ERROR(Status)) {
    Boxes.InfoBoxTimer = NULL;
    return Status;  // the box stays until something draws over it
  }
  if (TimerEvent != NULL) {
    *TimerEvent = Boxes.InfoBoxTimer;
  }
  return EFI_SUCCESS;
}

// ---------------------------------------------------------------------------
// Progress box

EFI_STATUS ShowProgressBox(UINT32 Operation, const CHAR16 *Title, const CHAR16 *Message, const CHAR16 *Footer,
                           UINT64 Percent, VOID **BoxHandle, KeyBinding *Key) {
  // Operation selects the step: 1 opens the box and returns it in BoxHandle, 2 updates it and
  // looks for a key, 3 closes it. Other values do nothing and report success. The caller keeps the
  // handle between the calls.
  ServiceInfoBox();
  // Cleared before an update, so an all-zero Key afterwards means that no key was read.
  if (Key != NULL && Operation == 2) {
    SetBytes(Key, sizeof(*Key), 0);
  }
  if (Operation == 1) {
    if (BoxHandle == NULL) {
      return EFI_INVALID_PARAMETER;
    }
    if (!HaveScreen()) {
      return EFI_NOT_READY;
    }
    *BoxHandle = NULL;
    DiscardTypedAheadKeys();
    VOID *Object = NULL;
    EFI_STATUS Status = MessageBoxTable.Control.Base.Create(&Object);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    MessageBox *Box = static_cast<MessageBox *>(Object);
    // Storing starts from the fixed progress strings rather than the template's current ids. A
    // text that is NULL or cannot be stored leaves the template's id alone, and the box opens with
    // the string that id names.
    UINT16 TitleId = STRING_PROGRESS_TITLE;
    UINT16 MessageId = STRING_PROGRESS_MESSAGE;
    if (Title != NULL && StoreBoxString(&TitleId, Title)) {
      Boxes.ProgressBoxTemplate.TitleId = TitleId;
    }
    if (Message != NULL && StoreBoxString(&MessageId, Message)) {
      Boxes.ProgressBoxTemplate.MessageId = MessageId;
    }
    if (Footer != NULL) {
      // A copy: the box frees its legend when it closes.
      Box->Legend = WideStrDup(Footer);
    }
    ControlHeader Header;
    MakeBoxHeader(&Header, TEMPLATE_ENGINE_HANDLE, &Boxes.ProgressBoxTemplate);
    Status = MessageBoxTable.Control.Base.Initialize(Box, &Header);
    if (EFI_ERROR(Status)) {
      CallDestroy(Box, TRUE);
      return Status;
    }
    Box->Percent = 0;
    MessageBoxTable.SetType(Box, MSGBOX_BUTTONS_PROGRESS);
    MessageBoxTable.Control.Base.Draw(Box);
    *BoxHandle = Box;
    return EFI_SUCCESS;
  }
  if (Operation == 2) {
    // Comparing the method table tells a message box from another engine object. It reads through
    // the handle, so the handle must still point to a live object; a closed box is recognised by
    // the NULL that operation 3 leaves.
    if (BoxHandle == NULL || *BoxHandle == NULL ||
        static_cast<EngineObject *>(*BoxHandle)->Methods != &MessageBoxTable.Control.Base) {
      return EFI_UNSUPPORTED;
    }
    MessageBox *Box = static_cast<MessageBox *>(*BoxHandle);
    Box->Percent = Percent;
    if (Message != NULL) {
      // Every update overwrites the one message string of the box.
      UINT16 MessageId = (UINT16)Boxes.ProgressBoxTemplate.MessageId;
      // If the new text cannot be stored, the box keeps its old message and still shows the new
      // percentage.
      if (StoreBoxString(&MessageId, Message)) {
        Boxes.ProgressBoxTemplate.MessageId = MessageId;
        MessageBoxSetMessageId(Box, MessageId);
      }
    }
    MessageBoxTable.Control.Base.Draw(Box);
    InputAction *Source = NULL;
    // A source of its own is made for a single GetAction and destroyed again. Failing to create
    // it, or getting no key, does not fail the update.
    if (!EFI_ERROR(InputActionTable.Create(&Source))) {
      if (!EFI_ERROR(Source->Methods->GetAction(Source)) && Source->Kind == InputKindKey && Key != NULL) {
        Key->ScanCode = Source->Payload.Key.ScanCode;
        Key->UnicodeChar = Source->Payload.Key.UnicodeChar;
        Key->ShiftState = Source->Payload.Key.ShiftState;
      }
      InputActionTable.Destroy(Source, TRUE);
    }
    return EFI_SUCCESS;
  }
  if (Operation == 3) {
    // Closing a NULL handle or another kind of object does nothing and still succeeds. The handle
    // is set to NULL after the close, so a second close ends here too.
    if (BoxHandle != NULL && *BoxHandle != NULL &&
        static_cast<EngineObject *>(*BoxHandle)->Methods == &MessageBoxTable.Control.Base) {
      CallDestroy(*BoxHandle, TRUE);
      *BoxHandle = NULL;
    }
    return EFI_SUCCESS;
  }
  return EFI_SUCCESS;
}

// ---------------------------------------------------------------------------
// Key reader

// The console's key source when the platform has no key-code input: Simple Text Input Ex
// on the console-input handle, else the system table's Simple Text Input. Fills Wait with
// the key event; *InputEx or *Input names the protocol to read.
static EFI_STATUS LocateFallbackKeyInput(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL **InputEx,
                                         EFI_SIMPLE_TEXT_INPUT_PROTOCOL **Input, EFI_EVENT *Wait) {
  *InputEx = NULL;
  *Input = NULL;
  // Success alone is not enough: the protocol pointer must also be set, or the plain text input is
  // tried next.
  if (!EFI_ERROR(LocateConsoleInProtocol(&gEfiSimpleTextInputExProtocolGuid, (VOID **)InputEx)) &&
      *InputEx != NULL) {
    *Wait = (*InputEx)->WaitForKeyEx;
    return EFI_SUCCESS;
  }
  *InputEx = NULL;
  if (gST->ConIn == NULL) {
    return EFI_NOT_FOUND;
  }
  *Input = gST->ConIn;
  *Wait = gST->ConIn->WaitForKey;
  return EFI_SUCCESS;
}

// A record that only reports that a toggle changed.
static BOOLEAN IsToggleOnlyRecord(UINT16 ScanCode, CHAR16 UnicodeChar, EFI_KEY_TOGGLE_STATE ToggleState) {
  // Bit 0x40 is the UEFI flag for exposed key state. A toggle state of 0xC4 (valid, exposed, Caps
  // Lock on) with no scan code and no character gives TRUE; the same state with the character 'a'
  // is a real key and gives FALSE.
  return (ToggleState & 0x40) != 0 && ScanCode == 0 && UnicodeChar == 0;
}

// More keys than any keyboard buffers: a source that never runs dry cannot hold a box.
#define DISCARD_KEY_LIMIT 256

// Reads keys without waiting until the source reports an error, which is how an empty queue shows
// itself, or the limit is reached.
VOID DiscardTypedAheadKeys(VOID) {
  if (gST == NULL || gBS == NULL) {
    return;
  }
  KEY_CODE_INPUT_PROTOCOL *KeyCode = NULL;
  EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *InputEx = NULL;
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL *Input = NULL;
  EFI_EVENT Wait = NULL;
  // Sources are tried in the same order as in ReadKeyWithTimeout, so the queue emptied here is the
  // one the boxes later read from.
  if (EFI_ERROR(LocateConsoleInProtocol(&gKeyCodeInputProtocolGuid, (VOID **)&KeyCode)) || KeyCode == NULL) {
    KeyCode = NULL;
    if (EFI_ERROR(LocateFallbackKeyInput(&InputEx, &Input, &Wait))) {
      return;
    }
  }
  for (UINTN Count = 0; Count < DISCARD_KEY_LIMIT; Count++) {
    if (KeyCode != NULL) {
      KEY_CODE_INPUT_KEY_DATA Data;
      SetBytes(&Data, sizeof(Data), 0);
      if (EFI_ERROR(KeyCode->ReadKeyCode(KeyCode, &Data)) ||
          IsToggleOnlyRecord(Data.ScanCode, Data.UnicodeChar, Data.KeyToggleState)) {
        return;
      }
    } else if (InputEx != NULL) {
      EFI_KEY_DATA Data;
      SetBytes(&Data, sizeof(Data), 0);
      if (EFI_ERROR(InputEx->ReadKeyStrokeEx(InputEx, &Data)) ||
          IsToggleOnlyRecord(Data.Key.ScanCode, Data.Key.UnicodeChar, Data.KeyState.KeyToggleState)) {
        return;
      }
    } else {
      // The plain protocol carries no toggle state, so there is no toggle-only record to test for.
      EFI_INPUT_KEY Data = {0, 0};
      if (EFI_ERROR(Input->ReadKeyStroke(Input, &Data))) {
        return;
      }
    }
  }
}

// Waits a short time for one key and returns EFI_NOT_READY when none came, so a caller can poll
// and do other work in between. Key is not written until the key event has fired.
EFI_STATUS ReadKeyWithTimeout(KeyStroke *Key) {
  if (Key == NULL || gST == NULL || gBS == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  ServiceInfoBox();
  KEY_CODE_INPUT_PROTOCOL *KeyCode = NULL;
  EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *InputEx = NULL;
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL *Input = NULL;
  EFI_EVENT KeyEvent = NULL;
  EFI_STATUS Status = LocateConsoleInProtocol(&gKeyCodeInputProtocolGuid, (VOID **)&KeyCode);
  if (!EFI_ERROR(Status) && KeyCode != NULL) {
    KeyEvent = KeyCode->WaitForKeyCode;
  } else {
    KeyCode = NULL;
    Status = LocateFallbackKeyInput(&InputEx, &Input, &KeyEvent);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  EFI_EVENT Timer = NULL;
  Status = gBS->CreateEvent(EVT_TIMER, TPL_CALLBACK, NULL, NULL, &Timer);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // 500000 units of 100 ns are 50 ms, the longest one call waits for a key.
  gBS->SetTimer(Timer, TimerRelative, 500000);
  // The order matters: index 0 is the key and index 1 the timer. WaitForEvent checks them from the
  // front, so a key wins when both are signalled.
  EFI_EVENT Wait[2] = {KeyEvent, Timer};
  UINTN Which = 1;
  Status = gBS->WaitForEvent(2, Wait, &Which);
  // Closed before the result is examined, so none of the returns below leaves the timer behind.
  gBS->CloseEvent(Timer);
  if (EFI_ERROR(Status) || Which != 0) {
    return EFI_NOT_READY;
  }
  SetBytes(Key, sizeof(*Key), 0);
  if (KeyCode != NULL) {
    KEY_CODE_INPUT_KEY_DATA Data;
    SetBytes(&Data, sizeof(Data), 0);
    Status = KeyCode->ReadKeyCode(KeyCode, &Data);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    // The record is copied as a whole, without naming fields, so both structures must have the
    // same layout; this check covers the size only.
    static_assert(sizeof(Data) == sizeof(KeyStroke), "the key-code record is the engine's key record");
    CopyBytes(Key, &Data, sizeof(*Key));
  } else if (InputEx != NULL) {
    EFI_KEY_DATA Data;
    SetBytes(&Data, sizeof(Data), 0);
    Status = InputEx->ReadKeyStrokeEx(InputEx, &Data);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    Key->ScanCode = Data.Key.ScanCode;
    Key->UnicodeChar = Data.Key.UnicodeChar;
    Key->ShiftState = Data.KeyState.KeyShiftState;
    Key->ToggleState = Data.KeyState.KeyToggleState;
  } else {
    EFI_INPUT_KEY Data = {0, 0};
    Status = Input->ReadKeyStroke(Input, &Data);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    // Shift and toggle state stay zero from the SetBytes above, because this protocol does not
    // report them.
    Key->ScanCode = Data.ScanCode;
    Key->UnicodeChar = Data.UnicodeChar;
  }
  // Key has already been filled at this point, so a caller must go by the status and not by the
  // contents of Key.
  if (IsToggleOnlyRecord(Key->ScanCode, Key->UnicodeChar, Key->ToggleState)) {
    return EFI_NOT_READY;  // only a toggle changed
  }
  // Keys typed ahead stay queued: a quickly typed password loses no character; the boxes
  // that must not take them drop them when they open (DiscardTypedAheadKeys).
  return EFI_SUCCESS;
}

VOID BootBoxesResetGlobals(VOID) {
  // Releases the timer, box and saved screen before the templates are reset; the old picture is
  // not put back on the screen.
  CloseInfoBox(FALSE);
  // Id 0 drops the remembered strings, so the next box of each kind stores its texts under new
  // ids.
  Boxes.MessageBoxTemplate = {0, 0, 0, TEMPLATE_ENGINE_HANDLE, 0};
  Boxes.MessageBoxExTemplate = {0, 0, 0, TEMPLATE_ENGINE_HANDLE, 0};
  Boxes.InfoBoxTemplate = {0, 0, 0, TEMPLATE_ENGINE_HANDLE, 0};
  Boxes.ProgressBoxTemplate = {0, STRING_PROGRESS_TITLE, 0, TEMPLATE_ENGINE_HANDLE, STRING_PROGRESS_MESSAGE};
  Boxes.MessageBoxExSelection = MSGBOX_NO_SELECTION;
  BootBoxesMenuResetGlobals();
  MessageTemplatesResetGlobals();
}
