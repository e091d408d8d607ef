/*
 * Gives a widget its pair of nested views, paints its rounded plate and shares out pointer
 * presses. The constructor hangs the outer view under the parent and the padded content view
 * inside it; either creation can fail, so the other methods test both pointers before use. Size
 * changes run from the outer view inwards, and a press or release goes to the first armed tracker
 * in the order move, resize, scroll.
 */
#include "gui/widgets/CControlBase.h"

#include "gui/core/View.h"
#include "gui/core/gfx/Gfx.h"

CControlBase::CControlBase(CView *Parent)
    : PaddingX(30),
      PaddingY(30),
      BorderColor(0x80FFFFFF),
      FillColor(0xFF404040),
      ShadowColor(0xFF000000),
      CornerRadius(5),
      PlateInset(10),
      MoveArmed(0),
      ResizeArmed(0),
      ScrollArmed(0),
      MoveTracker(nullptr),
      ResizeTracker(nullptr),
      Scroller(nullptr),
      ContentView(nullptr) {
  CView *Own = CView::Create(Parent);
  if (Own == nullptr) {
    return;
  }
  Own->SetHandler(this);
  if (Parent != nullptr) {
    Parent->NotifyLayoutChildAdded(Own);
  }
  // The trackers were constructed with a null view because the view did not exist yet. The
  // scroller contains a drag tracker with a view pointer of its own, so both must be set.
  MoveTracker.View = Own;
  ResizeTracker.View = Own;
  Scroller.View = Own;
  Scroller.Drag.View = Own;
  ContentView = CView::Create(Own);
  if (ContentView != nullptr) {
    ContentView->SetClipChildren(1);
    ContentView->SetX(PaddingX);
    ContentView->SetY(PaddingY);
  }
  Own->SetContentDirty(1);
}

CControlBase::~CControlBase() {}

VOID CControlBase::Draw(GfxCanvas *Canvas) {
  CView *Own = GetView();
  if (Canvas == nullptr || Own == nullptr) {
    return;
  }
  // With a view 200 wide and an inset of 10 the plate runs from x 10 to x 190.
  GfxRect Plate = {static_cast<float>(PlateInset), static_cast<float>(PlateInset),
                   static_cast<float>(Own->GetWidth() - PlateInset), static_cast<float>(Own->GetHeight() - PlateInset)};
  GfxPaint Paint;
  GfxPaintInit(&Paint);
  Paint.AntiAlias = TRUE;
  auto Pass = [&]() {
    if (CornerRadius > 0) {
      GfxCanvasDrawRoundRect(Canvas, &Plate, static_cast<float>(CornerRadius), static_cast<float>(CornerRadius), &Paint);
    } else {
      GfxCanvasDrawRect(Canvas, &Plate, &Paint);
    }
  };
  if (Own->GetShadow()) {
    GfxBlurMask Blur = {0, GfxBlurOuter};
    // An inset of 10 gives a blur radius of 8; at 2 or less the shadow is drawn unblurred.
    INT32 Radius = PlateInset - 2;
    Paint.Style = GfxStyleFill;
    Paint.Color = ShadowColor;
    if (Radius > 0) {
      Blur.Sigma = GfxBlurRadiusToSigma(static_cast<float>(Radius));
      Paint.BlurMask = &Blur;
    }
    Pass();
    // The paint outlives the local blur mask, so the pointer must go before the block ends.
    Paint.BlurMask = nullptr;
  }
  if (Own->GetFillBackground()) {
    Paint.Style = GfxStyleStroke;
    Paint.StrokeWidth = 1;
    Paint.Color = FillColor;
    Pass();
  }
  if (Own->GetDrawBorder()) {
    Paint.Style = GfxStyleFill;
    Paint.Color = BorderColor;
    Pass();
  }
}

VOID CControlBase::OnPointerDown(INT32 X, INT32 Y, UINT32 State, CView *Target) {
  CView *Own = GetView();
  if (MoveArmed) {
    if (Own != nullptr) {
      Own->BringToFront();
    }
    MoveTracker.OnPress();
  } else if (ResizeArmed) {
    ResizeTracker.OnPress();
  } else if (ScrollArmed) {
    // A press halts a running scroll; the release starts the fling.
    Scroller.Stop();
  } else {
    CGuiObject::OnPointerDown(X, Y, State, Target);
  }
}

VOID CControlBase::OnPointerUp(INT32 X, INT32 Y, UINT32 State, CView *Target) {
  if (MoveArmed) {
    MoveTracker.OnRelease();
    CGuiObject::OnPointerUp(X, Y, State, Target);
  } else if (ResizeArmed) {
    ResizeTracker.OnRelease();
  } else if (ScrollArmed) {
    Scroller.Fling();
  } else {
    CGuiObject::OnPointerUp(X, Y, State, Target);
  }
}

VOID CControlBase::OnWidthChanged() {
  if (GetView() != nullptr && ContentView != nullptr) {
    ContentView->SetWidth(GetView()->GetWidth() - 2 * PaddingX);
  }
}

VOID CControlBase::OnHeightChanged() {
  if (GetView() != nullptr && ContentView != nullptr) {
    ContentView->SetHeight(GetView()->GetHeight() - 2 * PaddingY);
  }
}

VOID CControlBase::FitContentWidth(CView *Inner) {
  if (GetView() == nullptr || ContentView == nullptr) {
    return;
  }
  // Set first, because Inner copies the resulting width: 300 with a padding of 30 gives 240.
  ContentView->SetWidth(GetView()->GetWidth() - 2 * PaddingX);
  if (Inner != nullptr && !Inner->GetAutoWidth()) {
    Inner->SetWidth(ContentView->GetWidth());
  }
}

VOID CControlBase::FitContentHeight(CView *Inner) {
  if (GetView() == nullptr || ContentView == nullptr) {
    return;
  }
  ContentView->SetHeight(GetView()->GetHeight() - 2 * PaddingY);
  if (Inner != nullptr && !Inner->GetAutoHeight()) {
    Inner->SetHeight(ContentView->GetHeight());
  }
}

CDragTracker *CControlBase::GetDragTracker() { return &MoveTracker; }
