// The application root singleton.
#include "gui/core/GuiApplication.h"

#include "gui/core/View.h"

// The unit's state, cleared by GuiApplicationResetGlobals.
struct GuiApplicationState {
  CGuiApplication *Root;  // the singleton
};
static GuiApplicationState mGuiApplication;

CGuiApplication *GetGuiApplication(VOID) {
  if (mGuiApplication.Root == nullptr) {
    // Born at 2; the singleton keeps one reference.
    mGuiApplication.Root = GuiDropCreatorReference(GuiNew<CGuiApplication>());
  }
  return mGuiApplication.Root;
}

CGuiApplication *FindGuiApplication(VOID) { return mGuiApplication.Root; }

CGuiApplication::~CGuiApplication() {
  // The desktop view sits in the tree that the screen root's release takes down, so its handler is
  // cleared first and no view is left pointing at this object.
  if (View != nullptr) {
    View->SetHandler(nullptr);
    View = nullptr;
  }
  // Cleared before the tree is released: code that runs during the release gets null from
  // FindGuiApplication instead of a half-destroyed object.
  if (mGuiApplication.Root == this) {
    mGuiApplication.Root = nullptr;
  }
  CView *Root = ScreenRoot;
  ScreenRoot = nullptr;
  PointerCursor = nullptr;
  Tooltip = nullptr;
  if (Root != nullptr) {
    Root->Release();
  }
}

VOID GuiApplicationResetGlobals(VOID) {
  if (mGuiApplication.Root != nullptr) {
    mGuiApplication.Root->Destroy(1);
  }
  mGuiApplication = GuiApplicationState();
}
