// The driver image's entry on real firmware: the C runtime first, then the driver's own
// entry; when that fails the image is unloaded, so the runtime's exit handlers run too.
#include "boot/ImageEntry.h"
#include "firmware/runtime/Runtime.h"

extern "C" EFI_STATUS EFIAPI Am4DriverImageEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  Am4RuntimeInit(SystemTable);
  EFI_STATUS Status = DriverEntryPoint(ImageHandle, SystemTable);
  if (EFI_ERROR(Status)) {
    Am4RuntimeExit();
  }
  return Status;
}
