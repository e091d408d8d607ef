/*
 * Turns navigation messages into focus moves that wrap round the page's own items, and does
 * nothing for them while no item is the focus target.
 */
#include "gui/widgets/CSlidingPage.h"

#include "gui/core/View.h"
#include "gui/widgets/WidgetNavigation.h"

VOID CSlidingPage::OnMessage(UINT32 Code) {
  CView *Own = GetView();
  if (Own == nullptr) {
    return;
  }
  // Keeps the page alive until this method returns, even if a focus change drops its other
  // references.
  GuiHold<CSlidingPage> Self(this);
  if (Code == MsgChildFocusIn) {
    TakeChildFocus(TRUE);
    return;
  }
  CView *Target = Own->GetFocusTarget();
  if (Target == nullptr) {
    return;
  }
  switch (Code) {
    case MsgNavLeft:
    case MsgNavUp:
      MoveFocusTo(FindFocusableAround(Own, Target, FALSE, TRUE));
      return;
    case MsgNavRight:
    case MsgNavDown:
    case MsgNavNext:
      MoveFocusTo(FindFocusableAround(Own, Target, TRUE, TRUE));
      return;
    default:
      return;  // nothing is passed up
  }
}
