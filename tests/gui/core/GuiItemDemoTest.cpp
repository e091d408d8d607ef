// The item tree over the demo board's forms, through the driver started on the emulated
// platform: every shown control of every page becomes a row whose items carry the kinds of
// its control type, gets its texts, and the rows of a page come up as widgets.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "boot/DriverState.h"
#include "boot/ImageEntry.h"
#include "emu/board/DemoSession.h"
#include "emu/program/SetupReport.h"
#include "gui/core/GuiApplication.h"
#include "gui/core/GuiItem.h"
#include "gui/core/GuiItemWidgets.h"
#include "gui/core/View.h"
#include "gui/widgets/GuiWidgets.h"
#include "setup_model/ControlValue.h"
#include "setup_model/HelperLib.h"
#include "setup_model/SetupData.h"
#include "tests/common/DemoSessionFixture.h"
#include "tests/common/GuiItemTrees.h"

namespace {

// The value item a control type gives: {value type, data kind, widget kind, item id, interactive}.
struct ValueKinds {
  UINT32 ValueType, DataKind, WidgetKind, ItemId;
  UINT8 Interactive;
};

// A control type without an entry here, such as numeric, still counts as a row, but the kinds of
// its value item go unchecked. Text is the one entry that is not interactive.
const std::map<UINT16, ValueKinds> kValueKinds = {
    {ControlTypeText, {GuiValueText, 0, GuiKindTextLabel, GuiIdTextValue, 0}},
    {ControlTypeDate, {GuiValueDate, GuiDataText, GuiKindDatePicker, GuiIdDateValue, 1}},
    {ControlTypeTime, {GuiValueTime, GuiDataText, GuiKindTimePicker, GuiIdTimeValue, 1}},
    {ControlTypeOneOf, {GuiValueText2, GuiDataOptionTable, GuiKindDropDown, GuiIdOneOfValue, 1}},
    {ControlTypeCheckbox, {GuiValueBool, 0, GuiKindToggleSwitch, GuiIdCheckboxValue, 1}},
    {ControlTypePassword, {GuiValueKeyText, GuiDataText, GuiKindEditBox, GuiIdPasswordValue, 1}},
    {ControlTypeString, {GuiValueText, GuiDataText, GuiKindEditBox, GuiIdEditValue, 1}},
    {ControlTypeAction, {GuiValueText, GuiDataText, GuiKindTextLabel, GuiIdRefPrompt, 1}},
};

class GuiItemDemoTest : public DemoSessionFixture {
 protected:
  // The items' data point at controls of the session's page table, so the trees go first, while
  // the session still stands.
  void TearDown() override {
    FreeGuiItemTrees(&Trees);
    DemoSessionFixture::TearDown();
  }
  // A form page: root, one form-content list and the page's rows.
  GuiItem *FormPage(UINT32 PageNumber, UINT32 *Rows) {
    GuiItem *Root = NewGuiItem();
    Root->WidgetKind = GuiKindPageContainer;
    Root->Data = NewGuiItemData(GuiSourceEngine, GuiRoleFormRoot, nullptr);
    GuiItem *Content = NewGuiItem();
    Content->WidgetKind = GuiKindVerticalList;
    Content->Data = NewGuiItemData(GuiSourceEngine, GuiRoleFormContent, nullptr);
    AppendGuiItem(Root, Content);
    *Rows = AppendPageControlRows(Content, PageNumber);
    // Only the root is kept, since the list and its rows hang below it. Recording it here means a
    // test that stops at a failed ASSERT still gets its trees freed in TearDown.
    Trees.push_back(Root);
    // Callers walk the rows from the list; the root stays reachable as its Parent.
    return Content;
  }

  std::vector<GuiItem *> Trees;
};

TEST_F(GuiItemDemoTest, EveryDemoControlGivesARowWithTheKindsOfItsType) {
  ASSERT_NE(PageTable, nullptr);
  UINT32 AllRows = 0, Prompts = 0;
  std::map<UINT16, UINT32> Seen;
  // The walk starts at page 1; page 0 is left out here and stands for "none found" in the widget
  // test below.
  for (UINT32 Page = 1; Page < PageTable->Count; Page++) {
    UINT32 Rows = 0;
    GuiItem *Content = FormPage(Page, &Rows);
    AllRows += Rows;
    for (GuiItem *Row = Content->FirstChild; Row != nullptr; Row = Row->NextSibling) {
      ASSERT_EQ(GuiItemDataOf(Row)->Role, GuiRoleControlRow);
      const SetupControl *Control = static_cast<const SetupControl *>(GuiItemDataOf(Row)->Target);
      Seen[Control->Type]++;
      GuiItem *Prompt = Row->FirstChild;
      ASSERT_NE(Prompt, nullptr);
      VOID *Text = nullptr;
      UINT32 Length = 0;
      // A prompt without text is no failure here, it just isn't counted. Length is in bytes and
      // includes the terminator: "Main" gives 10, so the zero is expected at index 10 / 2 - 1 = 4.
      if (!EFI_ERROR(GetGuiItemText(GuiItemDataOf(Prompt), &Text, &Length))) {
        Prompts++;
        EXPECT_EQ(Length % 2, 0u);
        EXPECT_EQ(static_cast<CHAR16 *>(Text)[Length / 2 - 1], 0);
      }
      FreeAndNull(&Text);
      GuiItem *Value = Prompt->NextSibling;
      auto Kinds = kValueKinds.find(Control->Type);
      // Rows with a prompt alone, and types the table doesn't list, end here; they have already
      // been counted in Seen and AllRows.
      if (Kinds == kValueKinds.end() || Value == nullptr) {
        continue;
      }
      EXPECT_EQ(Value->ValueType, Kinds->second.ValueType) << Control->Type;
      EXPECT_EQ(Value->DataKind, Kinds->second.DataKind) << Control->Type;
      EXPECT_EQ(Value->WidgetKind, Kinds->second.WidgetKind) << Control->Type;
      EXPECT_EQ(Value->ItemId, Kinds->second.ItemId) << Control->Type;
      EXPECT_EQ(Value->Interactive, Kinds->second.Interactive) << Control->Type;
      if (Control->Type == ControlTypeOneOf) {
        // This has to be an ASSERT, because the next line reads through the pointer.
        ASSERT_NE(GuiItemDataOf(Value)->Options, nullptr);
        EXPECT_GT(GuiItemDataOf(Value)->Options->Count, 0);
      }
    }
  }
  EXPECT_GT(AllRows, 20u);
  EXPECT_GT(Prompts, AllRows / 2);  // the demo's prompts come from its string packages
  EXPECT_GT(Seen[ControlTypeOneOf], 0u);
  EXPECT_GT(Seen[ControlTypeCheckbox] + Seen[ControlTypeNumeric], 0u);
}

TEST_F(GuiItemDemoTest, ADemoFormPageComesUpAsWidgets) {
  CGuiApplication *App = GetGuiApplication();
  App->ScreenWidth = 1920;
  App->ScreenHeight = 1080;
  // The order matters: the desktop view needs the screen root as its parent, and both the views
  // and the widget classes have to exist before ShowGuiPage builds widgets from items.
  App->ScreenRoot = CView::Create(nullptr);
  App->ScreenRoot->SetWidth(1920);
  App->ScreenRoot->SetHeight(1080);
  CView *Desktop = CView::Create(App->ScreenRoot);
  Desktop->SetHandler(App);
  RegisterGuiWidgets();
  UINT32 Best = 0, BestRows = 0;
  for (UINT32 Page = 1; Page < PageTable->Count; Page++) {
    SetupPage *Record = nullptr;
    // The strict comparison keeps the first of equally long pages: counts of 4, 9 and 9 on pages 1
    // to 3 choose page 2. Pages without controls can't win, so Best stays 0 if no page has one.
    if (GetPageRecord(Page, &Record) == EFI_SUCCESS && Record->ControlCount > BestRows) {
      Best = Page;
      BestRows = Record->ControlCount;
    }
  }
  ASSERT_NE(Best, 0u);
  UINT32 Rows = 0;
  GuiItem *Content = FormPage(Best, &Rows);
  ASSERT_GT(Rows, 0u);
  // The page is shown by its root, not by the list that FormPage returns.
  ShowGuiPage(Content->Parent, nullptr);
  EXPECT_EQ(CurrentGuiPage, Content->Parent);
  UINT32 Widgets = 0;
  for (GuiItem *Row = Content->FirstChild; Row != nullptr; Row = Row->NextSibling) {
    ASSERT_NE(GuiItemWidget(Row), nullptr);
    // A row's view hangs in the list's content view, not directly in the list widget's own view.
    EXPECT_EQ(GuiItemView(Row)->GetParent(), GuiItemWidget(Content)->GetContentView());
    for (GuiItem *Child = Row->FirstChild; Child != nullptr; Child = Child->NextSibling) {
      Widgets += GuiItemWidget(Child) != nullptr ? 1 : 0;
      EXPECT_EQ(GuiItemWidget(Child)->GetState(), GuiItemDataOf(Child)->State);
    }
  }
  // Widgets counts the children of the rows, not the rows themselves, so at least one per row on
  // average is asked for.
  EXPECT_GE(Widgets, Rows);
}

}  // namespace
