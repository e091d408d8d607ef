// Launching a boot option: the launch itself and the entry points that pick what to launch
// (an option by number, a device by index, a firmware file, a file on any volume).
#include "boot/LaunchBoot.h"

#include "boot/BootLogo.h"
#include "boot/Handshake.h"
#include "boot/HookTable.h"
#include "boot/LegacyOrder.h"
#include "boot/ModuleEntry.h"
#include "boot/PostScreen.h"
#include "efi/Guids.h"
#include "efi/Protocol/BlockIo.h"
#include "efi/Protocol/LoadedImage.h"
#include "efi/Protocol/SimpleFileSystem.h"
#include "efi/Protocol/SimpleTextOut.h"
#include "efi/Protocol/StatusCode.h"
#include "engine_ui/HddSecurity.h"
#include "engine_ui/TextScreen.h"
#include "setup_model/HelperLib.h"

// Carries a boot choice from a device path to a running image and back. The entry points near the
// end turn an option number, a device index, a firmware file GUID or a file name into a device
// path and hand it to LaunchBootOption. That signals ready-to-boot and takes one of three ways:
// fast boot, legacy or EFI. The EFI way loads with fall-backs, then starts the image between
// paired hooks and group signals. The ways share global state such as PostStatus, the screen size
// and BootFlowValue, and a launch that returns hands back its status so the search loops can try
// the next volume.
#define FAST_BOOT_FLOW 7U
#define REMOVABLE_MEDIA_BOOT_FILE u"\\EFI\\BOOT\\BOOTX64.EFI"
#define BOOT_CURRENT_ATTRIBUTES (EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS)

// Does nothing on purpose: an EVT_NOTIFY_SIGNAL event must be created with a notification
// function, and the event made in SignalReadyToBoot exists only to trigger its group.
static VOID EFIAPI ReadyToBootNotify(EFI_EVENT Event, VOID *Context) {
  (VOID)Event;
  (VOID)Context;
}

// Signalling one member of an event group signals the whole group, so a short-lived event in the
// ready-to-boot group is enough to reach every listener. It is closed again at once, so repeated
// launches leave no events behind.
static EFI_STATUS SignalReadyToBoot(VOID) {
  EFI_EVENT Event = NULL;
  EFI_STATUS Status = gBS->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, ReadyToBootNotify, NULL,
                                         &gEfiEventReadyToBootGuid, &Event);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  gBS->SignalEvent(Event);
  gBS->CloseEvent(Event);
  return EFI_SUCCESS;
}

static BOOLEAN IsBbsPath(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  // The type test comes before the size test, so other paths are turned down cheaply. The size
  // must reach 4 + 4 + 4 = 12 bytes, because LegacyLaunch later hands the path over as a
  // BBS_BBS_DEVICE_PATH, whose fields follow the 4-byte header.
  return Path != NULL && Path->Type == BBS_DEVICE_PATH && Path->SubType == BBS_BBS_DP &&
         DevicePathByteSizeWithin(Path, 0x10000) >= sizeof(EFI_DEVICE_PATH_PROTOCOL) + 4 + 4;
}

// Puts the screen back into the resolution of the last logo drawing when it changed since.
static VOID RestoreLogoResolution(VOID) {
  // A width or height of 0 means there is no recorded logo resolution to go back to, so the
  // current mode stays.
  if (PostScreenGraphicsOutput() == NULL || PostScreenGraphicsOutput()->Mode == NULL || PostScreenGraphicsOutput()->Mode->Info == NULL ||
      LogoScreenWidth == 0 || LogoScreenHeight == 0) {
    return;
  }
  if (PostScreenGraphicsOutput()->Mode->Info->HorizontalResolution != LogoScreenWidth ||
      PostScreenGraphicsOutput()->Mode->Info->VerticalResolution != LogoScreenHeight) {
    (VOID)SetClosestGraphicsMode(LogoScreenWidth, LogoScreenHeight);
  }
}

static VOID ConOutCursor(BOOLEAN Visible) {
  if (gST != NULL && gST->ConOut != NULL) {
    gST->ConOut->EnableCursor(gST->ConOut, Visible);
  }
}

// Path only decides which hooks and signals run; the launcher takes no arguments and picks the
// device itself.
static EFI_STATUS FastBootLaunch(EFI_DEVICE_PATH_PROTOCOL *Path) {
  if (IsBbsPath(Path)) {
    RunHookBeforeLegacyBoot();
    RemoveBootLogoTable();
  } else {
    RunHookBeforeEfiBoot();
    CloseBootImageConsoleEvents();
    RestoreLogoResolution();
    SignalProtocolGuid(&gBootImageStartGroupGuid);
    RegisterBootImageConsoleEvents();
  }
  FastBootLauncherProtocol *Launcher = NULL;
  EFI_STATUS Status = gBS->LocateProtocol(&gFastBootLauncherProtocolGuid, NULL, (VOID **)&Launcher);
  // A missing protocol, a null interface and a null member all end as EFI_UNSUPPORTED, so the
  // status of the lookup is not passed on.
  Status = EFI_ERROR(Status) || Launcher == NULL || Launcher->Launch == NULL ? EFI_UNSUPPORTED : Launcher->Launch();
  // Sent even when no launcher was found, so listeners of the return group hear about failed
  // attempts too.
  SignalProtocolGuid(&gBootImageReturnGroupGuid);
  return Status;
}

// Boots through the CSM. The screen leaves graphics mode and the logo table is removed before
// LegacyBoot, while the after-boot hook and the return signal run whether or not the boot worked.
static EFI_STATUS LegacyLaunch(EFI_DEVICE_PATH_PROTOCOL *Path) {
  if (PostScreenStarted != NULL) {
    ConsoleControlScreenMode Mode = ConsoleControlScreenText;
    // The mode is switched, and the logo table invalidated, only when the console reports
    // graphics; a console already in text mode is left alone.
    if (!EFI_ERROR(PostScreenStarted->GetMode(PostScreenStarted, &Mode, NULL, NULL)) &&
        Mode == ConsoleControlScreenGraphics) {
      PostScreenStarted->SetMode(PostScreenStarted, ConsoleControlScreenText);
      InvalidateBootLogoTable();
    }
  }
  RunHookBeforeLegacyBoot();
  RemoveBootLogoTable();
  EFI_STATUS Status = LocateLegacyBios();
  if (!EFI_ERROR(Status)) {
    // The 0 and NULL are the load options: a legacy boot gets none, which is why LaunchBootOption
    // does not pass OptionalData here.
    Status = LocatedLegacyBios()->LegacyBoot == NULL
                 ? EFI_UNSUPPORTED
                 : LocatedLegacyBios()->LegacyBoot(LocatedLegacyBios(), (BBS_BBS_DEVICE_PATH *)Path, 0, NULL);
  }
  if (EFI_ERROR(Status)) {
    ShowSecurityViolation(Status);
  }
  RunHookAfterLegacyBoot();
  SignalProtocolGuid(&gBootImageReturnGroupGuid);
  return Status;
}

// Wakes removable media by reading its first block once (the result does not matter).
static VOID WakeMedia(EFI_HANDLE Handle) {
  EFI_BLOCK_IO_PROTOCOL *BlockIo = NULL;
  // A block size of 0 would ask for an empty buffer and an empty read, so such a device is skipped
  // like one without Block I/O.
  if (EFI_ERROR(gBS->HandleProtocol(Handle, &gEfiBlockIoProtocolGuid, (VOID **)&BlockIo)) || BlockIo == NULL ||
      BlockIo->Media == NULL || BlockIo->Media->BlockSize == 0) {
    return;
  }
  VOID *Block = PoolAlloc(BlockIo->Media->BlockSize);
  if (Block != NULL) {
    BlockIo->ReadBlocks(BlockIo, BlockIo->Media->MediaId, 0, BlockIo->Media->BlockSize, Block);
    FreeAndNull(&Block);
  }
}

// The removable-media file of the file system that serves Path; EFI_NOT_FOUND when none does.
static EFI_STATUS LoadRemovableMediaFile(EFI_DEVICE_PATH_PROTOCOL *Path, EFI_HANDLE *Image) {
  // This search answers only for paths that begin with a USB class or WWID node. Other paths get
  // null here and are looked up by LocateDevicePath below.
  EFI_HANDLE Volume = FindRemovableBootFile(Path);
  if (Volume == NULL) {
    EFI_DEVICE_PATH_PROTOCOL *Remaining = Path;
    EFI_HANDLE Found = NULL;
    // LocateDevicePath moves Remaining past the part it matched. Only an end node there means that
    // the file system's handle covers the whole path. A partition path followed by a file node
    // leaves that file node over, so it gives no volume and the result is EFI_NOT_FOUND.
    if (!EFI_ERROR(gBS->LocateDevicePath(&gEfiSimpleFileSystemProtocolGuid, &Remaining, &Found)) &&
        Remaining != NULL && Remaining->Type == END_DEVICE_PATH_TYPE) {
      Volume = Found;
    }
  }
  if (Volume == NULL) {
    return EFI_NOT_FOUND;
  }
  EFI_DEVICE_PATH_PROTOCOL *FilePath = BuildFilePathDevicePath(Volume, REMOVABLE_MEDIA_BOOT_FILE);
  if (FilePath == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  // The read comes before the load so that the media has already been accessed once when the file
  // is opened.
  WakeMedia(Volume);
  EFI_STATUS Status = LoadImageOrUnload(FilePath, Image);
  if (EFI_ERROR(Status)) {
    ShowImageLoadViolation(Status);
  }
  FreeAndNull((VOID **)&FilePath);
  return Status;
}

EFI_STATUS LoadImageOrUnload(EFI_DEVICE_PATH_PROTOCOL *Path, EFI_HANDLE *Image) {
  *Image = NULL;
  EFI_STATUS Status = gBS->LoadImage(TRUE, gImageHandle, Path, NULL, 0, Image);
  if (EFI_ERROR(Status)) {
    if (*Image != NULL) {
      (VOID)gBS->UnloadImage(*Image);
    }
    *Image = NULL;
  }
  return Status;
}

// Loads the image of Path with the fall-backs: health repair, then the removable-media file.
static EFI_STATUS LoadBootImage(EFI_DEVICE_PATH_PROTOCOL *Path, EFI_HANDLE *Image) {
  EFI_STATUS Status = LoadImageOrUnload(Path, Image);
  if (!EFI_ERROR(Status)) {
    return Status;
  }
  ShowImageLoadViolation(Status);
  // The same path is loaded a second time only after the repair reports success; otherwise the
  // retry is skipped and the removable-media file is next.
  if (!EFI_ERROR(RepairBootDeviceHealth(Path))) {
    Status = LoadImageOrUnload(Path, Image);
    if (!EFI_ERROR(Status)) {
      return Status;
    }
    ShowImageLoadViolation(Status);
  }
  // The status of this last step replaces the earlier ones. If the first load gave
  // EFI_SECURITY_VIOLATION and no file system serves the path, the caller sees EFI_NOT_FOUND.
  return LoadRemovableMediaFile(Path, Image);
}

// Runs a loaded image and tidies the screen after it. What is opened before StartImage is undone
// or answered after it: the console notifications are closed, the after-boot hook follows the
// before-boot hook, and the return group follows the start group.
static EFI_STATUS StartBootImage(EFI_HANDLE Image, VOID *OptionalData, UINT32 OptionalDataSize, BOOLEAN Report) {
  ConOutCursor(FALSE);
  EFI_LOADED_IMAGE_PROTOCOL *Loaded = NULL;
  if (!EFI_ERROR(gBS->HandleProtocol(Image, &gEfiLoadedImageProtocolGuid, (VOID **)&Loaded)) && Loaded != NULL) {
    // The image gets the caller's pointer, not a copy, so OptionalData must stay allocated until
    // StartImage returns. It has to be set before the start, since the image reads it from its own
    // loaded-image protocol.
    Loaded->LoadOptions = OptionalData;
    Loaded->LoadOptionsSize = OptionalDataSize;
  }
  RunHookBeforeEfiBoot();
  RestoreLogoResolution();
  SignalProtocolGuid(&gBootImageStartGroupGuid);
  // Armed as late as possible and closed right after StartImage, so that a shell protocol
  // installed outside the image's run does not clear the screen.
  RegisterBootImageConsoleEvents();
  EFI_STATUS Status = gBS->StartImage(Image, NULL, NULL);
  CloseBootImageConsoleEvents();
  RunHookAfterEfiBoot();
  SignalProtocolGuid(&gBootImageReturnGroupGuid);
  ClearGraphicsScreen();
  if (EFI_ERROR(Status)) {
    if (Report) {
      ReportStatus(BOOT_STATUS_ERROR_CODE_TYPE, BOOT_STATUS_START_FAILED);
    }
    // After a failure both the text buffer and the console are cleared with the same attribute,
    // 0x0F, so that they agree for whatever is printed next.
    ClearScreenBuffer(0x0F);
    if (gST != NULL && gST->ConOut != NULL) {
      gST->ConOut->EnableCursor(gST->ConOut, FALSE);
      gST->ConOut->SetAttribute(gST->ConOut, 0x0F);
      gST->ConOut->ClearScreen(gST->ConOut);
    }
    PostCursorColumn = 0;
    // Later text starts on the last row: with the 31 rows set by LaunchBootOption this is row 30.
    // The test for 0 keeps the subtraction from wrapping.
    PostCursorRow = ScreenRows > 0 ? (UINTN)ScreenRows - 1 : 0;
  } else {
    InvalidateBootLogoTable();
  }
  return Status;
}

static EFI_STATUS EfiLaunch(EFI_DEVICE_PATH_PROTOCOL *Path, VOID *OptionalData, UINT32 OptionalDataSize,
                            BOOLEAN Report) {
  // Let pending notifications (timers, console arrivals) run before the image loads.
  EFI_TPL CallerTpl = gBS->RaiseTPL(TPL_HIGH_LEVEL);
  // Raising the level first is how the caller's level is learned, as RaiseTPL returns the old one.
  // Restoring to TPL_APPLICATION then dispatches what was pending, and the image loads and starts
  // at that level.
  gBS->RestoreTPL(TPL_APPLICATION);

  EFI_DEVICE_PATH_PROTOCOL *Expanded = NULL;
  // Only a path whose first node is a hard-drive node is in short form. When no partition matches,
  // Expanded stays null and the short path itself is tried.
  if (Path->Type == MEDIA_DEVICE_PATH && Path->SubType == MEDIA_HARDDRIVE_DP) {
    Expanded = ExpandHardDrivePath(Path);
  }
  EFI_HANDLE Image = NULL;
  EFI_STATUS Status = LoadBootImage(Expanded != NULL ? Expanded : Path, &Image);
  if (EFI_ERROR(Status)) {
    if (Report) {
      ReportStatus(BOOT_STATUS_ERROR_CODE_TYPE, BOOT_STATUS_LOAD_ERROR);
    }
  } else {
    Status = StartBootImage(Image, OptionalData, OptionalDataSize, Report);
  }
  FreeAndNull((VOID **)&Expanded);
  // The caller expects to get back the level it called with, so it is raised again if it was above
  // TPL_APPLICATION.
  if (CallerTpl > TPL_APPLICATION) {
    gBS->RaiseTPL(CallerTpl);
  }
  return Status;
}

EFI_STATUS LaunchBootOption(EFI_DEVICE_PATH_PROTOCOL *Path, VOID *OptionalData, UINT32 OptionalDataSize,
                            BOOLEAN Report) {
  if (gBS == NULL) {
    return EFI_NOT_READY;
  }
  if (Path == NULL || DevicePathByteSizeWithin(Path, 0x10000) == 0) {
    return EFI_INVALID_PARAMETER;
  }
  // Saved so that the early return and the normal end can both put back the phase the caller was
  // in.
  UINT64 SavedPostStatus = PostStatus;
  PostStatus = PostPhaseBooting;
  EFI_STATUS Status = SignalReadyToBoot();
  if (EFI_ERROR(Status)) {
    PostStatus = SavedPostStatus;
    return Status;
  }
  ReportStatus(EFI_PROGRESS_CODE, BOOT_STATUS_READY_TO_BOOT);
  // Runs after ready-to-boot and before the boot flow is looked at, so fast boot passes through
  // this check as well.
  CheckHddSecurityDevices();

  if (BootFlowValue == FAST_BOOT_FLOW) {
    return FastBootLaunch(Path);  // PostStatus stays 7
  }
  // Set before either launch way, because StartBootImage derives the cursor row from ScreenRows
  // after a failed start.
  ScreenColumns = 100;
  ScreenRows = 31;
  // OptionalData and Report matter only on the EFI way; a BBS path drops both.
  Status = IsBbsPath(Path) ? LegacyLaunch(Path) : EfiLaunch(Path, OptionalData, OptionalDataSize, Report);
  PostStatus = SavedPostStatus;
  return Status;
}

// ---------------------------------------------------------------------------
// What to launch

static VOID SetBootCurrent(UINT16 Number) {
  gRT->SetVariable(const_cast<CHAR16 *>(u"BootCurrent"), &gEfiGlobalVariableGuid, BOOT_CURRENT_ATTRIBUTES,
                   sizeof(Number), &Number);
}

// Writing zero bytes deletes a variable. The attributes are the ones SetBootCurrent used; without
// the non-volatile bit the variable does not outlast a reset anyway.
static VOID DeleteBootCurrent(VOID) {
  gRT->SetVariable(const_cast<CHAR16 *>(u"BootCurrent"), &gEfiGlobalVariableGuid, BOOT_CURRENT_ATTRIBUTES, 0, NULL);
}

// Load option sizes are 32 bits wide. A larger size becomes 0 instead of being cut: 0x100000001
// would otherwise turn into 1 and pass a single byte.
static UINT32 OptionalDataSize32(const BootOption *Option) {
  return Option->OptionalData == NULL || Option->OptionalDataSize > 0xFFFFFFFFULL ? 0
                                                                                   : (UINT32)Option->OptionalDataSize;
}

EFI_STATUS BootOptionByNumber(UINT16 Number, const UINT16 *Order, UINTN Count) {
  BootOption *Option = FindBootOption(Number);
  if (Option == NULL || gRT == NULL) {
    return EFI_NOT_FOUND;
  }
  SetBootCurrent(Number);
  // The BBS order is not touched in fast boot, where the launcher chooses the device.
  if (BootFlowValue != FAST_BOOT_FLOW) {
    ResetBbsPriorities(Option, Order, Count);
  }
  EFI_STATUS Status = LaunchBootOption(Option->DevicePath, Option->OptionalData, OptionalDataSize32(Option), TRUE);
  DeleteBootCurrent();
  return Status;
}

EFI_STATUS BootDeviceByIndex(UINTN DeviceIndex) {
  RunHookBootOverride();
  if (BootOptionList == NULL || BootOptionCount == 0 || gRT == NULL) {
    return EFI_NOT_FOUND;
  }
  UINTN Base = 0;
  BootOption *Option = NULL;
  UINTN Place = 0;
  for (UINTN I = 0; I < BootOptionCount && Option == NULL; I++) {
    BootOption *Candidate = &BootOptionList[I];
    // Base is the index of the candidate's first device. With an EFI option, a legacy group of
    // three and another EFI option, the indexes are 0, 1 to 3, and 4; index 3 finds the group at
    // Base 1, so Place is 2. A group with no devices takes up no index and is never chosen.
    UINTN Devices = IsLegacyBootOption(Candidate, NULL) ? Candidate->LegacyDeviceCount : 1;
    if (DeviceIndex < Base + Devices) {
      Option = Candidate;
      Place = DeviceIndex - Base;
    }
    Base += Devices;
  }
  if (Option == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  // A legacy option names a whole group, so the wanted device must be moved to the front before
  // the launch. This happens before BootCurrent is written, so a failure leaves nothing to undo.
  if (IsLegacyBootOption(Option, NULL) && EFI_ERROR(PrioritizeLegacyDevice(Option, (UINT16)Place))) {
    return EFI_UNSUPPORTED;
  }
  SetBootCurrent(Option->Number);
  EFI_HANDLE Marker = NULL;
  // A null handle makes the firmware create a new one for the marker. The marker is present only
  // during the launch, and is removed only if it was installed.
  EFI_STATUS MarkerStatus = gBS->InstallProtocolInterface(&Marker, &gBootDeviceLaunchMarkerGuid,
                                                          EFI_NATIVE_INTERFACE, NULL);
  EFI_STATUS Status = LaunchBootOption(Option->DevicePath, Option->OptionalData, OptionalDataSize32(Option), TRUE);
  if (!EFI_ERROR(MarkerStatus)) {
    gBS->UninstallProtocolInterface(Marker, &gBootDeviceLaunchMarkerGuid, NULL);
  }
  DeleteBootCurrent();
  return Status;
}

EFI_STATUS BootFirmwareFile(const EFI_GUID *FileGuid) {
  if (FileGuid == NULL || gBS == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN Count = 0;
  EFI_HANDLE *Handles = NULL;
  if (EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, &gEfiFirmwareVolume2ProtocolGuid, NULL, &Count, &Handles))) {
    return EFI_UNSUPPORTED;
  }
#pragma pack(push, 1)
  // Packed so that the GUID follows the header directly: 4 + 16 = 20 bytes, the length written
  // into the node.
  struct {
    EFI_DEVICE_PATH_PROTOCOL Header;
    EFI_GUID Name;
  } FileNode = {{MEDIA_DEVICE_PATH, MEDIA_PIWG_FW_FILE_DP, {20, 0}}, *FileGuid};
#pragma pack(pop)
  EFI_STATUS Status = EFI_UNSUPPORTED;
  for (UINTN I = 0; I < Count; I++) {
    EFI_DEVICE_PATH_PROTOCOL *Volume = NULL;
    if (EFI_ERROR(gBS->HandleProtocol(Handles[I], &gEfiDevicePathProtocolGuid, (VOID **)&Volume)) || Volume == NULL) {
      continue;
    }
    EFI_DEVICE_PATH_PROTOCOL *Path = AddDevicePathNode(Volume, &FileNode.Header);
    if (Path == NULL) {
      Status = EFI_OUT_OF_RESOURCES;
      continue;
    }
    // Each volume gets a complete launch, ready-to-boot signal included. The path is built without
    // checking that the volume holds the file; a volume without it fails in the load and the loop
    // goes on.
    Status = LaunchBootOption(Path, NULL, 0, FALSE);
    FreeAndNull((VOID **)&Path);
    if (!EFI_ERROR(Status)) {
      break;
    }
  }
  FreeAndNull((VOID **)&Handles);
  return Status;
}

EFI_DEVICE_PATH_PROTOCOL *FindFileOnVolumes(INTN *Cursor, const CHAR16 *Name) {
  if (Cursor == NULL || *Cursor < 0 || gBS == NULL) {
    return NULL;
  }
  UINTN Count = 0;
  EFI_HANDLE *Handles = NULL;
  if (EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, &gEfiSimpleFileSystemProtocolGuid, NULL, &Count, &Handles)) ||
      (UINTN)*Cursor >= Count) {
    FreeAndNull((VOID **)&Handles);
    *Cursor = -1;
    return NULL;
  }
  // The list of volumes is fetched on each call and the cursor is the only state kept between
  // calls. It moves on even if the path could not be built, so a null result with a cursor of 0 or
  // more means this volume failed, not that the search is over.
  EFI_DEVICE_PATH_PROTOCOL *Path = BuildFilePathDevicePath(Handles[*Cursor], Name);
  *Cursor += 1;
  FreeAndNull((VOID **)&Handles);
  return Path;
}

EFI_STATUS BootFileFromAnyVolume(const CHAR16 *FilePath) {
  if (FilePath == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_STATUS Status = EFI_UNSUPPORTED;
  INTN Cursor = 0;
  while (Cursor >= 0) {
    EFI_DEVICE_PATH_PROTOCOL *Path = FindFileOnVolumes(&Cursor, FilePath);
    // With two volumes the cursor goes 0, 1, 2 and then -1. Null with -1 ends the loop at its
    // condition; null with another value skips one volume.
    if (Path == NULL) {
      continue;
    }
    Status = LaunchBootOption(Path, NULL, 0, FALSE);
    FreeAndNull((VOID **)&Path);
    if (!EFI_ERROR(Status)) {
      break;
    }
  }
  return Status;
}
