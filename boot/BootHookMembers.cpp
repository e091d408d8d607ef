/*
 * Implements boot-time services and hook members that mostly lean on optional platform protocols,
 * looked up when needed and skipped when absent. One group publishes the post-key service and
 * announces console input. Another copies the RSDP and SMBIOS entry point to legacy memory and
 * remembers where the RSDP went, so that ClearLegacyTableCopies can later open the E0000-FFFFF
 * region through MSRs, zero that copy and close the region. The rest keeps small UEFI variables
 * and shows the boot device popup. State shared between calls is in Members, which
 * BootHookMembersResetGlobals wipes.
 */
#include "boot/BootHookMembers.h"

#include "boot/BootOptions.h"
#include "boot/BootTimeManager.h"
#include "boot/Handshake.h"
#include "boot/HookTable.h"
#include "boot/ModuleEntry.h"
#include "boot/TextBootMenu.h"
#include "efi/Guids.h"
#include "efi/Protocol/CpuIo2.h"
#include "efi/Protocol/MsrAccess.h"
#include "efi/Protocol/SimpleTextIn.h"
#include "engine_ui/HddSecurity.h"
#include "engine_ui/Popup.h"
#include "engine_ui/TextScreen.h"
#include "setup_model/SetupData.h"
#include "setup_model/HelperLib.h"

EFI_GUID gOsLoaderPolicyProtocolGuid = {0x473A2909, 0xED0E, 0x4A61, {0x87, 0x92, 0xDC, 0x33, 0x83, 0xC8, 0xC0, 0x1A}};
EFI_GUID gExternalKeyPollProtocolGuid = {0xC7D5F90C, 0x142D, 0x4378, {0x9C, 0xEA, 0x50, 0x99, 0x9C, 0x88, 0x39, 0x13}};
EFI_GUID gBootEventNotifyProtocolGuid = {0xA33319B5, 0x8EE1, 0x45E0, {0x8C, 0x9F, 0x80, 0x9F, 0x5B, 0x09, 0x02, 0xCC}};
EFI_GUID gLegacyTableCopyProtocolGuid = {0x01FA319E, 0xC36C, 0x4F19, {0x9D, 0x9D, 0xD0, 0x29, 0x0D, 0xBE, 0xE9, 0x28}};
EFI_GUID gTpmInfoProtocolGuid = {0xBB6CBEFF, 0xE072, 0x40D2, {0xA6, 0xEB, 0xBA, 0xB7, 0x5B, 0xDE, 0x87, 0xE7}};
EFI_GUID gConsoleInReadyGroupGuid = {0x1BB13967, 0x8B24, 0x411B, {0x98, 0x28, 0x18, 0xD2, 0x85, 0xA9, 0xCC, 0x4D}};
EFI_GUID gBootMenuVariableGuid = {0xB540A530, 0x6978, 0x4DA7, {0x91, 0xCB, 0x72, 0x07, 0xD7, 0x64, 0xD2, 0x62}};

static EFI_GUID SetupSaveCountGuid = {0x81C76078, 0xBFDE, 0x4368, {0x97, 0x90, 0x57, 0x09, 0x14, 0xC0, 0x1A, 0x65}};
static EFI_GUID Acpi20TableGuid = {0x8868E871, 0xE4F1, 0x11D3, {0xBC, 0x22, 0x00, 0x80, 0xC7, 0x3C, 0x88, 0x81}};
static EFI_GUID Acpi10TableGuid = {0xEB9D2D30, 0x2D88, 0x11D3, {0x9A, 0x16, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D}};
static EFI_GUID SmbiosTableGuid = {0xEB9D2D31, 0x2D88, 0x11D3, {0x9A, 0x16, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D}};

// Platform protocols: only the members this driver calls are named.
struct ExternalKeyPollProtocol {
  // Not called; it keeps the next pointer at its place in the platform's interface.
  VOID *Member0;
  EFI_STATUS (EFIAPI *Poll)(ExternalKeyPollProtocol *This, UINTN Argument);
};
struct BootEventNotifyProtocol {
  VOID (EFIAPI *BeforeEfiBoot)(VOID);
  VOID (EFIAPI *AfterEfiBoot)(VOID);
};
#define OS_LOADER_NAME_CHARS 100
#pragma pack(push, 1)
// FillRecord gets only a pointer, so the packed layout is the contract: Flag at byte 0, Directory
// from byte 1, 203 bytes in all.
struct OsLoaderPolicyRecord {
  UINT8 Flag;
  CHAR16 Directory[OS_LOADER_NAME_CHARS + 1];
};
#pragma pack(pop)
struct OsLoaderPolicyProtocol {
  VOID *Member0;
  VOID (EFIAPI *SetupEntry)(VOID);
  BOOLEAN (EFIAPI *LoaderWanted)(VOID);
  VOID (EFIAPI *FillRecord)(OsLoaderPolicyRecord *Record);
};
struct LegacyTablePlacement {
  UINT64 Address;
  UINT64 Length;
};
struct LegacyTableCopyProtocol {
  VOID *Member0;
  EFI_STATUS (EFIAPI *Copy)(const VOID *Source, UINTN Alignment, UINTN Length, LegacyTablePlacement *Placement);
};

#define RSDP_V1_BYTES      20
#define RSDP_V2_MIN_BYTES  36
#define RSDP_MAX_BYTES     64
#define SMBIOS_ENTRY_BYTES 31
#define BBS_POPUP_MARKER   0x55AA55AAU

// The legacy region the fixed-range MTRRs below open: E0000-FFFFF.
#define LEGACY_REGION_BASE   0xE0000ULL
#define LEGACY_REGION_END    0x100000ULL
#define MSR_SYSCFG           0xC0010010U
#define SYSCFG_FIXED_DRAM    0xC0000ULL  // MtrrFixDramEn and MtrrFixDramModEn
// Each byte is 0x18, RdMem and WrMem set for one 4 KB range, so reads and writes there go to DRAM.
#define FIXED_RANGES_TO_DRAM 0x1818181818181818ULL
// 4 registers of 8 ranges of 4 KB make 128 KB, exactly E0000 to FFFFF.
#define FIXED_RANGE_COUNT    4
#define SETUP_VARIABLE_BYTES 452
#define SETUP_CSM_SETTING    435
#define CSM_DISABLED         1

// F0000-FFFFF and E0000-EFFFF, 32 KB each, every byte one 4-KB range.
static const UINT32 LegacyRegionMtrrs[FIXED_RANGE_COUNT] = {0x26E, 0x26F, 0x26C, 0x26D};

struct BootHookMembersState {
  EFI_HANDLE PostKeyServiceHandle;
  BOOLEAN ConsoleInSignalled;
  EFI_EVENT ConsoleInEvent;
  VOID *ConsoleInRegistration;
  LegacyTablePlacement Rsdp;  // where the RSDP copy went (length 0: none)
  UINT64 SavedMtrrs[FIXED_RANGE_COUNT];  // the legacy region's fixed ranges while it is open
  BOOLEAN RegionOpen;
};

static BootHookMembersState Members = {NULL, FALSE, NULL, NULL, {0, 0}, {0, 0, 0, 0}, FALSE};

static VOID *Locate(EFI_GUID *Guid) {
  VOID *Interface = NULL;
  if (EFI_ERROR(gBS->LocateProtocol(Guid, NULL, &Interface))) {
    return NULL;
  }
  return Interface;
}

// Asks with a zero-size buffer: an existing variable answers EFI_BUFFER_TOO_SMALL, so no data is
// read.
static BOOLEAN VariableExists(const CHAR16 *Name, EFI_GUID *Guid) {
  UINTN Size = 0;
  return gRT->GetVariable((CHAR16 *)Name, Guid, NULL, &Size, NULL) == EFI_BUFFER_TOO_SMALL;
}

// ---------------------------------------------------------------------------
// Post-key service

EFI_STATUS EFIAPI PollPostKeysService(UINT8 *EnterSetup, UINT32 *BootFlow) {
  // The hooks run before the flags are read, so a key they pick up shows in this call's answer.
  // Either pointer may be null; EFI_NOT_READY means neither setup nor a boot flow has been asked
  // for.
  CallHookChainWithArgs(HookPollPostKeys, NULL, NULL, 0);
  if (EnterSetup != NULL) {
    *EnterSetup = EnterSetupFlag;
  }
  if (BootFlow != NULL) {
    *BootFlow = BootFlowValue;
  }
  return EnterSetupFlag != 0 || BootFlowValue != 0 ? EFI_SUCCESS : EFI_NOT_READY;
}

// PostKeyTimer is cleared after closing, so a repeated call, direct or through the protocol, does
// nothing.
VOID EFIAPI StopPostKeyTimer(VOID) {
  if (PostKeyTimer != NULL) {
    gBS->SetTimer(PostKeyTimer, TimerCancel, 0);
    gBS->CloseEvent(PostKeyTimer);
    PostKeyTimer = NULL;
  }
}

static VOID EFIAPI CheckHddSecurityDevicesService(VOID) { CheckHddSecurityDevices(); }

// Static because the firmware hands out this very address until the protocol is uninstalled.
static PostKeyServiceProtocol PostKeyService = {PollPostKeysService, StopPostKeyTimer,
                                                CheckHddSecurityDevicesService};

// The stored handle marks the service as installed: a second call does nothing, while a failed
// install leaves it null and can be tried again.
VOID InstallPostKeyService(VOID) {
  if (Members.PostKeyServiceHandle != NULL) {
    return;
  }
  EFI_HANDLE Handle = NULL;
  if (!EFI_ERROR(gBS->InstallProtocolInterface(&Handle, &gPostKeyServiceProtocolGuid, EFI_NATIVE_INTERFACE,
                                               &PostKeyService))) {
    Members.PostKeyServiceHandle = Handle;
  }
}

VOID UninstallPostKeyService(VOID) {
  if (Members.PostKeyServiceHandle != NULL &&
      !EFI_ERROR(gBS->UninstallProtocolInterface(Members.PostKeyServiceHandle, &gPostKeyServiceProtocolGuid,
                                                 &PostKeyService))) {
    Members.PostKeyServiceHandle = NULL;
  }
}

// ---------------------------------------------------------------------------
// Console input readiness

static VOID EFIAPI EmptyNotify(EFI_EVENT Event, VOID *Context) {
  (VOID)Event;
  (VOID)Context;
}

// Declared early because the two functions call each other; the recursion ends since they do so on
// opposite states of gST->ConIn.
static VOID EFIAPI OnConsoleInArrival(EFI_EVENT Event, VOID *Context);

VOID SignalConsoleInReady(VOID) {
  if (gST->ConIn == NULL) {
    OnConsoleInArrival(NULL, NULL);
    return;
  }
  EFI_EVENT Event = NULL;
  // The event exists only to signal its group: signalling one member notifies the whole group, so
  // it can be closed at once. EVT_NOTIFY_SIGNAL requires a notify function, hence EmptyNotify.
  if (!EFI_ERROR(gBS->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, EmptyNotify, NULL, &gConsoleInReadyGroupGuid,
                                    &Event))) {
    gBS->SignalEvent(Event);
    gBS->CloseEvent(Event);
  }
}

static VOID EFIAPI OnConsoleInArrival(EFI_EVENT Event, VOID *Context) {
  (VOID)Event;
  (VOID)Context;
  if (Members.ConsoleInSignalled) {
    return;
  }
  if (gST->ConIn != NULL) {
    SignalConsoleInReady();
    Members.ConsoleInSignalled = TRUE;
    return;
  }
  // Input has not arrived yet. The event is created and registered once; if a protocol appears
  // while ConIn is still null, the existing registration keeps waiting.
  if (Members.ConsoleInEvent == NULL &&
      !EFI_ERROR(gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OnConsoleInArrival, NULL,
                                  &Members.ConsoleInEvent))) {
    gBS->RegisterProtocolNotify(&gEfiSimpleTextInProtocolGuid, Members.ConsoleInEvent,
                                &Members.ConsoleInRegistration);
  }
}

// ---------------------------------------------------------------------------
// Boot members

VOID NotifySetupEntryProtocol(VOID) {
  OsLoaderPolicyProtocol *Policy = (OsLoaderPolicyProtocol *)Locate(&gOsLoaderPolicyProtocolGuid);
  if (Policy != NULL && Policy->SetupEntry != NULL) {
    Policy->SetupEntry();
  }
}

// Both parameters are ignored; the protocol's poll function gets 0. EFI_NOT_FOUND tells the caller
// that there is no such function to call.
EFI_STATUS ExternalKeyPoll(VOID *Context, UINTN Argument) {
  (VOID)Context;
  (VOID)Argument;
  ExternalKeyPollProtocol *Poll = (ExternalKeyPollProtocol *)Locate(&gExternalKeyPollProtocolGuid);
  if (Poll == NULL || Poll->Poll == NULL) {
    return EFI_NOT_FOUND;
  }
  return Poll->Poll(Poll, 0);
}

// A size of 0 deletes the variable; if it does not exist the call gives an error, which is
// ignored.
VOID DeleteLastBoot(VOID) { gRT->SetVariable((CHAR16 *)u"LastBoot", &gBootMenuVariableGuid, 0, 0, NULL); }

VOID NotifyBeforeEfiBoot(VOID) {
  BootEventNotifyProtocol *Notify = (BootEventNotifyProtocol *)Locate(&gBootEventNotifyProtocolGuid);
  if (Notify != NULL && Notify->BeforeEfiBoot != NULL) {
    Notify->BeforeEfiBoot();
  }
}

VOID NotifyAfterEfiBoot(VOID) {
  BootEventNotifyProtocol *Notify = (BootEventNotifyProtocol *)Locate(&gBootEventNotifyProtocolGuid);
  if (Notify != NULL && Notify->AfterEfiBoot != NULL) {
    Notify->AfterEfiBoot();
  }
}

VOID LaunchWindowsBootManager(VOID) {
  // The policy is asked, as the platform expects; starting its loader here would boot it in
  // place of the option the boot flow is about to start, so nothing is loaded.
  OsLoaderPolicyProtocol *Policy = (OsLoaderPolicyProtocol *)Locate(&gOsLoaderPolicyProtocolGuid);
  if (Policy == NULL || Policy->FillRecord == NULL || Policy->LoaderWanted == NULL) {
    return;
  }
  OsLoaderPolicyRecord Record;
  SetBytes(&Record, sizeof(Record), 0);
  Policy->FillRecord(&Record);
  if (Record.Flag == 1) {
    (VOID)Policy->LoaderWanted();
  }
}

// The RSDP's own length: 20 bytes for revision 0, else its Length field (36 to 64).
static UINTN RsdpLength(const UINT8 *Rsdp) {
  if (Rsdp[15] == 0) {
    return RSDP_V1_BYTES;
  }
  // Put together byte by byte, low byte first, so Rsdp needs no alignment: 24 00 00 00 gives 36,
  // which is accepted. A result of 0 tells the caller to copy nothing.
  const UINT32 Length = (UINT32)Rsdp[20] | ((UINT32)Rsdp[21] << 8) | ((UINT32)Rsdp[22] << 16) | ((UINT32)Rsdp[23] << 24);
  return Length >= RSDP_V2_MIN_BYTES && Length <= RSDP_MAX_BYTES ? Length : 0;
}

VOID CopyTablePointersToLegacyRegion(VOID) {
  const UINT8 *Rsdp = (const UINT8 *)FindConfigTable(&Acpi20TableGuid);
  if (Rsdp == NULL) {
    Rsdp = (const UINT8 *)FindConfigTable(&Acpi10TableGuid);
  }
  if (Rsdp == NULL || VariableExists(u"Exitflag", &gLegacyTableCopyProtocolGuid)) {
    return;
  }
  LegacyTableCopyProtocol *Copy = (LegacyTableCopyProtocol *)Locate(&gLegacyTableCopyProtocolGuid);
  const UINTN Length = RsdpLength(Rsdp);
  if (Copy == NULL || Copy->Copy == NULL || Length == 0) {
    return;
  }
  LegacyTablePlacement Placement = {0, 0};
  // Legacy software looks for these structures on 16-byte boundaries, hence the alignment. Only
  // the RSDP's placement is kept, because only that copy is cleared later.
  if (!EFI_ERROR(Copy->Copy(Rsdp, 16, Length, &Placement))) {
    Members.Rsdp = Placement;
  }
  static const UINT8 Marker[5] = {0x24, 0x45, 0x46, 0x49, 0x00};  // "$EFI"
  (VOID)Copy->Copy(Marker, 16, sizeof(Marker), NULL);
  const VOID *Smbios = FindConfigTable(&SmbiosTableGuid);
  if (Smbios != NULL) {
    (VOID)Copy->Copy(Smbios, 16, SMBIOS_ENTRY_BYTES, NULL);
  }
}

static MSR_ACCESS_PROTOCOL *MsrAccess(VOID) {
  MSR_ACCESS_PROTOCOL *Msr = (MSR_ACCESS_PROTOCOL *)Locate(&gMsrAccessProtocolGuid);
  return Msr != NULL && Msr->Read != NULL && Msr->Write != NULL ? Msr : NULL;
}

EFI_STATUS SetLegacyRegionWritable(BOOLEAN Open) {
  MSR_ACCESS_PROTOCOL *Msr = MsrAccess();
  if (Msr == NULL) {
    return EFI_UNSUPPORTED;
  }
  // A second open would save the already opened values over the ones to be put back, so repeated
  // requests are refused.
  if (Open == Members.RegionOpen) {
    return Open ? EFI_ALREADY_STARTED : EFI_NOT_STARTED;
  }
  UINT64 SysCfg = 0;
  EFI_STATUS Status = Msr->Read(Msr, MSR_SYSCFG, &SysCfg);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (Open) {
    // Every value is read before anything is written, so a failure leaves the region as it was.
    for (UINTN Index = 0; Index < FIXED_RANGE_COUNT; Index++) {
      Status = Msr->Read(Msr, LegacyRegionMtrrs[Index], &Members.SavedMtrrs[Index]);
      if (EFI_ERROR(Status)) {
        return Status;
      }
    }
  }
  // The DRAM attribute bits of the fixed ranges can be changed only while these SYSCFG bits are
  // set, so this write must come before the loop.
  Status = Msr->Write(Msr, MSR_SYSCFG, SysCfg | SYSCFG_FIXED_DRAM);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // A failed write does not stop the loop, so the other ranges are still attempted; the last error
  // is the one returned.
  for (UINTN Index = 0; Index < FIXED_RANGE_COUNT; Index++) {
    const UINT64 Value = Open ? FIXED_RANGES_TO_DRAM : Members.SavedMtrrs[Index];
    EFI_STATUS Written = Msr->Write(Msr, LegacyRegionMtrrs[Index], Value);
    if (EFI_ERROR(Written)) {
      Status = Written;
    }
  }
  // SYSCFG gets its earlier value back even when a range failed; that range's error takes
  // precedence over this status.
  EFI_STATUS Restored = Msr->Write(Msr, MSR_SYSCFG, SysCfg);
  Members.RegionOpen = Open;
  return EFI_ERROR(Status) ? Status : Restored;
}

// Whether the CSM setting of "Setup" says the legacy boot support is off.
static BOOLEAN CsmDisabledInSetup(VOID) {
  UINT8 *Setup = (UINT8 *)PoolAllocZeroed(SETUP_VARIABLE_BYTES);
  if (Setup == NULL) {
    return FALSE;
  }
  UINTN Size = SETUP_VARIABLE_BYTES;
  const EFI_STATUS Status = gRT->GetVariable((CHAR16 *)u"Setup", &gSetupVariableGuid, NULL, &Size, Setup);
  // Byte 435 is present only when at least 436 bytes were read. A variable longer than 452 bytes
  // has already failed in GetVariable.
  const BOOLEAN Disabled = !EFI_ERROR(Status) && Size > SETUP_CSM_SETTING && Setup[SETUP_CSM_SETTING] == CSM_DISABLED;
  FreeAndNull((VOID **)&Setup);
  return Disabled;
}

// The RSDP copy filled with zeros (see ClearLegacyTableCopies); the status says what stopped it.
static EFI_STATUS ClearRsdpCopy(VOID) {
  const LegacyTablePlacement Copy = Members.Rsdp;
  // No copy was made, or legacy support is not known to be off: both count as success and leave
  // memory alone.
  if (Copy.Length == 0 || !CsmDisabledInSetup()) {
    return EFI_SUCCESS;
  }
  // Only a copy that lies inside the region opened below is cleared.
  if (Copy.Address < LEGACY_REGION_BASE || Copy.Address >= LEGACY_REGION_END ||
      Copy.Length > LEGACY_REGION_END - Copy.Address) {
    // Comparing the length with the room left avoids an overflowing sum: at FFFF0 only 16 bytes
    // remain, so a 36-byte copy is refused.
    return EFI_INVALID_PARAMETER;
  }
  EFI_CPU_IO2_PROTOCOL *CpuIo = (EFI_CPU_IO2_PROTOCOL *)Locate(&gEfiCpuIo2ProtocolGuid);
  if (CpuIo == NULL || CpuIo->Mem.Write == NULL) {
    return EFI_NOT_FOUND;
  }
  EFI_STATUS Status = SetLegacyRegionWritable(TRUE);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  UINT8 Zero = 0;
  // The fill width repeats the single source byte over Copy.Length addresses, so one zero byte is
  // enough.
  Status = CpuIo->Mem.Write(CpuIo, EfiCpuIoWidthFillUint8, Copy.Address, (UINTN)Copy.Length, &Zero);
  // Closed whether or not the write succeeded; the write's error is reported first.
  const EFI_STATUS Closed = SetLegacyRegionWritable(FALSE);
  return EFI_ERROR(Status) ? Status : Closed;
}

VOID ClearLegacyTableCopies(VOID) { (VOID)ClearRsdpCopy(); }

VOID CountSetupSaves(VOID) {
  UINT32 Count = 0;
  UINTN Size = sizeof(Count);
  if (EFI_ERROR(gRT->GetVariable((CHAR16 *)u"SetUpdateCountVar", &SetupSaveCountGuid, NULL, &Size, &Count)) ||
      Size != sizeof(Count)) {
    Count = 0;
  }
  Count++;
  gRT->SetVariable((CHAR16 *)u"SetUpdateCountVar", &SetupSaveCountGuid,
                   EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS,
                   sizeof(Count), &Count);
}

VOID MarkBbsPopupCalled(VOID) {
  UINT32 Marker = BBS_POPUP_MARKER;
  gRT->SetVariable((CHAR16 *)u"BbsPopupCalled", &gBootMenuVariableGuid, EFI_VARIABLE_BOOTSERVICE_ACCESS,
                   sizeof(Marker), &Marker);
  BootChosenThenRest();
}

#define STR_SELECT_BOOT_DEVICE 0x4E  // "Please select boot device:"
#define STR_SELECT_BOOT_HELP   0x52
#define STR_ENTER_SETUP        0x53  // "Enter Setup"
// A hidden entry keeps its slot, so the number the list returns is also the index into
// BootNowList.
#define ITEM_HIDDEN_STRING     1


VOID BootPopupThroughManager(VOID) {
  BootTimeManagerProtocol *Manager = (BootTimeManagerProtocol *)Locate(&gBootTimeManagerProtocolGuid);
  if (Manager == NULL || Manager->SelectFromList == NULL) {
    return;
  }
  ClearScreen();
  // One more slot for "Enter Setup": with 3 devices Count is 4 and index 3 is setup.
  const UINTN Count = BootNowCount + 1;
  PopupMenuItem *Items = (PopupMenuItem *)PoolAllocZeroed(Count * sizeof(PopupMenuItem));
  if (Items == NULL) {
    return;
  }
  for (UINTN Index = 0; Index < BootNowCount; Index++) {
    const CHAR16 *Name = BootNowList[Index].Name;
    const UINT32 Device = BootNowList[Index].DeviceIndex;
    EFI_STRING_ID Id = ITEM_HIDDEN_STRING;
    if (Name != NULL && Name[0] != 0 && !IsBootDeviceDisabled(Device, FALSE)) {
      Id = AddStringAllLanguages(EngineHiiHandle, Name);
      // A string that could not be added hides the entry too, as these two values are no usable
      // ids.
      if (Id == 0 || Id == 0xFFFF) {
        Id = ITEM_HIDDEN_STRING;
      }
    }
    Items[Index].StringId = Id;
  }
  Items[Count - 1].StringId = STR_ENTER_SETUP;
  UINT16 Chosen = 0;
  EFI_STATUS Status = Manager->SelectFromList(EngineHiiHandle, STR_SELECT_BOOT_DEVICE, STR_SELECT_BOOT_HELP, Items,
                                              (UINT32)Count, &Chosen);
  // Leaving the list (Esc) or a failing list chooses no device.
  if (Status == EFI_ABORTED) {
    SetChosenBootDevice(BOOT_MENU_NO_CHOICE);
    // Unlike a failing list, leaving the list also runs the proceed-to-boot hook.
    RunHookProceedToBoot();
  } else if (EFI_ERROR(Status) || Chosen >= Count) {
    SetChosenBootDevice(BOOT_MENU_NO_CHOICE);
  } else if (Chosen == Count - 1) {
    EnterSetupFlag = 1;
  } else {
    SetChosenBootDevice(BootNowList[Chosen].DeviceIndex);
  }
  FreeAndNull((VOID **)&Items);
  // The request is used up on every outcome that reached the list. Both the global and the
  // variable are set to 0, so RunBootFlow then finds the BOOT_FLOW_NONE row unless "TPMBootFlow"
  // replaces it.
  BootFlowValue = 0;
  UINT32 Zero = 0;
  gRT->SetVariable((CHAR16 *)u"BootFlow", &gBootFlowVariableGuid, EFI_VARIABLE_BOOTSERVICE_ACCESS, sizeof(Zero),
                   &Zero);
}

VOID BootHookMembersResetGlobals(VOID) {
  if (Members.ConsoleInEvent != NULL) {
    gBS->CloseEvent(Members.ConsoleInEvent);
  }
  // This also drops the service handle and the saved MTRR values, so uninstall the post-key
  // service and close the legacy region before calling it.
  SetBytes(&Members, sizeof(Members), 0);
}
