// The IFR accessors: ids, limits and widths by opcode (short opcodes read as 0), the
// storage offset of name/value questions, the options of a question with suppressed ones
// left out, and the value a SUPPRESS_IF tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <functional>
#include <string>
#include <vector>

#include "boot/DriverState.h"
#include "efi/Ifr.h"
#include "efi/IfrOpcodes.h"
#include "setup_model/HelperLib.h"
#include "setup_model/Ifr.h"
#include "setup_model/SetupData.h"
#include "tests/common/PlatformTest.h"
#include "tests/common/QuestionBuilder.h"
#include "tools/hiibuild/IfrWriter.h"

namespace {

using hiibuild::Bytes;
using hiibuild::IfrValue;
using hiibuild::IfrWriter;
using hiibuild::QuestionHeader;

// Checks the IFR opcode table first, then the accessors that read a single opcode, then the
// functions that walk a scope to collect options or find a suppress value. Tests write opcodes
// with an IfrWriter and pass the bytes on as raw pointers, so the writer or the fixture must
// outlive the reads. Questions come from one helper whose prompt ids are 0x100 plus the question
// id and whose help ids are 0x200 plus it, which is why question 5 is expected to give 0x105 and
// 0x205. Tests that need driver state share a fixture that frees the returned option arrays and
// clears the global variable table.
QuestionHeader Q(UINT16 Id, UINT16 Offset = 0, UINT8 Flags = 0) { return NumberedQuestion(Id, 1, Offset, Flags); }

// One row of the accessor table: a writer for the opcode and what the seven accessors must return
// for it. A 0 means that the opcode has no such field or is too short to hold it.
struct AccessorCase {
  const char *Name;
  std::function<void(IfrWriter &)> Write;  // the opcode under test comes first
  UINT16 Help, Prompt, Title;
  UINT64 Minimum, Maximum, Step;
  // In bytes, not characters: a STRING of at most 20 characters expects 20 * 2 = 40.
  UINT16 Width;
};

TEST(IfrOpcodeTable, HasOneNamedRowPerOpcodeInOpcodeOrder) {
  std::vector<std::string> Names;
  for (size_t Index = 0; Index < IfrOpcodeTableCount; Index++) {
    const IFR_OPCODE_INFO &Row = IfrOpcodeTable[Index];
    SCOPED_TRACE(Index);
    // Opcodes start at 1 and leave no gaps, so row 0 holds opcode 1. A row inserted out of order
    // or left out shifts the ones after it and fails here.
    EXPECT_EQ(Row.OpCode, Index + 1);
    // Compares addresses: the lookup has to return the table's own row, not an equal one
    // elsewhere.
    EXPECT_EQ(FindIfrOpcode(Row.OpCode), &Row);
    // Fatal, because the next check reads through the pointer.
    ASSERT_NE(Row.Name, nullptr);
    EXPECT_NE(Row.Name[0], 0);
    EXPECT_GE(Row.MinLength, sizeof(EFI_IFR_OP_HEADER));
    EXPECT_LE(Row.MinLength, EFI_IFR_MAX_OPCODE_LENGTH);
    // Counted before this row's name is added, so a hit means that an earlier row already uses the
    // name. The comparison is by text, since the list holds std::string.
    EXPECT_EQ(std::count(Names.begin(), Names.end(), Row.Name), 0);
    Names.push_back(Row.Name);
    // A question that stores a value carries a question header.
    if (Row.Kind & IFR_KIND_STORAGE) {
      EXPECT_TRUE(Row.Kind & IFR_KIND_QUESTION);
    }
  }
  // Both sides of the table are probed: 0 lies before the first opcode and MATCH2 + 1 after the
  // last. For an unknown opcode the minimum length falls back to the bare header, and no kind
  // matches even with all 16 mask bits set.
  EXPECT_EQ(FindIfrOpcode(0x00), nullptr);
  EXPECT_EQ(FindIfrOpcode(EFI_IFR_MATCH2_OP + 1), nullptr);
  EXPECT_EQ(IfrOpcodeMinLength(0xFF), sizeof(EFI_IFR_OP_HEADER));
  EXPECT_FALSE(IfrOpcodeIs(0xFF, 0xFFFF));
}

TEST(IfrOpcodeTable, AsksForTheFixedPartOfEachRecordItsReadersTakeFieldsFrom) {
  struct Case {
    UINT8  OpCode;
    size_t Length;
  };
  // Variable-length records are listed with their fixed part only. FORM_MAP counts one method
  // besides its header, and STRING ends one byte past the start of MaxSize, so the bytes behind
  // that are not demanded.
  const Case Cases[] = {
      {EFI_IFR_FORM_SET_OP, sizeof(EFI_IFR_FORM_SET)},
      {EFI_IFR_FORM_OP, sizeof(EFI_IFR_FORM)},
      {EFI_IFR_FORM_MAP_OP, sizeof(EFI_IFR_FORM_MAP) + sizeof(EFI_IFR_FORM_MAP_METHOD)},
      {EFI_IFR_PASSWORD_OP, sizeof(EFI_IFR_PASSWORD)},
      {EFI_IFR_STRING_OP, __builtin_offsetof(EFI_IFR_STRING, MaxSize) + 1},
      {EFI_IFR_NUMERIC_OP, EFI_IFR_NUMERIC_FIXED_SIZE},
      {EFI_IFR_ONE_OF_OPTION_OP, EFI_IFR_ONE_OF_OPTION_FIXED_SIZE},
      {EFI_IFR_DEFAULT_OP, EFI_IFR_DEFAULT_FIXED_SIZE},
      {EFI_IFR_VARSTORE_OP, EFI_IFR_VARSTORE_FIXED_SIZE},
      {EFI_IFR_VARSTORE_EFI_OP, EFI_IFR_VARSTORE_EFI_SHORT_SIZE},
      {EFI_IFR_VARSTORE_NAME_VALUE_OP, sizeof(EFI_IFR_VARSTORE_NAME_VALUE)},
      {EFI_IFR_GUID_OP, sizeof(EFI_IFR_GUID)},
      {EFI_IFR_REFRESH_ID_OP, sizeof(EFI_IFR_REFRESH_ID)},
      {EFI_IFR_EQ_ID_VAL_OP, sizeof(EFI_IFR_EQ_ID_VAL)},
      {EFI_IFR_EQ_ID_VAL_LIST_OP, EFI_IFR_EQ_ID_VAL_LIST_FIXED_SIZE},
      {EFI_IFR_UINT64_OP, sizeof(EFI_IFR_UINT64)},
      {EFI_IFR_GET_OP, sizeof(EFI_IFR_GET)},
      {EFI_IFR_QUESTION_REF1_OP, sizeof(EFI_IFR_QUESTION_REF1)},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(FindIfrOpcode(C.OpCode)->Name);
    EXPECT_EQ(IfrOpcodeMinLength(C.OpCode), C.Length);
  }
  // The kinds the parser and the evaluators branch on.
  const UINT8 Conditions[] = {EFI_IFR_SUPPRESS_IF_OP, EFI_IFR_GRAY_OUT_IF_OP, EFI_IFR_DISABLE_IF_OP,
                              EFI_IFR_INCONSISTENT_IF_OP, EFI_IFR_NO_SUBMIT_IF_OP};
  // The count and the loop after it work as a pair: if the five listed codes are conditions and
  // the table has exactly five condition rows, no other opcode can be one.
  size_t ConditionRows = 0;
  for (size_t Index = 0; Index < IfrOpcodeTableCount; Index++) {
    ConditionRows += (IfrOpcodeTable[Index].Kind & IFR_KIND_CONDITION) ? 1 : 0;
  }
  EXPECT_EQ(ConditionRows, std::size(Conditions));
  for (const UINT8 Code : Conditions) EXPECT_TRUE(IfrOpcodeIs(Code, IFR_KIND_CONDITION));
  // Being a question does not imply storage: a reset button has a question header but no stored
  // value.
  EXPECT_TRUE(IfrOpcodeIs(EFI_IFR_RESET_BUTTON_OP, IFR_KIND_QUESTION));
  EXPECT_FALSE(IfrOpcodeIs(EFI_IFR_RESET_BUTTON_OP, IFR_KIND_STORAGE));
  EXPECT_FALSE(IfrOpcodeIs(EFI_IFR_REF_OP, IFR_KIND_STORAGE));
  // The walk of an expression ends at the first opcode that is no operator.
  EXPECT_FALSE(IfrOpcodeIs(EFI_IFR_END_OP, IFR_KIND_OPERATOR));
  EXPECT_FALSE(IfrOpcodeIs(EFI_IFR_ONE_OF_OP, IFR_KIND_OPERATOR));
  EXPECT_FALSE(IfrOpcodeIs(EFI_IFR_MAP_OP, IFR_KIND_OPERATOR));
  EXPECT_TRUE(IfrOpcodeIs(EFI_IFR_CATENATE_OP, IFR_KIND_OPERATOR));
}

TEST(IfrAccessors, ReadIdsLimitsAndWidthsByOpcode) {
  // The widths of DATE (4) and TIME (3) are fixed, while PASSWORD doubles its 300 characters to
  // 600 bytes, which needs more than 8 bits. In the cut NUMERIC the payload bytes 1, 1 give prompt
  // 0x101 and 2, 2 give help 0x202. Its twelfth and last byte is the size flag, so the width still
  // reads as 4 while the limits, which would follow it, read as 0.
  const std::vector<AccessorCase> Cases = {
      {"TEXT has a help but no prompt", [](IfrWriter &w) { w.Text(5, 6, 7); }, 6, 0, 0, 0, 0, 0, 0},
      {"SUBTITLE gives its prompt as title", [](IfrWriter &w) { w.Subtitle(9, 10); }, 0, 0, 9, 0, 0, 0, 0},
      {"FORM gives its title", [](IfrWriter &w) { w.Form(0x10, 12); w.End(); }, 0, 0, 12, 0, 0, 0, 0},
      {"FORM_SET gives its title at 18",
       [](IfrWriter &w) { w.FormSet(EFI_GUID{1, 2, 3, {4}}, 14, 15); w.End(); }, 0, 0, 14, 0, 0, 0, 0},
      {"8-bit NUMERIC", [](IfrWriter &w) { w.Numeric(Q(1), EFI_IFR_NUMERIC_SIZE_1, 3, 200, 5, false); },
       0x201, 0x101, 0, 3, 200, 5, 1},
      {"16-bit NUMERIC", [](IfrWriter &w) { w.Numeric(Q(2), EFI_IFR_NUMERIC_SIZE_2, 10, 60000, 7, false); },
       0x202, 0x102, 0, 10, 60000, 7, 2},
      {"32-bit NUMERIC: maximum at 18, step at 22",
       [](IfrWriter &w) { w.Numeric(Q(3), EFI_IFR_NUMERIC_SIZE_4, 1, 0x12345678, 0x100, false); },
       0x203, 0x103, 0, 1, 0x12345678, 0x100, 4},
      {"64-bit NUMERIC",
       [](IfrWriter &w) { w.Numeric(Q(4), EFI_IFR_NUMERIC_SIZE_8, 2, 0x1122334455667788ULL, 9, false); },
       0x204, 0x104, 0, 2, 0x1122334455667788ULL, 9, 8},
      {"STRING of 20 characters stores 40 bytes", [](IfrWriter &w) { w.String(Q(5), 4, 20); },
       0x205, 0x105, 0, 4, 20, 0, 40},
      {"PASSWORD", [](IfrWriter &w) { w.Password(Q(6), 6, 300); }, 0x206, 0x106, 0, 6, 300, 0, 600},
      {"CHECKBOX", [](IfrWriter &w) { w.CheckBox(Q(7), 0); }, 0x207, 0x107, 0, 0, 0, 0, 1},
      {"DATE", [](IfrWriter &w) { w.Date(Q(8), 0); }, 0x208, 0x108, 0, 0, 0, 0, 4},
      {"TIME", [](IfrWriter &w) { w.Time(Q(9), 0); }, 0x209, 0x109, 0, 0, 0, 0, 3},
      {"ONE_OF of 16-bit values",
       [](IfrWriter &w) { w.OneOf(Q(10), EFI_IFR_NUMERIC_SIZE_2); w.End(); }, 0x20A, 0x10A, 0, 0, 0, 0, 2},
      {"a NUMERIC cut short after its flags reads no limits",
       [](IfrWriter &w) { w.Emit(EFI_IFR_NUMERIC_OP, Bytes{1, 1, 2, 2, 3, 0, 1, 0, 0, 0, 0, EFI_IFR_NUMERIC_SIZE_4}, false); },
       0x202, 0x101, 0, 0, 0, 0, 4},
      {"a TEXT cut short reads no help", [](IfrWriter &w) { w.Emit(EFI_IFR_TEXT_OP, Bytes{5, 0}, false); },
       0, 0, 0, 0, 0, 0, 0},
  };
  for (const AccessorCase &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // A fresh writer for each case puts the opcode under test at offset 0, where the accessors are
    // pointed. Closing END opcodes behind it are not looked at.
    IfrWriter w;
    Case.Write(w);
    const UINT8 *Op = w.Data().data();
    EXPECT_EQ(GetIfrHelpId(Op), Case.Help);
    EXPECT_EQ(GetIfrPromptId(Op), Case.Prompt);
    EXPECT_EQ(GetIfrTitleId(Op), Case.Title);
    EXPECT_EQ(GetIfrMinimum(Op), Case.Minimum);
    EXPECT_EQ(GetIfrMaximum(Op), Case.Maximum);
    EXPECT_EQ(GetIfrStep(Op), Case.Step);
    EXPECT_EQ(GetIfrValueWidth(Op), Case.Width);
  }
  EXPECT_EQ(GetIfrHelpId(nullptr), 0);
  EXPECT_EQ(GetIfrValueWidth(nullptr), 0);
  EXPECT_EQ(GetIfrTitleId(nullptr), 0);
}

// Holds what a control lookup needs to stay valid during a test: the opcode bytes, the control
// record pointing into them, and the outputs of GetControlOptions.
class IfrOptionsTest : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    InitDriverLibrary();
  }
  // Undoes the setup in reverse: the option arrays go first, while the platform that the base
  // class provides is still there.
  void TearDown() override {
    FreeAndNull((VOID **)&Prompts);
    FreeAndNull((VOID **)&Values);
    // One test points this global at a table in a local vector, which is already destroyed by now,
    // so the pointer must not survive the test.
    VariableTable = nullptr;
    ResetDriverGlobals();
    PlatformTest::TearDown();
  }

  // A control over the first opcode of Ifr (kept alive by the fixture).
  SetupControl *ControlOver(const Bytes &Ifr, UINT64 Handle = 0x77) {
    // Callers pass the temporary returned by Finish(), so the bytes are copied before the record
    // takes their address. A second call reuses both buffers, which ends the use of the control
    // returned earlier.
    Stream = Ifr;
    std::memset(RecordBytes, 0, sizeof(RecordBytes));
    SetupControl *Record = (SetupControl *)RecordBytes;
    Record->HiiHandle = Handle;
    Record->Opcode = (UINT64)(UINTN)Stream.data();
    return Record;
  }

  Bytes Stream;
  // Raw storage aligned to 8 bytes, so that it can be viewed as a control record with 64-bit
  // fields.
  alignas(8) UINT8 RecordBytes[sizeof(SetupControl)] = {};
  // Filled by GetControlOptions and released in TearDown; the two arrays run in parallel, with
  // entry N of one belonging to entry N of the other.
  UINT16 *Prompts = nullptr;
  UINT64 *Values = nullptr;
  UINTN Count = 0;
  UINT8 Interactive = 0;
  UINT16 QuestionId = 0;
  EFI_HII_HANDLE TextHandle = nullptr;
};

TEST_F(IfrOptionsTest, GivesACheckboxItsTwoSystemOptionsWhateverItsScopeHolds) {
  EngineHiiHandle = (EFI_HII_HANDLE)0x1234;
  IfrWriter w;
  w.CheckBox(Q(7, 0, EFI_IFR_FLAG_CALLBACK), 0, true);
  // A decoy: if the scope were read, prompt 40 with value 9 would show up among the results.
  w.OneOfOption(40, 0, IfrValue::U8(9));
  w.End();
  ASSERT_EQ(GetControlOptions(ControlOver(w.Finish()), &TextHandle, &Prompts, &Values, &Count, &Interactive, &QuestionId),
            EFI_SUCCESS);
  ASSERT_EQ(Count, 2u);
  EXPECT_EQ(Prompts[0], 6);
  EXPECT_EQ(Values[0], 0u);
  EXPECT_EQ(Prompts[1], 5);
  EXPECT_EQ(Values[1], 1u);
  // The two prompts are the engine's own strings, so the text handle has to be the engine's and
  // not the control's 0x77.
  EXPECT_EQ(TextHandle, (EFI_HII_HANDLE)0x1234);
  // Follows from the CALLBACK flag given to the question above.
  EXPECT_EQ(Interactive, 1);
  EXPECT_EQ(QuestionId, 7);
}

TEST_F(IfrOptionsTest, CollectsTheOptionsOfAOneOfInScopeOrderWithTheirTypedValues) {
  IfrWriter w;
  w.OneOf(Q(3), EFI_IFR_NUMERIC_SIZE_4);
  for (UINT32 Index = 0; Index < 12; Index++)  // more than the first allocation holds
    w.OneOfOption((EFI_STRING_ID)(50 + Index), 0, IfrValue::U32(0x10000 + Index));
  // Sits in the same scope but is no option, so the count has to stay at 12.
  w.Default(EFI_HII_DEFAULT_CLASS_STANDARD, IfrValue::U32(1));
  w.End();
  SetupControl *Control = ControlOver(w.Finish());
  ASSERT_EQ(GetControlOptions(Control, &TextHandle, &Prompts, &Values, &Count, &Interactive, &QuestionId), EFI_SUCCESS);
  ASSERT_EQ(Count, 12u);
  // The values start at 0x10000, so cutting them to 16 bits would turn the first into 0 and fail.
  for (UINT32 Index = 0; Index < 12; Index++) {
    EXPECT_EQ(Prompts[Index], 50 + Index);
    EXPECT_EQ(Values[Index], 0x10000u + Index);
  }
  EXPECT_EQ(TextHandle, (EFI_HII_HANDLE)0x77);
  EXPECT_EQ(Interactive, 0);
  // The question's id is 3, but without the CALLBACK flag 0 is reported.
  EXPECT_EQ(QuestionId, 0);
  // Seeded with a value that is not expected back, so the checks below prove that both outputs
  // were written.
  UINT8 Type = 0xEE;
  UINT16 Width = 0xEE;
  GetOptionValueType(Control, &Type, &Width);
  EXPECT_EQ(Type, 2);
  EXPECT_EQ(Width, 4);
}

TEST_F(IfrOptionsTest, LeavesOutTheOptionsUnderATrueSuppressIf) {
  IfrWriter w;
  w.OneOf(Q(3), EFI_IFR_NUMERIC_SIZE_2);
  w.SuppressIf();
  w.Op(EFI_IFR_TRUE_OP);
  w.OneOfOption(60, 0, IfrValue::U16(1));
  w.OneOfOption(61, 0, IfrValue::U16(2));
  // Closes the SUPPRESS_IF; the END after it closes the ONE_OF.
  w.End();
  w.End();
  SetupControl *Control = ControlOver(w.Finish());
  // Null is accepted for the text handle, the interactive flag and the question id. Suppressing
  // all options is still a success, with a count of 0.
  ASSERT_EQ(GetControlOptions(Control, nullptr, &Prompts, &Values, &Count, nullptr, nullptr), EFI_SUCCESS);
  EXPECT_EQ(Count, 0u);
  UINT8 Type = 0xEE;
  UINT16 Width = 0xEE;
  GetOptionValueType(Control, &Type, &Width);
  EXPECT_EQ(Type, 0xEE);  // no visible option: left unchanged
  EXPECT_EQ(Width, 0xEE);

  // The same stream with a FALSE condition, which shows that the condition and not the mere
  // presence of a SUPPRESS_IF removed the options.
  IfrWriter f;
  f.OneOf(Q(3), EFI_IFR_NUMERIC_SIZE_2);
  f.SuppressIf();
  f.Op(EFI_IFR_FALSE_OP);
  f.OneOfOption(60, 0, IfrValue::U16(1));
  f.OneOfOption(61, 0, IfrValue::U16(2));
  f.End();
  f.End();
  Control = ControlOver(f.Finish());
  ASSERT_EQ(GetControlOptions(Control, nullptr, &Prompts, &Values, &Count, nullptr, nullptr), EFI_SUCCESS);
  ASSERT_EQ(Count, 2u);
  EXPECT_EQ(Values[1], 2u);
}

TEST_F(IfrOptionsTest, GivesANameValueQuestionOffsetZeroAndOthersTheirVarStoreInfo) {
  // Variable 1 is a buffer store, variable 2 a name/value value.
  std::vector<UINT8> Table(4 + 3 * 4 + 3 * sizeof(SetupVariable), 0);
  OffsetTable *T = (OffsetTable *)Table.data();
  T->Count = 3;
  // Offsets count from the start of the table: 4 bytes of count and three 4-byte offsets put the
  // first record at 16.
  for (UINT32 Index = 0; Index < 3; Index++) T->Offset[Index] = 16 + Index * (UINT32)sizeof(SetupVariable);
  ((SetupVariable *)(Table.data() + T->Offset[2]))->Flags = SETUP_VARIABLE_NAME_VALUE;
  VariableTable = T;
  IfrWriter w;
  w.Numeric(Q(4, 0x33), EFI_IFR_NUMERIC_SIZE_1, 0, 9, 1, false);
  const UINT8 *Op = w.Data().data();
  EXPECT_EQ(GetIfrVarOffset(Op, 1), 0x33);
  // For a name/value store the same two bytes of the question header hold a name's string id, so
  // 0x33 must not be returned as an offset.
  EXPECT_EQ(GetIfrVarOffset(Op, 2), 0);
  EXPECT_EQ(GetIfrVarOffset(Op, 99), 0x33);  // no such variable
  IfrWriter t;
  t.Text(1, 2, 3);
  // A TEXT has no question header, so there is no offset to read.
  EXPECT_EQ(GetIfrVarOffset(t.Data().data(), 1), 0);
}

struct SuppressCase {
  const char *Name;
  std::function<size_t(IfrWriter &, size_t *)> Write;  // returns the condition start, sets the question
  // The number the nearest enclosing condition compares with, or 0xFFFF when no such SUPPRESS_IF
  // is found.
  UINT16 Value;
};

TEST_F(IfrOptionsTest, FindsTheValueTheNearestSuppressIfTests) {
  const std::vector<SuppressCase> Cases = {
      {"one SUPPRESS_IF",
       [](IfrWriter &w, size_t *Question) {
         size_t Start = w.SuppressIf();
         w.EqIdVal(1, 11);
         *Question = w.Action(Q(1));
         w.End();
         return Start;
       },
       11},
      {"the inner of two nested SUPPRESS_IFs",
       [](IfrWriter &w, size_t *Question) {
         // The search starts at the outer condition although the inner one holds the answer, so it
         // has to go on past the first match.
         size_t Start = w.SuppressIf();
         w.EqIdVal(1, 3);
         w.SuppressIf();
         w.EqIdVal(2, 11);
         *Question = w.Action(Q(1));
         w.End();
         w.End();
         return Start;
       },
       11},
      {"the outer again once the inner one closed",
       [](IfrWriter &w, size_t *Question) {
         size_t Start = w.SuppressIf();
         w.EqIdVal(1, 4);
         w.SuppressIf();
         w.EqIdVal(2, 11);
         // Closes the inner condition before the question is written, so its 11 no longer applies
         // and the outer 4 counts again.
         w.End();
         *Question = w.Action(Q(1));
         w.End();
         return Start;
       },
       4},
      {"a GRAYOUT_IF as condition start",
       [](IfrWriter &w, size_t *Question) {
         size_t Start = w.GrayOutIf();
         w.EqIdVal(1, 11);
         *Question = w.Action(Q(1));
         w.End();
         return Start;
       },
       0xFFFF},
      {"a SUPPRESS_IF that closes before the question",
       [](IfrWriter &w, size_t *Question) {
         size_t Start = w.SuppressIf();
         w.EqIdVal(1, 11);
         w.End();
         *Question = w.Action(Q(1));
         return Start;
       },
       0xFFFF},
  };
  for (const SuppressCase &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    IfrWriter w;
    size_t Question = 0;
    const size_t Start = Case.Write(w, &Question);
    // The cases return offsets, which stay valid while the writer's buffer grows; they become
    // pointers only once the whole stream is written.
    const UINT8 *Data = w.Data().data();
    EXPECT_EQ(GetSuppressTestValue(Data + Start, Data + Question), Case.Value);
  }
}

}  // namespace
