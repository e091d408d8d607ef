// Control values: the control-level operations over the variable cache.
//
// How wide a control's storage is, how dates and times are read and written (in the
// question's varstore, in the real-time clock or in the wakeup alarm), how a refreshing
// control re-reads its value from its store, how a control is found by question id, how a
// checkbox is classified, and how the engine finds, for a control under a SUPPRESS_IF or
// GRAYOUT_IF condition, the question and varstore that condition tests (the look-up by
// which special controls are recognised).
//
// Every walk over IFR bytes is bounded by the form package that holds the control's
// operation (the FormSetList entry of the control's HII handle); a walk that would leave
// it, or meets an operation shorter than its header, ends as if nothing was found.
#ifndef SETUP_MODEL_CONTROL_VALUE_H
#define SETUP_MODEL_CONTROL_VALUE_H

#include "efi/Uefi.h"
#include "setup_model/SetupData.h"

// Storage kind of a DATE or TIME question: its flags byte & 0x30.
#define DATE_TIME_STORAGE_MASK     0x30
#define DATE_TIME_STORAGE_VARSTORE 0x00
#define DATE_TIME_STORAGE_RTC      0x10
#define DATE_TIME_STORAGE_WAKEUP   0x20

// A varstore date is {16-bit year, month, day}; a varstore time {hour, minute, second}.
#define VARSTORE_DATE_WIDTH 4
#define VARSTORE_TIME_WIDTH 3

// Room CloneControlIfr leaves per generated entry and behind the operation.
#define CLONED_IFR_ENTRY_SIZE 28
#define CLONED_IFR_TAIL_SIZE  40

// The value GetConditionValue gives when the condition compares with nothing it can find.
#define CONDITION_VALUE_NONE 0xFFFE

// Width in bytes of the control's storage: TEXT 2, DATE 4, TIME 3; ONE_OF, CHECKBOX,
// NUMERIC, PASSWORD and STRING the IFR value width; ORDERED_LIST the operation's maximum
// container count; 0 for every other type (and for a value control without an operation).
UINT32 GetControlStorageWidth(const SetupControl *Control);

// The storage kind (DATE_TIME_STORAGE_*) of a DATE or TIME control; a control without an
// operation counts as kept in the real-time clock.
UINT8 GetDateTimeStorageKind(const SetupControl *Control);

// Reads the control's date or time. Real-time clock: GetTime; wakeup alarm: GetWakeupTime
// (the enabled and pending flags are dropped); varstore: Year, Month and Day (DATE) or
// Hour, Minute and Second (TIME) from the cache, the other fields left as they were.
// EFI_UNSUPPORTED for storage kind 0x30; EFI_INVALID_PARAMETER for a null argument.
EFI_STATUS GetDateTimeValue(const SetupControl *Control, EFI_TIME *Time);

// Writes the control's date or time.
// Real-time clock and wakeup alarm: the time is checked first (month 1 to 12, day 1 to the
// last day of that month, hour below 24, minute and second below 60, nanosecond below 10^9);
// a time that fails is refused with EFI_INVALID_PARAMETER and nothing is written. Then
// SetTime, or SetWakeupTime(TRUE, time).
// Varstore: a month above 12 becomes the stored month when that is at most 12, else 1; a
// day above 31 likewise the stored day or 1; an hour above 23 the stored hour when below
// 24, else 0; a minute or second above 59 the stored one when below 60, else 0. The year is
// written unchanged, and so is a month or day of 0. The bytes go to SetVariableValue.
// EFI_UNSUPPORTED for storage kind 0x30.
EFI_STATUS SetDateTimeValue(const SetupControl *Control, const EFI_TIME *Time);

// Re-reads the control's value from its store (refresh intervals and refresh events).
// Stored bytes that differ from the cached ones replace them (no change notification);
// when they are equal and the control is interactive its driver gets a RETRIEVE callback.
// Nothing read from the store: EFI_SUCCESS. Dates and times kept in the clock or the alarm
// are not compared (EFI_SUCCESS). EFI_UNSUPPORTED for a read width below the compare width
// and for control types that hold no comparable value.
EFI_STATUS ReloadControlValue(SetupControl *Control);

// Position among the page's controls of the first question control (ONE_OF, CHECKBOX,
// NUMERIC, PASSWORD, ACTION, REF, DATE, TIME, STRING, ORDERED_LIST) whose operation has
// that question id; EFI_NOT_FOUND when none (or when the page does not exist).
EFI_STATUS FindControlIndexByQuestionId(UINT32 PageNumber, UINT16 QuestionId, UINT32 *Position);

// The record of control Position of page PageNumber, or null.
SetupControl *GetPageControl(UINT32 PageNumber, UINT32 Position);

// ControlTypeMarkedCheckbox (31) for a CHECKBOX operation whose scope holds, at any depth,
// a GUID operation with the checkbox marker GUID; ControlTypeCheckbox (10) otherwise.
UINT16 ClassifyCheckbox(const SetupControl *Control);
// The same for a CHECKBOX operation at Opcode whose package ends at End (for the parser,
// before the control record exists).
UINT16 ClassifyCheckboxOpcode(const UINT8 *Opcode, const UINT8 *End);

// TRUE for a control stored in variable 5 (the password record) or 6 (the hard-disk
// security store): its values are encoded before they are stored.
BOOLEAN IsEncodedPasswordQuestion(const SetupControl *Control);

// Variable index of the question that the control's SUPPRESS_IF or GRAYOUT_IF condition
// tests with EQ_ID_VAL or EQ_ID_VAL_LIST (one NOT skipped); 0 when none.
UINT32 FindConditionVariableIndex(const SetupControl *Control);

// The EQ_ID_VAL / EQ_ID_VAL_LIST operation of the control's condition whose tested
// variable has a special-control record; *Record receives that record. *VariableIndex
// names the variable on entry and is recomputed for each later condition scope tried.
// Null (and *Record null) when no condition scope before the control's operation matches.
const UINT8 *FindConditionVarstore(const SetupControl *Control, UINT32 *VariableIndex,
                                   SpecialControlRecord **Record);

// The 16-bit value the control's condition compares with (the EQ_ID_VAL's value, or the
// first value of an EQ_ID_VAL_LIST) when FindConditionVarstore finds one, else 0xFFFE.
// *Record (may be null) receives the special-control record.
UINT16 GetConditionValue(const SetupControl *Control, SpecialControlRecord **Record);

// Gives the control a private copy of its condition bytes and IFR operation, with room for
// ExtraEntries generated 28-byte entries (and a closing END) behind the operation. The
// control's Opcode and ConditionScope then point into the copy, which the caller owns
// (free it with FreeAndNull). Null on allocation failure or without an operation; the
// control is then unchanged.
UINT8 *CloneControlIfr(UINT32 ExtraEntries, SetupControl *Control);

#endif  // SETUP_MODEL_CONTROL_VALUE_H
