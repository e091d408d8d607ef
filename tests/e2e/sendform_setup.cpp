// A platform driver's menu shows its own formset through the system's form browser: SendForm
// on the demo board's network driver runs the graphical setup on that formset alone, opened
// on its top page, and the setup's own forms are not offered.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "boot/DriverState.h"
#include "boot/ImageEntry.h"
#include "efi/Guids.h"
#include "efi/Protocol/FormBrowser2.h"
#include "emu/GraphicsOutput.h"
#include "emu/TextConsole.h"
#include "emu/board/BootRun.h"
#include "emu/board/DemoSession.h"
#include "gui/core/GuiItemWidgets.h"
#include "gui/core/GuiLaunch.h"
#include "gui/core/GuiPageCalls.h"
#include "gui/pages/AdvancedPage.h"
#include "setup_model/HelperLib.h"
#include "setup_model/HiiStrings.h"
#include "setup_model/SetupBuilder.h"
#include "setup_model/SetupData.h"
#include "tests/common/DemoSessionFixture.h"
#include "tools/board/DemoBoard.h"

namespace {

class SendFormSetupTest : public DemoSessionFixture {
 protected:
  SendFormSetupTest() : DemoSessionFixture(DemoStart::Started) {}
  void SetUp() override {
    DemoSessionFixture::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(gBS->LocateProtocol(&gEfiFormBrowser2ProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Browser)),
              EFI_SUCCESS);
  }

  // The HII handle whose form package holds the formset.
  EFI_HII_HANDLE HandleOf(const EFI_GUID &FormSet) {
    UINTN Count = 0;
    EFI_HII_HANDLE *Handles = ListHiiHandles(&Count);
    EFI_HII_HANDLE Found = nullptr;
    for (UINTN I = 0; I < Count && Found == nullptr; I++) {
      UINT64 Size = 0;
      UINT8 *Package = ExportFormPackage(Handles[I], &Size);
      if (Package != nullptr && std::memcmp(Package + 4 + 2, &FormSet, sizeof(EFI_GUID)) == 0) {
        Found = Handles[I];
      }
      FreeAndNull(reinterpret_cast<VOID **>(&Package));
    }
    FreeAndNull(reinterpret_cast<VOID **>(&Handles));
    return Found;
  }

  // Runs SendForm as a platform menu would; the run stops once its key script is used up
  // while setup runs (the status is then the script's end, not SendForm's).
  void RunSendForm(std::vector<EFI_HII_HANDLE> Handles, const EFI_GUID *FormSet) {
    ASSERT_TRUE(Session.Console->QueueKeys("wait:300"));
    EFI_GUID Guid = FormSet != nullptr ? *FormSet : EFI_GUID{};
    try {
      Browser->SendForm(Browser, Handles.data(), Handles.size(), FormSet != nullptr ? &Guid : nullptr, 0, nullptr,
                        nullptr);
      ADD_FAILURE() << "SendForm came back before its setup read a key";
    } catch (const emu::KeyScriptEnded &) {
      // The run's end unwound SendForm, which owns its handle list while it runs.
      FreeAndNull(reinterpret_cast<VOID **>(&BuilderLists()->SendFormHandleList));
    }
    ASSERT_TRUE(emu::SetupEntered(P()));
  }

  static std::u16string ItemText(GuiItem *Item) {
    VOID *Text = nullptr;
    UINT32 Length = 0;
    if (EFI_ERROR(GetGuiItemText(GuiItemDataOf(Item), &Text, &Length)) || Text == nullptr) {
      return u"";
    }
    std::u16string Out(static_cast<const char16_t *>(Text));
    FreeAndNull(&Text);
    return Out;
  }

  std::vector<std::u16string> TabTitles() {
    std::vector<std::u16string> Tabs;
    GuiItem *Strip = FindGuiItemById(SetupScreenRoot(), AdvTabStripItem);
    for (GuiItem *Tab = Strip != nullptr ? Strip->FirstChild : nullptr; Tab != nullptr; Tab = Tab->NextSibling) {
      Tabs.push_back(ItemText(Tab));
    }
    return Tabs;
  }

  // The prompts of the shown form's rows.
  std::vector<std::u16string> RowPrompts() {
    std::vector<std::u16string> Prompts;
    GuiItem *List = FindFormContentItem(AdvancedPageState()->CurrentFormContent);
    for (GuiItem *Row = List != nullptr ? List->FirstChild : nullptr; Row != nullptr; Row = Row->NextSibling) {
      for (GuiItem *Child = Row->FirstChild; Child != nullptr; Child = Child->NextSibling) {
        GuiItemData *Data = GuiItemDataOf(Child);
        if (Data != nullptr && Data->Role == GuiRolePrompt) {
          Prompts.push_back(ItemText(Child));
          break;
        }
      }
    }
    return Prompts;
  }

  // The title of the form shown.
  std::u16string ShownTitle() {
    SetupPage *Page = nullptr;
    if (AdvancedPageState()->CurrentFormContent == nullptr || EFI_ERROR(GetPageRecord(AdvancedPageState()->CurrentPageNumber, &Page))) {
      return u"";
    }
    CHAR16 *Title = FetchHiiString(reinterpret_cast<EFI_HII_HANDLE>(static_cast<UINTN>(Page->HiiHandle)),
                                   Page->TitleId, nullptr);
    std::u16string Out = Title != nullptr ? std::u16string(Title) : u"";
    FreeAndNull(reinterpret_cast<VOID **>(&Title));
    return Out;
  }

  // Pixels of the tab strip (44,81 749 x 29 on the 1024 x 768 screen) in the focused tab's
  // title colour: the title drawn on the tab.
  size_t TabTitlePixels() {
    emu::GraphicsOutput *Gop = P().Graphics(0);
    if (Gop == nullptr) return 0;
    size_t Count = 0;
    for (UINT32 Y = 81; Y < 110; Y++) {
      for (UINT32 X = 44; X < 793; X++) {
        const UINT32 C = Gop->PixelAt(X, Y);
        const int Dr = int((C >> 16) & 0xFF) - 0x1C, Dg = int((C >> 8) & 0xFF) - 0xEC, Db = int(C & 0xFF) - 0xFE;
        Count += Dr * Dr + Dg * Dg + Db * Db < 40 * 40 ? 1 : 0;
      }
    }
    return Count;
  }

  EFI_FORM_BROWSER2_PROTOCOL *Browser = nullptr;
};

TEST_F(SendFormSetupTest, TheNetworkDriversFormSetAloneIsShownOnItsTopPage) {
  EFI_HII_HANDLE Network = HandleOf(board::kNetworkFormSetGuid);
  ASSERT_NE(Network, nullptr);
  RunSendForm({Network}, &board::kNetworkFormSetGuid);

  // Only the network driver's forms were parsed: every page with a handle is one of its.
  UINT32 Pages = 0;
  for (UINT32 N = 1; PageTable != nullptr && N < PageTable->Count; N++) {
    SetupPage *Page = nullptr;
    if (!EFI_ERROR(GetPageRecord(N, &Page)) && Page != nullptr && Page->HiiHandle != 0) {
      EXPECT_EQ(reinterpret_cast<EFI_HII_HANDLE>(static_cast<UINTN>(Page->HiiHandle)), Network) << "page " << N;
      Pages++;
    }
  }
  EXPECT_EQ(Pages, 1u);

  // The screen shows the formset's top page with its rows and offers no form of the board.
  GuiItem *Root = SetupScreenRoot();
  ASSERT_NE(Root, nullptr);
  EXPECT_EQ(GuiItemTreeView()->LastShownRoot, Root);
  EXPECT_EQ(ShownTitle(), u"Network Stack Configuration");
  EXPECT_EQ(TabTitles(), std::vector<std::u16string>{u"Network Stack Configuration"});
  // The formset's title is wider than a tab: the tab grows to show it on one line.
  EXPECT_GT(TabTitlePixels(), 300u) << "the tab shows its title";
  std::vector<std::u16string> Prompts = RowPrompts();
  ASSERT_FALSE(Prompts.empty());
  EXPECT_EQ(Prompts[0], u"Network Stack");
}

TEST_F(SendFormSetupTest, WithoutAFormSetGuidTheHandlesTopPageIsShown) {
  EFI_HII_HANDLE Network = HandleOf(board::kNetworkFormSetGuid);
  ASSERT_NE(Network, nullptr);
  RunSendForm({Network}, nullptr);
  EXPECT_EQ(ShownTitle(), u"Network Stack Configuration");
  EXPECT_EQ(TabTitles(), std::vector<std::u16string>{u"Network Stack Configuration"});
  std::vector<std::u16string> Prompts = RowPrompts();
  ASSERT_FALSE(Prompts.empty());
  EXPECT_EQ(Prompts[0], u"Network Stack");
}

}  // namespace

TEST_F(SendFormSetupTest, AmongEveryHandleOfTheBoardOnlyTheNamedFormSetIsOffered) {
  // The board's own forms are parsed too (one of them leads to the network form, so its top
  // page has a parent here), but setup opens on the network formset and offers no other
  // page as a tab.
  UINTN Count = 0;
  EFI_HII_HANDLE *All = ListHiiHandles(&Count);
  ASSERT_NE(All, nullptr);
  std::vector<EFI_HII_HANDLE> Handles(All, All + Count);
  FreeAndNull(reinterpret_cast<VOID **>(&All));
  ASSERT_GT(Handles.size(), 2u);
  RunSendForm(Handles, &board::kNetworkFormSetGuid);
  EXPECT_EQ(ShownTitle(), u"Network Stack Configuration");
  EXPECT_EQ(TabTitles(), std::vector<std::u16string>{u"Network Stack Configuration"});
  std::vector<std::u16string> Prompts = RowPrompts();
  ASSERT_FALSE(Prompts.empty());
  EXPECT_EQ(Prompts[0], u"Network Stack");
}
