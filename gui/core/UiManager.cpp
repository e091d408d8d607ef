/*
 * Runs the polling loops of the graphical setup and calls the objects registered in fixed-size
 * tables. A pass serves pending loop requests, then input, then periodic entries, and flushes the
 * deferred updates near its end so that they cover what the pass changed. Modal loops nest inside
 * a callback of an outer pass and share the quit and choice flags with it, so RunModalLoop saves
 * and sorts out those flags. The timer manager is itself a periodic entry, so its countdowns
 * advance only while some loop is running passes. The singletons sit in one static structure, are
 * created on first request and are freed together by UiManagerResetGlobals.
 */
#include "gui/core/UiManager.h"

#include "efi/Guids.h"
#include "efi/Protocol/PointerDevice.h"
#include "gui/core/GuiItemLists.h"
#include "gui/core/GuiObject.h"
#include "gui/core/Input.h"
#include "gui/core/TimeBase.h"
#include "gui/core/GuiRegistry.h"
#include "gui/core/UiManager_private.h"
#include "setup_model/DynamicPackage.h"

UINT8 ModalLoopExitFlag = 0;
UINT8 ModalDone = 0;
UINT8 DialogSelectMode = 0;
UINT16 DialogSelectedIndex = 0;

// The unit's state, cleared by UiManagerResetGlobals.
struct UiManagerState {
  CUiManager *Manager;
  CTimerManager *Timers;
  // Allocated as plain zeroed pool memory, unlike the two managers, and therefore freed with
  // FreeAndNull.
  CUpdateList *Updates;
};
static UiManagerState mUiManager;

// --- Construction

VOID UiLocateKeyInput(CUiManager *Manager) {
  // The platform's key-code input on the console input, else Simple Text Input Ex.
  VOID *Interface = nullptr;
  if (LocateConsoleInProtocol(&gKeyCodeInputProtocolGuid, &Interface) == EFI_SUCCESS) {
    Manager->KeyCodeInput = static_cast<KEY_CODE_INPUT_PROTOCOL *>(Interface);
    return;
  }
  // Cleared so that nothing from the failed first lookup can carry over into the second.
  Interface = nullptr;
  if (LocateConsoleInProtocol(&gEfiSimpleTextInputExProtocolGuid, &Interface) == EFI_SUCCESS) {
    Manager->TextInputEx = static_cast<EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *>(Interface);
  }
}

CUiManager *GetUiManager(VOID) {
  if (mUiManager.Manager != nullptr) {
    return mUiManager.Manager;
  }
  // A failed allocation leaves the pointer null, so the next call tries again. The key input is
  // looked up only here, once per manager.
  mUiManager.Manager = UiPoolNew<CUiManager>();
  if (mUiManager.Manager == nullptr) {
    return nullptr;
  }
  UiLocateKeyInput(mUiManager.Manager);
  return mUiManager.Manager;
}

CUiManager *FindUiManager(VOID) { return mUiManager.Manager; }

// --- Loops

static VOID RunLoopRequests(CUiManager *M) {
  // Each flag is cleared before its broadcast, so a request made by a listener during it is kept.
  // The order matters too: a flush requested while repainting is served in this pass, while a
  // repaint requested by the animation tick waits for the next one.
  if (M->RepaintRequest) {
    M->RepaintRequest = 0;
    M->Broadcast(GuiLoopRepaint);
  }
  if (M->FlushRequest) {
    M->FlushRequest = 0;
    M->Broadcast(GuiLoopFlush);
  }
  if (M->AnimationRequest) {
    M->AnimationRequest = 0;
    M->Broadcast(GuiLoopAnimation);
  }
}

VOID CUiManager::MainLoopPass() {
  RunLoopRequests(this);
  PollKeyboard();
  PollPointer();
  RunPeriodicTimers();
  if (MainPagesRefreshFlag) {
    GuiShowPageAgain();
    MainPagesRefreshFlag = 0;
  }
  // Form packages that other drivers changed are applied here, between passes, and only
  // while no driver callback runs (it stays queued otherwise).
  ApplyPackageNotifications();
  GuiApplyDynamicPages();
  // Flushed after input, timers and page changes, so that nodes they marked dirty are updated in
  // the same pass.
  CUpdateList *List = GetUpdateList();
  if (List != nullptr) {
    List->Flush();
  }
  if (PointerDevice != nullptr) {
    PointerDevice->EndOfPass();
  }
}

// Page refreshes, package notifications, dynamic pages and the pointer device's EndOfPass are left
// out: they wait until the main loop gets to them.
VOID CUiManager::ModalLoopPass() {
  RunLoopRequests(this);
  PollKeyboard();
  PollPointer();
  RunPeriodicTimers();
  CUpdateList *List = GetUpdateList();
  if (List != nullptr) {
    List->Flush();
  }
  // The flag itself stays set here, because RunModalLoop still reads it to tell this ending from a
  // plain ModalQuit.
  if (ModalLoopExitFlag == 1) {
    ModalQuit = 1;
  }
}

VOID CUiManager::RunMainLoop() {
  // A Quit set before the call is discarded, and at least one pass runs.
  Quit = 0;
  do {
    MainLoopPass();
  } while (!Quit);
}

GuiModalEnd CUiManager::RunModalLoop() {
  // All nested loops share the one ModalQuit field, so the outer loop's value is kept here and put
  // back on return.
  UINT8 Enclosing = ModalQuit;
  ModalQuit = 0;
  UINT32 Depth = ++ModalDepth;
  GuiModalEnd Reason;
  for (;;) {
    ModalLoopPass();  // turns an exit flag of 1 into ModalQuit
    // Example: a dialog at depth 1 opens another at depth 2. The inner loop ends by a choice,
    // lowers ModalDepth to 1 and records 1 in ModalDoneLeftAt. When the outer pass returns, 1
    // equals its own Depth and both values are cleared.
    if (ModalDoneLeftAt == Depth) {
      // A loop run from this pass ended by a choice and left ModalDone for its dialog,
      // which has read it by now: it is not a choice in this loop's dialog.
      ModalDoneLeftAt = 0;
      ModalDone = 0;
    }
    if (ModalQuit) {
      // The exit flag has to be tested first: the pass has already turned it into ModalQuit, so
      // both are set in that case.
      Reason = ModalLoopExitFlag == 1 ? GuiModalEndExitFlag : GuiModalEndQuit;
      break;
    }
    if (ModalDone) {
      Reason = GuiModalEndDone;
      break;
    }
  }
  ModalDepth--;
  ModalQuit = Enclosing;
  ModalLoopExitFlag = 0;
  // The enclosing loop (depth 0: none) does not take the ModalDone left here as its own.
  ModalDoneLeftAt = Reason == GuiModalEndDone ? ModalDepth : 0;
  return Reason;
}

// --- Listener tables

INT32 CUiManager::AddLoopListener(CLoopListener *Object, UINT32 EventType, UINT32 Argument, CGuiObject *Owner) {
  if (Object == nullptr) {
    return -1;
  }
  for (INT32 Index = 0; Index < UI_LOOP_LISTENERS; Index++) {
    if (LoopListeners[Index].Object == nullptr) {
      LoopListeners[Index] = UiLoopListenerEntry{Object, EventType, Argument, Owner};
      return Index;
    }
  }
  return -1;
}

// The walk does not stop at the first match, since an object may hold several entries, for
// instance one per event type.
VOID CUiManager::RemoveLoopListener(CLoopListener *Object) {
  for (UiLoopListenerEntry &Entry : LoopListeners) {
    if (Object != nullptr && Entry.Object == Object) {
      Entry = UiLoopListenerEntry{};
    }
  }
}

VOID CUiManager::Broadcast(UINT32 EventType) {
  for (UINT32 Index = 0; Index < UI_LOOP_LISTENERS; Index++) {
    // Works on a copy, because the callback may clear or reuse its own slot. A listener added
    // during the broadcast still gets this event if it lands in a later slot.
    UiLoopListenerEntry Entry = LoopListeners[Index];
    if (Entry.Object != nullptr && Entry.EventType == EventType) {
      GuiHold<CGuiObject> Protect(Entry.Owner);
      Entry.Object->OnLoopEvent(EventType, Entry.Argument);
    }
  }
}

INT32 CUiManager::AddKeyListener(CKeyListener *Listener, CGuiObject *Owner) {
  // A null listener fails the loop condition at once and gives -1.
  for (INT32 Index = 0; Listener != nullptr && Index < UI_KEY_LISTENERS; Index++) {
    if (KeyListeners[Index] == nullptr) {
      KeyListeners[Index] = Listener;
      KeyListenerOwners[Index] = Owner;
      return Index;
    }
  }
  return -1;
}

VOID CUiManager::RemoveKeyListener(CKeyListener *Listener) {
  for (UINTN Index = 0; Index < UI_KEY_LISTENERS; Index++) {
    if (Listener != nullptr && KeyListeners[Index] == Listener) {
      KeyListeners[Index] = nullptr;
      KeyListenerOwners[Index] = nullptr;
    }
  }
}

INT32 CUiManager::AddPointerListener(CPointerListener *Listener, CGuiObject *Owner) {
  for (INT32 Index = 0; Listener != nullptr && Index < UI_POINTER_LISTENERS; Index++) {
    if (PointerListeners[Index] == nullptr) {
      PointerListeners[Index] = Listener;
      PointerListenerOwners[Index] = Owner;
      return Index;
    }
  }
  return -1;
}

VOID CUiManager::RemovePointerListener(CPointerListener *Listener) {
  for (UINTN Index = 0; Index < UI_POINTER_LISTENERS; Index++) {
    if (Listener != nullptr && PointerListeners[Index] == Listener) {
      PointerListeners[Index] = nullptr;
      PointerListenerOwners[Index] = nullptr;
    }
  }
}

INT32 CUiManager::AddPeriodic(CPeriodicObject *Object, INT32 PeriodMs, CGuiObject *Owner) {
  // RunPeriodicTimers divides by the period, so zero and negative values are refused here.
  if (Object == nullptr || PeriodMs <= 0) {
    return -1;
  }
  for (INT32 Index = 0; Index < UI_PERIODIC_ENTRIES; Index++) {
    if (Periodic[Index].Object == nullptr) {
      Periodic[Index] = UiPeriodicEntry{Object, PeriodMs, GuiNowMs(), Owner};
      return Index;
    }
  }
  return -1;
}

VOID CUiManager::RemovePeriodic(CPeriodicObject *Object) {
  for (UiPeriodicEntry &Entry : Periodic) {
    if (Object != nullptr && Entry.Object == Object) {
      Entry = UiPeriodicEntry{};
    }
  }
}

VOID CUiManager::RunPeriodicTimers() {
  UINT32 Now = static_cast<UINT32>(GuiNowMs());
  for (UiPeriodicEntry &Entry : Periodic) {
    if (Entry.Object == nullptr || Entry.PeriodMs <= 0) {
      continue;
    }
    // The subtraction is done modulo 2^32, so a wrap of the 32-bit time does no harm: from
    // 0xFFFFFFF0 to 0x00000010 gives 32 ms.
    INT32 Elapsed = static_cast<INT32>(Now - static_cast<UINT32>(Entry.LastRunMs));
    if (Elapsed < 0) {
      Entry.LastRunMs = Now;  // the counter went back: start counting again
      continue;
    }
    if (Elapsed < Entry.PeriodMs) {
      continue;
    }
    // With a period of 100, 250 ms elapsed gives 2 calls and moves LastRunMs on by 200, leaving 50
    // ms to count towards the next. 730 ms gives 7 missed periods but only 5 calls, and LastRunMs
    // becomes Now - 30.
    INT32 Missed = Elapsed / Entry.PeriodMs;
    INT32 Calls = Missed > UI_PERIODIC_CATCH_UP_LIMIT ? UI_PERIODIC_CATCH_UP_LIMIT : Missed;
    CPeriodicObject *Object = Entry.Object;
    {
      GuiHold<CGuiObject> Protect(Entry.Owner);
      // The entry is checked again before each call, since the callback may remove it.
      for (INT32 Call = 0; Call < Calls && Entry.Object == Object; Call++) {
        Object->OnPeriodic();
      }
    }
    if (Entry.Object != Object) {
      continue;  // the object left its entry meanwhile
    }
    if (Missed > UI_PERIODIC_CATCH_UP_LIMIT) {
      // After a long pause the entry keeps its phase but does not replay every period.
      Entry.LastRunMs = Now - static_cast<UINT32>(Elapsed % Entry.PeriodMs);
    } else {
      Entry.LastRunMs += static_cast<UINT64>(Missed) * static_cast<UINT64>(Entry.PeriodMs);
    }
  }
}

VOID CUiManager::ForgetOwner(const CGuiObject *Owner) {
  // Entries registered without an owner hold null, so a null Owner would match and wipe all of
  // them.
  if (Owner == nullptr) {
    return;
  }
  for (UiLoopListenerEntry &Entry : LoopListeners) {
    if (Entry.Owner == Owner) {
      Entry = UiLoopListenerEntry{};
    }
  }
  for (UiPeriodicEntry &Entry : Periodic) {
    if (Entry.Owner == Owner) {
      Entry = UiPeriodicEntry{};
    }
  }
  for (UINTN Index = 0; Index < UI_KEY_LISTENERS; Index++) {
    if (KeyListenerOwners[Index] == Owner) {
      KeyListeners[Index] = nullptr;
      KeyListenerOwners[Index] = nullptr;
    }
  }
  for (UINTN Index = 0; Index < UI_POINTER_LISTENERS; Index++) {
    if (PointerListenerOwners[Index] == Owner) {
      PointerListeners[Index] = nullptr;
      PointerListenerOwners[Index] = nullptr;
    }
  }
}

VOID UiForgetOwner(const CGuiObject *Owner) {
  if (mUiManager.Manager != nullptr) {
    mUiManager.Manager->ForgetOwner(Owner);
  }
  if (mUiManager.Timers != nullptr) {
    mUiManager.Timers->ForgetOwner(Owner);
  }
}

// --- Focus and pointer requests

VOID CUiManager::RegisterFocusable(CView *View, BOOLEAN Enabled) {
  // Only the listeners present now learn of the view; one added later is not told of earlier
  // registrations.
  for (CKeyListener *Listener : KeyListeners) {
    if (Listener != nullptr) {
      Listener->Register(View, Enabled);
    }
  }
}

VOID CUiManager::FocusFirst() {
  for (CKeyListener *Listener : KeyListeners) {
    if (Listener != nullptr) {
      Listener->FocusFirst();
    }
  }
}

VOID CUiManager::ClearFocus() {
  for (CKeyListener *Listener : KeyListeners) {
    if (Listener != nullptr) {
      Listener->Clear();
    }
  }
}

VOID CUiManager::SetFocus(CView *View) {
  for (CKeyListener *Listener : KeyListeners) {
    if (Listener != nullptr) {
      Listener->SetFocus(View);
    }
  }
}

VOID CUiManager::ResetPointerHover() {
  for (CPointerListener *Listener : PointerListeners) {
    if (Listener != nullptr) {
      Listener->ResetHover();
    }
  }
}

// --- Timer manager

CTimerManager *GetTimerManager(VOID) {
  if (mUiManager.Timers != nullptr) {
    return mUiManager.Timers;
  }
  mUiManager.Timers = UiPoolNew<CTimerManager>();
  if (mUiManager.Timers == nullptr) {
    return nullptr;
  }
  CUiManager *Manager = GetUiManager();
  // Registered without an owner, so ForgetOwner does not remove it. If no entry is free, later
  // calls return the same manager and do not try again.
  mUiManager.Timers->PeriodicIndex =
      Manager != nullptr ? Manager->AddPeriodic(mUiManager.Timers, UI_TIMER_PERIOD_MS) : -1;
  return mUiManager.Timers;
}

VOID TimerManagerForgetView(CView *View) {
  if (mUiManager.Timers == nullptr || View == nullptr) {
    return;
  }
  // A view may be the target of several timers, so the whole table is walked.
  for (UiObjectTimer &Timer : mUiManager.Timers->ObjectTimers) {
    if (Timer.Target == View) {
      Timer = UiObjectTimer{};
    }
  }
}

UINT32 CTimerManager::AddCallbackTimer(CPeriodicObject *Object, INT32 Ticks, CGuiObject *Owner) {
  if (Object == nullptr || Ticks < 1) {
    return UI_CALLBACK_TIMER_NONE;
  }
  for (UINT32 Index = 0; Index < UI_CALLBACK_TIMERS; Index++) {
    UiCallbackTimer &Timer = CallbackTimers[Index];
    if (!Timer.Active) {
      // Reload and Countdown both start at Ticks, and the timer repeats until stopped: 5 ticks
      // means a call on every fifth tick, about 500 ms apart.
      Timer = UiCallbackTimer{1, Object, Ticks, Ticks, Owner};
      return UI_CALLBACK_TIMER_BASE + Index;
    }
  }
  return UI_CALLBACK_TIMER_NONE;
}

VOID CTimerManager::StopCallbackTimer(UINT32 Handle) {
  // The lower bound is tested first so that the unsigned subtraction cannot wrap.
  // UI_CALLBACK_TIMER_NONE leaves 0x7FFFFFFF, which is out of range and ignored. A handle names
  // only a slot (0x80000003 is slot 3), so it must not be used once its timer has stopped: the
  // slot may belong to another timer by then.
  if (Handle >= UI_CALLBACK_TIMER_BASE && Handle - UI_CALLBACK_TIMER_BASE < UI_CALLBACK_TIMERS) {
    CallbackTimers[Handle - UI_CALLBACK_TIMER_BASE] = UiCallbackTimer{};
  }
}

VOID CTimerManager::ForgetOwner(const CGuiObject *Owner) {
  for (UiCallbackTimer &Timer : CallbackTimers) {
    if (Owner != nullptr && Timer.Owner == Owner) {
      Timer = UiCallbackTimer{};
    }
  }
}

VOID CTimerManager::OnPeriodic() {
  for (UiObjectTimer &Timer : ObjectTimers) {
    if (Timer.Active && --Timer.Countdown <= 0) {
      Timer.Countdown = Timer.Reload;
      if (Timer.Target != nullptr) {
        UiTickView(Timer.Target, Timer.Argument);
      }
    }
  }
  for (UiCallbackTimer &Timer : CallbackTimers) {
    if (Timer.Active && --Timer.Countdown <= 0) {
      // Reloaded before the callback, so that a callback which stops or replaces this timer has
      // the last word.
      Timer.Countdown = Timer.Reload;
      if (Timer.Callback != nullptr) {
        GuiHold<CGuiObject> Protect(Timer.Owner);
        Timer.Callback->OnPeriodic();
      }
    }
  }
}

// --- Update list

CUpdateList *GetUpdateList(VOID) {
  if (mUiManager.Updates == nullptr) {
    mUiManager.Updates = static_cast<CUpdateList *>(PoolAllocZeroed(sizeof(CUpdateList)));
  }
  return mUiManager.Updates;
}

VOID UiManagerResetGlobals(VOID) {
  // The pointer device is reached only through the manager, so it has to go before the manager
  // does.
  if (mUiManager.Manager != nullptr && mUiManager.Manager->PointerDevice != nullptr) {
    UiPoolDelete(&mUiManager.Manager->PointerDevice);
  }
  UiPoolDelete(&mUiManager.Timers);
  UiPoolDelete(&mUiManager.Manager);
  // The nodes belong to their views; the list only forgets them.
  FreeAndNull(reinterpret_cast<VOID **>(&mUiManager.Updates));
  // With the pointers null again, the next Get call builds a fresh object.
  mUiManager = UiManagerState();
  ModalLoopExitFlag = 0;
  ModalDone = 0;
  DialogSelectMode = 0;
  DialogSelectedIndex = 0;
  GuiRegistryReset();
}
