// The toggle switch: its labels, the value in (first byte) and out (the opposite value as
// event 9, the switch itself unchanged), the click halves, hover reports and the picture of
// each appearance.
#include "gui/widgets/CToggleSwitch.h"

#include "gui/core/GuiItem.h"
#include "gui/core/TextView.h"
#include "gui/widgets/GuiWidgetProperties.h"
#include "tests/gui/widgets/WidgetTestFixture.h"

namespace {

// Shared setup for the switch tests. Properties added through the inherited helpers collect in
// List until ClearList or TearDown, so switches made later in a test can be given the same
// entries.
class ToggleSwitchTest : public WidgetTest {
 protected:
  CToggleSwitch *MakeSwitch() { return Make<CToggleSwitch>(20, 20, 100, 40); }
  // Text turns a null pointer into "<null>", so a label without text fails the comparison instead
  // of crashing the test.
  std::u16string First(CToggleSwitch *S) { return Text(S->FirstLabel->Text); }
  std::u16string Second(CToggleSwitch *S) { return Text(S->SecondLabel->Text); }
  // Normal pictures 1 (on) and 2 (off), focused 7 and 8, hover-focused 9 and 10.
  void AddStyledPictures(bool WithHoverFocused) {
    // AddPictures also notes the ids in Pictures, the list Shown searches; a picture left out here
    // would be reported as -1.
    AddPictures({1, 2, 7, 8, 9, 10});
    AddWord(549, 1);
    AddWord(550, 2);
    AddWord(557, 7);
    AddWord(558, 8);
    AddWord(553, 9);
    // Without 554 the hover-focused pair is half filled: on has a picture, off has none.
    if (WithHoverFocused) AddWord(554, 10);
  }
};

TEST_F(ToggleSwitchTest, LabelsHaveOneSpellingWhicheverComesFirst) {
  CToggleSwitch *Styled = MakeSwitch();
  AddByte(PropToggleStyle, 1);
  Styled->SetProperties(List);
  EXPECT_EQ(First(Styled), u"On");
  EXPECT_EQ(Second(Styled), u"Off");

  CToggleSwitch *ValueFirst = MakeSwitch();
  // No properties yet: here the value alone has to bring in the labels, with the same spelling as
  // style 1.
  ValueFirst->SetValueType(GuiValueBool);
  ValueFirst->SetValueText(Bool(1), 1);
  EXPECT_EQ(First(ValueFirst), u"On");
  EXPECT_EQ(Second(ValueFirst), u"Off");
  ClearList();
  AddByte(PropToggleStyle, 2);  // existing texts are kept
  ValueFirst->SetProperties(List);
  EXPECT_EQ(First(ValueFirst), u"On");

  CToggleSwitch *Fan = MakeSwitch();
  // The list still holds style 2, but this switch has no texts to keep, so the style supplies its
  // own pair.
  Fan->SetProperties(List);
  EXPECT_EQ(First(Fan), u"PWM");
  EXPECT_EQ(Second(Fan), u"DC");
}

TEST_F(ToggleSwitchTest, StyleZeroShowsNoLabelsAndLeavesTheImageAlone) {
  CToggleSwitch *S = MakeSwitch();
  AddByte(PropToggleStyle, 0);
  S->SetProperties(List);
  EXPECT_FALSE(S->FirstLabel->GetView()->GetVisible());
  EXPECT_FALSE(S->SecondLabel->GetView()->GetVisible());
  EXPECT_EQ(S->ImageView->GetImage(), nullptr);
  // On a switch without a style a value fills in the labels; after style 0 it must not.
  S->SetValueText(Bool(1), 1);
  EXPECT_EQ(S->FirstLabelText, nullptr);
}

TEST_F(ToggleSwitchTest, TheFirstByteOfTheValueSaysOnAndActivationReportsTheOpposite) {
  CToggleSwitch *S = MakeSwitch();
  S->SetProperties(nullptr);
  Listen(S);
  S->SetValueType(GuiValueBool);
  // 0x80 tells a test for non-zero from a test of the lowest bit or a comparison with 1, and On
  // must still come out as exactly 1.
  for (UINT8 Byte : {UINT8(0), UINT8(1), UINT8(0x80), UINT8(0)}) {
    S->SetValueText(Bool(Byte), 1);
    EXPECT_EQ(S->On, Byte != 0 ? 1 : 0);
  }
  EXPECT_TRUE(S->OnAction(ActionSelect));
  EXPECT_EQ(S->On, 0);  // unchanged until the owner sets the value
  S->SetValueText(Bool(1), 1);
  EXPECT_TRUE(S->OnAction(ActionSelect));
  // The detail is the value asked for, not the current one: off reports 1, then on reports 0.
  EXPECT_EQ(Events, (std::vector<ReportedEvent>{{GuiEventActivate, 1}, {GuiEventActivate, 0}}));
  EXPECT_FALSE(S->OnAction(ActionPlus));
  // Not focusable: nothing is reported.
  Events.clear();
  S->SetFocusable(0);
  S->OnAction(ActionSelect);
  EXPECT_TRUE(Events.empty());
}

TEST_F(ToggleSwitchTest, OnlyAClickInTheHalfThatChangesTheValueActivates) {
  CToggleSwitch *S = MakeSwitch();  // 100 wide: the middle is 50
  S->SetProperties(nullptr);
  Listen(S);
  struct Case {
    UINT8 On;
    INT32 X;
    INT64 Reported;  // -1: nothing
  };
  // Both comparisons with the middle are strict. An on switch reacts only right of 50 (51 reports
  // 0), an off switch only left of it (49 reports 1), and 50 itself does nothing either way.
  const Case Cases[] = {{1, 10, -1}, {1, 50, -1}, {1, 51, 0}, {0, 49, 1}, {0, 50, -1}, {0, 90, -1}};
  for (const Case &C : Cases) {
    Events.clear();
    // A click leaves the value as it is, so each case sets its own starting value.
    S->SetValueText(Bool(C.On), 1);
    S->OnClick(C.X, 5, 0, S->GetView());
    SCOPED_TRACE(testing::Message() << int(C.On) << " x " << C.X);
    if (C.Reported < 0) {
      EXPECT_TRUE(Events.empty());
    } else {
      EXPECT_EQ(Events, (std::vector<ReportedEvent>{{GuiEventActivate, C.Reported}}));
    }
  }
  // A click on a label is measured from the switch, not from the label.
  Events.clear();
  S->SetValueText(Bool(0), 1);
  CView *Label = S->SecondLabel->GetView();  // over the right half
  // The switch is off, so x = 1 taken as a switch coordinate would lie in the left half and report
  // 1. Measured from the label's place over the right half it falls past the middle and nothing
  // happens.
  S->OnClick(1, 1, 0, Label);
  EXPECT_TRUE(Events.empty());
  S->SetState(GuiStateGrayed);
  // The same spot on an enabled switch that is off would report 1, so the silence comes from the
  // grayed state.
  S->OnClick(10, 5, 0, S->GetView());
  EXPECT_TRUE(Events.empty());
}

TEST_F(ToggleSwitchTest, HoverWithOnlyNormalPicturesKeepsThePictureButFollowsTheHoverColour) {
  AddPictures({1, 2});
  CToggleSwitch *S = MakeSwitch();
  AddWord(549, 1);
  AddWord(550, 2);
  Add(PropTextColorHover, 0xFF00FF00);
  S->SetProperties(List);
  Listen(S);
  S->SetValueText(Bool(1), 1);
  S->SetState(GuiStateNormal);
  EXPECT_EQ(Shown(S->ImageView), 1);
  S->OnPointerOver(1, 1, 0, S->GetView());
  S->OnPointerOver(1, 1, 0, S->GetView());  // already over: nothing more
  EXPECT_EQ(Shown(S->ImageView), 1);
  EXPECT_EQ(S->FirstLabel->GetView()->GetForegroundColor(), 0xFF00FF00u);
  S->OnPointerLeave(1, 1, 0, S->GetView());
  // One enter for two OnPointerOver calls: only the change into hover is reported.
  EXPECT_EQ(Events, (std::vector<ReportedEvent>{{GuiEventPointerEnter, 0}, {GuiEventPointerLeave, 1}}));
}

TEST_F(ToggleSwitchTest, EachAppearancePicksThePictureOfTheValue) {
  CToggleSwitch *S = MakeSwitch();
  AddStyledPictures(true);
  S->SetProperties(List);
  struct Case {
    UINT8 On, Focus, Over;
    INT32 Image;
  };
  const Case Cases[] = {{1, 0, 0, 1}, {0, 0, 0, 2}, {1, 1, 0, 7}, {0, 1, 0, 8}, {1, 1, 1, 9}, {0, 1, 1, 10}};
  for (const Case &C : Cases) {
    S->SetValueText(Bool(C.On), 1);
    // Plain field writes refresh nothing by themselves; the SetState call below makes the switch
    // choose its picture again.
    S->Focused = C.Focus;
    S->Hover = C.Over;
    S->SetState(GuiStateNormal);
    EXPECT_EQ(Shown(S->ImageView), C.Image) << int(C.On) << int(C.Focus) << int(C.Over);
  }
}

TEST_F(ToggleSwitchTest, HoverFocusedNeedsBothIdsElseThePictureStays) {
  CToggleSwitch *S = MakeSwitch();
  AddStyledPictures(false);  // no id for hover-focused off
  S->SetProperties(List);
  S->SetValueText(Bool(1), 1);
  S->Focused = 1;
  S->SetState(GuiStateNormal);
  EXPECT_EQ(Shown(S->ImageView), 7);
  S->Hover = 1;
  S->UpdateAppearance();
  // The value is on and its own hover-focused picture, 9, has an id, yet the focused picture 7
  // stays because the off id is missing.
  EXPECT_EQ(Shown(S->ImageView), 7);
}

}  // namespace
