// The item event callback over the demo board's forms: edits reach the variable cache with
// the question's callback and the reset rule, a rejected value is put back, a chosen option
// is checked against the options, dates go to the real-time clock, and the title path of a
// page follows its parents (with the favourites' path limit and a cut for parent cycles).
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "emu/board/DemoBoard.h"
#include "emu/hii/EmuHii.h"
#include "gui/core/GuiItem.h"
#include "gui/core/GuiItemEvents.h"
#include "gui/core/GuiItemLists.h"
#include "gui/core/GuiItemWidgets.h"
#include "setup_model/ControlValue.h"
#include "setup_model/HelperLib.h"
#include "setup_model/HiiStrings.h"
#include "setup_model/Ifr.h"
#include "setup_model/SetupBuilder.h"
#include "setup_model/SetupData.h"
#include "setup_model/InputTypes.h"
#include "setup_model/MessageBoxes.h"
#include "setup_model/VarCache.h"
#include "tests/common/DemoSessionFixture.h"

namespace {

// Looks controls and pages up by their displayed text, so the tests don't depend on page or
// control numbers. Each test wraps a control in value data, sends an event through
// HandleGuiItemEvent and compares the cached value and ResetPendingFlag before and after.
class GuiItemEventsTest : public DemoSessionFixture {
 protected:
  // The data made by the tests belong to no item tree, so their options, text and the record
  // itself are freed one by one, before the session they refer to ends.
  void TearDown() override {
    for (GuiItemData *Data : Datas) {
      FreeOptionVector(&Data->Options);
      FreeAndNull(&Data->Text);
      FreeAndNull(reinterpret_cast<VOID **>(&Data));
    }
    DemoSessionFixture::TearDown();
  }
  // Reads the prompt id from the control's IFR opcode and fetches the text from the control's own
  // HII handle. A control without an opcode, or without a string, gives an empty text. The fetched
  // string is the caller's to free, hence the copy.
  static std::u16string Prompt(SetupControl *Control) {
    const UINT8 *Op = reinterpret_cast<const UINT8 *>(static_cast<UINTN>(Control->Opcode));
    if (Op == nullptr) return u"";
    CHAR16 *Text = FetchHiiString(reinterpret_cast<EFI_HII_HANDLE>(static_cast<UINTN>(Control->HiiHandle)),
                                  GetIfrPromptId(Op), nullptr);
    std::u16string Out = Text != nullptr ? std::u16string(Text) : u"";
    FreeAndNull(reinterpret_cast<VOID **>(&Text));
    return Out;
  }
  // The first control with that prompt on any page.
  static SetupControl *Control(const std::u16string &Name) {
    for (UINT32 N = 0; PageTable != nullptr && N < PageTable->Count; N++) {
      SetupPage *Page = nullptr;
      if (GetPageRecord(N, &Page) != EFI_SUCCESS || Page == nullptr) continue;
      for (UINT32 I = 0; I < Page->ControlCount; I++) {
        SetupControl *C = GetPageControl(N, I);
        // Subtitles are passed over, so a heading with the same text as a question can't be
        // returned in its place.
        if (C != nullptr && C->Type != ControlTypeSubtitle && Prompt(C) == Name) return C;
      }
    }
    return nullptr;
  }
  // Finds a page by its title and returns 0 when none matches. Tests that go on to use the number
  // check it against 0 first where a missing page would mislead them.
  static UINT32 PageNumberOf(const std::u16string &Title) {
    for (UINT32 N = 0; PageTable != nullptr && N < PageTable->Count; N++) {
      SetupPage *Page = nullptr;
      if (GetPageRecord(N, &Page) != EFI_SUCCESS || Page == nullptr || Page->HiiHandle == 0) continue;
      CHAR16 *Text = FetchHiiString(reinterpret_cast<EFI_HII_HANDLE>(static_cast<UINTN>(Page->HiiHandle)),
                                    Page->TitleId, nullptr);
      bool Match = Text != nullptr && Title == Text;
      // Freed before the return, so that a match doesn't leak the string; the result of the
      // comparison is kept in Match.
      FreeAndNull(reinterpret_cast<VOID **>(&Text));
      if (Match) return N;
    }
    return 0;
  }
  // The data go into Datas at once, so TearDown frees them even when the test stops early.
  GuiItemData *ValueData(SetupControl *C) {
    GuiItemData *Data = NewGuiItemData(GuiSourceEngine, GuiRoleValue, C);
    Datas.push_back(Data);
    return Data;
  }
  // Reads the control's current value from the variable cache. V starts at 0, so a control stored
  // in one byte fills the low byte and the rest stays clear (little-endian).
  static UINT64 Value(SetupControl *C) {
    UINT64 V = 0;
    UINTN Offset = GetIfrVarOffset(reinterpret_cast<const UINT8 *>(static_cast<UINTN>(C->Opcode)), C->VariableIndex);
    EXPECT_EQ(GetVariableValue(C->VariableIndex, Offset, GetControlStorageWidth(C), &V, FALSE), EFI_SUCCESS);
    return V;
  }
  // What Detail points at depends on the control: a UINT32 option index for a one-of, a UINT8 for
  // a checkbox, an EFI_TIME for a date. The caller has to pass the matching type, as nothing here
  // checks it.
  static void Activate(GuiItemData *Data, VOID *Detail) {
    INT32 Event[4] = {GuiEventActivate, 0, 0, 0};
    HandleGuiItemEvent(reinterpret_cast<UINT64>(Data), Event, Detail);
  }
  // The title level is set to 0 before each build, so that one path doesn't depend on the call
  // before it. A null result becomes "(none)", which keeps it apart from an empty path.
  static std::u16string Path(UINT32 Page) {
    GuiSetTitleLevel(0);
    CHAR16 *Text = BuildPageTitlePath(Page);
    std::u16string Out = Text != nullptr ? std::u16string(Text) : u"(none)";
    FreeAndNull(reinterpret_cast<VOID **>(&Text));
    return Out;
  }
  std::vector<GuiItemData *> Datas;
};

TEST_F(GuiItemEventsTest, AOneOfUnderResetRequiredWritesTheChosenOptionAndMarksTheReset) {
  SetupControl *Sata = Control(u"SATA Mode");
  ASSERT_NE(Sata, nullptr);
  ASSERT_NE(Sata->Flags & CONTROL_FLAG_RESET_REQUIRED, 0u);
  GuiItemData *Data = ValueData(Sata);
  ASSERT_EQ(BuildOptionVector(Data), EFI_SUCCESS);
  ASSERT_GE(Data->Options->Count, 2u);
  // Picks an option that differs from the current value: if the first option is current, index 1
  // is chosen, otherwise index 0. That is why at least two options are required above; choosing
  // the current one would prove nothing.
  UINT32 Chosen = Value(Sata) == Data->Options->Entries[0].Value ? 1 : 0;
  // Cleared first, so that a mark found afterwards comes from this activation.
  ResetPendingFlag = 0;
  Activate(Data, &Chosen);
  EXPECT_EQ(Value(Sata), Data->Options->Entries[Chosen].Value);
  EXPECT_EQ(ResetPendingFlag, 1);
}

TEST_F(GuiItemEventsTest, AnOptionIndexBeyondTheOptionsChangesNothing) {
  SetupControl *Sata = Control(u"SATA Mode");
  ASSERT_NE(Sata, nullptr);
  GuiItemData *Data = ValueData(Sata);
  ASSERT_EQ(BuildOptionVector(Data), EFI_SUCCESS);
  UINT64 Before = Value(Sata);
  ResetPendingFlag = 0;
  // Count is the first index past the end: with two options, index 2 is already invalid.
  // 0xFFFFFFFF covers the far end of the range, and would pass as -1 if the index were compared as
  // signed.
  for (UINT32 Index : {static_cast<UINT32>(Data->Options->Count), 0xFFFFFFFFu}) {
    Activate(Data, &Index);
    EXPECT_EQ(Value(Sata), Before) << Index;
  }
  // An activation without a detail carries no choice, so it has to leave the value alone as well.
  Activate(Data, nullptr);
  EXPECT_EQ(Value(Sata), Before);
  EXPECT_EQ(ResetPendingFlag, 0);
}

TEST_F(GuiItemEventsTest, AValueTheDriverRejectsIsPutBackAndMarksNoReset) {
  SetupControl *Sata = Control(u"SATA Mode");
  ASSERT_NE(Sata, nullptr);
  // The driver's callback is expected only for interactive questions, so without this flag the
  // refusal below would not be put to the test.
  ASSERT_NE(Sata->Flags & CONTROL_FLAG_INTERACTIVE, 0u);
  // Only the CHANGING action is refused; other actions succeed, so the value is turned down at the
  // moment it is about to change.
  Session.Board->Driver(0).SetCallback([](emu::EmuConfigDriver &, emu::EmuConfigDriver::CallbackCall &Call) {
    return Call.Action == EFI_BROWSER_ACTION_CHANGING ? EFI_ACCESS_DENIED : EFI_SUCCESS;
  });
  GuiItemData *Data = ValueData(Sata);
  ASSERT_EQ(BuildOptionVector(Data), EFI_SUCCESS);
  UINT64 Before = Value(Sata);
  UINT32 Chosen = Before == Data->Options->Entries[0].Value ? 1 : 0;
  ResetPendingFlag = 0;
  Activate(Data, &Chosen);
  EXPECT_EQ(Value(Sata), Before);
  // SATA Mode carries the reset flag, as the first test asserts, so a 0 here shows that a refused
  // edit doesn't count as a change.
  EXPECT_EQ(ResetPendingFlag, 0);
}

TEST_F(GuiItemEventsTest, ACheckboxWithoutResetRequiredIsWrittenWithoutTheResetMark) {
  SetupControl *Box = nullptr;
  for (UINT32 N = 0; Box == nullptr && PageTable != nullptr && N < PageTable->Count; N++) {
    SetupPage *Page = nullptr;
    if (GetPageRecord(N, &Page) != EFI_SUCCESS || Page == nullptr) continue;
    // Both loops test Box, so the search stops at the first match on any page.
    for (UINT32 I = 0; I < Page->ControlCount && Box == nullptr; I++) {
      SetupControl *C = GetPageControl(N, I);
      // The control must have a variable behind it, because Value reads it back by VariableIndex.
      if (C != nullptr && C->Type == ControlTypeCheckbox && (C->Flags & CONTROL_FLAG_RESET_REQUIRED) == 0 &&
          C->VariableIndex != 0) {
        Box = C;
      }
    }
  }
  ASSERT_NE(Box, nullptr);
  // Turns the box over whatever its state is, so the write is always a real change.
  UINT8 New = Value(Box) == 0 ? 1 : 0;
  ResetPendingFlag = 0;
  Activate(ValueData(Box), &New);
  EXPECT_EQ(Value(Box), New);
  EXPECT_EQ(ResetPendingFlag, 0);
}

TEST_F(GuiItemEventsTest, ADateGoesToTheRealTimeClockAtOnceAndKeepsTheTime) {
  SetupControl *Date = Control(u"System Date");
  ASSERT_NE(Date, nullptr);
  ASSERT_EQ(Date->Type, ControlTypeDate);
  EFI_TIME Before = {};
  // The clock is read first because the hour to compare with is whatever the emulated clock holds.
  ASSERT_EQ(gRT->GetTime(&Before, nullptr), EFI_SUCCESS);
  EFI_TIME New = {};
  New.Year = 2031;
  New.Month = 7;
  New.Day = 14;
  New.Hour = 23;  // not a DATE's field: the clock keeps its hour
  // The result is read back from the runtime clock rather than the variable cache: a date isn't
  // held until saving.
  Activate(ValueData(Date), &New);
  EFI_TIME After = {};
  ASSERT_EQ(gRT->GetTime(&After, nullptr), EFI_SUCCESS);
  EXPECT_EQ(After.Year, 2031);
  EXPECT_EQ(After.Month, 7);
  EXPECT_EQ(After.Day, 14);
  EXPECT_EQ(After.Hour, Before.Hour);
}

// Role says which field Value goes to: in these cases 0x10020 sets the year, 0x10021 the month,
// 0x10022 the day and 0x10023 the hour. The remaining columns are the whole time expected
// afterwards, so a side effect on another field shows up too.
TEST(GuiTimeFieldTest, TheFieldsKeepToTheCalendar) {
  struct Case {
    EFI_TIME Start;
    UINT32 Role;
    UINT16 Value;
    UINT16 Year;
    UINT8 Month, Day, Hour;
  };
  auto T = [](UINT16 Y, UINT8 M, UINT8 D, UINT8 H = 0) {
    EFI_TIME Time = {};
    Time.Year = Y, Time.Month = M, Time.Day = D, Time.Hour = H;
    return Time;
  };
  const Case Cases[] = {
      {T(2096, 2, 29), 0x10022, 29, 2096, 2, 29, 0},  // a leap year keeps February 29
      {T(2000, 2, 1), 0x10022, 29, 2000, 2, 29, 0},
      {T(2097, 2, 1), 0x10022, 29, 2097, 2, 28, 0},   // not a leap year
      {T(2024, 5, 1), 0x10021, 0, 2024, 1, 1, 0},     // month 0 becomes January
      {T(2024, 1, 31), 0x10021, 4, 2024, 4, 30, 0},   // January 31 to April clamps the day
      {T(2024, 1, 31), 0x10021, 13, 2024, 12, 31, 0},
      {T(2024, 3, 9, 5), 0x10023, 24, 2024, 3, 9, 0}, // hour 24 becomes 0, the day stays
      {T(2024, 3, 9), 0x10020, 1990, 1998, 3, 9, 0},
      {T(2024, 3, 9), 0x10020, 2200, 2097, 3, 9, 0},
  };
  for (const Case &C : Cases) {
    EFI_TIME Time = C.Start;
    // Year values are held between 1998 and 2097: 1990 gives 1998 and 2200 gives 2097. A month of
    // 13 gives 12, while an hour of 24 wraps to 0 instead of stopping at 23.
    ApplyGuiTimeField(&Time, C.Role, C.Value);
    EXPECT_EQ(Time.Year, C.Year) << C.Role << " " << C.Value;
    EXPECT_EQ(Time.Month, C.Month) << C.Role << " " << C.Value;
    EXPECT_EQ(Time.Day, C.Day) << C.Role << " " << C.Value;
    EXPECT_EQ(Time.Hour, C.Hour) << C.Role << " " << C.Value;
  }
  // 2100 divides by 100 but not by 400, so its February has 28 days. The year lies past the 2097
  // limit above and can only be checked by calling the function directly. Month 0 has no days.
  EXPECT_EQ(GuiDaysInMonth(2100, 2), 28);
  EXPECT_EQ(GuiDaysInMonth(2024, 0), 0);
}

TEST_F(GuiItemEventsTest, TheTitlePathFollowsTheParentsAndThePathLimit) {
  UINT32 Serial = PageNumberOf(u"Serial Port Configuration");
  ASSERT_NE(Serial, 0u);
  // Titles run from the top form down to the page, joined by a backslash.
  EXPECT_EQ(Path(Serial), u"Advanced\\Onboard Devices Configuration\\Serial Port Configuration");
  EXPECT_EQ(Path(PageNumberOf(u"Main")), u"Main");
  EXPECT_EQ(Path(0), u"(none)");
  // The second number is how many titles stay, counted back from the page: 1 keeps the page alone,
  // 2 adds its parent. "My Favorites" takes the place of what lies above.
  GuiSetPathLimit(1, 1);
  EXPECT_EQ(Path(Serial), u"My Favorites\\Serial Port Configuration");
  GuiSetPathLimit(1, 2);
  EXPECT_EQ(Path(Serial), u"My Favorites\\Onboard Devices Configuration\\Serial Port Configuration");
}

TEST_F(GuiItemEventsTest, AParentPageCycleEndsTheTitlePath) {
  UINT32 Serial = PageNumberOf(u"Serial Port Configuration");
  UINT32 Onboard = PageNumberOf(u"Onboard Devices Configuration");
  SetupPage *Page = nullptr;
  ASSERT_EQ(GetPageRecord(Onboard, &Page), EFI_SUCCESS);
  UINT32 Saved = Page->ParentPage;
  // The record edited is the page table's own, so BuildPageTitlePath sees the loop; the old parent
  // is put back before the checks.
  Page->ParentPage = Serial;  // Serial -> Onboard -> Serial ...
  std::u16string Cut = Path(Serial);
  Page->ParentPage = Saved;
  EXPECT_NE(Cut, u"(none)");
  // A loose upper bound that shows the walk ended: the longer title has 29 characters, 30 with its
  // separator, so 40 for each level leaves room.
  EXPECT_LT(Cut.size(), 40u * (GUI_TITLE_PATH_DEPTH + 2));
  // 25 is the length of "Serial Port Configuration": however often the loop was followed, the path
  // still ends with the page asked for.
  EXPECT_EQ(Cut.substr(Cut.size() - 25), u"Serial Port Configuration");
}

// What the navigation asked of the pages.
struct NavigationRecord {
  std::vector<UINT32> Gotos;
  std::vector<std::pair<const MessageTemplate *, UINT32>> Confirms;
};
// The hooks are plain functions without a context argument, so they reach the running test's
// record through this pointer. It has to be set before an event can call a hook, and it is cleared
// again because the record lives on the test's stack.
NavigationRecord *Recorded = nullptr;
// Notes the page asked for and opens nothing, hence the null item.
GuiItem *RecordGoto(UINT32 Page) {
  Recorded->Gotos.push_back(Page);
  return nullptr;
}
VOID RecordConfirm(const MessageTemplate *Template, UINT32 Code) { Recorded->Confirms.push_back({Template, Code}); }

TEST_F(GuiItemEventsTest, EscOnATopLevelFormAsksExitWithoutSavingAndOnASubFormOpensItsParent) {
  NavigationRecord Record;
  Recorded = &Record;
  const GuiNavigationHooks Hooks = {RecordGoto, nullptr, RecordConfirm, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  GuiSetNavigationHooks(&Hooks);
  GuiItemData *Content = NewGuiItemData(GuiSourceOwn, GuiRoleAdvancedContent, nullptr);
  GuiItemData *Row = NewGuiItemData(GuiSourceEngine, GuiRoleControlRow, nullptr);
  Datas.push_back(Content);
  Datas.push_back(Row);
  UINT32 Main = PageNumberOf(u"Main");
  UINT32 Security = PageNumberOf(u"Security");
  ASSERT_NE(Security, 0u);
  auto Esc = [](GuiItemData *Data) {
    INT32 Event[4] = {GuiEventKey, static_cast<INT32>(ActionAbort), 0, 0};
    // For a key event the detail is a byte that the handler sets when it has used the key.
    UINT8 Consumed = 0;
    HandleGuiItemEvent(reinterpret_cast<UINT64>(Data), Event, &Consumed);
    return Consumed;
  };
  GuiSetCurrentPageNumber(Security);
  // Reading 0 tells the sender to offer the key to the next item up; the content below answers 1
  // and acts on it.
  EXPECT_EQ(Esc(Row), 0) << "a row passes Esc on to the page";
  EXPECT_TRUE(Record.Gotos.empty());
  EXPECT_EQ(Esc(Content), 1);
  EXPECT_EQ(Record.Gotos, std::vector<UINT32>{Main});
  EXPECT_TRUE(Record.Confirms.empty());

  // No page was really opened by the recording hook, so the test moves to Main itself.
  GuiSetCurrentPageNumber(Main);
  EXPECT_EQ(Esc(Content), 1);
  ASSERT_EQ(Record.Confirms.size(), 1u);
  EXPECT_EQ(Record.Confirms[0].first, &MsgExitWithoutSaving);
  EXPECT_EQ(Record.Confirms[0].second, GuiExitCodeExitWithoutSaving);
  // The cancel event (a popup's Esc) takes the same way.
  INT32 Cancel[4] = {GuiEventPopupClosed, 0, 0, 0};
  HandleGuiItemEvent(reinterpret_cast<UINT64>(Content), Cancel, nullptr);
  // The counts add up over the test: this is the second question, while the one page change is
  // still the one from Security.
  EXPECT_EQ(Record.Confirms.size(), 2u);
  EXPECT_EQ(Record.Gotos.size(), 1u);
  // Enter and Esc as key events never read as activation or cancel of a row.
  INT32 Enter[4] = {GuiEventKey, static_cast<INT32>(ActionSelect), 0, 0};
  UINT8 Consumed = 0;
  HandleGuiItemEvent(reinterpret_cast<UINT64>(Row), Enter, &Consumed);
  EXPECT_EQ(Consumed, 0);
  EXPECT_EQ(Record.Gotos.size(), 1u);
  // Taken out while Record still exists, since a later event would otherwise write to a dead stack
  // object.
  GuiSetNavigationHooks(nullptr);
  Recorded = nullptr;
}

TEST_F(GuiItemEventsTest, LeavingTheCurrentFormOpensTheParentTreeOrAsksAtTheTop) {
  NavigationRecord Record;
  Recorded = &Record;
  const GuiNavigationHooks Hooks = {RecordGoto, nullptr, RecordConfirm, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  GuiSetNavigationHooks(&Hooks);
  SetupPage *Main = nullptr;
  ASSERT_EQ(GetPageRecord(PageNumberOf(u"Main"), &Main), EFI_SUCCESS);
  // Just the root of a tree, with Main's page record as its target; leaving a form needs no rows
  // or widgets.
  GuiItem Tree = {};
  GuiItemData TreeData = {};
  TreeData.Source = GuiSourceEngine;
  TreeData.Role = GuiRoleFormRoot;
  TreeData.Target = Main;
  Tree.Data = &TreeData;
  GuiSetOpenFormTrees(&Tree);
  GuiSetCurrentPageNumber(Main->PageNumber);
  EXPECT_EQ(LeaveCurrentGuiForm(), EFI_SUCCESS) << "Main's parent is the main form: the exit question";
  ASSERT_EQ(Record.Confirms.size(), 1u);
  // The same question hook as for Esc, but with a code of its own, so the answer can be told apart
  // from exit without saving.
  EXPECT_EQ(Record.Confirms[0].second, GuiExitCodeLeaveForm);
  ASSERT_EQ(GuiAddDroppedTree(&Tree), EFI_SUCCESS);
  // The tree is still in the open list; being on the dropped list as well is enough to rule it
  // out, and with no other tree there is nothing to leave.
  EXPECT_EQ(LeaveCurrentGuiForm(), EFI_UNSUPPORTED) << "a dropped tree is passed over";
  // The reset frees the dropped list and forgets the trees (they live on this stack).
  GuiItemEventsResetGlobals();
  Recorded = nullptr;
}

}  // namespace
