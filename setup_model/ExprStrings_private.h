// Internals shared by the expression evaluator's files: the value stack seen by the
// operators, the numeric operators and the string operators. Each string operator pops its
// operands from the value stack and pushes its result.
#ifndef SETUP_MODEL_EXPR_STRINGS_PRIVATE_H
#define SETUP_MODEL_EXPR_STRINGS_PRIVATE_H

#include "efi/Uefi.h"
#include "setup_model/Expr.h"

EFI_STATUS ExprPop(ExprValue *Value);
EFI_STATUS ExprPush(const ExprValue *Value);

// The comparison opcode's verdict on a CompareExprValues result.
BOOLEAN ExprComparisonHolds(UINT8 Code, INTN Cmp);
// The 64-bit arithmetic and bitwise operators; a zero divisor: EFI_INVALID_PARAMETER.
EFI_STATUS ExprArithmetic(UINT8 Code, UINT64 Left, UINT64 Right, UINT64 *Out);

EFI_STATUS ExprToString(EFI_HII_HANDLE Handle, UINT8 Format);
EFI_STATUS ExprToUint(EFI_HII_HANDLE Handle);
EFI_STATUS ExprToBoolean(EFI_HII_HANDLE Handle);
EFI_STATUS ExprCatenate(EFI_HII_HANDLE Handle);
EFI_STATUS ExprMatch(EFI_HII_HANDLE Handle);
EFI_STATUS ExprFind(EFI_HII_HANDLE Handle, UINT8 Format);
EFI_STATUS ExprMid(EFI_HII_HANDLE Handle);
EFI_STATUS ExprToken(EFI_HII_HANDLE Handle);
EFI_STATUS ExprSpan(EFI_HII_HANDLE Handle, UINT8 Flags);
EFI_STATUS ExprLength(EFI_HII_HANDLE Handle);
EFI_STATUS ExprChangeCase(EFI_HII_HANDLE Handle, BOOLEAN Upper);

// Forgets the located Unicode Collation protocol.
VOID ExprStringsResetGlobals(VOID);

#endif  // SETUP_MODEL_EXPR_STRINGS_PRIVATE_H
