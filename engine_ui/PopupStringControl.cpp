// The text application's string question.
#include "engine_ui/PopupStringControl.h"

#include "setup_model/HookPoints.h"
#include "efi/Ifr.h"
#include "efi/Protocol/SimpleTextIn.h"
#include "engine_ui/MessageTemplates.h"
#include "engine_ui/PasswordControl.h"
#include "engine_ui/Popup.h"
#include "engine_ui/Popup_private.h"
#include "engine_ui/StatementControls.h"
#include "engine_ui/TextScreen.h"
#include "setup_model/Callback.h"
#include "setup_model/HelperLib.h"
#include "setup_model/Ifr.h"
#include "setup_model/VarCache.h"

// String opcode: question header (prompt 2, help 4, question id 6, varstore id 8, varstore
// offset 10, flags 12), minimum size 13, maximum size 14, flags 15.
#define STRING_OPCODE_LENGTH 16

// Shows a string question as one row, prompt on the left and stored value on the right, and lets
// the user edit the value in a popup. Initialize takes the limits from the opcode and allocates
// two equal buffers, the current text and the previous value. Drawing and refresh ticks reread the
// variable into the text buffer. A key or click starts the edit, which checks the length, reports
// the new text through the callback and puts the previous value back if the question's own
// callback refuses it.
ControlMethods StringControlTable = {
    {StringControlCreate, StringControlDestroy, StringControlInitialize, StringControlDraw, StringControlHandleAction,
     CallControlSetCallback},
    SetFocusIfActive,
    CallControlSetPosition,
    CallControlSetDimensions,
    CallControlSetAttributes,
    StringControlGetHeight,
};

// The control's string opcode, or null.
static const UINT8 *StringOpcode(const ControlBase *Control) {
  // Null when the header does not point to a string opcode, so callers have to test the result
  // before reading fields.
  return Control != NULL ? OpcodeOfKind(Control->Header.Opcode, EFI_IFR_STRING_OP, STRING_OPCODE_LENGTH) : NULL;
}

static UINT16 OpcodeOffset(const UINT8 *Op) { return GetIfrField16(Op, 10); }
static UINT16 OpcodeQuestionId(const UINT8 *Op) { return GetIfrField16(Op, 6); }

// Works for a control whose first field after ControlBase is its text pointer; another layout
// would make it free the wrong value.
EFI_STATUS DestroyTextBufferControl(VOID *Object, BOOLEAN FreeObject) {
  if (Object == NULL) {
    return EFI_SUCCESS;
  }
  // FALSE keeps the object's memory, because the text pointer inside it is read next. The object
  // goes last.
  EFI_STATUS Status = ControlBaseTable.Base.Destroy(Object, FALSE);
  // The first field after the base part.
  CHAR16 **Text = (CHAR16 **)((UINT8 *)Object + sizeof(ControlBase));
  FreeAndNull((VOID **)Text);
  if (FreeObject) {
    FreeAndNull(&Object);
  }
  return Status;
}

EFI_STATUS StringControlCreate(VOID **Object) {
  // The size of the whole StringControl is passed, so the fields after the base part are covered
  // by the allocation.
  return CreateDerivedObject(Object, sizeof(StringControl), &ControlBaseTable.Base, &StringControlTable.Base);
}

EFI_STATUS StringControlDestroy(VOID *Object, BOOLEAN FreeObject) {
  if (Object == NULL) {
    return EFI_SUCCESS;
  }
  // The previous value is the control's own as well: it goes with the text.
  FreeAndNull((VOID **)&static_cast<StringControl *>(Object)->Previous);
  return DestroyTextBufferControl(Object, FreeObject);
}

// Characters of the value that fit right of the value column.
static UINT16 ShownLength(const StringControl *Self) {
  UINTN Width = Self->Control.Width;
  // One column is kept free at the right. Width 60 with the value at column 30 leaves 29; a
  // maximum of 20 characters would then be the limit. The test prevents an unsigned wrap in narrow
  // controls.
  UINTN Room = Width > (UINTN)Self->ValueColumn + 1 ? Width - Self->ValueColumn - 1 : 0;
  return (UINT16)(Room < Self->MaxLength ? Room : Self->MaxLength);
}

EFI_STATUS StringControlInitialize(VOID *Object, VOID *Header) {
  StringControl *Self = static_cast<StringControl *>(Object);
  if (Self == NULL || Header == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  const UINT8 *Op = NULL;
  EFI_STATUS Status = InitializeQuestionControl(Object, Header, EFI_IFR_STRING_OP, STRING_OPCODE_LENGTH, &Op);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  ControlBase *Control = &Self->Control;
  // The field has 8 bits, so a larger layout column is held at 255 and not wrapped.
  Self->ValueColumn = (UINT8)(LayoutValueColumn() > 0xFF ? 0xFF : LayoutValueColumn());
  // A single byte, so a value has at most 255 characters and each buffer at most 256 with its
  // terminator.
  Self->MaxLength = GetIfrField8(Op, 14);
  Self->ShownLength = ShownLength(Self);
  // Starts at the full refresh count, so the first reread comes after a whole period.
  Self->RefreshCountdown = (UINT8)((Control->Header.Flags & CONTROL_FLAG_REFRESH_MASK) >> CONTROL_FLAG_REFRESH_SHIFT);
  // A control may be initialized again, and its old buffers would otherwise be lost.
  FreeAndNull((VOID **)&Self->Text);
  FreeAndNull((VOID **)&Self->Previous);
  Self->Text = (CHAR16 *)PoolAllocZeroed(((UINTN)Self->MaxLength + 1) * sizeof(CHAR16));
  Self->Previous = (CHAR16 *)PoolAllocZeroed(((UINTN)Self->MaxLength + 1) * sizeof(CHAR16));
  // Either both buffers exist or neither does; editing copies one into the other.
  if (Self->Text == NULL || Self->Previous == NULL) {
    FreeAndNull((VOID **)&Self->Text);
    FreeAndNull((VOID **)&Self->Previous);
    return EFI_OUT_OF_RESOURCES;
  }
  return EFI_SUCCESS;
}

// Reads the stored value into Self->Text (an unreadable value reads as empty).
static VOID ReadValue(StringControl *Self) {
  const UINT8 *Op = StringOpcode(&Self->Control);
  if (Op == NULL || Self->Text == NULL) {
    return;
  }
  UINTN Bytes = (UINTN)Self->MaxLength * sizeof(CHAR16);
  // Clears one character more than is read. With a maximum of 8, 18 bytes are cleared and 16 read,
  // so a stored value that fills all 8 is still terminated.
  SetBytes(Self->Text, Bytes + sizeof(CHAR16), 0);
  if (Bytes != 0 && EFI_ERROR(GetVariableValue(Self->Control.Header.VariableIndex, OpcodeOffset(Op), Bytes,
                                               Self->Text, FALSE))) {
    // A failed read may have left part of a value behind.
    SetBytes(Self->Text, Bytes, 0);
  }
}

EFI_STATUS StringControlDraw(VOID *Object) {
  StringControl *Self = static_cast<StringControl *>(Object);
  if (Self == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  ControlBase *Control = &Self->Control;
  // A read-only question keeps its background but gets a fixed foreground in place of its own.
  UINT8 Foreground = (Control->Header.Flags & CONTROL_FLAG_READ_ONLY) != 0 ? 0x08 : Control->Foreground;
  UINT8 Attribute = (UINT8)(Foreground | Control->Background);
  CHAR16 *Prompt = FetchHeaderPrompt(&Control->Header);
  if (Prompt != NULL) {
    // Leaves a blank column between the prompt and the value.
    CHAR16 *Cut = CutText(Prompt, Self->ValueColumn > 1 ? (UINTN)Self->ValueColumn - 1 : 1, 3);
    if (Cut != NULL) {
      DrawString((INTN)Control->Column, (INTN)Control->Row, Cut, Attribute);
    }
    FreeString(&Cut);
    FreeString(&Prompt);
  }
  // Read on each draw, so a change made elsewhere to the variable shows up.
  ReadValue(Self);
  // Worked out again because the control's width can change after Initialize.
  Self->ShownLength = ShownLength(Self);
  if (Self->Text != NULL && Self->ShownLength != 0) {
    CHAR16 *Cut = CutText(Self->Text, Self->ShownLength, 3);
    if (Cut != NULL) {
      DrawString((INTN)Control->Column + Self->ValueColumn, (INTN)Control->Row, Cut, Attribute);
    }
    FreeString(&Cut);
  }
  MarkRowsDirty(Control->Row, Control->Row);
  return EFI_SUCCESS;
}

// Always one row, since text that is too long is cut and not wrapped.
EFI_STATUS StringControlGetHeight(VOID *Object, VOID *FrameLayout, UINT16 *Height) {
  (VOID)FrameLayout;
  if (Object == NULL || Height == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  *Height = 1;
  return EFI_SUCCESS;
}

// Returns EFI_UNSUPPORTED for input it did not use. Success after a timer tick means the value was
// read again.
EFI_STATUS StringControlHandleAction(VOID *Object, InputAction *Action) {
  StringControl *Self = static_cast<StringControl *>(Object);
  if (Self == NULL || Action == NULL) {
    return EFI_UNSUPPORTED;
  }
  ControlBase *Control = &Self->Control;
  if (Action->Kind == InputKindTimer) {
    UINT8 Count = (UINT8)((Control->Header.Flags & CONTROL_FLAG_REFRESH_MASK) >> CONTROL_FLAG_REFRESH_SHIFT);
    if (Count == 0) {
      return EFI_UNSUPPORTED;
    }
    // With a count of 3 the first two ticks return EFI_UNSUPPORTED; the third brings the countdown
    // to 0, reloads it and rereads the value.
    if (Self->RefreshCountdown > 0) {
      Self->RefreshCountdown--;
    }
    if (Self->RefreshCountdown != 0) {
      return EFI_UNSUPPORTED;
    }
    Self->RefreshCountdown = Count;
    ReadValue(Self);  // no popup is open while the control itself gets the tick
    return EFI_SUCCESS;
  }
  BOOLEAN Select = FALSE;
  if (Action->Kind == InputKindKey) {
    Select = MapKeyToAction(&Action->Payload.Key) == ActionSelect;
  } else if (Action->Kind == InputKindPointer) {
    const PointerPayload *Pointer = &Action->Payload.Pointer;
    ActionCode Code = MapPointerToAction(&Action->Payload.Pointer);
    // The far edges are exclusive: column 10 with width 20 accepts pointer columns 10 to 29.
    BOOLEAN Inside = Pointer->Column >= Control->Column && Pointer->Column < (UINT32)Control->Column + Control->Width &&
                     Pointer->Row >= Control->Row && Pointer->Row < (UINT32)Control->Row + Control->Height;
    Select = Inside && (Code == ActionPointerClick || Code == ActionSelect);
  }
  if (!Select || (Control->Header.Flags & CONTROL_FLAG_READ_ONLY) != 0) {
    return EFI_UNSUPPORTED;
  }
  // Cleared before the popup runs, so the input that opened it is used up. The edit's result is
  // ignored because a cancelled edit has still handled the action.
  Action->Methods->ClearAction(Action);
  (VOID)EditStringControl(Self);
  return EFI_SUCCESS;
}

// ---------------------------------------------------------------------------
// Editing

EFI_STATUS EditStringControl(StringControl *Self) {
  // Returns EFI_ABORTED when the user leaves, the length is wrong or the question's callback
  // refuses; other errors come from setting up the popup or from lack of memory.
  const UINT8 *Op = Self != NULL ? StringOpcode(&Self->Control) : NULL;
  if (Op == NULL || Self->Text == NULL || Self->Previous == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  ControlBase *Control = &Self->Control;
  UINTN Bytes = (UINTN)Self->MaxLength * sizeof(CHAR16);
  // Starts from the stored value, not from what was last drawn, and keeps a copy with its
  // terminator for undoing the change.
  ReadValue(Self);
  CopyBytes(Self->Previous, Self->Text, Bytes + sizeof(CHAR16));

  VOID *Popup = NULL;
  EFI_STATUS Status = PopupEditTable.Control.Base.Create(&Popup);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  PopupEdit *Edit = static_cast<PopupEdit *>(Popup);
  Status = PopupEditTable.Control.Base.Initialize(Popup, &Control->Header);
  if (!EFI_ERROR(Status)) {
    Status = PopupEditTable.SetText(Popup, Self->Text);
  }
  // The popup runs only if its setup succeeded.
  BOOLEAN Entered = !EFI_ERROR(Status) && RunEditPopup(Edit, FALSE);
  CHAR16 *Typed = NULL;
  if (Entered) {
    // Copied now because the popup, along with its text, is destroyed before the result is
    // checked.
    Typed = WideStrDup(Edit->Text != NULL ? Edit->Text : u"");
  }
  CallDestroy(Popup, TRUE);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (!Entered) {
    return EFI_ABORTED;
  }
  if (Typed == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }

  UINTN Length = WideStrLen(Typed);
  // Bytes 13 and 14 hold the minimum and maximum length. With 3 and 8, two characters are refused;
  // the upper limit also guarantees that the copy below fits the buffer.
  if (Length < GetIfrField8(Op, 13) || Length > GetIfrField8(Op, 14)) {
    FreeAndNull((VOID **)&Typed);
    ShowTemplateMessageBox(&MsgInvalidInputRange, TEMPLATE_BOX_OK, NULL);
    return EFI_ABORTED;
  }
  // The whole buffer is cleared because its full width is reported: a shorter text must not keep
  // the tail of the old one.
  SetBytes(Self->Text, Bytes + sizeof(CHAR16), 0);
  CopyBytes(Self->Text, Typed, Length * sizeof(CHAR16));
  FreeAndNull((VOID **)&Typed);

  ControlCallbackData *Data = Control->Object.CallbackData;
  if (Control->Object.Callback != NULL && Data != NULL) {
    SetBytes(Data, sizeof(*Data), 0);
    Data->Kind = CallbackKindValueChange;
    Data->Size = CALLBACK_SIZE_VALUE_CHANGE;
    Data->Value.VariableIndex = Control->Header.VariableIndex;
    Data->Value.Offset = OpcodeOffset(Op);
    Data->Value.Width = (UINT32)Bytes;
    // The value field carries the address of the text buffer, and Width is the size in bytes of
    // the longest value without its terminator, not of the text typed.
    Data->Value.Value = (UINT64)(UINTN)Self->Text;
    Control->Object.Callback(Control->Object.CallbackContainer, Self, Data);
  }
  if ((Control->Header.Flags & CONTROL_FLAG_INTERACTIVE) != 0) {
    Status = InvokeQuestionCallback((SetupControl *)&Control->Header, OpcodeQuestionId(Op), CALLBACK_KIND_CHANGE);
    // A refused change is undone in both places, the stored variable and the control's text, so
    // that they agree again.
    if (EFI_ERROR(Status)) {
      (VOID)SetVariableValue(Control->Header.VariableIndex, OpcodeOffset(Op), Bytes, Self->Previous);
      CopyBytes(Self->Text, Self->Previous, Bytes + sizeof(CHAR16));
      return EFI_ABORTED;
    }
  }
  return EFI_SUCCESS;
}
