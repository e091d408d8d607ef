// The text application's one-of and checkbox control: the selected option shown right of
// the value column, chosen in a list popup or cycled with plus and minus.
#include "setup_model/HookPoints.h"
#include "engine_ui/PasswordControl.h"
#include "engine_ui/Popup.h"
#include "engine_ui/Popup_private.h"
#include "engine_ui/StatementControls.h"
#include "engine_ui/TextApplication.h"
#include "engine_ui/TextScreen.h"
#include "engine_ui/ValueControls.h"
#include "setup_model/Callback.h"
#include "setup_model/Condition.h"
#include "setup_model/ControlValue.h"
#include "setup_model/HelperLib.h"
#include "setup_model/Ifr.h"
#include "setup_model/VarCache.h"

static OptionControl *AsOption(VOID *Object) { return static_cast<OptionControl *>(Object); }
static SetupControl *Record(ControlBase *Control) { return reinterpret_cast<SetupControl *>(&Control->Header); }

static UINT16 OptionOffset(const OptionControl *Self) {
  return GetIfrVarOffset((const UINT8 *)(UINTN)Self->Control.Header.Opcode, Self->Control.Header.VariableIndex);
}
static UINT16 OptionWidth(const OptionControl *Self) {
  UINT16 Width = GetIfrValueWidth((const UINT8 *)(UINTN)Self->Control.Header.Opcode);
  return Width == 0 || Width > 8 ? 1 : Width;
}

// Fetches the options again (the array is replaced only when that succeeds).
static EFI_STATUS LoadOptions(OptionControl *Self) {
  EFI_HII_HANDLE Handle = NULL;
  UINT16 *Ids = NULL;
  UINT64 *Values = NULL;
  UINTN Count = 0;
  UINT8 Interactive = 0;
  UINT16 QuestionId = 0;
  EFI_STATUS Status = GetControlOptions(Record(&Self->Control), &Handle, &Ids, &Values, &Count, &Interactive, &QuestionId);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  OptionEntry *Options = NULL;
  if (Count != 0) {
    Options = static_cast<OptionEntry *>(PoolAllocZeroed(Count * sizeof(OptionEntry)));
  }
  if (Count != 0 && Options == NULL) {
    FreeAndNull((VOID **)&Ids);
    FreeAndNull((VOID **)&Values);
    return EFI_OUT_OF_RESOURCES;
  }
  for (UINTN Index = 0; Index < Count; Index++) {
    Options[Index].StringId = Ids[Index];
    Options[Index].Value = Values[Index];
  }
  FreeAndNull((VOID **)&Ids);
  FreeAndNull((VOID **)&Values);
  FreeAndNull((VOID **)&Self->Options);
  Self->Options = Options;
  Self->OptionCount = (UINT32)Count;
  Self->TextHandle = (UINT64)(UINTN)Handle;
  Self->Interactive = Interactive;
  Self->QuestionId = QuestionId;
  if (Self->Selected >= Self->OptionCount) {
    Self->Selected = 0;
  }
  return EFI_SUCCESS;
}

// The option whose value is the stored one; 0 when none (or nothing can be read).
static BOOLEAN FindSelectedOption(OptionControl *Self) {
  UINT64 Stored = 0;
  Self->Selected = 0;
  if (EFI_ERROR(GetVariableValue(Self->Control.Header.VariableIndex, OptionOffset(Self), OptionWidth(Self), &Stored,
                                 FALSE))) {
    return FALSE;
  }
  for (UINT32 Index = 0; Index < Self->OptionCount; Index++) {
    if (Self->Options[Index].Value == Stored) {
      Self->Selected = (UINT16)Index;
      return TRUE;
    }
  }
  return FALSE;
}

// As FindSelectedOption; a stored value no option has becomes the default's option, else
// the option with the smallest value, written back.
static VOID SyncOptionSelection(OptionControl *Self) {
  if (FindSelectedOption(Self) || Self->OptionCount == 0) {
    return;
  }
  UINT32 Index = Self->Control.Header.VariableIndex;
  if (Index == VAR_INDEX_BOOT_ORDER || Index == VAR_INDEX_DRIVER_ORDER) {
    Self->Selected = 0;
    return;
  }
  UINT64 Default = 0;
  UINT32 Chosen = Self->OptionCount;
  if (!EFI_ERROR(GetVariableValue(Index, OptionOffset(Self), OptionWidth(Self), &Default, TRUE))) {
    for (UINT32 Option = 0; Option < Self->OptionCount; Option++) {
      if ((Self->Options[Option].Value & 0xFFFF) == (Default & 0xFFFF)) {
        Chosen = Option;
        break;
      }
    }
  }
  UINTN Width = OptionWidth(Self) < 2 ? OptionWidth(Self) : 2;
  if (Chosen == Self->OptionCount ||
      EFI_ERROR(SetVariableValue(Index, OptionOffset(Self), Width, &Self->Options[Chosen].Value))) {
    Chosen = 0;
    for (UINT32 Option = 1; Option < Self->OptionCount; Option++) {
      if (Self->Options[Option].Value < Self->Options[Chosen].Value) {
        Chosen = Option;
      }
    }
    (VOID)SetVariableValue(Index, OptionOffset(Self), Width, &Self->Options[Chosen].Value);
  }
  Self->Selected = (UINT16)Chosen;
}

static VOID CommitOptionSelection(OptionControl *Self) {
  ControlBase *Control = &Self->Control;
  if (Self->Selected >= Self->OptionCount) {
    return;
  }
  ControlHeader Header = Control->Header;
  ControlCallbackData *Data = Control->Object.CallbackData;
  UINT64 Value = Self->Options[Self->Selected].Value;
  SaveCallbackOldValue(reinterpret_cast<SetupControl *>(&Header));
  if (Control->Object.Callback != NULL && Data != NULL) {
    Data->Value.VariableIndex = Header.VariableIndex;
    Data->Value.Offset = OptionOffset(Self);
    Data->Value.Width = OptionWidth(Self);
    Data->Value.Value = (UINT64)(UINTN)&Value;
    Control->Object.Callback(Control->Object.CallbackContainer, Self, Data);
    Data->Value.Value = 0;
  }
  if (Self->Interactive) {
    (VOID)InvokeQuestionCallback(reinterpret_cast<SetupControl *>(&Header), Header.QuestionId, CALLBACK_KIND_CHANGE);
  }
}

static VOID EFIAPI OptionItemChosen(VOID *Context, VOID *Popup, UINT16 *Selected) {
  (VOID)Popup;
  OptionControl *Self = static_cast<OptionControl *>(Context);
  Self->PopupFinished = 1;
  if (Selected != NULL) {
    Self->PopupChosen = 1;
    Self->PopupChoice = *Selected;
  }
}

static VOID OptionPopupResultCallback(VOID *Container, VOID *Popup, VOID *Data) {
  UINT16 *Selected = static_cast<UINT16 *>(Data);
  OptionItemChosen(Container, Popup, Selected);
}

static VOID ClosePopup(OptionControl *Self) {
  (VOID)CallDestroy(Self->Popup, TRUE);
  Self->Popup = NULL;
  Self->Control.State = 0;
  Self->PopupFinished = 0;
  Self->PopupChosen = 0;
}

// Opens the list popup of the options at the selected one.
static EFI_STATUS OpenOptionPopup(OptionControl *Self) {
  if (Self->OptionCount == 0 || Self->OptionCount > 0xFFFF) {
    return EFI_UNSUPPORTED;
  }
  PopupMenuItem *Items = static_cast<PopupMenuItem *>(PoolAllocZeroed(Self->OptionCount * sizeof(PopupMenuItem)));
  if (Items == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  for (UINT32 Index = 0; Index < Self->OptionCount; Index++) {
    Items[Index].StringId = Self->Options[Index].StringId;
    Items[Index].Callback = OptionItemChosen;
    Items[Index].Context = Self;
  }
  ControlHeader Header = Self->Control.Header;
  Header.HiiHandle = Self->TextHandle;
  Header.Flags |= CONTROL_FLAG_PARSED;
  PopupMenu Menu = {Self->PromptId, (UINT16)Self->OptionCount, Items, 0, &Header, 0};
  VOID *Popup = NULL;
  EFI_STATUS Status = ListPopupTable.Control.Base.Create(&Popup);
  if (!EFI_ERROR(Status)) {
    Status = ListPopupTable.InitializeFromMenu(Popup, &Menu);
  }
  FreeAndNull((VOID **)&Items);
  if (EFI_ERROR(Status)) {
    (VOID)CallDestroy(Popup, TRUE);
    return Status;
  }
  ListPopup *List = static_cast<ListPopup *>(Popup);
  List->Selected = Self->Selected < List->ItemCount ? Self->Selected : 0;
  (VOID)ListPopupTable.Control.Base.SetCallback(Popup, Self, OptionPopupResultCallback, NULL);
  Self->Popup = List;
  Self->PopupFinished = 0;
  Self->PopupChosen = 0;
  Self->Control.State = 1;
  return CallDraw(Popup);
}

static EFI_STATUS OptionControlDestroy(VOID *Object, BOOLEAN FreeObject) {
  if (Object == NULL) {
    return EFI_SUCCESS;
  }
  OptionControl *Self = AsOption(Object);
  if (Self->Popup != NULL) {
    ClosePopup(Self);
  }
  EFI_STATUS Status = ControlBaseTable.Base.Destroy(Object, FALSE);
  FreeAndNull((VOID **)&Self->Options);
  if (FreeObject) {
    FreeAndNull(&Object);
  }
  return Status;
}

static EFI_STATUS OptionControlInitialize(VOID *Object, VOID *Header) {
  OptionControl *Self = AsOption(Object);
  EFI_STATUS Status = ControlBaseTable.Base.Initialize(Object, Header);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  const UINT8 *Op = (const UINT8 *)(UINTN)Self->Control.Header.Opcode;
  Self->PromptId = GetIfrPromptId(Op);
  Self->Control.Header.HelpId = GetIfrHelpId(Op);
  Status = LoadOptions(Self);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Self->RefreshCountdown =
      (UINT8)((Self->Control.Header.Flags & CONTROL_FLAG_REFRESH_MASK) >> CONTROL_FLAG_REFRESH_SHIFT);
  Self->ValueColumn = (UINT8)LayoutValueColumn;
  Self->Popup = NULL;
  Self->Control.Foreground = 0x01;
  Self->Control.Background = 0x70;
  return EFI_SUCCESS;
}

// "[text]" of the selected option; null when none.
static CHAR16 *SelectedText(OptionControl *Self) {
  if (Self->Selected >= Self->OptionCount) {
    return NULL;
  }
  CHAR16 *Name = FetchPopupString(Self->TextHandle, Self->Options[Self->Selected].StringId);
  UINTN Length = Name != NULL ? WideStrLen(Name) : 0;
  CHAR16 *Text = static_cast<CHAR16 *>(PoolAllocZeroed((Length + 3) * sizeof(CHAR16)));
  if (Text != NULL) {
    Text[0] = u'[';
    if (Length != 0) {
      CopyBytes(Text + 1, Name, Length * sizeof(CHAR16));
    }
    Text[Length + 1] = u']';
  }
  FreeString(&Name);
  return Text;
}

static EFI_STATUS OptionControlDraw(VOID *Object) {
  OptionControl *Self = AsOption(Object);
  ControlBase *Control = &Self->Control;
  if (Self->Popup != NULL) {
    return CallDraw(Self->Popup);
  }
  UINT8 Condition = ControlCondition(Control);
  if (Condition != CONDITION_NORMAL && Condition != CONDITION_GRAYED_OUT) {
    return EFI_UNSUPPORTED;
  }
  (VOID)LoadOptions(Self);
  SyncOptionSelection(Self);
  UINT8 Attribute = Condition == CONDITION_GRAYED_OUT ? (UINT8)(0x08 | Control->Background)
                    : Control->Focused                ? ControlFocusAttribute(Control)
                                                      : ControlNormalAttribute(Control);
  CHAR16 *Prompt = FetchControlPrompt(Control);
  UINTN PromptColumns = Self->ValueColumn < Control->Width ? Self->ValueColumn : Control->Width;
  DrawTextInBox(Control->Column, Control->Row, PromptColumns, Control->Height, Prompt != NULL ? Prompt : u" ",
                Attribute);
  FreeString(&Prompt);
  INTN Room = (INTN)Control->Width - Self->ValueColumn;
  CHAR16 *Text = SelectedText(Self);
  if (Text != NULL && Room > 0) {
    DrawTextInBox((INTN)Control->Column + Self->ValueColumn, Control->Row, (UINTN)Room, Control->Height, Text,
                  Attribute);
  }
  FreeString(&Text);
  MarkRowsDirty(Control->Row, (UINT64)Control->Row + Control->Height);
  return EFI_SUCCESS;
}

static EFI_STATUS OptionKey(OptionControl *Self, InputAction *Action) {
  if (IsSelectAction(&Self->Control, Action)) {
    return OpenOptionPopup(Self);
  }
  if (Action->Kind != InputKindKey || Self->OptionCount == 0) {
    return EFI_UNSUPPORTED;
  }
  ActionCode Code = MapKeyToAction(&Action->Payload.Key);
  if (Code == ActionPlus) {
    Self->Selected = (UINT16)((UINT32)Self->Selected + 1 >= Self->OptionCount ? 0 : Self->Selected + 1);
  } else if (Code == ActionMinus) {
    Self->Selected = (UINT16)(Self->Selected == 0 ? Self->OptionCount - 1 : Self->Selected - 1);
  } else {
    return EFI_UNSUPPORTED;
  }
  CommitOptionSelection(Self);
  return EFI_SUCCESS;
}

static EFI_STATUS OptionControlHandleAction(VOID *Object, InputAction *Action) {
  OptionControl *Self = AsOption(Object);
  ControlBase *Control = &Self->Control;
  if (Action == NULL) {
    return EFI_UNSUPPORTED;
  }
  if (Action->Kind == InputKindTimer) {
    if (Self->Popup != NULL || PageHasOpenPopup(CurrentApplicationPage()) ||
        !RunRefreshCountdown(Control, &Self->RefreshCountdown)) {
      return EFI_UNSUPPORTED;
    }
    return ReloadControlValue(Record(Control));
  }
  if ((Control->Header.Flags & CONTROL_FLAG_READ_ONLY) != 0 || !Control->Focused) {
    return EFI_UNSUPPORTED;
  }
  if (Self->Popup == NULL) {
    return OptionKey(Self, Action);
  }
  EFI_STATUS Status = CallHandleAction(Self->Popup, Action);
  if (Self->PopupFinished) {
    BOOLEAN Chosen = Self->PopupChosen && Self->PopupChoice < Self->OptionCount && Self->PopupChoice != Self->Selected;
    UINT16 Choice = Self->PopupChoice;
    ClosePopup(Self);
    if (Chosen) {
      Self->Selected = Choice;
      CommitOptionSelection(Self);
    }
    Status = EFI_SUCCESS;
  }
  return Status;
}

static EFI_STATUS OptionControlGetHeight(VOID *Object, VOID *Frame, UINT16 *Height) {
  return GetPromptColumnHeight(Object, Frame, Height);
}

ControlMethods OptionControlTable = {
    {OptionControlCreate, OptionControlDestroy, OptionControlInitialize, OptionControlDraw,
     OptionControlHandleAction, CallControlSetCallback},
    SetFocusIfActive,
    CallControlSetPosition,
    CallControlSetDimensions,
    CallControlSetAttributes,
    OptionControlGetHeight,
};

EFI_STATUS OptionControlCreate(VOID **Object) {
  return CreateDerivedObject(Object, sizeof(OptionControl), &ControlBaseTable.Base, &OptionControlTable.Base);
}
