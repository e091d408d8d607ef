#include "boot/ImageEntry.h"

#include "boot/DriverState.h"
#include "boot/ModuleEntry.h"

EFI_STATUS EFIAPI DriverEntryPoint(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  DriverLibraryInit(ImageHandle, SystemTable);
  EFI_STATUS Status = ModuleEntry(ImageHandle, SystemTable);
  if (EFI_ERROR(Status)) {
    // The image is unloaded after this returns: nothing of it may stay referenced. The
    // entry has already taken back its protocols and events; the destructors free the
    // pool the driver kept and clear its globals.
    DriverLibraryDestructor();
  }
  return Status;
}
