// The item tree of the graphical setup: every page is a tree of GuiItem nodes before any
// widget exists. An item names the widget kind that shows it, the form of its value and the
// style rows that apply; its GuiItemData says where the content comes from (an engine
// control, an own item of a page, a message template). The widgets of a tree are made and
// kept in step by gui/core/GuiItemWidgets.h; the style rows become property lists in
// gui/core/GuiStyle.h.
//
// Items and item data are zero-filled pool records (PoolAllocZeroed). An item owns its
// property list; an item's data is owned by the page that built the tree (FreeGuiItemTree
// frees the data of form page roots only), and the data owns its last text.
#ifndef GUI_CORE_GUI_ITEM_H
#define GUI_CORE_GUI_ITEM_H

#include "efi/Uefi.h"

struct SetupControl;
struct GuiProperty;
class CGuiObject;

// GuiWidgetKind: the widget the factory makes for an item.
enum : UINT32 {
  GuiKindTextLabel = 1001,
  GuiKindPushButton = 1002,
  GuiKindToggleSwitch = 1003,
  GuiKindOptionListPopup = 1004,
  GuiKindPicture = 1005,
  GuiKindEditBox = 1006,
  GuiKindBareView = 1007,  // no widget: a screen-sized view whose children are placed in it
  GuiKindDropDown = 1008,
  GuiKindSlider = 1009,
  GuiKindDatePicker = 1010,
  GuiKindTimePicker = 1011,
  GuiKindProgressBar = 1012,
  GuiKindStandaloneOptionItem = 1013,
  GuiKindNone = 1014,  // no widget
  GuiKindClockDisplay = 1015,
  GuiKindCurveChart = 1016,
  GuiKindTitledPicture = 1017,
  GuiKindSeparator = 1018,
  GuiKindRotatingImage = 1019,
  GuiKindFadingImageButton = 1020,
  GuiKindImageButton = 1021,
  GuiKindValueButton = 1022,
  GuiKindPageContainer = 2001,
  GuiKindVerticalList = 2002,
  GuiKindHorizontalList = 2003,
  GuiKindPlacementPanel = 2004,
  GuiKindSlidingStrip = 2005,
  GuiKindFlowPanel = 2006,
  GuiKindGridPanel = 2007,
  GuiKindTreeNode = 2008,
  GuiKindFanCurveEditor = 2009,
  GuiKindSlidingPage = 2010,
  GuiKindSetupPageContainer = 2011,
};

// GuiValueType: the form of the value block an item gives its widget.
enum : UINT32 {
  GuiValueU8 = 101,
  GuiValueU16 = 102,
  GuiValueU32 = 103,
  GuiValueU64 = 104,
  GuiValueText = 105,
  GuiValueText2 = 106,
  GuiValueBool = 107,
  GuiValueDate = 108,  // EFI_TIME; year, month and day shown
  GuiValueTime = 109,  // EFI_TIME; hour, minute and second shown
  GuiValueS8 = 110,
  GuiValueS16 = 111,
  GuiValueS32 = 112,
  GuiValueS64 = 113,
  GuiValueKeyText = 114,  // a password, edited key by key
  GuiValueText4 = 115,    // formatted only
  GuiValueTimeHM = 116,   // EFI_TIME; hour and minute shown
  GuiValueReadout = 117,  // a live readout's text
};

// GuiDataKind: the form of the item data an item gives its widget.
enum : UINT32 {
  GuiDataText = 201,         // text limits {201, 16-bit minimum, 16-bit maximum}
  GuiDataOptionTable = 202,  // GuiOptionTable
  GuiDataOptionEntry = 203,
  GuiDataSigned8 = 204,      // 204-207 signed numbers of 1, 2, 4, 8 bytes
  GuiDataSigned16 = 205,
  GuiDataSigned32 = 206,
  GuiDataSigned64 = 207,
  GuiDataUnsigned8 = 208,    // 208-211 unsigned numbers of 1, 2, 4, 8 bytes
  GuiDataUnsigned16 = 209,
  GuiDataUnsigned32 = 210,
  GuiDataUnsigned64 = 211,
};

// Display bases of numbers (the question's display flags).
enum : UINT8 {
  GuiBaseSigned = 0,
  GuiBaseUnsigned = 16,
  GuiBaseHex = 32,
};

// GuiItemData sources.
enum : UINT32 {
  GuiSourceEngine = 0x1000,    // target: the SetupControl
  GuiSourceOwn = 0x1001,       // target: the page's own record
  GuiSourceTemplate = 0x1002,  // target: the MessageTemplate
};

// Roles of engine items.
enum : UINT32 {
  GuiRolePrompt = 0x10000,
  GuiRoleHelp = 0x10001,
  GuiRoleValue = 0x10002,
  GuiRoleReadout = 0x10005,
  GuiRoleFormRoot = 0x10010,
  GuiRoleFormContent = 0x10011,
  GuiRoleControlRow = 0x10012,
  GuiRoleAdvancedContent = 0x10014,
  GuiRolePagePrompt = 0x40001,
  GuiRoleOwnControlText = 0x41001,  // own item whose record holds a control at its second position
};

// Item ids given to engine rows.
enum : UINT32 {
  GuiIdRow = 0x10000,
  GuiIdPrompt = 0x10001,
  GuiIdRefPrompt = 0x10002,
  GuiIdHelp = 0x10003,
  GuiIdCheckboxValue = 0x10004,
  GuiIdSubtitlePrompt = 0x10005,
  GuiIdTextPrompt = 0x10006,
  GuiIdTextValue = 0x10007,
  GuiIdCheckboxPrompt = 0x10009,
  GuiIdOneOfValue = 0x1000A,
  GuiIdOneOfPrompt = 0x1000B,
  GuiIdPasswordValue = 0x1000C,
  GuiIdDateValue = 0x1000F,
  GuiIdTimeValue = 0x10010,
  GuiIdEditValue = 0x10012,
};

// One option of a ONE_OF control: its text id and value.
struct GuiOptionVectorEntry {
  UINT16 TextId;
  UINT64 Value;
};

// The options of a ONE_OF item (BuildOptionVector), with the formset's HII handle.
struct GuiOptionVector {
  UINT16 Count;
  GuiOptionVectorEntry *Entries;
  EFI_HII_HANDLE Handle;
};

// A row callback of a control row (set by the page that builds form content): the row's
// data; Detail null when the focus entered the row, else the focus left it.
struct GuiItemData;
typedef VOID (*GuiRowCallback)(GuiItemData *RowData, VOID *Detail);

struct GuiItemData {
  UINT32 Source;  // GuiSource...
  UINT32 Role;
  GuiOptionVector *Options;
  VOID *Target;   // by source: SetupControl, own record, MessageTemplate
  UINT8 State;    // last GuiWidgetState computed
  VOID *Text;     // last text or value given to the widget (pool; owned)
  UINT32 TextLength;  // bytes, including the NUL of a text
  UINT8 RefreshCountdown;  // ticks until the value is re-read; 0 = no refresh
  UINT8 RefreshPeriod;     // reload value; 0 = derived from the control
  GuiRowCallback RowCallback;
  UINT16 PageNumber;  // an engine page's items
  UINT16 FormId;
  UINT64 RememberedControlKey;  // a tab page item's remembered focus
  UINT64 RememberedSecondKey;
};

// Marks an item without data.
#define GUI_ITEM_NO_DATA (reinterpret_cast<GuiItemData *>(~static_cast<UINTN>(0)))

struct GuiItem {
  GuiItemData *Data;  // or GUI_ITEM_NO_DATA
  UINT32 ValueType;   // GuiValueType of the widget's value; 0 = none
  UINT32 DataKind;    // GuiDataKind of the widget's item data; 0 = none
  UINT32 WidgetKind;  // GuiWidgetKind
  VOID *Widget;  // the CGuiObject the factory made, for kind 1007 the bare CView; null until made
                 // (read it through GuiItemWidget and GuiItemView)
  GuiProperty *Properties;  // owned; built from the style table
  UINT8 DirtyLevel;   // GuiDirtyLevel
  UINT8 Interactive;  // the widget reports its events to the item event callback
  UINT32 ItemId;
  UINT32 LocalId;
  GuiItem *Parent;
  GuiItem *FirstChild;
  GuiItem *NextSibling;
  GuiItem *PrevSibling;
};

// The item's data, or null for an item without data.
inline GuiItemData *GuiItemDataOf(const GuiItem *Item) {
  return (Item == nullptr || Item->Data == GUI_ITEM_NO_DATA) ? nullptr : Item->Data;
}

// Item data given to widgets: an option table (GuiDataOptionTable) and its entries.
struct GuiOptionEntry {
  UINT32 Kind;  // 203
  UINT8 Zero;
  UINT32 ValueType;  // 105
  CHAR16 *Text;      // pool; null for an option without text
};
struct GuiOptionTable {
  UINT32 Kind;  // 202
  UINT8 Count;
  GuiOptionEntry *Entries;  // pool, Count entries
  CHAR16 *Title;            // pool or null
};
static_assert(sizeof(GuiOptionEntry) == 24, "option entry");
static_assert(sizeof(GuiOptionTable) == 24, "option table");

// Text limits (GuiDataText).
struct GuiTextLimits {
  UINT32 Kind;  // 201
  UINT16 Minimum;
  UINT16 Maximum;
};
static_assert(sizeof(GuiTextLimits) == 8, "text limits");

// --- Tree operations

// A new zero-filled item (null when the pool is exhausted).
GuiItem *NewGuiItem(VOID);
// A new zero-filled item data record with the source, role and target.
GuiItemData *NewGuiItemData(UINT32 Source, UINT32 Role, VOID *Target);
// Links the child last among the parent's children; returns the previous last child.
GuiItem *AppendGuiItem(GuiItem *Parent, GuiItem *Child);
// Unlinks the child from the parent's children (nothing for a child not among them); the
// child's own links are left as they are.
VOID RemoveGuiItem(GuiItem *Parent, GuiItem *Child);
// Depth-first, pre-order search below the node (the node itself is not tested).
GuiItem *FindGuiItemById(GuiItem *Node, UINT32 ItemId);
// The node itself when its data is Data, else a depth-first search of its children.
GuiItem *FindGuiItemByData(const GuiItemData *Data, GuiItem *Node);
// Frees the subtree: children first, then the item's data when its role is a form page
// root (with the data's text and options), the property list, the item. The widgets must
// have been released first (ReleaseGuiItemWidgets).
VOID FreeGuiItemTree(GuiItem *Item);
// The item itself when it is form content (role 0x10011); else the first form-content item
// below it whose widget view is visible or that has no widget yet.
GuiItem *FindFormContentItem(GuiItem *Item);

// --- Engine pages

struct SetupPage;

// The key of FindPageByFormIdAndGuid.
struct GuiPageKey {
  UINT16 FormId;
  EFI_GUID FormSetGuid;
};

// The first engine page with a handle and that form id whose page class is the top-level
// tab formset {7B59104A-C00D-4158-87FF-F04D6396A915}; null when none.
SetupPage *FindPageByFormId(UINT16 FormId);
// The first page with the key's form id whose formset has the key's GUID (a page without
// page-class record matches any GUID); null when none.
SetupPage *FindPageByFormIdAndGuid(const GuiPageKey *Key);

// --- Engine control rows

// Fills the option vector of a ONE_OF item's data from its control (replacing an old one).
EFI_STATUS BuildOptionVector(GuiItemData *Data);
VOID FreeOptionVector(GuiOptionVector **Vector);
// Value type, data kind, widget kind, item id and interactive flag of a value item by the
// control's type; other types leave the item unchanged.
VOID SetValueItemKind(GuiItem *Item, SetupControl *Control);
// Appends one row (placement panel) for the control to Parent, with its prompt and, unless
// the control is a REF or a SUBTITLE, its value; returns the help item, which is not
// appended (the prompt for a SUBTITLE; null when the pool is exhausted).
GuiItem *BuildControlRowItems(GuiItem *Parent, SetupControl *Control);
// Appends one row (BuildControlRowItems) per shown control of the engine page (checks,
// rules and lock markers are left out), in form order,
// to Content (a form-content item, role 0x10011); the help items are not kept. Returns the
// number of rows appended (0 for a page that does not exist).
UINT32 AppendPageControlRows(GuiItem *Content, UINT32 PageNumber);
// Frees an item that is not linked into a tree, with its data (text and options).
VOID FreeDetachedGuiItem(GuiItem *Item);
// The widget state of an item's data (GuiStateNormal when there is no control behind it).
VOID GetGuiItemState(UINT8 *State, const GuiItemData *Data);
// A new pool text or value block for the item data and its size in bytes. EFI_NOT_FOUND
// when the item gives no text; EFI_OUT_OF_RESOURCES.
EFI_STATUS GetGuiItemText(GuiItemData *Data, VOID **Text, UINT32 *Length);
// The item data the widget receives (by the item's data kind), or null; returns its size.
UINT16 BuildGuiItemOptions(GuiItem *Item, VOID **Out);

// --- Registration points of the setup pages (gui/pages sets them at start; null: none)

// Texts of own items (source 0x1001) whose roles read the pages' own state (edit buffers,
// date and time, button orders, progress, tab titles, readouts...): EFI_UNSUPPORTED when
// the role is not the page's, so that the common own-item roles apply.
typedef EFI_STATUS (*GuiOwnItemTextFunction)(GuiItemData *Data, VOID **Text, UINT32 *Length);
VOID GuiSetOwnItemTextFunction(GuiOwnItemTextFunction Function);
// Item data of own items whose lists live in the pages (the same convention).
typedef EFI_STATUS (*GuiOwnItemOptionsFunction)(GuiItem *Item, VOID **Out, UINT16 *Size);
VOID GuiSetOwnItemOptionsFunction(GuiOwnItemOptionsFunction Function);
// Returns the registration points above to none.
VOID GuiItemRegistryReset(VOID);

#endif  // GUI_CORE_GUI_ITEM_H
