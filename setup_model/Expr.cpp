// The IFR expression evaluator: scratch strings, comparisons and the opcode walk.
#include "setup_model/Expr.h"

#include "efi/Guids.h"
#include "efi/IfrOpcodes.h"
#include "efi/Protocol/DevicePath.h"
#include "efi/Protocol/DevicePathToText.h"

#include "setup_model/ExprStrings_private.h"
#include "setup_model/HelperLib.h"
#include "setup_model/HiiStrings.h"
#include "setup_model/Ifr.h"
#include "setup_model/QuestionValue.h"

namespace {

// Walks the opcodes of an IFR expression over a value stack and hands back the one value left on
// it. EvalIfrExpression sets up an ExprContext and calls EvaluateAt, which feeds the opcodes after
// the opening one to RunOperator until an opcode is no operator; a rule reference calls EvaluateAt
// again on the same stack. Numbers travel inside an ExprValue, while strings travel as ids, either
// of an HII string or of a scratch string kept in this state. The scratch strings and the current
// check are shared by nested evaluations, whereas each EvalIfrExpression call has its own stack.
struct ExprState {
  // The string values made during evaluation; a value's number is its index plus one.
  CHAR16 **ScratchStrings;
  UINTN ScratchCount;
  UINTN ScratchCapacity;
  // Evaluations running; the scratch strings are dropped when the outermost one starts.
  UINTN ActiveEvaluations;
  // The check (INCONSISTENT_IF or NO_SUBMIT_IF) whose expression is being evaluated.
  const UINT8 *CheckUnderEvaluation;
};

ExprState Evaluator = {NULL, 0, 0, 0, NULL};

// Internal status of an operator that ends the evaluation with an undefined result.
const EFI_STATUS EXPR_ENDED_UNDEFINED = EFIERR(0x7E);

// Frees the texts but keeps the pointer array and its capacity, so the next evaluation fills the
// same slots again. Values that still carry a scratch number must not be used after this.
VOID FreeScratchStrings(VOID) {
  for (UINTN Index = 0; Index < Evaluator.ScratchCount; Index++) {
    FreeAndNull((VOID **)&Evaluator.ScratchStrings[Index]);
  }
  Evaluator.ScratchCount = 0;
}

// Both range tests rely on the numeric order of the EXPR_TYPE constants, so a new type must be
// placed with them in mind.
BOOLEAN IsNumber(const ExprValue *V) { return V->Type <= EXPR_TYPE_DATE; }
BOOLEAN IsUnsigned(const ExprValue *V) { return V->Type <= EXPR_TYPE_UINT64; }

// Declared ahead because RunOperator and EvaluateAt call each other for rule references.
EFI_STATUS EvaluateAt(ExprContext *Ctx, const SetupControl *Context, ExprValue *Result, UINTN *Consumed);

EFI_STATUS PushNumber(ExprContext *Ctx, UINT8 Type, UINT64 Number) {
  ExprValue V;
  // Zeroing also clears Scratch, so a string number pushed through here is taken as an HII string
  // id and not as a scratch string number.
  SetBytes(&V, sizeof(V), 0);
  V.Type = Type;
  V.Number = Number;
  return ExprPush(Ctx, &V);
}

EFI_STATUS PushBoolean(ExprContext *Ctx, BOOLEAN Value) { return PushNumber(Ctx, EXPR_TYPE_BOOLEAN, Value ? 1 : 0); }

EFI_STATUS PushUndefined(ExprContext *Ctx) { return PushNumber(Ctx, EXPR_TYPE_UNDEFINED, 0); }

// Reads a question's value for the walk; the evaluator treats it as a 64-bit number unless
// the read makes it a string.
EFI_STATUS QuestionValueOf(UINT16 QuestionId, const SetupControl *Context, ExprValue *V) {
  SetBytes(V, sizeof(*V), 0);
  V->Type = EXPR_TYPE_UINT64;
  return ReadQuestionValue(QuestionId, Context->Page, V);
}

// Pops a question or string id given on the stack: types 0 to 3 at most 0xFFFF.
EFI_STATUS PopId(ExprContext *Ctx, UINT16 *Id) {
  ExprValue V;
  EFI_STATUS Status = ExprPop(Ctx, &V);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // The range test comes before the cast: 0x10005 is refused with EFI_NOT_FOUND instead of being
  // shortened to id 5.
  if (!IsUnsigned(&V) || V.Number > 0xFFFF) {
    return EFI_NOT_FOUND;
  }
  *Id = (UINT16)V.Number;
  return EFI_SUCCESS;
}

// TRUE when the driver of the page's formset has a device path whose text is Text.
BOOLEAN FormSetDevicePathIs(const SetupPage *Page, const CHAR16 *Text) {
  if (HiiDatabaseProtocol() == NULL || gBS == NULL) {
    return FALSE;
  }
  EFI_HANDLE Driver = NULL;
  EFI_DEVICE_PATH_PROTOCOL *Path = NULL;
  EFI_DEVICE_PATH_TO_TEXT_PROTOCOL *ToText = NULL;
  // The conditions run in order and stop at the first failure: the driver handle found by the
  // first call is what the second call looks up the device path on.
  if (EFI_ERROR(HiiDatabaseProtocol()->GetPackageListHandle(HiiDatabaseProtocol(),
                                                            (EFI_HII_HANDLE)(UINTN)Page->HiiHandle, &Driver)) ||
      EFI_ERROR(gBS->HandleProtocol(Driver, &gEfiDevicePathProtocolGuid, (VOID **)&Path)) || Path == NULL ||
      EFI_ERROR(gBS->LocateProtocol(&gEfiDevicePathToTextProtocolGuid, NULL, (VOID **)&ToText)) || ToText == NULL) {
    return FALSE;
  }
  // The converted text is a pool block that belongs to the caller, so it is released on both the
  // equal and the unequal outcome.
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
  // The GUID takes 16 bytes from offset 4, so the opcode must be at least 20 bytes long to hold
  // it.
  if (Length >= 20) {
    EFI_GUID Guid;
    CopyBytes(&Guid, Op + 4, sizeof(Guid));
    static const UINT8 Zero[16] = {0};
    UINT32 Page = 0;
    // An all-zero GUID counts as none given. A GUID that names no known formset does not fail
    // either; the search goes on with the device path.
    if (BytesCompare(&Guid, Zero, sizeof(Guid)) != 0 && !EFI_ERROR(FindFirstPageOfFormSet(&Guid, &Page))) {
      return Page;
    }
  }
  const UINT16 DevicePathId = Length >= 4 ? GetIfrField16(Op, 2) : 0;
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
    // Pages with a parent are passed over so that the forms of one formset do not count as several
    // matches. Pages without a handle or marked removed have no package list to ask for a driver.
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
  // Found holds the last match, which is meaningful only when it is the single one. With matches
  // on pages 4 and 9 it would be 9, but the context's page is returned and Ambiguous makes the
  // caller stop.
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
    // For a rule control QuestionId holds the rule id. Rules without an expression are skipped,
    // and the first match on the page wins.
    if (Control->Type == ControlTypeRule && Control->QuestionId == RuleId && Control->ConditionScope != 0) {
      return Control;
    }
  }
  return NULL;
}

// One operator of the walk. *Known is FALSE for an opcode that ends the walk.
EFI_STATUS RunOperator(ExprContext *Ctx, const UINT8 *Op, const SetupControl *Context, BOOLEAN *Known) {
  const UINT8 Code = Op[0];
  const EFI_HII_HANDLE Handle = (EFI_HII_HANDLE)(UINTN)Context->HiiHandle;
  // Any opcode that is no operator (an END, a statement, a question) ends the walk.
  *Known = IfrOpcodeIs(Code, IFR_KIND_OPERATOR);
  if (!*Known) {
    return EFI_SUCCESS;
  }
  // Checked before any operand is read, so the fixed offsets used in the cases below stay inside
  // the opcode.
  if (GetIfrLength(Op) < IfrOpcodeMinLength(Code)) {
    return EFI_INVALID_PARAMETER;
  }
  BOOLEAN Common = FALSE;
  // Operators handled there set Common, and their status is final even when it is an error; only
  // the remaining ones reach the switch.
  EFI_STATUS Status = ExprRunCommonOperator(Ctx, Op, Handle, &Common);
  if (Common) {
    return Status;
  }
  ExprValue A, B, C;
  switch (Code) {
    case EFI_IFR_EQ_ID_VAL_OP:
      Status = QuestionValueOf(GetIfrField16(Op, 2), Context, &A);
      return EFI_ERROR(Status) ? Status : PushBoolean(Ctx, A.Number == GetIfrField16(Op, 4));
    case EFI_IFR_EQ_ID_ID_OP: {
      Status = QuestionValueOf(GetIfrField16(Op, 2), Context, &A);
      if (!EFI_ERROR(Status)) {
        Status = QuestionValueOf(GetIfrField16(Op, 4), Context, &B);
      }
      if (EFI_ERROR(Status)) {
        return Status;
      }
      INTN Cmp = 0;
      Status = CompareExprValues(&A, &B, Handle, &Cmp);
      return EFI_ERROR(Status) ? Status : PushBoolean(Ctx, Cmp == 0);
    }
    case EFI_IFR_EQ_ID_VAL_LIST_OP: {
      const UINT16 Count = GetIfrField16(Op, 4);
      // The count comes from the opcode itself and is checked against its length: three values
      // need 6 + 2 * 3 = 12 bytes. Without this the loop could read into the following opcodes.
      if (6 + 2 * (UINTN)Count > GetIfrLength(Op)) {
        return EFI_INVALID_PARAMETER;
      }
      Status = QuestionValueOf(GetIfrField16(Op, 2), Context, &A);
      if (EFI_ERROR(Status)) {
        return Status;
      }
      BOOLEAN Found = FALSE;
      for (UINT16 Index = 0; Index < Count && !Found; Index++) {
        Found = (UINT16)A.Number == GetIfrField16(Op, 6 + 2 * Index);
      }
      return PushBoolean(Ctx, Found);
    }
    case EFI_IFR_TO_LOWER_OP:
    case EFI_IFR_TO_UPPER_OP: return ExprChangeCase(Ctx, Handle, Code == EFI_IFR_TO_UPPER_OP);
    case EFI_IFR_VERSION_OP: return PushNumber(Ctx, EXPR_TYPE_UINT16, 0x0231);
    case EFI_IFR_MATCH_OP: return ExprMatch(Ctx, Handle);
    case EFI_IFR_BITWISE_NOT_OP:
      Status = ExprPop(Ctx, &A);
      if (EFI_ERROR(Status)) {
        return Status;
      }
      if (!IsNumber(&A)) {
        return EFI_INVALID_PARAMETER;
      }
      // The complement covers all 64 bits whatever the operand's type was: 0x0F becomes
      // 0xFFFFFFFFFFFFFFF0.
      return PushNumber(Ctx, EXPR_TYPE_UINT64, ~A.Number);
    case EFI_IFR_RULE_REF_OP: {
      // Stops rules that refer to themselves or to each other from recursing without end.
      // EvaluateAt raises the depth, and the outermost expression already counts as one level.
      if (Ctx->RuleDepth >= EXPR_RULE_DEPTH_LIMIT) {
        return EFI_INVALID_PARAMETER;
      }
      const SetupControl *Rule = FindRuleControl(GetIfrField8(Op, 2), Context);
      // A missing rule is no error: it yields an undefined operand and the walk goes on.
      if (Rule == NULL) {
        return PushUndefined(Ctx);
      }
      SetupControl RuleContext;
      CopyBytes(&RuleContext, Rule, sizeof(RuleContext));
      ExprValue Value;
      // The rule runs above the operands already on the stack and removes its own result, which is
      // then pushed for the outer expression. If an ambiguous device path ends the rule, this call
      // succeeds with an undefined value, so only the rule is cut short and not the expression
      // around it.
      Status = EvaluateAt(Ctx, &RuleContext, &Value, NULL);
      return EFI_ERROR(Status) ? Status : ExprPush(Ctx, &Value);
    }
    case EFI_IFR_QUESTION_REF1_OP:
      Status = QuestionValueOf(GetIfrField16(Op, 2), Context, &A);
      return EFI_ERROR(Status) ? Status : ExprPush(Ctx, &A);
    case EFI_IFR_QUESTION_REF2_OP:
    case EFI_IFR_QUESTION_REF3_OP: {
      UINT16 Id = 0;
      Status = PopId(Ctx, &Id);
      if (EFI_ERROR(Status)) {
        return Status;
      }
      // Same preparation as in QuestionValueOf, repeated here because the question may be on
      // another page than the context's.
      SetBytes(&A, sizeof(A), 0);
      A.Type = EXPR_TYPE_UINT64;
      BOOLEAN Ambiguous = FALSE;
      const UINT32 Page = Code == EFI_IFR_QUESTION_REF3_OP ? QuestionRef3Page(Op, Context, &Ambiguous) : Context->Page;
      if (Ambiguous) {
        // More than one formset has that device path: the evaluation ends here, undefined.
        return EXPR_ENDED_UNDEFINED;
      }
      Status = ReadQuestionValue(Id, Page, &A);
      return EFI_ERROR(Status) ? Status : ExprPush(Ctx, &A);
    }
    case EFI_IFR_TO_UINT_OP: return ExprToUint(Ctx, Handle);
    case EFI_IFR_TO_STRING_OP: return ExprToString(Ctx, Handle, GetIfrField8(Op, 2));
    case EFI_IFR_TO_BOOLEAN_OP: return ExprToBoolean(Ctx, Handle);
    case EFI_IFR_MID_OP: return ExprMid(Ctx, Handle);
    case EFI_IFR_FIND_OP: return ExprFind(Ctx, Handle, GetIfrField8(Op, 2));
    case EFI_IFR_TOKEN_OP: return ExprToken(Ctx, Handle);
    case EFI_IFR_STRING_REF1_OP: return PushNumber(Ctx, EXPR_TYPE_STRING, GetIfrField16(Op, 2));
    case EFI_IFR_STRING_REF2_OP: {
      UINT16 Id = 0;
      Status = PopId(Ctx, &Id);
      if (EFI_ERROR(Status)) {
        return Status;
      }
      // The string is fetched only to learn whether the id exists, and the copy is dropped at
      // once. An existing id is pushed as it is; otherwise a scratch string takes its place, so
      // later string operators still get a string.
      CHAR16 *Text = Id != 0 ? FetchHiiString(Handle, Id, NULL) : NULL;
      if (Text != NULL) {
        FreeAndNull((VOID **)&Text);
        return PushNumber(Ctx, EXPR_TYPE_STRING, Id);
      }
      Status = ExprMakeScratchString(u"", &A);
      return EFI_ERROR(Status) ? Status : ExprPush(Ctx, &A);
    }
    case EFI_IFR_CONDITIONAL_OP:
      // Pushed in the order condition, true value, false value.
      Status = ExprPop(Ctx, &A);  // false value
      if (!EFI_ERROR(Status)) {
        Status = ExprPop(Ctx, &B);  // true value
      }
      if (!EFI_ERROR(Status)) {
        Status = ExprPop(Ctx, &C);  // condition
      }
      if (EFI_ERROR(Status)) {
        return Status;
      }
      // Both branch values have been computed by now, so the condition only selects one of them
      // and does not skip any evaluation. A condition of another type, even a number, is refused.
      if (C.Type != EXPR_TYPE_BOOLEAN) {
        return EFI_INVALID_PARAMETER;
      }
      return ExprPush(Ctx, (UINT8)C.Number != 0 ? &B : &A);
    case EFI_IFR_UNDEFINED_OP: return PushUndefined(Ctx);
    case EFI_IFR_LENGTH_OP: return ExprLength(Ctx, Handle);
    case EFI_IFR_DUP_OP:
      // Popping first makes an empty stack fail here; the value is then pushed twice.
      Status = ExprPop(Ctx, &A);
      if (!EFI_ERROR(Status)) {
        Status = ExprPush(Ctx, &A);
      }
      return EFI_ERROR(Status) ? Status : ExprPush(Ctx, &A);
    case EFI_IFR_THIS_OP:
      Status = QuestionValueOf(Context->QuestionId, Context, &A);
      return EFI_ERROR(Status) ? Status : ExprPush(Ctx, &A);
    case EFI_IFR_SPAN_OP: return ExprSpan(Ctx, Handle, GetIfrField8(Op, 2));
    case EFI_IFR_CATENATE_OP: return ExprCatenate(Ctx, Handle);
    // An opcode classed as an operator but handled neither here nor by ExprRunCommonOperator ends
    // the walk without an error, just as a statement would.
    default: *Known = FALSE; return EFI_SUCCESS;
  }
}

// The five conditions, VALUE and RULE.
BOOLEAN IsExpressionStart(UINT8 Code) {
  return IfrOpcodeIs(Code, IFR_KIND_CONDITION) || Code == EFI_IFR_VALUE_OP || Code == EFI_IFR_RULE_OP;
}

// Evaluates one expression on top of what the value stack holds already (a RULE_REF keeps
// its caller's operands).
EFI_STATUS EvaluateAt(ExprContext *Ctx, const SetupControl *Context, ExprValue *Result, UINTN *Consumed) {
  SetBytes(Result, sizeof(*Result), 0);
  Result->Type = EXPR_TYPE_UNDEFINED;
  if (Consumed != NULL) {
    *Consumed = 0;
  }
  const UINT8 *Start = (const UINT8 *)(UINTN)Context->ConditionScope;
  // A control without a usable expression gives success with an undefined result, so callers must
  // look at the result's type as well as the status.
  if (Start == NULL || GetIfrLength(Start) < 2 || !IsExpressionStart(Start[0])) {
    return EFI_SUCCESS;
  }
  // Every path below that gets past this push must also pop the scope.
  EFI_STATUS Status = PushScopeOpcode(Ctx, Start[0]);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Saved so that the check is restored on leaving. A rule started from within a check does not
  // replace it, since only the two check opcodes set it.
  const UINT8 *SavedCheck = Evaluator.CheckUnderEvaluation;
  if (Start[0] == EFI_IFR_INCONSISTENT_IF_OP || Start[0] == EFI_IFR_NO_SUBMIT_IF_OP) {
    Evaluator.CheckUnderEvaluation = Start;
  }
  Ctx->RuleDepth++;
  // Values below Base belong to the calling expression; the result is judged by what lies above
  // it.
  const UINTN Base = Ctx->Values.Count;
  const UINT8 *Position = Start + GetIfrLength(Start);
  for (;;) {
    // A length below 2 cannot hold an opcode header, and a length of 0 would keep the walk on the
    // same spot for ever.
    const UINT8 Length = GetIfrLength(Position);
    if (Length < 2) {
      break;
    }
    BOOLEAN Known = FALSE;
    Status = RunOperator(Ctx, Position, Context, &Known);
    if (EFI_ERROR(Status)) {
      break;
    }
    if (!Known) {
      // The END belongs to the expression and is counted as consumed, while any other ending
      // opcode is left for the caller. A 2-byte opener, a 6-byte operator and a 2-byte END give 10
      // consumed bytes. After an error the count stops in front of the failing operator.
      if (Position[0] == EFI_IFR_END_OP) {
        Position += Length;
      }
      break;
    }
    Position += Length;
  }
  Ctx->RuleDepth--;
  Evaluator.CheckUnderEvaluation = SavedCheck;
  if (Status == EXPR_ENDED_UNDEFINED) {
    // Result stays undefined; the caller's operands are left as they were.
    Ctx->Values.Count = Base;
    PopScopeOpcode(Ctx, NULL);
    if (Consumed != NULL) {
      *Consumed = (UINTN)(Position - Start);
    }
    return EFI_SUCCESS;
  }
  PopScopeOpcode(Ctx, NULL);
  if (Consumed != NULL) {
    *Consumed = (UINTN)(Position - Start);
  }
  if (!EFI_ERROR(Status)) {
    // A well-formed expression leaves one value above Base. With two caller operands, a count of 2
    // means nothing was produced (EFI_ACCESS_DENIED) and 4 means operands were left over
    // (EFI_INVALID_PARAMETER).
    if (Ctx->Values.Count == Base) {
      Status = EFI_ACCESS_DENIED;
    } else if (Ctx->Values.Count > Base + 1) {
      Status = EFI_INVALID_PARAMETER;
    } else {
      ExprPop(Ctx, Result);
    }
  }
  if (EFI_ERROR(Status)) {
    // Leave the caller's operands as they were.
    if (Ctx->Values.Count > Base) {
      Ctx->Values.Count = Base;
    }
  }
  return Status;
}

}  // namespace

EFI_STATUS EvalIfrExpression(const SetupControl *Context, ExprValue *Result, UINTN *Consumed) {
  if (Context == NULL || Result == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  // Freeing at the start, and not at the end, keeps a scratch string result readable after the
  // call returns, until the next outermost evaluation begins. A nested call must not free, because
  // the outer one may still hold scratch values on its stack.
  if (Evaluator.ActiveEvaluations == 0) {
    FreeScratchStrings();
  }
  ExprContext Ctx;
  ExprContextInit(&Ctx);
  Evaluator.ActiveEvaluations++;
  const EFI_STATUS Status = EvaluateAt(&Ctx, Context, Result, Consumed);
  Evaluator.ActiveEvaluations--;
  ExprContextFree(&Ctx);
  return Status;
}

EFI_STATUS CompareExprValues(const ExprValue *Left, const ExprValue *Right, EFI_HII_HANDLE HiiHandle, INTN *Result) {
  // Types numbered above EXPR_TYPE_STRING cannot be compared. A string against a number is refused
  // further down, without any conversion.
  if (Left->Type > EXPR_TYPE_STRING || Right->Type > EXPR_TYPE_STRING) {
    return EFI_INVALID_PARAMETER;
  }
  const BOOLEAN LeftString = Left->Type == EXPR_TYPE_STRING;
  const BOOLEAN RightString = Right->Type == EXPR_TYPE_STRING;
  if (!LeftString && !RightString) {
    // Numbers are ordered as signed 64-bit values, so one with the top bit set sorts below zero.
    // Comparing instead of subtracting avoids overflow.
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
  // Equal numbers mean the same text only within the same kind: scratch string 3 and HII string 3
  // are unrelated. The shortcut saves fetching both texts.
  if (LeftId == RightId && Left->Scratch == Right->Scratch) {
    *Result = 0;
    return EFI_SUCCESS;
  }
  CHAR16 *L = ExprFetchString(Left, HiiHandle);
  CHAR16 *R = ExprFetchString(Right, HiiHandle);
  EFI_STATUS Status = EFI_INVALID_PARAMETER;
  if (L != NULL && R != NULL) {
    UINTN Index = 0;
    // Stops at the first difference or at the end of the left text. For "ab" and "abc" it stops at
    // index 2 and the result is 0 - 'c', which is negative; callers can rely on the sign only.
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

// Returns a new copy for both kinds of string, which the caller frees. Null stands for a value
// that is no string, an id of 0, or a text that cannot be found or copied.
CHAR16 *ExprFetchString(const ExprValue *Value, EFI_HII_HANDLE HiiHandle) {
  if (Value == NULL || Value->Type != EXPR_TYPE_STRING) {
    return NULL;
  }
  const UINT16 Id = (UINT16)Value->Number;
  if (Value->Scratch) {
    if (Id == 0 || Id > Evaluator.ScratchCount || Evaluator.ScratchStrings[Id - 1] == NULL) {
      return NULL;
    }
    return WideStrDup(Evaluator.ScratchStrings[Id - 1]);
  }
  if (Id == 0) {
    return NULL;
  }
  return FetchHiiString(HiiHandle, Id, NULL);
}

EFI_STATUS ExprMakeScratchString(const CHAR16 *Text, ExprValue *Value) {
  // The number is read back as 16 bits, so 0xFFFF is the highest that can be given out.
  if (Evaluator.ScratchCount >= 0xFFFF) {
    return EFI_OUT_OF_RESOURCES;
  }
  // Grows by 16 slots at a time; the first call starts from a null array with capacity 0. The
  // state is updated only after the resize succeeded, so a failure leaves the existing strings
  // usable.
  if (Evaluator.ScratchCount >= Evaluator.ScratchCapacity) {
    const UINTN NewCapacity = Evaluator.ScratchCapacity + 16;
    CHAR16 **Grown = (CHAR16 **)ResizePool(Evaluator.ScratchStrings, Evaluator.ScratchCapacity * sizeof(CHAR16 *),
                                           NewCapacity * sizeof(CHAR16 *));
    if (Grown == NULL) {
      return EFI_OUT_OF_RESOURCES;
    }
    Evaluator.ScratchStrings = Grown;
    Evaluator.ScratchCapacity = NewCapacity;
  }
  CHAR16 *Copy = WideStrDup(Text);
  if (Copy == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  // The count rises only once the copy exists, and the raised count is then the new string's
  // number: the first string sits at index 0 and gets number 1, leaving 0 to mean none.
  Evaluator.ScratchStrings[Evaluator.ScratchCount++] = Copy;
  SetBytes(Value, sizeof(*Value), 0);
  Value->Type = EXPR_TYPE_STRING;
  Value->Number = Evaluator.ScratchCount;
  Value->Scratch = 1;
  return EFI_SUCCESS;
}

VOID ExprResetGlobals(VOID) {
  // The texts go first, since they are reached through the array that the next line frees. This
  // also sets the count back to 0.
  FreeScratchStrings();
  FreeAndNull((VOID **)&Evaluator.ScratchStrings);
  Evaluator.ScratchCapacity = 0;
  Evaluator.ActiveEvaluations = 0;
  Evaluator.CheckUnderEvaluation = NULL;
  ExprStringsResetGlobals();
}

const UINT8 *ExprCheckUnderEvaluation(VOID) { return Evaluator.CheckUnderEvaluation; }

// Returns the previous check so that the caller can put it back when its own work is done, as
// EvaluateAt does with its saved copy.
const UINT8 *SetExprCheckUnderEvaluation(const UINT8 *Check) {
  const UINT8 *Outer = Evaluator.CheckUnderEvaluation;
  Evaluator.CheckUnderEvaluation = Check;
  return Outer;
}
