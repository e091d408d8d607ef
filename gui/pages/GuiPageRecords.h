// Page records: every page that is not generated from the engine's forms is a static table
// of GuiPageRecord rows and a style table. BuildPageItems turns a table into a GuiItem tree:
// one item, one GuiItemData (source 0x1001) and one own record per row, linked by the rows'
// parent ids in table order, then styled. FreePageItems frees such a tree again.
#ifndef GUI_PAGES_GUI_PAGE_RECORDS_H
#define GUI_PAGES_GUI_PAGE_RECORDS_H

#include "efi/Uefi.h"
#include "gui/core/GuiItem.h"
#include "gui/core/GuiStyle.h"

// The handler of a row: called with the item's data; the result is not read.
typedef EFI_STATUS (*GuiItemHandler)(GuiItemData *Data);
// The list callback of a list row: Selection -1 fill, -2 leave, n >= 0 activate entry n.
typedef EFI_STATUS (*GuiListCallback)(GuiItemData *Data, INT32 *Selection, UINT32 Role, UINT32 Event);
// The event callback of the long own record (detail: the event's record, or null).
typedef EFI_STATUS (*GuiItemEventCallback)(GuiItemData *Data, VOID *Detail);

#pragma pack(push, 1)
// One static row of a page table.
struct GuiPageRecord {
  UINT64 Handler;         // GuiItemHandler of the row, or 0
  UINT32 TextId;          // string of the system's own package (0 = none)
  UINT32 ValueType;       // GuiValueType; 202 for a list whose value is an order; 0 = none
  UINT32 WidgetKind;      // GuiWidgetKind
  UINT32 ParentLocalId;   // 0 for the root row
  UINT32 LocalId;         // the row's id in the page; selects its role
  UINT32 ItemId;          // the created item's id (keys the style rows)
};
#pragma pack(pop)
static_assert(sizeof(GuiPageRecord) == 32, "page record row");

// A row's handler as the table stores it.
#define GUI_PAGE_HANDLER(Function) (static_cast<UINT64>(reinterpret_cast<UINTN>(Function)))

// The own record of a page row (one form for every page; short-form pages leave
// ListCallback and EventCallback null).
struct GuiOwnItem {
  UINT16 TextId;   // 0xFFFF = no text
  UINT32 Argument; // page-specific (exit code, device index)
  GuiItemHandler ActivateCallback;
  GuiListCallback ListCallback;
  GuiItemEventCallback EventCallback;
};

#define GUI_OWN_NO_TEXT 0xFFFF

// The target of a list row's data instead of an own record.
struct GuiListSource {
  CHAR16 **Names;  // filled by the list callback
  UINT16 Count;
  UINT16 Selected;
  GuiListCallback ListCallback;
};

// Roles of page rows (GuiItemData role, source 0x1001).
enum GuiItemRole : UINT32 {
  GuiRoleNone = 0,
  GuiRoleLabel = 0x10013,
  GuiRoleButton = 0x10015,
  GuiRoleList = 0x1001E,
  GuiRoleEditText = 0x1001F,
  GuiRoleYear = 0x10020,
  GuiRoleSecond = 0x10025,
  GuiRoleListLeavable = 0x10029,
  GuiRoleActivate = 0x10030,
  GuiRoleStartGrid = 0x10031,
  GuiRoleStartButtonFirst = 0x10032,
  GuiRoleStartButtonLast = 0x10036,
  GuiRoleStartRoot = 0x10037,
  GuiRoleBootRoot = 0x10050,
  GuiRoleBootConfirm = 0x10051,
  GuiRoleBootList = 0x10052,
  GuiRoleBootOrderGrid = 0x10053,
  GuiRoleBootOrderRow = 0x10054,
  GuiRoleBbsConfirm = 0x10070,
  GuiRoleBbsRoot = 0x10071,
  GuiRoleBbsList = 0x10072,
  GuiRoleBbsRow = 0x10073,
  GuiRoleDialogRoot = 0x10100,
  GuiRoleProgressRoot = 0x10120,
  GuiRoleProgressBar = 0x10121,
  GuiRolePasswordRoot = 0x10140,
  GuiRolePasswordField = 0x10141,
  GuiRoleFileSystemRoot = 0x10160,
  GuiRoleProfileRoot = 0x41007,
  GuiRoleCaptureRoot = 0x41008,
};

// Which callback field of the own record takes a row's handler.
enum GuiOwnForm : UINT8 {
  GuiOwnShort = 0,  // Handler -> ActivateCallback
  GuiOwnLong = 1,   // Handler -> EventCallback
};

// A page's role map: the role of each LocalId (rows of a LocalId not listed get role 0).
struct GuiRoleMapRow {
  UINT32 LocalId;
  UINT32 Role;
};

// How a page is built from its table.
struct GuiPageDesc {
  const GuiPageRecord *Rows;
  UINTN RowCount;
  const GuiRoleMapRow *Roles;
  UINTN RoleCount;
  const GuiStyleRow *Style;     // or null
  GuiOwnForm Form;
  GuiListCallback ListCallback; // the page's list callback (list roles), or null
};

// The role the page gives a LocalId (0 when its map has none).
UINT32 GuiPageRoleOf(const GuiPageDesc *Desc, UINT32 LocalId);

// Builds the page's item tree. *Items receives the item array (RowCount items; the root is
// element 0), which the caller frees after FreePageItems. EFI_INVALID_PARAMETER for a table
// without rows or whose first row is not a root (ParentLocalId 0); EFI_OUT_OF_RESOURCES (all
// that was allocated is freed again). A row whose parent LocalId names no row is left out.
EFI_STATUS BuildPageItems(const GuiPageDesc *Desc, GuiItem **Items);

// Frees a tree built from page records: children first; each item's property list, its data
// and its own record or list source (names included); clears the widget pointers. The items
// themselves belong to the item array.
VOID FreePageItems(GuiItem *Root);

// Removes every row whose LocalId is listed: later rows move up and *RowCount becomes the
// number left. EFI_INVALID_PARAMETER for no rows, a zero count or no ids (unchanged then).
EFI_STATUS RemovePageRecordsById(GuiPageRecord *Rows, UINTN *RowCount, const UINT32 *LocalIds, UINTN IdCount);

#endif  // GUI_PAGES_GUI_PAGE_RECORDS_H
