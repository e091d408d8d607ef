#include "boot/Handshake.h"
#include "boot/SetupEntry.h"

#include "boot/BootFlow.h"
#include "boot/BootTimeManager.h"
#include "boot/HookMembers.h"
#include "boot/HookTable.h"
#include "boot/LaunchBoot.h"
#include "boot/ModuleEntry.h"
#include "boot/PasswordCheck.h"
#include "boot/PostHotKeys.h"
#include "boot/PostScreen.h"
#include "efi/Guids.h"
#include "efi/Protocol/BoardCheck.h"
#include "efi/Protocol/CpuIo2.h"
#include "efi/Protocol/DevicePath.h"
#include "efi/Protocol/KeyCodeInput.h"
#include "efi/Protocol/SimpleTextIn.h"
#include "efi/Protocol/SimpleTextOut.h"
#include "engine_ui/BootBoxes.h"
#include "engine_ui/Password.h"
#include "engine_ui/TextScreen.h"
#include "setup_model/HelperLib.h"
#include "setup_model/HiiStrings.h"
#include "setup_model/SetupBuilder.h"
#include "setup_model/SetupData.h"
#include "setup_model/VarCache.h"
#include "boot/BootLogo.h"
#include "boot/BootOptions.h"

UINT64 HandshakeDepth = 0;
UINT32 BootFlowValue = 0;
UINT8 EnterSetupFlag = 0;
UINT8 StayInSetup = 0;
UINT8 SetupRunning = 0;
UINT8 PostMessagesEnabled = 1;
EFI_EVENT HandshakeKeyTimer = NULL;
UINT8 BootMenuMessageShown = 0;
UINT64 HotKeyBootOption = ~0ULL;

struct HandshakeState {
  // The wait's time-out timer and its done flag (set by the timer's notify).
  EFI_EVENT Timer;
  volatile UINT8 Done;
  // The first BootOrder attempt of this handshake has been signalled.
  UINT8 FirstAttemptSignalled;
  // The page setup opens on (set by a boot-flow row).
  UINT32 StartPageIndex;
};

static HandshakeState Wait = {NULL, 0, 0, 0};

// Event groups of the handshake.
static EFI_GUID BeforeBoardCheckGroup = {0xFEF8E123, 0x4A35, 0x404C, {0x94, 0x95, 0xDC, 0xCE, 0x76, 0x37, 0x11, 0xEF}};
static EFI_GUID WaitStartGroup = {0x1CBFC9B6, 0x7F1E, 0x4E9E, {0x80, 0x1F, 0xFB, 0xCE, 0x4D, 0x92, 0xA7, 0x6D}};
static EFI_GUID WaitEndGroup = {0xCAD40D6E, 0xCDA8, 0x4398, {0x91, 0x0D, 0x2D, 0x74, 0xEE, 0x94, 0x71, 0x1A}};
static EFI_GUID SetupReturnedGroup = {0x03CCB061, 0xCDA8, 0x4C45, {0x96, 0x09, 0xEC, 0xDB, 0xCF, 0xD9, 0xE2, 0x39}};
static EFI_GUID FirstAttemptGroup = {0xC48D651C, 0x9D0E, 0x4CE7, {0xAD, 0x39, 0xED, 0xD1, 0xAB, 0x83, 0x6B, 0x30}};


#define SETUP_VARIABLE_SIZE 452
#define LOAD_OPTION_ACTIVE_BIT 0x00000001U
#define STRING_NO_BOOT_OPTION 0x12
#define STRING_SETUP_UNAVAILABLE 0xA3
// The fast-boot wait: the keyboard controller's status port and the POST code port.
#define KBC_STATUS_PORT 0x64
#define POST_CODE_PORT  0x80
// 0.1 s and 1 s in units of 100 ns; 1 s in microseconds.
#define TENTH_SECOND_100NS 1000000ULL
#define ONE_SECOND_US      1000000U
// The busy wait's pause between two polls, in microseconds.
#define WAIT_POLL_PAUSE_US 10000U

#define VAR_ATTR_NV_BS_RT \
  (EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS)

// ---------------------------------------------------------------------------
// Helpers and the boot-flow row callbacks

UINT32 HandshakeWaitTenths(UINT16 Seconds) {
  if (Seconds == HANDSHAKE_TIMEOUT_FOREVER) {
    return HANDSHAKE_TIMEOUT_FOREVER;
  }
  if (Seconds <= HANDSHAKE_LAST_EXACT_SECONDS) {
    return (UINT32)Seconds * 10;
  }
  return HANDSHAKE_TENTHS_LIMIT;
}

EFI_STATUS ClearBootFlow(VOID) {
  BootFlowValue = 0;
  if (HandshakeDepth != 0) {
    HandshakeDepth--;
  }
  return WriteBootFlowVariable(0);
}

EFI_STATUS RequestSetupFromHotKey(const BootFlowEntry *Row) {
  (VOID)Row;
  UINT8 Presence = GetPasswordPresence() & (PASSWORD_USER_SET | PASSWORD_ADMIN_SET);
  BOOLEAN UserOnly = Presence == PASSWORD_USER_SET;
  BOOLEAN UserLogin = Presence == (PASSWORD_USER_SET | PASSWORD_ADMIN_SET) && UserAccessLevel == POST_PASSWORD_USER;
  if (!UserOnly && !UserLogin) {
    PostStatus = PostPhaseSetupBootMenu;
    EnterSetupFlag = 1;
  }
  return EFI_SUCCESS;
}

EFI_STATUS BootHotKeyOption(const BootFlowEntry *Row) {
  (VOID)Row;
  if (HotKeyBootOption == ~0ULL) {
    return EFI_NOT_FOUND;
  }
  return BootOptionByNumber((UINT16)HotKeyBootOption, NULL, 0);
}

EFI_STATUS SetFastBootFlow(const BootFlowEntry *Row) {
  (VOID)Row;
  BootFlowValue = BOOT_FLOW_FAST_BOOT;
  return EFI_SUCCESS;
}

BOOLEAN SelectStartPage(const BootFlowEntry *Row) {
  if (Row == NULL || PageTable == NULL) {
    return FALSE;
  }
  for (UINT32 Index = 0; Index < PageTable->Count; Index++) {
    SetupPage *Page = NULL;
    if (EFI_ERROR(GetPageRecord(Index, &Page)) || Page == NULL) {
      continue;
    }
    PageClassEntry *Class = GetPageClassRecord(Page->PageClassIndex);
    if (Class != NULL && Class->Class == Row->PageClass && Class->SubClass == Row->PageSubClass &&
        Page->FormId == Row->FormId) {
      EnterSetupFlag = 1;
      Wait.StartPageIndex = Index;
      return TRUE;
    }
  }
  return FALSE;
}

static VOID CloseEvent(EFI_EVENT *Event) {
  if (*Event != NULL && gBS != NULL) {
    gBS->SetTimer(*Event, TimerCancel, 0);
    gBS->CloseEvent(*Event);
  }
  *Event = NULL;
}

// The post-key scans that may still be pending, and their displays, in the flow; a timed
// box whose time is up is taken off the screen here, not at the next box or key.
static VOID PollKeysInFlow(VOID) {
  RunPollPostKeysHook(NULL, NULL);
  (VOID)ApplyPostKeyRequests();
  (VOID)ServiceBootFlowMessage(FALSE);
  (VOID)ServiceInfoBox();
}

static EFI_CPU_IO2_PROTOCOL *LocateCpuIo(VOID) {
  EFI_CPU_IO2_PROTOCOL *CpuIo = NULL;
  if (EFI_ERROR(gBS->LocateProtocol(&gEfiCpuIo2ProtocolGuid, NULL, (VOID **)&CpuIo))) {
    return NULL;
  }
  return CpuIo;
}

static VOID EFIAPI PollPostKeysTimerNotify(EFI_EVENT Event, VOID *Context) { RunPollPostKeysHook(Event, Context); }

// Step 6: on a fast boot with a key in the keyboard controller, a second's chance to press
// a post key.
static VOID FastBootKeyWindow(VOID) {
  EFI_CPU_IO2_PROTOCOL *CpuIo = LocateCpuIo();
  if (CpuIo == NULL) {
    return;
  }
  UINT8 Status = 0;
  if (EFI_ERROR(CpuIo->Io.Read(CpuIo, EfiCpuIoWidthUint8, KBC_STATUS_PORT, 1, &Status)) || (Status & 1) == 0) {
    return;
  }
  EFI_EVENT Timer = NULL;
  if (!EFI_ERROR(gBS->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, PollPostKeysTimerNotify, NULL,
                                  &Timer))) {
    gBS->SetTimer(Timer, TimerPeriodic, TENTH_SECOND_100NS);
  } else {
    Timer = NULL;
  }
  CpuIo->Io.Write(CpuIo, EfiCpuIoWidthUint8, POST_CODE_PORT, 1, &Status);
  gBS->Stall(ONE_SECOND_US);
  RunPollPostKeysHook(NULL, NULL);
  CloseEvent(&Timer);
}

// Step 9: the time-out in seconds from setup variable index 2 (absent: 10, written back).
static UINT16 ReadBootTimeout(VOID) {
  UINTN Size = 0;
  UINT16 *Stored = (UINT16 *)ReadVariableByIndex(VAR_INDEX_BOOT_TIMEOUT, &Size);
  if (Stored != NULL && Size >= sizeof(UINT16)) {
    UINT16 Seconds = Stored[0];
    FreeAndNull((VOID **)&Stored);
    return Seconds;
  }
  FreeAndNull((VOID **)&Stored);
  UINT16 Default = HANDSHAKE_DEFAULT_TIMEOUT;
  (VOID)WriteVariableByIndex(VAR_INDEX_BOOT_TIMEOUT, &Default, sizeof(Default));
  return Default;
}

// Step 11: a boot flow requested before the wait against the one stored. FALSE: the
// platform's fast path is abandoned (the caller returns EFI_UNSUPPORTED).
static BOOLEAN ReconcileStoredBootFlow(VOID) {
  if (BootFlowValue == 0 && EnterSetupFlag != 1) {
    return TRUE;
  }
  UINT32 Stored = ReadBootFlowVariable();
  if (Stored == BOOT_FLOW_FAST_BOOT) {
    if (BootFlowValue == BOOT_FLOW_FAST_BOOT && EnterSetupFlag != 1) {
      BootFlowValue = 0;
      return TRUE;
    }
    ClearBootFlow();
    return FALSE;
  }
  if (Stored != 0) {
    BootFlowValue = 0;
  } else {
    (VOID)WriteBootFlowVariable(BootFlowValue);
  }
  return TRUE;
}

// Step 12: the platform's board check, which may ask for setup.
static VOID RunBoardCheck(VOID) {
  UINT16 CmosFail = 0;
  UINTN Size = sizeof(CmosFail);
  (VOID)gRT->GetVariable((CHAR16 *)u"CMOSfailflag", &gCmosFailFlagVariableGuid, NULL, &Size, &CmosFail);
  (VOID)SignalProtocolGuid(&BeforeBoardCheckGroup);

  BOARD_CHECK_PROTOCOL *Board = NULL;
  if (EFI_ERROR(gBS->LocateProtocol(&gBoardCheckProtocolGuid, NULL, (VOID **)&Board)) || Board == NULL) {
    return;
  }
  UINT8 Setup[SETUP_VARIABLE_SIZE];
  SetBytes(Setup, sizeof(Setup), 0);
  if (ReadBootFlowVariable() == BOOT_FLOW_FAST_BOOT) {
    Size = sizeof(Setup);
    if (!EFI_ERROR(gRT->GetVariable((CHAR16 *)u"Setup", &gSetupVariableGuid, NULL, &Size, Setup))) {
      if (Setup[4] != 0 && Setup[5] != 2 && Board->RunCheck != NULL) {
        Board->RunCheck();
      }
    } else {
      SetBytes(Setup, sizeof(Setup), 0);
    }
    Board->AskSetup = 0;
  } else if (Board->RunCheck != NULL) {
    Board->RunCheck();
  }

  BOARD_CHECK_RESULT_PROTOCOL *Result = NULL;
  if (EFI_ERROR(gBS->LocateProtocol(&gBoardCheckResultProtocolGuid, NULL, (VOID **)&Result)) || Result == NULL ||
      Result->ShouldApply == NULL || Result->ShouldApply(Board) != EFI_SUCCESS) {
    return;
  }
  if (!(Board->AskSetup == 1 || Board->AskSetupAgain == 1 || (Setup[363] == 1 && Setup[362] == 11))) {
    return;
  }
  ClearGraphicsScreen();
  InvalidateBootLogoTable();
  UINT8 Answer = 0;
  EFI_STATUS Status = Board->Confirm != NULL ? Board->Confirm(&Answer) : EFI_UNSUPPORTED;
  if (Status == BOARD_CHECK_ENTER_SETUP || Answer == 1) {
    EnterSetupFlag = 1;
    BootFlowValue = 0;
    (VOID)WriteBootFlowVariable(0);
  }
  UINT8 Flag[2] = {0, 0};
  Size = sizeof(Flag);
  if (!EFI_ERROR(gRT->GetVariable((CHAR16 *)u"CMOSfailflag", &gCmosFailFlagVariableGuid, NULL, &Size, Flag)) &&
      Size == sizeof(Flag) && Flag[1] == 1) {
    Flag[1] = 0;
    (VOID)gRT->SetVariable((CHAR16 *)u"CMOSfailflag", &gCmosFailFlagVariableGuid, VAR_ATTR_NV_BS_RT, sizeof(Flag), Flag);
  }
}

static VOID EFIAPI WaitTimeoutNotify(EFI_EVENT Event, VOID *Context) {
  (VOID)Event;
  (VOID)Context;
  Wait.Done = 1;
}

// The event a key arrival signals: the key-code input's, else ConIn's.
static EFI_EVENT KeyArrivalEvent(VOID) {
  KEY_CODE_INPUT_PROTOCOL *KeyCode = NULL;
  if (!EFI_ERROR(LocateConsoleInProtocol(&gKeyCodeInputProtocolGuid, (VOID **)&KeyCode)) &&
      KeyCode != NULL && KeyCode->WaitForKeyCode != NULL) {
    return KeyCode->WaitForKeyCode;
  }
  return gST->ConIn != NULL ? gST->ConIn->WaitForKey : NULL;
}

// Step 15: polls the hot keys until the time-out or a decision. Without a time-out the wait
// sleeps until a key arrives; a console that cannot be waited on ends the wait.
static VOID WaitForHotKeys(UINT32 Tenths, BOOLEAN Done) {
  Wait.Done = Done ? 1 : 0;
  if (!Wait.Done && Tenths != HANDSHAKE_TIMEOUT_FOREVER) {
    if (EFI_ERROR(CreateTimerEvent(&Wait.Timer, WaitTimeoutNotify, NULL, TimerRelative,
                                   (UINT64)Tenths * TENTH_SECOND_100NS, TPL_CALLBACK))) {
      Wait.Done = 1;
    }
  }
  (VOID)SignalProtocolGuid(&WaitStartGroup);
  while (!Wait.Done) {
    if (EnterSetupFlag || BootFlowValue != 0) {
      break;
    }
    PollKeysInFlow();
    RunHookPostWaitIdle();
    if (EnterSetupFlag || BootFlowValue != 0) {
      break;
    }
    if (Tenths != HANDSHAKE_TIMEOUT_FOREVER) {
      gBS->Stall(WAIT_POLL_PAUSE_US);
      continue;
    }
    EFI_EVENT Key = KeyArrivalEvent();
    UINTN Index = 0;
    if (Key == NULL || EFI_ERROR(gBS->WaitForEvent(1, &Key, &Index))) {
      break;
    }
  }
  (VOID)ApplyPostKeyRequests();
  (VOID)SignalProtocolGuid(&WaitEndGroup);
  CloseTimerEvent(&Wait.Timer);
  Wait.Done = 0;
}

// ---------------------------------------------------------------------------
// Setup and boot branches

// Step 16: enters setup when Decision holds and the login allows it; *Result receives the
// setup runner's status. TRUE when setup ran.
static BOOLEAN SetupBranch(BOOLEAN Decision, EFI_STATUS *Result) {
  if (UserAccessLevel == POST_PASSWORD_USER) {
    Decision = FALSE;
  }
  EnterSetupFlag = Decision ? 1 : 0;
  if (!Decision) {
    return FALSE;
  }
  (VOID)ServiceBootFlowMessage(TRUE);
  PostMessagesEnabled = 0;
  SetupRunning = 1;
  PostStatus = PostStatus == PostPhaseSetupBootMenu ? PostPhaseSetupBootMenu : PostPhaseEnteringSetup;
  if (gST->ConIn != NULL) {
    gST->ConIn->Reset(gST->ConIn, FALSE);
  }
  *Result = RunSetupGui();
  (VOID)SignalProtocolGuid(&SetupReturnedGroup);
  SetupRunning = 0;
  PostMessagesEnabled = 1;
  return TRUE;
}

// What the boot branch decided.
enum BootBranchEnd {
  BootBranchReturn,      // return the result
  BootBranchEnterSetup,  // go to the setup branch with the decision to enter setup
};

// A legacy option whose group in "LegacyDevOrder" is empty, out of bounds or disabled.
static BOOLEAN LegacyGroupDisabled(const BootOption *Option) {
  UINTN Size = 0;
  UINT8 *Order = (UINT8 *)ReadVariableByIndex(VAR_INDEX_LEGACY_DEV_ORDER, &Size);
  BOOLEAN Disabled = TRUE;
  UINTN Offset = (UINTN)Option->LegacyGroupOffset;
  UINTN End = 0;
  if (Order != NULL && Option->LegacyGroupOffset <= (UINT64)Size && SafeAddUintn(Offset, 8, &End) && End <= Size) {
    UINT16 Length = 0;
    UINT16 First = 0;
    CopyBytes(&Length, Order + Offset + 4, sizeof(Length));
    CopyBytes(&First, Order + Offset + 6, sizeof(First));
    Disabled = Length == 0 || Length >= Size || (First & 0xFF00) != 0;
  }
  FreeAndNull((VOID **)&Order);
  return Disabled;
}

static BOOLEAN StartsWithBbsNode(const BootOption *Option) {
  return Option->DevicePath != NULL && Option->DevicePathSize >= 4 && Option->DevicePath->Type == BBS_DEVICE_PATH &&
         Option->DevicePath->SubType == BBS_BBS_DP;
}

static BOOLEAN OptionBootable(const BootOption *Option) {
  return Option != NULL && (Option->Attributes & LOAD_OPTION_ACTIVE_BIT) != 0;
}

// Waits for a key after "No option to boot to."; FALSE when no key can come.
static BOOLEAN ReportNoBootOption(VOID) {
  CHAR16 *Text = FetchHiiString(ENGINE_STRINGS_HANDLE, STRING_NO_BOOT_OPTION, NULL);
  if (Text != NULL && gST->ConOut != NULL) {
    gST->ConOut->OutputString(gST->ConOut, Text);
  }
  FreeAndNull((VOID **)&Text);
  if (gST->ConIn == NULL) {
    return FALSE;
  }
  EFI_EVENT Key = gST->ConIn->WaitForKey;
  UINTN Index = 0;
  return !EFI_ERROR(gBS->WaitForEvent(1, &Key, &Index));
}

// Setup may neither be entered nor left for a boot: says so before the halt.
static VOID ReportSetupUnavailable(VOID) {
  CHAR16 *Text = FetchHiiString(ENGINE_STRINGS_HANDLE, STRING_SETUP_UNAVAILABLE, NULL);
  if (Text != NULL && gST->ConOut != NULL) {
    gST->ConOut->OutputString(gST->ConOut, Text);
  }
  FreeAndNull((VOID **)&Text);
}

// Step 19: BootNext, then the active BootOrder entries, then the fall-back.
static BootBranchEnd BootBranch(EFI_STATUS *Result) {
  UINTN RecordSize = 0;
  VOID *Record = NULL;
  if (GetSetupVariable(VAR_INDEX_PASSWORD) != NULL) {
    Record = ReadVariableByIndex(VAR_INDEX_PASSWORD, &RecordSize);
    if (Record != NULL) {
      SetBytes(Record, RecordSize, 0);
    }
    FreeAndNull(&Record);
    if (RecordSize < sizeof(PasswordRecord)) {
      *Result = EngineTeardown(ReloadSetupData());
    }
  }

  PostStatus = PostPhaseBooting;
  RunHookProceedToBoot();

  UINT16 Next = 0;
  UINTN Size = sizeof(Next);
  if (!EFI_ERROR(gRT->GetVariable((CHAR16 *)u"BootNext", &gEfiGlobalVariableGuid, NULL, &Size, &Next)) &&
      Size == sizeof(Next)) {
    gRT->SetVariable((CHAR16 *)u"BootNext", &gEfiGlobalVariableGuid, VAR_ATTR_NV_BS_RT, 0, NULL);
    if (BootFlowValue == BOOT_FLOW_FAST_BOOT) {
      ClearBootFlow();
      return BootBranchReturn;
    }
    (VOID)BootOptionByNumber(Next, NULL, 0);
  }

  Size = 0;
  UINT16 *Order = NULL;
  EFI_STATUS Status = gRT->GetVariable((CHAR16 *)u"BootOrder", &gEfiGlobalVariableGuid, NULL, &Size, NULL);
  if (Status == EFI_BUFFER_TOO_SMALL && Size >= sizeof(UINT16)) {
    Order = (UINT16 *)PoolAllocZeroed(Size);
    if (Order != NULL &&
        EFI_ERROR(gRT->GetVariable((CHAR16 *)u"BootOrder", &gEfiGlobalVariableGuid, NULL, &Size, Order))) {
      FreeAndNull((VOID **)&Order);
    }
  }
  UINTN Count = Order != NULL ? Size / sizeof(UINT16) : 0;
  // A missing or inactive entry is passed over; it does not end the list.
  UINTN Bootable = 0;
  for (UINTN Index = 0; Index < Count; Index++) {
    if (OptionBootable(FindBootOption(Order[Index]))) {
      Bootable++;
    }
  }

  BootBranchEnd End = BootBranchReturn;
  if (Bootable == 0) {
    *Result = RunBootFlowFallback();
    while (*Result == EFI_NOT_STARTED) {
      BOOLEAN KeyCame = ReportNoBootOption();
      PollKeysInFlow();
      if (EnterSetupFlag == 1 || !KeyCame) {
        FreeAndNull((VOID **)&Order);
        return BootBranchEnterSetup;
      }
      *Result = RunBootFlowFallback();
      BootFlowValue = 0;
    }
    Count = 0;
  }

  if (!EnterSetupFlag) {
    CancelPostKeyEvent();
  }
  for (UINTN Index = 0; Index < Count; Index++) {
    BootOption *Option = FindBootOption(Order[Index]);
    if (OptionBootable(Option) && !(StartsWithBbsNode(Option) && LegacyGroupDisabled(Option))) {
      *Result = BootOptionByNumber(Order[Index], &Order[Index], Count - Index);
      if (!Wait.FirstAttemptSignalled) {
        Wait.FirstAttemptSignalled = 1;
        (VOID)SignalProtocolGuid(&FirstAttemptGroup);
        if (BootFlowValue == BOOT_FLOW_FAST_BOOT) {
          ClearBootFlow();
          FreeAndNull((VOID **)&Order);
          return BootBranchReturn;
        }
      }
    }
    if (Index + 1 == Count) {
      *Result = RunBootFlowFallback();
      if (*Result == EFI_NOT_STARTED) {
        PollKeysInFlow();
        if (EnterSetupFlag == 1) {
          End = BootBranchEnterSetup;
          break;
        }
        Index = (UINTN)-1;  // start again with the first entry
      }
    }
  }
  FreeAndNull((VOID **)&Order);
  if (End == BootBranchEnterSetup) {
    return End;
  }
  if (UserAccessLevel != POST_PASSWORD_USER) {
    return BootBranchEnterSetup;
  }
  // A user login may not enter setup; the legacy BIOS is booted only with a BBS device path,
  // which this point has none of, so the handshake returns to the platform.
  if (HandshakeDepth != 0) {
    HandshakeDepth--;
  }
  return BootBranchReturn;
}

// ---------------------------------------------------------------------------
// The handshake

EFI_STATUS EFIAPI BootTimeManagerHandshake(VOID) {
  if (gST == NULL || gBS == NULL || gRT == NULL) {
    return EFI_NOT_READY;
  }
  EFI_STATUS Result = EFI_SUCCESS;
  BOOLEAN Decision = FALSE;
  BOOLEAN Nested = HandshakeDepth++ != 0;

  if (Nested) {
    Result = EFI_UNSUPPORTED;
    Decision = TRUE;
  } else {
    // Each top-level handshake signals its own first boot attempt.
    Wait.FirstAttemptSignalled = 0;
    // 2. The flash utility's request.
    UINT8 Lumo = 0;
    UINTN Size = sizeof(Lumo);
    if (!EFI_ERROR(gRT->GetVariable((CHAR16 *)u"EnterLumoUpdate", &gEnterLumoUpdateVariableGuid, NULL, &Size, &Lumo)) &&
        Size == sizeof(Lumo) && Lumo == 1) {
      BootFlowValue = BOOT_FLOW_FLASH_UTILITY;
    }
    RunHookHandshakeStart();
    // 4. The post screen and the key scan: what the console arrival asked for, and both when
    // no console arrival started the post screen.
    (VOID)ServiceConsoleStartRequests();
    if (PostScreenStarted == NULL) {
      StartPostScreen();
      if (!PostKeyScanStarted) {
        PostKeyScanStarted = 1;
        StartPostKeyScan();
      }
    }
    if (CurrentValues == NULL) {
      (VOID)BuildVariableCache(NULL);
    }
    // 5. The handshake polls the keys itself from now on.
    CloseEvent(&PostKeyTimer);
    // 6.
    if (!EnterSetupFlag && ReadBootFlowVariable() == BOOT_FLOW_FAST_BOOT) {
      FastBootKeyWindow();
    }
    // 7. Pending notifications run now.
    EFI_TPL Old = gBS->RaiseTPL(TPL_HIGH_LEVEL);
    (VOID)Old;
    gBS->RestoreTPL(TPL_APPLICATION);
    // A console whose arrival ran just now may have asked for the key scan; the handshake
    // still polls the keys itself.
    if (ServiceConsoleStartRequests()) {
      CloseEvent(&PostKeyTimer);
    }
    // 8.
    (VOID)EnumerateLoadOptions();
    InitLanguageList();
    SetBannerStrings();
    PostStatus = PostPhaseHandshake;
    // 9. 10.
    UINT32 Tenths = HandshakeWaitTenths(ReadBootTimeout());
    BOOLEAN WaitOver = Tenths == 0;
    PollKeysInFlow();
    // 11.
    if (!ReconcileStoredBootFlow()) {
      return EFI_UNSUPPORTED;
    }
    // 12. 13.
    RunBoardCheck();
    EFI_STATUS Flow = RunBootFlow();
    if (Flow == EFI_UNSUPPORTED) {
      Tenths = HANDSHAKE_TIMEOUT_FOREVER;
      StayInSetup = 1;
    } else if (Flow == EFI_NOT_STARTED) {
      WaitOver = TRUE;
    }
    // 14. Fast boot does not pass a power-on password that was not asked.
    if (BootFlowValue == BOOT_FLOW_FAST_BOOT) {
      if (UserAccessLevel == 0 && (GetPasswordPresence() & PASSWORD_USER_SET) != 0) {
        ClearBootFlow();
        return EFI_UNSUPPORTED;
      }
      BootFlowValue = 0;
    }
    // 15.
    WaitForHotKeys(Tenths, WaitOver);
    if (!StayInSetup && BootFlowValue != 0) {
      (VOID)WriteBootFlowVariable(BootFlowValue);
      (VOID)RunBootFlow();
    }
    Decision = EnterSetupFlag != 0;
  }

  // Setup could not start (no display or no pointer device): when the boot branch asks for
  // setup again, the handshake returns to the platform instead of trying both for ever.
  BOOLEAN SetupUnavailable = FALSE;
  for (;;) {
    BOOLEAN Entered = SetupBranch(Decision, &Result);
    if (Entered && Result == EFI_NOT_FOUND) {
      SetupUnavailable = TRUE;
    }
    // 17.
    if (HandshakeDepth != 1) {
      HandshakeDepth--;
      return Result;
    }
    // 18.
    if (StayInSetup) {
      if (!Entered || EFI_ERROR(Result)) {
        // Setup may neither be entered nor left for a boot.
        ReportSetupUnavailable();
        HaltAfterPasswordFailure();
      }
      Decision = TRUE;
      continue;
    }
    // 19.
    if (BootBranch(&Result) == BootBranchReturn) {
      return Result;
    }
    if (SetupUnavailable) {
      if (HandshakeDepth != 0) {
        HandshakeDepth--;
      }
      return EFI_NOT_FOUND;
    }
    Decision = TRUE;
  }
}

VOID HandshakeResetGlobals(VOID) {
  if (gBS != NULL) {
    CloseTimerEvent(&Wait.Timer);
    CloseEvent(&HandshakeKeyTimer);
  }
  Wait.Timer = NULL;
  Wait.Done = 0;
  Wait.FirstAttemptSignalled = 0;
  HandshakeDepth = 0;
  BootFlowValue = 0;
  EnterSetupFlag = 0;
  StayInSetup = 0;
  SetupRunning = 0;
  PostMessagesEnabled = 1;
  HandshakeKeyTimer = NULL;
  BootMenuMessageShown = 0;
  HotKeyBootOption = ~0ULL;
  Wait.StartPageIndex = 0;
}

UINT32 HandshakeStartPageIndex(VOID) { return Wait.StartPageIndex; }
