// CStandaloneOptionItem (kind 1013): an option row used on its own, outside any popup. It is
// as wide as its parent, draws the widget plate, records the focus like other widgets, and
// reports Enter or a click as event 9 (no detail) when the callback is set, the context is
// neither 0 nor -1 and the view is focusable. Tab is left to the containers.
#ifndef GUI_WIDGETS_CSTANDALONE_OPTION_ITEM_H
#define GUI_WIDGETS_CSTANDALONE_OPTION_ITEM_H

#include "efi/Uefi.h"
#include "gui/widgets/COptionItem.h"

class CStandaloneOptionItem : public COptionItem {
 public:
  GUI_POOL_OBJECT

  explicit CStandaloneOptionItem(CView *Parent);
  ~CStandaloneOptionItem() override;

  // 7 (Tab) is not handled; 9 (select) activates; others go to the widget base.
  BOOLEAN OnAction(ActionCode Action) override;
  VOID OnFocusIn() override;
};

#endif  // GUI_WIDGETS_CSTANDALONE_OPTION_ITEM_H
