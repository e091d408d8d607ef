// The graphical setup's one flow of control: the UI manager with its main and modal loops,
// the listener tables through which input, focus, compositing and animation are driven, the
// periodic objects and the timer manager built on them, and the deferred-update list.
//
// The loops never block: input is polled, and all timing comes from the time-stamp counter
// (gui/core/TimeBase.h). Nothing here creates a UEFI event.
#ifndef GUI_CORE_UI_MANAGER_H
#define GUI_CORE_UI_MANAGER_H

#include "efi/Uefi.h"
#include "efi/Protocol/KeyCodeInput.h"
#include "efi/Protocol/SimpleTextIn.h"
#include "setup_model/InputTypes.h"

class CView;
class CGuiObject;
class CUpdateNode;
class CPointerDevice;

// Events of the loop listeners (CUiManager::Broadcast).
enum : UINT32 {
  GuiLoopRepaint = 1,    // repaint everything (compositor)
  GuiLoopFlush = 2,      // flush the dirty rectangles (compositor)
  GuiLoopAnimation = 3,  // animation tick (animation scheduler)
};

// An object told about loop events (its first operation).
class CLoopListener {
 public:
  virtual VOID OnLoopEvent(UINT32 Type, UINT32 Argument) = 0;
};

// An object called once per elapsed period (periodic entries) or per timer expiry
// (callback timers of the timer manager): its first operation.
class CPeriodicObject {
 public:
  virtual VOID OnPeriodic() = 0;
};

// The key-listener interface: the focus list (gui/core/FocusList.h) implements it. The UI
// manager hands every action to OnKey and forwards the focus requests.
class CKeyListener {
 public:
  virtual VOID OnKey(ActionCode Action) = 0;
  virtual VOID Register(CView *Element, BOOLEAN Enabled) = 0;
  virtual VOID FocusFirst() = 0;
  virtual VOID Clear() = 0;
  virtual VOID SetFocus(CView *Element) = 0;
  virtual CView *FocusedView() = 0;  // the focused element, or null
};

// The pointer-listener interface, in screen coordinates; flags is 0 from the UI manager.
class CPointerListener {
 public:
  virtual VOID OnPointerMove(INT32 X, INT32 Y, UINT32 Flags) = 0;
  virtual VOID OnPrimaryDown(INT32 X, INT32 Y, UINT32 Flags) = 0;
  virtual VOID OnPrimaryUp(INT32 X, INT32 Y, UINT32 Flags) = 0;
  virtual VOID OnSecondaryDown(INT32 X, INT32 Y, UINT32 Flags) = 0;
  virtual VOID OnSecondaryUp(INT32 X, INT32 Y, UINT32 Flags) = 0;
  virtual VOID OnTertiaryPress(INT32 X, INT32 Y, UINT32 Flags) = 0;
  virtual VOID OnPointerReserved80(INT32 X, INT32 Y, UINT32 Flags) = 0;
  virtual VOID OnPointerReserved81(INT32 X, INT32 Y, UINT32 Flags) = 0;
  virtual VOID OnPointerReserved82(INT32 X, INT32 Y, UINT32 Flags) = 0;
  virtual VOID ResetHover() = 0;
};

// A pointer listener that only follows moves (the trackers of gui/core/Motion.h).
class CPointerMoveListener : public CPointerListener {
 public:
  VOID OnPrimaryDown(INT32, INT32, UINT32) override {}
  VOID OnPrimaryUp(INT32, INT32, UINT32) override {}
  VOID OnSecondaryDown(INT32, INT32, UINT32) override {}
  VOID OnSecondaryUp(INT32, INT32, UINT32) override {}
  VOID OnTertiaryPress(INT32, INT32, UINT32) override {}
  VOID OnPointerReserved80(INT32, INT32, UINT32) override {}
  VOID OnPointerReserved81(INT32, INT32, UINT32) override {}
  VOID OnPointerReserved82(INT32, INT32, UINT32) override {}
  VOID ResetHover() override {}
};

#define UI_KEY_LISTENERS       5
#define UI_POINTER_LISTENERS   5
#define UI_PERIODIC_ENTRIES    20
#define UI_LOOP_LISTENERS      10
// A periodic entry that missed more periods than this (a long pause) is called this many
// times in one pass and then resynchronised to the current time.
#define UI_PERIODIC_CATCH_UP_LIMIT 5

// Every table entry may name the GUI object that registered it (its owner, or null): the
// owner is held (CGuiObject::AddReference) while the entry's callback runs, and the owner's
// destruction clears every entry it owns (UiForgetOwner), so that a destroyed object is
// never called again.
struct UiPeriodicEntry {
  CPeriodicObject *Object;
  INT32 PeriodMs;
  UINT64 LastRunMs;
  CGuiObject *Owner;
};

struct UiLoopListenerEntry {
  CLoopListener *Object;
  UINT32 EventType;
  UINT32 Argument;
  CGuiObject *Owner;
};

// Why a modal loop ended (CUiManager::RunModalLoop).
enum GuiModalEnd : UINT32 {
  GuiModalEndQuit = 0,      // the dialog set ModalQuit
  GuiModalEndExitFlag = 1,  // ModalLoopExitFlag was 1 (progress dialog, flash utility)
  GuiModalEndDone = 2,      // a choice set ModalDone (list dialogs)
};

// The pointer report of one poll (CPointerDevice::GetState).
struct UiPointerReport {
  INT32 X;
  INT32 Y;
  UINT8 Primary;
  UINT8 Secondary;
  UINT8 Tertiary;
  UINT8 WheelUp;
  UINT8 WheelDown;
};

class CUiManager {
 public:
  UINT8 Quit;       // the main loop ends after the pass in which it is set
  UINT8 ModalQuit;  // the innermost modal loop ends after the pass in which it is set
  EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *TextInputEx;  // used only without the key-code input
  KEY_CODE_INPUT_PROTOCOL *KeyCodeInput;
  EFI_KEY_DATA KeyData;  // last record read from Simple Text Input Ex
  KeyStroke LastKey;     // the key record of the current pass
  UINT8 RepaintRequest;
  UINT8 FlushRequest;
  UINT8 AnimationRequest;
  INT32 PointerX;
  INT32 PointerY;
  UINT8 PrimaryHeld;
  UINT8 TertiaryHeld;
  UINT8 SecondaryHeld;
  CKeyListener *KeyListeners[UI_KEY_LISTENERS];
  CPointerListener *PointerListeners[UI_POINTER_LISTENERS];
  CGuiObject *KeyListenerOwners[UI_KEY_LISTENERS];
  CGuiObject *PointerListenerOwners[UI_POINTER_LISTENERS];
  UiPeriodicEntry Periodic[UI_PERIODIC_ENTRIES];
  UiLoopListenerEntry LoopListeners[UI_LOOP_LISTENERS];
  UiPointerReport Report;
  CPointerDevice *PointerDevice;  // set by the launch
  UINT32 ModalDepth;              // modal loops running
  UINT32 ModalDoneLeftAt;         // depth of the loop whose pass saw an inner loop end by ModalDone (0: none)

  // Loops. RunMainLoop clears Quit once and runs passes until a pass ends with it set.
  // RunModalLoop runs its own quit: it clears ModalQuit, runs until a pass ends with
  // ModalQuit set, ModalLoopExitFlag 1 or ModalDone set, and returns which one ended it
  // (the exit flag before ModalQuit before ModalDone when several are). On return it
  // restores the enclosing loop's ModalQuit and clears ModalLoopExitFlag, so ending an
  // inner dialog never ends an outer one; ModalDone is left for the dialog to read after
  // the loop (the dialog clears it before the loop). A ModalDone left by an inner loop is
  // not the enclosing loop's: at the end of the pass that ran the inner loop the enclosing
  // loop clears it before looking (a choice of the outer dialog in that same pass, after
  // the inner loop, is then not seen and is made again).
  VOID RunMainLoop();
  GuiModalEnd RunModalLoop();
  // One pass of each loop (tests step them).
  VOID MainLoopPass();
  VOID ModalLoopPass();

  // Listener tables. AddLoopListener returns the entry's index or -1 when all are used;
  // the Add... of the other tables the same. Remove... clears the entry holding the object.
  // Owner: the GUI object whose destruction removes the entry (null: the caller removes it).
  INT32 AddLoopListener(CLoopListener *Object, UINT32 EventType, UINT32 Argument, CGuiObject *Owner = nullptr);
  VOID RemoveLoopListener(CLoopListener *Object);
  VOID Broadcast(UINT32 EventType);
  INT32 AddKeyListener(CKeyListener *Listener, CGuiObject *Owner = nullptr);
  VOID RemoveKeyListener(CKeyListener *Listener);
  INT32 AddPointerListener(CPointerListener *Listener, CGuiObject *Owner = nullptr);
  VOID RemovePointerListener(CPointerListener *Listener);
  // A period of 1 ms or more; LastRunMs starts at now.
  INT32 AddPeriodic(CPeriodicObject *Object, INT32 PeriodMs, CGuiObject *Owner = nullptr);
  VOID RemovePeriodic(CPeriodicObject *Object);
  VOID RunPeriodicTimers();
  // Clears every loop listener, key listener, pointer listener and periodic entry the
  // owner registered.
  VOID ForgetOwner(const CGuiObject *Owner);

  // Focus requests forwarded to every key listener, in table order.
  VOID RegisterFocusable(CView *View, BOOLEAN Enabled);
  VOID FocusFirst();
  VOID ClearFocus();
  VOID SetFocus(CView *View);
  VOID ResetPointerHover();
  VOID CancelPointerCapture();

  // Input (gui/core/Input.cpp). PollKeyboard and PollPointer return 0 when something was
  // dispatched, -1 otherwise.
  INT32 PollKeyboard();
  VOID DispatchKey();
  INT32 PollPointer();
  VOID OnPrimaryHeld();
  VOID OnSecondaryHeld();
  VOID OnTertiaryHeld();
  VOID OnButtonsReleased();
};

// The singleton, created zero-filled on first use (null only when the pool is exhausted).
CUiManager *GetUiManager(VOID);
// The singleton when it exists, else null (for teardown paths, which must not create it).
CUiManager *FindUiManager(VOID);

// A global that the progress dialog and the flash utility set: a modal loop that sees 1 at
// the end of a pass ends (and clears it).
extern UINT8 ModalLoopExitFlag;
// Set to 1 when a choice ends a modal list dialog (the item event handler, the option list
// popup); the list dialog clears it before its loop and reads it after (1 = a choice was
// made). A modal loop that sees it set at the end of a pass ends, and leaves it set.
extern UINT8 ModalDone;
// 1 while a modal list or message dialog runs (the dialogs set and clear it): a choice in a
// list then ends the dialog's loop instead of reaching the item's callback.
extern UINT8 DialogSelectMode;
// The index chosen in a modal list dialog (the item event handler, the option list popup);
// the list dialog reads it after its loop.
extern UINT16 DialogSelectedIndex;

// The timer manager: turns the 100 ms periodic tick into object timers (CView::Tick on a
// view) and callback timers (the object's OnPeriodic). Counts are in 100 ms ticks.
#define UI_OBJECT_TIMERS   64
#define UI_CALLBACK_TIMERS 64
#define UI_TIMER_PERIOD_MS 100

struct UiObjectTimer {
  UINT8 Active;
  CView *Target;
  INT32 Reload;
  INT32 Countdown;
  INT32 Argument;
};

struct UiCallbackTimer {
  UINT8 Active;
  CPeriodicObject *Callback;
  INT32 Reload;
  INT32 Countdown;
  CGuiObject *Owner;  // held while the callback runs; its destruction stops the timer
};

#define UI_CALLBACK_TIMER_BASE 0x80000000U
#define UI_CALLBACK_TIMER_NONE 0xFFFFFFFFU

class CTimerManager final : public CPeriodicObject {
 public:
  VOID OnPeriodic() override;
  // 0x80000000 + index of the first inactive callback timer, or 0xFFFFFFFF when all are
  // active (or Ticks is below 1). Owner: the GUI object whose destruction stops the timer.
  UINT32 AddCallbackTimer(CPeriodicObject *Object, INT32 Ticks, CGuiObject *Owner = nullptr);
  // Stops the timer of a handle AddCallbackTimer returned (nothing for any other value).
  VOID StopCallbackTimer(UINT32 Handle);
  // Stops every callback timer of the owner.
  VOID ForgetOwner(const CGuiObject *Owner);

  UiObjectTimer ObjectTimers[UI_OBJECT_TIMERS];
  UiCallbackTimer CallbackTimers[UI_CALLBACK_TIMERS];
  INT32 PeriodicIndex;  // -1: no periodic entry was free, the manager never ticks
};

CTimerManager *GetTimerManager(VOID);
// Clears whatever the owner registered with the UI manager and the timer manager (the
// CGuiObject destructor calls it); nothing for the singletons that do not exist.
VOID UiForgetOwner(const CGuiObject *Owner);
// An object timer whose view goes away is deactivated (the view's destruction calls this
// through PointerDispatcherForgetView); nothing when no timer manager exists.
VOID TimerManagerForgetView(CView *View);

// The deferred-update list: CUpdateNode objects (gui/core/GuiObject.h) link themselves in
// at construction and set Pending when marked dirty.
struct CUpdateList {
  UINT8 Pending;
  CUpdateNode *Head;
  // While Pending is set: clears it and calls Update on every dirty node (clearing its
  // flag first); nodes marked meanwhile are handled by a further walk.
  VOID Flush();
};

CUpdateList *GetUpdateList(VOID);

// Frees the singletons above and returns their state to the load-time values.
VOID UiManagerResetGlobals(VOID);

#endif  // GUI_CORE_UI_MANAGER_H
