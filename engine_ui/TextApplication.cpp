// The text application object: its pages, hot keys and hot zones, the callbacks the
// control type map registers, the page history and one pass of the application's loop.
#include "engine_ui/TextApplication.h"

#include "setup_model/HookPoints.h"
#include "engine_ui/BootBoxes.h"
#include "engine_ui/MessageTemplates.h"
#include "engine_ui/Password.h"
#include "engine_ui/PasswordControl.h"
#include "engine_ui/StatementControls.h"
#include "engine_ui/TextScreen.h"
#include "setup_model/ControlValue.h"
#include "setup_model/HelperLib.h"
#include "setup_model/HiiStrings.h"
#include "setup_model/VarCache.h"

// Runs the text setup screen as one object that owns its pages, hot keys, hot zones and input
// source. EngineApplicationInitialize builds these from the page table and the registered hot-key
// rows, so the rows must be registered first. RunTextApplicationPass then reads one input, offers
// it to the application and next to the current page, and redraws if something took it or Redraw
// is set. Control callbacks don't draw: they change CurrentPage, Redraw or the variables, and the
// pass picks that up. Callbacks, page lookups and the history work through CurrentApplication, so
// it must point to the running application before a pass.
EngineApplication *CurrentApplication = NULL;

// The page history and the text hot-key table, one record for the unit.
struct TextApplicationState {
  // Pool array in visiting order; each entry names a page by HII handle and form id, together with
  // the page before it.
  PageHistoryEntry *History;
  UINT32 HistoryCount;
  UINT32 HistoryCapacity;
  // Index of the page whose push allocated the history; FindPreviousPage looks for earlier pages
  // from this index upwards.
  UINT32 HistoryStart;
  // Borrowed, not copied: the table must stay in memory while it is registered and while hot-key
  // objects made from its rows exist.
  const HotKeyEntry *HotKeyRows;
  UINTN HotKeyRowCount;
};
static TextApplicationState State;

// Spare entries beyond the page count in the first history buffer, and the number added each time
// it is full.
#define HISTORY_STEP 20
// Rows read from HotZoneTable, which must hold at least this many. EngineApplicationHandleAction
// splits the zones by position, so the count and the row order belong together.
#define HOT_ZONE_COUNT 7

// A null table forces the count to 0, so loops over the rows need no null check of their own.
VOID RegisterTextHotKeyTable(const HotKeyEntry *Table, UINTN Count) {
  State.HotKeyRows = Table;
  State.HotKeyRowCount = Table != NULL ? Count : 0;
}

// Clearing the pointer as well as the counts matters: PushPageHistory takes a null History as the
// sign to allocate again and set a new start page.
VOID FreePageHistory(VOID) {
  FreeAndNull((VOID **)&State.History);
  State.HistoryCount = 0;
  State.HistoryCapacity = 0;
  State.HistoryStart = 0;
}

UINT32 PageHistoryCount(VOID) { return State.HistoryCount; }

// Only forgets the application and the hot-key table; neither is destroyed or freed here. An
// application that is still alive has to be destroyed by its owner.
VOID TextApplicationResetGlobals(VOID) {
  FreePageHistory();
  State.HotKeyRows = NULL;
  State.HotKeyRowCount = 0;
  CurrentApplication = NULL;
  TextFrameResetGlobals();
}

// ---------------------------------------------------------------------------
// Class

static EFI_STATUS ApplicationDestroySlot(VOID *Object, BOOLEAN FreeObject) {
  return EngineApplicationDestroy(static_cast<EngineApplication *>(Object), FreeObject);
}

// The application itself draws nothing (NullDraw); RunTextApplicationPass draws the current page
// instead.
EngineApplicationMethods EngineApplicationTable = {
    {EngineApplicationCreate, ApplicationDestroySlot, EngineApplicationInitialize, NullDraw,
     EngineApplicationHandleAction, CallBaseSetCallback},
    EngineApplicationAddPage,
};

EFI_STATUS EngineApplicationCreate(VOID **Object) {
  EFI_STATUS Status =
      CreateDerivedObject(Object, sizeof(EngineApplication), &EngineObjectTable, &EngineApplicationTable.Base);
  if (!EFI_ERROR(Status)) {
    // Makes the first pass paint the page even when no input has arrived.
    static_cast<EngineApplication *>(*Object)->Redraw = 1;
  }
  return Status;
}

EFI_STATUS EngineApplicationDestroy(EngineApplication *Application, BOOLEAN FreeObject) {
  if (Application == NULL) {
    return EFI_SUCCESS;
  }
  if (Application->ActionSource != NULL) {
    // The boxes may share this input source; their pointer is dropped before the object is
    // destroyed, or it would dangle.
    if (BoxActionSource == Application->ActionSource) {
      BoxActionSource = NULL;
    }
    (VOID)InputActionTable.Destroy(Application->ActionSource, TRUE);
    Application->ActionSource = NULL;
  }
  for (UINT32 Index = 0; Index < Application->PageCount && Application->Pages != NULL; Index++) {
    (VOID)CallDestroy(Application->Pages[Index], TRUE);
  }
  FreeAndNull((VOID **)&Application->Pages);
  Application->PageCount = 0;
  for (UINT64 Index = 0; Index < Application->HotKeyCount && Application->HotKeys != NULL; Index++) {
    (VOID)CallDestroy(Application->HotKeys[Index], TRUE);
  }
  FreeAndNull((VOID **)&Application->HotKeys);
  Application->HotKeyCount = 0;
  for (UINT64 Index = 0; Index < Application->HotZoneCount && Application->HotZones != NULL; Index++) {
    (VOID)CallDestroy(Application->HotZones[Index], TRUE);
  }
  FreeAndNull((VOID **)&Application->HotZones);
  Application->HotZoneCount = 0;
  // Page lookups and callbacks test CurrentApplication for null, so clearing it turns later calls
  // into no-ops instead of reads of freed memory.
  if (CurrentApplication == Application) {
    CurrentApplication = NULL;
  }
  // The base part is torn down with FALSE so that the record survives the call; it is freed below,
  // and only if the caller asked for it.
  EFI_STATUS Status = EngineObjectTable.Destroy(Application, FALSE);
  if (FreeObject) {
    VOID *Memory = Application;
    FreeAndNull(&Memory);
  }
  return Status;
}

EFI_STATUS EngineApplicationAddPage(VOID *Object, VOID *PageRecord) {
  EngineApplication *Application = static_cast<EngineApplication *>(Object);
  const SetupPage *Record = static_cast<const SetupPage *>(PageRecord);
  if (Application == NULL || Record == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  UINT32 Count = Application->PageCount;
  // The array grows by exactly one slot per page: with 2 pages, 3 slots are allocated, 2 pointers
  // copied and slot 2 stays null until the page is ready.
  EnginePage **Grown = static_cast<EnginePage **>(PoolAllocZeroed(((UINTN)Count + 1) * sizeof(EnginePage *)));
  if (Grown == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  if (Application->Pages != NULL) {
    CopyBytes(Grown, Application->Pages, (UINTN)Count * sizeof(EnginePage *));
    FreeAndNull((VOID **)&Application->Pages);
  }
  // The slot is counted before its page exists. A record without a handle, or a page that fails to
  // create or initialize, therefore leaves a null slot, and the pages added later don't move down
  // into its place. Code that indexes Pages must expect null.
  Application->Pages = Grown;
  Application->PageCount = Count + 1;
  if (Record->HiiHandle == 0) {
    return EFI_SUCCESS;
  }
  VOID *Created = NULL;
  EFI_STATUS Status = EnginePageTable.Create(&Created);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = EnginePageTable.Initialize(Created, const_cast<SetupPage *>(Record));
  if (EFI_ERROR(Status)) {
    (VOID)CallDestroy(Created, TRUE);
    return Status;
  }
  Application->Pages[Count] = static_cast<EnginePage *>(Created);
  return EFI_SUCCESS;
}

EFI_STATUS EngineApplicationInitialize(VOID *Object, VOID *Pages) {
  EngineApplication *Application = static_cast<EngineApplication *>(Object);
  const OffsetTable *Table = static_cast<const OffsetTable *>(Pages);
  if (Application == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  // This status is the final result once the page table is accepted; failures of single pages, hot
  // keys or zones below are skipped and not reported.
  EFI_STATUS Created = InputActionTable.Create(&Application->ActionSource);
  if (Table == NULL || Table->Count == 0) {
    return EFI_OUT_OF_RESOURCES;
  }
  for (UINT32 Index = 0; Index < Table->Count; Index++) {
    SetupPage *Record = NULL;
    if (EFI_ERROR(GetPageRecord(Index, &Record))) {
      continue;
    }
    // CurrentPage follows the record being added while the pages are built; it goes back to the
    // first page after the loop.
    Application->CurrentPage = Index;
    (VOID)EngineApplicationTable.AddPage(Application, Record);
  }
  Application->CurrentPage = 0;
  if (State.HotKeyRowCount != 0) {
    Application->HotKeys = static_cast<HotKeyObject **>(PoolAllocZeroed(State.HotKeyRowCount * sizeof(HotKeyObject *)));
    for (UINTN Row = 0; Application->HotKeys != NULL && Row < State.HotKeyRowCount; Row++) {
      VOID *Key = NULL;
      if (EFI_ERROR(HotKeyObjectTable.Create(&Key))) {
        continue;
      }
      (VOID)HotKeyObjectTable.Initialize(Key, const_cast<HotKeyEntry *>(&State.HotKeyRows[Row]));
      (VOID)HotKeyObjectTable.SetCallback(Key, Application, State.HotKeyRows[Row].Callback, NULL);
      // The count advances only for objects that were created, so the used part of the array has
      // no gaps even when a row is skipped.
      Application->HotKeys[Application->HotKeyCount++] = static_cast<HotKeyObject *>(Key);
    }
  }
  Application->HotZones = static_cast<HotZoneObject **>(PoolAllocZeroed(HOT_ZONE_COUNT * sizeof(HotZoneObject *)));
  for (UINTN Row = 0; Application->HotZones != NULL && Row < HOT_ZONE_COUNT; Row++) {
    VOID *Zone = NULL;
    if (EFI_ERROR(HotZoneObjectTable.Create(&Zone))) {
      continue;
    }
    (VOID)HotZoneObjectTable.Initialize(Zone, const_cast<HotZoneEntry *>(&HotZoneTable[Row]));
    (VOID)HotZoneObjectTable.SetCallback(Zone, Application, HotZoneTable[Row].Callback, NULL);
    Application->HotZones[Application->HotZoneCount++] = static_cast<HotZoneObject *>(Zone);
  }
  return Created;
}

// Hot keys come first, then the hot zones of the current screen size; the first object that
// returns success ends the search. An error result tells RunTextApplicationPass to offer the
// action to the page.
EFI_STATUS EngineApplicationHandleAction(VOID *Object, InputAction *Action) {
  EngineApplication *Application = static_cast<EngineApplication *>(Object);
  if (Application == NULL || Action == NULL) {
    return EFI_UNSUPPORTED;
  }
  EFI_STATUS Status = EFI_UNSUPPORTED;
  for (UINT64 Index = 0; Index < Application->HotKeyCount; Index++) {
    Status = CallHandleAction(Application->HotKeys[Index], Action);
    if (!EFI_ERROR(Status)) {
      return Status;
    }
  }
  // The zones of the screen size: 0 to 2 on 100 x 31, 3 to 5 on 80 x 24, the end row never.
  UINT64 First = 0;
  // With any other screen size both bounds stay 0 and no zone is asked.
  UINT64 End = 0;
  if (ScreenColumns == 100 && ScreenRows == 31) {
    First = 0;
    End = Application->HotZoneCount / 2;
  } else if (ScreenColumns == 80 && ScreenRows == 24) {
    // With all 7 zones, 7 / 2 is 3 and 7 - 1 is 6, so the loop runs over 3, 4 and 5.
    First = Application->HotZoneCount / 2;
    End = Application->HotZoneCount >= 1 ? Application->HotZoneCount - 1 : 0;
  }
  for (UINT64 Index = First; Index < End; Index++) {
    Status = CallHandleAction(Application->HotZones[Index], Action);
    if (!EFI_ERROR(Status)) {
      return Status;
    }
  }
  if (Action->Kind == InputKindKey) {
    const KeyStroke *Key = &Action->Payload.Key;
    // These keys, and strokes with neither a scan code nor a character, are cleared and reported
    // as handled so that the page's controls don't see them.
    if (Key->Key == 31 || Key->Key == 85 || Key->Key == 103 || (Key->ScanCode == 0 && Key->UnicodeChar == 0)) {
      Action->Methods->ClearAction(Action);
      return EFI_SUCCESS;
    }
  }
  return Status;
}

VOID EngineApplicationClearExitRequest(EngineApplication *Application) {
  if (Application != NULL) {
    Application->ExitRequest = 0;
  }
}

VOID EngineApplicationRequestFullRedraw(EngineApplication *Application) {
  if (Application != NULL) {
    Application->Redraw = 1;
  }
}

// Null also when the page's slot is empty, not only without an application or with an index out of
// range; callers have to check.
EnginePage *CurrentApplicationPage(VOID) {
  EngineApplication *Application = CurrentApplication;
  if (Application == NULL || Application->Pages == NULL || Application->CurrentPage >= Application->PageCount) {
    return NULL;
  }
  return Application->Pages[Application->CurrentPage];
}

EFI_STATUS RunTextApplicationPass(EngineApplication *Application) {
  if (Application == NULL || Application->ActionSource == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  InputAction *Action = Application->ActionSource;
  EFI_STATUS Got = InputActionTable.GetAction(Action);
  BOOLEAN Consumed = FALSE;
  if (!EFI_ERROR(Got)) {
    Consumed = !EFI_ERROR(EngineApplicationTable.Base.HandleAction(Application, Action));
    // Looked up after the application's handler, since a hot-key callback may have switched pages;
    // the action then goes to the new page.
    EnginePage *Page = CurrentApplicationPage();
    if (!Consumed && Page != NULL) {
      Consumed = !EFI_ERROR(EnginePageTable.HandleAction(Page, Action));
    }
    // An action nobody took is dropped: each pass reads a new one.
    InputActionTable.ClearAction(Action);
  }
  // Looked up again because the page's own handler may have changed CurrentPage through a
  // callback; drawing the earlier pointer would show the page just left.
  EnginePage *Page = CurrentApplicationPage();
  if (Page == NULL) {
    return EFI_ABORTED;
  }
  // Without a consumed action or a redraw request the screen is left alone. Redraw is cleared only
  // after drawing, so a request raised before that point is covered by this draw.
  if (Consumed || Application->Redraw) {
    (VOID)EnginePageTable.Draw(Page);
    Application->Redraw = 0;
    FlushScreenBuffer();
  }
  // Reports whether input was read, not whether anything was drawn: a pass that only repaints
  // still returns EFI_NOT_READY.
  return EFI_ERROR(Got) ? EFI_NOT_READY : EFI_SUCCESS;
}

// ---------------------------------------------------------------------------
// Page operations

ControlBase *FindControlObject(VOID *Caller, UINT16 ControlType, UINT64 HiiHandle, UINT16 QuestionId) {
  (VOID)Caller;
  // Only the items frame of the current page is searched; controls of other pages aren't found.
  EngineFrame *Items = FindFrameByType(CurrentApplicationPage(), FrameTypeItems);
  if (Items == NULL) {
    return NULL;
  }
  for (UINT32 Index = 0; Index < Items->ControlCount; Index++) {
    ControlBase *Control = Items->Controls[Index];
    // The question id alone isn't enough: handle and control type must match too, and the first
    // match wins.
    if (Control->Header.HiiHandle == HiiHandle && Control->Header.Type == ControlType &&
        Control->Header.QuestionId == QuestionId) {
      return Control;
    }
  }
  return NULL;
}

// Only tells whether a stroke is bound, without running the callback. It reads the registered
// rows, so it works even before the hot-key objects exist.
BOOLEAN IsHotKey(const KeyStroke *Key) {
  if (Key == NULL) {
    return FALSE;
  }
  for (UINTN Row = 0; Row < State.HotKeyRowCount; Row++) {
    const KeyBinding *Binding = &State.HotKeyRows[Row].Key;
    if (Binding->ScanCode == Key->ScanCode && Binding->UnicodeChar == Key->UnicodeChar &&
        MatchKeyShiftState(Key->ShiftState, Binding->ShiftState)) {
      return TRUE;
    }
  }
  return FALSE;
}

// ---------------------------------------------------------------------------
// Page history

static const SetupPage *ApplicationPageRecord(UINT32 Index) {
  // Also covers the null slots that EngineApplicationAddPage leaves for pages it could not build.
  if (CurrentApplication == NULL || Index >= CurrentApplication->PageCount ||
      CurrentApplication->Pages[Index] == NULL) {
    return NULL;
  }
  return (const SetupPage *)&CurrentApplication->Pages[Index]->Record;
}

// Finds the page's history entry, then turns the predecessor stored there back into a page number.
// With the history A, B, C, asking for C gives B's page number and position 2. Position is the
// entry of the page asked about, not of its predecessor.
EFI_STATUS FindPreviousPage(UINT32 PageIndex, UINT32 *PreviousPage, UINT32 *Position) {
  if (State.HistoryCount == 0 || PreviousPage == NULL || Position == NULL) {
    return EFI_NOT_FOUND;
  }
  const SetupPage *Page = ApplicationPageRecord(PageIndex);
  if (Page == NULL) {
    return EFI_NOT_FOUND;
  }
  for (UINT32 Entry = 0; Entry < State.HistoryCount; Entry++) {
    const PageHistoryEntry *Item = &State.History[Entry];
    if (Item->HiiHandle != Page->HiiHandle || Item->FormId != Page->FormId) {
      continue;
    }
    // Zero previous fields mark the start of the history, so there is nothing to go back to.
    // Position is written although the result is an error.
    if (Item->PreviousHiiHandle == 0 && Item->PreviousFormId == 0) {
      *Position = 0;
      return EFI_NOT_FOUND;
    }
    for (UINT32 Index = State.HistoryStart; Index < CurrentApplication->PageCount; Index++) {
      const SetupPage *Candidate = ApplicationPageRecord(Index);
      if (Candidate != NULL && Candidate->HiiHandle == Item->PreviousHiiHandle &&
          Candidate->FormId == Item->PreviousFormId) {
        *PreviousPage = Candidate->PageNumber;
        *Position = Entry;
        return EFI_SUCCESS;
      }
    }
    return EFI_NOT_FOUND;
  }
  return EFI_NOT_FOUND;
}

// Records a move to NewPageIndex. A page already in the history with a known predecessor cuts the
// history back to it; the start entry resets the history to itself; otherwise the page is
// appended. OldPageNumber only serves to detect a move to the same page.
EFI_STATUS PushPageHistory(UINT32 OldPageNumber, UINT32 NewPageIndex) {
  if (OldPageNumber == NewPageIndex || CurrentApplication == NULL) {
    return EFI_SUCCESS;
  }
  if (State.History == NULL) {
    // Room for every page once plus the step: 30 pages give 50 entries.
    UINTN Capacity = (UINTN)CurrentApplication->PageCount + HISTORY_STEP;
    State.History = static_cast<PageHistoryEntry *>(PoolAllocZeroed(Capacity * sizeof(PageHistoryEntry)));
    if (State.History == NULL) {
      return EFI_OUT_OF_RESOURCES;
    }
    State.HistoryCapacity = (UINT32)Capacity;
    State.HistoryCount = 0;
    State.HistoryStart = NewPageIndex;
  }
  const SetupPage *Page = ApplicationPageRecord(NewPageIndex);
  if (Page == NULL) {
    return EFI_ABORTED;
  }
  UINT32 Previous = 0;
  UINT32 Position = 0;
  EFI_STATUS Status = FindPreviousPage(NewPageIndex, &Previous, &Position);
  if (!EFI_ERROR(Status)) {
    // Going back drops what came after. With A, B, C and a move to B, Position is 1, so one entry
    // (C) is zeroed and the count becomes 2.
    SetBytes(&State.History[Position + 1], (State.HistoryCount - Position - 1) * sizeof(PageHistoryEntry), 0);
    State.HistoryCount = Position + 1;
    return EFI_SUCCESS;
  }
  // Found, but the entry has no previous page: the history starts again with it.
  for (UINT32 Entry = 0; Entry < State.HistoryCount; Entry++) {
    const PageHistoryEntry *Item = &State.History[Entry];
    if (Item->HiiHandle == Page->HiiHandle && Item->FormId == Page->FormId && Item->PreviousHiiHandle == 0 &&
        Item->PreviousFormId == 0) {
      // Copied out first because Item points into the array that the next line zeroes.
      PageHistoryEntry Kept = *Item;
      SetBytes(State.History, State.HistoryCount * sizeof(PageHistoryEntry), 0);
      State.History[0] = Kept;
      State.HistoryCount = 1;
      // Status is still the EFI_NOT_FOUND from FindPreviousPage, although the history was updated.
      return Status;
    }
  }
  if (State.HistoryCount == State.HistoryCapacity) {
    UINTN Capacity = (UINTN)State.HistoryCapacity + HISTORY_STEP;
    PageHistoryEntry *Grown = static_cast<PageHistoryEntry *>(PoolAllocZeroed(Capacity * sizeof(PageHistoryEntry)));
    if (Grown == NULL) {
      // If the buffer can't grow, the trail is given up: the count goes to 0 while the old buffer
      // stays allocated for later pushes.
      State.HistoryCount = 0;
      return EFI_OUT_OF_RESOURCES;
    }
    CopyBytes(Grown, State.History, State.HistoryCount * sizeof(PageHistoryEntry));
    FreeAndNull((VOID **)&State.History);
    State.History = Grown;
    State.HistoryCapacity = (UINT32)Capacity;
  }
  PageHistoryEntry *Entry = &State.History[State.HistoryCount];
  Entry->HiiHandle = Page->HiiHandle;
  Entry->FormId = Page->FormId;
  // The predecessor is the last recorded entry, not OldPageNumber, so the entries form a chain.
  // The first entry has none.
  if (State.HistoryCount != 0) {
    Entry->PreviousHiiHandle = State.History[State.HistoryCount - 1].HiiHandle;
    Entry->PreviousFormId = State.History[State.HistoryCount - 1].FormId;
  }
  State.HistoryCount++;
  return EFI_SUCCESS;
}

// ---------------------------------------------------------------------------
// Control type map callbacks

static ControlCallbackData *DataOfKind(VOID *Data, UINT32 Kind) {
  // The kind decides which fields of the record are meaningful, so each callback checks it here
  // before reading them and ignores a record of another kind.
  ControlCallbackData *Record = static_cast<ControlCallbackData *>(Data);
  return Record != NULL && Record->Kind == Kind ? Record : NULL;
}

VOID GotoPageCallback(VOID *Container, VOID *Control, VOID *Data) {
  (VOID)Container;
  ControlCallbackData *Record = DataOfKind(Data, CallbackKindPageLink);
  // A page index outside the application's pages is ignored and the current page stays.
  if (Record == NULL || CurrentApplication == NULL || Record->Page >= CurrentApplication->PageCount) {
    return;
  }
  CurrentApplication->CurrentPage = Record->Page;
  (VOID)Control;
  // Only asks for the redraw; the page is drawn later in the pass. The history is kept here,
  // unlike in SelectPageCallback.
  CurrentApplication->Redraw = 1;
  CurrentApplication->PageSwitch = PageSwitchEnterLeave;
}

VOID SelectPageCallback(VOID *Container, VOID *Control, VOID *Data) {
  (VOID)Container;
  (VOID)Control;
  ControlCallbackData *Record = DataOfKind(Data, CallbackKindPageSelect);
  if (Record == NULL || CurrentApplication == NULL || Record->Page >= CurrentApplication->PageCount) {
    return;
  }
  CurrentApplication->CurrentPage = Record->Page;
  CurrentApplication->Redraw = 1;
  CurrentApplication->PageSwitch = PageSwitchTab;
  // Choosing a tab starts a new trail: the next PushPageHistory allocates the history afresh, with
  // its new page as the start.
  FreePageHistory();
}

VOID ValueChangedCallback(VOID *Container, VOID *Control, VOID *Data) {
  (VOID)Container;
  ControlCallbackData *Record = DataOfKind(Data, CallbackKindValueChange);
  // Value carries the address of the new data as an integer; 0 means there is none, and it must be
  // rejected before the cast below.
  if (Record == NULL || Record->Value.VariableIndex >= VariableTableCount() || Record->Value.Value == 0) {
    return;
  }
  const VOID *Value = (const VOID *)(UINTN)Record->Value.Value;
  (VOID)SetVariableValue(Record->Value.VariableIndex, Record->Value.Offset, Record->Value.Width, Value);
  // The platform language is written a second time through the quiet setter, with the same offset,
  // width and data.
  if (Record->Value.VariableIndex == VAR_INDEX_PLATFORM_LANGUAGE) {
    (VOID)SetVariableValueQuiet(Record->Value.VariableIndex, Record->Value.Offset, Record->Value.Width, Value);
  }
  const ControlBase *Source = static_cast<const ControlBase *>(Control);
  // The flag is only ever set here, so changing the value back doesn't withdraw the reset request.
  if (Source != NULL && (Source->Header.Flags & CONTROL_FLAG_RESET_REQUIRED) != 0) {
    ResetPendingFlag = 1;
  }
}

VOID PasswordChangedCallback(VOID *Container, VOID *Control, VOID *Data) {
  (VOID)Container;
  ControlCallbackData *Record = DataOfKind(Data, CallbackKindPasswordChange);
  if (Record == NULL || Record->Value.VariableIndex >= VariableTableCount() || Record->Value.Value == 0) {
    return;
  }
  const CHAR16 *Text = (const CHAR16 *)(UINTN)Record->Value.Value;
  const ControlBase *Source = static_cast<const ControlBase *>(Control);
  // The hard-disk store keeps nothing: the drive was told by the dialog. Any other store
  // gets the text in the form the question keeps it (encoded for the password record), the
  // same bytes the dialog stored; a plain text never replaces an encoded one.
  if (Record->Value.VariableIndex != VAR_INDEX_HDD_SECURITY && Source != NULL) {
    SetupControl Question;
    // The control's header starts with the question's fields; a local SetupControl copy gives
    // IsEncodedPasswordQuestion the type it takes.
    CopyBytes(&Question, &Source->Header, sizeof(Question));
    UINTN Width = Record->Value.Width;
    CHAR16 *Value = NULL;
    if (IsEncodedPasswordQuestion(&Question)) {
      Value = EncodePasswordCopy(Text, Width);
    } else {
      // Zeroed and one character longer than the field. With a Width of 40, "abc" fills 6 bytes
      // and the other 34 are stored as zeros, so no tail of a longer earlier text remains.
      Value = static_cast<CHAR16 *>(PoolAllocZeroed(Width + sizeof(CHAR16)));
      UINTN Length = WideStrLen(Text) * sizeof(CHAR16);
      if (Value != NULL) {
        // Text longer than the field is cut at Width bytes, which keeps the copy inside the
        // buffer.
        CopyBytes(Value, Text, Length < Width ? Length : Width);
      }
    }
    // Null means that no buffer could be made; the stored value then stays as it was.
    if (Value != NULL) {
      (VOID)SetVariableValue(Record->Value.VariableIndex, Record->Value.Offset, Width, Value);
      FreeSecret(&Value, Width + sizeof(CHAR16));
    }
  }
  // Outside the store branch on purpose of order: the reset request also applies to the hard-disk
  // store, which skips the write above.
  if (Source != NULL && (Source->Header.Flags & CONTROL_FLAG_RESET_REQUIRED) != 0) {
    ResetPendingFlag = 1;
  }
}
