// The widget base's plate and appearance colours, the property table's checks, the text
// label's auto size, the separator's line and the factory table, drawn on a small screen and
// read back through probe pixels.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "gui/core/GuiFonts.h"
#include "gui/core/GuiItem.h"
#include "gui/core/GuiRegistry.h"
#include "gui/core/GuiStyle.h"
#include "gui/core/TextView.h"
#include "gui/widgets/CPlaceholderWidget.h"
#include "gui/widgets/CSeparator.h"
#include "gui/widgets/CTextLabel.h"
#include "gui/widgets/CWidgetBase.h"
#include "gui/widgets/GuiWidgetProperties.h"
#include "gui/widgets/GuiWidgets.h"
#include "setup_model/HelperLib.h"
#include "tests/gui/core/ViewTestScreen.h"

namespace {

// The framebuffer where nothing is drawn.
const UINT32 Black = 0xFF000000u;

// Setup for tests that style a widget and read the screen back. The usual order is to fill List,
// call SetProperties and UpdateAppearance, run Pass to draw, then Probe; a changed state or flag
// needs UpdateAppearance and Pass again before a probe can show it.
class WidgetBaseTest : public ViewScreenTest {
 protected:
  // Runs even when an ASSERT ends a test early, so the property list is released on that path too.
  void TearDown() override {
    FreeGuiPropertyList(&List);
    ViewScreenTest::TearDown();
  }
  template <class T>
  T *Make(INT32 X, INT32 Y, INT32 W, INT32 H) {
    // Drops the creator's reference and leaves the widget to the view tree, so the tests never
    // delete what they make.
    T *Widget = GuiDropCreatorReference(GuiNew<T>(Root));
    EXPECT_NE(Widget, nullptr);
    Widget->GetView()->SetX(X);
    Widget->GetView()->SetY(Y);
    Widget->GetView()->SetWidth(W);
    Widget->GetView()->SetHeight(H);
    return Widget;
  }
  // Length is separate from the value so that a test can build a node that is too short. It must
  // not exceed 4, the size of Value.
  void Add(UINT32 Id, UINT32 Value, UINT16 Length = 4) { ASSERT_EQ(AddGuiProperty(&List, Id, Length, &Value), EFI_SUCCESS); }
  void AddFlag(UINT32 Id) {
    UINT8 One = 1;
    ASSERT_EQ(AddGuiProperty(&List, Id, 1, &One), EFI_SUCCESS);
  }
  GuiProperty *List = nullptr;
};

TEST_F(WidgetBaseTest, AWidgetNeverStyledDrawsNothing) {
  Make<CWidgetBase>(20, 20, 60, 40);
  Pass();
  EXPECT_EQ(Probe(50, 40), Black);
  // Where the plate's corner would be if the widget had one.
  EXPECT_EQ(Probe(23, 23), Black);
}

TEST_F(WidgetBaseTest, ThePlateTakesTheBorderColourOfTheAppearanceAndKeepsItForAZeroEntry) {
  CWidgetBase *W = Make<CWidgetBase>(20, 20, 60, 40);
  AddFlag(PropDrawBorder);
  // Each appearance has its own property id, the base id plus the appearance's number.
  Add(PropBorderColor + GuiLookNormal, 0xFF00FF00);
  Add(PropBorderColor + GuiLookDisabled, 0xFFFF0000);
  Add(PropBorderColor + GuiLookFocused, 0);  // keeps the current colour
  W->SetProperties(List);
  W->UpdateAppearance();
  Pass();
  EXPECT_EQ(Probe(50, 40), 0xFF00FF00u);  // inside the plate
  // The view starts at 20, so an inset of 3 puts the plate's first pixel at 23; a rounded corner
  // would leave it black.
  EXPECT_EQ(Probe(23, 23), 0xFF00FF00u);  // plate inset 3, square corners
  EXPECT_EQ(Probe(21, 21), Black);        // outside the plate
  W->SetState(GuiStateGrayed);
  W->UpdateAppearance();
  Pass();
  EXPECT_EQ(Probe(50, 40), 0xFFFF0000u);
  W->SetState(GuiStateNormal);
  W->Focused = 1;
  W->UpdateAppearance();
  Pass();
  // What stays is the colour last applied, the red of the disabled look, and not the green of the
  // normal one, although the state went back to normal in between.
  EXPECT_EQ(Probe(50, 40), 0xFFFF0000u);  // the focused entry is 0: the colour stays
}

TEST_F(WidgetBaseTest, TheOutlineIsStrokedInTheFillColourAroundThePlate) {
  CWidgetBase *W = Make<CWidgetBase>(20, 20, 60, 40);
  AddFlag(PropFillBackground);
  Add(PropFillColor + GuiLookNormal, 0xFF0000FF);
  W->SetProperties(List);
  W->UpdateAppearance();
  Pass();
  EXPECT_EQ(Probe(50, 40), Black);  // only the outline
  // Half coverage blends the blue with the black behind it, so the exact shade is not fixed. The
  // checks ask only for no red or green and for a clear amount of blue.
  UINT32 Edge = Probe(50, 23);      // the line through y = 3 covers half of this row
  EXPECT_EQ(Edge & 0xFFFF00u, 0u);
  EXPECT_GT(Edge & 0xFFu, 0x40u);
}

TEST_F(WidgetBaseTest, GrayedAndSuppressedStatesDriveTheView) {
  CWidgetBase *W = Make<CWidgetBase>(0, 0, 10, 10);
  W->SetState(GuiStateGrayed);
  EXPECT_TRUE(W->GetView()->GetVisible());
  // Grayed only takes the widget out of navigation; it remains on screen. Suppressed hides it.
  EXPECT_FALSE(W->GetView()->GetNavigable());
  EXPECT_EQ(W->Appearance(), GuiLookDisabled);
  W->SetState(GuiStateSuppressed);
  EXPECT_FALSE(W->GetView()->GetVisible());
  W->SetState(GuiStateNormal);
  EXPECT_TRUE(W->GetView()->GetNavigable());
  // Set as plain fields: Appearance works out its answer from the state and these flags when
  // called.
  W->Hover = 1;
  W->Focused = 1;
  EXPECT_EQ(W->Appearance(), GuiLookHoverFocused);
}

TEST_F(WidgetBaseTest, APropertyNodeShorterThanItsIdIsIgnoredAndReported) {
  CWidgetBase *W = Make<CWidgetBase>(5, 6, 10, 10);
  Add(PropX, 40, 2);        // too short for a coordinate
  // A valid node between two short ones shows that a short node is skipped alone and the rest of
  // the list is still applied.
  Add(PropY, 44, 4);
  Add(PropImage, 0, 4);     // too short for a GUID
  W->SetProperties(List);
  EXPECT_EQ(W->GetView()->GetX(), 5);
  EXPECT_EQ(W->GetView()->GetY(), 44);
  EXPECT_EQ(W->FileImages[GuiLookNormal], nullptr);
  size_t Reports = 0;
  for (const auto &Code : P().StatusCodes()) {
    // Other status codes may be in the log, so only this value is counted: one report for PropX
    // and one for PropImage.
    Reports += Code.Value == GUI_STATUS_SHORT_PROPERTY ? 1 : 0;
  }
  EXPECT_EQ(Reports, 2u);
}

TEST_F(WidgetBaseTest, PaddingMovesTheContentViewButNotTheControlPadding) {
  CWidgetBase *W = Make<CWidgetBase>(0, 0, 100, 50);
  Add(PropPaddingX, 12);
  W->SetProperties(List);
  EXPECT_EQ(W->ContentView->GetX(), 12);
  EXPECT_EQ(W->PaddingX, 0);
  // The view is shifted by the padding but not narrowed.
  EXPECT_EQ(W->ContentView->GetWidth(), 100);
}

TEST_F(WidgetBaseTest, AnAutoHeightLabelFollowsItsTextAndCollapsesWhenEmpty) {
  // The label's height comes from measuring its text, which needs the fonts loaded first.
  ASSERT_EQ(LoadGuiFonts(), EFI_SUCCESS);
  CTextLabel *Label = Make<CTextLabel>(0, 0, 150, 10);
  Label->SetValueType(GuiValueText);
  CHAR16 *Text = WideStrDup(u"Hello");
  // The length is in bytes and includes the terminator: (5 + 1) * 2 = 12. An empty text is
  // therefore 2, not 0.
  Label->SetValueText(Text, 12);
  INT32 TextHeight = Label->GetContentView()->GetHeight();
  EXPECT_GT(TextHeight, 0);
  // Keeps the minimum height test further down meaningful: 40 can win there only if the text
  // itself is lower.
  EXPECT_LT(TextHeight, 40);
  EXPECT_EQ(Label->GetView()->GetHeight(), TextHeight);  // padding 0
  Label->SetValueText(WideStrDup(u""), 2);
  EXPECT_EQ(Label->GetView()->GetHeight(), 0);
  EXPECT_EQ(Label->Text->Text, nullptr) << "the text view no longer draws the text before";
  EXPECT_EQ(Label->Text->Length, 0);
  // A minimum height above the text's height is kept (the widget's view sizes itself).
  Add(PropMinHeight, 40);
  AddFlag(PropAutoHeight);
  Label->SetProperties(List);
  Label->SetValueText(WideStrDup(u"Hello"), 12);
  EXPECT_EQ(Label->GetView()->GetHeight(), 40);
  // Integers are shown as signed decimal, whatever the type.
  UINT64 *Big = static_cast<UINT64 *>(PoolAlloc(8));
  *Big = 1ULL << 63;
  // With just the top bit set, the number reads differently as signed and as unsigned, so the text
  // shows which one was used.
  Label->SetValueType(GuiValueU64);
  Label->SetValueText(Big, 8);
  // Must stop the test here on failure, since the next line reads through the pointer.
  ASSERT_NE(Label->DisplayText, nullptr);
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(Label->DisplayText)), u"-9223372036854775808");
}

// Global because the test binds context 0, which leaves the callback no pointer to a log of its
// own.
INT32 ClickEvents = 0;
// Counts label clicks alone, so hover or other events cannot change the total.
VOID CountClick(UINT64, INT32 *Event, VOID *) { ClickEvents += Event[0] == GuiEventLabelClick ? 1 : 0; }

TEST_F(WidgetBaseTest, AGrayedLabelIgnoresClicksAndHover) {
  CTextLabel *Label = Make<CTextLabel>(0, 0, 100, 30);
  Label->SetCallbackContext(0);
  Label->SetCallback(CountClick);
  // The counter outlives a single test, so it starts from zero here.
  ClickEvents = 0;
  Label->OnClick(1, 1, 0, Label->GetView());
  EXPECT_EQ(ClickEvents, 1);  // even with context 0
  Label->SetState(GuiStateGrayed);
  Label->OnClick(1, 1, 0, Label->GetView());
  Label->OnPointerOver(1, 1, 0, Label->GetView());
  // Still the one click from before the label was grayed.
  EXPECT_EQ(ClickEvents, 1);
  EXPECT_EQ(Label->Hover, 0);
}

TEST_F(WidgetBaseTest, TheSeparatorDrawsATwoPixelLineAcrossItsMiddle) {
  CSeparator *White = Make<CSeparator>(0, 0, 100, 20);
  // Without properties the line is white; the second separator below takes its colour from
  // PropTextColor.
  White->SetProperties(nullptr);
  White->GetView()->SetY(10);  // the bar takes half the content height
  Pass();
  // The line begins half the height below the view's top: 10 + 20 / 2 = 20, and fills rows 20 and
  // 21. For the red one the same sum gives 60 + 10 / 2 = 65.
  EXPECT_EQ(Probe(50, 20), 0xFFFFFFFFu);
  EXPECT_EQ(Probe(50, 21), 0xFFFFFFFFu);
  EXPECT_EQ(Probe(50, 22), Black);
  EXPECT_EQ(Probe(50, 18), Black);
  // The first column is painted too, so the line has no side margin.
  EXPECT_EQ(Probe(0, 20), 0xFFFFFFFFu);

  CSeparator *Red = Make<CSeparator>(100, 50, 80, 10);
  Add(PropTextColor, 0xFFFF0000);
  Red->SetProperties(List);
  Red->GetView()->SetY(60);
  Pass();
  EXPECT_EQ(Probe(140, 65), 0xFFFF0000u);
}

TEST_F(WidgetBaseTest, EveryWidgetKindHasExactlyOneFactoryRow) {
  const std::vector<UINT32> Kinds = {1001, 1002, 1003, 1004, 1005, 1006, 1007, 1008, 1009, 1010, 1011,
                                     1012, 1013, 1014, 1015, 1016, 1017, 1018, 1019, 1020, 1021, 1022,
                                     2001, 2002, 2003, 2004, 2005, 2006, 2007, 2008, 2009, 2010, 2011};
  UINTN Count = 0;
  const GuiWidgetFactoryRow *Rows = GuiWidgetFactoryTable(&Count);
  // Equal sizes, together with one hit for each kind below, rule out both duplicate rows and rows
  // of an unlisted kind.
  ASSERT_EQ(Count, Kinds.size());
  std::multiset<UINT32> Seen;
  for (UINTN I = 0; I < Count; I++) Seen.insert(Rows[I].Kind);
  for (UINT32 Kind : Kinds) EXPECT_EQ(Seen.count(Kind), 1u) << Kind;

  RegisterGuiWidgets();
  for (UINT32 Kind : Kinds) {
    CGuiObject *Widget = CreateGuiWidget(Kind, Root);
    // These two kinds have a table row but produce no widget, so null is the expected result and
    // the checks below do not apply.
    if (Kind == 1007 || Kind == 1014) {
      EXPECT_EQ(Widget, nullptr) << Kind;
      continue;
    }
    ASSERT_NE(Widget, nullptr) << Kind;
    EXPECT_EQ(Widget->GetView()->GetParent(), Root) << Kind;
    EXPECT_EQ(Widget->ReferenceCount, 1) << Kind;  // the view's reference only
  }
  // The first number after the 10xx kinds: an unknown kind gives null.
  EXPECT_EQ(CreateGuiWidget(1023, Root), nullptr);
  // Clears the registrations so that they do not carry over into other tests.
  GuiRegistryReset();
}

TEST_F(WidgetBaseTest, APlaceholderShowsTheTextOfAOneOfsOption) {
  CPlaceholderWidget *Widget = Make<CPlaceholderWidget>(0, 0, 200, 30);
  // Zeroed memory leaves the fields not set here, in the table and in its entries, at zero or
  // null.
  GuiOptionTable *Table = static_cast<GuiOptionTable *>(PoolAllocZeroed(sizeof(GuiOptionTable)));
  Table->Kind = GuiDataOptionTable;
  Table->Count = 2;
  Table->Entries = static_cast<GuiOptionEntry *>(PoolAllocZeroed(2 * sizeof(GuiOptionEntry)));
  Table->Entries[0].Text = WideStrDup(u"Disabled");
  Table->Entries[1].Text = WideStrDup(u"Enabled");
  // The kind and the table go in before the value, which is only an index and needs the entries to
  // become a text.
  Widget->SetDataKind(GuiDataOptionTable);
  Widget->SetItemData(Table);
  Widget->SetValueType(GuiValueText2);
  UINT64 *Index = static_cast<UINT64 *>(PoolAlloc(8));
  *Index = 1;
  Widget->SetValueText(Index, 8);
  ASSERT_NE(Widget->DisplayText, nullptr);
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(Widget->DisplayText)), u"Enabled");
  Index = static_cast<UINT64 *>(PoolAlloc(8));
  *Index = 7;  // past the options: an empty text
  // The table has two entries, so valid indexes are 0 and 1. Index 7 must clear "Enabled" from the
  // display, not leave it standing.
  Widget->SetValueText(Index, 8);
  EXPECT_EQ(Widget->DisplayLength, 0);
}

// A container stand-in that records the messages reaching it.
class CMessageSink : public CWidgetBase {
 public:
  explicit CMessageSink(CView *Parent) : CWidgetBase(Parent) {}
  // Does not call the base class, so a message ends here and Codes lists exactly what climbed out
  // of the child.
  VOID OnMessage(UINT32 Code) override { Codes.push_back(Code); }
  std::vector<UINT32> Codes;
};

TEST_F(WidgetBaseTest, HoverFocusAndNavigationClimbToTheNearestHandler) {
  CMessageSink *Sink = Make<CMessageSink>(0, 0, 200, 100);
  // Placed in the sink's content view, which makes the sink the nearest enclosing handler.
  CWidgetBase *Child = GuiDropCreatorReference(GuiNew<CWidgetBase>(Sink->ContentView));
  ASSERT_NE(Child, nullptr);
  Child->OnPointerOver(1, 1, 0, Child->GetView());
  Child->OnPointerOver(1, 1, 0, Child->GetView());  // already hovered: no second message
  Child->OnPointerLeave(1, 1, 0, Child->GetView());
  Child->OnPointerLeave(1, 1, 0, Child->GetView());  // leaving always tells
  Child->OnFocusIn();
  EXPECT_EQ(LastFocusedView, Child->GetView());
  EXPECT_TRUE(Child->OnAction(ActionDown));
  EXPECT_TRUE(Child->OnAction(ActionTab));
  // Of the keys tried, Down and Tab count as handled because they become messages; Shift+Tab and
  // Select are refused and leave no trace in the log.
  EXPECT_FALSE(Child->OnAction(ActionShiftTab));
  EXPECT_FALSE(Child->OnAction(ActionSelect));
  Child->OnMessage(MsgEnsureVisible);
  Child->OnMessage(MsgNavUp);  // not passed on
  const std::vector<UINT32> Expected = {MsgChildPointerOver, MsgChildPointerLeave, MsgChildPointerLeave,
                                        MsgChildFocusIn,     MsgNavDown,           MsgNavNext,
                                        MsgEnsureVisible};
  // Comparing the whole sequence also proves the absences: no second pointer-over, and nothing for
  // MsgNavUp, which ends at the child when it arrives as a message, while MsgEnsureVisible goes
  // on.
  EXPECT_EQ(Sink->Codes, Expected);
}

}  // namespace
