// What the vertical and horizontal list containers share: their scroll bar, the layout
// values of their properties, the walk over the list view's children and the bookkeeping of
// the focused child.
#ifndef GUI_WIDGETS_LIST_CONTAINER_PRIVATE_H
#define GUI_WIDGETS_LIST_CONTAINER_PRIVATE_H

#include "efi/Uefi.h"

class CView;
class CScrollBar;
class CLinearLayout;
class CWidgetBase;

// A scroll bar in Viewport, the creator's reference dropped; null without memory.
CScrollBar *CreateListScrollBar(CView *Viewport, INT32 Direction);
// The list view in Bar's view, attached to Bar, with a new linear layout along the axis (start
// offset and spacing 0) that the list view holds in *Layout. A column's height follows its
// rows (its width is set from outside); a row sizes itself to its children. Null without
// memory; *Layout stays null when the layout could not be made.
CView *CreateListView(CScrollBar *Bar, BOOLEAN Vertical, CLinearLayout **Layout);
// The layout's start offset and spacing from PropListStart and PropListSpacing, times
// GuiScaleX (truncated); then the list view is laid out again.
VOID ApplyListLayoutValues(const CWidgetBase *Widget, CLinearLayout *Layout, CView *List);
// Whether List is among the view's ancestors.
BOOLEAN ListIsBelow(const CView *View, const CView *List);
// The children of List, counted once: the walks over them take at most this many steps.
UINT32 ListChildCount(const CView *List);
CView *ListFirstVisibleChild(const CView *List);
CView *ListLastVisibleChild(const CView *List);
// The UI manager's SetFocus (every key listener).
VOID ListSetFocus(CView *View);
// MsgChildFocusIn: the focused descendant becomes Own's focus target, Own becomes
// LastFocusedView, the message climbs on and the highlight follows the focus targets.
VOID ListTakeChildFocus(CView *Own);
// MsgRelayout: when Own's parent has a layout, it is applied again and the message climbs
// on; Own is redrawn in every case.
VOID ListRelayoutUp(CView *Own);

#endif  // GUI_WIDGETS_LIST_CONTAINER_PRIVATE_H
