// CHorizontalListContainer (kind 2003): child widgets in one row that scrolls sideways, the
// tab and button strips of the setup pages. Left and Right (and Up and Down alike) move the
// focus to the previous or next focusable child, wrapping at the ends unless PropNoWrap is
// set, and scroll the row so that the newly focused child is fully visible; with
// PropActivateOnMove every move also activates the child it lands on.
#ifndef GUI_WIDGETS_CHORIZONTAL_LIST_CONTAINER_H
#define GUI_WIDGETS_CHORIZONTAL_LIST_CONTAINER_H

#include "efi/Uefi.h"
#include "gui/widgets/CWidgetBase.h"

class CScrollBar;
class CLinearLayout;

class CHorizontalListContainer : public CWidgetBase {
 public:
  GUI_POOL_OBJECT

  // Tagged GuiTagHorizontalListContainer; the scroll bar (both axes) in the content view,
  // the list view inside it sizing itself to its children, with a horizontal linear layout.
  explicit CHorizontalListContainer(CView *Parent);

  // Left/Up: the previous child; none and no wrap: MsgNavLeft climbs from this view and the
  // action is not handled. Right/Down: the next child; none and no wrap: not handled. Home
  // and End: the oldest and newest enabled element of the key listeners. Others: not
  // handled. Without a focused child yet, Right starts at the first child, Left at the last.
  BOOLEAN OnAction(ActionCode Action) override;
  VOID OnWidthChanged() override;
  VOID OnHeightChanged() override;
  // MsgNavLeft and MsgNavRight are performed as Left and Right; MsgChildFocusIn makes the
  // focused child the focus target; every other code climbs on.
  VOID OnMessage(UINT32 Code) override;
  // The base's properties, PropActivateOnMove and PropNoWrap (low byte), then the layout's
  // start offset and spacing (PropListStart, PropListSpacing, times GuiScaleX).
  VOID SetProperties(GuiProperty *List) override;
  CView *GetContentView() override { return ListView; }

  CScrollBar *ScrollBar;  // held by its view, a child of the content view
  CView *ListView;        // held by the scroll bar's view
  CLinearLayout *Layout;  // held by the list view
  UINT8 ActivateOnMove;
  UINT8 NoWrap;

 private:
  BOOLEAN Move(BOOLEAN Forward);
  BOOLEAN MoveToEnd(BOOLEAN Last);
  BOOLEAN FullyVisibleLeft(const CView *Child) const;
  BOOLEAN FullyVisibleRight(const CView *Child) const;
  INT32 Margin() const;
};

#endif  // GUI_WIDGETS_CHORIZONTAL_LIST_CONTAINER_H
