/*
 * Stacks two layers in the content view and chooses their images from State and Hover.
 * SetProperties records in SubclassFlags which optional images exist, and UpdateAppearance relies
 * on those flags, so the disabled and hover images can be selected only after the properties are
 * applied. Pointer and state changes both end in a fresh choice of image, while size changes go
 * through FitLayers to both layers.
 */
#include "gui/widgets/CPicture.h"

#include "gui/core/View.h"

#define PICTURE_BLANK_HOVER 0xFFFFFFFFu

CPicture::CPicture(CView *Parent) : CWidgetBase(Parent), BaseView(nullptr), HoverView(nullptr) {
  // Creation order matters: the hover layer is made second so that it lies above the base layer.
  BaseView = CView::Create(ContentView);
  HoverView = CView::Create(ContentView);
}

VOID CPicture::OnPointerOver(INT32 X, INT32 Y, UINT32 PointerState, CView *Target) {
  // The Hover test makes repeated pointer messages cheap: the image is selected once per entry.
  if (State != GuiStateNormal || Hover == 1) {
    return;
  }
  CWidgetBase::OnPointerOver(X, Y, PointerState, Target);
  Hover = 1;
  UpdateAppearance();
}

VOID CPicture::OnPointerLeave(INT32 X, INT32 Y, UINT32 PointerState, CView *Target) {
  if (State != GuiStateNormal) {
    return;
  }
  CWidgetBase::OnPointerLeave(X, Y, PointerState, Target);
  UpdateAppearance();
}

VOID CPicture::FitLayers() {
  if (ContentView == nullptr) {
    return;
  }
  CView *Layers[] = {BaseView, HoverView};
  for (CView *Layer : Layers) {
    if (Layer != nullptr) {
      Layer->SetWidth(ContentView->GetWidth());
      Layer->SetHeight(ContentView->GetHeight());
    }
  }
}

VOID CPicture::OnWidthChanged() {
  if (GetView() == nullptr || ContentView == nullptr) {
    return;
  }
  // Padding counts on both sides: a view 100 wide with PaddingX 5 leaves 90 for the content view
  // and both layers.
  ContentView->SetWidth(GetView()->GetWidth() - 2 * PaddingX);
  FitLayers();
}

VOID CPicture::OnHeightChanged() {
  if (GetView() == nullptr || ContentView == nullptr) {
    return;
  }
  ContentView->SetHeight(GetView()->GetHeight() - 2 * PaddingY);
  FitLayers();
}

VOID CPicture::SetProperties(GuiProperty *List) {
  CWidgetBase::SetProperties(List);
  SubclassFlags[PictureFlagDisabledImage] =
      (FileImages[GuiLookDisabled] != nullptr || PackageImages[GuiLookDisabled].Id != 0) ? 1 : 0;
  SubclassFlags[PictureFlagHoverImage] =
      (FileImages[GuiLookHover] != nullptr || PackageImages[GuiLookHover].Id != 0) ? 1 : 0;
  if (!SubclassFlags[PictureFlagHoverImage] && HoverView != nullptr) {
    HoverView->SetAlpha(0);
  }
  if (BaseView != nullptr && BackgroundColors[GuiLookNormal] != 0) {
    BaseView->SetBackgroundColor(BackgroundColors[GuiLookNormal]);
  }
}

VOID CPicture::SetState(INT32 NewState) {
  SetStateAndAppearance(NewState);
}

BOOLEAN CPicture::ShowImageOf(CView *Layer, UINT32 Look) {
  if (Layer == nullptr) {
    return FALSE;
  }
  // A file image wins over a package image and is passed with id 0. With neither, the layer keeps
  // what it showed before.
  if (FileImages[Look] != nullptr) {
    Layer->SetImageVisible(1);
    Layer->SetImageById(FileImages[Look], 0);
    return TRUE;
  }
  if (PackageImages[Look].Id != 0 && PackageImages[Look].Guid != nullptr) {
    Layer->SetImageVisible(1);
    Layer->SetImageById(PackageImages[Look].Guid, PackageImages[Look].Id);
    return TRUE;
  }
  return FALSE;
}

VOID CPicture::UpdateAppearance() {
  // Grayed is tested before Hover, so a grayed picture never selects the hover image. Without a
  // disabled image the base layer stays as it is.
  if (State == GuiStateGrayed) {
    if (SubclassFlags[PictureFlagDisabledImage]) {
      ShowImageOf(BaseView, GuiLookDisabled);
    }
    return;
  }
  if (Hover) {
    if (!SubclassFlags[PictureFlagHoverImage]) {
      if (HoverView != nullptr && HoverView->GetBackgroundColor() != PICTURE_BLANK_HOVER) {
        HoverView->SetBackgroundColor(PICTURE_BLANK_HOVER);
      }
      return;
    }
    ShowImageOf(HoverView, GuiLookHover);
    return;
  }
  // The hover image goes with the pointer: left on, it would keep covering the normal one.
  if (SubclassFlags[PictureFlagHoverImage] && HoverView != nullptr && HoverView->GetImageVisible()) {
    HoverView->SetImageVisible(0);
  }
  ShowImageOf(BaseView, GuiLookNormal);
}
