// Form packages that change while setup runs: the notification queue, its simplification
// and the operations that apply it to the current lists.
#include "setup_model/DynamicPackage.h"

#include "efi/Ifr.h"
#include "setup_model/FormParse.h"
#include "setup_model/HelperLib.h"
#include "setup_model/Ifr.h"
#include "setup_model/SetupBuilder.h"
#include "setup_model/VarCache.h"
#include "setup_model/Varstore.h"
#include "setup_model/Callback.h"

EFI_HII_HANDLE PendingRemovedHandle = NULL;

struct DynamicPackageState {
  PackageNotifyQueue *Queue;  // created on the first notification
  BOOLEAN Changed;            // set by every notification, cleared when the queue is applied
  UINT32 ShownPage;           // the page number the GUI shows (0: none)
  UINT32 ShowPageRequest;     // the page the GUI is asked to show (0: nothing asked)
  UINTN RebuiltPageCount;     // how many times a page's content has been rebuilt
  // The shown page went with its package: its {handle, form id}, to be shown again once
  // the caches have grown that form's pages again.
  BOOLEAN ShowPageAgain;
  UINT64 RemovedShownHandle;
  UINT16 RemovedShownFormId;
  UINT32 RebuiltPage;  // the last page whose content the GUI must build again
};

static DynamicPackageState Dynamic = {NULL, FALSE, 0, 0, 0, FALSE, 0, 0, 0};

const PackageNotifyQueue *PackageNotifications(VOID) { return Dynamic.Queue; }
BOOLEAN PackagesChanged(VOID) { return Dynamic.Changed; }
UINT32 DynamicShownPage(VOID) { return Dynamic.ShownPage; }
VOID SetDynamicShownPage(UINT32 PageNumber) { Dynamic.ShownPage = PageNumber; }
UINT32 DynamicShowPageRequest(VOID) { return Dynamic.ShowPageRequest; }

UINT32 TakeDynamicShowPageRequest(VOID) {
  const UINT32 Request = Dynamic.ShowPageRequest;
  Dynamic.ShowPageRequest = 0;
  return Request;
}

UINTN DynamicRebuiltPageCount(VOID) { return Dynamic.RebuiltPageCount; }

BOOLEAN ClearPackagesChangedWhenIdle(VOID) {
  if (Dynamic.Queue != NULL && Dynamic.Queue->Count != 0) {
    return FALSE;
  }
  Dynamic.Changed = FALSE;
  return TRUE;
}

VOID DropQueuedPackageNotifications(VOID) {
  while (Dynamic.Queue != NULL && Dynamic.Queue->Oldest != NULL) {
    UnlinkPackageNotify(Dynamic.Queue->Oldest);
  }
}

// ---------------------------------------------------------------------------
// Helpers

static UINT64 HandleValue(EFI_HII_HANDLE Handle) { return (UINT64)(UINTN)Handle; }

static SetupPage *CurrentPageRecord(UINT32 Number) {
  SetupPage *Page = NULL;
  return EFI_ERROR(GetPageRecord(Number, &Page)) ? NULL : Page;
}

static SetupControl *ControlAt(UINT32 Offset) { return (SetupControl *)(ControlBlob + Offset); }

// The FormSetList entry of the handle (the engine's own last entry excluded), or null.
static FormSetEntry *ListedEntry(EFI_HII_HANDLE Handle) {
  for (UINT32 I = 0; FormSetList != NULL && I + 1 < FormSetCount; I++) {
    if (FormSetList[I].HiiHandle == Handle && Handle != NULL) return &FormSetList[I];
  }
  return NULL;
}

// The GUID of the form package's formset (its first opcode), or null.
static const EFI_GUID *FormSetGuidOf(const UINT8 *Package) {
  if (Package == NULL) return NULL;
  const UINT32 Length = (UINT32)Package[0] | ((UINT32)Package[1] << 8) | ((UINT32)Package[2] << 16);
  if (Length < 4 + 2 + sizeof(EFI_GUID) || Package[4] != EFI_IFR_FORM_SET_OP ||
      (Package[5] & 0x7F) < 2 + sizeof(EFI_GUID)) {
    return NULL;
  }
  return (const EFI_GUID *)(Package + 6);
}

// The vacant FormSetList entry a removed formset with the package's GUID left, or null.
static FormSetEntry *VacantEntryOf(const UINT8 *Package) {
  const EFI_GUID *Guid = FormSetGuidOf(Package);
  for (UINT32 I = 0; Guid != NULL && FormSetList != NULL && I + 1 < FormSetCount; I++) {
    if (FormSetList[I].Vacant && BytesCompare(&FormSetList[I].VacantFormSetGuid, Guid, sizeof(EFI_GUID)) == 0) {
      return &FormSetList[I];
    }
  }
  return NULL;
}

// TRUE when the package's formset is one the setup data section describes: such formsets
// are not counted in "DynamicPageCount", whether they come, go or come back.
static BOOLEAN IsSectionFormSet(const UINT8 *Package) {
  const EFI_GUID *Guid = FormSetGuidOf(Package);
  if (Guid == NULL) return FALSE;
  for (UINT32 I = 0;
       FormParseWork()->ParserSectionFormSetGuids != NULL && I < FormParseWork()->ParserSectionFormSetGuidCount; I++) {
    if (BytesCompare(Guid, &FormParseWork()->ParserSectionFormSetGuids[I], sizeof(EFI_GUID)) == 0) return TRUE;
  }
  return FALSE;
}

// A formset that comes back under a new handle (a driver that removed its package list and
// registered it again) takes back the pages it left: they count as removed again, so that the
// parse places its forms into them (RelinkDynamicPage). TRUE when there was any.
static BOOLEAN ReclaimVacantPages(const UINT8 *Package) {
  const EFI_GUID *Guid = FormSetGuidOf(Package);
  BOOLEAN Any = FALSE;
  for (UINT32 N = 1; Guid != NULL && PageTable != NULL && N < PageTable->Count; N++) {
    SetupPage *Page = CurrentPageRecord(N);
    if (Page == NULL || Page->HiiHandle != 0 || (Page->Flags & PAGE_FLAG_VACANT) == 0) continue;
    PageClassEntry *Class = GetPageClassRecord(Page->PageClassIndex);
    if (Class != NULL && BytesCompare(&Class->FormSetGuid, Guid, sizeof(EFI_GUID)) == 0) {
      Page->HiiHandle = SETUP_PAGE_REMOVED_HANDLE;
      Page->Flags &= ~PAGE_FLAG_VACANT;
      Any = TRUE;
    }
  }
  return Any;
}

// TRUE when a control of a page of another formset still uses the variable.
static BOOLEAN UsedByAnotherFormSet(UINT32 Index, UINT64 Handle) {
  for (UINT32 N = 1; PageTable != NULL && N < PageTable->Count; N++) {
    SetupPage *Page = CurrentPageRecord(N);
    if (Page == NULL || Page->HiiHandle == Handle || Page->HiiHandle == 0 ||
        Page->HiiHandle == SETUP_PAGE_REMOVED_HANDLE) {
      continue;
    }
    for (UINT32 C = 0; C < Page->ControlCount; C++) {
      if (Page->ControlOffsets[C] != 0 && ControlAt(Page->ControlOffsets[C])->VariableIndex == Index) return TRUE;
    }
  }
  return FALSE;
}

// The varstores the removed formset claimed are let go: their indexes and cached values stay
// (every control and cache addresses a variable by its index), and the formset takes them
// back when it returns under a new handle (ParseVarstoreOpcode reuses an unclaimed record of
// the same store). Meanwhile a save passes them over: their driver is gone.
static VOID ReleaseFormSetVariables(UINT64 Handle) {
  const UINT32 Count = (UINT32)VariableTableCount();
  for (UINT32 I = 0; I < Count; I++) {
    SetupVariable *Variable = GetSetupVariable(I);
    if (Variable != NULL && Variable->HiiHandle == Handle && !UsedByAnotherFormSet(I, Handle)) {
      Variable->HiiHandle = 0;
    }
  }
}

static VOID WriteDynamicPageCount(VOID) {
  EFI_GUID Guid = DynamicPageCountGuid;
  UINT64 Value = BuilderLists()->DynamicPageCount;
  gRT->SetVariable((CHAR16 *)u"DynamicPageCount", &Guid, EFI_VARIABLE_BOOTSERVICE_ACCESS, sizeof(Value), &Value);
  if (CurrentValues != NULL) RefreshCachedVariable(VAR_INDEX_DYNAMIC_PAGE_COUNT);
}

// ---------------------------------------------------------------------------
// The queue

EFI_STATUS EFIAPI PackageNotifyCallback(UINT8 PackageType, const EFI_GUID *PackageGuid,
                                        const EFI_HII_PACKAGE_HEADER *Package, EFI_HII_HANDLE Handle,
                                        EFI_HII_DATABASE_NOTIFY_TYPE NotifyType) {
  (VOID) PackageType;
  (VOID) PackageGuid;
  (VOID) Package;
  if (NotifyType != EFI_HII_DATABASE_NOTIFY_NEW_PACK && NotifyType != EFI_HII_DATABASE_NOTIFY_REMOVE_PACK &&
      NotifyType != EFI_HII_DATABASE_NOTIFY_ADD_PACK) {
    return EFI_INVALID_PARAMETER;
  }
  if (Dynamic.Queue == NULL) {
    Dynamic.Queue = (PackageNotifyQueue *)PoolAllocZeroed(sizeof(PackageNotifyQueue));
    if (Dynamic.Queue == NULL) return EFI_OUT_OF_RESOURCES;
  }
  PackageNotifyNode *Node = (PackageNotifyNode *)PoolAllocZeroed(sizeof(PackageNotifyNode));
  if (Node == NULL) return EFI_OUT_OF_RESOURCES;
  Node->HiiHandle = Handle;
  Node->NotifyType = NotifyType;
  if (NotifyType != EFI_HII_DATABASE_NOTIFY_REMOVE_PACK) {
    Node->ExportSize = 0;
    Node->FormPackage = ExportFormPackage(Handle, &Node->ExportSize);
  }
  Node->Older = Dynamic.Queue->Newest;
  if (Node->Older != NULL) {
    Node->Older->Newer = Node;
  } else {
    Dynamic.Queue->Oldest = Node;
  }
  Dynamic.Queue->Newest = Node;
  Dynamic.Queue->Count++;
  Dynamic.Changed = TRUE;
  return EFI_SUCCESS;
}

VOID UnlinkPackageNotify(PackageNotifyNode *Node) {
  if (Node == NULL) return;
  if (Dynamic.Queue != NULL) {
    if (Node->Older != NULL) Node->Older->Newer = Node->Newer;
    if (Node->Newer != NULL) Node->Newer->Older = Node->Older;
    if (Dynamic.Queue->Oldest == Node) Dynamic.Queue->Oldest = Node->Newer;
    if (Dynamic.Queue->Newest == Node) Dynamic.Queue->Newest = Node->Older;
    if (Dynamic.Queue->Count > 0) Dynamic.Queue->Count--;
  }
  FreeAndNull((VOID **)&Node->FormPackage);
  FreeAndNull((VOID **)&Node);
}

EFI_STATUS DropPackageNotifications(UINTN Mode, EFI_HII_HANDLE Handle, PackageNotifyNode *Node) {
  if (Dynamic.Queue == NULL) return EFI_INVALID_PARAMETER;
  if (Mode == DROP_NOTIFY_NODE) {
    if (Node == NULL) return EFI_INVALID_PARAMETER;
    UnlinkPackageNotify(Node);
    return EFI_SUCCESS;
  }
  if (Mode != DROP_NOTIFY_HANDLE && Mode != DROP_NOTIFY_SAME_TYPE) return EFI_INVALID_PARAMETER;
  if (Mode == DROP_NOTIFY_SAME_TYPE && Node == NULL) return EFI_INVALID_PARAMETER;
  if (Mode == DROP_NOTIFY_SAME_TYPE) Handle = Node->HiiHandle;
  BOOLEAN Dropped = FALSE;
  for (PackageNotifyNode *At = Dynamic.Queue->Newest; At != NULL;) {
    PackageNotifyNode *Next = At->Older;
    if (At != Node && At->HiiHandle == Handle &&
        (Mode == DROP_NOTIFY_HANDLE || At->NotifyType == Node->NotifyType)) {
      UnlinkPackageNotify(At);
      Dropped = TRUE;
    }
    At = Next;
  }
  return Dropped ? EFI_SUCCESS : EFI_NOT_FOUND;
}

static PackageNotifyNode *OlderOfType(PackageNotifyNode *Node, UINTN Type) {
  for (PackageNotifyNode *At = Node->Older; At != NULL; At = At->Older) {
    if (At->HiiHandle == Node->HiiHandle && At->NotifyType == Type) return At;
  }
  return NULL;
}

// 1. Of the removals and of the additions of one handle only the newest stays.
// 2. Walking from the newest: a removal cancels itself and all of its handle's nodes when an
//    older NEW of the handle waits (the package came and went before setup saw it);
//    otherwise a removal of a listed handle makes all other nodes of the handle moot, and a
//    removal of a handle setup does not list is dropped. An addition to an unlisted handle
//    is dropped; an addition to a listed one drops the handle's other nodes while a removal
//    is pending, else the walk goes on behind the handle's older removal (so that the pair
//    is applied as a replacement).
EFI_STATUS CoalescePackageNotifications(VOID) {
  if (Dynamic.Queue == NULL) return EFI_NOT_FOUND;
  for (PackageNotifyNode *At = Dynamic.Queue->Newest; At != NULL; At = At->Older) {
    if (At->NotifyType == EFI_HII_DATABASE_NOTIFY_REMOVE_PACK || At->NotifyType == EFI_HII_DATABASE_NOTIFY_ADD_PACK) {
      DropPackageNotifications(DROP_NOTIFY_SAME_TYPE, At->HiiHandle, At);
    }
  }
  for (PackageNotifyNode *At = Dynamic.Queue->Newest; At != NULL;) {
    PackageNotifyNode *Next = At->Older;
    const BOOLEAN Listed = ListedEntry(At->HiiHandle) != NULL;
    if (At->NotifyType == EFI_HII_DATABASE_NOTIFY_REMOVE_PACK) {
      if (OlderOfType(At, EFI_HII_DATABASE_NOTIFY_NEW_PACK) != NULL) {
        DropPackageNotifications(DROP_NOTIFY_HANDLE, At->HiiHandle, NULL);
        Next = Dynamic.Queue->Newest;
      } else if (Listed) {
        DropPackageNotifications(DROP_NOTIFY_HANDLE, At->HiiHandle, At);
        Next = At->Older;
      } else {
        UnlinkPackageNotify(At);
      }
    } else if (At->NotifyType == EFI_HII_DATABASE_NOTIFY_ADD_PACK) {
      if (!Listed) {
        UnlinkPackageNotify(At);
      } else if (FormParseWork()->DynamicParseMode && PendingRemovedHandle != NULL) {
        DropPackageNotifications(DROP_NOTIFY_HANDLE, At->HiiHandle, At);
        Next = At->Older;
      } else {
        PackageNotifyNode *Removal = OlderOfType(At, EFI_HII_DATABASE_NOTIFY_REMOVE_PACK);
        if (Removal != NULL) Next = Removal->Older;
      }
    }
    At = Next;
  }
  return EFI_SUCCESS;
}

// ---------------------------------------------------------------------------
// Lists

EFI_STATUS SplitSetupLists(VOID) {
  if (PageTable == NULL || PageTable->Count == 0) return EFI_NOT_READY;
  // Work lists left from an interrupted run are dropped first.
  WorkBuffer *Lists[] = {&FormParseWork()->ParsedPageOffsets,     &FormParseWork()->ParsedPageRecords,
                         &FormParseWork()->ParsedRootPage,        &FormParseWork()->ParsedVariableOffsets,
                         &FormParseWork()->ParsedVariableRecords, &FormParseWork()->ParsedPageClassOffsets,
                         &FormParseWork()->ParsedPageClassRecords};
  for (WorkBuffer *List : Lists) {
    FreeAndNull((VOID **)&List->Data);
    List->Used = List->Size = 0;
  }
  EFI_STATUS Status = InitFormParseWorkLists();
  if (EFI_ERROR(Status)) return Status;
  SetupPage *Root = CurrentPageRecord(0);
  if (Root == NULL) return EFI_NOT_READY;
  const UINT32 RootSize = (UINT32)SetupPageSize(Root->ControlCount);
  FormParseWork()->ParsedRootPage.Data = (UINT8 *)PoolAllocZeroed(RootSize + 128);
  if (FormParseWork()->ParsedRootPage.Data == NULL) return EFI_OUT_OF_RESOURCES;
  CopyBytes(FormParseWork()->ParsedRootPage.Data, Root, RootSize);
  FormParseWork()->ParsedRootPage.Used = RootSize;
  FormParseWork()->ParsedRootPage.Size = RootSize + 128;
  const BOOLEAN Dynamic = FormParseWork()->DynamicParseMode;
  FormParseWork()->DynamicParseMode = FALSE;  // the pages are copied as they are
  for (UINT32 N = 1; !EFI_ERROR(Status) && N < PageTable->Count; N++) {
    SetupPage *Page = CurrentPageRecord(N);
    Status = Page == NULL ? EFI_NOT_READY : AppendPage(Page);
  }
  FormParseWork()->DynamicParseMode = Dynamic;
  for (UINT32 I = 0; !EFI_ERROR(Status) && I < VariableTableCount(); I++) {
    Status = AppendVariable(GetSetupVariable(I), NULL);
  }
  for (UINT32 I = 0; !EFI_ERROR(Status) && PageClassTable != NULL && I < PageClassTable->Count; I++) {
    Status = AppendPageIdEntry(GetPageClassRecord(I));
  }
  return Status;
}

// Root REFs of the handle lead to the formset's top page.
static VOID FixRootRefs(EFI_HII_HANDLE Handle) {
  SetupPage *Root = CurrentPageRecord(0);
  if (Root == NULL || Handle == NULL) return;
  UINT32 Top = CONTROL_NO_DESTINATION;
  for (UINT32 N = 1; N < PageTable->Count; N++) {
    SetupPage *Page = CurrentPageRecord(N);
    if (Page != NULL && Page->HiiHandle == HandleValue(Handle) &&
        (Page->ParentPage == 0 || (Page->Flags & PAGE_FLAG_DYNAMIC_TOP) != 0)) {
      Top = N;
      break;
    }
  }
  for (UINT32 C = 0; C < Root->ControlCount; C++) {
    SetupControl *Ref = ControlAt(Root->ControlOffsets[C]);
    if (Root->ControlOffsets[C] != 0 && Ref->Type == ControlTypeRef && Ref->HiiHandle == HandleValue(Handle)) {
      Ref->DestinationPage = (UINT16)Top;
    }
  }
}

EFI_STATUS ParseDynamicFormSet(FormSetEntry *Entry) {
  if (Entry == NULL) return EFI_INVALID_PARAMETER;
  EFI_STATUS Status = SplitSetupLists();
  if (EFI_ERROR(Status)) return Status;
  const EFI_STATUS Parsed = ParseFormSet(Entry);
  Status = JoinPageIdList();
  if (!EFI_ERROR(Status)) Status = JoinVariableList();
  if (!EFI_ERROR(Status)) Status = JoinPageList();
  if (EFI_ERROR(Status)) return Status;
  FixRootRefs(Entry->HiiHandle);
  return Parsed;
}

// ---------------------------------------------------------------------------
// Relinking a re-added page into the slot of its removed page

static BOOLEAN SameFormSet(const SetupPage *A, const SetupPage *B) {
  PageClassEntry *Ca = ParsedPageClass(A->PageClassIndex);
  PageClassEntry *Cb = ParsedPageClass(B->PageClassIndex);
  return Ca != NULL && Cb != NULL && BytesCompare(&Ca->FormSetGuid, &Cb->FormSetGuid, sizeof(EFI_GUID)) == 0;
}

EFI_STATUS FixPageReferences(SetupPage *Page) {
  if (Page == NULL) return EFI_INVALID_PARAMETER;
  const UINT16 Target = LookupFormPage(Page->FormId);
  for (UINT32 N = 1; N < ParsedPageCount(); N++) {
    SetupPage *Work = ParsedPage(N);
    if (Work == NULL || Work->HiiHandle != Page->HiiHandle) continue;
    for (UINT32 C = 0; C < Work->ControlCount; C++) {
      SetupControl *Control = ControlAt(Work->ControlOffsets[C]);
      if (Target != 0 && Control->DestinationPage == Target) Control->DestinationPage = Page->PageNumber;
    }
  }
  return EFI_SUCCESS;
}

EFI_STATUS ReassignPageNumber(SetupPage *Removed, SetupPage *Page, UINT32 Length) {
  if (Removed == NULL || Page == NULL) return EFI_INVALID_PARAMETER;
  const UINT16 Reused = Removed->PageNumber;
  const UINT16 Own = Page->PageNumber;
  const UINT16 Target = LookupFormPage(Page->FormId);
  // The new page's controls move with it.
  for (UINT32 C = 0; C < Page->ControlCount; C++) {
    SetupControl *Control = ControlAt(Page->ControlOffsets[C]);
    if (Control->DestinationPage == Control->Page) Control->DestinationPage = Reused;
    Control->Page = Reused;
  }
  for (UINT32 N = 1; N < ParsedPageCount(); N++) {
    SetupPage *Work = ParsedPage(N);
    if (Work == NULL || Work->HiiHandle != Page->HiiHandle) continue;
    for (UINT32 C = 0; C < Work->ControlCount; C++) {
      SetupControl *Control = ControlAt(Work->ControlOffsets[C]);
      if (Target != 0 && Control->DestinationPage == Target) Control->DestinationPage = Reused;
    }
    if (Work->ParentPage == Own && Own != 0) Work->ParentPage = Reused;
  }
  Page->PageNumber = Reused;
  CopyBytes(Removed, Page, Length);
  return EFI_SUCCESS;
}

EFI_STATUS RelinkDynamicPage(SetupPage *Page, UINT32 Length) {
  if (Page == NULL) return EFI_INVALID_PARAMETER;
  SetupPage *Removed = NULL;
  for (UINT32 N = 1; N < ParsedPageCount(); N++) {
    SetupPage *Work = ParsedPage(N);
    if (Work != NULL && Work->HiiHandle == SETUP_PAGE_REMOVED_HANDLE && Work->FormId == Page->FormId &&
        SameFormSet(Work, Page)) {
      Removed = Work;
      break;
    }
  }
  if (Removed == NULL) return EFI_NOT_FOUND;
  if (Removed->ControlCount != Page->ControlCount) {
    FixPageReferences(Page);
    return EFI_UNSUPPORTED;
  }
  const UINT16 K = Page->PageNumber;
  const UINT16 Reused = Removed->PageNumber;
  const UINT64 Handle = Page->HiiHandle;
  ReassignPageNumber(Removed, Page, Length);
  // The page numbers the form id map gave the forms after this one drop by one, since this
  // page takes no new number.
  for (UINT16 I = 0; FormIdMap != NULL && I < FormIdMapCount; I++) {
    FormIdMapEntry *Entry = &FormIdMap[I];
    if (Entry->FormId == Page->FormId) {
      Entry->PageNumber = Reused;
    } else if (Entry->PageNumber > K) {
      Entry->PageNumber--;
    }
    if (Entry->ParentPage == K) {
      Entry->ParentPage = Reused;
    } else if (Entry->ParentPage > K) {
      Entry->ParentPage--;
    }
  }
  for (UINT32 N = 1; N < ParsedPageCount(); N++) {
    SetupPage *Work = ParsedPage(N);
    if (Work == NULL || Work->HiiHandle != Handle) continue;
    const BOOLEAN DynamicTop = (Work->Flags & PAGE_FLAG_DYNAMIC_TOP) != 0 && Work->ParentPage == DynamicParentPage;
    if (!DynamicTop) {
      if (Work->ParentPage == K) {
        Work->ParentPage = Reused;
      } else if (Work->ParentPage > K) {
        Work->ParentPage--;
      }
    }
    for (UINT32 C = 0; C < Work->ControlCount; C++) {
      SetupControl *Control = ControlAt(Work->ControlOffsets[C]);
      if (Control->DestinationPage != CONTROL_NO_DESTINATION && Control->DestinationPage > K) {
        Control->DestinationPage--;
      }
    }
  }
  return EFI_SUCCESS;
}

// ---------------------------------------------------------------------------
// Caches

static EFI_STATUS GrowCacheArray(VarCacheEntry **Array, UINTN Count) {
  if (*Array == NULL) return EFI_SUCCESS;
  const UINTN Old = VarCacheArrayCount(*Array);
  if (Old >= Count) return EFI_SUCCESS;
  VarCacheEntry *New = AllocVarCacheArray(Count);
  if (New == NULL) return EFI_OUT_OF_RESOURCES;
  for (UINTN I = 0; I < Old; I++) {
    New[I] = (*Array)[I];
    (*Array)[I].Data = NULL;
    (*Array)[I].Size = 0;
  }
  FreeVarCacheArray(Array);
  *Array = New;
  return EFI_SUCCESS;
}

static VOID SetEntry(VarCacheEntry *Array, UINTN Index, const VOID *Data, UINT64 Size) {
  if (Array == NULL || Index >= VarCacheArrayCount(Array)) return;
  FreeAndNull(&Array[Index].Data);
  Array[Index].Size = 0;
  if (Size == 0) return;
  Array[Index].Data = PoolAllocZeroed((UINTN)Size);
  if (Array[Index].Data == NULL) return;
  if (Data != NULL) CopyBytes(Array[Index].Data, Data, (UINTN)Size);
  Array[Index].Size = Size;
}

EFI_STATUS LoadPageControlDefaults(SetupPage *Page, UINT32 PreviousCount) {
  if (Page == NULL) return EFI_INVALID_PARAMETER;
  for (UINT32 C = 0; C < Page->ControlCount; C++) {
    SetupControl *Control = ControlAt(Page->ControlOffsets[C]);
    const UINT32 Index = Control->VariableIndex;
    if (Index == VAR_INDEX_PLATFORM_LANGUAGE || Index == VAR_INDEX_BOOT_ORDER || Index == VAR_INDEX_LEGACY_DEV_ORDER ||
        Control->DefaultWidth == 0 || Control->Opcode == 0) {
      continue;
    }
    const UINT16 Offset = GetIfrVarOffset((const UINT8 *)(UINTN)Control->Opcode, Index);
    if (MfgDefaultValues != NULL) {
      AccessCacheValue(TRUE, MfgDefaultValues, Index, Offset, Control->DefaultWidth, ControlMfgDefault(Control));
    }
    if (StdDefaultValues != NULL) {
      AccessCacheValue(TRUE, StdDefaultValues, Index, Offset, Control->DefaultWidth, ControlStdDefault(Control));
    }
    if (Index > PreviousCount && CurrentValues != NULL) {
      AccessCacheValue(TRUE, CurrentValues, Index, Offset, Control->DefaultWidth, ControlStdDefault(Control));
    }
  }
  return EFI_SUCCESS;
}

EFI_STATUS GrowVariableCaches(EFI_HII_HANDLE HiiHandle, UINT32 PreviousCount) {
  const UINTN Count = VariableTableCount();
  if (Count > PreviousCount) {
    VarCacheEntry **Arrays[] = {&CurrentValues, &StdDefaultValues, &MfgDefaultValues};
    for (VarCacheEntry **Array : Arrays) {
      if (EFI_ERROR(GrowCacheArray(Array, Count))) return EFI_OUT_OF_RESOURCES;
    }
    for (UINTN I = PreviousCount; I < Count; I++) {
      SetupVariable *Variable = GetSetupVariable(I);
      UINTN Size = 0;
      VOID *Data = ReadVariableByIndex(I, &Size);
      UINT64 Kept = Data != NULL ? Size : (Variable != NULL ? Variable->Size : 0);
      if (CurrentValues != NULL) SetEntry(CurrentValues, I, Data, Kept);
      if (Kept != 0) {
        SetEntry(StdDefaultValues, I, Data, Kept);
        SetEntry(MfgDefaultValues, I, Data, Kept);
      }
      FreeAndNull(&Data);
    }
  }
  for (UINT32 N = 1; PageTable != NULL && N < PageTable->Count; N++) {
    SetupPage *Page = CurrentPageRecord(N);
    if (Page == NULL || HiiHandle == NULL || Page->HiiHandle != HandleValue(HiiHandle)) continue;
    if ((Page->Flags & PAGE_FLAG_DYNAMIC_TOP) != 0 && Page->ParentPage == 0) Page->ParentPage = DynamicParentPage;
    Dynamic.RebuiltPage = N;
    Dynamic.RebuiltPageCount++;
    LoadPageControlDefaults(Page, PreviousCount);
  }
  if (Dynamic.ShowPageAgain) {
    UINT32 Show = DynamicParentPage;
    for (UINT32 N = 1; PageTable != NULL && N < PageTable->Count; N++) {
      SetupPage *Page = CurrentPageRecord(N);
      if (Page != NULL && Page->HiiHandle == Dynamic.RemovedShownHandle && Page->FormId == Dynamic.RemovedShownFormId) {
        Show = N;
        break;
      }
    }
    Dynamic.ShowPageRequest = Show;
    Dynamic.ShownPage = Show;
    Dynamic.ShowPageAgain = FALSE;
  }
  return EFI_SUCCESS;
}

// ---------------------------------------------------------------------------
// Adding and removing formsets

EFI_STATUS AddDynamicFormSet(EFI_HII_HANDLE HiiHandle, UINT8 *FormPackage, UINT64 ExportSize) {
  if (FormSetList == NULL || FormSetCount == 0) {
    FreeAndNull((VOID **)&FormPackage);
    return EFI_NOT_READY;
  }
  if (FormPackage == NULL) {
    ExportSize = 0;
    FormPackage = ExportFormPackage(HiiHandle, &ExportSize);
    if (FormPackage == NULL) return EFI_SUCCESS;
  }
  // The handle list and the formset list keep their pairing; the engine's entry stays last.
  // A formset that comes back takes back its vacant entry and handle slot.
  FormSetEntry *Entry = VacantEntryOf(FormPackage);
  if (Entry != NULL) {
    const UINTN Index = (UINTN)(Entry - FormSetList);
    if (Index < BuilderLists()->HiiHandleCount) BuilderLists()->HiiHandleList[Index] = HiiHandle;
  } else {
    EFI_HII_HANDLE *Handles = (EFI_HII_HANDLE *)ResizePool(
        BuilderLists()->HiiHandleList, BuilderLists()->HiiHandleCount * sizeof(EFI_HII_HANDLE),
        (BuilderLists()->HiiHandleCount + 1) * sizeof(EFI_HII_HANDLE));
    FormSetEntry *List = Handles == NULL ? NULL
                                         : (FormSetEntry *)ResizePool(FormSetList, FormSetCount * sizeof(FormSetEntry),
                                                                      (FormSetCount + 1) * sizeof(FormSetEntry));
    if (Handles != NULL) BuilderLists()->HiiHandleList = Handles;
    if (List == NULL) {
      FreeAndNull((VOID **)&FormPackage);
      return EFI_OUT_OF_RESOURCES;
    }
    FormSetList = List;
    BuilderLists()->HiiHandleList[BuilderLists()->HiiHandleCount++] = HiiHandle;
    FormSetList[FormSetCount] = FormSetList[FormSetCount - 1];
    Entry = &FormSetList[FormSetCount - 1];
    FormSetCount++;
  }
  SetBytes(Entry, sizeof(*Entry), 0);
  Entry->FormPackage = FormPackage;
  Entry->HiiHandle = HiiHandle;
  Entry->PackageListSize = ExportSize != 0 ? ExportSize : 1;  // the list owns the copy
  ReadFormSetClass(Entry);
  const BOOLEAN Section = IsSectionFormSet(FormPackage);
  if (ReclaimVacantPages(FormPackage) && !FormParseWork()->DynamicParseMode) {
    FormParseWork()->DynamicParseMode = TRUE;
    PendingRemovedHandle = HiiHandle;
  }
  const UINT32 Previous = (UINT32)VariableTableCount();
  const EFI_STATUS Status = ParseDynamicFormSet(Entry);
  GrowVariableCaches(HiiHandle, Previous);
  if (Status == EFI_SUCCESS && !Section) BuilderLists()->DynamicPageCount++;
  WriteDynamicPageCount();
  return Status;
}

static VOID CloseRefreshEvent(const SetupControl *Control) {
  for (UINTN I = 0; FormParseWork()->RefreshEventTable != NULL && I < FormParseWork()->RefreshEventCount; I++) {
    RefreshEventEntry *Entry = &FormParseWork()->RefreshEventTable[I];
    const SetupControl *Copy = (const SetupControl *)Entry->ControlCopy;
    if (Copy == NULL || Entry->Event == NULL) continue;
    if (Copy->HiiHandle == Control->HiiHandle && Copy->ConditionScope == Control->ConditionScope &&
        Copy->Opcode == Control->Opcode) {
      gBS->CloseEvent(Entry->Event);
      Entry->Event = NULL;
      Entry->Pending = 0;
    }
  }
}

EFI_STATUS RemoveDynamicFormSet(EFI_HII_HANDLE HiiHandle) {
  const UINT64 Handle = HandleValue(HiiHandle);
  if (Handle == 0 || Handle == SETUP_PAGE_REMOVED_HANDLE) return EFI_SUCCESS;
  for (UINT32 N = 1; PageTable != NULL && N < PageTable->Count; N++) {
    SetupPage *Page = CurrentPageRecord(N);
    if (Page == NULL || Page->HiiHandle != Handle) continue;
    for (UINT32 C = 0; C < Page->ControlCount; C++) {
      if (Page->ControlOffsets[C] == 0) continue;  // the shared spacer
      SetupControl *Control = ControlAt(Page->ControlOffsets[C]);
      if (Control->HiiHandle != Handle) continue;
      if ((Control->Flags & CONTROL_FLAG_REFRESH_ID) != 0) CloseRefreshEvent(Control);
      // The slot is free for the next parse; its opcode pointers die with the package.
      Control->HiiHandle = 0;
      Control->Opcode = 0;
      Control->ConditionScope = 0;
      Control->Reserved1A = CONTROL_SLOT_FREE;
    }
    if (Dynamic.ShownPage == N) {
      Dynamic.RemovedShownHandle = Handle;
      Dynamic.RemovedShownFormId = Page->FormId;
      Dynamic.ShowPageAgain = TRUE;
    }
    Page->HiiHandle = SETUP_PAGE_REMOVED_HANDLE;
  }
  // The root's link to the formset leads nowhere until a formset takes it (AddRootRef).
  SetupPage *Root = CurrentPageRecord(0);
  for (UINT32 C = 0; Root != NULL && C < Root->ControlCount; C++) {
    SetupControl *Ref = ControlAt(Root->ControlOffsets[C]);
    if (Root->ControlOffsets[C] != 0 && Ref->Type == ControlTypeRef && Ref->HiiHandle == Handle) {
      Ref->DestinationPage = CONTROL_NO_DESTINATION;
      Ref->HiiHandle = 0;
      Ref->Reserved1A = ROOT_REF_VACANT;
    }
  }
  ReleaseFormSetVariables(Handle);
  FormSetEntry *Entry = ListedEntry(HiiHandle);
  if (BuilderLists()->DynamicPageCount != 0 && !(Entry != NULL && IsSectionFormSet(Entry->FormPackage)))
    BuilderLists()->DynamicPageCount--;
  WriteDynamicPageCount();
  if (Entry != NULL) {
    Entry->Class = 0;
    Entry->SubClass = 0;
    Entry->Parsed = 0;
    const EFI_GUID *Guid = FormSetGuidOf(Entry->FormPackage);
    Entry->Vacant = Guid != NULL;
    if (Guid != NULL) CopyBytes(&Entry->VacantFormSetGuid, Guid, sizeof(EFI_GUID));
    if (Entry->PackageListSize != 0) FreeAndNull((VOID **)&Entry->FormPackage);
    Entry->FormPackage = NULL;
    Entry->PackageListSize = 0;
  }
  return EFI_SUCCESS;
}

EFI_STATUS PurgeRemovedPages(VOID) {
  if (PageTable == NULL) return EFI_UNSUPPORTED;
  if (FormParseWork()->DynamicParseMode && PendingRemovedHandle != NULL) {
    GrowVariableCaches(PendingRemovedHandle, (UINT32)VariableTableCount());
  }
  PendingRemovedHandle = NULL;
  FormParseWork()->DynamicParseMode = FALSE;
  for (UINT32 N = 1; N < PageTable->Count; N++) {
    SetupPage *Page = CurrentPageRecord(N);
    if (Page != NULL && Page->HiiHandle == SETUP_PAGE_REMOVED_HANDLE) {
      Page->HiiHandle = 0;
      Page->Flags |= PAGE_FLAG_VACANT;  // its formset takes it back when it returns
    }
  }
  return EFI_SUCCESS;
}

// ---------------------------------------------------------------------------
// The consumer

// A new package for a listed handle: parsed into the slots of the handle's removed pages.
static VOID ReplaceFormSet(FormSetEntry *Entry, PackageNotifyNode *Node) {
  // Pages still live for the handle would keep pointers into the package being replaced:
  // they are removed first, so that the new parse reuses their slots.
  BOOLEAN Live = FALSE;
  for (UINT32 N = 1; PageTable != NULL && N < PageTable->Count; N++) {
    SetupPage *Page = CurrentPageRecord(N);
    if (Page != NULL && Page->HiiHandle == HandleValue(Node->HiiHandle)) Live = TRUE;
  }
  UINT8 *Package = Node->FormPackage;
  UINT64 Size = Node->ExportSize;
  Node->FormPackage = NULL;
  if (Package == NULL) {
    Size = 0;
    Package = ExportFormPackage(Node->HiiHandle, &Size);
    if (Package == NULL) return;
  }
  if (Live) {
    RemoveDynamicFormSet(Node->HiiHandle);
    FormParseWork()->DynamicParseMode = TRUE;
    PendingRemovedHandle = Node->HiiHandle;
    Entry = ListedEntry(Node->HiiHandle);
    if (Entry == NULL) {
      FreeAndNull((VOID **)&Package);
      return;
    }
  }
  if (Entry->PackageListSize != 0) FreeAndNull((VOID **)&Entry->FormPackage);
  Entry->FormPackage = Package;
  Entry->PackageListSize = Size != 0 ? Size : 1;
  Entry->Parsed = 0;
  Entry->Vacant = 0;
  ReadFormSetClass(Entry);
  const UINT32 Previous = (UINT32)VariableTableCount();
  const EFI_STATUS Status = ParseDynamicFormSet(Entry);
  GrowVariableCaches(Node->HiiHandle, Previous);
  if (Status == EFI_SUCCESS && !IsSectionFormSet(Package)) {
    BuilderLists()->DynamicPageCount++;
    WriteDynamicPageCount();
  }
}

EFI_STATUS ApplyPackageNotifications(VOID) {
  if (InDriverCallback) return EFI_NOT_READY;
  Dynamic.Changed = FALSE;
  if (Dynamic.Queue == NULL || Dynamic.Queue->Count == 0) return EFI_SUCCESS;
  CoalescePackageNotifications();
  while (Dynamic.Queue->Oldest != NULL) {
    PackageNotifyNode *Node = Dynamic.Queue->Oldest;
    if (Node->NotifyType == EFI_HII_DATABASE_NOTIFY_NEW_PACK) {
      UINT8 *Package = Node->FormPackage;
      Node->FormPackage = NULL;
      if (ListedEntry(Node->HiiHandle) == NULL) {
        AddDynamicFormSet(Node->HiiHandle, Package, Node->ExportSize);
      } else {
        FreeAndNull((VOID **)&Package);  // already shown
      }
    } else if (Node->NotifyType == EFI_HII_DATABASE_NOTIFY_REMOVE_PACK) {
      RemoveDynamicFormSet(Node->HiiHandle);
      FormParseWork()->DynamicParseMode = TRUE;
      PendingRemovedHandle = Node->HiiHandle;
    } else {
      FormSetEntry *Entry = ListedEntry(Node->HiiHandle);
      if (Entry == NULL) {
        UINT8 *Package = Node->FormPackage;
        Node->FormPackage = NULL;
        AddDynamicFormSet(Node->HiiHandle, Package, Node->ExportSize);
      } else {
        ReplaceFormSet(Entry, Node);
      }
    }
    UnlinkPackageNotify(Node);
  }
  PurgeRemovedPages();
  return EFI_SUCCESS;
}

VOID DynamicPackageResetGlobals(VOID) {
  if (Dynamic.Queue != NULL) {
    while (Dynamic.Queue->Oldest != NULL) UnlinkPackageNotify(Dynamic.Queue->Oldest);
    FreeAndNull((VOID **)&Dynamic.Queue);
  }
  PendingRemovedHandle = NULL;
  SetBytes(&Dynamic, sizeof(Dynamic), 0);
}
