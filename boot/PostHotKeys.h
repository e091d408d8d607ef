// The post hot keys: the default member of HookPollPostKeys, run by the 0.5 s post-key timer,
// the handshake's key scans and the post-key service. It reads the waiting key through the
// key-code input protocol of the console-input handle and turns it into a request:
// Delete, F2 or '.' without modifier ask for setup, F8 for the boot menu (boot flow 6), a
// Key#### hot key boots its option (boot flow 0xA), Tab leaves the logo for the text post
// screen.
//
// The poll may run inside a timer notify: it only sets flags. What the keys show (the F8
// message, the switch to the text post screen) waits in requests that the flow carries out
// with ApplyPostKeyRequests.
#ifndef BOOT_POST_HOT_KEYS_H
#define BOOT_POST_HOT_KEYS_H

#include "efi/Uefi.h"
#include "setup_model/HookPoints.h"

// String "Entering Boot Menu..." of the engine's package.
#define STRING_ENTERING_BOOT_MENU 0x17

// The display requests the poll left for the flow.
#define POST_KEY_REQUEST_BOOT_MENU_MESSAGE 0x01
#define POST_KEY_REQUEST_TEXT_POST_SCREEN  0x02
UINT8 PendingPostKeyRequests(VOID);

// PausePostKeyRead (the poll reads no key while paused) is declared with the hook points.

// Default member of HookPollPostKeys. Returns the status of the protocol look-up when there
// is no key-code input, EFI_SUCCESS at once when there is no console input or a request was
// already made, else the status of the last read (EFI_NOT_READY when no key waits).
EFI_STATUS PollPostKeys(VOID *Context, UINTN Argument);

// Carries out the display requests (in the flow, at TPL_APPLICATION): the F8 message once,
// the text post screen. TRUE when one was carried out.
BOOLEAN ApplyPostKeyRequests(VOID);

// Returns the poll's globals to their load-time values.
VOID PostHotKeysResetGlobals(VOID);

#endif  // BOOT_POST_HOT_KEYS_H
