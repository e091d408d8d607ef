// The formset walk: pages from FORM and FORM_MAP, controls from statements, questions and
// checks, with the defaults, flags and condition scopes the driver's form parser gives them.
#define SETUP_DATA_RECORDS_ONLY
#include <algorithm>
#include <cstring>

#include "efi/Guids.h"
#include "efi/Ifr.h"
#include "efi/IfrOpcodes.h"
#include "setup_model/SetupData.h"
#include "tools/setupdata/Generator_private.h"

namespace setupdata {

namespace {

const EFI_GUID kPlatformSetupClassGuid = gEfiHiiPlatformSetupFormsetGuid;
const EFI_GUID kDriverHealthClassGuid = gEfiHiiDriverHealthFormsetGuid;
const EFI_GUID kStandardFormGuid = gEfiHiiStandardFormGuid;
// GUID opcodes of the class extension carry the formset class and subclass.
const EFI_GUID kClassExtensionGuid = gEfiIfrTianoGuid;
const EFI_GUID kCheckboxMarkerGuid = gCheckboxMarkerGuid;

bool IsCondition(UINT8 Code) { return IfrOpcodeIs(Code, IFR_KIND_CONDITION); }
bool IsVarstore(UINT8 Code) { return IfrOpcodeIs(Code, IFR_KIND_VARSTORE); }
// Questions whose varstore id names their storage.
bool HasStorage(UINT8 Code) { return IfrOpcodeIs(Code, IFR_KIND_STORAGE); }

// Opcodes with a question header (RESET_BUTTON has a statement header and its default id
// where the question id would be).
bool HasQuestionHeader(UINT8 Code) { return HasStorage(Code) || Code == EFI_IFR_REF_OP; }

// The result decides whether an opcode gets a control record: ParseFormOpcodes builds one for
// values of 0 and up and steps over an opcode that yields -1.
int ControlTypeOf(UINT8 Code) {
  switch (Code) {
    case EFI_IFR_SUBTITLE_OP: return ControlTypeSubtitle;
    case EFI_IFR_TEXT_OP: return ControlTypeText;
    case EFI_IFR_ONE_OF_OP: return ControlTypeOneOf;
    case EFI_IFR_CHECKBOX_OP: return ControlTypeOneOf;  // classified once the record is built
    case EFI_IFR_NUMERIC_OP: return ControlTypeNumeric;
    case EFI_IFR_PASSWORD_OP: return ControlTypePassword;
    case EFI_IFR_ACTION_OP: return ControlTypeAction;
    case EFI_IFR_RESET_BUTTON_OP: return ControlTypeResetButton;
    case EFI_IFR_REF_OP: return ControlTypeRef;
    case EFI_IFR_NO_SUBMIT_IF_OP: return ControlTypeNoSubmitIf;
    case EFI_IFR_INCONSISTENT_IF_OP: return ControlTypeInconsistentIf;
    case EFI_IFR_RULE_OP: return ControlTypeRule;
    case EFI_IFR_DATE_OP: return ControlTypeDate;
    case EFI_IFR_TIME_OP: return ControlTypeTime;
    case EFI_IFR_STRING_OP: return ControlTypeString;
    case EFI_IFR_ORDERED_LIST_OP: return ControlTypeOrderedList;
    case EFI_IFR_LOCKED_OP: return ControlTypeLockedMarker;
    default: return -1;
  }
}

// Value bytes resized to Width (cut or zero-extended).
Bytes Fit(const Bytes &Value, size_t Width) {
  // IFR numbers are little-endian, so cutting keeps the low bytes and padding keeps the value: {5}
  // at width 4 becomes {5, 0, 0, 0}, and {5, 0, 0, 0} at width 1 becomes {5}.
  Bytes Out(Width, 0);
  std::copy_n(Value.begin(), std::min(Width, Value.size()), Out.begin());
  return Out;
}

// A default buffer takes a new value: at least 8 bytes, grown for wider values.
void StoreDefault(Bytes *Buffer, const Bytes &Value) { *Buffer = Fit(Value, std::max<size_t>(8, Value.size())); }

}  // namespace

// ---------------------------------------------------------------------------
// FormPackage

FormPackage::FormPackage(const UINT8 *Data, size_t Length, const std::string &Name)
    : Data_(Data), Length_(Length), Name_(Name) {
  // Checks the whole opcode stream once, so that later walks can step by opcode length without
  // bounds checks of their own. It records where each opcode starts and which END closes each
  // scope; Open holds the offsets of scopes still waiting for their END.
  std::vector<size_t> Open;
  // Opcodes begin after the 4-byte package header.
  size_t Offset = 4;
  while (Offset < Length_) {
    if (Length_ - Offset < 2) Fail(Offset, "opcode header runs past the package");
    // The second header byte packs two fields: the low 7 bits are the length, the top bit says
    // that the opcode opens a scope. 0x8E means 14 bytes with a scope.
    const UINT8 OpLength = Data_[Offset + 1] & 0x7F;
    const bool Scope = (Data_[Offset + 1] & 0x80) != 0;
    // The length covers the 2-byte header itself; a length of 0 would also keep this loop at the
    // same offset for ever.
    if (OpLength < 2) Fail(Offset, "opcode length below 2");
    if (OpLength > Length_ - Offset) Fail(Offset, "opcode runs past the package");
    // Offsets are appended in rising order, which the binary searches in IsOpcodeStart and
    // OpcodesBetween depend on.
    Starts_.push_back(Offset);
    if (Data_[Offset] == EFI_IFR_END_OP) {
      if (Scope) Fail(Offset, "END opens a scope");
      if (Open.empty()) Fail(Offset, "END without an open scope");
      ScopeEnds_[Open.back()] = Offset;
      Open.pop_back();
    } else if (Scope) {
      Open.push_back(Offset);
    }
    Offset += OpLength;
  }
  // Names the innermost scope left open, the last one pushed.
  if (!Open.empty()) Fail(Open.back(), "scope is never closed");
}

bool FormPackage::IsOpcodeStart(size_t Offset) const {
  return std::binary_search(Starts_.begin(), Starts_.end(), Offset);
}

// Every walk reads its opcodes through here, so a wrongly computed offset, or one at the end of
// the package, throws instead of decoding operand bytes as an opcode.
IfrOp FormPackage::At(size_t Offset) const {
  if (!IsOpcodeStart(Offset)) Fail(Offset, "no opcode starts here");
  IfrOp Op;
  Op.Offset = Offset;
  Op.Code = Data_[Offset];
  Op.Length = Data_[Offset + 1] & 0x7F;
  Op.Scope = (Data_[Offset + 1] & 0x80) != 0;
  return Op;
}

// Gives the offset of the END itself, not the one after it, so a caller that jumps there still
// processes the END.
size_t FormPackage::ScopeEnd(size_t Offset) const {
  const auto Found = ScopeEnds_.find(Offset);
  if (Found == ScopeEnds_.end()) Fail(Offset, "opcode opens no scope");
  return Found->second;
}

// Both bounds are exclusive. With opcodes at 4, 28, 34 and 40, the count between 28 and 40 is 1.
// ENDs of nested scopes count as opcodes too.
size_t FormPackage::OpcodesBetween(size_t After, size_t Before) const {
  const auto First = std::upper_bound(Starts_.begin(), Starts_.end(), After);
  const auto Last = std::lower_bound(Starts_.begin(), Starts_.end(), Before);
  return Last > First ? static_cast<size_t>(Last - First) : 0;
}

// The constructor proves only that an opcode lies inside the package, not that it is long enough
// for its type. Call this before reading fixed fields, or the read runs into the next opcode.
void FormPackage::Need(const IfrOp &Op, size_t MinLength, const char *What) const {
  if (Op.Length < MinLength)
    Fail(Op.Offset, std::string(What) + " is " + std::to_string(Op.Length) + " bytes, needs " +
                        std::to_string(MinLength));
}

void FormPackage::Fail(size_t Offset, const std::string &Why) const {
  throw InputError(Name_ + ": form package offset " + std::to_string(Offset) + ": " + Why);
}

UINT16 IfrValueWidth(const FormPackage &Pkg, const IfrOp &Op) {
  switch (Op.Code) {
    case EFI_IFR_ONE_OF_OP:
    case EFI_IFR_NUMERIC_OP:
      // The low bits of the flags byte hold the size as a power of two: 0x12 gives 2, hence 4
      // bytes.
      return Op.Length > 13 ? static_cast<UINT16>(1U << (Pkg.U8(Op.Offset + 13) & EFI_IFR_NUMERIC_SIZE)) : 0;
    case EFI_IFR_CHECKBOX_OP:
      return 1;
    case EFI_IFR_PASSWORD_OP:
      // The stored limit counts 16-bit characters, hence the doubling: at most 20 characters take
      // 40 bytes. The string case below does the same with a one-byte limit.
      return Op.Length >= 17 ? static_cast<UINT16>(2 * Pkg.U16(Op.Offset + 15)) : 0;
    case EFI_IFR_STRING_OP:
      return Op.Length >= 15 ? static_cast<UINT16>(2 * Pkg.U8(Op.Offset + 14)) : 0;
    case EFI_IFR_DATE_OP:
      return 4;
    case EFI_IFR_TIME_OP:
      return 3;
    default:
      return 0;
  }
}

// ---------------------------------------------------------------------------
// FormSetParser

FormSetParser::FormSetParser(GeneratorState &State, const FormPackage &Package, const StringMap &Strings,
                             UINT32 Handle)
    : State_(State), Pkg_(Package), Strings_(Strings), Handle_(Handle) {}

// Returns false with a reason for a formset that is to be left out, and throws InputError through
// Fail for a malformed one. An accepted formset is walked twice: BuildFormIdMap numbers its forms,
// then the loop below handles formset-level opcodes and hands each form to BuildPage, which adds
// pages and controls to State_.
bool FormSetParser::Parse(FormSetInfo *Info, std::string *Why) {
  if (Pkg_.Length() <= 4) {
    *Why = "the form package is empty";
    return false;
  }
  const IfrOp FormSet = Pkg_.At(4);
  if (FormSet.Code != EFI_IFR_FORM_SET_OP) {
    *Why = "the form package does not start with a FORM_SET";
    return false;
  }
  Pkg_.Need(FormSet, sizeof(EFI_IFR_FORM_SET), "FORM_SET");
  FormSetGuid_ = Pkg_.Guid(FormSet.Offset + 2);
  const UINT8 ClassGuids = Pkg_.U8(FormSet.Offset + 22) & EFI_IFR_FORM_SET_CLASS_GUID_COUNT_MASK;
  // The flags may promise a class GUID that the opcode is too short to hold, so both are tested
  // before the read below. The first class GUID alone decides whether the formset is accepted.
  if (ClassGuids == 0 || FormSet.Length < sizeof(EFI_IFR_FORM_SET) + sizeof(EFI_GUID)) {
    *Why = "formset " + FormatGuid(FormSetGuid_) + " lists no class GUID";
    return false;
  }
  const EFI_GUID Class = Pkg_.Guid(FormSet.Offset + sizeof(EFI_IFR_FORM_SET));
  if (SameGuid(Class, kDriverHealthClassGuid)) {
    *Why = "formset " + FormatGuid(FormSetGuid_) + " is a driver-health formset (parsed at run time)";
    return false;
  }
  if (!SameGuid(Class, kPlatformSetupClassGuid)) {
    *Why = "formset " + FormatGuid(FormSetGuid_) + " has class GUID " + FormatGuid(Class) +
           ", not platform setup";
    return false;
  }
  // The walk below ends when the formset's own scope closes, so it cannot start without one.
  if (!FormSet.Scope) Pkg_.Fail(FormSet.Offset, "FORM_SET opens no scope");

  PackageLength_.Length = static_cast<UINT32>(Pkg_.Length());
  // The checksum covers the whole package, its 4-byte header included.
  PackageLength_.Crc32 = Crc32(Pkg_.Data(), Pkg_.Length());
  Info->Guid = FormSetGuid_;
  Info->TitleId = Pkg_.U16(FormSet.Offset + 18);
  Info->HelpId = Pkg_.U16(FormSet.Offset + 20);
  Info->PackageLength = PackageLength_.Length;
  Info->PackageCrc32 = PackageLength_.Crc32;
  // Page numbers run on across formsets; PageCount below is the growth since this point.
  Info->FirstPage = State_.PageCount();

  // Done before the walk reaches the formset's own varstore opcodes, so that the variable already
  // exists when they are parsed.
  if (!HasSetupVariable(FormSetGuid_)) {
    VariableRecord Setup;
    Setup.Guid = FormSetGuid_;
    Setup.Name = u"Setup";
    Setup.Attributes = 7;
    State_.AppendVariable(Setup);
  }
  // Has to come before any page is built: a REF may name a form that appears later, and BuildPage
  // asks for its page's parent at once.
  BuildFormIdMap(FormSet, State_.PageCount());

  std::vector<size_t> Open = {FormSet.Offset};
  size_t Offset = FormSet.Offset + FormSet.Length;
  while (!Open.empty()) {
    const IfrOp Op = Pkg_.At(Offset);
    switch (Op.Code) {
      case EFI_IFR_FORM_OP:
      case EFI_IFR_FORM_MAP_OP:
        // BuildPage consumes the form up to and including its END, so the form never enters Open,
        // and the continue skips the length step below.
        Offset += BuildPage(Op);
        continue;
      case EFI_IFR_SUPPRESS_IF_OP:
      case EFI_IFR_GRAY_OUT_IF_OP:
      case EFI_IFR_DISABLE_IF_OP:
        // Keeps the outermost condition: one nested inside it leaves the recorded offset alone.
        // Offset 0 can mean "none" because opcodes start at 4.
        if (Op.Scope && FormSetCondition_ == 0) FormSetCondition_ = Op.Offset;
        break;
      case EFI_IFR_VARSTORE_OP:
      case EFI_IFR_VARSTORE_NAME_VALUE_OP:
      case EFI_IFR_VARSTORE_EFI_OP:
        ParseVarstoreOpcode(Op);
        break;
      case EFI_IFR_GUID_OP:
        if (Op.Length >= sizeof(EFI_IFR_GUID_CLASS) && SameGuid(Pkg_.Guid(Op.Offset + 2), kClassExtensionGuid)) {
          const UINT8 Extension = Pkg_.U8(Op.Offset + 18);
          // Class and subclass are read when a page is built, so they apply to the forms that
          // follow this opcode, not to earlier ones.
          if (Extension == EFI_IFR_EXTEND_OP_CLASS) Class_ = Pkg_.U16(Op.Offset + 19);
          if (Extension == EFI_IFR_EXTEND_OP_SUBCLASS) SubClass_ = Pkg_.U16(Op.Offset + 19);
        }
        break;
      case EFI_IFR_END_OP:
        // The formset condition ends with its own scope, not with a nested one's.
        if (Open.back() == FormSetCondition_) FormSetCondition_ = 0;
        Open.pop_back();
        break;
      default:
        break;
    }
    // The constructor rejects an END with the scope bit, so an END that has just popped an entry
    // never pushes one here.
    if (Op.Scope) Open.push_back(Op.Offset);
    Offset += Op.Length;
  }
  Info->PageCount = static_cast<UINT16>(State_.PageCount() - Info->FirstPage);
  return true;
}

// Returns the bytes used by the form opcode and everything up to its END, which Parse adds to its
// offset. The finished page is appended last, after its controls are known.
size_t FormSetParser::BuildPage(const IfrOp &FormOp) {
  PageRecord Page;
  if (FormOp.Code == EFI_IFR_FORM_OP) {
    Pkg_.Need(FormOp, sizeof(EFI_IFR_FORM), "FORM");
    Page.FormId = Pkg_.U16(FormOp.Offset + 2);
    Page.TitleId = Pkg_.U16(FormOp.Offset + 4);
  } else {
    Pkg_.Need(FormOp, sizeof(EFI_IFR_FORM_MAP) + sizeof(EFI_IFR_FORM_MAP_METHOD), "FORM_MAP");
    Page.FormId = Pkg_.U16(FormOp.Offset + 2);
    // Each method is a 2-byte title id and a 16-byte GUID after the 4-byte fixed part: a 40-byte
    // opcode holds (40 - 4) / 18 = 2 methods.
    const size_t Methods = (FormOp.Length - sizeof(EFI_IFR_FORM_MAP)) / sizeof(EFI_IFR_FORM_MAP_METHOD);
    // Without a standard-form method the first method's title is used; the Need above guarantees
    // that there is one.
    size_t TitleAt = FormOp.Offset + 4;
    for (size_t Index = 0; Index < Methods; Index++) {
      const size_t Method = FormOp.Offset + 4 + Index * sizeof(EFI_IFR_FORM_MAP_METHOD);
      if (SameGuid(Pkg_.Guid(Method + 2), kStandardFormGuid)) {
        TitleAt = Method;
        // ParseQuestion gets this flag and marks questions that contain MAP, READ or WRITE
        // expressions.
        Page.Flags |= PAGE_FLAG_STANDARD_FORM_MAP;
        break;
      }
    }
    Page.TitleId = Pkg_.U16(TitleAt);
  }
  if (!FormOp.Scope) Pkg_.Fail(FormOp.Offset, "form opens no scope");
  // Checked before the number is assigned, since a larger count would wrap and give two pages the
  // same number.
  if (State_.PageCount() == 0xFFFF) Pkg_.Fail(FormOp.Offset, "more pages than 16-bit page numbers hold");

  Page.PageNumber = State_.PageCount();
  Page.PageClassIndex = State_.AddPageClass(FormSetGuid_, Class_, SubClass_, PackageLength_);
  Page.ParentPage = ParentOfPage(Page.PageNumber);
  // The package length is just an outer limit: a form walk returns at the form's own END.
  const size_t Consumed = ParseFormOpcodes(FormOp.Offset + FormOp.Length, Pkg_.Length(), &Page, Walk::Form);
  if (Page.ControlOffsets.size() > 0xFFFD)
    State_.Warnings->push_back(Pkg_.Name() + ": form " + std::to_string(Page.FormId) + " has " +
                               std::to_string(Page.ControlOffsets.size()) +
                               " controls; the driver reports \"Reached DUX Maximum supported Controls\"");
  State_.Model->Pages.push_back(std::move(Page));
  return FormOp.Length + Consumed;
}

// Walks opcodes from Start and returns the bytes covered. In Form mode it records every statement
// of a form and stops at the form's END. In Checks mode BuildRecord calls it again over one
// question's scope, up to that question's END, to record the checks there.
size_t FormSetParser::ParseFormOpcodes(size_t Start, size_t Limit, PageRecord *Page, Walk Mode) {
  // Offset of the outermost condition open in this walk, 0 when there is none. Nested conditions
  // only raise the depth, so a control refers to the outermost one.
  size_t ConditionStart = 0;
  unsigned ConditionDepth = 0;
  bool Locked = false;
  UINT32 SequenceKey = 0;
  // Open scopes of this walk; a form walk starts inside its FORM.
  std::vector<UINT8> Open;
  if (Mode == Walk::Form) Open.push_back(EFI_IFR_FORM_OP);

  size_t Offset = Start;
  while (Offset < Limit) {
    const IfrOp Op = Pkg_.At(Offset);
    if (Op.Code == EFI_IFR_END_OP) {
      // Checks mode stops short of the question's own END, so an END found with nothing open does
      // not belong to this walk.
      if (Open.empty()) Pkg_.Fail(Offset, "END closes a scope opened outside the walk");
      const UINT8 Closed = Open.back();
      Open.pop_back();
      // The offset is forgotten only when the last open condition closes; closing an inner one
      // leaves the outer in force.
      if (IsCondition(Closed) && ConditionDepth > 0 && --ConditionDepth == 0) ConditionStart = 0;
      Offset += Op.Length;
      if (Mode == Walk::Form && Open.empty()) return Offset - Start;  // the form's own END
      continue;
    }
    if (Op.Scope) Open.push_back(Op.Code);

    // A condition around the whole form takes precedence over conditions inside it. A Checks walk
    // ignores it and starts with no condition.
    const size_t FormSetCondition = (Mode == Walk::Form) ? FormSetCondition_ : 0;
    if (IsCondition(Op.Code) && Op.Scope) {
      if (ConditionDepth == 0) ConditionStart = FormSetCondition ? FormSetCondition : Op.Offset;
      ConditionDepth++;
    }
    if (Op.Code == EFI_IFR_MODAL_TAG_OP && Mode == Walk::Form) Page->Flags |= PAGE_FLAG_MODAL;
    if (IsVarstore(Op.Code)) ParseVarstoreOpcode(Op);

    int Type = ControlTypeOf(Op.Code);
    // The second walk over a question's scope makes only its check records.
    if (Mode == Walk::Checks && Type != ControlTypeInconsistentIf && Type != ControlTypeNoSubmitIf) Type = -1;
    if (Type >= 0) {
      // A RULE refers to its own opcode instead of a surrounding condition.
      const size_t Condition =
          (Op.Code == EFI_IFR_RULE_OP) ? Op.Offset : (FormSetCondition ? FormSetCondition : ConditionStart);
      BuildRecord(Op, static_cast<UINT16>(Type), Condition, Locked, static_cast<UINT16>(SequenceKey), Page, Mode);
      // Set after the record is built, so the LOCKED opcode's own record is unaffected while the
      // later controls of this walk become read-only.
      if (Op.Code == EFI_IFR_LOCKED_OP) Locked = true;
      if (Op.Scope) {
        const size_t End = Pkg_.ScopeEnd(Op.Offset);
        const bool EmptyScope = End == Op.Offset + Op.Length;
        // A SUBTITLE with content is entered, so the statements in it get records of their own.
        // Other scopes were already read by ParseQuestion, and entering them would treat their
        // parts as statements of the form.
        if (Op.Code != EFI_IFR_SUBTITLE_OP || EmptyScope) {
          // Skip to the scope's END (which the next round pops); each opcode skipped and the
          // END's detection count in the sequence key.
          SequenceKey += static_cast<UINT32>(Pkg_.OpcodesBetween(Op.Offset, End)) + 1;
          Offset = End;
          continue;
        }
      }
    }
    Offset += Op.Length;
  }
  if (Mode == Walk::Form) Pkg_.Fail(Start, "form is not closed");
  return Offset - Start;
}

// Turns one opcode into a control record: fixed fields first, then what ParseQuestion gathers from
// the scope, then the access level. The record is appended to State_ and its offset to the page,
// followed by records for checks inside the question.
void FormSetParser::BuildRecord(const IfrOp &Op, UINT16 Type, size_t Condition, bool Locked, UINT16 SequenceKey,
                                PageRecord *Page, Walk Mode) {
  // Covers the fixed-offset reads here and in ParseQuestion, which do not test the length again.
  Pkg_.Need(Op, IfrOpcodeMinLength(Op.Code), "record opcode");
  ControlRecord Control;
  Control.Type = Type;
  Control.Page = Page->PageNumber;
  Control.Flags = CONTROL_FLAG_PARSED | (Locked ? CONTROL_FLAG_READ_ONLY : 0);
  Control.SequenceKey = SequenceKey;
  const bool IsCheck = Type == ControlTypeInconsistentIf || Type == ControlTypeNoSubmitIf;
  Control.Opcode = IsCheck ? 0 : Op.Offset;
  Control.ConditionScope = Condition;

  const UINT8 Code = Op.Code;
  // Statement and question headers share a layout: prompt id at 2, help id at 4 and, for
  // questions, the question id at 6. A SUBTITLE is read for its prompt alone.
  if (Code == EFI_IFR_SUBTITLE_OP || Code == EFI_IFR_TEXT_OP || HasQuestionHeader(Code) ||
      Code == EFI_IFR_RESET_BUTTON_OP)
    Control.PromptId = Pkg_.U16(Op.Offset + 2);
  if (Code == EFI_IFR_TEXT_OP || HasQuestionHeader(Code) || Code == EFI_IFR_RESET_BUTTON_OP)
    Control.HelpId = Pkg_.U16(Op.Offset + 4);
  if (HasQuestionHeader(Code) || Code == EFI_IFR_RESET_BUTTON_OP) Control.QuestionId = Pkg_.U16(Op.Offset + 6);
  if (Code == EFI_IFR_RULE_OP) Control.QuestionId = Pkg_.U8(Op.Offset + 2);
  if (Code == EFI_IFR_REF_OP) {
    // A REF5 (13 bytes) names no form: its target comes from its value at run time.
    Control.DestinationPage = Op.Length >= sizeof(EFI_IFR_REF) ? LookupFormPage(Pkg_.U16(Op.Offset + 13)) : 0;
    // The target question id fills bytes 15 and 16, so at least 17 bytes are needed; a shorter REF
    // leaves the field at its initial value.
    if (Op.Length > 16) Control.TargetQuestionId = Pkg_.U16(Op.Offset + 15);
  }

  QuestionInfo Question = ParseQuestion(Op, Condition, (Page->Flags & PAGE_FLAG_STANDARD_FORM_MAP) != 0, Mode);
  Control.VariableIndex = Question.VariableIndex;
  Control.Flags |= Question.Flags;
  Control.DeviceStringId = Question.DeviceStringId;
  const UINT16 Width = Question.Width;
  Control.DefaultWidth = Width;
  // The width is final only after the whole scope was read, so the 8-byte or wider buffers are cut
  // here: a default of 3 at width 2 is stored as {3, 0}.
  Control.MfgDefault = Fit(Question.Mfg, Width);
  Control.StdDefault = Fit(Question.Std, Width);
  if (Question.Extras.size() > 0xFF) {
    State_.Warnings->push_back(Pkg_.Name() + ": question at offset " + std::to_string(Op.Offset) + " has " +
                               std::to_string(Question.Extras.size()) + " DEFAULTs; the record keeps 255");
    Question.Extras.resize(0xFF);
  }
  const bool StoredWidth = Width == 1 || Width == 2 || Width == 4 || Width == 8;
  for (const ExtraDefault &Extra : Question.Extras) {
    ExtraDefault Entry;
    if (StoredWidth) {
      Entry.DefaultId = Extra.DefaultId;
      Entry.Value = Fit(Extra.Value, Width);
    } else {
      Entry.Value.assign(Width, 0);  // other widths keep their extra entries zero
    }
    Control.Extras.push_back(std::move(Entry));
  }
  // Replaces the provisional one-of type, because the marker that separates the two kinds of
  // checkbox is found only while reading the scope.
  if (Code == EFI_IFR_CHECKBOX_OP)
    Control.Type = Question.CheckboxMarker ? ControlTypeMarkedCheckbox : ControlTypeCheckbox;

  int Level = Question.AccessLevel;
  // An access level given in the form, even 0, wins over the option list. The loop has no early
  // exit, so the last matching rule counts.
  if (Level < 0 && HasQuestionHeader(Code)) {
    for (const AccessLevel &Rule : State_.Opts->AccessLevels)
      if (SameGuid(Rule.FormSetGuid, FormSetGuid_) && Rule.QuestionId == Control.QuestionId) Level = Rule.Level;
  }
  // Levels 0 to 3 fit in two bits; a larger one would spill into the neighbouring flag bits when
  // shifted.
  if (Level > 3) Pkg_.Fail(Op.Offset, "access level above 3");
  if (Level > 0) Control.Flags |= static_cast<UINT32>(Level) << CONTROL_FLAG_ACCESS_SHIFT;

  // The question's record goes in before those of its checks, so the page lists them in that
  // order.
  Page->ControlOffsets.push_back(State_.AppendControl(std::move(Control)));
  if (Question.HasChecks && Op.Scope)
    ParseFormOpcodes(Op.Offset + Op.Length, Pkg_.ScopeEnd(Op.Offset), Page, Walk::Checks);
}

// Collects storage, flags, width, defaults and refresh rate of one statement. Later opcodes in the
// scope can override earlier ones, so the result depends on their order.
QuestionInfo FormSetParser::ParseQuestion(const IfrOp &Op, size_t Condition, bool StandardFormMap, Walk Mode) {
  QuestionInfo Q;
  const UINT8 Code = Op.Code;
  // Size that the opcode itself declares, 0 if it has none. It does not set the width directly: it
  // takes effect when a DEFAULT is read below.
  UINT16 Natural = 0;
  if (Code == EFI_IFR_ONE_OF_OP || Code == EFI_IFR_NUMERIC_OP)
    Natural = static_cast<UINT16>(1U << (Pkg_.U8(Op.Offset + 13) & 0x0F));
  if (Code == EFI_IFR_CHECKBOX_OP) Natural = 1;
  if (Code == EFI_IFR_ORDERED_LIST_OP) Natural = Pkg_.U8(Op.Offset + 13);

  // A REF has a question header but no storage, so its variable index keeps the initial value.
  if (HasStorage(Code)) Q.VariableIndex = MapVarstoreIdToVariable(Pkg_.U16(Op.Offset + 8), Op);
  if (HasQuestionHeader(Code)) {
    const UINT8 Flags = Pkg_.U8(Op.Offset + 12);
    if (Flags & EFI_IFR_FLAG_READ_ONLY) Q.Flags |= CONTROL_FLAG_READ_ONLY;
    if (Flags & EFI_IFR_FLAG_CALLBACK) Q.Flags |= CONTROL_FLAG_INTERACTIVE;
    if (Flags & EFI_IFR_FLAG_RESET_REQUIRED) Q.Flags |= CONTROL_FLAG_RESET_REQUIRED;
  }
  if (Code == EFI_IFR_CHECKBOX_OP) {
    const UINT8 Flags = Pkg_.U8(Op.Offset + 13);
    if (Flags & EFI_IFR_CHECKBOX_DEFAULT) StoreDefault(&Q.Std, Bytes{1}), Q.Width = 1;
    if (Flags & EFI_IFR_CHECKBOX_DEFAULT_MFG) StoreDefault(&Q.Mfg, Bytes{1}), Q.Width = 1;
  }
  UINT32 Refresh = 0;
  if ((Code == EFI_IFR_DATE_OP || Code == EFI_IFR_TIME_OP) &&
      (Pkg_.U8(Op.Offset + 13) & EFI_QF_DATE_STORAGE) == QF_DATE_STORAGE_TIME)
    Refresh = 5;
  // The zero test comes first because offset 0 means no condition, not an opcode to look at.
  if (Code == EFI_IFR_ACTION_OP && Condition != 0 && Pkg_.U8(Condition) == EFI_IFR_SUPPRESS_IF_OP &&
      SuppressTestValue(Condition, Op.Offset) == 11)
    Refresh = 1;

  // A SUBTITLE's scope holds statements of their own, not parts of the subtitle.
  if (Op.Scope && Code != EFI_IFR_SUBTITLE_OP) {
    const size_t End = Pkg_.ScopeEnd(Op.Offset);
    // A flat pass over the scope: parts nested deeper, such as those inside conditions, are
    // visited as well.
    for (size_t Offset = Op.Offset + Op.Length; Offset < End;) {
      const IfrOp Part = Pkg_.At(Offset);
      switch (Part.Code) {
        case EFI_IFR_ONE_OF_OPTION_OP: {
          Pkg_.Need(Part, EFI_IFR_ONE_OF_OPTION_FIXED_SIZE, "ONE_OF_OPTION");
          const UINT8 Flags = Pkg_.U8(Offset + 4);
          if (Flags & (EFI_IFR_OPTION_DEFAULT | EFI_IFR_OPTION_DEFAULT_MFG)) {
            // Also sets the width to that of the option's value type. If several options carry the
            // same default flag, the last one stays.
            const Bytes Value = ReadIfrValue(Pkg_.U8(Offset + 5), Part, Offset + 6, &Q.Width);
            if (Flags & EFI_IFR_OPTION_DEFAULT) StoreDefault(&Q.Std, Value);
            if (Flags & EFI_IFR_OPTION_DEFAULT_MFG) StoreDefault(&Q.Mfg, Value);
          }
          break;
        }
        case EFI_IFR_DEFAULT_OP: {
          Pkg_.Need(Part, EFI_IFR_DEFAULT_FIXED_SIZE, "DEFAULT");
          const UINT16 DefaultId = Pkg_.U16(Offset + 2);
          const UINT8 Type = Pkg_.U8(Offset + 4);
          // ReadIfrValue keeps the caller's width for BUFFER and REF values, so it must be set
          // before that call.
          if (Type == EFI_IFR_TYPE_BUFFER) Q.Width = static_cast<UINT16>(Part.Length - EFI_IFR_DEFAULT_FIXED_SIZE);
          if (Type == EFI_IFR_TYPE_REF) Q.Width = sizeof(EFI_HII_REF);
          Bytes Value;
          // A DEFAULT with a scope is given by the expression there (as the driver's parser).
          if (Part.Scope && Type != EFI_IFR_TYPE_OTHER) {
            Q.Flags |= CONTROL_FLAG_DEFAULT_EXPRESSION;
            Value.assign(Q.Width, 0);
          } else {
            Value = ReadIfrValue(Type, Part, Offset + EFI_IFR_DEFAULT_FIXED_SIZE, &Q.Width);
            // Default id 0x0020, not the UEFI manufacturing class 0x0001, is the
            // manufacturing default here.
            if (DefaultId == EFI_HII_DEFAULT_CLASS_STANDARD) StoreDefault(&Q.Std, Value);
            if (DefaultId == 0x0020) StoreDefault(&Q.Mfg, Value);
          }
          // All DEFAULTs are listed here in order, including those that also set the standard or
          // manufacturing default.
          Q.Extras.push_back({DefaultId, Value});
          // Width 0 after type OTHER means that ReadIfrValue found no constant. Otherwise the
          // question's own size replaces that of the DEFAULT's type: a one-byte numeric with a
          // 32-bit DEFAULT goes from width 4 back to 1, and BuildRecord cuts the value to match.
          if (Type == EFI_IFR_TYPE_OTHER && Q.Width == 0)
            Q.Flags |= CONTROL_FLAG_DEFAULT_EXPRESSION;
          else if (Natural != 0)
            Q.Width = Natural;
          break;
        }
        case EFI_IFR_LOCKED_OP:
          // Locks this question alone; a LOCKED at form level is handled in ParseFormOpcodes and
          // affects the controls after it.
          Q.Flags |= CONTROL_FLAG_READ_ONLY;
          break;
        case EFI_IFR_REFRESH_OP:
          Pkg_.Need(Part, sizeof(EFI_IFR_REFRESH), "REFRESH");
          // The record counts in fifths of the opcode's interval: 1 becomes 5. The cap keeps the
          // result within 8 bits: 51 gives 255, and 52 would give 260 but is held at 255.
          Refresh = std::min<UINT32>(Pkg_.U8(Offset + 2) * 5U, 255);
          break;
        case EFI_IFR_REFRESH_ID_OP:
          Pkg_.Need(Part, sizeof(EFI_IFR_REFRESH_ID), "REFRESH_ID");
          Q.Flags |= CONTROL_FLAG_REFRESH_ID;
          break;
        case EFI_IFR_VARSTORE_DEVICE_OP:
          Pkg_.Need(Part, sizeof(EFI_IFR_VARSTORE_DEVICE), "VARSTORE_DEVICE");
          Q.DeviceStringId = Pkg_.U16(Offset + 2);
          break;
        case EFI_IFR_MAP_OP:
        case EFI_IFR_READ_OP:
        case EFI_IFR_WRITE_OP:
          if (StandardFormMap) Q.Flags |= CONTROL_FLAG_FORM_MAP_EXPRESSION;
          break;
        case EFI_IFR_GUID_OP: {
          Pkg_.Need(Part, sizeof(EFI_IFR_GUID), "GUID");
          const EFI_GUID Guid = Pkg_.Guid(Offset + 2);
          if (SameGuid(Guid, kCheckboxMarkerGuid)) Q.CheckboxMarker = true;
          if (SameGuid(Guid, kAccessLevelGuid)) {
            Pkg_.Need(Part, sizeof(EFI_IFR_GUID) + 1, "access-level GUID opcode");
            Q.AccessLevel = Pkg_.U8(Offset + sizeof(EFI_IFR_GUID));
          }
          break;
        }
        case EFI_IFR_INCONSISTENT_IF_OP:
        case EFI_IFR_NO_SUBMIT_IF_OP:
          // Set in Form mode only, so the Checks walk that it triggers cannot trigger another one.
          if (Mode == Walk::Form) Q.HasChecks = true;
          break;
        default:
          break;
      }
      Offset += Part.Length;
    }
  }
  Q.Flags |= Refresh << CONTROL_FLAG_REFRESH_SHIFT;
  return Q;
}

// Returns the value bytes and sets *Width to the width of the value's type. For BUFFER and REF,
// *Width is an input too and must be set by the caller.
Bytes FormSetParser::ReadIfrValue(UINT8 Type, const IfrOp &Owner, size_t ValueOffset, UINT16 *Width) const {
  UINT16 ValueWidth = 0;
  size_t From = ValueOffset;
  // Bytes left in the owning opcode. A value cut short is padded with zeros instead of taking
  // bytes from the next opcode: one remaining byte 7 read as a 32-bit number gives {7, 0, 0, 0}.
  size_t Available = Owner.Offset + Owner.Length > ValueOffset ? Owner.Offset + Owner.Length - ValueOffset : 0;
  switch (Type) {
    case EFI_IFR_TYPE_NUM_SIZE_8: case EFI_IFR_TYPE_BOOLEAN: ValueWidth = 1; break;
    case EFI_IFR_TYPE_NUM_SIZE_16: case EFI_IFR_TYPE_STRING: ValueWidth = 2; break;
    case EFI_IFR_TYPE_NUM_SIZE_32: case EFI_IFR_TYPE_DATE: ValueWidth = 4; break;
    case EFI_IFR_TYPE_NUM_SIZE_64: ValueWidth = 8; break;
    case EFI_IFR_TYPE_TIME: ValueWidth = 3; break;
    case EFI_IFR_TYPE_BUFFER: case EFI_IFR_TYPE_REF: ValueWidth = *Width; break;
    case EFI_IFR_TYPE_OTHER: {
      // A constant VALUE expression in the DEFAULT's scope gives the value.
      Available = 0;
      // Accepts a VALUE scope that begins with a UINT8 to UINT64 constant. Anything else leaves
      // the width at 0, which ParseQuestion takes as a default to be evaluated later.
      if (Owner.Scope) {
        const IfrOp Value = Pkg_.At(Owner.Offset + Owner.Length);
        if (Value.Code == EFI_IFR_VALUE_OP && Value.Scope) {
          const IfrOp Constant = Pkg_.At(Value.Offset + Value.Length);
          const UINT16 Widths[] = {1, 2, 4, 8};
          if (Constant.Code >= EFI_IFR_UINT8_OP && Constant.Code <= EFI_IFR_UINT64_OP) {
            // The four constant opcodes have consecutive codes, so UINT16 has index 1 and is 2
            // bytes wide.
            const UINT16 ConstantWidth = Widths[Constant.Code - EFI_IFR_UINT8_OP];
            Pkg_.Need(Constant, 2U + ConstantWidth, "constant");
            ValueWidth = ConstantWidth;
            From = Constant.Offset + 2;
            Available = ConstantWidth;
          }
        }
      }
      break;
    }
    default:
      *Width = 0;
      // An unknown type reports width 0 but still returns one zero byte.
      return Bytes(1, 0);
  }
  *Width = ValueWidth;
  Bytes Value(ValueWidth, 0);
  std::copy_n(Pkg_.Data() + From, std::min<size_t>(ValueWidth, Available), Value.begin());
  return Value;
}

// Finds the value that the suppressing condition around a question compares against; 0xFFFF means
// that none was found. ParseQuestion uses it to choose the refresh rate of an ACTION.
UINT16 FormSetParser::SuppressTestValue(size_t ConditionStart, size_t QuestionOffset) const {
  if (Pkg_.U8(ConditionStart) != EFI_IFR_SUPPRESS_IF_OP) return 0xFFFF;
  // The nearest SUPPRESS_IF still open at the question.
  std::vector<IfrOp> Open;
  for (size_t Offset = ConditionStart; Offset < QuestionOffset;) {
    const IfrOp Op = Pkg_.At(Offset);
    if (Op.Code == EFI_IFR_END_OP) {
      if (Open.empty()) return 0xFFFF;
      Open.pop_back();
      // ConditionStart pushed the first entry, so an empty stack means that this condition does
      // not enclose the question.
      if (Open.empty()) return 0xFFFF;  // the outermost scope closed before the question
    } else if (Op.Scope) {
      Open.push_back(Op);
    }
    Offset += Op.Length;
  }
  for (auto It = Open.rbegin(); It != Open.rend(); ++It) {
    if (It->Code != EFI_IFR_SUPPRESS_IF_OP) continue;
    // Takes the first EQ_ID_VAL between the nearest SUPPRESS_IF and the question. If there is
    // none, the search ends without trying the conditions further out.
    for (size_t Offset = It->Offset + It->Length; Offset < QuestionOffset;) {
      const IfrOp Op = Pkg_.At(Offset);
      if (Op.Code == EFI_IFR_EQ_ID_VAL_OP) {
        Pkg_.Need(Op, sizeof(EFI_IFR_EQ_ID_VAL), "EQ_ID_VAL");
        return Pkg_.U16(Offset + 4);
      }
      Offset += Op.Length;
    }
    return 0xFFFF;
  }
  return 0xFFFF;
}

// ---------------------------------------------------------------------------
// Page numbering

void FormSetParser::BuildFormIdMap(const IfrOp &FormSetOp, UINT16 FirstPage) {
  // Numbers the forms ahead of the walk in Parse and derives each page's parent from the REFs that
  // lead to it. Next must advance for the same opcodes that BuildPage is called for, or links
  // would point to the wrong pages.
  FormIds_.clear();
  const size_t End = Pkg_.ScopeEnd(FormSetOp.Offset);
  UINT32 Next = FirstPage;
  bool HaveFirstForm = false;
  UINT16 FirstFormId = 0;
  UINT16 CurrentFormId = 0;
  auto Find = [this](UINT16 FormId) -> FormIdEntry * {
    for (FormIdEntry &Entry : FormIds_)
      if (Entry.FormId == FormId) return &Entry;
    return nullptr;
  };
  for (size_t Offset = FormSetOp.Offset + FormSetOp.Length; Offset < End;) {
    const IfrOp Op = Pkg_.At(Offset);
    if ((Op.Code == EFI_IFR_FORM_OP || Op.Code == EFI_IFR_FORM_MAP_OP) && Op.Length >= 4) {
      const UINT16 FormId = Pkg_.U16(Offset + 2);
      if (!HaveFirstForm) HaveFirstForm = true, FirstFormId = FormId;
      FormIdEntry *Entry = Find(FormId);
      const UINT16 Page = static_cast<UINT16>(Next);
      // With first page 10, a REF in form 1 to form 2 adds {2, 10, 0}; when form 2 is reached, its
      // entry becomes {2, 10, 11} and keeps its parent.
      if (Entry && Entry->Page == 0)
        Entry->Page = Page;  // completes the entry an earlier REF added
      else
        FormIds_.push_back({FormId, 0, Page});
      CurrentFormId = FormId;
      Next++;
    } else if (Op.Code == EFI_IFR_REF_OP && Op.Length >= sizeof(EFI_IFR_REF)) {
      const UINT16 Target = Pkg_.U16(Offset + 13);
      const UINT16 Holder = static_cast<UINT16>(Next - 1);  // the page that holds the REF
      FormIdEntry *Entry = Find(Target);
      if (Entry == nullptr)
        FormIds_.push_back({Target, Holder, 0});
      else if (!(HaveFirstForm && Target == FirstFormId) && Target != CurrentFormId)
        Entry->Parent = Holder;
    }
    Offset += Op.Length;
  }
  // A parent chain that runs in a circle without reaching the first form's page is cut:
  // the first form's page becomes the parent of the entry where the walk began.
  for (FormIdEntry &Start : FormIds_) {
    // Page 0 marks a target that no form in this formset has defined, so there is no chain to
    // follow.
    if (Start.Page == 0) continue;
    std::vector<UINT16> Seen = {Start.Page};
    const FormIdEntry *Current = &Start;
    // With first page 10, let 11 and 12 be each other's parent. From 11 the walk sees 12, then 11
    // again, so 11 gets parent 10. The walk from 12 then reaches 11 and stops at 10, keeping its
    // link.
    while (Current && Current->Parent != 0 && Current->Parent != FirstPage) {
      const UINT16 Parent = Current->Parent;
      if (std::find(Seen.begin(), Seen.end(), Parent) != Seen.end()) {
        Start.Parent = FirstPage;
        break;
      }
      Seen.push_back(Parent);
      // Stays null when no entry has the parent's page, which ends the walk.
      Current = nullptr;
      for (const FormIdEntry &Entry : FormIds_)
        if (Entry.Page == Parent) Current = &Entry;
    }
  }
}

// Returns the first entry with this id, so the earliest form wins if an id is repeated. An id
// without a form gives 0.
UINT16 FormSetParser::LookupFormPage(UINT16 FormId) const {
  for (const FormIdEntry &Entry : FormIds_)
    if (Entry.FormId == FormId) return Entry.Page;
  return 0;
}

// 0 means that no REF gave the page a parent, as for the first form.
UINT16 FormSetParser::ParentOfPage(UINT16 Page) const {
  for (const FormIdEntry &Entry : FormIds_)
    if (Entry.Page == Page) return Entry.Parent;
  return 0;
}

}  // namespace setupdata
