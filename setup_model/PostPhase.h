// The engine's boot-time phase (PostStatus): where the boot-time flow stands. Every layer
// reads it (boxes draw differently over the logo, the variable cache keeps the initial values
// until setup is entered); the module entry owns it (boot/ModuleEntry.cpp) and the boot
// side moves it on.
#ifndef SETUP_MODEL_POST_PHASE_H
#define SETUP_MODEL_POST_PHASE_H

#include "efi/Uefi.h"

static constexpr UINT64 PostPhaseStart = 0;           // nothing shown yet
static constexpr UINT64 PostPhaseTextScreen = 1;      // the text post screen
static constexpr UINT64 PostPhaseLogoShown = 2;       // the logo screen
static constexpr UINT64 PostPhaseHandshake = 3;       // the handshake runs (hot-key wait)
static constexpr UINT64 PostPhaseEnteringSetup = 4;   // setup is being entered
static constexpr UINT64 PostPhaseGraphicalSetup = 5;  // the graphical setup runs
static constexpr UINT64 PostPhaseSetupBootMenu = 6;   // setup entered with the boot menu first
static constexpr UINT64 PostPhaseBooting = 7;         // a boot option is being launched

// The current phase (one of the values above); PostPhaseStart at load.
extern UINT64 PostStatus;

#endif  // SETUP_MODEL_POST_PHASE_H
