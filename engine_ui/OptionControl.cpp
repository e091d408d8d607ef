// The text application's one-of and checkbox control: the selected option shown right of
// the value column, chosen in a list popup or cycled with plus and minus.
#include "setup_model/HookPoints.h"
#include "engine_ui/OrderLists.h"
#include "engine_ui/PasswordControl.h"
#include "engine_ui/Popup.h"
#include "engine_ui/Popup_private.h"
#include "engine_ui/StatementControls.h"
#include "engine_ui/TextApplication.h"
#include "engine_ui/TextControls_private.h"
#include "engine_ui/TextScreen.h"
#include "engine_ui/ValueControls.h"
#include "setup_model/Callback.h"
#include "setup_model/Condition.h"
#include "setup_model/ControlValue.h"
#include "setup_model/HelperLib.h"
#include "setup_model/Ifr.h"
#include "setup_model/VarCache.h"

// Shows one option of a question in brackets and lets the user change it. Each draw without an
// open popup reloads the options and derives the selection from the stored value, so Selected is
// only a working copy between draws. Keys open the list popup or step Selected; both paths end in
// CommitOptionSelection, which reports the new value through the control's callback. The popup
// answers through OptionPopupResult, which sets flags that the action handler reads before it
// closes the popup and commits. For the order stores, plus and minus report a neighbouring entry
// and leave Selected alone.
static OptionControl *AsOption(VOID *Object) { return static_cast<OptionControl *>(Object); }
// Lets the setup-model functions work on the control's own header in place, without a copy; this
// relies on the header and SetupControl agreeing in layout.
static SetupControl *Record(ControlBase *Control) { return reinterpret_cast<SetupControl *>(&Control->Header); }

UINT16 OptionControlOffset(const OptionControl *Self) {
  return GetIfrVarOffset((const UINT8 *)(UINTN)Self->Control.Header.Opcode, Self->Control.Header.VariableIndex);
}
static UINT16 OptionWidth(const OptionControl *Self) {
  UINT16 Width = GetIfrValueWidth((const UINT8 *)(UINTN)Self->Control.Header.Opcode);
  // A width of 0 or above 8 becomes 1, because the value is read into a single UINT64 and a larger
  // width would write past it.
  return Width == 0 || Width > 8 ? 1 : Width;
}

EFI_STATUS OptionControlLoadOptions(OptionControl *Self) {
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
  // The new array is complete before the old one is freed below, so a failed query or allocation
  // leaves the control's previous options and count in place.
  OptionEntry *Options = NULL;
  if (Count != 0) {
    Options = static_cast<OptionEntry *>(PoolAllocZeroed(Count * sizeof(OptionEntry)));
  }
  // A null array is an error only when there are options to hold; a count of zero goes on and
  // gives the control an empty list.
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
  // A reload can shorten the list, and an index past its end falls back to 0. With an empty list
  // even 0 is out of range, so code that indexes Options tests against OptionCount first.
  if (Self->Selected >= Self->OptionCount) {
    Self->Selected = 0;
  }
  return EFI_SUCCESS;
}

// The option whose value is the stored one; 0 when none (or nothing can be read).
static BOOLEAN FindSelectedOption(OptionControl *Self) {
  // Cleared first because the read is asked for the value's width only, while the loop below
  // compares all 64 bits.
  UINT64 Stored = 0;
  Self->Selected = 0;
  if (EFI_ERROR(GetVariableValue(Self->Control.Header.VariableIndex, OptionControlOffset(Self), OptionWidth(Self), &Stored,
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
  // This runs from the draw method, so drawing can write the variable when the stored value
  // matches no option.
  if (FindSelectedOption(Self) || Self->OptionCount == 0) {
    return;
  }
  UINT32 Index = Self->Control.Header.VariableIndex;
  // For these two orders the fallback is for display alone: the first option is selected and the
  // stored order stays untouched.
  if (Index == VAR_INDEX_BOOT_ORDER || Index == VAR_INDEX_DRIVER_ORDER) {
    Self->Selected = 0;
    return;
  }
  UINT64 Default = 0;
  // OptionCount stands for "no match". The test after the search checks for it before
  // Options[Chosen] is used, so the array is not indexed past its end.
  UINT32 Chosen = Self->OptionCount;
  if (!EFI_ERROR(GetVariableValue(Index, OptionControlOffset(Self), OptionWidth(Self), &Default, TRUE))) {
    for (UINT32 Option = 0; Option < Self->OptionCount; Option++) {
      if ((Self->Options[Option].Value & 0xFFFF) == (Default & 0xFFFF)) {
        Chosen = Option;
        break;
      }
    }
  }
  UINTN Width = OptionWidth(Self) < 2 ? OptionWidth(Self) : 2;
  if (Chosen == Self->OptionCount ||
      EFI_ERROR(SetVariableValue(Index, OptionControlOffset(Self), Width, &Self->Options[Chosen].Value))) {
    // Reached when the default has no option or could not be written. The strict comparison keeps
    // the earlier of two equal values: for 5, 2, 9, 2 the choice is index 1.
    Chosen = 0;
    for (UINT32 Option = 1; Option < Self->OptionCount; Option++) {
      if (Self->Options[Option].Value < Self->Options[Chosen].Value) {
        Chosen = Option;
      }
    }
    (VOID)SetVariableValue(Index, OptionControlOffset(Self), Width, &Self->Options[Chosen].Value);
  }
  Self->Selected = (UINT16)Chosen;
}

// Expects Selected to hold the new option already and hands that option's value to the callback.
// An index outside the list, as with an empty list, ends here without any callback.
static VOID CommitOptionSelection(OptionControl *Self) {
  ControlBase *Control = &Self->Control;
  if (Self->Selected >= Self->OptionCount) {
    return;
  }
  ControlHeader Header = Control->Header;
  ControlCallbackData *Data = Control->Object.CallbackData;
  UINT64 Value = Self->Options[Self->Selected].Value;
  // Has to run before the callback below, which is told the new value and may store it.
  SaveCallbackOldValue(reinterpret_cast<SetupControl *>(&Header));
  if (Control->Object.Callback != NULL && Data != NULL) {
    Data->Value.VariableIndex = Header.VariableIndex;
    Data->Value.Offset = OptionControlOffset(Self);
    Data->Value.Width = OptionWidth(Self);
    Data->Value.Value = (UINT64)(UINTN)&Value;
    Control->Object.Callback(Control->Object.CallbackContainer, Self, Data);
    // The callback data held the address of a local variable, so the pointer is cleared before
    // that variable goes out of scope.
    Data->Value.Value = 0;
  }
  if (Self->Interactive) {
    (VOID)InvokeQuestionCallback(reinterpret_cast<SetupControl *>(&Header), Header.QuestionId, CALLBACK_KIND_CHANGE);
  }
}

// Container is the control passed to SetCallback when the popup was opened. Null data means the
// popup ended without a choice. The result is only noted here: the action handlers close the popup
// once CallHandleAction has returned, so it is not destroyed during a call into it.
VOID OptionPopupResult(VOID *Container, VOID *Popup, VOID *Data) {
  (VOID)Popup;
  OptionControl *Self = static_cast<OptionControl *>(Container);
  Self->PopupFinished = 1;
  if (Data != NULL) {
    Self->PopupChosen = 1;
    Self->PopupChoice = *static_cast<UINT16 *>(Data);
  }
}

// Clears the result flags together with the popup, so a caller that needs PopupChosen must read it
// first; PopupChoice keeps its value.
VOID CloseOptionPopup(OptionControl *Self) {
  (VOID)CallDestroy(Self->Popup, TRUE);
  Self->Popup = NULL;
  Self->Control.State = 0;
  Self->PopupFinished = 0;
  Self->PopupChosen = 0;
}

// Hands back a popup that is initialised but not yet drawn or linked to the control, so each
// opening function can still adjust its width, items and selection. After a failure the output
// pointer is null and the caller has nothing to release. An empty option list is refused.
EFI_STATUS CreateOptionPopup(OptionControl *Self, VOID **Popup) {
  *Popup = NULL;
  if (Self->OptionCount == 0) {
    return EFI_UNSUPPORTED;
  }
  EFI_STATUS Status = ListPopupTable.Control.Base.Create(Popup);
  if (!EFI_ERROR(Status)) {
    Status = ListPopupTable.Control.Base.Initialize(*Popup, &Self->Control.Header);
  }
  if (EFI_ERROR(Status)) {
    (VOID)CallDestroy(*Popup, TRUE);
    *Popup = NULL;
  }
  return Status;
}

// Opens the list popup of the control's options (initialised from the control record) at
// the selected option, no wider than the screen columns - 5.
static EFI_STATUS OpenOptionPopup(OptionControl *Self) {
  VOID *Popup = NULL;
  EFI_STATUS Status = CreateOptionPopup(Self, &Popup);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  ListPopup *List = static_cast<ListPopup *>(Popup);
  // On 80 columns a popup wider than 75 is cut to 75; the first test keeps the subtraction above
  // zero on a very narrow screen.
  if (ScreenColumns > 5 && List->Popup.Control.Width > ScreenColumns - 5) {
    List->Popup.Control.Width = (UINT16)(ScreenColumns - 5);
  }
  List->Selected = Self->Selected < List->ItemCount ? Self->Selected : 0;
  (VOID)ListPopupTable.Control.Base.SetCallback(Popup, Self, OptionPopupResult, NULL);
  Self->Popup = List;
  // A flag left over from an earlier popup would make the action handler close this one after its
  // first action.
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
  // The popup goes first, while the control is intact, because closing it writes to the control's
  // fields.
  if (Self->Popup != NULL) {
    CloseOptionPopup(Self);
  }
  // FALSE keeps the object's memory, since Options is still read from it on the next line. The
  // object itself is freed last, and only on request.
  EFI_STATUS Status = ControlBaseTable.Base.Destroy(Object, FALSE);
  FreeAndNull((VOID **)&Self->Options);
  if (FreeObject) {
    FreeAndNull(&Object);
  }
  return Status;
}

static EFI_STATUS OptionControlInitialize(VOID *Object, VOID *Header) {
  OptionControl *Self = AsOption(Object);
  // The base has to run first, because the opcode used below is taken from the control's own
  // header.
  EFI_STATUS Status = ControlBaseTable.Base.Initialize(Object, Header);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  const UINT8 *Op = (const UINT8 *)(UINTN)Self->Control.Header.Opcode;
  Self->PromptId = GetIfrPromptId(Op);
  Self->Control.Header.HelpId = GetIfrHelpId(Op);
  Status = OptionControlLoadOptions(Self);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Self->RefreshCountdown = RefreshCount(&Self->Control);
  Self->ValueColumn = (UINT8)LayoutValueColumn();
  Self->Popup = NULL;
  SetControlNormalColors(&Self->Control);
  return EFI_SUCCESS;
}

// "[text]" of the selected option; null when none.
static CHAR16 *SelectedText(OptionControl *Self) {
  if (Self->Selected >= Self->OptionCount) {
    return NULL;
  }
  CHAR16 *Name = FetchPopupString(Self->TextHandle, Self->Options[Self->Selected].StringId);
  UINTN Length = Name != NULL ? WideStrLen(Name) : 0;
  // Room for two brackets and the terminator, which the zeroed allocation supplies: a text of 7
  // characters takes 10 units, with the closing bracket at index 8. A missing string gives an
  // empty pair of brackets. The caller frees the result.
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
  // While the popup is open, drawing stops here and does not reload the options or the selection,
  // so the index the popup reports still refers to the same array.
  if (Self->Popup != NULL) {
    return CallDraw(Self->Popup);
  }
  UINT8 Condition = ControlCondition(Control);
  if (Condition != CONDITION_NORMAL && Condition != CONDITION_GRAYED_OUT) {
    return EFI_UNSUPPORTED;
  }
  (VOID)OptionControlLoadOptions(Self);
  SyncOptionSelection(Self);
  UINT8 Attribute = DrawAttribute(Control, Condition);
  DrawControlPrompt(Control, Self->ValueColumn, Attribute);
  // Signed on purpose: a control of width 20 with its value column at 24 gives -4, which the test
  // below rejects before the cast to UINTN.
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

// In these stores plus and minus move the entry within the order instead of cycling through the
// options.
static BOOLEAN IsOrderStore(UINT32 Index) {
  return Index == VAR_INDEX_BOOT_ORDER || Index == VAR_INDEX_LEGACY_DEV_ORDER || Index == VAR_INDEX_DRIVER_ORDER;
}

// The option number this entry of an order list shall hold after a move up or down,
// reported through the kind-2 data as a 16-bit value (the variable layer applies the move):
// the neighbour entry, or the entry itself at the top, at the bottom, before a disabled
// place or when it is disabled itself.
static EFI_STATUS MoveOrderEntry(OptionControl *Self, BOOLEAN Up) {
  ControlBase *Control = &Self->Control;
  UINT32 Index = Control->Header.VariableIndex;
  UINT16 Value = 0;
  if (Index == VAR_INDEX_LEGACY_DEV_ORDER) {
    EFI_STATUS Status = GetNeighbourLegacyEntry(Record(Control), Up, &Value);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  } else {
    BOOLEAN Boot = Index == VAR_INDEX_BOOT_ORDER;
    UINT16 Marker = Boot ? BootOrderDisabledMarker : DriverOrderDisabledMarker;
    UINTN Options = Boot ? BootOptionCount : DriverOptionCount;
    UINTN Size = 0;
    UINT16 *List = static_cast<UINT16 *>(GetCachedVariable(Index, &Size));
    UINTN Entries = Size / sizeof(UINT16);
    // The question's byte offset gives its place in the order: offset 4 is entry 2.
    UINTN Position = OptionControlOffset(Self) / sizeof(UINT16);
    if (List == NULL || Position >= Entries) {
      FreeAndNull((VOID **)&List);
      return EFI_NOT_FOUND;
    }
    UINT16 Entry = 0;
    CopyBytes(&Entry, &List[Position], sizeof(Entry));
    Value = Entry;
    // For the list 3, 1, 4 and position 1, up reports 3 and down reports 4. Value starts as the
    // entry itself, so the cases that cannot move simply keep it.
    if (Entry != Marker) {
      if (Up) {
        CopyBytes(&Value, &List[Position == 0 ? 0 : Position - 1], sizeof(Value));
      } else if (Position + 1 < Options && Position + 1 < Entries) {
        CopyBytes(&Value, &List[Position + 1], sizeof(Value));
        if (Value == Marker) {
          Value = Entry;
        }
      }
    }
    FreeAndNull((VOID **)&List);
  }
  ControlCallbackData *Data = Control->Object.CallbackData;
  if (Control->Object.Callback != NULL && Data != NULL) {
    UINT64 Reported = Value;
    Data->Value.VariableIndex = Index;
    Data->Value.Offset = OptionControlOffset(Self);
    Data->Value.Width = sizeof(UINT16);
    Data->Value.Value = (UINT64)(UINTN)&Reported;
    Control->Object.Callback(Control->Object.CallbackContainer, Self, Data);
    // Reported is a local too, so its address must not stay behind in the callback data.
    Data->Value.Value = 0;
  }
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
  // Tested ahead of the cycling below so that Selected is not changed for an order store. The key
  // counts as handled even when the entry cannot move.
  if ((Code == ActionPlus || Code == ActionMinus) && IsOrderStore(Self->Control.Header.VariableIndex)) {
    (VOID)MoveOrderEntry(Self, Code == ActionPlus);
    return EFI_SUCCESS;
  }
  if (Code == ActionPlus) {
    // Both directions wrap: with three options, plus at index 2 goes to 0 and minus at index 0
    // goes to 2.
    Self->Selected = (UINT16)((UINT32)Self->Selected + 1 >= Self->OptionCount ? 0 : Self->Selected + 1);
  } else if (Code == ActionMinus) {
    Self->Selected = (UINT16)(Self->Selected == 0 ? Self->OptionCount - 1 : Self->Selected - 1);
  } else {
    return EFI_UNSUPPORTED;
  }
  CommitOptionSelection(Self);
  return EFI_SUCCESS;
}

EFI_STATUS OptionRefreshTick(OptionControl *Self) {
  // The countdown is tested last, so it does not advance while this control or the page has a
  // popup open; a refresh cannot replace the value under the user's choice.
  if (Self->Popup != NULL || PageHasOpenPopup(CurrentApplicationPage()) ||
      !RunRefreshCountdown(&Self->Control, &Self->RefreshCountdown)) {
    return EFI_UNSUPPORTED;
  }
  return ReloadControlValue(Record(&Self->Control));
}

static EFI_STATUS OptionControlHandleAction(VOID *Object, InputAction *Action) {
  OptionControl *Self = AsOption(Object);
  ControlBase *Control = &Self->Control;
  if (Action == NULL) {
    return EFI_UNSUPPORTED;
  }
  // Handled before the read-only and focus tests, so controls the user cannot edit, or is not on,
  // are refreshed as well.
  if (Action->Kind == InputKindTimer) {
    return OptionRefreshTick(Self);
  }
  if ((Control->Header.Flags & CONTROL_FLAG_READ_ONLY) != 0 || !Control->Focused) {
    return EFI_UNSUPPORTED;
  }
  if (Self->Popup == NULL) {
    return OptionKey(Self, Action);
  }
  EFI_STATUS Status = CallHandleAction(Self->Popup, Action);
  if (Self->PopupFinished) {
    // Worked out before CloseOptionPopup clears PopupChosen. Picking the option that is already
    // selected closes the popup without a commit.
    BOOLEAN Chosen = Self->PopupChosen && Self->PopupChoice < Self->OptionCount && Self->PopupChoice != Self->Selected;
    UINT16 Choice = Self->PopupChoice;
    CloseOptionPopup(Self);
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

// The ordered-list control calls Initialize, Draw, Destroy and the setters through this table, so
// a changed slot among these changes that control too.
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
