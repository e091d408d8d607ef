// The on-screen input panel hook: the substitute pointer and graphics output handed to the
// emulated panel component, the panel Blt's clipping, and pointer reports over the panel.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "emu/GraphicsOutput.h"
#include "emu/Pointer.h"
#include "emu/PointerPanel.h"
#include "gui/core/GuiApplication.h"
#include "gui/core/Input.h"
#include "gui/core/UiManager.h"
#include "gui/core/StandIns.h"
#include "gui/core/View.h"
#include "tests/common/PlatformTest.h"

namespace {

// Tests the input panel hook on an emulated 1024 x 768 display. HookMousePointerDriver gives the
// panel component a substitute pointer and graphics output; the tests call these as the component
// would, while PollPointer shows which presses still reach listeners such as this counting one.
// The fixture builds the device and view tree, and InstallPanel does the hooking, so a test
// without the component simply leaves it out.
struct CountingPointerListener : CPointerMoveListener {
  int Moves = 0, Downs = 0;
  void OnPointerMove(INT32, INT32, UINT32) override { Moves++; }
  void OnPrimaryDown(INT32, INT32, UINT32) override { Downs++; }
};

class InputOverlayTest : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    P().SetPollStep(0);
    P().AddGraphicsOutput(1024, 768, false);
    P().AddPointerDevice();
    device_ = P().Pointer();
    InitDriverLibrary();
    M = GetUiManager();
    ASSERT_TRUE(CreateUiPointerDevice(device_->Protocol(), 1024, 768));
    CGuiApplication *App = GetGuiApplication();
    App->ScreenRoot = CView::Create(nullptr);
    App->ScreenRoot->SetWidth(1024);
    App->ScreenRoot->SetHeight(768);
    desktop_ = CView::Create(App->ScreenRoot);
    desktop_->SetWidth(1024);
    desktop_->SetHeight(768);
    desktop_->SetHandler(App);
  }
  // The component at (100, 200), 40 x 30.
  void InstallPanel() {
    // The component must be installed before the hook looks for it, otherwise the hook returns
    // EFI_NOT_FOUND. A failed ASSERT here leaves only this helper, not the calling test.
    panel_.Install(P());
    ASSERT_EQ(HookMousePointerDriver(), EFI_SUCCESS);
    gop_ = panel_.HandedGraphics();
    ASSERT_NE(gop_, nullptr);
  }
  std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> Pixels(size_t Count, UINT8 Blue) {
    std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> V(Count);
    // Blue numbers the pixels so that a value tells its position: in rows of 40, pixel (5, 1)
    // holds 45. It wraps at 256.
    for (size_t I = 0; I < Count; I++) V[I] = {static_cast<UINT8>(Blue + I), 0, 0, 0};
    return V;
  }
  emu::PointerDevice *device_ = nullptr;
  // Covers x from 100 to 139 and y from 200 to 229.
  emu::PointerPanel panel_{100, 200, 40, 30};
  CUiManager *M = nullptr;
  CView *desktop_ = nullptr;
  // Null until InstallPanel has run.
  EFI_GRAPHICS_OUTPUT_PROTOCOL *gop_ = nullptr;
};

TEST_F(InputOverlayTest, WithoutTheComponentThereIsNoPanel) {
  EXPECT_EQ(HookMousePointerDriver(), EFI_NOT_FOUND);
  EXPECT_EQ(ShowMousePointer(), EFI_NOT_FOUND);
  // This point would lie inside the panel if the component were there.
  EXPECT_FALSE(IsPointerOverMouseLayer(110, 210));
}

TEST_F(InputOverlayTest, HookingHandsSubstitutesToTheComponentAndStartsIt) {
  InstallPanel();
  EXPECT_EQ(panel_.MemberCalls(0), 1u);
  EXPECT_NE(gop_, P().Graphics()->Protocol()) << "a substitute, not the real graphics output";
  // The mode data is shared with the real output, so the component sees the true resolution.
  EXPECT_EQ(gop_->Mode, P().Graphics()->Protocol()->Mode);
  ASSERT_NE(panel_.HandedPointer(), nullptr);
  EXPECT_NE(panel_.HandedPointer(), device_->Protocol());
  EXPECT_EQ(HookMousePointerDriver(), EFI_SUCCESS);
  EXPECT_EQ(panel_.MemberCalls(0), 1u) << "hooked once";
  UnhookMousePointerDriver();
  EXPECT_EQ(panel_.HandedGraphics(), nullptr);
  EXPECT_EQ(panel_.MemberCalls(13), 1u);
}

TEST_F(InputOverlayTest, TheSubstitutePointerReportsOnlyInsideTheShownPanel) {
  InstallPanel();
  POINTER_DEVICE_PROTOCOL *Sub = panel_.HandedPointer();
  // Nonzero start values make it visible when a failing call clears its outputs.
  UINT32 X = 9, Y = 9, Z = 9, Code = 9;
  device_->SetCurrent(110, 210, POINTER_STATE_PRIMARY);
  // A hidden panel answers EFI_UNSUPPORTED, while a pointer outside a shown one answers
  // EFI_NOT_READY.
  EXPECT_EQ(Sub->GetPosition(Sub, &X, &Y, &Z), EFI_UNSUPPORTED) << "the panel is not shown";
  panel_.SetShown(true);
  EXPECT_EQ(Sub->GetPosition(Sub, &X, &Y, &Z), EFI_SUCCESS);
  EXPECT_EQ(X, 110u);
  EXPECT_EQ(Sub->GetStateCode(Sub, &Code), EFI_SUCCESS);
  EXPECT_EQ(Code, static_cast<UINT32>(POINTER_STATE_PRIMARY));
  device_->SetCurrent(100, 210, POINTER_STATE_PRIMARY);  // on the edge: not strictly inside
  EXPECT_EQ(Sub->GetPosition(Sub, &X, &Y, &Z), EFI_NOT_READY);
  EXPECT_EQ(X, 0u);
  EXPECT_EQ(Y, 0u);
  EXPECT_EQ(Sub->GetStateCode(Sub, &Code), EFI_NOT_READY);
  EXPECT_EQ(Code, 0u) << "never a stale output";
}

TEST_F(InputOverlayTest, APointerOverTheShownPanelProducesNoButtonEvents) {
  InstallPanel();
  CountingPointerListener Listener;
  M->AddPointerListener(&Listener);
  panel_.SetShown(true);
  // Each PollPointer takes one scripted point: the first lies on the panel, the second beside it
  // with the button still down.
  ASSERT_TRUE(device_->Script("110,210,primary 300,300,primary"));
  M->PollPointer();
  EXPECT_EQ(Listener.Downs, 0);
  EXPECT_EQ(panel_.HandedPointer() != nullptr, true);
  M->PollPointer();
  EXPECT_EQ(Listener.Downs, 1) << "outside the panel the press reaches the views";
}

TEST_F(InputOverlayTest, PanelBltsAreClippedToThePanelAndHonourDelta) {
  InstallPanel();
  auto Full = Pixels(40 * 30, 0);
  ASSERT_EQ(gop_->Blt(gop_, Full.data(), EfiBltBufferToVideo, 0, 0, 100, 200, 40, 30, 0), EFI_SUCCESS);
  // Read back 3 x 2 pixels at panel (5, 1) into a 10-pixel-wide buffer at (2, 1).
  std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> Out(10 * 3);
  // Delta is the length of a buffer row in bytes, here 10 pixels of 4 bytes. A Delta of 0, as in
  // the write above, means rows exactly as wide as the rectangle.
  ASSERT_EQ(gop_->Blt(gop_, Out.data(), EfiBltVideoToBltBuffer, 105, 201, 2, 1, 3, 2, 10 * 4), EFI_SUCCESS);
  // Buffer pixel (2, 1) is panel pixel (5, 1), so 45. Buffer pixel (4, 2) lies two columns right
  // and one row down, at panel (7, 2), so 87.
  EXPECT_EQ(Out[1 * 10 + 2].Blue, static_cast<UINT8>(1 * 40 + 5));
  EXPECT_EQ(Out[2 * 10 + 4].Blue, static_cast<UINT8>(2 * 40 + 7));
  EXPECT_EQ(Out[0].Blue, 0);
  // A part that runs past the panel's right and bottom edges: only the inside lands.
  auto Part = Pixels(20 * 20, 100);
  // The rectangle starts at (130, 220) and the panel ends before (140, 230), so 10 x 10 of its 20
  // x 20 pixels land.
  ASSERT_EQ(gop_->Blt(gop_, Part.data(), EfiBltBufferToVideo, 0, 0, 130, 220, 20, 20, 0), EFI_SUCCESS);
  std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> Corner(1);
  ASSERT_EQ(gop_->Blt(gop_, Corner.data(), EfiBltVideoToBltBuffer, 139, 229, 0, 0, 1, 1, 0), EFI_SUCCESS);
  // Screen pixel (139, 229) is pixel (9, 9) of the part: 100 + 189 = 289, which wraps to 33.
  EXPECT_EQ(Corner[0].Blue, static_cast<UINT8>(100 + 9 * 20 + 9));
  ASSERT_EQ(gop_->Blt(gop_, Corner.data(), EfiBltVideoToBltBuffer, 105, 201, 0, 0, 1, 1, 0), EFI_SUCCESS);
  EXPECT_EQ(Corner[0].Blue, static_cast<UINT8>(1 * 40 + 5)) << "the rest of the picture is kept";
  // A reading far outside the panel writes nothing.
  Corner[0].Blue = 7;
  // Clipping away the whole rectangle still counts as success, so the status does not tell whether
  // pixels were copied.
  EXPECT_EQ(gop_->Blt(gop_, Corner.data(), EfiBltVideoToBltBuffer, 900, 700, 0, 0, 1, 1, 0), EFI_SUCCESS);
  EXPECT_EQ(Corner[0].Blue, 7);
  // A rectangle wider than the caller's rows is refused.
  EXPECT_EQ(gop_->Blt(gop_, Out.data(), EfiBltVideoToBltBuffer, 100, 200, 8, 0, 3, 1, 10 * 4),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(gop_->Blt(gop_, nullptr, EfiBltVideoToBltBuffer, 100, 200, 0, 0, 3, 1, 0), EFI_INVALID_PARAMETER);
}

TEST_F(InputOverlayTest, ANullBufferHidesThePanelAndTheToggleShowsAndHidesIt) {
  InstallPanel();
  EXPECT_EQ(ShowMousePointer(), EFI_SUCCESS);
  EXPECT_TRUE(panel_.Shown());
  // A null buffer is accepted when writing to the screen, unlike the read above, which returns
  // EFI_INVALID_PARAMETER.
  EXPECT_EQ(gop_->Blt(gop_, nullptr, EfiBltBufferToVideo, 0, 0, 0, 0, 1, 1, 0), EFI_SUCCESS);
  EXPECT_EQ(ShowMousePointer(), EFI_SUCCESS);
  EXPECT_FALSE(panel_.Shown());
  HideMousePointerLayer();
  EXPECT_EQ(panel_.LastMode(), 0u);
}

}  // namespace
