/*
 * Adjusts the page table so that chosen forms become tabs and others stay off the top level, and
 * prepares the formset order for the text-mode tab bar. ApplyFormSetPolicy compares pages with two
 * fixed tables, so the page table has to be loaded first; without it no page changes. It then goes
 * through BuildFormSetOrderList, which leaves an existing list alone. Separately, two entry points
 * test the processor with CPUID and keep a copy of one cached variable. FormSetPolicyResetGlobals
 * frees both the list and that copy.
 */
#include "boot/FormSetPolicy.h"

#include "efi/Guids.h"
#include "setup_model/HelperLib.h"
#include "setup_model/SetupData.h"
#include "setup_model/VarCache.h"

FormSetPolicyRow *FormSetOrderList = NULL;
UINTN FormSetOrderCount = 0;

#define POLICY_GUID(a, b, c, d0, d1, d2, d3, d4, d5, d6, d7) {a, b, c, {d0, d1, d2, d3, d4, d5, d6, d7}}
#define BOARD_FORMSET POLICY_GUID(0x7B59104A, 0xC00D, 0x4158, 0x87, 0xFF, 0xF0, 0x4D, 0x63, 0x96, 0xA9, 0x15)
#define ZERO_GUID     POLICY_GUID(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0)

// Forms that are tabs of their own.
static const FormSetPolicyRow TopLevelRows[] = {
    {BOARD_FORMSET, 0x2713, {0}, 0}, {BOARD_FORMSET, 0x2714, {0}, 0}, {BOARD_FORMSET, 0x2719, {0}, 0},
    {BOARD_FORMSET, 0x271A, {0}, 0}, {BOARD_FORMSET, 0x271D, {0}, 0}, {BOARD_FORMSET, 0x271F, {0}, 0},
    {BOARD_FORMSET, 0x2721, {0}, 0}, {BOARD_FORMSET, 0x2722, {0}, 0}, {ZERO_GUID, 0, {0}, 0},
};

// Forms kept off the top level.
static const FormSetPolicyRow HiddenRows[] = {
    {BOARD_FORMSET, 0x2711, {0}, 0},
    {BOARD_FORMSET, 0x2723, {0}, 0},
    {POLICY_GUID(0x941BC855, 0xBF7E, 0x4FCB, 0x88, 0x2F, 0x7A, 0xEA, 0xD1, 0x5C, 0x9D, 0x47), 0, {0}, 0},
    {ZERO_GUID, 0, {0}, 0},
};

// The build-time order table of this board: empty.
static const FormSetPolicyRow FormSetOrderTable[] = {{ZERO_GUID, 0, {0}, 0}};

static const EFI_GUID OrderSectionMarker = {0x9204ECBE, 0xA665, 0x49D3, {0x86, 0xDE, 0x08, 0x12, 0x99, 0xE2, 0x23, 0xEF}};
static const EFI_GUID ProcessorFormGuid = {0x3A997502, 0x647A, 0x4C82, {0x99, 0x8E, 0x52, 0xEF, 0x94, 0x86, 0xA2, 0x47}};

struct FormSetPolicyState {
  VOID *ProcessorValues;  // the copy the family checks keep
};
static FormSetPolicyState Policy = {NULL};

static BOOLEAN IsZeroGuid(const EFI_GUID *Guid) {
  static const EFI_GUID Zero = ZERO_GUID;
  return GuidEqual(Guid, &Zero);
}

static BOOLEAN PageMatches(const SetupPage *Page, const FormSetPolicyRow *Row) {
  // The form id is compared exactly, 0 included; only a HiiHandle of 0 in the row matches any
  // package list.
  if (Page->FormId != Row->FormId || (Row->HiiHandle != 0 && Row->HiiHandle != Page->HiiHandle)) {
    return FALSE;
  }
  // A page carries just an index to its class, and the formset GUID is in the class record;
  // without a record there is no match.
  const PageClassEntry *Class = GetPageClassRecord(Page->PageClassIndex);
  return Class != NULL && GuidEqual(&Class->FormSetGuid, &Row->FormSetGuid);
}

static BOOLEAN MatchesTable(const SetupPage *Page, const FormSetPolicyRow *Rows, UINTN Count) {
  for (UINTN Index = 0; Index < Count; Index++) {
    if (PageMatches(Page, &Rows[Index])) {
      return TRUE;
    }
  }
  return FALSE;
}

VOID BuildFormSetOrderList(const FormSetPolicyRow *Table, UINTN Count, UINT32 BootFlow) {
  if (FormSetOrderList != NULL || Table == NULL || Count == 0 || IsZeroGuid(&Table[0].FormSetGuid)) {
    return;
  }
  // The first section for the boot flow, else (a boot flow other than 0) the one for 0.
  UINTN Start = Count;
  // Take the rows marker 0, A, B, marker 1, C, zero. Boot flow 1 sets Start to 4 and keeps C; boot
  // flow 2 finds no marker, so the second round looks for 0, sets Start to 1 and keeps A and B.
  // The test for Wanted == 0 ends the loop.
  for (UINT32 Wanted = BootFlow;; Wanted = 0) {
    for (UINTN Index = 0; Index < Count && !IsZeroGuid(&Table[Index].FormSetGuid); Index++) {
      if (GuidEqual(&Table[Index].FormSetGuid, &OrderSectionMarker) && Table[Index].FormId == Wanted) {
        Start = Index + 1;
        break;
      }
    }
    if (Start < Count || Wanted == 0) {
      break;
    }
  }
  // A section runs up to the next marker, the zero row or the end of the table. An empty one
  // leaves the list null.
  UINTN End = Start;
  while (End < Count && !IsZeroGuid(&Table[End].FormSetGuid) &&
         !GuidEqual(&Table[End].FormSetGuid, &OrderSectionMarker)) {
    End++;
  }
  if (End == Start) {
    return;
  }
  FormSetOrderList = (FormSetPolicyRow *)PoolAlloc((End - Start) * sizeof(FormSetPolicyRow));
  if (FormSetOrderList != NULL) {
    CopyBytes(FormSetOrderList, Table + Start, (End - Start) * sizeof(FormSetPolicyRow));
    FormSetOrderCount = End - Start;
  }
}

VOID ApplyFormSetPolicy(VOID) {
  for (UINT32 Number = 0; PageTable != NULL && Number < PageTable->Count; Number++) {
    SetupPage *Page = NULL;
    if (EFI_ERROR(GetPageRecord(Number, &Page)) || Page == NULL) {
      continue;
    }
    if (MatchesTable(Page, TopLevelRows, sizeof(TopLevelRows) / sizeof(TopLevelRows[0]))) {
      Page->ParentPage = 0;
    }
    if (MatchesTable(Page, HiddenRows, sizeof(HiddenRows) / sizeof(HiddenRows[0]))) {
      Page->Flags = (Page->Flags & ~PAGE_FLAG_DYNAMIC_TOP) | PAGE_FLAG_NOT_TOP_LEVEL;
    }
  }
  if (FormSetOrderList == NULL) {
    UINT32 BootFlow = 0;
    // A missing variable, or one longer than 4 bytes, makes the call fail and counts as boot flow
    // 0. A shorter one fills the low bytes and the rest stay 0.
    UINTN Size = sizeof(BootFlow);
    if (EFI_ERROR(gRT->GetVariable((CHAR16 *)u"BootFlow", &gBootFlowVariableGuid, NULL, &Size, &BootFlow))) {
      BootFlow = 0;
    }
    BuildFormSetOrderList(FormSetOrderTable, sizeof(FormSetOrderTable) / sizeof(FormSetOrderTable[0]), BootFlow);
  }
}

static VOID ReadCpuid(UINT32 Leaf, UINT32 *Eax, UINT32 *Ebx) {
  // CPUID overwrites four registers, so ECX and EDX must be named as outputs even though their
  // values are dropped.
  UINT32 Ecx = 0;
  UINT32 Edx = 0;
  __asm__ __volatile__("cpuid" : "=a"(*Eax), "=b"(*Ebx), "=c"(Ecx), "=d"(Edx) : "a"(Leaf), "c"(0));
}

static VOID KeepProcessorValuesOn(UINT32 Signature) {
  UINT32 Eax = 0;
  UINT32 Ebx = 0;
  // This leaf reports the highest extended leaf, which must reach 0x80000001 before that one's
  // answer means anything.
  ReadCpuid(0x80000000U, &Eax, &Ebx);
  if (Eax < 0x80000001U) {
    return;
  }
  ReadCpuid(0x80000001U, &Eax, &Ebx);
  // The mask keeps the extended family, extended model and base family and drops the low model
  // digit and the stepping: 0x00800F82 becomes 0x00800F00. Family 17h is base 0xF plus extended 8.
  // The top four bits of EBX are the package type.
  if ((Eax & 0x0FFF0F00U) != Signature || (Ebx >> 28) != 2) {
    return;
  }
  for (UINTN Index = 0; Index < VariableTableCount(); Index++) {
    const SetupVariable *Variable = GetSetupVariable(Index);
    if (Variable != NULL && GuidEqual(&Variable->Guid, &ProcessorFormGuid)) {
      // An earlier copy is released first, so repeated calls do not leak. The first variable with
      // this GUID ends the search.
      FreeAndNull(&Policy.ProcessorValues);
      UINTN Size = 0;
      Policy.ProcessorValues = GetCachedVariable(Index, &Size);
      return;
    }
  }
}

VOID EnableFormOnAmdFamily17Model0x(VOID) { KeepProcessorValuesOn(0x00800F00U); }
VOID EnableFormOnAmdFamily17Model1x(VOID) { KeepProcessorValuesOn(0x00810F00U); }

// Setting the list back to null is also what allows BuildFormSetOrderList to build it again.
VOID FormSetPolicyResetGlobals(VOID) {
  FreeAndNull((VOID **)&FormSetOrderList);
  FormSetOrderCount = 0;
  FreeAndNull(&Policy.ProcessorValues);
}
