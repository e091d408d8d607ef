// The setup-side members of the boot hook table: the CSM policy applied at the first save
// of setup and the TPM page values after defaults were loaded. Both reach the cached setup
// values through the setup value-access protocol, the way a platform driver would.
#include "boot/BootHookMembers.h"

#include "boot/SecureBootState.h"
#include "efi/Guids.h"
#include "efi/Protocol/CpuIo2.h"
#include "setup_model/Commit.h"
#include "setup_model/HelperLib.h"
#include "setup_model/ValueAccess.h"
#include "setup_model/VarCache.h"

// Handles two separate jobs on the cached setup variables. InitCsmPolicy records the CSM state as
// setup starts and arms an event; when the before-save GUID is installed, that event runs
// ApplyCsmPolicy, which edits a private copy of "Setup" and hands it back through the value-access
// protocol. These two share the static Setup state, so the start values have to be recorded before
// the first save. LoadTpmPageValues uses none of that state and spreads the platform's TPM record,
// byte by byte, over variable 0.
static EFI_GUID DefaultLegacyDevOrderGuid = {
    0x3C4EAD08, 0x45AE, 0x4315, {0xA6, 0x0E, 0xAA, 0x8C, 0xAF, 0x69, 0xAF, 0x3C}};
static EFI_GUID PcrBitmapGuid = {0x70FFF0FF, 0xA543, 0x45B9, {0x8B, 0xE3, 0x1B, 0xDB, 0x90, 0x41, 0x20, 0x80}};

#define SETUP_VARIABLE_BYTES 452
#define SETUP_TPM_ENABLE     40
#define SETUP_CSM_REQUEST    434
#define SETUP_CSM            435
#define SETUP_CSM_DEVICES    440   // 440-444: the boot device policies
#define CSM_DISABLED         1
#define CSM_ENABLED          2
#define TPM_MMIO_BASE        0xFED40000ULL
#define TPM_INFO_BYTES       28
#define PCR_BITMAP_BYTES     20

struct SetupMembersState {
  UINT8 CsmAtSetupStart;
  BOOLEAN ForceCsmExisted;
  EFI_EVENT CsmEvent;
  VOID *CsmRegistration;
};

static SetupMembersState Setup = {0, FALSE, NULL, NULL};

static SetupValueAccessProtocol *ValueAccess(VOID) {
  SetupValueAccessProtocol *Access = NULL;
  if (EFI_ERROR(gBS->LocateProtocol(&gSetupValueAccessProtocolGuid, NULL, (VOID **)&Access))) {
    return NULL;
  }
  return Access;
}

// A copy of the cached variable (at least MinSize bytes), or null.
static UINT8 *CopyCached(SetupValueAccessProtocol *Access, const CHAR16 *Name, EFI_GUID *Guid, UINTN MinSize,
                         UINTN *Size) {
  VOID *Data = NULL;
  *Size = 0;
  if (EFI_ERROR(Access->FindVariable(Name, Guid, &Data, Size)) || Data == NULL) {
    return NULL;
  }
  if (*Size < MinSize) {
    FreeAndNull(&Data);
    return NULL;
  }
  return (UINT8 *)Data;
}

static VOID EFIAPI ApplyCsmPolicy(EFI_EVENT Event, VOID *Context) {
  (VOID)Context;
  // Once: at the first save after setup started.
  if (Event != NULL && Event == Setup.CsmEvent) {
    // Closed before anything below can fail: if the protocol or a long enough "Setup" is missing,
    // the policy is not tried again at a later save, only after another InitCsmPolicy.
    gBS->CloseEvent(Setup.CsmEvent);
    Setup.CsmEvent = NULL;
  }
  SetupValueAccessProtocol *Access = ValueAccess();
  if (Access == NULL) {
    return;
  }
  UINTN Size = 0;
  UINT8 *Values = CopyCached(Access, u"Setup", &gSetupVariableGuid, SETUP_CSM_DEVICES + 5, &Size);
  if (Values == NULL) {
    return;
  }
  // A non-zero request byte wins outright and leaves the five device policies as they are. Only
  // without one are the secure-boot byte and the force flag consulted and the policies reset.
  if (Values[SETUP_CSM_REQUEST] != 0) {
    Values[SETUP_CSM] = Values[SETUP_CSM_REQUEST];
  } else {
    UINTN SecureSize = 0;
    UINT8 *Secure = CopyCached(Access, u"SecureBootSetup", &gSecureVarPresentGuid, 1, &SecureSize);
    Values[SETUP_CSM] = Secure != NULL && Secure[0] == 1 ? CSM_ENABLED : CSM_DISABLED;
    FreeAndNull((VOID **)&Secure);
    static const UINT8 Devices[5] = {0, 5, 5, 2, 5};
    CopyBytes(Values + SETUP_CSM_DEVICES, Devices, sizeof(Devices));
    if (Setup.ForceCsmExisted) {
      Values[SETUP_CSM] = CSM_DISABLED;
    }
  }
  // With a non-null pointer the call passes the edited copy in instead of fetching one; until then
  // the edits exist only in this buffer.
  VOID *In = Values;
  (VOID)Access->FindVariable(u"Setup", &gSetupVariableGuid, &In, &Size);
  // Only a change from 2 at setup start to 1 now deletes the two default orders; a data size of 0
  // is how SetVariable deletes.
  if (Setup.CsmAtSetupStart == CSM_ENABLED && Values[SETUP_CSM] == CSM_DISABLED) {
    gRT->SetVariable((CHAR16 *)u"DefaultBootOrder", &gDefaultBootOrderGuid, 0, 0, NULL);
    gRT->SetVariable((CHAR16 *)u"DefaultLegacyDevOrder", &DefaultLegacyDevOrderGuid, 0, 0, NULL);
  }
  FreeAndNull((VOID **)&Values);
}

VOID InitCsmPolicy(VOID) {
  gRT->SetVariable((CHAR16 *)u"VgaNotFoundFlag", &gSetupVariableGuid, 0, 0, NULL);
  UINT8 *Values = (UINT8 *)PoolAllocZeroed(SETUP_VARIABLE_BYTES);
  UINTN Size = SETUP_VARIABLE_BYTES;
  Setup.CsmAtSetupStart = CSM_DISABLED;
  // A "Setup" of more than 452 bytes makes the read fail, and one of 435 bytes or fewer has no CSM
  // byte. Either way the start state stays CSM_DISABLED, so ApplyCsmPolicy deletes no default
  // order.
  if (Values != NULL &&
      !EFI_ERROR(gRT->GetVariable((CHAR16 *)u"Setup", &gSetupVariableGuid, NULL, &Size, Values)) &&
      Size > SETUP_CSM) {
    Setup.CsmAtSetupStart = Values[SETUP_CSM];
  }
  FreeAndNull((VOID **)&Values);
  UINTN ForceSize = 0;
  // A zero-sized buffer probes for existence: a variable that is there answers
  // EFI_BUFFER_TOO_SMALL, a missing one EFI_NOT_FOUND.
  Setup.ForceCsmExisted = gRT->GetVariable((CHAR16 *)u"ForceCsmEnable", &gSetupVariableGuid, NULL, &ForceSize,
                                           NULL) == EFI_BUFFER_TOO_SMALL;
  if (Setup.CsmEvent == NULL &&
      !EFI_ERROR(gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, ApplyCsmPolicy, NULL, &Setup.CsmEvent))) {
    gBS->RegisterProtocolNotify(&gBeforeSaveGroupGuid, Setup.CsmEvent, &Setup.CsmRegistration);
  }
}

// Whether a TPM answers at its memory-mapped base (a byte of 0xFF: none does).
static BOOLEAN TpmAbsentAtBase(VOID) {
  EFI_CPU_IO2_PROTOCOL *CpuIo = NULL;
  UINT8 Byte = 0;
  // A missing protocol or a failed read counts as not absent, so only a byte really read as 0xFF
  // gives TRUE.
  if (EFI_ERROR(gBS->LocateProtocol(&gEfiCpuIo2ProtocolGuid, NULL, (VOID **)&CpuIo)) || CpuIo == NULL ||
      CpuIo->Mem.Read == NULL || EFI_ERROR(CpuIo->Mem.Read(CpuIo, EfiCpuIoWidthUint8, TPM_MMIO_BASE, 1, &Byte))) {
    return FALSE;
  }
  return Byte == 0xFF;
}

static VOID SetPageByte(UINTN Offset, UINT8 Value) { (VOID)SetVariableValue(0, Offset, 1, &Value); }

VOID LoadTpmPageValues(VOID) {
  SetupValueAccessProtocol *Access = ValueAccess();
  if (Access == NULL) {
    return;
  }
  UINTN Size = 0;
  UINT8 *Values = CopyCached(Access, u"Setup", &gSetupVariableGuid, SETUP_TPM_ENABLE + 1, &Size);
  const UINT8 *Tpm = NULL;
  if (Values == NULL || EFI_ERROR(gBS->LocateProtocol(&gTpmInfoProtocolGuid, NULL, (VOID **)&Tpm)) || Tpm == NULL) {
    FreeAndNull((VOID **)&Values);
    return;
  }
  // Pairs of page offset and record offset: {20, 19} copies record byte 19 to page byte 20.
  static const struct {
    UINT8 Page;
    UINT8 Info;
  } Copies[] = {{20, 19}, {17, 3}, {9, 4}, {16, 8}, {10, 9}, {11, 10}, {12, 11}, {14, 12}, {15, 13}, {19, 14}, {25, 23}};
  for (const auto &Copy : Copies) {
    SetPageByte(Copy.Page, Tpm[Copy.Info]);
  }
  SetPageByte(18, Values[SETUP_TPM_ENABLE] != 0 && TpmAbsentAtBase() ? 1 : 0);
  UINT8 Pcr[PCR_BITMAP_BYTES];
  SetBytes(Pcr, sizeof(Pcr), 0);  // unreadable: every bank off
  UINTN PcrSize = sizeof(Pcr);
  if (EFI_ERROR(gRT->GetVariable((CHAR16 *)u"PCRBitmap", &PcrBitmapGuid, NULL, &PcrSize, Pcr))) {
    Pcr[0] = 0;
  }
  for (UINTN Bit = 0; Bit < 5; Bit++) {
    // The masked bit is stored where it stands, not as 0 or 1: a first byte of 0x0B puts 1, 2, 0,
    // 8, 0 into page bytes 28 to 32.
    SetPageByte(28 + Bit, Pcr[0] & (1U << Bit));
  }
  const UINT32 Features = (UINT32)Tpm[24] | ((UINT32)Tpm[25] << 8) | ((UINT32)Tpm[26] << 16) | ((UINT32)Tpm[27] << 24);
  for (UINTN Bit = 0; Bit < 4; Bit++) {
    SetPageByte(33 + Bit, (UINT8)(Features & (1U << Bit)));
  }
  SetPageByte(37, (Features >> 4) & 1);
  FreeAndNull((VOID **)&Values);
}

VOID BootHookSetupMembersResetGlobals(VOID) {
  if (Setup.CsmEvent != NULL) {
    // Closed before the state is zeroed, or the handle would be lost while the notification is
    // still armed.
    gBS->CloseEvent(Setup.CsmEvent);
  }
  SetBytes(&Setup, sizeof(Setup), 0);
}
