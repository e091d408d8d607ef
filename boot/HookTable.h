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
#include "setup_model/HookPoints.h"
#include "setup_model/InputTypes.h"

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

// The hook points, one per id, are declared in setup_model/HookPoints.h (every layer calls
// them) and defined in boot/HookTable.cpp.

#endif  // BOOT_HOOK_TABLE_H
