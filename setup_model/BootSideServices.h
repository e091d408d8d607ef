// What the form browser and driver health of the setup data model call on the boot side
// and in the engine objects above them: the handshake's setup flags, the post screen and its
// key scan, the text screen's banner and timer helpers, device-path text. The model
// includes only this header; the definitions live where the comments say.
#ifndef SETUP_MODEL_BOOT_SIDE_SERVICES_H
#define SETUP_MODEL_BOOT_SIDE_SERVICES_H

#include "efi/Uefi.h"
#include "efi/Protocol/DevicePath.h"

// boot/Handshake.cpp: setup has been requested; 1 while setup runs.
extern UINT8 EnterSetupFlag;
extern UINT8 SetupRunning;

// boot/ModuleEntry.cpp: the post screen once started (null before), the periodic post-key
// timer (null until created) and the start of the post-key scan.
struct ConsoleControlProtocol;
extern ConsoleControlProtocol *PostScreenStarted;
extern EFI_EVENT PostKeyTimer;
VOID StartPostKeyScan(VOID);

// boot/PostScreen.cpp: the sign-on and logo screen.
VOID StartPostScreen(VOID);

// engine_ui/TextScreen*.cpp: closes a timer event and clears the pointer; the banner strings.
VOID CloseTimerEvent(EFI_EVENT *Event);
VOID SetBannerStrings(VOID);

// boot/DevicePathText.cpp: the short text of a device path (pool; null on failure).
CHAR16 *DevicePathToShortText(const EFI_DEVICE_PATH_PROTOCOL *Path);

#endif  // SETUP_MODEL_BOOT_SIDE_SERVICES_H
