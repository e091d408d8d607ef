// The application root, the tooltip and the pointer cursor.
#include <gtest/gtest.h>

#include "gui/core/GuiApplication.h"
#include "gui/core/PointerCursor.h"
#include "gui/core/Tooltip.h"
#include "gui/core/View.h"
#include "tests/common/PlatformTest.h"

namespace {

// Checks the application root's lifetime and the two objects that sit on its screen, the tooltip
// and the pointer cursor. Launch fills the singleton with a root view and a desktop view, and the
// tests then create the tooltip or cursor under that root and inspect its view. References matter
// throughout: the creation calls return an object with two, and GuiDropCreatorReference gives one
// of them back.
class GuiApplicationTest : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    InitDriverLibrary();
  }
  // The launch's part: screen root, desktop view handled by the application root.
  CGuiApplication *Launch() {
    CGuiApplication *App = GetGuiApplication();
    App->ScreenRoot = CView::Create(nullptr);
    App->ScreenRoot->SetWidth(1024);
    App->ScreenRoot->SetHeight(768);
    CView *Desktop = CView::Create(App->ScreenRoot);
    Desktop->SetWidth(1024);
    Desktop->SetHeight(768);
    Desktop->SetHandler(App);
    // The application keeps the screen size apart from the root view's own size, so both are set
    // to the same 1024 x 768.
    App->ScreenWidth = 1024;
    App->ScreenHeight = 768;
    return App;
  }
};

TEST_F(GuiApplicationTest, TheApplicationRootIsOneSingletonWithOneReference) {
  CGuiApplication *App = GetGuiApplication();
  ASSERT_NE(App, nullptr);
  EXPECT_EQ(GetGuiApplication(), App);
  EXPECT_EQ(App->ReferenceCount, 1);
  EXPECT_EQ(App->ScreenRoot, nullptr);
  EXPECT_EQ(App->Tooltip, nullptr);
}

TEST_F(GuiApplicationTest, DestroyingTheApplicationRootRemovesEveryViewOfTheScreen) {
  CGuiApplication *App = Launch();
  App->PointerCursor = GuiDropCreatorReference(CreatePointerCursor(App->ScreenRoot));
  App->Tooltip = GuiDropCreatorReference(CreateTooltip(App->ScreenRoot, 1.0f));
  App->Tooltip->SetText(u"Help");
  // Taken once the whole screen is built, so that the count after the reset can be compared with
  // it.
  size_t Live = P().LiveAllocationCount();
  ASSERT_GT(Live, 5u);
  GuiApplicationResetGlobals();
  // FindGuiApplication can report that no root exists, which makes it the call to use after a
  // reset; GetGuiApplication hands back a root even in a test that has set up none.
  EXPECT_EQ(FindGuiApplication(), nullptr);
  // Every view, handler, text copy and cache went with it (the fixture checks the rest).
  EXPECT_LT(P().LiveAllocationCount(), Live);
}

TEST_F(GuiApplicationTest, TheTooltipIsAHiddenWhiteBoxWhoseTextKeepsAThreePixelMargin) {
  CGuiApplication *App = Launch();
  CTooltip *Tip = CreateTooltip(App->ScreenRoot, 768.0f / 768.0f * 1.40625f);
  ASSERT_NE(Tip, nullptr);
  EXPECT_EQ(Tip->ReferenceCount, 2);
  GuiDropCreatorReference(Tip);
  CView *Box = Tip->GetView();
  ASSERT_NE(Box, nullptr);
  EXPECT_EQ(Box->GetParent(), App->ScreenRoot);
  EXPECT_EQ(Box->GetVisible(), 0);
  EXPECT_EQ(Box->GetBackgroundColor(), 0xFFFFFFFFu);
  EXPECT_EQ(Box->GetWidth(), 100);
  // The scaled size is cut off, not rounded, or it would be 17.
  EXPECT_EQ(Tip->FontSize, 16);  // 12 x 1.40625 = 16.875
  CView *Area = TooltipTextArea(Tip);
  ASSERT_NE(Area, nullptr);
  EXPECT_EQ(Area->GetForegroundColor(), 0xFF000000u);

  Box->SetX(40);
  Box->SetY(50);
  Box->SetWidth(200);
  // The text area is placed relative to its box, so moving the box to 40, 50 leaves it at 3, 3.
  // Its width follows the box: 200 less a margin of 3 on both sides is 194.
  EXPECT_EQ(Area->GetX(), 3);
  EXPECT_EQ(Area->GetY(), 3);
  EXPECT_EQ(Area->GetWidth(), 194);
}

TEST_F(GuiApplicationTest, TooltipTextIsCopiedAndTheBoxIsSizedToTheTextAreaPlusMargins) {
  CGuiApplication *App = Launch();
  CTooltip *Tip = GuiDropCreatorReference(CreateTooltip(App->ScreenRoot, 1.0f));
  CHAR16 Text[] = u"Fan speed";
  Tip->SetText(Text);
  // Changing the caller's buffer after the call shows whether the tooltip kept a copy or just the
  // pointer.
  Text[0] = u'X';
  ASSERT_NE(Tip->Text, nullptr);
  EXPECT_EQ(Tip->Text[0], u'F');
  CView *Area = TooltipTextArea(Tip);
  // The 6 is the 3-pixel margin counted on both sides.
  EXPECT_EQ(Tip->GetView()->GetWidth(), Area->GetWidth() + 6);
  EXPECT_EQ(Tip->GetView()->GetHeight(), Area->GetHeight() + 6);
  Tip->SetText(nullptr);
  EXPECT_EQ(Tip->Text, nullptr);
}

TEST_F(GuiApplicationTest, ThePointerCursorIsA32PixelViewShowingTheArrow) {
  CGuiApplication *App = Launch();
  CGuiObject *Cursor = CreatePointerCursor(App->ScreenRoot);
  ASSERT_NE(Cursor, nullptr);
  EXPECT_EQ(Cursor->ReferenceCount, 2);
  EXPECT_EQ(Cursor->GetTypeTag(), nullptr);
  GuiDropCreatorReference(Cursor);
  CView *View = Cursor->GetView();
  ASSERT_NE(View, nullptr);
  // The cursor is added after the desktop view and must come last among the root's children.
  EXPECT_EQ(App->ScreenRoot->GetLastChild(), View);
  EXPECT_EQ(View->GetWidth(), 32);
  EXPECT_EQ(View->GetHeight(), 32);
  EXPECT_EQ(View->GetImageVisible(), 1);
}

}  // namespace
