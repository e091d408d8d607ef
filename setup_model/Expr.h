// The IFR expression evaluator: a stack machine over the opcodes of a condition
// (SUPPRESS_IF, GRAYOUT_IF, DISABLE_IF, INCONSISTENT_IF, NO_SUBMIT_IF), a VALUE or a RULE,
// in post-fix order, on behalf of one control.
//
// Values are 23-byte typed records. Numbers, dates and times are a 64-bit integer at byte
// 1; a boolean is byte 1; a string is a 16-bit string id at byte 1 in the formset of the
// control being evaluated. Strings that an expression makes (TO_STRING, CATENATE, MID, ...)
// are not added to the formset: they live in the evaluator's scratch string table, marked
// by Scratch = 1, until the next top-level evaluation starts. ExprFetchString reads either
// kind.
#ifndef SETUP_MODEL_EXPR_H
#define SETUP_MODEL_EXPR_H

#include "efi/Ifr.h"
#include "efi/Uefi.h"
#include "setup_model/SetupData.h"

// Value types (byte 0 of an ExprValue).
#define EXPR_TYPE_UINT8     0
#define EXPR_TYPE_UINT16    1
#define EXPR_TYPE_UINT32    2
#define EXPR_TYPE_UINT64    3
#define EXPR_TYPE_BOOLEAN   4
#define EXPR_TYPE_TIME      5
#define EXPR_TYPE_DATE      6
#define EXPR_TYPE_STRING    7
#define EXPR_TYPE_UNDEFINED 8
// The storage-expression evaluator's "no value" (EvalQuestionExpression).
#define EXPR_TYPE_STORAGE_UNDEFINED 9

#pragma pack(push, 1)
struct ExprValue {
  UINT8  Type;      // EXPR_TYPE_*
  UINT64 Number;    // byte 1: number, date, time; boolean in the low byte; string id in the low 16 bits
  UINT8  Scratch;   // byte 9: 1 when a string id names the evaluator's scratch table
  UINT8  Rest[13];  // bytes 10-22
};
#pragma pack(pop)
static_assert(sizeof(ExprValue) == 23, "expression value");

// Entries either stack of an evaluation may hold; a push beyond this fails the evaluation with
// EFI_OUT_OF_RESOURCES.
#define EXPR_STACK_LIMIT 4096
// RULE_REF nesting beyond this fails the evaluation with EFI_INVALID_PARAMETER (a rule
// that refers to itself would otherwise never end).
#define EXPR_RULE_DEPTH_LIMIT 16

// Evaluates the expression that starts at the opcode Context->ConditionScope names, for the
// control whose 64-byte header Context is (HiiHandle: the formset for strings; Page: where
// questions are looked up; QuestionId: THIS). *Result starts as undefined (type 8).
// The start must be SUPPRESS_IF, NO_SUBMIT_IF, INCONSISTENT_IF, GRAYOUT_IF, DISABLE_IF,
// VALUE or RULE; for any other opcode (or none) nothing is evaluated, EFI_SUCCESS and
// *Consumed 0. *Consumed (may be null) is the number of bytes from the start opcode to the
// first opcode that is not part of the expression (an END that ends it included); after a
// failure the position reached.
//   EFI_ACCESS_DENIED     a pop from an empty stack, or no value left at the end
//   EFI_INVALID_PARAMETER more than one value left; operand types; division by zero
//   EFI_UNSUPPORTED / EFI_NOT_FOUND  as the string operators list
//   EFI_OUT_OF_RESOURCES  allocation failure or a stack beyond EXPR_STACK_LIMIT
// A failed evaluation leaves *Result undefined.
EFI_STATUS EvalIfrExpression(const SetupControl *Context, ExprValue *Result, UINTN *Consumed);

// -1, 0 or 1 for two non-strings (signed 64-bit); for two strings 0 when the ids match,
// else the difference of the first differing code units of their texts.
// EFI_INVALID_PARAMETER when either type is above 7, a string meets a non-string, a
// string id is 0 or a text is missing.
EFI_STATUS CompareExprValues(const ExprValue *Left, const ExprValue *Right, EFI_HII_HANDLE HiiHandle, INTN *Result);

// A pool copy of the text of a string value (scratch or formset string), or null when the
// value is no string or the text is missing. The caller frees it.
CHAR16 *ExprFetchString(const ExprValue *Value, EFI_HII_HANDLE HiiHandle);

// Adds a pool copy of Text to the scratch table and makes *Value a string naming it.
// EFI_OUT_OF_RESOURCES when the table cannot grow.
EFI_STATUS ExprMakeScratchString(const CHAR16 *Text, ExprValue *Value);

// The check (INCONSISTENT_IF or NO_SUBMIT_IF opcode) whose expression is being
// evaluated, or null. ReadQuestionValue reads THIS through it.
const UINT8 *ExprCheckUnderEvaluation(VOID);
// Makes Check (may be null) the check under evaluation and returns the one before it, for
// the caller to put back when its expression is done.
const UINT8 *SetExprCheckUnderEvaluation(const UINT8 *Check);

// Frees the scratch strings. ResetDriverGlobals calls it. (The value and scope stacks
// belong to each evaluation, which frees them before it returns.)
VOID ExprResetGlobals(VOID);

#endif  // SETUP_MODEL_EXPR_H
