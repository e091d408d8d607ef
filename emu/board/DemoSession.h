// The demo board ready to load the setup driver: what the emulator program runs and what
// end-to-end tests start from.
//
// On the given platform it sets "PlatformLangCodes" and (when absent) "PlatformLang" as the
// boot manager would, and adds a text console (ConIn and ConOut), a Graphics Output with
// a device path (the usual mode list unless told otherwise), console control and the pointer device; the HII services with
// the demo board's drivers and their package lists; Unicode Collation and Device Path To
// Text; and the board's firmware volume, from whose FFS file the driver is registered (its
// loaded image names the volume as its device and the file as its path, and carries the
// driver's own string package list).
// A run whose key script is used up while setup runs stops a second (virtual) after the last
// key or shot (TextConsole::EndRunWhenScriptEnds; RunBootManager reports it).
#ifndef EMU_BOARD_DEMO_SESSION_H
#define EMU_BOARD_DEMO_SESSION_H

#include <memory>
#include <string>
#include <vector>

#include "efi/Uefi.h"
#include "emu/GraphicsOutput.h"
#include "emu/board/DemoBoard.h"

namespace emu {

class Platform;
class TextConsole;

struct DemoSession {
  std::unique_ptr<DemoBoard> Board;
  TextConsole *Console = nullptr;
  EFI_HANDLE Volume = nullptr;              // the board's firmware volume
  EFI_HANDLE DriverRegistration = nullptr;  // for Platform::LoadAndStartImage
};

// Builds the session on P with the volume image at VolumePath and the driver's image entry.
// The display offers Modes (starting in the first); null: the usual mode list
// (GraphicsOutput::StandardModes: 1920x1080, 1024x768, 800x600).
// false (Error says why) when the volume is missing or malformed or holds no driver file.
bool BuildDemoSession(Platform &P, const std::string &VolumePath, EFI_IMAGE_ENTRY_POINT DriverEntry,
                      DemoSession *Session, std::string *Error, const std::vector<GopModeSize> *Modes = nullptr);

}  // namespace emu

#endif  // EMU_BOARD_DEMO_SESSION_H
