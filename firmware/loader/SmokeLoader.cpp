// The firmware loader: an EFI application that plays the platform's boot manager for the
// driver on real firmware. It hands the board's firmware volume (the driver's file with its
// strings and setup data, linked into the loader) to the DXE core, gives the firmware what
// a board gives the driver (BoardInput.h), loads the driver image from that volume, starts
// it and lists what it installed. Then, as the run file asks (RunConfig.h):
// - smoke: reports the firmware's forms as the driver's parser sees them, prints a few
//   library results for the run script to check and runs the handshake with no wait;
// - setup: runs the handshake with a hot-key wait, so that keys from outside enter setup;
// - sendform: shows one of the firmware's formsets through the driver's form browser;
// - show: prints a variable and nothing else.
// The handshake's boot option is the loader itself, whose nested start ends the run; every
// run ends with a shutdown. Every line starts with "am4smoke:".
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "boot/BootTimeManager.h"
#include "boot/DriverState.h"
#include "efi/Guids.h"
#include "efi/Pi/DxeServices.h"
#include "efi/Protocol/HiiDatabase.h"
#include "efi/Protocol/LoadedImage.h"
#include "efi/Protocol/SimpleTextOut.h"
#include "firmware/loader/BoardDisplay.h"
#include "firmware/loader/BoardForms.h"
#include "firmware/loader/BoardInput.h"
#include "firmware/loader/LoaderLog.h"
#include "firmware/loader/RunConfig.h"
#include "firmware/loader/SetupRuns.h"
#include "firmware/loader/SmokeChecks.h"
#include "firmware/loader/VarstoreNames.h"
#include "firmware/runtime/Runtime.h"
#include "setup_model/FormsReport.h"
#include "setup_model/HelperLib.h"
#include "setup_model/HiiStrings.h"

namespace {

// The board volume, linked in by BoardVolume.S.
extern "C" const UINT8 Am4BoardVolume[];
extern "C" const UINT8 Am4BoardVolumeEnd[];

EFI_GUID gDxeServicesTableGuid = {0x05AD34BA, 0x6F02, 0x4214, {0x95, 0x2E, 0x4D, 0xA0, 0x39, 0x8E, 0x2B, 0xB9}};
// The driver's file in the board volume.
EFI_GUID gDriverFileGuid = {0x8F7A3C1E, 0x2B6D, 0x4E59, {0x9A, 0x41, 0x5C, 0x3D, 0x7E, 0x2F, 0x1B, 0x08}};

EFI_SYSTEM_TABLE *gSystem = nullptr;

// Set while a run is in progress: the handshake boots the loader itself as its boot option,
// and that nested start only reports and returns.
EFI_GUID gSmokeVariableGuid = {0x3A7E5A0C, 0x6E21, 0x4B0F, {0x9C, 0x33, 0x51, 0x7E, 0x2D, 0x64, 0x08, 0xA1}};
CHAR16 kRunningName[] = u"Am4SmokeRunning";
CHAR16 kBootOptionName[] = u"Boot0100";

VOID EFIAPI ReportLine(VOID *, const CHAR16 *Line) { ConsoleLine(u"%s", Line); }

// Every (handle, protocol) pair of the handle database.
struct ProtocolPair {
  EFI_HANDLE Handle;
  EFI_GUID Guid;
};

ProtocolPair *SnapshotProtocols(UINTN *Count) {
  *Count = 0;
  UINTN HandleCount = 0;
  EFI_HANDLE *Handles = nullptr;
  if (EFI_ERROR(gBS->LocateHandleBuffer(AllHandles, nullptr, nullptr, &HandleCount, &Handles))) {
    return nullptr;
  }
  UINTN Capacity = 64;
  ProtocolPair *Pairs = static_cast<ProtocolPair *>(PoolAllocZeroed(Capacity * sizeof(ProtocolPair)));
  for (UINTN H = 0; H < HandleCount && Pairs != nullptr; H++) {
    EFI_GUID **Guids = nullptr;
    UINTN GuidCount = 0;
    if (EFI_ERROR(gBS->ProtocolsPerHandle(Handles[H], &Guids, &GuidCount))) {
      continue;
    }
    for (UINTN G = 0; G < GuidCount; G++) {
      if (*Count == Capacity) {
        ProtocolPair *Grown = static_cast<ProtocolPair *>(PoolAllocZeroed(2 * Capacity * sizeof(ProtocolPair)));
        if (Grown == nullptr) {
          break;
        }
        CopyBytes(Grown, Pairs, Capacity * sizeof(ProtocolPair));
        FreeAndNull(reinterpret_cast<VOID **>(&Pairs));
        Pairs = Grown;
        Capacity *= 2;
      }
      Pairs[*Count].Handle = Handles[H];
      CopyBytes(&Pairs[*Count].Guid, Guids[G], sizeof(EFI_GUID));
      (*Count)++;
    }
    gBS->FreePool(Guids);
  }
  gBS->FreePool(Handles);
  return Pairs;
}

struct KnownProtocol {
  const EFI_GUID *Guid;
  const CHAR16 *Name;
};

const CHAR16 *ProtocolName(const EFI_GUID &Guid) {
  static const KnownProtocol kKnown[] = {
      {&gBootTimeManagerProtocolGuid, u"boot-time manager"},
      {&gEfiFormBrowser2ProtocolGuid, u"form browser 2"},
      {&gBootLogoInvalidateProtocolGuid, u"boot logo invalidate"},
      {&gEfiLoadedImageProtocolGuid, u"loaded image"},
  };
  for (const KnownProtocol &Entry : kKnown) {
    if (BytesCompare(Entry.Guid, &Guid, sizeof(EFI_GUID)) == 0) {
      return Entry.Name;
    }
  }
  return u"other";
}

VOID ListNewProtocols(const ProtocolPair *Before, UINTN BeforeCount) {
  UINTN AfterCount = 0;
  ProtocolPair *After = SnapshotProtocols(&AfterCount);
  UINTN New = 0;
  for (UINTN A = 0; After != nullptr && A < AfterCount; A++) {
    BOOLEAN Seen = FALSE;
    for (UINTN B = 0; B < BeforeCount && !Seen; B++) {
      Seen = Before[B].Handle == After[A].Handle &&
             BytesCompare(&Before[B].Guid, &After[A].Guid, sizeof(EFI_GUID)) == 0;
    }
    if (!Seen) {
      ConsoleLine(u"protocol %g (%s)", &After[A].Guid, ProtocolName(After[A].Guid));
      New++;
    }
  }
  ConsoleLine(u"protocols installed: %d", static_cast<UINT32>(New));
  FreeAndNull(reinterpret_cast<VOID **>(&After));
}

// Copies the board volume into page-aligned memory and hands it to the DXE core; *Path gets
// the device path of the driver's file in it.
EFI_STATUS LoadBoardVolume(EFI_DEVICE_PATH_PROTOCOL **Path) {
  EFI_DXE_SERVICES *Dxe = static_cast<EFI_DXE_SERVICES *>(FindConfigTable(&gDxeServicesTableGuid));
  if (Dxe == nullptr) {
    return EFI_NOT_FOUND;
  }
  UINTN Size = static_cast<UINTN>(Am4BoardVolumeEnd - Am4BoardVolume);
  EFI_PHYSICAL_ADDRESS Pages = 0;
  EFI_STATUS Status = gBS->AllocatePages(AllocateAnyPages, EfiBootServicesData, (Size + 4095) / 4096, &Pages);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  VOID *Volume = reinterpret_cast<VOID *>(static_cast<UINTN>(Pages));
  CopyBytes(Volume, Am4BoardVolume, Size);
  EFI_HANDLE VolumeHandle = nullptr;
  Status = Dxe->ProcessFirmwareVolume(Volume, Size, &VolumeHandle);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  EFI_DEVICE_PATH_PROTOCOL *VolumePath = nullptr;
  Status = gBS->HandleProtocol(VolumeHandle, &gEfiDevicePathProtocolGuid, reinterpret_cast<VOID **>(&VolumePath));
  if (EFI_ERROR(Status)) {
    return Status;
  }
  MEDIA_FW_VOL_FILEPATH_DEVICE_PATH FileNode = {};
  FileNode.Header.Type = MEDIA_DEVICE_PATH;
  FileNode.Header.SubType = MEDIA_PIWG_FW_FILE_DP;
  FileNode.Header.Length[0] = sizeof(FileNode);
  CopyBytes(&FileNode.FvFileName, &gDriverFileGuid, sizeof(EFI_GUID));
  *Path = AddDevicePathNode(VolumePath, &FileNode.Header);
  return *Path != nullptr ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
}

// Boot0100 starts this loader again from its own file; BootOrder holds only it and the
// time-out (setup variable 2, "Timeout") is Seconds: 0 boots at once, more lets hot keys
// arrive.
EFI_STATUS PrepareHandshake(EFI_HANDLE ImageHandle, UINT16 Seconds) {
  EFI_LOADED_IMAGE_PROTOCOL *Self = nullptr;
  EFI_STATUS Status = gBS->HandleProtocol(ImageHandle, &gEfiLoadedImageProtocolGuid, reinterpret_cast<VOID **>(&Self));
  if (EFI_ERROR(Status)) {
    return Status;
  }
  EFI_DEVICE_PATH_PROTOCOL *Device = nullptr;
  Status = gBS->HandleProtocol(Self->DeviceHandle, &gEfiDevicePathProtocolGuid, reinterpret_cast<VOID **>(&Device));
  if (EFI_ERROR(Status)) {
    return Status;
  }
  EFI_DEVICE_PATH_PROTOCOL *Path = ConcatDevicePaths(Device, Self->FilePath);
  if (Path == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  static const CHAR16 kDescription[] = u"am4 smoke loader";
  UINTN PathSize = DevicePathByteSize(Path);
  UINTN Size = 6 + sizeof(kDescription) + PathSize;
  UINT8 *Option = static_cast<UINT8 *>(PoolAllocZeroed(Size));
  if (Option == nullptr) {
    FreeAndNull(reinterpret_cast<VOID **>(&Path));
    return EFI_OUT_OF_RESOURCES;
  }
  Option[0] = 1;  // LOAD_OPTION_ACTIVE
  Option[4] = static_cast<UINT8>(PathSize);
  Option[5] = static_cast<UINT8>(PathSize >> 8);
  CopyBytes(Option + 6, kDescription, sizeof(kDescription));
  CopyBytes(Option + 6 + sizeof(kDescription), Path, PathSize);
  FreeAndNull(reinterpret_cast<VOID **>(&Path));
  const UINT32 Attributes = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
  Status = gRT->SetVariable(kBootOptionName, &gEfiGlobalVariableGuid, Attributes, Size, Option);
  FreeAndNull(reinterpret_cast<VOID **>(&Option));
  UINT16 Order = 0x0100;
  UINT16 Timeout = Seconds;
  if (!EFI_ERROR(Status)) {
    Status = gRT->SetVariable(const_cast<CHAR16 *>(u"BootOrder"), &gEfiGlobalVariableGuid, Attributes, sizeof(Order),
                              &Order);
  }
  if (!EFI_ERROR(Status)) {
    Status = gRT->SetVariable(const_cast<CHAR16 *>(u"Timeout"), &gEfiGlobalVariableGuid, Attributes, sizeof(Timeout),
                              &Timeout);
  }
  gRT->SetVariable(const_cast<CHAR16 *>(u"BootNext"), &gEfiGlobalVariableGuid, 0, 0, nullptr);
  return Status;
}

// Library results for the run script to compare with the host's: the exact bits of each.
VOID PrintLibraryChecks() {
  struct Case {
    const char *Name;
    double Value;
  };
  volatile double Half = 0.5;
  volatile double Three = 3.0;
  const Case kCases[] = {
      {"sin(0.5)", sin(Half)},        {"cos(0.5)", cos(Half)},          {"tan(0.5)", tan(Half)},
      {"acos(0.5)", acos(Half)},      {"atan2(0.5,3)", atan2(Half, Three)}, {"exp(3)", exp(Three)},
      {"log(3)", log(Three)},         {"pow(3,0.5)", pow(Three, Half)}, {"sqrt(3)", sqrt(Three)},
      {"fmod(3,0.5)", fmod(Three, Half + 0.25)}, {"hypot(3,0.5)", hypot(Three, Half)},
      {"floor(-0.5)", floor(-Half)},  {"cbrt(3)", cbrt(Three)},
  };
  for (const Case &C : kCases) {
    UINT64 Bits;
    memcpy(&Bits, &C.Value, sizeof(Bits));
    char Text[96];
    snprintf(Text, sizeof(Text), "math %s = %016llx", C.Name, static_cast<unsigned long long>(Bits));
    CHAR16 Wide[96];
    UINTN I = 0;
    for (; Text[I] != 0 && I + 1 < 96; I++) {
      Wide[I] = static_cast<UINT8>(Text[I]);
    }
    Wide[I] = 0;
    ConsoleLine(u"%s", Wide);
  }
  char Formatted[64];
  snprintf(Formatted, sizeof(Formatted), "%d|%5.2f|%x|%s|%g", -42, 3.14159, 0xBEEFu, "ok", 0.0001);
  CHAR16 Wide[64];
  UINTN I = 0;
  for (; Formatted[I] != 0 && I + 1 < 64; I++) {
    Wide[I] = static_cast<UINT8>(Formatted[I]);
  }
  Wide[I] = 0;
  ConsoleLine(u"printf %s", Wide);
}

// The package list the DXE core found in the driver image's HII resource and installed on
// its handle: "driver strings: package list GUID, N bytes" (or "driver strings: <status>").
VOID ReportDriverStrings(EFI_HANDLE Driver) {
  EFI_HII_PACKAGE_LIST_HEADER *List = nullptr;
  EFI_STATUS Status =
      gBS->HandleProtocol(Driver, &gEfiHiiPackageListProtocolGuid, reinterpret_cast<VOID **>(&List));
  if (EFI_ERROR(Status) || List == nullptr) {
    ConsoleLine(u"driver strings: %r", EFI_ERROR(Status) ? Status : EFI_NOT_FOUND);
    return;
  }
  ConsoleLine(u"driver strings: package list %g, %d bytes", &List->PackageListGuid, List->PackageLength);
}

// Starts the driver from the board volume and lists what it installed.
VOID StartDriver(EFI_HANDLE ImageHandle) {
  UINTN BeforeCount = 0;
  ProtocolPair *Before = nullptr;
  EFI_DEVICE_PATH_PROTOCOL *DriverPath = nullptr;
  EFI_STATUS Status = LoadBoardVolume(&DriverPath);
  ConsoleLine(u"board volume: %r", Status);
  EFI_HANDLE Driver = nullptr;
  if (!EFI_ERROR(Status)) {
    Status = gBS->LoadImage(FALSE, ImageHandle, DriverPath, nullptr, 0, &Driver);
    ConsoleLine(u"LoadImage %g: %r", &gDriverFileGuid, Status);
  }
  if (!EFI_ERROR(Status)) {
    ReportDriverStrings(Driver);
  }
  if (!EFI_ERROR(Status)) {
    Before = SnapshotProtocols(&BeforeCount);
    Status = gBS->StartImage(Driver, nullptr, nullptr);
    ConsoleLine(u"StartImage: %r", Status);
  }
  ListNewProtocols(Before, BeforeCount);
  FreeAndNull(reinterpret_cast<VOID **>(&Before));
  FreeAndNull(reinterpret_cast<VOID **>(&DriverPath));
}

// The platform's boot manager's last step: the handshake, which with no login boots (the
// loader's nested start ends the run) or enters setup first when asked to.
VOID RunHandshake(EFI_HANDLE ImageHandle, UINT16 Seconds) {
  BootTimeManagerProtocol *Manager = nullptr;
  EFI_STATUS Status = gBS->LocateProtocol(&gBootTimeManagerProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Manager));
  if (EFI_ERROR(Status) || Manager == nullptr) {
    ConsoleLine(u"boot-time manager: %r", Status);
    return;
  }
  ConsoleLine(u"handshake set-up: %r", PrepareHandshake(ImageHandle, Seconds));
  Status = Manager->Handshake();
  SerialLine(u"handshake: %r", Status);
}

}  // namespace

extern "C" EFI_STATUS EFIAPI Am4SmokeEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  gSystem = SystemTable;
  Am4RuntimeInit(SystemTable);
  DriverLibraryInit(ImageHandle, SystemTable);
  UINT8 Running = 1;
  UINTN RunningSize = sizeof(Running);
  if (!EFI_ERROR(gRT->GetVariable(kRunningName, &gSmokeVariableGuid, nullptr, &RunningSize, &Running))) {
    // The handshake booted its option: as an operating system would, the run takes the
    // machine over and ends it.
    SerialLine(u"nested start from the handshake's boot option");
    SerialLine(u"shutting down");
    SystemTable->RuntimeServices->ResetSystem(EfiResetShutdown, EFI_SUCCESS, 0, nullptr);
    return EFI_SUCCESS;
  }
  gRT->SetVariable(kRunningName, &gSmokeVariableGuid, EFI_VARIABLE_BOOTSERVICE_ACCESS, sizeof(Running), &Running);
  RunConfig Config;
  ReadRunConfig(ImageHandle, &Config);
  ConsoleLine(u"start, firmware \"%s\" revision %x, %s run", SystemTable->FirmwareVendor,
              SystemTable->FirmwareRevision, RunName(Config.Run));
  if (Config.Run != RunSmoke) {
    PrepareSetupPlatform();
  }
  if (Config.HaveDisplay) {
    ConsoleLine(u"board display: %r", InstallBoardDisplay(Config.DisplaySizes, Config.DisplayCount));
  }
  PrintConfiguredVariable(&Config);
  if (Config.Run == RunShow) {
    ConsoleLine(u"shutting down");
    SystemTable->RuntimeServices->ResetSystem(EfiResetShutdown, EFI_SUCCESS, 0, nullptr);
    return EFI_SUCCESS;
  }
  // What the board gives the driver and this firmware lacks, before the driver starts.
  ConsoleLine(u"pointer device protocol: %r", InstallBoardPointer());
  ConsoleLine(u"key-code input protocol: %r", InstallBoardKeyCodeInput());
  if (Config.Run == RunSetup) {
    ConsoleLine(u"board forms: %r", RegisterBoardForms());
  }
  if (Config.Run != RunSmoke) {
    BridgeVarstoreNames();
  }
  StartDriver(ImageHandle);

  if (Config.Run == RunSmoke) {
    EFI_STATUS Status = LocateHiiProtocols();
    ConsoleLine(u"HII protocols: %r", Status);
    if (!EFI_ERROR(Status)) {
      UINTN Accepted = ReportHiiFormSets(ReportLine, nullptr);
      ConsoleLine(u"formsets accepted: %d", static_cast<UINT32>(Accepted));
    }
    PrintLibraryChecks();
    RunGraphicsChecks(ConsoleNarrow);
    ConsoleLine(u"checks done");
    RunHandshake(ImageHandle, 0);
  } else {
    WatchSetupSignals();
    WatchVariableWrites();
    WatchConfigRouting();
    if (Config.Run == RunSendForm) {
      RunSendFormOnFormSet(&Config);
    } else {
      RunHandshake(ImageHandle, Config.TimeoutSeconds);
    }
  }
  SerialLine(u"shutting down");
  SystemTable->RuntimeServices->ResetSystem(EfiResetShutdown, EFI_SUCCESS, 0, nullptr);
  return EFI_SUCCESS;
}
