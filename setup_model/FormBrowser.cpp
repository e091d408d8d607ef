#include "setup_model/FormBrowser.h"

#include "efi/Guids.h"
#include "setup_model/HelperLib.h"

VOID RemoveOtherFormBrowsers(VOID) {
  UINTN Count = 0;
  EFI_HANDLE *Handles = NULL;
  if (EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, &gEfiFormBrowser2ProtocolGuid, NULL, &Count, &Handles))) {
    return;
  }
  VOID *Interface = NULL;
  if (Count > 0 && !EFI_ERROR(gBS->HandleProtocol(Handles[0], &gEfiFormBrowser2ProtocolGuid, &Interface))) {
    gBS->UninstallProtocolInterface(Handles[0], &gEfiFormBrowser2ProtocolGuid, Interface);
  }
  FreeAndNull((VOID **)&Handles);
}
