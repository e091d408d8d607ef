// The key script's screen shots written as picture files.
#ifndef EMU_KEY_SCRIPT_H
#define EMU_KEY_SCRIPT_H

#include <ostream>
#include <string>

namespace emu {

class Platform;
class TextConsole;

// "frame-001.png" for shot 1 (three digits at least).
std::string FrameFileName(unsigned Number);

// Every shot the console's script takes is written as Folder/FrameFileName(number): the
// platform's first graphics output as a PNG. Each frame written (or the reason it could not
// be) is reported on Log, with the virtual time; Log must outlive the console's shots.
void RecordShotsAsFrames(Platform &P, TextConsole &Console, const std::string &Folder, std::ostream &Log);

}  // namespace emu

#endif  // EMU_KEY_SCRIPT_H
