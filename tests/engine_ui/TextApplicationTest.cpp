// The text-mode setup front end on the demo board: the application built from the board's
// setup data on the emulated console at 80 x 24 and at 100 x 31, driven by the console's
// key script; the console's text grid is compared with expected rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "boot/DriverState.h"
#include "boot/ImageEntry.h"
#include "emu/board/DemoSession.h"
#include "emu/program/SetupReport.h"
#include "emu/TextConsole.h"
#include "engine_ui/GraphicalOverrides.h"
#include "setup_model/HookPoints.h"
#include "setup_model/Commit.h"
#include "engine_ui/Popup.h"
#include "engine_ui/StatementControls.h"
#include "engine_ui/TextApplication.h"
#include "engine_ui/TextScreen.h"
#include "engine_ui/ValueControls.h"
#include "efi/Guids.h"
#include "efi/Protocol/HiiDatabase.h"
#include "efi/Protocol/LegacyBios.h"
#include "setup_model/DynamicPackage.h"
#include "setup_model/HelperLib.h"
#include "setup_model/Ifr.h"
#include "efi/Ifr.h"
#include "boot/BootOptions.h"
#include "setup_model/Condition.h"
#include "emu/hii/EmuHii.h"
#include "emu/board/DemoBoard.h"
#include "setup_model/SetupData.h"
#include "setup_model/VarCache.h"
#include "tests/common/DemoSessionFixture.h"
#include "tests/common/PackageChanges.h"

namespace {

struct ScreenSize {
  UINTN Columns;
  UINTN Rows;
};

class TextApplicationTest : public DemoSessionFixture, public ::testing::WithParamInterface<ScreenSize> {
 protected:
  void SetUp() override {
    DemoSessionFixture::SetUp();
    if (HasFatalFailure()) return;
    Console = Session.Console;
    ASSERT_NE(Console, nullptr);
    // Only the size under test is offered (mode 0 is always there).
    Console->SetModes({{80, 25}, {GetParam().Columns, GetParam().Rows}});
    ScreenColumns = GetParam().Columns;
    ScreenRows = GetParam().Rows;
    ASSERT_EQ(AllocScreenBuffers(), EFI_SUCCESS);
    SetScreenLayout();
    ASSERT_EQ(ScreenColumns, GetParam().Columns);
    ASSERT_EQ(ScreenRows, GetParam().Rows);
    SetBannerStrings();
    ClearScreen();
    VOID *Created = nullptr;
    ASSERT_EQ(EngineApplicationTable.Base.Create(&Created), EFI_SUCCESS);
    App = static_cast<EngineApplication *>(Created);
    CurrentApplication = App;
    ASSERT_EQ(EngineApplicationTable.Base.Initialize(App, PageTable), EFI_SUCCESS);
    // The root record has no HII handle (a null slot); setup opens on the first formset page.
    ASSERT_EQ(App->Pages[0], nullptr);
    App->CurrentPage = 1;
  }
  void TearDown() override {
    if (CurrentApplication != nullptr) {
      EXPECT_EQ(EngineApplicationDestroy(CurrentApplication, TRUE), EFI_SUCCESS);
    }
    DemoSessionFixture::TearDown();
  }

  // Queues the script and runs passes until every key has been taken.
  void Keys(const std::string &Script) {
    std::string Error;
    ASSERT_TRUE(Console->QueueKeys(Script, &Error)) << Error;
    for (int Pass = 0; Pass < 400 && (Console->PendingKeyCount() != 0 || Pass < 2); Pass++) {
      EFI_STATUS Status = RunTextApplicationPass(App);
      ASSERT_TRUE(Status == EFI_SUCCESS || Status == EFI_NOT_READY) << Status;
    }
  }
  void Draw() { Keys(""); }
  std::string Row(UINTN R) const { return Console->Line(R); }
  int RowOf(const std::string &Text) const {
    for (UINTN R = 0; R < Console->Rows(); R++) {
      if (Console->Line(R).find(Text) != std::string::npos) return static_cast<int>(R);
    }
    return -1;
  }
  EnginePage *Page() const { return CurrentApplicationPage(); }
  EngineFrame *Items() const { return FindFrameByType(Page(), FrameTypeItems); }
  // A frame of the page with the number over the layout; the case destroys it.
  void NewFrame(UINT32 PageNumber, FrameLayout *Layout, EngineFrame **Frame) {
    VOID *Created = nullptr;
    ASSERT_EQ(EngineFrameTable.Base.Create(&Created), EFI_SUCCESS);
    *Frame = static_cast<EngineFrame *>(Created);
    (*Frame)->PageNumber = PageNumber;
    ASSERT_EQ(EngineFrameTable.Base.Initialize(*Frame, Layout), EFI_SUCCESS);
  }
  // Over the drawn page: a frame of the height inside the items area, holding the number of
  // one-row built-in labels (counted into Count).
  void LabelFrame(UINT32 Page, UINT8 Height, int Labels, FrameLayout *Small, EngineFrame **Frame, UINT32 *Count) {
    App->CurrentPage = Page;
    Draw();
    *Small = CurrentFrameLayout()[2];
    Small->Height = Height;
    ASSERT_NO_FATAL_FAILURE(NewFrame(9, Small, Frame));
    ASSERT_NO_FATAL_FAILURE(AddLabels(*Frame, Labels, Count));
  }
  // Adds the number of one-row built-in labels to the frame.
  void AddLabels(EngineFrame *Frame, int Labels, UINT32 *Count) {
    static const UINT16 Label[3] = {0, 0x22, 0x23};
    UINT32 FocusSet = 0;
    for (int I = 0; I < Labels; I++) ASSERT_EQ(AddLabelControl(Frame, 0, Label, Count, &FocusSet), EFI_SUCCESS);
  }

  emu::TextConsole *Console = nullptr;
  EngineApplication *App = nullptr;
};


// Page numbers of the demo board's setup data.
constexpr UINT32 kMainPage = 3;
constexpr UINT32 kOcTweakPage = 5;
constexpr UINT32 kDramTimingPage = 6;
constexpr UINTN kSetupIndex = 0;

UINT8 Setup8(UINTN Offset) {
  UINT8 Value = 0xEE;
  EXPECT_EQ(GetVariableValue(kSetupIndex, Offset, 1, &Value, FALSE), EFI_SUCCESS);
  return Value;
}

// The index of the items-frame control showing Prompt, or -1.
int ControlIndex(EngineFrame *Frame, UINT16 Type) {
  for (UINT32 I = 0; I < Frame->ControlCount; I++) {
    if (Frame->Controls[I]->Header.Type == Type) return static_cast<int>(I);
  }
  return -1;
}

// The page and items-frame index of the control of Type whose prompt is Prompt; false when none.
bool FindPromptControl(EngineApplication *App, UINT16 Type, const std::u16string &Prompt, UINT32 *PageIndex,
                       UINT32 *Index) {
  for (UINT32 P = 0; P < App->PageCount; P++) {
    if (App->Pages[P] == nullptr) continue;
    EngineFrame *Frame = FindFrameByType(App->Pages[P], FrameTypeItems);
    for (UINT32 I = 0; Frame != nullptr && I < Frame->ControlCount; I++) {
      if (Frame->Controls[I]->Header.Type != Type) continue;
      CHAR16 *Text = FetchControlPrompt(Frame->Controls[I]);
      const bool Match = Text != nullptr && Prompt == reinterpret_cast<const char16_t *>(Text);
      FreeAndNull(reinterpret_cast<VOID **>(&Text));
      if (Match) {
        *PageIndex = P;
        *Index = I;
        return true;
      }
    }
  }
  return false;
}

TEST_P(TextApplicationTest, APageShowsItsFramesWithTheValuesAtTheValueColumn) {
  App->CurrentPage = kOcTweakPage;
  Draw();
  const UINTN Last = GetParam().Rows - 1;
  EXPECT_NE(Row(0).find("UEFI Setup Utility - Copyright (C) 2021"), std::string::npos) << Console->Dump();
  EXPECT_NE(Row(Last).find("Version 2.17.1246."), std::string::npos) << Console->Dump();
  // A sub-page of a tab page shows only its tab.
  EXPECT_EQ(Row(1), "  Setup");
  const int Tuner = RowOf("Overclock Mode");
  ASSERT_GE(Tuner, 3);
  const std::string Line = Row(Tuner);
  EXPECT_EQ(Line.find("Overclock Mode"), 3u);
  EXPECT_EQ(Line.find("[Auto]"), 3u + LayoutValueColumn()) << Line;
  // The reference is drawn with its pointer in the left margin.
  EXPECT_NE(Console->Dump().find("\u25BA DRAM Timing Control"), std::string::npos);
  // The focused item's help is in the item-help frame, right of the items frame.
  const FrameLayout *Help = &CurrentFrameLayout()[3];
  EXPECT_NE(Row(Help->Top).substr(Help->Left).find("Auto: standard"), std::string::npos) << Console->Dump();
}

TEST_P(TextApplicationTest, FocusMovesAndEnteringAReferenceOpensTheSubPageAndEscapeComesBack) {
  App->CurrentPage = kOcTweakPage;
  Draw();
  EngineFrame *Frame = Items();
  ASSERT_NE(Frame, nullptr);
  const UINT32 First = Frame->Focused;
  ASSERT_LT(First, Frame->ControlCount);
  Keys("DOWN");
  EXPECT_GT(Items()->Focused, First);
  Keys("UP");
  EXPECT_EQ(Items()->Focused, First);
  // Up from the first control wraps to the last one, the reference.
  Keys("UP");
  ASSERT_EQ(Items()->Controls[Items()->Focused]->Header.Type, ControlTypeRef);
  Keys("ENTER");
  EXPECT_EQ(App->CurrentPage, kDramTimingPage);
  EXPECT_GE(RowOf("DRAM CAS# Latency"), 3) << Console->Dump();
  Keys("ESC");
  EXPECT_EQ(App->CurrentPage, kOcTweakPage);
  EXPECT_GE(RowOf("Overclock Mode"), 3) << Console->Dump();
}

TEST_P(TextApplicationTest, AnOptionChangesItsValueByPlusAndThroughItsListPopup) {
  App->CurrentPage = kOcTweakPage;
  Draw();
  EngineFrame *Frame = Items();
  // Core Performance Boost: offset 2, stored 1.
  int Boost = -1;
  for (UINT32 I = 0; I < Frame->ControlCount; I++) {
    if (Frame->Controls[I]->Header.Type == ControlTypeOneOf && Frame->Controls[I]->Header.QuestionId == 4111) Boost = I;
  }
  ASSERT_GE(Boost, 0);
  ASSERT_TRUE(FocusControl(Frame, (UINT32)Boost));
  const UINT8 Before = Setup8(2);
  Keys("+");
  const UINT8 After = Setup8(2);
  EXPECT_NE(After, Before);
  Keys("-");
  EXPECT_EQ(Setup8(2), Before);
  // Enter opens the list popup of the options; Down and Enter choose the next one.
  Keys("ENTER");
  EXPECT_EQ(Frame->Controls[Boost]->State, 1) << "the popup holds the input";
  Keys("DOWN ENTER");
  EXPECT_EQ(Frame->Controls[Boost]->State, 0);
  EXPECT_NE(Setup8(2), Before) << Console->Dump();
}

TEST_P(TextApplicationTest, TypedDigitsAreBoundByTheFieldAndTheRange) {
  App->CurrentPage = kDramTimingPage;
  Draw();
  EngineFrame *Frame = Items();
  const int Cas = ControlIndex(Frame, ControlTypeNumeric);
  ASSERT_GE(Cas, 0);
  ASSERT_TRUE(FocusControl(Frame, (UINT32)Cas));
  const UINT8 Stored = Setup8(0x0C);
  ASSERT_EQ(Stored, 15);
  Keys("1 8 ENTER");
  EXPECT_EQ(Setup8(0x0C), 18);
  EXPECT_NE(Row(RowOf("DRAM CAS# Latency")).find("18"), std::string::npos);
  // More digits than the field holds: the field keeps four, 9999 is out of range, the
  // range message is shown (Enter closes it) and the value stays.
  Keys("9 9 9 9 9 9 9 9 9 9 9 9 9 9 9 9 9 9 9 9 9 9 ENTER ENTER");
  EXPECT_EQ(Setup8(0x0C), 18);
  NumericControl *Numeric = reinterpret_cast<NumericControl *>(Frame->Controls[Cas]);
  EXPECT_LE(std::u16string(reinterpret_cast<const char16_t *>(Numeric->Field.Text)).size(),
            Numeric->Field.FieldLength);
  // Plus steps the value.
  Keys("+");
  EXPECT_EQ(Setup8(0x0C), 18 + Numeric->Step);
}

TEST_P(TextApplicationTest, ADateIsEditedByFieldsAndAFieldTheMonthLacksIsNotStored) {
  App->CurrentPage = kMainPage;
  Draw();
  EngineFrame *Frame = Items();
  const int Date = ControlIndex(Frame, ControlTypeDate);
  ASSERT_GE(Date, 0);
  ASSERT_TRUE(FocusControl(Frame, (UINT32)Date));
  EFI_TIME Now{};
  ASSERT_EQ(RT()->GetTime(&Now, nullptr), EFI_SUCCESS);
  ASSERT_EQ(Now.Month, 1);
  // Tab to the day, type 31: January 31.
  Keys("TAB 3 1 TAB");
  ASSERT_EQ(RT()->GetTime(&Now, nullptr), EFI_SUCCESS);
  EXPECT_EQ(Now.Day, 31);
  // February 31 is refused: the month stays January.
  Keys("0 2 TAB");
  ASSERT_EQ(RT()->GetTime(&Now, nullptr), EFI_SUCCESS);
  EXPECT_EQ(Now.Month, 1);
  EXPECT_EQ(Now.Day, 31);
  // Plus on the month of January 31 moves to a day February has.
  Keys("+ TAB");
  ASSERT_EQ(RT()->GetTime(&Now, nullptr), EFI_SUCCESS);
  EXPECT_EQ(Now.Month, 2);
  EXPECT_LE(Now.Day, DaysInMonth(Now.Year, 2));
  const int DateRow = RowOf("System Date");
  ASSERT_GE(DateRow, 0);
  EXPECT_NE(Row(DateRow).find("02/01/"), std::string::npos) << Row(DateRow);
}

TEST_P(TextApplicationTest, AFrameWithMoreControlsThanRowsScrollsAndEveryGrayedFrameEndsItsSearch) {
  // A frame of three rows inside the items area, holding the six built-in labels.
  FrameLayout Small;
  EngineFrame *Frame = nullptr;
  UINT32 Count = 0;
  ASSERT_NO_FATAL_FAILURE(LabelFrame(kOcTweakPage, 3, 6, &Small, &Frame, &Count));
  EXPECT_EQ(Count, 6u);
  EXPECT_EQ(Frame->Focused, 0u);
  const std::string Below = Row(Small.Top + Small.Height);
  ASSERT_EQ(EngineFrameTable.Base.Draw(Frame), EFI_SUCCESS);
  FlushScreenBuffer();
  EXPECT_EQ(Frame->FirstVisible, 0u);
  EXPECT_EQ(Frame->LastVisible, 2u);
  EXPECT_EQ(Frame->ScrollBar, 1);
  EXPECT_EQ(Row(Small.Top + Small.Height), Below) << "nothing is drawn below the frame";
  EXPECT_EQ(Console->CharAt(Small.Left + Small.Width, Small.Top), u'\u25B2');
  for (int I = 0; I < 3; I++) ASSERT_EQ(MoveFocus(Frame, FALSE), EFI_SUCCESS);
  EXPECT_EQ(Frame->Focused, 3u);
  EXPECT_EQ(Frame->LastVisible, 3u);
  EXPECT_EQ(Frame->FirstVisible, 1u);
  ASSERT_EQ(PageDownFrame(Frame), EFI_SUCCESS);
  EXPECT_EQ(Frame->LastVisible, 5u);
  // Down from the last wraps to the top.
  EXPECT_EQ(Frame->Focused, 5u);
  ASSERT_EQ(MoveFocus(Frame, FALSE), EFI_SUCCESS);
  EXPECT_EQ(Frame->FirstVisible, 0u);
  EXPECT_EQ(Frame->Focused, 0u);
  EXPECT_EQ(EngineFrameDestroy(Frame, TRUE), EFI_SUCCESS);

  // A frame of text statements only: no control takes the focus, the moves end at once.
  ASSERT_NO_FATAL_FAILURE(NewFrame(kMainPage, &Small, &Frame));
  SetupPage *Main = nullptr;
  ASSERT_EQ(GetPageRecord(kMainPage, &Main), EFI_SUCCESS);
  for (UINT32 I = 1; I <= 3; I++) {
    ASSERT_EQ(EngineFrameTable.AddControl(Frame, ControlBlob + Main->ControlOffsets[I]), EFI_SUCCESS);
  }
  for (int I = 0; I < 5; I++) {
    EXPECT_EQ(MoveFocus(Frame, I % 2 == 0), EFI_SUCCESS);
    EXPECT_EQ(Frame->Focused, FRAME_NO_FOCUS);
  }
  EXPECT_EQ(PageDownFrame(Frame), EFI_SUCCESS);
  EXPECT_EQ(Frame->Focused, FRAME_NO_FOCUS);
  EXPECT_EQ(EngineFrameDestroy(Frame, TRUE), EFI_SUCCESS);
}

TEST_P(TextApplicationTest, TheScrollBarThumbFollowsTheWindow) {
  // Twelve one-row labels in an items frame of eight rows.
  FrameLayout Small;
  EngineFrame *Frame = nullptr;
  UINT32 Count = 0;
  ASSERT_NO_FATAL_FAILURE(LabelFrame(kOcTweakPage, 8, 12, &Small, &Frame, &Count));
  // The bar column right of the frame, rows top to top + height - 1.
  auto Bar = [&] {
    EXPECT_EQ(EngineFrameTable.Base.Draw(Frame), EFI_SUCCESS);
    FlushScreenBuffer();
    std::u16string Column;
    for (UINTN R = Small.Top; R < Small.Top + Small.Height; R++) Column += Console->CharAt(Small.Left + Small.Width, R);
    return Column;
  };
  const std::u16string Below(1, Console->CharAt(Small.Left + Small.Width, Small.Top + Small.Height - 1));
  // Window at the top: rows 0 to 7 of 12, the thumb right under the up arrow.
  EXPECT_EQ(Bar(), u"\u25B2\u2588\u2588\u2588\u2588\u2591\u25BC" + Below);
  EXPECT_EQ(Frame->LastVisible, 7u);
  ASSERT_EQ(PageDownFrame(Frame), EFI_SUCCESS);
  EXPECT_EQ(Bar(), u"\u25B2\u2591\u2588\u2588\u2588\u2588\u25BC" + Below);
  EXPECT_EQ(Frame->LastVisible, 11u);
  // Back to the top: the thumb returns under the up arrow.
  ASSERT_EQ(PageUpFrame(Frame), EFI_SUCCESS);
  EXPECT_EQ(Frame->FirstVisible, 0u);
  EXPECT_EQ(Bar(), u"\u25B2\u2588\u2588\u2588\u2588\u2591\u25BC" + Below);
  EXPECT_EQ(EngineFrameDestroy(Frame, TRUE), EFI_SUCCESS);
}

TEST_P(TextApplicationTest, PageTabsSwitchTopLevelPagesAndWrap) {
  App->CurrentPage = 1;
  Draw();
  EXPECT_NE(Row(1).find("Setup"), std::string::npos);
  EXPECT_NE(Row(1).find("NVMe Configuration"), std::string::npos) << Row(1);
  Keys("RIGHT");
  EXPECT_NE(App->CurrentPage, 1u);
  EXPECT_LE(PageHistoryCount(), 1u) << "a tab starts the history again";
  Keys("LEFT");
  EXPECT_EQ(App->CurrentPage, 1u);
  Keys("LEFT");
  EXPECT_NE(App->CurrentPage, 1u) << "left on the first tab selects the last";
}

TEST_P(TextApplicationTest, TheGraphicalSwitchRewritesTheDateTimeAndNumericTables) {
  App->CurrentPage = kDramTimingPage;
  Draw();
  EngineFrame *Frame = Items();
  const int Cas = ControlIndex(Frame, ControlTypeNumeric);
  ASSERT_GE(Cas, 0);
  ASSERT_TRUE(FocusControl(Frame, (UINT32)Cas));
  const EngineDrawFn TimeDraw = TimeControlTable.Base.Draw;
  InstallGraphicalControlMethods();
  EXPECT_EQ(DateControlTable.Base.Draw, UnsupportedDraw);
  EXPECT_EQ(NumericControlTable.Base.Draw, UnsupportedDraw);
  EXPECT_EQ(DateControlTable.Base.HandleAction, GraphicalDateHandleAction);
  EXPECT_EQ(TimeControlTable.Base.HandleAction, GraphicalTimeHandleAction);
  EXPECT_EQ(NumericControlTable.Base.HandleAction, GraphicalNumericHandleAction);
  EXPECT_EQ(TimeControlTable.Base.Draw, TimeDraw) << "the time still draws in text mode";
  // The existing numeric object follows its class table: keys are not consumed.
  const UINT8 Before = Setup8(0x0C);
  Keys("+ 2 ENTER");
  EXPECT_EQ(Setup8(0x0C), Before);
  // A second run writes the same entries; the driver's reset puts the text-mode ones back.
  InstallGraphicalControlMethods();
  EXPECT_EQ(NumericControlTable.Base.Draw, UnsupportedDraw);
  GraphicalOverridesReset();
  EXPECT_NE(NumericControlTable.Base.Draw, UnsupportedDraw);
  EXPECT_NE(DateControlTable.Base.HandleAction, GraphicalDateHandleAction);
}

TEST_P(TextApplicationTest, TheMainPageMatchesItsGoldenRows) {
  App->CurrentPage = kMainPage;
  Draw();
  // The items frame's rows: prompts at column 3, values at the value column, the text
  // statement's second text wrapped within the frame, the reference's pointer in the margin.
  auto Pad = [&](const std::string &Prompt) {
    return "   " + Prompt + std::string(LayoutValueColumn() - Prompt.size(), ' ');
  };
  const std::vector<std::string> Expected = {
      "   BIOS Information",
      Pad("BIOS Version") + "4207  x64",
      Pad("Build Date") + "12/07/2018",
      Pad("ME Version") + "N/A",
      "   Processor Information",
  };
  const UINTN Right = CurrentFrameLayout()[2].Left + CurrentFrameLayout()[2].Width;
  for (size_t I = 0; I < Expected.size(); I++) {
    std::string Line = Row(3 + I).substr(0, Right);
    Line.erase(Line.find_last_not_of(' ') + 1);
    EXPECT_EQ(Line, Expected[I]) << Console->Dump();
  }
  const int DateRow = RowOf("System Date");
  ASSERT_GT(DateRow, 3);
  EXPECT_EQ(Row(DateRow).find("[Monday 01/01/2024]"), 3u + LayoutValueColumn()) << Row(DateRow);
  EXPECT_EQ(Row(DateRow + 1).find("[08:00:00]"), 3u + LayoutValueColumn());
  EXPECT_EQ(Row(RowOf("Security")).find("\u25BA Security"), 1u);
}

TEST_P(TextApplicationTest, AnOrderedListShowsItsEntriesAndIsReorderedInItsPopup) {
  UINT32 PageIndex = 0, Index = 0;
  ASSERT_TRUE(FindPromptControl(App, ControlTypeOrderedList, u"Boot Option Priorities", &PageIndex, &Index));
  App->CurrentPage = PageIndex;
  Draw();
  EngineFrame *Frame = Items();
  ControlBase *List = Frame->Controls[Index];
  ASSERT_EQ(List->Header.Type, ControlTypeOrderedList);
  EXPECT_EQ(List->Height, 4u);
  const char *Entries[] = {"[UEFI OS (NVMe SSD)]", "[SATA6G_1: HDD]", "[UEFI: USB Drive]", "[UEFI: Network]"};
  for (UINT16 I = 0; I < 4; I++) {
    EXPECT_EQ(Row(List->Row + I).find(Entries[I]), List->Column + LayoutValueColumn()) << Console->Dump();
  }
  ASSERT_TRUE(FocusControl(Frame, Index));
  // Enter opens the popup; minus moves the first entry down, Enter commits the new order.
  Keys("ENTER");
  EXPECT_EQ(List->State, 1);
  Keys("- ENTER");
  EXPECT_EQ(List->State, 0);
  UINT8 Order[4] = {};
  ASSERT_EQ(GetVariableValue(List->Header.VariableIndex, 96, 4, Order, FALSE), EFI_SUCCESS);
  EXPECT_EQ(std::vector<UINT8>(Order, Order + 4), (std::vector<UINT8>{2, 1, 3, 4}));
  Draw();
  EXPECT_EQ(Row(List->Row).find("[SATA6G_1: HDD]"), List->Column + LayoutValueColumn()) << Console->Dump();
  EXPECT_EQ(Row(List->Row + 1).find("[UEFI OS (NVMe SSD)]"), List->Column + LayoutValueColumn());
  // Plus at the first entry cannot move it further up; Escape keeps the order it has.
  Keys("ENTER UP + + ESC");
  ASSERT_EQ(GetVariableValue(List->Header.VariableIndex, 96, 4, Order, FALSE), EFI_SUCCESS);
  EXPECT_EQ(std::vector<UINT8>(Order, Order + 4), (std::vector<UINT8>{2, 1, 3, 4}));
  // A drag that starts on the selected entry's row carries it down; a drag elsewhere, or
  // after a click has ended it, moves nothing.
  Keys("ENTER");
  OrderedListControl *Ordered = reinterpret_cast<OrderedListControl *>(List);
  ASSERT_NE(Ordered->Option.Popup, nullptr);
  const ControlBase *Box = &Ordered->Option.Popup->Popup.Control;
  const UINT32 First = Box->Row + 1;
  InputAction Pointer{};
  Pointer.Kind = InputKindPointer;
  auto Send = [&](UINT32 Row, UINT32 Kind) {
    Pointer.Payload.Pointer = {Row, (UINT32)Box->Column + 2, Kind};
    return OrderedListControlTable.Base.HandleAction(List, &Pointer);
  };
  ASSERT_EQ(Ordered->Option.Selected, 0u);
  EXPECT_EQ(Send(First + 2, 6), EFI_UNSUPPORTED) << "not on the selected row";
  EXPECT_EQ(Ordered->Option.Options[0].Value, 2u);
  EXPECT_EQ(Send(First, 6), EFI_SUCCESS);
  EXPECT_EQ(Send(First + 1, 6), EFI_SUCCESS);
  EXPECT_EQ(Ordered->Option.Selected, 1u);
  EXPECT_EQ(Ordered->Option.Options[1].Value, 2u);
  (VOID)Send(First + 1, 2);
  EXPECT_EQ(Ordered->Dragging, 0);
  Keys("ENTER");
  ASSERT_EQ(GetVariableValue(List->Header.VariableIndex, 96, 4, Order, FALSE), EFI_SUCCESS);
  EXPECT_EQ(std::vector<UINT8>(Order, Order + 4), (std::vector<UINT8>{1, 2, 3, 4}));
}

TEST_P(TextApplicationTest, PagesOfARemovedFormsetAreDroppedAndNothingOfThemIsDrawnAgain) {
  App->CurrentPage = kOcTweakPage;
  Draw();
  const UINT64 Own = Page()->Record.HiiHandle;
  UINT32 Other = 0;
  for (UINT32 P = 1; P < App->PageCount && Other == 0; P++) {
    if (App->Pages[P] != nullptr && App->Pages[P]->Record.HiiHandle != Own) Other = P;
  }
  ASSERT_NE(Other, 0u);
  const UINT64 Removed = App->Pages[Other]->Record.HiiHandle;
  EFI_HII_DATABASE_PROTOCOL *Db = nullptr;
  ASSERT_EQ(BS()->LocateProtocol(&gEfiHiiDatabaseProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Db)), EFI_SUCCESS);
  ASSERT_EQ(Db->RemovePackageList(Db, reinterpret_cast<EFI_HII_HANDLE>(static_cast<UINTN>(Removed))), EFI_SUCCESS);
  ASSERT_TRUE(PackagesChanged());
  // The next action the page handles applies the change: the formset's pages are gone and
  // the page shown is built again from the setup data.
  Keys("DOWN");
  EXPECT_FALSE(PackagesChanged());
  EXPECT_EQ(App->Pages[Other], nullptr);
  for (UINT32 P = 0; P < App->PageCount; P++) {
    if (App->Pages[P] != nullptr) {
      EXPECT_NE(App->Pages[P]->Record.HiiHandle, Removed) << P;
    }
  }
  EXPECT_EQ(App->CurrentPage, kOcTweakPage);
  Keys("DOWN UP");
  EXPECT_GE(RowOf("Overclock Mode"), 3) << Console->Dump();
  // A change flag with an empty queue is cleared and nothing is built again.
  EnginePage *Before = Page();
  ASSERT_EQ(MarkPackagesChangedWithEmptyQueue(), EFI_SUCCESS);
  Keys("DOWN");
  EXPECT_FALSE(PackagesChanged());
  EXPECT_EQ(Page(), Before);
}

TEST_P(TextApplicationTest, AStringIsTypedInItsEditPopupAndStored) {
  UINT32 PageIndex = 0, Index = 0;
  ASSERT_TRUE(FindPromptControl(App, ControlTypeString, u"Profile Name", &PageIndex, &Index));
  App->CurrentPage = PageIndex;
  Draw();
  EngineFrame *Frame = Items();
  ASSERT_TRUE(FocusControl(Frame, Index));
  ControlBase *Control = Frame->Controls[Index];
  const UINT32 Var = Control->Header.VariableIndex;
  const UINT16 Offset = GetIfrVarOffset((const UINT8 *)(UINTN)Control->Header.Opcode, Var);
  Keys("ENTER o c 1 ENTER");
  CHAR16 Stored[17] = {};
  ASSERT_EQ(GetVariableValue(Var, Offset, 32, Stored, FALSE), EFI_SUCCESS);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t *>(Stored)), u"oc1") << Console->Dump();
  EXPECT_NE(Row(RowOf("Profile Name")).find("oc1"), std::string::npos) << Console->Dump();
  // Escape leaves the popup and keeps the stored text.
  Keys("ENTER x y ESC");
  ASSERT_EQ(GetVariableValue(Var, Offset, 32, Stored, FALSE), EFI_SUCCESS);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t *>(Stored)), u"oc1");
}

TEST_P(TextApplicationTest, APasswordIsSetThroughItsDialogs) {
  UINT32 PageIndex = 0, Index = 0;
  ASSERT_TRUE(FindPromptControl(App, ControlTypePassword, u"Administrator Password", &PageIndex, &Index));
  App->CurrentPage = PageIndex;
  Draw();
  EngineFrame *Frame = Items();
  ASSERT_TRUE(FocusControl(Frame, Index));
  ControlBase *Control = Frame->Controls[Index];
  const UINT32 Var = Control->Header.VariableIndex;
  const UINT16 Offset = GetIfrVarOffset((const UINT8 *)(UINTN)Control->Header.Opcode, Var);
  const UINT16 Width = GetIfrValueWidth((const UINT8 *)(UINTN)Control->Header.Opcode);
  std::vector<UINT8> Before(Width), After(Width);
  ASSERT_EQ(GetVariableValue(Var, Offset, Width, Before.data(), FALSE), EFI_SUCCESS);
  Keys("ENTER s e c r e t ENTER s e c r e t ENTER");
  ASSERT_EQ(GetVariableValue(Var, Offset, Width, After.data(), FALSE), EFI_SUCCESS);
  EXPECT_NE(After, Before) << Console->Dump();
  // The password is stored encoded: its text is nowhere in the store.
  const std::u16string Plain = u"secret";
  const UINT8 *PlainBytes = reinterpret_cast<const UINT8 *>(Plain.data());
  EXPECT_EQ(std::search(After.begin(), After.end(), PlainBytes, PlainBytes + Plain.size() * 2), After.end());
  // The user password with a confirmation that differs is not stored.
  ASSERT_TRUE(FindPromptControl(App, ControlTypePassword, u"User Password", &PageIndex, &Index));
  ASSERT_TRUE(FocusControl(Items(), Index));
  Control = Items()->Controls[Index];
  const UINT16 UserOffset = GetIfrVarOffset((const UINT8 *)(UINTN)Control->Header.Opcode, Var);
  ASSERT_EQ(GetVariableValue(Var, UserOffset, Width, Before.data(), FALSE), EFI_SUCCESS);
  // The mismatch is reported in a message box, which Enter closes.
  Keys("ENTER a b c d ENTER a b c e ENTER ENTER");
  ASSERT_EQ(GetVariableValue(Var, UserOffset, Width, After.data(), FALSE), EFI_SUCCESS);
  EXPECT_EQ(After, Before);
}

TEST_P(TextApplicationTest, ATimeIsEditedFieldByFieldInTheRealTimeClock) {
  App->CurrentPage = kMainPage;
  Draw();
  EngineFrame *Frame = Items();
  const int Time = ControlIndex(Frame, ControlTypeTime);
  ASSERT_GE(Time, 0);
  ASSERT_TRUE(FocusControl(Frame, (UINT32)Time));
  EFI_TIME Now{};
  ASSERT_EQ(RT()->GetTime(&Now, nullptr), EFI_SUCCESS);
  const UINT8 Hour = Now.Hour;
  // Tab selects the minute; the typed digits are stored when the field is left.
  Keys("TAB 3 7 TAB");
  ASSERT_EQ(RT()->GetTime(&Now, nullptr), EFI_SUCCESS);
  EXPECT_EQ(Now.Minute, 37);
  EXPECT_EQ(Now.Hour, Hour);
  // An hour of 25 is not stored; Shift-Tab goes back from the second to the minute and plus
  // steps it.
  Keys("SHIFT+TAB SHIFT+TAB 2 5 TAB");
  ASSERT_EQ(RT()->GetTime(&Now, nullptr), EFI_SUCCESS);
  EXPECT_EQ(Now.Hour, Hour);
  Keys("+");
  ASSERT_EQ(RT()->GetTime(&Now, nullptr), EFI_SUCCESS);
  EXPECT_EQ(Now.Minute, 38);
  const int TimeRow = RowOf("System Time");
  ASSERT_GE(TimeRow, 0);
  EXPECT_NE(Row(TimeRow).find(":38:"), std::string::npos) << Row(TimeRow);
}

TEST_P(TextApplicationTest, AnActionRunsItsDriverCallback) {
  UINT32 PageIndex = 0, Index = 0;
  ASSERT_TRUE(FindPromptControl(App, ControlTypeAction, u"Save to Profile", &PageIndex, &Index));
  App->CurrentPage = PageIndex;
  Draw();
  ASSERT_TRUE(FocusControl(Items(), Index));
  const UINT16 Question = Items()->Controls[Index]->Header.QuestionId;
  auto Calls = [&] {
    size_t N = 0;
    for (size_t D = 0; D < Session.Board->DriverCount(); D++) {
      for (const auto &Call : Session.Board->Driver(D).Callbacks()) N += Call.QuestionId == Question;
    }
    return N;
  };
  const size_t Before = Calls();
  Keys("ENTER");
  EXPECT_GT(Calls(), Before);
  EXPECT_GE(RowOf("Save to Profile"), 3) << "the page stays";
}

TEST_P(TextApplicationTest, GrayedControlsAreDrawnDarkAndTakeNoFocusSuppressedOnesAreNotDrawn) {
  bool SawGrayed = false, SawSuppressed = false;
  for (UINT32 P = 1; P < App->PageCount; P++) {
    if (App->Pages[P] == nullptr) continue;
    App->CurrentPage = P;
    EngineApplicationRequestFullRedraw(App);
    Draw();
    EngineFrame *Frame = Items();
    for (UINT32 I = 0; Frame != nullptr && I < Frame->ControlCount; I++) {
      ControlBase *Control = Frame->Controls[I];
      const UINT8 Condition = ControlCondition(Control);
      if (Condition == CONDITION_GRAYED_OUT && I >= Frame->FirstVisible && I <= Frame->LastVisible) {
        SawGrayed = true;
        EXPECT_FALSE(FocusControl(Frame, I));
        EXPECT_EQ(Console->AttributeAt(Control->Column, Control->Row) & 0x0F, 0x08) << Console->Dump();
      } else if (Condition != CONDITION_NORMAL && Condition != CONDITION_GRAYED_OUT) {
        SawSuppressed = true;
        EXPECT_FALSE(FocusControl(Frame, I));
        CHAR16 *Text = FetchControlPrompt(Control);
        ASSERT_NE(Text, nullptr);
        std::string Prompt;
        for (const CHAR16 *C = Text; *C != 0; C++) Prompt += static_cast<char>(*C);
        FreeAndNull(reinterpret_cast<VOID **>(&Text));
        EXPECT_EQ(RowOf("   " + Prompt + " "), -1) << Prompt << "\n" << Console->Dump();
      }
    }
  }
  EXPECT_TRUE(SawGrayed);
  EXPECT_TRUE(SawSuppressed);
}

TEST_P(TextApplicationTest, LeavingTheRootPageAsksWhetherToQuitWithoutSaving) {
  App->CurrentPage = kOcTweakPage;
  Draw();
  EngineFrame *Frame = Items();
  const int Boost = ControlIndex(Frame, ControlTypeOneOf);
  ASSERT_GE(Boost, 0);
  App->CurrentPage = 1;
  Draw();
  ASSERT_EQ(Page()->Record.ParentPage, 0u);
  std::string Error;
  ASSERT_TRUE(Console->QueueKeys("ESC", &Error)) << Error;
  GoToParentPage();
  EXPECT_EQ(App->ExitRequest, 0) << Console->Dump();
  EXPECT_EQ(App->CurrentPage, 1u);
  ASSERT_TRUE(Console->QueueKeys("ENTER", &Error)) << Error;
  GoToParentPage();
  EXPECT_EQ(App->ExitRequest, 1) << Console->Dump();
}

TEST_P(TextApplicationTest, TheSecurityPageMatchesItsGoldenScreen) {
  UINT32 PageIndex = 0, Index = 0;
  ASSERT_TRUE(FindPromptControl(App, ControlTypePassword, u"Administrator Password", &PageIndex, &Index));
  App->CurrentPage = PageIndex;
  Draw();
  // Title, tab bar, the items with the status texts at the value column (a prompt wider
  // than the value column wrapped on 80 columns), the item help right of them, the version
  // line; every other row blank.
  std::vector<std::string> Golden(GetParam().Rows);
  if (GetParam().Columns == 80) {
    Golden[0] = "                    UEFI Setup Utility - Copyright (C) 2021";
    Golden[3] = "   Administrator           Not Installed              Set the administrator";
    Golden[4] = "   Password                                           password (3 to 20";
    Golden[5] = "   User Password           Not Installed              characters).";
    Golden[6] = "   Administrator Password";
    Golden[7] = "   User Password";
    Golden[23] = "                     Version 2.17.1246. Copyright (C) 2021";
  } else {
    Golden[0] = "                              UEFI Setup Utility - Copyright (C) 2021";
    Golden[3] = "   Administrator Password               Not Installed              Set the administrator password";
    Golden[4] = "   User Password                        Not Installed              (3 to 20 characters).";
    Golden[5] = "   Administrator Password";
    Golden[6] = "   User Password";
    Golden[30] = "                               Version 2.17.1246. Copyright (C) 2021";
  }
  Golden[1] = "  Setup";
  EXPECT_EQ(Console->Lines(), Golden) << Console->Dump();
}

TEST_P(TextApplicationTest, TheItemsFrameOfThePageWithoutNumberHoldsTheSixBuiltInLabels) {
  // The root record has no HII handle, so the application keeps no page for it; its items
  // frame, built directly, shows the engine's own labels instead of the root's references.
  SetupPage *Root = nullptr;
  ASSERT_EQ(GetPageRecord(0, &Root), EFI_SUCCESS);
  ASSERT_GT(Root->ControlCount, 0u);
  EngineFrame *Frame = nullptr;
  ASSERT_NO_FATAL_FAILURE(NewFrame(0, const_cast<FrameLayout *>(&CurrentFrameLayout()[2]), &Frame));
  ASSERT_EQ(FillItemsFrame(Frame, Root), EFI_SUCCESS);
  ASSERT_EQ(Frame->ControlCount, 6u);
  EXPECT_EQ(Frame->Focused, 0u);
  const std::u16string Labels[6] = {u"Load Fail-Safe Defaults", u"Load Optimized Defaults", u"Save & Exit Setup",
                                    u"Exit Without Saving",     u"Save & reset",            u"Reset Without Saving"};
  for (UINT32 I = 0; I < 6; I++) {
    ControlBase *Control = Frame->Controls[I];
    EXPECT_EQ(Control->Header.Type, ControlTypeLabel);
    CHAR16 *Text = FetchControlPrompt(Control);
    EXPECT_EQ(Text != nullptr ? std::u16string(reinterpret_cast<const char16_t *>(Text)) : u"", Labels[I]);
    FreeAndNull(reinterpret_cast<VOID **>(&Text));
  }
  EXPECT_EQ(EngineFrameDestroy(Frame, TRUE), EFI_SUCCESS);
}

// What a value control reported through its kind-2 data.
struct Reported {
  UINT32 Calls = 0, Index = 0, Offset = 0, Width = 0;
  UINT64 Value = 0;
};
Reported LastReport;
VOID CaptureReport(VOID *, VOID *, VOID *Data) {
  const ControlCallbackData *D = static_cast<const ControlCallbackData *>(Data);
  LastReport.Calls++;
  LastReport.Index = D->Value.VariableIndex;
  LastReport.Offset = D->Value.Offset;
  LastReport.Width = D->Value.Width;
  LastReport.Value = 0;
  CopyBytes(&LastReport.Value, reinterpret_cast<const VOID *>(static_cast<UINTN>(D->Value.Value)), D->Value.Width);
}

TEST_P(TextApplicationTest, PlusAndMinusOnABootOrderEntryReportItsNeighbour) {
  // "BootOrder" of four places, the last disabled, over four boot options.
  const UINTN SavedCount = BootOptionCount;
  const UINT16 SavedMarker = BootOrderDisabledMarker;
  BootOptionCount = 4;
  BootOrderDisabledMarker = 0xFFFE;
  const std::vector<UINT16> List = {3, 1, 2, 0xFFFE};
  ASSERT_EQ(RT()->SetVariable(const_cast<CHAR16 *>(u"BootOrder"), &gEfiGlobalVariableGuid, 7, List.size() * 2,
                              const_cast<UINT16 *>(List.data())),
            EFI_SUCCESS);
  RefreshCachedVariable(VAR_INDEX_BOOT_ORDER);
  // A one-of of "BootOrder" entry Position (its varstore offset is 2 x Position).
  UINT8 Opcode[16] = {EFI_IFR_ONE_OF_OP, 16};
  VOID *Created = nullptr;
  ASSERT_EQ(OptionControlTable.Base.Create(&Created), EFI_SUCCESS);
  OptionControl *Option = static_cast<OptionControl *>(Created);
  Option->Control.Header.VariableIndex = VAR_INDEX_BOOT_ORDER;
  Option->Control.Header.Opcode = (UINT64)(UINTN)Opcode;
  Option->Control.Header.Type = ControlTypeOneOf;
  Option->Control.Focused = 1;
  OptionEntry Entry = {0, List[0]};
  Option->Options = &Entry;
  Option->OptionCount = 1;
  ControlCallbackData Data{};
  Option->Control.Object.Callback = CaptureReport;
  Option->Control.Object.CallbackData = &Data;
  InputAction Key{};
  Key.Kind = InputKindKey;
  struct Case {
    UINT16 Position;
    CHAR16 Char;
    UINT16 Expected;
  };
  // Up: the entry before (the first stays first); down: the entry after, unless that is a
  // disabled place; a disabled place stays where it is.
  const Case Cases[] = {{1, u'+', 3}, {1, u'-', 2}, {0, u'+', 3}, {0, u'-', 1}, {2, u'-', 2}, {3, u'+', 0xFFFE}};
  for (const Case &C : Cases) {
    const UINT16 Offset = (UINT16)(C.Position * 2);
    CopyBytes(Opcode + 10, &Offset, 2);
    Key.Payload.Key.UnicodeChar = C.Char;
    LastReport = {};
    EXPECT_EQ(OptionControlTable.Base.HandleAction(Option, &Key), EFI_SUCCESS);
    EXPECT_EQ(LastReport.Calls, 1u);
    EXPECT_EQ(LastReport.Index, (UINT32)VAR_INDEX_BOOT_ORDER);
    EXPECT_EQ(LastReport.Offset, Offset);
    EXPECT_EQ(LastReport.Width, 2u);
    EXPECT_EQ(LastReport.Value, C.Expected) << C.Position << " " << (char)C.Char;
  }
  Option->Options = nullptr;
  EXPECT_EQ(OptionControlTable.Base.Destroy(Option, TRUE), EFI_SUCCESS);
  BootOptionCount = SavedCount;
  BootOrderDisabledMarker = SavedMarker;
}

TEST_P(TextApplicationTest, PlusAndMinusOnALegacyOrderEntryReportItsNeighbourInTheSelectedGroup) {
  // "LegacyDevOrder": a first group of two places, then the selected group of four whose
  // last place is disabled; its entries start 6 bytes into the group (type and length).
  const UINT16 M = BootOrderDisabledMarker;
  const std::vector<UINT16> Words = {BBS_HARDDISK, 0, 6, 7, 8,  // group 0 at byte 0: 10 bytes
                                     BBS_CDROM, 0, 10, 3, 1, 2, M};
  std::vector<UINT8> Order;
  for (UINT16 W : Words) Order.insert(Order.end(), {static_cast<UINT8>(W), static_cast<UINT8>(W >> 8)});
  ASSERT_EQ(RT()->SetVariable(const_cast<CHAR16 *>(u"LegacyDevOrder"), &gLegacyDevOrderGuid, 7, Order.size(),
                              Order.data()),
            EFI_SUCCESS);
  RefreshCachedVariable(VAR_INDEX_LEGACY_DEV_ORDER);
  BootOption Group{};
  Group.LegacyGroupOffset = 10;
  Group.LegacyDeviceCount = 4;
  BootOption *const KeptGroup = SelectedLegacyGroup;
  SelectedLegacyGroup = &Group;
  UINT8 Opcode[16] = {EFI_IFR_ONE_OF_OP, 16};
  VOID *Created = nullptr;
  ASSERT_EQ(OptionControlTable.Base.Create(&Created), EFI_SUCCESS);
  OptionControl *Option = static_cast<OptionControl *>(Created);
  Option->Control.Header.VariableIndex = VAR_INDEX_LEGACY_DEV_ORDER;
  Option->Control.Header.Opcode = (UINT64)(UINTN)Opcode;
  Option->Control.Header.Type = ControlTypeOneOf;
  Option->Control.Focused = 1;
  OptionEntry Entry = {0, 3};
  Option->Options = &Entry;
  Option->OptionCount = 1;
  ControlCallbackData Data{};
  Option->Control.Object.Callback = CaptureReport;
  Option->Control.Object.CallbackData = &Data;
  InputAction Key{};
  Key.Kind = InputKindKey;
  struct Case {
    UINT16 Offset;  // the question's offset in "LegacyDevOrder"
    CHAR16 Char;
    UINT32 Reports;
    UINT16 Expected;
  };
  const Case Cases[] = {
      {18, u'+', 1, 3},  // place 1: up gives the entry before
      {18, u'-', 1, 2},  // down the entry after
      {16, u'+', 1, 3},  // the first place stays first
      {20, u'-', 1, 2},  // the place before a disabled one stays
      {22, u'+', 1, M},  // a disabled place stays where it is
      {6, u'+', 0, 0},   // a place of another group: nothing is reported
      {24, u'-', 0, 0},  // past the group's end
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(testing::Message() << "offset " << C.Offset << " " << static_cast<char>(C.Char));
    CopyBytes(Opcode + 10, &C.Offset, 2);
    Key.Payload.Key.UnicodeChar = C.Char;
    LastReport = {};
    EXPECT_EQ(OptionControlTable.Base.HandleAction(Option, &Key), EFI_SUCCESS);
    EXPECT_EQ(LastReport.Calls, C.Reports);
    if (C.Reports != 0) {
      EXPECT_EQ(LastReport.Index, (UINT32)VAR_INDEX_LEGACY_DEV_ORDER);
      EXPECT_EQ(LastReport.Offset, C.Offset);
      EXPECT_EQ(LastReport.Value, C.Expected);
    }
  }
  // No group selected: nothing to move.
  SelectedLegacyGroup = nullptr;
  const UINT16 First = 16;
  CopyBytes(Opcode + 10, &First, 2);
  LastReport = {};
  EXPECT_EQ(OptionControlTable.Base.HandleAction(Option, &Key), EFI_SUCCESS);
  EXPECT_EQ(LastReport.Calls, 0u);
  SelectedLegacyGroup = KeptGroup;
  Option->Options = nullptr;
  EXPECT_EQ(OptionControlTable.Base.Destroy(Option, TRUE), EFI_SUCCESS);
}

TEST_P(TextApplicationTest, AFrameIsFilledWithControlsOnItsOwnBackgroundAndTheColoursComeBack) {
  UINT8 Before[15];
  auto Colours = [](UINT8 *C) {
    ASSERT_EQ(GetEngineColors(&C[0], &C[1], &C[2], &C[3], &C[4], &C[5], &C[6], &C[7], &C[8], &C[9], &C[10], &C[11],
                              &C[12], &C[13], &C[14]),
              EFI_SUCCESS);
  };
  Colours(Before);
  SetupPage *Record = nullptr;
  ASSERT_EQ(GetPageRecord(kMainPage, &Record), EFI_SUCCESS);
  const UINT32 Types[] = {FrameTypeItems, FrameTypeTitle, FrameTypeItemHelp};
  for (UINT32 Type : Types) {
    SCOPED_TRACE(testing::Message() << "frame type " << Type);
    FrameLayout Layout = CurrentFrameLayout()[Type == FrameTypeItems ? 2 : 0];
    Layout.Type = Type;
    Layout.Background = 0x40;
    EngineFrame *Frame = nullptr;
    ASSERT_NO_FATAL_FAILURE(NewFrame(kMainPage, &Layout, &Frame));
    ASSERT_EQ(FillFrame(Frame, Type, Record), EFI_SUCCESS);
    ASSERT_GT(Frame->ControlCount, 0u);
    for (UINT32 I = 0; I < Frame->ControlCount; I++) {
      EXPECT_EQ(ControlNormalAttribute(Frame->Controls[I]) & 0x70, 0x40) << "control " << I << " type " << Frame->Controls[I]->Header.Type;
    }
    EXPECT_EQ(EngineFrameDestroy(Frame, TRUE), EFI_SUCCESS);
    UINT8 After[15];
    Colours(After);
    EXPECT_EQ(std::vector<UINT8>(After, After + 15), std::vector<UINT8>(Before, Before + 15));
  }
  // A frame type that does not exist fills nothing and changes no colour either.
  FrameLayout Layout = CurrentFrameLayout()[0];
  EngineFrame *Frame = nullptr;
  ASSERT_NO_FATAL_FAILURE(NewFrame(kMainPage, &Layout, &Frame));
  EXPECT_EQ(FillFrame(Frame, 9, Record), EFI_INVALID_PARAMETER);
  EXPECT_EQ(EngineFrameDestroy(Frame, TRUE), EFI_SUCCESS);
  UINT8 After[15];
  Colours(After);
  EXPECT_EQ(std::vector<UINT8>(After, After + 15), std::vector<UINT8>(Before, Before + 15));
}

TEST_P(TextApplicationTest, AResetButtonAppliesItsDefaultsToItsOwnPageOnly) {
  // A changed value on another page.
  const UINT8 Changed = (UINT8)(Setup8(2) ^ 1);
  ASSERT_EQ(SetVariableValue(kSetupIndex, 2, 1, &Changed), EFI_SUCCESS);
  UINT32 PageIndex = 0, Index = 0;
  ASSERT_TRUE(FindPromptControl(App, ControlTypeResetButton, u"Load Optimized Defaults", &PageIndex, &Index));
  App->CurrentPage = PageIndex;
  Draw();
  ASSERT_TRUE(FocusControl(Items(), Index));
  Keys("ENTER");
  EXPECT_EQ(Setup8(2), Changed);
  EXPECT_EQ(App->CurrentPage, PageIndex);
  // A button whose opcode is not a reset button takes no select.
  ControlBase *Button = Items()->Controls[Index];
  const UINT64 Opcode = Button->Header.Opcode;
  UINT8 NotAButton[8] = {EFI_IFR_ACTION_OP, 8};
  Button->Header.Opcode = (UINT64)(UINTN)NotAButton;
  InputAction Enter{};
  Enter.Kind = InputKindKey;
  Enter.Payload.Key.UnicodeChar = CHAR_CARRIAGE_RETURN;
  EXPECT_EQ(ResetButtonControlTable.Base.HandleAction(Button, &Enter), EFI_UNSUPPORTED);
  Button->Header.Opcode = Opcode;
}

UINT32 HotKeyCalls = 0;
VOID *HotKeyContainer = nullptr;
VOID CountHotKey(VOID *Container, VOID *, VOID *) {
  HotKeyCalls++;
  HotKeyContainer = Container;
}

TEST_P(TextApplicationTest, TheRegisteredHotKeysAreOfferedEveryKeyFirst) {
  // The rows the front end that owns the table registers (F3 and F10 here); an application
  // created afterwards makes one hot-key object per row.
  static const HotKeyEntry Rows[2] = {{{SCAN_F3, 0, 0}, CountHotKey, 0}, {{SCAN_F10, 0, 0}, CountHotKey, 0}};
  RegisterTextHotKeyTable(Rows, 2);
  EXPECT_EQ(EngineApplicationDestroy(App, TRUE), EFI_SUCCESS);
  VOID *Created = nullptr;
  ASSERT_EQ(EngineApplicationTable.Base.Create(&Created), EFI_SUCCESS);
  App = CurrentApplication = static_cast<EngineApplication *>(Created);
  ASSERT_EQ(EngineApplicationTable.Base.Initialize(App, PageTable), EFI_SUCCESS);
  EXPECT_EQ(App->HotKeyCount, 2u);
  EXPECT_EQ(App->HotZoneCount, 7u);
  App->CurrentPage = kOcTweakPage;
  Draw();
  HotKeyCalls = 0;
  Keys("F3 F4 F10");
  EXPECT_EQ(HotKeyCalls, 2u);
  EXPECT_EQ(HotKeyContainer, App);
  KeyStroke Key{};
  Key.ScanCode = SCAN_F10;
  EXPECT_TRUE(IsHotKey(&Key));
  Key.ScanCode = SCAN_F4;
  EXPECT_FALSE(IsHotKey(&Key));
  RegisterTextHotKeyTable(nullptr, 0);
}

TEST(DayOfWeekTest, KnownDatesGiveTheirWeekdays) {
  struct Case {
    UINT16 Year;
    UINT8 Month, Day, Weekday;
  };
  const Case Cases[] = {{2000, 1, 1, 6}, {2024, 3, 1, 5}, {2024, 2, 29, 4}, {1999, 12, 31, 5}, {2026, 12, 27, 0}};
  for (const Case &C : Cases) {
    EXPECT_EQ(DayOfWeek(C.Year, C.Month, C.Day), C.Weekday) << C.Year << "-" << (int)C.Month << "-" << (int)C.Day;
  }
  EXPECT_EQ(DaysInMonth(2024, 2), 29);
  EXPECT_EQ(DaysInMonth(2100, 2), 28);
  EXPECT_EQ(DaysInMonth(2000, 2), 29);
  EXPECT_EQ(DaysInMonth(2023, 4), 30);
  EXPECT_EQ(DaysInMonth(2023, 13), 0);
}

TEST(ParseTypedNumberTest, OverflowAndForeignCharactersAreRefused) {
  UINT64 Value = 0;
  EXPECT_TRUE(ParseTypedNumber(u"18446744073709551615", 10, &Value));
  EXPECT_EQ(Value, ~0ULL);
  EXPECT_FALSE(ParseTypedNumber(u"18446744073709551616", 10, &Value));
  EXPECT_TRUE(ParseTypedNumber(u"ffffffffffffffff", 16, &Value));
  EXPECT_FALSE(ParseTypedNumber(u"10000000000000000", 16, &Value));
  EXPECT_TRUE(ParseTypedNumber(u"-9223372036854775808", 32, &Value));
  EXPECT_EQ(Value, 1ULL << 63);
  EXPECT_FALSE(ParseTypedNumber(u"9223372036854775808", 32, &Value));
  EXPECT_FALSE(ParseTypedNumber(u"", 10, &Value));
  EXPECT_FALSE(ParseTypedNumber(u"12a", 10, &Value));
  EXPECT_FALSE(ParseTypedNumber(u"-5", 10, &Value));
}

INSTANTIATE_TEST_SUITE_P(Screens, TextApplicationTest,
                         ::testing::Values(ScreenSize{80, 24}, ScreenSize{100, 31}),
                         [](const ::testing::TestParamInfo<ScreenSize> &Info) {
                           return std::to_string(Info.param.Columns) + "x" + std::to_string(Info.param.Rows);
                         });

}  // namespace
