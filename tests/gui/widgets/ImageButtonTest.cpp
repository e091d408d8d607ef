// The image button: which picture each appearance shows, selected or not, the overlay of a
// focused selected button, and when Enter or a click reports event 9.
#include "gui/widgets/CImageButton.h"

#include "gui/core/GuiItem.h"
#include "gui/widgets/GuiWidgetProperties.h"
#include "tests/gui/widgets/WidgetTestFixture.h"

namespace {

// Four different non-zero ids, so a check on Shown() tells exactly which picture was picked, and 0
// is left free to mean a hidden overlay in the case table.
enum : UINT16 { Normal = 11, Focused = 12, HoverImage = 13, HoverFocused = 14 };

class ImageButtonTest : public WidgetTest {
 protected:
  // All four pictures are registered either way; WithHover decides only whether the two hover
  // properties go into the list. The list must be complete before SetProperties, and SetState then
  // puts the button into the normal state.
  CImageButton *MakeButton(bool WithHover) {
    AddPictures({Normal, Focused, HoverImage, HoverFocused});
    CImageButton *Button = Make<CImageButton>(10, 10, 40, 30);
    AddWord(PropImageIndex, Normal);
    AddWord(PropImageIndexFocused, Focused);
    if (WithHover) {
      AddWord(PropImageIndexHover, HoverImage);
      AddWord(PropImageIndexHoverFocused, HoverFocused);
    }
    Button->SetProperties(List);
    Button->SetState(GuiStateNormal);
    return Button;
  }
};

TEST_F(ImageButtonTest, WithoutAHoverImageTheOverlayStaysClearAndHoverChangesNothing) {
  CImageButton *Button = MakeButton(false);
  EXPECT_EQ(Button->OverlayView->GetAlpha(), 0);
  EXPECT_EQ(Shown(Button->ImageView), Normal);
  Button->OnPointerOver(1, 1, 0, Button->GetView());
  EXPECT_EQ(Button->Hover, 1);
  EXPECT_EQ(Shown(Button->ImageView), Normal);
  // Focus arrives while the pointer is still over the button, so the focused picture can appear
  // only after the pointer leaves.
  Button->OnFocusIn();
  EXPECT_EQ(Shown(Button->ImageView), Normal);  // hovered: the hover row, which has no image
  Button->OnPointerLeave(1, 1, 0, Button->GetView());
  EXPECT_EQ(Shown(Button->ImageView), Focused);
}

TEST_F(ImageButtonTest, EachAppearanceShowsItsPictureSelectedOrNot) {
  CImageButton *Button = MakeButton(true);
  EXPECT_NE(Button->OverlayView->GetAlpha(), 0);
  struct Case {
    UINT8 Selected, Focus, Over;
    INT32 State;
    INT32 Image, Overlay;  // Overlay 0: hidden
  };
  // In the grayed rows focus and hover have no effect: Selected alone decides between Normal and
  // HoverImage.
  const Case Cases[] = {
      {0, 0, 0, GuiStateNormal, Normal, 0},
      {1, 0, 0, GuiStateNormal, HoverImage, 0},
      {0, 1, 0, GuiStateNormal, Focused, 0},
      {1, 1, 0, GuiStateNormal, HoverImage, Focused},  // selected and focused: focus over it
      {0, 0, 1, GuiStateNormal, Focused, 0},
      {1, 1, 1, GuiStateNormal, HoverFocused, 0},       // the pointer replaces both
      {0, 1, 0, GuiStateGrayed, Normal, 0},
      {1, 1, 1, GuiStateGrayed, HoverImage, 0},
  };
  for (const Case &C : Cases) {
    Button->Selected = C.Selected;
    Button->Focused = C.Focus;
    Button->Hover = C.Over;
    // The three flags are written straight into the fields, so this call has to come last to
    // redraw from them. Most neighbouring rows share a state, so it must pick the picture again
    // even when the state is unchanged.
    Button->SetState(C.State);
    SCOPED_TRACE(testing::Message() << int(C.Selected) << int(C.Focus) << int(C.Over) << C.State);
    EXPECT_EQ(Shown(Button->ImageView), C.Image);
    EXPECT_EQ(Button->OverlayView->GetImageVisible() != 0, C.Overlay != 0);
    // The overlay's picture is compared only when it should be visible; for hidden rows the
    // visibility check is enough.
    if (C.Overlay != 0) {
      EXPECT_EQ(Shown(Button->OverlayView), C.Overlay);
    }
  }
}

TEST_F(ImageButtonTest, EnterAndClicksReportOnlyWithARealContextAndInTheNormalState) {
  CImageButton *Button = MakeButton(true);
  Listen(Button);
  EXPECT_TRUE(Button->OnAction(ActionSelect));
  Button->OnClick(2, 2, 0, Button->GetView());
  EXPECT_EQ(Events, (std::vector<ReportedEvent>{{GuiEventActivate, -1}, {GuiEventActivate, -1}}));
  EXPECT_EQ(Button->Selected, 0);  // the page sets it, not the button

  Events.clear();
  Button->SetState(GuiStateGrayed);
  Button->OnClick(2, 2, 0, Button->GetView());
  EXPECT_TRUE(Events.empty());
  // Back to normal first, so that the silence in the loop comes from the context and not from the
  // grayed state.
  Button->SetState(GuiStateNormal);
  for (UINT64 Context : {UINT64(0), ~UINT64(0)}) {
    Button->SetCallbackContext(Context);
    EXPECT_TRUE(Button->OnAction(ActionSelect));  // handled, but nothing is reported
  }
  EXPECT_TRUE(Events.empty());
  EXPECT_FALSE(Button->OnAction(ActionPlus));
}

}  // namespace
