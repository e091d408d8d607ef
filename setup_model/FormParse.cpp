// The formset walk: pages from FORM and FORM_MAP, controls from statements, questions and
// checks, with their defaults, flags and condition scopes.
#include "setup_model/FormParse.h"

#include "efi/Guids.h"
#include "efi/HiiPackages.h"
#include "efi/Ifr.h"
#include "efi/IfrOpcodes.h"
#include "setup_model/FormParse_private.h"
#include "setup_model/HelperLib.h"
#include "setup_model/Ifr.h"
#include "setup_model/Varstore.h"


// Longest value a default opcode can carry (a BUFFER DEFAULT of a 127-byte opcode).
#define MAX_DEFAULT_VALUE 128

static UINT16 ReadU16(const UINT8 *Bytes) { return (UINT16)(Bytes[0] | (Bytes[1] << 8)); }
static UINT8 OpLength(const UINT8 *Op) { return (UINT8)(Op[1] & 0x7F); }
static BOOLEAN OpScope(const UINT8 *Op) { return (Op[1] & 0x80) != 0; }
static UINT64 Address(const UINT8 *Op) { return (UINT64)(UINTN)Op; }

static BOOLEAN IsCondition(UINT8 Code) { return IfrOpcodeIs(Code, IFR_KIND_CONDITION); }
static BOOLEAN IsVarstore(UINT8 Code) { return IfrOpcodeIs(Code, IFR_KIND_VARSTORE); }
// Questions whose varstore id names their storage.
static BOOLEAN HasStorage(UINT8 Code) { return IfrOpcodeIs(Code, IFR_KIND_STORAGE); }

// Opcodes whose question header the record reads (RESET_BUTTON has a statement header with
// its default id where the question id would be, and is read the same way).
static BOOLEAN HasQuestionHeader(UINT8 Code) { return HasStorage(Code) || Code == EFI_IFR_REF_OP; }

// ControlType of a record-producing opcode, -1 for the others.
static INTN ControlTypeOf(UINT8 Code) {
  switch (Code) {
    case EFI_IFR_SUBTITLE_OP: return ControlTypeSubtitle;
    case EFI_IFR_TEXT_OP: return ControlTypeText;
    case EFI_IFR_ONE_OF_OP: return ControlTypeOneOf;
    case EFI_IFR_CHECKBOX_OP: return ControlTypeOneOf;  // classified once the record is built
    case EFI_IFR_NUMERIC_OP: return ControlTypeNumeric;
    case EFI_IFR_PASSWORD_OP: return ControlTypePassword;
    case EFI_IFR_ACTION_OP: return ControlTypeAction;
    case EFI_IFR_RESET_BUTTON_OP: return ControlTypeResetButton;
    case EFI_IFR_REF_OP: return ControlTypeRef;
    case EFI_IFR_NO_SUBMIT_IF_OP: return ControlTypeNoSubmitIf;
    case EFI_IFR_INCONSISTENT_IF_OP: return ControlTypeInconsistentIf;
    case EFI_IFR_RULE_OP: return ControlTypeRule;
    case EFI_IFR_DATE_OP: return ControlTypeDate;
    case EFI_IFR_TIME_OP: return ControlTypeTime;
    case EFI_IFR_STRING_OP: return ControlTypeString;
    case EFI_IFR_ORDERED_LIST_OP: return ControlTypeOrderedList;
    case EFI_IFR_LOCKED_OP: return ControlTypeLockedMarker;
    default: return -1;
  }
}

// TRUE when the 16 bytes at At (no alignment) hold Guid.
static BOOLEAN GuidAt(const UINT8 *At, const EFI_GUID *Guid) { return BytesCompare(At, Guid, sizeof(EFI_GUID)) == 0; }

static BOOLEAN GuidIn(const EFI_GUID *Guid, const EFI_GUID *List, UINT32 Count) {
  for (UINT32 Index = 0; List != NULL && Index < Count; Index++) {
    if (GuidEqual(Guid, &List[Index])) {
      return TRUE;
    }
  }
  return FALSE;
}

// ---------------------------------------------------------------------------
// Walk state

enum WalkMode { WalkForm, WalkChecks };

struct DefaultValue {
  UINT16 DefaultId;
  UINT16 Length;  // bytes of Bytes that were read; the rest is zero
  UINT8  Bytes[MAX_DEFAULT_VALUE];
};

struct FormSetWalk {
  FormSetEntry *Entry;
  CheckedPackage Package;
  EFI_GUID FormSetGuid;
  UINT16 FormSetTitle;
  UINT16 Class;
  UINT16 SubClass;
  const UINT8 *FormSetCondition;  // null: none open
  EFI_STATUS Result;              // EFI_SUCCESS or EFI_ABORTED (driver health)
};

// The page being built: its header, then its control offsets.
struct PageBuffer {
  WorkBuffer Buffer;
};

static SetupPage *PageHeader(PageBuffer *Page) { return (SetupPage *)Page->Buffer.Data; }

// AppendControlOffset: one more control offset behind the page header.
static EFI_STATUS AppendControlOffset(PageBuffer *Page, UINT32 Offset) {
  WorkBuffer *B = &Page->Buffer;
  if ((UINT64)B->Used + 4 >= B->Size) {
    const UINT64 NewSize = (UINT64)B->Size + 128;
    if (NewSize > 0x7FFFFFFF) {
      return EFI_OUT_OF_RESOURCES;
    }
    UINT8 *Data = (UINT8 *)ResizePool(B->Data, B->Size, (UINTN)NewSize);
    if (Data == NULL) {
      return EFI_OUT_OF_RESOURCES;
    }
    B->Data = Data;
    B->Size = (UINT32)NewSize;
  }
  CopyBytes(B->Data + B->Used, &Offset, 4);
  B->Used += 4;
  PageHeader(Page)->ControlCount++;
  return EFI_SUCCESS;
}

// What ParseQuestion gathers from a question opcode and its scope.
struct QuestionInfo {
  UINT32 VariableIndex;
  UINT32 Flags;
  UINT16 DeviceStringId;
  UINT16 Width;
  DefaultValue Mfg;
  DefaultValue Std;
  DefaultValue *Extras;  // pool; ExtraCount used
  UINTN ExtraCount;
  BOOLEAN HasChecks;
  BOOLEAN CheckboxMarker;
  const UINT8 *RefreshGroup;  // REFRESH_ID opcode, null when none
};

static VOID StoreDefault(DefaultValue *Target, const DefaultValue *Value) {
  Target->Length = Value->Length;
  SetBytes(Target->Bytes, sizeof(Target->Bytes), 0);
  CopyBytes(Target->Bytes, Value->Bytes, Value->Length);
}

// Copies a typed value of the opcode Owner (value bytes from ValueAt, bounded by the
// opcode) and gives its width.
static VOID ReadIfrValue(UINT8 Type, const UINT8 *Owner, const UINT8 *ValueAt, UINT16 *Width, DefaultValue *Out) {
  SetBytes(Out->Bytes, sizeof(Out->Bytes), 0);
  UINT16 ValueWidth = 0;
  const UINT8 *OwnerEnd = Owner + OpLength(Owner);
  const UINT8 *From = ValueAt;
  UINTN Available = OwnerEnd > ValueAt ? (UINTN)(OwnerEnd - ValueAt) : 0;
  switch (Type) {
    case EFI_IFR_TYPE_NUM_SIZE_8: case EFI_IFR_TYPE_BOOLEAN: ValueWidth = 1; break;
    case EFI_IFR_TYPE_NUM_SIZE_16: case EFI_IFR_TYPE_STRING: ValueWidth = 2; break;
    case EFI_IFR_TYPE_NUM_SIZE_32: case EFI_IFR_TYPE_DATE: ValueWidth = 4; break;
    case EFI_IFR_TYPE_NUM_SIZE_64: ValueWidth = 8; break;
    case EFI_IFR_TYPE_TIME: ValueWidth = 3; break;
    case EFI_IFR_TYPE_BUFFER: case EFI_IFR_TYPE_REF: ValueWidth = *Width; break;
    case EFI_IFR_TYPE_OTHER: {
      // A constant VALUE expression in the DEFAULT's scope gives the value.
      Available = 0;
      if (OpScope(Owner)) {
        const UINT8 *Value = OwnerEnd;
        if (Value[0] == EFI_IFR_VALUE_OP && OpScope(Value)) {
          const UINT8 *Constant = Value + OpLength(Value);
          if (Constant[0] >= EFI_IFR_UINT8_OP && Constant[0] <= EFI_IFR_UINT64_OP) {
            ValueWidth = (UINT16)(1U << (Constant[0] - EFI_IFR_UINT8_OP));
            From = Constant + 2;
            Available = ValueWidth;  // the package check made the constant long enough
          }
        }
      }
      break;
    }
    default:
      *Width = 0;
      Out->Length = 1;
      return;
  }
  *Width = ValueWidth;
  UINTN Copy = ValueWidth < Available ? ValueWidth : Available;
  if (Copy > MAX_DEFAULT_VALUE) {
    Copy = MAX_DEFAULT_VALUE;
  }
  CopyBytes(Out->Bytes, From, Copy);
  Out->Length = (UINT16)(ValueWidth < MAX_DEFAULT_VALUE ? ValueWidth : MAX_DEFAULT_VALUE);
}

static EFI_STATUS ParseQuestion(FormSetWalk *W, const UINT8 *Op, const UINT8 *Condition, BOOLEAN StandardFormMap,
                                WalkMode Mode, QuestionInfo *Q) {
  SetBytes(Q, sizeof(*Q), 0);
  const UINT8 Code = Op[0];
  EFI_HII_HANDLE Handle = W->Entry->HiiHandle;
  UINT16 Natural = 0;
  if (Code == EFI_IFR_ONE_OF_OP || Code == EFI_IFR_NUMERIC_OP) {
    Natural = (UINT16)(1U << (GetIfrField8(Op, 13) & 0x0F));
  }
  if (Code == EFI_IFR_CHECKBOX_OP) {
    Natural = 1;
  }
  if (Code == EFI_IFR_ORDERED_LIST_OP) {
    Natural = GetIfrField8(Op, 13);
  }
  if (HasStorage(Code)) {
    Q->VariableIndex = MapVarstoreIdToVariable(GetIfrField16(Op, 8), Handle, Op);
  }
  if (HasQuestionHeader(Code)) {
    const UINT8 Flags = GetIfrField8(Op, 12);
    if (Flags & EFI_IFR_FLAG_READ_ONLY) Q->Flags |= CONTROL_FLAG_READ_ONLY;
    if (Flags & EFI_IFR_FLAG_CALLBACK) Q->Flags |= CONTROL_FLAG_INTERACTIVE;
    if (Flags & EFI_IFR_FLAG_RESET_REQUIRED) Q->Flags |= CONTROL_FLAG_RESET_REQUIRED;
  }
  if (Code == EFI_IFR_CHECKBOX_OP) {
    DefaultValue One = {0, 1, {1}};
    if (GetIfrField8(Op, 13) & EFI_IFR_CHECKBOX_DEFAULT) StoreDefault(&Q->Std, &One), Q->Width = 1;
    if (GetIfrField8(Op, 13) & EFI_IFR_CHECKBOX_DEFAULT_MFG) StoreDefault(&Q->Mfg, &One), Q->Width = 1;
  }
  UINT32 Refresh = 0;
  if ((Code == EFI_IFR_DATE_OP || Code == EFI_IFR_TIME_OP) && (GetIfrField8(Op, 13) & EFI_QF_DATE_STORAGE) == QF_DATE_STORAGE_TIME) {
    Refresh = 5;
  }
  if (Code == EFI_IFR_ACTION_OP && Condition != NULL && Condition[0] == EFI_IFR_SUPPRESS_IF_OP &&
      GetSuppressTestValue(Condition, Op) == 11) {
    Refresh = 1;
  }

  // A SUBTITLE's scope holds statements of their own, not parts of the subtitle.
  if (OpScope(Op) && Code != EFI_IFR_SUBTITLE_OP) {
    const UINT8 *End = IfrScopeEnd(Op, NULL);
    UINTN Defaults = 0;
    for (const UINT8 *Part = Op + OpLength(Op); Part < End; Part += OpLength(Part)) {
      Defaults += Part[0] == EFI_IFR_DEFAULT_OP ? 1 : 0;
    }
    if (Defaults > 0) {
      Q->Extras = (DefaultValue *)PoolAllocZeroed(Defaults * sizeof(DefaultValue));
      if (Q->Extras == NULL) {
        return EFI_OUT_OF_RESOURCES;
      }
    }
    for (const UINT8 *Part = Op + OpLength(Op); Part < End; Part += OpLength(Part)) {
      switch (Part[0]) {
        case EFI_IFR_ONE_OF_OPTION_OP: {
          const UINT8 Flags = GetIfrField8(Part, 4);
          if (Flags & (EFI_IFR_OPTION_DEFAULT | EFI_IFR_OPTION_DEFAULT_MFG)) {
            DefaultValue Value;
            ReadIfrValue(GetIfrField8(Part, 5), Part, Part + 6, &Q->Width, &Value);
            if (Flags & EFI_IFR_OPTION_DEFAULT) StoreDefault(&Q->Std, &Value);
            if (Flags & EFI_IFR_OPTION_DEFAULT_MFG) StoreDefault(&Q->Mfg, &Value);
          }
          break;
        }
        case EFI_IFR_DEFAULT_OP: {
          const UINT16 DefaultId = GetIfrField16(Part, 2);
          const UINT8 Type = GetIfrField8(Part, 4);
          if (Type == EFI_IFR_TYPE_BUFFER) Q->Width = (UINT16)(OpLength(Part) - EFI_IFR_DEFAULT_FIXED_SIZE);
          if (Type == EFI_IFR_TYPE_REF) Q->Width = 22;
          DefaultValue *Extra = &Q->Extras[Q->ExtraCount++];
          Extra->DefaultId = DefaultId;
          // A DEFAULT with a scope is given by the expression there, whatever type it names:
          // the opcode holds no value bytes, so neither default takes any from it. (A type
          // OTHER's constant VALUE is read as a constant below.)
          if (OpScope(Part) && Type != EFI_IFR_TYPE_OTHER) {
            Q->Flags |= CONTROL_FLAG_DEFAULT_EXPRESSION;
            Extra->Length = 0;
          } else {
            ReadIfrValue(Type, Part, Part + EFI_IFR_DEFAULT_FIXED_SIZE, &Q->Width, Extra);
            Extra->DefaultId = DefaultId;
            // Default id 0x0020, not the UEFI manufacturing class 0x0001, is the
            // manufacturing default here.
            if (DefaultId == EFI_HII_DEFAULT_CLASS_STANDARD) StoreDefault(&Q->Std, Extra);
            if (DefaultId == 0x0020) StoreDefault(&Q->Mfg, Extra);
          }
          if (Type == EFI_IFR_TYPE_OTHER && Q->Width == 0) {
            Q->Flags |= CONTROL_FLAG_DEFAULT_EXPRESSION;
          } else if (Natural != 0) {
            Q->Width = Natural;
          }
          break;
        }
        case EFI_IFR_LOCKED_OP:
          Q->Flags |= CONTROL_FLAG_READ_ONLY;
          break;
        case EFI_IFR_REFRESH_OP:
          Refresh = (UINT32)GetIfrField8(Part, 2) * 5U;
          if (Refresh > 255) Refresh = 255;
          break;
        case EFI_IFR_REFRESH_ID_OP:
          Q->Flags |= CONTROL_FLAG_REFRESH_ID;
          Q->RefreshGroup = Part;
          break;
        case EFI_IFR_VARSTORE_DEVICE_OP:
          Q->DeviceStringId = GetIfrField16(Part, 2);
          break;
        case EFI_IFR_MAP_OP:
        case EFI_IFR_READ_OP:
        case EFI_IFR_WRITE_OP:
          if (StandardFormMap) Q->Flags |= CONTROL_FLAG_FORM_MAP_EXPRESSION;
          break;
        case EFI_IFR_GUID_OP:
          if (GuidAt(Part + 2, &gCheckboxMarkerGuid)) Q->CheckboxMarker = TRUE;
          break;
        case EFI_IFR_INCONSISTENT_IF_OP:
        case EFI_IFR_NO_SUBMIT_IF_OP:
          if (Mode == WalkForm) Q->HasChecks = TRUE;
          break;
        default:
          break;
      }
    }
  }
  Q->Flags |= Refresh << CONTROL_FLAG_REFRESH_SHIFT;
  return EFI_SUCCESS;
}

static EFI_STATUS ParseFormOpcodes(FormSetWalk *W, const UINT8 *Start, const UINT8 *Limit, PageBuffer *Page,
                                   WalkMode Mode, const UINT8 **Next);

// Copies a default of Value into a record field of Width bytes (cut or zero-extended).
static VOID FitDefault(UINT8 *Field, UINT16 Width, const DefaultValue *Value) {
  const UINTN Copy = Value->Length < Width ? Value->Length : Width;
  CopyBytes(Field, Value->Bytes, Copy < MAX_DEFAULT_VALUE ? Copy : MAX_DEFAULT_VALUE);
}

static EFI_STATUS BuildRecord(FormSetWalk *W, const UINT8 *Op, UINT16 Type, const UINT8 *Condition, BOOLEAN Locked,
                              UINT16 SequenceKey, PageBuffer *Page, WalkMode Mode) {
  SetupPage *Header = PageHeader(Page);
  QuestionInfo Q;
  EFI_STATUS Status = ParseQuestion(W, Op, Condition, (Header->Flags & PAGE_FLAG_STANDARD_FORM_MAP) != 0, Mode, &Q);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  const UINT8 ExtraCount = (UINT8)(Q.ExtraCount > 0xFF ? 0xFF : Q.ExtraCount);
  const UINT32 Size = SetupControlSize(Q.Width, ExtraCount);
  SetupControl *Control = (SetupControl *)PoolAllocZeroed(Size);
  if (Control == NULL) {
    FreeAndNull((VOID **)&Q.Extras);
    return EFI_OUT_OF_RESOURCES;
  }
  const UINT8 Code = Op[0];
  Control->HiiHandle = (UINT64)(UINTN)W->Entry->HiiHandle;
  Control->VariableIndex = Q.VariableIndex;
  Control->DeviceStringId = Q.DeviceStringId;
  Control->ExtraDefaultCount = ExtraCount;
  Control->Type = Type;
  if (Code == EFI_IFR_CHECKBOX_OP) {
    Control->Type = Q.CheckboxMarker ? ControlTypeMarkedCheckbox : ControlTypeCheckbox;
  }
  Control->Page = Header->PageNumber;
  Control->DestinationPage = CONTROL_NO_DESTINATION;
  Control->Flags = CONTROL_FLAG_PARSED | (Locked ? CONTROL_FLAG_READ_ONLY : 0) | Q.Flags;
  Control->SequenceKey = SequenceKey;
  const BOOLEAN IsCheck = Type == ControlTypeInconsistentIf || Type == ControlTypeNoSubmitIf;
  Control->Opcode = IsCheck ? 0 : Address(Op);
  Control->ConditionScope = Address(Condition);
  Control->DefaultWidth = Q.Width;
  Control->DefaultWidth2 = Q.Width;
  if (Code == EFI_IFR_SUBTITLE_OP || Code == EFI_IFR_TEXT_OP || HasQuestionHeader(Code) ||
      Code == EFI_IFR_RESET_BUTTON_OP) {
    Control->PromptId = GetIfrField16(Op, 2);
  }
  if (Code == EFI_IFR_TEXT_OP || HasQuestionHeader(Code) || Code == EFI_IFR_RESET_BUTTON_OP) {
    Control->HelpId = GetIfrField16(Op, 4);
  }
  if (HasQuestionHeader(Code) || Code == EFI_IFR_RESET_BUTTON_OP) {
    Control->QuestionId = GetIfrField16(Op, 6);
  }
  if (Code == EFI_IFR_RULE_OP) {
    Control->QuestionId = GetIfrField8(Op, 2);
  }
  if (Code == EFI_IFR_REF_OP) {
    // A REF without FormId (13 bytes) names no form: its target comes from its value.
    Control->DestinationPage = OpLength(Op) >= 15 ? LookupFormPage(GetIfrField16(Op, 13)) : 0;
    if (OpLength(Op) > 16) {
      Control->TargetQuestionId = GetIfrField16(Op, 15);
    }
  }
  FitDefault(ControlMfgDefault(Control), Q.Width, &Q.Mfg);
  FitDefault(ControlStdDefault(Control), Q.Width, &Q.Std);
  const BOOLEAN StoredWidth = Q.Width == 1 || Q.Width == 2 || Q.Width == 4 || Q.Width == 8;
  for (UINT32 Index = 0; StoredWidth && Index < ExtraCount; Index++) {
    UINT8 *Extra = ControlExtraDefault(Control, Index);
    CopyBytes(Extra, &Q.Extras[Index].DefaultId, 2);
    FitDefault(Extra + 2, Q.Width, &Q.Extras[Index]);
  }
  FreeAndNull((VOID **)&Q.Extras);

  if (Q.RefreshGroup != NULL) {
    EFI_GUID Group;
    CopyBytes(&Group, Q.RefreshGroup + 2, sizeof(Group));
    Status = CreateRefreshEvent(Control, &Group);
  }
  UINT32 Offset = 0;
  if (!EFI_ERROR(Status)) {
    Status = AppendControl(Control, Size, &Offset);
  }
  FreeAndNull((VOID **)&Control);
  if (!EFI_ERROR(Status)) {
    Status = AppendControlOffset(Page, Offset);
  }
  if (!EFI_ERROR(Status) && Q.HasChecks && OpScope(Op)) {
    const UINT8 *Ignored = NULL;
    Status = ParseFormOpcodes(W, Op + OpLength(Op), IfrScopeEnd(Op, NULL), Page, WalkChecks, &Ignored);
  }
  return Status;
}

// Walks one form (WalkForm, from behind the FORM or FORM_MAP header through its END) or the
// scope content of a question for its checks (WalkChecks, up to Limit). *Next gets the
// opcode behind the last one consumed.
static EFI_STATUS ParseFormOpcodes(FormSetWalk *W, const UINT8 *Start, const UINT8 *Limit, PageBuffer *Page,
                                   WalkMode Mode, const UINT8 **Next) {
  // The codes of the scopes this walk opened; a form walk starts inside its FORM.
  UINT8 *Open = (UINT8 *)PoolAlloc(W->Package.MaxDepth + 2);
  if (Open == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINTN Depth = 0;
  if (Mode == WalkForm) {
    Open[Depth++] = EFI_IFR_FORM_OP;
  }
  const UINT8 *ConditionStart = NULL;
  UINTN ConditionDepth = 0;
  BOOLEAN Locked = FALSE;
  UINT32 SequenceKey = 0;
  const UINT8 *FormSetCondition = Mode == WalkForm ? W->FormSetCondition : NULL;
  EFI_STATUS Status = EFI_SUCCESS;

  const UINT8 *Op = Start;
  while (Op < Limit && !EFI_ERROR(Status)) {
    if (Op[0] == EFI_IFR_END_OP) {
      if (Depth == 0) {
        break;  // cannot happen in a checked package
      }
      const UINT8 Closed = Open[--Depth];
      if (IsCondition(Closed) && ConditionDepth > 0 && --ConditionDepth == 0) {
        ConditionStart = NULL;
      }
      Op += OpLength(Op);
      if (Mode == WalkForm && Depth == 0) {
        break;  // the form's own END
      }
      continue;
    }
    if (OpScope(Op)) {
      Open[Depth++] = Op[0];
    }
    if (IsCondition(Op[0]) && OpScope(Op)) {
      if (ConditionDepth == 0) {
        ConditionStart = FormSetCondition != NULL ? FormSetCondition : Op;
      }
      ConditionDepth++;
    }
    if (Op[0] == EFI_IFR_MODAL_TAG_OP && Mode == WalkForm) {
      PageHeader(Page)->Flags |= PAGE_FLAG_MODAL;
    }
    if (IsVarstore(Op[0])) {
      Status = ParseVarstoreOpcode(Op, W->Entry->HiiHandle);
      if (Status == EFI_OUT_OF_RESOURCES) {
        break;
      }
      Status = EFI_SUCCESS;
    }
    INTN Type = ControlTypeOf(Op[0]);
    // The second walk over a question's scope makes only its check records.
    if (Mode == WalkChecks && Type != ControlTypeInconsistentIf && Type != ControlTypeNoSubmitIf) {
      Type = -1;
    }
    if (Type >= 0) {
      const UINT8 *Condition =
          Op[0] == EFI_IFR_RULE_OP ? Op : (FormSetCondition != NULL ? FormSetCondition : ConditionStart);
      Status = BuildRecord(W, Op, (UINT16)Type, Condition, Locked, (UINT16)SequenceKey, Page, Mode);
      if (EFI_ERROR(Status)) {
        break;
      }
      if (Op[0] == EFI_IFR_LOCKED_OP) {
        Locked = TRUE;
      }
      if (OpScope(Op)) {
        UINTN Skipped = 0;
        const UINT8 *End = IfrScopeEnd(Op, &Skipped);
        const BOOLEAN EmptyScope = End == Op + OpLength(Op);
        if (Op[0] != EFI_IFR_SUBTITLE_OP || EmptyScope) {
          // Skip to the scope's END (which the next round pops); each opcode skipped and the
          // END's detection count in the sequence key.
          SequenceKey += (UINT32)Skipped + 1;
          Op = End;
          continue;
        }
      }
    }
    Op += OpLength(Op);
  }
  FreeAndNull((VOID **)&Open);
  *Next = Op;
  return Status;
}

// ---------------------------------------------------------------------------
// Pages

static EFI_STATUS BuildPage(FormSetWalk *W, const UINT8 *FormOp, const UINT8 **Next) {
  PageBuffer Page = {{NULL, 0, 0}};
  Page.Buffer.Data = (UINT8 *)PoolAllocZeroed(40);
  if (Page.Buffer.Data == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  Page.Buffer.Size = 40;
  Page.Buffer.Used = sizeof(SetupPage);
  SetupPage *Header = PageHeader(&Page);
  Header->FormId = GetIfrField16(FormOp, 2);
  if (FormOp[0] == EFI_IFR_FORM_OP) {
    Header->TitleId = GetIfrField16(FormOp, 4);
  } else {
    const UINTN Methods = (OpLength(FormOp) - 4) / 18;
    const UINT8 *Title = FormOp + 4;
    for (UINTN Index = 0; Index < Methods; Index++) {
      const UINT8 *Method = FormOp + 4 + Index * 18;
      if (GuidAt(Method + 2, &gEfiHiiStandardFormGuid)) {
        Title = Method;
        Header->Flags |= PAGE_FLAG_STANDARD_FORM_MAP;
        break;
      }
    }
    Header->TitleId = ReadU16(Title);
  }
  EFI_STATUS Status = EFI_SUCCESS;
  const UINT32 PageNumber = ParsedPageCount();
  if (PageNumber >= 0xFFFF) {
    Status = EFI_OUT_OF_RESOURCES;  // page numbers are 16-bit
  }
  UINT16 ClassIndex = 0;
  if (!EFI_ERROR(Status)) {
    Status = AddPageId(&W->FormSetGuid, W->Class, W->SubClass, &ClassIndex);
  }
  if (EFI_ERROR(Status)) {
    FreeAndNull((VOID **)&Page.Buffer.Data);
    return Status;
  }
  Header = PageHeader(&Page);
  Header->PageNumber = (UINT16)PageNumber;
  Header->PageClassIndex = ClassIndex;
  Header->HiiHandle = (UINT64)(UINTN)W->Entry->HiiHandle;
  Header->ParentPage = LookupFormParent(Header->FormId);

  const BOOLEAN DriverHealth = GuidEqual(&W->FormSetGuid, &gEfiHiiDriverHealthFormsetGuid);
  const BOOLEAN UserCredential = GuidEqual(&W->FormSetGuid, &gEfiHiiUserCredentialFormsetGuid);
  if (!GuidIn(&W->FormSetGuid, FormParseWork()->ParserSectionFormSetGuids,
              FormParseWork()->ParserSectionFormSetGuidCount) &&
      Header->ParentPage == 0) {
    // The formset's top page.
    Header->TitleId = W->FormSetTitle;
    Header->Flags |= PAGE_FLAG_NOT_TOP_LEVEL;
    if (!FormParseWork()->SendFormMode) {
      if (!DriverHealth && !UserCredential) {
        Header->Flags |= PAGE_FLAG_DYNAMIC_TOP;
        Header->ParentPage = DynamicParentPage;
      }
      if (DriverHealth) {
        W->Result = EFI_ABORTED;
      }
    } else if (FormParseWork()->SendFormFormSetGuid != NULL
                   ? GuidEqual(&W->FormSetGuid, FormParseWork()->SendFormFormSetGuid)
                   : (!DriverHealth && !UserCredential)) {
      Header->Flags &= ~PAGE_FLAG_NOT_TOP_LEVEL;
    }
  }

  Status = ParseFormOpcodes(W, FormOp + OpLength(FormOp), W->Package.End, &Page, WalkForm, Next);
  if (!EFI_ERROR(Status)) {
    Status = AppendPage(PageHeader(&Page));
  }
  if (!EFI_ERROR(Status) && PageHeader(&Page)->ControlCount > 0xFFFD) {
    ShowUnrecoverableError(u"Reached DUX Maximum supported Controls");
  }
  FreeAndNull((VOID **)&Page.Buffer.Data);
  return Status;
}

// Adds the formset to the root page: a zero control offset (two in front of the eighth
// REF), then a REF to the formset's first page.
static EFI_STATUS AddRootRef(FormSetWalk *W) {
  SetupPage *Root = (SetupPage *)FormParseWork()->ParsedRootPage.Data;
  for (UINT32 C = 0; FormParseWork()->DynamicParseMode && Root != NULL && ControlBlob != NULL && C < Root->ControlCount;
       C++) {
    SetupControl *Vacant = (SetupControl *)(ControlBlob + Root->ControlOffsets[C]);
    if (Root->ControlOffsets[C] != 0 && Vacant->Type == ControlTypeRef && Vacant->HiiHandle == 0 &&
        Vacant->Reserved1A == ROOT_REF_VACANT) {
      Vacant->HiiHandle = (UINT64)(UINTN)W->Entry->HiiHandle;
      Vacant->DestinationPage = (UINT16)ParsedPageCount();
      Vacant->Reserved1A = 0;
      FormParseWork()->RootRefCount++;
      return EFI_SUCCESS;
    }
  }
  EFI_STATUS Status = AppendRootControlOffset(0);
  if (!EFI_ERROR(Status) && FormParseWork()->RootRefCount == 7) {
    Status = AppendRootControlOffset(0);
  }
  if (EFI_ERROR(Status)) {
    return Status;
  }
  SetupControl Ref;
  SetBytes(&Ref, sizeof(Ref), 0);
  Ref.HiiHandle = (UINT64)(UINTN)W->Entry->HiiHandle;
  Ref.Type = ControlTypeRef;
  Ref.DestinationPage = (UINT16)ParsedPageCount();
  Ref.Flags = CONTROL_FLAG_PARSED;
  UINT32 Offset = 0;
  Status = AppendControl(&Ref, sizeof(Ref), &Offset);
  if (!EFI_ERROR(Status)) {
    Status = AppendRootControlOffset(Offset);
  }
  if (!EFI_ERROR(Status)) {
    FormParseWork()->RootRefCount++;
  }
  return Status;
}

// Class and subclass from a GUID opcode of the class extension GUID; other GUID opcodes
// (whatever their byte 18 holds) are a vendor's and leave them alone.
static VOID ReadClassExtension(FormSetWalk *W, const UINT8 *Op) {
  if (OpLength(Op) < 21 || !GuidAt(Op + 2, &gEfiIfrTianoGuid)) {
    return;
  }
  if (GetIfrField8(Op, 18) == EFI_IFR_EXTEND_OP_CLASS) {
    W->Class = GetIfrField16(Op, 19);
  } else if (GetIfrField8(Op, 18) == EFI_IFR_EXTEND_OP_SUBCLASS) {
    W->SubClass = GetIfrField16(Op, 19);
  }
}

static EFI_STATUS WalkFormSet(FormSetWalk *W, const UINT8 *FormSet) {
  SetupVariable Setup;
  SetBytes(&Setup, sizeof(Setup), 0);
  Setup.Guid = W->FormSetGuid;
  WideStrCopy(Setup.Name, SETUP_VARIABLE_NAME_LENGTH, u"Setup");
  Setup.Attributes = 7;
  EFI_STATUS Status = EFI_SUCCESS;
  if (!FindSetupVariable(&W->FormSetGuid, NULL)) {
    Status = AppendVariable(&Setup, NULL);
  }
  if (!EFI_ERROR(Status)) {
    Status = BuildFormIdMap(FormSet, W->Package.End, (UINT16)ParsedPageCount());
  }
  if (!EFI_ERROR(Status)) {
    Status = AddRootRef(W);
  }
  UINTN Depth = 1;  // the FORM_SET's scope
  UINTN ConditionDepth = 0;
  const UINT8 *Op = FormSet + OpLength(FormSet);
  while (!EFI_ERROR(Status) && Depth > 0 && Op < W->Package.End) {
    switch (Op[0]) {
      case EFI_IFR_FORM_OP:
      case EFI_IFR_FORM_MAP_OP:
        Status = BuildPage(W, Op, &Op);
        continue;
      case EFI_IFR_SUPPRESS_IF_OP:
      case EFI_IFR_GRAY_OUT_IF_OP:
      case EFI_IFR_DISABLE_IF_OP:
        if (OpScope(Op) && W->FormSetCondition == NULL) {
          W->FormSetCondition = Op;
          ConditionDepth = Depth + 1;
        }
        break;
      case EFI_IFR_VARSTORE_OP:
      case EFI_IFR_VARSTORE_NAME_VALUE_OP:
      case EFI_IFR_VARSTORE_EFI_OP:
        if (ParseVarstoreOpcode(Op, W->Entry->HiiHandle) == EFI_OUT_OF_RESOURCES) {
          Status = EFI_OUT_OF_RESOURCES;
        }
        break;
      case EFI_IFR_GUID_OP:
        ReadClassExtension(W, Op);
        break;
      case EFI_IFR_END_OP:
        // The formset condition ends with its own scope, not with a nested one's.
        if (Depth == ConditionDepth) {
          W->FormSetCondition = NULL;
          ConditionDepth = 0;
        }
        Depth--;
        break;
      default:
        break;
    }
    if (OpScope(Op)) {
      Depth++;
    }
    Op += OpLength(Op);
  }
  return Status;
}

EFI_STATUS ParseFormSet(FormSetEntry *Entry) {
  if (Entry == NULL || Entry->FormPackage == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  const UINT8 *Package = Entry->FormPackage;
  const UINT32 Header = (UINT32)Package[0] | ((UINT32)Package[1] << 8) | ((UINT32)Package[2] << 16) |
                        ((UINT32)Package[3] << 24);
  if ((Header >> 24) != EFI_HII_PACKAGE_FORMS) {
    return EFI_UNSUPPORTED;
  }
  FormSetWalk W;
  SetBytes(&W, sizeof(W), 0);
  W.Entry = Entry;
  W.Result = EFI_SUCCESS;
  CHAR16 Message[96];
  EFI_STATUS Status = CheckFormPackage(Package, Header & 0x00FFFFFF, &W.Package, Message, 96);
  if (EFI_ERROR(Status)) {
    // Refused whole: nothing of it is added and it is not read any further. It counts as
    // parsed, like a formset of a foreign class, so that a rebuild does not refuse it again.
    ShowUnrecoverableError(Message);
    Entry->Parsed = 1;
    return Status;
  }
  const UINT8 *FormSet = Package + 4;
  if (FormSet >= W.Package.End || FormSet[0] != EFI_IFR_FORM_SET_OP ||
      (FormSet[22] & EFI_IFR_FORM_SET_CLASS_GUID_COUNT_MASK) == 0) {
    Entry->Parsed = 1;
    return EFI_ABORTED;  // no formset, or one that lists no class GUID
  }
  if (!GuidAt(FormSet + 23, &gEfiHiiPlatformSetupFormsetGuid) && !GuidAt(FormSet + 23, &gEfiHiiDriverHealthFormsetGuid)) {
    Entry->Parsed = 1;
    return EFI_ABORTED;
  }
  CopyBytes(&W.FormSetGuid, FormSet + 2, sizeof(EFI_GUID));
  W.FormSetTitle = GetIfrField16(FormSet, 18);
  Status = InitFormParseWorkLists();
  if (!EFI_ERROR(Status)) {
    Status = WalkFormSet(&W, FormSet);
  }
  FreeVarStoreMap();
  FreeFormIdMap();
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Entry->Parsed = 1;
  return W.Result;
}
