// Question values by question id for the expression evaluator and the condition walk, the
// storage expressions of FORM_MAP standard-method pages (READ, WRITE and the VALUE of a
// DEFAULT), defaults given by an expression, and a default store applied to a whole page.
#ifndef SETUP_MODEL_QUESTION_VALUE_H
#define SETUP_MODEL_QUESTION_VALUE_H

#include "efi/Uefi.h"
#include "setup_model/Expr.h"
#include "setup_model/SetupData.h"

// Reads the value of question QuestionId as seen from page PageNumber into Value->Number
// (min(storage width, 8) bytes from CurrentValues; the caller sets the type). The page's
// own controls are searched first (check records skipped; while a check is under
// evaluation only the records of that check count), then every page of the same formset.
// A question that no control has leaves *Value as it is (EFI_SUCCESS). A check record
// reads THIS: the question it belongs to; a STRING question gives a scratch string (type
// 7), EFI_NOT_STARTED when its text is empty; a check without THIS: EFI_UNSUPPORTED.
// EFI_NOT_FOUND when the page does not exist or has no handle.
EFI_STATUS ReadQuestionValue(UINT16 QuestionId, UINT32 PageNumber, ExprValue *Value);

// Writes min(storage width, 8) bytes of Value->Number into the first control with that
// question id and an opcode (the page first, then the pages of its formset) through
// SetVariableValue. EFI_NOT_FOUND when the page does not exist or has no handle;
// EFI_SUCCESS without effect when no control has the question id.
EFI_STATUS WriteQuestionValue(UINT16 QuestionId, UINT32 PageNumber, const ExprValue *Value);

// The storage-expression evaluator: evaluates the one opcode (with its scope) at Opcode for
// the control Context. *Result has type 9 when the expression is undefined or leaves no
// value. Returns the first failing operator's status (the result then type 9).
EFI_STATUS EvalQuestionExpression(const UINT8 *Opcode, const SetupControl *Context, ExprValue *Result);

// Any default class, for EvaluateDefaultExpression.
#define DEFAULT_EXPRESSION_ANY_CLASS 0xFFFFFFFFU

// Evaluates the VALUE of the question's first DEFAULT that is given by an expression (a
// DEFAULT with a scope that starts with a VALUE; DEFAULTs with a constant are stepped over)
// into Buffer (BufferSize bytes) and returns the width written: the control's storage width
// (at most BufferSize), the result stored by its type. With a DefaultClass other than
// DEFAULT_EXPRESSION_ANY_CLASS only a DEFAULT of that default id counts. 0 when there is no
// such default or the evaluation fails.
UINT16 EvaluateDefaultExpression(const SetupControl *Control, UINT8 *Buffer, UINTN BufferSize,
                                 UINT32 DefaultClass = DEFAULT_EXPRESSION_ANY_CLASS);

// The same into a pool buffer of the control's storage width, which the caller frees; NULL
// (and *Written 0) when the expression gives no value or no buffer could be had.
UINT8 *EvaluateDefaultExpressionValue(const SetupControl *Control, UINT32 DefaultClass, UINT16 *Written);

// Applies default store DefaultId to every control of Control's page: matching extra
// default entries, and defaults given by an expression (also into StdDefaultValues when
// DefaultId is 1). Returns the last write's status; EFI_UNSUPPORTED when the page has no
// handle.
EFI_STATUS ApplyPageDefaultStore(const SetupControl *Control, UINT16 DefaultId);

#endif  // SETUP_MODEL_QUESTION_VALUE_H
