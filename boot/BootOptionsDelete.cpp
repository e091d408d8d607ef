// Deleting a boot or driver option from the boot and driver pages of setup.
#include "boot/BootOptions.h"
#include "boot/BootOptions_private.h"

#include "boot/BootTimeManager.h"
#include "efi/Guids.h"
#include "setup_model/HelperLib.h"
#include "setup_model/VarCache.h"

// The list and its cached order after Number left them. Count is the list's count before.
static VOID RemoveFromList(BootOption *List, UINTN *Count, UINT16 Number, BOOLEAN Owned) {
  for (UINTN Index = 0; Index < *Count; Index++) {
    if (List[Index].Number != Number) {
      continue;
    }
    if (Owned) {
      FreeAndNull((VOID **)&List[Index].Description);
      FreeAndNull((VOID **)&List[Index].DevicePath);
      FreeAndNull((VOID **)&List[Index].OptionalData);
      FreeAndNull((VOID **)&List[Index].LegacyDevices);
    }
    CopyBytes(&List[Index], &List[Index + 1], (*Count - Index - 1) * sizeof(BootOption));
    (*Count)--;
    SetBytes(&List[*Count], sizeof(BootOption), 0);
    return;
  }
}

// Replaces the cached order (variable OrderIndex) by the copy without Number.
static BOOLEAN ReplaceCachedOrder(UINTN OrderIndex, const UINT16 *Copy, UINTN CopyEntries, UINTN Options,
                                  UINT16 Number, BOOLEAN IsDriverList) {
  if (CurrentValues == NULL || OrderIndex >= CurrentValueCount()) {
    return FALSE;
  }
  UINTN Keep = Options > 0 ? Options - 1 : 0;
  UINT16 *Order = (UINT16 *)PoolAllocZeroed((Keep + 1) * sizeof(UINT16));
  if (Order == NULL) {
    return FALSE;
  }
  UINTN Used = 0;
  for (UINTN Index = 0; Index < CopyEntries && Index < Options && Used < Keep; Index++) {
    if (Copy[Index] != Number) {
      Order[Used++] = Copy[Index];
    }
  }
  MoveHiddenOptionsLast(IsDriverList, Order, Used);
  VarCacheEntry *Entry = &CurrentValues[OrderIndex];
  FreeAndNull((VOID **)&Entry->Data);
  Entry->Size = 0;
  if (Used == 0) {
    FreeAndNull((VOID **)&Order);
  } else {
    Entry->Data = Order;
    Entry->Size = Used * sizeof(UINT16);
  }
  return TRUE;
}

// The shared steps of both deletions; TRUE when the option left the list and the counts
// were written.
static BOOLEAN DeleteOption(BOOLEAN IsDriverList, UINT16 Number) {
  BootOption **List = IsDriverList ? &DriverOptionList : &BootOptionList;
  UINTN *Count = IsDriverList ? &DriverOptionCount : &BootOptionCount;
  UINTN OrderIndex = IsDriverList ? VAR_INDEX_DRIVER_ORDER : VAR_INDEX_BOOT_ORDER;
  if (*List == NULL || *Count == 0) {
    return FALSE;
  }
  BootOption *Option = IsDriverList ? FindDriverOption(Number) : FindBootOption(Number);
  if (Option == NULL || (!IsDriverList && IsLegacyOption(Option))) {
    return FALSE;  // legacy groups cannot be deleted
  }
  UINTN CopySize = 0;
  UINT16 *Copy = (UINT16 *)ReadVariableCached(OrderIndex, &CopySize);
  if (Copy == NULL) {
    return FALSE;
  }
  UINTN Options = *Count;
  // The list loses the option first, so that the hidden-last pass sees the remaining ones.
  RemoveFromList(*List, Count, Number, BootOptionsListOwned(IsDriverList));
  BOOLEAN Replaced = ReplaceCachedOrder(OrderIndex, Copy, CopySize / sizeof(UINT16), Options, Number, IsDriverList);
  FreeAndNull((VOID **)&Copy);
  if (!Replaced) {
    return FALSE;
  }
  UINT16 NewCount = (UINT16)*Count;
  EFI_STATUS Status = SetVariableValue(IsDriverList ? VAR_INDEX_DRIVER_OPTION_COUNT : VAR_INDEX_BOOT_OPTION_COUNT, 0,
                                       sizeof(NewCount), &NewCount);
  if (!IsDriverList) {
    UINT16 Devices = CountBootDevices();
    Status = SetVariableValue(VAR_INDEX_BOOT_DEVICE_COUNT, 0, sizeof(Devices), &Devices);
  }
  if (EFI_ERROR(Status)) {
    return FALSE;
  }
  // The variable goes too: otherwise the next rebuild of the order would append it again.
  CHAR16 Name[16];
  WideSPrintN(Name, 16, IsDriverList ? u"Driver%04X" : u"Boot%04X", (UINT32)Number);
  (VOID)gRT->SetVariable(Name, &gEfiGlobalVariableGuid, 0, 0, NULL);
  return TRUE;
}

static VOID DeleteAndConfirm(BOOLEAN IsDriverList, UINT16 Number, const CHAR16 *Message) {
  if (gBS == NULL || gRT == NULL) {
    return;
  }
  BootTimeManagerProtocol *Manager = NULL;
  if (EFI_ERROR(gBS->LocateProtocol(&gBootTimeManagerProtocolGuid, NULL, (VOID **)&Manager)) || Manager == NULL) {
    return;
  }
  if (DeleteOption(IsDriverList, Number) && Manager->MessageBox != NULL) {
    UINT8 Answer = 0;
    (VOID)Manager->MessageBox((CHAR16 *)u"SUCCESS", (CHAR16 *)Message, 1, &Answer);
  }
}

VOID DeleteBootOption(UINT16 Number) { DeleteAndConfirm(FALSE, Number, u"Boot Option Deleted Successfully"); }

VOID DeleteDriverOption(UINT16 Number) { DeleteAndConfirm(TRUE, Number, u"Driver Deleted Successfully"); }
