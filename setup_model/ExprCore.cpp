// The evaluation context's stacks and the operators both expression evaluators share.
#include "efi/IfrOpcodes.h"

#include "setup_model/ExprStrings_private.h"
#include "setup_model/HelperLib.h"
#include "setup_model/Ifr.h"

namespace {

// Keeps the growable value and scope stacks of one evaluation and runs the opcodes that need
// nothing beyond those stacks and, for string comparison, a formset handle. ExprContextInit must
// run before the first push and ExprContextFree at the end, because the stacks grow on demand from
// a zeroed context. ExprRunCommonOperator pops its operands from the value stack, checks their
// types and pushes one result, or reports through Handled that the opcode is for its caller to
// run. Errors from the stack helpers pass up unchanged, and operands popped before a failure are
// not put back.
const UINTN StackGrowth = 100;

EFI_STATUS GrowStack(ExprStack *Stack) {
  if (Stack->Count >= EXPR_STACK_LIMIT) {
    return EFI_OUT_OF_RESOURCES;
  }
  // A growth step is 100 entries beyond Count, cut at the limit: at 4000 entries the next capacity
  // would be 4100 and becomes 4096.
  UINTN NewCapacity = Stack->Count + StackGrowth;
  if (NewCapacity > EXPR_STACK_LIMIT) {
    NewCapacity = EXPR_STACK_LIMIT;
  }
  ExprValue *Grown = (ExprValue *)ResizePool(Stack->Entries, Stack->Capacity * sizeof(ExprValue),
                                             NewCapacity * sizeof(ExprValue));
  if (Grown == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  // Entries and Capacity change together, and only after the allocation succeeded, so Capacity
  // never claims more room than Entries has.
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
  // The record is copied, so callers can push the address of a local variable.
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

VOID FreeStack(ExprStack *Stack) {
  FreeAndNull((VOID **)&Stack->Entries);
  // Zero counts beside the null pointer make the next push allocate again instead of writing
  // through a stale capacity.
  Stack->Count = Stack->Capacity = 0;
}

ExprValue MakeValue(UINT8 Type, UINT64 Number) {
  ExprValue V;
  // Clearing the whole record also sets Scratch to 0, so no stray byte can mark the value as a
  // scratch string.
  SetBytes(&V, sizeof(V), 0);
  V.Type = Type;
  V.Number = Number;
  return V;
}

// Assembles a little-endian number of Width bytes, starting at the highest one: the bytes 34 12
// give 0x12, then 0x1234. Reading single bytes keeps it independent of the operand's alignment.
UINT64 ReadUN(const UINT8 *P, UINTN Width) {
  UINT64 V = 0;
  for (UINTN Index = Width; Index > 0; Index--) {
    V = (V << 8) | P[Index - 1];
  }
  return V;
}

// Looks only at the sign of Cmp, since comparing two strings can yield a difference other than -1
// or 1. The default branch serves LESS_EQUAL, the one remaining opcode its caller passes.
BOOLEAN ComparisonHolds(UINT8 Code, INTN Cmp) {
  switch (Code) {
    case EFI_IFR_EQUAL_OP: return Cmp == 0;
    case EFI_IFR_NOT_EQUAL_OP: return Cmp != 0;
    case EFI_IFR_GREATER_THAN_OP: return Cmp > 0;
    case EFI_IFR_GREATER_EQUAL_OP: return Cmp >= 0;
    case EFI_IFR_LESS_THAN_OP: return Cmp < 0;
    default: return Cmp <= 0;
  }
}

// The 64-bit arithmetic and bitwise operators; a zero divisor: EFI_INVALID_PARAMETER.
EFI_STATUS Arithmetic(UINT8 Code, UINT64 Left, UINT64 Right, UINT64 *Out) {
  // Multiply, divide and modulo use only the low 32 bits of the right operand, so the zero test is
  // made on this masked value.
  const UINT64 Right32 = Right & 0xFFFFFFFFULL;
  switch (Code) {
    case EFI_IFR_BITWISE_AND_OP: *Out = Left & Right; break;
    case EFI_IFR_BITWISE_OR_OP: *Out = Left | Right; break;
    // The mask keeps the count within 0 to 63, as C++ leaves a shift of a 64-bit value by 64 or
    // more undefined. A count of 65 shifts by 1.
    case EFI_IFR_SHIFT_LEFT_OP: *Out = Left << (Right & 63); break;
    case EFI_IFR_SHIFT_RIGHT_OP: *Out = Left >> (Right & 63); break;
    case EFI_IFR_ADD_OP: *Out = Left + Right; break;
    case EFI_IFR_SUBTRACT_OP: *Out = Left - Right; break;
    case EFI_IFR_MULTIPLY_OP: *Out = Left * Right32; break;
    case EFI_IFR_DIVIDE_OP:
    case EFI_IFR_MODULO_OP:
      // A zero divisor fails the evaluation.
      if (Right32 == 0) {
        return EFI_INVALID_PARAMETER;
      }
      *Out = Code == EFI_IFR_DIVIDE_OP ? Left / Right32 : Left % Right32;
      break;
    default: return EFI_UNSUPPORTED;
  }
  return EFI_SUCCESS;
}

// The constant an operand-less constant opcode pushes; FALSE for any other opcode. The
// opcode is as long as its row of the opcode table asks.
BOOLEAN ConstantOf(const UINT8 *Op, ExprValue *Value) {
  switch (Op[0]) {
    case EFI_IFR_UINT8_OP: *Value = MakeValue(EXPR_TYPE_UINT8, Op[2]); return TRUE;
    case EFI_IFR_UINT16_OP: *Value = MakeValue(EXPR_TYPE_UINT16, ReadUN(Op + 2, 2)); return TRUE;
    case EFI_IFR_UINT32_OP: *Value = MakeValue(EXPR_TYPE_UINT32, ReadUN(Op + 2, 4)); return TRUE;
    case EFI_IFR_UINT64_OP: *Value = MakeValue(EXPR_TYPE_UINT64, ReadUN(Op + 2, 8)); return TRUE;
    case EFI_IFR_TRUE_OP: *Value = MakeValue(EXPR_TYPE_BOOLEAN, 1); return TRUE;
    case EFI_IFR_FALSE_OP: *Value = MakeValue(EXPR_TYPE_BOOLEAN, 0); return TRUE;
    case EFI_IFR_ZERO_OP: *Value = MakeValue(EXPR_TYPE_UINT8, 0); return TRUE;
    case EFI_IFR_ONE_OP: *Value = MakeValue(EXPR_TYPE_UINT8, 1); return TRUE;
    // All 64 bits are set, which the signed comparison in CompareExprValues reads as -1.
    case EFI_IFR_ONES_OP: *Value = MakeValue(EXPR_TYPE_UINT64, ~(UINT64)0); return TRUE;
    default: return FALSE;
  }
}

// Pops the right operand, then the left one.
EFI_STATUS PopOperands(ExprContext *Ctx, ExprValue *Left, ExprValue *Right) {
  // The operand pushed last is on top. For 5, 3, SUBTRACT the first pop gives 3 as Right and the
  // second 5 as Left, so the result is 2.
  EFI_STATUS Status = ExprPop(Ctx, Right);
  return EFI_ERROR(Status) ? Status : ExprPop(Ctx, Left);
}

}  // namespace

VOID ExprContextInit(ExprContext *Ctx) { SetBytes(Ctx, sizeof(*Ctx), 0); }

VOID ExprContextFree(ExprContext *Ctx) {
  FreeStack(&Ctx->Scopes);
  FreeStack(&Ctx->Values);
  Ctx->RuleDepth = 0;
}

EFI_STATUS ExprPop(ExprContext *Ctx, ExprValue *Value) { return PopEntry(&Ctx->Values, Value); }
EFI_STATUS ExprPush(ExprContext *Ctx, const ExprValue *Value) { return PushEntry(&Ctx->Values, Value); }

// The opcode travels in the Number of an ordinary record, so scopes share the push, pop and limit
// code of the value stack.
EFI_STATUS PushScopeOpcode(ExprContext *Ctx, UINT8 Opcode) {
  const ExprValue V = MakeValue(0, Opcode);
  return PushEntry(&Ctx->Scopes, &V);
}

EFI_STATUS PopScopeOpcode(ExprContext *Ctx, UINT8 *Opcode) {
  ExprValue V;
  EFI_STATUS Status = PopEntry(&Ctx->Scopes, &V);
  // Opcode may be null when the caller only wants to drop the scope.
  if (!EFI_ERROR(Status) && Opcode != NULL) {
    *Opcode = (UINT8)V.Number;
  }
  return Status;
}

// Handled stays TRUE when an operator fails. The caller needs both outputs, because EFI_SUCCESS
// with Handled FALSE means that nothing was run.
EFI_STATUS ExprRunCommonOperator(ExprContext *Ctx, const UINT8 *Op, EFI_HII_HANDLE Handle, BOOLEAN *Handled) {
  const UINT8 Code = Op[0];
  *Handled = TRUE;
  ExprValue A, B, C;
  EFI_STATUS Status = EFI_SUCCESS;
  switch (Code) {
    case EFI_IFR_EQUAL_OP:
    case EFI_IFR_NOT_EQUAL_OP:
    case EFI_IFR_GREATER_THAN_OP:
    case EFI_IFR_GREATER_EQUAL_OP:
    case EFI_IFR_LESS_THAN_OP:
    case EFI_IFR_LESS_EQUAL_OP: {
      INTN Cmp = 0;
      Status = PopOperands(Ctx, &A, &B);
      if (!EFI_ERROR(Status)) {
        Status = CompareExprValues(&A, &B, Handle, &Cmp);
      }
      if (EFI_ERROR(Status)) {
        return Status;
      }
      C = MakeValue(EXPR_TYPE_BOOLEAN, ComparisonHolds(Code, Cmp) ? 1 : 0);
      return ExprPush(Ctx, &C);
    }
    case EFI_IFR_AND_OP:
    case EFI_IFR_OR_OP: {
      Status = PopOperands(Ctx, &A, &B);
      if (EFI_ERROR(Status)) {
        return Status;
      }
      // Both operands are popped and checked before either is used, so there is no short circuit:
      // FALSE AND a number fails rather than giving FALSE.
      if (A.Type != EXPR_TYPE_BOOLEAN || B.Type != EXPR_TYPE_BOOLEAN) {
        return EFI_INVALID_PARAMETER;
      }
      // A boolean occupies only the low byte of Number, so the cast keeps the upper bytes out of
      // the test.
      const BOOLEAN L = (UINT8)A.Number != 0;
      const BOOLEAN R = (UINT8)B.Number != 0;
      C = MakeValue(EXPR_TYPE_BOOLEAN, (Code == EFI_IFR_AND_OP ? (L && R) : (L || R)) ? 1 : 0);
      return ExprPush(Ctx, &C);
    }
    case EFI_IFR_NOT_OP:
      Status = ExprPop(Ctx, &A);
      if (EFI_ERROR(Status)) {
        return Status;
      }
      if (A.Type != EXPR_TYPE_BOOLEAN) {
        return EFI_INVALID_PARAMETER;
      }
      C = MakeValue(EXPR_TYPE_BOOLEAN, (UINT8)A.Number == 0 ? 1 : 0);
      return ExprPush(Ctx, &C);
    case EFI_IFR_BITWISE_AND_OP:
    case EFI_IFR_BITWISE_OR_OP:
    case EFI_IFR_SHIFT_LEFT_OP:
    case EFI_IFR_SHIFT_RIGHT_OP:
    case EFI_IFR_ADD_OP:
    case EFI_IFR_SUBTRACT_OP:
    case EFI_IFR_MULTIPLY_OP:
    case EFI_IFR_DIVIDE_OP:
    case EFI_IFR_MODULO_OP: {
      Status = PopOperands(Ctx, &A, &B);
      if (EFI_ERROR(Status)) {
        return Status;
      }
      // Numbers, booleans, times and dates.
      if (A.Type > EXPR_TYPE_DATE || B.Type > EXPR_TYPE_DATE) {
        return EFI_INVALID_PARAMETER;
      }
      UINT64 Out = 0;
      Status = Arithmetic(Code, A.Number, B.Number, &Out);
      if (EFI_ERROR(Status)) {
        return Status;
      }
      // The result is 64 bits wide whatever the operand types were: the UINT8 values 200 and 100
      // add up to 300 without wrapping.
      C = MakeValue(EXPR_TYPE_UINT64, Out);
      return ExprPush(Ctx, &C);
    }
    case EFI_IFR_UINT8_OP:
    case EFI_IFR_UINT16_OP:
    case EFI_IFR_UINT32_OP:
    case EFI_IFR_UINT64_OP:
    case EFI_IFR_TRUE_OP:
    case EFI_IFR_FALSE_OP:
    case EFI_IFR_ZERO_OP:
    case EFI_IFR_ONE_OP:
    case EFI_IFR_ONES_OP:
      // The length has to be checked before ConstantOf, which reads up to eight operand bytes
      // after the two-byte header without a check of its own.
      if (GetIfrLength(Op) < IfrOpcodeMinLength(Code)) {
        return EFI_INVALID_PARAMETER;
      }
      // The return value can be ignored because these case labels match the ones in ConstantOf. An
      // opcode added only here would push an uninitialised C.
      ConstantOf(Op, &C);
      return ExprPush(Ctx, &C);
    default: *Handled = FALSE; return EFI_SUCCESS;
  }
}
