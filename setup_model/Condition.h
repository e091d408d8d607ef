// Condition evaluation: whether a control is shown, grayed out or suppressed, and whether
// an INCONSISTENT_IF or NO_SUBMIT_IF check record fails. The answer comes from the IFR
// conditions that enclose the control and, for the setup data section's own controls, from
// the control's access level (ControlFlags bits 1-2) against UserAccessLevel.
#ifndef SETUP_MODEL_CONDITION_H
#define SETUP_MODEL_CONDITION_H

#include "efi/Uefi.h"
#include "setup_model/SetupData.h"

// ConditionResult codes.
#define CONDITION_NORMAL       0  // shown and editable
#define CONDITION_SUPPRESSED   1  // a true SUPPRESS_IF / DISABLE_IF, or hidden by the access level
#define CONDITION_GRAYED_OUT   3  // a true GRAYOUT_IF, or read-only by the access level
#define CONDITION_INCONSISTENT 4  // an INCONSISTENT_IF check whose expression is true
#define CONDITION_NO_SUBMIT    5  // a NO_SUBMIT_IF check whose expression is true
typedef UINT8 ConditionResult;

// Open scopes the condition walk keeps track of.
#define CONDITION_STACK_LIMIT 50

// The result for Control, computed on a copy of its header (the record is not changed).
// A control with FORM_MAP storage expressions (CONTROL_FLAG_FORM_MAP_EXPRESSION) has its
// READ, WRITE and DEFAULT VALUE expressions evaluated first; a READ's defined result is
// written into the question.
// Access level A (section controls): with UserAccessLevel 1, A = 2 gives 3 and A = 3 gives
// 1; any other non-zero A gives 0; A alone decides whenever it is not 0.
// Enclosing scopes combine innermost outwards: a true SUPPRESS_IF / DISABLE_IF wins over a
// true GRAYOUT_IF; a failing check stays failing unless an enclosing scope suppresses it.
// Checks fail closed: a check record (INCONSISTENT_IF / NO_SUBMIT_IF) whose expression
// cannot be evaluated yields 4 / 5 (also EFI_NOT_STARTED, THIS being a string question
// without text). A walk deeper than CONDITION_STACK_LIMIT open scopes
// yields 1 (a check record: 4 / 5). A null control yields 0.
ConditionResult EvaluateControlCondition(const SetupControl *Control);

// The result of ONE_OF_OPTION Option under SUPPRESS_IF SuppressIf for Control's question
// (a temporary control with Control's HiiHandle, Page and QuestionId).
ConditionResult EvaluateOptionSuppress(const SetupControl *Control, const UINT8 *SuppressIf, const UINT8 *Option);

// Byte length of the condition opcode plus the opcode after it (with that opcode's whole
// scope when it opens one); 0 for null or an opcode that is no SUPPRESS_IF, NO_SUBMIT_IF,
// INCONSISTENT_IF, GRAYOUT_IF or DISABLE_IF.
UINTN GetConditionScopeLength(const UINT8 *Condition);

// TRUE when an INCONSISTENT_IF check record of page PageNumber fails: the first failing
// one's Error string is shown in the boot-time manager's message box titled "Inconsistency
// error". Also TRUE (nothing shown) when the protocol cannot be located. FALSE when none
// fails or the page does not exist.
BOOLEAN CheckInconsistentIf(UINT32 PageNumber);

// The same for the NO_SUBMIT_IF check records of every page with a formset handle, titled
// "Submit error"; the first failing check ends the scan.
BOOLEAN CheckNoSubmitIf(VOID);

#endif  // SETUP_MODEL_CONDITION_H
