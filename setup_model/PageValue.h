// Page value save and restore.
//
// A driver's Callback may ask the browser to submit or discard only the current form. These
// write the cached values of one page's questions to their stores, or reload them from the
// stores, following REF questions and page links into the pages they lead to, each page
// once (VisitedPages, emptied after every action request).
#ifndef SETUP_MODEL_PAGE_VALUE_H
#define SETUP_MODEL_PAGE_VALUE_H

#include "efi/Uefi.h"
#include "setup_model/SetupData.h"

// Writes the page's question bytes over their variables' stored values and writes the merged
// values back. Variables flagged never-written are skipped, and so (by save and restore) are
// the platform language (1, cached as its position in the language table) and the raw boot,
// legacy and driver orders (7, 8, 23, cached with their disabled markers): only the exit
// actions write those. EFI_SUCCESS, or the error of the
// last control's lookup, read or write; EFI_OUT_OF_RESOURCES when a buffer cannot be had.
EFI_STATUS SavePageValues(UINT32 PageNumber);

// Copies the page's question bytes from their stores into CurrentValues; writes nothing.
EFI_STATUS RestorePageValues(UINT32 PageNumber);

// EFI_NOT_READY without a page table; the page lookup's error; EFI_NOT_FOUND when the page's
// HII handle is 0; EFI_INVALID_PARAMETER when Position is not below the control count.
EFI_STATUS GetPageControl(UINT32 PageNumber, UINT32 Position, SetupControl **Control);
EFI_STATUS GetPageControlCount(UINT32 PageNumber, UINT32 *Count);

BOOLEAN IsPageVisited(UINT32 PageNumber);
// Appends to VisitedPages (growing it by 50 entries; nothing recorded when that fails).
VOID MarkPageVisited(UINT32 PageNumber);
// Empties VisitedPages.
VOID ClearVisitedPages(VOID);

// Frees VisitedPages.
VOID PageValueResetGlobals(VOID);

#endif  // SETUP_MODEL_PAGE_VALUE_H
