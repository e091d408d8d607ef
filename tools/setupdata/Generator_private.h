// Layouts shared by the generator's files: the checked IFR view of one form package, the
// generator's work state and the per-formset parser.
#ifndef TOOLS_SETUPDATA_GENERATOR_PRIVATE_H
#define TOOLS_SETUPDATA_GENERATOR_PRIVATE_H

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "efi/Ifr.h"
#include "tools/setupdata/PackageReader.h"
#include "tools/setupdata/SetupDataGen.h"

namespace setupdata {

// Malformed input; caught at the API boundary and turned into the error message.
struct InputError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct IfrOp {
  size_t Offset = 0;
  UINT8 Code = 0;
  UINT8 Length = 0;
  bool Scope = false;
};

// One form package (header included). The constructor checks that the opcodes tile the
// package exactly (every length at least 2) and that scopes never close more than they
// open; after that every opcode boundary can be trusted, and field reads check the
// opcode's length with Need().
class FormPackage {
 public:
  FormPackage(const UINT8 *Data, size_t Length, const std::string &Name);

  size_t Length() const { return Length_; }
  const UINT8 *Data() const { return Data_; }
  const std::string &Name() const { return Name_; }
  bool IsOpcodeStart(size_t Offset) const;

  IfrOp At(size_t Offset) const;
  // Offset of the END that closes the scope of the opcode at Offset (which opens one).
  size_t ScopeEnd(size_t Offset) const;
  // Number of opcodes that start after After and before Before.
  size_t OpcodesBetween(size_t After, size_t Before) const;
  // Throws InputError unless the opcode is at least MinLength bytes long.
  void Need(const IfrOp &Op, size_t MinLength, const char *What) const;

  UINT8 U8(size_t Offset) const { return Data_[Offset]; }
  UINT16 U16(size_t Offset) const { return ReadU16(Data_ + Offset); }
  UINT32 U32(size_t Offset) const { return ReadU32(Data_ + Offset); }
  EFI_GUID Guid(size_t Offset) const { return ReadGuid(Data_ + Offset); }

  [[noreturn]] void Fail(size_t Offset, const std::string &Why) const;

 private:
  const UINT8 *Data_;
  size_t Length_;
  std::string Name_;
  std::vector<size_t> Starts_;           // opcode offsets in order
  std::map<size_t, size_t> ScopeEnds_;   // opener -> its END
};

// Strings of one package list in the language that names name/value questions.
using StringMap = std::map<UINT16, std::u16string>;

// The work lists, shared by all formsets.
struct GeneratorState {
  const Options *Opts = nullptr;
  SetupDataModel *Model = nullptr;
  std::vector<std::string> *Warnings = nullptr;
  UINT32 NextBlobOffset = 0;
  bool VariableLimitReported = false;

  // Appends the control at the next 8-byte-aligned blob offset and returns that offset.
  UINT32 AppendControl(ControlRecord Control);
  // AddPageId: the index of the page class {Guid, Class, SubClass}, appended when new with
  // the package length entry of the package it comes from.
  UINT16 AddPageClass(const EFI_GUID &Guid, UINT16 Class, UINT16 SubClass, const PackageLengthRecord &Package);
  UINT32 AppendVariable(const VariableRecord &Variable);
  UINT16 PageCount() const;
};

// FormIdMap entry: {form id, parent page, page number}.
struct FormIdEntry {
  UINT16 FormId = 0;
  UINT16 Parent = 0;
  UINT16 Page = 0;
};

struct VarStoreMapEntry {
  UINT16 VarStoreId = 0;
  UINT32 Index = 0;
};

// What ParseQuestion gathers from a question opcode and its scope.
struct QuestionInfo {
  UINT32 VariableIndex = 0;
  UINT32 Flags = 0;
  UINT16 DeviceStringId = 0;
  UINT16 Width = 0;
  Bytes Mfg = Bytes(8, 0);
  Bytes Std = Bytes(8, 0);
  std::vector<ExtraDefault> Extras;  // values as read, not yet cut to Width
  bool HasChecks = false;
  bool CheckboxMarker = false;
  int AccessLevel = -1;  // -1: none in the scope
};

// Parses one formset into the shared work lists.
class FormSetParser {
 public:
  FormSetParser(GeneratorState &State, const FormPackage &Package, const StringMap &Strings, UINT32 Handle);

  // False when the package holds no platform-setup formset (Why says what it holds).
  bool Parse(FormSetInfo *Info, std::string *Why);

 private:
  enum class Walk { Form, Checks };

  size_t BuildPage(const IfrOp &FormOp);
  size_t ParseFormOpcodes(size_t Start, size_t Limit, PageRecord *Page, Walk Mode);
  void BuildRecord(const IfrOp &Op, UINT16 Type, size_t Condition, bool Locked, UINT16 SequenceKey,
                   PageRecord *Page, Walk Mode);
  QuestionInfo ParseQuestion(const IfrOp &Op, size_t ConditionStart, bool StandardFormMap, Walk Mode);
  Bytes ReadIfrValue(UINT8 Type, const IfrOp &Owner, size_t ValueOffset, UINT16 *Width) const;
  UINT16 SuppressTestValue(size_t ConditionStart, size_t QuestionOffset) const;

  // Page numbering (FormIdMap).
  void BuildFormIdMap(const IfrOp &FormSetOp, UINT16 FirstPage);
  UINT16 LookupFormPage(UINT16 FormId) const;
  UINT16 ParentOfPage(UINT16 Page) const;

  // Varstores.
  void ParseVarstoreOpcode(const IfrOp &Op);
  UINT32 MapVarstoreIdToVariable(UINT16 VarStoreId, const IfrOp &Question);
  bool HasSetupVariable(const EFI_GUID &Guid) const;

  GeneratorState &State_;
  const FormPackage &Pkg_;
  const StringMap &Strings_;
  UINT32 Handle_;

  EFI_GUID FormSetGuid_{};
  UINT16 Class_ = 0;
  UINT16 SubClass_ = 0;
  size_t FormSetCondition_ = 0;  // 0: none open
  PackageLengthRecord PackageLength_;
  std::vector<FormIdEntry> FormIds_;
  std::vector<VarStoreMapEntry> VarStores_;
};

// Storage width of a question opcode (GetIfrValueWidth).
UINT16 IfrValueWidth(const FormPackage &Pkg, const IfrOp &Op);

// The direct rule of the variable cache: EFI varstores and the fixed direct indexes.
bool IsDirectVariable(UINT32 Index, const VariableRecord &Variable);

}  // namespace setupdata

#endif  // TOOLS_SETUPDATA_GENERATOR_PRIVATE_H
