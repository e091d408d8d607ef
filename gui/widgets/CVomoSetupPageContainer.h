// CVomoSetupPageContainer (kind 2011): the frame of the advanced setup page. A page
// container whose Left and Right switch the tab strip it contains (its first child handled
// by a horizontal list) and which reports which setup page took the focus: when a focus-in
// arrives through a child page container, event 30 goes to the callback with the callback
// context of the deepest view of that page's focus-target chain as the detail pointer.
// Up, down and every other message stop here; keys are never handled here. Type tag
// "CVomoSetupPageContainer".
#ifndef GUI_WIDGETS_CVOMO_SETUP_PAGE_CONTAINER_H
#define GUI_WIDGETS_CVOMO_SETUP_PAGE_CONTAINER_H

#include "efi/Uefi.h"
#include "gui/widgets/CPageContainer.h"

class CVomoSetupPageContainer : public CPageContainer {
 public:
  GUI_POOL_OBJECT

  explicit CVomoSetupPageContainer(CView *Parent);

  BOOLEAN OnAction(ActionCode Action) override;
  VOID OnMessage(UINT32 Code) override;

  // The first child view whose handler is a horizontal list, or null.
  CView *FindTabStrip();
};

#endif  // GUI_WIDGETS_CVOMO_SETUP_PAGE_CONTAINER_H
