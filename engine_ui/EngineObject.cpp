/*
 * Gives the engine's objects their common behaviour: creation and destruction through method
 * tables, a stored callback, the base state of controls, and the matching of input. An InputAction
 * is both the source and the record of input: GetAction fills it with ticks or a key, the record
 * is offered to HandleAction of the objects, and the one that matches runs its callback and clears
 * it. Until it is cleared, GetAction keeps answering with the same action. Create must come before
 * Initialize, and SetCallback before a match can reach a callback.
 */
#include "engine_ui/EngineObject.h"

#include "setup_model/HookPoints.h"
#include "engine_ui/BootBoxes.h"
#include "engine_ui/TextScreen.h"
#include "setup_model/HelperLib.h"
#include "setup_model/HiiStrings.h"
#include "setup_model/Ifr.h"

// ---------------------------------------------------------------------------
// Shared slot fillers

EFI_STATUS UnsupportedMethod(VOID) { return EFI_UNSUPPORTED; }
EFI_STATUS NullMethod(VOID) { return EFI_SUCCESS; }

// These typed wrappers exist because a function must be called through a pointer of its own type;
// each one has exactly the parameters of the slot it fills.
EFI_STATUS UnsupportedInitialize(VOID *Object, VOID *Source) {
  (VOID)Object;
  (VOID)Source;
  return UnsupportedMethod();
}
EFI_STATUS NullInitialize(VOID *Object, VOID *Source) {
  (VOID)Object;
  (VOID)Source;
  return NullMethod();
}
EFI_STATUS UnsupportedDraw(VOID *Object) {
  (VOID)Object;
  return UnsupportedMethod();
}
EFI_STATUS NullDraw(VOID *Object) {
  (VOID)Object;
  return NullMethod();
}
EFI_STATUS UnsupportedHandleAction(VOID *Object, InputAction *Action) {
  (VOID)Object;
  (VOID)Action;
  return UnsupportedMethod();
}
EFI_STATUS UnsupportedSetFocus(VOID *Object, UINT8 Focus) {
  (VOID)Object;
  (VOID)Focus;
  return UnsupportedMethod();
}
EFI_STATUS UnsupportedGetHeight(VOID *Object, VOID *FrameLayout, UINT16 *Height) {
  (VOID)Object;
  (VOID)FrameLayout;
  (VOID)Height;
  return UnsupportedMethod();
}

// Allocates Size zero-filled bytes into *Object when it is null. *Allocated tells whether
// this call made the memory.
static EFI_STATUS AllocateObject(VOID **Object, UINTN Size, BOOLEAN *Allocated) {
  *Allocated = FALSE;
  if (Object == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  // Memory that is already there is neither cleared nor checked for size. This lets a derived
  // Create allocate its larger record once and pass it down to the base Create.
  if (*Object != NULL) {
    return EFI_SUCCESS;
  }
  *Object = PoolAllocZeroed(Size);
  if (*Object == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  *Allocated = TRUE;
  return EFI_SUCCESS;
}

// Size must cover the whole derived record, since the base Create finds *Object set and allocates
// nothing more.
EFI_STATUS CreateDerivedObject(VOID **Object, UINTN Size, const EngineObjectMethods *BaseMethods,
                               EngineObjectMethods *Methods) {
  BOOLEAN Allocated;
  EFI_STATUS Status = AllocateObject(Object, Size, &Allocated);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = BaseMethods->Create(Object);
  if (EFI_ERROR(Status)) {
    // Memory the caller brought stays with the caller on failure; only a block allocated by this
    // call is freed.
    if (Allocated) {
      FreeAndNull(Object);
    }
    return Status;
  }
  ((EngineObject *)*Object)->Methods = Methods;
  return EFI_SUCCESS;
}

// ---------------------------------------------------------------------------
// EngineObject

EngineObjectMethods EngineObjectTable = {
    EngineObjectCreate, EngineObjectDestroy, NullInitialize, NullDraw, UnsupportedHandleAction,
    EngineObjectSetCallback,
};

EFI_STATUS EngineObjectCreate(VOID **Object) {
  BOOLEAN Allocated;
  EFI_STATUS Status = AllocateObject(Object, sizeof(EngineObject), &Allocated);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  ((EngineObject *)*Object)->Methods = &EngineObjectTable;
  return EFI_SUCCESS;
}

// Without FreeObject nothing happens here, which lets a derived Destroy run this step first and
// free the block itself.
EFI_STATUS EngineObjectDestroy(VOID *Object, BOOLEAN FreeObject) {
  if (Object != NULL && FreeObject) {
    FreeAndNull(&Object);
  }
  return EFI_SUCCESS;
}

EFI_STATUS EngineObjectSetCallback(VOID *Object, VOID *Container, ControlCallbackFn Callback, VOID *Data) {
  EngineObject *Self = (EngineObject *)Object;
  if (Self == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  // Container and Data are kept as plain pointers, so both must stay valid for as long as the
  // callback can run. A null Callback is accepted and means that nothing is called.
  Self->CallbackContainer = Container;
  Self->Callback = Callback;
  Self->CallbackData = (ControlCallbackData *)Data;
  return EFI_SUCCESS;
}

// Forwarder of the derived tables: the root's SetCallback as it is at call time.
static EFI_STATUS ForwardSetCallback(VOID *Object, VOID *Container, ControlCallbackFn Callback, VOID *Data) {
  return EngineObjectTable.SetCallback(Object, Container, Callback, Data);
}

// Destroy of the classes that own nothing beyond their memory (the control base, the hot
// keys and hot zones): the root's Destroy, then the memory when asked.
static EFI_STATUS DestroyRootPartOnly(VOID *Object, BOOLEAN FreeObject) {
  if (Object == NULL) {
    return EFI_SUCCESS;
  }
  // The flag is FALSE so that the block survives the root's Destroy and is freed just once, below.
  EngineObjectTable.Destroy(Object, FALSE);
  if (FreeObject) {
    FreeAndNull(&Object);
  }
  return EFI_SUCCESS;
}

// ---------------------------------------------------------------------------
// ControlBase

ControlMethods ControlBaseTable = {
    {ControlBaseCreate, ControlBaseDestroy, ControlBaseInitialize, NullDraw, UnsupportedHandleAction,
     ForwardSetCallback},
    UnsupportedSetFocus,
    ControlBaseSetPosition,
    ControlBaseSetDimensions,
    ControlBaseSetAttributes,
    UnsupportedGetHeight,
};

EFI_STATUS ControlBaseCreate(VOID **Object) {
  BOOLEAN Allocated;
  EFI_STATUS Status = AllocateObject(Object, sizeof(ControlBase), &Allocated);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Going through the table slot lets a replaced root Create take effect here too. It points
  // Methods at the root table, so the control table has to be installed after it.
  Status = EngineObjectTable.Create(Object);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  ((EngineObject *)*Object)->Methods = &ControlBaseTable.Base;
  return EFI_SUCCESS;
}

EFI_STATUS ControlBaseDestroy(VOID *Object, BOOLEAN FreeObject) { return DestroyRootPartOnly(Object, FreeObject); }

EFI_STATUS ControlBaseInitialize(VOID *Object, VOID *Header) {
  ControlBase *Self = (ControlBase *)Object;
  if (Self == NULL || Header == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  // The root slot starts as NullInitialize, which accepts everything; an error can come only from
  // a replacement.
  EFI_STATUS Status = EngineObjectTable.Initialize(Object, Header);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  const ControlHeader *Source = (const ControlHeader *)Header;
  // Both tests read the incoming header before anything is copied, so a rejected header changes
  // nothing in the control.
  if (Source->Opcode == 0 || (Source->Flags & CONTROL_FLAG_PARSED) == 0) {
    return EFI_UNSUPPORTED;
  }
  // Only the header is replaced; position, size, colours and focus stay. Opcode is copied as an
  // address, so the opcode bytes must outlive the control's use of them.
  CopyBytes(&Self->Header, Source, sizeof(ControlHeader));
  return EFI_SUCCESS;
}

EFI_STATUS ControlBaseSetPosition(VOID *Object, UINT16 Column, UINT16 Row) {
  ControlBase *Self = (ControlBase *)Object;
  if (Self == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  Self->Column = Column;
  Self->Row = Row;
  return EFI_SUCCESS;
}

EFI_STATUS ControlBaseSetDimensions(VOID *Object, UINT16 Width, UINT16 Height) {
  ControlBase *Self = (ControlBase *)Object;
  if (Self == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  Self->Width = Width;
  Self->Height = Height;
  return EFI_SUCCESS;
}

EFI_STATUS ControlBaseSetAttributes(VOID *Object, UINT8 Foreground, UINT8 Background) {
  ControlBase *Self = (ControlBase *)Object;
  if (Self == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  // Zero means "keep", so (0x0F, 0) changes the foreground alone, and black, whose value is 0,
  // cannot be chosen through this method.
  if (Foreground != 0) {
    Self->Foreground = Foreground;
  }
  if (Background != 0) {
    Self->Background = Background;
  }
  return EFI_SUCCESS;
}

EFI_STATUS SetFocusFlag(VOID *Object, UINT8 Focus) {
  ControlBase *Self = (ControlBase *)Object;
  if (Self == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  Self->Focused = Focus;
  return EFI_SUCCESS;
}

// ---------------------------------------------------------------------------
// Hot keys and hot zones

EngineObjectMethods HotKeyObjectTable = {
    HotKeyObjectCreate, DestroyRootPartOnly, HotKeyObjectInitialize, NullDraw, HotKeyObjectHandleAction,
    ForwardSetCallback,
};

EngineObjectMethods HotZoneObjectTable = {
    HotZoneObjectCreate, DestroyRootPartOnly, HotZoneObjectInitialize, NullDraw, HotZoneObjectHandleAction,
    ForwardSetCallback,
};

// Create of the two input classes: a failed base Create frees what this call allocated
// and clears the pointer.
static EFI_STATUS CreateInputObject(VOID **Object, UINTN Size, EngineObjectMethods *Table) {
  BOOLEAN Allocated;
  EFI_STATUS Status = AllocateObject(Object, Size, &Allocated);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // The root's Create installs its own table, so Table is stored only after it has succeeded.
  Status = EngineObjectTable.Create(Object);
  if (EFI_ERROR(Status)) {
    if (Allocated) {
      FreeAndNull(Object);
    }
    return Status;
  }
  ((EngineObject *)*Object)->Methods = Table;
  return EFI_SUCCESS;
}

EFI_STATUS HotKeyObjectCreate(VOID **Object) {
  return CreateInputObject(Object, sizeof(HotKeyObject), &HotKeyObjectTable);
}

EFI_STATUS HotZoneObjectCreate(VOID **Object) {
  return CreateInputObject(Object, sizeof(HotZoneObject), &HotZoneObjectTable);
}

EFI_STATUS HotKeyObjectInitialize(VOID *Object, VOID *Entry) {
  HotKeyObject *Self = (HotKeyObject *)Object;
  const HotKeyEntry *Source = (const HotKeyEntry *)Entry;
  if (Self == NULL || Source == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  // The row's Callback is not taken over: a match calls what SetCallback stored in the object.
  Self->Key = Source->Key;
  Self->Flag = Source->Flag;
  return EFI_SUCCESS;
}

// Calls the object's callback (when set) and clears the action: the action is consumed.
static EFI_STATUS ConsumeWithCallback(EngineObject *Self, InputAction *Action) {
  // The action is cleared after the callback returns, so a GetAction on the same source from
  // inside the callback still answers with this action. Self is not used after the call, but
  // Action is and must still exist. A match without a callback consumes the action all the same.
  if (Self->Callback != NULL) {
    Self->Callback(Self->CallbackContainer, Self, Self->CallbackData);
  }
  Action->Methods->ClearAction(Action);
  return EFI_SUCCESS;
}

EFI_STATUS HotKeyObjectHandleAction(VOID *Object, InputAction *Action) {
  HotKeyObject *Self = (HotKeyObject *)Object;
  // A null argument gets the same answer as a foreign action, so the caller simply goes on to the
  // next object.
  if (Self == NULL || Action == NULL || Action->Kind != InputKindKey) {
    return EFI_UNSUPPORTED;
  }
  const KeyStroke *Key = &Action->Payload.Key;
  // Scan code and character must be equal, while the shift state is left to the looser test of
  // MatchKeyShiftState.
  if (Key->ScanCode != Self->Key.ScanCode || Key->UnicodeChar != Self->Key.UnicodeChar ||
      !MatchKeyShiftState(Key->ShiftState, Self->Key.ShiftState)) {
    return EFI_UNSUPPORTED;
  }
  return ConsumeWithCallback(&Self->Object, Action);
}

EFI_STATUS HotZoneObjectInitialize(VOID *Object, VOID *Entry) {
  HotZoneObject *Self = (HotZoneObject *)Object;
  const HotZoneEntry *Source = (const HotZoneEntry *)Entry;
  if (Self == NULL || Source == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  Self->Left = Source->Left;
  Self->Top = Source->Top;
  Self->Right = Source->Right;
  Self->Bottom = Source->Bottom;
  Self->Flag = Source->Flag;
  return EFI_SUCCESS;
}

EFI_STATUS HotZoneObjectHandleAction(VOID *Object, InputAction *Action) {
  HotZoneObject *Self = (HotZoneObject *)Object;
  if (Self == NULL || Action == NULL || Action->Kind != InputKindPointer) {
    return EFI_UNSUPPORTED;
  }
  // A modal page of a running text application would keep its zones closed; this system
  // runs no text application (CurrentApplication stays null), so no page is modal.
  const PointerPayload *Pointer = &Action->Payload.Pointer;
  // A zone with Left 10 and Right 12 takes columns 10, 11 and 12. One still zero-filled covers
  // just the cell at column 0, row 0.
  if (Pointer->Column < Self->Left || Pointer->Column > Self->Right || Pointer->Row < Self->Top ||
      Pointer->Row > Self->Bottom) {
    return EFI_UNSUPPORTED;
  }
  return ConsumeWithCallback(&Self->Object, Action);
}

// ---------------------------------------------------------------------------
// InputAction

InputActionMethods InputActionTable = {
    InputActionCreate,
    InputActionDestroy,
    InputActionGetAction,
    InputActionClearAction,
};

// The tick timer's notify (TPL_CALLBACK): one more pending tick.
static VOID EFIAPI CountTimerTick(EFI_EVENT Event, VOID *Context) {
  (VOID)Event;
  InputAction *Source = (InputAction *)Context;
  if (Source != NULL) {
    // The notify only counts; the work a tick causes waits until GetAction turns the count into an
    // action.
    Source->PendingTicks = Source->PendingTicks + 1;
  }
}

// Only Methods and TickTimer are set here. Fresh memory starts with Kind none and no ticks, while
// a reused block keeps its Kind, payload and count.
EFI_STATUS InputActionCreate(InputAction **Source) {
  BOOLEAN Allocated;
  EFI_STATUS Status = AllocateObject((VOID **)Source, sizeof(InputAction), &Allocated);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  InputAction *Self = *Source;
  Self->Methods = &InputActionTable;
  // The timer holds Self as its context, so the record must not move or be freed while the timer
  // runs.
  Status = CreateTimerEvent(&Self->TickTimer, CountTimerTick, Self, TimerPeriodic, INPUT_TICK_PERIOD, TPL_CALLBACK);
  if (EFI_ERROR(Status)) {
    // A reused block survives this failure, so it must not keep a stale event handle for a later
    // Destroy to close.
    Self->TickTimer = NULL;
    if (Allocated) {
      FreeAndNull((VOID **)Source);
    }
    return Status;
  }
  return EFI_SUCCESS;
}

EFI_STATUS InputActionDestroy(InputAction *Source, BOOLEAN FreeObject) {
  if (Source == NULL) {
    return EFI_SUCCESS;
  }
  // The timer goes first: a tick after the free would write PendingTicks into released memory.
  CloseTimerEvent(&Source->TickTimer);
  if (FreeObject) {
    FreeAndNull((VOID **)&Source);
  }
  return EFI_SUCCESS;
}

// Takes the pending tick count and sets it to zero without losing a tick that arrives
// in between: the notify runs at TPL_CALLBACK, so the exchange runs there too.
static UINT32 TakePendingTicks(InputAction *Source) {
  EFI_TPL OldTpl = 0;
  BOOLEAN Raised = FALSE;
  if (gBS != NULL) {
    OldTpl = gBS->RaiseTPL(TPL_CALLBACK);
    Raised = TRUE;
  }
  // At a lower level a tick could fall between these two lines: 3 is read, the notify makes it 4,
  // and storing 0 would drop that tick.
  UINT32 Ticks = Source->PendingTicks;
  Source->PendingTicks = 0;
  // Only a level that was really raised is restored; without boot services the exchange runs as it
  // is.
  if (Raised) {
    gBS->RestoreTPL(OldTpl);
  }
  return Ticks;
}

EFI_STATUS InputActionGetAction(InputAction *Source) {
  if (Source == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  if (Source->Kind != InputKindNone) {
    return EFI_SUCCESS;  // not consumed yet: offered again
  }
  UINT32 Ticks = TakePendingTicks(Source);
  // Ticks go before keys, and all pending ones become one action: five ticks give Ticks = 5, or
  // 0.5 s. A waiting key is left for a later call.
  if (Ticks > 0) {
    SetBytes(&Source->Payload, sizeof(Source->Payload), 0);
    Source->Payload.Ticks = Ticks;
    Source->Kind = InputKindTimer;
    return EFI_SUCCESS;
  }
  KeyStroke Key;
  SetBytes(&Key, sizeof(Key), 0);
  // The key is read into a local, so a failed read leaves the record empty and the next call tries
  // again.
  EFI_STATUS Status = ReadKeyWithTimeout(&Key);
  if (EFI_ERROR(Status)) {
    return EFI_UNSUPPORTED;
  }
  Source->Payload.Key = Key;
  Source->Kind = InputKindKey;
  return Status;
}

EFI_STATUS InputActionClearAction(InputAction *Source) {
  if (Source == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  // PendingTicks is left alone, so ticks that arrived while the action was handled are reported by
  // the next GetAction.
  Source->Kind = InputKindNone;
  SetBytes(&Source->Payload, sizeof(Source->Payload), 0);
  return EFI_SUCCESS;
}

const UINT8 *OpcodeOfKind(UINT64 Address, UINT8 Opcode, UINT8 MinimumLength) {
  const UINT8 *Code = (const UINT8 *)(UINTN)Address;
  // The second byte of an IFR opcode holds its length in the low seven bits and the scope flag in
  // bit 7, so 0x8E means 14 bytes. The null test must stay first, as the others read through the
  // pointer.
  if (Code == NULL || Code[0] != Opcode || (Code[1] & 0x7F) < MinimumLength) {
    return NULL;
  }
  return Code;
}

// Op must not be null. *Op stays null on each failure and is set last, so a non-null value means
// the control is fully prepared.
EFI_STATUS InitializeQuestionControl(VOID *Object, VOID *Header, UINT8 Opcode, UINT8 MinimumLength, const UINT8 **Op) {
  *Op = NULL;
  if (Object == NULL || Header == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  // The opcode is checked before the base Initialize runs, so a header of the wrong kind leaves
  // the control untouched.
  const UINT8 *Code = OpcodeOfKind(static_cast<const ControlHeader *>(Header)->Opcode, Opcode, MinimumLength);
  if (Code == NULL) {
    return EFI_UNSUPPORTED;
  }
  EFI_STATUS Status = ControlBaseTable.Base.Initialize(Object, Header);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  ControlBase *Control = static_cast<ControlBase *>(Object);
  // These values stand for any colour that GetEngineColors leaves unwritten.
  UINT8 Foreground = 0x07;
  UINT8 Background = 0x10;
  GetEngineColors(&Foreground, &Background, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL,
                  NULL);
  // The colours are stored directly because SetAttributes would skip a zero.
  Control->Foreground = Foreground;
  Control->Background = Background;
  // This must follow the base Initialize, whose header copy would overwrite HelpId. The field
  // fills bytes 4 and 5, so MinimumLength has to be at least 6.
  Control->Header.HelpId = GetIfrField16(Code, 4);
  *Op = Code;
  return EFI_SUCCESS;
}
