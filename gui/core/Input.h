// Keyboard and pointer input of the graphical setup: the pointer device wrapper, the
// pointer dispatcher (hit testing, capture, hover, clicks) and the graphical hot-key
// dispatch. The key and pointer polls themselves are CUiManager members (UiManager.h).
#ifndef GUI_CORE_INPUT_H
#define GUI_CORE_INPUT_H

#include "efi/Uefi.h"
#include "efi/Protocol/PointerDevice.h"
#include "engine_ui/EngineObject.h"
#include "setup_model/InputTypes.h"
#include "gui/core/UiManager.h"

// The wrapper of the platform's pointer device component.
class CPointerDevice {
 public:
  // Calls Refresh, reads the position into the last x and y and the state code.
  CPointerDevice(POINTER_DEVICE_PROTOCOL *Protocol, UINT32 ScreenWidth, UINT32 ScreenHeight);
  virtual ~CPointerDevice() {}

  // EFI_SUCCESS with a report, EFI_NOT_READY when nothing changed (a wheel notch always
  // counts as a change), all ones without a protocol.
  virtual EFI_STATUS GetState(UiPointerReport *Report);
  VOID EndOfPass();

  POINTER_DEVICE_PROTOCOL *Protocol;
  UINT32 LastCode;
  UINT32 LastX;
  UINT32 LastY;
  UINT32 ScreenWidth;
  UINT32 ScreenHeight;
};

// Creates the UI manager's pointer device wrapper (replacing an earlier one); FALSE when
// the pool is exhausted.
BOOLEAN CreateUiPointerDevice(POINTER_DEVICE_PROTOCOL *Protocol, UINT32 ScreenWidth, UINT32 ScreenHeight);

// The on-screen input panel (the platform's MousePointerProtocol component).
// HookMousePointerDriver hands the component a substitute pointer (which reports only while
// the pointer is strictly inside the panel and the panel is not dragged; zeros and
// EFI_NOT_READY otherwise) and a substitute graphics output whose Blt lands in the GUI's
// panel view, clipped to the panel and to the caller's rows (Delta honoured), then makes
// the panel. EFI_SUCCESS, the LocateProtocol status, or EFI_NOT_FOUND when the panel could
// not be made (the component is stopped and forgotten then).
EFI_STATUS HookMousePointerDriver(VOID);
// Stops the component, takes the substitutes back and frees the panel.
VOID UnhookMousePointerDriver(VOID);
// Toggles the panel (hooking first); the hook's status.
EFI_STATUS ShowMousePointer(VOID);
VOID ShowMousePointerLayer(VOID);
VOID HideMousePointerLayer(VOID);
// An edit box was clicked: hooks the panel and gives the component the entry mode (1
// decimal, 3 text or hexadecimal; 0 leaves the mode). A panel the user opened with its own
// toggle comes to the front and stays the user's; otherwise the panel is shown when hidden,
// comes to the front and counts as opened by an edit box, so that HideMousePointerLayer
// hides it again. The hook's status.
EFI_STATUS OpenMousePointerLayerForEdit(UINT32 Mode);
// TRUE while the panel is shown and the primary pointer button is held inside it.
BOOLEAN IsMousePointerLayerPressed(VOID);
// TRUE when the panel is shown and (x, y) lies strictly inside it (the component then gets
// the substitute pointer, otherwise null).
BOOLEAN IsPointerOverMouseLayer(INT32 X, INT32 Y);
VOID InputOverlayForgetView(CView *View);
VOID InputOverlayResetGlobals(VOID);

// Runs the handler of every hot-key row whose scan code and character equal the key's and
// whose shift state matches (MatchKeyShiftState), with three zero arguments; every row is
// examined. The result is always FALSE.
BOOLEAN DispatchGuiHotkeyIn(const HotKeyEntry *Table, UINTN Count, const KeyStroke *Key);
// The same over the hot-key table the setup pages registered (GuiSetHotKeyTable,
// gui/core/GuiRegistry.h); nothing without one.
BOOLEAN DispatchGuiHotkey(const KeyStroke *Key);

// The pointer dispatcher: the first pointer listener. It hit-tests the current root view
// and calls the pointer operations of the views; it owns the focus list it registers as a
// key listener. Coordinates handed to a view are relative to that view's screen position;
// the view under the pointer is passed along as the target.

#define POINTER_ROOT_STACK_DEPTH 16
#define POINTER_CLICK_SLOP 20

class CPointerDispatcher final : public CPointerListener {
 public:
  VOID OnPointerMove(INT32 X, INT32 Y, UINT32 Flags) override;
  VOID OnPrimaryDown(INT32 X, INT32 Y, UINT32 Flags) override;
  VOID OnPrimaryUp(INT32 X, INT32 Y, UINT32 Flags) override;
  VOID OnSecondaryDown(INT32 X, INT32 Y, UINT32 Flags) override;
  VOID OnSecondaryUp(INT32 X, INT32 Y, UINT32 Flags) override;
  VOID OnTertiaryPress(INT32 X, INT32 Y, UINT32 Flags) override;
  VOID OnPointerReserved80(INT32 X, INT32 Y, UINT32 Flags) override;
  VOID OnPointerReserved81(INT32 X, INT32 Y, UINT32 Flags) override;
  VOID OnPointerReserved82(INT32 X, INT32 Y, UINT32 Flags) override;
  VOID ResetHover() override;

  // The root stack: PushRoot keeps the current root and makes View the root; PopRoot
  // restores the one kept (FALSE when the stack is full or empty).
  BOOLEAN PushRoot(CView *View);
  BOOLEAN PopRoot();
  // A view that is being destroyed is forgotten as root, capture and hover.
  VOID ForgetView(CView *View);

  CView *RootStack[POINTER_ROOT_STACK_DEPTH];
  UINT32 RootDepth;
  CView *Root;
  CView *Captured;
  INT32 ListenerIndex;
  CView *Hovered;
  INT32 PressX;
  INT32 PressY;
  CKeyListener *FocusList;
};

// The singleton, created on first use: it takes a pointer-listener entry, creates the
// focus list and registers it as a key listener.
CPointerDispatcher *GetPointerDispatcher(VOID);
// A view is going away: an existing dispatcher forgets it as root, capture and hover, the
// panel and the object timers forget it too.
VOID PointerDispatcherForgetView(CView *View);

VOID InputResetGlobals(VOID);

#endif  // GUI_CORE_INPUT_H
