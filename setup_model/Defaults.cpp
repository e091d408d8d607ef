// The defaults caches and the user-defaults snapshot.
#include "setup_model/Defaults.h"

#include "setup_model/HookPoints.h"
#include "setup_model/QuestionValue.h"
#include "efi/Guids.h"
#include "efi/Protocol/DevicePath.h"
#include "efi/Protocol/LegacyBios.h"
#include "setup_model/HelperLib.h"
#include "setup_model/Ifr.h"
#include "setup_model/SetupData.h"

// The stored platform language kept while the defaults were built.
struct DefaultsState {
  VOID *KeptLanguage;
  UINTN KeptLanguageSize;
};
static DefaultsState Defaults = {NULL, 0};

const VOID *KeptPlatformLanguage(UINTN *Size) {
  if (Size != NULL) {
    *Size = Defaults.KeptLanguageSize;
  }
  return Defaults.KeptLanguage;
}

// A BBS table entry of the CSM is 69 bytes; the platform's CSM keeps the device's handle in
// IBV1 (61) and IBV2 (65) as one 64-bit value.
#define BBS_ENTRY_SIZE        69
#define BBS_ENTRY_IBV1_OFFSET 61
#define BBS_TYPE_HARDDISK     2
// A "LegacyDevOrder" group: 32-bit BBS type, 16-bit length L (counting itself), L - 2 bytes
// of 16-bit entries; the group takes L + 4 bytes.
#define LEGACY_GROUP_HEAD_SIZE 6

static VOID EmptyEntry(VarCacheEntry *Entry) {
  FreeAndNull(&Entry->Data);
  Entry->Size = 0;
}

// The variables whose defaults are never taken from a question or a default store.
static BOOLEAN IsProtectedVariable(UINTN Index) { return Index == VAR_INDEX_HDD_SECURITY; }

// ---------------------------------------------------------------------------
// Default stores

VOID MergeNvarDefaults(UINTN Index, const NvarStore *Store, VarCacheEntry *Entry) {
  SetupVariable *Variable = GetSetupVariable(Index);
  if (Store == NULL || Entry == NULL || Variable == NULL || IsProtectedVariable(Index)) return;
  CHAR16 Name[SETUP_VARIABLE_NAME_LENGTH];
  CopyBytes(Name, Variable->Name, sizeof(Name));
  Name[SETUP_VARIABLE_NAME_LENGTH - 1] = 0;
  EFI_GUID Guid = Variable->Guid;

  UINTN Size = 0;
  if (NvarGetVariable(Name, &Guid, NULL, &Size, NULL, Store) != EFI_BUFFER_TOO_SMALL || Size == 0) return;
  UINT8 *Record = (UINT8 *)PoolAllocZeroed(Size);
  if (Record == NULL) return;
  if (EFI_ERROR(NvarGetVariable(Name, &Guid, NULL, &Size, Record, Store)) || Size == 0) {
    FreeAndNull((VOID **)&Record);
    return;
  }

  if (Index == VAR_INDEX_PASSWORD) {
    // The default store never replaces the passwords: the fields keep the entry's bytes, and
    // what the entry does not hold of them stays "not set".
    UINTN Fields = Size < PASSWORD_FIELDS_SIZE ? Size : PASSWORD_FIELDS_SIZE;
    UINTN Held = Entry->Data == NULL ? 0 : (Entry->Size < Fields ? (UINTN)Entry->Size : Fields);
    SetBytes(Record, Fields, 0);
    if (Held != 0) CopyBytes(Record, Entry->Data, Held);
  }

  if (Entry->Data == NULL || Entry->Size < Size) {
    FreeAndNull(&Entry->Data);
    Entry->Data = Record;
    Entry->Size = Size;
    return;
  }
  CopyBytes(Entry->Data, Record, Size);
  FreeAndNull((VOID **)&Record);
}

// Overlays every variable of the default store Name into Cache.
static VOID MergeDefaultStore(const CHAR16 *Name, VarCacheEntry *Cache) {
  NvarStore Store;
  SetBytes(&Store, sizeof(Store), 0);
  if (EFI_ERROR(OpenDefaultsStore(Name, &Store))) return;
  UINTN Count = VarCacheArrayCount(Cache);
  for (UINTN I = 0; I < Count && I < VariableTableCount(); I++) {
    MergeNvarDefaults(I, &Store, &Cache[I]);
  }
  CloseDefaultsStore(&Store);
}

// Writes the value of the control's default expression of the class (the manufacturing
// class is 0x0020 here, as for constant defaults) into the cache at the question's offset.
// The record holds no value for such a default; without an expression of that class, or
// when it cannot be evaluated, the record's constant default stays.
static VOID ApplyExpressionDefault(const SetupControl *Control, UINT32 DefaultClass, VarCacheEntry *Cache,
                                   UINTN Offset) {
  UINT16 Written = 0;
  UINT8 *Value = EvaluateDefaultExpressionValue(Control, DefaultClass, &Written);
  if (Value != NULL) {
    AccessCacheValue(TRUE, Cache, Control->VariableIndex, Offset, Written, Value);
    FreeAndNull((VOID **)&Value);
  }
}

// Writes the control's defaults into both caches.
static VOID ApplyControlDefaults(SetupControl *Control) {
  UINT32 Index = Control->VariableIndex;
  UINTN Width = Control->DefaultWidth;
  if (Index == VAR_INDEX_PLATFORM_LANGUAGE || Index == VAR_INDEX_BOOT_ORDER || Index == VAR_INDEX_LEGACY_DEV_ORDER ||
      IsProtectedVariable(Index) || Width == 0 || Control->Opcode == 0 || GetSetupVariable(Index) == NULL) {
    return;
  }
  UINTN Offset = GetIfrVarOffset((const UINT8 *)(UINTN)Control->Opcode, Index);
  // Only the bytes behind the password fields (the quiet-boot setting) take a default.
  if (Index == VAR_INDEX_PASSWORD && Offset < PASSWORD_FIELDS_SIZE) return;
  AccessCacheValue(TRUE, MfgDefaultValues, Index, Offset, Width, ControlMfgDefault(Control));
  AccessCacheValue(TRUE, StdDefaultValues, Index, Offset, Width, ControlStdDefault(Control));
  if ((Control->Flags & CONTROL_FLAG_DEFAULT_EXPRESSION) != 0) {
    ApplyExpressionDefault(Control, EFI_HII_DEFAULT_CLASS_STANDARD, StdDefaultValues, Offset);
    ApplyExpressionDefault(Control, 0x0020, MfgDefaultValues, Offset);
  }
}

EFI_STATUS LoadNvarDefaults(VOID) {
  FreeVarCacheArray(&StdDefaultValues);
  FreeVarCacheArray(&MfgDefaultValues);
  UINTN Count = VariableTableCount();
  if (Count == 0) return EFI_NOT_FOUND;
  StdDefaultValues = AllocVarCacheArray(Count);
  MfgDefaultValues = AllocVarCacheArray(Count);
  if (StdDefaultValues == NULL || MfgDefaultValues == NULL) {
    FreeVarCacheArray(&StdDefaultValues);
    FreeVarCacheArray(&MfgDefaultValues);
    return EFI_OUT_OF_RESOURCES;
  }

  // The stored values.
  for (UINTN I = 0; I < Count; I++) {
    UINTN Size = 0;
    VOID *Data = ReadVariableByIndex(I, &Size);
    if (Data == NULL) {
      SetupVariable *Variable = GetSetupVariable(I);
      Size = Variable != NULL ? Variable->Size : 0;
      if (Size != 0) Data = PoolAllocZeroed(Size);
    }
    if (Data == NULL || Size == 0) {
      FreeAndNull(&Data);
      continue;
    }
    VOID *Copy = PoolAlloc(Size);
    if (Copy == NULL) {
      FreeAndNull(&Data);
      continue;
    }
    CopyBytes(Copy, Data, Size);
    StdDefaultValues[I].Data = Data;
    StdDefaultValues[I].Size = Size;
    MfgDefaultValues[I].Data = Copy;
    MfgDefaultValues[I].Size = Size;
  }

  // The questions' defaults, page by page.
  for (UINT32 P = 0; PageTable != NULL && ControlBlob != NULL && P < PageTable->Count; P++) {
    SetupPage *Page = NULL;
    if (EFI_ERROR(GetPageRecord(P, &Page)) || Page == NULL || Page->HiiHandle == 0) continue;
    for (UINT32 C = 0; C < Page->ControlCount; C++) {
      ApplyControlDefaults((SetupControl *)(ControlBlob + Page->ControlOffsets[C]));
    }
  }

  // The firmware's default stores.
  MergeDefaultStore(u"StdDefaults", StdDefaultValues);
  MergeDefaultStore(u"MfgDefaults", MfgDefaultValues);
  return EFI_SUCCESS;
}

// ---------------------------------------------------------------------------
// Legacy order

BOOLEAN IsUsbDevicePath(EFI_HANDLE Handle) {
  EFI_DEVICE_PATH_PROTOCOL *Path = NULL;
  if (Handle == NULL || gBS == NULL ||
      EFI_ERROR(gBS->HandleProtocol(Handle, &gEfiDevicePathProtocolGuid, (VOID **)&Path)) || Path == NULL) {
    return FALSE;
  }
  const UINT8 *Node = (const UINT8 *)Path;
  // A node shorter than its header ends the walk (a malformed path is not a USB path).
  for (UINTN Nodes = 0; Nodes < 0x10000; Nodes++) {
    UINT8 Type = Node[0];
    UINT8 SubType = Node[1];
    UINT16 Length = (UINT16)(Node[2] | (Node[3] << 8));
    if (Type == END_DEVICE_PATH_TYPE || Length < 4) return FALSE;
    if (Type == MESSAGING_DEVICE_PATH && (SubType == 5 || SubType == 15 || SubType == 16)) return TRUE;
    Node += Length;
  }
  return FALSE;
}

static UINT16 ReadU16(const UINT8 *P) { return (UINT16)(P[0] | (P[1] << 8)); }
static UINT32 ReadU32(const UINT8 *P) {
  return (UINT32)P[0] | ((UINT32)P[1] << 8) | ((UINT32)P[2] << 16) | ((UINT32)P[3] << 24);
}

// TRUE when the order is a chain of whole groups of non-zero length that ends exactly at Size.
static BOOLEAN IsWellFormedLegacyOrder(const UINT8 *Order, UINTN Size) {
  UINTN Offset = 0;
  while (Offset < Size) {
    if (Size - Offset < LEGACY_GROUP_HEAD_SIZE) return FALSE;
    UINT16 Length = ReadU16(Order + Offset + 4);
    if (Length < 2 || Length >= Size || (UINTN)Length + 4 > Size - Offset) return FALSE;
    Offset += (UINTN)Length + 4;
  }
  return TRUE;
}

// Whether the first device of the group is a USB device; FALSE when the group has no device
// or its BBS index lies outside the table.
static BOOLEAN GroupStartsWithUsb(const UINT8 *Group, const UINT8 *BbsTable, UINT16 BbsCount) {
  UINT16 Length = ReadU16(Group + 4);
  if (Length < 4 || BbsTable == NULL) return FALSE;
  UINT16 BbsIndex = (UINT16)(ReadU16(Group + LEGACY_GROUP_HEAD_SIZE) & 0xFF);
  if (BbsIndex >= BbsCount) return FALSE;
  const UINT8 *Entry = BbsTable + (UINTN)BbsIndex * BBS_ENTRY_SIZE + BBS_ENTRY_IBV1_OFFSET;
  UINT64 Handle = (UINT64)ReadU32(Entry) | ((UINT64)ReadU32(Entry + 4) << 32);
  return IsUsbDevicePath((EFI_HANDLE)(UINTN)Handle);
}

VOID *MergeDefaultLegacyOrder(const VOID *DefaultOrder, UINTN Size) {
  if (DefaultOrder == NULL || Size == 0 || gBS == NULL || gRT == NULL) return NULL;
  EFI_LEGACY_BIOS_PROTOCOL *LegacyBios = NULL;
  if (EFI_ERROR(gBS->LocateProtocol(&gEfiLegacyBiosProtocolGuid, NULL, (VOID **)&LegacyBios)) ||
      LegacyBios == NULL || LegacyBios->GetBbsInfo == NULL) {
    return NULL;
  }
  UINT16 HddCount = 0, BbsCount = 0;
  HDD_INFO *HddInfo = NULL;
  BBS_TABLE *BbsTable = NULL;
  if (EFI_ERROR(LegacyBios->GetBbsInfo(LegacyBios, &HddCount, &HddInfo, &BbsCount, &BbsTable))) {
    BbsTable = NULL;
    BbsCount = 0;
  }

  UINTN CurrentSize = 0;
  UINT8 *Current = (UINT8 *)ReadVariableAlloc(u"LegacyDevOrder", &gLegacyDevOrderGuid, NULL, &CurrentSize);
  const UINT8 *Default = (const UINT8 *)DefaultOrder;
  UINT8 *Result = NULL;
  if (Current == NULL || CurrentSize != Size || !IsWellFormedLegacyOrder(Current, Size) ||
      !IsWellFormedLegacyOrder(Default, Size)) {
    FreeAndNull((VOID **)&Current);
    return NULL;
  }
  Result = (UINT8 *)PoolAllocZeroed(Size);
  if (Result == NULL) {
    FreeAndNull((VOID **)&Current);
    return NULL;
  }

  UINTN Filled = 0;
  for (UINTN C = 0; C < Size; C += (UINTN)ReadU16(Current + C + 4) + 4) {
    UINT32 Type = ReadU32(Current + C);
    BOOLEAN Usb = Type == BBS_TYPE_HARDDISK && GroupStartsWithUsb(Current + C, (const UINT8 *)BbsTable, BbsCount);
    for (UINTN D = 0; D < Size; D += (UINTN)ReadU16(Default + D + 4) + 4) {
      if (ReadU32(Default + D) != Type) continue;
      if (Type == BBS_TYPE_HARDDISK && GroupStartsWithUsb(Default + D, (const UINT8 *)BbsTable, BbsCount) != Usb) {
        continue;
      }
      UINTN GroupSize = (UINTN)ReadU16(Default + D + 4) + 4;
      if (GroupSize <= Size - Filled) {
        CopyBytes(Result + Filled, Default + D, GroupSize);
        Filled += GroupSize;
      }
      break;
    }
  }
  if (Filled != Size) CopyBytes(Result, Current, Size);
  FreeAndNull((VOID **)&Current);
  return Result;
}

// ---------------------------------------------------------------------------
// Building the caches

// Makes the order default variable (Name, Guid) the entry Index of StdDefaultValues.
static VOID TakeOrderDefault(const CHAR16 *Name, EFI_GUID *Guid, UINTN Index) {
  UINTN Size = 0;
  VOID *Data = ReadVariableAlloc(Name, Guid, NULL, &Size);
  if (Data == NULL || Size == 0 || Index >= VarCacheArrayCount(StdDefaultValues)) {
    FreeAndNull(&Data);
    return;
  }
  EmptyEntry(&StdDefaultValues[Index]);
  StdDefaultValues[Index].Data = Data;
  StdDefaultValues[Index].Size = Size;
}

EFI_STATUS InitDefaultCaches(VOID) {
  EFI_STATUS Status = LoadNvarDefaults();

  static const UINTN Orders[] = {VAR_INDEX_BOOT_ORDER, VAR_INDEX_LEGACY_DEV_ORDER, VAR_INDEX_DRIVER_ORDER};
  for (UINTN I = 0; I < sizeof(Orders) / sizeof(Orders[0]); I++) {
    if (Orders[I] < VarCacheArrayCount(StdDefaultValues)) EmptyEntry(&StdDefaultValues[Orders[I]]);
    if (Orders[I] < VarCacheArrayCount(MfgDefaultValues)) EmptyEntry(&MfgDefaultValues[Orders[I]]);
  }

  FreeAndNull(&Defaults.KeptLanguage);
  Defaults.KeptLanguageSize = 0;
  UINTN LanguageSize = 0;
  Defaults.KeptLanguage = ReadVariableByIndex(VAR_INDEX_PLATFORM_LANGUAGE, &LanguageSize);
  Defaults.KeptLanguageSize = Defaults.KeptLanguage != NULL ? LanguageSize : 0;

  TakeOrderDefault(u"DefaultBootOrder", &gDefaultBootOrderGuid, VAR_INDEX_BOOT_ORDER);
  TakeOrderDefault(u"DefaultDriverOrder", &gDefaultDriverOrderGuid, VAR_INDEX_DRIVER_ORDER);

  UINTN LegacySize = 0;
  VOID *LegacyDefault = ReadVariableAlloc(u"DefaultLegacyDevOrder", &gDefaultLegacyDevOrderGuid, NULL, &LegacySize);
  if (LegacyDefault != NULL) {
    VOID *Merged = MergeDefaultLegacyOrder(LegacyDefault, LegacySize);
    if (Merged != NULL && VAR_INDEX_LEGACY_DEV_ORDER < VarCacheArrayCount(StdDefaultValues)) {
      StdDefaultValues[VAR_INDEX_LEGACY_DEV_ORDER].Data = Merged;
      StdDefaultValues[VAR_INDEX_LEGACY_DEV_ORDER].Size = LegacySize;
    } else {
      FreeAndNull(&Merged);
    }
    FreeAndNull(&LegacyDefault);
  }

  RunHookDefaultsReady();
  return Status;
}

// ---------------------------------------------------------------------------
// User-defaults snapshot

// TRUE for the variables the snapshot holds no record of.
static BOOLEAN IsOutsideSnapshot(UINTN Index) {
  return Index == VAR_INDEX_USER_DEFAULTS || Index == 4 || Index == VAR_INDEX_BOOT_ORDER ||
         Index == VAR_INDEX_LEGACY_DEV_ORDER || Index == VAR_INDEX_BOOT_OPTION_COUNT ||
         Index == VAR_INDEX_BOOT_DEVICE_COUNT;
}

// TRUE for the variables whose values the snapshot never carries and a restore never writes:
// the passwords and the drive-security state must not live on in a second variable, nor be
// rolled back by a restore.
static BOOLEAN IsSecretVariable(UINTN Index) { return Index == VAR_INDEX_PASSWORD || Index == VAR_INDEX_HDD_SECURITY; }

static BOOLEAN IsNeverRestored(UINTN Index) { return IsOutsideSnapshot(Index) || IsSecretVariable(Index); }

// The bytes of variable Index that its snapshot record carries.
static UINT64 SnapshotDataSize(UINTN Index) {
  if (IsSecretVariable(Index) || CurrentValues[Index].Data == NULL) return 0;
  return CurrentValues[Index].Size;
}

EFI_STATUS SaveValuesSnapshot(VOID) {
  UINTN Count = CurrentValueCount();
  if (Count > VariableTableCount()) Count = VariableTableCount();
  if (CurrentValues == NULL || Count <= VAR_INDEX_USER_DEFAULTS) return EFI_NOT_READY;
  EmptyEntry(&CurrentValues[VAR_INDEX_USER_DEFAULTS]);

  UINTN Total = SNAPSHOT_HEADER_SIZE;
  UINT32 Records = 0;
  for (UINTN I = 0; I < Count; I++) {
    if (IsOutsideSnapshot(I)) continue;
    UINT64 Size = SnapshotDataSize(I);
    if (Size > 0xFFFF) return EFI_BAD_BUFFER_SIZE;
    Total += SNAPSHOT_RECORD_HEAD_SIZE + (UINTN)Size;  // bounded: Count x (102 + 0xFFFF)
    Records++;
  }
  UINT8 *Block = (UINT8 *)PoolAllocZeroed(Total);
  if (Block == NULL) return EFI_OUT_OF_RESOURCES;

  CopyBytes(Block, &Records, 4);
  UINTN Offset = SNAPSHOT_HEADER_SIZE;
  for (UINTN I = 0; I < Count; I++) {
    if (IsOutsideSnapshot(I)) continue;
    SetupVariable *Variable = GetSetupVariable(I);
    UINT16 Size = (UINT16)SnapshotDataSize(I);
    UINT32 Index = (UINT32)I;
    UINT8 *Record = Block + Offset;
    CopyBytes(Record, &Index, 4);
    CopyBytes(Record + 4, &Size, 2);
    CopyBytes(Record + 6, &Variable->Guid, sizeof(EFI_GUID));
    // The name is terminated inside its 80 bytes (39 characters at most).
    for (UINTN C = 0; C < SETUP_VARIABLE_NAME_LENGTH - 1 && Variable->Name[C] != 0; C++) {
      CopyBytes(Record + 22 + 2 * C, &Variable->Name[C], 2);
    }
    if (Size != 0) CopyBytes(Record + SNAPSHOT_RECORD_HEAD_SIZE, CurrentValues[I].Data, Size);
    Offset += SNAPSHOT_RECORD_HEAD_SIZE + Size;
  }

  CurrentValues[VAR_INDEX_USER_DEFAULTS].Data = Block;
  CurrentValues[VAR_INDEX_USER_DEFAULTS].Size = Total;
  return WriteVariableByIndex(VAR_INDEX_USER_DEFAULTS, Block, Total);
}

// TRUE when the variable's GUID and name are those of the record.
static BOOLEAN RecordNames(const UINT8 *Record, const SetupVariable *Variable) {
  if (BytesCompare(Record + 6, &Variable->Guid, sizeof(EFI_GUID)) != 0) return FALSE;
  for (UINTN C = 0; C < SNAPSHOT_NAME_SIZE / 2; C++) {
    CHAR16 Stored = (CHAR16)ReadU16(Record + 22 + 2 * C);
    CHAR16 Own = C < SETUP_VARIABLE_NAME_LENGTH ? Variable->Name[C] : 0;
    if (Stored != Own) return FALSE;
    if (Stored == 0) return TRUE;
  }
  return FALSE;  // an unterminated name matches nothing
}

// The variable that receives the record, or Count when none does.
static UINTN RecordTarget(const UINT8 *Record, UINTN Count) {
  UINTN Index = ReadU32(Record);
  UINT16 Size = ReadU16(Record + 4);
  if (Index < Count && CurrentValues[Index].Data != NULL && CurrentValues[Index].Size == Size) {
    SetupVariable *Variable = GetSetupVariable(Index);
    if (Variable != NULL && RecordNames(Record, Variable)) return IsNeverRestored(Index) ? Count : Index;
  }
  for (UINTN I = 0; I < Count; I++) {
    SetupVariable *Variable = GetSetupVariable(I);
    if (Variable != NULL && Variable->Size == Size && RecordNames(Record, Variable)) {
      return IsNeverRestored(I) ? Count : I;
    }
  }
  return Count;
}

EFI_STATUS RestoreValuesSnapshot(VOID) {
  UINTN Count = CurrentValueCount();
  if (Count > VariableTableCount()) Count = VariableTableCount();
  if (CurrentValues == NULL || Count <= VAR_INDEX_USER_DEFAULTS) return EFI_NOT_FOUND;
  const VarCacheEntry *Snapshot = &CurrentValues[VAR_INDEX_USER_DEFAULTS];
  if (Snapshot->Data == NULL || Snapshot->Size == 0) return EFI_NOT_FOUND;
  const UINT8 *Block = (const UINT8 *)Snapshot->Data;
  UINTN Size = (UINTN)Snapshot->Size;

  // The whole block is checked before anything is copied: a corrupt snapshot is refused.
  if (Size < SNAPSHOT_HEADER_SIZE) return EFI_VOLUME_CORRUPTED;
  UINT32 Records = ReadU32(Block);
  UINTN Offset = SNAPSHOT_HEADER_SIZE;
  for (UINT32 R = 0; R < Records; R++) {
    if (Size - Offset < SNAPSHOT_RECORD_HEAD_SIZE) return EFI_VOLUME_CORRUPTED;
    UINTN DataSize = ReadU16(Block + Offset + 4);
    if (Size - Offset - SNAPSHOT_RECORD_HEAD_SIZE < DataSize) return EFI_VOLUME_CORRUPTED;
    Offset += SNAPSHOT_RECORD_HEAD_SIZE + DataSize;
  }

  Offset = SNAPSHOT_HEADER_SIZE;
  for (UINT32 R = 0; R < Records; R++) {
    const UINT8 *Record = Block + Offset;
    UINT16 DataSize = ReadU16(Record + 4);
    Offset += SNAPSHOT_RECORD_HEAD_SIZE + DataSize;
    UINTN Target = RecordTarget(Record, Count);
    if (Target >= Count || DataSize == 0) continue;
    VarCacheEntry *Entry = &CurrentValues[Target];
    if (Entry->Data == NULL || Entry->Size < DataSize) {
      VOID *Data = PoolAllocZeroed(DataSize);
      if (Data == NULL) continue;
      FreeAndNull(&Entry->Data);
      Entry->Data = Data;
      Entry->Size = DataSize;
    }
    CopyBytes(Entry->Data, Record + SNAPSHOT_RECORD_HEAD_SIZE, DataSize);
  }

  RunHookAfterRestoreSnapshot();
  ResetPendingFlag = 1;
  return EFI_SUCCESS;
}

VOID DefaultsResetGlobals(VOID) {
  FreeAndNull(&Defaults.KeptLanguage);
  Defaults.KeptLanguageSize = 0;
}
