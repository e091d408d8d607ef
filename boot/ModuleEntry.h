// The driver's module entry, the engine teardown and the console arrival.
//
// At load the entry keeps the service tables, registers the system's own HII string
// packages, loads the build-time setup data, builds the variable cache, runs the
// engine-initialisation hook, installs the system's three protocols on one handle (the
// boot-time manager protocol, its own form browser and the boot-logo invalidation
// protocol) and arms notifications for the console protocols. Nothing else runs at load:
// the post screen starts once Graphics Output, console control and text output have
// arrived, the post hot-key scan once console input is there too (the arrival notify only
// asks for them; the entry or the handshake starts them at TPL_APPLICATION), and the
// boot-time flow when the platform calls the handshake.
#ifndef BOOT_MODULE_ENTRY_H
#define BOOT_MODULE_ENTRY_H

#include "efi/Uefi.h"
#include "efi/Protocol/ConsoleControl.h"
#include "efi/Protocol/GraphicsOutput.h"
#include "setup_model/PostPhase.h"

// Readiness bits of the watched consoles (ConsoleReadyBits).
#define CONSOLE_READY_GRAPHICS_OUTPUT  0x01U
#define CONSOLE_READY_CONSOLE_CONTROL  0x02U
#define CONSOLE_READY_TEXT_INPUT       0x04U
#define CONSOLE_READY_TEXT_OUTPUT      0x08U
#define CONSOLE_READY_POINTER_DEVICE   0x10U
// The three consoles the post screen needs.
#define CONSOLE_READY_POST_SCREEN \
  (CONSOLE_READY_GRAPHICS_OUTPUT | CONSOLE_READY_CONSOLE_CONTROL | CONSOLE_READY_TEXT_OUTPUT)

// One watched console protocol.
struct ConsoleWatchEntry {
  EFI_HANDLE Handle;        // where the protocol was found (set on arrival)
  EFI_EVENT  Event;         // the protocol-notify event
  UINT32     ReadyBit;
  EFI_GUID  *Guid;          // the protocol; null ends the list
  UINT8      NeedsDevicePath;  // the handle must also carry a device path
  VOID      *Registration;  // of RegisterProtocolNotify
  VOID      *Interface;     // the interface found
  VOID     **Global;        // optional: a global that also receives the interface
};

// Positions in the console watch.
enum ConsoleWatchIndex : UINT32 {
  ConsoleWatchGraphicsOutput = 0,
  ConsoleWatchConsoleControl = 1,
  ConsoleWatchTextInput = 2,
  ConsoleWatchTextOutput = 3,
  ConsoleWatchPointerDevice = 4,
  ConsoleWatchCount = 5,
};

// The watch of one console (an entry with null fields before the notifications were
// registered or for an index past the list).
const ConsoleWatchEntry *ConsoleWatch(ConsoleWatchIndex Index);
extern UINT32 ConsoleReadyBits;
// The console-control interface that the post screen keeps when it starts; null: the post
// screen has not been started.
extern ConsoleControlProtocol *PostScreenStarted;
extern UINT8 PostKeyScanStarted;
// What the console arrival asked the flow to start (bits below); cleared when served.
#define CONSOLE_REQUEST_POST_SCREEN   0x01U
#define CONSOLE_REQUEST_POST_KEY_SCAN 0x02U
UINT8 PendingConsoleStartRequests(VOID);
extern EFI_EVENT PostKeyTimer;  // the periodic post-key timer (null until created)
// The engine's boot-time phase, PostStatus, is declared in setup_model/PostPhase.h.
// The handle that carries the three installed protocols.
extern EFI_HANDLE BootTimeManagerHandle;
// The post screen's Graphics Output (a handle that also carries a device path); null when none.
EFI_GRAPHICS_OUTPUT_PROTOCOL *PostScreenGraphicsOutput(VOID);

// The boot-logo invalidation protocol {73905351-EB4D-4637-A83B-D1BF6C1C48EB}.
struct BootLogoInvalidateProtocol {
  EFI_STATUS (EFIAPI *InvalidateBootLogo)(VOID);
};
// Its only member: invalidates the boot-logo table; EFI_SUCCESS.
EFI_STATUS EFIAPI InvalidateBootLogoService(VOID);

// Runs once, called by the image entry after the library constructors.
//
// Failure statuses, in the order of the steps:
// - the HII protocols cannot be located, or the variable cache cannot be built: that
//   status, before anything is installed;
// - the setup data section is missing or malformed: EngineTeardown(that status);
// - the boot-time manager protocol cannot be installed, or the console notifications
//   cannot be armed: that status.
// Whenever the entry fails it first uninstalls every protocol it installed (putting back a
// form browser it removed), closes every event it created and removes its HII package
// list, so that an unloaded image leaves nothing behind.
EFI_STATUS ModuleEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);

// Ends an engine run (called by the handshake and the graphical setup runner when setup
// ends, and by the entry when the setup data fails): destroys the text-mode application
// (unless a nested handshake runs), closes the refresh events, runs the FORM_CLOSE
// callbacks, frees the variable cache, resets the setup data and the glyph-width cache,
// and resets and clears the console output. Returns Status unchanged.
EFI_STATUS EngineTeardown(EFI_STATUS Status);

// Arms one protocol-notify event per watched console and one for Graphics Output, each
// signalled once at once so that consoles already present are seen. Returns the status of
// the Graphics Output registration (or of its event's creation).
EFI_STATUS RegisterConsoleNotifications(VOID);

// Protocol-notify functions (TPL_CALLBACK). They only record the arrival: once Graphics
// Output, console control and text output are there, OnConsoleProtocolArrival asks for the
// post screen (until it has started) and, with console input in the system table, for the
// post hot-key scan (PendingConsoleStartRequests); nothing is drawn or prompted inside the notify.
// Nothing changes once PostStatus is 4 or more (setup entered).
VOID EFIAPI OnConsoleProtocolArrival(EFI_EVENT Event, VOID *Context);
VOID EFIAPI OnGraphicsOutputArrival(EFI_EVENT Event, VOID *Context);

// Refreshes PostScreenGraphicsOutput: the Graphics Output of the first handle that also carries a
// device path, or null.
VOID LocateGraphicsOutput(VOID);

// Starts what the console arrival asked for, in the flow (TPL_APPLICATION): the post screen
// when it has not started, then the post hot-key scan when it has not started and the post
// screen's consoles and console input are still there. The requests are cleared; nothing
// starts once PostStatus is 4 or more. TRUE when something started. Called by the module
// entry (consoles that were there before it) and by the handshake.
BOOLEAN ServiceConsoleStartRequests(VOID);

// Builds the boot hot-key table, runs the power-on password hook (saving the graphics
// screen around it) and starts the 0.5 s periodic post-key timer.
VOID StartPostKeyScan(VOID);

// Closes the events the entry created and uninstalls what it installed (when the services
// are still there), then returns every global of this unit to its load-time value.
VOID ModuleEntryResetGlobals(VOID);

#endif  // BOOT_MODULE_ENTRY_H
