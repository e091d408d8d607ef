// The parser's work lists, the " Unrecoverable Error" box and the refresh events.
#include "setup_model/BootTimeManagerProtocol.h"
#include "efi/Guids.h"
#include "efi/Protocol/SimpleTextOut.h"
#include "setup_model/FormParse.h"
#include "setup_model/DynamicPackage.h"
#include "setup_model/ControlValue.h"
#include "setup_model/Callback.h"
#include "setup_model/FormParse_private.h"
#include "setup_model/HelperLib.h"

// Collects parsed pages, controls, variables and page classes in growing buffers, shows the error
// box and queues control refreshes. The appenders grow their lists through Reserve, which may move
// a buffer, so records are named by offset, and a pointer into a list holds only until the next
// append to it. Pages, variables and page classes pair a record buffer with an offset table;
// controls and the root page use a single buffer. A refresh event only sets a flag in its table
// entry, and ProcessPendingRefreshes does the work later. The state sits in the one Work
// structure, which FormParseResetGlobals empties.
static FormParseWorkLists Work = {{NULL, 0, 0},
                                  {NULL, 0, 0},
                                  {NULL, 0, 0},
                                  {NULL, 0, 0},
                                  {NULL, 0, 0},
                                  {NULL, 0, 0},
                                  {NULL, 0, 0},
                                  {NULL, 0, 0},
                                  0,
                                  NULL,
                                  0,
                                  FALSE,
                                  FALSE,
                                  NULL,
                                  NULL,
                                  0};

FormParseWorkLists *FormParseWork(VOID) { return &Work; }

BOOLEAN SendFormMode(VOID) { return Work.SendFormMode; }
const EFI_GUID *SendFormFormSetGuid(VOID) { return Work.SendFormFormSetGuid; }

// Makes room for Item more bytes: grown (zero-filled, contents kept) when Used + Item
// reaches Size, by Step bytes at a time (First for the first allocation when it is bigger).
static EFI_STATUS Reserve(WorkBuffer *Buffer, UINT32 Item, UINT32 First, UINT32 Step) {
  const UINT64 Needed = (UINT64)Buffer->Used + Item;
  // The comparison is strict, so a spare zero byte stays behind the data: with Used 508, Item 4
  // and Size 512, Needed is 512 and a Step of 128 grows the buffer to 640.
  if (Buffer->Data != NULL && Needed < Buffer->Size) {
    return EFI_SUCCESS;
  }
  UINT64 NewSize = Buffer->Data == NULL ? First : Buffer->Size;
  if (NewSize == 0) {
    NewSize = Step;
  }
  while (NewSize <= Needed) {
    NewSize += Step;
  }
  // Sizes are summed in 64 bits and checked here, before the cast to the 32-bit Size could cut
  // them off.
  if (NewSize > 0xFFFFFFF0ULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  // The old buffer is freed only once the new one exists, so a failed allocation leaves the list
  // as it was.
  UINT8 *Data = (UINT8 *)PoolAllocZeroed((UINTN)NewSize);
  if (Data == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  if (Buffer->Data != NULL) {
    CopyBytes(Data, Buffer->Data, Buffer->Used);
    FreeAndNull((VOID **)&Buffer->Data);
  }
  Buffer->Data = Data;
  Buffer->Size = (UINT32)NewSize;
  return EFI_SUCCESS;
}

// Appends a 32-bit offset to an OffsetTable held in Table.
static EFI_STATUS AppendOffset(WorkBuffer *Table, UINT32 Offset, UINT32 First, UINT32 Step) {
  EFI_STATUS Status = Reserve(Table, 4, First, Step);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // The first 4 bytes hold the count, so entry i lies at 4 + 4 * i and the first offset must not
  // land on the count.
  if (Table->Used < 4) {
    Table->Used = 4;
  }
  OffsetTable *T = (OffsetTable *)Table->Data;
  CopyBytes(Table->Data + Table->Used, &Offset, 4);
  Table->Used += 4;
  T->Count++;
  return EFI_SUCCESS;
}

// Creates an empty table: the zero-filled buffer already reads as count 0. An existing table is
// left alone, so InitFormParseWorkLists can run again before later appends.
static EFI_STATUS StartOffsetTable(WorkBuffer *Table, UINT32 First) {
  if (Table->Data != NULL) {
    return EFI_SUCCESS;
  }
  EFI_STATUS Status = Reserve(Table, 4, First, 128);
  if (!EFI_ERROR(Status)) {
    Table->Used = 4;
  }
  return Status;
}

EFI_STATUS InitFormParseWorkLists(VOID) {
  // The root entry is added only together with a new table; adding it again would shift the page
  // numbers.
  if (Work.ParsedPageOffsets.Data == NULL) {
    EFI_STATUS Status = StartOffsetTable(&Work.ParsedPageOffsets, 512);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    Status = AppendOffset(&Work.ParsedPageOffsets, 0, 512, 128);  // entry 0: the root page
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  EFI_STATUS Status = StartOffsetTable(&Work.ParsedVariableOffsets, 128);
  if (!EFI_ERROR(Status)) {
    Status = StartOffsetTable(&Work.ParsedPageClassOffsets, 128);
  }
  return Status;
}

static UINT32 TableCount(const WorkBuffer *Table) {
  return Table->Data == NULL ? 0 : ((const OffsetTable *)Table->Data)->Count;
}

// Gives null for an index past the count or an offset outside the used records. The offset test
// covers the start of the record, not its length.
static UINT8 *TableRecord(const WorkBuffer *Table, const WorkBuffer *Records, UINT32 Index) {
  if (Index >= TableCount(Table) || Records->Data == NULL) {
    return NULL;
  }
  UINT32 Offset;
  CopyBytes(&Offset, Table->Data + 4 + 4 * (UINTN)Index, 4);
  return Offset < Records->Used ? Records->Data + Offset : NULL;
}

UINT32 ParsedPageCount(VOID) { return TableCount(&Work.ParsedPageOffsets); }
// Page 0 is caught here because its entry holds offset 0, where the first page record can also
// start; a lookup could return that page as the root.
SetupPage *ParsedPage(UINT32 PageNumber) {
  return PageNumber == 0 ? NULL
                         : (SetupPage *)TableRecord(&Work.ParsedPageOffsets, &Work.ParsedPageRecords, PageNumber);
}
UINT32 ParsedVariableCount(VOID) { return TableCount(&Work.ParsedVariableOffsets); }
SetupVariable *ParsedVariable(UINT32 Index) {
  return (SetupVariable *)TableRecord(&Work.ParsedVariableOffsets, &Work.ParsedVariableRecords, Index);
}
UINT32 ParsedPageClassCount(VOID) { return TableCount(&Work.ParsedPageClassOffsets); }
PageClassEntry *ParsedPageClass(UINT32 Index) {
  return (PageClassEntry *)TableRecord(&Work.ParsedPageClassOffsets, &Work.ParsedPageClassRecords, Index);
}

EFI_STATUS AppendControl(const SetupControl *Record, UINT32 Length, UINT32 *Offset) {
  if (Record == NULL || Offset == NULL || Length < sizeof(SetupControl)) {
    return EFI_INVALID_PARAMETER;
  }
  if (Work.DynamicParseMode && Work.ParsedControls.Data != NULL) {
    // Reuse a slot freed by a removed package: the free mark and the same size. Handle 0
    // alone does not free a slot: controls of formsets missing from the database have it.
    for (UINT32 At = 0; (UINT64)At + sizeof(SetupControl) <= Work.ParsedControls.Used;) {
      SetupControl *Slot = (SetupControl *)(Work.ParsedControls.Data + At);
      // The walk steps by the size computed from each slot's own fields, so a freed slot must keep
      // its DefaultWidth and ExtraDefaultCount.
      const UINT32 SlotSize = SetupControlSize(Slot->DefaultWidth, Slot->ExtraDefaultCount);
      // The sizes are compared before rounding: a freed 65-byte slot takes up 72 bytes but does
      // not match a 72-byte record. The slot at offset 0 is never reused.
      if (Slot->HiiHandle == 0 && Slot->Reserved1A == CONTROL_SLOT_FREE && SlotSize == Length && At != 0) {
        CopyBytes(Slot, Record, Length);
        *Offset = At;
        return EFI_SUCCESS;
      }
      At += (SlotSize + 7) & ~7U;
    }
  }
  const UINT32 Stride = (Length + 7) & ~7U;
  // Record must not point into the blob, because growth frees the old buffer before the copy
  // below.
  EFI_STATUS Status = Reserve(&Work.ParsedControls, Stride, 4096, 4096);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Reserve may have moved the buffer, so the global is renewed here; offsets already handed out
  // stay valid.
  ControlBlob = Work.ParsedControls.Data;
  CopyBytes(Work.ParsedControls.Data + Work.ParsedControls.Used, Record, Length);
  *Offset = Work.ParsedControls.Used;
  Work.ParsedControls.Used += Stride;
  return EFI_SUCCESS;
}

EFI_STATUS AppendPage(const SetupPage *Page) {
  if (Page == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_STATUS Status = InitFormParseWorkLists();
  if (EFI_ERROR(Status)) {
    return Status;
  }
  const UINT64 Size = SetupPageSize(Page->ControlCount);
  if (Size > 0x7FFFFFFF) {
    return EFI_OUT_OF_RESOURCES;
  }
  // A page of a re-added formset takes the slot of its removed page when it fits there.
  if (Work.DynamicParseMode && RelinkDynamicPage((SetupPage *)Page, (UINT32)Size) == EFI_SUCCESS) {
    // Any other status from RelinkDynamicPage is not an error; the page is then appended below.
    return EFI_SUCCESS;
  }
  // Pages start 8-byte aligned, so that their 64-bit handle can be read in place.
  const UINT32 Stride = ((UINT32)Size + 7) & ~7U;
  // A large page gets a step that covers it at once: a Stride of 5000 gives 4096 + 4096 = 8192.
  const UINT32 Step = Stride > 4096 ? ((Stride & ~0xFFFU) + 4096) : 4096;
  Status = Reserve(&Work.ParsedPageRecords, Stride, Step, Step);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  const UINT32 At = Work.ParsedPageRecords.Used;
  // Used moves only after the offset is stored, so a failure here leaves the reserved bytes to the
  // next page.
  Status = AppendOffset(&Work.ParsedPageOffsets, At, 512, 128);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  CopyBytes(Work.ParsedPageRecords.Data + At, Page, (UINTN)Size);
  Work.ParsedPageRecords.Used += Stride;
  return EFI_SUCCESS;
}

EFI_STATUS AppendVariable(const SetupVariable *Record, UINT32 *Index) {
  if (Record == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_STATUS Status = InitFormParseWorkLists();
  if (!EFI_ERROR(Status)) {
    Status = Reserve(&Work.ParsedVariableRecords, sizeof(SetupVariable), 256, 256);
  }
  if (EFI_ERROR(Status)) {
    return Status;
  }
  const UINT32 At = Work.ParsedVariableRecords.Used;
  Status = AppendOffset(&Work.ParsedVariableOffsets, At, 128, 128);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  CopyBytes(Work.ParsedVariableRecords.Data + At, Record, sizeof(SetupVariable));
  Work.ParsedVariableRecords.Used += sizeof(SetupVariable);
  // The count includes the variable just added, so the box first appears for index 299. The limit
  // is reported, not enforced: the call still succeeds.
  const UINT32 Count = ParsedVariableCount();
  if (Index != NULL) {
    *Index = Count - 1;
  }
  if (Count > 299) {
    ShowUnrecoverableError(u"Reached DUX Maximum supported variables");
  }
  return EFI_SUCCESS;
}

// Does not look for an equal entry; a caller that wants each one only once must search first.
EFI_STATUS AppendPageIdEntry(const PageClassEntry *Record) {
  if (Record == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_STATUS Status = InitFormParseWorkLists();
  if (!EFI_ERROR(Status)) {
    Status = Reserve(&Work.ParsedPageClassRecords, sizeof(PageClassEntry), 256, 256);
  }
  if (EFI_ERROR(Status)) {
    return Status;
  }
  const UINT32 At = Work.ParsedPageClassRecords.Used;
  Status = AppendOffset(&Work.ParsedPageClassOffsets, At, 128, 128);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  CopyBytes(Work.ParsedPageClassRecords.Data + At, Record, sizeof(PageClassEntry));
  Work.ParsedPageClassRecords.Used += sizeof(PageClassEntry);
  return EFI_SUCCESS;
}

// Appends a control offset to the root page (created with its header on first use).
EFI_STATUS AppendRootControlOffset(UINT32 Offset) {
  if (Work.ParsedRootPage.Data == NULL) {
    EFI_STATUS Status = Reserve(&Work.ParsedRootPage, sizeof(SetupPage), sizeof(SetupPage) + 128, 128);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    Work.ParsedRootPage.Used = sizeof(SetupPage);
  }
  EFI_STATUS Status = Reserve(&Work.ParsedRootPage, 4, 128, 128);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  CopyBytes(Work.ParsedRootPage.Data + Work.ParsedRootPage.Used, &Offset, 4);
  // Used and ControlCount must grow together, so that the count matches the offsets behind the
  // header.
  Work.ParsedRootPage.Used += 4;
  ((SetupPage *)Work.ParsedRootPage.Data)->ControlCount++;
  return EFI_SUCCESS;
}

// ---------------------------------------------------------------------------
// The box

EFI_STATUS ShowUnrecoverableError(const CHAR16 *Message) {
  CHAR16 Title[] = u" Unrecoverable Error";
  CHAR16 Text[160];
  WideSPrintN(Text, sizeof(Text) / sizeof(Text[0]), u"%s", Message == NULL ? u"" : Message);
  // Without a box function the status stays EFI_NOT_READY, which sends the text to the console and
  // is returned even if that output works.
  EFI_STATUS Status = EFI_NOT_READY;
  if (BootTimeManager.InfoBox != NULL) {
    EFI_EVENT Box = NULL;
    Status = BootTimeManager.InfoBox(Title, Text, 20, &Box);
  }
  if (EFI_ERROR(Status) && gST != NULL && gST->ConOut != NULL) {
    gST->ConOut->OutputString(gST->ConOut, Title);
    gST->ConOut->OutputString(gST->ConOut, (CHAR16 *)u": ");
    gST->ConOut->OutputString(gST->ConOut, Text);
    gST->ConOut->OutputString(gST->ConOut, (CHAR16 *)u"\r\n");
  }
  return Status;
}

// ---------------------------------------------------------------------------
// Refresh events

EFI_STATUS CreateRefreshEvent(const SetupControl *Control, const EFI_GUID *Group) {
  if (Control == NULL || Group == NULL || gBS == NULL) {
    return EFI_UNSUPPORTED;
  }
  // The copy has its own allocation, so the context pointer given to the event stays valid when a
  // later call resizes the table.
  VOID *Copy = PoolAlloc(sizeof(SetupControl));
  if (Copy == NULL) {
    return EFI_UNSUPPORTED;
  }
  CopyBytes(Copy, Control, sizeof(SetupControl));
  RefreshEventEntry *Table =
      (RefreshEventEntry *)ResizePool(Work.RefreshEventTable, Work.RefreshEventCount * sizeof(RefreshEventEntry),
                                      (Work.RefreshEventCount + 1) * sizeof(RefreshEventEntry));
  if (Table == NULL) {
    FreeAndNull(&Copy);
    return EFI_UNSUPPORTED;
  }
  Work.RefreshEventTable = Table;
  RefreshEventEntry *Entry = &Work.RefreshEventTable[Work.RefreshEventCount];
  Entry->Event = NULL;
  Entry->ControlCopy = Copy;
  Entry->Pending = 0;
  EFI_STATUS Status = gBS->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, RefreshControlEvent, Copy, Group, &Entry->Event);
  if (EFI_ERROR(Status)) {
    FreeAndNull(&Entry->ControlCopy);
    return EFI_UNSUPPORTED;
  }
  // The entry counts only once its event exists; after a failure the next call fills the same slot
  // again.
  Work.RefreshEventCount++;
  return EFI_SUCCESS;
}

// Finds the entry by event handle, because the context is the control copy and not the entry.
// Several signals before the next ProcessPendingRefreshes leave one flag set, hence one refresh.
VOID EFIAPI RefreshControlEvent(EFI_EVENT Event, VOID *Context) {
  (VOID)Context;
  for (UINTN Index = 0; Index < Work.RefreshEventCount; Index++) {
    if (Work.RefreshEventTable[Index].Event == Event) {
      Work.RefreshEventTable[Index].Pending = 1;
    }
  }
}

VOID RunRefreshedControl(SetupControl *Control) {
  if (Control == NULL) {
    return;
  }
  BOOLEAN Interactive = (Control->Flags & CONTROL_FLAG_INTERACTIVE) != 0;
  if (Interactive) {
    // The old value must be saved before the reload replaces it; the callback comes last, when the
    // new value is in place.
    SaveCallbackOldValue(Control);
  }
  (VOID)ReloadControlValue(Control);
  if (Interactive) {
    (VOID)InvokeQuestionCallback(Control, Control->QuestionId, CALLBACK_KIND_CHANGE);
  }
}

UINTN ProcessPendingRefreshes(VOID) {
  UINTN Served = 0;
  for (UINTN Index = 0; Index < Work.RefreshEventCount; Index++) {
    if (Work.RefreshEventTable[Index].Pending == 0) {
      continue;
    }
    // The flag is cleared before the work, so a signal that arrives meanwhile sets it again and is
    // served by the next call instead of being lost.
    Work.RefreshEventTable[Index].Pending = 0;
    RunRefreshedControl((SetupControl *)Work.RefreshEventTable[Index].ControlCopy);
    Served++;
  }
  return Served;
}

VOID CloseRefreshEvents(VOID) {
  if (Work.RefreshEventTable != NULL) {
    for (UINTN Index = 0; Index < Work.RefreshEventCount; Index++) {
      RefreshEventEntry *Entry = &Work.RefreshEventTable[Index];
      if (Entry->Event != NULL && !EFI_ERROR(gBS->CloseEvent(Entry->Event))) {
        Entry->Event = NULL;
      }
      // The copy is the notify context of its event: it stays while the event lives.
      if (Entry->Event == NULL) {
        FreeAndNull((VOID **)&Entry->ControlCopy);
      }
    }
    FreeAndNull((VOID **)&Work.RefreshEventTable);
    // If an event could not be closed, its later signals find no entry here and do nothing.
    Work.RefreshEventCount = 0;
  }
}

VOID FormParseResetGlobals(VOID) {
  if (Work.RefreshEventTable != NULL) {
    for (UINTN Index = 0; Index < Work.RefreshEventCount; Index++) {
      if (Work.RefreshEventTable[Index].Event != NULL && gBS != NULL) {
        gBS->CloseEvent(Work.RefreshEventTable[Index].Event);
      }
      FreeAndNull(&Work.RefreshEventTable[Index].ControlCopy);
    }
    FreeAndNull((VOID **)&Work.RefreshEventTable);
  }
  Work.RefreshEventCount = 0;
  // The global is cleared before its buffer is freed below, and only when it names this buffer; a
  // blob from elsewhere is left alone.
  if (ControlBlob == Work.ParsedControls.Data) {
    ControlBlob = NULL;
  }
  WorkBuffer *Lists[] = {&Work.ParsedPageOffsets,      &Work.ParsedPageRecords,     &Work.ParsedControls,
                         &Work.ParsedVariableOffsets,  &Work.ParsedVariableRecords, &Work.ParsedPageClassOffsets,
                         &Work.ParsedPageClassRecords, &Work.ParsedRootPage};
  for (WorkBuffer *List : Lists) {
    // Data and Used must be cleared together: Reserve takes null Data as a first allocation but
    // still adds Used to the size it needs.
    FreeAndNull((VOID **)&List->Data);
    List->Used = 0;
    List->Size = 0;
  }
  Work.RootRefCount = 0;
  // The GUID pointers are dropped without being freed; their memory stays with whoever set them.
  Work.ParserSectionFormSetGuids = NULL;
  Work.ParserSectionFormSetGuidCount = 0;
  Work.DynamicParseMode = FALSE;
  Work.SendFormMode = FALSE;
  Work.SendFormFormSetGuid = NULL;
}
