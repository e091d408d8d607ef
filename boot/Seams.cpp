#include "boot/Seams.h"

#include "boot/BootTimeManager.h"
#include "boot/ModuleEntry.h"
#include "setup_model/HelperLib.h"

UINTN SeamStartPostScreenCalls = 0;
UINTN SeamBuildBootHotKeyTableCalls = 0;
UINTN SeamRestoreGraphicsScreenCalls = 0;
UINTN SeamInvalidateBootLogoTableCalls = 0;
UINT8 SeamAskPasswordWhenFlaggedResult = 0;
EFI_STATUS SeamPrioritizeLegacyDeviceStatus = EFI_UNSUPPORTED;
UINTN SeamPrioritizeLegacyDeviceCalls = 0;
UINT16 SeamLastPrioritizedPosition = 0;

// --- Post screen (stands in until the post screen is built: it only keeps the console
// control interface, as the real one does first, so that it starts once).
UINTN MessageAreaTop = 0;
UINTN MessageAreaBottom = 31;
UINTN MessageAreaLeft = 0;
UINTN MessageAreaRight = 100;
UINTN PostCursorColumn = 0;
UINTN PostCursorRow = 0;
UINT8 MessageAreaPlaced = 0;
UINT8 PostMessageAttribute = 0;

VOID StartPostScreen(VOID) {
  SeamStartPostScreenCalls++;
  PostScreenStarted = (ConsoleControlProtocol *)ConsoleWatchList[ConsoleWatchConsoleControl].Interface;
}

EFI_GRAPHICS_OUTPUT_BLT_PIXEL *SaveGraphicsScreen(UINTN *Width, UINTN *Height) {
  // No logo is shown before the post screen is built, so there is nothing to save.
  if (Width != NULL) {
    *Width = 0;
  }
  if (Height != NULL) {
    *Height = 0;
  }
  return NULL;
}

VOID RestoreGraphicsScreen(EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Buffer, UINTN Width, UINTN Height) {
  (VOID)Width;
  (VOID)Height;
  SeamRestoreGraphicsScreenCalls++;
  FreeAndNull((VOID **)&Buffer);
}

// --- Handshake (stands in until the handshake is built).
UINT64 HandshakeDepth = 0;
EFI_EVENT HandshakeKeyTimer = NULL;

EFI_STATUS PollPostKeys(VOID *Context, UINTN Argument) {
  (VOID)Context;
  (VOID)Argument;
  return EFI_NOT_READY;
}

// --- Boot logo (stands in until the boot logo and its table are built).
VOID InvalidateBootLogoTable(VOID) { SeamInvalidateBootLogoTableCalls++; }
VOID DrawPostLogos(VOID) {}
VOID HidePostPromptText(VOID) {}
VOID DrawPostPromptImage(VOID) {}
VOID HidePostPromptImage(VOID) {}
VOID SelectScreenModeFromEdid(VOID) {}

// --- Boot options (stand in until the option lists are built: the list is whatever was
// put into BootOptionList, which nothing fills yet).
BootOption *BootOptionList = NULL;
UINTN BootOptionCount = 0;

BootOption *FindBootOption(UINT16 Number) {
  for (UINTN Index = 0; BootOptionList != NULL && Index < BootOptionCount; Index++) {
    if (BootOptionList[Index].Number == Number) {
      return &BootOptionList[Index];
    }
  }
  return NULL;
}

EFI_STATUS PrioritizeLegacyDevice(BootOption *Option, UINT16 Position) {
  (VOID)Option;
  SeamPrioritizeLegacyDeviceCalls++;
  SeamLastPrioritizedPosition = Position;
  return SeamPrioritizeLegacyDeviceStatus;
}

EFI_STATUS BuildBootHotKeyTable(VOID) {
  SeamBuildBootHotKeyTableCalls++;
  return EFI_SUCCESS;
}

// --- Text boot menu, secure-boot state, drive names (stand in until those are built).
VOID ShowTextBootPopup(VOID) {}
VOID BootChosenThenRest(VOID) {}
VOID CheckSecureBootDefaults(VOID) {}
VOID RenameHardDriveBootEntries(VOID) {}

// --- Boot-side hook members (stand in until the boot-side members are built).
VOID InstallPostKeyService(VOID) {}
UINT8 AskPasswordWhenFlagged(VOID) { return SeamAskPasswordWhenFlaggedResult; }
UINT8 WatchIdeSecurityArrival(VOID) { return 0; }
VOID NotifySetupEntryProtocol(VOID) {}
EFI_STATUS ExternalKeyPoll(VOID *Context, UINTN Argument) {
  (VOID)Context;
  (VOID)Argument;
  return EFI_NOT_READY;
}
VOID ClearLegacyTableCopies(VOID) {}
VOID DeleteLastBoot(VOID) {}
VOID CopyTablePointersToLegacyRegion(VOID) {}
VOID NotifyBeforeEfiBoot(VOID) {}
VOID LaunchWindowsBootManager(VOID) {}
VOID NotifyAfterEfiBoot(VOID) {}
VOID CountSetupSaves(VOID) {}
VOID LoadTpmPageValues(VOID) {}
VOID BootPopupThroughManager(VOID) {}
VOID MarkBbsPopupCalled(VOID) {}
VOID ApplyFormSetPolicy(VOID) {}
VOID EnableFormOnAmdFamily17Model0x(VOID) {}
VOID EnableFormOnAmdFamily17Model1x(VOID) {}
VOID SignalConsoleInReady(VOID) {}
VOID InitCsmPolicy(VOID) {}

// --- Boot-time manager members (stand in until the protocol's members are built: each
// answers as the real one does while its screen or box is not available).
EFI_STATUS EFIAPI BootTimeManagerHandshake(VOID) { return EFI_UNSUPPORTED; }

EFI_STATUS EFIAPI BootTimeManagerAppendPostLine(CHAR16 *Text) {
  (VOID)Text;
  return gST == NULL || gST->ConOut == NULL ? EFI_NOT_READY : EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI BootTimeManagerAppendPostLineRaw(CHAR16 *Text, UINT64 Mode) {
  (VOID)Text;
  if (Mode != 1) {
    return EFI_UNSUPPORTED;
  }
  return gST == NULL || gST->ConOut == NULL ? EFI_NOT_READY : EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI BootTimeManagerDrawText(CHAR16 *Text, UINT64 XOffset, UINT64 YOffset, UINT32 Placement,
                                          UINT32 Foreground, UINT32 Background) {
  (VOID)Text, (VOID)XOffset, (VOID)YOffset, (VOID)Placement, (VOID)Foreground, (VOID)Background;
  return gST == NULL || gST->ConOut == NULL ? EFI_NOT_READY : EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI BootTimeManagerLeaveLogoScreen(VOID) { return EFI_UNSUPPORTED; }

EFI_STATUS EFIAPI BootTimeManagerSetCursor(UINT64 Column, UINT64 Row) {
  (VOID)Column, (VOID)Row;
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI BootTimeManagerGetCursor(UINT64 *Column, UINT64 *Row) {
  if (Column == NULL || Row == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  return EFI_NOT_READY;
}

EFI_STATUS EFIAPI BootTimeManagerProgressInit(UINT64 X, UINT64 Y, UINT64 Width, UINT64 Height, UINT64 StepCount) {
  (VOID)X, (VOID)Y, (VOID)Width, (VOID)Height, (VOID)StepCount;
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI BootTimeManagerProgressUpdate(VOID) { return EFI_UNSUPPORTED; }

UINT64 EFIAPI BootTimeManagerQueryPostStatus(UINT64 Value1, UINT64 Value2, UINT64 Value3, UINT64 Value4) {
  (VOID)Value1, (VOID)Value2, (VOID)Value3, (VOID)Value4;
  return PostStatus;
}

EFI_STATUS EFIAPI BootTimeManagerSetAttribute(UINT8 Attribute) {
  PostMessageAttribute = Attribute;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI BootTimeManagerGetAttribute(UINT8 *Attribute) {
  if (Attribute != NULL) {
    *Attribute = PostMessageAttribute;
  }
  return EFI_SUCCESS;
}

// --- Driver options and disabled markers (stand in until the boot options are built:
// no driver option, the markers at 0xFFFF).
BootOption *DriverOptionList = NULL;
UINTN DriverOptionCount = 0;
UINT16 BootOrderDisabledMarker = 0xFFFF;
UINT16 DriverOrderDisabledMarker = 0xFFFF;

// (stands in until the legacy boot order is built: there is no selected legacy group to
// move in).
EFI_STATUS MoveLegacyOrderEntry(UINT16 NewValue, UINTN *Offset, UINTN *Size, VOID **Buffer) {
  (VOID)NewValue;
  (VOID)Offset;
  if (Size != NULL) {
    *Size = 0;
  }
  if (Buffer != NULL) {
    *Buffer = NULL;
  }
  return EFI_NOT_FOUND;
}

VOID BootSeamsReset(VOID) {
  DriverOptionList = NULL;
  DriverOptionCount = 0;
  BootOrderDisabledMarker = 0xFFFF;
  DriverOrderDisabledMarker = 0xFFFF;
  MessageAreaTop = 0;
  MessageAreaBottom = 31;
  MessageAreaLeft = 0;
  MessageAreaRight = 100;
  PostCursorColumn = 0;
  PostCursorRow = 0;
  MessageAreaPlaced = 0;
  PostMessageAttribute = 0;
  HandshakeDepth = 0;
  HandshakeKeyTimer = NULL;
  BootOptionList = NULL;
  BootOptionCount = 0;
  SeamStartPostScreenCalls = 0;
  SeamBuildBootHotKeyTableCalls = 0;
  SeamRestoreGraphicsScreenCalls = 0;
  SeamInvalidateBootLogoTableCalls = 0;
  SeamAskPasswordWhenFlaggedResult = 0;
  SeamPrioritizeLegacyDeviceStatus = EFI_UNSUPPORTED;
  SeamPrioritizeLegacyDeviceCalls = 0;
  SeamLastPrioritizedPosition = 0;
}
