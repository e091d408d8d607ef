// The focus list: the views that can take the keyboard focus, in registration order (the
// oldest entry is the first in focus order), which one has the focus, focus moves with
// focus-in and focus-out notifications, and the routing of every action code to the
// focused view and then up its ancestors. The pointer dispatcher creates one
// (CreateGuiFocusList) and registers it as a key listener of the UI manager.
//
// Elements are found by identity of the view pointer and are not reference counted; a view
// that is destroyed leaves every focus list (FocusListsForgetView, called by ~CView).
#ifndef GUI_CORE_FOCUS_LIST_H
#define GUI_CORE_FOCUS_LIST_H

#include "efi/Uefi.h"
#include "gui/core/GuiObject.h"
#include "gui/core/UiManager.h"

class CView;

// Runs (MoveRun, InsertRun, RemoveRun) hold at most this many elements; longer ones are
// refused.
#define FOCUS_RUN_MAX 20

struct FocusEntry {
  UINT8 Enabled;
  CView *Element;
  FocusEntry *Newer;  // registered after this one
  FocusEntry *Older;  // registered before this one
};

// MoveFocus kinds.
enum : UINT8 {
  FocusMoveOlder = 1,         // from the focused entry toward older ones, the first enabled
  FocusMoveNewer = 2,         // from the focused entry toward newer ones, the first enabled
  FocusMoveOldest = 3,        // the oldest entry, enabled or not
  FocusMoveNewest = 4,        // the newest entry, enabled or not
  FocusMoveNewestEnabled = 5,
  FocusMoveOldestEnabled = 6,
  FocusMoveFocused = 7,
};

class CFocusList : public CKeyListener {
 public:
  GUI_POOL_OBJECT

  CFocusList();
  virtual ~CFocusList();

  // Routes an action: to the focused element (or, when it redirects keys, the element
  // registered right after it), then up the focused element's ancestors until one consumes
  // it; with nothing focused, to the compositor's current page view. Unconsumed: dropped.
  VOID OnKey(ActionCode Action) override;
  virtual VOID Reserved1() {}
  // A registered element: its enabled flag is updated and its entry returned. Otherwise a
  // new entry becomes the newest. Null for a null element or without memory.
  FocusEntry *RegisterElement(CView *Element, BOOLEAN Enabled);
  VOID Register(CView *Element, BOOLEAN Enabled) override { (void)RegisterElement(Element, Enabled); }
  // SetFocus on the oldest enabled entry's element; nothing when none is enabled.
  VOID FocusFirst() override;
  // Puts the entries of the given registered elements into the array's order, as one run at
  // the place of the first of them in focus order. Nothing when the list is empty, Count is
  // 0 or above FOCUS_RUN_MAX, or an element is not registered or given twice.
  VOID MoveRun(CView *const *Elements, UINT32 Count);
  // New enabled entries for the elements, in order, right after the anchor's entry.
  // Nothing when Count is 0 or above FOCUS_RUN_MAX or the anchor is null or not registered.
  VOID InsertRun(CView *Anchor, CView *const *Elements, UINT32 Count);
  // Removes the entries of the registered elements of the array (normally the run right
  // after the anchor's entry); a focused one leaves the list without focus (no focus-out).
  // Nothing when Count is 0, the anchor is null or not registered, or the array's last
  // element is not registered.
  VOID RemoveRun(CView *Anchor, CView *const *Elements, UINT32 Count);
  // Focus-out on the focused element unless the UI manager's quit flag is set; then every
  // entry is freed and nothing has the focus.
  VOID Clear() override;
  // The focused entry when it is enabled; otherwise FocusFirst and the entry focused then.
  FocusEntry *GetFocusedOrDefault();
  // Nothing for a null, unregistered or disabled element. Otherwise focus-out on the focused
  // element (also when it is this one), then this element's entry is focused and focus-in.
  VOID SetFocus(CView *Element) override;
  // When the element is focused: focus-out and no focus; otherwise nothing.
  VOID DropFocus(CView *Element);
  // Writes the element found for the kind to *Out (untouched when nothing is found) and
  // answers whether one was; the focus does not change.
  BOOLEAN MoveFocus(UINT8 Kind, CView **Out);

  CView *FocusedView() override;
  FocusEntry *Find(CView *Element) const;
  // Frees the element's entries without notifying it (the view is going away).
  VOID ForgetView(CView *Element);

  FocusEntry *Newest;
  FocusEntry *Oldest;
  FocusEntry *Focused;
  INT32 SlotIndex;  // its key-listener entry in the UI manager, -1 when none
  CFocusList *NextList;  // the live focus lists, for FocusListsForgetView
};

// The focus list of the pointer dispatcher (null without memory), and its destruction.
CKeyListener *CreateGuiFocusList(VOID);
VOID DestroyGuiFocusList(CKeyListener **List);

// Every live focus list forgets the view.
VOID FocusListsForgetView(CView *View);

// Forgets the live-list registry (the lists belong to their creators).
VOID FocusListResetGlobals(VOID);

#endif  // GUI_CORE_FOCUS_LIST_H
