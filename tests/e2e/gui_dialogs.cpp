// The GUI's modal dialogs on the demo board while setup runs: the boot-time manager's message,
// list and progress members are the GUI's dialogs then (a driver's box appears over the
// page) and the manager's own again after setup; each dialog's modal loop ends by its
// buttons and Esc with the answer they give; a dialog opened over another returns to it.
// A key script answers; a sampler run by the UI manager's periodic timers records what the
// dialogs show while they run.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "boot/BootTimeManager.h"
#include "boot/DriverState.h"
#include "boot/ImageEntry.h"
#include "efi/Guids.h"
#include "emu/TextConsole.h"
#include "emu/board/BootRun.h"
#include "emu/board/DemoSession.h"
#include "engine_ui/Popup.h"
#include "gui/core/GuiItemEvents.h"
#include "gui/core/GuiItemWidgets.h"
#include "gui/core/GuiPageCalls.h"
#include "gui/core/UiManager.h"
#include "setup_model/HelperLib.h"
#include "setup_model/VarCache.h"
#include "tests/common/GuiItemTrees.h"
#include "tests/common/DemoSessionFixture.h"

namespace {

// The root of a resident page by its name.
GuiItem *ResidentPage(const char *Name) {
  UINTN Count = 0;
  const GuiResidentPageRow *Rows = GuiResidentPages(&Count);
  for (UINTN I = 0; I < Count; I++) {
    if (std::string(Rows[I].Name) == Name) return GuiResidentPageRoot(&Rows[I]);
  }
  return nullptr;
}

// What the page shown holds when a shot is taken inside a dialog.
struct Seen {
  std::u16string Title;    // the confirm page's title (LocalId 65)
  std::u16string Message;  // its message (66)
  UINT8 Modal = 0;
  GuiItem *Root = nullptr;
  std::u16string Field;    // the edit box's field
};

// Records what the page shown holds, every 50 ms of virtual time, while it is registered.
class Sampler : public CPeriodicObject {
 public:
  VOID OnPeriodic() override;
  std::vector<Seen> Samples;
};

class GuiDialogsTest : public DemoSessionFixture {
 protected:
  GuiDialogsTest() : DemoSessionFixture(DemoStart::Built) {}
  static BootTimeManagerProtocol *Manager() {
    BootTimeManagerProtocol *M = nullptr;
    EXPECT_EQ(gBS->LocateProtocol(&gBootTimeManagerProtocolGuid, nullptr, reinterpret_cast<VOID **>(&M)), EFI_SUCCESS);
    return M;
  }
  // Enters setup; the script's one shot runs Step with the sampler registered (the keys
  // after the shot answer the dialogs Step opens).
  std::string Run(const std::string &Keys, std::function<void()> Step) {
    return PlaySetup(Keys, [this, Step](unsigned) {
      CUiManager *Ui = GetUiManager();
      ASSERT_NE(Ui, nullptr);
      ASSERT_GE(Ui->AddPeriodic(&Watch, 50), 0);
      Step();
      Ui->RemovePeriodic(&Watch);
    });
  }
  // The samples taken while Title was shown.
  std::vector<Seen> While(const std::u16string &Title) const {
    std::vector<Seen> Out;
    for (const Seen &S : Watch.Samples) {
      if (S.Title == Title) Out.push_back(S);
    }
    return Out;
  }
  Sampler Watch;
};

VOID Sampler::OnPeriodic() {
  Seen S;
  S.Title = ItemText(ByLocalId(GuiItemTreeView()->LastShownRoot, 65));
  S.Message = ItemText(ByLocalId(GuiItemTreeView()->LastShownRoot, 66));
  S.Modal = GuiNavigationState().ModalDialogActive;
  S.Root = GuiItemTreeView()->LastShownRoot;
  S.Field = ItemText(ByLocalId(GuiItemTreeView()->LastShownRoot, 0x9006));
  Samples.push_back(S);
}

TEST_F(GuiDialogsTest, TheManagersMessageBoxIsAGuiDialogWhileSetupRunsEndingByItsButtonsAndEsc) {
  // (After setup the members are the manager's own again: GuiLaunchTest.)
  std::vector<UINT8> Answers;
  auto Ask = [&] {
    BootTimeManagerProtocol *M = Manager();
    ASSERT_EQ(M->MessageBox, GuiMessageBox) << "the GUI's dialog serves the member while setup runs";
    EXPECT_EQ(M->SelectFromList, GuiSelectFromList);
    EXPECT_EQ(M->ProgressBox, GuiProgressBox);
    CHAR16 Title[] = u"Driver Notice";
    CHAR16 Message[] = u"Apply the new setting?";
    for (int I = 0; I < 3; I++) {
      UINT8 Answer = 0xEE;
      EXPECT_EQ(M->MessageBox(Title, Message, 3, &Answer), EFI_SUCCESS);
      Answers.push_back(Answer);
    }
    EXPECT_EQ(GuiNavigationState().ModalDialogActive, 0u);
  };
  // No (Right, Enter), then Yes (Enter), then Esc.
  Run("shot wait:300 RIGHT wait:200 ENTER wait:300 ENTER wait:300 ESC wait:400", Ask);
  EXPECT_EQ(Answers, (std::vector<UINT8>{1, 0, 1}));
  std::vector<Seen> Shown = While(u"Driver Notice");
  ASSERT_FALSE(Shown.empty());
  EXPECT_EQ(Shown[0].Message, u"Apply the new setting?");
  EXPECT_EQ(Shown[0].Modal, 1u);
  EXPECT_EQ(GuiItemTreeView()->LastShownRoot, GuiItemTreeView()->AdvancedPage) << "the page below is shown again";
}

TEST_F(GuiDialogsTest, ADialogOpenedOverAnotherReturnsToItWithItsTextsAndTheModalFlagBack) {
  UINT8 Outer = 0xEE, Inner = 0xEE;
  std::vector<UINT8> ModalAfterInner;
  std::vector<std::u16string> TitleAfterInner;
  // The inner dialog opens from a periodic object that runs inside the outer dialog's loop.
  struct Opener : CPeriodicObject {
    std::function<void()> Open;
    BOOLEAN Done = FALSE;
    VOID OnPeriodic() override {
      if (!Done) {
        Done = TRUE;
        Open();
      }
    }
  } InnerOpener;
  InnerOpener.Open = [&] {
    CHAR16 Title[] = u"Inner";
    CHAR16 Message[] = u"One button";
    EXPECT_EQ(GuiMessageBox(Title, Message, 1, &Inner), EFI_SUCCESS);
    ModalAfterInner.push_back(GuiNavigationState().ModalDialogActive);
    TitleAfterInner.push_back(ItemText(ByLocalId(GuiItemTreeView()->LastShownRoot, 65)));
  };
  auto OpenOuter = [&] {
    ASSERT_GE(GetUiManager()->AddPeriodic(&InnerOpener, 100), 0);
    CHAR16 Title[] = u"Outer";
    CHAR16 Message[] = u"First question";
    EXPECT_EQ(GuiMessageBox(Title, Message, 2, &Outer), EFI_SUCCESS);
    GetUiManager()->RemovePeriodic(&InnerOpener);
  };
  Run("shot wait:400 ENTER wait:400 ENTER wait:300", OpenOuter);
  EXPECT_EQ(Inner, 0u);
  EXPECT_EQ(Outer, 0u);
  EXPECT_EQ(ModalAfterInner, (std::vector<UINT8>{1})) << "the outer loop still runs";
  EXPECT_EQ(TitleAfterInner, (std::vector<std::u16string>{u"Outer"})) << "back on the outer dialog";
  std::vector<Seen> InnerShown = While(u"Inner");
  ASSERT_FALSE(InnerShown.empty());
  EXPECT_EQ(InnerShown[0].Message, u"One button");
  // After the inner dialog, the outer one shows its own texts again.
  bool OuterAgain = false;
  bool SeenInner = false;
  for (const Seen &S : Watch.Samples) {
    SeenInner = SeenInner || S.Title == u"Inner";
    OuterAgain = OuterAgain || (SeenInner && S.Title == u"Outer" && S.Message == u"First question" && S.Modal == 1);
  }
  EXPECT_TRUE(OuterAgain);
  EXPECT_EQ(GuiNavigationState().ModalDialogActive, 0u);
}

TEST_F(GuiDialogsTest, TheListShowsOnlyTheVisibleEntriesAndAnswersByTheCallersPositions) {
  // Sunday, an aborting key-only entry, Tuesday, and an entry reachable only by its key.
  PopupMenuItem Entries[4] = {};
  Entries[0].StringId = 0x003C;
  Entries[1].StringId = 0x003D;
  Entries[1].Kind = POPUP_ITEM_ABORT_KEY;
  Entries[2].StringId = 0x003E;
  Entries[3].StringId = POPUP_ITEM_KEY_ONLY_ID;
  std::vector<EFI_STATUS> Results;
  std::vector<UINT16> Chosen;
  auto Choose = [&] {
    UINT16 Choice = 0xEEEE;
    Results.push_back(GuiSelectFromList(nullptr, 0x0600, 0x0601, Entries, 4, &Choice));
    Chosen.push_back(Choice);
    UINT16 Index = 0;
    Results.push_back(GuiSelectFromList(nullptr, 0x0600, 0x0601, nullptr, 4, &Index));
    Results.push_back(GuiSelectFromList(nullptr, 0x0600, 0x0601, Entries, 4, nullptr));
  };
  // The second shown entry (the caller's third) with Down and Enter.
  Run("shot wait:300 DOWN wait:200 ENTER wait:300", Choose);
  ASSERT_EQ(Results.size(), 3u);
  EXPECT_EQ(Results[0], EFI_SUCCESS);
  EXPECT_EQ(Chosen[0], 2u) << "the caller's position of the chosen entry";
  EXPECT_EQ(Results[1], EFI_INVALID_PARAMETER);
  EXPECT_EQ(Results[2], EFI_INVALID_PARAMETER);
  EXPECT_EQ(Entries[3].Kind, POPUP_ITEM_KEY_ONLY) << "the key-only text id marks the caller's entry";
  bool ListShown = false;
  for (const Seen &S : Watch.Samples) {
    ListShown = ListShown || (S.Root != nullptr && ItemText(ByLocalId(S.Root, 20)) == u"Select a File System");
  }
  EXPECT_TRUE(ListShown);
}

TEST_F(GuiDialogsTest, EscEndsTheListWithoutAChoiceAndShowsThePageBelowAgain) {
  PopupMenuItem Entries[2] = {};
  Entries[0].StringId = 0x003C;
  Entries[1].StringId = 0x003E;
  EFI_STATUS Status = EFI_SUCCESS;
  UINT16 Choice = 0xEEEE;
  UINT8 ModalAfter = 0xEE;
  GuiItem *ShownAfter = nullptr;
  auto Choose = [&] {
    Status = GuiSelectFromList(nullptr, 0x0600, 0x0601, Entries, 2, &Choice);
    ModalAfter = GuiNavigationState().ModalDialogActive;
    ShownAfter = GuiItemTreeView()->LastShownRoot;
  };
  // Down moves to the second entry; Esc leaves the list without taking it.
  Run("shot wait:300 DOWN wait:200 ESC wait:300", Choose);
  EXPECT_EQ(Status, EFI_UNSUPPORTED) << "left without a choice";
  EXPECT_EQ(Choice, 0xEEEEu) << "no index given";
  EXPECT_EQ(ModalAfter, 0u);
  EXPECT_EQ(ShownAfter, GuiItemTreeView()->AdvancedPage) << "the page below is shown again";
  bool ModalList = false;
  for (const Seen &S : Watch.Samples) {
    ModalList = ModalList || (S.Root == ResidentPage("file-system dialog") && S.Modal == 1);
  }
  EXPECT_TRUE(ModalList);
}

TEST_F(GuiDialogsTest, ProgressUpdatesShowThePercentUpTo99AndThenCountDots) {
  std::vector<std::u16string> Texts;
  std::vector<EFI_STATUS> Results;
  auto Progress = [&] {
    GuiItem *Root = ResidentPage("progress dialog");
    CHAR16 Title[] = u"Updating";
    CHAR16 Message[] = u"Please wait";
    VOID *Context = nullptr;
    Results.push_back(GuiProgressBox(1, Title, Message, nullptr, 0, &Context, nullptr));
    EXPECT_EQ(GuiItemTreeView()->LastShownRoot, Root);
    EXPECT_EQ(ItemText(ByLocalId(Root, 72)), u"Updating");
    for (UINT64 Percent : {50, 99, 100, 100, 100}) {
      Results.push_back(GuiProgressBox(2, Title, Message, nullptr, Percent, &Context, nullptr));
      Texts.push_back(ItemText(ByLocalId(Root, 74)));
    }
    Results.push_back(GuiProgressBox(2, Title, Message, nullptr, 10, nullptr, nullptr));
    Results.push_back(GuiProgressBox(3, Title, Message, nullptr, 0, &Context, nullptr));
    EXPECT_NE(GuiItemTreeView()->LastShownRoot, Root) << "closed: the page below is shown again";
    EXPECT_EQ(GuiNavigationState().ModalDialogActive, 0u);
  };
  Run("shot wait:300", Progress);
  EXPECT_EQ(Texts, (std::vector<std::u16string>{u"Progress: 50%", u"Progress: 99%", u"Progress: 99%",
                                                 u"Progress: 99%.", u"Progress: 99%.."}));
  ASSERT_EQ(Results.size(), 8u);
  EXPECT_EQ(Results[6], EFI_UNSUPPORTED) << "an update without context";
  EXPECT_EQ(Results[7], EFI_SUCCESS);
}

TEST_F(GuiDialogsTest, TheEditBoxShowsTheCallersTextAndCancelLeavesItAsItWas) {
  CHAR16 Buffer[9] = u"abc";
  auto Edit = [&] { (VOID)ShowEditBox(nullptr, 0, 0, Buffer, 8); };
  Run("shot wait:300 ESC wait:300", Edit);
  bool FieldShown = false;
  for (const Seen &S : Watch.Samples) {
    FieldShown = FieldShown || (S.Field == u"abc" && S.Modal == 1);
  }
  EXPECT_TRUE(FieldShown);
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(Buffer)), u"abc");
  EXPECT_EQ(GuiNavigationState().ModalDialogActive, 0u);
}


// Enter in the field or Ok (Tab to it) hands the typed text to the caller; the field takes no
// more characters than the caller's length.
TEST_F(GuiDialogsTest, TheEditBoxTakesTheTypedTextWithEnterOrOkUpToItsLength) {
  struct Case {
    const char *Keys;
    const char16_t *Want;
  } Cases[] = {
      {"shot wait:300 x y wait:200 ENTER wait:300", u"abcxy"},
      {"shot wait:300 x y wait:200 TAB wait:200 ENTER wait:300", u"abcxy"},
      {"shot wait:300 w x y z wait:200 ENTER wait:300", u"abcwxyz"},
      {"shot wait:300 1 2 3 4 5 6 7 wait:200 ENTER wait:300", u"abc12345"},
  };
  std::vector<std::u16string> Got;
  std::vector<UINT8> ModalAfter;
  CHAR16 Buffer[9] = {};
  // One setup visit runs every case: each shot opens the edit box again on "abc".
  std::string Keys;
  for (const Case &C : Cases) Keys += std::string(C.Keys) + " ";
  auto Edit = [&] {
    std::memset(Buffer, 0, sizeof(Buffer));
    std::memcpy(Buffer, u"abc", 6);
    (VOID)ShowEditBox(nullptr, 0, 0, Buffer, 8);
    Got.push_back(reinterpret_cast<char16_t *>(Buffer));
    ModalAfter.push_back(GuiNavigationState().ModalDialogActive);
  };
  Run(Keys, Edit);
  ASSERT_EQ(Got.size(), sizeof(Cases) / sizeof(Cases[0]));
  for (UINTN I = 0; I < Got.size(); I++) {
    EXPECT_EQ(Got[I], Cases[I].Want) << Cases[I].Keys;
    EXPECT_EQ(ModalAfter[I], 0u);
  }
}

TEST_F(GuiDialogsTest, ThePasswordDialogSetsAPasswordThenAsksForItAndTheTextsReachNoLog) {
  // Main > Security > Administrator Password: no password yet, so only the new one and its
  // confirmation are asked; then the dialog again, now with the current password, typed wrong.
  std::string Keys =
      "wait:500 DEL wait:800 END wait:200 ENTER wait:400 DOWN wait:200 ENTER wait:400 s e c wait:200 DOWN wait:200 "
      "s e c wait:200 TAB wait:200 ENTER wait:400 ENTER wait:400 x y z wait:200 DOWN wait:100 DOWN wait:100 TAB "
      "wait:200 ENTER wait:400";
  ASSERT_TRUE(Session.Console->QueueKeys(Keys + " shot"));
  std::vector<std::u16string> Titles;
  Session.Console->SetShotHandler([&](unsigned) { Titles.push_back(ItemText(ByLocalId(GuiItemTreeView()->LastShownRoot, 66))); });
  EFI_HANDLE Image = nullptr;
  ASSERT_EQ(P().LoadAndStartImage(Session.DriverRegistration, &Image), EFI_SUCCESS);
  std::ostringstream Out;
  emu::RunBootManager(P(), Out);
  // The administrator password (offset 40 of the password record) is set in the cache.
  CHAR16 Stored[20] = {};
  ASSERT_EQ(GetVariableValue(5, 40, sizeof(Stored), Stored, FALSE), EFI_SUCCESS);
  EXPECT_NE(Stored[0], 0) << "stored";
  CHAR16 User[20] = {};
  ASSERT_EQ(GetVariableValue(5, 0, sizeof(User), User, FALSE), EFI_SUCCESS);
  EXPECT_EQ(User[0], 0) << "the user password is a question of its own";
  ASSERT_EQ(Titles.size(), 1u);
  EXPECT_EQ(Titles[0], u"Invalid Current Password. Retry?");
  // No text typed reaches the log or the console.
  std::string Log = Out.str() + Session.Console->Transcript();
  EXPECT_EQ(Log.find("SEC"), std::string::npos);
  EXPECT_EQ(Log.find("sec"), std::string::npos);
  EXPECT_EQ(Log.find("xyz"), std::string::npos);
}

}  // namespace
