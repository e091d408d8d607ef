#include "boot/BootTimeManager.h"

static constexpr BootTimeManagerProtocol EngineBootTimeManagerMembers = {
    BootTimeManagerHandshake,
    BootTimeManagerAppendPostLine,
    BootTimeManagerAppendPostLineRaw,
    BootTimeManagerDrawText,
    BootTimeManagerMessageBox,
    BootTimeManagerLeaveLogoScreen,
    BootTimeManagerSetCursor,
    BootTimeManagerGetCursor,
    BootTimeManagerProgressInit,
    BootTimeManagerProgressUpdate,
    BootTimeManagerQueryPostStatus,
    BootTimeManagerInfoBox,
    BootTimeManagerSetAttribute,
    BootTimeManagerSelectFromList,
    BootTimeManagerMessageBoxEx,
    BootTimeManagerProgressBox,
    BootTimeManagerGetAttribute,
    BootTimeManagerEntryFieldsBox,
};

BootTimeManagerProtocol BootTimeManager = EngineBootTimeManagerMembers;

VOID BootTimeManagerResetGlobals(VOID) { BootTimeManager = EngineBootTimeManagerMembers; }
