// The scrolling list popup: the boot-time menu's list of items with separators, disabled
// entries, hot keys and a scroll bar.
#include "setup_model/HookPoints.h"
#include "engine_ui/MessageTemplates.h"
#include "engine_ui/Popup_private.h"
#include "setup_model/HiiStrings.h"
#include "setup_model/Ifr.h"

// Shows a framed list over a saved copy of the screen and turns keys into a moved selection or a
// callback. One of two initialisers, for a control's options or for a menu, fills the item array,
// and both end in FinishListLayout, which sets the size and the visible window. After that,
// drawing and key handling meet only in the list's fields: the key handler changes Selected, and
// the next draw shifts the window to follow it. A choice or Esc leaves through the popup's
// callback, so ending the loop is up to the callback's owner. Destroy puts the saved screen back.
static const UINT8 SelectedItemAttribute = 0x0F;

// The initialiser is positional: the object methods come first, then the control methods, then the
// menu initialiser, so the entries must keep the order of the nested table structs.
ListPopupMethods ListPopupTable = {
    {{ListPopupCreate, ListPopupDestroy, ListPopupInitialize, ListPopupDraw, ListPopupHandleAction,
      CallPopupSetCallback},
     SetFocusFlag,
     CallPopupSetPosition,
     CallPopupSetDimensions,
     CallPopupSetAttributes,
     UnsupportedGetHeight},
    ListPopupInitializeFromMenu,
};

EFI_STATUS ListPopupCreate(VOID **Object) {
  return CreateDerivedObject(Object, sizeof(ListPopup), &PopupBaseTable.Base, &ListPopupTable.Control.Base);
}

// Releases what the list adds to the base popup, then hands over to the base. A null object counts
// as success.
EFI_STATUS ListPopupDestroy(VOID *Object, BOOLEAN FreeObject) {
  if (Object == NULL) {
    return EFI_SUCCESS;
  }
  ListPopup *List = static_cast<ListPopup *>(Object);
  FreeAndNull(reinterpret_cast<VOID **>(&List->Items));
  FreeAndNull(reinterpret_cast<VOID **>(&List->OptionIds));
  if (List->SavedScreen != NULL) {
    // Clearing the pointer after the restore keeps a second Destroy of a kept object from
    // restoring the screen again.
    RestoreScreen(List->SavedScreen);
    List->SavedScreen = NULL;
  }
  // This comes last because the base may release the object itself when FreeObject is set.
  return PopupBaseTable.Base.Destroy(Object, FreeObject);
}

// Hidden items stand behind the shown ones, so this count is also the index where the shown ones
// end: 7 items with 2 key-only give 5, indexes 0 to 4. It stays at 0 rather than wrapping below
// it.
static UINT16 ShownCount(const ListPopup *List) {
  return List->ItemCount > List->KeyOnlyCount ? (UINT16)(List->ItemCount - List->KeyOnlyCount) : 0;
}

static BOOLEAN HiddenKind(UINT8 Kind) { return Kind == POPUP_ITEM_KEY_ONLY || Kind == POPUP_ITEM_ABORT_KEY; }

// The text of an item: the list's own handle (that of the control's options or the menu's).
static CHAR16 *FetchItemText(const ListPopup *List, UINT16 StringId) {
  if (List->HiiHandle != NULL) {
    return FetchHiiString(List->HiiHandle, StringId, NULL);
  }
  return FetchPopupString(List->Popup.Control.Header.HiiHandle, StringId);
}

// In a list of control options each index in range qualifies. In a menu the item must be of normal
// kind and also carry a real text id, so ids 0 and 1 are refused whatever the kind says.
BOOLEAN ListPopupItemSelectable(const ListPopup *List, UINT16 Index) {
  if (Index >= List->ItemCount || List->Items == NULL) {
    return FALSE;
  }
  const PopupMenuItem *Item = &List->Items[Index];
  if (!List->IsMenu) {
    return TRUE;
  }
  return Item->Kind == POPUP_ITEM_NORMAL && Item->StringId != POPUP_ITEM_SEPARATOR_ID &&
         Item->StringId != POPUP_ITEM_KEY_ONLY_ID;
}

// The layout both initialisations end with: margins, selection at the top, the visible
// window (with a scroll bar when the items do not fit), colours, frame and the saved screen.
static EFI_STATUS FinishListLayout(ListPopup *List, UINTN Width, UINTN Height) {
  ControlBase *Control = &List->Popup.Control;
  // Two columns on each side for the frame and a blank; ListPopupDraw starts the text at column 2
  // to match.
  Width += 4;
  List->Selected = 0;
  List->FirstVisible = 0;
  List->ScrollBar = 0;
  // A 25-row screen allows a height of 15, which is 13 item rows inside the frame. On small
  // screens the floor of 3 still leaves one item row.
  UINTN MaxHeight = ScreenRows > 13 ? (UINTN)ScreenRows - 10 : 3;
  if (Height > MaxHeight) {
    Height = MaxHeight;
    // The scroll bar gets a column of its own, which ListPopupDraw takes off the text width again.
    Width += 1;
    List->ScrollBar = 1;
  }
  // Both callers pass at least 2 for the frame, so this cannot go below zero, but an empty list
  // does give 0 rows.
  List->VisibleRows = (UINT16)(Height - 2);
  // LastVisible is inclusive: 13 rows show items 0 to 12.
  List->LastVisible = List->VisibleRows != 0 ? (UINT16)(List->VisibleRows - 1) : 0;
  if (Width > ScreenColumns - 2) {
    Width = (UINTN)ScreenColumns - 2;
  }
  GetPopupColors(&Control->Foreground, &Control->Background);
  List->Popup.Framed = 1;
  // A repeated initialisation keeps the first copy, so Destroy brings back the screen from before
  // the popup rather than one with the popup on it.
  if (List->SavedScreen == NULL) {
    List->SavedScreen = SaveScreen();
  }
  Control->Width = (UINT16)Width;
  Control->Height = (UINT16)Height;
  return EFI_SUCCESS;
}


// The options of a control (the text application's one-of list): one item per option,
// titled with the question's prompt.
EFI_STATUS ListPopupInitialize(VOID *Object, VOID *Header) {
  ListPopup *List = static_cast<ListPopup *>(Object);
  if (List == NULL || Header == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_STATUS Status = PopupBaseTable.Base.Initialize(Object, Header);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  ControlBase *Control = &List->Popup.Control;
  EFI_HII_HANDLE TextHandle = NULL;
  UINT16 *Prompts = NULL;
  UINT64 *Values = NULL;
  UINTN Count = 0;
  Status = GetControlOptions(reinterpret_cast<const SetupControl *>(&Control->Header), &TextHandle, &Prompts, &Values,
                             &Count, NULL, NULL);
  // Only the prompts are used here. Freeing the values before the status check covers the success
  // and the failure path alike.
  FreeAndNull(reinterpret_cast<VOID **>(&Values));
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // ItemCount is 16 bits wide; the cap keeps it equal to the number of items allocated and filled
  // below.
  if (Count > 0xFFFF) {
    Count = 0xFFFF;
  }
  PopupMenuItem *Items = NULL;
  if (Count != 0) {
    Items = static_cast<PopupMenuItem *>(PoolAllocZeroed(Count * sizeof(PopupMenuItem)));
    if (Items == NULL) {
      FreeAndNull(reinterpret_cast<VOID **>(&Prompts));
      return EFI_OUT_OF_RESOURCES;
    }
  }
  // The old arrays go only after the new one has been allocated, so running out of memory leaves
  // the previous items in place.
  FreeAndNull(reinterpret_cast<VOID **>(&List->Items));
  FreeAndNull(reinterpret_cast<VOID **>(&List->OptionIds));
  // The list now owns the prompt array, and Destroy frees it.
  List->OptionIds = Prompts;
  List->Items = Items;
  List->ItemCount = (UINT16)Count;
  List->KeyOnlyCount = 0;
  List->IsMenu = 0;
  List->Popup.Sectioned = 0;
  // A checkbox's two options are the system's own strings.
  List->HiiHandle = TextHandle != NULL ? TextHandle
                                       : reinterpret_cast<EFI_HII_HANDLE>(static_cast<UINTN>(Control->Header.HiiHandle));

  UINTN Width = 0;
  UINTN Limit = ScreenColumns > 6 ? (UINTN)ScreenColumns - 6 : 1;
  for (UINTN Index = 0; Index < Count; Index++) {
    // The string id is enough, since the zeroed allocation already makes the kind
    // POPUP_ITEM_NORMAL and leaves the item without a key.
    Items[Index].StringId = Prompts[Index];
    CHAR16 *Text = FetchItemText(List, Prompts[Index]);
    UINTN Columns = StringColumns(Text);
    FreeString(&Text);
    if (Columns > Width) {
      Width = Columns;
    }
  }
  if (Width > Limit) {
    Width = Limit;
  }
  FreeString(&List->Popup.Title);
  List->Popup.Title = FetchHeaderPrompt(&Control->Header);
  return FinishListLayout(List, Width, Count + 2);
}

EFI_STATUS ListPopupInitializeFromMenu(VOID *Object, PopupMenu *Menu) {
  ListPopup *List = static_cast<ListPopup *>(Object);
  ControlBase *Control = &List->Popup.Control;
  // More key-only items than items would make the shown count meaningless, so such a menu is
  // refused before the list is touched.
  if (Menu == NULL || (Menu->ItemCount != 0 && Menu->Items == NULL) || Menu->KeyOnlyCount > Menu->ItemCount) {
    return EFI_INVALID_PARAMETER;
  }
  List->Popup.Sectioned = 1;
  List->IsMenu = 1;
  if (Menu->Header != NULL) {
    // This must precede the handle assignment below, because the texts are then fetched through
    // the copied header's handle. Without a menu header the popup's current one stays in use.
    CopyBytes(&Control->Header, Menu->Header, sizeof(ControlHeader));
  }
  List->HiiHandle = reinterpret_cast<EFI_HII_HANDLE>(static_cast<UINTN>(Control->Header.HiiHandle));

  PopupMenuItem *Items = NULL;
  if (Menu->ItemCount != 0) {
    Items = static_cast<PopupMenuItem *>(PoolAllocZeroed((UINTN)Menu->ItemCount * sizeof(PopupMenuItem)));
    if (Items == NULL) {
      return EFI_OUT_OF_RESOURCES;
    }
    // The array is copied but the Callback and Context pointers inside it still refer to the
    // caller's data. The list does not call them itself; choices are reported through the popup's
    // own callback.
    CopyBytes(Items, Menu->Items, (UINTN)Menu->ItemCount * sizeof(PopupMenuItem));
  }
  FreeAndNull(reinterpret_cast<VOID **>(&List->Items));
  List->Items = Items;
  List->ItemCount = Menu->ItemCount;
  List->KeyOnlyCount = Menu->KeyOnlyCount;

  // Separators take a row like other shown items, hidden ones take none: 5 shown items give a
  // height of 7.
  UINTN Height = (UINTN)ShownCount(List) + 2;
  UINTN Width = 0;
  UINTN Limit = ScreenColumns > 6 ? (UINTN)ScreenColumns - 6 : 1;
  for (UINT16 Index = 0; Index < List->ItemCount; Index++) {
    // Separators and hidden items have no text on the screen, so they must not widen the box.
    if (HiddenKind(Items[Index].Kind) || Items[Index].StringId <= POPUP_ITEM_KEY_ONLY_ID) {
      continue;
    }
    CHAR16 *Text = FetchPopupString(Control->Header.HiiHandle, Items[Index].StringId);
    UINTN Columns = StringColumns(Text);
    FreeString(&Text);
    if (Columns > Width) {
      Width = Columns;
    }
  }
  if (Width > Limit) {
    Width = Limit;
  }
  FreeString(&List->Popup.Title);
  CHAR16 *Title = FetchPopupString(Control->Header.HiiHandle, Menu->TitleId);
  if (Title != NULL) {
    // On 80 columns the title is cut to 71 characters, which leaves room for the 7 columns added
    // to it below.
    UINTN MaxChars = ScreenColumns > 9 ? (UINTN)ScreenColumns - 9 : 1;
    if (WideStrLen(Title) > MaxChars) {
      Title[MaxChars] = 0;
    }
    // A 20-column title asks for a width of 27, and FinishListLayout adds its 4 margin columns to
    // that.
    if (StringColumns(Title) + 7 > Width) {
      Width = StringColumns(Title) + 7;
    }
  }
  List->Popup.Title = Title;
  FreeString(&List->Popup.Legend);
  List->Popup.Legend = FetchPopupString(Control->Header.HiiHandle, Menu->LegendId);
  if (List->Popup.Legend != NULL) {
    UINTN LegendColumns = WidestLineColumns(List->Popup.Legend, NULL);
    if (LegendColumns + 4 > Width) {
      Width = LegendColumns + 4;
    }
  }

  return FinishListLayout(List, Width, Height);
}

// Keeps the selection inside the visible window.
static VOID FollowSelection(ListPopup *List) {
  // At least one row is assumed, so the window's end cannot fall before its start.
  UINT16 Rows = List->VisibleRows != 0 ? List->VisibleRows : 1;
  if (List->Selected < List->FirstVisible) {
    List->FirstVisible = List->Selected;
  } else if (List->Selected >= List->FirstVisible + Rows) {
    // Scrolls just far enough to put the selection on the last row: with 5 rows and item 7
    // selected, the window becomes 3 to 7.
    List->FirstVisible = (UINT16)(List->Selected - Rows + 1);
  }
  List->LastVisible = (UINT16)(List->FirstVisible + Rows - 1);
}

static VOID DrawScrollBar(ListPopup *List, UINT8 Attribute) {
  ControlBase *Control = &List->Popup.Control;
  // The column just inside the right border.
  INTN Column = (INTN)Control->Column + Control->Width - 2;
  INTN Top = (INTN)Control->Row + 1;
  INTN Bottom = (INTN)Control->Row + Control->Height - 2;
  UINTN Count = ShownCount(List);
  CHAR16 Cell[2] = {0x25B2, 0};
  DrawString(Column, Top, Cell, Attribute);
  Cell[0] = 0x25BC;
  DrawString(Column, Bottom, Cell, Attribute);
  INTN Span = (INTN)Control->Height - 2;
  // Scales the window to the bar's height. With 10 rows, 20 items and 5 to 14 visible, the thumb
  // covers offsets 2 to 7. The arrows occupy offsets 0 and 9, so the loop fills only those
  // between. The count test avoids a division by zero.
  INTN ThumbStart = Count != 0 ? Span * List->FirstVisible / (INTN)Count : 0;
  INTN ThumbEnd = Count != 0 ? Span * List->LastVisible / (INTN)Count : 0;
  for (INTN Row = Top + 1; Row < Bottom; Row++) {
    INTN Offset = Row - Top;
    Cell[0] = (Offset >= ThumbStart && Offset <= ThumbEnd) ? 0x2588 : 0x2591;
    DrawString(Column, Row, Cell, Attribute);
  }
}

EFI_STATUS ListPopupDraw(VOID *Object) {
  ListPopup *List = static_cast<ListPopup *>(Object);
  ControlBase *Control = &List->Popup.Control;
  // The base draw centres the box and may narrow it, so the position and width have to be read
  // after this call.
  EFI_STATUS Status = PopupBaseTable.Base.Draw(Object);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Key handling changes only Selected, so the window must be brought up to date before any item
  // or the scroll bar is drawn.
  FollowSelection(List);
  UINT8 Attribute = PopupAttribute(Control);
  UINT8 DimAttribute = (UINT8)(Control->Background | 0x07);
  // The limit matches FinishListLayout's: on 25 rows a bar needs more than 13 shown items. The
  // layout flag must be set too, since only then was a column reserved.
  BOOLEAN Bar = ShownCount(List) > (ScreenRows > 12 ? ScreenRows - 12 : 0) && List->ScrollBar != 0;
  if (Bar) {
    DrawScrollBar(List, Attribute);
  }
  // A width of 30 leaves 26 text columns, or 25 beside a scroll bar.
  UINTN TextColumns = Control->Width > 5 ? (UINTN)Control->Width - (Bar ? 5u : 4u) : 1;
  UINT16 Shown = ShownCount(List);
  // LastVisible can lie past the end of a short list; the second test stops there and also keeps
  // the hidden items off the screen.
  for (UINT16 Index = List->FirstVisible; Index <= List->LastVisible && Index < Shown; Index++) {
    INTN Row = (INTN)Control->Row + 1 + (Index - List->FirstVisible);
    const PopupMenuItem *Item = &List->Items[Index];
    if (Item->StringId == POPUP_ITEM_SEPARATOR_ID) {
      // Beside a scroll bar the line is two columns shorter and gets no right-hand junction, so it
      // does not run over the bar.
      DrawSeparator(Control->Column, Row, Bar ? Control->Width - 2 : Control->Width, 0x251C, Bar ? 0 : 0x2524, 0);
      continue;
    }
    CHAR16 *Text = FetchItemText(List, Item->StringId);
    if (Text == NULL) {
      continue;
    }
    UINTN Fit = CharsInWidth(Text, TextColumns);
    // The fetched string belongs to this loop, so it can be cut in place and freed after drawing.
    Text[Fit] = 0;
    UINT8 ItemAttribute = Attribute;
    // Disabled is tested first, so such an item stays dim even when Selected points at it, as it
    // can right after initialisation, when Selected is simply 0.
    if (Item->Kind == POPUP_ITEM_DISABLED) {
      ItemAttribute = DimAttribute;
    } else if (Index == List->Selected) {
      ItemAttribute = SelectedItemAttribute;
    }
    DrawString((INTN)Control->Column + 2, Row, Text, ItemAttribute);
    FreeString(&Text);
  }
  MarkRowsDirty(Control->Row, (UINT64)Control->Row + Control->Height);
  return EFI_SUCCESS;
}

// Index is passed on as it comes: the live Selected field for a choice, a local copy for a
// key-only item, null for Esc. With no callback set nothing happens.
static VOID CallListCallback(ListPopup *List, UINT16 *Index) {
  ControlBase *Control = &List->Popup.Control;
  if (Control->Object.Callback != NULL) {
    Control->Object.Callback(Control->Object.CallbackContainer, List, Index);
  }
}

// The first (Forward) or last selectable item, or ItemCount when there is none.
static UINT16 EdgeSelectable(const ListPopup *List, BOOLEAN Forward) {
  UINT16 Shown = ShownCount(List);
  for (UINT16 Step = 0; Step < Shown; Step++) {
    UINT16 Index = Forward ? Step : (UINT16)(Shown - 1 - Step);
    if (ListPopupItemSelectable(List, Index)) {
      return Index;
    }
  }
  // ItemCount works as the "none" answer because valid indexes lie below it.
  return List->ItemCount;
}

// Moves the selection one selectable item up or down, wrapping at the ends. Every item is
// looked at once at most, so a list without a selectable item leaves the selection alone.
static VOID MoveSelection(ListPopup *List, BOOLEAN Down) {
  UINT16 Shown = ShownCount(List);
  if (Shown == 0) {
    return;
  }
  // A hot key can select an item outside the shown range; the move then starts from item 0.
  UINT16 Index = List->Selected < Shown ? List->Selected : 0;
  for (UINT16 Step = 0; Step < Shown; Step++) {
    if (Down) {
      if (Index + 1 >= Shown) {
        // The end was reached without a selectable item on the way, so the search restarts from
        // the other edge. With a separator at 1 between items 0 and 2, Down goes from 0 to 2, and
        // the next Down comes back to 0.
        UINT16 First = EdgeSelectable(List, TRUE);
        if (First < List->ItemCount) {
          List->Selected = First;
        }
        return;
      }
      Index++;
    } else {
      if (Index == 0) {
        UINT16 Last = EdgeSelectable(List, FALSE);
        if (Last < List->ItemCount) {
          List->Selected = Last;
        }
        return;
      }
      Index--;
    }
    if (ListPopupItemSelectable(List, Index)) {
      List->Selected = Index;
      return;
    }
  }
}

static BOOLEAN KeyMatches(const KeyBinding *Binding, const KeyStroke *Key) {
  // An all-zero binding means no key. Without this test, items without a key could match a
  // keystroke whose fields are zero.
  if (Binding->ScanCode == 0 && Binding->UnicodeChar == 0 && Binding->ShiftState == 0) {
    return FALSE;
  }
  return Binding->ScanCode == Key->ScanCode && Binding->UnicodeChar == Key->UnicodeChar &&
         MatchKeyShiftState(Key->ShiftState, Binding->ShiftState);
}

// A menu item bound to the key: a key-only item's callback runs without moving the
// selection, any other item is selected and reported.
static EFI_STATUS HandleMenuKey(ListPopup *List, const KeyStroke *Key) {
  for (UINT16 Step = 0; Step < List->ItemCount; Step++) {
    // The search starts at the selection and wraps, so with 6 items and item 4 selected the order
    // is 4, 5, 0, 1, 2, 3. When several items share a key, the selected one wins. An empty menu
    // skips the loop, so the remainder is never taken by zero.
    UINT16 Index = (UINT16)((List->Selected + Step) % List->ItemCount);
    PopupMenuItem *Item = &List->Items[Index];
    // Abort keys are passed over, so unless another item has the same key the result is
    // EFI_UNSUPPORTED and the caller has to deal with the key.
    if (Item->Kind == POPUP_ITEM_DISABLED || Item->Kind == POPUP_ITEM_ABORT_KEY || !KeyMatches(&Item->Key, Key)) {
      continue;
    }
    if (Item->Kind == POPUP_ITEM_KEY_ONLY) {
      // The callback receives the item's index in a local, so whatever it writes there leaves the
      // selection alone.
      UINT16 Chosen = Index;
      CallListCallback(List, &Chosen);
    } else {
      List->Selected = Index;
      CallListCallback(List, &List->Selected);
    }
    return EFI_SUCCESS;
  }
  return EFI_UNSUPPORTED;
}

EFI_STATUS ListPopupHandleAction(VOID *Object, InputAction *Action) {
  ListPopup *List = static_cast<ListPopup *>(Object);
  if (Action == NULL || Action->Kind != InputKindKey) {
    return EFI_UNSUPPORTED;
  }
  UINT16 Shown = ShownCount(List);
  // One row less than the window, so a page step keeps one item in view as overlap: 13 rows move
  // by 12.
  UINT16 Page = List->VisibleRows > 1 ? (UINT16)(List->VisibleRows - 1) : 1;
  // Navigation is decided before the menu's own keys, so a hot key that maps to up, down, select
  // or abort never reaches HandleMenuKey.
  switch (MapKeyToAction(&Action->Payload.Key)) {
    case ActionUp:
      MoveSelection(List, FALSE);
      return EFI_SUCCESS;
    case ActionDown:
      MoveSelection(List, TRUE);
      return EFI_SUCCESS;
    case ActionPageUp:
      if (!List->IsMenu) {
        List->Selected = List->Selected > Page ? (UINT16)(List->Selected - Page) : 0;
        return EFI_SUCCESS;
      }
      // In a menu the page keys do not move the selection; they go on to the hot-key search below.
      break;
    case ActionPageDown:
      if (!List->IsMenu && Shown != 0) {
        // The sum is held in 32 bits so it cannot wrap near 65535. From item 10 with a page of 12
        // and 15 shown items, 22 is cut back to 14.
        UINT32 Next = (UINT32)List->Selected + Page;
        List->Selected = (UINT16)(Next >= Shown ? Shown - 1u : Next);
        return EFI_SUCCESS;
      }
      break;
    case ActionSelect:
      CallListCallback(List, &List->Selected);
      return EFI_SUCCESS;
    case ActionAbort:
      CallListCallback(List, NULL);
      return EFI_SUCCESS;
    default:
      break;
  }
  if (List->IsMenu) {
    return HandleMenuKey(List, &Action->Payload.Key);
  }
  return EFI_UNSUPPORTED;
}
