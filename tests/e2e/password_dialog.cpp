// The password dialog driven by keys on the demo board's Security form: a password set, then
// changed with the current one, cleared through "Clear Old Password. Continue?" (code 18) and
// asked again after a wrong current password (code 19); and the typed text never drawn.
#include <gtest/gtest.h>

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
#include "gui/core/View.h"
#include "setup_model/HelperLib.h"
#include "setup_model/VarCache.h"
#include "tests/common/GuiItemTrees.h"
#include "tests/common/DemoSessionFixture.h"

namespace {

using Bytes = std::vector<UINT8>;

constexpr UINTN kPasswordIndex = 5;  // the password record
constexpr UINTN kUserOffset = 0;
constexpr UINTN kAdminOffset = 40;
constexpr UINTN kWidth = 40;  // 20 characters

Bytes Stored(UINTN Offset) {
  Bytes Out(kWidth, 0xEE);
  EXPECT_EQ(GetVariableValue(kPasswordIndex, Offset, kWidth, Out.data(), FALSE), EFI_SUCCESS);
  return Out;
}

bool Empty(const Bytes &B) {
  for (UINT8 Byte : B) {
    if (Byte != 0) return false;
  }
  return true;
}

// What a shot saw: the page shown and its texts.
struct Step {
  bool Dialog = false;          // the password dialog is shown
  bool CurrentAsked = false;    // its current-password field is shown
  std::u16string Message;       // the confirm page's message, when it is shown
  Bytes Admin, User;            // the stored passwords in the cache
};

// Keys from setup's first page to the Security form (focus on its first row).
const char kToSecurity[] = "END wait:200 ENTER wait:400 ";

class PasswordDialogTest : public DemoSessionFixture {
 protected:
  PasswordDialogTest() : DemoSessionFixture(DemoStart::Built) {}
  // Enters setup and plays Keys; each shot records a Step.
  std::string Run(const std::string &Keys) {
    std::string Log = PlaySetup(Keys, [this](unsigned) {
      Step S;
      GuiItem *Shown = GuiItemTreeView()->LastShownRoot;
      S.Dialog = Shown != nullptr && Shown == PasswordDialogRoot();
      CGuiWidget *Current = S.Dialog ? GuiItemWidget(ByLocalId(Shown, 31)) : nullptr;
      S.CurrentAsked = Current != nullptr && Current->GetState() != GuiStateSuppressed;
      S.Message = Shown != nullptr && Shown->LocalId == 62 ? ItemText(ByLocalId(Shown, 66)) : u"";
      S.Admin = Stored(kAdminOffset);
      S.User = Stored(kUserOffset);
      Steps.push_back(S);
    });
    return Log + Session.Console->Transcript();
  }
  std::vector<Step> Steps;
};

TEST_F(PasswordDialogTest, SetChangeWrongCurrentAndClearTheAdministratorPasswordByKeys) {
  // Set "sec"; change it to "abc" with the current one; a wrong current password asks again
  // (code 19: Ok reopens the dialog, Esc leaves it); the right one with both new fields empty
  // asks to clear (code 18) and Ok clears it.
  std::string Keys = std::string(kToSecurity) +
                     "DOWN wait:200 ENTER wait:400 shot s e c wait:200 DOWN wait:200 s e c wait:200 TAB wait:200 "
                     "ENTER wait:400 shot "
                     "ENTER wait:400 shot s e c wait:200 DOWN wait:100 a b c wait:200 DOWN wait:100 a b c wait:200 "
                     "TAB wait:200 ENTER wait:400 shot "
                     "ENTER wait:400 x y z wait:200 DOWN wait:100 DOWN wait:100 TAB wait:200 ENTER wait:400 shot "
                     "ENTER wait:400 shot ESC wait:400 "
                     "ENTER wait:400 a b c wait:200 DOWN wait:100 DOWN wait:100 TAB wait:200 ENTER wait:400 shot "
                     "ENTER wait:400 shot";
  std::string Log = Run(Keys);
  ASSERT_EQ(Steps.size(), 8u) << Log;
  EXPECT_TRUE(Steps[0].Dialog);
  // 2: set.
  EXPECT_FALSE(Steps[1].Dialog);
  EXPECT_FALSE(Empty(Steps[1].Admin)) << "set";
  EXPECT_TRUE(Empty(Steps[1].User)) << "the user password is a question of its own";
  // 3: the dialog again, now with the current password first.
  EXPECT_TRUE(Steps[2].Dialog);
  // 4: changed.
  EXPECT_FALSE(Steps[3].Dialog);
  EXPECT_FALSE(Empty(Steps[3].Admin));
  EXPECT_NE(Steps[3].Admin, Steps[1].Admin) << "changed";
  // 5, 6: a wrong current password, then Ok on the question shows the dialog again.
  EXPECT_EQ(Steps[4].Message, u"Invalid Current Password. Retry?");
  EXPECT_EQ(Steps[4].Admin, Steps[3].Admin) << "kept";
  EXPECT_TRUE(Steps[5].Dialog);
  // 7, 8: the right current password with empty new fields asks to clear; Ok clears.
  EXPECT_EQ(Steps[6].Message, u"Clear Old Password. Continue?");
  EXPECT_EQ(Steps[6].Admin, Steps[3].Admin) << "nothing stored before Ok";
  EXPECT_FALSE(Steps[7].Dialog);
  EXPECT_TRUE(Empty(Steps[7].Admin)) << "cleared";
  for (const char *Typed : {"sec", "SEC", "abc", "ABC", "xyz", "XYZ"}) {
    EXPECT_EQ(Log.find(Typed), std::string::npos) << Typed;
  }
}

TEST_F(PasswordDialogTest, TheUserPasswordIsSetAndAShortOneIsRefused) {
  // "ab" is below the minimum of 3: "Invalid Password" (code 19), Esc back to the form; then
  // "usr" is stored as the user password and the administrator password stays unset.
  std::string Keys = std::string(kToSecurity) +
                     "DOWN wait:200 DOWN wait:200 ENTER wait:400 a b wait:200 DOWN wait:100 a b wait:200 TAB wait:200 "
                     "ENTER wait:400 shot ESC wait:400 shot "
                     "ENTER wait:400 u s r wait:200 DOWN wait:100 u s r wait:200 TAB wait:200 ENTER wait:400 shot";
  Run(Keys);
  ASSERT_EQ(Steps.size(), 3u);
  EXPECT_EQ(Steps[0].Message, u"Invalid Password");
  EXPECT_TRUE(Empty(Steps[0].User));
  EXPECT_FALSE(Steps[1].Dialog) << "Esc on the question returns to the form";
  EXPECT_TRUE(Steps[1].Message.empty());
  EXPECT_FALSE(Empty(Steps[2].User)) << "set";
  EXPECT_TRUE(Empty(Steps[2].Admin));
}

TEST_F(PasswordDialogTest, EachPasswordAsksOnlyForItsOwnCurrentPasswordToBeChangedOrCleared) {
  // The administrator password "adm" set; the user password dialog then asks for no current
  // password (none is installed for it) and sets "usr". Changing the user password takes the
  // user's current password, not the administrator's; the user's clears it and leaves the
  // administrator's; the administrator's dialog does not take the user's.
  std::string Keys = std::string(kToSecurity) +
                     "DOWN wait:200 ENTER wait:400 a d m wait:200 DOWN wait:200 a d m wait:200 TAB wait:200 "
                     "ENTER wait:400 shot "
                     "DOWN wait:200 ENTER wait:400 shot u s r wait:200 DOWN wait:200 u s r wait:200 TAB wait:200 "
                     "ENTER wait:400 shot "
                     "ENTER wait:400 shot a d m wait:200 DOWN wait:100 DOWN wait:100 TAB wait:200 ENTER wait:400 shot "
                     "ESC wait:400 "
                     "ENTER wait:400 u s r wait:200 DOWN wait:100 DOWN wait:100 TAB wait:200 ENTER wait:400 shot "
                     "ENTER wait:400 shot "
                     "UP wait:200 ENTER wait:400 shot u s r wait:200 DOWN wait:100 DOWN wait:100 TAB wait:200 "
                     "ENTER wait:400 shot";
  std::string Log = Run(Keys);
  ASSERT_EQ(Steps.size(), 9u) << Log;
  // 1: the administrator password set, the user's not.
  EXPECT_FALSE(Steps[0].Dialog);
  EXPECT_FALSE(Empty(Steps[0].Admin));
  EXPECT_TRUE(Empty(Steps[0].User));
  // 2, 3: the user dialog asks no current password although the administrator's is set.
  EXPECT_TRUE(Steps[1].Dialog);
  EXPECT_FALSE(Steps[1].CurrentAsked) << "the user password is not installed";
  EXPECT_FALSE(Empty(Steps[2].User)) << "set";
  EXPECT_EQ(Steps[2].Admin, Steps[0].Admin);
  // 4, 5: now it asks the user's current password; the administrator's is refused there.
  EXPECT_TRUE(Steps[3].Dialog);
  EXPECT_TRUE(Steps[3].CurrentAsked);
  EXPECT_EQ(Steps[4].Message, u"Invalid Current Password. Retry?");
  EXPECT_EQ(Steps[4].User, Steps[2].User);
  // 6, 7: the user's own current password with empty new fields clears only the user's.
  EXPECT_EQ(Steps[5].Message, u"Clear Old Password. Continue?");
  EXPECT_TRUE(Empty(Steps[6].User)) << "cleared";
  EXPECT_EQ(Steps[6].Admin, Steps[0].Admin) << "the administrator password stays";
  // 8, 9: the administrator dialog asks its own current password and refuses the user's.
  EXPECT_TRUE(Steps[7].Dialog);
  EXPECT_TRUE(Steps[7].CurrentAsked);
  EXPECT_EQ(Steps[8].Message, u"Invalid Current Password. Retry?");
  EXPECT_EQ(Steps[8].Admin, Steps[0].Admin);
  for (const char *Typed : {"adm", "ADM", "usr", "USR"}) {
    EXPECT_EQ(Log.find(Typed), std::string::npos) << Typed;
  }
}

// The new-password field's pixels on the screen.
std::vector<UINT32> FieldPixels(emu::GraphicsOutput *Gop) {
  std::vector<UINT32> Out;
  GuiItem *Field = ByLocalId(PasswordDialogRoot(), 34);
  CView *View = GuiItemView(Field);
  if (Gop == nullptr || View == nullptr) return Out;
  for (INT32 Y = View->GetScreenY(); Y < View->GetScreenY() + View->GetHeight(); Y++) {
    for (INT32 X = View->GetScreenX(); X < View->GetScreenX() + View->GetWidth(); X++) {
      Out.push_back(Gop->PixelAt(static_cast<UINT32>(X), static_cast<UINT32>(Y)));
    }
  }
  return Out;
}

TEST_F(PasswordDialogTest, TheFieldDrawsOnlyMasksSoTwoPasswordsOfOneLengthLookTheSame) {
  std::vector<std::vector<UINT32>> Frames;
  Session.Console->SetShotHandler([&](unsigned) { Frames.push_back(FieldPixels(P().Graphics(0))); });
  // The new-password field empty, with "sec", then with "xyz" in its place (Backspace).
  std::string Keys = std::string("wait:500 DEL wait:800 ") + kToSecurity +
                     "DOWN wait:200 ENTER wait:400 shot s e c wait:300 shot BS BS BS wait:200 x y z "
                     "wait:300 shot ESC wait:300";
  ASSERT_TRUE(Session.Console->QueueKeys(Keys));
  EFI_HANDLE Image = nullptr;
  ASSERT_EQ(P().LoadAndStartImage(Session.DriverRegistration, &Image), EFI_SUCCESS);
  std::ostringstream Out;
  emu::RunBootManager(P(), Out);
  ASSERT_EQ(Frames.size(), 3u);
  ASSERT_FALSE(Frames[0].empty());
  EXPECT_NE(Frames[1], Frames[0]) << "the typed characters show as masks";
  EXPECT_EQ(Frames[2], Frames[1]) << "no glyph of the text itself";
}

}  // namespace
