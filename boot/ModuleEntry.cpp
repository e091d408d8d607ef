#include "boot/ModuleEntry.h"
#include "boot/SetupEntry.h"

#include "boot/BootHookMembers.h"
#include "boot/BootTimeManager.h"
#include "boot/Handshake.h"
#include "boot/HookTable.h"
#include "efi/Guids.h"
#include "efi/Protocol/DevicePath.h"
#include "efi/Protocol/FormBrowser2.h"
#include "efi/Protocol/HiiDatabase.h"
#include "efi/Protocol/SimpleTextOut.h"
#include "engine_ui/Password.h"
#include "engine_ui/TextApplication.h"
#include "engine_ui/TextScreen.h"
#include "setup_model/FormBrowser.h"
#include "setup_model/HelperLib.h"
#include "setup_model/HiiStrings.h"
#include "setup_model/SetupData.h"
#include "setup_model/VarCache.h"
#include "boot/BootLogo.h"
#include "boot/LaunchBoot.h"
#include "boot/PostScreen.h"
#include "setup_model/Callback.h"
#include "setup_model/FormParse.h"
#include "setup_model/SetupBuilder.h"
#include "setup_model/FormBrowser.h"

// The post-key timer period: 0.5 s in units of 100 ns.
#define POST_KEY_TIMER_PERIOD 5000000ULL

// The title strings of the system's own package that replace the section's.
#define ENGINE_TITLE_STRING_ID   3
#define ENGINE_VERSION_STRING_ID 4


UINT32 ConsoleReadyBits = 0;
ConsoleControlProtocol *PostScreenStarted = NULL;
UINT8 PostKeyScanStarted = 0;
EFI_EVENT PostKeyTimer = NULL;
UINT64 PostStatus = PostPhaseStart;
EFI_HANDLE BootTimeManagerHandle = NULL;

static EFI_FORM_BROWSER2_PROTOCOL EngineFormBrowser = {SendForm, BrowserCallback};
static BootLogoInvalidateProtocol EngineBootLogoInvalidate = {InvalidateBootLogoService};

struct ModuleEntryState {
  // The watched consoles (filled from ConsoleWatchRows when the notifications are
  // registered; empty before), the post screen's Graphics Output and what the console
  // arrival asked the flow to start.
  ConsoleWatchEntry Watch[ConsoleWatchCount + 1];
  EFI_GRAPHICS_OUTPUT_PROTOCOL *GraphicsOutput;
  UINT8 StartRequests;
  // The Graphics Output event that refreshes GraphicsOutput, and its registration.
  EFI_EVENT GraphicsOutputEvent;
  VOID *GraphicsOutputRegistration;
  // What the entry installed, so that a failing entry can take exactly that back.
  BOOLEAN BootTimeManagerInstalled;
  BOOLEAN FormBrowserInstalled;
  BOOLEAN BootLogoInvalidateInstalled;
  BOOLEAN EnginePackageListRegistered;
  // The other form browser that was removed in favour of the system's own.
  EFI_HANDLE RemovedBrowserHandle;
  VOID *RemovedBrowserInterface;
  // The service tables as the entry kept them (the helper library's copy: gImageHandle,
  // gST, gBS, gRT, filled only when it was still empty).
  EFI_HANDLE ImageHandle;
  EFI_SYSTEM_TABLE *SystemTable;
  EFI_BOOT_SERVICES *BootServices;
  EFI_RUNTIME_SERVICES *RuntimeServices;
};

static ModuleEntryState EntryState = {{}, NULL, 0, NULL, NULL, FALSE, FALSE, FALSE, FALSE, NULL, NULL, NULL, NULL, NULL, NULL};

// Graphics Output, console control, text input, text output, pointer device, then an
// entry with a null GUID.
static const ConsoleWatchEntry ConsoleWatchRows[ConsoleWatchCount + 1] = {
    {NULL, NULL, CONSOLE_READY_GRAPHICS_OUTPUT, &gEfiGraphicsOutputProtocolGuid, TRUE, NULL, NULL,
     (VOID **)&EntryState.GraphicsOutput},
    {NULL, NULL, CONSOLE_READY_CONSOLE_CONTROL, &gConsoleControlProtocolGuid, FALSE, NULL, NULL, NULL},
    {NULL, NULL, CONSOLE_READY_TEXT_INPUT, &gEfiSimpleTextInProtocolGuid, FALSE, NULL, NULL, NULL},
    {NULL, NULL, CONSOLE_READY_TEXT_OUTPUT, &gEfiSimpleTextOutProtocolGuid, FALSE, NULL, NULL, NULL},
    {NULL, NULL, CONSOLE_READY_POINTER_DEVICE, &gPointerDeviceProtocolGuid, FALSE, NULL, NULL, NULL},
    {NULL, NULL, 0, NULL, FALSE, NULL, NULL, NULL},
};

EFI_STATUS EFIAPI InvalidateBootLogoService(VOID) {
  InvalidateBootLogoTable();
  return EFI_SUCCESS;
}

// ---------------------------------------------------------------------------
// Module entry

// Registers the package list that the image carries (its HII resource). Failures leave
// EngineHiiHandle null: the system's own strings are then unavailable.
static VOID RegisterEnginePackageList(EFI_HANDLE ImageHandle) {
  EFI_HII_PACKAGE_LIST_HEADER *PackageList = NULL;
  if (EFI_ERROR(gBS->OpenProtocol(ImageHandle, &gEfiHiiPackageListProtocolGuid, (VOID **)&PackageList, ImageHandle,
                                  NULL, EFI_OPEN_PROTOCOL_GET_PROTOCOL)) ||
      PackageList == NULL) {
    return;
  }
  EFI_HII_DATABASE_PROTOCOL *Database = NULL;
  if (EFI_ERROR(gBS->LocateProtocol(&gEfiHiiDatabaseProtocolGuid, NULL, (VOID **)&Database)) || Database == NULL) {
    return;
  }
  EFI_HII_HANDLE Handle = NULL;
  if (!EFI_ERROR(Database->NewPackageList(Database, PackageList, NULL, &Handle))) {
    EngineHiiHandle = Handle;
    EntryState.EnginePackageListRegistered = TRUE;
  }
}

static VOID RemoveEnginePackageList(VOID) {
  if (!EntryState.EnginePackageListRegistered) {
    return;
  }
  EFI_HII_DATABASE_PROTOCOL *Database = NULL;
  if (!EFI_ERROR(gBS->LocateProtocol(&gEfiHiiDatabaseProtocolGuid, NULL, (VOID **)&Database)) && Database != NULL) {
    Database->RemovePackageList(Database, EngineHiiHandle);
  }
  EngineHiiHandle = NULL;
  EntryState.EnginePackageListRegistered = FALSE;
}

// The first other form browser instance, which RemoveOtherFormBrowsers is about to take away.
static VOID NoteOtherFormBrowser(VOID) {
  EntryState.RemovedBrowserHandle = NULL;
  EntryState.RemovedBrowserInterface = NULL;
  UINTN Count = 0;
  EFI_HANDLE *Handles = NULL;
  if (EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, &gEfiFormBrowser2ProtocolGuid, NULL, &Count, &Handles))) {
    return;
  }
  VOID *Interface = NULL;
  if (Count > 0 && !EFI_ERROR(gBS->HandleProtocol(Handles[0], &gEfiFormBrowser2ProtocolGuid, &Interface))) {
    EntryState.RemovedBrowserHandle = Handles[0];
    EntryState.RemovedBrowserInterface = Interface;
  }
  FreeAndNull((VOID **)&Handles);
}

// After RemoveOtherFormBrowsers: forget the noted browser when it is still installed.
static VOID ConfirmOtherFormBrowserRemoved(VOID) {
  if (EntryState.RemovedBrowserInterface == NULL) {
    return;
  }
  VOID *Interface = NULL;
  if (!EFI_ERROR(gBS->HandleProtocol(EntryState.RemovedBrowserHandle, &gEfiFormBrowser2ProtocolGuid, &Interface)) &&
      Interface == EntryState.RemovedBrowserInterface) {
    EntryState.RemovedBrowserHandle = NULL;
    EntryState.RemovedBrowserInterface = NULL;
  }
}

// Puts a removed form browser back (on its handle when that still exists, else on a new one).
static VOID RestoreOtherFormBrowser(VOID) {
  if (EntryState.RemovedBrowserInterface == NULL) {
    return;
  }
  EFI_HANDLE Handle = EntryState.RemovedBrowserHandle;
  if (EFI_ERROR(gBS->InstallProtocolInterface(&Handle, &gEfiFormBrowser2ProtocolGuid, EFI_NATIVE_INTERFACE,
                                              EntryState.RemovedBrowserInterface))) {
    // Its handle went away with its last protocol.
    Handle = NULL;
    gBS->InstallProtocolInterface(&Handle, &gEfiFormBrowser2ProtocolGuid, EFI_NATIVE_INTERFACE,
                                  EntryState.RemovedBrowserInterface);
  }
  EntryState.RemovedBrowserHandle = NULL;
  EntryState.RemovedBrowserInterface = NULL;
}

// Installs the boot-time manager protocol on a new handle, then (in place of any other
// form browser) the system's own form browser and the boot-logo invalidation protocol on
// the same handle. Only the first install decides the result, as the other two are
// optional for the boot.
static EFI_STATUS InstallEngineProtocols(VOID) {
  EFI_HANDLE Handle = NULL;
  EFI_STATUS Status =
      gBS->InstallMultipleProtocolInterfaces(&Handle, &gBootTimeManagerProtocolGuid, &BootTimeManager, NULL);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  BootTimeManagerHandle = Handle;
  EntryState.BootTimeManagerInstalled = TRUE;

  NoteOtherFormBrowser();
  RemoveOtherFormBrowsers();
  ConfirmOtherFormBrowserRemoved();
  if (!EFI_ERROR(gBS->InstallMultipleProtocolInterfaces(&Handle, &gEfiFormBrowser2ProtocolGuid, &EngineFormBrowser,
                                                        NULL))) {
    EntryState.FormBrowserInstalled = TRUE;
  }
  if (!EFI_ERROR(gBS->InstallMultipleProtocolInterfaces(&Handle, &gBootLogoInvalidateProtocolGuid,
                                                        &EngineBootLogoInvalidate, NULL))) {
    EntryState.BootLogoInvalidateInstalled = TRUE;
  }
  return EFI_SUCCESS;
}

static VOID UninstallEngineProtocols(VOID) {
  if (EntryState.BootLogoInvalidateInstalled &&
      !EFI_ERROR(gBS->UninstallProtocolInterface(BootTimeManagerHandle, &gBootLogoInvalidateProtocolGuid,
                                                 &EngineBootLogoInvalidate))) {
    EntryState.BootLogoInvalidateInstalled = FALSE;
  }
  if (EntryState.FormBrowserInstalled &&
      !EFI_ERROR(gBS->UninstallProtocolInterface(BootTimeManagerHandle, &gEfiFormBrowser2ProtocolGuid,
                                                 &EngineFormBrowser))) {
    EntryState.FormBrowserInstalled = FALSE;
  }
  if (EntryState.BootTimeManagerInstalled &&
      !EFI_ERROR(gBS->UninstallProtocolInterface(BootTimeManagerHandle, &gBootTimeManagerProtocolGuid,
                                                 &BootTimeManager))) {
    EntryState.BootTimeManagerInstalled = FALSE;
  }
  if (!EntryState.BootTimeManagerInstalled && !EntryState.FormBrowserInstalled &&
      !EntryState.BootLogoInvalidateInstalled) {
    BootTimeManagerHandle = NULL;
  }
  RestoreOtherFormBrowser();
}

static VOID CloseEngineEvent(EFI_EVENT *Event, BOOLEAN IsTimer) {
  if (*Event == NULL) {
    return;
  }
  if (IsTimer) {
    gBS->SetTimer(*Event, TimerCancel, 0);
  }
  gBS->CloseEvent(*Event);
  *Event = NULL;
}

// Closes every event of the console watch and the post-key timer.
static VOID CloseConsoleNotifications(VOID) {
  for (ConsoleWatchEntry *Entry = EntryState.Watch; Entry->Guid != NULL; Entry++) {
    CloseEngineEvent(&Entry->Event, FALSE);
    Entry->Registration = NULL;
  }
  CloseEngineEvent(&EntryState.GraphicsOutputEvent, FALSE);
  EntryState.GraphicsOutputRegistration = NULL;
  CloseEngineEvent(&PostKeyTimer, TRUE);
}

// Takes back everything a failing entry made on the platform: the image then unloads
// without leaving a protocol, an event or a package list that points into it.
static VOID UndoModuleEntry(VOID) {
  CloseConsoleNotifications();
  UninstallPostKeyService();
  UninstallEngineProtocols();
  RemoveEnginePackageList();
}

// The caller's TPL, read by raising to TPL_HIGH_LEVEL and restoring at once.
static BOOLEAN CurrentTplIsApplication(VOID) {
  EFI_TPL Current = gBS->RaiseTPL(TPL_HIGH_LEVEL);
  gBS->RestoreTPL(Current);
  return Current == TPL_APPLICATION;
}

EFI_STATUS ModuleEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  // 1. The service tables: the helper library's copy, filled only when still empty.
  HelperLibInit(ImageHandle, SystemTable);
  EntryState.ImageHandle = ImageHandle;
  EntryState.SystemTable = gST;
  EntryState.BootServices = gBS;
  EntryState.RuntimeServices = gRT;
  if (gST == NULL || gBS == NULL || gRT == NULL) {
    return EFI_INVALID_PARAMETER;
  }

  // 2. The system's own strings.
  RegisterEnginePackageList(ImageHandle);

  // 3. to 7. HII, text screen, setup data, variable cache.
  EFI_STATUS Status = LocateHiiProtocols();
  if (EFI_ERROR(Status)) {
    UndoModuleEntry();
    return Status;
  }
  (VOID)AllocScreenBuffers();
  Status = LoadSetupDataSection(ImageHandle);
  if (!EFI_ERROR(Status)) {
    Status = MapSetupDataHeader(NULL);
  }
  if (EFI_ERROR(Status)) {
    UndoModuleEntry();
    return EngineTeardown(Status);
  }
  if (ScreenTitle() != NULL) {
    if (ScreenTitle()->TitleId != ENGINE_TITLE_STRING_ID) {
      ScreenTitle()->TitleId = ENGINE_TITLE_STRING_ID;
    }
    if (ScreenTitle()->SubTitleId != ENGINE_VERSION_STRING_ID) {
      ScreenTitle()->SubTitleId = ENGINE_VERSION_STRING_ID;
    }
  }
  Status = BuildVariableCache(NULL);
  if (EFI_ERROR(Status)) {
    UndoModuleEntry();
    return Status;
  }
  // A store without the password record (cleared, first boot) means no passwords.
  (VOID)CreatePasswordRecordWhenMissing();

  // 8., 9. Engine initialisation.
  RunHookEngineInit();
  PostStatus = PostPhaseStart;

  // 10. The three protocols; the form browser runs the graphical setup.
  SetFormBrowserSetupEntry(RunSetupGui);
  Status = InstallEngineProtocols();
  if (EFI_ERROR(Status)) {
    UndoModuleEntry();
    return Status;
  }

  // 11. The consoles.
  Status = RegisterConsoleNotifications();
  if (EFI_ERROR(Status)) {
    UndoModuleEntry();
    return Status;
  }
  // Consoles that were there before the entry: their arrival asked for the post screen and
  // the key scan, which the entry starts itself when it runs at TPL_APPLICATION (otherwise
  // the handshake does).
  if (CurrentTplIsApplication()) {
    (VOID)ServiceConsoleStartRequests();
  }
  return Status;
}

// ---------------------------------------------------------------------------
// Engine teardown

EFI_STATUS EngineTeardown(EFI_STATUS Status) {
  if (CurrentApplication != NULL) {
    if (HandshakeDepth > 2) {
      EngineApplicationClearExitRequest(CurrentApplication);
    } else {
      EngineApplicationDestroy(CurrentApplication, TRUE);
      CurrentApplication = NULL;
    }
  }

  CloseRefreshEvents();

  CallbackAllQuestions(BROWSER_ACTION_FORM_CLOSE);

  FreeVariableCaches();

  (VOID)ResetSetupData();
  FreeAndNull((VOID **)&GlyphWidthCache);

  if (gST != NULL && gST->ConOut != NULL) {
    gST->ConOut->Reset(gST->ConOut, FALSE);
    gST->ConOut->ClearScreen(gST->ConOut);
    gST->ConOut->EnableCursor(gST->ConOut, FALSE);
  }
  return Status;
}

// ---------------------------------------------------------------------------
// Console arrival

EFI_STATUS RegisterConsoleNotifications(VOID) {
  if (EntryState.Watch[0].Guid == NULL) {
    CopyBytes(EntryState.Watch, ConsoleWatchRows, sizeof(EntryState.Watch));
  }
  for (ConsoleWatchEntry *Entry = EntryState.Watch; Entry->Guid != NULL; Entry++) {
    if (EFI_ERROR(gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OnConsoleProtocolArrival, Entry, &Entry->Event))) {
      Entry->Event = NULL;
      continue;
    }
    if (EFI_ERROR(gBS->RegisterProtocolNotify(Entry->Guid, Entry->Event, &Entry->Registration))) {
      // An event that can never be signalled is not kept.
      CloseEngineEvent(&Entry->Event, FALSE);
      Entry->Registration = NULL;
      continue;
    }
    gBS->SignalEvent(Entry->Event);
  }

  EFI_STATUS Status =
      gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OnGraphicsOutputArrival, NULL, &EntryState.GraphicsOutputEvent);
  if (EFI_ERROR(Status)) {
    EntryState.GraphicsOutputEvent = NULL;
    return Status;
  }
  Status = gBS->RegisterProtocolNotify(&gEfiGraphicsOutputProtocolGuid, EntryState.GraphicsOutputEvent,
                                       &EntryState.GraphicsOutputRegistration);
  if (!EFI_ERROR(Status)) {
    gBS->SignalEvent(EntryState.GraphicsOutputEvent);
  }
  return Status;
}

static BOOLEAN HandleHasDevicePath(EFI_HANDLE Handle) {
  VOID *DevicePath = NULL;
  return !EFI_ERROR(gBS->HandleProtocol(Handle, &gEfiDevicePathProtocolGuid, &DevicePath)) && DevicePath != NULL;
}

// The next handle new for the entry's registration that the entry can take (one with a
// device path when it needs one); null when none is left.
static EFI_HANDLE NextArrivedHandle(ConsoleWatchEntry *Entry) {
  for (;;) {
    UINTN Count = 0;
    EFI_HANDLE *Handles = NULL;
    if (EFI_ERROR(gBS->LocateHandleBuffer(ByRegisterNotify, Entry->Guid, Entry->Registration, &Count, &Handles))) {
      return NULL;
    }
    EFI_HANDLE Handle = Count > 0 ? Handles[0] : NULL;
    FreeAndNull((VOID **)&Handles);
    if (Handle == NULL) {
      return NULL;
    }
    if (!Entry->NeedsDevicePath || HandleHasDevicePath(Handle)) {
      return Handle;
    }
  }
}

VOID EFIAPI OnConsoleProtocolArrival(EFI_EVENT Event, VOID *Context) {
  (VOID)Event;
  ConsoleWatchEntry *Entry = (ConsoleWatchEntry *)Context;
  if (Entry == NULL || PostStatus >= PostPhaseEnteringSetup) {
    return;
  }
  EFI_HANDLE Handle = NextArrivedHandle(Entry);
  if (Handle == NULL) {
    return;
  }
  VOID *Interface = NULL;
  if (EFI_ERROR(gBS->HandleProtocol(Handle, Entry->Guid, &Interface)) || Interface == NULL) {
    return;
  }
  Entry->Handle = Handle;
  Entry->Interface = Interface;
  if (Entry->Global != NULL) {
    *Entry->Global = Interface;
  }

  if ((ConsoleReadyBits & Entry->ReadyBit) != 0) {
    return;
  }
  if (Entry->ReadyBit != CONSOLE_READY_TEXT_INPUT) {
    ConsoleReadyBits |= Entry->ReadyBit;
  } else if (gST->ConIn != NULL) {
    ConsoleReadyBits |= Entry->ReadyBit;
    // Other code of this board reads console input through the console-input handle.
    if (gST->ConsoleInHandle != gST->ConsoleOutHandle) {
      // Firmware that keeps input on its own handle carries the key protocols there only.
      KeepConsoleInHandle(gST->ConsoleInHandle);
      gST->ConsoleInHandle = gST->ConsoleOutHandle;
      // The table changed: its header checksum follows.
      gST->Hdr.CRC32 = 0;
      UINT32 Crc = 0;
      if (!EFI_ERROR(gBS->CalculateCrc32(gST, gST->Hdr.HeaderSize, &Crc))) {
        gST->Hdr.CRC32 = Crc;
      }
    }
  }

  // The post screen draws, reads firmware files and may switch modes, and the key scan may
  // prompt for the power-on password and wait for keys: neither may run inside this notify
  // (TPL_CALLBACK). They are asked for here and started by the flow at TPL_APPLICATION
  // (ServiceConsoleStartRequests: the module entry for consoles that were already there,
  // else the handshake).
  if ((ConsoleReadyBits & CONSOLE_READY_POST_SCREEN) != CONSOLE_READY_POST_SCREEN) {
    return;
  }
  if (PostScreenStarted == NULL) {
    EntryState.StartRequests |= CONSOLE_REQUEST_POST_SCREEN;
  }
  if (gST->ConIn != NULL && !PostKeyScanStarted) {
    EntryState.StartRequests |= CONSOLE_REQUEST_POST_KEY_SCAN;
  }
}

BOOLEAN ServiceConsoleStartRequests(VOID) {
  UINT8 Requests = EntryState.StartRequests;
  EntryState.StartRequests = 0;
  if (Requests == 0 || PostStatus >= PostPhaseEnteringSetup) {
    return FALSE;
  }
  BOOLEAN Started = FALSE;
  if ((Requests & CONSOLE_REQUEST_POST_SCREEN) != 0 && PostScreenStarted == NULL) {
    StartPostScreen();
    Started = TRUE;
  }
  if ((Requests & CONSOLE_REQUEST_POST_KEY_SCAN) != 0 && !PostKeyScanStarted &&
      (ConsoleReadyBits & CONSOLE_READY_POST_SCREEN) == CONSOLE_READY_POST_SCREEN && gST->ConIn != NULL) {
    // Marked first: the password prompt of the scan waits for keys, and nothing that runs
    // meanwhile may start the scan a second time.
    PostKeyScanStarted = 1;
    StartPostKeyScan();
    Started = TRUE;
  }
  return Started;
}

VOID EFIAPI OnGraphicsOutputArrival(EFI_EVENT Event, VOID *Context) {
  (VOID)Event;
  (VOID)Context;
  LocateGraphicsOutput();
}

VOID LocateGraphicsOutput(VOID) {
  EntryState.GraphicsOutput = NULL;
  UINTN Count = 0;
  EFI_HANDLE *Handles = NULL;
  if (EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, &gEfiGraphicsOutputProtocolGuid, NULL, &Count, &Handles))) {
    return;
  }
  for (UINTN Index = 0; Index < Count; Index++) {
    if (!HandleHasDevicePath(Handles[Index])) {
      continue;
    }
    // The interface of this handle: the first Graphics Output of the platform may be one
    // without a device path.
    VOID *Interface = NULL;
    if (!EFI_ERROR(gBS->HandleProtocol(Handles[Index], &gEfiGraphicsOutputProtocolGuid, &Interface))) {
      EntryState.GraphicsOutput = (EFI_GRAPHICS_OUTPUT_PROTOCOL *)Interface;
      break;
    }
  }
  FreeAndNull((VOID **)&Handles);
}

VOID StartPostKeyScan(VOID) {
  (VOID)BuildBootHotKeyTable();

  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Saved = NULL;
  UINTN Width = 0;
  UINTN Height = 0;
  if ((ConsoleReadyBits & CONSOLE_READY_GRAPHICS_OUTPUT) != 0) {
    Saved = SaveGraphicsScreen(&Width, &Height);
  }
  if (RunPostPasswordHook() != 0) {
    RestoreGraphicsScreen(Saved, Width, Height);
  } else {
    FreeAndNull((VOID **)&Saved);
  }

  if (PostKeyTimer != NULL) {
    return;
  }
  if (EFI_ERROR(gBS->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, RunPollPostKeysHook, NULL,
                                 &PostKeyTimer))) {
    PostKeyTimer = NULL;
    return;
  }
  if (EFI_ERROR(gBS->SetTimer(PostKeyTimer, TimerPeriodic, POST_KEY_TIMER_PERIOD))) {
    CloseEngineEvent(&PostKeyTimer, FALSE);
    return;
  }
  gBS->SignalEvent(PostKeyTimer);
}

// ---------------------------------------------------------------------------

VOID ModuleEntryResetGlobals(VOID) {
  if (gBS != NULL) {
    UndoModuleEntry();
  }
  SetBytes(&EntryState, sizeof(EntryState), 0);
  ConsoleReadyBits = 0;
  PostScreenStarted = NULL;
  PostKeyScanStarted = 0;
  PostKeyTimer = NULL;
  PostStatus = PostPhaseStart;
  BootTimeManagerHandle = NULL;
}

const ConsoleWatchEntry *ConsoleWatch(ConsoleWatchIndex Index) {
  static const ConsoleWatchEntry NotWatched = {NULL, NULL, 0, NULL, FALSE, NULL, NULL, NULL};
  return Index < ConsoleWatchCount && EntryState.Watch[Index].Guid != NULL ? &EntryState.Watch[Index] : &NotWatched;
}

UINT8 PendingConsoleStartRequests(VOID) { return EntryState.StartRequests; }

EFI_GRAPHICS_OUTPUT_PROTOCOL *PostScreenGraphicsOutput(VOID) { return EntryState.GraphicsOutput; }
