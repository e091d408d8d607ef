// am4setup-emu: the emulated board loads the setup driver and reports what it did.
//
//   am4setup-emu [--nvram FILE] [--keys SCRIPT|@FILE] [--out DIR] [--help]
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "boot/ImageEntry.h"
#include "efi/Guids.h"
#include "emu/Names.h"
#include "emu/Platform.h"
#include "emu/TextConsole.h"
#include "emu/VariableStore.h"

namespace {

struct Options {
  std::string Nvram;
  std::string Keys;
  std::string Out;
};

const char kUsage[] =
    "usage: am4setup-emu [options]\n"
    "  --nvram FILE    variable store file: loaded at start when it exists, non-volatile\n"
    "                  variables saved to it at the end\n"
    "  --keys SCRIPT   key script (or @FILE to read it from a file), e.g. \"wait:500 DEL\"\n"
    "  --out DIR       output folder (created when missing): console.txt, and nvram.bin\n"
    "                  when no --nvram is given\n"
    "  --help          this text\n";

// Ties an option's name to the Options field that receives its value, so a new option with a value
// needs a field and a row but no new parsing code.
struct OptionRow {
  const char *Name;
  std::string Options::*Field;
};

const OptionRow kOptions[] = {
    {"--nvram", &Options::Nvram},
    {"--keys", &Options::Keys},
    {"--out", &Options::Out},
};

// 0: run; 1: --help shown; 2: bad arguments.
int ParseArguments(int Argc, char **Argv, Options *Opt) {
  for (int I = 1; I < Argc; I++) {
    std::string Arg = Argv[I];
    if (Arg == "--help" || Arg == "-h") {
      std::cout << kUsage;
      return 1;
    }
    bool Known = false;
    for (const OptionRow &Row : kOptions) {
      if (Arg == Row.Name) {
        if (I + 1 >= Argc) {
          std::cerr << "am4setup-emu: " << Arg << " needs a value\n" << kUsage;
          return 2;
        }
        Opt->*Row.Field = Argv[++I];
        Known = true;
      }
    }
    if (!Known) {
      std::cerr << "am4setup-emu: unknown option " << Arg << "\n" << kUsage;
      return 2;
    }
  }
  return 0;
}

bool FileExists(const std::string &Path) {
  struct stat Info;
  return stat(Path.c_str(), &Info) == 0;
}

// Creates each level in turn, since mkdir makes one folder at a time: "a/b//c" gives a/, a/b/ and
// a/b/c/. Levels that exist already are accepted, and an empty path succeeds without creating
// anything.
bool MakeFolder(const std::string &Path) {
  std::string Partial;
  std::stringstream Parts(Path);
  std::string Part;
  if (!Path.empty() && Path[0] == '/') {
    // Splitting at '/' loses the leading slash; without this, an absolute path would be created
    // under the current folder.
    Partial = "/";
  }
  while (std::getline(Parts, Part, '/')) {
    if (Part.empty()) {
      continue;
    }
    Partial += Part + "/";
    if (mkdir(Partial.c_str(), 0755) != 0 && errno != EEXIST) {
      return false;
    }
  }
  return true;
}

// Leaves *Text as it was when the file can't be opened.
bool ReadText(const std::string &Path, std::string *Text) {
  std::ifstream In(Path);
  if (!In) {
    return false;
  }
  std::stringstream Buffer;
  Buffer << In.rdbuf();
  *Text = Buffer.str();
  return true;
}

std::string Hex32(UINT32 Value) {
  char Text[16];
  std::snprintf(Text, sizeof(Text), "0x%08X", Value);
  return Text;
}

using Snapshot = std::map<EFI_HANDLE, std::vector<EFI_GUID>>;

// Copies the protocol GUIDs of each handle, so the state before the driver's start can be compared
// with the state after it.
Snapshot TakeSnapshot(const emu::Platform &P) {
  Snapshot S;
  for (EFI_HANDLE H : P.AllHandles()) {
    S[H] = P.ProtocolsOn(H);
  }
  return S;
}

bool Contains(const std::vector<EFI_GUID> &List, const EFI_GUID &Guid) {
  for (const EFI_GUID &G : List) {
    if (GuidEqual(&G, &Guid)) {
      return true;
    }
  }
  return false;
}

// The protocols the loader itself puts on the image handle.
bool LoaderProtocol(EFI_HANDLE Handle, EFI_HANDLE Image, const EFI_GUID &Guid) {
  return Handle == Image &&
         (GuidEqual(&Guid, &gEfiLoadedImageProtocolGuid) || GuidEqual(&Guid, &gEfiHiiPackageListProtocolGuid));
}

// Lists what is on a handle now but was absent from Before. A protocol that was removed, or
// removed and put back, therefore doesn't show.
void PrintNewProtocols(const emu::Platform &P, const Snapshot &Before, EFI_HANDLE Image) {
  std::cout << "protocols installed by the driver's entry:\n";
  size_t Handles = 0;
  size_t Index = 0;
  for (EFI_HANDLE H : P.AllHandles()) {
    // Counted before handles without news are skipped, so the printed number is the handle's
    // position among all handles, starting at 1.
    Index++;
    auto Old = Before.find(H);
    std::vector<std::string> Names;
    for (const EFI_GUID &G : P.ProtocolsOn(H)) {
      if ((Old == Before.end() || !Contains(Old->second, G)) && !LoaderProtocol(H, Image, G)) {
        Names.push_back(emu::GuidName(G));
      }
    }
    if (Names.empty()) {
      continue;
    }
    Handles++;
    std::cout << "  handle " << Index << (H == Image ? " (the image)" : Old == Before.end() ? " (new)" : "") << ":";
    for (const std::string &N : Names) {
      std::cout << " " << N;
    }
    std::cout << "\n";
  }
  if (Handles == 0) {
    std::cout << "  (none)\n";
  }
}

void PrintStatusCodes(const emu::Platform &P) {
  std::cout << "status codes reported: " << P.StatusCodes().size() << "\n";
  for (const emu::StatusCodeRecord &R : P.StatusCodes()) {
    std::cout << "  type " << Hex32(R.Type) << " value " << Hex32(R.Value);
    if (R.Instance != 0) {
      std::cout << " instance " << R.Instance;
    }
    std::cout << "\n";
  }
}

}  // namespace

int main(int Argc, char **Argv) {
  Options Opt;
  int Parsed = ParseArguments(Argc, Argv, &Opt);
  if (Parsed != 0) {
    // Asking for help is a success (0); bad arguments, like the other setup errors below, end with
    // 2.
    return Parsed == 1 ? 0 : 2;
  }
  // Done ahead of the run, so that an output folder that can't be created is reported before the
  // driver starts.
  if (!Opt.Out.empty() && !MakeFolder(Opt.Out)) {
    std::cerr << "am4setup-emu: cannot create the output folder " << Opt.Out << "\n";
    return 2;
  }
  // A file named by --nvram is both loaded and saved. With just --out, the store goes to
  // DIR/nvram.bin, which is not read back at the next start.
  std::string NvramOut = Opt.Nvram;
  if (NvramOut.empty() && !Opt.Out.empty()) {
    NvramOut = Opt.Out + "/nvram.bin";
  }

  emu::Platform P;
  // A missing file is no error: the run starts with an empty store and creates the file at the
  // end.
  if (!Opt.Nvram.empty() && FileExists(Opt.Nvram)) {
    std::string Error;
    if (P.Variables().LoadFile(Opt.Nvram, &Error)) {
      std::cout << "variable store loaded from " << Opt.Nvram << ": " << P.Variables().Count() << " variables\n";
    } else {
      std::cout << "variable store " << Opt.Nvram << " refused (" << Error << "); starting with an empty store\n";
    }
  }

  emu::TextConsole &Console = P.AddTextConsole();
  if (!Opt.Keys.empty()) {
    std::string Script = Opt.Keys;
    // substr makes a separate string for the path, so ReadText can safely overwrite Script with
    // the file's text.
    if (Script[0] == '@' && !ReadText(Script.substr(1), &Script)) {
      std::cerr << "am4setup-emu: cannot read the key script " << Opt.Keys.substr(1) << "\n";
      return 2;
    }
    std::string Error;
    if (!Console.QueueKeys(Script, &Error)) {
      std::cerr << "am4setup-emu: bad key script: " << Error << "\n";
      return 2;
    }
  }
  P.AddGraphicsOutput(1920, 1080, true);
  P.AddConsoleControl();
  P.AddPointerDevice();

  EFI_HANDLE Registration = P.RegisterImage(DriverEntryPoint, u"Am4SetupDriver.efi");
  // Taken after the console, graphics, pointer and image registration are in place, so their
  // protocols are not reported as the driver's.
  Snapshot Before = TakeSnapshot(P);
  EFI_HANDLE Image = nullptr;
  // Stays in force only until LoadAndStartImage returns or a reset exception replaces it.
  EFI_STATUS Status = EFI_LOAD_ERROR;
  try {
    Status = P.LoadAndStartImage(Registration, &Image);
  } catch (const emu::ResetException &) {
    Status = EFI_ABORTED;  // a reset from a notify outside the entry's own frames
  }

  std::cout << "driver entry: " << emu::StatusName(Status) << "\n";
  // A reset does not cut the report short: the protocols, status codes, screen and variables are
  // still written below.
  if (P.ResetRequested()) {
    std::cout << "the driver reset the system (type " << P.ResetType() << ", "
              << emu::StatusName(P.ResetStatus()) << ")\n";
  }
  PrintNewProtocols(P, Before, Image);
  PrintStatusCodes(P);

  if (!Opt.Out.empty()) {
    std::ofstream Screen(Opt.Out + "/console.txt");
    Screen << Console.Dump() << "\n";
  }
  if (!NvramOut.empty()) {
    if (P.SaveVariableFile(NvramOut)) {
      std::cout << "variable store saved to " << NvramOut << "\n";
    } else {
      std::cout << "variable store could not be saved to " << NvramOut << "\n";
    }
  } else {
    std::cout << "variable store not saved (no --nvram or --out)\n";
  }
  // A reset ends a run normally; only an entry that failed is an error.
  return EFI_ERROR(Status) && !P.ResetRequested() ? 1 : 0;
}
