// Readers of a control's IFR opcode: string ids, numeric limits, storage width and offset,
// and the options of a question. Every part that shows, edits, stores or defaults a value
// goes through these instead of reading IFR bytes itself.
//
// An opcode is addressed by its first byte (header: byte 0 opcode, byte 1 length in bits
// 0-6 and the scope flag in bit 7; a question header continues with Prompt at 2, Help at 4,
// QuestionId at 6, VarStoreId at 8, VarStoreInfo at 10, Flags at 12). Every reader checks
// the opcode's own length before it reads a field and answers 0 for a field the opcode is
// too short to hold; a null opcode answers 0 as well. The scope walks stop at an opcode
// whose length is below 2. Opcodes come from form packages the form parser has checked
// (lengths tile the package, scopes balance), so a walk never leaves its package.
#ifndef SETUP_MODEL_IFR_H
#define SETUP_MODEL_IFR_H

#include "efi/Uefi.h"
#include "setup_model/SetupData.h"

// TRUE for the opcodes that carry a question header: ONE_OF, CHECKBOX, NUMERIC, PASSWORD,
// ACTION, RESET_BUTTON, REF, DATE, TIME, STRING and ORDERED_LIST.
BOOLEAN IsIfrQuestionOpcode(UINT8 Code);

// Length (bits 0-6 of byte 1) of the opcode; 0 for null.
UINT8 GetIfrLength(const UINT8 *Opcode);
// TRUE when the opcode opens a scope.
BOOLEAN IfrHasScope(const UINT8 *Opcode);

// The bounded readers: the 8- or 16-bit field at Offset when the opcode's length holds it,
// else 0 (and 0 for a null opcode).
UINT8 GetIfrField8(const UINT8 *Opcode, UINTN Offset);
UINT16 GetIfrField16(const UINT8 *Opcode, UINTN Offset);

// Help (16-bit at 4) for TEXT and the question opcodes; 0 otherwise.
UINT16 GetIfrHelpId(const UINT8 *Opcode);
// Prompt (16-bit at 2) for the question opcodes (not TEXT or SUBTITLE); 0 otherwise.
UINT16 GetIfrPromptId(const UINT8 *Opcode);
// FORM: FormTitle (4); SUBTITLE: Prompt (2); FORM_SET: FormSetTitle (18); 0 otherwise.
UINT16 GetIfrTitleId(const UINT8 *Opcode);

// NUMERIC: minimum, maximum and step by its size bits (Flags & 3: the three values of that
// size from byte 14 on); PASSWORD: MinSize / MaxSize (16-bit at 13 / 15); STRING: MinSize /
// MaxSize (8-bit at 13 / 14). 0 otherwise (and the step of anything but NUMERIC).
UINT64 GetIfrMinimum(const UINT8 *Opcode);
UINT64 GetIfrMaximum(const UINT8 *Opcode);
UINT64 GetIfrStep(const UINT8 *Opcode);

// Storage width in bytes: ONE_OF and NUMERIC 1 << (Flags & 3); CHECKBOX 1; PASSWORD and
// STRING 2 x MaxSize; DATE 4; TIME 3; 0 otherwise.
UINT16 GetIfrValueWidth(const UINT8 *Opcode);

// The storage offset (VarStoreInfo, 16-bit at 10) of a question opcode; 0 for other
// opcodes. VariableIndex is the variable the question's control stores into (its
// SetupControl::VariableIndex): when that variable of the current VariableTable is a
// name/value store, the question is a variable of its own and its value starts at 0.
UINT16 GetIfrVarOffset(const UINT8 *Opcode, UINT32 VariableIndex);

// The options of a ONE_OF, ORDERED_LIST or CHECKBOX control. Arrays passed in through
// *PromptIds and *Values are freed first; on success they hold *Count entries (pool, the
// caller frees them). A CHECKBOX gives two options from the system's own strings
// (EngineHiiHandle): prompt 6 ("Disabled") with value 0 and prompt 5 ("Enabled") with
// value 1; any other question its visible options with the texts of its own formset.
// *Interactive is 1 and *QuestionId the question id when the question has CALLBACK, else
// both are 0. Any of TextHandle, Interactive and QuestionId may be null.
// EFI_INVALID_PARAMETER for a control without opcode or null array pointers;
// EFI_OUT_OF_RESOURCES (arrays freed) when an allocation fails.
EFI_STATUS GetControlOptions(const SetupControl *Control, EFI_HII_HANDLE *TextHandle, UINT16 **PromptIds,
                             UINT64 **Values, UINTN *Count, UINT8 *Interactive, UINT16 *QuestionId);

// Appends the visible ONE_OF_OPTIONs of the control's question scope, in scope order, to
// the arrays (*Count used of *Capacity; null arrays with capacity 0 are allocated). An
// option inside an open SUPPRESS_IF is skipped when EvaluateOptionSuppress finds it
// suppressed. Values by the option's Type at 5, read from 6: 1 16-bit, 2 32-bit, 3 64-bit,
// anything else 8-bit. The arrays grow by 10 entries when full. EFI_OUT_OF_RESOURCES when
// growing fails (the arrays keep what they held).
EFI_STATUS CollectVisibleOptions(const SetupControl *Control, UINT16 **PromptIds, UINT64 **Values, UINTN *Count,
                                 UINTN *Capacity);

// IFR value type and width of the first visible option: type 1 (1, 2), 2 (2, 4), 3 (3, 8),
// anything else (0, 1). A scope without a visible option leaves both unchanged.
VOID GetOptionValueType(const SetupControl *Control, UINT8 *Type, UINT16 *Width);

// The value (16-bit at 4) that the first EQ_ID_VAL of the question's nearest enclosing
// SUPPRESS_IF compares with. 0xFFFF when ConditionStart is not a SUPPRESS_IF, when the
// outermost scope closes before the question, or when no EQ_ID_VAL lies between that
// SUPPRESS_IF and the question.
UINT16 GetSuppressTestValue(const UINT8 *ConditionStart, const UINT8 *QuestionOpcode);

#endif  // SETUP_MODEL_IFR_H
