/*
 * Turns the boot flow variables into actions. A 32-bit value read from two UEFI variables picks a
 * row of a constant table, and the row's fields drive RunBootFlow and, when the boot options have
 * failed, RunBootFlowFallback. Both read the variables afresh on entry. A row's message box lives
 * in the single static FlowMessage: the timer notification only sets a flag there, and the box
 * goes away at the next ServiceBootFlowMessage call, so that must be called regularly while a
 * timed message is up.
 */
#include "boot/BootFlow.h"
#include "efi/Guids.h"

#include "boot/Handshake.h"
#include "boot/LaunchBoot.h"
#include "boot/ModuleEntry.h"
#include "efi/Protocol/SimpleTextOut.h"
#include "engine_ui/MessageTemplates.h"
#include "engine_ui/Popup.h"
#include "engine_ui/TextScreen.h"
#include "setup_model/HelperLib.h"
#include "boot/BootLogo.h"

const CHAR16 BootFlowVariableName[] = u"BootFlow";
const CHAR16 TpmBootFlowVariableName[] = u"TPMBootFlow";

// The event group signalled when the fall-back turns to removable media.
static EFI_GUID RemovableFallbackGroupGuid = {0x06449BC5, 0x4494, 0x4F8C,
                                              {0x87, 0x73, 0x1D, 0x24, 0x64, 0xC0, 0xE7, 0xEC}};
// The shell's firmware file.

static const CHAR16 RemovableMediaBootFile[] = u"\\EFI\\BOOT\\BOOTX64.EFI";

// The message box a row put up, its texts and its timer; the registered key boot function.
struct BootFlowState {
  MessageBox *Box;
  MessageTemplate Template;
  EFI_EVENT Timer;
  volatile UINT8 Expired;
  EFI_STATUS (*KeyBootFunction)(const BootFlowEntry *Row);
};

static BootFlowState FlowMessage = {};

// clang-format off
#define ROW(Value, Class, Form, Sel, Keep, Waits, Removable, Hold, Callback) \
  {Value, Class, 0, Form, {0}, 0, 0, Sel, Keep, Waits, Removable, Hold, {0}, Callback}
// Values are unique and the end row must stay last, because FindBootFlowRow stops there. Row
// 0x0000 makes a missing variable a normal case: RunBootFlow gives EFI_SUCCESS, the fall-back
// EFI_UNSUPPORTED.
const BootFlowEntry BootFlowTable[] = {
    //  Value                    Class   Form    Sel Keep Waits Rem Hold Callback
    ROW(BOOT_FLOW_NONE,          0,      0,      0,  1,   0,    0,  0,   NULL),
    ROW(BOOT_FLOW_FLASH_UTILITY, 1,      0x2714, 1,  1,   0,    0,  0,   NULL),
    ROW(0xA002,                  1,      0x2714, 1,  1,   0,    0,  0,   NULL),
    ROW(0x0001,                  0xF00C, 1,      1,  0,   0,    1,  0,   NULL),
    ROW(0x0002,                  0x40,   1,      1,  1,   0,    1,  0,   NULL),
    ROW(0x0009,                  0x79,   1,      1,  1,   0,    1,  0,   NULL),
    ROW(BOOT_FLOW_OS_INDICATIONS,1,      0x2714, 1,  1,   0,    1,  0,   NULL),
    ROW(BOOT_FLOW_BANNER,        0,      0,      0,  1,   0,    0,  0,   DrawBannerImageHook),
    ROW(BOOT_FLOW_HOT_KEY,       0,      0,      0,  1,   0,    0,  0,   BootHotKeyOption),
    ROW(BOOT_FLOW_BOOT_MENU,     0,      0,      0,  1,   0,    0,  0,   RequestSetupFromHotKey),
    ROW(BOOT_FLOW_KEY_CHECKER,   0,      0,      0,  1,   0,    0,  0,   NULL),
    ROW(BOOT_FLOW_HOLD,          0,      0,      0,  1,   1,    0,  1,   NULL),
    ROW(BOOT_FLOW_FAST_BOOT,     0,      0,      0,  1,   0,    1,  1,   SetFastBootFlow),
    ROW(BOOT_FLOW_END,           0,      0,      0,  0,   0,    0,  0,   NULL),
};
#undef ROW
// clang-format on
const UINTN BootFlowTableRows = sizeof(BootFlowTable) / sizeof(BootFlowTable[0]) - 1;

// A 4-byte variable; FALSE when absent or of another size. *Attributes (optional) receives
// its attributes.
static BOOLEAN ReadFlowVariable(const CHAR16 *Name, EFI_GUID *Guid, UINT32 *Value, UINT32 *Attributes) {
  UINT32 Data = 0;
  UINT32 Attr = 0;
  UINTN Size = sizeof(Data);
  // A longer variable fails with EFI_BUFFER_TOO_SMALL, a shorter one succeeds but changes Size, so
  // both tests are needed to accept exactly 4 bytes. *Value is left alone on failure.
  if (gRT == NULL || EFI_ERROR(gRT->GetVariable((CHAR16 *)Name, Guid, &Attr, &Size, &Data)) || Size != sizeof(Data)) {
    return FALSE;
  }
  *Value = Data;
  if (Attributes != NULL) {
    *Attributes = Attr;
  }
  return TRUE;
}

UINT32 ReadBootFlowVariable(VOID) {
  UINT32 Value = 0;
  return ReadFlowVariable(BootFlowVariableName, &gBootFlowVariableGuid, &Value, NULL) ? Value : 0;
}

EFI_STATUS WriteBootFlowVariable(UINT32 Value) {
  if (gRT == NULL) {
    return EFI_NOT_READY;
  }
  return gRT->SetVariable((CHAR16 *)BootFlowVariableName, &gBootFlowVariableGuid, EFI_VARIABLE_BOOTSERVICE_ACCESS,
                          sizeof(Value), &Value);
}

UINT32 CurrentBootFlow(VOID) {
  UINT32 Value = ReadBootFlowVariable();
  UINT32 Tpm = 0;
  UINT32 Attributes = 0;
  // With "BootFlow" 6 and a volatile "TPMBootFlow" 4 the result is 4; were the latter
  // non-volatile, or 0, it would stay 6.
  if (ReadFlowVariable(TpmBootFlowVariableName, &TpmBootFlowVariableGuid, &Tpm, &Attributes) && Tpm != 0 &&
      (Attributes & EFI_VARIABLE_NON_VOLATILE) == 0) {
    Value = Tpm;
  }
  return Value;
}

const BootFlowEntry *FindBootFlowRow(UINT32 Value) {
  for (const BootFlowEntry *Row = BootFlowTable; Row->Value != BOOT_FLOW_END; Row++) {
    if (Row->Value == Value) {
      return Row;
    }
  }
  return NULL;
}

// Runs at TPL_CALLBACK, possibly in the middle of drawing, so it leaves the box alone and only
// sets the flag.
static VOID EFIAPI CloseBootFlowMessage(EFI_EVENT Event, VOID *Context) {
  (VOID)Event;
  (VOID)Context;
  FlowMessage.Expired = 1;
}

BOOLEAN ServiceBootFlowMessage(BOOLEAN Force) {
  if (FlowMessage.Box == NULL || (!Force && !FlowMessage.Expired)) {
    return FALSE;
  }
  // The timer goes first, so that it cannot set Expired again after the flag is cleared below.
  CloseTimerEvent(&FlowMessage.Timer);
  MessageBoxTable.Control.Base.Destroy(FlowMessage.Box, TRUE);
  FlowMessage.Box = NULL;
  FlowMessage.Expired = 0;
  return TRUE;
}

// Puts the row's message on the cleared text screen, with its time-out.
static VOID ShowBootFlowMessage(const BootFlowEntry *Row) {
  if (PostScreenStarted != NULL && PostScreenStarted->SetMode != NULL) {
    PostScreenStarted->SetMode(PostScreenStarted, ConsoleControlScreenText);
  }
  if (gST != NULL && gST->ConOut != NULL) {
    EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out = gST->ConOut;
    Out->Reset(Out, FALSE);
    UINTN Columns = 0;
    UINTN Rows = 0;
    if (Out->Mode == NULL || EFI_ERROR(Out->QueryMode(Out, (UINTN)Out->Mode->Mode, &Columns, &Rows)) ||
        Columns == 0 || Rows == 0) {
      Columns = 80;
      Rows = 24;
    }
    if (Columns <= SCREEN_MAX_COLUMNS && Rows <= SCREEN_MAX_ROWS) {
      ScreenColumns = Columns;
      ScreenRows = Rows;
    }
    ClearScreenBuffer(7);
  }
  // FlowMessage holds one box, so an earlier one is destroyed before its pointer and timer are
  // overwritten.
  ServiceBootFlowMessage(TRUE);
  VOID *Object = NULL;
  if (EFI_ERROR(MessageBoxTable.Control.Base.Create(&Object))) {
    return;
  }
  // The header below passes this template by address and the box outlives this function, so it is
  // kept in static state, not on the stack.
  SetBytes(&FlowMessage.Template, sizeof(FlowMessage.Template), 0);
  FlowMessage.Template.HiiHandle = TEMPLATE_ENGINE_HANDLE;
  FlowMessage.Template.MessageId = Row->MessageId;
  ControlHeader Header;
  SetBytes(&Header, sizeof(Header), 0);
  Header.HiiHandle = TEMPLATE_ENGINE_HANDLE;
  Header.Flags = CONTROL_FLAG_PARSED;
  Header.Opcode = (UINT64)(UINTN)&FlowMessage.Template;
  // Box is set only after this succeeds, so ServiceBootFlowMessage does not meet a half-made
  // object.
  if (EFI_ERROR(MessageBoxTable.Control.Base.Initialize(Object, &Header))) {
    MessageBoxTable.Control.Base.Destroy(Object, TRUE);
    return;
  }
  FlowMessage.Box = (MessageBox *)Object;
  MessageBoxTable.SetType(FlowMessage.Box, MSGBOX_BUTTONS_NONE);
  MessageBoxTable.Control.Base.Draw(FlowMessage.Box);
  // Timer units are 100 ns: 5 seconds become 50,000,000. With 0 seconds no timer is made and the
  // box stays until a forced close.
  if (Row->MessageSeconds != 0) {
    // A timer that cannot be made leaves the message on the screen.
    (VOID)CreateTimerEvent(&FlowMessage.Timer, CloseBootFlowMessage, NULL, TimerRelative,
                           (UINT64)Row->MessageSeconds * 10000000ULL, TPL_CALLBACK);
  }
}

EFI_STATUS RunBootFlow(VOID) {
  const BootFlowEntry *Row = FindBootFlowRow(CurrentBootFlow());
  if (Row == NULL) {
    return EFI_SUCCESS;
  }
  // The table is constant, so the function registered at run time is fetched here for the
  // key-checker row; with none registered the row counts as EFI_SUCCESS.
  EFI_STATUS (*Callback)(const BootFlowEntry *) = Row->Callback;
  if (Callback == NULL && Row->Value == BOOT_FLOW_KEY_CHECKER) {
    Callback = FlowMessage.KeyBootFunction;
  }
  EFI_STATUS Result = Callback != NULL ? Callback(Row) : EFI_SUCCESS;
  if (!Row->KeepResult) {
    Result = EFI_UNSUPPORTED;
  }
  if (Row->MessageId != 0) {
    ShowBootFlowMessage(Row);
  }
  if (Row->SelectStartPage == 1 && Row->PageClass != 0) {
    (VOID)SelectStartPage(Row);
  }
  // Comes last, so that it overrides both the result and any setup request made by the steps
  // above. The fast-boot row therefore runs SetFastBootFlow yet returns EFI_NOT_STARTED.
  if (Row->Hold == 1) {
    EnterSetupFlag = 0;
    return EFI_NOT_STARTED;
  }
  return Result;
}

EFI_STATUS RunBootFlowFallback(VOID) {
  const BootFlowEntry *Row = FindBootFlowRow(CurrentBootFlow());
  if (Row == NULL) {
    return EFI_SUCCESS;
  }
  // A start page takes precedence: for such a row neither removable media nor the shell is tried,
  // whatever its FallbackRemovable says.
  if (Row->PageClass != 0) {
    (VOID)SelectStartPage(Row);
    return EFI_NOT_STARTED;
  }
  // Settled before the attempts below, whose statuses are dropped; an attempt that returns leads
  // on to the next. The fast-boot row ends in EFI_UNSUPPORTED.
  EFI_STATUS Result = Row->FallbackWaits == 1 ? EFI_NOT_STARTED : EFI_UNSUPPORTED;
  if (Row->FallbackRemovable == 1) {
    (VOID)BootFileFromAnyVolume(RemovableMediaBootFile);
    (VOID)SignalProtocolGuid(&RemovableFallbackGroupGuid);
    (VOID)BootFirmwareFile(&gShellFileGuid);
  }
  return Result;
}

VOID BootFlowResetGlobals(VOID) {
  if (gBS != NULL) {
    ServiceBootFlowMessage(TRUE);
    CloseTimerEvent(&FlowMessage.Timer);
  }
  FlowMessage.Box = NULL;
  FlowMessage.Timer = NULL;
  FlowMessage.Expired = 0;
  FlowMessage.KeyBootFunction = NULL;
}

// Only the pointer is kept, so the function must stay loaded until NULL is registered or the
// globals are reset.
VOID RegisterKeyBootFunction(EFI_STATUS (*Function)(const BootFlowEntry *Row)) {
  FlowMessage.KeyBootFunction = Function;
}
