// The engine's object model: records driven through writable tables of function pointers.
//
// Convention for every engine class:
// - An object's first member points at its class's method table; a derived record begins
//   with its base's record, and a derived table begins with its base's table layout.
// - Create(&Object): when *Object is null a zero-filled object of the class's full size is
//   allocated from pool and stored there (EFI_OUT_OF_RESOURCES, *Object left null, when that
//   fails); otherwise the memory is reused as it is. Create then runs the base class's Create
//   through the base table's Create slot and, on success, installs its own table.
// - Destroy(Object, FreeObject) releases what the object owns, runs the base Destroy with the
//   flag clear, and frees the memory only when the flag is set. Destroy of null succeeds.
//   The caller's pointer is not cleared.
// - An inherited operation a class does not change is a forwarder that calls the base table's
//   slot at call time, so a replacement made in a base table reaches every derived class.
// - HandleAction answers EFI_UNSUPPORTED when it did not consume the action; the caller then
//   offers it to the next object. Unimplemented slots hold UnsupportedMethod or NullMethod.
#ifndef ENGINE_UI_ENGINE_OBJECT_H
#define ENGINE_UI_ENGINE_OBJECT_H

#include "efi/Uefi.h"
#include "setup_model/InputTypes.h"
#include "setup_model/SetupData.h"

struct InputAction;

// Called as Callback(container, object, callback data); nobody reads a result.
typedef VOID (*ControlCallbackFn)(VOID *Container, VOID *Object, VOID *Data);

// ---------------------------------------------------------------------------
// Method tables. Object arguments are untyped so that one slot type serves every class;
// each implementation casts to its own record.

typedef EFI_STATUS (*EngineCreateFn)(VOID **Object);
typedef EFI_STATUS (*EngineDestroyFn)(VOID *Object, BOOLEAN FreeObject);
typedef EFI_STATUS (*EngineInitializeFn)(VOID *Object, VOID *Source);
typedef EFI_STATUS (*EngineDrawFn)(VOID *Object);
typedef EFI_STATUS (*EngineHandleActionFn)(VOID *Object, InputAction *Action);
typedef EFI_STATUS (*EngineSetCallbackFn)(VOID *Object, VOID *Container, ControlCallbackFn Callback, VOID *Data);
typedef EFI_STATUS (*EngineSetFocusFn)(VOID *Object, UINT8 Focus);
typedef EFI_STATUS (*EngineAddItemFn)(VOID *Object, VOID *Item);  // AddPage / AddControl slot
typedef EFI_STATUS (*EngineSetPositionFn)(VOID *Object, UINT16 Column, UINT16 Row);
typedef EFI_STATUS (*EngineSetDimensionsFn)(VOID *Object, UINT16 Width, UINT16 Height);
typedef EFI_STATUS (*EngineSetAttributesFn)(VOID *Object, UINT8 Foreground, UINT8 Background);
typedef EFI_STATUS (*EngineGetHeightFn)(VOID *Object, VOID *FrameLayout, UINT16 *Height);

// The root table: the first six entries of every table.
struct EngineObjectMethods {
  EngineCreateFn Create;
  EngineDestroyFn Destroy;
  EngineInitializeFn Initialize;
  EngineDrawFn Draw;
  EngineHandleActionFn HandleAction;
  EngineSetCallbackFn SetCallback;
};

// The table of controls and popups (and of the classes built on them); class-specific
// operations (MessageBox::SetType, ListPopup::InitializeFromMenu, ...) follow GetHeight in a
// derived table that begins with this one.
struct ControlMethods {
  EngineObjectMethods Base;
  EngineSetFocusFn SetFocus;
  EngineSetPositionFn SetPosition;
  EngineSetDimensionsFn SetDimensions;
  EngineSetAttributesFn SetAttributes;
  EngineGetHeightFn GetHeight;
};

// The Create of a derived class: allocates Size zero-filled bytes when *Object is null, runs
// the base class's Create as its table holds it at the moment of the call, then points the
// object at Methods. An object it allocated is freed again when the base Create fails.
EFI_STATUS CreateDerivedObject(VOID **Object, UINTN Size, const EngineObjectMethods *BaseMethods,
                               EngineObjectMethods *Methods);

// Shared slot fillers.
EFI_STATUS UnsupportedMethod(VOID);  // EFI_UNSUPPORTED
EFI_STATUS NullMethod(VOID);         // EFI_SUCCESS
// The same with the slot types the tables need.
EFI_STATUS UnsupportedInitialize(VOID *Object, VOID *Source);
EFI_STATUS NullInitialize(VOID *Object, VOID *Source);
EFI_STATUS UnsupportedDraw(VOID *Object);
EFI_STATUS NullDraw(VOID *Object);
EFI_STATUS UnsupportedHandleAction(VOID *Object, InputAction *Action);
EFI_STATUS UnsupportedSetFocus(VOID *Object, UINT8 Focus);
EFI_STATUS UnsupportedGetHeight(VOID *Object, VOID *FrameLayout, UINT16 *Height);

// ---------------------------------------------------------------------------
// Records

// The record a callback receives; the object fills it before the call.
enum : UINT32 {
  CallbackKindPageLink = 1,       // Page: destination page (size 12)
  CallbackKindValueChange = 2,    // Value fields (size 32)
  CallbackKindMessageBox = 3,     // Selection (size 16)
  CallbackKindPasswordChange = 7, // Value fields, the value being the new password text (size 40)
  CallbackKindPageSelect = 8,     // Page: page to select (size 12)
};

struct ControlCallbackData {
  UINT32 Kind;
  UINT32 Size;
  union {
    UINT32 Page;  // kinds 1 and 8
    struct {
      UINT32 VariableIndex;
      UINT32 Offset;  // varstore offset
      UINT32 Width;   // value width in bytes
      UINT64 Value;   // address of the new value (UCS-2 text for string and password edits)
    } Value;          // kinds 2 and 7
    UINT8 Selection;  // kind 3: the selected button
  };
  UINT64 Extra;       // the further 8 bytes of kind 7
};
static_assert(sizeof(ControlCallbackData) == 40, "ControlCallbackData holds the largest kind");
static_assert(__builtin_offsetof(ControlCallbackData, Value.Value) == 24, "ControlCallbackData layout");
// Sizes of the kinds, for the Size field.
#define CALLBACK_SIZE_PAGE_LINK 12
#define CALLBACK_SIZE_VALUE_CHANGE 32
#define CALLBACK_SIZE_MESSAGE_BOX 16
#define CALLBACK_SIZE_PASSWORD_CHANGE 40
#define CALLBACK_SIZE_PAGE_SELECT 12

// The 64-byte header of a SetupControl record, as a control keeps its copy (the same fields
// as SetupControl without the defaults that follow it there).
struct ControlHeader {
  UINT64 HiiHandle;
  UINT32 VariableIndex;
  UINT16 QuestionId;
  UINT16 DeviceStringId;
  UINT8 ExtraDefaultCount;
  UINT8 Reserved11;
  UINT16 TargetQuestionId;
  UINT16 Type;             // ControlType
  UINT16 Page;
  UINT16 DestinationPage;
  UINT16 Reserved1A;
  UINT32 Flags;            // ControlFlags; bit 0 required by ControlBase::Initialize
  UINT16 HelpId;
  UINT16 Reserved22;
  UINT16 SequenceKey;
  UINT16 Reserved26;
  UINT64 Opcode;           // IFR opcode address (popups: a pseudo opcode or a MessageTemplate)
  UINT64 ConditionScope;
  UINT16 DefaultWidth;
  UINT16 DefaultWidth2;
  UINT16 PromptId;
  UINT16 Reserved3E;
};
static_assert(sizeof(ControlHeader) == sizeof(SetupControl), "a control keeps the whole header");
static_assert(__builtin_offsetof(ControlHeader, Flags) == __builtin_offsetof(SetupControl, Flags), "header layout");
static_assert(__builtin_offsetof(ControlHeader, Opcode) == __builtin_offsetof(SetupControl, Opcode), "header layout");
static_assert(__builtin_offsetof(ControlHeader, PromptId) == __builtin_offsetof(SetupControl, PromptId),
              "header layout");

// Root of every engine object.
struct EngineObject {
  EngineObjectMethods *Methods;
  ControlCallbackFn Callback;
  VOID *CallbackContainer;            // passed back as the callback's first argument
  ControlCallbackData *CallbackData;  // filled by the object before it calls the callback
};

// Base of every control and popup.
struct ControlBase {
  EngineObject Object;
  ControlHeader Header;  // copy of the control's 64-byte header (popups: a made-up one)
  UINT16 Column;        // top-left cell
  UINT16 Row;
  UINT16 Width;         // cells
  UINT16 Height;
  UINT8 Foreground;     // EFI attribute nibbles, ORed together when drawn
  UINT8 Background;
  UINT8 Focused;
  UINT8 State;          // per class: text modified (PopupEdit), current field (entry fields)
  UINT32 FrameType;     // frame type of the holding frame (2 = item help)
};

// One row of a hot-key table.
struct HotKeyEntry {
  KeyBinding Key;
  ControlCallbackFn Callback;
  UINT64 Flag;
};

// One row of a hot-zone table (screen cells, inclusive).
struct HotZoneEntry {
  UINT32 Left;
  UINT32 Top;
  UINT32 Right;
  UINT32 Bottom;
  ControlCallbackFn Callback;
  UINT64 Flag;
};

struct HotKeyObject {
  EngineObject Object;
  KeyBinding Key;
  UINT64 Flag;
};

struct HotZoneObject {
  EngineObject Object;
  UINT32 Left;
  UINT32 Top;
  UINT32 Right;
  UINT32 Bottom;
  UINT64 Flag;
};

// ---------------------------------------------------------------------------
// Input actions

enum : UINT16 {
  InputKindNone = 0,
  InputKindKey = 1,
  InputKindTimer = 2,
  InputKindPointer = 3,
};

// 0.1 s in 100 ns units: the period of the tick timer.
#define INPUT_TICK_PERIOD 1000000ULL

typedef EFI_STATUS (*InputActionCreateFn)(InputAction **Source);
typedef EFI_STATUS (*InputActionDestroyFn)(InputAction *Source, BOOLEAN FreeObject);
typedef EFI_STATUS (*InputActionGetFn)(InputAction *Source);
typedef EFI_STATUS (*InputActionClearFn)(InputAction *Source);

struct InputActionMethods {
  InputActionCreateFn Create;
  InputActionDestroyFn Destroy;
  InputActionGetFn GetAction;    // fills the record; EFI_UNSUPPORTED when there is nothing
  InputActionClearFn ClearAction;  // zeroes the kind and the payload
};

#pragma pack(push, 1)
union InputActionPayload {
  KeyStroke Key;            // kind 1
  UINT32 Ticks;             // kind 2: elapsed ticks of 0.1 s
  PointerPayload Pointer;   // kind 3
  UINT8 Bytes[20];
};
#pragma pack(pop)
static_assert(sizeof(InputActionPayload) == 20, "the action payload is 20 bytes");

// The action source and the action record passed to every HandleAction.
struct InputAction {
  InputActionMethods *Methods;
  UINT16 Kind;                 // InputKind*
  UINT16 Reserved;             // keeps the payload's 32-bit fields aligned
  InputActionPayload Payload;
  volatile UINT32 PendingTicks;  // incremented by the tick notify
  EFI_EVENT TickTimer;
};

// ---------------------------------------------------------------------------
// Classes. The tables are writable: later parts may replace entries at run time.

extern EngineObjectMethods EngineObjectTable;
extern ControlMethods ControlBaseTable;
extern EngineObjectMethods HotKeyObjectTable;
extern EngineObjectMethods HotZoneObjectTable;
extern InputActionMethods InputActionTable;

// EngineObject: root Create/Destroy/SetCallback (SetCallback stores the three values).
EFI_STATUS EngineObjectCreate(VOID **Object);
EFI_STATUS EngineObjectDestroy(VOID *Object, BOOLEAN FreeObject);
EFI_STATUS EngineObjectSetCallback(VOID *Object, VOID *Container, ControlCallbackFn Callback, VOID *Data);

// ControlBase. Initialize(control, SetupControl header): the header must carry an IFR
// opcode and ControlFlags bit 0, else EFI_UNSUPPORTED with the old header kept.
// SetAttributes: a zero argument leaves that colour as it is.
EFI_STATUS ControlBaseCreate(VOID **Object);
EFI_STATUS ControlBaseDestroy(VOID *Object, BOOLEAN FreeObject);
EFI_STATUS ControlBaseInitialize(VOID *Object, VOID *Header);
EFI_STATUS ControlBaseSetPosition(VOID *Object, UINT16 Column, UINT16 Row);
EFI_STATUS ControlBaseSetDimensions(VOID *Object, UINT16 Width, UINT16 Height);
EFI_STATUS ControlBaseSetAttributes(VOID *Object, UINT8 Foreground, UINT8 Background);
// The IFR opcode at Address when it is Opcode and at least MinimumLength bytes long, else null
// (also for a zero address).
const UINT8 *OpcodeOfKind(UINT64 Address, UINT8 Opcode, UINT8 MinimumLength);
// The start of a question control's Initialize: the header's opcode must be Opcode and at
// least MinimumLength bytes long (else EFI_UNSUPPORTED), then ControlBase's Initialize, the
// engine's text colours and the opcode's help string id. *Op gets the opcode.
EFI_STATUS InitializeQuestionControl(VOID *Object, VOID *Header, UINT8 Opcode, UINT8 MinimumLength, const UINT8 **Op);
// The popups' SetFocus: stores the flag.
EFI_STATUS SetFocusFlag(VOID *Object, UINT8 Focus);

// HotKeyObject: Initialize(object, HotKeyEntry*); HandleAction consumes a key action whose
// scan code and character equal the binding's and whose shift state matches it
// (MatchKeyShiftState), calls the callback, clears the action.
EFI_STATUS HotKeyObjectCreate(VOID **Object);
EFI_STATUS HotKeyObjectInitialize(VOID *Object, VOID *Entry);
EFI_STATUS HotKeyObjectHandleAction(VOID *Object, InputAction *Action);

// HotZoneObject: Initialize(object, HotZoneEntry*); HandleAction consumes a pointer action
// inside the zone (bounds inclusive) unless the running application's page is modal.
EFI_STATUS HotZoneObjectCreate(VOID **Object);
EFI_STATUS HotZoneObjectInitialize(VOID *Object, VOID *Entry);
EFI_STATUS HotZoneObjectHandleAction(VOID *Object, InputAction *Action);

// InputAction. Create also starts the periodic 0.1 s tick timer (notify at TPL_CALLBACK);
// Destroy closes it. GetAction: an action still held is returned again; else pending ticks
// become one timer action; else one key read with ReadKeyWithTimeout becomes a key action.
EFI_STATUS InputActionCreate(InputAction **Source);
EFI_STATUS InputActionDestroy(InputAction *Source, BOOLEAN FreeObject);
EFI_STATUS InputActionGetAction(InputAction *Source);
EFI_STATUS InputActionClearAction(InputAction *Source);

// Calls through the object's own table.
inline EFI_STATUS CallDestroy(VOID *Object, BOOLEAN FreeObject) {
  return Object == NULL ? EFI_SUCCESS : (*(EngineObjectMethods **)Object)->Destroy(Object, FreeObject);
}
inline EFI_STATUS CallHandleAction(VOID *Object, InputAction *Action) {
  return (*(EngineObjectMethods **)Object)->HandleAction(Object, Action);
}
inline EFI_STATUS CallDraw(VOID *Object) { return (*(EngineObjectMethods **)Object)->Draw(Object); }

#endif  // ENGINE_UI_ENGINE_OBJECT_H
