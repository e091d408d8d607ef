// The cached boot, driver and legacy orders: disabled places and position edits.
#include "setup_model/LoadOptions.h"
#include "setup_model/HelperLib.h"
#include "setup_model/VarCache.h"
#include "setup_model/VarCache_private.h"

#define LOAD_OPTION_ACTIVE 0x00000001U
#define LOAD_OPTION_HIDDEN 0x00000008U

// The options one order refers to.
struct OrderOptions {
  BootOption *List;
  UINTN       Count;
  UINT16      Marker;
};

static OrderOptions BootOrderOptions(VOID) { return {BootOptionList, BootOptionCount, BootOrderDisabledMarker}; }
static OrderOptions DriverOrderOptions(VOID) {
  return {DriverOptionList, DriverOptionCount, DriverOrderDisabledMarker};
}

static const BootOption *FindOption(const OrderOptions &Options, UINT16 Number) {
  for (UINTN Index = 0; Options.List != NULL && Index < Options.Count; Index++) {
    if (Options.List[Index].Number == Number) {
      return &Options.List[Index];
    }
  }
  return NULL;
}

static BOOLEAN IsHiddenOption(const OrderOptions &Options, UINT16 Number) {
  const BootOption *Option = FindOption(Options, Number);
  return Option != NULL && (Option->Attributes & LOAD_OPTION_HIDDEN) != 0;
}

// Entries of options that exist and are neither active nor hidden become the marker.
static VOID MarkInactiveOptions(VarCacheEntry *Entry, const OrderOptions &Options) {
  if (Options.List == NULL || Entry->Data == NULL) {
    return;
  }
  UINT8 *Bytes = (UINT8 *)Entry->Data;
  for (UINTN At = 0; At + 2 <= Entry->Size; At += 2) {
    UINT16 Number = 0;
    CopyBytes(&Number, Bytes + At, 2);
    const BootOption *Option = FindOption(Options, Number);
    if (Option != NULL && (Option->Attributes & (LOAD_OPTION_ACTIVE | LOAD_OPTION_HIDDEN)) == 0) {
      CopyBytes(Bytes + At, &Options.Marker, 2);
    }
  }
}

// "LegacyDevOrder": groups {32-bit BBS type, 16-bit length, (length / 2) - 1 16-bit BBS
// indexes}, the next group length + 4 bytes on. Every read stays inside the variable: the
// walk ends at a length of 0, at one not below the variable's size, or at a group whose
// header or indexes would run past the end.
static VOID MarkDisabledLegacyDevices(VarCacheEntry *Entry) {
  if (Entry->Data == NULL) {
    return;
  }
  UINT8 *Bytes = (UINT8 *)Entry->Data;
  UINTN Size = (UINTN)Entry->Size;
  UINTN At = 0;
  while (At <= Size && Size - At >= 6) {
    UINT16 Length = 0;
    CopyBytes(&Length, Bytes + At + 4, 2);
    if (Length == 0 || Length >= Size) {
      break;
    }
    UINTN Indexes = Length / 2 > 0 ? (UINTN)(Length / 2) - 1 : 0;
    for (UINTN Position = 0; Position < Indexes; Position++) {
      UINTN Item = At + 6 + 2 * Position;
      if (Item + 2 > Size) {
        break;
      }
      UINT16 BbsIndex = 0;
      CopyBytes(&BbsIndex, Bytes + Item, 2);
      if ((BbsIndex & 0xFF00) != 0) {
        CopyBytes(Bytes + Item, &BootOrderDisabledMarker, 2);
      }
    }
    At += (UINTN)Length + 4;
  }
}

VOID MarkDisabledOrderEntries(VarCacheEntry *Values, UINTN Count) {
  if (Values == NULL) {
    return;
  }
  if (Count > VAR_INDEX_BOOT_ORDER) {
    MarkInactiveOptions(&Values[VAR_INDEX_BOOT_ORDER], BootOrderOptions());
  }
  if (Count > VAR_INDEX_DRIVER_ORDER) {
    MarkInactiveOptions(&Values[VAR_INDEX_DRIVER_ORDER], DriverOrderOptions());
  }
  if (Count > VAR_INDEX_LEGACY_DEV_ORDER) {
    MarkDisabledLegacyDevices(&Values[VAR_INDEX_LEGACY_DEV_ORDER]);
  }
}

// Disables the entry at I: the entries after it that are not hidden move up one place
// (hidden ones keep theirs) and the last place not held by a hidden option takes the marker.
static VOID DisableAt(UINT16 *Order, UINTN N, UINTN I, const OrderOptions &Options) {
  UINTN Slot = I;
  for (UINTN From = I + 1; From < N; From++) {
    if (IsHiddenOption(Options, Order[From])) {
      continue;
    }
    Order[Slot] = Order[From];
    Slot = From;
  }
  Order[Slot] = Options.Marker;
}

// Puts B at a disabled place: taken out of its old place (the entries up to the first marker
// move up) and stored just before that marker, or, when B is not in the order, stored at the
// first marker.
static VOID EnableAtMarker(UINT16 *Order, UINTN N, UINT16 B, UINT16 Marker) {
  UINTN First = N;
  UINTN Old = N;
  for (UINTN Index = 0; Index < N; Index++) {
    if (First == N && Order[Index] == Marker) {
      First = Index;
    }
    if (Old == N && Order[Index] == B) {
      Old = Index;
    }
  }
  if (First == N) {
    return;
  }
  if (Old == N) {
    Order[First] = B;
    return;
  }
  if (Old > First) {
    // Behind the disabled places (a hidden option): it trades places with the first marker.
    Order[First] = B;
    Order[Old] = Marker;
    return;
  }
  for (UINTN Index = Old; Index + 1 < First; Index++) {
    Order[Index] = Order[Index + 1];
  }
  Order[First - 1] = B;
}

static EFI_STATUS SetOrderEntry(UINTN VariableIndex, const OrderOptions &Options, UINT16 B, UINTN *Offset,
                                UINTN *Size, UINT16 **NewOrder) {
  if (Offset == NULL || Size == NULL || NewOrder == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  *NewOrder = NULL;
  UINTN N = Options.Count;
  if (N == 0) {
    return EFI_NOT_FOUND;
  }
  UINTN I = *Offset / 2;
  if ((*Offset & 1) != 0 || I >= N) {
    return EFI_INVALID_PARAMETER;
  }
  UINT16 *Order = (UINT16 *)PoolAllocZeroed(2 * N);
  if (Order == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  if (VariableIndex < CurrentValueCount() && CurrentValues[VariableIndex].Data != NULL) {
    UINTN Cached = (UINTN)CurrentValues[VariableIndex].Size;
    CopyBytes(Order, CurrentValues[VariableIndex].Data, Cached < 2 * N ? Cached & ~(UINTN)1 : 2 * N);
  }

  UINT16 F = Order[I];
  if (B == F) {
    // Unchanged.
  } else if (B == Options.Marker) {
    DisableAt(Order, N, I, Options);
  } else if (F == Options.Marker) {
    EnableAtMarker(Order, N, B, Options.Marker);
  } else {
    for (UINTN Index = 0; Index < N; Index++) {
      if (Index != I && Order[Index] == B) {
        Order[Index] = F;
        break;
      }
    }
    Order[I] = B;
  }
  *Offset = 0;
  *Size = 2 * N;
  *NewOrder = Order;
  return EFI_SUCCESS;
}

EFI_STATUS SetBootOrderEntry(UINT16 NewOption, UINTN *Offset, UINTN *Size, UINT16 **NewOrder) {
  return SetOrderEntry(VAR_INDEX_BOOT_ORDER, BootOrderOptions(), NewOption, Offset, Size, NewOrder);
}

EFI_STATUS SetDriverOrderEntry(UINT16 NewOption, UINTN *Offset, UINTN *Size, UINT16 **NewOrder) {
  return SetOrderEntry(VAR_INDEX_DRIVER_ORDER, DriverOrderOptions(), NewOption, Offset, Size, NewOrder);
}
