/*
 * Supplies the work done at several hook points of the boot: start of the engine, before an EFI
 * boot, loading defaults, after a legacy boot came back, and before a reset. It meets the
 * handshake through shared state, namely the "BootFlow" variable, which asks for setup, and
 * HandshakeKeyTimer, which the boot branch has closed here before it tries the boot options. The
 * legacy retry relies on "BootCurrent" and on the option list to find the group that was just
 * booted. The reset part works directly on CMOS and on SATA drives. Missing protocols end a step
 * quietly, since these steps are optional for the boot.
 */
#include "boot/HookMembers.h"

#include "boot/Handshake.h"
#include "efi/Guids.h"
#include "efi/Protocol/CpuIo2.h"
#include "efi/Protocol/DevicePath.h"
#include "efi/Protocol/LegacyBios.h"
#include "efi/Protocol/SataDevice.h"
#include "setup_model/HelperLib.h"
#include "boot/BootOptions.h"
#include "boot/LegacyOrder.h"
#include "boot/PostScreen.h"
#include "setup_model/Commit.h"
#include "setup_model/VarCache.h"

// ---------------------------------------------------------------------------
// HookEngineInit

// "OsIndications" bit 0 and the matching "OsIndicationsSupported" capability.
#define OS_INDICATIONS_BOOT_TO_FW_UI 0x0000000000000001ULL
// The "BootFlow" value that enters setup.
#define BOOT_FLOW_ENTER_SETUP 4

// Turns the OS's request for firmware setup into a "BootFlow" value. The capability is written
// without the non-volatile attribute, so it has to be published again at each boot.
EFI_STATUS ApplyOsIndications(VOID) {
  UINT64 Supported = OS_INDICATIONS_BOOT_TO_FW_UI;
  EFI_STATUS Status = gRT->SetVariable((CHAR16 *)u"OsIndicationsSupported", &gEfiGlobalVariableGuid,
                                       EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS,
                                       sizeof(Supported), &Supported);
  if (EFI_ERROR(Status)) {
    return Status;
  }

  UINT64 Indications = 0;
  UINT32 Attributes = 0;
  UINTN Size = sizeof(Indications);
  Status = gRT->GetVariable((CHAR16 *)u"OsIndications", &gEfiGlobalVariableGuid, &Attributes, &Size, &Indications);
  // First use: the variable is created as 0, and the status of that write is returned.
  if (Status == EFI_NOT_FOUND) {
    Indications = 0;
    return gRT->SetVariable((CHAR16 *)u"OsIndications", &gEfiGlobalVariableGuid,
                            EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS |
                                EFI_VARIABLE_RUNTIME_ACCESS,
                            sizeof(Indications), &Indications);
  }
  if (EFI_ERROR(Status) || Size == 0 || (Indications & OS_INDICATIONS_BOOT_TO_FW_UI) == 0) {
    // Unreadable (for one, longer than the 8 bytes it is defined as) or nothing requested.
    return EFI_SUCCESS;
  }

  // "BootFlow" is written before the request bit is cleared. If this write fails, the bit stays
  // set and the request is not lost. The value is volatile, so it does not outlast a reset.
  UINT32 BootFlow = BOOT_FLOW_ENTER_SETUP;
  Status = gRT->SetVariable((CHAR16 *)u"BootFlow", &gBootFlowVariableGuid, EFI_VARIABLE_BOOTSERVICE_ACCESS,
                            sizeof(BootFlow), &BootFlow);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Only bit 0 is dropped, for example 0x5 becomes 0x4. The attributes and size just read are
  // passed back, so the variable keeps its form.
  Indications &= ~OS_INDICATIONS_BOOT_TO_FW_UI;
  return gRT->SetVariable((CHAR16 *)u"OsIndications", &gEfiGlobalVariableGuid, Attributes, Size, &Indications);
}

VOID ResetPostScreenState(VOID) {
  MessageAreaBottom = 24;
  MessageAreaRight = 80;
  MessageAreaTop = 0;
  MessageAreaLeft = 0;
  PostCursorColumn = 0;
  PostCursorRow = 0;
  (VOID)ApplyOsIndications();
}

// ---------------------------------------------------------------------------
// HookBeforeEfiBoot

VOID CancelPostKeyEvent(VOID) {
  // The null test makes a repeated call harmless.
  if (HandshakeKeyTimer == NULL) {
    return;
  }
  gBS->SetTimer(HandshakeKeyTimer, TimerCancel, 0);
  gBS->CloseEvent(HandshakeKeyTimer);
  // Cleared at once, so that no later path closes the event a second time.
  HandshakeKeyTimer = NULL;
}

// ---------------------------------------------------------------------------
// HookLoadDefaults

EFI_STATUS LoadDefaultsDefault(VOID *DefaultsCache, UINTN Message) {
  // Message is an integer that travels in a pointer parameter; it is not an address made here.
  return ApplyDefaultsCache((VarCacheEntry *)DefaultsCache, (VOID *)Message);
}

// ---------------------------------------------------------------------------
// HookAfterLegacyBoot

static BOOLEAN IsBbsDevicePath(const BootOption *Option) {
  // The size is checked first, because the node's header is read from this buffer next.
  if (Option->DevicePath == NULL || Option->DevicePathSize < sizeof(BBS_BBS_DEVICE_PATH)) {
    return FALSE;
  }
  const EFI_DEVICE_PATH_PROTOCOL *Node = Option->DevicePath;
  // The length is stored low byte first: bytes 0x0A, 0x01 give 266.
  UINTN Length = (UINTN)Node->Length[0] | ((UINTN)Node->Length[1] << 8);
  // The mask ignores the top bit of the type. A node one byte shorter than the structure still
  // passes, while one that claims more than the stored path does not.
  return (Node->Type & 0x7F) == BBS_DEVICE_PATH && Node->SubType == BBS_BBS_DP &&
         Length >= sizeof(BBS_BBS_DEVICE_PATH) - 1 && Length <= Option->DevicePathSize;
}

VOID TryNextLegacyGroupDevice(VOID) {
  EFI_LEGACY_BIOS_PROTOCOL *LegacyBios = NULL;
  if (EFI_ERROR(gBS->LocateProtocol(&gEfiLegacyBiosProtocolGuid, NULL, (VOID **)&LegacyBios)) ||
      LegacyBios == NULL) {
    return;
  }
  UINT16 HddCount = 0;
  UINT16 BbsCount = 0;
  HDD_INFO *HddInfo = NULL;
  BBS_TABLE *BbsTable = NULL;
  if (EFI_ERROR(LegacyBios->GetBbsInfo(LegacyBios, &HddCount, &HddInfo, &BbsCount, &BbsTable))) {
    return;
  }

  UINT16 Current = 0;
  UINTN Size = sizeof(Current);
  if (EFI_ERROR(gRT->GetVariable((CHAR16 *)u"BootCurrent", &gEfiGlobalVariableGuid, NULL, &Size, &Current)) ||
      Size != sizeof(Current)) {
    return;
  }
  BootOption *Option = FindBootOption(Current);
  // With fewer than two devices the group has nothing left to try.
  if (Option == NULL || !IsBbsDevicePath(Option) || Option->LegacyDeviceCount < 2) {
    return;
  }

  // The boot that returned was the group's first device; each further try first moves the
  // next device to the top of the BBS priorities, else the same device would start again.
  for (UINT16 Position = 1; Position < Option->LegacyDeviceCount; Position++) {
    // Stops the whole retry, as booting without the new priority would repeat a device.
    if (EFI_ERROR(PrioritizeLegacyDevice(Option, Position))) {
      return;
    }
    // A return from this call means the device did not take over, so the loop goes on. With three
    // devices, positions 1 and 2 are tried.
    LegacyBios->LegacyBoot(LegacyBios, (BBS_BBS_DEVICE_PATH *)Option->DevicePath, 0, NULL);
  }
}

// ---------------------------------------------------------------------------
// HookBeforeReset

#define EXTENDED_CMOS_INDEX_PORT 0x72
#define EXTENDED_CMOS_DATA_PORT  0x73
#define CMOS_RESET_FLAG_REGISTER 0x84
#define CMOS_RESET_FLAG_BIT      0x02

VOID ClearCmosResetFlag(VOID) {
  EFI_CPU_IO2_PROTOCOL *CpuIo = NULL;
  if (EFI_ERROR(gBS->LocateProtocol(&gEfiCpuIo2ProtocolGuid, NULL, (VOID **)&CpuIo)) || CpuIo == NULL) {
    return;
  }
  UINT8 Index = CMOS_RESET_FLAG_REGISTER;
  // Selects the register for both data accesses below; if this fails, the data port must not be
  // touched, as it would reach whichever register was selected before.
  if (EFI_ERROR(CpuIo->Io.Write(CpuIo, EfiCpuIoWidthUint8, EXTENDED_CMOS_INDEX_PORT, 1, &Index))) {
    return;
  }
  UINT8 Value = 0;
  if (EFI_ERROR(CpuIo->Io.Read(CpuIo, EfiCpuIoWidthUint8, EXTENDED_CMOS_DATA_PORT, 1, &Value))) {
    return;
  }
  // Keeps the other seven bits, for example 0x87 becomes 0x85.
  Value = (UINT8)(Value & ~CMOS_RESET_FLAG_BIT);
  CpuIo->Io.Write(CpuIo, EfiCpuIoWidthUint8, EXTENDED_CMOS_DATA_PORT, 1, &Value);
}

// A controller lists its drives; a walk longer than this is a broken (cyclic) list.
#define SATA_MAX_DEVICES_PER_CONTROLLER 64

static BOOLEAN NeedsSettingsPreservationOff(const SataDeviceEntry *Device) {
  UINT16 Capabilities = Device->IdentifyData[ATA_IDENTIFY_SATA_CAPABILITIES];
  UINT16 Features = Device->IdentifyData[ATA_IDENTIFY_SATA_FEATURES_SUPPORTED];
  UINT16 Security = Device->IdentifyData[ATA_IDENTIFY_SECURITY_STATUS];
  // Picks drives that support software settings preservation (bit 6) and have security enabled
  // (bit 1) but not locked (bit 2). Security 0x0002 qualifies, 0x0006 does not. Capabilities of
  // all ones count as no valid data.
  return Capabilities != 0xFFFF && (Features & 0x0040) != 0 && (Security & 0x0002) != 0 && (Security & 0x0004) == 0;
}

VOID DisableSataSettingsPreservation(VOID) {
  UINTN Count = 0;
  EFI_HANDLE *Handles = NULL;
  if (EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, &gSataDeviceProtocolGuid, NULL, &Count, &Handles))) {
    return;
  }
  for (UINTN Index = 0; Index < Count; Index++) {
    SataDeviceProtocol *Sata = NULL;
    if (EFI_ERROR(gBS->HandleProtocol(Handles[Index], &gSataDeviceProtocolGuid, (VOID **)&Sata)) || Sata == NULL ||
        Sata->NonDataCommand == NULL) {
      // Skips just this controller, so the others are still handled and the handle buffer is still
      // freed.
      continue;
    }
    UINTN Walked = 0;
    for (SataDeviceEntry *Device = Sata->DeviceList; Device != NULL && Walked < SATA_MAX_DEVICES_PER_CONTROLLER;
         Device = Device->Next, Walked++) {
      if (NeedsSettingsPreservationOff(Device)) {
        // The result is not looked at, so a drive that refuses the command does not keep the next
        // ones from getting it.
        Sata->NonDataCommand(Sata, Device, ATA_CMD_SET_FEATURES, ATA_FEATURE_DISABLE_SATA_FEATURE,
                             ATA_SATA_FEATURE_SETTINGS_PRESERVATION);
      }
    }
  }
  FreeAndNull((VOID **)&Handles);
}
