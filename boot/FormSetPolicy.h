// Which pages the graphical setup offers at its top level when it starts (HookGuiStart),
// the order list of formsets for the text-mode tab bar, and the processor-family checks of
// the same hook.
#ifndef BOOT_FORM_SET_POLICY_H
#define BOOT_FORM_SET_POLICY_H

#include "efi/Uefi.h"

#pragma pack(push, 1)
// A row of the policy tables: the formset, the form and the package list (0: any).
struct FormSetPolicyRow {
  EFI_GUID FormSetGuid;
  UINT16 FormId;       // in a marker row of the order table: the boot-flow value of its section
  UINT8 Reserved[6];
  UINT64 HiiHandle;
};
#pragma pack(pop)
static_assert(sizeof(FormSetPolicyRow) == 32, "policy row");

// The formsets whose pages get tabs in the text-mode application, in order (null: every
// page); built once from the build-time order table's section for the current "BootFlow".
extern FormSetPolicyRow *FormSetOrderList;
extern UINTN FormSetOrderCount;

// Pages matching the top-level table become top-level pages (ParentPage 0); pages matching
// the hidden table are kept off the top level (PAGE_FLAG_NOT_TOP_LEVEL set,
// PAGE_FLAG_DYNAMIC_TOP cleared). Then the order list is built when it does not exist.
VOID ApplyFormSetPolicy(VOID);

// Builds FormSetOrderList from Table (Count rows): the section whose marker value equals
// BootFlow, else (BootFlow not 0) the section of marker value 0. Nothing when the table
// starts with an all-zero GUID. Exposed for the order table's tests.
VOID BuildFormSetOrderList(const FormSetPolicyRow *Table, UINTN Count, UINT32 BootFlow);

// On family 17h models 00h-0Fh (respectively 10h-1Fh) with package type 2, keep a copy of
// the cached variable of the board's processor-form GUID (nothing reads it yet).
VOID EnableFormOnAmdFamily17Model0x(VOID);
VOID EnableFormOnAmdFamily17Model1x(VOID);

VOID FormSetPolicyResetGlobals(VOID);

#endif  // BOOT_FORM_SET_POLICY_H
