#include "boot/DriverState.h"

VOID DriverLibraryInit(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  (VOID)ImageHandle;
  (VOID)SystemTable;
}

VOID ResetDriverGlobals(VOID) {}
