// The text-mode boot device menu: a "BBS MENU" box on the engine's text screen that lists
// BootNowList and lets the user pick a device with the arrow keys and Enter (the default
// of HookBootPopup), and BootChosenThenRest, the default of HookBootMenu, which boots the
// chosen device and then every other enabled one.
#ifndef BOOT_TEXT_BOOT_MENU_H
#define BOOT_TEXT_BOOT_MENU_H

#include "efi/Uefi.h"

// The chosen device when none was picked (the menu was left with Esc or no key came).
#define BOOT_MENU_NO_CHOICE 0xFFFFFFFFU

// Shows the menu and returns when a device is picked or Esc is pressed (Esc chooses nothing
// and runs HookProceedToBoot). Nothing happens without ConOut or with an empty list. The
// list's names are shown shortened to 28 characters ("..." after 25); the list itself is
// left as it is.
VOID ShowTextBootPopup(VOID);

// Nothing when setup has been requested or no device was chosen. Otherwise boots the
// chosen device, then every other device of BootNowList whose active attribute is set, in
// increasing order; each boot that returns lets the next one run.
VOID BootChosenThenRest(VOID);

// The device picked last (BOOT_MENU_NO_CHOICE when none); the graphical and the
// boot-time manager's menus set it too.
UINT32 ChosenBootDevice(VOID);
VOID SetChosenBootDevice(UINT32 DeviceIndex);

// Copies at most Count characters of Source into Destination and fills the rest of the
// Count characters with zeros.
VOID CopyWideTruncated(CHAR16 *Destination, const CHAR16 *Source, UINTN Count);

// Returns the unit's state to the load-time values.
VOID TextBootMenuResetGlobals(VOID);

#endif  // BOOT_TEXT_BOOT_MENU_H
