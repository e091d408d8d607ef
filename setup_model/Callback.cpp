/*
 * Runs driver callbacks for setup questions: it takes a question's value from the variable cache,
 * hands it to the driver, stores what comes back and acts on the driver's request.
 * InvokeQuestionCallback leads; it goes through CallWithContext, which pushes the question's
 * context, to CallConfigAccessCallback, which finds the driver and calls it. For an edit, the old
 * value or the typed password is saved beforehand, and InvokeQuestionCallback uses up those
 * copies. A discard request travels back through DiscardDuringCallback and stops the write to the
 * cache that would otherwise follow.
 */
#include "setup_model/Callback.h"

#include "efi/Guids.h"
#include "efi/Ifr.h"
#include "setup_model/EngineServices.h"
#include "setup_model/ControlValue.h"
#include "setup_model/DynamicPackage.h"
#include "setup_model/HelperLib.h"
#include "setup_model/HiiStrings.h"
#include "setup_model/Ifr.h"
#include "setup_model/PageValue.h"
#include "setup_model/VarCache.h"
#include "setup_model/LanguageTable.h"

BOOLEAN InDriverCallback = FALSE;
BOOLEAN BrowserCallbackOpen = FALSE;
UINTN CurrentCallbackAction = 0;
UINT8 DiscardDuringCallback = 0;
// Multiplies the element width in CallbackValueWidth. At 0 an ordered list has width 0, so its
// value is neither saved, read nor written back.
UINT16 OrderedListEntryCount = 0;

namespace {

// The 2-byte opcode header and the 11-byte question header come first, so byte 13 is the first one
// that belongs to the particular opcode.
constexpr UINTN kNumericFlagsOffset = 13;    // ONE_OF, NUMERIC: flags byte
constexpr UINTN kQuestionConfigOffset = 13;  // ACTION: question-configuration string id
constexpr UINTN kScratchSlots = 16;
// All bits set, compared with the control's handle as an integer. InvokeQuestionCallback succeeds
// for such a control without calling anyone.
constexpr UINT64 kNoDriverHandle = ~(UINT64)0;

struct ContextPair {
  EFI_HII_HANDLE HiiHandle;
  UINT32 VariableIndex;
};
// One temporary string id per package list for the string values handed to drivers, so
// that callbacks do not add a string to the package on every call.
struct ScratchString {
  EFI_HII_HANDLE HiiHandle;
  EFI_STRING_ID StringId;
};

// Zero is the empty state of every field, so both the initializer below and the fill in
// CallbackResetGlobals give a valid state. Entries of ContextStack at or above ContextCount are
// leftovers and must not be read.
struct CallbackState {
  ContextPair ContextStack[CALLBACK_CONTEXT_DEPTH];
  UINTN ContextCount;
  UINTN RefusedContexts;  // pushes beyond the stack's room, popped without effect
  // The pool copies of the value before an edit and of a password text (kept private: the
  // string may hold a password), and their sizes in bytes.
  UINT8 *SavedCallbackValue;
  UINTN SavedValueSize;
  CHAR16 *SavedCallbackString;
  // Counts the terminator too, so it is the question's value width plus 2.
  UINTN SavedStringSize;
  ScratchString ScratchStrings[kScratchSlots];
};

CallbackState Callbacks = {};

// The control keeps addresses as integers; going through UINTN gives a pointer of the platform's
// width. A stored 0 becomes a null pointer, which InvokeQuestionCallback tests for.
const UINT8 *ControlOpcode(const SetupControl *Control) { return (const UINT8 *)(UINTN)Control->Opcode; }
EFI_HII_HANDLE ControlHandle(const SetupControl *Control) { return (EFI_HII_HANDLE)(UINTN)Control->HiiHandle; }

// Overwrites the block before freeing it, because freed pool can keep its bytes and these blocks
// may hold passwords. Size must therefore be the full allocated size; it drops to 0 together with
// the pointer so that the two always agree.
VOID ZeroFree(VOID **Block, UINTN *Size) {
  if (*Block != nullptr) {
    SetBytes(*Block, *Size, 0);
  }
  FreeAndNull(Block);
  *Size = 0;
}

VOID FreeSavedValue(VOID) { ZeroFree((VOID **)&Callbacks.SavedCallbackValue, &Callbacks.SavedValueSize); }
VOID FreeSavedString(VOID) { ZeroFree((VOID **)&Callbacks.SavedCallbackString, &Callbacks.SavedStringSize); }

// For these two the IFR value carries a string id, not the text itself, so the text has to travel
// through the HII string package in both directions.
BOOLEAN IsStringOp(UINT8 Code) { return Code == EFI_IFR_STRING_OP || Code == EFI_IFR_PASSWORD_OP; }

// Width of the question's value as the callbacks read it: for an ordered list the element
// width times the entry count being committed.
BOOLEAN CallbackValueWidth(const SetupControl *Control, const UINT8 *Op, UINTN *Width) {
  if (Op[0] == EFI_IFR_ORDERED_LIST_OP) {
    UINT8 Type = 0;
    UINT16 Element = 1;
    GetOptionValueType(Control, &Type, &Element);
    // With 2-byte elements and 5 entries the width is 10. An overflowing product gives FALSE, and
    // callers must then leave Width unused.
    return SafeMulUintn(Element, OrderedListEntryCount, Width);
  }
  *Width = GetIfrValueWidth(Op);
  return TRUE;
}

// Reuses the package list's remembered id by overwriting its text, and adds a new string only when
// there is none or the id is refused. A StringId of 0 marks a free slot. The text stays in the
// package until the caller empties it.
EFI_STRING_ID ScratchStringId(EFI_HII_HANDLE HiiHandle, const CHAR16 *Text) {
  for (UINTN I = 0; I < kScratchSlots; I++) {
    if (Callbacks.ScratchStrings[I].HiiHandle == HiiHandle && Callbacks.ScratchStrings[I].StringId != 0) {
      EFI_STRING_ID Id = SetHiiStringAllLanguagesId(HiiHandle, Callbacks.ScratchStrings[I].StringId, Text);
      if (Id == Callbacks.ScratchStrings[I].StringId) {
        return Id;
      }
      Callbacks.ScratchStrings[I].HiiHandle = nullptr;  // the id was refused: make a new one
      Callbacks.ScratchStrings[I].StringId = 0;
    }
  }
  EFI_STRING_ID Id = AddStringAllLanguages(HiiHandle, Text);
  // A failed add is passed on as it is and never remembered; InvokeQuestionCallback tests for both
  // values before it empties the string.
  if (Id == 0 || Id == HII_STRING_ID_INVALID) {
    return Id;
  }
  for (UINTN I = 0; I < kScratchSlots; I++) {
    if (Callbacks.ScratchStrings[I].StringId == 0) {
      Callbacks.ScratchStrings[I].HiiHandle = HiiHandle;
      Callbacks.ScratchStrings[I].StringId = Id;
      break;
    }
  }
  return Id;
}

// Writes the string the driver's id names back into the question's bytes.
VOID WriteBackString(const SetupControl *Control, const UINT8 *Op, UINTN Offset, UINTN Width,
                     EFI_STRING_ID StringId) {
  if (StringId == HII_STRING_ID_INVALID || Width == 0) {
    return;
  }
  CHAR16 *Text = FetchHiiString(ControlHandle(Control), StringId, nullptr);
  if (Text == nullptr) {
    return;
  }
  // The extra two zero bytes keep the text terminated even when it fills the whole width. With
  // Width 40, a 25-character text of 50 bytes is cut to 40, and the last 2 of the 42 bytes stay
  // zero.
  UINTN BufferSize = Width + sizeof(CHAR16);
  CHAR16 *Buffer = (CHAR16 *)PoolAllocZeroed(BufferSize);
  if (Buffer != nullptr) {
    UINTN Bytes = WideStrLen(Text) * sizeof(CHAR16);
    CopyBytes(Buffer, Text, Bytes < Width ? Bytes : Width);
    const CHAR16 *Value = Buffer;
    CHAR16 *Encoded = nullptr;
    // Value follows Encoded even when encoding fails and gives null. The store below is then
    // skipped, so the plain text of an encoded password question never reaches the cache.
    if (Op[0] == EFI_IFR_PASSWORD_OP && IsEncodedPasswordQuestion(Control)) {
      Encoded = EncodePasswordCopy(Buffer, Width);
      Value = Encoded;
    }
    if (Value != nullptr) {
      SetVariableValue(Control->VariableIndex, Offset, Width, Value);
    }
    if (Encoded != nullptr) {
      SetBytes(Encoded, Width, 0);
      FreeAndNull((VOID **)&Encoded);
    }
    SetBytes(Buffer, BufferSize, 0);
    FreeAndNull((VOID **)&Buffer);
  }
  ZeroFreeAndNull(&Text);
}

// Calls the driver with the context pushed and DiscardDuringCallback cleared.
EFI_STATUS CallWithContext(const SetupControl *Control, UINT16 QuestionId, UINT8 Type, EFI_IFR_TYPE_VALUE *Value,
                           EFI_BROWSER_ACTION Action) {
  // This push and the null-handle pop after the call form a pair that holds whatever the status
  // is. A return added between them would leave a stale context on the stack.
  PushCallbackContext(ControlHandle(Control), Control->VariableIndex);
  // Cleared first, so that a set flag after the call can only come from a discard made during this
  // call.
  DiscardDuringCallback = 0;
  EFI_STATUS Status = CallConfigAccessCallback(ControlHandle(Control), QuestionId, Type, Value, Action);
  PushCallbackContext(nullptr, 0);
  return Status;
}

}  // namespace

// ---------------------------------------------------------------------------
// Context stack

VOID PushCallbackContext(EFI_HII_HANDLE HiiHandle, UINT32 VariableIndex) {
  if (HiiHandle != nullptr) {
    if (Callbacks.ContextCount < CALLBACK_CONTEXT_DEPTH && Callbacks.RefusedContexts == 0) {
      Callbacks.ContextStack[Callbacks.ContextCount].HiiHandle = HiiHandle;
      Callbacks.ContextStack[Callbacks.ContextCount].VariableIndex = VariableIndex;
      Callbacks.ContextCount++;
    } else {
      Callbacks.RefusedContexts++;
    }
    return;
  }
  // Refused pushes are the innermost ones, so their pops are absorbed first. After 12 nested
  // pushes, 10 entries are held and 2 refused; two pops clear the refusals and only the third
  // removes the tenth entry. Popping an empty stack does nothing.
  if (Callbacks.RefusedContexts > 0) {
    Callbacks.RefusedContexts--;
  } else if (Callbacks.ContextCount > 0) {
    Callbacks.ContextCount--;
  }
}

// Reads the top entry without popping it. Either output pointer may be null, and while pushes are
// being refused the answer is still the last entry that fitted.
VOID GetCallbackContext(EFI_HII_HANDLE *HiiHandle, UINT32 *VariableIndex) {
  EFI_HII_HANDLE Handle =
      Callbacks.ContextCount > 0 ? Callbacks.ContextStack[Callbacks.ContextCount - 1].HiiHandle : nullptr;
  UINT32 Index = Callbacks.ContextCount > 0 ? Callbacks.ContextStack[Callbacks.ContextCount - 1].VariableIndex : 0;
  if (HiiHandle != nullptr) {
    *HiiHandle = Handle;
  }
  if (VariableIndex != nullptr) {
    *VariableIndex = Index;
  }
}

UINTN CallbackContextDepth(VOID) { return Callbacks.ContextCount + Callbacks.RefusedContexts; }

// ---------------------------------------------------------------------------
// Calls

EFI_STATUS CallConfigAccessCallback(EFI_HII_HANDLE HiiHandle, UINT16 QuestionId, UINT8 Type,
                                    EFI_IFR_TYPE_VALUE *Value, EFI_BROWSER_ACTION Action) {
  // Has to succeed before HiiDatabaseProtocol() is dereferenced below.
  EFI_STATUS Status = LocateHiiProtocols();
  if (EFI_ERROR(Status)) {
    return Status;
  }
  EFI_HANDLE DriverHandle = nullptr;
  Status = HiiDatabaseProtocol()->GetPackageListHandle(HiiDatabaseProtocol(), HiiHandle, &DriverHandle);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  EFI_HII_CONFIG_ACCESS_PROTOCOL *Access = nullptr;
  Status = gBS->HandleProtocol(DriverHandle, &gEfiHiiConfigAccessProtocolGuid, (VOID **)&Access);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // A driver may publish the protocol without a Callback routine. None of the callback flags has
  // been touched at this point, so there is nothing to undo.
  if (Access == nullptr || Access->Callback == nullptr) {
    return EFI_UNSUPPORTED;
  }
  // Callbacks can nest. Restoring the earlier value instead of writing FALSE keeps the flag set
  // for an outer callback that is still running.
  BOOLEAN WasInCallback = InDriverCallback;
  InDriverCallback = TRUE;
  BrowserCallbackOpen = TRUE;
  CurrentCallbackAction = Action;
  // Preset to none, so a driver that leaves the request alone causes no action.
  EFI_BROWSER_ACTION_REQUEST Request = EFI_BROWSER_ACTION_REQUEST_NONE;
  Status = Access->Callback(Access, Action, QuestionId, Type, Value, &Request);
  CurrentCallbackAction = 0;
  BrowserCallbackOpen = FALSE;
  InDriverCallback = WasInCallback;
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Removals come before the request, so that ApplyActionRequest works after the driver's page
  // changes have been dealt with.
  Status = PurgeRemovedPages();
  if (Request != EFI_BROWSER_ACTION_REQUEST_NONE) {
    return ApplyActionRequest(Request);
  }
  return Status;
}

// Maps the kind to a browser action and the opcode to a value type, builds the value, makes the
// call and then stores the answer. An unknown kind returns before the saved copies are touched.
// ApplyControlDefault reads EFI_UNSUPPORTED, from here or from the driver, as a sign to use its
// own defaults.
EFI_STATUS InvokeQuestionCallback(SetupControl *Control, UINT16 QuestionId, UINTN Kind) {
  EFI_BROWSER_ACTION Action = 0;
  switch (Kind) {
    case CALLBACK_KIND_CHANGE:      Action = EFI_BROWSER_ACTION_CHANGING; break;
    case CALLBACK_KIND_RETRIEVE:    Action = EFI_BROWSER_ACTION_RETRIEVE; break;
    case CALLBACK_KIND_FORM_OPEN:   Action = EFI_BROWSER_ACTION_FORM_OPEN; break;
    case CALLBACK_KIND_FORM_CLOSE:  Action = EFI_BROWSER_ACTION_FORM_CLOSE; break;
    case CALLBACK_KIND_DEFAULT_STD: Action = EFI_BROWSER_ACTION_DEFAULT_STANDARD; break;
    case CALLBACK_KIND_DEFAULT_MFG: Action = EFI_BROWSER_ACTION_DEFAULT_MANUFACTURING; break;
    default:
      return EFI_UNSUPPORTED;
  }
  EFI_STATUS Status = EFI_SUCCESS;
  const UINT8 *Op = Control != nullptr ? ControlOpcode(Control) : nullptr;
  // With nobody to call this counts as success. The saved copies are still dropped, or they would
  // be applied to the next question served.
  if (Control == nullptr || Control->HiiHandle == kNoDriverHandle || Op == nullptr) {
    FreeSavedValue();
    FreeSavedString();
    return EFI_SUCCESS;
  }
  const UINT8 Code = Op[0];
  const BOOLEAN FormOpen = Action == EFI_BROWSER_ACTION_FORM_OPEN;
  // These two have no bytes in the cache to exchange, so their values are neither read before the
  // call nor written after it.
  const BOOLEAN NoValue = Code == EFI_IFR_ACTION_OP || Code == EFI_IFR_REF_OP;
  const BOOLEAN StringValue = IsStringOp(Code);
  UINT8 Type = EFI_IFR_TYPE_UNDEFINED;
  switch (Code) {
    case EFI_IFR_ONE_OF_OP:
    case EFI_IFR_NUMERIC_OP:
      // The low two bits of the flags are the size code, and the numeric IFR types use the same
      // numbers: flags 0x12 give 2, which is EFI_IFR_TYPE_NUM_SIZE_32. An opcode too short to have
      // the byte counts as 8 bits wide.
      Type = GetIfrLength(Op) > kNumericFlagsOffset ? (Op[kNumericFlagsOffset] & 3) : EFI_IFR_TYPE_NUM_SIZE_8;
      break;
    case EFI_IFR_CHECKBOX_OP:     Type = EFI_IFR_TYPE_BOOLEAN; break;
    case EFI_IFR_PASSWORD_OP:
    case EFI_IFR_STRING_OP:       Type = EFI_IFR_TYPE_STRING; break;
    case EFI_IFR_ACTION_OP:       Type = EFI_IFR_TYPE_ACTION; break;
    case EFI_IFR_REF_OP:          Type = CALLBACK_VALUE_TYPE_REF; break;
    case EFI_IFR_DATE_OP:         Type = EFI_IFR_TYPE_DATE; break;
    case EFI_IFR_TIME_OP:         Type = EFI_IFR_TYPE_TIME; break;
    case EFI_IFR_ORDERED_LIST_OP: Type = CALLBACK_VALUE_TYPE_BUFFER; break;
    default:
      // FORM_OPEN passes no question value, so it goes ahead for any opcode; the other actions
      // stop here.
      if (!FormOpen) {
        FreeSavedValue();
        FreeSavedString();
        return EFI_SUCCESS;  // not a question the drivers are called for
      }
      break;
  }
  if (FormOpen) {
    Type = EFI_IFR_TYPE_UNDEFINED;
  }

  // The value: read from the cache (or the saved password text) into a buffer that is also
  // the IFR value (an ordered list's bytes follow in place).
  UINTN Offset = GetIfrVarOffset(Op, Control->VariableIndex);
  UINTN Width = 0;
  UINT8 *Buffer = nullptr;
  UINTN BufferSize = 0;
  const BOOLEAN ReadsValue = !FormOpen && !NoValue;
  if (ReadsValue && !CallbackValueWidth(Control, Op, &Width)) {
    Status = EFI_INVALID_PARAMETER;
  }
  if (!EFI_ERROR(Status)) {
    UINTN Needed = 0;
    // Strings get room for a terminator, since the cached bytes may fill the width without one.
    if (!SafeAddUintn(Width, StringValue ? sizeof(CHAR16) : 0, &Needed)) {
      Status = EFI_INVALID_PARAMETER;
    } else {
      // Never smaller than the IFR value union, because the driver gets this buffer as one and may
      // write any member. A one-byte checkbox thus still gets the whole union, zeroed beyond its
      // byte.
      BufferSize = Needed > sizeof(EFI_IFR_TYPE_VALUE) ? Needed : sizeof(EFI_IFR_TYPE_VALUE);
      Buffer = (UINT8 *)PoolAllocZeroed(BufferSize);
      if (Buffer == nullptr) {
        Status = EFI_OUT_OF_RESOURCES;
      }
    }
  }
  if (!EFI_ERROR(Status) && ReadsValue && Width > 0) {
    // The typed text comes from the saved copy, since the cache can hold a password in its encoded
    // form, as WriteBackString stores it.
    if (Code == EFI_IFR_PASSWORD_OP && Callbacks.SavedCallbackString != nullptr) {
      CopyBytes(Buffer, Callbacks.SavedCallbackString,
                Callbacks.SavedStringSize < Width ? Callbacks.SavedStringSize : Width);
    } else {
      Status = GetVariableValue(Control->VariableIndex, Offset, Width, Buffer, FALSE);
    }
  }
  if (EFI_ERROR(Status)) {
    ZeroFree((VOID **)&Buffer, &BufferSize);
    FreeSavedValue();
    FreeSavedString();
    return Status;
  }
  // During CHANGING the varstore answers the old value.
  if (Callbacks.SavedCallbackValue != nullptr && ReadsValue && Width > 0) {
    // The new value must already be in Buffer, as this overwrites it in the cache. For an edit
    // from 3 to 5, Buffer holds 5 and the cache goes back to 3; acceptance writes Buffer's 5
    // again, while a failure or discard skips that write. The smaller of the two sizes bounds the
    // copy.
    SetVariableValue(Control->VariableIndex, Offset,
                     Callbacks.SavedValueSize < Width ? Callbacks.SavedValueSize : Width, Callbacks.SavedCallbackValue);
  }

  EFI_IFR_TYPE_VALUE StringForm{};
  EFI_STRING_ID Scratch = 0;  // carries the question's text; emptied after the call
  EFI_IFR_TYPE_VALUE *Value = (EFI_IFR_TYPE_VALUE *)Buffer;
  if (!FormOpen) {
    if (StringValue) {
      // Buffer holds the text, so the id needs an IFR value of its own. The driver may replace the
      // id in StringForm; Scratch keeps the one made here so that it can still be emptied.
      StringForm.string = ScratchStringId(ControlHandle(Control), (const CHAR16 *)Buffer);
      Scratch = StringForm.string;
      Value = &StringForm;
    } else if (Code == EFI_IFR_ACTION_OP) {
      SetBytes(Buffer, BufferSize, 0);
      // The id is stored low byte first: bytes 0x34 0x12 give 0x1234. An opcode shorter than 15
      // bytes has no configuration string and passes 0.
      Value->string = GetIfrLength(Op) >= kQuestionConfigOffset + 2
                          ? (EFI_STRING_ID)(Op[kQuestionConfigOffset] | (Op[kQuestionConfigOffset + 1] << 8))
                          : 0;
    }
  }

  Status = CallWithContext(Control, QuestionId, Type, Value, Action);
  if (Code != EFI_IFR_REF_OP) {
    // EFI_NOT_FOUND also lets the value through, so an edit is kept, but CHANGED below needs
    // EFI_SUCCESS. After a discard the write is skipped, because it would put the edited value
    // over the restored one.
    if ((Status == EFI_SUCCESS || Status == EFI_NOT_FOUND) && ReadsValue && DiscardDuringCallback == 0 &&
        Width > 0) {
      if (StringValue) {
        // The id is read after the call, so it names either the scratch string or one the driver
        // put in its place.
        WriteBackString(Control, Op, Offset, Width, Value->string);
      } else {
        SetVariableValue(Control->VariableIndex, Offset, Width, Buffer);
      }
    }
    DiscardDuringCallback = 0;
    // Sent only after the write above, so that a driver reading its varstore during CHANGED finds
    // the accepted value. Its status is dropped: the caller gets the one from CHANGING.
    if (Action == EFI_BROWSER_ACTION_CHANGING && Status == EFI_SUCCESS && Type != EFI_IFR_TYPE_UNDEFINED) {
      CallWithContext(Control, QuestionId, Type, Value, EFI_BROWSER_ACTION_CHANGED);
    }
  }
  // The text does not stay in the package, also when the driver answered with a string of
  // its own; a password the driver returned is emptied too once it is stored.
  if (Scratch != 0 && Scratch != HII_STRING_ID_INVALID) {
    // Must stay after WriteBackString and the CHANGED call, which both still need the text behind
    // the id.
    SetHiiStringAllLanguages(ControlHandle(Control), Scratch);
  }
  // Only for passwords is a string of the driver's own emptied. For a plain string question it
  // belongs to the driver and keeps its text.
  if (StringValue && !FormOpen && Code == EFI_IFR_PASSWORD_OP && StringForm.string != Scratch &&
      StringForm.string != 0 && StringForm.string != HII_STRING_ID_INVALID) {
    SetHiiStringAllLanguages(ControlHandle(Control), StringForm.string);
  }
  ZeroFree((VOID **)&Buffer, &BufferSize);
  FreeSavedValue();
  FreeSavedString();
  return Status;
}

// Sends CHANGING alone, with no CHANGED after it, and touches neither the cache nor the saved
// copies.
EFI_STATUS InvokeActionCallback(SetupControl *Control, UINT16 QuestionId) {
  if (Control == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_IFR_TYPE_VALUE Value{};
  Value.string = Control->PromptId;
  return CallWithContext(Control, QuestionId, EFI_IFR_TYPE_ACTION, &Value, EFI_BROWSER_ACTION_CHANGING);
}

// Has to run before the new bytes enter the cache, and for an ordered list after
// OrderedListEntryCount is set. When the copy cannot be made nothing is saved, and the later
// callback then leaves the cache as it finds it. A null control just frees the old copy.
VOID SaveCallbackOldValue(SetupControl *Control) {
  FreeSavedValue();
  if (Control == nullptr || (Control->Flags & CONTROL_FLAG_INTERACTIVE) == 0 || Control->Opcode == 0) {
    return;
  }
  const UINT8 *Op = ControlOpcode(Control);
  UINTN Width = 0;
  if (!CallbackValueWidth(Control, Op, &Width) || Width == 0) {
    return;
  }
  UINT8 *Copy = (UINT8 *)PoolAllocZeroed(Width);
  if (Copy == nullptr) {
    return;
  }
  if (EFI_ERROR(GetVariableValue(Control->VariableIndex, GetIfrVarOffset(Op, Control->VariableIndex), Width, Copy,
                                 FALSE))) {
    SetBytes(Copy, Width, 0);
    FreeAndNull((VOID **)&Copy);
    return;
  }
  Callbacks.SavedCallbackValue = Copy;
  Callbacks.SavedValueSize = Width;
}

VOID SaveCallbackOldString(SetupControl *Control, const CHAR16 *Text) {
  FreeSavedString();
  if (Control == nullptr || Text == nullptr || (Control->Flags & CONTROL_FLAG_INTERACTIVE) == 0 ||
      Control->Opcode == 0) {
    return;
  }
  UINTN Width = GetIfrValueWidth(ControlOpcode(Control));
  UINTN Size = Width + sizeof(CHAR16);
  CHAR16 *Copy = (CHAR16 *)PoolAllocZeroed(Size);
  if (Copy == nullptr) {
    return;
  }
  UINTN Bytes = WideStrLen(Text) * sizeof(CHAR16);
  // Longer text is cut to the question's width; the zeroed allocation supplies the terminator.
  CopyBytes(Copy, Text, Bytes < Width ? Bytes : Width);
  Callbacks.SavedCallbackString = Copy;
  Callbacks.SavedStringSize = Size;
}

VOID CallbackAllQuestions(UINTN Kind) {
  BrowserCallbackOpen = TRUE;
  // The table and its count are read afresh on each round, because a driver called in the loop can
  // add or remove pages.
  for (UINT32 PageNumber = 0; PageTable != nullptr && PageNumber < PageTable->Count; PageNumber++) {
    SetupPage *Page = nullptr;
    if (EFI_ERROR(GetPageRecord(PageNumber, &Page)) || Page->HiiHandle == 0) {
      continue;
    }
    for (UINT32 Position = 0; Position < Page->ControlCount && ControlBlob != nullptr; Position++) {
      // The address is worked out anew for each control and not kept, so it follows ControlBlob if
      // a callback replaces it.
      SetupControl *Control = (SetupControl *)(ControlBlob + Page->ControlOffsets[Position]);
      if ((Control->Flags & CONTROL_FLAG_INTERACTIVE) == 0) {
        continue;
      }
      // Drops a value left from an earlier edit; InvokeQuestionCallback would otherwise write it
      // into this question's place in the cache.
      SaveCallbackOldValue(nullptr);
      InvokeQuestionCallback(Control, Control->QuestionId, Kind);
      // A driver may have changed the pages: look the page up again.
      if (PageTable == nullptr || PageNumber >= PageTable->Count || EFI_ERROR(GetPageRecord(PageNumber, &Page))) {
        break;
      }
    }
  }
  BrowserCallbackOpen = FALSE;
}

// Calls the driver directly: no context is pushed, and BrowserCallbackOpen and
// CurrentCallbackAction are left as they are.
EFI_STATUS SendChangedCallback(EFI_HII_HANDLE HiiHandle, UINT16 QuestionId, UINT64 Value) {
  EFI_STATUS Status = LocateHiiProtocols();
  if (EFI_ERROR(Status)) {
    return Status;
  }
  EFI_HANDLE DriverHandle = nullptr;
  Status = HiiDatabaseProtocol()->GetPackageListHandle(HiiDatabaseProtocol(), HiiHandle, &DriverHandle);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  EFI_HII_CONFIG_ACCESS_PROTOCOL *Access = nullptr;
  Status = gBS->HandleProtocol(DriverHandle, &gEfiHiiConfigAccessProtocolGuid, (VOID **)&Access);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // A driver without a Callback is no error here; the page removals are applied all the same.
  if (Access != nullptr && Access->Callback != nullptr) {
    EFI_IFR_TYPE_VALUE Number{};
    Number.u64 = Value;
    EFI_BROWSER_ACTION_REQUEST Request = EFI_BROWSER_ACTION_REQUEST_NONE;
    BOOLEAN WasInCallback = InDriverCallback;
    InDriverCallback = TRUE;
    Access->Callback(Access, EFI_BROWSER_ACTION_CHANGED, QuestionId, EFI_IFR_TYPE_NUM_SIZE_64, &Number, &Request);
    InDriverCallback = WasInCallback;
  }
  return PurgeRemovedPages();
}

EFI_STATUS ApplyActionRequest(EFI_BROWSER_ACTION_REQUEST Request) {
  const UINT32 Page = CurrentFormPage;
  switch (Request) {
    case EFI_BROWSER_ACTION_REQUEST_RESET:
      ShowSetupConfirmation(SETUP_CONFIRM_RESET_WITHOUT_SAVING);
      break;
    case EFI_BROWSER_ACTION_REQUEST_SUBMIT:
      ShowSetupConfirmation(SETUP_CONFIRM_SAVE_AND_EXIT);
      break;
    case EFI_BROWSER_ACTION_REQUEST_EXIT:
      ShowSetupConfirmation(SETUP_CONFIRM_EXIT_WITHOUT_SAVING);
      break;
    case EFI_BROWSER_ACTION_REQUEST_FORM_SUBMIT_EXIT:
      // The values are saved while the form is still the current one; leaving comes after.
      SavePageValues(Page);
      LeaveCurrentForm();
      break;
    case EFI_BROWSER_ACTION_REQUEST_FORM_DISCARD_EXIT:
      // Tells InvokeQuestionCallback, which is waiting for this call to return, not to write its
      // buffer over the values restored next.
      DiscardDuringCallback = 1;
      RestorePageValues(Page);
      LeaveCurrentForm();
      break;
    case EFI_BROWSER_ACTION_REQUEST_FORM_APPLY:
      SavePageValues(Page);
      break;
    case EFI_BROWSER_ACTION_REQUEST_FORM_DISCARD:
      DiscardDuringCallback = 1;
      RestorePageValues(Page);
      break;
    // An unknown request changes no values and shows nothing, but the visited pages are still
    // cleared below.
    default:
      break;
  }
  ClearVisitedPages();
  return EFI_SUCCESS;
}

// Empties the text but keeps the id allocated, which is what lets ScratchStringId fill the same id
// again for the next call.
VOID SetHiiStringAllLanguages(EFI_HII_HANDLE HiiHandle, EFI_STRING_ID StringId) {
  for (UINTN I = 0; I < LanguageTableCount(); I++) {
    SetHiiStringForLanguage(HiiHandle, StringId, LanguageTableCode(I), u"");
  }
}

// The saved copies are freed before the final fill, which would otherwise wipe the only pointers
// to them. The fill also empties the context stack, so this must not run while a callback is in
// progress.
VOID CallbackResetGlobals(VOID) {
  FreeSavedValue();
  FreeSavedString();
  InDriverCallback = FALSE;
  BrowserCallbackOpen = FALSE;
  CurrentCallbackAction = 0;
  DiscardDuringCallback = 0;
  OrderedListEntryCount = 0;
  SetBytes(&Callbacks, sizeof(Callbacks), 0);
}
