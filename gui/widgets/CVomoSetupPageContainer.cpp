/*
 * Passes Left and Right to the tab strip and tells the callback which setup page took the focus.
 * OnMessage does the work: it takes the child's focus, follows the page's focus targets down to
 * the deepest view and raises the event with that view's callback context.
 */
#include "gui/widgets/CVomoSetupPageContainer.h"

#include "gui/core/View.h"
#include "gui/widgets/WidgetNavigation.h"

// Focus-target chains are followed at most this deep (a chain that points back up ends).
#define FOCUS_CHAIN_DEPTH 64

CVomoSetupPageContainer::CVomoSetupPageContainer(CView *Parent) : CPageContainer(Parent) {
  SetTypeTag(GuiTagVomoSetupPageContainer);
}

BOOLEAN CVomoSetupPageContainer::OnAction(ActionCode Action) {
  (void)Action;
  return FALSE;
}

CView *CVomoSetupPageContainer::FindTabStrip() {
  CView *Own = GetView();
  for (CView *Child = Own != nullptr ? Own->GetFirstChild() : nullptr; Child != nullptr; Child = Child->GetNextSibling()) {
    if (Child->GetHandler() != nullptr && Child->GetHandler()->IsKindOf(GuiTagHorizontalListContainer)) {
      return Child;
    }
  }
  return nullptr;
}

VOID CVomoSetupPageContainer::OnMessage(UINT32 Code) {
  CView *Own = GetView();
  if (Own == nullptr || Own == GuiDesktopView() || Own->GetParent() == nullptr) {
    return;
  }
  // Keeps this object alive to the end of the method, since the callback may rebuild the page and
  // release it.
  GuiHold<CVomoSetupPageContainer> Self(this);
  switch (Code) {
    case MsgNavLeft:
    case MsgNavRight: {
      CView *Strip = FindTabStrip();
      if (Strip != nullptr) {
        Strip->OnAction(Code == MsgNavLeft ? ActionLeft : ActionRight);
      }
      return;
    }
    case MsgNavNext:
      Own->PostMessageUp(Code);
      return;
    case MsgChildFocusIn:
      break;
    default:
      return;
  }
  // Has to come first: the page read next is the focus target that this call updates.
  TakeChildFocus(TRUE);
  CView *Page = Own->GetFocusTarget();
  if (Callback == nullptr || Page == nullptr || Page->GetHandler() == nullptr ||
      !Page->GetHandler()->IsKindOf(GuiTagPageContainer)) {
    return;
  }
  CView *Deepest = nullptr;
  CView *Next = Page->GetFocusTarget();
  for (UINT32 Depth = 0; Next != nullptr && Depth < FOCUS_CHAIN_DEPTH; Depth++) {
    Deepest = Next;
    Next = Next->GetFocusTarget();
  }
  // Deepest is null when the page has no focus target of its own, and then nothing is reported.
  if (Deepest == nullptr || Deepest->GetHandler() == nullptr) {
    return;
  }
  // Focus targets are the views of widgets (the focused one or a container it passed).
  UINT64 PageContext = GuiWidgetOf(Deepest->GetHandler())->GetCallbackContext();
  RaiseEvent(GuiEventPageFocus, reinterpret_cast<VOID *>(static_cast<UINTN>(PageContext)));
}
