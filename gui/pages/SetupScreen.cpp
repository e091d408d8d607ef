// The first setup screen: the engine's first top-level form as a page of control rows
// (prompt and value of every control, drawn by the widgets the factory makes), under a title
// band with the form's title. The advanced mode's tabs replace it once they are built.
#include "gui/core/GuiItemWidgets.h"
#include "gui/core/GuiLaunch.h"
#include "gui/core/GuiRegistry.h"
#include "gui/core/GuiStyle.h"
#include "gui/pages/GuiDialogs_private.h"
#include "gui/pages/GuiPageRecords.h"
#include "gui/core/GuiPageCalls.h"
#include "gui/widgets/GuiWidgetProperties.h"
#include "setup_model/ControlValue.h"
#include "setup_model/HelperLib.h"
#include "setup_model/HiiStrings.h"
#include "setup_model/SetupData.h"

VOID GuiPageStandinsResetGlobals(VOID);

// Local ids and item ids of the screen's rows.
enum : UINT32 {
  SetupScreenRootId = 0x7000,
  SetupScreenBandId = 0x7001,
  SetupScreenTitleId = 0x7002,
  SetupScreenRuleId = 0x7003,
  SetupScreenListId = 0x7004,
  SetupScreenTabsId = 0x7006,
  SetupScreenMarkId = 0x7008,
  SetupScreenItemBase = 0x7800,
  SetupScreenTabItem = 0x7810,       // a form title of the tab strip
  SetupScreenTabShownItem = 0x7811,  // the title of the form shown
};

// The form header's role: its record keeps the form's SetupPage (the title is the form's).
#define SETUP_ROLE_FORM_HEADER 0x10018

#define SETUP_ROW_TOP 0        // first row inside the list
#define SETUP_ROW_PITCH 30     // design pixels from row to row
#define SETUP_ROW_LIMIT 18     // rows that fit the list
#define SETUP_TAB_WIDTH 120    // design pixels of one form title in the tab strip
#define SETUP_TAB_LEFT 24

static const GuiPageRecord SetupScreenRows[] = {
    // Handler  TextId  ValueType     WidgetKind             Parent              LocalId              ItemId
    {0,         0,      0,            GuiKindPageContainer,  0,                  SetupScreenRootId,   SetupScreenItemBase + 0},
    {0,         0,      GuiValueText, GuiKindTextLabel,      SetupScreenRootId,  SetupScreenBandId,   SetupScreenItemBase + 1},
    {0,         0,      GuiValueText, GuiKindTextLabel,      SetupScreenRootId,  SetupScreenTitleId,  SetupScreenItemBase + 2},
    {0,         0,      0,            GuiKindSeparator,      SetupScreenRootId,  SetupScreenRuleId,   SetupScreenItemBase + 3},
    {0,         0,      0,            GuiKindVerticalList,   SetupScreenRootId,  SetupScreenListId,   SetupScreenItemBase + 4},
    {0,         0,      0,            GuiKindHorizontalList, SetupScreenRootId,  SetupScreenTabsId,   SetupScreenItemBase + 6},
    {0,         0,      0,            GuiKindSeparator,      SetupScreenRootId,  SetupScreenMarkId,   SetupScreenItemBase + 7},
};

static const GuiRoleMapRow SetupScreenRoles[] = {
    {SetupScreenBandId,   0x10080},  // "Setup"
    {SetupScreenTitleId,  SETUP_ROLE_FORM_HEADER},
};

#define ROW_STYLE(Id, X, Y, W, H)                                                             \
  {Id, PropX, {X}}, {Id, PropY, {Y}}, {Id, PropWidth, {W}}, {Id, PropHeight, {H}}

static const GuiStyleRow SetupScreenStyle[] = {
    ROW_STYLE(SetupScreenItemBase + 0, 0, 0, 1024, 768),
    {SetupScreenItemBase + 0, PropBackgroundColor, {0xFF14171CU}},
    {SetupScreenItemBase + 0, PropFillBackground, {1}},
    {SetupScreenItemBase + 0, 0, {0}},
    ROW_STYLE(SetupScreenItemBase + 1, 0, 0, 1024, 52),
    {SetupScreenItemBase + 1, PropBackgroundColor, {0xFF8C1515U}},
    {SetupScreenItemBase + 1, PropFillBackground, {1}},
    {SetupScreenItemBase + 1, PropTextColor, {0xFFFFFFFFU}},
    {SetupScreenItemBase + 1, PropFontSize, {26}},
    {SetupScreenItemBase + 1, PropPaddingX, {24}},
    {SetupScreenItemBase + 1, PropPaddingY, {10}},
    {SetupScreenItemBase + 1, 0, {0}},
    ROW_STYLE(SetupScreenItemBase + 6, 0, 52, 1024, 34),
    {SetupScreenItemBase + 6, PropBackgroundColor, {0xFF262A31U}},
    {SetupScreenItemBase + 6, PropFillBackground, {1}},
    {SetupScreenItemBase + 6, 0, {0}},
    {SetupScreenTabItem, PropY, {0}}, {SetupScreenTabItem, PropWidth, {120}}, {SetupScreenTabItem, PropHeight, {34}},
    {SetupScreenTabItem, PropTextColor, {0xFFB8BDC6U}}, {SetupScreenTabItem, PropFontSize, {17}},
    {SetupScreenTabItem, PropPaddingX, {14}}, {SetupScreenTabItem, PropPaddingY, {7}},
    {SetupScreenTabItem, 0, {0}},
    {SetupScreenTabShownItem, PropY, {0}}, {SetupScreenTabShownItem, PropWidth, {120}},
    {SetupScreenTabShownItem, PropHeight, {34}}, {SetupScreenTabShownItem, PropTextColor, {0xFFFFD24AU}},
    {SetupScreenTabShownItem, PropFontSize, {17}}, {SetupScreenTabShownItem, PropPaddingX, {14}},
    {SetupScreenTabShownItem, PropPaddingY, {7}}, {SetupScreenTabShownItem, 0, {0}},
    // The shown form's mark under its title.
    ROW_STYLE(SetupScreenItemBase + 7, 0, 83, 120, 3),
    {SetupScreenItemBase + 7, PropBackgroundColor, {0xFFFFD24AU}},
    {SetupScreenItemBase + 7, 0, {0}},
    ROW_STYLE(SetupScreenItemBase + 2, 40, 98, 944, 34),
    {SetupScreenItemBase + 2, PropTextColor, {0xFFFFD24AU}},
    {SetupScreenItemBase + 2, PropFontSize, {24}},
    {SetupScreenItemBase + 2, 0, {0}},
    ROW_STYLE(SetupScreenItemBase + 3, 40, 136, 944, 2),
    {SetupScreenItemBase + 3, PropBackgroundColor, {0xFF8C1515U}},
    {SetupScreenItemBase + 3, 0, {0}},
    ROW_STYLE(SetupScreenItemBase + 4, 40, 148, 944, 566),
    {SetupScreenItemBase + 4, 0, {0}},
    // The control rows (run-time rows): the row, its prompts and its values.
    {GuiIdRow, PropX, {0}}, {GuiIdRow, PropWidth, {944}}, {GuiIdRow, PropHeight, {28}},
    {GuiIdRow, 0, {0}},
#define PROMPT_STYLE(Id)                                                                      \
  ROW_STYLE(Id, 12, 3, 470, 24), {Id, PropTextColor, {0xFFE6E8EBU}}, {Id, PropFontSize, {18}}, \
      {Id, 0, {0}}
    PROMPT_STYLE(GuiIdPrompt),
    PROMPT_STYLE(GuiIdRefPrompt),
    PROMPT_STYLE(GuiIdCheckboxPrompt),
    PROMPT_STYLE(GuiIdOneOfPrompt),
    PROMPT_STYLE(GuiIdTextPrompt),
    ROW_STYLE(GuiIdSubtitlePrompt, 0, 3, 944, 24), {GuiIdSubtitlePrompt, PropTextColor, {0xFF7FB2FFU}},
    {GuiIdSubtitlePrompt, PropFontSize, {18}}, {GuiIdSubtitlePrompt, 0, {0}},
#define VALUE_STYLE(Id)                                                                       \
  ROW_STYLE(Id, 500, 3, 430, 24), {Id, PropTextColor, {0xFFFFD24AU}}, {Id, PropFontSize, {18}}, \
      {Id, 0, {0}}
    VALUE_STYLE(GuiIdCheckboxValue),
    VALUE_STYLE(GuiIdTextValue),
    VALUE_STYLE(GuiIdOneOfValue),
    VALUE_STYLE(GuiIdPasswordValue),
    VALUE_STYLE(GuiIdDateValue),
    VALUE_STYLE(GuiIdTimeValue),
    VALUE_STYLE(GuiIdEditValue),
    {0, 0, {0}},
};

// The form header's record: an own record's leading text id (none), then the page.
struct SetupFormHeader {
  UINT16 TextId;
  SetupPage *Page;
};

// A tab strip title's record: the REF's prompt id, then the REF (an own item that shows a
// control's text).
struct SetupTabRecord {
  UINT16 TextId;
  SetupControl *Control;
};
static_assert(__builtin_offsetof(SetupTabRecord, Control) == 8, "the control is the record's second pointer");

static struct {
  GuiItem *Items;  // the page table's item array; Items[0] is the root
  SetupFormHeader Header;
  UINT32 RowCount; // control rows added
} Screen;

// Texts of the screen's own roles: the form title.
static EFI_STATUS SetupScreenOwnText(GuiItemData *Data, VOID **Text, UINT32 *Length) {
  if (Data == nullptr || Data->Role != SETUP_ROLE_FORM_HEADER) {
    return DialogOwnText(Data, Text, Length);
  }
  const SetupFormHeader *Header = static_cast<const SetupFormHeader *>(Data->Target);
  if (Header == nullptr || Header->Page == nullptr) {
    return EFI_NOT_FOUND;
  }
  EFI_HII_HANDLE Handle = reinterpret_cast<EFI_HII_HANDLE>(static_cast<UINTN>(Header->Page->HiiHandle));
  CHAR16 *Title = FetchHiiString(Handle, Header->Page->TitleId, nullptr);
  if (Title == nullptr) {
    return EFI_NOT_FOUND;
  }
  UINTN Bytes = (WideStrLen(Title) + 1) * sizeof(CHAR16);
  *Text = Title;
  *Length = static_cast<UINT32>(Bytes);
  return EFI_SUCCESS;
}

VOID RegisterGuiPages(VOID) {
  GuiSetOwnItemTextFunction(SetupScreenOwnText);
  RegisterDialogPages();
}

// The top-level menu: the first page below the root page whose formset is present; its
// REFs lead to the top-level forms.
static SetupPage *TopLevelMenu(UINT32 *Number) {
  for (UINT32 N = 1; PageTable != nullptr && N < PageTable->Count; N++) {
    SetupPage *Page = nullptr;
    if (!EFI_ERROR(GetPageRecord(N, &Page)) && Page != nullptr && Page->ParentPage == 0 && Page->HiiHandle != 0) {
      *Number = N;
      return Page;
    }
  }
  return nullptr;
}

// TRUE when the page holds anything beyond subtitles.
static BOOLEAN PageHasContent(UINT32 Number, const SetupPage *Page) {
  for (UINT32 I = 0; I < Page->ControlCount; I++) {
    SetupControl *Control = GetPageControl(Number, I);
    if (Control != nullptr && Control->Type != ControlTypeSubtitle) {
      return TRUE;
    }
  }
  return FALSE;
}

// The first top-level form with content (a form of subtitles only is passed over), or the
// menu itself when none has.
static SetupPage *FirstTopLevelPage(UINT32 MenuNumber, SetupPage *Menu, UINT32 *Number) {
  for (UINT32 I = 0; I < Menu->ControlCount; I++) {
    SetupControl *Control = GetPageControl(MenuNumber, I);
    SetupPage *Page = nullptr;
    if (Control != nullptr && Control->Type == ControlTypeRef &&
        !EFI_ERROR(GetPageRecord(Control->DestinationPage, &Page)) && Page != nullptr &&
        PageHasContent(Control->DestinationPage, Page)) {
      *Number = Control->DestinationPage;
      return Page;
    }
  }
  *Number = MenuNumber;
  return Menu;
}

// One title per REF of the menu, side by side; the title of the form shown is marked.
static VOID AddTabTitles(GuiItem *Strip, UINT32 MenuNumber, const SetupPage *Menu, UINT32 Shown) {
  INT32 X = 0;
  for (UINT32 I = 0; I < Menu->ControlCount; I++) {
    SetupControl *Control = GetPageControl(MenuNumber, I);
    if (Control == nullptr || Control->Type != ControlTypeRef) {
      continue;
    }
    GuiItem *Item = NewGuiItem();
    SetupTabRecord *Record = static_cast<SetupTabRecord *>(PoolAllocZeroed(sizeof(SetupTabRecord)));
    GuiItemData *Data = Record != nullptr ? NewGuiItemData(GuiSourceOwn, GuiRoleOwnControlText, Record) : nullptr;
    if (Item == nullptr || Data == nullptr) {
      FreeAndNull(reinterpret_cast<VOID **>(&Item));
      FreeAndNull(reinterpret_cast<VOID **>(&Record));
      return;
    }
    Record->TextId = Control->PromptId;
    Record->Control = Control;
    Item->Data = Data;
    Item->ValueType = GuiValueText;
    Item->WidgetKind = GuiKindTextLabel;
    Item->ItemId = Control->DestinationPage == Shown ? SetupScreenTabShownItem : SetupScreenTabItem;
    Item->LocalId = SetupScreenTabsId + 1;
    Item->DirtyLevel = GuiDirtyValues;
    AppendGuiItem(Strip, Item);
    X += SETUP_TAB_WIDTH;
  }
}

// Places each tab title right of the one before, and the mark under the shown one.
static VOID PlaceTabTitles(GuiItem *Strip, GuiItem *Mark) {
  INT32 Index = 0;
  for (GuiItem *Tab = Strip->FirstChild; Tab != nullptr; Tab = Tab->NextSibling, Index++) {
    INT32 X = static_cast<INT32>((SETUP_TAB_LEFT + Index * SETUP_TAB_WIDTH) * GuiScaleX);
    (VOID)AddGuiProperty(&Tab->Properties, PropX, sizeof(X), &X);
    if (Mark != nullptr && Tab->ItemId == SetupScreenTabShownItem) {
      (VOID)AddGuiProperty(&Mark->Properties, PropX, sizeof(X), &X);
    }
  }
}

// Frees run-time rows made from engine controls: the items, their data and properties.
static VOID FreeEngineItems(GuiItem *Item) {
  while (Item != nullptr) {
    GuiItem *Next = Item->NextSibling;
    FreeEngineItems(Item->FirstChild);
    GuiItemData *Data = GuiItemDataOf(Item);
    if (Data != nullptr && Data->Source == GuiSourceOwn) {
      FreeAndNull(&Data->Target);  // a tab title's record
    }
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

// One control row per control of the page (up to the rows that fit), each placed below the
// one before.
static VOID AddControlRows(GuiItem *List, UINT32 PageNumber, const SetupPage *Page) {
  for (UINT32 I = 0; I < Page->ControlCount && Screen.RowCount < SETUP_ROW_LIMIT; I++) {
    SetupControl *Control = GetPageControl(PageNumber, I);
    if (Control == nullptr || Control->Type == ControlTypeInconsistentIf || Control->Type == ControlTypeNoSubmitIf ||
        Control->Type == ControlTypeRule) {
      continue;
    }
    GuiItem *Last = List->FirstChild;
    while (Last != nullptr && Last->NextSibling != nullptr) {
      Last = Last->NextSibling;
    }
    GuiItem *Help = BuildControlRowItems(List, Control);
    GuiItem *Row = Last != nullptr ? Last->NextSibling : List->FirstChild;
    if (Help != nullptr && Help->Parent == nullptr) {
      FreeEngineItems(Help);
    }
    if (Row == nullptr) {
      return;
    }
    Screen.RowCount++;
  }
}

// Places each row below the one before (after the style table gave the rows their group).
static VOID PlaceControlRows(GuiItem *List) {
  INT32 Index = 0;
  for (GuiItem *Row = List->FirstChild; Row != nullptr; Row = Row->NextSibling, Index++) {
    INT32 Y = static_cast<INT32>((SETUP_ROW_TOP + Index * SETUP_ROW_PITCH) * GuiScaleY);
    (VOID)AddGuiProperty(&Row->Properties, PropY, sizeof(Y), &Y);
  }
}

VOID BuildAdvancedPage(VOID) {
  if (Screen.Items != nullptr) {
    return;
  }
  GuiPageDesc Desc = {SetupScreenRows, sizeof(SetupScreenRows) / sizeof(SetupScreenRows[0]), SetupScreenRoles,
                      sizeof(SetupScreenRoles) / sizeof(SetupScreenRoles[0]), nullptr, GuiOwnShort, nullptr};
  if (EFI_ERROR(BuildPageItems(&Desc, &Screen.Items))) {
    return;
  }
  GuiItem *Root = &Screen.Items[0];
  UINT32 MenuNumber = 0;
  UINT32 Number = 0;
  SetupPage *Menu = TopLevelMenu(&MenuNumber);
  SetupPage *Page = Menu != nullptr ? FirstTopLevelPage(MenuNumber, Menu, &Number) : nullptr;
  GuiItem *Title = FindGuiItemById(Root, SetupScreenItemBase + 2);
  GuiItemData *TitleData = GuiItemDataOf(Title);
  if (TitleData != nullptr) {
    // The header's record replaces the own record the builder gave it.
    FreeAndNull(&TitleData->Target);
    Screen.Header.TextId = GUI_OWN_NO_TEXT;
    Screen.Header.Page = Page;
    TitleData->Target = &Screen.Header;
  }
  GuiItem *Band = FindGuiItemById(Root, SetupScreenItemBase + 1);
  GuiItemData *BandData = GuiItemDataOf(Band);
  if (BandData != nullptr) {
    BandData->Role = 0x10080;  // "Setup"
  }
  GuiItem *Strip = FindGuiItemById(Root, SetupScreenItemBase + 6);
  if (Menu != nullptr && Strip != nullptr) {
    AddTabTitles(Strip, MenuNumber, Menu, Number);
  }
  GuiItem *List = FindGuiItemById(Root, SetupScreenItemBase + 4);
  if (Page != nullptr && List != nullptr) {
    AddControlRows(List, Number, Page);
  }
  ApplyStyleTable(Root, SetupScreenStyle);
  if (List != nullptr) {
    PlaceControlRows(List);
  }
  if (Strip != nullptr) {
    PlaceTabTitles(Strip, FindGuiItemById(Root, SetupScreenItemBase + 7));
  }
}

GuiItem *SetupScreenRoot(VOID) { return Screen.Items != nullptr ? &Screen.Items[0] : nullptr; }

VOID ShowSetupStartPage(VOID) {
  GuiItem *Root = SetupScreenRoot();
  if (Root != nullptr) {
    ShowGuiPage(Root, nullptr);
  }
}

static VOID FreeSetupScreen(VOID) {
  if (Screen.Items == nullptr) {
    return;
  }
  GuiItem *Root = &Screen.Items[0];
  const UINT32 RunTimeParents[] = {SetupScreenItemBase + 4, SetupScreenItemBase + 6};
  for (UINT32 Id : RunTimeParents) {
    GuiItem *Parent = FindGuiItemById(Root, Id);
    if (Parent != nullptr) {
      FreeEngineItems(Parent->FirstChild);
      Parent->FirstChild = nullptr;
    }
  }
  GuiItem *Title = FindGuiItemById(Root, SetupScreenItemBase + 2);
  GuiItemData *TitleData = GuiItemDataOf(Title);
  if (TitleData != nullptr && TitleData->Target == &Screen.Header) {
    TitleData->Target = nullptr;
  }
  FreePageItems(Root);
  FreeAndNull(reinterpret_cast<VOID **>(&Screen.Items));
  Screen.Header = SetupFormHeader{};
  Screen.RowCount = 0;
}

VOID ReleaseGuiPages(VOID) {
  ReleaseDialogPages();
  GuiItem *Root = SetupScreenRoot();
  if (Root != nullptr) {
    ReleaseGuiItemWidgets(Root);
  }
  FreeSetupScreen();
}

VOID GuiPagesResetGlobals(VOID) {
  ReleaseGuiPages();
  GuiPageStandinsResetGlobals();
}
