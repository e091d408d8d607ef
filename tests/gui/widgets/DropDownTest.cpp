// The drop-down: the shown option for the value (index checked against the table), the
// list it opens and closes (keys, pointer, flip above the widget), plus and minus through a
// closed list, and its status token and colour markup read from texts of any length.
#include "gui/widgets/CDropDown.h"

#include "gui/core/GuiFonts.h"
#include "gui/core/GuiItemWidgets.h"
#include "gui/core/TextView.h"
#include "gui/widgets/COptionItem.h"
#include "gui/widgets/COptionListPopup.h"
#include "gui/widgets/CPushButton.h"
#include "gui/widgets/GuiOptionMarkup.h"
#include "gui/widgets/GuiWidgetProperties.h"
#include "tests/gui/widgets/WidgetTestFixture.h"

namespace {

class DropDownTest : public WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    ASSERT_EQ(LoadGuiFonts(), EFI_SUCCESS);
  }
  // Configured in the item tree's order: properties, callback, item data, value, state.
  CDropDown *MakeDrop(const std::vector<const char16_t *> &Texts, UINT16 Index = 0, UINT32 Type = GuiValueText2,
                      CView *Parent = nullptr, INT32 Y = 20) {
    CDropDown *D = Make<CDropDown>(20, Y, 160, 30, Parent);
    Add(PropTextColor, 0xFF112233);
    D->SetProperties(List);
    ClearList();
    Listen(D);
    D->SetDataKind(GuiDataOptionTable);
    D->SetItemData(Options(Texts));
    D->SetValueType(Type);
    D->SetValueText(Index16(Index), 8);
    D->SetState(GuiStateNormal);
    return D;
  }
  std::u16string Shown(CDropDown *D) { return Text(D->Text->Text); }
  static std::vector<const char16_t *> Numbered(size_t Count) {
    static const char16_t *Names[] = {u"Zero", u"One",   u"Two", u"Three", u"Four",   u"Five",  u"Six",
                                      u"Seven", u"Eight", u"Nine", u"Ten", u"Eleven", u"Twelve"};
    return std::vector<const char16_t *>(Names, Names + Count);
  }
};

TEST_F(DropDownTest, ItShowsTheOptionOfTheValueAndIgnoresAnIndexPastTheTable) {
  CDropDown *D = MakeDrop({u"Disabled", u"Enabled"}, 1);
  EXPECT_EQ(Shown(D), u"Enabled");
  EXPECT_EQ(D->List->SelectedIndex, 1);  // the list holds the value
  D->SetValueText(Index16(7), 8);
  EXPECT_EQ(Shown(D), u"Enabled");
  D->SetValueText(Index16(0), 8);
  EXPECT_EQ(Shown(D), u"Disabled");
  // Another value type always shows option 0, or the replacement text.
  CDropDown *Text = MakeDrop({u"First", u"Second"}, 1, GuiValueText);
  EXPECT_EQ(Shown(Text), u"First");
  Text->SetItemData(Options({u"First", u"Second"}, u"Replacement"));
  Text->SetValueText(Index16(1), 8);
  EXPECT_EQ(Shown(Text), u"Replacement");
}

TEST_F(DropDownTest, EnterOpensLeftAndRightCloseWithoutChoosingEnterOnARowChooses) {
  CDropDown *D = MakeDrop({u"A", u"B", u"C"});
  EXPECT_TRUE(D->OnAction(ActionSelect));
  EXPECT_EQ(D->Open, 1);
  EXPECT_TRUE(D->List->GetView()->GetVisible());
  EXPECT_EQ(NoTransitionRunning, 0);
  EXPECT_TRUE(D->OnAction(ActionDown));  // the open list takes the arrows
  EXPECT_TRUE(D->OnAction(ActionRight));
  EXPECT_EQ(D->Open, 0);
  EXPECT_FALSE(D->List->GetView()->GetVisible());
  EXPECT_EQ(NoTransitionRunning, 1);
  EXPECT_TRUE(Events.empty());
  D->OnAction(ActionSelect);  // opens on the current option again, not where it was left
  EXPECT_EQ(D->List->HighlightedIndex, 0);
  D->OnAction(ActionDown);
  D->OnAction(ActionSelect);
  EXPECT_EQ(D->Open, 0);
  EXPECT_EQ(Events, (std::vector<ReportedEvent>{{GuiEventActivate, 1}}));
  // Esc in the open list closes it without a report to the owner.
  Events.clear();
  D->OnAction(ActionSelect);
  D->OnAction(ActionAbort);
  EXPECT_EQ(D->Open, 0);
  EXPECT_TRUE(Events.empty());
  // Closed, the navigation keys go up the tree as usual.
  EXPECT_TRUE(D->OnAction(ActionDown));
  EXPECT_EQ(D->Open, 0);
}

TEST_F(DropDownTest, PlusAndMinusCycleTheValueThroughTheClosedList) {
  CDropDown *D = MakeDrop({u"A", u"B", u"C"}, 2);
  EXPECT_TRUE(D->OnAction(ActionPlus));
  EXPECT_TRUE(D->OnAction(ActionMinus));
  EXPECT_EQ(D->Open, 0);
  EXPECT_EQ(Events, (std::vector<ReportedEvent>{{GuiEventActivate, 0}, {GuiEventActivate, 2}}));
  EXPECT_FALSE(D->List->GetView()->GetVisible());
}

TEST_F(DropDownTest, AReleaseOnARowKeepsTheListOpenAReleaseElsewhereClosesIt) {
  CDropDown *D = MakeDrop({u"A", u"B"});
  D->OpenList();
  CView *RowView = D->List->Row(1)->GetView();
  D->OnPointerUpOutside(1, 1, 0, RowView);
  EXPECT_EQ(D->Open, 1);
  D->OnPointerUpOutside(1, 1, 0, D->Button->GetView());
  EXPECT_EQ(D->Open, 1);
  D->OnPointerUpOutside(1, 1, 0, Root);
  EXPECT_EQ(D->Open, 0);
  // A click toggles; losing the focus closes.
  D->OnClick(1, 1, 0, D->GetView());
  EXPECT_EQ(D->Open, 1);
  D->OnFocusOut();
  EXPECT_EQ(D->Open, 0);
}

TEST_F(DropDownTest, TwelveOptionsOpenAListTenRowsHighAboveTheWidgetNearTheBottom) {
  // Two widgets above the drop-down: the outer one bounds the list.
  CWidgetBase *Outer = Make<CWidgetBase>(0, 0, 400, 200);
  CWidgetBase *Inner = Make<CWidgetBase>(0, 0, 400, 200, Outer->ContentView);
  CDropDown *Low = MakeDrop(Numbered(12), 0, GuiValueText2, Inner->ContentView, 150);
  INT32 RowHeight = Low->List->Row(0)->GetContentView()->GetHeight();
  Low->OpenList();
  EXPECT_EQ(Low->List->GetView()->GetHeight(), 10 * RowHeight + 8);
  EXPECT_LT(Low->List->GetView()->GetY(), 0);  // above the widget
  Low->CloseList();
  CDropDown *High = MakeDrop({u"A", u"B"}, 0, GuiValueText2, Inner->ContentView, 10);
  High->OpenList();
  EXPECT_EQ(High->List->GetView()->GetY(), 32);  // below: height 30 + 2
}

TEST_F(DropDownTest, TheOpenListIsDrawnBelowTheWidgetWithAWhiteOutlineAndGoesWhenClosed) {
  CDropDown *D = MakeDrop({u"A", u"B"});
  D->OpenList();
  Pass();
  CView *ListOwn = D->List->GetView();
  // The outline's outer half (the plate covers the inner one).
  INT32 Left = ListOwn->GetScreenX() + D->List->PlateInset - 1;
  INT32 Middle = ListOwn->GetScreenY() + ListOwn->GetHeight() / 2;
  EXPECT_EQ(ListOwn->GetScreenY(), 20 + 32);
  UINT32 Edge = Probe(Left, Middle);
  EXPECT_GT(Edge & 0xFFu, 0x40u) << std::hex << Edge;  // the outline crosses this column
  D->CloseList();
  Pass();
  EXPECT_EQ(Probe(Left, Middle) & 0xFFFFFFu, 0u);
}

TEST_F(DropDownTest, AStatusTokenInTheThirdOptionMakesAColouredStatusText) {
  CDropDown *Status = MakeDrop({u"Off", u"On", u"[:S,05,R,...]Ready to go"});
  EXPECT_EQ(Status->StatusMode, 1);
  EXPECT_EQ(Shown(Status), u"Ready");
  EXPECT_EQ(Status->Text->GetView()->GetForegroundColor(), OPTION_STATUS_RED);
  EXPECT_FALSE(Status->Button->GetView()->GetVisible());
  EXPECT_FALSE(Status->GetView()->GetShadow());
  EXPECT_FALSE(Status->GetView()->GetFillBackground());

  CDropDown *Plain = MakeDrop({u"Off", u"On", u"[:N,05,R,...]Ready to go"}, 1);
  EXPECT_EQ(Plain->StatusMode, 0);
  EXPECT_EQ(Shown(Plain), u"On");
  EXPECT_EQ(Plain->Text->GetView()->GetForegroundColor(), 0xFF112233u);
  EXPECT_TRUE(Plain->Button->GetView()->GetVisible());
  EXPECT_TRUE(Plain->GetView()->GetShadow());
}

TEST_F(DropDownTest, TruncatedTokensAndMarkupAreReadOnlyAsFarAsTheyGo) {
  struct Case {
    const char16_t *Third;  // the third of three options; option 0 is current
    const char16_t *Shown;
  };
  const Case Cases[] = {
      {u"[:S,05,R", u"Zero"},                // too short for a token
      {u"[:S,FF,W,...]Go", u"Go"},           // a length past the text: what is there
      {u"[:S,05,W,...]", u""},               // nothing after the token: the old text stays
  };
  for (const Case &C : Cases) {
    CDropDown *D = MakeDrop({u"Zero", u"One", C.Third});
    EXPECT_EQ(Shown(D), C.Shown[0] != 0 ? C.Shown : u"<null>");
  }
  // Colour markup in the current option (any count other than a three-option token list).
  CDropDown *Coloured = MakeDrop({u"[:C,04,FF00FF00,FF0000FF,Fast lane", u"Slow"});
  EXPECT_EQ(Shown(Coloured), u"Fast");
  EXPECT_EQ(Coloured->TextColors[GuiLookNormal], 0xFF00FF00u);
  EXPECT_EQ(Coloured->BorderColors[GuiLookNormal], 0xFF0000FFu);
  CDropDown *Cut = MakeDrop({u"[:C,04,FF00", u"Slow"});
  EXPECT_EQ(Shown(Cut), u"[:C,04,FF00");  // not markup enough: shown as it is
  EXPECT_EQ(Cut->TextColors[GuiLookNormal], 0xFF112233u);
}

// A page that rebuilds itself from the report: the drop-down's view goes during the call.
struct Rebuild {
  CView *Parent;
  CView *Child;
  int Calls;
};
VOID RemoveOnReport(UINT64 Context, INT32 *Event, VOID *) {
  auto *R = reinterpret_cast<Rebuild *>(Context);
  R->Calls += Event[0] == GuiEventActivate ? 1 : 0;
  R->Parent->RemoveChild(R->Child);
}

TEST_F(DropDownTest, AReportThatRemovesTheDropDownFreesItOnlyAfterTheCall) {
  for (ActionCode Key : {ActionPlus, ActionSelect}) {
    CView *Holder = WidgetTest::ViewScreenTest::Make(Root, 0, 0, 300, 200);
    CDropDown *D = MakeDrop({u"A", u"B", u"C"}, 0, GuiValueText2, Holder);
    Rebuild R = {Holder, D->GetView(), 0};
    D->SetCallbackContext(reinterpret_cast<UINT64>(&R));
    D->SetCallback(RemoveOnReport);
    if (Key == ActionSelect) {
      D->OpenList();  // Enter then chooses the highlighted row
    }
    EXPECT_TRUE(D->GetView()->OnAction(Key));
    EXPECT_EQ(R.Calls, 1);
    EXPECT_EQ(Holder->GetFirstChild(), nullptr);
    Root->RemoveChild(Holder);
  }
}

TEST_F(DropDownTest, ASuppressedDropDownHidesEveryPart) {
  CDropDown *D = MakeDrop({u"A", u"B"});
  D->SetState(GuiStateSuppressed);
  EXPECT_FALSE(D->GetView()->GetVisible());
  EXPECT_FALSE(D->Button->GetView()->GetVisible());
  EXPECT_FALSE(D->List->GetView()->GetFocusable());
  D->SetState(GuiStateGrayed);
  EXPECT_TRUE(D->GetView()->GetVisible());
  EXPECT_EQ(D->Button->GetState(), GuiStateGrayed);
  D->OnClick(1, 1, 0, D->GetView());
  EXPECT_EQ(D->Open, 0);
}

// The list of a closed drop-down makes its rows when first needed: what the first open
// shows and does is what rows made with the table would show and do.
TEST_F(DropDownTest, TheFirstOpenShowsTheRowsAsIfTheyHadBeenMadeWithTheTable) {
  const std::vector<const char16_t *> Texts = {u"Auto", u"[:C,06,FF00FF00,FF0000FF,Manual", u"Off", u"Eco"};
  CDropDown *Drops[2] = {};
  // As a page builds: layouts run when the page is complete, then a refresh gives the
  // values again.
  CView::HoldLayouts();
  for (int Eager = 0; Eager < 2; Eager++) {
    CDropDown *D = Make<CDropDown>(20 + 200 * Eager, 20, 160, 30);
    Add(PropTextColor, 0xFF112233);
    Add(PropRowColor + 2, 0xFF445566);  // the highlighted row's text
    D->SetProperties(List);
    ClearList();
    Listen(D);
    D->SetDataKind(GuiDataOptionTable);
    D->SetItemData(Options(Texts));
    if (Eager) {
      ASSERT_NE(D->List->Row(0), nullptr);  // the rows made before the value arrives
    }
    D->SetValueType(GuiValueText2);
    D->SetValueText(Index16(2), 8);
    D->SetState(GuiStateNormal);
    EXPECT_EQ(Shown(D), u"Off");  // the closed drop-down shows the value either way
    Drops[Eager] = D;
  }
  CView::ReleaseLayouts(Root);
  for (CDropDown *D : Drops) {
    D->SetItemData(Options(Texts));
    D->SetValueText(Index16(2), 8);
  }
  for (CDropDown *D : Drops) {
    D->OpenList();
  }
  COptionListPopup *Lazy = Drops[0]->List;
  COptionListPopup *Made = Drops[1]->List;
  EXPECT_EQ(Lazy->RowCount, 4);
  EXPECT_EQ(Lazy->HighlightedIndex, 2);
  EXPECT_EQ(Lazy->GetView()->GetHeight(), Made->GetView()->GetHeight());
  EXPECT_EQ(Lazy->RowView->GetWidth(), Made->RowView->GetWidth());
  EXPECT_EQ(Lazy->GetView()->GetY(), Made->GetView()->GetY());
  for (INT32 I = 0; I < 4; I++) {
    CView *A = Lazy->Row(I)->GetView();
    CView *B = Made->Row(I)->GetView();
    EXPECT_EQ(A->GetY(), B->GetY()) << I;
    EXPECT_EQ(A->GetHeight(), B->GetHeight()) << I;
    EXPECT_EQ(A->GetWidth(), B->GetWidth()) << I;
    EXPECT_EQ(A->GetBackgroundColor(), B->GetBackgroundColor()) << I;
    EXPECT_EQ(Lazy->Row(I)->GetContentView()->GetForegroundColor(), Made->Row(I)->GetContentView()->GetForegroundColor())
        << I;
    EXPECT_EQ(Text(Lazy->Row(I)->Text->Text), Text(Made->Row(I)->Text->Text)) << I;
  }
  EXPECT_EQ(Lazy->Row(2)->GetContentView()->GetForegroundColor(), 0xFF445566u);  // the highlight
  // Keys and a release on a row act on the rows made at the first open.
  EXPECT_TRUE(Drops[0]->OnAction(ActionDown));
  EXPECT_TRUE(Drops[0]->OnAction(ActionSelect));
  EXPECT_EQ(Events, (std::vector<ReportedEvent>{{GuiEventActivate, 3}}));
  Drops[0]->OpenList();
  Events.clear();
  Drops[0]->OnPointerUpOutside(1, 1, 0, Lazy->Row(1)->GetView());
  EXPECT_EQ(Drops[0]->Open, 1);
  Lazy->Row(1)->OnClick(1, 1, 0, Lazy->Row(1)->GetView());
  EXPECT_EQ(Events, (std::vector<ReportedEvent>{{GuiEventActivate, 1}}));
}

// Plus on a drop-down that was never opened reports the next option.
TEST_F(DropDownTest, PlusOnANeverOpenedDropDownReportsTheNextOption) {
  CDropDown *D = Make<CDropDown>(20, 20, 160, 30);
  Listen(D);
  D->SetDataKind(GuiDataOptionTable);
  D->SetItemData(Options({u"A", u"B", u"C"}));
  D->SetValueType(GuiValueText2);
  D->SetValueText(Index16(1), 8);
  EXPECT_TRUE(D->OnAction(ActionPlus));
  EXPECT_EQ(Events, (std::vector<ReportedEvent>{{GuiEventActivate, 2}}));
  EXPECT_EQ(D->List->SelectedIndex, 2);
}

}  // namespace

namespace {

TEST(OptionMarkupTest, TheReadersCheckTheLengthBeforeEachCharacter) {
  EXPECT_FALSE(IsOptionToken(nullptr));
  EXPECT_FALSE(IsOptionToken(reinterpret_cast<const CHAR16 *>(u"")));
  EXPECT_FALSE(IsOptionToken(reinterpret_cast<const CHAR16 *>(u"[:S,05,R,..]")));  // 12 characters
  GuiStatusToken Token = {};
  ASSERT_TRUE(ParseOptionToken(reinterpret_cast<const CHAR16 *>(u"[:S,0A,R,...]"), &Token));
  EXPECT_TRUE(Token.StatusMode);
  EXPECT_EQ(Token.VisibleLength, 0u);  // ten wanted, none there
  EXPECT_EQ(Token.Color, OPTION_STATUS_RED);
  ASSERT_TRUE(ParseOptionToken(reinterpret_cast<const CHAR16 *>(u"[:N,0x,W,...]abc"), &Token));
  EXPECT_FALSE(Token.StatusMode);
  EXPECT_EQ(Token.VisibleLength, 0u);  // "0x" counts as 00
  EXPECT_EQ(Token.Color, OPTION_STATUS_WHITE);

  EXPECT_FALSE(IsColorMarkup(reinterpret_cast<const CHAR16 *>(u"[:")));
  GuiColorMarkup Markup = {};
  ASSERT_TRUE(ParseColorMarkup(reinterpret_cast<const CHAR16 *>(u"[:C,03,FF000001,FF000002,"), &Markup));
  EXPECT_EQ(Markup.VisibleLength, 0u);  // 25 characters: the text is empty
  EXPECT_EQ(Markup.TextColor, 0xFF000001u);
  ASSERT_TRUE(ParseColorMarkup(reinterpret_cast<const CHAR16 *>(u"[:C,03,FF000001,FF000002"), &Markup));
  EXPECT_EQ(Markup.VisibleLength, 0u);  // one short of the text
  EXPECT_EQ(Markup.TextColor, 0u);
}

}  // namespace
