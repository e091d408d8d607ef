/*
 * Holds the built-in hook table and the code that runs its chains. A call enters at a hook point
 * function, which passes an id and a default to the runner for its kind; the runner asks
 * FindHookChainIn for the member range and calls either the members or, when no usable row is
 * found, the default. Rows refer to members by index into one shared array, so both arrays have to
 * be edited together, and a compile-time check stops the build when they disagree. The tables are
 * constant and the runners keep nothing between calls.
 */
#include "boot/HookTable.h"

#include "boot/HookMembers.h"
#include "boot/KeyDefaults.h"
#include "boot/PasswordCheck.h"
#include "boot/PostHotKeys.h"
#include "boot/PostPasswordMembers.h"
#include "boot/BootHookMembers.h"
#include "boot/FormSetPolicy.h"
#include "boot/SecureBootState.h"
#include "boot/TextBootMenu.h"
#include "engine_ui/Password.h"
#include "engine_ui/GraphicalOverrides.h"
#include "setup_model/ValueAccess.h"
#include "boot/BootLogo.h"
#include "boot/DriveNames.h"

// A member that does nothing.
static VOID NoOp(VOID) {}
// The counterpart of NoOp for HookKindArgs rows. HookMember takes its kind from the signature of
// the function it is given, so NoOp in such a row would be tagged HookKindPlain and the
// static_assert below would fail.
static EFI_STATUS NoOpArgs(VOID *Context, UINTN Argument) {
  (VOID)Context;
  (VOID)Argument;
  return EFI_SUCCESS;
}
// The member of the reserved object hooks.
static UINT64 NullMethod(VOID *Object) {
  (VOID)Object;
  // The same value that an empty object chain returns, so a caller cannot tell the two apart.
  return 0;
}

// Slot 0 is unused, so that no chain starts at 0.
static constexpr HookMember BuiltInMembers[] = {
    HookMember(),
    // 1: HookPostLogo
    HookMember(DrawPostLogos), HookMember(HidePostPromptText), HookMember(ResetRequestHook),
    HookMember(DrawPostPromptImage), HookMember(SignalConsoleInReady), HookMember(HidePostPromptImage),
    // 7: HookPostPassword
    HookMember(AskPasswordWhenFlagged), HookMember(WatchIdeSecurityArrival),
    // 9: HookSetupEntry
    HookMember(CheckSetupPassword), HookMember(RenameHardDriveBootEntries), HookMember(NotifySetupEntryProtocol),
    // 12: HookProceedToBoot
    HookMember(NoOp),
    // 13: HookEngineInit
    HookMember(ResetPostScreenState), HookMember(InstallPostKeyService),
    // 15: HookHandshakeStart
    HookMember(NoOp),
    // 16: HookMapKey
    HookMember(MapKeyToActionDefault),
    // 17: HookPollPostKeys
    HookMember(PollPostKeys), HookMember(ExternalKeyPoll),
    // 19: HookBeforeLegacyBoot
    HookMember(NoOp), HookMember(SelectScreenModeFromEdid), HookMember(ClearLegacyTableCopies),
    // 22: HookAfterLegacyBoot
    HookMember(DeleteLastBoot), HookMember(NoOp), HookMember(TryNextLegacyGroupDevice),
    // 25: HookBeforeEfiBoot
    HookMember(CancelPostKeyEvent), HookMember(SelectScreenModeFromEdid), HookMember(CopyTablePointersToLegacyRegion),
    HookMember(NotifyBeforeEfiBoot), HookMember(LaunchWindowsBootManager),
    // 30: HookAfterEfiBoot
    HookMember(NoOp), HookMember(NotifyAfterEfiBoot),
    // 32: HookAfterSave
    HookMember(NoOp), HookMember(CountSetupSaves),
    // 34: HookAfterLoadDefaults
    HookMember(NoOp), HookMember(CheckSecureBootDefaults), HookMember(LoadTpmPageValues),
    // 37: HookPostWaitIdle
    HookMember(NoOp),
    // 38 to 41: HookReserved10 to HookReserved13
    HookMember(NullMethod), HookMember(NullMethod), HookMember(NullMethod), HookMember(NullMethod),
    // 42: HookEncodePassword
    HookMember(EncodePasswordDefault),
    // 43: HookGetColors
    HookMember(GetEngineColorsDefault),
    // 44: HookInvalidKey, 45: HookAfterRestoreSnapshot, 46: HookDefaultsReady
    HookMember(NoOp), HookMember(NoOp), HookMember(NoOp),
    // 47: HookAfterDiscard
    HookMember(NoOp), HookMember(CheckSecureBootDefaults),
    // 49: HookValueChanged
    HookMember(NoOp),
    // 50: HookBootPopup
    HookMember(BootPopupThroughManager),
    // 51: HookBootMenu
    HookMember(MarkBbsPopupCalled),
    // 52: HookLoadDefaults
    HookMember(LoadDefaultsDefault),
    // 53: HookBeforeReset
    HookMember(ClearCmosResetFlag), HookMember(NoOp), HookMember(NoOp), HookMember(NoOp),
    HookMember(DisableSataSettingsPreservation),
    // 58: HookMapPointer
    HookMember(MapPointerToActionDefault),
    // 59: HookBootOverride, 60: HookPostScreenReady
    HookMember(NoOp), HookMember(NoOp),
    // 61: HookGuiStart
    HookMember(ApplyFormSetPolicy), HookMember(InstallGraphicalControlMethods),
    HookMember(EnableFormOnAmdFamily17Model0x), HookMember(EnableFormOnAmdFamily17Model1x),
    // 65: HookPostScreenRedrawn
    HookMember(NoOp), HookMember(SignalConsoleInReady),
    // 67: HookReserved24
    HookMember(NoOpArgs),
    // 68: HookTextPostScreen
    HookMember(NoOp),
    // 69: HookGuiStartLate
    HookMember(NoOp), HookMember(NoOp), HookMember(InitCsmPolicy), HookMember(InstallSetupValueAccess),
    // 73: HookReserved27 has no members.
};

// clang-format off
static constexpr HookTableRow BuiltInRows[] = {
    // Id                        Kind             HookPoint                         First Count
    {HookPostLogo,             HookKindPlain,   u"RunHookPostLogo",                  1,  6},
    {HookPostPassword,         HookKindByte,    u"RunPostPasswordHook",              7,  2},
    {HookSetupEntry,           HookKindPlain,   u"RunHookSetupEntry",                9,  3},
    {HookProceedToBoot,        HookKindPlain,   u"RunHookProceedToBoot",            12,  1},
    {HookEngineInit,           HookKindPlain,   u"RunHookEngineInit",               13,  2},
    {HookHandshakeStart,       HookKindPlain,   u"RunHookHandshakeStart",           15,  1},
    {HookMapKey,               HookKindKey,     u"MapKeyToAction",                  16,  1},
    {HookPollPostKeys,         HookKindArgs,    u"RunPollPostKeysHook",             17,  2},
    {HookBeforeLegacyBoot,     HookKindPlain,   u"RunHookBeforeLegacyBoot",         19,  3},
    {HookAfterLegacyBoot,      HookKindPlain,   u"RunHookAfterLegacyBoot",          22,  3},
    {HookBeforeEfiBoot,        HookKindPlain,   u"RunHookBeforeEfiBoot",            25,  5},
    {HookAfterEfiBoot,         HookKindPlain,   u"RunHookAfterEfiBoot",             30,  2},
    {HookAfterSave,            HookKindPlain,   u"RunHookAfterSave",                32,  2},
    {HookAfterLoadDefaults,    HookKindPlain,   u"RunHookAfterLoadDefaults",        34,  3},
    {HookPostWaitIdle,         HookKindPlain,   u"RunHookPostWaitIdle",             37,  1},
    {HookReserved10,           HookKindObject,  u"RunHookReserved10",               38,  1},
    {HookReserved11,           HookKindObject,  u"RunHookReserved11",               39,  1},
    {HookReserved12,           HookKindObject,  u"RunHookReserved12",               40,  1},
    {HookReserved13,           HookKindObject,  u"RunHookReserved13",               41,  1},
    {HookEncodePassword,       HookKindArgs,    u"RunHookEncodePassword",           42,  1},
    {HookGetColors,            HookKindColors,  u"GetEngineColors",                 43,  1},
    {HookInvalidKey,           HookKindPlain,   u"RunHookInvalidKey",               44,  1},
    {HookAfterRestoreSnapshot, HookKindPlain,   u"RunHookAfterRestoreSnapshot",     45,  1},
    {HookDefaultsReady,        HookKindPlain,   u"RunHookDefaultsReady",            46,  1},
    {HookAfterDiscard,         HookKindPlain,   u"RunHookAfterDiscard",             47,  2},
    {HookValueChanged,         HookKindPlain,   u"RunHookValueChanged",             49,  1},
    {HookBootPopup,            HookKindPlain,   u"RunHookBootPopup",                50,  1},
    {HookBootMenu,             HookKindPlain,   u"RunHookBootMenu",                 51,  1},
    {HookLoadDefaults,         HookKindArgs,    u"RunHookLoadDefaults",             52,  1},
    {HookBeforeReset,          HookKindPlain,   u"RunHookBeforeReset",              53,  5},
    {HookMapPointer,           HookKindPointer, u"MapPointerToAction",              58,  1},
    {HookBootOverride,         HookKindPlain,   u"RunHookBootOverride",             59,  1},
    {HookPostScreenReady,      HookKindPlain,   u"RunHookPostScreenReady",          60,  1},
    {HookGuiStart,             HookKindPlain,   u"RunHookGuiStart",                 61,  4},
    {HookPostScreenRedrawn,    HookKindPlain,   u"RunHookPostScreenRedrawn",        65,  2},
    {HookReserved24,           HookKindArgs,    u"RunHookReserved24",               67,  1},
    {HookTextPostScreen,       HookKindPlain,   u"RunHookTextPostScreen",           68,  1},
    {HookGuiStartLate,         HookKindPlain,   u"RunHookGuiStartLate",             69,  4},
    {HookReserved27,           HookKindPlain,   u"RunHookReserved27",               73,  0},
};
// clang-format on

static constexpr UINTN BuiltInRowCount = sizeof(BuiltInRows) / sizeof(BuiltInRows[0]);
// Slot 0 is counted too: the last member sits in slot 72, so the count is 73.
static constexpr UINTN BuiltInMemberCount = sizeof(BuiltInMembers) / sizeof(BuiltInMembers[0]);

// The table's invariants: every id once and in order, chains that follow each other
// without a gap from slot 1 to the end of the member array, and members of their row's kind.
static constexpr BOOLEAN BuiltInTableIsConsistent() {
  // A row added or removed without a matching HookIdCount is caught here, as is a real member
  // placed in slot 0.
  if (BuiltInRowCount != HookIdCount || BuiltInMembers[0].Kind != HookKindNone) {
    return FALSE;
  }
  // Next is the slot at which the coming row has to start. HookPostLogo starts at 1 with 6
  // members, so HookPostPassword must start at 7; its 2 members put HookSetupEntry at 9.
  UINTN Next = 1;
  for (UINTN Row = 0; Row < BuiltInRowCount; Row++) {
    // The id must equal the row's position plus HookFirstId, so two swapped rows fail even though
    // the row count is still right.
    if (BuiltInRows[Row].Id != HookFirstId + Row || BuiltInRows[Row].FirstMember != Next) {
      return FALSE;
    }
    for (UINTN Index = Next; Index < Next + BuiltInRows[Row].MemberCount; Index++) {
      // The bound is tested first, so a row that claims too many members yields FALSE instead of a
      // read past the array.
      if (Index >= BuiltInMemberCount || BuiltInMembers[Index].Kind != BuiltInRows[Row].Kind) {
        return FALSE;
      }
    }
    Next += BuiltInRows[Row].MemberCount;
  }
  // Members left over behind the last row would belong to no chain. The last row starts at 73 with
  // no members, so Next ends at 73, the member count.
  return Next == BuiltInMemberCount;
}
// Adding a member means raising its row's count and the first slot of every later row. With a
// second member in HookMapKey (slot 16), HookPollPostKeys would move from 17 to 18, and so on to
// the end.
static_assert(BuiltInTableIsConsistent(), "hook table rows, member ranges and kinds");

// Both counts come from the array sizes, so they follow the arrays without being edited.
static constexpr HookTable BuiltInHookTable = {BuiltInRows, BuiltInRowCount, BuiltInMembers, BuiltInMemberCount};

const HookTable *GetHookTable(VOID) { return &BuiltInHookTable; }

// ---------------------------------------------------------------------------
// Chains

UINTN FindHookChainIn(const HookTable *Table, HookId Id, UINTN *First, UINTN *Last) {
  // An unusable table looks like an absent id, so the runners fall back to their default. They
  // read Table->Members only after a range was found and therefore need no null check of their
  // own.
  if (Table == NULL || Table->Rows == NULL || Table->Members == NULL) {
    return 0;
  }
  // The first row with the id decides; a second row with the same id in a table passed in would
  // not be reached.
  for (UINTN Row = 0; Row < Table->RowCount; Row++) {
    const HookTableRow *Entry = &Table->Rows[Row];
    if (Entry->Id != Id) {
      continue;
    }
    // A row whose members lie outside the member array is taken as absent.
    UINTN Start = Entry->FirstMember;
    // Start 0 is refused because 0 is the answer for an absent id. Start is compared with the
    // count before the subtraction, which therefore cannot wrap. With 73 slots, a row at 69 may
    // have 4 members (73 - 69) but not 5, and a row at 73 may only be empty.
    if (Start == 0 || Start > Table->MemberCount || Entry->MemberCount > Table->MemberCount - Start) {
      return 0;
    }
    if (First != NULL) {
      *First = Start;
    }
    // Start is at least 1 here, so the subtraction cannot wrap even for an empty chain: 73 + 0 - 1
    // gives 72, and a loop from 73 while Index <= 72 does not run.
    if (Last != NULL) {
      *Last = Start + Entry->MemberCount - 1;
    }
    return Start;
  }
  return 0;
}

UINTN FindHookChain(HookId Id, UINTN *First, UINTN *Last) {
  return FindHookChainIn(&BuiltInHookTable, Id, First, Last);
}

// The members First to Last of a chain that is present; FALSE when the id is absent.
static BOOLEAN ChainRange(const HookTable *Table, HookId Id, UINTN *First, UINTN *Last) {
  // The test is on the start slot, not on the number of members, so an empty chain counts as
  // present and keeps the default from running.
  return FindHookChainIn(Table, Id, First, Last) != 0;
}

// Runs a chain whose members neither take nor return anything, so no member can stop the ones
// behind it.
VOID CallHookChainIn(const HookTable *Table, HookId Id, HookPlainFunction Default) {
  UINTN First = 0;
  UINTN Last = 0;
  if (!ChainRange(Table, Id, &First, &Last)) {
    // Reached when the id has no row, and also when the table is null or the row's range does not
    // fit the member array.
    if (Default != NULL) {
      Default();
    }
    return;
  }
  // Last is inclusive. For HookSetupEntry the range is 9 to 11, so CheckSetupPassword runs first,
  // then RenameHardDriveBootEntries, then NotifySetupEntryProtocol.
  for (UINTN Index = First; Index <= Last; Index++) {
    const HookMember *Member = &Table->Members[Index];
    // Kind tells which field of the union was set; without this test a member of another kind
    // would be called through the wrong signature. The static_assert covers only the built-in
    // table, while this runner accepts any table.
    if (Member->Kind == HookKindPlain && Member->Function.Plain != NULL) {
      Member->Function.Plain();
    }
  }
}

// Every member gets the same Object pointer, so what one member changes in the object is visible
// to the next.
UINT64 CallHookChainWithObjectIn(const HookTable *Table, HookId Id, HookObjectFunction Default, VOID *Object) {
  UINTN First = 0;
  UINTN Last = 0;
  if (!ChainRange(Table, Id, &First, &Last)) {
    return Default != NULL ? Default(Object) : 0;
  }
  UINT64 Result = 0;
  for (UINTN Index = First; Index <= Last; Index++) {
    const HookMember *Member = &Table->Members[Index];
    if (Member->Kind == HookKindObject && Member->Function.Object != NULL) {
      // Each call overwrites the result of the one before. A skipped member leaves the earlier
      // result in place.
      Result = Member->Function.Object(Object);
    }
  }
  return Result;
}

// Context and Argument go unchanged to each member. The statuses are dropped, so the caller does
// not learn of a failure; a member that has to report one needs another way, such as the memory
// behind Context.
VOID CallHookChainWithArgsIn(const HookTable *Table, HookId Id, HookArgsFunction Default, VOID *Context,
                             UINTN Argument) {
  UINTN First = 0;
  UINTN Last = 0;
  if (!ChainRange(Table, Id, &First, &Last)) {
    if (Default != NULL) {
      (VOID)Default(Context, Argument);
    }
    return;
  }
  for (UINTN Index = First; Index <= Last; Index++) {
    const HookMember *Member = &Table->Members[Index];
    if (Member->Kind == HookKindArgs && Member->Function.Args != NULL) {
      (VOID)Member->Function.Args(Context, Argument);
    }
  }
}

// Runs all members even after one has returned a nonzero byte, so the side effects of later
// members still happen.
UINT8 CallHookChainWithByteIn(const HookTable *Table, HookId Id, HookByteFunction Default) {
  UINTN First = 0;
  UINTN Last = 0;
  if (!ChainRange(Table, Id, &First, &Last)) {
    return Default != NULL ? Default() : 0;
  }
  UINT8 Result = 0;
  for (UINTN Index = First; Index <= Last; Index++) {
    const HookMember *Member = &Table->Members[Index];
    if (Member->Kind == HookKindByte && Member->Function.Byte != NULL) {
      // Bits only accumulate: 0x01 followed by 0x00 stays 0x01, so a later member cannot withdraw
      // what an earlier one reported. The cast is needed because the OR is computed as int.
      Result = (UINT8)(Result | Member->Function.Byte());
    }
  }
  return Result;
}

ActionCode CallHookChainWithKeyIn(const HookTable *Table, HookId Id, HookKeyFunction Default, const KeyStroke *Key) {
  // Has to come before the copy below, which reads through Key. Neither the members nor the
  // default are called for a null key.
  if (Key == NULL) {
    return ActionNone;
  }
  // Taken before the first member runs, so a change to the caller's record during the chain does
  // not reach later members.
  const KeyStroke Original = *Key;
  UINTN First = 0;
  UINTN Last = 0;
  if (!ChainRange(Table, Id, &First, &Last)) {
    if (Default == NULL) {
      return ActionNone;
    }
    KeyStroke Copy = Original;
    return Default(&Copy);
  }
  ActionCode Result = ActionNone;
  for (UINTN Index = First; Index <= Last; Index++) {
    const HookMember *Member = &Table->Members[Index];
    if (Member->Kind == HookKindKey && Member->Function.Key != NULL) {
      // Declared inside the loop so that it is filled again from Original for each member.
      KeyStroke Copy = Original;
      // A later member's ActionNone replaces an action found earlier, so a member added behind
      // MapKeyToActionDefault must also answer the keys it does not handle itself.
      Result = Member->Function.Key(&Copy);
    }
  }
  return Result;
}

// Spreads the array over the fifteen parameters, in order. The [15] in the parameter is not
// checked by the compiler, so callers must pass an array with at least fifteen entries.
static EFI_STATUS CallColors(HookColorsFunction Function, UINT8 *Colors[15]) {
  return Function(Colors[0], Colors[1], Colors[2], Colors[3], Colors[4], Colors[5], Colors[6], Colors[7], Colors[8],
                  Colors[9], Colors[10], Colors[11], Colors[12], Colors[13], Colors[14]);
}

EFI_STATUS CallHookChainWithColorsIn(const HookTable *Table, HookId Id, HookColorsFunction Default,
                                     UINT8 *Colors[15]) {
  UINTN First = 0;
  UINTN Last = 0;
  if (!ChainRange(Table, Id, &First, &Last)) {
    // With neither row nor default the call still succeeds, and the colour bytes keep the values
    // the caller gave them.
    return Default != NULL ? CallColors(Default, Colors) : EFI_SUCCESS;
  }
  EFI_STATUS Result = EFI_SUCCESS;
  for (UINTN Index = First; Index <= Last; Index++) {
    const HookMember *Member = &Table->Members[Index];
    if (Member->Kind == HookKindColors && Member->Function.Colors != NULL) {
      // Members write through the same pointers, so a later one can override single colours. Its
      // success also hides an earlier member's error.
      Result = CallColors(Member->Function.Colors, Colors);
    }
  }
  return Result;
}

// Unlike the key chain, this one passes the caller's payload itself, without a copy or a null
// check. Members see each other's changes and must handle null themselves, as
// MapPointerToActionDefault does.
ActionCode CallHookChainWithPointerIn(const HookTable *Table, HookId Id, HookPointerFunction Default,
                                      PointerPayload *Pointer) {
  UINTN First = 0;
  UINTN Last = 0;
  if (!ChainRange(Table, Id, &First, &Last)) {
    return Default != NULL ? Default(Pointer) : ActionNone;
  }
  ActionCode Result = ActionNone;
  for (UINTN Index = First; Index <= Last; Index++) {
    const HookMember *Member = &Table->Members[Index];
    if (Member->Kind == HookKindPointer && Member->Function.Pointer != NULL) {
      Result = Member->Function.Pointer(Pointer);
    }
  }
  return Result;
}

VOID CallHookChain(HookId Id, HookPlainFunction Default) { CallHookChainIn(&BuiltInHookTable, Id, Default); }

UINT64 CallHookChainWithObject(HookId Id, HookObjectFunction Default, VOID *Object) {
  return CallHookChainWithObjectIn(&BuiltInHookTable, Id, Default, Object);
}

VOID CallHookChainWithArgs(HookId Id, HookArgsFunction Default, VOID *Context, UINTN Argument) {
  CallHookChainWithArgsIn(&BuiltInHookTable, Id, Default, Context, Argument);
}

// ---------------------------------------------------------------------------
// Hook points

VOID RunHookPostLogo(VOID) { CallHookChain(HookPostLogo, DrawPostLogos); }

// The default is not one of the two members in the table, so removing the row would change which
// password check runs.
UINT8 RunPostPasswordHook(VOID) {
  return CallHookChainWithByteIn(&BuiltInHookTable, HookPostPassword, CheckPowerOnPassword);
}

// CheckSetupPassword is both the default and the first member: without the row the check would
// remain, but the other two members would not run.
VOID RunHookSetupEntry(VOID) { CallHookChain(HookSetupEntry, CheckSetupPassword); }
VOID RunHookProceedToBoot(VOID) { CallHookChain(HookProceedToBoot, NULL); }
VOID RunHookEngineInit(VOID) { CallHookChain(HookEngineInit, ResetPostScreenState); }
VOID RunHookHandshakeStart(VOID) { CallHookChain(HookHandshakeStart, NULL); }

ActionCode MapKeyToAction(const KeyStroke *Key) {
  return CallHookChainWithKeyIn(&BuiltInHookTable, HookMapKey, MapKeyToActionDefault, Key);
}

// The second pointer travels as a UINTN, which has the width of a pointer, so nothing is lost in
// the cast.
VOID EFIAPI RunPollPostKeysHook(VOID *Context, VOID *Argument) {
  CallHookChainWithArgs(HookPollPostKeys, PollPostKeys, Context, (UINTN)Argument);
}

VOID RunHookBeforeLegacyBoot(VOID) { CallHookChain(HookBeforeLegacyBoot, NULL); }
VOID RunHookAfterLegacyBoot(VOID) { CallHookChain(HookAfterLegacyBoot, NULL); }
// CancelPostKeyEvent is the default and also the first of the five members, so the key timer is
// closed before the others run.
VOID RunHookBeforeEfiBoot(VOID) { CallHookChain(HookBeforeEfiBoot, CancelPostKeyEvent); }
VOID RunHookAfterEfiBoot(VOID) { CallHookChain(HookAfterEfiBoot, NULL); }
VOID RunHookAfterSave(VOID) { CallHookChain(HookAfterSave, NULL); }
VOID RunHookAfterLoadDefaults(VOID) { CallHookChain(HookAfterLoadDefaults, NULL); }
VOID RunHookPostWaitIdle(VOID) { CallHookChain(HookPostWaitIdle, NULL); }

// For the four reserved object hooks the table member and the default are the same function, so
// the result is 0 with or without a row.
UINT64 RunHookReserved10(VOID *Object) { return CallHookChainWithObject(HookReserved10, NullMethod, Object); }
UINT64 RunHookReserved11(VOID *Object) { return CallHookChainWithObject(HookReserved11, NullMethod, Object); }
UINT64 RunHookReserved12(VOID *Object) { return CallHookChainWithObject(HookReserved12, NullMethod, Object); }
UINT64 RunHookReserved13(VOID *Object) { return CallHookChainWithObject(HookReserved13, NullMethod, Object); }

// The password buffer is passed as the context, so a second member in this chain would receive it
// as the first one left it.
VOID RunHookEncodePassword(CHAR16 *Password, UINTN ByteLength) {
  CallHookChainWithArgs(HookEncodePassword, EncodePasswordDefault, Password, ByteLength);
}

EFI_STATUS GetEngineColors(UINT8 *C1, UINT8 *C2, UINT8 *C3, UINT8 *C4, UINT8 *C5, UINT8 *C6, UINT8 *C7,
                           UINT8 *C8, UINT8 *C9, UINT8 *C10, UINT8 *C11, UINT8 *C12, UINT8 *C13, UINT8 *C14,
                           UINT8 *C15) {
  // The array only lives for this call; CallColors hands the members the pointers, not the array.
  UINT8 *Colors[15] = {C1, C2, C3, C4, C5, C6, C7, C8, C9, C10, C11, C12, C13, C14, C15};
  return CallHookChainWithColorsIn(&BuiltInHookTable, HookGetColors, GetEngineColorsDefault, Colors);
}

VOID RunHookInvalidKey(VOID) { CallHookChain(HookInvalidKey, NULL); }
VOID RunHookAfterRestoreSnapshot(VOID) { CallHookChain(HookAfterRestoreSnapshot, NULL); }
VOID RunHookDefaultsReady(VOID) { CallHookChain(HookDefaultsReady, NULL); }
VOID RunHookAfterDiscard(VOID) { CallHookChain(HookAfterDiscard, NULL); }
VOID RunHookValueChanged(VOID) { CallHookChain(HookValueChanged, NULL); }
VOID RunHookBootPopup(VOID) { CallHookChain(HookBootPopup, ShowTextBootPopup); }
VOID RunHookBootMenu(VOID) { CallHookChain(HookBootMenu, BootChosenThenRest); }

// A null Message becomes argument 0, the value LoadDefaultsDefault takes as no template. Its
// status is dropped on the way, so this hook point cannot report a failure.
VOID RunHookLoadDefaults(VOID *DefaultsCache, VOID *Message) {
  CallHookChainWithArgs(HookLoadDefaults, LoadDefaultsDefault, DefaultsCache, (UINTN)Message);
}

// Without a default, losing the row would mean that neither the CMOS flag nor the SATA setting is
// cleared before a reset.
VOID RunHookBeforeReset(VOID) { CallHookChain(HookBeforeReset, NULL); }

ActionCode MapPointerToAction(PointerPayload *Pointer) {
  return CallHookChainWithPointerIn(&BuiltInHookTable, HookMapPointer, MapPointerToActionDefault, Pointer);
}

VOID RunHookBootOverride(VOID) { CallHookChain(HookBootOverride, NULL); }
VOID RunHookPostScreenReady(VOID) { CallHookChain(HookPostScreenReady, NULL); }
VOID RunHookGuiStart(VOID) { CallHookChain(HookGuiStart, ApplyFormSetPolicy); }
VOID RunHookPostScreenRedrawn(VOID) { CallHookChain(HookPostScreenRedrawn, NULL); }
VOID RunHookReserved24(VOID *Context, UINTN Argument) { CallHookChainWithArgs(HookReserved24, NULL, Context, Argument); }
VOID RunHookTextPostScreen(VOID) { CallHookChain(HookTextPostScreen, NULL); }
VOID RunHookGuiStartLate(VOID) { CallHookChain(HookGuiStartLate, NULL); }
// The row exists with no members (range 73 to 72), so nothing runs. It still has to stay, because
// the consistency check wants a row for this id.
VOID RunHookReserved27(VOID) { CallHookChain(HookReserved27, NULL); }
