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

WorkBuffer ParsedPageOffsets = {NULL, 0, 0};
WorkBuffer ParsedPageRecords = {NULL, 0, 0};
WorkBuffer ParsedControls = {NULL, 0, 0};
WorkBuffer ParsedVariableOffsets = {NULL, 0, 0};
WorkBuffer ParsedVariableRecords = {NULL, 0, 0};
WorkBuffer ParsedPageClassOffsets = {NULL, 0, 0};
WorkBuffer ParsedPageClassRecords = {NULL, 0, 0};
WorkBuffer ParsedRootPage = {NULL, 0, 0};
UINT32 RootRefCount = 0;

const EFI_GUID *ParserSectionFormSetGuids = NULL;
UINT32 ParserSectionFormSetGuidCount = 0;
BOOLEAN DynamicParseMode = FALSE;
BOOLEAN SendFormMode = FALSE;
const EFI_GUID *SendFormFormSetGuid = NULL;

RefreshEventEntry *RefreshEventTable = NULL;
UINTN RefreshEventCount = 0;

// Makes room for Item more bytes: grown (zero-filled, contents kept) when Used + Item
// reaches Size, by Step bytes at a time (First for the first allocation when it is bigger).
static EFI_STATUS Reserve(WorkBuffer *Buffer, UINT32 Item, UINT32 First, UINT32 Step) {
  const UINT64 Needed = (UINT64)Buffer->Used + Item;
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
  if (NewSize > 0xFFFFFFF0ULL) {
    return EFI_OUT_OF_RESOURCES;
  }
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
  if (Table->Used < 4) {
    Table->Used = 4;
  }
  OffsetTable *T = (OffsetTable *)Table->Data;
  CopyBytes(Table->Data + Table->Used, &Offset, 4);
  Table->Used += 4;
  T->Count++;
  return EFI_SUCCESS;
}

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
  if (ParsedPageOffsets.Data == NULL) {
    EFI_STATUS Status = StartOffsetTable(&ParsedPageOffsets, 512);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    Status = AppendOffset(&ParsedPageOffsets, 0, 512, 128);  // entry 0: the root page
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  EFI_STATUS Status = StartOffsetTable(&ParsedVariableOffsets, 128);
  if (!EFI_ERROR(Status)) {
    Status = StartOffsetTable(&ParsedPageClassOffsets, 128);
  }
  return Status;
}

static UINT32 TableCount(const WorkBuffer *Table) {
  return Table->Data == NULL ? 0 : ((const OffsetTable *)Table->Data)->Count;
}

static UINT8 *TableRecord(const WorkBuffer *Table, const WorkBuffer *Records, UINT32 Index) {
  if (Index >= TableCount(Table) || Records->Data == NULL) {
    return NULL;
  }
  UINT32 Offset;
  CopyBytes(&Offset, Table->Data + 4 + 4 * (UINTN)Index, 4);
  return Offset < Records->Used ? Records->Data + Offset : NULL;
}

UINT32 ParsedPageCount(VOID) { return TableCount(&ParsedPageOffsets); }
SetupPage *ParsedPage(UINT32 PageNumber) {
  return PageNumber == 0 ? NULL : (SetupPage *)TableRecord(&ParsedPageOffsets, &ParsedPageRecords, PageNumber);
}
UINT32 ParsedVariableCount(VOID) { return TableCount(&ParsedVariableOffsets); }
SetupVariable *ParsedVariable(UINT32 Index) {
  return (SetupVariable *)TableRecord(&ParsedVariableOffsets, &ParsedVariableRecords, Index);
}
UINT32 ParsedPageClassCount(VOID) { return TableCount(&ParsedPageClassOffsets); }
PageClassEntry *ParsedPageClass(UINT32 Index) {
  return (PageClassEntry *)TableRecord(&ParsedPageClassOffsets, &ParsedPageClassRecords, Index);
}

EFI_STATUS AppendControl(const SetupControl *Record, UINT32 Length, UINT32 *Offset) {
  if (Record == NULL || Offset == NULL || Length < sizeof(SetupControl)) {
    return EFI_INVALID_PARAMETER;
  }
  if (DynamicParseMode && ParsedControls.Data != NULL) {
    // Reuse a slot freed by a removed package: the free mark and the same size. Handle 0
    // alone does not free a slot: controls of formsets missing from the database have it.
    for (UINT32 At = 0; (UINT64)At + sizeof(SetupControl) <= ParsedControls.Used;) {
      SetupControl *Slot = (SetupControl *)(ParsedControls.Data + At);
      const UINT32 SlotSize = SetupControlSize(Slot->DefaultWidth, Slot->ExtraDefaultCount);
      if (Slot->HiiHandle == 0 && Slot->Reserved1A == CONTROL_SLOT_FREE && SlotSize == Length && At != 0) {
        CopyBytes(Slot, Record, Length);
        *Offset = At;
        return EFI_SUCCESS;
      }
      At += (SlotSize + 7) & ~7U;
    }
  }
  const UINT32 Stride = (Length + 7) & ~7U;
  EFI_STATUS Status = Reserve(&ParsedControls, Stride, 4096, 4096);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  ControlBlob = ParsedControls.Data;
  CopyBytes(ParsedControls.Data + ParsedControls.Used, Record, Length);
  *Offset = ParsedControls.Used;
  ParsedControls.Used += Stride;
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
  if (DynamicParseMode && RelinkDynamicPage((SetupPage *)Page, (UINT32)Size) == EFI_SUCCESS) {
    return EFI_SUCCESS;
  }
  // Pages start 8-byte aligned, so that their 64-bit handle can be read in place.
  const UINT32 Stride = ((UINT32)Size + 7) & ~7U;
  const UINT32 Step = Stride > 4096 ? ((Stride & ~0xFFFU) + 4096) : 4096;
  Status = Reserve(&ParsedPageRecords, Stride, Step, Step);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  const UINT32 At = ParsedPageRecords.Used;
  Status = AppendOffset(&ParsedPageOffsets, At, 512, 128);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  CopyBytes(ParsedPageRecords.Data + At, Page, (UINTN)Size);
  ParsedPageRecords.Used += Stride;
  return EFI_SUCCESS;
}

EFI_STATUS AppendVariable(const SetupVariable *Record, UINT32 *Index) {
  if (Record == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_STATUS Status = InitFormParseWorkLists();
  if (!EFI_ERROR(Status)) {
    Status = Reserve(&ParsedVariableRecords, sizeof(SetupVariable), 256, 256);
  }
  if (EFI_ERROR(Status)) {
    return Status;
  }
  const UINT32 At = ParsedVariableRecords.Used;
  Status = AppendOffset(&ParsedVariableOffsets, At, 128, 128);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  CopyBytes(ParsedVariableRecords.Data + At, Record, sizeof(SetupVariable));
  ParsedVariableRecords.Used += sizeof(SetupVariable);
  const UINT32 Count = ParsedVariableCount();
  if (Index != NULL) {
    *Index = Count - 1;
  }
  if (Count > 299) {
    ShowUnrecoverableError(u"Reached DUX Maximum supported variables");
  }
  return EFI_SUCCESS;
}

EFI_STATUS AppendPageIdEntry(const PageClassEntry *Record) {
  if (Record == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_STATUS Status = InitFormParseWorkLists();
  if (!EFI_ERROR(Status)) {
    Status = Reserve(&ParsedPageClassRecords, sizeof(PageClassEntry), 256, 256);
  }
  if (EFI_ERROR(Status)) {
    return Status;
  }
  const UINT32 At = ParsedPageClassRecords.Used;
  Status = AppendOffset(&ParsedPageClassOffsets, At, 128, 128);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  CopyBytes(ParsedPageClassRecords.Data + At, Record, sizeof(PageClassEntry));
  ParsedPageClassRecords.Used += sizeof(PageClassEntry);
  return EFI_SUCCESS;
}

// Appends a control offset to the root page (created with its header on first use).
EFI_STATUS AppendRootControlOffset(UINT32 Offset) {
  if (ParsedRootPage.Data == NULL) {
    EFI_STATUS Status = Reserve(&ParsedRootPage, sizeof(SetupPage), sizeof(SetupPage) + 128, 128);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    ParsedRootPage.Used = sizeof(SetupPage);
  }
  EFI_STATUS Status = Reserve(&ParsedRootPage, 4, 128, 128);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  CopyBytes(ParsedRootPage.Data + ParsedRootPage.Used, &Offset, 4);
  ParsedRootPage.Used += 4;
  ((SetupPage *)ParsedRootPage.Data)->ControlCount++;
  return EFI_SUCCESS;
}

// ---------------------------------------------------------------------------
// The box

EFI_STATUS ShowUnrecoverableError(const CHAR16 *Message) {
  CHAR16 Title[] = u" Unrecoverable Error";
  CHAR16 Text[160];
  WideSPrintN(Text, sizeof(Text) / sizeof(Text[0]), u"%s", Message == NULL ? u"" : Message);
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
  VOID *Copy = PoolAlloc(sizeof(SetupControl));
  if (Copy == NULL) {
    return EFI_UNSUPPORTED;
  }
  CopyBytes(Copy, Control, sizeof(SetupControl));
  RefreshEventEntry *Table = (RefreshEventEntry *)ResizePool(RefreshEventTable, RefreshEventCount * sizeof(RefreshEventEntry),
                                                             (RefreshEventCount + 1) * sizeof(RefreshEventEntry));
  if (Table == NULL) {
    FreeAndNull(&Copy);
    return EFI_UNSUPPORTED;
  }
  RefreshEventTable = Table;
  RefreshEventEntry *Entry = &RefreshEventTable[RefreshEventCount];
  Entry->Event = NULL;
  Entry->ControlCopy = Copy;
  Entry->Pending = 0;
  EFI_STATUS Status = gBS->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, RefreshControlEvent, Copy, Group, &Entry->Event);
  if (EFI_ERROR(Status)) {
    FreeAndNull(&Entry->ControlCopy);
    return EFI_UNSUPPORTED;
  }
  RefreshEventCount++;
  return EFI_SUCCESS;
}

VOID EFIAPI RefreshControlEvent(EFI_EVENT Event, VOID *Context) {
  (VOID)Context;
  for (UINTN Index = 0; Index < RefreshEventCount; Index++) {
    if (RefreshEventTable[Index].Event == Event) {
      RefreshEventTable[Index].Pending = 1;
    }
  }
}

VOID RunRefreshedControl(SetupControl *Control) {
  if (Control == NULL) {
    return;
  }
  BOOLEAN Interactive = (Control->Flags & CONTROL_FLAG_INTERACTIVE) != 0;
  if (Interactive) {
    SaveCallbackOldValue(Control);
  }
  (VOID)ReloadControlValue(Control);
  if (Interactive) {
    (VOID)InvokeQuestionCallback(Control, Control->QuestionId, CALLBACK_KIND_CHANGE);
  }
}

UINTN ProcessPendingRefreshes(VOID) {
  UINTN Served = 0;
  for (UINTN Index = 0; Index < RefreshEventCount; Index++) {
    if (RefreshEventTable[Index].Pending == 0) {
      continue;
    }
    RefreshEventTable[Index].Pending = 0;
    RunRefreshedControl((SetupControl *)RefreshEventTable[Index].ControlCopy);
    Served++;
  }
  return Served;
}

VOID FormParseResetGlobals(VOID) {
  if (RefreshEventTable != NULL) {
    for (UINTN Index = 0; Index < RefreshEventCount; Index++) {
      if (RefreshEventTable[Index].Event != NULL && gBS != NULL) {
        gBS->CloseEvent(RefreshEventTable[Index].Event);
      }
      FreeAndNull(&RefreshEventTable[Index].ControlCopy);
    }
    FreeAndNull((VOID **)&RefreshEventTable);
  }
  RefreshEventCount = 0;
  if (ControlBlob == ParsedControls.Data) {
    ControlBlob = NULL;
  }
  WorkBuffer *Lists[] = {&ParsedPageOffsets,      &ParsedPageRecords,      &ParsedControls, &ParsedVariableOffsets,
                         &ParsedVariableRecords,  &ParsedPageClassOffsets, &ParsedPageClassRecords,
                         &ParsedRootPage};
  for (WorkBuffer *List : Lists) {
    FreeAndNull((VOID **)&List->Data);
    List->Used = 0;
    List->Size = 0;
  }
  RootRefCount = 0;
  ParserSectionFormSetGuids = NULL;
  ParserSectionFormSetGuidCount = 0;
  DynamicParseMode = FALSE;
  SendFormMode = FALSE;
  SendFormFormSetGuid = NULL;
}
