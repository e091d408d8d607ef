// The progress bar's fill (values, totals, limits and the colours drawn), the picture's
// layers by appearance and the titled picture's title.
#include <gtest/gtest.h>

#include <string>

#include "efi/Guids.h"
#include "gui/core/GuiFonts.h"
#include "gui/core/GuiItem.h"
#include "gui/core/TextView.h"
#include "gui/widgets/CPicture.h"
#include "gui/widgets/CProgressBar.h"
#include "gui/widgets/CTitledPicture.h"
#include "gui/widgets/GuiWidgetProperties.h"
#include "setup_model/HelperLib.h"
#include "tests/gui/core/ViewTestScreen.h"

namespace {

// Feeds values, images, titles, states and pointer events to the progress bar, the picture and the
// titled picture, then reads the result off their inner views: widths, colours, alpha, visibility
// and position. A test builds its widget with Make, collects properties in List through Add and
// passes the list to SetProperties. List lasts for the whole test, so entries of an earlier Add
// are still in it at a later SetProperties. The bar test also draws a pass and probes pixels, to
// tie the computed fill to what appears on screen.
class ProgressPictureTest : public ViewScreenTest {
 protected:
  void TearDown() override {
    // The list belongs to the fixture, and one release here covers the tests that never add to it,
    // where List is still null.
    FreeGuiPropertyList(&List);
    ViewScreenTest::TearDown();
  }
  template <class T>
  T *Make(INT32 X, INT32 Y, INT32 W, INT32 H) {
    // The raw pointer returned holds no reference for the test, so it is to be used while the
    // widget is still under Root. Position and size are set after construction, which means a
    // widget has to follow its view's setters to get its inner layout right.
    T *Widget = GuiDropCreatorReference(GuiNew<T>(Root));
    EXPECT_NE(Widget, nullptr);
    Widget->GetView()->SetX(X);
    Widget->GetView()->SetY(Y);
    Widget->GetView()->SetWidth(W);
    Widget->GetView()->SetHeight(H);
    return Widget;
  }
  // Length is the number of bytes taken from Value. ASSERT_EQ inside a helper returns from the
  // helper alone, so a failed add marks the test as failed but the test body runs on.
  void Add(UINT32 Id, UINT32 Value, UINT16 Length = 4) { ASSERT_EQ(AddGuiProperty(&List, Id, Length, &Value), EFI_SUCCESS); }
  GuiProperty *List = nullptr;
};

TEST_F(ProgressPictureTest, TheFillShowsTheWholePerCentReachedAndStaysOnTheTrack) {
  // Fill is the expected width in pixels on a track of 300.
  struct Case {
    UINT64 Done, Total;
    INT32 Fill;
  };
  // The share is cut to a whole per cent before it is scaled: 1 of 3 gives 33, and 33 per cent of
  // 300 is 99, not 100. In the same way one short of the largest total gives 99 per cent, or 297.
  // Cut to 32 bits, the last case would read 0xFFFFFFFD of 0xFFFFFFFC and show a full bar instead
  // of 225.
  const Case Cases[] = {
      {50, 0, 150},  // a total of 0 counts as 100
      {1, 3, 99},    // 33 per cent
      {3, 3, 300},
      {0, 100, 0},
      {100, 100, 300},
      {150, 100, 300},  // past the total: a full bar, not wider than the track
      {~0ULL, 1, 300},
      {1ULL << 63, ~0ULL, 150},          // totals past 2^63 keep their proportion
      {~0ULL - 1, ~0ULL, 297},
      {5000000000000000000ULL, 10000000000000000000ULL, 150},
      {0xFFFFFFFFULL * 3, 0xFFFFFFFFULL * 4, 225},  // no 32-bit truncation
  };
  // A width of 302 leaves a track of 300, so one per cent is exactly 3 pixels.
  CProgressBar *Bar = Make<CProgressBar>(0, 0, 302, 20);
  for (const Case &C : Cases) {
    ASSERT_TRUE(Bar->SetProgress(C.Done, C.Total));
    EXPECT_EQ(Bar->FillView->GetWidth(), C.Fill) << C.Done << " of " << C.Total;
    EXPECT_EQ(Bar->FillView->GetBackgroundColor(), PROGRESS_FILL_COLOR);
  }
  // A width of 1 has no room for a track, and the result is held at 0 instead of going negative.
  EXPECT_EQ(CProgressBar::FillWidth(1, 50, 100), 0);  // narrower than its border
}

TEST_F(ProgressPictureTest, TheItemTreesValueIsAPercentageWhateverTheBlocksSize) {
  // At a width of 102 the track is 100 pixels, so the fill's width equals the percentage.
  CProgressBar *Bar = Make<CProgressBar>(10, 10, 102, 10);
  Bar->SetValueType(GuiValueS64);
  // A new pool block is made for each value; the test neither frees nor touches a block once
  // SetValueText has it.
  INT64 *Value = static_cast<INT64 *>(PoolAlloc(8));
  *Value = 40;
  // Taken as a total, 8 would make 40 a full bar of 100 pixels.
  Bar->SetValueText(Value, 8);  // 8 is the block's length, not a total
  EXPECT_EQ(Bar->FillView->GetWidth(), 40);
  Value = static_cast<INT64 *>(PoolAlloc(8));
  *Value = -5;
  // The value has to be read as signed: as an unsigned number -5 would be huge and fill the bar.
  Bar->SetValueText(Value, 8);
  EXPECT_EQ(Bar->FillView->GetWidth(), 0);
  Bar->SetValueText(nullptr, 0);  // no value: the fill stays
  EXPECT_EQ(Bar->FillView->GetWidth(), 0);
  // Drawn: white track, orange fill from x 1.
  Value = static_cast<INT64 *>(PoolAlloc(8));
  *Value = 50;
  Bar->SetValueText(Value, 8);
  Pass();
  // At 50 per cent the fill covers screen columns 11 to 60, so column 30 lies in it and column 100
  // on the bare track.
  EXPECT_EQ(Probe(10 + 20, 15), PROGRESS_FILL_COLOR);
  EXPECT_EQ(Probe(10 + 90, 15), 0xFFFFFFFFu);
}

TEST_F(ProgressPictureTest, TheBarFollowsItsSizeStateAndBackground) {
  CProgressBar *Bar = Make<CProgressBar>(0, 0, 100, 12);
  // No progress has been set yet: this is the fill the bar takes from its size alone.
  EXPECT_EQ(Bar->FillView->GetWidth(), 99);  // content width - 1
  EXPECT_EQ(Bar->FillView->GetHeight(), 10);  // content height - 2
  Add(PropBackgroundColor, 0xFF00FF00);
  Add(PropBackgroundColorDisabled, 0xFF808080);
  Bar->SetProperties(List);
  // The background property colours the fill, and the disabled one replaces it while the bar is
  // grayed.
  EXPECT_EQ(Bar->FillView->GetBackgroundColor(), 0xFF00FF00u);
  Bar->SetState(GuiStateGrayed);
  EXPECT_EQ(Bar->FillView->GetBackgroundColor(), 0xFF808080u);
  Bar->SetState(GuiStateSuppressed);
  EXPECT_FALSE(Bar->GetView()->GetVisible());
}

TEST_F(ProgressPictureTest, APictureWithoutHoverImageNeverChangesUnderThePointer) {
  CPicture *Picture = Make<CPicture>(0, 0, 40, 40);
  Picture->SetImageNormal(sizeof(EFI_GUID), &gGuiImagePackageGuid, 7);
  Picture->SetProperties(nullptr);
  Picture->SetState(GuiStateNormal);
  EXPECT_TRUE(Picture->BaseView->GetImageVisible());
  // Without a hover image the upper layer is kept at alpha 0, because its own background would
  // otherwise cover the picture.
  EXPECT_EQ(Picture->HoverView->GetAlpha(), 0);
  EXPECT_EQ(Picture->BaseView->GetWidth(), 40);
  Picture->OnPointerOver(1, 1, 0, Picture->GetView());
  // The flag still follows the pointer; just the look stays the same.
  EXPECT_EQ(Picture->Hover, 1);
  EXPECT_FALSE(Picture->HoverView->GetImageVisible());
  EXPECT_EQ(Picture->HoverView->GetAlpha(), 0);  // the white layer stays transparent
  Picture->OnPointerLeave(1, 1, 0, Picture->GetView());
  EXPECT_EQ(Picture->Hover, 0);
}

TEST_F(ProgressPictureTest, TheHoverImageComesWithThePointerAndGoesWithIt) {
  CPicture *Picture = Make<CPicture>(0, 0, 40, 40);
  Picture->SetImageNormal(sizeof(EFI_GUID), &gGuiImagePackageGuid, 7);
  Picture->SetImageHover(sizeof(EFI_GUID), &gGuiImagePackageGuid, 8);
  Picture->SetProperties(nullptr);
  EXPECT_EQ(Picture->SubclassFlags[PictureFlagHoverImage], 1);
  // With a hover image the layer is opaque from the start, and the pointer switches the image's
  // visibility, not the alpha.
  EXPECT_EQ(Picture->HoverView->GetAlpha(), 255);
  Picture->OnPointerOver(1, 1, 0, Picture->GetView());
  EXPECT_TRUE(Picture->HoverView->GetImageVisible());
  Picture->OnPointerLeave(1, 1, 0, Picture->GetView());
  EXPECT_FALSE(Picture->HoverView->GetImageVisible());  // the hover look is gone
  EXPECT_TRUE(Picture->BaseView->GetImageVisible());
  // A grayed picture ignores the pointer and, without a disabled image, keeps its image.
  Picture->SetState(GuiStateGrayed);
  // The handler is called directly, so it is the widget itself that turns the pointer away.
  Picture->OnPointerOver(1, 1, 0, Picture->GetView());
  EXPECT_EQ(Picture->Hover, 0);
  EXPECT_FALSE(Picture->HoverView->GetImageVisible());
  EXPECT_TRUE(Picture->BaseView->GetImageVisible());
}

TEST_F(ProgressPictureTest, TheTitleIsCentredOrPlacedAtItsOffsets) {
  ASSERT_EQ(LoadGuiFonts(), EFI_SUCCESS);
  CTitledPicture *Centred = Make<CTitledPicture>(0, 0, 103, 60);
  EXPECT_EQ(Centred->TitleX, TITLE_OFFSET_NONE);
  Centred->SetProperties(nullptr);
  Centred->SetValueType(GuiValueText);
  // The length is in bytes and counts the terminator: three letters and a zero of 2 bytes each
  // make 8.
  Centred->SetValueText(WideStrDup(u"Fan"), 8);
  CView *Title = Centred->Title->GetView();
  // A title without width would sit at x 50 and pass the centring check without any text measured.
  ASSERT_GT(Title->GetWidth(), 0);
  // The title's width is halved on its own, rounding down: a title 21 wide would start at 50 - 10
  // = 40.
  EXPECT_EQ(Title->GetX(), 50 - Title->GetWidth() / 2);
  EXPECT_EQ(Title->GetY(), 30 - Title->GetHeight() / 2);
  EXPECT_EQ(Title->GetForegroundColor(), 0xFFFFFFFFu);
  // The title hangs under the base layer, so its x and y count from that layer's corner.
  EXPECT_EQ(Title->GetParent(), Centred->BaseView);

  CTitledPicture *Placed = Make<CTitledPicture>(0, 0, 100, 60);
  // One given offset turns centring off for both axes.
  Add(PropTitleX, 12);  // only x: y stays -1 and is used as it is
  Placed->SetProperties(List);
  Placed->SetValueType(GuiValueText);
  Placed->SetValueText(WideStrDup(u"CPU"), 8);
  EXPECT_EQ(Placed->Title->GetView()->GetX(), 12);
  EXPECT_EQ(Placed->Title->GetView()->GetY(), -1);
  // An empty text changes nothing.
  Placed->SetValueText(WideStrDup(u""), 2);
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(Placed->Title->Text)), u"CPU");
}

TEST_F(ProgressPictureTest, AGrayedTitledPictureKeepsItsTitleAndASuppressedOneHidesBoth) {
  CTitledPicture *Picture = Make<CTitledPicture>(0, 0, 100, 60);
  Picture->SetProperties(nullptr);
  Picture->SetState(GuiStateGrayed);
  EXPECT_TRUE(Picture->GetView()->GetVisible());
  // Graying leaves both views visible; suppressing hides the outer view, which takes the title
  // inside it off the screen too.
  EXPECT_TRUE(Picture->Title->GetView()->GetVisible());
  Picture->SetState(GuiStateSuppressed);
  EXPECT_FALSE(Picture->GetView()->GetVisible());
  Picture->OnPointerOver(1, 1, 0, Picture->GetView());
  EXPECT_EQ(Picture->Hover, 0);
}

}  // namespace
