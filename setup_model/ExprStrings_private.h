// Internals shared by the expression evaluators' files: the evaluation context with its
// stacks, the operators both evaluators share and the string operators. Each string
// operator pops its operands from the context's value stack and pushes its result.
#ifndef SETUP_MODEL_EXPR_STRINGS_PRIVATE_H
#define SETUP_MODEL_EXPR_STRINGS_PRIVATE_H

#include "efi/Uefi.h"
#include "setup_model/Expr.h"

// A stack of values; the scope stack keeps an opcode in each entry's Number.
struct ExprStack {
  ExprValue *Entries;  // pool, grown by 100 entries up to EXPR_STACK_LIMIT
  UINTN      Count;
  UINTN      Capacity;
};

// The working state of one evaluation: its stacks and the RULE_REF nesting. The function
// that starts an evaluation keeps it on its own stack (ExprContextInit) and frees it
// (ExprContextFree) before it returns; every operator gets it passed down.
struct ExprContext {
  ExprStack Scopes;
  ExprStack Values;
  UINTN     RuleDepth;
};

VOID ExprContextInit(ExprContext *Ctx);
VOID ExprContextFree(ExprContext *Ctx);

// EFI_ACCESS_DENIED when the value stack is empty; EFI_OUT_OF_RESOURCES when it cannot grow.
EFI_STATUS ExprPop(ExprContext *Ctx, ExprValue *Value);
EFI_STATUS ExprPush(ExprContext *Ctx, const ExprValue *Value);
// The scope stack: the opcode of every scope the walk has open.
EFI_STATUS PushScopeOpcode(ExprContext *Ctx, UINT8 Opcode);
EFI_STATUS PopScopeOpcode(ExprContext *Ctx, UINT8 *Opcode);

// The operators the condition evaluator and the storage-expression evaluator compute alike:
// the comparisons EQUAL to LESS_EQUAL, AND, OR, NOT, the 64-bit arithmetic and bitwise
// operators but BITWISE_NOT, and the constants UINT8 to UINT64, TRUE, FALSE, ZERO, ONE and
// ONES. *Handled is FALSE (and nothing is done) for any other opcode. Strings compare in
// the formset Handle.
EFI_STATUS ExprRunCommonOperator(ExprContext *Ctx, const UINT8 *Op, EFI_HII_HANDLE Handle, BOOLEAN *Handled);

EFI_STATUS ExprToString(ExprContext *Ctx, EFI_HII_HANDLE Handle, UINT8 Format);
EFI_STATUS ExprToUint(ExprContext *Ctx, EFI_HII_HANDLE Handle);
EFI_STATUS ExprToBoolean(ExprContext *Ctx, EFI_HII_HANDLE Handle);
EFI_STATUS ExprCatenate(ExprContext *Ctx, EFI_HII_HANDLE Handle);
EFI_STATUS ExprMatch(ExprContext *Ctx, EFI_HII_HANDLE Handle);
EFI_STATUS ExprFind(ExprContext *Ctx, EFI_HII_HANDLE Handle, UINT8 Format);
EFI_STATUS ExprMid(ExprContext *Ctx, EFI_HII_HANDLE Handle);
EFI_STATUS ExprToken(ExprContext *Ctx, EFI_HII_HANDLE Handle);
EFI_STATUS ExprSpan(ExprContext *Ctx, EFI_HII_HANDLE Handle, UINT8 Flags);
EFI_STATUS ExprLength(ExprContext *Ctx, EFI_HII_HANDLE Handle);
EFI_STATUS ExprChangeCase(ExprContext *Ctx, EFI_HII_HANDLE Handle, BOOLEAN Upper);

// Forgets the located Unicode Collation protocol.
VOID ExprStringsResetGlobals(VOID);

#endif  // SETUP_MODEL_EXPR_STRINGS_PRIVATE_H
