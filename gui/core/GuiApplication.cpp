// The application root singleton.
#include "gui/core/GuiApplication.h"

#include "gui/core/View.h"

static CGuiApplication *mApplication;

CGuiApplication *GetGuiApplication(VOID) {
  if (mApplication == nullptr) {
    // Born at 2; the singleton keeps one reference.
    mApplication = GuiDropCreatorReference(GuiNew<CGuiApplication>());
  }
  return mApplication;
}

CGuiApplication *FindGuiApplication(VOID) { return mApplication; }

CGuiApplication::~CGuiApplication() {
  if (View != nullptr) {
    View->SetHandler(nullptr);
    View = nullptr;
  }
  if (mApplication == this) {
    mApplication = nullptr;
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
  if (mApplication != nullptr) {
    mApplication->Destroy(1);
    mApplication = nullptr;
  }
}
