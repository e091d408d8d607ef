// What the engine objects call but is not built yet. Each stand-in says what it lacks and
// returns what its real version documents for the case it cannot handle.
#ifndef ENGINE_UI_STAND_INS_H
#define ENGINE_UI_STAND_INS_H

#include "efi/Uefi.h"
#include "engine_ui/EngineObject.h"

// The action of a special control (boot now, exit actions, file launch, group and drive
// selection) that a text-mode reference runs after its driver callback: TRUE when the
// action took over (a boot or a table handler), FALSE otherwise.
BOOLEAN RunSpecialControlAction(ControlBase *Control);

#endif  // ENGINE_UI_STAND_INS_H
