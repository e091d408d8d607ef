// Helpers the text-mode controls share.
#ifndef ENGINE_UI_TEXT_CONTROLS_PRIVATE_H
#define ENGINE_UI_TEXT_CONTROLS_PRIVATE_H

#include "engine_ui/ValueControls.h"

// The refresh interval (in timer ticks) the control's flags give; 0: no refresh.
UINT8 RefreshCount(const ControlBase *Control);

// The value of digit C in Base (10 or 16; hex digits in either case); FALSE for any other
// character.
BOOLEAN DigitValue(CHAR16 C, UINT64 Base, UINT64 *Digit);

// Normal, focused or grayed attribute of a control for the condition.
UINT8 DrawAttribute(const ControlBase *Control, UINT8 Condition);
// Draws the control's prompt (a blank when it has none) in the columns left of ValueColumn.
VOID DrawControlPrompt(ControlBase *Control, UINT16 ValueColumn, UINT8 Attribute);

// The list popup's result callback: marks the popup finished; a non-null Data (the chosen
// index) records the selection made.
VOID OptionPopupResult(VOID *Container, VOID *Popup, VOID *Data);
// Destroys the control's open list popup and clears the popup state.
VOID CloseOptionPopup(OptionControl *Self);
// Creates the list popup initialised from the control's record into *Popup. EFI_UNSUPPORTED
// when the control has no options; on failure nothing is left allocated and *Popup is null.
EFI_STATUS CreateOptionPopup(OptionControl *Self, VOID **Popup);
// An option control's timer tick: when its refresh interval has run out and no popup is
// open, reloads its value.
EFI_STATUS OptionRefreshTick(OptionControl *Self);

#endif
