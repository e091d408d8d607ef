// The boot-time boxes end to end on the emulated console: keys go in through the console's
// queue, the answers and the picture on the console come out.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "boot/BootTimeManager.h"
#include "emu/Platform.h"
#include "boot/ModuleEntry.h"
#include "engine_ui/BootBoxes.h"
#include "engine_ui/Popup.h"
#include "engine_ui/TextScreen.h"
#include "setup_model/HelperLib.h"
#include "tests/engine_ui/PopupTestFixture.h"

namespace {

// Engine strings used as menu items.
const UINT16 kSunday = 0x3C, kMonday = 0x3D, kTuesday = 0x3E, kWednesday = 0x3F, kThursday = 0x40;

// Counts matches that do not overlap: each search resumes just past the previous match, so "aaaa"
// holds "aa" twice. Part must not be empty, because the position would then never advance and the
// loop would not end.
size_t CountOf(const std::string &Text, const std::string &Part) {
  size_t Count = 0;
  for (size_t At = Text.find(Part); At != std::string::npos; At = Text.find(Part, At + Part.size())) {
    Count++;
  }
  return Count;
}

// The record is zeroed first, so an item has no hot key, callback or context unless the test sets
// one afterwards. A separator is made by passing its special id as StringId; its Kind stays
// normal.
PopupMenuItem Item(UINT16 StringId, UINT8 Kind = POPUP_ITEM_NORMAL) {
  PopupMenuItem Result = {};
  Result.StringId = StringId;
  Result.Kind = Kind;
  return Result;
}

// Callers give either a scan code or a character and leave the other zero, as in SCAN_F2 with 0 or
// 0 with u'm'.
PopupMenuItem KeyItem(UINT16 StringId, UINT8 Kind, UINT16 Scan, CHAR16 Char) {
  PopupMenuItem Result = Item(StringId, Kind);
  Result.Key.ScanCode = Scan;
  Result.Key.UnicodeChar = Char;
  return Result;
}

class BootBoxesTest : public PopupPlatformTest {
 protected:
  // Keys typed once the box is open (a box drops the keys typed before it opens).
  bool TypeWhileOpen(const std::string &Keys) { return Console->QueueKeys("wait:10 " + Keys); }
};

// --- Message boxes

struct ButtonCase {
  // Goes to ShowMessageBox unchanged. The low nibble picks the button set, so 0x13 is expected to
  // answer like a plain set.
  UINT32 Type;
  const char *Keys;
  // Zero-based index of the button that ends the box. Esc is expected to give 1, even for the OK
  // box, which has no second button.
  UINT8 Expected;
};

// The table also pins down that Right stops at the last button instead of wrapping: one Right on
// the OK box still answers 0, and two on Yes/No answer 1.
TEST_F(BootBoxesTest, MessageBoxAnswersByButtonSetAndKey) {
  const ButtonCase Cases[] = {
      {MSGBOX_BUTTONS_OK, "ENTER", 0},          {MSGBOX_BUTTONS_OK, "ESC", 1},
      {MSGBOX_BUTTONS_OK, "RIGHT ENTER", 0},    {MSGBOX_BUTTONS_OK_CANCEL, "ENTER", 0},
      {MSGBOX_BUTTONS_OK_CANCEL, "RIGHT ENTER", 1}, {MSGBOX_BUTTONS_OK_CANCEL, "RIGHT LEFT ENTER", 0},
      {MSGBOX_BUTTONS_YES_NO, "RIGHT RIGHT ENTER", 1}, {MSGBOX_BUTTONS_YES_NO, "ESC", 1},
      {0x13, "ENTER", 0},  // a justification in the high nibble does not change the buttons
  };
  for (const ButtonCase &Case : Cases) {
    SCOPED_TRACE(std::string(Case.Keys) + " type " + std::to_string(Case.Type));
    ASSERT_TRUE(TypeWhileOpen(Case.Keys));
    // A value no case expects, so a box that returns success without writing the answer is caught.
    UINT8 Answer = 0x55;
    EXPECT_EQ(ShowMessageBox(u"Confirm", u"Boot from the network?", Case.Type, &Answer), EFI_SUCCESS);
    EXPECT_EQ(Answer, Case.Expected);
    // An empty queue shows that the box ended on the last key of the script and not on an earlier
    // one.
    EXPECT_EQ(Console->PendingKeyCount(), 0u);
  }
}

// The checks run after the call has returned: a message box leaves its picture on the console when
// it closes, unlike the boot-time menu, which restores what was behind it.
TEST_F(BootBoxesTest, MessageBoxShowsTitleMessageAndButtonLabels) {
  ASSERT_TRUE(TypeWhileOpen("ENTER"));
  UINT8 Answer = 0;
  ASSERT_EQ(ShowMessageBox(u"Confirm", u"Boot from the network?", MSGBOX_BUTTONS_YES_NO, &Answer), EFI_SUCCESS);
  EXPECT_TRUE(ScreenShows(" Confirm ")) << Screen();
  EXPECT_TRUE(ScreenShows("Boot from the network?")) << Screen();
  int ButtonRow = RowOf("Yes");
  ASSERT_GE(ButtonRow, 0) << Screen();
  EXPECT_NE(Console->Line(ButtonRow).find("No"), std::string::npos);
  // The chosen button was highlighted, the other in the box colour.
  size_t Yes = Console->Line(ButtonRow).find("Yes");
  EXPECT_EQ(Console->AttributeAt(Yes, ButtonRow), 0x0F);
}

// The answer starts at 0, which is also the index of a real button. The call must overwrite it
// with MSGBOX_NO_SELECTION even when it refuses its arguments, so a caller that ignores the status
// does not take it for a choice.
TEST_F(BootBoxesTest, MessageBoxWithoutTextsReportsNothingShown) {
  UINT8 Answer = 0;
  EXPECT_EQ(ShowMessageBox(nullptr, u"x", MSGBOX_BUTTONS_OK, &Answer), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Answer, MSGBOX_NO_SELECTION);
}

TEST_F(BootBoxesTest, MessageBoxThatCannotBeCreatedReturnsTheFailure) {
  UINT8 Answer = 0;
  // Let the strings be stored, then fail everything after them.
  size_t Failures = 0;
  // Allows one more allocation on each pass, so the failure point moves step by step through the
  // creation of the box until a pass succeeds and leaves the loop. With Allowed at 0 the very
  // first allocation fails.
  for (long Allowed = 0; Allowed < 400; Allowed++) {
    // A failed attempt may or may not have used up the queued Enter. Typing it again only when the
    // queue is empty means the attempt that finally succeeds has a key to end on, without scripts
    // piling up.
    if (Console->PendingKeyCount() == 0) {
      ASSERT_TRUE(TypeWhileOpen("ENTER"));
    }
    P().FailAllocationsAfter(Allowed);
    EFI_STATUS Status = ShowMessageBox(u"Confirm", u"Go?", MSGBOX_BUTTONS_OK, &Answer);
    // Lifts the limit before anything is checked, so the test's own work is not hit by the
    // injected failures.
    P().FailAllocationsAfter(-1);
    if (Status == EFI_SUCCESS) {
      EXPECT_EQ(Answer, 0);
      break;
    }
    Failures++;
    EXPECT_TRUE(EFI_ERROR(Status)) << Allowed;
    EXPECT_EQ(Answer, MSGBOX_NO_SELECTION) << Allowed;
  }
  // Without this the test would pass even if the first attempt succeeded and no failure path had
  // run.
  EXPECT_GT(Failures, 0u);
}

// Custom buttons are labelled by string ids. Four Rights over three buttons move the choice 0, 1,
// 2 and then leave it at 2, which is what Enter reports.
TEST_F(BootBoxesTest, ExtendedBoxWithCustomButtonsStopsAtTheLastOne) {
  const UINT16 Options[] = {kSunday, kMonday, kTuesday};
  ASSERT_TRUE(TypeWhileOpen("RIGHT RIGHT RIGHT RIGHT ENTER"));
  UINT8 Selection = 0;
  KeyBinding Key = {};
  EXPECT_EQ(ShowMessageBoxEx(u"Day", u"Pick a day", nullptr, 0, MSGBOX_BUTTONS_CUSTOM, Options, 3, nullptr, 0,
                             &Selection, &Key),
            EFI_SUCCESS);
  EXPECT_EQ(Selection, 2);
  EXPECT_TRUE(ScreenShows("Sunday")) << Screen();
  EXPECT_TRUE(ScreenShows("Tuesday")) << Screen();
}

// The refusals, in order: five custom buttons, custom buttons with no list, a null ending-key list
// with a count of 1, and a null title. No key is queued, so each call has to return before it
// waits for input.
TEST_F(BootBoxesTest, ExtendedBoxRefusesBadArgumentsAndDrawsNothing) {
  const UINT16 Five[] = {kSunday, kMonday, kTuesday, kWednesday, kThursday};
  UINT8 Selection = 0;
  KeyBinding Key = {};
  // Taken before the first call, so that one comparison at the end covers all four refusals.
  std::string Before = Screen();
  EXPECT_EQ(ShowMessageBoxEx(u"T", u"M", nullptr, 0, MSGBOX_BUTTONS_CUSTOM, Five, 5, nullptr, 0, &Selection, &Key),
            EFI_UNSUPPORTED);
  EXPECT_EQ(ShowMessageBoxEx(u"T", u"M", nullptr, 0, MSGBOX_BUTTONS_CUSTOM, nullptr, 0, nullptr, 0, &Selection, &Key),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(ShowMessageBoxEx(u"T", u"M", nullptr, 0, MSGBOX_BUTTONS_OK, Five, 2, nullptr, 1, &Selection, &Key),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(ShowMessageBoxEx(nullptr, u"M", nullptr, 0, MSGBOX_BUTTONS_OK, nullptr, 0, nullptr, 0, &Selection, &Key),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(Screen(), Before);
}

// With ending keys given, other keys are swallowed: "a" and Down do nothing and "y" closes the
// box. The key that matched is handed back through Key, while Selection reports no choice because
// the box has no buttons.
TEST_F(BootBoxesTest, ExtendedBoxEndsOnAnEndingKeyAndReportsIt) {
  const KeyBinding Ends[] = {{SCAN_F5, 0, 0}, {0, u'y', 0}};
  ASSERT_TRUE(TypeWhileOpen("a DOWN y"));
  UINT8 Selection = 0;
  KeyBinding Key = {};
  EXPECT_EQ(ShowMessageBoxEx(u"Update", u"Press y to go on", u"F5 or y", 0, MSGBOX_BUTTONS_NONE, nullptr, 0, Ends,
                             2, &Selection, &Key),
            EFI_SUCCESS);
  EXPECT_EQ(Key.UnicodeChar, u'y');
  EXPECT_EQ(Key.ScanCode, 0);
  EXPECT_EQ(Selection, MSGBOX_NO_SELECTION);
  EXPECT_TRUE(ScreenShows(" F5 or y ")) << Screen();  // the legend on the bottom border
}

// With neither buttons nor ending keys the first key closes the box. Here "q" ends it and "x" must
// stay queued, so the box may not read ahead.
TEST_F(BootBoxesTest, ExtendedBoxWithoutButtonsOrKeysEndsAtAnyKey) {
  ASSERT_TRUE(TypeWhileOpen("q x"));
  UINT8 Selection = 0;
  KeyBinding Key = {};
  EXPECT_EQ(ShowMessageBoxEx(u"Note", u"Any key", nullptr, 4, MSGBOX_BUTTONS_NONE, nullptr, 0, nullptr, 0, &Selection,
                             &Key),
            EFI_SUCCESS);
  EXPECT_EQ(Console->PendingKeyCount(), 1u);  // the second key is left for its reader
  int Row = RowOf("Any key");
  ASSERT_GE(Row, 0);
  EXPECT_EQ(Console->AttributeAt(Console->Line(Row).find("Any key"), Row), 0x4F);  // kind 4 colours
}

// --- Info box

TEST_F(BootBoxesTest, InfoBoxVanishesAfterItsTimeAndThePictureUnderItComesBack) {
  // Text on a row the box will cover. Drawing only changes the screen buffer; the row has to be
  // marked dirty and then flushed, in that order, before the console shows it.
  DrawString(2, 15, u"UNDERNEATH-THE-BOX-IS-THIS-TEXT-AND-MORE-OF-IT", 0x07);
  MarkRowsDirty(15, 15);
  FlushScreenBuffer();
  ASSERT_TRUE(ScreenShows("UNDERNEATH"));

  EFI_EVENT Timer = nullptr;
  ASSERT_EQ(ShowInfoBox(u"Please wait", u"Checking drives", 2, &Timer), EFI_SUCCESS);
  EXPECT_NE(Timer, nullptr);
  EXPECT_TRUE(ScreenShows("Checking drives")) << Screen();
  // The box hides only part of the row, so the test looks for the whole string, which is broken as
  // soon as any of it is covered.
  EXPECT_FALSE(ScreenShows("UNDERNEATH-THE-BOX-IS-THIS-TEXT-AND-MORE-OF-IT")) << Screen();

  // The emulated clock counts in units of 100 ns, so 15000000 is 1.5 s and 10000000 is one second
  // more.
  P().AdvanceClock(15000000);  // 1.5 s: still up
  EXPECT_FALSE(ServiceInfoBox());
  EXPECT_TRUE(ScreenShows("Checking drives"));

  // The total is now 2.5 s against a timeout of 2 s. The picture stays until ServiceInfoBox is
  // called, because expiry and redrawing are separate steps.
  P().AdvanceClock(10000000);  // past 2 s: the timer only marks it
  EXPECT_TRUE(ScreenShows("Checking drives"));
  EXPECT_TRUE(ServiceInfoBox());
  EXPECT_FALSE(ScreenShows("Checking drives")) << Screen();
  EXPECT_TRUE(ScreenShows("UNDERNEATH-THE-BOX-IS-THIS-TEXT-AND-MORE-OF-IT")) << Screen();
  // ServiceInfoBox returns true only for the call that takes the box down; with no box left it
  // returns false again.
  EXPECT_FALSE(ServiceInfoBox());
}

// A timeout of 0 means no expiry: after 60 s of emulated time there is still nothing to service.
// Only a later info box takes the first one away.
TEST_F(BootBoxesTest, InfoBoxWithoutTimeoutStaysAndANewOneReplacesIt) {
  ASSERT_EQ(ShowInfoBox(u"One", u"First message", 0, nullptr), EFI_SUCCESS);
  P().AdvanceClock(600000000);
  EXPECT_FALSE(ServiceInfoBox());
  EXPECT_TRUE(ScreenShows("First message"));
  ASSERT_EQ(ShowInfoBox(u"Two", u"Second", 1, nullptr), EFI_SUCCESS);
  EXPECT_TRUE(ScreenShows("Second"));
  // Two seconds pass on a timeout of one. ServiceInfoBox is deliberately not called, so the
  // expired box is still up when the message box opens.
  P().AdvanceClock(20000000);
  // The next box call closes the expired one first.
  ASSERT_TRUE(TypeWhileOpen("ENTER"));
  UINT8 Answer = 0;
  EXPECT_EQ(ShowMessageBox(u"Done", u"All checked", MSGBOX_BUTTONS_OK, &Answer), EFI_SUCCESS);
  EXPECT_FALSE(ScreenShows("Second")) << Screen();
  EXPECT_FALSE(ScreenShows("First message")) << Screen();
}

// With no allocation allowed at all, the call must fail before it touches the console, so the
// pictures before and after are compared whole.
TEST_F(BootBoxesTest, InfoBoxThatCannotBeMadeFailsAndShowsNothing) {
  std::string Before = Screen();
  P().FailAllocationsAfter(0);
  EFI_STATUS Status = ShowInfoBox(u"T", u"M", 1, nullptr);
  P().FailAllocationsAfter(-1);
  EXPECT_TRUE(EFI_ERROR(Status));
  EXPECT_EQ(Screen(), Before);
}

// --- Progress box

TEST_F(BootBoxesTest, ProgressBoxIsEmptyAtZeroAndFullAtOneHundredPercent) {
  // The first argument selects the step: 1 opens the box and fills in the handle, 2 updates
  // through that handle, and 3 closes it and sets the handle back to null.
  VOID *Box = nullptr;
  KeyBinding Key = {};
  ASSERT_EQ(ShowProgressBox(1, u"Flash update", u"Writing block 1", u"Do not power off", 0, &Box, &Key), EFI_SUCCESS);
  ASSERT_NE(Box, nullptr);
  EXPECT_TRUE(ScreenShows("Flash update"));
  EXPECT_TRUE(ScreenShows("0%")) << Screen();
  EXPECT_TRUE(ScreenShows(" Do not power off ")) << Screen();
  EXPECT_EQ(CountOf(Screen(), "\u2588"), 0u) << Screen();

  // Queued after the box is open, since opening drops waiting keys. The next update picks it up
  // and returns it in Key.
  ASSERT_TRUE(Console->QueueKeys("F7"));
  // A null title or legend on an update leaves that part alone. Only the message and the
  // percentage change here.
  ASSERT_EQ(ShowProgressBox(2, nullptr, u"Writing block 99", nullptr, 100, &Box, &Key), EFI_SUCCESS);
  EXPECT_EQ(Key.ScanCode, SCAN_F7);
  EXPECT_TRUE(ScreenShows("100%")) << Screen();
  EXPECT_TRUE(ScreenShows("Writing block 99")) << Screen();
  int BarRow = RowOf("\u2588");
  ASSERT_GE(BarRow, 0);
  size_t Blocks = CountOf(Console->Line(BarRow), "\u2588");
  // The box spans the widest of its texts plus 4; the bar fills all but the two frame cells.
  const MessageBox *Record = static_cast<const MessageBox *>(Box);
  // Width counts the two frame cells, so a full bar has Width - 2 blocks. Record is read only
  // while the box is open.
  EXPECT_EQ(Blocks, static_cast<size_t>(Record->Popup.Control.Width - 2));

  // A null message keeps the old text. The row found at 100% is used again, which works because an
  // update does not move the box.
  ASSERT_EQ(ShowProgressBox(2, nullptr, nullptr, nullptr, 50, &Box, &Key), EFI_SUCCESS);
  EXPECT_EQ(Key.ScanCode, 0);  // no key this time
  Blocks = CountOf(Console->Line(BarRow), "\u2588");
  EXPECT_GT(Blocks, 0u);
  EXPECT_LT(Blocks, static_cast<size_t>(Record->Popup.Control.Width - 2));

  EXPECT_EQ(ShowProgressBox(3, nullptr, nullptr, nullptr, 0, &Box, &Key), EFI_SUCCESS);
  EXPECT_EQ(Box, nullptr);
  // The handle is null after closing, so an update through it is refused with EFI_UNSUPPORTED
  // instead of opening a new box.
  EXPECT_EQ(ShowProgressBox(2, nullptr, nullptr, nullptr, 10, &Box, &Key), EFI_UNSUPPORTED);
}

// Checks that updates rewrite one string in place. If each update added a string, a long flash
// operation would keep growing the string store.
TEST_F(BootBoxesTest, ProgressUpdatesReuseOneMessageString) {
  VOID *Box = nullptr;
  KeyBinding Key = {};
  ASSERT_EQ(ShowProgressBox(1, u"Copy", u"Step 0", nullptr, 0, &Box, &Key), EFI_SUCCESS);
  ASSERT_EQ(ShowProgressBox(2, nullptr, u"Step 1", nullptr, 10, &Box, &Key), EFI_SUCCESS);
  const MessageBox *Record = static_cast<const MessageBox *>(Box);
  // Taken after the first update, then compared after each later one. The final check ties it to
  // the fixed id STRING_PROGRESS_MESSAGE.
  UINT16 Id = Record->MemoOpcode.Prompt;
  for (int Step = 2; Step < 40; Step++) {
    // The text changes on each pass by its last digit, so step 12 shows "Step 2". The same counter
    // is passed as the percentage and stays below 100.
    std::u16string Text = u"Step " + std::u16string(1, static_cast<char16_t>(u'0' + Step % 10));
    ASSERT_EQ(ShowProgressBox(2, nullptr, Text.c_str(), nullptr, Step, &Box, &Key), EFI_SUCCESS);
    EXPECT_EQ(Record->MemoOpcode.Prompt, Id);
  }
  EXPECT_EQ(Id, STRING_PROGRESS_MESSAGE);
  EXPECT_EQ(ShowProgressBox(3, nullptr, nullptr, nullptr, 0, &Box, &Key), EFI_SUCCESS);
}

// --- Boot-time menu

TEST_F(BootBoxesTest, MenuDownSkipsDisabledItemsAndSeparatorsAndWraps) {
  // Only items 0 and 3 can be selected. Down from 3 skips the disabled item 4 and wraps to 0; Up
  // from 0 wraps to 4, skips it and stops at 3. The results are indexes into this array,
  // separators and disabled items included.
  PopupMenuItem Items[] = {Item(kSunday), Item(kMonday, POPUP_ITEM_DISABLED), Item(POPUP_ITEM_SEPARATOR_ID),
                           Item(kTuesday), Item(kWednesday, POPUP_ITEM_DISABLED)};
  struct Case {
    const char *Keys;
    UINT16 Expected;
  } Cases[] = {
      {"DOWN ENTER", 3},       // over the disabled item and the separator
      {"DOWN DOWN ENTER", 0},  // from the last selectable back to the first
      {"UP ENTER", 3},         // from the first up to the last selectable
      {"UP UP ENTER", 0},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Keys);
    ASSERT_TRUE(TypeWhileOpen(C.Keys));
    UINT16 Selected = 0;
    EXPECT_EQ(ShowBootTimeMenu(nullptr, 0x4E, 0, Items, 5, &Selected), EFI_SUCCESS);
    EXPECT_EQ(Selected, C.Expected);
  }
}

// The console's picture while the menu runs, taken by an item callback.
std::string PictureDuringMenu;
// Handed over through a global because TakePicture ignores its context. It has to be set before
// the menu opens.
emu::TextConsole *MenuConsole = nullptr;
// The menu restores the screen when it closes, so its picture can only be captured while it runs.
// A hot key that triggers this callback gives the test that moment.
VOID EFIAPI TakePicture(VOID *Context, VOID *Popup, UINT16 *Index) {
  (void)Context, (void)Popup, (void)Index;
  PictureDuringMenu = MenuConsole->Dump();
}

TEST_F(BootBoxesTest, MenuShowsItsTitleAndItemsAndPutsThePictureBackAfterwards) {
  DrawString(0, 14, u"BEHIND-THE-MENU-BEHIND-THE-MENU-BEHIND-THE-MENU-BEHIND-THE-MENU", 0x07);
  MarkRowsDirty(14, 14);
  FlushScreenBuffer();
  PopupMenuItem Items[] = {Item(kSunday), Item(kMonday, POPUP_ITEM_DISABLED), Item(POPUP_ITEM_SEPARATOR_ID),
                           KeyItem(kTuesday, POPUP_ITEM_KEY_ONLY, SCAN_F2, 0)};
  Items[3].Callback = TakePicture;
  MenuConsole = Console;
  // F2 belongs to the key-only item: it runs the callback and leaves the menu open, and Enter then
  // closes it on item 0.
  ASSERT_TRUE(TypeWhileOpen("F2 ENTER"));
  UINT16 Selected = 0;
  EXPECT_EQ(ShowBootTimeMenu(nullptr, 0x4E, 0, Items, 4, &Selected), EFI_SUCCESS);
  EXPECT_NE(PictureDuringMenu.find("Please select boot device:"), std::string::npos) << PictureDuringMenu;
  EXPECT_NE(PictureDuringMenu.find("Sunday"), std::string::npos);
  EXPECT_NE(PictureDuringMenu.find("Monday"), std::string::npos);         // disabled items are shown
  EXPECT_EQ(PictureDuringMenu.find("Tuesday"), std::string::npos);        // key-only items are not
  EXPECT_NE(PictureDuringMenu.find("\u251C\u2500"), std::string::npos);  // the separator
  EXPECT_FALSE(ScreenShows("Please select boot device:")) << Screen();
  EXPECT_TRUE(ScreenShows("BEHIND-THE-MENU-BEHIND-THE-MENU-BEHIND-THE-MENU-BEHIND-THE-MENU")) << Screen();
}

// The hidden item at index 0 shifts the shown ones. Starting at index 1, Down moves to index 2,
// which has the same text as index 1. A lookup by text would return 1, so the choice has to be
// traced by position.
TEST_F(BootBoxesTest, MenuMapsTheChoiceBackToTheCallersItemEvenWithRepeatedTexts) {
  // A key-only item before the shown ones moves in the popup, and two items share a text.
  PopupMenuItem Items[] = {KeyItem(kThursday, POPUP_ITEM_KEY_ONLY, SCAN_F9, 0), Item(kSunday), Item(kSunday),
                           Item(kMonday)};
  ASSERT_TRUE(TypeWhileOpen("DOWN ENTER"));
  UINT16 Selected = 1;
  EXPECT_EQ(ShowBootTimeMenu(nullptr, 0, 0, Items, 4, &Selected), EFI_SUCCESS);
  EXPECT_EQ(Selected, 2);
}

// Selected is input as well as output: it names the starting item. Index 0 is disabled here, so
// the menu starts on 1 and Enter alone returns that.
TEST_F(BootBoxesTest, MenuStartsOnTheFirstSelectableItemWhenGivenADisabledOne) {
  PopupMenuItem Items[] = {Item(kSunday, POPUP_ITEM_DISABLED), Item(kMonday), Item(kTuesday)};
  ASSERT_TRUE(TypeWhileOpen("ENTER"));
  UINT16 Selected = 0;
  EXPECT_EQ(ShowBootTimeMenu(nullptr, 0, 0, Items, 3, &Selected), EFI_SUCCESS);
  EXPECT_EQ(Selected, 1);
}

// No keys are queued, so the menu must return without waiting. Key-only and abort-key items do not
// count as selectable, and an empty list is treated like one with nothing to choose, while null
// pointers give EFI_INVALID_PARAMETER.
TEST_F(BootBoxesTest, MenuWithNothingSelectableReturnsAtOnce) {
  PopupMenuItem KeyOnly[] = {KeyItem(kSunday, POPUP_ITEM_KEY_ONLY, SCAN_F1, 0),
                             KeyItem(kMonday, POPUP_ITEM_ABORT_KEY, SCAN_F2, 0)};
  PopupMenuItem Disabled[] = {Item(kSunday, POPUP_ITEM_DISABLED), Item(POPUP_ITEM_SEPARATOR_ID)};
  UINT16 Selected = 0;
  EXPECT_EQ(ShowBootTimeMenu(nullptr, 0, 0, KeyOnly, 2, &Selected), EFI_UNSUPPORTED);
  EXPECT_EQ(ShowBootTimeMenu(nullptr, 0, 0, Disabled, 2, &Selected), EFI_UNSUPPORTED);
  EXPECT_EQ(ShowBootTimeMenu(nullptr, 0, 0, Disabled, 0, &Selected), EFI_UNSUPPORTED);
  EXPECT_EQ(ShowBootTimeMenu(nullptr, 0, 0, nullptr, 2, &Selected), EFI_INVALID_PARAMETER);
  EXPECT_EQ(ShowBootTimeMenu(nullptr, 0, 0, Disabled, 2, nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(BootBoxesTest, MenuEscAbortsUnlessAnAbortKeyItemTakesThatRole) {
  PopupMenuItem Plain[] = {Item(kSunday), Item(kMonday)};
  ASSERT_TRUE(TypeWhileOpen("DOWN ESC"));
  UINT16 Selected = 0;
  EXPECT_EQ(ShowBootTimeMenu(nullptr, 0, 0, Plain, 2, &Selected), EFI_ABORTED);
  // An aborted menu still reports where the selection stood: Down had moved it to 1.
  EXPECT_EQ(Selected, 1);

  PopupMenuItem WithAbortKey[] = {Item(kSunday), Item(kMonday), KeyItem(kTuesday, POPUP_ITEM_ABORT_KEY, SCAN_F4, 0)};
  ASSERT_TRUE(TypeWhileOpen("ESC DOWN ESC F4"));
  Selected = 0;
  EXPECT_EQ(ShowBootTimeMenu(nullptr, 0, 0, WithAbortKey, 3, &Selected), EFI_ABORTED);
  EXPECT_EQ(Selected, 1);  // Esc was ignored, Down moved, F4 ended it
  EXPECT_EQ(Console->PendingKeyCount(), 0u);
}

// Passed to the callbacks as their context. Indexes records each call in order; Items points at
// the array given to the menu, so that a callback can change an item while the menu is running.
struct CallbackLog {
  std::vector<UINT16> Indexes;
  PopupMenuItem *Items = nullptr;
};

VOID EFIAPI LogIndex(VOID *Context, VOID *Popup, UINT16 *Index) {
  (void)Popup;
  static_cast<CallbackLog *>(Context)->Indexes.push_back(*Index);
}

// Changes the caller's own array from inside the menu, so it only has an effect if the menu looks
// at the item's kind again after the callback. Items must have been set in the log.
VOID EFIAPI LogAndDisable(VOID *Context, VOID *Popup, UINT16 *Index) {
  (void)Popup;
  CallbackLog *L = static_cast<CallbackLog *>(Context);
  L->Indexes.push_back(*Index);
  L->Items[*Index].Kind = POPUP_ITEM_DISABLED;
}

// Accepts 0-9 and a-f, the same for any field. Upper-case digits are refused.
BOOLEAN EFIAPI IsLowerHex(UINT16 Field, CHAR16 C, CHAR16 *Current) {
  (void)Field, (void)Current;
  return (C >= u'0' && C <= u'9') || (C >= u'a' && C <= u'f');
}

// The two kinds of hot key differ: F3 on the key-only item runs its callback with index 2 and the
// menu goes on, while "m" on a normal item chooses index 1 at once, with no Enter.
TEST_F(BootBoxesTest, MenuHotKeysSelectItemsAndRunKeyOnlyCallbacks) {
  static CallbackLog Log;
  // The log is static, so it is cleared here in case the test runs more than once in the same
  // process.
  Log = CallbackLog();
  PopupMenuItem Items[] = {Item(kSunday), KeyItem(kMonday, POPUP_ITEM_NORMAL, 0, u'm'),
                           KeyItem(kTuesday, POPUP_ITEM_KEY_ONLY, SCAN_F3, 0)};
  Items[2].Callback = LogIndex;
  Items[2].Context = &Log;
  ASSERT_TRUE(TypeWhileOpen("F3 m"));
  UINT16 Selected = 0;
  EXPECT_EQ(ShowBootTimeMenu(nullptr, 0, 0, Items, 3, &Selected), EFI_SUCCESS);
  EXPECT_EQ(Selected, 1);
  ASSERT_EQ(Log.Indexes.size(), 1u);
  EXPECT_EQ(Log.Indexes[0], 2);
}

// Down moves to item 1 and the first Enter runs its callback, which disables it. The menu then
// must not return a disabled item: it moves on to item 2, and the second Enter chooses that.
TEST_F(BootBoxesTest, MenuItemCallbackThatDisablesItsItemMovesTheSelectionOn) {
  static CallbackLog Log;
  Log = CallbackLog();
  PopupMenuItem Items[] = {Item(kSunday), Item(kMonday), Item(kTuesday)};
  Log.Items = Items;
  Items[1].Callback = LogAndDisable;
  Items[1].Context = &Log;
  ASSERT_TRUE(TypeWhileOpen("DOWN ENTER ENTER"));
  UINT16 Selected = 0;
  EXPECT_EQ(ShowBootTimeMenu(nullptr, 0, 0, Items, 3, &Selected), EFI_SUCCESS);
  EXPECT_EQ(Selected, 2);
  EXPECT_EQ(Log.Indexes, std::vector<UINT16>{1});
}

TEST_F(BootBoxesTest, LongMenuScrollsWithTheSelection) {
  std::vector<PopupMenuItem> Items;
  for (int Index = 0; Index < 30; Index++) {
    // The labels repeat every seven items, so index 29 shows the same text as index 1. Only the
    // position tells them apart.
    Items.push_back(Item(static_cast<UINT16>(kSunday + Index % 7)));
  }
  // Up from item 0 wraps straight to the last item, index 29, so the list has to jump to its end
  // in one step.
  ASSERT_TRUE(TypeWhileOpen("UP ENTER"));
  UINT16 Selected = 0;
  EXPECT_EQ(ShowBootTimeMenu(nullptr, 0, 0, Items.data(), 30, &Selected), EFI_SUCCESS);
  EXPECT_EQ(Selected, 29);
}

// --- Entry-fields box

TEST_F(BootBoxesTest, EntryFieldsFilterKeysAndEnterOnTheLastFieldCopiesEveryField) {
  // Each buffer is one character longer than its field's limit, to leave room for the terminating
  // zero: 5 and 6, 8 and 9, 4 and 5.
  CHAR16 Number[6] = u"";
  CHAR16 Name[9] = u"ab";
  CHAR16 Secret[5] = u"";
  EntryFieldItem Items[3] = {};
  Items[0] = {0x3C, 5, ENTRY_FILTER_DIGITS, 0, {}, Number};
  Items[1] = {0x3D, 8, ENTRY_FILTER_LETTERS, 0, {}, Name};
  Items[2] = {0x3E, 4, 0, 1, {}, Secret};
  // The first field refuses "x" and "-" and keeps 123. The second starts as "ab", gains "c",
  // refuses "7", and loses "d" again to the backspace, giving "abce". Enter there only moves on;
  // Enter in the last field finishes the box.
  ASSERT_TRUE(Console->QueueKeys("1 x 2 - 3 TAB c 7 d BS e ENTER p 9 ENTER"));
  EXPECT_EQ(ShowEntryFieldsBox(EngineHiiHandle, 0x4E, Items, 3, nullptr),
            EFI_SUCCESS);
  EXPECT_EQ(std::u16string(Number), u"123");
  EXPECT_EQ(std::u16string(Name), u"abce");
  EXPECT_EQ(std::u16string(Secret), u"p9");
  EXPECT_FALSE(ScreenShows("p9"));  // the masked field showed stars
}

// The keys turn "keep" into "kex" before Esc. The buffer must still hold "keep", so editing has to
// work on a copy that is written back only on success.
TEST_F(BootBoxesTest, EntryFieldsEscLeavesTheBuffersAlone) {
  CHAR16 Text[6] = u"keep";
  EntryFieldItem Items[1] = {{0x3C, 5, 0, 0, {}, Text}};
  ASSERT_TRUE(Console->QueueKeys("BS BS x ESC"));
  EXPECT_EQ(ShowEntryFieldsBox(EngineHiiHandle, 0x4E, Items, 1, nullptr),
            EFI_ABORTED);
  EXPECT_EQ(std::u16string(Text), u"keep");
}

// The caller's check applies to the field marked ENTRY_FILTER_CALLER and drops "g". The other two
// fields have no filter, so the different treatment of U+00E9 comes from masking alone.
TEST_F(BootBoxesTest, EntryFieldsAskTheCallersCheckAndAMaskedFieldTakesOnlyPrintableAscii) {
  CHAR16 Hex[5] = u"";
  CHAR16 Masked[5] = u"";
  CHAR16 Plain[5] = u"";
  EntryFieldItem Items[3] = {{0x3C, 4, ENTRY_FILTER_CALLER, 0, {}, Hex},
                             {0x3D, 4, 0, 1, {}, Masked},
                             {0x3E, 4, 0, 0, {}, Plain}};
  ASSERT_TRUE(Console->QueueKeys("a g f TAB"));
  EFI_KEY_DATA Accent = {};
  Accent.Key.UnicodeChar = 0x00E9;
  Console->QueueKey(Accent);  // refused by the masked field
  // The scripted keys and the single records share one queue, so these calls must stay in the
  // order in which the fields are visited.
  ASSERT_TRUE(Console->QueueKeys("z TAB"));
  Console->QueueKey(Accent);  // taken by the unmasked one
  ASSERT_TRUE(Console->QueueKeys("ENTER"));
  EXPECT_EQ(ShowEntryFieldsBox(EngineHiiHandle, 0x4E, Items, 3, IsLowerHex),
            EFI_SUCCESS);
  EXPECT_EQ(std::u16string(Hex), u"af");
  EXPECT_EQ(std::u16string(Masked), u"z");
  EXPECT_EQ(std::u16string(Plain), u"\u00E9");
}

TEST_F(BootBoxesTest, EntryFieldsRefuseMissingHandlesBuffersAndTitles) {
  CHAR16 Text[4] = u"";
  EntryFieldItem Good[1] = {{0x3C, 3, 0, 0, {}, Text}};
  EntryFieldItem NoBuffer[1] = {{0x3C, 3, 0, 0, {}, nullptr}};
  EntryFieldItem NoLength[1] = {{0x3C, 0, 0, 0, {}, Text}};
  EFI_HII_HANDLE Handle = EngineHiiHandle;
  EXPECT_EQ(ShowEntryFieldsBox(nullptr, 0x4E, Good, 1, nullptr), EFI_UNSUPPORTED);
  EXPECT_EQ(ShowEntryFieldsBox(Handle, 0x4E, NoBuffer, 1, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(ShowEntryFieldsBox(Handle, 0x4E, NoLength, 1, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(ShowEntryFieldsBox(Handle, 0x7FF0, Good, 1, nullptr), EFI_UNSUPPORTED);  // no such title
  // After all the refusals the task priority level must be back at TPL_APPLICATION; an early
  // return that left it raised would show up here.
  EXPECT_EQ(P().CurrentTpl(), static_cast<EFI_TPL>(TPL_APPLICATION));
}

// --- Keys typed before a box opens

// Keys typed before a box opens belong to whatever came before it: the message boxes, the
// menu and the progress box drop them; the entry-fields box keeps them.
TEST_F(BootBoxesTest, BoxesDropKeysTypedBeforeTheyOpenButEntryFieldsKeepThem) {
  // Run opens one box and turns its result into a string, which lets boxes with different answers
  // share one table and one comparison.
  struct Case {
    const char *Name;
    const char *Before;  // waiting when the box opens
    const char *After;   // typed while it is open
    std::function<std::u16string()> Run;
    std::u16string Expected;
  };
  CHAR16 Field[6] = u"";
  const Case Cases[] = {
      {"message box", "ENTER", "RIGHT ENTER",
       [] {
         UINT8 Answer = 0xEE;
         EXPECT_EQ(ShowMessageBox(u"Q", u"Go on?", MSGBOX_BUTTONS_YES_NO, &Answer), EFI_SUCCESS);
         return std::u16string(1, (char16_t)(u'0' + Answer));
       },
       u"1"},
      {"extended box", "x", "y x",
       [] {
         // The returned key is "x" whether or not the early "x" was dropped. If it were kept, the
         // box would end on it and leave "y x" in the queue, which the pending-key check in the
         // loop catches.
         KeyBinding End[1] = {{0, u'x', 0}};
         KeyBinding Key = {};
         UINT8 Answer = 0;
         EXPECT_EQ(ShowMessageBoxEx(u"Q", u"Press x", nullptr, 0, MSGBOX_BUTTONS_NONE, nullptr, 0, End, 1, &Answer,
                                    &Key),
                   EFI_SUCCESS);
         return std::u16string(1, (char16_t)Key.UnicodeChar);
       },
       u"x"},
      {"boot-time menu", "ENTER", "DOWN ENTER",
       [] {
         PopupMenuItem Items[] = {Item(kSunday), Item(kMonday)};
         // Starts outside the two-item list; the menu is expected to fall back to the first item,
         // so Down and Enter give 1. An early Enter that was kept would give 0.
         UINT16 Selected = 9;
         EXPECT_EQ(ShowBootTimeMenu(nullptr, 0x4E, 0, Items, 2, &Selected), EFI_SUCCESS);
         return std::u16string(1, (char16_t)(u'0' + Selected));
       },
       u"1"},
      {"progress box", "F5", "F7",
       [] {
         VOID *Box = nullptr;
         KeyBinding Key = {};
         EXPECT_EQ(ShowProgressBox(1, u"Copy", u"Step", nullptr, 0, &Box, &Key), EFI_SUCCESS);
         // Each update returns at most one key, so the box is polled until one arrives. The limit
         // of 0.2 s on the emulated clock ends the loop if none does.
         UINT64 Until = emu::Platform::Current()->Now() + 2000000;
         while (Key.ScanCode == 0 && emu::Platform::Current()->Now() < Until) {
           EXPECT_EQ(ShowProgressBox(2, nullptr, nullptr, nullptr, 10, &Box, &Key), EFI_SUCCESS);
         }
         EXPECT_EQ(ShowProgressBox(3, nullptr, nullptr, nullptr, 0, &Box, &Key), EFI_SUCCESS);
         // Function-key scan codes are consecutive, so SCAN_F7 becomes "7". An F5 that survived
         // the opening would give "5".
         return std::u16string(1, (char16_t)(u'0' + Key.ScanCode - SCAN_F1 + 1));
       },
       u"7"},
      {"entry fields", "4 2", "ENTER",
       [&Field] {
         // The buffer is shared through the capture and supplies the field's starting text, so it
         // is emptied before the box opens.
         Field[0] = 0;
         EntryFieldItem Items[1] = {{0x3C, 5, ENTRY_FILTER_DIGITS, 0, {}, Field}};
         EXPECT_EQ(ShowEntryFieldsBox(EngineHiiHandle, 0x4E, Items, 1, nullptr), EFI_SUCCESS);
         return std::u16string(Field);
       },
       u"42"},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    ASSERT_TRUE(Console->QueueKeys(C.Before));
    ASSERT_TRUE(TypeWhileOpen(C.After));
    EXPECT_EQ(C.Run(), C.Expected);
    EXPECT_EQ(Console->PendingKeyCount(), 0u);
  }
}

// --- Key reader

TEST_F(BootBoxesTest, KeyReaderWaitsAFiftiethOfASecondAndKeepsKeysTypedAhead) {
  KeyStroke Key = {};
  UINT64 Start = P().Now();
  EXPECT_EQ(ReadKeyWithTimeout(&Key), EFI_NOT_READY);
  // In 100 ns units this is a wait of at least 50 ms and less than 60 ms when no key comes.
  EXPECT_GE(P().Now() - Start, 500000u);
  EXPECT_LT(P().Now() - Start, 600000u);

  ASSERT_TRUE(Console->QueueKeys("a b"));
  ASSERT_EQ(ReadKeyWithTimeout(&Key), EFI_SUCCESS);
  EXPECT_EQ(Key.UnicodeChar, u'a');
  ASSERT_EQ(ReadKeyWithTimeout(&Key), EFI_SUCCESS);
  EXPECT_EQ(Key.UnicodeChar, u'b');

  // A record that only reports a toggle change is no key.
  EFI_KEY_DATA Toggle = {};
  // The record has neither a scan code nor a character. The reader must consume it and report that
  // nothing was typed; the "c" read next shows that it does not block the queue.
  Toggle.KeyState.KeyToggleState = EFI_TOGGLE_STATE_VALID | EFI_KEY_STATE_EXPOSED;
  Console->QueueKey(Toggle);
  EXPECT_EQ(ReadKeyWithTimeout(&Key), EFI_NOT_READY);
  ASSERT_TRUE(Console->QueueKeys("c"));
  ASSERT_EQ(ReadKeyWithTimeout(&Key), EFI_SUCCESS);
  EXPECT_EQ(Key.UnicodeChar, u'c');
}

// --- The boot-time manager's members

TEST_F(BootBoxesTest, ManagerMembersRunTheBoxes) {
  ASSERT_TRUE(TypeWhileOpen("RIGHT ENTER"));
  UINT8 Answer = 0;
  static CHAR16 Title[] = u"Manager";
  static CHAR16 Message[] = u"Through the protocol";
  EXPECT_EQ(BootTimeManager.MessageBox(Title, Message, MSGBOX_BUTTONS_YES_NO, &Answer), EFI_SUCCESS);
  EXPECT_EQ(Answer, 1);
  EXPECT_TRUE(ScreenShows("Through the protocol"));

  PopupMenuItem Items[] = {Item(kSunday), Item(kMonday)};
  UINT16 Chosen = 0;
  // The menu member depends on the POST status: at 1 it refuses before reading any key, and at 3
  // it runs.
  PostStatus = 1;
  EXPECT_EQ(BootTimeManager.SelectFromList(nullptr, 0, 0, Items, 2, &Chosen), EFI_NOT_READY);
  PostStatus = 3;
  ASSERT_TRUE(TypeWhileOpen("DOWN ENTER"));
  EXPECT_EQ(BootTimeManager.SelectFromList(nullptr, 0, 0, Items, 2, &Chosen), EFI_SUCCESS);
  EXPECT_EQ(Chosen, 1);

  EFI_EVENT Timer = nullptr;
  EXPECT_EQ(BootTimeManager.InfoBox(Title, Message, 0, &Timer), EFI_SUCCESS);
  VOID *Box = nullptr;
  KeyBinding Key = {};
  EXPECT_EQ(BootTimeManager.ProgressBox(1, Title, Message, nullptr, 0, &Box, &Key), EFI_SUCCESS);
  EXPECT_EQ(BootTimeManager.ProgressBox(3, nullptr, nullptr, nullptr, 0, &Box, &Key), EFI_SUCCESS);
}

TEST_F(BootBoxesTest, ManagerMembersWithoutAConsoleAreNotReady) {
  // Kept so that the console can be put back at the end. The checks in between are EXPECT, which
  // do not leave the test on failure, so the restore is still reached.
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out = ST()->ConOut;
  ST()->ConOut = nullptr;
  UINT8 Answer = 0;
  static CHAR16 Text[] = u"x";
  EXPECT_EQ(BootTimeManager.MessageBox(Text, Text, 1, &Answer), EFI_NOT_READY);
  EXPECT_EQ(Answer, MSGBOX_NO_SELECTION);
  EXPECT_EQ(BootTimeManager.InfoBox(Text, Text, 0, nullptr), EFI_NOT_READY);
  EXPECT_EQ(BootTimeManager.MessageBoxEx(Text, Text, nullptr, 0, 1, nullptr, 0, nullptr, 0, &Answer, nullptr),
            EFI_NOT_READY);
  EXPECT_EQ(BootTimeManager.ProgressBox(1, Text, Text, nullptr, 0, nullptr, nullptr), EFI_NOT_READY);
  // The missing console is checked before the arguments: a null handle alone would give
  // EFI_UNSUPPORTED from the box itself.
  EXPECT_EQ(BootTimeManager.EntryFieldsBox(nullptr, 0, nullptr, 0, nullptr), EFI_NOT_READY);
  ST()->ConOut = Out;
}

}  // namespace
