// The files built into the driver. "DroidSans.ttf", the font the graphical setup falls back
// on, carries DejaVu Sans (Bitstream Vera licence with the DejaVu changes, public domain),
// embedded at build time from the Debian fonts-dejavu-core package.
#include "gui/core/GuiFile_private.h"

// The read-only data section by object format: ELF on the host, COFF in the firmware image
// (which has no section stack, so the block goes back to .text explicitly).
#if defined(__ELF__)
#define GUI_BUILTIN_SECTION ".pushsection .rodata\n"
#define GUI_BUILTIN_SECTION_END ".popsection\n"
#else
#define GUI_BUILTIN_SECTION ".section .rdata,\"dr\"\n"
#define GUI_BUILTIN_SECTION_END ".text\n"
#endif

asm(GUI_BUILTIN_SECTION
    ".balign 16\n"
    "GuiBuiltinDroidSansStart:\n"
    ".incbin \"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf\"\n"
    "GuiBuiltinDroidSansEnd:\n"
    GUI_BUILTIN_SECTION_END);

namespace {

const UINT8 *BuiltinStart() {
  const UINT8 *Start;
  asm("lea GuiBuiltinDroidSansStart(%%rip), %0" : "=r"(Start));
  return Start;
}

const UINT8 *BuiltinEnd() {
  const UINT8 *End;
  asm("lea GuiBuiltinDroidSansEnd(%%rip), %0" : "=r"(End));
  return End;
}

}  // namespace

BOOLEAN FindGuiBuiltinFile(const CHAR8 *Name, GuiBuiltinFile *Found) {
  const GuiBuiltinFile Files[] = {
      {"DroidSans.ttf", BuiltinStart(), (UINT32)(BuiltinEnd() - BuiltinStart())},
  };
  for (const GuiBuiltinFile &File : Files) {
    UINTN i = 0;
    while (Name[i] != 0 && Name[i] == File.Name[i]) {
      i++;
    }
    if (Name[i] == 0 && File.Name[i] == 0) {
      *Found = File;
      return TRUE;
    }
  }
  return FALSE;
}
