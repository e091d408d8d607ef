// am4-setupdata: writes the setup data section from the board drivers' HII package lists.
//
//   am4-setupdata --output FILE [--engine-formset GUID] [--language CODE] [--access GUID:QID=LEVEL]...
//                 INPUT...
//
// An INPUT is a package list file (.hpk), or @LIST: a text file naming one package list per
// line (relative names are taken from the list's folder). The output is the section's data
// as the firmware-volume builder packs it into a type 0x18 section: the sub-type GUID, the
// header and the tables. Warnings go to stderr; malformed input fails the step.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/setupdata/SetupDataGen.h"

namespace {

// Replaces whatever Data held. An empty file counts as a success with empty Data; false means that
// the file could not be opened or the stream went bad.
bool ReadWholeFile(const std::string &Path, setupdata::Bytes *Data) {
  std::ifstream In(Path, std::ios::binary);
  if (!In) return false;
  Data->assign(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
  return !In.bad();
}

bool ParseGuid(const std::string &Text, EFI_GUID *Guid) {
  std::string T = Text;
  // 38 characters are the 36 of the plain form plus two braces, so both spellings go through the
  // same scan below.
  if (T.size() == 38 && T.front() == '{' && T.back() == '}') T = T.substr(1, 36);
  unsigned D1, D2, D3, B[8];
  char Tail;
  // The scan has eleven hex fields, and Tail catches a leftover character. A result of 11
  // therefore means that all the fields matched and nothing followed them; trailing text would
  // make it 12.
  if (T.size() != 36 ||
      std::sscanf(T.c_str(), "%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x%c", &D1, &D2, &D3, &B[0], &B[1], &B[2], &B[3],
                  &B[4], &B[5], &B[6], &B[7], &Tail) != 11)
    return false;
  // Guid is written only once the whole text has matched, so a failed parse leaves the caller's
  // value as it was.
  Guid->Data1 = D1;
  Guid->Data2 = static_cast<UINT16>(D2);
  Guid->Data3 = static_cast<UINT16>(D3);
  for (int Index = 0; Index < 8; Index++) Guid->Data4[Index] = static_cast<UINT8>(B[Index]);
  return true;
}

// GUID:QID=LEVEL
bool ParseAccess(const std::string &Text, setupdata::AccessLevel *Rule) {
  const size_t Colon = Text.rfind(':'), Equals = Text.rfind('=');
  if (Colon == std::string::npos || Equals == std::string::npos || Equals < Colon) return false;
  if (!ParseGuid(Text.substr(0, Colon), &Rule->FormSetGuid)) return false;
  try {
    // Base 0 lets the prefix choose the radix: 0x12 and 18 name the same question, while 010 is
    // octal and means 8. Text without a leading number makes stoul throw, which ends in the false
    // below.
    const unsigned long Question = std::stoul(Text.substr(Colon + 1, Equals - Colon - 1), nullptr, 0);
    const unsigned long Level = std::stoul(Text.substr(Equals + 1), nullptr, 0);
    // The ranges are checked before the casts narrow the values; otherwise question 0x10001 would
    // silently become question 1.
    if (Question > 0xFFFF || Level > 3) return false;
    Rule->QuestionId = static_cast<UINT16>(Question);
    Rule->Level = static_cast<UINT8>(Level);
  } catch (const std::exception &) {
    return false;
  }
  return true;
}

// Reports a failed read itself, so callers only have to return 1.
bool AddInput(const std::string &Path, std::vector<setupdata::PackageListInput> *Inputs) {
  setupdata::PackageListInput Input;
  Input.Name = Path;
  if (!ReadWholeFile(Path, &Input.Data)) {
    std::cerr << "am4-setupdata: cannot read " << Path << "\n";
    return false;
  }
  Inputs->push_back(std::move(Input));
  return true;
}

// Returns 2 for a wrong command line, which keeps it distinct from the 1 that main returns when
// reading, generating or writing fails.
int Usage() {
  std::cerr << "usage: am4-setupdata --output FILE [--engine-formset GUID] [--language CODE]\n"
               "                     [--access GUID:QID=LEVEL]... INPUT.hpk|@LIST...\n";
  return 2;
}

}  // namespace

int main(int Argc, char **Argv) {
  std::string Output;
  setupdata::Options Opts;
  std::vector<setupdata::PackageListInput> Inputs;
  for (int Index = 1; Index < Argc; Index++) {
    const std::string Arg = Argv[Index];
    // Takes the value that follows an option and moves Index past it, so the loop does not see
    // that value again as an argument.
    auto Next = [&](std::string *Value) {
      if (Index + 1 >= Argc) return false;
      *Value = Argv[++Index];
      return true;
    };
    std::string Value;
    if (Arg == "--output") {
      if (!Next(&Output)) return Usage();
    } else if (Arg == "--engine-formset") {
      if (!Next(&Value) || !ParseGuid(Value, &Opts.EngineFormSetGuid)) return Usage();
    } else if (Arg == "--language") {
      if (!Next(&Opts.Language)) return Usage();
    } else if (Arg == "--access") {
      setupdata::AccessLevel Rule;
      if (!Next(&Value) || !ParseAccess(Value, &Rule)) return Usage();
      Opts.AccessLevels.push_back(Rule);
    } else if (!Arg.empty() && Arg[0] == '@') {
      const std::string List = Arg.substr(1);
      std::ifstream In(List);
      if (!In) {
        std::cerr << "am4-setupdata: cannot read " << List << "\n";
        return 1;
      }
      const size_t Slash = List.rfind('/');
      // The slash stays in Folder: for boards/a/list.txt it is boards/a/, and a line x.hpk becomes
      // boards/a/x.hpk. A list named without a slash gives an empty Folder, so its names resolve
      // from the working directory.
      const std::string Folder = Slash == std::string::npos ? std::string() : List.substr(0, Slash + 1);
      std::string Line;
      while (std::getline(In, Line)) {
        if (Line.empty() || Line[0] == '#') continue;
        // Listed files join Inputs at the place where the list stands on the command line, and the
        // first unreadable one ends the run.
        if (!AddInput(Line[0] == '/' ? Line : Folder + Line, &Inputs)) return 1;
      }
    } else if (!Arg.empty() && Arg[0] != '-') {
      if (!AddInput(Arg, &Inputs)) return 1;
    } else {
      return Usage();
    }
  }
  // Can only be checked after the loop, because options and inputs may come in any order.
  if (Output.empty()) return Usage();

  setupdata::SetupDataModel Model;
  std::vector<std::string> Warnings;
  std::string Error;
  const bool Made = setupdata::Generate(Inputs, Opts, &Model, &Warnings, &Error);
  // Warnings are printed before the result is tested, so they also appear when generation fails.
  for (const std::string &Warning : Warnings) std::cerr << "am4-setupdata: warning: " << Warning << "\n";
  setupdata::Bytes Section;
  // Serialize runs only if Generate succeeded, so Error holds the message of whichever step
  // failed.
  if (!Made || !setupdata::Serialize(Model, &Section, &Error)) {
    std::cerr << "am4-setupdata: " << Error << "\n";
    return 1;
  }
  // Opening truncates the file, so it waits until the section is complete; a failed generation
  // leaves an earlier output untouched.
  std::ofstream Out(Output, std::ios::binary | std::ios::trunc);
  Out.write(reinterpret_cast<const char *>(Section.data()), static_cast<std::streamsize>(Section.size()));
  if (!Out) {
    std::cerr << "am4-setupdata: cannot write " << Output << "\n";
    return 1;
  }
  std::cout << "am4-setupdata: " << Model.FormSets.size() << " formsets, " << Model.Pages.size() << " pages, "
            << Model.Controls.size() << " controls, " << Model.Variables.size() << " variables, "
            << Section.size() << " bytes\n";
  return 0;
}
