// The text application's date and time controls: three fields edited in place by typed
// digits, plus and minus, with Tab moving between them.
#include "setup_model/HookPoints.h"
#include "engine_ui/MessageTemplates.h"
#include "engine_ui/Popup_private.h"
#include "engine_ui/StatementControls.h"
#include "engine_ui/TextApplication.h"
#include "engine_ui/TextControls_private.h"
#include "engine_ui/TextScreen.h"
#include "engine_ui/ValueControls.h"
#include "setup_model/Callback.h"
#include "setup_model/Condition.h"
#include "setup_model/ControlValue.h"
#include "setup_model/HelperLib.h"
#include "setup_model/Ifr.h"

// Foreground half of a text attribute; ValueAttribute ORs it with the control's own Background, so
// a greyed value keeps its backdrop.
#define GRAYED_FOREGROUND 0x08
// String id for weekday 0, Sunday. DateControlDraw adds DayOfWeek's 0 to 6, so ids 0x3C to 0x42
// must stay consecutive and run Sunday to Saturday.
#define WEEKDAY_FIRST_STRING 0x3C

// The digits being typed, shared by every date control and every time control.
struct DigitState {
  // Room for a four-digit year and its terminator; month and day use two digits of it.
  CHAR16 Date[5];
  // Two digits and the terminator.
  CHAR16 Time[3];
};
// The text counts only for a control whose State is 1. Each handler fills the buffer before it
// sets State to 1, and losing the focus sets State back to 0, so the next control starts from its
// own value and not from leftovers.
static DigitState Digits;

VOID ValueControlsResetGlobals(VOID) { SetBytes(&Digits, sizeof(Digits), 0); }
const CHAR16 *DateDigitBuffer(VOID) { return Digits.Date; }
const CHAR16 *TimeDigitBuffer(VOID) { return Digits.Time; }

// Returns 0 for Sunday to 6 for Saturday by Zeller's congruence in the Gregorian calendar. Month
// is expected in 1 to 12, which DateControlDraw checks before the call.
UINT8 DayOfWeek(UINT16 Year, UINT8 Month, UINT8 Day) {
  // The formula counts March as month 1, which puts the leap day at the end of the year; January
  // and February become months 11 and 12 of the year before.
  INT32 M = (INT32)Month - 2;
  INT32 Y = Year;
  if (M <= 0) {
    M += 12;
    Y -= 1;
  }
  INT32 J = Y / 100;
  INT32 K = Y - 100 * J;
  // The 5 * J stands for the usual -2 * J, equal modulo 7 but keeping the sum positive. For 1
  // January 2024, M = 11, Y = 2023, J = 20 and K = 23: 1 + 28 + 23 + 5 + 5 + 100 = 162, and 162 %
  // 7 = 1, Monday.
  INT32 Weekday = ((INT32)Day + (13 * M - 1) / 5 + K + K / 4 + J / 4 + 5 * J) % 7;
  return (UINT8)(Weekday < 0 ? Weekday + 7 : Weekday);
}

// Gives 0 for a month outside 1 to 12, so a caller's test of Day > DaysInMonth also turns down any
// nonzero day in a month that does not exist.
UINT8 DaysInMonth(UINT16 Year, UINT8 Month) {
  static const UINT8 Days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (Month < 1 || Month > 12) {
    return 0;
  }
  // Century years are leap years only when divisible by 400: 1900 gives 28 days for February, 2000
  // gives 29.
  BOOLEAN Leap = (Year % 4 == 0 && Year % 100 != 0) || Year % 400 == 0;
  return Month == 2 && Leap ? 29 : Days[Month - 1];
}

// The value and callback helpers take a SetupControl, so the embedded Header is passed as one. The
// cast holds only while Header has the layout those helpers expect at that address.
static SetupControl *Record(ControlBase *Control) { return reinterpret_cast<SetupControl *>(&Control->Header); }

static BOOLEAN IsLocked(const ControlBase *Control) { return (Control->Header.Flags & CONTROL_FLAG_READ_ONLY) != 0; }

// Reloads the value when the refresh countdown says it is due. EFI_UNSUPPORTED means nothing was
// reloaded.
EFI_STATUS RunValueRefresh(ControlBase *Control, UINT8 *Countdown) {
  // No reload while digits are being typed or a popup is open on the page; the countdown is not
  // run on such a tick either.
  if (Control->State == 1 || PageHasOpenPopup(CurrentApplicationPage())) {
    return EFI_UNSUPPORTED;
  }
  if (!RunRefreshCountdown(Control, Countdown)) {
    return EFI_UNSUPPORTED;
  }
  return ReloadControlValue(Record(Control));
}

// Colours: value pair and selected-field pair.
static UINT8 ValueAttribute(const ControlBase *Control, UINT8 Condition) {
  if (Condition == CONDITION_GRAYED_OUT) {
    return (UINT8)(GRAYED_FOREGROUND | Control->Background);
  }
  return (UINT8)(Control->Foreground | Control->Background);
}
static UINT8 SelectedAttribute(const ControlBase *Control) { return ControlFocusAttribute(Control); }

// What a key or pointer action means to a date or time control.
static ActionCode FieldAction(const ControlBase *Control, InputAction *Action, BOOLEAN Graphical) {
  if (Action->Kind == InputKindKey) {
    return MapKeyToAction(&Action->Payload.Key);
  }
  // Of the pointer actions only a select counts; the rest, and input that is neither key nor
  // pointer, end as ActionNone.
  if (Action->Kind != InputKindPointer || MapPointerToAction(&Action->Payload.Pointer) != ActionSelect) {
    return ActionNone;
  }
  const PointerPayload *Pointer = &Action->Payload.Pointer;
  BOOLEAN OnRow = Pointer->Row >= Control->Row && Pointer->Row < (UINT32)Control->Row + Control->Height;
  BOOLEAN Inside = OnRow && Pointer->Column >= Control->Column && Pointer->Column < (UINT32)Control->Column + Control->Width;
  // The text case needs the pointer within the control's rectangle, whose far edges are excluded:
  // Row 5 and Height 2 accept rows 5 and 6. The graphical case compares the first row alone and
  // ignores the column.
  return (Graphical ? Pointer->Row == Control->Row : Inside) ? ActionSelect : ActionNone;
}

// Appends a typed digit to Buffer (Keep characters kept: the last ones typed).
static VOID TypeDigit(CHAR16 *Buffer, UINTN Keep, CHAR16 Digit) {
  // Buffer must hold Keep + 1 characters. When it is full the oldest digit drops off the left:
  // with Keep 2, "12" and a typed 5 become "25"; with Keep 4, "2024" becomes "0245".
  UINTN Length = WideStrLen(Buffer);
  if (Length >= Keep) {
    CopyBytes(Buffer, Buffer + 1, (Keep - 1) * sizeof(CHAR16));
    Length = Keep - 1;
  }
  Buffer[Length] = Digit;
  Buffer[Length + 1] = 0;
}

// Draws Text at (Column, Row) when it lies inside the control.
static VOID DrawInside(const ControlBase *Control, INTN Column, const CHAR16 *Text, UINT8 Attribute) {
  // Text is clipped at the right edge only; the caller answers for the left. With Column 10 and
  // Width 30 the edge is 40, so a text starting at 35 keeps its first 5 characters.
  INTN Right = (INTN)Control->Column + Control->Width;
  INTN Room = Right - Column;
  if (Room <= 0) {
    return;
  }
  CHAR16 Cut[48];
  UINTN Length = WideStrLen(Text);
  // Cut holds 47 characters and a terminator, so longer text is shortened even when the control
  // has room for it.
  if (Length >= 48) {
    Length = 47;
  }
  if (Length > (UINTN)Room) {
    Length = (UINTN)Room;
  }
  CopyBytes(Cut, Text, Length * sizeof(CHAR16));
  Cut[Length] = 0;
  DrawString(Column, Control->Row, Cut, Attribute);
}

// Date and time Initialize: the base record, the help text, the refresh interval and field 0.
static EFI_STATUS InitializeField(VOID *Object, VOID *Header, UINT8 *ValueColumn, UINT8 *Selected,
                                  UINT8 *RefreshCountdown) {
  // The base Initialize runs first because the lines below read the control's Header and Opcode.
  EFI_STATUS Status = ControlBaseTable.Base.Initialize(Object, Header);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Object is used directly as a ControlBase, so the Control member has to stay first in both
  // TimeControl and DateControl.
  ControlBase *Control = static_cast<ControlBase *>(Object);
  Control->Header.HelpId = GetIfrHelpId((const UINT8 *)(UINTN)Control->Header.Opcode);
  *RefreshCountdown = RefreshCount(Control);
  *ValueColumn = (UINT8)LayoutValueColumn();
  *Selected = 0;
  // Initializing again drops the focus and any digits in progress.
  Control->Focused = 0;
  Control->State = 0;
  SetControlNormalColors(Control);
  return EFI_SUCCESS;
}

// Draws one field's digits, marked when it is the focused field of an editable control.
static VOID DrawField(const ControlBase *Control, INTN Column, const CHAR16 *Text, BOOLEAN IsSelected,
                      UINT8 Condition, UINT8 Value) {
  // All three conditions are needed for the highlight; a greyed control shows every field in the
  // plain value colours.
  UINT8 Attribute = Control->Focused && IsSelected && Condition == CONDITION_NORMAL ? SelectedAttribute(Control) : Value;
  DrawInside(Control, Column, Text, Attribute);
}

// ---------------------------------------------------------------------------
// Time

static EFI_STATUS CommitTimeDigits(TimeControl *Self) {
  ControlBase *Control = &Self->Control;
  // State 1 means digits are waiting. Returning success otherwise lets the key handlers call this
  // before every move without checking first.
  if (Control->State != 1) {
    return EFI_SUCCESS;
  }
  // Cleared before any check, so an entry that is refused below is simply dropped and the next
  // draw shows the stored value again.
  Control->State = 0;
  EFI_TIME Time;
  SetBytes(&Time, sizeof(Time), 0);
  // The whole time is read back and one field replaced, so the other two keep what the store holds
  // now.
  if (EFI_ERROR(GetDateTimeValue(Record(Control), &Time))) {
    return EFI_SUCCESS;
  }
  UINT64 Number = 0;
  if (!ParseTypedNumber(Digits.Time, 10, &Number)) {
    return EFI_SUCCESS;
  }
  // Selected still has to name the field that was typed, which is why the key handlers commit
  // before they change it.
  UINT64 Limit = Self->Selected == TimeFieldHour ? 23 : 59;
  if (Number > Limit) {
    return EFI_SUCCESS;  // nothing out of the field's range is stored
  }
  UINT8 *Field = Self->Selected == TimeFieldHour ? &Time.Hour : Self->Selected == TimeFieldMinute ? &Time.Minute
                                                                                                   : &Time.Second;
  *Field = (UINT8)Number;
  // The old value has to be saved before the store below overwrites it.
  SaveCallbackOldValue(Record(Control));
  EFI_STATUS Status = SetDateTimeValue(Record(Control), &Time);
  const UINT8 *Op = (const UINT8 *)(UINTN)Control->Header.Opcode;
  // The callback runs only after a successful store, for an interactive question whose storage
  // bits are 0. Those bits sit in the opcode's last byte. The low 7 bits of Op[1] are the opcode
  // length and the top bit is the scope flag: 0x8E gives length 14, so Op[13] is read.
  if (!EFI_ERROR(Status) && (Control->Header.Flags & CONTROL_FLAG_INTERACTIVE) != 0 && Op != NULL &&
      (Op[(Op[1] & 0x7F) - 1] & DATE_TIME_STORAGE_MASK) == 0) {
    (VOID)InvokeQuestionCallback(Record(Control), Control->Header.QuestionId, CALLBACK_KIND_CHANGE);
  }
  return Status;
}

// Moves the selected field by one and stores it at once, without the change callback. The result
// also goes into the digit buffer, so that the caller can set State to 1 and a later commit stores
// it again and runs the callback.
static VOID StepTimeField(TimeControl *Self, BOOLEAN Up) {
  ControlBase *Control = &Self->Control;
  EFI_TIME Time;
  SetBytes(&Time, sizeof(Time), 0);
  if (EFI_ERROR(GetDateTimeValue(Record(Control), &Time))) {
    return;
  }
  UINT8 Limit = Self->Selected == TimeFieldHour ? 23 : 59;
  UINT8 *Field = Self->Selected == TimeFieldHour ? &Time.Hour : Self->Selected == TimeFieldMinute ? &Time.Minute
                                                                                                   : &Time.Second;
  // Steps wrap inside the field: hour 23 goes up to 0 and hour 0 goes down to 23. A stored value
  // beyond the limit is brought back as well, to 0 going up and to Limit going down.
  if (Up) {
    *Field = *Field >= Limit ? 0 : (UINT8)(*Field + 1);
  } else {
    *Field = *Field == 0 || *Field > Limit ? Limit : (UINT8)(*Field - 1);
  }
  CHAR16 Text[10];
  FormatTwoDigits(*Field, Text);
  // Digits.Time is smaller than Text, so just the two digits are copied and the terminator is set
  // by hand.
  CopyBytes(Digits.Time, Text, 2 * sizeof(CHAR16));
  Digits.Time[2] = 0;
  (VOID)SetDateTimeValue(Record(Control), &Time);
}

// EFI_SUCCESS means the key was used here; EFI_UNSUPPORTED leaves it to the caller. A read-only
// control takes no keys at all, not even Tab between its fields.
EFI_STATUS TimeKey(TimeControl *Self, InputAction *Action, BOOLEAN Graphical) {
  ControlBase *Control = &Self->Control;
  if (IsLocked(Control)) {
    return EFI_UNSUPPORTED;
  }
  ActionCode Code = FieldAction(Control, Action, Graphical);
  switch (Code) {
    case ActionShiftTab:
      (VOID)CommitTimeDigits(Self);
      // Moves back with wrap, 0 to 2. The commit above must come first, since it writes to the
      // field Selected names.
      Self->Selected = Self->Selected == 0 ? 2 : (UINT8)(Self->Selected - 1);
      return EFI_SUCCESS;
    // A select acts like Tab: a click anywhere in the control moves on to the next field and does
    // not pick the one under the pointer.
    case ActionSelect:
    case ActionTab:
      (VOID)CommitTimeDigits(Self);
      Self->Selected = Self->Selected >= 2 ? 0 : (UINT8)(Self->Selected + 1);
      return EFI_SUCCESS;
    case ActionPlus:
    case ActionMinus:
      (VOID)CommitTimeDigits(Self);
      StepTimeField(Self, Code == ActionPlus);
      // The stepped value now counts as typed text, so Draw shows it from the buffer and the next
      // key that commits runs the callback for it.
      Control->State = 1;
      return EFI_SUCCESS;
    case ActionAbort:
      // The first abort ends the typing and is used up; with no typing in progress it is passed on
      // to the caller.
      if (Control->State == 1) {
        Control->State = 0;
        return EFI_SUCCESS;
      }
      return EFI_UNSUPPORTED;
    case ActionDigit: {
      // The first digit starts from the current value, so it extends that value instead of
      // replacing it: hour 1 and a typed 5 give "15", hour 12 and a typed 3 give "23". A result
      // such as "29" for the hour can be typed but is dropped at commit.
      if (Control->State != 1) {
        EFI_TIME Time;
        SetBytes(&Time, sizeof(Time), 0);
        (VOID)GetDateTimeValue(Record(Control), &Time);
        UINT8 Field = Self->Selected == TimeFieldHour ? Time.Hour : Self->Selected == TimeFieldMinute ? Time.Minute
                                                                                                     : Time.Second;
        (VOID)WideSPrintN(Digits.Time, 3, u"%d", (INT32)(Field % 100));
        Control->State = 1;
      }
      TypeDigit(Digits.Time, 2, Action->Payload.Key.UnicodeChar);
      // Redraws at once so the digit appears as it is typed.
      return TimeControlTable.Base.Draw(Self);
    }
    // Any other key stores the pending digits and is then handed on, so leaving the control by key
    // does not lose them.
    default:
      (VOID)CommitTimeDigits(Self);
      return EFI_UNSUPPORTED;
  }
}

static EFI_STATUS TimeControlInitialize(VOID *Object, VOID *Header) {
  TimeControl *Self = static_cast<TimeControl *>(Object);
  EFI_STATUS Status = InitializeField(Object, Header, &Self->ValueColumn, &Self->Selected, &Self->RefreshCountdown);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // A repeated Initialize keeps the buffer it already has. If the allocation fails, Value stays
  // NULL and Draw refuses to run.
  if (Self->Value == NULL) {
    Self->Value = static_cast<EFI_TIME *>(PoolAllocZeroed(sizeof(EFI_TIME)));
    if (Self->Value == NULL) {
      return EFI_OUT_OF_RESOURCES;
    }
  }
  return EFI_SUCCESS;
}

static EFI_STATUS TimeControlDraw(VOID *Object) {
  TimeControl *Self = static_cast<TimeControl *>(Object);
  ControlBase *Control = &Self->Control;
  if (Self->Value == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  // While digits are pending Value keeps its last reading, so the two fields not being edited
  // stand still.
  if (Control->State != 1) {
    (VOID)GetDateTimeValue(Record(Control), Self->Value);
  }
  UINT8 Condition = ControlCondition(Control);
  // In any other condition the control draws nothing.
  if (Condition != CONDITION_NORMAL && Condition != CONDITION_GRAYED_OUT) {
    return EFI_UNSUPPORTED;
  }
  DrawControlPrompt(Control, Self->ValueColumn, DrawAttribute(Control, Condition));
  INTN Column = (INTN)Control->Column + Self->ValueColumn;
  UINT8 Value = ValueAttribute(Control, Condition);
  // The frame goes first and the digits are drawn over its blanks. Field n starts at offset 1 + 3
  // * n, that is 1, 4 and 7.
  DrawInside(Control, Column, u"[  :  :  ]", Value);
  UINT8 Fields[3] = {Self->Value->Hour, Self->Value->Minute, Self->Value->Second};
  for (UINT8 Field = 0; Field < 3; Field++) {
    CHAR16 Text[10];
    if (Control->State == 1 && Field == Self->Selected) {
      CopyBytes(Text, Digits.Time, sizeof(Digits.Time));
    } else {
      FormatTwoDigits(Fields[Field], Text);
    }
    DrawField(Control, Column + 1 + 3 * Field, Text, Field == Self->Selected, Condition, Value);
  }
  MarkRowsDirty(Control->Row, (UINT64)Control->Row + Control->Height);
  return EFI_SUCCESS;
}

// Date and time HandleAction: the timer runs the refresh; keys and the pointer reach the
// fields only while the control has the focus.
template <typename FieldControl, EFI_STATUS (*Key)(FieldControl *, InputAction *, BOOLEAN)>
static EFI_STATUS FieldHandleAction(VOID *Object, InputAction *Action) {
  FieldControl *Self = static_cast<FieldControl *>(Object);
  if (Action == NULL) {
    return EFI_UNSUPPORTED;
  }
  // Handled before the focus test, so a control without the focus is refreshed too.
  if (Action->Kind == InputKindTimer) {
    return RunValueRefresh(&Self->Control, &Self->RefreshCountdown);
  }
  if ((Action->Kind == InputKindKey || Action->Kind == InputKindPointer) && Self->Control.Focused) {
    return Key(Self, Action, FALSE);
  }
  return EFI_UNSUPPORTED;
}

// Date and time SetFocus: field 0 on taking the focus; losing it ends typing.
template <typename FieldControl>
static EFI_STATUS FieldSetFocus(VOID *Object, UINT8 Focus) {
  FieldControl *Self = static_cast<FieldControl *>(Object);
  ControlBase *Control = &Self->Control;
  // A greyed or hidden control cannot take the focus, but giving it up is always allowed.
  if (Focus != 0 && ControlCondition(Control) != CONDITION_NORMAL) {
    return EFI_UNSUPPORTED;
  }
  // Focusing a control that already has the focus changes nothing, so the selected field and
  // pending digits survive.
  if (Focus != 0 && Control->Focused) {
    return EFI_SUCCESS;
  }
  Control->Focused = Focus;
  Self->Selected = 0;
  // Digits not committed by now are discarded, not stored.
  if (Focus == 0) {
    Control->State = 0;
  }
  return EFI_SUCCESS;
}

// FieldHandleAction is bound to TimeKey at compile time, so time and date share one dispatcher.
// The destroy entry with a buffer goes with the Value that Initialize allocates.
ControlMethods TimeControlTable = {
    {TimeControlCreate, DestroyControlWithBuffer, TimeControlInitialize, TimeControlDraw,
     FieldHandleAction<TimeControl, TimeKey>, UnsupportedSetCallback},
    FieldSetFocus<TimeControl>,
    CallControlSetPosition,
    CallControlSetDimensions,
    CallControlSetAttributes,
    GetPromptColumnHeight,
};

EFI_STATUS TimeControlCreate(VOID **Object) {
  // The size must be that of TimeControl, not of the base, because Initialize and Draw use the
  // fields that follow Control.
  return CreateDerivedObject(Object, sizeof(TimeControl), &ControlBaseTable.Base, &TimeControlTable.Base);
}

// ---------------------------------------------------------------------------
// Date

// Stores Time; FALSE when the store refuses it.
static BOOLEAN StoreDate(ControlBase *Control, const EFI_TIME *Time) {
  return !EFI_ERROR(SetDateTimeValue(Record(Control), Time));
}

// Works like CommitTimeDigits: pending digits are consumed, checked and stored, and a refused
// entry leaves the stored date as it was.
static EFI_STATUS CommitDateDigits(DateControl *Self) {
  ControlBase *Control = &Self->Control;
  if (Control->State != 1) {
    return EFI_SUCCESS;
  }
  Control->State = 0;
  EFI_TIME Time;
  SetBytes(&Time, sizeof(Time), 0);
  if (EFI_ERROR(GetDateTimeValue(Record(Control), &Time))) {
    return EFI_SUCCESS;
  }
  UINT64 Number = 0;
  if (!ParseTypedNumber(Digits.Date, 10, &Number)) {
    return EFI_SUCCESS;
  }
  // The new field is checked against the calendar before anything is stored.
  if (Self->Selected == DateFieldMonth) {
    // The new month must also hold the day already stored: with 31 January, a typed 4 is dropped
    // because April has 30 days. The range tests come before the cast, so a large number cannot
    // wrap into a valid month.
    if (Number < 1 || Number > 12 || Time.Day > DaysInMonth(Time.Year, (UINT8)Number)) {
      return EFI_SUCCESS;
    }
    Time.Month = (UINT8)Number;
  } else if (Self->Selected == DateFieldDay) {
    if (Number < 1 || Number > DaysInMonth(Time.Year, Time.Month)) {
      return EFI_SUCCESS;
    }
    Time.Day = (UINT8)Number;
  } else {
    // A year change can invalidate the day too: 29 February 2024 with 2023 typed is dropped. Year
    // 0 is accepted.
    if (Number > 9999 || Time.Day > DaysInMonth((UINT16)Number, Time.Month)) {
      return EFI_SUCCESS;
    }
    Time.Year = (UINT16)Number;
  }
  // Saving the old value, storing and then calling back must stay in this order, as for the time.
  SaveCallbackOldValue(Record(Control));
  EFI_STATUS Status = SetDateTimeValue(Record(Control), &Time);
  const UINT8 *Op = (const UINT8 *)(UINTN)Control->Header.Opcode;
  if (!EFI_ERROR(Status) && (Control->Header.Flags & CONTROL_FLAG_INTERACTIVE) != 0 && Op != NULL &&
      (Op[(Op[1] & 0x7F) - 1] & DATE_TIME_STORAGE_MASK) == 0) {
    (VOID)InvokeQuestionCallback(Record(Control), Control->Header.QuestionId, CALLBACK_KIND_CHANGE);
  }
  return Status;
}

// Puts the stepped field into the digit buffer. The year is padded to four digits and the others
// to two, so a digit typed next pushes out the oldest one.
static VOID DateFieldText(const EFI_TIME *Time, UINT8 Field) {
  if (Field == DateFieldYear) {
    (VOID)WideSPrintN(Digits.Date, 5, u"%04d", (INT32)Time->Year);
  } else {
    CHAR16 Text[10];
    FormatTwoDigits(Field == DateFieldMonth ? Time->Month : Time->Day, Text);
    CopyBytes(Digits.Date, Text, 2 * sizeof(CHAR16));
    Digits.Date[2] = 0;
  }
}

// Steps the selected field up and stores the date. Time is updated in place, and the caller shows
// what it holds afterwards.
static VOID IncrementDateField(DateControl *Self, EFI_TIME *Time) {
  ControlBase *Control = &Self->Control;
  if (Self->Selected == DateFieldMonth) {
    // Wraps are month 12 to 1, day 31 to 1 and year 9999 to 0; the real length of the month is
    // checked below.
    Time->Month = Time->Month > 11 ? 1 : (UINT8)(Time->Month + 1);
  } else if (Self->Selected == DateFieldDay) {
    Time->Day = Time->Day > 30 ? 1 : (UINT8)(Time->Day + 1);
  } else {
    Time->Year = Time->Year + 1 >= 10000 ? 0 : (UINT16)(Time->Year + 1);
  }
  // A day the month does not have is never stored in a varstore either.
  if (Time->Day > DaysInMonth(Time->Year, Time->Month) || !StoreDate(Control, Time)) {
    // The fallback is the first of the month: 31 January with the month stepped gives 31 February,
    // which becomes 1 February, and 30 April with the day stepped gives 1 April.
    Time->Day = 1;
    if (!StoreDate(Control, Time)) {
      // If the store refuses the first as well, the year goes back by one for a last attempt.
      // After a year step this restores the old year: 2023 to 2024 and back to 2023.
      Time->Year = Time->Year == 0 ? 9999 : (UINT16)(Time->Year - 1);
      (VOID)StoreDate(Control, Time);
    }
  }
}

static VOID DecrementDateField(DateControl *Self, EFI_TIME *Time) {
  ControlBase *Control = &Self->Control;
  if (Self->Selected == DateFieldMonth) {
    Time->Month = Time->Month <= 1 ? 12 : (UINT8)(Time->Month - 1);
  } else if (Self->Selected == DateFieldDay) {
    Time->Day = Time->Day <= 1 ? 31 : (UINT8)(Time->Day - 1);
  } else {
    Time->Year = Time->Year == 0 ? 9999 : (UINT16)(Time->Year - 1);
  }
  // Looks for the nearest earlier day that exists. Four tries reach from 31 to 28: 31 March 2023
  // with the month stepped down tries 31, 30 and 29 February and stores the 28th.
  for (UINTN Try = 0; Try < 4; Try++) {
    if (Time->Day <= DaysInMonth(Time->Year, Time->Month) && StoreDate(Control, Time)) {
      return;
    }
    // Every month has 28 days, so a refusal at or below that comes from the store and a smaller
    // day is not tried.
    if (Time->Day <= 28) {
      break;
    }
    Time->Day--;
  }
  // After a year step this restores the year it started from, including 0 to 9999 and back to 0.
  Time->Year = Time->Year + 1 >= 10000 ? 0 : (UINT16)(Time->Year + 1);
  (VOID)StoreDate(Control, Time);
}

// Follows TimeKey, except that with Graphical TRUE moving, stepping and unknown keys do not commit
// the pending digits.
EFI_STATUS DateKey(DateControl *Self, InputAction *Action, BOOLEAN Graphical) {
  ControlBase *Control = &Self->Control;
  if (IsLocked(Control)) {
    return EFI_UNSUPPORTED;
  }
  EFI_TIME Time;
  SetBytes(&Time, sizeof(Time), 0);
  (VOID)GetDateTimeValue(Record(Control), &Time);
  ActionCode Code = FieldAction(Control, Action, Graphical);
  switch (Code) {
    case ActionShiftTab:
      if (!Graphical) {
        (VOID)CommitDateDigits(Self);
      }
      Self->Selected = Self->Selected == 0 ? 2 : (UINT8)(Self->Selected - 1);
      return EFI_SUCCESS;
    case ActionSelect:
    case ActionTab:
      if (!Graphical) {
        (VOID)CommitDateDigits(Self);
      }
      Self->Selected = Self->Selected >= 2 ? 0 : (UINT8)(Self->Selected + 1);
      return EFI_SUCCESS;
    case ActionPlus:
    case ActionMinus:
      if (!Graphical) {
        (VOID)CommitDateDigits(Self);
      }
      (VOID)GetDateTimeValue(Record(Control), &Time);
      // Time was read again just above because the commit may have stored typed digits; stepping
      // the earlier copy would undo them.
      if (Code == ActionPlus) {
        IncrementDateField(Self, &Time);
      } else {
        DecrementDateField(Self, &Time);
      }
      // The buffer takes the result before State becomes 1, since Draw and the next commit read
      // the buffer from then on.
      DateFieldText(&Time, Self->Selected);
      Control->State = 1;
      return EFI_SUCCESS;
    case ActionAbort:
      if (Control->State == 1) {
        Control->State = 0;
        return EFI_SUCCESS;
      }
      return EFI_UNSUPPORTED;
    case ActionDigit:
      if (Control->State != 1) {
        SetBytes(Digits.Date, sizeof(Digits.Date), 0);
        // The year starts as four digits, so typing 2, 0, 2, 5 over 1999 pushes all the old ones
        // out. Month and day start without a leading zero: month 1 and a typed 2 give "12".
        if (Self->Selected == DateFieldYear) {
          (VOID)WideSPrintN(Digits.Date, 5, u"%04d", (INT32)(Time.Year % 10000));
        } else {
          (VOID)WideSPrintN(Digits.Date, 5, u"%d",
                            (INT32)((Self->Selected == DateFieldMonth ? Time.Month : Time.Day) % 100));
        }
        Control->State = 1;
      }
      TypeDigit(Digits.Date, Self->Selected == DateFieldYear ? 4 : 2, Action->Payload.Key.UnicodeChar);
      return DateControlTable.Base.Draw(Self);
    default:
      if (!Graphical) {
        (VOID)CommitDateDigits(Self);
      }
      return EFI_UNSUPPORTED;
  }
}

static EFI_STATUS DateControlInitialize(VOID *Object, VOID *Header) {
  DateControl *Self = static_cast<DateControl *>(Object);
  EFI_STATUS Status = InitializeField(Object, Header, &Self->ValueColumn, &Self->Selected, &Self->RefreshCountdown);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  return EFI_SUCCESS;
}

// Reads the store on each draw, even during typing; only the selected field then comes from the
// digit buffer, and the weekday still belongs to the stored date.
static EFI_STATUS DateControlDraw(VOID *Object) {
  DateControl *Self = static_cast<DateControl *>(Object);
  ControlBase *Control = &Self->Control;
  EFI_TIME Time;
  SetBytes(&Time, sizeof(Time), 0);
  (VOID)GetDateTimeValue(Record(Control), &Time);
  UINT8 Condition = ControlCondition(Control);
  if (Condition != CONDITION_NORMAL && Condition != CONDITION_GRAYED_OUT) {
    return EFI_UNSUPPORTED;
  }
  DrawControlPrompt(Control, Self->ValueColumn, DrawAttribute(Control, Condition));
  CHAR16 *Name = NULL;
  // The weekday is looked up only for a real month. Otherwise, or when the string cannot be
  // fetched, a single blank takes its place.
  if (Time.Month >= 1 && Time.Month <= 12) {
    Name = FetchPopupString(TEMPLATE_ENGINE_HANDLE,
                            (UINT16)(WEEKDAY_FIRST_STRING + DayOfWeek(Time.Year, Time.Month, Time.Day)));
  }
  const CHAR16 *Shown = Name != NULL ? Name : u" ";
  UINTN NameColumns = StringColumns(Shown);
  INTN Column = (INTN)Control->Column + Self->ValueColumn;
  UINT8 Value = ValueAttribute(Control, Condition);
  CHAR16 Template[40];
  (VOID)WideSPrintN(Template, 40, u"[%s XX/XX/XXXX]", Shown);
  DrawInside(Control, Column, Template, Value);
  // Shown may point to the fetched name, so it can be freed only after the template is built and
  // its width measured.
  FreeString(&Name);
  // Offsets skip the bracket, the name and the blank. With a name 3 columns wide the fields start
  // at 5, 8 and 11, on the X marks of the template.
  INTN Starts[3] = {Column + (INTN)NameColumns + 2, Column + (INTN)NameColumns + 5, Column + (INTN)NameColumns + 8};
  for (UINT8 Field = 0; Field < 3; Field++) {
    CHAR16 Text[10];
    if (Control->State == 1 && Field == Self->Selected) {
      CopyBytes(Text, Digits.Date, sizeof(Digits.Date));
    } else if (Field == DateFieldYear) {
      (VOID)WideSPrintN(Text, 10, Time.Year < 1000 ? u"%04d" : u"%d", (INT32)Time.Year);
    } else {
      FormatTwoDigits(Field == DateFieldMonth ? Time.Month : Time.Day, Text);
    }
    DrawField(Control, Starts[Field], Text, Field == Self->Selected, Condition, Value);
  }
  MarkRowsDirty(Control->Row, (UINT64)Control->Row + Control->Height);
  return EFI_SUCCESS;
}

// Plain destroy is enough here, because DateControlInitialize allocates no value buffer.
ControlMethods DateControlTable = {
    {DateControlCreate, DestroyControlOnly, DateControlInitialize, DateControlDraw,
     FieldHandleAction<DateControl, DateKey>, UnsupportedSetCallback},
    FieldSetFocus<DateControl>,
    CallControlSetPosition,
    CallControlSetDimensions,
    CallControlSetAttributes,
    GetPromptColumnHeight,
};

EFI_STATUS DateControlCreate(VOID **Object) {
  return CreateDerivedObject(Object, sizeof(DateControl), &ControlBaseTable.Base, &DateControlTable.Base);
}
