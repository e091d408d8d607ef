// am4setup-emu image FILE [-o OUT.png] [--logo]: decodes a picture with the driver's own
// decoders, as the graphical setup would (JPEG through the graphics-library build of the
// JPEG decoder, PNG through libpng, anything else as BMP) or, with --logo, as the boot
// logo code would (the logo build of the JPEG decoder, or the BMP decoder), and writes the
// pixels as a PNG. A refusal is printed with the decoder's status and exits with 1; bad
// arguments exit with 2.
#ifndef EMU_PROGRAM_IMAGE_COMMAND_H
#define EMU_PROGRAM_IMAGE_COMMAND_H

#include <ostream>

namespace emu {

// Args are the words after "image".
int RunImageCommand(int Argc, char **Argv, std::ostream &Out, std::ostream &Err);

}  // namespace emu

#endif  // EMU_PROGRAM_IMAGE_COMMAND_H
