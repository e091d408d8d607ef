// The date and time dialog run over setup on the demo board (opened as the clock opens it,
// here from a key of the test's own): its six fields follow the clock until a field is
// typed into, a committed field is brought into its range, Save writes the edited time to
// the clock and ends the dialog, Cancel and Esc end it without writing; the page below is
// shown again.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "boot/DriverState.h"
#include "boot/ImageEntry.h"
#include "emu/GraphicsOutput.h"
#include "emu/GuiImages.h"
#include "emu/TextConsole.h"
#include "emu/board/BootRun.h"
#include "emu/board/DemoSession.h"
#include "efi/Protocol/SimpleTextIn.h"
#include "gui/core/GuiItemEvents.h"
#include "gui/core/GuiItemWidgets.h"
#include "gui/core/UiManager.h"
#include "gui/core/TextView.h"
#include "gui/pages/DateTimeDialog.h"
#include "gui/widgets/CEditBox.h"
#include "setup_model/HelperLib.h"
#include "tests/common/GuiItemTrees.h"
#include "tests/common/DemoSessionFixture.h"

namespace {

// What the dialog's key (F9) runs while setup runs; set by the case.
std::function<void()> &OnOpenKey() {
  static std::function<void()> Hook;
  return Hook;
}

EFI_STATUS EFIAPI OpenKeyNotify(EFI_KEY_DATA *Key) {
  (void)Key;
  if (OnOpenKey()) {
    OnOpenKey()();
  }
  return EFI_SUCCESS;
}

// The fields' item ids: month, day, year, hour, minute, second.
constexpr UINT32 kFieldItems[] = {0xA025, 0xA028, 0xA022, 0xA02C, 0xA02F, 0xA032};

// What a shot inside the dialog saw.
struct Seen {
  bool Shown = false;                // the dialog is the page shown
  std::vector<std::u16string> Fields;  // the six fields' texts as shown
  UINT32 Focused = 0;                // the item id of the focused widget (0: none)
  EFI_TIME Rtc{};
};

GuiItem *ByItemId(GuiItem *Node, UINT32 ItemId) {
  for (GuiItem *Child = Node != nullptr ? Node->FirstChild : nullptr; Child != nullptr; Child = Child->NextSibling) {
    if (Child->ItemId == ItemId) return Child;
    if (GuiItem *Below = ByItemId(Child, ItemId)) return Below;
  }
  return nullptr;
}

class DateTimeDialogTest : public DemoSessionFixture {
 protected:
  DateTimeDialogTest() : DemoSessionFixture(DemoStart::Built) {}
  void SetUp() override {
    DemoSessionFixture::SetUp();
    if (HasFatalFailure()) return;
    EFI_KEY_DATA Want = {};
    Want.Key.ScanCode = SCAN_F9;
    VOID *Handle = nullptr;
    ASSERT_EQ(Session.Console->RegisterKeyNotify(&Want, OpenKeyNotify, &Handle), EFI_SUCCESS);
    OnOpenKey() = [this]() {
      Opened++;
      Result = OpenDateTimeDialog(nullptr, nullptr);
      After = P().RtcTime();
      BackOnAdvanced = GuiItemTreeView()->LastShownRoot == GuiItemTreeView()->AdvancedPage;
    };
  }
  void TearDown() override {
    OnOpenKey() = nullptr;
    DemoSessionFixture::TearDown();
  }
  std::string Run(const std::string &Keys) {
    return PlaySetup(Keys, [this](unsigned N) {
      Seen S;
      GuiItem *Root = DateTimeDialogRoot();
      S.Shown = Root != nullptr && GuiItemTreeView()->LastShownRoot == Root;
      for (UINT32 Id : kFieldItems) {
        CGuiWidget *W = GuiItemWidget(ByItemId(Root, Id));
        S.Fields.push_back(W != nullptr ? Shown(W) : u"");
      }
      S.Rtc = P().RtcTime();
      CUiManager *Ui = GetUiManager();
      CView *F = Ui != nullptr && Ui->KeyListeners[0] != nullptr ? Ui->KeyListeners[0]->FocusedView() : nullptr;
      GuiItem *Item = ItemOfView(Root, F);
      S.Focused = Item != nullptr ? Item->ItemId : 0;
      Shots.push_back(S);
      if (const char *Out = getenv("AM4_DIALOG_FRAMES")) {
        emu::GraphicsOutput *Gop = P().Graphics(0);
        std::vector<UINT32> Argb(Gop->Width() * Gop->Height());
        for (UINT32 Y = 0; Y < Gop->Height(); Y++)
          for (UINT32 X = 0; X < Gop->Width(); X++) Argb[Y * Gop->Width() + X] = 0xFF000000u | Gop->PixelAt(X, Y);
        std::vector<UINT8> Png = emu::EncodePng(Gop->Width(), Gop->Height(), Argb);
        std::ofstream(std::string(Out) + "/dialog-" + std::to_string(N) + ".png", std::ios::binary)
            .write(reinterpret_cast<const char *>(Png.data()), static_cast<std::streamsize>(Png.size()));
      }
    });
  }
  // The text an edit box shows (its text view's).
  static std::u16string Shown(CGuiWidget *W) {
    CTextView *T = static_cast<CEditBox *>(W)->Text;
    return T != nullptr && T->Text != nullptr ? std::u16string(reinterpret_cast<const char16_t *>(T->Text)) : u"";
  }

  std::vector<Seen> Shots;
  int Opened = 0;
  EFI_STATUS Result = EFI_NOT_STARTED;
  EFI_TIME After{};
  bool BackOnAdvanced = false;
};

}  // namespace



namespace {

constexpr UINT32 kMonth = 0, kDay = 1, kYear = 2, kHour = 3, kSecond = 5;

int Number(const std::u16string &Text) { return Text.empty() ? -1 : std::stoi(std::string(Text.begin(), Text.end())); }

TEST_F(DateTimeDialogTest, TheFieldsFollowTheClockUntilTypedIntoAndSaveWritesTheEditedTime) {
  // The clock starts at 01/01/2024 08:00:00. Month 4 typed (the fields stop following), day
  // 31 committed in April becomes 30, hour 25 becomes 0; Down from the time row reaches Save.
  std::string Keys =
      "F9 wait:300 shot wait:2000 shot 4 wait:200 shot RIGHT wait:200 3 1 wait:200 RIGHT wait:300 shot "
      "DOWN wait:200 2 5 wait:200 RIGHT wait:300 shot wait:2000 shot DOWN wait:200 ENTER wait:400 shot";
  std::string Log = Run(Keys);
  ASSERT_EQ(Opened, 1) << Log;
  ASSERT_EQ(Shots.size(), 7u) << Log;
  EXPECT_TRUE(Shots[0].Shown);
  EXPECT_EQ(Shots[0].Focused, kFieldItems[kMonth]) << "the first field has the focus";
  EXPECT_EQ(Number(Shots[0].Fields[kMonth]), 1);
  EXPECT_EQ(Number(Shots[0].Fields[kYear]), 2024);
  EXPECT_EQ(Number(Shots[0].Fields[kHour]), 8);
  int Before = Number(Shots[0].Fields[kSecond]);
  int Following = Number(Shots[1].Fields[kSecond]);
  EXPECT_GE(Following, Before + 1) << "the seconds follow the clock";
  EXPECT_EQ(Shots[2].Fields[kMonth], u"4");
  EXPECT_EQ(Number(Shots[3].Fields[kMonth]), 4);
  EXPECT_EQ(Number(Shots[3].Fields[kDay]), 30) << "April has 30 days";
  EXPECT_EQ(Number(Shots[4].Fields[kHour]), 0) << "an hour past 23 becomes 0";
  EXPECT_EQ(Shots[5].Fields[kSecond], Shots[3].Fields[kSecond]) << "typed into: the fields no longer follow";
  EXPECT_EQ(Shots[4].Rtc.Month, 1) << "nothing reaches the clock before Save";
  // Save: the clock takes the edited time, the dialog ends and the page below is shown.
  EXPECT_EQ(Result, EFI_SUCCESS);
  EXPECT_EQ(After.Year, 2024);
  EXPECT_EQ(After.Month, 4);
  EXPECT_EQ(After.Day, 30);
  EXPECT_EQ(After.Hour, 0);
  EXPECT_TRUE(BackOnAdvanced);
  EXPECT_FALSE(Shots[6].Shown);
}

TEST_F(DateTimeDialogTest, CancelAndEscEndTheDialogWithoutWriting) {
  std::string Keys =
      "F9 wait:300 4 wait:200 RIGHT wait:200 DOWN wait:200 DOWN wait:200 RIGHT wait:200 shot ENTER wait:400 shot "
      "F9 wait:300 7 wait:200 RIGHT wait:200 ESC wait:400 shot";
  std::string Log = Run(Keys);
  ASSERT_EQ(Opened, 2) << Log;
  ASSERT_EQ(Shots.size(), 3u) << Log;
  EXPECT_EQ(Shots[0].Focused, 0xA035u) << "Cancel has the focus";
  EXPECT_FALSE(Shots[1].Shown);
  EXPECT_EQ(Shots[1].Rtc.Month, 1);
  EXPECT_FALSE(Shots[2].Shown);
  EXPECT_EQ(Shots[2].Rtc.Month, 1) << "Esc writes nothing either";
  EXPECT_EQ(Result, EFI_SUCCESS);
  EXPECT_TRUE(BackOnAdvanced);
}

}  // namespace
