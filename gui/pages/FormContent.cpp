// Form content rows: one engine page as a tab page of the advanced mode. The tab page holds
// a background and the form list; the list holds the parent row (when the page has a
// parent) and one row per control, each row a placement panel with its prompt, its value
// and, for a REF, the submenu arrow before the prompt.
#include "efi/Ifr.h"
#include "gui/core/GuiItemLists.h"
#include "gui/core/GuiItemWidgets.h"
#include "gui/core/View.h"
#include "gui/pages/AdvancedPage.h"
#include "gui/pages/GuiPageRecords.h"
#include "gui/widgets/GuiWidgetProperties.h"
#include "setup_model/Condition.h"
#include "setup_model/ControlValue.h"
#include "setup_model/HelperLib.h"
#include "setup_model/HiiStrings.h"
#include "setup_model/Ifr.h"
#include "setup_model/SetupBuilder.h"
#include "setup_model/SetupData.h"

// Item ids of row prompts.
enum : UINT32 {
  // Ids given when a row is built. SetRowItemRole can later exchange PromptPlain and PromptOneOf
  // for an id that depends on a level; the other ids stay as they are.
  PromptPlain = 0x10001,
  PromptButton = 0x10002,
  PromptSubtitle = 0x10005,
  PromptText = 0x10006,
  PromptCheckbox = 0x10009,
  PromptOneOf = 0x1000B,
  PromptSubtitleType = 0x1000D,
};

// The control stores the opcode's address as an integer. It may be 0, so callers test the result
// for null before reading the bytes: the opcode at 0, the length byte at 1, then the opcode's own
// data.
static const UINT8 *OpcodeOf(const SetupControl *Control) {
  return reinterpret_cast<const UINT8 *>(static_cast<UINTN>(Control->Opcode));
}

static EFI_HII_HANDLE HandleOf(UINT64 Handle) { return reinterpret_cast<EFI_HII_HANDLE>(static_cast<UINTN>(Handle)); }

// Turns the condition result into an item state. A suppressed control still gets its row, only
// with another state, so the list keeps one row for it whatever the condition says.
static UINT8 RowState(const SetupControl *Control) {
  switch (EvaluateControlCondition(Control)) {
    case 1: case 2: return GuiStateSuppressed;
    case 3: return GuiStateGrayed;
    default: return GuiStateNormal;
  }
}

// Makes an item together with its data record, or nothing: when one allocation fails, the other is
// freed. Target is only stored and is not freed on failure, so a caller that allocated it keeps it
// in that case. The new item is unlinked until AppendGuiItem.
static GuiItem *NewItem(UINT32 Kind, UINT32 ItemId, UINT32 Source, UINT32 Role, VOID *Target, UINT8 State) {
  GuiItem *Item = NewGuiItem();
  GuiItemData *Data = NewGuiItemData(Source, Role, Target);
  if (Item == nullptr || Data == nullptr) {
    FreeAndNull(reinterpret_cast<VOID **>(&Item));
    FreeAndNull(reinterpret_cast<VOID **>(&Data));
    return nullptr;
  }
  Data->State = State;
  Item->Data = Data;
  Item->WidgetKind = Kind;
  Item->ItemId = ItemId;
  Item->DirtyLevel = GuiDirtyValues;
  return Item;
}

// Either sign is enough, the opcode or the control type, so a control without an opcode can still
// be a subtitle by its type.
static BOOLEAN IsSubtitle(const SetupControl *Control) {
  const UINT8 *Op = OpcodeOf(Control);
  return (Op != nullptr && Op[0] == EFI_IFR_SUBTITLE_OP) || Control->Type == ControlTypeSubtitle;
}

// TRUE when the TEXT control's prompt is exactly ":--:" (a separator line).
static BOOLEAN IsSeparatorText(const SetupControl *Control) {
  const UINT8 *Op = OpcodeOf(Control);
  // The type and length tests come first: bytes 2 and 3 exist only in an opcode of at least 4
  // bytes, and the string is fetched for TEXT controls alone.
  if (Control->Type != ControlTypeText || Op == nullptr || Op[1] < 4) {
    return FALSE;
  }
  // The prompt's string id is stored low byte first: 0x34 0x12 gives 0x1234.
  UINT16 Id = static_cast<UINT16>(Op[2] | (Op[3] << 8));
  CHAR16 *Text = FetchHiiString(HandleOf(Control->HiiHandle), Id, nullptr);
  BOOLEAN Separator = Text != nullptr && WideStrCmp(Text, u":--:") == 0;
  FreeAndNull(reinterpret_cast<VOID **>(&Text));
  return Separator;
}

// The order of the tests decides. Form 10076 has its own ids for subtitle opcodes and texts and is
// asked first; elsewhere the subtitle type wins over the subtitle opcode, so a control with both
// gets 0x1000D and not 0x10005.
static UINT32 PromptId(const SetupControl *Control, const SetupPage *Page) {
  const UINT8 *Op = OpcodeOf(Control);
  BOOLEAN SubtitleOp = Op != nullptr && Op[0] == EFI_IFR_SUBTITLE_OP;
  if (Page != nullptr && Page->FormId == 10076) {
    if (SubtitleOp) {
      return 0x1001D;
    }
    if (Control->Type == ControlTypeText) {
      return 0x1001E;
    }
  }
  if (Control->Type == ControlTypeSubtitle) {
    return PromptSubtitleType;
  }
  if (SubtitleOp) {
    return PromptSubtitle;
  }
  switch (Control->Type) {
    case ControlTypeText: return PromptText;
    case ControlTypeCheckbox: return PromptCheckbox;
    case ControlTypeOneOf: return PromptOneOf;
    // REF, password and action controls land here too, but BuildFormControlRow then replaces their
    // id with PromptButton.
    default: return PromptPlain;
  }
}

VOID SetRowItemRole(GuiItem *Prompt, UINT8 Level) {
  if (Prompt == nullptr) {
    return;
  }
  // Levels above 3 share the last step. A one-of prompt at level 2 becomes 0x1001A and at level 9
  // 0x1001C; a plain prompt ends at 0x10017, just below the one-of range. As the new ids match
  // neither test, a second call changes nothing.
  UINT32 Step = Level > 3 ? 4 : Level;
  if (Prompt->ItemId == PromptOneOf) {
    Prompt->ItemId = 0x10018 + Step;
  } else if (Prompt->ItemId == PromptPlain) {
    Prompt->ItemId = 0x10013 + Step;
  }
}

// Appends the row, then its arrow, prompt and value, each as soon as it exists. When an allocation
// fails, the function returns and the pieces made so far stay in the list, to be freed with the
// tab page. The items share one state and point to the same control, which they do not own.
VOID BuildFormControlRow(GuiItem *List, SetupControl *Control, const SetupPage *Page) {
  if (List == nullptr || Control == nullptr) {
    return;
  }
  UINT8 State = RowState(Control);
  UINT32 RowId = GuiIdRow;
  if (IsSubtitle(Control) || Control->Type == ControlTypeText) {
    RowId = AdvTextRowItem;
  } else if (Control->Type == ControlTypeDate || Control->Type == ControlTypeTime) {
    RowId = AdvDateRowItem;
  }
  GuiItem *Row = NewItem(GuiKindPlacementPanel, RowId, GuiSourceEngine, GuiRoleControlRow, Control, State);
  if (Row == nullptr) {
    return;
  }
  Row->Interactive = 1;
  // Lets the help line and the remembered position follow the focus; see RowFocusCallback.
  GuiItemDataOf(Row)->RowCallback = RowFocusCallback;
  AppendGuiItem(List, Row);
  // The arrow is appended before the prompt, which makes it the row's first child.
  if (Control->Type == ControlTypeRef) {
    GuiItem *Arrow = NewItem(GuiKindPicture, AdvSubmenuArrowItem, GuiSourceEngine, 0, Control, State);
    if (Arrow == nullptr) {
      return;
    }
    AppendGuiItem(Row, Arrow);
    Row->ItemId = AdvRefRowItem;
  }
  GuiItem *Prompt = NewItem(GuiKindTextLabel, PromptId(Control, Page), GuiSourceEngine, GuiRolePrompt, Control, State);
  if (Prompt == nullptr) {
    return;
  }
  Prompt->ValueType = GuiValueText;
  Prompt->DataKind = GuiDataText;
  BOOLEAN Separator = FALSE;
  // These prompts are themselves what the user presses, so they become interactive push buttons
  // instead of labels.
  if (Control->Type == ControlTypeRef || Control->Type == ControlTypePassword || Control->Type == ControlTypeAction) {
    Prompt->WidgetKind = GuiKindPushButton;
    Prompt->ItemId = PromptButton;
    Prompt->Interactive = 1;
  } else if (IsSeparatorText(Control)) {
    Prompt->WidgetKind = GuiKindSeparator;
    Prompt->ItemId = AdvSeparatorItem;
    Separator = TRUE;
  }
  AppendGuiItem(Row, Prompt);
  // An action is missing from this test on purpose of the row's layout: its prompt is a button,
  // yet it still gets a value item. The kinds listed end with the prompt.
  if (IsSubtitle(Control) || Separator || Control->Type == ControlTypeRef || Control->Type == ControlTypePassword) {
    return;
  }
  GuiItem *Value = NewItem(0, 0, GuiSourceEngine, GuiRoleValue, Control, State);
  if (Value == nullptr) {
    return;
  }
  GuiItemData *ValueData = GuiItemDataOf(Value);
  // The control's refresh interval, taken out of its flag bits; 0 means that it has none.
  UINT8 Refresh = static_cast<UINT8>((Control->Flags & CONTROL_FLAG_REFRESH_MASK) >> CONTROL_FLAG_REFRESH_SHIFT);
  if (Control->Type == ControlTypeDate || Control->Type == ControlTypeTime) {
    // The divisor depends on the kind, and the division drops the remainder. An interval of 12
    // gives 2 for a date or time, 12 for an action and 1 for the rest, where anything below 10
    // gives 0.
    ValueData->RefreshCountdown = Refresh / 5;
  } else if (Control->Type == ControlTypeAction) {
    ValueData->RefreshCountdown = Refresh;
  } else {
    ValueData->RefreshCountdown = Refresh / 10;
  }
  // On form 10013, an interactive one-of without an interval of its own is refreshed all the same.
  // This is the only case here that also sets RefreshPeriod.
  if (Refresh == 0 && (Control->Flags & CONTROL_FLAG_INTERACTIVE) != 0 && Page != nullptr && Page->FormId == 10013 &&
      Control->Type == ControlTypeOneOf) {
    ValueData->RefreshCountdown = 3;
    ValueData->RefreshPeriod = 3;
  }
  SetValueItemKind(Value, Control);
  // Comes after SetValueItemKind so that this form's id is the one that remains.
  if (Page != nullptr && Page->FormId == 10076 && Control->Type == ControlTypeText) {
    Value->ItemId = 0x1001F;
  }
  AppendGuiItem(Row, Value);
}

// Only own records are freed. An engine item's Target is a setup control or page that several
// items share and that outlives them.
static VOID ReleaseRecord(GuiItemData *Data) {
  if (Data != nullptr && Data->Source == GuiSourceOwn) {
    FreeAndNull(&Data->Target);
  }
}

// Builds the row that leads back to the parent page. It has an own source and no control behind
// it, so FindRowForControl steps over it.
VOID AddFormRowItem(GuiItem *List, SetupPage *Page) {
  if (List == nullptr || Page == nullptr) {
    return;
  }
  GuiItem *Row = NewItem(GuiKindPlacementPanel, AdvParentRowItem, GuiSourceOwn, GuiRoleControlRow, nullptr, 0);
  if (Row == nullptr) {
    return;
  }
  AppendGuiItem(List, Row);
  GuiItem *Arrow = NewItem(GuiKindPicture, AdvParentArrowItem, GuiSourceEngine, 0, nullptr, 0);
  if (Arrow == nullptr) {
    return;
  }
  AppendGuiItem(Row, Arrow);
  FormLinkRecord *Link = static_cast<FormLinkRecord *>(PoolAllocZeroed(56));
  // The button is tried only when the link record exists, so one test covers both failures. Until
  // the button is made, the record belongs to this function and is freed here; afterwards it is
  // the button's Target and goes with it in ReleaseRecord.
  GuiItem *Button = Link != nullptr ? NewItem(GuiKindPushButton, AdvParentButtonItem, GuiSourceOwn, 0x10018, Link, 0)
                                    : nullptr;
  if (Button == nullptr) {
    FreeAndNull(reinterpret_cast<VOID **>(&Link));
    return;
  }
  Link->Head = GUI_OWN_NO_TEXT;
  Link->EventCallback = FormRowCallback;
  Link->Page = Page;
  Link->PageNumber = Page->PageNumber;
  Link->FormId = Page->FormId;
  // The destination FormRowCallback uses when the button is pressed.
  Link->ParentPageNumber = Page->ParentPage;
  Button->ValueType = GuiValueText;
  Button->Interactive = 1;
  AppendGuiItem(Row, Button);
}

// One tab page item, its background and its form list, appended to the tab pages container.
static GuiItem *NewTabPage(GuiItem *Container, SetupPage *Page, GuiItem **List) {
  GuiItem *Tab = NewItem(GuiKindPageContainer, AdvTabPageItem, GuiSourceEngine, GuiRoleFormRoot, Page, 0);
  if (Tab == nullptr) {
    return nullptr;
  }
  GuiItemDataOf(Tab)->PageNumber = static_cast<UINT16>(Page->PageNumber);
  GuiItemDataOf(Tab)->FormId = Page->FormId;
  // Linked before its children exist: if one of them cannot be made, null is returned while the
  // tab stays in the container.
  AppendGuiItem(Container, Tab);
  GuiItem *Background = NewItem(GuiKindPicture, AdvTabBackgroundItem, GuiSourceOwn, 0, nullptr, 0);
  if (Background == nullptr) {
    return nullptr;
  }
  AppendGuiItem(Tab, Background);
  *List = NewItem(GuiKindVerticalList, AdvFormListItem, GuiSourceEngine, GuiRoleFormContent, Page, 0);
  if (*List == nullptr) {
    return nullptr;
  }
  (*List)->LocalId = 28700;
  GuiItemDataOf(*List)->PageNumber = static_cast<UINT16>(Page->PageNumber);
  GuiItemDataOf(*List)->FormId = Page->FormId;
  AppendGuiItem(Tab, *List);
  return Tab;
}

// These control types carry rules for the form and show nothing themselves. Types not named here
// get a row.
static BOOLEAN HasRow(const SetupControl *Control) {
  switch (Control->Type) {
    case ControlTypeLockedMarker: case ControlTypeInconsistentIf: case ControlTypeNoSubmitIf: case ControlTypeRule:
      return FALSE;
    default:
      return TRUE;
  }
}

// Takes the page numbers from First up to, but not including, End: 3 and 6 build pages 3, 4 and 5.
// When a tab page cannot be made completely, the build stops there.
VOID BuildFormContent(UINT32 First, UINT32 End) {
  GuiItem *Container = AdvancedPageState()->TabPages;
  if (Container == nullptr) {
    return;
  }
  UINT32 MainPage = 0;
  for (UINT32 Number = First; Number < End; Number++) {
    SetupPage *Page = nullptr;
    if (GetPageRecord(Number, &Page) != EFI_SUCCESS || Page == nullptr || Page->HiiHandle == 0 ||
        Page->HiiHandle == SETUP_PAGE_REMOVED_HANDLE || Page->FormId == 10005) {
      continue;
    }
    // The main form gets no tab page; its number is kept for the parent test below.
    if (Page->FormId == ADV_MAIN_FORM_ID) {
      MainPage = Number;
      continue;
    }
    GuiItem *List = nullptr;
    GuiItem *Tab = NewTabPage(Container, Page, &List);
    if (Tab == nullptr) {
      return;
    }
    // A page directly below the main page needs no way back. Both numbers are compared because
    // MainPage is still 0 when the main form lies outside the range or has not been reached yet.
    // The parent row has to be added before the controls, as FindRowForControl expects it only in
    // first place.
    if (Page->ParentPage != 0 && Page->ParentPage != MainPage && Page->ParentPage != AdvancedPageState()->MainPageNumber) {
      AddFormRowItem(List, Page);
    }
    for (UINT32 I = 0; I < Page->ControlCount; I++) {
      SetupControl *Control = GetPageControl(Number, I);
      if (Control != nullptr && HasRow(Control)) {
        BuildFormControlRow(List, Control, Page);
      }
    }
    // Applied last, when the rows and their final item ids are in the tree.
    ApplyStyleTable(Tab, FormContentStyle);
  }
}

// Frees an item subtree built here: the data of every item, own records included.
static VOID FreeItems(GuiItem *Item) {
  while (Item != nullptr) {
    // The sibling is read before the item is freed. Siblings are walked in the loop and children
    // by recursion, so the stack grows with the depth of the tree and not with the number of rows.
    GuiItem *Next = Item->NextSibling;
    FreeItems(Item->FirstChild);
    GuiItemData *Data = GuiItemDataOf(Item);
    if (Data != nullptr) {
      // The own record, the text and the options hang on the data, so they go before it.
      ReleaseRecord(Data);
      FreeAndNull(&Data->Text);
      FreeOptionVector(&Data->Options);
      FreeAndNull(reinterpret_cast<VOID **>(&Item->Data));
    }
    FreeGuiPropertyList(&Item->Properties);
    FreeAndNull(reinterpret_cast<VOID **>(&Item));
    Item = Next;
  }
}

VOID FreeFormContent(GuiItem *TabPage) {
  if (TabPage == nullptr) {
    return;
  }
  GuiItem *Next = TabPage->NextSibling;
  // FreeItems follows the sibling chain, so without this cut the tab pages after this one would be
  // freed too. Links that lead to this tab from its container or an earlier sibling are not
  // changed here.
  TabPage->NextSibling = nullptr;
  FreeItems(TabPage);
  (VOID)Next;
}

// Finds the place where the focus was on this tab page, from the two keys RowFocusCallback stored.
// It yields a focusable view looked up from the row's view, or null when no row matches or the
// matching row has no view.
CView *FindRowForControl(GuiItem *TabPage) {
  GuiItemData *TabData = GuiItemDataOf(TabPage);
  GuiItem *List = FindFormContentItem(TabPage);
  if (TabData == nullptr || List == nullptr) {
    return nullptr;
  }
  GuiItem *Row = List->FirstChild;
  if (Row != nullptr && Row->ItemId == AdvParentRowItem) {
    Row = Row->NextSibling;
  }
  for (; Row != nullptr; Row = Row->NextSibling) {
    // Both keys have to match, so controls with the same question id are told apart by their
    // sequence key.
    SetupControl *Control = GuiRowControl(Row);
    if (Control == nullptr || Control->QuestionId != TabData->RememberedControlKey ||
        Control->SequenceKey != TabData->RememberedSecondKey) {
      continue;
    }
    CView *View = GuiItemView(Row);
    return View != nullptr ? CView::FindNextFocusable(View) : nullptr;
  }
  return nullptr;
}

VOID RowFocusCallback(GuiItemData *RowData, VOID *Detail) {
  if (RowData == nullptr || RowData->Source != GuiSourceEngine) {
    return;
  }
  GuiItem *Help = AdvancedPageState()->HelpLine;
  SetupControl *Control = static_cast<SetupControl *>(RowData->Target);
  CHAR16 *Text = nullptr;
  // A call with a detail only empties the help line; the remembered position stays.
  if (Detail == nullptr && Control != nullptr) {
    // 0 and 0xFFFF both mean that the control has no help text.
    if (Control->HelpId != 0xFFFF && Control->HelpId != 0) {
      Text = FetchHiiString(HandleOf(Control->HiiHandle), Control->HelpId, nullptr);
    }
    // Stored on the tab page and not globally, so each page remembers its own row.
    GuiItemData *TabData = GuiItemDataOf(AdvancedPageState()->CurrentFormContent);
    if (TabData != nullptr) {
      TabData->RememberedControlKey = Control->QuestionId;
      TabData->RememberedSecondKey = Control->SequenceKey;
    }
  }
  // An empty string is shown when there is no help, otherwise the previous row's text would stay
  // on the line.
  if (Text == nullptr) {
    Text = static_cast<CHAR16 *>(PoolAllocZeroed(sizeof(CHAR16)));
  }
  CGuiWidget *Widget = GuiItemWidget(Help);
  if (Widget == nullptr || Text == nullptr) {
    // Without a widget nobody takes the text over, so it is freed here. On the normal path it is
    // passed to SetValueText and not freed afterwards.
    FreeAndNull(reinterpret_cast<VOID **>(&Text));
    return;
  }
  Widget->SetValueType(GuiValueText);
  // The length is in bytes and includes the terminator: four characters give 10.
  Widget->SetValueText(Text, static_cast<UINT32>((WideStrLen(Text) + 1) * sizeof(CHAR16)));
  Widget->Refresh();
  if (Widget->GetView() != nullptr) {
    Widget->GetView()->RequestRedraw();
  }
}

EFI_STATUS FormRowCallback(GuiItemData *Data, VOID *Detail) {
  (VOID)Detail;
  const FormLinkRecord *Link = Data != nullptr ? static_cast<const FormLinkRecord *>(Data->Target) : nullptr;
  if (Link == nullptr) {
    return 0;
  }
  SetFavoritesBack(1);
  UINT32 Target = Link->ParentPageNumber;
  // At depth 1 of the favorites the way back leads to the favorites page instead of the form's
  // parent. At another depth, or when that page is not found, the parent page remains the target.
  if (AdvancedPageState()->FavoritesMode && AdvancedPageState()->FavoritesDepth == 1) {
    SetupPage *Favorites = FindPageByFormId(ADV_FAVORITES_FORM_ID);
    if (Favorites != nullptr) {
      Target = Favorites->PageNumber;
    }
  }
  (VOID)GotoFormPage(Target);
  return 0;
}
