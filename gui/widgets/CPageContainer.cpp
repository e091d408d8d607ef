/*
 * Moves the keyboard focus between child views and can slide in or fade out as a whole page. Keys
 * arrive in OnAction, which asks the focus lists and falls back to the owner's callback; messages
 * arrive in OnMessage, where NavigationMode decides whether a move is searched for here, dropped
 * or posted upwards. The transition methods share one animation and the NoTransitionRunning flag,
 * which is 0 while a page moves. A timer set by property raises a notify event through an embedded
 * callback object.
 */
#include "gui/widgets/CPageContainer.h"

#include "gui/core/FocusList.h"
#include "gui/core/GuiItemWidgets.h"
#include "gui/core/View.h"
#include "gui/widgets/GuiWidgetProperties.h"
#include "gui/widgets/WidgetNavigation.h"

VOID CPageTimerCallback::OnPeriodic() {
  if (Owner != nullptr) {
    Owner->OnCallbackTimer();
  }
}

CPageContainer::CPageContainer(CView *Parent)
    : CWidgetBase(Parent),
      FromX(0),
      FromY(0),
      ToX(0),
      ToY(0),
      CurrentX(0),
      CurrentY(0),
      HomeX(-1),
      HomeY(-1),
      NavigationMode(1),
      TimerId(0),
      FadeOut(0),
      HomeKnown(0),
      OfferingEnd(0) {
  TimerCallback.Owner = this;
  PageAnimation.Duration = PAGE_TRANSITION_MS;
  PageAnimation.Easing = EaseInCubic;
  PageAnimation.Target = this;
  PageAnimation.TargetId = PAGE_ANIMATION_ID;
  SetTypeTag(GuiTagPageContainer);
}

CPageContainer::~CPageContainer() {
  // A transition cut short by the page going away still ends: the item refreshes it held
  // resume.
  if (PageAnimation.Running) {
    // Cleared by hand and not through StopTransition, so the end handler does not touch the view
    // during destruction. A page that was not animating leaves the shared flag as it is.
    PageAnimation.Running = 0;
    NoTransitionRunning = 1;
  }
  StopTimer();
  TimerCallback.Owner = nullptr;
}

VOID CPageContainer::StopTimer() {
  // Only handles of callback timers are switched off; 0 and 0xFFFFFFFF name none. The
  // manager exists whenever it handed out a handle.
  if (TimerId >= UI_CALLBACK_TIMER_BASE && TimerId != UI_CALLBACK_TIMER_NONE) {
    CTimerManager *Timers = GetTimerManager();
    if (Timers != nullptr) {
      Timers->StopCallbackTimer(TimerId);
    }
  }
  TimerId = 0;
}

// --- Keys

VOID CPageContainer::OnTimer(UINT32 Argument) {
  (void)Argument;
  if (Callback != nullptr) {
    RaiseEvent(GuiEventNotify, nullptr);
  }
}

VOID CPageContainer::OnCallbackTimer() {
  if (Callback != nullptr) {
    RaiseEvent(GuiEventNotify, nullptr);
  }
}

BOOLEAN CPageContainer::OnAction(ActionCode Action) {
  CUiManager *Ui = FindUiManager();
  CView *Found = nullptr;
  switch (Action) {
    case ActionLeft:
    case ActionUp:
      // The second search runs only when the first finds nothing, which wraps the focus from the
      // oldest entry to the newest. When both fail, the key goes on to the callback below.
      if (FocusListsMoveFocus(FocusMoveOlder, &Found) || FocusListsMoveFocus(FocusMoveNewest, &Found)) {
        MoveFocusTo(Found);
        return TRUE;
      }
      break;
    case ActionRight:
    case ActionDown:
    case ActionTab:
      if (FocusListsMoveFocus(FocusMoveNewer, &Found) || FocusListsMoveFocus(FocusMoveOldest, &Found)) {
        MoveFocusTo(Found);
        return TRUE;
      }
      break;
    case ActionHome:
      if (Ui != nullptr) {
        Ui->FocusFirst();
      }
      return TRUE;
    case ActionEnd:
      if (OfferingEnd) {
        return FALSE;  // reached again through the offer below
      }
      if (FocusListsMoveFocus(FocusMoveNewestEnabled, &Found)) {
        // The calls below can run code that releases the page, and OfferingEnd is written after
        // them, so the object has to live until then.
        GuiHold<CPageContainer> Self(this);
        GuiHold<CView> Element(Found);  // a focus-in callback may take it out of the tree
        MoveFocusTo(Found);
        // The ancestors nearest first may act on End (a list scrolls to its end); a page
        // container among them that is already offering it takes nothing.
        OfferingEnd = 1;
        for (CView *Up = Found->GetParent(); Up != nullptr; Up = Up->GetParent()) {
          if (Up->OnAction(ActionEnd)) {
            break;
          }
        }
        OfferingEnd = 0;
        return TRUE;
      }
      break;
    default:
      break;
  }
  if (Callback == nullptr) {
    return FALSE;
  }
  GuiHold<CPageContainer> Self(this);  // the owner may rebuild the page
  // Starts at 0, so a callback that does not set it leaves the key unhandled.
  UINT8 Result = 0;
  INT32 Record[4] = {GuiEventKey, static_cast<INT32>(Action), 0, 0};
  Callback(Context, Record, &Result);
  return Result != 0;
}

// --- Navigation

VOID CPageContainer::TakeChildFocus(BOOLEAN UpdateHighlight) {
  CView *Own = GetView();
  // The container records the view that last took the focus, then puts itself in LastFocusedView
  // before the message goes up. The container above therefore records this one in turn, and the
  // targets form a chain from the outside down to the focused element.
  Own->SetFocusTarget(LastFocusedView != Own ? LastFocusedView : nullptr);
  LastFocusedView = Own;
  Own->PostMessageUp(MsgChildFocusIn);
  if (UpdateHighlight && GetView() != nullptr) {
    Own->UpdateHighlight();
  }
}

VOID CPageContainer::Navigate(UINT32 Code, BOOLEAN Forward) {
  CView *Own = GetView();
  // The search starts at the current target and does not wrap. At the edge the mode decides: in
  // mode 1, Right on the last child is posted upwards, unless the nearest ancestor with a handler
  // is the desktop; then there is nowhere further to go and the search wraps here.
  CView *Found = FindFocusableAround(Own, Own->GetFocusTarget(), Forward, FALSE);
  if (Found == nullptr) {
    CView *Desktop = GuiDesktopView();
    BOOLEAN Wraps = NavigationMode == 0 || NavigationMode == 3 || NavigationMode == 4 || NavigationMode == 5 ||
                    (Desktop != nullptr && NearestHandlerAncestor(Own) == Desktop);
    if (Wraps) {
      Found = FindFocusableAround(Own, nullptr, Forward, TRUE);  // one round, then dropped
    } else if (NavigationMode == 1) {
      Own->PostMessageUp(Code);
      return;
    } else {
      return;  // mode 6 stops at the edge
    }
  }
  MoveFocusTo(Found);
}

VOID CPageContainer::EndChildTransitions() {
  CView *Own = GetView();
  for (CView *Child = Own != nullptr ? Own->GetFirstChild() : nullptr; Child != nullptr;) {
    CView *Next = Child->GetNextSibling();
    CGuiObject *Handler = Child->GetHandler();
    if (Handler != nullptr && Handler->IsKindOf(GuiTagPageContainer)) {
      // Ends only transitions that are running, and only those of direct children; a page that was
      // fading out is hidden by it.
      static_cast<CPageContainer *>(GuiWidgetOf(Handler))->StopTransition();
    }
    Child = Next;
  }
}

static BOOLEAN IsNavigationMessage(UINT32 Code) {
  return Code == MsgNavLeft || Code == MsgNavRight || Code == MsgNavUp || Code == MsgNavDown || Code == MsgNavNext;
}

VOID CPageContainer::OnMessage(UINT32 Code) {
  CView *Own = GetView();
  if (Own == nullptr || Own == GuiDesktopView() || Own->GetParent() == nullptr) {
    return;
  }
  GuiHold<CPageContainer> Self(this);
  if (IsNavigationMessage(Code)) {
    // A page still fading out is shown and would be found by the search: the move ends the
    // pages' transitions first, so that it lands where it would once they had ended.
    EndChildTransitions();
  }
  BOOLEAN Up = Code == MsgNavUp;
  BOOLEAN Down = Code == MsgNavDown;
  // Settles Up and Down before the general handling. Mode 3 drops Up and passes Down on, mode 4
  // does the reverse, mode 5 passes both on and mode 6 drops both, so in these modes Navigate gets
  // only Left and Right.
  switch (NavigationMode) {
    case 3:
      if (Up) return;
      if (Down) { Own->PostMessageUp(Code); return; }
      break;
    case 4:
      if (Up) { Own->PostMessageUp(Code); return; }
      if (Down) return;
      break;
    case 5:
      if (Up || Down) { Own->PostMessageUp(Code); return; }
      break;
    case 6:
      if (Up || Down) return;
      break;
    case 7:
      Own->PostMessageUp(Code);
      return;
    default:
      break;
  }
  // Stands after the mode switch, so in mode 7 a refresh is passed on without a redraw of this
  // view.
  if (Code == MsgRefreshUp) {
    Own->RequestRedraw();
    Own->PostMessageUp(Code);
    return;
  }
  BOOLEAN Standard = NavigationMode == 0 || NavigationMode == 1 || (NavigationMode >= 3 && NavigationMode <= 6);
  if (Standard) {
    switch (Code) {
      case MsgNavLeft:
      case MsgNavUp:
        Navigate(Code, FALSE);
        return;
      case MsgNavRight:
      case MsgNavDown:
        Navigate(Code, TRUE);
        return;
      case MsgNavNext:
        Own->PostMessageUp(Code);
        return;
      case MsgChildFocusIn:
        TakeChildFocus(TRUE);
        return;
      default:
        return;
    }
  }
  // Mode 2 (and any mode outside the table): Left and Right without wrapping, Tab round.
  CView *Found = nullptr;
  switch (Code) {
    case MsgNavLeft:
    case MsgNavRight:
      Found = FindFocusableAround(Own, Own->GetFocusTarget(), Code == MsgNavRight, FALSE);
      if (Found == nullptr) {
        Own->PostMessageUp(Code);
      } else {
        MoveFocusTo(Found);
      }
      return;
    case MsgNavNext:
      MoveFocusTo(FindFocusableAround(Own, Own->GetFocusTarget(), TRUE, TRUE));
      return;
    case MsgChildFocusIn:
      TakeChildFocus(FALSE);
      return;
    default:
      return;
  }
}

// --- Properties

static VOID SetNavigationMode(CWidgetBase *Widget, UINT32, const GuiProperty *Node) {
  static_cast<CPageContainer *>(Widget)->NavigationMode = Node->Value[0];
}

static VOID SetTimerPeriod(CWidgetBase *Widget, UINT32, const GuiProperty *Node) {
  CPageContainer *Page = static_cast<CPageContainer *>(Widget);
  CTimerManager *Timers = GetTimerManager();
  if (Timers == nullptr) {
    return;
  }
  // One timer per container: a list applied again replaces it instead of adding a second.
  if (Page->TimerId >= UI_CALLBACK_TIMER_BASE && Page->TimerId != UI_CALLBACK_TIMER_NONE) {
    Timers->StopCallbackTimer(Page->TimerId);
  }
  // The timer is given the address of a member of the page, so it must be stopped before the page
  // is destroyed; the handle kept here is what StopTimer needs for that.
  Page->TimerId = Timers->AddCallbackTimer(&Page->TimerCallback, Node->Value[0], Page);
}

static VOID SetClipContent(CWidgetBase *Widget, UINT32, const GuiProperty *Node) {
  // The property can switch clipping on but not off: 0 leaves both views as they are.
  if (Node->Value[0] == 0) {
    return;
  }
  if (Widget->ContentView != nullptr) {
    Widget->ContentView->SetClipChildren(1);
  }
  if (Widget->GetView() != nullptr) {
    Widget->GetView()->SetClipChildren(1);
  }
}

static const GuiPropertyRow PageRows[] = {
    // FirstId              LastId                Size  Setter
    {PropNavigationMode,    PropNavigationMode,   1,    SetNavigationMode},
    {PropTimerPeriod,       PropTimerPeriod,      1,    SetTimerPeriod},
    {PropClipContent,       PropClipContent,      1,    SetClipContent},
};

VOID CPageContainer::SetProperties(GuiProperty *List) {
  CWidgetBase::SetProperties(List);
  ApplyGuiPropertyRows(this, List, PageRows, sizeof(PageRows) / sizeof(PageRows[0]));
}

// --- Transitions

VOID CPageContainer::StartTransition() {
  CView *Own = GetView();
  if (Own == nullptr) {
    return;
  }
  PageAnimation.Stop();
  CurrentX = Own->GetX();
  CurrentY = Own->GetY();
  // The resting position is taken from the view once, at the first transition. Later starts reuse
  // it, because a view caught in the middle of a slide would otherwise make that point its new
  // home.
  if (!HomeKnown) {
    HomeX = CurrentX;
    HomeY = CurrentY;
    HomeKnown = 1;
  } else {
    CurrentX = HomeX;
    CurrentY = HomeY;
  }
  // The slide begins one page width to the right of home: with home at 0 and a width of 800 it
  // runs from 800 to 0, and a progress of 0.25 puts the view at 600.
  FromX = HomeX + Own->GetWidth();
  FromY = HomeY;
  ToX = HomeX;
  ToY = HomeY;
  if (FadeOut) {
    Own->SetVisible(1);
  }
  PageAnimation.Start();
  NoTransitionRunning = 0;
}

VOID CPageContainer::StopTransition() {
  if (!PageAnimation.Running) {
    return;
  }
  PageAnimation.Stop();
  // Called directly so that a stopped transition finishes in the same state as a completed one: at
  // its target or hidden, with the flag set again.
  OnAnimationEnd(PAGE_ANIMATION_ID);
}

VOID CPageContainer::OnAnimationStep(UINT32 Id, double Progress) {
  if (Id != PAGE_ANIMATION_ID) {
    CWidgetBase::OnAnimationStep(Id, Progress);
    return;
  }
  CView *Own = GetView();
  if (Own == nullptr) {
    return;
  }
  if (FadeOut) {
    // Alpha falls from 255 to 0 and is cut to a whole number: a progress of 0.5 gives 127. A
    // fading page does not move.
    Own->SetAlpha(static_cast<UINT8>((1.0 - Progress) * 255));
    return;
  }
  Own->SetX(static_cast<INT32>(FromX + (ToX - FromX) * Progress));
  Own->SetY(static_cast<INT32>(FromY + (ToY - FromY) * Progress));
}

VOID CPageContainer::OnAnimationEnd(UINT32 Id) {
  if (Id != PAGE_ANIMATION_ID) {
    return;
  }
  CView *Own = GetView();
  if (Own != nullptr) {
    if (FadeOut) {
      // Full alpha is restored as the page is hidden, so that it is opaque when shown again.
      // FadeOut holds for one transition only and has to be set anew before the next fade.
      Own->SetAlpha(255);
      Own->SetVisible(0);
      FadeOut = 0;
    } else {
      Own->SetX(ToX);
      Own->SetY(ToY);
    }
  }
  // Set even when the view is gone, since the flag would otherwise stay at 0 after the transition.
  NoTransitionRunning = 1;
}
