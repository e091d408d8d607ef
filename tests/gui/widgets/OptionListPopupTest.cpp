// The option list popup and its rows: rows from an option table, the selected and the
// highlighted index in and out, the keys (no wrap for the arrows, wrap for plus and minus,
// reported even while closed), Esc, the status-token and colour-markup rules, a choice
// inside a modal list dialog, and the standalone option row.
#include "gui/widgets/COptionListPopup.h"

#include "gui/core/GuiFonts.h"
#include "gui/core/TextView.h"
#include "gui/core/UiManager.h"
#include "gui/widgets/COptionItem.h"
#include "gui/widgets/CStandaloneOptionItem.h"
#include "gui/widgets/GuiWidgetProperties.h"
#include "tests/gui/widgets/WidgetTestFixture.h"

namespace {

class OptionListPopupTest : public WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    ASSERT_EQ(LoadGuiFonts(), EFI_SUCCESS);
  }
  // A popup 200 x 100 at (10, 10) with the options, value type 106 and the index.
  COptionListPopup *MakePopup(const std::vector<const char16_t *> &Texts, UINT16 Index = 0) {
    COptionListPopup *P = Make<COptionListPopup>(10, 10, 200, 100);
    AddByte(PropListAutoHeight, 0);  // a fixed viewport: rows below it must scroll
    P->SetProperties(List);
    Listen(P);
    P->SetDataKind(GuiDataOptionTable);
    P->SetItemData(Options(Texts));
    P->SetValueType(GuiValueText2);
    P->SetValueText(Index16(Index), 8);
    return P;
  }
  static std::vector<const char16_t *> Numbered(size_t Count) {
    static const char16_t *Names[] = {u"Zero", u"One", u"Two",  u"Three",  u"Four",   u"Five",  u"Six",
                                      u"Seven", u"Eight", u"Nine", u"Ten", u"Eleven", u"Twelve"};
    return std::vector<const char16_t *>(Names, Names + Count);
  }
  std::u16string RowText(COptionListPopup *P, INT32 I) { return Text(P->Row(I)->DisplayText); }
  // Presses the key and returns the highlighted index.
  INT32 Press(COptionListPopup *P, ActionCode Key) {
    P->OnAction(Key);
    return P->HighlightedIndex;
  }
};

TEST_F(OptionListPopupTest, RowsFollowTheTableAndTheValueSelectsAndHighlights) {
  COptionListPopup *P = MakePopup({u"Disabled", u"Enabled", nullptr}, 1);
  ASSERT_EQ(P->RowCount, 3);
  EXPECT_EQ(RowText(P, 0), u"Disabled");
  EXPECT_EQ(RowText(P, 2), u"");  // an option without text: an empty row
  EXPECT_EQ(P->SelectedIndex, 1);
  EXPECT_EQ(P->HighlightedIndex, 1);
  // An index that is not a row is kept as selected but moves no highlight; a short block is ignored.
  P->SetValueText(Index16(40), 8);
  EXPECT_EQ(P->SelectedIndex, 40);
  EXPECT_EQ(P->HighlightedIndex, 1);
  UINT8 *Short = static_cast<UINT8 *>(PoolAlloc(1));
  *Short = 0;
  P->SetValueText(Short, 1);
  EXPECT_EQ(P->SelectedIndex, 40);
  // New data reuses the rows by position and hides the ones left over.
  COptionItem *First = P->Row(0);
  CView *Third = P->Row(2)->GetView();
  P->SetItemData(Options({u"Auto", u"Manual"}));
  EXPECT_EQ(P->RowCount, 2);
  EXPECT_EQ(P->Row(0), First);
  EXPECT_EQ(RowText(P, 1), u"Manual");
  EXPECT_FALSE(Third->GetVisible());
}

TEST_F(OptionListPopupTest, TwelveOptionsCountTenRowsForTheHeightAndScrollTheHighlightIntoView) {
  COptionListPopup *Auto = Make<COptionListPopup>(0, 0, 200, 50);
  Auto->SetDataKind(GuiDataOptionTable);
  Auto->SetItemData(Options(Numbered(12)));
  ASSERT_EQ(Auto->RowCount, 12);
  INT32 RowHeight = Auto->Row(0)->GetContentView()->GetHeight();
  ASSERT_GT(RowHeight, 0);
  EXPECT_EQ(Auto->VisibleRowLimit, 10);
  EXPECT_EQ(Auto->GetView()->GetHeight(), 10 * RowHeight + 8);

  COptionListPopup *P = MakePopup(Numbered(12));
  INT32 Last = 0;
  for (int I = 0; I < 11; I++) Last = Press(P, ActionDown);
  EXPECT_EQ(Last, 11);
  EXPECT_EQ(P->ScrollTarget, P->RowView);  // a row below the viewport started the scroll
  EXPECT_TRUE(P->ScrollAnimation->Running);
  EXPECT_EQ(Press(P, ActionDown), 11);  // no wrap at the end
  EXPECT_EQ(Press(P, ActionHome), 0);
  EXPECT_EQ(Press(P, ActionUp), 0);     // nor at the start
  EXPECT_EQ(Press(P, ActionEnd), 11);
  EXPECT_EQ(Press(P, ActionHome), 0);
  EXPECT_EQ(Press(P, ActionPageUp), 0);    // nothing above
  EXPECT_EQ(Press(P, ActionPageDown), 11);  // the first row out of view + 9, kept in the table
  EXPECT_TRUE(Events.empty());          // moving the highlight reports nothing
  EXPECT_TRUE(P->Row(11)->Focused);
  EXPECT_FALSE(P->Row(0)->Focused);
}

TEST_F(OptionListPopupTest, PlusAndMinusWrapAndReportEvenWhileClosed) {
  COptionListPopup *P = MakePopup({u"A", u"B", u"C"}, 2);
  P->GetView()->SetFocusable(0);  // as in a closed drop-down
  struct Step {
    ActionCode Key;
    INT32 Index;
  };
  const Step Steps[] = {{ActionPlus, 0}, {ActionPlus, 1}, {ActionMinus, 0}, {ActionMinus, 2}};
  std::vector<ReportedEvent> Expected;
  for (const Step &S : Steps) {
    EXPECT_TRUE(P->OnAction(S.Key));
    EXPECT_EQ(P->HighlightedIndex, S.Index);
    EXPECT_EQ(P->SelectedIndex, S.Index);
    Expected.push_back({GuiEventActivate, S.Index});
  }
  EXPECT_EQ(Events, Expected);
  EXPECT_FALSE(P->GetView()->GetFocusable());
  // A popup that was focusable stays so.
  P->GetView()->SetFocusable(1);
  P->OnAction(ActionPlus);
  EXPECT_TRUE(P->GetView()->GetFocusable());
}

TEST_F(OptionListPopupTest, EnterReportsTheRowAndEscPutsTheHighlightBack) {
  COptionListPopup *P = MakePopup({u"A", u"B", u"C"}, 1);
  P->OnFocusIn();
  EXPECT_TRUE(P->Row(1)->Focused);
  Press(P, ActionDown);
  EXPECT_TRUE(P->OnAction(ActionSelect));
  EXPECT_EQ(DialogSelectedIndex, 2);
  EXPECT_TRUE(P->OnAction(ActionAbort));
  EXPECT_EQ(Events, (std::vector<ReportedEvent>{{GuiEventActivate, 2}, {GuiEventPopupClosed, -1}}));
  EXPECT_EQ(P->HighlightedIndex, 2);  // the index stays, the drawn highlight goes back
  EXPECT_FALSE(P->Row(2)->Focused);
  EXPECT_TRUE(P->Row(1)->Focused);
  // A click on a row chooses it; a click on the plate does nothing.
  Events.clear();
  P->Row(0)->OnClick(1, 1, 0, P->Row(0)->GetView());
  P->OnClick(1, 1, 0, P->GetView());
  EXPECT_EQ(Events, (std::vector<ReportedEvent>{{GuiEventActivate, 0}}));
}

TEST_F(OptionListPopupTest, AChoiceInAModalListEndsTheLoopInsteadOfReporting) {
  COptionListPopup *P = MakePopup({u"A", u"B", u"C"}, 2);
  CUiManager *Ui = GetUiManager();
  DialogSelectMode = 1;
  ModalDone = 0;
  Ui->ModalQuit = 0;
  EXPECT_TRUE(P->OnAction(ActionSelect));
  EXPECT_EQ(ModalDone, 1);
  EXPECT_EQ(Ui->ModalQuit, 1);
  EXPECT_EQ(DialogSelectedIndex, 2);
  EXPECT_TRUE(Events.empty());
  DialogSelectMode = 0;
  ModalDone = 0;
}

TEST_F(OptionListPopupTest, AThirdOptionThatIsAStatusTokenIsNoRow) {
  COptionListPopup *P = MakePopup({u"Off", u"On", u"[:S,05,R,...]Ready to go"});
  EXPECT_EQ(P->RowCount, 2);
  EXPECT_EQ(Press(P, ActionDown), 1);
  EXPECT_EQ(Press(P, ActionDown), 1);
  EXPECT_EQ(Press(P, ActionPageUp), 1);
  EXPECT_EQ(Press(P, ActionPageDown), 1);
  EXPECT_EQ(Press(P, ActionPlus), 0);  // wraps from 1 to 0
  EXPECT_EQ(Press(P, ActionMinus), 1);
  // Cut short of its closing bracket it is an ordinary option.
  COptionListPopup *Short = MakePopup({u"Off", u"On", u"[:S,05,R"});
  EXPECT_EQ(Short->RowCount, 3);
}

TEST_F(OptionListPopupTest, ColourMarkupColoursTheRowAndNeverReadsPastTheText) {
  struct Case {
    const char16_t *Option;
    const char16_t *Shown;  // the row's text
    UINT32 Text, Background;  // normal colours afterwards (0: the row's defaults kept)
  };
  const Case Cases[] = {
      {u"[:C,05,FF0000FF,FFFFFF00,HelloWorld", u"Hello", 0xFF0000FF, 0xFFFFFF00},
      {u"[:C,05,ff0000FF,FFFFFF00,Hello", u"Hello", 0x000000FF, 0xFFFFFF00},  // lower case counts 0
      {u"[:C,09,FF0000FF,FFFFFF00,Hi", u"Hi", 0xFF0000FF, 0xFFFFFF00},        // cut to what is there
      {u"[:C,00,FF0000FF,FFFFFF00,Hello", nullptr, 0, 0},                     // length 0: untouched
      {u"[:C,05,FF00", nullptr, 0, 0},                                        // truncated: untouched
      {u"[:C", nullptr, 0, 0},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(testing::Message() << std::string(C.Option, C.Option + std::char_traits<char16_t>::length(C.Option)));
    COptionListPopup *P = MakePopup({u"Plain", u"Plain"});
    COptionItem *Row = P->Row(1);
    UINT32 Text0 = Row->TextColors[GuiLookNormal];
    P->SetItemData(Options({u"Plain", C.Option}));
    ASSERT_EQ(P->Row(1), Row);
    EXPECT_EQ(Text(Row->DisplayText), C.Shown != nullptr ? C.Shown : u"Plain");
    EXPECT_EQ(Row->TextColors[GuiLookNormal], C.Text != 0 ? C.Text : Text0);
    if (C.Background != 0) {
      EXPECT_EQ(Row->GetView()->GetBackgroundColor(), C.Background);  // redrawn in its colours
    }
  }
}

TEST_F(OptionListPopupTest, AReleaseOutsideDismissesOnlyWithProperty408) {
  COptionListPopup *P = MakePopup({u"A", u"B"});
  P->OnPointerUpOutside(0, 0, 0, Root);
  EXPECT_TRUE(Events.empty());
  ClearList();
  AddByte(PropListFlag408, 1);
  P->SetProperties(List);
  P->OnPointerUpOutside(0, 0, 0, Root);
  EXPECT_EQ(Events, (std::vector<ReportedEvent>{{GuiEventPopupClosed, -1}}));
}

TEST_F(OptionListPopupTest, WithoutAnOptionTableOnlyTabIsPassedOn) {
  COptionListPopup *P = Make<COptionListPopup>(0, 0, 100, 50);
  P->SetDataKind(GuiDataText);
  auto *Limits = static_cast<GuiTextLimits *>(PoolAllocZeroed(sizeof(GuiTextLimits)));
  Limits->Kind = GuiDataText;
  P->SetItemData(Limits);
  EXPECT_EQ(P->RowCount, 0);
  for (ActionCode Key : {ActionUp, ActionDown, ActionPageDown, ActionSelect, ActionPlus, ActionMinus, ActionAbort, ActionEnd}) {
    EXPECT_FALSE(P->OnAction(Key)) << int(Key);
  }
  EXPECT_TRUE(P->OnAction(ActionTab));
}

TEST_F(OptionListPopupTest, AStandaloneRowReportsEnterButLeavesTabToItsContainer) {
  CStandaloneOptionItem *Item = Make<CStandaloneOptionItem>(0, 0, 150, 30);
  EXPECT_EQ(Item->GetView()->GetWidth(), 150);
  Listen(Item);
  EXPECT_FALSE(Item->OnAction(ActionTab));
  EXPECT_TRUE(Item->OnAction(ActionSelect));
  Item->OnClick(1, 1, 0, Item->GetView());
  EXPECT_EQ(Events, (std::vector<ReportedEvent>{{GuiEventActivate, -1}, {GuiEventActivate, -1}}));
  Item->OnFocusIn();
  EXPECT_EQ(LastFocusedView, Item->GetView());  // unlike a popup's row
  Item->SetCallbackContext(0);
  Item->OnAction(ActionSelect);
  EXPECT_EQ(Events.size(), 2u);
}

}  // namespace
