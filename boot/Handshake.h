// The boot-time handshake (member 0 of the boot-time manager protocol) and the small
// callbacks the boot-flow rows point to. The handshake makes sure the post screen and the
// key scan run, reads the boot flow and the time-out, lets the board check and the boot-flow
// table decide, waits for hot keys until the time-out, and then enters setup or boots
// (BootNext, then BootOrder, then the boot-flow fall-back). When setup returns it boots.
//
// Boot order: every active entry of "BootOrder" is tried in order; a missing or inactive
// entry is passed over (it does not end the list), and a legacy entry whose group is empty,
// out of bounds or disabled is not tried. When every option returned, setup is entered;
// after a user login (which may not enter setup) the handshake returns the last status to
// the platform. The legacy BIOS is booted only with a BBS device path of an option.
//
// Waiting: with a time-out the hot keys are polled every 10 ms of the wait; without one
// (0xFFFF) the handshake sleeps until a key arrives, and a console that cannot be waited on
// ends the wait.
//
// Notify functions (the key timers, the time-out) only set EnterSetupFlag, BootFlowValue,
// the wait's done flag and the post-key display requests; the handshake acts on them.
#ifndef BOOT_HANDSHAKE_H
#define BOOT_HANDSHAKE_H

#include "boot/BootFlow.h"
#include "efi/Uefi.h"

extern UINT64 HandshakeDepth;        // nesting count of the handshake
extern UINT32 BootFlowValue;         // the boot flow requested at this boot (mirrored to "BootFlow")
extern UINT8 EnterSetupFlag;         // setup has been requested
extern UINT8 StayInSetup;            // no boot at this boot: setup is entered again whenever it returns
extern UINT8 SetupRunning;           // 1 while the handshake runs setup
extern UINT8 PostMessagesEnabled;    // 0 while setup runs (post messages are suppressed); initially 1
extern EFI_EVENT HandshakeKeyTimer;  // a pending key timer of the engine, or null
extern UINT8 BootMenuMessageShown;   // the F8 message has been written once
extern UINT64 HotKeyBootOption;      // Boot#### of a Key#### hot key; all ones: none

// The page setup opens on (set by a boot-flow row; 0 until one does).
UINT32 HandshakeStartPageIndex(VOID);

// Time-out values of setup variable index 2 (seconds) and their wait in tenths.
#define HANDSHAKE_DEFAULT_TIMEOUT   10
#define HANDSHAKE_TIMEOUT_FOREVER   0xFFFF
#define HANDSHAKE_TENTHS_LIMIT      0xFFFE
#define HANDSHAKE_LAST_EXACT_SECONDS 6552  // 6553 s and more wait HANDSHAKE_TENTHS_LIMIT tenths
// Tenths of a second the handshake waits for a time-out of Seconds (0xFFFF: for ever).
UINT32 HandshakeWaitTenths(UINT16 Seconds);

// BootFlowValue = 0, HandshakeDepth lowered by one, "BootFlow" written as 0; returns the
// SetVariable status.
EFI_STATUS ClearBootFlow(VOID);

// Boot-flow row callbacks.
// Row 6 (F8): unless only a user password is set, or both are set and the login was the
// user's, PostStatus = 6 and EnterSetupFlag = 1. EFI_SUCCESS.
EFI_STATUS RequestSetupFromHotKey(const BootFlowEntry *Row);
// Row 0xA: boots HotKeyBootOption; EFI_NOT_FOUND when no hot key chose one.
EFI_STATUS BootHotKeyOption(const BootFlowEntry *Row);
// Row 7: BootFlowValue = 7. EFI_SUCCESS.
EFI_STATUS SetFastBootFlow(const BootFlowEntry *Row);
// Finds the page of the row's class, subclass and form id: EnterSetupFlag = 1 and
// StartPageIndex = its position. TRUE when found.
BOOLEAN SelectStartPage(const BootFlowEntry *Row);

// Returns the handshake's globals to their load-time values (closing its timers).
VOID HandshakeResetGlobals(VOID);

#endif  // BOOT_HANDSHAKE_H
