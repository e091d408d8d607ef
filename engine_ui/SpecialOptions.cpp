#include "engine_ui/SpecialOptions.h"

#include "efi/Protocol/SimpleTextOut.h"
#include "engine_ui/BootActions.h"
#include "engine_ui/HddSecurity.h"
#include "engine_ui/TextApplication.h"
#include "setup_model/LanguageTable.h"
#include "setup_model/LoadOptions.h"
#include "efi/Ifr.h"
#include "engine_ui/TextScreen.h"
#include "setup_model/Callback.h"
#include "setup_model/Commit.h"
#include "setup_model/DriverHealth.h"
#include "setup_model/MessageBoxes.h"
#include "setup_model/ControlValue.h"
#include "setup_model/HelperLib.h"
#include "setup_model/HiiStrings.h"
#include "setup_model/Ifr.h"
#include "setup_model/VarCache.h"

#define ENGINE_STRING_DISABLED 6
#define OPTION_STRING_NONE 0xFFFF
#define SPECIAL_PATH_LIMIT 40
#define SPECIAL_COPIES 32

// One option to write: its text and value.
struct SpecialEntry {
  EFI_STRING_ID StringId;
  UINT16 Value;
};

// A name cache: one string id per option index for one HII handle.
struct NameCache {
  EFI_HII_HANDLE Handle;
  EFI_STRING_ID *Ids;
  UINTN Count;
};

// The private IFR copies handed to controls, kept until the control is filled again.
struct ControlCopy {
  SetupControl *Control;
  UINT8 *Copy;
};

// A string the builders copied into a package, kept so that the next fill sets it again
// instead of adding another: {handle, source id} -> id ("Disabled" has source id 0).
struct KeptString {
  EFI_HII_HANDLE Handle;
  EFI_STRING_ID From;
  EFI_STRING_ID Id;
};
#define SPECIAL_KEPT_STRINGS 32

static struct {
  NameCache BootNames;
  NameCache DriverNames;
  ControlCopy Copies[SPECIAL_COPIES];
  const SpecialFunctionRow *FunctionTable;
  KeptString Kept[SPECIAL_KEPT_STRINGS];
} State;

// The text as string From of Handle's copy in Target: the id it got last time, set again,
// else a new string (remembered while there is room).
static EFI_STRING_ID KeepString(EFI_HII_HANDLE Handle, EFI_STRING_ID From, EFI_HII_HANDLE Target, const CHAR16 *Text) {
  KeptString *Free = nullptr;
  for (KeptString &Kept : State.Kept) {
    if (Kept.Id != 0 && Kept.Handle == Handle && Kept.From == From) {
      EFI_STRING_ID Id = SetHiiStringAllLanguagesId(Target, Kept.Id, Text);
      if (Id == Kept.Id) {
        return Id;
      }
      Kept.Id = 0;  // the string is gone: made anew below
    }
    if (Free == nullptr && Kept.Id == 0) {
      Free = &Kept;
    }
  }
  EFI_STRING_ID Id = AddStringAllLanguages(Target, Text);
  if (Free != nullptr && Id != 0 && Id != OPTION_STRING_NONE) {
    *Free = KeptString{Handle, From, Id};
  }
  return Id;
}

VOID SetSpecialFunctionTable(const SpecialFunctionRow *Table) { State.FunctionTable = Table; }

SpecialControlInfo *FindSpecialControl(SetupControl *Control, UINT32 *VariableIndex) {
  if (Control == nullptr) {
    return nullptr;
  }
  UINT32 Index = FindConditionVariableIndex(Control);
  SpecialControlRecord *Record = nullptr;
  (VOID)FindConditionVarstore(Control, &Index, &Record);
  if (VariableIndex != nullptr) {
    *VariableIndex = Index;
  }
  return reinterpret_cast<SpecialControlInfo *>(Record);
}

// The slot of the control's copy (its own, else a free one); null when every slot holds
// another control's copy (that control then keeps the options its package has).
static ControlCopy *CopySlot(const SetupControl *Control) {
  ControlCopy *Free = nullptr;
  for (ControlCopy &Slot : State.Copies) {
    if (Slot.Control == Control) {
      return &Slot;
    }
    if (Free == nullptr && Slot.Control == nullptr) {
      Free = &Slot;
    }
  }
  return Free;
}

// Writes the entries as options behind the control's operation in a private copy, the
// entry at Current with the default flag, then END; the help id from the operation.
static VOID WriteOptions(SetupControl *Control, const SpecialEntry *Entries, UINTN Count, UINTN Current) {
  const UINT8 *Operation = reinterpret_cast<const UINT8 *>(static_cast<UINTN>(Control->Opcode));
  if (Operation == nullptr || Count + 1 > 0xFFFF) {
    return;
  }
  // The template: the control's first option, else a 16-bit option.
  UINT8 Template[16] = {EFI_IFR_ONE_OF_OPTION_OP, 8, 0, 0, 0, EFI_IFR_TYPE_NUM_SIZE_16, 0, 0};
  UINT8 TemplateLength = 8;
  const UINT8 *First = Operation + GetIfrLength(Operation);
  if (GetIfrLength(Operation) != 0 && First[0] == EFI_IFR_ONE_OF_OPTION_OP && GetIfrLength(First) >= 8 &&
      GetIfrLength(First) <= sizeof(Template)) {
    TemplateLength = GetIfrLength(First);
    CopyBytes(Template, First, TemplateLength);
  }
  ControlCopy *Slot = CopySlot(Control);
  if (Slot == nullptr) {
    return;
  }
  UINT8 *Copy = CloneControlIfr(static_cast<UINT32>(Count + 1), Control);
  if (Copy == nullptr) {
    return;
  }
  // The copy made from the last one replaces it.
  FreeAndNull(reinterpret_cast<VOID **>(&Slot->Copy));
  Slot->Control = Control;
  Slot->Copy = Copy;
  UINT8 *Op = reinterpret_cast<UINT8 *>(static_cast<UINTN>(Control->Opcode));
  UINT8 *At = Op + GetIfrLength(Op);
  for (UINTN I = 0; I < Count; I++) {
    CopyBytes(At, Template, TemplateLength);
    CopyBytes(At + 2, &Entries[I].StringId, sizeof(UINT16));
    At[4] = I == Current ? SPECIAL_OPTION_FLAGS_CURRENT : SPECIAL_OPTION_FLAGS;
    CopyBytes(At + 6, &Entries[I].Value, sizeof(UINT16));
    At += TemplateLength;
  }
  At[0] = EFI_IFR_END_OP;
  At[1] = 2;
  Control->HelpId = GetIfrHelpId(Op);
}

VOID ReleaseSpecialOptionsCopy(const SetupControl *Control) {
  for (ControlCopy &Slot : State.Copies) {
    if (Control != nullptr && Slot.Control == Control) {
      FreeAndNull(reinterpret_cast<VOID **>(&Slot.Copy));
      Slot.Control = nullptr;
    }
  }
}

static SpecialEntry *NewEntries(UINTN Count) {
  UINTN Bytes = 0;
  if (!SafeMulUintn(Count + 1, sizeof(SpecialEntry), &Bytes)) {
    return nullptr;
  }
  return static_cast<SpecialEntry *>(PoolAllocZeroed(Bytes));
}

// "Disabled" of the engine's strings, added to the handle.
static EFI_STRING_ID DisabledId(EFI_HII_HANDLE Handle) {
  CHAR16 *Text = FetchHiiString(EngineHiiHandle, ENGINE_STRING_DISABLED, nullptr);
  EFI_STRING_ID Id = Text != nullptr ? KeepString(Handle, 0, Handle, Text) : OPTION_STRING_NONE;
  FreeAndNull(reinterpret_cast<VOID **>(&Text));
  return Id != 0 ? Id : OPTION_STRING_NONE;
}

static EFI_HII_HANDLE ControlHandle(const SetupControl *Control) {
  return reinterpret_cast<EFI_HII_HANDLE>(static_cast<UINTN>(Control->HiiHandle));
}

// --- Name caches

static BOOLEAN GrowCache(NameCache *Cache, UINTN Count) {
  if (Cache->Count >= Count) {
    return TRUE;
  }
  UINTN Bytes = 0;
  if (!SafeMulUintn(Count, sizeof(EFI_STRING_ID), &Bytes)) {
    return FALSE;
  }
  EFI_STRING_ID *Ids = static_cast<EFI_STRING_ID *>(PoolAlloc(Bytes));
  if (Ids == nullptr) {
    return FALSE;
  }
  for (UINTN I = 0; I < Count; I++) {
    Ids[I] = I < Cache->Count ? Cache->Ids[I] : OPTION_STRING_NONE;
  }
  FreeAndNull(reinterpret_cast<VOID **>(&Cache->Ids));
  Cache->Ids = Ids;
  Cache->Count = Count;
  return TRUE;
}

static EFI_STRING_ID CachedNameId(NameCache *Cache, EFI_HII_HANDLE Handle, UINTN Index, UINTN OptionCount,
                                  const CHAR16 *Name) {
  if (Name == nullptr) {
    return OPTION_STRING_NONE;
  }
  if (Handle != Cache->Handle) {
    EFI_STRING_ID Id = AddStringAllLanguages(Handle, Name);
    return Id != 0 ? Id : OPTION_STRING_NONE;
  }
  if (!GrowCache(Cache, OptionCount) || Index >= Cache->Count) {
    EFI_STRING_ID Id = AddStringAllLanguages(Handle, Name);
    return Id != 0 ? Id : OPTION_STRING_NONE;
  }
  // A slot's string is renamed in place: a later expansion (values changed or not) adds
  // no string for an option that has one.
  EFI_STRING_ID Slot = Cache->Ids[Index];
  if (Slot != OPTION_STRING_NONE) {
    CHAR16 *Old = FetchHiiString(Handle, Slot, nullptr);
    if (Old == nullptr || WideStrCmp(Old, Name) != 0) {
      (VOID)SetHiiStringAllLanguagesId(Handle, Slot, Name);
    }
    FreeAndNull(reinterpret_cast<VOID **>(&Old));
    return Slot;
  }
  EFI_STRING_ID Id = AddStringAllLanguages(Handle, Name);
  Cache->Ids[Index] = Id != 0 ? Id : OPTION_STRING_NONE;
  return Cache->Ids[Index];
}

EFI_STRING_ID GetBootOptionNameId(EFI_HII_HANDLE HiiHandle, UINTN OptionIndex) {
  if (OptionIndex >= BootOptionCount || BootOptionList == nullptr) {
    return OPTION_STRING_NONE;
  }
  return CachedNameId(&State.BootNames, HiiHandle, OptionIndex, BootOptionCount,
                      GetBootOptionName(&BootOptionList[OptionIndex]));
}

EFI_STRING_ID GetDriverOptionNameId(EFI_HII_HANDLE HiiHandle, UINTN OptionIndex) {
  if (OptionIndex >= DriverOptionCount || DriverOptionList == nullptr) {
    return OPTION_STRING_NONE;
  }
  return CachedNameId(&State.DriverNames, HiiHandle, OptionIndex, DriverOptionCount,
                      DriverOptionList[OptionIndex].Description);
}

// --- The builders

#define OPTION_HIDDEN 0x8U

// The boot or driver options not hidden, then "Disabled".
static VOID FillOrderOptions(SetupControl *Control, UINTN Current, BOOLEAN Drivers) {
  if (Control == nullptr) {
    return;
  }
  BootOption *List = Drivers ? DriverOptionList : BootOptionList;
  UINTN Count = Drivers ? DriverOptionCount : BootOptionCount;
  EFI_HII_HANDLE Handle = ControlHandle(Control);
  SpecialEntry *Entries = NewEntries(Count);
  if (Entries == nullptr) {
    return;
  }
  // The cache follows the handle filled now, so that its names are kept from the first fill.
  NameCache *Cache = Drivers ? &State.DriverNames : &State.BootNames;
  if (Cache->Handle != Handle) {
    FreeAndNull(reinterpret_cast<VOID **>(&Cache->Ids));
    Cache->Count = 0;
    Cache->Handle = Handle;
  }
  UINTN Written = 0;
  for (UINTN I = 0; List != nullptr && I < Count; I++) {
    if ((List[I].Attributes & OPTION_HIDDEN) != 0) {
      continue;
    }
    Entries[Written].StringId = Drivers ? GetDriverOptionNameId(Handle, I) : GetBootOptionNameId(Handle, I);
    Entries[Written].Value = List[I].Number;
    Written++;
  }
  Entries[Written].StringId = DisabledId(Handle);
  Entries[Written].Value = Drivers ? DriverOrderDisabledMarker : BootOrderDisabledMarker;
  Written++;
  WriteOptions(Control, Entries, Written, Current);
  FreeAndNull(reinterpret_cast<VOID **>(&Entries));
}

VOID FillBootOrderOptions(SetupControl *Control, UINTN Current) { FillOrderOptions(Control, Current, FALSE); }
VOID FillDriverOrderOptions(SetupControl *Control, UINTN Current) { FillOrderOptions(Control, Current, TRUE); }

VOID FillLegacyOrderOptions(SetupControl *Control, UINTN Current) {
  if (Control == nullptr) {
    return;
  }
  const BootOption *Group = SelectedLegacyGroup;
  UINTN Count = Group != nullptr && Group->LegacyDevices != nullptr ? Group->LegacyDeviceCount : 0;
  EFI_HII_HANDLE Handle = ControlHandle(Control);
  SpecialEntry *Entries = NewEntries(Count);
  if (Entries == nullptr) {
    return;
  }
  for (UINTN I = 0; I < Count; I++) {
    EFI_STRING_ID Id = Group->LegacyDevices[I].Name[0] != 0 ? AddStringAllLanguages(Handle, Group->LegacyDevices[I].Name) : 0;
    Entries[I].StringId = Id != 0 ? Id : OPTION_STRING_NONE;
    Entries[I].Value = Group->LegacyDevices[I].BbsIndex;
  }
  Entries[Count].StringId = DisabledId(Handle);
  Entries[Count].Value = BootOrderDisabledMarker;
  const UINT8 *Operation = reinterpret_cast<const UINT8 *>(static_cast<UINTN>(Control->Opcode));
  BOOLEAN OneOf = Operation != nullptr && Operation[0] == EFI_IFR_ONE_OF_OP;
  WriteOptions(Control, Entries, Count + 1, Current);
  // A one-of edits the group's own slots: past its 32-bit type and 16-bit length.
  UINT8 *Op = reinterpret_cast<UINT8 *>(static_cast<UINTN>(Control->Opcode));
  if (OneOf && Group != nullptr && Op != Operation && GetIfrLength(Op) >= 12) {
    UINT16 Offset = 0;
    CopyBytes(&Offset, Op + 10, sizeof(Offset));
    Offset = static_cast<UINT16>(Offset + Group->LegacyGroupOffset + 6);
    CopyBytes(Op + 10, &Offset, sizeof(Offset));
  }
  FreeAndNull(reinterpret_cast<VOID **>(&Entries));
}

// Opcodes whose prompt is a question's (one-of, checkbox, numeric, password, reference,
// date, time, string, ordered list).
static BOOLEAN HasQuestionPrompt(UINT8 Code) {
  return Code == EFI_IFR_ONE_OF_OP || Code == EFI_IFR_CHECKBOX_OP || Code == EFI_IFR_NUMERIC_OP ||
         Code == EFI_IFR_PASSWORD_OP || Code == EFI_IFR_REF_OP || Code == EFI_IFR_DATE_OP ||
         Code == EFI_IFR_TIME_OP || Code == EFI_IFR_STRING_OP || Code == EFI_IFR_ORDERED_LIST_OP;
}

VOID FillLanguageOptions(SetupControl *Control) {
  if (Control == nullptr) {
    return;
  }
  EFI_HII_HANDLE Handle = ControlHandle(Control);
  SpecialEntry *Entries = NewEntries(LanguageTableEntryCount);
  if (Entries == nullptr) {
    return;
  }
  for (UINTN I = 0; LanguageTable != nullptr && I < LanguageTableEntryCount; I++) {
    LanguageEntry *Entry = &LanguageTable[I];
    if (Entry->Name != nullptr) {
      Entry->NameId = SetHiiStringAllLanguagesId(EngineHiiHandle,
                                                 Entry->NameId == OPTION_STRING_NONE ? 0 : Entry->NameId, Entry->Name);
    }
    Entries[I].StringId = Entry->Name != nullptr ? Entry->NameId : OPTION_STRING_NONE;
    Entries[I].Value = static_cast<UINT16>(I);
  }
  const UINT8 *Operation = reinterpret_cast<const UINT8 *>(static_cast<UINTN>(Control->Opcode));
  UINT16 PromptId = Operation != nullptr ? static_cast<UINT16>(Operation[2] | (Operation[3] << 8)) : 0;
  UINT16 HelpId = Operation != nullptr ? GetIfrHelpId(Operation) : 0;
  WriteOptions(Control, Entries, LanguageTableEntryCount, LanguageTableEntryCount);
  FreeAndNull(reinterpret_cast<VOID **>(&Entries));
  UINT8 *Op = reinterpret_cast<UINT8 *>(static_cast<UINTN>(Control->Opcode));
  if (Op == Operation || Op == nullptr) {
    return;  // no copy: the control stays as its package has it
  }
  // The prompt and help move into the engine's strings, which become the control's.
  CHAR16 *Prompt = PromptId != 0 ? FetchHiiString(Handle, PromptId, nullptr) : nullptr;
  CHAR16 *Help = HelpId != 0 ? FetchHiiString(Handle, HelpId, nullptr) : nullptr;
  EFI_STRING_ID NewPrompt = Prompt != nullptr ? KeepString(Handle, PromptId, EngineHiiHandle, Prompt) : 0;
  EFI_STRING_ID NewHelp = Help != nullptr ? KeepString(Handle, HelpId, EngineHiiHandle, Help) : 0;
  if (NewPrompt != 0 && NewPrompt != OPTION_STRING_NONE) {
    if (HasQuestionPrompt(Op[0])) {
      CopyBytes(Op + 2, &NewPrompt, sizeof(UINT16));
    }
    Control->PromptId = NewPrompt;
  }
  if (NewHelp != 0 && NewHelp != OPTION_STRING_NONE) {
    CopyBytes(Op + 4, &NewHelp, sizeof(UINT16));
    Control->HelpId = NewHelp;
  }
  Control->HiiHandle = static_cast<UINT64>(reinterpret_cast<UINTN>(EngineHiiHandle));
  FreeAndNull(reinterpret_cast<VOID **>(&Prompt));
  FreeAndNull(reinterpret_cast<VOID **>(&Help));
}

// --- The action dispatcher

// Runs the exit action whose id's low byte is Value; TRUE when a row matched.
static BOOLEAN RunExitAction(UINT16 Value) {
  const SpecialFunctionRow *Table = State.FunctionTable;
  for (UINTN I = 0; Table != nullptr && I < 255 && (Table[I].ActionId & 0xFF) != 0xFF; I++) {
    if ((Table[I].ActionId & 0xFF) == (Value & 0xFF) && Table[I].Handler != nullptr) {
      Table[I].Handler(Table);
      return TRUE;
    }
  }
  return Table != nullptr;
}

// Tries each path of the '|' list (at most 40 characters each) until one boots.
static BOOLEAN LaunchPaths(const CHAR16 *Paths, BOOLEAN *Failed) {
  CHAR16 Path[SPECIAL_PATH_LIMIT + 1];
  while (Paths != nullptr && *Paths != 0) {
    UINTN N = 0;
    while (Paths[N] != 0 && Paths[N] != u'|') {
      N++;
    }
    UINTN Take = N < SPECIAL_PATH_LIMIT ? N : SPECIAL_PATH_LIMIT;
    CopyBytes(Path, Paths, Take * sizeof(CHAR16));
    Path[Take] = 0;
    if (Take != 0 && !EFI_ERROR(BootFileFromAnyVolume(Path))) {
      return TRUE;
    }
    *Failed = TRUE;
    Paths += N;
    if (*Paths == u'|') {
      Paths++;
    }
  }
  return FALSE;
}

// The console made ready for a launch: cursor off, white on black, cleared.
static VOID ClearConsoleForLaunch(VOID) {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out = gST != nullptr ? gST->ConOut : nullptr;
  if (Out != nullptr) {
    Out->EnableCursor(Out, FALSE);
    Out->SetAttribute(Out, 0x0F);
    Out->ClearScreen(Out);
  }
}

BOOLEAN RunSpecialControlAction(SetupControl *Control) {
  SpecialControlRecord *Record = nullptr;
  UINT16 Value = GetConditionValue(Control, &Record);
  SpecialControlInfo *Info = reinterpret_cast<SpecialControlInfo *>(Record);
  if (Value == CONDITION_VALUE_NONE || Info == nullptr) {
    return FALSE;
  }
  ScreenBuffer *Saved = SaveScreen();
  BOOLEAN TookOver = FALSE;
  BOOLEAN Failed = FALSE;
  BOOLEAN Started = FALSE;
  BOOLEAN Cleared = FALSE;
  if ((Info->Flags & SPECIAL_FLAG_ACTION_BY_KIND) != 0) {
    switch (Info->Kind) {
      case SpecialKindBootNow:
        if (ResetPendingFlag) {
          TookOver = CommitWithConfirm();
        } else if (BootFlowValue == 0) {
          if (CurrentApplication != nullptr) {
            EngineApplicationRequestFullRedraw(CurrentApplication);
          }
          ClearConsoleForLaunch();
          (VOID)BootDeviceByIndex(Value);
          SetScreenLayout();
          TookOver = TRUE;
        }
        Started = TRUE;
        break;
      case SpecialKindExitAction:
        TookOver = RunExitAction(Value);
        Started = TRUE;
        break;
      case SpecialKindChangedCallback:
        (VOID)SendChangedCallback(ControlHandle(Control), Control->QuestionId, Value);
        break;
      case SpecialKindLegacyGroup: {
        SelectLegacyGroupByIndex(Value);
        UINT16 Devices = SelectedLegacyGroup != nullptr ? SelectedLegacyGroup->LegacyDeviceCount : 0;
        (VOID)WriteVariableByIndex(VAR_INDEX_LEGACY_GROUP_COUNT, &Devices, sizeof(Devices));
        break;
      }
      case SpecialKindHddSecurity:
        SelectHddSecurityDrive(Value);
        break;
      case SpecialKindHealthCount:
        (VOID)SaveHealthControllerCount(Value);
        break;
      case SpecialKindHealthRepair:
        RepairHealthController(Control, Value);
        break;
      default:
        break;
    }
  }
  if (!Started && (Info->Flags & SPECIAL_FLAG_LAUNCH_FILE) != 0) {
    Started = TRUE;
    if (ResetPendingFlag) {
      TookOver = CommitWithConfirm();
    } else if (BootFlowValue == 0) {
      ClearConsoleForLaunch();
      Cleared = TRUE;
      TookOver = !EFI_ERROR(BootFirmwareFile(&Info->FileGuid));
      Failed = !TookOver;
    }
  }
  if (!Started && (Info->Flags & SPECIAL_FLAG_LAUNCH_PATHS) != 0) {
    if (ResetPendingFlag) {
      TookOver = CommitWithConfirm();
    } else if (BootFlowValue == 0) {
      ClearConsoleForLaunch();
      Cleared = TRUE;
      TookOver = LaunchPaths(Info->Paths, &Failed);
    }
  }
  if (Cleared) {
    SetScreenLayout();
  }
  // A launch that failed says why, over the screen as it was.
  if (Failed && !TookOver) {
    RestoreScreen(Saved);
    Saved = nullptr;
    (VOID)ShowTemplateMessageBox(&MsgSecureBootShell, TEMPLATE_BOX_OK, nullptr);
  }
  if (Saved != nullptr) {
    FreeAndNull(reinterpret_cast<VOID **>(&Saved));
  }
  return TookOver;
}

VOID SpecialOptionsResetGlobals(VOID) {
  FreeAndNull(reinterpret_cast<VOID **>(&State.BootNames.Ids));
  FreeAndNull(reinterpret_cast<VOID **>(&State.DriverNames.Ids));
  for (ControlCopy &Slot : State.Copies) {
    FreeAndNull(reinterpret_cast<VOID **>(&Slot.Copy));
  }
  State = {};
}
