#include "emu/board/DemoSession.h"

#include "efi/Guids.h"
#include "emu/KeyCodeInput.h"
#include "emu/Platform.h"
#include "emu/TextConsole.h"
#include "emu/fv/FirmwareVolume.h"
#include "emu/misc/DevicePathText.h"
#include "emu/misc/UnicodeCollation.h"

namespace emu {

bool BuildDemoSession(Platform &P, const std::string &VolumePath, EFI_IMAGE_ENTRY_POINT DriverEntry,
                      DemoSession *Session, std::string *Error) {
  std::string Why;
  Session->Console = &P.AddTextConsole();
  InstallKeyCodeInput(P, *Session->Console);  // the boxes read keys through it
  P.AddGraphicsOutput(1920, 1080, true);
  P.AddConsoleControl();
  P.AddPointerDevice();
  Session->Board = InstallDemoBoard(P);
  InstallUnicodeCollation(P, true);
  InstallDevicePathToText(P);

  Session->Volume = InstallFirmwareVolumeFile(P, VolumePath, &Why);
  if (Session->Volume == nullptr) {
    if (Error != nullptr) {
      *Error = "firmware volume " + VolumePath + ": " + Why;
    }
    return false;
  }
  Session->DriverRegistration = RegisterDriverFromVolume(P, Session->Volume, gAm4SetupDriverFileGuid, DriverEntry);
  if (Session->DriverRegistration == nullptr) {
    if (Error != nullptr) {
      *Error = "firmware volume " + VolumePath + " holds no setup driver file";
    }
    return false;
  }
  return true;
}

}  // namespace emu
