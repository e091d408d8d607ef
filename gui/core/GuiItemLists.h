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
// (the navigation record's TitleLevel counts the levels; the caller sets it to 0 first), or
// null for page 0, a page that does not exist or no memory. With the path-limit mode on,
// only the titles of the page and its nearest PathLimit - 1 ancestors follow the favourites
// form's.
CHAR16 *BuildPageTitlePath(UINT32 PageNumber);

// The row items of a form content (children after its form header) in order: the control
// a row shows (its data target).
SetupControl *GuiRowControl(const GuiItem *Row);

// Rebuilds the list rows of a form page when it is opened (ListRowsRebuiltFlag and
// Var9Or25Flag of the navigation record): the rows of each special list control's last
// expansion (or the control's own row) are freed and replaced by a new expansion in their
// place; the page item is then marked for its widgets to be made again.
VOID RebuildDynamicPageItems(GuiItem *PageItem, SetupPage *Page);

// The most entries one list control is expanded into.
#define GUI_LIST_ENTRY_LIMIT 64

struct SpecialControlInfo;

// TRUE for a special list control: its condition compares with 0xFFFF.
BOOLEAN IsSpecialListControl(const SetupControl *Control);

// Expands one special list control into one entry per element of its list: each entry a
// private copy of the control whose condition compares with the entry's index, a one-of
// entry prompted "<prompt> <n>" (its prompt used as a format with the entry number, "%d"
// only) with the list's options, named by BuildBootDeviceItems. With Make a row per entry
// is appended to Content (the pages' row builder); otherwise the rows from *Cursor on are
// pointed at the entries and *Cursor advances (the expansion stops when the rows run out).
// Returns the number of entries. The strings of an entry keep their ids across openings.
UINT32 ExpandListControlItems(GuiItem *Content, GuiItem **Cursor, SetupControl *Control,
                              const SpecialControlInfo *Info, BOOLEAN Make);

// Names a list entry (a REF copy made by ExpandListControlItems) after its element by the
// record's kind: the boot device (1), the legacy group's title (7), the drive (8); other
// kinds keep the form's prompt. Renew marks the row's texts for refresh.
VOID BuildBootDeviceItems(GuiItem *Row, SetupControl *Control, BOOLEAN Renew);

// TRUE when the control is an entry copy ExpandListControlItems made (owned by this unit).
BOOLEAN IsListEntryCopy(const SetupControl *Control);
// Frees a row of list entries: its widgets, its children with their item data, the entry
// copy it shows, its data and the row (the row must be unlinked already).
VOID FreeListRow(GuiItem *Row);

// Points the form pages' items at the page and control records after a dynamic formset was
// parsed again: every tab page found for a live page, its content and its rows, in order.
VOID RelinkQuestionsToItems(VOID);

// Follows the form packages other drivers changed (run by the main loop after they were
// applied): after a parse the items are pointed at the new records; a tab page whose page
// went (or whose rows no longer match its page) is dropped, and the page the model asks for
// is shown (the start form when the page shown went and nothing is asked).
VOID GuiApplyDynamicPages(VOID);

// An entry copy of a list control and the condition and operation bytes it owns.
struct GuiListEntryCopy {
  SetupControl *Control;
  UINT8 *Ifr;
};
// A string an entry keeps across openings: {handle, list control, entry, which text}.
struct GuiListString {
  EFI_HII_HANDLE Handle;
  UINT16 SequenceKey;
  UINT16 QuestionId;
  UINT16 Entry;
  UINT16 Slot;  // 0 prompt, 1 name, 2 help
  EFI_STRING_ID Id;
};

// The state of the list rows and of the dynamic pages step (one record;
// GuiItemListsResetGlobals frees the copies and the string table).
struct GuiItemListsStateRecord {
  UINTN SeenRebuiltCount;  // DynamicRebuiltPageCount when the items were last pointed
  GuiListEntryCopy *Copies;
  UINTN CopyCount;
  UINTN CopyCapacity;
  GuiListString *Strings;
  UINTN StringCount;
  UINTN StringCapacity;
};
VOID GuiItemListsResetGlobals(VOID);

#endif  // GUI_CORE_GUI_ITEM_LISTS_H
