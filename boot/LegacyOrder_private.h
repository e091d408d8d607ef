// Layouts and small readers the legacy-order files share.
#ifndef BOOT_LEGACY_ORDER_PRIVATE_H
#define BOOT_LEGACY_ORDER_PRIVATE_H

#include "efi/Uefi.h"
#include "efi/Protocol/LegacyBios.h"
#include "boot/LegacyOrder.h"

#define LEGACY_RECORD_HEAD_SIZE  6     // 32-bit type, 16-bit length
#define LEGACY_ENTRY_DISABLED    0xFF00U
#define LEGACY_NAME_CHARS        50

static inline UINT16 LegacyRead16(const UINT8 *P) { return (UINT16)(P[0] | ((UINT16)P[1] << 8)); }
static inline UINT32 LegacyRead32(const UINT8 *P) {
  return (UINT32)P[0] | ((UINT32)P[1] << 8) | ((UINT32)P[2] << 16) | ((UINT32)P[3] << 24);
}
static inline VOID LegacyWrite16(UINT8 *P, UINT16 V) {
  P[0] = (UINT8)V;
  P[1] = (UINT8)(V >> 8);
}

// TRUE when a whole group starts at Offset of the Size-byte order: its head fits, its
// length is even, at least 2 and smaller than Size, and offset + 4 + length lies inside.
// *Type and *Entries (optional) receive its type and entry count.
BOOLEAN LegacyRecordAt(const UINT8 *Order, UINTN Size, UINTN Offset, UINT32 *Type, UINTN *Entries);

// The handle the platform's CSM keeps in IBV1/IBV2 of a BBS entry.
EFI_HANDLE LegacyBbsHandle(const BBS_TABLE *Entry);

// LocateLegacyBios, then GetBbsInfo; the first failure.
EFI_STATUS LegacyGetBbsInfo(UINT16 *HddCount, HDD_INFO **HddInfo, UINT16 *BbsCount, BBS_TABLE **BbsTable);

// The name of a BBS device for its LegacyDeviceEntry (Name holds 51 characters).
VOID LegacyDeviceEntryName(const BBS_TABLE *Table, UINT16 BbsCount, UINT16 BbsIndex, const HDD_INFO *HddInfo,
                           UINT16 HddCount, CHAR16 *Name);

#endif  // BOOT_LEGACY_ORDER_PRIVATE_H
