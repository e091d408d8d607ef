// Style tables and property lists. A page's look is data: a table of GuiStyleRow rows gives,
// per item id, the values of widget properties. ApplyStyleTable turns each item's group of
// rows into the item's GuiProperty list, scaling geometry from the 1024 x 768 design screen
// by GuiScaleX and GuiScaleY and copying every other value with the fixed size of its id;
// ids of no size class are dropped.
#ifndef GUI_CORE_GUI_STYLE_H
#define GUI_CORE_GUI_STYLE_H

#include "efi/Uefi.h"

struct GuiItem;

// Screen width / 1024 and screen height / 768, written at launch (1.0 until then).
extern float GuiScaleX;
extern float GuiScaleY;
// Sets both factors from a screen size (nothing for a size of 0 or less).
VOID GuiSetStyleScale(INT32 ScreenWidth, INT32 ScreenHeight);

// A node of a property list: the value bytes follow the header. The nodes built from one
// group of style rows share one pool block (the first of them starts it); a node appended
// later is a block of its own.
struct GuiProperty {
  UINT32 Id;
  UINT16 Length;
  UINT8 StartsBlock;  // 1: the node starts a pool block (which runs up to the next such node)
  UINT8 Reserved;
  GuiProperty *Next;
  UINT8 Value[];
};
static_assert(sizeof(GuiProperty) == 16, "property node header");

// One row of a style table. The rows of one item follow each other and end with a row whose
// property id is 0; a row whose item id is 0 ends the table.
struct GuiStyleRow {
  UINT32 ItemId;
  UINT32 PropertyId;
  union {
    UINT32 Number;
    UINT8 Byte;
    UINT16 Word;
    const VOID *Pointer;
    EFI_GUID Guid;
    UINT8 Bytes[16];
  } Value;
};
static_assert(sizeof(GuiStyleRow) == 24, "style row");

// How BuildGuiPropertyList carries an id.
enum GuiPropertyClass : UINT8 {
  GuiPropertyDropped = 0,
  GuiPropertyScaledXSigned,
  GuiPropertyScaledYSigned,
  GuiPropertyScaledXUnsigned,
  GuiPropertyScaledYUnsigned,
  GuiPropertyCopy4,
  GuiPropertyCopy1,
  GuiPropertyCopy2,
  GuiPropertyCopy8,
  GuiPropertyCopy16,
};
GuiPropertyClass GuiPropertyClassOf(UINT32 Id);
// The value size of the class (4 for scaled ids, 0 for dropped ones).
UINT16 GuiPropertyClassSize(GuiPropertyClass Class);

// For the item and every descendant: dirty level 4 and, when the table holds a group for
// the item's id, a property list built from that group. A null table only raises levels.
VOID ApplyStyleTable(GuiItem *Item, const GuiStyleRow *Table);
// Replaces *List with a list built from the rows starting at Row, up to the row with
// property id 0 (or, for a table whose last group lacks it, the table's end row with item
// id 0). A null Row leaves the list empty.
VOID BuildGuiPropertyList(GuiProperty **List, const GuiStyleRow *Row);
// Appends a node with a copy of Length bytes of Value; EFI_OUT_OF_RESOURCES.
EFI_STATUS AddGuiProperty(GuiProperty **List, UINT32 Id, UINT16 Length, const VOID *Value);
// Frees every node and clears the list.
VOID FreeGuiPropertyList(GuiProperty **List);

#endif  // GUI_CORE_GUI_STYLE_H
