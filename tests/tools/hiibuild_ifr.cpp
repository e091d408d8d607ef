// The IFR writer: opcode lengths and scope bits as UEFI lays them out, and the
// stream checks that tools and tests rely on.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "efi/Guids.h"
#include "efi/Ifr.h"
#include "tools/hiibuild/IfrCheck.h"
#include "tools/hiibuild/IfrWriter.h"

namespace {

using hiibuild::Bytes;
using hiibuild::IfrValue;
using hiibuild::IfrWriter;
using hiibuild::QuestionHeader;

// Drives the IFR writer one opcode or small form at a time and compares the bytes it produced with
// the layout of a UEFI form package. A table of single-opcode cases feeds one loop that checks
// length, opcode and scope bit, and separate tests cover field offsets, nesting and refused calls.
// The stream checkers are then run on writer output that must pass and on hand-written bytes that
// must fail. Each test makes its own writers, because a writer keeps its bytes and its count of
// open scopes between calls.
const EFI_GUID kSomeGuid = {0x11223344, 0x5566, 0x7788, {0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x01}};

// The 16-bit values differ from each other and have unequal halves, so a swapped field or a wrong
// byte order shows up in the offset test. These fields take 11 bytes in the stream: five 16-bit
// values and one flags byte.
QuestionHeader Question() {
  QuestionHeader q;
  q.Prompt = 0x1234;
  q.Help = 0x5678;
  q.QuestionId = 0x0ABC;
  q.VarStoreId = 0x0007;
  q.VarOffset = 0x01C2;
  q.Flags = EFI_IFR_FLAG_CALLBACK | EFI_IFR_FLAG_RESET_REQUIRED;
  return q;
}

// One call on the writer and what it must leave behind. Emit has to write exactly one opcode,
// since the loop compares the size of the whole stream with Length.
struct OpcodeCase {
  const char *Name;
  std::function<void(IfrWriter &)> Emit;
  UINT8 OpCode;
  // Counts the two header bytes as well, so a bare opcode such as LOCKED has 2. The stream keeps
  // only seven bits for it, so a case can't go above 127.
  UINT8 Length;  // the UEFI length of the opcode
  // True when the opcode opens a scope that a later END must close.
  bool Scope;
};

// Every opcode the form parser handles, with its length in a UEFI form package.
const std::vector<OpcodeCase> &Cases() {
  // Built on the first call and kept, so the returned reference stays valid. To work out a length
  // for a new case, add up its fields. An 8-bit NUMERIC is 2 header bytes, 11 of question header,
  // 1 of flags and three 1-byte limits, 17 in all, while the 64-bit one has three 8-byte limits
  // and reaches 38. A VARSTORE is 22 bytes plus its name and NUL, so "Setup" gives 28. FORM_SET
  // without a class list still carries one class GUID, hence 39, and a second adds 16.
  static const std::vector<OpcodeCase> kCases = {
      {"FORM_SET with one class GUID", [](IfrWriter &w) { w.FormSet(kSomeGuid, 2, 3); }, 0x0E, 39, true},
      {"FORM_SET with two class GUIDs",
       [](IfrWriter &w) { w.FormSet(kSomeGuid, 2, 3, {gEfiHiiPlatformSetupFormsetGuid, kSomeGuid}); }, 0x0E, 55, true},
      {"FORM", [](IfrWriter &w) { w.Form(0x2711, 4); }, 0x01, 6, true},
      {"FORM_MAP with one method", [](IfrWriter &w) { w.FormMap(1, {{5, gEfiHiiStandardFormGuid}}); }, 0x5D, 22, true},
      {"FORM_MAP with two methods",
       [](IfrWriter &w) { w.FormMap(1, {{5, gEfiHiiStandardFormGuid}, {6, kSomeGuid}}); }, 0x5D, 40, true},
      {"DEFAULTSTORE", [](IfrWriter &w) { w.DefaultStore(7, EFI_HII_DEFAULT_CLASS_MANUFACTURING); }, 0x5C, 6, false},
      {"VARSTORE named Setup", [](IfrWriter &w) { w.VarStore(kSomeGuid, 1, 452, "Setup"); }, 0x24, 28, false},
      {"VARSTORE_EFI named Timeout", [](IfrWriter &w) { w.VarStoreEfi(2, kSomeGuid, 7, 2, "Timeout"); }, 0x26, 34,
       false},
      {"VARSTORE_NAME_VALUE", [](IfrWriter &w) { w.VarStoreNameValue(3, kSomeGuid); }, 0x25, 20, false},
      {"VARSTORE_DEVICE", [](IfrWriter &w) { w.VarStoreDevice(9); }, 0x27, 4, false},
      {"GUID class extension", [](IfrWriter &w) { w.ClassGuid(EFI_ON_BOARD_DEVICE_CLASS); }, 0x5F, 21, false},
      {"GUID subclass extension", [](IfrWriter &w) { w.SubClassGuid(EFI_SETUP_APPLICATION_SUBCLASS); }, 0x5F, 21,
       false},
      {"GUID label", [](IfrWriter &w) { w.Label(0x1000); }, 0x5F, 21, false},
      {"GUID banner", [](IfrWriter &w) { w.Banner(3, 1, 0); }, 0x5F, 24, false},
      {"GUID with data", [](IfrWriter &w) { w.Guid(kSomeGuid, {1, 2, 3}); }, 0x5F, 21, false},
      {"SUBTITLE", [](IfrWriter &w) { w.Subtitle(8); }, 0x02, 7, false},
      {"TEXT", [](IfrWriter &w) { w.Text(8, 9, 10); }, 0x03, 8, false},
      {"IMAGE", [](IfrWriter &w) { w.Image(1); }, 0x04, 4, false},
      {"LOCKED", [](IfrWriter &w) { w.Locked(); }, 0x0B, 2, false},
      {"MODAL_TAG", [](IfrWriter &w) { w.ModalTag(); }, 0x61, 2, false},
      {"RESET_BUTTON", [](IfrWriter &w) { w.ResetButton(8, 9, EFI_HII_DEFAULT_CLASS_STANDARD); }, 0x0D, 8, false},
      {"ONE_OF of 8 bits", [](IfrWriter &w) { w.OneOf(Question(), EFI_IFR_NUMERIC_SIZE_1, 0, 2, 0); }, 0x05, 17, true},
      {"ONE_OF of 16 bits", [](IfrWriter &w) { w.OneOf(Question(), EFI_IFR_NUMERIC_SIZE_2, 0, 2, 0); }, 0x05, 20,
       true},
      {"ONE_OF of 32 bits", [](IfrWriter &w) { w.OneOf(Question(), EFI_IFR_NUMERIC_SIZE_4, 0, 2, 0); }, 0x05, 26,
       true},
      {"ONE_OF of 64 bits", [](IfrWriter &w) { w.OneOf(Question(), EFI_IFR_NUMERIC_SIZE_8, 0, 2, 0); }, 0x05, 38,
       true},
      {"ONE_OF_OPTION of 8 bits", [](IfrWriter &w) { w.OneOfOption(5, 0, IfrValue::U8(1)); }, 0x09, 7, false},
      {"ONE_OF_OPTION of 16 bits", [](IfrWriter &w) { w.OneOfOption(5, 0, IfrValue::U16(1)); }, 0x09, 8, false},
      {"ONE_OF_OPTION of 32 bits", [](IfrWriter &w) { w.OneOfOption(5, 0, IfrValue::U32(1)); }, 0x09, 10, false},
      {"ONE_OF_OPTION of 64 bits", [](IfrWriter &w) { w.OneOfOption(5, 0, IfrValue::U64(1)); }, 0x09, 14, false},
      {"ONE_OF_OPTION of a boolean", [](IfrWriter &w) { w.OneOfOption(5, 0, IfrValue::Boolean(true)); }, 0x09, 7,
       false},
      {"ONE_OF_OPTION of a time", [](IfrWriter &w) { w.OneOfOption(5, 0, IfrValue::Time(1, 2, 3)); }, 0x09, 9, false},
      {"ONE_OF_OPTION of a date", [](IfrWriter &w) { w.OneOfOption(5, 0, IfrValue::Date(2018, 12, 7)); }, 0x09, 10,
       false},
      {"ONE_OF_OPTION of a string", [](IfrWriter &w) { w.OneOfOption(5, 0, IfrValue::String(9)); }, 0x09, 8, false},
      {"ONE_OF_OPTION of a reference", [](IfrWriter &w) { w.OneOfOption(5, 0, IfrValue::Ref(EFI_HII_REF{})); }, 0x09,
       28, false},
      {"NUMERIC of 8 bits", [](IfrWriter &w) { w.Numeric(Question(), EFI_IFR_NUMERIC_SIZE_1, 1, 9, 1); }, 0x07, 17,
       true},
      {"NUMERIC of 16 bits shown in hex",
       [](IfrWriter &w) { w.Numeric(Question(), EFI_IFR_NUMERIC_SIZE_2 | EFI_IFR_DISPLAY_UINT_HEX, 1, 9, 1); }, 0x07,
       20, true},
      {"NUMERIC of 32 bits without scope",
       [](IfrWriter &w) { w.Numeric(Question(), EFI_IFR_NUMERIC_SIZE_4, 1, 9, 1, false); }, 0x07, 26, false},
      {"NUMERIC of 64 bits", [](IfrWriter &w) { w.Numeric(Question(), EFI_IFR_NUMERIC_SIZE_8, 1, 9, 1); }, 0x07, 38,
       true},
      {"CHECKBOX", [](IfrWriter &w) { w.CheckBox(Question(), EFI_IFR_CHECKBOX_DEFAULT); }, 0x06, 14, false},
      {"PASSWORD", [](IfrWriter &w) { w.Password(Question(), 3, 20); }, 0x08, 17, false},
      {"STRING", [](IfrWriter &w) { w.String(Question(), 1, 16); }, 0x1C, 16, false},
      {"ORDERED_LIST", [](IfrWriter &w) { w.OrderedList(Question(), 4); }, 0x23, 15, true},
      {"DATE", [](IfrWriter &w) { w.Date(Question(), QF_DATE_STORAGE_TIME); }, 0x1A, 14, false},
      {"TIME", [](IfrWriter &w) { w.Time(Question(), QF_TIME_STORAGE_TIME); }, 0x1B, 14, false},
      {"ACTION with configuration", [](IfrWriter &w) { w.Action(Question(), 0x44); }, 0x0C, 15, false},
      {"ACTION without configuration", [](IfrWriter &w) { w.Action(Question(), 0, false, true); }, 0x0C, 13, false},
      {"REF", [](IfrWriter &w) { w.Ref(Question(), 0x2714); }, 0x0F, 15, false},
      {"REF2", [](IfrWriter &w) { w.Ref2(Question(), 0x2714, 0x1001); }, 0x0F, 17, false},
      {"REF3", [](IfrWriter &w) { w.Ref3(Question(), 0x2714, 0x1001, kSomeGuid); }, 0x0F, 33, false},
      {"REF4", [](IfrWriter &w) { w.Ref4(Question(), 0x2714, 0x1001, kSomeGuid, 0x55); }, 0x0F, 35, false},
      {"REF5", [](IfrWriter &w) { w.Ref5(Question()); }, 0x0F, 13, false},
      {"DEFAULT of 16 bits", [](IfrWriter &w) { w.Default(0, IfrValue::U16(1200)); }, 0x5B, 7, false},
      {"DEFAULT of a buffer", [](IfrWriter &w) { w.Default(0, IfrValue::Buffer({1, 2, 3, 4})); }, 0x5B, 9, false},
      {"DEFAULT of a reference", [](IfrWriter &w) { w.Default(0, IfrValue::Ref(EFI_HII_REF{})); }, 0x5B, 27, false},
      {"DEFAULT by expression", [](IfrWriter &w) { w.DefaultExpression(1, EFI_IFR_TYPE_NUM_SIZE_16); }, 0x5B, 5,
       true},
      {"VALUE", [](IfrWriter &w) { w.Value(); }, 0x5A, 2, true},
      {"REFRESH", [](IfrWriter &w) { w.Refresh(1); }, 0x1D, 3, false},
      {"REFRESH_ID", [](IfrWriter &w) { w.RefreshId(kSomeGuid); }, 0x62, 18, false},
      {"READ", [](IfrWriter &w) { w.Read(); }, 0x2D, 2, true},
      {"WRITE", [](IfrWriter &w) { w.Write(); }, 0x2E, 2, true},
      {"RULE", [](IfrWriter &w) { w.Rule(1); }, 0x18, 3, true},
      {"SUPPRESS_IF", [](IfrWriter &w) { w.SuppressIf(); }, 0x0A, 2, true},
      {"GRAYOUT_IF", [](IfrWriter &w) { w.GrayOutIf(); }, 0x19, 2, true},
      {"DISABLE_IF", [](IfrWriter &w) { w.DisableIf(); }, 0x1E, 2, true},
      {"INCONSISTENT_IF", [](IfrWriter &w) { w.InconsistentIf(0x4C); }, 0x11, 4, true},
      {"NO_SUBMIT_IF", [](IfrWriter &w) { w.NoSubmitIf(0x4D); }, 0x10, 4, true},
      {"WARNING_IF", [](IfrWriter &w) { w.WarningIf(0x4D, 5); }, 0x63, 5, true},
      {"EQ_ID_VAL", [](IfrWriter &w) { w.EqIdVal(0x1000, 11); }, 0x12, 6, false},
      {"EQ_ID_ID", [](IfrWriter &w) { w.EqIdId(0x1000, 0x1001); }, 0x13, 6, false},
      {"EQ_ID_VAL_LIST of three", [](IfrWriter &w) { w.EqIdValList(0x1000, {1, 2, 3}); }, 0x14, 12, false},
      {"QUESTION_REF1", [](IfrWriter &w) { w.QuestionRef1(0x1000); }, 0x40, 4, false},
      {"QUESTION_REF3", [](IfrWriter &w) { w.QuestionRef3(); }, 0x51, 2, false},
      {"QUESTION_REF3 with a device path", [](IfrWriter &w) { w.QuestionRef3(7); }, 0x51, 4, false},
      {"QUESTION_REF3 with a formset", [](IfrWriter &w) { w.QuestionRef3(7, kSomeGuid); }, 0x51, 20, false},
      {"RULE_REF", [](IfrWriter &w) { w.RuleRef(1); }, 0x3F, 3, false},
      {"STRING_REF1", [](IfrWriter &w) { w.StringRef1(3); }, 0x4E, 4, false},
      {"UINT8", [](IfrWriter &w) { w.Uint8(1); }, 0x42, 3, false},
      {"UINT16", [](IfrWriter &w) { w.Uint16(1); }, 0x43, 4, false},
      {"UINT32", [](IfrWriter &w) { w.Uint32(1); }, 0x44, 6, false},
      {"UINT64", [](IfrWriter &w) { w.Uint64(1); }, 0x45, 10, false},
      {"TO_STRING", [](IfrWriter &w) { w.ToString(EFI_IFR_STRING_UNSIGNED_DEC); }, 0x49, 3, false},
      {"FIND", [](IfrWriter &w) { w.Find(EFI_IFR_FF_CASE_SENSITIVE); }, 0x4C, 3, false},
      {"SPAN", [](IfrWriter &w) { w.Span(EFI_IFR_FLAGS_FIRST_MATCHING); }, 0x59, 3, false},
      {"GET", [](IfrWriter &w) { w.Get(1, 4, EFI_IFR_TYPE_NUM_SIZE_8); }, 0x2B, 7, false},
      {"SET", [](IfrWriter &w) { w.Set(1, 4, EFI_IFR_TYPE_NUM_SIZE_8); }, 0x2C, 7, false},
      {"MATCH2", [](IfrWriter &w) { w.Match2(kSomeGuid); }, 0x64, 18, false},
      {"MAP", [](IfrWriter &w) { w.Map(); }, 0x22, 2, true},
      {"SECURITY", [](IfrWriter &w) { w.Security(kSomeGuid); }, 0x60, 18, false},
      {"THIS", [](IfrWriter &w) { w.Op(EFI_IFR_THIS_OP); }, 0x58, 2, false},
      {"CONDITIONAL", [](IfrWriter &w) { w.Op(EFI_IFR_CONDITIONAL_OP); }, 0x50, 2, false},
      {"TRUE", [](IfrWriter &w) { w.Op(EFI_IFR_TRUE_OP); }, 0x46, 2, false},
      {"GREATER_THAN", [](IfrWriter &w) { w.Op(EFI_IFR_GREATER_THAN_OP); }, 0x31, 2, false},
      {"MODULO", [](IfrWriter &w) { w.Op(EFI_IFR_MODULO_OP); }, 0x3E, 2, false},
      {"VERSION", [](IfrWriter &w) { w.Op(EFI_IFR_VERSION_OP); }, 0x28, 2, false},
  };
  return kCases;
}

// A fresh writer per case puts the opcode under test at offset 0 and makes the stream size equal
// to its length.
TEST(IfrWriter, EveryOpcodeHasItsUefiLengthAndScopeBitAndPassesTheStreamCheck) {
  for (const OpcodeCase &c : Cases()) {
    // The expectations below are shared by all cases, so a failure can be told apart only by this
    // name.
    SCOPED_TRACE(c.Name);
    IfrWriter w;
    c.Emit(w);
    const Bytes &b = w.Data();
    // Stops the test on a mismatch, because the next checks index bytes 0 and 1. No case is
    // shorter than two bytes, so equality makes those reads valid.
    ASSERT_EQ(b.size(), c.Length);
    EXPECT_EQ(b[0], c.OpCode);
    // The second byte holds the length in its low seven bits and the scope flag in the top one.
    // FORM has length 6 and opens a scope, so its byte is 0x86: masking with 0x7F gives 6 and with
    // 0x80 a nonzero value. CHECKBOX opens none and has plain 0x0E.
    EXPECT_EQ(b[1] & 0x7F, c.Length);
    EXPECT_EQ((b[1] & 0x80) != 0, c.Scope);
    // The scope is left open on purpose and the writer is dropped without Finish, which would
    // throw here.
    EXPECT_EQ(w.Depth(), c.Scope ? 1 : 0);
    std::string why;
    // This check must accept a stream whose scope is still open, as the scoped cases have no END.
    // WalkIfr is stricter and refuses such a stream, so the two can't be exchanged.
    EXPECT_TRUE(hiibuild::IsValidIfrLength(b.data(), b.size(), &why)) << why;
  }
}

// Pins absolute byte offsets, which the length table can't do: two swapped fields of equal width
// would keep the same length.
TEST(IfrWriter, QuestionHeaderFieldsSitWhereTheParserReadsThem) {
  IfrWriter w;
  // Minimum, maximum and step get different values so that their order is checked too.
  w.OneOf(Question(), EFI_IFR_NUMERIC_SIZE_2, 0x0102, 0x0304, 0x0506);
  const Bytes &b = w.Data();
  // Joins two bytes low byte first, so prompt 0x1234 must be stored as 34 12. Reading by byte
  // avoids unaligned access, since fields may start at any offset.
  auto at16 = [&](size_t i) { return static_cast<unsigned>(b[i] | (b[i + 1] << 8)); };
  EXPECT_EQ(at16(2), 0x1234u);  // prompt
  EXPECT_EQ(at16(4), 0x5678u);  // help
  EXPECT_EQ(at16(6), 0x0ABCu);  // question id
  EXPECT_EQ(at16(8), 0x0007u);  // varstore id
  EXPECT_EQ(at16(10), 0x01C2u); // varstore offset
  // Last byte of the question header, which spans offsets 2 to 12. The opcode's own flags follow
  // at 13.
  EXPECT_EQ(b[12], EFI_IFR_FLAG_CALLBACK | EFI_IFR_FLAG_RESET_REQUIRED);
  EXPECT_EQ(b[13], EFI_IFR_NUMERIC_SIZE_2);
  // The size flag makes each limit two bytes wide, so they start at 14, 16 and 18 and the opcode
  // ends at 20, the length the case table gives for 16 bits.
  EXPECT_EQ(at16(14), 0x0102u);  // minimum, maximum, step
  EXPECT_EQ(at16(16), 0x0304u);
  EXPECT_EQ(at16(18), 0x0506u);

  IfrWriter c;
  c.ClassGuid(0x0010);
  // A GUID opcode has 2 header bytes and 16 of GUID, so its payload starts at 18 with the
  // extension kind. The class follows low byte first: 0x0010 puts 0x10 at 19.
  EXPECT_EQ(c.Data()[18], EFI_IFR_EXTEND_OP_CLASS);
  EXPECT_EQ(c.Data()[19], 0x10);
  EXPECT_EQ(0, std::memcmp(c.Data().data() + 2, &gEfiIfrTianoGuid, 16));

  IfrWriter v;
  v.VarStore(kSomeGuid, 1, 452, "Setup");
  // The size comes after the header, the GUID and the 16-bit store id, 2 + 16 + 2 = 20. 452 is
  // 0x01C4, stored as C4 01.
  EXPECT_EQ(v.Data()[20] | (v.Data()[21] << 8), 452);
  // The string is read up to its first NUL, and the next check makes sure that the opcode ends
  // with one.
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(v.Data().data() + 22)), "Setup");
  EXPECT_EQ(v.Data().back(), 0);
}

// Builds a small formset and checks the depth the walker reports for every opcode.
TEST(IfrWriter, ScopesNestAndBalanceWithEnd) {
  IfrWriter w;
  w.FormSet(kSomeGuid, 2, 3);
  w.Form(1, 4);
  w.SuppressIf();
  w.EqIdVal(0x1000, 1);
  // Neither the condition nor the checkbox opens a scope, so they share depth 3 and need no End of
  // their own.
  w.CheckBox(Question(), 0);
  w.End();  // SUPPRESS_IF
  w.End();  // FORM
  w.End();  // FORM_SET
  // Must come after the last End, as Finish throws while a scope is open.
  Bytes ifr = w.Finish();

  std::vector<hiibuild::IfrOp> ops;
  std::string error;
  ASSERT_TRUE(hiibuild::WalkIfr(ifr.data(), ifr.size(), &ops, &error)) << error;
  std::vector<int> depths;
  for (const hiibuild::IfrOp &op : ops) depths.push_back(op.Depth);
  // An opener is listed at the depth outside its scope, and its END at that same depth. FORM_SET
  // is 0, FORM 1, SUPPRESS_IF 2, the two opcodes inside it 3, and the three ENDs go back through
  // 2, 1 and 0.
  EXPECT_EQ(depths, (std::vector<int>{0, 1, 2, 3, 3, 2, 1, 0}));
  EXPECT_EQ(ops.back().OpCode, EFI_IFR_END_OP);
}

// The exception type tells the kind of misuse: logic_error for a call at the wrong time,
// length_error for an opcode that is too long, invalid_argument for a bad value. One writer serves
// the whole test, so it must stay usable after a refused call.
TEST(IfrWriter, MisuseIsRefused) {
  IfrWriter w;
  EXPECT_THROW(w.End(), std::logic_error);  // nothing open
  w.Form(1, 2);
  EXPECT_THROW(w.Finish(), std::logic_error);  // FORM still open
  // 2 header bytes, 16 of GUID and 110 of data make 128, while seven bits hold at most 127.
  EXPECT_THROW(w.Guid(kSomeGuid, Bytes(110, 0)), std::length_error);  // 128 bytes: past the 7-bit length
  EXPECT_NO_THROW(w.Guid(kSomeGuid, Bytes(109, 0)));                 // exactly 127
  EXPECT_THROW(w.Op(EFI_IFR_EQ_ID_VAL_OP), std::invalid_argument);   // not a bare header
  EXPECT_THROW(w.Op(EFI_IFR_END_OP), std::invalid_argument);         // END goes through End()
  EXPECT_THROW(w.VarStore(kSomeGuid, 1, 4, "Se\xC3\xA9tup"), std::invalid_argument);  // not ASCII
  // The widths with a size flag are 1, 2, 4 and 8 bytes.
  EXPECT_THROW(hiibuild::NumericSizeFlag(3), std::invalid_argument);
}

// Raw opcodes with no package header in front, and the name shown when the case fails.
struct HostileStream {
  const char *Name;
  Bytes Ifr;
};

TEST(IfrCheck, MalformedStreamsAreRefusedWithAReason) {
  // Written by hand because the streams break rules the writer keeps. Each should fail for its
  // named reason alone. The ONE_OF has 0x91, scope bit plus length 17, but its flags byte at
  // offset 13 asks for 16-bit limits, which need 20 bytes. REF comes in 13, 15, 17, 33 or 35
  // bytes, so 14 fits no form. The EQ_ID_VAL_LIST announces two values and needs 6 + 4 = 10 bytes,
  // but has 8.
  const std::vector<HostileStream> streams = {
      {"a zero length", {0x03, 0x00, 0, 0, 0, 0, 0, 0}},
      {"a length below the header", {0x29, 0x01}},
      {"a length past the stream", {0x03, 0x08, 0, 0, 0, 0}},
      {"a header cut off", {0x01, 0x86, 0, 0, 0, 0, 0x29}},
      {"an END with nothing open", {0x29, 0x02}},
      {"a scope left open", {0x01, 0x86, 1, 0, 2, 0}},
      {"a REF of 14 bytes", {0x0F, 0x0E, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"a ONE_OF shorter than its size flag", {0x05, 0x91, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0, 0, 0, 0x29, 0x02}},
      {"a VARSTORE name without terminator",
       {0x24, 0x17, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 1, 0, 4, 0, 'S'}},
      {"an EQ_ID_VAL_LIST longer than its list", {0x14, 0x08, 0, 0x10, 2, 0, 1, 0}},
      {"an END with the scope bit", {0x01, 0x86, 1, 0, 2, 0, 0x29, 0x82}},
  };
  for (const HostileStream &s : streams) {
    SCOPED_TRACE(s.Name);
    // Declared inside the loop so that text left by an earlier case can't satisfy the check for a
    // reason.
    std::string error;
    // The opcode list is optional, and null asks for the verdict only.
    EXPECT_FALSE(hiibuild::WalkIfr(s.Ifr.data(), s.Ifr.size(), nullptr, &error));
    EXPECT_FALSE(error.empty());
  }
}

// Takes one valid package and spoils a single header field in each copy, so the refusal can be
// traced to that field.
TEST(IfrCheck, AFormPackageIsWalkedBehindItsHeaderAndUpToItsLength) {
  IfrWriter w;
  w.FormSet(kSomeGuid, 2, 3);
  w.End();
  Bytes ifr = w.Finish();
  // The package header is a 24-bit length, low byte first, then the type, 0x02 for forms. The
  // length counts these 4 bytes. FORM_SET and END take 39 + 2 = 41, so the value is 45 and fits
  // the first byte; a stream above 251 bytes would need the second one too.
  Bytes package = {static_cast<UINT8>(ifr.size() + 4), 0, 0, 0x02};
  package.insert(package.end(), ifr.begin(), ifr.end());
  std::string error;
  std::vector<hiibuild::IfrOp> ops;
  ASSERT_TRUE(hiibuild::WalkFormPackage(package.data(), package.size(), &ops, &error)) << error;
  // FORM_SET and its END; the package header isn't reported as an opcode.
  EXPECT_EQ(ops.size(), 2u);

  Bytes strings = package;
  // Type of a string package. The opcodes are still valid, so only the type can cause the refusal.
  strings[3] = 0x04;
  EXPECT_FALSE(hiibuild::WalkFormPackage(strings.data(), strings.size(), nullptr, &error));
  Bytes too_long = package;
  // Claims 46 bytes where the buffer has 45.
  too_long[0] = static_cast<UINT8>(package.size() + 1);
  EXPECT_FALSE(hiibuild::WalkFormPackage(too_long.data(), too_long.size(), nullptr, &error));
}

}  // namespace
