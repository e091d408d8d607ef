// The variable cache: every setup value by variable index.
//
// A variable index is the position of a SetupVariable record in VariableTable. The engine
// keeps the bytes of every variable in cache arrays, one VarCacheEntry per variable, so
// that edits stay in memory until they are saved or discarded. Controls address values by
// (variable index, byte offset, byte width).
//
// Cache arrays are made with AllocVarCacheArray and freed with FreeVarCacheArray: each
// array knows its own entry count, and every access checks the index against it (and
// against the variable table), so an array built for an older, shorter table is never read
// past its end.
//
// Stores: a variable is read and written with GetVariable/SetVariable when it is "direct"
// (IsDirectNvramVariable); every other variable belongs to a driver's HII varstore and is
// reached through HII configuration strings (setup_model/ConfigString.h).
#ifndef SETUP_MODEL_VAR_CACHE_H
#define SETUP_MODEL_VAR_CACHE_H

#include "efi/Uefi.h"
#include "setup_model/SetupData.h"

// Variables with a fixed index (the build-time variable table puts them there).
#define VAR_INDEX_PLATFORM_LANGUAGE   1   // ASCII code; read and written as a LanguageTable position
#define VAR_INDEX_BOOT_TIMEOUT        2
#define VAR_INDEX_USER_DEFAULTS       3
#define VAR_INDEX_PASSWORD            5
#define VAR_INDEX_HDD_SECURITY        6
#define VAR_INDEX_BOOT_ORDER          7
#define VAR_INDEX_LEGACY_DEV_ORDER    8
#define VAR_INDEX_BOOT_OPTION_COUNT   11
#define VAR_INDEX_BOOT_DEVICE_COUNT   12
#define VAR_INDEX_LEGACY_GROUP_COUNT  15
#define VAR_INDEX_DYNAMIC_PAGE_COUNT  18
#define VAR_INDEX_DRIVER_OPTION_COUNT 22
#define VAR_INDEX_DRIVER_ORDER        23

// Varstore id of the engine's special varstore (reset-request word, FindSpecialVarstore).
#define SPECIAL_VARSTORE_ID 0xF017

// One variable's cached bytes. An empty entry has size 0 and no data.
struct VarCacheEntry {
  VOID  *Data;  // pool block owned by the array; null when empty
  UINT64 Size;  // bytes
};

// The values being edited; null when not built. CurrentValueCount() entries.
extern VarCacheEntry *CurrentValues;
// The defaults caches (built by the defaults unit with AllocVarCacheArray); null when absent.
extern VarCacheEntry *StdDefaultValues;
extern VarCacheEntry *MfgDefaultValues;
// The values as first read from the stores, the source of every rebuild; null when absent.
extern VarCacheEntry *InitialValues;

// A system reset is needed when setup ends.
extern UINT8 ResetPendingFlag;
// Set by a save with confirmation; keeps ResetPendingFlag across a later discard.
extern UINT8 SavedFlag;
// Set by SetVariableValue (except for the bookkeeping variables 4, 9-15, 17-20, 22, 24-30).
extern UINT8 ValuesChangedFlag;

// ---------------------------------------------------------------------------
// Variable table

// Number of variables in VariableTable (0 without one).
UINTN VariableTableCount(VOID);

// The record of variable Index, or null when there is no table or Index is beyond it.
SetupVariable *GetSetupVariable(UINTN Index);

// TRUE when the variable is read and written with GetVariable/SetVariable: flag 0x1000, or
// an index of 1-15, 22-25 or 47-54.
BOOLEAN IsDirectNvramVariable(UINTN Index, const SetupVariable *Variable);

// The variable whose VarStoreId is 0xF017 (its index through the optional Index), or null.
SetupVariable *FindSpecialVarstore(UINTN *Index);

// ---------------------------------------------------------------------------
// Cache arrays

// A new array of Count empty entries, or null (also for Count 0).
VarCacheEntry *AllocVarCacheArray(UINTN Count);
// Entries of an array made by AllocVarCacheArray; 0 for null.
UINTN VarCacheArrayCount(const VarCacheEntry *Array);
// Frees every entry's data and the array, and sets *Array to null.
VOID FreeVarCacheArray(VarCacheEntry **Array);
// Entries of CurrentValues (0 when not built).
UINTN CurrentValueCount(VOID);

// ---------------------------------------------------------------------------
// Stores

// A new pool copy of the variable's stored value (*Size its size), or null with size 0:
// flag 0x0004 copies the CurrentValues entry; direct variables are read with GetVariable
// (attributes 0 in the record become 7, and the attributes read are kept in the record);
// others with a configuration-string read of the record's whole size.
VOID *ReadVariableByIndex(UINTN Index, UINTN *Size);

// Writes the variable to its store (nothing for flag 0x0002) and then reloads its
// CurrentValues entry from the store. EFI_INVALID_PARAMETER for null data or an index beyond
// the table; a store error is returned and the cache left as it is.
EFI_STATUS WriteVariableByIndex(UINTN Index, const VOID *Data, UINTN Size);

// Reads InitialValues again when needed (absent, a count other than the table's, or
// PostStatus at most 4), then points CurrentValues (and *NewArray) at a new copy of it.
// EFI_OUT_OF_RESOURCES when an allocation fails.
EFI_STATUS CloneInitialValues(VarCacheEntry **NewArray);

// Frees InitialValues and its data.
VOID FreeInitialValues(VOID);

// Rebuilds CurrentValues from the stores; entries that stay empty take a copy of the same
// entry of Defaults (optional). Disabled boot/driver options and legacy devices are shown
// as the disabled markers. EFI_NOT_FOUND when the variable table holds no variable.
EFI_STATUS BuildVariableCache(VarCacheEntry *Defaults);

// Frees CurrentValues, both defaults caches and InitialValues (the engine teardown).
VOID FreeVariableCaches(VOID);

// ---------------------------------------------------------------------------
// Byte ranges

// Reads or writes Width bytes at Offset of entry Index of Cache. A write into an entry
// without data starts from a zero-filled block; a read of an empty entry first fills it
// from its store (so a defaults entry without a default reads the stored value). A write grows the entry to Offset + Width bytes (zero-filled, old bytes kept); a read
// zero-fills Buffer and copies what the entry holds of the range. EFI_INVALID_PARAMETER for
// a null array or buffer, a width of 0, an index beyond the table or the array, a range
// whose end overflows, a write that would grow the entry past the variable's declared size
// (when the record gives one), an empty entry that cannot be filled, or an allocation failure.
EFI_STATUS AccessCacheValue(BOOLEAN Write, VarCacheEntry *Cache, UINTN Index, UINTN Offset, UINTN Width,
                            VOID *Buffer);

// Reads from CurrentValues, or from StdDefaultValues when UseDefaults is set or
// CurrentValues is not built. Variable 1 reads as its 16-bit position in LanguageTable
// (the buffer zeroed first) when the code matches an entry.
EFI_STATUS GetVariableValue(UINTN Index, UINTN Offset, UINTN Width, VOID *Buffer, BOOLEAN UseDefaults);

// Writes into CurrentValues. Variable 1 takes a 16-bit LanguageTable position (refused with
// EFI_INVALID_PARAMETER when not below the table's count), caches that language's ASCII
// code and writes it to NVRAM at once; variables 7 and 23 take the option number for the
// position Offset / 2 (SetBootOrderEntry, SetDriverOrderEntry); variable 8 goes through the
// legacy order move. Then, except for the bookkeeping variables, HookValueChanged runs and
// ValuesChangedFlag is set.
EFI_STATUS SetVariableValue(UINTN Index, UINTN Offset, UINTN Width, const VOID *Value);

// SetVariableValue without the change notification and without writing variable 1 to NVRAM.
EFI_STATUS SetVariableValueQuiet(UINTN Index, UINTN Offset, UINTN Width, const VOID *Value);

// Re-reads the variable into Entry; an unsuccessful read leaves the entry.
VOID ReloadCacheEntry(VarCacheEntry *Entry, UINTN Index);

// Re-reads the variable into CurrentValues (building the cache first when absent).
VOID RefreshCachedVariable(UINTN Index);

// A new pool copy of the CurrentValues entry: its size, or *Size when that is non-zero and
// smaller (*Size receives the copy's size). Null with size 0 for an empty entry or without
// CurrentValues.
VOID *GetCachedVariable(UINTN Index, UINTN *Size);

// GetCachedVariable (*Size taken as 0), else ReadVariableByIndex.
VOID *ReadVariableCached(UINTN Index, UINTN *Size);

// ---------------------------------------------------------------------------
// Boot and driver orders

// The whole new boot order after choosing option NewOption for position *Offset / 2 of the
// cached order (variable 7): a swap, disabling (the marker moves behind the entries that
// are not hidden) or enabling at a disabled place. *NewOrder receives a new pool block of
// *Size bytes (2 x BootOptionCount) and *Offset becomes 0. EFI_INVALID_PARAMETER for null
// arguments, an odd offset or one beyond the order; EFI_NOT_FOUND without boot options;
// EFI_OUT_OF_RESOURCES.
EFI_STATUS SetBootOrderEntry(UINT16 NewOption, UINTN *Offset, UINTN *Size, UINT16 **NewOrder);
// The same for "DriverOrder" (variable 23) over DriverOptionList.
EFI_STATUS SetDriverOrderEntry(UINT16 NewOption, UINTN *Offset, UINTN *Size, UINT16 **NewOrder);

// Frees every cache array and returns the flags to their load-time values.
VOID VarCacheResetGlobals(VOID);

#endif  // SETUP_MODEL_VAR_CACHE_H
