// IFR writer: builds the opcode stream of an HII form package.
//
// Every emitter appends one opcode with its exact UEFI length; emitters of
// opcodes that open a scope set the scope bit and the caller closes the scope
// with End(). Misuse (an opcode longer than 127 bytes, an END without an open
// scope, Finish() with scopes still open) throws std::logic_error.
#ifndef TOOLS_HIIBUILD_IFRWRITER_H
#define TOOLS_HIIBUILD_IFRWRITER_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "efi/Ifr.h"

namespace hiibuild {

using Bytes = std::vector<uint8_t>;

// The question header shared by every question opcode. VarOffset is the byte
// offset in a buffer or EFI varstore, or the name string id for a name/value
// store.
struct QuestionHeader {
  EFI_STRING_ID   Prompt = 0;
  EFI_STRING_ID   Help = 0;
  EFI_QUESTION_ID QuestionId = 0;
  EFI_VARSTORE_ID VarStoreId = 0;
  UINT16          VarOffset = 0;
  UINT8           Flags = 0;
};

// A typed value of a ONE_OF_OPTION or DEFAULT (EFI_IFR_TYPE_* and its bytes).
struct IfrValue {
  UINT8 Type = EFI_IFR_TYPE_NUM_SIZE_8;
  Bytes Data;

  static IfrValue U8(UINT8 Value);
  static IfrValue U16(UINT16 Value);
  static IfrValue U32(UINT32 Value);
  static IfrValue U64(UINT64 Value);
  // A number of 1, 2, 4 or 8 bytes.
  static IfrValue Number(unsigned Width, UINT64 Value);
  static IfrValue Boolean(bool Value);
  static IfrValue Date(UINT16 Year, UINT8 Month, UINT8 Day);
  static IfrValue Time(UINT8 Hour, UINT8 Minute, UINT8 Second);
  static IfrValue String(EFI_STRING_ID Id);
  static IfrValue Ref(const EFI_HII_REF &Ref);
  static IfrValue Buffer(Bytes Data);
};

// Width in bytes of a ONE_OF or NUMERIC value by its flags (1, 2, 4 or 8).
unsigned NumericWidth(UINT8 Flags);

// Numeric size flag for a width of 1, 2, 4 or 8 bytes.
UINT8 NumericSizeFlag(unsigned Width);

// TRUE for the opcodes that consist of the header alone (VERSION, TRUE, AND, ...).
bool IsHeaderOnlyOpcode(UINT8 OpCode);

class IfrWriter {
 public:
  // --- Generic -------------------------------------------------------------
  // Appends an opcode with the given body (everything behind the header) and
  // returns its offset in the stream.
  size_t Emit(UINT8 OpCode, const void *Body, size_t BodySize, bool Scope);
  size_t Emit(UINT8 OpCode, const Bytes &Body, bool Scope) { return Emit(OpCode, Body.data(), Body.size(), Scope); }
  // Closes the innermost open scope.
  size_t End();
  // Appends raw bytes that are already IFR (a fragment of another writer).
  void Append(const Bytes &Ifr);

  size_t Offset() const { return Data_.size(); }
  int Depth() const { return static_cast<int>(Open_.size()); }
  const Bytes &Data() const { return Data_; }
  // The finished stream; throws when a scope is still open.
  Bytes Finish() const;

  // --- Form sets, forms and storage -----------------------------------------
  // Opens a FORM_SET; ClassGuids defaults to the platform setup class.
  size_t FormSet(const EFI_GUID &Guid, EFI_STRING_ID Title, EFI_STRING_ID Help,
                 const std::vector<EFI_GUID> &ClassGuids);
  size_t FormSet(const EFI_GUID &Guid, EFI_STRING_ID Title, EFI_STRING_ID Help);
  size_t Form(EFI_FORM_ID FormId, EFI_STRING_ID Title);  // opens
  size_t FormMap(EFI_FORM_ID FormId, const std::vector<std::pair<EFI_STRING_ID, EFI_GUID>> &Methods);  // opens
  size_t DefaultStore(EFI_STRING_ID Name, EFI_DEFAULT_ID DefaultId);
  size_t VarStore(const EFI_GUID &Guid, EFI_VARSTORE_ID VarStoreId, UINT16 Size, const std::string &Name);
  // The extended VARSTORE_EFI with Size and Name.
  size_t VarStoreEfi(EFI_VARSTORE_ID VarStoreId, const EFI_GUID &Guid, UINT32 Attributes, UINT16 Size,
                     const std::string &Name);
  size_t VarStoreNameValue(EFI_VARSTORE_ID VarStoreId, const EFI_GUID &Guid);
  size_t VarStoreDevice(EFI_STRING_ID DevicePath);

  // GUID opcodes: a plain one with data, and the class extension's own.
  size_t Guid(const EFI_GUID &Guid, const Bytes &Data = {}, bool Scope = false);
  size_t ClassGuid(UINT16 Class);
  size_t SubClassGuid(UINT16 SubClass);
  size_t Label(UINT16 Number);
  size_t Banner(EFI_STRING_ID Title, UINT16 LineNumber, UINT8 Alignment);
  size_t Timeout(UINT16 Seconds);

  // --- Statements -------------------------------------------------------------
  size_t Subtitle(EFI_STRING_ID Prompt, EFI_STRING_ID Help = 0, UINT8 Flags = 0, bool Scope = false);
  size_t Text(EFI_STRING_ID Prompt, EFI_STRING_ID Help = 0, EFI_STRING_ID TextTwo = 0, bool Scope = false);
  size_t Image(EFI_IMAGE_ID Id);
  size_t Animation(UINT16 Id);
  size_t Locked();
  size_t ModalTag();
  size_t ResetButton(EFI_STRING_ID Prompt, EFI_STRING_ID Help, EFI_DEFAULT_ID DefaultId, bool Scope = false);

  // --- Questions --------------------------------------------------------------
  // ONE_OF and ORDERED_LIST always open a scope (their options follow).
  size_t OneOf(const QuestionHeader &Q, UINT8 Flags, UINT64 Min = 0, UINT64 Max = 0, UINT64 Step = 0);
  size_t OneOfOption(EFI_STRING_ID Text, UINT8 Flags, const IfrValue &Value);
  size_t Numeric(const QuestionHeader &Q, UINT8 Flags, UINT64 Min, UINT64 Max, UINT64 Step, bool Scope = true);
  size_t CheckBox(const QuestionHeader &Q, UINT8 Flags, bool Scope = false);
  size_t Password(const QuestionHeader &Q, UINT16 MinSize, UINT16 MaxSize, bool Scope = false);
  size_t String(const QuestionHeader &Q, UINT8 MinSize, UINT8 MaxSize, UINT8 Flags = 0, bool Scope = false);
  size_t OrderedList(const QuestionHeader &Q, UINT8 MaxContainers, UINT8 Flags = 0);
  size_t Date(const QuestionHeader &Q, UINT8 Flags, bool Scope = false);
  size_t Time(const QuestionHeader &Q, UINT8 Flags, bool Scope = false);
  // ACTION with a configuration string (15 bytes), or without (13 bytes) when
  // QuestionConfig is 0 and Short is set.
  size_t Action(const QuestionHeader &Q, EFI_STRING_ID QuestionConfig = 0, bool Scope = false, bool Short = false);
  size_t Ref(const QuestionHeader &Q, EFI_FORM_ID FormId, bool Scope = false);
  size_t Ref2(const QuestionHeader &Q, EFI_FORM_ID FormId, EFI_QUESTION_ID TargetQuestion, bool Scope = false);
  size_t Ref3(const QuestionHeader &Q, EFI_FORM_ID FormId, EFI_QUESTION_ID TargetQuestion,
              const EFI_GUID &FormSet, bool Scope = false);
  size_t Ref4(const QuestionHeader &Q, EFI_FORM_ID FormId, EFI_QUESTION_ID TargetQuestion,
              const EFI_GUID &FormSet, EFI_STRING_ID DevicePath, bool Scope = false);
  size_t Ref5(const QuestionHeader &Q, bool Scope = false);

  // --- Parts of questions -----------------------------------------------------
  size_t Default(EFI_DEFAULT_ID DefaultId, const IfrValue &Value);
  // DEFAULT whose value a VALUE expression in its scope gives (opens).
  size_t DefaultExpression(EFI_DEFAULT_ID DefaultId, UINT8 Type);
  size_t Value();  // opens
  size_t Refresh(UINT8 IntervalSeconds);
  size_t RefreshId(const EFI_GUID &EventGroup);
  size_t Read();   // opens
  size_t Write();  // opens
  size_t Rule(UINT8 RuleId);  // opens
  size_t Security(const EFI_GUID &Permissions);

  // --- Conditions and checks (all open a scope) --------------------------------
  size_t SuppressIf();
  size_t GrayOutIf();
  size_t DisableIf();
  size_t InconsistentIf(EFI_STRING_ID Error);
  size_t NoSubmitIf(EFI_STRING_ID Error);
  size_t WarningIf(EFI_STRING_ID Warning, UINT8 TimeOut);

  // --- Expressions --------------------------------------------------------------
  size_t EqIdVal(EFI_QUESTION_ID QuestionId, UINT16 Value);
  size_t EqIdId(EFI_QUESTION_ID First, EFI_QUESTION_ID Second);
  size_t EqIdValList(EFI_QUESTION_ID QuestionId, const std::vector<UINT16> &Values);
  size_t QuestionRef1(EFI_QUESTION_ID QuestionId);
  size_t QuestionRef3();
  size_t QuestionRef3(EFI_STRING_ID DevicePath);
  size_t QuestionRef3(EFI_STRING_ID DevicePath, const EFI_GUID &FormSet);
  size_t RuleRef(UINT8 RuleId);
  size_t StringRef1(EFI_STRING_ID Id);
  size_t Uint8(UINT8 Value);
  size_t Uint16(UINT16 Value);
  size_t Uint32(UINT32 Value);
  size_t Uint64(UINT64 Value);
  size_t ToString(UINT8 Format);
  size_t Find(UINT8 Format);
  size_t Span(UINT8 Flags);
  size_t Get(EFI_VARSTORE_ID VarStoreId, UINT16 VarOffsetOrName, UINT8 VarStoreType);
  size_t Set(EFI_VARSTORE_ID VarStoreId, UINT16 VarOffsetOrName, UINT8 VarStoreType);
  size_t Match2(const EFI_GUID &SyntaxType);
  size_t Map();  // opens: pairs of match and result expressions follow
  // Any opcode that is only a header (TRUE, FALSE, ONE, ZERO, ONES, UNDEFINED,
  // AND, OR, NOT, THIS, the comparisons and arithmetic, ...).
  size_t Op(UINT8 OpCode);

 private:
  Bytes Data_;
  std::vector<size_t> Open_;  // offsets of the opcodes whose scope is open
};

}  // namespace hiibuild

#endif  // TOOLS_HIIBUILD_IFRWRITER_H
