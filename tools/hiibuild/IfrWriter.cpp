/*
 * Builds a binary IFR opcode stream in memory, one call per opcode. The opcode methods lay out
 * their fields as little-endian bytes and pass them to Emit, which puts the two-byte header in
 * front, appends the result to Data_ and returns the offset where the opcode starts. An opcode
 * emitted with a scope is also noted in Open_, and the caller must write its contents next and
 * then call End; Finish refuses to hand out the stream while a scope is open. IfrValue carries a
 * type code with its encoded bytes for options and defaults. Misuse is reported by exceptions, and
 * the width and header-only helpers also serve the checker.
 */
#include "tools/hiibuild/IfrWriter.h"

#include <cstring>
#include <stdexcept>

#include "efi/Guids.h"

namespace hiibuild {

namespace {

// Shifts the low byte out first, so the result does not depend on the host's byte order: a UINT16
// of 0x1234 becomes 34 12. Widening to 64 bits first keeps the shifts valid for the narrow types.
// Callers name T explicitly, because T alone decides how many bytes are written.
template <typename T>
void PutLe(Bytes &Out, T Value) {
  for (size_t i = 0; i < sizeof(T); ++i) Out.push_back(static_cast<uint8_t>(static_cast<uint64_t>(Value) >> (8 * i)));
}

// Copies the 16 bytes as they lie in memory, so the integer fields of the GUID come out low byte
// first on a little-endian host, in line with PutLe.
void PutGuid(Bytes &Out, const EFI_GUID &Guid) {
  const uint8_t *p = reinterpret_cast<const uint8_t *>(&Guid);
  Out.insert(Out.end(), p, p + sizeof(EFI_GUID));
}

// Body of a question opcode: the question header behind the opcode header.
Bytes QuestionBody(const QuestionHeader &Q) {
  // Five 16-bit fields and the flags make 11 bytes. With the opcode header in front, the first
  // field a question method adds lands at offset 13, where IsValidIfrLength reads the flags of a
  // numeric or one-of.
  Bytes b;
  PutLe<UINT16>(b, Q.Prompt);
  PutLe<UINT16>(b, Q.Help);
  PutLe<UINT16>(b, Q.QuestionId);
  PutLe<UINT16>(b, Q.VarStoreId);
  PutLe<UINT16>(b, Q.VarOffset);
  b.push_back(Q.Flags);
  return b;
}

// Keeps the low Width bytes and drops the rest without an error: width 2 turns 0x12345 into 45 23.
// A negative limit can be passed as its 64-bit two's complement, whose low bytes are the right
// ones for a narrower width.
void PutNumber(Bytes &Out, unsigned Width, UINT64 Value) {
  for (unsigned i = 0; i < Width; ++i) Out.push_back(static_cast<uint8_t>(Value >> (8 * i)));
}

// A zero inside the name would end it early for a reader, and the length check cannot notice that
// because it tests just the last byte. The cast matters where char is signed: bytes above 0x7F
// would be negative and slip past the comparison.
void CheckAsciiName(const std::string &Name) {
  for (char c : Name) {
    if (c == '\0' || static_cast<unsigned char>(c) > 0x7F) throw std::invalid_argument("varstore name must be ASCII");
  }
}

}  // namespace

// ---------------------------------------------------------------------------
IfrValue IfrValue::U8(UINT8 Value) { return Number(1, Value); }
IfrValue IfrValue::U16(UINT16 Value) { return Number(2, Value); }
IfrValue IfrValue::U32(UINT32 Value) { return Number(4, Value); }
IfrValue IfrValue::U64(UINT64 Value) { return Number(8, Value); }

// NumericSizeFlag throws for a width other than 1, 2, 4 or 8 before any data is stored. Number(2,
// 0x1234) gives the 16-bit type and the bytes 34 12.
IfrValue IfrValue::Number(unsigned Width, UINT64 Value) {
  IfrValue v;
  v.Type = NumericSizeFlag(Width);  // EFI_IFR_TYPE_NUM_SIZE_* has the same codes
  PutNumber(v.Data, Width, Value);
  return v;
}

IfrValue IfrValue::Boolean(bool Value) {
  IfrValue v;
  v.Type = EFI_IFR_TYPE_BOOLEAN;
  v.Data.push_back(Value ? 1 : 0);
  return v;
}

// Four bytes, the year first as 16 bits: 31 May 2024 is E8 07 05 1F. The ranges of month and day
// are not checked.
IfrValue IfrValue::Date(UINT16 Year, UINT8 Month, UINT8 Day) {
  IfrValue v;
  v.Type = EFI_IFR_TYPE_DATE;
  PutLe<UINT16>(v.Data, Year);
  v.Data.push_back(Month);
  v.Data.push_back(Day);
  return v;
}

IfrValue IfrValue::Time(UINT8 Hour, UINT8 Minute, UINT8 Second) {
  IfrValue v;
  v.Type = EFI_IFR_TYPE_TIME;
  v.Data = {Hour, Minute, Second};
  return v;
}

// Holds the id of a string, not its text, so the data is 2 bytes whatever the string says.
IfrValue IfrValue::String(EFI_STRING_ID Id) {
  IfrValue v;
  v.Type = EFI_IFR_TYPE_STRING;
  PutLe<UINT16>(v.Data, Id);
  return v;
}

// Written field by field, so padding in the structure cannot reach the stream. The result is 2 + 2
// + 16 + 2 = 22 bytes, the width the checker expects for this type.
IfrValue IfrValue::Ref(const EFI_HII_REF &Ref) {
  IfrValue v;
  v.Type = EFI_IFR_TYPE_REF;
  PutLe<UINT16>(v.Data, Ref.QuestionId);
  PutLe<UINT16>(v.Data, Ref.FormId);
  PutGuid(v.Data, Ref.FormSetGuid);
  PutLe<UINT16>(v.Data, Ref.DevicePath);
  return v;
}

// The type has no fixed width, so the checker does not compare the data's length with anything.
// The limit comes from Emit: an option has 6 bytes ahead of its value, which leaves 121 for the
// buffer.
IfrValue IfrValue::Buffer(Bytes Data) {
  IfrValue v;
  v.Type = EFI_IFR_TYPE_BUFFER;
  v.Data = std::move(Data);
  return v;
}

// The size code is the exponent: 0, 1, 2 and 3 give 1, 2, 4 and 8 bytes. Other bits in Flags are
// masked off, so the whole flags byte of a question can be passed.
unsigned NumericWidth(UINT8 Flags) { return 1u << (Flags & EFI_IFR_NUMERIC_SIZE); }

// The inverse of NumericWidth for the four legal widths.
UINT8 NumericSizeFlag(unsigned Width) {
  switch (Width) {
    case 1: return EFI_IFR_NUMERIC_SIZE_1;
    case 2: return EFI_IFR_NUMERIC_SIZE_2;
    case 4: return EFI_IFR_NUMERIC_SIZE_4;
    case 8: return EFI_IFR_NUMERIC_SIZE_8;
    default: throw std::invalid_argument("numeric width must be 1, 2, 4 or 8");
  }
}

// One list with two users: IsValidIfrLength demands exactly 2 bytes for these opcodes, and Op()
// accepts no others. An opcode that has a longer form as well must stay out, which is why
// QUESTION_REF3 is absent although it can be a bare header.
bool IsHeaderOnlyOpcode(UINT8 OpCode) {
  switch (OpCode) {
    case EFI_IFR_SUPPRESS_IF_OP: case EFI_IFR_GRAY_OUT_IF_OP: case EFI_IFR_DISABLE_IF_OP:
    case EFI_IFR_LOCKED_OP: case EFI_IFR_MODAL_TAG_OP: case EFI_IFR_END_OP: case EFI_IFR_VERSION_OP:
    case EFI_IFR_VALUE_OP: case EFI_IFR_READ_OP: case EFI_IFR_WRITE_OP: case EFI_IFR_MAP_OP:
    case EFI_IFR_AND_OP: case EFI_IFR_OR_OP: case EFI_IFR_NOT_OP:
    case EFI_IFR_TO_LOWER_OP: case EFI_IFR_TO_UPPER_OP: case EFI_IFR_MATCH_OP:
    case EFI_IFR_EQUAL_OP: case EFI_IFR_NOT_EQUAL_OP: case EFI_IFR_GREATER_THAN_OP:
    case EFI_IFR_GREATER_EQUAL_OP: case EFI_IFR_LESS_THAN_OP: case EFI_IFR_LESS_EQUAL_OP:
    case EFI_IFR_BITWISE_AND_OP: case EFI_IFR_BITWISE_OR_OP: case EFI_IFR_BITWISE_NOT_OP:
    case EFI_IFR_SHIFT_LEFT_OP: case EFI_IFR_SHIFT_RIGHT_OP: case EFI_IFR_ADD_OP:
    case EFI_IFR_SUBTRACT_OP: case EFI_IFR_MULTIPLY_OP: case EFI_IFR_DIVIDE_OP: case EFI_IFR_MODULO_OP:
    case EFI_IFR_QUESTION_REF2_OP: case EFI_IFR_TRUE_OP: case EFI_IFR_FALSE_OP:
    case EFI_IFR_TO_UINT_OP: case EFI_IFR_TO_BOOLEAN_OP: case EFI_IFR_MID_OP: case EFI_IFR_TOKEN_OP:
    case EFI_IFR_STRING_REF2_OP: case EFI_IFR_CONDITIONAL_OP: case EFI_IFR_ZERO_OP: case EFI_IFR_ONE_OP:
    case EFI_IFR_ONES_OP: case EFI_IFR_UNDEFINED_OP: case EFI_IFR_LENGTH_OP: case EFI_IFR_DUP_OP:
    case EFI_IFR_THIS_OP: case EFI_IFR_CATENATE_OP:
      return true;
    default:
      return false;
  }
}

// ---------------------------------------------------------------------------
size_t IfrWriter::Emit(UINT8 OpCode, const void *Body, size_t BodySize, bool Scope) {
  // The length shares its byte with the scope bit and so has seven bits. With the header counted,
  // a body can have at most 125 bytes; one more would run into the scope bit.
  if (BodySize + sizeof(EFI_IFR_OP_HEADER) > EFI_IFR_MAX_OPCODE_LENGTH) {
    throw std::length_error("IFR opcode longer than 127 bytes");
  }
  // An offset stays valid when Data_ grows and moves, which a pointer would not.
  size_t at = Data_.size();
  Data_.push_back(OpCode);
  // The length includes the two header bytes: a 4-byte body with a scope gives 6 | 0x80 = 0x86.
  Data_.push_back(static_cast<uint8_t>((BodySize + 2) | (Scope ? 0x80 : 0)));
  const uint8_t *p = static_cast<const uint8_t *>(Body);
  // Bare opcodes pass a null body, which must not be used as a range.
  if (BodySize) Data_.insert(Data_.end(), p, p + BodySize);
  if (Scope) Open_.push_back(at);
  return at;
}

// Closes the innermost open scope, so scopes must be ended in reverse order of opening. END opens
// no scope itself, and its length byte is a plain 2; WalkIfr rejects an END with the scope bit.
size_t IfrWriter::End() {
  if (Open_.empty()) throw std::logic_error("IFR END without an open scope");
  Open_.pop_back();
  size_t at = Data_.size();
  Data_.push_back(EFI_IFR_END_OP);
  Data_.push_back(2);
  return at;
}

// Splices the bytes in unexamined and leaves Open_ alone. The fragment has to close the scopes it
// opens, since End and Finish know nothing of them.
void IfrWriter::Append(const Bytes &Ifr) { Data_.insert(Data_.end(), Ifr.begin(), Ifr.end()); }

// Returns a copy, so the writer keeps its stream and can go on.
Bytes IfrWriter::Finish() const {
  if (!Open_.empty()) throw std::logic_error("IFR stream has an open scope");
  return Data_;
}

// ---------------------------------------------------------------------------
size_t IfrWriter::FormSet(const EFI_GUID &Guid, EFI_STRING_ID Title, EFI_STRING_ID Help,
                          const std::vector<EFI_GUID> &ClassGuids) {
  // The count is stored in the low bits of the flags byte, and a larger one would spill into the
  // bits beside it.
  if (ClassGuids.size() > EFI_IFR_FORM_SET_CLASS_GUID_COUNT_MASK) throw std::invalid_argument("at most 3 class GUIDs");
  Bytes b;
  PutGuid(b, Guid);
  PutLe<UINT16>(b, Title);
  PutLe<UINT16>(b, Help);
  b.push_back(static_cast<uint8_t>(ClassGuids.size()));
  for (const EFI_GUID &g : ClassGuids) PutGuid(b, g);
  return Emit(EFI_IFR_FORM_SET_OP, b, true);
}

// Without a list of its own, the form set gets the platform setup class as its single class GUID,
// which makes the opcode 39 bytes long.
size_t IfrWriter::FormSet(const EFI_GUID &Guid, EFI_STRING_ID Title, EFI_STRING_ID Help) {
  return FormSet(Guid, Title, Help, {gEfiHiiPlatformSetupFormsetGuid});
}

size_t IfrWriter::Form(EFI_FORM_ID FormId, EFI_STRING_ID Title) {
  Bytes b;
  PutLe<UINT16>(b, FormId);
  PutLe<UINT16>(b, Title);
  return Emit(EFI_IFR_FORM_OP, b, true);
}

// Methods needs at least one entry to pass IsValidIfrLength. Each takes 18 bytes behind the 4 of
// header and form id, so six fit (112 bytes) and a seventh makes Emit throw.
size_t IfrWriter::FormMap(EFI_FORM_ID FormId, const std::vector<std::pair<EFI_STRING_ID, EFI_GUID>> &Methods) {
  Bytes b;
  PutLe<UINT16>(b, FormId);
  for (const auto &m : Methods) {
    PutLe<UINT16>(b, m.first);
    PutGuid(b, m.second);
  }
  return Emit(EFI_IFR_FORM_MAP_OP, b, true);
}

size_t IfrWriter::DefaultStore(EFI_STRING_ID Name, EFI_DEFAULT_ID DefaultId) {
  Bytes b;
  PutLe<UINT16>(b, Name);
  PutLe<UINT16>(b, DefaultId);
  return Emit(EFI_IFR_DEFAULTSTORE_OP, b, false);
}

// The GUID comes before the store id here, while VarStoreEfi has them the other way round. The
// name is stored as single bytes with a terminator; 22 bytes precede it, so it can have up to 104
// characters.
size_t IfrWriter::VarStore(const EFI_GUID &Guid, EFI_VARSTORE_ID VarStoreId, UINT16 Size, const std::string &Name) {
  CheckAsciiName(Name);
  Bytes b;
  PutGuid(b, Guid);
  PutLe<UINT16>(b, VarStoreId);
  PutLe<UINT16>(b, Size);
  b.insert(b.end(), Name.begin(), Name.end());
  b.push_back(0);
  return Emit(EFI_IFR_VARSTORE_OP, b, false);
}

// With the attributes added, 26 bytes precede the name, which leaves room for 100 characters and
// the terminator.
size_t IfrWriter::VarStoreEfi(EFI_VARSTORE_ID VarStoreId, const EFI_GUID &Guid, UINT32 Attributes, UINT16 Size,
                              const std::string &Name) {
  CheckAsciiName(Name);
  Bytes b;
  PutLe<UINT16>(b, VarStoreId);
  PutGuid(b, Guid);
  PutLe<UINT32>(b, Attributes);
  PutLe<UINT16>(b, Size);
  b.insert(b.end(), Name.begin(), Name.end());
  b.push_back(0);
  return Emit(EFI_IFR_VARSTORE_EFI_OP, b, false);
}

size_t IfrWriter::VarStoreNameValue(EFI_VARSTORE_ID VarStoreId, const EFI_GUID &Guid) {
  Bytes b;
  PutLe<UINT16>(b, VarStoreId);
  PutGuid(b, Guid);
  return Emit(EFI_IFR_VARSTORE_NAME_VALUE_OP, b, false);
}

size_t IfrWriter::VarStoreDevice(EFI_STRING_ID DevicePath) {
  Bytes b;
  PutLe<UINT16>(b, DevicePath);
  return Emit(EFI_IFR_VARSTORE_DEVICE_OP, b, false);
}

// Carries data whose meaning is set by the GUID. Header and GUID take 18 bytes, so Data can have
// up to 109.
size_t IfrWriter::Guid(const EFI_GUID &Guid, const Bytes &Data, bool Scope) {
  Bytes b;
  PutGuid(b, Guid);
  b.insert(b.end(), Data.begin(), Data.end());
  return Emit(EFI_IFR_GUID_OP, b, Scope);
}

// The extension opcodes under the Tiano GUID start their data with one byte that tells them apart,
// and their own fields follow it. The label, banner and timeout methods work the same way.
size_t IfrWriter::ClassGuid(UINT16 Class) {
  Bytes d{EFI_IFR_EXTEND_OP_CLASS};
  PutLe<UINT16>(d, Class);
  return Guid(gEfiIfrTianoGuid, d);
}

size_t IfrWriter::SubClassGuid(UINT16 SubClass) {
  Bytes d{EFI_IFR_EXTEND_OP_SUBCLASS};
  PutLe<UINT16>(d, SubClass);
  return Guid(gEfiIfrTianoGuid, d);
}

size_t IfrWriter::Label(UINT16 Number) {
  Bytes d{EFI_IFR_EXTEND_OP_LABEL};
  PutLe<UINT16>(d, Number);
  return Guid(gEfiIfrTianoGuid, d);
}

size_t IfrWriter::Banner(EFI_STRING_ID Title, UINT16 LineNumber, UINT8 Alignment) {
  Bytes d{EFI_IFR_EXTEND_OP_BANNER};
  PutLe<UINT16>(d, Title);
  PutLe<UINT16>(d, LineNumber);
  d.push_back(Alignment);
  return Guid(gEfiIfrTianoGuid, d);
}

size_t IfrWriter::Timeout(UINT16 Seconds) {
  Bytes d{EFI_IFR_EXTEND_OP_TIMEOUT};
  PutLe<UINT16>(d, Seconds);
  return Guid(gEfiIfrTianoGuid, d);
}

// ---------------------------------------------------------------------------
size_t IfrWriter::Subtitle(EFI_STRING_ID Prompt, EFI_STRING_ID Help, UINT8 Flags, bool Scope) {
  Bytes b;
  PutLe<UINT16>(b, Prompt);
  PutLe<UINT16>(b, Help);
  b.push_back(Flags);
  return Emit(EFI_IFR_SUBTITLE_OP, b, Scope);
}

size_t IfrWriter::Text(EFI_STRING_ID Prompt, EFI_STRING_ID Help, EFI_STRING_ID TextTwo, bool Scope) {
  Bytes b;
  PutLe<UINT16>(b, Prompt);
  PutLe<UINT16>(b, Help);
  PutLe<UINT16>(b, TextTwo);
  return Emit(EFI_IFR_TEXT_OP, b, Scope);
}

size_t IfrWriter::Image(EFI_IMAGE_ID Id) {
  Bytes b;
  PutLe<UINT16>(b, Id);
  return Emit(EFI_IFR_IMAGE_OP, b, false);
}

size_t IfrWriter::Animation(UINT16 Id) {
  Bytes b;
  PutLe<UINT16>(b, Id);
  return Emit(EFI_IFR_ANIMATION_OP, b, false);
}

// Locked and ModalTag have no operand; they apply to the scope they are written in, so emit them
// before that scope's End.
size_t IfrWriter::Locked() { return Emit(EFI_IFR_LOCKED_OP, nullptr, 0, false); }
size_t IfrWriter::ModalTag() { return Emit(EFI_IFR_MODAL_TAG_OP, nullptr, 0, false); }

size_t IfrWriter::ResetButton(EFI_STRING_ID Prompt, EFI_STRING_ID Help, EFI_DEFAULT_ID DefaultId, bool Scope) {
  Bytes b;
  PutLe<UINT16>(b, Prompt);
  PutLe<UINT16>(b, Help);
  PutLe<UINT16>(b, DefaultId);
  return Emit(EFI_IFR_RESET_BUTTON_OP, b, Scope);
}

// ---------------------------------------------------------------------------
size_t IfrWriter::OneOf(const QuestionHeader &Q, UINT8 Flags, UINT64 Min, UINT64 Max, UINT64 Step) {
  // Flags is both stored and used to pick the width of the three limits, so the two cannot
  // disagree: 4-byte numbers give 14 + 3 * 4 = 26 bytes. The scope is unconditional because the
  // options follow inside it, and the caller owes an End.
  Bytes b = QuestionBody(Q);
  b.push_back(Flags);
  unsigned w = NumericWidth(Flags);
  PutNumber(b, w, Min);
  PutNumber(b, w, Max);
  PutNumber(b, w, Step);
  return Emit(EFI_IFR_ONE_OF_OP, b, true);
}

// The type goes in front of the value so that a reader can tell how many bytes follow. Options are
// written between the opening of a one-of or ordered list and its End.
size_t IfrWriter::OneOfOption(EFI_STRING_ID Text, UINT8 Flags, const IfrValue &Value) {
  Bytes b;
  PutLe<UINT16>(b, Text);
  b.push_back(Flags);
  b.push_back(Value.Type);
  b.insert(b.end(), Value.Data.begin(), Value.Data.end());
  return Emit(EFI_IFR_ONE_OF_OPTION_OP, b, false);
}

// Same layout as OneOf, but the scope is the caller's choice. Call End just when Scope was true,
// or an outer scope gets closed instead.
size_t IfrWriter::Numeric(const QuestionHeader &Q, UINT8 Flags, UINT64 Min, UINT64 Max, UINT64 Step, bool Scope) {
  Bytes b = QuestionBody(Q);
  b.push_back(Flags);
  unsigned w = NumericWidth(Flags);
  PutNumber(b, w, Min);
  PutNumber(b, w, Max);
  PutNumber(b, w, Step);
  return Emit(EFI_IFR_NUMERIC_OP, b, Scope);
}

size_t IfrWriter::CheckBox(const QuestionHeader &Q, UINT8 Flags, bool Scope) {
  Bytes b = QuestionBody(Q);
  b.push_back(Flags);
  return Emit(EFI_IFR_CHECKBOX_OP, b, Scope);
}

// The sizes are 16 bits wide here and 8 bits wide in String, so the two bodies are not
// interchangeable.
size_t IfrWriter::Password(const QuestionHeader &Q, UINT16 MinSize, UINT16 MaxSize, bool Scope) {
  Bytes b = QuestionBody(Q);
  PutLe<UINT16>(b, MinSize);
  PutLe<UINT16>(b, MaxSize);
  return Emit(EFI_IFR_PASSWORD_OP, b, Scope);
}

size_t IfrWriter::String(const QuestionHeader &Q, UINT8 MinSize, UINT8 MaxSize, UINT8 Flags, bool Scope) {
  Bytes b = QuestionBody(Q);
  b.push_back(MinSize);
  b.push_back(MaxSize);
  b.push_back(Flags);
  return Emit(EFI_IFR_STRING_OP, b, Scope);
}

// Opens a scope unconditionally, since the entries are options nested inside it.
size_t IfrWriter::OrderedList(const QuestionHeader &Q, UINT8 MaxContainers, UINT8 Flags) {
  Bytes b = QuestionBody(Q);
  b.push_back(MaxContainers);
  b.push_back(Flags);
  return Emit(EFI_IFR_ORDERED_LIST_OP, b, true);
}

size_t IfrWriter::Date(const QuestionHeader &Q, UINT8 Flags, bool Scope) {
  Bytes b = QuestionBody(Q);
  b.push_back(Flags);
  return Emit(EFI_IFR_DATE_OP, b, Scope);
}

size_t IfrWriter::Time(const QuestionHeader &Q, UINT8 Flags, bool Scope) {
  Bytes b = QuestionBody(Q);
  b.push_back(Flags);
  return Emit(EFI_IFR_TIME_OP, b, Scope);
}

size_t IfrWriter::Action(const QuestionHeader &Q, EFI_STRING_ID QuestionConfig, bool Scope, bool Short) {
  // The short form has no field for the string, so a nonzero id would be lost. A reader tells the
  // forms apart by length: 13 bytes without the field, 15 with it.
  if (Short && QuestionConfig != 0) throw std::invalid_argument("a short ACTION has no configuration string");
  Bytes b = QuestionBody(Q);
  if (!Short) PutLe<UINT16>(b, QuestionConfig);
  return Emit(EFI_IFR_ACTION_OP, b, Scope);
}

// Ref to Ref5 write the same opcode, and a reader picks the layout by length. Fields must
// therefore be added in this fixed order and not left out in the middle; Ref itself is 15 bytes.
size_t IfrWriter::Ref(const QuestionHeader &Q, EFI_FORM_ID FormId, bool Scope) {
  Bytes b = QuestionBody(Q);
  PutLe<UINT16>(b, FormId);
  return Emit(EFI_IFR_REF_OP, b, Scope);
}

size_t IfrWriter::Ref2(const QuestionHeader &Q, EFI_FORM_ID FormId, EFI_QUESTION_ID TargetQuestion, bool Scope) {
  Bytes b = QuestionBody(Q);
  PutLe<UINT16>(b, FormId);
  PutLe<UINT16>(b, TargetQuestion);
  return Emit(EFI_IFR_REF_OP, b, Scope);
}

size_t IfrWriter::Ref3(const QuestionHeader &Q, EFI_FORM_ID FormId, EFI_QUESTION_ID TargetQuestion,
                       const EFI_GUID &FormSet, bool Scope) {
  Bytes b = QuestionBody(Q);
  PutLe<UINT16>(b, FormId);
  PutLe<UINT16>(b, TargetQuestion);
  PutGuid(b, FormSet);
  return Emit(EFI_IFR_REF_OP, b, Scope);
}

size_t IfrWriter::Ref4(const QuestionHeader &Q, EFI_FORM_ID FormId, EFI_QUESTION_ID TargetQuestion,
                       const EFI_GUID &FormSet, EFI_STRING_ID DevicePath, bool Scope) {
  Bytes b = QuestionBody(Q);
  PutLe<UINT16>(b, FormId);
  PutLe<UINT16>(b, TargetQuestion);
  PutGuid(b, FormSet);
  PutLe<UINT16>(b, DevicePath);
  return Emit(EFI_IFR_REF_OP, b, Scope);
}

// Stops after the question header, 13 bytes, so the opcode itself names no target.
size_t IfrWriter::Ref5(const QuestionHeader &Q, bool Scope) {
  return Emit(EFI_IFR_REF_OP, QuestionBody(Q), Scope);
}

// ---------------------------------------------------------------------------
size_t IfrWriter::Default(EFI_DEFAULT_ID DefaultId, const IfrValue &Value) {
  Bytes b;
  PutLe<UINT16>(b, DefaultId);
  b.push_back(Value.Type);
  b.insert(b.end(), Value.Data.begin(), Value.Data.end());
  return Emit(EFI_IFR_DEFAULT_OP, b, false);
}

// Stores the type but no value bytes. The value comes from inside the scope: call Value(), write
// the expression, then End twice, once for the value and once for the default. The scope bit also
// tells the checker not to expect a value of the type's width.
size_t IfrWriter::DefaultExpression(EFI_DEFAULT_ID DefaultId, UINT8 Type) {
  Bytes b;
  PutLe<UINT16>(b, DefaultId);
  b.push_back(Type);
  return Emit(EFI_IFR_DEFAULT_OP, b, true);
}

size_t IfrWriter::Value() { return Emit(EFI_IFR_VALUE_OP, nullptr, 0, true); }

// The parameter itself is the one-byte body; Emit copies it before returning, so its address does
// not outlive the call. The other one-byte opcodes do the same.
size_t IfrWriter::Refresh(UINT8 IntervalSeconds) { return Emit(EFI_IFR_REFRESH_OP, &IntervalSeconds, 1, false); }

size_t IfrWriter::RefreshId(const EFI_GUID &EventGroup) {
  Bytes b;
  PutGuid(b, EventGroup);
  return Emit(EFI_IFR_REFRESH_ID_OP, b, false);
}

size_t IfrWriter::Read() { return Emit(EFI_IFR_READ_OP, nullptr, 0, true); }
size_t IfrWriter::Write() { return Emit(EFI_IFR_WRITE_OP, nullptr, 0, true); }
// The scope holds the rule's expression, which RuleRef then refers to by the same id.
size_t IfrWriter::Rule(UINT8 RuleId) { return Emit(EFI_IFR_RULE_OP, &RuleId, 1, true); }

size_t IfrWriter::Security(const EFI_GUID &Permissions) {
  Bytes b;
  PutGuid(b, Permissions);
  return Emit(EFI_IFR_SECURITY_OP, b, false);
}

// ---------------------------------------------------------------------------
size_t IfrWriter::SuppressIf() { return Emit(EFI_IFR_SUPPRESS_IF_OP, nullptr, 0, true); }
// As with the other two conditions here, the scope holds the expression first and then the
// statements it governs, and a single End closes both.
size_t IfrWriter::GrayOutIf() { return Emit(EFI_IFR_GRAY_OUT_IF_OP, nullptr, 0, true); }
size_t IfrWriter::DisableIf() { return Emit(EFI_IFR_DISABLE_IF_OP, nullptr, 0, true); }

// The condition is the expression written inside the scope; Error is the id of the message string,
// not its text.
size_t IfrWriter::InconsistentIf(EFI_STRING_ID Error) {
  Bytes b;
  PutLe<UINT16>(b, Error);
  return Emit(EFI_IFR_INCONSISTENT_IF_OP, b, true);
}

size_t IfrWriter::NoSubmitIf(EFI_STRING_ID Error) {
  Bytes b;
  PutLe<UINT16>(b, Error);
  return Emit(EFI_IFR_NO_SUBMIT_IF_OP, b, true);
}

size_t IfrWriter::WarningIf(EFI_STRING_ID Warning, UINT8 TimeOut) {
  Bytes b;
  PutLe<UINT16>(b, Warning);
  b.push_back(TimeOut);
  return Emit(EFI_IFR_WARNING_IF_OP, b, true);
}

// ---------------------------------------------------------------------------
size_t IfrWriter::EqIdVal(EFI_QUESTION_ID QuestionId, UINT16 Value) {
  Bytes b;
  PutLe<UINT16>(b, QuestionId);
  PutLe<UINT16>(b, Value);
  return Emit(EFI_IFR_EQ_ID_VAL_OP, b, false);
}

size_t IfrWriter::EqIdId(EFI_QUESTION_ID First, EFI_QUESTION_ID Second) {
  Bytes b;
  PutLe<UINT16>(b, First);
  PutLe<UINT16>(b, Second);
  return Emit(EFI_IFR_EQ_ID_ID_OP, b, false);
}

size_t IfrWriter::EqIdValList(EFI_QUESTION_ID QuestionId, const std::vector<UINT16> &Values) {
  Bytes b;
  PutLe<UINT16>(b, QuestionId);
  // The count cannot be cut short in a stream that gets written: 6 bytes precede the values, so
  // Emit throws from 61 values on, long before 16 bits overflow.
  PutLe<UINT16>(b, static_cast<UINT16>(Values.size()));
  for (UINT16 v : Values) PutLe<UINT16>(b, v);
  return Emit(EFI_IFR_EQ_ID_VAL_LIST_OP, b, false);
}

size_t IfrWriter::QuestionRef1(EFI_QUESTION_ID QuestionId) {
  Bytes b;
  PutLe<UINT16>(b, QuestionId);
  return Emit(EFI_IFR_QUESTION_REF1_OP, b, false);
}

// The three overloads share one opcode and differ by length: 2 bytes bare, 4 with a device path,
// 20 with a form set GUID as well. The bare one needs its own method because Op() does not accept
// this opcode.
size_t IfrWriter::QuestionRef3() { return Emit(EFI_IFR_QUESTION_REF3_OP, nullptr, 0, false); }

size_t IfrWriter::QuestionRef3(EFI_STRING_ID DevicePath) {
  Bytes b;
  PutLe<UINT16>(b, DevicePath);
  return Emit(EFI_IFR_QUESTION_REF3_OP, b, false);
}

size_t IfrWriter::QuestionRef3(EFI_STRING_ID DevicePath, const EFI_GUID &FormSet) {
  Bytes b;
  PutLe<UINT16>(b, DevicePath);
  PutGuid(b, FormSet);
  return Emit(EFI_IFR_QUESTION_REF3_OP, b, false);
}

size_t IfrWriter::RuleRef(UINT8 RuleId) { return Emit(EFI_IFR_RULE_REF_OP, &RuleId, 1, false); }

size_t IfrWriter::StringRef1(EFI_STRING_ID Id) {
  Bytes b;
  PutLe<UINT16>(b, Id);
  return Emit(EFI_IFR_STRING_REF1_OP, b, false);
}

// For the integer constants the opcode itself fixes the operand's width, so unlike an IfrValue
// they carry no type byte.
size_t IfrWriter::Uint8(UINT8 Value) { return Emit(EFI_IFR_UINT8_OP, &Value, 1, false); }

size_t IfrWriter::Uint16(UINT16 Value) {
  Bytes b;
  PutLe<UINT16>(b, Value);
  return Emit(EFI_IFR_UINT16_OP, b, false);
}

size_t IfrWriter::Uint32(UINT32 Value) {
  Bytes b;
  PutLe<UINT32>(b, Value);
  return Emit(EFI_IFR_UINT32_OP, b, false);
}

size_t IfrWriter::Uint64(UINT64 Value) {
  Bytes b;
  PutLe<UINT64>(b, Value);
  return Emit(EFI_IFR_UINT64_OP, b, false);
}

size_t IfrWriter::ToString(UINT8 Format) { return Emit(EFI_IFR_TO_STRING_OP, &Format, 1, false); }
size_t IfrWriter::Find(UINT8 Format) { return Emit(EFI_IFR_FIND_OP, &Format, 1, false); }
size_t IfrWriter::Span(UINT8 Flags) { return Emit(EFI_IFR_SPAN_OP, &Flags, 1, false); }

// One 16-bit slot serves as either an offset or a name's string id, depending on the kind of
// variable store; nothing here checks which was meant. Set has the same layout.
size_t IfrWriter::Get(EFI_VARSTORE_ID VarStoreId, UINT16 VarOffsetOrName, UINT8 VarStoreType) {
  Bytes b;
  PutLe<UINT16>(b, VarStoreId);
  PutLe<UINT16>(b, VarOffsetOrName);
  b.push_back(VarStoreType);
  return Emit(EFI_IFR_GET_OP, b, false);
}

size_t IfrWriter::Set(EFI_VARSTORE_ID VarStoreId, UINT16 VarOffsetOrName, UINT8 VarStoreType) {
  Bytes b;
  PutLe<UINT16>(b, VarStoreId);
  PutLe<UINT16>(b, VarOffsetOrName);
  b.push_back(VarStoreType);
  return Emit(EFI_IFR_SET_OP, b, false);
}

size_t IfrWriter::Match2(const EFI_GUID &SyntaxType) {
  Bytes b;
  PutGuid(b, SyntaxType);
  return Emit(EFI_IFR_MATCH2_OP, b, false);
}

// The scope holds the pairs of expressions to match and return, and the caller closes it with End.
size_t IfrWriter::Map() { return Emit(EFI_IFR_MAP_OP, nullptr, 0, true); }

// Meant for operators and constants without operand bytes. Expressions are in postfix order, so
// write the operands before their operator. END is refused although it is a bare header, because
// it has to go through End() to take its opener off Open_.
size_t IfrWriter::Op(UINT8 OpCode) {
  if (!IsHeaderOnlyOpcode(OpCode) || OpCode == EFI_IFR_END_OP) {
    throw std::invalid_argument("Op() takes only opcodes that are a bare header");
  }
  // These opcodes contain what follows them, so they get the scope bit just as their own methods
  // give it, and the caller must call End. If another header-only opcode that holds contents is
  // added, it belongs here too, or its END would close the wrong scope.
  bool scope = OpCode == EFI_IFR_SUPPRESS_IF_OP || OpCode == EFI_IFR_GRAY_OUT_IF_OP ||
               OpCode == EFI_IFR_DISABLE_IF_OP || OpCode == EFI_IFR_VALUE_OP || OpCode == EFI_IFR_READ_OP ||
               OpCode == EFI_IFR_WRITE_OP || OpCode == EFI_IFR_MAP_OP;
  return Emit(OpCode, nullptr, 0, scope);
}

}  // namespace hiibuild
