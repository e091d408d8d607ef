// The engine's confirmation, error and warning messages, described once as records that
// name a title string and a message string (the records, the fixed templates and
// ShowTemplateMessageBox are declared in setup_model/MessageBoxes.h). The text-mode message
// box shows them; the graphical front end reads the same two string ids to build its
// confirmation pages.
#ifndef ENGINE_UI_MESSAGE_TEMPLATES_H
#define ENGINE_UI_MESSAGE_TEMPLATES_H

#include "efi/Uefi.h"
#include "setup_model/MessageBoxes.h"

struct InputAction;

// The action source of the box functions while a box runs (null otherwise).
extern InputAction *BoxActionSource;

// The kind-3 callback that stores the selected button for RunMessageBox.
VOID MessageBoxResultCallback(VOID *Container, VOID *Box, VOID *Data);

// The modal loop of a message box: runs until a button is chosen and returns it.
UINT8 RunMessageBox(VOID *Box);

// Returns the module's state to its load-time values (frees a leftover action source).
VOID MessageTemplatesResetGlobals(VOID);

#endif  // ENGINE_UI_MESSAGE_TEMPLATES_H
