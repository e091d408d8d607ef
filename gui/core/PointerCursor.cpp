// The pointer cursor.
#include "gui/core/PointerCursor.h"

#include "efi/Guids.h"
#include "gui/core/View.h"

CGuiObject *CreatePointerCursor(CView *Parent) {
  CGuiObject *Cursor = GuiNew<CGuiObject>();
  if (Cursor == nullptr) {
    return nullptr;
  }
  CView *View = CView::Create(Parent);
  if (View == nullptr) {
    // Without a view there is nothing to take over the cursor, so it is destroyed here and the
    // caller gets null.
    Cursor->Destroy(1);
    return nullptr;
  }
  View->SetHandler(Cursor);
  // A view without a parent has no layout to tell about the new child.
  if (Parent != nullptr) {
    Parent->NotifyLayoutChildAdded(View);
  }
  View->SetWidth(POINTER_CURSOR_SIZE);
  View->SetHeight(POINTER_CURSOR_SIZE);
  View->SetImageById(&gGuiImagePackageGuid, ImageIdArrowCursor);
  View->SetImageVisible(1);
  return Cursor;
}
