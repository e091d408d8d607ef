// Stand-ins for the engine objects' operations that the module entry, the engine teardown
// and the hook table call before those parts are built. Each does the least its callers
// need and returns the status its real version documents; each is replaced by the real
// one (and removed from here) when its part lands.
#ifndef ENGINE_UI_SEAMS_H
#define ENGINE_UI_SEAMS_H

#include "efi/Uefi.h"

// --- Text screen
// (Re)allocates the drawn and the flushed screen buffers.
EFI_STATUS AllocScreenBuffers(VOID);

// --- Text-mode application
struct EngineApplication;
// The running text-mode application; this system creates none, so it stays null.
extern EngineApplication *CurrentApplication;
// EngineApplication::Destroy through the application's method table.
EFI_STATUS EngineApplicationDestroy(EngineApplication *Application, BOOLEAN FreeObject);
// Clears the application's exit request (the application keeps running).
VOID EngineApplicationClearExitRequest(EngineApplication *Application);

// --- Passwords: default member of HookEncodePassword; encodes ByteLength bytes of the
// UCS-2 password at Password in place.
EFI_STATUS EncodePasswordDefault(VOID *Password, UINTN ByteLength);

// --- Graphical overrides of the date, time and numeric controls (HookGuiStart member).
VOID InstallGraphicalControlMethods(VOID);

// --- Bookkeeping
extern UINTN SeamAllocScreenBuffersCalls;

// Returns the seams' state to the load-time values.
VOID EngineUiSeamsReset(VOID);

#endif  // ENGINE_UI_SEAMS_H
