// What the engine objects' callers use but is not built yet. Each stand-in below says what
// it lacks; it does the least its callers need and returns the status its real version
// documents. A part that lands moves its function out of here into its own unit.
#ifndef ENGINE_UI_STAND_INS_H
#define ENGINE_UI_STAND_INS_H

#include "efi/Uefi.h"

// --- Text-mode application
struct EngineApplication;
// The running text-mode application. Lacks the application: nothing creates one, so it
// stays null unless a caller sets it.
extern EngineApplication *CurrentApplication;
// EngineApplication::Destroy through the application's method table. Lacks the method
// table: EFI_SUCCESS, nothing freed.
EFI_STATUS EngineApplicationDestroy(EngineApplication *Application, BOOLEAN FreeObject);
// Clears the application's exit request. Lacks the application: does nothing.
VOID EngineApplicationClearExitRequest(EngineApplication *Application);
// Marks the application for a full redraw at its next pass. Lacks the application: does
// nothing.
VOID EngineApplicationRequestFullRedraw(EngineApplication *Application);

// --- Graphical overrides of the date, time and numeric controls (HookGuiStart member).
// Lacks the overrides: does nothing.
VOID InstallGraphicalControlMethods(VOID);

// Returns CurrentApplication to null.
VOID EngineUiStandInsReset(VOID);

#endif  // ENGINE_UI_STAND_INS_H
