// Stand-ins for the engine objects' operations that the module entry, the engine teardown
// and the hook table call before those parts are built. Each does the least its callers
// need and returns the status its real version documents; each is replaced by the real
// one (and removed from here) when its part lands.
#ifndef ENGINE_UI_STAND_INS_H
#define ENGINE_UI_STAND_INS_H

#include "efi/Uefi.h"

// --- Text-mode application
struct EngineApplication;
// The running text-mode application; this system creates none, so it stays null.
extern EngineApplication *CurrentApplication;
// EngineApplication::Destroy through the application's method table.
EFI_STATUS EngineApplicationDestroy(EngineApplication *Application, BOOLEAN FreeObject);
// Clears the application's exit request (the application keeps running).
VOID EngineApplicationClearExitRequest(EngineApplication *Application);

// Marks the application for a full redraw at its next pass.
VOID EngineApplicationRequestFullRedraw(EngineApplication *Application);
extern UINTN SeamFullRedrawRequests;

// --- Graphical overrides of the date, time and numeric controls (HookGuiStart member).
VOID InstallGraphicalControlMethods(VOID);

// --- Bookkeeping

// Returns the seams' state to the load-time values.
VOID EngineUiSeamsReset(VOID);

#endif  // ENGINE_UI_STAND_INS_H
