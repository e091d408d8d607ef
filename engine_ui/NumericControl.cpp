// The text application's typed fields: EditField (a line of typed characters with a backup
// for Escape) and NumericControl (a NUMERIC question typed in its display base or stepped).
#include "setup_model/HookPoints.h"
#include "efi/Ifr.h"
#include "efi/Protocol/SimpleTextIn.h"
#include "engine_ui/MessageTemplates.h"
#include "engine_ui/PasswordControl.h"
#include "engine_ui/Popup_private.h"
#include "engine_ui/StatementControls.h"
#include "engine_ui/TextApplication.h"
#include "engine_ui/TextControls_private.h"
#include "engine_ui/TextScreen.h"
#include "engine_ui/ValueControls.h"
#include "setup_model/Callback.h"
#include "setup_model/Condition.h"
#include "setup_model/HelperLib.h"
#include "setup_model/Ifr.h"
#include "setup_model/VarCache.h"

// NUMERIC: header 2, question header 11 (varstore offset at 10), flags 13, then minimum,
// maximum and step of the size the flags' low bits give.
#define NUMERIC_FLAGS_OFFSET 13
// The shortest form has one-byte numbers: 14 bytes up to and including the flags, plus three for
// minimum, maximum and step.
#define NUMERIC_MIN_LENGTH   17
#define NUMERIC_DISPLAY_MASK 0x30

// BaseCode 16 reads hexadecimal, 32 signed decimal and any other code unsigned decimal. Only the
// signed form takes a leading minus, and its result is the 64-bit two's complement: "-5" gives
// 0xFFFFFFFFFFFFFFFB. Value is written only on success.
BOOLEAN ParseTypedNumber(const CHAR16 *Text, UINT8 BaseCode, UINT64 *Value) {
  if (Text == NULL || Value == NULL) {
    return FALSE;
  }
  BOOLEAN Negative = FALSE;
  if (BaseCode == 32 && *Text == u'-') {
    Negative = TRUE;
    Text++;
  }
  UINT64 Base = BaseCode == 16 ? 16 : 10;
  UINT64 Result = 0;
  UINTN Count = 0;
  for (; *Text != 0; Text++, Count++) {
    UINT64 Digit = 0;
    if (!DigitValue(*Text, Base, &Digit)) {
      return FALSE;
    }
    // Tested before multiplying, because the product itself could wrap. In decimal,
    // 1844674407370955161 may still take the digit 5, which gives the largest 64-bit value, but
    // not 6, for which the limit drops to 1844674407370955160.
    if (Result > (~0ULL - Digit) / Base) {
      return FALSE;  // more than 64 bits
    }
    Result = Result * Base + Digit;
  }
  // Refuses an empty text and also a lone minus, which was skipped above without being counted.
  if (Count == 0) {
    return FALSE;
  }
  if (BaseCode == 32) {
    // The negative side reaches one further than the positive: a magnitude of 2^63 is valid only
    // with the minus.
    if (Negative ? Result > (1ULL << 63) : Result > (UINT64)0x7FFFFFFFFFFFFFFFULL) {
      return FALSE;
    }
    Result = Negative ? (UINT64)(0 - Result) : Result;
  }
  *Value = Result;
  return TRUE;
}

// ---------------------------------------------------------------------------
// EditField

static EditField *AsField(VOID *Object) { return static_cast<EditField *>(Object); }

// Characters needed for a number of Width bytes, sign included: one byte gets 4 ("-128"), two get
// 6 ("-32768") and eight get 24, where the longest decimal takes 20.
static UINT16 FieldLengthFor(UINT16 Width) { return Width < 2 ? 4 : (UINT16)(3 * Width); }

static EFI_STATUS EditFieldDestroy(VOID *Object, BOOLEAN FreeObject) {
  if (Object == NULL) {
    return EFI_SUCCESS;
  }
  EditField *Self = AsField(Object);
  // The base is asked not to free the object, since the two strings are still reached through it;
  // the memory itself goes last.
  EFI_STATUS Status = ControlBaseTable.Base.Destroy(Object, FALSE);
  FreeString(&Self->Text);
  FreeString(&Self->Backup);
  if (FreeObject) {
    FreeAndNull(&Object);
  }
  return Status;
}

static EFI_STATUS EditFieldInitialize(VOID *Object, VOID *Header) {
  EditField *Self = AsField(Object);
  EFI_STATUS Status = ControlBaseTable.Base.Initialize(Object, Header);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  SetControlNormalColors(&Self->Control);
  Self->ValueColumn = (UINT16)LayoutValueColumn();
  // A derived control may set the length before calling here, as NumericControl does; only a zero
  // length is worked out from the opcode.
  if (Self->FieldLength == 0) {
    Self->FieldLength = FieldLengthFor(GetIfrValueWidth((const UINT8 *)(UINTN)Self->Control.Header.Opcode));
  }
  Self->ShownWidth = Self->FieldLength;
  // Releases the buffers of an earlier Initialize, so a repeated call does not leak them. Both
  // pointers must therefore be null or owned by this field on entry.
  FreeString(&Self->Text);
  FreeString(&Self->Backup);
  // Both buffers have the same size, with one extra character for the terminator, because backup
  // and restore copy FieldLength + 1 characters in one go.
  Self->Text = static_cast<CHAR16 *>(PoolAllocZeroed(((UINTN)Self->FieldLength + 1) * sizeof(CHAR16)));
  Self->Backup = static_cast<CHAR16 *>(PoolAllocZeroed(((UINTN)Self->FieldLength + 1) * sizeof(CHAR16)));
  // If just one allocation worked, that buffer stays in the object and is freed by Destroy.
  if (Self->Text == NULL || Self->Backup == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  return EFI_SUCCESS;
}

static EFI_STATUS EditFieldDraw(VOID *Object) {
  EditField *Self = AsField(Object);
  ControlBase *Control = &Self->Control;
  UINT8 Condition = ControlCondition(Control);
  if (Condition != CONDITION_NORMAL && Condition != CONDITION_GRAYED_OUT) {
    return EFI_UNSUPPORTED;
  }
  UINT8 Attribute = DrawAttribute(Control, Condition);
  DrawControlPrompt(Control, Self->ValueColumn, Attribute);
  // The value part: the shown width within the control, the text over blanks.
  INTN Room = (INTN)Control->Width - Self->ValueColumn - 2;
  // Room is signed so that a control narrower than its value column gives no field instead of a
  // huge width. With width 40 and value column 30, Room is 8, so a field of 12 characters shows 8.
  UINTN Shown = Room > 0 ? (Self->FieldLength < (UINTN)Room ? Self->FieldLength : (UINTN)Room) : 0;
  Self->ShownWidth = (UINT16)Shown;
  if (Shown != 0 && Self->Text != NULL) {
    // State 1 means an edit is running, and the field is then drawn in the focus colours.
    UINT8 Field = Control->State == 1 ? ControlFocusAttribute(Control) : ControlNormalAttribute(Control);
    FillRectangle((INTN)Control->Column + Self->ValueColumn, Control->Row, (INTN)Shown, 1, Field);
    DrawTextInBox((INTN)Control->Column + Self->ValueColumn, Control->Row, Shown, 1, Self->Text, Field);
  }
  MarkRowsDirty(Control->Row, (UINT64)Control->Row + Control->Height);
  return EFI_SUCCESS;
}

// Goes through the object's own method table, so a NumericControl is redrawn by
// NumericControlDraw, which reloads the stored value once State is no longer 1.
static EFI_STATUS Redraw(EditField *Self) { return (*(EngineObjectMethods **)Self)->Draw(Self); }

// The key handling of a typed field.
static EFI_STATUS EditFieldKey(EditField *Self, const KeyStroke *Key) {
  ControlBase *Control = &Self->Control;
  KeyStroke Copy = *Key;
  ActionCode Code = MapKeyToAction(&Copy);
  // Enter selects whatever action the key mapping returned for it.
  if (Key->UnicodeChar == CHAR_CARRIAGE_RETURN) {
    Code = ActionSelect;
  }
  BOOLEAN Editing = Control->State == 1;
  UINTN Length = Self->Text != NULL ? WideStrLen(Self->Text) : 0;
  switch (Code) {
    // There is no cursor inside the text: during an edit the key is taken without effect,
    // otherwise it is left to the caller.
    case ActionLeft:
    case ActionRight:
      return Editing ? EFI_SUCCESS : EFI_UNSUPPORTED;
    case ActionUp:
    case ActionDown:
    case ActionAbort:
      if (!Editing) {
        return EFI_UNSUPPORTED;
      }
      // Ends the edit by bringing back the text saved when it began; the callback is not called.
      CopyBytes(Self->Text, Self->Backup, ((UINTN)Self->FieldLength + 1) * sizeof(CHAR16));
      Control->State = 0;
      return Redraw(Self);
    case ActionSelect: {
      ControlCallbackData *Data = Control->Object.CallbackData;
      if (Control->Object.Callback != NULL && Data != NULL) {
        Data->Value.VariableIndex = Control->Header.VariableIndex;
        Data->Value.Offset = GetIfrVarOffset((const UINT8 *)(UINTN)Control->Header.Opcode, Control->Header.VariableIndex);
        Data->Value.Width = Self->FieldLength;
        // The callback receives the address of the live text buffer and, as Width, its length in
        // characters rather than bytes. Later keys overwrite that buffer.
        Data->Value.Value = (UINT64)(UINTN)Self->Text;
        Control->Object.Callback(Control->Object.CallbackContainer, Self, Data);
      }
      Control->State = 0;
      return Redraw(Self);
    }
    case ActionBackspace:
      if (Length == 0) {
        return EFI_UNSUPPORTED;
      }
      // An edit begun with Backspace keeps the shown text and shortens it, whereas one begun with
      // a typed character starts from an empty field.
      if (!Editing) {
        CopyBytes(Self->Backup, Self->Text, ((UINTN)Self->FieldLength + 1) * sizeof(CHAR16));
        Control->State = 1;
      }
      Self->Text[Length - 1] = 0;
      return Redraw(Self);
    default:
      break;
  }
  if (Key->ScanCode != 0 || Key->UnicodeChar == 0 || Control->Header.Type != ControlTypeNumeric) {
    return EFI_UNSUPPORTED;
  }
  if (!Editing) {
    // The old text must be saved before it is cleared, or Escape would have nothing to restore.
    CopyBytes(Self->Backup, Self->Text, ((UINTN)Self->FieldLength + 1) * sizeof(CHAR16));
    SetBytes(Self->Text, ((UINTN)Self->FieldLength + 1) * sizeof(CHAR16), 0);
    Control->State = 1;
    Length = 0;
  }
  if (Length >= Self->FieldLength) {
    return EFI_SUCCESS;  // the field is full: the key is taken, nothing is written past it
  }
  // Length is below FieldLength here, so the terminator lands at most in the extra slot: in a
  // field of 4, the fourth character goes to index 3 and the terminator to index 4.
  Self->Text[Length] = Key->UnicodeChar;
  Self->Text[Length + 1] = 0;
  return Redraw(Self);
}

static EFI_STATUS EditFieldHandleAction(VOID *Object, InputAction *Action) {
  if (Action == NULL || Action->Kind != InputKindKey) {
    return EFI_UNSUPPORTED;
  }
  return EditFieldKey(AsField(Object), &Action->Payload.Key);
}

static EFI_STATUS EditFieldSetFocus(VOID *Object, UINT8 Focus) {
  EditField *Self = AsField(Object);
  // Only a control in normal condition can gain focus; giving it up is accepted in every
  // condition.
  if (Focus != 0 && ControlCondition(&Self->Control) != CONDITION_NORMAL) {
    return EFI_UNSUPPORTED;
  }
  if (Focus != 0 && Self->Control.Focused) {
    return EFI_SUCCESS;
  }
  Self->Control.Focused = Focus;
  // Losing focus ends a running edit without restoring the backup and without calling the
  // callback.
  if (Focus == 0) {
    Self->Control.State = 0;
  }
  return EFI_SUCCESS;
}

ControlMethods EditFieldTable = {
    {EditFieldCreate, EditFieldDestroy, EditFieldInitialize, EditFieldDraw, EditFieldHandleAction,
     CallControlSetCallback},
    EditFieldSetFocus,
    CallControlSetPosition,
    CallControlSetDimensions,
    CallControlSetAttributes,
    UnsupportedGetHeight,
};

EFI_STATUS EditFieldCreate(VOID **Object) {
  return CreateDerivedObject(Object, sizeof(EditField), &ControlBaseTable.Base, &EditFieldTable.Base);
}

// ---------------------------------------------------------------------------
// NumericControl

static NumericControl *AsNumeric(VOID *Object) { return static_cast<NumericControl *>(Object); }

// The value sign-extended from the storage width.
static INT64 Signed(UINT64 Value, UINT8 Width) {
  // The cast keeps the low bytes and spreads their top bit upwards: 0xFF stored in one byte
  // becomes -1, and 0x7F stays 127.
  switch (Width) {
    case 1:
      return (INT8)Value;
    case 2:
      return (INT16)Value;
    case 4:
      return (INT32)Value;
    default:
      return (INT64)Value;
  }
}

// Range checks: signed at the storage width for the signed display, else unsigned 64-bit.
static BOOLEAN NumericInRange(const NumericControl *Self, UINT64 Value) {
  // A signed one-byte range from 0x80 to 0x7F means -128 to 127; compared as unsigned numbers it
  // would hold no value at all.
  if (Self->BaseCode == 32) {
    INT64 V = Signed(Value, Self->StorageWidth);
    return Signed(Self->Minimum, Self->StorageWidth) <= V && V <= Signed(Self->Maximum, Self->StorageWidth);
  }
  return Self->Minimum <= Value && Value <= Self->Maximum;
}

// Decimal text of an unsigned 64-bit value, at most Size - 1 characters.
static VOID FormatUnsigned(UINT64 Value, CHAR16 *Buffer, UINTN Size) {
  // The largest 64-bit value has 20 digits, so the array cannot overflow. The digits come out
  // lowest first and are copied back in reverse; the do loop makes zero print as "0".
  CHAR16 Digits[21];
  UINTN Count = 0;
  do {
    Digits[Count++] = (CHAR16)(u'0' + Value % 10);
    Value /= 10;
  } while (Value != 0 && Count < 20);
  UINTN Out = 0;
  // Leaves room for the terminator, which is written in any case, so Size must be at least 1. In a
  // short buffer the lowest digits are dropped.
  while (Count > 0 && Out + 1 < Size) {
    Buffer[Out++] = Digits[--Count];
  }
  Buffer[Out] = 0;
}

static VOID FormatNumericValue(NumericControl *Self, UINT64 Value) {
  EditField *Field = &Self->Field;
  if (Field->Text == NULL) {
    return;
  }
  UINTN Size = (UINTN)Field->FieldLength + 1;
  // A byte 0xFF reads "ff" in hexadecimal, "255" in unsigned decimal and "-1" in signed decimal,
  // where it is first widened from the storage width.
  if (Self->BaseCode == 16) {
    (VOID)WideSPrintN(Field->Text, Size, u"%lx", Value);
  } else if (Self->BaseCode == 10) {
    FormatUnsigned(Value, Field->Text, Size);
  } else {
    (VOID)WideSPrintN(Field->Text, Size, u"%ld", Signed(Value, Self->StorageWidth));
  }
}

static UINT16 NumericOffset(const NumericControl *Self) {
  return GetIfrVarOffset((const UINT8 *)(UINTN)Self->Field.Control.Header.Opcode, Self->Field.Control.Header.VariableIndex);
}

// The stored value; the standard default when it is out of range; clamped to the range.
static UINT64 ReadNumericValue(NumericControl *Self) {
  UINT64 Value = 0;
  UINT32 Index = Self->Field.Control.Header.VariableIndex;
  (VOID)GetVariableValue(Index, NumericOffset(Self), Self->StorageWidth, &Value, FALSE);
  if (!NumericInRange(Self, Value) && Self->StorageWidth != 0) {
    // Cleared again because the read's status is ignored: if the read stores nothing, the rejected
    // value must not remain.
    Value = 0;
    (VOID)GetVariableValue(Index, NumericOffset(Self), Self->StorageWidth, &Value, TRUE);
  }
  if (Value < Self->Minimum) {
    Value = Self->Minimum;
  }
  if (Value > Self->Maximum) {
    Value = Self->Maximum;
  }
  return Value;
}

static EFI_STATUS NumericControlDestroy(VOID *Object, BOOLEAN FreeObject) {
  if (Object == NULL) {
    return EFI_SUCCESS;
  }
  // The edit field works on the same pointer, which requires Field to be the first member. It
  // frees the strings but not the object.
  EFI_STATUS Status = EditFieldTable.Base.Destroy(Object, FALSE);
  if (FreeObject) {
    FreeAndNull(&Object);
  }
  return Status;
}

static EFI_STATUS NumericControlInitialize(VOID *Object, VOID *Header) {
  NumericControl *Self = AsNumeric(Object);
  const ControlHeader *Source = static_cast<const ControlHeader *>(Header);
  // Any opcode other than a NUMERIC, or one too short to hold its range and step, is refused
  // before a byte of it is used.
  const UINT8 *Op = Source != NULL ? OpcodeOfKind(Source->Opcode, EFI_IFR_NUMERIC_OP, NUMERIC_MIN_LENGTH) : NULL;
  if (Op == NULL) {
    return EFI_UNSUPPORTED;
  }
  UINT16 Width = GetIfrValueWidth(Op);
  // Has to be set before the edit field's Initialize, which sizes its two buffers by it.
  Self->Field.FieldLength = FieldLengthFor(Width);
  EFI_STATUS Status = EditFieldTable.Base.Initialize(Object, Header);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // A width outside 1 to 8 is treated as one byte, so StorageWidth is never zero after a
  // successful Initialize.
  Self->StorageWidth = (UINT8)(Width == 0 || Width > 8 ? 1 : Width);
  Self->Minimum = GetIfrMinimum(Op);
  Self->Maximum = GetIfrMaximum(Op);
  Self->Step = GetIfrStep(Op);
  UINT8 Display = Op[NUMERIC_FLAGS_OFFSET] & NUMERIC_DISPLAY_MASK;
  // BaseCode 32 is a marker for signed decimal, not a radix. Display bits 0x20 select hexadecimal,
  // 0 signed decimal and the remaining two settings unsigned decimal.
  Self->BaseCode = Display == 0x20 ? 16 : Display == 0 ? 32 : 10;
  Self->RefreshCountdown = RefreshCount(&Self->Field.Control);
  // Reading needs the storage width, the range and the base code, and formatting needs the text
  // buffer, so both come after all of these are set.
  Self->Value = ReadNumericValue(Self);
  FormatNumericValue(Self, Self->Value);
  return EFI_SUCCESS;
}

static EFI_STATUS NumericControlDraw(VOID *Object) {
  NumericControl *Self = AsNumeric(Object);
  ControlBase *Control = &Self->Field.Control;
  // During an edit the typed text must not be replaced by the stored value. At other times each
  // draw reads the value again, so a change made elsewhere shows up.
  if (Control->State != 1) {
    UINT8 Condition = ControlCondition(Control);
    if (Condition != CONDITION_NORMAL && Condition != CONDITION_GRAYED_OUT) {
      return EFI_UNSUPPORTED;
    }
    Self->Value = ReadNumericValue(Self);
    FormatNumericValue(Self, Self->Value);
  }
  return EditFieldTable.Base.Draw(Object);
}

// Offers a copy of Action that carries Enter to the control's own HandleAction entry.
static EFI_STATUS CommitThroughEnter(NumericControl *Self, InputAction *Action) {
  // Works on a copy so that the caller's action, which may be a different key or a pointer event,
  // keeps its kind and payload.
  InputAction Copy = *Action;
  Copy.Kind = InputKindKey;
  SetBytes(&Copy.Payload, sizeof(Copy.Payload), 0);
  Copy.Payload.Key.UnicodeChar = CHAR_CARRIAGE_RETURN;
  return NumericControlTable.Base.HandleAction(Self, &Copy);
}

// Enter: the typed text in range becomes the value; anything else shows the range message
// and the text from before the edit comes back.
static EFI_STATUS NumericSelect(NumericControl *Self) {
  EditField *Field = &Self->Field;
  ControlBase *Control = &Field->Control;
  // An empty field or a lone minus stands for the minimum, which is formatted into the field and
  // then parsed and checked like typed text.
  BOOLEAN Empty = Field->Text[0] == 0 || (Field->Text[0] == u'-' && Field->Text[1] == 0);
  if (Empty) {
    FormatNumericValue(Self, Self->Minimum);
  }
  UINT64 Value = 0;
  if (!ParseTypedNumber(Field->Text, Self->BaseCode, &Value) || !NumericInRange(Self, Value)) {
    (VOID)ShowTemplateMessageBox(&MsgInvalidInputRange, TEMPLATE_BOX_OK, NULL);
    KeyStroke Escape;
    SetBytes(&Escape, sizeof(Escape), 0);
    Escape.ScanCode = SCAN_ESC;
    // EditFieldKey restores the backup only while State is 1. Outside an edit the state is set and
    // the current text saved first, so that the Escape is accepted and puts the same text back.
    if (Control->State != 1) {
      Control->State = 1;
      CopyBytes(Field->Backup, Field->Text, ((UINTN)Field->FieldLength + 1) * sizeof(CHAR16));
    }
    return EditFieldKey(Field, &Escape);
  }
  Self->Value = Value;
  // The question callback below works on this stack copy, so it does not depend on the control
  // object while the driver runs.
  ControlHeader Header = Control->Header;
  ControlCallbackData *Data = Control->Object.CallbackData;
  SetupControl *Record = reinterpret_cast<SetupControl *>(&Header);
  // Called before the new value is handed to the control's callback, while the earlier value can
  // still be read.
  SaveCallbackOldValue(Record);
  // Cleared before the callbacks, so that a draw they cause reads the stored value instead of
  // holding on to the typed text.
  Control->State = 0;
  if (Control->Object.Callback != NULL && Data != NULL) {
    Data->Value.VariableIndex = Header.VariableIndex;
    Data->Value.Offset = NumericOffset(Self);
    Data->Value.Width = Self->StorageWidth;
    // Passes the address of the value, not the number itself; Width tells how many bytes of it
    // count. EditField passes its text through the same member.
    Data->Value.Value = (UINT64)(UINTN)&Self->Value;
    Control->Object.Callback(Control->Object.CallbackContainer, Self, Data);
  }
  if ((Header.Flags & CONTROL_FLAG_INTERACTIVE) != 0) {
    (VOID)InvokeQuestionCallback(Record, Header.QuestionId, CALLBACK_KIND_CHANGE);
    // The driver may have rebuilt the page; the control is looked up, never used blindly.
    (VOID)FindControlObject(NULL, ControlTypeNumeric, Header.HiiHandle, Header.QuestionId);
  }
  return EFI_SUCCESS;
}

// Signed decimal (32) takes only 0 to 9 here; its minus arrives as ActionMinus and is handled
// there.
static BOOLEAN DigitOfBase(CHAR16 C, UINT8 Base) {
  if (Base == 16) {
    return (C >= u'0' && C <= u'9') || (C >= u'a' && C <= u'f') || (C >= u'A' && C <= u'F');
  }
  return C >= u'0' && C <= u'9';
}

static EFI_STATUS NumericKey(NumericControl *Self, InputAction *Action) {
  EditField *Field = &Self->Field;
  ControlBase *Control = &Field->Control;
  // Checked before anything else, since NumericSelect reads the text without testing the pointer.
  if ((Control->Header.Flags & CONTROL_FLAG_READ_ONLY) != 0 || Field->Text == NULL) {
    return EFI_UNSUPPORTED;
  }
  BOOLEAN Editing = Control->State == 1;
  ActionCode Code = ActionNone;
  if (Action->Kind == InputKindKey) {
    Code = MapKeyToAction(&Action->Payload.Key);
    if (Action->Payload.Key.UnicodeChar == CHAR_CARRIAGE_RETURN) {
      Code = ActionSelect;
    }
  } else if (Action->Kind == InputKindPointer) {
    if (!IsSelectAction(Control, Action)) {
      return EFI_UNSUPPORTED;
    }
    Code = ActionSelect;
  }
  switch (Code) {
    case ActionSelect:
      return NumericSelect(Self);
    case ActionPlus:
    case ActionMinus: {
      // While typing, plus and minus step nothing. With the signed display the character goes into
      // the text, and a misplaced one such as in "5-" is refused when Enter parses it; the other
      // displays reject the key.
      if (Editing) {
        return Self->BaseCode == 32 ? EditFieldKey(Field, &Action->Payload.Key) : EFI_UNSUPPORTED;
      }
      if (Self->Step == 0) {
        return EFI_UNSUPPORTED;
      }
      UINT64 Value = Self->Value;
      UINT64 Next = Code == ActionPlus ? Value + Self->Step : Value - Self->Step;
      // Unsigned arithmetic wraps silently: 3 minus a step of 5 gives a huge number, recognised
      // because it is larger than the value it came from.
      BOOLEAN Wrapped = Code == ActionPlus ? Next < Value : Next > Value;
      // For signed numbers the unsigned test would mislead: -1 held in 64 bits plus 1 wraps to 0,
      // which is correct. The value is compared with the limit moved by the step instead, which
      // cannot overflow once a negative step is ruled out.
      if (Self->BaseCode == 32) {
        INT64 V = Signed(Value, Self->StorageWidth);
        INT64 S = (INT64)Self->Step;
        Wrapped = S < 0 || (Code == ActionPlus ? V > (INT64)0x7FFFFFFFFFFFFFFFLL - S
                                               : V < (INT64)(-0x7FFFFFFFFFFFFFFFLL - 1) + S);
      }
      // A step that would pass a bound leaves the value as it is.
      if (!Wrapped && NumericInRange(Self, Next)) {
        // A step is committed as if typed: the new number is written into the field and Enter is
        // replayed, so it passes the same parsing, range check and callbacks.
        FormatNumericValue(Self, Next);
        (VOID)CommitThroughEnter(Self, Action);
      }
      return NumericControlTable.Base.Draw(Self);
    }
    case ActionUp:
    case ActionDown:
    case ActionLeft:
    case ActionRight:
      // An arrow key commits the typed text, yet still reports unsupported so that the caller can
      // use the key itself, for instance to move on.
      if (Editing) {
        (VOID)CommitThroughEnter(Self, Action);
      }
      return EFI_UNSUPPORTED;
    case ActionBackspace:
      return EditFieldKey(Field, &Action->Payload.Key);
    case ActionLetter:
    case ActionDigit:
      // Filters characters before they reach the field, which itself accepts any printable one:
      // "a" passes in hexadecimal and is refused in decimal.
      if (Action->Kind != InputKindKey || !DigitOfBase(Action->Payload.Key.UnicodeChar, Self->BaseCode)) {
        return EFI_UNSUPPORTED;
      }
      return EditFieldKey(Field, &Action->Payload.Key);
    default:
      if (Editing) {
        (VOID)CommitThroughEnter(Self, Action);
      }
      if (Action->Kind == InputKindKey && Action->Payload.Key.ScanCode != 0) {
        return EditFieldKey(Field, &Action->Payload.Key);
      }
      return EFI_UNSUPPORTED;
  }
}

static EFI_STATUS NumericControlHandleAction(VOID *Object, InputAction *Action) {
  NumericControl *Self = AsNumeric(Object);
  if (Action == NULL) {
    return EFI_UNSUPPORTED;
  }
  // Timer ticks go to the value refresh with the countdown that Initialize set up; they never
  // reach the key handling.
  if (Action->Kind == InputKindTimer) {
    return RunValueRefresh(&Self->Field.Control, &Self->RefreshCountdown);
  }
  if (Action->Kind == InputKindKey || Action->Kind == InputKindPointer) {
    return NumericKey(Self, Action);
  }
  return EFI_UNSUPPORTED;
}

// This and the three forwarders below look up the edit field's entry at each call, so a changed
// entry in EditFieldTable takes effect here too.
static EFI_STATUS NumericSetCallback(VOID *Object, VOID *Container, ControlCallbackFn Callback, VOID *Data) {
  return EditFieldTable.Base.SetCallback(Object, Container, Callback, Data);
}
static EFI_STATUS NumericSetPosition(VOID *Object, UINT16 Column, UINT16 Row) {
  return EditFieldTable.SetPosition(Object, Column, Row);
}
static EFI_STATUS NumericSetDimensions(VOID *Object, UINT16 Width, UINT16 Height) {
  return EditFieldTable.SetDimensions(Object, Width, Height);
}
static EFI_STATUS NumericSetAttributes(VOID *Object, UINT8 Foreground, UINT8 Background) {
  return EditFieldTable.SetAttributes(Object, Foreground, Background);
}

ControlMethods NumericControlTable = {
    {NumericControlCreate, NumericControlDestroy, NumericControlInitialize, NumericControlDraw,
     NumericControlHandleAction, NumericSetCallback},
    SetFocusIfActive,
    NumericSetPosition,
    NumericSetDimensions,
    NumericSetAttributes,
    GetPromptColumnHeight,
};

EFI_STATUS NumericControlCreate(VOID **Object) {
  return CreateDerivedObject(Object, sizeof(NumericControl), &EditFieldTable.Base, &NumericControlTable.Base);
}
