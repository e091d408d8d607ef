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

// IFR opcodes the evaluators know.
#define IFR_OP_SUPPRESS_IF      0x0A
#define IFR_OP_NO_SUBMIT_IF     0x10
#define IFR_OP_INCONSISTENT_IF  0x11
#define IFR_OP_EQ_ID_VAL        0x12
#define IFR_OP_EQ_ID_ID         0x13
#define IFR_OP_EQ_ID_VAL_LIST   0x14
#define IFR_OP_AND              0x15
#define IFR_OP_OR               0x16
#define IFR_OP_NOT              0x17
#define IFR_OP_RULE             0x18
#define IFR_OP_GRAYOUT_IF       0x19
#define IFR_OP_DISABLE_IF       0x1E
#define IFR_OP_TO_LOWER         0x20
#define IFR_OP_TO_UPPER         0x21
#define IFR_OP_MAP              0x22
#define IFR_OP_VERSION          0x28
#define IFR_OP_END              0x29
#define IFR_OP_MATCH            0x2A
#define IFR_OP_GET              0x2B
#define IFR_OP_SET              0x2C
#define IFR_OP_EQUAL            0x2F
#define IFR_OP_NOT_EQUAL        0x30
#define IFR_OP_GREATER_THAN     0x31
#define IFR_OP_GREATER_EQUAL    0x32
#define IFR_OP_LESS_THAN        0x33
#define IFR_OP_LESS_EQUAL       0x34
#define IFR_OP_BITWISE_AND      0x35
#define IFR_OP_BITWISE_OR       0x36
#define IFR_OP_BITWISE_NOT      0x37
#define IFR_OP_SHIFT_LEFT       0x38
#define IFR_OP_SHIFT_RIGHT      0x39
#define IFR_OP_ADD              0x3A
#define IFR_OP_SUBTRACT         0x3B
#define IFR_OP_MULTIPLY         0x3C
#define IFR_OP_DIVIDE           0x3D
#define IFR_OP_MODULO           0x3E
#define IFR_OP_RULE_REF         0x3F
#define IFR_OP_QUESTION_REF1    0x40
#define IFR_OP_QUESTION_REF2    0x41
#define IFR_OP_UINT8            0x42
#define IFR_OP_UINT16           0x43
#define IFR_OP_UINT32           0x44
#define IFR_OP_UINT64           0x45
#define IFR_OP_TRUE             0x46
#define IFR_OP_FALSE            0x47
#define IFR_OP_TO_UINT          0x48
#define IFR_OP_TO_STRING        0x49
#define IFR_OP_TO_BOOLEAN       0x4A
#define IFR_OP_MID              0x4B
#define IFR_OP_FIND             0x4C
#define IFR_OP_TOKEN            0x4D
#define IFR_OP_STRING_REF1      0x4E
#define IFR_OP_STRING_REF2      0x4F
#define IFR_OP_CONDITIONAL      0x50
#define IFR_OP_QUESTION_REF3    0x51
#define IFR_OP_ZERO             0x52
#define IFR_OP_ONE              0x53
#define IFR_OP_ONES             0x54
#define IFR_OP_UNDEFINED        0x55
#define IFR_OP_LENGTH           0x56
#define IFR_OP_DUP              0x57
#define IFR_OP_THIS             0x58
#define IFR_OP_SPAN             0x59
#define IFR_OP_VALUE            0x5A
#define IFR_OP_DEFAULT          0x5B
#define IFR_OP_CATENATE         0x5E

// Entries either stack may hold; a push beyond this fails the evaluation with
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
extern const UINT8 *ExprCheckUnderEvaluation;

// Stack operations. The scope stack's entries hold an opcode at byte 1 (the Number field).
EFI_STATUS PushScopeOpcode(UINT8 Opcode);
EFI_STATUS PopScopeOpcode(UINT8 *Opcode);
EFI_STATUS PushExpressionValue(const ExprValue *Value);
EFI_STATUS PopExpressionValue(ExprValue *Value);
// Empties the value stack (its storage is kept).
VOID ResetExpressionValueStack(VOID);

// Frees both stacks and the scratch strings. ResetDriverGlobals calls it.
VOID ExprResetGlobals(VOID);

#endif  // SETUP_MODEL_EXPR_H
