// The graphical setup's variants of the date, time and numeric controls.
#include "engine_ui/GraphicalOverrides.h"

#include "engine_ui/ValueControls.h"

// Timer events go to RunValueRefresh with this control's own countdown, focused or not. Key and
// pointer events reach TimeKey only while the control has the focus. Whatever is left, null
// arguments included, returns EFI_UNSUPPORTED.
EFI_STATUS GraphicalTimeHandleAction(VOID *Object, InputAction *Action) {
  TimeControl *Self = static_cast<TimeControl *>(Object);
  if (Self == NULL || Action == NULL) {
    return EFI_UNSUPPORTED;
  }
  if (Action->Kind == InputKindTimer) {
    return RunValueRefresh(&Self->Control, &Self->RefreshCountdown);
  }
  if ((Action->Kind == InputKindKey || Action->Kind == InputKindPointer) && Self->Control.Focused) {
    return TimeKey(Self, Action, TRUE);
  }
  return EFI_UNSUPPORTED;
}

EFI_STATUS GraphicalDateHandleAction(VOID *Object, InputAction *Action) {
  DateControl *Self = static_cast<DateControl *>(Object);
  if (Self == NULL || Action == NULL) {
    return EFI_UNSUPPORTED;
  }
  if (Action->Kind == InputKindTimer) {
    return RunValueRefresh(&Self->Control, &Self->RefreshCountdown);
  }
  if ((Action->Kind == InputKindKey || Action->Kind == InputKindPointer) && Self->Control.Focused) {
    return DateKey(Self, Action, TRUE);
  }
  return EFI_UNSUPPORTED;
}

EFI_STATUS GraphicalNumericHandleAction(VOID *Object, InputAction *Action) {
  NumericControl *Self = static_cast<NumericControl *>(Object);
  if (Self == NULL || Action == NULL || Action->Kind != InputKindTimer) {
    return EFI_UNSUPPORTED;
  }
  // The base control sits inside Field here, while the date and time controls hold it directly.
  return RunValueRefresh(&Self->Field.Control, &Self->RefreshCountdown);
}

// The text-mode entries, kept at the first switch so that a reset can put them back.
struct SavedEntries {
  BOOLEAN Saved;
  EngineDrawFn DateDraw;
  EngineHandleActionFn DateHandleAction;
  EngineHandleActionFn TimeHandleAction;
  EngineHandleActionFn NumericHandleAction;
  EngineDrawFn NumericDraw;
};
static SavedEntries TextModeEntries;

VOID GraphicalOverridesReset(VOID) {
  // Without a saved set the entries are still zero from static storage, and copying them back
  // would put null pointers into the shared tables.
  if (!TextModeEntries.Saved) {
    return;
  }
  DateControlTable.Base.Draw = TextModeEntries.DateDraw;
  DateControlTable.Base.HandleAction = TextModeEntries.DateHandleAction;
  TimeControlTable.Base.HandleAction = TextModeEntries.TimeHandleAction;
  NumericControlTable.Base.HandleAction = TextModeEntries.NumericHandleAction;
  NumericControlTable.Base.Draw = TextModeEntries.NumericDraw;
  // Clearing the flag makes a second reset do nothing and lets the next install save the tables
  // afresh.
  TextModeEntries.Saved = FALSE;
}

VOID InstallGraphicalControlMethods(VOID) {
  // The tables are saved only on the first install. On a repeated one they already hold the
  // graphical handlers, and saving those would lose the text-mode entries for good.
  if (!TextModeEntries.Saved) {
    TextModeEntries.DateDraw = DateControlTable.Base.Draw;
    TextModeEntries.DateHandleAction = DateControlTable.Base.HandleAction;
    TextModeEntries.TimeHandleAction = TimeControlTable.Base.HandleAction;
    TextModeEntries.NumericHandleAction = NumericControlTable.Base.HandleAction;
    TextModeEntries.NumericDraw = NumericControlTable.Base.Draw;
    TextModeEntries.Saved = TRUE;
  }
  // TimeControlTable keeps its Draw entry, so SavedEntries has no field for it. An entry newly
  // replaced here needs a field there and a line in the reset.
  DateControlTable.Base.Draw = UnsupportedDraw;
  DateControlTable.Base.HandleAction = GraphicalDateHandleAction;
  TimeControlTable.Base.HandleAction = GraphicalTimeHandleAction;
  NumericControlTable.Base.HandleAction = GraphicalNumericHandleAction;
  NumericControlTable.Base.Draw = UnsupportedDraw;
}
