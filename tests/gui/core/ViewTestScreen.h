// A fixture for view tests: a screen root of a given size attached to the compositor (no
// cursor, no tooltip), and one compositor pass (render, then paint and flush).
#ifndef TESTS_GUI_CORE_VIEW_TEST_SCREEN_H
#define TESTS_GUI_CORE_VIEW_TEST_SCREEN_H

#include <gtest/gtest.h>

#include "gui/core/Compositor.h"
#include "gui/core/View.h"
#include "tests/common/PlatformTest.h"

class ViewScreenTest : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    InitDriverLibrary();
    Root = CView::Create(nullptr);
    ASSERT_NE(Root, nullptr);
    Root->SetWidth(ScreenWidth);
    Root->SetHeight(ScreenHeight);
    Comp = GetCompositor();
    ASSERT_NE(Comp, nullptr);
    ASSERT_EQ(Comp->Attach(Root, nullptr, nullptr), EFI_SUCCESS);
  }
  void TearDown() override {
    if (Comp != nullptr) {
      Comp->Detach();
    }
    if (Root != nullptr) {
      Root->Release();
    }
    PlatformTest::TearDown();
  }
  // Event 1 (render) and event 2 (paint the dirty rectangles, flush).
  void Pass() {
    Comp->OnLoopEvent(GuiLoopRepaint, 0);
    Comp->OnLoopEvent(GuiLoopFlush, 1);
  }
  // Forgets what was dirty so far (a pass that has been painted).
  void Settle() { Pass(); }
  // The framebuffer colour at a point (unpremultiplied ARGB).
  UINT32 Probe(INT32 X, INT32 Y) { return GfxBitmapGetPixel(&Comp->Framebuffer, X, Y); }
  // A child of Parent at the given rectangle.
  CView *Make(CView *Parent, INT32 X, INT32 Y, INT32 W, INT32 H, UINT32 Id = 0) {
    CView *V = CView::Create(Parent);
    V->SetId(Id);
    V->SetX(X);
    V->SetY(Y);
    V->SetWidth(W);
    V->SetHeight(H);
    return V;
  }

  INT32 ScreenWidth = 200;
  INT32 ScreenHeight = 100;
  CView *Root = nullptr;
  CCompositor *Comp = nullptr;
};

#endif  // TESTS_GUI_CORE_VIEW_TEST_SCREEN_H
