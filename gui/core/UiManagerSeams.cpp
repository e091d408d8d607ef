/*
 * Counts hot-key and page-show calls instead of acting on them, and keeps a floating panel that
 * mirrors a pointer component's place and pixels in a view. Hot-key handlers reached through the
 * table add to one shared counter array, which the reset clears with the other globals. A panel is
 * created under a desktop view, refreshed as often as needed, then destroyed through the caller's
 * pointer.
 */
#include "gui/core/UiManagerSeams.h"

#include "efi/Protocol/MousePointer.h"
#include "gui/core/View.h"
#include "setup_model/HelperLib.h"

UINT8 MainPagesRefreshFlag = 0;
UINTN SeamShowAdvancedPageAgainCalls = 0;

VOID ShowAdvancedPageAgain(VOID) { SeamShowAdvancedPageAgainCalls++; }

UINTN SeamHotKeyCalls[11] = {};

// A handler isn't told its row, so each row gets its own instantiation: SeamHotKey<6> adds to
// element 6.
template <UINTN Row>
static VOID SeamHotKey(VOID *Container, VOID *Object, VOID *Data) {
  (void)Container;
  (void)Object;
  (void)Data;
  SeamHotKeyCalls[Row]++;
}

static VOID SeamHotKeyNothing(VOID *, VOID *, VOID *) {}

const HotKeyEntry HotKeyTable[] = {
    {{0x0D, 0, 0}, SeamHotKey<0>, 0},  // F3  OpenFavoritesHotkey
    {{0x11, 0, 0}, SeamHotKey<1>, 0},  // F7  ToggleModeHotkey
    {{0x12, 0, 0}, SeamHotKey<2>, 0},  // F8  OpenBootMenuHotkey
    {{0x16, 0, 0}, SeamHotKey<3>, 0},  // F12 CaptureScreenHotkey
    {{0x10, 0, 0}, SeamHotKey<4>, 0},  // F6  OpenFanPageHotkey
    {{0x14, 0, 0}, SeamHotKey<5>, 0},  // F10 SaveHotkey
    {{0x0C, 0, 0}, SeamHotKey<6>, 1},  // F2  LoadPreviousHotkey
    {{0x0F, 0, 0}, SeamHotKey<7>, 1},  // F5  LoadDefaultsHotkey
    {{0x0B, 0, 0}, SeamHotKey<8>, 1},  // F1  HelpHotkey
    {{0x17, 0, 0}, SeamHotKey<9>, 0},  // Esc EscHotkey
    {{0x15, 0, 0}, SeamHotKeyNothing, 0},  // F11 nothing
};
const UINTN HotKeyTableCount = sizeof(HotKeyTable) / sizeof(HotKeyTable[0]);

SeamFloatingPanel *SeamCreateFloatingPanel(CView *Desktop, MOUSE_POINTER_PROTOCOL *Component) {
  if (Desktop == nullptr) {
    return nullptr;
  }
  SeamFloatingPanel *Panel = static_cast<SeamFloatingPanel *>(PoolAllocZeroed(sizeof(SeamFloatingPanel)));
  if (Panel == nullptr) {
    return nullptr;
  }
  Panel->View = CView::Create(Desktop);
  if (Panel->View == nullptr) {
    FreeAndNull(reinterpret_cast<VOID **>(&Panel));
    return nullptr;
  }
  // Both fields name one view, so teardown handles it once.
  Panel->ContentView = Panel->View;
  Panel->Component = Component;
  return Panel;
}

VOID SeamFloatingPanelRefresh(SeamFloatingPanel *Panel, BOOLEAN Fetch, const UINT32 *Pixels, UINTN Size) {
  (void)Fetch;
  if (Panel == nullptr || Panel->View == nullptr) {
    return;
  }
  INT32 X = 0, Y = 0;
  UINT32 W = 0, H = 0;
  // Without a component the view shrinks to 0 x 0 and the old picture stays.
  if (Panel->Component != nullptr) {
    Panel->Component->GetPosition(Panel->Component, 0, &X, &Y);
    Panel->Component->GetSize(Panel->Component, &W, &H);
  }
  Panel->View->SetX(X);
  Panel->View->SetY(Y);
  Panel->View->SetWidth(static_cast<INT32>(W));
  Panel->View->SetHeight(static_cast<INT32>(H));
  UINTN Needed = 0;
  // A 200 x 100 panel needs 80000 bytes; a shorter buffer leaves the picture as it was, though the
  // view has already moved.
  if (Pixels == nullptr || !SafeMulUintn(static_cast<UINTN>(W) * H, 4, &Needed) || Size < Needed || Needed == 0) {
    return;
  }
  UINT32 *Copy = static_cast<UINT32 *>(PoolAlloc(Needed));
  if (Copy == nullptr) {
    return;
  }
  CopyBytes(Copy, Pixels, Needed);
  // Freed only once the new copy exists, so a failed allocation keeps the old picture.
  FreeAndNull(reinterpret_cast<VOID **>(&Panel->Picture));
  Panel->Picture = Copy;
  Panel->PictureWidth = static_cast<INT32>(W);
  Panel->PictureHeight = static_cast<INT32>(H);
  Panel->View->RequestRedraw();
}

VOID SeamDestroyFloatingPanel(SeamFloatingPanel **Panel) {
  if (Panel == nullptr || *Panel == nullptr) {
    return;
  }
  FreeAndNull(reinterpret_cast<VOID **>(&(*Panel)->Picture));
  CView *View = (*Panel)->View;
  if (View != nullptr && View->GetParent() != nullptr) {
    // The parent holds the view's only reference from creation, so unless someone else took one,
    // removal also deletes the view.
    View->GetParent()->RemoveChild(View);
  }
  FreeAndNull(reinterpret_cast<VOID **>(Panel));
}

VOID UiManagerSeamsReset(VOID) {
  for (UINTN &Calls : SeamHotKeyCalls) {
    Calls = 0;
  }
  MainPagesRefreshFlag = 0;
  SeamShowAdvancedPageAgainCalls = 0;
}
