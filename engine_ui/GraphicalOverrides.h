// The switch of the date, time and numeric control classes to their graphical-setup
// variants: the graphical front end shows the values, so the date and numeric controls no
// longer draw, the date and time keep their field handling and the numeric control only its
// timer refresh. Run by HookGuiStart; it rewrites the shared method tables.
#ifndef ENGINE_UI_GRAPHICAL_OVERRIDES_H
#define ENGINE_UI_GRAPHICAL_OVERRIDES_H

#include "efi/Uefi.h"
#include "engine_ui/EngineObject.h"

VOID InstallGraphicalControlMethods(VOID);
// Puts the text-mode entries back (the driver's reset to its load-time state).
VOID GraphicalOverridesReset(VOID);

EFI_STATUS GraphicalDateHandleAction(VOID *Object, InputAction *Action);
EFI_STATUS GraphicalTimeHandleAction(VOID *Object, InputAction *Action);
EFI_STATUS GraphicalNumericHandleAction(VOID *Object, InputAction *Action);

#endif  // ENGINE_UI_GRAPHICAL_OVERRIDES_H
