// Setup data section generator: from the HII package lists of the board's drivers it writes
// the setup data section that the driver maps at start-up (setup_model/SetupData.h).
//
// Each package list's first form package is walked the way the driver's form parser walks a
// formset (pages from FORM and FORM_MAP, controls from statements, questions and checks,
// variables from varstores, page classes from formset GUID, class and subclass), so that the
// setup data builder can take a formset from the section instead of parsing it. Offsets that
// point into IFR (a control's Opcode and ConditionScope) are byte offsets from the first byte
// of the formset's form package (its package header); 0 means none. HII handles are 0
// throughout: no formset has claimed a record at build time.
//
// Beyond what the parser makes, the section carries:
//  * page 0, the root page, whose controls are page links (ControlType 30) to every
//    top-level page (ParentPage 0) in page order. Link k names, as its Opcode, the k-th
//    15-byte REF of the engine's own formset (offset 27 + 15 k), carries the formset's title
//    and help as prompt and help, and is preceded by a zero control offset (two before the
//    eighth link), as the parser lays out its root REFs;
//  * the first record of the control blob: a 64-byte spacer (ControlType 0, no opcode) that
//    the root page's zero offsets name;
//  * the variable table's fixed indexes 0 to 54 (FixedVariables.h), claimed by a board
//    varstore of the same GUID and name the way the parser claims section records;
//  * access levels 0 to 3 (ControlFlags bits 1-2) from an access-level GUID opcode in a
//    question's scope (kAccessLevelGuid, one data byte) or from Options::AccessLevels;
//  * the package-length table: for page class k >= 1 the 24-bit length of the form package
//    that class came from, and in the second value (which the builder does not need for the
//    length check) the CRC-32 of that whole package, so that a package of unchanged length
//    but changed content can be told too;
//  * the special-control table (SpecialControl below);
//  * the screen-title record (the system's strings 3 and 4).
//
// The header bytes the driver does not read hold, at 0x00, kSetupDataSignature, the format
// version, the size of the data from the header on and the CRC-32 of that data (taken with
// the CRC field 0); at 0x24 the number of formsets the section describes.
#ifndef TOOLS_SETUPDATA_SETUPDATAGEN_H
#define TOOLS_SETUPDATA_SETUPDATAGEN_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "efi/Uefi.h"

namespace setupdata {

using Bytes = std::vector<UINT8>;

// The engine's own formset: the builder synthesises it and links the top-level pages from it.
extern const EFI_GUID kEngineFormSetGuid;       // {E4871FE4-F4FC-4DDC-A7BF-B926DB82A2AC}
// A GUID opcode in a question's scope with this GUID and one byte (level 0 to 3) gives the
// control its access level.
extern const EFI_GUID kAccessLevelGuid;         // {C5586EB3-F31F-432E-ACF2-26EDB37BC96C}
// The GUID of the fixed variable table's placeholder records.
extern const EFI_GUID kPlaceholderVariableGuid; // {EF52D2DB-ACCE-4F20-B807-960C9FBEE8E2}

constexpr char kSetupDataSignature[8] = {'A', 'M', '4', 'S', 'D', 'A', 'T', 'A'};
constexpr UINT32 kSetupDataVersion = 1;

// Special-control record as this generator writes it: the data model reads the leading
// varstore GUID (SpecialControlRecord); the special-control code reads the rest.
//   +0x00 GUID of the varstore whose question the control's condition tests
//   +0x10 32-bit kind (1 boot now, 2 exit action, 3 changed callback, 7 legacy group,
//         8 hard-disk security, 16/17 driver health)
//   +0x14 32-bit flags: bit 0 action by kind, bit 1 launch a firmware file, bit 2 launch one
//         of the file paths, bit 3 tell the driver before expanding a list
//   +0x18 16-byte GUID of the firmware file to launch (flag bit 1; zero otherwise)
//   +0x28 NUL-terminated UCS-2 list of file paths separated by '|' (flag bit 2; else a NUL)
// Records are padded to 8 bytes.
struct SpecialControl {
  EFI_GUID VarStoreGuid{};
  UINT32 Kind = 0;
  UINT32 Flags = 0;
  EFI_GUID FileGuid{};
  std::u16string Paths;
};
constexpr UINT32 kSpecialActionByKind = 0x01;
constexpr UINT32 kSpecialLaunchFile = 0x02;
constexpr UINT32 kSpecialLaunchPaths = 0x04;
constexpr UINT32 kSpecialNotifyFirst = 0x08;
constexpr size_t kSpecialControlFixedSize = 0x28;

// An access level given outside the forms: question QuestionId of formset FormSetGuid.
struct AccessLevel {
  EFI_GUID FormSetGuid{};
  UINT16 QuestionId = 0;
  UINT8 Level = 0;  // 0 to 3
};

struct Options {
  EFI_GUID EngineFormSetGuid = kEngineFormSetGuid;
  UINT16 TitleStringId = 3;
  UINT16 SubTitleStringId = 4;
  // Language whose strings name the values of name/value varstores (the first string
  // package when the list has none in it).
  std::string Language = "en-US";
  std::vector<SpecialControl> SpecialControls;  // DefaultSpecialControls() unless replaced
  std::vector<AccessLevel> AccessLevels;        // beside the access-level GUID opcodes
  Options();
};

// The default special controls: boot now over "BootNowCount", legacy group over the
// legacy-order GUID, hard-disk security over "IDESecDev", the exit actions over the exit
// keys store (tools/setupdata/ExitKeys.h).
std::vector<SpecialControl> DefaultSpecialControls();

// One input: a whole HII package list file and a name for messages.
struct PackageListInput {
  std::string Name;
  Bytes Data;
};

// ---------------------------------------------------------------------------
// The generated lists, one field per record field (reserved fields are written as 0).

struct ExtraDefault {
  UINT16 DefaultId = 0;
  Bytes Value;  // DefaultWidth bytes
};

struct ControlRecord {
  UINT32 VariableIndex = 0;
  UINT16 QuestionId = 0;
  UINT16 DeviceStringId = 0;
  UINT16 TargetQuestionId = 0;
  UINT16 Type = 0;
  UINT16 Page = 0;
  UINT16 DestinationPage = 0xFFFF;
  UINT32 Flags = 0;
  UINT16 HelpId = 0;
  UINT16 SequenceKey = 0;
  UINT64 Opcode = 0;          // offset in the form package, 0 none
  UINT64 ConditionScope = 0;  // offset in the form package, 0 none
  UINT16 DefaultWidth = 0;
  UINT16 PromptId = 0;
  Bytes MfgDefault;  // DefaultWidth bytes
  Bytes StdDefault;  // DefaultWidth bytes
  std::vector<ExtraDefault> Extras;  // at most 255
  UINT32 BlobOffset = 0;             // where the record lies in the control blob

  UINT32 Size() const;  // 64 + 2w + (w + 2) n
};

struct PageRecord {
  UINT16 PageClassIndex = 0;
  UINT16 FormId = 0;
  UINT16 TitleId = 0;
  UINT16 PageNumber = 0;
  UINT16 ParentPage = 0;
  UINT32 Flags = 0;
  std::vector<UINT32> ControlOffsets;  // blob offsets, display order
};

struct VariableRecord {
  EFI_GUID Guid{};
  std::u16string Name;  // at most 39 characters
  UINT32 Attributes = 0;
  UINT32 VarStoreId = 0;
  UINT32 Flags = 0;
  UINT16 Size = 0;
  // Build-time only (written as HiiHandle 0): the formset that claimed the record, 1-based
  // in input order; 0 while unclaimed.
  UINT32 ClaimedBy = 0;
};

struct PageClassRecord {
  EFI_GUID FormSetGuid{};
  UINT16 Class = 0;
  UINT16 SubClass = 0;
};

struct PackageLengthRecord {
  UINT32 Length = 0;  // 24-bit form package length
  UINT32 Crc32 = 0;   // CRC-32 of the form package
};

// A formset the section describes.
struct FormSetInfo {
  std::string Input;  // the package list it came from
  EFI_GUID Guid{};
  UINT16 TitleId = 0;
  UINT16 HelpId = 0;
  UINT32 PackageLength = 0;
  UINT32 PackageCrc32 = 0;
  UINT16 FirstPage = 0;
  UINT16 PageCount = 0;
};

struct SetupDataModel {
  EFI_GUID EngineFormSetGuid{};
  UINT16 TitleStringId = 0;
  UINT16 SubTitleStringId = 0;
  std::vector<PageRecord> Pages;          // index = page number; 0 is the root page
  std::vector<ControlRecord> Controls;    // in blob order; Controls[0] is the spacer
  std::vector<VariableRecord> Variables;  // index = variable index
  std::vector<PageClassRecord> PageClasses;  // 0 is the engine's own formset
  std::vector<PackageLengthRecord> PackageLengths;  // entry k-1 for page class k
  std::vector<SpecialControl> SpecialControls;
  std::vector<FormSetInfo> FormSets;

  // The control at a blob offset, or null.
  const ControlRecord *ControlAt(UINT32 BlobOffset) const;
};

// Builds the lists from the package lists, in input order. A package list without a form
// package, or whose formset is not a platform-setup formset (the driver-health formset
// included: it is parsed at run time), adds nothing and a note to Warnings. Malformed input
// (a package list, a form package or an opcode too short for its fields, unbalanced scopes)
// fails with a message naming the input and the offset. Warnings also report the parser's
// limits (more than 299 variables, a page with more than 0xFFFD controls).
bool Generate(const std::vector<PackageListInput> &Inputs, const Options &Opts, SetupDataModel *Model,
              std::vector<std::string> *Warnings, std::string *Error);

// The section's data: the 16-byte sub-type GUID, the header and the tables, in this order:
// screen title, page table (offset table, then the pages), control blob, variable table,
// package-length table, special-control table, page-class table; each table 8-byte aligned.
// Fails (empty result and a message) only when a table would not fit 32-bit offsets or a
// record's 16-bit field.
bool Serialize(const SetupDataModel &Model, Bytes *Section, std::string *Error);

// The CRC-32 of UEFI's CalculateCrc32 (IEEE 802.3, reflected, initial and final XOR ~0).
UINT32 Crc32(const UINT8 *Data, size_t Size);

}  // namespace setupdata

#endif  // TOOLS_SETUPDATA_SETUPDATAGEN_H
