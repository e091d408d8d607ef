// The boot-time menu and the entry-fields box.
#include "setup_model/HookPoints.h"
#include "setup_model/PostPhase.h"
#include "efi/Ifr.h"
#include "efi/Protocol/SimpleTextOut.h"
#include "engine_ui/MessageTemplates.h"
#include "engine_ui/BootBoxes_private.h"
#include "engine_ui/Popup_private.h"
#include "setup_model/HiiStrings.h"

// ---------------------------------------------------------------------------
// Boot-time menu

namespace {

// The run of one menu; the list popup's callback container.
struct PostMenuRun {
  // The caller's own array, not a copy: item callbacks may change it while the menu runs, and
  // RefreshPostMenu compares the popup with it.
  PopupMenuItem *CallerItems;
  UINT16 CallerCount;
  ListPopup *Popup;
  // Its Items pointer is set only while InitializeMenuPopup runs; title, legend and header stay
  // for later rebuilds.
  PopupMenu Menu;
  // Ends the loop of ShowBootTimeMenu. It is set when an item without callback is chosen, when a
  // rebuild fails or when nothing is left to choose.
  BOOLEAN Done;
  ControlHeader Header;
};

// The caller's index of a popup item (kept in the copy's reserved word).
UINT16 CallerIndexOf(const ListPopup *Popup, UINT16 Index) { return Popup->Items[Index].Reserved2; }

// Hidden items still act through their keys but take no row in the list.
BOOLEAN HiddenItem(const PopupMenuItem *Item) {
  return Item->Kind == POPUP_ITEM_KEY_ONLY || Item->Kind == POPUP_ITEM_ABORT_KEY;
}

// Lays the caller's items out for the popup: the shown items first, then the key-only and
// abort-key ones; each copy remembers the caller's index.
EFI_STATUS InitializeMenuPopup(PostMenuRun *Run) {
  // For caller items A (shown), B (key-only) and C (shown) the copies become A, C, B with the
  // caller indexes 0, 2, 1, and KeyOnlyCount is 1.
  UINTN Bytes = (UINTN)Run->CallerCount * sizeof(PopupMenuItem);
  PopupMenuItem *Copies = static_cast<PopupMenuItem *>(PoolAllocZeroed(Bytes));
  if (Copies == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINT16 Next = 0;
  for (UINT16 Pass = 0; Pass < 2; Pass++) {
    for (UINT16 Index = 0; Index < Run->CallerCount; Index++) {
      PopupMenuItem *Item = &Run->CallerItems[Index];
      // The special string id marks an item as key-only. The kind is written into the caller's
      // item as well as the copy, so that ItemChanged does not later see a difference that the
      // layout itself made.
      if (Item->StringId == POPUP_ITEM_KEY_ONLY_ID && !HiddenItem(Item)) {
        Item->Kind = POPUP_ITEM_KEY_ONLY;
      }
      // Pass 0 skips the hidden items and pass 1 the shown ones, so each item is copied exactly
      // once and the order within both groups is kept.
      if (HiddenItem(Item) != (Pass == 1)) {
        continue;
      }
      Copies[Next] = *Item;
      Copies[Next].Reserved2 = Index;
      Next++;
    }
    if (Pass == 0) {
      // After the first pass Next is the number of shown items, so the rest of the caller's items
      // are the hidden ones.
      Run->Menu.KeyOnlyCount = (UINT16)(Run->CallerCount - Next);
    }
  }
  Run->Menu.Items = Copies;
  Run->Menu.ItemCount = Run->CallerCount;
  Run->Menu.Header = &Run->Header;
  EFI_STATUS Status = ListPopupTable.InitializeFromMenu(Run->Popup, &Run->Menu);
  // The array only serves the initialization. The menu's pointer to it is cleared too, so that no
  // later use reaches freed memory.
  FreeAndNull(reinterpret_cast<VOID **>(&Copies));
  Run->Menu.Items = NULL;
  return Status;
}

// The popup index of the caller's item, or the item count when it is not in the popup.
UINT16 PopupIndexOf(const ListPopup *Popup, UINT16 CallerIndex) {
  // A search is needed because the layout moves hidden items to the end, so the caller's index and
  // the popup's index can differ.
  for (UINT16 Index = 0; Index < Popup->ItemCount; Index++) {
    if (CallerIndexOf(Popup, Index) == CallerIndex) {
      return Index;
    }
  }
  return Popup->ItemCount;
}

// The first selectable item from Start on (wrapping), or the item count.
UINT16 NextSelectable(const ListPopup *Popup, UINT16 Start) {
  // With five items and Start 3 the order tried is 3, 4, 0, 1, 2. An empty popup never enters the
  // loop, so the modulo cannot divide by zero.
  for (UINT16 Step = 0; Step < Popup->ItemCount; Step++) {
    UINT16 Index = (UINT16)((Start + Step) % Popup->ItemCount);
    if (ListPopupItemSelectable(Popup, Index)) {
      return Index;
    }
  }
  return Popup->ItemCount;
}

// Only the string, kind, callback and key are compared. A changed Context needs no rebuild,
// because PostMenuItemCallback reads it from the caller's item at the time of the call.
BOOLEAN ItemChanged(const PopupMenuItem *Caller, const PopupMenuItem *Copy) {
  return Caller->StringId != Copy->StringId || Caller->Kind != Copy->Kind || Caller->Callback != Copy->Callback ||
         Caller->Key.ScanCode != Copy->Key.ScanCode || Caller->Key.UnicodeChar != Copy->Key.UnicodeChar ||
         Caller->Key.ShiftState != Copy->Key.ShiftState;
}

// Rebuilds the popup when an item callback changed the caller's items.
VOID RefreshPostMenu(PostMenuRun *Run) {
  ListPopup *Popup = Run->Popup;
  BOOLEAN Changed = FALSE;
  for (UINT16 Index = 0; Index < Popup->ItemCount && !Changed; Index++) {
    Changed = ItemChanged(&Run->CallerItems[CallerIndexOf(Popup, Index)], &Popup->Items[Index]);
  }
  if (!Changed) {
    return;
  }
  // The selection is remembered as the caller's index, since the rebuild may give the same item
  // another place in the popup.
  UINT16 Previous = Popup->ItemCount != 0 ? CallerIndexOf(Popup, Popup->Selected) : 0;
  // After a failed rebuild the popup's items can no longer be relied on, so the menu ends instead
  // of going on with them.
  if (EFI_ERROR(InitializeMenuPopup(Run))) {
    Run->Done = TRUE;
    return;
  }
  // The screen from before the menu is put back first, so that a box that became smaller leaves no
  // remains of the old one. The copy also overwrites the signature, which is why it is set to
  // active again, and all rows are marked for output.
  if (Popup->SavedScreen != NULL && DrawnScreen() != NULL) {
    CopyBytes(DrawnScreen(), Popup->SavedScreen, sizeof(ScreenBuffer));
    DrawnScreen()->Signature = SCREEN_SIGNATURE_ACTIVE;
    MarkRowsDirty(0, ScreenRows - 1);
  }
  const PopupMenuItem *Item = Previous < Run->CallerCount ? &Run->CallerItems[Previous] : NULL;
  // The item that was selected has become hidden and has nothing to run, so the menu counts as
  // finished.
  if (Item != NULL && HiddenItem(Item) && Item->Callback == NULL) {
    Run->Done = TRUE;
    return;
  }
  UINT16 Index = PopupIndexOf(Popup, Previous);
  // The selection stays on the same caller item when it can. If that item is no longer selectable
  // the search goes on from its place, and if it is gone from the popup the search starts at the
  // top.
  if (Index >= Popup->ItemCount || !ListPopupItemSelectable(Popup, Index)) {
    Index = NextSelectable(Popup, Index >= Popup->ItemCount ? 0 : Index);
  }
  if (Index >= Popup->ItemCount) {
    Run->Done = TRUE;  // nothing left to choose
    return;
  }
  Popup->Selected = Index;
}

// Called by the list popup when an item is chosen: Container is the PostMenuRun given to
// SetCallback, Object the popup and Data the item's index in the popup.
VOID PostMenuItemCallback(VOID *Container, VOID *Object, VOID *Data) {
  PostMenuRun *Run = static_cast<PostMenuRun *>(Container);
  ListPopup *Popup = static_cast<ListPopup *>(Object);
  UINT16 *Index = static_cast<UINT16 *>(Data);
  if (Run == NULL || Index == NULL || *Index >= Popup->ItemCount) {
    return;
  }
  UINT16 CallerIndex = CallerIndexOf(Popup, *Index);
  PopupMenuItem *Item = &Run->CallerItems[CallerIndex];
  // A plain item ends the menu. The loop's status is still success then, which tells the caller
  // that *Selected is the choice.
  if (Item->Callback == NULL) {
    Run->Done = TRUE;
    return;
  }
  // The item's callback gets the caller's index, not the popup's, through a local variable, so
  // writing to it changes neither the popup nor the menu's selection.
  UINT16 Argument = CallerIndex;
  Item->Callback(Item->Context, Popup, &Argument);
  RefreshPostMenu(Run);
}

}  // namespace

EFI_STATUS ShowBootTimeMenu(EFI_HII_HANDLE HiiHandle, UINT16 TitleId, UINT16 LegendId, PopupMenuItem *Items,
                            UINT32 Count, UINT16 *Selected) {
  // An info box whose time is up is closed before the menu draws, so that the screen under it is
  // restored first and not over the menu.
  ServiceInfoBox();
  // Indexes are 16 bits wide throughout the menu, so a larger count would be cut off when stored
  // in CallerCount.
  if (Selected == NULL || Items == NULL || Count > 0xFFFF) {
    return EFI_INVALID_PARAMETER;
  }
  if (Count == 0) {
    return EFI_UNSUPPORTED;
  }
  if (!HaveScreen()) {
    return EFI_NOT_READY;
  }
  // Done only after the argument and screen checks, so a refused call leaves the typed keys
  // queued.
  DiscardTypedAheadKeys();
  PostMenuRun Run;
  SetBytes(&Run, sizeof(Run), 0);
  Run.CallerItems = Items;
  Run.CallerCount = (UINT16)Count;
  // The header needs an opcode; the menu's title id stands in for one.
  UINT8 MenuOpcode[7] = {EFI_IFR_SUBTITLE_OP, 7, 0, 0, 0, 0, 0};
  // Without a handle the strings come from the engine's own package. The handle stored in the
  // header is also the one used when the title is fetched again.
  MakeBoxHeader(&Run.Header, HiiHandle != NULL ? (UINT64)(UINTN)HiiHandle : TEMPLATE_ENGINE_HANDLE, MenuOpcode);
  Run.Menu.TitleId = TitleId;
  Run.Menu.LegendId = LegendId;

  InputAction *Source = NULL;
  EFI_STATUS Status = InputActionTable.Create(&Source);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  VOID *Object = NULL;
  Status = ListPopupTable.Control.Base.Create(&Object);
  if (EFI_ERROR(Status)) {
    InputActionTable.Destroy(Source, TRUE);
    return Status;
  }
  Run.Popup = static_cast<ListPopup *>(Object);
  Status = InitializeMenuPopup(&Run);
  ListPopup *Popup = Run.Popup;
  BOOLEAN HasAbortKey = FALSE;
  if (!EFI_ERROR(Status)) {
    // When an abort-key item exists, its key ends the menu and Esc alone does not; the loop below
    // relies on this flag.
    for (UINT16 Index = 0; Index < Popup->ItemCount; Index++) {
      HasAbortKey = HasAbortKey || Popup->Items[Index].Kind == POPUP_ITEM_ABORT_KEY;
    }
    // *Selected holds a caller index and must be translated first. A value that is out of range,
    // hidden or not selectable falls back to the first selectable item.
    UINT16 Start = PopupIndexOf(Popup, *Selected);
    if (Start >= Popup->ItemCount || !ListPopupItemSelectable(Popup, Start)) {
      Start = NextSelectable(Popup, 0);
    }
    if (Start >= Popup->ItemCount) {
      // Nothing can be chosen: waiting would never end.
      Status = EFI_UNSUPPORTED;
    } else {
      Popup->Selected = Start;
    }
  }
  if (!EFI_ERROR(Status)) {
    ListPopupTable.Control.Base.SetCallback(Popup, &Run, PostMenuItemCallback, NULL);
    ListPopupTable.Control.Base.Draw(Popup);
    FlushScreenBuffer();
    while (!Run.Done) {
      // The action of the previous round is cleared before the source is asked for the next one.
      if (Source->Kind != InputKindNone) {
        Source->Methods->ClearAction(Source);
      }
      ListPopupTable.Control.Base.Draw(Popup);
      if (EFI_ERROR(Source->Methods->GetAction(Source))) {
        continue;
      }
      if (Source->Kind != InputKindKey) {
        continue;
      }
      // The key is copied and mapped before the popup handles the action, because Code is still
      // needed afterwards.
      KeyStroke Pressed = Source->Payload.Key;
      ActionCode Code = MapKeyToAction(&Pressed);
      BOOLEAN AbortKey = FALSE;
      for (UINT16 Index = 0; Index < Popup->ItemCount; Index++) {
        const PopupMenuItem *Item = &Popup->Items[Index];
        if (Item->Kind == POPUP_ITEM_ABORT_KEY && KeyBindingMatches(&Item->Key, &Pressed)) {
          AbortKey = TRUE;
        }
      }
      // Abort keys are tested before the popup sees the key, so *Selected keeps the value it had
      // before this key.
      if (AbortKey) {
        Status = EFI_ABORTED;
        break;
      }
      // This can run PostMenuItemCallback, which may set Done or rebuild the popup with other
      // items. The count and selection are therefore read afresh below.
      ListPopupTable.Control.Base.HandleAction(Popup, Source);
      FlushScreenBuffer();
      // The caller's selection follows every handled key, so it is current however the menu ends.
      if (Popup->ItemCount != 0 && Popup->Selected < Popup->ItemCount) {
        *Selected = CallerIndexOf(Popup, Popup->Selected);
      }
      if (!HasAbortKey && Code == ActionAbort) {
        Status = EFI_ABORTED;
        break;
      }
      // Enter ran an item callback and the menu goes on. The callback may have changed the title
      // string or the items, so the title is fetched again, the old one freed first, and the items
      // are compared once more.
      if (Code == ActionSelect && !Run.Done) {
        FreeString(&Popup->Popup.Title);
        Popup->Popup.Title = FetchPopupString(Run.Header.HiiHandle, TitleId);
        RefreshPostMenu(&Run);
      }
    }
  }
  // Reached on success, abort and failed initialization alike. The popup and the action source are
  // both released here, then the whole screen is sent out again to remove the menu.
  CallDestroy(Popup, TRUE);
  InputActionTable.Destroy(Source, TRUE);
  MarkRowsDirty(0, ScreenRows - 1);
  FlushScreenBuffer();
  return Status;
}

// ---------------------------------------------------------------------------
// Entry-fields box

namespace {

#pragma pack(push, 1)
// The string opcode an entry field edits through.
struct FieldStringOpcode {
  UINT8 OpCode;
  UINT8 Length;
  UINT16 Prompt;
  UINT16 Help;
  UINT16 QuestionId;
  UINT16 VarStoreId;
  UINT16 VarOffset;
  UINT8 QuestionFlags;
  UINT8 MinSize;
  UINT8 MaxSize;
  UINT8 Flags;
};
#pragma pack(pop)
// The size is also written into the opcode's one-byte Length, so the structure must stay packed
// without gaps.
static_assert(sizeof(FieldStringOpcode) == 16, "string opcode");

// Lives on the stack of ShowEntryFieldsBox. Fields, Opcodes, Prompts and Items are parallel
// arrays: one index means the same field in all of them.
struct EntryFieldsRun {
  PopupBase *Outer;
  PopupEdit **Fields;
  FieldStringOpcode *Opcodes;
  CHAR16 **Prompts;
  EntryFieldItem *Items;
  UINT16 Count;
  UINT16 Current;
  // The width of the longest prompt, which lets all prompts end at the same column before the
  // brackets.
  UINTN PromptColumns;
  INTN FieldColumn;  // column of the '[' of every field
};

struct EntryFieldsState {
  EntryFieldsRun *ActiveRun;   // the entry-field box running now
  EngineDrawFn SavedEditDraw;  // the edit field's draw method while the box runs
};

// The draw method receives only the edit object, so the running box has to be found through this
// variable. It also limits the box functions to one entry-fields box at a time.
EntryFieldsState EntryFields = {NULL, NULL};

// Given to each field as its callback. Enter, Esc and moving between fields are decided by the
// box's loop, so a field has nothing to report.
VOID IgnoreFieldCallback(VOID *Container, VOID *Object, VOID *Data) { (VOID)Container, (VOID)Object, (VOID)Data; }

// Draws one field of the running box: the prompt right-aligned before "[", the text and "]"
// after the maximum length; the current field highlighted.
VOID DrawFieldOf(EntryFieldsRun *Run, UINT16 Index) {
  PopupEdit *Edit = Run->Fields[Index];
  ControlBase *Outer = &Run->Outer->Control;
  UINT8 Attribute = PopupAttribute(Outer);
  BOOLEAN Current = Index == Run->Current;
  // The first row belongs to the frame; field 0 is drawn on the row below it.
  INTN Row = (INTN)Outer->Row + 1 + Index;
  INTN Bracket = Run->FieldColumn;
  if (Run->Prompts[Index] != NULL) {
    DrawAlignedString(Bracket - 1 - (INTN)Run->PromptColumns, Bracket - 1, Row, ALIGN_RIGHT, Run->Prompts[Index],
                      Current ? (UINT8)(Outer->Background | 0x0F) : Attribute);
  }
  UINTN Max = Edit->MaxLength;
  // Room for the two brackets, Max characters and the terminator: a field of 8 characters needs
  // 11.
  CHAR16 *Line = static_cast<CHAR16 *>(PoolAllocZeroed((Max + 3) * sizeof(CHAR16)));
  if (Line == NULL) {
    return;
  }
  Line[0] = u'[';
  UINTN Length = WideStrLen(Edit->Text);
  // The line is filled up to Max with blanks, so that a deleted character disappears from the
  // screen.
  for (UINTN Pos = 0; Pos < Max; Pos++) {
    CHAR16 C = u' ';
    if (Pos < Length) {
      C = Edit->Masked != 0 ? (Edit->MaskChar != 0 ? Edit->MaskChar : u'*') : Edit->Text[Pos];
    }
    Line[1 + Pos] = C;
  }
  Line[1 + Max] = u']';
  DrawString(Bracket, Row, Line, Attribute);
  // The closing bracket becomes the terminator, so Line + 1 is now exactly the inside of the field
  // and can be drawn a second time in the highlight colour.
  Line[1 + Max] = 0;
  if (Current) {
    // The field in the popup foreground, its text bright.
    UINT8 FieldAttribute = (UINT8)(((Outer->Foreground & 0x07) << 4) | 0x0F);
    // Only the low three bits of the foreground fit a text-mode background, so foreground 0x07
    // gives the attribute 0x7F.
    DrawString(Bracket + 1, Row, Line + 1, FieldAttribute);
  }
  FreeString(&Line);
  // The cursor belongs behind the last character: with the bracket in column 20 and 3 characters
  // typed it is column 24. PlaceCursor uses these values, so a field must be drawn before the
  // cursor is placed.
  Edit->CursorColumn = (UINT16)(Bracket + 1 + (INTN)Length);
  Edit->CursorRow = (UINT16)Row;
  MarkRowsDirty((UINT64)Row, (UINT64)Row);
}

// Stands in for the edit field's draw method while the box runs, so that a field draws itself with
// prompt and brackets. An edit object that is not part of the running box gets EFI_NOT_FOUND and
// is not drawn.
EFI_STATUS DrawEntryField(VOID *Object) {
  EntryFieldsRun *Run = EntryFields.ActiveRun;
  if (Run == NULL) {
    return EFI_NOT_READY;
  }
  for (UINT16 Index = 0; Index < Run->Count; Index++) {
    if (Run->Fields[Index] == Object) {
      DrawFieldOf(Run, Index);
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

BOOLEAN FilterAccepts(const EntryFieldsRun *Run, EntryFieldCheckFunction Check, CHAR16 C) {
  // Digits and letters mean the plain ASCII ranges; accented letters are refused by the first
  // three filters.
  BOOLEAN Digit = C >= u'0' && C <= u'9';
  BOOLEAN Letter = (C >= u'A' && C <= u'Z') || (C >= u'a' && C <= u'z');
  switch (Run->Items[Run->Current].Filter) {
    case ENTRY_FILTER_DIGITS:
      return Digit;
    case ENTRY_FILTER_LETTERS:
      return Letter;
    case ENTRY_FILTER_ALPHANUM:
      return Digit || Letter;
    case ENTRY_FILTER_CALLER:
      // The check function sees the field's index, the new character and the text without that
      // character. When no function was given, every character is refused.
      return Check != NULL && Check(Run->Current, C, Run->Fields[Run->Current]->Text);
    default:
      // Any other filter value, 0 included, accepts every character.
      return TRUE;
  }
}

VOID PlaceCursor(const EntryFieldsRun *Run) {
  PopupEdit *Edit = Run->Fields[Run->Current];
  // In a full field the cursor would stand on the closing bracket (bracket 20, 4 of 4 characters:
  // column 25), so it is hidden instead.
  BOOLEAN Full = WideStrLen(Edit->Text) >= Edit->MaxLength;
  gST->ConOut->EnableCursor(gST->ConOut, Full ? FALSE : TRUE);
  if (!Full) {
    gST->ConOut->SetCursorPosition(gST->ConOut, Edit->CursorColumn, Edit->CursorRow);
  }
}

// The modal loop; TRUE when the box ended by Esc.
BOOLEAN RunEntryFieldsBox(EntryFieldsRun *Run, InputAction *Source, EntryFieldCheckFunction Check) {
  for (;;) {
    if (Source->Kind != InputKindNone) {
      Source->Methods->ClearAction(Source);
    }
    // The outer box is drawn first and the fields over it. The cursor comes after the flush,
    // because writing text to the console moves it.
    PopupBaseTable.Base.Draw(Run->Outer);
    for (UINT16 Index = 0; Index < Run->Count; Index++) {
      CallDraw(Run->Fields[Index]);
    }
    FlushScreenBuffer();
    if (gST->ConOut != NULL) {
      PlaceCursor(Run);
    }
    if (EFI_ERROR(Source->Methods->GetAction(Source)) || Source->Kind != InputKindKey) {
      continue;
    }
    KeyStroke *Key = &Source->Payload.Key;
    // Moving keys are handled here and never reach a field. Up and Down stop at the first and last
    // field instead of wrapping.
    switch (MapKeyToAction(Key)) {
      case ActionUp:
        if (Run->Current > 0) {
          Run->Current--;
        }
        continue;
      case ActionDown:
      case ActionTab:
        if (Run->Current + 1 < Run->Count) {
          Run->Current++;
        }
        continue;
      case ActionHome:
        Run->Current = 0;
        continue;
      case ActionEnd:
        // Count is at least 1, as ShowEntryFieldsBox refuses 0, so this cannot wrap.
        Run->Current = (UINT16)(Run->Count - 1);
        continue;
      case ActionAbort:
        return TRUE;
      case ActionSelect:
        // Enter goes to the next field and ends the box only in the last one. With three fields,
        // Enter in field 0 or 1 moves on and in field 2 returns FALSE, which makes the caller copy
        // the texts.
        if (Run->Current + 1 >= Run->Count) {
          return FALSE;
        }
        Run->Current++;
        continue;
      case ActionBackspace:
        // Backspace goes to the field without the filter, which would refuse it as a character.
        CallHandleAction(Run->Fields[Run->Current], Source);
        continue;
      default:
        break;
    }
    // Keys without a character (UnicodeChar 0) and control characters below 0x20 are dropped
    // before the filter is asked, so a caller's check function sees only characters from 0x20 up.
    if (Key->UnicodeChar != 0 && Key->UnicodeChar >= 0x20 && FilterAccepts(Run, Check, Key->UnicodeChar)) {
      CallHandleAction(Run->Fields[Run->Current], Source);
    }
  }
}

}  // namespace

EFI_STATUS ShowEntryFieldsBox(EFI_HII_HANDLE HiiHandle, UINT16 TitleId, EntryFieldItem *Items, UINT16 Count,
                              EntryFieldCheckFunction Check) {
  ServiceInfoBox();
  if (HiiHandle == NULL) {
    return EFI_UNSUPPORTED;
  }
  if (Items == NULL || Count == 0) {
    return EFI_INVALID_PARAMETER;
  }
  // All items are checked before anything is created or drawn, so a bad item leaves the screen and
  // all buffers untouched.
  for (UINT16 Index = 0; Index < Count; Index++) {
    if (Items[Index].Buffer == NULL || Items[Index].MaxLength == 0) {
      return EFI_INVALID_PARAMETER;
    }
  }
  // A second box inside a running one is refused: it would replace the active run and save the
  // already replaced draw method as the original.
  if (gST == NULL || gST->ConOut == NULL || !HaveScreen() || EntryFields.ActiveRun != NULL) {
    return EFI_NOT_READY;
  }
  // Callers may be above TPL_APPLICATION: the box runs at TPL_APPLICATION (keys and timers
  // must be delivered), the caller's level is restored afterwards.
  EFI_TPL Previous = gBS->RaiseTPL(TPL_HIGH_LEVEL);
  // RaiseTPL is used above only because it returns the current level. RestoreTPL can then lower
  // the level to TPL_APPLICATION from wherever the caller was.
  gBS->RestoreTPL(TPL_APPLICATION);

  EFI_STATUS Status = EFI_SUCCESS;
  BOOLEAN Aborted = FALSE;
  UINT64 Handle = (UINT64)(UINTN)HiiHandle;
  EntryFieldsRun Run;
  SetBytes(&Run, sizeof(Run), 0);
  Run.Items = Items;
  Run.Count = Count;
  UINT8 OuterOpcode[7] = {0};
  OuterOpcode[0] = EFI_IFR_SUBTITLE_OP;
  OuterOpcode[1] = 7;
  OuterOpcode[2] = (UINT8)TitleId;
  OuterOpcode[3] = (UINT8)(TitleId >> 8);
  ControlHeader Header;
  InputAction *Source = NULL;
  VOID *Outer = NULL;
  // These variables are set up before the first goto, since C++ does not allow a jump to Cleanup
  // past an initialized declaration.
  UINTN LongestMax = 0;
  UINTN Width = 0;
  UINTN Height = 0;
  UINTN TitleColumns = 0;

  // The arrays are zeroed so that Cleanup can tell which fields and prompts were made when the
  // setup stops halfway.
  Run.Fields = static_cast<PopupEdit **>(PoolAllocZeroed((UINTN)Count * sizeof(PopupEdit *)));
  Run.Opcodes = static_cast<FieldStringOpcode *>(PoolAllocZeroed((UINTN)Count * sizeof(FieldStringOpcode)));
  Run.Prompts = static_cast<CHAR16 **>(PoolAllocZeroed((UINTN)Count * sizeof(CHAR16 *)));
  if (Run.Fields == NULL || Run.Opcodes == NULL || Run.Prompts == NULL) {
    Status = EFI_OUT_OF_RESOURCES;
    goto Cleanup;
  }
  Status = PopupBaseTable.Base.Create(&Outer);
  if (EFI_ERROR(Status)) {
    goto Cleanup;
  }
  Run.Outer = static_cast<PopupBase *>(Outer);
  MakeBoxHeader(&Header, Handle, OuterOpcode);
  Header.Type = 19;
  Status = PopupBaseTable.Base.Initialize(Outer, &Header);
  if (EFI_ERROR(Status)) {
    goto Cleanup;
  }
  GetPopupColors(&Run.Outer->Control.Foreground, &Run.Outer->Control.Background);
  Run.Outer->Framed = 1;
  Run.Outer->Sectioned = 1;
  Run.Outer->Title = FetchPopupString(Handle, TitleId);
  // The box needs a title: an id without a string ends the call before any field is created.
  if (Run.Outer->Title == NULL) {
    Status = EFI_UNSUPPORTED;
    goto Cleanup;
  }

  for (UINT16 Index = 0; Index < Count; Index++) {
    FieldStringOpcode *Op = &Run.Opcodes[Index];
    Op->OpCode = EFI_IFR_STRING_OP;
    Op->Length = sizeof(FieldStringOpcode);
    Op->Prompt = Items[Index].PromptId;
    Op->MaxSize = Items[Index].MaxLength;
    VOID *Field = NULL;
    Status = PopupEditTable.Control.Base.Create(&Field);
    if (EFI_ERROR(Status)) {
      goto Cleanup;
    }
    // Stored before the initialization, so that Cleanup also destroys a field whose Initialize
    // fails.
    Run.Fields[Index] = static_cast<PopupEdit *>(Field);
    ControlHeader FieldHeader;
    MakeBoxHeader(&FieldHeader, Handle, Op);
    // The buffer's text and the masking are set before Initialize, so the field starts with the
    // caller's initial text.
    PopupEditTable.SetText(Field, Items[Index].Buffer);
    PopupEditTable.SetMasked(Field, Items[Index].Masked != 0 ? 1 : 0);
    Status = PopupEditTable.Control.Base.Initialize(Field, &FieldHeader);
    if (EFI_ERROR(Status)) {
      goto Cleanup;
    }
    if (Index != 0) {
      // One saved picture is enough: the first field puts it back.
      FreeAndNull(reinterpret_cast<VOID **>(&Run.Fields[Index]->SavedScreen));
    }
    // The fields have no frame of their own, because each is a single row inside the outer box.
    Run.Fields[Index]->Popup.Framed = 0;
    Run.Fields[Index]->Popup.Sectioned = 0;
    PopupEditTable.Control.Base.SetCallback(Field, NULL, IgnoreFieldCallback, NULL);
    Run.Prompts[Index] = FetchPopupString(Handle, Items[Index].PromptId);
    UINTN PromptColumns = StringColumns(Run.Prompts[Index]);
    if (PromptColumns > Run.PromptColumns) {
      Run.PromptColumns = PromptColumns;
    }
    if (Items[Index].MaxLength > LongestMax) {
      LongestMax = Items[Index].MaxLength;
    }
  }
  // With a longest prompt of 10 columns and a longest field of 20 the width is 42. Prompt, gap,
  // brackets and field take 33 of it, so on 80 columns the box starts at column 19 and the
  // brackets at 19 + 4 + 10 + 1 = 34.
  Width = Run.PromptColumns + LongestMax + 12;
  TitleColumns = StringColumns(Run.Outer->Title);
  if (TitleColumns + 8 > Width) {
    Width = TitleColumns + 8;
  }
  // One row for each field and two for the frame.
  Height = (UINTN)Count + 2;
  // At least two columns and two rows of the screen must stay free: on 80 columns a width of 78 is
  // accepted and 79 refused.
  if (Width > ScreenColumns - 2 || Height > ScreenRows - 2) {
    Status = EFI_UNSUPPORTED;
    goto Cleanup;
  }
  Run.Outer->Control.Width = (UINT16)Width;
  Run.Outer->Control.Height = (UINT16)Height;
  Run.Outer->Control.Column = (UINT16)((ScreenColumns - Width) / 2);
  // Prompts and fields centred in the box.
  Run.FieldColumn = (INTN)Run.Outer->Control.Column +
                    (INTN)(Width - (Run.PromptColumns + 1 + LongestMax + 2)) / 2 + (INTN)Run.PromptColumns + 1;

  Status = InputActionTable.Create(&Source);
  if (EFI_ERROR(Status)) {
    goto Cleanup;
  }
  // The run is published before the draw method is replaced, as DrawEntryField needs it. The
  // method table is shared by all edit fields, so the replacement must be undone as soon as the
  // loop returns.
  EntryFields.ActiveRun = &Run;
  EntryFields.SavedEditDraw = PopupEditTable.Control.Base.Draw;
  PopupEditTable.Control.Base.Draw = DrawEntryField;
  gST->ConOut->EnableCursor(gST->ConOut, TRUE);
  gST->ConOut->SetAttribute(gST->ConOut, PopupAttribute(&Run.Outer->Control));
  Aborted = RunEntryFieldsBox(&Run, Source, Check);
  PopupEditTable.Control.Base.Draw = EntryFields.SavedEditDraw;
  EntryFields.SavedEditDraw = NULL;
  EntryFields.ActiveRun = NULL;
  gST->ConOut->EnableCursor(gST->ConOut, FALSE);
  // After Esc the buffers keep their initial text. Otherwise each gets its field's text, with
  // MaxLength + 1 characters of room for the terminator.
  if (!Aborted) {
    for (UINT16 Index = 0; Index < Count; Index++) {
      WideStrCopy(Items[Index].Buffer, (UINTN)Items[Index].MaxLength + 1, Run.Fields[Index]->Text);
    }
  }

// Every exit after the change of the task priority level must pass here, or the caller's level
// would not be restored.
Cleanup:
  if (Source != NULL) {
    InputActionTable.Destroy(Source, TRUE);
  }
  if (Run.Fields != NULL) {
    // The fields go in reverse order, so the first one, which alone holds a saved picture of the
    // screen, is destroyed last among them.
    for (UINT16 Index = Count; Index > 0; Index--) {
      CallDestroy(Run.Fields[Index - 1], TRUE);
    }
  }
  if (Run.Prompts != NULL) {
    for (UINT16 Index = 0; Index < Count; Index++) {
      FreeString(&Run.Prompts[Index]);
    }
  }
  // The outer box is destroyed after the fields that lie on it, and the opcode array is freed only
  // when the fields initialized with it are gone.
  CallDestroy(Outer, TRUE);
  FreeAndNull(reinterpret_cast<VOID **>(&Run.Fields));
  FreeAndNull(reinterpret_cast<VOID **>(&Run.Opcodes));
  FreeAndNull(reinterpret_cast<VOID **>(&Run.Prompts));
  // RestoreTPL must not be used to go up, so the level is first raised to the top and then lowered
  // to the caller's.
  gBS->RaiseTPL(TPL_HIGH_LEVEL);
  gBS->RestoreTPL(Previous);
  // Esc is kept apart from Status, which is still EFI_SUCCESS from the setup at that point.
  if (Aborted) {
    return EFI_ABORTED;
  }
  return Status;
}

VOID BootBoxesMenuResetGlobals(VOID) {
  // A draw method that is still replaced is put back before the state is zeroed, because the only
  // pointer to the original is kept in that state.
  if (EntryFields.SavedEditDraw != NULL) {
    PopupEditTable.Control.Base.Draw = EntryFields.SavedEditDraw;
    EntryFields.SavedEditDraw = NULL;
  }
  SetBytes(&EntryFields, sizeof(EntryFields), 0);
}
