// Reader of NVRAM images in the NVAR record format, as the platform keeps its default
// stores "StdDefaults" and "MfgDefaults": a sequence of records, one variable each (name,
// vendor GUID, data), where an updated variable is a chain of records linked by a forward
// offset and the newest valid link holds the data in force.
//
// The reader works in place on the caller's buffer, allocates nothing (except
// OpenDefaultsStore, which reads the store variable) and never writes a store. A store is
// outside input: every size, offset, GUID index, name and extended header is checked against
// its record and the store before it is read. An invalid record with a usable size is
// stepped over, one without a usable size ends the walk, and an invalid link ends its chain
// at the last valid link.
#ifndef BOOT_NVAR_STORE_H
#define BOOT_NVAR_STORE_H

#include "efi/Uefi.h"
#include "setup_model/DefaultsStore.h"

#define NVAR_SIGNATURE 0x5241564EU  // "NVAR"
#define NVAR_NEXT_NONE 0xFFFFFFU    // next of the last link of a chain

// Flags byte of a record (0xFF: an erased record).
#define NVAR_FLAG_VALID      0x80U  // a live variable record; the walk skips records without it
#define NVAR_FLAG_EXT_HEADER 0x10U  // extended header at the record's end
#define NVAR_FLAG_DATA_ONLY  0x08U  // a later link: no GUID, no name, data at offset 10
#define NVAR_FLAG_GUID       0x04U  // GUID inline (else a one-byte index into the GUID area)
#define NVAR_FLAG_ASCII_NAME 0x02U  // ASCII name (else CHAR16)
#define NVAR_FLAGS_ERASED    0xFFU

// Bit 0 of the extended header's first byte: the record carries a checksum.
#define NVAR_EXT_FLAG_CHECKSUM 0x01U

#pragma pack(push, 1)
struct NvarRecordHeader {
  UINT32 Signature;
  UINT16 Size;     // the whole record: header, GUID or index, name, data, extended header
  UINT8  Next[3];  // offset to the next (newer) link of the same variable, or NVAR_NEXT_NONE
  UINT8  Flags;
};
#pragma pack(pop)
static_assert(sizeof(NvarRecordHeader) == 10, "NVAR record header layout");


// Fills the context over Store->Base and Store->Size, starting at StartOffset, and moves
// First to the first live record. A store whose record at the start offset is not valid, and
// which holds no live record after it, counts as empty. EFI_INVALID_PARAMETER without a
// context or with a null base of non-zero size; EFI_VOLUME_CORRUPTED when the start offset
// lies beyond the store or the store is too short for a GUID area (the context then
// describes an empty store); else EFI_SUCCESS.
EFI_STATUS InitNvarStore(NvarStore *Store, UINTN StartOffset, UINTN CallerValue1, UINTN CallerValue2);

// TRUE when Record is a well-formed record of the store: signature "NVAR", flags not 0xFF,
// a size above 10 and not 0xFFFF that fits before the store's end, a next offset (unless
// none) of at least the size that stays inside the store, an extended header (flag 0x10) of
// at least 3 bytes inside the record with a zero 8-bit sum when it asks for a checksum, and
// for a named record its GUID and its terminated name inside the record.
BOOLEAN IsValidNvarRecord(const UINT8 *Record, const NvarStore *Store);

// The first live record (valid, flag 0x80 set, flag 0x08 clear) or null.
UINT8 *FirstNvarRecord(const NvarStore *Store);

// The next live record after Record, or null.
UINT8 *NextNvarRecord(const UINT8 *Record, const NvarStore *Store);

// TRUE when the record's name (ASCII or CHAR16) equals Name exactly and its GUID (inline or
// from the GUID area) equals Guid; *NameLength then receives the stored name's size in bytes
// with its terminator. A GUID index outside the store does not match.
BOOLEAN NvarNameMatches(const UINT8 *Record, const CHAR16 *Name, const EFI_GUID *Guid, UINTN *NameLength,
                        const NvarStore *Store);

// The first live record of that name and GUID, or null.
UINT8 *FindNvarRecord(const CHAR16 *Name, const EFI_GUID *Guid, UINTN *NameLength, const NvarStore *Store);

// The data of the newest valid link of the record's chain and its size in *DataSize, or null
// when the record is not valid. NameLength is the record's name size (from NvarNameMatches).
UINT8 *NvarDataOf(const UINT8 *Record, UINTN NameLength, UINTN *DataSize, const NvarStore *Store);




// The reader context, NvarGetVariable and the default stores' open and close:
// setup_model/DefaultsStore.h.

#endif  // BOOT_NVAR_STORE_H
