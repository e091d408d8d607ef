// The item tree's records and tree operations, and how one engine control becomes a row of
// items with its texts, states and option data.
#include "gui/core/GuiItem.h"

#include "boot/BootOptions.h"
#include "efi/Ifr.h"
#include "engine_ui/MessageTemplates.h"
#include "engine_ui/TextScreen.h"
#include "gui/core/GuiStyle.h"
#include "gui/core/GuiWidget.h"
#include "gui/core/View.h"
#include "setup_model/Condition.h"
#include "setup_model/ControlValue.h"
#include "setup_model/HelperLib.h"
#include "setup_model/HiiStrings.h"
#include "setup_model/Ifr.h"
#include "setup_model/SetupBuilder.h"
#include "setup_model/SetupData.h"
#include "setup_model/VarCache.h"

// The registration points of the setup pages.
struct GuiItemHooks {
  // Asked first for the text of own items, where EFI_UNSUPPORTED passes the item on to OwnText
  // below. It is the sole source of readout texts.
  GuiOwnItemTextFunction OwnText;
  // Gives the option data of own items; without it, or when it answers EFI_UNSUPPORTED, an own
  // item has no option data.
  GuiOwnItemOptionsFunction OwnOptions;
};
static GuiItemHooks Hooks;

VOID GuiSetOwnItemTextFunction(GuiOwnItemTextFunction Function) { Hooks.OwnText = Function; }
VOID GuiSetOwnItemOptionsFunction(GuiOwnItemOptionsFunction Function) { Hooks.OwnOptions = Function; }
VOID GuiItemRegistryReset(VOID) { Hooks = GuiItemHooks{}; }

// --- Tree

GuiItem *NewGuiItem(VOID) { return static_cast<GuiItem *>(PoolAllocZeroed(sizeof(GuiItem))); }

// Target is kept as a plain pointer and is not freed with the item, so what it points to must
// outlive the data.
GuiItemData *NewGuiItemData(UINT32 Source, UINT32 Role, VOID *Target) {
  GuiItemData *Data = static_cast<GuiItemData *>(PoolAllocZeroed(sizeof(GuiItemData)));
  if (Data != nullptr) {
    Data->Source = Source;
    Data->Role = Role;
    Data->Target = Target;
  }
  return Data;
}

// Returns the sibling that was last before, so null also means that Child became the first child
// and is no sign of failure. Child is not unlinked from an earlier parent; call RemoveGuiItem
// first.
GuiItem *AppendGuiItem(GuiItem *Parent, GuiItem *Child) {
  if (Parent == nullptr || Child == nullptr) {
    return nullptr;
  }
  Child->Parent = Parent;
  Child->NextSibling = nullptr;
  GuiItem *Last = Parent->FirstChild;
  if (Last == nullptr) {
    Parent->FirstChild = Child;
    Child->PrevSibling = nullptr;
    return nullptr;
  }
  while (Last->NextSibling != nullptr) {
    Last = Last->NextSibling;
  }
  Last->NextSibling = Child;
  Child->PrevSibling = Last;
  return Last;
}

// Unlinks Child without freeing it. Child keeps its old Parent and sibling pointers until
// AppendGuiItem sets them anew, so they must not be followed in between.
VOID RemoveGuiItem(GuiItem *Parent, GuiItem *Child) {
  if (Parent == nullptr || Child == nullptr || Parent->FirstChild == nullptr) {
    return;
  }
  GuiItem *Start = Parent->FirstChild;
  // The search does not rely on FirstChild being the head of the list; it backs up to the real
  // head and then walks forward.
  while (Start->PrevSibling != nullptr) {
    Start = Start->PrevSibling;
  }
  GuiItem *Node = Start;
  while (Node != nullptr && Node != Child) {
    Node = Node->NextSibling;
  }
  if (Node == nullptr) {
    return;
  }
  if (Child->PrevSibling != nullptr) {
    Child->PrevSibling->NextSibling = Child->NextSibling;
  }
  if (Child->NextSibling != nullptr) {
    Child->NextSibling->PrevSibling = Child->PrevSibling;
  }
  if (Parent->FirstChild == Child) {
    // Child's own links are still intact here and give the new first child; when an only child
    // goes, this leaves null.
    Parent->FirstChild = Child->PrevSibling != nullptr ? Child->PrevSibling : Child->NextSibling;
  }
}

// Searches depth first and does not test Node itself. Item ids repeat from row to row (numbers and
// strings share GuiIdEditValue), so the first match in tree order wins; search from a row to get
// that row's item.
GuiItem *FindGuiItemById(GuiItem *Node, UINT32 ItemId) {
  if (Node == nullptr) {
    return nullptr;
  }
  for (GuiItem *Child = Node->FirstChild; Child != nullptr; Child = Child->NextSibling) {
    if (Child->ItemId == ItemId) {
      return Child;
    }
    GuiItem *Found = FindGuiItemById(Child, ItemId);
    if (Found != nullptr) {
      return Found;
    }
  }
  return nullptr;
}

// Compares the data pointer, not its contents, and tests Node itself, unlike FindGuiItemById.
GuiItem *FindGuiItemByData(const GuiItemData *Data, GuiItem *Node) {
  if (Node == nullptr) {
    return nullptr;
  }
  if (Node->Data == Data) {
    return Node;
  }
  for (GuiItem *Child = Node->FirstChild; Child != nullptr; Child = Child->NextSibling) {
    GuiItem *Found = FindGuiItemByData(Data, Child);
    if (Found != nullptr) {
      return Found;
    }
  }
  return nullptr;
}

// Frees the children before the item, reading each next pointer before its owner goes. The item is
// not unlinked from its parent, so the caller must remove it first or drop the parent as well.
VOID FreeGuiItemTree(GuiItem *Item) {
  if (Item == nullptr) {
    return;
  }
  GuiItem *Child = Item->FirstChild;
  while (Child != nullptr) {
    GuiItem *Next = Child->NextSibling;
    FreeGuiItemTree(Child);
    Child = Next;
  }
  GuiItemData *Data = GuiItemDataOf(Item);
  // Only a form root's data goes with its item. The data of items in other roles is left
  // allocated, and FreeDetachedGuiItem is the way to free an item together with its data whatever
  // the role.
  if (Data != nullptr && Data->Role == GuiRoleFormRoot) {
    FreeAndNull(&Data->Text);
    FreeOptionVector(&Data->Options);
    FreeAndNull(reinterpret_cast<VOID **>(&Item->Data));
  }
  FreeGuiPropertyList(&Item->Properties);
  FreeAndNull(reinterpret_cast<VOID **>(&Item));
}

// An item that is itself form content is returned at once, whether its widget is visible or not.
// Among descendants, content counts only when it has no widget yet or its view is visible.
GuiItem *FindFormContentItem(GuiItem *Item) {
  if (Item == nullptr) {
    return nullptr;
  }
  GuiItemData *Data = GuiItemDataOf(Item);
  if (Data != nullptr && Data->Role == GuiRoleFormContent) {
    return Item;
  }
  for (GuiItem *Child = Item->FirstChild; Child != nullptr; Child = Child->NextSibling) {
    GuiItemData *ChildData = GuiItemDataOf(Child);
    if (ChildData != nullptr && ChildData->Role == GuiRoleFormContent) {
      // A bare view is not a CGuiObject and must not be cast to one. It leaves Widget null, so
      // content shown by a bare view is passed over.
      CGuiObject *Widget = static_cast<CGuiObject *>(Child->WidgetKind == GuiKindBareView ? nullptr : Child->Widget);
      if (Child->Widget == nullptr || (Widget != nullptr && Widget->GetView() != nullptr && Widget->GetView()->GetVisible())) {
        return Child;
      }
    }
    // For a hidden content child the recursive call returns that same child through the test at
    // the top. Comparing with Child discards this answer, and the search moves on to the next
    // sibling without entering the hidden subtree.
    GuiItem *Found = FindFormContentItem(Child);
    if (Found != nullptr && Found != Child) {
      return Found;
    }
  }
  return nullptr;
}

// --- Engine pages

// Page Number when it has a live handle and the form id; null otherwise.
static SetupPage *LivePage(UINT32 Number, UINT16 FormId) {
  SetupPage *Page = nullptr;
  if (GetPageRecord(Number, &Page) != EFI_SUCCESS || Page == nullptr || Page->HiiHandle == 0 ||
      Page->HiiHandle == SETUP_PAGE_REMOVED_HANDLE || Page->FormId != FormId) {
    return nullptr;
  }
  return Page;
}

// Form ids are unique only within a form set, so the page must also belong to the top-level tab
// form set. A page without a class record is skipped.
SetupPage *FindPageByFormId(UINT16 FormId) {
  for (UINT32 Number = 0; PageTable != nullptr && Number < PageTable->Count; Number++) {
    SetupPage *Page = LivePage(Number, FormId);
    PageClassEntry *Class = Page != nullptr ? GetPageClassRecord(Page->PageClassIndex) : nullptr;
    if (Class != nullptr && BytesCompare(&Class->FormSetGuid, &TopLevelTabFormSetGuid, sizeof(EFI_GUID)) == 0) {
      return Page;
    }
  }
  return nullptr;
}

SetupPage *FindPageByFormIdAndGuid(const GuiPageKey *Key) {
  if (Key == nullptr) {
    return nullptr;
  }
  for (UINT32 Number = 0; PageTable != nullptr && Number < PageTable->Count; Number++) {
    SetupPage *Page = LivePage(Number, Key->FormId);
    if (Page == nullptr) {
      continue;
    }
    PageClassEntry *Class = GetPageClassRecord(Page->PageClassIndex);
    // A page without a class record is accepted on its form id alone here, whereas
    // FindPageByFormId passes over such a page.
    if (Class == nullptr || BytesCompare(&Class->FormSetGuid, &Key->FormSetGuid, sizeof(EFI_GUID)) == 0) {
      return Page;
    }
  }
  return nullptr;
}

// --- Engine controls

static const UINT8 *ControlOpcode(const SetupControl *Control) {
  return Control != nullptr ? reinterpret_cast<const UINT8 *>(static_cast<UINTN>(Control->Opcode)) : nullptr;
}

// Gives 0 for a control without an opcode, which matches neither the subtitle nor the text code
// its callers look for.
static UINT8 OpcodeCode(const SetupControl *Control) {
  const UINT8 *Op = ControlOpcode(Control);
  return Op != nullptr ? Op[0] : 0;
}

// Reads a little-endian word byte by byte, since the fields of an opcode need not be aligned:
// 0x34, 0x12 gives 0x1234.
static UINT16 ReadWord(const UINT8 *At) { return static_cast<UINT16>(At[0] | (At[1] << 8)); }

// Frees the entries before the vector that points to them and clears the caller's pointer, so a
// second call on the same pointer does nothing.
VOID FreeOptionVector(GuiOptionVector **Vector) {
  if (Vector == nullptr || *Vector == nullptr) {
    return;
  }
  FreeAndNull(reinterpret_cast<VOID **>(&(*Vector)->Entries));
  FreeAndNull(reinterpret_cast<VOID **>(Vector));
}

// Reads the control's options afresh and replaces Data->Options. The old vector goes before the
// new one is asked for, so pointers into it die here and a failure leaves Options null, which
// FindOption and OptionTable take as no options.
EFI_STATUS BuildOptionVector(GuiItemData *Data) {
  if (Data == nullptr || Data->Source != GuiSourceEngine || Data->Target == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  FreeOptionVector(&Data->Options);
  SetupControl *Control = static_cast<SetupControl *>(Data->Target);
  EFI_HII_HANDLE Handle = nullptr;
  UINT16 *Prompts = nullptr;
  UINT64 *Values = nullptr;
  UINTN Count = 0;
  EFI_STATUS Status = GetControlOptions(Control, &Handle, &Prompts, &Values, &Count, nullptr, nullptr);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // The vector's count is 16 bits wide, so the list is cut before the entries are allocated.
  if (Count > 0xFFFF) {
    Count = 0xFFFF;
  }
  GuiOptionVector *Vector = static_cast<GuiOptionVector *>(PoolAllocZeroed(sizeof(GuiOptionVector)));
  GuiOptionVectorEntry *Entries =
      Count != 0 ? static_cast<GuiOptionVectorEntry *>(PoolAllocZeroed(Count * sizeof(GuiOptionVectorEntry))) : nullptr;
  if (Vector == nullptr || (Count != 0 && Entries == nullptr)) {
    FreeAndNull(reinterpret_cast<VOID **>(&Vector));
    FreeAndNull(reinterpret_cast<VOID **>(&Entries));
    FreeAndNull(reinterpret_cast<VOID **>(&Prompts));
    FreeAndNull(reinterpret_cast<VOID **>(&Values));
    return EFI_OUT_OF_RESOURCES;
  }
  for (UINTN Index = 0; Index < Count; Index++) {
    Entries[Index].TextId = Prompts[Index];
    Entries[Index].Value = Values[Index];
  }
  // Both arrays have been copied into the entries and are this function's to free, as on the
  // failure path above.
  FreeAndNull(reinterpret_cast<VOID **>(&Prompts));
  FreeAndNull(reinterpret_cast<VOID **>(&Values));
  Vector->Count = static_cast<UINT16>(Count);
  Vector->Entries = Entries;
  // Text ids mean something only with their string package, so the control's own handle stands in
  // when none came with the options.
  Vector->Handle = Handle != nullptr ? Handle : reinterpret_cast<EFI_HII_HANDLE>(static_cast<UINTN>(Control->HiiHandle));
  Data->Options = Vector;
  return EFI_SUCCESS;
}

// The display of a NUMERIC (0 signed decimal, 16 unsigned decimal, 32 hexadecimal) and its
// storage width; a control whose opcode is not NUMERIC counts as hexadecimal.
static UINT8 NumericDisplay(const SetupControl *Control) {
  const UINT8 *Op = ControlOpcode(Control);
  if (Op == nullptr || Op[0] != EFI_IFR_NUMERIC_OP || Op[1] < 14) {
    return GuiBaseHex;
  }
  // Bits 4 and 5 of the opcode's flags byte choose the display: 0x21 gives 2, hexadecimal, and
  // 0x12 gives 1, unsigned. The remaining value 3 counts as unsigned too.
  switch ((Op[13] >> 4) & 3) {
    case 0: return GuiBaseSigned;
    case 2: return GuiBaseHex;
    default: return GuiBaseUnsigned;
  }
}

// Turns a width in bytes into an offset within a group of four kinds. A width other than 1, 2 or
// 4, including 0, counts as 8 bytes.
static UINT32 WidthIndex(UINT32 Width) {
  switch (Width) {
    case 1: return 0;
    case 2: return 1;
    case 4: return 2;
    default: return 3;
  }
}

// Sets how a value item is shown and edited from its control's type. A type that is neither
// NUMERIC nor in the table leaves the item as it was.
VOID SetValueItemKind(GuiItem *Item, SetupControl *Control) {
  if (Item == nullptr || Control == nullptr) {
    return;
  }
  struct KindRow {
    UINT16 Type;
    UINT32 ValueType, DataKind, WidgetKind, ItemId;
    UINT8 Interactive;
  };
  static const KindRow Rows[] = {
      // Type                  ValueType        DataKind            WidgetKind            ItemId              Interactive
      {ControlTypeRef,         GuiValueText,    GuiDataText,        GuiKindTextLabel,     GuiIdRefPrompt,     1},
      {ControlTypeAction,      GuiValueText,    GuiDataText,        GuiKindTextLabel,     GuiIdRefPrompt,     1},
      {2,                      GuiValueText,    GuiDataText,        GuiKindTextLabel,     GuiIdPrompt,        0},
      {ControlTypeText,        GuiValueText,    0,                  GuiKindTextLabel,     GuiIdTextValue,     0},
      {ControlTypeDate,        GuiValueDate,    GuiDataText,        GuiKindDatePicker,    GuiIdDateValue,     1},
      {ControlTypeTime,        GuiValueTime,    GuiDataText,        GuiKindTimePicker,    GuiIdTimeValue,     1},
      {ControlTypeOneOf,       GuiValueText2,   GuiDataOptionTable, GuiKindDropDown,      GuiIdOneOfValue,    1},
      {ControlTypeCheckbox,    GuiValueBool,    0,                  GuiKindToggleSwitch,  GuiIdCheckboxValue, 1},
      {ControlTypePassword,    GuiValueKeyText, GuiDataText,        GuiKindEditBox,       GuiIdPasswordValue, 1},
      {ControlTypeString,      GuiValueText,    GuiDataText,        GuiKindEditBox,       GuiIdEditValue,     1},
  };
  if (Control->Type == ControlTypeNumeric) {
    // The kinds are computed by adding the index to the 8-bit kind: a signed 4-byte number has
    // index 2 and gets GuiValueS8 + 2 and GuiDataSigned8 + 2. The constants of each group must
    // therefore stay consecutive and in order of width.
    UINT32 Index = WidthIndex(GetControlStorageWidth(Control));
    BOOLEAN Signed = NumericDisplay(Control) == GuiBaseSigned;
    Item->ValueType = Signed ? GuiValueS8 + Index : GuiValueU8 + Index;
    Item->DataKind = Signed ? GuiDataSigned8 + Index : GuiDataUnsigned8 + Index;
    Item->WidgetKind = GuiKindEditBox;
    Item->ItemId = GuiIdEditValue;
    Item->Interactive = 1;
    return;
  }
  for (const KindRow &Row : Rows) {
    if (Row.Type == Control->Type) {
      Item->ValueType = Row.ValueType;
      Item->DataKind = Row.DataKind;
      Item->WidgetKind = Row.WidgetKind;
      Item->ItemId = Row.ItemId;
      Item->Interactive = Row.Interactive;
      if (Control->Type == ControlTypeOneOf || Control->Type == ControlTypeCheckbox) {
        Item->DirtyLevel = 4;
      }
      if (Control->Type == ControlTypeOneOf) {
        // The item's data must already be attached. The status can be dropped because OneOfIndex
        // builds the vector again when it finds none.
        BuildOptionVector(GuiItemDataOf(Item));
      }
      return;
    }
  }
}

// Gives an item with its data attached, or null with neither left behind. The item is not linked
// to a parent yet, so the caller owns it until it is appended.
static GuiItem *NewEngineItem(SetupControl *Control, UINT32 Role, UINT32 Kind, UINT32 ItemId) {
  GuiItem *Item = NewGuiItem();
  GuiItemData *Data = NewGuiItemData(GuiSourceEngine, Role, Control);
  if (Item == nullptr || Data == nullptr) {
    FreeAndNull(reinterpret_cast<VOID **>(&Item));
    FreeAndNull(reinterpret_cast<VOID **>(&Data));
    return nullptr;
  }
  Item->Data = Data;
  Item->WidgetKind = Kind;
  Item->ItemId = ItemId;
  Item->DirtyLevel = 4;
  return Item;
}

// A reference is told by its control type before the opcode is looked at. Subtitles and texts are
// told by opcode, and only then does the control type decide.
static UINT32 PromptItemId(const SetupControl *Control) {
  if (Control->Type == ControlTypeRef) {
    return GuiIdRefPrompt;
  }
  switch (OpcodeCode(Control)) {
    case EFI_IFR_SUBTITLE_OP: return GuiIdSubtitlePrompt;
    case EFI_IFR_TEXT_OP: return GuiIdTextPrompt;
    default: break;
  }
  switch (Control->Type) {
    case ControlTypeCheckbox: return GuiIdCheckboxPrompt;
    case ControlTypeOneOf: return GuiIdOneOfPrompt;
    default: return GuiIdPrompt;
  }
}

// Adds a row with a prompt and, except for subtitles and references, a value. The result is
// normally the help item, which is not linked into the tree and belongs to the caller. For a
// subtitle it is the prompt, which the row already owns. The two are told apart by Parent, null
// for the help item alone.
GuiItem *BuildControlRowItems(GuiItem *Parent, SetupControl *Control) {
  if (Parent == nullptr || Control == nullptr) {
    return nullptr;
  }
  GuiItem *Row = NewEngineItem(Control, GuiRoleControlRow, GuiKindPlacementPanel, GuiIdRow);
  if (Row == nullptr) {
    return nullptr;
  }
  Row->Interactive = 1;
  // The row joins the tree before its children exist, so when a later allocation fails the part
  // already built stays under Parent and is freed with it.
  AppendGuiItem(Parent, Row);
  GuiItem *Prompt = NewEngineItem(Control, GuiRolePrompt, GuiKindTextLabel, PromptItemId(Control));
  if (Prompt == nullptr) {
    return nullptr;
  }
  Prompt->ValueType = GuiValueText;
  Prompt->DataKind = GuiDataText;
  if (Control->Type == ControlTypeRef) {
    Prompt->WidgetKind = GuiKindPushButton;
    Prompt->Interactive = 1;
  }
  AppendGuiItem(Row, Prompt);
  if (OpcodeCode(Control) == EFI_IFR_SUBTITLE_OP) {
    return Prompt;
  }
  // A reference has no value item, since its prompt is the push button that is operated.
  if (Control->Type != ControlTypeRef) {
    // Starts with widget kind and id 0, which stay when SetValueItemKind does not know the control
    // type.
    GuiItem *Value = NewEngineItem(Control, GuiRoleValue, 0, 0);
    if (Value == nullptr) {
      return nullptr;
    }
    SetValueItemKind(Value, Control);
    Value->DirtyLevel = 4;
    AppendGuiItem(Row, Value);
  }
  GuiItem *Help = NewEngineItem(Control, GuiRoleHelp, GuiKindTextLabel, GuiIdHelp);
  if (Help != nullptr) {
    Help->ValueType = GuiValueText;
    Help->DataKind = GuiDataText;
  }
  return Help;
}

// Frees an item's data whatever its role, then the item. Item->Data is cleared on the way, so
// FreeGuiItemTree does not free it a second time. Children still follow the rule of
// FreeGuiItemTree, and the item must not be linked to a parent.
VOID FreeDetachedGuiItem(GuiItem *Item) {
  if (Item == nullptr) {
    return;
  }
  GuiItemData *Data = GuiItemDataOf(Item);
  if (Data != nullptr) {
    FreeAndNull(&Data->Text);
    FreeOptionVector(&Data->Options);
    FreeAndNull(reinterpret_cast<VOID **>(&Item->Data));
  }
  FreeGuiItemTree(Item);
}

UINT32 AppendPageControlRows(GuiItem *Content, UINT32 PageNumber) {
  SetupPage *Page = nullptr;
  if (Content == nullptr || GetPageRecord(PageNumber, &Page) != EFI_SUCCESS || Page == nullptr) {
    return 0;
  }
  UINT32 Rows = 0;
  for (UINT32 Position = 0; Position < Page->ControlCount; Position++) {
    SetupControl *Control = GetPageControl(PageNumber, Position);
    // Checks, rules and lock markers are not shown.
    if (Control == nullptr || Control->Type == ControlTypeLockedMarker || Control->Type == ControlTypeInconsistentIf ||
        Control->Type == ControlTypeNoSubmitIf || Control->Type == ControlTypeRule) {
      continue;
    }
    GuiItem *Help = BuildControlRowItems(Content, Control);
    // These rows do not use the help item, so it is freed here. A result with a parent is a
    // subtitle's prompt, which the tree owns and which must stay.
    if (Help != nullptr && Help->Parent == nullptr) {
      FreeDetachedGuiItem(Help);
    }
    // Counts each control that passed the filter, even when BuildControlRowItems returned null.
    Rows++;
  }
  return Rows;
}

// The control behind an item's data: the target, or the target's second pointer for
// readouts and own items of role 0x41001.
static SetupControl *ItemControl(const GuiItemData *Data) {
  if (Data == nullptr || Data->Target == nullptr) {
    return nullptr;
  }
  if (Data->Source == GuiSourceEngine) {
    switch (Data->Role) {
      case GuiRolePrompt: case GuiRoleHelp: case GuiRoleValue: case GuiRoleControlRow: case GuiRolePagePrompt:
        return static_cast<SetupControl *>(Data->Target);
      case GuiRoleReadout:
        return static_cast<SetupControl *const *>(Data->Target)[1];
      default:
        return nullptr;
    }
  }
  if (Data->Source == GuiSourceOwn && Data->Role == GuiRoleOwnControlText) {
    // The record begins with a 16-bit string id, which OwnText reads, and holds the control in its
    // second pointer-sized slot, at offset 8 on a 64-bit build.
    return static_cast<SetupControl *const *>(Data->Target)[1];
  }
  return nullptr;
}

// State is written in every case and must not be null, while Data may be. An item with no control
// behind it is normal.
VOID GetGuiItemState(UINT8 *State, const GuiItemData *Data) {
  *State = GuiStateNormal;
  SetupControl *Control = ItemControl(Data);
  if (Control == nullptr) {
    return;
  }
  // The condition outranks the read-only flag, which grays an item only when the condition is
  // normal. Own control texts ignore the flag.
  ConditionResult Result = EvaluateControlCondition(Control);
  if (Result == CONDITION_SUPPRESSED || Result == 2) {
    *State = GuiStateSuppressed;
  } else if (Result == CONDITION_GRAYED_OUT) {
    *State = GuiStateGrayed;
  } else if (Result == CONDITION_NORMAL && Data->Role != GuiRoleOwnControlText &&
             (Control->Flags & CONTROL_FLAG_READ_ONLY) != 0) {
    *State = GuiStateGrayed;
  }
}

// A text result: the string and its size with the NUL; EFI_NOT_FOUND for no string.
static EFI_STATUS GiveString(CHAR16 *String, VOID **Text, UINT32 *Length) {
  // Hands over the string itself, not a copy, so it must be a pool block that the receiver may
  // free; literals go through WideStrDup for that reason. A string of 5 characters reports 12
  // bytes.
  if (String == nullptr) {
    return EFI_NOT_FOUND;
  }
  *Text = String;
  *Length = static_cast<UINT32>((WideStrLen(String) + 1) * sizeof(CHAR16));
  return EFI_SUCCESS;
}

// Copies Size bytes into a new pool block that the receiver frees. With Bytes null the block stays
// zeroed, which serves as an empty text or an empty password field.
static EFI_STATUS GiveBlock(const VOID *Bytes, UINT32 Size, VOID **Text, UINT32 *Length) {
  VOID *Block = PoolAllocZeroed(Size);
  if (Block == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  if (Bytes != nullptr) {
    CopyBytes(Block, Bytes, Size);
  }
  *Text = Block;
  *Length = Size;
  return EFI_SUCCESS;
}

static EFI_HII_HANDLE ControlHandle(const SetupControl *Control) {
  return reinterpret_cast<EFI_HII_HANDLE>(static_cast<UINTN>(Control->HiiHandle));
}

// Writes an option's value into the current values over the question's whole width.
static EFI_STATUS WriteOptionValue(const SetupControl *Control, UINTN Offset, UINT32 Width, UINT64 Value) {
  // The variable is written from the address of the 64-bit Value, so a greater width would read
  // past it.
  if (Width == 0 || Width > sizeof(UINT64)) {
    return EFI_INVALID_PARAMETER;
  }
  return SetVariableValue(Control->VariableIndex, Offset, Width, &Value);
}

static INTN FindOption(const GuiOptionVector *Options, UINT64 Value) {
  for (UINTN Index = 0; Options != nullptr && Index < Options->Count; Index++) {
    if (Options->Entries[Index].Value == Value) {
      return static_cast<INTN>(Index);
    }
  }
  return -1;
}

// The index of the ONE_OF's current option. A value that matches no option is replaced in
// the current values by the default, or else by the smallest option.
static EFI_STATUS OneOfIndex(GuiItemData *Data, SetupControl *Control, VOID **Text, UINT32 *Length) {
  // The vector is built on first use and kept. If that fails, Options stays null, no option
  // matches and the index ends as 0.
  if (Data->Options == nullptr) {
    BuildOptionVector(Data);
  }
  const GuiOptionVector *Options = Data->Options;
  UINT32 Width = GetControlStorageWidth(Control);
  // Current and Default are 64-bit buffers, so the width is cut to what they hold.
  if (Width > sizeof(UINT64)) {
    Width = sizeof(UINT64);
  }
  UINTN Offset = GetIfrVarOffset(ControlOpcode(Control), Control->VariableIndex);
  UINT64 Current = 0;
  EFI_STATUS Status = Width != 0 ? GetVariableValue(Control->VariableIndex, Offset, Width, &Current, FALSE) : EFI_NOT_FOUND;
  // Current starts at zero, so a narrow value is zero-extended and compares with the 64-bit option
  // values: the single byte 5 matches option value 5.
  INTN Index = EFI_ERROR(Status) ? -1 : FindOption(Options, Current);
  UINT32 Var = Control->VariableIndex;
  // Asking for the text can change the current values from here on. A suppressed question is left
  // as it is and shows index 0.
  if (Index < 0 && EvaluateControlCondition(Control) != CONDITION_SUPPRESSED) {
    // These two variables show their first option, and the stored value is not replaced.
    if (Var == 7 || Var == 23) {
      Index = 0;
    } else if (Options != nullptr && Options->Count != 0) {
      BOOLEAN Written = FALSE;
      // The default is taken only when it is one of the options and the write succeeds; otherwise
      // the smallest option is used.
      if (Control->DefaultWidth != 0) {
        UINT64 Default = 0;
        if (!EFI_ERROR(GetVariableValue(Var, Offset, Width, &Default, TRUE))) {
          INTN Match = FindOption(Options, Default);
          if (Match >= 0 && !EFI_ERROR(WriteOptionValue(Control, Offset, Width, Default))) {
            Index = Match;
            Written = TRUE;
          }
        }
      }
      if (!Written) {
        UINTN Smallest = 0;
        // The comparison is unsigned and strict, so the first of equal values wins: values 3, 1, 2
        // give index 1.
        for (UINTN I = 1; I < Options->Count; I++) {
          if (Options->Entries[I].Value < Options->Entries[Smallest].Value) {
            Smallest = I;
          }
        }
        WriteOptionValue(Control, Offset, Width, Options->Entries[Smallest].Value);
        Index = static_cast<INTN>(Smallest);
      }
    }
  }
  // Variables 9 and 25 report the first option whatever was found above. A negative index, left
  // when there are no options or the question is suppressed, also becomes 0 so that it is never
  // given out.
  if (Var == 9 || Var == 25 || Index < 0) {
    Index = 0;
  }
  // The widget gets the option's position as a 64-bit number, not its value: with option values
  // 0x10 and 0x20 and a current value of 0x20, the block holds 1.
  UINT64 Shown = static_cast<UINT64>(Index);
  return GiveBlock(&Shown, sizeof(Shown), Text, Length);
}

// The block's form depends on the control type: a string for a text, an EFI_TIME for date and
// time, an option index for ONE_OF, and raw value bytes for the other types handled here.
static EFI_STATUS EngineValueText(GuiItemData *Data, SetupControl *Control, VOID **Text, UINT32 *Length) {
  const UINT8 *Op = ControlOpcode(Control);
  switch (Control->Type) {
    case ControlTypeText:
      if (Op == nullptr || Op[1] < 8) {
        return EFI_NOT_FOUND;
      }
      // A text opcode's value is its second string, whose id lies at offset 6, after the two
      // header bytes and the prompt and help ids.
      return GiveString(FetchHiiString(ControlHandle(Control), ReadWord(Op + 6), nullptr), Text, Length);
    case ControlTypeDate:
    case ControlTypeTime: {
      EFI_TIME Time = {};
      GetDateTimeValue(Control, &Time);
      return GiveBlock(&Time, sizeof(Time), Text, Length);
    }
    case ControlTypeOneOf:
      return OneOfIndex(Data, Control, Text, Length);
    case ControlTypeCheckbox:
    case ControlTypeNumeric:
    case ControlTypeString: {
      UINT32 Width = GetControlStorageWidth(Control);
      if (Width == 0) {
        return EFI_NOT_FOUND;
      }
      // Room for a terminator after a string's characters.
      VOID *Block = PoolAllocZeroed(Width + sizeof(CHAR16));
      if (Block == nullptr) {
        return EFI_OUT_OF_RESOURCES;
      }
      UINTN Offset = GetIfrVarOffset(Op, Control->VariableIndex);
      // The block starts zeroed, so bytes that the call does not fill reach the widget as zero. A
      // 4-byte number reports length 4, while a 20-byte string reports 22, counting the
      // terminator.
      GetVariableValue(Control->VariableIndex, Offset, Width, Block, FALSE);
      *Text = Block;
      *Length = Control->Type == ControlTypeString ? Width + sizeof(CHAR16) : Width;
      return EFI_SUCCESS;
    }
    case ControlTypePassword:
      // The stored password is not read: the widget gets a zeroed block with room for the password
      // and a terminator.
      return GiveBlock(nullptr, GetControlStorageWidth(Control) + sizeof(CHAR16), Text, Length);
    default:
      return EFI_NOT_FOUND;
  }
}

static EFI_STATUS EngineText(GuiItemData *Data, VOID **Text, UINT32 *Length) {
  SetupControl *Control = static_cast<SetupControl *>(Data->Target);
  if (Control == nullptr) {
    return EFI_NOT_FOUND;
  }
  const UINT8 *Op = ControlOpcode(Control);
  switch (Data->Role) {
    case GuiRolePrompt:
    case GuiRolePagePrompt: {
      // The prompt's string id sits in a different place by opcode kind. A control without an
      // opcode falls back on the id kept in its own record.
      UINT16 Id = 0;
      if (Op != nullptr && Op[0] == EFI_IFR_SUBTITLE_OP) {
        Id = GetIfrTitleId(Op);
      } else if (Op != nullptr && Op[0] == EFI_IFR_TEXT_OP) {
        Id = Op[1] >= 4 ? ReadWord(Op + 2) : 0;
      } else if (Op != nullptr) {
        Id = GetIfrPromptId(Op);
      } else {
        Id = Control->PromptId;
      }
      return GiveString(FetchHiiString(ControlHandle(Control), Id, nullptr), Text, Length);
    }
    case GuiRoleHelp:
      return Op != nullptr ? GiveString(FetchHiiString(ControlHandle(Control), GetIfrHelpId(Op), nullptr), Text, Length)
                           : EFI_NOT_FOUND;
    case GuiRoleValue:
      return EngineValueText(Data, Control, Text, Length);
    default:
      return EFI_NOT_FOUND;
  }
}

// Own items whose text needs nothing of the pages' state.
static EFI_STATUS OwnText(GuiItemData *Data, VOID **Text, UINT32 *Length) {
  const UINT8 *Record = static_cast<const UINT8 *>(Data->Target);
  switch (Data->Role) {
    case 0x10013: case 0x10015: case 0x10027: case 0x10028: case 0x10030: case 0x10073: {
      // The target starts with a string id. 0xFFFF stands for no string and is also used when
      // there is no target.
      UINT16 Id = Record != nullptr ? ReadWord(Record) : 0xFFFF;
      return Id == 0xFFFF ? EFI_NOT_FOUND : GiveString(FetchHiiString(ENGINE_STRINGS_HANDLE, Id, nullptr), Text, Length);
    }
    case 0x10017: case 0x10084:
      return EFI_NOT_FOUND;
    case 0x1001E: case 0x10029:
      // One zero character makes an empty text that succeeds, where EFI_NOT_FOUND would say that
      // there is no text.
      return GiveBlock(nullptr, sizeof(CHAR16), Text, Length);
    case 0x10054: {
      const BootOption *Option = Record != nullptr ? FindBootOption(ReadWord(Record)) : nullptr;
      const CHAR16 *Name = Option != nullptr ? GetBootOptionName(Option) : nullptr;
      // The name is duplicated because the caller frees the text, and the boot option keeps its
      // own.
      return Name != nullptr ? GiveString(WideStrDup(Name), Text, Length) : EFI_NOT_FOUND;
    }
    case 0x10080: return GiveString(WideStrDup(u"Setup"), Text, Length);
    case 0x10081: return GiveString(WideStrDup(u"Boot "), Text, Length);
    case 0x10082: return GiveString(WideStrDup(u"Boot Order"), Text, Length);
    case 0x10083: return GiveString(WideStrDup(u"BBS Priorities"), Text, Length);
    case GuiRoleOwnControlText: {
      SetupControl *Control = ItemControl(Data);
      if (Record == nullptr || Control == nullptr) {
        return EFI_NOT_FOUND;
      }
      // StripColorEscapes returns a separate string, so the raw one is freed here and only the
      // plain one is handed on.
      CHAR16 *Raw = FetchHiiString(ControlHandle(Control), ReadWord(Record), nullptr);
      CHAR16 *Plain = Raw != nullptr ? StripColorEscapes(Raw) : nullptr;
      FreeAndNull(reinterpret_cast<VOID **>(&Raw));
      return GiveString(Plain, Text, Length);
    }
    case 0x41002: {
      // The 16-bit word is widened to 64 bits, the same form in which OneOfIndex gives its index.
      UINT64 Value = Record != nullptr ? ReadWord(Record) : 0;
      return GiveBlock(&Value, sizeof(Value), Text, Length);
    }
    case 0x41003: case 0x41004:
      return Record != nullptr ? GiveBlock(Record, 1, Text, Length) : EFI_NOT_FOUND;
    default:
      // For the remaining roles the low word is itself the string id: role 0x10123 shows string
      // 0x0123.
      return GiveString(FetchHiiString(ENGINE_STRINGS_HANDLE, static_cast<EFI_STRING_ID>(Data->Role & 0xFFFF), nullptr),
                        Text, Length);
  }
}

// Fetches an item's text or value by its source. On success Text is a new block that the caller
// frees, and Length is its size in bytes. Both outputs are cleared first, so a failure found here
// leaves null and 0.
EFI_STATUS GetGuiItemText(GuiItemData *Data, VOID **Text, UINT32 *Length) {
  if (Data == nullptr || Text == nullptr || Length == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Text = nullptr;
  *Length = 0;
  switch (Data->Source) {
    case GuiSourceTemplate: {
      const MessageTemplate *Template = static_cast<const MessageTemplate *>(Data->Target);
      if (Template == nullptr) {
        return EFI_NOT_FOUND;
      }
      // Only the low 16 bits of MessageId name a string; when they are zero, the title's string is
      // shown instead.
      UINT16 Id = static_cast<UINT16>(Template->MessageId) != 0 ? static_cast<UINT16>(Template->MessageId) : Template->TitleId;
      return GiveString(FetchHiiString(ENGINE_STRINGS_HANDLE, Id, nullptr), Text, Length);
    }
    case GuiSourceEngine:
      if (Data->Role == GuiRoleReadout) {
        // Readouts are the board information's: the pages give their text.
        return Hooks.OwnText != nullptr ? Hooks.OwnText(Data, Text, Length) : EFI_NOT_FOUND;
      }
      return EngineText(Data, Text, Length);
    case GuiSourceOwn:
      if (Hooks.OwnText != nullptr) {
        EFI_STATUS Status = Hooks.OwnText(Data, Text, Length);
        // EFI_UNSUPPORTED alone falls through to OwnText. Any other status, errors included, is
        // final, so a page can also refuse a text.
        if (Status != EFI_UNSUPPORTED) {
          return Status;
        }
      }
      return OwnText(Data, Text, Length);
    default:
      return EFI_NOT_FOUND;
  }
}

// --- Item data given to widgets

static UINT16 OptionTable(const GuiOptionVector *Vector, VOID **Out) {
  // Builds the drop-down's table, whose entries and entry texts are separate blocks that the
  // receiver must free as well. Returns the size of the table record alone, or 0 with Out
  // untouched when memory runs out.
  GuiOptionTable *Table = static_cast<GuiOptionTable *>(PoolAllocZeroed(sizeof(GuiOptionTable)));
  if (Table == nullptr) {
    return 0;
  }
  Table->Kind = GuiDataOptionTable;
  // The table counts its entries in one byte, so of 300 options only the first 255 are given.
  UINTN Count = Vector != nullptr ? (Vector->Count > 0xFF ? 0xFF : Vector->Count) : 0;
  if (Count != 0) {
    Table->Entries = static_cast<GuiOptionEntry *>(PoolAllocZeroed(Count * sizeof(GuiOptionEntry)));
    if (Table->Entries == nullptr) {
      FreeAndNull(reinterpret_cast<VOID **>(&Table));
      return 0;
    }
  }
  Table->Count = static_cast<UINT8>(Count);
  for (UINTN Index = 0; Index < Count; Index++) {
    GuiOptionEntry *Entry = &Table->Entries[Index];
    Entry->Kind = GuiDataOptionEntry;
    Entry->ValueType = GuiValueText;
    UINT16 Id = Vector->Entries[Index].TextId;
    Entry->Text = Id != 0xFFFF ? FetchHiiString(Vector->Handle, Id, nullptr) : nullptr;
  }
  *Out = Table;
  return sizeof(GuiOptionTable);
}

// The limits record of a NUMERIC: {kind, minimum, maximum, step, display} with natural
// alignment; the step takes half the value's width (at least one byte).
static UINT16 NumericLimits(const GuiItem *Item, SetupControl *Control, VOID **Out) {
  static const UINT8 Widths[] = {1, 2, 4, 8};
  // The signed kinds come first and the unsigned ones follow in the same order of width, so the
  // remainder gives the width for both: GuiDataUnsigned16 lies 5 after GuiDataSigned8 and gives
  // index 1, two bytes.
  UINT32 Index = (Item->DataKind - GuiDataSigned8) % 4;
  UINT32 Width = Widths[Index];
  UINT32 StepWidth = Width <= 2 ? 1 : Width / 2;
  // For width 2 the minimum is at 4, the maximum at 6, the one-byte step at 8 and the display at
  // 9, rounded up to 12 bytes. For width 8 they lie at 8, 16, 24 and 28, with a 4-byte step, in 32
  // bytes.
  UINT32 MinAt = Width < 4 ? 4 : Width;  // after the 32-bit kind, aligned to the width
  UINT32 MaxAt = MinAt + Width;
  UINT32 StepAt = MaxAt + Width;
  UINT32 BaseAt = StepAt + StepWidth;
  UINT32 Align = Width < 4 ? 4 : Width;
  UINT32 Size = (BaseAt + 1 + Align - 1) / Align * Align;
  UINT8 *Record = static_cast<UINT8 *>(PoolAllocZeroed(Size));
  if (Record == nullptr) {
    return 0;
  }
  const UINT8 *Op = ControlOpcode(Control);
  UINT64 Minimum = GetIfrMinimum(Op), Maximum = GetIfrMaximum(Op), Step = GetIfrStep(Op);
  CopyBytes(Record, &Item->DataKind, 4);
  // Copying the first Width bytes of each 64-bit limit keeps its low part, which relies on
  // little-endian order.
  CopyBytes(Record + MinAt, &Minimum, Width);
  CopyBytes(Record + MaxAt, &Maximum, Width);
  CopyBytes(Record + StepAt, &Step, StepWidth);
  Record[BaseAt] = NumericDisplay(Control);
  *Out = Record;
  return static_cast<UINT16>(Size);
}

// Gives the limits of a string or password field, cut to 16 bits. Returns the record's size, or 0
// when it cannot be allocated.
static UINT16 TextLimits(SetupControl *Control, VOID **Out) {
  GuiTextLimits *Limits = static_cast<GuiTextLimits *>(PoolAllocZeroed(sizeof(GuiTextLimits)));
  if (Limits == nullptr) {
    return 0;
  }
  const UINT8 *Op = ControlOpcode(Control);
  Limits->Kind = GuiDataText;
  Limits->Minimum = static_cast<UINT16>(GetIfrMinimum(Op));
  Limits->Maximum = static_cast<UINT16>(GetIfrMaximum(Op));
  *Out = Limits;
  return sizeof(GuiTextLimits);
}

// Builds the extra data a widget needs: a table of options, number limits or text limits. Returns
// its size and puts a new block in Out, which the caller frees; for engine items without such data
// it returns 0 and leaves Out null.
UINT16 BuildGuiItemOptions(GuiItem *Item, VOID **Out) {
  if (Out == nullptr) {
    return 0;
  }
  *Out = nullptr;
  GuiItemData *Data = GuiItemDataOf(Item);
  if (Data == nullptr) {
    return 0;
  }
  if (Data->Source == GuiSourceOwn) {
    UINT16 Size = 0;
    // Size is returned for any status but EFI_UNSUPPORTED, so it stays 0 unless the hook sets it.
    if (Hooks.OwnOptions != nullptr && Hooks.OwnOptions(Item, Out, &Size) != EFI_UNSUPPORTED) {
      return Size;
    }
    return 0;
  }
  if (Data->Source != GuiSourceEngine) {
    return 0;
  }
  SetupControl *Control = ItemControl(Data);
  if (Control == nullptr) {
    return 0;
  }
  if (Data->Role == GuiRoleValue) {
    switch (Control->Type) {
      case ControlTypeOneOf:
        // The vector is rebuilt on each call so that the table shows the options as they are now.
        // Pointers kept into the old Data->Options are invalid afterwards.
        BuildOptionVector(Data);
        return OptionTable(Data->Options, Out);
      case ControlTypeNumeric:
        // NumericLimits derives the width from DataKind, so a kind outside the eight numeric ones
        // must not reach it.
        return Item->DataKind >= GuiDataSigned8 && Item->DataKind <= GuiDataUnsigned64 ? NumericLimits(Item, Control, Out) : 0;
      case ControlTypeString:
      case ControlTypePassword:
        return TextLimits(Control, Out);
      default:
        return 0;
    }
  }
  // A password's prompt gets the same limits as its value item.
  if (Data->Role == GuiRolePrompt && Control->Type == ControlTypePassword) {
    return TextLimits(Control, Out);
  }
  return 0;
}
