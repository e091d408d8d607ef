// The widget as the GUI core sees it: the operations through which the item tree configures
// the widgets it has made (gui/core/GuiItemTree.h) and the codes those operations carry.
// The widget library (gui/widgets) derives its CWidgetBase from CGuiWidget and gives the
// operations their behaviour; the defaults here do nothing, so a handler object that is not
// a widget may still derive from it harmlessly.
//
// Every constructor of the widget factory (GuiSetWidgetFactory, gui/core/GuiRegistry.h)
// returns an object derived from CGuiWidget: the item tree treats what CreateGuiWidget makes
// as one (GuiWidgetOf).
#ifndef GUI_CORE_GUI_WIDGET_H
#define GUI_CORE_GUI_WIDGET_H

#include "efi/Uefi.h"
#include "gui/core/GuiObject.h"

class CView;
struct GuiProperty;

// GuiWidgetState.
enum : INT32 {
  GuiStateNormal = 0,      // visible, navigable, selectable
  GuiStateGrayed = 1,      // visible, not navigable, drawn with the disabled colours
  GuiStateSuppressed = 2,  // hidden
};

// GuiWidgetEvent: the first integer of the event record a widget gives its callback.
enum : INT32 {
  GuiEventChildFocus = 3,
  GuiEventActivate = 9,
  GuiEventPopupClosed = 13,
  GuiEventNotify = 23,
  GuiEventFocusIn = 26,
  GuiEventFocusOut = 27,
  GuiEventPointerEnter = 28,
  GuiEventPointerLeave = 29,
  GuiEventPageFocus = 30,
  GuiEventEditChanged = 31,
  GuiEventLabelClick = 32,
  // A key (ActionCode) that no widget on the way consumed, offered to the owner: the second
  // integer of the event record is the action code, the detail points at a result byte
  // (0 on entry) that the callback sets to 1 when it consumed the key. A separate code, so
  // that Enter (9), Esc (13) or action 23 never read as activation, popup close or tick.
  GuiEventKey = 33,
};

// The event callback of a widget: Context is the widget's callback context (the bound
// item's data for the item tree), Event points at the event record (first integer the
// GuiWidgetEvent code), Detail is null unless the event says otherwise.
typedef VOID (*GuiWidgetCallback)(UINT64 Context, INT32 *Event, VOID *Detail);

class CGuiWidget : public CGuiObject {
 public:
  // Performs the widget's action.
  virtual VOID Activate() {}
  // Applies a property list (not owned: the item tree frees it).
  virtual VOID SetProperties(GuiProperty *List) { (void)List; }
  virtual VOID SetCallbackContext(UINT64 Context) { (void)Context; }
  virtual UINT64 GetCallbackContext() { return 0; }
  // GuiValueType of the value given next (gui/core/GuiItem.h).
  virtual VOID SetValueType(UINT32 Type) { (void)Type; }
  // GuiDataKind of the item data given next.
  virtual VOID SetDataKind(UINT32 Kind) { (void)Kind; }
  virtual VOID SetCallback(GuiWidgetCallback Callback) { (void)Callback; }
  // The bound value: a pool block of Size bytes in the form of the value type, or null.
  // The widget owns the block from now on (the previous one is freed).
  virtual VOID SetValueText(VOID *Block, UINT32 Size) {
    (void)Size;
    FreeAndNull(&Block);
  }
  virtual VOID SetState(INT32 State) { (void)State; }
  virtual INT32 GetState() { return GuiStateNormal; }
  // The item data (a pool block by the data kind); owned by the widget from now on.
  virtual VOID SetItemData(VOID *Block) { FreeAndNull(&Block); }
  virtual VOID SetFocusable(UINT8 Flag) { (void)Flag; }
  // Registers a focusable view with the key listeners (selectable when the state is normal).
  virtual VOID Refresh() {}
  // The view that receives child widgets; null when the widget holds none.
  virtual CView *GetContentView() { return nullptr; }
};

// What the factory made, as a widget (null stays null).
inline CGuiWidget *GuiWidgetOf(CGuiObject *Object) { return static_cast<CGuiWidget *>(Object); }

#endif  // GUI_CORE_GUI_WIDGET_H
