// The push button: what it reports for clicks, focus and the pointer, activation on focus,
// the grayed and selected looks, and the title layout with a side icon.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/core/GuiFonts.h"
#include "gui/core/GuiItem.h"
#include "gui/core/TextView.h"
#include "gui/widgets/CPushButton.h"
#include "gui/widgets/GuiWidgetProperties.h"
#include "setup_model/HelperLib.h"
#include "tests/gui/widgets/WidgetTestScreen.h"

namespace {

// Sends clicks, pointer moves, focus changes and keys to a push button and checks two results: the
// event codes its callback receives, and the colours, images and positions of its inner views.
// Code 9 is the activation, 26 and 27 go with gaining and losing the focus, 28 with the pointer
// arriving, and 29 with its leaving as well as ahead of a click's 9 and a focus loss's 27. Bind
// attaches the callback, and events pile up from then on, so a test clears or takes them before
// the step it wants to check.
class PushButtonTest : public WidgetScreenTest {
 protected:
  // The default spot covers y 10 to 40; a second button at y 50 stays clear of it.
  CPushButton *Button(INT32 X = 10, INT32 Y = 10) {
    CPushButton *B = MakeWidget<CPushButton>(nullptr, X, Y, 120, 30);
    Register(B->GetView());
    return B;
  }
  // Click gets screen coordinates, taken one pixel inside the button, so it lands on the button
  // wherever that is placed.
  void Click(CPushButton *B) { B->GetView()->Click(B->GetView()->GetScreenX() + 1, B->GetView()->GetScreenY() + 1, 0, B->GetView()); }
  void Over(CPushButton *B) { B->GetView()->PointerOver(1, 1, 0, B->GetView()); }
  void Leave(CPushButton *B) { B->GetView()->PointerLeave(1, 1, 0, B->GetView()); }
};

TEST_F(PushButtonTest, WithPointerReportsAClickSends29Then9AndLosingFocusSends29Then27) {
  CPushButton *B = Button();
  CPushButton *Other = Button(10, 50);
  AddByte(PropNotifyLeave, 1);
  B->SetProperties(List);
  Bind(B);

  Click(B);
  // The order matters: the 29 goes out before the activation.
  EXPECT_EQ(Events(), (std::vector<WidgetEvent>{{0, 29, 0, 1}, {0, 9, 0, -1}}));
  Events().clear();
  Over(B);
  Leave(B);
  EXPECT_EQ(Events(), (std::vector<WidgetEvent>{{0, 28, 0, 0}, {0, 29, 0, 1}}));
  Events().clear();
  Focus->SetFocus(B->GetView());
  EXPECT_EQ(Events(), (std::vector<WidgetEvent>{{0, 26, 0, 1}}));
  Events().clear();
  Focus->SetFocus(Other->GetView());
  // Losing the focus also reports 29, though the pointer never came back, and again ahead of the
  // focus code.
  EXPECT_EQ(Events(), (std::vector<WidgetEvent>{{0, 29, 0, 1}, {0, 27, 0, 0}}));
  EXPECT_EQ(B->Focused, 0);
  // 0x1000 is the context Bind gives a widget when the test names none.
  EXPECT_EQ(Events()[0].Context, 0x1000u);

  // Enter activates as the click does; without pointer reports only 9 goes out.
  ClearList();
  // The flag goes off through an explicit 0 in a fresh list.
  AddByte(PropNotifyLeave, 0);
  B->SetProperties(List);
  Events().clear();
  EXPECT_TRUE(B->OnAction(ActionSelect));
  EXPECT_EQ(TakeCodes(), std::vector<INT32>{9});
}

TEST_F(PushButtonTest, ActivateOnFocusActivatesWhenFocusedAndIgnoresClicks) {
  CPushButton *Tab = Button();
  CPushButton *Other = Button(10, 50);
  AddByte(PropActivateOnFocus, 1);
  Tab->SetProperties(List);
  Bind(Tab);
  Focus->SetFocus(Tab->GetView());
  // The activation takes the place of the focus report. TakeCodes also empties the record, so the
  // next check sees just the click.
  EXPECT_EQ(TakeCodes(), std::vector<INT32>{9});  // no 26
  Click(Tab);
  // The focus has already activated the tab; a click that brings the focus along would otherwise
  // do it twice.
  EXPECT_TRUE(TakeCodes().empty());
  // A grayed tab does not activate on focus: it reports the focus instead.
  Focus->SetFocus(Other->GetView());
  Tab->SetState(GuiStateGrayed);
  // Drops what the focus change and the new state may have reported, leaving the direct call below
  // as the one source of events.
  Events().clear();
  Tab->OnFocusIn();
  EXPECT_EQ(TakeCodes(), std::vector<INT32>{26});
}

TEST_F(PushButtonTest, EventsNeedACallbackContextAndAFocusableView) {
  struct Case {
    UINT64 Context;
    UINT8 Focusable;
    UINT8 ReportWhenNotFocusable;
    // The click comes first and the focus-in second, so both in order read 9, 26.
    std::vector<INT32> Expected;  // codes of a click and a focus-in
  };
  // A context of 0 and one of all ones both count as no callback. A view that cannot take the
  // focus silences the button, unless the flag is set, and then the click's 9 passes while the
  // focus-in's 26 is still held back.
  const std::vector<Case> Cases = {
      {0x1000, 1, 0, {9, 26}},
      {0, 1, 0, {}},
      {~0ULL, 1, 0, {}},
      {0x1000, 0, 0, {}},
      {0x1000, 0, 1, {9}},  // activation only
  };
  for (const Case &C : Cases) {
    CPushButton *B = Button();
    // The cases share one list, so the flag of the case before has to go first.
    ClearList();
    AddByte(PropButtonFlag399, C.ReportWhenNotFocusable);
    B->SetProperties(List);
    Bind(B, C.Context);
    B->SetFocusable(C.Focusable);
    Events().clear();
    Click(B);
    B->OnFocusIn();
    // The cast makes the flag print as a number; a UINT8 would be streamed as a character.
    EXPECT_EQ(TakeCodes(), C.Expected) << C.Context << " " << int(C.Focusable);
  }
}

TEST_F(PushButtonTest, AGrayedButtonIgnoresThePointerAndASelectedOneLooksGrayedButStaysClickable) {
  CPushButton *B = Button();
  // Four different colours, so each check shows which property was picked.
  Add(PropTextColor, 0xFF111111);
  Add(PropTextColorDisabled, 0xFF222222);
  Add(PropTextColorHover, 0xFF333333);
  Add(PropBackgroundColorDisabled, 0xFF444444);
  B->SetProperties(List);
  Bind(B);
  B->SetState(GuiStateGrayed);
  CView *TitleView = B->Title->GetView();
  EXPECT_EQ(TitleView->GetForegroundColor(), 0xFF222222u);
  EXPECT_EQ(B->GetView()->GetBackgroundColor(), 0xFF444444u);
  Over(B);
  Click(B);
  // The pointer is not even noted, so no hover look can appear once the button is normal again.
  EXPECT_EQ(B->Hover, 0);
  EXPECT_TRUE(TakeCodes().empty());

  B->SetState(GuiStateNormal);
  EXPECT_EQ(TitleView->GetForegroundColor(), 0xFF111111u);
  Over(B);
  EXPECT_EQ(TitleView->GetForegroundColor(), 0xFF333333u);
  Leave(B);
  // Writing the field repaints nothing by itself; UpdateAppearance has to follow.
  B->SubclassFlag = 1;  // selected by its page
  B->UpdateAppearance();
  // The state is still normal here: the disabled colour comes from the flag alone, which is why
  // the click below still activates.
  EXPECT_EQ(TitleView->GetForegroundColor(), 0xFF222222u);
  Events().clear();
  Click(B);
  EXPECT_EQ(TakeCodes(), std::vector<INT32>{9});
  EXPECT_TRUE(B->GetView()->GetFocusable());
}

TEST_F(PushButtonTest, TheFaceShowsTheNormalImageIdOrElseTheNormalBackground) {
  CPushButton *WithId = Button();
  Add(PropImageIndex, 7, 2);
  WithId->SetProperties(List);
  WithId->UpdateAppearance();
  // The image id alone makes the face show its image; no image package is given.
  EXPECT_EQ(WithId->FaceView->GetImageVisible(), 1);

  CPushButton *Plain = Button(10, 50);
  ClearList();
  Add(PropBackgroundColor, 0xFF123456);
  Add(PropBackgroundColorFocused, 0xFF654321);
  Plain->SetProperties(List);
  Plain->Focused = 1;
  Plain->UpdateAppearance();
  // Focused is set by hand, so the colour is checked without a focus change or its events.
  EXPECT_EQ(Plain->GetView()->GetBackgroundColor(), 0xFF654321u);
  Plain->Focused = 0;
  Plain->UpdateAppearance();
  EXPECT_EQ(Plain->FaceView->GetImageVisible(), 0);
  EXPECT_EQ(Plain->GetView()->GetBackgroundColor(), 0xFF123456u);
  // Highlighted only: the focused background at alpha 0x14.
  Plain->GetView()->SetHighlighted(1);
  Plain->OnHighlightChanged();
  EXPECT_EQ(Plain->GetView()->GetBackgroundColor(), 0x14654321u);
}

TEST_F(PushButtonTest, ASideIconOnTheLeftPutsTheFaceBesideItAndCentresBothVertically) {
  // The title's width and height come from the font, and the positions below depend on both.
  ASSERT_EQ(LoadGuiFonts(), EFI_SUCCESS);
  CPushButton *B = Button();
  // Set before the properties and the text, so the layout centres around y 20.
  B->GetView()->SetHeight(40);
  AddByte(PropIconPlacement, ButtonIconLeft);
  Add(PropIconWidth, 18);
  Add(PropSideIconIndex, 773, 2);
  B->SetProperties(List);
  B->SetValueType(GuiValueText);
  // Eight letters and the terminator at 2 bytes each make 18 bytes; the icon's width of 18 is a
  // coincidence.
  B->SetValueText(WideStrDup(u"Language"), 18);
  ASSERT_NE(B->TitleText, nullptr);
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(B->TitleText)), u"Language");
  CView *TitleView = B->Title->GetView();
  EXPECT_EQ(B->IconView->GetX(), 2);
  // The face starts after the icon's 18 pixels and a gap of 5, at x 23, and is as wide as its
  // title.
  EXPECT_EQ(B->FaceView->GetX(), 18 + 5);
  EXPECT_EQ(B->FaceView->GetWidth(), TitleView->GetWidth());
  EXPECT_EQ(TitleView->GetY(), 40 / 2 - TitleView->GetHeight() / 2);
  // The icon is taken to be as high as it is wide: 20 - 9 puts it at y 11.
  EXPECT_EQ(B->IconView->GetY(), 40 / 2 - 18 / 2);
  // The icon of the normal appearance shows.
  B->UpdateAppearance();
  EXPECT_EQ(B->IconView->GetImageVisible(), 1);
}

}  // namespace
