// The hook table: the built-in rows and the chain rules, the latter over a small table of
// recording members.
#include <gtest/gtest.h>

#include <vector>

#include "boot/HookTable.h"

namespace {

// --- The built-in table

struct ExpectedChain {
  HookId Id;
  UINTN Members;
};

// Member counts of every hook of this system, in id order.
const ExpectedChain kBuiltInChains[] = {
    {HookPostLogo, 6},          {HookPostPassword, 2},     {HookSetupEntry, 3},         {HookProceedToBoot, 1},
    {HookEngineInit, 2},        {HookHandshakeStart, 1},   {HookMapKey, 1},             {HookPollPostKeys, 2},
    {HookBeforeLegacyBoot, 3},  {HookAfterLegacyBoot, 3},  {HookBeforeEfiBoot, 5},      {HookAfterEfiBoot, 2},
    {HookAfterSave, 2},         {HookAfterLoadDefaults, 3}, {HookPostWaitIdle, 1},      {HookReserved10, 1},
    {HookReserved11, 1},        {HookReserved12, 1},       {HookReserved13, 1},         {HookEncodePassword, 1},
    {HookGetColors, 1},         {HookInvalidKey, 1},       {HookAfterRestoreSnapshot, 1}, {HookDefaultsReady, 1},
    {HookAfterDiscard, 2},      {HookValueChanged, 1},     {HookBootPopup, 1},          {HookBootMenu, 1},
    {HookLoadDefaults, 1},      {HookBeforeReset, 5},      {HookMapPointer, 1},         {HookBootOverride, 1},
    {HookPostScreenReady, 1},   {HookGuiStart, 4},         {HookPostScreenRedrawn, 2},  {HookReserved24, 1},
    {HookTextPostScreen, 1},    {HookGuiStartLate, 4},     {HookReserved27, 0},
};

// Walks both tables side by side. NextFirst starts at 1 because index 0 of the member array
// belongs to no chain, which leaves 0 free as the lookup's "not found" answer. Each chain must
// begin right after the previous one: six members for HookPostLogo fill 1 to 6, so
// HookPostPassword must start at 7 and end at 8.
TEST(HookTable, HoldsEveryIdFromFirstToLastExactlyOnceInOrder) {
  const HookTable *Table = GetHookTable();
  ASSERT_EQ(Table->RowCount, 39u);
  ASSERT_EQ(sizeof(kBuiltInChains) / sizeof(kBuiltInChains[0]), 39u);
  UINTN NextFirst = 1;
  for (UINTN Row = 0; Row < Table->RowCount; Row++) {
    SCOPED_TRACE(testing::Message() << std::hex << Table->Rows[Row].Id);
    EXPECT_EQ(Table->Rows[Row].Id, 0xffff0001ULL + Row);
    EXPECT_EQ(Table->Rows[Row].Id, kBuiltInChains[Row].Id);
    UINTN First = 0;
    UINTN Last = 0;
    EXPECT_EQ(FindHookChain(kBuiltInChains[Row].Id, &First, &Last), NextFirst);
    EXPECT_EQ(First, NextFirst);
    // Written as Last + 1 - First so that the unsigned arithmetic also gives 0 for an empty chain.
    // First is at least 1, so First - 1 does not wrap.
    EXPECT_EQ(Last + 1 - First, kBuiltInChains[Row].Members);  // Last = First - 1 for an empty chain
    // Every member must carry its row's kind. For an empty chain Last is below First and the loop
    // body does not run.
    for (UINTN Index = First; Index <= Last; Index++) {
      EXPECT_EQ(Table->Members[Index].Kind, Table->Rows[Row].Kind);
    }
    // An empty chain leaves NextFirst where it was, so the row after it would start at the same
    // index.
    NextFirst = Last + 1;
  }
  // The chains together use up the member array: no member is left over behind the last row.
  EXPECT_EQ(NextFirst, Table->MemberCount);
}

TEST(HookTable, FindsNothingForTheEndIdOrIdsOutsideTheRange) {
  // The last value has the first row's id, 0xffff0001, in its low 32 bits. A lookup that cut the
  // id down to 32 bits would wrongly find that row.
  for (HookId Id : {HookEndId, HookLastId + 1, 0x0ULL, 0xffffffffULL, 0x1ffff0001ULL}) {
    // 77 is a marker: a failed lookup must leave both outputs as the caller set them.
    UINTN First = 77;
    UINTN Last = 77;
    EXPECT_EQ(FindHookChain(Id, &First, &Last), 0u) << std::hex << Id;
    EXPECT_EQ(First, 77u);
    EXPECT_EQ(Last, 77u);
  }
}

TEST(HookTable, ReservedHooksAnswerZeroAndTheEmptyChainRunsNothing) {
  int Object = 5;
  EXPECT_EQ(RunHookReserved10(&Object), 0u);
  EXPECT_EQ(RunHookReserved13(nullptr), 0u);
  RunHookReserved27();  // an empty chain: no member and no default
  UINTN First = 0;
  UINTN Last = 0;
  // A row without members is still found. The non-zero answer is what tells an empty chain from an
  // absent id, for which the lookup gives 0.
  ASSERT_NE(FindHookChain(HookReserved27, &First, &Last), 0u);
  EXPECT_EQ(Last, First - 1);
}

// --- Chain rules over a table of recording members

std::vector<int> Calls;
// What the byte recorders answer: slot 0 for ByteA, slot 1 for ByteB, slot 2 for ByteDefault. A
// test sets them before it runs the chain.
UINT8 ByteResults[3];
// Holds copies, so a key stays as it was on arrival even when the member changes its record
// afterwards.
std::vector<KeyStroke> KeysSeen;
std::vector<UINT8 *> ColoursSeen;

void PlainA() { Calls.push_back(1); }
void PlainB() { Calls.push_back(2); }
void PlainC() { Calls.push_back(3); }
// 99 marks a default in Calls; the chain members push 1, 2 and 3.
void PlainDefault() { Calls.push_back(99); }

UINT8 ByteA() { Calls.push_back(1); return ByteResults[0]; }
UINT8 ByteB() { Calls.push_back(2); return ByteResults[1]; }
UINT8 ByteDefault() { Calls.push_back(99); return ByteResults[2]; }

// The answer is the object's address plus a number of the member's own, so one comparison shows
// both who answered last and that the object pointer arrived unchanged.
UINT64 ObjectA(VOID *Object) { Calls.push_back(1); return (UINT64)(UINTN)Object + 1; }
UINT64 ObjectB(VOID *Object) { Calls.push_back(2); return (UINT64)(UINTN)Object + 2; }
UINT64 ObjectDefault(VOID *Object) { Calls.push_back(99); return (UINT64)(UINTN)Object + 99; }

// Each key member records what it got and then scribbles over its record.
ActionCode KeyA(KeyStroke *Key) {
  KeysSeen.push_back(*Key);
  Key->ScanCode = 0x7777;
  Key->UnicodeChar = u'#';
  return ActionTab;
}
ActionCode KeyB(KeyStroke *Key) {
  KeysSeen.push_back(*Key);
  Key->ShiftState = 0;
  return ActionSelect;
}
ActionCode KeyDefault(KeyStroke *Key) {
  KeysSeen.push_back(*Key);
  Key->ScanCode = 0x7777;
  return ActionLetter;
}

// Gives a different action from PointerB for a payload of kind 2, so a chain that kept its first
// answer could be told from one that keeps its last.
ActionCode PointerA(PointerPayload *Pointer) { Calls.push_back(1); return Pointer->Kind == 2 ? (ActionCode)ActionPointerClick : (ActionCode)ActionNone; }
ActionCode PointerB(PointerPayload *) { Calls.push_back(2); return ActionSelect; }

// Keeps the first and the fifteenth pointer, the two ends of the argument list, where a shifted
// position would show. Its error status must not become the chain's answer, because ColoursB runs
// after it.
EFI_STATUS ColoursA(UINT8 *C1, UINT8 *, UINT8 *, UINT8 *, UINT8 *, UINT8 *, UINT8 *, UINT8 *, UINT8 *, UINT8 *,
                    UINT8 *, UINT8 *, UINT8 *, UINT8 *, UINT8 *C15) {
  ColoursSeen = {C1, C15};
  return EFI_NOT_FOUND;
}
EFI_STATUS ColoursB(UINT8 *, UINT8 *C2, UINT8 *, UINT8 *, UINT8 *, UINT8 *, UINT8 *, UINT8 *, UINT8 *, UINT8 *,
                    UINT8 *, UINT8 *, UINT8 *, UINT8 *, UINT8 *) {
  // A position may be null, so the member has to test the pointer before it writes.
  if (C2 != nullptr) {
    *C2 = 0x42;
  }
  return EFI_SUCCESS;
}

EFI_STATUS ArgsA(VOID *Context, UINTN Argument) {
  // Packs both arguments into one number: argument 7 with a context gives 1007, without one it
  // gives 7.
  Calls.push_back(static_cast<int>(Argument) + (Context != nullptr ? 1000 : 0));
  return EFI_DEVICE_ERROR;  // a failing member does not stop the chain
}
EFI_STATUS ArgsB(VOID *, UINTN Argument) {
  Calls.push_back(static_cast<int>(Argument) * 10);
  return EFI_SUCCESS;
}

// These ids lie above the built-in ones, which end at 0xffff0027 (39 ids from 0xffff0001). kAbsent
// has no row in kRows on purpose.
constexpr HookId kPlain = 0xffff0101;
constexpr HookId kEmpty = 0xffff0102;
constexpr HookId kByte = 0xffff0103;
constexpr HookId kObject = 0xffff0104;
constexpr HookId kKey = 0xffff0105;
constexpr HookId kPointer = 0xffff0106;
constexpr HookId kColours = 0xffff0107;
constexpr HookId kArgs = 0xffff0108;
constexpr HookId kMixed = 0xffff0109;
constexpr HookId kBroken = 0xffff010a;
constexpr HookId kAbsent = 0xffff01ff;

// The rows below refer to members by index, so inserting or moving an entry means correcting the
// start index of every row behind it. Entry 0 is an unused filler that keeps index 0 out of all
// chains.
const HookMember kMembers[] = {
    HookMember(),
    HookMember(PlainA), HookMember(PlainB), HookMember(PlainC),  // 1-3 kPlain
    HookMember(ByteA), HookMember(ByteB),                         // 4-5 kByte
    HookMember(ObjectA), HookMember(ObjectB),                     // 6-7 kObject
    HookMember(KeyA), HookMember(KeyB),                           // 8-9 kKey
    HookMember(PointerA), HookMember(PointerB),                   // 10-11 kPointer
    HookMember(ColoursA), HookMember(ColoursB),                   // 12-13 kColours
    HookMember(ArgsA), HookMember(ArgsB),                         // 14-15 kArgs
    HookMember(PlainA), HookMember(ByteA), HookMember(PlainC),    // 16-18 kMixed: the byte member is foreign
};

// The last two numbers of a row are its first member and its member count. kEmpty has a start
// index but a count of 0, so it shares index 4 with kByte without running ByteA. kBroken asks for
// members 18 to 22, while the array ends at 18.
const HookTableRow kRows[] = {
    {kPlain, HookKindPlain, u"Plain", 1, 3},       {kEmpty, HookKindPlain, u"Empty", 4, 0},
    {kByte, HookKindByte, u"Byte", 4, 2},          {kObject, HookKindObject, u"Object", 6, 2},
    {kKey, HookKindKey, u"Key", 8, 2},             {kPointer, HookKindPointer, u"Pointer", 10, 2},
    {kColours, HookKindColors, u"Colours", 12, 2}, {kArgs, HookKindArgs, u"Args", 14, 2},
    {kMixed, HookKindPlain, u"Mixed", 16, 3},      {kBroken, HookKindPlain, u"Broken", 18, 5},
};

const HookTable kTable = {kRows, sizeof(kRows) / sizeof(kRows[0]), kMembers, sizeof(kMembers) / sizeof(kMembers[0])};

class HookChain : public testing::Test {
 protected:
  // The recorders write to globals that outlive a test, so they are emptied before each one;
  // otherwise a test would see the calls of the one before it.
  void SetUp() override {
    Calls.clear();
    KeysSeen.clear();
    ColoursSeen.clear();
    ByteResults[0] = ByteResults[1] = ByteResults[2] = 0;
  }
};

TEST_F(HookChain, RunsThePresentMembersInTableOrderEachOnceAndNotTheDefault) {
  CallHookChainIn(&kTable, kPlain, PlainDefault);
  EXPECT_EQ(Calls, (std::vector<int>{1, 2, 3}));
}

TEST_F(HookChain, RunsTheDefaultOnlyWhenTheIdIsAbsent) {
  CallHookChainIn(&kTable, kAbsent, PlainDefault);
  CallHookChainIn(&kTable, kAbsent, nullptr);  // a null default does nothing
  // A single 99 covers both calls above: the first ran the default, the second had none to run.
  EXPECT_EQ(Calls, (std::vector<int>{99}));
  // 0x80 shows that the default's byte comes back as it is and is not reduced to 0 or 1.
  ByteResults[2] = 0x80;
  EXPECT_EQ(CallHookChainWithByteIn(&kTable, kAbsent, ByteDefault), 0x80);
  int Object = 0;
  EXPECT_EQ(CallHookChainWithObjectIn(&kTable, kAbsent, ObjectDefault, &Object), (UINT64)(UINTN)&Object + 99);
  EXPECT_EQ(CallHookChainWithObjectIn(&kTable, kAbsent, nullptr, &Object), 0u);
}

TEST_F(HookChain, AnEmptyChainRunsNothingAndAnswersZero) {
  UINTN First = 0;
  UINTN Last = 0;
  EXPECT_EQ(FindHookChainIn(&kTable, kEmpty, &First, &Last), 4u);
  EXPECT_EQ(Last, First - 1);
  CallHookChainIn(&kTable, kEmpty, PlainDefault);
  // With 1 as the default's answer, a default run by mistake would change the result from 0 to 1
  // as well as show up in Calls.
  ByteResults[2] = 1;
  EXPECT_EQ(CallHookChainWithByteIn(&kTable, kEmpty, ByteDefault), 0);
  EXPECT_TRUE(Calls.empty());
}

TEST_F(HookChain, AByteHookAnswersTheOrOfItsMembers) {
  // The last row separates a bitwise OR from a plain true or false: 1 | 2 gives 3.
  struct {
    UINT8 A, B, Expected;
  } Cases[] = {{1, 0, 1}, {0, 1, 1}, {0, 0, 0}, {1, 2, 3}};
  for (auto &Case : Cases) {
    Calls.clear();
    ByteResults[0] = Case.A;
    ByteResults[1] = Case.B;
    EXPECT_EQ(CallHookChainWithByteIn(&kTable, kByte, ByteDefault), Case.Expected);
    EXPECT_EQ(Calls, (std::vector<int>{1, 2}));  // every member runs, also after a true one
  }
}

TEST_F(HookChain, ObjectAndPointerHooksAnswerTheLastMembersResult) {
  int Object = 0;
  EXPECT_EQ(CallHookChainWithObjectIn(&kTable, kObject, ObjectDefault, &Object), (UINT64)(UINTN)&Object + 2);
  PointerPayload Pointer = {3, 4, 2};
  EXPECT_EQ(CallHookChainWithPointerIn(&kTable, kPointer, nullptr, &Pointer), (ActionCode)ActionSelect);
  // Calls is not cleared between the two chains, so it holds the object members' 1, 2 followed by
  // the pointer members' 1, 2.
  EXPECT_EQ(Calls, (std::vector<int>{1, 2, 1, 2}));
}

TEST_F(HookChain, EveryKeyMemberSeesTheCallersKeyNotAnotherMembersChanges) {
  KeyStroke Key = {};
  Key.ScanCode = 0x0017;
  Key.UnicodeChar = 0;
  Key.ShiftState = 0x80000002;
  Key.Key = 85;
  // KeyA overwrites the scan code and character, KeyB the shift state. Comparing with this copy
  // shows whether a change leaked to the next member or to the caller.
  const KeyStroke Original = Key;
  EXPECT_EQ(CallHookChainWithKeyIn(&kTable, kKey, KeyDefault, &Key), (ActionCode)ActionSelect);
  ASSERT_EQ(KeysSeen.size(), 2u);
  for (const KeyStroke &Seen : KeysSeen) {
    EXPECT_EQ(Seen.ScanCode, Original.ScanCode);
    EXPECT_EQ(Seen.UnicodeChar, Original.UnicodeChar);
    EXPECT_EQ(Seen.ShiftState, Original.ShiftState);
    EXPECT_EQ(Seen.Key, Original.Key);
  }
  EXPECT_EQ(Key.ScanCode, Original.ScanCode);  // the caller's record is not touched either

  // The default gets a copy as well.
  KeysSeen.clear();
  EXPECT_EQ(CallHookChainWithKeyIn(&kTable, kAbsent, KeyDefault, &Key), (ActionCode)ActionLetter);
  EXPECT_EQ(Key.ScanCode, Original.ScanCode);
  // A null key gives ActionNone although the chain has members that would answer ActionSelect.
  EXPECT_EQ(CallHookChainWithKeyIn(&kTable, kKey, KeyDefault, nullptr), (ActionCode)ActionNone);
}

TEST_F(HookChain, ColourMembersGetTheFifteenPointersInPositionAndTheLastStatusIsAnswered) {
  UINT8 Colour[15] = {};
  UINT8 *Pointers[15];
  for (int Index = 0; Index < 15; Index++) {
    // Position 1 is the C2 that ColoursB writes to; leaving it null first and filling it in later
    // tests both branches of that member.
    Pointers[Index] = Index == 1 ? nullptr : &Colour[Index];
  }
  EXPECT_EQ(CallHookChainWithColorsIn(&kTable, kColours, nullptr, Pointers), EFI_SUCCESS);
  EXPECT_EQ(ColoursSeen, (std::vector<UINT8 *>{&Colour[0], &Colour[14]}));
  EXPECT_EQ(Colour[1], 0);  // a null position is not written
  Pointers[1] = &Colour[1];
  CallHookChainWithColorsIn(&kTable, kColours, nullptr, Pointers);
  EXPECT_EQ(Colour[1], 0x42);
}

TEST_F(HookChain, ATwoArgumentChainGoesOnAfterAFailingMember) {
  int Context = 0;
  CallHookChainWithArgsIn(&kTable, kArgs, nullptr, &Context, 7);
  EXPECT_EQ(Calls, (std::vector<int>{1007, 70}));
}

TEST_F(HookChain, AMemberOfAnotherKindIsNotCalledAndABrokenRowIsTakenAsAbsent) {
  CallHookChainIn(&kTable, kMixed, PlainDefault);
  // ByteA also pushes 1 when it runs, so calling the foreign member would give 1, 1, 3.
  EXPECT_EQ(Calls, (std::vector<int>{1, 3}));
  Calls.clear();
  EXPECT_EQ(FindHookChainIn(&kTable, kBroken, nullptr, nullptr), 0u);  // members past the array's end
  CallHookChainIn(&kTable, kBroken, PlainDefault);
  // The default runs here, unlike for kEmpty: a row whose members do not fit in the array counts
  // as no row, while a row with no members counts as a row.
  EXPECT_EQ(Calls, (std::vector<int>{99}));
}

}  // namespace
