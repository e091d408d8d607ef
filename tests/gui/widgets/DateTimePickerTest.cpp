// The date and time pickers: the value shown and handed back, the keys and buttons that
// step each field (month lengths, leap years, the year range, 23:59:59 wrapping), the focus
// moving round the fields, the reports of opening, setting and closing, and what closes an
// open panel and what does not.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/core/GuiFonts.h"
#include "gui/core/GuiItem.h"
#include "gui/core/TextView.h"
#include "gui/widgets/CDatePicker.h"
#include "gui/widgets/CPushButton.h"
#include "gui/widgets/CTimePicker.h"
#include "gui/widgets/GuiWidgetProperties.h"
#include "tests/gui/widgets/WidgetTestScreen.h"

namespace {

// What a picker reported: the event, the 3001/3002 of event 23, and for event 9 the time
// record it handed over (or none).
struct PickerReport {
  // Event[0], the first INT32 of what the picker passes to its callback.
  INT32 Code;
  INT32 Notice;      // event 23's detail, else 0
  // Set only when event 9 came with a non-null detail. While it is false, Record stays zeroed and
  // says nothing about the picker's value.
  bool HasRecord;    // event 9 with a record
  EFI_TIME Record;
};

// The callback is a plain function and its context is ignored, so the log is a function-local
// static that all pickers append to. It outlives a single test, which is why SetUp empties it.
std::vector<PickerReport> &Reports() {
  static std::vector<PickerReport> Log;
  return Log;
}

// Turns one callback call into a PickerReport. The detail is copied during the call, so the tests
// can read the log later without holding a pointer into the picker's data.
VOID RecordPicker(UINT64 Context, INT32 *Event, VOID *Detail) {
  (void)Context;
  PickerReport R{Event[0], 0, false, {}};
  // What Detail points to depends on the event: one INT32 for a notification, a whole EFI_TIME for
  // an activation. The event has to be checked before the pointer is read, and a null detail
  // leaves the zeroed defaults.
  if (Event[0] == GuiEventNotify && Detail != nullptr) {
    R.Notice = *static_cast<INT32 *>(Detail);
  } else if (Event[0] == GuiEventActivate && Detail != nullptr) {
    R.HasRecord = true;
    CopyBytes(&R.Record, Detail, sizeof(R.Record));
  }
  Reports().push_back(R);
}

// The time of day is a fixed 11:22:33 and not zero, so a date picker that cleared or overwrote the
// bytes behind the date would be noticed.
EFI_TIME Date(UINT16 Year, UINT8 Month, UINT8 Day) {
  EFI_TIME T = {};
  T.Year = Year;
  T.Month = Month;
  T.Day = Day;
  T.Hour = 11;
  T.Minute = 22;
  T.Second = 33;
  return T;
}

// Counterpart of Date for time values: the date part is a fixed 2024-05-06, which a time picker
// has to leave alone.
EFI_TIME Clock(UINT8 Hour, UINT8 Minute, UINT8 Second) {
  EFI_TIME T = Date(2024, 5, 6);
  T.Hour = Hour;
  T.Minute = Minute;
  T.Second = Second;
  return T;
}

class PickerTest : public WidgetScreenTest {
 protected:
  void SetUp() override {
    WidgetScreenTest::SetUp();
    // A fatal failure in SetUp makes googletest skip the test body, so no test runs without the
    // fonts.
    ASSERT_EQ(LoadGuiFonts(), EFI_SUCCESS);
    Reports().clear();
  }
  // A picker bound as the item tree binds it (properties, callback, value), focused.
  template <class T>
  T *MakePicker(const EFI_TIME &Value, UINT32 ValueType) {
    T *P = MakeWidget<T>(nullptr, 10, 10, 250, 25);
    // List belongs to the fixture and is filled again for each picker. Tests that call MakePicker
    // in a loop would otherwise pile up rows from the earlier rounds.
    ClearList();
    Add(PropTextColor, 0xFFFFFFFF);
    Add(PropTextColorFocused, 0xFF1CECFE);
    Add(PropPickerFieldWidth, 70);
    Add(PropPickerFieldHeight, 26);
    Add(PropMarginLeft, 10);
    Add(PropMarginTop, 5);
    Add(PropSpacingX, 5);
    Add(PropSpacingY, 4);
    AddByte(PropAutoHeight, 1);
    P->SetProperties(List);
    P->SetCallbackContext(0x1000);
    P->SetCallback(RecordPicker);
    P->SetFocusable(1);
    P->SetValueType(ValueType);
    SetValue(P, Value);
    P->SetState(GuiStateNormal);
    Register(P->GetView());
    Focus->SetFocus(P->GetView());
    return P;
  }
  // Copies the value into a pool block and hands that to the picker. Nothing here frees the block
  // afterwards, and Bound reads it later through P->Value, so it must not be a local variable.
  // MakePicker also passes a CTimePicker here, which works because that type converts to
  // CDatePicker.
  static void SetValue(CDatePicker *P, const EFI_TIME &Value) {
    EFI_TIME *Block = static_cast<EFI_TIME *>(PoolAlloc(sizeof(EFI_TIME)));
    *Block = Value;
    P->SetValueText(Block, sizeof(EFI_TIME));
  }
  // A missing view or text gives an empty string, so a failing test shows a mismatch and does not
  // crash on a null pointer.
  static std::u16string Text(const CTextView *T) {
    return T != nullptr && T->Text != nullptr ? std::u16string(reinterpret_cast<const char16_t *>(T->Text)) : u"";
  }
  static std::u16string Field(CDatePicker *P, int I) { return Text(P->Fields[I]); }
  // Reads the block bound to the picker, not the copy in the log. It is valid only while a full
  // EFI_TIME is bound, so not after a test has set a shorter value.
  static const EFI_TIME &Bound(CDatePicker *P) { return *static_cast<const EFI_TIME *>(P->Value); }
  // The keys to the open panel (the picker's view or a field has the focus).
  void Press(ActionCode Action) { Key(Action); }
  // Flattens the log into one list in order of arrival: an event 23 appears as its detail, other
  // events as their own code. Opening and then cancelling by button reads PickerOpened,
  // GuiEventActivate, PickerClosed.
  std::vector<INT32> Notices() {
    std::vector<INT32> N;
    for (const PickerReport &R : Reports()) N.push_back(R.Code == GuiEventNotify ? R.Notice : R.Code);
    return N;
  }
};

TEST_F(PickerTest, TheDatePickerShowsItsValueAndOpensOnEnterWithTheDayFieldFocused) {
  CDatePicker *P = MakePicker<CDatePicker>(Date(2024, 3, 1), GuiValueDate);
  EXPECT_EQ(Text(P->Title), u"03/01/2024");
  EXPECT_TRUE(P->Title->GetView()->GetVisible());
  EXPECT_FALSE(P->Panel->GetVisible());
  EXPECT_EQ(P->GetContentView(), P->Title->GetView());
  Press(ActionSelect);
  EXPECT_EQ(P->Open, 1);
  EXPECT_EQ(Notices(), (std::vector<INT32>{PickerOpened}));
  EXPECT_FALSE(P->Title->GetView()->GetVisible());
  EXPECT_TRUE(P->Panel->GetVisible());
  // The fields run day, month, year although the title puts the month first: 03/01/2024 opens as
  // 01, 03, 2024. Day and month carry a space on both sides, the year none.
  EXPECT_EQ(Field(P, 0), u" 01 ");
  EXPECT_EQ(Field(P, 1), u" 03 ");
  EXPECT_EQ(Field(P, 2), u"2024");
  EXPECT_EQ(Focused(), P->FieldRun[0]);
  EXPECT_TRUE(P->FieldRun[0]->GetShadow());
  EXPECT_EQ(P->FieldRun[0]->GetForegroundColor(), 0xFF1CECFEu);
  EXPECT_EQ(P->FieldRun[1]->GetForegroundColor(), 0xFFFFFFFFu);
  // The widget grows to the panel: three rows of arrows and fields and the buttons' row.
  EXPECT_GT(P->GetView()->GetHeight(), 3 * 26);
  // MakePicker gave the widget a height of 25, so this equality holds only if opening resized it.
  EXPECT_EQ(P->GetView()->GetHeight(), P->Panel->GetHeight());
  EXPECT_TRUE(P->SetButton->GetView()->GetVisible());
  EXPECT_EQ(Text(P->SetButton->Title), u"Set");
  EXPECT_EQ(Text(P->CancelButton->Title), u"Cancel");
}

// One step from a start date. Expected is the number in the stepped field alone, not a whole date.
struct DateStep {
  EFI_TIME From;
  int Field;  // 0 day, 1 month, 2 year
  bool Up;
  INT32 Expected;
};

TEST_F(PickerTest, DateFieldsStepWithinTheMonthLengthLeapYearsAndTheYearRange) {
  const DateStep Cases[] = {
      {Date(2024, 3, 1), 0, false, 31},    // down from the first: the month's last day
      {Date(2023, 2, 28), 0, true, 1},     // no 29th in 2023
      {Date(2000, 2, 28), 0, true, 29},    // 2000 is a leap year
      {Date(2100, 2, 28), 0, true, 1},     // 2100 is not
      {Date(2024, 2, 1), 0, false, 29},
      {Date(2024, 4, 30), 0, true, 1},
      {Date(2024, 4, 1), 0, false, 30},
      {Date(2024, 5, 15), 0, true, 16},
      {Date(2024, 1, 10), 1, false, 12},
      {Date(2024, 12, 10), 1, true, 1},
      {Date(2100, 6, 10), 2, true, 1990},
      {Date(1990, 6, 10), 2, false, 2100},
      {Date(2024, 6, 10), 2, true, 2025},
  };
  for (const DateStep &C : Cases) {
    // Each round adds a new picker, and MakePicker moves the focus to it, so the key presses below
    // reach this one and not those of earlier rounds.
    CDatePicker *P = MakePicker<CDatePicker>(C.From, GuiValueDate);
    Press(ActionSelect);
    // The panel opens on field 0, so the number of Right presses equals the field's index: none
    // for the day, two for the year.
    for (int I = 0; I < C.Field; I++) Press(ActionRight);
    ASSERT_EQ(Focused(), P->FieldRun[C.Field]);
    Press(C.Up ? ActionUp : ActionDown);
    // Working holds the panel's numbers before they are written to the value, so the step can be
    // checked without setting the date.
    EXPECT_EQ(P->Working[C.Field], C.Expected) << C.From.Year << "-" << int(C.From.Month) << "-" << int(C.From.Day)
                                               << " field " << C.Field << (C.Up ? " up" : " down");
    // The other fields stay as they were: a month or year step leaves the day alone.
    if (C.Field != 0) {
      EXPECT_EQ(P->Working[0], C.From.Day);
    }
    // Closes the panel without writing, before the next round creates its picker.
    Press(ActionAbort);
  }
}

TEST_F(PickerTest, EnterWritesTheDateReportsItAndClosesTwiceAndTheButtonsStepTheirField) {
  CDatePicker *P = MakePicker<CDatePicker>(Date(2024, 3, 1), GuiValueDate);
  Press(ActionSelect);
  Press(ActionUp);  // day 2
  Press(ActionRight);
  Press(ActionDown);  // month 2
  // The button is activated directly while the month field has the focus. Index 2 makes it step
  // the year, so a button works on its own field and not on the focused one.
  P->UpButtons[2]->Activate();  // the year's up button: 2025
  EXPECT_EQ(Field(P, 2), u"2025");
  EXPECT_EQ(Focused(), P->FieldRun[1]) << "a button does not take the focus from the field";
  Press(ActionSelect);
  // Enter reports the record first and then the closing twice. The activation therefore sits at
  // index 1, behind PickerOpened, and this assertion also guards the Reports()[1] reads below.
  ASSERT_EQ(Notices(), (std::vector<INT32>{PickerOpened, GuiEventActivate, PickerClosed, PickerClosed}));
  EXPECT_TRUE(Reports()[1].HasRecord);
  EXPECT_EQ(Reports()[1].Record.Year, 2025);
  EXPECT_EQ(Reports()[1].Record.Month, 2);
  EXPECT_EQ(Reports()[1].Record.Day, 2);
  EXPECT_EQ(Reports()[1].Record.Hour, 11) << "the bytes after the date are the value's own";
  // The new date must be in the picker's own block as well as in the reported copy.
  EXPECT_EQ(Bound(P).Year, 2025);
  EXPECT_EQ(P->Open, 0);
  EXPECT_FALSE(P->Panel->GetVisible());
  EXPECT_TRUE(P->Title->GetView()->GetVisible());
  EXPECT_EQ(Focused(), P->GetView());
  // The fields left the focus list: Down from the picker reaches nothing of the panel.
  Press(ActionDown);
  EXPECT_EQ(Focused(), P->GetView());
}

// The day is limited when the date is set, not when the month changes. From 31 March, Up on the
// month gives April with Working[0] still 31, and Enter then writes and reports 30 April.
TEST_F(PickerTest, ADayPastTheNewMonthsEndIsSetAsItsLastDay) {
  CDatePicker *P = MakePicker<CDatePicker>(Date(2024, 3, 31), GuiValueDate);
  Press(ActionSelect);
  Press(ActionRight);
  Press(ActionUp);  // April, the day still 31
  EXPECT_EQ(P->Working[0], 31);
  Press(ActionSelect);
  EXPECT_EQ(Bound(P).Month, 4);
  EXPECT_EQ(Bound(P).Day, 30);
  ASSERT_GE(Reports().size(), 2u);
  EXPECT_EQ(Reports()[1].Record.Day, 30);
}

TEST_F(PickerTest, EscAndCancelCloseWithoutAChangeAndEscWhileClosedIsNotHandled) {
  CDatePicker *P = MakePicker<CDatePicker>(Date(2024, 3, 1), GuiValueDate);
  EXPECT_FALSE(P->OnAction(ActionAbort));
  EXPECT_TRUE(Reports().empty());
  Press(ActionSelect);
  Press(ActionUp);
  // Calls OnAction directly because Press drops the result: the same action returns false on a
  // closed picker and true on an open one.
  EXPECT_TRUE(P->OnAction(ActionAbort));
  EXPECT_EQ(Notices(), (std::vector<INT32>{PickerOpened, PickerClosed}));
  EXPECT_EQ(Bound(P).Day, 1);
  EXPECT_EQ(Text(P->Title), u"03/01/2024");
  // Empties the log so that the indexes for the second half start at 0 again.
  Reports().clear();
  Press(ActionSelect);
  Press(ActionUp);
  P->CancelButton->Activate();
  // The Cancel button sends an activation without a detail before the closing, whereas Esc above
  // reports only the closing. A receiver has to look at the detail to tell cancel from set.
  EXPECT_EQ(Notices(), (std::vector<INT32>{PickerOpened, GuiEventActivate, PickerClosed}));
  EXPECT_FALSE(Reports()[1].HasRecord) << "cancel reports no record";
  EXPECT_EQ(Bound(P).Day, 1);
  EXPECT_EQ(P->Open, 0);
}

TEST_F(PickerTest, AReleaseInsideThePanelKeepsItOpenOneElsewhereClosesIt) {
  CDatePicker *P = MakePicker<CDatePicker>(Date(2024, 3, 1), GuiValueDate);
  // A child of Root and not of the picker, so a release on it counts as outside the panel.
  CView *Elsewhere = Make(Root, 300, 250, 20, 20);
  Press(ActionSelect);
  // Moves the day to 2, so that the final check of day 1 shows that closing by an outside release
  // drops the edit.
  Press(ActionUp);
  Reports().clear();
  // The view passed last decides. A button's view, the title nested inside a button, a field, the
  // panel itself and a null view all leave the panel open.
  P->OnPointerUpOutside(0, 0, 0, P->UpButtons[1]->GetView());
  P->OnPointerUpOutside(0, 0, 0, P->UpButtons[1]->Title->GetView());
  P->OnPointerUpOutside(0, 0, 0, P->FieldRun[2]);
  P->OnPointerUpOutside(0, 0, 0, P->Panel);
  P->OnPointerUpOutside(0, 0, 0, nullptr);
  EXPECT_EQ(P->Open, 1);
  EXPECT_TRUE(Reports().empty());
  P->OnPointerUpOutside(0, 0, 0, Elsewhere);
  EXPECT_EQ(P->Open, 0);
  EXPECT_EQ(Notices(), (std::vector<INT32>{PickerClosed}));
  EXPECT_EQ(Bound(P).Day, 1);
}

TEST_F(PickerTest, LeftAndRightGoRoundTheFieldsMovingTheMark) {
  CDatePicker *P = MakePicker<CDatePicker>(Date(2024, 3, 1), GuiValueDate);
  Press(ActionSelect);
  Press(ActionLeft);
  EXPECT_EQ(Focused(), P->FieldRun[2]) << "left from the day wraps to the year";
  // The mark is the shadow together with the focused colour. Both have to leave the old field when
  // the focus moves, or two fields would look selected.
  EXPECT_TRUE(P->FieldRun[2]->GetShadow());
  EXPECT_FALSE(P->FieldRun[0]->GetShadow());
  EXPECT_EQ(P->FieldRun[2]->GetForegroundColor(), 0xFF1CECFEu);
  EXPECT_EQ(P->FieldRun[0]->GetForegroundColor(), 0xFFFFFFFFu);
  Press(ActionRight);
  EXPECT_EQ(Focused(), P->FieldRun[0]) << "right from the year wraps to the day";
  Press(ActionRight);
  EXPECT_EQ(Focused(), P->FieldRun[1]);
}

TEST_F(PickerTest, AGrayedOrSuppressedPickerDoesNotOpen) {
  CDatePicker *P = MakePicker<CDatePicker>(Date(2024, 3, 1), GuiValueDate);
  P->SetState(GuiStateGrayed);
  EXPECT_FALSE(P->OnAction(ActionSelect));
  EXPECT_EQ(P->Open, 0);
  // Suppressing also hides the view, and going back to the normal state shows it again. None of
  // these state changes may produce a report.
  P->SetState(GuiStateSuppressed);
  EXPECT_FALSE(P->GetView()->GetVisible());
  EXPECT_FALSE(P->OnAction(ActionSelect));
  P->SetState(GuiStateNormal);
  EXPECT_TRUE(P->GetView()->GetVisible());
  EXPECT_TRUE(Reports().empty());
}

TEST_F(PickerTest, APickerWithoutARecordDoesNotOpen) {
  CDatePicker *P = MakePicker<CDatePicker>(Date(2024, 3, 1), GuiValueDate);
  // Two bytes cover only the Year of an EFI_TIME, so there is no month or day to edit.
  UINT8 *Short = static_cast<UINT8 *>(PoolAllocZeroed(2));
  P->SetValueText(Short, 2);
  EXPECT_FALSE(P->OnAction(ActionSelect));
  EXPECT_EQ(P->Open, 0);
  CTimePicker *T = MakePicker<CTimePicker>(Clock(1, 2, 3), GuiValueTime);
  // Four bytes hold Year, Month and Day but end just before Hour, so a value long enough for a
  // date is still too short for a time.
  UINT8 *Date4 = static_cast<UINT8 *>(PoolAllocZeroed(4));
  T->SetValueText(Date4, 4);
  EXPECT_FALSE(T->OnAction(ActionSelect));
}

TEST_F(PickerTest, TheTimePickerFormatsItsFieldsAndWrapsAt23And59) {
  CTimePicker *P = MakePicker<CTimePicker>(Clock(7, 7, 7), GuiValueTime);
  EXPECT_EQ(Text(P->Title), u"07:07:07");
  Press(ActionSelect);
  EXPECT_EQ(Field(P, 0), u" 07 ");
  EXPECT_EQ(Field(P, 1), u" 07 ");
  // The last field has no spaces around it, as with the year in the date picker.
  EXPECT_EQ(Field(P, 2), u"07");
  Press(ActionAbort);
  // Same idea as DateStep, with field 0 the hour, 1 the minute and 2 the second. The wrapping
  // cases run in both directions.
  struct Case {
    EFI_TIME From;
    int Field;
    bool Up;
    INT32 Expected;
  } Cases[] = {
      {Clock(23, 0, 0), 0, true, 0},  {Clock(0, 0, 0), 0, false, 23}, {Clock(0, 59, 0), 1, true, 0},
      {Clock(0, 0, 0), 1, false, 59}, {Clock(0, 0, 59), 2, true, 0},  {Clock(0, 0, 0), 2, false, 59},
      {Clock(12, 30, 30), 1, true, 31},
  };
  for (const Case &C : Cases) {
    CTimePicker *T = MakePicker<CTimePicker>(C.From, GuiValueTime);
    Press(ActionSelect);
    for (int I = 0; I < C.Field; I++) Press(ActionRight);
    Press(C.Up ? ActionUp : ActionDown);
    // Only the stepped field is compared, so a carry into a neighbouring field would not show
    // here.
    EXPECT_EQ(T->Working[C.Field], C.Expected) << "field " << C.Field;
    Press(ActionAbort);
  }
}

// Traced from 23:59:59: the hour goes up to 0, Left wraps from the hour to the second, which goes
// up to 0 without a carry, and the minute's down button gives 58. Enter then writes 00:58:00.
TEST_F(PickerTest, EnterOnTheTimePickerWritesOnlyHourMinuteAndSecond) {
  CTimePicker *P = MakePicker<CTimePicker>(Clock(23, 59, 59), GuiValueTime);
  Press(ActionSelect);
  Press(ActionUp);     // hour 0
  Press(ActionLeft);   // to the second
  Press(ActionUp);     // second 0
  Press(ActionLeft);   // to the minute
  P->DownButtons[1]->Activate();  // minute 58
  Press(ActionSelect);
  ASSERT_EQ(Notices(), (std::vector<INT32>{PickerOpened, GuiEventActivate, PickerClosed, PickerClosed}));
  const EFI_TIME &R = Reports()[1].Record;
  EXPECT_EQ(R.Hour, 0);
  EXPECT_EQ(R.Minute, 58);
  EXPECT_EQ(R.Second, 0);
  EXPECT_EQ(R.Year, 2024) << "the date bytes are left as they were";
  EXPECT_EQ(R.Day, 6);
  EXPECT_EQ(Bound(P).Minute, 58);
}

TEST_F(PickerTest, ThePanelIsLegibleOnScreen) {
  // White fields on a grey face over a black screen: the open panel's pixels differ from
  // the background where the fields and buttons stand.
  CDatePicker *P = MakePicker<CDatePicker>(Date(2024, 3, 1), GuiValueDate);
  // Replaces the whole property list to bring in a face colour, which MakePicker does not set. The
  // pixel checks below compare against that colour.
  ClearList();
  Add(PropTextColor, 0xFFFFFFFF);
  Add(PropTextColorFocused, 0xFF1CECFE);
  Add(PropBackgroundColor, 0xFF45474A);
  Add(PropPickerFieldWidth, 70);
  Add(PropPickerFieldHeight, 26);
  Add(PropMarginLeft, 10);
  Add(PropSpacingX, 5);
  Add(PropSpacingY, 4);
  AddByte(PropAutoHeight, 1);
  P->SetProperties(List);
  Press(ActionSelect);
  // Has to come after the panel is opened, because the probes below read pixels and not widget
  // state.
  Pass();
  CView *Day = P->FieldRun[0];
  // With an empty field the scan below would visit no pixel, and the face probe would land outside
  // the field.
  ASSERT_GT(Day->GetWidth(), 0);
  ASSERT_GT(Day->GetHeight(), 0);
  // One pixel in from the top left corner, where the face is expected and no digit.
  EXPECT_EQ(Probe(Day->GetScreenX() + 1, Day->GetScreenY() + 1), 0xFF45474Au) << "the field's face";
  // Some pixel of the field is the text's (cyan, the focused field) or blends into it.
  bool Ink = false;
  // The inner break leaves only the current row, so the outer condition tests Ink too.
  for (INT32 Y = Day->GetScreenY(); Y < Day->GetScreenY() + Day->GetHeight() && !Ink; Y++) {
    for (INT32 X = Day->GetScreenX(); X < Day->GetScreenX() + Day->GetWidth(); X++) {
      UINT32 Pixel = Probe(X, Y);
      // The low byte is blue: 0x4A for the face, 0xFE for the focused text. An even blend of the
      // two is 0xA4 and still counts as ink, while black, with 0, does not.
      if (Pixel != 0xFF45474Au && (Pixel & 0xFF) > 0x80) {
        Ink = true;
        break;
      }
    }
  }
  EXPECT_TRUE(Ink) << "the day's digits are drawn";
  CView *Up = P->UpButtons[0]->GetView();
  // The + 1 lets the two touch: for a field starting at row 40, an arrow ending at 40 passes and
  // one ending at 41 overlaps and fails.
  EXPECT_LT(Up->GetScreenY() + Up->GetHeight(), Day->GetScreenY() + 1) << "the up arrow stands above its field";
  CView *Down = P->DownButtons[0]->GetView();
  EXPECT_GE(Down->GetScreenY(), Day->GetScreenY() + Day->GetHeight()) << "the down arrow below it";
  CView *Set = P->SetButton->GetView();
  EXPECT_GE(Set->GetScreenY(), Down->GetScreenY() + Down->GetHeight()) << "the buttons under the arrows";
}

}  // namespace
