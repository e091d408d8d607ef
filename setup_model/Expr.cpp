// The IFR expression evaluator: stacks, scratch strings, comparisons and the opcode walk.
#include "setup_model/Expr.h"

#include "efi/Guids.h"
#include "efi/Protocol/DevicePath.h"
#include "efi/Protocol/DevicePathToText.h"

#include "setup_model/ExprStrings_private.h"
#include "setup_model/HelperLib.h"
#include "setup_model/HiiStrings.h"
#include "setup_model/Ifr.h"
#include "setup_model/QuestionValue.h"

const UINT8 *ExprCheckUnderEvaluation = NULL;

namespace {

struct ExprStack {
  ExprValue *Entries;
  UINTN      Count;
  UINTN      Capacity;
};

ExprStack ScopeStack = {NULL, 0, 0};
ExprStack ValueStack = {NULL, 0, 0};

CHAR16 **ScratchStrings = NULL;
UINTN ScratchCount = 0;
UINTN ScratchCapacity = 0;

UINTN EvalDepth = 0;

// Internal status of an operator that ends the evaluation with an undefined result.
const EFI_STATUS EXPR_ENDED_UNDEFINED = EFIERR(0x7E);

const UINTN StackGrowth = 100;

EFI_STATUS GrowStack(ExprStack *Stack) {
  if (Stack->Count >= EXPR_STACK_LIMIT) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINTN NewCapacity = Stack->Count + StackGrowth;
  if (NewCapacity > EXPR_STACK_LIMIT) {
    NewCapacity = EXPR_STACK_LIMIT;
  }
  ExprValue *Grown = (ExprValue *)ResizePool(Stack->Entries, Stack->Capacity * sizeof(ExprValue),
                                             NewCapacity * sizeof(ExprValue));
  if (Grown == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  Stack->Entries = Grown;
  Stack->Capacity = NewCapacity;
  return EFI_SUCCESS;
}

EFI_STATUS PushEntry(ExprStack *Stack, const ExprValue *Value) {
  if (Stack->Count >= Stack->Capacity) {
    EFI_STATUS Status = GrowStack(Stack);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  Stack->Entries[Stack->Count++] = *Value;
  return EFI_SUCCESS;
}

EFI_STATUS PopEntry(ExprStack *Stack, ExprValue *Value) {
  if (Stack->Count == 0) {
    return EFI_ACCESS_DENIED;
  }
  *Value = Stack->Entries[--Stack->Count];
  return EFI_SUCCESS;
}

VOID FreeScratchStrings(VOID) {
  for (UINTN Index = 0; Index < ScratchCount; Index++) {
    FreeAndNull((VOID **)&ScratchStrings[Index]);
  }
  ScratchCount = 0;
}

UINT16 ReadU16(const UINT8 *P) { return (UINT16)(P[0] | (P[1] << 8)); }

UINT64 ReadUN(const UINT8 *P, UINTN Width) {
  UINT64 V = 0;
  for (UINTN Index = Width; Index > 0; Index--) {
    V = (V << 8) | P[Index - 1];
  }
  return V;
}

BOOLEAN IsNumber(const ExprValue *V) { return V->Type <= EXPR_TYPE_DATE; }
BOOLEAN IsUnsigned(const ExprValue *V) { return V->Type <= EXPR_TYPE_UINT64; }

// Minimum opcode lengths for the fields the walk reads.
UINT8 MinimumLength(UINT8 Code) {
  switch (Code) {
    case IFR_OP_EQ_ID_VAL:
    case IFR_OP_EQ_ID_ID:
    case IFR_OP_EQ_ID_VAL_LIST: return 6;
    case IFR_OP_RULE_REF:
    case IFR_OP_UINT8:
    case IFR_OP_TO_STRING:
    case IFR_OP_FIND:
    case IFR_OP_SPAN: return 3;
    case IFR_OP_QUESTION_REF1:
    case IFR_OP_UINT16:
    case IFR_OP_STRING_REF1: return 4;
    case IFR_OP_UINT32: return 6;
    case IFR_OP_UINT64: return 10;
    default: return 2;
  }
}

EFI_STATUS EvaluateAt(const SetupControl *Context, ExprValue *Result, UINTN *Consumed);

EFI_STATUS PushNumber(UINT8 Type, UINT64 Number) {
  ExprValue V;
  SetBytes(&V, sizeof(V), 0);
  V.Type = Type;
  V.Number = Number;
  return PushEntry(&ValueStack, &V);
}

EFI_STATUS PushBoolean(BOOLEAN Value) { return PushNumber(EXPR_TYPE_BOOLEAN, Value ? 1 : 0); }

EFI_STATUS PushUndefined(VOID) { return PushNumber(EXPR_TYPE_UNDEFINED, 0); }

// Reads a question's value for the walk; the evaluator treats it as a 64-bit number unless
// the read makes it a string.
EFI_STATUS QuestionValueOf(UINT16 QuestionId, const SetupControl *Context, ExprValue *V) {
  SetBytes(V, sizeof(*V), 0);
  V->Type = EXPR_TYPE_UINT64;
  return ReadQuestionValue(QuestionId, Context->Page, V);
}

// Pops a question or string id given on the stack: types 0 to 3 at most 0xFFFF.
EFI_STATUS PopId(UINT16 *Id) {
  ExprValue V;
  EFI_STATUS Status = PopEntry(&ValueStack, &V);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (!IsUnsigned(&V) || V.Number > 0xFFFF) {
    return EFI_NOT_FOUND;
  }
  *Id = (UINT16)V.Number;
  return EFI_SUCCESS;
}

// TRUE when the driver of the page's formset has a device path whose text is Text.
BOOLEAN FormSetDevicePathIs(const SetupPage *Page, const CHAR16 *Text) {
  if (HiiDatabaseProtocol == NULL || gBS == NULL) {
    return FALSE;
  }
  EFI_HANDLE Driver = NULL;
  EFI_DEVICE_PATH_PROTOCOL *Path = NULL;
  EFI_DEVICE_PATH_TO_TEXT_PROTOCOL *ToText = NULL;
  if (EFI_ERROR(HiiDatabaseProtocol->GetPackageListHandle(HiiDatabaseProtocol, (EFI_HII_HANDLE)(UINTN)Page->HiiHandle,
                                                          &Driver)) ||
      EFI_ERROR(gBS->HandleProtocol(Driver, &gEfiDevicePathProtocolGuid, (VOID **)&Path)) || Path == NULL ||
      EFI_ERROR(gBS->LocateProtocol(&gEfiDevicePathToTextProtocolGuid, NULL, (VOID **)&ToText)) || ToText == NULL) {
    return FALSE;
  }
  CHAR16 *PathText = ToText->ConvertDevicePathToText(Path, FALSE, FALSE);
  const BOOLEAN Same = PathText != NULL && WideStrCmp(PathText, Text) == 0;
  if (PathText != NULL) {
    gBS->FreePool(PathText);
  }
  return Same;
}

// The page for a QUESTION_REF3: the first page of the formset FormSetGuid (at 4) names;
// else the one top-level page whose formset's driver has the device path that the string
// DevicePath (at 2) names (*Ambiguous when more than one has it); else the context's page.
UINT32 QuestionRef3Page(const UINT8 *Op, const SetupControl *Context, BOOLEAN *Ambiguous) {
  const UINT8 Length = GetIfrLength(Op);
  *Ambiguous = FALSE;
  if (Length >= 20) {
    EFI_GUID Guid;
    CopyBytes(&Guid, Op + 4, sizeof(Guid));
    static const UINT8 Zero[16] = {0};
    UINT32 Page = 0;
    if (BytesCompare(&Guid, Zero, sizeof(Guid)) != 0 && !EFI_ERROR(FindFirstPageOfFormSet(&Guid, &Page))) {
      return Page;
    }
  }
  const UINT16 DevicePathId = Length >= 4 ? ReadU16(Op + 2) : 0;
  if (DevicePathId == 0 || PageTable == NULL) {
    return Context->Page;
  }
  CHAR16 *Text = FetchHiiString((EFI_HII_HANDLE)(UINTN)Context->HiiHandle, DevicePathId, NULL);
  if (Text == NULL) {
    return Context->Page;
  }
  UINT32 Found = Context->Page;
  UINTN Matches = 0;
  for (UINT32 Number = 0; Number < PageTable->Count; Number++) {
    SetupPage *Page = NULL;
    if (EFI_ERROR(GetPageRecord(Number, &Page)) || Page->ParentPage != 0 || Page->HiiHandle == 0 ||
        Page->HiiHandle == SETUP_PAGE_REMOVED_HANDLE) {
      continue;
    }
    if (FormSetDevicePathIs(Page, Text)) {
      Matches++;
      Found = Number;
    }
  }
  FreeAndNull((VOID **)&Text);
  *Ambiguous = Matches > 1;
  return Matches == 1 ? Found : Context->Page;
}

// RULE control RuleId on the context's page, or null.
const SetupControl *FindRuleControl(UINT8 RuleId, const SetupControl *Context) {
  SetupPage *Page = NULL;
  if (EFI_ERROR(GetPageRecord(Context->Page, &Page)) || ControlBlob == NULL) {
    return NULL;
  }
  for (UINT32 Index = 0; Index < Page->ControlCount; Index++) {
    const SetupControl *Control = (const SetupControl *)(ControlBlob + Page->ControlOffsets[Index]);
    if (Control->Type == ControlTypeRule && Control->QuestionId == RuleId && Control->ConditionScope != 0) {
      return Control;
    }
  }
  return NULL;
}

EFI_STATUS BinaryNumbers(ExprValue *Left, ExprValue *Right) {
  EFI_STATUS Status = PopEntry(&ValueStack, Right);
  if (!EFI_ERROR(Status)) {
    Status = PopEntry(&ValueStack, Left);
  }
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (!IsNumber(Left) || !IsNumber(Right)) {
    return EFI_INVALID_PARAMETER;
  }
  return EFI_SUCCESS;
}

// One operator of the walk. *Known is FALSE for an opcode that ends the walk.
EFI_STATUS RunOperator(const UINT8 *Op, const SetupControl *Context, BOOLEAN *Known) {
  const UINT8 Code = Op[0];
  const EFI_HII_HANDLE Handle = (EFI_HII_HANDLE)(UINTN)Context->HiiHandle;
  *Known = TRUE;
  if (GetIfrLength(Op) < MinimumLength(Code)) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_STATUS Status = EFI_SUCCESS;
  ExprValue A, B, C;
  switch (Code) {
    case IFR_OP_EQ_ID_VAL:
      Status = QuestionValueOf(ReadU16(Op + 2), Context, &A);
      return EFI_ERROR(Status) ? Status : PushBoolean(A.Number == ReadU16(Op + 4));
    case IFR_OP_EQ_ID_ID: {
      Status = QuestionValueOf(ReadU16(Op + 2), Context, &A);
      if (!EFI_ERROR(Status)) {
        Status = QuestionValueOf(ReadU16(Op + 4), Context, &B);
      }
      if (EFI_ERROR(Status)) {
        return Status;
      }
      INTN Cmp = 0;
      Status = CompareExprValues(&A, &B, Handle, &Cmp);
      return EFI_ERROR(Status) ? Status : PushBoolean(Cmp == 0);
    }
    case IFR_OP_EQ_ID_VAL_LIST: {
      const UINT16 Count = ReadU16(Op + 4);
      if (6 + 2 * (UINTN)Count > GetIfrLength(Op)) {
        return EFI_INVALID_PARAMETER;
      }
      Status = QuestionValueOf(ReadU16(Op + 2), Context, &A);
      if (EFI_ERROR(Status)) {
        return Status;
      }
      BOOLEAN Found = FALSE;
      for (UINT16 Index = 0; Index < Count && !Found; Index++) {
        Found = (UINT16)A.Number == ReadU16(Op + 6 + 2 * Index);
      }
      return PushBoolean(Found);
    }
    case IFR_OP_AND:
    case IFR_OP_OR:
      Status = PopEntry(&ValueStack, &B);
      if (!EFI_ERROR(Status)) {
        Status = PopEntry(&ValueStack, &A);
      }
      if (EFI_ERROR(Status)) {
        return Status;
      }
      if (A.Type != EXPR_TYPE_BOOLEAN || B.Type != EXPR_TYPE_BOOLEAN) {
        return EFI_INVALID_PARAMETER;
      }
      if (Code == IFR_OP_AND) {
        return PushBoolean((UINT8)A.Number != 0 && (UINT8)B.Number != 0);
      }
      return PushBoolean((UINT8)A.Number != 0 || (UINT8)B.Number != 0);
    case IFR_OP_NOT:
      Status = PopEntry(&ValueStack, &A);
      if (EFI_ERROR(Status)) {
        return Status;
      }
      if (A.Type != EXPR_TYPE_BOOLEAN) {
        return EFI_INVALID_PARAMETER;
      }
      return PushBoolean((UINT8)A.Number == 0);
    case IFR_OP_TO_LOWER:
    case IFR_OP_TO_UPPER: return ExprChangeCase(Handle, Code == IFR_OP_TO_UPPER);
    case IFR_OP_VERSION: return PushNumber(EXPR_TYPE_UINT16, 0x0231);
    case IFR_OP_MATCH: return ExprMatch(Handle);
    case IFR_OP_EQUAL:
    case IFR_OP_NOT_EQUAL:
    case IFR_OP_GREATER_THAN:
    case IFR_OP_GREATER_EQUAL:
    case IFR_OP_LESS_THAN:
    case IFR_OP_LESS_EQUAL: {
      Status = PopEntry(&ValueStack, &B);
      if (!EFI_ERROR(Status)) {
        Status = PopEntry(&ValueStack, &A);
      }
      if (EFI_ERROR(Status)) {
        return Status;
      }
      INTN Cmp = 0;
      Status = CompareExprValues(&A, &B, Handle, &Cmp);
      if (EFI_ERROR(Status)) {
        return Status;
      }
      return PushBoolean(ExprComparisonHolds(Code, Cmp));
    }
    case IFR_OP_BITWISE_AND:
    case IFR_OP_BITWISE_OR:
    case IFR_OP_SHIFT_LEFT:
    case IFR_OP_SHIFT_RIGHT:
    case IFR_OP_ADD:
    case IFR_OP_SUBTRACT:
    case IFR_OP_MULTIPLY:
    case IFR_OP_DIVIDE:
    case IFR_OP_MODULO: {
      Status = BinaryNumbers(&A, &B);
      if (EFI_ERROR(Status)) {
        return Status;
      }
      UINT64 Out = 0;
      Status = ExprArithmetic(Code, A.Number, B.Number, &Out);
      return EFI_ERROR(Status) ? Status : PushNumber(EXPR_TYPE_UINT64, Out);
    }
    case IFR_OP_BITWISE_NOT:
      Status = PopEntry(&ValueStack, &A);
      if (EFI_ERROR(Status)) {
        return Status;
      }
      if (!IsNumber(&A)) {
        return EFI_INVALID_PARAMETER;
      }
      return PushNumber(EXPR_TYPE_UINT64, ~A.Number);
    case IFR_OP_RULE_REF: {
      if (EvalDepth >= EXPR_RULE_DEPTH_LIMIT) {
        return EFI_INVALID_PARAMETER;
      }
      const SetupControl *Rule = FindRuleControl(Op[2], Context);
      if (Rule == NULL) {
        return PushUndefined();
      }
      SetupControl RuleContext;
      CopyBytes(&RuleContext, Rule, sizeof(RuleContext));
      ExprValue Value;
      Status = EvaluateAt(&RuleContext, &Value, NULL);
      return EFI_ERROR(Status) ? Status : PushEntry(&ValueStack, &Value);
    }
    case IFR_OP_QUESTION_REF1:
      Status = QuestionValueOf(ReadU16(Op + 2), Context, &A);
      return EFI_ERROR(Status) ? Status : PushEntry(&ValueStack, &A);
    case IFR_OP_QUESTION_REF2:
    case IFR_OP_QUESTION_REF3: {
      UINT16 Id = 0;
      Status = PopId(&Id);
      if (EFI_ERROR(Status)) {
        return Status;
      }
      SetBytes(&A, sizeof(A), 0);
      A.Type = EXPR_TYPE_UINT64;
      BOOLEAN Ambiguous = FALSE;
      const UINT32 Page = Code == IFR_OP_QUESTION_REF3 ? QuestionRef3Page(Op, Context, &Ambiguous) : Context->Page;
      if (Ambiguous) {
        // More than one formset has that device path: the evaluation ends here, undefined.
        return EXPR_ENDED_UNDEFINED;
      }
      Status = ReadQuestionValue(Id, Page, &A);
      return EFI_ERROR(Status) ? Status : PushEntry(&ValueStack, &A);
    }
    case IFR_OP_UINT8: return PushNumber(EXPR_TYPE_UINT8, Op[2]);
    case IFR_OP_UINT16: return PushNumber(EXPR_TYPE_UINT16, ReadUN(Op + 2, 2));
    case IFR_OP_UINT32: return PushNumber(EXPR_TYPE_UINT32, ReadUN(Op + 2, 4));
    case IFR_OP_UINT64: return PushNumber(EXPR_TYPE_UINT64, ReadUN(Op + 2, 8));
    case IFR_OP_TRUE: return PushBoolean(TRUE);
    case IFR_OP_FALSE: return PushBoolean(FALSE);
    case IFR_OP_TO_UINT: return ExprToUint(Handle);
    case IFR_OP_TO_STRING: return ExprToString(Handle, Op[2]);
    case IFR_OP_TO_BOOLEAN: return ExprToBoolean(Handle);
    case IFR_OP_MID: return ExprMid(Handle);
    case IFR_OP_FIND: return ExprFind(Handle, Op[2]);
    case IFR_OP_TOKEN: return ExprToken(Handle);
    case IFR_OP_STRING_REF1: return PushNumber(EXPR_TYPE_STRING, ReadU16(Op + 2));
    case IFR_OP_STRING_REF2: {
      UINT16 Id = 0;
      Status = PopId(&Id);
      if (EFI_ERROR(Status)) {
        return Status;
      }
      CHAR16 *Text = Id != 0 ? FetchHiiString(Handle, Id, NULL) : NULL;
      if (Text != NULL) {
        FreeAndNull((VOID **)&Text);
        return PushNumber(EXPR_TYPE_STRING, Id);
      }
      Status = ExprMakeScratchString(u"", &A);
      return EFI_ERROR(Status) ? Status : PushEntry(&ValueStack, &A);
    }
    case IFR_OP_CONDITIONAL:
      // Pushed in the order condition, true value, false value.
      Status = PopEntry(&ValueStack, &A);  // false value
      if (!EFI_ERROR(Status)) {
        Status = PopEntry(&ValueStack, &B);  // true value
      }
      if (!EFI_ERROR(Status)) {
        Status = PopEntry(&ValueStack, &C);  // condition
      }
      if (EFI_ERROR(Status)) {
        return Status;
      }
      if (C.Type != EXPR_TYPE_BOOLEAN) {
        return EFI_INVALID_PARAMETER;
      }
      return PushEntry(&ValueStack, (UINT8)C.Number != 0 ? &B : &A);
    case IFR_OP_ZERO: return PushNumber(EXPR_TYPE_UINT8, 0);
    case IFR_OP_ONE: return PushNumber(EXPR_TYPE_UINT8, 1);
    case IFR_OP_ONES: return PushNumber(EXPR_TYPE_UINT64, ~(UINT64)0);
    case IFR_OP_UNDEFINED: return PushUndefined();
    case IFR_OP_LENGTH: return ExprLength(Handle);
    case IFR_OP_DUP:
      Status = PopEntry(&ValueStack, &A);
      if (!EFI_ERROR(Status)) {
        Status = PushEntry(&ValueStack, &A);
      }
      return EFI_ERROR(Status) ? Status : PushEntry(&ValueStack, &A);
    case IFR_OP_THIS:
      Status = QuestionValueOf(Context->QuestionId, Context, &A);
      return EFI_ERROR(Status) ? Status : PushEntry(&ValueStack, &A);
    case IFR_OP_SPAN: return ExprSpan(Handle, Op[2]);
    case IFR_OP_CATENATE: return ExprCatenate(Handle);
    default: *Known = FALSE; return EFI_SUCCESS;
  }
}

BOOLEAN IsExpressionStart(UINT8 Code) {
  return Code == IFR_OP_SUPPRESS_IF || Code == IFR_OP_NO_SUBMIT_IF || Code == IFR_OP_INCONSISTENT_IF ||
         Code == IFR_OP_GRAYOUT_IF || Code == IFR_OP_DISABLE_IF || Code == IFR_OP_VALUE || Code == IFR_OP_RULE;
}

// Evaluates one expression on top of what the value stack holds already (a RULE_REF keeps
// its caller's operands).
EFI_STATUS EvaluateAt(const SetupControl *Context, ExprValue *Result, UINTN *Consumed) {
  SetBytes(Result, sizeof(*Result), 0);
  Result->Type = EXPR_TYPE_UNDEFINED;
  if (Consumed != NULL) {
    *Consumed = 0;
  }
  const UINT8 *Start = (const UINT8 *)(UINTN)Context->ConditionScope;
  if (Start == NULL || GetIfrLength(Start) < 2 || !IsExpressionStart(Start[0])) {
    return EFI_SUCCESS;
  }
  ExprValue Scope;
  SetBytes(&Scope, sizeof(Scope), 0);
  Scope.Number = Start[0];
  EFI_STATUS Status = PushEntry(&ScopeStack, &Scope);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  const UINT8 *SavedCheck = ExprCheckUnderEvaluation;
  if (Start[0] == IFR_OP_INCONSISTENT_IF || Start[0] == IFR_OP_NO_SUBMIT_IF) {
    ExprCheckUnderEvaluation = Start;
  }
  EvalDepth++;
  const UINTN Base = ValueStack.Count;
  const UINT8 *Position = Start + GetIfrLength(Start);
  for (;;) {
    const UINT8 Length = GetIfrLength(Position);
    if (Length < 2) {
      break;
    }
    BOOLEAN Known = FALSE;
    Status = RunOperator(Position, Context, &Known);
    if (EFI_ERROR(Status)) {
      break;
    }
    if (!Known) {
      if (Position[0] == IFR_OP_END) {
        Position += Length;
      }
      break;
    }
    Position += Length;
  }
  EvalDepth--;
  ExprCheckUnderEvaluation = SavedCheck;
  if (Status == EXPR_ENDED_UNDEFINED) {
    // Result stays undefined; the caller's operands are left as they were.
    ValueStack.Count = Base;
    PopEntry(&ScopeStack, &Scope);
    if (Consumed != NULL) {
      *Consumed = (UINTN)(Position - Start);
    }
    return EFI_SUCCESS;
  }
  PopEntry(&ScopeStack, &Scope);
  if (Consumed != NULL) {
    *Consumed = (UINTN)(Position - Start);
  }
  if (!EFI_ERROR(Status)) {
    if (ValueStack.Count == Base) {
      Status = EFI_ACCESS_DENIED;
    } else if (ValueStack.Count > Base + 1) {
      Status = EFI_INVALID_PARAMETER;
    } else {
      PopEntry(&ValueStack, Result);
    }
  }
  if (EFI_ERROR(Status)) {
    // Leave the caller's operands as they were.
    if (ValueStack.Count > Base) {
      ValueStack.Count = Base;
    }
  }
  return Status;
}

}  // namespace

EFI_STATUS ExprPop(ExprValue *Value) { return PopEntry(&ValueStack, Value); }
EFI_STATUS ExprPush(const ExprValue *Value) { return PushEntry(&ValueStack, Value); }

BOOLEAN ExprComparisonHolds(UINT8 Code, INTN Cmp) {
  switch (Code) {
    case IFR_OP_EQUAL: return Cmp == 0;
    case IFR_OP_NOT_EQUAL: return Cmp != 0;
    case IFR_OP_GREATER_THAN: return Cmp > 0;
    case IFR_OP_GREATER_EQUAL: return Cmp >= 0;
    case IFR_OP_LESS_THAN: return Cmp < 0;
    default: return Cmp <= 0;
  }
}

EFI_STATUS ExprArithmetic(UINT8 Code, UINT64 Left, UINT64 Right, UINT64 *Out) {
  const UINT64 Right32 = Right & 0xFFFFFFFFULL;
  switch (Code) {
    case IFR_OP_BITWISE_AND: *Out = Left & Right; break;
    case IFR_OP_BITWISE_OR: *Out = Left | Right; break;
    case IFR_OP_SHIFT_LEFT: *Out = Left << (Right & 63); break;
    case IFR_OP_SHIFT_RIGHT: *Out = Left >> (Right & 63); break;
    case IFR_OP_ADD: *Out = Left + Right; break;
    case IFR_OP_SUBTRACT: *Out = Left - Right; break;
    case IFR_OP_MULTIPLY: *Out = Left * Right32; break;
    case IFR_OP_DIVIDE:
    case IFR_OP_MODULO:
      // A zero divisor fails the evaluation.
      if (Right32 == 0) {
        return EFI_INVALID_PARAMETER;
      }
      *Out = Code == IFR_OP_DIVIDE ? Left / Right32 : Left % Right32;
      break;
    default: return EFI_UNSUPPORTED;
  }
  return EFI_SUCCESS;
}

EFI_STATUS EvalIfrExpression(const SetupControl *Context, ExprValue *Result, UINTN *Consumed) {
  if (Context == NULL || Result == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  if (EvalDepth == 0) {
    ValueStack.Count = 0;
    FreeScratchStrings();
  }
  return EvaluateAt(Context, Result, Consumed);
}

EFI_STATUS CompareExprValues(const ExprValue *Left, const ExprValue *Right, EFI_HII_HANDLE HiiHandle, INTN *Result) {
  if (Left->Type > EXPR_TYPE_STRING || Right->Type > EXPR_TYPE_STRING) {
    return EFI_INVALID_PARAMETER;
  }
  const BOOLEAN LeftString = Left->Type == EXPR_TYPE_STRING;
  const BOOLEAN RightString = Right->Type == EXPR_TYPE_STRING;
  if (!LeftString && !RightString) {
    const INT64 L = (INT64)Left->Number;
    const INT64 R = (INT64)Right->Number;
    *Result = L < R ? -1 : (L > R ? 1 : 0);
    return EFI_SUCCESS;
  }
  if (LeftString != RightString) {
    return EFI_INVALID_PARAMETER;
  }
  const UINT16 LeftId = (UINT16)Left->Number;
  const UINT16 RightId = (UINT16)Right->Number;
  if (LeftId == 0 || RightId == 0) {
    return EFI_INVALID_PARAMETER;
  }
  if (LeftId == RightId && Left->Scratch == Right->Scratch) {
    *Result = 0;
    return EFI_SUCCESS;
  }
  CHAR16 *L = ExprFetchString(Left, HiiHandle);
  CHAR16 *R = ExprFetchString(Right, HiiHandle);
  EFI_STATUS Status = EFI_INVALID_PARAMETER;
  if (L != NULL && R != NULL) {
    UINTN Index = 0;
    while (L[Index] != 0 && L[Index] == R[Index]) {
      Index++;
    }
    *Result = (INTN)L[Index] - (INTN)R[Index];
    Status = EFI_SUCCESS;
  }
  FreeAndNull((VOID **)&L);
  FreeAndNull((VOID **)&R);
  return Status;
}

CHAR16 *ExprFetchString(const ExprValue *Value, EFI_HII_HANDLE HiiHandle) {
  if (Value == NULL || Value->Type != EXPR_TYPE_STRING) {
    return NULL;
  }
  const UINT16 Id = (UINT16)Value->Number;
  if (Value->Scratch) {
    if (Id == 0 || Id > ScratchCount || ScratchStrings[Id - 1] == NULL) {
      return NULL;
    }
    return WideStrDup(ScratchStrings[Id - 1]);
  }
  if (Id == 0) {
    return NULL;
  }
  return FetchHiiString(HiiHandle, Id, NULL);
}

EFI_STATUS ExprMakeScratchString(const CHAR16 *Text, ExprValue *Value) {
  if (ScratchCount >= 0xFFFF) {
    return EFI_OUT_OF_RESOURCES;
  }
  if (ScratchCount >= ScratchCapacity) {
    const UINTN NewCapacity = ScratchCapacity + 16;
    CHAR16 **Grown = (CHAR16 **)ResizePool(ScratchStrings, ScratchCapacity * sizeof(CHAR16 *),
                                           NewCapacity * sizeof(CHAR16 *));
    if (Grown == NULL) {
      return EFI_OUT_OF_RESOURCES;
    }
    ScratchStrings = Grown;
    ScratchCapacity = NewCapacity;
  }
  CHAR16 *Copy = WideStrDup(Text);
  if (Copy == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  ScratchStrings[ScratchCount++] = Copy;
  SetBytes(Value, sizeof(*Value), 0);
  Value->Type = EXPR_TYPE_STRING;
  Value->Number = ScratchCount;
  Value->Scratch = 1;
  return EFI_SUCCESS;
}

EFI_STATUS PushScopeOpcode(UINT8 Opcode) {
  ExprValue V;
  SetBytes(&V, sizeof(V), 0);
  V.Number = Opcode;
  return PushEntry(&ScopeStack, &V);
}

EFI_STATUS PopScopeOpcode(UINT8 *Opcode) {
  ExprValue V;
  EFI_STATUS Status = PopEntry(&ScopeStack, &V);
  if (!EFI_ERROR(Status) && Opcode != NULL) {
    *Opcode = (UINT8)V.Number;
  }
  return Status;
}

EFI_STATUS PushExpressionValue(const ExprValue *Value) { return PushEntry(&ValueStack, Value); }
EFI_STATUS PopExpressionValue(ExprValue *Value) { return PopEntry(&ValueStack, Value); }
VOID ResetExpressionValueStack(VOID) { ValueStack.Count = 0; }

VOID ExprResetGlobals(VOID) {
  FreeAndNull((VOID **)&ScopeStack.Entries);
  ScopeStack.Count = ScopeStack.Capacity = 0;
  FreeAndNull((VOID **)&ValueStack.Entries);
  ValueStack.Count = ValueStack.Capacity = 0;
  FreeScratchStrings();
  FreeAndNull((VOID **)&ScratchStrings);
  ScratchCapacity = 0;
  EvalDepth = 0;
  ExprCheckUnderEvaluation = NULL;
  ExprStringsResetGlobals();
}
