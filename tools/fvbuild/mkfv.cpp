// am4-mkfv: writes a firmware volume image from files given on the command line.
//
//   am4-mkfv --output FILE [--name GUID | --no-name] [--block-size N]
//            --file GUID [--type driver|freeform|raw|application|0xNN] [--compress] SECTION...
//            [--file ...]
//
// Sections of the current file, in order:
//   --pe32 PATH            a PE32 section with the file's bytes
//   --pe32-placeholder     a PE32 section with a small placeholder (the host build runs the
//                          driver in-process)
//   --ui TEXT              a user-interface section (ASCII text)
//   --raw PATH             a RAW section with the file's bytes
//   --freeform GUID PATH   a freeform sub-type GUID section
//   --section TYPE PATH    a section of that type (0xNN) whose data is the file's bytes,
//                          for inputs that already begin with their section's own header
//                          fields (a freeform section's sub-type GUID, for instance)
//   --optional             the next section is left out when its input file is missing
// --compress wraps the file's sections in one LZMA GUID-defined section.
// A file of type raw takes one --raw input as its whole body.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/fvbuild/FvBuild.h"

namespace {

struct FileEntry {
  EFI_GUID Name;
  EFI_FV_FILETYPE Type = EFI_FV_FILETYPE_FREEFORM;
  bool Compress = false;
  std::vector<fvbuild::Bytes> Sections;
  fvbuild::Bytes RawBody;
  bool HasRawBody = false;
};

bool ReadFile(const std::string &Path, fvbuild::Bytes *Out) {
  std::ifstream In(Path, std::ios::binary);
  if (!In) return false;
  Out->assign(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
  return !In.bad();
}

[[noreturn]] void Fail(const std::string &Message) {
  std::cerr << "am4-mkfv: " << Message << "\n";
  std::exit(1);
}

EFI_GUID ParseGuid(const std::string &Text) {
  EFI_GUID Guid;
  if (!fvbuild::GuidFromText(Text, &Guid)) Fail("not a GUID: " + Text);
  return Guid;
}

unsigned long ParseNumber(const std::string &Text, unsigned long Max) {
  char *End = nullptr;
  unsigned long Value = std::strtoul(Text.c_str(), &End, 0);
  if (Text.empty() || *End != 0 || Value > Max) Fail("bad number: " + Text);
  return Value;
}

EFI_FV_FILETYPE ParseType(const std::string &Text) {
  if (Text == "driver") return EFI_FV_FILETYPE_DRIVER;
  if (Text == "freeform") return EFI_FV_FILETYPE_FREEFORM;
  if (Text == "raw") return EFI_FV_FILETYPE_RAW;
  if (Text == "application") return EFI_FV_FILETYPE_APPLICATION;
  return static_cast<EFI_FV_FILETYPE>(ParseNumber(Text, 0xFF));
}

void Usage() {
  std::cout << "usage: am4-mkfv --output FILE [--name GUID | --no-name] [--block-size N]\n"
               "                --file GUID [--type T] [--compress] SECTION... [--file ...]\n"
               "sections: --pe32 PATH | --pe32-placeholder | --ui TEXT | --raw PATH |\n"
               "          --freeform GUID PATH | --section TYPE PATH; --optional before one skips it\n"
               "          when its input is missing\n";
}

}  // namespace

int main(int argc, char **argv) {
  std::vector<std::string> Args(argv + 1, argv + argc);
  std::string Output;
  fvbuild::VolumeOptions Volume;
  std::vector<FileEntry> Files;
  bool Optional = false;

  auto Next = [&](size_t &Index) -> const std::string & {
    if (Index + 1 >= Args.size()) Fail("missing value after " + Args[Index]);
    return Args[++Index];
  };
  auto Current = [&](const std::string &Option) -> FileEntry & {
    if (Files.empty()) Fail(Option + " before any --file");
    return Files.back();
  };
  // Reads a section input; false when it is optional and missing.
  auto Input = [&](const std::string &Path, fvbuild::Bytes *Data) {
    bool WasOptional = Optional;
    Optional = false;
    if (ReadFile(Path, Data)) return true;
    if (WasOptional) {
      std::cerr << "am4-mkfv: note: " << Path << " is missing; its section is left out\n";
      return false;
    }
    Fail("cannot read " + Path);
  };

  try {
    for (size_t Index = 0; Index < Args.size(); Index++) {
      const std::string &Arg = Args[Index];
      if (Arg == "--help" || Arg == "-h") {
        Usage();
        return 0;
      } else if (Arg == "--output" || Arg == "-o") {
        Output = Next(Index);
      } else if (Arg == "--name") {
        Volume.HasName = true;
        Volume.Name = ParseGuid(Next(Index));
      } else if (Arg == "--no-name") {
        Volume.HasName = false;
      } else if (Arg == "--block-size") {
        Volume.BlockSize = static_cast<UINT32>(ParseNumber(Next(Index), 0x1000000));
      } else if (Arg == "--file") {
        FileEntry Entry;
        Entry.Name = ParseGuid(Next(Index));
        Files.push_back(Entry);
      } else if (Arg == "--type") {
        Current(Arg).Type = ParseType(Next(Index));
      } else if (Arg == "--compress") {
        Current(Arg).Compress = true;
      } else if (Arg == "--optional") {
        Optional = true;
      } else if (Arg == "--pe32") {
        FileEntry &File = Current(Arg);
        fvbuild::Bytes Data;
        if (Input(Next(Index), &Data)) File.Sections.push_back(fvbuild::MakePe32Section(Data));
      } else if (Arg == "--pe32-placeholder") {
        static const char Placeholder[] = "MZ host build: the driver runs in-process";
        Current(Arg).Sections.push_back(
            fvbuild::MakePe32Section(fvbuild::Bytes(Placeholder, Placeholder + sizeof(Placeholder) - 1)));
      } else if (Arg == "--ui") {
        FileEntry &File = Current(Arg);
        const std::string &Text = Next(Index);
        std::u16string Name(Text.begin(), Text.end());
        File.Sections.push_back(fvbuild::MakeUiSection(Name));
      } else if (Arg == "--raw") {
        FileEntry &File = Current(Arg);
        fvbuild::Bytes Data;
        if (!Input(Next(Index), &Data)) continue;
        if (File.Type == EFI_FV_FILETYPE_RAW) {
          if (File.HasRawBody) Fail("a raw file takes one --raw input");
          File.RawBody = Data;
          File.HasRawBody = true;
        } else {
          File.Sections.push_back(fvbuild::MakeRawSection(Data));
        }
      } else if (Arg == "--freeform") {
        FileEntry &File = Current(Arg);
        EFI_GUID SubType = ParseGuid(Next(Index));
        fvbuild::Bytes Data;
        if (Input(Next(Index), &Data)) File.Sections.push_back(fvbuild::MakeFreeformSubtypeGuidSection(SubType, Data));
      } else if (Arg == "--section") {
        FileEntry &File = Current(Arg);
        auto Type = static_cast<EFI_SECTION_TYPE>(ParseNumber(Next(Index), 0xFF));
        fvbuild::Bytes Data;
        if (Input(Next(Index), &Data)) File.Sections.push_back(fvbuild::MakeSection(Type, Data));
      } else {
        Fail("unknown option " + Arg);
      }
    }
    if (Output.empty()) Fail("no --output");

    std::vector<fvbuild::Bytes> Built;
    for (const FileEntry &File : Files) {
      if (File.HasRawBody) {
        if (!File.Sections.empty()) Fail("a raw file has no sections");
        Built.push_back(fvbuild::MakeFfsFile(File.Name, File.Type, File.RawBody));
      } else if (File.Compress) {
        Built.push_back(fvbuild::MakeFfsSectionFile(File.Name, File.Type, {fvbuild::MakeLzmaSection(File.Sections)}));
      } else {
        Built.push_back(fvbuild::MakeFfsSectionFile(File.Name, File.Type, File.Sections));
      }
    }
    fvbuild::Bytes Image = fvbuild::MakeVolume(Built, Volume);

    std::string Temporary = Output + ".tmp";
    {
      std::ofstream Out(Temporary, std::ios::binary | std::ios::trunc);
      if (!Out) Fail("cannot write " + Temporary);
      Out.write(reinterpret_cast<const char *>(Image.data()), static_cast<std::streamsize>(Image.size()));
      if (!Out) Fail("cannot write " + Temporary);
    }
    if (std::rename(Temporary.c_str(), Output.c_str()) != 0) Fail("cannot rename to " + Output);
  } catch (const std::exception &Error) {
    Fail(Error.what());
  }
  return 0;
}
