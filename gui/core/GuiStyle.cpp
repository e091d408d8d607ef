#include "gui/core/GuiStyle.h"

#include "gui/core/GuiItem.h"
#include "gui/core/GuiItemWidgets.h"
#include "setup_model/HelperLib.h"

float GuiScaleX = 1.0f;
float GuiScaleY = 1.0f;

VOID GuiSetStyleScale(INT32 ScreenWidth, INT32 ScreenHeight) {
  if (ScreenWidth <= 0 || ScreenHeight <= 0) {
    return;
  }
  GuiScaleX = static_cast<float>(ScreenWidth) / 1024.0f;
  GuiScaleY = static_cast<float>(ScreenHeight) / 768.0f;
}

// The size classes, one row per id range.
struct GuiPropertyClassRow {
  UINT32 FirstId;
  UINT32 LastId;
  GuiPropertyClass Class;
};

static const GuiPropertyClassRow ClassRows[] = {
    // FirstId  LastId  Class
    {301,       301,    GuiPropertyScaledXSigned},
    {302,       302,    GuiPropertyScaledYSigned},
    {303,       303,    GuiPropertyScaledXUnsigned},
    {304,       304,    GuiPropertyScaledYUnsigned},
    {305,       306,    GuiPropertyCopy4},
    {309,       309,    GuiPropertyCopy16},
    {310,       310,    GuiPropertyScaledYUnsigned},
    {312,       312,    GuiPropertyCopy1},
    {313,       313,    GuiPropertyCopy16},
    {314,       317,    GuiPropertyCopy4},
    {322,       322,    GuiPropertyScaledXSigned},
    {323,       323,    GuiPropertyScaledYSigned},
    {324,       324,    GuiPropertyCopy16},
    {326,       327,    GuiPropertyCopy16},
    {328,       332,    GuiPropertyCopy1},
    {333,       334,    GuiPropertyScaledXSigned},
    {335,       335,    GuiPropertyCopy1},
    {336,       347,    GuiPropertyCopy4},
    {348,       349,    GuiPropertyCopy1},
    {350,       351,    GuiPropertyScaledXUnsigned},
    {352,       355,    GuiPropertyCopy1},
    {356,       361,    GuiPropertyCopy8},
    {362,       365,    GuiPropertyScaledXUnsigned},
    {366,       366,    GuiPropertyCopy1},
    {367,       368,    GuiPropertyCopy16},
    {370,       371,    GuiPropertyCopy16},
    {372,       373,    GuiPropertyCopy2},
    {375,       376,    GuiPropertyCopy2},
    {377,       379,    GuiPropertyCopy16},
    {381,       381,    GuiPropertyCopy16},
    {382,       386,    GuiPropertyCopy2},
    {387,       387,    GuiPropertyCopy8},
    {388,       388,    GuiPropertyCopy1},
    {389,       389,    GuiPropertyCopy4},
    {390,       395,    GuiPropertyCopy1},
    {397,       397,    GuiPropertyCopy4},
    {398,       401,    GuiPropertyCopy1},
    {402,       404,    GuiPropertyScaledXUnsigned},
    {405,       406,    GuiPropertyCopy1},
    {407,       407,    GuiPropertyCopy4},
    {408,       409,    GuiPropertyCopy1},
    {501,       510,    GuiPropertyCopy16},
    {512,       512,    GuiPropertyScaledYUnsigned},
    {513,       513,    GuiPropertyScaledXUnsigned},
    {514,       516,    GuiPropertyCopy16},
    {517,       518,    GuiPropertyCopy4},
    {519,       526,    GuiPropertyCopy16},
    {527,       527,    GuiPropertyScaledXUnsigned},
    {528,       528,    GuiPropertyScaledYUnsigned},
    {529,       536,    GuiPropertyCopy16},
    {537,       537,    GuiPropertyScaledXUnsigned},
    {538,       538,    GuiPropertyScaledYUnsigned},
    {539,       548,    GuiPropertyCopy16},
    {549,       558,    GuiPropertyCopy2},
    {559,       561,    GuiPropertyCopy16},
    {562,       564,    GuiPropertyCopy2},
    {565,       571,    GuiPropertyCopy16},
    {573,       581,    GuiPropertyCopy16},
    {582,       597,    GuiPropertyCopy2},
    {599,       605,    GuiPropertyCopy2},
    {1000,      1024,   GuiPropertyCopy4},
};

GuiPropertyClass GuiPropertyClassOf(UINT32 Id) {
  for (const GuiPropertyClassRow &Row : ClassRows) {
    if (Id >= Row.FirstId && Id <= Row.LastId) {
      return Row.Class;
    }
  }
  return GuiPropertyDropped;
}

UINT16 GuiPropertyClassSize(GuiPropertyClass Class) {
  switch (Class) {
    case GuiPropertyScaledXSigned:
    case GuiPropertyScaledYSigned:
    case GuiPropertyScaledXUnsigned:
    case GuiPropertyScaledYUnsigned:
    case GuiPropertyCopy4: return 4;
    case GuiPropertyCopy1: return 1;
    case GuiPropertyCopy2: return 2;
    case GuiPropertyCopy8: return 8;
    case GuiPropertyCopy16: return 16;
    default: return 0;
  }
}

EFI_STATUS AddGuiProperty(GuiProperty **List, UINT32 Id, UINT16 Length, const VOID *Value) {
  if (List == nullptr || (Value == nullptr && Length != 0)) {
    return EFI_INVALID_PARAMETER;
  }
  GuiProperty *Node = static_cast<GuiProperty *>(PoolAllocZeroed(sizeof(GuiProperty) + Length));
  if (Node == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  Node->Id = Id;
  Node->Length = Length;
  Node->StartsBlock = 1;
  if (Length != 0) {
    CopyBytes(Node->Value, Value, Length);
  }
  GuiProperty **Tail = List;
  while (*Tail != nullptr) {
    Tail = &(*Tail)->Next;
  }
  *Tail = Node;
  return EFI_SUCCESS;
}

VOID FreeGuiPropertyList(GuiProperty **List) {
  if (List == nullptr) {
    return;
  }
  GuiProperty *Node = *List;
  while (Node != nullptr) {
    // The nodes that share the block are passed before it goes.
    GuiProperty *Next = Node->Next;
    while (Next != nullptr && !Next->StartsBlock) {
      Next = Next->Next;
    }
    VOID *Memory = Node;
    FreeAndNull(&Memory);
    Node = Next;
  }
  *List = nullptr;
}

// A scaled value: the row's number (signed or unsigned) times the factor, truncated toward 0.
static UINT32 ScaleValue(UINT32 Number, BOOLEAN IsSigned, float Factor) {
  float Value = IsSigned ? static_cast<float>(static_cast<INT32>(Number)) * Factor : static_cast<float>(Number) * Factor;
  // Out of the 32-bit range the result saturates instead of being undefined.
  if (IsSigned) {
    if (Value >= 2147483647.0f) return 0x7FFFFFFF;
    if (Value <= -2147483648.0f) return 0x80000000U;
    return static_cast<UINT32>(static_cast<INT32>(Value));
  }
  if (Value >= 4294967295.0f) return 0xFFFFFFFFU;
  if (Value <= 0.0f) return 0;
  return static_cast<UINT32>(Value);
}

// The bytes a node of a shared block takes: its header and value, rounded up so that the
// next node's header stays aligned.
static UINTN PropertyNodeBytes(UINT16 Size) {
  const UINTN Align = sizeof(VOID *);
  return (sizeof(GuiProperty) + Size + Align - 1) & ~(Align - 1);
}

VOID BuildGuiPropertyList(GuiProperty **List, const GuiStyleRow *Row) {
  FreeGuiPropertyList(List);
  if (Row == nullptr) {
    return;
  }
  // A group ends at its row with property id 0; a group that lacks it runs on into the next
  // item's rows but stops at the table's end row (item id 0).
  UINTN Total = 0;
  for (const GuiStyleRow *At = Row; At->PropertyId != 0 && At->ItemId != 0; At++) {
    UINT16 Size = GuiPropertyClassSize(GuiPropertyClassOf(At->PropertyId));
    if (Size != 0) {
      Total += PropertyNodeBytes(Size);
    }
  }
  if (Total == 0) {
    return;
  }
  UINT8 *Block = static_cast<UINT8 *>(PoolAllocZeroed(Total));
  if (Block == nullptr) {
    return;  // out of memory: no properties
  }
  GuiProperty *Built = nullptr;
  GuiProperty **Tail = &Built;
  UINTN Used = 0;
  for (; Row->PropertyId != 0 && Row->ItemId != 0; Row++) {
    GuiPropertyClass Class = GuiPropertyClassOf(Row->PropertyId);
    UINT16 Size = GuiPropertyClassSize(Class);
    if (Size == 0) {
      continue;
    }
    UINT32 Number = Row->Value.Number;
    const VOID *Bytes = Row->Value.Bytes;
    switch (Class) {
      case GuiPropertyScaledXSigned: Number = ScaleValue(Number, TRUE, GuiScaleX); Bytes = &Number; break;
      case GuiPropertyScaledYSigned: Number = ScaleValue(Number, TRUE, GuiScaleY); Bytes = &Number; break;
      case GuiPropertyScaledXUnsigned: Number = ScaleValue(Number, FALSE, GuiScaleX); Bytes = &Number; break;
      case GuiPropertyScaledYUnsigned: Number = ScaleValue(Number, FALSE, GuiScaleY); Bytes = &Number; break;
      default: break;
    }
    GuiProperty *Node = reinterpret_cast<GuiProperty *>(Block + Used);
    Used += PropertyNodeBytes(Size);
    Node->Id = Row->PropertyId;
    Node->Length = Size;
    Node->StartsBlock = Built == nullptr ? 1 : 0;
    CopyBytes(Node->Value, Bytes, Size);
    *Tail = Node;
    Tail = &Node->Next;
  }
  *List = Built;
}

// The rows of one table application already looked up: a page's items repeat a few item
// ids (every row of a form has the same prompt and value ids), so most items find their
// group here instead of scanning the table from its start again.
#define STYLE_LOOKUP_SLOTS 16

struct StyleLookup {
  const GuiStyleRow *Table;
  UINT32 Ids[STYLE_LOOKUP_SLOTS];
  const GuiStyleRow *Rows[STYLE_LOOKUP_SLOTS];  // null: the id has no row
  UINT32 Used;
  UINT32 Next;  // the slot replaced next once all are used
};

// The first row of the table whose item id is Id, or null.
static const GuiStyleRow *FindStyleRow(StyleLookup *Lookup, UINT32 Id) {
  for (UINT32 Slot = 0; Slot < Lookup->Used; Slot++) {
    if (Lookup->Ids[Slot] == Id) {
      return Lookup->Rows[Slot];
    }
  }
  const GuiStyleRow *Found = nullptr;
  for (const GuiStyleRow *Row = Lookup->Table; Row->ItemId != 0; Row++) {
    if (Row->ItemId == Id) {
      Found = Row;
      break;
    }
  }
  UINT32 Slot = Lookup->Used < STYLE_LOOKUP_SLOTS ? Lookup->Used++ : Lookup->Next++ % STYLE_LOOKUP_SLOTS;
  Lookup->Ids[Slot] = Id;
  Lookup->Rows[Slot] = Found;
  return Found;
}

static VOID ApplyStyleRows(GuiItem *Item, StyleLookup *Lookup) {
  RaiseGuiItemDirty(Item, GuiDirtyValues);
  if (Lookup->Table != nullptr) {
    const GuiStyleRow *Row = FindStyleRow(Lookup, Item->ItemId);
    if (Row != nullptr) {
      BuildGuiPropertyList(&Item->Properties, Row);
    }
  }
  for (GuiItem *Child = Item->FirstChild; Child != nullptr; Child = Child->NextSibling) {
    ApplyStyleRows(Child, Lookup);
  }
}

VOID ApplyStyleTable(GuiItem *Item, const GuiStyleRow *Table) {
  if (Item == nullptr) {
    return;
  }
  StyleLookup Lookup = {};
  Lookup.Table = Table;
  ApplyStyleRows(Item, &Lookup);
}
