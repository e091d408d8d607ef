// The defaults caches and the user-defaults snapshot.
//
// StdDefaultValues (the source of every load-defaults action) and MfgDefaultValues are built
// in layers: every variable's stored value, overlaid by each question's default from the
// setup data (a default given by an expression is evaluated over the values cached then and
// its value taken; the record's constant stays when it cannot be), overlaid by whole
// variables from the firmware's default stores "StdDefaults" and "MfgDefaults" (NVAR
// images, setup_model/DefaultsStore.h). The boot, driver and legacy
// orders take their defaults only from "DefaultBootOrder", "DefaultDriverOrder" and
// "DefaultLegacyDevOrder".
//
// The password record (variable 5) and the drive-security state (variable 6) never take a
// default: their defaults are the stored values, except the bytes of the password record past
// its two password fields (the quiet-boot setting).
//
// The user-defaults snapshot is variable 3: all cached values in one block,
//   +0 record count (32-bit), then records of
//   +0 variable index (32-bit), +4 data size n (16-bit), +6 varstore GUID, +22 varstore name
//   (UCS-2, terminated, zero-filled to 80 bytes), +102 n data bytes.
// The snapshot is read back from NVRAM like any variable, so a restore treats it as outside
// input: every record is checked against what remains of the block. The records of the
// password record and the drive-security state carry no data (n = 0).
#ifndef SETUP_MODEL_DEFAULTS_H
#define SETUP_MODEL_DEFAULTS_H

#include "setup_model/DefaultsStore.h"
#include "efi/Guids.h"
#include "efi/Uefi.h"
#include "setup_model/VarCache.h"

// The stored platform language (variable 1) as read while the defaults were built, and its
// size in *Size; discarding changes writes it back. Null with size 0 when none was read.
const VOID *KeptPlatformLanguage(UINTN *Size);

#define PASSWORD_FIELDS_SIZE 80  // the two 40-byte password fields at the start of variable 5

// Snapshot layout.
#define SNAPSHOT_HEADER_SIZE      4
#define SNAPSHOT_RECORD_HEAD_SIZE 102
#define SNAPSHOT_NAME_SIZE        80

// Builds both defaults caches (LoadNvarDefaults), empties their entries of variables 7, 8
// and 23, keeps the stored platform language, takes the order defaults, then runs
// HookDefaultsReady. Returns the status of LoadNvarDefaults.
EFI_STATUS InitDefaultCaches(VOID);

// Frees any earlier defaults caches and builds new ones from the stored values, the
// questions' defaults and the default stores. EFI_OUT_OF_RESOURCES when an array cannot be
// allocated (both caches are then absent); EFI_NOT_FOUND without a variable table.
EFI_STATUS LoadNvarDefaults(VOID);

// Overlays variable Index from the store into Entry: nothing when the store has no such
// variable or it is empty; a longer store record replaces the entry's block, a shorter one is
// copied over the entry's start. Variable 5 keeps its password fields; variable 6 is never
// overlaid.
VOID MergeNvarDefaults(UINTN Index, const NvarStore *Store, VarCacheEntry *Entry);

// A new "LegacyDevOrder" whose groups are taken from the default order, arranged like the
// current order (group by group, by BBS type, hard disks also by whether the first device is
// a USB device). A current order that the default groups do not fill gives a copy of the
// current order. Null without the Legacy BIOS protocol or the current order, for a size of 0,
// for sizes that differ, or for a malformed group chain in either order.
VOID *MergeDefaultLegacyOrder(const VOID *DefaultOrder, UINTN Size);

// TRUE when the handle's device path holds, before its first end node, a USB, USB class or
// USB WWID messaging node.
BOOLEAN IsUsbDevicePath(EFI_HANDLE Handle);

// Builds the snapshot of CurrentValues, makes it the CurrentValues entry of variable 3 and
// writes it with WriteVariableByIndex. EFI_NOT_READY without CurrentValues or a variable
// table; EFI_BAD_BUFFER_SIZE when an entry is too large for a record; EFI_OUT_OF_RESOURCES
// (nothing written) when the block cannot be allocated; else the write's status.
EFI_STATUS SaveValuesSnapshot(VOID);

// Copies the snapshot's values (the CurrentValues entry of variable 3) back into
// CurrentValues, without change notifications, then runs HookAfterRestoreSnapshot and sets
// ResetPendingFlag. A record goes to the variable at its index when that entry holds exactly
// n bytes and the GUID and name match, else to the first variable of declared size n with
// that GUID and name; records matching nothing are skipped. The password record, the
// drive-security state and the variables the snapshot does not hold are never written.
// EFI_NOT_FOUND for an empty snapshot (nothing happens); EFI_VOLUME_CORRUPTED when a record
// runs past the block: the whole snapshot is then refused and nothing is copied.
EFI_STATUS RestoreValuesSnapshot(VOID);

// Frees the kept language and returns this unit's state to its load-time values (the caches
// themselves are freed with the variable cache).
VOID DefaultsResetGlobals(VOID);

#endif  // SETUP_MODEL_DEFAULTS_H
