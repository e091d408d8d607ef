/*
 * Publishes a protocol through which other drivers reach the engine's setup variables, message
 * boxes and setup pages. The data members address variables by index and work on the current value
 * cache, and all of them withhold the password and hard-disk security variables. One static state
 * record carries the last snapshot, the edit state, the located message-box manager and the
 * registered pages from call to call. Pages must be registered before the dialog and profile
 * members have any effect. A separate hook carries out a pending reset request.
 */
#include "setup_model/ValueAccess.h"

#include "setup_model/BootTimeManagerProtocol.h"
#include "setup_model/MessageBoxes.h"
#include "efi/Guids.h"
#include "setup_model/Commit.h"
#include "setup_model/HelperLib.h"
#include "setup_model/HiiStrings.h"

EFI_GUID gSetupValueAccessReadyGroupGuid = {
    0x56A12F31, 0x1AE8, 0x47E8, {0xAB, 0x28, 0x4A, 0xAF, 0x6B, 0xDA, 0xA8, 0x34}};
EFI_GUID gResetRequestProtocolGuid = {0x6CECD5BB, 0x28B5, 0x479A, {0x95, 0x32, 0x69, 0x9B, 0x9A, 0x09, 0x12, 0xDE}};

#define VALUE_ACCESS_NO_ANSWER 255

struct ValueAccessState {
  UINT64 EditState;
  VarCacheEntry *Snapshot;             // member 1's last snapshot
  BootTimeManagerProtocol *Manager;    // located on first use
  const ValueAccessPages *Pages;       // the graphical setup's pages
  EFI_HANDLE Installed;                // the handle that carries the protocol
};

static ValueAccessState Access = {0, NULL, NULL, NULL, NULL};

// Variables whose contents never leave the engine through the protocol.
static BOOLEAN IsSealedVariable(UINTN Index) {
  return Index == VAR_INDEX_PASSWORD || Index == VAR_INDEX_HDD_SECURITY;
}

static EFI_STATUS EFIAPI AccessGetTables(SetupValueTables *Tables) {
  if (Tables == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  // The previous snapshot is released first, so a caller must not use Tables->Values from an
  // earlier call once it calls again.
  FreeVarCacheArray(&Access.Snapshot);
  const UINTN Count = CurrentValueCount();
  Access.Snapshot = AllocVarCacheArray(Count);
  for (UINTN Index = 0; Access.Snapshot != NULL && Index < Count; Index++) {
    const VarCacheEntry *Entry = &CurrentValues[Index];
    // A skipped variable still keeps its slot, so an index into the snapshot names the same
    // variable as in CurrentValues.
    if (IsSealedVariable(Index) || Entry->Data == NULL || Entry->Size == 0) {
      continue;
    }
    VOID *Copy = PoolAlloc((UINTN)Entry->Size);
    if (Copy == NULL) {
      continue;  // the entry reads as empty
    }
    CopyBytes(Copy, Entry->Data, (UINTN)Entry->Size);
    Access.Snapshot[Index].Data = Copy;
    Access.Snapshot[Index].Size = Entry->Size;
  }
  // Values points to copies, so changing them leaves the cache alone, while Variables is the
  // engine's live table. Values is null when the array could not be allocated.
  Tables->Values = Access.Snapshot;
  Tables->Variables = VariableTable;
  return EFI_SUCCESS;
}

static EFI_STATUS EFIAPI AccessWriteVariable(UINTN Index, VOID *Data, UINTN Size) {
  if (IsSealedVariable(Index)) {
    return EFI_ACCESS_DENIED;
  }
  return WriteVariableByIndex(Index, Data, Size);
}

static VOID *EFIAPI AccessReadVariable(UINTN Index, UINTN *Size) {
  if (IsSealedVariable(Index)) {
    if (Size != NULL) {
      *Size = 0;
    }
    return NULL;
  }
  return ReadVariableByIndex(Index, Size);
}

// A new pool copy of the string (the engine's own package for the template's all-ones
// handle), or null.
static CHAR16 *FetchTemplateString(UINT64 Handle, EFI_STRING_ID StringId) {
  EFI_HII_HANDLE Hii = Handle == TEMPLATE_ENGINE_HANDLE ? EngineHiiHandle : (EFI_HII_HANDLE)(UINTN)Handle;
  UINTN Size = 0;
  // The call without a buffer only asks for the size, so EFI_BUFFER_TOO_SMALL is the one status
  // that means the string exists.
  if (FetchHiiStringBest(Hii, StringId, NULL, &Size) != EFI_BUFFER_TOO_SMALL || Size == 0) {
    return NULL;
  }
  // One extra zeroed character guarantees a terminator: a Size of 10 bytes allocates 12.
  CHAR16 *Text = (CHAR16 *)PoolAllocZeroed(Size + sizeof(CHAR16));
  if (Text != NULL && EFI_ERROR(FetchHiiStringBest(Hii, StringId, Text, &Size))) {
    FreeAndNull((VOID **)&Text);
  }
  return Text;
}

static UINT8 EFIAPI AccessShowMessage(MessageTemplate *Template, UINT8 Kind) {
  if (Template == NULL) {
    return VALUE_ACCESS_NO_ANSWER;
  }
  // A successful look-up is kept for later calls. A failed one leaves the pointer null, so the
  // next message tries again.
  if (Access.Manager == NULL &&
      (EFI_ERROR(gBS->LocateProtocol(&gBootTimeManagerProtocolGuid, NULL, (VOID **)&Access.Manager)) ||
       Access.Manager == NULL)) {
    Access.Manager = NULL;
    return VALUE_ACCESS_NO_ANSWER;
  }
  CHAR16 *Title = FetchTemplateString(Template->HiiHandle, Template->TitleId);
  CHAR16 *Message = FetchTemplateString(Template->HiiHandle, (EFI_STRING_ID)Template->MessageId);
  UINT8 Answer = VALUE_ACCESS_NO_ANSWER;
  // A string that could not be fetched is shown as empty text rather than cancelling the box. On
  // an error the answer is set again, because the call may already have written to it.
  if (Access.Manager->MessageBox == NULL ||
      EFI_ERROR(Access.Manager->MessageBox(Title != NULL ? Title : (CHAR16 *)u"",
                                           Message != NULL ? Message : (CHAR16 *)u"", Kind, &Answer))) {
    Answer = VALUE_ACCESS_NO_ANSWER;
  }
  FreeAndNull((VOID **)&Title);
  FreeAndNull((VOID **)&Message);
  return Answer;
}

// *Data selects the direction: non-null writes the caller's bytes to the variable, null asks for a
// copy of the cached value. The caller must therefore initialise *Data even when reading.
static EFI_STATUS EFIAPI AccessFindVariable(const CHAR16 *Name, const EFI_GUID *Guid, VOID **Data, UINTN *Size) {
  if (Name == NULL || Guid == NULL || Data == NULL || Size == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  for (UINTN Index = 0; Index < VariableTableCount(); Index++) {
    const SetupVariable *Variable = GetSetupVariable(Index);
    if (Variable == NULL || !GuidEqual(&Variable->Guid, Guid)) {
      continue;
    }
    // A name may fill all 40 characters of the record, so the copy has a 41st for the terminator
    // that WideStrCmp needs.
    CHAR16 Stored[SETUP_VARIABLE_NAME_LENGTH + 1];
    CopyBytes(Stored, Variable->Name, sizeof(Variable->Name));
    Stored[SETUP_VARIABLE_NAME_LENGTH] = 0;
    if (WideStrCmp(Stored, Name) != 0) {
      continue;
    }
    // The first record matching both GUID and name decides the result. A withheld variable gets
    // the same status as an unknown name.
    if (IsSealedVariable(Index) || Index >= CurrentValueCount() || CurrentValues[Index].Data == NULL ||
        CurrentValues[Index].Size == 0) {
      return EFI_NOT_FOUND;
    }
    const UINTN Cached = (UINTN)CurrentValues[Index].Size;
    // The length is cut to the cached size: with 4 cached bytes, a *Size of 16 writes 4 and a
    // *Size of 2 writes 2. *Size itself is not updated.
    if (*Data != NULL) {
      return SetVariableValue(Index, 0, *Size < Cached ? *Size : Cached, *Data);
    }
    UINTN CopySize = 0;
    VOID *Copy = GetCachedVariable(Index, &CopySize);
    // *Data and *Size are assigned only after this check, so a failed read leaves both as the
    // caller set them.
    if (Copy == NULL) {
      return EFI_OUT_OF_RESOURCES;
    }
    *Data = Copy;
    *Size = CopySize;
    return EFI_SUCCESS;
  }
  return EFI_NOT_FOUND;
}

static UINT64 EFIAPI AccessGetEditState(VOID) { return Access.EditState; }

static UINT64 EFIAPI AccessReserved(VOID) { return 0; }

static VOID EFIAPI AccessShowDialog(EFI_HII_HANDLE HiiHandle, EFI_STRING_ID TitleId, EFI_STRING_ID PromptId,
                                    CHAR16 *Buffer, UINTN Length) {
  if (Access.Pages != NULL && Access.Pages->ShowEditBox != NULL && Buffer != NULL) {
    Access.Pages->ShowEditBox(HiiHandle, TitleId, PromptId, Buffer, Length);
  }
}

static EFI_STATUS EFIAPI AccessLaunchProfiles(ProfilePageCallback Callback) {
  if (Access.Pages == NULL || Access.Pages->LaunchProfiles == NULL) {
    return EFI_LOAD_ERROR;
  }
  return Access.Pages->LaunchProfiles(Callback);
}

// The member returns nothing, so the status of applying the standard defaults is dropped.
static VOID EFIAPI AccessLoadDefaults(VOID) { (VOID)ApplyDefaultsCache(StdDefaultValues, NULL); }

// The initialiser is positional, so the order must follow the protocol structure's members;
// AccessReserved holds a slot that answers 0.
SetupValueAccessProtocol SetupValueAccess = {
    AccessGetTables,    AccessWriteVariable, AccessReadVariable, AccessShowMessage,    AccessFindVariable,
    AccessGetEditState, AccessReserved,      AccessShowDialog,   AccessLaunchProfiles, AccessLoadDefaults,
};

VOID SetValueAccessPages(const ValueAccessPages *Pages) { Access.Pages = Pages; }

VOID SetSetupValueEditState(UINT64 State) { Access.EditState = State; }

VOID InstallSetupValueAccess(VOID) {
  // The protocol stays installed from the first start of the graphical setup on.
  if (Access.Installed == NULL) {
    EFI_HANDLE Handle = gImageHandle;
    // Installed is set only on success, so a failed installation is tried again at the next call.
    // The ready group is signalled on every call, including those that find the protocol already
    // installed.
    if (!EFI_ERROR(gBS->InstallProtocolInterface(&Handle, &gSetupValueAccessProtocolGuid, EFI_NATIVE_INTERFACE,
                                                 &SetupValueAccess))) {
      Access.Installed = Handle;
    }
  }
  (VOID)SignalProtocolGuid(&gSetupValueAccessReadyGroupGuid);
}

VOID ResetRequestHook(VOID) {
  ResetRequestInterface *Request = NULL;
  if (EFI_ERROR(gBS->LocateProtocol(&gResetRequestProtocolGuid, NULL, (VOID **)&Request)) || Request == NULL ||
      Request->RequestFlag == 0) {
    return;
  }
  // The request is cleared before the reset, since nothing after ResetSystem runs.
  Request->RequestFlag = 0;
  gRT->ResetSystem((EFI_RESET_TYPE)Request->ResetType, EFI_SUCCESS, 0, NULL);
  // ResetSystem does not return.
  for (;;) {
  }
}

VOID ValueAccessResetGlobals(VOID) {
  // The snapshot is released while its pointer is still held; the other fields are simply cleared.
  FreeVarCacheArray(&Access.Snapshot);
  Access.EditState = 0;
  Access.Manager = NULL;
  Access.Pages = NULL;
  Access.Installed = NULL;
}
