// The NVAR store reader: record checks, the walk, name lookups and the chain's newest data.
#include "boot/NvarStore.h"
#include "efi/Guids.h"

#include "setup_model/HelperLib.h"


#define NVAR_HEADER_SIZE       10U
#define NVAR_NAME_AFTER_INDEX  11U  // name offset after a one-byte GUID index
#define NVAR_NAME_AFTER_GUID   26U  // name offset after an inline GUID
#define NVAR_EXT_HEADER_MIN    3U   // its flags byte and its 16-bit size
#define NVAR_SIZE_UNUSABLE     0xFFFFU

// Bytes from Position to the store's end; 0 when Position lies outside [Base, End).
static UINTN BytesToEnd(const UINT8 *Position, const NvarStore *Store) {
  if (Store == NULL || Position == NULL || Store->Base == NULL || Position < Store->Base ||
      Position >= Store->End) {
    return 0;
  }
  return (UINTN)(Store->End - Position);
}

static UINT16 ReadU16(const UINT8 *P) { return (UINT16)(P[0] | (P[1] << 8)); }

static UINT32 ReadNext(const UINT8 *Record) {
  const UINT8 *N = ((const NvarRecordHeader *)Record)->Next;
  return (UINT32)N[0] | ((UINT32)N[1] << 8) | ((UINT32)N[2] << 16);
}

// The record's size field when the header fits before the end, else 0.
static UINTN RecordSizeField(const UINT8 *Record, const NvarStore *Store) {
  if (BytesToEnd(Record, Store) < NVAR_HEADER_SIZE) {
    return 0;
  }
  return ReadU16(Record + 4);
}

// A size the walk can step over: above the header, not 0xFFFF, inside the store.
static BOOLEAN IsUsableSize(UINTN Size, UINTN Left) {
  return Size > NVAR_HEADER_SIZE && Size != NVAR_SIZE_UNUSABLE && Size <= Left;
}

// Size of the extended header of a record of Size bytes (0 without one). FALSE when the
// record claims one that does not fit after the fixed header.
static BOOLEAN ExtHeaderSize(const UINT8 *Record, UINTN Size, UINTN *ExtSize) {
  *ExtSize = 0;
  if ((Record[9] & NVAR_FLAG_EXT_HEADER) == 0) {
    return TRUE;
  }
  UINTN E = ReadU16(Record + Size - 2);
  if (E < NVAR_EXT_HEADER_MIN || E > Size - NVAR_HEADER_SIZE) {
    return FALSE;
  }
  *ExtSize = E;
  return TRUE;
}

// Where a named record's name starts and its size in bytes with its terminator, found
// between the GUID and the extended header. FALSE when it is not terminated in there.
static BOOLEAN NameExtent(const UINT8 *Record, UINTN Size, UINTN ExtSize, UINTN *NameOffset,
                          UINTN *NameLength) {
  UINT8 Flags = Record[9];
  UINTN Offset = (Flags & NVAR_FLAG_GUID) ? NVAR_NAME_AFTER_GUID : NVAR_NAME_AFTER_INDEX;
  UINTN Limit = Size - ExtSize;  // the name and the data end here
  UINTN Step = (Flags & NVAR_FLAG_ASCII_NAME) ? 1 : 2;
  for (UINTN At = Offset; At + Step <= Limit; At += Step) {
    BOOLEAN Zero = (Step == 1) ? (Record[At] == 0) : (Record[At] == 0 && Record[At + 1] == 0);
    if (Zero) {
      *NameOffset = Offset;
      *NameLength = At + Step - Offset;
      return TRUE;
    }
  }
  return FALSE;
}

BOOLEAN IsValidNvarRecord(const UINT8 *Record, const NvarStore *Store) {
  UINTN Left = BytesToEnd(Record, Store);
  if (Left < NVAR_HEADER_SIZE) {
    return FALSE;
  }
  const NvarRecordHeader *Header = (const NvarRecordHeader *)Record;
  if (Header->Signature != NVAR_SIGNATURE || Header->Flags == NVAR_FLAGS_ERASED) {
    return FALSE;
  }
  UINTN Size = Header->Size;
  if (!IsUsableSize(Size, Left)) {
    return FALSE;
  }
  UINT32 Next = ReadNext(Record);
  if (Next != NVAR_NEXT_NONE && (Next < Size || Next > Left)) {
    return FALSE;
  }
  UINTN ExtSize = 0;
  if (!ExtHeaderSize(Record, Size, &ExtSize)) {
    return FALSE;
  }
  if (ExtSize != 0 && (Header->Flags & NVAR_FLAG_VALID) != 0 &&
      (Record[Size - ExtSize] & NVAR_EXT_FLAG_CHECKSUM) != 0) {
    UINT8 Sum = (UINT8)(Header->Flags + Record[4] + Record[5]);
    for (UINTN At = NVAR_HEADER_SIZE; At < Size; At++) {
      Sum = (UINT8)(Sum + Record[At]);
    }
    if (Sum != 0) {
      return FALSE;
    }
  }
  if ((Header->Flags & NVAR_FLAG_DATA_ONLY) == 0) {
    UINTN NameOffset = 0;
    UINTN NameLength = 0;
    if (!NameExtent(Record, Size, ExtSize, &NameOffset, &NameLength)) {
      return FALSE;
    }
  }
  return TRUE;
}

static BOOLEAN IsLive(const UINT8 *Record, const NvarStore *Store) {
  return IsValidNvarRecord(Record, Store) && (Record[9] & NVAR_FLAG_VALID) != 0 &&
         (Record[9] & NVAR_FLAG_DATA_ONLY) == 0;
}

UINT8 *NextNvarRecord(const UINT8 *Record, const NvarStore *Store) {
  if (BytesToEnd(Record, Store) == 0) {
    return NULL;
  }
  const UINT8 *Position = Record;
  if (IsValidNvarRecord(Position, Store)) {
    Position += ReadU16(Position + 4);
  }
  // Every step moves forward by more than a header, so the walk ends.
  while (BytesToEnd(Position, Store) != 0) {
    if (!IsValidNvarRecord(Position, Store)) {
      UINTN Size = RecordSizeField(Position, Store);
      if (!IsUsableSize(Size, BytesToEnd(Position, Store))) {
        return NULL;
      }
      Position += Size;
      continue;
    }
    if (IsLive(Position, Store)) {
      return (UINT8 *)Position;
    }
    Position += ReadU16(Position + 4);
  }
  return NULL;
}

UINT8 *FirstNvarRecord(const NvarStore *Store) {
  if (Store == NULL || !IsValidNvarRecord(Store->First, Store)) {
    return NULL;
  }
  if (IsLive(Store->First, Store)) {
    return Store->First;
  }
  return NextNvarRecord(Store->First, Store);
}

EFI_STATUS InitNvarStore(NvarStore *Store, UINTN StartOffset, UINTN CallerValue1, UINTN CallerValue2) {
  if (Store == NULL || (Store->Base == NULL && Store->Size != 0)) {
    return EFI_INVALID_PARAMETER;
  }
  Store->CallerValue1 = CallerValue1;
  Store->CallerValue2 = CallerValue2;
  Store->End = Store->Base + Store->Size;
  if (Store->Size < sizeof(EFI_GUID) || StartOffset > Store->Size) {
    Store->GuidArea = NULL;
    Store->First = Store->End;
    return EFI_VOLUME_CORRUPTED;
  }
  Store->GuidArea = Store->End - sizeof(EFI_GUID);
  Store->First = Store->Base + StartOffset;
  UINT8 *Live = FirstNvarRecord(Store);
  if (Live != NULL) {
    Store->First = Live;
  } else if (!IsValidNvarRecord(Store->First, Store)) {
    Store->End = Store->First;
  }
  return EFI_SUCCESS;
}

// The GUID of a named record: inline, or its index's entry of the GUID area (null when the
// index points below the store's base).
static const UINT8 *RecordGuid(const UINT8 *Record, const NvarStore *Store) {
  if (Record[9] & NVAR_FLAG_GUID) {
    return Record + NVAR_HEADER_SIZE;
  }
  UINTN Reach = ((UINTN)Record[NVAR_HEADER_SIZE] + 1) * sizeof(EFI_GUID);
  if (Store->GuidArea == NULL || Reach > Store->Size) {
    return NULL;
  }
  return Store->Base + Store->Size - Reach;
}

BOOLEAN NvarNameMatches(const UINT8 *Record, const CHAR16 *Name, const EFI_GUID *Guid, UINTN *NameLength,
                        const NvarStore *Store) {
  if (Name == NULL || Guid == NULL || !IsValidNvarRecord(Record, Store) ||
      (Record[9] & NVAR_FLAG_DATA_ONLY) != 0) {
    return FALSE;
  }
  UINTN Size = ReadU16(Record + 4);
  UINTN ExtSize = 0;
  UINTN NameOffset = 0;
  UINTN StoredLength = 0;
  if (!ExtHeaderSize(Record, Size, &ExtSize) || !NameExtent(Record, Size, ExtSize, &NameOffset, &StoredLength)) {
    return FALSE;
  }
  // The stored name is terminated inside its extent, and a mismatch stops at Name's end.
  const UINT8 *Stored = Record + NameOffset;
  BOOLEAN Ascii = (Record[9] & NVAR_FLAG_ASCII_NAME) != 0;
  for (UINTN Index = 0;; Index++) {
    CHAR16 Char = Ascii ? (CHAR16)Stored[Index] : (CHAR16)ReadU16(Stored + 2 * Index);
    if (Char != Name[Index]) {
      return FALSE;
    }
    if (Char == 0) {
      break;
    }
  }
  const UINT8 *StoredGuid = RecordGuid(Record, Store);
  if (StoredGuid == NULL || BytesCompare(StoredGuid, Guid, sizeof(EFI_GUID)) != 0) {
    return FALSE;
  }
  if (NameLength != NULL) {
    *NameLength = StoredLength;
  }
  return TRUE;
}

UINT8 *FindNvarRecord(const CHAR16 *Name, const EFI_GUID *Guid, UINTN *NameLength, const NvarStore *Store) {
  for (UINT8 *Record = FirstNvarRecord(Store); Record != NULL; Record = NextNvarRecord(Record, Store)) {
    if (NvarNameMatches(Record, Name, Guid, NameLength, Store)) {
      return Record;
    }
  }
  return NULL;
}

UINT8 *NvarDataOf(const UINT8 *Record, UINTN NameLength, UINTN *DataSize, const NvarStore *Store) {
  if (DataSize == NULL || !IsValidNvarRecord(Record, Store)) {
    return NULL;
  }
  // Links only move forward (next is at least the link's size), so the chain ends.
  const UINT8 *Newest = Record;
  for (;;) {
    UINT32 Next = ReadNext(Newest);
    if (Next == NVAR_NEXT_NONE || !IsValidNvarRecord(Newest + Next, Store)) {
      break;
    }
    Newest += Next;
  }
  UINTN Size = ReadU16(Newest + 4);
  UINTN ExtSize = 0;
  UINTN HeaderLength = NVAR_HEADER_SIZE;
  (VOID)ExtHeaderSize(Newest, Size, &ExtSize);  // checked by IsValidNvarRecord
  if ((Newest[9] & NVAR_FLAG_DATA_ONLY) == 0) {
    // A named link: its own name, which the validity check bounded (equal to NameLength
    // when the chain repeats the variable's name).
    UINTN NameOffset = 0;
    UINTN OwnLength = NameLength;
    (VOID)NameExtent(Newest, Size, ExtSize, &NameOffset, &OwnLength);
    HeaderLength = NameOffset + OwnLength;
  }
  *DataSize = Size - HeaderLength - ExtSize;
  return (UINT8 *)Newest + HeaderLength;
}

EFI_STATUS NvarGetVariable(const CHAR16 *Name, const EFI_GUID *Guid, UINT32 *Attributes, UINTN *DataSize,
                           VOID *Data, const NvarStore *Store) {
  (VOID)Attributes;
  if (Name == NULL || Guid == NULL || DataSize == NULL || Store == NULL || (Data == NULL && *DataSize != 0)) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN NameLength = 0;
  UINT8 *Record = FindNvarRecord(Name, Guid, &NameLength, Store);
  if (Record == NULL) {
    return EFI_NOT_FOUND;
  }
  UINTN Size = 0;
  UINT8 *Source = NvarDataOf(Record, NameLength, &Size, Store);
  if (Source == NULL) {
    return EFI_NOT_FOUND;
  }
  UINTN Given = *DataSize;
  *DataSize = Size;
  if (Given < Size) {
    return EFI_BUFFER_TOO_SMALL;
  }
  if (Size != 0) {
    CopyBytes(Data, Source, Size);
  }
  return EFI_SUCCESS;
}

EFI_STATUS OpenDefaultsStore(const CHAR16 *Name, NvarStore *Store) {
  if (Name == NULL || Store == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  SetBytes(Store, sizeof(*Store), 0);
  if (gRT == NULL) {
    return EFI_NOT_FOUND;
  }
  UINTN Size = 0;
  EFI_STATUS Status = gRT->GetVariable((CHAR16 *)Name, &gDefaultsStoreGuid, NULL, &Size, NULL);
  if (Status != EFI_BUFFER_TOO_SMALL || Size == 0) {
    return EFI_NOT_FOUND;
  }
  UINT8 *Image = (UINT8 *)ReadVariableAlloc(Name, &gDefaultsStoreGuid, NULL, &Size);
  if (Image == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  if (Size == 0) {
    FreeAndNull((VOID **)&Image);
    return EFI_NOT_FOUND;
  }
  Store->Base = Image;
  Store->Size = Size;
  (VOID)InitNvarStore(Store, 0, 0, 0);  // a malformed image opens as an empty store
  return EFI_SUCCESS;
}

VOID CloseDefaultsStore(NvarStore *Store) {
  if (Store == NULL) {
    return;
  }
  FreeAndNull((VOID **)&Store->Base);
  SetBytes(Store, sizeof(*Store), 0);
}
