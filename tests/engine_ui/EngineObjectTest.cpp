// The engine's object model: Create and Destroy by convention, forwarding to base tables at
// call time, the control base, hot keys, hot zones and the input action source.
#include <gtest/gtest.h>

#include "efi/Guids.h"
#include "efi/Protocol/SimpleTextIn.h"
#include "emu/KeyCodeInput.h"
#include "emu/Platform.h"
#include "emu/TextConsole.h"
#include "engine_ui/EngineObject.h"
#include "setup_model/HelperLib.h"
#include "tests/common/PlatformTest.h"

namespace {

// Exercises the engine's objects through their method tables: creation and destruction, base-table
// forwarding, control state, hot keys and hot zones, and the source that turns keys and timer
// ticks into actions. Objects are created through a pointer that is null for a fresh allocation,
// initialised from a header or entry, given a callback, and then offered actions. An object that
// takes an action runs its callback and returns success; otherwise it returns EFI_UNSUPPORTED. The
// input source holds one current action until it is cleared, and gathers ticks meanwhile.
class EngineObjectTest : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    InitDriverLibrary();
  }
};

// Create reads the pointer it is given: null means allocate, anything else means set up the memory
// already there. A caller must therefore null its pointer before asking for a new object.
TEST_F(EngineObjectTest, CreateAllocatesOnlyForANullPointerAndInstallsTheTable) {
  VOID *Control = nullptr;
  ASSERT_EQ(ControlBaseTable.Base.Create(&Control), EFI_SUCCESS);
  ASSERT_NE(Control, nullptr);
  EXPECT_EQ(((EngineObject *)Control)->Methods, &ControlBaseTable.Base);

  // A second Create on the same memory reuses it.
  size_t Allocations = P().TotalAllocations();
  // The copy lets the test see whether Create replaced the pointer; the unchanged allocation count
  // shows that nothing was allocated and dropped on the way.
  VOID *Same = Control;
  ASSERT_EQ(ControlBaseTable.Base.Create(&Same), EFI_SUCCESS);
  EXPECT_EQ(Same, Control);
  EXPECT_EQ(P().TotalAllocations(), Allocations);

  EXPECT_EQ(CallDestroy(Control, TRUE), EFI_SUCCESS);
  // Destroying null succeeds with either value of the free flag, so cleanup code needs no null
  // check of its own.
  EXPECT_EQ(ControlBaseTable.Base.Destroy(nullptr, TRUE), EFI_SUCCESS);
  EXPECT_EQ(ControlBaseTable.Base.Destroy(nullptr, FALSE), EFI_SUCCESS);
}

TEST_F(EngineObjectTest, AFailedAllocationStoresNothing) {
  // With a limit of 0 the very next allocation fails. Object stays null through both failures, so
  // the second Create also has to allocate instead of reusing memory.
  P().FailAllocationsAfter(0);
  VOID *Object = nullptr;
  EXPECT_EQ(ControlBaseCreate(&Object), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(Object, nullptr);
  EXPECT_EQ(HotKeyObjectCreate(&Object), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(Object, nullptr);
  InputAction *Source = nullptr;
  EXPECT_EQ(InputActionCreate(&Source), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(Source, nullptr);
  // Allocation has to work again before the fixture is torn down; -1 lifts the limit.
  P().FailAllocationsAfter(-1);
}

TEST_F(EngineObjectTest, DestroyWithoutTheFreeFlagKeepsTheMemory) {
  // The control lives on the stack. Passing its address makes Create use it in place, and the free
  // flag must then be FALSE, because the pool never handed this memory out.
  ControlBase Local{};
  VOID *Object = &Local;
  ASSERT_EQ(ControlBaseCreate(&Object), EFI_SUCCESS);
  EXPECT_EQ(CallDestroy(&Local, FALSE), EFI_SUCCESS);  // memory not from pool: must not be freed
  EXPECT_EQ(P().InvalidFreeCount(), 0u);
}

static UINTN SpyCalls = 0;
// Counts the call and then passes it on to the real base function, so the object still ends up
// with its container stored.
static EFI_STATUS SpySetCallback(VOID *Object, VOID *Container, ControlCallbackFn Callback, VOID *Data) {
  SpyCalls++;
  return EngineObjectSetCallback(Object, Container, Callback, Data);
}

// Derived tables must look up the base entry when they are called. Had they copied the function
// pointer beforehand, swapping the entry in EngineObjectTable would go unnoticed and SpyCalls
// would stay 0 instead of reaching 2.
TEST_F(EngineObjectTest, DerivedTablesForwardToTheBaseEntryAtCallTime) {
  VOID *Control = nullptr;
  VOID *HotKey = nullptr;
  ASSERT_EQ(ControlBaseCreate(&Control), EFI_SUCCESS);
  ASSERT_EQ(HotKeyObjectCreate(&HotKey), EFI_SUCCESS);
  EngineSetCallbackFn Saved = EngineObjectTable.SetCallback;
  EngineObjectTable.SetCallback = SpySetCallback;
  SpyCalls = 0;
  int Container = 0;
  ControlBaseTable.Base.SetCallback(Control, &Container, nullptr, nullptr);
  HotKeyObjectTable.SetCallback(HotKey, &Container, nullptr, nullptr);
  // EngineObjectTable is shared by the whole program, so the saved entry goes back before the
  // checks, and a failing check cannot leave the spy installed for later tests.
  EngineObjectTable.SetCallback = Saved;
  EXPECT_EQ(SpyCalls, 2u);
  EXPECT_EQ(((EngineObject *)Control)->CallbackContainer, &Container);
  CallDestroy(Control, TRUE);
  CallDestroy(HotKey, TRUE);
}

// The control holds its own Header, and a refused Initialize must not touch it. After the refusals
// of the headers with QuestionId 8 and 9, the control still shows 7 from the accepted one.
TEST_F(EngineObjectTest, ControlInitializeNeedsAnOpcodeAndTheParsedFlagAndKeepsTheOldHeader) {
  VOID *Object = nullptr;
  ASSERT_EQ(ControlBaseCreate(&Object), EFI_SUCCESS);
  ControlBase *Control = (ControlBase *)Object;
  SetupControl Header{};
  Header.Opcode = 0x1000;
  Header.Flags = CONTROL_FLAG_PARSED;
  Header.QuestionId = 7;
  ASSERT_EQ(ControlBaseTable.Base.Initialize(Control, &Header), EFI_SUCCESS);
  EXPECT_EQ(Control->Header.QuestionId, 7);

  // Both bad headers are copies of the good one with one required part removed, so the refusal can
  // be traced to the missing opcode or to the missing parsed flag.
  SetupControl NoOpcode = Header;
  NoOpcode.Opcode = 0;
  NoOpcode.QuestionId = 8;
  EXPECT_EQ(ControlBaseInitialize(Control, &NoOpcode), EFI_UNSUPPORTED);
  SetupControl NotParsed = Header;
  NotParsed.Flags = 0;
  NotParsed.QuestionId = 9;
  EXPECT_EQ(ControlBaseInitialize(Control, &NotParsed), EFI_UNSUPPORTED);
  EXPECT_EQ(Control->Header.QuestionId, 7);
  CallDestroy(Control, TRUE);
}

// Zero means "leave as it is" for either colour separately: after 0x0F on 0x10, the pair (0, 0x40)
// changes the background alone. A colour value of 0 therefore cannot be set through this call.
TEST_F(EngineObjectTest, SetAttributesWithZeroLeavesTheColourAndPositionsAreStored) {
  ControlBase Control{};
  ControlBaseSetAttributes(&Control, 0x0F, 0x10);
  ControlBaseSetAttributes(&Control, 0, 0);
  EXPECT_EQ(Control.Foreground, 0x0F);
  EXPECT_EQ(Control.Background, 0x10);
  ControlBaseSetAttributes(&Control, 0, 0x40);
  EXPECT_EQ(Control.Foreground, 0x0F);
  EXPECT_EQ(Control.Background, 0x40);
  ControlBaseSetPosition(&Control, 3, 4);
  ControlBaseSetDimensions(&Control, 50, 6);
  EXPECT_EQ(Control.Column, 3);
  EXPECT_EQ(Control.Row, 4);
  EXPECT_EQ(Control.Width, 50);
  EXPECT_EQ(Control.Height, 6);
  // The base control refuses focus through its table, whereas SetFocusFlag stores the value. A
  // control that can take focus needs an entry other than the base one.
  EXPECT_EQ(ControlBaseTable.SetFocus(&Control, 1), EFI_UNSUPPORTED);
  EXPECT_EQ(SetFocusFlag(&Control, 1), EFI_SUCCESS);
  EXPECT_EQ(Control.Focused, 1);
}

struct CallbackRecord {
  UINTN Calls = 0;
  VOID *Container = nullptr;
  VOID *Object = nullptr;
  VOID *Data = nullptr;
};
// Shared by the hot key and hot zone tests, so it is reset before an action is offered; otherwise
// Calls would carry over from the previous case.
static CallbackRecord LastCallback;
static VOID RecordCallback(VOID *Container, VOID *Object, VOID *Data) {
  LastCallback.Calls++;
  LastCallback.Container = Container;
  LastCallback.Object = Object;
  LastCallback.Data = Data;
}

// Builds a key action without an input source. Methods must be set, because the receiver may call
// back into the action's table, and Kind tells it which part of Payload to read.
static InputAction KeyAction(UINT16 Scan, CHAR16 Char, UINT32 Shift) {
  InputAction Action{};
  Action.Methods = &InputActionTable;
  Action.Kind = InputKindKey;
  Action.Payload.Key.ScanCode = Scan;
  Action.Payload.Key.UnicodeChar = Char;
  Action.Payload.Key.ShiftState = Shift;
  return Action;
}

// Binding is what the hot key is set up with; Scan, Char and Shift describe the stroke offered to
// it.
struct HotKeyCase {
  KeyBinding Binding;
  UINT16 Scan;
  CHAR16 Char;
  UINT32 Shift;
  bool Consumed;
};

// Scan code and character must both agree, so 'a' arriving with SCAN_F1 is refused by a binding
// that has scan code 0. The shift state is compared by modifier, not bit for bit.
TEST_F(EngineObjectTest, HotKeysMatchScanCodeCharacterAndShiftState) {
  const UINT32 Valid = EFI_SHIFT_STATE_VALID;
  // A binding that names both Control keys is met by either one: left alone and right alone match,
  // while the bare valid bit does not.
  const UINT32 BothCtrl = Valid | EFI_LEFT_CONTROL_PRESSED | EFI_RIGHT_CONTROL_PRESSED;
  const HotKeyCase Cases[] = {
      {{0, u'a', 0}, 0, u'a', 0, true},
      {{0, u'a', 0}, 0, u'a', Valid, true},  // only the valid bit: no modifier
      {{0, u'a', 0}, 0, u'a', Valid | EFI_LEFT_SHIFT_PRESSED, false},
      {{0, u'a', 0}, 0, u'b', 0, false},
      {{0, u'a', 0}, SCAN_F1, u'a', 0, false},
      {{0, u'c', BothCtrl}, 0, u'c', Valid | EFI_LEFT_CONTROL_PRESSED, true},
      {{0, u'c', BothCtrl}, 0, u'c', Valid | EFI_RIGHT_CONTROL_PRESSED, true},
      {{0, u'c', BothCtrl}, 0, u'c', Valid, false},
      {{SCAN_F10, 0, 0}, SCAN_F10, 0, 0, true},
  };
  VOID *Object = nullptr;
  ASSERT_EQ(HotKeyObjectCreate(&Object), EFI_SUCCESS);
  ControlCallbackData Data{};
  int Container = 0;
  // The callback is set once, before the loop, and must survive the repeated Initialize calls on
  // the same object.
  HotKeyObjectTable.SetCallback(Object, &Container, RecordCallback, &Data);
  for (const auto &Case : Cases) {
    HotKeyEntry Entry{Case.Binding, nullptr, 0x55};
    ASSERT_EQ(HotKeyObjectTable.Initialize(Object, &Entry), EFI_SUCCESS);
    LastCallback = CallbackRecord{};
    InputAction Action = KeyAction(Case.Scan, Case.Char, Case.Shift);
    EFI_STATUS Status = CallHandleAction(Object, &Action);
    EXPECT_EQ(Status, Case.Consumed ? EFI_SUCCESS : EFI_UNSUPPORTED) << "char " << (int)Case.Char;
    EXPECT_EQ(LastCallback.Calls, Case.Consumed ? 1u : 0u);
    // Taking an action also clears it to InputKindNone, so nothing later can handle the same key
    // twice. A refused action keeps its kind and can be offered elsewhere.
    EXPECT_EQ(Action.Kind, Case.Consumed ? InputKindNone : InputKindKey);
    if (Case.Consumed) {
      EXPECT_EQ(LastCallback.Container, &Container);
      EXPECT_EQ(LastCallback.Object, Object);
      EXPECT_EQ(LastCallback.Data, &Data);
    }
  }
  // Entry went out of scope with the loop, so the flag has to be the object's own copy.
  EXPECT_EQ(((HotKeyObject *)Object)->Flag, 0x55u);
  // A timer action is never a hot key.
  InputAction Timer{};
  Timer.Methods = &InputActionTable;
  Timer.Kind = InputKindTimer;
  EXPECT_EQ(CallHandleAction(Object, &Timer), EFI_UNSUPPORTED);
  CallDestroy(Object, TRUE);
}

TEST_F(EngineObjectTest, HotZonesTakePointerActionsInsideTheirInclusiveBounds) {
  VOID *Object = nullptr;
  ASSERT_EQ(HotZoneObjectCreate(&Object), EFI_SUCCESS);
  // Left column 67, top row 16, right column 99, bottom row 29. The edges belong to the zone: (99,
  // 29) is inside, while column 100 and row 30 are already outside.
  HotZoneEntry Entry{67, 16, 99, 29, nullptr, 1};
  ASSERT_EQ(HotZoneObjectTable.Initialize(Object, &Entry), EFI_SUCCESS);
  HotZoneObjectTable.SetCallback(Object, nullptr, RecordCallback, nullptr);
  struct {
    UINT32 Column, Row;
    bool Inside;
  } Points[] = {{67, 16, true}, {99, 29, true}, {80, 20, true}, {66, 20, false}, {100, 20, false}, {80, 30, false},
                {80, 15, false}};
  for (const auto &Point : Points) {
    InputAction Action{};
    Action.Methods = &InputActionTable;
    Action.Kind = InputKindPointer;
    Action.Payload.Pointer.Column = Point.Column;
    Action.Payload.Pointer.Row = Point.Row;
    Action.Payload.Pointer.Kind = 2;
    LastCallback = CallbackRecord{};
    EXPECT_EQ(CallHandleAction(Object, &Action), Point.Inside ? EFI_SUCCESS : EFI_UNSUPPORTED)
        << Point.Column << "," << Point.Row;
    EXPECT_EQ(LastCallback.Calls, Point.Inside ? 1u : 0u);
  }
  // A key is refused whatever the zone's bounds are, as it has no position.
  InputAction Key = KeyAction(0, u'a', 0);
  EXPECT_EQ(CallHandleAction(Object, &Key), EFI_UNSUPPORTED);
  CallDestroy(Object, TRUE);
}

// --- The input action source, with and without the key-code input protocol.
class InputActionTest : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    Console = &P().AddTextConsole();
    InitDriverLibrary();
  }
  // Source is destroyed while the platform still exists. It may be null if a test stopped early,
  // or already closed without being freed, as in the timer test, where this call releases the
  // memory.
  void TearDown() override {
    InputActionDestroy(Source, TRUE);
    PlatformTest::TearDown();
  }
  emu::TextConsole *Console = nullptr;
  InputAction *Source = nullptr;
};

// Getting an action does not use it up. The same key is returned until ClearAction, and ticks that
// arrive meanwhile are summed in PendingTicks, so a slow reader later gets one timer action
// instead of a burst.
TEST_F(InputActionTest, AKeyLeftUnconsumedIsOfferedAgainAndTicksFollowAsOneTimerAction) {
  ASSERT_NE(emu::InstallKeyCodeInput(P(), *Console), nullptr);
  ASSERT_EQ(InputActionCreate(&Source), EFI_SUCCESS);
  ASSERT_NE(Source->TickTimer, nullptr);
  ASSERT_TRUE(Console->QueueKeys("x"));

  ASSERT_EQ(Source->Methods->GetAction(Source), EFI_SUCCESS);
  ASSERT_EQ(Source->Kind, InputKindKey);
  EXPECT_EQ(Source->Payload.Key.UnicodeChar, u'x');

  BS()->Stall(350000);  // 0.35 s: three ticks
  ASSERT_EQ(Source->Methods->GetAction(Source), EFI_SUCCESS);
  EXPECT_EQ(Source->Kind, InputKindKey);  // nobody consumed it
  EXPECT_EQ(Source->Payload.Key.UnicodeChar, u'x');
  // At least three, not exactly three, because ticks may also have come in before the stall.
  EXPECT_GE(Source->PendingTicks, 3u);

  // Noted before the next GetAction, which moves the count into the payload and sets PendingTicks
  // back to zero.
  UINT32 Pending = Source->PendingTicks;
  Source->Methods->ClearAction(Source);
  EXPECT_EQ(Source->Kind, InputKindNone);
  ASSERT_EQ(Source->Methods->GetAction(Source), EFI_SUCCESS);
  EXPECT_EQ(Source->Kind, InputKindTimer);
  EXPECT_EQ(Source->Payload.Ticks, Pending);
  EXPECT_EQ(Source->PendingTicks, 0u);
}

// With no key-code protocol installed, the source falls back to console input and must still
// deliver the modifiers: Shift+Tab arrives as a tab character with a Shift bit in ShiftState, not
// as a different character.
TEST_F(InputActionTest, WithoutTheKeyCodeProtocolKeysComeFromTheConsoleInput) {
  ASSERT_EQ(InputActionCreate(&Source), EFI_SUCCESS);
  ASSERT_TRUE(Console->QueueKeys("shift+TAB x"));
  ASSERT_EQ(Source->Methods->GetAction(Source), EFI_SUCCESS);
  ASSERT_EQ(Source->Kind, InputKindKey);
  EXPECT_EQ(Source->Payload.Key.UnicodeChar, u'\t');
  EXPECT_NE(Source->Payload.Key.ShiftState & (EFI_LEFT_SHIFT_PRESSED | EFI_RIGHT_SHIFT_PRESSED), 0u);
  Source->Methods->ClearAction(Source);
  ASSERT_EQ(Source->Methods->GetAction(Source), EFI_SUCCESS);
  EXPECT_EQ(Source->Payload.Key.UnicodeChar, u'x');
  // An empty queue shows that both keys were taken from this console.
  EXPECT_EQ(Console->PendingKeyCount(), 0u);
}

TEST_F(InputActionTest, NothingToReadIsNotAnAction) {
  ASSERT_NE(emu::InstallKeyCodeInput(P(), *Console), nullptr);
  ASSERT_EQ(InputActionCreate(&Source), EFI_SUCCESS);
  // GetAction does not wait. With no key and no tick pending it returns at once, and the status
  // tells the caller that there is nothing to handle.
  EXPECT_EQ(Source->Methods->GetAction(Source), EFI_UNSUPPORTED);
  EXPECT_EQ(Source->Kind, InputKindNone);
}

TEST_F(InputActionTest, DestroyClosesTheTickTimer) {
  ASSERT_EQ(InputActionCreate(&Source), EFI_SUCCESS);
  // A second pointer to the same object; Source keeps its value so that TearDown can free the
  // memory, which the FALSE flag leaves in place.
  InputAction *Kept = Source;
  EXPECT_EQ(InputActionDestroy(Kept, FALSE), EFI_SUCCESS);
  EXPECT_EQ(Kept->TickTimer, nullptr);
  // Long enough for ticks to arrive if the timer were still running, so a count of zero means that
  // it was really closed.
  BS()->Stall(300000);
  EXPECT_EQ(Kept->PendingTicks, 0u);
}

}  // namespace
