#include "setup_model/PageValue.h"

#include "efi/Ifr.h"
#include "setup_model/ConfigString.h"
#include "setup_model/HelperLib.h"
#include "setup_model/Ifr.h"
#include "setup_model/VarCache.h"

namespace {

constexpr UINTN kVisitedGrowth = 50;
constexpr UINTN kMaxContainersOffset = 13;  // ORDERED_LIST

// Variables whose cached form is not their stored form: the platform language (a position
// in the language table) and the raw boot, legacy and driver orders (with the disabled
// markers). Only the exit actions write them.
constexpr UINT32 kLanguageVariable = 1;
constexpr UINT32 kBootOrderVariable = 7;
constexpr UINT32 kLegacyOrderVariable = 8;
constexpr UINT32 kDriverOrderVariable = 23;

// The pages entered since the last action request: a list that grows by kVisitedGrowth.
struct VisitedPageList {
  UINT32 *Pages;
  UINTN Count;
  UINTN Capacity;
};

VisitedPageList VisitedPages = {nullptr, 0, 0};

const UINT8 *ControlOpcode(const SetupControl *Control) { return (const UINT8 *)(UINTN)Control->Opcode; }

BOOLEAN IsLinkControl(const SetupControl *Control) {
  return Control->Type == ControlTypeRef || Control->Type == ControlTypePageLink;
}

// Width of the question's bytes in its variable: for an ordered list the element width
// times its maximum container count.
UINTN QuestionWidth(const SetupControl *Control, const UINT8 *Op) {
  if (Control->Type == ControlTypeOrderedList) {
    if (GetIfrLength(Op) <= kMaxContainersOffset) {
      return 0;
    }
    UINT8 Type = 0;
    UINT16 Element = 1;
    GetOptionValueType(Control, &Type, &Element);
    return (UINTN)Element * Op[kMaxContainersOffset];
  }
  return GetIfrValueWidth(Op);
}

BOOLEAN PageSaveSkipsVariable(UINT32 Index) {
  return Index == kLanguageVariable || Index == kBootOrderVariable || Index == kLegacyOrderVariable ||
         Index == kDriverOrderVariable;
}

// Writes the merged value of one variable to its store.
EFI_STATUS WriteStoredValue(UINT32 Index, SetupVariable *Variable, const UINT8 *Data, UINTN Size) {
  if (IsDirectNvramVariable(Index, Variable)) {
    return gRT->SetVariable(Variable->Name, &Variable->Guid, Variable->Attributes, Size, (VOID *)Data);
  }
  return WriteVarstoreConfig(Variable, Data, Size);
}

// One control of a save (Save) or a restore: the stored value is read, the question's bytes
// merged one way or the other. A width of 0 or a failed read skips the control.
EFI_STATUS TransferControl(SetupControl *Control, BOOLEAN Save) {
  const UINT8 *Op = ControlOpcode(Control);
  if (Op == nullptr || Control->VariableIndex == 0) {
    return EFI_SUCCESS;
  }
  UINT32 Index = Control->VariableIndex;
  SetupVariable *Variable = GetSetupVariable(Index);
  if (Variable == nullptr) {
    return EFI_SUCCESS;
  }
  if (PageSaveSkipsVariable(Index) || (Save && (Variable->Flags & SETUP_VARIABLE_NO_WRITE) != 0)) {
    return EFI_SUCCESS;
  }
  UINTN Width = QuestionWidth(Control, Op);
  UINTN Offset = GetIfrVarOffset(Op, Index);
  UINTN End = 0;
  if (Width == 0 || !SafeAddUintn(Offset, Width, &End)) {
    return EFI_SUCCESS;
  }
  UINTN StoredSize = 0;
  UINT8 *Stored = (UINT8 *)ReadVariableByIndex(Index, &StoredSize);
  if (Stored == nullptr) {
    return EFI_SUCCESS;
  }
  EFI_STATUS Status = EFI_SUCCESS;
  if (End > StoredSize) {
    // The question lies beyond what the store holds: nothing to merge.
    FreeAndNull((VOID **)&Stored);
    return EFI_SUCCESS;
  }
  if (Save) {
    Status = GetVariableValue(Index, Offset, Width, Stored + Offset, FALSE);
    if (!EFI_ERROR(Status)) {
      Status = WriteStoredValue(Index, Variable, Stored, StoredSize);
    }
  } else {
    UINT8 Probe = 0;
    Status = GetVariableValue(Index, 0, 1, &Probe, FALSE);  // makes sure the cache entry exists
    if (!EFI_ERROR(Status)) {
      Status = AccessCacheValue(TRUE, CurrentValues, Index, Offset, Width, Stored + Offset);
    }
  }
  FreeAndNull((VOID **)&Stored);
  return Status;
}

EFI_STATUS WalkPage(UINT32 PageNumber, BOOLEAN Save) {
  MarkPageVisited(PageNumber);
  UINT32 Count = 0;
  if (EFI_ERROR(GetPageControlCount(PageNumber, &Count)) || Count == 0) {
    return EFI_SUCCESS;
  }
  EFI_STATUS Result = EFI_SUCCESS;
  for (UINT32 Position = 0; Position < Count; Position++) {
    SetupControl *Control = nullptr;
    EFI_STATUS Status = GetPageControl(PageNumber, Position, &Control);
    if (EFI_ERROR(Status)) {
      Result = Status;
      continue;
    }
    if (Control->Opcode == 0) {
      continue;
    }
    if (IsLinkControl(Control)) {
      if (Control->DestinationPage != CONTROL_NO_DESTINATION && !IsPageVisited(Control->DestinationPage)) {
        WalkPage(Control->DestinationPage, Save);
      }
      continue;
    }
    Status = TransferControl(Control, Save);
    if (EFI_ERROR(Status)) {
      Result = Status;
    }
  }
  return Result;
}

}  // namespace

EFI_STATUS GetPageControlCount(UINT32 PageNumber, UINT32 *Count) {
  if (Count == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (PageTable == nullptr) {
    return EFI_NOT_READY;
  }
  SetupPage *Page = nullptr;
  EFI_STATUS Status = GetPageRecord(PageNumber, &Page);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (Page->HiiHandle == 0) {
    return EFI_NOT_FOUND;
  }
  *Count = Page->ControlCount;
  return EFI_SUCCESS;
}

EFI_STATUS GetPageControl(UINT32 PageNumber, UINT32 Position, SetupControl **Control) {
  if (Control == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  UINT32 Count = 0;
  EFI_STATUS Status = GetPageControlCount(PageNumber, &Count);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (Position >= Count || ControlBlob == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  SetupPage *Page = nullptr;
  GetPageRecord(PageNumber, &Page);
  *Control = (SetupControl *)(ControlBlob + Page->ControlOffsets[Position]);
  return EFI_SUCCESS;
}

EFI_STATUS SavePageValues(UINT32 PageNumber) { return WalkPage(PageNumber, TRUE); }

EFI_STATUS RestorePageValues(UINT32 PageNumber) { return WalkPage(PageNumber, FALSE); }

BOOLEAN IsPageVisited(UINT32 PageNumber) {
  for (UINTN I = 0; I < VisitedPages.Count; I++) {
    if (VisitedPages.Pages[I] == PageNumber) {
      return TRUE;
    }
  }
  return FALSE;
}

VOID MarkPageVisited(UINT32 PageNumber) {
  if (VisitedPages.Count == VisitedPages.Capacity) {
    UINTN NewCapacity = VisitedPages.Capacity + kVisitedGrowth;
    UINT32 *Grown =
        (UINT32 *)ResizePool(VisitedPages.Pages, VisitedPages.Capacity * sizeof(UINT32), NewCapacity * sizeof(UINT32));
    if (Grown == nullptr) {
      return;
    }
    VisitedPages.Pages = Grown;
    VisitedPages.Capacity = NewCapacity;
  }
  VisitedPages.Pages[VisitedPages.Count++] = PageNumber;
}

VOID ClearVisitedPages(VOID) { VisitedPages.Count = 0; }

VOID PageValueResetGlobals(VOID) {
  FreeAndNull((VOID **)&VisitedPages.Pages);
  VisitedPages.Count = 0;
  VisitedPages.Capacity = 0;
}
