/*
 * Decides when the power-on password is asked and unlocks drives as their IDE security protocol
 * appears. WatchIdeSecurityArrival registers a notify event and then runs the handler directly for
 * the drives already there; later arrivals reach the same handler through the event. Each pass
 * enumerates the drives, prompts for the locked ones or records the drive count, connects the
 * controllers and marks the handles it was given. The static Watch carries the event, the
 * registration and the pass handle from one pass to the next.
 */
#include "boot/PostPasswordMembers.h"
#include "efi/Guids.h"

#include "boot/PasswordCheck.h"
#include "engine_ui/HddSecurity.h"
#include "setup_model/HelperLib.h"

// Put on each drive handle once it has been handled.
static EFI_GUID IdeSecurityDoneGuid = {0x1FD29BE6, 0x70D0, 0x42A4, {0xA6, 0xE7, 0xE5, 0xD1, 0x0E, 0x6A, 0xC3, 0x76}};
// (Re)installed after each pass; its listeners run each time.
static EFI_GUID IdeSecurityPassGuid = {0x6DE538E4, 0xE391, 0x4881, {0x80, 0x6C, 0xC8, 0xF9, 0x66, 0xFB, 0xEE, 0x35}};

// Byte offsets into the platform's password state, which is read as a plain byte array.
#define PASSWORD_STATE_CHECK_RAN 0
#define PASSWORD_STATE_ASK_AGAIN 69

static struct {
  EFI_EVENT Event;
  VOID *Registration;
  BOOLEAN FirstRun;
  EFI_HANDLE PassHandle;
} Watch;

// A missing "CheckUserPSW", or one longer than a byte, makes the read fail and counts as 0. With
// state byte 0 at 1, byte 69 at 0 and the flag at 0, no prompt is run.
UINT8 AskPasswordWhenFlagged(VOID) {
  UINT8 Flag = 0;
  UINTN Size = sizeof(Flag);
  if (gRT == NULL || EFI_ERROR(gRT->GetVariable((CHAR16 *)u"CheckUserPSW", &CheckUserPswGuid, NULL, &Size, &Flag))) {
    Flag = 0;
  }
  const UINT8 *State = NULL;
  if (gBS == NULL || EFI_ERROR(gBS->LocateProtocol(&PasswordStateProtocolGuid, NULL, (VOID **)&State))) {
    State = NULL;
  }
  if (State == NULL || State[PASSWORD_STATE_CHECK_RAN] == 0 || State[PASSWORD_STATE_ASK_AGAIN] == 1 || Flag != 0) {
    return CheckPowerOnPassword();
  }
  return FALSE;
}

// Creates the variable, all zero, only when it does not exist. Only the status of the read
// matters, so the record is zeroed before it can be written.
static VOID EnsureIdeSecDev(VOID) {
  HddSecurityStatus Record;
  UINTN Size = sizeof(Record);
  EFI_STATUS Status = gRT->GetVariable((CHAR16 *)IdeSecDevName, &IdeSecDevGuid, NULL, &Size, &Record);
  SetBytes(&Record, sizeof(Record), 0);
  if (Status == EFI_NOT_FOUND) {
    (VOID)gRT->SetVariable((CHAR16 *)IdeSecDevName, &IdeSecDevGuid, EFI_VARIABLE_BOOTSERVICE_ACCESS,
                           sizeof(Record), &Record);
  }
}

// A locked drive that was already prompted for does not count, so a later pass does not ask for it
// again.
static BOOLEAN AnyDriveLocked(VOID) {
  for (UINTN Index = 0; HddSecurityDevices() != NULL && Index < HddSecurityDeviceCount(); Index++) {
    if (HddSecurityDevices()[Index].Locked && !HddSecurityDevices()[Index].Prompted) {
      return TRUE;
    }
  }
  return FALSE;
}

static VOID HandleIdeSecurityArrival(VOID) {
  if (gBS == NULL || gRT == NULL) {
    return;
  }
  EnsureIdeSecDev();
  EFI_HANDLE *Handles = NULL;
  UINTN Count = 0;
  EFI_STATUS Status;
  // The registration reports only handles that arrive after it was made, so the first pass
  // searches by protocol to find the earlier ones.
  if (Watch.FirstRun) {
    Watch.FirstRun = FALSE;
    Status = gBS->LocateHandleBuffer(ByProtocol, &IdeSecurityInitProtocolGuid, NULL, &Count, &Handles);
  } else {
    Status = gBS->LocateHandleBuffer(ByRegisterNotify, NULL, Watch.Registration, &Count, &Handles);
  }
  if (EFI_ERROR(Status) || Count == 0) {
    FreeAndNull((VOID **)&Handles);
    return;
  }
  EnumerateHddSecurityDevices();
  if (AnyDriveLocked()) {
    UnlockHddDevicesAtPost();
  } else {
    HddSecurityStatus Record;
    SetBytes(&Record, sizeof(Record), 0);
    Record.DriveCount = HddSecurityDeviceCount();
    (VOID)gRT->SetVariable((CHAR16 *)IdeSecDevName, &IdeSecDevGuid, EFI_VARIABLE_BOOTSERVICE_ACCESS,
                           sizeof(Record), &Record);
  }
  // Connecting comes after the unlock step, and recursively, so child controllers are connected
  // too.
  for (UINTN Index = 0; HddSecurityDevices() != NULL && Index < HddSecurityDeviceCount(); Index++) {
    if (HddSecurityDevices()[Index].Handle != NULL) {
      (VOID)gBS->ConnectController(HddSecurityDevices()[Index].Handle, NULL, NULL, TRUE);
    }
  }
  for (UINTN Index = 0; Index < Count; Index++) {
    // The install call takes the handle's address, so it gets a local copy. The null interface
    // makes the GUID a pure marker, and a failure on an already marked handle is ignored.
    EFI_HANDLE Handle = Handles[Index];
    (VOID)gBS->InstallProtocolInterface(&Handle, &IdeSecurityDoneGuid, EFI_NATIVE_INTERFACE, NULL);
  }
  FreeAndNull((VOID **)&Handles);
  // The first pass creates a new handle for the protocol; later passes reinstall it there, which
  // signals its listeners again.
  if (Watch.PassHandle == NULL) {
    (VOID)gBS->InstallProtocolInterface(&Watch.PassHandle, &IdeSecurityPassGuid, EFI_NATIVE_INTERFACE, NULL);
  } else {
    (VOID)gBS->ReinstallProtocolInterface(Watch.PassHandle, &IdeSecurityPassGuid, NULL, NULL);
  }
}

static VOID EFIAPI OnIdeSecurityArrival(EFI_EVENT Event, VOID *Context) {
  (VOID)Event;
  (VOID)Context;
  HandleIdeSecurityArrival();
}

UINT8 WatchIdeSecurityArrival(VOID) {
  if (gBS == NULL || Watch.Event != NULL) {
    return FALSE;
  }
  if (EFI_ERROR(gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OnIdeSecurityArrival, NULL, &Watch.Event))) {
    Watch.Event = NULL;
    return FALSE;
  }
  if (EFI_ERROR(gBS->RegisterProtocolNotify(&IdeSecurityInitProtocolGuid, Watch.Event, &Watch.Registration))) {
    gBS->CloseEvent(Watch.Event);
    Watch.Event = NULL;
    return FALSE;
  }
  // The drives already there are handled now, in the caller's context: the unlock prompt
  // waits for keys, which a notify function may not do.
  Watch.FirstRun = TRUE;
  HandleIdeSecurityArrival();
  return FALSE;
}

// Closing the event also ends its protocol notifications, so the registration must not be used
// afterwards.
VOID PostPasswordMembersResetGlobals(VOID) {
  if (Watch.Event != NULL && gBS != NULL) {
    gBS->CloseEvent(Watch.Event);
  }
  Watch.Event = NULL;
  Watch.Registration = NULL;
  Watch.FirstRun = FALSE;
  Watch.PassHandle = NULL;
}
