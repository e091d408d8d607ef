// HII Config Access over whole UEFI variables.
#include "efi/Protocol/HiiConfig.h"
#include "setup_model/ConfigString.h"
#include "setup_model/HelperLib.h"
#include "setup_model/HiiStrings.h"

// Reads and writes whole UEFI variables through HII configuration strings. Extract and route both
// begin by parsing the GUID and name at the head of the string, then load the variable and leave
// the translation between bytes and text to the configuration routing protocol. Extract returns
// that text. Route applies the string to the loaded bytes and writes the whole block back, so
// bytes the string does not mention keep their values. The callback entry declines every call, and
// no state is kept here between calls.
#define VARIABLE_NAME_MAX 128
// Attributes of a variable that a configuration creates: non-volatile, boot-service access.
#define NEW_VARIABLE_ATTRIBUTES 3U
// ConfigToBlock asks for a larger block at most this often before the write gives up.
#define BLOCK_GROW_ATTEMPTS 4

// The variable a request or configuration names: "GUID=<32 digits>&NAME=<4 digits per
// character>" at its start.
static BOOLEAN ParseVariableKeys(const CHAR16 *Text, EFI_GUID *Guid, CHAR16 Name[VARIABLE_NAME_MAX]) {
  if (WideStrCompareN(Text, u"GUID=", 5) != 0) {
    return FALSE;
  }
  const CHAR16 *Digits = Text + 5;
  // A short string fails here at its terminator, which is not a hex digit, so nothing past its end
  // is read.
  for (UINTN Index = 0; Index < 32; Index++) {
    CHAR16 C = Digits[Index];
    if (!((C >= u'0' && C <= u'9') || (C >= u'a' && C <= u'f') || (C >= u'A' && C <= u'F'))) {
      return FALSE;
    }
  }
  if (WideStrCompareN(Digits + 32, u"&NAME=", 6) != 0) {
    return FALSE;
  }
  // Exactly the 32 digits: copy them so that the decoder stops there.
  CHAR16 GuidText[33];
  CopyBytes(GuidText, Digits, 32 * sizeof(CHAR16));
  GuidText[32] = 0;
  UINTN Size = sizeof(EFI_GUID);
  // Size goes in as the room in Guid and must come back as 16, the bytes that 32 digits stand for.
  if (EFI_ERROR(DecodeConfigHex(GuidText, (UINT8 *)Guid, &Size)) || Size != sizeof(EFI_GUID)) {
    return FALSE;
  }
  return DecodeConfigName(Digits + 32 + 6, Name, VARIABLE_NAME_MAX) > 0;
}

// The status of the look-up is dropped because both callers test the returned pointer for null
// instead.
static EFI_HII_CONFIG_ROUTING_PROTOCOL *Routing(VOID) {
  (VOID)LocateHiiProtocols();
  return HiiConfigRoutingProtocol();
}

EFI_STATUS EFIAPI VariableConfigExtract(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, const EFI_STRING Request,
                                        EFI_STRING *Progress, EFI_STRING *Results) {
  (VOID)This;
  if (Request == NULL || Progress == NULL || Results == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  *Progress = Request;
  *Results = NULL;
  EFI_GUID Guid;
  CHAR16 Name[VARIABLE_NAME_MAX];
  // From here on a failure leaves Progress at the start of the request; only a complete conversion
  // moves it to the terminator.
  if (!ParseVariableKeys(Request, &Guid, Name)) {
    return EFI_NOT_FOUND;
  }
  EFI_HII_CONFIG_ROUTING_PROTOCOL *Router = Routing();
  if (Router == NULL) {
    return EFI_NOT_FOUND;
  }

  VOID *Value = NULL;
  UINTN Size = 0;
  EFI_STATUS Status = GetVariableGrow(Name, &Guid, NULL, &Size, &Value);
  if (EFI_ERROR(Status)) {
    FreeAndNull(&Value);
    return Status;
  }

  CHAR16 *Full = WideStrDup(Request);
  // A request without an OFFSET element means the whole variable: for 16 bytes the added range is
  // offset 0, width 16. The append may replace the buffer, so Full is taken back from Grown.
  if (Full != NULL && WideStrFind(Request, u"&OFFSET=") == NULL) {
    CHAR16 *Grown = Full;
    if (EFI_ERROR(AppendOffsetWidth(&Grown, NULL, 0, Size))) {
      FreeAndNull((VOID **)&Grown);
    }
    Full = Grown;
  }
  if (Full == NULL) {
    FreeAndNull(&Value);
    return EFI_OUT_OF_RESOURCES;
  }
  // Inner receives a position in the private copy Full, which is freed below. It is not handed on,
  // since Progress has to point into the caller's Request.
  EFI_STRING Inner = NULL;
  Status = Router->BlockToConfig(Router, Full, (const UINT8 *)Value, Size, Results, &Inner);
  if (!EFI_ERROR(Status)) {
    *Progress = Request + WideStrLen(Request);
  }
  FreeAndNull((VOID **)&Full);
  FreeAndNull(&Value);
  return Status;
}

EFI_STATUS EFIAPI VariableConfigRoute(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, const EFI_STRING Configuration,
                                      EFI_STRING *Progress) {
  (VOID)This;
  if (Configuration == NULL || Progress == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  *Progress = Configuration;
  EFI_GUID Guid;
  CHAR16 Name[VARIABLE_NAME_MAX];
  if (!ParseVariableKeys(Configuration, &Guid, Name)) {
    return EFI_NOT_FOUND;
  }
  EFI_HII_CONFIG_ROUTING_PROTOCOL *Router = Routing();
  if (Router == NULL) {
    return EFI_NOT_FOUND;
  }

  UINT32 Attributes = 0;
  VOID *Block = NULL;
  UINTN Size = 0;
  EFI_STATUS Status = GetVariableGrow(Name, &Guid, &Attributes, &Size, &Block);
  if (EFI_ERROR(Status)) {
    FreeAndNull(&Block);
    // A variable that could not be read starts as an empty block, which the loop below enlarges to
    // what the configuration needs.
    Size = 0;
    Attributes = NEW_VARIABLE_ATTRIBUTES;
  }

  UINTN BlockSize = Size;
  EFI_STRING Inner = NULL;
  Status = EFI_DEVICE_ERROR;
  for (UINTN Attempt = 0; Attempt < BLOCK_GROW_ATTEMPTS && Status == EFI_DEVICE_ERROR; Attempt++) {
    // Set again for each try because the router overwrites it: if a 4-byte block is answered with
    // 12, the block grows and the next try passes 12.
    BlockSize = Size;
    Status = Router->ConfigToBlock(Router, Configuration, (UINT8 *)Block, &BlockSize, &Inner);
    if (Status == EFI_DEVICE_ERROR) {
      if (BlockSize <= Size) {
        break;  // asked for no more room: the configuration does not fit at all
      }
      VOID *Grown = ResizePool(Block, Size, BlockSize);
      if (Grown == NULL) {
        Status = EFI_OUT_OF_RESOURCES;
        break;
      }
      Block = Grown;
      Size = BlockSize;
    }
  }
  if (!EFI_ERROR(Status)) {
    // A configuration that sets nothing must not delete the variable (a write of size 0).
    UINTN Written = BlockSize > Size ? BlockSize : Size;
    // Written is the larger of the two sizes, so a configuration that touches only the first bytes
    // does not shorten the variable.
    Status = Written == 0 ? EFI_SUCCESS : gRT->SetVariable(Name, &Guid, Attributes, Written, Block);
    if (!EFI_ERROR(Status)) {
      *Progress = Configuration + WideStrLen(Configuration);
    }
  }
  FreeAndNull(&Block);
  return Status;
}

EFI_STATUS EFIAPI VariableConfigCallback(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, EFI_BROWSER_ACTION Action,
                                         EFI_QUESTION_ID QuestionId, UINT8 Type, EFI_IFR_TYPE_VALUE *Value,
                                         EFI_BROWSER_ACTION_REQUEST *ActionRequest) {
  (VOID)This;
  (VOID)Action;
  (VOID)QuestionId;
  (VOID)Type;
  (VOID)Value;
  (VOID)ActionRequest;
  return EFI_UNSUPPORTED;
}
