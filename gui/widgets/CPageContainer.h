// CPageContainer (kind 2001): holds the rows or sub-pages of a page as children of its own
// view. Its navigation mode decides how the arrow, Tab, Home and End keys move the focus
// among its children; it remembers through which child the focus entered (its view's focus
// target), slides into place or fades out over 400 ms when a page is switched, and can tick
// its owner periodically (event 23). Type tag "CPageContainer".
//
// Navigation modes (PropNavigationMode): up and down messages are filtered first -
//   0, 1, 2  both handled here       5  both passed up
//   3        up dropped, down up     6  both dropped
//   4        up passed up, down      7  every message passed up unchanged
//            dropped
// then modes 0, 3, 4 and 5 wrap round the children at the edges, mode 1 passes the message
// up at the edge, mode 6 drops it; any other mode (2) moves with Left and Right without
// wrapping (passing them up at the edge), cycles with Tab and drops up and down.
//
// A navigation message (arrows, Tab) first ends the transitions of the child page
// containers, so that a page still fading out is hidden before the search and a move made
// during a slide lands where it would have once the slide had ended.
//
// Keys the focus lists do not move (and every other action code) go to the callback as the
// key event (GuiEventKey, the action code as the record's second integer), never as an
// event code of their own number.
#ifndef GUI_WIDGETS_CPAGE_CONTAINER_H
#define GUI_WIDGETS_CPAGE_CONTAINER_H

#include "efi/Uefi.h"
#include "gui/core/Animation.h"
#include "gui/core/UiManager.h"
#include "gui/widgets/CWidgetBase.h"

class CPageContainer;

// The callback-timer interface: its one operation is the container's OnCallbackTimer.
class CPageTimerCallback : public CPeriodicObject {
 public:
  VOID OnPeriodic() override;
  CPageContainer *Owner;
};

// The page animation's target id (the widget base's scroll animation keeps id 0).
#define PAGE_ANIMATION_ID 1
#define PAGE_TRANSITION_MS 400

class CPageContainer : public CWidgetBase {
 public:
  GUI_POOL_OBJECT

  explicit CPageContainer(CView *Parent);
  // Stops the callback timer; the page animation leaves the scheduler with its record.
  ~CPageContainer() override;

  BOOLEAN OnAction(ActionCode Action) override;
  // An object timer of the view: event 23 without detail.
  VOID OnTimer(UINT32 Argument) override;
  VOID OnMessage(UINT32 Code) override;
  // Navigation mode (353), callback-timer period in 100 ms ticks (354; a second list
  // replaces the timer rather than adding one), clipping of the children (405).
  VOID SetProperties(GuiProperty *List) override;
  // The container's own view: child widgets are made directly in it.
  CView *GetContentView() override { return GetView(); }

  VOID OnAnimationStep(UINT32 Id, double Progress) override;
  VOID OnAnimationEnd(UINT32 Id) override;

  // Starts a page transition: a slide from one view width right of the home position to
  // it or, with FadeOut set, a fade to transparent that ends with the view hidden. The
  // first transition takes the view's position as home; a transition started while one
  // runs starts again from home, so every slide ends at the same place. NoTransitionRunning
  // (gui/core/GuiItemWidgets.h) is 0 while it runs.
  VOID StartTransition();
  // Ends a running transition where it would have ended (the slide at home; the fade with
  // the view hidden at full opacity), so that a page shown again is whole and in place.
  VOID StopTransition();
  // The callback-timer tick: event 23 without detail.
  VOID OnCallbackTimer();

  CPageTimerCallback TimerCallback;
  INT32 FromX, FromY;
  INT32 ToX, ToY;
  INT32 CurrentX, CurrentY;
  INT32 HomeX, HomeY;  // -1 until the first transition
  CAnimation PageAnimation;
  INT32 NavigationMode;
  UINT32 TimerId;  // 0: none; else what AddCallbackTimer returned (0xFFFFFFFF: none was free)
  UINT8 FadeOut;   // set by the owner before StartTransition

 protected:
  // The focus target's sibling search of a message (Left and Up backwards, Right and Down
  // forwards) with the edge rule of the mode.
  VOID Navigate(UINT32 Code, BOOLEAN Forward);
  // MsgChildFocusIn: the focus target is the view the focus entered through.
  VOID TakeChildFocus(BOOLEAN UpdateHighlight);
  VOID StopTimer();
  // Ends the running transitions of the child page containers (StopTransition on each).
  VOID EndChildTransitions();

 private:
  UINT8 HomeKnown;
  UINT8 OfferingEnd;  // while End is offered to the ancestors of the element it focused
};

#endif  // GUI_WIDGETS_CPAGE_CONTAINER_H
