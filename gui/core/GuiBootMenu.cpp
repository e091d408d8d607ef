// The boot-device popup that the boot-menu hot key asks for at boot time.
#include "boot/BootOptions.h"
#include "boot/HookTable.h"
#include "boot/ModuleEntry.h"
#include "boot/Handshake.h"
#include "boot/PostScreen.h"
#include "engine_ui/Popup.h"
#include "engine_ui/TextScreen.h"
#include "gui/core/GuiLaunch.h"
#include "gui/core/GuiItemWidgets.h"
#include "gui/core/Input.h"
#include "gui/core/ScreenBuffer.h"
#include "gui/core/GuiPageCalls.h"
#include "setup_model/HelperLib.h"
#include "setup_model/SetupData.h"

#define BOOT_MENU_TITLE_ID 0x4E        // "Please select boot device:"
#define BOOT_MENU_HELP_ID 0x52
#define BOOT_MENU_ENTER_SETUP_ID 0x53  // "Enter Setup"
// A string id that marks an entry as not to be shown while it still takes up its place in the
// list.
#define POPUP_HIDDEN_ENTRY 1

// Shows the device list and records the choice. Devices without a usable name stay in the array as
// hidden entries, so that the index returned by the popup is also the boot device index. With 3
// devices, 0 to 2 are devices and 3 is the setup entry.
EFI_STATUS BuildBootDeviceList(VOID) {
  UINTN Count = CountBootDevices();
  UINTN Bytes = 0;
  if (!SafeMulUintn(Count + 1, sizeof(PopupMenuItem), &Bytes)) {
    return EFI_OUT_OF_RESOURCES;
  }
  PopupMenuItem *Items = static_cast<PopupMenuItem *>(PoolAllocZeroed(Bytes));
  if (Items == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  for (UINTN I = 0; I < Count; I++) {
    const CHAR16 *Name = GetBootDeviceName(I);
    EFI_STRING_ID Id = 0;
    if (Name != nullptr && !IsBootDeviceDisabled(I, TRUE)) {
      Id = AddStringAllLanguages(EngineHiiHandle, Name);
    }
    // Id is still 0 when the device has no name, is disabled, or got no string.
    Items[I].StringId = Id != 0 ? static_cast<UINT16>(Id) : POPUP_HIDDEN_ENTRY;
  }
  Items[Count].StringId = BOOT_MENU_ENTER_SETUP_ID;
  // The choice starts at 0 and changes only when a device is picked, so a cancelled or failed
  // popup leaves no earlier choice behind.
  SetGuiChosenBootDevice(0);
  if (GuiLoadingPageReady()) {
    ShowGuiPage(&GuiLoadingPage, nullptr);
  }
  UINT16 Index = 0;
  EFI_STATUS Status = GuiSelectFromList(EngineHiiHandle, BOOT_MENU_TITLE_ID, BOOT_MENU_HELP_ID, Items,
                                        static_cast<UINT32>(Count + 1), &Index);
  // Cancelling runs the proceed-to-boot hook, yet the function still returns EFI_ABORTED to its
  // caller.
  if (Status == EFI_ABORTED) {
    RunHookProceedToBoot();
    Index = 0;
  } else if (EFI_ERROR(Status) || Index > Count) {
    Index = 0;
  } else if (Items[Index].StringId == BOOT_MENU_ENTER_SETUP_ID) {
    EnterSetupFlag = 1;
  } else {
    SetGuiChosenBootDevice(Index);
  }
  FreeAndNull(reinterpret_cast<VOID **>(&Items));
  return EFI_ERROR(Status) ? Status : EFI_SUCCESS;
}

VOID ShowBootDevicePopup(VOID) {
  UINTN Width = 0;
  UINTN Height = 0;
  // Read before the popup and the hook run, since either may change the mode; without a known
  // resolution no mode is set afterwards.
  BOOLEAN HaveMode = !EFI_ERROR(GetGraphicsResolution(&Width, &Height));
  CScreenBuffer *Screen = GetScreenBuffer();
  if (Screen != nullptr) {
    Screen->SaveScreen();
  }
  (VOID)BuildBootNowList();
  (VOID)BuildBootDeviceList();
  CUiManager *Ui = FindUiManager();
  POINTER_DEVICE_PROTOCOL *Pointer =
      Ui != nullptr && Ui->PointerDevice != nullptr ? Ui->PointerDevice->Protocol : nullptr;
  // The pointer device is suspended and released while the hook runs, then set up again and
  // resumed.
  if (Pointer != nullptr) {
    Pointer->Suspend(Pointer);
    Pointer->Release(Pointer);
  }
  RunHookBootMenu();
  if (Pointer != nullptr) {
    Pointer->SetMode(Pointer, 3);
    Pointer->Resume(Pointer);
  }
  // The mode comes back before the saved screen is restored, so that the picture is drawn at the
  // resolution read at the start.
  if (PostScreenGraphicsOutput() != nullptr && HaveMode) {
    (VOID)SetClosestGraphicsMode(Width, Height);
  }
  if (Screen != nullptr) {
    Screen->RestoreScreen();
  }
}
