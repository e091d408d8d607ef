// Operations on the item trees of engine forms that follow the engine as it changes: the
// list rows of a form page rebuilt when it opens, the rows pointed at new control records
// after a formset was parsed again, and the title path (breadcrumb) of a page.
#ifndef GUI_CORE_GUI_ITEM_LISTS_H
#define GUI_CORE_GUI_ITEM_LISTS_H

#include "efi/Uefi.h"
#include "gui/core/GuiItem.h"

struct SetupPage;

// How deep BuildPageTitlePath climbs the parent pages: a chain of parents this long (or a
// cycle of them) ends the climb.
#define GUI_TITLE_PATH_DEPTH 16

// A new pool path "A\B\C" of the titles of the page and its ancestors below the top level
// (GuiNavigation.TitleLevel counts the levels; the caller sets it to 0 first), or null for
// page 0, a page that does not exist or no memory. With the path-limit mode on, only the
// titles of the page and its nearest PathLimit - 1 ancestors follow the favourites form's.
CHAR16 *BuildPageTitlePath(UINT32 PageNumber);

// The row items of a form content (children after its form header) in order: the control
// a row shows (its data target).
SetupControl *GuiRowControl(const GuiItem *Row);

// Rebuilds the list rows of a form page when it is opened (ListRowsRebuiltFlag,
// Var9Or25Flag in GuiNavigation).
VOID RebuildDynamicPageItems(GuiItem *PageItem, SetupPage *Page);

// Points the form pages' items at the page and control records after a dynamic formset was
// parsed again: every tab page found for a live page, its content and its rows, in order.
VOID RelinkQuestionsToItems(VOID);

// Follows the form packages other drivers changed (run by the main loop after they were
// applied): after a parse the items are pointed at the new records; a tab page whose page
// went (or whose rows no longer match its page) is dropped, and the page the model asks for
// is shown (the start form when the page shown went and nothing is asked).
VOID GuiApplyDynamicPages(VOID);

// The state of that step (one record; GuiItemListsResetGlobals).
struct GuiItemListsStateRecord {
  UINTN SeenRebuiltCount;  // DynamicRebuiltPageCount when the items were last pointed
};
VOID GuiItemListsResetGlobals(VOID);

#endif  // GUI_CORE_GUI_ITEM_LISTS_H
