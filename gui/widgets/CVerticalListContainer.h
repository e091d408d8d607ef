// CVerticalListContainer (kind 2002): the scrolling list of the setup front end, a column of
// child widgets stacked top to bottom inside a clipped viewport. The user drags or flicks it
// (through its scroll bar) and moves with the keys: Up and Down from row to row, scrolling
// the new row into view; Page Up and Page Down by a page; Home and End to the ends. A row
// that got the focus by other means is brought into view by MsgEnsureVisible.
//
// Three views: the container's own view (V), the viewport (the widget's content view, inset
// by the padding, holding the scroll bar's view at the same size) and the list view (the
// column, a child of the scroll bar's view; its y goes negative as the list scrolls down).
#ifndef GUI_WIDGETS_CVERTICAL_LIST_CONTAINER_H
#define GUI_WIDGETS_CVERTICAL_LIST_CONTAINER_H

#include "efi/Uefi.h"
#include "gui/widgets/CWidgetBase.h"

class CScrollBar;
class CLinearLayout;

// As End, but the last row only takes the highlight and becomes the list's focus target; the
// keyboard focus stays where it is (the favourites page sends it after appending an entry).
enum : ActionCode { ActionListRevealEnd = 25 };

class CVerticalListContainer : public CWidgetBase {
 public:
  GUI_POOL_OBJECT

  // Tagged GuiTagVerticalListContainer; the scroll bar in the content view, the list view
  // inside it (its height follows its rows, its width is set from outside) with a vertical
  // linear layout (start offset and spacing 0).
  explicit CVerticalListContainer(CView *Parent);

  // Up, Down, Page Up, Page Down, Home, End and ActionListRevealEnd; others are not handled.
  // No wrap-around: Up on the first row performs Home, Down on the last one End.
  BOOLEAN OnAction(ActionCode Action) override;
  VOID OnWidthChanged() override;
  VOID OnHeightChanged() override;
  // MsgRelayout, the navigation messages (performed as their actions), MsgEnsureVisible
  // (LastFocusedView, or else the focus target, scrolled into the viewport at once when it
  // is a row of this list) and MsgChildFocusIn (the focused child becomes the focus target);
  // MsgChildFocusOut is dropped; every other code climbs on.
  VOID OnMessage(UINT32 Code) override;
  // The base's properties, then the layout's start offset (PropListStart) and spacing
  // (PropListSpacing), both times GuiScaleX; the rows are laid out again.
  VOID SetProperties(GuiProperty *List) override;
  // The list view: child widgets are created in it.
  CView *GetContentView() override { return ListView; }

  CScrollBar *ScrollBar;   // held by its view, a child of the content view
  CView *ListView;         // held by the scroll bar's view
  CLinearLayout *Layout;   // held by the list view

 private:
  BOOLEAN MoveToRow(BOOLEAN Forward);
  BOOLEAN MoveToEnd(BOOLEAN Last, BOOLEAN TakeFocus);
  BOOLEAN PageDown();
  BOOLEAN PageUp();
  // After a page move: the first focusable row whose top lies strictly inside V.
  VOID FocusFirstRowInside();
  VOID EnsureVisible();
  BOOLEAN IsInList(const CView *View) const;
  INT32 MarginY() const;
  INT32 MarginX() const;
};

#endif  // GUI_WIDGETS_CVERTICAL_LIST_CONTAINER_H
