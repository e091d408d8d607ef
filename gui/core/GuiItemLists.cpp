// Title paths, list rebuilds and relinking of the engine forms' item trees.
#include "gui/core/GuiItemLists.h"

#include "boot/BootOptions.h"
#include "efi/Ifr.h"
#include "engine_ui/HddSecurity.h"
#include "engine_ui/SpecialOptions.h"
#include "gui/core/GuiItemEvents.h"
#include "gui/core/GuiItemWidgets.h"
#include "gui/core/GuiStyle.h"
#include "setup_model/Callback.h"
#include "setup_model/ControlValue.h"
#include "setup_model/EngineServices.h"
#include "setup_model/Ifr.h"
#include "setup_model/VarCache.h"
#include "setup_model/DynamicPackage.h"
#include "setup_model/HelperLib.h"
#include "setup_model/HiiStrings.h"
#include "setup_model/SetupBuilder.h"
#include "setup_model/SetupData.h"

// Keeps the rows of list controls in step with the boot options, devices and page records they
// show. A list control is one template record; each entry gets a private copy of it with its own
// index, and a row's item data points at that copy. Expansion either appends new rows or re-points
// rows that exist, and a row's copy must be released only after the row is gone or points
// elsewhere. The copies and the strings made for entries live in this one record until the reset.
// After pages were rebuilt, relinking has to run before dead tab pages are dropped.
static GuiItemListsStateRecord ListsState = {};

// Frees the entry copies without touching the rows that show them, so no item may use its target
// after this call.
VOID GuiItemListsResetGlobals(VOID) {
  for (UINTN I = 0; I < ListsState.CopyCount; I++) {
    // The options filled into a copy are released while the control record and its operation bytes
    // still exist; freeing those first would leave this call a dangling pointer.
    ReleaseSpecialOptionsCopy(ListsState.Copies[I].Control);
    FreeAndNull(reinterpret_cast<VOID **>(&ListsState.Copies[I].Ifr));
    FreeAndNull(reinterpret_cast<VOID **>(&ListsState.Copies[I].Control));
  }
  FreeAndNull(reinterpret_cast<VOID **>(&ListsState.Copies));
  FreeAndNull(reinterpret_cast<VOID **>(&ListsState.Strings));
  ListsState = GuiItemListsStateRecord{};
}

static SetupPage *PageOf(UINT32 Number) {
  SetupPage *Page = nullptr;
  return GetPageRecord(Number, &Page) == EFI_SUCCESS ? Page : nullptr;
}

// Returns a string the caller owns, or null for a missing page or one without a HII handle.
static CHAR16 *PageTitle(const SetupPage *Page) {
  if (Page == nullptr || Page->HiiHandle == 0) {
    return nullptr;
  }
  return FetchHiiString(reinterpret_cast<EFI_HII_HANDLE>(static_cast<UINTN>(Page->HiiHandle)), Page->TitleId, nullptr);
}

// Takes ownership of both strings and returns one the caller frees. A null side hands back the
// other unchanged; a failed allocation frees both and gives null.
static CHAR16 *JoinPath(CHAR16 *Parent, CHAR16 *Title) {
  if (Parent == nullptr) {
    return Title;
  }
  if (Title == nullptr) {
    return Parent;
  }
  UINTN Length = 0;
  CHAR16 *Path = nullptr;
  // The two extra characters are the backslash and the terminator: "Main" and "Boot" need 4 + 4 +
  // 2 = 10 characters, 20 bytes.
  if (SafeAddUintn(WideStrLen(Parent), WideStrLen(Title), &Length) && SafeAddUintn(Length, 2, &Length) &&
      SafeMulUintn(Length, sizeof(CHAR16), &Length)) {
    Path = static_cast<CHAR16 *>(PoolAllocZeroed(Length));
  }
  if (Path != nullptr) {
    (VOID)WideSPrintN(Path, Length / sizeof(CHAR16), u"%s\\%s", Parent, Title);
  }
  FreeAndNull(reinterpret_cast<VOID **>(&Parent));
  FreeAndNull(reinterpret_cast<VOID **>(&Title));
  return Path;
}

// Climbs to the topmost parent first and joins titles on the way back, so the path reads from the
// top down. Depth bounds the recursion; the title level is a separate counter that serves only the
// path limit.
static CHAR16 *TitlePathAt(UINT32 PageNumber, UINT32 Depth) {
  SetupPage *Page = PageNumber != 0 ? PageOf(PageNumber) : nullptr;
  if (Page == nullptr) {
    return nullptr;
  }
  CHAR16 *Parent = nullptr;
  // A parent chain beyond the depth limit (a cycle of parent pages) stops the climb.
  if (Page->ParentPage >= 2 && Page->ParentPage != PageNumber && Depth < GUI_TITLE_PATH_DEPTH) {
    // A reference, not a copy: the test after the recursion has to see the level as the deeper
    // calls left it.
    const GuiNavigationStateRecord &Navigation = GuiNavigationState();
    GuiSetTitleLevel(static_cast<UINT8>(Navigation.TitleLevel + 1));
    Parent = TitlePathAt(Page->ParentPage, Depth + 1);
    // The level counts up on the way to the top, so the pages just below the top are left out
    // first. With limit 1, level 0 at entry and the chain C, B, A, the level is 2 back in B, which
    // drops its title and lowers it to 1; C then keeps its title and the path is A's title, then
    // C's.
    if (Navigation.PathLimitMode && Navigation.TitleLevel > Navigation.PathLimit) {
      GuiSetTitleLevel(static_cast<UINT8>(Navigation.TitleLevel - 1));
      return Parent;
    }
  }
  CHAR16 *Title = nullptr;
  // Under the path limit the topmost page is shown with the title of form 10003 instead of its
  // own.
  if (GuiNavigationState().PathLimitMode && Page->ParentPage <= 1) {
    Title = PageTitle(FindPageByFormId(10003));
  } else {
    Title = PageTitle(Page);
  }
  return JoinPath(Parent, Title);
}

// The level counter is not reset here, so the value it has at the call counts towards the path
// limit.
CHAR16 *BuildPageTitlePath(UINT32 PageNumber) { return TitlePathAt(PageNumber, 0); }

// Null for an item that is not an engine control row, which lets callers pass any item. The
// pointer may be stale after a page rebuild, so compare it before reading through it.
SetupControl *GuiRowControl(const GuiItem *Row) {
  GuiItemData *Data = GuiItemDataOf(Row);
  return Data != nullptr && Data->Source == GuiSourceEngine && Data->Role == GuiRoleControlRow
             ? static_cast<SetupControl *>(Data->Target)
             : nullptr;
}

// The rows of a form content: its children after the parent row (item id 0x10011).
static GuiItem *FirstRow(GuiItem *Content) {
  GuiItem *Row = Content != nullptr ? Content->FirstChild : nullptr;
  return Row != nullptr && Row->ItemId == 0x10011 ? Row->NextSibling : Row;
}

// Points the row, its first child and at most two siblings behind it at the control.
static VOID PointRow(GuiItem *Row, SetupControl *Control) {
  GuiItemData *Data = GuiItemDataOf(Row);
  if (Data != nullptr) {
    Data->Target = Control;
  }
  GuiItem *Child = Row->FirstChild;
  for (UINT32 N = 0; Child != nullptr && N < 3; N++, Child = Child->NextSibling) {
    GuiItemData *ChildData = GuiItemDataOf(Child);
    // Children without a target are left alone: a null target is kept as null rather than turned
    // into a reference to the control.
    if (ChildData != nullptr && ChildData->Source == GuiSourceEngine && ChildData->Target != nullptr) {
      ChildData->Target = Control;
    }
  }
}

// Whether the pages shown build a row for the control (checks and rules have none).
static BOOLEAN HasRow(const SetupControl *Control) {
  switch (Control->Type) {
    case ControlTypeLockedMarker: case ControlTypeInconsistentIf: case ControlTypeNoSubmitIf: case ControlTypeRule:
      return FALSE;
    default:
      return TRUE;
  }
}

// --- List rows

// The most rows one walk over a form content passes, and the most strings the entries keep.
#define GUI_ROW_WALK_LIMIT 4096
// Once this many strings are kept, further entry strings are still created but not remembered for
// reuse.
#define GUI_LIST_STRING_LIMIT 1024
// The special-control record asks for a changed callback before its list is expanded.
#define SPECIAL_FLAG_NOTIFY_FIRST 0x8U
// The hidden bit of a UEFI load option's attributes.
#define OPTION_HIDDEN_ATTRIBUTE 0x8U

// The record holds the handle as an integer, which goes through UINTN to reach pointer width; the
// operation pointer below is handled the same way.
static EFI_HII_HANDLE HandleOf(const SetupControl *Control) {
  return reinterpret_cast<EFI_HII_HANDLE>(static_cast<UINTN>(Control->HiiHandle));
}

static UINT8 *OpOf(const SetupControl *Control) { return reinterpret_cast<UINT8 *>(static_cast<UINTN>(Control->Opcode)); }

// A condition value of 0xFFFF marks the template of a list. Entry copies carry their real index
// there, so they are not taken for lists and expanded again.
BOOLEAN IsSpecialListControl(const SetupControl *Control) {
  SpecialControlRecord *Record = nullptr;
  return Control != nullptr && GetConditionValue(Control, &Record) == 0xFFFF && Record != nullptr;
}

// Room for one more element of a pool array (doubled up to Limit elements).
static BOOLEAN GrowArray(VOID **Array, UINTN *Capacity, UINTN Count, UINTN ElementSize, UINTN Limit) {
  if (Count < *Capacity) {
    return TRUE;
  }
  if (*Capacity >= Limit) {
    return FALSE;
  }
  // With a limit of 1024 the capacity runs 8, 16, 32 and so on to 1024, after which a full array
  // is refused.
  UINTN NewCapacity = *Capacity == 0 ? 8 : *Capacity * 2;
  NewCapacity = NewCapacity > Limit ? Limit : NewCapacity;
  UINTN Bytes = 0;
  if (!SafeMulUintn(NewCapacity, ElementSize, &Bytes)) {
    return FALSE;
  }
  VOID *Grown = PoolAllocZeroed(Bytes);
  if (Grown == nullptr) {
    return FALSE;
  }
  if (*Array != nullptr) {
    CopyBytes(Grown, *Array, Count * ElementSize);
  }
  FreeAndNull(Array);
  *Array = Grown;
  *Capacity = NewCapacity;
  return TRUE;
}

// Compares addresses only and never reads through Control, so a pointer to a freed or moved record
// may be passed. The copy count stands for "not found".
static UINTN FindCopy(const SetupControl *Control) {
  for (UINTN I = 0; Control != nullptr && I < ListsState.CopyCount; I++) {
    if (ListsState.Copies[I].Control == Control) {
      return I;
    }
  }
  return ListsState.CopyCount;
}

BOOLEAN IsListEntryCopy(const SetupControl *Control) { return FindCopy(Control) < ListsState.CopyCount; }

// Does nothing for a control that is not an entry copy; otherwise the caller's pointer is dangling
// afterwards.
static VOID ReleaseEntryCopy(const SetupControl *Control) {
  UINTN I = FindCopy(Control);
  if (I >= ListsState.CopyCount) {
    return;
  }
  GuiListEntryCopy *Copy = &ListsState.Copies[I];
  ReleaseSpecialOptionsCopy(Copy->Control);
  FreeAndNull(reinterpret_cast<VOID **>(&Copy->Ifr));
  FreeAndNull(reinterpret_cast<VOID **>(&Copy->Control));
  // The last element fills the gap, so the order of the copies changes and an index found earlier
  // no longer holds.
  ListsState.Copies[I] = ListsState.Copies[ListsState.CopyCount - 1];
  ListsState.CopyCount--;
}

// A copy of the control record with its own condition and operation bytes, the condition
// comparing with Index instead of 0xFFFF; null when the pool is exhausted.
static SetupControl *NewEntryCopy(const SetupControl *Control, UINT16 Index) {
  // Room in the array is made before anything is copied, so that recording the finished copy at
  // the end cannot fail.
  if (!GrowArray(reinterpret_cast<VOID **>(&ListsState.Copies), &ListsState.CopyCapacity, ListsState.CopyCount,
                 sizeof(GuiListEntryCopy), GUI_ROW_WALK_LIMIT)) {
    return nullptr;
  }
  // The record has variable length: default data follows it, and a plain sizeof would cut that
  // off.
  UINT32 Size = SetupControlSize(Control->DefaultWidth, Control->ExtraDefaultCount);
  SetupControl *Copy = static_cast<SetupControl *>(PoolAllocZeroed(Size));
  if (Copy == nullptr) {
    return nullptr;
  }
  CopyBytes(Copy, Control, Size);
  // Without its own operation bytes the copy would share the template's, and patching index,
  // prompt or offset would change the template and all its entries.
  UINT8 *Ifr = CloneControlIfr(0, Copy);
  if (Ifr == nullptr) {
    FreeAndNull(reinterpret_cast<VOID **>(&Copy));
    return nullptr;
  }
  UINT32 VariableIndex = FindConditionVariableIndex(Copy);
  const UINT8 *Eq = FindConditionVarstore(Copy, &VariableIndex, nullptr);
  const UINT8 *Op = OpOf(Copy);
  // The comparison is patched only when it lies inside the cloned bytes and before the control's
  // own operation; anything found elsewhere belongs to others and must not be written.
  if (Eq != nullptr && Eq >= Ifr && Eq < Op) {
    UINT8 *Patch = Ifr + (Eq - Ifr);
    if (Patch[0] == EFI_IFR_EQ_ID_VAL_OP && GetIfrLength(Patch) >= 6) {
      // The value follows the 2-byte header and the 2-byte question id, hence offset 4. For index
      // 3 the bytes FF FF become 03 00.
      CopyBytes(Patch + 4, &Index, sizeof(Index));
    } else if (Patch[0] == EFI_IFR_EQ_ID_VAL_LIST_OP && GetIfrLength(Patch) >= 8) {
      // The list form has a 2-byte count before its values, so the first value starts at offset 6.
      CopyBytes(Patch + 6, &Index, sizeof(Index));
    }
  }
  ListsState.Copies[ListsState.CopyCount++] = GuiListEntryCopy{Copy, Ifr};
  return Copy;
}

// The text as the entry's string of that slot: the id it had at the last opening (set
// again when the text changed), else a new string in the control's package.
static EFI_STRING_ID KeptListString(const SetupControl *Control, UINT16 Entry, UINT16 Slot, const CHAR16 *Text) {
  EFI_HII_HANDLE Handle = HandleOf(Control);
  for (UINTN I = 0; I < ListsState.StringCount; I++) {
    GuiListString *Kept = &ListsState.Strings[I];
    if (Kept->Handle != Handle || Kept->SequenceKey != Control->SequenceKey || Kept->QuestionId != Control->QuestionId ||
        Kept->Entry != Entry || Kept->Slot != Slot) {
      continue;
    }
    CHAR16 *Old = FetchHiiString(Handle, Kept->Id, nullptr);
    BOOLEAN Same = Old != nullptr && WideStrCmp(Old, Text) == 0;
    FreeAndNull(reinterpret_cast<VOID **>(&Old));
    // Unchanged text is not written again. If the package does not take the new text under the old
    // id, a new string replaces the remembered one.
    if (Same || SetHiiStringAllLanguagesId(Handle, Kept->Id, Text) == Kept->Id) {
      return Kept->Id;
    }
    Kept->Id = AddStringAllLanguages(Handle, Text);
    return Kept->Id;
  }
  EFI_STRING_ID Id = AddStringAllLanguages(Handle, Text);
  if (Id != 0 && Id != HII_STRING_ID_INVALID &&
      GrowArray(reinterpret_cast<VOID **>(&ListsState.Strings), &ListsState.StringCapacity, ListsState.StringCount,
                sizeof(GuiListString), GUI_LIST_STRING_LIMIT)) {
    ListsState.Strings[ListsState.StringCount++] =
        GuiListString{Handle, Control->SequenceKey, Control->QuestionId, Entry, Slot, Id};
  }
  return Id;
}

// Sets the prompt of the entry's operation (and record) to the string.
static VOID SetEntryPrompt(SetupControl *Entry, EFI_STRING_ID Id) {
  UINT8 *Op = OpOf(Entry);
  if (Id == 0 || Id == HII_STRING_ID_INVALID || Op == nullptr || GetIfrLength(Op) < 4) {
    return;
  }
  CopyBytes(Op + 2, &Id, sizeof(Id));
  Entry->PromptId = Id;
}

// The prompt of entry Number: the form's prompt with its first "%d" (or "%u") replaced by
// the number and "%%" by "%"; any other '%' stays as it is, so that a prompt never reads
// arguments it was not given. A new pool string or null.
static CHAR16 *FormatEntryPrompt(const CHAR16 *Format, UINT32 Number) {
  CHAR16 Digits[11];
  UINTN DigitCount = 0;
  do {
    // The digits come out lowest first, 12 as '2' then '1', and are copied backwards below. The
    // loop runs at least once so that 0 gives "0"; ten digits hold the largest 32-bit number.
    Digits[DigitCount++] = static_cast<CHAR16>(u'0' + Number % 10);
    Number /= 10;
  } while (Number != 0 && DigitCount < 10);
  UINTN Length = 0;
  // An upper bound: each escape shrinks the text, and the number is placed at most once, so format
  // length plus digits plus terminator always suffices.
  if (!SafeAddUintn(WideStrLen(Format), DigitCount + 1, &Length) || !SafeMulUintn(Length, sizeof(CHAR16), &Length)) {
    return nullptr;
  }
  CHAR16 *Text = static_cast<CHAR16 *>(PoolAllocZeroed(Length));
  if (Text == nullptr) {
    return nullptr;
  }
  UINTN At = 0;
  BOOLEAN Placed = FALSE;
  for (const CHAR16 *C = Format; *C != 0; C++) {
    if (C[0] == u'%' && C[1] == u'%') {
      Text[At++] = u'%';
      C++;
    } else if (!Placed && C[0] == u'%' && (C[1] == u'd' || C[1] == u'u')) {
      for (UINTN D = DigitCount; D > 0; D--) {
        Text[At++] = Digits[D - 1];
      }
      Placed = TRUE;
      C++;
    } else {
      Text[At++] = *C;
    }
  }
  return Text;
}

// The load option behind entry Index of a boot or driver list (variables 11, 12, 22).
static const BootOption *EntryOption(UINT32 ListVariable, UINTN Index) {
  if (ListVariable == VAR_INDEX_BOOT_OPTION_COUNT) {
    return BootOptionList != nullptr && Index < BootOptionCount ? &BootOptionList[Index] : nullptr;
  }
  if (ListVariable == VAR_INDEX_DRIVER_OPTION_COUNT) {
    return DriverOptionList != nullptr && Index < DriverOptionCount ? &DriverOptionList[Index] : nullptr;
  }
  UINTN Device = 0;
  for (UINTN I = 0; BootOptionList != nullptr && I < BootOptionCount; I++) {
    const BootOption *Option = &BootOptionList[I];
    UINTN Devices = IsLegacyOption(Option) ? Option->LegacyDeviceCount : 1;
    // With one UEFI option, a legacy group of 3 devices and another UEFI option, index 0 is the
    // first, 1 to 3 the group and 4 the last. A group without devices covers no index.
    if (Index < Device + Devices) {
      return Option;
    }
    Device += Devices;
  }
  return nullptr;
}

// Only entries of these lists stand for load options and can be tested for the hidden attribute.
static BOOLEAN IsOrderList(UINT32 ListVariable) {
  return ListVariable == VAR_INDEX_BOOT_OPTION_COUNT || ListVariable == VAR_INDEX_BOOT_DEVICE_COUNT ||
         ListVariable == VAR_INDEX_DRIVER_OPTION_COUNT;
}

// The number of entries: the first 16-bit value of the list's variable (1 for the language
// codes), never more than the list it counts holds, nor GUI_LIST_ENTRY_LIMIT.
static UINT32 ListEntryCount(UINT32 ListVariable) {
  SetupVariable *Variable = GetSetupVariable(ListVariable);
  if (Variable == nullptr) {
    return 0;
  }
  UINT16 Count = 0;
  if (WideStrCmp(Variable->Name, u"PlatformLangCodes") == 0) {
    Count = 1;
  } else if (EFI_ERROR(GetVariableValue(ListVariable, 0, sizeof(Count), &Count, FALSE))) {
    return 0;
  }
  // The stored count may be ahead of the lists: a variable saying 12 with 9 boot options loaded
  // gives 9, so no entry points past the array.
  UINT32 Limit = GUI_LIST_ENTRY_LIMIT;
  if (ListVariable == VAR_INDEX_BOOT_OPTION_COUNT) {
    Limit = BootOptionCount < Limit ? static_cast<UINT32>(BootOptionCount) : Limit;
  } else if (ListVariable == VAR_INDEX_DRIVER_OPTION_COUNT) {
    Limit = DriverOptionCount < Limit ? static_cast<UINT32>(DriverOptionCount) : Limit;
  } else if (ListVariable == VAR_INDEX_BOOT_DEVICE_COUNT) {
    UINT32 Devices = CountBootDevices();
    Limit = Devices < Limit ? Devices : Limit;
  }
  return Count < Limit ? Count : Limit;
}

// The option list's index (visible options in list order, "Disabled" last) of the option
// the cached order holds at Position.
static UINTN CurrentOrderIndex(BOOLEAN Drivers, UINT32 Position) {
  UINT16 Number = 0;
  if (EFI_ERROR(GetVariableValue(Drivers ? VAR_INDEX_DRIVER_ORDER : VAR_INDEX_BOOT_ORDER, Position * 2,
                                 sizeof(Number), &Number, FALSE))) {
    return Position;
  }
  const BootOption *List = Drivers ? DriverOptionList : BootOptionList;
  UINTN Count = Drivers ? DriverOptionCount : BootOptionCount;
  UINTN Visible = 0;
  for (UINTN I = 0; List != nullptr && I < Count; I++) {
    if ((List[I].Attributes & OPTION_HIDDEN_ATTRIBUTE) != 0) {
      continue;
    }
    if (List[I].Number == Number) {
      return Visible;
    }
    Visible++;
  }
  return Visible;
}

// A one-of entry: prompt "<prompt> n", its storage at the entry's place of an order
// (2 bytes per place) and the options of its list.
static VOID PrepareOneOfEntry(SetupControl *Entry, const SetupControl *Control, UINT32 Number) {
  UINT16 PromptId = GetIfrPromptId(OpOf(Control));
  CHAR16 *Format = PromptId != 0 ? FetchHiiString(HandleOf(Control), PromptId, nullptr) : nullptr;
  CHAR16 *Text = FormatEntryPrompt(Format != nullptr ? Format : u" ", Number);
  if (Text != nullptr) {
    SetEntryPrompt(Entry, KeptListString(Control, static_cast<UINT16>(Number), 0, Text));
  }
  FreeAndNull(reinterpret_cast<VOID **>(&Format));
  FreeAndNull(reinterpret_cast<VOID **>(&Text));
  UINT32 Position = Number - 1;
  UINT8 *Op = OpOf(Entry);
  UINT32 Store = Entry->VariableIndex;
  if ((Store == VAR_INDEX_BOOT_ORDER || Store == VAR_INDEX_DRIVER_ORDER || Store == VAR_INDEX_LEGACY_DEV_ORDER) &&
      GetIfrLength(Op) >= 12) {
    UINT16 Offset = 0;
    CopyBytes(&Offset, Op + 10, sizeof(Offset));
    // Bytes 10 and 11 of the one-of operation hold its variable offset. Entry 3 has position 2 and
    // so stores 4 bytes behind the template's offset.
    Offset = static_cast<UINT16>(Offset + Position * 2);
    CopyBytes(Op + 10, &Offset, sizeof(Offset));
  }
  switch (Store) {
    case VAR_INDEX_BOOT_ORDER: FillBootOrderOptions(Entry, CurrentOrderIndex(FALSE, Position)); break;
    case VAR_INDEX_DRIVER_ORDER: FillDriverOrderOptions(Entry, CurrentOrderIndex(TRUE, Position)); break;
    case VAR_INDEX_LEGACY_DEV_ORDER: FillLegacyOrderOptions(Entry, Position); break;
    case VAR_INDEX_PLATFORM_LANGUAGE: FillLanguageOptions(Entry); break;
    default: break;
  }
}

// The title of the N-th legacy group (not hidden) by its BBS device type.
static const CHAR16 *LegacyGroupTitle(UINTN N) {
  for (UINTN I = 0; BootOptionList != nullptr && I < BootOptionCount; I++) {
    const BootOption *Option = &BootOptionList[I];
    // N is counted down only for visible legacy options, because the earlier tests end the
    // condition for the others.
    if (!IsLegacyOption(Option) || (Option->Attributes & OPTION_HIDDEN_ATTRIBUTE) != 0 || N-- != 0) {
      continue;
    }
    const UINT8 *Node = reinterpret_cast<const UINT8 *>(Option->DevicePath);
    UINT16 Type = 0;
    // The device type is at offset 4 of the BBS device path node. It is read only when both the
    // stored path and the node's own length cover 8 bytes; otherwise the type stays 0 and the
    // title is the unknown one.
    if (Node != nullptr && Option->DevicePathSize >= 8 && (Node[2] | (Node[3] << 8)) >= 8) {
      CopyBytes(&Type, Node + 4, sizeof(Type));
    }
    const CHAR16 *Name = GetBootOptionName(Option);
    switch (Type) {
      case 1: return u"Floppy Drive BBS Priorities";
      case 2:
        return Name != nullptr && WideStrCmp(Name, u"USB") == 0 ? u"USB Device BBS Priorities"
                                                                 : u"Hard Drive BBS Priorities";
      case 3: return u"CD/DVD ROM Drive BBS Priorities";
      case 4: return u"PCMCIA Device BBS Priorities";
      case 5: return u"USB Device BBS Priorities";
      case 6: return u"Network Device BBS Priorities";
      case 0x80: return u"BEV Device BBS Priorities";
      default: return u"Unknown Device BBS Priorities";
    }
  }
  return nullptr;
}

// Names a REF entry after the thing its index stands for. Other control types and the list
// template itself are left unchanged, as is the prompt when no name is found.
VOID BuildBootDeviceItems(GuiItem *Row, SetupControl *Control, BOOLEAN Renew) {
  if (Control == nullptr || Control->Type != ControlTypeRef) {
    return;
  }
  SpecialControlRecord *Record = nullptr;
  UINT16 Value = GetConditionValue(Control, &Record);
  const SpecialControlInfo *Info = reinterpret_cast<const SpecialControlInfo *>(Record);
  if (Info == nullptr || Value == CONDITION_VALUE_NONE || Value == 0xFFFF) {
    return;
  }
  CHAR16 *Owned = nullptr;
  const CHAR16 *Name = nullptr;
  switch (Info->Kind) {
    case SpecialKindBootNow:
      Name = GetBootDeviceName(Value);
      break;
    case SpecialKindLegacyGroup:
      Name = LegacyGroupTitle(Value);
      break;
    case SpecialKindHddSecurity: {
      EFI_STRING_ID Id = UpdateIdeSecDevVariable(Value);
      Owned = Id != 0 ? FetchHiiString(EngineHiiHandle, Id, nullptr) : nullptr;
      Name = Owned;
      break;
    }
    default:
      break;
  }
  if (Name != nullptr) {
    // Slot 1 keeps these strings apart from the numbered one-of prompts in slot 0, whose entry
    // numbers could otherwise give the same key.
    SetEntryPrompt(Control, KeptListString(Control, Value, 1, Name));
  }
  FreeAndNull(reinterpret_cast<VOID **>(&Owned));
  // The texts are refreshed after the prompt changed, so the row must already point at this
  // control.
  if (Renew && Row != nullptr) {
    RefreshGuiItemTexts(Row);
  }
}

// TRUE when the row shows the list control itself or one of its entry copies (only our
// own copies are read: the row of a control record that moved is not).
static BOOLEAN IsRowOfList(const GuiItem *Row, const SetupControl *Control) {
  const SetupControl *Target = GuiRowControl(Row);
  if (Target == nullptr) {
    return FALSE;
  }
  if (Target == Control) {
    return TRUE;
  }
  // The membership test has to come first: it compares addresses only, and just for a live copy
  // may the fields behind it be read. The fields then match even when the list's own record has
  // moved.
  return IsListEntryCopy(Target) && Target->HiiHandle == Control->HiiHandle &&
         Target->SequenceKey == Control->SequenceKey && Target->QuestionId == Control->QuestionId;
}

// Frees the item, its following siblings and everything below them. To free a single item, cut its
// sibling link first.
static VOID FreeItemSubtree(GuiItem *Item) {
  UINT32 Guard = 0;
  while (Item != nullptr && Guard++ < GUI_ROW_WALK_LIMIT) {
    GuiItem *Next = Item->NextSibling;
    FreeItemSubtree(Item->FirstChild);
    GuiItemData *Data = GuiItemDataOf(Item);
    if (Data != nullptr) {
      FreeAndNull(&Data->Text);
      FreeOptionVector(&Data->Options);
      FreeAndNull(reinterpret_cast<VOID **>(&Item->Data));
    }
    FreeGuiPropertyList(&Item->Properties);
    FreeAndNull(reinterpret_cast<VOID **>(&Item));
    Item = Next;
  }
}

// Does not unlink the row: the caller must take it out of the parent's list, and read its next
// sibling, before the call.
VOID FreeListRow(GuiItem *Row) {
  if (Row == nullptr) {
    return;
  }
  // The widgets go first, since their event callback is given the item data freed below.
  ReleaseGuiItemWidgets(Row);
  // The control is fetched while the item data still exists; its copy is released last, when no
  // item of the row refers to it.
  SetupControl *Copy = GuiRowControl(Row);
  Row->NextSibling = nullptr;
  FreeItemSubtree(Row);
  if (IsListEntryCopy(Copy)) {
    ReleaseEntryCopy(Copy);
  }
}

static GuiItem *LastChild(GuiItem *Parent) {
  GuiItem *Last = Parent->FirstChild;
  for (UINT32 N = 0; Last != nullptr && Last->NextSibling != nullptr && N < GUI_ROW_WALK_LIMIT; N++) {
    Last = Last->NextSibling;
  }
  return Last;
}

// Points the row's value items at a one-of entry's options again.
static VOID RebuildRowOptions(GuiItem *Row) {
  UINT32 N = 0;
  for (GuiItem *Child = Row->FirstChild; Child != nullptr && N < GUI_ROW_WALK_LIMIT; Child = Child->NextSibling, N++) {
    GuiItemData *Data = GuiItemDataOf(Child);
    if (Data != nullptr && Data->Options != nullptr) {
      (VOID)BuildOptionVector(Data);
    }
  }
}

// With Make, appends one new row per entry to Content. Without it, gives the rows from Cursor on
// fresh copies and moves Cursor behind the last one used; no row is added or removed. Returns the
// number of entries handled, 0 when the arguments do not fit the mode.
UINT32 ExpandListControlItems(GuiItem *Content, GuiItem **Cursor, SetupControl *Control,
                              const SpecialControlInfo *Info, BOOLEAN Make) {
  if (Control == nullptr || Info == nullptr || (Make && Content == nullptr) || (!Make && Cursor == nullptr)) {
    return 0;
  }
  UINT32 ListVariable = 0;
  (VOID)FindSpecialControl(Control, &ListVariable);
  // The callback may change what the list counts, so it runs before the cached variable is
  // refreshed and the count is read.
  if ((Info->Flags & SPECIAL_FLAG_NOTIFY_FIRST) != 0) {
    (VOID)SendChangedCallback(HandleOf(Control), 0xFFFE, reinterpret_cast<UINTN>(Info));
  }
  RefreshCachedVariable(4);
  UINT32 Count = ListEntryCount(ListVariable);
  const SetupPage *Page = PageOf(Control->Page);
  // Controls storing in these variables list hidden options as well.
  BOOLEAN KeepHidden = Control->VariableIndex == 9 || Control->VariableIndex == 10 || Control->VariableIndex == 24 ||
                       Control->VariableIndex == 25;
  BOOLEAN OneOf = Control->Type == ControlTypeOneOf;
  UINT32 Number = 0;
  // Index is the place in the list and goes into the condition; Number counts only entries shown.
  // With the second of three options hidden, indexes 0 and 2 become entries 1 and 2.
  for (UINT32 Index = 0; Index < Count; Index++) {
    // Tested before a copy is made: once the existing rows run out, the remaining entries get none
    // and no copy is left unused.
    if (!Make && (*Cursor == nullptr || !IsRowOfList(*Cursor, Control))) {
      break;
    }
    if (IsOrderList(ListVariable) && !KeepHidden) {
      const BootOption *Option = EntryOption(ListVariable, Index);
      if (Option == nullptr || (Option->Attributes & OPTION_HIDDEN_ATTRIBUTE) != 0) {
        continue;
      }
    }
    // One-of entries are exempt, so their numbering and order positions do not depend on disabled
    // devices.
    if ((ListVariable == VAR_INDEX_BOOT_OPTION_COUNT || ListVariable == VAR_INDEX_BOOT_DEVICE_COUNT) && !OneOf &&
        IsBootDeviceDisabled(Index, TRUE)) {
      continue;
    }
    SetupControl *Entry = NewEntryCopy(Control, static_cast<UINT16>(Index));
    if (Entry == nullptr) {
      break;
    }
    Number++;
    if (OneOf) {
      PrepareOneOfEntry(Entry, Control, Number);
    }
    if (Make) {
      // Prompt and options have to be ready before the row is built from the entry. There is no
      // row yet, hence nothing to refresh.
      BuildBootDeviceItems(nullptr, Entry, FALSE);
      GuiBuildControlRow(Content, Entry, Page);
      GuiItem *Last = LastChild(Content);
      if (Last == nullptr || GuiRowControl(Last) != Entry) {
        ReleaseEntryCopy(Entry);  // no row could be made: nothing refers to the copy
        break;
      }
    } else {
      GuiItem *Row = *Cursor;
      // The old target is remembered and its copy released only after the row and its options were
      // moved to the new entry.
      SetupControl *Old = GuiRowControl(Row);
      PointRow(Row, Entry);
      BuildBootDeviceItems(Row, Entry, TRUE);
      RebuildRowOptions(Row);
      *Cursor = Row->NextSibling;
      if (Old != Entry && IsListEntryCopy(Old)) {
        ReleaseEntryCopy(Old);
      }
    }
  }
  // Expanding a list is not to count as an edit, whatever the callback or the refresh did to the
  // flag.
  ValuesChangedFlag = 0;
  return Number;
}

// Replaces the rows of the list control's last expansion (from Cursor on; or the row of the
// control itself) by a new expansion in their place; returns the row that followed them.
static GuiItem *RebuildListRun(GuiItem *Content, GuiItem *Cursor, SetupControl *Control,
                               const SpecialControlInfo *Info) {
  GuiItem *Behind = Cursor;
  for (UINT32 N = 0; Behind != nullptr && N < GUI_ROW_WALK_LIMIT && IsRowOfList(Behind, Control); N++) {
    Behind = Behind->NextSibling;
  }
  // Without a cursor the run belongs at the end of the form, and the new rows follow its last
  // child.
  GuiItem *Before = Cursor != nullptr ? Cursor->PrevSibling : LastChild(Content);
  if (Before != nullptr) {
    Before->NextSibling = nullptr;
  } else {
    Content->FirstChild = nullptr;
  }
  for (GuiItem *Row = Cursor; Row != Behind;) {
    GuiItem *Next = Row->NextSibling;
    FreeListRow(Row);
    Row = Next;
  }
  (VOID)ExpandListControlItems(Content, nullptr, Control, Info, TRUE);
  if (Behind != nullptr) {
    // The last child is looked up again, as the expansion may have added several rows or none;
    // with none, the tail joins what stood before the run.
    GuiItem *Last = LastChild(Content);
    Behind->PrevSibling = Last;
    if (Last != nullptr) {
      Last->NextSibling = Behind;
    } else {
      Content->FirstChild = Behind;
    }
  }
  return Behind;
}

// Walks controls and rows side by side: an ordinary control accounts for one row, a list control
// for its whole run. The order of the rows must therefore be that of the page's controls.
VOID RebuildDynamicPageItems(GuiItem *PageItem, SetupPage *Page) {
  GuiSetListRowsRebuilt(0);
  if (PageItem == nullptr || Page == nullptr) {
    return;
  }
  GuiItem *Content = FindFormContentItem(PageItem);
  GuiItem *Cursor = FirstRow(Content);
  BOOLEAN Rebuilt = FALSE;
  for (UINT32 I = 0; I < Page->ControlCount; I++) {
    SetupControl *Control = GetPageControl(Page->PageNumber, I);
    if (Control == nullptr) {
      continue;
    }
    // Set anew for each control found, before those without a row are skipped, so that after the
    // loop it tells about the page's last control of any type.
    GuiSetVar9Or25Flag(Control->VariableIndex == 9 || Control->VariableIndex == 25 ? 1 : 0);
    if (!HasRow(Control)) {
      continue;  // the pages build no row for checks and rules
    }
    const SpecialControlInfo *Info =
        Content != nullptr && IsSpecialListControl(Control) ? FindSpecialControl(Control, nullptr) : nullptr;
    if (Info == nullptr) {
      Cursor = Cursor != nullptr ? Cursor->NextSibling : nullptr;
      continue;
    }
    Cursor = RebuildListRun(Content, Cursor, Control, Info);
    Rebuilt = TRUE;
  }
  if (Rebuilt) {
    const GuiStyleRow *Style = GuiFormContentStyle();
    if (Style != nullptr) {
      // New rows come without the form's styles. The table is applied once for the whole content,
      // after all lists were rebuilt and before the page is marked for rebuilding.
      ApplyStyleTable(Content, Style);
    }
    GuiSetListRowsRebuilt(1);
    RaiseGuiItemDirty(PageItem, GuiDirtyRebuild);
  }
}

// Item data holds plain pointers to page and control records, which a rebuild of the pages
// replaces. Tab pages are found again by number and form id and their items pointed at the new
// records.
VOID RelinkQuestionsToItems(VOID) {
  for (UINT32 Number = 0; PageTable != nullptr && Number < PageTable->Count; Number++) {
    SetupPage *Page = PageOf(Number);
    if (Page == nullptr || Page->HiiHandle == 0) {
      continue;
    }
    GuiItem *Tab = GuiFindTabPage(Number);
    GuiItemData *TabData = GuiItemDataOf(Tab);
    // A tab page built for another form under the same number is not relinked, since its rows
    // belong to other controls.
    if (TabData == nullptr || TabData->FormId != Page->FormId || TabData->PageNumber != Page->PageNumber) {
      continue;
    }
    TabData->Target = Page;
    GuiItem *Content = FindFormContentItem(Tab);
    GuiItemData *ContentData = GuiItemDataOf(Content);
    if (ContentData == nullptr) {
      continue;
    }
    ContentData->Target = Page;
    // The rows and the controls walked together; a list control re-points the rows of its
    // entries. Rows left over, or controls without a row, no longer match: the tab page goes.
    GuiItem *Row = FirstRow(Content);
    BOOLEAN Matches = TRUE;
    for (UINT32 I = 0; I < Page->ControlCount && Matches; I++) {
      SetupControl *Control = GetPageControl(Number, I);
      if (Control == nullptr || !HasRow(Control)) {
        continue;
      }
      const SpecialControlInfo *Info = IsSpecialListControl(Control) ? FindSpecialControl(Control, nullptr) : nullptr;
      if (Info != nullptr) {
        (VOID)ExpandListControlItems(Content, &Row, Control, Info, FALSE);
        for (UINT32 N = 0; Row != nullptr && N < GUI_ROW_WALK_LIMIT && IsRowOfList(Row, Control); N++) {
          // Skipped so that the next control meets its own row; the skipped rows stay in the tree
          // with the copies they had.
          Row = Row->NextSibling;  // entries the list no longer has
        }
        continue;
      }
      if (Row == nullptr) {
        Matches = FALSE;
        break;
      }
      PointRow(Row, Control);
      Row = Row->NextSibling;
    }
    // Five controls against four rows, or a row left after the last control, means the form
    // changed its shape, which re-pointing cannot mend.
    if (!Matches || Row != nullptr) {
      GuiDropTabPage(Tab);
    }
  }
}

// TRUE when the tab page's page is still the live page it was built for.
static BOOLEAN TabPageLive(const GuiItem *Tab) {
  GuiItemData *Data = GuiItemDataOf(Tab);
  SetupPage *Page = Data != nullptr ? PageOf(Data->PageNumber) : nullptr;
  return Page != nullptr && Page->HiiHandle != 0 && Page->HiiHandle != SETUP_PAGE_REMOVED_HANDLE &&
         Page->FormId == Data->FormId;
}

// Brings the tab pages in line with formsets added, rebuilt or removed, then chooses the page to
// show.
VOID GuiApplyDynamicPages(VOID) {
  GuiItem *Advanced = GuiItemTreeView()->AdvancedPage;
  if (Advanced == nullptr) {
    return;
  }
  // Until the advanced page exists the seen count is left alone, so a rebuild before that is still
  // picked up later. Relinking comes before the checks below.
  if (DynamicRebuiltPageCount() != ListsState.SeenRebuiltCount) {
    ListsState.SeenRebuiltCount = DynamicRebuiltPageCount();
    RelinkQuestionsToItems();
  }
  GuiItem *Current = GuiItemTreeView()->CurrentTabPage;
  BOOLEAN CurrentDropped = FALSE;
  for (UINT32 Number = 0; PageTable != nullptr && Number < PageTable->Count; Number++) {
    GuiItem *Tab = GuiFindTabPage(Number);
    if (Tab != nullptr && !TabPageLive(Tab)) {
      GuiDropTabPage(Tab);
      CurrentDropped = CurrentDropped || Tab == Current;
    }
  }
  // The tab shown is checked on its own, because looking up its page number may yield another item
  // or none.
  if (Current != nullptr && !TabPageLive(Current)) {
    GuiDropTabPage(Current);
    CurrentDropped = TRUE;
  }
  UINT32 Request = TakeDynamicShowPageRequest();
  // A requested page takes precedence over the start form. If it cannot be shown, the start form
  // is still opened when the current tab was dropped; otherwise the current page stays.
  if (Request != 0 && GuiGotoFormPage(Request) != nullptr) {
    return;
  }
  if (CurrentDropped) {
    GuiShowStartForm();
  }
}
