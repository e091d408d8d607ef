// The engine objects' operations that the module entry, the engine teardown and the hook
// table call: the text-mode application (CurrentApplication and its destroy, exit-request
// and redraw operations) and the graphical control switch, declared in their own headers.
#ifndef ENGINE_UI_SEAMS_H
#define ENGINE_UI_SEAMS_H

#include "efi/Uefi.h"
#include "engine_ui/GraphicalOverrides.h"
#include "engine_ui/TextApplication.h"

// Returns the text application's globals, the value controls' digit buffers and the
// control method tables to their load-time state.
VOID EngineUiSeamsReset(VOID);

#endif  // ENGINE_UI_SEAMS_H
