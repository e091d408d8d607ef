/*
 * Checks a binary IFR opcode stream for well-formedness and lists its opcodes, without evaluating
 * what they mean. WalkFormPackage validates and strips the package header, then hands the rest to
 * WalkIfr, which steps from opcode to opcode by their encoded lengths. For each one it asks
 * IsValidIfrLength whether the length suits that kind, and it keeps a count of open scopes to pair
 * openers with END. The first problem ends the walk: false comes back through the helpers together
 * with a reason, if the caller passed a string for it. Opcodes accepted before that point stay in
 * the caller's list.
 */
#include "tools/hiibuild/IfrCheck.h"

#include <cstring>

#include "efi/Protocol/HiiDatabase.h"
#include "tools/hiibuild/IfrWriter.h"

namespace hiibuild {

namespace {

// Builds the value from single bytes, low byte first, so p needs no alignment: 34 12 gives 0x1234.
// The caller must already have checked that two bytes are there.
UINT16 Read16(const uint8_t *p) { return static_cast<UINT16>(p[0] | (p[1] << 8)); }

// Prints just the low byte, as two digits: 0x0E gives "0x0E".
std::string Hex(unsigned Value) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string s = "0x";
  s += kDigits[(Value >> 4) & 0xF];
  s += kDigits[Value & 0xF];
  return s;
}

// Returns false so that a check can store its reason and leave in one return statement. Why may be
// null.
bool Fail(std::string *Why, const std::string &Text) {
  if (Why) *Why = Text;
  return false;
}

// Width of a typed value, or -1 when the type has no fixed width.
int ValueWidth(UINT8 Type) {
  switch (Type) {
    case EFI_IFR_TYPE_NUM_SIZE_8: return 1;
    case EFI_IFR_TYPE_NUM_SIZE_16: return 2;
    case EFI_IFR_TYPE_NUM_SIZE_32: return 4;
    case EFI_IFR_TYPE_NUM_SIZE_64: return 8;
    case EFI_IFR_TYPE_BOOLEAN: return 1;
    case EFI_IFR_TYPE_TIME: return 3;
    case EFI_IFR_TYPE_DATE: return 4;
    case EFI_IFR_TYPE_STRING: return 2;
    // Question id 2, form id 2, form set GUID 16 and device path string id 2, the bytes
    // IfrValue::Ref writes.
    case EFI_IFR_TYPE_REF: return 22;
    // Buffers and unknown types land here; the callers then accept any length that covers the
    // fixed part.
    default: return -1;
  }
}

bool Exactly(size_t Length, size_t Want, std::string *Why) {
  if (Length == Want) return true;
  return Fail(Why, "length " + std::to_string(Length) + ", expected " + std::to_string(Want));
}

bool AtLeast(size_t Length, size_t Want, std::string *Why) {
  if (Length >= Want) return true;
  return Fail(Why, "length " + std::to_string(Length) + ", at least " + std::to_string(Want) + " expected");
}

// Looks at the last byte alone, so a zero earlier in the name does not fail. The length test comes
// first and also rejects an opcode that has no room for a name.
bool NameTerminated(const uint8_t *Op, size_t Length, size_t NameAt, std::string *Why) {
  if (Length <= NameAt || Op[Length - 1] != 0) return Fail(Why, "varstore name not terminated inside the opcode");
  return true;
}

}  // namespace

// Judges the Length argument and ignores the length bits in Op[1]; WalkIfr passes the two in
// agreement. Kinds whose size depends on a byte inside the opcode are first held to their fixed
// size, because that byte may be read only once it is known to lie within Length.
bool IsValidIfrLength(const uint8_t *Op, size_t Length, std::string *Why) {
  if (Length < 2) return Fail(Why, "opcode shorter than its header");
  UINT8 code = Op[0];
  if (IsHeaderOnlyOpcode(code)) return Exactly(Length, 2, Why);
  switch (code) {
    case EFI_IFR_FORM_SET_OP: {
      if (!AtLeast(Length, sizeof(EFI_IFR_FORM_SET), Why)) return false;
      // Offset 22 is the flags byte, behind header 2, GUID 16, title 2 and help 2. Its low bits
      // count the class GUIDs that follow, so one class GUID means 23 + 16 = 39 bytes.
      size_t classes = Op[22] & EFI_IFR_FORM_SET_CLASS_GUID_COUNT_MASK;
      return Exactly(Length, sizeof(EFI_IFR_FORM_SET) + 16 * classes, Why);
    }
    case EFI_IFR_FORM_OP: return Exactly(Length, sizeof(EFI_IFR_FORM), Why);
    case EFI_IFR_FORM_MAP_OP:
      // At least one method is required. A method is a 2-byte string id and a 16-byte GUID, so
      // legal lengths are 4 + 18 = 22, then 40, and so on.
      if (!AtLeast(Length, sizeof(EFI_IFR_FORM_MAP) + sizeof(EFI_IFR_FORM_MAP_METHOD), Why)) return false;
      if ((Length - sizeof(EFI_IFR_FORM_MAP)) % sizeof(EFI_IFR_FORM_MAP_METHOD) != 0) {
        return Fail(Why, "FORM_MAP methods do not fill the opcode");
      }
      return true;
    case EFI_IFR_SUBTITLE_OP: return Exactly(Length, sizeof(EFI_IFR_SUBTITLE), Why);
    case EFI_IFR_TEXT_OP: return Exactly(Length, sizeof(EFI_IFR_TEXT), Why);
    case EFI_IFR_IMAGE_OP: return Exactly(Length, sizeof(EFI_IFR_IMAGE), Why);
    case EFI_IFR_ANIMATION_OP: return Exactly(Length, sizeof(EFI_IFR_ANIMATION), Why);
    case EFI_IFR_ONE_OF_OP:
    case EFI_IFR_NUMERIC_OP:
      if (!AtLeast(Length, EFI_IFR_NUMERIC_FIXED_SIZE, Why)) return false;
      // Offset 13 is the flags byte, behind the 2-byte opcode header and the 11-byte question
      // header. It sets the width of minimum, maximum and step: for 2-byte numbers the length is
      // 14 + 3 * 2 = 20.
      return Exactly(Length, EFI_IFR_NUMERIC_FIXED_SIZE + 3 * NumericWidth(Op[13]), Why);
    case EFI_IFR_CHECKBOX_OP: return Exactly(Length, sizeof(EFI_IFR_CHECKBOX), Why);
    case EFI_IFR_PASSWORD_OP: return Exactly(Length, sizeof(EFI_IFR_PASSWORD), Why);
    case EFI_IFR_STRING_OP: return Exactly(Length, sizeof(EFI_IFR_STRING), Why);
    case EFI_IFR_ORDERED_LIST_OP: return Exactly(Length, sizeof(EFI_IFR_ORDERED_LIST), Why);
    case EFI_IFR_DATE_OP: return Exactly(Length, sizeof(EFI_IFR_DATE), Why);
    case EFI_IFR_TIME_OP: return Exactly(Length, sizeof(EFI_IFR_TIME), Why);
    case EFI_IFR_ACTION_OP:
      if (Length == sizeof(EFI_IFR_ACTION_1) || Length == sizeof(EFI_IFR_ACTION)) return true;
      return Fail(Why, "ACTION is 13 or 15 bytes");
    case EFI_IFR_REF_OP:
      // The REF forms share one opcode and differ by length alone: 13 has just the question
      // header, then form id (15), target question (17), form set GUID (33) and device path (35)
      // are added in turn.
      if (Length == sizeof(EFI_IFR_REF5) || Length == sizeof(EFI_IFR_REF) || Length == sizeof(EFI_IFR_REF2) ||
          Length == sizeof(EFI_IFR_REF3) || Length == sizeof(EFI_IFR_REF4)) {
        return true;
      }
      return Fail(Why, "REF is 13, 15, 17, 33 or 35 bytes");
    case EFI_IFR_RESET_BUTTON_OP: return Exactly(Length, sizeof(EFI_IFR_RESET_BUTTON), Why);
    case EFI_IFR_ONE_OF_OPTION_OP: {
      if (!AtLeast(Length, EFI_IFR_ONE_OF_OPTION_FIXED_SIZE, Why)) return false;
      // The value type sits at offset 5, behind header 2, text id 2 and flags 1. A 16-bit value
      // makes the opcode 6 + 2 = 8 bytes.
      int w = ValueWidth(Op[5]);
      return w < 0 || Exactly(Length, EFI_IFR_ONE_OF_OPTION_FIXED_SIZE + static_cast<size_t>(w), Why);
    }
    case EFI_IFR_DEFAULT_OP: {
      if (!AtLeast(Length, EFI_IFR_DEFAULT_FIXED_SIZE, Why)) return false;
      if (Op[1] & 0x80) return true;  // the value comes from a VALUE in its scope
      // The type follows the header and the 2-byte default id, hence offset 4.
      int w = ValueWidth(Op[4]);
      return w < 0 || Exactly(Length, EFI_IFR_DEFAULT_FIXED_SIZE + static_cast<size_t>(w), Why);
    }
    case EFI_IFR_VARSTORE_OP:
      // The extra byte is the terminator, so an empty name is still legal.
      if (!AtLeast(Length, EFI_IFR_VARSTORE_FIXED_SIZE + 1, Why)) return false;
      return NameTerminated(Op, Length, EFI_IFR_VARSTORE_FIXED_SIZE, Why);
    case EFI_IFR_VARSTORE_EFI_OP:
      // This layout is accepted without a name, so there is no terminator to look for.
      if (Length == EFI_IFR_VARSTORE_EFI_SHORT_SIZE) return true;
      if (!AtLeast(Length, EFI_IFR_VARSTORE_EFI_FIXED_SIZE + 1, Why)) return false;
      return NameTerminated(Op, Length, EFI_IFR_VARSTORE_EFI_FIXED_SIZE, Why);
    case EFI_IFR_VARSTORE_NAME_VALUE_OP: return Exactly(Length, sizeof(EFI_IFR_VARSTORE_NAME_VALUE), Why);
    case EFI_IFR_VARSTORE_DEVICE_OP: return Exactly(Length, sizeof(EFI_IFR_VARSTORE_DEVICE), Why);
    case EFI_IFR_DEFAULTSTORE_OP: return Exactly(Length, sizeof(EFI_IFR_DEFAULTSTORE), Why);
    // The data behind the GUID belongs to whoever defined it, so there is only a lower bound.
    case EFI_IFR_GUID_OP: return AtLeast(Length, sizeof(EFI_IFR_GUID), Why);
    case EFI_IFR_INCONSISTENT_IF_OP: return Exactly(Length, sizeof(EFI_IFR_INCONSISTENT_IF), Why);
    case EFI_IFR_NO_SUBMIT_IF_OP: return Exactly(Length, sizeof(EFI_IFR_NO_SUBMIT_IF), Why);
    case EFI_IFR_WARNING_IF_OP: return Exactly(Length, sizeof(EFI_IFR_WARNING_IF), Why);
    case EFI_IFR_EQ_ID_VAL_OP: return Exactly(Length, sizeof(EFI_IFR_EQ_ID_VAL), Why);
    case EFI_IFR_EQ_ID_ID_OP: return Exactly(Length, sizeof(EFI_IFR_EQ_ID_ID), Why);
    case EFI_IFR_EQ_ID_VAL_LIST_OP:
      if (!AtLeast(Length, EFI_IFR_EQ_ID_VAL_LIST_FIXED_SIZE, Why)) return false;
      // The count at offset 4 must agree with the length exactly: three values need 6 + 2 * 3 = 12
      // bytes.
      return Exactly(Length, EFI_IFR_EQ_ID_VAL_LIST_FIXED_SIZE + 2u * Read16(Op + 4), Why);
    case EFI_IFR_RULE_OP: return Exactly(Length, sizeof(EFI_IFR_RULE), Why);
    case EFI_IFR_RULE_REF_OP: return Exactly(Length, sizeof(EFI_IFR_RULE_REF), Why);
    case EFI_IFR_QUESTION_REF1_OP: return Exactly(Length, sizeof(EFI_IFR_QUESTION_REF1), Why);
    case EFI_IFR_QUESTION_REF3_OP:
      if (Length == sizeof(EFI_IFR_QUESTION_REF3) || Length == sizeof(EFI_IFR_QUESTION_REF3_2) ||
          Length == sizeof(EFI_IFR_QUESTION_REF3_3)) {
        return true;
      }
      return Fail(Why, "QUESTION_REF3 is 2, 4 or 20 bytes");
    case EFI_IFR_UINT8_OP: return Exactly(Length, sizeof(EFI_IFR_UINT8), Why);
    case EFI_IFR_UINT16_OP: return Exactly(Length, sizeof(EFI_IFR_UINT16), Why);
    case EFI_IFR_UINT32_OP: return Exactly(Length, sizeof(EFI_IFR_UINT32), Why);
    case EFI_IFR_UINT64_OP: return Exactly(Length, sizeof(EFI_IFR_UINT64), Why);
    case EFI_IFR_TO_STRING_OP: return Exactly(Length, sizeof(EFI_IFR_TO_STRING), Why);
    case EFI_IFR_FIND_OP: return Exactly(Length, sizeof(EFI_IFR_FIND), Why);
    case EFI_IFR_SPAN_OP: return Exactly(Length, sizeof(EFI_IFR_SPAN), Why);
    case EFI_IFR_STRING_REF1_OP: return Exactly(Length, sizeof(EFI_IFR_STRING_REF1), Why);
    case EFI_IFR_GET_OP: return Exactly(Length, sizeof(EFI_IFR_GET), Why);
    case EFI_IFR_SET_OP: return Exactly(Length, sizeof(EFI_IFR_SET), Why);
    case EFI_IFR_MATCH2_OP: return Exactly(Length, sizeof(EFI_IFR_MATCH2), Why);
    case EFI_IFR_SECURITY_OP: return Exactly(Length, sizeof(EFI_IFR_SECURITY), Why);
    case EFI_IFR_REFRESH_OP: return Exactly(Length, sizeof(EFI_IFR_REFRESH), Why);
    case EFI_IFR_REFRESH_ID_OP: return Exactly(Length, sizeof(EFI_IFR_REFRESH_ID), Why);
    // An unknown opcode can still be stepped over by its length, so it is not an error.
    default: return true;
  }
}

// Ops may be null, and it is appended to, not cleared, so pass an empty list to get just this
// stream.
bool WalkIfr(const uint8_t *Data, size_t Size, std::vector<IfrOp> *Ops, std::string *Error, bool RequireBalanced) {
  int depth = 0;
  size_t at = 0;
  while (at < Size) {
    if (Size - at < sizeof(EFI_IFR_OP_HEADER)) {
      return Fail(Error, "opcode header cut off at " + std::to_string(at));
    }
    IfrOp op;
    op.Offset = at;
    op.OpCode = Data[at];
    // The second byte packs both fields: bits 0 to 6 are the length, header included, and bit 7
    // opens a scope. 0x8F is 15 bytes with a scope.
    op.Length = Data[at + 1] & 0x7F;
    op.Scope = (Data[at + 1] & 0x80) != 0;
    // The lower bound makes every step move forward, so the loop ends. The upper bound keeps the
    // length check below inside the buffer, and keeps at from passing Size, so Size - at cannot
    // wrap.
    if (op.Length < sizeof(EFI_IFR_OP_HEADER) || op.Length > Size - at) {
      return Fail(Error, "opcode " + Hex(op.OpCode) + " at " + std::to_string(at) +
                             " has a bad length " + std::to_string(op.Length));
    }
    std::string why;
    if (!IsValidIfrLength(Data + at, op.Length, &why)) {
      return Fail(Error, "opcode " + Hex(op.OpCode) + " at " + std::to_string(at) + ": " + why);
    }
    if (op.OpCode == EFI_IFR_END_OP) {
      if (op.Scope) return Fail(Error, "END with the scope bit at " + std::to_string(at));
      if (depth == 0) return Fail(Error, "END without an open scope at " + std::to_string(at));
      // Lowered before it is recorded, so an END shows the same depth as its opener: form set 0,
      // form 1, the form's END 1, the form set's END 0.
      --depth;
      op.Depth = depth;
    } else {
      op.Depth = depth;
      if (op.Scope) ++depth;
    }
    if (Ops) Ops->push_back(op);
    at += op.Length;
  }
  if (RequireBalanced && depth != 0) return Fail(Error, std::to_string(depth) + " scope(s) left open");
  return true;
}

bool WalkFormPackage(const uint8_t *Package, size_t Size, std::vector<IfrOp> *Ops, std::string *Error) {
  if (Size < sizeof(EFI_HII_PACKAGE_HEADER)) return Fail(Error, "form package shorter than its header");
  // The length is 24 bits, low byte first, and counts the header too; byte 3 is the package type.
  size_t length = Package[0] | (Package[1] << 8) | (static_cast<size_t>(Package[2]) << 16);
  if (Package[3] != EFI_HII_PACKAGE_FORMS) return Fail(Error, "not a form package");
  // Size may be larger than the package; bytes behind its declared length are not looked at.
  if (length < sizeof(EFI_HII_PACKAGE_HEADER) || length > Size) return Fail(Error, "bad form package length");
  // Offsets in Ops therefore count from behind the package header, 4 less than in the package. A
  // package of just its header is an empty stream and passes.
  return WalkIfr(Package + 4, length - 4, Ops, Error, true);
}

}  // namespace hiibuild
