// The exit actions of the demo board's Exit form end to end: each is a special control whose
// action id picks the setup pages' exit action; Enter on it opens the confirm page and Ok
// carries the action out on the variable cache and the stored variables.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "boot/DriverState.h"
#include "boot/ImageEntry.h"
#include "emu/GraphicsOutput.h"
#include "emu/TextConsole.h"
#include "emu/VariableStore.h"
#include "emu/board/BootRun.h"
#include "emu/board/DemoSession.h"
#include "gui/core/GuiItemEvents.h"
#include "gui/core/GuiItemWidgets.h"
#include "gui/core/UiManager.h"
#include "gui/core/View.h"
#include "gui/pages/AdvancedPage.h"
#include "setup_model/Commit.h"
#include "setup_model/Defaults.h"
#include "setup_model/HelperLib.h"
#include "setup_model/SetupData.h"
#include "setup_model/VarCache.h"
#include "tests/common/GuiItemTrees.h"
#include "tests/common/DemoSessionFixture.h"

namespace {

using Bytes = std::vector<UINT8>;

constexpr UINTN kSetupIndex = 0;    // "Setup", the main formset's store
constexpr UINTN kCoreRatio = 0x03;  // "CPU Core Ratio"

// The prompt of the focused row of the advanced page.
std::u16string FocusedPrompt() {
  CUiManager *Ui = FindUiManager();
  if (Ui == nullptr) return u"";
  CView *View = nullptr;
  for (CKeyListener *Listener : Ui->KeyListeners) {
    if (Listener != nullptr && Listener->FocusedView() != nullptr && View == nullptr) View = Listener->FocusedView();
  }
  GuiItem *Row = nullptr;
  for (CView *V = View; V != nullptr && Row == nullptr; V = V->GetParent()) {
    Row = ItemOfView(AdvancedPageState()->AdvancedPageRoot, V);
  }
  while (Row != nullptr && Row->WidgetKind != GuiKindPlacementPanel) Row = Row->Parent;
  for (GuiItem *Child = Row != nullptr ? Row->FirstChild : nullptr; Child != nullptr; Child = Child->NextSibling) {
    GuiItemData *Data = GuiItemDataOf(Child);
    if (Data != nullptr && Data->Role == GuiRolePrompt) return ItemText(Child);
  }
  return u"";
}

Bytes CachedSetup() {
  UINTN Size = 0;
  UINT8 *Data = static_cast<UINT8 *>(GetCachedVariable(kSetupIndex, &Size));
  if (Data == nullptr) return {};
  Bytes Out(Data, Data + Size);
  FreeAndNull(reinterpret_cast<VOID **>(&Data));
  return Out;
}

UINTN IndexOf(const std::u16string &Name) {
  for (UINTN I = 0; I < VariableTableCount(); I++) {
    SetupVariable *V = GetSetupVariable(I);
    if (V != nullptr && std::u16string(reinterpret_cast<const char16_t *>(V->Name)) == Name) return I;
  }
  return (UINTN)-1;
}

// The keys from the Main tab to the Exit form's row Up presses above its last row.
std::string ToExitRow(unsigned Up) {
  std::string Keys;
  for (int Tab = 0; Tab < 6; Tab++) Keys += "RIGHT wait:300 ";
  Keys += "wait:200 END wait:300";
  for (unsigned I = 0; I < Up; I++) Keys += " UP wait:150";
  return Keys + " wait:200";
}

// Up presses from the Exit form's last row.
enum : unsigned {
  kRestoreUserDefaults = 0,
  kSaveUserDefaults = 1,
  kRestoreDefaults = 2,
  kLoadPrevious = 3,
  kExitWithoutSaving = 4,
  kSaveChanges = 5,
};

class ExitActionsTest : public DemoSessionFixture {
 protected:
  ExitActionsTest() : DemoSessionFixture(DemoStart::Built) {}
  // Enters setup and plays Keys; shot N runs Steps[N - 1].
  std::string Run(const std::string &Keys, std::vector<std::function<void()>> Steps) {
    return PlaySetup(Keys, [this, Steps](unsigned N) {
      if (N >= 1 && N <= Steps.size()) Steps[N - 1]();
      Shots++;
    });
  }
  // The "Setup" variable as stored.
  Bytes StoredSetup() {
    SetupVariable *Record = GetSetupVariable(kSetupIndex);
    Bytes Out;
    if (Record != nullptr) {
      EXPECT_TRUE(P().Variables().Get(reinterpret_cast<const char16_t *>(Record->Name), Record->Guid, &Out));
    }
    return Out;
  }
  // An edit of the core ratio in the cache, as a row's change would leave it, and the profile
  // name a save asks for.
  UINT8 Edit(UINT8 Delta) {
    UINT8 Ratio = static_cast<UINT8>(CachedSetup()[kCoreRatio] + Delta);
    EXPECT_EQ(SetVariableValue(kSetupIndex, kCoreRatio, 1, &Ratio), EFI_SUCCESS);
    UINTN Profile = IndexOf(u"OcProfile");
    EXPECT_NE(Profile, (UINTN)-1);
    const CHAR16 Name[] = u"Fast";
    EXPECT_EQ(SetVariableValue(Profile, 0, sizeof(Name), Name), EFI_SUCCESS);
    return Ratio;
  }
  // The confirm page's title while it is shown.
  static std::u16string ConfirmTitle() {
    GuiItem *Shown = GuiItemTreeView()->LastShownRoot;
    return Shown != nullptr && Shown->LocalId == 62 ? ItemText(ByLocalId(Shown, 65)) : u"";
  }

  void LoadsOnlyIntoTheCache(unsigned Up, const std::u16string &WantRow, const std::u16string &WantTitle);

  unsigned Shots = 0;
};

// The fill inside a button of the confirm page (a point clear of its text and border).
UINT32 ButtonFill(emu::GraphicsOutput *Gop, UINT32 Left) { return Gop != nullptr ? Gop->PixelAt(Left + 12, 545) & 0xFFFFFF : 0; }

bool Cyan(UINT32 Rgb) { return ((Rgb >> 16) & 0xFF) < 0x50 && ((Rgb >> 8) & 0xFF) > 0xB0 && (Rgb & 0xFF) > 0xB0; }

TEST_F(ExitActionsTest, SaveChangesStoresTheEditsAndSetupStaysOpen) {
  Bytes Before;
  UINT8 Ratio = 0;
  std::u16string Row, Title;
  UINT32 OkFill = 0, CancelFill = 0, OkAfterRight = 0, CancelAfterRight = 0;
  Run("shot " + ToExitRow(kSaveChanges) + " shot ENTER wait:400 shot RIGHT wait:300 shot LEFT wait:300 ENTER wait:500 shot",
      {[&] {
         Before = StoredSetup();
         Ratio = Edit(3);
       },
       [&] { Row = FocusedPrompt(); },
       [&] {
         Title = ConfirmTitle();
         OkFill = ButtonFill(P().Graphics(0), 520);
         CancelFill = ButtonFill(P().Graphics(0), 660);
       },
       [&] {
         OkAfterRight = ButtonFill(P().Graphics(0), 520);
         CancelAfterRight = ButtonFill(P().Graphics(0), 660);
       },
       [&] {
         EXPECT_EQ(StoredSetup()[kCoreRatio], Ratio) << "stored by the save";
         EXPECT_EQ(SavedFlag, 1);
         EXPECT_EQ(GuiItemTreeView()->LastShownRoot, GuiItemTreeView()->AdvancedPage) << "setup still runs";
       }});
  EXPECT_EQ(Shots, 5u);
  EXPECT_EQ(Row, u"Save Changes");
  EXPECT_EQ(Title, u"Save Setup Values");
  // Only the focused button is drawn in cyan; the focus moves with Right.
  EXPECT_TRUE(Cyan(OkFill)) << std::hex << OkFill;
  EXPECT_FALSE(Cyan(CancelFill)) << std::hex << CancelFill;
  EXPECT_FALSE(Cyan(OkAfterRight)) << std::hex << OkAfterRight;
  EXPECT_TRUE(Cyan(CancelAfterRight)) << std::hex << CancelAfterRight;
  ASSERT_GT(Before.size(), kCoreRatio);
  EXPECT_NE(Before[kCoreRatio], Ratio);
}

TEST_F(ExitActionsTest, ExitWithoutSavingLeavesSetupAndTheStoreAsTheyWere) {
  Bytes Before;
  std::u16string Row, Title;
  std::string Log = Run("shot " + ToExitRow(kExitWithoutSaving) + " shot ENTER wait:400 shot ENTER wait:500",
                        {[&] {
                           Before = StoredSetup();
                           (VOID)Edit(5);
                         },
                         [&] { Row = FocusedPrompt(); },
                         [&] { Title = ConfirmTitle(); }});
  EXPECT_EQ(Row, u"Exit Without Saving");
  EXPECT_EQ(Title, u"Exit Without Saving");
  EXPECT_EQ(StoredSetup(), Before) << "nothing written";
  EXPECT_EQ(CachedSetup()[kCoreRatio], Before[kCoreRatio]) << "the edit dropped from the cache";
  EXPECT_EQ(Log.find("key script used up while setup runs"), std::string::npos) << Log;
}

// Load previous values and the optimized defaults: Ok puts the cache's edited value back to
// the stored one or the standard default; nothing is stored and setup stays open.
void ExitActionsTest::LoadsOnlyIntoTheCache(unsigned Up, const std::u16string &WantRow, const std::u16string &WantTitle) {
  Bytes Before;
  UINT8 Ratio = 0, After = 0, Default = 0;
  std::u16string Row, Title;
  Run("shot " + ToExitRow(Up) + " shot ENTER wait:400 shot ENTER wait:500 shot",
      {[&] {
         Before = StoredSetup();
         Default = static_cast<const UINT8 *>(StdDefaultValues[kSetupIndex].Data)[kCoreRatio];
         // An edit away from both the stored value and the default.
         UINT8 Delta = 1;
         while (static_cast<UINT8>(Before[kCoreRatio] + Delta) == Default) Delta++;
         Ratio = Edit(Delta);
       },
       [&] { Row = FocusedPrompt(); },
       [&] { Title = ConfirmTitle(); },
       [&] {
         After = CachedSetup()[kCoreRatio];
         EXPECT_EQ(StoredSetup(), Before) << "nothing stored";
         EXPECT_EQ(GuiItemTreeView()->LastShownRoot, GuiItemTreeView()->AdvancedPage) << "setup still runs";
       }});
  EXPECT_EQ(Shots, 4u);
  EXPECT_EQ(Row, WantRow);
  EXPECT_EQ(Title, WantTitle);
  EXPECT_NE(Ratio, Before[kCoreRatio]);
  EXPECT_NE(Ratio, Default);
  EXPECT_EQ(After, Up == kLoadPrevious ? Before[kCoreRatio] : Default);
}

TEST_F(ExitActionsTest, LoadPreviousValuesPutsTheStoredValueBackInTheCache) {
  LoadsOnlyIntoTheCache(kLoadPrevious, u"Load Previous Values", u"Load Previous Values");
}

TEST_F(ExitActionsTest, RestoreDefaultsPutsTheStandardDefaultInTheCache) {
  LoadsOnlyIntoTheCache(kRestoreDefaults, u"Restore Defaults", u"Load Optimized Defaults");
}

TEST_F(ExitActionsTest, UserDefaultsSavedThenRestoredAfterAnotherEdit) {
  UINT8 Kept = 0, Later = 0, Restored = 0;
  Bytes Before;
  std::vector<std::u16string> Rows, Titles;
  Run("shot " + ToExitRow(kSaveUserDefaults) + " shot ENTER wait:400 shot ENTER wait:500 shot DOWN wait:300 shot ENTER "
          "wait:400 shot ENTER wait:500 shot",
      {[&] {
         Before = StoredSetup();
         Kept = Edit(2);
       },
       [&] { Rows.push_back(FocusedPrompt()); },
       [&] { Titles.push_back(ConfirmTitle()); },
       [&] {
         // After the snapshot, another edit.
         Later = Edit(4);
       },
       [&] { Rows.push_back(FocusedPrompt()); },
       [&] { Titles.push_back(ConfirmTitle()); },
       [&] {
         Restored = CachedSetup()[kCoreRatio];
         EXPECT_EQ(StoredSetup(), Before) << "the setup store is not saved";
       }});
  EXPECT_EQ(Rows, (std::vector<std::u16string>{u"Save as User Defaults", u"Restore User Defaults"}));
  EXPECT_EQ(Titles, (std::vector<std::u16string>{u"Save Values as User Defaults", u"Restore User Defaults"}));
  EXPECT_NE(Later, Kept);
  EXPECT_EQ(Restored, Kept) << "the snapshot's value back in the cache";
}

}  // namespace
