/*
 * Implements the two services of the form browser protocol on top of the setup engine's shared
 * state. SendForm reduces the caller's handles to those with forms, publishes them through the
 * builder and parse work structures, runs the registered setup entry and withdraws everything
 * before it returns. BrowserCallback resolves a varstore to an index in the variable table and
 * works on a private copy of its cached value, which it either turns into a configuration string
 * or patches and writes back. The entry has to be registered before SendForm can show anything.
 */
#include "setup_model/FormBrowser.h"

#include "setup_model/BootTimeManagerProtocol.h"
#include "setup_model/BootSideServices.h"
#include "setup_model/EngineServices.h"
#include "setup_model/PostPhase.h"
#include "efi/Guids.h"
#include "efi/Protocol/HiiConfig.h"
#include "efi/Protocol/SimpleTextIn.h"
#include "setup_model/Callback.h"
#include "setup_model/Commit.h"
#include "setup_model/ConfigString.h"
#include "setup_model/DynamicPackage.h"
#include "setup_model/FormParse.h"
#include "setup_model/HelperLib.h"
#include "setup_model/HiiStrings.h"
#include "setup_model/LoadOptions.h"
#include "setup_model/SetupBuilder.h"
#include "setup_model/VarCache.h"

struct FormBrowserState {
  SetupGuiEntry Entry;  // set at module entry
};

static FormBrowserState Browser = {NULL};

VOID SetFormBrowserSetupEntry(SetupGuiEntry Entry) { Browser.Entry = Entry; }

VOID FormBrowserResetGlobals(VOID) { Browser.Entry = NULL; }

VOID RemoveOtherFormBrowsers(VOID) {
  UINTN Size = 0;
  // The call without a buffer only asks for the size, so EFI_BUFFER_TOO_SMALL is the answer that
  // means instances exist.
  EFI_STATUS Status = gBS->LocateHandle(ByProtocol, &gEfiFormBrowser2ProtocolGuid, NULL, &Size, NULL);
  if (Status != EFI_BUFFER_TOO_SMALL || Size < sizeof(EFI_HANDLE)) {
    return;
  }
  EFI_HANDLE *Handles = (EFI_HANDLE *)PoolAlloc(Size);
  if (Handles == NULL) {
    return;
  }
  VOID *Interface = NULL;
  if (!EFI_ERROR(gBS->LocateHandle(ByProtocol, &gEfiFormBrowser2ProtocolGuid, NULL, &Size, Handles)) &&
      !EFI_ERROR(gBS->LocateProtocol(&gEfiFormBrowser2ProtocolGuid, NULL, &Interface)) && Interface != NULL) {
    // The result is not looked at: if the firmware refuses because a driver still uses the
    // interface, it stays installed.
    gBS->UninstallProtocolInterface(Handles[0], &gEfiFormBrowser2ProtocolGuid, Interface);
  }
  FreeAndNull((VOID **)&Handles);
}

// ---------------------------------------------------------------------------
// SendForm

static VOID ShowNestedRefusal(VOID) {
  // Without the manager protocol the refusal goes unseen; the caller still gets its
  // EFI_UNSUPPORTED from SendForm.
  BootTimeManagerProtocol *Manager = NULL;
  if (EFI_ERROR(gBS->LocateProtocol(&gBootTimeManagerProtocolGuid, NULL, (VOID **)&Manager)) || Manager == NULL ||
      Manager->MessageBox == NULL) {
    return;
  }
  UINT8 Answer = 0;
  Manager->MessageBox((CHAR16 *)u"SendForm Unsupported",
                      (CHAR16 *)u"SendForm Not suppored Nestedly or from Valid Setup Context!", 1, &Answer);
}

static EFI_TPL CallerTpl(VOID) {
  // Boot services offer no call that reads the current TPL, but RaiseTPL returns the previous one.
  // Raising to the highest level is legal from every level, and it is undone at once.
  EFI_TPL Current = gBS->RaiseTPL(TPL_HIGH_LEVEL);
  gBS->RestoreTPL(Current);
  return Current;
}

// Runs the setup entry on the handle list with the caller's formset.
static EFI_STATUS RunSetupOnHandles(EFI_HII_HANDLE *List, UINTN Count, const EFI_GUID *FormSetGuid) {
  // A cache that already exists is kept, and the setup then starts from the values it holds.
  if (CurrentValues == NULL) {
    FreeInitialValues();
    (VOID)BuildVariableCache(NULL);
  }
  // Let pending notifications run; the setup runs at TPL_APPLICATION.
  gBS->RaiseTPL(TPL_HIGH_LEVEL);
  // Restoring to a constant level is correct only because SendForm has already refused callers
  // above TPL_APPLICATION.
  gBS->RestoreTPL(TPL_APPLICATION);
  SetBannerStrings();
  if (gST->ConIn != NULL) {
    gST->ConIn->Reset(gST->ConIn, FALSE);
  }
  // Both flags are put back after the run, whatever the entry does to them.
  const UINT8 SavedEnterSetup = EnterSetupFlag;
  const UINT8 SavedSetupRunning = SetupRunning;
  CloseTimerEvent(&PostKeyTimer);

  // The list is only lent: SendForm allocated it and frees it right after this function returns.
  BuilderLists()->SendFormHandleList = List;
  BuilderLists()->SendFormHandleCount = Count;
  FormParseWork()->SendFormMode = TRUE;
  FormParseWork()->SendFormFormSetGuid = FormSetGuid;
  SetupRunning = 1;
  EFI_STATUS Status = Browser.Entry();
  SetupRunning = SavedSetupRunning;
  // Withdrawn whatever the entry returned. A list pointer left behind would dangle, and a
  // SendFormMode left set would make BuildPage treat later formsets as SendForm's.
  FormParseWork()->SendFormMode = FALSE;
  FormParseWork()->SendFormFormSetGuid = NULL;
  BuilderLists()->SendFormHandleList = NULL;
  BuilderLists()->SendFormHandleCount = 0;
  EnterSetupFlag = SavedEnterSetup;
  return Status;
}

EFI_STATUS EFIAPI SendForm(const EFI_FORM_BROWSER2_PROTOCOL *This, EFI_HII_HANDLE *Handles, UINTN HandleCount,
                           EFI_GUID *FormSetGuid, EFI_FORM_ID FormId, const EFI_SCREEN_DESCRIPTOR *ScreenDimensions,
                           EFI_BROWSER_ACTION_REQUEST *ActionRequest) {
  (VOID)This;
  (VOID)FormId;
  (VOID)ScreenDimensions;
  // Set before the first refusal, so that the caller finds a defined value on every return path.
  if (ActionRequest != NULL) {
    *ActionRequest = EFI_BROWSER_ACTION_REQUEST_NONE;
  }
  if (CurrentApplication != NULL || SetupRunning != 0) {
    ShowNestedRefusal();
    return EFI_UNSUPPORTED;
  }
  if (Handles == NULL || HandleCount == 0) {
    return EFI_INVALID_PARAMETER;
  }
  // The setup waits for keys: it cannot run for a caller above TPL_APPLICATION, and lowering
  // the caller's TPL would break the caller's own locking.
  if (CallerTpl() > TPL_APPLICATION || Browser.Entry == NULL) {
    return EFI_UNSUPPORTED;
  }
  if (PostScreenStarted == NULL) {
    StartPostScreen();
    StartPostKeyScan();
  }

  // Stays the result when no handle turns out to have a form package.
  EFI_STATUS Status = EFI_NOT_FOUND;
  UINTN Bytes = 0;
  EFI_HII_HANDLE *List = NULL;
  // A count whose byte size overflows leaves List null and is reported like a failed allocation.
  if (SafeMulUintn(HandleCount, sizeof(EFI_HII_HANDLE), &Bytes)) {
    List = (EFI_HII_HANDLE *)PoolAllocZeroed(Bytes);
  }
  if (List == NULL) {
    Status = EFI_OUT_OF_RESOURCES;
  } else {
    UINTN Count = 0;
    for (UINTN Index = 0; Index < HandleCount; Index++) {
      UINT64 Size = 0;
      // The export only probes whether the handle has forms; the package is freed at once. Handles
      // that pass move up without gaps: of three handles whose second has no forms, List holds the
      // first and third and Count is 2.
      UINT8 *Package = ExportFormPackage(Handles[Index], &Size);
      if (Package != NULL) {
        List[Count++] = Handles[Index];
        FreeAndNull((VOID **)&Package);
      }
    }
    if (Count > 0) {
      Status = RunSetupOnHandles(List, Count, FormSetGuid);
      if (ActionRequest != NULL && ResetPendingFlag != 0) {
        *ActionRequest = EFI_BROWSER_ACTION_REQUEST_RESET;
      }
    }
    FreeAndNull((VOID **)&List);
  }
  DropQueuedPackageNotifications();
  FreeInitialValues();
  return Status;
}

// ---------------------------------------------------------------------------
// BrowserCallback

// The buffer varstore of the GUID and name that belongs to the callback context's handle
// (without a context: the only one). *Index receives its index.
static EFI_STATUS FindBrowserVarstore(const EFI_GUID *Guid, const CHAR16 *Name, EFI_HII_HANDLE Context,
                                      UINTN *Index) {
  if (Name == NULL) {
    return EFI_NOT_FOUND;
  }
  UINTN Matches = 0;
  UINTN Found = 0;
  for (UINTN I = 0; I < VariableTableCount(); I++) {
    const SetupVariable *Variable = GetSetupVariable(I);
    // Skipped stores are not found by GUID and name, so a request that fits only such a store ends
    // in EFI_NOT_FOUND. The later checks of these flags matter for an index taken from the
    // callback context.
    if (Variable == NULL || (Variable->Flags & (SETUP_VARIABLE_EFI | SETUP_VARIABLE_NAME_VALUE)) != 0 ||
        !GuidEqual(&Variable->Guid, Guid)) {
      continue;
    }
    // The copy has one character more and is terminated here, so that a name filling its whole
    // field can still be compared.
    CHAR16 Stored[SETUP_VARIABLE_NAME_LENGTH + 1];
    CopyBytes(Stored, Variable->Name, sizeof(Variable->Name));
    Stored[SETUP_VARIABLE_NAME_LENGTH] = 0;
    if (WideStrCmp(Stored, Name) != 0) {
      continue;
    }
    if (Context != NULL) {
      if ((EFI_HII_HANDLE)(UINTN)Variable->HiiHandle == Context) {
        *Index = I;
        return EFI_SUCCESS;
      }
      continue;
    }
    Matches++;
    Found = I;
  }
  // Without a context nothing tells equal stores apart: two handles with the same GUID and name
  // give 2 matches, which is refused rather than guessed.
  if (Matches != 1) {
    return EFI_NOT_FOUND;
  }
  *Index = Found;
  return EFI_SUCCESS;
}

// Returns a pointer into Text just behind the first Needle, or null; nothing is allocated.
static const CHAR16 *FindAfter(const CHAR16 *Text, const CHAR16 *Needle) {
  const CHAR16 *At = WideStrFind(Text, Needle);
  return At != NULL ? At + WideStrLen(Needle) : NULL;
}

// Hex digits of Text up to '&' or the end as a number; FALSE when there are none or too many.
static BOOLEAN ParseHexField(const CHAR16 *Text, UINTN *Value) {
  UINTN Result = 0;
  UINTN Digits = 0;
  for (; *Text != 0 && *Text != L'&'; Text++, Digits++) {
    CHAR16 C = *Text;
    UINTN Nibble;
    if (C >= L'0' && C <= L'9') {
      Nibble = C - L'0';
    } else if (C >= L'a' && C <= L'f') {
      Nibble = C - L'a' + 10;
    } else if (C >= L'A' && C <= L'F') {
      Nibble = C - L'A' + 10;
    } else {
      return FALSE;
    }
    // One digit less than a UINTN holds (15 for 64 bits), so the shift cannot lose bits. Leading
    // zeros count as digits too.
    if (Digits >= 2 * sizeof(UINTN) - 1) {
      return FALSE;
    }
    // "1F&" gives 1, then 1 * 16 + 15 = 31.
    Result = (Result << 4) | Nibble;
  }
  *Value = Result;
  return Digits > 0;
}

static EFI_STATUS BuildBrowserConfigResult(const SetupVariable *Variable, const CHAR16 *Header, UINTN HeaderChars,
                                           const UINT8 *Copy, UINTN CopySize, UINTN *ResultsDataSize,
                                           EFI_STRING ResultsData) {
  if (Variable->Flags & SETUP_VARIABLE_NAME_VALUE) {
    return EFI_UNSUPPORTED;
  }
  if (HiiConfigRoutingProtocol() == NULL) {
    return EFI_NOT_READY;
  }
  const UINTN Declared = Variable->Size;
  // The block has the declared size: a shorter cached value is padded with zeros, a longer one
  // cut. At least one byte is requested, even for a store of size 0.
  UINT8 *Block = (UINT8 *)PoolAllocZeroed(Declared > 0 ? Declared : 1);
  CHAR16 *Request = WideStrDup(Header);
  if (Block == NULL || Request == NULL) {
    FreeAndNull((VOID **)&Block);
    FreeAndNull((VOID **)&Request);
    return EFI_OUT_OF_RESOURCES;
  }
  CopyBytes(Block, Copy, CopySize < Declared ? CopySize : Declared);
  EFI_STATUS Status = AppendOffsetWidth(&Request, NULL, 0, Declared);
  EFI_STRING Response = NULL;
  EFI_STRING Progress = NULL;
  if (!EFI_ERROR(Status)) {
    Status = HiiConfigRoutingProtocol()->BlockToConfig(HiiConfigRoutingProtocol(), Request, Block, Declared, &Response,
                                                       &Progress);
  }
  // The length is tested first, so that the compare and the '&' lookup stay inside the string.
  // Only behind an identical header does skipping HeaderChars + 1 characters land on the first
  // block.
  if (!EFI_ERROR(Status) &&
      (Response == NULL || WideStrLen(Response) <= HeaderChars || WideStrCompareN(Response, Header, HeaderChars) != 0 ||
       Response[HeaderChars] != L'&')) {
    Status = EFI_PROTOCOL_ERROR;
  }
  if (!EFI_ERROR(Status)) {
    const CHAR16 *Result = Response + HeaderChars + 1;
    const UINTN Needed = (WideStrLen(Result) + 1) * sizeof(CHAR16);
    // Read before it is overwritten. The needed size is reported on both outcomes, so a caller may
    // ask with size 0 first; 30 characters need 62 bytes.
    const UINTN Given = *ResultsDataSize;
    *ResultsDataSize = Needed;
    if (Given < Needed) {
      Status = EFI_BUFFER_TOO_SMALL;
    } else {
      CopyBytes(ResultsData, Result, Needed);
    }
  }
  // BlockToConfig allocated Response for its caller. Progress points into Request and must not be
  // freed by itself.
  FreeAndNull((VOID **)&Response);
  FreeAndNull((VOID **)&Request);
  FreeAndNull((VOID **)&Block);
  return Status;
}

// Places every OFFSET/WIDTH/VALUE block of Config into Copy (Size bytes).
static EFI_STATUS PlaceConfigBlocks(const CHAR16 *Config, UINT8 *Copy, UINTN Size) {
  UINTN Blocks = 0;
  const CHAR16 *Cursor = Config;
  for (;;) {
    const CHAR16 *OffsetText = FindAfter(Cursor, u"OFFSET=");
    if (OffsetText == NULL) {
      break;
    }
    const CHAR16 *WidthText = FindAfter(OffsetText, u"&WIDTH=");
    const CHAR16 *ValueText = WidthText != NULL ? FindAfter(WidthText, u"&VALUE=") : NULL;
    UINTN Offset = 0;
    UINTN Width = 0;
    // Offset is compared first so that Size - Offset cannot wrap. With Size 16 and Offset 12,
    // Width 4 fits and Width 5 is refused.
    if (ValueText == NULL || !ParseHexField(OffsetText, &Offset) || !ParseHexField(WidthText, &Width) ||
        Width == 0 || Offset > Size || Width > Size - Offset) {
      return EFI_INVALID_PARAMETER;
    }
    UINTN DecodedSize = Width;
    UINT8 *Decoded = (UINT8 *)PoolAllocZeroed(DecodedSize);
    if (Decoded == NULL) {
      return EFI_OUT_OF_RESOURCES;
    }
    EFI_STATUS Status = ParseConfigValue(&Decoded, &DecodedSize, ValueText);
    if (!EFI_ERROR(Status)) {
      CopyBytes(Copy + Offset, Decoded, Width);
    }
    FreeAndNull((VOID **)&Decoded);
    if (EFI_ERROR(Status)) {
      // Earlier blocks may already be in Copy, but ApplyBrowserConfig then returns without writing
      // it.
      return Status;
    }
    Blocks++;
    Cursor = ValueText;
  }
  // Text without a single block is an error, not an empty change.
  return Blocks > 0 ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
}

static EFI_STATUS ApplyBrowserConfig(UINTN Index, const SetupVariable *Variable, UINT8 *Copy, UINTN CopySize,
                                     const CHAR16 *ResultsData) {
  if (Variable->Flags & SETUP_VARIABLE_NAME_VALUE) {
    return EFI_UNSUPPORTED;
  }
  if (ResultsData == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_STATUS Status = PlaceConfigBlocks(ResultsData, Copy, CopySize);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (Index == VAR_INDEX_LEGACY_DEV_ORDER) {
    // The selection is looked up again before this variable is written; when it is gone, the call
    // succeeds and the placed blocks are dropped.
    SelectedLegacyGroup = RefindBootOption(SelectedLegacyGroup);
    if (SelectedLegacyGroup == NULL) {
      return EFI_SUCCESS;
    }
  }
  // Writes the whole value from offset 0; bytes that no block named keep their cached content.
  return SetVariableValue(Index, 0, CopySize, Copy);
}

EFI_STATUS EFIAPI BrowserCallback(const EFI_FORM_BROWSER2_PROTOCOL *This, UINTN *ResultsDataSize,
                                  EFI_STRING ResultsData, BOOLEAN RetrieveData, const EFI_GUID *VariableGuid,
                                  const CHAR16 *VariableName) {
  (VOID)This;
  if (!InDriverCallback && !BrowserCallbackOpen) {
    return EFI_UNSUPPORTED;
  }
  // A null buffer is accepted with size 0, which serves the size query; ApplyBrowserConfig refuses
  // it for a write.
  if (ResultsDataSize == NULL || (*ResultsDataSize != 0 && ResultsData == NULL)) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_HII_HANDLE ContextHandle = NULL;
  UINT32 ContextIndex = 0;
  GetCallbackContext(&ContextHandle, &ContextIndex);
  UINTN Index = ContextIndex;
  if (VariableGuid != NULL) {
    EFI_STATUS Found = FindBrowserVarstore(VariableGuid, VariableName, ContextHandle, &Index);
    if (EFI_ERROR(Found)) {
      return Found;
    }
  } else if (Index >= VariableTableCount()) {
    return EFI_SUCCESS;
  }
  const SetupVariable *Variable = GetSetupVariable(Index);
  if (Variable == NULL) {
    return EFI_SUCCESS;
  }
  if (Variable->Flags & SETUP_VARIABLE_EFI) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN CopySize = 0;
  // This call owns the copy and frees it on each path, so patching it leaves the cache alone until
  // SetVariableValue.
  UINT8 *Copy = (UINT8 *)GetCachedVariable(Index, &CopySize);
  if (Copy == NULL || CopySize == 0) {
    FreeAndNull((VOID **)&Copy);
    return EFI_SUCCESS;
  }
  CHAR16 *Header = NULL;
  UINTN HeaderChars = 0;
  // Only retrieval uses the header, but a failure to build it ends a write as well.
  EFI_STATUS Status = BuildVarConfigHeader(Variable, &Header, &HeaderChars);
  if (!EFI_ERROR(Status)) {
    Status = RetrieveData ? BuildBrowserConfigResult(Variable, Header, HeaderChars, Copy, CopySize, ResultsDataSize,
                                                     ResultsData)
                          : ApplyBrowserConfig(Index, Variable, Copy, CopySize, ResultsData);
  }
  FreeAndNull((VOID **)&Header);
  FreeAndNull((VOID **)&Copy);
  return Status;
}
