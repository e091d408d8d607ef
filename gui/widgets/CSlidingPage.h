// CSlidingPage (kind 2010): the root container of dialogs and pop-up pages (boot menu,
// change log, confirm page, password, file system, edit box, date and time). A page
// container whose arrow keys and Tab always go round the page's items: past the last comes
// the first and the other way round, once round at most (a page whose only focusable item
// has the focus keeps it). Messages other than navigation and child focus-in stop here;
// keys, the callback timer (one per page, however often the properties are applied) and
// the other properties are the page container's. It keeps the page container's type tag.
#ifndef GUI_WIDGETS_CSLIDING_PAGE_H
#define GUI_WIDGETS_CSLIDING_PAGE_H

#include "efi/Uefi.h"
#include "gui/widgets/CPageContainer.h"

class CSlidingPage : public CPageContainer {
 public:
  GUI_POOL_OBJECT

  explicit CSlidingPage(CView *Parent) : CPageContainer(Parent) {}

  VOID OnMessage(UINT32 Code) override;
};

#endif  // GUI_WIDGETS_CSLIDING_PAGE_H
