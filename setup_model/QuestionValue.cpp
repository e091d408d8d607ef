// Question values by question id, the storage-expression evaluator of FORM_MAP pages,
// defaults given by an expression and page default stores.
#include "setup_model/QuestionValue.h"

#include "setup_model/ControlValue.h"
#include "setup_model/ExprStrings_private.h"
#include "setup_model/HelperLib.h"
#include "setup_model/Ifr.h"
#include "setup_model/VarCache.h"

namespace {

// Both kinds take their THIS from an earlier control in the page list, so value lookups must tell
// them apart from real questions.
BOOLEAN IsCheckRecord(const SetupControl *Control) {
  return Control->Type == ControlTypeInconsistentIf || Control->Type == ControlTypeNoSubmitIf;
}

// ControlOffsets holds byte offsets from ControlBlob, so the result points into the blob itself
// and is only good while that blob stays in place. Index is not checked here; callers keep it
// below ControlCount.
SetupControl *PageControl(const SetupPage *Page, UINT32 Index) {
  return (SetupControl *)(ControlBlob + Page->ControlOffsets[Index]);
}

// The page and its handle; EFI_NOT_FOUND when the page is missing or has no handle.
EFI_STATUS PageWithHandle(UINT32 PageNumber, SetupPage **Page) {
  // The order matters: GetPageRecord has to succeed before *Page may be dereferenced for its
  // handle.
  if (ControlBlob == NULL || EFI_ERROR(GetPageRecord(PageNumber, Page)) || (*Page)->HiiHandle == 0) {
    return EFI_NOT_FOUND;
  }
  return EFI_SUCCESS;
}

// Keeps the position along with the control, because ReadCheckThis walks backwards from it to
// reach the question a check belongs to.
struct FoundControl {
  SetupControl *Control;
  SetupPage    *Page;
  UINT32        Index;  // position in Page's list
};

// Searches the page's controls first, then every page of the same formset in page order.
// RequireOpcode: only controls with an opcode count (the write); otherwise check records
// are filtered as the read needs.
BOOLEAN FindQuestion(UINT16 QuestionId, SetupPage *Home, BOOLEAN RequireOpcode, FoundControl *Found) {
  // The check under evaluation is compared as an integer because ConditionScope stores the
  // opcode's address that way; 0 means that no check is running.
  const UINT64 Check = (UINT64)(UINTN)ExprCheckUnderEvaluation();
  for (UINT32 Index = 0; Index < Home->ControlCount; Index++) {
    SetupControl *Control = PageControl(Home, Index);
    if (Control->QuestionId != QuestionId) {
      continue;
    }
    BOOLEAN Counts;
    if (RequireOpcode) {
      Counts = Control->Opcode != 0;
    } else if (Check != 0) {
      // Several checks can carry the same question id, so the scope address picks out the one
      // being evaluated.
      Counts = Control->ConditionScope == Check;
    } else {
      Counts = !IsCheckRecord(Control);
    }
    if (Counts) {
      *Found = {Control, Home, Index};
      return TRUE;
    }
  }
  // Reached only when Home gave no acceptable control. A shared HiiHandle is what ties pages to
  // one formset here, and this pass applies no condition beyond the id and, for writes, the
  // opcode.
  for (UINT32 PageNumber = 0; PageTable != NULL && PageNumber < PageTable->Count; PageNumber++) {
    SetupPage *Page = NULL;
    if (EFI_ERROR(GetPageRecord(PageNumber, &Page)) || Page->HiiHandle != Home->HiiHandle) {
      continue;
    }
    for (UINT32 Index = 0; Index < Page->ControlCount; Index++) {
      SetupControl *Control = PageControl(Page, Index);
      if (Control->QuestionId == QuestionId && (!RequireOpcode || Control->Opcode != 0)) {
        *Found = {Control, Page, Index};
        return TRUE;
      }
    }
  }
  return FALSE;
}

// The storage of a question control: variable, offset and min(width, Limit).
BOOLEAN QuestionStorage(const SetupControl *Control, UINTN Limit, UINTN *Offset, UINTN *Width) {
  const UINT8 *Op = (const UINT8 *)(UINTN)Control->Opcode;
  if (Op == NULL) {
    return FALSE;
  }
  // Limit protects the caller's buffer: a 20-byte question read with Limit 8 yields width 8. A
  // width of 0 is reported as no storage, so callers can skip the variable access.
  UINTN W = GetIfrValueWidth(Op);
  if (W > Limit) {
    W = Limit;
  }
  *Offset = GetIfrVarOffset(Op, Control->VariableIndex);
  *Width = W;
  return W != 0;
}

EFI_STATUS ReadNumber(const SetupControl *Control, ExprValue *Value) {
  UINTN Offset = 0;
  UINTN Width = 0;
  // A control without storage reads as 0 with success, so an expression using it still gets a
  // number.
  if (!QuestionStorage(Control, 8, &Offset, &Width)) {
    Value->Number = 0;
    return EFI_SUCCESS;
  }
  UINT8 Bytes[8] = {0};
  EFI_STATUS Status = GetVariableValue(Control->VariableIndex, Offset, Width, Bytes, FALSE);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  UINT64 Number = 0;
  // Assembles the little-endian bytes from the top down. The buffer starts zeroed, so bytes above
  // Width add nothing: a 2-byte value stored as 34 12 becomes 0x1234.
  for (UINTN Index = 8; Index > 0; Index--) {
    Number = (Number << 8) | Bytes[Index - 1];
  }
  Value->Number = Number;
  return EFI_SUCCESS;
}

// TRUE when the check's scope holds a THIS.
BOOLEAN CheckHoldsThis(const UINT8 *Check) {
  // Without a scope there is nothing inside the check to search. The test also guarantees that the
  // first pass raises Depth to 1, so the matching END brings it back to 0 instead of wrapping the
  // unsigned counter.
  if (Check == NULL || !IfrHasScope(Check)) {
    return FALSE;
  }
  UINTN Depth = 0;
  const UINT8 *Op = Check;
  do {
    const UINT8 Length = GetIfrLength(Op);
    // A length below 2 cannot hold an opcode header, and a length of 0 would keep the walk on the
    // same spot forever.
    if (Length < 2) {
      return FALSE;
    }
    // Nested scopes are searched too, since only the check's own opcode is excluded.
    if (Op != Check && Op[0] == EFI_IFR_THIS_OP) {
      return TRUE;
    }
    if (Op[0] == EFI_IFR_END_OP) {
      Depth--;
    } else if (IfrHasScope(Op)) {
      Depth++;
    }
    Op += Length;
  } while (Depth > 0);
  return FALSE;
}

// THIS of a check record: the question before it in its page's list.
EFI_STATUS ReadCheckThis(const FoundControl *Found, ExprValue *Value) {
  if (!CheckHoldsThis((const UINT8 *)(UINTN)Found->Control->ConditionScope)) {
    return EFI_UNSUPPORTED;
  }
  const SetupControl *Question = NULL;
  // Steps over neighbouring checks, since one question may be followed by several. With the list
  // question, check, check and Index 2, position 1 is skipped and position 0 is taken. Index - 1
  // cannot wrap because the loop stops at 0.
  for (UINT32 Index = Found->Index; Index > 0; Index--) {
    const SetupControl *Candidate = PageControl(Found->Page, Index - 1);
    if (!IsCheckRecord(Candidate)) {
      Question = Candidate;
      break;
    }
  }
  if (Question == NULL) {
    return EFI_UNSUPPORTED;
  }
  if (Question->Type != ControlTypeString) {
    return ReadNumber(Question, Value);
  }
  UINTN Offset = 0;
  UINTN Width = 0;
  // Strings need their full width, so the limit is 0xFFFF here and not the 8 bytes used for
  // numbers.
  if (!QuestionStorage(Question, 0xFFFF, &Offset, &Width)) {
    return EFI_NOT_STARTED;
  }
  // The extra zeroed CHAR16 ends the text even when the stored string fills its whole field
  // without a terminator.
  CHAR16 *Text = (CHAR16 *)PoolAllocZeroed(Width + sizeof(CHAR16));
  if (Text == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_STATUS Status = GetVariableValue(Question->VariableIndex, Offset, Width, Text, FALSE);
  if (!EFI_ERROR(Status)) {
    // Only the first character decides emptiness. The separate status lets a caller tell an empty
    // string from a failed read.
    Status = Text[0] == 0 ? EFI_NOT_STARTED : ExprMakeScratchString(Text, Value);
  }
  FreeAndNull((VOID **)&Text);
  return Status;
}

// The width of a GET/SET VarStoreType.
UINTN StoreTypeWidth(UINT8 Type) {
  // No type gives more than 8 bytes, which is what lets GET and SET work with a fixed 8-byte
  // buffer.
  switch (Type) {
    case 0: return 1;
    case 1: return 2;
    case 2: return 4;
    case 3: return 8;
    case 4: return 1;
    case 5: return 3;
    case 6: return 4;
    default: return 8;
  }
}

UINT64 ReadLE(const UINT8 *P, UINTN Width) {
  UINT64 V = 0;
  // Starts at the highest byte so that the shifts leave P[0] in the low bits. Callers pass at most
  // 8 as Width; bytes are read one at a time, so P needs no alignment.
  for (UINTN Index = Width; Index > 0; Index--) {
    V = (V << 8) | P[Index - 1];
  }
  return V;
}

VOID WriteLE(UINT8 *P, UINTN Width, UINT64 V) {
  for (UINTN Index = 0; Index < Width; Index++) {
    // Shifting a 64-bit value by 64 or more is undefined in C++, so bytes from the ninth on are
    // set to 0 directly. Width 10 with V 0x1234 gives 34 12 and then eight zeros.
    P[Index] = Index < 8 ? (UINT8)(V >> (8 * Index)) : 0;
  }
}

ExprValue MakeValue(UINT8 Type, UINT64 Number) {
  ExprValue V;
  // Clears the whole value first, so fields other than Type and Number never carry stack garbage
  // into a comparison or onto the expression stack.
  SetBytes(&V, sizeof(V), 0);
  V.Type = Type;
  V.Number = Number;
  return V;
}

// A single constant opcode of a MAP pair.
ExprValue ConstantOf(const UINT8 *Op) {
  // Each operand follows a 2-byte header, so the minimum length is 2 plus the operand size, for
  // example 6 for a 4-byte constant. A shorter opcode, or one that is not a constant, gives type 9
  // instead of reading past its end.
  const UINT8 Length = GetIfrLength(Op);
  switch (Op[0]) {
    case EFI_IFR_UINT8_OP: return Length >= 3 ? MakeValue(EXPR_TYPE_UINT8, Op[2]) : MakeValue(9, 0);
    case EFI_IFR_UINT16_OP: return Length >= 4 ? MakeValue(EXPR_TYPE_UINT16, ReadLE(Op + 2, 2)) : MakeValue(9, 0);
    case EFI_IFR_UINT32_OP: return Length >= 6 ? MakeValue(EXPR_TYPE_UINT32, ReadLE(Op + 2, 4)) : MakeValue(9, 0);
    case EFI_IFR_UINT64_OP: return Length >= 10 ? MakeValue(EXPR_TYPE_UINT64, ReadLE(Op + 2, 8)) : MakeValue(9, 0);
    case EFI_IFR_STRING_REF1_OP:
      return Length >= 4 ? MakeValue(EXPR_TYPE_STRING, ReadLE(Op + 2, 2)) : MakeValue(9, 0);
    case EFI_IFR_TRUE_OP: return MakeValue(EXPR_TYPE_BOOLEAN, 1);
    case EFI_IFR_FALSE_OP: return MakeValue(EXPR_TYPE_BOOLEAN, 0);
    case EFI_IFR_ZERO_OP: return MakeValue(EXPR_TYPE_UINT8, 0);
    case EFI_IFR_ONE_OP: return MakeValue(EXPR_TYPE_UINT8, 1);
    case EFI_IFR_ONES_OP: return MakeValue(EXPR_TYPE_UINT64, ~(UINT64)0);
    default: return MakeValue(9, 0);
  }
}

// MAP at Op: pops the input and pushes the mapped value. *Next is behind the MAP's END.
EFI_STATUS RunMap(ExprContext *Ctx, const UINT8 *Op, const SetupControl *Context, const UINT8 **Next) {
  // The input must already be on the stack, so a MAP with nothing before it fails at this pop.
  ExprValue Input;
  EFI_STATUS Status = ExprPop(Ctx, &Input);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  const EFI_HII_HANDLE Handle = (EFI_HII_HANDLE)(UINTN)Context->HiiHandle;
  ExprValue Out = MakeValue(EXPR_TYPE_STORAGE_UNDEFINED, 0);
  BOOLEAN Matched = FALSE;
  const UINT8 *P = Op + GetIfrLength(Op);
  // A MAP without a scope has no pairs: it pushes an undefined value and *Next is directly behind
  // its opcode.
  if (IfrHasScope(Op)) {
    for (;;) {
      const UINT8 Length = GetIfrLength(P);
      if (Length < 2) {
        return EFI_INVALID_PARAMETER;
      }
      if (P[0] == EFI_IFR_END_OP) {
        P += Length;
        break;
      }
      // The scope is read as pairs of a match constant and a result constant. An END in second
      // place means an odd count, and a scoped opcode would be an expression that this step-by-two
      // walk cannot skip, so both are refused.
      const UINT8 *Second = P + Length;
      const UINT8 SecondLength = GetIfrLength(Second);
      if (SecondLength < 2 || Second[0] == EFI_IFR_END_OP || IfrHasScope(P) || IfrHasScope(Second)) {
        return EFI_INVALID_PARAMETER;
      }
      const ExprValue Match = ConstantOf(P);
      // The first matching pair wins. With input 2 and pairs 1 to 10, 2 to 20 and 2 to 30 the
      // output is 20; the later pair is still walked, because *Next depends on finding the END.
      if (!Matched) {
        // Starts as unequal, and the status is tested before Cmp, so values that cannot be
        // compared count as no match and do not fail the MAP.
        INTN Cmp = 1;
        if (!EFI_ERROR(CompareExprValues(&Input, &Match, Handle, &Cmp)) && Cmp == 0) {
          Out = ConstantOf(Second);
          Matched = TRUE;
        } else {
          Out = Match;
        }
      }
      P = Second + SecondLength;
    }
  }
  *Next = P;
  return ExprPush(Ctx, &Out);
}

// GET and SET storage: variable index, offset and width.
EFI_STATUS StorageOf(const UINT8 *Op, const SetupControl *Context, UINT32 *Index, UINTN *Offset, UINTN *Width) {
  // The store id is at bytes 2 and 3, the offset at bytes 4 and 5 and the type at byte 6, so fewer
  // than 7 bytes would put the reads below outside the opcode.
  if (GetIfrLength(Op) < 7) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_STATUS Status = FindVariableByStoreId((UINT32)ReadLE(Op + 2, 2), Context, Index);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  *Offset = (UINTN)ReadLE(Op + 4, 2);
  *Width = StoreTypeWidth(Op[6]);
  return EFI_SUCCESS;
}

}  // namespace

EFI_STATUS ReadQuestionValue(UINT16 QuestionId, UINT32 PageNumber, ExprValue *Value) {
  SetupPage *Home = NULL;
  EFI_STATUS Status = PageWithHandle(PageNumber, &Home);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  FoundControl Found = {NULL, NULL, 0};
  if (!FindQuestion(QuestionId, Home, FALSE, &Found)) {
    return EFI_SUCCESS;
  }
  // An opcode gives the control storage of its own, so it is read directly. Only a check record
  // without one falls through to THIS, and other controls without one leave the caller's value
  // untouched.
  if (Found.Control->Opcode != 0) {
    return ReadNumber(Found.Control, Value);
  }
  if (IsCheckRecord(Found.Control)) {
    return ReadCheckThis(&Found, Value);
  }
  return EFI_SUCCESS;
}

EFI_STATUS WriteQuestionValue(UINT16 QuestionId, UINT32 PageNumber, const ExprValue *Value) {
  SetupPage *Home = NULL;
  EFI_STATUS Status = PageWithHandle(PageNumber, &Home);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  FoundControl Found = {NULL, NULL, 0};
  if (!FindQuestion(QuestionId, Home, TRUE, &Found)) {
    return EFI_SUCCESS;
  }
  UINTN Offset = 0;
  UINTN Width = 0;
  if (!QuestionStorage(Found.Control, 8, &Offset, &Width)) {
    return EFI_SUCCESS;
  }
  UINT8 Bytes[8];
  // All 8 bytes are laid out low byte first and only Width of them are passed on, so a value too
  // large for the question loses its high bytes: 0x1FF written to a 1-byte question stores FF.
  WriteLE(Bytes, 8, Value->Number);
  return SetVariableValue(Found.Control->VariableIndex, Offset, Width, Bytes);
}

// The walk of EvalQuestionExpression on its context's stacks.
EFI_STATUS RunStorageExpression(ExprContext *Ctx, const UINT8 *Opcode, const SetupControl *Context,
                                ExprValue *Result) {
  const EFI_HII_HANDLE Handle = (EFI_HII_HANDLE)(UINTN)Context->HiiHandle;
  EFI_STATUS Status = EFI_SUCCESS;
  // Counts open scopes. An opcode without a scope leaves it at 0 and the walk ends after one step;
  // a scoped opcode raises it to 1 and the walk runs to the matching END.
  UINTN Depth = 0;
  const UINT8 *Op = Opcode;
  do {
    const UINT8 Length = GetIfrLength(Op);
    if (Length < 2) {
      Status = EFI_INVALID_PARAMETER;
      break;
    }
    // The default successor is the next opcode in the stream; only MAP moves it further, because
    // it consumes its pairs itself.
    const UINT8 *Next = Op + Length;
    BOOLEAN Common = FALSE;
    Status = ExprRunCommonOperator(Ctx, Op, Handle, &Common);
    // The operators the core does not share with the condition evaluator.
    if (!Common) {
      ExprValue A, B, C;
      switch (Op[0]) {
        case EFI_IFR_MAP_OP:
          Status = RunMap(Ctx, Op, Context, &Next);
          // The MAP's scope was consumed with it.
          Op = Next;
          if (EFI_ERROR(Status)) {
            break;
          }
          // In a do-while, continue goes to the Depth test. This skips the scope counting below,
          // which would otherwise look at the opcode behind the MAP and count it twice, and it
          // ends the walk when the MAP was the whole expression.
          continue;
        case EFI_IFR_GET_OP:
        case EFI_IFR_SET_OP: {
          UINT32 Index = 0;
          UINTN Offset = 0;
          UINTN Width = 0;
          Status = StorageOf(Op, Context, &Index, &Offset, &Width);
          UINT8 Bytes[8] = {0};
          if (!EFI_ERROR(Status) && Op[0] == EFI_IFR_GET_OP) {
            Status = GetVariableValue(Index, Offset, Width, Bytes, FALSE);
            if (!EFI_ERROR(Status)) {
              // The store type doubles as the value's type where the two numberings agree, up to
              // EXPR_TYPE_DATE; a larger type is handled as a plain 64-bit number.
              C = MakeValue(Op[6] <= EXPR_TYPE_DATE ? Op[6] : EXPR_TYPE_UINT64, ReadLE(Bytes, Width));
              Status = ExprPush(Ctx, &C);
            }
          } else if (!EFI_ERROR(Status)) {
            Status = ExprPop(Ctx, &A);
            // An undefined value is not stored, so the variable keeps its contents. It still goes
            // back on the stack below, as a written value does, so the result of a SET is the
            // value it was given.
            if (!EFI_ERROR(Status) && A.Type != EXPR_TYPE_STORAGE_UNDEFINED) {
              WriteLE(Bytes, Width, A.Number);
              Status = SetVariableValue(Index, Offset, Width, Bytes);
            }
            if (!EFI_ERROR(Status)) {
              Status = ExprPush(Ctx, &A);
            }
          }
          break;
        }
        case EFI_IFR_CONDITIONAL_OP:
          // Pushed in the order condition, true value, false value.
          Status = ExprPop(Ctx, &A);
          if (!EFI_ERROR(Status)) {
            Status = ExprPop(Ctx, &B);
          }
          if (!EFI_ERROR(Status)) {
            Status = ExprPop(Ctx, &C);
          }
          if (!EFI_ERROR(Status) && C.Type != EXPR_TYPE_BOOLEAN) {
            Status = EFI_INVALID_PARAMETER;
          }
          if (!EFI_ERROR(Status)) {
            // Only the low byte of the condition is tested. The stack returns the operands in
            // reverse, so B is the true value and A the false one.
            Status = ExprPush(Ctx, (UINT8)C.Number != 0 ? &B : &A);
          }
          break;
        case EFI_IFR_THIS_OP:
          // Preset to 0 because ReadQuestionValue succeeds without touching the value when it
          // finds no such question; THIS then pushes 0.
          A = MakeValue(EXPR_TYPE_UINT64, 0);
          Status = ReadQuestionValue(Context->QuestionId, Context->Page, &A);
          if (!EFI_ERROR(Status)) {
            Status = ExprPush(Ctx, &A);
          }
          break;
        // Ends the whole evaluation, whatever is on the stack. The caller set *Result to the
        // undefined type beforehand, and that is what remains.
        case EFI_IFR_UNDEFINED_OP: return EFI_SUCCESS;
        default: break;
      }
    }
    if (EFI_ERROR(Status)) {
      break;
    }
    if (Op[0] == EFI_IFR_END_OP) {
      // The guard keeps a lone END from wrapping the unsigned counter and sending the walk past
      // the expression.
      if (Depth > 0) {
        Depth--;
      }
    } else if (IfrHasScope(Op)) {
      Depth++;
    }
    Op = Next;
  } while (Depth > 0);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // An expression that leaves the stack empty is not an error; it has an undefined result.
  if (EFI_ERROR(ExprPop(Ctx, Result))) {
    *Result = MakeValue(EXPR_TYPE_STORAGE_UNDEFINED, 0);
  }
  return EFI_SUCCESS;
}

EFI_STATUS EvalQuestionExpression(const UINT8 *Opcode, const SetupControl *Context, ExprValue *Result) {
  *Result = MakeValue(EXPR_TYPE_STORAGE_UNDEFINED, 0);
  // *Result is set before this test, so even a rejected call leaves a defined value behind.
  if (Opcode == NULL || Context == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  ExprContext Ctx;
  ExprContextInit(&Ctx);
  // The walk is a separate function so that its early returns still come back here, where the
  // context's stacks are released on success and failure alike.
  const EFI_STATUS Status = RunStorageExpression(&Ctx, Opcode, Context, Result);
  ExprContextFree(&Ctx);
  return Status;
}

// The VALUE of the DEFAULT at P when that DEFAULT is given by an expression of the class
// (DEFAULT_EXPRESSION_ANY_CLASS: any), else NULL.
static const UINT8 *DefaultExpressionValue(const UINT8 *P, UINT32 DefaultClass) {
  if (P[0] != EFI_IFR_DEFAULT_OP || !IfrHasScope(P) || GetIfrLength(P) < EFI_IFR_DEFAULT_FIXED_SIZE) {
    return NULL;
  }
  // Bytes 2 and 3 of a DEFAULT hold its default id.
  if (DefaultClass != DEFAULT_EXPRESSION_ANY_CLASS && ReadLE(P + 2, 2) != DefaultClass) {
    return NULL;
  }
  // The VALUE must be the first opcode inside the DEFAULT's scope; anything else there makes the
  // DEFAULT count as not given by an expression.
  const UINT8 *ValueOp = P + GetIfrLength(P);
  return GetIfrLength(ValueOp) >= 2 && ValueOp[0] == EFI_IFR_VALUE_OP ? ValueOp : NULL;
}

UINT16 EvaluateDefaultExpression(const SetupControl *Control, UINT8 *Buffer, UINTN BufferSize, UINT32 DefaultClass) {
  const UINT8 *Op = Control != NULL ? (const UINT8 *)(UINTN)Control->Opcode : NULL;
  if (Op == NULL || Buffer == NULL || !IfrHasScope(Op)) {
    return 0;
  }
  // The question's scope, opcode by opcode, to its first DEFAULT given by an expression: a
  // question may give a constant DEFAULT of one class before the expression of another.
  const UINT8 *ValueOp = NULL;
  UINTN Depth = 0;
  const UINT8 *P = Op;
  do {
    const UINT8 Length = GetIfrLength(P);
    if (Length < 2) {
      return 0;
    }
    // P != Op keeps the question's own opcode out of the test. The search stops at the first hit,
    // so later DEFAULTs are not looked at.
    if (P != Op && (ValueOp = DefaultExpressionValue(P, DefaultClass)) != NULL) {
      break;
    }
    if (P[0] == EFI_IFR_END_OP) {
      Depth--;
    } else if (IfrHasScope(P)) {
      Depth++;
    }
    P += Length;
  } while (Depth > 0);
  if (ValueOp == NULL) {
    return 0;
  }
  SetupControl Context;
  // Works on a copy so that ConditionScope can point the evaluator at the VALUE opcode while the
  // shared control record keeps its own condition.
  CopyBytes(&Context, Control, sizeof(Context));
  Context.ConditionScope = (UINT64)(UINTN)ValueOp;
  ExprValue Result;
  if (EFI_ERROR(EvalIfrExpression(&Context, &Result, NULL)) || Result.Type == EXPR_TYPE_UNDEFINED) {
    return 0;
  }
  UINTN Width = GetControlStorageWidth(Control);
  if (Width > BufferSize) {
    Width = BufferSize;
  }
  // The width is returned as a UINT16, so a larger one would be cut to a wrong count.
  if (Width > 0xFFFF) {
    Width = 0xFFFF;
  }
  // Cleared up front so that a short string is padded with zeros. From here on a failure returns 0
  // with the buffer already wiped, so callers must not rely on its old contents.
  SetBytes(Buffer, Width, 0);
  if (Result.Type == EXPR_TYPE_STRING) {
    CHAR16 *Text = ExprFetchString(&Result, (EFI_HII_HANDLE)(UINTN)Control->HiiHandle);
    if (Text == NULL) {
      return 0;
    }
    const UINTN Bytes = WideStrLen(Text) * sizeof(CHAR16);
    // WideStrLen leaves out the terminator. Three characters in a 10-byte field copy 6 bytes and
    // the other 4 stay 0; a text that fills the field is cut at Width and has no terminator.
    CopyBytes(Buffer, Text, Bytes < Width ? Bytes : Width);
    FreeAndNull((VOID **)&Text);
  } else if (Result.Type == EXPR_TYPE_BOOLEAN) {
    // Normalises to exactly 1 or 0, judged by the low byte, so a checkbox field does not receive
    // another nonzero number.
    WriteLE(Buffer, Width, (UINT8)Result.Number != 0 ? 1 : 0);
  } else {
    WriteLE(Buffer, Width, Result.Number);
  }
  return (UINT16)Width;
}

UINT8 *EvaluateDefaultExpressionValue(const SetupControl *Control, UINT32 DefaultClass, UINT16 *Written) {
  *Written = 0;
  const UINTN Width = Control != NULL ? GetControlStorageWidth(Control) : 0;
  // An oversized field is refused here, whereas EvaluateDefaultExpression would shorten it to
  // 0xFFFF bytes.
  if (Width == 0 || Width > 0xFFFF) {
    return NULL;
  }
  UINT8 *Value = (UINT8 *)PoolAllocZeroed(Width);
  if (Value == NULL) {
    return NULL;
  }
  *Written = EvaluateDefaultExpression(Control, Value, Width, DefaultClass);
  if (*Written == 0) {
    // FreeAndNull also clears Value, so the return below hands back NULL and the caller has
    // nothing to free.
    FreeAndNull((VOID **)&Value);
  }
  return Value;
}

EFI_STATUS ApplyPageDefaultStore(const SetupControl *Control, UINT16 DefaultId) {
  SetupPage *Page = NULL;
  // Control only serves to name the page; the loop below covers the page's whole list, not just
  // this control.
  if (Control == NULL || EFI_ERROR(PageWithHandle(Control->Page, &Page))) {
    return EFI_UNSUPPORTED;
  }
  EFI_STATUS Status = EFI_SUCCESS;
  for (UINT32 Index = 0; Index < Page->ControlCount; Index++) {
    SetupControl *K = PageControl(Page, Index);
    UINTN Offset = 0;
    UINTN Width = 0;
    if (!QuestionStorage(K, 0xFFFF, &Offset, &Width)) {
      // Controls without an opcode or with zero width have nothing to store, so they are passed
      // over without changing Status.
      continue;
    }
    const UINTN StorageWidth = GetControlStorageWidth(K);
    // The smaller of the opcode's width and the control's storage width is used, so a write stays
    // within both.
    if (StorageWidth != 0 && StorageWidth < Width) {
      Width = StorageWidth;
    }
    for (UINT32 Extra = 0; Extra < K->ExtraDefaultCount; Extra++) {
      const UINT8 *Entry = ControlExtraDefault(K, Extra);
      if (ReadLE(Entry, 2) == DefaultId) {
        // An entry is a 2-byte default id followed by DefaultWidth value bytes. Taking the smaller
        // width keeps the copy inside the entry: a width of 8 with DefaultWidth 2 writes 2 bytes.
        const UINTN EntryWidth = Width < K->DefaultWidth ? Width : K->DefaultWidth;
        Status = SetVariableValue(K->VariableIndex, Offset, EntryWidth, Entry + 2);
      }
    }
    // Expression defaults come after the fixed entries, so where a control has both, the evaluated
    // value is the one that remains.
    if ((K->Flags & CONTROL_FLAG_DEFAULT_EXPRESSION) == 0) {
      continue;
    }
    UINT8 *Value = (UINT8 *)PoolAllocZeroed(Width);
    if (Value == NULL) {
      Status = EFI_OUT_OF_RESOURCES;
      // One failed allocation does not stop the page; the remaining controls are still handled,
      // and a later write replaces this status.
      continue;
    }
    const UINT16 Written = EvaluateDefaultExpression(K, Value, Width);
    if (Written != 0) {
      Status = SetVariableValue(K->VariableIndex, Offset, Written, Value);
      if (DefaultId == 1 && K->VariableIndex < VarCacheArrayCount(StdDefaultValues)) {
        VarCacheEntry *Entry = &StdDefaultValues[K->VariableIndex];
        // Offset is compared first so that Size - Offset cannot wrap. With Size 16 and Offset 12,
        // 4 bytes are copied and 5 would be rejected.
        if (Entry->Data != NULL && Offset <= Entry->Size && Written <= Entry->Size - Offset) {
          CopyBytes((UINT8 *)Entry->Data + Offset, Value, Written);
        }
      }
    }
    FreeAndNull((VOID **)&Value);
  }
  return Status;
}
