// Exit actions: discard, load defaults, save.
#include "setup_model/Commit.h"

#include "setup_model/HookPoints.h"
#include "setup_model/LoadOptions.h"
#include "efi/Guids.h"
#include "efi/Protocol/DevicePath.h"
#include "setup_model/MessageBoxes.h"
#include "setup_model/Callback.h"
#include "setup_model/Condition.h"
#include "setup_model/Defaults.h"
#include "setup_model/HelperLib.h"
#include "setup_model/Ifr.h"
#include "setup_model/SetupData.h"
#include "setup_model/QuestionValue.h"

#define COMMIT_LOAD_OPTION_ACTIVE 0x00000001U
#define COMMIT_LOAD_OPTION_HIDDEN 0x00000008U
#define COMMIT_ORDER_ATTRIBUTES   (EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS)
#define COMMIT_DISABLED_ATTRIBUTES (EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS)

EFI_GUID gAfterDiscardGroupGuid = {0xAD138458, 0xC1BF, 0x4D2A, {0xA8, 0x06, 0x6D, 0xFD, 0xA0, 0x04, 0x02, 0x4F}};
EFI_GUID gAfterLoadDefaultsGroupGuid = {0x855FBEB3, 0x0535, 0x4A69, {0x9B, 0x6C, 0x2A, 0x90, 0xE5, 0x73, 0x97, 0x07}};
EFI_GUID gBeforeSaveGroupGuid = {0xF7AE935C, 0xE0CF, 0x42C6, {0xA6, 0x34, 0xE9, 0x2D, 0x73, 0xAE, 0xB1, 0x07}};
EFI_GUID gAfterSaveGroupGuid = {0xD84BEFF0, 0x159A, 0x4B60, {0x9A, 0xB9, 0xAC, 0x5C, 0x47, 0x4B, 0xD3, 0xB1}};
EFI_GUID gBootOrdersChangedGroupGuid = {0x1B6BC809, 0xC986, 0x4937, {0x93, 0x4F, 0x1E, 0xA5, 0x86, 0x22, 0xFE, 0x50}};

BootOption *SelectedLegacyGroup = NULL;

// The first failure of the last save.
struct CommitState {
  UINTN FailedIndex;
  EFI_STATUS FailedStatus;
};
static CommitState Commit = {COMMIT_NO_FAILURE, EFI_SUCCESS};

UINTN CommitFailedIndex(VOID) { return Commit.FailedIndex; }
EFI_STATUS CommitFailedStatus(VOID) { return Commit.FailedStatus; }

// ---------------------------------------------------------------------------
// Shared steps

// TRUE when the template's Yes/No box is answered with Yes.
static BOOLEAN Confirmed(MessageTemplate *Message) {
  return ShowTemplateMessageBox(Message, TEMPLATE_BOX_YES_NO, NULL) == 0;
}

// The number of SelectedLegacyGroup while it still points into BootOptionList; else the
// selection is cleared. *Valid tells whether a number was kept.
static UINT16 RememberLegacyGroup(BOOLEAN *Valid) {
  *Valid = FALSE;
  if (SelectedLegacyGroup != NULL && BootOptionList != NULL && SelectedLegacyGroup >= BootOptionList &&
      SelectedLegacyGroup < BootOptionList + BootOptionCount) {
    *Valid = TRUE;
    return SelectedLegacyGroup->Number;
  }
  SelectedLegacyGroup = NULL;
  return 0;
}

// Finds the remembered option again and publishes its device count as variable 15.
static VOID ResolveLegacyGroup(BOOLEAN Valid, UINT16 Number) {
  SelectedLegacyGroup = Valid ? FindBootOption(Number) : NULL;
  if (SelectedLegacyGroup != NULL) {
    UINT16 Count = SelectedLegacyGroup->LegacyDeviceCount;
    SetVariableValue(VAR_INDEX_LEGACY_GROUP_COUNT, 0, 2, &Count);
  }
}

static VOID NoteFailure(UINTN Index, EFI_STATUS Status) {
  if (!EFI_ERROR(Status) || Commit.FailedIndex != COMMIT_NO_FAILURE) {
    return;
  }
  Commit.FailedIndex = Index;
  Commit.FailedStatus = Status;
}

// ---------------------------------------------------------------------------
// Discard

VOID RevertToStoredValues(BOOLEAN Confirm) {
  if (Confirm && !Confirmed(&MsgLoadPreviousValues)) {
    return;
  }
  BOOLEAN Valid = FALSE;
  UINT16 Number = RememberLegacyGroup(&Valid);
  FreeInitialValues();
  // A variable that is not stored yet (a board's first boot) goes back to the defaults setup
  // showed for it, not to an empty entry that a later edit would save as zeros.
  BuildVariableCache(StdDefaultValues);
  // An immediate language change is undone with the language read at setup entry.
  UINTN LanguageSize = 0;
  const VOID *Language = KeptPlatformLanguage(&LanguageSize);
  if (Language != NULL && LanguageSize != 0) {
    WriteVariableByIndex(VAR_INDEX_PLATFORM_LANGUAGE, Language, LanguageSize);
  }
  RunHookAfterDiscard();
  ResolveLegacyGroup(Valid, Number);
  if (!SavedFlag) {
    ResetPendingFlag = 0;
  }
  CallbackAllQuestions(BROWSER_ACTION_RETRIEVE);
  SignalProtocolGuid(&gAfterDiscardGroupGuid);
}

BOOLEAN RevertAndLeave(VOID) {
  if (!Confirmed(&MsgExitWithoutSaving)) {
    return FALSE;
  }
  if (!SavedFlag) {
    ResetPendingFlag = 0;
  }
  RevertToStoredValues(FALSE);
  SavedFlag = 0;
  return TRUE;
}

// ---------------------------------------------------------------------------
// Load defaults

// Variables that defaults never reach: the language, the user-defaults snapshot, the
// password record, the drive-security state and the bookkeeping counts.
static BOOLEAN NeverDefaulted(UINTN Index) {
  switch (Index) {
    case VAR_INDEX_PLATFORM_LANGUAGE:
    case VAR_INDEX_USER_DEFAULTS:
    case VAR_INDEX_PASSWORD:
    case VAR_INDEX_HDD_SECURITY:
    case 9:
    case 10:
    case 13:
    case VAR_INDEX_LEGACY_GROUP_COUNT:
    case 24:
    case 25:
      return TRUE;
    default:
      return FALSE;
  }
}

// Replaces the bytes and size of Target by a copy of Source (variables 7 and 23).
static VOID ReplaceEntry(VarCacheEntry *Target, const VarCacheEntry *Source) {
  VOID *Copy = PoolAlloc((UINTN)Source->Size);
  if (Copy == NULL) {
    return;
  }
  CopyBytes(Copy, Source->Data, (UINTN)Source->Size);
  FreeAndNull(&Target->Data);
  Target->Data = Copy;
  Target->Size = Source->Size;
}

// Copies Width bytes at Offset of Source into Target, growing Target when needed.
static VOID CopyDefaultBytes(VarCacheEntry *Target, const VarCacheEntry *Source, UINTN Offset, UINTN Width) {
  UINTN End = Offset + Width;
  if (Target->Data == NULL || Target->Size < End) {
    VOID *Grown = PoolAllocZeroed(End);
    if (Grown == NULL) {
      return;
    }
    if (Target->Data != NULL) {
      CopyBytes(Grown, Target->Data, (UINTN)Target->Size);
      FreeAndNull(&Target->Data);
    }
    Target->Data = Grown;
    Target->Size = End;
  }
  CopyBytes((UINT8 *)Target->Data + Offset, (const UINT8 *)Source->Data + Offset, Width);
}

// The cached legacy order holds every disabled device as the disabled marker; a default
// order comes as it is stored (entries from 0xFF00 up), so its disabled entries are marked
// when it becomes the cached one. Without this the save would find no disabled place for
// such a device and leave it out of "DisabledDevs", which enables it again at the next boot.
static VOID MarkDisabledLegacyEntries(VarCacheEntry *Entry) {
  UINT8 *Bytes = (UINT8 *)Entry->Data;
  UINTN Size = (UINTN)Entry->Size;
  UINTN At = 0;
  while (Bytes != NULL && At <= Size && Size - At >= 6) {
    UINT16 Length = (UINT16)(Bytes[At + 4] | ((UINT16)Bytes[At + 5] << 8));
    if (Length < 2 || Length >= Size || (UINTN)Length + 4 > Size - At) {
      break;
    }
    for (UINTN Item = At + 6; Item + 2 <= At + 4 + Length; Item += 2) {
      if (Bytes[Item + 1] == 0xFF) {
        CopyBytes(Bytes + Item, &BootOrderDisabledMarker, 2);
      }
    }
    At += (UINTN)Length + 4;
  }
}

// Whether the control's standard default expression gives a value now.
static BOOLEAN ExpressionGivesDefault(const SetupControl *Control) {
  UINT16 Written = 0;
  UINT8 *Value = EvaluateDefaultExpressionValue(Control, EFI_HII_DEFAULT_CLASS_STANDARD, &Written);
  FreeAndNull((VOID **)&Value);
  return Written != 0;
}

static VOID ApplyControlDefault(VarCacheEntry *Defaults, UINTN DefaultsCount, SetupControl *Control) {
  if ((Control->Flags & CONTROL_FLAG_INTERACTIVE) != 0 &&
      InvokeQuestionCallback(Control, Control->QuestionId, CALLBACK_KIND_DEFAULT_STD) != EFI_UNSUPPORTED) {
    return;  // the driver's answer stands
  }
  // A default given by an expression is applied like any other while its expression gives a
  // value (the defaults cache holds that value, InitDefaultCaches evaluated it, or a default
  // store's); a question whose expression gives none keeps its value.
  if ((Control->Flags & CONTROL_FLAG_DEFAULT_EXPRESSION) != 0 && !ExpressionGivesDefault(Control)) {
    return;
  }
  UINTN Index = Control->VariableIndex;
  if (Index >= DefaultsCount || Index >= CurrentValueCount() || NeverDefaulted(Index)) {
    return;
  }
  VarCacheEntry *Source = &Defaults[Index];
  if (Source->Data == NULL || Source->Size == 0) {
    return;
  }
  const UINT8 *Opcode = (const UINT8 *)(UINTN)Control->Opcode;
  UINTN Width = Control->Type == ControlTypeOrderedList ? Control->DefaultWidth : GetIfrValueWidth(Opcode);
  UINTN Offset = GetIfrVarOffset(Opcode, Control->VariableIndex);
  if (Width == 0 || Offset == 0xFFFF || Offset + Width > Source->Size) {
    return;
  }
  VarCacheEntry *Target = &CurrentValues[Index];
  if (Index == VAR_INDEX_BOOT_ORDER || Index == VAR_INDEX_DRIVER_ORDER) {
    ReplaceEntry(Target, Source);
  } else if (Index == VAR_INDEX_LEGACY_DEV_ORDER) {
    // The legacy order follows the boot order: its groups are rebuilt from the defaults.
    VOID *Before = Target->Data;
    RebuildLegacyOrderFromBootOrder(&Target->Data, Source->Data, (UINTN)Source->Size);
    if (Target->Data != Before) {
      Target->Size = Source->Size;
      MarkDisabledLegacyEntries(Target);
    }
  } else {
    CopyDefaultBytes(Target, Source, Offset, Width);
  }
}

EFI_STATUS ApplyDefaultsCache(VarCacheEntry *Defaults, VOID *Message) {
  if (Defaults == NULL || CurrentValues == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  if (Message != NULL && !Confirmed((MessageTemplate *)Message)) {
    return EFI_ABORTED;
  }
  BOOLEAN Valid = FALSE;
  UINT16 Number = RememberLegacyGroup(&Valid);
  UINTN DefaultsCount = VarCacheArrayCount(Defaults);
  BrowserCallbackOpen = TRUE;
  for (UINT32 PageNumber = 0; PageTable != NULL && PageNumber < PageTable->Count; PageNumber++) {
    SetupPage *Page = NULL;
    if (EFI_ERROR(GetPageRecord(PageNumber, &Page)) || Page == NULL || Page->HiiHandle == 0 ||
        Page->ControlCount == 0 || ControlBlob == NULL) {
      continue;
    }
    for (UINT32 Position = 0; Position < Page->ControlCount; Position++) {
      SetupControl *Control = (SetupControl *)(ControlBlob + Page->ControlOffsets[Position]);
      if (Control->Opcode != 0) {
        ApplyControlDefault(Defaults, DefaultsCount, Control);
      }
    }
  }
  SignalProtocolGuid(&gAfterLoadDefaultsGroupGuid);
  BrowserCallbackOpen = FALSE;
  ResolveLegacyGroup(Valid, Number);
  ResetPendingFlag = 1;
  RunHookAfterLoadDefaults();
  return EFI_SUCCESS;
}

// ---------------------------------------------------------------------------
// Save: boot and driver orders

struct CommitOrderKind {
  BootOption   *Options;
  UINTN         Count;
  UINT16        Marker;
  const CHAR16 *OptionFormat;  // "Boot%04X" or "Driver%04X"
  const CHAR16 *OrderName;     // "BootOrder" or "DriverOrder"
  BOOLEAN       SignalChange;
};

static BOOLEAN OrderHolds(const UINT16 *Order, UINTN Entries, UINT16 Number) {
  for (UINTN At = 0; At < Entries; At++) {
    if (Order[At] == Number) {
      return TRUE;
    }
  }
  return FALSE;
}

// Writes the load option's attributes into its stored "Boot####" / "Driver####" variable;
// an option whose variable cannot be read is left alone.
static EFI_STATUS WriteOptionAttributes(const CommitOrderKind &Kind, const BootOption *Option) {
  CHAR16 Name[16];
  WideSPrintN(Name, sizeof(Name) / sizeof(Name[0]), Kind.OptionFormat, (UINTN)Option->Number);
  UINTN Size = 0;
  UINT8 *Data = (UINT8 *)ReadVariableAlloc(Name, &gEfiGlobalVariableGuid, NULL, &Size);
  if (Data == NULL) {
    return EFI_SUCCESS;
  }
  EFI_STATUS Status = EFI_SUCCESS;
  if (Size >= 4) {
    UINT32 Attributes = Option->Attributes;
    CopyBytes(Data, &Attributes, 4);
    Status = gRT->SetVariable(Name, &gEfiGlobalVariableGuid, COMMIT_ORDER_ATTRIBUTES, Size, Data);
  }
  FreeAndNull((VOID **)&Data);
  return Status;
}

static VOID CommitOrder(UINTN Index, const CommitOrderKind &Kind) {
  if (Index >= CurrentValueCount() || CurrentValues[Index].Data == NULL || CurrentValues[Index].Size < 2) {
    return;
  }
  UINTN Entries = (UINTN)CurrentValues[Index].Size / 2;
  UINT16 *Copy = (UINT16 *)PoolAlloc(Entries * 2);
  if (Copy == NULL) {
    return;  // the order is skipped
  }
  CopyBytes(Copy, CurrentValues[Index].Data, Entries * 2);

  for (UINTN I = 0; I < Kind.Count; I++) {
    BootOption *Option = &Kind.Options[I];
    if ((Option->Attributes & COMMIT_LOAD_OPTION_HIDDEN) == 0) {
      Option->Attributes &= ~COMMIT_LOAD_OPTION_ACTIVE;
    }
  }
  for (UINTN I = 0; I < Kind.Count; I++) {
    BootOption *Option = &Kind.Options[I];
    if ((Option->Attributes & COMMIT_LOAD_OPTION_HIDDEN) == 0 && OrderHolds(Copy, Entries, Option->Number)) {
      Option->Attributes |= COMMIT_LOAD_OPTION_ACTIVE;
    }
  }
  for (UINTN I = 0; I < Kind.Count; I++) {
    NoteFailure(Index, WriteOptionAttributes(Kind, &Kind.Options[I]));
  }

  // Disabled places take the inactive options, in list order.
  UINTN Next = 0;
  for (UINTN At = 0; At < Entries; At++) {
    if (Copy[At] != Kind.Marker) {
      continue;
    }
    while (Next < Kind.Count &&
           (Kind.Options[Next].Attributes & (COMMIT_LOAD_OPTION_ACTIVE | COMMIT_LOAD_OPTION_HIDDEN)) != 0) {
      Next++;
    }
    if (Next >= Kind.Count) {
      break;  // markers left over stay
    }
    Copy[At] = Kind.Options[Next].Number;
    Next++;
  }

  UINTN WriteSize = Kind.Count * 2 < Entries * 2 ? Kind.Count * 2 : Entries * 2;
  if (Kind.SignalChange) {
    UINTN StoredSize = 0;
    VOID *Stored = ReadVariableAlloc(Kind.OrderName, &gEfiGlobalVariableGuid, NULL, &StoredSize);
    if (Stored == NULL || StoredSize != WriteSize || BytesCompare(Stored, Copy, WriteSize) != 0) {
      SignalProtocolGuid(&gBootOrdersChangedGroupGuid);
    }
    FreeAndNull(&Stored);
  }
  NoteFailure(Index, gRT->SetVariable(const_cast<CHAR16 *>(Kind.OrderName), &gEfiGlobalVariableGuid,
                                      COMMIT_ORDER_ATTRIBUTES, WriteSize, Copy));
  FreeAndNull((VOID **)&Copy);
}

// ---------------------------------------------------------------------------
// Save: legacy device order

static BOOLEAN IsBbsOption(const BootOption *Option) {
  return Option->DevicePath != NULL && Option->DevicePathSize >= 4 && Option->DevicePath->Type == BBS_DEVICE_PATH &&
         Option->DevicePath->SubType == BBS_BBS_DP;
}

// The BBS table of the platform's CSM; null (count 0) without the legacy BIOS protocol.
static BBS_TABLE *ReadBbsTable(UINT16 *Count) {
  *Count = 0;
  UINT16 HddCount = 0;
  HDD_INFO *HddInfo = NULL;
  BBS_TABLE *Table = NULL;
  if (EFI_ERROR(LocateLegacyBios()) ||
      EFI_ERROR(LocatedLegacyBios()->GetBbsInfo(LocatedLegacyBios(), &HddCount, &HddInfo, Count, &Table)) ||
      Table == NULL) {
    *Count = 0;
    return NULL;
  }
  return Table;
}

// The device paths of the disabled legacy devices, one after another ("DisabledDevs").
struct DisabledDeviceList {
  UINT8  *Data;
  UINTN   Size;
  BOOLEAN Incomplete;  // a path could not be added (out of resources)
};

// Appends the device path of the BBS device (the Device Path protocol of the handle the CSM
// keeps in IBV1/IBV2 of its entry), complete with its end node. A device outside the table,
// without a handle or without a device path adds nothing: such a device counts as disabled
// whenever its group is rebuilt anyway.
static VOID AppendDisabledDevice(DisabledDeviceList *List, const BBS_TABLE *Table, UINT16 Count, UINT16 BbsIndex) {
  if (Table == NULL || BbsIndex >= Count) {
    return;
  }
  EFI_HANDLE Handle = (EFI_HANDLE)(UINTN)((UINT64)Table[BbsIndex].IBV1 | ((UINT64)Table[BbsIndex].IBV2 << 32));
  EFI_DEVICE_PATH_PROTOCOL *Path = NULL;
  if (Handle == NULL || EFI_ERROR(gBS->HandleProtocol(Handle, &gEfiDevicePathProtocolGuid, (VOID **)&Path)) ||
      Path == NULL) {
    return;
  }
  EFI_DEVICE_PATH_PROTOCOL *Whole = CloneDevicePath(Path);
  UINTN PathSize = DevicePathByteSize(Whole);
  UINTN NewSize = 0;
  UINT8 *Grown = NULL;
  if (Whole != NULL && SafeAddUintn(List->Size, PathSize, &NewSize)) {
    Grown = (UINT8 *)PoolAlloc(NewSize);
  }
  if (Grown == NULL) {
    List->Incomplete = TRUE;
    FreeAndNull((VOID **)&Whole);
    return;
  }
  if (List->Data != NULL) {
    CopyBytes(Grown, List->Data, List->Size);
  }
  CopyBytes(Grown + List->Size, Whole, PathSize);
  FreeAndNull((VOID **)&List->Data);
  FreeAndNull((VOID **)&Whole);
  List->Data = Grown;
  List->Size = NewSize;
}

static UINT16 ReadEntry(const UINT8 *Group, UINTN Position) {
  return (UINT16)(Group[6 + 2 * Position] | ((UINT16)Group[7 + 2 * Position] << 8));
}

// Stores the option's devices that its cached group does not list in the group's disabled
// places (Stored: the group's copy in the order to store), as their BBS index with 0xFF00
// set, and lists their device paths.
static VOID StoreDisabledDevices(const BootOption *Option, const UINT8 *Group, UINT8 *Stored, UINTN Entries,
                                 DisabledDeviceList *List, const BBS_TABLE *Table, UINT16 Count) {
  for (UINTN D = 0; Option->LegacyDevices != NULL && D < Option->LegacyDeviceCount; D++) {
    UINT16 Bbs = Option->LegacyDevices[D].BbsIndex;
    BOOLEAN Present = FALSE;
    for (UINTN I = 0; I < Entries && !Present; I++) {
      Present = ReadEntry(Group, I) == Bbs;
    }
    if (Present) {
      continue;
    }
    for (UINTN I = 0; I < Entries; I++) {
      if (ReadEntry(Stored, I) == BootOrderDisabledMarker) {
        UINT16 Disabled = (UINT16)(Bbs | 0xFF00);
        CopyBytes(Stored + 6 + 2 * I, &Disabled, 2);
        AppendDisabledDevice(List, Table, Count, Bbs);
        break;
      }
    }
  }
}

EFI_STATUS CommitLegacyDevOrder(VarCacheEntry *Entry) {
  if (Entry == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN BootOrderSize = 0;
  UINT16 *BootOrder = (UINT16 *)ReadVariableAlloc(u"BootOrder", &gEfiGlobalVariableGuid, NULL, &BootOrderSize);
  if (BootOrder == NULL || BootOrderSize < 2 || Entry->Data == NULL || Entry->Size == 0) {
    FreeAndNull((VOID **)&BootOrder);
    return EFI_SUCCESS;
  }
  UINTN Size = (UINTN)Entry->Size;
  UINT8 *Stored = (UINT8 *)PoolAllocZeroed(Size);
  UINT8 *Cached = (UINT8 *)PoolAllocZeroed(Size);
  if (Stored == NULL || Cached == NULL) {
    FreeAndNull((VOID **)&Stored);
    FreeAndNull((VOID **)&Cached);
    FreeAndNull((VOID **)&BootOrder);
    return EFI_OUT_OF_RESOURCES;
  }
  UINT16 BbsCount = 0;
  BBS_TABLE *BbsTable = ReadBbsTable(&BbsCount);
  DisabledDeviceList Disabled = {NULL, 0, FALSE};
  const UINT8 *Old = (const UINT8 *)Entry->Data;
  UINTN Position = 0;
  for (UINTN At = 0; At < BootOrderSize / 2; At++) {
    BootOption *Option = FindBootOption(BootOrder[At]);
    if (Option == NULL) {
      break;
    }
    if (!IsBbsOption(Option)) {
      continue;
    }
    UINT64 GroupAt = Option->LegacyGroupOffset;
    if (GroupAt > Size || Size - GroupAt < 6) {
      break;
    }
    UINT16 Length = 0;
    CopyBytes(&Length, Old + GroupAt + 4, 2);
    if (Length == 0 || Length >= Size) {
      break;
    }
    // The group is copied as its own length gives it: after defaults were loaded its device
    // count may differ from the option's, and a copy of any other size would cut the group
    // or take in the next one, leaving a stored order whose walk goes wrong.
    UINTN GroupSize = 4 + (UINTN)Length;
    if (GroupSize > Size - GroupAt || GroupSize > Size - Position) {
      break;
    }
    CopyBytes(Stored + Position, Old + GroupAt, GroupSize);
    CopyBytes(Cached + Position, Old + GroupAt, GroupSize);
    UINTN Entries = Length >= 2 ? (UINTN)(Length - 2) / 2 : 0;
    StoreDisabledDevices(Option, Old + GroupAt, Stored + Position, Entries, &Disabled, BbsTable, BbsCount);
    Option->LegacyGroupOffset = Position;
    Position += GroupSize;
  }
  FreeAndNull((VOID **)&BootOrder);

  FreeAndNull(&Entry->Data);
  Entry->Data = Cached;

  UINT32 Attributes = 0;
  UINTN OldSize = 0;
  VOID *OldStored = ReadVariableAlloc(u"LegacyDevOrder", &gLegacyDevOrderGuid, &Attributes, &OldSize);
  if (OldStored == NULL) {
    Attributes = COMMIT_ORDER_ATTRIBUTES;
  }
  UINTN CompareSize = OldSize < Size ? OldSize : Size;
  if (OldStored == NULL || BytesCompare(OldStored, Stored, CompareSize) != 0) {
    SignalProtocolGuid(&gBootOrdersChangedGroupGuid);
  }
  FreeAndNull(&OldStored);
  EFI_STATUS Status = gRT->SetVariable(const_cast<CHAR16 *>(u"LegacyDevOrder"), &gLegacyDevOrderGuid, Attributes,
                                       Size, Stored);
  FreeAndNull((VOID **)&Stored);
  // A list that lacks a disabled device would enable it again at the next boot: the old
  // list stays and the save reports the failure.
  if (Disabled.Incomplete) {
    FreeAndNull((VOID **)&Disabled.Data);
    return EFI_ERROR(Status) ? Status : EFI_OUT_OF_RESOURCES;
  }
  // No disabled device: size 0, which deletes the variable.
  UINT8 Empty = 0;
  EFI_STATUS DisabledStatus =
      gRT->SetVariable(const_cast<CHAR16 *>(u"DisabledDevs"), &gDisabledDevsGuid, COMMIT_DISABLED_ATTRIBUTES,
                       Disabled.Size, Disabled.Data != NULL ? (VOID *)Disabled.Data : (VOID *)&Empty);
  FreeAndNull((VOID **)&Disabled.Data);
  if (!EFI_ERROR(Status) && EFI_ERROR(DisabledStatus) && DisabledStatus != EFI_NOT_FOUND) {
    Status = DisabledStatus;
  }
  return Status;
}

// ---------------------------------------------------------------------------
// Save

// A variable reached through configuration strings needs the driver that owns its
// varstore; one without a driver (a bookkeeping variable the engine keeps for itself, such
// as "DynamicPageCount") has no store to write to and is passed over.
static BOOLEAN HasStore(UINTN Index) {
  SetupVariable *Variable = GetSetupVariable(Index);
  return Variable != NULL && (IsDirectNvramVariable(Index, Variable) || Variable->HiiHandle != 0);
}

// The graphical setup saves edits of many pages at once, so every page's INCONSISTENT_IF
// checks are run before a save, not only those of the page on screen; the first failing
// one is shown and refuses the save.
static BOOLEAN AnyInconsistentPage(VOID) {
  if (PageTable == NULL) {
    return FALSE;
  }
  for (UINT32 Page = 0; Page < PageTable->Count; Page++) {
    if (CheckInconsistentIf(Page)) {
      return TRUE;
    }
  }
  return FALSE;
}

// The drive-security state (variable 6) carries the forms' password questions from byte
// HDD_STATE_QUESTION_STORAGE on; they never reach the store: the state is written from a
// copy with those bytes cleared.
#define HDD_STATE_QUESTION_STORAGE 18
#define HDD_STATE_SIZE             146

static EFI_STATUS CommitHddSecurityState(UINTN Index, const VarCacheEntry *Entry) {
  UINTN Size = (UINTN)Entry->Size;
  UINT8 *Copy = (UINT8 *)PoolAlloc(Size);
  if (Copy == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  CopyBytes(Copy, Entry->Data, Size);
  if (Size > HDD_STATE_QUESTION_STORAGE) {
    UINTN End = Size < HDD_STATE_SIZE ? Size : HDD_STATE_SIZE;
    SetBytes(Copy + HDD_STATE_QUESTION_STORAGE, End - HDD_STATE_QUESTION_STORAGE, 0);
  }
  EFI_STATUS Status = WriteVariableByIndex(Index, Copy, Size);
  SetBytes(Copy, Size, 0);
  FreeAndNull((VOID **)&Copy);
  return Status;
}

static BOOLEAN CommitVariables(MessageTemplate *Message) {
  if (Message != NULL && !Confirmed(Message)) {
    return FALSE;
  }
  if (CheckNoSubmitIf() || AnyInconsistentPage()) {
    return FALSE;
  }
  Commit.FailedIndex = COMMIT_NO_FAILURE;
  Commit.FailedStatus = EFI_SUCCESS;
  SignalProtocolGuid(&gBeforeSaveGroupGuid);
  if (ResetPendingFlag) {
    UINTN Special = 0;
    if (FindSpecialVarstore(&Special) != NULL) {
      UINT16 One = 1;
      SetVariableValue(Special, 0, 2, &One);
    }
  }
  UINTN Count = CurrentValueCount();
  UINTN TableCount = VariableTableCount();
  if (TableCount < Count) {
    Count = TableCount;
  }
  for (UINTN Index = 0; Index < Count; Index++) {
    if (Index == VAR_INDEX_BOOT_ORDER) {
      CommitOrder(Index, {BootOptionList, BootOptionCount, BootOrderDisabledMarker, u"Boot%04X", u"BootOrder", TRUE});
    } else if (Index == VAR_INDEX_DRIVER_ORDER) {
      CommitOrder(Index,
                  {DriverOptionList, DriverOptionCount, DriverOrderDisabledMarker, u"Driver%04X", u"DriverOrder", FALSE});
    } else if (Index == VAR_INDEX_LEGACY_DEV_ORDER) {
      NoteFailure(Index, CommitLegacyDevOrder(&CurrentValues[Index]));
    } else if (CurrentValues[Index].Data == NULL || CurrentValues[Index].Size == 0 || !HasStore(Index)) {
      continue;
    } else if (Index == VAR_INDEX_HDD_SECURITY) {
      NoteFailure(Index, CommitHddSecurityState(Index, &CurrentValues[Index]));
    } else {
      NoteFailure(Index, WriteVariableByIndex(Index, CurrentValues[Index].Data, (UINTN)CurrentValues[Index].Size));
    }
  }
  if (Commit.FailedIndex != COMMIT_NO_FAILURE) {
    return FALSE;
  }
  RunHookAfterSave();
  SignalProtocolGuid(&gAfterSaveGroupGuid);
  return TRUE;
}

BOOLEAN CommitAllVariables(MessageTemplate *Message) { return CommitVariables(Message); }

BOOLEAN CommitWithConfirm(VOID) {
  if (!CommitAllVariables(&MsgSaveAndReset)) {
    return FALSE;
  }
  SavedFlag = 1;
  ResetPendingFlag = 1;
  return TRUE;
}

BOOLEAN CommitSetupValues(VOID) { return CommitVariables(NULL); }

VOID CommitResetGlobals(VOID) {
  SelectedLegacyGroup = NULL;
  Commit.FailedIndex = COMMIT_NO_FAILURE;
  Commit.FailedStatus = EFI_SUCCESS;
}
