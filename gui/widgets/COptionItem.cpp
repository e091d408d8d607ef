/*
 * A text label that acts as a clickable, focusable row and reports through a handler supplied by
 * its user. SetActivateHandler stores the functor with a number, and Activate passes that number
 * back, so one handler can serve many rows.
 */
#include "gui/widgets/COptionItem.h"

#include "gui/core/TextView.h"
#include "gui/core/View.h"

COptionItem::COptionItem(CView *Parent, INT32 Width) : CTextLabel(Parent), ActivateHandler(nullptr), ActivateArgument(0) {
  CView *Own = GetView();
  if (Own == nullptr) {
    return;
  }
  Own->SetX(0);
  Own->SetY(0);
  Own->SetWidth(Width);
  Own->SetHeight(0);
  if (ContentView != nullptr) {
    ContentView->SetAlignMarginX(0);
    ContentView->SetAlignMarginY(0);
  }
  if (Text != nullptr && Text->GetView() != nullptr) {
    Text->WordWrap = 0;
    Text->WidthReserve = 10;
    Text->GetView()->SetForegroundColor(0xFFFFFFFF);
  }
  Own->SetContentDirty(0);
  Own->SetHitTestable(1);
  Own->SetFocusable(1);
}

COptionItem::~COptionItem() {
  if (ActivateHandler != nullptr) {
    ActivateHandler->Release();
    ActivateHandler = nullptr;
  }
}

CFunctor *COptionItem::SetActivateHandler(CFunctor *Handler, INT32 Argument) {
  // The new reference is taken before the old one is released, so setting the same handler again
  // cannot destroy it in between.
  if (Handler != nullptr) {
    Handler->AddReference();
  }
  if (ActivateHandler != nullptr) {
    ActivateHandler->Release();
  }
  ActivateHandler = Handler;
  ActivateArgument = Argument;
  return Handler;
}

VOID COptionItem::Activate() {
  if (ActivateHandler == nullptr) {
    return;
  }
  // The report may rebuild the list: the row and its handler stay until the call is done.
  GuiHold<COptionItem> Self(this);
  // The argument is widened with its sign: -1 arrives as 0xFFFFFFFFFFFFFFFF, and casting back to
  // INT32 restores it.
  ActivateHandler->Invoke(static_cast<UINT64>(static_cast<INT64>(ActivateArgument)), 0, 0);
}

VOID COptionItem::OnClick(INT32 X, INT32 Y, UINT32 PointerState, CView *Target) {
  (void)X, (void)Y, (void)PointerState, (void)Target;
  Activate();
}

VOID COptionItem::OnFocusIn() {
  Focused = 1;
  UpdateAppearance();
}

VOID COptionItem::SetProperties(GuiProperty *List) {
  CTextLabel::SetProperties(List);
  CView *TextOwn = GetContentView();
  if (TextOwn == nullptr || GetView() == nullptr || GetView()->GetParent() == nullptr) {
    return;
  }
  TextOwn->SetAutoHeight(1);
  // The text takes the width of the row's parent, not the Width given to the constructor.
  TextOwn->SetWidth(GetView()->GetParent()->GetWidth());
}
