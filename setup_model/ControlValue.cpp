// Control values: storage widths, dates and times, reload, question and condition look-ups.
#include "setup_model/ControlValue.h"
#include "efi/Guids.h"

#include "efi/Ifr.h"
#include "efi/IfrOpcodes.h"
#include "setup_model/ConfigString.h"
#include "setup_model/HelperLib.h"
#include "setup_model/Ifr.h"
#include "setup_model/VarCache.h"
#include "setup_model/Callback.h"

namespace {

// GUID operation that marks a checkbox of type 31.

// Offsets inside the operations read here.
constexpr UINTN kQuestionIdOffset = 6;
constexpr UINTN kDateTimeFlagsOffset = 13;      // DATE and TIME: flags behind the question header
constexpr UINTN kMaxContainersOffset = 13;      // ORDERED_LIST
constexpr UINTN kEqQuestionIdOffset = 2;        // EQ_ID_VAL and EQ_ID_VAL_LIST
constexpr UINTN kEqValueOffset = 4;             // EQ_ID_VAL
constexpr UINTN kEqListLengthOffset = 4;        // EQ_ID_VAL_LIST
constexpr UINTN kEqListValuesOffset = 6;
constexpr UINTN kOptionTypeOffset = 5;          // ONE_OF_OPTION
constexpr UINTN kGuidOpSize = 18;               // GUID operation: header + GUID

// Callback kind of InvokeQuestionCallback that asks the driver for the current value.
constexpr UINTN kCallbackRetrieve = 2;

// Joins the bytes low one first, so it works at any alignment: E8 07 gives 0x07E8, the year 2024.
UINT16 Read16(const UINT8 *Bytes) { return (UINT16)(Bytes[0] | ((UINT16)Bytes[1] << 8)); }

// The record keeps addresses as 64-bit integers; this turns one back into a pointer, and a null
// control gives null like a control without an operation.
const UINT8 *ControlOpcode(const SetupControl *Control) {
  return Control == nullptr ? nullptr : (const UINT8 *)(UINTN)Control->Opcode;
}

const UINT8 *ControlCondition(const SetupControl *Control) {
  return Control == nullptr ? nullptr : (const UINT8 *)(UINTN)Control->ConditionScope;
}

// End of the form package that holds Address (a FormSetList entry's copy), or null when no
// package holds it.
const UINT8 *PackageEndFor(const UINT8 *Address) {
  if (Address == nullptr || FormSetList == nullptr) {
    return nullptr;
  }
  // The package is found by address range alone, so any address inside it will do: an operation, a
  // condition or a byte between them.
  for (UINT32 I = 0; I < FormSetCount; I++) {
    const UINT8 *Package = FormSetList[I].FormPackage;
    if (Package == nullptr) {
      continue;
    }
    // The package header starts with a 24-bit length, low byte first; the fourth byte is the
    // package type and stays out. Bytes 34 12 00 give 0x1234.
    UINT32 Length = (UINT32)Package[0] | ((UINT32)Package[1] << 8) | ((UINT32)Package[2] << 16);
    if (Address >= Package && Address < Package + Length) {
      return Package + Length;
    }
  }
  return nullptr;
}

// The walk over IFR operations: every operation must hold its header and lie before End
// (when End is known; operations outside any package come from copies the engine made
// itself and are trusted like the parser's checked packages).
class IfrCursor {
 public:
  // Checks the first operation at once, so a new cursor is either valid or already at its end. A
  // null End switches the bounds tests off but not the test of the minimum length.
  IfrCursor(const UINT8 *Start, const UINT8 *End) : Op_(Start), End_(End) { Check(); }
  const UINT8 *Op() const { return Op_; }
  // Code, Length and Scope read through the pointer, so they may be called only while Valid is
  // true.
  UINT8 Code() const { return Op_[0]; }
  // The second header byte holds the length in its low seven bits and the scope flag in the top
  // one: 0x8E is an operation of 14 bytes that opens a scope.
  UINT8 Length() const { return (UINT8)(Op_[1] & 0x7F); }
  BOOLEAN Scope() const { return (Op_[1] & 0x80) != 0; }
  BOOLEAN Valid() const { return Op_ != nullptr; }
  // Calling this on a finished cursor does nothing, so callers can step twice and test Valid once.
  VOID Next() {
    if (Op_ != nullptr) {
      Op_ += Length();
      Check();
    }
  }

 private:
  // A null Op_ is the only end marker; running out of package and meeting a malformed operation
  // look the same to callers.
  VOID Check() {
    if (Op_ == nullptr) {
      return;
    }
    // The room for the two header bytes is tested before the length byte is read, and as a
    // difference, so no pointer past End is formed.
    if (End_ != nullptr && (Op_ >= End_ || (UINTN)(End_ - Op_) < sizeof(EFI_IFR_OP_HEADER))) {
      Op_ = nullptr;
      return;
    }
    UINT8 Len = (UINT8)(Op_[1] & 0x7F);
    // A length below the header size must stop the walk: with a length of 0, Next would stay on
    // the same operation forever.
    if (Len < sizeof(EFI_IFR_OP_HEADER) || (End_ != nullptr && (UINTN)(End_ - Op_) < Len)) {
      Op_ = nullptr;
    }
  }
  const UINT8 *Op_;
  const UINT8 *End_;
};

// The questions with a question header: those that store a value, and REF.
BOOLEAN IsValueQuestionCode(UINT8 Code) { return IfrOpcodeIs(Code, IFR_KIND_STORAGE) || Code == EFI_IFR_REF_OP; }

// Only these two opcodes begin a condition for the look-ups below; other conditional scopes are
// passed over.
BOOLEAN IsConditionStart(UINT8 Code) { return Code == EFI_IFR_SUPPRESS_IF_OP || Code == EFI_IFR_GRAY_OUT_IF_OP; }
BOOLEAN IsEqIdCode(UINT8 Code) { return Code == EFI_IFR_EQ_ID_VAL_OP || Code == EFI_IFR_EQ_ID_VAL_LIST_OP; }

// Element width and option count of an ORDERED_LIST: the first option's value type gives
// the width, every ONE_OF_OPTION of the scope counts.
VOID OrderedListShape(const UINT8 *Opcode, UINT32 *ElementWidth, UINT32 *OptionCount) {
  *ElementWidth = 0;
  *OptionCount = 0;
  // Without a scope the list has no options of its own, and a walk would count those of whatever
  // follows.
  if (Opcode == nullptr || (Opcode[1] & 0x80) == 0) {
    return;
  }
  IfrCursor Cur(Opcode, PackageEndFor(Opcode));
  // The list's own operation raises Depth to 1, so the END that meets Depth 1 is the one that
  // closes the list. Options in scopes nested inside it count too.
  UINTN Depth = 0;
  for (; Cur.Valid(); Cur.Next()) {
    if (Cur.Op() != Opcode && Cur.Code() == EFI_IFR_ONE_OF_OPTION_OP && Cur.Length() > kOptionTypeOffset) {
      // The count is still 0 only at the first option, so later options cannot change the width.
      // Types other than the three listed count as one byte wide.
      if (*OptionCount == 0) {
        switch (Cur.Op()[kOptionTypeOffset]) {
          case EFI_IFR_TYPE_NUM_SIZE_16: *ElementWidth = 2; break;
          case EFI_IFR_TYPE_NUM_SIZE_32: *ElementWidth = 4; break;
          case EFI_IFR_TYPE_NUM_SIZE_64: *ElementWidth = 8; break;
          default: *ElementWidth = 1; break;
        }
      }
      (*OptionCount)++;
    }
    if (Cur.Code() == EFI_IFR_END_OP) {
      if (Depth <= 1) {
        return;
      }
      Depth--;
    } else if (Cur.Scope()) {
      Depth++;
    }
  }
}

// The question id that the condition at Start tests (SUPPRESS_IF or GRAYOUT_IF, one NOT
// skipped, then EQ_ID_VAL or EQ_ID_VAL_LIST); FALSE when it tests none. The operations
// read must lie before Limit.
BOOLEAN ConditionQuestionId(const UINT8 *Start, const UINT8 *Limit, UINT16 *QuestionId) {
  // Limit is the control's own operation, so a condition that does not lie before it is no
  // condition of this control.
  if (Start == nullptr || Limit == nullptr || Start >= Limit) {
    return FALSE;
  }
  IfrCursor Cur(Start, Limit);
  if (!Cur.Valid() || !IsConditionStart(Cur.Code())) {
    return FALSE;
  }
  Cur.Next();
  if (Cur.Valid() && Cur.Code() == EFI_IFR_NOT_OP) {
    Cur.Next();
  }
  // The question id takes bytes 2 and 3, so the operation must be at least 4 bytes long before it
  // is read.
  if (!Cur.Valid() || !IsEqIdCode(Cur.Code()) || Cur.Length() < kEqQuestionIdOffset + 2) {
    return FALSE;
  }
  *QuestionId = GetIfrField16(Cur.Op(), kEqQuestionIdOffset);
  return TRUE;
}

// Variable index of the first control with that question id: on the control's own page,
// then on every other page of the same HII handle. 0 when none.
UINT32 FindQuestionVariableIndex(const SetupControl *Control, UINT16 QuestionId) {
  SetupPage *Own = nullptr;
  // Without an HII handle the second pass could not tell which pages belong together, so the
  // search is not started.
  if (GetPageRecord(Control->Page, &Own) != EFI_SUCCESS || Own->HiiHandle == 0) {
    return 0;
  }
  UINT32 PageCount = PageTable->Count;
  // Pass 0 visits only the control's own page and pass 1 only the others of its handle, so a match
  // on the own page wins even when an earlier page has the same id.
  for (UINT32 Pass = 0; Pass < 2; Pass++) {
    for (UINT32 P = 0; P < PageCount; P++) {
      SetupPage *Page = nullptr;
      if (GetPageRecord(P, &Page) != EFI_SUCCESS) {
        continue;
      }
      if (Pass == 0 ? Page != Own : (Page == Own || Page->HiiHandle != Own->HiiHandle)) {
        continue;
      }
      for (UINT32 C = 0; C < Page->ControlCount; C++) {
        SetupControl *Candidate = GetPageControl(P, C);
        // Rules are left out, so a rule whose id equals the question id cannot be taken for the
        // question.
        if (Candidate != nullptr && Candidate->Type != ControlTypeRule && Candidate->QuestionId == QuestionId) {
          return Candidate->VariableIndex;
        }
      }
    }
  }
  return 0;
}

// From a SUPPRESS_IF or GRAYOUT_IF at Start, the first EQ_ID_VAL / EQ_ID_VAL_LIST inside
// its scope before Limit; null when the outermost scope closes first.
const UINT8 *FirstEqInCondition(const UINT8 *Start, const UINT8 *Limit) {
  IfrCursor Cur(Start, Limit);
  if (!Cur.Valid() || !IsConditionStart(Cur.Code())) {
    return nullptr;
  }
  // The condition itself has already been stepped over when the loop starts, so its scope is
  // counted here.
  UINTN Depth = Cur.Scope() ? 1 : 0;
  for (Cur.Next(); Cur.Valid(); Cur.Next()) {
    if (IsEqIdCode(Cur.Code())) {
      // The first comparison decides: one too short for the field at bytes 4 and 5 ends the search
      // instead of letting a later one stand in. Both opcodes have a 16-bit field there, the value
      // or the list length.
      return Cur.Length() >= kEqValueOffset + 2 ? Cur.Op() : nullptr;
    }
    if (Cur.Code() == EFI_IFR_END_OP) {
      // This END closes the condition, so whatever follows is no longer governed by it.
      if (Depth <= 1) {
        return nullptr;
      }
      Depth--;
    } else if (Cur.Scope()) {
      Depth++;
    }
  }
  return nullptr;
}

// The next SUPPRESS_IF or GRAYOUT_IF after From and before Limit, or null.
const UINT8 *NextConditionStart(const UINT8 *From, const UINT8 *Limit) {
  IfrCursor Cur(From, Limit);
  // Steps before testing, so From itself is never returned and a caller that loops on the result
  // moves forward.
  for (Cur.Next(); Cur.Valid(); Cur.Next()) {
    if (IsConditionStart(Cur.Code())) {
      return Cur.Op();
    }
  }
  return nullptr;
}

SpecialControlRecord *FindSpecialRecord(const EFI_GUID *Guid) {
  if (SpecialControlTable == nullptr) {
    return nullptr;
  }
  // Records are reached through byte offsets from the start of the table, not by indexing, so they
  // need not be equal in size or adjacent.
  for (UINT32 I = 0; I < SpecialControlTable->Count; I++) {
    SpecialControlRecord *Record =
        (SpecialControlRecord *)((UINT8 *)SpecialControlTable + SpecialControlTable->Offset[I]);
    if (BytesCompare(&Record->VarStoreGuid, Guid, sizeof(EFI_GUID)) == 0) {
      return Record;
    }
  }
  return nullptr;
}

// Checks the date and clock fields only; time zone and daylight settings pass through unexamined.
BOOLEAN TimeIsValid(const EFI_TIME *Time) {
  static const UINT8 kDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (Time->Year < 1900 || Time->Year > 9999 || Time->Month < 1 || Time->Month > 12 || Time->Day < 1 ||
      Time->Hour > 23 || Time->Minute > 59 || Time->Second > 59 || Time->Nanosecond > 999999999U) {
    return FALSE;
  }
  // The month has been checked by now, so the index stays within 0 to 11.
  UINT8 Last = kDays[Time->Month - 1];
  if (Time->Month == 2) {
    // 2024 and 2000 are leap years, while 1900 is not: it divides by 100 but not by 400.
    BOOLEAN Leap = (Time->Year % 4 == 0 && Time->Year % 100 != 0) || Time->Year % 400 == 0;
    Last = Leap ? 29 : 28;
  }
  return Time->Day <= Last;
}

}  // namespace

UINT32 GetControlStorageWidth(const SetupControl *Control) {
  if (Control == nullptr) {
    return 0;
  }
  const UINT8 *Op = ControlOpcode(Control);
  switch (Control->Type) {
    case ControlTypeText:
      return 2;
    case ControlTypeDate:
      return VARSTORE_DATE_WIDTH;
    case ControlTypeTime:
      return VARSTORE_TIME_WIDTH;
    case ControlTypeOneOf:
    case ControlTypeCheckbox:
    case ControlTypeMarkedCheckbox:
    case ControlTypeNumeric:
    case ControlTypePassword:
    case ControlTypeString:
      return GetIfrValueWidth(Op);
    case ControlTypeOrderedList:
      // The count is used directly as a width, one byte for each container. The length test keeps
      // the read of byte 13 inside the operation.
      return (Op != nullptr && GetIfrLength(Op) > kMaxContainersOffset) ? Op[kMaxContainersOffset] : 0;
    default:
      return 0;
  }
}

UINT8 GetDateTimeStorageKind(const SetupControl *Control) {
  const UINT8 *Op = ControlOpcode(Control);
  if (Op == nullptr) {
    return DATE_TIME_STORAGE_RTC;
  }
  if (GetIfrLength(Op) <= kDateTimeFlagsOffset) {
    // The mask itself is kind 0x30, which matches none of the three cases in the functions below
    // and so ends in their EFI_UNSUPPORTED.
    return DATE_TIME_STORAGE_MASK;  // too short to say: not supported
  }
  return (UINT8)(Op[kDateTimeFlagsOffset] & DATE_TIME_STORAGE_MASK);
}

EFI_STATUS GetDateTimeValue(const SetupControl *Control, EFI_TIME *Time) {
  if (Control == nullptr || Time == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  switch (GetDateTimeStorageKind(Control)) {
    case DATE_TIME_STORAGE_RTC:
      return gRT->GetTime(Time, nullptr);
    case DATE_TIME_STORAGE_WAKEUP: {
      BOOLEAN Enabled = FALSE;
      BOOLEAN Pending = FALSE;
      return gRT->GetWakeupTime(&Enabled, &Pending, Time);
    }
    case DATE_TIME_STORAGE_VARSTORE:
      break;
    default:
      return EFI_UNSUPPORTED;
  }
  // Op cannot be null here, because a control without an operation was classed as real-time clock
  // and has already returned.
  const UINT8 *Op = ControlOpcode(Control);
  UINT16 Width = GetIfrValueWidth(Op);
  if (Op[0] != EFI_IFR_DATE_OP && Op[0] != EFI_IFR_TIME_OP) {
    return EFI_UNSUPPORTED;
  }
  UINT8 Bytes[VARSTORE_DATE_WIDTH] = {0, 0, 0, 0};
  EFI_STATUS Status =
      GetVariableValue(Control->VariableIndex, GetIfrVarOffset(Op, Control->VariableIndex), Width, Bytes, FALSE);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Only the fields of the question's own kind are set, so a caller can fill one EFI_TIME from a
  // DATE and a TIME control in turn. Bytes E8 07 02 1D read as 29 February 2024.
  if (Op[0] == EFI_IFR_DATE_OP) {
    Time->Year = Read16(Bytes);
    Time->Month = Bytes[2];
    Time->Day = Bytes[3];
  } else {
    Time->Hour = Bytes[0];
    Time->Minute = Bytes[1];
    Time->Second = Bytes[2];
  }
  return EFI_SUCCESS;
}

EFI_STATUS SetDateTimeValue(const SetupControl *Control, const EFI_TIME *Time) {
  if (Control == nullptr || Time == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // The runtime services take a pointer to non-const, so they get a copy and the caller's time
  // stays untouched.
  EFI_TIME Copy = *Time;
  switch (GetDateTimeStorageKind(Control)) {
    case DATE_TIME_STORAGE_RTC:
      // The clock is never handed a date it cannot hold: a month or day of 0, or one past
      // the end of the month, is refused here instead of being written.
      if (!TimeIsValid(&Copy)) {
        return EFI_INVALID_PARAMETER;
      }
      return gRT->SetTime(&Copy);
    case DATE_TIME_STORAGE_WAKEUP:
      if (!TimeIsValid(&Copy)) {
        return EFI_INVALID_PARAMETER;
      }
      return gRT->SetWakeupTime(TRUE, &Copy);
    case DATE_TIME_STORAGE_VARSTORE:
      break;
    default:
      return EFI_UNSUPPORTED;
  }
  const UINT8 *Op = ControlOpcode(Control);
  if (Op[0] != EFI_IFR_DATE_OP && Op[0] != EFI_IFR_TIME_OP) {
    return EFI_UNSUPPORTED;
  }
  // Out-of-range fields keep the stored ones; a stored value that cannot be read counts as
  // out of range too.
  EFI_TIME Stored;
  // Filling with 0xFF puts each field out of range, 255 for a month or an hour, so the choices
  // below fall through to their defaults if the read brings nothing.
  SetBytes(&Stored, sizeof(Stored), 0xFF);
  if (EFI_ERROR(GetDateTimeValue(Control, &Stored))) {
    SetBytes(&Stored, sizeof(Stored), 0xFF);
  }
  UINT8 Bytes[VARSTORE_DATE_WIDTH];
  UINTN Width;
  if (Op[0] == EFI_IFR_DATE_OP) {
    // A month of 13 over a stored 7 gives 7, and over an unreadable date gives 1. The day is
    // treated separately, so the pair is not checked against the length of the month.
    UINT8 Month = Copy.Month > 12 ? (Stored.Month <= 12 ? Stored.Month : 1) : Copy.Month;
    UINT8 Day = Copy.Day > 31 ? (Stored.Day <= 31 ? Stored.Day : 1) : Copy.Day;
    // Low byte first, the order in which Read16 takes the year apart again.
    Bytes[0] = (UINT8)Copy.Year;
    Bytes[1] = (UINT8)(Copy.Year >> 8);
    Bytes[2] = Month;
    Bytes[3] = Day;
    Width = VARSTORE_DATE_WIDTH;
  } else {
    Bytes[0] = Copy.Hour > 23 ? (Stored.Hour < 24 ? Stored.Hour : 0) : Copy.Hour;
    Bytes[1] = Copy.Minute > 59 ? (Stored.Minute < 60 ? Stored.Minute : 0) : Copy.Minute;
    Bytes[2] = Copy.Second > 59 ? (Stored.Second < 60 ? Stored.Second : 0) : Copy.Second;
    Width = VARSTORE_TIME_WIDTH;
  }
  // For a time Width is 3, so the fourth byte, which was not set, is not passed on as data.
  return SetVariableValue(Control->VariableIndex, GetIfrVarOffset(Op, Control->VariableIndex), Width, Bytes);
}

EFI_STATUS ReloadControlValue(SetupControl *Control) {
  if (Control == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  const UINT8 *Op = ControlOpcode(Control);
  if (Op == nullptr) {
    return EFI_UNSUPPORTED;
  }
  UINTN Offset = GetIfrVarOffset(Op, Control->VariableIndex);
  UINTN CompareWidth;
  UINTN ReadWidth;
  // An ordered list is measured by its options, not by its container count: four options of a
  // 16-bit type give 8 bytes to read and compare. Other controls take the compare width from the
  // operation and the read width from the control type.
  if (Control->Type == ControlTypeOrderedList) {
    UINT32 Element = 0;
    UINT32 Options = 0;
    OrderedListShape(Op, &Element, &Options);
    CompareWidth = (UINTN)Element * Options;
    ReadWidth = CompareWidth;
  } else {
    CompareWidth = GetIfrValueWidth(Op);
    ReadWidth = GetControlStorageWidth(Control);
  }

  // The stored bytes.
  SetupVariable *Variable = GetSetupVariable(Control->VariableIndex);
  // Nothing to refresh is not an error: controls without storage leave here with success.
  if (Variable == nullptr || ReadWidth == 0) {
    return EFI_SUCCESS;
  }
  UINT8 *Stored = nullptr;
  if (IsDirectNvramVariable(Control->VariableIndex, Variable)) {
    UINT32 Attributes = Variable->Attributes != 0 ? Variable->Attributes : 7;
    UINTN Size = 0;
    UINT8 *Whole = (UINT8 *)ReadVariableAlloc(Variable->Name, &Variable->Guid, &Attributes, &Size);
    // Size is tested against Offset first because the subtraction is unsigned: with Size 8 and
    // Offset 10 it would wrap to a huge number and pass.
    if (Whole != nullptr && Size >= Offset && Size - Offset >= ReadWidth) {
      Stored = (UINT8 *)PoolAlloc(ReadWidth);
      if (Stored != nullptr) {
        CopyBytes(Stored, Whole + Offset, ReadWidth);
      }
    }
    // The wanted bytes now have a buffer of their own, so the full variable can go on either
    // outcome.
    FreeAndNull((VOID **)&Whole);
  } else if ((UINTN)Variable->Size >= Offset && (UINTN)Variable->Size - Offset >= ReadWidth) {
    VOID *Buffer = nullptr;
    if (ReadVarstoreConfig(Variable, &Buffer, Offset, ReadWidth) == EFI_SUCCESS) {
      // Stored takes over the buffer, so both ways of reading end with one owner that is freed at
      // the end of the function.
      Stored = (UINT8 *)Buffer;
    } else {
      FreeAndNull(&Buffer);
    }
  }
  // A store that cannot be read, or is too small for the range, leaves the cached value as it is.
  if (Stored == nullptr) {
    return EFI_SUCCESS;
  }

  EFI_STATUS Status = EFI_SUCCESS;
  BOOLEAN Compared = FALSE;
  // Comparing would read past the end of Stored, which holds only ReadWidth bytes.
  if (ReadWidth < CompareWidth) {
    Status = EFI_UNSUPPORTED;
  } else {
    switch (Control->Type) {
      case ControlTypeDate:
      case ControlTypeTime:
        // Clock and alarm values are not in the variable cache, so there is nothing to compare;
        // Status stays at success.
        Compared = GetDateTimeStorageKind(Control) == DATE_TIME_STORAGE_VARSTORE;
        break;
      case ControlTypeOneOf:
      case ControlTypeCheckbox:
      case ControlTypeMarkedCheckbox:
      case ControlTypeNumeric:
      case ControlTypePassword:
      case ControlTypeOrderedList:
      case ControlTypeString:
        Compared = TRUE;
        break;
      default:
        Status = EFI_UNSUPPORTED;
        break;
    }
  }
  if (Compared && CompareWidth != 0) {
    // Zeroed so that the comparison works on defined bytes even where the cache read delivers
    // none.
    UINT8 *Cached = (UINT8 *)PoolAllocZeroed(CompareWidth);
    if (Cached == nullptr) {
      Status = EFI_OUT_OF_RESOURCES;
    } else {
      GetVariableValue(Control->VariableIndex, Offset, CompareWidth, Cached, FALSE);
      if (BytesCompare(Cached, Stored, CompareWidth) != 0) {
        // The store wins over the cache. The new bytes go straight into CurrentValues, and the
        // callback below is not made in this round.
        Status = AccessCacheValue(TRUE, CurrentValues, Control->VariableIndex, Offset, CompareWidth, Stored);
      } else if ((Control->Flags & CONTROL_FLAG_INTERACTIVE) != 0) {
        InvokeQuestionCallback(Control, Control->QuestionId, kCallbackRetrieve);
      }
      FreeAndNull((VOID **)&Cached);
    }
  }
  FreeAndNull((VOID **)&Stored);
  return Status;
}

SetupControl *GetPageControl(UINT32 PageNumber, UINT32 Position) {
  SetupPage *Page = nullptr;
  // The order of the tests matters: Page is filled in by GetPageRecord and only then asked for its
  // control count, which bounds the offset look-up below.
  if (ControlBlob == nullptr || GetPageRecord(PageNumber, &Page) != EFI_SUCCESS || Position >= Page->ControlCount) {
    return nullptr;
  }
  return (SetupControl *)(ControlBlob + Page->ControlOffsets[Position]);
}

EFI_STATUS FindControlIndexByQuestionId(UINT32 PageNumber, UINT16 QuestionId, UINT32 *Position) {
  SetupPage *Page = nullptr;
  if (Position == nullptr || GetPageRecord(PageNumber, &Page) != EFI_SUCCESS) {
    return EFI_NOT_FOUND;
  }
  for (UINT32 I = 0; I < Page->ControlCount; I++) {
    const UINT8 *Op = ControlOpcode(GetPageControl(PageNumber, I));
    // Matches the id inside the operation, not the record's QuestionId field. The length must
    // reach 8 so that bytes 6 and 7 belong to this operation.
    if (Op != nullptr && IsValueQuestionCode(Op[0]) && GetIfrLength(Op) >= kQuestionIdOffset + 2 &&
        GetIfrField16(Op, kQuestionIdOffset) == QuestionId) {
      *Position = I;
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

UINT16 ClassifyCheckboxOpcode(const UINT8 *Opcode, const UINT8 *End) {
  // Without a scope the checkbox encloses nothing, and a marker found further on would belong to
  // another question.
  if (Opcode == nullptr || Opcode[0] != EFI_IFR_CHECKBOX_OP || (Opcode[1] & 0x80) == 0) {
    return ControlTypeCheckbox;
  }
  IfrCursor Cur(Opcode, End);
  UINTN Depth = 0;
  for (; Cur.Valid(); Cur.Next()) {
    // The GUID fills bytes 2 to 17, so shorter operations are passed over before the comparison.
    if (Cur.Code() == EFI_IFR_GUID_OP && Cur.Length() >= kGuidOpSize &&
        BytesCompare(Cur.Op() + 2, &gCheckboxMarkerGuid, sizeof(EFI_GUID)) == 0) {
      return ControlTypeMarkedCheckbox;
    }
    if (Cur.Code() == EFI_IFR_END_OP) {
      // This END closes the checkbox itself; the walk must not go on into the next question.
      if (Depth <= 1) {
        break;
      }
      Depth--;
    } else if (Cur.Scope()) {
      Depth++;
    }
  }
  return ControlTypeCheckbox;
}

UINT16 ClassifyCheckbox(const SetupControl *Control) {
  const UINT8 *Op = ControlOpcode(Control);
  // An operation outside the listed packages gives a null end, and the walk then stops at the
  // closing END or at a malformed operation.
  return ClassifyCheckboxOpcode(Op, PackageEndFor(Op));
}

BOOLEAN IsEncodedPasswordQuestion(const SetupControl *Control) {
  return Control != nullptr &&
         (Control->VariableIndex == VAR_INDEX_PASSWORD || Control->VariableIndex == VAR_INDEX_HDD_SECURITY);
}

UINT32 FindConditionVariableIndex(const SetupControl *Control) {
  if (Control == nullptr) {
    return 0;
  }
  const UINT8 *Condition = ControlCondition(Control);
  const UINT8 *Op = ControlOpcode(Control);
  UINT16 QuestionId = 0;
  // A missing condition or operation is refused inside the call, so neither needs a test here.
  if (!ConditionQuestionId(Condition, Op, &QuestionId)) {
    return 0;
  }
  return FindQuestionVariableIndex(Control, QuestionId);
}

const UINT8 *FindConditionVarstore(const SetupControl *Control, UINT32 *VariableIndex,
                                   SpecialControlRecord **Record) {
  if (Record != nullptr) {
    *Record = nullptr;
  }
  if (Control == nullptr || VariableIndex == nullptr) {
    return nullptr;
  }
  const UINT8 *Op = ControlOpcode(Control);
  const UINT8 *Start = ControlCondition(Control);
  if (Op == nullptr || Start == nullptr || Start >= Op) {
    return nullptr;
  }
  // The first round trusts the index passed in, which GetConditionValue gets from
  // FindConditionVariableIndex; later rounds work it out from their own condition.
  BOOLEAN First = TRUE;
  while (Start != nullptr && Start < Op) {
    if (!First) {
      UINT16 QuestionId = 0;
      *VariableIndex = ConditionQuestionId(Start, Op, &QuestionId) ? FindQuestionVariableIndex(Control, QuestionId) : 0;
    }
    First = FALSE;
    const UINT8 *Eq = FirstEqInCondition(Start, Op);
    // A condition without a usable comparison ends the whole search, even if further conditions
    // lie between it and the control.
    if (Eq == nullptr) {
      return nullptr;
    }
    SetupVariable *Variable = GetSetupVariable(*VariableIndex);
    if (Variable != nullptr) {
      SpecialControlRecord *Found = FindSpecialRecord(&Variable->Guid);
      if (Found != nullptr) {
        if (Record != nullptr) {
          *Record = Found;
        }
        return Eq;
      }
    }
    // Continues behind the comparison just rejected, so a GRAYOUT_IF nested in a SUPPRESS_IF is
    // tried next, with its own question.
    Start = NextConditionStart(Eq, Op);
  }
  return nullptr;
}

UINT16 GetConditionValue(const SetupControl *Control, SpecialControlRecord **Record) {
  // This index has to be found first, since the search below takes it as the variable of the
  // outermost condition.
  UINT32 VariableIndex = FindConditionVariableIndex(Control);
  SpecialControlRecord *Found = nullptr;
  const UINT8 *Eq = FindConditionVarstore(Control, &VariableIndex, &Found);
  if (Record != nullptr) {
    *Record = Found;
  }
  if (Eq == nullptr) {
    return CONDITION_VALUE_NONE;
  }
  if (Eq[0] == EFI_IFR_EQ_ID_VAL_OP) {
    return GetIfrField16(Eq, kEqValueOffset);
  }
  // EQ_ID_VAL_LIST: its first value, when the list holds one.
  if (GetIfrField16(Eq, kEqListLengthOffset) == 0 || GetIfrLength(Eq) < kEqListValuesOffset + 2) {
    return CONDITION_VALUE_NONE;
  }
  return GetIfrField16(Eq, kEqListValuesOffset);
}

UINT8 *CloneControlIfr(UINT32 ExtraEntries, SetupControl *Control) {
  const UINT8 *Op = ControlOpcode(Control);
  if (Op == nullptr) {
    return nullptr;
  }
  const UINT8 *Condition = ControlCondition(Control);
  UINTN ConditionBytes = 0;
  if (Condition != nullptr && Condition < Op) {
    // The condition must lie in the operation's own package.
    if (PackageEndFor(Op) != PackageEndFor(Condition)) {
      return nullptr;
    }
    ConditionBytes = (UINTN)(Op - Condition);
  }
  UINTN OpLength = GetIfrLength(Op);
  // The tail holds the operation itself plus a closing END, and is never below 40 bytes: an
  // operation of 14 bytes gets 40, one of 50 bytes gets 52.
  UINTN Tail = OpLength + sizeof(EFI_IFR_OP_HEADER) > CLONED_IFR_TAIL_SIZE ? OpLength + sizeof(EFI_IFR_OP_HEADER)
                                                                           : CLONED_IFR_TAIL_SIZE;
  // With 10 condition bytes, two extra entries and an operation of 14 bytes this is 10 + 56 + 40 =
  // 106.
  UINTN Size = ConditionBytes + (UINTN)ExtraEntries * CLONED_IFR_ENTRY_SIZE + Tail;
  UINT8 *Copy = (UINT8 *)PoolAllocZeroed(Size);
  if (Copy == nullptr) {
    return nullptr;
  }
  CopyBytes(Copy, Condition, ConditionBytes);
  // The operation stays directly behind its condition bytes, so walks from the condition up to the
  // operation find the same path in the copy.
  CopyBytes(Copy + ConditionBytes, Op, OpLength);
  // If the condition did not lie before the operation, no bytes were copied and both pointers are
  // equal, which the look-ups above read as no condition.
  Control->ConditionScope = Condition != nullptr ? (UINT64)(UINTN)Copy : 0;
  Control->Opcode = (UINT64)(UINTN)(Copy + ConditionBytes);
  return Copy;
}
