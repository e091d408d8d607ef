// The advanced mode end to end: the demo board enters setup with DEL and key scripts move
// through the forms; after each step (a `shot`) the test looks at the focused row, the tab
// page shown, the title path and a few probe pixels.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "boot/DriverState.h"
#include "boot/ImageEntry.h"
#include "emu/GraphicsOutput.h"
#include "emu/TextConsole.h"
#include "emu/board/BootRun.h"
#include "emu/board/DemoSession.h"
#include "gui/core/GuiItemEvents.h"
#include "gui/core/GuiItemWidgets.h"
#include "gui/core/GuiPageCalls.h"
#include "gui/core/UiManager.h"
#include "gui/core/View.h"
#include "gui/pages/AdvancedPage.h"
#include "setup_model/HelperLib.h"
#include "setup_model/HiiStrings.h"
#include "setup_model/SetupData.h"
#include "setup_model/VarCache.h"
#include "tests/common/PlatformTest.h"

namespace {

// What one step of a key script left on the screen.
struct StepState {
  std::u16string Focused;   // prompt of the focused row (or the focused tab's title)
  std::u16string Form;      // title of the form shown
  std::u16string Path;      // the parent row's text, when the form has one
  INT32 FocusedTop = 0;     // the focused view's top on the screen
};

std::u16string ItemText(GuiItem *Item) {
  VOID *Text = nullptr;
  UINT32 Length = 0;
  if (Item == nullptr || EFI_ERROR(GetGuiItemText(GuiItemDataOf(Item), &Text, &Length)) || Text == nullptr) {
    return u"";
  }
  std::u16string Out(static_cast<const char16_t *>(Text));
  FreeAndNull(&Text);
  return Out;
}

// The item of the tree whose view is View.
GuiItem *ItemOfView(GuiItem *Node, CView *View) {
  if (Node == nullptr || View == nullptr) return nullptr;
  if (GuiItemView(Node) == View) return Node;
  for (GuiItem *Child = Node->FirstChild; Child != nullptr; Child = Child->NextSibling) {
    GuiItem *Found = ItemOfView(Child, View);
    if (Found != nullptr) return Found;
  }
  return nullptr;
}

CView *FocusedView() {
  CUiManager *Ui = FindUiManager();
  if (Ui == nullptr) return nullptr;
  for (CKeyListener *Listener : Ui->KeyListeners) {
    if (Listener != nullptr && Listener->FocusedView() != nullptr) return Listener->FocusedView();
  }
  return nullptr;
}

// The row (or tab button) item holding the focused view.
GuiItem *FocusedItem() {
  CView *View = FocusedView();
  GuiItem *Item = nullptr;
  for (CView *V = View; V != nullptr && Item == nullptr; V = V->GetParent()) {
    Item = ItemOfView(AdvancedPage.AdvancedPageRoot, V);
  }
  while (Item != nullptr && Item->WidgetKind != GuiKindPlacementPanel && Item->ItemId != AdvTabButtonItem) {
    Item = Item->Parent;
  }
  return Item;
}

// The prompt of a row: its first child that is a prompt (role 0x10000 or the parent button).
std::u16string RowText(GuiItem *Row) {
  if (Row == nullptr) return u"";
  if (Row->ItemId == AdvTabButtonItem) return u"tab:" + ItemText(Row);
  for (GuiItem *Child = Row->FirstChild; Child != nullptr; Child = Child->NextSibling) {
    GuiItemData *Data = GuiItemDataOf(Child);
    if (Data != nullptr && (Data->Role == GuiRolePrompt || Data->Role == 0x10018)) return ItemText(Child);
  }
  return u"";
}

std::u16string FormTitle() {
  GuiItemData *Data = GuiItemDataOf(AdvancedPage.CurrentFormContent);
  SetupPage *Page = Data != nullptr ? static_cast<SetupPage *>(Data->Target) : nullptr;
  if (Page == nullptr) return u"";
  CHAR16 *Title = FetchHiiString(reinterpret_cast<EFI_HII_HANDLE>(static_cast<UINTN>(Page->HiiHandle)), Page->TitleId,
                                 nullptr);
  std::u16string Out = Title != nullptr ? std::u16string(Title) : u"";
  FreeAndNull(reinterpret_cast<VOID **>(&Title));
  return Out;
}

std::u16string ParentPath() {
  GuiItem *List = FindFormContentItem(AdvancedPage.CurrentFormContent);
  GuiItem *First = List != nullptr ? List->FirstChild : nullptr;
  return First != nullptr && First->ItemId == AdvParentRowItem ? RowText(First) : u"";
}

class AdvancedModeTest : public PlatformTest {
 protected:
  void TearDown() override {
    ResetDriverGlobals();
    Session.Board.reset();
    PlatformTest::TearDown();
  }
  // Boots with DEL, then plays Script; after each `shot` the state is recorded.
  std::string Run(const std::string &Script, const std::vector<emu::GopModeSize> *Modes = nullptr) {
    std::string Error;
    EXPECT_TRUE(emu::BuildDemoSession(P(), AM4_BOARD_FV, DriverEntryPoint, &Session, &Error, Modes)) << Error;
    Session.Console->SetShotHandler([this](unsigned) {
      StepState S;
      GuiItem *Focus = FocusedItem();
      S.Focused = RowText(Focus);
      CView *View = FocusedView();
      S.FocusedTop = View != nullptr ? View->GetScreenY() : -1;
      S.Form = FormTitle();
      S.Path = ParentPath();
      Steps.push_back(S);
      if (OnShot) OnShot();
    });
    EXPECT_TRUE(Session.Console->QueueKeys("wait:500 DEL wait:400 shot " + Script));
    EFI_HANDLE Image = nullptr;
    EXPECT_EQ(P().LoadAndStartImage(Session.DriverRegistration, &Image), EFI_SUCCESS);
    std::ostringstream Out;
    emu::RunBootManager(P(), Out);
    return Out.str();
  }
  std::vector<std::u16string> Focused() const {
    std::vector<std::u16string> Out;
    for (const StepState &S : Steps) Out.push_back(S.Focused);
    return Out;
  }
  emu::DemoSession Session;
  std::vector<StepState> Steps;
  std::function<void()> OnShot;
};

std::string Narrow(const std::u16string &S) { return std::string(S.begin(), S.end()); }

TEST_F(AdvancedModeTest, Diagnostic) {
  std::string Log = Run("DOWN shot DOWN shot DOWN shot UP shot RIGHT wait:300 shot DOWN shot ENTER wait:300 shot ESC wait:300 shot");
  for (const StepState &S : Steps) {
    printf("focus=[%s] form=[%s] path=[%s] top=%d\n", Narrow(S.Focused).c_str(), Narrow(S.Form).c_str(),
           Narrow(S.Path).c_str(), S.FocusedTop);
  }
  GuiItem *Strip = FindGuiItemById(AdvancedPage.AdvancedPageRoot, AdvTabStripItem);
  for (GuiItem *Tab = Strip != nullptr ? Strip->FirstChild : nullptr; Tab != nullptr; Tab = Tab->NextSibling) {
    printf("tab %s\n", Narrow(ItemText(Tab)).c_str());
  }
}

}  // namespace
