// The GUI object base with its bubbling defaults, the deferred-update node and the functor.
#include "gui/core/GuiObject.h"

#include "gui/core/UiManager.h"
#include "gui/core/View.h"

const CHAR16 GuiTagTreeNodeContainer[] = u"CTreeNodeContainer";
const CHAR16 GuiTagVerticalListContainer[] = u"CVerticalListContainer";
const CHAR16 GuiTagPageContainer[] = u"CPageContainer";
const CHAR16 GuiTagHorizontalListContainer[] = u"CHorizontalListContainer";
const CHAR16 GuiTagVomoSetupPageContainer[] = u"CVomoSetupPageContainer";

// --- CGuiObject

CGuiObject::CGuiObject() : TypeTag(nullptr), View(nullptr), ReferenceCount(2) {}

CGuiObject::~CGuiObject() {
  // Whatever this object registered as owner is never called again.
  UiForgetOwner(this);
}

// Bit 0 alone decides. Destroy(1) goes through the virtual destructor and the class's own operator
// delete, so the pool gets the storage back; Destroy(0) runs the same destructors but leaves the
// memory to the caller.
VOID CGuiObject::Destroy(UINT32 Flags) {
  if ((Flags & 1) != 0) {
    delete this;
  } else {
    this->~CGuiObject();
  }
}

// A caller without another reference must not touch the object after this returns.
VOID CGuiObject::Release() {
  if (GuiRefDrop(&ReferenceCount)) {
    Destroy(1);
  }
}

CView *CGuiObject::GetView() { return View; }

// Attaching takes no reference here: it relies on the one left over from construction. The count
// starts at 2, the creator's drop makes it 1, and detaching with null makes it 0, which deletes
// the object. Replacing one view by another leaves the count alone.
VOID CGuiObject::AttachView(CView *NewView) {
  if (View == nullptr || NewView != nullptr) {
    View = NewView;
    return;
  }
  // The view lets go of its handler: its reference is dropped.
  View = nullptr;
  // Has to stay the last statement, since the object's members may be gone once it returns.
  Release();
}

VOID CGuiObject::Draw(GfxCanvas *Canvas) { (void)Canvas; }

// A default that bubbles offers the event to the parent view of the object's view.
static VOID Bubble(CGuiObject *Object, ViewPointerEvent Event, INT32 X, INT32 Y, UINT32 State, CView *Target) {
  // Climbs a single level. A parent whose handler keeps the default climbs again from there, so an
  // override that does not call the base version ends the climb.
  CView *Parent = Object->View != nullptr ? Object->View->GetParent() : nullptr;
  if (Parent != nullptr) {
    Parent->DispatchPointer(Event, X, Y, State, Target);
  }
}

VOID CGuiObject::OnPointerReserved(INT32, INT32, UINT32, CView *) {}

VOID CGuiObject::OnPointerDown(INT32 X, INT32 Y, UINT32 State, CView *Target) {
  Bubble(this, ViewPointerDown, X, Y, State, Target);
}

VOID CGuiObject::OnPointerUp(INT32 X, INT32 Y, UINT32 State, CView *Target) {
  Bubble(this, ViewPointerUp, X, Y, State, Target);
}

VOID CGuiObject::OnPointerUpOutside(INT32 X, INT32 Y, UINT32 State, CView *Target) {
  Bubble(this, ViewPointerUpOutside, X, Y, State, Target);
}

VOID CGuiObject::OnClick(INT32 X, INT32 Y, UINT32 State, CView *Target) {
  Bubble(this, ViewPointerClick, X, Y, State, Target);
}

VOID CGuiObject::Reserved8() {}
VOID CGuiObject::Reserved9() {}

VOID CGuiObject::OnTertiaryPress(INT32 X, INT32 Y, UINT32 State, CView *Target) {
  Bubble(this, ViewPointerTertiaryPress, X, Y, State, Target);
}

VOID CGuiObject::Reserved11() {}
VOID CGuiObject::Reserved12() {}
VOID CGuiObject::Reserved13() {}

// Unlike over and leave, a drag does not climb: parents hear nothing of it unless an override
// passes it on.
VOID CGuiObject::OnPointerDrag(INT32, INT32, UINT32, CView *) {}

VOID CGuiObject::OnPointerOver(INT32 X, INT32 Y, UINT32 State, CView *Target) {
  Bubble(this, ViewPointerOver, X, Y, State, Target);
}

VOID CGuiObject::OnPointerLeave(INT32 X, INT32 Y, UINT32 State, CView *Target) {
  Bubble(this, ViewPointerLeave, X, Y, State, Target);
}

VOID CGuiObject::Reserved17() {}
VOID CGuiObject::Reserved18() {}
VOID CGuiObject::Reserved19() {}
VOID CGuiObject::Reserved20() {}

BOOLEAN CGuiObject::OnAction(ActionCode) { return FALSE; }
VOID CGuiObject::OnFocusIn() {}
VOID CGuiObject::OnFocusOut() {}
VOID CGuiObject::OnXChanged() {}
VOID CGuiObject::OnYChanged() {}
VOID CGuiObject::OnWidthChanged() {}
VOID CGuiObject::OnHeightChanged() {}
VOID CGuiObject::OnTimer(UINT32) {}
UINTN CGuiObject::HookA() { return 0; }
VOID CGuiObject::HookB() {}
UINTN CGuiObject::HookC() { return 0; }
VOID CGuiObject::HookD() {}
VOID CGuiObject::OnMessage(UINT32) {}
VOID CGuiObject::OnHighlightChanged() {}

// Without the null test an untagged object would match a null Tag.
BOOLEAN CGuiObject::IsKindOf(const CHAR16 *Tag) { return TypeTag != nullptr && TypeTag == Tag; }

VOID CGuiObject::SetTypeTag(const CHAR16 *Tag) { TypeTag = Tag; }

const CHAR16 *CGuiObject::GetTypeTag() { return TypeTag; }

// --- CUpdateNode

CUpdateNode::CUpdateNode() : Spare(nullptr), Dirty(0), Prev(nullptr), Next(nullptr), ReferenceCount(1) {
  // With no update list yet, the node stays unlinked with both links null, and the destructor
  // copes with that.
  CUpdateList *List = GetUpdateList();
  if (List != nullptr) {
    Next = List->Head;
    if (List->Head != nullptr) {
      List->Head->Prev = this;
    }
    List->Head = this;
  }
}

CUpdateNode::~CUpdateNode() {
  // A null Prev means either the head or a node that was never linked; comparing with Head tells
  // them apart. With nodes A, B, C built in that order the list runs C, B, A, and deleting B joins
  // C to A.
  if (Prev != nullptr) {
    Prev->Next = Next;
  } else {
    CUpdateList *List = GetUpdateList();
    if (List != nullptr && List->Head == this) {
      List->Head = Next;
    }
  }
  if (Next != nullptr) {
    Next->Prev = Prev;
  }
  Prev = Next = nullptr;
}

VOID CUpdateNode::AddReference() { GuiRefAdd(&ReferenceCount); }

VOID CUpdateNode::Release() {
  if (GuiRefDrop(&ReferenceCount)) {
    // The virtual destructor unlinks the node before its storage is freed, so the list never keeps
    // a pointer to freed memory.
    delete this;
  }
}

// Marking a node several times before a flush still leaves a single flag set, so the requests
// merge.
VOID CUpdateNode::MarkDirty() {
  Dirty = 1;
  CUpdateList *List = GetUpdateList();
  if (List != nullptr) {
    List->Pending = 1;
  }
}

VOID CUpdateNode::Update() {}

// --- CFunctor

CFunctor::CFunctor(CGuiObject *OwnerObject) : Owner(OwnerObject), ReferenceCount(1) {}

VOID CFunctor::AddReference() { GuiRefAdd(&ReferenceCount); }

// Owner is a plain pointer on which no reference is held, so dropping the functor leaves the
// owner's count unchanged. A subclass member that needs a destructor would not get one here.
VOID CFunctor::Release() {
  if (GuiRefDrop(&ReferenceCount)) {
    // Freed without a destructor call: functors own nothing.
    VOID *Memory = this;
    // The helper needs the address of a pointer variable, which this cannot supply, hence the
    // local copy.
    FreeAndNull(&Memory);
  }
}
