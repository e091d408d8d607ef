// The IFR expression evaluator, question values by id and the storage expressions of
// FORM_MAP pages, over a small model with its strings in the emulated HII database.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "efi/HiiPackages.h"
#include "efi/Ifr.h"
#include "emu/hii/EmuHii.h"
#include "emu/misc/UnicodeCollation.h"
#include "setup_model/Commit.h"
#include "setup_model/Defaults.h"
#include "setup_model/Expr.h"
#include "setup_model/HelperLib.h"
#include "setup_model/HiiStrings.h"
#include "setup_model/QuestionValue.h"
#include "setup_model/SetupPages.h"
#include "setup_model/SetupData.h"
#include "setup_model/VarCache.h"
#include "tests/common/PlatformTest.h"
#include "tests/common/StringPackages.h"
#include "tools/hiibuild/IfrWriter.h"

namespace {

using hiibuild::IfrValue;
using hiibuild::IfrWriter;
using hiibuild::QuestionHeader;

// All variables of the model share this GUID, so they are told apart by name and store id.
const EFI_GUID kVarGuid = {0x0C0FFEE1, 0x3333, 0x4444, {8, 7, 6, 5, 4, 3, 2, 1}};

// Strings 1..14 of the formset.
const std::vector<std::u16string> kStrings = {u"ABAB", u"B",    u"ABCDEF", u"a;b;c", u";",    u"09az",  u"09",
                                              u"0x1A", u"26",   u"true",   u"hello", u"h*o",  u"false", u"b"};

const EFI_GUID kListGuid = {0x6E0C2B4B, 0x1D3F, 0x4A55, {0x8B, 0x21, 0x3C, 0x44, 0x55, 0x66, 0x77, 0x88}};

// A string's id is its position in kStrings plus one: StringRef1(3) is "ABCDEF" and StringRef1(8)
// is "0x1A". Inserting a string in the middle shifts the ids used in the case tables.
std::vector<UINT8> StringPackageList() { return BuildStringPackageList(kListGuid, {{"en-US", kStrings}}); }

// Every question lives in store 1, the variable "Test", and differs by id and byte offset.
QuestionHeader Question(EFI_QUESTION_ID Id, UINT16 Offset) {
  QuestionHeader Q;
  Q.Prompt = 1;
  Q.QuestionId = Id;
  Q.VarStoreId = 1;
  Q.VarOffset = Offset;
  return Q;
}

// One variable "Test" (16 bytes, store id 1). Page 1: ONE_OF 0x10 at 0 (1 byte), NUMERIC
// 0x13 at 2 (2 bytes) with INCONSISTENT_IF (THIS > 50), STRING 0x12 at 4 (4 characters)
// with NO_SUBMIT_IF (LENGTH(THIS) > 0), RULE 5 (EQ_ID_VAL 0x10 3), RULE 6 (refers to itself).
// Page 2 (same formset): ONE_OF 0x20 at 12. Page 3 has no handle.
class ExprTest : public PlatformTest {
 protected:
  // Control records are laid out at a fixed distance, so the index in the plan gives the address.
  // A slot must hold the SetupControl and the default values that tests write through the
  // ControlStdDefault, ControlMfgDefault and ControlExtraDefault helpers.
  static constexpr size_t kStride = 128;
  static constexpr UINT32 kVar = 16;

  // The order matters: the HII services need the platform, and the string list must be registered
  // before BuildModel, which copies Handle into the control, page and variable records.
  void SetUp() override {
    PlatformTest::SetUp();
    InitDriverLibrary();
    Hii = std::make_unique<emu::HiiServices>(P());
    emu::InstallUnicodeCollation(P());
    std::vector<UINT8> List = StringPackageList();
    ASSERT_EQ(Hii->Database()->NewPackageList(Hii->Database(), (EFI_HII_PACKAGE_LIST_HEADER *)List.data(), nullptr,
                                              &Handle),
              EFI_SUCCESS);
    BuildModel();
  }

  // The global table pointers lead into vectors owned by this fixture, so they are cleared before
  // the fixture goes away. The HII services were built on the platform and are released before it
  // is torn down.
  void TearDown() override {
    ExprResetGlobals();
    FreeVarCacheArray(&CurrentValues);
    FreeVarCacheArray(&StdDefaultValues);
    SetupDataBase = nullptr;
    PageTable = nullptr;
    ControlBlob = nullptr;
    VariableTable = nullptr;
    HiiStringsResetGlobals();
    SetupPagesResetGlobals();
    Hii.reset();
    PlatformTest::TearDown();
  }

  // Describes one control before its addresses are known. Questions fill Opcode, while checks and
  // rules fill Condition; for a rule, QuestionId holds the rule number. Offsets are used because
  // the IFR buffer can still move while it is being written.
  struct Plan {
    UINT16 Type;
    UINT16 QuestionId;
    size_t Opcode;     // offset in Ifr, or npos
    size_t Condition;  // offset in Ifr, or npos
    UINT16 Page;
  };

  // Builds the IFR first and then three memory images over it: control records, page table and
  // variable table. The order of the Plans entries fixes the control indexes used by the tests: 0
  // is question 0x10, 2 the INCONSISTENT_IF, 4 the NO_SUBMIT_IF, 7 to 9 are questions 0x20 to
  // 0x22.
  void BuildModel() {
    const size_t None = std::string::npos;
    std::vector<Plan> Plans;
    IfrWriter W;
    size_t Op = W.OneOf(Question(0x10, 0), EFI_IFR_NUMERIC_SIZE_1);
    W.OneOfOption(1, 0, IfrValue::U8(3));
    W.End();
    Plans.push_back({ControlTypeOneOf, 0x10, Op, None, 1});
    Op = W.Numeric(Question(0x13, 2), EFI_IFR_NUMERIC_SIZE_2, 0, 100, 1);
    // The check is written inside the numeric's scope, so THIS in it means question 0x13. Two Ends
    // follow, one for the check and one for the numeric.
    size_t Check = W.InconsistentIf(1);
    W.Op(EFI_IFR_THIS_OP);
    W.Uint16(50);
    W.Op(EFI_IFR_GREATER_THAN_OP);
    W.End();
    W.End();
    Plans.push_back({ControlTypeNumeric, 0x13, Op, None, 1});
    Plans.push_back({ControlTypeInconsistentIf, 0, None, Check, 1});
    // Four UTF-16 characters take 8 bytes, so the string fills bytes 4 to 11 of the variable and
    // question 0x20 can start at 12.
    Op = W.String(Question(0x12, 4), 0, 4, 0, true);
    Check = W.NoSubmitIf(1);
    W.Op(EFI_IFR_THIS_OP);
    W.Op(EFI_IFR_LENGTH_OP);
    W.Uint8(0);
    W.Op(EFI_IFR_GREATER_THAN_OP);
    W.End();
    W.End();
    Plans.push_back({ControlTypeString, 0x12, Op, None, 1});
    Plans.push_back({ControlTypeNoSubmitIf, 0, None, Check, 1});
    Op = W.Rule(5);
    W.EqIdVal(0x10, 3);
    W.End();
    Plans.push_back({ControlTypeRule, 5, None, Op, 1});
    // Rule 6 refers to itself so that a failure case can show the evaluator ending with an error
    // instead of recursing without end.
    Op = W.Rule(6);
    W.RuleRef(6);
    W.End();
    Plans.push_back({ControlTypeRule, 6, None, Op, 1});
    Op = W.OneOf(Question(0x20, 12), EFI_IFR_NUMERIC_SIZE_1);
    W.OneOfOption(1, 0, IfrValue::U8(7));
    W.End();
    Plans.push_back({ControlTypeOneOf, 0x20, Op, None, 2});
    Op = W.OneOf(Question(0x21, 13), EFI_IFR_NUMERIC_SIZE_1);
    W.OneOfOption(1, 0, IfrValue::U8(5));
    W.End();
    Plans.push_back({ControlTypeOneOf, 0x21, Op, None, 2});
    // NUMERIC 0x22 at 14 whose default is VALUE { 4 x 5 }.
    Op = W.Numeric(Question(0x22, 14), EFI_IFR_NUMERIC_SIZE_1, 0, 100, 1);
    // The expression sits in a VALUE scope inside a DEFAULT scope inside the numeric, hence three
    // Ends. Its default id is 0, the standard default.
    W.DefaultExpression(0, EFI_IFR_TYPE_NUM_SIZE_8);
    W.Value();
    W.Uint8(4);
    W.Uint8(5);
    W.Op(EFI_IFR_MULTIPLY_OP);
    W.End();
    W.End();
    W.End();
    Plans.push_back({ControlTypeNumeric, 0x22, Op, None, 2});
    // From here on Ifr must not change, because the control records below store absolute addresses
    // into it. Test expressions go into the separate Expression buffer for this reason.
    Ifr = W.Data();

    Blob.assign(Plans.size() * kStride, 0);
    std::vector<std::vector<UINT32>> PageControls(4);
    for (size_t I = 0; I < Plans.size(); I++) {
      SetupControl *C = Control(I);
      C->HiiHandle = reinterpret_cast<UINT64>(Handle);
      // Checks and rules own no storage, so they get variable index 0 and no Opcode. Their
      // expression is reached through ConditionScope.
      C->VariableIndex = Plans[I].Opcode != None ? kVar : 0;
      C->QuestionId = Plans[I].QuestionId;
      C->Type = Plans[I].Type;
      C->Page = Plans[I].Page;
      C->DestinationPage = CONTROL_NO_DESTINATION;
      C->Opcode = Plans[I].Opcode != None ? reinterpret_cast<UINT64>(Ifr.data() + Plans[I].Opcode) : 0;
      C->ConditionScope = Plans[I].Condition != None ? reinterpret_cast<UINT64>(Ifr.data() + Plans[I].Condition) : 0;
      // A page lists its controls as byte offsets into Blob. Control 8, for instance, is at 8 x
      // 128 = 1024.
      PageControls[Plans[I].Page].push_back(static_cast<UINT32>(I * kStride));
    }
    // ONE_OF 0x21: extra defaults {0x0100: 5} and {0x0001: 9}.
    SetupControl *WithExtras = Control(8);
    WithExtras->DefaultWidth = WithExtras->DefaultWidth2 = 1;
    WithExtras->ExtraDefaultCount = 2;
    // An entry takes 3 bytes here: the default id as a little-endian 16-bit number, then a value
    // of DefaultWidth, which is 1. The bytes 00 01 are therefore id 0x0100 and 01 00 is id 0x0001.
    const UINT8 Extras[2][3] = {{0x00, 0x01, 5}, {0x01, 0x00, 9}};
    std::memcpy(ControlExtraDefault(WithExtras, 0), Extras[0], 3);
    std::memcpy(ControlExtraDefault(WithExtras, 1), Extras[1], 3);
    // Marks question 0x22 as one whose default comes from the expression in its IFR and not from a
    // constant in the record.
    Control(9)->Flags = CONTROL_FLAG_DEFAULT_EXPRESSION;
    // Page 3 lists the same controls as page 1 but gets no handle below. A lookup that fails on
    // page 3 thus fails because of the handle, not because the question is missing.
    PageControls[3] = PageControls[1];
    // Reserves the table head: a 4-byte count and four 4-byte offsets, 20 bytes in all. It is
    // filled in at the end, once the page positions are known.
    Pages.assign(4 + 4 * 4, 0);
    std::vector<UINT32> Offsets;
    for (UINT32 P = 0; P < 4; P++) {
      Offsets.push_back(static_cast<UINT32>(Pages.size()));
      std::vector<UINT8> Record(SetupPageSize(static_cast<UINT32>(PageControls[P].size())), 0);
      SetupPage *Page = reinterpret_cast<SetupPage *>(Record.data());
      Page->HiiHandle = (P == 1 || P == 2) ? reinterpret_cast<UINT64>(Handle) : 0;
      Page->PageNumber = static_cast<UINT16>(P);
      Page->ControlCount = static_cast<UINT32>(PageControls[P].size());
      if (!PageControls[P].empty()) {
        std::memcpy(Record.data() + sizeof(SetupPage), PageControls[P].data(), 4 * PageControls[P].size());
      }
      Pages.insert(Pages.end(), Record.begin(), Record.end());
      // Padding after each record makes the next one start at a multiple of 8.
      while (Pages.size() % 8 != 0) {
        Pages.push_back(0);
      }
    }
    UINT32 Count = 4;
    std::memcpy(Pages.data(), &Count, 4);
    std::memcpy(Pages.data() + 4, Offsets.data(), 16);

    // Variables 0 to 15 are fixed-purpose or "no storage"; "Test" is variable kVar.
    const UINT32 VarCount = kVar + 1;
    // Rounds the table head up to a multiple of 8 so that the variable records start aligned. For
    // 17 variables the head is 4 + 68 = 72 bytes, and (72 + 7) / 8 = 9 gives 72 again.
    const UINT32 Head = 8 * ((4 + 4 * VarCount + 7) / 8);
    Variables.assign(Head + VarCount * sizeof(SetupVariable), 0);
    std::memcpy(Variables.data(), &VarCount, 4);
    for (UINT32 V = 0; V < VarCount; V++) {
      UINT32 VarOffset = Head + V * static_cast<UINT32>(sizeof(SetupVariable));
      std::memcpy(Variables.data() + 4 + 4 * V, &VarOffset, 4);
      SetupVariable *Var = reinterpret_cast<SetupVariable *>(Variables.data() + VarOffset);
      Var->Guid = kVarGuid;
      // Both names have four characters, so 10 bytes copy either one together with its terminating
      // null.
      std::memcpy(Var->Name, V == kVar ? u"Test" : u"None", 10);
      Var->Attributes = 7;
      // Only "Test" answers to store id 1. The others get ids from 100 upwards, so a lookup by
      // store id cannot stop at one of them.
      Var->VarStoreId = V == kVar ? 1 : 100 + V;
      Var->Flags = SETUP_VARIABLE_EFI;
      Var->HiiHandle = reinterpret_cast<UINT64>(Handle);
      Var->Size = 16;
    }

    SetupDataBase = Pages.data();
    // The page table starts at the base of the setup data, so the offsets written above count from
    // the beginning of Pages.
    PageTable = reinterpret_cast<OffsetTable *>(Pages.data());
    ControlBlob = Blob.data();
    VariableTable = reinterpret_cast<OffsetTable *>(Variables.data());
    CurrentValues = AllocVarCacheArray(kVar + 1);
    ASSERT_NE(CurrentValues, nullptr);
    // Gives the variable a cache entry of its full 16 bytes. Every question therefore starts at
    // zero, and the string starts out empty.
    Cache(0, std::vector<UINT8>(16, 0));
  }

  SetupControl *Control(size_t Index) { return reinterpret_cast<SetupControl *>(Blob.data() + Index * kStride); }
  SetupControl *OneOf10() { return Control(0); }
  SetupControl *InconsistentCheck() { return Control(2); }
  SetupControl *NoSubmitCheck() { return Control(4); }

  // Puts bytes straight into the cache of current values, where the evaluator reads question
  // values. TRUE selects writing; the cast is needed because the same function also reads into the
  // buffer.
  void Cache(UINTN Offset, const std::vector<UINT8> &Bytes) {
    ASSERT_EQ(AccessCacheValue(TRUE, CurrentValues, kVar, Offset, Bytes.size(), const_cast<UINT8 *>(Bytes.data())),
              EFI_SUCCESS);
  }
  UINT8 CachedByte(UINTN Offset) {
    UINT8 Byte = 0;
    EXPECT_EQ(GetVariableValue(kVar, Offset, 1, &Byte, FALSE), EFI_SUCCESS);
    return Byte;
  }

  // Evaluates VALUE { Body } for the ONE_OF 0x10 of page 1.
  EFI_STATUS EvalValue(const std::function<void(IfrWriter &)> &Body, ExprValue *Result, UINTN *Consumed = nullptr) {
    IfrWriter W;
    W.Value();
    Body(W);
    W.End();
    Expression = W.Data();
    // Works on a copy of the control, so the model's record keeps its own scope. The copy supplies
    // page, handle and question 0x10 as the context for THIS, rules and strings.
    SetupControl Context = *OneOf10();
    Context.ConditionScope = reinterpret_cast<UINT64>(Expression.data());
    return EvalIfrExpression(&Context, Result, Consumed);
  }

  // The fetched text is an allocated buffer that has to be freed after copying. A missing string
  // gets its own marker, so it cannot pass for the empty result that some cases expect.
  std::u16string Text(const ExprValue &Value) {
    CHAR16 *T = ExprFetchString(&Value, Handle);
    if (T == nullptr) {
      return u"<missing>";
    }
    std::u16string Out(T);
    FreeAndNull(reinterpret_cast<VOID **>(&T));
    return Out;
  }

  std::unique_ptr<emu::HiiServices> Hii;
  EFI_HII_HANDLE Handle = nullptr;
  // Control records point into Ifr for the whole test, while Expression is overwritten by each
  // EvalValue call. Both are members so that the bytes outlive the evaluation.
  hiibuild::Bytes Ifr, Expression;
  std::vector<UINT8> Blob, Pages, Variables;
};

// ---------------------------------------------------------------------------
// Operators

struct OperatorCase {
  const char *Name;
  std::function<void(IfrWriter &)> Body;
  // The expected result type. When Expected is set, the text is compared and Number is ignored.
  UINT8 Type;
  UINT64 Number;             // for non-strings
  const char16_t *Expected;  // for strings
};

// Operands are pushed in the order written, and the operator takes them off the stack. Writing 1,
// 2 and then SUBTRACT means 1 - 2, which wraps to all ones in 64 bits.
TEST_F(ExprTest, StringAndNumberOperatorsGiveTheirResults) {
  // FIND returns this value when there is no match, and it is also what 1 - 2 wraps to.
  const UINT64 Ones = ~0ULL;
  // "B" stands at 1 and 3 in "ABAB": a search from 2 gives 3, one from 4 finds nothing. MID 2, 3
  // of "ABCDEF" is "CDE". In SPAN the text "09" is the range '0' to '9': over "09az" flag 0 gives
  // index 0, the first character in the range, and flag 1 gives 2, the first outside it. MULTIPLY
  // takes the low 32 bits of its second operand, so 0x100000002 counts as 2 and 3 x 2 is 6.
  const std::vector<OperatorCase> Cases = {
      {"to-string hex upper", [](IfrWriter &W) { W.Uint64(255); W.ToString(3); }, EXPR_TYPE_STRING, 0, u"FF"},
      {"to-string hex lower", [](IfrWriter &W) { W.Uint64(255); W.ToString(2); }, EXPR_TYPE_STRING, 0, u"ff"},
      {"to-string decimal", [](IfrWriter &W) { W.Uint8(42); W.ToString(0); }, EXPR_TYPE_STRING, 0, u"42"},
      {"to-string true", [](IfrWriter &W) { W.Op(EFI_IFR_TRUE_OP); W.ToString(0); }, EXPR_TYPE_STRING, 0, u"True"},
      {"to-uint hex text", [](IfrWriter &W) { W.StringRef1(8); W.Op(EFI_IFR_TO_UINT_OP); }, EXPR_TYPE_UINT64, 26, nullptr},
      {"to-uint plain text", [](IfrWriter &W) { W.StringRef1(9); W.Op(EFI_IFR_TO_UINT_OP); }, EXPR_TYPE_UINT64, 0, nullptr},
      {"find from 2", [](IfrWriter &W) { W.StringRef1(1); W.StringRef1(2); W.Uint8(2); W.Find(0); }, EXPR_TYPE_UINT64, 3, nullptr},
      {"find case-insensitive", [](IfrWriter &W) { W.StringRef1(1); W.StringRef1(14); W.Uint8(2); W.Find(1); }, EXPR_TYPE_UINT64, 3, nullptr},
      {"find minds the case", [](IfrWriter &W) { W.StringRef1(1); W.StringRef1(14); W.Uint8(0); W.Find(0); }, EXPR_TYPE_UINT64, Ones, nullptr},
      {"find from 4", [](IfrWriter &W) { W.StringRef1(1); W.StringRef1(2); W.Uint8(4); W.Find(0); }, EXPR_TYPE_UINT64, Ones, nullptr},
      {"mid", [](IfrWriter &W) { W.StringRef1(3); W.Uint8(2); W.Uint8(3); W.Op(EFI_IFR_MID_OP); }, EXPR_TYPE_STRING, 0, u"CDE"},
      {"mid past the end", [](IfrWriter &W) { W.StringRef1(3); W.Uint8(6); W.Uint8(3); W.Op(EFI_IFR_MID_OP); }, EXPR_TYPE_STRING, 0, u""},
      {"token 1", [](IfrWriter &W) { W.StringRef1(4); W.StringRef1(5); W.Uint8(1); W.Op(EFI_IFR_TOKEN_OP); }, EXPR_TYPE_STRING, 0, u"b"},
      {"token 3", [](IfrWriter &W) { W.StringRef1(4); W.StringRef1(5); W.Uint8(3); W.Op(EFI_IFR_TOKEN_OP); }, EXPR_TYPE_STRING, 0, u""},
      {"span in range", [](IfrWriter &W) { W.StringRef1(6); W.StringRef1(7); W.Uint8(0); W.Span(0); }, EXPR_TYPE_UINT64, 0, nullptr},
      {"span out of range", [](IfrWriter &W) { W.StringRef1(6); W.StringRef1(7); W.Uint8(0); W.Span(1); }, EXPR_TYPE_UINT64, 2, nullptr},
      {"catenate", [](IfrWriter &W) { W.StringRef1(2); W.StringRef1(11); W.Op(EFI_IFR_CATENATE_OP); }, EXPR_TYPE_STRING, 0, u"Bhello"},
      {"length", [](IfrWriter &W) { W.StringRef1(3); W.Op(EFI_IFR_LENGTH_OP); }, EXPR_TYPE_UINT64, 6, nullptr},
      {"to-boolean true text", [](IfrWriter &W) { W.StringRef1(10); W.Op(EFI_IFR_TO_BOOLEAN_OP); }, EXPR_TYPE_BOOLEAN, 1, nullptr},
      {"to-boolean false text", [](IfrWriter &W) { W.StringRef1(13); W.Op(EFI_IFR_TO_BOOLEAN_OP); }, EXPR_TYPE_BOOLEAN, 0, nullptr},
      {"to-boolean other text", [](IfrWriter &W) { W.StringRef1(11); W.Op(EFI_IFR_TO_BOOLEAN_OP); }, EXPR_TYPE_UNDEFINED, 0, nullptr},
      {"string less than", [](IfrWriter &W) { W.StringRef1(1); W.StringRef1(2); W.Op(EFI_IFR_LESS_THAN_OP); }, EXPR_TYPE_BOOLEAN, 1, nullptr},
      {"mixed widths equal", [](IfrWriter &W) { W.Uint8(7); W.Uint64(7); W.Op(EFI_IFR_EQUAL_OP); }, EXPR_TYPE_BOOLEAN, 1, nullptr},
      {"ones compare signed", [](IfrWriter &W) { W.Op(EFI_IFR_ONES_OP); W.Uint8(0); W.Op(EFI_IFR_LESS_THAN_OP); }, EXPR_TYPE_BOOLEAN, 1, nullptr},
      {"subtract wraps", [](IfrWriter &W) { W.Uint8(1); W.Uint8(2); W.Op(EFI_IFR_SUBTRACT_OP); }, EXPR_TYPE_UINT64, Ones, nullptr},
      {"multiply by low 32 bits", [](IfrWriter &W) { W.Uint8(3); W.Uint64(0x100000002ULL); W.Op(EFI_IFR_MULTIPLY_OP); }, EXPR_TYPE_UINT64, 6, nullptr},
      {"modulo", [](IfrWriter &W) { W.Uint8(17); W.Uint8(5); W.Op(EFI_IFR_MODULO_OP); }, EXPR_TYPE_UINT64, 2, nullptr},
      {"shift right is logical", [](IfrWriter &W) { W.Op(EFI_IFR_ONES_OP); W.Uint8(60); W.Op(EFI_IFR_SHIFT_RIGHT_OP); }, EXPR_TYPE_UINT64, 0xF, nullptr},
      {"conditional true", [](IfrWriter &W) { W.Op(EFI_IFR_TRUE_OP); W.Uint8(1); W.Uint8(2); W.Op(EFI_IFR_CONDITIONAL_OP); }, EXPR_TYPE_UINT8, 1, nullptr},
      {"conditional false", [](IfrWriter &W) { W.Op(EFI_IFR_FALSE_OP); W.Uint8(1); W.Uint8(2); W.Op(EFI_IFR_CONDITIONAL_OP); }, EXPR_TYPE_UINT8, 2, nullptr},
      {"to-upper", [](IfrWriter &W) { W.StringRef1(11); W.Op(EFI_IFR_TO_UPPER_OP); }, EXPR_TYPE_STRING, 0, u"HELLO"},
      {"to-lower", [](IfrWriter &W) { W.StringRef1(3); W.Op(EFI_IFR_TO_LOWER_OP); }, EXPR_TYPE_STRING, 0, u"abcdef"},
      {"match", [](IfrWriter &W) { W.StringRef1(12); W.StringRef1(11); W.Op(EFI_IFR_MATCH_OP); }, EXPR_TYPE_BOOLEAN, 1, nullptr},
      {"match fails", [](IfrWriter &W) { W.StringRef1(12); W.StringRef1(3); W.Op(EFI_IFR_MATCH_OP); }, EXPR_TYPE_BOOLEAN, 0, nullptr},
      {"version", [](IfrWriter &W) { W.Op(EFI_IFR_VERSION_OP); }, EXPR_TYPE_UINT16, 0x0231, nullptr},
  };
  for (const OperatorCase &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    ExprValue Result{};
    ASSERT_EQ(EvalValue(Case.Body, &Result), EFI_SUCCESS);
    EXPECT_EQ(Result.Type, Case.Type);
    if (Case.Expected != nullptr) {
      EXPECT_EQ(Text(Result), std::u16string(Case.Expected));
    } else if (Case.Type == EXPR_TYPE_BOOLEAN) {
      // For a boolean the low byte of Number carries the value, so the other bytes are masked off
      // before comparing.
      EXPECT_EQ(Result.Number & 0xFF, Case.Number);
    } else {
      EXPECT_EQ(UINT64(Result.Number), Case.Number);
    }
  }
}

struct FailureCase {
  const char *Name;
  std::function<void(IfrWriter &)> Body;
  EFI_STATUS Status;
};

// The stack must hold exactly one value when the scope ends. Two are an invalid expression, and
// none gives the same status as popping from an empty stack.
TEST_F(ExprTest, MalformedExpressionsFailWithTheirStatus) {
  // The modulo case shows that the divisor is cut to 32 bits: 0x100000000 has a low half of 0 and
  // is refused as zero. The span case starts at index 4, just past the four characters of "09az".
  // String 200 is not in the list, so converting it reports that it was not found.
  const std::vector<FailureCase> Cases = {
      {"two values left", [](IfrWriter &W) { W.Uint8(1); W.Uint8(2); }, EFI_INVALID_PARAMETER},
      {"nothing left", [](IfrWriter &) {}, EFI_ACCESS_DENIED},
      {"pop from empty", [](IfrWriter &W) { W.Op(EFI_IFR_NOT_OP); }, EFI_ACCESS_DENIED},
      {"divide by zero", [](IfrWriter &W) { W.Uint8(1); W.Uint8(0); W.Op(EFI_IFR_DIVIDE_OP); }, EFI_INVALID_PARAMETER},
      {"modulo by zero", [](IfrWriter &W) { W.Uint8(1); W.Uint64(0x100000000ULL); W.Op(EFI_IFR_MODULO_OP); }, EFI_INVALID_PARAMETER},
      {"and of a number", [](IfrWriter &W) { W.Op(EFI_IFR_TRUE_OP); W.Uint8(1); W.Op(EFI_IFR_AND_OP); }, EFI_INVALID_PARAMETER},
      {"string with number", [](IfrWriter &W) { W.StringRef1(1); W.Uint8(1); W.Op(EFI_IFR_EQUAL_OP); }, EFI_INVALID_PARAMETER},
      {"conditional on a number", [](IfrWriter &W) { W.Uint8(1); W.Uint8(1); W.Uint8(2); W.Op(EFI_IFR_CONDITIONAL_OP); }, EFI_INVALID_PARAMETER},
      {"to-string bad format", [](IfrWriter &W) { W.Uint8(1); W.ToString(4); }, EFI_UNSUPPORTED},
      {"mid of a number", [](IfrWriter &W) { W.Uint8(1); W.Uint8(0); W.Uint8(1); W.Op(EFI_IFR_MID_OP); }, EFI_UNSUPPORTED},
      {"to-uint of a missing string", [](IfrWriter &W) { W.StringRef1(200); W.Op(EFI_IFR_TO_UINT_OP); }, EFI_NOT_FOUND},
      {"span of an empty index range", [](IfrWriter &W) { W.StringRef1(6); W.StringRef1(7); W.Uint8(4); W.Span(0); }, EFI_UNSUPPORTED},
      {"question-ref2 beyond 16 bits", [](IfrWriter &W) { W.Uint32(0x10000); W.Op(EFI_IFR_QUESTION_REF2_OP); }, EFI_NOT_FOUND},
      {"self-referring rule", [](IfrWriter &W) { W.RuleRef(6); }, EFI_INVALID_PARAMETER},
  };
  for (const FailureCase &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    ExprValue Result{};
    EXPECT_EQ(EvalValue(Case.Body, &Result), Case.Status);
    // A failed evaluation must leave the result undefined, so a caller that looks at it cannot
    // take an intermediate value for an answer.
    EXPECT_EQ(Result.Type, EXPR_TYPE_UNDEFINED);
  }
}

TEST_F(ExprTest, AValueStackBeyondItsLimitFailsTheEvaluation) {
  ExprValue Result{};
  EXPECT_EQ(EvalValue(
                [](IfrWriter &W) {
                  // Pushes one value more than the stack may hold. No operator takes any away, so
                  // the last push is the one that fails.
                  for (int I = 0; I < EXPR_STACK_LIMIT + 1; I++) W.Op(EFI_IFR_ZERO_OP);
                },
                &Result),
            EFI_OUT_OF_RESOURCES);
  // The stacks stay usable afterwards.
  EXPECT_EQ(EvalValue([](IfrWriter &W) { W.Op(EFI_IFR_ONE_OP); }, &Result), EFI_SUCCESS);
  // The values left by the failed run must be gone. Otherwise this expression would end with more
  // than one value on the stack.
  EXPECT_EQ(UINT64(Result.Number), 1u);
}

TEST_F(ExprTest, ASuppressIfStopsAtTheQuestionItGuards) {
  Cache(0, {3});
  IfrWriter W;
  W.SuppressIf();
  W.EqIdVal(0x10, 3);
  // The offset of the question equals the length of SUPPRESS_IF and its condition together, which
  // is how many bytes the evaluator should report as consumed.
  const size_t QuestionAt = W.OneOf(Question(0x30, 8), EFI_IFR_NUMERIC_SIZE_1);
  W.End();
  W.End();
  Expression = W.Data();
  SetupControl Context = *OneOf10();
  Context.ConditionScope = reinterpret_cast<UINT64>(Expression.data());
  ExprValue Result{};
  UINTN Consumed = 0;
  ASSERT_EQ(EvalIfrExpression(&Context, &Result, &Consumed), EFI_SUCCESS);
  EXPECT_EQ(Result.Type, EXPR_TYPE_BOOLEAN);
  EXPECT_EQ(Result.Number & 0xFF, 1u);
  EXPECT_EQ(Consumed, QuestionAt);

  // An opcode that starts no expression is not evaluated.
  Context.ConditionScope = reinterpret_cast<UINT64>(Expression.data() + QuestionAt);
  // Result still holds the true value from the call above, so the undefined type checked below
  // shows that the evaluator resets it even when it evaluates nothing.
  EXPECT_EQ(EvalIfrExpression(&Context, &Result, &Consumed), EFI_SUCCESS);
  EXPECT_EQ(Consumed, 0u);
  EXPECT_EQ(Result.Type, EXPR_TYPE_UNDEFINED);
}

TEST_F(ExprTest, ARuleInsideAnAndKeepsTheOperandPushedBeforeIt) {
  // Rule 5 is true when question 0x10 equals 3. Its evaluation is nested in the outer one and must
  // return without removing the TRUE that was pushed before it.
  Cache(0, {3});
  ExprValue Result{};
  ASSERT_EQ(EvalValue(
                [](IfrWriter &W) {
                  W.Op(EFI_IFR_TRUE_OP);
                  W.RuleRef(5);
                  W.Op(EFI_IFR_AND_OP);
                },
                &Result),
            EFI_SUCCESS);
  EXPECT_EQ(Result.Type, EXPR_TYPE_BOOLEAN);
  EXPECT_EQ(Result.Number & 0xFF, 1u);
  // The second run makes the rule false. It proves that AND sees the rule's result and does not
  // merely keep the first TRUE.
  Cache(0, {4});
  ASSERT_EQ(EvalValue([](IfrWriter &W) { W.Op(EFI_IFR_TRUE_OP); W.RuleRef(5); W.Op(EFI_IFR_AND_OP); }, &Result),
            EFI_SUCCESS);
  EXPECT_EQ(Result.Number & 0xFF, 0u);
}

TEST_F(ExprTest, StringResultsAreNotAddedToTheFormset) {
  ExprValue Result{};
  // Repeats the concatenation, so a string added by any of the runs would show up in the list
  // afterwards.
  for (int I = 0; I < 3; I++) {
    ASSERT_EQ(EvalValue([](IfrWriter &W) { W.StringRef1(2); W.StringRef1(11); W.Op(EFI_IFR_CATENATE_OP); }, &Result),
              EFI_SUCCESS);
  }
  EXPECT_EQ(Text(Result), u"Bhello");
  // The list has 14 strings, so 15 is the id that the first added string would receive. Nothing
  // may be found there.
  CHAR16 *Added = FetchHiiString(Handle, static_cast<EFI_STRING_ID>(kStrings.size() + 1), nullptr);
  EXPECT_EQ(Added, nullptr);
  FreeAndNull(reinterpret_cast<VOID **>(&Added));
}

// ---------------------------------------------------------------------------
// Question values

TEST_F(ExprTest, QuestionsOfAnotherPageOfTheFormsetAreFound) {
  // Offset 12 is question 0x20 on page 2, while EvalValue runs in the context of page 1. The
  // lookup has to go beyond the current page to other pages with the same handle.
  Cache(12, {7});
  ExprValue Result{};
  ASSERT_EQ(EvalValue([](IfrWriter &W) { W.EqIdVal(0x20, 7); }, &Result), EFI_SUCCESS);
  EXPECT_EQ(Result.Number & 0xFF, 1u);
  ExprValue Value{};
  Value.Type = EXPR_TYPE_UINT64;
  EXPECT_EQ(ReadQuestionValue(0x10, 3, &Value), EFI_NOT_FOUND);  // page without handle
}

TEST_F(ExprTest, QuestionValueOperatorsReadTheCachedValue) {
  Cache(12, {7});
  // QUESTION_REF3 takes the question id from the stack, so 0x20 is pushed first and its value 7
  // comes back as a 64-bit number.
  const std::vector<OperatorCase> Cases = {
      {"eq-id-val-list holds it", [](IfrWriter &W) { W.EqIdValList(0x20, {5, 7, 9}); }, EXPR_TYPE_BOOLEAN, 1, nullptr},
      {"eq-id-val-list lacks it", [](IfrWriter &W) { W.EqIdValList(0x20, {5, 6}); }, EXPR_TYPE_BOOLEAN, 0, nullptr},
      {"question-ref3", [](IfrWriter &W) { W.Uint16(0x20); W.QuestionRef3(); }, EXPR_TYPE_UINT64, 7, nullptr},
  };
  for (const OperatorCase &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    ExprValue Result{};
    ASSERT_EQ(EvalValue(Case.Body, &Result), EFI_SUCCESS);
    EXPECT_EQ(Result.Type, Case.Type);
    EXPECT_EQ(Case.Type == EXPR_TYPE_BOOLEAN ? Result.Number & 0xFF : UINT64(Result.Number), Case.Number);
  }
}

TEST_F(ExprTest, ThisInsideAnInconsistentIfReadsTheNumeric) {
  // The control is the check itself, which has no storage of its own. THIS must be resolved to the
  // numeric whose scope encloses it.
  SetupControl Context = *InconsistentCheck();
  ExprValue Result{};
  // The two bytes are the little-endian 16-bit value 60, which is above the limit of 50, so the
  // check reports an inconsistency. With 40 below it does not.
  Cache(2, {60, 0});
  ASSERT_EQ(EvalIfrExpression(&Context, &Result, nullptr), EFI_SUCCESS);
  EXPECT_EQ(Result.Number & 0xFF, 1u);
  Cache(2, {40, 0});
  ASSERT_EQ(EvalIfrExpression(&Context, &Result, nullptr), EFI_SUCCESS);
  EXPECT_EQ(Result.Number & 0xFF, 0u);
  // The evaluator notes which check it is working on. That note must be gone afterwards, or a
  // later THIS could be resolved against the wrong question.
  EXPECT_EQ(ExprCheckUnderEvaluation(), nullptr);
}

TEST_F(ExprTest, ThisInsideANoSubmitIfOfAnEmptyStringIsNotStarted) {
  SetupControl Context = *NoSubmitCheck();
  ExprValue Result{};
  // BuildModel filled the variable with zeros, so the string is empty and the check has no entered
  // text to judge. The caller gets a distinct status, not a false result.
  EXPECT_EQ(EvalIfrExpression(&Context, &Result, nullptr), EFI_NOT_STARTED);
  // Two UTF-16 characters, low byte first, at the string's offset 4. LENGTH gives 2, which is
  // greater than 0.
  Cache(4, {'a', 0, 'b', 0});
  ASSERT_EQ(EvalIfrExpression(&Context, &Result, nullptr), EFI_SUCCESS);
  EXPECT_EQ(Result.Type, EXPR_TYPE_BOOLEAN);
  EXPECT_EQ(Result.Number & 0xFF, 1u);
}

TEST_F(ExprTest, WriteQuestionValueStoresTheQuestionsWidth) {
  ExprValue Value{};
  Value.Type = EXPR_TYPE_UINT64;
  Value.Number = 0x0102;
  // A marker in the byte right after the one-byte question. It would be overwritten with 0x01 if
  // the write used more than the question's own width of the value 0x0102.
  Cache(1, {0xAA});
  ASSERT_EQ(WriteQuestionValue(0x10, 1, &Value), EFI_SUCCESS);
  EXPECT_EQ(CachedByte(0), 0x02);
  EXPECT_EQ(CachedByte(1), 0xAA);  // one byte only
  EXPECT_EQ(WriteQuestionValue(0x77, 1, &Value), EFI_SUCCESS);  // no such question
  // Page 3 does list question 0x10, but without a handle there is no formset to search, so the
  // write is refused.
  EXPECT_EQ(WriteQuestionValue(0x10, 3, &Value), EFI_NOT_FOUND);
}

// ---------------------------------------------------------------------------
// Storage expressions

TEST_F(ExprTest, StorageExpressionsComputeMapAndStore) {
  ExprValue Result{};
  // Several expressions share one buffer, and the offset of each is noted before it is written.
  // The evaluator starts at a given opcode and must stop at the end of that expression.
  IfrWriter W;
  // READ { ADD(2, 3) }
  W.Read();
  W.Uint8(2);
  W.Uint8(3);
  W.Op(EFI_IFR_ADD_OP);
  W.End();
  // MAP without a match: the last pair's match value.
  const size_t MapAt = W.Offset();
  W.Uint8(9);
  W.Map();
  W.Uint8(1);
  W.Uint8(10);
  W.Uint8(2);
  W.Uint8(20);
  W.End();
  // WRITE { SET(store 1, offset 6, 8-bit) of THIS+1 } and GET it back.
  const size_t WriteAt = W.Offset();
  W.Write();
  W.Op(EFI_IFR_THIS_OP);
  W.Op(EFI_IFR_ONE_OP);
  W.Op(EFI_IFR_ADD_OP);
  // SET stores the value computed before it into store 1 at byte 6. The same value also remains
  // the result of the expression.
  W.Set(1, 6, EFI_IFR_TYPE_NUM_SIZE_8);
  W.End();
  const size_t UndefinedAt = W.Offset();
  W.Write();
  W.Op(EFI_IFR_UNDEFINED_OP);
  W.End();
  const size_t ConditionalAt = W.Offset();
  W.Write();
  // The operands are condition, value if true, value if false. With TRUE on the bottom of the
  // three, the result is 1.
  W.Op(EFI_IFR_TRUE_OP);
  W.Uint8(1);
  W.Uint8(2);
  W.Op(EFI_IFR_CONDITIONAL_OP);
  W.End();
  Expression = W.Data();

  ASSERT_EQ(EvalQuestionExpression(Expression.data(), OneOf10(), &Result), EFI_SUCCESS);
  EXPECT_EQ(Result.Type, EXPR_TYPE_UINT64);
  EXPECT_EQ(UINT64(Result.Number), 5u);

  // One opcode without a scope is a whole expression.
  ASSERT_EQ(EvalQuestionExpression(Expression.data() + MapAt, OneOf10(), &Result), EFI_SUCCESS);
  EXPECT_EQ(Result.Type, EXPR_TYPE_UINT8);
  EXPECT_EQ(UINT64(Result.Number), 9u);

  // THIS is question 0x10, the byte at offset 0. 41 + 1 gives 42, which must appear both as the
  // result and in byte 6.
  Cache(0, {41});
  ASSERT_EQ(EvalQuestionExpression(Expression.data() + WriteAt, OneOf10(), &Result), EFI_SUCCESS);
  EXPECT_EQ(UINT64(Result.Number), 42u);
  EXPECT_EQ(CachedByte(6), 42);

  ASSERT_EQ(EvalQuestionExpression(Expression.data() + UndefinedAt, OneOf10(), &Result), EFI_SUCCESS);
  // Storage expressions have their own marker for "undefined", separate from the one that
  // EvalIfrExpression uses.
  EXPECT_EQ(Result.Type, EXPR_TYPE_STORAGE_UNDEFINED);

  ASSERT_EQ(EvalQuestionExpression(Expression.data() + ConditionalAt, OneOf10(), &Result), EFI_SUCCESS);
  EXPECT_EQ(UINT64(Result.Number), 1u);  // the same operand order as the condition evaluator
}

TEST_F(ExprTest, AMapInsideAReadPicksTheMatchingPairOrTheLastMatchValue) {
  IfrWriter W;
  W.Read();
  // The value of THIS is compared with the first number of each pair, and the second number of the
  // matching pair is the result: 1 gives 10 and 2 gives 20.
  W.Op(EFI_IFR_THIS_OP);
  W.Map();
  W.Uint8(1);
  W.Uint8(10);
  W.Uint8(2);
  W.Uint8(20);
  W.End();
  W.End();
  Expression = W.Data();
  ExprValue Result{};
  Cache(0, {2});
  ASSERT_EQ(EvalQuestionExpression(Expression.data(), OneOf10(), &Result), EFI_SUCCESS);
  EXPECT_EQ(UINT64(Result.Number), 20u);
  Cache(0, {5});
  ASSERT_EQ(EvalQuestionExpression(Expression.data(), OneOf10(), &Result), EFI_SUCCESS);
  // The value 5 matches neither pair. The result is then 2, the number the last pair was compared
  // with, and not its mapped value 20.
  EXPECT_EQ(UINT64(Result.Number), 2u);
}

TEST_F(ExprTest, DivisionByZeroFailsTheStorageExpressionToo) {
  IfrWriter W;
  W.Read();
  W.Uint8(4);
  // The divisor is on top of the stack, so this asks for 4 / 0. The evaluation must end with an
  // error before the division is carried out.
  W.Op(EFI_IFR_ZERO_OP);
  W.Op(EFI_IFR_DIVIDE_OP);
  W.End();
  Expression = W.Data();
  ExprValue Result{};
  EXPECT_EQ(EvalQuestionExpression(Expression.data(), OneOf10(), &Result), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Result.Type, EXPR_TYPE_STORAGE_UNDEFINED);
}

// ---------------------------------------------------------------------------
// Defaults given by an expression and page default stores

TEST_F(ExprTest, ADefaultExpressionGivesTheValueInTheQuestionsWidth) {
  // The buffer starts with a marker byte, so any write beyond the question's width can be seen.
  UINT8 Buffer[8] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
  // The return value is the number of bytes written. Question 0x22 is one byte wide, so 4 x 5 = 20
  // goes into Buffer[0] and the next byte stays as it was.
  EXPECT_EQ(EvaluateDefaultExpression(Control(9), Buffer, sizeof(Buffer)), 1u);
  EXPECT_EQ(Buffer[0], 20);
  EXPECT_EQ(Buffer[1], 0xEE);
  EXPECT_EQ(EvaluateDefaultExpression(Control(8), Buffer, sizeof(Buffer)), 0u);  // no DEFAULT with a VALUE
  // By default class: the expression is the standard default, not a manufacturing one.
  Buffer[0] = 0xEE;
  EXPECT_EQ(EvaluateDefaultExpression(Control(9), Buffer, sizeof(Buffer), EFI_HII_DEFAULT_CLASS_STANDARD), 1u);
  EXPECT_EQ(Buffer[0], 20);
  // The DEFAULT was written with id 0, so asking for 0x0020 finds no expression and returns a
  // width of 0.
  EXPECT_EQ(EvaluateDefaultExpression(Control(9), Buffer, sizeof(Buffer), 0x0020), 0u);
}

TEST_F(ExprTest, TheDefaultsCachesTakeADefaultExpressionsValueAndLoadingTheDefaultsAppliesIt) {
  // NUMERIC 0x22 (offset 14) with record defaults 7 (standard) and 8 (manufacturing) beside
  // its standard expression 4 x 5.
  SetupControl *Numeric = Control(9);
  // The widths make the record's constants count as defaults. With 7 and 8 unlike the computed 20,
  // the checks can tell which source was used for which cache.
  Numeric->DefaultWidth = Numeric->DefaultWidth2 = 1;
  ControlMfgDefault(Numeric)[0] = 8;
  ControlStdDefault(Numeric)[0] = 7;
  ASSERT_EQ(InitDefaultCaches(), EFI_SUCCESS);
  UINT8 Std = 0;
  ASSERT_EQ(GetVariableValue(kVar, 14, 1, &Std, TRUE), EFI_SUCCESS);
  EXPECT_EQ(Std, 20) << "the expression's value, not the record's constant";
  ASSERT_NE(MfgDefaultValues, nullptr);
  // The cache entry must reach past offset 14 before the byte there is read directly.
  ASSERT_GT(MfgDefaultValues[kVar].Size, 14u);
  EXPECT_EQ(static_cast<const UINT8 *>(MfgDefaultValues[kVar].Data)[14], 8) << "no manufacturing expression";

  // The current value is set to something other than any of the defaults, so a 20 afterwards can
  // only come from applying the cache.
  Cache(14, {3});
  ASSERT_EQ(ApplyDefaultsCache(StdDefaultValues, nullptr), EFI_SUCCESS);
  EXPECT_EQ(CachedByte(14), 20);
}

TEST_F(ExprTest, LoadingTheDefaultsLeavesAQuestionWhoseDefaultExpressionGivesNoValue) {
  // ONE_OF 0x21 (offset 13) marked as given by an expression, but its scope holds no DEFAULT
  // with a VALUE: the record's 5 is not taken, the question keeps its value.
  SetupControl *OneOf = Control(8);
  // The flag says that the default comes from an expression, and the scope of this question has
  // none. The constant 5 is planted as the value that must not be used in its place.
  OneOf->Flags |= CONTROL_FLAG_DEFAULT_EXPRESSION;
  ControlStdDefault(OneOf)[0] = 5;
  Control(9)->DefaultWidth = Control(9)->DefaultWidth2 = 1;
  ASSERT_EQ(InitDefaultCaches(), EFI_SUCCESS);
  // Both questions start from 3. One must keep it and the other must change, which shows that the
  // question without a value is skipped without ending the whole pass.
  Cache(13, {3});
  Cache(14, {3});
  ASSERT_EQ(ApplyDefaultsCache(StdDefaultValues, nullptr), EFI_SUCCESS);
  EXPECT_EQ(CachedByte(13), 3);
  EXPECT_EQ(CachedByte(14), 20) << "the other question's expression still applies";
}

TEST_F(ExprTest, APageDefaultStoreMatchesOnlyItsOwnDefaultId) {
  // The standard defaults are created by hand and filled with zeros, so a write to them by
  // ApplyPageDefaultStore shows as a change from 0.
  StdDefaultValues = AllocVarCacheArray(kVar + 1);
  ASSERT_NE(StdDefaultValues, nullptr);
  std::vector<UINT8> Zero(16, 0);
  ASSERT_EQ(AccessCacheValue(TRUE, StdDefaultValues, kVar, 0, 16, Zero.data()), EFI_SUCCESS);

  // The control passed in only selects the page, here page 2. Question 0x21 has an entry for
  // 0x0100 with the value 5, and question 0x22 takes 20 from its expression.
  EXPECT_EQ(ApplyPageDefaultStore(Control(7), 0x0100), EFI_SUCCESS);
  EXPECT_EQ(CachedByte(13), 5);
  EXPECT_EQ(CachedByte(14), 20);
  UINT8 Std = 0;
  ASSERT_EQ(GetVariableValue(kVar, 14, 1, &Std, TRUE), EFI_SUCCESS);
  EXPECT_EQ(Std, 0);  // only the standard store writes the standard defaults

  // The first call left 20 in this byte. It is cleared so that the second call has to write it
  // again.
  Cache(14, {0});
  // With id 0x0001 question 0x21 takes its other entry, 9. This id also updates the standard
  // defaults, so byte 14 there goes from 0 to 20.
  EXPECT_EQ(ApplyPageDefaultStore(Control(7), 0x0001), EFI_SUCCESS);
  EXPECT_EQ(CachedByte(13), 9);
  EXPECT_EQ(CachedByte(14), 20);
  ASSERT_EQ(GetVariableValue(kVar, 14, 1, &Std, TRUE), EFI_SUCCESS);
  EXPECT_EQ(Std, 20);
  EXPECT_EQ(CachedByte(12), 0);  // a control without a matching entry keeps its value

  // A copy is moved to the page without a handle, which leaves the model's own record unchanged.
  // No formset can be found from there, so the call is refused.
  SetupControl Orphan = *Control(7);
  Orphan.Page = 3;
  EXPECT_EQ(ApplyPageDefaultStore(&Orphan, 0x0100), EFI_UNSUPPORTED);
}

}  // namespace
