// am4setup-emu: the emulated board loads the setup driver and reports what it did.
//
//   am4setup-emu [--nvram FILE] [--keys SCRIPT|@FILE] [--out DIR] [--help]
//   am4setup-emu forms|vars [--packages DIR] [--nvram FILE] [--volume FILE]
//   am4setup-emu image FILE [-o OUT.png] [--logo]
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "boot/ImageEntry.h"
#include "efi/Guids.h"
#include "efi/Protocol/HiiDatabase.h"
#include "emu/program/ImageCommand.h"
#include "emu/KeyScript.h"
#include "emu/Names.h"
#include "emu/GraphicsOutput.h"
#include "emu/Platform.h"
#include "emu/TextConsole.h"
#include "emu/VariableStore.h"
#include "emu/board/BootRun.h"
#include "emu/board/DemoSession.h"
#include "emu/program/SetupReport.h"
#include "emu/storage/DemoStorage.h"
#include "emu/program/OptionListing.h"
#include "emu/hii/EmuHii.h"

namespace {

// Every field is text, and an empty one means the option was not given, so passing an empty value
// is the same as leaving the option out. Volume alone starts with a value, the path set by the
// build.
struct Options {
  // ParseArguments also stores "options" here. The image command never reaches this struct,
  // because main hands it off first.
  std::string Command;  // empty: the boot run; "forms" or "vars"
  std::string Packages;
  std::string Volume = AM4_BOARD_FV;
  std::string Nvram;
  std::string Keys;
  std::string Out;
  std::string Resolution;  // WxH: the display's only mode
};

const char kUsage[] =
    "usage: am4setup-emu [options]\n"
    "       am4setup-emu forms|vars [--packages DIR] [--nvram FILE] [--volume FILE]\n"
    "       am4setup-emu options [--nvram FILE] [--volume FILE]\n"
    "       am4setup-emu image FILE [-o OUT.png] [--logo]\n"
    "  forms           setup's page tree of the board's forms, with every control and value\n"
    "  vars            setup's variable table and the cached bytes of every variable\n"
    "  options         the boot options as the driver numbers them, on the demo board's\n"
    "                  drives (SATA, NVMe, a USB stick, a network boot agent)\n"
    "  image           decodes a picture with the setup's own decoders (--logo: as the boot\n"
    "                  logo code does) and writes it as a PNG, or prints the refusal\n"
    "  --packages DIR  forms and vars: every HII package list file in DIR is registered as one\n"
    "                  more platform driver's forms before setup parses them\n"
    "  --nvram FILE    variable store file: loaded at start when it exists; the boot run\n"
    "                  saves the non-volatile variables to it at the end\n"
    "  --keys SCRIPT   key script (or @FILE to read it from a file), e.g. \"wait:500 DEL\";\n"
    "                  the token shot writes the graphics screen as frame-NNN.png into --out\n"
    "  --out DIR       output folder (created when missing): console.txt, frame-final.png\n"
    "                  (the graphics screen at the end), the shots' frames, and nvram.bin\n"
    "                  when no --nvram is given\n"
    "  --volume FILE   the board's firmware volume (default: the one the build made)\n"
    "  --resolution WxH  the display's only mode (default: 1920x1080, 1024x768 and 800x600,\n"
    "                  starting in 1920x1080; setup takes the first 1024-wide mode)\n"
    "  --help          this text\n";

// Ties an option's spelling to the Options member that receives its value; the member pointer lets
// one loop store every value without a branch per option.
struct OptionRow {
  const char *Name;
  std::string Options::*Field;
};

// A new option that takes a value needs a field in Options and a row here. Which command may use
// it is decided by the checks at the end of ParseArguments.
const OptionRow kOptions[] = {
    {"--nvram", &Options::Nvram},
    {"--keys", &Options::Keys},
    {"--out", &Options::Out},
    {"--volume", &Options::Volume},
    {"--packages", &Options::Packages},
    {"--resolution", &Options::Resolution},
};

// 0: run; 1: --help shown; 2: bad arguments.
int ParseArguments(int Argc, char **Argv, Options *Opt) {
  // The command word counts only as the first argument. In "--nvram FILE forms" the last word is
  // treated as an option and refused as unknown.
  int First = 1;
  if (Argc > 1 && (std::string(Argv[1]) == "forms" || std::string(Argv[1]) == "vars" ||
                   std::string(Argv[1]) == "options")) {
    Opt->Command = Argv[1];
    First = 2;
  }
  // Left to right, so --help wins only if no bad argument comes before it. The limits that tie
  // options to a command wait until after the loop, which keeps them independent of argument
  // order.
  for (int I = First; I < Argc; I++) {
    std::string Arg = Argv[I];
    if (Arg == "--help" || Arg == "-h") {
      std::cout << kUsage;
      return 1;
    }
    bool Known = false;
    for (const OptionRow &Row : kOptions) {
      if (Arg == Row.Name) {
        // The value is whatever argument comes next, even one that starts with dashes: "--keys
        // --help" stores "--help" as the key script. Only running out of arguments is an error.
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
  if (Opt->Command.empty() && !Opt->Packages.empty()) {
    std::cerr << "am4setup-emu: --packages belongs to the forms and vars commands\n" << kUsage;
    return 2;
  }
  // These three would have no effect on a report command, so they are refused instead of being
  // silently ignored.
  if (!Opt->Command.empty() && (!Opt->Keys.empty() || !Opt->Out.empty() || !Opt->Resolution.empty())) {
    std::cerr << "am4setup-emu: --keys, --out and --resolution belong to the boot run\n" << kUsage;
    return 2;
  }
  return 0;
}

// "WxH" with both sides from 1 to 8192.
bool ParseResolution(const std::string &Text, emu::GopModeSize *Size) {
  unsigned Width = 0, Height = 0;
  char Extra = 0;
  // The trailing %c catches leftovers: "1024x768" converts two items and passes, "1024x768p"
  // converts three and "1024x" one, and both are refused. Size is written only on success.
  if (std::sscanf(Text.c_str(), "%ux%u%c", &Width, &Height, &Extra) != 2 || Width == 0 || Height == 0 ||
      Width > 8192 || Height > 8192) {
    return false;
  }
  Size->Width = Width;
  Size->Height = Height;
  return true;
}

// Folders count as existing too, and a path that cannot be examined counts as missing. Callers
// then go on without loading a store, which is how a first run with a new --nvram name works.
bool FileExists(const std::string &Path) {
  struct stat Info;
  return stat(Path.c_str(), &Info) == 0;
}

// Creates each level in turn, as mkdir makes only one: "/a//b" tries "/a/" and then "/a/b/", with
// the empty part between the slashes skipped. An empty path creates nothing and returns true.
bool MakeFolder(const std::string &Path) {
  std::string Partial;
  std::stringstream Parts(Path);
  std::string Part;
  if (!Path.empty() && Path[0] == '/') {
    Partial = "/";
  }
  while (std::getline(Parts, Part, '/')) {
    if (Part.empty()) {
      continue;
    }
    Partial += Part + "/";
    // Levels that are already there report EEXIST, which is normal for any path below an existing
    // folder, so only other errors stop the walk.
    if (mkdir(Partial.c_str(), 0755) != 0 && errno != EEXIST) {
      return false;
    }
  }
  return true;
}

// Text is left alone when the file cannot be opened. An empty file still succeeds and gives empty
// text: the copy marks Buffer as failed, but that state is not checked.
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

// Types without a name here keep their number in decimal, so type 9 becomes "type-9".
// PrintPackageLists uses the result as its counting key, so two types given the same name would be
// added together.
std::string PackageTypeName(UINT8 Type) {
  switch (Type) {
    case EFI_HII_PACKAGE_TYPE_GUID: return "guid";
    case EFI_HII_PACKAGE_FORMS: return "forms";
    case EFI_HII_PACKAGE_STRINGS: return "strings";
    case EFI_HII_PACKAGE_FONTS: return "fonts";
    case EFI_HII_PACKAGE_IMAGES: return "images";
    case EFI_HII_PACKAGE_SIMPLE_FONTS: return "simple-fonts";
    case EFI_HII_PACKAGE_DEVICE_PATH: return "device-path";
    default: return "type-" + std::to_string(Type);
  }
}

using Snapshot = std::map<EFI_HANDLE, std::vector<EFI_GUID>>;

// Holds its own copy of each handle's GUID list, so protocols installed later do not change it. It
// has to be taken before the image starts, or PrintNewProtocols has nothing to compare with.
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

// Compares by handle and GUID only. A protocol whose interface was replaced under the same GUID
// does not show up, and neither does one that was removed.
void PrintNewProtocols(const emu::Platform &P, const Snapshot &Before, EFI_HANDLE Image) {
  std::cout << "protocols installed by the driver's entry:\n";
  size_t Handles = 0;
  size_t Index = 0;
  for (EFI_HANDLE H : P.AllHandles()) {
    // Counts every handle, including those that print nothing, so the printed number is the
    // handle's position in AllHandles starting at 1 and the output may skip numbers.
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
    // The image label takes precedence over "(new)"; a handle that was in the snapshot and only
    // gained protocols gets no label.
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

// Every package list in the HII database with its GUID and package types.
void PrintPackageLists(emu::HiiServices &Hii) {
  std::vector<EFI_HII_HANDLE> Lists = Hii.PackageListHandles();
  std::cout << "HII package lists: " << Lists.size() << "\n";
  for (EFI_HII_HANDLE Handle : Lists) {
    std::vector<UINT8> List = Hii.ExportList(Handle);
    // Guards the header copy below. A list this short prints no line, though the count in the
    // heading includes it.
    if (List.size() < sizeof(EFI_HII_PACKAGE_LIST_HEADER)) {
      continue;
    }
    EFI_HII_PACKAGE_LIST_HEADER Header;
    std::memcpy(&Header, List.data(), sizeof(Header));
    std::map<std::string, int> Types;
    size_t Offset = sizeof(Header);
    // Walks the packages by their own lengths after the 20-byte list header. In a 100-byte list
    // with one 76-byte forms package, Offset goes from 20 to 96, where the 4-byte end package
    // stops the loop.
    while (Offset + sizeof(EFI_HII_PACKAGE_HEADER) <= List.size()) {
      EFI_HII_PACKAGE_HEADER Package;
      // Copied out instead of cast, since a package may start at any byte offset and need not be
      // aligned for the header type.
      std::memcpy(&Package, List.data() + Offset, sizeof(Package));
      // A length below the header's own size, zero above all, would keep Offset from moving past
      // the package, so the walk ends there as it does at the end package.
      if (Package.Length < sizeof(Package) || Package.Type == EFI_HII_PACKAGE_END) {
        break;
      }
      Types[PackageTypeName(Package.Type)]++;
      Offset += Package.Length;
    }
    std::cout << "  " << emu::GuidName(Header.PackageListGuid) << " (" << List.size() << " bytes):";
    for (const auto &T : Types) {
      std::cout << " " << T.second << " " << T.first;
    }
    std::cout << "\n";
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

// The forms, vars and options commands: the board (and the extra package lists, or for
// options the demo drives and their boot options) with the driver started, then setup
// entry's model work and the page tree or the variable table, or the boot-option listing.
// Nothing is written back to the variable store file.
int RunSetupReport(const Options &Opt) {
  // Locals are destroyed in reverse order: the extra package drivers in Extra go first, then the
  // session, then the platform. Keep the declarations in this order when adding to them.
  emu::Platform P;
  if (!Opt.Nvram.empty() && FileExists(Opt.Nvram)) {
    std::string Error;
    // A refused store ends a report with exit code 2, since its values are what the report shows;
    // the boot run in main carries on with an empty store instead.
    if (!P.Variables().LoadFile(Opt.Nvram, &Error)) {
      std::cerr << "am4setup-emu: variable store " << Opt.Nvram << " refused (" << Error << ")\n";
      return 2;
    }
  }
  emu::DemoSession Session;
  std::string Error;
  if (!emu::BuildDemoSession(P, Opt.Volume, DriverEntryPoint, &Session, &Error)) {
    std::cerr << "am4setup-emu: " << Error << "\n";
    return 2;
  }
  // Drives and boot options go in before the driver starts, so its entry already finds them on the
  // platform.
  if (Opt.Command == "options") {
    emu::DemoDrives Drives = emu::AddDemoDrives(P, "/tmp/am4setup-emu/drives");
    // AddDemoDrives has no status of its own. It sets EspVolume only once the files are written
    // and the SATA disk has both partitions, so null here means it gave up early.
    if (Drives.EspVolume == nullptr) {
      std::cerr << "am4setup-emu: the demo drives could not be made under /tmp/am4setup-emu/drives\n";
      return 2;
    }
    emu::WriteDemoBootOptions(P, Drives);
  }
  std::vector<emu::ExtraPackageList> Extra;
  if (!Opt.Packages.empty() && !emu::RegisterPackageDirectory(Session.Board->Hii(), Opt.Packages, &Extra, &Error)) {
    std::cerr << "am4setup-emu: " << Error << "\n";
    return 2;
  }
  EFI_HANDLE Image = nullptr;
  EFI_STATUS Status = EFI_LOAD_ERROR;
  // A reset requested by emulated code can arrive as an exception. Turning it into EFI_ABORTED
  // sends it down the same error path as a failed entry, with exit code 1.
  try {
    Status = P.LoadAndStartImage(Session.DriverRegistration, &Image);
  } catch (const emu::ResetException &) {
    Status = EFI_ABORTED;
  }
  if (EFI_ERROR(Status)) {
    std::cerr << "am4setup-emu: driver entry: " << emu::StatusName(Status) << "\n";
    return 1;
  }
  // The listing needs only the started driver, so this command leaves before the form parsing and
  // page tree work.
  if (Opt.Command == "options") {
    EFI_STATUS Listed = emu::PrintBootOptions(std::cout);
    return EFI_ERROR(Listed) ? 1 : 0;
  }
  EFI_STATUS Built = EFI_LOAD_ERROR;
  try {
    Built = emu::RunSetupEntryModel();
  } catch (const emu::ResetException &) {
    Built = EFI_ABORTED;
  }
  // Runs even when the model work failed, so that the printed lists can say which extra package
  // was refused. The tables are printed as well, and the exit code carries the failure.
  emu::CheckExtraPackageLists(&Extra);
  std::cout << "setup data: " << emu::StatusName(Built) << "\n";
  emu::PrintExtraPackageLists(std::cout, Extra);
  if (Opt.Command == "forms") {
    emu::PrintFormSetReport(std::cout);
    emu::PrintPageTree(std::cout);
  } else {
    emu::PrintVariableTable(std::cout);
  }
  return EFI_ERROR(Built) ? 1 : 0;
}

}  // namespace

// Exit codes: 0 for a completed run or --help, 1 when the driver's entry or a report fails, 2 for
// bad arguments or a board that could not be set up. The image command returns its own code.
int main(int Argc, char **Argv) {
  // Handled before ParseArguments, which would refuse the file name and -o. The program name and
  // the command word are dropped from what is passed on.
  if (Argc > 1 && std::string(Argv[1]) == "image") {
    return emu::RunImageCommand(Argc - 2, Argv + 2, std::cout, std::cerr);
  }
  Options Opt;
  int Parsed = ParseArguments(Argc, Argv, &Opt);
  if (Parsed != 0) {
    return Parsed == 1 ? 0 : 2;
  }
  if (!Opt.Command.empty()) {
    return RunSetupReport(Opt);
  }
  if (!Opt.Out.empty() && !MakeFolder(Opt.Out)) {
    std::cerr << "am4setup-emu: cannot create the output folder " << Opt.Out << "\n";
    return 2;
  }
  // Loading uses Opt.Nvram and saving uses NvramOut. With --out alone the store is saved to
  // nvram.bin in that folder but not read back next time, unless --nvram names that file.
  std::string NvramOut = Opt.Nvram;
  if (NvramOut.empty() && !Opt.Out.empty()) {
    NvramOut = Opt.Out + "/nvram.bin";
  }

  emu::Platform P;
  if (!Opt.Nvram.empty() && FileExists(Opt.Nvram)) {
    std::string Error;
    if (P.Variables().LoadFile(Opt.Nvram, &Error)) {
      std::cout << "variable store loaded from " << Opt.Nvram << ": " << P.Variables().Count() << " variables\n";
    } else {
      std::cout << "variable store " << Opt.Nvram << " refused (" << Error << "); starting with an empty store\n";
    }
  }

  // Stays empty without --resolution, and a null pointer is then passed below so that the display
  // keeps its default modes.
  std::vector<emu::GopModeSize> OnlyMode;
  if (!Opt.Resolution.empty()) {
    emu::GopModeSize Size{};
    if (!ParseResolution(Opt.Resolution, &Size)) {
      std::cerr << "am4setup-emu: --resolution takes WxH (for example 1920x1080), not " << Opt.Resolution << "\n";
      return 2;
    }
    OnlyMode.push_back(Size);
  }
  emu::DemoSession Session;
  std::string SessionError;
  if (!emu::BuildDemoSession(P, Opt.Volume, DriverEntryPoint, &Session, &SessionError,
                             OnlyMode.empty() ? nullptr : &OnlyMode)) {
    std::cerr << "am4setup-emu: " << SessionError << "\n";
    return 2;
  }
  emu::TextConsole &Console = *Session.Console;
  std::string BootDiskError;
  if (!emu::AddDemoBootDisk(P, (Opt.Out.empty() ? std::string("/tmp/am4setup-emu") : Opt.Out) + "/bootdisk",
                            &BootDiskError)) {
    std::cerr << "am4setup-emu: " << BootDiskError << "\n";
    return 2;
  }
  if (!Opt.Keys.empty()) {
    std::string Script = Opt.Keys;
    // For "@keys.txt" the file name is "keys.txt". substr makes a separate string, so ReadText can
    // overwrite Script while still holding the path. Script is not empty here, so its first
    // character exists.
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
  // Hooked up before the image starts so that shots taken during the driver's entry are written
  // too.
  if (!Opt.Out.empty()) {
    emu::RecordShotsAsFrames(P, Console, Opt.Out, std::cout);
  }

  EFI_HANDLE Registration = Session.DriverRegistration;
  // Taken after the board and boot disk are in place, so their protocols are not reported as the
  // driver's.
  Snapshot Before = TakeSnapshot(P);
  EFI_HANDLE Image = nullptr;
  EFI_STATUS Status = EFI_LOAD_ERROR;
  try {
    Status = P.LoadAndStartImage(Registration, &Image);
  } catch (const emu::ResetException &) {
    Status = EFI_ABORTED;  // a reset from a notify outside the entry's own frames
  }

  std::cout << "driver entry: " << emu::StatusName(Status) << "\n";
  // The boot manager needs a driver that started and a system still running; after a reset the run
  // goes straight to the reports.
  if (!EFI_ERROR(Status) && !P.ResetRequested()) {
    emu::RunBootManager(P, std::cout);
  }
  // Asked again because the boot manager's run may have requested a reset as well.
  if (P.ResetRequested()) {
    std::cout << "the driver reset the system (type " << P.ResetType() << ", "
              << emu::StatusName(P.ResetStatus()) << ")\n";
  }
  PrintNewProtocols(P, Before, Image);
  PrintPackageLists(Session.Board->Hii());
  PrintStatusCodes(P);

  // Shots whose turn the run never reached show the screen as the run left it.
  unsigned Late = Console.TakeRemainingShots();
  if (Late != 0) {
    std::cout << Late << " shot(s) of the key script taken at the end of the run\n";
  }
  if (Console.ShotsTaken() != 0 && Opt.Out.empty()) {
    std::cout << "shots not written (no --out)\n";
  }
  if (!Opt.Out.empty()) {
    std::ofstream Screen(Opt.Out + "/console.txt");
    Screen << Console.Dump() << "\n";
    // The graphics screen as the run left it.
    if (emu::GraphicsOutput *Gop = P.Graphics(0)) {
      std::string Error;
      std::string Frame = Opt.Out + "/frame-final.png";
      if (Gop->SavePng(Frame, &Error)) {
        std::cout << "screen written to " << Frame << "\n";
      } else {
        std::cout << "screen could not be written to " << Frame << ": " << Error << "\n";
      }
    }
  }
  // Reached after a failed entry or a reset too, so variables written before either are kept. A
  // failed save is only printed and does not change the exit code.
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
