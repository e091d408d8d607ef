// The loader's runs beside the smoke run: the platform's part of entering the driver's
// graphical setup on real firmware (see RunConfig.h for how a run is chosen).
#ifndef FIRMWARE_LOADER_SETUP_RUNS_H
#define FIRMWARE_LOADER_SETUP_RUNS_H

#include "efi/Uefi.h"
#include "firmware/loader/RunConfig.h"

// Connects every controller, as a board's boot manager does before setup (so that a USB
// pointer is there), and lists the display's modes:
//   "display mode N: WxH" for each, "display mode now: N WxH"
VOID PrepareSetupPlatform(VOID);

// Reports on the serial port what the handshake and the setup signal:
//   "hot-key wait started", "setup entry signalled", "setup returned"
VOID WatchSetupSignals(VOID);

// Reports every variable write that fails, on the serial port (the name, GUID, size and
// status; never the data): "SetVariable NAME GUID <size> bytes: <status>".
VOID WatchVariableWrites(VOID);

// Reports every configuration that the firmware's HII router or the driver it routes to
// refuses, on the serial port (the varstore and the status; never the values):
//   "RouteConfig NAME GUID: <status> at character <n>".
VOID WatchConfigRouting(VOID);

// "variable NAME GUID: <size> bytes <hex>" or "variable NAME GUID: <status>".
VOID PrintConfiguredVariable(const RunConfig *Config);

// Shows the firmware formset titled Config->FormSetTitle through the installed form
// browser's SendForm, as the firmware's own menus call it:
//   "SendForm formset "<title>" <guid>" then "SendForm: <status>" when it returns, or
//   "SendForm: no formset "<title>"" when there is none.
VOID RunSendFormOnFormSet(const RunConfig *Config);

#endif  // FIRMWARE_LOADER_SETUP_RUNS_H
