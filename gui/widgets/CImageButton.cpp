/*
 * Turns clicks and the select action into an activation report, and picks the images that match
 * the button's condition. Both inputs end in Activate, which invokes the functor made in the
 * constructor; that functor calls ReportActivated on its owner. State, focus and hover changes end
 * in UpdateAppearance, which works out the images afresh from the current fields. Selected is a
 * plain field, so writing it shows nothing until the next UpdateAppearance. The static helpers
 * work on a CWidgetBase, which lets other widget classes use them.
 */
#include "gui/widgets/CImageButton.h"

#include "gui/core/GuiItem.h"
#include "gui/core/View.h"

namespace {

// The activate handler of an image widget: reports the owner's activation.
class CActivateReporter : public CFunctor {
 public:
  // Invoke casts the owner back down to CWidgetBase, so only such a widget may be passed here;
  // NewActivateReporter ensures this through its parameter type.
  explicit CActivateReporter(CGuiObject *Owner) : CFunctor(Owner) {}
  VOID Invoke(UINT64, UINT64, UINT64) override {
    CImageButton::ReportActivated(static_cast<CWidgetBase *>(Owner));
  }
};

}  // namespace

CFunctor *CImageButton::NewActivateReporter(CWidgetBase *Widget) { return GuiNew<CActivateReporter>(Widget); }

CImageButton::CImageButton(CView *Parent)
    : CWidgetBase(Parent), ImageView(nullptr), OverlayView(nullptr), ActivateHandler(nullptr), Selected(0) {
  // Without a content view the handler stays null as well, which makes Activate do nothing.
  if (ContentView == nullptr) {
    return;
  }
  ImageView = CView::Create(ContentView);
  OverlayView = CView::Create(ContentView);
  ActivateHandler = NewActivateReporter(this);
}

CImageButton::~CImageButton() {
  if (ActivateHandler != nullptr) {
    ActivateHandler->Release();
    ActivateHandler = nullptr;
  }
}

VOID CImageButton::ReportActivated(CWidgetBase *Widget) {
  if (Widget != nullptr && Widget->ReportsEvents()) {
    Widget->RaiseEvent(GuiEventActivate, nullptr);
  }
}

BOOLEAN CImageButton::ActionSelectActivates(CWidgetBase *Widget, ActionCode Action) {
  if (Action == ActionSelect) {
    Widget->Activate();
    return TRUE;
  }
  // The qualified name bypasses virtual dispatch. A plain OnAction call would enter the override
  // that called this helper and recurse without end.
  return Widget->CWidgetBase::OnAction(Action);
}

VOID CImageButton::FocusInAndUpdate(CWidgetBase *Widget) {
  Widget->CWidgetBase::OnFocusIn();
  // Unlike the base call above, this one is virtual, so each widget class redraws in its own way.
  Widget->UpdateAppearance();
}

VOID CImageButton::PointerOverAndUpdate(CWidgetBase *Widget, INT32 X, INT32 Y, UINT32 PointerState, CView *Target) {
  // The hover test keeps repeated pointer events over the same widget from redrawing it each time.
  if (Widget->State != GuiStateNormal || Widget->Hover == 1) {
    return;
  }
  Widget->CWidgetBase::OnPointerOver(X, Y, PointerState, Target);
  // Must be set before UpdateAppearance, which reads it to choose the image.
  Widget->Hover = 1;
  Widget->UpdateAppearance();
}

VOID CImageButton::OnClick(INT32 X, INT32 Y, UINT32 PointerState, CView *Target) {
  (void)X, (void)Y, (void)PointerState, (void)Target;
  if (State == GuiStateNormal) {
    Activate();
  }
}

VOID CImageButton::OnPointerOver(INT32 X, INT32 Y, UINT32 PointerState, CView *Target) {
  PointerOverAndUpdate(this, X, Y, PointerState, Target);
}

VOID CImageButton::OnPointerLeave(INT32 X, INT32 Y, UINT32 PointerState, CView *Target) {
  if (State != GuiStateNormal) {
    return;
  }
  CWidgetBase::OnPointerLeave(X, Y, PointerState, Target);
  Hover = 0;
  UpdateAppearance();
}

BOOLEAN CImageButton::OnAction(ActionCode Action) { return ActionSelectActivates(this, Action); }

VOID CImageButton::OnFocusIn() { FocusInAndUpdate(this); }

VOID CImageButton::OnFocusOut() {
  CWidgetBase::OnFocusOut();
  UpdateAppearance();
}

VOID CImageButton::OnWidthChanged() {
  if (GetView() == nullptr || ContentView == nullptr) {
    return;
  }
  // Padding is taken off on both sides: a view 200 wide with PaddingX 8 leaves 184. The image and
  // overlay views then take the content view's width, so the content view has to be sized first.
  ContentView->SetWidth(GetView()->GetWidth() - 2 * PaddingX);
  if (OverlayView != nullptr) {
    OverlayView->SetWidth(ContentView->GetWidth());
  }
  if (ImageView != nullptr) {
    ImageView->SetWidth(ContentView->GetWidth());
  }
}

VOID CImageButton::OnHeightChanged() {
  if (GetView() == nullptr || ContentView == nullptr) {
    return;
  }
  ContentView->SetHeight(GetView()->GetHeight() - 2 * PaddingY);
  if (OverlayView != nullptr) {
    OverlayView->SetHeight(ContentView->GetHeight());
  }
  if (ImageView != nullptr) {
    ImageView->SetHeight(ContentView->GetHeight());
  }
}

VOID CImageButton::Activate() {
  if (ActivateHandler == nullptr) {
    return;
  }
  // The report may rebuild the page that holds this button: keep it until the end.
  GuiHold<CImageButton> Self(this);
  ActivateHandler->Invoke(0, 0, 0);
  // The object is held, but its view may be gone after the report, so it is checked again before
  // redrawing.
  if (GetView() != nullptr) {
    UpdateAppearance();
  }
}

// Reads the images and colours stored in the widget, so the property list must have been applied
// before. The two flags are only set here, never cleared, and a later list without those images
// leaves them set.
VOID CImageButton::ApplyImageFlags(CWidgetBase *Widget, CView *ImageView, CView *OverlayView) {
  if (Widget->FileImages[GuiLookDisabled] != nullptr || Widget->PackageImages[GuiLookDisabled].Id != 0) {
    Widget->SubclassFlags[GuiFlagHasDisabledImages] = 1;
  }
  if (Widget->FileImages[GuiLookHover] == nullptr && Widget->PackageImages[GuiLookHover].Id == 0) {
    if (OverlayView != nullptr) {
      OverlayView->SetAlpha(0);
    }
  } else {
    Widget->SubclassFlags[GuiFlagHasHoverImages] = 1;
  }
  // A colour of 0 counts as not given and leaves the image view's background as it is.
  if (Widget->BackgroundColors[GuiLookNormal] != 0 && ImageView != nullptr) {
    ImageView->SetBackgroundColor(Widget->BackgroundColors[GuiLookNormal]);
  }
}

VOID CImageButton::SetProperties(GuiProperty *List) {
  CWidgetBase::SetProperties(List);
  ApplyImageFlags(this, ImageView, OverlayView);
}

VOID CImageButton::SetState(INT32 NewState) {
  SetStateAndAppearance(NewState);
}

VOID CImageButton::UpdateAppearance() {
  if (ImageView == nullptr || OverlayView == nullptr) {
    return;
  }
  const EFI_GUID *Package = PackageImages[GuiLookNormal].Guid;
  // Dimmed is tested ahead of hover and focus, so a dimmed button ignores both. Hover in turn wins
  // over focus.
  BOOLEAN Dimmed = State == GuiStateGrayed || SubclassFlag != 0;
  UINT16 Id;
  BOOLEAN WithOverlay = FALSE;
  if (!Dimmed && Hover) {
    // Without hover images both views keep what they last showed.
    if (!SubclassFlags[GuiFlagHasHoverImages]) {
      return;
    }
    Id = Selected ? PackageImages[GuiLookHoverFocused].Id : PackageImages[GuiLookFocused].Id;
  } else if (!Dimmed && Focused) {
    // A selected, focused button needs two images: the GuiLookHover one goes in the image view and
    // the GuiLookFocused one in the overlay. An unselected one shows the GuiLookFocused image
    // alone.
    Id = Selected ? PackageImages[GuiLookHover].Id : PackageImages[GuiLookFocused].Id;
    WithOverlay = Selected != 0;
  } else {
    Id = Selected ? PackageImages[GuiLookHover].Id : PackageImages[GuiLookNormal].Id;
  }
  ImageView->SetImageVisible(1);
  ImageView->SetImageById(Package, Id);
  if (WithOverlay) {
    OverlayView->SetImageVisible(1);
    OverlayView->SetImageById(Package, PackageImages[GuiLookFocused].Id);
  } else {
    // Needed on every other path, or the overlay of an earlier selected and focused condition
    // would stay on top.
    OverlayView->SetImageVisible(0);
  }
}
