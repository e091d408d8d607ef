// Service globals, pool memory, bytes and checked size arithmetic.
#include "setup_model/HelperLib.h"
#include "setup_model/HelperLib_private.h"

// Keeps the firmware's service pointers and builds pool allocation, byte operations and checked
// size arithmetic beside them. HelperLibInit has to run first, because PoolAlloc yields NULL while
// gBS is unset, and PoolAllocZeroed and ResizePool allocate through it. HelperLibResetGlobals
// undoes the setup, clearing the other helpers' cached state before the pointers go.
EFI_HANDLE gImageHandle = NULL;
EFI_SYSTEM_TABLE *gST = NULL;
EFI_BOOT_SERVICES *gBS = NULL;
EFI_RUNTIME_SERVICES *gRT = NULL;

VOID HelperLibInit(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  // The first system table stays in force. Later calls change nothing until HelperLibResetGlobals
  // has run.
  if (gST != NULL || SystemTable == NULL) {
    return;
  }
  gImageHandle = ImageHandle;
  gST = SystemTable;
  gBS = SystemTable->BootServices;
  gRT = SystemTable->RuntimeServices;
}

VOID HelperLibResetGlobals(VOID) {
  // The cached buffer is pool memory: freed while gBS is still known.
  HelperVariableReset();
  HelperLanguageReset();
  HelperPlatformReset();
  gImageHandle = NULL;
  gST = NULL;
  gBS = NULL;
  gRT = NULL;
}

// The contents are undefined; PoolAllocZeroed is the variant that clears them.
VOID *PoolAlloc(UINTN Size) {
  if (gBS == NULL) {
    return NULL;
  }
  VOID *Block = NULL;
  if (EFI_ERROR(gBS->AllocatePool(EfiBootServicesData, Size, &Block))) {
    return NULL;
  }
  return Block;
}

VOID *PoolAllocZeroed(UINTN Size) {
  VOID *Block = PoolAlloc(Size);
  if (Block != NULL) {
    SetBytes(Block, Size, 0);
  }
  return Block;
}

// Takes the pointer's address so that the variable is cleared too, which makes a second call on it
// harmless.
VOID FreeAndNull(VOID **Pointer) {
  if (Pointer == NULL || *Pointer == NULL) {
    return;
  }
  if (gBS != NULL) {
    gBS->FreePool(*Pointer);
  }
  *Pointer = NULL;
}

VOID ZeroFreeAndNull(CHAR16 **String) {
  if (String == NULL || *String == NULL) {
    return;
  }
  // Volatile stores: the wipe must not be dropped as a store to memory about to be freed.
  volatile CHAR16 *Character = *String;
  // The wipe runs up to the first terminator, so the string must be terminated.
  while (*Character != 0) {
    *Character = 0;
    Character++;
  }
  FreeAndNull((VOID **)String);
}

// Always moves to a new block, with any growth zeroed: 10 bytes resized to 16 keep their 10 and
// gain 6 zeros. On success the old block is freed and the caller's pointer to it is stale; on
// failure it is untouched and still the caller's.
VOID *ResizePool(VOID *OldBlock, UINTN OldSize, UINTN NewSize) {
  VOID *NewBlock = PoolAllocZeroed(NewSize);
  if (NewBlock == NULL) {
    return NULL;
  }
  if (OldBlock != NULL) {
    CopyBytes(NewBlock, OldBlock, OldSize < NewSize ? OldSize : NewSize);
    FreeAndNull(&OldBlock);
  }
  return NewBlock;
}

INTN BytesCompare(const VOID *A, const VOID *B, UINTN Length) {
  // A zero length compares equal even with a NULL pointer. Otherwise NULL sorts before any block.
  if (Length == 0 || A == B) {
    return 0;
  }
  if (A == NULL || B == NULL) {
    return A == NULL ? -1 : 1;
  }
  const UINT8 *Left = (const UINT8 *)A;
  const UINT8 *Right = (const UINT8 *)B;
  for (UINTN Index = 0; Index < Length; Index++) {
    if (Left[Index] != Right[Index]) {
      return (INTN)Left[Index] - (INTN)Right[Index];
    }
  }
  return 0;
}

VOID CopyBytes(VOID *Destination, const VOID *Source, UINTN Length) {
  if (Destination == NULL || Source == NULL || Length == 0 || Destination == Source) {
    return;
  }
  UINT8 *To = (UINT8 *)Destination;
  const UINT8 *From = (const UINT8 *)Source;
  // When the destination starts inside the source, the copy must run backwards. Moving 4 bytes
  // from offset 0 to offset 2 forwards would overwrite bytes 2 and 3 before they were read.
  if (To < From || To >= From + Length) {
    for (UINTN Index = 0; Index < Length; Index++) {
      To[Index] = From[Index];
    }
  } else {
    for (UINTN Index = Length; Index > 0; Index--) {
      To[Index - 1] = From[Index - 1];
    }
  }
}

VOID SetBytes(VOID *Buffer, UINTN Length, UINT8 Value) {
  if (Buffer == NULL) {
    return;
  }
  UINT8 *Byte = (UINT8 *)Buffer;
  for (UINTN Index = 0; Index < Length; Index++) {
    Byte[Index] = Value;
  }
}

// *Result is written only when the sum fits, so on FALSE it keeps its old value.
BOOLEAN SafeAddUintn(UINTN A, UINTN B, UINTN *Result) {
  UINTN Sum;
  if (Result == NULL || __builtin_add_overflow(A, B, &Sum)) {
    return FALSE;
  }
  *Result = Sum;
  return TRUE;
}

BOOLEAN SafeMulUintn(UINTN A, UINTN B, UINTN *Result) {
  UINTN Product;
  if (Result == NULL || __builtin_mul_overflow(A, B, &Product)) {
    return FALSE;
  }
  *Result = Product;
  return TRUE;
}
