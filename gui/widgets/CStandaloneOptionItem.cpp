/*
 * Adapts the option row for use outside a popup by giving it an activation reporter and its own
 * action and focus handling.
 */
#include "gui/widgets/CStandaloneOptionItem.h"

#include "gui/core/View.h"
#include "gui/widgets/CImageButton.h"

CStandaloneOptionItem::CStandaloneOptionItem(CView *Parent)
    : COptionItem(Parent, Parent != nullptr ? Parent->GetWidth() : 0) {
  CFunctor *Reporter = CImageButton::NewActivateReporter(this);
  if (Reporter != nullptr) {
    SetActivateHandler(Reporter, 0);
    Reporter->Release();
  }
}

CStandaloneOptionItem::~CStandaloneOptionItem() {}

BOOLEAN CStandaloneOptionItem::OnAction(ActionCode Action) {
  if (Action == ActionTab) {
    return FALSE;
  }
  if (Action == ActionSelect) {
    Activate();
    return TRUE;
  }
  return CWidgetBase::OnAction(Action);
}

VOID CStandaloneOptionItem::OnFocusIn() {
  // Set first, so that the base handler and the appearance update both see the row as focused.
  Focused = 1;
  CWidgetBase::OnFocusIn();
  UpdateAppearance();
}
