// The text application's string question: the prompt on the left, the current value right
// of the value column, edited in a text-entry popup.
#ifndef ENGINE_UI_POPUP_STRING_CONTROL_H
#define ENGINE_UI_POPUP_STRING_CONTROL_H

#include "efi/Uefi.h"
#include "engine_ui/EngineObject.h"

struct StringControl {
  ControlBase Control;
  CHAR16 *Text;          // the value as last read (MaxLength + 1 characters)
  CHAR16 *Previous;      // the value before the current edit
  UINT8 ValueColumn;     // columns from the control's left edge to the value
  UINT16 MaxLength;      // characters the question takes
  UINT16 ShownLength;    // characters of the value that fit right of the value column
  UINT8 RefreshCountdown;
};

extern ControlMethods StringControlTable;

// Create/Destroy follow the object convention (Destroy frees both texts). Initialize
// (control, SetupControl header of a string question): ControlBase's checks plus a string
// opcode; the value column from the layout, the maximum length from the opcode, the shown
// length limited to the width right of the value column. Draw: the prompt and the value
// read from the variable cache, cut with "..." (foreground 8 when read-only). HandleAction:
// timer actions count the refresh countdown down (consumed, the value read again, when it
// runs out); select (a key, or a click inside) runs EditStringControl; anything else is not
// consumed. SetFocus: SetFocusIfActive. GetHeight: 1.
EFI_STATUS StringControlCreate(VOID **Object);
EFI_STATUS StringControlDestroy(VOID *Object, BOOLEAN FreeObject);
EFI_STATUS StringControlInitialize(VOID *Object, VOID *Header);
EFI_STATUS StringControlDraw(VOID *Object);
EFI_STATUS StringControlHandleAction(VOID *Object, InputAction *Action);
EFI_STATUS StringControlGetHeight(VOID *Object, VOID *FrameLayout, UINT16 *Height);

// The Destroy of the controls whose first field after ControlBase is a pool text: the base
// part is destroyed, the text freed whatever the flag, the control itself with the flag.
EFI_STATUS DestroyTextBufferControl(VOID *Object, BOOLEAN FreeObject);

// Edits the value in a text-entry popup. EFI_SUCCESS when a new value was reported through
// the kind-2 callback data (and, for an interactive question, accepted by its driver);
// EFI_ABORTED when the popup was left, or the length was outside the question's minimum and
// maximum (MsgInvalidInputRange shows) or the driver refused it (the old value is written
// back); other errors when the popup could not be made.
EFI_STATUS EditStringControl(StringControl *Control);

#endif  // ENGINE_UI_POPUP_STRING_CONTROL_H
