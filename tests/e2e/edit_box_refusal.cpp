// A value out of range typed into a NUMERIC edit box of a running setup: Enter shows the
// error dialog over the page ("ERROR", "Invalid Input Range"), Ok on it returns to the form
// with the stored value kept, shown again in the field, and the field still focused and
// taking keys (a value in range typed next is taken).
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "boot/DriverState.h"
#include "boot/ImageEntry.h"
#include "efi/Guids.h"
#include "emu/VariableStore.h"
#include "emu/GraphicsOutput.h"
#include "emu/TextConsole.h"
#include "emu/board/BootRun.h"
#include "emu/board/DemoSession.h"
#include "gui/core/FocusList.h"
#include "gui/core/GuiItemWidgets.h"
#include "gui/core/TextView.h"
#include "gui/core/UiManager.h"
#include "gui/widgets/CEditBox.h"
#include "setup_model/Commit.h"
#include "setup_model/HelperLib.h"
#include "setup_model/VarCache.h"
#include "tests/common/GuiItemTrees.h"
#include "tests/common/DemoSessionFixture.h"

namespace {

constexpr UINTN kSocVoltage = 10;  // "VDDSOC Voltage" in "Setup": 16-bit, 700 to 1250 mV

// What a shot saw.
struct Step {
  std::u16string Title, Message;  // the confirm page's, when it is the page shown
  size_t BandPixels = 0;          // pixels of the dialog band in a strip beside its texts
  bool FieldFocused = false;      // an edit box has the key focus
  std::u16string FieldText;       // what it shows
  UINT16 Stored = 0;              // the value in the cache
};

class EditBoxRefusalTest : public DemoSessionFixture {
 protected:
  EditBoxRefusalTest() : DemoSessionFixture(DemoStart::Built) {}
  std::string Run(const std::string &Keys) {
    return PlaySetup(Keys, [this](unsigned) {
      Step S;
      GuiItem *Shown = GuiItemTreeView()->LastShownRoot;
      if (Shown != nullptr && Shown->LocalId == 62) {  // the confirm page
        S.Title = ItemText(ByLocalId(Shown, 65));
        S.Message = ItemText(ByLocalId(Shown, 66));
      }
      emu::GraphicsOutput *Gop = P().Graphics(0);
      for (UINT32 Y = 380; Y < 480; Y++) {
        for (UINT32 X = 20; X < 200; X++) S.BandPixels += Gop->PixelAt(X, Y) == 0x2B2C2Du ? 1 : 0;
      }
      CUiManager *Ui = GetUiManager();
      CView *Focused = Ui != nullptr && Ui->KeyListeners[0] != nullptr ? Ui->KeyListeners[0]->FocusedView() : nullptr;
      GuiItem *Item = ItemOfView(GuiItemTreeView()->AdvancedPage, Focused);
      if (Item != nullptr && Item->WidgetKind == GuiKindEditBox) {
        S.FieldFocused = true;
        CTextView *Text = static_cast<CEditBox *>(GuiItemWidget(Item))->Text;
        S.FieldText = Text != nullptr && Text->Text != nullptr ? std::u16string(reinterpret_cast<char16_t *>(Text->Text)) : u"";
      }
      (void)GetVariableValue(0, kSocVoltage, sizeof(S.Stored), &S.Stored, FALSE);
      Steps.push_back(S);
    });
  }
  std::vector<Step> Steps;
};

TEST_F(EditBoxRefusalTest, AValueOutOfRangeShowsTheErrorDialogAndTheFieldKeepsItsValueAndTheFocus) {
  // OC Tweak opens on "Overclock Mode"; "VDDSOC Voltage" (900) is five rows below. Typed
  // characters add to the field's text: Backspace empties it first.
  std::string Keys =
      "RIGHT wait:400 DOWN wait:200 DOWN wait:200 DOWN wait:200 DOWN wait:200 DOWN wait:300 shot "
      "BS BS BS 1 9 9 9 wait:200 shot ENTER wait:400 shot ENTER wait:400 shot "
      "BS BS BS 1 0 0 0 wait:200 ENTER wait:400 shot";
  std::string Log = Run(Keys);
  ASSERT_EQ(Steps.size(), 5u) << Log;
  EXPECT_TRUE(Steps[0].FieldFocused);
  EXPECT_EQ(Steps[0].FieldText, u"900");
  EXPECT_EQ(Steps[0].BandPixels, 0u) << "no dialog yet";
  EXPECT_EQ(Steps[1].FieldText, u"1999") << "typed";
  // Enter: the error dialog over the page.
  EXPECT_EQ(Steps[2].Title, u"ERROR");
  EXPECT_EQ(Steps[2].Message, u"Invalid Input Range");
  EXPECT_EQ(Steps[2].BandPixels, 100u * 180u) << "the dialog's band is drawn";
  EXPECT_EQ(Steps[2].Stored, 900u);
  // Ok: back on the form, the value kept and shown, the field focused.
  EXPECT_TRUE(Steps[3].Title.empty());
  EXPECT_EQ(Steps[3].BandPixels, 0u);
  EXPECT_TRUE(Steps[3].FieldFocused);
  EXPECT_EQ(Steps[3].FieldText, u"900");
  EXPECT_EQ(Steps[3].Stored, 900u);
  // The field takes keys still: a value in range is taken.
  EXPECT_TRUE(Steps[4].FieldFocused);
  EXPECT_EQ(Steps[4].FieldText, u"1000");
  EXPECT_EQ(Steps[4].Stored, 1000u);
}

// A board's first boot: no "Setup" is stored yet, so the row shows the standard default,
// which "VDDSOC Voltage" gives by an expression (900) behind its constant DEFAULTs. The
// optimized defaults take an edit back to it.
TEST_F(EditBoxRefusalTest, WithoutAStoredSetupTheExpressionDefaultIsShownAndLoadedAgainAsTheDefault) {
  ASSERT_TRUE(P().Variables().Delete(u"Setup", gSetupVariableGuid));
  std::string Keys =
      "RIGHT wait:400 DOWN wait:200 DOWN wait:200 DOWN wait:200 DOWN wait:200 DOWN wait:300 shot "
      "BS BS BS 1 0 0 0 wait:200 ENTER wait:400 shot";
  UINT16 Default = 0;
  std::string Log = PlaySetup(Keys, [&](unsigned N) {
    if (N == 2) {
      ASSERT_NE(StdDefaultValues, nullptr);
      ASSERT_EQ(GetVariableValue(0, kSocVoltage, sizeof(Default), &Default, TRUE), EFI_SUCCESS);
      UINT16 Edited = 0;
      (void)GetVariableValue(0, kSocVoltage, sizeof(Edited), &Edited, FALSE);
      EXPECT_EQ(Edited, 1000u) << "the edit reached the cache";
      EXPECT_EQ(ApplyDefaultsCache(StdDefaultValues, nullptr), EFI_SUCCESS);
    }
    Step S;
    CUiManager *Ui = GetUiManager();
    CView *Focused = Ui != nullptr && Ui->KeyListeners[0] != nullptr ? Ui->KeyListeners[0]->FocusedView() : nullptr;
    GuiItem *Item = ItemOfView(GuiItemTreeView()->AdvancedPage, Focused);
    if (Item != nullptr && Item->WidgetKind == GuiKindEditBox) {
      CTextView *Text = static_cast<CEditBox *>(GuiItemWidget(Item))->Text;
      S.FieldText = Text != nullptr && Text->Text != nullptr ? std::u16string(reinterpret_cast<char16_t *>(Text->Text)) : u"";
    }
    (void)GetVariableValue(0, kSocVoltage, sizeof(S.Stored), &S.Stored, FALSE);
    Steps.push_back(S);
  });
  ASSERT_EQ(Steps.size(), 2u) << Log;
  EXPECT_FALSE(P().Variables().Exists(u"Setup", gSetupVariableGuid)) << "nothing was saved";
  EXPECT_EQ(Steps[0].FieldText, u"900");
  EXPECT_EQ(Steps[0].Stored, 900u);
  EXPECT_EQ(Default, 900u);
  EXPECT_EQ(Steps[1].Stored, 900u) << "the optimized defaults give the expression's value";
}

}  // namespace
