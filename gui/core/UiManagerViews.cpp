// What the UI manager asks of the views: timer delivery and the update-list flush.
#include "gui/core/GuiObject.h"
#include "gui/core/UiManager.h"
#include "gui/core/UiManager_private.h"
#include "gui/core/View.h"

VOID UiTickView(CView *View, INT32 Argument) {
  if (View != nullptr) {
    View->Tick(static_cast<UINT32>(Argument));
  }
}

VOID CUpdateList::Flush() {
  while (Pending) {
    Pending = 0;
    CUpdateNode *Node = Head;
    while (Node != nullptr) {
      if (!Node->Dirty) {
        Node = Node->Next;
        continue;
      }
      Node->Dirty = 0;
      // The update may release this node or unlink others: hold it, and read its
      // successor only afterwards.
      Node->AddReference();
      Node->Update();
      CUpdateNode *Next = Node->Next;
      Node->Release();
      Node = Next;
    }
  }
}
