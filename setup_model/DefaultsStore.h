// What the defaults caches call of the NVAR store reader (boot/NvarStore.h): the reader
// context over one image, GetVariable over it, and the platform's default stores
// "StdDefaults" and "MfgDefaults". Declared here for the model; defined in
// boot/NvarStore.cpp.
#ifndef SETUP_MODEL_DEFAULTS_STORE_H
#define SETUP_MODEL_DEFAULTS_STORE_H

#include "efi/Uefi.h"
#include "efi/Guids.h"

// Reader context over one image in memory. The caller sets Base and Size; InitNvarStore
// fills the rest.
struct NvarStore {
  UINT8 *Base;
  UINTN  Size;
  UINT8 *GuidArea;  // the GUID of index 0 (Base + Size - 16; null when the store is shorter)
  UINT8 *End;       // Base + Size, or the start position when the store counts as empty
  UINT8 *First;     // the first live record (or the start position)
  UINTN  CallerValue1;  // kept for the caller, not interpreted
  UINTN  CallerValue2;
};

// GetVariable over the store: EFI_INVALID_PARAMETER without name, GUID, size pointer or
// store, or without a buffer while *DataSize is not 0; EFI_NOT_FOUND when no live record has
// that name and GUID; else *DataSize receives the data size and EFI_BUFFER_TOO_SMALL is
// returned when the given size was smaller, or the data is copied and EFI_SUCCESS returned.
// Attributes is ignored and never written.
EFI_STATUS NvarGetVariable(const CHAR16 *Name, const EFI_GUID *Guid, UINT32 *Attributes, UINTN *DataSize,
                           VOID *Data, const NvarStore *Store);

// Reads the default-store variable Name ("StdDefaults" or "MfgDefaults", gDefaultsStoreGuid)
// into a new pool block and sets the context over it from offset 0. EFI_NOT_FOUND when the
// variable is absent or empty, EFI_OUT_OF_RESOURCES when it cannot be read into memory; on
// success the caller releases the image with CloseDefaultsStore. A store whose image is
// malformed still opens (its lookups answer EFI_NOT_FOUND).
EFI_STATUS OpenDefaultsStore(const CHAR16 *Name, NvarStore *Store);

// Frees the image OpenDefaultsStore read and clears the context.
VOID CloseDefaultsStore(NvarStore *Store);

#endif  // SETUP_MODEL_DEFAULTS_STORE_H
