// Condition evaluation: nested SUPPRESS_IF / GRAYOUT_IF / DISABLE_IF precedence, the
// access level against the user's, the INCONSISTENT_IF and NO_SUBMIT_IF checks (failing
// closed when they cannot be evaluated) with their error boxes, and the walk's bounds.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "boot/BootTimeManager.h"
#include "efi/Guids.h"
#include "efi/Ifr.h"
#include "emu/hii/EmuHii.h"
#include "engine_ui/Password.h"
#include "setup_model/Condition.h"
#include "setup_model/SetupData.h"
#include "setup_model/VarCache.h"
#include "tests/setup_model/VarCacheTestSupport.h"
#include "tests/common/PlatformTest.h"
#include "tests/common/QuestionBuilder.h"
#include "tools/hiibuild/IfrWriter.h"
#include "tools/hiibuild/PackageList.h"
#include "tools/hiibuild/StringPackage.h"

namespace {

using hiibuild::Bytes;
using hiibuild::IfrValue;
using hiibuild::IfrWriter;
using hiibuild::QuestionHeader;

// Writes small IFR streams with IfrWriter, points hand-made control records at them and compares
// what the evaluation functions answer. ControlOver pairs a stream with a record whose Opcode and
// ConditionScope are raw addresses into it, so the stream has to live as long as the record.
// ConditionCheckTest lays records out in pages and adds strings and a box recorder;
// ConditionStorageTest adds a variable and its cache. Both aim the driver's global pointers at
// their own buffers and clear them in TearDown before the platform goes.
QuestionHeader Q(UINT16 Id) { return NumberedQuestion(Id); }

// A control record over an IFR stream the test keeps.
struct ControlOver {
  // An own copy, because callers pass temporaries such as w.Finish(). Copying a whole ControlOver
  // would leave the new record pointing into the old one's stream.
  Bytes Stream;
  alignas(8) UINT8 Record[sizeof(SetupControl)] = {};

  // OpcodeAt and ConditionAt are byte offsets into the stream. Offset 0 is a real position, the
  // outermost condition in most of these streams, so SIZE_MAX is what marks a control without a
  // condition and leaves ConditionScope 0.
  ControlOver(const Bytes &Ifr, size_t OpcodeAt, size_t ConditionAt, UINT16 Type = ControlTypeCheckbox) : Stream(Ifr) {
    SetupControl *C = Control();
    C->HiiHandle = 0x77;
    C->Type = Type;
    C->Opcode = (UINT64)(UINTN)(Stream.data() + OpcodeAt);
    C->ConditionScope = ConditionAt == SIZE_MAX ? 0 : (UINT64)(UINTN)(Stream.data() + ConditionAt);
  }
  SetupControl *Control() { return reinterpret_cast<SetupControl *>(Record); }
};

class ConditionTest : public PlatformTest {
 protected:
  // UserAccessLevel is a global of the driver. It is reset on both sides of a test so that a level
  // set by an access case cannot change the result of the next test.
  void SetUp() override {
    PlatformTest::SetUp();
    InitDriverLibrary();
    UserAccessLevel = 0;
  }
  void TearDown() override {
    UserAccessLevel = 0;
    PlatformTest::TearDown();
  }
};

// Builds a stream whose last opcode is the control (a CHECKBOX) inside the given nest of
// conditions, outermost first; each condition is {opcode, truth}.
struct Nest {
  UINT8 Condition;
  bool Truth;
};

struct NestCase {
  const char *Name;
  std::vector<Nest> Conditions;
  ConditionResult Expected;
};

// Gives every condition a one-opcode expression, so {G, true}, {S, false} becomes GRAYOUT_IF TRUE
// SUPPRESS_IF FALSE CHECKBOX END END. The outermost condition is at offset 0, which callers pass
// as ConditionAt, and the control's own offset comes back through ControlAt. With no conditions
// the stream starts with the control.
Bytes NestedStream(const std::vector<Nest> &Conditions, size_t *ControlAt) {
  IfrWriter w;
  for (const Nest &N : Conditions) {
    switch (N.Condition) {
      case EFI_IFR_SUPPRESS_IF_OP: w.SuppressIf(); break;
      case EFI_IFR_GRAY_OUT_IF_OP: w.GrayOutIf(); break;
      case EFI_IFR_DISABLE_IF_OP: w.DisableIf(); break;
    }
    w.Op(N.Truth ? EFI_IFR_TRUE_OP : EFI_IFR_FALSE_OP);
  }
  *ControlAt = w.CheckBox(Q(5), 0);
  // One END for each condition; the CHECKBOX gets none.
  for (size_t I = 0; I < Conditions.size(); I++) w.End();
  return w.Finish();
}

// A true SUPPRESS_IF or DISABLE_IF wins at whatever depth it stands, even inside a true
// GRAYOUT_IF. A false inner condition does not undo an outer true one: GRAYOUT_IF TRUE around
// SUPPRESS_IF FALSE stays grayed out.
TEST_F(ConditionTest, NestedConditionsCombineWithSuppressionWinningOverGraying) {
  const UINT8 S = EFI_IFR_SUPPRESS_IF_OP, G = EFI_IFR_GRAY_OUT_IF_OP, D = EFI_IFR_DISABLE_IF_OP;
  const std::vector<NestCase> Cases = {
      {"true suppress", {{S, true}}, CONDITION_SUPPRESSED},
      {"false suppress", {{S, false}}, CONDITION_NORMAL},
      {"true disable", {{D, true}}, CONDITION_SUPPRESSED},
      {"true grayout", {{G, true}}, CONDITION_GRAYED_OUT},
      {"false suppress around true grayout", {{S, false}, {G, true}}, CONDITION_GRAYED_OUT},
      {"true grayout around true suppress", {{G, true}, {S, true}}, CONDITION_SUPPRESSED},
      {"true grayout around false suppress", {{G, true}, {S, false}}, CONDITION_GRAYED_OUT},
      {"false grayout around true disable", {{G, false}, {D, true}}, CONDITION_SUPPRESSED},
      {"true grayout around true grayout", {{G, true}, {G, true}}, CONDITION_GRAYED_OUT},
      {"three false ones", {{G, false}, {S, false}, {D, false}}, CONDITION_NORMAL},
      {"deep true suppress under false ones", {{G, false}, {S, false}, {S, true}}, CONDITION_SUPPRESSED},
  };
  for (const NestCase &Case : Cases) {
    size_t At = 0;
    Bytes Ifr = NestedStream(Case.Conditions, &At);
    ControlOver C(Ifr, At, 0);
    EXPECT_EQ(EvaluateControlCondition(C.Control()), Case.Expected) << Case.Name;
  }
}

// The true SUPPRESS_IF holds just the TEXT and is closed by its END before the CHECKBOX comes. A
// walk that kept its result past that END would answer suppressed here instead of normal.
TEST_F(ConditionTest, ClosedSiblingScopesBeforeTheControlDoNotCount) {
  // GRAYOUT_IF FALSE { SUPPRESS_IF TRUE { TEXT } ONE_OF { options } CHECKBOX }
  IfrWriter w;
  w.GrayOutIf();
  w.Op(EFI_IFR_FALSE_OP);
  w.SuppressIf();
  w.Op(EFI_IFR_TRUE_OP);
  w.Text(0x10);
  w.End();
  w.OneOf(Q(3), EFI_IFR_NUMERIC_SIZE_1);
  w.OneOfOption(0x11, 0, IfrValue::U8(1));
  w.End();
  const size_t At = w.CheckBox(Q(5), 0);
  w.End();
  ControlOver C(w.Finish(), At, 0);
  EXPECT_EQ(EvaluateControlCondition(C.Control()), CONDITION_NORMAL);
}

// The FORM opens a scope between the condition and the control, so the walk has to go into it with
// the outer result still in force. The first END closes the form, the second the GRAYOUT_IF.
TEST_F(ConditionTest, AFormSetLevelConditionReachesTheControlThroughItsForm) {
  IfrWriter w;
  w.GrayOutIf();
  w.Op(EFI_IFR_TRUE_OP);
  w.Form(1, 0x20);
  w.Text(0x21);
  const size_t At = w.CheckBox(Q(5), 0);
  w.End();
  w.End();
  ControlOver C(w.Finish(), At, 0);
  EXPECT_EQ(EvaluateControlCondition(C.Control()), CONDITION_GRAYED_OUT);
}

// AND finds no operands on the stack, so the expression has no result. Had the walk stopped there,
// the answer would be normal; grayed out proves that it reached the inner condition. Checks treat
// the same failure the other way round and count it as true.
TEST_F(ConditionTest, AConditionThatCannotBeEvaluatedCountsAsFalseAndTheWalkGoesOn) {
  // SUPPRESS_IF { AND (no operands) GRAYOUT_IF TRUE { CHECKBOX } }: the step over the
  // failed condition lands on the GRAYOUT_IF.
  IfrWriter w;
  w.SuppressIf();
  w.Op(EFI_IFR_AND_OP);
  w.GrayOutIf();
  w.Op(EFI_IFR_TRUE_OP);
  const size_t At = w.CheckBox(Q(5), 0);
  w.End();
  w.End();
  ControlOver C(w.Finish(), At, 0);
  EXPECT_EQ(EvaluateControlCondition(C.Control()), CONDITION_GRAYED_OUT);
}

// The conditions are all false, so a full walk ends in normal, as it does at exactly
// CONDITION_STACK_LIMIT levels. One level more gives suppressed, which can come from the failed
// walk alone: the control is hidden, not shown by mistake.
TEST_F(ConditionTest, AWalkDeeperThanItsStacksFailsInsteadOfOverrunning) {
  for (size_t Depth : {size_t(CONDITION_STACK_LIMIT), size_t(CONDITION_STACK_LIMIT + 1)}) {
    std::vector<Nest> Conditions(Depth, Nest{EFI_IFR_GRAY_OUT_IF_OP, false});
    size_t At = 0;
    Bytes Ifr = NestedStream(Conditions, &At);
    ControlOver C(Ifr, At, 0);
    EXPECT_EQ(EvaluateControlCondition(C.Control()),
              Depth == CONDITION_STACK_LIMIT ? CONDITION_NORMAL : CONDITION_SUPPRESSED)
        << Depth;
  }
}

// Compares the whole record byte for byte, because the state is handed back as the return value
// and must not be noted in the control's flags or addresses.
TEST_F(ConditionTest, TheRecordItselfIsNotChanged) {
  size_t At = 0;
  Bytes Ifr = NestedStream({{EFI_IFR_SUPPRESS_IF_OP, false}, {EFI_IFR_GRAY_OUT_IF_OP, true}}, &At);
  ControlOver C(Ifr, At, 0);
  UINT8 Before[sizeof(SetupControl)];
  std::memcpy(Before, C.Record, sizeof(Before));
  EXPECT_EQ(EvaluateControlCondition(C.Control()), CONDITION_GRAYED_OUT);
  EXPECT_EQ(std::memcmp(Before, C.Record, sizeof(Before)), 0);
}

struct AccessCase {
  UINT32 Level;  // the control's access level
  UINT32 User;   // UserAccessLevel
  bool SuppressTrue;
  ConditionResult Expected;
};

// With level 0 the stream decides, so a true SUPPRESS_IF hides the control. With levels 1 to 3 the
// stream is ignored: level 1 with a true SUPPRESS_IF is still normal. For user 1, level 2 gives
// grayed out and level 3 suppressed, while level 3 for user 2 and level 2 for user 0 are normal.
TEST_F(ConditionTest, TheAccessLevelAloneDecidesForSectionControls) {
  const std::vector<AccessCase> Cases = {
      {3, 1, false, CONDITION_SUPPRESSED}, {3, 2, false, CONDITION_NORMAL},  {2, 1, false, CONDITION_GRAYED_OUT},
      {2, 0, false, CONDITION_NORMAL},     {1, 1, false, CONDITION_NORMAL},  {1, 1, true, CONDITION_NORMAL},
      {2, 2, true, CONDITION_NORMAL},      {3, 1, true, CONDITION_SUPPRESSED}, {0, 1, true, CONDITION_SUPPRESSED},
      {0, 1, false, CONDITION_NORMAL},
  };
  for (const AccessCase &Case : Cases) {
    size_t At = 0;
    Bytes Ifr = NestedStream({{EFI_IFR_SUPPRESS_IF_OP, Case.SuppressTrue}}, &At);
    ControlOver C(Ifr, At, 0);
    C.Control()->Flags = (Case.Level << CONTROL_FLAG_ACCESS_SHIFT) & CONTROL_FLAG_ACCESS_MASK;
    UserAccessLevel = Case.User;
    EXPECT_EQ(EvaluateControlCondition(C.Control()), Case.Expected)
        << "level " << Case.Level << " user " << Case.User << " suppress " << Case.SuppressTrue;
  }
}

// The access level counts even when ConditionScope is 0: level 3 hides the control from user 1
// without a stream to walk. A null control is answered as normal.
TEST_F(ConditionTest, AControlWithoutConditionOrAccessLevelIsNormal) {
  IfrWriter w;
  const size_t At = w.CheckBox(Q(5), 0);
  ControlOver C(w.Finish(), At, SIZE_MAX);
  EXPECT_EQ(EvaluateControlCondition(C.Control()), CONDITION_NORMAL);
  C.Control()->Flags = 3u << CONTROL_FLAG_ACCESS_SHIFT;
  UserAccessLevel = 1;
  EXPECT_EQ(EvaluateControlCondition(C.Control()), CONDITION_SUPPRESSED);
  EXPECT_EQ(EvaluateControlCondition(nullptr), CONDITION_NORMAL);
}

// A check record over CHECK { expression } END.
struct CheckCase {
  const char *Name;
  UINT16 Type;
  std::vector<UINT8> Expression;  // header-only opcodes
  ConditionResult Expected;
};

// The check's own opcode is at offset 0 and its expression follows it, so callers use 0 for both
// Opcode and ConditionScope. The string ids 0x30 and 0x31 are the ones ConditionCheckTest fills
// with the messages it expects in the boxes.
Bytes CheckStream(UINT16 Type, const std::vector<UINT8> &Expression) {
  IfrWriter w;
  if (Type == ControlTypeInconsistentIf) {
    w.InconsistentIf(0x30);
  } else {
    w.NoSubmitIf(0x31);
  }
  for (UINT8 Op : Expression) w.Op(Op);
  w.End();
  return w.Finish();
}

// A usable expression leaves exactly one value. NOT and AND have nothing to pop, TRUE FALSE leaves
// two values, and ONE ZERO DIVIDE divides 1 by 0; in these cases the result is the check's own
// failure code, so a broken expression blocks instead of letting the values through.
TEST_F(ConditionTest, ChecksFailWhenTrueAndFailClosedWhenTheyCannotBeEvaluated) {
  const UINT16 I = ControlTypeInconsistentIf, N = ControlTypeNoSubmitIf;
  const std::vector<CheckCase> Cases = {
      {"inconsistent false", I, {EFI_IFR_FALSE_OP}, CONDITION_NORMAL},
      {"inconsistent true", I, {EFI_IFR_TRUE_OP}, CONDITION_INCONSISTENT},
      {"no-submit false", N, {EFI_IFR_FALSE_OP}, CONDITION_NORMAL},
      {"no-submit true", N, {EFI_IFR_TRUE_OP}, CONDITION_NO_SUBMIT},
      {"inconsistent, pop from an empty stack", I, {EFI_IFR_NOT_OP}, CONDITION_INCONSISTENT},
      {"no-submit, pop from an empty stack", N, {EFI_IFR_AND_OP}, CONDITION_NO_SUBMIT},
      {"no-submit, two values left", N, {EFI_IFR_TRUE_OP, EFI_IFR_FALSE_OP}, CONDITION_NO_SUBMIT},
      {"no-submit, division by zero", N, {EFI_IFR_ONE_OP, EFI_IFR_ZERO_OP, EFI_IFR_DIVIDE_OP}, CONDITION_NO_SUBMIT},
  };
  for (const CheckCase &Case : Cases) {
    ControlOver C(CheckStream(Case.Type, Case.Expression), 0, 0, Case.Type);
    EXPECT_EQ(EvaluateControlCondition(C.Control()), Case.Expected) << Case.Name;
  }
}

struct EnclosedCheckCase {
  const char *Name;
  UINT8 Outer;
  bool OuterTruth;
  UINT16 Type;
  std::vector<UINT8> Expression;
  ConditionResult Expected;
};

// Here the condition scope starts at the outer opcode while Opcode points at the check inside it.
// A true SUPPRESS_IF takes the check out of play, even though its expression is true. A true
// GRAYOUT_IF does not: the result is the check's failure, not grayed out.
TEST_F(ConditionTest, AnEnclosedCheckFailsUnlessItsScopeSuppressesIt) {
  const UINT8 S = EFI_IFR_SUPPRESS_IF_OP, G = EFI_IFR_GRAY_OUT_IF_OP;
  const UINT16 I = ControlTypeInconsistentIf, N = ControlTypeNoSubmitIf;
  const std::vector<EnclosedCheckCase> Cases = {
      {"false suppress, true check", S, false, I, {EFI_IFR_TRUE_OP}, CONDITION_INCONSISTENT},
      {"false suppress, false check", S, false, I, {EFI_IFR_FALSE_OP}, CONDITION_NORMAL},
      {"true suppress, true check", S, true, N, {EFI_IFR_TRUE_OP}, CONDITION_SUPPRESSED},
      {"true grayout, true check", G, true, N, {EFI_IFR_TRUE_OP}, CONDITION_NO_SUBMIT},
      {"false grayout, check that fails to evaluate", G, false, N, {EFI_IFR_AND_OP}, CONDITION_NO_SUBMIT},
  };
  for (const EnclosedCheckCase &Case : Cases) {
    IfrWriter w;
    Case.Outer == S ? w.SuppressIf() : w.GrayOutIf();
    w.Op(Case.OuterTruth ? EFI_IFR_TRUE_OP : EFI_IFR_FALSE_OP);
    const size_t At = Case.Type == I ? w.InconsistentIf(0x30) : w.NoSubmitIf(0x31);
    for (UINT8 Op : Case.Expression) w.Op(Op);
    // This END closes the check's scope and the next one the outer condition.
    w.End();
    w.End();
    ControlOver C(w.Finish(), At, 0, Case.Type);
    EXPECT_EQ(EvaluateControlCondition(C.Control()), Case.Expected) << Case.Name;
  }
}

// The option is judged by the SUPPRESS_IF address passed in, not by the control's record. Level 3
// with user 1 would hide the control itself, so the normal result in the false round shows that
// the access level plays no part.
TEST_F(ConditionTest, OptionSuppressionFollowsItsSuppressIf) {
  for (bool Truth : {true, false}) {
    IfrWriter w;
    w.OneOf(Q(3), EFI_IFR_NUMERIC_SIZE_1);
    const size_t Suppress = w.SuppressIf();
    w.Op(Truth ? EFI_IFR_TRUE_OP : EFI_IFR_FALSE_OP);
    const size_t Option = w.OneOfOption(0x11, 0, IfrValue::U8(1));
    w.End();
    w.End();
    ControlOver C(w.Finish(), 0, SIZE_MAX, ControlTypeOneOf);
    C.Control()->Flags = 3u << CONTROL_FLAG_ACCESS_SHIFT;  // not the option's business
    UserAccessLevel = 1;
    EXPECT_EQ(EvaluateOptionSuppress(C.Control(), C.Stream.data() + Suppress, C.Stream.data() + Option),
              Truth ? CONDITION_SUPPRESSED : CONDITION_NORMAL);
  }
}

// The length runs from the condition's opcode to the end of the next opcode's scope and leaves out
// the condition's own END. An opcode that is no condition, and a null pointer, give 0.
TEST_F(ConditionTest, ConditionScopeLengthCoversTheConditionAndTheNextOpcodeWithItsScope) {
  IfrWriter w;
  w.SuppressIf();                                 // 2
  w.OneOf(Q(3), EFI_IFR_NUMERIC_SIZE_1);          // scope: ONE_OF + option + END
  w.OneOfOption(0x11, 0, IfrValue::U8(1));
  w.End();
  w.End();
  Bytes Ifr = w.Finish();
  const UINTN OneOfScope = Ifr.size() - 2 - 2;  // less the SUPPRESS_IF and its END
  EXPECT_EQ(GetConditionScopeLength(Ifr.data()), 2 + OneOfScope);

  IfrWriter g;
  g.GrayOutIf();
  g.EqIdVal(5, 1);
  g.End();
  Bytes Gray = g.Finish();
  // EQ_ID_VAL opens no scope, so just its own 6 bytes follow the 2 of the GRAYOUT_IF: 8 of the
  // stream's 10 bytes, less the final END.
  EXPECT_EQ(GetConditionScopeLength(Gray.data()), Gray.size() - 2);

  IfrWriter t;
  t.Text(0x10);
  EXPECT_EQ(GetConditionScopeLength(t.Finish().data()), 0u);
  EXPECT_EQ(GetConditionScopeLength(nullptr), 0u);
}

// ---------------------------------------------------------------------------
// The page checks and their boxes

struct Box {
  std::u16string Title;
  std::u16string Message;
  UINT32 Type;
};
// The recorder is a plain function without a context argument, so the running test's list is
// reached through this pointer. While it is null, boxes are answered but not kept.
std::vector<Box> *Boxes = nullptr;

EFI_STATUS EFIAPI RecordMessageBox(CHAR16 *Title, CHAR16 *Message, UINT32 BoxType, UINT8 *Answer) {
  if (Boxes != nullptr) Boxes->push_back({Title != nullptr ? Title : u"", Message != nullptr ? Message : u"", BoxType});
  if (Answer != nullptr) *Answer = 0;
  return EFI_SUCCESS;
}

const EFI_GUID EngineListGuid = {0x3C1A0F00, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x01}};
const EFI_GUID FormSetListGuid = {0x3C1A0F00, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x02}};

class ConditionCheckTest : public ConditionTest {
 protected:
  // Two package lists take part: the box titles 0x4C and 0x4D come from the engine's list, the
  // messages 0x30 and 0x31 from the formset's. The pages built later carry FormSetHandle, so a
  // message looked up in the wrong list would not match.
  void SetUp() override {
    ConditionTest::SetUp();
    Hii = std::make_unique<emu::HiiServices>(P());
    hiibuild::StringPackageWriter Engine("en-US");
    Engine.Set(0x4C, u"Inconsistency error");
    Engine.Set(0x4D, u"Submit error");
    EngineHiiHandle = AddList(EngineListGuid, Engine.Build());
    hiibuild::StringPackageWriter Own("en-US");
    Own.Set(0x30, u"Values do not agree");
    Own.Set(0x31, u"Cannot save this");
    FormSetHandle = AddList(FormSetListGuid, Own.Build());
    Boxes = &Shown;
  }
  // The globals are cleared first because they point into this fixture's buffers and handles. The
  // protocol is removed just when InstallManager ran, and the HII services go before the platform
  // they were built on.
  void TearDown() override {
    Boxes = nullptr;
    SetupDataBase = nullptr;
    PageTable = nullptr;
    ControlBlob = nullptr;
    EngineHiiHandle = nullptr;
    if (ManagerHandle != nullptr) {
      BS()->UninstallProtocolInterface(ManagerHandle, &gBootTimeManagerProtocolGuid, &Manager);
    }
    Hii.reset();
    ConditionTest::TearDown();
  }

  EFI_HII_HANDLE AddList(const EFI_GUID &Guid, const Bytes &Strings) {
    Bytes List = hiibuild::PackageList(Guid, {Strings});
    EFI_HII_HANDLE Handle = nullptr;
    EXPECT_EQ(Hii->Database()->NewPackageList(Hii->Database(), (EFI_HII_PACKAGE_LIST_HEADER *)List.data(), nullptr,
                                              &Handle),
              EFI_SUCCESS);
    return Handle;
  }

  // Kept out of SetUp so that a test can also run without the protocol. ManagerHandle is null at
  // first, which makes the install create a new handle; TearDown tells by it whether there is
  // something to remove.
  void InstallManager() {
    std::memset(&Manager, 0, sizeof(Manager));
    Manager.MessageBox = RecordMessageBox;
    ASSERT_EQ(BS()->InstallProtocolInterface(&ManagerHandle, &gBootTimeManagerProtocolGuid, EFI_NATIVE_INTERFACE,
                                             &Manager),
              EFI_SUCCESS);
  }

  // Pages of check records: Pages[p] lists (type, expression) of page p's controls; a page
  // whose formset handle is 0 gets none.
  struct Record {
    UINT16 Type;
    std::vector<UINT8> Expression;
  };
  void BuildPages(const std::vector<std::vector<Record>> &Pages, const std::vector<UINT64> &Handles) {
    // Drops the streams of an earlier call, whose records are replaced below. A test may therefore
    // build a second set of pages.
    Streams.clear();
    size_t Total = 0;
    for (const auto &Page : Pages) Total += Page.size();
    // Counted in UINT64 to keep the records 8-byte aligned. The division rounds down, so the extra
    // element covers a remainder and also keeps the buffer non-empty when there are no controls.
    Blob.assign(Total * sizeof(SetupControl) / 8 + 1, 0);
    PageBytes.assign(256, 0);
    UINT8 *Base = reinterpret_cast<UINT8 *>(PageBytes.data());
    auto *Table = reinterpret_cast<OffsetTable *>(Base);
    Table->Count = (UINT32)Pages.size();
    // The offset table sits at the start of the buffer and the pages follow from byte 64. Page
    // offsets count from Base, while control offsets count from the start of Blob.
    UINT32 PageAt = 64;
    UINT32 ControlAt = 0;
    for (size_t P = 0; P < Pages.size(); P++) {
      Table->Offset[P] = PageAt;
      auto *Page = reinterpret_cast<SetupPage *>(Base + PageAt);
      Page->HiiHandle = Handles[P];
      Page->PageNumber = (UINT16)P;
      Page->ControlCount = (UINT32)Pages[P].size();
      for (size_t C = 0; C < Pages[P].size(); C++) {
        Streams.push_back(CheckStream(Pages[P][C].Type, Pages[P][C].Expression));
        auto *Control = reinterpret_cast<SetupControl *>(reinterpret_cast<UINT8 *>(Blob.data()) + ControlAt);
        Control->HiiHandle = Handles[P];
        Control->Type = Pages[P][C].Type;
        Control->Page = (UINT16)P;
        Control->Opcode = Control->ConditionScope = (UINT64)(UINTN)Streams.back().data();
        Page->ControlOffsets[C] = ControlAt;
        ControlAt += sizeof(SetupControl);
      }
      // Rounds the page size up to a multiple of 8 because SetupPage holds a 64-bit handle: a page
      // of 44 bytes would take 48, putting the next one at 64 + 48 = 112.
      PageAt += (UINT32)((SetupPageSize(Page->ControlCount) + 7) & ~7ull);
    }
    SetupDataBase = Base;
    PageTable = Table;
    ControlBlob = reinterpret_cast<UINT8 *>(Blob.data());
  }
  UINT64 Formset() const { return (UINT64)(UINTN)FormSetHandle; }

  std::unique_ptr<emu::HiiServices> Hii;
  EFI_HII_HANDLE FormSetHandle = nullptr;
  BootTimeManagerProtocol Manager{};
  EFI_HANDLE ManagerHandle = nullptr;
  std::vector<Box> Shown;
  std::vector<UINT64> PageBytes;
  std::vector<UINT64> Blob;
  std::vector<Bytes> Streams;  // reserved so that the records' addresses stay put
};

// On page 0 the first check passes, the NO_SUBMIT_IF is passed over, and the third record fails
// and shows its box. The fourth would fail as well, so a single box proves that the scan stopped.
// Page 7 is beyond the table's two pages and counts as passing.
TEST_F(ConditionCheckTest, InconsistentIfShowsTheFirstFailingCheckOfThePageOnly) {
  InstallManager();
  Streams.reserve(8);
  BuildPages({{{ControlTypeInconsistentIf, {EFI_IFR_FALSE_OP}},
               {ControlTypeNoSubmitIf, {EFI_IFR_TRUE_OP}},  // not this check's kind
               {ControlTypeInconsistentIf, {EFI_IFR_TRUE_OP}},
               {ControlTypeInconsistentIf, {EFI_IFR_TRUE_OP}}},
              {{ControlTypeInconsistentIf, {EFI_IFR_FALSE_OP}}}},
             {Formset(), Formset()});
  EXPECT_TRUE(CheckInconsistentIf(0));
  ASSERT_EQ(Shown.size(), 1u);
  EXPECT_EQ(Shown[0].Title, u"Inconsistency error");
  EXPECT_EQ(Shown[0].Message, u"Values do not agree");
  EXPECT_EQ(Shown[0].Type, 1u);

  Shown.clear();
  EXPECT_FALSE(CheckInconsistentIf(1));
  EXPECT_FALSE(CheckInconsistentIf(7));  // no such page
  EXPECT_TRUE(Shown.empty());
}

// Page 1 passes, since its true INCONSISTENT_IF is not this check's kind. Page 2 fails and ends
// the scan, so page 3 adds no second box. The second set of pages has no failing NO_SUBMIT_IF,
// which lets the save go ahead without a box.
TEST_F(ConditionCheckTest, NoSubmitIfScansEveryPageWithAHandleAndStopsAtTheFirstFailure) {
  InstallManager();
  Streams.reserve(8);
  BuildPages({{{ControlTypeNoSubmitIf, {EFI_IFR_TRUE_OP}}},  // page without a handle: skipped
              {{ControlTypeNoSubmitIf, {EFI_IFR_FALSE_OP}}, {ControlTypeInconsistentIf, {EFI_IFR_TRUE_OP}}},
              {{ControlTypeNoSubmitIf, {EFI_IFR_TRUE_OP}}},
              {{ControlTypeNoSubmitIf, {EFI_IFR_TRUE_OP}}}},
             {0, Formset(), Formset(), Formset()});
  EXPECT_TRUE(CheckNoSubmitIf());
  ASSERT_EQ(Shown.size(), 1u);
  EXPECT_EQ(Shown[0].Title, u"Submit error");
  EXPECT_EQ(Shown[0].Message, u"Cannot save this");

  Shown.clear();
  Streams.reserve(8);
  BuildPages({{{ControlTypeNoSubmitIf, {EFI_IFR_FALSE_OP}}}, {{ControlTypeInconsistentIf, {EFI_IFR_TRUE_OP}}}},
             {Formset(), Formset()});
  EXPECT_FALSE(CheckNoSubmitIf());
  EXPECT_TRUE(Shown.empty());
}

// InstallManager is left out on purpose: the return value must not depend on the box being shown.
// Page 0 computes 1 modulo 0, which cannot be evaluated and so counts as a failed check.
TEST_F(ConditionCheckTest, AFailingCheckStillBlocksWhenNoBoxCanBeShownOrItsExpressionFails) {
  Streams.reserve(8);
  BuildPages({{{ControlTypeNoSubmitIf, {EFI_IFR_ONE_OP, EFI_IFR_ZERO_OP, EFI_IFR_MODULO_OP}}},
              {{ControlTypeInconsistentIf, {EFI_IFR_TRUE_OP}}}},
             {Formset(), Formset()});
  EXPECT_TRUE(CheckNoSubmitIf());      // no boot-time manager protocol: nothing shown, still blocked
  EXPECT_TRUE(CheckInconsistentIf(1));
  EXPECT_TRUE(Shown.empty());
}

// ---------------------------------------------------------------------------
// Storage expressions of FORM_MAP standard-method pages

class ConditionStorageTest : public ConditionTest {
 protected:
  void TearDown() override {
    FreeVarCacheArray(&CurrentValues);
    SetupDataBase = nullptr;
    PageTable = nullptr;
    ControlBlob = nullptr;
    VariableTable = nullptr;
    ConditionTest::TearDown();
  }

  // One page (handle 0x77) with one NUMERIC question 5 stored at offset 3 of variable 0,
  // whose scope holds a READ giving ReadValue.
  void Build(UINT8 ReadValue, bool Undefined) {
    IfrWriter w;
    QuestionHeader q = Q(5);
    q.VarOffset = 3;
    w.Numeric(q, EFI_IFR_NUMERIC_SIZE_1, 0, 255, 1);
    w.Read();
    if (Undefined) {
      w.Op(EFI_IFR_UNDEFINED_OP);
    } else {
      w.Uint8(ReadValue);
    }
    // Closes the READ; the second END closes the question.
    w.End();
    w.End();
    Stream = w.Finish();

    varcache_test::VariableDef Def = varcache_test::DefaultVariable(0);
    Def.Attributes = 7;
    Def.Flags = SETUP_VARIABLE_EFI;
    Def.HiiHandle = 0x77;
    Def.Size = 16;
    Def.VarStoreId = 1;
    Variables.Build({Def});
    // The variable starts as 16 zero bytes, so a stored 0 later means that nothing was written to
    // the question.
    std::vector<UINT8> Zero(16, 0);
    ASSERT_EQ(RT()->SetVariable(const_cast<CHAR16 *>(Def.Name.c_str()), &Def.Guid, 7, Zero.size(), Zero.data()),
              EFI_SUCCESS);

    Blob.assign(sizeof(SetupControl) / 8, 0);
    auto *Control = reinterpret_cast<SetupControl *>(Blob.data());
    Control->HiiHandle = 0x77;
    Control->QuestionId = 5;
    Control->Type = ControlTypeNumeric;
    Control->Flags = CONTROL_FLAG_FORM_MAP_EXPRESSION;
    Control->Opcode = (UINT64)(UINTN)Stream.data();
    Pages.assign(16, 0);
    UINT8 *Base = reinterpret_cast<UINT8 *>(Pages.data());
    auto *Table = reinterpret_cast<OffsetTable *>(Base);
    Table->Count = 1;
    Table->Offset[0] = 16;
    auto *Page = reinterpret_cast<SetupPage *>(Base + 16);
    Page->HiiHandle = 0x77;
    Page->ControlCount = 1;
    Page->ControlOffsets[0] = 0;
    SetupDataBase = Base;
    PageTable = Table;
    ControlBlob = reinterpret_cast<UINT8 *>(Blob.data());
    VariableTable = Variables.Table();
    // Build can run twice in one test, so the earlier cache array is freed before the pointer is
    // replaced. One entry is enough for the single variable in the table.
    FreeVarCacheArray(&CurrentValues);
    CurrentValues = AllocVarCacheArray(1);
    ASSERT_NE(CurrentValues, nullptr);
  }
  SetupControl *Control() { return reinterpret_cast<SetupControl *>(Blob.data()); }
  UINT8 Stored() {
    // A value that no test expects, so that a read which leaves the buffer alone cannot pass for 0
    // or 0x2A.
    UINT8 Value = 0xEE;
    EXPECT_EQ(GetVariableValue(0, 3, 1, &Value, FALSE), EFI_SUCCESS);
    return Value;
  }

  Bytes Stream;
  varcache_test::TableImage Variables;
  std::vector<UINT64> Blob, Pages;
};

TEST_F(ConditionStorageTest, AReadExpressionWritesItsDefinedValueIntoTheQuestion) {
  Build(0x2A, false);
  EXPECT_EQ(EvaluateControlCondition(Control()), CONDITION_NORMAL);
  EXPECT_EQ(Stored(), 0x2A);
}

// Two ways to leave the question at 0: a READ whose expression is undefined, and a READ with a
// good value on a control without CONTROL_FLAG_FORM_MAP_EXPRESSION. The second Build writes the
// zeros again, so the second half does not lean on the first. The control's state is normal both
// times.
TEST_F(ConditionStorageTest, AnUndefinedReadLeavesTheQuestionAlone) {
  Build(0, true);
  EXPECT_EQ(EvaluateControlCondition(Control()), CONDITION_NORMAL);
  EXPECT_EQ(Stored(), 0);
  Build(0x2A, false);  // without the flag the READ is not run at all
  Control()->Flags = 0;
  EXPECT_EQ(EvaluateControlCondition(Control()), CONDITION_NORMAL);
  EXPECT_EQ(Stored(), 0);
}

}  // namespace
