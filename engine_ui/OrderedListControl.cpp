// The text application's ordered-list control: the entries of an ORDERED_LIST question,
// one per row right of the value column, reordered in a list popup with plus and minus and
// committed as a whole when the popup closes.
#include "engine_ui/Popup.h"
#include "engine_ui/Popup_private.h"
#include "engine_ui/StatementControls.h"
#include "engine_ui/TextApplication.h"
#include "engine_ui/TextControls_private.h"
#include "engine_ui/TextScreen.h"
#include "engine_ui/ValueControls.h"
#include "setup_model/HookPoints.h"
#include "setup_model/Callback.h"
#include "setup_model/Condition.h"
#include "setup_model/ControlValue.h"
#include "setup_model/HelperLib.h"
#include "setup_model/Ifr.h"
#include "setup_model/VarCache.h"

// Keeps the entries of an ordered question in the option array itself, whose sequence is the order
// shown. The option control loads the array, and SortOrderedEntries then arranges it to follow the
// stored elements. While the popup is open, keys and pointer drags swap neighbours in that array
// and copy the new sequence into the popup's items; nothing is reported yet. When the popup
// finishes, it is closed and CommitOrderedList passes the whole order to the callback as one
// buffer. Option control methods are called with this control's pointer, so the option part must
// stay at its start.
static OrderedListControl *AsList(VOID *Object) { return static_cast<OrderedListControl *>(Object); }
static SetupControl *Record(ControlBase *Control) { return reinterpret_cast<SetupControl *>(&Control->Header); }

// "BootOrder" and "LegacyDevOrder" hold 16-bit option numbers.
static BOOLEAN SixteenBitOrder(const OptionControl *Self) {
  return Self->Control.Header.VariableIndex == VAR_INDEX_BOOT_ORDER ||
         Self->Control.Header.VariableIndex == VAR_INDEX_LEGACY_DEV_ORDER;
}

// Bytes of one stored element: 2 for the boot orders, else the first option's value width.
static UINT16 ElementWidth(OptionControl *Self) {
  if (SixteenBitOrder(Self)) {
    return 2;
  }
  // Preset so that a lookup that fills in nothing still leaves a usable width of one byte.
  UINT8 Type = 0;
  UINT16 Width = 1;
  GetOptionValueType(Record(&Self->Control), &Type, &Width);
  // Limited to 8 because elements are copied to and from 64-bit values; a larger width would run
  // past them.
  return Width == 0 || Width > 8 ? 1 : Width;
}

// Used as a number of elements, not of bytes: the callers multiply it by the element width.
static UINT32 MaxContainers(OptionControl *Self) { return GetControlStorageWidth(Record(&Self->Control)); }

// Width 1 gives 0xFF and width 2 gives 0xFFFF. Width 8 is handled apart because shifting a 64-bit
// value by 64 is undefined.
static UINT64 WidthMask(UINT16 Width) { return Width >= 8 ? ~0ULL : ((1ULL << (Width * 8)) - 1); }

// Reorders the option array in place to follow the stored elements. For options 1, 2, 3 and stored
// 3, 1, 2, the first step swaps to 3, 2, 1 and the second to 3, 1, 2. If the storage cannot be
// sized, allocated or read, the order stays as loaded.
VOID SortOrderedEntries(OrderedListControl *List) {
  OptionControl *Self = &List->Option;
  UINT16 Width = ElementWidth(Self);
  UINT32 Containers = MaxContainers(Self);
  if (Containers == 0 || Self->OptionCount == 0 || Containers > 0xFFFF) {
    return;
  }
  UINTN Bytes = (UINTN)Containers * Width;
  UINT8 *Stored = static_cast<UINT8 *>(PoolAllocZeroed(Bytes));
  if (Stored == NULL) {
    return;
  }
  if (!EFI_ERROR(GetVariableValue(Self->Control.Header.VariableIndex, OptionControlOffset(Self), Bytes, Stored,
                                  FALSE))) {
    UINT64 Mask = WidthMask(Width);
    for (UINT32 K = 0; K < Self->OptionCount && K < Containers; K++) {
      // Zeroed for each element because just its low bytes are filled; the option's value is
      // masked to the same width before the comparison.
      UINT64 Element = 0;
      CopyBytes(&Element, Stored + (UINTN)K * Width, Width);
      // The search starts at K, so entries already placed are not moved again, even if a stored
      // value repeats. An element that matches no remaining option leaves place K as it is.
      for (UINT32 J = K; J < Self->OptionCount; J++) {
        if ((Self->Options[J].Value & Mask) == Element) {
          OptionEntry Moved = Self->Options[J];
          Self->Options[J] = Self->Options[K];
          Self->Options[K] = Moved;
          break;
        }
      }
    }
  }
  FreeAndNull((VOID **)&Stored);
}

// The new order through the kind-2 data: 16-bit numbers for the boot orders, else the
// entries at their element width padded to the question's containers.
static VOID CommitOrderedList(OrderedListControl *List) {
  OptionControl *Self = &List->Option;
  ControlBase *Control = &Self->Control;
  UINT16 Width = ElementWidth(Self);
  UINT32 Containers = SixteenBitOrder(Self) ? Self->OptionCount : MaxContainers(Self);
  // The buffer must hold every entry, since the loop below writes OptionCount elements whatever
  // the question's container count is.
  if (Containers < Self->OptionCount) {
    Containers = Self->OptionCount;
  }
  UINTN Bytes = (UINTN)Containers * Width;
  if (Bytes == 0) {
    return;
  }
  // The zeroed buffer supplies the padding: 3 one-byte entries in 5 containers give 5 bytes, the
  // last two zero.
  UINT8 *Value = static_cast<UINT8 *>(PoolAllocZeroed(Bytes));
  if (Value == NULL) {
    return;
  }
  for (UINT32 Index = 0; Index < Self->OptionCount; Index++) {
    // Copies the low bytes of the 64-bit value, which come first in memory on a little-endian
    // machine.
    CopyBytes(Value + (UINTN)Index * Width, &Self->Options[Index].Value, Width);
  }
  ControlHeader Header = Control->Header;
  // Set before SaveCallbackOldValue and the callbacks, so that they run with this list's count.
  OrderedListEntryCount = (UINT16)Self->OptionCount;
  SaveCallbackOldValue(reinterpret_cast<SetupControl *>(&Header));
  ControlCallbackData *Data = Control->Object.CallbackData;
  if (Control->Object.Callback != NULL && Data != NULL) {
    Data->Value.VariableIndex = Header.VariableIndex;
    Data->Value.Offset = OptionControlOffset(Self);
    Data->Value.Width = (UINT32)Bytes;
    Data->Value.Value = (UINT64)(UINTN)Value;
    Control->Object.Callback(Control->Object.CallbackContainer, List, Data);
    // The data must not keep pointing at the buffer, which is freed next.
    Data->Value.Value = 0;
  }
  FreeAndNull((VOID **)&Value);
  if (Self->Interactive) {
    (VOID)InvokeQuestionCallback(reinterpret_cast<SetupControl *>(&Header), Header.QuestionId, CALLBACK_KIND_CHANGE);
  }
}

// The popup's item texts in the entries' display order.
static VOID RefreshPopupItems(OptionControl *Self) {
  ListPopup *Popup = Self->Popup;
  if (Popup == NULL || Popup->Items == NULL) {
    return;
  }
  // Bounded by both counts, as the popup's item array and the option array are separate. Only the
  // text identifiers are copied.
  for (UINT32 Index = 0; Index < Popup->ItemCount && Index < Self->OptionCount; Index++) {
    Popup->Items[Index].StringId = Self->Options[Index].StringId;
  }
  Popup->Selected = Self->Selected < Popup->ItemCount ? Self->Selected : 0;
}

// Swaps the selected entry with its neighbour and lets the selection follow it, so repeated keys
// carry the same entry along. With A, B, C and index 2, up gives A, C, B and index 1. At either
// end nothing changes and EFI_NOT_FOUND is returned.
EFI_STATUS SwapOrderedEntry(OrderedListControl *List, BOOLEAN Up) {
  OptionControl *Self = &List->Option;
  UINT32 Selected = Self->Selected;
  if (Selected >= Self->OptionCount || (Up && Selected == 0) || (!Up && Selected + 1 >= Self->OptionCount)) {
    return EFI_NOT_FOUND;
  }
  UINT32 Other = Up ? Selected - 1 : Selected + 1;
  OptionEntry Moved = Self->Options[Selected];
  Self->Options[Selected] = Self->Options[Other];
  Self->Options[Other] = Moved;
  Self->Selected = (UINT16)Other;
  if (Self->Popup != NULL) {
    RefreshPopupItems(Self);
    // With the popup open, the option control's draw goes straight to the popup; it does not
    // reload the options, which would discard the new order.
    return OptionControlTable.Base.Draw(List);
  }
  return EFI_SUCCESS;
}

static VOID CloseListPopup(OptionControl *Self) {
  // Ends any drag so that the next popup does not start in the middle of one. The cast relies on
  // the option part being the first member.
  reinterpret_cast<OrderedListControl *>(Self)->Dragging = 0;
  CloseOptionPopup(Self);
}

// The popup of the entries in display order, at least as wide as the longest entry + 5.
static EFI_STATUS OpenListPopup(OptionControl *Self) {
  VOID *Popup = NULL;
  EFI_STATUS Status = CreateOptionPopup(Self, &Popup);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Linked before the refresh, which does nothing without a popup. The popup was initialised from
  // the control's header, so the sorted order has to be copied into its items.
  Self->Popup = static_cast<ListPopup *>(Popup);
  RefreshPopupItems(Self);
  UINTN Longest = 0;
  for (UINT32 Index = 0; Index < Self->OptionCount; Index++) {
    CHAR16 *Text = FetchPopupString(Self->TextHandle, Self->Options[Index].StringId);
    UINTN Columns = StringColumns(Text);
    FreeString(&Text);
    Longest = Columns > Longest ? Columns : Longest;
  }
  ControlBase *PopupControl = &Self->Popup->Popup.Control;
  // A longest entry of 20 columns asks for 25; on an 80-column screen the request is capped at 78.
  // The popup is only ever widened to this figure, not narrowed.
  UINTN Width = Longest + 5;
  if (ScreenColumns > 2 && Width > (UINTN)ScreenColumns - 2) {
    Width = (UINTN)ScreenColumns - 2;
  }
  if (PopupControl->Width < Width) {
    PopupControl->Width = (UINT16)Width;
  }
  (VOID)ListPopupTable.Control.Base.SetCallback(Popup, Self, OptionPopupResult, NULL);
  Self->PopupFinished = 0;
  Self->PopupChosen = 0;
  Self->Control.State = 1;
  return CallDraw(Popup);
}

static EFI_STATUS OrderedListControlInitialize(VOID *Object, VOID *Header) {
  OrderedListControl *List = AsList(Object);
  EFI_STATUS Status = OptionControlTable.Base.Initialize(Object, Header);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  List->Option.Control.Header.HelpId = GetIfrHelpId((const UINT8 *)(UINTN)List->Option.Control.Header.Opcode);
  // Sorting has to follow the option control's Initialize, which loads the entries and does not
  // arrange them by the stored order.
  SortOrderedEntries(List);
  return EFI_SUCCESS;
}

static EFI_STATUS OrderedListControlDraw(VOID *Object) {
  OrderedListControl *List = AsList(Object);
  OptionControl *Self = &List->Option;
  ControlBase *Control = &Self->Control;
  // Returning here also protects an order that is being edited: the reload and sort below would
  // put the stored order back.
  if (Self->Popup != NULL) {
    return CallDraw(Self->Popup);
  }
  UINT8 Condition = ControlCondition(Control);
  if (Condition != CONDITION_NORMAL && Condition != CONDITION_GRAYED_OUT) {
    return EFI_UNSUPPORTED;
  }
  (VOID)OptionControlLoadOptions(Self);
  // Needed after each reload, because the fresh array is not in stored order.
  SortOrderedEntries(List);
  UINT8 Attribute = DrawAttribute(Control, Condition);
  DrawControlPrompt(Control, Self->ValueColumn, Attribute);
  // t = width - value column - column: wider entries are cut to t - 4 characters and "...".
  INTN Room = (INTN)Control->Width - Self->ValueColumn;
  INTN Limit = (INTN)Control->Width - Self->ValueColumn - Control->Column;
  // Entries beyond the control's height are not drawn, and the room must exceed the two brackets.
  for (UINT32 Index = 0; Index < Self->OptionCount && Index < Control->Height && Room > 2; Index++) {
    CHAR16 *Name = FetchPopupString(Self->TextHandle, Self->Options[Index].StringId);
    UINTN Length = Name != NULL ? WideStrLen(Name) : 0;
    // With width 60, value column 30 and column 2, Room is 30 and Limit is 28. An entry wider than
    // 26 columns keeps 24 characters, which makes 29 with the dots and brackets.
    BOOLEAN Cut = Limit > 4 && (INTN)StringColumns(Name) > Limit - 2;
    UINTN Kept = Cut ? (UINTN)(Limit - 4) : Length;
    // Columns and characters can differ, since wide characters take two columns; without this cap
    // the copy could read past the end of the name.
    Kept = Kept < Length ? Kept : Length;
    // Space for two brackets, three dots and the terminator.
    CHAR16 *Text = static_cast<CHAR16 *>(PoolAllocZeroed((Kept + 6) * sizeof(CHAR16)));
    if (Text == NULL) {
      FreeString(&Name);
      return EFI_OUT_OF_RESOURCES;
    }
    UINTN At = 0;
    Text[At++] = u'[';
    if (Kept != 0) {
      CopyBytes(Text + At, Name, Kept * sizeof(CHAR16));
      At += Kept;
    }
    if (Cut) {
      Text[At++] = u'.';
      Text[At++] = u'.';
      Text[At++] = u'.';
    }
    Text[At] = u']';
    DrawTextInBox((INTN)Control->Column + Self->ValueColumn, (INTN)Control->Row + Index, (UINTN)Room, 1, Text,
                  Attribute);
    FreeString(&Text);
    FreeString(&Name);
  }
  MarkRowsDirty(Control->Row, (UINT64)Control->Row + Control->Height);
  return EFI_SUCCESS;
}

// A drag inside the open popup that starts on the selected entry's row moves the entry up
// or down as the pointer passes above or below that row; any other pointer action inside
// the popup ends the drag (and is left to the popup). TRUE when the drag took the action.
static BOOLEAN PointerDrag(OrderedListControl *List, PointerPayload *Pointer) {
  OptionControl *Self = &List->Option;
  const ControlBase *Box = &Self->Popup->Popup.Control;
  BOOLEAN Inside = Pointer->Column >= Box->Column && Pointer->Column < (UINT32)Box->Column + Box->Width &&
                   Pointer->Row >= Box->Row && Pointer->Row < (UINT32)Box->Row + Box->Height;
  // A pointer outside the popup leaves the drag state alone, so a drag that comes back inside
  // carries on.
  if (!Inside) {
    return FALSE;
  }
  if (MapPointerToAction(Pointer) != ActionPointerDrag) {
    List->Dragging = 0;
    return FALSE;
  }
  // With the selected entry scrolled off above the first visible one, the subtraction below would
  // wrap around.
  if (Self->Selected < Self->Popup->FirstVisible) {
    List->Dragging = 0;
    return FALSE;
  }
  // The added 1 skips the popup's top row: box row 5, first visible entry 2 and selected entry 4
  // give row 8.
  UINT32 SelectedRow = (UINT32)Box->Row + 1 + (UINT32)(Self->Selected - Self->Popup->FirstVisible);
  if (!List->Dragging) {
    // The first drag action only starts the drag, and only on the selected entry's row; swaps
    // begin with the next one.
    List->Dragging = Pointer->Row == SelectedRow ? 1 : 0;
    return List->Dragging != 0;
  }
  // Each action moves the entry by one place, however far the pointer has gone. The swap updates
  // Selected, so the row is worked out anew for the next action.
  if (Pointer->Row != SelectedRow) {
    (VOID)SwapOrderedEntry(List, Pointer->Row < SelectedRow);
  }
  return TRUE;
}

static EFI_STATUS OrderedListControlHandleAction(VOID *Object, InputAction *Action) {
  OrderedListControl *List = AsList(Object);
  OptionControl *Self = &List->Option;
  ControlBase *Control = &Self->Control;
  if (Action == NULL) {
    return EFI_UNSUPPORTED;
  }
  if (Action->Kind == InputKindTimer) {
    return OptionRefreshTick(Self);
  }
  if ((Control->Header.Flags & CONTROL_FLAG_READ_ONLY) != 0 || !Control->Focused) {
    return EFI_UNSUPPORTED;
  }
  if (Self->Popup == NULL) {
    // With the popup closed only the select action does anything; plus and minus reorder entries
    // solely inside the popup.
    return IsSelectAction(Control, Action) ? OpenListPopup(Self) : EFI_UNSUPPORTED;
  }
  if (Action->Kind == InputKindKey) {
    ActionCode Code = MapKeyToAction(&Action->Payload.Key);
    // Taken before the popup sees the key, and reported as handled even at the ends of the list.
    if (Code == ActionPlus || Code == ActionMinus) {
      (VOID)SwapOrderedEntry(List, Code == ActionPlus);
      return EFI_SUCCESS;
    }
  }
  if (Action->Kind == InputKindPointer && PointerDrag(List, &Action->Payload.Pointer)) {
    return EFI_SUCCESS;
  }
  EFI_STATUS Status = CallHandleAction(Self->Popup, Action);
  // Copies the popup's highlight back so that the next swap moves the entry the user sees
  // selected. The popup still exists here, because its result callback sets flags and does not
  // destroy it.
  if (Self->Popup->Selected < Self->OptionCount) {
    Self->Selected = Self->Popup->Selected;
  }
  if (Self->PopupFinished) {
    CloseListPopup(Self);
    // Runs however the popup ended, without looking at PopupChosen. Closing it first is fine for
    // the commit, which reads the option array and not the popup's items.
    CommitOrderedList(List);
    Status = EFI_SUCCESS;
  }
  return Status;
}

// The larger of the prompt's lines and the entry count.
static EFI_STATUS OrderedListControlGetHeight(VOID *Object, VOID *Frame, UINT16 *Height) {
  EFI_STATUS Status = GetPromptColumnHeight(Object, Frame, Height);
  OptionControl *Self = &AsList(Object)->Option;
  // A one-line prompt with 5 entries gives height 5, while a prompt taller than the list keeps its
  // own height. The height is read only after success and is capped at what 16 bits can hold.
  if (!EFI_ERROR(Status) && *Height < Self->OptionCount) {
    *Height = (UINT16)(Self->OptionCount < 0xFFFF ? Self->OptionCount : 0xFFFF);
  }
  return Status;
}

// The remaining slots go through the option control's table at call time.
static EFI_STATUS OrderedListControlDestroy(VOID *Object, BOOLEAN FreeObject) {
  // The popup and the option array are released there; the buffers used for sorting and committing
  // are freed where they are allocated.
  return OptionControlTable.Base.Destroy(Object, FreeObject);
}
static EFI_STATUS OrderedListSetCallback(VOID *Object, VOID *Container, ControlCallbackFn Callback, VOID *Data) {
  return OptionControlTable.Base.SetCallback(Object, Container, Callback, Data);
}
static EFI_STATUS OrderedListSetFocus(VOID *Object, UINT8 Focus) { return OptionControlTable.SetFocus(Object, Focus); }
static EFI_STATUS OrderedListSetPosition(VOID *Object, UINT16 Column, UINT16 Row) {
  return OptionControlTable.SetPosition(Object, Column, Row);
}
static EFI_STATUS OrderedListSetDimensions(VOID *Object, UINT16 Width, UINT16 Height) {
  return OptionControlTable.SetDimensions(Object, Width, Height);
}
static EFI_STATUS OrderedListSetAttributes(VOID *Object, UINT8 Foreground, UINT8 Background) {
  return OptionControlTable.SetAttributes(Object, Foreground, Background);
}

ControlMethods OrderedListControlTable = {
    {OrderedListControlCreate, OrderedListControlDestroy, OrderedListControlInitialize, OrderedListControlDraw,
     OrderedListControlHandleAction, OrderedListSetCallback},
    OrderedListSetFocus,
    OrderedListSetPosition,
    OrderedListSetDimensions,
    OrderedListSetAttributes,
    OrderedListControlGetHeight,
};

EFI_STATUS OrderedListControlCreate(VOID **Object) {
  return CreateDerivedObject(Object, sizeof(OrderedListControl), &OptionControlTable.Base,
                             &OrderedListControlTable.Base);
}
