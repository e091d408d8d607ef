/*
 * Implements a setup-form control for a password question: it draws the prompt and, when selected,
 * runs a modal dialog that verifies the present password, reads a new one and stores it.
 * RunPasswordDialog drives the flow, using AskPassword for each entry, StorePasswordValue for the
 * write and then the control's and the question's callbacks. Offsets and length limits come from
 * the question's opcode, while StoredBytes, set by PasswordControlInitialize, sizes the stored
 * value, so Initialize must succeed before the dialog runs. Drive questions, marked by
 * VAR_INDEX_HDD_SECURITY, branch off for checking and storing. Buffers holding passwords are
 * released through FreeSecret, which needs their size.
 */
#include "engine_ui/PasswordControl.h"

#include "setup_model/HookPoints.h"
#include "efi/Ifr.h"
#include "efi/Protocol/SimpleTextIn.h"
#include "efi/Protocol/SimpleTextOut.h"
#include "engine_ui/HddSecurity.h"
#include "engine_ui/MessageTemplates.h"
#include "engine_ui/Password.h"
#include "engine_ui/Popup.h"
#include "engine_ui/Popup_private.h"
#include "engine_ui/StatementControls.h"
#include "engine_ui/TextScreen.h"
#include "setup_model/Callback.h"
#include "setup_model/Condition.h"
#include "setup_model/ControlValue.h"
#include "setup_model/HelperLib.h"
#include "setup_model/Ifr.h"
#include "setup_model/VarCache.h"

// Password opcode: question header (prompt 2, help 4, question id 6, varstore id 8,
// varstore offset 10), flags 12, minimum size 13, maximum size 15.
#define PASSWORD_OPCODE_LENGTH 17

// The entries are positional, so their order must follow ControlMethods. Methods without
// password-specific behaviour are the shared CallControl ones.
ControlMethods PasswordControlTable = {
    {PasswordControlCreate, PasswordControlDestroy, PasswordControlInitialize, PasswordControlDraw,
     PasswordControlHandleAction, CallControlSetCallback},
    SetFocusIfActive,
    CallControlSetPosition,
    CallControlSetDimensions,
    CallControlSetAttributes,
    PasswordControlGetHeight,
};

// Bytes must not exceed the block's size, since that whole range is overwritten before the free. A
// null secret is accepted, so cleanup paths can call this without checking and more than once.
VOID FreeSecret(CHAR16 **Secret, UINTN Bytes) {
  if (Secret == NULL || *Secret == NULL) {
    return;
  }
  SetBytes(*Secret, Bytes, 0);
  FreeAndNull((VOID **)Secret);
}

static const UINT8 *HeaderOpcode(const ControlBase *Control) {
  return Control != NULL ? OpcodeOfKind(Control->Header.Opcode, EFI_IFR_PASSWORD_OP, PASSWORD_OPCODE_LENGTH) : NULL;
}

// Each output is optional and stays untouched when FALSE is returned, which is why callers start
// their variables at 0.
BOOLEAN GetPasswordQuestion(const ControlBase *Control, UINT16 *Offset, UINT16 *MinLength, UINT16 *MaxLength) {
  const UINT8 *Op = HeaderOpcode(Control);
  if (Op == NULL) {
    return FALSE;
  }
  // Each field is two bytes wide, so the last read takes bytes 15 and 16, the end of the 17-byte
  // opcode.
  if (Offset != NULL) *Offset = GetIfrField16(Op, 10);
  if (MinLength != NULL) *MinLength = GetIfrField16(Op, 13);
  if (MaxLength != NULL) *MaxLength = GetIfrField16(Op, 15);
  return TRUE;
}

static BOOLEAN IsReadOnly(const ControlBase *Control) {
  return (Control->Header.Flags & CONTROL_FLAG_READ_ONLY) != 0;
}

// ---------------------------------------------------------------------------
// Class

EFI_STATUS PasswordControlCreate(VOID **Object) {
  // The full PasswordControl size leaves room for Text and StoredBytes behind the embedded
  // ControlBase. ControlBase has to stay the first member, because SetFocusIfActive and
  // PasswordControlGetHeight cast the object pointer straight to it.
  return CreateDerivedObject(Object, sizeof(PasswordControl), &ControlBaseTable.Base, &PasswordControlTable.Base);
}

EFI_STATUS PasswordControlDestroy(VOID *Object, BOOLEAN FreeObject) {
  if (Object == NULL) {
    return EFI_SUCCESS;
  }
  PasswordControl *Self = static_cast<PasswordControl *>(Object);
  // Runs before StoredBytes is cleared, since that is the size to zero, and before the base
  // Destroy, which may release the object holding Text.
  FreeSecret(&Self->Text, Self->StoredBytes);
  Self->StoredBytes = 0;
  return ControlBaseTable.Base.Destroy(Object, FreeObject);
}

EFI_STATUS PasswordControlInitialize(VOID *Object, VOID *Header) {
  PasswordControl *Self = static_cast<PasswordControl *>(Object);
  if (Self == NULL || Header == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  const UINT8 *Op = NULL;
  EFI_STATUS Status = InitializeQuestionControl(Object, Header, EFI_IFR_PASSWORD_OP, PASSWORD_OPCODE_LENGTH, &Op);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  ControlBase *Control = &Self->Control;
  UINT16 Maximum = 0;
  GetPasswordQuestion(Control, NULL, NULL, &Maximum);
  // On a repeated Initialize the old text is wiped with the old StoredBytes before the new size
  // replaces it. A maximum of 20 characters gives 40 bytes; no terminator is counted.
  FreeSecret(&Self->Text, Self->StoredBytes);
  Self->StoredBytes = (UINTN)Maximum * sizeof(CHAR16);
  return EFI_SUCCESS;
}

EFI_STATUS PasswordControlDraw(VOID *Object) {
  PasswordControl *Self = static_cast<PasswordControl *>(Object);
  if (Self == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  ControlBase *Control = &Self->Control;
  CHAR16 *Prompt = FetchHeaderPrompt(&Control->Header);
  // A question without a prompt string is not an error: nothing is drawn and the caller goes on.
  if (Prompt == NULL) {
    return EFI_SUCCESS;
  }
  UINT8 Foreground = IsReadOnly(Control) ? 0x08 : Control->Foreground;
  // PasswordControlGetHeight wraps with the same width expression. Change both together, or the
  // height reported for the control will not match the lines drawn here.
  UINTN Width = Control->Width > 2 ? (UINTN)Control->Width - 2 : 1;
  UINTN Lines = 0;
  CHAR16 *Wrapped = WrapText(Prompt, Width, &Lines);
  UINTN Row = Control->Row;
  // Splits the wrapped text in place: each newline becomes a terminator for the draw and is put
  // back afterwards. For example "ab\ncd" draws "ab" at Row and "cd" at Row + 1. A failed wrap
  // gives null and draws nothing.
  for (CHAR16 *Line = Wrapped; Line != NULL && *Line != 0;) {
    CHAR16 *End = Line;
    while (*End != 0 && *End != u'\n') {
      End++;
    }
    CHAR16 Saved = *End;
    *End = 0;
    DrawString((INTN)Control->Column, (INTN)Row++, Line, (UINT8)(Foreground | Control->Background));
    *End = Saved;
    // Steps over a newline, but stays on the final terminator so that the loop condition ends the
    // walk.
    Line = Saved != 0 ? End + 1 : End;
  }
  FreeString(&Wrapped);
  FreeString(&Prompt);
  return EFI_SUCCESS;
}

EFI_STATUS PasswordControlHandleAction(VOID *Object, InputAction *Action) {
  PasswordControl *Self = static_cast<PasswordControl *>(Object);
  if (Self == NULL || Action == NULL) {
    return EFI_UNSUPPORTED;
  }
  ControlBase *Control = &Self->Control;
  BOOLEAN Select = FALSE;
  if (Action->Kind == InputKindKey) {
    Select = MapKeyToAction(&Action->Payload.Key) == ActionSelect;
  } else if (Action->Kind == InputKindPointer) {
    const PointerPayload *Pointer = &Action->Payload.Pointer;
    ActionCode Code = MapPointerToAction(&Action->Payload.Pointer);
    // The ranges exclude their upper end: a control at column 10 with width 20 takes clicks on
    // columns 10 to 29.
    BOOLEAN Inside = Pointer->Column >= Control->Column && Pointer->Column < (UINT32)Control->Column + Control->Width &&
                     Pointer->Row >= Control->Row && Pointer->Row < (UINT32)Control->Row + Control->Height;
    Select = Inside && (Code == ActionPointerClick || Code == ActionSelect);
  }
  if (!Select) {
    return EFI_UNSUPPORTED;
  }
  // Cleared only after the payload has been examined, and before the dialog, whose popups read
  // input through action objects of their own. The dialog's result is dropped, so an aborted
  // dialog still counts as a handled selection.
  Action->Methods->ClearAction(Action);
  (VOID)RunPasswordDialog(Self);
  return EFI_SUCCESS;
}

// The conditions are tested only when focus is given. Taking it away with 0 succeeds for a control
// that has become grayed out in the meantime.
EFI_STATUS SetFocusIfActive(VOID *Object, UINT8 Focus) {
  ControlBase *Control = static_cast<ControlBase *>(Object);
  if (Control == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  // A grayed-out, suppressed or read-only control is not focused.
  if (Focus != 0 &&
      (IsReadOnly(Control) ||
       EvaluateControlCondition(reinterpret_cast<const SetupControl *>(&Control->Header)) != CONDITION_NORMAL)) {
    return EFI_UNSUPPORTED;
  }
  Control->Focused = Focus;
  return EFI_SUCCESS;
}

EFI_STATUS PasswordControlGetHeight(VOID *Object, VOID *FrameLayout, UINT16 *Height) {
  (VOID)FrameLayout;
  ControlBase *Control = static_cast<ControlBase *>(Object);
  if (Control == NULL || Height == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  CHAR16 *Prompt = FetchHeaderPrompt(&Control->Header);
  // Stays 1 when there is no prompt, and a wrap count of 0 is raised to 1 below, so the control
  // takes up at least one row.
  UINTN Lines = 1;
  if (Prompt != NULL) {
    CHAR16 *Wrapped = WrapText(Prompt, Control->Width > 2 ? (UINTN)Control->Width - 2 : 1, &Lines);
    FreeString(&Wrapped);
    FreeString(&Prompt);
  }
  *Height = (UINT16)(Lines == 0 ? 1 : Lines);
  return EFI_SUCCESS;
}

// ---------------------------------------------------------------------------
// Checks

BOOLEAN IsPasswordInstalled(ControlBase *Control) {
  UINT16 Offset = 0;
  UINT16 Maximum = 0;
  // A maximum length of 0 leaves no bytes that could hold a password, so such a question counts as
  // having none.
  if (!GetPasswordQuestion(Control, &Offset, NULL, &Maximum) || Maximum == 0) {
    return FALSE;
  }
  // A drive password is never stored in the question's storage: the drive state tells.
  if (Control->Header.VariableIndex == VAR_INDEX_HDD_SECURITY) {
    return IsHddQuestionPasswordSet(Offset);
  }
  UINTN Bytes = (UINTN)Maximum * sizeof(CHAR16);
  UINT8 *Stored = (UINT8 *)PoolAllocZeroed(Bytes);
  if (Stored == NULL) {
    return TRUE;  // cannot tell: treated as set, so the current password is asked for
  }
  // Starts as TRUE so that a failed read, like a failed allocation, makes the dialog ask for the
  // current password instead of skipping that step.
  BOOLEAN Installed = TRUE;
  if (!EFI_ERROR(GetVariableValue(Control->Header.VariableIndex, Offset, Bytes, Stored, FALSE))) {
    Installed = IsPasswordValueInstalled(Stored, Bytes);
  }
  FreeSecret((CHAR16 **)&Stored, Bytes);
  return Installed;
}

// A failed allocation or read answers FALSE. IsPasswordInstalled answers TRUE for the same
// failures, so a question whose value cannot be read ends the dialog at the current-password step.
BOOLEAN CheckCurrentPassword(ControlBase *Control, const CHAR16 *Typed) {
  UINT16 Offset = 0;
  UINT16 Maximum = 0;
  if (Typed == NULL || !GetPasswordQuestion(Control, &Offset, NULL, &Maximum) || Maximum == 0) {
    return FALSE;
  }
  if (Control->Header.VariableIndex == VAR_INDEX_HDD_SECURITY) {
    return CheckHddPasswordControl(Offset, Typed, TRUE) == EFI_SUCCESS;
  }
  UINTN Bytes = (UINTN)Maximum * sizeof(CHAR16);
  UINT8 *Stored = (UINT8 *)PoolAllocZeroed(Bytes);
  if (Stored == NULL) {
    return FALSE;
  }
  BOOLEAN Match = FALSE;
  if (!EFI_ERROR(GetVariableValue(Control->Header.VariableIndex, Offset, Bytes, Stored, FALSE))) {
    // The encoding test takes a SetupControl, so the control's header bytes are copied into a
    // local one.
    SetupControl Question;
    CopyBytes(&Question, &Control->Header, sizeof(Question));
    Match = CheckCurrentPasswordValue(Stored, Bytes, Typed, Control->Header.VariableIndex,
                                      IsEncodedPasswordQuestion(&Question));
  }
  FreeSecret((CHAR16 **)&Stored, Bytes);
  return Match;
}

// ---------------------------------------------------------------------------
// Entry popup

EFI_STATUS AskPassword(ControlBase *Control, UINT16 TitleId, CHAR16 **Text) {
  if (Text == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  *Text = NULL;
  const UINT8 *Op = HeaderOpcode(Control);
  if (Op == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  UINT16 Maximum = GetIfrField16(Op, 15);
  // The popup takes its title from the opcode's prompt: a copy titled with the engine string.
  UINT8 Opcode[PASSWORD_OPCODE_LENGTH];
  CopyBytes(Opcode, Op, sizeof(Opcode));
  // The low seven bits hold the length and the top bit the scope flag, so this also drops a scope
  // bit carried by the source opcode.
  Opcode[1] = PASSWORD_OPCODE_LENGTH;
  // The prompt id is stored low byte first: title 0x0043 becomes the bytes 0x43 and 0x00.
  Opcode[2] = (UINT8)(TitleId & 0xFF);
  Opcode[3] = (UINT8)(TitleId >> 8);
  ControlHeader Header;
  CopyBytes(&Header, &Control->Header, sizeof(Header));
  // With this handle FetchPopupString looks the title up among the engine's strings instead of the
  // form's own.
  Header.HiiHandle = TEMPLATE_ENGINE_HANDLE;
  Header.Flags |= CONTROL_FLAG_PARSED;
  // The popup reads the opcode through this pointer when it initializes, draws and reports, so
  // Opcode must stay alive until CallDestroy below.
  Header.Opcode = (UINT64)(UINTN)Opcode;

  VOID *Popup = NULL;
  EFI_STATUS Status = PopupEditTable.Control.Base.Create(&Popup);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  PopupEdit *Edit = static_cast<PopupEdit *>(Popup);
  // Set before Initialize, because the popup's height is computed there and a masked text takes a
  // single input row.
  PopupEditTable.SetMasked(Popup, 1);
  Status = PopupEditTable.Control.Base.Initialize(Popup, &Header);
  if (!EFI_ERROR(Status)) {
    // Preset for a popup that is left without an entry; only a completed copy turns it into
    // success.
    Status = EFI_UNSUPPORTED;
    if (RunEditPopup(Edit, TRUE)) {
      UINTN Length = Edit->Text != NULL ? WideStrLen(Edit->Text) : 0;
      if (Length > Maximum) {
        Length = Maximum;
      }
      *Text = (CHAR16 *)PoolAllocZeroed(((UINTN)Maximum + 1) * sizeof(CHAR16));
      if (*Text == NULL) {
        Status = EFI_OUT_OF_RESOURCES;
      } else {
        // The buffer has room for Maximum + 1 characters however short the text is.
        // RunPasswordDialog zeroes that full size and SecretsEqual reads all of it.
        CopyBytes(*Text, Edit->Text, Length * sizeof(CHAR16));
        Status = EFI_SUCCESS;
      }
    }
  }
  CallDestroy(Popup, TRUE);  // zeroes the popup's text and backup
  SetBytes(Opcode, sizeof(Opcode), 0);
  return Status;
}

// ---------------------------------------------------------------------------
// Dialog

static BOOLEAN SecretsEqual(const CHAR16 *A, const CHAR16 *B, UINTN Chars) {
  // Collects the differing bits of every position instead of stopping at the first, so the running
  // time does not show where the texts part. 0x41 against 0x42 leaves 3, which later positions
  // cannot clear. Both buffers must hold Chars + 1 characters.
  volatile UINT16 Difference = 0;
  for (UINTN Index = 0; Index <= Chars; Index++) {
    Difference = (UINT16)(Difference | (A[Index] ^ B[Index]));
  }
  return Difference == 0;
}

// Stores Text (empty: clears) as the question's value: the derived form for an encoded
// question of the password record, the drive's password for a hard-disk question, the
// text itself otherwise.
static EFI_STATUS StorePasswordValue(PasswordControl *Self, UINT16 Offset, const CHAR16 *Text) {
  ControlBase *Control = &Self->Control;
  UINT32 VariableIndex = Control->Header.VariableIndex;
  if (VariableIndex == VAR_INDEX_HDD_SECURITY) {
    return ChangeHddPassword(VariableIndex, Offset, Text);
  }
  UINTN Bytes = Self->StoredBytes;
  CHAR16 *Value = NULL;
  SetupControl Question;
  CopyBytes(&Question, &Control->Header, sizeof(Question));
  if (IsEncodedPasswordQuestion(&Question)) {
    Value = EncodePasswordCopy(Text, Bytes);
  } else {
    // Zeroed, so a short text is padded to the full stored size. The additional character keeps
    // Value terminated even at maximum length, while only Bytes bytes are written to the variable.
    Value = (CHAR16 *)PoolAllocZeroed(Bytes + sizeof(CHAR16));
    if (Value != NULL) {
      CopyBytes(Value, Text, WideStrLen(Text) * sizeof(CHAR16));
    }
  }
  if (Value == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  // The old value has to be saved before SetVariableValue replaces it; the matching change
  // callback is invoked at the end of RunPasswordDialog.
  if ((Control->Header.Flags & CONTROL_FLAG_INTERACTIVE) != 0) {
    SaveCallbackOldValue(&Question);
  }
  EFI_STATUS Status = SetVariableValue(VariableIndex, Offset, Bytes, Value);
  if (!EFI_ERROR(Status)) {
    // On success the control takes ownership of Value, and the null left behind turns the
    // FreeSecret below into a no-op. On failure Self->Text keeps its former content and Value is
    // wiped instead.
    FreeSecret(&Self->Text, Bytes);
    Self->Text = Value;
    Value = NULL;
  }
  FreeSecret(&Value, Bytes + sizeof(CHAR16));
  return Status;
}

// Calls the control's callback with the kind-7 record naming the new text.
static VOID ReportPasswordChange(PasswordControl *Self, UINT16 Offset, CHAR16 *Text) {
  ControlBase *Control = &Self->Control;
  if (Control->Object.Callback == NULL) {
    return;
  }
  ControlCallbackData Local;
  // Without a registered record a local one is used, so the callback must not keep the pointer
  // after it returns.
  ControlCallbackData *Data = Control->Object.CallbackData != NULL ? Control->Object.CallbackData : &Local;
  SetBytes(Data, sizeof(*Data), 0);
  Data->Kind = CallbackKindPasswordChange;
  Data->Size = CALLBACK_SIZE_PASSWORD_CHANGE;
  Data->Value.VariableIndex = Control->Header.VariableIndex;
  Data->Value.Offset = Offset;
  Data->Value.Width = (UINT32)Self->StoredBytes;
  Data->Value.Value = (UINT64)(UINTN)Text;
  Control->Object.Callback(Control->Object.CallbackContainer, Self, Data);
  // The text is zeroed after the call: the record must not keep a way to it.
  Data->Value.Value = 0;
}

static VOID ShowMessage(MessageTemplate *Template, UINT8 Type) { (VOID)ShowTemplateMessageBox(Template, Type, NULL); }

EFI_STATUS RunPasswordDialog(PasswordControl *Self) {
  if (Self == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  ControlBase *Control = &Self->Control;
  UINT16 Offset = 0;
  UINT16 Minimum = 0;
  UINT16 Maximum = 0;
  if (!GetPasswordQuestion(Control, &Offset, &Minimum, &Maximum) || Maximum == 0) {
    return EFI_UNSUPPORTED;
  }
  UINT32 VariableIndex = Control->Header.VariableIndex;
  // For these two variables both the new text and its confirmation are upper-cased, so entries
  // differing only in case still match.
  BOOLEAN UpperCase = VariableIndex == VAR_INDEX_PASSWORD || VariableIndex == VAR_INDEX_HDD_SECURITY;
  UINTN TextBytes = ((UINTN)Maximum + 1) * sizeof(CHAR16);
  // Asked with no text before any popup opens, so a drive question that fails this check ends
  // without prompting the user.
  if (VariableIndex == VAR_INDEX_HDD_SECURITY && EFI_ERROR(CheckHddPasswordControl(Offset, NULL, FALSE))) {
    return EFI_ABORTED;
  }

  BOOLEAN Installed = IsPasswordInstalled(Control);
  CHAR16 *Current = NULL;
  if (Installed) {
    if (EFI_ERROR(AskPassword(Control, STRING_ENTER_CURRENT_PASSWORD, &Current))) {
      return EFI_ABORTED;
    }
    BOOLEAN Right = CheckCurrentPassword(Control, Current);
    // Wiped as soon as it has been compared, before the message box can wait for the user.
    FreeSecret(&Current, TextBytes);
    if (!Right) {
      ShowMessage(&MsgInvalidPassword, TEMPLATE_BOX_OK);
      return EFI_ABORTED;
    }
  }

  CHAR16 *New = NULL;
  BOOLEAN Clear = FALSE;
  // Repeats only when the user declines to clear the old password; every other outcome leaves the
  // loop or the function.
  for (;;) {
    if (EFI_ERROR(AskPassword(Control, STRING_CREATE_NEW_PASSWORD, &New))) {
      return EFI_ABORTED;
    }
    if (UpperCase) {
      UpperCasePassword(New, Maximum);
    }
    UINTN Length = WideStrLen(New);
    // An empty entry is a request to remove the password. A drive question accepts it at once,
    // while others ask for confirmation first, where a result of 0 means yes.
    if (Length == 0) {
      if (!Installed) {
        FreeSecret(&New, TextBytes);
        return EFI_ABORTED;  // nothing to clear
      }
      if (VariableIndex == VAR_INDEX_HDD_SECURITY) {
        Clear = TRUE;
        break;
      }
      if (ShowTemplateMessageBox(&MsgClearOldPassword, TEMPLATE_BOX_YES_NO, NULL) == 0) {
        Clear = TRUE;
        break;
      }
      FreeSecret(&New, TextBytes);
      continue;
    }
    // With a minimum of 3 and a maximum of 20, a two-character entry ends the dialog here and the
    // stored value stays as it was.
    if (Length < Minimum || Length > Maximum) {
      FreeSecret(&New, TextBytes);
      ShowMessage(&MsgInvalidInputRange, TEMPLATE_BOX_OK);
      return EFI_ABORTED;
    }
    break;
  }

  // When clearing, New is the empty string and there is nothing to type twice.
  if (!Clear) {
    CHAR16 *Confirm = NULL;
    if (EFI_ERROR(AskPassword(Control, STRING_CONFIRM_NEW_PASSWORD, &Confirm))) {
      FreeSecret(&New, TextBytes);
      return EFI_ABORTED;
    }
    if (UpperCase) {
      UpperCasePassword(Confirm, Maximum);
    }
    BOOLEAN Equal = SecretsEqual(New, Confirm, Maximum);
    FreeSecret(&Confirm, TextBytes);
    if (!Equal) {
      FreeSecret(&New, TextBytes);
      ShowMessage(&MsgInvalidPassword, TEMPLATE_BOX_OK);
      return EFI_ABORTED;
    }
  }

  EFI_STATUS Status = StorePasswordValue(Self, Offset, New);
  if (EFI_ERROR(Status)) {
    FreeSecret(&New, TextBytes);
    ShowMessage(Status == EFI_BAD_BUFFER_SIZE ? &MsgInvalidInputRange : &MsgInvalidPassword, TEMPLATE_BOX_OK);
    return Status;
  }
  // Comes before New is wiped, because the record passes the text by address.
  ReportPasswordChange(Self, Offset, New);
  FreeSecret(&New, TextBytes);
  if (VariableIndex == VAR_INDEX_HDD_SECURITY) {
    RefreshHddSecurityState();
  }
  // Runs last, once the value is stored and the drive state refreshed, so the form's callback sees
  // the finished change.
  if ((Control->Header.Flags & CONTROL_FLAG_INTERACTIVE) != 0) {
    SetupControl Question;
    CopyBytes(&Question, &Control->Header, sizeof(Question));
    (VOID)InvokeQuestionCallback(&Question, Control->Header.QuestionId, CALLBACK_KIND_CHANGE);
  }
  return EFI_SUCCESS;
}
