/*
 * Finds where the key focus should go next, moves it there, and looks up the nearest handler and
 * the desktop view. The result of FindFocusableAround can go straight to MoveFocusTo, which
 * ignores null.
 */
#include "gui/widgets/WidgetNavigation.h"

#include "gui/core/GuiApplication.h"
#include "gui/core/UiManager.h"
#include "gui/core/View.h"

CView *FindFocusableAround(CView *Container, CView *Start, BOOLEAN Forward, BOOLEAN Wrap) {
  CView *Found = nullptr;
  if (Start != nullptr) {
    Found = Forward ? CView::FindNextFocusable(Start->GetNextSibling()) : CView::FindPrevFocusable(Start->GetPrevSibling());
  }
  if (Found == nullptr && Wrap && Container != nullptr) {
    // Starts from the container's end, so it can come back to Start itself when no other child
    // takes the focus.
    Found = Forward ? CView::FindNextFocusable(Container->GetFirstChild()) : CView::FindPrevFocusable(Container->GetLastChild());
  }
  return Found;
}

VOID MoveFocusTo(CView *View) {
  CUiManager *Ui = FindUiManager();
  if (View == nullptr || Ui == nullptr) {
    return;
  }
  // One listener already focused on View is enough to leave all of them alone.
  for (CKeyListener *Listener : Ui->KeyListeners) {
    if (Listener != nullptr && Listener->FocusedView() == View) {
      return;
    }
  }
  Ui->SetFocus(View);
}

CView *NearestHandlerAncestor(CView *View) {
  for (CView *Up = View != nullptr ? View->GetParent() : nullptr; Up != nullptr; Up = Up->GetParent()) {
    if (Up->GetHandler() != nullptr) {
      return Up;
    }
  }
  return nullptr;
}

CView *GuiDesktopView(VOID) {
  CGuiApplication *App = FindGuiApplication();
  return App != nullptr ? App->GetView() : nullptr;
}
