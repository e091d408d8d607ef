// Title paths, list rebuilds and relinking of the engine forms' item trees.
#include "gui/core/GuiItemLists.h"

#include "gui/core/GuiItemEvents.h"
#include "gui/core/GuiItemWidgets.h"
#include "gui/core/GuiStyle.h"
#include "setup_model/ControlValue.h"
#include "setup_model/DynamicPackage.h"
#include "setup_model/HelperLib.h"
#include "setup_model/HiiStrings.h"
#include "setup_model/SetupBuilder.h"
#include "setup_model/SetupData.h"

static GuiItemListsStateRecord ListsState = {};

VOID GuiItemListsResetGlobals(VOID) { ListsState = GuiItemListsStateRecord{}; }

static SetupPage *PageOf(UINT32 Number) {
  SetupPage *Page = nullptr;
  return GetPageRecord(Number, &Page) == EFI_SUCCESS ? Page : nullptr;
}

static CHAR16 *PageTitle(const SetupPage *Page) {
  if (Page == nullptr || Page->HiiHandle == 0) {
    return nullptr;
  }
  return FetchHiiString(reinterpret_cast<EFI_HII_HANDLE>(static_cast<UINTN>(Page->HiiHandle)), Page->TitleId, nullptr);
}

static CHAR16 *JoinPath(CHAR16 *Parent, CHAR16 *Title) {
  if (Parent == nullptr) {
    return Title;
  }
  if (Title == nullptr) {
    return Parent;
  }
  UINTN Length = 0;
  CHAR16 *Path = nullptr;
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

static CHAR16 *TitlePathAt(UINT32 PageNumber, UINT32 Depth) {
  SetupPage *Page = PageNumber != 0 ? PageOf(PageNumber) : nullptr;
  if (Page == nullptr) {
    return nullptr;
  }
  CHAR16 *Parent = nullptr;
  // A parent chain beyond the depth limit (a cycle of parent pages) stops the climb.
  if (Page->ParentPage >= 2 && Page->ParentPage != PageNumber && Depth < GUI_TITLE_PATH_DEPTH) {
    GuiNavigation.TitleLevel++;
    Parent = TitlePathAt(Page->ParentPage, Depth + 1);
    if (GuiNavigation.PathLimitMode && GuiNavigation.TitleLevel > GuiNavigation.PathLimit) {
      GuiNavigation.TitleLevel--;
      return Parent;
    }
  }
  CHAR16 *Title = nullptr;
  if (GuiNavigation.PathLimitMode && Page->ParentPage <= 1) {
    Title = PageTitle(FindPageByFormId(10003));
  } else {
    Title = PageTitle(Page);
  }
  return JoinPath(Parent, Title);
}

CHAR16 *BuildPageTitlePath(UINT32 PageNumber) { return TitlePathAt(PageNumber, 0); }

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

VOID RebuildDynamicPageItems(GuiItem *PageItem, SetupPage *Page) {
  GuiNavigation.ListRowsRebuiltFlag = 0;
  if (PageItem == nullptr || Page == nullptr) {
    return;
  }
  for (UINT32 I = 0; I < Page->ControlCount; I++) {
    SetupControl *Control = GetPageControl(Page->PageNumber, I);
    if (Control != nullptr) {
      GuiNavigation.Var9Or25Flag = Control->VariableIndex == 9 || Control->VariableIndex == 25 ? 1 : 0;
    }
  }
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

VOID RelinkQuestionsToItems(VOID) {
  for (UINT32 Number = 0; PageTable != nullptr && Number < PageTable->Count; Number++) {
    SetupPage *Page = PageOf(Number);
    if (Page == nullptr || Page->HiiHandle == 0) {
      continue;
    }
    GuiItem *Tab = GuiFindTabPage(Number);
    GuiItemData *TabData = GuiItemDataOf(Tab);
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
    GuiItem *Row = FirstRow(Content);
    UINT32 Rows = 0;
    for (UINT32 I = 0; I < Page->ControlCount; I++) {
      SetupControl *Control = GetPageControl(Number, I);
      if (Control == nullptr || !HasRow(Control)) {
        continue;
      }
      Rows++;
      if (Row != nullptr) {
        PointRow(Row, Control);
        Row = Row->NextSibling;
      }
    }
    // Rows that do not match the page's controls any more: the tab page goes.
    UINT32 Items = 0;
    for (GuiItem *R = FirstRow(Content); R != nullptr; R = R->NextSibling) {
      Items++;
    }
    if (Items != Rows) {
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

VOID GuiApplyDynamicPages(VOID) {
  GuiItem *Advanced = GuiItemTree.AdvancedPage;
  if (Advanced == nullptr) {
    return;
  }
  if (DynamicRebuiltPageCount != ListsState.SeenRebuiltCount) {
    ListsState.SeenRebuiltCount = DynamicRebuiltPageCount;
    RelinkQuestionsToItems();
  }
  GuiItem *Current = GuiItemTree.CurrentTabPage;
  BOOLEAN CurrentDropped = FALSE;
  for (UINT32 Number = 0; PageTable != nullptr && Number < PageTable->Count; Number++) {
    GuiItem *Tab = GuiFindTabPage(Number);
    if (Tab != nullptr && !TabPageLive(Tab)) {
      GuiDropTabPage(Tab);
      CurrentDropped = CurrentDropped || Tab == Current;
    }
  }
  if (Current != nullptr && !TabPageLive(Current)) {
    GuiDropTabPage(Current);
    CurrentDropped = TRUE;
  }
  UINT32 Request = DynamicShowPageRequest;
  DynamicShowPageRequest = 0;
  if (Request != 0 && GuiGotoFormPage(Request) != nullptr) {
    return;
  }
  if (CurrentDropped) {
    GuiShowStartForm();
  }
}
