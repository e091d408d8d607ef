// The text application's value controls: numbers typed or stepped (EditField and
// NumericControl), dates and times edited field by field, and one-of and checkbox options
// chosen in a list popup or cycled; and DayOfWeek, which the graphical date picker shares.
//
// Values are read and written through the variable cache by the question's variable
// index, varstore offset and width; a change is reported through the control's kind-2
// callback data (ValueChangedCallback stores it). Typed input is bounded: a number never
// takes more characters than its field, is parsed with 64-bit overflow checks and is
// stored only inside the question's range; a typed date field is checked against the
// month's length before it is stored.
#ifndef ENGINE_UI_VALUE_CONTROLS_H
#define ENGINE_UI_VALUE_CONTROLS_H

#include "efi/Uefi.h"
#include "engine_ui/EngineObject.h"

struct ListPopup;

struct EditField {
  ControlBase Control;     // State 1: editing
  UINT16 ValueColumn;
  UINT16 FieldLength;      // characters
  UINT16 ShownWidth;
  CHAR16 *Text;            // FieldLength + 1 characters
  CHAR16 *Backup;          // the text when editing started
};

struct NumericControl {
  EditField Field;
  UINT8 StorageWidth;      // 1, 2, 4 or 8
  UINT64 Minimum;
  UINT64 Maximum;
  UINT64 Step;
  UINT64 Value;
  UINT8 BaseCode;          // ParseNumber codes: 10, 16, 32 (signed)
  UINT8 RefreshCountdown;
};

// Fields of a date and a time control.
enum : UINT8 {
  DateFieldMonth = 0,
  DateFieldDay = 1,
  DateFieldYear = 2,
  TimeFieldHour = 0,
  TimeFieldMinute = 1,
  TimeFieldSecond = 2,
};

struct DateControl {
  ControlBase Control;     // State 1: digits being typed
  UINT8 ValueColumn;
  UINT8 Selected;
  UINT8 RefreshCountdown;
};

struct TimeControl {
  ControlBase Control;     // State 1: digits being typed
  EFI_TIME *Value;         // first after the base part: freed by DestroyControlWithBuffer
  UINT8 ValueColumn;
  UINT8 Selected;
  UINT8 RefreshCountdown;
};

struct OptionEntry {
  UINT16 StringId;
  UINT64 Value;
};

struct OptionControl {
  ControlBase Control;     // State 1: the list popup is open
  OptionEntry *Options;
  UINT32 OptionCount;
  UINT64 TextHandle;       // HII handle of the option strings
  UINT16 PromptId;
  UINT16 Selected;
  UINT8 Interactive;
  UINT16 QuestionId;
  UINT8 ValueColumn;
  ListPopup *Popup;
  UINT8 PopupFinished;
  UINT8 PopupChosen;       // a selection was made (PopupChoice holds it)
  UINT16 PopupChoice;
  UINT8 RefreshCountdown;
};

// An ordered list: Options are its entries in display order, Selected the entry being moved.
struct OrderedListControl {
  OptionControl Option;    // State 1: the list popup is open
  UINT8 Dragging;          // a pointer drag that started on the selected entry's row
};

extern ControlMethods EditFieldTable;
extern ControlMethods NumericControlTable;
extern ControlMethods DateControlTable;
extern ControlMethods TimeControlTable;
extern ControlMethods OptionControlTable;
extern ControlMethods OrderedListControlTable;

EFI_STATUS EditFieldCreate(VOID **Object);
EFI_STATUS NumericControlCreate(VOID **Object);
EFI_STATUS DateControlCreate(VOID **Object);
EFI_STATUS TimeControlCreate(VOID **Object);
EFI_STATUS OptionControlCreate(VOID **Object);
EFI_STATUS OrderedListControlCreate(VOID **Object);

// The option control's varstore offset, and its options fetched again (the array is
// replaced only when that succeeds; the selection is kept inside the new count).
UINT16 OptionControlOffset(const OptionControl *Self);
EFI_STATUS OptionControlLoadOptions(OptionControl *Self);

// Moves the selected entry of an ordered list one place up or down (EFI_NOT_FOUND at the
// first or last entry); an open popup follows.
EFI_STATUS SwapOrderedEntry(OrderedListControl *Control, BOOLEAN Up);
// Orders the entries as the stored list names them.
VOID SortOrderedEntries(OrderedListControl *Control);

// The key handling of the date and time controls. Graphical: a pointer select counts on
// the control's row alone and, for a date, typed digits are neither committed nor
// dropped by field moves and steps (the graphical setup's variant).
EFI_STATUS DateKey(DateControl *Control, InputAction *Action, BOOLEAN Graphical);
EFI_STATUS TimeKey(TimeControl *Control, InputAction *Action, BOOLEAN Graphical);
// The refresh countdown of a date, time or numeric control (not while typing, nor while
// the current page has an open popup); at expiry the value is re-read from its store.
EFI_STATUS RunValueRefresh(ControlBase *Control, UINT8 *Countdown);

// Weekday 0 (Sunday) to 6 (Saturday).
UINT8 DayOfWeek(UINT16 Year, UINT8 Month, UINT8 Day);
// Days of Month in Year (0 for a month outside 1 to 12).
UINT8 DaysInMonth(UINT16 Year, UINT8 Month);

// The digits being typed into the selected date or time field.
const CHAR16 *DateDigitBuffer(VOID);
const CHAR16 *TimeDigitBuffer(VOID);

// Parses a typed number: base 10 and 16 unsigned, 32 signed decimal with an optional
// leading '-'. FALSE for an empty text, a character outside the base or a value that does
// not fit 64 bits (signed: INT64).
BOOLEAN ParseTypedNumber(const CHAR16 *Text, UINT8 BaseCode, UINT64 *Value);

VOID ValueControlsResetGlobals(VOID);

#endif  // ENGINE_UI_VALUE_CONTROLS_H
