// The base of every object of the graphical front end that reacts to input or draws: the
// handler (CGuiObject) of one view node (CView, gui/core/View.h), and the two small
// reference-counted callback bases the views and widgets use: CUpdateNode (a deferred-update
// listener flushed once per main-loop pass) and CFunctor (a bound callback).
//
// Construction: GUI objects live in zero-filled boot-services pool and are built with
// GuiNew<T>(...). A CGuiObject is born with reference count 2 and its creator drops one at
// once (GuiDropCreatorReference); the remaining reference belongs to the view the object is
// attached to (CView::SetHandler), and destroying the view releases it. The counting rules,
// the holder and the protector around callbacks are in gui/core/RefCount.h.
#ifndef GUI_CORE_GUI_OBJECT_H
#define GUI_CORE_GUI_OBJECT_H

#include "efi/Uefi.h"
#include "gui/core/RefCount.h"
#include "setup_model/InputTypes.h"
#include "setup_model/HelperLib.h"

class CView;
struct GfxCanvas;

// ---------------------------------------------------------------------------
// Pool construction of GUI objects.

struct GuiPlacement {};
inline void *operator new(__SIZE_TYPE__, void *Where, GuiPlacement) noexcept { return Where; }
inline void operator delete(void *, void *, GuiPlacement) noexcept {}

// A zero-filled pool object constructed with the arguments; null when the pool is exhausted.
template <class T, class... Args>
T *GuiNew(Args... Arguments) {
  void *Memory = PoolAllocZeroed(sizeof(T));
  return Memory != nullptr ? new (Memory, GuiPlacement{}) T(Arguments...) : nullptr;
}

// Classes built with GuiNew that have a virtual destructor name this in their body so that
// their deleting destructor returns the storage to the pool.
#define GUI_POOL_OBJECT                                                         \
  static void operator delete(void *Memory) { FreeAndNull(&Memory); }            \
  static void operator delete(void *, void *, GuiPlacement) {}

// ---------------------------------------------------------------------------
// CGuiObject

// The type tags of the container classes that other code recognises (compared by identity:
// always pass these constants).
extern const CHAR16 GuiTagTreeNodeContainer[];        // "CTreeNodeContainer"
extern const CHAR16 GuiTagVerticalListContainer[];    // "CVerticalListContainer"
extern const CHAR16 GuiTagPageContainer[];            // "CPageContainer"
extern const CHAR16 GuiTagHorizontalListContainer[];  // "CHorizontalListContainer"
extern const CHAR16 GuiTagVomoSetupPageContainer[];   // "CVomoSetupPageContainer"

// Pointer operations take (X, Y, State, Target): X and Y relative to the top-left corner, on
// screen, of the view hit first (passed on unchanged while an event bubbles), State the
// pointer dispatcher's state word, Target the view under the pointer (for a leave, the view
// being left).
//
// The virtual operations follow the class's table order (39 entries, numbered from 0).
// Defaults marked "bubbles" call the matching operation of the parent view of this object's
// view (nothing when there is no view or no parent).
class CGuiObject {
 public:
  GUI_POOL_OBJECT

  CGuiObject();  // reference count 2, no tag, no view

  virtual CView *GetView();                                                     // 0
  // When no view is attached or View is not null: the object's view becomes View. With a
  // view attached and View null: drops the view's reference (the object may be deleted) and
  // keeps no use of the old view.
  virtual VOID AttachView(CView *View);                                         // 1
  // Paints the object's content into its view's cache canvas (the view's Render calls it);
  // nothing by default.
  virtual VOID Draw(GfxCanvas *Canvas);                                         // 2
  virtual VOID OnPointerReserved(INT32 X, INT32 Y, UINT32 State, CView *Target);  // 3: nothing
  virtual VOID OnPointerDown(INT32 X, INT32 Y, UINT32 State, CView *Target);      // 4: bubbles
  virtual VOID OnPointerUp(INT32 X, INT32 Y, UINT32 State, CView *Target);        // 5: bubbles
  virtual VOID OnPointerUpOutside(INT32 X, INT32 Y, UINT32 State, CView *Target); // 6: bubbles
  virtual VOID OnClick(INT32 X, INT32 Y, UINT32 State, CView *Target);            // 7: bubbles
  // Reserved8 to Reserved20: empty slots that keep the table order; nothing calls them.
  virtual VOID Reserved8();
  virtual VOID Reserved9();
  virtual VOID OnTertiaryPress(INT32 X, INT32 Y, UINT32 State, CView *Target);    // 10: bubbles
  virtual VOID Reserved11();
  virtual VOID Reserved12();
  virtual VOID Reserved13();
  virtual VOID OnPointerDrag(INT32 X, INT32 Y, UINT32 State, CView *Target);      // 14: nothing
  virtual VOID OnPointerOver(INT32 X, INT32 Y, UINT32 State, CView *Target);      // 15: bubbles
  virtual VOID OnPointerLeave(INT32 X, INT32 Y, UINT32 State, CView *Target);     // 16: bubbles
  virtual VOID Reserved17();
  virtual VOID Reserved18();
  virtual VOID Reserved19();
  virtual VOID Reserved20();
  // TRUE when the object consumed the action; FALSE (the default) offers it to the next one.
  virtual BOOLEAN OnAction(ActionCode Action);                                  // 21
  virtual VOID OnFocusIn();                                                     // 22
  virtual VOID OnFocusOut();
  virtual VOID OnXChanged();
  virtual VOID OnYChanged();
  virtual VOID OnWidthChanged();
  virtual VOID OnHeightChanged();
  virtual VOID OnTimer(UINT32 Argument);                                        // 28
  // HookA to HookD: operations the views forward unchanged (CView::HandlerHookA to D) for
  // widgets that give them a meaning; A and C return 0, B and D do nothing by default.
  virtual UINTN HookA();  // 0
  virtual VOID HookB();
  virtual UINTN HookC();  // 0
  virtual VOID HookD();
  virtual VOID OnMessage(UINT32 Code);                                          // 33
  virtual VOID OnHighlightChanged();
  // FALSE when the object has no tag; otherwise whether the stored tag pointer is Tag.
  virtual BOOLEAN IsKindOf(const CHAR16 *Tag);                                  // 35
  virtual ~CGuiObject();                                                        // 36
  virtual VOID SetTypeTag(const CHAR16 *Tag);
  virtual const CHAR16 *GetTypeTag();

  // The deleting destructor by flag: runs the destructors and, with bit 0 set, frees the
  // storage.
  VOID Destroy(UINT32 Flags);
  // Reference counting (gui/core/RefCount.h): a holder takes one with AddReference and
  // gives it back with Release, which deletes the object when the count reaches zero.
  VOID AddReference() { GuiRefAdd(&ReferenceCount); }
  VOID Release();

  const CHAR16 *TypeTag;
  CView *View;
  INT32 ReferenceCount;
};

// ---------------------------------------------------------------------------
// CUpdateNode: a deferred-update listener. A view notifies it (CView::AddListener with an
// event mask); MarkDirty only flags it, and the main loop's update-list flush
// (CUpdateList::Flush, gui/core/UiManager.h) calls Update once per flagging.
class CUpdateNode {
 public:
  GUI_POOL_OBJECT

  // Reference count 1; linked at the head of the update list.
  CUpdateNode();

  virtual VOID AddReference();
  // Count - 1; at zero the deleting destructor runs.
  virtual VOID Release();
  // Sets the node's dirty flag and the update list's pending flag; nothing else.
  virtual VOID MarkDirty();
  // Unlinks the node from the update list.
  virtual ~CUpdateNode();
  // The deferred work; empty in the base.
  virtual VOID Update();

  VOID *Spare;
  UINT8 Dirty;
  CUpdateNode *Prev;
  CUpdateNode *Next;
  INT32 ReferenceCount;
};

// ---------------------------------------------------------------------------
// CFunctor: a bound callback handed out by a widget; each subclass calls one member
// operation of its owner with Invoke's arguments.
class CFunctor {
 public:
  GUI_POOL_OBJECT

  explicit CFunctor(CGuiObject *Owner);  // reference count 1

  virtual VOID AddReference();
  // Count - 1; at zero the storage is freed directly, without a destructor call.
  virtual VOID Release();
  virtual VOID Invoke(UINT64 Argument1, UINT64 Argument2, UINT64 Argument3) = 0;

  CGuiObject *Owner;
  INT32 ReferenceCount;
};

#endif  // GUI_CORE_GUI_OBJECT_H
