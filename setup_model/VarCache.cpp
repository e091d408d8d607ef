// The variable cache: arrays, stores and byte ranges (the orders are in VarCacheOrder.cpp).
#include "setup_model/VarCache.h"

#include "setup_model/LanguageTable.h"
#include "setup_model/LoadOptions.h"
#include "setup_model/HookPoints.h"
#include "setup_model/PostPhase.h"
#include "setup_model/ConfigString.h"
#include "setup_model/HelperLib.h"
#include "setup_model/EngineServices.h"
#include "setup_model/VarCache_private.h"

// Keeps setup values in memory as arrays of byte blocks indexed by variable, and moves them
// between the stores and the controls. A rebuild reads the stores into InitialValues, clones that
// into CurrentValues and fills the gaps from a defaults array. Edits then pass through SetValue
// and AccessCacheValue and change only CurrentValues, apart from a notified language change, which
// is also stored at once. WriteVariableByIndex sends a value to its store and reloads the cached
// entry from there. Functions that return a block hand over a fresh pool copy which the caller
// must free, while the arrays own the blocks in their entries.
VarCacheEntry *CurrentValues = NULL;
VarCacheEntry *StdDefaultValues = NULL;
VarCacheEntry *MfgDefaultValues = NULL;
VarCacheEntry *InitialValues = NULL;
UINT8 ResetPendingFlag = 0;
UINT8 SavedFlag = 0;
UINT8 ValuesChangedFlag = 0;

// ---------------------------------------------------------------------------
// Variable table

UINTN VariableTableCount(VOID) { return VariableTable != NULL ? VariableTable->Count : 0; }

SetupVariable *GetSetupVariable(UINTN Index) {
  if (VariableTable == NULL || Index >= VariableTable->Count) {
    return NULL;
  }
  // Offset[Index] counts bytes from the start of the table itself, so the base is cast to a byte
  // pointer before adding.
  return (SetupVariable *)((UINT8 *)VariableTable + VariableTable->Offset[Index]);
}

BOOLEAN IsDirectNvramVariable(UINTN Index, const SetupVariable *Variable) {
  if (Variable != NULL && (Variable->Flags & SETUP_VARIABLE_EFI) != 0) {
    return TRUE;
  }
  // A null Variable is accepted and leaves only these index ranges to decide. Index 18, for
  // example, lies in none of them and is direct only when its record carries SETUP_VARIABLE_EFI.
  return (Index >= 1 && Index <= 15) || (Index >= 22 && Index <= 25) || (Index >= 47 && Index <= 54);
}

// Returns the first match in table order. When there is none, *Index is left untouched, so callers
// must test the returned pointer first.
SetupVariable *FindSpecialVarstore(UINTN *Index) {
  UINTN Count = VariableTableCount();
  for (UINTN Position = 0; Position < Count; Position++) {
    SetupVariable *Variable = GetSetupVariable(Position);
    if (Variable != NULL && Variable->VarStoreId == SPECIAL_VARSTORE_ID) {
      if (Index != NULL) {
        *Index = Position;
      }
      return Variable;
    }
  }
  return NULL;
}

// The record's name may fill all SETUP_VARIABLE_NAME_LENGTH characters without a terminator. The
// copy has one more place, so the result is always terminated and can go to the variable services.
VOID CopyVariableName(const SetupVariable *Variable, CHAR16 Name[SETUP_VARIABLE_NAME_LENGTH + 1]) {
  UINTN Length = 0;
  while (Length < SETUP_VARIABLE_NAME_LENGTH && Variable->Name[Length] != 0) {
    Name[Length] = Variable->Name[Length];
    Length++;
  }
  Name[Length] = 0;
}

// ---------------------------------------------------------------------------
// Cache arrays: a 16-byte header {entry count, tag} in front of the entries.

#define VAR_CACHE_ARRAY_TAG 0x5641524341434845ULL  // "VARCACHE"

// Stored directly in front of the entries, so an array pointer alone is enough to find its length.
// The tag tells these arrays from plain pool blocks.
struct VarCacheArrayHeader {
  UINT64 Count;
  UINT64 Tag;
};
static_assert(sizeof(VarCacheArrayHeader) == 16, "cache array header");

// Valid only for a non-null pointer to the first entry; callers check for null before stepping
// back.
static VarCacheArrayHeader *ArrayHeader(const VarCacheEntry *Array) {
  return (VarCacheArrayHeader *)((UINT8 *)Array - sizeof(VarCacheArrayHeader));
}

VarCacheEntry *AllocVarCacheArray(UINTN Count) {
  UINTN Bytes = 0;
  // Both size calculations are checked, so a huge Count fails here and cannot wrap to a small
  // block. With 16-byte entries, Count 3 needs 3 * 16 + 16 = 64 bytes.
  if (Count == 0 || !SafeMulUintn(Count, sizeof(VarCacheEntry), &Bytes) ||
      !SafeAddUintn(Bytes, sizeof(VarCacheArrayHeader), &Bytes)) {
    return NULL;
  }
  VarCacheArrayHeader *Header = (VarCacheArrayHeader *)PoolAllocZeroed(Bytes);
  if (Header == NULL) {
    return NULL;
  }
  Header->Count = Count;
  Header->Tag = VAR_CACHE_ARRAY_TAG;
  // Callers get the address behind the header, which is not the start of the pool block. Such an
  // array must therefore be released through FreeVarCacheArray and not with a plain pool free.
  return (VarCacheEntry *)(Header + 1);
}

UINTN VarCacheArrayCount(const VarCacheEntry *Array) {
  // An untagged block counts as 0 entries, so the index checks based on this count refuse every
  // access to it.
  if (Array == NULL || ArrayHeader(Array)->Tag != VAR_CACHE_ARRAY_TAG) {
    return 0;
  }
  return (UINTN)ArrayHeader(Array)->Count;
}

VOID FreeVarCacheArray(VarCacheEntry **Array) {
  if (Array == NULL || *Array == NULL) {
    return;
  }
  if (ArrayHeader(*Array)->Tag != VAR_CACHE_ARRAY_TAG) {
    FreeAndNull((VOID **)Array);  // not made by AllocVarCacheArray: a plain pool block
    return;
  }
  UINTN Count = VarCacheArrayCount(*Array);
  for (UINTN Index = 0; Index < Count; Index++) {
    // The password record (5) and the drive-security state (6) are wiped before release.
    if ((Index == 5 || Index == 6) && (*Array)[Index].Data != NULL) {
      SetBytes((*Array)[Index].Data, (*Array)[Index].Size, 0);
    }
    FreeAndNull(&(*Array)[Index].Data);
    (*Array)[Index].Size = 0;
  }
  VarCacheArrayHeader *Header = ArrayHeader(*Array);
  // The tag is cleared before release so that the leftover memory no longer looks like a live
  // array.
  Header->Tag = 0;
  // The pool block begins at the header, so that address is freed. This nulls only the local
  // pointer, and the caller's pointer is cleared separately.
  FreeAndNull((VOID **)&Header);
  *Array = NULL;
}

UINTN CurrentValueCount(VOID) { return VarCacheArrayCount(CurrentValues); }

// A pool copy of Size bytes of Data, or null.
static VOID *DuplicateBytes(const VOID *Data, UINTN Size) {
  VOID *Copy = PoolAlloc(Size);
  if (Copy != NULL) {
    CopyBytes(Copy, Data, Size);
  }
  return Copy;
}

// Replaces the entry's data with a copy of Size bytes of Data; FALSE (entry unchanged) when
// the copy cannot be made.
static BOOLEAN ReplaceEntryWithCopy(VarCacheEntry *Entry, const VOID *Data, UINTN Size) {
  // The copy is made before the old block is freed. A failed allocation therefore loses nothing,
  // and Data may even point into the entry being replaced.
  VOID *Copy = DuplicateBytes(Data, Size);
  if (Copy == NULL) {
    return FALSE;
  }
  FreeAndNull(&Entry->Data);
  Entry->Data = Copy;
  Entry->Size = Size;
  return TRUE;
}

// ---------------------------------------------------------------------------
// Stores

VOID *ReadVariableByIndex(UINTN Index, UINTN *Size) {
  UINTN Dummy = 0;
  if (Size == NULL) {
    Size = &Dummy;
  }
  *Size = 0;
  SetupVariable *Variable = GetSetupVariable(Index);
  if (Variable == NULL) {
    return NULL;
  }

  // The store of such a variable is not read, so CurrentValues is the only source. Without a
  // cached value the result is null.
  if ((Variable->Flags & SETUP_VARIABLE_NO_READ) != 0) {
    if (Index >= CurrentValueCount() || CurrentValues[Index].Data == NULL || CurrentValues[Index].Size == 0) {
      return NULL;
    }
    VOID *Copy = DuplicateBytes(CurrentValues[Index].Data, (UINTN)CurrentValues[Index].Size);
    if (Copy != NULL) {
      *Size = (UINTN)CurrentValues[Index].Size;
    }
    return Copy;
  }

  if (IsDirectNvramVariable(Index, Variable)) {
    // The default is put into the record itself, so it stays there even when the read below fails.
    if (Variable->Attributes == 0) {
      Variable->Attributes = VAR_DEFAULT_ATTRIBUTES;
    }
    CHAR16 Name[SETUP_VARIABLE_NAME_LENGTH + 1];
    CopyVariableName(Variable, Name);
    UINT32 Attributes = Variable->Attributes;
    UINTN DataSize = 0;
    VOID *Data = ReadVariableAlloc(Name, &Variable->Guid, &Attributes, &DataSize);
    if (Data == NULL) {
      return NULL;
    }
    Variable->Attributes = Attributes;
    *Size = DataSize;
    return Data;
  }

  if (Variable->Size == 0) {
    return NULL;
  }
  VOID *Buffer = NULL;
  // Buffer is released on the failure path too, in case the read set it before reporting an error.
  if (EFI_ERROR(ReadVarstoreConfig(Variable, &Buffer, 0, Variable->Size)) || Buffer == NULL) {
    FreeAndNull(&Buffer);
    return NULL;
  }
  *Size = Variable->Size;
  return Buffer;
}

EFI_STATUS WriteVariableByIndex(UINTN Index, const VOID *Data, UINTN Size) {
  SetupVariable *Variable = GetSetupVariable(Index);
  if (Data == NULL || Variable == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  // Starts as success so that a variable flagged SETUP_VARIABLE_NO_WRITE skips the store but still
  // reaches the reload below.
  EFI_STATUS Status = EFI_SUCCESS;
  if ((Variable->Flags & SETUP_VARIABLE_NO_WRITE) == 0) {
    if (IsDirectNvramVariable(Index, Variable)) {
      CHAR16 Name[SETUP_VARIABLE_NAME_LENGTH + 1];
      CopyVariableName(Variable, Name);
      UINT32 Attributes = Variable->Attributes != 0 ? Variable->Attributes : VAR_DEFAULT_ATTRIBUTES;
      Status = gRT->SetVariable(Name, &Variable->Guid, Attributes, Size, (VOID *)Data);
    } else {
      Status = WriteVarstoreConfig(Variable, Data, Size);
    }
  }
  // The cache is filled from the store and not from Data, so it shows what the store actually
  // holds after the write.
  if (!EFI_ERROR(Status)) {
    RefreshCachedVariable(Index);
  }
  return Status;
}

VOID FreeInitialValues(VOID) { FreeVarCacheArray(&InitialValues); }

// Reads every variable from its store into a new InitialValues.
static EFI_STATUS ReadInitialValues(UINTN Count) {
  FreeInitialValues();
  VarCacheEntry *Values = AllocVarCacheArray(Count);
  if (Values == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  // For SETUP_VARIABLE_NO_READ variables this loop copies from CurrentValues. A caller that wants
  // those values to survive must not free CurrentValues before this point.
  for (UINTN Index = 0; Index < Count; Index++) {
    UINTN Size = 0;
    VOID *Data = ReadVariableByIndex(Index, &Size);
    if (Data == NULL && Size != 0) {
      Data = PoolAllocZeroed(Size);
    }
    if (Data == NULL) {
      Size = 0;
    }
    Values[Index].Data = Data;
    Values[Index].Size = Size;
  }
  InitialValues = Values;
  return EFI_SUCCESS;
}

// The array returned through NewArray is CurrentValues itself, not a second copy. The caller may
// edit it but must not free it.
EFI_STATUS CloneInitialValues(VarCacheEntry **NewArray) {
  if (NewArray != NULL) {
    *NewArray = NULL;
  }
  UINTN Count = VariableTableCount();
  if (Count == 0) {
    return EFI_NOT_FOUND;
  }
  // The count check matters when the variable table has changed size: the loops below index
  // InitialValues up to the table's count and would run past a shorter array.
  if (InitialValues == NULL || VarCacheArrayCount(InitialValues) != Count || PostStatus <= PostPhaseEnteringSetup) {
    EFI_STATUS Status = ReadInitialValues(Count);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }

  // Allocated before the old array is freed, so running out of memory here leaves the previous
  // CurrentValues usable.
  VarCacheEntry *Values = AllocVarCacheArray(Count);
  if (Values == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  FreeVarCacheArray(&CurrentValues);
  CurrentValues = Values;

  // "DynamicPageCount" may have changed in NVRAM since it was first read.
  VarCacheEntry *PageCount = Count > VAR_INDEX_DYNAMIC_PAGE_COUNT ? &InitialValues[VAR_INDEX_DYNAMIC_PAGE_COUNT] : NULL;
  if (PageCount != NULL && PageCount->Data != NULL && PageCount->Size != 0) {
    UINT8 Fresh[2] = {0, 0};
    // CurrentValues already points at the new, still empty array. The read therefore finds an
    // empty entry and goes to the store instead of returning an old cached count.
    if (!EFI_ERROR(GetVariableValue(VAR_INDEX_DYNAMIC_PAGE_COUNT, 0, 2, Fresh, FALSE))) {
      CopyBytes(PageCount->Data, Fresh, PageCount->Size < 2 ? (UINTN)PageCount->Size : 2);
    }
  }

  for (UINTN Index = 0; Index < Count; Index++) {
    const VarCacheEntry *Initial = &InitialValues[Index];
    if (Initial->Data == NULL || Initial->Size == 0) {
      continue;
    }
    if (!ReplaceEntryWithCopy(&Values[Index], Initial->Data, (UINTN)Initial->Size)) {
      // Values and CurrentValues are the same array here, so this one call releases the partial
      // copy and leaves no half-filled cache behind.
      FreeVarCacheArray(&CurrentValues);
      return EFI_OUT_OF_RESOURCES;
    }
  }
  if (NewArray != NULL) {
    *NewArray = Values;
  }
  return EFI_SUCCESS;
}

EFI_STATUS BuildVariableCache(VarCacheEntry *Defaults) {
  // Dropping InitialValues as well forces CloneInitialValues to read the stores again, even in a
  // later phase where it would otherwise reuse them.
  if (CurrentValues != NULL) {
    FreeInitialValues();
    FreeVarCacheArray(&CurrentValues);
  }
  UINTN Count = VariableTableCount();
  if (Count == 0) {
    return EFI_NOT_FOUND;
  }
  VarCacheEntry *Values = NULL;
  EFI_STATUS Status = CloneInitialValues(&Values);
  if (EFI_ERROR(Status)) {
    return Status;
  }

  UINTN DefaultCount = VarCacheArrayCount(Defaults);
  for (UINTN Index = 0; Index < Count && Index < DefaultCount; Index++) {
    // A stored value wins over a default. Only entries that are still empty and have a non-empty
    // default are filled.
    if (Values[Index].Size != 0 || Defaults[Index].Data == NULL || Defaults[Index].Size == 0) {
      continue;
    }
    if (!ReplaceEntryWithCopy(&Values[Index], Defaults[Index].Data, (UINTN)Defaults[Index].Size)) {
      FreeVarCacheArray(&CurrentValues);
      return EFI_OUT_OF_RESOURCES;
    }
  }

  // Done after the defaults are merged, so that an order taken from Defaults is marked as well.
  MarkDisabledOrderEntries(Values, Count);
  return EFI_SUCCESS;
}

VOID FreeVariableCaches(VOID) {
  FreeVarCacheArray(&CurrentValues);
  FreeVarCacheArray(&StdDefaultValues);
  FreeVarCacheArray(&MfgDefaultValues);
  FreeInitialValues();
}

// ---------------------------------------------------------------------------
// Byte ranges

EFI_STATUS AccessCacheValue(BOOLEAN Write, VarCacheEntry *Cache, UINTN Index, UINTN Offset, UINTN Width,
                            VOID *Buffer) {
  UINTN End = 0;
  if (Cache == NULL || Buffer == NULL || Width == 0 || Index >= VariableTableCount() ||
      Index >= VarCacheArrayCount(Cache) || !SafeAddUintn(Offset, Width, &End)) {
    return EFI_INVALID_PARAMETER;
  }
  VarCacheEntry *Entry = &Cache[Index];
  // A store that declares its size is not grown past it: a question whose offset lies
  // beyond (one without storage names offset 0xFFFF) would make the store's write that wide.
  const SetupVariable *Variable = GetSetupVariable(Index);
  // Both limits must be exceeded for a refusal. With a declared size of 4 and 8 bytes already
  // cached, a write ending at 6 is accepted and one ending at 9 is refused.
  if (Write && Variable != NULL && Variable->Size != 0 && End > Variable->Size && End > Entry->Size) {
    return EFI_INVALID_PARAMETER;
  }

  // The entry gets a size here, so the store read below is skipped and the bytes around the
  // written range are zero, not the stored ones.
  if (Write && Entry->Data == NULL) {
    Entry->Data = PoolAllocZeroed(End);
    if (Entry->Data == NULL) {
      return EFI_INVALID_PARAMETER;
    }
    Entry->Size = End;
  }
  if (Entry->Size == 0) {
    UINTN Size = 0;
    VOID *Data = ReadVariableByIndex(Index, &Size);
    if (Data == NULL || Size == 0) {
      FreeAndNull(&Data);
      return EFI_INVALID_PARAMETER;
    }
    FreeAndNull(&Entry->Data);
    Entry->Data = Data;
    Entry->Size = Size;
  }

  if (Write) {
    // Writing 2 bytes at offset 4 into a 2-byte entry gives End 6: the block grows to 6 bytes, and
    // bytes 2 and 3 are zero.
    if (Entry->Size < End) {
      VOID *Grown = ResizePool(Entry->Data, (UINTN)Entry->Size, End);
      if (Grown == NULL) {
        return EFI_INVALID_PARAMETER;
      }
      Entry->Data = Grown;
      Entry->Size = End;
    }
    CopyBytes((UINT8 *)Entry->Data + Offset, Buffer, Width);
    return EFI_SUCCESS;
  }

  SetBytes(Buffer, Width, 0);
  if (Offset >= Entry->Size) {
    return EFI_SUCCESS;
  }
  // Reading 4 bytes at offset 1 of a 2-byte entry leaves 1 byte available, so Buffer gets that
  // byte followed by three zeros.
  UINTN Available = (UINTN)Entry->Size - Offset;
  CopyBytes(Buffer, (UINT8 *)Entry->Data + Offset, Width < Available ? Width : Available);
  return EFI_SUCCESS;
}

// The ASCII form of a language-table code (at most LANGUAGE_CODE_MAX - 1 characters, then a
// terminator); its length, or 0 when there is no such entry.
static UINTN LanguageAsciiCode(UINTN Position, CHAR8 Code[LANGUAGE_CODE_MAX]) {
  const CHAR16 *Wide = LanguageTableCode(Position);
  UINTN Length = 0;
  while (Wide != NULL && Wide[Length] != 0 && Length < LANGUAGE_CODE_MAX - 1) {
    Code[Length] = (CHAR8)Wide[Length];
    Length++;
  }
  Code[Length] = 0;
  return Length;
}

EFI_STATUS GetVariableValue(UINTN Index, UINTN Offset, UINTN Width, VOID *Buffer, BOOLEAN UseDefaults) {
  VarCacheEntry *Cache = (UseDefaults || CurrentValues == NULL) ? StdDefaultValues : CurrentValues;
  // The raw read comes first because it validates the arguments and fills an empty entry, which
  // the language comparison below relies on. If no code matches, Buffer keeps these raw bytes.
  EFI_STATUS Status = AccessCacheValue(FALSE, Cache, Index, Offset, Width, Buffer);
  if (EFI_ERROR(Status) || Index != VAR_INDEX_PLATFORM_LANGUAGE) {
    return Status;
  }
  // The language reads as its position in the language table.
  const VarCacheEntry *Entry = &Cache[Index];
  UINTN Count = LanguageTableCount();
  for (UINTN Position = 0; Position < Count; Position++) {
    CHAR8 Code[LANGUAGE_CODE_MAX];
    UINTN Length = LanguageAsciiCode(Position, Code);
    // The byte after the code must be zero or the entry must end there. Otherwise "en" would match
    // a cached "en-US", whose next byte is a hyphen.
    if (Length == 0 || Entry->Size < Length || BytesCompare(Entry->Data, Code, Length) != 0 ||
        (Entry->Size > Length && ((const UINT8 *)Entry->Data)[Length] != 0)) {
      continue;
    }
    UINT16 Value = (UINT16)Position;
    SetBytes(Buffer, Width, 0);
    CopyBytes(Buffer, &Value, Width < sizeof(Value) ? Width : sizeof(Value));
    break;
  }
  return EFI_SUCCESS;
}

// SetVariableValue's bookkeeping variables: no change notification.
static BOOLEAN IsBookkeepingVariable(UINTN Index) {
  // The order variables 7, 8 and 23 are not in this list, so changing an order does notify.
  return Index == 4 || (Index >= 9 && Index <= 15) || (Index >= 17 && Index <= 20) || Index == 22 ||
         (Index >= 24 && Index <= 30);
}

static EFI_STATUS SetValue(UINTN Index, UINTN Offset, UINTN Width, const VOID *Value, BOOLEAN Notify) {
  if (Value == NULL || Width == 0) {
    return EFI_INVALID_PARAMETER;
  }
  const VOID *Bytes = Value;
  VOID *Built = NULL;
  CHAR8 Code[LANGUAGE_CODE_MAX];
  EFI_STATUS Status = EFI_SUCCESS;

  switch (Index) {
    case VAR_INDEX_PLATFORM_LANGUAGE: {
      UINT16 Position = 0;
      // Position starts at 0, so a one-byte control supplies just the low byte and the high byte
      // stays zero.
      CopyBytes(&Position, Value, Width < sizeof(Position) ? Width : sizeof(Position));
      if (Position >= LanguageTableCount()) {
        return EFI_INVALID_PARAMETER;
      }
      UINTN Length = LanguageAsciiCode(Position, Code);
      if (Length == 0) {
        return EFI_INVALID_PARAMETER;
      }
      Bytes = Code;
      // The caller's width described the position; from here on it is the code with its
      // terminator. "en-US" gives 5 + 1 = 6 bytes.
      Width = Length + 1;
      break;
    }
    case VAR_INDEX_BOOT_ORDER:
    case VAR_INDEX_DRIVER_ORDER: {
      UINT16 Number = 0;
      CopyBytes(&Number, Value, Width < sizeof(Number) ? Width : sizeof(Number));
      // The caller supplies one option number, but the helper builds the complete new order and
      // rewrites Offset and Width to match, so the cache write below replaces the whole order.
      Status = Index == VAR_INDEX_BOOT_ORDER ? SetBootOrderEntry(Number, &Offset, &Width, (UINT16 **)&Built)
                                             : SetDriverOrderEntry(Number, &Offset, &Width, (UINT16 **)&Built);
      Bytes = Built;
      break;
    }
    case VAR_INDEX_LEGACY_DEV_ORDER: {
      UINT16 Number = 0;
      CopyBytes(&Number, Value, Width < sizeof(Number) ? Width : sizeof(Number));
      Status = MoveLegacyOrderEntry(Number, &Offset, &Width, &Built);
      Bytes = Built;
      break;
    }
    default:
      break;
  }

  if (!EFI_ERROR(Status)) {
    // The cast drops const only to fit the shared signature; in write mode AccessCacheValue just
    // reads from the buffer.
    Status = AccessCacheValue(TRUE, CurrentValues, Index, Offset, Width, (VOID *)Bytes);
  }
  if (!EFI_ERROR(Status) && Notify && Index == VAR_INDEX_PLATFORM_LANGUAGE) {
    if (CurrentApplication != NULL) {
      EngineApplicationRequestFullRedraw(CurrentApplication);
    }
    // This write reloads cache entry 1 and frees its old block. Bytes stays valid because it
    // points to the local Code array, not into the cache.
    Status = WriteVariableByIndex(VAR_INDEX_PLATFORM_LANGUAGE, Bytes, Width);
  }
  // Bytes may point at Built, so it is released only after the last use, and on the error paths
  // that reach this line too.
  FreeAndNull(&Built);
  if (!EFI_ERROR(Status) && Notify && !IsBookkeepingVariable(Index)) {
    RunHookValueChanged();
    ValuesChangedFlag = 1;
  }
  return Status;
}

EFI_STATUS SetVariableValue(UINTN Index, UINTN Offset, UINTN Width, const VOID *Value) {
  return SetValue(Index, Offset, Width, Value, TRUE);
}

EFI_STATUS SetVariableValueQuiet(UINTN Index, UINTN Offset, UINTN Width, const VOID *Value) {
  return SetValue(Index, Offset, Width, Value, FALSE);
}

// ---------------------------------------------------------------------------
// Reloads and copies

VOID ReloadCacheEntry(VarCacheEntry *Entry, UINTN Index) {
  if (Entry == NULL) {
    return;
  }
  UINTN Size = 0;
  VOID *Data = ReadVariableByIndex(Index, &Size);
  if (Data == NULL) {
    return;
  }
  // The old block is freed only after the read, because for a SETUP_VARIABLE_NO_READ variable the
  // read may have copied from this very entry.
  FreeAndNull(&Entry->Data);
  Entry->Data = Data;
  Entry->Size = Size;
}

VOID RefreshCachedVariable(UINTN Index) {
  if (CurrentValues == NULL) {
    (VOID)BuildVariableCache(NULL);
  }
  // If the build above failed, the count is 0 and nothing is reloaded.
  if (Index < CurrentValueCount() && Index < VariableTableCount()) {
    ReloadCacheEntry(&CurrentValues[Index], Index);
  }
}

VOID *GetCachedVariable(UINTN Index, UINTN *Size) {
  if (Size == NULL) {
    return NULL;
  }
  // *Size is an input as well, so callers must set it before the call. For a 10-byte entry, 4
  // yields the first 4 bytes, while 0 or 20 yields all 10.
  UINTN Wanted = *Size;
  *Size = 0;
  if (Index >= CurrentValueCount() || CurrentValues[Index].Data == NULL || CurrentValues[Index].Size == 0) {
    return NULL;
  }
  UINTN CopySize = (UINTN)CurrentValues[Index].Size;
  if (Wanted != 0 && Wanted < CopySize) {
    CopySize = Wanted;
  }
  VOID *Copy = DuplicateBytes(CurrentValues[Index].Data, CopySize);
  if (Copy != NULL) {
    *Size = CopySize;
  }
  return Copy;
}

VOID *ReadVariableCached(UINTN Index, UINTN *Size) {
  UINTN Dummy = 0;
  if (Size == NULL) {
    Size = &Dummy;
  }
  *Size = 0;
  VOID *Copy = GetCachedVariable(Index, Size);
  // A value fetched from the store goes only to the caller; the empty cache entry is not filled.
  return Copy != NULL ? Copy : ReadVariableByIndex(Index, Size);
}

VOID VarCacheResetGlobals(VOID) {
  FreeVariableCaches();
  ResetPendingFlag = 0;
  SavedFlag = 0;
  ValuesChangedFlag = 0;
}
