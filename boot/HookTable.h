// The hook table: every place where the firmware build plugs extra behaviour into the
// engine or the boot side is a numbered hook. Code calls the hook point of its hook; the
// table decides which members run, in which order.
//
// Rules of every chain:
// - an id that is not in the table runs the default compiled into the hook point (a null
//   default does nothing);
// - an id that is in the table runs its members in table order, each exactly once, and
//   nothing else (an empty chain runs nothing, not even the default);
// - a member's failure does not stop the chain.
//
// The table is typed: one row per hook {id, kind, hook point name, first member, member
// count} over one member array whose slot 0 is unused, so a member can never be taken
// for an id. The built-in table is constant for the life of the driver.
#ifndef BOOT_HOOK_TABLE_H
#define BOOT_HOOK_TABLE_H

#include "efi/Uefi.h"
#include "engine_ui/EngineTypes.h"

typedef UINT64 HookId;

static constexpr HookId HookEndId                = 0xffff0000ULL;
static constexpr HookId HookPostLogo             = 0xffff0001ULL;
static constexpr HookId HookPostPassword         = 0xffff0002ULL;
static constexpr HookId HookSetupEntry           = 0xffff0003ULL;
static constexpr HookId HookProceedToBoot        = 0xffff0004ULL;
static constexpr HookId HookEngineInit           = 0xffff0005ULL;
static constexpr HookId HookHandshakeStart       = 0xffff0006ULL;
static constexpr HookId HookMapKey               = 0xffff0007ULL;
static constexpr HookId HookPollPostKeys         = 0xffff0008ULL;
static constexpr HookId HookBeforeLegacyBoot     = 0xffff0009ULL;
static constexpr HookId HookAfterLegacyBoot      = 0xffff000aULL;
static constexpr HookId HookBeforeEfiBoot        = 0xffff000bULL;
static constexpr HookId HookAfterEfiBoot         = 0xffff000cULL;
static constexpr HookId HookAfterSave            = 0xffff000dULL;
static constexpr HookId HookAfterLoadDefaults    = 0xffff000eULL;
static constexpr HookId HookPostWaitIdle         = 0xffff000fULL;
static constexpr HookId HookReserved10           = 0xffff0010ULL;
static constexpr HookId HookReserved11           = 0xffff0011ULL;
static constexpr HookId HookReserved12           = 0xffff0012ULL;
static constexpr HookId HookReserved13           = 0xffff0013ULL;
static constexpr HookId HookEncodePassword       = 0xffff0014ULL;
static constexpr HookId HookGetColors            = 0xffff0015ULL;
static constexpr HookId HookInvalidKey           = 0xffff0016ULL;
static constexpr HookId HookAfterRestoreSnapshot = 0xffff0017ULL;
static constexpr HookId HookDefaultsReady        = 0xffff0018ULL;
static constexpr HookId HookAfterDiscard         = 0xffff0019ULL;
static constexpr HookId HookValueChanged         = 0xffff001aULL;
static constexpr HookId HookBootPopup            = 0xffff001bULL;
static constexpr HookId HookBootMenu             = 0xffff001cULL;
static constexpr HookId HookLoadDefaults         = 0xffff001dULL;
static constexpr HookId HookBeforeReset          = 0xffff001eULL;
static constexpr HookId HookMapPointer           = 0xffff001fULL;
static constexpr HookId HookBootOverride         = 0xffff0020ULL;
static constexpr HookId HookPostScreenReady      = 0xffff0021ULL;
static constexpr HookId HookGuiStart             = 0xffff0022ULL;
static constexpr HookId HookPostScreenRedrawn    = 0xffff0023ULL;
static constexpr HookId HookReserved24           = 0xffff0024ULL;
static constexpr HookId HookTextPostScreen       = 0xffff0025ULL;
static constexpr HookId HookGuiStartLate         = 0xffff0026ULL;
static constexpr HookId HookReserved27           = 0xffff0027ULL;

static constexpr HookId HookFirstId = HookPostLogo;
static constexpr HookId HookLastId  = HookReserved27;
static constexpr UINTN  HookIdCount = (UINTN)(HookLastId - HookFirstId + 1);  // 39

// The kind of a hook: what its members receive and return.
enum HookKind : UINT32 {
  HookKindNone = 0,  // the unused member slot 0
  HookKindPlain,     // nothing -> nothing
  HookKindObject,    // one pointer -> 64-bit value; the last member's is returned
  HookKindArgs,      // (context, argument) -> status, not used
  HookKindByte,      // nothing -> byte; the OR of all is returned
  HookKindKey,       // own copy of a KeyStroke -> ActionCode; the last member's is returned
  HookKindColors,    // fifteen byte pointers (each may be null) -> status; the last one is returned
  HookKindPointer,   // pointer payload -> ActionCode; the last member's is returned
};

typedef VOID (*HookPlainFunction)(VOID);
typedef UINT64 (*HookObjectFunction)(VOID *Object);
typedef EFI_STATUS (*HookArgsFunction)(VOID *Context, UINTN Argument);
typedef UINT8 (*HookByteFunction)(VOID);
typedef ActionCode (*HookKeyFunction)(KeyStroke *Key);
typedef EFI_STATUS (*HookColorsFunction)(UINT8 *C1, UINT8 *C2, UINT8 *C3, UINT8 *C4, UINT8 *C5, UINT8 *C6,
                                         UINT8 *C7, UINT8 *C8, UINT8 *C9, UINT8 *C10, UINT8 *C11, UINT8 *C12,
                                         UINT8 *C13, UINT8 *C14, UINT8 *C15);
typedef ActionCode (*HookPointerFunction)(PointerPayload *Pointer);

// One member function of a chain, tagged with its kind.
union HookFunction {
  constexpr HookFunction() : Plain(nullptr) {}
  constexpr HookFunction(HookPlainFunction F) : Plain(F) {}
  constexpr HookFunction(HookObjectFunction F) : Object(F) {}
  constexpr HookFunction(HookArgsFunction F) : Args(F) {}
  constexpr HookFunction(HookByteFunction F) : Byte(F) {}
  constexpr HookFunction(HookKeyFunction F) : Key(F) {}
  constexpr HookFunction(HookColorsFunction F) : Colors(F) {}
  constexpr HookFunction(HookPointerFunction F) : Pointer(F) {}

  HookPlainFunction Plain;
  HookObjectFunction Object;
  HookArgsFunction Args;
  HookByteFunction Byte;
  HookKeyFunction Key;
  HookColorsFunction Colors;
  HookPointerFunction Pointer;
};

struct HookMember {
  constexpr HookMember() : Kind(HookKindNone), Function() {}
  constexpr HookMember(HookPlainFunction F) : Kind(HookKindPlain), Function(F) {}
  constexpr HookMember(HookObjectFunction F) : Kind(HookKindObject), Function(F) {}
  constexpr HookMember(HookArgsFunction F) : Kind(HookKindArgs), Function(F) {}
  constexpr HookMember(HookByteFunction F) : Kind(HookKindByte), Function(F) {}
  constexpr HookMember(HookKeyFunction F) : Kind(HookKindKey), Function(F) {}
  constexpr HookMember(HookColorsFunction F) : Kind(HookKindColors), Function(F) {}
  constexpr HookMember(HookPointerFunction F) : Kind(HookKindPointer), Function(F) {}

  HookKind Kind;
  HookFunction Function;
};

// One hook: its members are Members[FirstMember] to Members[FirstMember + MemberCount - 1].
struct HookTableRow {
  HookId Id;
  HookKind Kind;
  const CHAR16 *HookPoint;  // the name of the hook point that serves this id
  UINT32 FirstMember;       // at least 1 (slot 0 of the member array is unused)
  UINT32 MemberCount;
};

struct HookTable {
  const HookTableRow *Rows;
  UINTN RowCount;
  const HookMember *Members;
  UINTN MemberCount;  // slot 0 included
};

// The built-in table of this system.
const HookTable *GetHookTable(VOID);

// ---------------------------------------------------------------------------
// Chains over the built-in table.

// 0 when the id is absent; otherwise the index of the first member, which is also stored
// in *First, and the index of the last member in *Last (Last = First - 1 for an empty
// chain). First and Last may be null.
UINTN FindHookChain(HookId Id, UINTN *First, UINTN *Last);

VOID CallHookChain(HookId Id, HookPlainFunction Default);
// The last member's result (0 for an empty chain), or Default(Object) when the id is absent
// (0 without a default).
UINT64 CallHookChainWithObject(HookId Id, HookObjectFunction Default, VOID *Object);
VOID CallHookChainWithArgs(HookId Id, HookArgsFunction Default, VOID *Context, UINTN Argument);

// The same over a given table (the hook points use the built-in one). A member whose
// kind differs from the call's is not called.
UINTN FindHookChainIn(const HookTable *Table, HookId Id, UINTN *First, UINTN *Last);
VOID CallHookChainIn(const HookTable *Table, HookId Id, HookPlainFunction Default);
UINT64 CallHookChainWithObjectIn(const HookTable *Table, HookId Id, HookObjectFunction Default, VOID *Object);
VOID CallHookChainWithArgsIn(const HookTable *Table, HookId Id, HookArgsFunction Default, VOID *Context,
                             UINTN Argument);
// Byte kind: the OR of the members' bytes (0 for an empty chain), or the default's byte.
UINT8 CallHookChainWithByteIn(const HookTable *Table, HookId Id, HookByteFunction Default);
// Key kind: the key record is copied once; every member (or the default) gets a fresh copy
// of that copy, so no member sees another's changes. The last member's action (0 for an
// empty chain or a null key).
ActionCode CallHookChainWithKeyIn(const HookTable *Table, HookId Id, HookKeyFunction Default,
                                  const KeyStroke *Key);
// Colours kind: the last member's status (EFI_SUCCESS for an empty chain).
EFI_STATUS CallHookChainWithColorsIn(const HookTable *Table, HookId Id, HookColorsFunction Default,
                                     UINT8 *Colors[15]);
// Pointer kind: the last member's action (0 for an empty chain).
ActionCode CallHookChainWithPointerIn(const HookTable *Table, HookId Id, HookPointerFunction Default,
                                      PointerPayload *Pointer);

// ---------------------------------------------------------------------------
// Hook points, one per id; each runs its chain of the built-in table with its default.

VOID RunHookPostLogo(VOID);                        // default DrawPostLogos
UINT8 RunPostPasswordHook(VOID);                   // true: restore the saved screen; default CheckPowerOnPassword
VOID RunHookSetupEntry(VOID);                      // default CheckSetupPassword
VOID RunHookProceedToBoot(VOID);
VOID RunHookEngineInit(VOID);                      // default ResetPostScreenState
VOID RunHookHandshakeStart(VOID);
ActionCode MapKeyToAction(const KeyStroke *Key);  // default MapKeyToActionDefault
// Also the notify function of the post-key timers: (Event, notify context) arrive as
// (Context, Argument).
VOID EFIAPI RunPollPostKeysHook(VOID *Context, VOID *Argument);  // default PollPostKeys
VOID RunHookBeforeLegacyBoot(VOID);
VOID RunHookAfterLegacyBoot(VOID);
VOID RunHookBeforeEfiBoot(VOID);                   // default CancelPostKeyEvent
VOID RunHookAfterEfiBoot(VOID);
VOID RunHookAfterSave(VOID);
VOID RunHookAfterLoadDefaults(VOID);
VOID RunHookPostWaitIdle(VOID);
UINT64 RunHookReserved10(VOID *Object);
UINT64 RunHookReserved11(VOID *Object);
UINT64 RunHookReserved12(VOID *Object);
UINT64 RunHookReserved13(VOID *Object);
VOID RunHookEncodePassword(CHAR16 *Password, UINTN ByteLength);  // default EncodePasswordDefault
EFI_STATUS GetEngineColors(UINT8 *C1, UINT8 *C2, UINT8 *C3, UINT8 *C4, UINT8 *C5, UINT8 *C6, UINT8 *C7,
                           UINT8 *C8, UINT8 *C9, UINT8 *C10, UINT8 *C11, UINT8 *C12, UINT8 *C13, UINT8 *C14,
                           UINT8 *C15);            // default GetEngineColorsDefault
VOID RunHookInvalidKey(VOID);
VOID RunHookAfterRestoreSnapshot(VOID);
VOID RunHookDefaultsReady(VOID);
VOID RunHookAfterDiscard(VOID);
VOID RunHookValueChanged(VOID);
VOID RunHookBootPopup(VOID);                       // default ShowTextBootPopup
VOID RunHookBootMenu(VOID);                        // default BootChosenThenRest
VOID RunHookLoadDefaults(VOID *DefaultsCache, VOID *Message);  // default LoadDefaultsDefault
VOID RunHookBeforeReset(VOID);
ActionCode MapPointerToAction(PointerPayload *Pointer);  // default MapPointerToActionDefault
VOID RunHookBootOverride(VOID);
VOID RunHookPostScreenReady(VOID);
VOID RunHookGuiStart(VOID);                        // default ApplyFormSetPolicy
VOID RunHookPostScreenRedrawn(VOID);
VOID RunHookReserved24(VOID *Context, UINTN Argument);
VOID RunHookTextPostScreen(VOID);
VOID RunHookGuiStartLate(VOID);
VOID RunHookReserved27(VOID);

#endif  // BOOT_HOOK_TABLE_H
