// UEFI variable reads and the cached platform language.
#include "efi/Guids.h"
#include "setup_model/HelperLib.h"
#include "setup_model/HelperLib_private.h"

static const CHAR8 DefaultPlatformLanguage[] = "en-US";

struct HelperVariableState {
  // The pool buffer of the last "PlatformLang" read and its size in bytes (at least the data).
  VOID *PlatformLangBuffer;
  UINTN PlatformLangBufferSize;
  // What GetPlatformLanguage returns: PlatformLangBuffer or DefaultPlatformLanguage; NULL
  // when nothing is cached.
  const CHAR8 *PlatformLang;
};

static HelperVariableState Variables = {NULL, 0, NULL};

VOID HelperVariableReset(VOID) {
  FreeAndNull(&Variables.PlatformLangBuffer);
  Variables.PlatformLangBufferSize = 0;
  Variables.PlatformLang = NULL;
}

VOID *ReadVariableAlloc(const CHAR16 *Name, const EFI_GUID *Guid, UINT32 *Attributes, UINTN *Size) {
  if (Size == NULL) {
    return NULL;
  }
  *Size = 0;
  if (Name == NULL || Guid == NULL || gRT == NULL) {
    return NULL;
  }
  UINTN DataSize = 0;
  EFI_STATUS Status = gRT->GetVariable((CHAR16 *)Name, (EFI_GUID *)Guid, Attributes, &DataSize, NULL);
  if (Status != EFI_BUFFER_TOO_SMALL) {
    return NULL;
  }
  UINTN AllocSize;
  if (!SafeAddUintn(DataSize, 1, &AllocSize)) {
    return NULL;
  }
  VOID *Data = PoolAllocZeroed(AllocSize);
  if (Data == NULL) {
    return NULL;
  }
  Status = gRT->GetVariable((CHAR16 *)Name, (EFI_GUID *)Guid, Attributes, &DataSize, Data);
  if (EFI_ERROR(Status) || DataSize >= AllocSize) {
    FreeAndNull(&Data);
    return NULL;
  }
  *Size = DataSize;
  return Data;
}

EFI_STATUS GetVariableGrow(const CHAR16 *Name, const EFI_GUID *Guid, UINT32 *Attributes, UINTN *Size,
                           VOID **Buffer) {
  if (Name == NULL || Guid == NULL || Size == NULL || Buffer == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  if (gRT == NULL) {
    return EFI_NOT_READY;
  }
  if (*Buffer == NULL) {
    *Size = 0;
  }
  EFI_STATUS Status = gRT->GetVariable((CHAR16 *)Name, (EFI_GUID *)Guid, Attributes, Size, *Buffer);
  if (Status != EFI_BUFFER_TOO_SMALL) {
    return Status;
  }
  FreeAndNull(Buffer);
  UINTN Needed = *Size;
  *Buffer = PoolAlloc(Needed);
  if (*Buffer == NULL) {
    *Size = 0;
    return EFI_OUT_OF_RESOURCES;
  }
  Status = gRT->GetVariable((CHAR16 *)Name, (EFI_GUID *)Guid, Attributes, Size, *Buffer);
  if (Status == EFI_BUFFER_TOO_SMALL || *Size > Needed) {
    // The variable grew between the two reads: the new block is too small for the size now
    // reported, so it is dropped rather than handed back with a size it cannot hold.
    FreeAndNull(Buffer);
    *Size = 0;
    return EFI_BUFFER_TOO_SMALL;
  }
  if (EFI_ERROR(Status)) {
    *Size = Needed;
  }
  return Status;
}

// TRUE when one of the first Size bytes of Text is a terminator.
static BOOLEAN HasTerminator(const CHAR8 *Text, UINTN Size) {
  for (UINTN Index = 0; Index < Size; Index++) {
    if (Text[Index] == 0) {
      return TRUE;
    }
  }
  return FALSE;
}

const CHAR8 *GetPlatformLanguage(BOOLEAN Refresh) {
  if (Variables.PlatformLang != NULL && !Refresh) {
    return Variables.PlatformLang;
  }
  VOID *Before = Variables.PlatformLangBuffer;
  UINTN Size = Variables.PlatformLangBufferSize;
  EFI_STATUS Status =
      GetVariableGrow(u"PlatformLang", &gEfiGlobalVariableGuid, NULL, &Size, &Variables.PlatformLangBuffer);
  if (Variables.PlatformLangBuffer == NULL) {
    Variables.PlatformLangBufferSize = 0;
  } else if (Variables.PlatformLangBuffer != Before) {
    // A new block holds at least the size reported with it.
    Variables.PlatformLangBufferSize = Size;
  }
  if (!EFI_ERROR(Status) && Size > 0 && !HasTerminator((const CHAR8 *)Variables.PlatformLangBuffer, Size)) {
    // A value stored without its terminator gets one behind it.
    if (Variables.PlatformLangBufferSize <= Size) {
      VOID *Grown = ResizePool(Variables.PlatformLangBuffer, Size, Size + 1);
      if (Grown == NULL) {
        Status = EFI_OUT_OF_RESOURCES;
      } else {
        Variables.PlatformLangBuffer = Grown;
        Variables.PlatformLangBufferSize = Size + 1;
      }
    }
    if (!EFI_ERROR(Status)) {
      ((CHAR8 *)Variables.PlatformLangBuffer)[Size] = 0;
    }
  }
  if (!EFI_ERROR(Status) && Size > 0 && ((const CHAR8 *)Variables.PlatformLangBuffer)[0] != 0) {
    Variables.PlatformLang = (const CHAR8 *)Variables.PlatformLangBuffer;
  } else {
    Variables.PlatformLang = DefaultPlatformLanguage;
  }
  return Variables.PlatformLang;
}
