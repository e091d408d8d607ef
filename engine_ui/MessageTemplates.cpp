// The fixed message templates and the template message box.
#include "engine_ui/MessageTemplates.h"

#include "engine_ui/Popup_private.h"

// Keeps the fixed records that pair a title string id with a message string id, and shows one of
// them as a modal box. ShowTemplateMessageBox makes sure there is an action source, creates a box,
// passes it the record and sets its type before RunMessageBox takes over. That loop draws the box
// and feeds it actions until the result callback stores a button in Templates.Selection, the one
// place where callback and loop meet. The action source is shared through BoxActionSource and must
// exist before the loop starts.
#define TEMPLATE(Title, Message) {0, (Title), 0, TEMPLATE_ENGINE_HANDLE, (Message)}

MessageTemplate MsgLoadPreviousValues       = TEMPLATE(0x20, 0x21);
MessageTemplate MsgLoadFailSafeDefaults     = TEMPLATE(0x22, 0x24);
MessageTemplate MsgLoadOptimizedDefaults    = TEMPLATE(0x25, 0x27);
MessageTemplate MsgSaveValues               = TEMPLATE(0x2E, 0x2F);
MessageTemplate MsgSaveAndExit              = TEMPLATE(0x28, 0x2A);
MessageTemplate MsgExitWithoutSaving        = TEMPLATE(0x30, 0x31);
MessageTemplate MsgSaveAndReset             = TEMPLATE(0x2B, 0x2D);
MessageTemplate MsgResetWithoutSaving       = TEMPLATE(0x32, 0x33);
MessageTemplate MsgGeneralHelp              = TEMPLATE(0x1A, 0x1B);
MessageTemplate MsgSaveUserDefaults         = TEMPLATE(0x34, 0x2F);
MessageTemplate MsgRestoreUserDefaults      = TEMPLATE(0x35, 0x36);
MessageTemplate MsgInvalidPassword          = TEMPLATE(0x47, 0x14);
MessageTemplate MsgClearOldPassword         = TEMPLATE(0x48, 0x46);
MessageTemplate MsgClearOldPrefix           = TEMPLATE(0x48, 0x8F);
MessageTemplate MsgSecureBootShell          = TEMPLATE(0x48, 0x49);
MessageTemplate MsgInvalidInputRange        = TEMPLATE(0x47, 0x4A);
MessageTemplate MsgReservedBootOptionDelete = TEMPLATE(0x48, 0x75);
MessageTemplate MsgReservedBootOptionName   = TEMPLATE(0x48, 0x72);
MessageTemplate MsgSetBootOptionNamePath    = TEMPLATE(0x48, 0x73);
MessageTemplate MsgSetDriverOptionNamePath  = TEMPLATE(0x48, 0x74);

InputAction *BoxActionSource = NULL;

struct MessageTemplatesState {
  // The selection the result callback writes (MSGBOX_NO_SELECTION: nothing chosen yet).
  volatile UINT8 Selection;
};

static MessageTemplatesState Templates = {MSGBOX_NO_SELECTION};

VOID MessageBoxResultCallback(VOID *Container, VOID *Box, VOID *Data) {
  (VOID)Container, (VOID)Box;
  // Without data the selection stays as it was, so the loop in RunMessageBox keeps waiting.
  if (Data != NULL) {
    Templates.Selection = static_cast<ControlCallbackData *>(Data)->Selection;
  }
}

UINT8 RunMessageBox(VOID *Box) {
  ControlCallbackData Data;
  SetBytes(&Data, sizeof(Data), 0);
  Data.Kind = CallbackKindMessageBox;
  Data.Size = 16;
  // Cleared before the loop, or the button left from the previous box would end this one before it
  // was drawn.
  Templates.Selection = MSGBOX_NO_SELECTION;
  InputAction *Source = BoxActionSource;
  if (Source == NULL) {
    return MSGBOX_NO_SELECTION;
  }
  EngineObjectMethods *Methods = *static_cast<EngineObjectMethods **>(Box);
  // Data lives in this stack frame, so the callback is taken off the box again before the function
  // returns.
  Methods->SetCallback(Box, NULL, MessageBoxResultCallback, &Data);
  while (Templates.Selection == MSGBOX_NO_SELECTION) {
    if (Source->Kind != InputKindNone) {
      Source->Methods->ClearAction(Source);
    }
    CallDraw(Box);
    if (EFI_ERROR(Source->Methods->GetAction(Source))) {
      continue;
    }
    // A failed action also discards a selection stored during the call, so the box stays open for
    // the next action.
    if (EFI_ERROR(CallHandleAction(Box, Source))) {
      Templates.Selection = MSGBOX_NO_SELECTION;
    }
    FlushScreenBuffer();
  }
  Methods->SetCallback(Box, NULL, NULL, NULL);
  return Templates.Selection;
}

UINT8 ShowTemplateMessageBox(MessageTemplate *Template, UINT8 Type, EFI_STATUS *Status) {
  EFI_STATUS Result = EFI_SUCCESS;
  UINT8 Selection = MSGBOX_NO_SELECTION;
  BOOLEAN OwnSource = FALSE;
  VOID *Box = NULL;
  if (Template == NULL) {
    Result = EFI_INVALID_PARAMETER;
    goto Done;
  }
  if (DrawnScreen() == NULL || FlushedScreen() == NULL) {
    Result = EFI_NOT_READY;  // no text screen to draw the box into
    goto Done;
  }
  // An action source that already exists is borrowed and left in place; only the call that created
  // one destroys it, which is what OwnSource records.
  if (BoxActionSource == NULL) {
    Result = InputActionTable.Create(&BoxActionSource);
    if (EFI_ERROR(Result)) {
      BoxActionSource = NULL;
      goto Done;
    }
    OwnSource = TRUE;
  }
  Result = MessageBoxTable.Control.Base.Create(&Box);
  if (!EFI_ERROR(Result)) {
    ControlHeader Header;
    SetBytes(&Header, sizeof(Header), 0);
    Header.HiiHandle = TEMPLATE_ENGINE_HANDLE;
    Header.Flags = CONTROL_FLAG_PARSED;
    // The record travels by address in the opcode field, so it has to stay valid for as long as
    // the box exists.
    Header.Opcode = (UINT64)(UINTN)Template;
    Result = (*static_cast<EngineObjectMethods **>(Box))->Initialize(Box, &Header);
    if (!EFI_ERROR(Result)) {
      MessageBoxTable.SetType(Box, Type);
      Selection = RunMessageBox(Box);
    }
    // The box is destroyed even when Initialize failed. Its own error is reported only if nothing
    // failed earlier, so the first cause is kept.
    EFI_STATUS DestroyStatus = CallDestroy(Box, TRUE);
    if (!EFI_ERROR(Result) && EFI_ERROR(DestroyStatus)) {
      Result = DestroyStatus;
    }
  }
  if (OwnSource) {
    InputActionTable.Destroy(BoxActionSource, TRUE);
    BoxActionSource = NULL;
  }
Done:
  if (Status != NULL) {
    *Status = Result;
  }
  // An error from destroying the box also gives TEMPLATE_BOX_NOT_SHOWN, even after a button was
  // chosen.
  return EFI_ERROR(Result) ? (UINT8)TEMPLATE_BOX_NOT_SHOWN : Selection;
}

VOID MessageTemplatesResetGlobals(VOID) {
  if (BoxActionSource != NULL) {
    InputActionTable.Destroy(BoxActionSource, TRUE);
    BoxActionSource = NULL;
  }
  Templates.Selection = MSGBOX_NO_SELECTION;
}
