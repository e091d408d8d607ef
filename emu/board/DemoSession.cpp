#include "emu/board/DemoSession.h"

#include "efi/Guids.h"
#include "emu/GuiImages.h"
#include "emu/KeyCodeInput.h"
#include "emu/Platform.h"
#include "emu/VariableStore.h"
#include "emu/board/BootRun.h"
#include "emu/TextConsole.h"
#include "emu/fv/FirmwareVolume.h"
#include "emu/misc/DevicePathText.h"
#include "emu/misc/UnicodeCollation.h"

namespace emu {

namespace {

// What the platform's boot manager sets before drivers run: the languages it offers and the
// current one (kept when a loaded variable store already has it).
void SetPlatformLanguages(Platform &P) {
  const std::string Codes = "en-US;fr-FR;zh-cht;chs;ja-JP;de-DE;es-ES;ru-RU;ko-KR";
  std::vector<UINT8> CodeBytes(Codes.begin(), Codes.end());
  CodeBytes.push_back(0);
  P.Variables().Set(u"PlatformLangCodes", gEfiGlobalVariableGuid,
                    EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS, CodeBytes);
  if (!P.Variables().Exists(u"PlatformLang", gEfiGlobalVariableGuid)) {
    const std::string Lang = "en-US";
    std::vector<UINT8> LangBytes(Lang.begin(), Lang.end());
    LangBytes.push_back(0);
    P.Variables().Set(u"PlatformLang", gEfiGlobalVariableGuid,
                      EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS,
                      LangBytes);
  }
}

}  // namespace

bool BuildDemoSession(Platform &P, const std::string &VolumePath, EFI_IMAGE_ENTRY_POINT DriverEntry,
                      DemoSession *Session, std::string *Error, const std::vector<GopModeSize> *Modes) {
  std::string Why;
  Session->Console = &P.AddTextConsole();
  // Once setup runs and the key script is used up (its last key or shot a second behind),
  // the run has nothing more to show: it stops there.
  Session->Console->EndRunWhenScriptEnds([&P]() { return SetupEntered(P); }, 10000000ULL);
  InstallKeyCodeInput(P, *Session->Console);  // the boxes read keys through it
  P.AddGraphicsOutputModes(Modes != nullptr ? *Modes : GraphicsOutput::StandardModes(), 0, true);
  P.AddConsoleControl();
  P.AddPointerDevice();
  SetPlatformLanguages(P);
  Session->Board = InstallDemoBoard(P);
  InstallUnicodeCollation(P, true);
  InstallDevicePathToText(P);
  AddDemoGuiImages(P);  // the pointer cursors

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
