// Form packages that change while setup runs.
//
// Drivers may add, remove or replace HII form packages while setup runs (usually from a
// question callback). The HII Database reports each change to PackageNotifyCallback, which
// only queues it. The main loop, when no driver callback runs, calls
// ApplyPackageNotifications: the queue is simplified, then applied oldest first. A new
// formset is parsed and added; a removed one has its pages marked removed and its control
// slots freed; a replaced one (a removal followed by an addition of the same handle) is
// parsed again into the slots of its old pages, so that the page numbers the GUI holds stay
// valid. The value caches grow for new variables, and "DynamicPageCount" follows the number
// of formsets that the setup data section does not describe.
#ifndef SETUP_MODEL_DYNAMIC_PACKAGE_H
#define SETUP_MODEL_DYNAMIC_PACKAGE_H

#include "efi/Uefi.h"
#include "efi/Protocol/HiiDatabase.h"
#include "setup_model/SetupData.h"

// One queued notification. For types NEW and ADD a copy of the handle's form package taken
// when the notification arrived (null when it could not be exported).
struct PackageNotifyNode {
  EFI_HII_HANDLE HiiHandle;
  UINTN NotifyType;  // EFI_HII_DATABASE_NOTIFY_NEW_PACK (1), _REMOVE_PACK (2), _ADD_PACK (8)
  UINT8 *FormPackage;
  UINT64 ExportSize;
  PackageNotifyNode *Older;
  PackageNotifyNode *Newer;
};

struct PackageNotifyQueue {
  UINTN Count;
  PackageNotifyNode *Oldest;
  PackageNotifyNode *Newest;
};

// The queue: created on the first notification; null before.
const PackageNotifyQueue *PackageNotifications(VOID);
// Set by every notification; the main loop polls it and ApplyPackageNotifications clears it.
BOOLEAN PackagesChanged(VOID);
// Clears the change flag when nothing is queued (TRUE); FALSE, flag kept, when nodes wait.
BOOLEAN ClearPackagesChangedWhenIdle(VOID);
// Unlinks and frees every queued node without applying it (the flag is left as it is).
VOID DropQueuedPackageNotifications(VOID);
// The handle whose removal was applied last and whose re-addition may reuse its pages
// (while DynamicParseMode, FormParse.h, is on); null when none is pending.
extern EFI_HII_HANDLE PendingRemovedHandle;

// What the GUI shows and asks for. DynamicShownPage is the page number the GUI shows (0:
// none); when that page is removed, its {handle, form id} is kept, and once the caches have
// grown the first page of that form again (or DynamicParentPage) is put into
// DynamicShowPageRequest for the GUI to show.
UINT32 DynamicShownPage(VOID);
VOID SetDynamicShownPage(UINT32 PageNumber);
UINT32 DynamicShowPageRequest(VOID);  // 0: nothing asked
// The request, cleared.
UINT32 TakeDynamicShowPageRequest(VOID);
// How many times a page's content has been rebuilt (the GUI builds those pages again).
UINTN DynamicRebuiltPageCount(VOID);

// The HII Database notify function (form packages; NEW, REMOVE and ADD). Queues a node as
// the newest and sets PackagesChanged. EFI_OUT_OF_RESOURCES when the node or the queue
// cannot be allocated; EFI_INVALID_PARAMETER for another notify type.
EFI_STATUS EFIAPI PackageNotifyCallback(UINT8 PackageType, const EFI_GUID *PackageGuid,
                                        const EFI_HII_PACKAGE_HEADER *Package, EFI_HII_HANDLE Handle,
                                        EFI_HII_DATABASE_NOTIFY_TYPE NotifyType);

// The consumer: when no driver callback runs, simplifies the queue and applies it oldest
// first, then ends dynamic mode and purges the removal marks. EFI_NOT_READY while a driver
// callback runs (nothing applied); otherwise EFI_SUCCESS (nodes that cannot be applied are
// dropped).
EFI_STATUS ApplyPackageNotifications(VOID);

// Simplifies the queue (see the .cpp). EFI_SUCCESS; EFI_NOT_FOUND without a queue.
EFI_STATUS CoalescePackageNotifications(VOID);
// Mode 0: drop Node. Mode 1: drop every node of Handle but Node (all when Node is null).
// Mode 3: drop every other node with Node's handle and type. EFI_NOT_FOUND when nothing was
// dropped; EFI_INVALID_PARAMETER without a queue or for another mode (or mode 0/3 without a
// node).
#define DROP_NOTIFY_NODE            0
#define DROP_NOTIFY_HANDLE          1
#define DROP_NOTIFY_SAME_TYPE       3
EFI_STATUS DropPackageNotifications(UINTN Mode, EFI_HII_HANDLE Handle, PackageNotifyNode *Node);
// Unlinks the node from the queue and frees it with its package copy.
VOID UnlinkPackageNotify(PackageNotifyNode *Node);

// Adds the formset of a package list that setup did not show: the package is exported when
// none is given (none exported: EFI_SUCCESS, nothing added), the handle and a FormSetList
// entry are added in front of the engine's own entry (which stays last), or, for a formset
// that comes back (same GUID, its old entry removed), its old entry and handle slot are
// taken back so that neither list grows with re-registrations; the formset is
// parsed into the current lists, the caches grow, and "DynamicPageCount" is counted up when
// the parse succeeded and written. The package is owned by the list afterwards.
EFI_STATUS AddDynamicFormSet(EFI_HII_HANDLE HiiHandle, UINT8 *FormPackage, UINT64 ExportSize);
// Marks every page of the handle removed (HiiHandle 0xFFFF), frees its control slots,
// closes their refresh events, counts "DynamicPageCount" down and frees the entry's package
// (the entry stays, vacant, with its formset's GUID, for the formset's return).
EFI_STATUS RemoveDynamicFormSet(EFI_HII_HANDLE HiiHandle);
// Ends dynamic mode (growing the caches for the pending handle) and turns the removal marks
// into handle 0. EFI_UNSUPPORTED when no lists exist.
EFI_STATUS PurgeRemovedPages(VOID);

// Parses one formset into the current lists (split, parse, join). The status of
// ParseFormSet, or of a failing split or join.
EFI_STATUS ParseDynamicFormSet(FormSetEntry *Entry);
// Turns the current page, page-class and variable lists back into the parser's work lists.
EFI_STATUS SplitSetupLists(VOID);

// Called by AppendPage in dynamic mode for a new page of Length bytes: EFI_SUCCESS when the
// page was placed into the slot of a removed page of the same formset and form id (it is
// not appended), EFI_NOT_FOUND when it matches no removed page, EFI_UNSUPPORTED when it
// matches one with another control count (both: append it).
EFI_STATUS RelinkDynamicPage(SetupPage *Page, UINT32 Length);
EFI_STATUS ReassignPageNumber(SetupPage *Removed, SetupPage *Page, UINT32 Length);
EFI_STATUS FixPageReferences(SetupPage *Page);

// Grows the caches to the variable count and loads the new variables (from index
// PreviousCount on) and the defaults of the handle's pages.
EFI_STATUS GrowVariableCaches(EFI_HII_HANDLE HiiHandle, UINT32 PreviousCount);
// Writes the page's control defaults into the defaults caches; for variables from index
// PreviousCount + 1 on also into CurrentValues.
EFI_STATUS LoadPageControlDefaults(SetupPage *Page, UINT32 PreviousCount);

// Frees the queue and returns the state above to its load-time values. ResetDriverGlobals
// calls it before the builder's teardown.
VOID DynamicPackageResetGlobals(VOID);

#endif  // SETUP_MODEL_DYNAMIC_PACKAGE_H
