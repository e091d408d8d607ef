/*
 * Decodes form opcodes in place and turns them into string ids, limits, widths, offsets and option
 * lists. The field getters rest on GetIfrLength and the two bounded readers, so a short opcode
 * yields 0 instead of bytes of its neighbour. Option queries share one scope walk,
 * WalkVisibleOptions, which hands visible options to a visitor: CollectOne gathers them,
 * TypeOfFirst stops at the first. GetControlOptions sits on top, owns the arrays while it fills
 * them and frees them on failure. No state is kept here, but variable offsets depend on the
 * current variable table and option visibility on EvaluateOptionSuppress.
 */
#include "setup_model/Ifr.h"

#include "efi/Ifr.h"
#include "efi/IfrOpcodes.h"
#include "setup_model/Condition.h"
#include "setup_model/HelperLib.h"
#include "setup_model/VarCache.h"

// Built from single bytes, low byte first, because opcode fields need not be aligned: 0x34 0x12
// gives 0x1234.
static UINT16 ReadU16(const UINT8 *Bytes) { return (UINT16)(Bytes[0] | (Bytes[1] << 8)); }

// Width may be at most 8. The cast comes before the shift because a promoted byte is a 32-bit int,
// too narrow for the shifts that bytes 4 to 7 need.
static UINT64 ReadUnsigned(const UINT8 *Bytes, UINTN Width) {
  UINT64 Value = 0;
  for (UINTN Index = 0; Index < Width; Index++) {
    Value |= (UINT64)Bytes[Index] << (8 * Index);
  }
  return Value;
}

UINT16 GetIfrField16(const UINT8 *Opcode, UINTN Offset) {
  // The whole field must fit: offset 10 needs a length of at least 12, so a length of 11 gives 0
  // and not half a value.
  if (Opcode == NULL || GetIfrLength(Opcode) < Offset + 2) {
    return 0;
  }
  return ReadU16(Opcode + Offset);
}

UINT8 GetIfrField8(const UINT8 *Opcode, UINTN Offset) {
  if (Opcode == NULL || GetIfrLength(Opcode) < Offset + 1) {
    return 0;
  }
  return Opcode[Offset];
}

BOOLEAN IsIfrQuestionOpcode(UINT8 Code) { return IfrOpcodeIs(Code, IFR_KIND_QUESTION); }

// The mask drops the scope flag: a byte of 0x8E is length 14 with an open scope.
UINT8 GetIfrLength(const UINT8 *Opcode) { return Opcode == NULL ? 0 : (UINT8)(Opcode[1] & 0x7F); }

BOOLEAN IfrHasScope(const UINT8 *Opcode) { return Opcode != NULL && (Opcode[1] & 0x80) != 0; }

UINT16 GetIfrHelpId(const UINT8 *Opcode) {
  if (Opcode == NULL || (Opcode[0] != EFI_IFR_TEXT_OP && !IsIfrQuestionOpcode(Opcode[0]))) {
    return 0;
  }
  return GetIfrField16(Opcode, 4);
}

UINT16 GetIfrPromptId(const UINT8 *Opcode) {
  if (Opcode == NULL || !IsIfrQuestionOpcode(Opcode[0])) {
    return 0;
  }
  return GetIfrField16(Opcode, 2);
}

UINT16 GetIfrTitleId(const UINT8 *Opcode) {
  if (Opcode == NULL) {
    return 0;
  }
  switch (Opcode[0]) {
    case EFI_IFR_FORM_OP:
      return GetIfrField16(Opcode, 4);
    case EFI_IFR_SUBTITLE_OP:
      return GetIfrField16(Opcode, 2);
    case EFI_IFR_FORM_SET_OP:
      return GetIfrField16(Opcode, 18);
    default:
      return 0;
  }
}

// The Which-th value (0 minimum, 1 maximum, 2 step) of a NUMERIC, by its size bits.
static UINT64 NumericLimit(const UINT8 *Opcode, UINTN Which) {
  const UINT8 Flags = GetIfrField8(Opcode, 13);
  const UINTN Width = (UINTN)1 << (Flags & EFI_IFR_NUMERIC_SIZE);
  // The three limits lie back to back, so their offsets depend on the width. With size bits 1 the
  // width is 2: minimum at 14, maximum at 16, step at 18, and the step needs a length of 20.
  const UINTN Offset = 14 + Which * Width;
  if (GetIfrLength(Opcode) < Offset + Width) {
    return 0;
  }
  return ReadUnsigned(Opcode + Offset, Width);
}

UINT64 GetIfrMinimum(const UINT8 *Opcode) {
  if (Opcode == NULL) {
    return 0;
  }
  switch (Opcode[0]) {
    case EFI_IFR_NUMERIC_OP:
      return NumericLimit(Opcode, 0);
    case EFI_IFR_PASSWORD_OP:
      return GetIfrField16(Opcode, 13);
    case EFI_IFR_STRING_OP:
      return GetIfrField8(Opcode, 13);
    default:
      return 0;
  }
}

UINT64 GetIfrMaximum(const UINT8 *Opcode) {
  if (Opcode == NULL) {
    return 0;
  }
  switch (Opcode[0]) {
    case EFI_IFR_NUMERIC_OP:
      return NumericLimit(Opcode, 1);
    case EFI_IFR_PASSWORD_OP:
      return GetIfrField16(Opcode, 15);
    case EFI_IFR_STRING_OP:
      return GetIfrField8(Opcode, 14);
    default:
      return 0;
  }
}

UINT64 GetIfrStep(const UINT8 *Opcode) {
  if (Opcode == NULL || Opcode[0] != EFI_IFR_NUMERIC_OP) {
    return 0;
  }
  return NumericLimit(Opcode, 2);
}

UINT16 GetIfrValueWidth(const UINT8 *Opcode) {
  if (Opcode == NULL) {
    return 0;
  }
  switch (Opcode[0]) {
    case EFI_IFR_ONE_OF_OP:
    case EFI_IFR_NUMERIC_OP:
      // Flags sit at byte 13, hence a length above 13. Size bits 0 to 3 give 1, 2, 4 and 8 bytes.
      return GetIfrLength(Opcode) > 13 ? (UINT16)(1U << (Opcode[13] & EFI_IFR_NUMERIC_SIZE)) : 0;
    case EFI_IFR_CHECKBOX_OP:
      return 1;
    case EFI_IFR_PASSWORD_OP:
      return (UINT16)(2 * (UINT32)GetIfrField16(Opcode, 15));
    case EFI_IFR_STRING_OP:
      // MaxSize counts 16-bit characters, so 20 characters take 40 bytes.
      return (UINT16)(2 * (UINT32)GetIfrField8(Opcode, 14));
    case EFI_IFR_DATE_OP:
      return 4;
    case EFI_IFR_TIME_OP:
      return 3;
    default:
      return 0;
  }
}

UINT16 GetIfrVarOffset(const UINT8 *Opcode, UINT32 VariableIndex) {
  if (Opcode == NULL || !IsIfrQuestionOpcode(Opcode[0])) {
    return 0;
  }
  // The control's own variable decides, not the page being shown: a name/value question
  // is a variable of its own whose value starts at 0.
  const SetupVariable *Variable = GetSetupVariable(VariableIndex);
  // An index without a variable is not an error here; the offset then comes from the opcode.
  if (Variable != NULL && (Variable->Flags & SETUP_VARIABLE_NAME_VALUE) != 0) {
    return 0;
  }
  return GetIfrField16(Opcode, 10);
}

// ---------------------------------------------------------------------------
// Options

static const UINT8 *ControlOpcode(const SetupControl *Control) {
  return Control == NULL ? NULL : (const UINT8 *)(UINTN)Control->Opcode;
}

// Walks the question's scope and calls Visit for each visible ONE_OF_OPTION; stops when
// Visit returns FALSE. FALSE when a visit asked to stop.
typedef BOOLEAN (*OptionVisitor)(const UINT8 *Option, VOID *Context);

// Also TRUE when there is nothing to walk: no control, no opcode or a question without a scope.
// Callers therefore see an empty option list, not a failure.
static BOOLEAN WalkVisibleOptions(const SetupControl *Control, OptionVisitor Visit, VOID *Context) {
  const UINT8 *Question = ControlOpcode(Control);
  if (Question == NULL || !IfrHasScope(Question) || GetIfrLength(Question) < 2) {
    return TRUE;
  }
  // The question's own scope counts as open, so its END brings the depth to 0 and ends the loop.
  UINTN Depth = 1;
  UINTN SuppressDepth = 0;  // depth at which the outermost open SUPPRESS_IF was opened; 0 none
  const UINT8 *Suppress = NULL;
  const UINT8 *Op = Question + GetIfrLength(Question);
  while (Depth > 0) {
    const UINT8 Length = GetIfrLength(Op);
    if (Length < 2) {
      return TRUE;
    }
    if (Op[0] == EFI_IFR_END_OP) {
      // Must be compared before the depth drops. A SUPPRESS_IF directly under the question raises
      // the depth from 1 to 2 and records 2; the END met at depth 2 is its own, while one met at
      // depth 3 closes something nested.
      if (Suppress != NULL && Depth == SuppressDepth) {
        Suppress = NULL;
        SuppressDepth = 0;
      }
      Depth--;
    } else {
      if (Op[0] == EFI_IFR_ONE_OF_OPTION_OP && Length >= EFI_IFR_ONE_OF_OPTION_FIXED_SIZE) {
        // Only a result of exactly 1 hides the option; with any other result it stays visible.
        const BOOLEAN Hidden = Suppress != NULL && EvaluateOptionSuppress(Control, Suppress, Op) == 1;
        if (!Hidden && !Visit(Op, Context)) {
          return FALSE;
        }
      }
      // Options pass through here too: one that opens a scope has its own END, which would
      // otherwise be counted against the question.
      if (IfrHasScope(Op)) {
        Depth++;
        // A SUPPRESS_IF nested in an open one only adds depth. Recording it would lose the outer
        // one, and options after the inner END would look unsuppressed.
        if (Op[0] == EFI_IFR_SUPPRESS_IF_OP && Suppress == NULL) {
          Suppress = Op;
          SuppressDepth = Depth;
        }
      }
    }
    Op += Length;
  }
  return TRUE;
}

// Value of an option by its type (1 16-bit, 2 32-bit, 3 64-bit, other 8-bit), bounded by
// the option's length.
static UINT64 OptionValue(const UINT8 *Option) {
  UINTN Width = 1;
  switch (Option[5]) {
    case EFI_IFR_TYPE_NUM_SIZE_16: Width = 2; break;
    case EFI_IFR_TYPE_NUM_SIZE_32: Width = 4; break;
    case EFI_IFR_TYPE_NUM_SIZE_64: Width = 8; break;
    default: break;
  }
  const UINTN Length = GetIfrLength(Option);
  // A value cut short by the opcode's length is read as far as it goes and zero-extended: a 64-bit
  // type with length 10 gives 4 bytes.
  if (Length < 6 + Width) {
    Width = Length > 6 ? Length - 6 : 0;
  }
  return ReadUnsigned(Option + 6, Width);
}

// Points at the caller's own variables, so arrays that move while growing reach the caller at
// once. Status carries the reason for a stop, which the visitor's BOOLEAN cannot.
struct CollectContext {
  UINT16 **PromptIds;
  UINT64 **Values;
  UINTN *Count;
  UINTN *Capacity;
  EFI_STATUS Status;
};

static BOOLEAN CollectOne(const UINT8 *Option, VOID *Context) {
  CollectContext *C = (CollectContext *)Context;
  if (*C->Count >= *C->Capacity || *C->PromptIds == NULL || *C->Values == NULL) {
    const UINTN NewCapacity = *C->Capacity + 10;
    UINT16 *Prompts = (UINT16 *)ResizePool(*C->PromptIds, *C->Capacity * sizeof(UINT16), NewCapacity * sizeof(UINT16));
    if (Prompts == NULL) {
      C->Status = EFI_OUT_OF_RESOURCES;
      return FALSE;
    }
    *C->PromptIds = Prompts;
    // The prompt array has already been replaced at this point. Capacity is raised only after both
    // arrays have grown, so if this step fails it still describes the smaller one.
    UINT64 *Values = (UINT64 *)ResizePool(*C->Values, *C->Capacity * sizeof(UINT64), NewCapacity * sizeof(UINT64));
    if (Values == NULL) {
      C->Status = EFI_OUT_OF_RESOURCES;
      return FALSE;
    }
    *C->Values = Values;
    *C->Capacity = NewCapacity;
  }
  (*C->PromptIds)[*C->Count] = GetIfrField16(Option, 2);
  (*C->Values)[*C->Count] = OptionValue(Option);
  (*C->Count)++;
  return TRUE;
}

EFI_STATUS CollectVisibleOptions(const SetupControl *Control, UINT16 **PromptIds, UINT64 **Values, UINTN *Count,
                                 UINTN *Capacity) {
  if (PromptIds == NULL || Values == NULL || Count == NULL || Capacity == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  CollectContext Context = {PromptIds, Values, Count, Capacity, EFI_SUCCESS};
  // The walk's result can be ignored, since CollectOne stops it only after setting Status.
  WalkVisibleOptions(Control, CollectOne, &Context);
  return Context.Status;
}

struct TypeContext {
  UINT8 *Type;
  UINT16 *Width;
};

static BOOLEAN TypeOfFirst(const UINT8 *Option, VOID *Context) {
  TypeContext *C = (TypeContext *)Context;
  switch (Option[5]) {
    case EFI_IFR_TYPE_NUM_SIZE_16: *C->Type = 1, *C->Width = 2; break;
    case EFI_IFR_TYPE_NUM_SIZE_32: *C->Type = 2, *C->Width = 4; break;
    case EFI_IFR_TYPE_NUM_SIZE_64: *C->Type = 3, *C->Width = 8; break;
    default: *C->Type = 0, *C->Width = 1; break;
  }
  // Stops the walk, so later options cannot overwrite the first one's type.
  return FALSE;
}

VOID GetOptionValueType(const SetupControl *Control, UINT8 *Type, UINT16 *Width) {
  if (Type == NULL || Width == NULL) {
    return;
  }
  TypeContext Context = {Type, Width};
  // Callers should preset both outputs for a scope without visible options, as QuestionWidth does
  // with 0 and 1.
  WalkVisibleOptions(Control, TypeOfFirst, &Context);
}

EFI_STATUS GetControlOptions(const SetupControl *Control, EFI_HII_HANDLE *TextHandle, UINT16 **PromptIds,
                             UINT64 **Values, UINTN *Count, UINT8 *Interactive, UINT16 *QuestionId) {
  if (PromptIds == NULL || Values == NULL || Count == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  // Both pointers must be null or pool blocks on entry. They are released before the control is
  // checked, so a control without opcode also leaves null arrays and a count of 0.
  FreeAndNull((VOID **)PromptIds);
  FreeAndNull((VOID **)Values);
  *Count = 0;
  const UINT8 *Question = ControlOpcode(Control);
  if (Question == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  const BOOLEAN Checkbox = Question[0] == EFI_IFR_CHECKBOX_OP;
  // Exact for a checkbox; otherwise a first size that CollectOne extends.
  UINTN Capacity = Checkbox ? 2 : 10;
  *PromptIds = (UINT16 *)PoolAllocZeroed(Capacity * sizeof(UINT16));
  *Values = (UINT64 *)PoolAllocZeroed(Capacity * sizeof(UINT64));
  EFI_STATUS Status = EFI_SUCCESS;
  if (*PromptIds == NULL || *Values == NULL) {
    Status = EFI_OUT_OF_RESOURCES;
  } else if (Checkbox) {
    (*PromptIds)[0] = 6;  // "Disabled"
    (*Values)[0] = 0;
    (*PromptIds)[1] = 5;  // "Enabled"
    (*Values)[1] = 1;
    *Count = 2;
    if (TextHandle != NULL) {
      *TextHandle = EngineHiiHandle;
    }
  } else {
    Status = CollectVisibleOptions(Control, PromptIds, Values, Count, &Capacity);
    if (TextHandle != NULL) {
      *TextHandle = (EFI_HII_HANDLE)(UINTN)Control->HiiHandle;
    }
  }
  // Shared exit for failures: it also frees the one array that was allocated when the other was
  // not.
  if (EFI_ERROR(Status)) {
    FreeAndNull((VOID **)PromptIds);
    FreeAndNull((VOID **)Values);
    *Count = 0;
    return Status;
  }
  // The opcode kind is tested as well because byte 12 holds question flags only in a question
  // header.
  const BOOLEAN Callback = (GetIfrField8(Question, 12) & EFI_IFR_FLAG_CALLBACK) != 0 && IsIfrQuestionOpcode(Question[0]);
  if (Interactive != NULL) {
    *Interactive = Callback ? 1 : 0;
  }
  if (QuestionId != NULL) {
    *QuestionId = Callback ? GetIfrField16(Question, 6) : 0;
  }
  return EFI_SUCCESS;
}

UINT16 GetSuppressTestValue(const UINT8 *ConditionStart, const UINT8 *QuestionOpcode) {
  if (ConditionStart == NULL || QuestionOpcode == NULL || ConditionStart[0] != EFI_IFR_SUPPRESS_IF_OP ||
      QuestionOpcode < ConditionStart) {
    return 0xFFFF;
  }
  // The scopes still open at the question, innermost last: at most one per two bytes.
  const UINTN Span = (UINTN)(QuestionOpcode - ConditionStart);
  // An opcode takes at least 2 bytes, so a span of 12 opens at most 6 scopes and gets 7 slots. The
  // extra slot keeps the size above zero when both pointers are equal.
  const UINT8 **Open = (const UINT8 **)PoolAlloc((Span / 2 + 1) * sizeof(const UINT8 *));
  if (Open == NULL) {
    return 0xFFFF;
  }
  UINTN Depth = 0;
  UINT16 Result = 0xFFFF;
  BOOLEAN Closed = FALSE;
  for (const UINT8 *Op = ConditionStart; Op < QuestionOpcode;) {
    const UINT8 Length = GetIfrLength(Op);
    if (Length < 2) {
      Closed = TRUE;
      break;
    }
    if (Op[0] == EFI_IFR_END_OP) {
      if (Depth <= 1) {
        Closed = TRUE;  // the outermost scope closes before the question
        break;
      }
      // Popping just lowers the depth; the stale entry is overwritten by the next scope opened at
      // that level.
      Depth--;
    } else if (IfrHasScope(Op)) {
      Open[Depth++] = Op;
    }
    Op += Length;
  }
  const UINT8 *Nearest = NULL;
  // Searches from the innermost scope outwards, passing over open scopes of other kinds. Closed
  // skips the search, so the result stays 0xFFFF.
  for (UINTN Index = Depth; !Closed && Index > 0 && Nearest == NULL; Index--) {
    if (Open[Index - 1][0] == EFI_IFR_SUPPRESS_IF_OP) {
      Nearest = Open[Index - 1];
    }
  }
  // Nearest points into the opcodes, not into this array, so it stays valid after the release.
  FreeAndNull((VOID **)&Open);
  // Without a SUPPRESS_IF the start equals the end and the loop does not run. Otherwise the scan
  // is linear and takes the first match, even inside a scope that closes before the question.
  for (const UINT8 *Op = Nearest == NULL ? QuestionOpcode : Nearest + GetIfrLength(Nearest); Op < QuestionOpcode;) {
    const UINT8 Length = GetIfrLength(Op);
    if (Length < 2) {
      break;
    }
    if (Op[0] == EFI_IFR_EQ_ID_VAL_OP && Length >= 6) {
      Result = GetIfrField16(Op, 4);
      break;
    }
    Op += Length;
  }
  return Result;
}
