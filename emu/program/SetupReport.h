// What setup makes of a board's forms, for the emulator program's `forms` and `vars`
// commands: extra package lists registered as more platform drivers, setup entry's model
// work (every formset parsed, the setup data built, the variable cache filled) and the
// printed page tree and variable table.
#ifndef EMU_PROGRAM_SETUP_REPORT_H
#define EMU_PROGRAM_SETUP_REPORT_H

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "efi/Uefi.h"

namespace emu {

class HiiServices;
class EmuConfigDriver;

// One file offered as an extra package list.
struct ExtraPackageList {
  std::string Name;                          // file name within the folder
  EFI_STATUS Status = EFI_SUCCESS;           // registration, then parsing
  std::string Why;                           // what failed, when Status is an error
  EFI_HII_HANDLE HiiHandle = nullptr;        // null when it was not registered
  std::unique_ptr<EmuConfigDriver> Driver;   // the platform driver that registered it
};

// Every regular file in Dir (in name order) that holds an HII package list (a package list
// header whose length fits the file) is registered by a new platform driver of its own,
// whose varstores (buffer, EFI and name/value, taken from the form package) answer with
// zero-filled values. Files that hold no package list (shorter than a header, or a length
// field below a header's size) are skipped; a file that cannot be read (EFI_DEVICE_ERROR) or
// whose list runs past its end (EFI_BAD_BUFFER_SIZE) is listed with that status and why.
// false (Error says why) when the folder cannot be read.
bool RegisterPackageDirectory(HiiServices &Hii, const std::string &Dir, std::vector<ExtraPackageList> *Lists,
                              std::string *Error);

// Setup entry's model work on the driver already started, in the graphical setup's order:
// the setup data is built again from the section and every formset of the HII database,
// then the default caches, then the variable cache is rebuilt from the stores. Nothing is
// written to a store. Returns the first failing status.
EFI_STATUS RunSetupEntryModel();

// After RunSetupEntryModel: sets the status of each extra list whose formset the parser
// refused (EFI_NOT_FOUND with a reason when its list holds no formset).
void CheckExtraPackageLists(std::vector<ExtraPackageList> *Lists);

// The page tree: every page under its parent (page number, parent, form id, title text)
// with its controls (type, prompt text, variable index, offset, width, flags, current value
// and defaults); pages no parent chain reaches are listed after the tree.
void PrintPageTree(std::ostream &Out);

// The parser's formsets with their titles and each page's controls by type, as the firmware
// smoke loader prints them.
void PrintFormSetReport(std::ostream &Out);

// The variable table (index, name, GUID, size, attributes, flags, store kind) and the
// cached bytes of each variable.
void PrintVariableTable(std::ostream &Out);

// The extra lists and their status; nothing when there are none.
void PrintExtraPackageLists(std::ostream &Out, const std::vector<ExtraPackageList> &Lists);

}  // namespace emu

#endif  // EMU_PROGRAM_SETUP_REPORT_H
